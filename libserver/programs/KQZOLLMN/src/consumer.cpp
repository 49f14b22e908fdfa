// The consumer thread: the library server's notice board <server>CONS.
//
// One notice at a time, in the order they arrive. Notices that change the
// processor pool or stop the board are taken only from the process that the
// isolator names as the session's partner when that process is the one the
// notice is about (a processor's own notices) or one of this server's own
// (the stop); anything else is dropped and logged, so a client that learned
// the endpoint's name cannot fail, free or stop anything.
//
// Monitors register with their own isolator server; the consumer opens a
// session to each and forwards every notice of interest as a 1086-byte event,
// or posts it to a window of this process. A monitor that registers again or
// deregisters loses its record at once. A failed delivery is not reported
// and never stops the other monitors or the board. A monitor of another
// machine that the network table does not name gets an entry made from its
// registration, held only while its record stands (given up with the record,
// when its session cannot be opened, and with the board's connection); at
// most kqz::li::FarMonitorLimit() such monitors are served at once, a
// registration beyond is refused. At most kMonitorsMax monitors of any kind
// are served at once, and one whose endpoint or window has gone loses its
// record at the next event, so monitors that end without deregistering
// leave nothing behind.
//
// If the thread ends for any reason its consumer event is posted, so that
// shutdown never waits for a board that is gone; while it could not register
// its endpoint it never posts it (start-up then fails on its wait).
#include "consumer.h"

#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzlli.h"
#include "kqzmem.h"
#include "kqzprb.h"
#include "kqzstor.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <list>
#include <string>

namespace kqz::llmn {
namespace {

void Report(APIRET code, ULONG secondary, ULONG line, const char *a = nullptr, const char *b = nullptr)
{
    (void)LLsPrbMSG(code, 2, secondary, nullptr, kSource, line, a, b, nullptr, nullptr);
}

bool SameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool Printable(const std::string &s, bool allowEmpty)
{
    if (s.empty())
        return allowEmpty;
    for (unsigned char ch : s)
        if (ch <= ' ' || ch >= 0x7f)
            return false;
    return true;
}

// A monitor's network fields as its registration gives them: a queue on this
// machine needs no more; a far monitor names its host (or partner) and its
// port (or mode).
bool NetworkFieldsOk(const Registration &r)
{
    switch (r.netType) {
    case 'Q': return Printable(r.netId, true) && Printable(r.netParm, true);
    case 'T': {
        if (!Printable(r.netId, false) || r.netParm.empty() || r.netParm.size() > 5)
            return false;
        unsigned long port = 0;
        for (char ch : r.netParm) {
            if (ch < '0' || ch > '9')
                return false;
            port = port * 10 + static_cast<unsigned long>(ch - '0');
        }
        return port > 0 && port <= 65535;
    }
    case 'A': return Printable(r.netId, false) && Printable(r.netParm, false);
    default: return false;
    }
}

struct Monitor {
    std::string name;
    std::string netId, netParm;
    char netType = 0;
    ISOSESSION *session = nullptr;
    bool window = false;
    HWND hwnd = 0;
    // The network-table entry made from its registration (empty: none),
    // held while the monitor is served.
    std::string entry;
};

// A monitor that does not take its session within this time is not served: the
// board never waits long for a watcher.
constexpr ULONG kMonitorOpenMs = 10000;

class Consumer {
public:
    explicit Consumer(ConsumerSetup &setup) : s_(setup) {}
    void Run();

private:
    bool Open();
    void Close();
    // One notice: false ends the loop.
    bool Take(void *msg, ULONG cb, HISO from);
    bool FromProcessor(HISO from, const std::string &name, uint32_t *pid);
    bool Statistics(const void *msg, ULONG cb, HISO from);
    bool Failure(const void *msg, ULONG cb, HISO from);
    void Ready(const void *msg, ULONG cb, HISO from);
    void Expression(const void *msg, ULONG cb);
    // Registers a reported shape with the tables held: 0 or the registration's
    // code; *submit whether the view's module is to be built now.
    int32_t RegisterShape(const QueryExprNotice &q, bool *submit);
    void LLsRegisterMonitor(const void *msg, ULONG cb, HISO from);
    void Deregister(const void *msg, ULONG cb, HISO from);
    bool MonitorPeerOk(const Registration &r, HISO from);
    void DropMonitor(const std::string &name);
    void LLsNotifyMonitors(const void *msg, ULONG cb, uint32_t value);
    // Ends a monitor's session without waiting for the monitor to acknowledge it.
    void EndMonitorSession(Monitor &m)
    {
        if (m.session)
            (void)IsoDeferredEndClient(conn_, m.session, 0);
        m.session = nullptr;
        DropEntry(m.entry);
    }
    // Gives up a network-table entry made for a monitor no longer served.
    void DropEntry(std::string &entry)
    {
        if (!entry.empty())
            (void)IsoDeleteNetServer(conn_, entry.c_str());
        entry.clear();
    }
    // Every monitor gets the event; one that is gone loses its record.
    void Forward(const MonitorEvent &e);
    // false when the monitor is gone: its endpoint or its window.
    bool Deliver(Monitor &m, const MonitorEvent &e);

    ConsumerSetup &s_;
    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *server_ = nullptr;
    ConsumerCounters counters_;
    std::list<Monitor> monitors_;
    bool stop_ = false;
    // The registration's own session block and database connection (opened at the first shape).
    LS_SESSION_DATA block_{};
    bool database_ = false;
};

bool Consumer::Open()
{
    const std::string name = ConsumerName(s_.server);
    if (LLsIsoConnect(s_.log, name.c_str(), &conn_) != NO_ERROR) {
        Report(kRcInternal, 0, __LINE__, "LLsIsoConnect", name.c_str());
        return false;
    }
    if (APIRET rc = LLsIsoInitServer(s_.log, name.c_str(), conn_, &server_)) {
        Report(kRcInternal, rc, __LINE__, "LLsIsoInitServer", name.c_str());
        return false;
    }
    return true;
}

void Consumer::Close()
{
    for (Monitor &m : monitors_)
        EndMonitorSession(m);
    monitors_.clear();
    if (server_ && LLsIsoEndServer(s_.log, conn_, server_) != NO_ERROR)
        Report(kRcInternal, 0, __LINE__, "LLsIsoEndServer");
    server_ = nullptr;
    if (conn_)
        (void)LLsIsoDisconnect(s_.log, conn_);
    conn_ = nullptr;
    if (database_)
        (void)LdbStopUsingDatabase();
    database_ = false;
}

void Consumer::Run()
{
    counters_.sharedMemory = s_.sharedMemoryInUse ? s_.sharedMemoryInUse : MemMemoryUsed(s_.server.c_str());
    // The block is copied before the jobber's session is opened in it; the
    // registration sends nothing on the block's sessions.
    if (s_.session) {
        block_ = *s_.session;
        block_.hJobberSession = nullptr;
        block_.hConsumerSession = nullptr;
    }
    if (!Open()) {
        Close();
        return;
    }
    (void)DosPostEventSem(s_.consumerEvent);
    while (!stop_) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = LLsIsoReceive(s_.log, server_, &msg, &cb, SEM_INDEFINITE_WAIT, &from);
        // A sender that ended or a session that is gone concerns only that sender.
        if (rc == ISO_RC_TIMEOUT || rc == ISO_RC_CLIENT_LOST || rc == ISO_RC_UNKNOWN_HANDLE)
            continue;
        if (rc != NO_ERROR || !msg) {
            Report(kRcInternal, rc, __LINE__, "LLsIsoReceive");
            break;
        }
        const bool go = Take(msg, cb, from);
        if (IsoFreeMsg(server_, msg) != NO_ERROR) {
            Report(kRcInternal, 0, __LINE__, "IsoFreeMsg");
            break;
        }
        if (!go)
            break;
    }
    Close();
    (void)DosPostEventSem(s_.consumerEvent);
}

bool Consumer::Take(void *msg, ULONG cb, HISO from)
{
    const uint16_t code = NoticeCode(msg, cb);
    if (!NoticeSizeOk(msg, cb)) {
        Report(kRcInternal, cb, __LINE__, "notice size", std::to_string(code).c_str());
        return true;
    }
    switch (code) {
    case kNtcRegister: LLsRegisterMonitor(msg, cb, from); return true;
    case kNtcDeregister: Deregister(msg, cb, from); return true;
    case kNtcViewGenEnded:
    case kNtcViewGenStarted:
    case kNtcJobberWaiting:
    case kNtcJobberEnding:
    case kNtcAttrGenStarted:
    case kNtcAttrGenEnded:
    case kNtcLoggedOn:
    case kNtcLoggedOff:
    case kNtcPassed:
    case kNtcPassFailed: {
        Control c;
        (void)DecodeControl(msg, cb, c);
        LLsNotifyMonitors(msg, cb, c.value);
        return true;
    }
    case kNtcReady: Ready(msg, cb, from); return true;
    case kNtcQueryExpr: {
        // Only the server's children report searches: a stranger's notice would
        // store shapes and have modules built.
        PID pid = 0;
        if (IsoQueryPartnerPid(from, &pid) != NO_ERROR || !s_.pool || !s_.pool->IsOwnProcess(pid)) {
            Report(kRcInternal, pid, __LINE__, "search notice from a stranger");
            return true;
        }
        Expression(msg, cb);
        return true;
    }
    case kNtcEnded: return Statistics(msg, cb, from);
    case kNtcFailed: return Failure(msg, cb, from);
    case kNtcStop: {
        PID pid = 0;
        if (IsoQueryPartnerPid(from, &pid) != NO_ERROR || !s_.pool || !s_.pool->IsOwnProcess(pid)) {
            Report(kRcInternal, pid, __LINE__, "stop from a stranger");
            return true;
        }
        stop_ = true;
        LLsNotifyMonitors(msg, cb, 0);
        return true;
    }
    case kNtcTick:
        LLsNotifyMonitors(msg, cb, 0);
        counters_.blocks = 0;
        counters_.milliseconds = 0;
        return true;
    default: return true;
    }
}

// Whether the session's partner is the processor of that name; *pid its process id.
bool Consumer::FromProcessor(HISO from, const std::string &name, uint32_t *pid)
{
    PID partner = 0;
    *pid = s_.pool ? s_.pool->ProcessIdOf(name) : 0;
    if (IsoQueryPartnerPid(from, &partner) == NO_ERROR && partner != 0 && partner == *pid)
        return true;
    Report(kRcInternal, partner, __LINE__, "notice from a stranger", name.c_str());
    return false;
}

bool Consumer::Statistics(const void *msg, ULONG cb, HISO from)
{
    kqz::llmn::Statistics st;
    uint32_t pid = 0;
    if (!DecodeStatistics(msg, cb, st) || !FromProcessor(from, st.processor, &pid))
        return true;
    counters_.blocks += st.blocks;
    counters_.milliseconds += st.milliseconds;
    for (const OrderTime &e : st.entries)
        counters_.orders += e.count;
    if (LLsAddOrderTimes(st.entries, counters_.totals) != 0) {
        Report(kRcNoStorage, 0, __LINE__, "LLsAddOrderTimes");
        return false;
    }
    if (s_.debugMode != 0)
        (void)LLsWriteStatistics(s_.statsFile, counters_);
    switch (s_.pool->MakeDormant(st.processor, &pid)) {
    case PoolChange::Changed: LLsNotifyMonitors(msg, cb, pid); return true;
    case PoolChange::Unchanged: return true;
    case PoolChange::Unknown: Report(kRcInternal, 0, __LINE__, "no processor", st.processor.c_str()); return false;
    case PoolChange::Broken: Report(kRcSemaphore, 0, __LINE__, "Request", "PMT Ram Sem (1)"); return false;
    }
    return false;
}

bool Consumer::Failure(const void *msg, ULONG cb, HISO from)
{
    Control c;
    (void)DecodeControl(msg, cb, c);
    uint32_t pid = 0;
    if (c.name == "LOGGER") {
        // Nothing of this server sends it; it is noted and the board goes on.
        Report(kRcInternal, 0, __LINE__, "LOGGER");
        return true;
    }
    if (!FromProcessor(from, c.name, &pid))
        return true;
    switch (s_.pool->MarkFailed(c.name, &pid)) {
    case PoolChange::Changed:
        LLsNotifyMonitors(msg, cb, pid);
        if (s_.mainWindow)
            (void)WinPostMsg(s_.mainWindow, kWmProcessorFailed, MPFROMLONG(pid), MPVOID);
        return true;
    case PoolChange::Unchanged: return true;
    case PoolChange::Unknown: Report(kRcInternal, 0, __LINE__, "no processor", c.name.c_str()); return false;
    case PoolChange::Broken: Report(kRcSemaphore, 0, __LINE__, "Request", "PMT Ram Sem (2)"); return false;
    }
    return false;
}

void Consumer::Ready(const void *msg, ULONG cb, HISO from)
{
    Control c;
    (void)DecodeControl(msg, cb, c);
    uint32_t pid = 0;
    if (FromProcessor(from, c.name, &pid))
        LLsNotifyMonitors(msg, cb, pid);
}

void Consumer::Expression(const void *msg, ULONG cb)
{
    QueryExprNotice q;
    if (!DecodeQueryExpr(msg, cb, q))
        return;
    // The tick stops while the tables are held, as the distributor would wait on them.
    if (s_.distributorWindow)
        (void)WinPostMsg(s_.distributorWindow, kWmTimerStop, MPVOID, MPVOID);
    bool current = false;
    if (!s_.pool || s_.pool->TakeExpressionTables(&current) != 0) {
        Report(kRcSemaphore, 0, __LINE__, "Request", "Query Exprs");
    } else {
        // A table that is not current is reloaded whole anyway.
        bool submit = false;
        int32_t rc = current ? RegisterShape(q, &submit) : 0;
        // The job is asked for only once the use is committed, so that the jobber reads it.
        if (current && rc == 0)
            rc = LdbCommit();
        // Stale before the rollback, which ends the marks with the unit of work.
        if (current && rc != 0) {
            (void)LLiInvalidateMemoryTable(&block_, LS_TABLE_STATQRYS);
            (void)LLiInvalidateMemoryTable(&block_, LS_TABLE_QRYEXPR);
            (void)LdbRollback();
        }
        s_.pool->ReleaseExpressionTables();
        if (current && rc == 0 && submit) {
            uint8_t data[LLS_JOB_DATA_SIZE] = {};
            field::Put16(data, q.view);
            if (APIRET sent = s_.pool->SubmitJob(LLS_JOB_GENERATE_VIEW, data))
                Report(kRcInternal, sent, __LINE__, "LLsSubmitJob", std::to_string(q.view).c_str());
        }
    }
    if (s_.distributorWindow)
        (void)WinPostMsg(s_.distributorWindow, kWmTimerStart, MPVOID, MPVOID);
}

int32_t Consumer::RegisterShape(const QueryExprNotice &q, bool *submit)
{
    if (!s_.session)
        return kRcInternal;
    if (!database_) {
        if (const int32_t sql = LdbStartUsingDatabase(s_.database.c_str(), 'S')) {
            Report(kRcInternal, static_cast<ULONG>(sql), __LINE__, "LdbStartUsingDatabase", s_.database.c_str());
            return kRcInternal;
        }
        database_ = true;
    }
    std::vector<LS_EXPR_ENTRY> entries;
    for (const ExprNode &n : q.nodes) {
        LS_EXPR_ENTRY e{};
        e.usOperator = n.op;
        e.lAttrId = n.attr;
        e.lSecondAttrId = n.value;
        entries.push_back(e);
    }
    int32_t ask = 0;
    const int32_t rc = LLsRegisterStaticQuery(&block_, static_cast<int16_t>(q.view),
                                              static_cast<uint16_t>(entries.size()), q.mode, entries.data(), &ask);
    *submit = ask != 0;
    return rc;
}

// A monitor's name is its workstation, ".", and its server: the workstation must
// be the one the isolator knows for the session it registers on.
bool Consumer::MonitorPeerOk(const Registration &r, HISO from)
{
    char ws[ISO_WSID_LEN] = {};
    const size_t dot = r.monitor.rfind('.');
    if (dot == std::string::npos || dot == 0 || IsoQueryClientWsId(from, ws) != NO_ERROR ||
        !SameName(r.monitor.substr(0, dot), ws)) {
        Report(kRcInternal, 0, __LINE__, "monitor from another workstation", r.monitor.c_str());
        return false;
    }
    return true;
}

void Consumer::DropMonitor(const std::string &name)
{
    for (auto it = monitors_.begin(); it != monitors_.end();) {
        if (SameName(it->name, name)) {
            EndMonitorSession(*it);
            it = monitors_.erase(it);
        } else {
            ++it;
        }
    }
}

void Consumer::LLsRegisterMonitor(const void *msg, ULONG cb, HISO from)
{
    Registration r;
    (void)DecodeRegistration(msg, cb, r);
    auto *reply = static_cast<uint8_t *>(IsoAllocMsg(from, LLS_MSG_APPL, kRegistrationSize));
    if (!reply)
        return;
    Registration answer;
    answer.code = kNtcRefused;
    answer.monitor = r.monitor;
    PID partner = 0;
    bool ok = MonitorPeerOk(r, from) && NetworkFieldsOk(r) && IsoQueryPartnerPid(from, &partner) == NO_ERROR;
    // A window handle carries a message's address only within this process.
    if (ok && r.windowDelivery && (partner != DosQueryPid() || r.window == 0))
        ok = false;
    std::string entry;
    if (ok) {
        DropMonitor(r.monitor);
        ok = monitors_.size() < kMonitorsMax;
    }
    if (ok) {
        char type = 0;
        char netId[ISO_NETID_LEN] = {}, parm[ISO_NETPARM_LEN] = {};
        const APIRET rc = IsoGetNetID(conn_, r.monitor.c_str(), &type, netId, parm);
        if (rc == ISO_RC_NOT_IN_TABLE && r.netType != 'Q') {
            // Each far monitor holds an entry of the isolator's table while it
            // is served; so many at most.
            const size_t held = static_cast<size_t>(
                std::count_if(monitors_.begin(), monitors_.end(), [](const Monitor &m) { return !m.entry.empty(); }));
            char made[ISO_NAME_LEN] = {};
            ok = held < kqz::li::FarMonitorLimit() &&
                 IsoCreateNetServer(conn_, r.monitor.c_str(), r.netType, r.netId.c_str(), r.netParm.c_str(), made) ==
                     NO_ERROR;
            if (ok)
                entry = made;
        } else if (rc != NO_ERROR && rc != ISO_RC_NOT_IN_TABLE) {
            ok = false;
        }
    }
    if (ok) {
        answer.code = kNtcRegistered;
        answer.processors = s_.pool ? s_.pool->ProcessorCount() : 0;
    }
    EncodeRegistration(reply, answer);
    Monitor m{r.monitor, r.netId, r.netParm, r.netType, nullptr, r.windowDelivery != 0, r.window, entry};
    if (IsoSend(from, 0, kRegistrationSize, reply, ISO_SEND_WHOLE) != NO_ERROR) {
        (void)IsoFreeMsg(from, reply);
        DropEntry(m.entry);
        return;
    }
    if (!ok)
        return;
    std::string name = r.monitor;
    if (IsoInitClient2(conn_, name.data(), nullptr, ISO_EP_QUEUE, 0, 0, &m.session, ISO_PRIORITY_NONE,
                       kMonitorOpenMs) != NO_ERROR) {
        Report(kRcInternal, 0, __LINE__, "monitor not reached", r.monitor.c_str());
        DropEntry(m.entry);
        return;
    }
    monitors_.push_back(std::move(m));
}

void Consumer::Deregister(const void *msg, ULONG cb, HISO from)
{
    Registration r;
    if (DecodeRegistration(msg, cb, r) && MonitorPeerOk(r, from))
        DropMonitor(r.monitor);
}

void Consumer::LLsNotifyMonitors(const void *msg, ULONG cb, uint32_t value)
{
    MonitorEvent e;
    e.code = NoticeCode(msg, cb);
    e.value = value;
    e.blocks = static_cast<uint16_t>(std::min<uint32_t>(counters_.blocks, UINT16_MAX));
    e.milliseconds = counters_.milliseconds;
    MonitorEvent gen;
    if (e.code == kNtcViewGenEnded || e.code == kNtcViewGenStarted || e.code == kNtcAttrGenStarted ||
        e.code == kNtcAttrGenEnded) {
        if (DecodeMonitorEvent(msg, cb, gen)) {
            e.number = gen.number;
            e.name = gen.name;
            e.name2 = gen.name2;
            e.status = gen.status;
        }
    }
    Forward(e);
}

void Consumer::Forward(const MonitorEvent &e)
{
    for (auto it = monitors_.begin(); it != monitors_.end();) {
        if (Deliver(*it, e)) {
            ++it;
            continue;
        }
        Report(kRcInternal, 0, __LINE__, "monitor gone", it->name.c_str());
        EndMonitorSession(*it);
        it = monitors_.erase(it);
    }
}

bool Consumer::Deliver(Monitor &m, const MonitorEvent &e)
{
    if (m.window) {
        // A window of this process: the window gives the block back.
        void *ev = NewWindowEvent();
        if (!ev)
            return true;
        EncodeMonitorEvent(ev, e);
        if (WinPostMsg(m.hwnd, kWmMonitorEvent, MPFROMLONG(kEventSize), MPFROMP(ev)))
            return true;
        FreeWindowEvent(ev);
        return WinIsWindow(0, m.hwnd) != FALSE;
    }
    auto *ev = static_cast<uint8_t *>(IsoAllocMsg(m.session, LLS_MSG_APPL, kEventSize));
    if (!ev)
        return true;
    EncodeMonitorEvent(ev, e);
    const APIRET rc = IsoSend(m.session, 0, kEventSize, ev, ISO_SEND_WHOLE);
    if (rc == NO_ERROR)
        return true;
    (void)IsoFreeMsg(m.session, ev);
    return rc != ISO_RC_SERVER_LOST && rc != ISO_RC_UNKNOWN_HANDLE;
}

std::atomic<size_t> g_windowEventsOut{0};

} // namespace

void *NewWindowEvent()
{
    if (g_windowEventsOut.fetch_add(1) >= kWindowEventsMax) {
        g_windowEventsOut.fetch_sub(1);
        return nullptr;
    }
    void *ev = std::calloc(1, kEventSize);
    if (!ev) {
        g_windowEventsOut.fetch_sub(1);
        return nullptr;
    }
    auto *head = static_cast<ISOMSGHDR *>(ev);
    head->ulSize = kEventSize;
    head->usCode = LLS_MSG_APPL;
    return ev;
}

void FreeWindowEvent(void *event)
{
    if (!event)
        return;
    std::free(event);
    g_windowEventsOut.fetch_sub(1);
}

size_t WindowEventsOut()
{
    return g_windowEventsOut.load();
}
} // namespace kqz::llmn

using namespace kqz::llmn;

extern "C" {

void LLsConsumerThread(void *pSetup)
{
    if (!pSetup) {
        Report(kRcInternal, 0, __LINE__, "LLsConsumerThread");
        return;
    }
    Consumer(*static_cast<ConsumerSetup *>(pSetup)).Run();
}

APIRET LLsStartConsumer(ConsumerSetup *pSetup)
{
    if (!pSetup)
        return kRcThread;
    return LLsCreateThread(pSetup->log, LLsConsumerThread, 50000, pSetup) == 0 ? 0 : kRcThread;
}

APIRET LLsConsumeProcessor(HLOG hLog, const char *pszCaller, ConsumerPool *pPool, ISOCONNECTION *pConn,
                           ISOSESSION *pSession, const char *pszProcessor)
{
    if (!pPool || !pSession || !pszProcessor)
        return kRcInternal;
    auto *m = static_cast<uint8_t *>(LLsIsoAllocateMsg(hLog, pSession, kControlSize));
    if (!m)
        return kRcNoStorage;
    EncodeControl(m, Control{kNtcStopProcessor, {}, 0});
    if (LLsIsoSend(hLog, pSession, m, kControlSize, ISO_SEND_WHOLE) != NO_ERROR) {
        (void)LLsIsoDeallocateMsg(hLog, pSession, m);
        return kRcInternal;
    }
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    const APIRET rc = LLsIsoReceive(hLog, pSession, &answer, &cb, 60000, &from);
    Control c;
    const bool ok = rc == NO_ERROR && DecodeControl(answer, cb, c) && c.code == kNtcStopProcessor;
    if (answer && LLsIsoDeallocateMsg(hLog, pSession, answer) != NO_ERROR)
        return kRcInternal;
    if (!ok) {
        Report(kRcInternal, rc, __LINE__, "no answer to stop", pszProcessor);
        return kRcInternal;
    }
    if (LLsIsoEndClient(hLog, pConn, pSession) != NO_ERROR)
        return kRcInternal;
    switch (pPool->MakeInanimate(pszProcessor, pszCaller)) {
    case PoolChange::Changed:
    case PoolChange::Unchanged: return 0;
    case PoolChange::Broken: Report(kRcSemaphore, 0, __LINE__, "Request", "PMT Ram Sem (3)"); return kRcSemaphore;
    case PoolChange::Unknown: break;
    }
    return kRcInternal;
}
}
