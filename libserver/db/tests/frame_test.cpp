// The frame functions: a database by name under the root, the communication area,
// immediate statements and their limit, and one connection per thread.
#include "fixture.h"
#include "kqz/sql.h"
#include "kqzldb.h"
#include "kqzlibdb.h"

#include <cerrno>
#include <cstring>
#include <fstream>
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
    // The database the tests use is made as only the creation of a database makes one.
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_EQ(kqz::libdb::StartUsingNewDatabase("KQZLIB"), 0) << kqz::sql::LastSqlca().message;
        ASSERT_EQ(LdbStopUsingDatabase(), 0);
    }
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

// Starting to use a database that was never made says so and makes nothing: neither a
// missing file nor an empty one (what an earlier open used to leave behind) is a database.
TEST_F(LdbFrame, AMissingOrEmptyDatabaseIsNamedAndNeverMade)
{
    const std::string missing = root + "/DB/NOSUCH.db", empty = root + "/DB/EMPTY.db";
    std::ofstream{empty};
    const struct {
        const char *name;
        const std::string &path;
        off_t size; // -1: no file
    } cases[] = {{"NOSUCH", missing, -1}, {"EMPTY", empty, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LdbStartUsingDatabase(c.name, 'S'), kqz::sql::kNoSuchDatabase);
        EXPECT_NE(kqz::sql::LastSqlca().message.find("no such database"), std::string::npos)
            << kqz::sql::LastSqlca().message;
        struct stat st;
        EXPECT_EQ(stat(c.path.c_str(), &st) == 0 ? st.st_size : -1, c.size);
        EXPECT_EQ(LdbExecuteImmediate("SELECT 1"), kqz::sql::kNoConnection);
    }
}

// A folder for the databases that cannot be made is reported with the system's reason,
// not as a bad name.
TEST_F(LdbFrame, AFolderThatCannotBeMadeIsNamedWithTheReason)
{
    ASSERT_EQ(rename((root + "/DB").c_str(), (root + "/DB.old").c_str()), 0);
    std::ofstream(root + "/DB") << "a file where the folder belongs";
    EXPECT_EQ(kqz::libdb::StartUsingNewDatabase("NEWLIB"), kqz::sql::kSystemError);
    const std::string &m = kqz::sql::LastSqlca().message;
    EXPECT_NE(m.find("cannot create the folder " + root + "/DB"), std::string::npos) << m;
    EXPECT_NE(m.find(std::strerror(ENOTDIR)), std::string::npos) << m;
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
