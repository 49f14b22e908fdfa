// The phrase text the notebook writes back and the phrase layout of the
// form, apart from any window.
#include "srformint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kqz::srad {
namespace {

OperatorNames Names()
{
    OperatorNames n;
    n.opNames[1] = "=";
    n.opNames[2] = ">";
    n.opNames[6] = "IN";
    n.opNames[14] = "<>";
    return n;
}

TEST(SrFormPhraseText, OnePhraseALineAndItsConnectorALineOfItsOwn)
{
    const OperatorNames n = Names();
    struct Case {
        USHORT op;
        const char *value;
        USHORT connector;
        const char *want;
    } cases[] = {
        {2, "1000", kConnectorAnd, "IF [Amount] > \"1000\"\nAND\n"},
        {14, "a\"\"b", kConnectorOr, "IF [Amount] <> \"a\"\"b\"\nOR\n"},
        {6, "(1,2)", 0, "IF [Amount] IN \"(1,2)\"\n\n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CreatePhraseText(n, "Amount", c.op, c.value, c.connector), c.want) << c.op;
}

// A window 300 wide with lines of 20 and a connector column of 40.
LayoutMetrics Window(LONG height = 200)
{
    return LayoutMetrics{300, height - 10, 20, 40};
}

std::vector<PlacedItem> Of(const std::vector<PlacedItem> &all, PlacedItem::Kind kind)
{
    std::vector<PlacedItem> out;
    for (const PlacedItem &i : all)
        if (i.kind == kind)
            out.push_back(i);
    return out;
}

TEST(SrFormLayout, ItemsThatDoNotFitWrapAtTwiceTheConnectorColumn)
{
    // The subject fits, the operator fits after it, the value does not.
    const auto items = LayOutPhrases(Window(), {{100, 60, 150, false}});
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].x, 40);
    EXPECT_EQ(items[0].y, 170);
    EXPECT_EQ(items[1].x, 140);
    EXPECT_EQ(items[1].y, 170);
    EXPECT_EQ(items[2].x, 80);  // twice the connector column
    EXPECT_EQ(items[2].y, 140); // down by the line height plus 10
}

TEST(SrFormLayout, AConnectorStartsALineAtFiveAndTheNextPhraseFollowsOnIt)
{
    const auto items = LayOutPhrases(Window(), {{50, 30, 60, true}, {50, 30, 60, false}});
    const auto conn = Of(items, PlacedItem::Connector);
    ASSERT_EQ(conn.size(), 1u);
    EXPECT_EQ(conn[0].x, 5);
    EXPECT_EQ(conn[0].y, 140);
    const auto subjects = Of(items, PlacedItem::Subject);
    ASSERT_EQ(subjects.size(), 2u);
    EXPECT_EQ(subjects[1].x, 40);
    EXPECT_EQ(subjects[1].y, 140);
}

TEST(SrFormLayout, AFullWindowContinuesOnAPageWhoseTabIndexesStartAgain)
{
    // 80 high: lines at 50 and 20; a third line would fall below 20.
    std::vector<PhraseWidths> phrases(3, PhraseWidths{50, 30, 60, true});
    phrases.back().connector = false;
    const auto items = LayOutPhrases(Window(80), phrases);
    const auto values = Of(items, PlacedItem::Value);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].page, 0u);
    EXPECT_EQ(values[0].tabIndex, 0);
    EXPECT_EQ(values[1].page, 0u);
    EXPECT_EQ(values[1].tabIndex, 1);
    EXPECT_EQ(values[2].page, 1u);
    EXPECT_EQ(values[2].tabIndex, 0);
    // The connector that found no room opens the new page at its top, at x = 5.
    const auto conn = Of(items, PlacedItem::Connector);
    ASSERT_EQ(conn.size(), 2u);
    EXPECT_EQ(conn[1].page, 1u);
    EXPECT_EQ(conn[1].x, 5);
    EXPECT_EQ(conn[1].y, 50);
}

} // namespace
} // namespace kqz::srad
