// The item history as a program reads it: an event of the library turned
// into a message text of the client message file, and the history-log part
// (older events kept as a stored part of the item) read record by record.
//
// Both work on copies and never read past the bytes they are given: every
// record is checked against the bytes left before a field of it is read,
// and the reading of a part either moves on or ends, so no part, however
// damaged, makes it loop. An event whose text does not hold the fields its
// code needs is listed with the default message and its raw text, so that
// one odd event never hides the rest of an item's history.
#ifndef KQZ_FIPHIST_H
#define KQZ_FIPHIST_H

#include "kqzfmhist.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::fip::hist {

// The message file of the event texts.
inline constexpr const char *kMessageFile = "KQZOUTMS.MSG";
// The time stamp of the entry that opens a run of older records.
inline constexpr const char *kOldLogStamp = "0000-00-00-00.00.00.000000";
inline constexpr size_t kStampChars = FM_HIST_TS_SIZE - 1;
inline constexpr size_t kKeyChars = 16;

// The names that the older records refer to by number or key (keyword
// classes 8 to 11 of the library).
struct KeywordTables {
    struct Named {
        USHORT usNumber;
        std::string name;
    };
    struct Keyed {
        USHORT usNumber;
        char achKey[kKeyChars];
        std::string name; // from class 10, empty without one
    };
    std::vector<Named> byNumber8;  // class 8, names of at most 79 characters
    std::vector<Keyed> byKey;      // classes 9 and 10, names of at most 31 characters
    std::vector<Named> byNumber11; // class 11, names of at most 79 characters
};

// One keyword row of the library: its number and its text.
struct KeywordRow {
    USHORT usNumber;
    std::string text;
};

// The tables from the rows of classes 8, 9, 10 and 11: 0; 8103 when class
// 10 has rows but not as many as class 9; 1 when a class-10 number has no
// class-9 partner.
USHORT BuildKeywordTables(const std::vector<KeywordRow> &k8, const std::vector<KeywordRow> &k9,
                          const std::vector<KeywordRow> &k10, const std::vector<KeywordRow> &k11, KeywordTables &kw);

// One entry of the listing, as it is gathered.
struct HistEntry {
    USHORT usEventCode = 0;
    std::string created;
    std::string location;
    std::string text;
};

// The 420-byte event record of a history-log part; a length word beyond
// its field is cut to the field.
void DecodeEventRecord(std::span<const unsigned char, FM_EVENT_RECORD_SIZE> bytes, EVENTINFOSTRUCT &e);
void EncodeEventRecord(const EVENTINFOSTRUCT &e, std::span<unsigned char, FM_EVENT_RECORD_SIZE> bytes);

// The text of a message of the client message file with its inserts: 0,
// 8104 (no message file), 8105 (no such message) or 8103.
USHORT GetEventMessage(ULONG ulMessage, const std::vector<std::string> &inserts, std::string &text,
                       const char *pszFile = kMessageFile);

// One event formatted into its entry: 0 or a code of GetEventMessage (8103
// also for an empty text of code 1).
USHORT FormatHistoryEvent(const EVENTINFOSTRUCT &e, HistEntry &out, const char *pszFile = kMessageFile);

// The entries of a history-log part, appended to out in the order of its
// bytes: 0; 8103 when a record reaches past the bytes or no record can be
// read at a position (the entries read before it stay in out); a code of
// the message service.
USHORT ReadHistoryLog(std::span<const unsigned char> part, const KeywordTables &kw, std::vector<HistEntry> &out,
                      const char *pszFile = kMessageFile);

// Whether 26 bytes read as a time stamp (the start of an event record).
bool IsEventRecordStart(std::span<const unsigned char> bytes);

} // namespace kqz::fip::hist

#endif
