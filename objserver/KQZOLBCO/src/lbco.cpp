/*
 * The object server's isolator and memory wrappers: argument checks, the
 * fixed choices of the object server and one report per call (kqzlbco.h).
 */
#include "kqzlbco.h"

#include "kqzprb.h"
#include "kqzstor.h"

#include <cstdint>
#include <cstdlib>

namespace {

// Report numbers, one per wrapper.
enum Report : ULONG {
    kReportAllocate = 9809,
    kReportDeallocate = 9810,
    // Filed on entry to Receive, before the arguments are checked; kReportReceive follows with the
    // outcome. An entry without an outcome means the call is still waiting or was turned away for
    // a null argument.
    kReportReceiveEntry = 9830,
    kReportConnect = 9833,
    kReportDisconnect = 9834,
    // Shared by LbsIsoInitServer and LbsIsoInitPMServer; the function name in the report tells
    // them apart.
    kReportInitServer = 9835,
    kReportEndServer = 9836,
    kReportInitClient = 9837,
    kReportEndClient = 9838,
    kReportSend = 9839,
    kReportReceive = 9840,
    kReportAllocateMsg = 9841,
    kReportDeallocateMsg = 9842,
    kReportPassInit = 9843,
    kReportRejectInit = 9844,
    kReportCreateNetServer = 9917,
};

constexpr ULONG kSevSuccess = 4;
constexpr ULONG kSevFailure = 5;
// Used for the wrong-handle message in LbsIsoDeallocateMsg; the other reports use 4 or 5.
constexpr ULONG kSevOperator = 1;
constexpr ULONG kEndpointQueue = 1;
constexpr ULONG kEndpointWindow = 2;
constexpr ULONG kInitClientOption = 1;
constexpr ULONG kSendType = 0;

// Files the report of one call: severity 4 for success, 5 for failure.
uint16_t Reported(ULONG report, APIRET rc, const char *function, int line)
{
    int32_t code = static_cast<int32_t>(rc);
    UtlPrbMsg(report, rc == 0 ? kSevSuccess : kSevFailure, nullptr, __FILE__, static_cast<ULONG>(line), rc, nullptr,
              function, &code);
    // The report carries the whole APIRET, the caller gets its low 16 bits. The codes defined in
    // kqzlbco.h, such as 9874 and 9889, fit unchanged.
    return static_cast<uint16_t>(rc);
}

// A macro so that __func__ and __LINE__ are those of the calling wrapper. The rc expression
// becomes a function argument, so an isolator call written there runs exactly once, before its
// report is filed.
#define REPORTED(report, rc) Reported(report, rc, __func__, __LINE__)

// Common body of the two receive wrappers; withEnd picks the isolator call that also ends the
// session. Both report under the name LbsIsoReceive, so the log does not show which one ran.
uint16_t Receive(bool withEnd, HISO h, void **ppMsg, ULONG *pcb, ULONG ulTimeout, HISO *phResp)
{
    UtlPrbMsg(kReportReceiveEntry, kSevSuccess, nullptr, __FILE__, __LINE__, 0, nullptr, "LbsIsoReceive");
    if (h == nullptr || ppMsg == nullptr || pcb == nullptr || phResp == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    *ppMsg = nullptr;
    // *ppMsg is cleared before this call, so a stale pointer from the caller cannot pass for a
    // received message in the check that follows.
    APIRET rc =
        withEnd ? IsoRecvMsgAndEnd(h, ulTimeout, ppMsg, pcb, phResp) : IsoReceive(h, ulTimeout, ppMsg, pcb, phResp);
    if (rc == 0 && *ppMsg == nullptr)
        rc = LBS_RC_NO_MESSAGE;
    int32_t code = static_cast<int32_t>(rc);
    // A time-out is an ordinary outcome for a caller that polls, so it is filed with severity 4.
    // The code itself is kept: the caller still gets 9013 and must not read a message.
    ULONG severity = rc == 0 || rc == LBS_ISO_TIMEOUT ? kSevSuccess : kSevFailure;
    UtlPrbMsg(kReportReceive, severity, nullptr, __FILE__, __LINE__, rc, nullptr, "LbsIsoReceive", &code);
    return static_cast<uint16_t>(rc);
}

} // namespace

void *LbsAllocate(ULONG cb)
{
    // The block comes zero-filled. A request for 0 bytes is raised to 1, since calloc may answer
    // null for size 0 and null here must mean only that memory ran out.
    void *p = std::calloc(1, cb == 0 ? 1 : cb);
    int32_t size = static_cast<int32_t>(cb);
    UtlPrbMsg(kReportAllocate, p ? kSevSuccess : kSevFailure, nullptr, __FILE__, __LINE__, p ? 0 : LBS_RC_NULL_ARGUMENT,
              nullptr, "LbsAllocate", &size);
    return p;
}

// For blocks from LbsAllocate, which belong to the C heap; common storage goes to
// LbsDeallocateCmnStorage. Because the variable is cleared, a second call through it returns 9874
// instead of freeing twice. Other copies of the pointer are not cleared.
uint16_t LbsDeallocate(void **ppv)
{
    if (ppv == nullptr || *ppv == nullptr)
        return REPORTED(kReportDeallocate, LBS_RC_NULL_ARGUMENT);
    std::free(*ppv);
    *ppv = nullptr;
    return REPORTED(kReportDeallocate, 0);
}

uint16_t LbsDeallocateCmnStorage(void **ppv)
{
    if (ppv == nullptr || *ppv == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    // The variable is cleared whatever this returns, so a failed free cannot be retried through
    // it. The code goes back to the caller without a report.
    APIRET rc = CmnFreeStorage(*ppv);
    *ppv = nullptr;
    return static_cast<uint16_t>(rc);
}

uint16_t LbsIsoConnect(const char *pszClientName, ISOCONNECTION **ppConn)
{
    if (pszClientName == nullptr || ppConn == nullptr)
        return REPORTED(kReportConnect, LBS_RC_NULL_ARGUMENT);
    return REPORTED(kReportConnect, IsoConnect(pszClientName, ppConn));
}

uint16_t LbsIsoDisconnect(ISOCONNECTION *pConn)
{
    if (pConn == nullptr)
        return REPORTED(kReportDisconnect, LBS_RC_NULL_ARGUMENT);
    return REPORTED(kReportDisconnect, IsoDisconnect(pConn));
}

uint16_t LbsIsoInitServer(const char *pszName, ISOCONNECTION *pConn, ISOSERVER **ppServer)
{
    if (pszName == nullptr || pConn == nullptr || ppServer == nullptr)
        return REPORTED(kReportInitServer, LBS_RC_NULL_ARGUMENT);
    // A queue endpoint has no window, hence 0 for both the window handle and its message, the two
    // arguments LbsIsoInitPMServer fills in.
    return REPORTED(kReportInitServer, IsoInitServer(pConn, pszName, 0, 0, kEndpointQueue, 0, 0, 0, ppServer));
}

uint16_t LbsIsoInitPMServer(const char *pszName, ULONG hwnd, ISOCONNECTION *pConn, ULONG ulValue, ISOSERVER **ppServer)
{
    // hwnd and ulValue are not checked here; they reach the isolator as given.
    if (pszName == nullptr || pConn == nullptr || ppServer == nullptr)
        return REPORTED(kReportInitServer, LBS_RC_NULL_ARGUMENT);
    return REPORTED(kReportInitServer,
                    IsoInitServer(pConn, pszName, hwnd, LBS_ISO_PM_MSG, kEndpointWindow, 0, ulValue, 0, ppServer));
}

uint16_t LbsIsoEndServer(ISOCONNECTION *pConn, ISOSERVER *pServer)
{
    if (pConn == nullptr || pServer == nullptr)
        return REPORTED(kReportEndServer, LBS_RC_NULL_ARGUMENT);
    return REPORTED(kReportEndServer, IsoEndServer(pConn, pServer));
}

uint16_t LbsIsoInitClient(const char *pszServer, ISOCONNECTION *pConn, ISOSESSION **ppSession)
{
    if (pszServer == nullptr || pConn == nullptr || ppSession == nullptr)
        return REPORTED(kReportInitClient, LBS_RC_NULL_ARGUMENT);
    APIRET rc = IsoInitClient(pConn, pszServer, 0, kInitClientOption, 0, 0, ppSession);
    // After a failed isolator call the caller's session variable is null, so clean-up can test it.
    // The null-argument return above leaves the variable untouched.
    if (rc != 0)
        *ppSession = nullptr;
    return REPORTED(kReportInitClient, rc);
}

uint16_t LbsIsoEndClient(ISOCONNECTION *pConn, ISOSESSION *pSession)
{
    if (pConn == nullptr || pSession == nullptr)
        return REPORTED(kReportEndClient, LBS_RC_NULL_ARGUMENT);
    return REPORTED(kReportEndClient, IsoEndClient(pConn, pSession));
}

uint16_t LbsIsoSend(HISO h, void *pMsg, ULONG cb, ULONG flSend)
{
    (void)flSend;
    if (h == nullptr || pMsg == nullptr)
        return REPORTED(kReportSend, LBS_RC_NULL_ARGUMENT);
    // The length is not checked against the message, and 0 is passed on like any other value.
    return REPORTED(kReportSend, IsoSend(h, kSendType, cb, pMsg, flSend));
}

uint16_t LbsIsoReceive(HISO h, void **ppMsg, ULONG *pcb, ULONG ulTimeout, HISO *phResp)
{
    return Receive(false, h, ppMsg, pcb, ulTimeout, phResp);
}

uint16_t LbsIsoReceiveMsgNEndClient(HISO h, void **ppMsg, ULONG *pcb, ULONG ulTimeout, HISO *phResp)
{
    return Receive(true, h, ppMsg, pcb, ulTimeout, phResp);
}

void *LbsIsoAllocateMsg(HISO h, ULONG cb)
{
    void *msg = h == nullptr ? nullptr : IsoAllocMsg(h, LBS_ISO_MSG_CODE, cb);
    // The caller sees only null on failure. A null handle and a refused allocation are both
    // reported as 9874, so the report does not separate them.
    REPORTED(kReportAllocateMsg, msg ? 0 : LBS_RC_NULL_ARGUMENT);
    return msg;
}

uint16_t LbsIsoDeallocateMsg(HISO h, void *pMsg)
{
    if (h == nullptr || pMsg == nullptr)
        return REPORTED(kReportDeallocateMsg, LBS_RC_NULL_ARGUMENT);
    APIRET rc = IsoFreeMsg(h, pMsg);
    // For 9010 two reports go out under the same number: the operator message with severity 1 and
    // code 9010, then the usual one with severity 4 and code 0. Any other failure is reported with
    // severity 5 and returned.
    if (rc == LBS_ISO_WRONG_HANDLE) {
        // A clean-up must never fail on this: the operator learns of it once.
        UtlPrbMsg(kReportDeallocateMsg, kSevOperator, nullptr, __FILE__, __LINE__, rc,
                  "Deallocate of message was given wrong handle");
        rc = 0;
    }
    return REPORTED(kReportDeallocateMsg, rc);
}

uint16_t LbsIsoPassInitClient(HISO hServer, void *pRequest)
{
    if (hServer == nullptr || pRequest == nullptr)
        return REPORTED(kReportPassInit, LBS_RC_NULL_ARGUMENT);
    // The isolator takes the request first and the server handle second, the reverse of this
    // wrapper's order.
    return REPORTED(kReportPassInit, IsoPassInitClient(pRequest, hServer));
}

uint16_t LbsIsoRejectInitClient(void *pRequest)
{
    if (pRequest == nullptr)
        return REPORTED(kReportRejectInit, LBS_RC_NULL_ARGUMENT);
    return REPORTED(kReportRejectInit, IsoRejectInitClient(pRequest));
}

uint16_t LbsIsoValidateSessionID(ISOSERVER *pServer, HISO hResp, ULONG ulOption)
{
    if (pServer == nullptr || hResp == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    // The result is returned without a report, as in the two wrappers that follow.
    return static_cast<uint16_t>(IsoValidateRespHandle(pServer, hResp, ulOption));
}

uint16_t LbsIsoDefaultEndClientProc(ISOSERVER *pServer, void *pEndMsg)
{
    if (pServer == nullptr || pEndMsg == nullptr)
        return LBS_RC_NULL_ARGUMENT;
    return static_cast<uint16_t>(IsoDefEndClientProc(pServer, pEndMsg));
}

uint16_t LbsIsoForceOutClient(ISOSERVER *pServer, HISO hResp)
{
    // Called on clean-up paths whose session may already be gone.
    if (pServer == nullptr || hResp == nullptr)
        return 0;
    return static_cast<uint16_t>(IsoForceOutClient(pServer, hResp));
}

uint16_t LbsIsoCreateNetServer(ISOCONNECTION *pConn, const char *pszServer, char chType, const char *pszNetId,
                               const char *pszSecond, char *pszEntry)
{
    // No null check comes first: the isolator judges the arguments, and its code is reported and
    // returned.
    return REPORTED(kReportCreateNetServer,
                    IsoCreateNetServer(pConn, pszServer, chType, pszNetId, pszSecond, pszEntry));
}
