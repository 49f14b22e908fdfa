// The library database install: KQZOLLDB run unattended as a step on fresh
// roots (what it makes, what it refuses before making anything, what follows
// a failure), and the worker's progress as a status window sees it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqz/kqzroot.h"
#include "kqz/ixf.h"
#include "kqz/sql.h"
#include "kqzdbinst.h"
#include "kqzinstep.h"
#include "kqzlibdb.h"
#include "kqzlibdbplace.h"
#include "kqzvarpool.h"
#include "runkit.h"
#include "dbinstkit.h"
#include "sqltest.h"

namespace {

namespace fs = std::filesystem;
namespace sql = kqz::sql;
namespace dbi = kqz::dbinst;
using kqz::runkit::ReadAll;
using kqz::runkit::WriteAll;

constexpr const char *kLibrary = "LIBDB";
// The table that the import list creates. Its presence after an install shows that the list was
// run against the database.
constexpr const char *kMarkTable = "KQZTESTMARK";
// A quoted line is an SQL statement. Lines for data files begin with the file's name instead, as
// in the import tests below.
constexpr const char *kImportList = "'CREATE TABLE KQZTESTMARK (N INTEGER)'\n";
// The catalogue's tables and the eight system classes' tables.
constexpr int kTablesWithClasses = 29 + 8;

// Each test gets a fresh root folder, a database place for the chosen backend and a pool of good
// values. Install runs the real program as a child process, and the tests then judge it by its
// exit code, its log, the files under the root and queries to the database. An empty schema means
// SQLite throughout.
class DbInstall : public ::testing::TestWithParam<sql::Backend> {
protected:
    void SetUp() override
    {
        root = kqz::runkit::FreshFolder("kqzdbinst");
        ASSERT_FALSE(root.empty());
        for (const char *d : {"BIN", "DLL", "LOG", "DATA", "BIND", "SYSTEM", "DRIVES/C", "DRIVES/E"})
            fs::create_directories(root + "/" + d);
        // Set before the first Put, since the variable pool belongs to this root. The unsetenv
        // calls below keep settings of the calling shell from supplying an answer or a password
        // that a test expects to be absent.
        setenv("KQZROOT", root.c_str(), 1);
        unsetenv("QJVIERRORLOG");
        unsetenv("QJVINONINTERACT");
        unsetenv("KQZ_INIT_PUBLIC_PASSWORD");
        unsetenv("KQZ_INIT_ADMIN_PASSWORD");
        // A skip ends SetUp here with no pool values written, but TearDown still runs.
        if (!db.Choose(GetParam(), "kqzdbi"))
            GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
        pgConn = db.pgConn;
        schema = db.schema;
        env = db.env;
        // The same helper program is copied under four names. Each copy leaves LOG/<name>.ran
        // holding its arguments, one to a line, and KQZTEST_ variables in the environment can make
        // it fail.
        for (const char *next : {"KQZOLLBN", "KQZOLBND", "KQZOINIM.CMD", "KQZOINSM.CMD"})
            kqz::runkit::CopyProgram(KQZ_NEXTSTEP, root + "/BIN/" + next);
        WriteAll(root + "/SYSTEM/PUBLIC.PWD", "public1\n");
        WriteAll(root + "/SYSTEM/ADMIN.PWD", "admin1\n");
        GoodValues();
    }
    // A complete set of good values, and the import list.
    void GoodValues()
    {
        WriteAll(root + "/DATA/KQZOINIM.TXT", kImportList);
        Put({{"QJVINONINTERACT", "YES"},
             {"QJVIERRORLOG", log},
             {"KQZLDBNAME", kLibrary},
             {"KQZLDBDRIVE", "C"},
             {"KQZLDBCOMMENT", "library"},
             {"KQZLDBLABELL", "50"},
             {"KQZLDBVALUEL", "100"},
             {"KQZLDBNAMEL", "80"},
             {"KQZLDBDIRL", "120"},
             {"KQZODBNAME", "OBJDB"},
             {"KQZPUBLICPWFILE", root + "/SYSTEM/PUBLIC.PWD"},
             {"KQZADMINPWFILE", root + "/SYSTEM/ADMIN.PWD"}});
    }
    void TearDown() override
    {
        // The database goes first, while the root and KQZROOT are still there to find it by. The
        // pool is released before the next test makes one for another root.
        db.Drop();
        QjvReleaseCreatedPool();
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // A putvar result other than 1 fails the test. The assertion leaves only this helper, so the
    // test body goes on after it.
    void Put(const std::vector<std::pair<std::string, std::string>> &vars)
    {
        for (const auto &[n, v] : vars)
            ASSERT_EQ(putvar(n.c_str(), v.c_str()), 1) << n;
    }
    // The fixture's env and the extra settings go to the child only; this process's environment
    // stays as it is.
    kqz::runkit::Ran Install(const std::vector<std::string> &args = {}, std::vector<std::string> extra = {})
    {
        std::vector<std::string> e = env;
        e.insert(e.end(), extra.begin(), extra.end());
        return kqz::runkit::Run(KQZ_KQZOLLDB, args, e, root);
    }
    // Looks only for the file, so a mark from an earlier Install in the same test counts too.
    // Remove it first when the question is about the latest run.
    bool Ran(const char *program) { return fs::exists(root + "/LOG/" + program + ".ran"); }
    std::string Args(const char *program) { return ReadAll(root + "/LOG/" + program + ".ran"); }
    bool DatabaseThere()
    {
        // SQLite is judged by its file. PostgreSQL has no file under the root to look at, so there
        // the test is whether a connection succeeds.
        if (schema.empty())
            return fs::exists(root + "/DB/" + kLibrary + ".db");
        bool there = sql::StartUsing(kLibrary) == sql::kOk;
        (void)sql::StopUsing();
        return there;
    }
    // A count of the library database, or -1 when it cannot be read.
    int Count(const std::string &query) { return db.Count(query); }
    // An empty table counts 0 and is there; a missing one makes the query fail, which Count turns
    // into -1.
    bool TableThere(const char *table) { return Count(std::string("SELECT COUNT(*) FROM ") + table) >= 0; }

    kqz::dbinstkit::LibraryDatabase db;
    std::string root, pgConn, schema, own;
    // The default for tests that do not read the log. Assigning a new path is not enough: it must
    // also be Put as QJVIERRORLOG, while later GoodValues calls pick it up by themselves.
    std::string log = "/dev/null";
    std::vector<std::string> env;
};

// A suite of its own, so that these tests can be instantiated for SQLite alone. Deriving from
// DbInstall brings in its helpers but not its tests.
class DbInstallSqlite : public DbInstall {};

std::string LogOf(const std::string &root)
{
    return ReadAll(root + "/LOG/QJVINSTS.OUT");
}

// Whether a log holds the message's text.
bool Logged(const std::string &log, uint32_t message)
{
    // Searches for the message's text as the catalogue gives it, so the tests hold message numbers
    // and no wording.
    return log.find(kqz::instep::FetchMessage(message)) != std::string::npos;
}

// ---- What an unattended install makes ---------------------------------------------

TEST_P(DbInstall, MakesTheLibraryWithItsClassesAndBindsIt)
{
    log = root + "/LOG/QJVINSTS.OUT";
    Put({{"QJVIERRORLOG", log}});
    auto r = Install();
    ASSERT_EQ(r.code, 0) << LogOf(root) << r.err;
    EXPECT_TRUE(Logged(LogOf(root), dbi::kMsgDone)) << LogOf(root);
    // 29 + 8 = 37: a library without the system classes would fall short here.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTQDTABLES"), kTablesWithClasses);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID BETWEEN 1 AND 8"), 8);
    EXPECT_TRUE(TableThere(kMarkTable)) << "the import list's statement ran";
    // The command program and the bind command, each with its two arguments.
    EXPECT_EQ(Args("KQZOINIM.CMD"), root + "\n" + kLibrary + "\n");
    // The order differs between the two programs: the command program gets the root first and then
    // the library, the bind command the library first and then the root.
    EXPECT_EQ(Args("KQZOLLBN"), std::string(kLibrary) + "\n" + root + "\n");
    // KQZOLBND was copied into BIN as well, so a missing mark means that it was not called, not
    // that it could not be started.
    EXPECT_FALSE(Ran("KQZOLBND"));
    // No password reached a command line or the pool.
    EXPECT_EQ(Args("KQZOLLBN").find("admin1"), std::string::npos);
}

TEST_P(DbInstall, TheResponseFilesConnectionNamesTheServer)
{
    if (schema.empty())
        GTEST_SKIP() << "a PostgreSQL connection";
    // The connection now comes from the pool alone, as a response file would give it.
    Put({{"KQZLDBPG", pgConn}});
    env = {"KQZ_LIBDB_SCHEMA=" + schema}; // no server named in the settings
    auto r = Install();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTQDTABLES"), kTablesWithClasses);
}

TEST_P(DbInstall, WithoutASchemaSettingEveryProgramFindsTheLibraryWhereItWasMade)
{
    if (schema.empty())
        GTEST_SKIP() << "a PostgreSQL connection";
    // A name of the test's own: the server is shared, and the schema is the name's.
    own = "D" + std::to_string(getpid() % 10000000);
    // Drops what SetUp chose while db still names it. After the next two lines TearDown's Drop
    // works on the new name and schema.
    db.Drop();
    // Keeps a pointer into own, which is a fixture member for that reason: it has to live until
    // TearDown, and must not be assigned again while db uses it. The name has at most eight
    // characters, as the remainder has up to seven digits: process 12345678 gives "D2345678".
    db.name = own.c_str();
    // Both copies are updated together: Count goes by db, while the fixture's own checks look at
    // schema.
    db.schema = schema = kqz::libdb::SchemaFor(own, "");
    Put({{"KQZLDBNAME", own}});
    env = {"KQZ_LIBDB_PG=" + pgConn};
    auto r = Install();
    ASSERT_EQ(r.code, 0) << r.err;
    // As a server opens it: first through the root's record alone, then, the
    // record gone, through the connection setting alone.
    for (bool recorded : {true, false}) {
        if (!recorded) {
            fs::remove(root + "/DB/" + own + ".pg");
            setenv("KQZ_LIBDB_PG", pgConn.c_str(), 1);
        }
        // Clears the connection held in this process for the name, so that UseLibraryPlace has to
        // find the library by itself on each pass.
        sql::SetDatabaseConnection(own, "");
        ASSERT_TRUE(kqz::libdb::UseLibraryPlace(own)) << recorded;
        ASSERT_EQ(sql::StartUsing(own), sql::kOk) << recorded << " " << sql::LastSqlca().message;
        EXPECT_TRUE(kqz::libdb::HoldsCatalogue()) << recorded;
        (void)sql::StopUsing();
    }
    // The environment belongs to the whole test process, so the setting must not reach later
    // tests. The connection is then set again with its schema, for TearDown.
    unsetenv("KQZ_LIBDB_PG");
    sql::SetDatabaseConnection(own, pgConn, schema);
}

TEST_P(DbInstall, ReplacesAnExistingLibraryUnderTheSameKey)
{
    ASSERT_EQ(Install().code, 0);
    const std::string key = ReadAll(root + "/KQZOCMN.KEY");
    ASSERT_FALSE(key.empty());
    ASSERT_EQ(sql::StartUsing(kLibrary), sql::kOk);
    // A table that no install makes: it can be there afterwards only if the old database was kept.
    ASSERT_EQ(sql::ExecuteImmediate("CREATE TABLE KQZSTALE (N INTEGER)"), sql::kOk);
    // The database must be released before the second install, because one in use by another
    // connection is not dropped.
    ASSERT_EQ(sql::StopUsing(), sql::kOk);
    auto r = Install();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(TableThere("KQZSTALE")) << "the old database was dropped";
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTQDTABLES"), kTablesWithClasses);
    // Replacing the database must leave the root's key file as it was, byte for byte.
    EXPECT_EQ(ReadAll(root + "/KQZOCMN.KEY"), key);
}

TEST_P(DbInstall, SampleDataTakesTheSampleListAndItsCommand)
{
    // Without the initial list, a run that still reached for it would fail instead of passing
    // unnoticed.
    fs::remove(root + "/DATA/KQZOINIM.TXT");
    WriteAll(root + "/DATA/KQZOINSM.TXT", kImportList);
    Put({{"KQZSAMPLEDATA", "YES"}});
    auto r = Install();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(TableThere(kMarkTable));
    EXPECT_EQ(Args("KQZOINSM.CMD"), root + "\n" + kLibrary + "\n");
    EXPECT_FALSE(Ran("KQZOINIM.CMD"));
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID BETWEEN 1 AND 8"), 8)
        << "class 8 is in every library";
}

TEST_P(DbInstall, NoImportMakesABareLibraryWithTheDefaultBindList)
{
    // Shows that /noimport does not even look for the list; with the import wanted, its absence
    // fails the install.
    fs::remove(root + "/DATA/KQZOINIM.TXT");
    auto r = Install({"/noimport"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTCLASSDEFS WHERE CLASSID BETWEEN 1 AND 8"), 0);
    EXPECT_FALSE(Ran("KQZOINIM.CMD"));
    // rfind with position 0 matches only at the start, so this asks whether the bind list begins
    // with that module.
    EXPECT_EQ(ReadAll(root + "/BIND/LIBDB.BSP").rfind("KQZOLLI1.bnd\n", 0), 0u);
    EXPECT_TRUE(Ran("KQZOLLBN"));
}

// An exchange file of three rows whose column is narrower than the table's
// (the import then warns with 3107), in the root's DATA folder.
void WriteDataFile(const std::string &root)
{
    // A separate SQLite file serves as the source under either backend, so the exchange file is
    // made the same way for both.
    sql::Target scratch;
    scratch.sqlite_path = root + "/scratch.db";
    scratch.create = true;
    ASSERT_EQ(sql::Open(scratch), sql::kOk);
    // SMALLINT against the INTEGER column of KQZTESTMARK is the difference in width that brings
    // the warning.
    ASSERT_EQ(sql::ExecuteImmediate("CREATE TABLE SRC (N SMALLINT NOT NULL)"), sql::kOk);
    ASSERT_EQ(sql::ExecuteImmediate("INSERT INTO SRC VALUES (1), (2), (3)"), sql::kOk);
    ASSERT_EQ(sql::Commit(), sql::kOk);
    ASSERT_EQ(sql::ixf::Export("SELECT N FROM SRC", root + "/DATA/MARK.IXF", root + "/LOG/export.msg"), sql::kOk);
    // Leaves no connection to the scratch file behind, so that the test's later queries go to the
    // library database.
    ASSERT_EQ(sql::StopUsing(), sql::kOk);
}

TEST_P(DbInstall, ImportsTheListsDataFilesAndTakesTheirWarning)
{
    WriteDataFile(root);
    // The list names mark.ixf in lower case while the file on disk is MARK.IXF, so the test also
    // covers finding it under the upper-case name.
    WriteAll(root + "/DATA/KQZOINIM.TXT", std::string(kImportList) + "mark.ixf insert into KQZTESTMARK'\n");
    auto r = Install();
    ASSERT_EQ(r.code, 0) << ReadAll(log) << r.err;
    // All three rows arrived although the import ended with a warning.
    EXPECT_EQ(Count(std::string("SELECT COUNT(*) FROM ") + kMarkTable), 3);
    // The warning is in the import's messages, in the run's own owner-only folder.
    int runs = 0;
    for (const auto &e : fs::directory_iterator(root + "/LOG"))
        if (e.path().filename().string().rfind("KQZOLLDB-", 0) == 0) {
            ++runs;
            // The mask leaves out the set-id and sticky bits, so only the permissions for owner,
            // group and others are compared with 0700.
            EXPECT_EQ(fs::status(e.path()).permissions() & fs::perms::all, fs::perms::owner_all);
            EXPECT_NE(ReadAll(e.path().string() + "/MSGS.TXT").find("Column 1"), std::string::npos);
        }
    // Also keeps the loop honest: with no matching folder, none of its checks would have run.
    EXPECT_EQ(runs, 1);
}

// A failing worker leaves the database unbound and says so with 8918.
TEST_P(DbInstall, AFailedImportEndsWith8918AndBindsNothing)
{
    // The first two cases have a good statement ahead of the bad line and still expect no table,
    // since the whole list is judged before any line runs. In the last two the statement ran and
    // the command failed only afterwards, so the table stays.
    struct Case {
        const char *name;
        std::string list;
        std::vector<std::string> env;
        uint32_t message;
        bool marked; // the list's first statement ran
    } cases[] = {
        {"a line without a blank", std::string(kImportList) + "NOBLANK\n", {}, dbi::kMsgImportLine, false},
        {"a data file that is not a plain name",
         std::string(kImportList) + "../X.IXF INSERT INTO QDTCNTL'\n",
         {},
         dbi::kMsgImportLine,
         false},
        {"a statement the database refuses", "'DROP TABLE KQZNOSUCH'\n", {}, dbi::kMsgStatement, false},
        {"an import the database refuses", "MARK.IXF INSERT INTO KQZNOSUCH'\n", {}, dbi::kMsgImport, false},
        {"the command's result says ERROR", kImportList, {"KQZTEST_RESULT=1 ERROR found"}, dbi::kMsgCommand, true},
        {"the command fails", kImportList, {"KQZTEST_KQZOINIM_CODE=4"}, dbi::kMsgCommand, true},
    };
    // Writes MARK.IXF once for all cases. The refused import needs a real data file, so that the
    // failure comes from the missing target table.
    WriteDataFile(root);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // c refers into the array, so the difference is its index and the logs are 0.log to 5.log.
        // With one shared log, a message from an earlier case could satisfy a later one.
        log = root + "/LOG/" + std::to_string(&c - cases) + ".log";
        Put({{"QJVIERRORLOG", log}});
        WriteAll(root + "/DATA/KQZOINIM.TXT", c.list);
        fs::remove(root + "/LOG/KQZOLLBN.ran");
        // No clean-up between cases is needed: an unattended install drops the database that the
        // previous case left.
        auto r = Install({}, c.env);
        EXPECT_EQ(r.code, 8918);
        const std::string text = ReadAll(log);
        EXPECT_TRUE(Logged(text, c.message)) << text;
        EXPECT_TRUE(Logged(text, dbi::kMsgFailed)) << text;
        EXPECT_FALSE(Ran("KQZOLLBN"));
        // Checks both ways: the table must be missing where the list was stopped, and present
        // where only the command failed.
        EXPECT_EQ(TableThere(kMarkTable), c.marked);
    }
    // No list while the import is wanted.
    fs::remove(root + "/DATA/KQZOINIM.TXT");
    log = root + "/LOG/nolist.log";
    Put({{"QJVIERRORLOG", log}});
    EXPECT_EQ(Install().code, 8918);
    EXPECT_TRUE(Logged(ReadAll(log), dbi::kMsgNoImportList)) << ReadAll(log);
    EXPECT_FALSE(Ran("KQZOLLBN"));
}

INSTANTIATE_TEST_SUITE_P(Backends, DbInstall, KQZ_DB_BACKENDS, BackendName);

// ---- What it refuses before anything is made -------------------------------------------

TEST_P(DbInstallSqlite, RefusesBeforeAnythingIsMade)
{
    // Each case departs from the good values in one point. Several sit just past a limit: 31
    // characters for a comment of at most 30, or 121 where the good set has 120. "libdb" differs
    // from LIBDB only in case. KQZLDBPG is not among the good values and so stays set after its
    // case, which is why the two cases that use it stand last.
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> vars;
        std::vector<std::string> args;
        int64_t code;
    } cases[] = {
        {"an unknown argument", {}, {"/FAST"}, 8961},
        {"a label length below the dialog's range", {{"KQZLDBLABELL", "24"}}, {}, 8975},
        {"a value length that is no number", {{"KQZLDBVALUEL", "x"}}, {}, 8975},
        {"a directory length above the range", {{"KQZLDBDIRL", "121"}}, {}, 8975},
        {"a comment longer than 30", {{"KQZLDBCOMMENT", std::string(31, 'c')}}, {}, 8975},
        {"a name beginning with a digit", {{"KQZLDBNAME", "1LIB"}}, {}, 8975},
        {"a name with a point", {{"KQZLDBNAME", "LIB.DB"}}, {}, 8975},
        {"an object name longer than 8", {{"KQZODBNAME", "OBJECTDB9"}}, {}, 8975},
        {"equal names", {{"KQZODBNAME", "libdb"}}, {}, 8975},
        {"drive A", {{"KQZLDBDRIVE", "A"}}, {}, 8975},
        {"a drive the root does not have", {{"KQZLDBDRIVE", "Q"}}, {}, 8975},
        {"a password file others may read", {{"KQZADMINPWFILE", "GROUP"}}, {}, 8975},
        {"a missing password file", {{"KQZPUBLICPWFILE", "/nonexistent/PUB.PWD"}}, {}, 8975},
        {"a connection with a password", {{"KQZLDBPG", "host=h password=secret"}}, {}, 8975},
        {"a connection URI with a password", {{"KQZLDBPG", "postgresql://u:secret@h/db"}}, {}, 8975},
    };
    const std::string group = root + "/SYSTEM/GROUP.PWD";
    // Mode 0640 lets the group read the file, which is enough for the refusal; the password in it
    // is a good one.
    WriteAll(group, "admin1\n", 0640);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log = root + "/LOG/refused.log";
        // Nearly all cases expect the same message, so one left from the case before would hide a
        // refusal that was not logged.
        fs::remove(log);
        Put({{"QJVIERRORLOG", log}});
        // "GROUP" marks the place of the path built above; the other values are put as they stand.
        for (auto [n, v] : c.vars)
            Put({{n, v == "GROUP" ? group : v}});
        auto r = Install(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_TRUE(Logged(ReadAll(log), static_cast<uint32_t>(c.code))) << ReadAll(log);
        EXPECT_FALSE(DatabaseThere());
        EXPECT_FALSE(Ran("KQZOLLBN"));
        // The key file must not exist either: the refusal has to come before the first lasting
        // change to the root.
        EXPECT_FALSE(fs::exists(root + "/KQZOCMN.KEY"));
        // Back to the good values for the next case.
        GoodValues();
    }
}

TEST_P(DbInstallSqlite, AnIncompleteSetGives8961)
{
    for (const char *missing : {"KQZLDBNAME", "KQZLDBDIRL", "KQZODBNAME"}) {
        SCOPED_TRACE(missing);
        // A null value removes the variable from the pool. GoodValues puts it back, so that only
        // one is missing at a time.
        ASSERT_EQ(putvar(missing, nullptr), 1);
        EXPECT_EQ(Install().code, 8961);
        EXPECT_FALSE(DatabaseThere());
        GoodValues();
    }
    // No password from a file or a setting is an incomplete set too.
    ASSERT_EQ(putvar("KQZADMINPWFILE", nullptr), 1);
    // SetUp has unset the two password settings in the environment, so removing the file's name
    // leaves no source for the administrator's password.
    EXPECT_EQ(Install().code, 8961);
    EXPECT_FALSE(DatabaseThere());
}

TEST_P(DbInstallSqlite, TheBindCommandDecidesTheEnd)
{
    // Its own failing code comes through whole.
    EXPECT_EQ(Install({}, {"KQZTEST_KQZOLLBN_CODE=8955"}).code, 8955);
    // A bind command that is not there is a failed bind, not a success.
    fs::remove(root + "/BIN/KQZOLLBN");
    log = root + "/LOG/nobind.log";
    Put({{"QJVIERRORLOG", log}});
    EXPECT_EQ(Install().code, 8955);
    EXPECT_TRUE(Logged(ReadAll(log), dbi::kMsgBindFailed)) << ReadAll(log);
}

INSTANTIATE_TEST_SUITE_P(Backends, DbInstallSqlite, ::testing::Values(sql::Backend::kSQLite), BackendName);

// ---- The worker's progress, as the status window is told it ------------------------------

class Recorder final : public dbi::Reporter {
public:
    void Text(uint32_t message, const std::string &) override
    {
        // A table or row text is dropped when it equals the one before it; other texts are kept
        // even when repeated. Three tables and then two row steps become kTextTable, kTextRows,
        // whereas table and row steps taking turns would stay as they are and fail the order
        // check.
        if (texts.empty() || texts.back() != message || (message != dbi::kTextTable && message != dbi::kTextRows))
            texts.push_back(message);
    }
    void Increment(int points) override { total += points; }
    void Error(const dbi::InstallParams &p) override { errors.push_back(p.errorText); }
    // Only counts the question and leaves the parameters alone; the test answers by setting
    // replace itself.
    void AskReplace(dbi::InstallParams &) override { ++asked; }
    void Close() override { ++closed; }
    std::vector<uint32_t> texts; // runs of table and row texts folded into one
    int total = 0, asked = 0, closed = 0;
    std::vector<std::string> errors;
};

// Calls the worker inside the test process, without the program and its checks of the values, so a
// test can pass parameters that the program would refuse.
class Worker : public DbInstall {
protected:
    // Fields not set here keep the defaults of InstallParams. The call also changes the working
    // folder of the whole process, which the command program started by the worker inherits.
    dbi::InstallParams Params()
    {
        dbi::InstallParams p;
        p.libraryDb = kLibrary;
        p.objectDb = "OBJDB";
        p.root = root;
        p.runDir = root + "/LOG";
        // The run's folder is the commands' working folder, as in the program.
        EXPECT_EQ(chdir(p.runDir.c_str()), 0);
        p.publicPassword = "public1";
        p.adminPassword = "admin1";
        p.pgConnection = pgConn;
        p.pgSchema = schema;
        return p;
    }
};

TEST_P(Worker, TellsItsStepsInOrderAndAsksBeforeReplacing)
{
    dbi::InstallParams p = Params();
    Recorder r;
    ASSERT_EQ(dbi::RunWorker(p, r, true), dbi::Outcome::kDone) << (r.errors.empty() ? "" : r.errors[0]);
    using namespace dbi;
    // kTextStopUsing stands twice, after the catalogue and after the import, but kTextStartUsing
    // once, because the import's start is not told. All table texts come before all row texts, or
    // the folding would leave more entries.
    const std::vector<uint32_t> order{kTextStartManager, kTextConfigManager, kTextCreating,  kTextConfigDatabase,
                                      kTextBinding,      kTextStartUsing,    kTextTable,     kTextRows,
                                      kTextStopUsing,    kTextImporting,     kTextStopUsing, kTextFinished};
    EXPECT_EQ(r.texts, order);
    // With fewer than 99 points so far the last step adds what is missing, so 60 become exactly
    // 100. From 99 on it adds one, so 105 become 106.
    EXPECT_GE(r.total, 100) << "the bar reaches its end";
    EXPECT_EQ(r.closed, 1);
    // Attended, an existing database is the user's to replace.
    Recorder again;
    dbi::InstallParams q = Params();
    EXPECT_EQ(dbi::RunWorker(q, again, true), dbi::Outcome::kAsked);
    EXPECT_EQ(again.asked, 1);
    // A question is not an end: the reporter stays open until a run finishes.
    EXPECT_EQ(again.closed, 0);
    // The user's yes, as the worker sees it: the same parameters with replace set.
    q.replace = true;
    Recorder replaced;
    EXPECT_EQ(dbi::RunWorker(q, replaced, true), dbi::Outcome::kDone);
    // With replace set, neither the manager's texts nor kTextCreating are told, so the drop is the
    // first thing heard.
    EXPECT_EQ(replaced.texts.front(), kTextDropping) << "the manager's phase is not run again";
}

TEST_P(Worker, TheDatabaseOperations)
{
    dbi::InstallParams p = Params();
    dbi::NameDatabase(p);
    EXPECT_EQ(dbi::StartManager(p), sql::kOk);
    EXPECT_EQ(dbi::UpdateManagerConfiguration(), sql::kOk);
    ASSERT_EQ(dbi::CreateDatabase(p), sql::kOk);
    // An existing database has a code of its own, and RunWorker's loop depends on telling it apart
    // from other failures.
    EXPECT_EQ(dbi::CreateDatabase(p), dbi::kExists);
    // The status request and the authorisation name need a database in use.
    EXPECT_EQ(dbi::StatusRequest(), sql::kNoConnection);
    ASSERT_EQ(sql::StartUsing(kLibrary), sql::kOk);
    EXPECT_EQ(dbi::StatusRequest(), sql::kOk);
    std::string user;
    EXPECT_EQ(dbi::AuthorisationName(user), sql::kOk);
    EXPECT_FALSE(user.empty());
    ASSERT_EQ(sql::StopUsing(), sql::kOk);
    // A database that another connection uses is not dropped from under it.
    {
        std::mutex m;
        std::condition_variable cv;
        // The two threads hand over through stage: 0 is the start, 1 a database in use, -1 a
        // failed start and 2 the permission to let go. The failure has its own value so that the
        // waiting test wakes up and reports it instead of hanging.
        int stage = 0;
        std::thread user([&] {
            std::unique_lock lk(m);
            stage = sql::StartUsing(kLibrary) == sql::kOk ? 1 : -1;
            cv.notify_all();
            cv.wait(lk, [&] { return stage == 2; });
            (void)sql::StopUsing();
        });
        {
            std::unique_lock lk(m);
            cv.wait(lk, [&] { return stage != 0; });
        }
        EXPECT_EQ(stage, 1);
        // The other thread is now waiting for stage 2 and still holds its connection, so the drop
        // is tried while the database is certainly in use.
        EXPECT_EQ(dbi::DropDatabase(p), sql::kDatabaseInUse);
        {
            std::lock_guard lk(m);
            // Changed under the lock, so that the wake-up cannot fall between the other thread's
            // check and its wait.
            stage = 2;
        }
        cv.notify_all();
        // Joined before the next drop, which can succeed only when the other connection is gone.
        user.join();
    }
    ASSERT_EQ(dbi::DropDatabase(p), sql::kOk);
    EXPECT_EQ(sql::StartUsing(kLibrary), sql::kNoSuchDatabase) << "gone whole";
    EXPECT_EQ(dbi::CreateDatabase(p), sql::kOk) << "and made again";
    // A schema name that could change the statement is refused before any is run.
    p.pgSchema = "x\" CASCADE; --";
    // Only PostgreSQL keeps the library in a schema. The refusal must also leave an explanation,
    // since the worker's error text is built from it.
    if (!schema.empty()) {
        EXPECT_NE(dbi::DropDatabase(p), sql::kOk);
        EXPECT_FALSE(dbi::Explain().empty());
    }
}

TEST_P(Worker, AFailedDefaultRowIsReportedWithTheDatabasesExplanation)
{
    dbi::InstallParams p = Params();
    p.labelLength = 24; // too short for the top folder's row
    Recorder r;
    // Unattended, so no question could end the run early; kFailed has to come from the creation
    // itself.
    EXPECT_EQ(dbi::RunWorker(p, r, false), dbi::Outcome::kFailed);
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_TRUE(Logged(r.errors[0], dbi::kMsgStatement)) << r.errors[0];
    // The report begins with the step that failed, which is how the table's name comes into the
    // text.
    EXPECT_NE(r.errors[0].find("QDTITEMS"), std::string::npos) << r.errors[0];
    EXPECT_EQ(r.closed, 0);
    // The database had been created before the failure, so this looks at the rollback: the tables
    // made in the same unit of work must be gone with it.
    EXPECT_FALSE(TableThere("QDTITEMS")) << "the tables went with the failed unit of work";
}

// Worker needs its own instantiation, although it derives from DbInstall, because parameters are
// bound to each suite by name.
INSTANTIATE_TEST_SUITE_P(Backends, Worker, KQZ_DB_BACKENDS, BackendName);

} // namespace
