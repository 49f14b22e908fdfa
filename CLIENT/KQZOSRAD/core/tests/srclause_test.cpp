// The clause language: the parser's cases as one table, the value audits it
// runs, and the writer as its inverse over random phrases of every operator
// and attribute type.
#include "srfixture.h"

#include <gtest/gtest.h>

#include <random>

namespace kqz::sr {
namespace {

using namespace test;

// The order of the members matters, as the table below fills them by position.
struct Expected {
    uint16_t attr, op, connector;
    std::string value;
};

// For a refused text, insert is the text the parser hands over for the message and phrases is
// empty.
struct ParseCase {
    const char *what;
    std::string text;
    uint16_t code;
    std::string insert;
    std::vector<Expected> phrases;
};

// The tables are static because the view passed on is a pointer into them, and they are built once
// for all calls. The view has to exist in the fixture's tables, since the result of View is
// dereferenced unchecked.
ParseResult Parse(const std::string &text, uint16_t view = kInvoices)
{
    static const SearchTables tables = Tables();
    static const FakeChecks checks;
    return BuildSearchPhrases(text, ClauseWords::Defaults(), *tables.View(view), tables, checks);
}

TEST(ClauseParser, CasesOfTheLanguage)
{
    const std::string notIf = " is not a valid 'IF' string";
    // In the case with collapsing brackets, "]]]]" counts as two pairs and leaves two brackets in
    // the name, while the single "]" after the second IF ends it. A phrase's value comes back as
    // typed: the date keeps its blanks although its check passes. An error may keep the typed
    // form, as in " X IF ", or squeeze its blanks, as "not  <" becomes "not <". The value of
    // eleven characters fails with = and passes with >, because the operator selects the check.
    const ParseCase cases[] = {
        {"one phrase", R"c(IF [Name] = "1")c", 0, "", {{kName, kOpEqual, kConnNone, "1"}}},
        {"small letters, OR",
         R"c(if [Amount] > "5" or if [Name] = "x")c",
         0,
         "",
         {{kAmount, kOpGreater, kConnOr, "5"}, {kName, kOpEqual, kConnNone, "x"}}},
        {"no IF after AND", R"c(IF [Name] = "1" AND [Code] = "b")c", kRcNoIfWord, "AND ", {}},
        {"neither AND nor OR", R"c(IF [Name] = "1" X IF [Code] = "b")c", kRcNoConnector, " X IF ", {}},
        {"another first word", R"c(WHERE [Name] = "1")c", kRcNoIfWord, "WHERE", {}},
        {"nothing before the bracket", R"c([Name] = "1")c", kRcNoIfWord, notIf, {}},
        {"pairs of closing brackets collapse",
         "IF [Odd [x]]]] AND \"y\" OR NOT IF] = \"a\"",
         0,
         "",
         {{kOdd, kOpEqual, kConnNone, "a"}}},
        {"doubled quotes kept", R"c(IF [Name] = "a ""b""")c", kRcValueCheck, "rejected: a \"\"b\"\"", {}},
        {"doubled quotes kept where the check allows",
         R"c(IF [Notes] = "a ""b""")c",
         0,
         "",
         {{kNotes, kOpEqual, kConnNone, "a \"\"b\"\""}}},
        {"trailing blanks and line ends", "IF [Name] = \"1\"  \r\n  \n", 0, "", {{kName, kOpEqual, kConnNone, "1"}}},
        {"trailing word needs a connector", "IF [Name] = \"1\" junk", kRcNoOpenBracket, " junk", {}},
        {"an unknown operator", "IF [Name] = \"1\" AND\nIF [Code] EQ \"b\"", kRcBadOperator, "EQ is not valid", {}},
        {"the operator's name", "IF [Amount] NOT >= \"1\"", kRcOperatorType, "NOT >=", {}},
        {"the NOT word refused", "IF [Amount] NOT \"1\"", kRcOperatorType, "NOT", {}},
        {"each of 15 to 18 refused", "IF [Amount] not  <  \"1\"", kRcOperatorType, "not <", {}},
        {"line breaks inside a phrase", "IF [Na\r\nme]\n=\n\"ab\r\nc\"", 0, "", {{kName, kOpEqual, kConnNone, "abc"}}},
        {"OR before AND decides",
         R"c(IF [Name] = "1" or and IF [Code] = "b")c",
         0,
         "",
         {{kName, kOpEqual, kConnOr, "1"}, {kCode, kOpEqual, kConnNone, "b"}}},
        {"no opening bracket", "IF Name = 1", kRcNoOpenBracket, "IF Name = 1", {}},
        {"no closing bracket", "IF [Name = \"1\"", kRcNoCloseBracket, "Name = \"1\"", {}},
        {"no quote after the operator", "IF [Name] = 1", kRcNoValueQuote, " = 1", {}},
        {"no quote closing the value", "IF [Name] = \"1", kRcNoValueEnd, "1", {}},
        {"a connector and no next phrase", "IF [Name] = \"1\" AND IF [", kRcNoCloseBracket, "", {}},
        {"attribute of another view", R"c(IF [Small] = "1")c", kRcAttrNotInView, "Small", {}},
        {"names are case-sensitive", R"c(IF [name] = "1")c", kRcAttrNotInView, "name", {}},
        {"empty operator", R"c(IF [Name] "1")c", kRcBadOperator, " is not valid", {}},
        {"like on a number", R"c(IF [Amount] LIKE "1*")c", kRcOperatorType, "1*", {}},
        {"not like on a date", R"c(IF [Due] NOTBEGINSWITH "2024")c", kRcOperatorType, "2024", {}},
        {"like on a character value", R"c(IF [Name] ENDSWITH "ab")c", 0, "", {{kName, kOpEndsWith, kConnNone, "ab"}}},
        {"IN item without apostrophes", R"c(IF [Name] IN "(a,b)")c", kRcBadList, "a", {}},
        {"IN items quoted", R"c(IF [Name] IN "('a','b')")c", 0, "", {{kName, kOpIn, kConnNone, "('a','b')"}}},
        {"IN on numbers unquoted", R"c(IF [Amount] IN "(1, 2)")c", 0, "", {{kAmount, kOpIn, kConnNone, "(1, 2)"}}},
        {"BETWEEN without a comma", R"c(IF [Amount] BETWEEN "(1)")c", kRcBadList, "(1)", {}},
        {"BETWEEN without an opening parenthesis", R"c(IF [Amount] BETWEEN "1,2)")c", kRcBadList, "1,2)", {}},
        {"BETWEEN without a closing parenthesis", R"c(IF [Amount] BETWEEN "(1,2")c", kRcBadList, "(1,2", {}},
        {"dates trimmed", R"c(IF [Due] = "  2024-01-31 ")c", 0, "", {{kDue, kOpEqual, kConnNone, "  2024-01-31 "}}},
        {"a bad date", R"c(IF [Due] > "31.01.2024")c", kRcValueCheck, "rejected: 31.01.2024", {}},
        {"character values never trimmed",
         R"c(IF [Name] = " abcdefghij")c",
         kRcValueCheck,
         "rejected:  abcdefghij",
         {}},
        {"too long passes >", R"c(IF [Name] > "abcdefghijk")c", 0, "", {{kName, kOpGreater, kConnNone, "abcdefghijk"}}},
        {"too long fails =", R"c(IF [Name] = "abcdefghijk")c", kRcValueCheck, "rejected: abcdefghijk", {}},
        {"integer out of range", R"c(IF [Amount] = "100001")c", kRcValueCheck, "rejected: 100001", {}},
        {"integer out of range passes >",
         R"c(IF [Amount] > "100001")c",
         0,
         "",
         {{kAmount, kOpGreater, kConnNone, "100001"}}},
        {"the walk's clause", "IF [Amount] > \"1000\"\n\n", 0, "", {{kAmount, kOpGreater, kConnNone, "1000"}}},
    };
    for (const ParseCase &c : cases) {
        const ParseResult r = Parse(c.text);
        // Printing r.text shows which insert came with an unexpected code.
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.text;
        EXPECT_EQ(r.text, c.insert) << c.what;
        // This has to stop the test, since the loop below indexes r.phrases by the expected count.
        // It also proves that a refused text returns no phrases, even if its first one was good,
        // as in the case without IF after AND.
        ASSERT_EQ(r.phrases.size(), c.phrases.size()) << c.what;
        for (size_t i = 0; i < c.phrases.size(); ++i) {
            EXPECT_EQ(r.phrases[i].attrId, c.phrases[i].attr) << c.what;
            EXPECT_EQ(r.phrases[i].op, c.phrases[i].op) << c.what;
            EXPECT_EQ(r.phrases[i].connector, c.phrases[i].connector) << c.what;
            EXPECT_EQ(r.phrases[i].value, c.phrases[i].value) << c.what;
        }
    }
}

// The position and length refer to the text as typed, line break included, so a form can select
// the phrase in its own field. The mark runs from the opening bracket to the closing quote and
// leaves out the IF before it and the connector behind it.
TEST(ClauseParser, RefusedPhraseIsMarkedInTheText)
{
    const std::string text = "IF [Name] = \"1\" AND\nIF [Amount] NOT \"5\" OR IF [Code] = \"a\"";
    const ParseResult r = Parse(text);
    // The position is checked only once the code is right, as substr throws when the position lies
    // beyond the text.
    ASSERT_EQ(r.code, kRcOperatorType);
    EXPECT_EQ(text.substr(r.at, r.length), "[Amount] NOT \"5\"");
}

// Words are matched without regard to case, and 0 stands for a word that is no operator. "NOT <"
// has a code of its own although the parser refuses it, which lets the parser tell a wrong
// operator type from an unknown word.
TEST(ClauseParser, OperatorWords)
{
    const ClauseWords w = ClauseWords::Defaults();
    const std::pair<const char *, uint16_t> cases[] = {
        {"=", kOpEqual},
        {">", kOpGreater},
        {"<=", kOpLessEq},
        {"in", kOpIn},
        {"Between", kOpBetween},
        {"NOT", kOpNotWord},
        {"<>", kOpNotEqual},
        {"NOTIN", kOpNotIn},
        {"notlike", kOpNotLike},
        {"NOT <", 16},
        {"AND", 0},
        {"", 0},
        {"==", 0},
    };
    for (const auto &[text, code] : cases)
        EXPECT_EQ(ConvertOperator(text, w), code) << text;
    // Every name a person may type reads as its own code, so the writer's names read back.
    for (uint16_t op = 1; op <= kOpNotBetween; ++op) {
        // Codes that may not be typed are skipped, so nothing is claimed about how their names
        // read.
        if (Searchable(op)) {
            EXPECT_EQ(ConvertOperator(w.opNames[op], w), op) << w.opNames[op];
        }
    }
}

// Apostrophes and outer blanks are taken off an item before its check sees it, while a blank
// inside stays: 'b c' arrives as b c. The order of the calls is the order of the items.
TEST(ClauseParser, AuditsEachListItemWithItsOwnCheck)
{
    const SearchTables tables = Tables();
    // A local object, so that ran holds the calls of this test and none from the shared one in
    // Parse.
    FakeChecks checks;
    EXPECT_EQ(SRAuditValue(tables, kName, kOpIn, "('a','b c')", checks).code, 0);
    ASSERT_EQ(checks.ran.size(), 2u);
    EXPECT_EQ(checks.ran[0], std::make_pair(Check::AuditAn, std::string("a")));
    EXPECT_EQ(checks.ran[1], std::make_pair(Check::AuditAn, std::string("b c")));
    // ran keeps growing from call to call, so the count of 2 below holds only after this.
    checks.ran.clear();
    EXPECT_EQ(SRAuditValue(tables, kDue, kOpBetween, "( 2024-01-01 , '2024-12-31' )", checks).code, 0);
    ASSERT_EQ(checks.ran.size(), 2u);
    EXPECT_EQ(checks.ran[0].second, "2024-01-01");
    EXPECT_EQ(checks.ran[1].second, "2024-12-31");
}

// Equality and list operators need a value that fits the attribute exactly, the others only one
// made of the right characters. An integer gets AuditInteger for = but VerifyAllNumbers for >,
// which is why 100001 is refused in one case of the parser's table and accepted in the other.
// Dates, times and time stamps have the same check on both sides.
TEST(ValueAudit, CheckByTypeClassAndOperator)
{
    // exact is the check for =, IN and their negations, and other the one for the remaining
    // operators. Character class 3 and type 5 stand for values without a check and expect None.
    struct Row {
        uint16_t type;
        uint32_t charClass;
        Check exact, other;
    } const rows[] = {
        {kTypeChar, kClassAlpha, Check::AuditAlpha, Check::VerifyAllAlpha},
        {kTypeVarChar, kClassAn, Check::AuditAn, Check::VerifyAllAlphaNum},
        {kTypeChar, kClassAnExt, Check::AuditAnExt, Check::VerifyAllAlphaExt},
        {kTypeVarChar, kClassDigits, Check::AuditDigits, Check::VerifyAllNumbers},
        {kTypeChar, kClassOther, Check::AuditOther, Check::None},
        {kTypeChar, 3, Check::None, Check::None},
        {kTypeSmallInt, 0, Check::AuditInteger, Check::VerifyAllNumbers},
        {kTypeInteger, 0, Check::AuditInteger, Check::VerifyAllNumbers},
        {kTypeDecimal, 0, Check::AuditReal, Check::VerifyAllNumAndDecimals},
        {kTypeDate, 0, Check::AuditDate, Check::AuditDate},
        {kTypeTime, 0, Check::AuditTime, Check::AuditTime},
        {kTypeTimeStamp, 0, Check::AuditTimeStamp, Check::AuditTimeStamp},
        {kTypeOther, 0, Check::AuditOther, Check::AuditOther},
        {5, 0, Check::None, Check::None},
    };
    for (const Row &r : rows) {
        for (uint16_t op : {kOpEqual, kOpIn, kOpNotEqual, kOpNotIn})
            EXPECT_EQ(ChooseCheck(r.type, r.charClass, op), r.exact) << r.type << "/" << r.charClass << " op " << op;
        // BETWEEN belongs to this group although its value is a list like that of IN.
        for (uint16_t op : {kOpGreater, kOpLessEq, kOpBetween, kOpNotBetween, kOpLike})
            EXPECT_EQ(ChooseCheck(r.type, r.charClass, op), r.other) << r.type << "/" << r.charClass << " op " << op;
    }
}

TEST(ClauseWriter, WritesOnePhraseALineAndTheConnectorOnItsOwn)
{
    const ClauseWords w = ClauseWords::Defaults();
    // With a connector the phrase ends in the connector's own line; without one that line is
    // empty, hence the two line ends in the next case.
    EXPECT_EQ(CreatePhraseText(w, "Amount", kOpGreater, "1000", kConnAnd), "IF [Amount] > \"1000\"\nAND\n");
    // A closing bracket in the name and a quote in the value are doubled, as either would
    // otherwise end its part when the text is read back.
    EXPECT_EQ(CreatePhraseText(w, "A]B", kOpEqual, "x\"y", kConnNone), "IF [A]]B] = \"x\"\"y\"\n\n");

    const SearchTables tables = Tables();
    // The second phrase has an id the tables do not know and a connector with nothing behind it.
    // The id is written as the number 99 and the connector is left out, and the code reports the
    // stale attribute while the text stays complete.
    SearchClause clause{kInvoices, {{0, kAmount, kOpGreater, kConnAnd, "1000"}, {0, 99, kOpEqual, kConnOr, "x"}}};
    ClauseText t = WriteClauseText(w, clause, tables);
    EXPECT_EQ(t.code, kRcAttrStale);
    EXPECT_EQ(t.text, "IF [Amount] > \"1000\"\nAND\nIF [99] = \"x\"\n\n");

    // A known attribute keeps its name even when the view does not hold it; only the code tells of
    // it.
    clause = {kHidden, {{0, kAmount, kOpEqual, kConnNone, "1"}}}; // not an attribute of that view
    t = WriteClauseText(w, clause, tables);
    EXPECT_EQ(t.code, kRcAttrStale);
    EXPECT_EQ(t.text, "IF [Amount] = \"1\"\n\n");

    // The view of all classes holds each defined attribute, so one that the invoices view lacks is
    // accepted here.
    clause = {kAllViews, {{0, kSmall, kOpEqual, kConnNone, "1"}}};
    EXPECT_EQ(WriteClauseText(w, clause, tables).code, 0);
}

// Random phrases of every searchable operator on every attribute, with
// values full of quotes, brackets and the language's own words: the text
// the writer makes reads back as the same phrases.
TEST(ClauseWriter, ParserReadsBackWhatTheWriterWrote)
{
    const SearchTables tables = Tables();
    const ViewEntry &view = *tables.View(kInvoices);
    // Random values would fail the checks of their types. Accepting them all leaves only the
    // syntax to be tested.
    const AcceptAll checks;
    const ClauseWords w = ClauseWords::Defaults();
    // The fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(20261231);
    const std::string pieces[] = {"\"", "\"\"", "[",   "]", "]]", "(", ")", ",", "'",  " ", "AND",
                                  "or", "IF",   "NOT", "x", "1",  "*", "?", "%", "  ", "=", ">"};
    std::vector<uint16_t> ops;
    for (uint16_t op = 1; op <= kOpNotBetween; ++op)
        if (Searchable(op))
            ops.push_back(op);
    // Gives 0 to n - 1; n must not be 0.
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    for (int round = 0; round < 2000; ++round) {
        std::vector<SearchPhrase> phrases(1 + pick(4));
        for (size_t i = 0; i < phrases.size(); ++i) {
            SearchPhrase &p = phrases[i];
            p.attrId = view.attrIds[pick(view.attrIds.size())];
            const uint16_t type = tables.Attr(p.attrId)->type;
            // An operator that does not suit the type is drawn again, since the parser refuses
            // LIKE and its relatives on numbers and dates with kRcOperatorType and the round would
            // fail for that reason.
            do
                p.op = ops[pick(ops.size())];
            // The two ranges rely on the order of the operator codes: the LIKE family and its
            // negations each have to stay together.
            while (type >= kTypeSmallInt && type <= kTypeTimeStamp &&
                   ((p.op >= kOpEndsWith && p.op <= kOpLike) || (p.op >= kOpNotEndsWith && p.op <= kOpNotLike)));
            // Makes a value of zero to five pieces, so empty values occur too. In a list, a piece
            // with a comma or an apostrophe is dropped and not drawn again, because it could end
            // the item early and change the list.
            auto text = [&](bool inList) {
                std::string t;
                for (size_t n = pick(6); n > 0; --n) {
                    const std::string &piece = pieces[pick(std::size(pieces))];
                    if (!inList || piece.find_first_of(",'") == std::string::npos)
                        t += piece;
                }
                return t;
            };
            // Two items suit all four list operators, as BETWEEN needs a lower and an upper value.
            if (p.op == kOpIn || p.op == kOpNotIn || p.op == kOpBetween || p.op == kOpNotBetween)
                p.value = "('" + text(true) + "','" + text(true) + "')";
            else
                p.value = text(false);
            // The language keeps a value's double quotes in pairs.
            std::string even;
            // The parser returns doubled quotes as they stand, so a phrase with a lone quote would
            // not compare equal afterwards: a"b has to become a""b before it is written.
            for (char c : p.value) {
                even += c;
                if (c == '"')
                    even += '"';
            }
            p.value = even;
            // The last phrase must have no connector: the writer leaves it out, and the comparison
            // would then differ.
            p.connector = i + 1 < phrases.size() ? (pick(2) ? kConnAnd : kConnOr) : kConnNone;
        }
        const SearchClause clause{kInvoices, phrases};
        const ClauseText text = WriteClauseText(w, clause, tables);
        ASSERT_EQ(text.code, 0);
        const ParseResult r = BuildSearchPhrases(text.text, w, view, tables, checks);
        // A refused text stops the test here and is printed whole with the parser's insert, enough
        // to repeat the case by hand.
        ASSERT_EQ(r.code, 0) << text.text << "\n" << r.text;
        ASSERT_EQ(r.phrases, phrases) << text.text;
    }
}

} // namespace
} // namespace kqz::sr
