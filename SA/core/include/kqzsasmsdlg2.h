/*
 * The window-free rules of the storage-entity settings dialogs: the
 * transition rows of a management class (their numbers, days, order,
 * pages and the transitions they send), the device-manager lists of a
 * local storage class, the volume lines of a storage group, and what a
 * volume dialog needs before it writes.
 */
#ifndef KQZ_SA_SMS_DLG2_H
#define KQZ_SA_SMS_DLG2_H

#include "kqzsms.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::sa {

// ---- management classes ----------------------------------------------------

// One transition row: its sequence (the typed number times 100), storage
// class and days. A row counts once it has a sequence above 0 and a class.
struct SmsMcRow {
    int16_t sequence = 0;
    std::string storageClass;
    int32_t days = 0;
    bool Complete() const { return sequence > 0 && !storageClass.empty(); }
};

// A typed sequence read as a decimal fraction times 100, cut toward zero
// ("2.5" is 250); what has no leading number is 0. Numbers past the 16 bits
// of a sequence stay at its largest value instead of turning negative.
int16_t SmsMcSequenceOf(std::string_view text);
// A typed days field: 0 for the zero-days word in any case (compared over
// at most 10 characters), else its leading number (0 when it has none).
int32_t SmsMcDaysOf(std::string_view text, std::string_view zeroWord);
// The texts a row shows: its sequence divided by 100, and its days (the
// zero-days word for 0, else the low 16 bits).
std::string SmsMcSequenceText(int16_t sequence);
std::string SmsMcDaysText(int32_t days, std::string_view zeroWord);

// The name (0x1), a row's class (0x2) and a final class (0x4) entered:
// Apply is usable with a name and at least one of the others.
inline constexpr uint32_t kSmsMcHasName = 0x1, kSmsMcHasRowClass = 0x2, kSmsMcHasFinal = 0x4;
bool SmsMcApplyUsable(uint32_t flags);

// The transitions as they travel: days and storage class, in the order an
// object passes through them.
struct SmsTransition {
    int32_t days = 0;
    std::string storageClass;
    bool operator==(const SmsTransition &) const = default;
};
// A queried class's transitions, read only as far as its count says.
std::vector<SmsTransition> SmsMcTransitionsOf(const SMSMGTCLASS &mc);

// The rows of the dialog, five lines a page. Showing a page fills the
// lines that have no row with new blank rows at the end of the list,
// numbered on from the rows before them.
inline constexpr size_t kSmsMcLines = 5;
class SmsMcRows {
public:
    std::vector<SmsMcRow> rows;
    size_t first = 0; // the row on the page's first line

    // The page from row from (npos: a new page after the last row): the
    // first shown row.
    size_t Show(size_t from);
    // The row shown on line 0 to 4, or none.
    SmsMcRow *RowOfLine(size_t line);
    // Incomplete rows dropped, the others in sequence order (equal ones keep
    // theirs), numbered 100, 200, ...; the page from the first row.
    void Sort();
    // The page five rows on: true when the list ended and a new page of
    // blank rows was made.
    bool NextPage();
    // The page up to five rows back: true when it starts at the first row.
    bool PreviousPage();
    // The rows of a queried class: each transition a row numbered by its
    // place, except a last one that names a class of the final box, which is
    // the final class then (final gets its name, else it is emptied).
    void Load(const std::vector<SmsTransition> &transitions, const std::vector<std::string> &finalChoices,
              std::string *final);
    // What Apply sends: the complete rows in their order, then the final
    // class with 0 days when there is one. Blank rows are never sent.
    std::vector<SmsTransition> Transitions(const std::string &final) const;
};

// ---- local storage classes -------------------------------------------------

// A name as a storage class or management class is sent: blanks, tabs and
// line ends off both ends, at most max characters, upper case.
std::string SmsUpperName(std::string_view text, size_t max);
// The same name as the field shows it: only its ends stripped.
std::string SmsTrimmedName(std::string_view text, size_t max);

// A device manager moved between the two lists: its handle says whether it
// now stands on the other side from where it was loaded (1) or back on its
// own (0), so that the associations are written for moved ones only.
inline constexpr uint32_t SmsMovedHandle(uint32_t handle)
{
    return handle ^ 1u;
}

// ---- storage groups --------------------------------------------------------

// A volume's line in a storage group's list: its storage class, status
// and name in columns.
std::string SmsGroupVolumeLine(std::string_view storageClass, char status, std::string_view volume);

// ---- volumes ---------------------------------------------------------------

// The completeness word of a volume dialog: name, storage class, status
// (the first two buttons, or the third with a group chosen) and capacity
// or device manager; the dialog writes at all four.
inline constexpr uint32_t kSmsVolName = 0x1, kSmsVolClass = 0x2, kSmsVolStatus = 0x4, kSmsVolFourth = 0x8,
                          kSmsVolComplete = 0xF;
// The status buttons: unassigned, offline, in storage groups.
enum class SmsVolButton { Unassigned, Offline, Groups };
// A new volume is written 'O' for the second button, else 'U'.
char SmsVolumeCreateStatus(SmsVolButton checked);
// An existing one: 'U', 'O', 'F' (the full box), else 'A'.
char SmsVolumeUpdateStatus(SmsVolButton checked, bool full);
// What the status bit is after a click or selection change.
bool SmsVolumeStatusChosen(SmsVolButton checked, bool groupSelected);

// ---- the object server's configuration -------------------------------------

// A time limit as typed: the no-limit word in any case (compared over at
// most 15 characters), or seconds in digits alone up to 2415919 (the
// fourth at least 30).
inline constexpr uint32_t kSmsNoLimit = 0xFFFFFFFFu, kSmsMostSeconds = 2415919, kSmsFourthLeast = 30;
bool SmsIsTimeLimit(std::string_view text, std::string_view noLimit, bool fourth);
// What an accepted limit stores (milliseconds, all bits for no limit), and what a stored one shows.
uint32_t SmsTimeLimitOf(std::string_view text, std::string_view noLimit);
std::string SmsTimeLimitText(uint32_t ms, std::string_view noLimit);
// A day's start as typed: one or two hour digits (0 to 23), a colon and two minute digits (0 to 59).
bool SmsIsTimeOfDay(std::string_view text);
// The start stored as its four digits (an empty start 0000, a one-digit hour
// with a leading zero) and shown back as "HH:MM"; the length in minutes of
// hours and minutes (24 hours take no minutes).
void SmsPutStart(std::string_view text, SMSSCHEDULE *day);
std::string SmsStartText(const SMSSCHEDULE &day);
USHORT SmsLengthOf(LONG hours, LONG minutes);
// A count (1 to 65535) and an amount (1 to 1000) as typed.
bool SmsIsCount(std::string_view text);
bool SmsIsAmount(std::string_view text);
// A new configuration's values.
void SmsConfigDefaults(SMSCONFIG *c);

} // namespace kqz::sa

#endif
