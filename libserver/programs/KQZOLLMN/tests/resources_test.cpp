/*
 * The library server's resource module, loaded by name as its main program
 * loads it: every id the program asks for is there with its kind, the menu
 * carries every command the main window handles, and the strings the program
 * uses as printf formats take exactly the arguments it passes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "resmodule.h"

namespace {

namespace res = kqz::win::res;

using Kind = kqz::win::test::ResKind;
using Ids = kqz::win::test::ResIds;
using kqz::win::test::CollectMenuIds;

const Ids kIds[] = {
    {Kind::Menu, {1}},
    {Kind::Accel, {1}},
    {Kind::Pointer, {1}},
    {Kind::HelpTable, {10}},
    {Kind::String, {1,  11, 12, 13, 14, 16, 22, 23, 24, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35,  36, 37,
                    38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 50, 51, 52, 53, 54, 55, 66, 102, 111}},
};

// The commands of the main and status windows; the colour items are added below.
const uint16_t kCommands[] = {616, 618, 602,  601,  4000, 4001, 604,  605,  606,  607,  609,  610,  611, 612,
                              613, 614, 2050, 2150, 2251, 2252, 3000, 3001, 3002, 3003, 3004, 3005, 3006};

// The colour menus: an element's base plus 1 (default) to 17 (brown).
const uint16_t kColourBases[] = {619, 719, 819, 919, 1919, 2919, 3919};

struct Format {
    uint32_t id;
    const char *conversions; // the printf conversions, in order
};

const Format kFormats[] = {
    {66, "ss"}, {111, "d"}, {50, "ds"}, {51, "d"}, {53, "ds"},
};

std::string Conversions(const std::string &s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%')
            continue;
        ++i;
        while (i < s.size() && strchr("-+ #0123456789.hl", s[i]))
            ++i;
        if (i < s.size() && s[i] != '%')
            out += s[i];
    }
    return out;
}

class LibraryServerResources : public kqz::win::test::ResourceModuleTest {
protected:
    void SetUp() override { Load("KQZOLLMN"); }
};

TEST_F(LibraryServerResources, EveryIdIsThereWithItsKind)
{
    kqz::win::test::ExpectEveryId(*table, kIds);
    HPOINTER icon = WinLoadPointer(HWND_DESKTOP, hmod, 1);
    EXPECT_NE(icon, 0u);
    WinDestroyPointer(icon);
    for (auto &item : table->helpTables.at(10))
        EXPECT_TRUE(table->helpSubTables.count(item.subtable)) << "window " << item.window;
}

TEST_F(LibraryServerResources, MenuCarriesEveryCommandOfTheMainWindow)
{
    ASSERT_TRUE(table->menus.count(1));
    std::set<uint16_t> ids;
    CollectMenuIds(table->menus.at(1).items, &ids);
    for (uint16_t id : kCommands)
        EXPECT_TRUE(ids.count(id)) << "item " << id;
    for (uint16_t base : kColourBases)
        for (uint16_t offset = 1; offset <= 17; ++offset)
            EXPECT_TRUE(ids.count(base + offset)) << "colour item " << base + offset;
}

// A format string with other conversions than the arguments passed would read
// arguments that are not there.
TEST_F(LibraryServerResources, FormatStringsTakeTheArgumentsThatArePassed)
{
    for (const Format &f : kFormats) {
        ASSERT_TRUE(table->strings.count(f.id)) << "string " << f.id;
        EXPECT_EQ(Conversions(table->strings.at(f.id)), f.conversions) << "string " << f.id;
    }
    // Texts shown as they are carry no conversion at all.
    for (auto &[id, text] : table->strings) {
        bool isFormat = false;
        for (const Format &f : kFormats)
            isFormat |= f.id == id;
        if (!isFormat) {
            EXPECT_EQ(Conversions(text), "") << "string " << id;
        }
    }
}

} // namespace
