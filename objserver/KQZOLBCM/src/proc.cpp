// The object server's child processes: start, start handshake, stop, the
// shutdown poll and the small process helpers. The isolator calls go through
// small local helpers here, one per step, so that every failing step is
// reported once and every path ends what it began.
#include "kqzlbproc.h"
#include "kqzlbco.h"
#include "lbreport.h"

#include "kqz/bytes.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/stopat.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace kqz::lb;

// Stands in for __FILE__ in this code's reports, so that they carry the bare name and no build
// path.
constexpr const char *kSource = "proc.cpp";

// The offsets of the control message's fields.
constexpr size_t kAtOpcode = offsetof(LBS_CTLMSG, usOpcode);
// The encoder, the decoder and the two places that patch a finished message all go through these
// offsets, so both ends of the handshake agree on the layout as long as they share the structure.
constexpr size_t kAtName = offsetof(LBS_CTLMSG, szName);
constexpr size_t kAtPid = offsetof(LBS_CTLMSG, ulPid);
constexpr size_t kAtValue = offsetof(LBS_CTLMSG, ulValue);
constexpr size_t kAtRc = offsetof(LBS_CTLMSG, usRc);
constexpr size_t kAtControl = offsetof(LBS_CTLMSG, ulControl);
constexpr size_t kAtSize = offsetof(LBS_CTLMSG, abSize);

// A positive number of milliseconds from a setting, else the default.
ULONG SettingMs(const char *name, ULONG fallback)
{
    // The whole setting must be a number: "500" gives 500, while "500ms", "0" and "-5" give the
    // default. end is only set once strtol has run, so the tests of v must stay in front of *end.
    const char *v = std::getenv(name);
    char *end = nullptr;
    const long n = v && *v ? std::strtol(v, &end, 10) : 0;
    return v && *v && *end == '\0' && n > 0 ? static_cast<ULONG>(n) : fallback;
}

// The waits of the handshake and the shutdown; KQZLBSWAIT (ms) shortens them.
ULONG Wait(ULONG normal)
{
    // The setting replaces whichever wait is passed in. With KQZLBSWAIT=250 the normal start, the
    // start under a debugger and the shutdown all wait 250 ms.
    return SettingMs("KQZLBSWAIT", normal);
}

// The kernel sessions of the children this process started, by process id:
// a stop asks the kernel, which ends a child that ignores the request too,
// and whether a child still runs is the kernel session's to tell, not its
// pid's. A child's entry stays once it ended or was stopped (its holders
// may still ask) until a new child gets its pid; a pid is handed out again
// only once its process has been reaped, so that entry's child has ended.
struct Children {
    // Guards the map, which is read and changed by whatever threads start, stop or query children.
    std::mutex lock;
    std::map<PID, ULONG> sessions;
};
Children &Started()
{
    static Children c;
    return c;
}
// The size at which LbsSpawnChild begins to drop ended children. It is not a hard limit, since
// children that still run are kept beyond it.
constexpr size_t kKeptEndedChildren = 256;

// The kernel session of the child started as pid, 0 for none.
ULONG KernelSession(PID pid)
{
    // The session number is copied out under the lock, so the caller's kernel calls run without
    // it.
    std::lock_guard lk(Started().lock);
    auto it = Started().sessions.find(pid);
    return it == Started().sessions.end() ? 0 : it->second;
}

// Splits at blanks only; quotes and tabs are ordinary characters. Runs of blanks give no empty
// words, so "SRV1  -x " becomes "SRV1" and "-x", and a null text gives an empty list.
std::vector<std::string> Words(const char *text)
{
    std::vector<std::string> words;
    std::string w;
    for (const char *p = text ? text : ""; *p; ++p) {
        if (*p == ' ') {
            if (!w.empty())
                words.push_back(std::move(w));
            w.clear();
        } else {
            w.push_back(*p);
        }
    }
    if (!w.empty())
        words.push_back(std::move(w));
    return words;
}

// Allocates a control message on h and fills it; null when none could be had.
void *NewCtlMsg(HISO h, uint16_t opcode, const char *name, uint32_t pid, uint32_t value, uint32_t control)
{
    void *msg = LbsIsoAllocateMsg(h, LBS_CTLMSG_SIZE);
    if (!msg)
        return nullptr;
    // The zeroed fields give usRc its 0 and, since at most size - 1 characters are copied,
    // guarantee that a cut name is still terminated.
    LBS_CTLFIELDS f{};
    f.usOpcode = opcode;
    if (name)
        std::strncpy(f.szName, name, sizeof f.szName - 1);
    f.ulPid = pid;
    f.ulValue = value;
    f.ulControl = control;
    LbsEncodeCtlMsg(msg, &f);
    return msg;
}

// Sends a control message; frees it when the send fails.
APIRET SendCtl(HISO h, void *msg)
{
    // A successful send gives the message away, and a failed one is freed here, so the caller must
    // not touch msg after this call in either case.
    const APIRET rc = LbsIsoSend(h, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
    if (rc != NO_ERROR) {
        ReportCall(9831, kSevFailed, kSource, __LINE__, "IsoSend", static_cast<int32_t>(rc));
        (void)LbsIsoDeallocateMsg(h, msg);
    }
    return rc;
}

// Receives one control message on h: 0 with its fields and response handle;
// 9889 when the receive failed or timed out; 9893 for a message of the wrong
// size. The message is freed in every case.
APIRET ReceiveCtl(HISO h, ULONG wait, LBS_CTLFIELDS &f, HISO *resp)
{
    void *msg = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    const APIRET rc = LbsIsoReceive(h, &msg, &cb, wait, &from);
    // A receive that succeeds but yields no message counts as failed too; the report then shows
    // code 0.
    if (rc != NO_ERROR || !msg) {
        ReportCall(9831, kSevFailed, kSource, __LINE__, "IsoReceive", static_cast<int32_t>(rc));
        return LBS_RC_ISO_FAILED;
    }
    const APIRET decoded = LbsDecodeCtlMsg(msg, cb, &f);
    if (resp)
        *resp = from;
    // A failed release only turns a good message into an error. If decoding already failed, that
    // code is the one returned.
    if (LbsIsoDeallocateMsg(h, msg) != NO_ERROR && decoded == NO_ERROR)
        return LBS_RC_ISO_FAILED;
    return decoded;
}

// The parent watch, one per process. Its thread sleeps on a condition so that
// LbsEndParentWatch ends it at once: a program that waits for all its threads
// before it ends (the mounter) would otherwise wait for the parent's death.
struct ParentWatch {
    // Guards the fields below. The watch thread holds it except while it waits on the condition,
    // so a change of stop cannot slip in between its test and its sleep.
    std::mutex lock;
    std::condition_variable wake;
    bool stop = false;
    // Nonzero while a watch is running. LbsWatchParent refuses a second one by it, and
    // LbsEndParentWatch takes it to know which thread to wait for.
    TID tid = 0;
    PID parent = 0;
    ULONG every = 0;
};
// Never destroyed: a program may end while the watch still waits on it.
ParentWatch &Watch()
{
    static ParentWatch *w = new ParentWatch;
    return *w;
}

// Looks at the parent, then sleeps for the interval or until woken. A spurious wakeup merely
// causes an earlier look. With the default of 500 ms the parent's death is noticed about half a
// second later at most, and this process then ends itself.
void WatchThread(void *)
{
    ParentWatch &w = Watch();
    std::unique_lock lk(w.lock);
    while (!w.stop) {
        if (DosProcessState(w.parent) == PROCSTATE_DEAD) {
            CmnLogFunc(CMN_COMP_OBJSERVER, "LbsWatchParent", CMN_TRACE_ERROR, 0, kSource, __LINE__, nullptr,
                       CMN_TRACE_NO_RC, "parent %u ended", static_cast<unsigned>(w.parent));
            (void)DosKillProcess(DKP_PROCESS, DosQueryPid());
            return;
        }
        // The wait gives up the lock, which is what lets LbsEndParentWatch set stop, and takes it
        // again before the loop tests the flag.
        w.wake.wait_for(lk, std::chrono::milliseconds(w.every));
    }
}

} // namespace

extern "C" {

// ---- the control message ---------------------------------------------------------

void LbsEncodeCtlMsg(void *pMsg, const LBS_CTLFIELDS *pFields)
{
    auto *m = static_cast<uint8_t *>(pMsg);
    // Only the part behind the ISOMSGHDR is cleared, because the header belongs to the transport.
    // pMsg must have room for LBS_CTLMSG_SIZE bytes.
    std::memset(m + sizeof(ISOMSGHDR), 0, LBS_CTLMSG_SIZE - sizeof(ISOMSGHDR));
    kqz::bytes::PutLe16(m + kAtOpcode, pFields->usOpcode);
    // One byte less than the field is copied at most, so the cleared last byte terminates the
    // name.
    std::memcpy(m + kAtName, pFields->szName, strnlen(pFields->szName, LBS_CTLMSG_NAME - 1));
    kqz::bytes::PutLe32(m + kAtPid, pFields->ulPid);
    kqz::bytes::PutLe32(m + kAtValue, pFields->ulValue);
    kqz::bytes::PutLe16(m + kAtRc, pFields->usRc);
    kqz::bytes::PutLe32(m + kAtControl, pFields->ulControl);
    uint64_t bits = 0;
    // The size travels as its 64 raw bits; copying them with memcpy avoids converting the value or
    // breaking aliasing rules.
    std::memcpy(&bits, &pFields->dSize, sizeof bits);
    kqz::bytes::PutLe64(m + kAtSize, bits);
}

APIRET LbsDecodeCtlMsg(const void *pMsg, ULONG cb, LBS_CTLFIELDS *pFields)
{
    // Cleared before the size check, so that after LBS_RC_BAD_MESSAGE the caller finds zeros and
    // not old values. It also supplies the terminator for the name copied below.
    std::memset(pFields, 0, sizeof *pFields);
    if (!pMsg || cb != LBS_CTLMSG_SIZE)
        return LBS_RC_BAD_MESSAGE;
    const auto *m = static_cast<const uint8_t *>(pMsg);
    pFields->usOpcode = kqz::bytes::GetLe16(m + kAtOpcode);
    // The sender's name need not be terminated: the length is bounded by the field itself.
    std::memcpy(pFields->szName, m + kAtName,
                strnlen(reinterpret_cast<const char *>(m + kAtName), LBS_CTLMSG_NAME - 1));
    pFields->ulPid = kqz::bytes::GetLe32(m + kAtPid);
    pFields->ulValue = kqz::bytes::GetLe32(m + kAtValue);
    pFields->usRc = kqz::bytes::GetLe16(m + kAtRc);
    pFields->ulControl = kqz::bytes::GetLe32(m + kAtControl);
    const uint64_t bits = kqz::bytes::GetLe64(m + kAtSize);
    std::memcpy(&pFields->dSize, &bits, sizeof bits);
    return NO_ERROR;
}

// ---- starting and stopping ----------------------------------------------------------

APIRET LbsSpawnChild(ULONG fDebug, const char *pszArgs, const char *pszProgram, ULONG *pulSession, PID *ppid,
                     ULONG *pulSpare, const char *pszPassword)
{
    // Starts the program in a background session related to this process. Both pulSession and ppid
    // receive the process id, and the kernel's session number stays in the Started map. A child
    // with pid 1234 in kernel session 7 is 1234 to the caller, and ObjKillChild and LbsChildEnded
    // look up the 7.
    if (!pszProgram || !pulSpare)
        return LBS_RC_NULL_ARGUMENT;
    *pulSpare = 0;
    if (pulSession)
        *pulSession = 0;
    if (ppid)
        *ppid = 0;
    std::vector<std::string> words;
    std::string debugger;
    try {
        words = Words(pszArgs);
        // A word equal to the password is exchanged for the placeholder, so the child's argument
        // list carries the placeholder instead.
        for (std::string &w : words)
            if (pszPassword && *pszPassword && w == pszPassword)
                w = LBS_PASSWORD_PLACEHOLDER;
        // Under a debugger the debugger is the program started and the real program becomes its
        // first argument. The process id returned is then the debugger's; the child's own arrives
        // later in the handshake.
        if (fDebug) {
            const char *setting = std::getenv("KQZDEBUGGER");
            debugger = setting && *setting ? setting : "gdb";
            words.insert(words.begin(), pszProgram);
        }
    } catch (const std::bad_alloc &) {
        return LBS_RC_NO_MEMORY;
    }
    std::vector<const char *> argv;
    // argv points into the strings of words, so words must not change from here until
    // DosStartSession has returned.
    for (const std::string &w : words)
        argv.push_back(w.c_str());
    argv.push_back(nullptr);
    STARTDATA sd{};
    sd.Related = SSF_RELATED_CHILD;
    sd.FgBg = SSF_FGBG_BACK;
    sd.PgmName = fDebug ? debugger.c_str() : pszProgram;
    sd.PgmTitle = sd.PgmName;
    sd.PgmArgv = argv.data();
    ULONG session = 0;
    PID pid = 0;
    const APIRET rc = DosStartSession(&sd, &session, &pid);
    if (rc == NO_ERROR) {
        std::lock_guard lk(Started().lock);
        auto &started = Started().sessions;
        // Before adding to a full map the entries of ended children are dropped. With 256 entries
        // of which 200 have ended, 56 remain and the new child makes 57.
        if (started.size() >= kKeptEndedChildren)
            std::erase_if(started, [](const auto &e) { return DosQuerySessionState(e.second) == PROCSTATE_DEAD; });
        // Assignment, not insert: a reused pid must replace the entry of the ended child that had
        // it before.
        started[pid] = session;
        if (pulSession)
            *pulSession = pid;
        if (ppid)
            *ppid = pid;
    }
    Report(9813, Outcome(rc != NO_ERROR), kSource, __LINE__, pszProgram, std::to_string(rc == NO_ERROR ? pid : 0),
           std::to_string(rc == NO_ERROR ? pid : 0), std::to_string(rc));
    return rc;
}

APIRET ObjKillChild(ULONG ulScope, ULONG ulSession, PID pid)
{
    // ulSession is the value LbsSpawnChild returned, that is, a process id. It must be nonzero
    // even when ulScope asks for all sessions and it is not used to stop anything. pid serves the
    // reports only.
    if (ulSession == 0)
        return LBS_RC_NULL_ARGUMENT;
    APIRET rc;
    if (ulScope != 0) {
        rc = DosStopSession(1, 0);
    } else {
        // A child of ours is stopped through its session only: once it has
        // ended, its pid may name a stranger.
        const ULONG kernelSession = KernelSession(static_cast<PID>(ulSession));
        rc = kernelSession ? DosStopSession(0, kernelSession) : DosKillProcess(DKP_PROCESS, ulSession);
    }
    Report(9814, Outcome(rc != NO_ERROR), kSource, __LINE__, std::to_string(ulSession), std::to_string(pid),
           std::to_string(rc));
    if (rc != NO_ERROR && Tracing())
        CmnLogFunc(CMN_COMP_OBJSERVER, "ObjKillChild", CMN_TRACE_ERROR, 0, kSource, __LINE__, nullptr, rc,
                   "DosStopSession with session ID %d Program ID %d", static_cast<int>(ulSession),
                   static_cast<int>(pid));
    return rc;
}

BOOL32 LbsChildEnded(ULONG ulSession, PID pid)
{
    // No process id means that there is nothing left to wait for.
    if (pid == 0)
        return 1;
    if (const ULONG kernelSession = KernelSession(static_cast<PID>(ulSession)); kernelSession != 0) {
        if (DosQuerySessionState(kernelSession) == PROCSTATE_DEAD)
            return 1;
        // The child is the started process itself, so its live session settles the question. If
        // the ids differ, say debugger 500 and child 501, the session only shows that the debugger
        // runs, and the state of 501 is asked below.
        if (pid == static_cast<PID>(ulSession))
            return 0;
    }
    // Not a child started here, or a process of its own it named (a program
    // run under a debugger): only its pid can tell.
    return DosProcessState(pid) == PROCSTATE_DEAD ? 1 : 0;
}

// The same handshake on the usual endpoint name; the child's counterpart is LbsGreetParent, which
// uses the same suffix.
APIRET LbsInitializeProcess(ISOCONNECTION *pConn, const char *pszArgs, const char *pszChild, const char *pszProgram,
                            ULONG fDebug, LBS_CONTROL *pControl, ULONG ulValue, ULONG *pulSession, PID *ppid,
                            ISOSESSION **ppChildSession, ULONG *pulChildValue, const char *pszPassword)
{
    return LbsInitializeProcessAt(pConn, pszArgs, "DISTINIT", pszChild, pszProgram, fDebug, pControl, ulValue,
                                  pulSession, ppid, ppChildSession, pulChildValue, pszPassword);
}

// The parent's half of the start handshake: open an endpoint, start the child, receive its
// greeting, answer with this process's id, value and control token, receive the confirmation, then
// connect to the child's own endpoint. LbsGreetParentAt and LbsConfirmParent are the other half.
// The order is fixed, since each side waits for the other's message.
APIRET LbsInitializeProcessAt(ISOCONNECTION *pConn, const char *pszArgs, const char *pszEndpoint, const char *pszChild,
                              const char *pszProgram, ULONG fDebug, LBS_CONTROL *pControl, ULONG ulValue,
                              ULONG *pulSession, PID *ppid, ISOSESSION **ppChildSession, ULONG *pulChildValue,
                              const char *pszPassword)
{
    if (!pConn || !pszArgs || !pszEndpoint || !pszChild || !pszProgram || !pulSession || !ppid || !ppChildSession)
        return LBS_RC_NULL_ARGUMENT;
    Report(9800, kSevDone, kSource, __LINE__, pszChild);
    *ppChildSession = nullptr;
    // The first argument word is the server name, and it prefixes both endpoint names. "SRV1 -x"
    // with "DISTINIT" gives "SRV1DISTINIT", so the child must build its name from the same server
    // and suffix.
    const std::vector<std::string> words = Words(pszArgs);
    const std::string server = words.empty() ? std::string() : words.front();
    const std::string endpoint = server + pszEndpoint;
    ISOSERVER *init = nullptr;
    // The endpoint must exist before the child is started, because greeting it is the first thing
    // the child does in the handshake.
    if (APIRET rc = LbsIsoInitServer(endpoint.c_str(), pConn, &init); rc != NO_ERROR) {
        ReportCall(9831, kSevFailed, kSource, __LINE__, "IsoInitServer", static_cast<int32_t>(rc));
        return LBS_RC_ISO_FAILED;
    }
    ULONG spare = 0;
    bool started = false;
    // Every way out ends the endpoint, and a child that did not join is stopped.
    auto finish = [&](APIRET code) {
        // A failure to end the endpoint turns a successful start into a failed one, and the child
        // is then stopped as well. An earlier error code is kept.
        const APIRET end = LbsIsoEndServer(pConn, init);
        if (end != NO_ERROR && code == NO_ERROR)
            code = LBS_RC_ISO_FAILED;
        if (code != NO_ERROR && started)
            (void)ObjKillChild(0, *pulSession, *ppid);
        return code;
    };
    if (LbsSpawnChild(fDebug, pszArgs, pszProgram, pulSession, ppid, &spare, pszPassword) != NO_ERROR) {
        CmnLogFunc(CMN_COMP_OBJSERVER, "LbsInitializeProcess", CMN_TRACE_ERROR, 0, kSource, __LINE__, "LbsSpawnChild",
                   LBS_RC_START_FAILED, "pid %u", static_cast<unsigned>(DosQueryPid()));
        return finish(LBS_RC_START_FAILED);
    }
    // From here on finish also stops the child; before this point there is none to stop.
    started = true;
    // The limit applies to the greeting and to the confirmation separately, so a slow child can
    // take up to twice this time.
    const ULONG wait = Wait(fDebug ? LBS_INIT_WAIT_DEBUG : LBS_INIT_WAIT);

    LBS_CTLFIELDS first{};
    HISO resp = nullptr;
    if (APIRET rc = ReceiveCtl(init, wait, first, &resp))
        return finish(rc);
    if (first.usOpcode != LBSOPCODE_INITIALIZE)
        return finish(first.usRc);
    *ppid = first.ulPid;

    // The answer goes to the response handle that came with the greeting, not to the endpoint
    // itself.
    void *answer = NewCtlMsg(resp, LBSOPCODE_INITIALIZE, nullptr, DosQueryPid(), ulValue, 0);
    if (!answer)
        return finish(LBS_RC_NO_MEMORY);
    // The control block is shared with the child's process before its token is sent, as the child
    // attaches as soon as it has the answer.
    if (pControl && LbsShareControl(*ppid, pControl) != NO_ERROR) {
        (void)LbsIsoDeallocateMsg(resp, answer);
        return finish(LBS_RC_BAD_MESSAGE);
    }
    // The message was built with a control field of 0, which the child reads as no control block;
    // the real token is filled in only now that sharing has succeeded.
    kqz::bytes::PutLe32(static_cast<uint8_t *>(answer) + kAtControl, LbsControlToken(pControl));
    if (SendCtl(resp, answer) != NO_ERROR)
        return finish(LBS_RC_ISO_FAILED);

    LBS_CTLFIELDS confirm{};
    if (APIRET rc = ReceiveCtl(init, wait, confirm, nullptr))
        return finish(rc);
    // Handed over before the opcode is looked at, so the caller gets the child's value along with
    // a refusal too.
    if (pulChildValue)
        *pulChildValue = confirm.ulValue;
    if (confirm.usOpcode != LBSOPCODE_INITIALIZE)
        return finish(confirm.usRc);

    // The parent turns to the child's own endpoint as soon as the confirmation is in, so a child
    // should have that endpoint open before it confirms.
    const std::string own = server + pszChild;
    if (APIRET rc = LbsIsoInitClient(own.c_str(), pConn, ppChildSession); rc != NO_ERROR) {
        ReportCall(9831, kSevFailed, kSource, __LINE__, "IsoInitClient", static_cast<int32_t>(rc));
        *ppChildSession = nullptr;
        return finish(LBS_RC_ISO_FAILED);
    }
    return finish(NO_ERROR);
}

APIRET LbsGreetParent(ISOCONNECTION *pConn, const char *pszServer, const char *pszChild, ISOSESSION **ppInit,
                      LBS_CONTROL **ppControl, PID *ppidParent, ULONG *pulParentValue)
{
    return LbsGreetParentAt(pConn, pszServer, "DISTINIT", pszChild, ppInit, ppControl, ppidParent, pulParentValue);
}

// The child's half up to the parent's answer. On success the caller owns the session in ppInit and
// still has to send LbsConfirmParent and end the session, as LbsJoinParent does; until the
// confirmation arrives the parent keeps waiting.
APIRET LbsGreetParentAt(ISOCONNECTION *pConn, const char *pszServer, const char *pszEndpoint, const char *pszChild,
                        ISOSESSION **ppInit, LBS_CONTROL **ppControl, PID *ppidParent, ULONG *pulParentValue)
{
    if (!pConn || !pszServer || !pszEndpoint || !pszChild || !ppInit || !ppControl || !ppidParent)
        return LBS_RC_NULL_ARGUMENT;
    *ppInit = nullptr;
    *ppControl = nullptr;
    *ppidParent = 0;
    const std::string endpoint = std::string(pszServer) + pszEndpoint;
    ISOSESSION *init = nullptr;
    if (APIRET rc = LbsIsoInitClient(endpoint.c_str(), pConn, &init); rc != NO_ERROR) {
        ReportCall(9831, kSevFailed, kSource, __LINE__, "IsoInitClient", static_cast<int32_t>(rc));
        return LBS_RC_ISO_FAILED;
    }
    // A failed greeting ends the session; a good one leaves it for the confirmation.
    auto fail = [&](APIRET code) {
        (void)LbsIsoEndClient(pConn, init);
        return code;
    };
    // The process id sent here replaces the one the parent got from starting the session, which
    // matters when a debugger stands between the two.
    void *hello = NewCtlMsg(init, LBSOPCODE_INITIALIZE, pszChild, DosQueryPid(), 0, 0);
    if (!hello)
        return fail(LBS_RC_NO_MEMORY);
    if (SendCtl(init, hello) != NO_ERROR)
        return fail(LBS_RC_ISO_FAILED);
    LBS_CTLFIELDS answer{};
    // The child waits for the answer without a limit, while the parent's waits are bounded.
    if (APIRET rc = ReceiveCtl(init, SEM_INDEFINITE_WAIT, answer, nullptr))
        return fail(rc);
    *ppidParent = answer.ulPid;
    if (pulParentValue)
        *pulParentValue = answer.ulValue;
    // A token of 0 means that the parent shares no control block, and ppControl stays null.
    // Otherwise the block is attached first, because its semaphores are opened through it.
    if (answer.ulControl != 0) {
        if (APIRET rc = LbsAttachControl(pszServer, answer.ulControl, ppControl))
            return fail(rc);
        if (APIRET rc = LbsOpenProcessSemaphores(*ppControl))
            return fail(rc);
    }
    *ppInit = init;
    return NO_ERROR;
}

// Ends the child's side of the handshake. LBSOPCODE_INITIALIZE accepts; with another opcode the
// parent gives up the start and returns usRc to its own caller. ulValue reaches the parent in both
// cases.
APIRET LbsConfirmParent(ISOSESSION *pInit, const char *pszChild, uint16_t usOpcode, ULONG ulValue, uint16_t usRc)
{
    if (!pInit || !pszChild)
        return LBS_RC_NULL_ARGUMENT;
    void *confirm = NewCtlMsg(pInit, usOpcode, pszChild, DosQueryPid(), ulValue, 0);
    if (!confirm)
        return LBS_RC_NO_MEMORY;
    // NewCtlMsg has no parameter for the return code and leaves it 0, so it is written into the
    // finished message.
    kqz::bytes::PutLe16(static_cast<uint8_t *>(confirm) + kAtRc, usRc);
    return SendCtl(pInit, confirm) == NO_ERROR ? NO_ERROR : LBS_RC_ISO_FAILED;
}

// Greeting, confirmation and end of the session in one call, for a child with nothing to prepare
// in between. Its own endpoint should be open beforehand, since the confirmation goes out at once.
APIRET LbsJoinParent(ISOCONNECTION *pConn, const char *pszServer, const char *pszChild, ULONG ulValue,
                     LBS_CONTROL **ppControl, PID *ppidParent, ULONG *pulParentValue)
{
    ISOSESSION *init = nullptr;
    if (APIRET rc = LbsGreetParent(pConn, pszServer, pszChild, &init, ppControl, ppidParent, pulParentValue))
        return rc;
    APIRET rc = LbsConfirmParent(init, pszChild, LBSOPCODE_INITIALIZE, ulValue, 0);
    // The parent ends its handshake endpoint without acknowledging the end.
    if (IsoDeferredEndClient(pConn, init, 0) != NO_ERROR && rc == NO_ERROR)
        rc = LBS_RC_ISO_FAILED;
    // Only a joined child watches its parent. The result is ignored: a watch that already runs
    // does not make the join fail.
    if (rc == NO_ERROR)
        (void)LbsWatchParent(*ppidParent);
    return rc;
}

APIRET LbsWatchParent(PID pid)
{
    if (pid == 0)
        return LBS_RC_NULL_ARGUMENT;
    ParentWatch &w = Watch();
    // Held across the thread's creation, so the new thread cannot start its loop before tid has
    // been stored.
    std::lock_guard lk(w.lock);
    if (w.tid != 0)
        return LBS_RC_INTERNAL; // one watch per process
    w.stop = false;
    w.parent = pid;
    // The interval in milliseconds between two looks at the parent, 500 unless KQZLBSWATCHMS gives
    // another.
    w.every = SettingMs("KQZLBSWATCHMS", 500);
    TID tid = 0;
    const APIRET rc = DosCreateThread(&tid, WatchThread, nullptr, 0, 0);
    if (rc == NO_ERROR)
        w.tid = tid;
    return rc;
}

APIRET LbsEndParentWatch(void)
{
    ParentWatch &w = Watch();
    TID tid = 0;
    {
        // The lock is released before the wait below: the watch thread needs it to wake up and see
        // stop, so waiting with it held would never end. Taking tid out of the structure makes a
        // second call return at once.
        std::lock_guard lk(w.lock);
        w.stop = true;
        tid = w.tid;
        w.tid = 0;
    }
    w.wake.notify_all();
    return tid == 0 ? NO_ERROR : DosWaitThread(&tid, DCWW_WAIT);
}

// Asks the child to shut down and stops it only if it does not answer in time. The result is the
// number of failed steps, not an error code. With a null session the request and the session's end
// both fail, so even a successful stop returns 2.
ULONG LbsTerminateProcess(ISOCONNECTION *pConn, ISOSESSION *pChildSession, ULONG ulSession, PID pid, ULONG *pfAnswered)
{
    ULONG failed = 0;
    bool answered = false;
    void *msg = pChildSession ? NewCtlMsg(pChildSession, LBSOPCODE_SHUTDOWN, nullptr, DosQueryPid(), 0, 0) : nullptr;
    if (!msg || SendCtl(pChildSession, msg) != NO_ERROR) {
        ++failed;
    } else {
        LBS_CTLFIELDS echo{};
        // Only an echo of the shutdown opcode counts as an answer; a timeout or any other message
        // leads to the stop below.
        answered = ReceiveCtl(pChildSession, Wait(LBS_SHUTDOWN_WAIT), echo, nullptr) == NO_ERROR &&
                   echo.usOpcode == LBSOPCODE_SHUTDOWN;
        if (!answered)
            ++failed;
    }
    // The session is ended whether or not the child answered, so the caller must not use
    // pChildSession afterwards.
    if (!pConn || !pChildSession || LbsIsoEndClient(pConn, pChildSession) != NO_ERROR)
        ++failed;
    if (!answered && ObjKillChild(0, ulSession, pid) != NO_ERROR)
        ++failed;
    if (pfAnswered)
        *pfAnswered = answered ? 1u : 0u;
    return failed;
}

// Sorts the transport's own notices out of the received messages. A result of 1 means that the
// message has been dealt with and must not be touched again; with 0 it still belongs to the
// caller.
BOOL32 LbsTakeSessionNotice(HISO hEndpoint, void *pMsg, ULONG cb)
{
    // The notice is read from the message header, so anything shorter than a header is left to the
    // caller.
    if (!pMsg || cb < sizeof(ISOMSGHDR))
        return 0;
    // A partner's message that carries a notice's code is the caller's to refuse.
    const kqz::li::Notice notice = kqz::li::NoticeOf(pMsg);
    // The partner has ended its session, and the default procedure completes that end on this
    // side.
    if (notice == kqz::li::Notice::kEnd) {
        (void)LbsIsoDefaultEndClientProc(static_cast<ISOSERVER *>(hEndpoint), pMsg);
        return 1;
    }
    if (notice == kqz::li::Notice::kSessionRequest) {
        (void)LbsIsoDeallocateMsg(hEndpoint, pMsg);
        return 1;
    }
    return 0;
}

APIRET LbsCheckForShutdownMessage(HISO hEndpoint, ULONG flGroups, ULONG *pfShutdown, ULONG *pfDisabled, HISO *phResp)
{
    // Polls the endpoint once without waiting and handles at most one message, so several pending
    // messages take several calls. pfShutdown is cleared at the start but pfDisabled is not: it
    // keeps its value until a message for one of the groups in flGroups arrives, so the caller
    // must initialize it.
    Report(9830, kSevDone, kSource, __LINE__, "LbsCheckForShutdownMessage");
    if (pfShutdown)
        *pfShutdown = 0;
    if (phResp)
        *phResp = nullptr;
    void *msg = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    const APIRET rc = LbsIsoReceive(hEndpoint, &msg, &cb, SEM_IMMEDIATE_RETURN, &from);
    if (rc == NO_ERROR && msg && !LbsTakeSessionNotice(hEndpoint, msg, cb)) {
        // The opcode is read only if the message is long enough to hold it; a shorter one is
        // treated as opcode 0.
        const uint16_t opcode =
            cb >= kAtOpcode + 2 ? kqz::bytes::GetLe16(static_cast<uint8_t *>(msg) + kAtOpcode) : uint16_t{0};
        // Changes the flag only for groups the caller asked for. With flGroups set to
        // LBS_GROUP_DESTAGER alone, a purger message is consumed without effect.
        auto set = [&](ULONG group, ULONG value) {
            if ((flGroups & group) && pfDisabled)
                *pfDisabled = value;
        };
        switch (opcode) {
        case LBSOPCODE_SHUTDOWN:
            if (pfShutdown)
                *pfShutdown = 1;
            // The response handle is passed on for a shutdown, because LbsTerminateProcess on the
            // other side waits for the opcode to be echoed.
            if (phResp)
                *phResp = from;
            break;
        case LBSOPCODE_PURGER_START:
        case LBSOPCODE_PURGER_ENABLE: set(LBS_GROUP_PURGER, 0); break;
        case LBSOPCODE_PURGER_DISABLE: set(LBS_GROUP_PURGER, 1); break;
        case LBSOPCODE_DESTAGER_ENABLE:
        case LBSOPCODE_DESTAGER_START: set(LBS_GROUP_DESTAGER, 0); break;
        case LBSOPCODE_DESTAGER_DISABLE: set(LBS_GROUP_DESTAGER, 1); break;
        case LBSOPCODE_MIGRATOR_START:
        case LBSOPCODE_MIGRATOR_EVENT: set(LBS_GROUP_MIGRATOR, 0); break;
        case LBSOPCODE_MIGRATOR_DISABLE: set(LBS_GROUP_MIGRATOR, 1); break;
        default: break;
        }
        (void)LbsIsoDeallocateMsg(hEndpoint, msg);
    }
    // An empty endpoint is the normal result of a poll, so a timeout is not reported as a failure.
    // It is still returned, and callers must expect it.
    ReportCall(9831, Outcome(rc != NO_ERROR && rc != ISO_RC_TIMEOUT), kSource, __LINE__, "IsoReceive",
               static_cast<int32_t>(rc));
    return rc;
}

// ---- helpers ---------------------------------------------------------------------

APIRET LbsSetThreadPriority(TID tid, int32_t lDelta)
{
    // The priority class is left alone; lDelta moves the level within it.
    const APIRET rc = DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, lDelta, tid);
    if (rc != NO_ERROR)
        ReportCall(9831, kSevFailed, kSource, __LINE__, "DosSetPrty", static_cast<int32_t>(rc));
    return rc;
}

APIRET LbsSleep(ULONG ulMilliseconds)
{
    const APIRET rc = DosSleep(ulMilliseconds);
    if (rc != NO_ERROR)
        ReportCall(9831, kSevFailed, kSource, __LINE__, "DosSleep", static_cast<int32_t>(rc));
    return rc;
}

ULONG LbsMinutesToMilliseconds(uint16_t usMinutes)
{
    // Widened before multiplying. The largest input, 65535 minutes, gives 3,932,100,000 ms, which
    // still fits an unsigned 32-bit value.
    return static_cast<ULONG>(usMinutes) * 60000u;
}

ULONG LbsHoursToMilliseconds(uint16_t usHours)
{
    return LbsMinutesToMilliseconds(static_cast<uint16_t>(usHours * 60u));
}

void LbsSeedRandom(ULONG ulSeed)
{
    // A seed of 0 asks for one made here. Adding the process id to the time keeps processes
    // started within the same second from sharing a sequence.
    const unsigned seed = ulSeed ? ulSeed : static_cast<unsigned>(std::time(nullptr)) + DosQueryPid();
    CmnLogFunc(CMN_COMP_OBJSERVER, "LbsSeedRandom", CMN_TRACE_TRACE, 0, kSource, __LINE__, nullptr, CMN_TRACE_NO_RC,
               "seeding with %d", static_cast<int>(seed));
    std::srand(seed);
}

// Fills the buffer with letters from 'A' to 'P'. ulLength counts the terminator, so 9 gives eight
// letters and 1 gives an empty string. The letters come from std::rand and repeat for the same
// seed.
void LbsGenerateRandomString(char *pszBuffer, ULONG ulLength)
{
    if (!pszBuffer || ulLength == 0)
        return;
    // Masking leaves 0 to 32767 whatever the range of rand, and dividing by 2048 gives 0 to 15. A
    // value of 5000, for instance, gives 2 and so the letter 'C'.
    for (ULONG i = 0; i + 1 < ulLength; ++i)
        pszBuffer[i] = static_cast<char>('A' + (std::rand() & 0x7FFF) / 2048);
    pszBuffer[ulLength - 1] = '\0';
}

ULONG LbsSemPost(HEV hev)
{
    // Tests whether the event is posted without waiting. An error on the semaphore also reads as
    // not posted.
    return DosWaitEventSem(hev, SEM_IMMEDIATE_RETURN) == NO_ERROR ? 1u : 0u;
}

void LbsStopPoint(const char *pszStep)
{
    kqz::stopat::Stop(LBS_STOP_AT_ENV, pszStep);
    // The marker is a host path under the root: the test removes it to let the
    // process go on, so a step pauses only once in a process.
    static bool paused = false;
    std::string marker;
    // The paused flag is tested first, so once a step has paused the later ones do not look for a
    // marker at all.
    if (!paused && kqz::stopat::First(LBS_PAUSE_AT_ENV, pszStep, &marker)) {
        paused = true;
        std::error_code ec;
        // Looks for the marker every 20 ms. If its existence cannot be determined, exists returns
        // false through ec and the process goes on.
        while (std::filesystem::exists(marker, ec))
            DosSleep(20);
    }
}

APIRET LbsPutVarChar(const char *pszText, void *pMsg, uint16_t usLength, ULONG ulOffset, ULONG *pulNext)
{
    if (!pszText || !pMsg || !pulNext)
        return LBS_RC_NULL_ARGUMENT;
    // pulNext is advanced even if this call fails, so the caller has to check the return code
    // before using it. At offset 10, "ABC" in a field of 8 gives 10 + 3 + 2 = 15, and a
    // ten-character text in a field of 4 gives 10 + 4 + 2 = 16.
    const APIRET rc = IsoPutVarChar(pMsg, ulOffset, pszText, usLength);
    // Behind what was written: the text as far as the field's length took it.
    *pulNext = ulOffset + static_cast<ULONG>(strnlen(pszText, usLength)) + 2u;
    return rc;
}

} // extern "C"
