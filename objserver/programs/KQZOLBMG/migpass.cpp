// One migration pass (migpass.h). The batch is sorted stably, so candidates
// of equal order keys keep their name order; the resume key is the last name
// in query order, taken before the sort.
#include "migpass.h"

#include "kqzcmn.h"
#include "kqzlbco.h"
#include "kqzlbproc.h"
#include "kqzlbtrace.h"
#include "kqzmigsched.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <vector>

namespace {

using kqz::mig::MigrationPass;

constexpr ULONG kSevInfo = 2, kSevOperator = 1;

void Report(ULONG msg, ULONG severity, const std::string &a = {}, const std::string &b = {})
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a.c_str(), b.c_str());
}

void Trace(const std::string &text)
{
    if (lLBSTrace)
        XLBSTrace(LBS_TRACE_DATA, text.c_str(), 0);
}

void TraceError(const char *function, uint16_t rc, const std::string &text)
{
    CmnLogFunc(CMN_COMP_OBJSERVER, function, CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, rc, "%s", text.c_str());
}

std::string Name(const LBS_OBJECTROW &row)
{
    return std::string(row.szObjectName, strnlen(row.szObjectName, LBS_OBJNAME_LEN));
}

// A catalogue date ("yyyy-mm-dd", without terminator) as calendar time.
bool DateOf(const char (&date)[LBS_DATE_LEN], std::time_t &t)
{
    char text[LBS_DATE_LEN + 1] = {};
    std::memcpy(text, date, LBS_DATE_LEN);
    int32_t value = 0;
    if (CmnDBMDateToCTime(text, &value) != NO_ERROR)
        return false;
    t = value;
    return true;
}

bool WindowRunOut(const MigrationPass &pass)
{
    if (pass.windowRunOut)
        return pass.windowRunOut();
    return LbsIsMigrationCycleExpired(pass.day, pass.control->migSchedule) != 0;
}

// A candidate that cannot be classified is skipped; the error log and the
// operator hear of it.
uint16_t Failed(PID pid, ULONG hwnd, const LBS_OBJECTROW &row, uint16_t rc, const char *why)
{
    const std::string name = Name(row), coll = std::to_string(row.sCollectionId), cls = std::to_string(row.sStgClassId),
                      code = std::to_string(rc);
    TraceError("LbsDetermineMigrationInfo", rc, name + ": " + why);
    Report(LBS_MSG_CLASSIFY_FAIL, kSevOperator, name, coll + " " + cls + " " + code);
    (void)LbsSendOperatorMsg(static_cast<uint32_t>(hwnd), pid, LBS_MSG_CLASSIFY_FAIL, kSevOperator, name.c_str(),
                             coll.c_str(), cls.c_str(), code.c_str());
    return rc;
}

} // namespace

uint16_t LbsDetermineMigrationInfo(LBS_CONTROL *pControl, PID pidMonitor, ULONG hwndMonitor,
                                   LBS_MIGRATION_RECORD *pRecord)
{
    using namespace kqz::mig;
    if (!pControl || !pRecord)
        return LBS_RC_NULL_ARGUMENT;
    LBS_MIGRATION_RECORD &r = *pRecord;
    const LBS_OBJECTROW &row = r.object;
    r.pMgtClass = nullptr;
    r.pCurrent = r.pTarget = nullptr;
    r.usRemoteServer = 0;
    auto fail = [&](uint16_t rc, const char *why) { return Failed(pidMonitor, hwndMonitor, row, rc, why); };
    if (row.chStatus == LBS_OBJ_DISCARDED) {
        r.bType = LBSMIG_DISCARD;
        Trace("object has been discarded " + Name(row));
        return 0;
    }
    if (row.chStatus != LBS_OBJ_ARCHIVED && row.chStatus != LBS_OBJ_STAGED)
        return fail(LBS_RC_BAD_STATUS, "migrator invalid object status");
    const LBS_COLLECTION *coll = LbsFindCollectionByID(static_cast<uint16_t>(row.sCollectionId),
                                                       pControl->usCollectionCount, LbsCollectionTable(pControl));
    if (!coll)
        return fail(LBS_RC_NO_COLLECTION, "invalid collection");
    r.sStgGroupId = static_cast<int16_t>(coll->usStgGroupId);
    r.sStgGroupPos = static_cast<int16_t>(coll->usStgGroupIndex);
    LBS_MGTCLASS *mgt = LbsFindMgtClassByID(static_cast<uint16_t>(row.sMgtClassId), pControl->usMgtClassCount,
                                            LbsMgtClassTable(pControl));
    if (!mgt)
        return fail(LBS_RC_NO_MGTCLASS, "migrator invalid management class");
    LBS_TRANSITION *transitions = LbsTransitions(pControl, mgt);
    LBS_TRANSITION *current =
        LbsFindTransitionByStgClassByID(static_cast<uint16_t>(row.sStgClassId), mgt->usTransitionCount, transitions);
    if (!current)
        return fail(LBS_RC_BAD_TRANSITION, "migrator invalid management transition");
    const std::time_t now = std::time(nullptr);
    if (now == static_cast<std::time_t>(-1))
        return fail(LBS_RC_NO_TIME, "migrator could not get system time");
    std::time_t mgtDate = now, stgDate = now;
    (void)DateOf(row.achMgtClassDate, mgtDate);
    (void)DateOf(row.achStgClassDate, stgDate);
    const LBS_MGTCLASS *next = mgt->sNextMgtClassId > 0
                                   ? LbsFindMgtClassByID(static_cast<uint16_t>(mgt->sNextMgtClassId),
                                                         pControl->usMgtClassCount, LbsMgtClassTable(pControl))
                                   : nullptr;
    const ClassView view{mgt, transitions, current, next, next ? LbsTransitions(pControl, next) : nullptr};
    const DueAction due =
        ClassifyCandidate(row.chStatus, view, WholeDaysSince(mgtDate, now), WholeDaysSince(stgDate, now));
    if (due.rc != 0)
        return fail(due.rc, "invalid target transition");
    r.pMgtClass = mgt;
    r.pCurrent = current;
    r.pTarget = const_cast<LBS_TRANSITION *>(due.target);
    r.bType = due.type;
    r.usRemoteServer = due.remoteServer;
    return 0;
}

void LbsPreprocessMigrationRecords(const MigrationPass &pass, LBS_MIGRATION_RECORD *pRecords, uint16_t usCount,
                                   bool *pfRunOut)
{
    for (uint16_t i = 0; i < usCount; ++i) {
        if (WindowRunOut(pass)) {
            *pfRunOut = true;
            return;
        }
        pRecords[i].fValid =
            LbsDetermineMigrationInfo(pass.control, pass.pidMonitor, pass.hwndMonitor, &pRecords[i]) == 0 ? 1u : 0u;
    }
}

uint16_t LbsMigrateObject(const MigrationPass &pass, const LBS_MIGRATION_RECORD &record)
{
    using namespace kqz::mig;
    const std::string name = Name(record.object);
    LBS_OBJECTROW row{};
    if (int16_t rc = LbsFetchNLockObjectRowMigrate(name.c_str(), &row)) {
        (void)LbsRollbackUnitOfWork();
        Trace("rolled back, object " + name);
        return static_cast<uint16_t>(rc);
    }
    const MigrationActions &a = *pass.actions;
    const MigrationAction *action = nullptr;
    const char *what = "";
    uint16_t rc = 0;
    // The row as fetched decides: an object discarded since the query goes
    // out whatever it was classified for.
    if (row.chStatus == LBS_OBJ_DISCARDED) {
        action = &a.discard;
        what = "LbsDiscardObject";
    } else if (row.chStatus != LBS_OBJ_ARCHIVED && row.chStatus != LBS_OBJ_STAGED) {
        Trace(" invalid object status-not yet destaged " + name);
        rc = LBS_RC_BAD_STATUS;
    } else {
        switch (record.bType) {
        case LBSMIG_MGTCLASS:
            action = &a.mgtClass;
            what = "LbsMigrateObjectToNewMgtClass";
            break;
        case LBSMIG_STGCLASS:
            action = &a.stgClass;
            what = "LbsMigrateObjectToNewStorageClass";
            break;
        case LBSMIG_STAGE:
            action = &a.stage;
            what = "LbsMigrateObjectToStageArea";
            break;
        case LBSMIG_REEVALUATE:
            action = &a.reevaluate;
            what = "LbsReevaluatePendingActionDate";
            break;
        case LBSMIG_REMOTE:
            if (a.remote) {
                action = &a.remote;
                what = "LbsMigrateObjectToRemoteServer";
                break;
            }
            // Without a move to another object server the candidate stays
            // due, and the pass leaves the other remote ones alone.
            Trace("communication errors, suspend remote migration " + name);
            rc = LBS_RC_ISO_FAILED;
            break;
        default:
            Trace("invalid migration type, rolled back " + name);
            rc = LBS_RC_INTERNAL;
            break;
        }
    }
    if (action) {
        rc = *action ? (*action)(record, row) : static_cast<uint16_t>(LBS_RC_INTERNAL);
        if (rc != 0)
            TraceError(what, rc, name);
    }
    // Whatever the move left open ends here: no unit of work and no claim
    // outlives its candidate.
    if (rc != 0)
        Trace("row locked, got error, so rollback " + name);
    (void)LbsRollbackUnitOfWork();
    return rc;
}

uint16_t LbsPerformMigrations(const MigrationPass &pass, ULONG *pfShutdown, ULONG *pfDisabled, HISO *phReply)
{
    using namespace kqz::mig;
    if (!pass.control || !pass.actions || !pfShutdown || !pfDisabled || !phReply)
        return LBS_RC_NULL_ARGUMENT;
    const uint16_t batch = static_cast<uint16_t>(std::clamp<int>(pass.control->sBatchSize, 1, LBS_MAX_BATCH));
    if (WindowRunOut(pass))
        return 0;
    std::vector<LBS_MIGRATION_RECORD> records;
    try {
        records.resize(batch);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    char resume[LBS_OBJNAME_LEN + 1] = {};
    bool runOut = false, remoteSuspended = false;
    uint16_t rc = 0, count = batch;
    while (rc == 0 && count > 0 && !runOut && !*pfShutdown && !*pfDisabled) {
        std::fill(records.begin(), records.end(), LBS_MIGRATION_RECORD{});
        count = 0;
        if (int16_t q = LbsQueryMigrationCandidates(resume, records.data(), sizeof(LBS_MIGRATION_RECORD),
                                                    offsetof(LBS_MIGRATION_RECORD, object), batch, &count)) {
            rc = static_cast<uint16_t>(q);
            break;
        }
        Report(LBS_MSG_CANDIDATES, kSevInfo, std::to_string(count));
        if (count == 0)
            break;
        LbsPreprocessMigrationRecords(pass, records.data(), count, &runOut);
        std::memcpy(resume, records[count - 1].object.szObjectName, LBS_OBJNAME_LEN);
        auto key = [](const LBS_MIGRATION_RECORD &r) {
            return BatchOrderKey{r.usRemoteServer, r.sStgGroupId, r.pTarget, r.object.lVolumeId};
        };
        std::stable_sort(
            records.begin(), records.begin() + count,
            [&](const LBS_MIGRATION_RECORD &x, const LBS_MIGRATION_RECORD &y) { return BatchBefore(key(x), key(y)); });
        for (uint16_t i = 0; i < count; ++i) {
            const LBS_MIGRATION_RECORD &r = records[i];
            if (WindowRunOut(pass)) {
                runOut = true;
                break;
            }
            if (!r.fValid)
                continue;
            ULONG shutdown = 0;
            HISO from = nullptr;
            (void)LbsCheckForShutdownMessage(pass.endpoint, LBS_GROUP_MIGRATOR, &shutdown, pfDisabled, &from);
            if (shutdown) {
                *pfShutdown = 1;
                *phReply = from;
            }
            if (*pfShutdown || *pfDisabled)
                break;
            if (r.bType == LBSMIG_REMOTE && remoteSuspended) {
                Trace("remote migrations suspended object " + Name(r.object) + " remote server " +
                      std::to_string(r.usRemoteServer));
                continue;
            }
            // The remote moves end a server's session when the next
            // candidate goes elsewhere.
            records[i].usNextRemoteServer = 0;
            for (uint16_t j = i + 1; j < count; ++j)
                if (records[j].fValid) {
                    records[i].usNextRemoteServer = records[j].usRemoteServer;
                    break;
                }
            const uint16_t moved = LbsMigrateObject(pass, r);
            if (r.bType == LBSMIG_REMOTE && (moved == LBS_RC_ISO_FAILED || moved == LBS_RC_REMOTE_REFUSED)) {
                Trace("connect to library or object server failed");
                remoteSuspended = true;
            }
        }
    }
    if (pass.actions->endPass)
        pass.actions->endPass();
    return rc;
}
