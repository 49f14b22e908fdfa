/*
 * Packs the container window's place into a 43-byte record and reads it back, picks the place the
 * window opens at, and swaps the view suffix in its title.
 */
#include "cmcore.h"

#include "kqz/bytes.h"

namespace kqz::smcm {

std::array<uint8_t, kPlaceSize> EncodePlace(const Place &p)
{
    // Zeroed first: the four fields fill bytes 6 to 21 only, so the rest of the record is stored
    // as zeros.
    std::array<uint8_t, kPlaceSize> out{};
    bytes::Put32(out.data() + kPlaceCyAt, static_cast<uint32_t>(p.cy));
    bytes::Put32(out.data() + kPlaceCxAt, static_cast<uint32_t>(p.cx));
    bytes::Put32(out.data() + kPlaceYAt, static_cast<uint32_t>(p.y));
    bytes::Put32(out.data() + kPlaceXAt, static_cast<uint32_t>(p.x));
    return out;
}

std::optional<Place> DecodePlace(std::span<const uint8_t> in)
{
    if (in.size() != kPlaceSize)
        return std::nullopt;
    Place p;
    p.cy = static_cast<int32_t>(bytes::Get32(in.data() + kPlaceCyAt));
    p.cx = static_cast<int32_t>(bytes::Get32(in.data() + kPlaceCxAt));
    p.y = static_cast<int32_t>(bytes::Get32(in.data() + kPlaceYAt));
    p.x = static_cast<int32_t>(bytes::Get32(in.data() + kPlaceXAt));
    return p;
}

Place OpeningPlace(const std::optional<Place> &saved, int32_t screenCx, int32_t screenCy)
{
    if (saved && saved->cx > 0 && saved->cy > 0)
        return *saved;
    // A 1024 by 768 screen gives x 256, y 192, width 512 and height 384.
    return Place{screenCx / 4, screenCy / 4, screenCx / 2, screenCy / 2};
}

std::string ViewTitle(const std::string &title, const std::string &suffix)
{
    std::string t = title;
    // "Scan - Icons" is cut to "Scan" before the new suffix goes on.
    if (const size_t dash = t.find('-'); dash != std::string::npos) {
        t.resize(dash);
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
    }
    return t + suffix;
}

} // namespace kqz::smcm
