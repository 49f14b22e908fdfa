// The work-basket container's rules that need no window: the display text
// of an entry, the saved settings record, the refresh interval and the
// minute count of the refresh timer, and the order of the records.
#ifndef KQZ_WBCORE_H
#define KQZ_WBCORE_H

#include "kqzowb.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kqz::wb {

// The entry's display text: the name alone, or with the count in brackets.
// A name too long to leave room for the whole count is cut on a character
// boundary and ended with "…", so the count is never cut.
void FormatDisplayText(const char *name, const char *count, bool withCount, char (&out)[WB_DISPLAY_SIZE]);

// The saved settings (user configuration group 3000, item 3007, key 32).
inline constexpr uint16_t kCnfGroup = 3000, kCnfItem = 3007, kCnfKey = 32;
inline constexpr size_t kSettingsSize = 43;
inline constexpr uint32_t kFlagMaximised = 0x0800, kFlagRestore = 0x1000, kFlagMinimised = 0x0400;
inline constexpr uint32_t kDefaultInterval = 10, kMinInterval = 1, kMaxInterval = 60;
struct Settings {
    bool autoRefresh = false;
    uint32_t interval = kDefaultInterval; // minutes
    uint32_t flags = 0;                   // the frame's state: maximised, or restore
    int32_t cy = 0, cx = 0, y = 0, x = 0;
};
std::array<uint8_t, kSettingsSize> EncodeSettings(const Settings &s);
// Nothing for a record of another size; an interval of 0 reads as the default.
std::optional<Settings> DecodeSettings(std::span<const uint8_t> bytes);
// The state flags kept of a frame's: of a minimised frame only its restore bit.
uint32_t KeptFrameFlags(uint32_t fl);

// A refresh interval a person may choose.
inline bool ValidInterval(long minutes)
{
    return minutes >= static_cast<long>(kMinInterval) && minutes <= static_cast<long>(kMaxInterval);
}

// Counts the minute ticks of the refresh timer: Tick answers true on every
// interval-th tick, when the counts are due.
class MinuteCount {
public:
    void Reset() { minutes_ = 0; }
    bool Tick(uint32_t interval)
    {
        if (++minutes_ < (interval ? interval : kDefaultInterval))
            return false;
        minutes_ = 0;
        return true;
    }
    uint32_t minutes() const { return minutes_; }

private:
    uint32_t minutes_ = 0;
};

// The records' order: display texts compared upper-cased, ties broken by the
// exact comparison.
int CompareDisplayTexts(const char *a, const char *b);

} // namespace kqz::wb

#endif
