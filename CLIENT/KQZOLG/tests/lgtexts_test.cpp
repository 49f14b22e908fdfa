/*
 * Every message number the logon module shows is in KQZOUTMS.MSG, and every
 * help panel it shows or names as a box's help id, and those of its
 * resource module's help table, is in KQZODAMS.HLP.
 */
#include "clienttexts.h"

#include <gtest/gtest.h>

namespace {

// The boxes of the logon and password-change dialogs and the start steps;
// each shows its number as its help id.
constexpr ULONG kMessages[] = {2712, 2713, 2959, 2960, 4300, 6516, 6599, 6721,
                               6731, 6733, 6734, 6738, 6739, 6741, 6794};
// Help buttons, keys help and the help table 8100 of KQZOLGAR.
constexpr ULONG kPanels[] = {51001, 51250, 10542, 2500,  2502,  25011, 25012, 25013, 25014,
                             25015, 25019, 25020, 25021, 25022, 25023, 25024, 25025};

TEST(LogonTexts, EveryNumberAndPanelExists)
{
    const auto panels = kqz::clienttexts::HelpPanels();
    ASSERT_FALSE(panels.empty());
    for (ULONG m : kMessages) {
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m)) << "message " << m;
        EXPECT_EQ(panels.count(m), 1u) << "help panel of message " << m;
    }
    for (ULONG p : kPanels)
        EXPECT_EQ(panels.count(p), 1u) << "panel " << p;
}

} // namespace
