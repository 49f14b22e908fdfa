/*
 * The utilities scheduler's resource module, loaded by name as the program
 * loads it: every id it asks for is there with its kind, each state picture
 * has its text and an icon at the next id, the menus carry the commands, and
 * the notebook, its pages and the product information build with the controls
 * their procedures address.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "resmodule.h"

namespace {

namespace res = kqz::win::res;

using Kind = kqz::win::test::ResKind;
using Ids = kqz::win::test::ResIds;

using kqz::win::test::Join;
using kqz::win::test::Range;

const Ids kIds[] = {
    {Kind::Dialog, {504, 1000, 1100, 1200, 30000}},
    {Kind::Menu, {250, 253, 323}},
    {Kind::Accel, {250}},
    {Kind::Pointer, Join({{250}, Range(601, 630)})},
    {Kind::Bitmap, {30013}},
    {Kind::HelpTable, {100}},
    {Kind::String, Join({Range(100, 113),
                         {180},
                         Range(190, 195),
                         {500, 503, 504, 506, 507, 550},
                         Range(600, 629),
                         Range(700, 702),
                         Range(1001, 1038)})},
};

using kqz::win::test::MenuCommands;

const MenuCommands kMenus[] = {
    {250, {315, 301, 350, 351, 352, 353, 304, 305, 306, 307, 309, 310, 311, 330, 312, 313, 322, 314}},
    {253, {301, 350, 351, 352, 353, 310, 311, 330, 312, 313, 322, 314}},
    {323, {326, 305, 306, 307, 309, 310, 311, 330, 312, 313, 322, 314}},
};

using kqz::win::test::DialogControls;

const DialogControls kDialogs[] = {
    {504, {505, 502, 503, 501}},
    {1000, {1001, 1002, 1003, 1004, 1005}},
    {1100,
     {1133, 1101, 1102, 1103, 1105, 1106, 1107, 1108, 1109, 1110, 1111, 1112, 1113, 1114, 1115, 1116, 1117, 1118,
      1119, 1120, 1134, 1135, 1121, 1122, 1123, 1124, 1125, 1126, 1127, 1128, 1129, 1130, 1131, 1132, 500,  1136}},
    {1200, {1201, 500, 1202}},
    {30000, {30013, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 113, DID_OK}},
};

class SchedulerResources : public kqz::win::test::ResourceModuleTest {
protected:
    void SetUp() override { Load("KQZOSURS"); }
};

TEST_F(SchedulerResources, EveryIdIsThereWithItsKind)
{
    kqz::win::test::ExpectEveryId(*table, kIds);
    EXPECT_NE(GpiLoadBitmap(0, hmod, 30013, 0, 0), 0u);
    for (auto &item : table->helpTables.at(100))
        if (item.subtable != 0) {
            EXPECT_TRUE(table->helpSubTables.count(item.subtable)) << "window " << item.window;
        }
}

// A state's text is a string whose server insert fits the object's 81-character
// text field, and its icon is the pointer of the next id, which decodes.
TEST_F(SchedulerResources, EveryStatePictureHasTextAndIcon)
{
    for (ULONG id = 600; id <= 629; ++id) {
        SCOPED_TRACE(testing::Message() << "state string " << id);
        char text[256];
        LONG n = WinLoadString(hab, hmod, id, sizeof text, text);
        EXPECT_GT(n, 0);
        EXPECT_LE(n + 8 - 2, 80); // "%1" replaced by a server name of up to 8 characters
        HPOINTER icon = WinLoadPointer(HWND_DESKTOP, hmod, id + 1);
        EXPECT_NE(icon, 0u);
        WinDestroyPointer(icon);
    }
}

TEST_F(SchedulerResources, MenusCarryTheCommandsAndF5Refreshes)
{
    kqz::win::test::ExpectMenuCommands(*table, kMenus);
    bool f5 = false;
    for (auto &e : table->accels.at(250))
        f5 |= (e.fs & AF_VIRTUALKEY) && e.key == VK_F1 + 4 && e.cmd == 309; // F5
    EXPECT_TRUE(f5);
}

TEST_F(SchedulerResources, DialogsBuildWithTheControlsTheirProceduresUse)
{
    ASSERT_TRUE(WinRegisterClass(hab, "OKVLogoClass", WinDefWindowProc, CS_SIZEREDRAW, 0));
    kqz::win::test::ExpectDialogControls(hmod, kDialogs);
}

} // namespace
