// KQZOLLCH <server name> <child name>: one child order processor of a library
// server. It joins its main program through the start handshake on
// <server>PRODINIT, reaches the server's catalogue tables in the shared memory
// group the main program names, serves one client session at a time on its
// own endpoint <server><child> with the order pipeline, and tells the main
// program's consumer <server>CONS when it is ready, when a session ends and
// when it stops.
//
// The library database is the one named like the server. When the server's
// settings put it on PostgreSQL, the environment names the connection:
// KQZ_LIBDB_PG (connection text) and KQZ_LIBDB_SCHEMA (optional schema); the
// main program's children inherit them.
#include "kqzcmn.h"
#include "kqzllch.h"
#include "kqzldb.h"
#include "kqzlibdbplace.h"
#include "kqzllcm.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzlnk.h"
#include "kqzmem.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include "kqz/dos_proc.h"
#include "kqz/proglog.h"
#include "kqz/sql.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace kqz::llch;

// The child control block.
struct ChildControl {
    char szName[kNameMax + 1];
    HLOG hLog;
    ISOCONNECTION *hConn;
    ISOSESSION *hConsumer;
    ISOSERVER *hServer;
    LS_SESSION_DATA *pSession;
};

constexpr uint64_t kNever = UINT64_MAX;

// What the loop keeps of the session it serves and of its whole life.
struct Counters {
    HISO hClient = nullptr;
    // When the session is ended for its silence (kNever: no limit).
    uint64_t deadline = kNever;
    uint16_t usRequests = 0;
    uint32_t ulMilliseconds = 0;
    uint64_t ullTotalRequests = 0;
    uint64_t ullTotalMilliseconds = 0;
};

uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// How long a session handed to this processor has to log on (KQZLOGONTIMEOUT,
// seconds; 30 when unset), whatever it sends meanwhile: peers that never log
// on must not hold the processors. A setting of the program, not of the control row, so
// that nothing changes on the wire.
ULONG LogonTimeoutMs()
{
    const char *v = std::getenv("KQZLOGONTIMEOUT");
    char *end = nullptr;
    const long n = v && *v ? std::strtol(v, &end, 10) : 0;
    return static_cast<ULONG>(v && *v && *end == '\0' && n > 0 && n <= 86400 ? n : 30) * 1000u;
}

uint32_t Stopwatch()
{
    ULONG ms = 0;
    (void)CmnTime(CMN_TIME_ELAPSED, &ms);
    return ms;
}

std::string Cut(const char *text, size_t max)
{
    return std::string(text, strnlen(text, max));
}

// The session's user name, for the log.
std::string UserName(const LS_SESSION_DATA *s)
{
    return s ? Cut(s->patron.szUserName, sizeof s->patron.szUserName) : std::string();
}

// A failure that the client's own request caused: its block could not be read.
// It ends that client's session, not the processor.
constexpr APIRET kRcClientFault = 0xFFFF0001u;

// Runs one request block: 0, kRcClientFault, or the failure that ends the child.
APIRET LLsChildProcessRequest(ChildControl *ctl, void *pMsg, ULONG cbMsg, HISO hClient)
{
    if (!ctl || !pMsg || !hClient || !ctl->pSession)
        return kRcInternal;
    LS_SESSION_DATA *s = ctl->pSession;
    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    LogEnter(ctl->hLog, "LLsChildProcessRequest");
    s->hClientSession = hClient;
    // Who the client is comes from the isolator; the connect order prefers it
    // to the workstation its order names.
    if (IsoQueryClientWsId(hClient, s->szIsoWorkstation) != NO_ERROR)
        std::memset(s->szIsoWorkstation, 0, sizeof s->szIsoWorkstation);
    ISOMSGHDR head{};
    if (cbMsg >= sizeof head)
        std::memcpy(&head, pMsg, sizeof head);
    const uint32_t total = head.ulSize;
    if (cbMsg < sizeof(ISOMSGHDR) || total != cbMsg) {
        Report(kRcInternal, cbMsg, s, __LINE__, "request length", std::to_string(total));
        return kRcClientFault;
    }
    if (APIRET rc = LLsUnpackSingleISOMsg(s, hClient, pMsg, pMsg)) {
        Report(kRcInternal, rc, s, __LINE__, "LLsUnpackSingleISOMsg");
        return kRcClientFault;
    }
    APIRET rc = LLsProcessOrder(s, static_cast<uint8_t *>(pMsg) + sizeof(ISOMSGHDR), total - sizeof(ISOMSGHDR), list);
    if (rc != 0) {
        // The buffers of a request that was not answered.
        for (uint32_t i = 1; i <= list[0].cbSize && i < LS_REPLY_BUFFER_ENTRIES; ++i)
            if (list[i].pBuffer)
                (void)IsoFreeMsg(ctl->hConn, list[i].pBuffer);
        // A block that does not split into orders is the client's fault.
        return rc == LS_RC_BAD_REQUEST ? kRcClientFault : rc;
    }
    if (LLsSendResponse(s, ctl->hLog, list, ctl->hConn, hClient) != 0)
        return kRcInternal;
    LogExit(ctl->hLog, "LLsChildProcessRequest");
    return 0;
}

// Ends the object-server sessions the client's orders opened (their sessions
// are ended unnotified: the unit of work was settled before).
void EndObjectServerSessions(ChildControl *ctl)
{
    LLsEndObjServSessions(ctl->pSession);
}

void RollbackIfOpen(ChildControl *ctl)
{
    LS_SESSION_DATA *s = ctl->pSession;
    if (s->fUnitOfWorkOpen) {
        (void)LLsCommR(s, 0);
        s->fUnitOfWorkOpen = 0;
        s->fRollbackPending = 0;
    }
}

// A summary carries the statistics of at most this many order codes.
constexpr size_t kMaxSummaryStats = 4000;

// The session summary: the session's user, counters and order statistics.
APIRET SendSessionEnded(ChildControl *ctl, const Counters &c)
{
    LS_SESSION_DATA *s = ctl->pSession;
    Summary summary{Cut(ctl->szName, kNameMax), UserName(s), c.usRequests, c.ulMilliseconds, {}};
    for (PLNK l = s->pOrderStats; l && summary.stats.size() < kMaxSummaryStats; l = l->pNext) {
        const auto *st = reinterpret_cast<const LS_ORDER_STAT *>(l);
        summary.stats.push_back({st->usCode, st->usCount, st->ulMilliseconds});
    }
    const ULONG cb = SummarySize(summary.stats.size());
    auto *m = static_cast<uint8_t *>(LLsIsoAllocateMsg(ctl->hLog, ctl->hConsumer, cb));
    if (!m)
        return Fail(kRcNoMessage, 0, s, __LINE__, std::to_string(kEvEnded));
    EncodeSummary(m, summary);
    LogText(ctl->hLog, LOG_CLASS_TRACE, ctl->szName);
    if (LLsIsoSend(ctl->hLog, ctl->hConsumer, m, cb, ISO_SEND_WHOLE) != NO_ERROR) {
        (void)LLsIsoDeallocateMsg(ctl->hLog, ctl->hConsumer, m);
        return Fail(kRcInternal, 0, s, __LINE__, std::to_string(kEvEnded));
    }
    return 0;
}

// Makes the session block ready for the next client; with fNotify the consumer
// then hears 10004 with the (now zero) counters and what statistics remain.
void ResetSession(ChildControl *ctl, Counters &c, const char *prefix, bool fNotify)
{
    LS_SESSION_DATA *s = ctl->pSession;
    // A logon that no log off ended ends with its session; else the patron would
    // stay logged on (and with restricted logons held to its workstation).
    (void)LLsEndSessionLogon(s);
    s->fLoggedOn = 0;
    s->hClientSession = nullptr;
    c.hClient = nullptr;
    c.deadline = kNever;
    c.usRequests = 0;
    c.ulMilliseconds = 0;
    (void)LLsInitializeControlSessionData(ctl->hLog, s);
    // A connect order may have named other tables for its session.
    std::memcpy(s->achTablePrefix, prefix, sizeof s->achTablePrefix);
    if (fNotify)
        (void)SendSessionEnded(ctl, c);
    LLsFreeOrderStats(s);
}

struct StartState {
    ISOSESSION *hProd = nullptr;
    void *pFailMsg = nullptr;
    ULONG ulGroup = 0;
    ULONG ulTables = 0;
    bool memory = false;
    bool tables = false;
    bool database = false;
};

std::string Joined(const std::string &server, const char *part)
{
    return (server + part).substr(0, kNameMax);
}

// Initialisation; on failure after the start request the main program learns it
// from the prepared 10001.
APIRET Initialize(ChildControl *ctl, const std::string &server, const char *child,
                  std::unique_ptr<LS_SESSION_DATA> &block, StartState &st)
{
    std::memset(ctl, 0, sizeof *ctl);
    std::memcpy(ctl->szName, child, std::min(std::strlen(child), kNameMax));
    const std::string logFile = server + "\\" + ctl->szName + ".LOG";
    if (LogInit("MON", LLsLogMessageTable, logFile.c_str(), 0, &ctl->hLog) != NO_ERROR)
        ctl->hLog = nullptr; // a child without its log still serves

    const std::string own = Joined(server, ctl->szName);
    if (LLsIsoConnect(ctl->hLog, own.c_str(), &ctl->hConn) != NO_ERROR)
        return kRcInternal;
    if (LLsIsoInitClient(ctl->hLog, Joined(server, "PRODINIT").c_str(), ctl->hConn, &st.hProd) != NO_ERROR)
        return kRcInternal;

    auto *start = static_cast<uint8_t *>(LLsIsoAllocateMsg(ctl->hLog, st.hProd, kEventSize));
    if (!start)
        return kRcNoMessage;
    EncodeEvent(start, {kEvStart, Cut(ctl->szName, kNameMax), static_cast<uint32_t>(DosQueryPid())});
    if (LLsIsoSend(ctl->hLog, st.hProd, start, kEventSize, ISO_SEND_WHOLE) != NO_ERROR) {
        (void)LLsIsoDeallocateMsg(ctl->hLog, st.hProd, start);
        return kRcInternal;
    }
    void *reply = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if (LLsIsoReceive(ctl->hLog, st.hProd, &reply, &cb, SEM_INDEFINITE_WAIT, &from) != NO_ERROR || !reply)
        return kRcInternal;
    StartAnswer answer;
    const bool whole = DecodeStartAnswer(reply, cb, answer);
    if (whole) {
        st.ulGroup = answer.group;
        st.ulTables = answer.tables;
    }
    (void)LLsIsoDeallocateMsg(ctl->hLog, st.hProd, reply);
    if (!whole)
        return kRcInternal;

    auto *fail = static_cast<uint8_t *>(LLsIsoAllocateMsg(ctl->hLog, st.hProd, kEventSize));
    if (!fail)
        return kRcNoMessage;
    EncodeEvent(fail, {kEvFailed, Cut(ctl->szName, kNameMax), 0});
    st.pFailMsg = fail;

    auto failed = [&](APIRET code, ULONG line, const char *what) {
        if (st.pFailMsg && LLsIsoSend(ctl->hLog, st.hProd, st.pFailMsg, kEventSize, ISO_SEND_WHOLE) == NO_ERROR)
            st.pFailMsg = nullptr;
        Report(kRcInternal, code, block.get(), line, what, std::to_string(code));
        return code ? code : kRcInternal;
    };

    if (MemInitialize(st.ulGroup) != st.ulGroup || st.ulGroup == 0)
        return failed(kRcInternal, __LINE__, "MemInitialize");
    st.memory = true;
    if (MemDefineMemoryUser(MEM_USER_JOIN) != NO_ERROR || MemSelectMemoryGroup(server.c_str()) != NO_ERROR)
        return failed(kRcInternal, __LINE__, "MemSelectMemoryGroup");

    block = std::make_unique<LS_SESSION_DATA>();
    LS_SESSION_DATA *s = block.get();
    std::memcpy(s->szServerName, server.data(), std::min(server.size(), kNameMax));
    if (int32_t rc = LLiAttachMemoryTables(server.c_str(), st.ulTables))
        return failed(static_cast<APIRET>(rc), __LINE__, "LLiAttachMemoryTables");
    st.tables = true;
    s->pMemTables = MemPointer(st.ulTables);
    // The main program ends the logon of a session whose child died, as this
    // record names it; it frees the record when the child has ended.
    s->pLogonRecord = MemMalloc(sizeof(LS_LOGON_RECORD));
    if (!s->pLogonRecord)
        return failed(kRcInternal, __LINE__, "MemMalloc");
    std::memset(s->pLogonRecord, 0, sizeof(LS_LOGON_RECORD));

    LLI_CONTROL_DATA control{};
    if (int32_t rc = LLiSelectControlData(s, server.c_str(), &control)) {
        if (rc == LLI_TABLE_BUSY)
            (void)LLsPrbMSG(LLI_TABLE_BUSY, 2, static_cast<ULONG>(rc), s, kSource, __LINE__, "Request", "Control Table",
                            kSource, nullptr);
        return failed(static_cast<APIRET>(rc), __LINE__, "LLiSelectControlData");
    }
    std::memcpy(&s->control, &control, sizeof s->control);
    std::memcpy(s->szProcessorName, ctl->szName, sizeof ctl->szName);
    s->hIsoConnection = ctl->hConn;
    s->hLog = ctl->hLog;
    // A client's units of work reuse one session to each object server: its
    // open and end cost as much as the store it carries.
    s->fKeepObjServSessions = 1;
    ctl->pSession = s;

    std::memcpy(s->szDatabase, server.data(), std::min(server.size(), sizeof s->szDatabase - 1));
    (void)kqz::libdb::UseLibraryPlace(s->szDatabase);
    if (int32_t sql = LdbStartUsingDatabase(s->szDatabase, 'S')) {
        if (st.pFailMsg && LLsIsoSend(ctl->hLog, st.hProd, st.pFailMsg, kEventSize, ISO_SEND_WHOLE) == NO_ERROR)
            st.pFailMsg = nullptr;
        return Fail(kRcDatabase, static_cast<ULONG>(sql), s, __LINE__, std::to_string(sql),
                    kqz::sql::LastSqlca().message);
    }
    st.database = true;
    // A database made under another installation key: the child serves, but
    // refuses every logon with the cause (CheckPatron); said at start already.
    (void)LLsCheckInstallationKey(s);
    (void)LdbRollback();

    if (LLsIsoInitClient(ctl->hLog, Joined(server, "JOBBER").c_str(), ctl->hConn, &s->hJobberSession) != NO_ERROR)
        return failed(kRcInternal, __LINE__, "JOBBER");
    if (LLsIsoInitClient(ctl->hLog, Joined(server, "CONS").c_str(), ctl->hConn, &ctl->hConsumer) != NO_ERROR)
        return failed(kRcInternal, __LINE__, "CONS");
    s->hConsumerSession = ctl->hConsumer;
    // Told of each session handed on, so that a silent one is ended in time.
    if (IsoInitServer(ctl->hConn, own.c_str(), 0, 0, ISO_EP_QUEUE, ISO_SRV_TELLPASSED, 0, 0, &ctl->hServer) != NO_ERROR)
        return failed(kRcInternal, __LINE__, "LLsIsoInitServer");

    SetEventCode(st.pFailMsg, kEvStart);
    SetEventValue(st.pFailMsg, MemOffset(s->pLogonRecord));
    if (LLsIsoSend(ctl->hLog, st.hProd, st.pFailMsg, kEventSize, ISO_SEND_WHOLE) != NO_ERROR)
        return failed(kRcInternal, __LINE__, "start result");
    st.pFailMsg = nullptr;
    (void)LLsIsoEndClient(ctl->hLog, ctl->hConn, st.hProd);
    st.hProd = nullptr;
    return 0;
}

// How the loop ended.
// How the processor's service ends: a failure (the consumer hears 10001), its
// starter's shutdown (acknowledged), or the loss of its starter (nobody is left
// to tell, and nobody could shut it down any more).
enum class Ending { Failure, Shutdown, Orphaned };

// How often a processor without a client's deadline looks whether the program
// that started it still runs.
constexpr ULONG kStarterCheckMs = 1000;
// A kept object-server session holds one of the server's processors, so a
// client that has not used it for this long gives it back.
constexpr ULONG kKeptSessionIdleMs = 30000;

// The deadline of a session after one of its request blocks. A session that
// is logged on waits the client time-out from each block (none when the
// control row sets none). One that is not keeps the deadline that its logon
// time-out gave it, so that blocks which log nobody on never make it last
// longer; only one that has just logged off, or that had no deadline, begins
// a logon time-out afresh.
uint64_t NextDeadline(uint64_t deadline, bool wasLoggedOn, bool loggedOn, ULONG clientMs, ULONG logonMs)
{
    const uint64_t now = NowMs();
    if (loggedOn)
        return clientMs ? now + clientMs : kNever;
    if (wasLoggedOn || deadline == kNever)
        return now + logonMs;
    return deadline;
}

// Whether a session's partner is the program that started this processor
// (the server's main program): only it may shut the processor down, never a
// client, whatever event its message claims.
bool FromStarter(HISO from)
{
    PID partner = 0;
    return IsoQueryPartnerPid(from, &partner) == NO_ERROR && partner != 0 && partner == DosQueryParentPid();
}

Ending MainLoop(ChildControl *ctl, HISO *phShutdown)
{
    LS_SESSION_DATA *s = ctl->pSession;
    char prefix[sizeof s->achTablePrefix];
    std::memcpy(prefix, s->achTablePrefix, sizeof prefix);
    Counters c;
    s->fLoggedOn = 0;
    (void)LLsNotifyMonitor(ctl->hLog, ctl->szName, ctl->hConsumer, kEvReady);
    const ULONG clientMs = s->control.lClientTimeout > 0 ? static_cast<ULONG>(s->control.lClientTimeout) : 0;
    const ULONG logonMs = LogonTimeoutMs();
    const PID starter = DosQueryParentPid();
    // The wait left until the session's deadline, looking at the starter at
    // least every kStarterCheckMs.
    auto timeout = [&c] {
        const uint64_t now = NowMs();
        const uint64_t left = c.deadline == kNever ? kStarterCheckMs : c.deadline > now ? c.deadline - now : 0;
        return static_cast<ULONG>(std::min<uint64_t>(left, kStarterCheckMs));
    };

    auto endClient = [&] {
        RollbackIfOpen(ctl);
        EndObjectServerSessions(ctl);
        (void)LLsEndSessionLogon(s);
    };
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = LLsIsoReceiveMsgNEndClient(ctl->hLog, ctl->hServer, &msg, &cb, timeout(), &from);
        if (rc == ISO_RC_TIMEOUT && DosQueryParentPid() != starter) {
            // The main program is gone: the client's work is rolled back and the
            // processor ends rather than serve on where nobody can stop it.
            if (c.hClient && LLsIsoValidateSessionID(ctl->hLog, ctl->hServer, c.hClient, 0) == NO_ERROR)
                (void)LLsIsoForceOutClient(ctl->hLog, ctl->hServer, c.hClient);
            endClient();
            return Ending::Orphaned;
        }
        if (rc == ISO_RC_TIMEOUT)
            LLsEndIdleObjServSessions(s, kKeptSessionIdleMs);
        if (rc == ISO_RC_TIMEOUT && NowMs() < c.deadline)
            continue;
        if (rc == ISO_RC_TIMEOUT || rc == ISO_RC_CLIENT_LOST || rc == ISO_RC_SERVER_LOST) {
            if (rc != ISO_RC_TIMEOUT)
                (void)LogMessage(ctl->hLog, LOG_CLASS_INFO, kLogClientGone, kSource, __LINE__, UserName(s).c_str());
            if (c.hClient) {
                if (LLsIsoValidateSessionID(ctl->hLog, ctl->hServer, c.hClient, 0) == NO_ERROR)
                    (void)LLsIsoForceOutClient(ctl->hLog, ctl->hServer, c.hClient);
                endClient();
                ResetSession(ctl, c, prefix, true);
            }
            continue;
        }
        if (rc == ISO_RC_UNKNOWN_HANDLE) {
            // A message on a session that is gone (a client forced out sent on): dropped.
            continue;
        }
        if (rc != NO_ERROR || !msg) {
            Report(kRcInternal, rc, s, __LINE__, "LLsIsoReceiveMsgNEndClient");
            return Ending::Failure;
        }
        ISOMSGHDR head{};
        if (cb >= sizeof head)
            std::memcpy(&head, msg, sizeof head);
        const uint16_t code = head.usCode;
        // Only the isolator's own notices begin or end a session: a client's
        // message with such a code is no order of ours and is dropped below.
        const kqz::li::Notice notice = kqz::li::NoticeOf(msg);
        // Once logged on, any message restarts the client's wait; before, none
        // does (NextDeadline).
        if (c.hClient && s->fLoggedOn && clientMs)
            c.deadline = NowMs() + clientMs;
        if (notice == kqz::li::Notice::kSessionRequest) {
            // A session the main program handed on: its first request must come
            // within the logon time-out. One client at a time.
            (void)IsoFreeMsg(ctl->hServer, msg);
            if (c.hClient && from != c.hClient) {
                (void)LLsIsoForceOutClient(ctl->hLog, ctl->hServer, from);
            } else if (from) {
                c.hClient = from;
                c.deadline = NowMs() + logonMs;
            }
            continue;
        }
        if (notice == kqz::li::Notice::kEnd) {
            (void)LogMessage(ctl->hLog, LOG_CLASS_INFO, kLogEndClient, kSource, __LINE__, UserName(s).c_str());
            if (c.hClient && from != c.hClient) {
                // Another partner's session ended (the main program's): the client stays.
                if (LLsIsoDefaultEndClientProc(ctl->hLog, ctl->hServer, msg) != NO_ERROR) {
                    Report(kRcInternal, 0, s, __LINE__, "LLsIsoDefaultEndClientProc");
                    return Ending::Failure;
                }
                continue;
            }
            RollbackIfOpen(ctl);
            if (s->fBatchPending)
                (void)LLsBatch(s);
            EndObjectServerSessions(ctl);
            if (SendSessionEnded(ctl, c) != 0) {
                (void)LLsIsoDefaultEndClientProc(ctl->hLog, ctl->hServer, msg);
                return Ending::Failure;
            }
            // The logon goes before the end is acknowledged: a client that
            // waited for the acknowledgement logs on anew on its next session
            // and must not find this logon still counted.
            (void)LLsEndSessionLogon(s);
            if (LLsIsoDefaultEndClientProc(ctl->hLog, ctl->hServer, msg) != NO_ERROR) {
                Report(kRcInternal, 0, s, __LINE__, "LLsIsoDefaultEndClientProc");
                return Ending::Failure;
            }
            ResetSession(ctl, c, prefix, false);
            continue;
        }
        if (!from || LLsIsoValidateSessionID(ctl->hLog, ctl->hServer, from, 0) != NO_ERROR) {
            (void)IsoFreeMsg(ctl->hServer, msg);
            continue;
        }
        const uint16_t event = DecodeEvent(msg, cb).code;
        if (code == ISO_MSG_DATA) {
            if (c.hClient && from != c.hClient) {
                // One client at a time: a second partner's request is not served.
                (void)IsoFreeMsg(ctl->hServer, msg);
                (void)LLsIsoForceOutClient(ctl->hLog, ctl->hServer, from);
                continue;
            }
            ++c.usRequests;
            ++c.ullTotalRequests;
            c.hClient = from;
            const bool wasLoggedOn = s->fLoggedOn != 0;
            const uint32_t t0 = Stopwatch();
            const APIRET prc = LLsChildProcessRequest(ctl, msg, cb, from);
            const uint32_t spent = Stopwatch() - t0;
            c.ulMilliseconds += spent;
            c.ullTotalMilliseconds += spent;
            (void)IsoFreeMsg(ctl->hServer, msg);
            c.deadline = NextDeadline(c.deadline, wasLoggedOn, s->fLoggedOn != 0, clientMs, logonMs);
            if (prc == kRcClientFault) {
                // The client's block could not be read: its session ends, the processor serves on.
                (void)LLsIsoForceOutClient(ctl->hLog, ctl->hServer, from);
                endClient();
                ResetSession(ctl, c, prefix, true);
                continue;
            }
            if (prc != 0) {
                Report(prc, prc, s, __LINE__, "LLsChildProcessRequest");
                (void)LLsIsoForceOutClient(ctl->hLog, ctl->hServer, from);
                endClient();
                return Ending::Failure;
            }
            continue;
        }
        if (code == LLS_MSG_APPL && event == kEvShutdown && FromStarter(from)) {
            (void)LogMessage(ctl->hLog, LOG_CLASS_INFO, kLogOpCode, kSource, __LINE__, ctl->szName,
                             static_cast<unsigned>(event));
            endClient();
            if (c.hClient)
                LLsIsoCleanUpSession(ctl->hServer, c.hClient);
            *phShutdown = from;
            (void)IsoFreeMsg(ctl->hServer, msg);
            return Ending::Shutdown;
        }
        (void)LogMessage(ctl->hLog, LOG_CLASS_INFO, kLogOpCode, kSource, __LINE__, ctl->szName,
                         static_cast<unsigned>(event));
        (void)IsoFreeMsg(ctl->hServer, msg);
    }
}

// Termination: the number of steps that failed.
APIRET Terminate(ChildControl *ctl, std::unique_ptr<LS_SESSION_DATA> &block, StartState &st, HISO hNotify,
                 uint16_t usEvent)
{
    APIRET errors = 0;
    if (st.tables)
        LLiDetachMemoryTables();
    if (st.memory) {
        (void)MemSelectMemoryGroup(nullptr);
        (void)MemDefineMemoryUser(MEM_USER_LEAVE);
        (void)MemTerminate();
    }
    if (st.database && LdbStopUsingDatabase() != 0)
        ++errors;
    if (hNotify && LLsNotifyMonitor(ctl->hLog, ctl->szName, hNotify, usEvent) != 0)
        ++errors;
    if (st.pFailMsg && st.hProd)
        (void)LLsIsoDeallocateMsg(ctl->hLog, st.hProd, st.pFailMsg);
    st.pFailMsg = nullptr;
    if (st.hProd && LLsIsoEndClient(ctl->hLog, ctl->hConn, st.hProd) != NO_ERROR)
        ++errors;
    if (ctl->hConsumer && LLsIsoEndClient(ctl->hLog, ctl->hConn, ctl->hConsumer) != NO_ERROR)
        ++errors;
    if (block && block->hJobberSession && LLsIsoEndClient(ctl->hLog, ctl->hConn, block->hJobberSession) != NO_ERROR)
        ++errors;
    if (block) {
        LLsEndIdleObjServSessions(block.get(), 0);
        LLsFreeOrderStats(block.get());
    }
    block.reset();
    ctl->pSession = nullptr;
    if (ctl->hServer && LLsIsoEndServer(ctl->hLog, ctl->hConn, ctl->hServer) != NO_ERROR)
        ++errors;
    if (ctl->hConn)
        (void)LLsIsoDisconnect(ctl->hLog, ctl->hConn);
    if (ctl->hLog && LogEnd(ctl->hLog) != NO_ERROR)
        ++errors;
    ctl->hLog = nullptr;
    if (errors)
        Report(kRcEndErrors, errors, nullptr, __LINE__, std::to_string(errors));
    return errors;
}

} // namespace

int main(int argc, char **argv)
{
    if (kqz::RefusedUser(kqz::ProgramLog("KQZOLLCH")))
        return 1;
    (void)LLsPrbSTRT("LIBSERVR", "KQZ", 0, nullptr, 0);
    if (argc < 3) {
        Report(kRcArguments, 0, nullptr, __LINE__);
        (void)LLsPrbSTOP();
        return static_cast<int>(kRcArguments);
    }
    const std::string server = Cut(argv[1], kNameMax);
    ChildControl ctl{};
    std::unique_ptr<LS_SESSION_DATA> block;
    StartState st;
    if (Initialize(&ctl, server, argv[2], block, st) != 0) {
        const APIRET errors = Terminate(&ctl, block, st, nullptr, 0);
        (void)LLsPrbSTOP();
        return static_cast<int>(errors ? errors : 1);
    }
    // What a child that ended left unsettled with an object server is settled
    // before this one serves, also when the whole server starts.
    LLsSettleUnsettledUnits(ctl.pSession);
    HISO hShutdown = nullptr;
    const Ending how = MainLoop(&ctl, &hShutdown);
    const APIRET errors = how == Ending::Failure    ? Terminate(&ctl, block, st, ctl.hConsumer, kEvFailed)
                          : how == Ending::Shutdown ? Terminate(&ctl, block, st, hShutdown, kEvShutdown)
                                                    : Terminate(&ctl, block, st, nullptr, 0);
    (void)LLsPrbSTOP();
    return static_cast<int>(errors);
}
