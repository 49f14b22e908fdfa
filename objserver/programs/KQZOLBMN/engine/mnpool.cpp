// The processor pool: the table and its states, the start of processors with
// their handshake on "<server>PRODINIT" (the producer), their orderly stop,
// and the keeper, which notices processors and children that ended without
// telling the monitor.
//
// A processor is started from the root's BIN with the server name, its own
// name and the user id as arguments; its password never reaches its command
// line (the process frame writes a placeholder). The handshake is taken only
// from the process just started (the isolator names the partner), so a stray
// message on PRODINIT cannot make an entry dormant.
//
// Replacement. A processor that ends abnormally, or whose hand-over failed,
// is failed; once its process is gone the keeper starts a new process in its
// entry, at once when it had served a while, else after a delay that doubles
// with each quick failure in a row. The mounter, destager, purger and
// migrator are never started again: the recovery program must run first, so
// their end is only reported and shown.
//
// What a processor that died left undecided (a store committed and not yet
// settled, the transition files of a replace) is undone by the keeper, which
// sees it die, rather than by whoever meets it next: no end of transaction
// may come that would break its claims, and a store's row would otherwise
// stay without the library's. The database may still be running the dead
// processor's last statement (PostgreSQL finishes a commit whose client has
// gone), so its claims are broken only once its session has ended too; the
// library, which heard the processor's loss, has rolled back or taken back
// its side, and both then agree.
#include "mnint.h"

#include "kqzlbdb.h"
#include "kqzlbtrace.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kqz::lbmn {

namespace {

constexpr const char *kProcessorProgram = "KQZOLBPR";
constexpr const char *kProdInit = "PRODINIT";
// The debugger bit of processor i in LBSDEBUG is 4 + i, for i up to 27.
constexpr unsigned kFirstProcessorDebugBit = 4, kLastDebuggedProcessor = 27;
constexpr ULONG kKeeperEveryMs = 200;
constexpr ULONG kPollMs = 200;
// A failed processor still running after this long is stopped.
constexpr std::time_t kFailedGraceS = 2;
// How often the keeper tries to break a dead processor's claims, and for how long
// before it leaves them to the recovery (a session the database never ends).
constexpr uint64_t kBreakEveryMs = 250;
constexpr uint64_t kBreakPatienceMs = 300000;

uint16_t IndexOf(const LBS_MONITOR_ANCHOR *a, const LBS_PROCESSOR *p)
{
    return static_cast<uint16_t>(p - a->processors.data());
}

// A child of ours (started as session) is judged by what its start left
// the kernel, not by its pid: a child that ended may have left its pid to
// another process by the time anyone asks.
bool Dead(ULONG session, PID pid)
{
    return LbsChildEnded(session, pid) != 0;
}

// One control message on the server from the process pid (any process when
// pid is 0), started as session, within ms: 0 with its fields and response
// handle; kRcSpawn when the wait ended, the process died or the message was
// another.
APIRET ReceiveStart(ISOSERVER *srv, ULONG session, PID pid, bool anyPartner, ULONG ms, LBS_CTLFIELDS &f, HISO *resp)
{
    const uint64_t until = NowMs() + ms;
    for (;;) {
        const uint64_t now = NowMs();
        if (now >= until)
            return kRcSpawn;
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const ULONG wait = static_cast<ULONG>(std::min<uint64_t>(until - now, kPollMs));
        const uint16_t rc = LbsIsoReceive(srv, &msg, &cb, wait, &from);
        if (rc == LBS_ISO_TIMEOUT) {
            if (!anyPartner && Dead(session, pid))
                return kRcSpawn; // it will never answer
            continue;
        }
        if (rc != 0 || !msg)
            return kRcSpawn;
        if (LbsTakeSessionNotice(srv, msg, cb))
            continue;
        PID partner = 0;
        const bool own = anyPartner || (from && IsoQueryPartnerPid(from, &partner) == NO_ERROR && partner == pid);
        const APIRET decoded = LbsDecodeCtlMsg(msg, cb, &f);
        (void)LbsIsoDeallocateMsg(srv, msg);
        if (!own) {
            Trace("a start message from another process was dropped");
            continue;
        }
        if (decoded != NO_ERROR || f.usOpcode != LBSOPCODE_INITIALIZE)
            return kRcSpawn;
        *resp = from;
        return 0;
    }
}

// Opens the monitor's session to a processor's endpoint, which it registered
// before confirming; the ends of start-up sessions are taken meanwhile.
APIRET OpenProcessorSession(LBS_MONITOR_ANCHOR *a, const std::string &endpoint, ISOSESSION **session)
{
    std::atomic<bool> done{false};
    std::thread pump([&] {
        while (!done) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (LbsIsoReceive(a->hProdInit, &msg, &cb, 50, &from) == 0 && msg &&
                !LbsTakeSessionNotice(a->hProdInit, msg, cb))
                (void)LbsIsoDeallocateMsg(a->hProdInit, msg);
        }
    });
    const uint16_t rc = LbsIsoInitClient(endpoint.c_str(), a->hConn, session);
    done = true;
    pump.join();
    if (rc != 0)
        *session = nullptr;
    return rc == 0 ? 0 : kRcSpawn;
}

// Starts a process for the entry (launching) and runs its handshake: 0 with
// the entry's session, or the code; the process is stopped on failure.
APIRET StartProcessor(LBS_MONITOR_ANCHOR *a, uint16_t index)
{
    LBS_PROCESSOR &p = a->processors[index];
    const std::string name = p.szName;
    const bool debug = index <= kLastDebuggedProcessor && (a->ulDebug & (1u << (kFirstProcessorDebugBit + index)));
    const std::string args = std::string(a->szServerName) + " " + name + " " + a->argTail;
    ULONG session = 0, spare = 0;
    PID pid = 0;
    p.ullStartedMs = NowMs();
    if (LbsSpawnChild(debug ? 1 : 0, args.c_str(), kProcessorProgram, &session, &pid, &spare) != NO_ERROR)
        return kRcSpawn;
    {
        std::lock_guard lk(a->pool);
        p.ulSessionId = session;
        p.pid = pid;
    }
    auto fail = [&](APIRET rc) {
        (void)ObjKillChild(0, session, pid);
        Report(kRcSpawn, 1, name, std::to_string(rc));
        return rc;
    };
    const ULONG wait = HandshakeWait(debug);
    LBS_CTLFIELDS hello{};
    HISO resp = nullptr;
    // Under the debugger the processor is the debugger's child, not ours.
    if (APIRET rc = ReceiveStart(a->hProdInit, session, pid, debug, wait, hello, &resp))
        return fail(rc);
    const PID own = hello.ulPid ? static_cast<PID>(hello.ulPid) : pid;
    {
        std::lock_guard lk(a->pool);
        p.pid = own;
    }
    if (LbsShareControl(own, a->pControl) != NO_ERROR)
        return fail(kRcInternal);
    void *answer = LbsIsoAllocateMsg(resp, LBS_CTLMSG_SIZE);
    if (!answer)
        return fail(kRcInternal);
    LBS_CTLFIELDS f{};
    f.usOpcode = LBSOPCODE_INITIALIZE;
    f.ulPid = static_cast<uint32_t>(DosQueryPid());
    f.ulValue = a->hwndNotify;
    f.ulControl = LbsControlToken(a->pControl);
    LbsEncodeCtlMsg(answer, &f);
    if (LbsIsoSend(resp, answer, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE) != 0) {
        (void)LbsIsoDeallocateMsg(resp, answer);
        return fail(kRcSpawn);
    }
    LBS_CTLFIELDS confirm{};
    HISO again = nullptr;
    if (APIRET rc = ReceiveStart(a->hProdInit, session, own, debug, wait, confirm, &again))
        return fail(rc);
    ISOSESSION *s = nullptr;
    if (OpenProcessorSession(a, std::string(a->szServerName) + name, &s) != 0)
        return fail(kRcSpawn);
    std::lock_guard lk(a->pool);
    p.hSession = s;
    p.fEndNoticed = false;
    return 0;
}

// Makes a started entry dormant (the caller holds the mutex).
void MakeDormant(LBS_MONITOR_ANCHOR *a, LBS_PROCESSOR *p, const char *caller)
{
    a->dormant.push_back(IndexOf(a, p));
    LbsChangeProcessorState(caller, p, PROC_DORMANT, a->asCounts);
    if (a->hProcDormantRamSem) {
        ULONG posts = 0;
        (void)DosResetEventSem(a->hProcDormantRamSem, &posts);
        (void)DosPostEventSem(a->hProcDormantRamSem);
    }
    if (a->hwndDistributor)
        (void)WinPostMsg(a->hwndDistributor, LBSOPCODE_DORMANT, MPVOID, MPVOID);
}

APIRET OpenProdInit(LBS_MONITOR_ANCHOR *a)
{
    const std::string endpoint = std::string(a->szServerName) + kProdInit;
    return LbsIsoInitServer(endpoint.c_str(), a->hConn, &a->hProdInit) == 0 ? 0 : kRcIsoFailed;
}

APIRET CloseProdInit(LBS_MONITOR_ANCHOR *a)
{
    const uint16_t rc = a->hProdInit ? LbsIsoEndServer(a->hConn, a->hProdInit) : 0;
    a->hProdInit = nullptr;
    return rc == 0 ? 0 : kRcIsoFailed;
}

// Ends the monitor's hold on a processor whose process is gone.
void Bury(LBS_MONITOR_ANCHOR *a, LBS_PROCESSOR *p)
{
    if (p->hSession) {
        (void)LbsIsoEndClient(a->hConn, p->hSession);
        p->hSession = nullptr;
    }
}

// Reports and shows the end of a child that ended without telling.
void ChildEnded(LBS_MONITOR_ANCHOR *a, LBS_CHILD &c, const char *name, uint16_t disabledOpcode)
{
    c.fEndReported = true;
    Report(kPrbChildEnded, 1, name, a->szServerName);
    if (a->pParms)
        (void)LbsSendOperatorMsg(a->pParms->hwndFrame, DosQueryPid(), kPrbChildEnded, 1, name, a->szServerName, nullptr,
                                 nullptr);
    // Its program line shows it out of service.
    if (disabledOpcode && a->hKeeperConsumer)
        (void)SendControl(a->hKeeperConsumer, disabledOpcode, name, c.pid);
}

// Breaks the claims of the dead processors whose database sessions have ended, on
// the keeper thread's own connection to the server's database.
void BreakEndedClaims(LBS_MONITOR_ANCHOR *a)
{
    if (a->ended.empty() || !a->fDatabase || NowMs() < a->ullNextBreakMs)
        return;
    a->ullNextBreakMs = NowMs() + kBreakEveryMs;
    if (!a->fKeeperDatabase) {
        if (LbsStartUsingDB(a->szServerName, "MONITOR", nullptr) != 0)
            return;
        a->fKeeperDatabase = true;
        LbsSetClaimControl(a->pControl);
    }
    for (auto e = a->ended.begin(); e != a->ended.end();) {
        BOOL32 done = 0;
        uint32_t broken = 0;
        const int16_t rc = LbsBreakClaimsOfEndedProcess(static_cast<uint32_t>(e->first), &done, &broken);
        if (rc == 0 && done) {
            Trace("the claims of the ended processor " + std::to_string(e->first) +
                  " broken: " + std::to_string(broken) + " objects");
            e = a->ended.erase(e);
        } else if (NowMs() - e->second >= kBreakPatienceMs) {
            Trace("the claims of the ended processor " + std::to_string(e->first) + " are left to the recovery");
            e = a->ended.erase(e);
        } else {
            ++e;
        }
    }
}

void KeeperLoop(LBS_MONITOR_ANCHOR *a)
{
    while (!a->fStopping) {
        KeepFamily(a);
        BreakEndedClaims(a);
        for (ULONG waited = 0; waited < kKeeperEveryMs && !a->fStopping; waited += 50)
            DosSleep(50);
    }
    if (a->fKeeperDatabase) {
        LbsSetClaimControl(nullptr);
        (void)LbsStopUsingDB();
        a->fKeeperDatabase = false;
    }
}

} // namespace

std::string ProcessorName(uint16_t index)
{
    char n[16];
    std::snprintf(n, sizeof n, "%08u", static_cast<unsigned>(index));
    return n;
}

void MakeProcessorTable(LBS_MONITOR_ANCHOR *a, uint16_t n)
{
    a->processors.assign(n, LBS_PROCESSOR{});
    for (uint16_t i = 0; i < n; ++i) {
        LBS_PROCESSOR &p = a->processors[i];
        std::snprintf(p.szName, sizeof p.szName, "%s", ProcessorName(i).c_str());
        p.ucState = PROC_INANIMATE;
        p.changed = std::time(nullptr);
        p.usIndex = i;
    }
    std::fill(std::begin(a->asCounts), std::end(a->asCounts), 0);
    a->asCounts[CNT_INANIMATE] = static_cast<int16_t>(n);
    a->dormant.clear();
}

void LbsChangeProcessorState(const char *pszCaller, LBS_PROCESSOR *p, uint8_t ucNewState, int16_t *pasCounts)
{
    if (!p || !pasCounts || p->ucState >= kStates || ucNewState >= kStates)
        return;
    --pasCounts[kCountOf[p->ucState]];
    ++pasCounts[kCountOf[ucNewState]];
    p->ucState = ucNewState;
    p->changed = std::time(nullptr);
    Trace(std::string(pszCaller ? pszCaller : "") + ": processor " + p->szName + " state " +
          std::to_string(ucNewState));
}

LBS_PROCESSOR *LbsFindDormantProcessor(LBS_MONITOR_ANCHOR *a)
{
    if (!a || a->dormant.empty() || a->dormant.front() >= a->processors.size())
        return nullptr;
    return &a->processors[a->dormant.front()];
}

LBS_PROCESSOR *LbsFindInanimateProcessor(LBS_MONITOR_ANCHOR *a)
{
    for (LBS_PROCESSOR &p : a->processors)
        if (p.ucState == PROC_INANIMATE) {
            p.usIndex = IndexOf(a, &p);
            return &p;
        }
    return nullptr;
}

LBS_PROCESSOR *LbsFindProcessorByName(const char *pszName, LBS_MONITOR_ANCHOR *a)
{
    if (!pszName || !a)
        return nullptr;
    for (LBS_PROCESSOR &p : a->processors)
        if (std::strncmp(p.szName, pszName, sizeof p.szName) == 0)
            return &p;
    return nullptr;
}

APIRET LbsProduceDormantProcessors(ISOCONNECTION *hConn, const char *pszArgTail, LBS_MONITOR_ANCHOR *a)
{
    if (!a || !hConn)
        return kRcBadArgs;
    a->argTail = pszArgTail ? pszArgTail : "";
    if (OpenProdInit(a) != 0)
        return kRcIsoFailed;
    APIRET result = 0;
    uint16_t index = 0;
    bool launching = false;
    for (;;) {
        {
            std::lock_guard lk(a->pool);
            if (a->asCounts[CNT_INANIMATE] == 0 || a->asCounts[CNT_FAILED] > 0)
                break;
            LBS_PROCESSOR *p = LbsFindInanimateProcessor(a);
            if (!p) {
                result = kRcInternal;
                break;
            }
            LbsChangeProcessorState("Producer", p, PROC_LAUNCHING, a->asCounts);
            index = p->usIndex;
            launching = true;
        }
        if ((result = StartProcessor(a, index)) != 0)
            break;
        std::lock_guard lk(a->pool);
        MakeDormant(a, &a->processors[index], "Producer");
        launching = false;
    }
    if (result == kRcSpawn && launching) {
        std::lock_guard lk(a->pool);
        LBS_PROCESSOR &p = a->processors[index];
        p.ullRestartMs = UINT64_MAX; // a start that failed is not retried
        LbsChangeProcessorState("Producer", &p, PROC_FAILED, a->asCounts);
    }
    const APIRET closed = CloseProdInit(a);
    return result ? result : closed;
}

APIRET LbsConsumeProcessor(const char *pszCaller, LBS_MONITOR_ANCHOR *a, ISOCONNECTION *hConn, LBS_PROCESSOR *p)
{
    if (!a || !p || !hConn)
        return kRcBadArgs;
    APIRET rc = 0;
    if (!p->hSession || SendControl(p->hSession, LBSOPCODE_STOP_PROCESSOR, "MONITOR", DosQueryPid()) != 0) {
        rc = kRcConsume;
    } else {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        LBS_CTLFIELDS f{};
        if (LbsIsoReceive(p->hSession, &msg, &cb, Wait(kProcessorStopMs), &from) != 0 || !msg ||
            LbsDecodeCtlMsg(msg, cb, &f) != NO_ERROR || f.usOpcode != LBSOPCODE_STOP_PROCESSOR)
            rc = kRcConsume;
        if (msg && LbsIsoDeallocateMsg(p->hSession, msg) != 0 && rc == 0)
            rc = kRcInternal;
    }
    if (p->hSession && LbsIsoEndClient(hConn, p->hSession) != 0 && rc == 0)
        rc = kRcConsume;
    if (rc != 0)
        return rc;
    std::lock_guard lk(a->pool);
    p->hSession = nullptr;
    p->pid = 0;
    LbsChangeProcessorState(pszCaller, p, PROC_INANIMATE, a->asCounts);
    return 0;
}

uint64_t RestartDelayMs(uint32_t quickFailures)
{
    if (quickFailures == 0)
        return 0;
    return std::min<uint64_t>(kRestartMaxMs, kRestartFirstMs << std::min<uint32_t>(quickFailures - 1, 16));
}

void KeepFamily(LBS_MONITOR_ANCHOR *a)
{
    if (a->fStopping)
        return;
    if (!a->hKeeperConsumer) {
        const std::string cons = std::string(a->szServerName) + "CONS";
        if (LbsIsoInitClient(cons.c_str(), a->hConn, &a->hKeeperConsumer) != 0)
            a->hKeeperConsumer = nullptr;
    }
    // Processors that ended without telling: the consumer hears it as their
    // abnormal end, so that it does what a processor's own report does.
    std::vector<std::pair<std::string, PID>> ended;
    std::vector<uint16_t> due;
    {
        std::lock_guard lk(a->pool);
        for (LBS_PROCESSOR &p : a->processors) {
            const bool serving = p.ucState == PROC_ACTIVE || p.ucState == PROC_DORMANT;
            if (serving && !p.fEndNoticed && Dead(p.ulSessionId, p.pid)) {
                p.fEndNoticed = true;
                ended.emplace_back(p.szName, p.pid);
            }
            if (p.ucState != PROC_FAILED)
                continue;
            if (!Dead(p.ulSessionId, p.pid)) {
                // A failed process that still runs (its hand-over failed) is
                // ended before its entry gets a new one.
                if (std::time(nullptr) - p.changed >= kFailedGraceS)
                    (void)ObjKillChild(0, p.ulSessionId, p.pid);
                continue;
            }
            if (p.ullRestartMs == 0) {
                // The failure is seen now: schedule its replacement.
                const bool quick = NowMs() - p.ullStartedMs < kQuickFailureMs;
                p.ulQuickFailures = quick ? p.ulQuickFailures + 1 : 0;
                p.ullRestartMs = NowMs() + RestartDelayMs(p.ulQuickFailures);
                Bury(a, &p);
                if (p.pid)
                    a->ended.emplace_back(p.pid, NowMs());
            }
            if (p.ullRestartMs != UINT64_MAX && NowMs() >= p.ullRestartMs) {
                Bury(a, &p);
                p.ullRestartMs = 0;
                p.pid = 0;
                LbsChangeProcessorState("Keeper", &p, PROC_LAUNCHING, a->asCounts);
                due.push_back(IndexOf(a, &p));
            }
        }
    }
    for (const auto &[name, pid] : ended) {
        Trace("processor " + name + " ended without telling");
        if (!a->hKeeperConsumer || SendControl(a->hKeeperConsumer, LBSOPCODE_ABORT, name.c_str(), pid) != 0) {
            // Without the consumer the entry is failed here.
            std::lock_guard lk(a->pool);
            if (LBS_PROCESSOR *p = LbsFindProcessorByName(name.c_str(), a);
                p && (p->ucState == PROC_ACTIVE || p->ucState == PROC_DORMANT)) {
                a->dormant.erase(std::remove(a->dormant.begin(), a->dormant.end(), IndexOf(a, p)), a->dormant.end());
                LbsChangeProcessorState("Keeper", p, PROC_FAILED, a->asCounts);
            }
        }
    }
    if (!due.empty() && OpenProdInit(a) == 0) {
        for (uint16_t i : due) {
            if (a->fStopping)
                break;
            const APIRET rc = StartProcessor(a, i);
            std::lock_guard lk(a->pool);
            LBS_PROCESSOR &p = a->processors[i];
            if (rc == 0) {
                MakeDormant(a, &p, "Keeper");
                continue;
            }
            p.ullRestartMs = 0;
            p.pid = 0;
            LbsChangeProcessorState("Keeper", &p, PROC_FAILED, a->asCounts);
        }
        (void)CloseProdInit(a);
    } else if (!due.empty()) {
        std::lock_guard lk(a->pool);
        for (uint16_t i : due)
            LbsChangeProcessorState("Keeper", &a->processors[i], PROC_FAILED, a->asCounts);
    }
    // The children are not started again; their end is reported once.
    struct Kid {
        LBS_CHILD *child;
        const char *name;
        uint16_t disabled;
    };
    for (const Kid &k : {Kid{&a->mounter, "MOUNTER", 0}, Kid{&a->destager, "DESTAGER", LBSOPCODE_DISABLED_DESTAGER},
                         Kid{&a->purger, "PURGER", LBSOPCODE_PURGER_DISABLED},
                         Kid{&a->migrator, "MIGRATOR", LBSOPCODE_DISABLED_MIGRATOR}})
        if (k.child->pid && !k.child->fEndReported && Dead(k.child->ulSession, k.child->pid) && !a->fStopping)
            ChildEnded(a, *k.child, k.name, k.disabled);
}

void StartKeeper(LBS_MONITOR_ANCHOR *a)
{
    a->fStopping = false;
    a->keeper = std::thread(KeeperLoop, a);
}

void StopKeeper(LBS_MONITOR_ANCHOR *a)
{
    a->fStopping = true;
    if (a->keeper.joinable())
        a->keeper.join();
    if (a->hKeeperConsumer) {
        (void)LbsIsoEndClient(a->hConn, a->hKeeperConsumer);
        a->hKeeperConsumer = nullptr;
    }
}

} // namespace kqz::lbmn
