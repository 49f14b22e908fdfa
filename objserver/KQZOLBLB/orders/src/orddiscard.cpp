// The discard order: the object's staged file is renamed to its ".DEL!" name
// and the row deleted (a staged-only object) or marked discarded (its volume
// copy waits for the migrator's purge), in one unit of work that is committed
// before the answer; a failed step or commit renames the file back and the
// answer carries the code.
//
// Whose work it is. A discard of the library server stays undecided until the
// session's end of transaction: the row as it was and the ".DEL!" file are
// journalled before they change, so that "1" removes the file (its size leaving
// the staging space) and "0" puts file and row back. A discard that another
// object server sends (it withdraws a copy it had migrated; its order carries
// no transaction) is final at once.
#include "ordwork.h"

#include "kqzlbord.h"
#include "kqzlbwork.h"

#include <string>

using namespace kqz::lbord;

namespace {

// The discard one object server sends another fills only the header, the
// stopwatch value and the object name.
bool FromObjectServer(const LBS_NORMAL_ORDER &o)
{
    return o.usSender == LBS_OS_SENDER && !o.szTimestamp[0] && !o.szPatron[0] && !o.szWorkstation[0];
}

} // namespace

extern "C" {

uint16_t LbsProcessDiscardOrder(const LBS_ORDER_CONTEXT *pContext, const void *pBody, uint32_t cbBody)
{
    if (!pContext || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    const HISO hSession = pContext->hSession;
    const Monitor mon{pContext->hwndMonitor, pContext->pidMonitor};
    LBS_NORMAL_ORDER o{};
    uint16_t code = LbsUnpackNormalLSOrder(hSession, pBody, cbBody, &o);
    const bool journal = code == 0 && !FromObjectServer(o);
    LBS_OBJECTROW row{};
    if (code == 0) {
        if (int16_t rc = LbsFetchNLockObjectRowDiscard(o.szObjectName, &row))
            code = FetchCode(rc);
        else if (row.chStatus == LBS_OBJ_DISCARDED)
            code = kDiscarded;
    }
    std::string staged, deleting;
    bool renamed = false;
    if (code == 0) {
        staged = StagedPath(pContext->pControl, static_cast<uint16_t>(row.sCollectionId), o.szObjectName);
        deleting = staged + kDeleting;
        if (journal && LbsRecordSessionRow(o.szObjectName) != 0)
            code = kDatabase;
        else if (!staged.empty() && Exists(staged)) {
            if (journal && LbsRecordSessionWork(LBS_WORK_DELETE, o.szObjectName, deleting.c_str(), 0) != 0) {
                code = kDatabase;
            } else if (!Rename(staged, deleting)) {
                Report(kFileAccess, 1, staged);
                code = kFileAccess;
            } else {
                renamed = true;
                StopPoint(kStopDiscardRenamed);
            }
        }
    }
    if (code == 0) {
        const bool onlyCopy = row.chStatus == LBS_OBJ_STAGED || row.chStatus == LBS_OBJ_RESTAGED;
        if ((onlyCopy ? LbsDeleteObjectRow(o.szObjectName) : LbsUpdateObjectRowDiscard(LBS_OBJ_DISCARDED)) != 0)
            code = kDatabase;
    }
    if (code == 0 && LbsCommitUnitOfWork() != 0)
        code = kDatabase;
    if (code == 0)
        StopPoint(kStopDiscardCommitted);
    if (code != 0) {
        (void)LbsRollbackUnitOfWork();
        if (renamed)
            (void)Rename(deleting, staged);
    } else if (renamed && !journal) {
        ChangeStagingSpace(pContext->pControl, -row.dSize);
        (void)Remove(deleting);
    }
    uint16_t rc = code;
    if (LbsSendDiscardLSReply(hSession, pBody, &o, code) != 0) {
        rc = kReplyFailed;
        if (code == 0)
            code = kReplyFailed;
    }
    ReportCompletion(mon, kMsgDiscard, code, o.szPatron, o.szWorkstation, o.szTimestamp);
    return rc;
}

} // extern "C"
