// Administration of a database: bind files and lists, binding, statistics, reorganisation
// and the catalogue's index of a table, on each backend.
#include "kqz/sqladmin.h"
#include "sqltest.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace kqz::sql;

namespace {

// A file that can't be opened reads as an empty string, so a missing message file shows up as a
// failed comparison and not as an error of its own.
std::string ReadAll(const fs::path &p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SqlAdminTest : public DbTest {
protected:
    // Gives each test two tables: ADMT1 with two rows and two indexes, ADMT2 with neither.
    // Everything is committed, so a Rollback in a test undoes only that test's own work.
    void SetUp() override
    {
        DbTest::SetUp();
        // GTEST_SKIP and a fatal assertion in the base SetUp return from that function only.
        // Without this check the statements below would run with no database open.
        if (IsSkipped() || HasFatalFailure())
            return;
        // ADMIX2 is created before ADMIX1 on purpose: the index lookup test expects ADMIX1, which
        // tells order by name from order of creation.
        for (const char *text :
             {"CREATE TABLE ADMT1 (A INTEGER NOT NULL, B CHAR(4) NOT NULL)", "CREATE INDEX ADMIX2 ON ADMT1 (B)",
              "CREATE UNIQUE INDEX ADMIX1 ON ADMT1 (A)", "CREATE TABLE ADMT2 (A INTEGER NOT NULL)",
              "INSERT INTO ADMT1 VALUES (1, 'x')", "INSERT INTO ADMT1 VALUES (2, 'y')"})
            ASSERT_EQ(ExecuteImmediate(text), kOk) << text << LastSqlca().message;
        ASSERT_EQ(Commit(), kOk);
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the code under test opens it.
    void Write(const std::string &name, const std::string &text) { std::ofstream(fs::path(root) / name) << text; }
    std::string At(const std::string &name) const { return root + "/" + name; }
};

INSTANTIATE_TEST_SUITE_P(Backends, SqlAdminTest, KQZ_DB_BACKENDS, BackendName);

// Feeds the reader hand-made files, then sends a BindFile through WriteBindFile and ReadBindFile
// to see what survives the round trip.
TEST_P(SqlAdminTest, BindFilesAreReadOnlyInTheirFormat)
{
    struct Case {
        const char *what;
        std::string text;
        bool good;
    } cases[] = {
        {"comments and blank lines", "-- made by hand\n\nKQZBND 1 PKG\n  -- a comment\nS1 SELECT A FROM ADMT1\n\n",
         true},
        {"no header", "S1 SELECT A FROM ADMT1\n", false},
        {"another version", "KQZBND 2 PKG\nS1 SELECT A FROM ADMT1\n", false},
        {"a package name with a point", "KQZBND 1 PKG.X\n", false},
        {"a statement without text", "KQZBND 1 PKG\nS1\n", false},
        {"a name too long", "KQZBND 1 PKG\nABCDEFGHIJKLMNOPQRS SELECT 1 FROM ADMT1\n", false},
        {"a name with a sign", "KQZBND 1 PKG\nS-1 SELECT 1 FROM ADMT1\n", false},
        {"an empty file", "", false},
    };
    // Each case overwrites the same T.BND. The reason string has to be filled exactly when the
    // file is refused, so a good file must leave it empty.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write("T.BND", c.text);
        BindFile f;
        std::string why;
        EXPECT_EQ(ReadBindFile(At("T.BND"), f, why), c.good ? kOk : kBindFileError);
        EXPECT_EQ(why.empty(), c.good) << why;
    }
    // The format holds one statement per line, so the line end inside S1 can't be written as it
    // stands; it comes back as a single space.
    BindFile f{"PKG", {{"S1", "SELECT A\nFROM ADMT1"}, {"S2", "DELETE FROM ADMT2 WHERE A = ?"}}};
    ASSERT_TRUE(WriteBindFile(At("W.BND"), f));
    BindFile back;
    std::string why;
    ASSERT_EQ(ReadBindFile(At("W.BND"), back, why), kOk);
    EXPECT_EQ(back.package, "PKG");
    ASSERT_EQ(back.statements.size(), 2u);
    EXPECT_EQ(back.statements[0].text, "SELECT A FROM ADMT1"); // a line end read as SQL reads it
    EXPECT_EQ(back.statements[1].name, "S2");
    // A blank ends the name on a statement line, so a name containing one could not be read back.
    // The writer has to refuse it.
    f.statements[0].name = "BAD NAME";
    EXPECT_FALSE(WriteBindFile(At("X.BND"), f));
}

TEST_P(SqlAdminTest, BindListsNameFilesOfTheirFolderOrUnderTheRoot)
{
    std::vector<std::string> names;
    std::string why;
    // Entries are separated by +, which may also open the next line, with or without blanks around
    // it. Names come back in list order with their case kept, and a full path is accepted when it
    // lies under the root.
    Write("L.BSP", "A.bnd\n+B.bnd + C.bnd\n+" + root + "/LIBSRV1/DLL/V1.BND\n\n");
    ASSERT_EQ(ReadBindList(At("L.BSP"), names, why), kOk) << why;
    EXPECT_EQ(names, (std::vector<std::string>{"A.bnd", "B.bnd", "C.bnd", root + "/LIBSRV1/DLL/V1.BND"}));
    // Two of these begin with the root's own path, so comparing the prefix is not enough: the "."
    // and ".." parts must be refused as well. Each bad entry follows a good A.bnd, so one bad name
    // fails the whole list.
    for (const std::string &bad : {std::string("../A.bnd"), std::string("/etc/passwd"), root + "/../x.bnd",
                                   root + "/a/./b.bnd", std::string("A;b")}) {
        Write("L.BSP", "A.bnd\n+" + bad + "\n");
        EXPECT_EQ(ReadBindList(At("L.BSP"), names, why), kBindFileError) << bad;
    }
    EXPECT_EQ(ReadBindList(At("NONE.BSP"), names, why), kBindFileError);
}

// Runs Bind on a single file and on a list, checking both the returned code and the lines of the
// message file.
TEST_P(SqlAdminTest, BindPreparesEveryStatementAndReportsEachFailure)
{
    Write("GOOD.bnd", "KQZBND 1 GOOD\nS1 SELECT A, B FROM ADMT1 WHERE A = ?\nS2 UPDATE ADMT1 SET B = ? WHERE A = ?\n"
                      "S3 INSERT INTO ADMT2 VALUES (?)\n");
    // S2 is valid and stands between two failures, which shows that binding goes on after an error
    // and reports only the statements that failed.
    Write("BAD.bnd", "KQZBND 1 BAD\nS1 SELECT NOSUCH FROM ADMT1\nS2 SELECT A FROM ADMT2\nS3 DELETE FROM NOSUCHT\n");
    Write("L.BSP", "GOOD.bnd\n+BAD.bnd\n");
    EXPECT_EQ(Bind(At("GOOD.bnd"), At("B.MSG")), kOk);
    EXPECT_EQ(ReadAll(At("B.MSG")), "GOOD.bnd: 3 statements, 0 failed\n");
    // The @ that marks a list stands before the file name, not before the whole path: At gives
    // root/@L.BSP. The result is the code of the first failure, S1's unknown column, although S3
    // later fails for another reason.
    EXPECT_EQ(Bind(At("@L.BSP"), At("B.MSG")), kUndefinedColumn);
    std::string msg = ReadAll(At("B.MSG"));
    EXPECT_NE(msg.find("GOOD.bnd: 3 statements, 0 failed\n"), std::string::npos) << msg;
    EXPECT_NE(msg.find("BAD.bnd S1 SQL-206: "), std::string::npos) << msg;
    EXPECT_NE(msg.find("BAD.bnd S3 SQL-204: "), std::string::npos) << msg;
    EXPECT_NE(msg.find("BAD.bnd: 3 statements, 2 failed\n"), std::string::npos) << msg;
    EXPECT_EQ(msg.find("BAD.bnd S2"), std::string::npos);
    // Binding changes nothing and leaves no unit of work open.
    EXPECT_FALSE(InUnitOfWork());
    EXPECT_EQ(Bind(At("@NONE.BSP"), At("B.MSG")), kBindFileError);
}

TEST_P(SqlAdminTest, StatisticsReorganisationAndIndexLookup)
{
    std::string index;
    // Table names are accepted with or without a qualifier. A table without an index and text that
    // is no identifier both give kNotFound.
    EXPECT_EQ(LookupTableIndex("CREATOR.ADMT1", index), kOk);
    EXPECT_EQ(index, "ADMIX1"); // the first by name
    EXPECT_EQ(LookupTableIndex("ADMT2", index), kNotFound);
    EXPECT_EQ(LookupTableIndex("ADMT1; DROP TABLE ADMT1", index), kNotFound);

    EXPECT_EQ(RefreshStatistics("CREATOR.ADMT1"), kOk);
    EXPECT_EQ(Commit(), kOk);
    // The first call orders by a qualified index with no work area. The second uses plain names
    // and a work area that exists, written with a trailing slash.
    EXPECT_EQ(Reorganise("", "CREATOR.ADMT1", "SYSOKV.ADMIX2", ""), kOk);
    EXPECT_EQ(Commit(), kOk);
    fs::create_directories(fs::path(root) / "WORK");
    EXPECT_EQ(Reorganise("", "ADMT1", "ADMIX1", root + "/WORK/"), kOk);
    EXPECT_EQ(Commit(), kOk);
    // The refusals come in two kinds: kUndefinedObject for a table or index that can't be used,
    // kBadWorkArea for the folder. WORK was created above, so root/WORK/../WORK leads to a real
    // folder and is refused for its ".." alone.
    struct Case {
        const char *what;
        std::string table, index, area;
        int32_t code;
    } cases[] = {
        {"a name that is no identifier", "ADMT1; DROP TABLE ADMT1", "", "", kUndefinedObject},
        {"an index name that is no identifier", "ADMT1", "ADMIX1 X", "", kUndefinedObject},
        {"another table's index", "ADMT2", "ADMIX1", "", kUndefinedObject},
        {"an index that does not exist", "ADMT1", "NOSUCH", "", kUndefinedObject},
        {"a relative work area", "ADMT1", "ADMIX1", "WORK", kBadWorkArea},
        {"a work area through ..", "ADMT1", "ADMIX1", root + "/WORK/../WORK", kBadWorkArea},
        {"a work area that is missing", "ADMT1", "ADMIX1", root + "/NOWORK", kBadWorkArea},
        {"a work area that is a file", "ADMT1", "ADMIX1", root + "/test.db", kBadWorkArea},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Reorganise("", c.table, c.index, c.area), c.code);
        // Ends the unit of work before the next case. PostgreSQL refuses further statements in a
        // transaction after an error until it is rolled back.
        Rollback();
    }
    EXPECT_EQ(RefreshStatistics("ADMT1 X"), kUndefinedObject);
    // Everything is still there.
    StatementText count("SELECT COUNT(*) FROM ADMT1");
    // Two rows are those SetUp inserted, so neither the reorganisations nor the names carrying
    // DROP TABLE have touched the data.
    Query q(count);
    int32_t n = 0;
    ASSERT_EQ(q.SelectOne(), kOk);
    q.GetInt(0, n);
    EXPECT_EQ(n, 2);
}

} // namespace
