/*
 * The object server's resource module, loaded by name as its window programs
 * load it: every id they ask for is there with its kind, the menus carry the
 * commands the main windows handle, the accelerators reach them in either
 * case, and the dialogs build with the controls their procedures address.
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

// What the monitor, the storage-management server, the mounter and the recovery
// program load from the module.
const Ids kIds[] = {
    {Kind::Dialog, {160, 165, 1875, 1900, 5000}},
    {Kind::Menu, {15, 35}},
    {Kind::Accel, {15, 35}},
    {Kind::Pointer, {35}},
    {Kind::HelpTable, {10}},
    {Kind::String, {11,  22,  23,  24,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
                    42,  43,  44,  46,  48,  54,  55,  56,  69,  70,  111, 150, 151, 152, 153, 154, 155, 156, 300, 301,
                    302, 303, 304, 305, 306, 307, 308, 309, 310, 311, 312, 316, 317, 319, 320, 321, 323, 324, 330, 340,
                    341, 342, 346, 356, 357, 358, 359, 360, 361, 362, 363, 364, 365, 367, 372, 374, 376, 377, 378, 379,
                    380, 381, 382, 384, 385, 386, 387, 388, 389, 390, 391, 392, 393, 394, 395, 396, 397, 398, 410}},
};

using kqz::win::test::MenuCommands;

const MenuCommands kMenus[] = {
    {15, {2000, 2050, 2150, 616,  615,  614,  613,  612,  608,  609,  610,  611,  603,  604,  605,
          606,  607,  2037, 2012, 2015, 2016, 2014, 2018, 2039, 2024, 2025, 2023, 2038, 2021, 2022,
          2020, 2030, 2027, 2028, 2026, 602,  4000, 4001, 3000, 3002, 3001, 3003, 3005}},
    {35, {2012, 2015, 2016, 2014, 3000, 3002, 3001, 3003, 3005}},
};

struct Accel {
    uint32_t table;
    char key;
    uint16_t cmd;
};

// Ctrl with the letter in either case.
const Accel kAccels[] = {
    {15, 'E', 2015}, {15, 'e', 2015}, {15, 'T', 2016}, {15, 't', 2016}, {15, 'D', 2014},
    {15, 'd', 2014}, {15, 'O', 2018}, {15, 'o', 2018}, {35, 'E', 2015}, {35, 'e', 2015},
    {35, 'T', 2016}, {35, 't', 2016}, {35, 'D', 2014}, {35, 'd', 2014},
};

using kqz::win::test::DialogControls;

const DialogControls kDialogs[] = {
    {160, {170, 164, 166, DID_OK, DID_CANCEL, 105}},
    {165, {170, 167, DID_OK, DID_CANCEL, 105}},
    {1875, {1883, 1885, 1887, 1889, 1890, DID_CANCEL, 1893}},
    {1900, {1901, 1902, 1903, 1906, 1907, 1909, DID_CANCEL, 1911}},
    {5000, {5118, 5108, 5109, 5111, 5102, 5104, 5116, 5117}},
};

class ObjectServerResources : public kqz::win::test::ResourceModuleTest {
protected:
    void SetUp() override { Load("KQZOLBRS"); }
};

TEST_F(ObjectServerResources, EveryIdIsThereWithItsKind)
{
    kqz::win::test::ExpectEveryId(*table, kIds);
    HPOINTER icon = WinLoadPointer(HWND_DESKTOP, hmod, 35);
    EXPECT_NE(icon, 0u);
    WinDestroyPointer(icon);
    // Every help item names a subtable that exists.
    for (auto &item : table->helpTables.at(10))
        EXPECT_TRUE(table->helpSubTables.count(item.subtable)) << "window " << item.window;
}

TEST_F(ObjectServerResources, MenusCarryTheCommandsAndAcceleratorsReachThem)
{
    kqz::win::test::ExpectMenuCommands(*table, kMenus);
    for (const Accel &a : kAccels) {
        SCOPED_TRACE(testing::Message() << "table " << a.table << " Ctrl+" << a.key);
        bool found = false;
        for (auto &e : table->accels.at(a.table))
            if (e.key == static_cast<unsigned char>(a.key) && (e.fs & AF_CONTROL) && (e.fs & AF_CHAR))
                found = e.cmd == a.cmd;
        EXPECT_TRUE(found);
    }
}

TEST_F(ObjectServerResources, DialogsBuildWithTheControlsTheirProceduresUse)
{
    kqz::win::test::ExpectDialogControls(hmod, kDialogs);
}

// The volume the application asked for is shown to the operator, not edited by him.
TEST_F(ObjectServerResources, RequestedVolumeFieldsAreReadOnly)
{
    for (uint32_t id : {1883u, 1885u, 1887u}) {
        bool found = false;
        for (auto &c : table->dialogs.at(1875).controls)
            if (c.id == id) {
                found = true;
                EXPECT_EQ(c.cls, "ENTRYFIELD") << id;
                EXPECT_TRUE(c.style & ES_READONLY) << id;
            }
        EXPECT_TRUE(found) << id;
    }
}

} // namespace
