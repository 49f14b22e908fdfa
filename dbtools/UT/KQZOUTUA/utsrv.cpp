/*
 * The utilities server thread of one connection, its runs and their ends.
 *
 * The server thread alone touches its context: the running list (one node
 * per run in progress, sorted by server name and kind), the executions that
 * wait for their time, and the timer. Everything else reaches it as a
 * message on its request queue: the interface's requests, the timer's
 * "time has come" (type 15, naming a waiting execution by reference), a run
 * thread's "finished" (type 13). An execution is in one place at a time:
 * waiting (its timer event pending or its type-15 message in transit),
 * running (lent to its run thread, held by the node), or being handled.
 * Clearing the schedules destroys the timer and frees every waiting
 * execution at once; a type-15 message already sent for one of them then
 * names nothing and is dropped.
 *
 * Passwords of an execution live in its request fields only: they go into
 * the library session's logon and nowhere else, and every execution is
 * cleared when it is freed.
 *
 * When the request loop ends on an error, the runs still in progress are
 * stopped and their ends awaited as a terminate does, so no run thread
 * outlives the queues and the log it uses; requests still queued then are
 * answered 8060 rather than left waiting.
 */
#include "utsrv.h"

#include "kqzcmn.h"
#include "kqzprb.h"
#include "kqz/dos_proc.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

namespace {

constexpr const char *kSource = "utsrv";
constexpr const char *kPrbComponent = "KQZUTSRV";
constexpr const char *kPrbRegistration = "KQZUTSVR";
constexpr const char *kLogComponent = "UT";
constexpr const char *kLogPrefix = "SR";
constexpr const char *kLogSuffix = ".LOG";
constexpr ULONG kLogRandomLetters = 7;
constexpr ULONG kSessionLetters = 9;
constexpr const char *kSessionList = "CACHE";
constexpr const char *kApplication = " ";
constexpr ULONG kWaitForever = static_cast<ULONG>(-1);
constexpr int16_t kAnyKind = -1;
constexpr ULONG kReportedAbove = 5000; // results above this are problem reports
constexpr auto kRetryPause = std::chrono::milliseconds(100);
constexpr const char *kClearRefusalSetting = "KQZ_TEST_UTILCLEAR";
constexpr unsigned long kMaxRefusalCode = 65535, kMaxRefusals = 1000000;

// Problem reports.
constexpr ULONG kPrbUnknownType = 8004;
constexpr ULONG kPrbRunFailed = 8008;
constexpr ULONG kPrbNodeMissing = 8010;

// The classes the component-log entries are written at.
constexpr ULONG kLevelTrace = LOG_CLASS_INFO;
constexpr ULONG kLevelError = LOG_CLASS_ERROR;

// Kept for the life of the process, as problem reporting asks.
ULONG g_prbLevel = 1;

std::atomic<long> g_executions{0};
std::atomic<PFNUTILSTEP> g_steps[UTIL_ACTLOG + 1] = {};
std::atomic<const UTILRUNLIBRARY *> g_library{nullptr};

struct ExecFree {
    void operator()(UTILEXECUTION *e) const { UtilFreeExecution(e); }
};
using ExecPtr = std::unique_ptr<UTILEXECUTION, ExecFree>;

// ---- the library side of a run ------------------------------------------------

APIRET OpenLibrary(const UTILEXECUTION *pExec, PLIBSESSION *ppSession)
{
    const UTILMSG &r = pExec->request;
    uint16_t rc = 0;
    for (int tries = 0; tries < UTIL_SESSION_TRIES; ++tries) {
        char name[kSessionLetters + 1] = {};
        CmnGenerateRandomString(name, sizeof name);
        *ppSession = nullptr;
        rc = LibStartSession(kSessionList, "", name, "", 0, 0, ppSession, 0);
        if (rc != LCERR_LST_CLIENT_IN_USE)
            break;
    }
    if (rc == 0)
        rc = LibChooseLibrary(*ppSession, r.szLibServer, kApplication, r.szUser1, r.szPassword1, 0, nullptr, 0, nullptr,
                              nullptr);
    if (rc == 0)
        rc = LibConnectLibrary(*ppSession, LC_CONNECT_PRIORITY);
    return rc;
}

APIRET RecordLibrary(HLOG hLog, PLIBSESSION pSession, const UTILEXECUTION *pExec, BOOL32 fEndTrans, ULONG ulMessage,
                     const char *pszText)
{
    if (pszText)
        return UtilRecordUsage(hLog, pSession, pExec->request.szServer, fEndTrans, UTIL_FALSE, pExec->ulKindCode,
                               ulMessage, UTIL_USAGE_TEXT, pszText, UTIL_USAGE_END);
    return UtilRecordUsage(hLog, pSession, pExec->request.szServer, fEndTrans, UTIL_FALSE, pExec->ulKindCode, ulMessage,
                           UTIL_USAGE_END);
}

void CloseLibrary(PLIBSESSION pSession)
{
    (void)LibEndSession(pSession);
}

const UTILRUNLIBRARY kLibraryClient = {OpenLibrary, RecordLibrary, CloseLibrary};

const UTILRUNLIBRARY &Library()
{
    const UTILRUNLIBRARY *l = g_library.load();
    return l ? *l : kLibraryClient;
}

PFNUTILSTEP StepOf(int16_t kind)
{
    if (kind < UTIL_REORG || kind > UTIL_ACTLOG)
        return nullptr;
    if (PFNUTILSTEP f = g_steps[kind].load())
        return f;
    switch (kind) {
    case UTIL_REORG:
    case UTIL_STATS: return UtilDBStep;
    case UTIL_EXPIRED: return UtilExpiredTimeCheck;
    default: return UtilActivityLogTransition;
    }
}

// ---- the window of an execution -------------------------------------------------

// The window layer belongs to the calling program; this library never loads it.
using PostFn = uint32_t (*)(uint32_t hwnd, ULONG msg, void *mp1, void *mp2);

PostFn WindowPost()
{
    constexpr const char *kWindowLibrary = "libkqzwindow.so";
    void *h = dlopen(kWindowLibrary, RTLD_NOW | RTLD_NOLOAD);
    auto post = reinterpret_cast<PostFn>(dlsym(h ? h : RTLD_DEFAULT, "WinPostMsg"));
    if (h)
        dlclose(h); // only the reference NOLOAD took: the program still holds the layer
    return post;
}

// Posts a UTILNOTIFY, which the window frees; the block is freed here when it cannot go.
void Notify(const UTILEXECUTION &e, ULONG msg, ULONG result)
{
    if (!e.request.ulNotifyWindow)
        return;
    auto *n = static_cast<UTILNOTIFY *>(std::calloc(1, sizeof(UTILNOTIFY)));
    if (!n)
        return;
    std::memcpy(n->szServer, e.request.szServer, UTIL_NAME_LEN);
    n->szServer[UTIL_NAME_LEN - 1] = '\0';
    n->sUtilKind = e.request.sUtilKind;
    n->ulResult = result;
    PostFn post = WindowPost();
    if (!post || !post(e.request.ulNotifyWindow, msg, n, nullptr))
        std::free(n);
}

// ---- a run ---------------------------------------------------------------------

struct RunArg {
    HLOG log;
    ULONG requestId;
    ULONG runReplyId;
    UTILEXECUTION *exec;
};

void LogFailedRecord(HLOG log, APIRET rc)
{
    if (rc != NO_ERROR)
        LogMessage(log, kLevelError, UTIL_LOG_ERROR, kSource, __LINE__, "UtilRecordUsage",
                   static_cast<unsigned long>(rc));
}

// One run of an execution: its result is its outcome (2005, 2006, 2014), or the
// code with which the run could not begin.
APIRET ProcessUtility(HLOG log, UTILEXECUTION *exec, PISOQ runQueue)
{
    const UTILRUNLIBRARY &lib = Library();
    PLIBSESSION session = nullptr;
    char when[48] = {};
    APIRET rc = lib.pfnOpen(exec, &session);
    if (rc == NO_ERROR) {
        UtilGmtText(UtilNow(), when, sizeof when);
        rc = lib.pfnRecord(log, session, exec, UTIL_TRUE, UTIL_RECORD_START, when);
    }
    APIRET result = rc;
    if (rc == NO_ERROR) {
        const PFNUTILSTEP step = StepOf(exec->request.sUtilKind);
        auto call = [&](void **state, BOOL32 stop) {
            return step ? step(log, session, state, exec, stop) : static_cast<APIRET>(UTIL_RC_UTIL_KIND);
        };
        void *state = nullptr;
        bool failed = false, stopped = false;
        for (;;) {
            if (call(&state, UTIL_FALSE) != NO_ERROR) {
                failed = true;
                break;
            }
            void *m = nullptr;
            ULONG kind = 0;
            BOOL32 go = UTIL_TRUE;
            const bool read = UtilReceiveMsg(runQueue, 0, &m, &kind) == NO_ERROR;
            UtilWindowCheck(read && kind == UTIL_KIND_MSG ? static_cast<UTILMSG *>(m) : nullptr, exec, UTIL_FALSE, &go);
            if (read)
                UtilFreeMsg(m);
            if (!go) {
                if (state) {
                    stopped = true;
                    failed = call(&state, UTIL_TRUE) != NO_ERROR;
                }
                break;
            }
            if (!state)
                break; // the work is done
        }
        UtilGmtText(UtilNow(), when, sizeof when);
        LogFailedRecord(log, lib.pfnRecord(log, session, exec, UTIL_FALSE, UTIL_RECORD_END, when));
        result = failed ? UTIL_RESULT_FAILED : stopped ? UTIL_RESULT_STOPPED : UTIL_RESULT_COMPLETED;
        // The outcome stands even when its record cannot be written.
        LogFailedRecord(log, lib.pfnRecord(log, session, exec, UTIL_TRUE, result, nullptr));
    }
    if (session)
        lib.pfnClose(session);
    return result;
}

void UtilProcessThread(void *p)
{
    std::unique_ptr<RunArg> arg(static_cast<RunArg *>(p));
    ULONG tid = DosQueryTid();
    LogMessage(arg->log, kLevelTrace, UTIL_LOG_RUN_THREAD, kSource, __LINE__, static_cast<unsigned long>(tid),
               "started");
    PISOQ queue = nullptr;
    ULONG queueId = 0;
    const APIRET created = UtilCreateQueue(&queue, &queueId);
    UTILREPLY *r = nullptr;
    APIRET sent = UtilBuildReply(UTIL_MSG_RUN_REPLY, &r, created, queueId);
    if (sent == NO_ERROR)
        sent = UtilSendToId(arg->runReplyId, r, UTIL_REPLY_LEN);
    if (created != NO_ERROR || sent != NO_ERROR) {
        // The server has no node for this run: it owns the execution and its queue is ours to drop.
        UtilDestroyQueue(queue, queueId);
        LogMessage(arg->log, kLevelTrace, UTIL_LOG_RUN_THREAD, kSource, __LINE__, static_cast<unsigned long>(tid),
                   "ended");
        return;
    }
    APIRET result = ProcessUtility(arg->log, arg->exec, queue);
    if (result > kReportedAbove) {
        ULONG code = result;
        (void)UtlPrbMsg(kPrbRunFailed, PRB_SEV_ERROR, kPrbComponent, kSource, __LINE__, code, nullptr, &tid,
                        "ProcessUtility", &code);
        LogMessage(arg->log, kLevelError, UTIL_LOG_RUN_THREAD_ERROR, kSource, __LINE__, static_cast<unsigned long>(tid),
                   "ProcessUtility", static_cast<unsigned long>(code));
    }
    // The last the run does with its log: once the server has the finished
    // message it may end and close the log.
    LogMessage(arg->log, kLevelTrace, UTIL_LOG_RUN_THREAD, kSource, __LINE__, static_cast<unsigned long>(tid), "ended");
    UTILMSG *done = nullptr;
    if (UtilBuildMessage(0, UTIL_MSG_FINISHED, &done, arg->exec->request.szServer, arg->exec->request.sUtilKind,
                         static_cast<int32_t>(result)) == NO_ERROR)
        (void)UtilSendToId(arg->requestId, done, UTIL_MSG_LEN);
}

// ---- the server ------------------------------------------------------------------

struct ThreadNode {
    char szServer[UTIL_NAME_LEN];
    int16_t sUtilKind;
    PISOQ queue;
    ULONG queueId;
    UTILEXECUTION *exec;
    ULONG ulReschedule;
};

bool NodeBefore(const ThreadNode &n, const char *server, int16_t kind)
{
    const int c = std::strcmp(n.szServer, server);
    return c < 0 || (c == 0 && n.sUtilKind < kind);
}

struct Server {
    PISOQ requestQueue = nullptr;
    ULONG requestId = 0;
    PISOQ runReplyQueue = nullptr;
    ULONG runReplyId = 0;
    ULONG terminateRequester = 0; // reply-queue id of the terminate request
    bool prbStarted = false;
    HLOG log = nullptr;
    HTIMER timer = nullptr;
    // The test setting's refusal of clears: the code and how many are left
    // (every clear while refusesEvery).
    ULONG clearRefusal = 0;
    ULONG clearRefusalsLeft = 0;
    bool refusesEvery = false;
    std::vector<ThreadNode> running;
    std::map<ULONG, ExecPtr> waiting;
    ULONG nextReference = 1;

    std::vector<ThreadNode>::iterator Find(const char *server, int16_t kind)
    {
        auto it = std::lower_bound(running.begin(), running.end(), 0,
                                   [&](const ThreadNode &n, int) { return NodeBefore(n, server, kind); });
        if (it != running.end() && std::strcmp(it->szServer, server) == 0 && it->sUtilKind == kind)
            return it;
        return running.end();
    }
};

APIRET Reply(ULONG queueId, uint16_t type, ULONG code)
{
    UTILREPLY *r = nullptr;
    if (APIRET rc = UtilBuildReply(type, &r, code, 0); rc != NO_ERROR)
        return rc;
    return UtilSendToId(queueId, r, UTIL_REPLY_LEN);
}

void ReportUnknown(Server &s, uint16_t type)
{
    ULONG t = type;
    (void)UtlPrbMsg(kPrbUnknownType, PRB_SEV_ERROR, kPrbComponent, kSource, __LINE__, UTIL_RC_BAD_TYPE, nullptr, &t);
    LogMessage(s.log, kLevelError, UTIL_LOG_BAD_TYPE, kSource, __LINE__, static_cast<unsigned>(type));
}

APIRET UtilCreateExecution(Server &s, const UTILMSG &m, ExecPtr &out)
{
    ULONG code = 0;
    switch (m.sUtilKind) {
    case UTIL_REORG: code = UTIL_KIND_CODE_REORG; break;
    case UTIL_STATS: code = UTIL_KIND_CODE_STATS; break;
    case UTIL_EXPIRED: code = UTIL_KIND_CODE_EXPIRED; break;
    case UTIL_ACTLOG: code = UTIL_KIND_CODE_ACTLOG; break;
    default: return UTIL_RC_UTIL_KIND;
    }
    auto *e = new (std::nothrow) UTILEXECUTION{};
    if (!e)
        return UTIL_RC_NO_MEMORY;
    ++g_executions;
    out.reset(e);
    e->pServerQueue = s.requestQueue;
    e->ulKindCode = code;
    e->request = m;
    e->request.ulReplyQueue = 0;
    return NO_ERROR;
}

// Starts a run thread for the execution and waits for it to have begun; the
// node then holds the execution. On failure the execution stays the caller's.
APIRET UtilBeginRun(Server &s, UTILEXECUTION *e)
{
    UtilFixWindowStart(e);
    try {
        s.running.reserve(s.running.size() + 1); // the node's room, before anything runs
    } catch (const std::bad_alloc &) {
        return UTIL_RC_NO_MEMORY;
    }
    auto *arg = new (std::nothrow) RunArg{s.log, s.requestId, s.runReplyId, e};
    if (!arg)
        return UTIL_RC_NO_MEMORY;
    if (CmnBeginThread(UtilProcessThread, UTIL_THREAD_STACK, arg, nullptr) == -1) {
        delete arg;
        return UTIL_RC_NO_THREAD;
    }
    void *raw = nullptr;
    ULONG kind = 0;
    APIRET rc = NO_ERROR;
    // The run thread answers once; until then it may use the execution.
    while ((rc = UtilReceiveMsg(s.runReplyQueue, kWaitForever, &raw, &kind)) != NO_ERROR)
        std::this_thread::sleep_for(kRetryPause);
    ULONG queueId = 0;
    if (kind == UTIL_KIND_REPLY) {
        rc = static_cast<UTILREPLY *>(raw)->ulReturnCode;
        queueId = static_cast<UTILREPLY *>(raw)->ulValue;
    } else {
        rc = UTIL_RC_BAD_TYPE;
    }
    UtilFreeMsg(raw);
    if (rc != NO_ERROR)
        return rc;
    ThreadNode node{};
    std::memcpy(node.szServer, e->request.szServer, UTIL_NAME_LEN);
    node.sUtilKind = e->request.sUtilKind;
    node.queue = static_cast<PISOQ>(UtilHandleFind(queueId));
    node.queueId = queueId;
    node.exec = e;
    node.ulReschedule = 1;
    auto at = std::lower_bound(s.running.begin(), s.running.end(), 0,
                               [&](const ThreadNode &n, int) { return NodeBefore(n, node.szServer, node.sUtilKind); });
    s.running.insert(at, node);
    Notify(*e, UTIL_WM_STARTED, 0);
    return NO_ERROR;
}

APIRET StopRun(const ThreadNode &n)
{
    UTILMSG *m = nullptr;
    if (APIRET rc = UtilBuildMessage(0, UTIL_MSG_END, &m, nullptr, 0, 0); rc != NO_ERROR)
        return rc;
    return UtilSendToId(n.queueId, m, UTIL_MSG_LEN);
}

APIRET RunOnce(Server &s, const UTILMSG &m)
{
    if (s.Find(m.szServer, m.sUtilKind) != s.running.end())
        return UTIL_RC_RUNNING;
    ExecPtr e;
    if (APIRET rc = UtilCreateExecution(s, m, e); rc != NO_ERROR)
        return rc;
    if (APIRET rc = UtilBeginRun(s, e.get()); rc != NO_ERROR)
        return rc;
    (void)e.release(); // the node holds it
    return NO_ERROR;
}

// Stops the runs of the name and kind (any kind for -1).
APIRET Stop(Server &s, const UTILMSG &m)
{
    APIRET rc = UTIL_RC_NOT_RUNNING;
    for (const ThreadNode &n : s.running) {
        if (std::strcmp(n.szServer, m.szServer) != 0 || (m.sUtilKind != kAnyKind && n.sUtilKind != m.sUtilKind))
            continue;
        const APIRET sent = StopRun(n);
        if (rc == UTIL_RC_NOT_RUNNING || sent != NO_ERROR)
            rc = sent;
    }
    return rc;
}

// Waits as an event of the timer; the map holds it until its time or a clear.
APIRET Wait(Server &s, ExecPtr e, BOOL32 fRescheduling)
{
    if (!e->ulReference) {
        e->ulReference = s.nextReference++;
        if (s.nextReference == 0)
            s.nextReference = 1;
    }
    const ULONG ref = e->ulReference;
    UTILEXECUTION *raw = e.get();
    try {
        s.waiting[ref] = std::move(e);
    } catch (const std::bad_alloc &) {
        return UTIL_RC_NO_MEMORY; // e, moved or not, is freed with its owner
    }
    APIRET rc = s.timer ? UtilScheduleNext(s.timer, raw, fRescheduling) : static_cast<APIRET>(ERROR_INVALID_HANDLE);
    if (rc != NO_ERROR)
        s.waiting.erase(ref);
    return rc;
}

APIRET Schedule(Server &s, const UTILMSG &m)
{
    ExecPtr e;
    if (APIRET rc = UtilCreateExecution(s, m, e); rc != NO_ERROR)
        return rc;
    return Wait(s, std::move(e), UTIL_FALSE);
}

// Cancels every pending start: the timer goes with its events, and the executions
// that waited on them are freed.
void DropSchedules(Server &s)
{
    if (s.timer)
        TimDestroyTimer(s.timer);
    s.timer = nullptr;
    s.waiting.clear();
}

APIRET Clear(Server &s)
{
    if (s.clearRefusal && (s.refusesEvery || s.clearRefusalsLeft > 0)) {
        if (!s.refusesEvery)
            --s.clearRefusalsLeft;
        return s.clearRefusal; // nothing cleared: the schedules stay
    }
    // The new timer first: a clear that fails must leave the schedules as they were,
    // not dropped with no timer to run later ones.
    HTIMER fresh = nullptr;
    if (const APIRET rc = TimCreateTimer(&fresh))
        return rc;
    for (ThreadNode &n : s.running)
        n.ulReschedule = 0;
    DropSchedules(s);
    s.timer = fresh;
    return NO_ERROR;
}

APIRET UtilRunFinished(Server &s, const UTILMSG &m, bool terminating)
{
    auto it = s.Find(m.szServer, m.sUtilKind);
    if (it == s.running.end()) {
        ULONG kind = static_cast<uint16_t>(m.sUtilKind);
        (void)UtlPrbMsg(kPrbNodeMissing, PRB_SEV_ERROR, kPrbComponent, kSource, __LINE__, UTIL_RC_NOT_RUNNING, nullptr,
                        m.szServer, &kind);
        LogMessage(s.log, kLevelError, UTIL_LOG_NODE_MISSING, kSource, __LINE__, m.szServer,
                   static_cast<unsigned>(static_cast<uint16_t>(m.sUtilKind)));
        return UTIL_RC_NOT_RUNNING;
    }
    const ThreadNode node = *it;
    s.running.erase(it);
    UtilDestroyQueue(node.queue, node.queueId);
    ExecPtr e(node.exec);
    Notify(*e, UTIL_WM_ENDED, static_cast<ULONG>(m.lResult));
    if (e->request.usScheduleType != 0 && node.ulReschedule && !terminating)
        return Wait(s, std::move(e), UTIL_TRUE);
    return NO_ERROR;
}

APIRET UtilScheduleFired(Server &s, const UTILMSG &m)
{
    auto it = s.waiting.find(m.ulReference);
    if (it == s.waiting.end())
        return NO_ERROR; // cleared after its event fired
    ExecPtr e = std::move(it->second);
    s.waiting.erase(it);
    const UTILMSG &r = e->request;
    // A day of month carried into the next month (the 31st of a 30-day month) is no start.
    if (r.usScheduleType == UTIL_SCHED_MONTHLY && r.usWeek == 0 && r.usDay != 32 &&
        UtilLocal(UtilNow()).tm_mday != r.usDay)
        return Wait(s, std::move(e), UTIL_FALSE);
    // While a run of the name and kind works, the execution waits for its next time.
    if (s.Find(r.szServer, r.sUtilKind) != s.running.end())
        return Wait(s, std::move(e), UTIL_FALSE);
    if (APIRET rc = UtilBeginRun(s, e.get()); rc != NO_ERROR)
        return rc;
    (void)e.release();
    return NO_ERROR;
}

// Stops every run and waits for their ends; requests meanwhile are answered 8060.
APIRET UtilTerminateServer(Server &s)
{
    for (const ThreadNode &n : s.running)
        (void)StopRun(n);
    DropSchedules(s);
    APIRET rc = NO_ERROR;
    while (!s.running.empty()) {
        void *raw = nullptr;
        ULONG kind = 0;
        if (UtilReceiveMsg(s.requestQueue, kWaitForever, &raw, &kind) != NO_ERROR) {
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        if (kind == UTIL_KIND_MSG) {
            const UTILMSG &m = *static_cast<UTILMSG *>(raw);
            if (m.usType == UTIL_MSG_FINISHED)
                rc = UtilRunFinished(s, m, true);
            else if (m.usType != UTIL_MSG_TIME && m.ulReplyQueue)
                rc = Reply(m.ulReplyQueue, static_cast<uint16_t>(m.usType + 1), UTIL_RC_TERMINATING);
        }
        UtilFreeMsg(raw);
    }
    return rc;
}

APIRET UtilRequestLoop(Server &s)
{
    for (;;) {
        void *raw = nullptr;
        ULONG kind = 0;
        APIRET rc = UtilReceiveMsg(s.requestQueue, kWaitForever, &raw, &kind);
        if (rc == UTIL_RC_BAD_TYPE)
            continue; // not one of the utilities' records: dropped by the reader
        if (rc != NO_ERROR)
            return rc;
        if (kind != UTIL_KIND_MSG) {
            // A reply names no one to answer.
            ReportUnknown(s, static_cast<UTILREPLY *>(raw)->usType);
            UtilFreeMsg(raw);
            continue;
        }
        const UTILMSG &m = *static_cast<UTILMSG *>(raw);
        bool end = false;
        switch (m.usType) {
        case UTIL_MSG_RUN: rc = Reply(m.ulReplyQueue, UTIL_MSG_RUN_REPLY, RunOnce(s, m)); break;
        case UTIL_MSG_STOP: rc = Reply(m.ulReplyQueue, UTIL_MSG_STOP_REPLY, Stop(s, m)); break;
        case UTIL_MSG_SCHEDULE: rc = Reply(m.ulReplyQueue, UTIL_MSG_SCHED_REPLY, Schedule(s, m)); break;
        case UTIL_MSG_CLEAR: rc = Reply(m.ulReplyQueue, UTIL_MSG_CLEAR_REPLY, Clear(s)); break;
        case UTIL_MSG_END:
            s.terminateRequester = m.ulReplyQueue;
            rc = UtilTerminateServer(s);
            end = true;
            break;
        case UTIL_MSG_FINISHED: rc = UtilRunFinished(s, m, false); break;
        case UTIL_MSG_TIME: rc = UtilScheduleFired(s, m); break;
        default: {
            ReportUnknown(s, m.usType);
            UTILREPLY *probe = nullptr;
            if (UtilBuildReply(m.usType, &probe, UTIL_RC_BAD_TYPE, 0) == NO_ERROR)
                rc = UtilSendToId(m.ulReplyQueue, probe, UTIL_REPLY_LEN);
            else
                rc = UTIL_RC_BAD_TYPE;
            break;
        }
        }
        UtilFreeMsg(raw);
        if (end || rc != NO_ERROR)
            return rc;
    }
}

// A decimal number from 1 to max, the whole text.
bool Number(const std::string &text, unsigned long max, ULONG *out)
{
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
    if (v == 0 || v > max)
        return false;
    *out = static_cast<ULONG>(v);
    return true;
}

// The test setting that makes this server refuse clears: "CODE[:COUNT]".
void ReadClearRefusal(Server &s)
{
    const char *value = std::getenv(kClearRefusalSetting);
    if (!value || !*value)
        return;
    const std::string text = value;
    const std::size_t colon = text.find(':');
    ULONG code = 0, count = 0;
    if (!Number(text.substr(0, colon), kMaxRefusalCode, &code) ||
        (colon != std::string::npos && !Number(text.substr(colon + 1), kMaxRefusals, &count))) {
        std::fprintf(stderr, "%s: \"%s\" is no CODE[:COUNT] (code 1 to %lu, count 1 to %lu); clears are done\n",
                     kClearRefusalSetting, value, kMaxRefusalCode, kMaxRefusals);
        return;
    }
    s.clearRefusal = code;
    s.clearRefusalsLeft = count;
    s.refusesEvery = colon == std::string::npos;
}

APIRET UtilServerInit(Server &s)
{
    ReadClearRefusal(s);
    APIRET rc = UtlPrbStrt(kPrbRegistration, &g_prbLevel);
    s.prbStarted = rc == NO_ERROR;
    if (rc == NO_ERROR) {
        char letters[kLogRandomLetters + 1] = {};
        CmnGenerateRandomString(letters, sizeof letters);
        const std::string file = std::string(kLogPrefix) + letters + kLogSuffix;
        rc = LogInit(kLogComponent, UtilLogMessageTable, file.c_str(), 0, &s.log);
    }
    if (rc == NO_ERROR)
        rc = UtilCreateQueue(&s.requestQueue, &s.requestId);
    if (rc == NO_ERROR)
        rc = UtilCreateQueue(&s.runReplyQueue, &s.runReplyId);
    if (rc == NO_ERROR)
        rc = TimCreateTimer(&s.timer);
    return rc;
}

// Requests that came after the loop's end are answered rather than left to wait.
void AnswerLeftovers(PISOQ queue)
{
    for (;;) {
        void *raw = nullptr;
        ULONG kind = 0;
        const APIRET rc = UtilReceiveMsg(queue, 0, &raw, &kind);
        if (rc == UTIL_RC_BAD_TYPE)
            continue;
        if (rc != NO_ERROR)
            return;
        if (kind == UTIL_KIND_MSG) {
            const UTILMSG &m = *static_cast<UTILMSG *>(raw);
            if (m.ulReplyQueue)
                (void)Reply(m.ulReplyQueue, static_cast<uint16_t>(m.usType + 1), UTIL_RC_TERMINATING);
        }
        UtilFreeMsg(raw);
    }
}

void UtilServerEnd(Server &s)
{
    DropSchedules(s);
    if (s.requestId) {
        UtilHandleDrop(s.requestId); // no sender reaches the queue from here on
        AnswerLeftovers(s.requestQueue);
    }
    UtilDestroyQueue(s.requestQueue, 0);
    UtilDestroyQueue(s.runReplyQueue, s.runReplyId);
    if (s.log)
        LogEnd(s.log);
    if (s.prbStarted)
        (void)UtlPrbStop();
}

} // namespace

void UtilServerThread(void *pArg)
{
    ULONG connector = 0;
    {
        std::unique_ptr<UTILSERVERARG> arg(static_cast<UTILSERVERARG *>(pArg));
        connector = arg->ulReplyQueue;
    }
    Server s;
    const APIRET setup = UtilServerInit(s);
    LogMessage(s.log, kLevelTrace, UTIL_LOG_TRACE, kSource, __LINE__, "Utilities Server: started");
    UTILREPLY *ready = nullptr;
    APIRET sent = UtilBuildReply(UTIL_MSG_READY, &ready, setup, s.requestId);
    if (sent == NO_ERROR)
        sent = UtilSendToId(connector, ready, UTIL_REPLY_LEN);
    APIRET result = NO_ERROR;
    if (sent == NO_ERROR && setup == NO_ERROR) {
        result = UtilRequestLoop(s);
        if (!s.running.empty())
            (void)UtilTerminateServer(s);
        LogMessage(s.log, kLevelTrace, UTIL_LOG_TRACE, kSource, __LINE__, "Utilities Server: ended");
    }
    const ULONG requester = s.terminateRequester;
    UtilServerEnd(s);
    if (requester)
        (void)Reply(requester, UTIL_MSG_ENDED, result);
}

void UtilFreeExecution(UTILEXECUTION *pExec)
{
    if (!pExec)
        return;
    explicit_bzero(pExec, sizeof *pExec);
    delete pExec;
    --g_executions;
}

KQZAPI long UtilExecutionCount(void)
{
    return g_executions.load();
}

KQZAPI void UtilSetStep(int16_t sUtilKind, PFNUTILSTEP pfnStep)
{
    if (sUtilKind >= UTIL_REORG && sUtilKind <= UTIL_ACTLOG)
        g_steps[sUtilKind].store(pfnStep);
}

KQZAPI void UtilSetRunLibrary(const UTILRUNLIBRARY *pLibrary)
{
    g_library.store(pLibrary);
}
