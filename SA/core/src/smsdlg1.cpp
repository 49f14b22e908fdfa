// The window-free rules of the storage-management settings dialogs for
// remote storage classes, object-server entries, the staging area,
// collections, device managers and file-system volumes.
#include "kqzsasmsdlg1.h"

#include "kqzsacore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kqz::sa {

std::string SmsEntryName(std::string_view typed)
{
    std::string name = StripBlanks(typed);
    // Only the letters of the single-byte range change: a byte of a
    // double-byte character is never taken for a letter.
    for (char &c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

std::vector<std::string> SmsOfferedObjServers(const std::vector<std::string> &defined, std::string_view managed,
                                              std::string_view managedInLibrary)
{
    constexpr size_t kManagedChars = 8;
    const std::string_view own = managed.substr(0, std::min(managed.size(), kManagedChars));
    std::vector<std::string> offered;
    for (const std::string &entry : defined) {
        std::string name = StripBlanks(entry);
        if (name.empty() || name == own || (!managedInLibrary.empty() && name == managedInLibrary))
            continue;
        offered.push_back(std::move(name));
    }
    return offered;
}

std::optional<int16_t> SmsReadSignedShort(std::string_view text)
{
    constexpr size_t kChars = 5;
    const std::string s = StripBlanks(text.substr(0, std::min(text.size(), kChars + 1)));
    if (s.size() > kChars)
        return std::nullopt;
    const bool negative = !s.empty() && s.front() == '-';
    const std::string digits = negative ? s.substr(1) : s;
    if (negative && digits.empty())
        return std::nullopt;
    uint32_t v = 0;
    if (!ReadULongText(digits, false, &v) || v > (negative ? 32768u : 32767u))
        return std::nullopt;
    return static_cast<int16_t>(negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v));
}

char SmsPathSeparator(int16_t platform)
{
    constexpr int16_t kSwapped = 2;
    return platform == kSwapped ? '/' : '\\';
}

bool SmsStagerPathOk(std::string_view path, int16_t platform)
{
    return !path.empty() && path.back() == SmsPathSeparator(platform);
}

bool SmsStagerSizeOk(std::string_view text)
{
    uint16_t v = 0;
    return ReadShortText(text, false, &v) && v >= 1 && v <= kStagerMaxSize;
}

uint32_t SmsMegabytesUsed(double bytesUsed)
{
    if (!(bytesUsed > 0))
        return 0;
    return static_cast<uint32_t>(std::ldexp(bytesUsed, -20));
}

std::optional<uint32_t> SmsPercentUsed(double bytesUsed, double sizeMegabytes)
{
    if (!(sizeMegabytes > 0))
        return std::nullopt;
    const auto used = static_cast<uint16_t>(SmsMegabytesUsed(bytesUsed));
    const float quotient = static_cast<float>(used / sizeMegabytes);
    return static_cast<uint32_t>(quotient * 100.0f);
}

SpinRange SmsStopRangeFor(int32_t start)
{
    return {0, std::max(0, start - 1)};
}

SpinRange SmsStartRangeFor(int32_t stop)
{
    return {std::min(100, stop + 1), 100};
}

uint32_t SmsFieldBit(uint32_t bits, uint32_t bit, std::string_view text)
{
    return text.empty() ? bits & ~bit : bits | bit;
}

std::string SmsGroupAfterClassChange(std::string_view shown, const std::vector<std::string> &valid)
{
    return std::find(valid.begin(), valid.end(), shown) != valid.end() ? std::string(shown) : std::string();
}

bool SmsDevMgrDrivesOk(int16_t platform, bool driveFlag, bool anyDriveSelected)
{
    constexpr int16_t kSwapped = 2;
    return platform == kSwapped || !driveFlag || anyDriveSelected;
}

std::vector<DriveItem> SmsDriveItems(uint32_t machineMask, uint32_t definedMask, std::string_view notPresent)
{
    std::vector<DriveItem> items;
    for (int i = 0; i < kDriveLetters; ++i)
        if (const uint32_t bit = 1u << i; machineMask & bit)
            items.push_back({std::string(1, static_cast<char>('A' + i)), bit, (definedMask & bit) != 0});
    for (int i = 0; i < kDriveLetters; ++i)
        if (const uint32_t bit = 1u << i; (definedMask & bit) && !(machineMask & bit))
            items.push_back({static_cast<char>('A' + i) + std::string(notPresent), bit, true});
    return items;
}

uint32_t SmsDriveMaskToSend(int16_t platform, const std::vector<uint32_t> &selectedBits)
{
    constexpr int16_t kSwapped = 2;
    if (platform == kSwapped)
        return 0;
    uint32_t mask = 0;
    for (uint32_t bit : selectedBits)
        mask |= bit;
    return mask;
}

std::string SmsCapacityText(double capacityBytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", capacityBytes / 1024.0);
    return text;
}

std::vector<std::string> SmsOfferedDevMgrs(const std::vector<std::string> &associated,
                                           const std::vector<std::string> &excluded)
{
    std::vector<std::string> offered;
    for (const std::string &name : associated)
        if (!name.empty() && std::find(excluded.begin(), excluded.end(), name) == excluded.end())
            offered.push_back(name);
    std::sort(offered.begin(), offered.end());
    return offered;
}

} // namespace kqz::sa
