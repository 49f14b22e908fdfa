// The search expression of a clause group: literals, wildcards, list and
// range forms, the criterion's fields and the filters of the options word.
#include "srfixture.h"

#include "kqzdbcs.h"
#include "kqzfmsearch.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kqz::sr {
namespace {

using namespace test;

// With values given, they are used in place of the phrases' own, one for each phrase in order, as
// when a person fills in a form. Without them the stored values apply. The static objects are
// shared by all tests of this file.
Criterion Build(const SearchClause &clause, std::vector<std::string> values = {})
{
    static const SearchTables tables = Tables();
    static const FakeChecks checks;
    static const AsTyped form;
    return BuildSearchCriteria(tables, clause, values, checks, form, Wildcards{});
}

TEST(SearchExpression, PhrasesBecomeComparisonsJoinedByTheirConnectors)
{
    const SearchClause clause{kInvoices,
                              {{0, kAmount, kOpGreater, kConnAnd, "1000"},
                               {0, kName, kOpNotEqual, kConnOr, "a"},
                               {0, kName, kOpEqual, kConnNone, "b"}}};
    const Criterion c = Build(clause);
    ASSERT_EQ(c.code, 0) << c.text;
    // An attribute appears as A and its id, = becomes ==, and the text ends in a blank. Connectors
    // are put in the order of the phrases, without parentheses.
    EXPECT_EQ(c.expression, "A3 > \"1000\" AND A1 <> \"a\" OR A1 == \"b\" ");
    EXPECT_EQ(c.fSearch, FM_SEARCH_VIEW);
    EXPECT_EQ(c.viewId, kInvoices);
}

TEST(SearchExpression, GroupOnAllViewsSearchesEveryClass)
{
    const Criterion c = Build({kAllViews, {{0, kAmount, kOpEqual, kConnNone, "5"}}});
    // The whole catalog is searched through the flag; the view id is then 0 and not kAllViews.
    EXPECT_EQ(c.fSearch, FM_SEARCH_ALL_CLASSES);
    EXPECT_EQ(c.viewId, 0);
}

// Values whose text looks like the expression's own syntax stay one literal.
TEST(SearchExpression, ValuesAreLiteralsWithEveryDoubleQuoteDoubled)
{
    // A pair of quotes counts as one quote and is doubled again, so a ""b"" comes out unchanged,
    // while a lone quote grows to two. For NOTLIKE, the value *" turns into %"" between the outer
    // quotes. BETWEEN gives two literals side by side instead of a list.
    struct Case {
        uint16_t op;
        std::string value, literal;
    } const cases[] = {
        {kOpEqual, "a \"\"b\"\"", "\"a \"\"b\"\"\""},               // the clause's pairs are one quote each
        {kOpEqual, "x\" OR A1 == \"y", "\"x\"\" OR A1 == \"\"y\""}, // a lone quote from the form's field
        {kOpEqual, "AND OR NOT ( ) [A1]", "\"AND OR NOT ( ) [A1]\""},
        {kOpEndsWith, "a\"b", "\"%a\"\"b\""},
        {kOpBeginsWith, "ab", "\"ab%\""},
        {kOpLike, "a*b?c", "\"a%b_c\""},
        {kOpNotLike, "*\"", "\"%\"\"\""},
        {kOpIn, "('a\"b' , 'c')", "\"('a\"\"b' , 'c')\""},
        {kOpIn, "('O'Brien','x')", "\"('O''Brien' , 'x')\""},
        {kOpBetween, "('a','c\" OR')", "\"a\" \"c\"\" OR\""},
    };
    for (const Case &c : cases) {
        // The phrase itself is left empty, which proves that the literal is built from the value
        // handed in.
        const Criterion r = Build({kInvoices, {{0, kNotes, c.op, kConnNone, ""}}}, {c.value});
        ASSERT_EQ(r.code, 0) << c.value << ": " << r.text;
        EXPECT_EQ(r.expression, "A8 " + std::string(ExpressionOperator(c.op)) + " " + c.literal + " ") << c.value;
    }
}

TEST(SearchExpression, AttributeNamesNeverReachTheExpression)
{
    // The name of kOdd contains brackets, quotes and words of the language, so it would upset the
    // expression if it were copied there.
    const Criterion c = Build({kInvoices, {{0, kOdd, kOpEqual, kConnNone, "v"}}});
    EXPECT_EQ(c.expression, "A12 == \"v\" ");
}

TEST(SearchExpression, ListElementRule)
{
    // Items are joined by " , ", and an unquoted item keeps its own blank: the 2 in ('1', 2)
    // therefore has two blanks before it. BETWEEN drops the parentheses, the comma and the
    // apostrophes.
    struct Case {
        uint16_t attr, op;
        std::string value, literal;
    } const cases[] = {
        // A quoted element keeps its apostrophes, an unquoted one its blank.
        {kAmount, kOpIn, "('1', 2)", "\"('1' ,  2)\""},
        {kAmount, kOpNotIn, "(1,2,3)", "\"(1 , 2 , 3)\""},
        // Dates, times and time stamps go between apostrophes.
        {kDue, kOpIn, "(2024-01-01,'2024-02-01')", "\"('2024-01-01' , '2024-02-01')\""},
        {kAmount, kOpBetween, "(1, 5)", "\"1\" \"5\""},
        {kDue, kOpNotBetween, "('2024-01-01','2024-12-31')", "\"2024-01-01\" \"2024-12-31\""},
    };
    for (const Case &c : cases) {
        const Criterion r = Build({kInvoices, {{0, c.attr, c.op, kConnNone, c.value}}});
        ASSERT_EQ(r.code, 0) << c.value << ": " << r.text;
        EXPECT_EQ(r.expression,
                  "A" + std::to_string(c.attr) + " " + std::string(ExpressionOperator(c.op)) + " " + c.literal + " ")
            << c.value;
    }
}

TEST(SearchExpression, WildcardsStayInsideDoubleByteCharacters)
{
    // The locale has to be set before initdbcs. The texts below hold characters of two and three
    // bytes, which have to come through unchanged while the wildcards beside them are replaced.
    setenv("LC_ALL", "C.UTF-8", 1);
    ASSERT_EQ(initdbcs(), 1u);
    Wildcards wc;
    EXPECT_EQ(ConvertWildcards("a*b?c", wc), "a%b_c");
    EXPECT_EQ(ConvertWildcards("\xC3\xA9*\xE2\x82\xAC?", wc), "\xC3\xA9%\xE2\x82\xAC_");
    wc.multi = '#';
    wc.single = '!';
    // The configured characters are converted in addition to * and ?, not instead of them.
    EXPECT_EQ(ConvertWildcards("#!*?", wc), "%_%_");
}

TEST(SearchExpression, FailingAuditStopsTheGroupWithItsMessage)
{
    // The form's field holds a value the attribute does not take.
    const Criterion c =
        Build({kInvoices, {{0, kAmount, kOpEqual, kConnAnd, "1"}, {0, kAmount, kOpEqual, 0, "2"}}}, {"1", "x"});
    // The first phrase is good, yet nothing of it is returned: a refused group has no expression
    // at all, so no part of it can be run by mistake.
    EXPECT_EQ(c.code, kRcValueCheck);
    EXPECT_EQ(c.text, "rejected: x");
    EXPECT_TRUE(c.expression.empty());
    // Operators without an expression form are refused again when run.
    EXPECT_EQ(Build({kInvoices, {{0, kAmount, kOpNotWord, kConnNone, "1"}}}).code, kRcOperatorType);
    // A group without phrases is refused as well, as there would be nothing to search for.
    EXPECT_EQ(Build({kInvoices, {}}).code, kRcNotSearchable);
}

TEST(SearchExpression, ConnectorOnlyBetweenPhrases)
{
    // A stored record's last phrase with a connector, and a middle one without.
    const Criterion c =
        Build({kInvoices, {{0, kAmount, kOpEqual, kConnNone, "1"}, {0, kAmount, kOpEqual, kConnOr, "2"}}});
    // A missing connector between two phrases is read as AND, and the OR behind the last one is
    // dropped.
    EXPECT_EQ(c.expression, "A3 == \"1\" AND A3 == \"2\" ");
}

// A code without a form in the expression gives an empty text. The three LIKE variants share one
// word, since the difference lies in where the literal has its wildcards.
TEST(SearchExpression, OperatorAndConnectorTexts)
{
    const std::pair<uint16_t, const char *> cases[] = {
        {1, "=="},       {2, ">"},        {3, "<"},        {4, ">="},          {5, "<="},         {6, "IN"},
        {7, "LIKE"},     {8, "LIKE"},     {9, "LIKE"},     {10, "BETWEEN"},    {14, "<>"},        {19, "NOTIN"},
        {20, "NOTLIKE"}, {21, "NOTLIKE"}, {22, "NOTLIKE"}, {23, "NOTBETWEEN"}, {kConnAnd, "AND"}, {kConnOr, "OR"},
        {13, ""},        {15, ""},        {0, ""},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(ExpressionOperator(code), text) << code;
}

// For type and suspension, choosing neither option means the same as choosing both. The wip filter
// differs: with no option set it is 0, not FM_WIPFILTER_ALL. Its bits add up, so kOptWip8 and
// kOptWip10 together give 5.
TEST(SearchFilters, FromTheOptionsWord)
{
    struct Case {
        uint16_t options;
        uint16_t type;
        uint32_t wip;
        uint16_t suspend;
    } const cases[] = {
        {kOptAll, FM_TYPEFILTER_ANY, FM_WIPFILTER_ALL, FM_SUSPEND_BOTH},
        {kOptDocuments | kOptWip4 | kOptActive, 1, 2, FM_SUSPEND_ACTIVE},
        {kOptFolders | kOptWip8 | kOptWip10 | kOptSuspended, 2, 5, FM_SUSPEND_SUSPENDED},
        {kOptWip20, FM_TYPEFILTER_ANY, 8, FM_SUSPEND_BOTH},
        {0, FM_TYPEFILTER_ANY, 0, FM_SUSPEND_BOTH},
    };
    for (const Case &c : cases) {
        const Filters f = FiltersOf(c.options);
        EXPECT_EQ(f.type, c.type) << c.options;
        EXPECT_EQ(f.wip, c.wip) << c.options;
        EXPECT_EQ(f.suspend, c.suspend) << c.options;
    }
}

} // namespace
} // namespace kqz::sr
