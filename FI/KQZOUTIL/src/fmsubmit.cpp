// Handing a request to the request daemon and waiting for its response, with
// the session's time-out table and its time-out adjustment deciding whether a
// wait that timed out is tried again; and the small shared services of the
// core: the store-only item information, reallocation, AddParams.
#include "fmsubmit.h"

#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzprb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Answers of a wait besides the library client's own time-out codes.
constexpr uint16_t kNoReplyQueued = 342;    // nothing queued for the request yet
constexpr uint16_t kDaemonWaitEnded = 9024; // the conversation went before the reply came

constexpr const char *kComponent = "KQZFM";
constexpr const char *kSource = "FO\\FOPLC";

std::atomic<kqz::fm::ResponseWait> g_wait{&LibGetResponse};

// Problem reports carry the failing code as their text insert.
void ReportMutexFailure(USHORT usCode, ULONG ulLine)
{
    char szCode[12];
    std::snprintf(szCode, sizeof szCode, "%u", static_cast<unsigned>(usCode));
    (void)UtlPrbMsg(usCode, PRB_SEV_ERROR, kComponent, kSource, ulLine, usCode, nullptr, szCode);
}

bool TimedOut(uint16_t rc)
{
    return rc == LCERR_RESPONSE_TIMEOUT || rc == kNoReplyQueued;
}

ULONG ElapsedMs(std::chrono::steady_clock::time_point since)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since);
    return static_cast<ULONG>(std::min<long long>(ms.count(), UINT32_MAX));
}

// Whether a wait that ended so is tried again, asked under the session's
// time-out mutex. The adjustment function may change any wait time; the
// default rule gives a function that has none the library client's usual
// wait after its first time-out.
bool DecideRetry(QX3SESSION &session, ULONG ulFunction, ULONG &ulWaitTime, bool fTimedOut, ULONG ulElapsed,
                 ULONG ulRetries)
{
    if (session.pfnTimeoutFtn)
        return session.pfnTimeoutFtn(ulFunction, session.ulTimeoutValues, fTimedOut, ulElapsed, ulRetries) != 0;
    if (!fTimedOut)
        return false;
    std::atomic_ref<ULONG> waitTime(ulWaitTime);
    if (waitTime.load() == 0) {
        waitTime.store(FM_DEFAULT_REPLY_WAIT_MS);
        return true;
    }
    return ulRetries < static_cast<ULONG>(std::max<LONG>(session.LCMaxRetries, 0));
}

// Waits for the response of request ulRequest: 0 with *ppResponse, or the
// interface's code of the wait that ended without one.
USHORT AwaitResponse(QX3SESSION &session, PLIBSESSION pLib, ULONG ulFunction, ULONG ulRequest,
                     LSTELEMHANDLE **ppResponse)
{
    // A function number past the table waits like one whose wait time is
    // not remembered.
    ULONG ulUnlisted = 0;
    ULONG &ulWaitTime = ulFunction < FM_FUNCTION_SLOTS ? session.ulTimeoutValues[ulFunction] : ulUnlisted;
    ULONG ulRetries = 0;
    uint16_t rc = 0;
    bool fTimedOut = false;
    for (;;) {
        const ULONG ulWait = std::atomic_ref<ULONG>(ulWaitTime).load();
        const auto started = std::chrono::steady_clock::now();
        rc = g_wait.load()(pLib, ulRequest, ulWait, ppResponse);
        const ULONG ulElapsed = ElapsedMs(started);
        fTimedOut = TimedOut(rc);
        if (rc != 0 && !fTimedOut)
            break;
        if (const USHORT rcMutex = sRequestMutexSem(session.hmtxTimeoutSem, FM_TIMEOUT_MUTEX_WAIT_MS); rcMutex != 0) {
            ReportMutexFailure(rcMutex, __LINE__);
            // A response that came is of no use to a call that fails.
            if (*ppResponse)
                (void)LibFreeItemPart(pLib, LIB_PART_FREE_FORCE, *ppResponse);
            *ppResponse = nullptr;
            return rcMutex;
        }
        const bool fRetry = DecideRetry(session, ulFunction, ulWaitTime, fTimedOut, ulElapsed, ulRetries);
        if (const USHORT rcMutex = sReleaseMutexSem(session.hmtxTimeoutSem); rcMutex != 0)
            ReportMutexFailure(rcMutex, __LINE__);
        if (!fTimedOut || !fRetry)
            break;
        ++ulRetries;
    }
    if (fTimedOut || rc == LCERR_DMN_TIMEOUT)
        return FM_RC_REPLY_TIMEOUT;
    if (rc == kDaemonWaitEnded)
        return FM_RC_REPLY_WAIT_ENDED;
    return rc;
}

} // namespace

namespace kqz::fm {

ResponseWait SetResponseWait(ResponseWait wait)
{
    return g_wait.exchange(wait ? wait : &LibGetResponse);
}

} // namespace kqz::fm

extern "C" {

KQZAPI USHORT SubmitRequestBlockQuery(QX3SESSION *pSession, USHORT usAction, ULONG ulFunction, DOCSSRESPONSEINFO *pInfo,
                                      RCSTRUCT *pRC, LSTELEMHANDLE **ppReply)
{
    LSTELEMHANDLE *pResponse = nullptr;
    if (ppReply)
        *ppReply = nullptr;
    if (!pSession)
        return FM_RC_BAD_SESSION;
    auto *pLib = static_cast<PLIBSESSION>(GetLibSession(pSession, pRC));
    if (pSession->LCMaxRetries == 0)
        pSession->LCMaxRetries = FM_DEFAULT_MAX_RETRIES;

    // Inside a transaction only EndTransaction ends it.
    const auto *pData = pRC ? reinterpret_cast<const QX3SESSIONDATA *>(pRC->ulReserved) : nullptr;
    if (!pData || !pData->bInTransaction) {
        uint16_t rc = 0;
        if (usAction == FM_SUBMIT_COMMIT || usAction == FM_SUBMIT_COMMIT_LAST)
            rc = LibEndTransaction(pLib, LC_END_COMMIT);
        else if (usAction == FM_SUBMIT_ROLLBACK)
            rc = LibEndTransaction(pLib, LC_END_BACKOUT);
        if (rc != 0) {
            (void)ReturnExtError(pSession, FM_RC_LIBCLIENT_FAILED, "LibEndTransaction", rc, pRC);
            return FM_RC_LIBCLIENT_FAILED;
        }
    }
    ULONG ulRequest = 0;
    if (const uint16_t rc = LibEndRequest(pLib, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &ulRequest); rc != 0) {
        (void)ReturnExtError(pSession, FM_RC_LIBCLIENT_FAILED, "LibEndRequest", rc, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    if (const USHORT rc = AwaitResponse(*pSession, pLib, ulFunction, ulRequest, &pResponse); rc != 0)
        return rc;

    DOCSSRESPONSEINFO scratch;
    DOCSSRESPONSEINFO &info = pInfo ? *pInfo : scratch;
    const USHORT usSeverity = LibExamineResponse(pResponse, &info);
    if (info.lFMCode == FM_RC_LIB_REQUEST_FAILED)
        (void)ReturnExtError(pSession, FM_RC_LIB_REQUEST_FAILED, nullptr, reinterpret_cast<uintptr_t>(&info), pRC);
    if (ppReply)
        *ppReply = pResponse;
    else
        (void)LibFreeItemPart(pLib, LIB_PART_FREE_FORCE, pResponse);
    return usSeverity;
}

KQZAPI USHORT SubmitRequestBlock(QX3SESSION *pSession, USHORT usAction, ULONG ulFunction, DOCSSRESPONSEINFO *pInfo,
                                 RCSTRUCT *pRC)
{
    LSTELEMHANDLE *pResponse = nullptr;
    USHORT rc = SubmitRequestBlockQuery(pSession, usAction, ulFunction, pInfo, pRC, &pResponse);
    if (pResponse) {
        const uint16_t rcFree =
            LibFreeItemPart(static_cast<PLIBSESSION>(GetLibSession(pSession, pRC)), LIB_PART_FREE_FORCE, pResponse);
        if (rcFree != 0 && rc == 0) {
            (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibFreeItemPart", rcFree, pRC);
            rc = FM_RC_LIBCLIENT_FAILED;
        }
    }
    return rc;
}

KQZAPI USHORT SubmitRequestBlockWhole(QX3SESSION *pSession, ULONG ulFunction, DOCSSRESPONSEINFO *pInfo, RCSTRUCT *pRC)
{
    const auto *pData = pRC ? reinterpret_cast<const QX3SESSIONDATA *>(pRC->ulReserved) : nullptr;
    // Inside a transaction its own end decides, as for every submit.
    if (!pSession || (pData && pData->bInTransaction))
        return SubmitRequestBlock(pSession, FM_SUBMIT_COMMIT, ulFunction, pInfo, pRC);
    const USHORT rc = SubmitRequestBlock(pSession, FM_SUBMIT_NO_END, ulFunction, pInfo, pRC);
    if (rc == 0)
        return SubmitRequestBlock(pSession, FM_SUBMIT_COMMIT, ulFunction, pInfo, pRC);
    // The roll-back answers nothing the caller needs: the orders' failure,
    // already attached to pRC, stays the call's. A roll-back that does not
    // arrive leaves the unit open until the session's end rolls it back.
    auto *pLib = static_cast<PLIBSESSION>(GetLibSession(pSession, pRC));
    ULONG ulRequest = 0;
    LSTELEMHANDLE *pResponse = nullptr;
    if (LibEndTransaction(pLib, LC_END_BACKOUT) == 0 &&
        LibEndRequest(pLib, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &ulRequest) == 0 &&
        AwaitResponse(*pSession, pLib, ulFunction, ulRequest, &pResponse) == 0 && pResponse)
        (void)LibFreeItemPart(pLib, LIB_PART_FREE_FORCE, pResponse);
    return rc;
}

KQZAPI void CoSetItemAttrsStoreOnly(struct LibItemInfoRecord *pBlock, USHORT)
{
    if (!pBlock)
        return;
    std::memset(pBlock, 0, sizeof *pBlock);
    pBlock->fOwner = 1;
    pBlock->ulOwnerChoice = FM_STORE_OWNER_DEFAULT;
    pBlock->fAccess = 1;
    pBlock->ulAccessKind = FM_STORE_ACCESS_KIND;
}

KQZAPI void *CoRealloc(void *pBlock, ULONG ulLength, ULONG ulNewSize)
{
    if (ulNewSize == 0)
        return nullptr;
    void *pNew = std::malloc(ulNewSize);
    if (pNew && pBlock) {
        std::memcpy(pNew, pBlock, std::min(ulLength, ulNewSize));
        std::free(pBlock);
    }
    return pNew;
}

KQZAPI USHORT AddParams(void *, void *, void *)
{
    return 0;
}

} // extern "C"
