/*
 * KQZOUTDB, the database utility program: one run reorganises one table of
 * the library database, refreshes the statistics of one, counts the tables
 * still due in the cycle, or binds the server's packages again.
 *
 * The cycle lives in QDTQDTABLES: TABLEKIND is 1 for a table still due, 2 once
 * a run took it (committed before any work, so a table whose work fails is not
 * taken again in the cycle) and 3 once its statistics were refreshed; "bind"
 * makes every table due again. The statements are the texts of this program's
 * package (utodbstm.h), which the build also writes into BIND/KQZOUTDB.BND and
 * every run binds first, under a watchdog: a bind that does not end within the
 * wait ends the process abnormally, whatever it is doing.
 *
 * A crash or kill leaves what is committed: the marks of tables already taken.
 * Nothing else is kept between runs.
 *
 * "-o DATABASE VERB" works on an object server's database instead, found as
 * the object server finds it (kqzlbdb.h). It has no table of tables to keep a
 * cycle in, so "runstats" and "reorg WORKAREA" do every table of its layout in
 * one run and end as a library run ends when no table is left (20000);
 * "count" answers that nothing is left, and "bind" checks that the database
 * carries the object server's schema, which is what binding its statements
 * proves there.
 */
#include "utodbstm.h"

#include "kqz/ascii.h"
#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqz/sqladmin.h"
#include "kqzlbdb.h"
#include "kqzlibdbplace.h"
#include "kqzprb.h"
#include "kqzsem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace sql = kqz::sql;

namespace {

constexpr const char *kSource = "utodb";
constexpr const char *kComponent = "KQZUTDBX";
constexpr int kFailed = 8069;
constexpr int kBadCommand = 8070;
constexpr int kNothingLeft = 20000;
constexpr std::size_t kMaxPath = 256;
constexpr std::size_t kMaxDatabaseWord = 39;
constexpr std::size_t kAliasWidth = 8;
constexpr ULONG kBindWaitMs = 120000;
constexpr ULONG kWatchdogStack = 8192;
constexpr const char *kQdTables = "QDTQDTABLES";
constexpr const char *kSysIndexes = "SYSOKV.SYSINDEXES";
constexpr const char *kSysQualifier = "SYSOKV";
constexpr std::string_view kObjectOption = "-o";

// The wait of the bind watchdog: 120000 ms, shortened (never lengthened) by the setting.
constexpr const char *kBindWaitSetting = "KQZUTDBBINDWAITMS";
// Test hooks that make a fault the database cannot be brought to on demand: "bindhang"
// (the own bind never ends) and "statscommit" (the commit after the statistics fails).
constexpr const char *kFaultSetting = "KQZUTDBTESTFAULT";

ULONG g_level = 1;

void Report(ULONG number, ULONG line, const void *i1 = nullptr, const void *i2 = nullptr, const void *i3 = nullptr)
{
    (void)UtlPrbMsg(number, PRB_SEV_ERROR, nullptr, kSource, line, 0, nullptr, i1, i2, i3);
}

bool Fault(std::string_view which)
{
    const char *f = std::getenv(kFaultSetting);
    return f && which == f;
}

// The library server's database-name check: letters, digits and points only.
bool ValidDatabaseName(const char *name)
{
    if (!name)
        return false;
    for (const char *p = name; *p; ++p)
        if (!((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '.'))
            return false;
    return true;
}

// The library server's alias rule: after the last point, at most 8 characters.
bool DatabaseAlias(const char *name, char alias[kAliasWidth + 1])
{
    const char *dot = std::strrchr(name, '.');
    const char *from = dot ? dot + 1 : name;
    std::size_t n = std::min(std::strlen(from), kAliasWidth);
    std::memcpy(alias, from, n);
    alias[n] = '\0';
    return n > 0;
}

// Ends the run the way every completed verb does.
[[noreturn]] void Finish(int code)
{
    (void)sql::StopUsing();
    (void)UtlPrbStop();
    std::exit(code);
}

// The bind watchdog: the main thread posts the event once its own bind ended.
class Watchdog {
public:
    int32_t Start(ULONG wait_ms)
    {
        if (APIRET rc = SemCreateEventSem(nullptr, &event_, 0, 0); rc != NO_ERROR) {
            Report(8081, __LINE__, &rc);
            return kFailed;
        }
        TID tid = 0;
        wait_ms_ = wait_ms;
        if (DosCreateThread(&tid, Run, this, 0, kWatchdogStack) != NO_ERROR) {
            Report(8054, __LINE__);
            return kFailed;
        }
        return 0;
    }
    int32_t Post()
    {
        if (APIRET rc = SemPostEventSem(event_); rc != NO_ERROR) {
            Report(8082, __LINE__, &rc);
            return kFailed;
        }
        return 0;
    }

private:
    static void Run(void *arg)
    {
        auto *self = static_cast<Watchdog *>(arg);
        APIRET rc = SemWaitEventSem(self->event_, self->wait_ms_);
        if (rc == NO_ERROR)
            return;
        Report(8083, __LINE__, &rc);
        if (rc == ERROR_TIMEOUT) {
            Report(8084, __LINE__);
            (void)UtlPrbStop();
            std::abort();
        }
    }
    HEV event_ = 0;
    ULONG wait_ms_ = kBindWaitMs;
};

ULONG BindWait()
{
    const char *v = std::getenv(kBindWaitSetting);
    if (!v || !*v)
        return kBindWaitMs;
    char *end = nullptr;
    unsigned long ms = std::strtoul(v, &end, 10);
    return (*end || ms == 0 || ms > kBindWaitMs) ? kBindWaitMs : static_cast<ULONG>(ms);
}

// A file under the root, or an empty text when the path would be too long.
std::string RootPath(const std::string &root, std::string_view rest)
{
    if (root.size() + rest.size() > kMaxPath) {
        Report(8066, __LINE__);
        return {};
    }
    return root + std::string(rest);
}

struct Run {
    std::string root;
    char alias[kAliasWidth + 1] = {};
    std::string message_file;

    // Binds a bind file (or "@" list) with the run's message file: 0 or kFailed.
    int Bind(const std::string &path)
    {
        if (Fault("bindhang"))
            for (;;)
                DosSleep(1000);
        int32_t rc = sql::Bind(path, message_file);
        if (rc == sql::kOk)
            return 0;
        Report(8072, __LINE__, alias, &rc, message_file.c_str());
        return kFailed;
    }

    // Commits; a failure counts as a failure of the statement before it.
    static int32_t Commit(bool statistics = false)
    {
        if (statistics && Fault("statscommit")) {
            (void)sql::Rollback();
            return sql::kSystemError;
        }
        return sql::Commit();
    }

    // Ends a change of the table list with the statement's code: committed, or
    // rolled back and reported; 0 or kFailed.
    int CommitTableUpdate(int32_t rc, ULONG line)
    {
        if (rc == sql::kOk)
            rc = Commit();
        if (rc != sql::kOk) {
            (void)sql::Rollback();
            Report(8073, line, &rc, kQdTables);
            return kFailed;
        }
        return 0;
    }

    // One due row: 0 with its names, kNothingLeft, or kFailed.
    int DueRow(std::string &table, std::string &index)
    {
        sql::Query q(kutodb::kNextTable);
        int32_t rc = q.Open();
        if (rc == sql::kNotFound)
            return kNothingLeft;
        if (rc == sql::kOk) {
            rc = q.Fetch();
            if (rc == sql::kNotFound)
                return kNothingLeft;
        }
        char name[kutodb::kNameWidth + 1] = {}, idx[kutodb::kNameWidth + 1] = {}, other[40] = {};
        if (rc == sql::kOk)
            rc = q.GetVarchar(0, name, sizeof name);
        if (rc == sql::kOk)
            rc = q.GetVarchar(1, idx, sizeof idx);
        if (rc == sql::kOk)
            rc = q.GetVarchar(2, other, sizeof other);
        q.Close();
        if (rc != sql::kOk) {
            Report(8074, __LINE__, &rc, kQdTables);
            return kFailed;
        }
        table = sql::TrimChar(name);
        index = sql::TrimChar(idx);
        return 0;
    }

    // Takes the next due table: 0 with its names, kNothingLeft, or kFailed. The mark
    // takes the row only while it is still due, so two runs at once never take the same
    // table: the one that finds it taken meanwhile looks for the next.
    int NextTable(std::string &table, std::string &index)
    {
        for (;;) {
            if (int rc = DueRow(table, index); rc != 0)
                return rc;
            sql::Query mark(kutodb::kMarkTaken);
            mark.BindChar(1, table, kutodb::kNameWidth);
            int32_t rc = mark.Execute();
            if (rc == sql::kNotFound) {
                (void)sql::Rollback();
                continue;
            }
            return CommitTableUpdate(rc, __LINE__);
        }
    }

    int Statistics(const std::string &table)
    {
        int32_t rc = sql::RefreshStatistics(table);
        if (rc == sql::kOk)
            rc = Commit(true);
        if (rc != sql::kOk) {
            (void)sql::Rollback();
            Report(8075, __LINE__, &rc, table.c_str());
            return kFailed;
        }
        sql::Query done(kutodb::kStatisticsRecorded);
        done.BindChar(1, table, kutodb::kNameWidth);
        return CommitTableUpdate(done.Execute(), __LINE__);
    }

    int Reorganise(const std::string &table, const std::string &row_index, const char *work_area)
    {
        std::string dir;
        if (std::strcmp(work_area, "default") != 0) {
            dir = work_area;
            if (!dir.ends_with('/'))
                dir += '/';
        }
        std::string index = row_index;
        if (kqz::AsciiUpper(row_index) == "NONE") {
            std::size_t dot = table.rfind('.');
            if (dot == std::string::npos) {
                Report(8068, __LINE__, table.c_str());
                return kFailed;
            }
            std::string found;
            int32_t rc = sql::LookupTableIndex(table.substr(dot + 1), found);
            if (rc == sql::kNotFound)
                index.clear();
            else if (rc == sql::kOk)
                index = std::string(kSysQualifier) + "." + found;
            else {
                Report(8074, __LINE__, &rc, kSysIndexes);
                return kFailed;
            }
        }
        std::string note;
        int32_t rc = sql::Reorganise(alias, table, index, dir, &note);
        if (!note.empty())
            std::ofstream(message_file, std::ios::app) << table << ": " << note << "\n";
        if (rc == sql::kOk)
            rc = Commit();
        if (rc != sql::kOk) {
            (void)sql::Rollback();
            Report(8076, __LINE__, &rc, table.c_str(), alias);
            return kFailed;
        }
        return 0;
    }

    [[noreturn]] void Count()
    {
        sql::Query q(kutodb::kCount);
        int32_t rc = q.SelectOne();
        int32_t n = 0;
        if (rc == sql::kOk)
            rc = q.GetInt(0, n);
        if (rc != sql::kOk) {
            Report(8074, __LINE__, &rc, kQdTables);
            Finish(kFailed);
        }
        Finish(kNothingLeft + n);
    }

    [[noreturn]] void Rebind()
    {
        std::string list = RootPath(root, std::string("/BIND/@") + alias + ".BSP");
        int result = list.empty() ? kFailed : Bind(list);
        sql::Query reset(kutodb::kReset);
        int32_t rc = reset.Execute();
        if (rc == sql::kNotFound)
            rc = sql::kOk;
        if (CommitTableUpdate(rc, __LINE__) != 0)
            result = kFailed;
        Finish(result);
    }
};

// One run over an object server's database: every table in one go.
class ObjectRun {
public:
    ObjectRun(std::string root, std::string name) : root_(std::move(root)), name_(std::move(name)) {}

    int Start()
    {
        if (!kqz::lbdb::ResolveObjectDatabase(name_, target_)) {
            Report(8067, __LINE__, name_.c_str());
            return kFailed;
        }
        int32_t rc = kqz::lbdb::StartUsingObjectTarget(target_);
        if (rc == LBS_SQL_NEEDS_RESTART)
            rc = kqz::lbdb::StartUsingObjectTarget(target_);
        if (rc != sql::kOk) {
            Report(8071, __LINE__, name_.c_str(), &rc);
            return kFailed;
        }
        message_file_ = RootPath(root_, "/LOG/KQZOUTDB.MSG");
        (void)KqzMakeOwnerFolder((root_ + "/LOG").c_str());
        return message_file_.empty() ? kFailed : 0;
    }

    [[noreturn]] void Verb(std::string_view verb, const char *work_area)
    {
        if (verb == "count")
            Finish(kNothingLeft);
        if (verb == "bind") {
            const int16_t rc = LbsBindDB(name_.c_str(), nullptr, nullptr);
            if (rc != 0) {
                int32_t code = rc;
                Report(8072, __LINE__, name_.c_str(), &code, message_file_.c_str());
                Finish(kFailed);
            }
            Finish(0);
        }
        for (std::string_view t : kqz::lbdb::Tables()) {
            const std::string table(t);
            if (work_area && Reorganise(table, work_area) != 0)
                Finish(kFailed);
            if (Statistics(table) != 0)
                Finish(kFailed);
        }
        Finish(kNothingLeft);
    }

private:
    int Statistics(const std::string &table)
    {
        int32_t rc = sql::RefreshStatistics(table);
        if (rc == sql::kOk)
            rc = Run::Commit(true);
        if (rc != sql::kOk) {
            (void)sql::Rollback();
            Report(8075, __LINE__, &rc, table.c_str());
            return kFailed;
        }
        return 0;
    }

    int Reorganise(const std::string &table, const char *work_area)
    {
        std::string dir;
        if (std::strcmp(work_area, "default") != 0) {
            dir = work_area;
            if (!dir.ends_with('/'))
                dir += '/';
        }
        std::string index;
        int32_t rc = sql::LookupTableIndex(table, index);
        if (rc != sql::kOk && rc != sql::kNotFound) {
            Report(8074, __LINE__, &rc, table.c_str());
            return kFailed;
        }
        // Without an index a PostgreSQL table is rewritten on a connection the database
        // layer opens by a library database's name, which is not this database: such a
        // table only gets its statistics.
        if (rc == sql::kNotFound && !target_.pg_conninfo.empty()) {
            std::ofstream(message_file_, std::ios::app) << name_ << " " << table << ": no index, not reorganised\n";
            return 0;
        }
        if (rc == sql::kNotFound)
            index.clear();
        std::string note;
        rc = sql::Reorganise(name_, table, index, dir, &note);
        if (!note.empty())
            std::ofstream(message_file_, std::ios::app) << name_ << " " << table << ": " << note << "\n";
        if (rc == sql::kOk)
            rc = Run::Commit();
        if (rc != sql::kOk) {
            (void)sql::Rollback();
            Report(8076, __LINE__, &rc, table.c_str(), name_.c_str());
            return kFailed;
        }
        return 0;
    }

    std::string root_, name_, message_file_;
    sql::Target target_;
};

} // namespace

int main(int argc, char **argv)
{
    (void)UtlPrbStrt(kComponent, &g_level);
    const char *root_env = std::getenv("KQZROOT");
    if (!root_env || !*root_env) {
        Report(9017, __LINE__);
        (void)UtlPrbStop();
        return kFailed;
    }
    if (argc > 1 && argv[1] == kObjectOption) {
        std::string_view verb = argc > 3 ? argv[3] : "";
        const bool reorg = verb == "reorg";
        const bool known = reorg || verb == "runstats" || verb == "count" || verb == "bind";
        if (!known || argc != (reorg ? 5 : 4)) {
            (void)UtlPrbStop();
            return kBadCommand;
        }
        ObjectRun run(root_env, argv[2]);
        if (run.Start() != 0) {
            (void)UtlPrbStop();
            return kFailed;
        }
        run.Verb(verb, reorg ? argv[4] : nullptr);
    }
    std::string_view verb = argc > 2 ? argv[2] : "";
    bool reorg = verb == "reorg";
    bool known = reorg || verb == "runstats" || verb == "count" || verb == "bind";
    if (!known || argc != (reorg ? 4 : 3))
        return kBadCommand;

    Run run;
    run.root = root_env;
    const char *word = argv[1];
    if (std::strlen(word) > kMaxDatabaseWord || !ValidDatabaseName(word) || !DatabaseAlias(word, run.alias)) {
        Report(8067, __LINE__, word);
        (void)UtlPrbStop();
        return kFailed;
    }
    // The database's connection, when it lives on PostgreSQL: the library server's setting.
    (void)kqz::libdb::UseLibraryPlace(run.alias);
    if (int32_t rc = sql::StartUsing(run.alias); rc != sql::kOk) {
        Report(8071, __LINE__, run.alias, &rc);
        (void)UtlPrbStop();
        return kFailed;
    }
    std::string own = RootPath(run.root, "/BIND/KQZOUTDB.BND");
    if (own.empty())
        Finish(kFailed);
    run.message_file = RootPath(run.root, "/LOG/KQZOUTDB.MSG");
    if (run.message_file.empty())
        Finish(kFailed);
    // An installation without its own BIND folder binds the build's file.
    std::error_code ec;
    if (!std::filesystem::exists(own, ec)) {
        char found[CCHMAXPATH];
        if (KqzFindRootFile("BIND", "KQZOUTDB.BND", found, sizeof found) == NO_ERROR)
            own = found;
    }
    (void)KqzMakeOwnerFolder((run.root + "/LOG").c_str());

    static Watchdog watchdog;
    if (watchdog.Start(BindWait()) != 0) {
        (void)UtlPrbStop();
        return kFailed;
    }
    int bound = run.Bind(own);
    if (watchdog.Post() != 0) {
        (void)UtlPrbStop();
        return kFailed;
    }
    if (bound != 0)
        return kFailed;

    if (verb == "count")
        run.Count();
    if (verb == "bind")
        run.Rebind();
    std::string table, index;
    if (int rc = run.NextTable(table, index); rc != 0)
        return rc;
    if (reorg && run.Reorganise(table, index, argv[3]) != 0)
        return kFailed;
    Finish(run.Statistics(table));
}
