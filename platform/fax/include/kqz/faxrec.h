/*
 * The fax send records (FAXSENDRECORD with its user block FAXUSERINFO) and the
 * header of one send request (FAXSENDHEADER): the records that the fax client
 * builds, the spool's send dialog fills with the person's page choices, the
 * send exit hands to the fax background program and the background program's
 * fax-out thread reads. This header is their one encoder and one decoder.
 *
 * Little-endian; character fields are zero-terminated and padded with zero
 * bytes. The records of one request lie one after another in one block, each
 * starting as many bytes after the one before as that one's record size says.
 * The records cross from the client into the send exit's caller and, as a
 * giveable block, into the background program: every reader checks every
 * record (CheckRequest) before it trusts an offset or a length in it.
 */
#ifndef KQZ_FAXREC_H
#define KQZ_FAXREC_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kqz::fax {

// ---- FAXSENDRECORD -----------------------------------------------------------

inline constexpr uint16_t kRecordTag = 0x4253; // the bytes 0x53, 0x42
inline constexpr uint32_t kItemRecordSize = 565;
inline constexpr uint32_t kFileRecordSize = 496;
inline constexpr uint16_t kKindItem = 3;
inline constexpr uint16_t kKindFile = 1;
inline constexpr uint16_t kItemMarker = 0; // offset 6 of an item record
inline constexpr uint16_t kFileMarker = 4; // offset 6 of a file record

inline constexpr size_t kOffTag = 0;
inline constexpr size_t kOffSize = 2;
inline constexpr size_t kOffMarker = 6;
inline constexpr size_t kOffKind = 8;
inline constexpr size_t kOffName = 10; // item: the item's name; file: the image file's full name
inline constexpr size_t kNameLen = 260;
inline constexpr size_t kOffExitModule = 270;
inline constexpr size_t kExitModuleLen = 10;
inline constexpr size_t kOffExitEntry = 280;
inline constexpr size_t kExitEntryLen = 56;
inline constexpr size_t kOffSelectionLen = 336;
inline constexpr size_t kOffSelectionOffset = 340;
inline constexpr size_t kOffUserInfo = 394; // item records only
inline constexpr size_t kSelectionLen = 100;
inline constexpr size_t kItemSelectionOffset = 465;
inline constexpr size_t kFileSelectionOffset = 396;

inline constexpr char kSendExitModule[] = "KQZNFAXD";
inline constexpr char kSendExitEntry[] = "Qx3SendFax";

// A page the person left out of the fax; any other byte includes it. Pages after
// the last byte of the area are always included.
inline constexpr uint8_t kPageExcluded = 'N';
// What the send dialog writes for a page the person chose: an area left all zero
// means that no choice was made, and such a request is refused.
inline constexpr uint8_t kPageIncluded = 'Y';

// ---- FAXUSERINFO (69 bytes at kOffUserInfo of an item record) ------------------

inline constexpr size_t kUserInfoLen = 69;
inline constexpr size_t kUiOffUserId = 0;
inline constexpr size_t kUiUserIdLen = 9; // at most 8 characters
inline constexpr size_t kUiOffPassword = 9;
inline constexpr size_t kUiPasswordLen = 9; // always zero here: no password leaves the user's logon
inline constexpr size_t kUiOffLibrary = 18;
inline constexpr size_t kUiLibraryLen = 17; // at most 16 characters
inline constexpr size_t kUiOffApplication = 35;
inline constexpr size_t kUiApplicationLen = 17;
inline constexpr size_t kUiOffItemId = 52;
inline constexpr size_t kUiItemIdLen = 17; // 16 characters and a zero

struct UserInfo {
    std::string userId;
    std::string library;
    std::string application; // may be empty
    std::string itemId;      // 16 characters
};

struct SendRecord {
    uint16_t kind = kKindItem;
    std::string name; // item name, or the image file's full name (at most kNameLen - 1)
    UserInfo user;    // item records only
    std::vector<uint8_t> selection = std::vector<uint8_t>(kSelectionLen, 0);
};

// Appends one record to a request block. Fails (false, nothing appended) when a
// value does not fit its field: values are never cut.
bool EncodeRecord(const SendRecord &record, std::vector<uint8_t> &block);

// Why a request block is refused.
enum class RecordFault {
    None,
    TooShort, // a record runs past the end of the block
    BadTag,
    BadSize, // not 565 for an item record or 496 for a file record
    BadKind,
    BadSelection, // the page-selection area's length or offset lies outside the record
    BadField,     // a character field without its terminating zero, or an item id not of 16 characters
    SizeMismatch, // the record sizes do not add up to the length given
};

// Checks count records of block (every one, not only the first): tag, size, kind,
// page-selection area inside the record, terminated fields, and that the sizes add
// up to block.size(). *faultAt tells which record (from 0) was refused.
RecordFault CheckRequest(std::span<const uint8_t> block, uint32_t count, uint32_t *faultAt = nullptr);

// The length of the request block that starts at first, found as the fax
// product finds it: count records, each stepping on by its own size. Only the
// tag and size words of each record are read, and only records whose tag is
// right and whose size is one of the two record sizes are stepped over:
// nullopt otherwise. The caller then checks the block with CheckRequest.
std::optional<size_t> RequestLength(const uint8_t *first, uint32_t count);

// Decodes a block that CheckRequest accepted; nullopt otherwise.
std::optional<std::vector<SendRecord>> DecodeRequest(std::span<const uint8_t> block, uint32_t count);

// The page-selection area of the record at recordOffset (of a checked block), to fill in place.
std::span<uint8_t> SelectionOf(std::span<uint8_t> block, size_t recordOffset);

// Whether page (from 1) of a record is to be sent.
bool PageSelected(std::span<const uint8_t> selection, uint32_t page);

// ---- FAXSENDHEADER (268 bytes) --------------------------------------------------

inline constexpr size_t kHeaderLen = 268;
inline constexpr size_t kHdOffSemaphore = 0;
inline constexpr size_t kHdOffCount = 4;
inline constexpr size_t kHdOffResult = 6;
inline constexpr size_t kHdOffFile = 8;
inline constexpr size_t kHdFileLen = 260; // at most 259 characters

struct SendHeader {
    uint32_t semaphore = 0; // the sender's shared event semaphore
    uint16_t count = 0;
    uint16_t result = 0;
    std::string file;
};

bool EncodeHeader(const SendHeader &header, std::span<uint8_t> out); // out: kHeaderLen bytes
std::optional<SendHeader> DecodeHeader(std::span<const uint8_t> in);
void PutHeaderResult(std::span<uint8_t> header, uint16_t result);

} // namespace kqz::fax

#endif
