// KQZOUTDB as the sub-server runs it: a program under a fresh root, over a new library
// database on each backend.
#include "uttest.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqzprb.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kqz::sql;

namespace {

constexpr unsigned long kFailed = 8069;
constexpr unsigned long kBadCommand = 8070;
constexpr unsigned long kNothingLeft = 20000;

std::string ReadAll(const fs::path &p)
{
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class UtodbTest : public UtDbTest {
protected:
    Outcome Db(std::initializer_list<std::string> words) { return RunDb(std::vector<std::string>(words)); }
    std::string MessageFile() const { return ReadAll(fs::path(root) / "LOG" / "KQZOUTDB.MSG"); }
};

INSTANTIATE_TEST_SUITE_P(Backends, UtodbTest, KQZ_DB_BACKENDS, BackendName);

TEST_P(UtodbTest, CommandLinesThatDoNotFitTheirVerbEnd8070WithoutReport)
{
    struct Case {
        std::vector<std::string> words;
        unsigned long exit;
        std::vector<unsigned long> reports;
    } cases[] = {
        {{}, kBadCommand, {}},
        {{kLibrary}, kBadCommand, {}},
        {{kLibrary, "reorg"}, kBadCommand, {}},
        {{kLibrary, "runstats", "X"}, kBadCommand, {}},
        {{kLibrary, "Count"}, kBadCommand, {}},
        {{kLibrary, "bind", "default"}, kBadCommand, {}},
        {{"LIB-DB", "count"}, kFailed, {8067}},
        {{"LIB.", "count"}, kFailed, {8067}},
        {{std::string(40, 'A'), "count"}, kFailed, {8067}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0] + " " + (c.words.size() > 1 ? c.words[1] : ""));
        fs::remove(fs::path(root) / "LOG" / "KQZFFLOG.LOG");
        Outcome o = RunDb(c.words);
        EXPECT_EQ(o.terminate, TC_EXIT);
        EXPECT_EQ(o.code, c.exit);
        EXPECT_EQ(ReportNumbers(), c.reports);
    }
    // The alias is the part after the last point, cut to 8: LIBSRV1X names no database
    // (on PostgreSQL the setting names the library's schema whatever the alias).
    if (GetParam() == Backend::kSQLite) {
        fs::remove(fs::path(root) / "LOG" / "KQZFFLOG.LOG");
        EXPECT_EQ(Db({"NODE1.LIBSRV1XYZ", "count"}).code, kFailed);
        std::vector<Report> r = Reports();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].number, 8071u);
        EXPECT_EQ(r[0].inserts[0], "LIBSRV1X");
        // Opening a database that is not there never makes one.
        EXPECT_FALSE(fs::exists(fs::path(root) / "DB" / "LIBSRV1X.db"));
    }
    // A root whose files' paths would pass 256 characters: the same root under a long name.
    const std::string longer = root + "/" + std::string(240, 'L');
    fs::create_directory_symlink(root, longer);
    fs::remove(fs::path(root) / "LOG" / "KQZFFLOG.LOG");
    EXPECT_EQ(Run("KQZOUTDB", {kLibrary, "count"}, {"KQZROOT=" + longer}).code, kFailed);
    EXPECT_EQ(ReportNumbers(), std::vector<unsigned long>{8066});
    // A qualified word works on its alias.
    EXPECT_EQ(Db({"NODE1.LIBSRV1", "count"}).code, kNothingLeft + registered);
}

// Without a root the program cannot find its database or files: report 9017
// (written where the layer puts reports without a root, the build's root)
// and 8069, before anything else is looked at.
TEST_P(UtodbTest, NoRootIsReported9017AndFails)
{
    // Every test that runs meanwhile may write there too: only the lines of
    // the program's own process count (message number, source, pid).
    const fs::path log = fs::path(KqzBuildRootDir()) / "LOG" / PRB_LOG_FILE;
    auto reportsOf = [&](unsigned long pid) {
        std::ifstream in(log);
        int n = 0;
        for (std::string line; std::getline(in, line);) {
            // time|probe|number|severity|component|source|line|pid|...: the
            // leading fields hold no escaped '|'
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string word; f.size() < 8 && std::getline(fields, word, '|');)
                f.push_back(word);
            n += f.size() == 8 && f[2] == "9017" && f[5] == "utodb" && f[7] == std::to_string(pid);
        }
        return n;
    };
    fs::remove(fs::path(root) / "LOG" / PRB_LOG_FILE);
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{kLibrary, "count"}, std::vector<std::string>{"LIB-DB", "reorg", "default"}}) {
        SCOPED_TRACE(words[0] + " " + words[1]);
        const Outcome o = Run("KQZOUTDB", words, {"KQZROOT="});
        EXPECT_EQ(o.terminate, TC_EXIT);
        EXPECT_EQ(o.code, kFailed);
        EXPECT_EQ(reportsOf(o.pid), 1);
    }
    // Nothing reached the library's own root.
    EXPECT_TRUE(ReportNumbers().empty());
    EXPECT_FALSE(fs::exists(fs::path(root) / "LOG" / "KQZOUTDB.MSG"));
}

// A statistics cycle: each run takes one table (marked before the work) until none is
// left, "count" follows the cycle, and "bind" binds the server's packages and makes every
// table due again.
TEST_P(UtodbTest, StatisticsCycleTakesEveryTableOnceThenBindStartsTheNextCycle)
{
    EXPECT_EQ(Db({kLibrary, "count"}).code, kNothingLeft + registered);
    int runs = 0;
    for (;; ++runs) {
        Outcome o = Db({kLibrary, "runstats"});
        ASSERT_EQ(o.terminate, TC_EXIT);
        if (o.code == kNothingLeft)
            break;
        ASSERT_EQ(o.code, 0u) << "run " << runs;
        ASSERT_LE(runs, registered);
        if (runs == 6) {
            EXPECT_EQ(Db({kLibrary, "count"}).code, kNothingLeft + registered - 7);
        }
    }
    EXPECT_EQ(runs, registered);
    for (const auto &[table, kind] : Kinds())
        EXPECT_EQ(kind, 3) << table;
    EXPECT_EQ(Db({kLibrary, "count"}).code, kNothingLeft);
    EXPECT_TRUE(ReportNumbers().empty());
    // The backend's own statistics were refreshed.
    if (GetParam() == Backend::kSQLite)
        EXPECT_GT(Count("SELECT COUNT(*) FROM sqlite_stat1 WHERE upper(tbl) = 'QDTNLSLANGUAGES'"), 0);
    else
        EXPECT_EQ(Count("SELECT COUNT(*) FROM pg_class WHERE relname = 'qdtwipsuspitems' AND reltuples >= 0 AND "
                        "relnamespace = current_schema()::regnamespace"),
                  1);

    EXPECT_EQ(Db({kLibrary, "bind"}).code, 0u);
    for (const auto &[table, kind] : Kinds())
        EXPECT_EQ(kind, 1) << table;
    std::string msg = MessageFile();
    for (const char *f : {"KQZOLLI1.bnd", "KQZOLLI4.bnd", "KQZOLLQ1.bnd", "KQZOLLUQ.bnd"})
        EXPECT_NE(msg.find(std::string(f) + ": "), std::string::npos) << f;
    EXPECT_EQ(msg.find("SQL-"), std::string::npos) << msg;
    EXPECT_EQ(Db({kLibrary, "count"}).code, kNothingLeft + registered);
    // A reset that finds nothing to change is no failure.
    EXPECT_EQ(Db({kLibrary, "bind"}).code, 0u);
}

// Runs at once (several utilities servers, or a scheduler and an operator) share the cycle:
// every table is taken by exactly one run.
TEST_P(UtodbTest, RunsAtOnceNeverTakeTheSameTable)
{
    std::atomic<int> done{0}, other{0};
    auto worker = [&] {
        for (;;) {
            Outcome o = Db({kLibrary, "runstats"});
            if (o.code == kNothingLeft)
                return;
            if (o.code == 0)
                ++done;
            else if (++other > 3)
                return;
        }
    };
    std::vector<std::thread> runs;
    for (int i = 0; i < 4; ++i)
        runs.emplace_back(worker);
    for (auto &t : runs)
        t.join();
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(done.load(), registered);
    for (const auto &[table, kind] : Kinds())
        EXPECT_EQ(kind, 3) << table;
}

TEST_P(UtodbTest, BindFailuresAreReportedWithTheirSqlCode)
{
    // A broken statement in the program's own package: the run does nothing else.
    const fs::path own = fs::path(root) / "BIND" / "KQZOUTDB.BND";
    std::ofstream(own, std::ios::app) << "BROKEN SELECT NOSUCHCOLUMN FROM QDTQDTABLES\n";
    EXPECT_EQ(Db({kLibrary, "runstats"}).code, kFailed);
    std::vector<Report> r = Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].number, 8072u);
    EXPECT_EQ(r[0].inserts[0], kLibrary);
    EXPECT_EQ(r[0].inserts[1], std::to_string(kUndefinedColumn));
    EXPECT_EQ(r[0].inserts[2], root + "/LOG/KQZOUTDB.MSG");
    EXPECT_NE(MessageFile().find("KQZOUTDB.BND BROKEN SQL-206"), std::string::npos) << MessageFile();
    EXPECT_EQ(Db({kLibrary, "count"}).code, kFailed);
    for (const auto &[table, kind] : Kinds())
        EXPECT_EQ(kind, 1) << table;
    fs::copy_file(fs::path(KqzBuildRootDir()) / "BIND" / "KQZOUTDB.BND", own, fs::copy_options::overwrite_existing);

    // The list's packages: a failed bind still makes every table due again, and fails.
    struct Case {
        const char *what;
        std::string list;
    } cases[] = {
        {"a broken statement", "KQZOLLI1.bnd\n+BROKEN.bnd\n"},
        {"a missing bind file", "KQZOLLI1.bnd\n+NOSUCH.bnd\n"},
        {"a path out of the root", "KQZOLLI1.bnd\n+../KQZOLLI1.bnd\n"},
        {"an absolute path elsewhere", "/etc/passwd\n"},
    };
    std::ofstream(fs::path(root) / "BIND" / "BROKEN.bnd") << "KQZBND 1 BROKEN\nGOOD SELECT 1 FROM QDTCNTL\n"
                                                             "BAD INSERT INTO NOSUCHTABLE VALUES (1)\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(fs::path(root) / "BIND" / "LIBSRV1.BSP") << c.list;
        Exec("UPDATE QDTQDTABLES SET TABLEKIND = 3");
        fs::remove(fs::path(root) / "LOG" / "KQZFFLOG.LOG");
        EXPECT_EQ(Db({kLibrary, "bind"}).code, kFailed);
        EXPECT_EQ(ReportNumbers(), std::vector<unsigned long>{8072});
        for (const auto &[table, kind] : Kinds())
            EXPECT_EQ(kind, 1) << table;
    }
    EXPECT_NE(MessageFile().find("/etc/passwd"), std::string::npos) << MessageFile();
    std::ofstream(fs::path(root) / "BIND" / "LIBSRV1.BSP") << "KQZOLLI1.bnd\n+BROKEN.bnd\n";
    Db({kLibrary, "bind"});
    EXPECT_NE(MessageFile().find("BROKEN.bnd BAD SQL-204"), std::string::npos) << MessageFile();
    // A missing list is a failed bind too.
    fs::remove(fs::path(root) / "BIND" / "LIBSRV1.BSP");
    EXPECT_EQ(Db({kLibrary, "bind"}).code, kFailed);
}

TEST_P(UtodbTest, ReorganisationChoosesItsIndexAndWorkArea)
{
    fs::create_directories(fs::path(root) / "WORK");
    const std::string work = root + "/WORK";
    struct Case {
        const char *what;
        const char *table;
        const char *row_index; // set into the row first, or null to keep it
        std::string area;
        unsigned long exit;
        std::vector<unsigned long> reports;
    } cases[] = {
        {"the registered index", "QDTLINKS", nullptr, "default", 0, {}},
        {"the catalogue's index", "QDTITEMS", nullptr, work, 0, {}},
        {"no index at all", "QDTATTRDEFS", nullptr, work + "/", 0, {}},
        {"a registered index that is gone", "QDTLINKS", "KQZT.NOSUCHINDEX", "default", kFailed, {8076}},
        {"a work area that does not exist", "QDTLINKS", nullptr, root + "/NOWORK", kFailed, {8076}},
        {"a relative work area", "QDTLINKS", nullptr, "WORK", kFailed, {8076}},
        {"a work area with ..", "QDTLINKS", nullptr, work + "/../WORK", kFailed, {8076}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OnlyDue(c.table);
        if (c.row_index)
            Exec(std::string("UPDATE QDTQDTABLES SET INDEXNAME = '") + c.row_index + "' WHERE TABLENAME = '" + creator +
                 "." + c.table + "'");
        fs::remove(fs::path(root) / "LOG" / "KQZFFLOG.LOG");
        Outcome o = Db({kLibrary, "reorg", c.area});
        EXPECT_EQ(o.code, c.exit);
        EXPECT_EQ(ReportNumbers(), c.reports);
        // PostgreSQL says so when it leaves a work area unused.
        if (c.exit == 0) {
            EXPECT_EQ(MessageFile().find("not used") != std::string::npos,
                      GetParam() == Backend::kPostgres && c.area != "default")
                << MessageFile();
        }
        // Taken either way; statistics recorded only after a reorganisation that worked.
        EXPECT_EQ(Kinds()[c.table], c.exit == 0 ? 3 : 2);
        if (c.row_index)
            Exec(std::string("UPDATE QDTQDTABLES SET INDEXNAME = '") + creator + ".QDUXLINKS03' WHERE TABLENAME = '" +
                 creator + "." + c.table + "'");
    }
    if (GetParam() == Backend::kPostgres) {
        // Clustered on the registered index, and on the catalogue's for a row naming none.
        EXPECT_EQ(Count("SELECT COUNT(*) FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid WHERE "
                        "i.indisclustered AND c.relname IN ('qduxlinks03', 'qdtitems_pkey') AND "
                        "c.relnamespace = current_schema()::regnamespace"),
                  2);
    }
    // A row naming a table without its qualifier cannot be looked up in the catalogue.
    OnlyDue("QDTATTRDEFS");
    Exec("UPDATE QDTQDTABLES SET TABLENAME = 'QDTATTRDEFS' WHERE TABLENAME = '" + creator + ".QDTATTRDEFS'");
    fs::remove(fs::path(root) / "LOG" / "KQZFFLOG.LOG");
    EXPECT_EQ(Db({kLibrary, "reorg", "default"}).code, kFailed);
    std::vector<Report> r = Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].number, 8068u);
    EXPECT_EQ(r[0].inserts[0], "QDTATTRDEFS");
    EXPECT_EQ(Db({kLibrary, "reorg", "default"}).code, kNothingLeft);
}

TEST_P(UtodbTest, RewriteWithoutIndexKeepsTheRows)
{
    OnlyDue("QDTATTRDEFS");
    int rows = Count("SELECT COUNT(*) FROM QDTATTRDEFS");
    ASSERT_GT(rows, 0);
    std::string file = GetParam() == Backend::kPostgres
                           ? "SELECT CAST(relfilenode AS INTEGER) FROM pg_class WHERE relname = 'qdtattrdefs' AND "
                             "relnamespace = current_schema()::regnamespace"
                           : "SELECT 0";
    int before = Count(file);
    EXPECT_EQ(Db({kLibrary, "reorg", "default"}).code, 0u);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM QDTATTRDEFS"), rows);
    if (GetParam() == Backend::kPostgres) {
        EXPECT_NE(Count(file), before); // rewritten into a new file
    }
}

TEST_P(UtodbTest, FailedCommitOfTheStatisticsFailsTheRunAndTheTableIsNotRetried)
{
    setenv("KQZUTDBTESTFAULT", "statscommit", 1);
    EXPECT_EQ(Db({kLibrary, "runstats"}).code, kFailed);
    unsetenv("KQZUTDBTESTFAULT");
    std::vector<Report> r = Reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].number, 8075u);
    EXPECT_EQ(r[0].inserts[1], creator + ".QDTACCESSCODES");
    auto kinds = Kinds();
    EXPECT_EQ(kinds["QDTACCESSCODES"], 2);
    EXPECT_EQ(Db({kLibrary, "count"}).code, kNothingLeft + registered - 1);
    EXPECT_EQ(Db({kLibrary, "runstats"}).code, 0u);
    kinds = Kinds();
    EXPECT_EQ(kinds["QDTACCESSCODES"], 2);
    EXPECT_EQ(kinds["QDTACCESSLIST"], 3);
}

TEST_P(UtodbTest, BindThatDoesNotEndInTimeEndsTheRunAbnormally)
{
    setenv("KQZUTDBTESTFAULT", "bindhang", 1);
    setenv("KQZUTDBBINDWAITMS", "300", 1);
    Outcome o = Db({kLibrary, "runstats"});
    EXPECT_EQ(o.terminate, TC_TRAP);
    EXPECT_EQ(o.code, static_cast<unsigned long>(SIGABRT));
    std::vector<Report> r = Reports();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].number, 8083u);
    EXPECT_EQ(r[0].inserts[0], "640");
    EXPECT_EQ(r[1].number, 8084u);
    unsetenv("KQZUTDBTESTFAULT");
    for (const auto &[table, kind] : Kinds())
        EXPECT_EQ(kind, 1) << table;

    // On PostgreSQL a bind really hangs while another session holds the table it reads.
    if (GetParam() != Backend::kPostgres)
        return;
    fs::remove(fs::path(root) / "LOG" / "KQZFFLOG.LOG");
    ASSERT_EQ(ExecuteImmediate("LOCK TABLE QDTQDTABLES IN ACCESS EXCLUSIVE MODE"), kOk) << LastSqlca().message;
    o = Db({kLibrary, "count"});
    Rollback();
    EXPECT_EQ(o.terminate, TC_TRAP);
    EXPECT_EQ(ReportNumbers(), (std::vector<unsigned long>{8083, 8084}));
}

} // namespace
