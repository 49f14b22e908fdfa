// The export program run as a process of its own on a library database of either
// backend: its files, its messages, its refusals, and a SQLite library's export loaded
// into a fresh PostgreSQL library with the same rows in every table.
#include "ixftest.h"
#include "kqz/ascii.h"
#include "kqz/ixf.h"
#include "kqz/kqzroot.h"
#include "kqzlibdb.h"
#include "kqzlibdbplace.h"
#include "sqltest.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sys/wait.h>
#include <unistd.h>

using namespace kqz::sql;
namespace ixf = kqz::sql::ixf;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out;
};

// Runs the program with these arguments; its standard output is what it says.
Outcome RunExport(const std::vector<std::string> &args)
{
    Outcome o;
    int fds[2];
    if (::pipe(fds) != 0)
        return o;
    const std::string program = std::string(KqzBuildRootDir()) + "/BIN/KQZXEXP";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::close(fds[0]);
        ::close(fds[1]);
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        o.out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    return o;
}

// A file's rows as sorted texts; ok false when it does not read to its sound end.
std::vector<std::string> FileRows(const std::string &path, bool &ok)
{
    Decoded d = Decode(Slurp(path));
    ok = d.rc == kNotFound;
    std::vector<std::string> rows;
    for (const auto &r : d.rows)
        rows.push_back(Canon(r));
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Each test's library: LIBSRV1 under the root on SQLite; on PostgreSQL a schema of its
// own whose name begins "libsrv1", named to the program through KQZ_LIBDB_PG/_SCHEMA.
class ExportTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (GetParam() == Backend::kPostgres) {
            static std::atomic<int> n{0};
            ASSERT_EQ(ExecuteImmediate("DROP SCHEMA \"" + target.pg_schema + "\" CASCADE"), kOk);
            ASSERT_EQ(Commit(), kOk);
            target.pg_schema = "libsrv1_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
            setenv("KQZ_LIBDB_PG", target.pg_conninfo.c_str(), 1);
            setenv("KQZ_LIBDB_SCHEMA", target.pg_schema.c_str(), 1);
        } else {
            StopUsing();
            fs::remove(target.sqlite_path);
            fs::create_directories(root + "/DB");
            target.sqlite_path = root + "/DB/LIBSRV1.db";
            unsetenv("KQZ_LIBDB_PG");
            unsetenv("KQZ_LIBDB_SCHEMA");
        }
        ASSERT_EQ(OpenDb(), kOk) << LastSqlca().message;
        kqz::libdb::CreateSettings s;
        s.public_password = "public";
        s.admin_password = "admin";
        kqz::libdb::CreateFailure failure;
        ASSERT_EQ(kqz::libdb::CreateLibraryDatabase(s, &failure), 0) << failure.message;
        dir = root + "/EXPORT";
        fs::create_directories(dir);
        StopUsing();
    }
    void TearDown() override
    {
        unsetenv("KQZ_LIBDB_PG");
        unsetenv("KQZ_LIBDB_SCHEMA");
        OpenDb();
        DbTest::TearDown();
    }

    // An attribute table with rows and three views: one whose text has no "SELECT ", one
    // with a "%", one longer than a piece of the catalogue's text.
    void AddClassTableAndViews()
    {
        ASSERT_EQ(OpenDb(), kOk);
        for (const std::string &s : std::vector<std::string>{
                 "CREATE TABLE AVT00012 (A INTEGER NOT NULL, B VARCHAR(20))", "INSERT INTO AVT00012 VALUES (1, 'one')",
                 "INSERT INTO AVT00012 VALUES (2, NULL)", "CREATE VIEW ICV00012 AS VALUES (1)",
                 "CREATE VIEW ICV00013 AS SELECT A FROM AVT00012 WHERE B LIKE 'o%'",
                 "CREATE VIEW ICV00014 AS SELECT A FROM AVT00012 WHERE B <> '" + std::string(4500, 'q') + "'"})
            ASSERT_EQ(ExecuteImmediate(s), kOk) << s << ": " << LastSqlca().message;
        // Only PostgreSQL keeps a view's check option.
        if (GetParam() == Backend::kPostgres) {
            ASSERT_EQ(ExecuteImmediate("CREATE VIEW ICV00015 AS SELECT A FROM AVT00012 WHERE A > 0 WITH CHECK OPTION"),
                      kOk);
        }
        ASSERT_EQ(Commit(), kOk);
        StopUsing();
    }

    std::string At(const std::string &name) const { return dir + "/" + name; }
    std::string dir;
};

TEST_P(ExportTest, WritesEveryTableItsListsAndItsViews)
{
    AddClassTableAndViews();
    Outcome o = RunExport({"libsrv", dir});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.out.rfind("Binding application to database \n", 0), 0u) << o.out;
    EXPECT_NE(o.out.find("Exporting table QDTITEMS\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Exporting table AVT00012\nExporting views \n"), std::string::npos) << o.out;
    EXPECT_TRUE(o.out.ends_with("Database export completed successfully\n")) << o.out;

    const std::string qdt = Slurp(At("QDTMIG.PEW"));
    for (auto table : kqz::libdb::CatalogueTables()) {
        const std::string t(table);
        EXPECT_NE(qdt.find(t + " " + t + "\n"), std::string::npos) << t;
        bool ok = false;
        FileRows(At(t + ".IXF"), ok);
        EXPECT_TRUE(ok) << t;
        EXPECT_NE(Slurp(At(t + ".MSG")).find("rows of"), std::string::npos) << t;
    }
    EXPECT_EQ(Slurp(At("AVTMIG.PEW")), "AVT00012 00012\n");
    bool ok = false;
    EXPECT_EQ(FileRows(At("00012.IXF"), ok).size(), 2u);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(fs::exists(At("kqzomiex.MSG")));

    EXPECT_EQ(Slurp(At("ICV00012.VEW")), "CREATE VIEW ICV00012 AS SELECT * FROM AVT00012");
    const std::string v13 = Slurp(At("ICV00013.VEW"));
    EXPECT_EQ(v13.rfind("CREATE VIEW ICV00013 AS SELECT ", 0), 0u) << v13;
    EXPECT_NE(v13.find("'O%'"), std::string::npos) << v13;
    // One statement over pieces: the first upper-cased, the later ones as they came.
    const std::string v14 = Slurp(At("ICV00014.VEW"));
    EXPECT_EQ(v14.rfind("CREATE VIEW ICV00014 AS SELECT ", 0), 0u);
    EXPECT_EQ(std::count(v14.begin(), v14.end(), 'q') + std::count(v14.begin(), v14.end(), 'Q'), 4500);
    EXPECT_GT(std::count(v14.begin(), v14.end(), 'q'), 0);
    EXPECT_NE(v14.back(), '\n');
    if (GetParam() == Backend::kPostgres) {
        // The statement makes the view again.
        const std::string v15 = Slurp(At("ICV00015.VEW"));
        EXPECT_TRUE(v15.ends_with(" WITH CHECK OPTION")) << v15;
        ASSERT_EQ(OpenDb(), kOk);
        ASSERT_EQ(ExecuteImmediate("DROP VIEW ICV00015"), kOk);
        EXPECT_EQ(ExecuteImmediate(v15), kOk) << v15 << ": " << LastSqlca().message;
        Rollback();
        StopUsing();
    }
}

TEST_P(ExportTest, ALibraryWithoutClassesOrViewsWritesAnEmptyList)
{
    Outcome o = RunExport({"LiBsRv", dir + "/"});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(o.out.ends_with("Exporting views \nDatabase export completed successfully\n")) << o.out;
    EXPECT_TRUE(fs::exists(At("AVTMIG.PEW")));
    EXPECT_EQ(Slurp(At("AVTMIG.PEW")), "");
    for (const auto &e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().extension(), ".VEW") << e.path();
}

TEST_P(ExportTest, ALibraryWhosePlaceTheRootRecordsNeedsNoSetting)
{
    if (GetParam() != Backend::kPostgres)
        GTEST_SKIP() << "a library on a PostgreSQL server";
    const std::string schema = target.pg_schema;
    unsetenv("KQZ_LIBDB_PG");
    unsetenv("KQZ_LIBDB_SCHEMA");
    ASSERT_TRUE(kqz::libdb::RecordServerPlace(root, "LIBSRV1", {target.pg_conninfo, schema}));
    Outcome o = RunExport({"libsrv", dir});
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_TRUE(o.out.ends_with("Database export completed successfully\n")) << o.out;
    EXPECT_TRUE(fs::exists(At("QDTMIG.PEW")));
}

TEST_P(ExportTest, CommandLinesItRefuses)
{
    const std::string usage =
        "Command not specfied correctly\nFormat is: kqzomiex <database name> <export directory> \n";
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{}, usage},
        {{"libsrv"}, usage},
        {{"libsrv", dir, "x"}, usage},
        {{"libsrv", root + "/NOSUCH"}, "The directory " + root + "/NOSUCH does not exist\n"},
        {{"libsrv", At("../DB/x")}, "The directory " + At("../DB/x") + " does not exist\n"},
        {{"nosuch", dir}, "The database name specified is incorrect\n"},
        {{"libsrv1xx", dir}, "The database name specified is incorrect\n"},
        {{"", dir}, "The database name specified is incorrect\n"},
    };
    for (const auto &c : cases) {
        Outcome o = RunExport(c.args);
        EXPECT_EQ(o.out, c.says) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_NE(o.status, 0);
    }
    EXPECT_TRUE(fs::is_empty(dir));
}

// The bind file is the root's (a test's fresh root has none and takes the build's): one
// that cannot be read, or whose statement the database refuses, stops the program.
TEST_P(ExportTest, ABindFileThatFailsStopsBeforeAnyExport)
{
    fs::create_directories(root + "/BIND");
    const struct {
        const char *file;
        const char *code;
    } cases[] = {
        {"not a bind file\n", "SQLCODE is -1095\n"},
        {"KQZBND 1 kqzomiex\nTABLENAMES SELECT NAME FROM NOSUCHTABLE\n", "SQLCODE is -204\n"},
    };
    for (const auto &c : cases) {
        std::ofstream(root + "/BIND/KQZOMIEX.BND", std::ios::trunc) << c.file;
        Outcome o = RunExport({"libsrv", dir});
        EXPECT_EQ(o.out, std::string("Binding application to database \nError occurred while binding program to "
                                     "database\n") +
                             c.code);
        EXPECT_NE(o.status, 0);
        EXPECT_FALSE(fs::exists(At("QDTMIG.PEW")));
        EXPECT_NE(Slurp(At("kqzomiex.MSG")), "") << c.file;
    }
}

TEST_P(ExportTest, RefusedWhileAServerUsesTheDatabase)
{
    Target shared = target;
    shared.use_mode = 'S';
    ASSERT_EQ(Open(shared), kOk);
    Outcome o = RunExport({"libsrv", dir});
    EXPECT_EQ(o.out, "Binding application to database \nError occurred while connecting to database \n"
                     "SQLCODE is -1035\n");
    EXPECT_NE(o.status, 0);
    EXPECT_FALSE(fs::exists(At("QDTMIG.PEW")));
    StopUsing();
}

TEST_P(ExportTest, ATableThatFailsFailsItsGroupAndTheProgram)
{
    // The first table's data file cannot be written; the tables after it go on, and the
    // last one succeeds, which must not hide the failure.
    fs::create_directories(At("QDTACCESSCODES.IXF"));
    Outcome o = RunExport({"libsrv", dir});
    EXPECT_NE(o.out.find("Exporting table QDTWIPSUSPITEMS\n"), std::string::npos) << o.out;
    EXPECT_TRUE(o.out.ends_with("Error occurred exporting QDT tables.  Check message files.\nSQLCODE is -3001\n"))
        << o.out;
    EXPECT_EQ(o.out.find("completed successfully"), std::string::npos);
    EXPECT_NE(o.status, 0);
    EXPECT_NE(Slurp(At("QDTACCESSCODES.MSG")).find("the data file was not written"), std::string::npos);
    EXPECT_FALSE(fs::exists(At("AVTMIG.PEW")));
}

// The export of a library, loaded into a fresh library on the other backend as a loader
// would: the default rows out (children first), the files in (parents first), the views
// made from their files (from PostgreSQL only the one written without the backend's
// text, as PostgreSQL writes its views in its own dialect). Every table then holds the
// same rows.
TEST_P(ExportTest, AnExportLoadsIntoAFreshLibraryOnTheOtherBackend)
{
    const char *pg = std::getenv("KQZ_TEST_PG");
    if (!pg || !*pg)
        GTEST_SKIP() << "the other backend is a PostgreSQL server named by KQZ_TEST_PG";
    AddClassTableAndViews();
    ASSERT_EQ(RunExport({"libsrv", dir}).status, 0);

    Target fresh;
    if (GetParam() == Backend::kSQLite) {
        fresh.pg_conninfo = pg;
        fresh.pg_schema = "kqzt_load_" + std::to_string(::getpid());
    } else {
        fresh.sqlite_path = root + "/LOADED.db";
    }
    fresh.create = true;
    ASSERT_EQ(Open(fresh), kOk) << LastSqlca().message;
    kqz::libdb::CreateSettings s;
    s.public_password = "other";
    s.admin_password = "other";
    ASSERT_EQ(kqz::libdb::CreateLibraryDatabase(s), 0);
    std::vector<std::string> order;
    for (auto t : kqz::libdb::CatalogueTables())
        order.emplace_back(t);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const int32_t rc = ExecuteImmediate("DELETE FROM " + *it);
        ASSERT_TRUE(rc == kOk || rc == kNotFound) << *it << ": " << rc;
    }
    std::map<std::string, std::string> files; // table -> base
    for (const char *list : {"QDTMIG.PEW", "AVTMIG.PEW"}) {
        std::ifstream in(At(list));
        for (std::string t, b; in >> t >> b;) {
            files[t] = b;
            if (std::find(order.begin(), order.end(), t) == order.end())
                order.push_back(t);
        }
    }
    ASSERT_EQ(files.size(), order.size());
    for (const auto &t : order)
        ASSERT_EQ(ixf::Import(At(files[t] + ".IXF"), "REPLACE_CREATE INTO " + t, "", At("load.msg")), kOk)
            << t << ": " << Slurp(At("load.msg"));
    const std::vector<std::string> views = GetParam() == Backend::kSQLite
                                               ? std::vector<std::string>{"ICV00012", "ICV00013", "ICV00014"}
                                               : std::vector<std::string>{"ICV00012"};
    for (const auto &v : views)
        ASSERT_EQ(ExecuteImmediate(Slurp(At(v + ".VEW"))), kOk) << v << LastSqlca().message;
    ASSERT_EQ(Commit(), kOk);

    for (const auto &t : order) {
        bool a = false, b = false;
        ASSERT_EQ(ixf::Export("SELECT * FROM " + t, At("loaded.ixf"), ""), kOk) << t;
        EXPECT_EQ(FileRows(At("loaded.ixf"), a), FileRows(At(files[t] + ".IXF"), b)) << t;
        EXPECT_TRUE(a && b) << t;
    }
    if (!fresh.pg_schema.empty()) {
        ASSERT_EQ(ExecuteImmediate("DROP SCHEMA \"" + fresh.pg_schema + "\" CASCADE"), kOk);
        Commit();
        // The library made there made its reader role: it goes with the schema.
        DropReader(fresh.pg_schema);
        Commit();
    }
    StopUsing();
}

INSTANTIATE_TEST_SUITE_P(Backends, ExportTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
