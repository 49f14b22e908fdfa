// What a migration cycle learns about volumes: unavailable ones are not asked
// for again until a query shows them back, write errors suspend a volume from
// the fifth on, a volume is its label and serial, and a new cycle forgets it
// all.
#include "migvolumes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace kqz::mig;

namespace {

// A query of the mount manager that answers a fixed state (or fails) and
// counts how often it was asked.
struct Query {
    std::optional<uint16_t> state;
    int asked = 0;
    std::function<std::optional<uint16_t>()> Fn()
    {
        return [this] {
            ++asked;
            return state;
        };
    }
};

TEST(MigrationVolumes, AnUnavailableVolumeWaitsForAUsableState)
{
    const struct {
        std::optional<uint16_t> state;
        uint16_t result;
    } cases[] = {
        {std::nullopt, LBS_RC_VOLUME_UNAVAILABLE},
        {uint16_t{0}, LBS_RC_VOLUME_UNAVAILABLE},
        {uint16_t{1}, LBS_RC_VOLUME_UNAVAILABLE},
        {uint16_t{2}, 0},
        {uint16_t{3}, LBS_RC_VOLUME_UNAVAILABLE},
        {uint16_t{4}, 0},
        {uint16_t{6}, 0},
        {uint16_t{8}, 0},
        {uint16_t{9}, LBS_RC_VOLUME_UNAVAILABLE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.state ? "state " + std::to_string(*c.state) : std::string("query failed"));
        CycleVolumes v;
        v.MarkUnavailable("VOL1", 7);
        Query q{c.state};
        EXPECT_EQ(v.CheckAvailable("VOL1", 7, q.Fn()), c.result);
        EXPECT_EQ(q.asked, 1);
        EXPECT_EQ(v.Unavailable("VOL1", 7), c.result != 0) << "a volume found back leaves the list";
    }
}

TEST(MigrationVolumes, OnlyListedVolumesAreQueriedAndEachIsItsLabelAndSerial)
{
    CycleVolumes v;
    v.MarkUnavailable("VOL1", 7);
    v.MarkUnavailable("VOL1", 7); // listed once
    Query down{uint16_t{0}};
    EXPECT_EQ(v.CheckAvailable("VOL1", 8, down.Fn()), 0) << "another serial of the same label";
    EXPECT_EQ(v.CheckAvailable("VOL2", 7, down.Fn()), 0) << "another label with the same serial";
    EXPECT_EQ(down.asked, 0);
    EXPECT_EQ(v.CheckAvailable("VOL1", 7, down.Fn()), LBS_RC_VOLUME_UNAVAILABLE);
    EXPECT_EQ(v.CheckAvailable("VOL1", 7, down.Fn()), LBS_RC_VOLUME_UNAVAILABLE);
    EXPECT_EQ(down.asked, 2) << "asked on every check while listed";

    Query up{uint16_t{2}};
    EXPECT_EQ(v.CheckAvailable("VOL1", 7, up.Fn()), 0);
    EXPECT_EQ(v.CheckAvailable("VOL1", 7, up.Fn()), 0);
    EXPECT_EQ(up.asked, 1) << "back on the first query, then no longer listed";
}

TEST(MigrationVolumes, TheFifthWriteErrorSuspendsAndEachLaterOneAgain)
{
    CycleVolumes v;
    std::vector<bool> suspended;
    for (int i = 0; i < 6; ++i)
        suspended.push_back(CycleVolumes::Suspends(v.CountWriteError("VOL1", 7)));
    EXPECT_EQ(suspended, (std::vector<bool>{false, false, false, false, true, true}));
    EXPECT_EQ(v.CountWriteError("VOL1", 7), 7);
    EXPECT_EQ(v.CountWriteError("VOL1", 8), 1) << "the same label with another serial counts apart";
    EXPECT_EQ(v.CountWriteError("VOL2", 7), 1);
}

TEST(MigrationVolumes, ANewCycleForgetsBothLists)
{
    CycleVolumes v;
    v.MarkUnavailable("VOL1", 7);
    for (int i = 0; i < 5; ++i)
        v.CountWriteError("VOL2", 9);
    v.NewCycle();
    Query down{uint16_t{0}};
    EXPECT_EQ(v.CheckAvailable("VOL1", 7, down.Fn()), 0);
    EXPECT_EQ(down.asked, 0);
    EXPECT_EQ(v.CountWriteError("VOL2", 9), 1);
}

} // namespace
