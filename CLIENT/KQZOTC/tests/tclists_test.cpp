// Attribute-list texts from the configuration server and sort-exit orders.
#include <gtest/gtest.h>

#include "tclists.h"

namespace kqz::tc {
namespace {

TEST(AttrListText, AcceptsCodeListsAndRefusesAnythingElseWhole)
{
    // The two longest rows pin the length limit: 254 digits still get as far as the range check,
    // while 255 are refused as too long whatever number they would make.
    const std::string longest = std::string(253, '1') + "1"; // 254 characters: one code too big
    struct Case {
        std::string text;
        ListText status;
        // Stays empty for each refused text, so "101,x" does not give back the 101 that stood
        // before the fault.
        std::vector<uint16_t> codes;
    } cases[] = {
        {"101,102,103", ListText::Ok, {101, 102, 103}},
        {"101 102,103", ListText::Ok, {101, 102, 103}}, // blanks as older clients wrote them
        {",5,,", ListText::Ok, {5}},
        {"0,65535", ListText::Ok, {0, 65535}},
        {"61439,61445", ListText::Ok, {61439, 61445}},
        {"", ListText::Empty, {}},
        {" , ", ListText::Empty, {}},
        {"101,x", ListText::NotANumber, {}},
        {"-1", ListText::NotANumber, {}},
        {"101;102", ListText::NotANumber, {}},
        {"65536", ListText::OutOfRange, {}},
        {"99999999999", ListText::OutOfRange, {}},
        {longest, ListText::OutOfRange, {}},
        {std::string(255, '1'), ListText::TooLong, {}},
    };
    for (const Case &c : cases) {
        const ParsedList p = ParseAttrList(c.text);
        EXPECT_EQ(p.status, c.status) << c.text;
        EXPECT_EQ(p.codes, c.codes) << c.text;
    }
}

TEST(AttrListText, SixtyFiveDigitCodesDoNotFitTheField)
{
    // Each code takes five digits and a comma, except that the last has no comma: 60 * 6 - 1 = 359
    // characters. That is over the default limit of 254, but the same text reads back whole when
    // its own length is passed as the limit.
    std::vector<uint16_t> codes(60, 12345);
    const std::string text = FormatAttrList(codes);
    EXPECT_EQ(text.size(), 60u * 6 - 1);
    EXPECT_EQ(ParseAttrList(text).status, ListText::TooLong);
    EXPECT_EQ(ParseAttrList(text, text.size()).codes, codes);
}

TEST(AttrListText, OnlyLibraryAttributesAndTheFourPseudoCodesAreShown)
{
    for (uint16_t shown : {0, 101, 0xEFFF, 0xF003, 0xF004, 0xF005})
        EXPECT_TRUE(IsShownAttr(shown)) << shown;
    for (uint16_t hidden : {0xF000, 0xF001, 0xF002, 0xF006, 0xFFFF})
        EXPECT_FALSE(IsShownAttr(hidden)) << hidden;
}

TEST(SortExitOrder, IsTakenOnlyWhenEveryPlaceComesBackOnce)
{
    // The refused rows are a place given twice, a place outside the count (3 of 0 to 2), too few
    // places and too many. No places for a count of 0 is a whole order.
    struct Case {
        std::vector<uint16_t> places;
        size_t count;
        bool whole;
    } cases[] = {
        {{0, 1, 2}, 3, true},  {{2, 0, 1}, 3, true}, {{}, 0, true},         {{0, 0, 2}, 3, false},
        {{0, 1, 3}, 3, false}, {{0, 1}, 3, false},   {{0, 1, 2}, 2, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsWholeOrder(c.places, c.count), c.whole);
}

} // namespace
} // namespace kqz::tc
