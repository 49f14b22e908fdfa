// KQZOLBMT ServerName UserId Password Number: the object server's mounter.
// It hosts the mount manager (primary), joins its parent through the start
// handshake, confirming only once the mount manager has started (10000) or
// failed (10008 with its code), and then serves "<server>MOUNTER" until the
// parent's shutdown, which it echoes. The operator thread owns the operator
// window that the mount manager's offline notices reach.
//
// A termination request (SIGTERM) leaves the main loop as the shutdown does;
// a parent that dies takes the mounter with it (the parent watch).
#include "kqzolbmt.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/proglog.h"
#include "kqzlbco.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <thread>

namespace {

// Starts, runs and ends the process around one LBS_MOUNTER_ANCHOR that main owns.
// LbsInitializeMounter fills the anchor step by step and can stop part way; LbsTerminateMounter
// reads the same fields to undo what was reached, so the two must be changed together. The
// operator thread runs its own message loop and meets the main thread at one event semaphore,
// posted when the window is ready and again after a clean end. The signal thread speaks to the
// receive loop only through gTerminate.
constexpr const char *kResourceModule = "KQZOLBRS";
constexpr const char *kLogState = "\\SHAREMEM\\DAZE";
constexpr const char *kComponent = "DAZE";
constexpr const char *kHelpLibraries = "KQZOLLMS.HLP KQZOLLMG.HLP";
constexpr char kTraceLetter = 'T';
constexpr ULONG kOperatorWait = 60000;
constexpr ULONG kOperatorStack = 60000;
constexpr ULONG kOperatorWindowId = 4;
constexpr ULONG kPollMs = 500; // how soon a termination request is seen
constexpr ULONG kThreadPollMs = 250, kThreadsWait = 60000;
// Both ends are inclusive: a start code of 4000 or 7999 still counts as serving, while 3999 and
// 8000 are failures that end the mounter.
constexpr uint16_t kWarningFirst = 4000, kWarningLast = 7999;

constexpr ULONG kPrbStart = 9850, kPrbStop = 9851, kPrbComponent = 9800, kPrbComponentEnd = 9801;
constexpr ULONG kPrbStarted = 9807, kPrbStopped = 9808;
constexpr const char *kDatabaseManager = "Database Manager";

const kqz::ProgramLog gLog("KQZOLBMT");
std::atomic<bool> gTerminate{false};
HMODULE gResources = 0; // the resource module, loaded before the start

void Report(ULONG msg, ULONG severity, const char *text, const char *ins1 = nullptr, const char *ins2 = nullptr)
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, text, ins1, ins2);
}

void Trace(const char *function, APIRET rc, const char *text)
{
    CmnLogFunc(CMN_COMP_OBJSERVER, function, CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, rc, "%s", text);
}

// ---- the operator thread ----------------------------------------------------------

void LbsEUIThread(void *arg)
{
    auto *anchor = static_cast<LBS_MOUNTER_ANCHOR *>(arg);
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
    if (!hmq)
        return;
    const std::string cls = std::string(anchor->szServer) + "EUI";
    HWND hwnd = 0;
    if (WinRegisterClass(hab, cls.c_str(), LbsOfflineRequestWindowProc, 0, 4))
        hwnd = WinCreateWindow(HWND_OBJECT, cls.c_str(), "", 0, 0, 0, 0, 0, 0, HWND_TOP, kOperatorWindowId, nullptr,
                               nullptr);
    if (!hwnd) {
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        return; // the starter sees the time-out
    }
    // Stored before the event is posted, because the main thread passes this handle to
    // MntInitPrimary as soon as its wait returns.
    anchor->hwndEUI = hwnd;
    char title[256] = {};
    WinLoadString(hab, anchor->hmodResources, LBS_STR_HELP_TITLE, sizeof title, title);
    HELPINIT help{};
    help.cb = sizeof help;
    help.phtHelpTable = HELPTABLE_RESOURCE(LBS_HELP_TABLE);
    help.hmodHelpTableModule = anchor->hmodResources;
    help.pszHelpWindowTitle = title;
    help.pszHelpLibraryName = kHelpLibraries;
    HWND hwndHelp = WinCreateHelpInstance(hab, &help);
    // An instance that was created but carries an error code is given up; the thread goes on
    // without help, with 0 as the handle.
    if (hwndHelp && help.ulReturnCode != 0) {
        WinDestroyHelpInstance(hwndHelp);
        hwndHelp = 0;
    }
    LbsSetOperatorResources(anchor->hmodResources, hwndHelp);
    // Sent, not posted: the window procedure has handled the anchor before the starter is released
    // and can give the window to the mount manager.
    WinSendMsg(hwnd, LBSOPCODE_INITIALIZE, MPFROMP(anchor), MPVOID);
    if (DosPostEventSem(anchor->hevOperator) != NO_ERROR)
        return;
    // A trap on this thread ends the process rather than resuming with locks held.
    MntProtectThread("EUIHandler");
    QMSG q;
    // WinGetMsg returns FALSE for WM_QUIT, which LbsTerminateMounter posts to this window; that is
    // the normal way out of the loop.
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    ULONG failed = 0;
    failed += WinDestroyWindow(hwnd) ? 0 : 1;
    anchor->hwndEUI = 0;
    failed += WinDestroyMsgQueue(hmq) ? 0 : 1;
    failed += WinTerminate(hab) ? 0 : 1;
    if (hwndHelp)
        WinDestroyHelpInstance(hwndHelp);
    LbsSetOperatorResources(anchor->hmodResources, 0);
    // The second post means a clean end. If a destroy call failed, nothing is posted, and
    // LbsTerminateMounter counts a failure when its wait of 60 seconds runs out.
    if (failed == 0)
        DosPostEventSem(anchor->hevOperator);
}

APIRET LbsInitializeEUIThread(LBS_MOUNTER_ANCHOR &anchor)
{
    // Created in the reset state (FALSE), so the wait below blocks until the thread has its
    // window.
    if (DosCreateEventSem(nullptr, &anchor.hevOperator, 0, FALSE) != NO_ERROR)
        return LBS_RC_INTERNAL;
    TID tid = 0;
    if (DosCreateThread(&tid, LbsEUIThread, &anchor, 0, kOperatorStack) != NO_ERROR)
        return LBS_RC_INTERNAL;
    ULONG posts = 0;
    // The reset is needed because the same event later signals the thread's end. Were it left
    // posted, the wait in LbsTerminateMounter would return at once, before the window is gone.
    if (DosWaitEventSem(anchor.hevOperator, kOperatorWait) != NO_ERROR ||
        DosResetEventSem(anchor.hevOperator, &posts) != NO_ERROR)
        return LBS_RC_INTERNAL;
    return NO_ERROR;
}

// ---- start -------------------------------------------------------------------------

// The storage-class table: each class's device managers with the numbers of their rows.
APIRET BuildStgClassTable(LBS_MOUNTER_ANCHOR &anchor)
{
    uint16_t classCount = 0, rowCount = 0;
    LBS_STGCLASSNAME *classes = nullptr;
    LBS_DEVMGR *rows = nullptr;
    // Takes the pointer by value and skips null, so lists that were never fetched can be passed
    // too. The caller's own variable keeps its old value and must not be used afterwards.
    auto release = [](void *p) {
        if (p)
            LbsDeallocate(&p);
    };
    APIRET rc = NO_ERROR;
    // The second query is skipped when the first fails; rows then stays null and the release below
    // ignores it.
    if (LbsQueryStgClassNames(&classCount, &classes) != 0 || LbsQueryDeviceMgrs(&rowCount, &rows) != 0)
        rc = LBSERR_DATABASE;
    // The first error stops the loop, and classes already added stay in the anchor. The caller
    // treats that as a failed start, so a partial table is never served.
    for (uint16_t i = 0; rc == NO_ERROR && i < classCount; ++i) {
        uint16_t n = 0;
        LBS_DEVMGR *list = nullptr;
        LBS_STGCLASS_DEVMGRS entry;
        if (LbsQueryDevMgrsForStorageClass(classes[i].sStgClassId, &n, &list) != 0)
            rc = LBSERR_DATABASE;
        else
            rc = LbsFillStgClassDevMgrs(static_cast<uint16_t>(classes[i].sStgClassId), list, n, rows, rowCount, entry);
        // Freed before rc is looked at, so a failed fill does not leak the list. The entry holds
        // copies of the texts and does not point into it.
        release(list);
        if (rc == NO_ERROR)
            anchor.stgClasses.push_back(std::move(entry));
    }
    release(classes);
    release(rows);
    return rc;
}

APIRET LbsInitializeMounter(const char *pszServer, const char *pszProgram, const char *pszUser, const char *pszPassword,
                            uint16_t usNumber, std::unique_ptr<LBS_MOUNTER_ANCHOR> &anchor)
{
    // Without a server name no anchor is created, and LbsTerminateMounter then returns 1 with
    // nothing to undo.
    if (!pszServer || !*pszServer)
        return LBS_RC_BAD_COMMAND;
    // Handed to the caller's pointer at once, so that each later return leaves main an anchor from
    // which to release what was acquired.
    anchor = std::make_unique<LBS_MOUNTER_ANCHOR>();
    LBS_MOUNTER_ANCHOR &a = *anchor;
    std::snprintf(a.szProgram, sizeof a.szProgram, "%s", pszProgram);
    std::snprintf(a.szServer, sizeof a.szServer, "%s", pszServer);
    a.hmodResources = gResources;

    void *state = nullptr;
    if (DosGetNamedSharedMem(&state, kLogState, PAG_READ | PAG_WRITE) != NO_ERROR)
        return LBS_RC_NO_MEMORY;
    a.pulLogState = static_cast<ULONG *>(state);
    // Remembers whether problem reporting really started; UtlPrbStop is called at the end only in
    // that case.
    a.fProblems = UtlPrbStrt(kComponent, a.pulLogState) == NO_ERROR;
    Report(kPrbStart, 2, a.szProgram);

    Report(kPrbComponent, 4, "Comm Isolator");
    const std::string server = a.szServer;
    if (uint16_t rc = LbsIsoConnect((server + "MOUNTER").c_str(), &a.pConn))
        return rc;
    // Set back to null on failure, since a non-null pConsumer makes LbsTerminateMounter end the
    // session. The endpoint below follows the same rule.
    if (LbsIsoInitClient((server + "CONS").c_str(), a.pConn, &a.pConsumer) != 0) {
        a.pConsumer = nullptr;
        return LBS_RC_ISO_FAILED;
    }

    Report(kPrbComponent, 4, kDatabaseManager);
    // The signed code is narrowed to 16 bits before it widens to APIRET: -1 is returned as 65535.
    if (int16_t rc = LbsStartUsingDB(a.szServer, pszUser, pszPassword))
        return static_cast<uint16_t>(rc);
    a.fDatabase = true;
    if (APIRET rc = BuildStgClassTable(a))
        return rc;

    // The endpoint must exist before the start is confirmed, because the parent then opens its
    // session to this name.
    if (LbsIsoInitServer((server + "MOUNTER").c_str(), a.pConn, &a.pEndpoint) != 0) {
        a.pEndpoint = nullptr;
        return LBS_RC_ISO_FAILED;
    }

    ISOSESSION *init = nullptr;
    PID parent = 0;
    if (APIRET rc = LbsGreetParent(a.pConn, a.szServer, a.szProgram, &init, &a.pControl, &parent, &a.ulParentValue))
        return rc;

    Report(kPrbComponent, 4, "EUI Thread");
    // The parent is waiting for an answer on the init session, so a failure here is confirmed as
    // an abort with its code before the session is ended.
    if (APIRET rc = LbsInitializeEUIThread(a)) {
        (void)LbsConfirmParent(init, a.szProgram, LBSOPCODE_ABORT, 0, static_cast<uint16_t>(rc));
        (void)LbsIsoEndClient(a.pConn, init);
        return rc;
    }

    Report(kPrbComponent, 4, "MntInitPrimary");
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    // Needs the operator window's handle, hence the start of the operator thread comes first.
    const uint16_t mnt = MntInitPrimary(a.hwndEUI, a.szServer, usNumber, DosQueryPid(), &result);
    // Set whatever the result, so MntFreePrimary is also called after a start that failed.
    a.fMountManager = true;
    // Holds the largest 16-bit code, 65535, with room to spare.
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(mnt));
    Report(LBS_MSG_MNT_RESULT, mnt ? 5 : 4, code);
    // A warning leaves the mount manager serving.
    const bool serving = mnt == 0 || (mnt >= kWarningFirst && mnt <= kWarningLast);
    const APIRET confirmed = LbsConfirmParent(init, a.szProgram, serving ? LBSOPCODE_INITIALIZE : LBSOPCODE_INIT_FAILED,
                                              a.hwndEUI, serving ? 0 : mnt);
    // The parent opens its session to "<server>MOUNTER" and then ends its
    // handshake endpoint without acknowledging this session's end: the end is
    // sent without waiting for an acknowledgement.
    if (IsoDeferredEndClient(a.pConn, init, 0) != NO_ERROR && confirmed == NO_ERROR)
        return LBS_RC_INTERNAL;
    // The session has been ended by now even if the confirmation failed; the confirmation's error
    // is the one returned.
    if (confirmed != NO_ERROR)
        return confirmed;
    // A warning is reported as "0": code 4005 gives "0" and the mounter serves, while code 3000
    // gives "3000" and is returned below.
    Report(kPrbStarted, 2, serving ? "0" : code, a.szProgram);
    if (!serving)
        return mnt;
    (void)LbsWatchParent(parent);
    return NO_ERROR;
}

// ---- end ---------------------------------------------------------------------------

APIRET LbsNotifyMonitor(const LBS_MOUNTER_ANCHOR &anchor, HISO session, uint16_t opcode)
{
    void *msg = LbsIsoAllocateMsg(session, LBS_CTLMSG_SIZE);
    if (!msg)
        return LBS_RC_NO_MEMORY;
    // Zeroed first, so the fields not set here go out as zero.
    LBS_CTLFIELDS f{};
    f.usOpcode = opcode;
    std::snprintf(f.szName, sizeof f.szName, "%s", anchor.szProgram);
    LbsEncodeCtlMsg(msg, &f);
    return LbsIsoSend(session, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
}

// Every other thread of the process ends before the trace closes. The parent
// watch is told to end first; a thread that has not ended after a minute is
// traced and left, so that a stuck thread cannot keep the process alive.
bool WaitForOtherThreads()
{
    if (APIRET rc = LbsEndParentWatch())
        Trace("LbsEndParentWatch", rc, "the parent watch did not end");
    for (ULONG waited = 0;;) {
        TID tid = 0;
        // Asks for any ended thread without blocking. Success means one was collected, and the
        // loop asks again at once, without a sleep.
        const APIRET rc = DosWaitThread(&tid, DCWW_NOWAIT);
        if (rc == ERROR_INVALID_THREADID)
            return true; // no thread left
        if (rc == NO_ERROR)
            continue;
        // Only sleeps are counted: 240 of them at 250 ms reach the limit of 60000.
        if (waited >= kThreadsWait) {
            Trace("DosWaitThread", rc, "a thread did not end");
            return false;
        }
        (void)DosSleep(kThreadPollMs);
        waited += kThreadPollMs;
    }
}

// Works on a partly filled anchor: each release is guarded by the field that its start step set. A
// failing step is counted and the rest still run; the result is 1 if the count is not zero. A null
// session means that no end is reported to anyone.
ULONG LbsTerminateMounter(std::unique_ptr<LBS_MOUNTER_ANCHOR> &anchor, HISO session, uint16_t opcode)
{
    if (!anchor)
        return 1;
    LBS_MOUNTER_ANCHOR &a = *anchor;
    ULONG failed = 0;
    Report(kPrbStop, 2, a.szProgram);
    Report(kPrbComponentEnd, 2, kDatabaseManager);
    if (a.fDatabase && LbsStopUsingDB() != 0)
        ++failed;
    if (a.pControl) {
        failed += LbsCloseProcessSemaphores(a.pControl) ? 1 : 0;
        failed += LbsDeallocateControl(a.pControl) ? 1 : 0;
        a.pControl = nullptr;
    }
    if (a.hwndEUI) {
        // If the quit message cannot be posted, the wait is skipped, as the thread would not end
        // and a minute would be lost.
        if (!WinPostMsg(a.hwndEUI, WM_QUIT, MPVOID, MPVOID) || DosWaitEventSem(a.hevOperator, kOperatorWait) != 0)
            ++failed;
    }
    if (a.fMountManager) {
        MNT_RESULT result{};
        result.ulSize = MNT_RESULT_SIZE;
        if (MntFreePrimary(&result) != 0)
            ++failed;
    }
    // Must come before the consumer, the endpoint and the connection are ended below, because the
    // message travels over them.
    if (session) {
        if (APIRET rc = LbsNotifyMonitor(a, session, opcode)) {
            Trace("LbsNotifyMonitor", rc, "the end was not reported");
            ++failed;
        }
    }
    if (a.pConsumer && LbsIsoEndClient(a.pConn, a.pConsumer) != 0)
        ++failed;
    if (a.pEndpoint && LbsIsoEndServer(a.pConn, a.pEndpoint) != 0)
        ++failed;
    if (a.pConn && LbsIsoDisconnect(a.pConn) != 0)
        ++failed;
    char count[16];
    std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(failed));
    // The count is reported while problem reporting still runs, so a thread that does not end
    // later shows in the exit code but not here.
    Report(kPrbStopped, failed ? 3 : 2, count, a.szProgram);
    if (a.fProblems)
        UtlPrbStop();
    // Released after UtlPrbStop, since UtlPrbStrt was given this memory.
    if (a.pulLogState)
        DosFreeMem(a.pulLogState);
    if (a.hevOperator)
        DosCloseEventSem(a.hevOperator);
    // The reference a dangles from here on; nothing below may use it.
    anchor.reset();
    if (!WaitForOtherThreads())
        ++failed;
    // Comes last because WaitForOtherThreads still writes traces.
    CmnTermLog();
    return failed ? 1 : 0;
}

// SIGTERM is taken by a thread of its own, so that no other thread is interrupted
// with locks held; the main loop sees the request at its next poll.
void WatchTermination()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // New threads inherit the mask of their creator, so this must run on the main thread before
    // others start. A thread with SIGTERM unblocked could receive it and end the process by the
    // default action.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The set is captured by copy, because this function returns while the thread still waits. The
    // thread takes one SIGTERM and ends.
    std::thread([set] {
        int sig = 0;
        if (sigwait(&set, &sig) == 0)
            gTerminate = true;
    }).detach();
}

} // namespace

int main(int argc, char **argv)
{
    CmnInitLog(CMN_TRACE_KIND_SERVER, "KQZOLBMT");
    // argc includes the program name, so four arguments give 5. Extra arguments are accepted and
    // ignored.
    if (argc < 5) {
        char text[96];
        std::snprintf(text, sizeof text, "Invalid number of parameters for mounter, %d should be 5", argc);
        Trace("main", LBS_RC_BAD_COMMAND, text);
        gLog.Error("%s", text);
        return LBS_RC_BAD_COMMAND;
    }
    // Every thread started from here on leaves SIGTERM to the watcher.
    WatchTermination();
    LBSInitTrace(kTraceLetter);
    char failName[260] = {};
    if (APIRET rc = DosLoadModule(failName, sizeof failName, kResourceModule, &gResources)) {
        char text[400];
        std::snprintf(text, sizeof text, "Cannot load resource file; DosLoadModule error %ld; Possible cause: \"%s\".",
                      static_cast<long>(rc), failName);
        Trace("main", rc, text);
        gLog.Error("%s", text);
        return LBS_RC_BAD_COMMAND;
    }
    std::string server, user;
    uint16_t number = 0;
    LbsParseMounterArgs(argc, argv, server, user, number);
    std::unique_ptr<LBS_MOUNTER_ANCHOR> anchor;
    const APIRET started = LbsInitializeMounter(server.c_str(), "MOUNTER", user.c_str(), argv[3], number, anchor);
    if (started != NO_ERROR) {
        gLog.Error("the mounter of %s did not start: %u", server.c_str(), static_cast<unsigned>(started));
        // Any answer owed to the parent was given during the start, so no session is passed.
        LbsTerminateMounter(anchor, nullptr, LBSOPCODE_ABORT);
        return static_cast<int>(started);
    }
    gLog.Info("the mounter of %s serves", server.c_str());
    MntProtectThread("Handler");

    // The defaults cover a failed receive: the loop is left and an abort goes to the consumer
    // session.
    HISO session = anchor->pConsumer;
    uint16_t opcode = LBSOPCODE_ABORT;
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const uint16_t rc = LbsIsoReceive(anchor->pEndpoint, &msg, &cb, kPollMs, &from);
        // Tested before rc, so a request is seen after a time-out too, within about 500 ms. A
        // message that arrived in the same round is freed unread.
        if (gTerminate) {
            if (msg)
                LbsIsoDeallocateMsg(anchor->pEndpoint, msg);
            opcode = LBSOPCODE_SHUTDOWN;
            session = nullptr; // nobody asked: nobody is answered
            break;
        }
        if (rc == LBS_ISO_TIMEOUT)
            continue;
        if (rc != 0 || !msg)
            break;
        LBS_CTLFIELDS f{};
        // A message that cannot be decoded, or that has another opcode, is freed and the loop goes
        // on.
        const bool shutdown = LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR && f.usOpcode == LBSOPCODE_SHUTDOWN;
        LbsIsoDeallocateMsg(anchor->pEndpoint, msg);
        if (shutdown) {
            opcode = LBSOPCODE_SHUTDOWN;
            // The echo goes to the session that sent the shutdown, not to the default one.
            session = from;
            break;
        }
    }
    gLog.Info("the mounter of %s ends", server.c_str());
    const ULONG failed = LbsTerminateMounter(anchor, session, opcode);
    gLog.Info("the mounter of %s ended with %lu", server.c_str(), static_cast<unsigned long>(failed));
    return static_cast<int>(failed);
}
