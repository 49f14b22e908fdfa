/*
 * Claims: how a fetch-for-update holds an object without keeping a unit of
 * work open (see kqzlbdb.h). A claim is a BASE_CLAIMS row keyed by the object
 * name; its owner is a process id. The files a claimer records for the object
 * sit in BASE_CLAIMFILES (one LBS_CLAIMFILE each, through Encode and Decode): a
 * created file's record ends with the claim, a source's once its process has
 * removed it. A record whose process died is settled by whoever meets it, once
 * the database has ended that process's session too (a commit the process had
 * asked for has then landed or been undone, see MarkSession).
 *
 * A claim's owner is alive only while a process has its pid and that process
 * started no later than the claim was made: the system hands an ended
 * process's pid out again, and its new process must not keep the claims of
 * the old one. The claim's time is the claimer's own clock, bound by it (the
 * database's clock would be the server's time zone on PostgreSQL when the
 * session cannot take the claimer's), and is compared with the start times
 * the kernel gives, on the same wall clock.
 */
#include "dbint.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/timestamp.h"
#include "kqzlbfile.h"
#include "kqzlbproc.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbsync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace kqz::lbdb {
namespace {

using namespace kqz::sql;

std::mutex g_mutex;
std::set<std::string> g_claims; // names this process claimed and has not released
std::atomic<LBS_CONTROL *> g_control{nullptr};

// The record's layout is part of the interface that other processes' breakers read.
static_assert(offsetof(LBS_CLAIMFILE, szPath) == 0);
static_assert(offsetof(LBS_CLAIMFILE, lVolumeId) == LBS_STRING_LEN + 2);
static_assert(offsetof(LBS_CLAIMFILE, usKind) == LBS_STRING_LEN + 6);
static_assert(sizeof(LBS_CLAIMFILE) == LBS_STRING_LEN + 10);

const StatementText kInsertClaim("INSERT INTO BASE_CLAIMS (CLM_OBJECTNAME, CLM_PROCESS, CLM_STARTED) "
                                 "VALUES (?, ?, ?)");
const StatementText kClaimOwner("SELECT CLM_PROCESS, CLM_STARTED FROM BASE_CLAIMS WHERE CLM_OBJECTNAME = ?");
const StatementText kDeleteClaim("DELETE FROM BASE_CLAIMS WHERE CLM_OBJECTNAME = ? AND CLM_PROCESS = ?");
const StatementText kDeleteClaimFiles("DELETE FROM BASE_CLAIMFILES WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS = ?");
const StatementText kDeleteClaimFile("DELETE FROM BASE_CLAIMFILES WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS = ? "
                                     "AND CLF_PATH = ?");
const StatementText kReleaseClaims("DELETE FROM BASE_CLAIMS WHERE CLM_PROCESS = ?");
const StatementText kReleaseClaimFiles("DELETE FROM BASE_CLAIMFILES WHERE CLF_PROCESS = ? AND CLF_KIND = ?");
const StatementText kClaimFiles("SELECT CLF_PATH, CLF_VOLUMEID, CLF_KIND FROM BASE_CLAIMFILES "
                                "WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS = ?");
const StatementText kInsertClaimFile("INSERT INTO BASE_CLAIMFILES (CLF_OBJECTNAME, CLF_PROCESS, CLF_PATH, "
                                     "CLF_VOLUMEID, CLF_KIND) VALUES (?, ?, ?, ?, ?)");
const StatementText kRowFile("SELECT OBJ_FILENAME, OBJ_PATH, OBJ_ATTRIBUTES, OBJ_COLLECTIONID, OBJ_VOLUMEID "
                             "FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = ?");
const StatementText kRecordProcesses("SELECT DISTINCT CLF_PROCESS FROM BASE_CLAIMFILES");
const StatementText kClaims("SELECT CLM_PROCESS, CLM_STARTED FROM BASE_CLAIMS");
const StatementText kClaimsOf("SELECT CLM_OBJECTNAME, CLM_STARTED FROM BASE_CLAIMS WHERE CLM_PROCESS = ?");
const StatementText kRecordsOf("SELECT DISTINCT CLF_OBJECTNAME FROM BASE_CLAIMFILES WHERE CLF_PROCESS = ?");
const StatementText kOtherRecorders("SELECT DISTINCT CLF_PROCESS FROM BASE_CLAIMFILES "
                                    "WHERE CLF_OBJECTNAME = ? AND CLF_PROCESS <> ?");
const StatementText kRefundVolume("UPDATE BASE_VOLUMES SET VOL_FREESPACE = CASE WHEN VOL_FREESPACE + ? > VOL_SIZE "
                                  "THEN VOL_SIZE ELSE VOL_FREESPACE + ? END WHERE VOL_VOLUMEID = ?");
const StatementText kMarkRefunded("UPDATE BASE_CLAIMFILES SET CLF_PROCESS = ?, CLF_KIND = ?, CLF_VOLUMEID = ? "
                                  "WHERE CLF_OBJECTNAME = ? AND CLF_PATH = ?");
const StatementText kDeleteRefunded("DELETE FROM BASE_CLAIMFILES WHERE CLF_OBJECTNAME = ? AND CLF_PATH = ? "
                                    "AND CLF_PROCESS = ? AND CLF_KIND = ?");
const StatementText kSetRecordVolume("UPDATE BASE_CLAIMFILES SET CLF_VOLUMEID = ? WHERE CLF_PATH = ? "
                                     "AND CLF_VOLUMEID = 0 AND CLF_KIND IN (0, 1)");

// The mark of a process's PostgreSQL sessions: a shared session lock keyed by the
// server's schema and the process id, held from the connection's start until the
// session ends, so that every connection of a process may hold it at once. The
// database ends a killed client's session only once the statement it was running has
// ended, and lets its locks go then.
const StatementText kTakeSessionMark("SELECT COUNT(*) FROM (SELECT pg_advisory_lock_shared("
                                     "hashtext(coalesce(current_schema(), '')), ?) AS held) AS taken");
const StatementText kMarkedSessions("SELECT CAST(objid AS INTEGER) FROM pg_locks WHERE locktype = 'advisory' "
                                    "AND objsubid = 2 AND classid = CAST(hashtext(coalesce(current_schema(), '')) "
                                    "AS oid) AND database = (SELECT oid FROM pg_database "
                                    "WHERE datname = current_database())");

// Removals decided by the unit of work of this thread, to do once it committed.
struct Scheduled {
    std::string name, path;
    int32_t volume = 0;
    double size = 0;
    bool toStaging = false;
};
thread_local std::vector<Scheduled> t_scheduled;

// The one encoder and decoder of a record: markers from `first` on are path, volume
// and kind; columns from `first` on the same.
void Encode(Query &q, int first, const LBS_CLAIMFILE &f)
{
    q.BindVarchar(first, f.szPath);
    q.BindInt(first + 1, f.lVolumeId);
    q.BindInt(first + 2, f.usKind);
}

LBS_CLAIMFILE Decode(Query &q, int first)
{
    LBS_CLAIMFILE f{};
    int16_t kind = 0;
    detail::GetText(q, first, f.szPath, LBS_STRING_LEN + 1);
    q.GetInt(first + 1, f.lVolumeId);
    q.GetSmall(first + 2, kind);
    f.usKind = static_cast<uint16_t>(kind);
    return f;
}

int64_t Self()
{
    return static_cast<int64_t>(DosQueryPid());
}

void Remember(std::string_view name)
{
    std::lock_guard lock(g_mutex);
    g_claims.emplace(name);
}

std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// Whether the object's row names this file. The row's layout word says how its path
// value reads (a bucket for the default layout, a string-table key for the others), so
// the file's path must end in what the archived-name builder makes of the row under an
// empty root; a record that knows its volume also needs the row on that volume. When the
// row's path cannot be rebuilt (its string is gone), the file is kept: an orphan the
// recovery reports is better than a removed only copy.
bool RowPointsAt(std::string_view name, const LBS_CLAIMFILE &record)
{
    Query q(kRowFile);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    if (q.SelectOne() != kOk)
        return false;
    char file[LBS_FILENAME_LEN + 1];
    int32_t pathId = 0, volumeId = 0;
    int16_t attributes = 0, collection = 0;
    detail::GetText(q, 0, file, sizeof file);
    q.GetInt(1, pathId);
    q.GetSmall(2, attributes);
    q.GetSmall(3, collection);
    q.GetInt(4, volumeId);
    if (!file[0])
        return false;
    if (record.lVolumeId != 0 && record.lVolumeId != volumeId)
        return false;
    const std::string object(name);
    char built[LBS_MAX_PATH + 1] = {};
    if (LbsBuildArchivedObjectFileName(static_cast<uint16_t>(attributes), object.c_str(), "", "",
                                       static_cast<uint16_t>(collection), pathId, file, built) != 0)
        return true;
    const std::string p = Upper(record.szPath);
    const std::string tail = Upper(built);
    if (tail.empty())
        return true;
    if (p.size() < tail.size() || p.compare(p.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return p.size() == tail.size() || tail.front() == '\\' || p[p.size() - tail.size() - 1] == '\\';
}

} // namespace

// Gives a removed file's size back to its volume's cached free space.
void detail::GiveVolumeSpaceBack(int32_t volumeId, double size)
{
    LBS_CONTROL *c = g_control.load();
    if (!c)
        c = LbsProcessControl();
    if (!c || volumeId == 0 || size <= 0)
        return;
    if (LBS_VOLUME *v = LbsFindVolumeByID(volumeId, c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c)))
        (void)LbsUpdateCachedVolumeInfo(c->hmtxVolumeTable, v, 0, -1.0, size, 0, v->ulMounted, -1);
}

int32_t detail::InsertClaimFile(std::string_view name, int64_t process, const LBS_CLAIMFILE &file)
{
    Query q(kInsertClaimFile);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    q.BindInt(2, process);
    Encode(q, 3, file);
    const int32_t rc = q.Execute();
    return rc == kDuplicateKey ? kOk : rc;
}

// Removing a file and giving its space back cannot be one step with the unit of work
// that decides it: a file removed before the commit of a unit that is then lost takes
// its size with it, and a refund committed before the removal would be given again by
// whoever removes the file later. So the unit gives the space back to the volume's row
// and turns the file's record into a refunded one; the file goes after the commit, and
// only the cached table's refund waits for it.
int32_t detail::ScheduleRemoval(std::string_view name, const std::string &path, int32_t volumeId, bool toStaging)
{
    double size = 0;
    if (path.empty() || LbsGetFileSize(path.c_str(), &size) != 0)
        return kOk;
    int32_t rc = kOk;
    if (volumeId != 0 && size > 0) {
        Query refund(kRefundVolume);
        refund.BindDouble(1, size);
        refund.BindDouble(2, size);
        refund.BindInt(3, volumeId);
        rc = refund.Execute();
        if (rc != kOk && rc != kNotFound)
            return rc;
    }
    Query mark(kMarkRefunded);
    mark.BindInt(1, Self());
    mark.BindInt(2, LBS_CLAIM_REFUNDED);
    mark.BindInt(3, volumeId);
    mark.BindChar(4, name, LBS_OBJNAME_LEN);
    mark.BindVarchar(5, path);
    rc = mark.Execute();
    if (rc == kNotFound) {
        LBS_CLAIMFILE f{};
        std::snprintf(f.szPath, sizeof f.szPath, "%s", path.c_str());
        f.lVolumeId = volumeId;
        f.usKind = static_cast<uint16_t>(LBS_CLAIM_REFUNDED);
        rc = InsertClaimFile(name, Self(), f);
    }
    if (rc != kOk)
        return rc;
    t_scheduled.push_back({std::string(name), path, volumeId, size, toStaging});
    return kOk;
}

void detail::RunScheduledRemovals()
{
    std::vector<Scheduled> due;
    due.swap(t_scheduled);
    if (due.empty())
        return;
    LbsStopPoint("claims-refunded");
    for (const Scheduled &s : due) {
        if (s.volume != 0) {
            GiveVolumeSpaceBack(s.volume, s.size);
        } else if (s.toStaging) {
            LBS_CONTROL *c = g_control.load();
            if (!c)
                c = LbsProcessControl();
            if (LBS_STAGING *staging = c ? LbsStaging(c) : nullptr)
                (void)LbsUpdateCachedStageSpaceUsed(staging, -s.size, 0, -1);
        }
        (void)RemoveClaimedFile(s.path);
        Query del(kDeleteRefunded);
        del.BindChar(1, s.name, LBS_OBJNAME_LEN);
        del.BindVarchar(2, s.path);
        del.BindInt(3, Self());
        del.BindInt(4, LBS_CLAIM_REFUNDED);
        (void)del.Execute();
    }
    // A record left by a failed commit here is removed by the next breaker.
    if (Commit() != kOk)
        Rollback();
}

void detail::ForgetScheduledRemovals()
{
    t_scheduled.clear();
}

namespace {

// Breaks the claim and the records of a dead process on one object in the calling unit:
// first the files it recorded that the object's row does not point at (their space goes
// back to their volumes), then its records and the claim.
int32_t BreakClaim(std::string_view name, int64_t process)
{
    std::vector<LBS_CLAIMFILE> files;
    {
        Query q(kClaimFiles);
        q.BindChar(1, name, LBS_OBJNAME_LEN);
        q.BindInt(2, process);
        int32_t rc = q.Open();
        if (rc != kOk)
            return rc;
        while ((rc = q.Fetch()) == kOk)
            files.push_back(Decode(q, 0));
        q.Close();
        if (rc != kNotFound)
            return rc;
    }
    // A dead process's undecided session work is undone: its session never ended well.
    int32_t undone = detail::SettleWork(name, process, false);
    if (undone != kOk)
        return undone;
    std::set<std::string> dirs;
    for (const auto &f : files) {
        if (!f.szPath[0])
            continue;
        const std::string path = f.szPath;
        if (const size_t slash = path.find_last_of('\\'); slash != std::string::npos)
            dirs.insert(path.substr(0, slash + 1));
        // Its space went back with the unit that settled it: only the file is left.
        if (f.usKind == static_cast<uint16_t>(LBS_CLAIM_REFUNDED)) {
            (void)detail::RemoveClaimedFile(path);
            continue;
        }
        if (f.usKind > LBS_CLAIM_SOURCE || RowPointsAt(name, f))
            continue;
        if (int32_t rc = detail::ScheduleRemoval(name, path, f.lVolumeId); rc != kOk)
            return rc;
    }
    // A copy the dead process was writing beside its files, under a name that no
    // search shows, goes with them.
    for (const std::string &dir : dirs)
        (void)KqzRemoveCopyLeftovers(dir.c_str(), nullptr);
    Query df(kDeleteClaimFiles);
    df.BindChar(1, name, LBS_OBJNAME_LEN);
    df.BindInt(2, process);
    int32_t rc = df.Execute();
    if (rc != kOk && rc != kNotFound)
        return rc;
    Query dc(kDeleteClaim);
    dc.BindChar(1, name, LBS_OBJNAME_LEN);
    dc.BindInt(2, process);
    rc = dc.Execute();
    detail::Trace("claim broken of a dead process for", std::string(name).c_str());
    return rc == kNotFound ? kOk : rc;
}

bool Gone(int64_t process)
{
    return DosProcessState(static_cast<PID>(process)) == PROCSTATE_DEAD;
}

// The start times and the claim times are both coarse: the boot time the
// kernel counts from is a whole second, a stamp may be written a moment
// after its clock was read.
constexpr int64_t kStartSlackUs = 2000000;

// A claim's time as its claimer writes it: its own local time.
std::string ClaimStamp()
{
    return kqz::CurrentTimestamp();
}

// The microseconds since 1970 of a claim's time, read as late as its local
// time allows (in the hour a clock change repeats, the later one), so that a
// claim is never taken for older than it is; none for another text.
std::optional<int64_t> StampMicros(const char *text)
{
    std::tm tm{};
    long micros = 0;
    if (std::strlen(text) != kqz::kTimestampLen ||
        std::sscanf(text, "%4d-%2d-%2d-%2d.%2d.%2d.%6ld", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                    &tm.tm_sec, &micros) != 7)
        return std::nullopt;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const std::tm asWritten = tm;
    std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return std::nullopt;
    std::tm later{};
    const std::time_t hourLater = t + 3600;
    if (localtime_r(&hourLater, &later) && later.tm_year == asWritten.tm_year && later.tm_mon == asWritten.tm_mon &&
        later.tm_mday == asWritten.tm_mday && later.tm_hour == asWritten.tm_hour && later.tm_min == asWritten.tm_min &&
        later.tm_sec == asWritten.tm_sec)
        t = hourLater;
    return static_cast<int64_t>(t) * 1000000 + micros;
}

// When the process that has the pid now started (microseconds since 1970),
// none when it cannot be told.
std::optional<int64_t> StartOf(int64_t process)
{
    int64_t started = 0;
    if (DosQueryProcessStartTime(static_cast<PID>(process), &started) != NO_ERROR)
        return std::nullopt;
    return started;
}

// Whether a claim made at `made` is older than a process that started at
// `started`: that process cannot have made it.
bool MadeBefore(const char *made, std::optional<int64_t> started)
{
    const std::optional<int64_t> at = StampMicros(made);
    return at && started && *started > *at + kStartSlackUs;
}

// Whether the claimer of a claim made at `made` has ended: no process has its
// pid, or the one that has it started after the claim was made. A time that
// cannot be read leaves the pid alone to tell.
bool ClaimerEnded(int64_t process, const char *made)
{
    return Gone(process) || MadeBefore(made, StartOf(process));
}

// The ended claimers and recorders to break: all that a gone process left;
// of a pid that a later process has, the claims made before that process
// started (at `later`), and nothing it recorded without them.
struct Ended {
    bool gone = true;
    std::optional<int64_t> later;
};
using EndedProcesses = std::map<int64_t, Ended>;

// The processes whose marked sessions still run; none on SQLite, where a process's
// statements end with it.
int32_t MarkedSessions(std::set<int64_t> &running)
{
    running.clear();
    if (CurrentBackend() != Backend::kPostgres)
        return kOk;
    Query q(kMarkedSessions);
    int32_t rc = q.Open();
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        int64_t p = 0;
        q.GetInt64(0, p);
        running.insert(p);
    }
    q.Close();
    return rc == kNotFound ? kOk : rc;
}

// Adds the ended processes that no session still runs for to dead.
int32_t KeepSettled(const EndedProcesses &ended, EndedProcesses &dead)
{
    if (ended.empty())
        return kOk;
    std::set<int64_t> running;
    if (int32_t rc = MarkedSessions(running); rc != kOk)
        return rc;
    for (const auto &[p, how] : ended)
        if (running.count(p) == 0)
            dead.emplace(p, how);
    return kOk;
}

// The distinct process ids a bound query lists, those of ended processes only: gone,
// and no session of theirs still running.
int32_t DeadProcesses(Query &q, EndedProcesses &dead)
{
    EndedProcesses gone;
    int32_t rc = q.Open();
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        int64_t p = 0;
        q.GetInt64(0, p);
        if (Gone(p))
            gone.emplace(p, Ended{});
    }
    q.Close();
    if (rc != kNotFound)
        return rc;
    return KeepSettled(gone, dead);
}

// The claimers that have ended, by the claims (of every process, or of one),
// those no session of theirs still runs for.
int32_t DeadClaimers(EndedProcesses &dead, std::optional<int64_t> only = std::nullopt)
{
    EndedProcesses ended;
    std::map<int64_t, std::optional<int64_t>> starts; // of the pids that have a process
    Query q(only ? kClaimsOf : kClaims);
    if (only)
        q.BindInt(1, *only);
    int32_t rc = q.Open();
    char made[kqz::kTimestampLen + 8];
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        int64_t p = only.value_or(0);
        if (!only)
            q.GetInt64(0, p);
        if (detail::GetText(q, 1, made, sizeof made) != kOk)
            made[0] = '\0';
        if (auto e = ended.find(p); e != ended.end() && e->second.gone)
            continue;
        auto s = starts.find(p);
        if (s == starts.end()) {
            if (Gone(p)) {
                ended[p] = Ended{};
                continue;
            }
            s = starts.emplace(p, StartOf(p)).first;
        }
        if (MadeBefore(made, s->second))
            ended[p] = Ended{false, s->second};
    }
    q.Close();
    if (rc != kNotFound)
        return rc;
    return KeepSettled(ended, dead);
}

// Settles what dead processes recorded for the object without holding its claim any
// more: the sources a process left behind when it died between its commit and their
// removal.
int32_t SettleDeadRecords(std::string_view name)
{
    EndedProcesses dead;
    Query q(kOtherRecorders);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    q.BindInt(2, Self());
    int32_t rc = DeadProcesses(q, dead);
    for (auto p = dead.begin(); rc == kOk && p != dead.end(); ++p)
        rc = BreakClaim(name, p->first);
    return rc;
}

// The object names one statement lists for a process; with `later`, only
// those whose claim (the second column) was made before it started.
int32_t NamesOf(const StatementText &statement, int64_t process, std::set<std::string> &names,
                const std::optional<int64_t> &later = std::nullopt)
{
    Query q(statement);
    q.BindInt(1, process);
    int32_t rc = q.Open();
    char name[LBS_OBJNAME_LEN + 1];
    char made[kqz::kTimestampLen + 8];
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        if (later && (detail::GetText(q, 1, made, sizeof made) != kOk || !MadeBefore(made, later)))
            continue;
        if (detail::GetText(q, 0, name, sizeof name) == kOk)
            names.emplace(name);
    }
    q.Close();
    return rc == kNotFound ? kOk : rc;
}

// Breaks what one ended process holds and recorded, object by object, in the calling unit.
// Of a pid that a later process has, only the claims made before it started are
// the ended one's (with what it recorded on their objects).
int32_t BreakProcess(int64_t process, const Ended &how, uint32_t &broken, void (*settled)(void *), void *context)
{
    std::set<std::string> names;
    int32_t rc = how.gone ? NamesOf(kClaimsOf, process, names) : NamesOf(kClaimsOf, process, names, how.later);
    if (rc == kOk && how.gone)
        rc = NamesOf(kRecordsOf, process, names);
    for (auto n = names.begin(); rc == kOk && n != names.end(); ++n)
        if ((rc = BreakClaim(*n, process)) == kOk) {
            ++broken;
            if (settled)
                settled(context);
        }
    return rc;
}

// A break that failed lets go of its unit and of the removals it decided.
int16_t BreakFailed(int32_t rc)
{
    LBS_REPORT("BREAK CLAIMS", rc);
    Rollback();
    kqz::lbdb::detail::ForgetScheduledRemovals();
    return kqz::lbdb::detail::Result(rc);
}

int32_t DeleteRecord(const char *name, const char *path)
{
    Query q(kDeleteClaimFile);
    q.BindChar(1, name, LBS_OBJNAME_LEN);
    q.BindInt(2, Self());
    q.BindVarchar(3, path);
    const int32_t rc = q.Execute();
    return rc == kNotFound ? kOk : rc;
}

} // namespace

int64_t ClaimProcess()
{
    return Self();
}

int32_t WithClaim(std::string_view name, const std::function<int32_t()> &body)
{
    const bool own = !InUnitOfWork();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockTimeoutMs());
    auto pause = std::chrono::milliseconds(2);
    bool made = false;
    for (;;) {
        Query ins(kInsertClaim);
        ins.BindChar(1, name, LBS_OBJNAME_LEN);
        ins.BindInt(2, Self());
        ins.BindVarchar(3, ClaimStamp());
        int32_t rc = ins.Execute();
        if (rc == kOk) {
            made = true;
            rc = SettleDeadRecords(name);
            if (rc != kOk) {
                if (own) {
                    Rollback();
                    detail::ForgetScheduledRemovals();
                }
                return detail::Result(rc);
            }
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
        char made[kqz::kTimestampLen + 8];
        if (detail::GetText(owner, 1, made, sizeof made) != kOk)
            made[0] = '\0';
        if (holder == Self())
            break; // claimed already by this process
        std::set<int64_t> running;
        const bool ended = ClaimerEnded(holder, made);
        if (ended && (rc = MarkedSessions(running)) != kOk) {
            if (own)
                Rollback();
            return detail::Result(rc);
        }
        if (ended && running.count(holder) == 0) {
            rc = BreakClaim(name, holder);
            if (rc != kOk) {
                if (own) {
                    Rollback();
                    detail::ForgetScheduledRemovals();
                }
                return detail::Result(rc);
            }
            continue;
        }
        // Held by a live process, or by a gone one whose last statement the database still
        // runs: let go of everything this attempt began, then wait.
        if (own)
            Rollback();
        if (std::chrono::steady_clock::now() >= deadline)
            return LBS_SQL_TIMEOUT;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    int32_t rc = body();
    if (rc != kOk && made) {
        Query dc(kDeleteClaim);
        dc.BindChar(1, name, LBS_OBJNAME_LEN);
        dc.BindInt(2, Self());
        (void)dc.Execute();
    }
    if (own) {
        int32_t c = Commit();
        if (c != kOk) {
            Rollback();
            detail::ForgetScheduledRemovals();
            return detail::Result(c);
        }
        detail::RunScheduledRemovals();
    }
    if (rc == kOk)
        Remember(name);
    return rc;
}

namespace detail {

int32_t MarkSession()
{
    if (CurrentBackend() != Backend::kPostgres)
        return kOk;
    Query q(kTakeSessionMark);
    q.BindInt(1, Self());
    int32_t rc = q.SelectOne();
    if (rc != kOk)
        LBS_REPORT("SESSION MARK", rc);
    return rc;
}

bool HoldsClaims()
{
    std::lock_guard lock(g_mutex);
    return !g_claims.empty();
}

int32_t ReleaseClaims()
{
    // The sources stay recorded: they outlive the unit that repointed their rows.
    Query f(kReleaseClaimFiles);
    f.BindInt(1, Self());
    f.BindInt(2, LBS_CLAIM_CREATED);
    int32_t rc = f.Execute();
    if (rc != kOk && rc != kNotFound)
        return rc;
    Query c(kReleaseClaims);
    c.BindInt(1, Self());
    rc = c.Execute();
    if (rc != kOk && rc != kNotFound)
        return rc;
    std::lock_guard lock(g_mutex);
    g_claims.clear();
    return kOk;
}

} // namespace detail
} // namespace kqz::lbdb

using namespace kqz::lbdb;
using namespace kqz::sql;

extern "C" {

int16_t LbsClaimRecord(const char *pszObjectName, const LBS_CLAIMFILE *pFile)
{
    if (!pszObjectName || !pFile || !pFile->szPath[0] ||
        strnlen(pFile->szPath, sizeof pFile->szPath) > LBS_STRING_LEN ||
        (pFile->usKind != LBS_CLAIM_CREATED && pFile->usKind != LBS_CLAIM_SOURCE))
        return LBS_SQL_NOT_POSITIONED;
    Query owner(kClaimOwner);
    owner.BindChar(1, pszObjectName, LBS_OBJNAME_LEN);
    int32_t rc = owner.SelectOne();
    int64_t holder = 0;
    if (rc == kOk)
        owner.GetInt64(0, holder);
    if (rc == kNotFound || (rc == kOk && holder != Self()))
        return LBS_SQL_NOT_POSITIONED;
    if (rc != kOk)
        return kqz::lbdb::detail::Result(rc);
    const bool own = !InUnitOfWork();
    rc = kqz::lbdb::detail::InsertClaimFile(pszObjectName, Self(), *pFile);
    // A record of its own is committed at once, so that it survives this process.
    if (own)
        rc = rc == kOk ? Commit() : (Rollback(), rc);
    if (rc != kOk)
        LBS_REPORT("INSERT CLAIMFILE", rc);
    return kqz::lbdb::detail::Result(rc);
}

int16_t LbsClaimRecordFile(const char *pszObjectName, const char *pszPath)
{
    if (!pszPath || std::strlen(pszPath) > LBS_STRING_LEN)
        return LBS_SQL_NOT_POSITIONED;
    LBS_CLAIMFILE f{};
    std::memcpy(f.szPath, pszPath, std::strlen(pszPath));
    f.usKind = LBS_CLAIM_CREATED;
    return LbsClaimRecord(pszObjectName, &f);
}

int16_t LbsClaimForgetSource(const char *pszObjectName, const char *pszPath)
{
    if (!pszObjectName || !pszPath)
        return LBS_SQL_NOT_POSITIONED;
    const bool own = !InUnitOfWork();
    int32_t rc = DeleteRecord(pszObjectName, pszPath);
    if (own)
        rc = rc == kOk ? Commit() : (Rollback(), rc);
    if (rc != kOk)
        LBS_REPORT("DELETE CLAIMFILE", rc);
    return kqz::lbdb::detail::Result(rc);
}

void LbsSetClaimControl(LBS_CONTROL *pControl)
{
    g_control.store(pControl);
}

int16_t LbsBreakDeadClaims(uint32_t *pulBroken)
{
    return LbsBreakDeadClaimsEach(pulBroken, nullptr, nullptr);
}

int16_t LbsBreakDeadClaimsEach(uint32_t *pulBroken, void (*pfnSettled)(void *pContext), void *pContext)
{
    uint32_t broken = 0;
    EndedProcesses dead;
    Query recorders(kRecordProcesses);
    // A pid that either list finds gone is broken whole (the first finding stays).
    int32_t rc = DeadProcesses(recorders, dead);
    if (rc == kOk)
        rc = DeadClaimers(dead);
    for (auto p = dead.begin(); rc == kOk && p != dead.end(); ++p)
        rc = BreakProcess(p->first, p->second, broken, pfnSettled, pContext);
    if (rc != kOk)
        return BreakFailed(rc);
    if (pulBroken)
        *pulBroken = broken;
    return LBS_COMMIT();
}

int16_t LbsBreakClaimsOfEndedProcess(uint32_t ulPid, BOOL32 *pfEnded, uint32_t *pulBroken)
{
    if (!pfEnded || ulPid == 0)
        return LBS_SQL_NOT_POSITIONED;
    *pfEnded = 0;
    if (pulBroken)
        *pulBroken = 0;
    const int64_t process = ulPid;
    EndedProcesses dead;
    int32_t rc = kOk;
    if (Gone(process))
        rc = KeepSettled({{process, Ended{}}}, dead);
    else
        rc = DeadClaimers(dead, process); // a later process may have its pid
    if (rc != kOk)
        return BreakFailed(rc);
    if (dead.empty())
        return 0;
    *pfEnded = 1;
    uint32_t broken = 0;
    if ((rc = BreakProcess(process, dead.begin()->second, broken, nullptr, nullptr)) != kOk)
        return BreakFailed(rc);
    if (pulBroken)
        *pulBroken = broken;
    return LBS_COMMIT();
}

int16_t LbsWaitForEndedSessions(uint32_t ulMs, uint32_t *pulRunning)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulMs);
    for (;;) {
        std::set<int64_t> running;
        const int32_t rc = MarkedSessions(running);
        if (rc != kOk) {
            LBS_REPORT("SELECT SESSIONS", rc);
            return kqz::lbdb::detail::Result(rc);
        }
        const auto left = static_cast<uint32_t>(std::count_if(running.begin(), running.end(), Gone));
        if (pulRunning)
            *pulRunning = left;
        if (left == 0)
            return 0;
        if (std::chrono::steady_clock::now() >= until)
            return LBS_SQL_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int16_t LbsSetDeadClaimFileVolume(const char *pszPath, int32_t lVolumeId)
{
    if (!pszPath || !*pszPath || lVolumeId == 0)
        return LBS_SQL_NOT_POSITIONED;
    Query q(kSetRecordVolume);
    q.BindInt(1, lVolumeId);
    q.BindVarchar(2, pszPath);
    int32_t rc = q.Execute();
    if (rc == kNotFound)
        rc = kOk;
    rc = rc == kOk ? Commit() : (Rollback(), rc);
    if (rc != kOk)
        LBS_REPORT("UPDATE CLAIMFILE", rc);
    return kqz::lbdb::detail::Result(rc);
}

} // extern "C"

namespace kqz::lbdb::detail {

bool RemoveClaimedFile(const std::string &path)
{
    int32_t rc = LbsDeleteFile(path.c_str());
    Trace("claimed file of a dead process removed", path.c_str());
    if (rc != 0 && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
        Trace("claimed file could not be removed", path.c_str());
    return rc == 0;
}

} // namespace kqz::lbdb::detail
