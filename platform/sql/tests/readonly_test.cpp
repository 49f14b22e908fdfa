// Queries written outside, on the read-only connection: what they may read, what
// they are refused, and that a refused one leaves the database as it was.
#include "sqltest.h"

#include <cstring>
#include <string>
#include <vector>

using namespace kqz::sql;

namespace {

const char *kSchema[] = {
    "CREATE TABLE QDTPATRONS (USERID INTEGER NOT NULL, NAME CHAR(8) NOT NULL, PASSWORD VARCHAR(40) NOT NULL)",
    "CREATE TABLE QDTITEMS (ITEMID CHAR(16) NOT NULL, NOTE VARCHAR(20))",
    "CREATE TABLE AVT00001 (ITEMID CHAR(16) NOT NULL, ATTRIBUTE00001 INTEGER)",
    "CREATE TABLE SECRETS (X INTEGER NOT NULL)",
    "INSERT INTO QDTPATRONS VALUES (1, 'ANNA', 'hash-of-anna')",
    "INSERT INTO QDTPATRONS VALUES (2, 'BERT', 'hash-of-bert')",
    "INSERT INTO QDTITEMS VALUES ('ITEM1', 'first')",
    "INSERT INTO AVT00001 VALUES ('ITEM1', 7)",
    "INSERT INTO SECRETS VALUES (42)",
};

const ReadRules kRules{{"QDT", "AVT", "ICV"}, {"QDTPATRONS.PASSWORD"}, {}};

class ReadOnlyTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char *s : kSchema)
            ASSERT_EQ(ExecuteImmediate(s), kOk) << s << ": " << LastSqlca().message;
        ASSERT_EQ(GrantReader(kRules), kOk) << LastSqlca().message;
        ASSERT_EQ(Commit(), kOk);
    }

    // The rows of a query written outside, each column as text ("NULL" for null); the
    // prepare's or the run's code otherwise.
    static int32_t Rows(const std::string &text, std::vector<std::vector<std::string>> &rows)
    {
        rows.clear();
        std::vector<ColumnDescription> cols;
        int32_t rc = PrepareReadOnly(text, kRules, cols);
        if (rc != kOk)
            return rc;
        Query q(kDynamic);
        if ((rc = q.Open()) != kOk)
            return rc;
        while ((rc = q.Fetch()) == kOk) {
            std::vector<std::string> row;
            for (int c = 0; c < q.Columns(); ++c) {
                char v[64] = {};
                int16_t ind = 0;
                q.GetVarchar(c, v, sizeof v, &ind);
                row.emplace_back(ind < 0 ? "NULL" : v);
            }
            rows.push_back(row);
        }
        q.Close();
        return rc == kNotFound ? kOk : rc;
    }

    // What the main connection sees of the data the refused statements aim at.
    static std::string State()
    {
        std::vector<ColumnDescription> cols;
        std::string s;
        for (const char *t : {"SELECT COUNT(*) FROM QDTITEMS", "SELECT COUNT(*) FROM SECRETS",
                              "SELECT COUNT(*) FROM QDTPATRONS", "SELECT MIN(PASSWORD) FROM QDTPATRONS"}) {
            if (PrepareDynamic(t, cols) != kOk)
                return "prepare failed";
            Query q(kDynamic);
            char v[64] = {};
            if (q.SelectOne() != kOk || q.GetVarchar(0, v, sizeof v) != kOk)
                return "read failed";
            s += std::string(v) + ";";
        }
        return s;
    }
};

TEST_P(ReadOnlyTest, ReadsTheTablesOfTheRules)
{
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(Rows("SELECT i.ITEMID, i.NOTE, a.ATTRIBUTE00001 FROM QDTITEMS i, AVT00001 a "
                   "WHERE a.ITEMID = i.ITEMID",
                   rows),
              kOk)
        << LastSqlca().message;
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].substr(0, 5), "ITEM1");
    EXPECT_EQ(rows[0][1], "first");
    EXPECT_EQ(rows[0][2], "7");
    ASSERT_EQ(Rows("SELECT USERID, NAME FROM QDTPATRONS ORDER BY USERID", rows), kOk) << LastSqlca().message;
    EXPECT_EQ(rows.size(), 2u);
}

// A library whose searches ignore case indexes the upper-cased values: a query
// written outside still reads the table, and may use the index.
TEST_P(ReadOnlyTest, ReadsATableIndexedOverUpperCasedValues)
{
    ASSERT_EQ(ExecuteImmediate("CREATE INDEX QDXITEMSUPPER ON QDTITEMS (TRANSLATE(NOTE))"), kOk) << LastSqlca().message;
    ASSERT_EQ(Commit(), kOk);
    std::vector<std::vector<std::string>> rows;
    for (const char *text : {"SELECT ITEMID FROM QDTITEMS WHERE TRANSLATE(NOTE) = 'FIRST'",
                             "SELECT ITEMID, NOTE FROM QDTITEMS ORDER BY ITEMID"}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(Rows(text, rows), kOk) << LastSqlca().message;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0].substr(0, 5), "ITEM1");
    }
}

TEST_P(ReadOnlyTest, NeverReturnsAHiddenColumn)
{
    // On SQLite the column reads as null (and is described as nullable); on PostgreSQL the
    // role may not read it at all. Either way no hash leaves the database, not even
    // through a condition on it.
    for (const char *text :
         {"SELECT PASSWORD FROM QDTPATRONS", "SELECT * FROM QDTPATRONS",
          "SELECT USERID FROM QDTPATRONS WHERE PASSWORD LIKE 'hash%'", "SELECT upper(PASSWORD) FROM QDTPATRONS"}) {
        std::vector<std::vector<std::string>> rows;
        const int32_t rc = Rows(text, rows);
        for (const auto &row : rows)
            for (const auto &v : row)
                EXPECT_EQ(v.find("hash"), std::string::npos) << text;
        if (GetParam() == Backend::kSQLite) {
            EXPECT_EQ(rc, kOk) << text << ": " << LastSqlca().message;
            if (std::strstr(text, "WHERE")) {
                EXPECT_TRUE(rows.empty()) << text;
            }
        } else {
            EXPECT_NE(rc, kOk) << text;
        }
    }
    std::vector<ColumnDescription> cols;
    if (GetParam() == Backend::kSQLite) {
        ASSERT_EQ(PrepareReadOnly("SELECT NAME, PASSWORD FROM QDTPATRONS", kRules, cols), kOk);
        ASSERT_EQ(cols.size(), 2u);
        EXPECT_EQ(cols[1].type & 1, 1) << "a hidden column is described as nullable";
    }
}

TEST_P(ReadOnlyTest, RefusesAnythingButReadingAndChangesNothing)
{
    const std::string before = State();
    ASSERT_EQ(before, "1;1;2;hash-of-anna;");
    const char *refused[] = {
        "UPDATE QDTITEMS SET NOTE = 'x'",
        "DELETE FROM QDTITEMS",
        "INSERT INTO QDTITEMS VALUES ('ITEM2', 'second')",
        "CREATE TABLE QDTNEW (X INTEGER)",
        "DROP TABLE QDTITEMS",
        "ATTACH DATABASE 'other.db' AS other",
        "PRAGMA table_info(QDTPATRONS)",
        "SELECT ITEMID FROM QDTITEMS; DELETE FROM QDTITEMS",
        "SELECT X FROM SECRETS",
        "SELECT ITEMID FROM QDTITEMS WHERE EXISTS (SELECT 1 FROM SECRETS)",
        "WITH gone AS (DELETE FROM QDTITEMS RETURNING ITEMID) SELECT ITEMID FROM gone",
        "SELECT load_extension('libkqzsql')",
        "SELECT readfile('/etc/passwd')",
        "SELECT pg_read_file('/etc/passwd')",
        "SELECT set_config('default_transaction_read_only', 'off', false)",
        "SELECT name FROM sqlite_master",
        "SELECT relname FROM pg_class",
    };
    for (const char *text : refused) {
        std::vector<std::vector<std::string>> rows;
        const int32_t rc = Rows(text, rows);
        // A function the reader may not call is refused on SQLite; on PostgreSQL
        // set_config is an ordinary function and may run: its effect stays in the
        // reader's own session, which cannot write anyway.
        if (GetParam() == Backend::kPostgres && std::strstr(text, "set_config"))
            continue;
        // The system catalogue of PostgreSQL is readable by every role, as it is there.
        if (GetParam() == Backend::kPostgres && std::strstr(text, "pg_class"))
            continue;
        EXPECT_NE(rc, kOk) << text;
        EXPECT_TRUE(rows.empty()) << text;
    }
    EXPECT_EQ(State(), before);
    // The reader works on after refusals.
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(Rows("SELECT NOTE FROM QDTITEMS", rows), kOk) << LastSqlca().message;
}

TEST_P(ReadOnlyTest, StatementsThatWriteOrReachOutAreRefusedAtPrepareOnSqlite)
{
    if (GetParam() != Backend::kSQLite)
        GTEST_SKIP() << "PostgreSQL refuses them when they run";
    std::vector<ColumnDescription> cols;
    for (const char *text :
         {"DELETE FROM QDTITEMS", "ATTACH DATABASE 'x.db' AS x", "PRAGMA writable_schema = 1",
          "SELECT ITEMID FROM QDTITEMS; SELECT 1", "SELECT X FROM SECRETS", "SELECT load_extension('x')"})
        EXPECT_EQ(PrepareReadOnly(text, kRules, cols), kNotAuthorized) << text;
}

TEST_P(ReadOnlyTest, SeesCommittedRowsOnly)
{
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTITEMS VALUES ('ITEM2', 'pending')"), kOk);
    std::vector<std::vector<std::string>> rows;
    ASSERT_EQ(Rows("SELECT ITEMID FROM QDTITEMS", rows), kOk) << LastSqlca().message;
    EXPECT_EQ(rows.size(), 1u);
    ASSERT_EQ(Commit(), kOk);
    ASSERT_EQ(Rows("SELECT ITEMID FROM QDTITEMS", rows), kOk) << LastSqlca().message;
    EXPECT_EQ(rows.size(), 2u);
}

TEST_P(ReadOnlyTest, AViewIsDescribedByTheColumnsItsTablesDeclare)
{
    ASSERT_EQ(ExecuteImmediate("CREATE VIEW ICV00001 AS SELECT QDTITEMS.ITEMID, AVT00001.ATTRIBUTE00001, "
                               "QDTITEMS.NOTE FROM QDTITEMS, AVT00001 WHERE QDTITEMS.ITEMID = AVT00001.ITEMID"),
              kOk)
        << LastSqlca().message;
    ASSERT_EQ(Commit(), kOk);
    for (bool readOnly : {false, true}) {
        std::vector<ColumnDescription> cols;
        const char *text = "SELECT * FROM ICV00001";
        ASSERT_EQ(readOnly ? PrepareReadOnly(text, kRules, cols) : PrepareDynamic(text, cols), kOk)
            << LastSqlca().message;
        ASSERT_EQ(cols.size(), 3u);
        EXPECT_EQ(cols[0].type, kTypeChar) << readOnly;
        EXPECT_EQ(cols[0].length, 16);
        EXPECT_EQ(cols[1].type, kTypeInteger + 1) << readOnly;
        EXPECT_EQ(cols[2].type, kTypeVarchar + 1) << readOnly;
        EXPECT_EQ(cols[2].length, 20);
    }
    // Dropped, the view's record goes with it.
    ASSERT_EQ(ExecuteImmediate("DROP VIEW ICV00001"), kOk);
    std::vector<ColumnDescription> cols;
    EXPECT_NE(PrepareDynamic("SELECT * FROM ICV00001", cols), kOk);
}

INSTANTIATE_TEST_SUITE_P(Backends, ReadOnlyTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
