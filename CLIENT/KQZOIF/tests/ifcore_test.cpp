// The index form's window-free rules: the folder-key criterion stays one
// literal whatever the value holds, the option words of KQZ_DA_OPTS, the
// exit record's packed head and the bounded reading of a save-record exit's
// messages.
#include "ifcore.h"

#include "kqzdbcs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::ifm;

// A value of one quote comes out as four in a row: the quote that opens the literal, the doubled
// pair for the value and the quote that closes it. The last case uses 65535, the largest USHORT,
// so the attribute number has to be printed unsigned.
TEST(KeyCriterion, EveryQuoteIsDoubledAndTheValueStaysOneLiteral)
{
    struct Case {
        USHORT attr;
        const char *value;
        const char *want;
    };
    const Case cases[] = {
        {17, "99", "A17 EQ \"99\""},
        {3, "", "A3 EQ \"\""},
        {3, "Say \"hi\"", "A3 EQ \"Say \"\"hi\"\"\""},
        {3, "\"", "A3 EQ \"\"\"\""},
        // What would close the literal and add a condition stays inside it.
        {3, "x\" OR A1 EQ \"y", "A3 EQ \"x\"\" OR A1 EQ \"\"y\""},
        {65535, "a AND b", "A65535 EQ \"a AND b\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KeyCriterion(c.attr, c.value), c.want) << c.value;
    // A null value gives the same criterion as an empty one, a whole condition with an empty
    // literal, so a caller need not test for it first.
    EXPECT_EQ(KeyCriterion(5, nullptr), "A5 EQ \"\"");
}

// An option counts when it is a whole word between commas. The cases with one letter more at the
// end and with "no" in front would both pass a plain substring search, and the empty words of ",,"
// match nothing.
TEST(Options, WordsAreFoundWithoutRegardToCaseOrBlanks)
{
    struct Case {
        const char *options;
        bool found;
    };
    const Case cases[] = {
        {"REMOVEONNOINDEX", true},
        {"removeonnoindex", true},
        {"a,RemoveOnNoIndex,b", true},
        {" removeonnoindex ", true},
        {"x, removeonnoindex", true},
        {"removeonnoindexx", false},
        {"remove,onnoindex", false},
        {"", false},
        {",,", false},
        {nullptr, false},
        {"removeonnoindex,", true},
        {"noremoveonnoindex", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HasOption(c.options, "REMOVEONNOINDEX"), c.found) << (c.options ? c.options : "(none)");
}

TEST(ExitHead, FieldsLandAtTheirPackedOffsets)
{
    UXITEMSTRUCT h{};
    // Seventeen bytes are the sixteen characters of the identifier and its closing zero.
    std::memcpy(h.achItemID, "A1001001A20L12B1", 17);
    std::memcpy(h.achWorkBasketID, "B2002002B30M23C2", 17);
    h.fNoIndex = 1;
    h.usStoredClass = 0x1234;
    h.usIndexClass = 0x5678;
    std::strcpy(h.szUserID, "CLERK1");
    std::strcpy(h.szCreatorID, "clerk1");
    h.usVersion = UX_VERSION;
    h.usCount = 7;
    const HeadWords w = PackHead(h);
    // The words are taken apart low byte first, so b[n] is the byte at packed offset n whatever
    // the byte order of the machine. The offsets follow from the sizes: 4 + 17 = 21 for the
    // basket, 21 + 17 = 38 for the flag, 46 + 9 = 55 for the creator.
    unsigned char b[UXHEAD_WORDS * 4];
    for (size_t i = 0; i < UXHEAD_WORDS; ++i)
        for (int k = 0; k < 4; ++k)
            b[4 * i + k] = static_cast<unsigned char>(w.w[i] >> (8 * k));
    EXPECT_EQ(w.w[0], 0u) << "the session does not travel in a word";
    EXPECT_EQ(std::memcmp(b + 4, "A1001001A20L12B1", 17), 0);
    EXPECT_EQ(std::memcmp(b + 21, "B2002002B30M23C2", 17), 0);
    EXPECT_EQ(b[38], 1);
    EXPECT_EQ(b[42] | b[43] << 8, 0x1234);
    EXPECT_EQ(b[44] | b[45] << 8, 0x5678);
    EXPECT_STREQ(reinterpret_cast<const char *>(b + 46), "CLERK1");
    EXPECT_STREQ(reinterpret_cast<const char *>(b + 55), "clerk1");
    // The shift binds before the OR, so a count of 7 adds 0x70000 to the version. TwoMessages in
    // ifexit.cpp gets its count back by shifting the same word right by 16.
    EXPECT_EQ(w.countWord, UX_VERSION | 7u << 16) << "the version low, the count high";
}

// Builds the block an exit answers with: each text with its zero, then one empty text as the end.
// {"ab", "c"} becomes a b 0 c 0 0, and an empty list is a single zero.
std::vector<char> List(const std::vector<std::string> &texts)
{
    std::vector<char> out;
    for (const std::string &t : texts) {
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

TEST(ExitMessages, AreReadUpToTheEmptyTextWithTheirAttributes)
{
    const std::vector<char> list = List({"Amount too high", "Customer unknown"});
    const USHORT ids[] = {12, 99};
    const auto got = ReadExitMessages(list.data(), ids);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].text, "Amount too high");
    EXPECT_EQ(got[0].attrId, 12);
    EXPECT_EQ(got[1].text, "Customer unknown");
    EXPECT_EQ(got[1].attrId, 99);
    EXPECT_TRUE(ReadExitMessages(nullptr, ids).empty());
    const std::vector<char> none = List({});
    EXPECT_TRUE(ReadExitMessages(none.data(), ids).empty());
}

TEST(ExitMessages, ATextWithoutItsEndIsCutAndEndsTheList)
{
    // Exactly the contract's size without a zero: nothing beyond it is read.
    std::vector<char> block(kExitMessageSize, 'x');
    // There is one attribute number for one text, so a reader that went on after the cut text
    // would also run past this array.
    const USHORT ids[] = {4};
    const auto got = ReadExitMessages(block.data(), ids);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, std::string(kExitMessageSize - 1, 'x'));
    EXPECT_EQ(got[0].attrId, 4);
}

TEST(ExitMessages, ACutNeverSplitsAMultiByteCharacter)
{
    // The locale has to be set before initdbcs, and the test goes on only when that answers 1,
    // since the cut below depends on multi-byte characters being recognised.
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(initdbcs(), 1u);
    // "é" in the last two bytes: cutting to the contract's size less one would split it.
    std::vector<char> block(kExitMessageSize, 'x');
    block[kExitMessageSize - 2] = static_cast<char>(0xC3);
    block[kExitMessageSize - 1] = static_cast<char>(0xA9);
    // Null attribute numbers are accepted as well: the text is still read.
    const auto got = ReadExitMessages(block.data(), nullptr);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, std::string(kExitMessageSize - 2, 'x')) << "the character is dropped whole";
}

TEST(ExitMessages, NoMoreThanTheContractsCountAreRead)
{
    std::vector<std::string> many(kExitMessagesMax + 5, "m");
    const std::vector<char> list = List(many);
    // The list holds five texts too many but there are numbers for the permitted count alone, so
    // the limit has to hold for both arrays.
    std::vector<USHORT> ids(kExitMessagesMax, 1);
    EXPECT_EQ(ReadExitMessages(list.data(), ids.data()).size(), kExitMessagesMax);
}

TEST(ClassOrder, IdsInOrderSeparatedByCommas)
{
    // The order given is kept, not sorted, and no comma follows the last number.
    EXPECT_EQ(ClassOrderText({}), "");
    EXPECT_EQ(ClassOrderText({7}), "7");
    EXPECT_EQ(ClassOrderText({7, 12, 3}), "7,12,3");
}

} // namespace
