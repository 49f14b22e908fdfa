/*
 * Exercises the rules that accept or refuse attribute limits, attribute page states, work basket
 * entries and route moves, mostly with tables of literal cases. A limit text is judged by the
 * button position of its type and, for a second limit, also against the first one. The validity
 * word is passed by value: UpdateAttrValidity returns a new word and AttrOkUsable judges it, so a
 * test must carry the result from call to call. The work basket and route functions take their
 * whole input in one call. Expectations do not stop a test, so one run reports every failing row.
 */
#include "kqzsawork.h"

#include <gtest/gtest.h>

#include <string>

namespace kqz::sa {
namespace {

// ---- attribute limits ------------------------------------------------------

struct LimitCase {
    const char *text;
    int position;
    // True when the text belongs to the second limit field; the rows for a first limit leave lower
    // at 0.
    bool second;
    // What the second limit is held against: the minimum for strings and integers, the number of
    // places for a decimal.
    int32_t lower;
    bool ok;
    // Stays 0 in each refused row, because the value is compared there as well.
    int32_t value;
};

TEST(SaAttrLimits, RangesOfEachType)
{
    // Rows sit on both sides of a bound, such as 254 and 255. The comparison with the first limit
    // is signed: "-6" fits a short integer but is refused below -5. The number of digits is no
    // measure of overflow, since the 17 characters of "00000000000000012" read as 12 while the 10
    // digits of "2147483648" are one too large.
    const LimitCase cases[] = {
        // fixed-length string: one length of 1 to 254
        {"8", kAttrPosFixed, false, 0, true, 8},
        {"254", kAttrPosFixed, false, 0, true, 254},
        {"255", kAttrPosFixed, false, 0, false, 0},
        {"0", kAttrPosFixed, false, 0, false, 0},
        // variable-length string: the maximum may not go below the minimum
        {"3984", kAttrPosVariable, true, 1, true, 3984},
        {"3985", kAttrPosVariable, true, 1, false, 0},
        {"5", kAttrPosVariable, true, 10, false, 0},
        {"10", kAttrPosVariable, true, 10, true, 10},
        {"-1", kAttrPosVariable, false, 0, false, 0},
        // short integer
        {"-32768", kAttrPosShort, false, 0, true, -32768},
        {"-32769", kAttrPosShort, false, 0, false, 0},
        {"32768", kAttrPosShort, true, -5, false, 0},
        {"-6", kAttrPosShort, true, -5, false, 0},
        // long integer: the whole 32-bit range and nothing beyond it
        {"-2147483648", kAttrPosLong, false, 0, true, INT32_MIN},
        {"2147483647", kAttrPosLong, true, 0, true, INT32_MAX},
        {"2147483648", kAttrPosLong, true, 0, false, 0},
        {"-2147483649", kAttrPosLong, false, 0, false, 0},
        {"99999999999", kAttrPosLong, true, 0, false, 0},
        {"-99999999999", kAttrPosLong, false, 0, false, 0},
        {"00000000000000012", kAttrPosLong, false, 0, true, 12},
        // decimal: places 0 to 14, total digits from the places to 14
        {"2", kAttrPosDecimal, false, 0, true, 2},
        {"5", kAttrPosDecimal, true, 2, true, 5},
        {"15", kAttrPosDecimal, true, 2, false, 0},
        {"1", kAttrPosDecimal, true, 2, false, 0},
        // what a number field cannot hold
        {"", kAttrPosLong, false, 0, false, 0},
        {" ", kAttrPosLong, false, 0, false, 0},
        {"-", kAttrPosLong, false, 0, false, 0},
        {"1x", kAttrPosLong, false, 0, false, 0},
        {" 12 ", kAttrPosLong, false, 0, true, 12},
        // the date and time types have no limits at all
        {"1", kAttrPosDate, false, 0, false, 0},
    };
    for (const LimitCase &c : cases) {
        const LimitValue v = CheckLimitValue(c.text, c.position, c.second, c.lower);
        EXPECT_EQ(v.ok, c.ok) << '"' << c.text << "\" at " << c.position;
        // Compared for refusals too: "255" is a readable number, but a refused fixed length must
        // give 0 and not 255.
        EXPECT_EQ(v.value, c.value) << '"' << c.text << "\" at " << c.position;
    }
}

TEST(SaAttrTypes, ButtonsMapToStoredTypesAndBack)
{
    EXPECT_EQ(AttrTypeOfPosition(kAttrPosFixed), kAttrTypeFixed);
    EXPECT_EQ(AttrTypeOfPosition(kAttrPosDecimal), kAttrTypeDecimal);
    EXPECT_EQ(AttrTypeOfPosition(kAttrPosStamp), kAttrTypeStamp);
    // The positions are walked as consecutive integers. As each one must come back unchanged, no
    // two buttons can share a stored type.
    for (int p = kAttrPosFixed; p <= kAttrPosStamp; ++p)
        EXPECT_EQ(AttrPositionOfType(AttrTypeOfPosition(p)), p);
    // Types the program does not know (5 lies in the gap) show as fixed strings.
    EXPECT_EQ(AttrPositionOfType(5), kAttrPosFixed);
    EXPECT_EQ(AttrPositionOfType(0), kAttrPosFixed);
    // The string-type group is ordered alphabetic, numeric, alphanumeric, extended, none.
    const uint32_t order[] = {1, 8, 2, 4, 16};
    // Positions count from 1 and the array from 0. The stored values are single bits out of button
    // order: position 2 is order[1], which is 8, so a shift by the position would give the wrong
    // type.
    for (int p = 1; p <= 5; ++p) {
        EXPECT_EQ(AttrStringTypeOfPosition(p), order[p - 1]);
        EXPECT_EQ(AttrPositionOfStringType(order[p - 1]), p);
    }
    EXPECT_EQ(AttrPositionOfStringType(0), 1);
    // 3 is the bits 1 and 2 together and matches no single button, so it falls back to the first
    // position just as 0 does.
    EXPECT_EQ(AttrPositionOfStringType(3), 1);
}

// ---- the attribute page's validity ------------------------------------------

TEST(SaAttrValidity, OkNeedsACompletePageAndAChange)
{
    // A new attribute as it opens: fixed string (one limit), the length "8",
    // unchanged on both pages, no name yet.
    uint32_t m = kAttrValidFirst | kAttrValidSecond | kAttrPage1Unchanged | kAttrPage2Unchanged;
    EXPECT_FALSE(AttrOkUsable(m));
    // Recording the name does two things at once: it sets the name's bit and clears the unchanged
    // bit of page 1. OK needs both, a complete page and a change.
    m = UpdateAttrValidity(m, true, kAttrValidName);
    EXPECT_EQ(m & kAttrPage1Unchanged, 0u) << "a typed name changes page 1";
    EXPECT_TRUE(AttrOkUsable(m));
    // Date and time types need only the name.
    EXPECT_TRUE(AttrOkUsable(kAttrValidName | kAttrValidNoLimits));
    // The no-limits bit stands in for the two limits, not for the name; without a name even both
    // valid limits do not help.
    EXPECT_FALSE(AttrOkUsable(kAttrValidNoLimits | kAttrValidFirst | kAttrValidSecond));
    // A blanked limit field makes the page incomplete again.
    EXPECT_FALSE(AttrOkUsable(UpdateAttrValidity(m, false, kAttrValidSecond)));
}

TEST(SaAttrValidity, UndoOfPage2AloneDisablesOkAgain)
{
    const uint32_t filled =
        kAttrValidName | kAttrValidFirst | kAttrValidSecond | kAttrPage1Unchanged | kAttrPage2Unchanged;
    // Nothing is missing here, but both unchanged bits are set, so there is nothing for OK to
    // apply.
    EXPECT_FALSE(AttrOkUsable(filled));
    // The unchanged bits work the other way round from the valid ones: clearing one marks its page
    // as changed.
    const uint32_t page2Changed = UpdateAttrValidity(filled, false, kAttrPage2Unchanged);
    EXPECT_TRUE(page2Changed & kAttrPage1Unchanged) << "page 2 leaves page 1 unchanged";
    EXPECT_TRUE(AttrOkUsable(page2Changed));
    // Setting the bit again is the undo. Page 1 was never touched, so both unchanged bits are set
    // once more and OK goes off.
    EXPECT_FALSE(AttrOkUsable(UpdateAttrValidity(page2Changed, true, kAttrPage2Unchanged)));
}

// ---- work baskets ---------------------------------------------------------------

TEST(SaWorkBasket, ExitModuleNames)
{
    // Eight characters pass ("DAPEXITS") and nine do not ("WBEXIT123"). Letters, digits and $ # @
    // _ are accepted, while separators, points and blanks are refused, so a module name cannot
    // carry a path. The X after \xC4 is no hex digit, which ends the escape and leaves a two-byte
    // name.
    const std::pair<const char *, bool> cases[] = {
        {"WBEXIT", true},   {"A$#@_09z", true}, {"X", true},       {"", false},      {"WBEXIT123", false},
        {"DLL/X", false},   {"../X", false},    {"/tmp/X", false}, {"X.DLL", false}, {"A B", false},
        {"DAPEXITS", true}, {"X\\Y", false},    {"X-Y", false},    {"\xC4X", false},
    };
    for (const auto &[name, ok] : cases)
        EXPECT_EQ(IsExitModuleName(name), ok) << '"' << name << '"';
}

TEST(SaWorkBasket, EntriesCompleteForOk)
{
    struct Case {
        // Filled by position: name, access list, limit group on, limit readable, exit function,
        // exit module. The two flags stand side by side and so do the two texts, so swapping
        // either pair would still compile and change what the rows mean.
        WorkBasketEntries e;
        bool complete;
        const char *why;
    };
    // With the group on, function and module come together or not at all. Blanks around them are
    // ignored, so " WBEXIT " passes, but the 11 characters of "TOOLONGNAME" and a function name of
    // 33 do not. With the group off, neither the unreadable limit nor the lone function counts.
    const Case cases[] = {
        {{"WB1", "AL2", false, true, "", ""}, true, "name and list"},
        {{"  ", "AL2", false, true, "", ""}, false, "blank name"},
        {{"WB1", "", false, true, "", ""}, false, "no access list"},
        {{"WB1", "AL2", false, false, "F", ""}, true, "the group off ignores its fields"},
        {{"WB1", "AL2", true, true, "", ""}, true, "a limit without exit"},
        {{"WB1", "AL2", true, false, "", ""}, false, "an unreadable limit"},
        {{"WB1", "AL2", true, true, "Overload", ""}, false, "function without module"},
        {{"WB1", "AL2", true, true, "", "WBEXIT"}, false, "module without function"},
        {{"WB1", "AL2", true, true, " Overload ", " WBEXIT "}, true, "both, blanks around"},
        {{"WB1", "AL2", true, true, "Overload", "DLL/X"}, false, "a module named by a path"},
        {{"WB1", "AL2", true, true, "Overload", "TOOLONGNAME"}, false, "a module name too long"},
        {{"WB1", "AL2", true, true, std::string(33, 'F'), "WBEXIT"}, false, "a function name too long"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WorkBasketComplete(c.e), c.complete) << c.why;
}

// ---- workflow routes --------------------------------------------------------------

TEST(SaRoute, ButtonsAtTheEnds)
{
    struct Case {
        // The selection is an index from 0, with -1 for none; with three steps, 2 is the last.
        long steps, selected;
        bool up, down, remove;
    };
    // Up needs a step before the selected one and down a step after it, so a single step can move
    // neither way. Remove follows the number of steps and not the selection: with three steps and
    // none selected it stays on.
    const Case cases[] = {
        {0, -1, false, false, false}, {1, 0, false, false, true}, {3, 0, false, true, true},
        {3, 1, true, true, true},     {3, 2, true, false, true},  {3, -1, false, false, true},
    };
    for (const Case &c : cases) {
        const RouteButtons b = RouteButtonsFor(c.steps, c.selected);
        EXPECT_EQ(b.up, c.up) << c.steps << " " << c.selected;
        EXPECT_EQ(b.down, c.down) << c.steps << " " << c.selected;
        EXPECT_EQ(b.remove, c.remove) << c.steps << " " << c.selected;
    }
}

} // namespace
} // namespace kqz::sa
