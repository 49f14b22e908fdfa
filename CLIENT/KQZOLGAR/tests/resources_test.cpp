/*
 * The logon module's resource module, loaded by name as the logon module and
 * the client exits load it: every id they ask for is there with its kind, the
 * dialogs build with the controls their procedures address, the strings fit
 * the buffers they are loaded into, and the logo's layout lets it shrink.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "resmodule.h"

namespace {

using Kind = kqz::win::test::ResKind;
using Ids = kqz::win::test::ResIds;

struct Id {
    Kind kind;
    uint32_t id;
};

// What the logon module and the client exits load from the module.
const Id kIds[] = {
    {Kind::Dialog, 2500},    {Kind::Dialog, 2501},  {Kind::Dialog, 2502},  {Kind::Dialog, 5500},  {Kind::Bitmap, 2503},
    {Kind::HelpTable, 8100}, {Kind::String, 1007},  {Kind::String, 5506},  {Kind::String, 25071}, {Kind::String, 25073},
    {Kind::String, 25074},   {Kind::String, 25075}, {Kind::String, 25076}, {Kind::String, 25077}, {Kind::String, 25078},
    {Kind::String, 25079},   {Kind::String, 25080}, {Kind::String, 25081}, {Kind::String, 25082}, {Kind::String, 25083},
    {Kind::String, 25084},   {Kind::String, 25085}, {Kind::String, 25086}, {Kind::String, 25087}, {Kind::String, 25088},
    {Kind::String, 25089},   {Kind::String, 25090},
};

using kqz::win::test::DialogControls;

// The controls each dialog procedure addresses by id.
const DialogControls kDialogs[] = {
    {2500, {25011, 25012, 25019, 25013, 25014, 25015, 25020}},
    {2501, {2503, 25028, 25029, 25030, 25031, 25032, 25033, 25034, 25035, 25036, 25037, 25038, 25039, 25040, 25042}},
    {2502, {25021, 25025, 25022, 25023, 25024}},
    {5500, {5502, 5503, 5504}},
};

using kqz::win::test::StringRoom;

// Strings with the buffer each caller loads them into; a longer text would be cut.
const StringRoom kRooms[] = {
    {1007, 50},  {5506, 80},  {25071, 63}, {25090, 101}, {25073, 70}, {25074, 70},
    {25075, 70}, {25076, 70}, {25077, 70}, {25078, 70},  {25079, 70}, {25080, 70},
    {25081, 70}, {25082, 70}, {25083, 70}, {25084, 70},  {25085, 70}, {25089, 80},
};

class LogonResources : public kqz::win::test::ResourceModuleTest {
protected:
    void SetUp() override { Load("KQZOLGAR"); }
    const kqz::win::res::Control *FindControl(uint32_t dialog, uint32_t id) const
    {
        for (auto &c : table->dialogs.at(dialog).controls)
            if (c.id == id)
                return &c;
        return nullptr;
    }
};

TEST_F(LogonResources, EveryIdIsThereWithItsKind)
{
    for (const Id &r : kIds)
        EXPECT_TRUE(kqz::win::test::HasResource(*table, r.kind, r.id)) << "id " << r.id;
    // The bitmap decodes, and the help table names dialogs of this module through
    // subtables that exist and cover every control the dialog has help for.
    EXPECT_NE(GpiLoadBitmap(0, hmod, 2503, 0, 0), 0u);
    ASSERT_TRUE(table->helpTables.count(8100));
    for (auto &item : table->helpTables.at(8100)) {
        SCOPED_TRACE(testing::Message() << "help item of window " << item.window);
        EXPECT_TRUE(table->dialogs.count(item.window));
        ASSERT_TRUE(table->helpSubTables.count(item.subtable));
        for (auto &[control, panel] : table->helpSubTables.at(item.subtable)) {
            EXPECT_NE(FindControl(item.window, control), nullptr) << "control " << control;
            EXPECT_NE(panel, 0);
        }
    }
}

TEST_F(LogonResources, DialogsBuildWithTheControlsTheirProceduresUse)
{
    ASSERT_TRUE(WinRegisterClass(hab, "OKVLogoClass", WinDefWindowProc, CS_SIZEREDRAW, 0));
    kqz::win::test::ExpectDialogControls(hmod, kDialogs);
}

TEST_F(LogonResources, StringsFitTheBuffersTheyAreLoadedInto)
{
    ExpectStringsFit(kRooms);
}

// Passwords are not shown as they are typed; the user id is.
TEST_F(LogonResources, PasswordFieldsHideWhatIsTyped)
{
    const struct {
        uint32_t dialog, id;
        bool hidden;
    } fields[] = {{2500, 25011, false}, {2500, 25012, true}, {2502, 25021, true}, {2502, 25025, true}};
    for (auto &f : fields) {
        auto *c = FindControl(f.dialog, f.id);
        ASSERT_NE(c, nullptr) << f.id;
        EXPECT_EQ((c->style & ES_UNREADABLE) != 0, f.hidden) << f.id;
    }
}

// The logo hides the lines it does not use and shrinks by the distance between
// line 12 and the last line used: that takes line 12 at the top, each line above
// the one before it, the extra line and the bitmap above them all, OK below.
TEST_F(LogonResources, LogoLinesRunUpwardsFromOk)
{
    auto y = [&](uint32_t id) {
        auto *c = FindControl(2501, id);
        EXPECT_NE(c, nullptr) << "control " << id;
        return c ? c->y : 0;
    };
    int below = y(25040);
    for (uint32_t line = 1; line <= 12; ++line) {
        int at = y(25040 - line); // line 1 is 25039, line 12 is 25028
        EXPECT_GT(at, below) << "line " << line;
        below = at;
    }
    EXPECT_GT(y(25042), below);
    EXPECT_GT(y(2503), y(25042));
}

} // namespace
