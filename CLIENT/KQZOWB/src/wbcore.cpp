/*
 * Turns a basket's name and count into bounded display text, packs and unpacks the saved settings
 * record, and orders display texts. The functions share no state and touch no window; the window
 * code calls them when texts change, when the container opens and when it closes. Encoding and
 * decoding use the same offsets, so a field moved there moves for both.
 */
#include "wbcore.h"

#include "kqzdbcs.h"

#include "kqz/bytes.h"

#include <cstring>
#include <string>

namespace kqz::wb {

namespace {
constexpr const char *kEllipsis = "\xE2\x80\xA6"; // "…"
constexpr size_t kTextMax = WB_DISPLAY_SIZE - 1;

// Field offsets of the settings record.
constexpr size_t kAtAuto = 0, kAtInterval = 1, kAtFlags = 2, kAtCy = 6, kAtCx = 10, kAtY = 14, kAtX = 18;
} // namespace

void FormatDisplayText(const char *name, const char *count, bool withCount, char (&out)[WB_DISPLAY_SIZE])
{
    std::string n(name, strnlen(name, WB_NAME_SIZE - 1));
    std::string tail;
    if (withCount)
        tail = std::string(" [") + std::string(count, strnlen(count, WB_COUNT_SIZE - 1)) + "]";
    // A 10-digit count makes a tail of 13 bytes, so an 80-byte name needs 93 against a limit of
    // 92. Room is then 92 - 13 - 3 = 76 bytes, and the result fills exactly 92.
    if (n.size() + tail.size() > kTextMax) {
        // Room for the name's start and the ellipsis; the cut falls at the start
        // of a character, never inside one.
        const size_t room = kTextMax - tail.size() - std::strlen(kEllipsis);
        size_t cut = room;
        while (cut > 0 && getctype(n.c_str(), cut) == 2)
            --cut;
        n.resize(cut);
        n += kEllipsis;
    }
    const std::string text = n + tail;
    std::memset(out, 0, sizeof out);
    std::memcpy(out, text.data(), text.size() < kTextMax ? text.size() : kTextMax);
}

std::array<uint8_t, kSettingsSize> EncodeSettings(const Settings &s)
{
    // The fields end at byte 21; bytes 22 to 42 stay zero.
    std::array<uint8_t, kSettingsSize> b{};
    b[kAtAuto] = s.autoRefresh ? 1 : 0;
    b[kAtInterval] = static_cast<uint8_t>(ValidInterval(s.interval) ? s.interval : kDefaultInterval);
    bytes::PutLe32(&b[kAtFlags], s.flags);
    bytes::PutLe32(&b[kAtCy], static_cast<uint32_t>(s.cy));
    bytes::PutLe32(&b[kAtCx], static_cast<uint32_t>(s.cx));
    bytes::PutLe32(&b[kAtY], static_cast<uint32_t>(s.y));
    bytes::PutLe32(&b[kAtX], static_cast<uint32_t>(s.x));
    return b;
}

std::optional<Settings> DecodeSettings(std::span<const uint8_t> b)
{
    if (b.size() != kSettingsSize)
        return std::nullopt;
    Settings s;
    // Only a byte of exactly 1 turns refresh on, and an interval outside 1 to 60 becomes 10.
    s.autoRefresh = b[kAtAuto] == 1;
    s.interval = ValidInterval(b[kAtInterval]) ? b[kAtInterval] : kDefaultInterval;
    s.flags = bytes::GetLe32(&b[kAtFlags]);
    s.cy = static_cast<int32_t>(bytes::GetLe32(&b[kAtCy]));
    s.cx = static_cast<int32_t>(bytes::GetLe32(&b[kAtCx]));
    s.y = static_cast<int32_t>(bytes::GetLe32(&b[kAtY]));
    s.x = static_cast<int32_t>(bytes::GetLe32(&b[kAtX]));
    return s;
}

uint32_t KeptFrameFlags(uint32_t fl)
{
    // For example 0x1400 gives 0x1000: the minimised bit itself is never kept.
    if (fl & kFlagMinimised)
        return fl & kFlagRestore;
    return fl & (kFlagMaximised | kFlagRestore);
}

int CompareDisplayTexts(const char *a, const char *b)
{
    if (const int r = mc_stricmp(a, b); r != 0)
        return r;
    // Texts that differ only in case still get a fixed order, so repeated sorts agree.
    const int r = std::strcmp(a, b);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

} // namespace kqz::wb
