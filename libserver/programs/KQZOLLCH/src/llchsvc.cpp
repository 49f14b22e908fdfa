// The child order processor's events, session-block clearing and reply sending.
#include "kqzllch.h"

#include <algorithm>
#include <cstdint>

using namespace kqz::llch;

extern "C" {

// A 60-byte event on the given session.
APIRET LLsNotifyMonitor(HLOG hLog, const char *pszName, HISO hSession, uint16_t usEvent)
{
    LogEnter(hLog, "LLsNotifyMonitor");
    auto *m = static_cast<uint8_t *>(LLsIsoAllocateMsg(hLog, hSession, kEventSize));
    if (!m) {
        return Fail(kRcNoMessage, 0, nullptr, __LINE__, "LLsNotifyMonitor");
    }
    EncodeEvent(m, {usEvent, pszName ? pszName : "", 0});
    if (usEvent == kEvEnded && pszName)
        LogText(hLog, LOG_CLASS_TRACE, pszName);
    if (LLsIsoSend(hLog, hSession, m, kEventSize, ISO_SEND_WHOLE) != NO_ERROR) {
        (void)LLsIsoDeallocateMsg(hLog, hSession, m);
        return Fail(kRcInternal, 0, nullptr, __LINE__, "LLsIsoSend", std::to_string(usEvent));
    }
    LogExit(hLog, "LLsNotifyMonitor");
    return 0;
}

// Between client sessions nothing of the last patron may stay: its patron
// part, its ties to the active-users entry, the request flags, the tables it
// changed and the workstation the isolator named.
APIRET LLsInitializeControlSessionData(HLOG hLog, LS_SESSION_DATA *pSession)
{
    LogEnter(hLog, "LLsInitializeControlSessionData");
    if (!pSession)
        return kRcNoClient;
    LS_SESSION_DATA *s = pSession;
    std::memset(&s->patron, 0, sizeof s->patron);
    s->pEvalPrivs = nullptr;
    s->pGroups = nullptr;
    s->pActiveUser = nullptr;
    s->fSevereError = 0;
    s->fRollbackPending = 0;
    s->fBatchPending = 0;
    s->fBadDLL = 0;
    s->fUnitOfWorkOpen = 0;
    s->fSkipNotification = 0;
    std::memset(s->afTableChanged, 0, sizeof s->afTableChanged);
    std::memset(s->szIsoWorkstation, 0, sizeof s->szIsoWorkstation);
    LogExit(hLog, "LLsInitializeControlSessionData");
    return 0;
}

// Sends the closed reply buffers as the pieces of one message. The first
// buffer's used length already counts the isolator header it begins with, so
// the header's size field is the sum of the lengths as they are.
APIRET LLsSendResponse(LS_SESSION_DATA *pSession, HLOG hLog, LS_REPLY_BUFFER *pList, ISOCONNECTION *hConn, HISO hClient)
{
    LogEnter(hLog, "LLsSendResponse");
    if (!hClient || !pList)
        return kRcNoClient;
    const uint32_t used = pList[0].cbSize;
    if (used == 0)
        return 0;
    if (used >= LS_REPLY_BUFFER_ENTRIES || !pList[1].pBuffer)
        return kRcInternal;
    auto release = [&](uint32_t from) {
        for (uint32_t i = from; i <= used; ++i)
            if (pList[i].pBuffer) {
                (void)IsoFreeMsg(hConn, pList[i].pBuffer);
                pList[i].pBuffer = nullptr;
            }
        pList[0].pBuffer = nullptr;
    };
    uint64_t total = 0;
    uint32_t last = 1;
    for (uint32_t i = 1; i <= used; ++i) {
        total += pList[i].cbSize;
        if (pList[i].cbSize > 0)
            last = i;
    }
    if (total > UINT32_MAX || pList[1].cbSize < sizeof(ISOMSGHDR)) {
        release(1);
        return kRcInternal;
    }
    ISOMSGHDR head;
    std::memcpy(&head, pList[1].pBuffer, sizeof head);
    head.ulSize = static_cast<uint32_t>(total);
    std::memcpy(pList[1].pBuffer, &head, sizeof head);
    if (APIRET rc = LLsPackMultISOMsg(pSession, hClient, pList)) {
        release(1);
        return rc;
    }
    for (uint32_t i = 1; i <= last; ++i) {
        if (pList[i].cbSize == 0) {
            (void)IsoFreeMsg(hConn, pList[i].pBuffer);
            pList[i].pBuffer = nullptr;
            continue;
        }
        const ULONG flag = i < last ? ISO_SEND_PIECE : ISO_SEND_WHOLE;
        if (LLsIsoSend(hLog, hClient, pList[i].pBuffer, pList[i].cbSize, flag) != NO_ERROR) {
            release(i);
            return kRcInternal;
        }
        pList[i].pBuffer = nullptr;
    }
    release(last + 1);
    LogExit(hLog, "LLsSendResponse");
    return 0;
}

} // extern "C"
