// Strings, token lists, item ids, reserved class names and the byte scramble.
#include <cstring>
#include <string>
#include <vector>

#include "kqzaustr.h"
#include "text_fixture.h"

namespace {

using StringsTest = TextTest;

TEST_F(StringsTest, StrCopyCutsOnCharacterBoundaries)
{
    struct Row {
        const char *source;
        uint16_t size;
        const char *expected;
    } rows[] = {
        {"ABCDEF", 4, "ABC"},
        {"ABCDEF", 7, "ABCDEF"},
        {"ABCDEF", 6, "ABCDE"},
        {"ABCDEF", 1, ""},
        {"AB\xC3\xA9", 4, "AB"}, // a two-byte character that would be split stays out whole
        {"AB\xC3\xA9", 5, "AB\xC3\xA9"},
        {"A\xE2\x82\xAC"
         "B",
         4, "A"}, // three bytes, cut at the second
        {"", 4, ""},
    };
    for (const Row &r : rows) {
        char dest[16];
        std::memset(dest, 'x', sizeof dest);
        EXPECT_EQ(StrCopy(dest, r.source, r.size), dest);
        EXPECT_STREQ(dest, r.expected) << r.source << " size " << r.size;
    }
    char untouched[2] = {'q', 0};
    StrCopy(untouched, "ABC", 0);
    EXPECT_EQ(untouched[0], 'q') << "a size of 0 writes nothing";
}

std::vector<std::string> Tokens(const char *whole, const char *delimiter, uint16_t size = 32)
{
    std::vector<std::string> out;
    const char *cursor = nullptr;
    char dest[64];
    while (StrNextToken(whole, &cursor, dest, delimiter, size)) {
        out.emplace_back(dest);
        if (out.size() > 10)
            break; // a cursor that never advances
    }
    return out;
}

TEST_F(StringsTest, StrNextTokenSplitsAtTheDelimiterString)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Tokens("a;;b", ";;"), (V{"a", "b"}));
    EXPECT_EQ(Tokens("a,,b", ","), (V{"a", "", "b"}));
    EXPECT_EQ(Tokens("a,b,", ","), (V{"a", "b"})) << "no empty last token";
    EXPECT_EQ(Tokens("", ","), V{});
    EXPECT_EQ(Tokens("abc", ","), V{"abc"});
    EXPECT_EQ(Tokens("abcdef,gh", ",", 4), (V{"abc", "gh"})) << "cut, and still past the delimiter";
    EXPECT_EQ(Tokens("abc,de", ""), V{"abc,de"}) << "an empty delimiter never stalls the cursor";
    EXPECT_EQ(Tokens("abc,de", nullptr), V{"abc,de"});
}

TEST_F(StringsTest, StrNextTokenKeepsOneCursorPerCaller)
{
    const char *c1 = nullptr, *c2 = nullptr;
    char d1[8], d2[8];
    ASSERT_TRUE(StrNextToken("a,b", &c1, d1, ",", 8));
    ASSERT_TRUE(StrNextToken("x,y", &c2, d2, ",", 8));
    ASSERT_TRUE(StrNextToken("a,b", &c1, d1, ",", 8));
    EXPECT_STREQ(d1, "b");
    EXPECT_STREQ(d2, "x");
}

TEST_F(StringsTest, TokenListsCountAttachAndRemove)
{
    EXPECT_EQ(CountTokens(""), 0);
    EXPECT_EQ(CountTokens("x"), 1);
    EXPECT_EQ(CountTokens("x,y,z"), 3);
    EXPECT_EQ(CountTokens(nullptr), 0);

    struct Remove {
        const char *list, *token, *expected;
    } removes[] = {
        {"a,b,c", "b", "a,c"}, {"a,b,c", "a", "b,c"}, {"a,b,c", "c", "a,b"}, {"a,b,c", "x", "a,b,c"},
        {"a", "a", ""},        {"ab,a", "a", "ab"},   {"a,a", "a", "a"},     {"", "a", ""},
    };
    for (const Remove &r : removes) {
        char list[32];
        std::strcpy(list, r.list);
        EXPECT_EQ(RemoveToken(list, r.token), 1u);
        EXPECT_STREQ(list, r.expected) << r.token << " from " << r.list;
    }

    char list[8] = "";
    EXPECT_EQ(AttachToken(list, "d", sizeof list), 1u);
    EXPECT_STREQ(list, "d");
    std::strcpy(list, "a,b");
    EXPECT_EQ(AttachToken(list, "d", sizeof list), 1u);
    EXPECT_STREQ(list, "a,b,d");
    EXPECT_EQ(AttachToken(list, "ef", sizeof list), 0u) << "a,b,d,ef needs 9 bytes";
    EXPECT_STREQ(list, "a,b,d");
    EXPECT_EQ(AttachToken(list, "e", sizeof list), 1u);
    EXPECT_STREQ(list, "a,b,d,e");
}

TEST_F(StringsTest, RemoveTokenLeavesTheThreadsTokenizingAlone)
{
    char text[] = "p q r";
    ASSERT_STREQ(PlixStrTok(text, " "), "p");
    char list[] = "a,b";
    RemoveToken(list, "a");
    EXPECT_STREQ(PlixStrTok(nullptr, " "), "q");
}

TEST_F(StringsTest, StripBlanksAndItemIds)
{
    struct Row {
        const char *in, *out;
    } rows[] = {{"ab  ", "ab"}, {"   ", ""}, {"a b", "a b"}, {"", ""}};
    for (const Row &r : rows) {
        char t[8];
        std::strcpy(t, r.in);
        PlixStripBlanks(t);
        EXPECT_STREQ(t, r.out);
    }

    UID a, b;
    ClearUid(a);
    EXPECT_EQ(std::string(a, UID_LENGTH), std::string(17, '0'));
    EXPECT_EQ(IsNullUid(a), 1u);
    std::memcpy(b, "0ABCDEFGHIJKLMNOP", UID_LENGTH);
    EXPECT_EQ(IsNullUid(b), 1u) << "any id that begins with 0";
    std::memcpy(b, "A1234567890123456", UID_LENGTH);
    EXPECT_EQ(IsNullUid(b), 0u);
    CopyUid(a, b);
    EXPECT_EQ(CompareUids(a, b), 1u);
    a[16] = 'x';
    EXPECT_EQ(CompareUids(a, b), 0u);
    EXPECT_EQ(CompareUids(nullptr, b), 0u);
    EXPECT_EQ(CompareUids(a, nullptr), 0u);
    char text[18];
    std::memset(text, 'z', sizeof text);
    EXPECT_STREQ(UidToString(text, b), "A1234567890123456");
}

TEST_F(StringsTest, ReservedClassNames)
{
    struct Row {
        const char *name;
        uint16_t kind;
    } rows[] = {
        {"KQZ$CC", 1},   {"KQZ$WB", 2},    {"KQZ$WF", 3}, {"KQZ$INDX", 4},  {"*KQZ$INDX", 4},
        {"KQZ$VIEW", 5}, {"*KQZ$VIEW", 5}, {"KQZ$SC", 7}, {"KQZ$INDX2", 8}, {"MYKQZ$WB", 8},
        {"**KQZ$WB", 8}, {"INVOICES", 0},  {"kqz$wb", 0}, {"", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(IsReservedClass(r.name), r.kind) << r.name;
    EXPECT_EQ(IsReservedClass(nullptr), 0);
}

TEST_F(StringsTest, ScrambleKeepsZeroAndComesBackForEveryByte)
{
    // Every byte value at positions whose offsets wrap past 255.
    std::vector<unsigned char> plain(600);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<unsigned char>(i * 7 + i / 256);
    std::vector<unsigned char> scrambled(plain.size()), back(plain.size());
    ASSERT_EQ(Encript(plain.data(), scrambled.data(), static_cast<uint16_t>(plain.size())), 1u);
    for (size_t i = 0; i < plain.size(); ++i)
        EXPECT_EQ(scrambled[i] == 0, plain[i] == 0) << i;
    EXPECT_NE(scrambled, plain);
    ASSERT_EQ(Decript(scrambled.data(), back.data(), static_cast<uint16_t>(plain.size())), 1u);
    EXPECT_EQ(back, plain);
    for (unsigned b = 0; b < 256; ++b) {
        unsigned char in = static_cast<unsigned char>(b), s, out;
        Encript(&in, &s, 1);
        Decript(&s, &out, 1);
        EXPECT_EQ(out, in);
    }
    // In place, stopping at no NUL.
    unsigned char text[] = {'a', 0, 'b'};
    Encript(text, text, 3);
    EXPECT_EQ(text[1], 0);
    Decript(text, text, 3);
    EXPECT_EQ(text[0], 'a');
    EXPECT_EQ(text[2], 'b');
}

TEST_F(StringsTest, ConfigurationStringPlaceholders)
{
    char dest[4] = "abc";
    EXPECT_EQ(LoadCfgString(nullptr, dest), 1u);
    EXPECT_STREQ(dest, "");
    EXPECT_EQ(LoadCfgString(nullptr, nullptr), 0u);
    EXPECT_EQ(SaveLineAndFile(), 0u);
}

} // namespace
