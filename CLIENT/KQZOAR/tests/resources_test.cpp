/*
 * The client resource module, loaded by name as the client window modules
 * load it: its entry gives the module's handle, every id the modules ask for
 * is there with its kind, the menus carry the commands the windows address,
 * the accelerators reach commands of their windows, the dialogs build with
 * the controls their procedures address, and the strings that callers parse
 * or load into bounded buffers have the form and size they expect.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "kqzoar.h"
#include "resmodule.h"

namespace {

namespace res = kqz::win::res;

using Kind = kqz::win::test::ResKind;
using Ids = kqz::win::test::ResIds;

using kqz::win::test::Join;
using kqz::win::test::Range;

const Ids kIds[] = {
    {Kind::Dialog,
     {2100,  2120,  2140,  2150,  2160,  2190,  2200,  2210,  2220,  3500,  5033,  5120,  5131,  5137,  5142,  5143,
      5147,  5154,  5160,  5194,  6343,  6344,  9100,  10000, 11300, 11310, 11320, 14447, 14448, 14449, 14450, 14452,
      14880, 14881, 15000, 15051, 16600, 16604, 16609, 18030, 19000, 19030, 19040, 20006, 20500, 26104, 26105, 26106,
      26761, 26762, 30220, 32000, 32020, 32030, 33000, 33020, 33040, 33070, 33090, 33110, 33120, 33150, 35705}},
    // Frame resources (3, 4, 6, 7, 8, 11, 2050, 5113, 8100, 14840, 23002, 26701, 30100) and pop-up menus.
    {Kind::Menu, {3,     4,     6,     8,     5113,  5115,  5116,  5219,  5224,  8100,  8103,  8104,  10000, 14840,
                  14841, 14871, 14872, 14873, 18000, 23002, 26701, 26780, 26781, 26782, 30100, 30170, 30180}},
    {Kind::Accel, {3, 4, 5, 6, 7, 8, 300, 2050, 8100, 30100}},
    {Kind::Pointer,
     Join({{3, 4, 6, 7, 8, 11, 12, 1150, 2050, 5113, 5119},
           Range(5184, 5188),
           {5198,  5202,  5203,  5222,  8100,  14840, 14890, 14891, 23002, 24000, 24002, 24003, 24004,
            24005, 24013, 24014, 24016, 24017, 24018, 26107, 26108, 26701, 26770, 26771, 30100, 30160}})},
    {Kind::Bitmap, Join({{16800, 16801}, Range(24020, 24025)})},
    {Kind::HelpTable, {1}},
    {Kind::String,
     Join({{1001, 1006, 1007, 1008, 1210, 2001},
           Range(2302, 2312),
           {2314, 2315, 2352, 2369, 2379, 2400, 2401, 2422, 2424},
           Range(2426, 2431),
           {2716, 2719, 2720, 2727, 2732, 2736, 2741, 2742, 2750, 2753, 2755, 2756, 2760, 2763, 2775, 2790, 2791, 2797,
            3855, 3856, 3859, 5112, 5118, 5121, 5132, 5139, 5140, 5145, 5153, 5155, 5173, 5182, 5189, 5191, 5199},
           Range(5204, 5215),
           {5217, 5221},
           Range(5225, 5251),
           {6020, 6371, 6373, 6378, 6379, 6380, 6381, 6394, 6395},
           Range(8060, 8068),
           {10000, 10001, 10002, 10005, 10800, 10802, 10803, 10810, 10816},
           Range(11100, 11104),
           Range(11220, 11224),
           {11727, 12137, 12138},
           Range(14200, 14225),
           {14801, 15000, 15001, 15004},
           Range(15009, 15012),
           {15014, 15015},
           Range(15017, 15020),
           {15022, 15023, 15040, 15042},
           Range(15056, 15072),
           Range(15800, 15803),
           {15809, 15811, 15813},
           Range(16400, 16404),
           {16406, 16422, 16423, 16424, 16425, 16426, 16427, 16428, 16431, 16432, 16440},
           Range(18113, 18122),
           {18050, 19032},
           Range(19201, 19206),
           {19220, 19221},
           Range(20600, 20606),
           {20609, 20611},
           Range(20613, 20622),
           {20700, 20701, 20799, 20802, 20807, 20808},
           Range(20810, 20822),
           {20827, 20828, 20922},
           Range(23033, 23047),
           {25088, 26215, 26223},
           Range(26237, 26248),
           Range(26264, 26275),
           Range(26277, 26283),
           {26701, 26854, 28028, 28029, 28030, 28041, 30201, 30202, 30203, 30210, 30211, 30212, 32200, 32201, 32210},
           Range(32211, 32218),
           {32220, 32221},
           Range(33200, 33210),
           {33212},
           Range(33223, 33244),
           Range(33246, 33253),
           {35400, 35401, 35403, 35404, 35406},
           Range(35450, 35455),
           {35460, 35461, 35703}})},
};

using kqz::win::test::MenuCommands;

std::vector<uint16_t> Cmds(const std::vector<uint32_t> &v)
{
    return {v.begin(), v.end()};
}

// The pull-downs the windows copy out of a menu and the commands they enable,
// disable, check or remove in it.
const MenuCommands kMenus[] = {
    {8100, {8401, 8402, 8422, 8407, 8408, 8409, 8420, 8428, 8429, 8404,
            8405, 8425, 8426, 8427, 8411, 8412, 8413, 8414, 8418, 8415}},
    {8103, {8407, 8408, 8409, 8420, 8429}},
    {8104, {8401, 8402}},
    {4, Cmds(Join({{15120, 15020, 15095, 15021, 15022, 15050, 15052, 15053, 15054, 15023,
                    15024, 15025, 15026, 15027, 15028, 15029, 15031, 15032, 15037, 15041},
                   Range(15081, 15090),
                   {15092, 15093, 15094, 15101, 15102, 15103, 15104, 15105, 15107, 15123, 15125, 15126,
                    15129, 15130, 15131, 15132, 15133, 15134, 15135, 15142, 15148, 15149, 15150, 15153}}))},
    {3, {15121, 15038, 15096, 15122, 15039, 15080, 15134, 15135, 15127, 15128, 15136,
         15137, 15138, 15144, 15145, 15146, 15147, 15028, 15029, 15030, 15032, 15054,
         16001, 15101, 15102, 15103, 15104, 15105, 15107, 15150, 15151, 15152, 15154}},
    {10000, Cmds(Join({{10000}, Range(10002, 10007)}))},
    {6, {15031, 15027, 15041, 15101, 15104, 15107}},
    {5113, {5103, 5104, 5106, 5107, 5108, 5109, 5110, 5111, 5166, 5167, 5168, 5169, 5170, 5171}},
    {5115, {5103, 5104}},
    {5116, {5168, 5169, 5170, 5171}},
    {5219, {5168}},
    {5224, {5169}},
    {30100, {30111, 30121, 30122, 30131, 30132, 30141, 30142, 30143, 30144, 30145, 30146}},
    {30170, {30121, 30122}},
    {30180, {30111}},
    {8, Cmds(Range(35001, 35007))},
    {23002, {23011, 23012, 23015, 23017, 23018, 23019, 23020, 23021, 23022}},
    {26701, Cmds(Join({{26710}, Range(26713, 26716), {26730, 26731, 26732, 26750}, Range(26751, 26756)}))},
    {26780, Cmds(Join({{26730, 26750}, Range(26751, 26756)}))},
    {26781, Cmds(Join({Range(26713, 26716), {26750}}))},
    {26782, {26713, 26750}},
    {14840, Cmds(Join({Range(14844, 14847), {14851, 14852}, Range(14861, 14866)}))},
    {14841, Cmds(Range(14844, 14847))},
    {14871, Cmds(Join({{14851, 14852}, Range(14861, 14866)}))},
    {14872, Cmds(Range(14844, 14847))},
    {14873, {14844}},
    {18000, {17}},
};

// An accelerator table and the menu whose commands it may send, or the range
// of commands its window removes again when it loses the activation.
struct AccelReach {
    uint32_t table;
    uint32_t menu; // 0: by range only
    uint16_t first, last;
};

const AccelReach kAccels[] = {
    {8100, 8100, 0, 0}, {4, 4, 0, 0},         {3, 3, 0, 0},           {30100, 30100, 0, 0}, {8, 8, 0, 0},
    {6, 6, 0, 0},       {5, 0, 10000, 10020}, {300, 0, 35002, 35007}, {7, 0, 10000, 10020},
};

using kqz::win::test::DialogControls;

// The controls each dialog procedure addresses by id.
const DialogControls kDialogs[] = {
    {2100, {2101, 2102, 2103, 2104, 2106, 2107}},
    {2120, {2121, 2125, 2122, 2123}},
    {2140, {2141, 2142, 2143}},
    {2150, {2151, 2152, 2153, 2154, 2155, 2156, 2157, 2158}},
    {2160, {2161, 2162, 2163, 2164, 2165, 2166, 2167, 2168, 2169, 2170, 2171, 2172, 2173}},
    {2190, {2191, 2195, 2196, 2197, 2192, 2193, 2194}},
    {2200, {2201, 2205, 2206, 2202, 2203, 2204}},
    {2210, {2211, 2215, 2212, 2213, 2214}},
    {2220, {2221, 2225, 2226, 2222, 2223, 2224}},
    {3500, {3501, 3502, 3503, 3507, 3508, 3509, 3520, 3521, 3522}},
    {5033, {5034, 5035, 5036, 5037}},
    {5137, {5138, 5141, 5174, 5175, 5201, 5220}},
    {5131, {5133, 5134, 5135, 5136, 5177, 5220}},
    {5120, {5122, 5123, 5124, 5125, 5126, 5127, 5128, 5179, 5180, 5220}},
    {5154, {11322, 11323, 11324, 11325, 11326, 11327, 11328, 11331, 5192, 5220}},
    {5160, {5161, 5220}},
    {5142, {5138, 5199, 5175, 5220}},
    {5143, {5133, 5134, 5135, 5136, 5220}},
    {5147, {5149, 5151, 5152, 5220}},
    {5194, {5196, 5200, 5218}},
    {6343, {6345, 6346, 6487, 6488, 6489, 6490, 6491, 6492, 6493, 6494}},
    {6344, {6347, 6499, 6500, 6501, 6502}},
    {9100, {9101, 9102, 9103, 9105}},
    {10000, {10001, 10002, 10003, 10004, DID_OK, DID_CANCEL}},
    {11300, {11301, 11302, 11303}},
    {11310, {11311, 11313}},
    {11320, {11321, 11322, 11323, 11324, 11325, 11326, 11327, 11328, 11331, 11329, 11332}},
    {14447, {14433, 14434, 14435, 14438, 14440, 14441, 14442, 14443, 14445, DID_CANCEL}},
    {14448, {14433, 14434, 14435, 14438, 14440, 14441, 14442, 14443, 14445, DID_CANCEL}},
    {14449, {14433, 14434, 14435, 14438, 14440, 14441, 14442, 14443, 14445, DID_CANCEL}},
    {14450, {14438, 14440, 14441, 14442, 14443, 14451, DID_CANCEL}},
    {14452, {14453, 14455, 14456, 14458}},
    {14880, {14883, 14885, DID_OK, DID_CANCEL}},
    {14881, {14883, 14885, DID_OK, DID_CANCEL}},
    {15000, {15001, 15002, 15003, DID_CANCEL}},
    {15051, {15052, DID_OK}},
    {16600, {16603, 16601, DID_OK, DID_CANCEL}},
    {16604, {16605, 16606, 16607, 16608, DID_OK, 16623}},
    {16609, {16610, 16611, 16612, 16613, 16614, 16615, 16616, 16617, DID_OK, 16619}},
    {18030, {18031, DID_OK, DID_CANCEL}},
    {19000,
     {19002, 19003, 19004, 19006, 19007, 19008, 19011, 19013, 19015, 19017, 19019, 19020, 19021, 19022, 19023,
      DID_CANCEL}},
    {19030, {19031, 19032, 19033, 19035, 19036}},
    {20006, {20007, 20008, 20009, 20010, 20011, 20012, 20013, 20014}},
    {20500, {20510, 20511, 20520, 20521, 20522, 20523}},
    {26104, {26141, 26143, 26144, 26145, 26146, 26147, 26148, 26149}},
    {26105, {26110, 26111, 26112, 26113, 26114, 26115, 26116, 26117, 26118, 26119, 26120, 26121, 26122,
             26123, 26125, 26126, 26127, 26128, 26129, 26132, 26133, 26134, 26135, 26136, 26137}},
    {26106, {26150, DID_OK, DID_CANCEL}},
    {26761, {26801, 26803, DID_OK, DID_CANCEL}},
    {26762, {26801, 26803, DID_OK, DID_CANCEL}},
    {30220, {30221, 30222, 30223, 30224}},
    {32000, {32002, 32003, 32006, 32007, 32010, 32012, 32014, 32015, DID_OK, DID_CANCEL}},
    {32020, {32021, 32022, 32023, 32024, 32026, 32027}},
    {33000, {33002, 33003, 33004, 33005, 33006, 33007, 33008, DID_CANCEL}},
    {33020, {33022, 33024, 33026, 33028, 33030, 33031, 33032, DID_CANCEL}},
    {33040, {33022, 33024, 33044, 33046, 33048, 33049, 33051, 33052, 33054, 33055, 33056, DID_CANCEL}},
    {33070, {33072, 33073, 33075, 33076, 33077, 33079, 33080, 33081, 33082, 33083, DID_CANCEL}},
    {33090, {33092, 33094, 33096, 33098, 33099, 33100, 33101, 33103, 33104, 33105, 33106}},
    {33110, {33112, 33113, DID_CANCEL}},
    {33120, {33121, 33122, 33123, 33124, 33126, 33127}},
    {35705, {101, 102, DID_OK, DID_CANCEL}},
    {19040, {}},
    {32030, {}},
    {33150, {}},
};

// Texts the window modules use as they are, or fall back on when a string is missing.
struct GivenText {
    uint32_t id;
    const char *text;
};

const GivenText kTexts[] = {
    {5112, "ALL CLASSES"},
    {5118, "ALL VIEWS"},
    {5173, "NEW ADV SEARCH"},
    {11101, "BASIC SEARCH"},
    {5213, "SAVING ..."},
    {5145, "IF"},
    {5236, "AND"},
    {5237, "OR"},
    {5238, "NOT"},
    {5139, "DESCRIPTION"},
    {5140, "SETTINGS"},
    {5153, "OPTIONS"},
    {5121, "USE THIS PAGE TO DEFINE SEARCH CRITERIA"},
    {5155, "USE THIS PAGE TO DEFINE SEARCH OPTIONS"},
    {26269, "Workflow"},
    {26270, "Suspended"},
    {26271, "Checkout id"},
};

using kqz::win::test::StringRoom;

// Strings with the buffer each caller loads them into; a longer text would be cut.
const StringRoom kRooms[] = {
    {8066, 31},  {8067, 31},  {10001, 64}, {26215, 101}, {5191, 64},  {14209, 129}, {20611, 64},
    {20700, 80}, {20701, 80}, {16401, 64}, {16402, 36},  {16432, 64}, {16422, 50},  {16426, 20},
    {16427, 20}, {16428, 20}, {16431, 32}, {2001, 64},   {2304, 64},  {5210, 64},   {33206, 64},
    {26854, 64}, {14203, 64}, {14204, 64}, {14205, 64},  {14206, 64}, {14207, 64},  {14208, 64},
    {14212, 2},  {14213, 2},  {14224, 2},  {23033, 51},  {23034, 51}, {23035, 51},  {23042, 51},
    {23037, 81}, {23044, 51}, {23038, 51}, {23039, 51},  {23040, 51}, {23041, 51},  {33210, 28},
};

// Texts that the windows tell states apart by, comparing them or choosing one
// by the state: each group must hold different texts.
const std::vector<uint32_t> kDistinct[] = {
    {23033, 23034, 23035, 23042}, // ring member states, compared by text
    {33233, 33234},               // read and unread mail
    {16426, 16427, 16428},        // active, suspended, no work flow
    {26266, 26267, 26268},
    {20603, 20604, 20605, 20606}, // item types
    {15009, 15010},
    {26247, 26248},
    {3859, 20603, 20604},
    {33251, 33252, 33253},        // attachment formats
    {15064, 15065, 15066, 15072}, // output kinds
};

// Custom control classes that dialogs of the module carry; their windows
// register them before they load a dialog.
const char *const kControlClasses[] = {"ProgInd", "MoveButton", "FLD_HEADER"};

class ClientResources : public kqz::win::test::ResourceModuleTest {
protected:
    void SetUp() override { Load("KQZOAR"); }
    const res::Control *FindControl(uint32_t dialog, uint32_t id) const
    {
        auto it = table->dialogs.find(dialog);
        if (it == table->dialogs.end())
            return nullptr;
        for (auto &c : it->second.controls)
            if (c.id == id)
                return &c;
        return nullptr;
    }
};

TEST_F(ClientResources, EntryGivesTheHandleOfTheModuleThatHoldsTheResources)
{
    HMODULE first = 0, again = 0;
    ASSERT_EQ(GetResourceDLLHandle(&first), NO_ERROR);
    ASSERT_EQ(GetResourceDLLHandle(&again), NO_ERROR);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first, hmod); // the module loaded by name is the same one
    char text[64];
    EXPECT_GT(WinLoadString(hab, first, 5112, sizeof text, text), 0);
    EXPECT_STREQ(text, "ALL CLASSES");
    EXPECT_EQ(GetResourceDLLHandle(nullptr), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
}

TEST_F(ClientResources, EveryIdIsThereWithItsKind)
{
    kqz::win::test::ExpectEveryId(*table, kIds);
    // Pictures decode: the ring buttons and list marks are drawn from them.
    for (uint32_t id : Join({{16800, 16801}, Range(24020, 24025)}))
        EXPECT_NE(GpiLoadBitmap(0, hmod, id, 0, 0), 0u) << "bitmap " << id;
    for (uint32_t id : {8100u, 24000u, 26107u, 30160u})
        EXPECT_NE(WinLoadPointer(HWND_DESKTOP, hmod, id), 0u) << "pointer " << id;
}

TEST_F(ClientResources, MenusCarryTheCommandsTheWindowsAddress)
{
    kqz::win::test::ExpectMenuCommands(*table, kMenus);
    // Pull-downs are copied out of a menu by their id and taken out of a menu bar
    // by their id at its top level: the ids the windows copy or take out are
    // pull-downs at the top of their menu.
    struct Pulldown {
        uint32_t menu;
        uint16_t id;
    };
    const Pulldown pulldowns[] = {{4, 15120}, {4, 15020}, {4, 15095}, {4, 15021}, {4, 15022}, {4, 15050},    {3, 15121},
                                  {3, 15122}, {3, 15038}, {3, 15039}, {3, 15080}, {3, 15096}, {10000, 10000}};
    for (const Pulldown &p : pulldowns) {
        bool found = false;
        for (auto &e : table->menus.at(p.menu).items)
            if (e.id == p.id)
                found = !e.submenu.empty();
        EXPECT_TRUE(found) << "pull-down " << p.id << " of menu " << p.menu;
    }
}

TEST_F(ClientResources, AcceleratorsReachCommandsOfTheirWindows)
{
    for (const AccelReach &a : kAccels) {
        SCOPED_TRACE(testing::Message() << "accelerator table " << a.table);
        ASSERT_TRUE(table->accels.count(a.table));
        ASSERT_FALSE(table->accels.at(a.table).empty());
        std::set<uint16_t> commands;
        if (a.menu)
            kqz::win::test::CollectMenuIds(table->menus.at(a.menu).items, &commands);
        for (const res::AccelEntry &e : table->accels.at(a.table)) {
            if (a.menu)
                EXPECT_TRUE(commands.count(e.cmd)) << "command " << e.cmd;
            else
                EXPECT_TRUE(e.cmd >= a.first && e.cmd <= a.last) << "command " << e.cmd;
        }
    }
}

TEST_F(ClientResources, DialogsBuildWithTheControlsTheirProceduresUse)
{
    for (const char *cls : kControlClasses)
        ASSERT_TRUE(WinRegisterClass(hab, cls, WinDefWindowProc, CS_SIZEREDRAW, 0)) << cls;
    kqz::win::test::ExpectDialogControls(hmod, kDialogs);
}

// What the procedures rely on beyond the ids: the kind of a control they send
// class messages to, the limits written in the template, and hidden input.
TEST_F(ClientResources, ControlsHaveTheKindsTheirProceduresExpect)
{
    struct Expect {
        uint32_t dialog, control;
        const char *cls;
        const char *text; // nullptr: any
        uint32_t style;   // bits that must be set
    };
    const Expect expects[] = {
        {30220, 30221, "SPINBUTTON", "1 60", 0},
        {5120, 5126, "VALUESET", "13 1", 0},
        {5120, 5122, "CONTAINER", nullptr, 0},
        {5120, 5125, "CONTAINER", nullptr, 0},
        {5120, 5127, "NOTEBOOK", nullptr, 0},
        {5137, 5138, "NOTEBOOK", nullptr, 0},
        {5142, 5138, "NOTEBOOK", nullptr, 0},
        {5147, 5149, "NOTEBOOK", nullptr, 0},
        {5160, 5161, "MLE", nullptr, 0},
        {33070, 33079, "CONTAINER", nullptr, 0},
        {33090, 33103, "CONTAINER", nullptr, 0},
        {2160, 2165, "LISTBOX", nullptr, LS_MULTIPLESEL},
        {3500, 3501, "LISTBOX", nullptr, LS_OWNERDRAW},
        {3500, 3502, "LISTBOX", nullptr, LS_OWNERDRAW},
        {3500, 3508, "FLD_HEADER", nullptr, 0},
        {3500, 3509, "FLD_HEADER", nullptr, 0},
        {33110, 33112, "LISTBOX", nullptr, LS_MULTIPLESEL},
        {19000, 19017, "LISTBOX", nullptr, LS_MULTIPLESEL},
        {19000, 19019, "LISTBOX", nullptr, LS_MULTIPLESEL},
        {33000, 33005, "ENTRYFIELD", nullptr, ES_UNREADABLE},
        {14880, 14883, "ENTRYFIELD", nullptr, ES_READONLY},
        {14881, 14883, "ENTRYFIELD", nullptr, ES_READONLY},
        {15000, 15001, "MLE", nullptr, MLS_READONLY},
        {26104, 26145, "SLIDER", nullptr, 0},
        {14452, 14453, "SLIDER", nullptr, 0},
        {32020, 32024, "SLIDER", nullptr, 0},
        {33120, 33124, "SLIDER", nullptr, 0},
        {19030, 19033, "SLIDER", nullptr, 0},
        {20500, 20520, "BUTTON", nullptr, BS_DEFAULT},
        {2120, 2125, "STATIC", nullptr, SS_ICON},
        {9100, 9105, "STATIC", nullptr, SS_ICON},
    };
    for (const Expect &e : expects) {
        SCOPED_TRACE(testing::Message() << "dialog " << e.dialog << " control " << e.control);
        const res::Control *c = FindControl(e.dialog, e.control);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->cls, e.cls);
        if (e.text) {
            EXPECT_EQ(c->text, e.text);
        }
        EXPECT_EQ(c->style & e.style, e.style);
    }
}

// A move button finds its lists and its move in its creation data: an action and a
// place it knows, lists of its own dialog, and within one list only up or down.
TEST_F(ClientResources, MoveButtonsCarryMovesTheyKnow)
{
    int buttons = 0;
    for (const auto &[id, d] : table->dialogs)
        for (const res::Control &c : d.controls) {
            if (c.cls != "MoveButton")
                continue;
            ++buttons;
            SCOPED_TRACE(testing::Message() << "dialog " << id << " move button " << c.id);
            ASSERT_EQ(c.ctlData.size(), 4u); // action, place, source, target
            const uint16_t action = c.ctlData[0], place = c.ctlData[1], source = c.ctlData[2], target = c.ctlData[3];
            EXPECT_TRUE(action == 1 || action == 2 || action == 4) << action;
            EXPECT_TRUE(place == 0 || place == 1 || place == 2 || place == 4 || place == 8) << place;
            for (uint16_t list : {source, target}) {
                const res::Control *l = FindControl(id, list);
                ASSERT_NE(l, nullptr) << list;
                EXPECT_EQ(l->cls, "LISTBOX") << list;
            }
            if (source == target) {
                EXPECT_TRUE(place == 0 || place == 1) << "within one list a line goes up or down";
            }
        }
    EXPECT_EQ(buttons, 7);
}

// Every help subtable covers controls its dialog has, and every dialog the
// help table names is one of the module's.
TEST_F(ClientResources, HelpTableNamesDialogsThroughSubtablesThatExist)
{
    ASSERT_TRUE(table->helpTables.count(1));
    ASSERT_FALSE(table->helpTables.at(1).empty());
    for (auto &item : table->helpTables.at(1)) {
        SCOPED_TRACE(testing::Message() << "help item of window " << item.window);
        EXPECT_TRUE(table->dialogs.count(item.window));
        ASSERT_TRUE(table->helpSubTables.count(item.subtable));
        for (auto &[control, panel] : table->helpSubTables.at(item.subtable)) {
            EXPECT_NE(FindControl(item.window, control), nullptr) << "control " << control;
            EXPECT_NE(panel, 0);
        }
    }
    // The dialogs whose Help shows a panel the Parts name carry it as extended help.
    struct Panel {
        uint16_t dialog, panel;
    };
    const Panel panels[] = {{20500, 52356}, {20006, 52375}, {2190, 51097},  {2200, 51098},
                            {2210, 51185},  {2220, 51186},  {30220, 52324}, {11300, 52340}};
    for (const Panel &p : panels) {
        bool found = false;
        for (auto &item : table->helpTables.at(1))
            if (item.window == p.dialog) {
                found = true;
                EXPECT_EQ(item.extPanel, p.panel) << "dialog " << p.dialog;
            }
        EXPECT_TRUE(found) << "dialog " << p.dialog;
    }
}

TEST_F(ClientResources, StringsCarryTheTextsTheWindowsUse)
{
    for (const GivenText &t : kTexts)
        EXPECT_EQ(table->strings.at(t.id), t.text) << "string " << t.id;
    // The operator names follow 5225 by code; the three connectors among them
    // are the words the search parser looks for.
    for (uint32_t code = 1; code <= 26; ++code)
        EXPECT_FALSE(table->strings.at(5225 + code).empty()) << "operator " << code;
    // The MDI window-list entries 1 to 9 take the child's title as insert 1.
    for (uint32_t n = 1; n <= 9; ++n)
        EXPECT_NE(table->strings.at(18113 + n).find("%1"), std::string::npos) << "entry " << n;
    // The log texts with two inserts name the call and its code.
    for (uint32_t id : {20827u, 20828u}) {
        EXPECT_NE(table->strings.at(id).find("%1"), std::string::npos) << id;
        EXPECT_NE(table->strings.at(id).find("%2"), std::string::npos) << id;
    }
}

// The national routines parse these strings: four number characters; a
// separator width of 1 or 2; three character sets that together fit the
// 254-byte set buffers with room for the separators and "+-".
TEST_F(ClientResources, NationalStringsHaveTheFormTheParsersExpect)
{
    EXPECT_EQ(table->strings.at(20622).size(), 4u);
    const std::string &width = table->strings.at(28030);
    EXPECT_TRUE(width == "1" || width == "2") << width;
    size_t sets = table->strings.at(28028).size() + table->strings.at(28029).size() + table->strings.at(28041).size();
    EXPECT_LT(sets + 2 * 2 + 2, 254u);
    for (char d = '0'; d <= '9'; ++d)
        EXPECT_NE(table->strings.at(28029).find(d), std::string::npos) << d;
}

TEST_F(ClientResources, StringsThatTellStatesApartDiffer)
{
    for (const auto &group : kDistinct) {
        std::set<std::string> seen;
        for (uint32_t id : group)
            EXPECT_TRUE(seen.insert(table->strings.at(id)).second) << "string " << id << " repeats another";
    }
}

TEST_F(ClientResources, StringsFitTheBuffersTheyAreLoadedInto)
{
    ExpectStringsFit(kRooms);
}

} // namespace
