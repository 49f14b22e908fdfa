// The isolator wrappers and job submission.
//
// The library-server programs reach the isolator only through these: each
// checks its arguments (a missing one answers 7451 and the isolator is not
// called), makes one isolator call with the server's fixed choices (queue or
// window endpoint, message code 256, priority 0) and writes one log entry.

#include "cmint.h"

#include "kqzllses.h"
#include "kqz/bytes.h"

#include <cstring>

using namespace kqz::llcm;
using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;

namespace {

// A time-out is an answer, not a failure: the entry stays a normal one.
APIRET LogReceive(HLOG hLog, ULONG line, HISO h, void **ppMsg, ULONG *pcbMsg, APIRET rc)
{
    // The receive wrappers clear *ppMsg before the isolator call, so a null pointer here with
    // NO_ERROR means that no message was handed over. The code changes to LLS_RC_NO_MESSAGE for
    // the entry and for the caller alike, so a caller that sees NO_ERROR can rely on *ppMsg.
    if (rc == NO_ERROR && *ppMsg == nullptr)
        rc = LLS_RC_NO_MESSAGE;
    // The substituted LLS_RC_NO_MESSAGE counts as failed and adds the error class. ISO_RC_TIMEOUT
    // does not, though the caller still receives it as the return code.
    const bool failed = rc != NO_ERROR && rc != ISO_RC_TIMEOUT;
    // The line number comes in as a parameter so that the entry names the wrapper that received,
    // not this helper.
    LogMessage(hLog, Classes(failed), LLS_LOG_ISO_RECEIVE, kSourceIsolator, line, Addr(h), Addr(*ppMsg),
               static_cast<unsigned long>(*pcbMsg), rc);
    return rc;
}

} // namespace

extern "C" {

// Only the place for the result is required. A null pszClient goes to IsoConnect as it is; Text
// replaces it with an empty string for the entry alone.
APIRET LLsIsoConnect(HLOG hLog, const char *pszClient, ISOCONNECTION **ppConn)
{
    if (!ppConn)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoConnect(pszClient, ppConn);
    // Classes takes a bool, so a nonzero rc of whatever value adds the error class. The other
    // wrappers that hand rc straight to it work the same way.
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_CONNECT, kSourceIsolator, __LINE__, Text(pszClient), Addr(*ppConn), rc);
    return rc;
}

APIRET LLsIsoDisconnect(HLOG hLog, ISOCONNECTION *pConn)
{
    if (!pConn)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoDisconnect(pConn);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_DISCONNECT, kSourceIsolator, __LINE__, Addr(pConn), rc);
    return rc;
}

// Registers with a queue endpoint, so the window handle and window message are passed as 0.
// LLsIsoInitPMServer is the counterpart that fills both.
APIRET LLsIsoInitServer(HLOG hLog, const char *pszServer, ISOCONNECTION *pConn, ISOSERVER **ppServer)
{
    if (!pszServer || !pConn || !ppServer)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoInitServer(pConn, pszServer, 0, 0, ISO_EP_QUEUE, 0, 0, 0, ppServer);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_INIT_SERVER, kSourceIsolator, __LINE__, pszServer, Addr(pConn),
               Addr(*ppServer), rc);
    return rc;
}

// Passes hwnd and ISO_WM_MESSAGE along with the window endpoint. hwnd is not among the checked
// arguments, so a 0 reaches IsoInitServer. Both init wrappers write the same kind of entry; its
// line number tells which one ran.
APIRET LLsIsoInitPMServer(HLOG hLog, const char *pszServer, ULONG hwnd, ISOCONNECTION *pConn, ISOSERVER **ppServer)
{
    if (!pszServer || !pConn || !ppServer)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoInitServer(pConn, pszServer, hwnd, ISO_WM_MESSAGE, ISO_EP_WINDOW, 0, 0, 0, ppServer);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_INIT_SERVER, kSourceIsolator, __LINE__, pszServer, Addr(pConn),
               Addr(*ppServer), rc);
    return rc;
}

APIRET LLsIsoEndServer(HLOG hLog, ISOCONNECTION *pConn, ISOSERVER *pServer)
{
    if (!pConn || !pServer)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoEndServer(pConn, pServer);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_END_SERVER, kSourceIsolator, __LINE__, Addr(pConn), Addr(pServer), rc);
    return rc;
}

APIRET LLsIsoInitClient(HLOG hLog, const char *pszServer, ISOCONNECTION *pConn, ISOSESSION **ppSession)
{
    if (!pszServer || !pConn || !ppSession)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoInitClient(pConn, pszServer, ISO_EP_QUEUE, 0, 0, 0, ppSession);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_INIT_CLIENT, kSourceIsolator, __LINE__, pszServer, Addr(pConn),
               Addr(*ppSession), rc);
    return rc;
}

APIRET LLsIsoEndClient(HLOG hLog, ISOCONNECTION *pConn, ISOSESSION *pSession)
{
    if (!pConn || !pSession)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoEndClient(pConn, pSession);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_END_CLIENT, kSourceIsolator, __LINE__, Addr(pConn), Addr(pSession), rc);
    return rc;
}

// A failed send does not free the message here: disposing of it stays with the caller, as
// LLsSubmitJob does.
APIRET LLsIsoSend(HLOG hLog, HISO hSession, void *pMsg, ULONG cbMsg, ULONG flSend)
{
    if (!hSession || !pMsg)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoSend(hSession, 0, cbMsg, pMsg, flSend);
    // Addr converts the pointer without reading what it points to, so the entry can name the
    // message even after the send has given it away.
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_SEND, kSourceIsolator, __LINE__, Addr(hSession), Addr(pMsg),
               static_cast<unsigned long>(cbMsg), rc);
    return rc;
}

APIRET LLsIsoReceive(HLOG hLog, HISO hSession, void **ppMsg, ULONG *pcbMsg, ULONG ulTimeout, HISO *phSender)
{
    if (!hSession || !ppMsg || !pcbMsg || !phSender)
        return LLS_RC_MISSING_ARGUMENT;
    // Written before the call because the receive may wait as long as ulTimeout. An enter entry
    // with no receive entry after it shows a thread that is still waiting.
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_ENTER, kSourceIsolator, __LINE__, "LLsIsoReceive");
    *ppMsg = nullptr;
    *pcbMsg = 0;
    APIRET rc = IsoReceive(hSession, ulTimeout, ppMsg, pcbMsg, phSender);
    return LogReceive(hLog, __LINE__, hSession, ppMsg, pcbMsg, rc);
}

// Null means either a missing session or a failed allocation. Only the second leaves an entry,
// which then carries the error class and address 0.
void *LLsIsoAllocateMsg(HLOG hLog, HISO hSession, ULONG cb)
{
    if (!hSession)
        return nullptr;
    void *msg = IsoAllocMsg(hSession, LLS_MSG_APPL, cb);
    LogMessage(hLog, Classes(msg == nullptr), LLS_LOG_ISO_ALLOC_MSG, kSourceIsolator, __LINE__, Addr(hSession),
               Addr(msg), static_cast<unsigned long>(cb));
    return msg;
}

// Only the session is checked; whatever pMsg holds, null included, is passed to IsoFreeMsg, whose
// code is returned.
APIRET LLsIsoDeallocateMsg(HLOG hLog, HISO hSession, void *pMsg)
{
    if (!hSession)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoFreeMsg(hSession, pMsg);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_FREE_MSG, kSourceIsolator, __LINE__, Addr(hSession), Addr(pMsg), rc);
    return rc;
}

APIRET LLsIsoPassInitClient(HLOG hLog, void *pInitMsg, HISO hServer)
{
    if (!pInitMsg || !hServer)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoPassInitClient(pInitMsg, hServer);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_PASS_INIT_CLIENT, kSourceIsolator, __LINE__, Addr(pInitMsg),
               Addr(hServer), rc);
    return rc;
}

APIRET LLsIsoRejectInitClient(HLOG hLog, void *pInitMsg)
{
    if (!pInitMsg)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoRejectInitClient(pInitMsg);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_REJECT_INIT_CLIENT, kSourceIsolator, __LINE__, Addr(pInitMsg), rc);
    return rc;
}

APIRET LLsIsoValidateSessionID(HLOG hLog, ISOSERVER *pServer, HISO hClient, uint16_t usIndex)
{
    if (!pServer || !hClient)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = IsoValidateRespHandle(pServer, hClient, usIndex);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_VALIDATE_RESP, kSourceIsolator, __LINE__, Addr(pServer), Addr(hClient),
               static_cast<int>(usIndex), rc);
    return rc;
}

// Takes the server where LLsIsoReceive takes a session, and follows the same steps: enter entry,
// cleared outputs, isolator call, then LogReceive for the null-message rule and the final entry.
APIRET LLsIsoReceiveMsgNEndClient(HLOG hLog, ISOSERVER *pServer, void **ppMsg, ULONG *pcbMsg, ULONG ulTimeout,
                                  HISO *phSender)
{
    if (!pServer || !ppMsg || !pcbMsg || !phSender)
        return LLS_RC_MISSING_ARGUMENT;
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_ENTER, kSourceIsolator, __LINE__, "LLsIsoReceiveMsgNEndClient");
    *ppMsg = nullptr;
    *pcbMsg = 0;
    APIRET rc = IsoRecvMsgAndEnd(pServer, ulTimeout, ppMsg, pcbMsg, phSender);
    return LogReceive(hLog, __LINE__, pServer, ppMsg, pcbMsg, rc);
}

APIRET LLsIsoDefaultEndClientProc(HLOG hLog, ISOSERVER *pServer, void *pEndMsg)
{
    APIRET rc = IsoDefEndClientProc(pServer, pEndMsg);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_DEF_END_CLIENT, kSourceIsolator, __LINE__, Addr(pServer), rc);
    return rc;
}

APIRET LLsIsoForceOutClient(HLOG hLog, ISOSERVER *pServer, HISO hClient)
{
    // A missing server or client answers NO_ERROR, not 7451: with nobody to force out, there is
    // nothing to report to the caller.
    if (!pServer || !hClient)
        return NO_ERROR;
    APIRET rc = IsoForceOutClient(pServer, hClient);
    LogMessage(hLog, Classes(rc), LLS_LOG_ISO_FORCE_OUT_CLIENT, kSourceIsolator, __LINE__,
               static_cast<long>(Addr(hClient)));
    return rc;
}

// Makes the same isolator call as LLsIsoForceOutClient but writes no entry and drops the code, so
// the caller cannot learn whether it worked.
void LLsIsoCleanUpSession(ISOSERVER *pServer, HISO hClient)
{
    if (pServer && hClient)
        IsoForceOutClient(pServer, hClient);
}

// Writes the job field by field at fixed byte offsets, little-endian, so the wire form does not
// depend on the compiler's padding or the machine's byte order. The 16-bit code at 4 puts the
// 32-bit response handle at the unaligned offset 6, which a plain struct copy would not match.
// pWire must have room for the whole message; LLsDecodeJobMessage must use the same offsets.
void LLsEncodeJobMessage(const LS_JOB_MESSAGE *pJob, void *pWire)
{
    if (!pJob || !pWire)
        return;
    auto *w = static_cast<uint8_t *>(pWire);
    PutLe32(w + 0, pJob->hdr.ulSize);
    PutLe16(w + 4, pJob->hdr.usCode);
    PutLe32(w + 6, pJob->hdr.ulRespHandle);
    std::memcpy(w + 10, pJob->abReserved1, sizeof pJob->abReserved1);
    PutLe16(w + 16, pJob->usJobCode);
    std::memcpy(w + 18, pJob->abReserved2, sizeof pJob->abReserved2);
    std::memcpy(w + 20, pJob->abJobData, sizeof pJob->abJobData);
}

APIRET LLsDecodeJobMessage(const void *pWire, ULONG cbWire, LS_JOB_MESSAGE *pJob)
{
    if (!pWire || !pJob)
        return LLS_RC_MISSING_ARGUMENT;
    const auto *w = static_cast<const uint8_t *>(pWire);
    // The received length is tested first, so the size field is read only when the buffer holds a
    // full message. A longer buffer is accepted, but the size field must match exactly. Nothing is
    // written to pJob before both tests pass.
    if (cbWire < LLS_JOB_MESSAGE_SIZE || GetLe32(w) != LLS_JOB_MESSAGE_SIZE)
        return ERROR_INVALID_DATA;
    pJob->hdr.ulSize = GetLe32(w + 0);
    pJob->hdr.usCode = GetLe16(w + 4);
    pJob->hdr.ulRespHandle = GetLe32(w + 6);
    std::memcpy(pJob->abReserved1, w + 10, sizeof pJob->abReserved1);
    pJob->usJobCode = GetLe16(w + 16);
    std::memcpy(pJob->abReserved2, w + 18, sizeof pJob->abReserved2);
    std::memcpy(pJob->abJobData, w + 20, sizeof pJob->abJobData);
    return NO_ERROR;
}

APIRET LLsSubmitJob(uint16_t usJobCode, const void *pJobData, LS_SESSION_DATA *pSession)
{
    if (!pSession || !pSession->hJobberSession)
        return LLS_RC_MISSING_ARGUMENT;
    ISOSESSION *hJobber = pSession->hJobberSession;
    // A job is submitted without a log handle, so both wrappers get nullptr for hLog.
    void *msg = LLsIsoAllocateMsg(nullptr, hJobber, LLS_JOB_MESSAGE_SIZE);
    if (!msg)
        return LLS_RC_NO_STORAGE;
    const auto *hdr = static_cast<const uint8_t *>(msg);
    // The isolator filled the header; the rest of the buffer is not cleared and
    // must not carry this process's old bytes to the jobber.
    LS_JOB_MESSAGE job{};
    job.hdr.ulSize = LLS_JOB_MESSAGE_SIZE;
    job.hdr.usCode = LLS_MSG_APPL;
    // Encoding overwrites the header as well, so the response handle the isolator put at offset 6
    // is read first and carried over. Without this the zeroed job would replace it with 0.
    job.hdr.ulRespHandle = GetLe32(hdr + 6);
    job.usJobCode = usJobCode;
    // A non-null pJobData must point to at least LLS_JOB_DATA_SIZE readable bytes, since the full
    // length is copied whatever the job code. With null the data stays all zeros.
    if (pJobData)
        std::memcpy(job.abJobData, pJobData, LLS_JOB_DATA_SIZE);
    LLsEncodeJobMessage(&job, msg);
    APIRET rc = LLsIsoSend(nullptr, hJobber, msg, LLS_JOB_MESSAGE_SIZE, ISO_SEND_WHOLE);
    // Only a failed send leaves the message to be freed here. After a successful one msg is not
    // touched again.
    if (rc != NO_ERROR)
        IsoFreeMsg(hJobber, msg);
    return rc;
}

} // extern "C"
