// The scan-profile container's rules that need no window: where its window
// opens (the saved place, else a quarter of the screen in and half of it in
// size), what its saved place record holds, and its title for each view.
#ifndef KQZ_SMCM_CORE_H
#define KQZ_SMCM_CORE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kqz::smcm {

// The saved place (user configuration group 3000, item 3007, key 35).
inline constexpr uint16_t kCnfGroup = 3000, kCnfItem = 3007, kCnfKey = 35;
inline constexpr size_t kPlaceSize = 43;
inline constexpr size_t kPlaceCyAt = 6, kPlaceCxAt = 10, kPlaceYAt = 14, kPlaceXAt = 18;

struct Place {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    bool operator==(const Place &) const = default;
};

std::array<uint8_t, kPlaceSize> EncodePlace(const Place &p);
// Nothing for a record of another size.
std::optional<Place> DecodePlace(std::span<const uint8_t> bytes);
// The place the window opens at: a saved place with a width and a height,
// else the default for a screen of that size.
Place OpeningPlace(const std::optional<Place> &saved, int32_t screenCx, int32_t screenCy);

// The frame's title for a view: the title up to its " -", then the view's suffix.
std::string ViewTitle(const std::string &title, const std::string &suffix);

} // namespace kqz::smcm

#endif
