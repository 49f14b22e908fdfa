/*
 * What the settings dialogs of remote storage classes, object-server
 * entries, the staging area, collections, device managers and file-system
 * volumes decide without a window: which names they offer and send, when
 * their OK button may be pressed, and how they show sizes and drives.
 */
#ifndef KQZ_SA_SMS_DLG1_H
#define KQZ_SA_SMS_DLG1_H

#include "kqzfmrec.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::sa {

// ---- names --------------------------------------------------------------

// A typed entity name as it is sent: blanks off both ends, letters upper-cased.
std::string SmsEntryName(std::string_view typed);
// The object servers an entry may name: the library's list, each name
// without its blanks, in list order, less the managed server, by its own
// name (its first 8 characters, as it is kept) and by the library's name of it.
std::vector<std::string> SmsOfferedObjServers(const std::vector<std::string> &defined, std::string_view managed,
                                              std::string_view managedInLibrary = {});

// ---- numbers ------------------------------------------------------------

// A signed 16-bit number field of at most 5 characters: blanks off, an
// optional minus sign, digits; empty reads 0. Empty optional when refused.
std::optional<int16_t> SmsReadSignedShort(std::string_view text);

// ---- the staging area ---------------------------------------------------

inline constexpr uint32_t kStagerPathOk = 0x1, kStagerSizeOk = 0x2, kStagerStartOk = 0x4, kStagerStopOk = 0x8,
                          kStagerComplete = 0xF;
inline constexpr uint16_t kStagerMaxSize = 32767;
inline constexpr size_t kStagerPathCharsOwn = 80, kStagerPathCharsSwapped = 1023;
// The separator a staging path ends with on the server's platform (0 or 2).
char SmsPathSeparator(int16_t platform);
bool SmsStagerPathOk(std::string_view path, int16_t platform);
// The size field (megabytes): 1 to 32 767.
bool SmsStagerSizeOk(std::string_view text);
// Whole megabytes in bytes used (truncated).
uint32_t SmsMegabytesUsed(double bytesUsed);
// The percentage used of a size in megabytes; none for a size of 0 or less.
std::optional<uint32_t> SmsPercentUsed(double bytesUsed, double sizeMegabytes);
// The spin buttons keep stop below start: the range each leaves the other.
struct SpinRange {
    int32_t low, high;
};
SpinRange SmsStopRangeFor(int32_t start); // 0 .. start - 1
SpinRange SmsStartRangeFor(int32_t stop); // stop + 1 .. 100

// ---- collections ----------------------------------------------------------

inline constexpr uint32_t kCollNameOk = 0x1, kCollClassOk = 0x2, kCollGroupOk = 0x4, kCollComplete = 0x7;
// The completeness bits after one field's text changed (bit the field's bit).
uint32_t SmsFieldBit(uint32_t bits, uint32_t bit, std::string_view text);
// The storage group shown after another management class was chosen: kept
// when the new class accepts the same name (exact), else cleared.
std::string SmsGroupAfterClassChange(std::string_view shown, const std::vector<std::string> &valid);

// ---- device managers ------------------------------------------------------

inline constexpr uint32_t kDevMgrNameOk = 0x1, kDevMgrDrivesOk = 0x2, kDevMgrComplete = 0x3;
inline constexpr int kDriveLetters = 26;
// The drives bit: acceptable on platform 2 always, on platform 0 unless the
// drive flag is checked while no drive is selected.
bool SmsDevMgrDrivesOk(int16_t platform, bool driveFlag, bool anyDriveSelected);
// One line of the drive list: the letter, with the not-present text for a
// drive the definition holds and the machine no longer reports.
struct DriveItem {
    std::string text;
    uint32_t bit;
    bool selected;
};
// The machine's drives in letter order, then the definition's drives the
// machine does not report, in letter order, selected.
std::vector<DriveItem> SmsDriveItems(uint32_t machineMask, uint32_t definedMask, std::string_view notPresent);
// The drive mask an update sends: the selected items' bits, 0 on platform 2.
uint32_t SmsDriveMaskToSend(int16_t platform, const std::vector<uint32_t> &selectedBits);

// ---- file-system volumes --------------------------------------------------

inline constexpr uint32_t kFsPathOk = 0x1, kFsDevMgrOk = 0x8, kFsComplete = 0xF;
inline constexpr uint16_t kDevMgrKindTape = 2;
// A capacity as the volume dialogs show it: kilobytes, rounded as "%.0f".
std::string SmsCapacityText(double capacityBytes);
// The device managers a storage class offers a file-system volume: its
// associated ones less the excluded, in ascending order.
std::vector<std::string> SmsOfferedDevMgrs(const std::vector<std::string> &associated,
                                           const std::vector<std::string> &excluded);

} // namespace kqz::sa

#endif
