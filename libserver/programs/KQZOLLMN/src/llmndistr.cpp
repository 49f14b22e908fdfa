// The distributor: the thread that owns the server's public endpoint and
// hands each client's session request to a dormant processor, after which
// client and processor talk directly.
//
// It never blocks. A request that finds no dormant processor waits in a line
// of its own and is handed on as soon as a processor becomes dormant (the
// pool tells the distributor window); meanwhile the tick, other requests and
// the close go on. A request is refused, so that its client is answered and
// never left waiting, before the accept command and after the refuse
// command, when no processor can serve (every one failed) or the consumer
// has ended, when it waited longer than the session wait (60 s, setting
// KQZSESSIONWAIT in seconds), and when kWaitingMax requests wait already. A
// request whose client has gone, or stopped waiting, while it waited is
// dropped when its turn comes: a processor handed it could never take the
// session and would be lost to the pool.
#include "llmnint.h"

#include "kqzllchmsg.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

namespace kqz::llmn {

namespace {

constexpr ULONG kTickTimer = 1;
constexpr ULONG kTickMs = 1000;
// The keeper's look at the pool: every 250 ms, or every KQZPOOLCHECK
// seconds when set (a test holds the keeper off, so that the distributor
// meets an ended processor before the keeper does).
constexpr ULONG kKeeperMs = 250;
constexpr const char *kPoolCheckSetting = "KQZPOOLCHECK";

ULONG KeeperMs()
{
    return std::getenv(kPoolCheckSetting) ? SettingMs(kPoolCheckSetting, kKeeperMs / 1000 + 1, 3600) : kKeeperMs;
}

struct Waiting {
    void *request;
    uint64_t since;
};
// At most so many requests wait in line; one beyond them is refused at once,
// so that a flood of session requests holds no more of the server than that.
constexpr size_t kWaitingMax = 1024;

// The distributor window's data.
struct DistributorData {
    std::unique_ptr<LS_SERVER_CONTROL> control = std::make_unique<LS_SERVER_CONTROL>();
    ISOCONNECTION *hConn = nullptr;
    ISOSERVER *hPublic = nullptr;
    ISOSESSION *hConsumer = nullptr;
    void *reserved = nullptr;
    bool accept = false;
    bool started = false;
    std::deque<Waiting> waiting;
    ULONG sessionWaitMs = 0;
};

DistributorData *Data(HWND hwnd)
{
    return static_cast<DistributorData *>(WinQueryWindowPtr(hwnd, 0));
}

// Sends a 60-byte notice to the consumer: the code and a process id.
void Notify(DistributorData *d, uint16_t code, PID pid)
{
    if (!d->hConsumer)
        return;
    LS_SERVER_CONTROL *c = d->control.get();
    auto *m = static_cast<uint8_t *>(LLsIsoAllocateMsg(c->hLog, d->hConsumer, kqz::llch::kEventSize));
    if (!m)
        return;
    kqz::llch::EncodeEvent(m, {code, "", static_cast<uint32_t>(pid)});
    if (LLsIsoSend(c->hLog, d->hConsumer, m, kqz::llch::kEventSize, ISO_SEND_WHOLE) != NO_ERROR)
        (void)LLsIsoDeallocateMsg(c->hLog, d->hConsumer, m);
}

void Refuse(DistributorData *d, void *request)
{
    (void)LLsIsoRejectInitClient(d->control->hLog, request);
}

bool ConsumerEnded(DistributorData *d)
{
    return DosWaitEventSem(d->control->hevConsumer, 0) == NO_ERROR;
}

// Whether any processor can still serve: one that runs or is being started.
bool AnyCanServe(LS_SERVER_CONTROL *c)
{
    const uint16_t *n = c->ausCounters;
    return n[PROC_ACTIVE] + n[PROC_DORMANT] + n[PROC_SPAWNING] > 0;
}

enum class Pass { Passed, NoneDormant, CannotServe, ClientGone };

// Hands a request to the first dormant processor; a processor that cannot be
// handed it is failed (and replaced later) and the next one is tried.
Pass LLsDistributeInitClient(DistributorData *d, void *request)
{
    LS_SERVER_CONTROL *c = d->control.get();
    for (;;) {
        std::lock_guard lk(c->pool);
        if (!AnyCanServe(c) || ConsumerEnded(d))
            return Pass::CannotServe;
        LS_PROCESSOR *p = LLsFindDormantProcessor(c->hLog, c);
        if (!p)
            return Pass::NoneDormant;
        const auto first = c->dormant.front();
        c->dormant.pop_front();
        const APIRET rc = LLsIsoPassInitClient(c->hLog, request, p->hSession);
        if (rc == ISO_RC_CLIENT_LOST) {
            // The client went while its request waited: the processor stays
            // first in line, and the request is dropped.
            c->dormant.push_front(first);
            return Pass::ClientGone;
        }
        if (rc == NO_ERROR) {
            LLsChangeProcessorState(c->hLog, "Distributor", p, PROC_ACTIVE, c->ausCounters);
            Notify(d, kLmnEvPassed, p->pid);
            return Pass::Passed;
        }
        LLsChangeProcessorState(c->hLog, "Distributor", p, PROC_FAILED, c->ausCounters);
        p->ullRestartMs = NowMs();
        Notify(d, kLmnEvPassFailed, p->pid);
        if (c->hwndMain)
            (void)WinPostMsg(c->hwndMain, kLmnWmFailed, MPFROMLONG(p->pid), MPVOID);
        // The processor is ended by the keeper before its record gets a new one.
    }
}

// Hands on the requests that wait, in their order, while processors are dormant.
void Drain(DistributorData *d)
{
    while (!d->waiting.empty()) {
        const Pass r = LLsDistributeInitClient(d, d->waiting.front().request);
        if (r == Pass::NoneDormant)
            return;
        if (r == Pass::CannotServe || r == Pass::ClientGone)
            Refuse(d, d->waiting.front().request);
        d->waiting.pop_front();
    }
}

// Puts a request in line, or refuses it when the line is full.
void Wait(DistributorData *d, void *request)
{
    if (d->waiting.size() >= kWaitingMax) {
        Trace(d->control.get(), "a session request was refused: the line is full");
        Refuse(d, request);
        return;
    }
    d->waiting.push_back({request, NowMs()});
}

void RefuseAllWaiting(DistributorData *d)
{
    for (const Waiting &w : d->waiting)
        Refuse(d, w.request);
    d->waiting.clear();
}

// Refuses the requests that waited too long; all of them when none can be served.
void Expire(DistributorData *d)
{
    LS_SERVER_CONTROL *c = d->control.get();
    bool serve = false;
    {
        std::lock_guard lk(c->pool);
        serve = AnyCanServe(c) && !ConsumerEnded(d);
    }
    const uint64_t now = NowMs();
    while (!d->waiting.empty() && (!serve || now - d->waiting.front().since >= d->sessionWaitMs)) {
        Trace(c, "a session request was refused after its wait");
        Refuse(d, d->waiting.front().request);
        d->waiting.pop_front();
    }
}

void KeeperLoop(LS_SERVER_CONTROL *c)
{
    const ULONG every = KeeperMs();
    while (!c->keeperStop) {
        KeepPool(c);
        for (ULONG waited = 0; waited < every && !c->keeperStop; waited += 50)
            DosSleep(50);
    }
}

// Starts the server (the distributor window's start message): 0 or the code.
APIRET Start(HWND hwnd, DistributorData *d, HWND hwndStatus, LS_MAIN_DATA *main)
{
    LS_SERVER_CONTROL *c = d->control.get();
    c->hwndMain = main->hwndClient;
    APIRET rc = LLsInitializeServer(main->szFullServerName, main->szServerName, main->szConfigId, main->ulDebugMode,
                                    &d->hConn, &d->hPublic, &d->hConsumer, hwnd, hwndStatus, c);
    if (rc == 0)
        rc = StartKeeper(c);
    if (rc != 0) {
        (void)LLsTerminateServer(d->hConn, d->hPublic, d->hConsumer, c);
        d->hConn = nullptr;
        d->hPublic = nullptr;
        d->hConsumer = nullptr;
        main->fShuttingDown = 1;
        return rc;
    }
    d->started = true;
    main->hwndDistributor = hwnd;
    if (main->fShuttingDown) {
        // The close came while the server started: it ends now.
        (void)WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return 0;
    }
    (void)WinPostMsg(hwndStatus, kLmnWmStarted, MPFROMHWND(hwnd), MPVOID);
    return 0;
}

void Request(HWND, DistributorData *d, void *msg)
{
    LS_SERVER_CONTROL *c = d->control.get();
    if (!msg) {
        Report(c, kLmnInternal, __LINE__, "no message");
        return;
    }
    ISOMSGHDR head{};
    std::memcpy(&head, msg, sizeof head);
    // Only the isolator's notices are session requests and ends; a message
    // of any partner with their codes is dropped below like any other.
    const kqz::li::Notice notice = kqz::li::NoticeOf(msg);
    if (notice == kqz::li::Notice::kSessionRequest) {
        if (!d->accept || !d->hPublic) {
            Refuse(d, msg);
            return;
        }
        if (ConsumerEnded(d)) {
            Report(c, kLmnInternal, __LINE__, "the consumer has ended");
            Refuse(d, msg);
            if (c->hwndMain)
                (void)WinPostMsg(c->hwndMain, kLmnWmFailed, MPVOID, MPVOID);
            return;
        }
        // Those that wait came first.
        Drain(d);
        if (!d->waiting.empty()) {
            Wait(d, msg);
            return;
        }
        switch (LLsDistributeInitClient(d, msg)) {
        case Pass::Passed: break;
        case Pass::NoneDormant: Wait(d, msg); break;
        case Pass::CannotServe:
            Report(c, kLmnInternal, __LINE__, "no processor can serve");
            Refuse(d, msg);
            break;
        case Pass::ClientGone:
            Trace(c, "a session request whose client has gone was dropped");
            Refuse(d, msg);
            break;
        }
        return;
    }
    if (notice == kqz::li::Notice::kEnd) {
        (void)LLsIsoDefaultEndClientProc(c->hLog, d->hPublic, msg);
        return;
    }
    Trace(c, "a message of code " + std::to_string(head.usCode) + " on the public endpoint was dropped");
    (void)IsoFreeMsg(d->hPublic, msg);
}

} // namespace

APIRET StartKeeper(LS_SERVER_CONTROL *c)
{
    c->keeperStop = false;
    try {
        c->keeper = std::thread(KeeperLoop, c);
    } catch (const std::system_error &) {
        return kLmnInternal;
    }
    return 0;
}

void StopKeeper(LS_SERVER_CONTROL *c)
{
    c->keeperStop = true;
    if (c->keeper.joinable())
        c->keeper.join();
    if (c->hKeeperConsumer) {
        (void)LLsIsoEndClient(c->hLog, c->hConn, c->hKeeperConsumer);
        c->hKeeperConsumer = nullptr;
    }
}

} // namespace kqz::llmn

using namespace kqz::llmn;

extern "C" {

MRESULT DistrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    DistributorData *d = Data(hwnd);
    switch (msg) {
    case WM_CREATE: {
        auto data = std::make_unique<DistributorData>();
        data->sessionWaitMs = SettingMs(kSessionWaitSetting, kSessionWaitDefaultS, 86400);
        (void)WinSetWindowPtr(hwnd, 0, data.release());
        return MRFROMLONG(0);
    }
    case WM_DESTROY:
        if (d) {
            RefuseAllWaiting(d);
            (void)WinSetWindowPtr(hwnd, 0, nullptr);
            delete d; // the window's data, made in WM_CREATE
        }
        return MRFROMLONG(0);
    default: break;
    }
    if (!d)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    LS_SERVER_CONTROL *c = d->control.get();
    switch (msg) {
    case kLmnWmStart: {
        const HWND status = HWNDFROMMP(mp1);
        auto *main = static_cast<LS_MAIN_DATA *>(PVOIDFROMMP(mp2));
        if (!status || !main) {
            const APIRET code = !status ? kLmnNoStatusWindow : kLmnNoData;
            Report(c, code, __LINE__);
            return MRFROMLONG(code);
        }
        return MRFROMLONG(Start(hwnd, d, status, main));
    }
    case ISO_WM_MESSAGE: Request(hwnd, d, PVOIDFROMMP(mp2)); return MRFROMLONG(0);
    case kLmnWmDormant: Drain(d); return MRFROMLONG(0);
    case WM_TIMER:
        if (LONGFROMMP(mp1) == kTickTimer) {
            Expire(d);
            if (d->hConsumer)
                Notify(d, kLmnEvTick, 0);
        }
        return MRFROMLONG(0);
    case kLmnWmStopTimer: (void)WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kTickTimer); return MRFROMLONG(0);
    case kLmnWmStartTimer:
        (void)WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kTickTimer, kTickMs);
        return MRFROMLONG(0);
    case kLmnWmAccept:
        d->accept = true;
        Trace(c, "sessions are accepted");
        return MRFROMLONG(0);
    case kLmnWmRefuse:
        d->accept = false;
        RefuseAllWaiting(d);
        Trace(c, "sessions are refused");
        return MRFROMLONG(0);
    case WM_CLOSE: {
        d->accept = false;
        RefuseAllWaiting(d);
        if (d->started && LLsTerminateServer(d->hConn, d->hPublic, d->hConsumer, c) != 0) {
            Report(c, kLmnInternal, __LINE__, "shutdown");
            if (c->hwndMain)
                (void)WinPostMsg(c->hwndMain, kLmnWmShutdownFailed, MPVOID, MPVOID);
        }
        d->started = false;
        d->hPublic = nullptr;
        d->hConsumer = nullptr;
        d->hConn = nullptr;
        (void)WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void LLsDistributorThread(void *pMainData)
{
    auto *main = static_cast<LS_MAIN_DATA *>(pMainData);
    if (!main)
        return;
    auto fatal = [&](APIRET code) {
        Report(nullptr, code, __LINE__);
        (void)WinPostMsg(main->hwndStatus, kLmnWmFatal, MPFROMLONG(code), MPVOID);
    };
    const HAB hab = WinInitialize(0);
    if (!hab)
        return fatal(kLmnThreadWinInit);
    const HMQ hmq = WinCreateMsgQueue(hab, 100);
    if (!hmq) {
        (void)WinTerminate(hab);
        return fatal(kLmnThreadQueue);
    }
    HWND hwnd = 0;
    if (!WinRegisterClass(hab, kLmnDistributorClass, DistrWndProc, 0, sizeof(void *)))
        fatal(kLmnThreadClass);
    else if (!(hwnd = WinCreateWindow(HWND_OBJECT, kLmnDistributorClass, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr,
                                      nullptr)))
        fatal(kLmnThreadWindow);
    bool started = false;
    if (hwnd) {
        const APIRET rc = LONGFROMMR(WinSendMsg(hwnd, kLmnWmStart, MPFROMHWND(main->hwndStatus), MPFROMP(main)));
        if (rc != 0) {
            (void)WinPostMsg(main->hwndStatus, kLmnWmFatal, MPFROMLONG(rc), MPVOID);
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
        (void)WinPostMsg(main->hwndClient, kLmnWmDistributorEnded, MPVOID, MPVOID);
}

} // extern "C"
