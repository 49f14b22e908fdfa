/*
 * The administration program's resource module, loaded by name as the program
 * loads it: every id its windows ask for is there with its kind, the menus carry
 * the commands and keep the items where the windows take them out and put them
 * back, the accelerators reach menu commands, the dialogs build with the controls
 * their procedures address, radio groups read by position are whole, the strings
 * fit the buffers they are loaded into, and the logo can shrink.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<USHORT> Shorts(const std::vector<uint32_t> &v)
{
    return {v.begin(), v.end()};
}

// Icons of the main-window records and folders, the object types, and storage management.
const std::vector<uint32_t> kIcons = Join(
    {{1000, 100, 5001, 5002, 5004, 5005, 5006, 5007, 5008}, Range(5070, 5106), Range(5108, 5111), Range(5160, 5178)});

const Ids kIds[] = {
    {Kind::Dialog,
     {150,  170,  172,  174,  180,  1251, 1271, 1600, 1650, 2000, 2010, 2020, 2040, 2060, 2080, 2120, 2140, 2160,
      2180, 2200, 2230, 2243, 4950, 6200, 6225, 6250, 6275, 6300, 6325, 6400, 6510, 6610, 6770, 6780, 6800, 6900,
      7000, 7100, 7200, 7300, 7400, 7450, 7500, 7525, 7550, 7650, 8100, 8200, 8299, 8300, 8350, 8400, 8450, 30000}},
    {Kind::Menu, {1000, 1002, 1123, 100, 101, 103}},
    {Kind::Accel, {1000, 100}},
    {Kind::Pointer, kIcons},
    {Kind::Bitmap, {30013}},
    {Kind::HelpTable, {100}},
    {Kind::String, Join({Range(50, 60),
                         Range(100, 113),
                         Range(150, 176),
                         {180},
                         {210, 211, 212, 213, 214, 216, 218, 219, 220, 221, 225, 226},
                         Range(230, 233),
                         Range(300, 330),
                         {335, 336, 337, 340, 341, 342, 343, 345, 346, 347},
                         Range(400, 502),
                         Range(600, 612),
                         Range(4500, 4539)})},
};

using kqz::win::test::MenuCommands;

const MenuCommands kMenus[] = {
    {1000, {1101, 1118, 1119, 1104, 1105, 1106, 1107, 1111, 1134, 1112, 1113, 1122, 1114}},
    {1002, {1101, 1118, 1119}},
    {1123, {1126, 1105, 1106, 1107}},
    {100, {110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123,
           124, 126, 127, 128, 129, 130, 131, 132, 133, 134, 139, 141, 142, 143}},
    {101, {111, 112, 113, 114, 115, 116, 117, 118, 119, 132, 133, 139, 141, 142}},
    {103, {137, 121, 122, 123, 124, 126, 132, 133}},
};

// The windows take items out of a menu and put them back at a position: after
// the removals the item must be found at that position.
struct PutBack {
    const char *why;
    uint32_t menu;
    uint16_t submenu; // 0: the menu's own items
    std::vector<uint16_t> removed;
    uint16_t item;
    size_t position;
};

const PutBack kPutBacks[] = {
    {"main background menu, icon view", 1123, 1126, {1105}, 1106, 0},
    {"main background menu put back in icon view", 1123, 1126, {}, 1105, 0},
    {"main background menu put back in details view", 1123, 1126, {}, 1106, 1},
    {"storage-management main record menu", 101, 0, {115, 132, 116, 142, 141, 139, 133, 117}, 112, 1},
    {"storage-management secondary record menu", 101, 0, {112, 132, 116, 142, 141, 139}, 133, 1},
    {"storage-management secondary record menu", 101, 0, {112, 132, 116, 142, 141, 139}, 117, 2},
    {"storage-management copy submenu keeps delete", 100, 117, {118, 132}, 119, 0},
};

using kqz::win::test::DialogControls;

// The controls each dialog procedure addresses by id.
const DialogControls kDialogs[] = {
    {150, {151, 155, 156, 157, 159, 190, 191}},
    {170, {171, 155, 156}},
    {172, {171, 173, 155, 156}},
    {174, {171, 175, 155, 156}},
    {180, {181, 155, 156}},
    {1251, {1252, 1253, 1254, 1255, 1256, 1257, 1258, 1259, 1260, 191}},
    {1271, {1272, 1273, 1274, 1275, 191}},
    {1600, {1601, 1602, 1603, 1604, 1605, 1606, 1607, 155, 156, 159, 161, 191}},
    {1650, {1651, 1652, 155, 156}},
    {6200, {151, 155, 156, 157, 159, 160, 191}},
    {6225, {158, 6226, 6227, 6228, 6229, 6230, 6231, 6232, 6233, 6234, 6235}},
    {6250, {158, 6251, 6252, 6253, 6254, 6255, 6256, 6257, 6258}},
    {6275, {158, 6276, 6277, 6278}},
    {6300, {158, 6301, 6302, 6303, 6304, 6305, 6306, 6307}},
    {6325, {158, 6326, 6328, 6329, 6330, 6331, 6333, 6334, 6335, 6336, 6337, 6338, 6340, 6341}},
    {6400, {6401, 6402, 6403, 6404, 152, 156, 159, 160, 191}},
    {7650, {7651, 7652, 7653, 7654, 7655, 7656, 7657, 7658, 7659, 7660, 7661, 7663, 155, 156, 191}},
    {6510, {6511, 6512, 6513, 6514, 6515, 6516, 6517, 6518, 6519, 6520, 6521, 6522,
            6523, 6524, 6525, 6526, 6527, 6528, 6529, 6530, 6531, 6532, 6533}},
    {6610, {6611, 6612, 6613, 6614, 6615, 6616, 6617, 6618, 6619, 6620, 6621, 6622, 6624, 6625, 6626, 6627, 6628}},
    {7100, {7101, 7103, 7104, 7105, 7106, 7107, 7108, 7109, 7110, 7111, 7112, 7113, 7114}},
    {7450, {7455, 7457}},
    {7200, {7201, 7202, 7203, 7204, 7205, 7206, 7207, 7208, 7209, 7210, 7211, 7212, 7213, 7214}},
    {7300, {7301, 7302, 7303, 7304, 7305, 7306, 7307, 7308, 7309, 7310}},
    {7400, {7401, 7402, 7403, 7404, 7405, 7406, 7407, 7408, 7409, 7410, 7411, 7412, 7413}},
    {6800, {6801, 6802, 6803, 6804, 6805, 6806, 6807, 6808, 6809, 6810, 155, 156, 191}},
    {7500, {151, 155, 156, 157, 191}},
    {7525, {158, 7526, 7627, 7528, 7529, 7530, 7531, 7532, 7533, 7534, 7535, 7536, 7537, 7538, 7539}},
    {7550, {158, 7551, 7552, 7553, 7554, 7555, 7556}},
    {8100, {8101, 8102, 8103, 8104, 8105, 8106, 8107, 8108, 8109, 8110, 8111, 8112, 8113, 8114, 8115, 8116, 8117, 191}},
    {8200, {8201, 8202, 8203, 8204, 8205, 8206, 8207, 8208, 8209, 8210, 8211, 8212, 8213, 191}},
    {6900, {6901, 6902, 6906, 6907, 6908, 6909, 6911, 6912, 6913, 6914, 6915, 6916, 6917, 6918, 155, 156, 159, 191}},
    {7000, {7001, 7002, 7003, 155, 156, 159, 191}},
    {6770, {6771, 6772, 6773, 6774, 6775, 155, 156, 191}},
    {8299, {151, 155, 156, 157, 190, 191}},
    {8300, {158, 8301, 8302, 8303, 8304, 8305, 8306, 8307, 8308, 8309}},
    {8350, {158, 8351, 8352, 8353, 8355}},
    {8400, {158, 8401, 8402, 8403, 8404, 8405, 8406, 8407, 8408, 8409, 8410, 8411}},
    {8450, {158, 8451, 8452, 8453, 8454, 8455, 8456, 8457, 8458, 8459, 8460, 8462, 8463, 8464}},
    {4950, {4951, 155, 156}},
    {2000, {2001, 2002, 2003, 2004, 2005, 2006, 152, 156, 190, 191}},
    {2010, {2011, 2012, 2013, 2014, 2015, 2016, 152, 156, 190, 191}},
    {2020, {2021, 2022, 2023, 2024, 2025, 2026, 2027, 152, 156, 190, 191}},
    {2040, {2041, 2042, 2043, 2044, 2045, 2046, 2047, 2048, 2049, 152, 153, 154, 156, 157, 190, 191}},
    {2060, {2061, 2062, 152, 156, 190, 191}},
    {2080, {2081, 2082, 2083, 2084, 2085, 2086, 2087, 2088, 2089, 2090, 2091, 2092,
            2093, 2094, 2095, 2096, 2097, 2098, 2099, 2101, 152,  156,  190,  191}},
    {2120, {2121, 2122, 2123, 2124, 2125, 2126, 152, 156, 190, 191}},
    {2140, {2141, 2142, 2143, 152, 156, 190, 191}},
    {2160, {158, 2161, 2162, 2163, 2164, 2165, 2166, 2167, 2168}},
    {2180, {158, 2182, 2183, 2185, 2186, 2188, 2189, 2190, 2191, 2192}},
    {2200, Shorts(Join({{158, 2222}, Range(2201, 2221)}))},
    {2230,
     {2231, 2232, 2233, 2234, 2235, 2236, 2237, 2238, 2239, 2240, 2241, 2242, 2245, 152, 153, 154, 156, 157, 190, 191}},
    {2243, {2244, 2234, 2236, 2237, 2238, 2239, 2240, 2241, 2242, 152, 153, 154, 156, 157, 190, 191}},
    {6780, {6781, 6782, 155, 156, 190, 191}},
    {30000, Shorts(Join({Range(30001, 30014), {DID_OK, DID_CANCEL}}))},
};

// Radio buttons whose checked one is read by its position in the group, or that
// must uncheck each other: each group is whole and alone, in this order.
struct RadioGroup {
    uint32_t dialog;
    std::vector<uint32_t> buttons;
};

const RadioGroup kRadioGroups[] = {
    {6510, {6513, 6514, 6515, 6516, 6517, 6518, 6519, 6520}}, // positions 1 to 8 are the types
    {6510, {6522, 6524, 6523, 6525, 6526}},                   // positions 1 to 5: 1, 8, 2, 4, 16
    {6610, {6612, 6613}},
    {6610, {6614, 6615}},
    {6610, {6616, 6617}},
    {6610, {6618, 6619}},
    {6610, {6620, 6621}},
    {6900, {6912, 6913}}, // first position 'A', second 'S'
    {8300, {8304, 8305, 8306}},
    {8450, {8454, 8455, 8456, 8458}},
    {8450, {8459, 8460}},
    {8450, {8463, 8464}},
    {7650, {7653, 7654}},
    {6800, {6806, 6807}},
    {7400, {7403, 7405}},
    {7525, {7533, 7534, 7535}},
    {8100, {8106, 8107}},
    {2040, {2044, 2045, 2046}},
    {2230, {2237, 2238, 2239}},
    {2243, {2237, 2238, 2239}},
};

using kqz::win::test::StringRoom;

// Strings with the buffer each caller loads them into; a longer text would be cut.
const StringRoom kRooms[] = {
    // titles, view names, column titles and words of the main window and the folders
    {150, 300},
    {151, 300},
    {152, 40},
    {153, 40},
    {163, 20},
    {164, 20},
    {165, 40},
    {166, 40},
    {167, 40},
    {168, 40},
    {180, 45},
    {175, 2},
    {176, 2},
    {172, 41},
    {173, 16},
    {322, 17},
    // record and template names
    {155, 81},
    {156, 81},
    {158, 50},
    {159, 81},
    {160, 81},
    {161, 81},
    {162, 81},
    {210, 81},
    {211, 81},
    {212, 81},
    {213, 21},
    {214, 41},
    {216, 81},
    {218, 81},
    {219, 81},
    {220, 81},
    {221, 81},
    {225, 300},
    {226, 300},
    {230, 81},
    {231, 81},
    {232, 81},
    {233, 81},
    {309, 81},
    {310, 81},
    {311, 81},
    {312, 81},
    {313, 81},
    {314, 81},
    {341, 81},
    {342, 81},
    {345, 81},
    {347, 81},
    // storage-management window kinds, also column titles
    {302, 40},
    {303, 40},
    {304, 50},
    {305, 40},
    {306, 50},
    {307, 50},
    {308, 50},
    {340, 50},
    // dialog titles and their inserts
    {56, 81},
    {54, 81},
    {169, 81},
    {170, 81},
    {171, 81},
    {174, 81},
    {300, 80},
    {315, 81},
    {316, 81},
    {317, 80},
    {318, 80},
    {319, 80},
    {320, 81},
    {321, 81},
    {343, 80},
    {346, 80},
    {335, 81},
    {336, 81},
    {337, 81},
    // the attribute page's limit labels
    {323, 80},
    {324, 80},
    {325, 80},
    {326, 80},
    {327, 80},
    {328, 80},
    {329, 80},
    {330, 80},
};

// Title templates and their inserts.
struct Template {
    uint32_t id;
    int inserts;
};

const Template kTemplates[] = {
    {50, 2},  {56, 1},  {169, 1}, {300, 3}, {315, 1}, {316, 1}, {317, 1},
    {318, 1}, {319, 1}, {320, 1}, {321, 1}, {337, 1}, {343, 1}, {346, 1},
};

class AdministrationResources : public kqz::win::test::ResourceModuleTest {
protected:
    void SetUp() override { Load("KQZOSARS"); }
    const res::Dialog &Dialog(uint32_t id) const { return table->dialogs.at(id); }
    const res::Control *FindControl(uint32_t dialog, uint32_t id) const
    {
        for (auto &c : Dialog(dialog).controls)
            if (c.id == id)
                return &c;
        return nullptr;
    }
    std::string Text(uint32_t id)
    {
        char buf[512];
        LONG n = WinLoadString(hab, hmod, id, sizeof buf, buf);
        return n > 0 ? std::string(buf, n) : std::string();
    }
};

const std::vector<res::MenuEntry> *Items(const std::vector<res::MenuEntry> &items, uint16_t submenu)
{
    for (auto &e : items) {
        if (e.id == submenu && (e.style & MIS_SUBMENU))
            return &e.submenu;
        if (auto *found = Items(e.submenu, submenu))
            return found;
    }
    return nullptr;
}

TEST_F(AdministrationResources, EveryIdIsThereWithItsKind)
{
    kqz::win::test::ExpectEveryId(*table, kIds);
    EXPECT_NE(GpiLoadBitmap(0, hmod, 30013, 0, 0), 0u);
    for (uint32_t id : kIcons) {
        HPOINTER icon = WinLoadPointer(HWND_DESKTOP, hmod, id);
        EXPECT_NE(icon, 0u) << "icon " << id;
        WinDestroyPointer(icon);
    }
    for (auto &item : table->helpTables.at(100))
        if (item.subtable != 0) {
            EXPECT_TRUE(table->helpSubTables.count(item.subtable)) << "window " << item.window;
        }
}

TEST_F(AdministrationResources, MenusCarryTheCommandsAndAcceleratorsReachThem)
{
    kqz::win::test::ExpectMenuCommands(*table, kMenus);
    for (uint32_t frame : {1000u, 100u}) {
        std::set<uint16_t> ids;
        kqz::win::test::CollectMenuIds(table->menus.at(frame).items, &ids);
        ASSERT_FALSE(table->accels.at(frame).empty());
        for (auto &a : table->accels.at(frame))
            EXPECT_TRUE(ids.count(a.cmd)) << "accelerator of frame " << frame << " for command " << a.cmd;
    }
}

TEST_F(AdministrationResources, RemovedItemsGoBackWhereTheWindowsPutThem)
{
    for (const PutBack &p : kPutBacks) {
        SCOPED_TRACE(testing::Message() << p.why << ": menu " << p.menu << " item " << p.item);
        const auto &top = table->menus.at(p.menu).items;
        const auto *items = p.submenu ? Items(top, p.submenu) : &top;
        ASSERT_NE(items, nullptr);
        std::vector<uint16_t> left;
        for (auto &e : *items)
            if (std::find(p.removed.begin(), p.removed.end(), e.id) == p.removed.end())
                left.push_back(e.id);
        auto at = std::find(left.begin(), left.end(), p.item);
        ASSERT_NE(at, left.end());
        EXPECT_EQ(static_cast<size_t>(at - left.begin()), p.position);
    }
    // The storage-management main window deletes the five items after 122 of the
    // view submenu and keeps 121 and 122: creation fails with fewer.
    const auto *view = Items(table->menus.at(100).items, 120);
    ASSERT_NE(view, nullptr);
    size_t at122 = 0;
    while (at122 < view->size() && (*view)[at122].id != 122)
        ++at122;
    EXPECT_GE(view->size(), at122 + 1 + 5);
    EXPECT_EQ((*view)[0].id, 121);
}

TEST_F(AdministrationResources, DialogsBuildWithTheControlsTheirProceduresUse)
{
    ASSERT_TRUE(WinRegisterClass(hab, "OKVLogoClass", WinDefWindowProc, CS_SIZEREDRAW, 0));
    kqz::win::test::ExpectDialogControls(hmod, kDialogs);
}

TEST_F(AdministrationResources, RadioGroupsAreWholeAndInPositionOrder)
{
    for (const RadioGroup &g : kRadioGroups) {
        SCOPED_TRACE(testing::Message() << "dialog " << g.dialog << " group of " << g.buttons.front());
        const auto &controls = Dialog(g.dialog).controls;
        auto first = std::find_if(controls.begin(), controls.end(),
                                  [&](const res::Control &c) { return c.id == g.buttons.front(); });
        ASSERT_NE(first, controls.end());
        ASSERT_GE(static_cast<size_t>(controls.end() - first), g.buttons.size());
        for (size_t i = 0; i < g.buttons.size(); ++i) {
            const res::Control &c = first[static_cast<long>(i)];
            EXPECT_EQ(c.id, g.buttons[i]) << "position " << i + 1;
            EXPECT_EQ(c.cls, "BUTTON");
            EXPECT_EQ(c.style & 0x000F, static_cast<uint32_t>(BS_AUTORADIOBUTTON));
            EXPECT_EQ((c.style & WS_GROUP) != 0, i == 0) << "position " << i + 1;
        }
        auto after = first + static_cast<long>(g.buttons.size());
        if (after != controls.end() && after->cls == "BUTTON") {
            EXPECT_NE(after->style & WS_GROUP, 0u) << "control " << after->id << " joins the group";
        }
    }
}

TEST_F(AdministrationResources, StringsFitTheBuffersTheyAreLoadedInto)
{
    ExpectStringsFit(kRooms);
    for (const StringRoom &s : kRooms)
        EXPECT_FALSE(Text(s.id).empty()) << "string " << s.id;
    for (uint32_t id = 100; id <= 111; ++id)
        EXPECT_LE(Text(id).size(), 69u) << "logo line " << id;
    for (uint32_t id = 600; id <= 612; ++id)
        EXPECT_LE(Text(id).size(), 49u) << "text-table entry " << id;
    for (uint32_t id = 400; id <= 502; ++id)
        EXPECT_LE(Text(id).size(), 120u) << "privilege " << id;
    for (uint32_t id = 4500; id <= 4539; ++id)
        EXPECT_LE(Text(id).size(), 80u) << "privilege group " << id;
    // The main menu puts 1105 and 1106 back with text-table entries 5 and 3.
    EXPECT_EQ(Text(605), "~Icon View");
    EXPECT_EQ(Text(603), "~Details View");
    for (const Template &t : kTemplates)
        for (int i = 1; i <= t.inserts; ++i)
            EXPECT_NE(Text(t.id).find("%" + std::to_string(i)), std::string::npos) << "string " << t.id;
}

// What the procedures take from the templates themselves: the user and group
// dialogs' titles are templates, the password fields hide what is typed, and
// the fields that only show a value refuse edits.
TEST_F(AdministrationResources, TemplatesCarryTitleInsertsAndFieldStyles)
{
    EXPECT_NE(Dialog(1251).title.find("%1"), std::string::npos);
    EXPECT_NE(Dialog(1271).title.find("%1"), std::string::npos);
    struct Field {
        uint32_t dialog, id, style;
    };
    for (const Field &f : {Field{1251, 1253, ES_UNREADABLE}, Field{172, 173, ES_UNREADABLE},
                           Field{2040, 2043, ES_READONLY}, Field{2230, 2233, ES_READONLY}}) {
        const res::Control *c = FindControl(f.dialog, f.id);
        ASSERT_NE(c, nullptr) << "dialog " << f.dialog << " field " << f.id;
        EXPECT_EQ(c->cls, "ENTRYFIELD");
        EXPECT_NE(c->style & f.style, 0u) << "dialog " << f.dialog << " field " << f.id;
    }
}

// The logo hides the lines it does not use and shrinks by the distance between
// line 12 (control 30001) and the last line used; line 1 (30012) sits above the
// buttons, each further line above the one before, bitmap and mark on top.
TEST_F(AdministrationResources, LogoLinesRunUpwardsFromTheButtons)
{
    auto y = [&](uint32_t id) {
        auto *c = FindControl(30000, id);
        EXPECT_NE(c, nullptr) << "control " << id;
        return c ? c->y : 0;
    };
    int below = std::max(y(1), y(2));
    for (uint32_t line = 0; line < 12; ++line) {
        int at = y(30012 - line);
        EXPECT_GT(at, below) << "line " << line;
        below = at;
    }
    EXPECT_GT(y(30013), below);
    EXPECT_GT(y(30014), below);
}

} // namespace
