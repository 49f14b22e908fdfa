// The cursors of the generated attribute-table modules: a cursor closed, or
// begun again under its name, before its last row leaves no open statement
// behind, so its connection reads what other connections committed since and
// may write again.
#include "kqz/sql.h"
#include "kqzldb.h"
#include "kqzldbc.h"
#include "sqltest.h"

#include <thread>

namespace {

using namespace kqz::sql;

const StatementText kCreate("CREATE TABLE CURTEST (N INTEGER NOT NULL)");
const StatementText kInsert("INSERT INTO CURTEST (N) VALUES (?)");
const StatementText kCount("SELECT COUNT(*) FROM CURTEST");
constexpr const char *kCursor = "CURTEST_CURSOR";
constexpr const char *kSelect = "SELECT N FROM CURTEST ORDER BY N";

class LdbCursors : public DbTest {
protected:
    static int32_t Insert(int n)
    {
        Query q(kInsert);
        q.BindInt(1, n);
        const int32_t rc = q.Execute();
        return rc == kOk ? Commit() : rc;
    }
    static int32_t Count()
    {
        Query q(kCount);
        int32_t n = -1;
        if (q.SelectOne() != kOk || q.GetInt(0, n) != kOk)
            return -1;
        return n;
    }
    // Another connection, on a thread of its own, commits a row.
    int32_t InsertElsewhere(int n)
    {
        int32_t rc = -1;
        std::thread([&] {
            rc = OpenDb();
            if (rc == kOk)
                rc = Insert(n);
            (void)StopUsing();
        }).join();
        return rc;
    }
    // Opens the cursor and reads its first row only.
    static void ReadFirstRow()
    {
        LDB_CURSOR *c = LdbCursorBegin(kCursor, kSelect);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(LdbCursorOpen(c), 0);
        LDB_SQLDA none{};
        ASSERT_EQ(LdbCursorFetch(kCursor, &none), 0);
    }
};

TEST_P(LdbCursors, ACursorLeftBeforeItsLastRowLeavesNoOldViewOfTheDatabase)
{
    ASSERT_EQ(OpenDb(), kOk);
    {
        Query q(kCreate);
        ASSERT_EQ(q.Execute(), kOk);
        ASSERT_EQ(Commit(), kOk);
    }
    ASSERT_EQ(Insert(1), kOk);
    ASSERT_EQ(Insert(2), kOk);

    // Closed by its name.
    ASSERT_NO_FATAL_FAILURE(ReadFirstRow());
    ASSERT_EQ(LdbCursorClose(kCursor), 0);
    ASSERT_EQ(InsertElsewhere(3), kOk);
    EXPECT_EQ(Count(), 3) << "the row the other connection committed";
    EXPECT_EQ(Insert(4), kOk) << "and this connection writes again";

    // Begun again under its name while the first was still open.
    ASSERT_NO_FATAL_FAILURE(ReadFirstRow());
    ASSERT_NE(LdbCursorBegin(kCursor, kSelect), nullptr);
    ASSERT_EQ(InsertElsewhere(5), kOk);
    EXPECT_EQ(Count(), 5);
    EXPECT_EQ(Insert(6), kOk);
    EXPECT_EQ(LdbCursorClose(kCursor), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, LdbCursors, KQZ_DB_BACKENDS, BackendName);

} // namespace
