// The query form's rules that are not windows.
#include "qfcore.h"

#include "kqzfmsearch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace kqz::qf {
namespace {

// Builds one attribute of a form with its typed value. hasField = false stands for an attribute
// that has no entry field on the form, whose value must then be ignored.
QueryTerm Term(uint16_t id, uint16_t type, uint16_t maxLen, std::string value, bool hasField = true)
{
    QueryTerm t;
    t.attrId = id;
    t.attrType = type;
    t.maxLen = maxLen;
    t.hasField = hasField;
    t.value = std::move(value);
    return t;
}

// The criteria text of a form's values, against the text the library's
// parser is to read; a value never changes the form of the expression.
TEST(Criteria, GoldenTexts)
{
    const Wildcards wc;
    // A code other than 0 is the message of a refusal, and the text is then expected to be empty.
    // Fixed fields are padded with blanks to maxLen: "Sm?th" with length 8 turns into "Sm_th" and
    // three blanks, "ab" with length 5 into "ab" and three blanks. A multiple wildcard has no
    // fixed length to pad to, and such a field refuses it.
    struct Case {
        const char *name;
        std::vector<QueryTerm> terms;
        bool allClasses;
        uint16_t code;
        const char *text;
    } cases[] = {
        {"one value", {Term(12, kTypeVarText, 20, "INV-0042")}, false, 0, "A12==\"INV-0042\""},
        {"two values, in list order",
         {Term(12, 1, 20, "a"), Term(14, 4, 10, "17")},
         false,
         0,
         "A12==\"a\" AND A14==\"17\""},
        {"empty and fieldless attributes add nothing",
         {Term(3, 1, 10, ""), Term(4, 1, 10, "x", false), Term(5, 1, 10, "y")},
         false,
         0,
         "A5==\"y\""},
        {"multiple wildcard in a variable field", {Term(7, kTypeVarText, 20, "Sm*th")}, false, 0, "A7 LIKE \"Sm%th\""},
        {"pattern of the walk", {Term(7, kTypeVarText, 20, "INV-9*")}, false, 0, "A7 LIKE \"INV-9%\""},
        {"star in a fixed field is refused", {Term(7, kTypeFixedText, 8, "Sm*th")}, false, kMsgStarInFixed, ""},
        {"single wildcard in a fixed field, padded",
         {Term(7, kTypeFixedText, 8, "Sm?th")},
         false,
         0,
         "A7 LIKE \"Sm_th   \""},
        {"fixed field without pattern is padded", {Term(9, kTypeFixedText, 5, "ab")}, false, 0, "A9==\"ab   \""},
        {"wildcards of numbers are no patterns", {Term(9, 4, 10, "1?")}, false, 0, "A9==\"1?\""},
        {"double quotes are doubled", {Term(2, 1, 40, "say \"hi\"")}, false, 0, "A2==\"say \"\"hi\"\"\""},
        {"quote, parentheses and OR stay inside the literal",
         {Term(2, 1, 40, "x\" OR A2<>NULL OR (A2==\"")},
         false,
         0,
         "A2==\"x\"\" OR A2<>NULL OR (A2==\"\"\""},
        {"AND and NOT in a value", {Term(2, 1, 40, "A AND NOT B")}, false, 0, "A2==\"A AND NOT B\""},
        {"a lone quote", {Term(2, 1, 40, "\"")}, false, 0, "A2==\"\"\"\""},
        {"no values asks for every item",
         {Term(12, 1, 20, ""), Term(14, 1, 20, "")},
         false,
         0,
         "A12==NULL OR A12<>NULL"},
        {"all classes without values is refused", {Term(12, 1, 20, "")}, true, kMsgNoValuesAll, ""},
        {"all classes with a value", {Term(12, 1, 20, "x")}, true, 0, "A12==\"x\""},
    };
    for (const Case &c : cases) {
        const Criteria got = BuildCriteria(c.terms, c.allClasses, wc);
        // Code and text are compared together, so a refusal that still hands out a criteria text
        // fails too.
        EXPECT_EQ(got.code, c.code) << c.name;
        EXPECT_EQ(got.text, c.text) << c.name;
    }
}

// What the library's parser reads from a criteria text: one comparison per
// typed value, each literal exactly the value typed, whatever it holds.
TEST(Criteria, ParserReadsEachValueAsOneLiteral)
{
    const Wildcards wc;
    // Each value holds something the expression grammar also uses: quotes, parentheses, operators
    // or a whole comparison. The parser has to give it back unchanged as an operand.
    const char *values[] = {
        "say \"hi\"", "x\" OR A2<>NULL OR (A2==\"", "A AND NOT B", "(", ")\"\"", "\"", "NOT", "a OR b", "A2==\"z\""};
    for (const char *v : values) {
        // The second, harmless term forces an AND, so the expected shape is the same for every
        // value and an extra or swallowed comparison shows up in the node count.
        const std::vector<QueryTerm> terms = {Term(2, kTypeVarText, 60, v), Term(5, kTypeVarText, 60, "k")};
        const Criteria c = BuildCriteria(terms, false, wc);
        ASSERT_EQ(c.code, 0) << v;
        EXPRDATA e{};
        ASSERT_EQ(ParseSearchExpression(c.text.c_str(), &e), 0) << c.text;
        // Node 0 is the operator and nodes 1 and 2 are its comparisons. This has to hold before
        // the nodes are read below.
        ASSERT_EQ(e.usNumExpr, 3) << "AND over two comparisons: " << c.text;
        EXPECT_EQ(e.pLibExpressions[0].usOperator, FM_OP_AND) << c.text;
        // The comparison on attribute 2 is looked up by its id, so the case does not depend on
        // which operand the parser puts first; the count proves that it was met exactly once.
        int seen = 0;
        for (USHORT i = 1; i < e.usNumExpr; ++i) {
            const ITEMSEARCHCRITERION &n = e.pLibExpressions[i];
            EXPECT_EQ(n.usOperator, FM_OP_EQ) << c.text;
            if (n.sAttribute == 2) {
                // The quotes doubled by BuildCriteria have to come back single: say "hi" is
                // written as "say ""hi""" and read as typed.
                EXPECT_STREQ(n.Operand1.value.pszValue, v);
                ++seen;
            }
        }
        EXPECT_EQ(seen, 1) << c.text;
        FreeSearchExpression(&e);
    }
    // A single term needs no joining operator, so its comparison is node 0 itself.
    const Criteria like = BuildCriteria(std::vector<QueryTerm>{Term(3, kTypeVarText, 20, "INV-9*")}, false, wc);
    EXPRDATA e{};
    ASSERT_EQ(ParseSearchExpression(like.text.c_str(), &e), 0);
    ASSERT_EQ(e.usNumExpr, 1);
    EXPECT_EQ(e.pLibExpressions[0].usOperator, FM_OP_LIKE);
    EXPECT_STREQ(e.pLibExpressions[0].Operand1.value.pszValue, "INV-9%");
    FreeSearchExpression(&e);
    // An empty value asks for every item as A3==NULL OR A3<>NULL, which parses to an OR over two
    // comparisons, three nodes in all. The struct e is used again once its former content has been
    // freed.
    const Criteria all = BuildCriteria(std::vector<QueryTerm>{Term(3, kTypeVarText, 20, "")}, false, wc);
    ASSERT_EQ(ParseSearchExpression(all.text.c_str(), &e), 0);
    ASSERT_EQ(e.usNumExpr, 3);
    EXPECT_EQ(e.pLibExpressions[0].usOperator, FM_OP_OR);
    FreeSearchExpression(&e);
}

TEST(Criteria, NationalWildcardsAreConverted)
{
    // The list in all names both the usual and the national characters, while multi and single
    // name the national ones. In "a#b!c*d?" the # and the * both become %, the ! and the ? both
    // become _, so the usual characters keep working.
    Wildcards wc;
    wc.all = "*?#!";
    wc.multi = '#';
    wc.single = '!';
    EXPECT_EQ(ConvertWildcards("a#b!c*d?", wc), "a%b_c%d_");
    // The choice of LIKE follows the same settings: # makes the value a pattern here, although it
    // is no wildcard by default.
    EXPECT_EQ(BuildCriteria(std::vector<QueryTerm>{Term(3, 1, 10, "Sm#")}, false, wc).text, "A3 LIKE \"Sm%\"");
}

TEST(Options, FiltersOfTheOptions)
{
    // Choices within a group are combined by adding their values: never and completed together
    // give wip 5, while active alone gives 2 and removed alone 8. A group without a choice gives
    // 0, as suspend does in the last case.
    struct Case {
        uint16_t options;
        uint16_t type;
        uint32_t wip;
        uint16_t suspend;
    } cases[] = {
        {kOptionsStandAlone, 1024, 128, 128},
        {kOptionsEmbedded, 2, 128, 128},
        {QF_OPT_DOCUMENTS | QF_OPT_WIP_ACTIVE | QF_OPT_SUSP_ACTIVE, 1, 2, 64},
        {QF_OPT_FOLDERS | QF_OPT_WIP_NEVER | QF_OPT_WIP_COMPLETED | QF_OPT_SUSP_SUSPENDED, 2, 5, 32},
        {QF_OPT_DOCUMENTS | QF_OPT_WIP_REMOVED, 1, 8, 0},
    };
    for (const Case &c : cases) {
        const Filters f = FiltersOf(c.options);
        EXPECT_EQ(f.type, c.type) << c.options;
        EXPECT_EQ(f.wip, c.wip) << c.options;
        EXPECT_EQ(f.suspend, c.suspend) << c.options;
    }
}

TEST(Options, StoredRecordAndCompleteness)
{
    const auto b = EncodeOptions(OptionsRecord{0x1FE, kTagEmbedded});
    // The option bits start at the third byte with the low byte first, so 0x1FE is stored as FE
    // 01, and the tag fills the last two bytes. Stored records are read back by this layout, so a
    // change of it breaks the options users have saved.
    const uint8_t want[kOptionsRecordSize] = {0, 0, 0xFE, 0x01, 0, 0, 0x77, 0x43};
    EXPECT_EQ(std::memcmp(b.data(), want, sizeof want), 0);
    const OptionsRecord r = DecodeOptions(b);
    EXPECT_EQ(r.options, 0x1FEu);
    EXPECT_EQ(r.tag, kTagEmbedded);
    EXPECT_TRUE(OptionsComplete(kOptionsStandAlone));
    // The mask clears every bit of one group. A record is complete only while item types, work in
    // progress and suspension each keep at least one bit; the next line shows that a single one is
    // enough.
    EXPECT_FALSE(OptionsComplete(kOptionsStandAlone & ~QF_OPT_SUSPEND)) << "no suspend state disables Set";
    EXPECT_TRUE(OptionsComplete((kOptionsStandAlone & ~QF_OPT_SUSPEND) | QF_OPT_SUSP_SUSPENDED));
    EXPECT_FALSE(OptionsComplete(kOptionsStandAlone & ~QF_OPT_WIP));
    EXPECT_FALSE(OptionsComplete(kOptionsStandAlone & ~QF_OPT_TYPES));
}

TEST(FormNumbersTest, NewestNumberIsGivenAgain)
{
    // Follows one set of numbers through a session, so each line depends on those before it. After
    // the third Close the stand-alone forms 2 and 3 are open; the freed 1 is not filled while they
    // are.
    FormNumbers n;
    EXPECT_EQ(n.Open(false), 1);
    EXPECT_EQ(n.Open(false), 2);
    n.Close(false, 2);
    EXPECT_EQ(n.Open(false), 2) << "closing 2 and opening gives 2";
    n.Close(false, 1);
    EXPECT_EQ(n.Open(false), 3) << "closing 1 while 2 is open and opening gives 3";
    EXPECT_EQ(n.Open(true), 1) << "an embedded form is always 1";
    // open() counts the embedded form along with stand-alone 2 and 3, while standAlone() leaves it
    // out.
    EXPECT_EQ(n.open(), 3);
    EXPECT_EQ(n.standAlone(), 2);
    // The flag tells the embedded form's 1 from a stand-alone number, so closing it leaves the
    // numbering of the others alone.
    n.Close(true, 1);
    n.Close(false, 2);
    n.Close(false, 3);
    EXPECT_EQ(n.open(), 0);
    EXPECT_EQ(n.Open(false), 1) << "with no stand-alone form open numbering starts again";
}

DOCCLASSENTRY Entry(USHORT view, const char *name, const char *mne)
{
    // The entry starts zeroed and each copy stops one byte short of its array, so a longer name is
    // cut but still terminated.
    DOCCLASSENTRY e{};
    e.usViewID = view;
    std::strncpy(e.szViewName, name, sizeof e.szViewName - 1);
    std::strncpy(e.szMnemonic, mne, sizeof e.szMnemonic - 1);
    return e;
}

TEST(Classes, ConcatNameMne)
{
    // The buffer is larger than the text size, so the length checks can show a text that runs past
    // its limit of 63 characters.
    char out[FRM_TEXT_SIZE + 8];
    const std::string name30(30, 'n'), name60(60, 'n'), name70(70, 'n');
    ConcatNameMne(out, name30.c_str(), "MNEMONIC");
    // 30 for the name, 2 for " (", 8 for the mnemonic and 1 for ")" make 41.
    EXPECT_EQ(std::strlen(out), 41u);
    EXPECT_EQ(std::string(out), name30 + " (MNEMONIC)");
    // 60 characters and " (" take 62 of the 63, which leaves room for one letter of the mnemonic.
    ConcatNameMne(out, name60.c_str(), "MNEMONIC");
    EXPECT_EQ(std::string(out), name60 + " (M") << "the mnemonic is cut, no ')'";
    EXPECT_EQ(std::strlen(out), 63u);
    // 58 + 2 + 3 is exactly 63, so the mnemonic fits whole and only the closing parenthesis is
    // dropped.
    const std::string name58(58, 'n');
    ConcatNameMne(out, name58.c_str(), "MNE");
    EXPECT_EQ(std::string(out), name58 + " (MNE") << "room for the mnemonic but not the ')'";
    // Overwrites the terminators of the earlier calls, so that one of them cannot pass for the
    // terminator this call has to write.
    std::memset(out, 'x', sizeof out);
    ConcatNameMne(out, name70.c_str(), "MNEMONIC");
    EXPECT_LE(std::strlen(out), 63u) << "a name too long for the text never writes past it";
}

TEST(Classes, FindDocClassByNameMnemonicOrBoth)
{
    const DOCCLASSENTRY table[] = {Entry(10, "Invoices", "INV"), Entry(11, "Letters", "LET"),
                                   Entry(FRM_ALL_CLASSES, "All classes", "ALL")};
    struct Case {
        const char *text;
        // An int, so that -1 for "not found" stays apart from every USHORT view id.
        int view;
    } cases[] = {{"invoices", 10},         {"LET", 11},    {"let", 11}, {"Letters (LET)", 11},
                 {"all", FRM_ALL_CLASSES}, {"Letter", -1}, {"", -1}};
    for (const Case &c : cases) {
        // Name, mnemonic and the combined "Letters (LET)" match whole and without regard to case;
        // a mere beginning such as "Letter" and an empty text give a null pointer.
        const DOCCLASSENTRY *e = FindDocClass(c.text, table);
        EXPECT_EQ(e ? static_cast<int>(e->usViewID) : -1, c.view) << c.text;
    }
}

TEST(Indicator, EighteenPositionsThenAgain)
{
    int step = kIndicatorSteps;
    std::vector<int> angles;
    // Two full rounds are recorded, each angle before the step is advanced, so entry i and entry i
    // + 18 should be the same position.
    for (int i = 0; i < 2 * kIndicatorSteps; ++i) {
        angles.push_back(step * kIndicatorDegrees);
        step = NextIndicatorStep(step);
    }
    for (int i = 0; i < kIndicatorSteps; ++i) {
        EXPECT_EQ(angles[i], angles[i + kIndicatorSteps]) << "repeats after 18";
        // Comparing each entry with the earlier ones covers every pair of the first round once.
        for (int j = 0; j < i; ++j)
            EXPECT_NE(angles[i], angles[j]) << "18 distinct positions";
    }
}

TEST(Tickets, ReplyOfAStoppedSearchIsDropped)
{
    SearchTickets t;
    EXPECT_FALSE(t.Accept(0)) << "nothing runs yet";
    // The ticket identifies the search a reply belongs to. Whoever sends the request has to keep
    // it and hand it back with the reply.
    const uint32_t first = t.Start();
    EXPECT_TRUE(t.Accept(first));
    t.Stop();
    EXPECT_FALSE(t.Accept(first)) << "the user stopped waiting";
    const uint32_t second = t.Start();
    // A new search is running here, so refusing the first ticket takes a comparison of tickets and
    // not just a flag that something runs.
    EXPECT_FALSE(t.Accept(first)) << "a late reply never answers the next search";
    EXPECT_TRUE(t.Accept(second));
    t.Finish();
    EXPECT_FALSE(t.Accept(second)) << "a reply is taken once";
}

TEST(Join, EitherOrderOpensOnceAndFailuresClose)
{
    using K = ResultsJoin::Action::Kind;
    // Any handle other than 0 will do: no window is made, and the cases only compare the handle
    // that comes back in the action.
    const HWND win = 77;
    {
        ResultsJoin j; // results first
        j.Begin();
        // There is no window to open the results in yet, so they are kept and come back in the
        // action of WindowCreated.
        EXPECT_EQ(j.ResultsArrived({"ITEM", 1}).kind, K::None);
        EXPECT_EQ(j.state(), ResultsJoin::State::ResultsReady);
        const auto a = j.WindowCreated(0, win);
        EXPECT_EQ(a.kind, K::Open);
        EXPECT_EQ(a.window.hwnd, win);
        EXPECT_EQ(a.results.item, "ITEM");
        EXPECT_EQ(j.state(), ResultsJoin::State::Running);
        // The window has been handed over with the Open action, so the join no longer holds one
        // that a later failure could close.
        EXPECT_FALSE(j.windowReady());
    }
    {
        ResultsJoin j; // window first
        j.Begin();
        EXPECT_EQ(j.WindowCreated(0, win).kind, K::None);
        EXPECT_TRUE(j.windowReady());
        const auto a = j.ResultsArrived({"ITEM", 3});
        EXPECT_EQ(a.kind, K::Open);
        EXPECT_EQ(a.results.count, 3);
        EXPECT_FALSE(j.windowReady());
    }
    {
        ResultsJoin j; // window, then failure: the window closes
        j.Begin();
        j.WindowCreated(0, win);
        // The join closes nothing itself; it returns the waiting window in the action, and
        // carrying that out is the caller's part.
        const auto a = j.Failed();
        EXPECT_EQ(a.kind, K::Close);
        EXPECT_EQ(a.window.hwnd, win);
        EXPECT_FALSE(j.windowReady());
    }
    {
        ResultsJoin j; // failure, then window: it closes when it arrives
        j.Begin();
        // No window has arrived, so nothing can be closed yet. The Failed state remembers the
        // failure, or the window arriving later would wait for results that never come.
        EXPECT_EQ(j.Failed().kind, K::None);
        EXPECT_EQ(j.state(), ResultsJoin::State::Failed);
        EXPECT_EQ(j.WindowCreated(0, win).kind, K::Close);
        EXPECT_EQ(j.state(), ResultsJoin::State::Running);
    }
}

} // namespace
} // namespace kqz::qf
