// The discard order: the object's staged file is renamed to its ".DEL!" name
// and the row deleted (a staged-only object) or marked discarded (its volume
// copy waits for the migrator's purge), in one unit of work that is committed
// before the answer. A failed step or commit renames the file back. The
// ".DEL!" file goes when the library server makes the session's work final;
// a discard that another object server sends is final at once.
#include "ordwork.h"

#include "kqzlbord.h"

#include <string>

using namespace kqz::lbord;

extern "C" {

uint16_t LbsProcessDiscardOrder(HISO hSession, LBS_CONTROL *pControl, uint32_t hwndMonitor, PID pidMonitor,
                                const void *pOrder, ULONG cbOrder)
{
    const Monitor mon{hwndMonitor, pidMonitor};
    LBS_NORMAL_ORDER o{};
    uint16_t code = LbsUnpackNormalLSOrder(hSession, pOrder, cbOrder, &o);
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
        staged = StagedPath(pControl, static_cast<uint16_t>(row.sCollectionId), o.szObjectName);
        deleting = staged + kDeleting;
        if (Exists(staged)) {
            if (!Rename(staged, deleting)) {
                Report(kFileAccess, 1, staged);
                code = kFileAccess;
            } else {
                renamed = true;
            }
        }
    }
    if (code == 0) {
        const bool onlyCopy = row.chStatus == LBS_OBJ_STAGED || row.chStatus == LBS_OBJ_RESTAGED;
        const int16_t rc = onlyCopy ? LbsDeleteObjectRow(o.szObjectName) : LbsUpdateObjectRowDiscard(LBS_OBJ_DISCARDED);
        if (rc != 0)
            code = kDatabase;
    }
    if (code == 0 && LbsCommitUnitOfWork() != 0)
        code = kDatabase;
    if (code != 0) {
        (void)LbsRollbackUnitOfWork();
        if (renamed)
            (void)Rename(deleting, staged);
    } else if (renamed) {
        LbsJournalDiscard(hSession, &row, deleting.c_str());
    }
    if (LbsSendDiscardLSReply(hSession, pOrder, &o, code) != 0 && code == 0)
        code = kReplyFailed;
    ReportCompletion(mon, kMsgDiscard, code, o.szUserId, o.szWorkstation, o.szTimestamp);
    return code;
}

} // extern "C"
