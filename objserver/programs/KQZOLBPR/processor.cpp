// The processor's start-up, serving loop and end (see kqzolbpr.h).
#include "kqzolbpr.h"

#include "kqzcmn.h"
#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbdmn.h"
#include "kqzlbord.h"
#include "kqzlbproc.h"
#include "kqzlbtrace.h"
#include "kqzlbwork.h"
#include "kqzprb.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Severities given with the problem messages: start, end and priority of a step use these, and
// LbsTerminateProcessor passes a plain 3 when some release failed.
constexpr ULONG kSevStep = 2, kSevDetail = 4, kSevFailed = 5;
constexpr ULONG kPrbStart = 9850, kPrbStep = 9800, kPrbStopStep = 9801, kPrbStarted = 9807, kPrbEnded = 9808,
                kPrbStop = 9851, kPrbMounter = 9845;
// A result of LbsProcessRequest that ends the whole serving loop, as a failed send does; other
// non-zero results are traced and the loop goes on.
constexpr uint16_t kFatalSession = 9833;
constexpr const char *kLogState = "\\SHAREMEM\\DAZE";
// Only this many characters of the priority setting are read; what follows is cut off before the
// values are split.
constexpr std::size_t kPriorityMost = 29;

// The result is dropped on purpose: a message that cannot be logged must not change the course of
// start-up or end.
void Report(ULONG msg, ULONG severity, const char *a = nullptr, const char *b = nullptr)
{
    (void)UtlPrbMsg(msg, severity, nullptr, "processor.cpp", __LINE__, 0, nullptr, a, b);
}

void Trace(const char *text, int32_t number)
{
    if (lLBSTrace)
        (void)XLBSTrace(LBS_TRACE_DATA, text, number);
}

// Elapsed milliseconds cut to 32 bits. Callers may only subtract two readings: unsigned arithmetic
// keeps the difference right across one wrap, so 4294967290 to 5 gives 11.
uint32_t Now()
{
    ULONG ms = 0;
    (void)CmnTime(CMN_TIME_ELAPSED, &ms);
    return static_cast<uint32_t>(ms);
}

// Whether a session is the monitor's own: only the monitor may stop a processor.
bool FromMonitor(const LBS_PROCESSOR_BLOCK &b, HISO session)
{
    PID partner = 0;
    // Each doubt counts as "not the monitor": a null session, a monitor pid still 0 or a failed
    // query. Without the test for 0, an unset pid could match a partner reported as 0.
    return session && b.pidMonitor != 0 && IsoQueryPartnerPid(session, &partner) == NO_ERROR && partner == b.pidMonitor;
}

// The end of a client session: what it did without its end of transaction is undone.
void UndoSession(const char *why)
{
    uint32_t undone = 0;
    // The flag '0' settles the session's work by undoing it. The trace stays silent when there was
    // nothing to undo; otherwise it carries the error code, or the number undone if there was no
    // error.
    const int16_t rc = LbsSettleSessionWork('0', &undone);
    if (undone || rc)
        Trace(why, rc ? rc : static_cast<int32_t>(undone));
}

} // namespace

std::string LbsProcessorComponent(const char *pszName)
{
    const std::string name = pszName ? pszName : "";
    // Only the last four characters are kept, so "00000012" gives DAZE0012, while a shorter name
    // such as "7" is taken whole and gives DAZE7. A null name leaves the bare prefix.
    return LBS_PROCESSOR_COMPONENT + (name.size() > 4 ? name.substr(name.size() - 4) : name);
}

// Takes the first two non-empty values between commas as class and delta. "2,10,5" gives 2 and 10,
// the 5 never being looked at. On failure the two outputs are left untouched and only the text is
// filled in; each output pointer may be null.
uint16_t LbsParsePriority(const char *pszValue, long *plClass, long *plDelta, std::string *pText)
{
    const std::string value(pszValue ? pszValue : "", pszValue ? strnlen(pszValue, kPriorityMost) : 0);
    std::string tokens[2];
    int found = 0;
    std::size_t at = 0;
    // A trailing comma puts the position exactly at the end of the value, which substr still
    // accepts. "2," therefore yields one token and one empty piece, and the search then stops.
    while (found < 2 && at <= value.size()) {
        const std::size_t comma = value.find(',', at);
        const std::string token = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Empty pieces are skipped, not counted, so ",2,,10" reads the same as "2,10".
        if (!token.empty())
            tokens[found++] = token;
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    auto number = [](const std::string &t, long *out) {
        // Six characters at most keep strtol far from overflow. A minus sign in the wrong place,
        // as in "1-2", passes this test but is caught below, because strtol stops before the end
        // of the text.
        if (t.empty() || t.size() > 6 || t.find_first_not_of("-0123456789") != std::string::npos)
            return false;
        char *end = nullptr;
        *out = std::strtol(t.c_str(), &end, 10);
        return end && *end == '\0';
    };
    long cls = 0, delta = 0;
    if (found < 2 || !number(tokens[0], &cls) || !number(tokens[1], &delta)) {
        // The same text serves for a missing value and for one that is no number: "2,x" ends in
        // "Class 2 Delta x", and "2" alone leaves the delta blank.
        if (pText)
            *pText = std::string("less than two values for ") + LBS_PRIORITY_SETTING + " Class " + tokens[0] +
                     " Delta " + tokens[1];
        return LBS_RC_BAD_PRIORITY;
    }
    if (plClass)
        *plClass = cls;
    if (plDelta)
        *plDelta = delta;
    return 0;
}

// Returns 0 or an errno value. The range test comes first because the class is used as an index
// into the table.
uint32_t LbsApplyPriority(long lClass, long lDelta)
{
    // Classes: 0 keeps the current level, 1 idle (the lowest), 2 regular, 3 and 4 the
    // urgent ones; the delta (-31 to 31, positive more urgent) moves within the class.
    static const int kBase[] = {0, 19, 0, -10, -15};
    if (lClass < 0 || lClass > 4 || lDelta < -31 || lDelta > 31)
        return static_cast<uint32_t>(EINVAL);
    // Class 0 starts from the nice value in force, so its table entry is not used, and applying a
    // non-zero delta twice moves the level twice.
    int nice = lClass == 0 ? getpriority(PRIO_PROCESS, 0) : kBase[lClass];
    // A lower nice value is more urgent, hence the subtraction. The delta is scaled from 31 to 10
    // with the fraction dropped: class 2 with delta 10 gives 0 - 3 = -3, and deltas from -3 to 3
    // change nothing.
    nice -= static_cast<int>(lDelta * 10 / 31);
    // Class 4 with delta 31 would reach -25 and is held at -20; class 1 with a negative delta is
    // held at 19.
    nice = std::clamp(nice, -20, 19);
    return setpriority(PRIO_PROCESS, 0, nice) == 0 ? 0u : static_cast<uint32_t>(errno);
}

// Sends a control message with this processor's name and pid over the given session, which is the
// consumer's while serving and the shutdown's at the end. A null session gives the same code as a
// failed allocation.
uint16_t LbsNotifyMonitor(const LBS_PROCESSOR_BLOCK &block, HISO hSession, uint16_t usOpcode)
{
    void *msg = hSession ? LbsIsoAllocateMsg(hSession, LBS_CTLMSG_SIZE) : nullptr;
    if (!msg)
        return LBSRCOD_NO_MEMORY;
    LBS_CTLFIELDS f{};
    f.usOpcode = usOpcode;
    std::snprintf(f.szName, sizeof f.szName, "%s", block.szName);
    f.ulPid = DosQueryPid();
    LbsEncodeCtlMsg(msg, &f);
    const uint16_t rc = LbsIsoSend(hSession, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
    // After a failed send the message still belongs to this side and must be freed here; after a
    // good one it must not be touched again.
    if (rc != 0)
        (void)LbsIsoDeallocateMsg(hSession, msg);
    return rc;
}

// Reports the processor free again together with its request count and busy time, over the
// consumer session. Ownership of the message follows the same rule as in LbsNotifyMonitor.
uint16_t LbsSendGoingDormantMessage(const LBS_PROCESSOR_BLOCK &block, const char *pszName, uint16_t usRequests,
                                    uint32_t ulBusyMs)
{
    void *msg = block.pConsumer ? LbsIsoAllocateMsg(block.pConsumer, LBS_DORMANT_MSG_SIZE) : nullptr;
    if (!msg)
        return LBSRCOD_NO_MEMORY;
    LbsEncodeDormantMsg(msg, pszName, usRequests, ulBusyMs);
    const uint16_t rc = LbsIsoSend(block.pConsumer, msg, LBS_DORMANT_MSG_SIZE, ISO_SEND_WHOLE);
    if (rc != 0)
        (void)LbsIsoDeallocateMsg(block.pConsumer, msg);
    return rc;
}

// Brings the processor up step by step and fills the block as it goes. A field is set only once
// its step has worked and is put back to null on failure, so LbsTerminateProcessor can release
// exactly what was reached. Nothing is released here on an error return, apart from the handshake
// session.
uint16_t LbsInitializeProcessor(const char *pszServer, const char *pszName, const char *pszUserId,
                                LBS_PROCESSOR_BLOCK &b)
{
    if (!pszServer || !*pszServer || !pszName || !*pszName)
        return LBS_RC_BAD_COMMAND;
    // The block is cleared before anything can fail beyond this point, as the end tests its
    // pointers and flags.
    b = LBS_PROCESSOR_BLOCK{};
    std::snprintf(b.szName, sizeof b.szName, "%s", pszName);
    b.server.assign(pszServer, strnlen(pszServer, ISO_NAME_LEN - 1));
    void *state = nullptr;
    // This opens shared memory that must already exist; it does not create it. The problem log
    // started below works on this memory, so it comes first.
    if (DosGetNamedSharedMem(&state, kLogState, PAG_READ | PAG_WRITE) != NO_ERROR)
        return LBSRCOD_NO_MEMORY;
    b.pulLogState = static_cast<ULONG *>(state);
    std::snprintf(b.szComponent, sizeof b.szComponent, "%s", LbsProcessorComponent(pszName).c_str());
    b.fProblems = UtlPrbStrt(b.szComponent, b.pulLogState) == NO_ERROR;
    Report(kPrbStart, kSevStep, b.szComponent);
    Report(kPrbStep, kSevDetail, "Comm Isolator");

    const std::string own = b.server + b.szName;
    // Until the greeting below has succeeded there is no handshake session, so these two failures
    // can only be returned, not told to the monitor.
    if (uint16_t rc = LbsIsoConnect(own.c_str(), &b.pConn)) {
        b.pConn = nullptr;
        return rc;
    }
    ISOSESSION *init = nullptr;
    ULONG window = 0;
    if (APIRET rc = LbsGreetParentAt(b.pConn, b.server.c_str(), "PRODINIT", b.szName, &init, &b.pControl, &b.pidMonitor,
                                     &window))
        return static_cast<uint16_t>(rc);
    b.hwndMonitor = static_cast<uint32_t>(window);

    // The remaining steps refuse the handshake with their code, so that the monitor
    // learns of the failure at once.
    auto refuse = [&](uint16_t rc) {
        (void)LbsConfirmParent(init, b.szName, LBSOPCODE_ABORT, 0, rc);
        (void)IsoDeferredEndClient(b.pConn, init, 0);
        return rc;
    };
    Report(kPrbStep, kSevDetail, "Zyra DB Manager");
    if (int16_t rc = LbsStartUsingDB(b.server.c_str(), pszUserId, nullptr))
        return refuse(static_cast<uint16_t>(rc));
    b.fDatabase = true;
    if (LbsIsoInitClient((b.server + "CONS").c_str(), b.pConn, &b.pConsumer) != 0) {
        b.pConsumer = nullptr;
        return refuse(LBSRCOD_SEND_FAILED);
    }
    Report(kPrbStep, kSevDetail, "PURGER");
    if (LbsIsoInitClient((b.server + "PURGER").c_str(), b.pConn, &b.pPurger) != 0) {
        b.pPurger = nullptr;
        return refuse(LBSRCOD_SEND_FAILED);
    }
    // The endpoint is told of each session the monitor hands over once it is
    // accepted: a session whose client never sends anything is then the
    // current one, and the idle time-out ends it like any other.
    if (IsoInitServer(b.pConn, own.c_str(), 0, 0, ISO_EP_QUEUE, ISO_SRV_TELLPASSED, 0, 0, &b.pEndpoint) != NO_ERROR) {
        b.pEndpoint = nullptr;
        return refuse(LBSRCOD_SEND_FAILED);
    }
    // The server name is set before the mounter's memory is asked for. If either fails the pointer
    // is null, and the end then skips the whole mounter part.
    if (MntSetServerName(b.server.c_str()) != 0 || LbsAllocateMounterSharedMem(&b.pMountArea) != NO_ERROR ||
        !b.pMountArea) {
        b.pMountArea = nullptr;
        return refuse(LBSRCOD_NO_MEMORY);
    }
    Report(kPrbStep, kSevDetail, "MntInitSecondary");
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    const uint16_t mounted = MntInitSecondary(b.pMountArea, &result);
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(mounted));
    Report(kPrbMounter, mounted ? kSevFailed : kSevDetail, code);
    if (mounted)
        return refuse(LBS_RC_BAD_MESSAGE);
    // Kept apart from the memory pointer: when MntInitSecondary fails, the end must free the
    // memory but not call MntFreeMounter.
    b.fMounter = true;

    // Success is confirmed only now, with the endpoint open, so the monitor cannot hand over a
    // session before there is something to receive it.
    uint16_t rc = LbsConfirmParent(init, b.szName, LBSOPCODE_INITIALIZE, 0, 0) == NO_ERROR ? 0 : LBSRCOD_SEND_FAILED;
    if (IsoDeferredEndClient(b.pConn, init, 0) != NO_ERROR && rc == 0)
        rc = LBS_RC_BAD_MESSAGE;
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(rc));
    Report(kPrbStarted, kSevStep, code, b.szComponent);
    // The parent is watched only after a complete start; on a failure the caller gets the code
    // instead.
    if (rc == 0)
        (void)LbsWatchParent(b.pidMonitor);
    return rc;
}

// Releases whatever the block holds, in an order that keeps each thing alive while later steps
// need it. A failed step is counted and the rest still run. Returns 1 if any step failed, else 0.
uint16_t LbsTerminateProcessor(LBS_PROCESSOR_BLOCK &b, HISO hSession, uint16_t usOpcode)
{
    ULONG failed = 0;
    Report(kPrbStop, kSevStep, b.szComponent);
    Report(kPrbStopStep, kSevDetail, "Zyra DBM");
    if (b.fDatabase && LbsStopUsingDB() != 0)
        ++failed;
    if (b.pMountArea) {
        Report(kPrbStopStep, kSevDetail, "MntFreeMounter");
        MNT_RESULT result{};
        result.ulSize = MNT_RESULT_SIZE;
        if (b.fMounter && MntFreeMounter(&result) != 0)
            ++failed;
        if (LbsFreeMounterSharedMem(b.pMountArea) != NO_ERROR)
            ++failed;
    }
    if (b.pPurger && LbsIsoEndClient(b.pConn, b.pPurger) != 0)
        ++failed;
    // The semaphores are reached through the control block, so they are closed before it is given
    // back.
    if (b.pControl) {
        failed += LbsCloseProcessSemaphores(b.pControl) ? 1 : 0;
        failed += LbsDeallocateControl(b.pControl) ? 1 : 0;
    }
    // The answer goes out after the database, mounter, purger session and control block are
    // released, but before the endpoint and connection close, since the session it uses would go
    // with them.
    if (hSession && LbsNotifyMonitor(b, hSession, usOpcode) != 0)
        ++failed;
    if (b.pConsumer && LbsIsoEndClient(b.pConn, b.pConsumer) != 0)
        ++failed;
    if (b.pEndpoint && LbsIsoEndServer(b.pConn, b.pEndpoint) != 0)
        ++failed;
    if (b.pConn && LbsEndDaemonSessions(b.pConn) != 0)
        ++failed;
    if (b.pConn && LbsIsoDisconnect(b.pConn) != 0)
        ++failed;
    char tally[16];
    std::snprintf(tally, sizeof tally, "%lu", static_cast<unsigned long>(failed));
    Report(kPrbEnded, failed ? 3 : kSevStep, tally, b.szComponent);
    // The problem log stops after the last message and before its shared memory is freed just
    // below.
    if (b.fProblems)
        (void)UtlPrbStop();
    if (b.pulLogState)
        (void)DosFreeMem(b.pulLogState);
    // A cleared block makes a second call find nothing left to release.
    b = LBS_PROCESSOR_BLOCK{};
    return failed ? 1 : 0;
}

// Serves one client session after another until the monitor orders a stop or a failure ends the
// loop. Returns 0 for an ordered stop, else the code of the failure. On an ordered stop the caller
// gets the session and opcode, so that LbsTerminateProcessor can echo them; otherwise the session
// stays null.
uint16_t LbsServeSessions(LBS_PROCESSOR_BLOCK &b, HISO *phShutdown, uint16_t *pusShutdown)
{
    if (phShutdown)
        *phShutdown = nullptr;
    if (pusShutdown)
        *pusShutdown = LBSOPCODE_STOP_PROCESSOR;
    // A negative time-out, or no control block, means waiting without limit, and then an idle
    // client is never forced out.
    const int32_t idle = b.pControl ? b.pControl->lProcTimeout : -1;
    const ULONG timeout = idle < 0 ? SEM_INDEFINITE_WAIT : static_cast<ULONG>(idle);
    ISOSESSION *daemon = nullptr;
    HISO current = nullptr;
    uint16_t requests = 0;
    uint32_t busy = 0;
    uint16_t last = 0;
    bool stop = false;
    // Back to dormant: no current session, the counts cleared.
    auto dormant = [&] {
        // Called after the counts have been reported and the work undone; a null current session
        // also keeps the closing step from undoing it again.
        current = nullptr;
        requests = 0;
        busy = 0;
    };
    while (!stop) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const uint16_t rc = LbsIsoReceiveMsgNEndClient(b.pEndpoint, &msg, &cb, timeout, &from);
        if (rc == LBS_ISO_TIMEOUT) {
            // A time-out with no current session is just a dormant processor waiting, and nothing
            // is sent. With one, the client is forced out before its work is undone, then the
            // processor reports itself free with its counts.
            if (current) {
                if (LbsIsoValidateSessionID(b.pEndpoint, current, 0) == 0)
                    (void)LbsIsoForceOutClient(b.pEndpoint, current);
                UndoSession("LBSPROC PROC idle session undone");
                if (LbsSendGoingDormantMessage(b, b.szName, requests, busy) != 0) {
                    last = LBSRCOD_SEND_FAILED;
                    stop = true;
                }
                dormant();
            }
            continue;
        }
        if (rc == ISO_RC_SERVER_LOST || rc == ISO_RC_CLIENT_LOST) {
            if (msg)
                (void)LbsIsoDeallocateMsg(b.pEndpoint, msg);
            if (current)
                UndoSession("LBSPROC PROC lost session undone");
            // A lost partner is reported with the plain dormant opcode, which carries no request
            // count or busy time, unlike an idle or normal end.
            if (LbsNotifyMonitor(b, b.pConsumer, LBSOPCODE_DORMANT) != 0) {
                last = LBSRCOD_SEND_FAILED;
                stop = true;
            }
            dormant();
            continue;
        }
        if (rc != 0 || !msg) {
            // A receive that succeeds without a message is treated as a failure too, so the loop
            // cannot go on with a null pointer.
            last = rc ? rc : LBSRCOD_SEND_FAILED;
            break;
        }
        // Only the isolator's own notice begins or ends a session; a message
        // of the partner that carries such a code is an order to refuse.
        const kqz::li::Notice notice = kqz::li::NoticeOf(msg);
        const bool ending = notice == kqz::li::Notice::kEnd;
        // An ending session is no longer valid, but its end must still be taken.
        if (const uint16_t valid = ending ? 0 : LbsIsoValidateSessionID(b.pEndpoint, from, 0); valid != 0) {
            // An unknown handle is dropped without a trace; any other invalid session is traced
            // first. Either way the message is freed and not answered.
            if (valid != ISO_RC_UNKNOWN_HANDLE)
                Trace("LBSPROC PROC Invalid Session", valid);
            (void)LbsIsoDeallocateMsg(b.pEndpoint, msg);
            continue;
        }
        if (notice == kqz::li::Notice::kSessionRequest) {
            // A session handed over and accepted: it is served from now on,
            // whether or not its client ever sends a request.
            (void)LbsIsoDeallocateMsg(b.pEndpoint, msg);
            current = from;
            requests = 0;
            busy = 0;
            continue;
        }
        const bool monitor = FromMonitor(b, from);
        if (ending) {
            // A handed-over session that ends goes back as dormant even when it sent nothing.
            if (!monitor) {
                // The end of the monitor's own session skips this part: it holds no client work,
                // and reporting dormant for it would announce the processor while a client may
                // still be served.
                UndoSession("LBSPROC PROC ended session undone");
                if (LbsSendGoingDormantMessage(b, b.szName, requests, busy) != 0) {
                    last = LBSRCOD_SEND_FAILED;
                    stop = true;
                }
                dormant();
            }
            // This call takes over the end notice, which is why the message is not freed
            // separately here.
            if (LbsIsoDefaultEndClientProc(b.pEndpoint, msg) != 0) {
                last = LBSRCOD_SEND_FAILED;
                stop = true;
            }
            continue;
        }
        LBS_CTLFIELDS f{};
        if (monitor) {
            // The monitor's own session carries control messages only.
            // The processor's own shutdown, or the family's, which is echoed as it came.
            if (LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR &&
                (f.usOpcode == LBSOPCODE_STOP_PROCESSOR || f.usOpcode == LBSOPCODE_SHUTDOWN)) {
                if (pusShutdown)
                    *pusShutdown = f.usOpcode;
                stop = true;
                last = 0;
                // The session is kept open for the caller, as the answer to the shutdown must go
                // back on it. The message itself is still freed below.
                if (phShutdown)
                    *phShutdown = from;
                if (current) {
                    (void)LbsIsoForceOutClient(b.pEndpoint, current);
                    UndoSession("LBSPROC PROC forced-out session undone");
                    dormant();
                }
            }
            (void)LbsIsoDeallocateMsg(b.pEndpoint, msg);
            continue;
        }
        // Counted before it is processed, so a refused order counts as well: one unknown order and
        // one end of transaction are reported as 2 requests.
        ++requests;
        const uint32_t began = Now();
        // A client that opened its session directly, without a hand-over notice, becomes the
        // current one here with its first request.
        current = from;
        const uint16_t result = LbsProcessRequest(b.pControl, b.pMountArea, b.hwndMonitor, b.pidMonitor, b.pPurger,
                                                  b.pConn, from, msg, cb, &daemon);
        busy += Now() - began;
        // These two results mean that the session cannot go on. The client is forced out, its work
        // undone and the monitor told of an abort rather than of a dormant processor, as this one
        // is about to end.
        if (result == kFatalSession || result == LBSRCOD_SEND_FAILED) {
            (void)LbsIsoDeallocateMsg(b.pEndpoint, msg);
            last = result;
            stop = true;
            (void)LbsIsoForceOutClient(b.pEndpoint, current);
            UndoSession("LBSPROC PROC failed session undone");
            (void)LbsNotifyMonitor(b, b.pConsumer, LBSOPCODE_ABORT);
            break;
        }
        if (result != 0)
            Trace("Request error returned and ignored", result);
        if (LbsIsoDeallocateMsg(b.pEndpoint, msg) != 0) {
            last = LBSRCOD_SEND_FAILED;
            stop = true;
        }
    }
    // Covers exits that leave a session open, such as a failed receive or a message that could not
    // be freed. An ordered stop sets the code to 0 and has already undone its client's work.
    if (current && last != 0)
        UndoSession("LBSPROC PROC session undone at the end");
    return last;
}
