/*
 * The database frame of the object server: where a database name lives, start
 * and stop using it, the unit of work, the schema check, and the shared
 * helpers of the statement sources (result rule, reports, trimmed reads).
 *
 * Durability: every connection runs SQLite with full synchronisation in WAL
 * mode, PostgreSQL with synchronous commit, so a unit of work that commits is
 * on disk when LbsCommitUnitOfWork returns. Nothing is retried but the one
 * restart of a database that asks for it.
 */
#include "dbint.h"

#include "kqz/kqzroot.h"
#include "kqzlbco.h"
#include "kqzprb.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;

constexpr const char *kSource = "dbframe.cpp";

testing::StartSeam g_seam = nullptr;
testing::CommitSeam g_commitSeam = nullptr;

bool PlainName(std::string_view n)
{
    if (n.empty() || n.size() > LBS_DBNAME_LEN)
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@'))
            return false;
    return true;
}

int32_t Step(const char *step, const Target &t)
{
    if (g_seam)
        if (int32_t injected = g_seam(step))
            return injected;
    return Open(t);
}

// A restart replays what a failed process left (the write-ahead log on SQLite) by opening
// the database once without taking a use, then lets go of it.
int32_t Restart(const Target &t)
{
    Target r = t;
    r.use_mode = 0;
    int32_t rc = Step("RESTART", r);
    if (rc == kOk)
        StopUsing();
    return rc;
}

const StatementText kWriteLock("UPDATE BASE_STAGING SET STA_ID = STA_ID");
const StatementText kReadMark("SELECT SCM_LAYOUT FROM BASE_SCHEMAMARK");
const StatementText kDeleteMark("DELETE FROM BASE_SCHEMAMARK");
const StatementText kInsertMark("INSERT INTO BASE_SCHEMAMARK (SCM_LAYOUT, SCM_WRITTEN) VALUES (?, CURRENT TIMESTAMP)");

} // namespace

bool ResolveObjectDatabase(std::string_view name, Target &out)
{
    if (!PlainName(name))
        return false;
    out = Target{};
    out.lock_timeout_ms = LockTimeoutMs();
    out.full_sync = true;
    if (const char *pg = std::getenv("KQZ_OBJDB_PG"); pg && *pg) {
        out.pg_conninfo = pg;
        const char *schema = std::getenv("KQZ_OBJDB_SCHEMA");
        if (schema && *schema) {
            out.pg_schema = schema;
        } else {
            out.pg_schema = "kqzobj_";
            for (char c : name)
                out.pg_schema += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return true;
    }
    out.sqlite_path = std::string(KqzRootDir()) + "/DB/" + std::string(name) + ".osdb";
    return true;
}

int LockTimeoutMs()
{
    if (const char *v = std::getenv("KQZ_OBJDB_LOCK_TIMEOUT"); v && *v) {
        char *end = nullptr;
        long ms = std::strtol(v, &end, 10);
        if (end && *end == 0 && ms >= 0 && ms <= 3600000)
            return static_cast<int>(ms);
    }
    return kDefaultLockTimeoutMs;
}

int32_t StartUsingObjectTarget(const Target &target)
{
    Target t = target;
    t.use_mode = 'S';
    t.full_sync = true;
    int32_t rc = Open(t);
    if (rc == kOk && (rc = detail::MarkSession()) != kOk)
        StopUsing();
    return rc;
}

int32_t StartUsingNewObjectDatabase(std::string_view name)
{
    Target t;
    if (!ResolveObjectDatabase(name, t))
        return kUndefinedObject;
    t.create = true;
    return StartUsingObjectTarget(t);
}

int32_t ReadSchemaMark(int &layout)
{
    Query q(kReadMark);
    int32_t rc = q.SelectOne();
    if (rc == kUndefinedObject || rc == kNotFound)
        return kNotFound;
    if (rc != kOk && rc != kMoreThanOneRow)
        return rc;
    int16_t v = 0;
    q.GetSmall(0, v);
    layout = v;
    return kOk;
}

int32_t WriteSchemaMark(int layout)
{
    Query del(kDeleteMark);
    int32_t rc = del.Execute();
    if (rc != kOk && rc != kNotFound)
        return rc;
    Query ins(kInsertMark);
    ins.BindInt(1, layout);
    return ins.Execute();
}

int32_t BringLayoutForward()
{
    int layout = 0;
    int32_t rc = ReadSchemaMark(layout);
    auto earlier = [&] { return layout == LBS_DB_LAYOUT_CLAIMPATHS || layout == LBS_DB_LAYOUT_CLAIMKINDS; };
    if (rc != kOk || !earlier()) {
        Rollback();
        return rc == kNotFound ? kOk : rc;
    }
    // Read again under the lock: a start that waited finds the mark moved on.
    Query lock(kWriteLock);
    rc = lock.Execute();
    if (rc == kOk || rc == kNotFound)
        rc = ReadSchemaMark(layout);
    bool added = false;
    if (rc == kOk && earlier()) {
        rc = BringFrameTablesForward(added);
        if (rc == kOk)
            rc = WriteSchemaMark(LBS_DB_LAYOUT_CURRENT);
    }
    rc = rc == kOk ? Commit() : (Rollback(), rc);
    detail::ReportStatement(kSource, __LINE__, "LAYOUT", rc);
    return rc;
}

namespace testing {
void SetStartSeam(StartSeam seam)
{
    g_seam = seam;
}
void SetCommitSeam(CommitSeam seam)
{
    g_commitSeam = seam;
}
} // namespace testing

namespace detail {

void ReportStatement(const char *source, int line, const char *word, int32_t sqlcode)
{
    // A fetch that finds no row answers a question (an object a client names
    // that is not there): no problem, only the record a detailed level keeps.
    const bool notFound = sqlcode == kNotFound && word && std::strncmp(word, "FETCH", 5) == 0;
    const bool failed = sqlcode != 0 && !notFound;
    // The code's insert is a 32-bit number: the report reads it through its address.
    (void)UtlPrbMsg(LBSMSG_STATEMENT, failed ? PRB_SEV_ERROR | PRB_SEV_DETAIL : PRB_SEV_DETAIL, nullptr, source,
                    static_cast<ULONG>(line), static_cast<ULONG>(sqlcode), nullptr, word, &sqlcode);
}

void ReportMessage(ULONG msg, bool error, const char *source, int line, const char *ins1, const char *ins2,
                   const char *ins3, const char *ins4)
{
    (void)UtlPrbMsg(msg, error ? PRB_SEV_ERROR | PRB_SEV_DETAIL : PRB_SEV_DETAIL, nullptr, source,
                    static_cast<ULONG>(line), msg, nullptr, ins1, ins2, ins3, ins4);
}

int32_t HighestIdUnderWriteLock(const StatementText &max_id, int32_t &highest)
{
    highest = 0;
    Query lock(kWriteLock);
    int32_t rc = lock.Execute();
    if (rc != kOk && rc != kNotFound)
        return rc;
    Query q(max_id);
    int16_t ind = 0;
    rc = q.SelectOne();
    if (rc == kOk)
        rc = q.GetInt(0, highest, &ind);
    if (rc != kOk || ind < 0)
        highest = 0;
    return rc;
}

int32_t GetText(Query &q, int col, char *out, std::size_t size)
{
    if (size == 0)
        return kSystemError;
    std::memset(out, 0, size);
    int32_t rc = q.GetVarchar(col, out, size);
    if (rc != kOk)
        return rc;
    std::size_t n = std::strlen(out);
    while (n > 0 && out[n - 1] == ' ')
        out[--n] = 0;
    return kOk;
}

int32_t GetFixed(Query &q, int col, char *out, std::size_t width)
{
    return q.GetChar(col, out, width);
}

int32_t GetDouble(Query &q, int col, double &out)
{
    return q.GetDouble(col, out);
}

void *AllocateList(std::size_t bytes)
{
    void *p = LbsAllocate(static_cast<ULONG>(bytes == 0 ? 1 : bytes));
    if (p)
        std::memset(p, 0, bytes == 0 ? 1 : bytes);
    return p;
}

void FreeList(void *p)
{
    if (p)
        LbsDeallocate(&p);
}

int16_t CommitOwn(const char *source, int line)
{
    int32_t rc = Commit();
    if (rc != kOk) {
        ReportStatement(source, line, "COMMIT", rc);
        ForgetScheduledRemovals();
    } else {
        RunScheduledRemovals();
    }
    return Result(rc);
}

int16_t RollbackOwn(const char *source, int line)
{
    int32_t rc = Rollback();
    ForgetScheduledRemovals();
    if (rc != kOk)
        ReportStatement(source, line, "ROLLBACK", rc);
    return Result(rc);
}

} // namespace detail
} // namespace kqz::lbdb

using namespace kqz::lbdb;
using namespace kqz::lbdb::detail;
using namespace kqz::sql;

extern "C" {

int16_t LbsCommitUnitOfWork(void)
{
    // The claims go in the same unit, so they end exactly when its changes are on disk.
    int32_t rc = HoldsClaims() ? ReleaseClaims() : kOk;
    if (rc == kOk && g_commitSeam)
        rc = g_commitSeam();
    if (rc == kOk)
        rc = Commit();
    else
        Rollback();
    ReportStatement(kSource, __LINE__, "COMMIT", rc);
    if (rc == kOk)
        RunScheduledRemovals();
    else
        ForgetScheduledRemovals();
    if (rc != kOk && HoldsClaims()) {
        // The commit failed and rolled back: the claims are let go in a unit of their own.
        if (ReleaseClaims() == kOk)
            Commit();
        else
            Rollback();
    }
    return Result(rc);
}

int16_t LbsRollbackUnitOfWork(void)
{
    int32_t rc = Rollback();
    ForgetScheduledRemovals();
    ReportStatement(kSource, __LINE__, "ROLLBACK", rc);
    if (HoldsClaims()) {
        if (ReleaseClaims() == kOk)
            Commit();
        else
            Rollback();
    }
    return Result(rc);
}

int16_t LbsStartDBM(void)
{
    ReportMessage(LBSMSG_ENTRY, false, kSource, __LINE__, "LbsStartDBM");
    ReportStatement(kSource, __LINE__, "STARTDBM", 0);
    return 0;
}

int16_t LbsStopDBM(void)
{
    return 0;
}

int16_t LbsStartUsingDB(const char *pszDatabase, const char *pszUserId, const char * /*pszPassword*/)
{
    ReportMessage(LBSMSG_ENTRY, false, kSource, __LINE__, "LbsStartUsingDB");
    if (TraceOn())
        Trace("LbsStartUsingDB user id", pszUserId ? pszUserId : "");
    auto exit = [&](int32_t rc) {
        (void)UtlPrbMsg(LBSMSG_EXIT, rc != 0 ? PRB_SEV_ERROR | PRB_SEV_DETAIL : PRB_SEV_DETAIL, nullptr, kSource,
                        static_cast<ULONG>(__LINE__), static_cast<ULONG>(rc), nullptr, "LbsStartUsingDB", &rc);
        return Result(rc);
    };
    Target t;
    if (!pszDatabase || !ResolveObjectDatabase(pszDatabase, t)) {
        ReportStatement(kSource, __LINE__, "STARTUSING", kUndefinedObject);
        return exit(kUndefinedObject);
    }
    t.use_mode = 'S';
    int32_t rc = Step("STARTUSING", t);
    if (rc == LBS_SQL_NEEDS_RESTART) {
        rc = Restart(t);
        if (rc != kOk) {
            ReportStatement(kSource, __LINE__, "RESTART", rc);
            return exit(rc);
        }
        rc = Step("STARTUSING", t);
    }
    if (rc == kOk && (rc = MarkSession()) != kOk)
        StopUsing();
    if (rc == kOk)
        return exit(0);
    ReportStatement(kSource, __LINE__, "STARTUSING", rc);
    if (rc == LBS_SQL_TOO_MANY_APPS)
        ReportMessage(LBSERR_TOO_MANY_APPS, true, kSource, __LINE__, pszDatabase);
    return exit(rc);
}

int16_t LbsStopUsingDB(void)
{
    if (HoldsClaims() && Connected()) {
        if (ReleaseClaims() != kOk)
            Rollback();
    }
    int32_t rc = StopUsing();
    ReportStatement(kSource, __LINE__, "STOPUSING", rc);
    return Result(rc);
}

int16_t LbsCreateDB(const char *pszDatabase, char /*chDrive*/, uint16_t /*usOption*/)
{
    int32_t rc = pszDatabase ? StartUsingNewObjectDatabase(pszDatabase) : kUndefinedObject;
    if (rc == kOk) {
        CreateFailure f;
        rc = CreateObjectDatabase(CreateSettings{}, &f);
    }
    ReportStatement(kSource, __LINE__, "CREATEDB", rc);
    return Result(rc);
}

int16_t LbsDropDB(const char *pszDatabase)
{
    Target t;
    if (!pszDatabase || !ResolveObjectDatabase(pszDatabase, t))
        return Result(kUndefinedObject);
    int32_t rc = StartUsingObjectTarget(t);
    const auto &tables = Tables();
    for (auto it = tables.rbegin(); rc == kOk && it != tables.rend(); ++it) {
        int32_t d = ExecuteImmediate("DROP TABLE " + std::string(*it));
        if (d != kOk && d != kUndefinedObject)
            rc = d;
    }
    // On PostgreSQL the deletion guard of object servers is a function of the schema.
    if (rc == kOk && CurrentBackend() == Backend::kPostgres)
        rc = ExecuteImmediate("DROP FUNCTION IF EXISTS base_objservers_inuse()");
    rc = rc == kOk ? Commit() : (Rollback(), rc);
    StopUsing();
    ReportStatement(kSource, __LINE__, "DROPDB", rc);
    return Result(rc);
}

int16_t LbsBindDB(const char *pszDatabase, const char * /*pszBindFile*/, const char * /*pszOptions*/)
{
    const bool own = !Connected();
    int32_t rc = kOk;
    if (own) {
        Target t;
        if (!pszDatabase || !ResolveObjectDatabase(pszDatabase, t))
            return Result(kUndefinedObject);
        t.use_mode = 0;
        rc = Open(t);
    }
    int layout = 0;
    if (rc == kOk) {
        rc = ReadSchemaMark(layout);
        if (rc == kNotFound || (rc == kOk && layout != LBS_DB_LAYOUT_CURRENT))
            rc = LBS_SQL_BAD_SCHEMA;
        if (own)
            StopUsing();
        else
            Commit();
    }
    ReportStatement(kSource, __LINE__, "BINDDB", rc);
    return Result(rc);
}

int16_t LbsUpdateDBMConfiguration(void)
{
    return 0;
}

int16_t LbsUpdateDBConfiguration(const char * /*pszDatabase*/)
{
    return 0;
}

} // extern "C"
