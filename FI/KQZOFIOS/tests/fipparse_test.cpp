// The search expression parser: expression texts against the node arrays
// they must give, written as one line per array ("op@attr=value,value" per
// node, root first), or against the code of a refused expression.
#include "kqzfmsearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Compares raw bytes, so it covers reserved fields and pointers that a check by member might leave
// out. A length of 0 counts as zero.
bool AllZero(const void *p, size_t n)
{
    const auto *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i])
            return false;
    return true;
}

// One node as text; a field that breaks the node's form shows as "!".
std::string Describe(const ITEMSEARCHCRITERION &nd)
{
    std::string out = std::to_string(nd.usOperator);
    const ITEMSEARCHOPERAND &a = nd.Operand1;
    const ITEMSEARCHOPERAND &b = nd.Operand2;
    // A connective stands for its place in the tree alone, so its attribute and both operands must
    // be empty. A stray value adds the "!" and the comparison with the wanted line fails.
    if (nd.usOperator == FM_OP_AND || nd.usOperator == FM_OP_OR || nd.usOperator == FM_OP_NOT) {
        if (nd.sAttribute != 0 || !AllZero(&a, sizeof a) || !AllZero(&b, sizeof b))
            out += "!";
        return out;
    }
    out += "@" + std::to_string(nd.sAttribute);
    // The attribute is stored in the node and again in the operand, and both must agree. The value
    // type is text even for numbers, so 4 appears as the characters of the literal.
    if (a.sAttribute != nd.sAttribute || a.lValueType != FM_VT_VARCHAR ||
        !AllZero(a.abReserved1, sizeof a.abReserved1) || !AllZero(a.abReserved2, sizeof a.abReserved2))
        out += "!";
    if (nd.usOperator == FM_OP_ISNULL || nd.usOperator == FM_OP_ISNOTNULL) {
        if (a.sValueLength != FM_VL_NONE || a.value.pszValue || !AllZero(&b, sizeof b))
            out += "!";
        return out;
    }
    // Returns at once, because a string must not be built from a null pointer.
    if (a.sValueLength != FM_VL_TEXT || !a.value.pszValue)
        return out + "!";
    out += "=" + std::string(a.value.pszValue);
    // The two range operators are the ones with a second operand, held to the same form as the
    // first. For the others it has to be zero throughout.
    if (nd.usOperator == FM_OP_BETWEEN || nd.usOperator == FM_OP_NOTBETWEEN) {
        if (b.sAttribute != nd.sAttribute || b.lValueType != FM_VT_VARCHAR || b.sValueLength != FM_VL_TEXT ||
            !b.value.pszValue)
            return out + "!";
        out += "," + std::string(b.value.pszValue);
    } else if (!AllZero(&b, sizeof b)) {
        out += "!";
    }
    return out;
}

// Joins the nodes in array order, so "7|1@2=2|1@1=1" is an OR followed by its two comparisons. No
// nodes give an empty text.
std::string Describe(const EXPRDATA &e)
{
    std::string out;
    for (USHORT i = 0; i < e.usNumExpr; ++i)
        out += (i ? "|" : "") + Describe(e.pLibExpressions[i]);
    return out;
}

// The parse of a text as its node line, or "rc <code>".
std::string Parse(const std::string &text)
{
    // The fields are compared after a refusal too, so the parser has to set them on both ways out.
    EXPRDATA e;
    const USHORT rc = ParseSearchExpression(text.c_str(), &e);
    if (rc != e.usRC)
        return "usRC differs";
    if (rc != 0) {
        // A refused parse must leave nothing to free, which is why this branch returns without
        // FreeSearchExpression.
        if (e.pLibExpressions || e.lhStrTab || e.usNumExpr)
            return "left over after " + std::to_string(rc);
        return "rc " + std::to_string(rc);
    }
    // The array is null exactly when the count is 0, as for an empty or blank text, which is
    // accepted.
    if ((e.usNumExpr == 0) != (e.pLibExpressions == nullptr))
        return "node array and count disagree";
    // The line is built before the free because the literals are read from the result's own table.
    std::string out = Describe(e);
    FreeSearchExpression(&e);
    if (e.pLibExpressions || e.lhStrTab)
        return "not freed";
    return out;
}

// Drops the code, since the offset counts for refused texts as well as accepted ones, and reads it
// before the result is freed.
USHORT Offset(const char *text)
{
    EXPRDATA e;
    (void)ParseSearchExpression(text, &e);
    const USHORT offset = e.usErrorOffset;
    FreeSearchExpression(&e);
    return offset;
}

std::string Repeat(const std::string &s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n; ++i)
        out += s;
    return out;
}

// In nodes the operand on the right comes before the one on the left. "A1 EQ 1 OR A2 EQ 2 AND A3
// EQ 3" gives "7|6|1@3=3|1@2=2|1@1=1": the OR, its right side (the AND with A3, then A2), and last
// A1.
struct Case {
    const char *name;
    std::string text;
    std::string nodes; // or "rc 6308"
};

// gtest finds this overload through the type's namespace and prints the name instead of the
// object, whose text may be thousands of characters long.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

// Must stand before kCases. Both are set up at run time in the order of their definition, and the
// table copies this string.
const std::string kSyntax = "rc 6308";

// clang-format off
const Case kCases[] = {
    {"empty", "", ""},
    {"blanks only", " \t\r\n ", ""},
    {"empty parentheses", "()", kSyntax},
    {"one comparison", "A12 EQ 'abc'", "1@12=abc"},
    {"keywords in any case", "a12 eq 'abc' aNd A3 Lt 4", "6|4@3=4|1@12=abc"},
    {"integer", "A1 GT -42", "3@1=-42"},
    {"decimals", "A1 LT -.5 OR A2 GEQ 12. OR A3 LEQ +1.25", "7|14@3=+1.25|7|13@2=12.|4@1=-.5"},
    {"time stamp after a relation", "A1 EQ 2024-02-29-10.11.12.000001", "1@1=2024-02-29-10.11.12.000001"},
    {"date after EQ", "A1 EQ 2024-02-29", kSyntax},
    {"time after EQ", "A1 EQ 10.11.12", kSyntax},
    {"dates between", "A1 BETWEEN 2024-01-01 2024-12-31", "10@1=2024-01-01,2024-12-31"},
    {"times between", "A1 <=> 08.00.00 17.30.00", "10@1=08.00.00,17.30.00"},
    {"texts not between", "A1 NOTBETWEEN 'a' \"m\"", "15@1=a,m"},
    {"numbers not between", "A1 >=< 1 9", "15@1=1,9"},
    {"bounds of two kinds", "A1 BETWEEN 1 2.5", kSyntax},
    {"AND between the bounds", "A1 BETWEEN 1 AND 2", kSyntax},
    {"one bound", "A1 BETWEEN 1", kSyntax},
    {"EQ NULL", "A7 EQ NULL", "16@7"},
    {"NEQ NULL", "A7 <> null", "17@7"},
    {"LIKE NULL", "A7 LIKE NULL", kSyntax},
    {"NULL after GT", "A7 GT NULL", kSyntax},
    {"NOT binds to one comparison", "NOT A1 EQ 1 AND A2 EQ 2", "6|1@2=2|8|1@1=1"},
    {"NOT over parentheses", "NOT (A1 EQ 1 AND A2 EQ 2)", "8|6|1@2=2|1@1=1"},
    {"AND before OR", "A1 EQ 1 OR A2 EQ 2 AND A3 EQ 3", "7|6|1@3=3|1@2=2|1@1=1"},
    {"OR from the left", "A1 EQ 1 OR A2 EQ 2 OR A3 EQ 3", "7|1@3=3|7|1@2=2|1@1=1"},
    {"parentheses first", "(A1 EQ 1 OR A2 EQ 2) AND A3 EQ 3", "6|1@3=3|7|1@2=2|1@1=1"},
    {"symbol connectives", "A1 == 1 | A2 == 2 & ^ A3 == 3", "7|6|8|1@3=3|1@2=2|1@1=1"},
    {"every relation keyword",
     "A1 EQ 1 & A1 NEQ 1 & A1 GT 1 & A1 LT 1 & A1 LIKE 'x' & A1 NOTLIKE 'x' & A1 IN 1 & A1 NOTIN 1 & A1 GEQ 1 & A1 LEQ 1",
     "6|14@1=1|6|13@1=1|6|12@1=1|6|11@1=1|6|9@1=x|6|5@1=x|6|4@1=1|6|3@1=1|6|2@1=1|1@1=1"},
    {"every relation symbol",
     "A1 == 1 & A1 <> 1 & A1 > 1 & A1 < 1 & A1 % 'x' & A1 ^% 'x' & A1 -> 1 & A1 <- 1 & A1 >= 1 & A1 <= 1",
     "6|14@1=1|6|13@1=1|6|12@1=1|6|11@1=1|6|9@1=x|6|5@1=x|6|4@1=1|6|3@1=1|6|2@1=1|1@1=1"},
    {"item type", "A61441 EQ 1", "1@-3=1"},
    {"known system attributes", "A61440 EQ 'x' & A61442 EQ 1 & A61446 EQ 33 & A61447 GT 1 & A61448 LT 1 & A61449 LT 1",
     "6|4@-7=1|6|4@-8=1|6|3@-10=1|6|1@-9=33|6|1@-5=1|1@-1=x"},
    {"unknown system attribute", "A61450 EQ 'name'", "1@-999=name"},
    {"attribute with a plus sign", "A+5 EQ 1", "1@5=1"},
    {"negative attribute", "a-1 <> NULL", "17@-1"},
    {"lone equals sign skipped", "A1 = 5", kSyntax},
    {"keyword needs no word boundary", "A1 EQ 1 ORDER", kSyntax},
    {"attribute alone", "A1", kSyntax},
    {"value alone", "'x'", kSyntax},
    {"unbalanced parenthesis", "(A1 EQ 1", kSyntax},
    {"dangling AND", "A1 EQ 1 AND", kSyntax},
    {"doubled single quote", "A1 EQ 'it''s'", "1@1=it's"},
    {"single quote open to the end", "A1 EQ 'open end", "1@1=open end"},
    {"backslash and its character", "A1 EQ 'a\\bc'", "1@1=a c"},
    {"double-byte character keeps its bytes", "A1 EQ '\xC3\xA9t\xC3\xA9'", "1@1=\xC3\xA9t\xC3\xA9"},
    {"doubled double quote", "A1 EQ \"say \"\"hi\"\"\"", "1@1=say \"hi\""},
    {"line end in double quotes", "A1 EQ \"one  \n\t two\"", "1@1=one two"},
    {"blanks in double quotes kept", "A1 EQ \"a  \tb\"", "1@1=a  \tb"},
    {"double quote open to the end", "A1 EQ 1 AND A2 EQ \"never closed", kSyntax},
    {"double quote open after a whole expression", "A1 EQ 1 \"never closed", "1@1=1"},
    {"150 parentheses", Repeat("(", 150) + "A1 EQ 1" + Repeat(")", 150), kSyntax},
    {"150 NOTs", Repeat("NOT ", 150) + "A1 EQ 1", kSyntax},
    {"100 parentheses", Repeat("(", 100) + "A1 EQ 1" + Repeat(")", 100),
     "1@1=1"},
    {"quoted literal at its room", "A1 EQ '" + std::string(FM_PARSE_LITERAL_MAX - 1, 'x') + "'",
     "1@1=" + std::string(FM_PARSE_LITERAL_MAX - 1, 'x')},
    {"quoted literal beyond its room", "A1 EQ '" + std::string(FM_PARSE_LITERAL_MAX, 'x') + "'", kSyntax},
    {"double-quoted literal beyond its room", "A1 EQ \"" + std::string(FM_PARSE_LITERAL_MAX, 'x') + "\"", kSyntax},
    {"token beyond the scanner's buffer", "A1 EQ " + std::string(FM_PARSE_BUFFER + 1, '7'), kSyntax},
};
// clang-format on

class ParseCases : public ::testing::TestWithParam<Case> {};

TEST_P(ParseCases, GiveTheirNodesOrCode)
{
    // The message is cut to 200 characters because the cases at the literal and buffer limits are
    // very long.
    EXPECT_EQ(Parse(GetParam().text), GetParam().nodes) << GetParam().text.substr(0, 200);
}

// gtest takes letters, digits and underscores in a test name, so the rest is replaced: "A-B c"
// would become "A_B_c". Two case names that differ in such characters alone would collide. The
// cast keeps isalnum away from negative values.
INSTANTIATE_TEST_SUITE_P(Expressions, ParseCases, ::testing::ValuesIn(kCases), [](const auto &info) {
    std::string n;
    for (const char *p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

// 250 comparisons joined by 249 ORs fill 499 parse items; one more
// comparison and its OR do not fit the 500.
TEST(ParseLimits, FiveHundredItems)
{
    // Builds a chain of n comparisons and n - 1 ORs, which is 2n - 1 items.
    auto ors = [](size_t comparisons) {
        std::string s = "A1 EQ 1";
        for (size_t i = 1; i < comparisons; ++i)
            s += " OR A1 EQ 1";
        return s;
    };
    const std::string fits = Parse(ors(250));
    // The separators are counted: 250 + 249 = 499 nodes have 498 between them.
    EXPECT_EQ(std::count(fits.begin(), fits.end(), '|'), 498) << fits.substr(0, 80);
    EXPECT_EQ(fits.find('!'), std::string::npos);
    // 251 + 250 = 501 items, one above the limit. The refusal must be a syntax code, not a cut
    // result.
    EXPECT_EQ(Parse(ors(251)), kSyntax);
}

// The deepest nesting the automaton holds: its start and the reset step, one
// entry per parenthesis, and the three of the comparison make 150.
TEST(ParseLimits, NestingUpToTheStack)
{
    // 2 + 145 + 3 = 150 fills the stack exactly, and one more parenthesis on the next line makes
    // 151.
    EXPECT_EQ(Parse(Repeat("(", 145) + "A1 EQ 1" + Repeat(")", 145)), "1@1=1");
    EXPECT_EQ(Parse(Repeat("(", 146) + "A1 EQ 1" + Repeat(")", 146)), kSyntax);
}

// A literal left open does not reach into the next parse.
TEST(ParseState, OpenLiteralDoesNotCarryOver)
{
    // The order of the three parses is the test. The first ends inside a literal and is refused,
    // and the second must start clean.
    EXPECT_EQ(Parse("A1 EQ 1 AND A2 EQ \"open"), kSyntax);
    // This one is accepted although a quote opens after the whole expression, so an open literal
    // is left behind by a successful parse too, and the third must not see it.
    EXPECT_EQ(Parse("A2 EQ 'x'\""), "1@2=x");
    EXPECT_EQ(Parse("A3 EQ 3"), "1@3=3");
}

// Equal literals share the string table's copy, and the table is the
// result's: the texts stay valid until the result is freed.
TEST(ParseState, LiteralsLiveInTheResultsTable)
{
    EXPECT_EQ(Parse("A1 EQ 'same' OR A2 EQ 'same'"), "7|1@2=same|1@1=same");
    // Both bounds have the same text. Each operand still needs a pointer to it, even if the two
    // point to one copy.
    EXPECT_EQ(Parse("A1 BETWEEN 'same' 'same'"), "10@1=same,same");
    EXPECT_EQ(Parse("A1 EQ 1 AND A2 EQ 2"), "6|1@2=2|1@1=1");
}

// The offset tells how far the scanner read: to the token that broke the
// parse, or to the end.
TEST(ParseState, OffsetIsWhereTheScannerStopped)
{
    // The text has seven characters, so a complete parse stops at 7.
    EXPECT_EQ(Offset("A1 EQ 1"), 7u);
    // The offset lies behind the token that broke the parse: eight characters come before the
    // parenthesis, and with it the count is 9.
    EXPECT_EQ(Offset("A1 EQ 1 ) A2 EQ 2"), 9u);
}

// Parses on several threads take turns and each gets its own nodes.
TEST(ParseState, ThreadsGetTheirOwnResults)
{
    std::vector<std::thread> threads;
    // One counter per thread, so the threads write to different elements and need no lock among
    // themselves.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            // The texts differ by thread: t = 2 parses "A3 EQ 2" and wants "1@3=2", so a node or
            // literal from another thread's parse would show.
            const std::string text = "A" + std::to_string(t + 1) + " EQ " + std::to_string(t);
            const std::string want = "1@" + std::to_string(t + 1) + "=" + std::to_string(t);
            for (int i = 0; i < 200; ++i)
                if (Parse(text) != want)
                    ++wrong[static_cast<size_t>(t)];
        });
    // The joins come before the counters are read, and wrong must outlive the threads that hold a
    // reference to it.
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

} // namespace
