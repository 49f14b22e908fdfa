// The store order (1623): the part is fetched from the requesting
// workstation's request daemon, written read-only into staging, catalogued
// with status S and committed, and only then answered (1632), so an answer
// of 0 always names a part whose staged file, directory entry and row are on
// the disk.
//
// A store never destroys a catalogued object: a name that already has a row
// is refused before any file is written, unless the row is the leftover of a
// store that never completed (status S without its staged file), which the
// catalogue insert then replaces. A staged file without a row is such a
// leftover too and is replaced.
//
// What a failure leaves: nothing of the part. The staged file is removed
// (and the staging space given back) and a committed row deleted again, so a
// store whose reply could not be sent leaves neither. A store that was
// answered 0 stays undecided in the session's journal until the library
// server's end of transaction settles it (kqzlbwork.h); a rollback there
// removes row and file. A process killed between staging and commit leaves a
// staged file without a row, which the recovery and the next store of the
// name remove.
#include "kqzlbdb.h"
#include "kqzlbdmn.h"
#include "kqzlbfile.h"
#include "kqzlbord.h"
#include "kqzlbstage.h"
#include "kqzlbtrace.h"
#include "kqzlbwork.h"
#include "ordint.h"
#include "ordpart.h"
#include "ordwork.h"

#include "kqzprb.h"

#include "kqz/dos_file.h"

#include <cstdio>
#include <string>

namespace {

using namespace kqz::lbord;

constexpr const char *kSource = "ordstore.cpp";
constexpr ULONG kMsgStoreDone = 9918, kMsgStageDisabled = 4007, kMsgNoStgClass = 9877;

// Tells the step seam, and stops a crash test's processor where it says.
void Reached(const char *step, const char *stopAt)
{
    StepReached(step);
    StopPoint(stopAt);
}

class Store {
public:
    Store(const LBS_ORDER_CONTEXT &ctx, const void *body) : ctx_(ctx), body_(body) {}
    uint16_t Run(uint32_t cbBody);

private:
    void Trace(const char *step, int32_t rc, const std::string &more = {}) const
    {
        TraceStep("LbsProcessStoreOrder", step, rc, more);
    }
    bool Classify();
    bool Catalogued();
    bool Stage();
    void Catalogue();
    void Undo();
    void ReportDone() const;

    const LBS_ORDER_CONTEXT &ctx_;
    const void *body_;
    LBS_NORMAL_ORDER o_{};
    uint16_t code_ = 0; // the reply's result
    uint16_t last_ = 0; // the last low-level result
    void *answer_ = nullptr;
    const uint8_t *data_ = nullptr;
    LBS_COLLECTION *collection_ = nullptr;
    LBS_MGTCLASS *mgtClass_ = nullptr;
    uint16_t stgClassId_ = 0;
    char staged_[LBS_MAX_PATH + 1] = {};
    bool stored_ = false, committed_ = false;
};

uint16_t Store::Run(uint32_t cbBody)
{
    LBS_CONTROL *c = ctx_.pControl;
    if (uint16_t rc = LbsUnpackNormalLSOrder(ctx_.hSession, body_, cbBody, &o_); rc != 0) {
        // A body that does not fit its layout names no part: nothing is fetched.
        code_ = rc;
        return LbsSendStoreLSReply(ctx_.hSession, body_, &o_, code_);
    }
    if (o_.ulSize > LbsLargestPart()) {
        code_ = LBSRCOD_PART_TOO_LARGE;
    } else {
        Reached("unpacked", kStopStoreUnpacked);
        last_ = LbsReceiveObjectFromDaemon(ctx_.pConn, &o_, static_cast<ULONG>(c->lIsoTimeout), &data_, &answer_,
                                           ctx_.ppDaemon);
        Trace("LbsReceiveObjectFromDaemon", last_, std::string("Collection: ") + o_.szCollection);
        if (last_ == LBSRCOD_PART_TOO_LARGE)
            code_ = LBSRCOD_PART_TOO_LARGE;
        else if (last_ != 0)
            code_ = LBSRCOD_NO_REPLY;
        else if (Classify() && Stage())
            Catalogue();
        // The daemon's part is no longer needed once it is staged (or refused).
        if (last_ == 0 || answer_) {
            last_ = LbsTerminatePartnerCommunications(ctx_.pConn, *ctx_.ppDaemon, answer_);
            Trace("LbsTerminatePartnerCommunications", last_);
        }
        *ctx_.ppDaemon = nullptr;
        answer_ = nullptr;
    }
    last_ = LbsSendStoreLSReply(ctx_.hSession, body_, &o_, code_);
    Trace("LbsSendStoreLSReply", last_);
    Reached("replied", kStopStoreReplied);
    if (last_ != 0)
        code_ = LBSRCOD_NO_SESSION;
    if (code_ != 0)
        Undo();
    ReportDone();
    return last_;
}

// The collection, management class and storage class of the part; false
// with the reply's code when one of them is not valid, or when the name is
// catalogued already.
bool Store::Classify()
{
    LBS_CONTROL *c = ctx_.pControl;
    collection_ = LbsFindCollection(o_.szCollection, c->usCollectionCount, LbsCollectionTable(c));
    if (!collection_ || collection_->usStgGroupIndex >= c->usStgGroupCount) {
        code_ = LBSRCOD_NO_COLLECTION;
        Trace("LBSRCOD_INVALID_COLLECTION", code_);
        return false;
    }
    LBS_STGGROUP *group = LbsStgGroupTable(c) + collection_->usStgGroupIndex;
    mgtClass_ = o_.szMgmtClass[0]
                    ? LbsFindMgtClass(o_.szMgmtClass, c->usMgtClassCount, LbsMgtClassTable(c))
                    : LbsFindMgtClassByID(collection_->usMgtClassId, c->usMgtClassCount, LbsMgtClassTable(c));
    if (mgtClass_ && o_.szMgmtClass[0] && !BelongsToGroup(c, mgtClass_, group))
        mgtClass_ = nullptr;
    Trace("LbsValidateMgtClassStgGrp", mgtClass_ ? 0 : LBSRCOD_INVALID_MGTCLASS);
    if (!mgtClass_) {
        code_ = LBSRCOD_INVALID_MGTCLASS;
        Trace("LBSRCOD_INVALID_MGTCLASS", code_);
        return false;
    }
    const LBS_STGCLASS *stgClass = nullptr;
    if (o_.szStorageClass[0]) {
        stgClass = LbsFindStorageClass(o_.szStorageClass, group->usStgClassCount, LbsStgClasses(c, group), LBS_STC_ANY);
    } else if (mgtClass_->usTransitionCount > 0) {
        stgClass = LbsFindStorageClassByID(LbsTransitions(c, mgtClass_)[0].usStgClassId, group->usStgClassCount,
                                           LbsStgClasses(c, group), LBS_STC_ANY);
    }
    if (!stgClass) {
        code_ = LBSRCOD_INVALID_STGCLASS;
        char text[96];
        std::snprintf(text, sizeof text, "Obj = %.44s StgCls = %.8s", o_.szObjectName, o_.szStorageClass);
        ReportProblem(kMsgNoStgClass, 1, kSource, __LINE__, kMsgNoStgClass, text, "UNKNOWN ChkProb");
        return false;
    }
    stgClassId_ = stgClass->usStgClassId;
    return !Catalogued();
}

// Whether the name has a row that is not the leftover of an unfinished store
// (the reply's code is then set).
bool Store::Catalogued()
{
    LBS_OBJECTROW row{};
    const int16_t rc = LbsQueryObjectCatalogRetrieve(o_.szObjectName, &row);
    if (rc == LBS_SQL_NOT_FOUND)
        return false;
    if (rc != 0) {
        code_ = LBSRCOD_SQL_ERROR;
        last_ = LBSRCOD_SQL_ERROR;
        Trace("LBSRCOD_SQL_ERROR", rc);
        return true;
    }
    char path[LBS_MAX_PATH + 1] = {};
    if (row.chStatus == LBS_OBJ_STAGED &&
        LbsBuildStagedObjectFileName(LbsStaging(ctx_.pControl)->szPath, static_cast<uint16_t>(row.sCollectionId),
                                     o_.szObjectName, path) == 0 &&
        !FileExists(path))
        return false;
    code_ = LBSRCOD_OBJECT_EXISTS;
    return true;
}

bool Store::Stage()
{
    LBS_CONTROL *c = ctx_.pControl;
    LBS_STAGING *staging = LbsStaging(c);
    // The file is journalled with its row, in the row's unit, not in a commit
    // of its own before it is made: a file that a crash leaves without its row
    // is one the recovery's staging scan removes (and the next store of the
    // name replaces), so a commit ahead would only cost a flush of the log.
    uint16_t rc = LbsBuildStagedObjectFileName(staging->szPath, collection_->usCollectionId, o_.szObjectName, staged_);
    if (rc != 0) {
        // A name too long for the staging path is the order's, not the staging area's.
        code_ = rc == LBS_RC_BAD_NAME ? LBS_RC_BAD_NAME : LBSRCOD_SQL_ERROR;
        Trace("LbsBuildStagedObjectFileName", rc);
        return false;
    }
    rc = LbsStoreObjectInStagingArea(staging->szPath, static_cast<ULONG>(c->lPurgeTimeout), ctx_.hPurger,
                                     collection_->usCollectionId, o_.szObjectName, data_, o_.ulSize, staged_);
    Trace("LbsStoreObjectinStagingArea", rc);
    if (rc != 0) {
        code_ = LBSRCOD_STAGE_FAILED;
        PostDisable(ctx_.hwndMonitor, LBS_DISABLE_STAGE_FAILURE);
        (void)UtlPrbMsg(kMsgStoreDone, 3, nullptr, kSource, __LINE__, rc, nullptr, o_.szPatron, o_.szWorkstation,
                        o_.szTimestamp, std::to_string(code_).c_str());
        (void)LbsSendOperatorMsg(ctx_.hwndMonitor, ctx_.pidMonitor, kMsgStageDisabled, 1, nullptr, nullptr, nullptr,
                                 nullptr);
        return false;
    }
    (void)LbsUpdateCachedStageSpaceUsed(staging, o_.ulSize, ctx_.hPurger, c->sPurgeInterval);
    stored_ = true;
    Reached("staged", kStopStoreStaged);
    return true;
}

void Store::Catalogue()
{
    int16_t rc = LbsCatalogStoredObject(o_.szObjectName, o_.ulSize, static_cast<int16_t>(collection_->usCollectionId),
                                        static_cast<int16_t>(mgtClass_->usMgtClassId),
                                        static_cast<int16_t>(stgClassId_), static_cast<int32_t>(o_.ulRetention));
    Trace("LbsCatalogStoredObject", rc);
    // The row's and the file's journal entries share its unit, so a crash keeps all or none.
    if (rc == 0)
        rc = LbsRecordStoredObject(o_.szObjectName, staged_);
    if (rc != 0) {
        (void)LbsRollbackUnitOfWork();
        code_ = LBSRCOD_SQL_ERROR;
        Trace("LBSRCOD_SQL_ERROR", rc);
        return;
    }
    committed_ = true;
    rc = LbsCommitUnitOfWork();
    Trace("LbsCommitUnitOfWork", rc);
    if (rc != 0) {
        committed_ = false;
        code_ = LBSRCOD_SQL_ERROR;
    }
    Reached("committed", kStopStoreCommitted);
}

// Takes back what the store did: the staged file, then a committed row.
void Store::Undo()
{
    if (stored_) {
        last_ = RemoveStagedFile(staged_, kSource, __LINE__);
        Trace("remove", last_);
        if (last_ == 0)
            (void)LbsUpdateCachedStageSpaceUsed(LbsStaging(ctx_.pControl), -static_cast<double>(o_.ulSize), nullptr, 0);
    }
    if (committed_) {
        const int16_t rc = LbsDeleteObjectRow(o_.szObjectName);
        Trace("LbsDeleteObjectRow", rc);
        if (rc == 0 && LbsCommitUnitOfWork() != 0)
            last_ = LBSRCOD_SQL_ERROR;
        else if (rc != 0)
            (void)LbsRollbackUnitOfWork();
    }
}

void Store::ReportDone() const
{
    ReportCompletion(kMsgStoreDone, code_ == 0 ? kSeverityDone : kSeverityFailed, kSource, __LINE__, o_, code_,
                     ctx_.hwndMonitor, ctx_.pidMonitor);
}

} // namespace

uint16_t LbsProcessStoreOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pContext->pControl || !pContext->ppDaemon || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    return Store(*pContext, pBody).Run(cbBody);
}
