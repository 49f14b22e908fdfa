// The consumer thread: the one place that hears from the server's processes.
// On "<server>CONS" it takes the processors' dormant and abnormal-end
// reports, the distributor's hand-outs and ticks, the children's state
// reports and the monitor clients' registrations; it keeps the processor
// table current and forwards each event, with the requests and busy time of
// the sessions ended since the last tick, to every registered monitor client.
//
// A message it cannot place (an unknown opcode, a name no processor has, a
// wrong size) is traced and dropped: one stray message must not stop the
// server from serving. The loop ends only on the shutdown message or when the
// endpoint fails. A client that registers again reuses its entry, active or
// not, so the list never grows past the clients there are. A client of
// another machine that the network table does not name is reached through an
// entry the consumer makes for it from its registration; the entry is held
// only while the client is served (given up when its session cannot be
// opened, when it withdraws or registers anew, and with the consumer's
// connection), and at most kqz::li::FarMonitorLimit() such clients are served
// at once: a registration beyond is refused.
#include "mnint.h"

#include "kqzstor.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace kqz::lbmn {

namespace {

constexpr ULONG kClientSessionMs = 5000;
// A test setting: the consumer waits this many milliseconds before it takes
// the shutdown message, so that a test sees a consumer that does not answer.
constexpr const char *kShutdownDelaySetting = "KQZLBMNCONSDELAY";

LBS_MONITOR_CLIENT *FindClient(LBS_MONITOR_ANCHOR *a, const char *name)
{
    for (LBS_MONITOR_CLIENT &c : a->clients)
        if (strncasecmp(c.szName, name, sizeof c.szName) == 0)
            return &c;
    return nullptr;
}

// Ends the consumer's session to a client without waiting for the client to
// acknowledge it: a client that does not read its endpoint never holds the consumer.
void EndClientSession(LBS_MONITOR_ANCHOR *a, LBS_MONITOR_CLIENT &c)
{
    if (c.hSession)
        (void)IsoDeferredEndClient(a->hConsumerConn, c.hSession, 0);
    c.hSession = nullptr;
    c.fActive = false;
}

// Gives up the network-table entry made for a client that is no longer served.
void DropEntry(LBS_MONITOR_ANCHOR *a, LBS_MONITOR_CLIENT &c)
{
    if (c.szEntry[0])
        (void)IsoDeleteNetServer(a->hConsumerConn, c.szEntry);
    c.szEntry[0] = '\0';
}

size_t EntriesHeld(const LBS_MONITOR_ANCHOR *a)
{
    return static_cast<size_t>(
        std::count_if(a->clients.begin(), a->clients.end(), [](const LBS_MONITOR_CLIENT &c) { return c.szEntry[0]; }));
}

// Sends the reply on the registration's session: accepted with the
// processors' number, or refused.
void Reply(HISO resp, void *reply, uint16_t opcode, uint16_t maxProcessors)
{
    LBS_MONITOR_FIELDS f{};
    f.usOpcode = opcode;
    f.usMaxProcessors = maxProcessors;
    LbsEncodeMonitorMsg(reply, &f);
    if (LbsIsoSend(resp, reply, LBS_MONITOR_MSG_SIZE, ISO_SEND_WHOLE) != 0)
        (void)LbsIsoDeallocateMsg(resp, reply);
}

} // namespace

// Registers or withdraws a monitor client: 0 handled, 1 refused, 7449 when
// no reply could be had.
APIRET LbsRegisterMonitorClient(LBS_MONITOR_ANCHOR *a, const LBS_MONITOR_FIELDS &m, HISO resp)
{
    if (m.usOpcode == LBSOPCODE_MONITOR_DISCONNECT) {
        LBS_MONITOR_CLIENT *c = FindClient(a, m.szName);
        if (c && c->fActive)
            EndClientSession(a, *c);
        if (c)
            DropEntry(a, *c);
        return 0;
    }
    LBS_MONITOR_CLIENT *entry = FindClient(a, m.szName);
    if (entry && entry->fActive)
        EndClientSession(a, *entry);
    if (entry)
        DropEntry(a, *entry);
    void *reply = LbsIsoAllocateMsg(resp, LBS_MONITOR_MSG_SIZE);
    if (!reply)
        return 7449;
    char type = 0, netId[ISO_NETID_LEN] = {}, second[ISO_NETPARM_LEN] = {};
    const APIRET known = IsoGetNetID(a->hConsumerConn, m.szName, &type, netId, second);
    // A client of this machine ('Q', no identification) is reached without an entry.
    const bool local = m.chNetType == 'Q' || m.chNetType == 0 || m.szNetId[0] == '\0';
    // The name the consumer's session goes to: the client's, or the network
    // table's entry made for it from the message.
    char target[ISO_NAME_LEN] = {};
    std::snprintf(target, sizeof target, "%s", m.szName);
    bool made = false;
    if (known == ISO_RC_NOT_IN_TABLE && !local) {
        if (EntriesHeld(a) >= kqz::li::FarMonitorLimit() ||
            LbsIsoCreateNetServer(a->hConsumerConn, m.szName, m.chNetType, m.szNetId, m.szNetId2, target) != 0) {
            Reply(resp, reply, LBSOPCODE_MONITOR_REFUSED, 0);
            return 1;
        }
        made = true;
    } else if (known != NO_ERROR && known != ISO_RC_NOT_IN_TABLE) {
        Reply(resp, reply, LBSOPCODE_MONITOR_REFUSED, 0);
        return 1;
    }
    if (!entry) {
        a->clients.push_back({});
        entry = &a->clients.back();
    }
    std::snprintf(entry->szName, sizeof entry->szName, "%s", m.szName);
    std::snprintf(entry->szNetId, sizeof entry->szNetId, "%s", m.szNetId);
    std::snprintf(entry->szNetId2, sizeof entry->szNetId2, "%s", m.szNetId2);
    entry->chNetType = m.chNetType;
    entry->fWindow = m.fWindow;
    entry->hwnd = m.hwnd;
    std::snprintf(entry->szEntry, sizeof entry->szEntry, "%s", made ? target : "");
    Reply(resp, reply, LBSOPCODE_MONITOR_ACCEPTED, a->usMaxProcessors);
    // A client that does not take the session in time stays inactive: the
    // consumer never waits on one client for long.
    ISOSESSION *s = nullptr;
    if (IsoInitClient2(a->hConsumerConn, target, nullptr, ISO_EP_QUEUE, 0, 0, &s, ISO_PRIORITY_NONE,
                       kClientSessionMs) == NO_ERROR) {
        entry->hSession = s;
        entry->fActive = true;
    } else {
        entry->hSession = nullptr;
        entry->fActive = false;
        DropEntry(a, *entry);
    }
    return 0;
}

void LbsForwardToMonitorClients(LBS_MONITOR_ANCHOR *a, const LBS_NOTICE_FIELDS &event)
{
    LBS_NOTICE_FIELDS n{};
    n.ctl.usOpcode = event.ctl.usOpcode;
    n.ctl.ulPid = event.ctl.ulPid;
    std::memcpy(n.ctl.szName, event.ctl.szName, sizeof n.ctl.szName);
    n.usRequests = static_cast<uint16_t>(a->ulStatRequests);
    n.ulBusyMs = a->ulStatBusyMs;
    for (LBS_MONITOR_CLIENT &c : a->clients) {
        if (!c.fActive)
            continue;
        if (c.fWindow) {
            // A window of this process: the notice is the window's to free (CmnFreeStorage).
            void *msg = CmnGetStorage(LBS_CTLMSG_SIZE);
            if (!msg)
                continue;
            std::memset(msg, 0, sizeof(ISOMSGHDR));
            LbsEncodeMonitorNotice(msg, LBS_CTLMSG_SIZE, &n);
            if (!WinPostMsg(c.hwnd, LBS_WM_ISOLATOR, MPFROMLONG(LBS_CTLMSG_SIZE), MPFROMP(msg)))
                (void)CmnFreeStorage(msg);
            continue;
        }
        void *msg = LbsIsoAllocateMsg(c.hSession, LBS_CTLMSG_SIZE);
        if (!msg)
            continue;
        LbsEncodeMonitorNotice(msg, LBS_CTLMSG_SIZE, &n);
        if (LbsIsoSend(c.hSession, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE) != 0)
            (void)LbsIsoDeallocateMsg(c.hSession, msg);
    }
}

namespace {

// A processor reported the end of its session.
void ProcessorDormant(LBS_MONITOR_ANCHOR *a, LBS_NOTICE_FIELDS &n)
{
    std::lock_guard lk(a->pool);
    a->ulStatRequests += n.usRequests;
    a->ulStatBusyMs += n.ulBusyMs;
    LBS_PROCESSOR *p = LbsFindProcessorByName(n.ctl.szName, a);
    if (!p) {
        Trace(std::string("a dormant report of no processor was dropped: ") + n.ctl.szName);
        return;
    }
    // Only a serving processor becomes dormant: one already dormant, failed,
    // starting or stopping keeps its state.
    if (p->ucState != PROC_ACTIVE)
        return;
    a->dormant.push_back(p->usIndex);
    LbsChangeProcessorState("Consumer", p, PROC_DORMANT, a->asCounts);
    n.ctl.ulPid = p->pid;
    LbsForwardToMonitorClients(a, n);
    ULONG posts = 0;
    (void)DosResetEventSem(a->hProcDormantRamSem, &posts);
    (void)DosPostEventSem(a->hProcDormantRamSem);
    if (a->hwndDistributor)
        (void)WinPostMsg(a->hwndDistributor, LBSOPCODE_DORMANT, MPVOID, MPVOID);
}

// A processor ended abnormally (its own report, or the keeper's for a
// process that ended without telling).
void ProcessorFailed(LBS_MONITOR_ANCHOR *a, LBS_NOTICE_FIELDS &n)
{
    std::lock_guard lk(a->pool);
    LBS_PROCESSOR *p = LbsFindProcessorByName(n.ctl.szName, a);
    if (!p) {
        Trace(std::string("a failure report of no processor was dropped: ") + n.ctl.szName);
        return;
    }
    if (p->ucState != PROC_ACTIVE && p->ucState != PROC_DORMANT)
        return;
    if (p->ucState == PROC_DORMANT)
        a->dormant.erase(std::remove(a->dormant.begin(), a->dormant.end(), p->usIndex), a->dormant.end());
    LbsChangeProcessorState("Consumer", p, PROC_FAILED, a->asCounts);
    n.ctl.ulPid = p->pid;
    LbsForwardToMonitorClients(a, n);
    if (a->hwndNotify)
        (void)WinPostMsg(a->hwndNotify, LBSOPCODE_ABORT, MPFROMLONG(p->pid), MPVOID);
}

bool Forwarded(uint16_t opcode)
{
    switch (opcode) {
    case LBSOPCODE_PROCESSOR_ACTIVE:
    case LBSOPCODE_PROCESSOR_FAILED:
    case 10053:
    case 10054:
    case LBSOPCODE_DESTAGER_ENABLED:
    case LBSOPCODE_DISABLED_DESTAGER:
    case LBSOPCODE_DESTAGER_ACTIVE:
    case LBSOPCODE_ENABLED_MIGRATOR:
    case LBSOPCODE_DISABLED_MIGRATOR:
    case LBSOPCODE_ACTIVE_MIGRATOR:
    case LBSOPCODE_PURGER_ENABLED:
    case LBSOPCODE_PURGER_DISABLED:
    case LBSOPCODE_PURGER_ACTIVE: return true;
    default: return false;
    }
}

// Handles one message of the endpoint; false when the loop ends.
bool Handle(LBS_MONITOR_ANCHOR *a, ISOSERVER *endpoint, void *msg, ULONG cb, HISO from)
{
    if (cb == LBS_MONITOR_MSG_SIZE) {
        LBS_MONITOR_FIELDS m{};
        if (LbsDecodeMonitorMsg(msg, cb, &m) == NO_ERROR &&
            (m.usOpcode == LBSOPCODE_MONITOR_CONNECT || m.usOpcode == LBSOPCODE_MONITOR_DISCONNECT)) {
            (void)LbsRegisterMonitorClient(a, m, from);
            return true;
        }
    }
    // A processor's dormant report (either size), or a control message.
    LBS_NOTICE_FIELDS n{};
    if (LbsDecodeDormantMsg(msg, cb, &n.ctl, &n.usRequests, &n.ulBusyMs) != NO_ERROR) {
        Trace("received unknown message type: " + std::to_string(cb) + " bytes");
        return true;
    }
    (void)endpoint;
    switch (n.ctl.usOpcode) {
    case LBSOPCODE_DORMANT: ProcessorDormant(a, n); return true;
    case LBSOPCODE_ABORT: ProcessorFailed(a, n); return true;
    case LBSOPCODE_SHUTDOWN: {
        if (const char *v = std::getenv(kShutdownDelaySetting))
            DosSleep(static_cast<ULONG>(std::strtoul(v, nullptr, 10)));
        LbsForwardToMonitorClients(a, n);
        return false;
    }
    case LBSOPCODE_PROCESSOR_NOTICE: {
        PID pid = 0;
        {
            std::lock_guard lk(a->pool);
            if (LBS_PROCESSOR *p = LbsFindProcessorByName(n.ctl.szName, a))
                pid = p->pid;
        }
        if (pid) {
            n.ctl.ulPid = pid;
            LbsForwardToMonitorClients(a, n);
        }
        return true;
    }
    case LBSOPCODE_TICK:
        LbsForwardToMonitorClients(a, n);
        a->ulStatRequests = 0;
        a->ulStatBusyMs = 0;
        return true;
    default:
        if (Forwarded(n.ctl.usOpcode))
            LbsForwardToMonitorClients(a, n);
        else
            Trace("received unknown message type " + std::to_string(n.ctl.usOpcode));
        return true;
    }
}

void LbsConsumerThread(LBS_MONITOR_ANCHOR *a)
{
    const std::string name = std::string(a->szServerName) + "CONS";
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *endpoint = nullptr;
    if (LbsIsoConnect(name.c_str(), &conn) != 0)
        return;
    if (LbsIsoInitServer(name.c_str(), conn, &endpoint) != 0) {
        (void)LbsIsoDisconnect(conn);
        return;
    }
    a->hConsumerConn = conn;
    (void)DosPostEventSem(a->hConsRamSem);
    bool shutdown = false;
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const uint16_t rc = LbsIsoReceive(endpoint, &msg, &cb, SEM_INDEFINITE_WAIT, &from);
        if (rc == ISO_RC_CLIENT_LOST) {
            // A process that died with a session open: the keeper tells of it.
            if (msg)
                (void)LbsIsoDeallocateMsg(endpoint, msg);
            continue;
        }
        if (rc != 0 || !msg)
            break;
        if (LbsTakeSessionNotice(endpoint, msg, cb))
            continue;
        const bool goOn = Handle(a, endpoint, msg, cb, from);
        if (LbsIsoDeallocateMsg(endpoint, msg) != 0) {
            Report(kRcInternal, 4, "LbsIsoDeallocateMsg", "consumer");
            break;
        }
        if (!goOn) {
            shutdown = true;
            break;
        }
    }
    const bool ended = LbsIsoEndServer(conn, endpoint) == 0;
    for (LBS_MONITOR_CLIENT &c : a->clients)
        EndClientSession(a, c);
    (void)LbsIsoDisconnect(conn);
    if (!shutdown || ended)
        (void)DosPostEventSem(a->hConsRamSem);
}

} // namespace

APIRET LbsInitializeConsumer(LBS_MONITOR_ANCHOR *a, ISOCONNECTION *hConn, ISOSESSION **phConsumer)
{
    Report(kPrbComponentUp, 4, "Consumer Thread");
    if (!a || !hConn || !phConsumer)
        return kRcBadArgs;
    *phConsumer = nullptr;
    if (DosCreateEventSem(nullptr, &a->hConsRamSem, 0, FALSE) != NO_ERROR) {
        a->hConsRamSem = 0;
        return kRcInternal;
    }
    try {
        a->consumer = std::thread(LbsConsumerThread, a);
    } catch (const std::system_error &) {
        return kRcInternal;
    }
    a->fConsumerRunning = true;
    if (DosWaitEventSem(a->hConsRamSem, Wait(kConsumerStartMs)) != NO_ERROR)
        return kRcInternal;
    ULONG posts = 0;
    if (DosResetEventSem(a->hConsRamSem, &posts) != NO_ERROR)
        return kRcInternal;
    const std::string name = std::string(a->szServerName) + "CONS";
    if (LbsIsoInitClient(name.c_str(), hConn, phConsumer) != 0) {
        *phConsumer = nullptr;
        return kRcIsoFailed;
    }
    return 0;
}

} // namespace kqz::lbmn
