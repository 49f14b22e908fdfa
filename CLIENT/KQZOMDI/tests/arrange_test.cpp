/*
 * Tiles and cascades of MDI children: the layouts for one to five children
 * (one full-size window; two side by side; one full-height window left and
 * two stacked right; a 2 x 2 grid; three columns whose last row holds two
 * children in the right columns), a cascade within one run and one beyond it
 * that continues with a half-step run, and a rectangle without room, on a
 * display of known metrics.
 */
#include "arrange.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kqz::mdi::Metrics;

constexpr Metrics kMetrics{1, 1, 4, 4, 20, 40};
constexpr RECTL kClient{0, 0, 300, 200};

struct Pos {
    LONG x, y, cx, cy;
};

std::vector<Pos> Positions(bool tile, size_t count, const RECTL &r = kClient)
{
    std::vector<SWP> table(count);
    const bool ok = tile ? kqz::mdi::TilePositions(r, count, table.data(), kMetrics)
                         : kqz::mdi::CascadePositions(r, count, table.data(), kMetrics);
    std::vector<Pos> out;
    if (!ok)
        return out;
    for (const SWP &s : table) {
        EXPECT_EQ(s.fl, SWP_MOVE | SWP_SIZE);
        out.push_back({s.x, s.y, s.cx, s.cy});
    }
    return out;
}

void ExpectPositions(const std::vector<Pos> &got, const std::vector<Pos> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].x, want[i].x) << what << " child " << i;
        EXPECT_EQ(got[i].y, want[i].y) << what << " child " << i;
        EXPECT_EQ(got[i].cx, want[i].cx) << what << " child " << i;
        EXPECT_EQ(got[i].cy, want[i].cy) << what << " child " << i;
    }
}

TEST(MdiArrange, TilesOfOneToFiveChildren)
{
    struct Row {
        const char *what;
        std::vector<Pos> want;
    };
    const Row rows[] = {
        {"one full-size", {{-1, -1, 302, 202}}},
        {"two side by side", {{-1, -1, 152, 202}, {150, -1, 151, 202}}},
        {"one left, two stacked right", {{-1, -1, 152, 202}, {150, 100, 151, 101}, {150, -1, 151, 102}}},
        {"a 2 x 2 grid", {{-1, 100, 152, 101}, {150, 100, 151, 101}, {-1, -1, 152, 102}, {150, -1, 151, 102}}},
        {"three columns, two in the last row",
         {{-1, -1, 102, 202}, {100, 100, 101, 101}, {200, 100, 101, 101}, {100, -1, 101, 102}, {200, -1, 101, 102}}},
    };
    for (size_t n = 1; n <= std::size(rows); ++n)
        ExpectPositions(Positions(true, n), rows[n - 1].want, rows[n - 1].what);
}

// Every child of a larger tiling gets a place inside the client, each once.
TEST(MdiArrange, TilesPlaceEveryChildOnce)
{
    for (size_t n : {6u, 7u, 10u, 17u, 205u}) {
        const auto got = Positions(true, n);
        ASSERT_EQ(got.size(), n);
        for (size_t i = 0; i < n; ++i) {
            EXPECT_GT(got[i].cx, 0) << n << " " << i;
            EXPECT_GT(got[i].cy, 0) << n << " " << i;
            EXPECT_GE(got[i].x, -1);
            EXPECT_LE(got[i].x + got[i].cx, 301);
            for (size_t k = 0; k < i; ++k)
                EXPECT_FALSE(got[i].x == got[k].x && got[i].y == got[k].y) << n << ": " << i << " on " << k;
        }
    }
}

TEST(MdiArrange, CascadeWithinOneRunAndBeyond)
{
    // Steps of 26 across and 23 down; a run holds three windows of 237 x 156.
    ExpectPositions(Positions(false, 3), {{51, -1, 237, 156}, {25, 22, 237, 156}, {-1, 45, 237, 156}}, "one run");
    ExpectPositions(Positions(false, 6),
                    {{51, -1, 237, 156},
                     {25, 22, 237, 156},
                     {-1, 45, 237, 156},
                     {64, 10, 237, 156},
                     {38, 33, 237, 156},
                     {51, -1, 237, 156}},
                    "a run, a half-step run, a run");
}

TEST(MdiArrange, NoRoomChangesNothing)
{
    std::vector<SWP> table(2, SWP{77, 1, 2, 3, 4, 0, 0});
    EXPECT_FALSE(kqz::mdi::CascadePositions(RECTL{0, 0, 50, 40}, 2, table.data(), kMetrics));
    EXPECT_EQ(table[0].fl, 77u);
    EXPECT_FALSE(kqz::mdi::TilePositions(kClient, 0, table.data(), kMetrics));
    EXPECT_FALSE(MDISetCascadePositions(nullptr, 2, table.data()));
}

} // namespace
