// The scan-profile container's place and titles: a saved place opens the
// window there, one of zero width or height is ignored for the default (a
// quarter of the screen in, half of it in size); the record keeps its fields
// where the settings store has them; the title carries the view's suffix.
#include "cmcore.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

namespace {

using namespace kqz::smcm;

TEST(ContainerPlace, ASavedPlaceIsUsedUnlessItHasNoSize)
{
    const Place defaults{400, 300, 800, 600};
    struct Case {
        const char *name;
        std::optional<Place> saved;
        Place opens;
    } cases[] = {
        {"nothing saved", std::nullopt, defaults},
        {"a saved place", Place{10, 20, 300, 200}, Place{10, 20, 300, 200}},
        {"zero width", Place{10, 20, 0, 200}, defaults},
        {"zero height", Place{10, 20, 300, 0}, defaults},
        {"negative width", Place{10, 20, -5, 200}, defaults},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OpeningPlace(c.saved, 1600, 1200), c.opens) << c.name;
}

TEST(ContainerPlace, TheRecordKeepsEachFieldAtItsOffset)
{
    const Place p{11, 22, 333, 444};
    const auto rec = EncodePlace(p);
    EXPECT_EQ(kqz::bytes::Get32(rec.data() + 6), 444u);
    EXPECT_EQ(kqz::bytes::Get32(rec.data() + 10), 333u);
    EXPECT_EQ(kqz::bytes::Get32(rec.data() + 14), 22u);
    EXPECT_EQ(kqz::bytes::Get32(rec.data() + 18), 11u);
    EXPECT_EQ(rec[0], 0u);
    EXPECT_EQ(DecodePlace(rec), p);
    EXPECT_FALSE(DecodePlace(std::span<const uint8_t>(rec.data(), kPlaceSize - 1)));
}

TEST(ContainerTitle, TheViewSuffixReplacesThePreviousOne)
{
    struct Case {
        const char *title, *suffix, *shown;
    } cases[] = {
        {"Scan Profiles", " - Icon View", "Scan Profiles - Icon View"},
        {"Scan Profiles - Icon View", " - Details View", "Scan Profiles - Details View"},
        {"Scan Profiles-Icon View", " - Details View", "Scan Profiles - Details View"},
        {"", " - Icon View", " - Icon View"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ViewTitle(c.title, c.suffix), c.shown) << c.title;
}

} // namespace
