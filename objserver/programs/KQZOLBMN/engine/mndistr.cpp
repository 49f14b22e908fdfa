// The distributor: the thread whose object window brings the server up,
// hands each session request of the public endpoint to the longest-waiting
// dormant processor, forwards the operator's commands to the children, ticks
// the consumer once a second and takes the server down on WM_CLOSE.
//
// It never blocks on the pool. A request that finds every processor busy
// waits in a line of its own, in order, and goes to the first processor that
// becomes dormant (the consumer tells the window); meanwhile the tick, other
// requests and the close go on. A request is refused, so that its client
// hears 9030 and is never left waiting, while the server does not accept
// (it accepts from the end of its start until told otherwise), when no processor can serve (every one failed), when the consumer has
// ended, and when the server closes. A request whose client stopped waiting
// is dropped when its turn comes, and the processor stays first in line.
#include "mnint.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <cstring>
#include <memory>

namespace kqz::lbmn {

namespace {

constexpr ULONG kTickTimer = 1;
constexpr LONG kQueueMessages = 50;
// Lines the statistics window's message list keeps (the control row holds no limit).
constexpr uint16_t kMessageListLimit = 100;

struct DistributorData {
    // Never freed while a consumer that did not end may still use it.
    LBS_MONITOR_ANCHOR *anchor = new LBS_MONITOR_ANCHOR;
    ISOCONNECTION *hConn = nullptr;
    ISOSERVER *hPublic = nullptr;
    ISOSESSION *hConsumer = nullptr;
    bool accepting = false;
    bool started = false;
    std::deque<void *> waiting;
};

DistributorData *Data(HWND hwnd)
{
    return static_cast<DistributorData *>(WinQueryWindowPtr(hwnd, 0));
}

bool ConsumerEnded(const LBS_MONITOR_ANCHOR *a)
{
    return !a->hConsRamSem || DosWaitEventSem(a->hConsRamSem, 0) == NO_ERROR;
}

void Refuse(void *request)
{
    (void)LbsIsoRejectInitClient(request);
}

void Abort(const LBS_MONITOR_ANCHOR *a, PID pid = 0)
{
    if (a->hwndNotify)
        (void)WinPostMsg(a->hwndNotify, LBSOPCODE_ABORT, MPFROMLONG(pid), MPVOID);
}

enum class Pass { Passed, NoneDormant, CannotServe, ClientGone };

// Hands a request to the head of the dormant queue; a processor that cannot
// take it is failed (and replaced later) and the next one is tried.
Pass PassToDormant(LBS_MONITOR_ANCHOR *a, void *request, ISOSESSION *hConsumer)
{
    for (;;) {
        std::lock_guard lk(a->pool);
        if (a->asCounts[CNT_FAILED] >= static_cast<int16_t>(a->usMaxProcessors))
            return Pass::CannotServe;
        LBS_PROCESSOR *p = LbsFindDormantProcessor(a);
        if (!p)
            return Pass::NoneDormant;
        const uint16_t head = a->dormant.front();
        a->dormant.pop_front();
        const uint16_t rc = LbsIsoPassInitClient(p->hSession, request);
        if (rc == ISO_RC_CLIENT_LOST) {
            a->dormant.push_front(head);
            return Pass::ClientGone;
        }
        const bool passed = rc == 0;
        LbsChangeProcessorState("Distributor", p, passed ? PROC_ACTIVE : PROC_FAILED, a->asCounts);
        if (hConsumer)
            (void)SendControl(hConsumer, passed ? LBSOPCODE_PROCESSOR_ACTIVE : LBSOPCODE_PROCESSOR_FAILED, p->szName,
                              p->pid);
        if (passed)
            return Pass::Passed;
        p->ullRestartMs = 0;
        Abort(a, p->pid);
    }
}

void RefuseAll(DistributorData *d)
{
    for (void *request : d->waiting)
        Refuse(request);
    d->waiting.clear();
}

// Hands on the requests that wait, in their order, while processors are dormant.
void Drain(DistributorData *d)
{
    // Without the consumer no processor is ever queued dormant again: those
    // that wait would wait for ever.
    if (!d->waiting.empty() && ConsumerEnded(d->anchor)) {
        RefuseAll(d);
        Abort(d->anchor);
        return;
    }
    while (!d->waiting.empty()) {
        const Pass r = PassToDormant(d->anchor, d->waiting.front(), d->hConsumer);
        if (r == Pass::NoneDormant)
            return;
        if (r == Pass::CannotServe) {
            RefuseAll(d);
            Abort(d->anchor);
            return;
        }
        if (r == Pass::ClientGone)
            Refuse(d->waiting.front());
        d->waiting.pop_front();
    }
}

void SessionRequest(DistributorData *d, void *request)
{
    LBS_MONITOR_ANCHOR *a = d->anchor;
    if (!d->accepting) {
        Refuse(request);
        return;
    }
    Drain(d);
    if (!d->waiting.empty()) {
        d->waiting.push_back(request);
        return;
    }
    switch (LbsDistributeInitClient(a, request, d->hPublic, d->hConsumer)) {
    case 0: return;
    case kRcInternal: d->waiting.push_back(request); return;
    default:
        Refuse(request);
        Abort(a);
        return;
    }
}

void IsolatorMessage(DistributorData *d, void *msg)
{
    LBS_MONITOR_ANCHOR *a = d->anchor;
    if (!msg) {
        Abort(a);
        return;
    }
    // Only the isolator's notices are session requests and ends: a partner's
    // message with their codes is dropped.
    const kqz::li::Notice notice = kqz::li::NoticeOf(msg);
    const bool request = notice == kqz::li::Notice::kSessionRequest;
    if (ConsumerEnded(a)) {
        Abort(a);
        if (request)
            Refuse(msg);
        else
            (void)IsoFreeMsg(d->hPublic, msg);
        return;
    }
    if (request) {
        SessionRequest(d, msg);
        return;
    }
    if (notice == kqz::li::Notice::kEnd) {
        (void)LbsIsoDefaultEndClientProc(d->hPublic, msg);
        return;
    }
    (void)IsoFreeMsg(d->hPublic, msg);
}

// Forwards a child command to its child: 0, or 1 when it could not.
ULONG ForwardToChild(LBS_MONITOR_ANCHOR *a, ULONG msg)
{
    const LBS_CHILD &c = msg <= LBSOPCODE_PURGER_DISABLE     ? a->purger
                         : msg <= LBSOPCODE_DESTAGER_DISABLE ? a->destager
                                                             : a->migrator;
    if (!c.hSession)
        return 1;
    return SendControl(c.hSession, static_cast<uint16_t>(msg), "MONITOR", DosQueryPid()) == 0 ? 0 : 1;
}

APIRET Initialize(HWND hwnd, DistributorData *d, HWND notify, LBS_PARENT_PARMS *parms)
{
    if (!notify) {
        (void)WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return LBS_RC_NO_NOTIFY;
    }
    if (!parms) {
        (void)WinPostMsg(notify, LLSOPCODE_INIT_FAILURE, MPVOID, MPVOID);
        (void)WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return LBS_RC_NO_PARMS;
    }
    LBS_MONITOR_ANCHOR *a = d->anchor;
    const APIRET rc =
        LbsInitializeServer(parms->szShortServerName, parms->szServerName, parms->szConfigId, parms->fVerbose,
                            &d->hConn, &d->hPublic, &d->hConsumer, hwnd, notify, a, parms);
    auto fail = [&](APIRET code) {
        (void)LbsTerminateServer(d->hConn, d->hPublic, d->hConsumer, a);
        d->hConn = nullptr;
        d->hPublic = nullptr;
        d->hConsumer = nullptr;
        (void)WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return code;
    };
    if (rc != 0) {
        DosSleep(Pause(kFailedStartPauseMs));
        return fail(rc);
    }
    d->started = true;
    // The public endpoint is open now, and clients that lost the server (its
    // monitor restarted) come at once: one refused before the window's first
    // enable would be sent away while every processor waits for it.
    d->accepting = true;
    auto block = std::make_unique<LBS_INIT_COMPLETE>();
    {
        std::lock_guard lk(a->pool);
        block->usMaxProcessors = a->usMaxProcessors;
        block->usDormant = static_cast<uint16_t>(a->asCounts[CNT_DORMANT]);
        block->usActive = static_cast<uint16_t>(a->asCounts[CNT_ACTIVE]);
        block->usFailed = static_cast<uint16_t>(a->asCounts[CNT_FAILED]);
    }
    parms->hwndLoadVolume = a->hwndMounter;
    parms->usMessageListLimit = kMessageListLimit;
    if (WinPostMsg(notify, LLSOPCODE_INIT_COMPLETE, MPFROMHWND(hwnd), MPFROMP(block.get())))
        (void)block.release(); // the notify window's now (LbsFreeInitComplete)
    return 0;
}

} // namespace

APIRET LbsDistributeInitClient(LBS_MONITOR_ANCHOR *a, void *pRequest, ISOSERVER *, ISOSESSION *hConsumer)
{
    if (!a || !pRequest)
        return kRcBadArgs;
    switch (PassToDormant(a, pRequest, hConsumer)) {
    case Pass::Passed: return 0;
    case Pass::NoneDormant: return kRcInternal; // it waits for a dormant processor
    case Pass::ClientGone: return ISO_RC_CLIENT_LOST;
    case Pass::CannotServe: break;
    }
    return ISO_RC_REJECTED;
}

} // namespace kqz::lbmn

using namespace kqz::lbmn;

extern "C" {

MRESULT DistrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    DistributorData *d = Data(hwnd);
    switch (msg) {
    case WM_CREATE: {
        auto data = std::make_unique<DistributorData>();
        if (!WinSetWindowPtr(hwnd, 0, data.get()))
            return MRFROMLONG(1); // refuses the window
        (void)data.release();     // the window's until WM_DESTROY
        return MRFROMLONG(0);
    }
    case WM_DESTROY:
        if (d) {
            RefuseAll(d);
            (void)WinSetWindowPtr(hwnd, 0, nullptr);
            // The anchor goes with the data only when no consumer thread may still use it.
            if (!d->anchor->fConsumerDetached && !d->anchor->consumer.joinable() && !d->anchor->keeper.joinable())
                delete d->anchor;
            delete d; // made in WM_CREATE
        }
        return MRFROMLONG(0);
    default: break;
    }
    if (!d)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    LBS_MONITOR_ANCHOR *a = d->anchor;
    switch (msg) {
    case LBSOPCODE_INITIALIZE:
        return MRFROMLONG(Initialize(hwnd, d, HWNDFROMMP(mp1), static_cast<LBS_PARENT_PARMS *>(PVOIDFROMMP(mp2))));
    case LBS_WM_ISOLATOR: IsolatorMessage(d, PVOIDFROMMP(mp2)); return MRFROMLONG(0);
    case LBSOPCODE_DORMANT: Drain(d); return MRFROMLONG(0);
    case WM_TIMER:
        if (LONGFROMMP(mp1) == static_cast<LONG>(kTickTimer)) {
            // Requests that wait are refused once no processor can serve them.
            Drain(d);
            if (d->hConsumer)
                (void)SendControl(d->hConsumer, LBSOPCODE_TICK, "DISTRIBUTOR", DosQueryPid());
        }
        return MRFROMLONG(0);
    case LBS_WM_PAUSE: (void)WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kTickTimer); return MRFROMLONG(0);
    case LBS_WM_RESUME: (void)WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kTickTimer, kTickMs); return MRFROMLONG(0);
    case LBSOPCODE_ENABLE: d->accepting = true; return MRFROMLONG(0);
    case LBSOPCODE_DISABLE:
        d->accepting = false;
        RefuseAll(d);
        return MRFROMLONG(0);
    case WM_CLOSE:
        d->accepting = false;
        RefuseAll(d);
        if (d->started && LbsTerminateServer(d->hConn, d->hPublic, d->hConsumer, a) != 0)
            (void)WinPostMsg(a->hwndNotify, LBSOPCODE_TERMINATE_FAILED, MPVOID, MPVOID);
        d->started = false;
        d->hConn = nullptr;
        d->hPublic = nullptr;
        d->hConsumer = nullptr;
        (void)WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    default:
        if (msg >= LBS_FIRST_CHILD_COMMAND && msg <= LBS_LAST_CHILD_COMMAND)
            return MRFROMLONG(ForwardToChild(a, msg));
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void LbsDistributorThread(void *pParentParms)
{
    auto *parms = static_cast<LBS_PARENT_PARMS *>(pParentParms);
    if (!parms)
        return;
    const HWND notify = parms->hwndStats;
    auto fatal = [&](APIRET code) { (void)WinPostMsg(notify, LLSOPCODE_INIT_FAILURE, MPFROMLONG(code), MPVOID); };
    const HAB hab = WinInitialize(0);
    if (!hab)
        return fatal(LBS_RC_THREAD_WININIT);
    const HMQ hmq = WinCreateMsgQueue(hab, kQueueMessages);
    if (!hmq) {
        (void)WinTerminate(hab);
        return fatal(LBS_RC_THREAD_QUEUE);
    }
    HWND hwnd = 0;
    if (!WinRegisterClass(hab, LBS_DISTRIBUTOR_CLASS, DistrWndProc, 0, sizeof(void *)))
        fatal(LBS_RC_THREAD_CLASS);
    else if (!(hwnd = WinCreateWindow(HWND_OBJECT, LBS_DISTRIBUTOR_CLASS, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                                      nullptr)))
        fatal(LBS_RC_THREAD_WINDOW);
    bool started = false;
    if (hwnd) {
        const APIRET rc = LONGFROMMR(WinSendMsg(hwnd, LBSOPCODE_INITIALIZE, MPFROMHWND(notify), MPFROMP(parms)));
        if (rc != 0) {
            (void)WinPostMsg(notify, LLSOPCODE_INIT_FAILURE, MPFROMLONG(rc), MPFROMP(parms));
        } else {
            started = true;
            (void)WinStartTimer(hab, hwnd, kTickTimer, kTickMs);
            QMSG q;
            while (WinGetMsg(hab, &q, 0, 0, 0))
                (void)WinDispatchMsg(hab, &q);
            (void)WinStopTimer(hab, hwnd, kTickTimer);
        }
        (void)WinDestroyWindow(hwnd);
    }
    (void)WinDestroyMsgQueue(hmq);
    (void)WinTerminate(hab);
    if (started)
        (void)WinPostMsg(parms->hwndFrame, LBSOPCODE_DISTRIBUTOR_ENDED, MPVOID, MPVOID);
}

} // extern "C"
