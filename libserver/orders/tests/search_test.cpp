// The view search's dynamic way at handler level, over a fresh library
// database with one class of three attributes and items of known values: the
// order goes through LLsProcessViewSearchOrder as the catalogue calls it, and
// the test reads the reply's text and rows.
#include "itemfixture.h"
#include "kqzfield.h"
#include "kqzllcat.h"
#include "kqzlldefs.h"
#include "kqzllqry.h"
#include "kqzllqx.h"
#include "queryrun.h"

#include "kqz/sql.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kqz::pipetest;
namespace item = kqz::ls::item;
namespace reply = kqz::ls::reply;

// Sends view-search orders through Search and checks three things against five known items: which
// ids come back, how many rows, and what text the reply shows. SetUp defines the attributes and
// classes through their order handlers, stores the items, and inserts their attribute rows
// directly. Bare runs a shown text on its own, which ties the readable text to the search that ran
// with bound values. Two tests go beyond the one session: one connects a second patron with a
// closed item, the other forks a child process that counts the reports searches send.
constexpr int16_t kChar = 452, kVarchar = 448, kInteger = 496;
constexpr uint16_t kOptionIds = 1, kOptionTextOnly = 4;

using kqz::querytest::Node;
using kqz::querytest::SearchOrder;

// The set drops duplicates and order, so rows is checked beside it where the number of rows
// matters.
struct Result {
    APIRET rc = 0;
    std::string text;          // the reply's text field, trailing blanks removed
    std::set<std::string> ids; // the fixture's items found in the rows
    uint32_t rows = 0;
    uint16_t columns = 0;
};

// The position ties each item to its values in SetUp: APOS has code it's and count 1, QUOTE x"y
// and 2, SQLTXT the SQL-like text and 3, LOWER abc and 4, UPPER ABC and 5. Each note is the word
// note and the item's name. The expected ids in the tests follow from this.
const char *const kItems[] = {"APOS", "QUOTE", "SQLTXT", "LOWER", "UPPER"};

// An IN list of literals whose text alone is over 16384 characters.
std::string LongList()
{
    std::string list = "1";
    // Each turn adds three characters, so the length runs 1, 4, 7 and so on; with a limit of 16384
    // that length is reached exactly and one more turn makes it 16387.
    while (list.size() <= LS_SEARCH_TEXT_MAX)
        list += ", 1";
    return list;
}

const kqz::sql::StatementText
    kInsertRow("INSERT INTO AVT00001 (ITEMID, ATTRIBUTE00001, ATTRIBUTE00002, ATTRIBUTE00003) VALUES (?, ?, ?, ?)");

class ViewSearch : public ItemOrders {
protected:
    void SetUp() override
    {
        ItemOrders::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AsFirstPatron();
        // Searches start out case-sensitive; the test of the other setting turns it on for itself.
        s->control.fCaseInsensitive = 0;
        s->control.sColumnLimit = 100;
        s->control.lRowLimit = 1000;
        // The order of these definitions matters: the insert statement and the expected texts name
        // ATTRIBUTE00001 to ATTRIBUTE00003 literally, so Code, Count and Note have to receive the
        // numbers 1, 2 and 3.
        code_ = DefineAttr(kChar, 1, 20, "Code");
        count_ = DefineAttr(kInteger, 0, 0, "Count");
        note_ = DefineAttr(kVarchar, 0, 40, "Note");
        other_ = DefineAttr(kChar, 1, 8, "Other");
        // The class must get number 1, since the table AVT00001 and the view ICV00001 are named
        // literally. The second class exists so that other_ is a defined attribute which view 1
        // does not have.
        ASSERT_EQ(DefineClass("Docs", {{code_, 0}, {count_, 1}, {note_, 1}}), 1);
        ASSERT_EQ(DefineClass("Others", {{other_, 0}}), 2);
        const char *codes[] = {"it's", "x\"y", "x' OR '1'='1", "abc", "ABC"};
        for (int i = 0; i < 5; ++i) {
            item::StoreItem v;
            v.item = kItems[i];
            // The item is stored by its own order first, which gives the attribute row a partner
            // in QDTITEMS for the searches that join the two.
            ASSERT_EQ(Run(LLsProcessStoreItemOrder, item::EncodeStoreItem(v), item::kSiReplyLength), 0u);
            kqz::sql::Query q(kInsertRow);
            q.BindChar(1, kItems[i], 16);
            q.BindChar(2, codes[i], 20);
            q.BindInt(3, i + 1);
            q.BindVarchar(4, std::string("note ") + kItems[i]);
            ASSERT_EQ(q.Execute(), 0) << kqz::sql::LastSqlca().message;
        }
        ASSERT_EQ(LLsCommR(s, 1), 0u);
    }

    // Looks up the handler by the order's code, as the catalogue has it, and gives it at least
    // 4096 bytes for the reply. The work is ended according to the result, and the number assigned
    // to the definition is left in number_ for DefineAttr and DefineClass to return. An order code
    // without an entry gives 1.
    APIRET RunDef(const std::string &order)
    {
        LS_ORDER_HEADER h;
        LsReadOrderHeader(order.data(), &h);
        const kqz::ls::OrderEntry *e = kqz::ls::FindOrder(h.usCode);
        EXPECT_NE(e, nullptr);
        std::vector<uint8_t> out(std::max<uint32_t>(e ? e->replySpace : 0, 4096));
        void *end = nullptr;
        const APIRET rc = e ? e->handler(s, order.data(), out.data(), &end) : 1;
        (void)LLsCommR(s, rc == 0 ? 1 : 0);
        // The new number follows the generic reply. The buffer starts as zeros, so a handler that
        // writes nothing there yields 0.
        number_ = static_cast<int16_t>(kqz::field::Get16(out.data() + LS_GENERIC_REPLY_LENGTH));
        return rc;
    }
    // EXPECT is used because a fatal ASSERT cannot stand in a function that returns a value; SetUp
    // therefore runs on after a failed definition.
    int16_t DefineAttr(int16_t type, int32_t min, int32_t max, const char *name)
    {
        kqz::ls::defs::Attribute a;
        a.type = type;
        a.min = min;
        a.max = max;
        a.name = name;
        EXPECT_EQ(RunDef(kqz::ls::defs::EncodeDefAttribute(a)), 0u) << name;
        return number_;
    }
    int16_t DefineClass(const char *name, std::vector<kqz::ls::defs::Entry> attrs)
    {
        kqz::ls::defs::IndexClass c;
        c.name = name;
        c.attrs = std::move(attrs);
        EXPECT_EQ(RunDef(kqz::ls::defs::EncodeDefIndexClass(c)), 0u) << name;
        return number_;
    }

    // Runs a search order through its handler and reads its reply.
    Result Search(const std::string &order, LS_SESSION_DATA *as = nullptr)
    {
        // Without a session given, the search runs as the fixture's own patron; the same session
        // is used for the handler and for ending the work.
        LS_SESSION_DATA *who = as ? as : s;
        const kqz::querytest::QueryResult q = kqz::querytest::RunQuery(who, [&](void *r, LS_REPLY_BUFFER *l, void **e) {
            return LLsProcessViewSearchOrder(who, order.data(), static_cast<uint32_t>(order.size()), 0, r, l, e);
        });
        Result r{q.rc, q.text, {}, q.rows, q.columns};
        // The id's place in a row depends on the select list, so the whole row is searched. The
        // blank or null byte required behind the name covers padded and terminated columns and
        // rules out a longer word that begins with an id.
        for (const std::string &row : q.rowBytes)
            for (const char *id : kItems)
                if (row.find(std::string(id) + " ") != std::string::npos ||
                    row.find(std::string(id) + '\0') != std::string::npos)
                    r.ids.insert(id);
        return r;
    }

    // The item ids a bare run of a text finds (its select list made ITEMID).
    static std::set<std::string> Bare(std::string text)
    {
        // The new column needs its table name: a text that joins QDTITEMS has an ITEMID in both
        // tables. A text without NODATA is run unchanged.
        const std::size_t at = text.find("NODATA");
        if (at != std::string::npos)
            text.replace(at, 6, "ICV00001.ITEMID");
        std::vector<kqz::sql::ColumnDescription> cols;
        std::set<std::string> ids;
        EXPECT_EQ(kqz::sql::PrepareDynamic(text, cols), 0) << text;
        kqz::sql::Query q(kqz::sql::kDynamic);
        if (q.Open() != 0)
            return ids;
        char id[17] = {};
        // The loop ends at the first fetch or read that does not return 0. The id is cut at its
        // first blank, so APOS with twelve blanks gives APOS, and an id of full length stays
        // whole.
        while (q.Fetch() == 0 && q.GetChar(0, id, 16) == 0) {
            std::string v(id, 16);
            ids.insert(v.substr(0, v.find(' ')));
        }
        (void)kqz::sql::Commit();
        return ids;
    }

    int16_t code_ = 0, count_ = 0, note_ = 0, other_ = 0, number_ = 0;
};

TEST_P(ViewSearch, WithoutNodesSelectsEveryRowOfTheView)
{
    const Result r = Search(SearchOrder({}));
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.text, "SELECT ICV00001.ITEMID FROM ICV00001");
    EXPECT_EQ(r.rows, 5u);
    EXPECT_EQ(r.ids.size(), 5u);
    // A view without a module shows the text it runs.
    EXPECT_EQ(Search(SearchOrder({}, kOptionTextOnly)).text, "SELECT NODATA FROM ICV00001");
    // With the item columns, joined to the items table.
    const Result joined = Search(SearchOrder({}, 3));
    EXPECT_EQ(joined.rc, 0u);
    EXPECT_EQ(joined.text, "SELECT QDTITEMS.*, ICV00001.* FROM QDTITEMS, ICV00001 WHERE "
                           "(QDTITEMS.ITEMID = ICV00001.ITEMID)");
    // The join condition pairs each item with its own row; without it the five items and five rows
    // would give at least 25.
    EXPECT_EQ(joined.rows, 5u);
}

// The client interface asks for every row with a limit of 0xFFFFFFFF; two
// rows asked for give two.
TEST_P(ViewSearch, AnAllOnesLimitMeansEveryRowAndASmallOneCuts)
{
    // As a signed 32-bit number this limit is -1, so it must not be taken for a small or an empty
    // count.
    EXPECT_EQ(Search(SearchOrder({}, 1, 1, '0', static_cast<int32_t>(0xFFFFFFFFu))).rows, 5u);
    EXPECT_EQ(Search(SearchOrder({}, 1, 1, '0', 2)).rows, 2u);
}

TEST_P(ViewSearch, ValuesThatLookLikeSqlAreSearchedLiterally)
{
    struct Case {
        const char *value;
        const char *item;
        const char *shown;
    } cases[] = {
        {"it's", "APOS", "SELECT NODATA FROM ICV00001 WHERE (ATTRIBUTE00001 = 'it''s')"},
        {"x\"y", "QUOTE", "SELECT NODATA FROM ICV00001 WHERE (ATTRIBUTE00001 = 'x\"y')"},
        {"x' OR '1'='1", "SQLTXT", "SELECT NODATA FROM ICV00001 WHERE (ATTRIBUTE00001 = 'x'' OR ''1''=''1')"},
    };
    for (const auto &c : cases) {
        // The value goes into the order as it is; the doubled apostrophes appear in the shown text
        // alone.
        const Node eq{LS_EXPR_EQ, code_, kChar, c.value};
        const Result found = Search(SearchOrder({eq}));
        EXPECT_EQ(found.rc, 0u) << c.value;
        EXPECT_EQ(found.ids, std::set<std::string>{c.item}) << c.value;
        // Option 4 shows the text with the value as a literal and runs nothing; that
        // text, run bare, finds exactly the rows the bound search found.
        const Result shown = Search(SearchOrder({eq}, kOptionTextOnly));
        EXPECT_EQ(shown.rc, 0u);
        EXPECT_EQ(shown.text, c.shown);
        // No rows and no columns tell a text-only reply from a search that ran and found nothing,
        // which would still have columns.
        EXPECT_EQ(shown.rows, 0u);
        EXPECT_EQ(shown.columns, 0u);
        EXPECT_EQ(Bare(shown.text), found.ids) << c.value;
    }
    // A LIKE pattern of SQL text finds nothing and does no harm.
    const Result harmless = Search(SearchOrder({{LS_EXPR_LIKE, code_, kChar, "%'; DELETE FROM QDTITEMS; --"}}));
    EXPECT_EQ(harmless.rc, 0u);
    EXPECT_TRUE(harmless.ids.empty());
    EXPECT_EQ(Search(SearchOrder({})).rows, 5u);
}

TEST_P(ViewSearch, ConvertsValuesToTheirColumnsTypes)
{
    struct Case {
        // The text 2 and more is read as 2 and finds QUOTE. BETWEEN h and j finds it's, the one
        // code in that range. The pattern note %O% needs a capital O after the word note, which
        // APOS, QUOTE and LOWER have and SQLTXT and UPPER lack.
        const char *name;
        // Nodes stand in prefix order, an operator before its operands. The longest case reads:
        // count over 1 and code not like x%, or note is null. Counts over 1 leave QUOTE, SQLTXT,
        // LOWER and UPPER; the first two have codes that begin with x, and no note is null, so
        // LOWER and UPPER remain.
        std::vector<Node> nodes;
        std::set<std::string> ids;
    } cases[] = {
        {"integer as text", {{LS_EXPR_GE, count_, kVarchar, "4"}}, {"LOWER", "UPPER"}},
        {"integer text that begins with a number", {{LS_EXPR_EQ, count_, kVarchar, "2 and more"}}, {"QUOTE"}},
        {"integer as a number", {{LS_EXPR_LT, count_, kInteger, "2"}}, {"APOS"}},
        {"between on a char attribute", {{LS_EXPR_BETWEEN, code_, kVarchar, "h", "j"}}, {"APOS"}},
        {"in list of numbers", {{LS_EXPR_IN, count_, kVarchar, "(1, 3,5)"}}, {"APOS", "SQLTXT", "UPPER"}},
        {"not in list of texts", {{LS_EXPR_NOT_IN, code_, kVarchar, "'abc', 'it''s', 'ABC'"}}, {"QUOTE", "SQLTXT"}},
        {"varchar like", {{LS_EXPR_LIKE, note_, kVarchar, "note %O%"}}, {"APOS", "QUOTE", "LOWER"}},
        {"and, or, not",
         {{LS_EXPR_OR},
          {LS_EXPR_AND},
          {LS_EXPR_GT, count_, kVarchar, "1"},
          {LS_EXPR_NOT},
          {LS_EXPR_LIKE, code_, kChar, "x%"},
          {LS_EXPR_IS_NULL, note_, kVarchar}},
         {"LOWER", "UPPER"}},
        {"item column joins the items table", {{LS_EXPR_EQ, -1, kChar, "APOS"}}, {"APOS"}},
    };
    for (const auto &c : cases) {
        const Result r = Search(SearchOrder(c.nodes));
        EXPECT_EQ(r.rc, 0u) << c.name;
        EXPECT_EQ(r.ids, c.ids) << c.name;
        // The text people read finds the same rows.
        EXPECT_EQ(Bare(Search(SearchOrder(c.nodes, kOptionTextOnly)).text), c.ids) << c.name;
    }
    // A negative attribute number means a column of the items table. One such node adds QDTITEMS
    // to the FROM list, and the join condition follows the search condition with an AND.
    const Result joined = Search(SearchOrder({{LS_EXPR_EQ, -1, kChar, "APOS"}}, kOptionTextOnly));
    EXPECT_EQ(joined.text, "SELECT NODATA FROM QDTITEMS, ICV00001 WHERE (QDTITEMS.ITEMID = 'APOS') AND "
                           "(QDTITEMS.ITEMID = ICV00001.ITEMID)");
}

TEST_P(ViewSearch, CaseInsensitiveSearchUpperCasesCharValuesButNotItemNames)
{
    s->control.fCaseInsensitive = 1;
    // Both sides are raised to capitals: the value becomes ABC and the column is wrapped in
    // TRANSLATE, so the codes abc and ABC both match.
    const Node lower{LS_EXPR_EQ, code_, kChar, "abc"};
    const Result r = Search(SearchOrder({lower}));
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.ids, (std::set<std::string>{"LOWER", "UPPER"}));
    EXPECT_EQ(Search(SearchOrder({lower}, kOptionTextOnly)).text,
              "SELECT NODATA FROM ICV00001 WHERE (TRANSLATE(ATTRIBUTE00001) = 'ABC')");
    // The item names are the item ids, in upper case: a lower-case name is kept as sent.
    const Node name{LS_EXPR_EQ, -13, kVarchar, "lower"};
    EXPECT_TRUE(Search(SearchOrder({name})).ids.empty());
    EXPECT_EQ(Search(SearchOrder({name}, kOptionTextOnly)).text,
              "SELECT NODATA FROM QDTITEMS, ICV00001 WHERE (QDTITEMS.ITEMNAME = 'lower') AND "
              "(QDTITEMS.ITEMID = ICV00001.ITEMID)");
    // The same name in capitals finds its item, so the empty result above comes from the letters
    // and not from the join.
    EXPECT_EQ(Search(SearchOrder({{LS_EXPR_EQ, -13, kVarchar, "LOWER"}})).ids, std::set<std::string>{"LOWER"});
}

TEST_P(ViewSearch, RefusesMalformedOrdersBeforeRunningAnything)
{
    // The codes tell the kinds of error apart: an attribute or column that view 1 does not have,
    // entries that do not form one tree, a value that does not fit its column or list, and a text
    // that is too long.
    struct Case {
        const char *name;
        // A tree is complete once each operator has its operands. With AND, EQ, AND the second AND
        // is left without any; with EQ, EQ the first entry is already a whole tree and the second
        // is left over.
        std::vector<Node> nodes;
        APIRET rc;
    } cases[] = {
        {"attribute of another view", {{LS_EXPR_EQ, other_, kChar, "a"}}, LS_RC_ATTR_NOT_IN_VIEW},
        {"no such item column", {{LS_EXPR_EQ, -4, kChar, "a"}}, LS_RC_ATTR_NOT_IN_VIEW},
        {"and as the last entry",
         {{LS_EXPR_AND}, {LS_EXPR_EQ, code_, kChar, "a"}, {LS_EXPR_AND}},
         LS_RC_EXPR_MALFORMED},
        {"entries left over", {{LS_EXPR_EQ, code_, kChar, "a"}, {LS_EXPR_EQ, code_, kChar, "b"}}, LS_RC_EXPR_MALFORMED},
        {"unknown operator", {{99, code_, kChar, "a"}}, LS_RC_EXPR_MALFORMED},
        {"integer text not a number", {{LS_EXPR_EQ, count_, kVarchar, "x12"}}, LS_RC_BAD_SEARCH_VALUE},
        {"in list with a statement",
         {{LS_EXPR_IN, count_, kVarchar, "(1); DELETE FROM QDTITEMS"}},
         LS_RC_BAD_SEARCH_VALUE},
        {"in list with a subquery",
         {{LS_EXPR_IN, code_, kVarchar, "(SELECT ATTRIBUTE00001 FROM ICV00001)"}},
         LS_RC_BAD_SEARCH_VALUE},
        {"in list with an open literal", {{LS_EXPR_IN, code_, kVarchar, "('a', 'b)"}}, LS_RC_BAD_SEARCH_VALUE},
        {"search text over 16384 characters", {{LS_EXPR_IN, count_, kVarchar, LongList()}}, LS_RC_SEARCH_TEXT_LONG},
    };
    for (const auto &c : cases) {
        const Result r = Search(SearchOrder(c.nodes));
        EXPECT_EQ(r.rc, c.rc) << c.name;
        EXPECT_EQ(r.rows, 0u) << c.name;
        EXPECT_EQ(r.columns, 0u) << c.name;
    }
    // The search goes on working, and the data is as it was.
    EXPECT_EQ(Search(SearchOrder({})).rows, 5u);
}

TEST_P(ViewSearch, RowsThePatronMayNotSeeNeverAppear)
{
    // A reader whose set lets it search, and whose access list opens every item but one.
    constexpr int16_t kReaderSet = 20;
    // The UPDATE statements below repeat 50 and 77 as digits and must change together with these
    // constants.
    constexpr int32_t kOpenAcl = 50, kClosedAcl = 77;
    ASSERT_EQ(InsertPrivDef(s, kReaderSet, {125, 127, 135}, "READER", "r"), 0);
    ASSERT_EQ(LdbInsertPatrons(s, 7, "READER", Enciphered("reader").c_str(), 0, kReaderSet, 0, 0, 0, 0, 1, 1, 0,
                               "9999-12-31"),
              0);
    ASSERT_EQ(LdbInsertNewACLCode(s, kOpenAcl, "OPENACL"), 0);
    // Patron 7 gets a record on the open list and none on the closed one.
    ASSERT_EQ(LdbInsertNewACLRecord(s, kOpenAcl, 7, 3, kReaderSet), 0);
    ASSERT_EQ(LdbInsertNewACLCode(s, kClosedAcl, "CLOSEDACL"), 0);
    // This must come first: it has no WHERE clause and would otherwise put SQLTXT back on the open
    // list.
    ASSERT_EQ(LdbExecuteImmediate("UPDATE QDTITEMS SET ACCESSLISTCODE = 50"), 0);
    ASSERT_EQ(LdbExecuteImmediate("UPDATE QDTITEMS SET ACCESSLISTCODE = 77 WHERE ITEMID = 'SQLTXT'"), 0);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    // The reader connects after the lists and privileges are committed and noted, so its session
    // begins with them in place.
    ASSERT_EQ(Order(two, Connect("READER", "reader", "W7")), 0u);
    // SetUp gave these settings to s alone, so the second session needs the same ones for the
    // results to be comparable.
    two->control.fCaseInsensitive = 0;
    two->control.sColumnLimit = 100;
    two->control.lRowLimit = 1000;
    const std::set<std::string> open = {"APOS", "QUOTE", "LOWER", "UPPER"};
    // Whatever the order's privilege choice says: it only adds the privileges column.
    for (const char choice : {'0', '1', '2'}) {
        EXPECT_EQ(Search(SearchOrder({}, kOptionIds, 1, choice), two).ids, open) << choice;
        // Asking for the closed item by its exact code is answered like a search without a match:
        // return code 0 and no rows.
        const Result hidden =
            Search(SearchOrder({{LS_EXPR_EQ, code_, kChar, "x' OR '1'='1"}}, kOptionIds, 1, choice), two);
        EXPECT_EQ(hidden.rc, 0u) << choice;
        EXPECT_TRUE(hidden.ids.empty()) << choice;
        EXPECT_EQ(hidden.rows, 0u) << choice;
    }
    // The same search by s still returns five items, so the reader's missing one is withheld and
    // not gone.
    EXPECT_EQ(Search(SearchOrder({})).ids.size(), 5u) << "the administrator sees every item";
}

constexpr const char *kConsumer = "LSSEARCHCONSUMER";
constexpr uint16_t kEndMark = 1;

// The main program's consumer endpoint: answers, as its exit status, the number of
// expression reports of three nodes received before the test's end mark (100 and
// up: a failure).
int CountReports()
{
    // The count is made in the forked child and can reach the test only through the exit status,
    // so it has to stay below the failure codes.
    int reports = 0;
    const int rc = Serve("LSS.CONSUMER", kConsumer, false, [&](uint16_t code, uint16_t event, ULONG cb) {
        if (code != ISO_MSG_APPL)
            return 103;
        if (event == kEndMark)
            return 1;
        // A report on any number of nodes but three has another size and ends the child with 104,
        // so a report for the one-node failed search or the search without nodes would show up
        // too.
        if (event != kqz::ls::qx::kReportCode || cb != kqz::ls::qx::ReportSize(3))
            return 104;
        ++reports;
        return 0;
    });
    // A nonzero result of Serve goes before the count, so a failure is not mistaken for a number
    // of reports.
    return rc ? rc : reports;
}

TEST_P(ViewSearch, TheConsumerHearsOfEachSuccessfulDynamicSearchWhenAsked)
{
    // Set before the fork, so that the child has the same setting.
    setenv("KQZLITESTRETRYMS", "50", 1);
    // The child starts before this process connects, so it does not inherit an open connection.
    const pid_t consumer = ForkChild(CountReports);
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("LSS.CHILD", &conn), 0u);
    ISOSESSION *session = nullptr;
    ASSERT_EQ(OpenClient(conn, kConsumer, &session), 0u);
    s->hIsoConnection = conn;
    s->hConsumerSession = session;
    s->control.usQueryThreshold = 5;
    // Three nodes, to match the report size that CountReports accepts.
    const std::vector<Node> three = {
        {LS_EXPR_AND}, {LS_EXPR_GT, count_, kVarchar, "1"}, {LS_EXPR_LIKE, code_, kChar, "%"}};
    struct Case {
        const char *name;
        std::string order;
        uint16_t threshold;
        APIRET rc;
        // A running total: the first two rows and the last add one each, and the others add none
        // because of compile option 1, a threshold of 0, no nodes, text only or a failed search.
        // The last total, 3, is the one compared with the child's count.
        int reports; // the reports sent so far
    } cases[] = {
        {"compile option 0", SearchOrder(three, kOptionIds, 0), 5, 0, 1},
        {"again", SearchOrder(three, kOptionIds, 0), 5, 0, 2},
        {"compile option 1", SearchOrder(three, kOptionIds, 1), 5, 0, 2},
        {"no threshold", SearchOrder(three, kOptionIds, 0), 0, 0, 2},
        {"no nodes", SearchOrder({}, kOptionIds, 0), 5, 0, 2},
        {"text only", SearchOrder(three, kOptionTextOnly, 0), 5, 0, 2},
        {"failed", SearchOrder({{LS_EXPR_EQ, other_, kChar, "a"}}, kOptionIds, 0), 5, LS_RC_ATTR_NOT_IN_VIEW, 2},
        {"compile option 2", SearchOrder(three, kOptionIds, 2), 5, 0, 3},
    };
    for (const auto &c : cases) {
        // The threshold is set anew for each case, so the 0 of one row does not carry over to the
        // next.
        s->control.usQueryThreshold = c.threshold;
        EXPECT_EQ(Search(c.order).rc, c.rc) << c.name;
    }
    // The mark is sent after the last search; the child counts until it arrives and then exits,
    // which lets WaitChild return.
    ASSERT_EQ(LLsNotifyConsumer(s, kEndMark), 0u);
    EXPECT_EQ(WaitChild(consumer), cases[std::size(cases) - 1].reports);
    // The session must let go of both handles before the connection is closed, or later clean-up
    // could use them after they are gone.
    s->hConsumerSession = nullptr;
    s->hIsoConnection = nullptr;
    IsoDisconnect(conn);
    StopIsolator();
}

INSTANTIATE_TEST_SUITE_P(Backends, ViewSearch, KQZ_DB_BACKENDS, BackendName);

} // namespace
