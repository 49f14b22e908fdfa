/*
 * The installation's resource module, loaded by name as the install programs,
 * the network configuration editor and the communications node configuration
 * load it: every id they ask for is there with its kind, the texts they fix are
 * exact, the texts they read into bounded buffers fit, the checklist can be
 * walked as the checklist program walks it, the menus carry the commands, and
 * the dialogs build with the controls their procedures address, laid out
 * inside the dialog without one control covering another.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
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

// Everything the programs load by number (the checklist's computed strings are
// walked in their own test).
const Ids kIds[] = {
    {Kind::Dialog,
     {257, 2201, 8201, 2230, 3100, 3200, 5020, 2000, 3760, 700, 420, 200, 300, 702, 1202, 601, 4200, 4300}},
    {Kind::Menu, {100, 101}},
    {Kind::Accel, {100}},
    {Kind::Pointer, {500, 3760, 100, 102, 103, 104, 105, 106, 107, 108}},
    {Kind::HelpTable, {257, 2230, 3100, 5020, 2000, 3760, 100, 256, 4200}},
    {Kind::String, Join({// database install program and its progress control
                         {102, 103, 105, 106, 107, 109, 111, 115, 116, 117, 119, 120, 121, 125, 126},
                         // bind programs of both servers
                         {2220, 2221, 2227, 8240, 8241, 2247},
                         // network table step
                         {3401, 3402, 3404, 3043, 3406},
                         Range(3407, 3423),
                         // verification step, device-manager registration, checklist
                         {5002, 5003, 5004, 7001, 7005, 7006},
                         Range(7027, 7032),
                         {3605, 3607, 3613, 3615},
                         // network configuration editor
                         {2, 3, 4, 5, 6, 16, 18, 22, 23, 29, 35, 36, 527, 528},
                         {33109},
                         Range(33111, 33121),
                         // communications node configuration
                         {4001, 4005, 4006},
                         Range(4013, 4018),
                         {4026}})},
};

class InstallResources : public kqz::win::test::ResourceModuleTest {
protected:
    void SetUp() override { Load("KQZOINRS"); }

    std::string Str(uint32_t id) const
    {
        auto it = table->strings.find(id);
        return it == table->strings.end() ? std::string() : it->second;
    }
};

TEST_F(InstallResources, EveryIdIsThereWithItsKind)
{
    kqz::win::test::ExpectEveryId(*table, kIds);
    for (auto &[id, bytes] : table->pointers) {
        HPOINTER icon = WinLoadPointer(HWND_DESKTOP, hmod, id);
        EXPECT_NE(icon, 0u) << "icon " << id;
        WinDestroyPointer(icon);
    }
    for (auto &[id, items] : table->helpTables) {
        EXPECT_FALSE(items.empty()) << "help table " << id;
        for (auto &item : items)
            if (item.subtable != 0) {
                EXPECT_TRUE(table->helpSubTables.count(item.subtable))
                    << "help table " << id << " window " << item.window;
            }
    }
    // The editor inserts its seven objects with the icon at the label's id minus 33010.
    for (uint32_t label = 33112; label <= 33118; ++label) {
        EXPECT_FALSE(Str(label).empty()) << "label " << label;
        EXPECT_TRUE(table->pointers.count(label - 33010)) << "icon of label " << label;
    }
}

struct HelpWant {
    uint32_t table;
    std::vector<std::pair<uint16_t, uint16_t>> windows; // dialog or frame, its extended-help panel
};

// The help table each program creates its instance from, and the panel that its
// extended help (and F2) shows for each of its windows.
const HelpWant kHelp[] = {
    {257, {{257, 10102}}},
    {2230, {{2230, 11160}}},
    {3100, {{3100, 10104}, {3200, 10195}}},
    {5020, {{5020, 10100}}},
    {2000, {{2000, 10108}}},
    {3760, {{3760, 10103}}},
    {100,
     {{100, 35000}, {700, 35020}, {420, 35030}, {300, 35180}, {200, 35190}, {1202, 35200}, {702, 35130}, {601, 35230}}},
    {4200, {{4200, 10142}, {4300, 10143}}},
};

TEST_F(InstallResources, HelpTablesGiveEachWindowItsPanel)
{
    for (const HelpWant &h : kHelp) {
        SCOPED_TRACE(testing::Message() << "help table " << h.table);
        ASSERT_TRUE(table->helpTables.count(h.table));
        for (auto [window, panel] : h.windows) {
            bool found = false;
            for (auto &item : table->helpTables.at(h.table))
                if (item.window == window) {
                    found = true;
                    EXPECT_EQ(item.extPanel, panel) << "window " << window;
                }
            EXPECT_TRUE(found) << "window " << window;
        }
    }
    // A notification of the checklist's container shows its own panel.
    ASSERT_TRUE(table->helpSubTables.count(3760));
    EXPECT_EQ(table->helpSubTables.at(3760).at(118), 30000);
}

struct Text {
    uint32_t id;
    const char *text;
};

// Texts that the programs fix word for word.
const Text kTexts[] = {
    {3401, "Quillmere Network Table Definition"},
    {3402, "Quillmere Network Table Definition Error"},
    {3404, "Network Table Definition Help"},
    {3043, "Network Table Definition Help Error"},
    {3406, "Network Table Definition Help Warning"},
    {3414, "Arabic"},
    {3421, "Chinese (Simplified)"},
    {3415, "Chinese (Traditional)"},
    {3416, "Danish"},
    {3413, "Dutch"},
    {3417, "Finnish"},
    {3410, "French"},
    {3408, "German"},
    {3422, "Hebrew"},
    {3411, "Italian"},
    {3412, "Japanese"},
    {3418, "Korean"},
    {3419, "Norwegian"},
    {3423, "Portuguese (Brazil)"},
    {3409, "Spanish"},
    {3420, "Swedish"},
    {3407, "US English"},
};

TEST_F(InstallResources, FixedTextsAreExact)
{
    for (const Text &t : kTexts) {
        EXPECT_EQ(Str(t.id), t.text) << "string " << t.id;
        // What the window programs read is the same text, ended inside the buffer.
        char buf[256];
        LONG n = WinLoadString(hab, hmod, t.id, sizeof buf, buf);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), t.text) << "string " << t.id;
    }
}

struct Limit {
    uint32_t id;
    size_t max; // characters the program reads
};

// Texts read into bounded buffers, or fields of a fixed size, must not be cut.
const Limit kLimits[] = {
    // help window titles (at most 60), captions of the communications dialogs (80)
    {111, 60},
    {2227, 60},
    {2247, 60},
    {3404, 60},
    {5003, 60},
    {7006, 60},
    {3607, 60},
    {6, 60},
    {4006, 60},
    {4001, 60},
    {4005, 80},
    {4026, 80},
    // the default comment goes into a 30-character field; the database names into 8
    {117, 30},
    {115, 8},
    {121, 8},
    {116, 1},
    // language names, checklist title, the editor's object labels and character sets
    {3407, 21},
    {3408, 21},
    {3409, 21},
    {3410, 21},
    {3411, 21},
    {3412, 21},
    {3413, 21},
    {3414, 21},
    {3415, 21},
    {3416, 21},
    {3417, 21},
    {3418, 21},
    {3419, 21},
    {3420, 21},
    {3421, 21},
    {3422, 21},
    {3423, 21},
    {3613, 179},
    {33112, 80},
    {33113, 80},
    {33114, 80},
    {33115, 80},
    {33116, 80},
    {33117, 80},
    {33118, 80},
    {527, 255},
    {528, 255},
    {125, 255},
    {126, 255},
    // DLC names fill the DLC list and are compared with what the user chose
    {4013, 30},
    {4014, 30},
    {4015, 30},
    {4016, 30},
    {4017, 30},
    {4018, 30},
};

TEST_F(InstallResources, TextsFitTheBuffersTheyAreReadInto)
{
    for (const Limit &l : kLimits) {
        SCOPED_TRACE(testing::Message() << "string " << l.id);
        EXPECT_FALSE(Str(l.id).empty());
        EXPECT_LE(Str(l.id).size(), l.max);
    }
    // A DLC name is compared upper-cased and written as one word of a response file.
    for (uint32_t id = 4013; id <= 4018; ++id)
        for (char c : Str(id))
            EXPECT_TRUE(isupper(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)))
                << "string " << id;
    std::set<std::string> dlc{Str(4013), Str(4014), Str(4015)};
    EXPECT_EQ(dlc.size(), 3u) << "the three listed DLC names are told apart";
    // The default drive is one the drive check can accept.
    EXPECT_TRUE(Str(116).size() == 1 && Str(116)[0] >= 'C' && Str(116)[0] <= 'Z');
    // Formats that the programs fill themselves carry no conversion of their own.
    for (uint32_t id : {7028u, 7029u, 33121u, 4001u, 103u})
        EXPECT_EQ(Str(id).find('%'), std::string::npos) << "string " << id;
}

// The name check of the database install dialog: a first character of one set,
// every character of the other.
bool DatabaseNameOk(const std::string &name, const std::string &first, const std::string &all)
{
    return !name.empty() && name.size() <= 8 && first.find(name[0]) != std::string::npos &&
           name.find_first_not_of(all) == std::string::npos;
}

// The editor's name check: the first character must be of the first set; when it
// is also of the name set, every character must be.
bool EditorNameOk(const std::string &name, const std::string &alphas, const std::string &alnums)
{
    if (name.empty() || name.size() > 100 || alphas.find(name[0]) == std::string::npos)
        return false;
    return alnums.find(name[0]) == std::string::npos || name.find_first_not_of(alnums) == std::string::npos;
}

TEST_F(InstallResources, CharacterSetsAcceptTheDefaultsAndRefuseBadNames)
{
    struct Case {
        const char *name;
        bool ok;
    };
    const Case kDatabase[] = {{"LIBDB", true},      {"A1", true}, {"1ABC", false}, {"AB-C", false},
                              {"ABCDEFGHI", false}, {"", false},  {"AB C", false}};
    for (const Case &c : kDatabase)
        EXPECT_EQ(DatabaseNameOk(c.name, Str(125), Str(126)), c.ok) << "database name " << c.name;
    EXPECT_TRUE(DatabaseNameOk(Str(115), Str(125), Str(126))) << "default library server database name";
    EXPECT_TRUE(DatabaseNameOk(Str(121), Str(125), Str(126))) << "default object server database name";
    EXPECT_NE(Str(115), Str(121)) << "the two default names must differ";

    const Case kEditor[] = {{"USOKV", true},  {"NODE1", true},  {"1NODE", false},
                            {"NO-DE", false}, {"NO DE", false}, {"", false}};
    for (const Case &c : kEditor)
        EXPECT_EQ(EditorNameOk(c.name, Str(527), Str(528)), c.ok) << "editor name " << c.name;
}

// The checklist program: the count of sections in 3615; section s has its title
// at 3630 + 21 s, its item count (sections 0 to 5) at 3616 + s and item i at
// 3631 + 21 s + i; at most 20 items, texts up to 255 characters.
TEST_F(InstallResources, ChecklistCanBeWalkedAsTheProgramWalksIt)
{
    auto number = [&](uint32_t id) {
        std::string s = Str(id);
        EXPECT_FALSE(s.empty()) << "string " << id;
        EXPECT_EQ(s.find_first_not_of("0123456789"), std::string::npos) << "string " << id << " is decimal";
        return atoi(s.c_str());
    };
    int sections = number(3615);
    ASSERT_GE(sections, 1);
    std::set<uint32_t> seen{3615};
    int withItems = 0;
    for (int s = 0; s < sections; ++s) {
        SCOPED_TRACE(testing::Message() << "section " << s);
        uint32_t title = 3630 + 21 * static_cast<uint32_t>(s);
        EXPECT_FALSE(Str(title).empty());
        EXPECT_LE(Str(title).size(), 255u);
        EXPECT_TRUE(seen.insert(title).second);
        if (s > 5)
            continue;
        EXPECT_TRUE(seen.insert(3616 + static_cast<uint32_t>(s)).second);
        int items = number(3616 + static_cast<uint32_t>(s));
        EXPECT_LE(items, 20);
        withItems += items > 0;
        for (int i = 0; i < items; ++i) {
            uint32_t item = 3631 + 21 * static_cast<uint32_t>(s) + static_cast<uint32_t>(i);
            EXPECT_FALSE(Str(item).empty()) << "item " << i;
            EXPECT_LE(Str(item).size(), 255u) << "item " << i;
            EXPECT_TRUE(seen.insert(item).second) << "item " << i;
        }
        // No stray item past the count that a later edit forgot to count (a full
        // section is followed by the next section's title).
        if (items < 20) {
            EXPECT_TRUE(Str(3631 + 21 * static_cast<uint32_t>(s) + static_cast<uint32_t>(items)).empty());
        }
    }
    EXPECT_EQ(withItems, std::min(sections, 6));
}

using kqz::win::test::MenuCommands;

const MenuCommands kMenus[] = {
    {100, {21, 23, 24, 28, 29, 30, 31, 35, 36, 37, 38, 40, 26, 27, 33, 25}},
    {101, {31, 35, 36, 37}},
};

TEST_F(InstallResources, MenusCarryTheCommandsAndAcceleratorsReachThem)
{
    kqz::win::test::ExpectMenuCommands(*table, kMenus);
    // The enabling rule runs when pull-down 21 opens, on the file commands inside it.
    const res::MenuEntry *file = nullptr;
    for (auto &e : table->menus.at(100).items)
        if (e.id == 21)
            file = &e;
    ASSERT_NE(file, nullptr);
    std::set<uint16_t> inFile;
    for (auto &e : file->submenu)
        inFile.insert(e.id);
    for (uint16_t id : {23, 24, 28, 29, 30})
        EXPECT_TRUE(inFile.count(id)) << "item " << id << " in pull-down 21";
    // Every accelerator reaches a command of the frame's menu; Ctrl with either case.
    std::set<uint16_t> commands;
    kqz::win::test::CollectMenuIds(table->menus.at(100).items, &commands);
    std::map<uint16_t, std::set<char>> keys;
    for (auto &a : table->accels.at(100)) {
        EXPECT_TRUE(commands.count(a.cmd)) << "accelerator to " << a.cmd;
        if ((a.fs & AF_CHAR) && (a.fs & AF_CONTROL))
            keys[a.cmd].insert(static_cast<char>(a.key));
    }
    for (auto &[cmd, chars] : keys)
        for (char c : chars)
            EXPECT_TRUE(chars.count(static_cast<char>(toupper(c))) && chars.count(static_cast<char>(tolower(c))))
                << "command " << cmd << " key " << c;
}

enum class Ctl { Push, Radio, Check, Entry, Static, Group, List, MultiList, Combo, DropList, Spin, Container };

struct Want {
    USHORT id;
    Ctl kind;
    const char *text; // the exact text where one is fixed
};

struct DialogWant {
    ULONG dialog;
    const char *title; // the exact title where one is fixed
    std::vector<Want> controls;
};

// The controls each dialog procedure addresses, with their kinds.
const DialogWant kDialogs[] = {
    {257,
     nullptr,
     {{264, Ctl::Entry, nullptr},
      {267, Ctl::Entry, nullptr},
      {265, Ctl::Entry, nullptr},
      {266, Ctl::Entry, nullptr},
      {275, Ctl::Spin, nullptr},
      {276, Ctl::Spin, nullptr},
      {277, Ctl::Spin, nullptr},
      {278, Ctl::Spin, nullptr},
      {263, Ctl::Push, nullptr},
      {DID_CANCEL, Ctl::Push, nullptr},
      {99, Ctl::Push, nullptr}}},
    {2201, nullptr, {{2204, Ctl::Static, nullptr}}},
    {8201, nullptr, {{8204, Ctl::Static, nullptr}}},
    {2230,
     nullptr,
     {{2232, Ctl::Entry, nullptr},
      {2233, Ctl::Push, nullptr},
      {2234, Ctl::Push, nullptr},
      {2214, Ctl::Push, nullptr},
      {2215, Ctl::Push, nullptr},
      {2235, Ctl::Push, nullptr}}},
    {3100,
     "Define a network table and language",
     {{3103, Ctl::Radio, "Install ~default network table"},
      {3102, Ctl::Radio, "Do ~not install a network table"},
      {3104, Ctl::Radio, "Install ~customized network table"},
      {3105, Ctl::Static, "Configuration file:"},
      {3101, Ctl::Entry, nullptr},
      {3114, Ctl::DropList, nullptr},
      {3109, Ctl::Push, "~OK"},
      {3110, Ctl::Push, "Cancel"},
      {3111, Ctl::Push, "Help"}}},
    {3200,
     "Define node information",
     {{3204, Ctl::Static, "Node nickname"},
      {3202, Ctl::Entry, nullptr},
      {3206, Ctl::Push, "~OK"},
      {3207, Ctl::Push, "Cancel"},
      {3208, Ctl::Push, "Help"}}},
    {5020, nullptr, {{5023, Ctl::Static, nullptr}}},
    {2000,
     nullptr,
     {{2007, Ctl::Entry, nullptr},
      {2001, Ctl::Entry, nullptr},
      {2002, Ctl::Entry, nullptr},
      {2004, Ctl::Entry, nullptr},
      {2005, Ctl::Check, nullptr},
      {2003, Ctl::MultiList, nullptr},
      {127, Ctl::Push, nullptr},
      {121, Ctl::Push, nullptr},
      {7099, Ctl::Push, nullptr},
      {7100, Ctl::Push, nullptr}}},
    {3760,
     nullptr,
     {{118, Ctl::Container, nullptr},
      {3762, Ctl::Push, nullptr},
      {3763, Ctl::Push, nullptr},
      {3799, Ctl::Push, nullptr}}},
    {700, nullptr, {{701, Ctl::Entry, nullptr},  {702, Ctl::Entry, nullptr},  {703, Ctl::Entry, nullptr},
                    {704, Ctl::Check, nullptr},  {705, Ctl::Check, nullptr},  {706, Ctl::Check, nullptr},
                    {707, Ctl::Check, nullptr},  {708, Ctl::Check, nullptr},  {727, Ctl::Entry, nullptr},
                    {728, Ctl::Entry, nullptr},  {729, Ctl::Entry, nullptr},  {734, Ctl::Entry, nullptr},
                    {735, Ctl::Entry, nullptr},  {732, Ctl::Radio, nullptr},  {733, Ctl::Radio, nullptr},
                    {737, Ctl::Radio, nullptr},  {746, Ctl::Radio, nullptr},  {738, Ctl::Check, nullptr},
                    {739, Ctl::Check, nullptr},  {741, Ctl::Entry, nullptr},  {743, Ctl::Entry, nullptr},
                    {747, Ctl::Static, nullptr}, {744, Ctl::Static, nullptr}, {745, Ctl::Static, nullptr},
                    {740, Ctl::Static, nullptr}, {742, Ctl::Static, nullptr}, {736, Ctl::Static, nullptr},
                    {504, Ctl::Push, nullptr},   {505, Ctl::Push, nullptr},   {526, Ctl::Push, nullptr},
                    {507, Ctl::Push, nullptr},   {99, Ctl::Push, nullptr}}},
    {420, nullptr, {{421, Ctl::Combo, nullptr},  {402, Ctl::Entry, nullptr},  {403, Ctl::Entry, nullptr},
                    {404, Ctl::Check, nullptr},  {405, Ctl::Check, nullptr},  {406, Ctl::Check, nullptr},
                    {407, Ctl::Check, nullptr},  {408, Ctl::Check, nullptr},  {427, Ctl::Entry, nullptr},
                    {428, Ctl::Entry, nullptr},  {429, Ctl::Entry, nullptr},  {409, Ctl::Entry, nullptr},
                    {410, Ctl::Entry, nullptr},  {432, Ctl::Radio, nullptr},  {433, Ctl::Radio, nullptr},
                    {411, Ctl::Radio, nullptr},  {435, Ctl::Radio, nullptr},  {412, Ctl::Check, nullptr},
                    {413, Ctl::Check, nullptr},  {415, Ctl::Entry, nullptr},  {417, Ctl::Entry, nullptr},
                    {436, Ctl::Static, nullptr}, {418, Ctl::Static, nullptr}, {419, Ctl::Static, nullptr},
                    {414, Ctl::Static, nullptr}, {416, Ctl::Static, nullptr}, {434, Ctl::Static, nullptr},
                    {509, Ctl::Push, nullptr},   {510, Ctl::Push, nullptr},   {526, Ctl::Push, nullptr},
                    {507, Ctl::Push, nullptr},   {99, Ctl::Push, nullptr}}},
    {200,
     nullptr,
     {{202, Ctl::DropList, nullptr},
      {209, Ctl::List, nullptr},
      {208, Ctl::List, nullptr},
      {504, Ctl::Push, nullptr},
      {505, Ctl::Push, nullptr},
      {526, Ctl::Push, nullptr},
      {511, Ctl::Push, nullptr},
      {513, Ctl::Push, nullptr},
      {507, Ctl::Push, nullptr},
      {99, Ctl::Push, nullptr}}},
    {300,
     nullptr,
     {{302, Ctl::DropList, nullptr},
      {303, Ctl::List, nullptr},
      {304, Ctl::List, nullptr},
      {504, Ctl::Push, nullptr},
      {505, Ctl::Push, nullptr},
      {526, Ctl::Push, nullptr},
      {511, Ctl::Push, nullptr},
      {513, Ctl::Push, nullptr},
      {507, Ctl::Push, nullptr},
      {99, Ctl::Push, nullptr}}},
    {702,
     nullptr,
     {{302, Ctl::DropList, nullptr},
      {303, Ctl::List, nullptr},
      {304, Ctl::List, nullptr},
      {504, Ctl::Push, nullptr},
      {505, Ctl::Push, nullptr},
      {526, Ctl::Push, nullptr},
      {511, Ctl::Push, nullptr},
      {513, Ctl::Push, nullptr},
      {507, Ctl::Push, nullptr},
      {99, Ctl::Push, nullptr}}},
    {1202,
     nullptr,
     {{1203, Ctl::DropList, nullptr},
      {1204, Ctl::List, nullptr},
      {1205, Ctl::List, nullptr},
      {504, Ctl::Push, nullptr},
      {505, Ctl::Push, nullptr},
      {526, Ctl::Push, nullptr},
      {511, Ctl::Push, nullptr},
      {513, Ctl::Push, nullptr},
      {507, Ctl::Push, nullptr},
      {99, Ctl::Push, nullptr}}},
    {601,
     nullptr,
     {{602, Ctl::Entry, nullptr},
      {603, Ctl::Entry, nullptr},
      {604, Ctl::Entry, nullptr},
      {517, Ctl::Push, nullptr},
      {507, Ctl::Push, nullptr},
      {99, Ctl::Push, nullptr}}},
    {4200,
     nullptr,
     {{4202, Ctl::Radio, nullptr},
      {4203, Ctl::Radio, nullptr},
      {4204, Ctl::Radio, nullptr},
      {4206, Ctl::List, nullptr},
      {4201, Ctl::Static, nullptr},
      {4207, Ctl::Push, nullptr},
      {DID_CANCEL, Ctl::Push, nullptr},
      {4099, Ctl::Push, nullptr},
      {4100, Ctl::Push, nullptr}}},
    {4300,
     nullptr,
     {{4302, Ctl::Entry, nullptr},
      {4304, Ctl::Entry, nullptr},
      {4306, Ctl::Radio, nullptr},
      {4307, Ctl::Radio, nullptr},
      {4310, Ctl::Entry, nullptr},
      {4312, Ctl::Combo, nullptr},
      {4313, Ctl::Static, nullptr},
      {4314, Ctl::Group, nullptr},
      {4315, Ctl::Radio, nullptr},
      {4316, Ctl::Radio, nullptr},
      {4317, Ctl::Static, nullptr},
      {4318, Ctl::Entry, nullptr},
      {4319, Ctl::Push, nullptr},
      {4320, Ctl::Push, nullptr},
      {4100, Ctl::Push, nullptr}}},
};

bool IsKind(const res::Control &c, Ctl kind)
{
    uint32_t bs = c.style & 0x0f;
    switch (kind) {
    case Ctl::Push: return c.cls == "BUTTON" && bs == BS_PUSHBUTTON;
    case Ctl::Radio: return c.cls == "BUTTON" && (bs == BS_RADIOBUTTON || bs == BS_AUTORADIOBUTTON);
    case Ctl::Check: return c.cls == "BUTTON" && (bs == BS_CHECKBOX || bs == BS_AUTOCHECKBOX);
    case Ctl::Entry: return c.cls == "ENTRYFIELD";
    case Ctl::Static: return c.cls == "STATIC" && (c.style & 0x0f) == SS_TEXT;
    case Ctl::Group: return c.cls == "STATIC" && (c.style & 0x0f) == SS_GROUPBOX;
    case Ctl::List: return c.cls == "LISTBOX" && !(c.style & LS_MULTIPLESEL);
    case Ctl::MultiList: return c.cls == "LISTBOX" && (c.style & LS_MULTIPLESEL);
    case Ctl::Combo: return c.cls == "COMBOBOX" && (c.style & CBS_DROPDOWN);
    case Ctl::DropList: return c.cls == "COMBOBOX" && (c.style & CBS_DROPDOWNLIST);
    case Ctl::Spin: return c.cls == "SPINBUTTON";
    case Ctl::Container: return c.cls == "CONTAINER";
    }
    return false;
}

TEST_F(InstallResources, DialogsCarryTheControlsTheirProceduresAddress)
{
    std::vector<kqz::win::test::DialogControls> build;
    for (const DialogWant &d : kDialogs) {
        SCOPED_TRACE(testing::Message() << "dialog " << d.dialog);
        ASSERT_TRUE(table->dialogs.count(d.dialog));
        const res::Dialog &dlg = table->dialogs.at(d.dialog);
        if (d.title) {
            EXPECT_EQ(dlg.title, d.title);
        }
        std::vector<USHORT> ids;
        for (const Want &w : d.controls) {
            ids.push_back(w.id);
            const res::Control *c = nullptr;
            for (auto &x : dlg.controls)
                if (x.id == w.id)
                    c = &x;
            ASSERT_NE(c, nullptr) << "control " << w.id;
            EXPECT_TRUE(IsKind(*c, w.kind)) << "control " << w.id << " is a " << c->cls;
            if (w.text) {
                EXPECT_EQ(c->text, w.text) << "control " << w.id;
            }
        }
        build.push_back({d.dialog, ids});
    }
    // And the window layer builds each of them with those controls.
    kqz::win::test::ExpectDialogControls(hmod, build);
}

struct RadioGroup {
    ULONG dialog;
    std::vector<uint32_t> buttons; // in template order
};

// The choices that the procedures read as one group each.
const RadioGroup kRadioGroups[] = {
    {3100, {3103, 3102, 3104}}, {700, {732, 733, 737, 746}}, {420, {432, 433, 411, 435}},
    {4200, {4202, 4203, 4204}}, {4300, {4306, 4307}},        {4300, {4315, 4316}},
};

// A group starts at a WS_GROUP button and runs over the controls that follow it
// up to the next WS_GROUP control: the radio buttons in that run are the group
// (the node type and the adapter are separate choices).
TEST_F(InstallResources, RadioGroupsAreMarkedAsTheProceduresReadThem)
{
    for (const RadioGroup &g : kRadioGroups) {
        SCOPED_TRACE(testing::Message() << "dialog " << g.dialog << " group of " << g.buttons.front());
        const auto &controls = table->dialogs.at(g.dialog).controls;
        size_t at = 0;
        while (at < controls.size() && controls[at].id != g.buttons.front())
            ++at;
        ASSERT_LT(at, controls.size());
        EXPECT_TRUE(controls[at].style & WS_GROUP);
        std::vector<uint32_t> run{controls[at].id};
        for (size_t i = at + 1; i < controls.size() && !(controls[i].style & WS_GROUP); ++i)
            if (IsKind(controls[i], Ctl::Radio))
                run.push_back(controls[i].id);
        EXPECT_EQ(run, g.buttons);
    }
}

// The node parameters dialog checks the end node and then adapter 0 on opening;
// the second choice must not clear the first.
TEST_F(InstallResources, NodeTypeAndAdapterAreIndependentChoices)
{
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, kqz::win::test::PlainDlgProc, hmod, 4300, nullptr);
    ASSERT_NE(dlg, 0u);
    WinShowWindow(dlg, TRUE);
    WinSendDlgItemMsg(dlg, 4306, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    WinSendDlgItemMsg(dlg, 4315, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
    // What the widgets report back arrives as messages; give them a moment.
    QMSG q;
    for (int i = 0; i < 60; ++i) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        usleep(5000);
    }
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, 4306, BM_QUERYCHECK, MPVOID, MPVOID)), 1);
    EXPECT_EQ(SHORT1FROMMR(WinSendDlgItemMsg(dlg, 4315, BM_QUERYCHECK, MPVOID, MPVOID)), 1);
    WinDestroyWindow(dlg);
}

// The explanation of the network table dialog is fixed line by line.
TEST_F(InstallResources, NetworkTableDialogExplainsTheChoice)
{
    std::vector<std::string> lines;
    for (auto &c : table->dialogs.at(3100).controls)
        if (IsKind(c, Ctl::Static) && c.id != 3105)
            lines.push_back(c.text);
    const std::vector<std::string> want = {"To enable Quillmere clients and servers",
                                           "to communicate with each other, you need a functional",
                                           "network table.  Choose one of the following;"};
    for (auto &l : want)
        EXPECT_NE(std::find(lines.begin(), lines.end(), l), lines.end()) << l;
}

// A dialog a person can read: ids unique, every control inside the dialog, no
// two controls on top of each other (a group box only around others), one
// default push button, and an initial tab stop.
TEST_F(InstallResources, DialogsAreLaidOutReadably)
{
    for (auto &[id, d] : table->dialogs) {
        SCOPED_TRACE(testing::Message() << "dialog " << id);
        std::set<uint32_t> ids;
        int defaults = 0, tabs = 0;
        for (auto &c : d.controls) {
            EXPECT_TRUE(ids.insert(c.id).second) << "control " << c.id << " twice";
            EXPECT_TRUE(c.x >= 0 && c.y >= 0 && c.x + c.cx <= d.cx && c.y + c.cy <= d.cy)
                << "control " << c.id << " outside the dialog";
            defaults += c.cls == "BUTTON" && (c.style & 0x0f) == BS_PUSHBUTTON && (c.style & BS_DEFAULT);
            tabs += (c.style & WS_TABSTOP) != 0;
        }
        bool hasPush = false;
        for (auto &c : d.controls)
            hasPush |= c.cls == "BUTTON" && (c.style & 0x0f) == BS_PUSHBUTTON;
        EXPECT_EQ(defaults, hasPush ? 1 : 0);
        if (hasPush) {
            EXPECT_GT(tabs, 0);
        }
        for (size_t i = 0; i < d.controls.size(); ++i)
            for (size_t j = i + 1; j < d.controls.size(); ++j) {
                const res::Control &a = d.controls[i], &b = d.controls[j];
                if (IsKind(a, Ctl::Group) || IsKind(b, Ctl::Group))
                    continue;
                bool overlap = a.x < b.x + b.cx && b.x < a.x + a.cx && a.y < b.y + b.cy && b.y < a.y + a.cy;
                EXPECT_FALSE(overlap) << "controls " << a.id << " and " << b.id << " overlap";
            }
    }
}

} // namespace
