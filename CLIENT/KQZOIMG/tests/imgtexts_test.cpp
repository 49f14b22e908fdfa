/*
 * Every message number the window program shows or logs is in KQZOUTMS.MSG;
 * every help panel it shows, or names as a box's help id, is in
 * KQZODAMS.HLP. (Its strings, menus and pointers are KQZOAR's, whose own
 * test finds them.)
 */
#include "clienttexts.h"

#include <gtest/gtest.h>

namespace {

// The boxes it shows, each with its own number as its help id.
constexpr ULONG kShown[] = {2532, 2958, 5433, 6511, 6710, 6725, 6727, 6728, 6730, 6732, 6735, 6794};
// Messages only logged, or shown with a help panel of another number.
constexpr ULONG kLogged[] = {5011, 6506, 6581, 6719, 6720, 6722, 6723, 6724, 6726, 6742, 6748, 6749};
// The objects' panels, the Help menu's, the keys help and the search thread's box.
constexpr ULONG kPanels[] = {51270, 51271, 51273, 52388, 51000, 0, 51337, 10542, 8171};

TEST(MainProgramTexts, EveryNumberAndPanelExists)
{
    const auto panels = kqz::clienttexts::HelpPanels();
    ASSERT_FALSE(panels.empty());
    for (ULONG m : kShown) {
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m)) << "message " << m;
        EXPECT_EQ(panels.count(m), 1u) << "help panel of message " << m;
    }
    for (ULONG m : kLogged)
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m)) << "message " << m;
    for (ULONG p : kPanels)
        EXPECT_EQ(panels.count(p), 1u) << "panel " << p;
}

} // namespace
