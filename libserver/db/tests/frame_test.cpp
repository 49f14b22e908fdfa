// The frame functions: a database by name under the root, the communication area,
// immediate statements and their limit, and one connection per thread.
#include "fixture.h"
#include "kqz/sql.h"
#include "kqzldb.h"

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

int32_t At32(const uint8_t *ca, int off)
{
    int32_t v;
    std::memcpy(&v, ca + off, 4);
    return v;
}

class LdbFrame : public FreshRoot {
protected:
    void TearDown() override
    {
        LdbStopUsingDatabase();
        FreshRoot::TearDown();
    }
};

TEST_F(LdbFrame, CommunicationAreaTellsOfTheLastStatement)
{
    ASSERT_EQ(LdbStartUsingDatabase("KQZLIB", 'S'), 0);
    struct stat st;
    ASSERT_EQ(stat((root + "/DB/KQZLIB.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(LdbExecuteImmediate("CREATE TABLE T (ID INTEGER NOT NULL, PRIMARY KEY(ID))"), 0);
    ASSERT_EQ(LdbExecuteImmediate("INSERT INTO T VALUES (1)"), 0);
    ASSERT_EQ(LdbExecuteImmediate("INSERT INTO T VALUES (2)"), 0);
    ASSERT_EQ(LdbExecuteImmediate("UPDATE T SET ID = ID + 10"), 0);
    uint8_t ca[LDB_SQLCA_SIZE + 4];
    std::memset(ca, 0xAA, sizeof ca);
    LdbQuerySqlca(ca);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ca), 8), "SQLCA   ");
    EXPECT_EQ(At32(ca, 8), LDB_SQLCA_SIZE);
    EXPECT_EQ(At32(ca, LDB_SQLCA_SQLCODE), 0);
    EXPECT_EQ(At32(ca, 104), 2);
    EXPECT_EQ(ca[LDB_SQLCA_SIZE], 0xAA); // nothing written past the area

    EXPECT_EQ(LdbExecuteImmediate("INSERT INTO T VALUES (11)"), -803);
    LdbQuerySqlca(ca);
    EXPECT_EQ(At32(ca, LDB_SQLCA_SQLCODE), -803);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(ca + LDB_SQLCA_SQLSTATE), 5), "23505");
    int16_t ml;
    std::memcpy(&ml, ca + LDB_SQLCA_SQLERRML, 2);
    EXPECT_GT(ml, 0);

    // Too long: refused before the database sees it, the area left as it was.
    std::string longtext = "DELETE FROM T" + std::string(16384, ' ');
    EXPECT_EQ(LdbExecuteImmediate(longtext.c_str()), -101);
    LdbQuerySqlca(ca);
    EXPECT_EQ(At32(ca, LDB_SQLCA_SQLCODE), -803);

    ASSERT_EQ(LdbRollback(), 0);
    EXPECT_EQ(LdbExecuteImmediate("DELETE FROM T"), -204); // the table went with the unit
}

TEST_F(LdbFrame, NamesAndModesAreChecked)
{
    EXPECT_NE(LdbStartUsingDatabase("../x", 'S'), 0);
    EXPECT_NE(LdbStartUsingDatabase("KQZLIB", 'Q'), 0);
    EXPECT_NE(LdbStartUsingDatabase(nullptr, 'S'), 0);
    EXPECT_EQ(LdbExecuteImmediate("SELECT 1"), kqz::sql::kNoConnection);
}

TEST_F(LdbFrame, ExclusiveUseKeepsOthersOutUntilItEnds)
{
    auto other = [](char mode) {
        int32_t rc = 0;
        std::thread th([&] {
            rc = LdbStartUsingDatabase("KQZLIB", mode);
            LdbStopUsingDatabase();
        });
        th.join();
        return rc;
    };
    ASSERT_EQ(LdbStartUsingDatabase("KQZLIB", 'x'), 0);
    EXPECT_EQ(other('S'), kqz::sql::kDatabaseInUse);
    EXPECT_EQ(other('X'), kqz::sql::kDatabaseInUse);
    ASSERT_EQ(LdbStopUsingDatabase(), 0);
    ASSERT_EQ(LdbStartUsingDatabase("KQZLIB", 'S'), 0);
    EXPECT_EQ(other('S'), 0);
    EXPECT_EQ(other('X'), kqz::sql::kDatabaseInUse);
}

TEST_F(LdbFrame, EachThreadUsesItsOwnConnection)
{
    ASSERT_EQ(LdbStartUsingDatabase("KQZLIB", 'S'), 0);
    ASSERT_EQ(LdbExecuteImmediate("CREATE TABLE T (ID INTEGER)"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(LdbExecuteImmediate("INSERT INTO T VALUES (1)"), 0);
    int32_t other = 1;
    std::thread t([&] {
        // Not started on this thread: the main thread's connection is not shared.
        other = LdbExecuteImmediate("DELETE FROM T");
    });
    t.join();
    EXPECT_EQ(other, kqz::sql::kNoConnection);
    EXPECT_EQ(LdbCommit(), 0);
}

} // namespace
