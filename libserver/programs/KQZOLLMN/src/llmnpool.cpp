// The processor pool: its records and states, the start of child processors
// with their start handshake (the producer), and the keeper that notices
// processes that ended and gives their records new ones.
//
// A child is started from the root's BIN folder with an argument vector
// (server name, processor name), never through a shell; in debug mode 1 the
// program named by KQZDEBUGGER runs it. The handshake on <server>PRODINIT is
// taken only from the process just started (the isolator tells the partner
// process), so a stray message cannot make a record dormant.
#include "llmnint.h"

#include "kqzllchmsg.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzmem.h"

#include "kqz/dos_proc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace kqz::llmn {

uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void Report(LS_SERVER_CONTROL *c, APIRET code, ULONG line, const std::string &a, const std::string &b,
            const std::string &c3)
{
    auto p = [](const std::string &x) { return x.empty() ? nullptr : x.c_str(); };
    (void)LLsPrbMSG(code, 2, 0, nullptr, kSource, line, p(a), p(b), p(c3), nullptr);
    if (c && c->hLog)
        (void)LogMessage(c->hLog, LOG_CLASS_ERROR | LOG_CLASS_INFO, LLS_LOG_MSG_RC, kSource, line, a.c_str(),
                         static_cast<long>(code));
}

void Trace(LS_SERVER_CONTROL *c, const std::string &text)
{
    if (c && c->hLog)
        (void)LogMessage(c->hLog, LOG_CLASS_INFO, LLS_LOG_TEXT, kSource, 0, text.c_str());
}

std::vector<std::string> Words(const char *text)
{
    std::vector<std::string> out;
    std::istringstream in(text ? text : "");
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

PID Spawn(LS_SERVER_CONTROL *c, const char *program, const std::vector<std::string> &args, bool debug)
{
    char path[1024];
    if (KqzFindRootFile("BIN", program, path, sizeof path) != NO_ERROR) {
        Trace(c, std::string("no program ") + program);
        return 0;
    }
    std::vector<std::string> words;
    std::string run = path;
    const char *debugger = debug ? std::getenv("KQZDEBUGGER") : nullptr;
    if (debugger && *debugger) {
        words = Words(debugger);
        if (!words.empty()) {
            run = words.front();
            words.erase(words.begin());
            words.push_back(path);
        }
    }
    words.insert(words.end(), args.begin(), args.end());
    std::vector<const char *> argv;
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    RESULTCODES res{};
    char obj[256] = {};
    const APIRET rc = DosExecPgm(obj, sizeof obj, EXEC_ASYNC, argv.data(), nullptr, &res, run.c_str());
    if (c && c->hLog)
        (void)LogMessage(c->hLog, rc ? LOG_CLASS_ERROR | LOG_CLASS_INFO : LOG_CLASS_INFO, LLS_LOG_START_SESSION,
                         kSource, __LINE__, run.c_str(), static_cast<unsigned>(rc ? 0 : res.codeTerminate), rc);
    return rc == NO_ERROR ? static_cast<PID>(res.codeTerminate) : 0;
}

bool Ended(PID pid)
{
    if (pid == 0)
        return true;
    RESULTCODES res{};
    PID got = 0;
    const APIRET rc = DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &got, pid);
    if (rc == NO_ERROR)
        return true;
    if (rc == ERROR_CHILD_NOT_COMPLETE)
        return false;
    // Not a child we can wait for (already waited for): ask the system.
    return DosProcessState(pid) == PROCSTATE_DEAD;
}

bool WaitEnd(PID pid, ULONG ms)
{
    const uint64_t until = NowMs() + ms;
    for (;;) {
        if (Ended(pid))
            return true;
        if (NowMs() >= until)
            return false;
        DosSleep(20);
    }
}

void Kill(LS_SERVER_CONTROL *c, PID pid)
{
    if (pid == 0)
        return;
    (void)LLsKillProcess(c ? c->hLog : nullptr, DKP_PROCESS, pid);
    if (!WaitEnd(pid, kKillWaitMs)) {
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        (void)WaitEnd(pid, kKillWaitMs);
    }
}

bool EndOfSession(ISOSERVER *srv, void *msg)
{
    if (kqz::li::NoticeOf(msg) != kqz::li::Notice::kEnd)
        return false;
    (void)IsoDefEndClientProc(srv, msg);
    return true;
}

EndPump::EndPump(ISOSERVER *srv) : srv_(srv)
{
    thread_ = std::thread([this] {
        while (!stop_) {
            void *msg = nullptr;
            ULONG cb = 0;
            // The library answers ends of sessions within the receive.
            if (IsoReceive(srv_, 50, &msg, &cb, nullptr) == NO_ERROR && msg && !EndOfSession(srv_, msg))
                (void)IsoFreeMsg(srv_, msg);
        }
    });
}

EndPump::~EndPump()
{
    stop_ = true;
    thread_.join();
}

// A message of the handshake from the process pid on the start-up server:
// 0 and the event, or the code of the failure. Messages from anyone else are
// dropped and the wait goes on.
static APIRET ReceiveFrom(LS_SERVER_CONTROL *c, ISOSERVER *srv, PID pid, ULONG ms, kqz::llch::Event &ev, HISO *from,
                          APIRET receiveCode)
{
    const uint64_t until = NowMs() + ms;
    for (;;) {
        const uint64_t now = NowMs();
        if (now >= until)
            return receiveCode;
        void *msg = nullptr;
        ULONG cb = 0;
        HISO who = nullptr;
        const ULONG wait = static_cast<ULONG>(std::min<uint64_t>(until - now, 500));
        const APIRET rc = LLsIsoReceive(c->hLog, srv, &msg, &cb, wait, &who);
        if (rc == ISO_RC_TIMEOUT) {
            if (Ended(pid))
                return receiveCode; // it will never answer
            continue;
        }
        if (rc != NO_ERROR || !msg)
            return receiveCode;
        if (EndOfSession(srv, msg))
            continue;
        PID partner = 0;
        const bool own = who && IsoQueryPartnerPid(who, &partner) == NO_ERROR && partner == pid;
        ev = kqz::llch::DecodeEvent(msg, cb);
        (void)IsoFreeMsg(srv, msg);
        if (!own) {
            Trace(c, "a start message from another process was dropped");
            continue;
        }
        if (cb != kqz::llch::kEventSize || ev.code != kLmnEvStart)
            return ev.code == kLmnEvFailed ? receiveCode : kLmnStartMessage;
        *from = who;
        return 0;
    }
}

APIRET Handshake(LS_SERVER_CONTROL *c, ISOSERVER *srv, PID pid, ULONG ms, APIRET first, APIRET answer, APIRET result,
                 uint32_t *resultValue)
{
    kqz::llch::Event ev;
    HISO from = nullptr;
    if (APIRET rc = ReceiveFrom(c, srv, pid, ms, ev, &from, first))
        return rc;
    auto *m = static_cast<uint8_t *>(LLsIsoAllocateMsg(c->hLog, from, kqz::llch::kStartAnswerSize));
    if (!m)
        return kLmnNoStorage;
    kqz::llch::EncodeEvent(m, {kLmnEvStart, c->szServerName, 0});
    kqz::llch::EncodeStartAnswer(m, {static_cast<uint32_t>(c->ulMemoryHandle), static_cast<uint32_t>(c->ulMemTables)});
    if (LLsIsoSend(c->hLog, from, m, kqz::llch::kStartAnswerSize, ISO_SEND_WHOLE) != NO_ERROR) {
        (void)LLsIsoDeallocateMsg(c->hLog, from, m);
        return answer;
    }
    if (result == 0)
        return 0;
    HISO again = nullptr;
    const APIRET rc = ReceiveFrom(c, srv, pid, ms, ev, &again, result);
    if (rc == 0 && resultValue)
        *resultValue = ev.pid;
    return rc;
}

namespace {

uint16_t IndexOf(const LS_SERVER_CONTROL *c, const LS_PROCESSOR *p)
{
    return static_cast<uint16_t>(p - c->processors.data());
}

// How long a processor that failed soon after its start waits before the
// next one: 1 s, doubled per failure in a row, at most a minute.
uint64_t RestartDelayMs(uint32_t failures)
{
    return std::min<uint64_t>(kRestartMaxMs, uint64_t{kRestartFirstMs} << std::min<uint32_t>(failures, 16));
}

// The record of a processor in use by its process id (the pool locked); null when none.
LS_PROCESSOR *ProcessorOf(LS_SERVER_CONTROL *c, PID pid)
{
    for (uint16_t i = 0; i < c->usProcessors && i < c->processors.size(); ++i)
        if (c->processors[i].pid == pid)
            return &c->processors[i];
    return nullptr;
}

// Makes a record dormant: appended to the list, the distributor told.
void MakeDormant(LS_SERVER_CONTROL *c, LS_PROCESSOR *p, const char *caller)
{
    c->dormant.push_back(IndexOf(c, p));
    LLsChangeProcessorState(c->hLog, caller, p, PROC_DORMANT, c->ausCounters);
    p->ulQuickFailures = 0;
    (void)DosPostEventSem(c->hevDormant);
    if (c->hwndDistributor)
        (void)WinPostMsg(c->hwndDistributor, kLmnWmDormant, MPVOID, MPVOID);
}

// A record leaves the serving states: out of the dormant list, failed, its
// session ended, its replacement scheduled. The caller holds the mutex.
void MakeFailed(LS_SERVER_CONTROL *c, LS_PROCESSOR *p, const char *caller)
{
    const uint16_t i = IndexOf(c, p);
    c->dormant.erase(std::remove(c->dormant.begin(), c->dormant.end(), i), c->dormant.end());
    LLsChangeProcessorState(c->hLog, caller, p, PROC_FAILED, c->ausCounters);
    const bool quick = NowMs() - p->ullStartedMs < kQuickFailureMs;
    p->ulQuickFailures = quick ? p->ulQuickFailures + 1 : 0;
    p->ullRestartMs = NowMs() + (quick ? RestartDelayMs(p->ulQuickFailures) : 0);
    if (c->hwndMain)
        (void)WinPostMsg(c->hwndMain, kLmnWmFailed, MPFROMLONG(p->pid), MPVOID);
}

// The pool as the consumer sees it: processors by name, under the pool mutex.
class ServerPool final : public ConsumerPool {
public:
    explicit ServerPool(LS_SERVER_CONTROL *c) : c_(c) {}
    bool IsOwnProcess(uint32_t pid) override { return pid == DosQueryPid() || LLsPoolIsOwnProcess(c_, pid); }
    uint32_t ProcessIdOf(const std::string &name) override
    {
        std::lock_guard lk(c_->pool);
        const LS_PROCESSOR *p = LLsFindProcessorByNameNState(c_->hLog, name.c_str(), c_);
        return p ? p->pid : 0;
    }
    uint16_t ProcessorCount() override
    {
        std::lock_guard lk(c_->pool);
        return c_->usProcessors;
    }
    PoolChange MakeDormant(const std::string &name, uint32_t *pid) override
    {
        std::lock_guard lk(c_->pool);
        LS_PROCESSOR *p = LLsFindProcessorByNameNState(c_->hLog, name.c_str(), c_);
        if (!p)
            return PoolChange::Unknown;
        if (pid)
            *pid = p->pid;
        // A ready notice before the end of the start handshake: the producer
        // makes the record dormant then.
        if (p->ucState != PROC_ACTIVE)
            return PoolChange::Unchanged;
        kqz::llmn::MakeDormant(c_, p, "Consumer");
        return PoolChange::Changed;
    }
    PoolChange MarkFailed(const std::string &name, uint32_t *pid) override
    {
        std::lock_guard lk(c_->pool);
        LS_PROCESSOR *p = LLsFindProcessorByNameNState(c_->hLog, name.c_str(), c_);
        if (!p)
            return PoolChange::Unknown;
        if (pid)
            *pid = p->pid;
        if (p->ucState != PROC_ACTIVE && p->ucState != PROC_DORMANT)
            return PoolChange::Unchanged;
        MakeFailed(c_, p, "Consumer");
        return PoolChange::Changed;
    }
    PoolChange MakeInanimate(const std::string &name, const char *caller) override
    {
        std::lock_guard lk(c_->pool);
        LS_PROCESSOR *p = LLsFindProcessorByNameNState(c_->hLog, name.c_str(), c_);
        if (!p)
            return PoolChange::Unknown;
        const uint16_t i = IndexOf(c_, p);
        c_->dormant.erase(std::remove(c_->dormant.begin(), c_->dormant.end(), i), c_->dormant.end());
        p->hSession = nullptr;
        p->pid = 0;
        LLsChangeProcessorState(c_->hLog, caller, p, PROC_INANIMATE, c_->ausCounters);
        return PoolChange::Changed;
    }
    APIRET TakeExpressionTables(bool *current) override
    {
        if (int32_t rc = LLiLockMemoryTable(c_->pSession, LS_TABLE_STATQRYS, "Static Queries"))
            return static_cast<APIRET>(rc);
        if (int32_t rc = LLiLockMemoryTable(c_->pSession, LS_TABLE_QRYEXPR, "Query Exprs")) {
            (void)LLiUnlockMemoryTable(c_->pSession, LS_TABLE_STATQRYS, "Static Queries");
            return static_cast<APIRET>(rc);
        }
        if (current)
            *current =
                LLiTableClean(LLiGetMemTable(LS_TABLE_STATQRYS)) && LLiTableClean(LLiGetMemTable(LS_TABLE_QRYEXPR));
        return 0;
    }
    void ReleaseExpressionTables() override
    {
        (void)LLiUnlockMemoryTable(c_->pSession, LS_TABLE_QRYEXPR, "Query Exprs");
        (void)LLiUnlockMemoryTable(c_->pSession, LS_TABLE_STATQRYS, "Static Queries");
    }
    APIRET SubmitJob(uint16_t code, const void *data) override
    {
        std::lock_guard lk(c_->pool);
        return LLsSubmitJob(code, data, c_->pSession);
    }

private:
    LS_SERVER_CONTROL *c_;
};

} // namespace

// Starts one child for the record (which the caller made PROC_SPAWNING) and
// runs its handshake; on success the record is dormant. 0 or the code.
APIRET StartProcessor(LS_SERVER_CONTROL *c, ISOSERVER *prodInit, uint16_t index)
{
    LS_PROCESSOR *p = &c->processors[index];
    const std::string name = p->szName;
    p->ullStartedMs = NowMs();
    const PID pid = Spawn(c, kChildProgram, {c->szServerName, name}, c->ulDebugMode == 1);
    if (pid == 0)
        return kLmnSpawn;
    {
        std::lock_guard lk(c->pool);
        p->pid = pid;
    }
    const ULONG wait = c->ulDebugMode == 1 && std::getenv("KQZDEBUGGER") ? kDebugHandshakeMs : HandshakeMs();
    uint32_t record = 0;
    if (APIRET rc = Handshake(c, prodInit, pid, wait, kLmnStartRequest, kLmnStartAnswer, kLmnStartResult, &record)) {
        Report(c, rc, __LINE__, name);
        Kill(c, pid);
        return rc;
    }
    ISOSESSION *session = nullptr;
    const std::string own = std::string(c->szServerName) + name;
    APIRET rc = 0;
    {
        // The child ends its start-up session before it serves; its end is
        // answered meanwhile, or the child would wait for it.
        EndPump pump(prodInit);
        rc = LLsIsoInitClient(c->hLog, own.c_str(), c->hConn, &session);
    }
    if (rc != NO_ERROR) {
        Trace(c, "processor server not reached: " + own);
        Kill(c, pid);
        return kLmnProcessorServer;
    }
    std::lock_guard lk(c->pool);
    if (p->hSession)
        (void)LLsIsoEndClient(c->hLog, c->hConn, p->hSession);
    p->hSession = session;
    p->ulLogonRecord = record;
    // The child may have ended while its session opened; the keeper then finds it.
    MakeDormant(c, p, "Producer");
    return 0;
}

// A child that died while a patron was logged on in its session: that logon
// leaves the active-users table (the consumer hears 10054 when its workstation
// goes), as the child would have ended it; the child's logon record is freed.
// Called with the pool free: opening the keeper's consumer session waits for
// the consumer thread, which itself waits for the pool while it hears of the
// same death.
struct DeadLogon {
    ULONG record;
    std::string processor;
};

void EndDeadLogon(LS_SERVER_CONTROL *c, const DeadLogon &dead)
{
    void *record = MemPointer(dead.record);
    if (!record)
        return;
    if (c->pSession) {
        if (!c->hKeeperConsumer) {
            const std::string cons = std::string(c->szServerName) + "CONS";
            if (LLsIsoInitClient(c->hLog, cons.c_str(), c->hConn, &c->hKeeperConsumer) != NO_ERROR)
                c->hKeeperConsumer = nullptr; // the logon ends all the same, unannounced
        }
        LS_SESSION_DATA own = *c->pSession;
        own.hConsumerSession = c->hKeeperConsumer;
        if (APIRET rc = LLsEndRecordedLogon(&own, record))
            Report(c, rc, __LINE__, dead.processor.c_str());
    }
    MemFree(record);
}

// Ends what is left of a record whose process is gone; its logon, if any, is
// handed back to be ended once the pool is free.
void Bury(LS_SERVER_CONTROL *c, LS_PROCESSOR *p, std::vector<DeadLogon> &deadLogons)
{
    if (p->ulLogonRecord)
        deadLogons.push_back({p->ulLogonRecord, p->szName});
    p->ulLogonRecord = 0;
    if (p->hSession) {
        (void)LLsIsoEndClient(c->hLog, c->hConn, p->hSession);
        p->hSession = nullptr;
    }
    p->pid = 0;
}

void KeepPool(LS_SERVER_CONTROL *c)
{
    // Ends of start-up sessions (and anything else sent there) are taken
    // between starts, so that no process waits for them.
    for (ISOSERVER *srv : {c->hProdInit, c->hJobberInit}) {
        void *msg = nullptr;
        ULONG cb = 0;
        while (srv && IsoReceive(srv, 0, &msg, &cb, nullptr) == NO_ERROR && msg) {
            if (!EndOfSession(srv, msg))
                (void)IsoFreeMsg(srv, msg);
            msg = nullptr;
        }
    }
    // Processes that ended while serving.
    std::vector<uint16_t> due;
    std::vector<DeadLogon> deadLogons;
    {
        std::lock_guard lk(c->pool);
        if (c->fStopping)
            return;
        for (LS_PROCESSOR &p : c->processors) {
            const uint16_t i = IndexOf(c, &p);
            if (i >= c->usProcessors)
                break;
            if ((p.ucState == PROC_ACTIVE || p.ucState == PROC_DORMANT) && Ended(p.pid)) {
                Trace(c, std::string("processor ended: ") + p.szName);
                MakeFailed(c, &p, "Keeper");
                Bury(c, &p, deadLogons);
            } else if (p.ucState == PROC_FAILED && p.pid && Ended(p.pid)) {
                Bury(c, &p, deadLogons);
            }
            if (p.ucState == PROC_FAILED && NowMs() >= p.ullRestartMs) {
                if (p.pid && !Ended(p.pid)) {
                    // A failed child that still runs is ended before its record is used again.
                    (void)LLsKillProcess(c->hLog, DKP_PROCESS, p.pid);
                    continue;
                }
                Bury(c, &p, deadLogons);
                LLsChangeProcessorState(c->hLog, "Keeper", &p, PROC_SPAWNING, c->ausCounters);
                due.push_back(i);
            }
        }
    }
    for (const DeadLogon &dead : deadLogons)
        EndDeadLogon(c, dead);
    for (uint16_t i : due) {
        const APIRET rc = StartProcessor(c, c->hProdInit, i);
        if (rc != 0) {
            std::lock_guard lk(c->pool);
            LS_PROCESSOR &p = c->processors[i];
            p.pid = 0;
            MakeFailed(c, &p, "Keeper");
        }
    }
    // The jobber.
    if (c->jobberPid && Ended(c->jobberPid)) {
        Trace(c, "the jobber ended; it is started again");
        const bool quick = NowMs() - c->ullJobberStartedMs < kQuickFailureMs;
        c->ulJobberQuickFailures = quick ? c->ulJobberQuickFailures + 1 : 0;
        c->jobberPid = 0;
        c->ullJobberRestartMs = NowMs() + (quick ? RestartDelayMs(c->ulJobberQuickFailures) : 0);
    }
    if (c->jobberPid == 0 && c->pSession && NowMs() >= c->ullJobberRestartMs) {
        if (StartJobber(c) != 0)
            c->ullJobberRestartMs = NowMs() + RestartDelayMs(++c->ulJobberQuickFailures);
    }
}

} // namespace kqz::llmn

using namespace kqz::llmn;

std::unique_ptr<ConsumerPool> LLsMakeConsumerPool(LS_SERVER_CONTROL *c)
{
    return std::make_unique<ServerPool>(c);
}

std::string LLsProcessorName(uint16_t index)
{
    char n[16];
    std::snprintf(n, sizeof n, "%08u", static_cast<unsigned>(index));
    return n;
}

extern "C" {

LS_PROCESSOR *LLsFindDormantProcessor(HLOG, LS_SERVER_CONTROL *c)
{
    if (!c || c->dormant.empty() || c->dormant.front() >= c->processors.size())
        return nullptr;
    return &c->processors[c->dormant.front()];
}

LS_PROCESSOR *LLsFindProcessorByNameNState(HLOG, const char *pszName, LS_SERVER_CONTROL *c)
{
    if (!c || !pszName)
        return nullptr;
    for (uint16_t i = 0; i < c->usProcessors && i < c->processors.size(); ++i)
        if (std::strcmp(c->processors[i].szName, pszName) == 0)
            return &c->processors[i];
    return nullptr;
}

LS_PROCESSOR *LLsFindInanimateProcessor(HLOG, LS_SERVER_CONTROL *c)
{
    if (!c)
        return nullptr;
    for (uint16_t i = 0; i < c->usProcessors && i < c->processors.size(); ++i)
        if (c->processors[i].ucState == PROC_INANIMATE)
            return &c->processors[i];
    return nullptr;
}

void LLsChangeProcessorState(HLOG hLog, const char *pszCaller, LS_PROCESSOR *p, uint8_t ucNewState,
                             uint16_t *pusCounters)
{
    if (!p || !pusCounters || p->ucState >= kLmnStates || ucNewState >= kLmnStates)
        return;
    if (pusCounters[p->ucState] > 0)
        --pusCounters[p->ucState];
    ++pusCounters[ucNewState];
    p->ucState = ucNewState;
    p->changed = std::time(nullptr);
    if (hLog) {
        const std::string text = std::string(pszCaller ? pszCaller : "") + " " + p->szName + " -> " +
                                 std::to_string(ucNewState) + " counters " + std::to_string(pusCounters[0]) + " " +
                                 std::to_string(pusCounters[1]) + " " + std::to_string(pusCounters[2]) + " " +
                                 std::to_string(pusCounters[3]) + " " + std::to_string(pusCounters[4]) + " " +
                                 std::to_string(pusCounters[5]);
        (void)LogMessage(hLog, LOG_CLASS_TRACE, LLS_LOG_TEXT, kSource, 0, text.c_str());
    }
}

APIRET LLsPoolProcessorDormant(LS_SERVER_CONTROL *c, PID pid)
{
    if (!c || pid == 0)
        return kLmnInternal;
    std::lock_guard lk(c->pool);
    LS_PROCESSOR *p = ProcessorOf(c, pid);
    if (!p)
        return kLmnInternal;
    // A ready notice may come before the start handshake has ended: the
    // producer makes the record dormant then.
    if (p->ucState != PROC_ACTIVE)
        return 1;
    MakeDormant(c, p, "Consumer");
    return 0;
}

APIRET LLsPoolProcessorFailed(LS_SERVER_CONTROL *c, PID pid)
{
    if (!c || pid == 0)
        return kLmnInternal;
    std::lock_guard lk(c->pool);
    LS_PROCESSOR *p = ProcessorOf(c, pid);
    if (!p)
        return kLmnInternal;
    if (p->ucState != PROC_ACTIVE && p->ucState != PROC_DORMANT)
        return 1;
    MakeFailed(c, p, "Consumer");
    return 0;
}

BOOL32 LLsPoolIsOwnProcess(LS_SERVER_CONTROL *c, PID pid)
{
    if (!c || pid == 0)
        return 0;
    std::lock_guard lk(c->pool);
    if (pid == c->jobberPid)
        return 1;
    for (const LS_PROCESSOR &p : c->processors)
        if (p.pid == pid)
            return 1;
    return 0;
}

bool LLsPoolProcessorOf(LS_SERVER_CONTROL *c, PID pid, std::string *pName, uint16_t *pIndex)
{
    if (!c || pid == 0)
        return false;
    std::lock_guard lk(c->pool);
    for (uint16_t i = 0; i < c->processors.size(); ++i)
        if (c->processors[i].pid == pid) {
            if (pName)
                *pName = c->processors[i].szName;
            if (pIndex)
                *pIndex = i;
            return true;
        }
    return false;
}

APIRET LLsProduceDormantProcessors(ISOCONNECTION *, ISOSERVER *hProdInit, LS_SERVER_CONTROL *c)
{
    if (!c) {
        Report(nullptr, kLmnNoControl, __LINE__);
        return kLmnNoControl;
    }
    for (;;) {
        uint16_t index = 0;
        {
            std::lock_guard lk(c->pool);
            const uint16_t *n = c->ausCounters;
            const unsigned serving =
                n[PROC_ACTIVE] + n[PROC_DORMANT] + n[PROC_STOPPING] + n[PROC_SPAWNING] + n[PROC_FAILED];
            if (n[PROC_DORMANT] >= c->usDormantMax || serving >= c->usProcessors)
                return 0;
            LS_PROCESSOR *p = LLsFindInanimateProcessor(c->hLog, c);
            if (!p)
                return n[PROC_INANIMATE] == 0 ? 0 : kLmnNoInanimate;
            LLsChangeProcessorState(c->hLog, "Producer", p, PROC_SPAWNING, c->ausCounters);
            index = IndexOf(c, p);
        }
        if (APIRET rc = StartProcessor(c, hProdInit, index)) {
            if (rc == kLmnProcessorServer) {
                std::lock_guard lk(c->pool);
                LLsChangeProcessorState(c->hLog, "Producer", &c->processors[index], PROC_FAILED, c->ausCounters);
            }
            Report(c, rc, __LINE__, c->processors[index].szName);
            return rc;
        }
    }
}

} // extern "C"
