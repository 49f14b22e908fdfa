/*
 * Turns scan settings into the fixed-size record the store keeps and back, with the same offsets
 * in both directions, and reads the save-thread limit from its text.
 */
#include "smsettings.h"

#include "kqz/bytes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kqz::sm {

namespace {

void PutText(uint8_t *at, size_t field, const std::string &text)
{
    // One byte of the field is held back: a text of 80 bytes is cut to 79 in the basket field, and
    // the zero after it comes from the caller's cleared array.
    std::memcpy(at, text.data(), std::min(text.size(), field - 1));
}

std::string GetText(const uint8_t *at, size_t field)
{
    return std::string(reinterpret_cast<const char *>(at), strnlen(reinterpret_cast<const char *>(at), field));
}

} // namespace

std::array<uint8_t, kSettingsSize> EncodeSettings(const ScanSettings &s)
{
    std::array<uint8_t, kSettingsSize> out{};
    bytes::Put32(out.data() + kSetContentClassAt, s.contentClass);
    bytes::Put32(out.data() + kSetBypassAt, s.bypass);
    bytes::Put32(out.data() + kSetLibraryOnlyAt, s.libraryOnly);
    PutText(out.data() + kSetBasketAt, kSetBasketLen, s.basket);
    PutText(out.data() + kSetProfileAt, kSetProfileLen, s.profile);
    return out;
}

std::optional<ScanSettings> DecodeSettings(std::span<const uint8_t> in)
{
    if (in.size() != kSettingsSize)
        return std::nullopt;
    ScanSettings s;
    s.contentClass = bytes::Get32(in.data() + kSetContentClassAt);
    s.bypass = bytes::Get32(in.data() + kSetBypassAt);
    s.libraryOnly = bytes::Get32(in.data() + kSetLibraryOnlyAt);
    s.basket = GetText(in.data() + kSetBasketAt, kSetBasketLen);
    s.profile = GetText(in.data() + kSetProfileAt, kSetProfileLen);
    return s;
}

uint32_t SaveThreadLimit(const char *text, bool *bad)
{
    *bad = false;
    if (!text)
        return kDefaultSaveThreads;
    char *end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    // strtol alone would take "12x" as 12 and an empty text as 0; the end pointer rejects both.
    // 65535 is the highest limit taken, so 65536 gives the default with *bad set.
    if (end == text || *end != '\0' || errno != 0 || n < 1 || n > 0xFFFF) {
        *bad = true;
        return kDefaultSaveThreads;
    }
    return static_cast<uint32_t>(n);
}

} // namespace kqz::sm
