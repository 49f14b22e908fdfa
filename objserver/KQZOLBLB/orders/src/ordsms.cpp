// The object storage-management query and update orders.
//
// The query reads the row and the control block and answers; nothing is
// committed. The update is one unit of work from the fetch to the commit or
// rollback. When its storage class or collection changes, the object's bytes
// are brought into staging under a work name (".REN!") and put in place only
// with the row; the old volume copy goes after the commit (or is recorded for
// a later delete). The update commits before it answers: a failed commit is
// answered with its own code and every file step is undone, and the staged
// file of an object whose only copy it is (status S or U) stays read-only on
// every path, since the purger deletes writable staged files.
#include "ordwork.h"

#include "dbint.h"

#include "kqzcmn.h"
#include "kqzdevmgr.h"
#include "kqzlbfile.h"
#include "kqzlbord.h"
#include "kqzlbsms.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzlbwork.h"
#include "kqzlbtrace.h"
#include "kqzomt.h"

#include <cstring>
#include <ctime>
#include <string>

using namespace kqz::lbord;

namespace {

constexpr int32_t kMaxRetention = 32767;
constexpr int32_t kDefaultRetention = -1;
constexpr uint32_t kLocationStaged = 1, kLocationMounted = 3, kLocationShelf = 4, kLocationAway = 5;
constexpr uint32_t kTimeStaged = 300, kTimeMounted = 1200, kTimeAway = 120000;
constexpr ULONG kMsgQueryFailed = 9763;
constexpr char kOptionAnyState = '2', kOptionOnline = '1', kOptionNear = '0';

bool IsOnlyCopy(char status)
{
    return status == LBS_OBJ_STAGED || status == LBS_OBJ_RESTAGED;
}

// The volume states the mount manager reports that count as at hand.
bool AtHand(uint16_t state)
{
    return state == MNT_VOLSTATE_ONLINE || state == MNT_VOLSTATE_INDRIVE || state == MNT_VOLSTATE_MOUNTED;
}

void Today(char *date)
{
    char text[LBS_DATE_LEN + 1] = {};
    (void)CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr)), text);
    std::memcpy(date, text, LBS_DATE_LEN);
}

void FarFuture(char *date)
{
    std::memcpy(date, LBS_NO_ACTION_DATE, LBS_DATE_LEN);
}

const LBS_TRANSITION *FirstTransition(const LBS_CONTROL *c, const LBS_MGTCLASS *m)
{
    return m && m->usTransitionCount ? LbsTransitions(c, m) : nullptr;
}

const LBS_TRANSITION *TransitionOf(const LBS_CONTROL *c, const LBS_MGTCLASS *m, uint16_t stgClassId)
{
    return m ? LbsFindTransitionByStgClassByID(stgClassId, m->usTransitionCount, LbsTransitions(c, m)) : nullptr;
}

// A body that does not fit its layout is still answered under its own code.
uint16_t Unpack(HISO h, const void *body, uint32_t cb, LBS_OBJSMS_ORDER &o)
{
    const uint16_t rc = LbsUnpackObjSMSOrder(h, body, cb, &o);
    if (rc != 0)
        o.usCode = LbsOrderCode(h, body, cb);
    return rc;
}

void Complete(const Monitor &mon, const LBS_OBJSMS_ORDER &o, uint16_t code)
{
    ReportCompletion(mon, kMsgSms, code, o.szPatron, o.szWorkstation, o.szTimestamp);
}

// The settings an update moves the object to.
struct Target {
    LBS_COLLECTION *coll = nullptr;
    LBS_MGTCLASS *mgt = nullptr;
    LBS_STGCLASS *stg = nullptr;
    LBS_STGGROUP *group = nullptr;
};

// One update: the row, where its staged file is, and what has been done to it.
struct Update {
    LBS_CONTROL *control;
    Monitor mon;
    HISO purger;
    MNT_CLIENTAREA *area;
    const LBS_OBJSMS_ORDER &order;
    LBS_OBJECTROW row{};
    LBS_OBJECTROW old{};
    LBS_COLLECTION *curColl = nullptr;
    LBS_MGTCLASS *curMgt = nullptr;
    LBS_STGCLASS *curStg = nullptr;
    Target to;
    std::string oldStaged; // the staged name under the old collection
    std::string staged;    // P: the staged name the object ends under
    std::string work;      // R: the work name the file carries now
    bool renamed = false;  // the object's own staged copy carries a work name
    bool copied = false;   // a copy from its volume lies in staging
    bool inPlace = false;  // the new content carries the staged name
    VolumeMount volume;
    uint16_t code = 0;

    Update(LBS_CONTROL *c, const Monitor &m, HISO p, MNT_CLIENTAREA *a, const LBS_OBJSMS_ORDER &o)
        : control(c), mon(m), purger(p), area(a), order(o), volume(c, a)
    {
    }

    uint16_t Fail(uint16_t rc)
    {
        if (code == 0)
            code = rc;
        return code;
    }

    uint16_t LbsResolveSMSUpdateTarget();
    void ApplyRetention(bool zeroNegatives);
    void LbsProcessSMSUpdateNoStage();
    void LbsProcessSMSUpdateWithStage();
    void StageFromVolume();
    // Writes the row and puts the work file under the staged name.
    bool WriteAndPlace();
    void UndoFiles();
    void DropOldVolumeCopy();
};

uint16_t Update::LbsResolveSMSUpdateTarget()
{
    const bool sameName = order.szCollection[0] == '\0';
    if (!sameName) {
        to.coll = LbsFindCollection(order.szCollection, control->usCollectionCount, LbsCollectionTable(control));
        if (!to.coll)
            return kNoCollection;
    } else {
        to.coll = curColl;
    }
    const bool sameColl = to.coll->usCollectionId == curColl->usCollectionId;
    if (order.szMgmtClass[0]) {
        to.mgt = LbsFindMgtClass(order.szMgmtClass, control->usMgtClassCount, LbsMgtClassTable(control));
        if (!to.mgt)
            return kNoMgtClass;
    } else if (sameColl) {
        to.mgt = curMgt;
    } else {
        to.mgt = LbsFindMgtClassByID(to.coll->usMgtClassId, control->usMgtClassCount, LbsMgtClassTable(control));
        if (!to.mgt)
            return kNoVolume;
    }
    to.group = GroupOf(control, to.coll);
    if (!to.group)
        return kNoVolume;
    LBS_STGCLASS *classes = LbsStgClasses(control, to.group);
    if (order.szStorageClass[0]) {
        to.stg = LbsFindStorageClass(order.szStorageClass, to.group->usStgClassCount, classes, LBS_STC_ANY);
        if (!to.stg) {
            Report(kMsgBadClass, 1, std::string("StgCls = {INVALID} ") + order.szStorageClass, "UNKNOWN ChkProb",
                   std::to_string(kNoStgClass));
            return kNoStgClass;
        }
        if (!TransitionOf(control, to.mgt, to.stg->usStgClassId))
            return kNoMgtClass;
    } else if (sameColl) {
        to.stg = curStg;
    } else {
        const LBS_TRANSITION *first = FirstTransition(control, to.mgt);
        to.stg = first ? LbsFindStorageClassByID(first->usStgClassId, to.group->usStgClassCount, classes, LBS_STC_ANY)
                       : nullptr;
        if (!to.stg)
            return kNoMgtClass;
    }
    // The only copy lies in staging: a new storage class needs no copy.
    if (IsOnlyCopy(row.chStatus))
        curStg = to.stg;
    return 0;
}

void Update::ApplyRetention(bool zeroNegatives)
{
    const int32_t r = static_cast<int32_t>(order.ulRetention);
    if (r == kDefaultRetention)
        row.lRetention = to.mgt->lValue;
    else if (r > kMaxRetention || (r < 0 && !zeroNegatives))
        row.lRetention = kMaxRetention;
    else if (r > 0)
        row.lRetention = r;
}

void Update::LbsProcessSMSUpdateNoStage()
{
    ApplyRetention(false);
    if (to.mgt->usMgtClassId != static_cast<uint16_t>(row.sMgtClassId)) {
        Today(row.achMgtClassDate);
        row.sMgtClassId = static_cast<int16_t>(to.mgt->usMgtClassId);
    }
    row.sStgClassId = static_cast<int16_t>(to.stg->usStgClassId);
    if (IsOnlyCopy(row.chStatus)) {
        FarFuture(row.achActionDate);
    } else {
        const std::string mgtDate(row.achMgtClassDate, LBS_DATE_LEN);
        char stgDate[LBS_DATE_LEN + 1] = {}, action[LBS_DATE_LEN + 1] = {};
        std::memcpy(stgDate, row.achStgClassDate, LBS_DATE_LEN);
        const LBS_TRANSITION *last =
            to.mgt->usTransitionCount ? FirstTransition(control, to.mgt) + (to.mgt->usTransitionCount - 1) : nullptr;
        if (LbsCalculatePendingActionDate(to.mgt, last, TransitionOf(control, to.mgt, to.stg->usStgClassId),
                                          static_cast<int32_t>(std::time(nullptr)), mgtDate.c_str(), stgDate,
                                          action) == 0) {
            std::memcpy(row.achStgClassDate, stgDate, LBS_DATE_LEN);
            std::memcpy(row.achActionDate, action, LBS_DATE_LEN);
        }
    }
    if (!renamed) {
        if (LbsUpdateObjectRowSMSUpdate(&row) != 0)
            Fail(kDatabase);
        return;
    }
    if (WriteAndPlace())
        (void)LbsUpdateStageFileAccessDate(staged.c_str());
}

void Update::StageFromVolume()
{
    if (row.chStatus != LBS_OBJ_ARCHIVED) {
        Fail(row.chStatus == LBS_OBJ_DISCARDED ? kDiscarded : kBadStatus);
        return;
    }
    LBS_VOLUME *v = FindVolume(control, row.lVolumeId);
    if (!v) {
        Fail(kNoVolume);
        return;
    }
    const char option = order.chOption;
    if (option != kOptionAnyState) {
        uint16_t state = 0;
        if (QueryVolumeState(*v, state) != 0) {
            Fail(kMountFailed);
            return;
        }
        (void)LbsUpdateCachedVolumeInfo(control->hmtxVolumeTable, v, 0, -1.0, 0, 0, AtHand(state) ? 1 : 0, -1);
        const bool ready = option == kOptionOnline ? state == MNT_VOLSTATE_ONLINE
                           : option == kOptionNear ? AtHand(state) || state == MNT_VOLSTATE_KNOWN
                                                   : true;
        if (!ready) {
            Fail(kVolumeNotReady);
            return;
        }
    }
    if (volume.Mount(v, static_cast<uint16_t>(row.sStgClassId)) != 0) {
        Fail(kMountFailed);
        return;
    }
    const std::string source = volume.ArchivedPath(row);
    if (source.empty() ||
        LbsCopyObjectToStagingArea(source.c_str(), work.c_str(), row.dSize, LBS_MODE_READ | LBS_MODE_WRITE,
                                   static_cast<ULONG>(control->lPurgeTimeout), purger) != 0) {
        StagingFailed(mon);
        Fail(kStagingFailed);
        return;
    }
    copied = true;
    if (LbsUpdateStageFileAccessDate(work.c_str()) != 0 || !SetReadOnly(work, true))
        Fail(kFileAccess);
}

void Update::LbsProcessSMSUpdateWithStage()
{
    const bool newColl = to.coll->usCollectionId != curColl->usCollectionId;
    if (newColl) {
        staged = StagedPath(control, to.coll->usCollectionId, row.szObjectName);
        if (staged.empty()) {
            Fail(kFileAccess);
            return;
        }
    }
    const std::string newWork = staged + kRenaming;
    if (renamed) {
        (void)LbsUpdateStageFileAccessDate(work.c_str());
        if (newColl) {
            if (!Rename(work, newWork)) {
                Fail(kFileAccess);
                return;
            }
            work = newWork;
        }
        if (!SetReadOnly(work, true)) {
            Fail(kFileAccess);
            return;
        }
    } else {
        work = newWork;
        StageFromVolume();
        if (code)
            return;
    }
    ApplyRetention(true);
    row.sCollectionId = static_cast<int16_t>(to.coll->usCollectionId);
    if (to.mgt->usMgtClassId != static_cast<uint16_t>(row.sMgtClassId)) {
        Today(row.achMgtClassDate);
        row.sMgtClassId = static_cast<int16_t>(to.mgt->usMgtClassId);
    }
    row.sStgClassId = static_cast<int16_t>(to.stg->usStgClassId);
    Today(row.achStgClassDate);
    FarFuture(row.achActionDate);
    if (row.chStatus != LBS_OBJ_STAGED)
        row.chStatus = LBS_OBJ_RESTAGED;
    (void)WriteAndPlace();
}

bool Update::WriteAndPlace()
{
    if (LbsUpdateObjectRowSMSUpdate(&row) != 0) {
        Fail(kDatabase);
        return false;
    }
    if (!Rename(work, staged)) {
        Report(kFileAccess, 1, staged);
        Fail(kFileAccess);
        return false;
    }
    renamed = false;
    inPlace = true;
    return true;
}

// After a failure (the unit already rolled back): the object's own staged copy
// goes back under its old name, a copy from its volume goes away. The old
// copy's mode is kept: read-only for an object whose only copy it is.
void Update::UndoFiles()
{
    const bool ownCopy = !copied;
    const std::string &current = inPlace ? staged : work;
    if (current.empty() || !Exists(current))
        return;
    if (!ownCopy) {
        (void)Remove(current);
        return;
    }
    if (!IsOnlyCopy(old.chStatus))
        (void)SetReadOnly(current, false);
    if (current != oldStaged)
        (void)Rename(current, oldStaged);
}

// After the commit: the volume copy the object left goes now, or is recorded
// for the migrator's discard when its volume is away.
void Update::DropOldVolumeCopy()
{
    if (copied) {
        const std::string source = volume.ArchivedPath(old);
        if (!source.empty() && Remove(source))
            (void)LbsUpdateCachedVolumeInfo(control->hmtxVolumeTable, FindVolume(control, old.lVolumeId), 0, -1.0,
                                            old.dSize, 0, 1, -1);
        return;
    }
    LBS_VOLUME *v = old.lVolumeId ? FindVolume(control, old.lVolumeId) : nullptr;
    if (!v)
        return;
    uint16_t state = 0;
    if (QueryVolumeState(*v, state) != 0) {
        Report(kMsgQueryFailed, 1, "LbsProcessSMSUpdateWithStage", "MntQueryVolume");
        return;
    }
    if ((AtHand(state) || state == MNT_VOLSTATE_KNOWN) && RemoveArchivedCopy(control, area, old))
        return;
    (void)LbsCatalogDeleteObject(old.dSize, old.sCollectionId, old.sMgtClassId, old.sStgClassId, old.lPathId,
                                 old.lVolumeId, old.szFileName, old.sAttributes, old.lRetention);
}

} // namespace

extern "C" {

uint16_t LbsProcessSMSQueryOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    const HISO hSession = pContext->hSession;
    LBS_CONTROL *pControl = pContext->pControl;
    const Monitor mon{pContext->hwndMonitor, pContext->pidMonitor};
    LBS_OBJSMS_ORDER o{};
    uint16_t code = Unpack(hSession, pBody, cbBody, o);
    LBS_OBJECTROW row{};
    if (code == 0) {
        const int16_t rc = LbsQueryObjectCatalogSMSQuery(o.szObjectName, &row);
        if (rc != 0)
            code = rc == LBS_SQL_NOT_FOUND ? kNoObject : kDatabase;
    }
    // Content another session has not settled yet may still be undone: its stamp
    // says nothing yet of what the object will hold, so the asker tries again.
    int32_t undecided = 0;
    if (code == 0 && LbsQueryOthersSessionWork(o.szObjectName, &undecided) != 0)
        code = kDatabase;
    else if (code == 0 && undecided)
        code = kLockTimeout;
    LBS_COLLECTION *coll = nullptr;
    LBS_MGTCLASS *mgt = nullptr;
    LBS_STGCLASS *stg = nullptr;
    if (code == 0 && LbsLookupObjectSMSInfo(pControl, static_cast<uint16_t>(row.sCollectionId),
                                            static_cast<uint16_t>(row.sMgtClassId),
                                            static_cast<uint16_t>(row.sStgClassId), &coll, &mgt, &stg) != 0)
        code = kNoVolume;
    if (code == 0) {
        o.ulRetention = static_cast<uint32_t>(row.lRetention == kDefaultRetention ? mgt->lValue : row.lRetention);
        std::snprintf(o.szCollection, sizeof o.szCollection, "%s", coll->szName);
        std::snprintf(o.szMgmtClass, sizeof o.szMgmtClass, "%s", mgt->szName);
        std::snprintf(o.szStorageClass, sizeof o.szStorageClass, "%s", stg->szName);
        std::memcpy(o.szStamp1, row.achReferencedDate, LBS_DATE_LEN);
        std::memcpy(o.szStamp2, row.achStgClassDate, LBS_DATE_LEN);
        std::memcpy(o.szContentStamp, row.achContentStamp, LBS_TIMESTAMP_LEN);
        if (IsOnlyCopy(row.chStatus)) {
            o.ulValue1 = kLocationStaged;
            o.ulValue2 = kTimeStaged;
        } else if (row.chStatus == LBS_OBJ_ARCHIVED) {
            const LBS_VOLUME *v = FindVolume(pControl, row.lVolumeId);
            uint16_t state = 0;
            if (!v) {
                code = kNoVolume;
            } else if (QueryVolumeState(*v, state) != 0) {
                code = kMountFailed;
            } else if (state == MNT_VOLSTATE_ONLINE || state == MNT_VOLSTATE_INDRIVE || state == MNT_VOLSTATE_MOUNTED) {
                o.ulValue1 = kLocationMounted;
                o.ulValue2 = kTimeMounted;
            } else if (state == MNT_VOLSTATE_KNOWN) {
                o.ulValue1 = kLocationShelf;
                o.ulValue2 = kTimeMounted;
            } else {
                o.ulValue1 = kLocationAway;
                o.ulValue2 = kTimeAway;
            }
        } else {
            code = kDiscarded;
        }
    }
    if (LbsSendObjSMSLSReply(hSession, pBody, &o, code) != 0)
        code = kReplyFailed;
    Complete(mon, o, code);
    return 0;
}

uint16_t LbsProcessSMSUpdateOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    const HISO hSession = pContext->hSession, hPurger = pContext->hPurger;
    LBS_CONTROL *pControl = pContext->pControl;
    const Monitor mon{pContext->hwndMonitor, pContext->pidMonitor};
    LBS_OBJSMS_ORDER o{};
    const uint16_t unpacked = Unpack(hSession, pBody, cbBody, o);
    Update u(pControl, mon, hPurger, pContext->pMountArea, o);
    if (unpacked != 0)
        u.Fail(unpacked);
    if (u.code == 0) {
        if (int16_t rc = LbsFetchNLockObjectRowSMSUpdate(o.szObjectName, &u.row))
            u.Fail(FetchCode(rc));
        else if (u.row.chStatus == LBS_OBJ_DISCARDED)
            u.Fail(kDiscarded);
        u.old = u.row;
    }
    if (u.code == 0) {
        u.oldStaged = u.staged = StagedPath(pControl, static_cast<uint16_t>(u.row.sCollectionId), o.szObjectName);
        u.work = u.staged + kRenaming;
        if (u.staged.empty()) {
            u.Fail(kFileAccess);
        } else if (Exists(u.staged)) {
            if (!Rename(u.staged, u.work)) {
                Report(kFileAccess, 1, u.staged);
                u.Fail(kFileAccess);
            } else {
                u.renamed = true;
                StopPoint(kStopUpdateRenamed);
            }
        }
    }
    if (u.code == 0 &&
        LbsLookupObjectSMSInfo(pControl, static_cast<uint16_t>(u.row.sCollectionId),
                               static_cast<uint16_t>(u.row.sMgtClassId), static_cast<uint16_t>(u.row.sStgClassId),
                               &u.curColl, &u.curMgt, &u.curStg) != 0)
        u.Fail(kNoVolume);
    if (u.code == 0)
        u.Fail(u.LbsResolveSMSUpdateTarget());
    if (u.code == 0) {
        const bool stays = u.to.stg == u.curStg && u.to.group == GroupOf(pControl, u.curColl) &&
                           u.to.coll->usCollectionId == u.curColl->usCollectionId;
        if (stays)
            u.LbsProcessSMSUpdateNoStage();
        else
            u.LbsProcessSMSUpdateWithStage();
    }
    if (u.code == 0 && LbsCommitUnitOfWork() != 0)
        u.Fail(kDatabase);
    if (u.code == 0)
        StopPoint(kStopUpdateCommitted);
    if (u.code != 0) {
        (void)LbsRollbackUnitOfWork();
        u.UndoFiles();
    } else {
        if (u.copied)
            ChangeStagingSpace(pControl, u.row.dSize, hPurger);
        const bool moved = u.old.sStgClassId != u.row.sStgClassId || u.old.sCollectionId != u.row.sCollectionId;
        if (moved && u.old.chStatus == LBS_OBJ_ARCHIVED)
            u.DropOldVolumeCopy();
    }
    u.volume.Dismount();
    if (LbsSendObjSMSLSReply(hSession, pBody, &o, u.code) != 0 && u.code == 0)
        u.code = kReplyFailed;
    Complete(mon, o, u.code);
    return 0;
}

} // extern "C"
