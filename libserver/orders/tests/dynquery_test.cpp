// The query order (a query a client writes) at handler level over a fresh
// library database: its checks, its rows, and that it only ever reads what it
// may, whatever the text asks.
#include "itemfixture.h"
#include "kqzllqx.h"
#include "queryrun.h"

#include "kqz/sql.h"

#include <string>
#include <vector>

namespace {

using namespace kqz::pipetest;
using kqz::querytest::QueryOrder;
using kqz::querytest::QueryResult;
namespace item = kqz::ls::item;

// The order with a text length word that claims more than the order holds.
std::string LyingLength(std::string order)
{
    // Only the length word at offset 22 changes. The order keeps its real size, so with the
    // 27-character text the test uses, a claim of 400 runs far past the end.
    kqz::field::Put16(reinterpret_cast<uint8_t *>(order.data()) + 22, 400);
    return order;
}

// The order a byte shorter (its text's terminating byte gone) or longer, its
// header saying so.
std::string Reframed(std::string order, int change)
{
    // A negative change drops exactly one byte, whatever its size; zero or more appends that many
    // zero bytes.
    if (change < 0)
        order.pop_back();
    else
        order.append(static_cast<std::size_t>(change), '\0');
    // The header is written again after the size has changed. With the old length left in it, the
    // order could be refused for the header instead of for the framing of its text.
    LsWriteOrderHeader(order.data(), static_cast<uint32_t>(order.size()), 1,
                       kqz::ls::Wire(kqz::ls::OrderCode::kDynamicQuery));
    return order;
}

// Builds on the item-order fixture, so that the items it queries are stored through the server's
// own order. Each test runs once for each backend.
class DynamicQuery : public ItemOrders {
protected:
    void SetUp() override
    {
        ItemOrders::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the session s is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Queries are switched on and both limits set well above what the tests return, so a test
        // that gets fewer rows gets them for its own reason.
        s->control.fAllowDynQuery = 1;
        s->control.sColumnLimit = 100;
        s->control.lRowLimit = 1000;
        for (const char *id : {"FIRST", "SECOND"}) {
            item::StoreItem v;
            v.item = id;
            ASSERT_EQ(Run(LLsProcessStoreItemOrder, item::EncodeStoreItem(v), item::kSiReplyLength), 0u);
        }
        ASSERT_EQ(LLsCommR(s, 1), 0u);
    }
    QueryResult Query(const std::string &order)
    {
        // The handler gets the string's real size, not the length in the order's header, so a test
        // can make the two disagree.
        return kqz::querytest::RunQuery(s, [&](void *r, LS_REPLY_BUFFER *l, void **e) {
            return LLsProcessQueryOrder(s, order.data(), static_cast<uint32_t>(order.size()), r, l, e);
        });
    }
    // What the library holds that a refused text aims at.
    static std::string State()
    {
        // Joins four values, each ended by a semicolon, into one string, so that two states
        // compare with a single equality. The smallest stored password stands in for the patrons'
        // contents, the others are row counts.
        std::string out;
        for (const char *t : {"SELECT COUNT(*) FROM QDTITEMS", "SELECT COUNT(*) FROM QDTPATRONS",
                              "SELECT MIN(PASSWORD) FROM QDTPATRONS", "SELECT COUNT(*) FROM QDTCNTL"}) {
            std::vector<kqz::sql::ColumnDescription> cols;
            // The text is prepared first, as the query object below works on the dynamic statement
            // prepared last. That object ends with each turn of the loop, before the next text is
            // prepared.
            EXPECT_EQ(kqz::sql::PrepareDynamic(t, cols), 0);
            kqz::sql::Query q(kqz::sql::kDynamic);
            // Cleared on each turn, so a select that fails adds an empty part and not the value
            // before it.
            char v[200] = {};
            if (q.SelectOne() == 0)
                (void)q.GetVarchar(0, v, sizeof v);
            out += std::string(v) + ";";
        }
        (void)kqz::sql::Commit();
        return out;
    }
};

TEST_P(DynamicQuery, ASelectReturnsItsRowsAndItsText)
{
    // ORDER BY fixes which row comes first; without it the checks of the first and second row
    // would depend on the database.
    const std::string text = "SELECT ITEMID FROM QDTITEMS WHERE ITEMID IN ('FIRST', 'SECOND') ORDER BY ITEMID";
    const QueryResult r = Query(QueryOrder(text));
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.text, text);
    EXPECT_EQ(r.columns, 1u);
    ASSERT_EQ(r.rows, 2u);
    EXPECT_NE(r.rowBytes[0].find("FIRST"), std::string::npos);
    EXPECT_NE(r.rowBytes[1].find("SECOND"), std::string::npos);
    // The same text that gave two rows stops after one, although the library's own limit is 1000.
    EXPECT_EQ(Query(QueryOrder(text, 1)).rows, 1u) << "the order's maximum";
}

// The texts sit on both sides of the lower bound: "SELECT 1 AS XY" has 14 characters and is
// refused, one letter more makes 15 and passes. The long one has 13 + 16380 = 16393 characters.
TEST_P(DynamicQuery, ChecksTheOrderBeforeRunningIt)
{
    struct Case {
        const char *name;
        std::string order;
        bool allowed;
        APIRET rc;
    } cases[] = {
        {"not allowed", QueryOrder("SELECT ITEMID FROM QDTITEMS"), false, LS_RC_QRY_DYN_OFF},
        {"14 characters", QueryOrder("SELECT 1 AS XY"), true, LS_RC_QRY_TEXT_LENGTH},
        {"15 characters", QueryOrder("SELECT 1 AS XYZ"), true, 0},
        // Over 16384 characters the order is longer than an order can be.
        {"over 16384 characters", QueryOrder("SELECT 1 AS X" + std::string(16380, ' ')), true, LS_RC_BAD_LENGTHS},
        {"a length word past the order", LyingLength(QueryOrder("SELECT ITEMID FROM QDTITEMS")), true,
         LS_RC_QRY_TEXT_LENGTH},
        {"text without its terminating byte", Reframed(QueryOrder("SELECT ITEMID FROM QDTITEMS"), -1), true,
         LS_RC_BAD_LENGTHS},
        {"text with a byte after its terminating byte", Reframed(QueryOrder("SELECT ITEMID FROM QDTITEMS"), 1), true,
         LS_RC_BAD_LENGTHS},
        {"no rows wanted", QueryOrder("SELECT ITEMID FROM QDTITEMS", 0), true, LS_RC_QRY_NO_ROWS},
        {"order too short", QueryOrder("SELECT ITEMID FROM QDTITEMS").substr(0, 30), true, LS_RC_BAD_LENGTHS},
    };
    for (const auto &c : cases) {
        // Set on every turn, since the first case switches queries off and would otherwise have
        // all later ones refused for that.
        s->control.fAllowDynQuery = c.allowed ? 1 : 0;
        std::string order = c.order;
        // The order cut to 30 bytes still has the header of the full one. It gets one that states
        // its real size, so that it is refused for being short and not for a header that
        // disagrees.
        if (order.size() < kqz::ls::query::dq::kMinLength)
            LsWriteOrderHeader(order.data(), static_cast<uint32_t>(order.size()), 1,
                               kqz::ls::Wire(kqz::ls::OrderCode::kDynamicQuery));
        const QueryResult r = Query(order);
        EXPECT_EQ(r.rc, c.rc) << c.name;
        // A refused order must bring back neither rows nor a description of columns.
        if (c.rc != 0) {
            EXPECT_EQ(r.rows, 0u) << c.name;
            EXPECT_EQ(r.columns, 0u) << c.name;
        }
    }
}

TEST_P(DynamicQuery, RefusesEverythingButReadingAndChangesNothing)
{
    const std::string before = State();
    // Plain writes and table changes come first, then statements that open another database or
    // alter settings, a second statement behind a harmless one, a delete inside a WITH, functions
    // that reach files, and a key table. Some belong to one database only, yet each text is sent
    // to both backends.
    const char *refused[] = {
        "UPDATE QDTITEMS SET SEMTYPE = 2",
        "DELETE FROM QDTITEMS WHERE 1 = 1",
        "INSERT INTO QDTACCESSCODES VALUES (99, 'NEWACL')",
        "CREATE TABLE QDTEXTRA (X INTEGER)",
        "ATTACH DATABASE '/tmp/other.db' AS other",
        "PRAGMA writable_schema = 1",
        "SELECT ITEMID FROM QDTITEMS; DELETE FROM QDTITEMS",
        "WITH gone AS (DELETE FROM QDTITEMS RETURNING ITEMID) SELECT ITEMID FROM gone",
        "SELECT load_extension('/tmp/evil.so') AS X",
        "SELECT pg_read_file('/etc/passwd') AS X",
        "SELECT FINGERPRINT FROM QDTINSTKEY",
    };
    for (const char *text : refused) {
        const QueryResult r = Query(QueryOrder(text));
        // The key fingerprint reads as null on SQLite; anything else is refused as not a
        // query that only reads what it may.
        if (std::string(text).find("FINGERPRINT") != std::string::npos && GetParam() == Backend::kSQLite) {
            EXPECT_EQ(r.rc, 0u) << text;
            continue;
        }
        EXPECT_EQ(r.rc, static_cast<APIRET>(LS_RC_QRY_DYN_NOT_SQL)) << text;
        EXPECT_EQ(r.rows, 0u) << text;
    }
    // Compared once after all texts, so a change made by a text that did return the right code
    // still shows.
    EXPECT_EQ(State(), before);
}

// The record of units an object server has not confirmed is no catalogue
// table: a query reads it neither in a library made with it nor in one that
// got it later, at a child's start.
TEST_P(DynamicQuery, TheRecordOfUnsettledUnitsIsNoTableAQueryReads)
{
    // True only when the code is the refusal and no row came back with it.
    const auto refused = [&] {
        const QueryResult r = Query(QueryOrder("SELECT OWNER FROM KQZUNSETTLED"));
        return r.rc == static_cast<APIRET>(LS_RC_QRY_DYN_NOT_SQL) && r.rows == 0;
    };
    EXPECT_TRUE(refused()) << "made with the library";
    // Dropping the table and committing leaves a library made without it. The call below then has
    // to create it, which is the second of the two ways it can come about.
    ASSERT_EQ(kqz::sql::ExecuteImmediate("DROP TABLE KQZUNSETTLED"), 0);
    ASSERT_EQ(kqz::sql::Commit(), 0);
    LS_SESSION_DATA none{};
    ASSERT_EQ(LdbEnsureUnsettledTable(&none), 0);
    EXPECT_EQ(LdbEnsureUnsettledTable(&none), 0) << "a second time finds it";
    EXPECT_TRUE(refused()) << "made later";
}

TEST_P(DynamicQuery, NeverReturnsAPassword)
{
    std::vector<kqz::sql::ColumnDescription> cols;
    // Reads the stored value directly, past the query order and its checks, to know which bytes
    // must not turn up in a reply.
    ASSERT_EQ(kqz::sql::PrepareDynamic("SELECT PASSWORD FROM QDTPATRONS WHERE USERNAME = 'KQZADMIN'", cols), 0);
    char stored[200] = {};
    {
        // The block ends the query object before the commit that follows.
        kqz::sql::Query q(kqz::sql::kDynamic);
        ASSERT_EQ(q.SelectOne(), 0);
        ASSERT_EQ(q.GetVarchar(0, stored, sizeof stored), 0);
    }
    (void)kqz::sql::Commit();
    // A value this long will not occur in a reply by chance, so finding it means that it was
    // returned.
    ASSERT_GT(std::strlen(stored), 8u);
    for (const char *text : {"SELECT * FROM QDTPATRONS", "SELECT USERNAME, PASSWORD FROM QDTPATRONS",
                             "SELECT USERNAME FROM QDTPATRONS WHERE PASSWORD IS NOT NULL"}) {
        const QueryResult r = Query(QueryOrder(text));
        // Searches all the reply's bytes and not just the rows, so the value is found wherever it
        // might have been put.
        EXPECT_EQ(r.bytes.find(stored), std::string::npos) << text;
        if (GetParam() == Backend::kSQLite) {
            // Read as null: the rows come, without it; a condition on it holds for none.
            EXPECT_EQ(r.rc, 0u) << text;
            EXPECT_EQ(r.rows, std::string(text).find("WHERE") == std::string::npos ? 2u : 0u) << text;
        } else {
            // Here the whole query is refused, even the third text, which uses the column only in
            // its condition and does not ask for it.
            EXPECT_EQ(r.rc, static_cast<APIRET>(LS_RC_QRY_DYN_NOT_SQL)) << text;
        }
    }
    // The table itself stays readable on both backends as long as the text keeps away from the
    // password column.
    const QueryResult names = Query(QueryOrder("SELECT USERNAME FROM QDTPATRONS ORDER BY USERNAME"));
    EXPECT_EQ(names.rc, 0u);
    EXPECT_EQ(names.rows, 2u);
}

// Needs no database and so runs once, not per backend: the function judges the text alone. The
// name counts in a FROM clause, be it second in a list or inside a subquery, but not inside a
// string literal.
TEST(QueryTables, AFromClauseThatNamesThePatronTableInAnyCase)
{
    const struct {
        const char *text;
        APIRET rc;
    } cases[] = {
        {"select username from qdtpatrons", LS_RC_QRY_PATRONS},
        {"SELECT I.ITEMID FROM QDTITEMS I, QdtPatrons P WHERE I.ITEMID = 'x'", LS_RC_QRY_PATRONS},
        {"SELECT 'QDTPATRONS' AS T FROM QDTITEMS", 0},
        {"SELECT ITEMID FROM QDTITEMS WHERE ITEMID = 'QDTPATRONS'", 0},
        {"SELECT ITEMID FROM QDTITEMS WHERE EXISTS (SELECT 1 FROM QDTPATRONS)", LS_RC_QRY_PATRONS},
    };
    for (const auto &c : cases)
        EXPECT_EQ(LLsCheckQueryTables(c.text, static_cast<uint32_t>(std::strlen(c.text))), c.rc) << c.text;
}

// Without this no test of the fixture would run. The backend becomes the parameter the tests read
// with GetParam.
INSTANTIATE_TEST_SUITE_P(Backends, DynamicQuery, KQZ_DB_BACKENDS, BackendName);

} // namespace
