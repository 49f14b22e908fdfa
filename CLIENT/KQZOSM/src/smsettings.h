// The user's scan settings (client setting 3026 of group 3000): the content
// class, whether the save dialog is bypassed, whether documents go to the
// library only, the work basket's name and the scan profile's name. One
// encoder and one decoder of the 348-byte record the store keeps.
#ifndef KQZ_SM_SETTINGS_H
#define KQZ_SM_SETTINGS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kqz::sm {

inline constexpr uint16_t kSettingsItem = 3026;
inline constexpr size_t kSettingsSize = 348;
inline constexpr size_t kSetContentClassAt = 0, kSetBypassAt = 4, kSetLibraryOnlyAt = 8, kSetBasketAt = 12,
                        kSetProfileAt = 92;
inline constexpr size_t kSetBasketLen = 80, kSetProfileLen = 256;

struct ScanSettings {
    uint32_t contentClass = 0;
    uint32_t bypass = 0;
    uint32_t libraryOnly = 0;
    std::string basket;  // at most 79 bytes
    std::string profile; // at most 255 bytes
    bool operator==(const ScanSettings &) const = default;
};

std::array<uint8_t, kSettingsSize> EncodeSettings(const ScanSettings &s);
// Nothing for a record of another size; texts end at their first zero.
std::optional<ScanSettings> DecodeSettings(std::span<const uint8_t> bytes);

inline constexpr uint32_t kDefaultSaveThreads = 2;
// The number of save threads that may run at once, from the setting's text
// (null: not set). A text that is not a whole number of at least 1 gives the
// default and sets *bad.
uint32_t SaveThreadLimit(const char *text, bool *bad);

} // namespace kqz::sm

#endif
