/*
 * Claims: how a fetch-for-update holds an object without keeping a unit of
 * work open (see kqzlbdb.h). A claim is a BASE_CLAIMS row keyed by the object
 * name; its owner is a process id. The files a claimer records for the object
 * sit in BASE_CLAIMFILES until its claims end.
 */
#include "dbint.h"

#include "kqz/dos_proc.h"
#include "kqzlbfile.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;

// Gives one process at a time the right to work on an object, using the unique key of the claims
// table as the lock. WithClaim tries to insert a row; a duplicate key leads it to the holder,
// whose claim it shares, breaks or waits for, depending on whether that is this process, a dead
// one or a live one. ReleaseClaims drops what this process holds, and LbsBreakDeadClaims sweeps up
// after dead ones. The table decides who owns an object; the set guarded by the mutex only
// remembers locally that there may be something to release.
std::mutex g_mutex;
std::set<std::string> g_claims; // names this process claimed and has not released

const StatementText kInsertClaim("INSERT INTO BASE_CLAIMS (CLM_OBJECTNAME, CLM_PROCESS, CLM_STARTED) "
                                 "VALUES (?, ?, CURRENT TIMESTAMP)");
const StatementText kClaimOwner("SELECT CLM_PROCESS FROM BASE_CLAIMS WHERE CLM_OBJECTNAME = ?");
// Matching the process as well as the name keeps a claim that has since passed to another process
// from being deleted.
const StatementText kDeleteClaim("DELETE FROM BASE_CLAIMS WHERE CLM_OBJECTNAME = ? AND CLM_PROCESS = ?");
const StatementText kDeleteClaimFiles("DELETE FROM BASE_CLAIMFILES WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS = ?");
const StatementText kReleaseClaims("DELETE FROM BASE_CLAIMS WHERE CLM_PROCESS = ?");
const StatementText kReleaseClaimFiles("DELETE FROM BASE_CLAIMFILES WHERE CLF_PROCESS = ?");
const StatementText kClaimFiles("SELECT CLF_PATH FROM BASE_CLAIMFILES WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS = ?");
const StatementText kInsertClaimFile("INSERT INTO BASE_CLAIMFILES (CLF_OBJECTNAME, CLF_PROCESS, CLF_PATH) "
                                     "VALUES (?, ?, ?)");
const StatementText kRowFile("SELECT OBJ_FILENAME, OBJ_PATH FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = ?");
const StatementText kStringText("SELECT STR_TEXT FROM BASE_STRINGS WHERE STR_STRINGID = ?");
const StatementText kClaimProcesses("SELECT DISTINCT CLM_PROCESS FROM BASE_CLAIMS");
const StatementText kClaimsOf("SELECT CLM_OBJECTNAME FROM BASE_CLAIMS WHERE CLM_PROCESS = ?");

int64_t Self()
{
    return static_cast<int64_t>(DosQueryPid());
}

void Remember(std::string_view name)
{
    std::lock_guard lock(g_mutex);
    g_claims.emplace(name);
}

// Folds ASCII letters only and leaves other bytes alone, so the path comparison does not depend on
// the locale.
std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Whether the object's row names this file: its last component is the row's file name
// and, when the row names a path string, the path holds that string.
bool RowPointsAt(std::string_view name, const std::string &path)
{
    Query q(kRowFile);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    if (q.SelectOne() != kOk)
        return false;
    char file[LBS_FILENAME_LEN + 1];
    int32_t pathId = 0;
    detail::GetText(q, 0, file, sizeof file);
    q.GetInt(1, pathId);
    // With an empty name the suffix below would be a lone backslash, which says nothing about the
    // file.
    if (!file[0])
        return false;
    const std::string p = Upper(path);
    // The leading backslash makes the match cover a whole component: for a row naming B.DAT, the
    // path S:\STAGE\AB.DAT ends in "AB.DAT", not "\B.DAT", and does not match. The size test must
    // come first, or the subtraction would wrap around.
    const std::string f = "\\" + Upper(file);
    if (p.size() < f.size() || p.compare(p.size() - f.size(), f.size(), f) != 0)
        return false;
    // Path id 0 means the row names no path string, as for a newly staged object, so the file name
    // alone decides.
    if (pathId == 0)
        return true;
    Query s(kStringText);
    s.BindInt(1, pathId);
    char text[LBS_STRING_LEN + 1];
    if (s.SelectOne() != kOk || detail::GetText(s, 0, text, sizeof text) != kOk)
        return false;
    return p.find(Upper(text)) != std::string::npos;
}

// Breaks the claim of a dead process on one object in the calling unit: first the files
// it recorded that the object's row does not point at, then its records and the claim.
int32_t BreakClaim(std::string_view name, int64_t process)
{
    // The paths are collected and the cursor closed before anything is removed, because the loop
    // below runs queries and deletes of its own.
    std::vector<std::string> files;
    {
        Query q(kClaimFiles);
        q.BindChar(1, name, LBS_OBJNAME_LEN);
        q.BindInt(2, process);
        int32_t rc = q.Open();
        if (rc != kOk)
            return rc;
        char path[LBS_STRING_LEN + 1];
        while ((rc = q.Fetch()) == kOk)
            if (detail::GetText(q, 0, path, sizeof path) == kOk)
                files.emplace_back(path);
        q.Close();
        // Running out of rows is the normal end of the fetch loop; any other code is a real
        // failure.
        if (rc != kNotFound)
            return rc;
    }
    // Files go before their records. If a later step fails and the unit is rolled back, the
    // records are still there for the next attempt, which copes with files that are already gone.
    for (const auto &f : files)
        if (!RowPointsAt(name, f))
            detail::RemoveClaimedFile(f);
    Query df(kDeleteClaimFiles);
    df.BindChar(1, name, LBS_OBJNAME_LEN);
    df.BindInt(2, process);
    int32_t rc = df.Execute();
    // A process may have died before recording any file, so finding none to delete is no error.
    if (rc != kOk && rc != kNotFound)
        return rc;
    Query dc(kDeleteClaim);
    dc.BindChar(1, name, LBS_OBJNAME_LEN);
    dc.BindInt(2, process);
    rc = dc.Execute();
    detail::Trace("claim broken of a dead process for", std::string(name).c_str());
    return rc == kNotFound ? kOk : rc;
}

} // namespace

int64_t ClaimProcess()
{
    return Self();
}

// Loops until the insert succeeds or the claim turns out to be this process's own, then runs body
// under it. The insert itself is the test, so two processes cannot both find the object free.
int32_t WithClaim(std::string_view name, const std::function<int32_t()> &body)
{
    // Must be asked before the first insert, which itself begins a unit of work. It decides
    // whether this call may commit and roll back or has to leave both to the caller.
    const bool own = !InUnitOfWork();
    // Fixed once for all attempts, on a clock that does not jump when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockTimeoutMs());
    auto pause = std::chrono::milliseconds(2);
    // Tells a claim inserted here from one the process already held; only the former is dropped
    // when body fails.
    bool made = false;
    for (;;) {
        Query ins(kInsertClaim);
        ins.BindChar(1, name, LBS_OBJNAME_LEN);
        ins.BindInt(2, Self());
        int32_t rc = ins.Execute();
        if (rc == kOk) {
            made = true;
            break;
        }
        if (rc != kDuplicateKey) {
            if (own)
                Rollback();
            return detail::Result(rc);
        }
        Query owner(kClaimOwner);
        owner.BindChar(1, name, LBS_OBJNAME_LEN);
        rc = owner.SelectOne();
        if (rc == kNotFound)
            continue; // released meanwhile
        if (rc != kOk) {
            if (own)
                Rollback();
            return detail::Result(rc);
        }
        int64_t holder = 0;
        owner.GetInt64(0, holder);
        // A nested or repeated fetch of the same object goes ahead under the existing claim
        // instead of waiting for itself.
        if (holder == Self())
            break; // claimed already by this process
        if (DosProcessState(static_cast<PID>(holder)) == PROCSTATE_DEAD) {
            rc = BreakClaim(name, holder);
            if (rc != kOk) {
                if (own)
                    Rollback();
                return detail::Result(rc);
            }
            // The dead claim is deleted but nothing is owned yet, so the insert has to be tried
            // again.
            continue;
        }
        // Held by a live process: let go of everything this attempt began, then wait.
        if (own)
            Rollback();
        // Checked only after an attempt has failed, so even a time-out of 0 gets one try.
        if (std::chrono::steady_clock::now() >= deadline)
            return LBS_SQL_TIMEOUT;
        std::this_thread::sleep_for(pause);
        // The waits grow 2, 4, 8, 16, 32 and then stay at 50 ms, since doubling 32 gives 64 and
        // the cap applies.
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    int32_t rc = body();
    // The delete's own result is ignored so that the caller sees why body failed.
    if (rc != kOk && made) {
        Query dc(kDeleteClaim);
        dc.BindChar(1, name, LBS_OBJNAME_LEN);
        dc.BindInt(2, Self());
        (void)dc.Execute();
    }
    // Commits after a failed body too, which makes the removal of a dead process's claim on the
    // way here permanent. If the commit fails, its code replaces that of body.
    if (own) {
        int32_t c = Commit();
        if (c != kOk) {
            Rollback();
            return detail::Result(c);
        }
    }
    // Remembered only once body and any commit of this call have succeeded.
    if (rc == kOk)
        Remember(name);
    return rc;
}

namespace detail {

// Answers from local memory, without a query.
bool HoldsClaims()
{
    std::lock_guard lock(g_mutex);
    return !g_claims.empty();
}

// Deletes by process id, not by the remembered names, and does not commit: the rows are gone for
// others only when the caller's unit commits.
int32_t ReleaseClaims()
{
    Query f(kReleaseClaimFiles);
    f.BindInt(1, Self());
    int32_t rc = f.Execute();
    if (rc != kOk && rc != kNotFound)
        return rc;
    Query c(kReleaseClaims);
    c.BindInt(1, Self());
    rc = c.Execute();
    if (rc != kOk && rc != kNotFound)
        return rc;
    // Reached only when both deletes went through; after a failure the names stay, so HoldsClaims
    // still answers true.
    std::lock_guard lock(g_mutex);
    g_claims.clear();
    return kOk;
}

} // namespace detail
} // namespace kqz::lbdb

using namespace kqz::lbdb;
using namespace kqz::sql;

extern "C" {

int16_t LbsClaimRecordFile(const char *pszObjectName, const char *pszPath)
{
    // A longer path would not fit the buffer into which BreakClaim reads it back.
    if (!pszObjectName || !pszPath || !*pszPath || std::strlen(pszPath) > LBS_STRING_LEN)
        return LBS_SQL_NOT_POSITIONED;
    Query owner(kClaimOwner);
    owner.BindChar(1, pszObjectName, LBS_OBJNAME_LEN);
    int32_t rc = owner.SelectOne();
    int64_t holder = 0;
    if (rc == kOk)
        owner.GetInt64(0, holder);
    // Without a claim of this process the record would belong to no one's work, so a missing claim
    // and a foreign one get the same answer.
    if (rc == kNotFound || (rc == kOk && holder != Self()))
        return LBS_SQL_NOT_POSITIONED;
    if (rc != kOk)
        return kqz::lbdb::detail::Result(rc);
    // Asked before the insert, which would itself open a unit.
    const bool own = !InUnitOfWork();
    Query q(kInsertClaimFile);
    q.BindChar(1, pszObjectName, LBS_OBJNAME_LEN);
    q.BindInt(2, Self());
    q.BindVarchar(3, pszPath);
    rc = q.Execute();
    // Recording the same path twice counts as success, so a caller may repeat the call.
    if (rc == kDuplicateKey)
        rc = kOk;
    // A record of its own is committed at once, so that it survives this process.
    if (own)
        rc = rc == kOk ? Commit() : (Rollback(), rc);
    if (rc != kOk)
        LBS_REPORT("INSERT CLAIMFILE", rc);
    return kqz::lbdb::detail::Result(rc);
}

// Works in two passes: first it lists the dead owners, then for each it lists the object names and
// breaks the claims one by one. Everything shares one unit of work, committed at the end.
int16_t LbsBreakDeadClaims(uint32_t *pulBroken)
{
    uint32_t broken = 0;
    std::vector<int64_t> dead;
    {
        Query q(kClaimProcesses);
        int32_t rc = q.Open();
        while (rc == kOk && (rc = q.Fetch()) == kOk) {
            int64_t p = 0;
            q.GetInt64(0, p);
            if (DosProcessState(static_cast<PID>(p)) == PROCSTATE_DEAD)
                dead.push_back(p);
        }
        q.Close();
        // A good scan ends in "not found"; a failed open or fetch arrives here with its own code.
        if (rc != kNotFound) {
            LBS_REPORT("SELECT CLAIMS", rc);
            Rollback();
            return kqz::lbdb::detail::Result(rc);
        }
    }
    for (int64_t p : dead) {
        std::vector<std::string> names;
        Query q(kClaimsOf);
        q.BindInt(1, p);
        int32_t rc = q.Open();
        char name[LBS_OBJNAME_LEN + 1];
        while (rc == kOk && (rc = q.Fetch()) == kOk)
            if (kqz::lbdb::detail::GetText(q, 0, name, sizeof name) == kOk)
                names.emplace_back(name);
        // The name list is complete and the cursor closed before BreakClaim deletes rows from the
        // same table.
        q.Close();
        if (rc != kNotFound) {
            LBS_REPORT("SELECT CLAIMS", rc);
            Rollback();
            return kqz::lbdb::detail::Result(rc);
        }
        for (const auto &n : names) {
            // One failure rolls back the claims already broken in this call. Files removed by then
            // do not come back, but their records do, and a later run clears them.
            if ((rc = BreakClaim(n, p)) != kOk) {
                LBS_REPORT("DELETE CLAIM", rc);
                Rollback();
                return kqz::lbdb::detail::Result(rc);
            }
            ++broken;
        }
    }
    // The count is of claims, not files; the failure returns above leave the caller's variable
    // untouched.
    if (pulBroken)
        *pulBroken = broken;
    return LBS_COMMIT();
}

} // extern "C"

namespace kqz::lbdb::detail {

// Returns nothing, so a file that cannot be removed does not stop its claim from being broken.
void RemoveClaimedFile(const std::string &path)
{
    int32_t rc = LbsDeleteFile(path.c_str());
    Trace("claimed file of a dead process removed", path.c_str());
    // A missing file or folder is expected: the claimer may have died before creating it, or an
    // earlier attempt that was rolled back may have removed it.
    if (rc != 0 && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
        Trace("claimed file could not be removed", path.c_str());
}

} // namespace kqz::lbdb::detail
