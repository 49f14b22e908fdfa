/*
 * Every message number that the library object window's commands show or
 * log is in KQZOUTMS.MSG, and every help panel its boxes and help commands
 * name is in KQZODAMS.HLP.
 */
#include "clienttexts.h"

#include <gtest/gtest.h>

namespace {

constexpr ULONG kShown[] = {2534, 4103, 4104, 4105, 4106, 4107, 4113, 4119, 4120, 4121, 6607, 6613, 6623, 6734};
constexpr ULONG kLogged[] = {6506, 6511, 6513, 6534, 6600, 6605};
constexpr ULONG kPanels[] = {2534,  6734,  10542, 15200, 15201, 15204, 15209, 15210, 15214,
                             15215, 15216, 15217, 15219, 51011, 51019, 51025, 51337};

TEST(LowWindowTexts, EveryDeleteAndOutputNumberAndPanelExists)
{
    const auto panels = kqz::clienttexts::HelpPanels();
    ASSERT_FALSE(panels.empty());
    for (ULONG m : kShown)
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m)) << "message " << m;
    for (ULONG m : kLogged)
        EXPECT_TRUE(kqz::clienttexts::HasMessage(m)) << "message " << m;
    for (ULONG p : kPanels)
        EXPECT_EQ(panels.count(p), 1u) << "panel " << p;
}

} // namespace
