// KQZOFXBP, the fax background program: its window, logon, named objects,
// worker threads, shutdown and end.
//
// It ends with 0 after an orderly end, else with the code of what failed:
// 6956 when the named objects cannot be made (a copy of the program already
// runs), 6965 when the logon failed or was cancelled, 9066 when the window
// system could not be set up. SIGTERM and SIGINT close the window as a person
// would.
#include "faxout.h"
#include "fxbp.h"
#include "fxbpcmd.h"

#include "kqzapi.h"
#include "kqzolg.h"
#include "kqzprb.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"
#include "kqz/win_help.h"
#include "kqz/win_pointer.h"

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::fxbp;

// Runs the main thread from start-up to exit as a chain of posted messages. main makes the window
// and posts WM_FXB_CREATE; Create, Logon and RunThreads then each post the message for the next
// step, so a step runs only after the one before it succeeded. Closing the window leads through
// Shutdown to WM_QUIT, which ends the message loop. After that main destroys the window, and
// Terminate joins the workers before it releases what they share. The state is in g, which the
// workers get by reference.
constexpr char kClass[] = "FaxBackground";
constexpr char kSource[] = "kqzofxbm";
constexpr char kHelpLibrary[] = "KQZOFXBP.HLP";
constexpr char kTraceLog[] = "KQZOFXBP.LOG";
constexpr ULONG kFrameId = 1;
constexpr LONG kQueueSize = 50;
constexpr ULONG kStringTitle = 16, kStringCaption = 17, kStringHelpTitle = 18, kStringSource = 27;
// kStringMax is also the size of the buffer in Str, which lowers any larger limit to it.
constexpr LONG kStringMax = 128, kSourceMax = 28;
constexpr ULONG kLogonOption = 2;

// Problems and messages of the program.
constexpr ULONG kPrbWindowSystem = 9066;
constexpr ULONG kMsgHelp = 2955, kMsgHelpError = 2956;
constexpr ULONG kPrbMutexExists = 6955, kPrbQueues = 7356, kPrbFlag = 6957;
constexpr ULONG kPrbMutexRequest = 6292, kPrbMutexRelease = 6293;
constexpr ULONG kPrbLogon = 6959, kMsgLogon = 6965, kPrbOption = 6960, kPrbThread = 6958;
constexpr ULONG kMsgPasswordRefused = 6961;
constexpr ULONG kPrbQueueWrite = 8292, kPrbLogoff = 6506;
// ZarUdiLogon answers that still give a session.
constexpr LONG kLogonWarnings[] = {3355, 3356, 3357};

// Menu commands and help panels.
constexpr USHORT kCmdHelpMenu = 257, kCmdHelpIndex = 258, kCmdGeneralHelp = 259, kCmdUsingHelp = 260,
                 kCmdKeysHelp = 261, kCmdProductInfo = 263;
constexpr ULONG kPanelGeneral = 10530, kPanelUsing = 10533, kPanelKeys = 10542;
constexpr ULONG kHelpErrors[] = {0x1009, 0x100A, 0x2002, 0x2003, 0x2004, 0x2007, 0x2008};

Program g;
CommandLine g_cmd;
HWND g_help = 0;
// The exit code stays 0 unless Create or Logon sets it.
ULONG g_exit = 0;
// Not joinable until Start assigns them, which is how Wait tells a worker that was never started.
// A std::thread destroyed while joinable ends the process, so they must be joined first.
std::thread g_faxIn, g_faxOut, g_pull;

// Callers pass __LINE__ themselves, so that the report shows where the problem arose and not this
// function.
void Report(ULONG number, ULONG line, ULONG code = 0, const char *component = kComponentProgram)
{
    Problem(number, component, kSource, line, code);
}

// Gives an empty string when the resource cannot be loaded; main relies on this when it tests the
// title and the caption.
std::string Str(ULONG id, LONG max)
{
    char text[kStringMax] = {};
    const LONG n = WinLoadString(g.hab, 0, id, max < kStringMax ? max : kStringMax, text);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

void Post(ULONG msg, MPARAM mp1 = nullptr)
{
    WinPostMsg(g.client, msg, mp1, nullptr);
}

std::string Code(ULONG code)
{
    return std::to_string(code);
}

// ---- named objects ------------------------------------------------------------------

void Create()
{
    // Holds the number of the first failure. Each later step runs only while it is 0, so rc still
    // has the code that belongs to it when the problem is reported.
    ULONG problem = 0;
    // The name is the program's own: it goes when the program ends, also when it is killed,
    // so that the exits then learn at once that no program runs.
    APIRET rc = DosCreateMutexSem(kRouterMutex, &g.routerMutex, DC_SEM_CREATORS_NAME, 1);
    if (rc != NO_ERROR) {
        // With 0 here, the release below and the close in Terminate are both skipped.
        g.routerMutex = 0;
        problem = kPrbMutexExists;
    }
    if (!problem && ((rc = DosCreateQueue(&g.faxInQueue, QUE_FIFO, kFaxInQueue)) != NO_ERROR ||
                     (rc = DosCreateQueue(&g.faxOutQueue, QUE_FIFO, kFaxOutQueue)) != NO_ERROR))
        problem = kPrbQueues;
    if (!problem) {
        void *flag = nullptr;
        rc = DosAllocSharedMem(&flag, kShutdownFlag, kShutdownFlagSize, PAG_READ | PAG_WRITE | PAG_COMMIT);
        // A flag left by a copy that was killed: this copy holds the mutex, so no other runs.
        if (rc == ERROR_ALREADY_EXISTS)
            rc = DosGetNamedSharedMem(&flag, kShutdownFlag, PAG_READ | PAG_WRITE);
        if (rc == NO_ERROR) {
            g.shutdownFlag = static_cast<uint32_t *>(flag);
            // Stored explicitly because a flag taken over from a killed copy may still hold 1,
            // which would make ShuttingDown true from the start.
            __atomic_store_n(g.shutdownFlag, kServing, __ATOMIC_RELEASE);
        } else {
            problem = kPrbFlag;
        }
    }
    // The mutex was created already owned, so whoever waits for it gets it only now, when both
    // queues and the flag exist and the flag says serving.
    if (!problem && (rc = DosReleaseMutexSem(g.routerMutex)) != NO_ERROR)
        problem = kPrbMutexRelease;
    if (problem) {
        Report(problem, __LINE__, rc);
        ShowMessage(g, kMsgProgramFailed, Code(rc).c_str());
        if (g.routerMutex)
            DosReleaseMutexSem(g.routerMutex);
        g_exit = kMsgProgramFailed;
        Post(WM_QUIT);
        return;
    }
    Post(WM_FXB_LOGON);
}

// ---- logon ---------------------------------------------------------------------------

// Logs on with the values of the command line: false when the password could not be
// had (the dialog is used then) or the logon failed (*failed).
bool LogonWithoutDialog(bool *failed)
{
    // The two ways to return false differ for Logon: without a usable password *failed stays false
    // and the dialog follows, while a refused logon sets it and the program ends.
    std::string password;
    if (ReadPassword(g_cmd.passwordFrom, stdin, password) != PasswordFault::None) {
        ShowMessage(g, kMsgPasswordRefused, g_cmd.passwordFrom.c_str());
        return false;
    }
    const ULONG wait = WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, 0);
    WinSetPointer(HWND_DESKTOP, wait);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    LONG r = ZarUdiLogon(g_cmd.library.c_str(), "", g_cmd.userId.c_str(), password.c_str(), nullptr, nullptr, nullptr,
                         kLogonOption, nullptr, &rc);
    Wipe(password);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, 0));
    // A warning is reported and then turned into 0. An answer of 3356, for example, goes on as a
    // success, provided that a session came with it.
    for (LONG warning : kLogonWarnings)
        if (r == warning) {
            Report(static_cast<ULONG>(r), __LINE__);
            r = 0;
        }
    if (r != 0 || !rc.ulParam1) {
        Report(kPrbLogon, __LINE__, static_cast<ULONG>(r));
        ShowMessage(g, kMsgLogon, Code(static_cast<ULONG>(r)).c_str());
        *failed = true;
        return false;
    }
    g.session = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    // The second result of the logon is a block to be given back through the new session, so this
    // has to wait until g.session is set.
    if (rc.ulParam2) {
        RCSTRUCT f{};
        ZarUdiFree(g.session, reinterpret_cast<void *>(rc.ulParam2), &f);
    }
    g.userId = g_cmd.userId;
    g.library = g_cmd.library;
    return true;
}

bool LogonWithDialog()
{
    DisplayLogo(g.frame, 0);
    LOGONSTRUCT rec{};
    rec.hwndOwner = g.frame;
    std::snprintf(rec.szCaption, sizeof rec.szCaption, "%s", g.title.c_str());
    std::snprintf(rec.szHelpLibs, sizeof rec.szHelpLibs, "%s", kHelpLibrary);
    rec.ulSessionType = kLogonOption;
    const ULONG r = Qx3Logon(&rec);
    // The program keeps no password: its own session is all the workers use.
    std::memset(rec.szPassword, 0, sizeof rec.szPassword);
    std::memset(rec.szNewPassword, 0, sizeof rec.szNewPassword);
    if (r != 0) {
        Report(kMsgLogon, __LINE__, r);
        ShowMessage(g, kMsgLogon, Code(r).c_str());
        return false;
    }
    // A cancelled dialog shows no message and no report; Logon still ends the program with
    // kMsgLogon as its exit code.
    if (!rec.hSession || rec.ulSecondaryRC == LG_RC_CANCELLED)
        return false;
    g.session = rec.hSession;
    g.userId = rec.szUserID;
    g.library = rec.szServer;
    return true;
}

void Logon()
{
    // Incomplete and TooFew match none of the tests below and go straight to the dialog, with
    // nothing reported. The other two faults are made known first and then use the dialog as well.
    bool failed = false, done = false;
    if (g_cmd.fault == CommandFault::None)
        done = LogonWithoutDialog(&failed);
    else if (g_cmd.fault == CommandFault::UnknownOption)
        Report(kPrbOption, __LINE__);
    else if (g_cmd.fault == CommandFault::TooLong)
        ShowMessage(g, kPrbOption, g_cmd.faultOption.c_str());
    if (!done && !failed)
        done = LogonWithDialog();
    if (!done) {
        g_exit = kMsgLogon;
        Post(WM_QUIT);
        return;
    }
    SWP swp{};
    WinQueryWindowPos(g.frame, &swp);
    // Centres the frame, which was created without a visible style and first appears here. On a
    // screen 1024 wide, a frame 600 wide gets x = 212; one 1100 wide would get -38 and is put at
    // 0.
    const LONG x = (WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) - swp.cx) / 2;
    const LONG y = (WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) - swp.cy) / 2;
    WinSetWindowPos(g.frame, 0, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_MOVE | SWP_SHOW);
    Post(WM_FXB_RUNTHREADS);
}

// ---- threads, shutdown, end ------------------------------------------------------------

bool Start(std::thread &t, ULONG (*entry)(Program &))
{
    // std::thread throws when the system cannot give a thread, and the catch turns that into
    // false. The exit code that entry returns is dropped, so a worker has to report a failure
    // itself, as with PostFatal.
    try {
        t = std::thread([entry] { entry(g); });
        return true;
    } catch (...) {
        return false;
    }
}

void RunThreads()
{
    // The tests stop at the first failure, so later workers are not started. Those already running
    // are ended by the WM_CLOSE below, through the usual shutdown.
    if (!Start(g_faxIn, FaxInThread) || !Start(g_faxOut, FaxOutThread) || !Start(g_pull, PullReceivedThread)) {
        Report(kPrbThread, __LINE__);
        ShowMessage(g, kMsgProgramFailed);
        Post(WM_CLOSE);
    }
}

void EndQueue(const char *name)
{
    PID owner = 0;
    HQUEUE writer = 0;
    // Opens the queue by name, as any other writer does, and closes only this second handle. The
    // queue is first in, first out, so requests written earlier are read before the empty element.
    APIRET rc = DosOpenQueue(&owner, &writer, name);
    if (rc == NO_ERROR) {
        rc = DosWriteQueue(writer, kEndOfQueue, 0, nullptr, 0);
        DosCloseQueue(writer);
    }
    if (rc != NO_ERROR)
        Report(kPrbQueueWrite, __LINE__, rc, kComponentStart);
}

// The order matters. Under the mutex no exit is in the middle of writing an element, so whatever
// was written before the flag changed stands ahead of the empty elements that follow. The wait can
// last up to nine minutes (540000 ms) and runs on the window's own thread.
void Shutdown()
{
    const APIRET held = DosRequestMutexSem(g.routerMutex, kMutexWaitMs);
    // ERROR_SEM_OWNER_DIED still gives this thread the mutex, so it counts as held and is released
    // below. After any other error the flag is set all the same, so that the shutdown goes on.
    if (held != NO_ERROR && held != ERROR_SEM_OWNER_DIED)
        Report(kPrbMutexRequest, __LINE__, held);
    MarkShuttingDown(g);
    if (held == NO_ERROR || held == ERROR_SEM_OWNER_DIED)
        if (const APIRET rc = DosReleaseMutexSem(g.routerMutex); rc != NO_ERROR)
            Report(kPrbMutexRelease, __LINE__, rc);
    if (g.faxInQueue)
        EndQueue(kFaxInQueue);
    if (g.faxOutQueue)
        EndQueue(kFaxOutQueue);
    Post(WM_QUIT);
}

void Wait(std::thread &t, const char *text)
{
    if (!t.joinable())
        return;
    Trace(g, "Terminate", text);
    t.join();
}

// The workers are joined first, because they use the session and read the flag until they end;
// logging off or freeing the flag earlier would pull both away from under them. Handles that are 0
// are skipped, so this also serves an end after Create or Logon failed.
void Terminate()
{
    Trace(g, "Terminate", "Started");
    Wait(g_faxIn, "Wait for FaxIn to End");
    Wait(g_faxOut, "Wait for FaxOut to End");
    Wait(g_pull, "Wait for PullReceivedFax to End");
    if (g.session) {
        Trace(g, "Terminate", "Logoff library");
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        if (const LONG r = ZarUdiLogoff(g.session, nullptr, &rc); r != 0)
            Report(kPrbLogoff, __LINE__, static_cast<ULONG>(r));
        g.session = nullptr;
    }
    Trace(g, "Terminate", "Free Memory");
    if (g.shutdownFlag)
        DosFreeMem(g.shutdownFlag);
    // Cleared because ShuttingDown and MarkShuttingDown test this pointer before they read or
    // write through it.
    g.shutdownFlag = nullptr;
    if (g.faxInQueue)
        DosCloseQueue(g.faxInQueue);
    if (g.faxOutQueue)
        DosCloseQueue(g.faxOutQueue);
    if (g.routerMutex)
        if (const APIRET rc = DosCloseMutexSem(g.routerMutex); rc != NO_ERROR)
            Report(kPrbMutexRelease, __LINE__, rc);
}

// ---- the window ---------------------------------------------------------------------

void Help(ULONG msg, MPARAM mp1 = nullptr, MPARAM mp2 = nullptr)
{
    // Without a help instance the help commands do nothing; CreateHelp has already told the
    // person.
    if (!g_help)
        return;
    if (LONGFROMMP(WinSendMsg(g_help, msg, mp1, mp2)) != 0)
        ShowMessage(g, kMsgHelpError, nullptr, MB_ERROR);
}

void Command(USHORT id)
{
    switch (id) {
    case kCmdHelpMenu: Help(HM_DISPLAY_HELP, MPFROMLONG(kPanelGeneral), MPFROMLONG(HM_RESOURCEID)); break;
    case kCmdUsingHelp: Help(HM_DISPLAY_HELP, MPFROMLONG(kPanelUsing), MPFROMLONG(HM_RESOURCEID)); break;
    case kCmdHelpIndex: Help(HM_HELP_INDEX); break;
    case kCmdGeneralHelp: Help(HM_EXT_HELP); break;
    case kCmdKeysHelp: Help(HM_KEYS_HELP); break;
    case kCmdProductInfo: DisplayLogo(g.frame, 1); break;
    default: break;
    }
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_FXB_CREATE: Create(); return MRFROMLONG(0);
    case WM_FXB_LOGON: Logon(); return MRFROMLONG(0);
    case WM_FXB_RUNTHREADS: RunThreads(); return MRFROMLONG(0);
    case WM_FXB_ERROR:
        ShowMessage(g, LONGFROMMP(mp1));
        // Posted instead of calling Shutdown, so that a fatal error passes the same test as a
        // close by the person.
        Post(WM_CLOSE);
        return MRFROMLONG(0);
    case WM_CLOSE:
        // Shutdown runs only while the flag says serving, so a second close does not write the
        // empty elements again. With no flag no worker was started, and leaving the loop is
        // enough.
        if (g.shutdownFlag && !ShuttingDown(g))
            Shutdown();
        else
            Post(WM_QUIT);
        return MRFROMLONG(0);
    case WM_COMMAND: Command(static_cast<USHORT>(LONGFROMMP(mp1))); return MRFROMLONG(0);
    case WM_PAINT: {
        RECTL r{};
        const HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        WinEndPaint(hps);
        return MRFROMLONG(0);
    }
    // The help manager asks for this panel after HM_KEYS_HELP, which is why Command passes no
    // panel number for the keys help.
    case HM_QUERY_KEYS_HELP: return MRFROMLONG(kPanelKeys);
    case HM_ERROR:
        // Only the listed codes are reported and shown; another help error is answered with 0 and
        // passes silently.
        for (ULONG code : kHelpErrors)
            if (LONGFROMMP(mp1) == code) {
                Report(kMsgHelpError, __LINE__, code);
                ShowMessage(g, kMsgHelpError, Code(code).c_str());
            }
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

sigset_t TakenSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

// SIGTERM and SIGINT close the window, as a person would.
void *SignalThread(void *)
{
    const sigset_t set = TakenSignals();
    for (;;) {
        int sig = 0;
        // g.client is 0 before the window is made and after it is destroyed; a signal that arrives
        // then is taken without posting anything.
        if (sigwait(&set, &sig) == 0 && g.client)
            Post(WM_CLOSE);
    }
    return nullptr;
}

void CreateHelp()
{
    const std::string title = Str(kStringHelpTitle, kStringMax);
    HELPINIT init{};
    init.cb = sizeof init;
    init.phtHelpTable = HELPTABLE_RESOURCE(kFrameId);
    init.pszHelpWindowTitle = title.c_str();
    init.fShowPanelId = CMIC_SHOW_PANEL_ID;
    init.pszHelpLibraryName = kHelpLibrary;
    g_help = WinCreateHelpInstance(g.hab, &init);
    // Help is optional: an instance that cannot be tied to the frame is destroyed, g_help returns
    // to 0 and the program goes on.
    if (!g_help || init.ulReturnCode != 0 || !WinAssociateHelpInstance(g_help, g.frame)) {
        if (g_help)
            WinDestroyHelpInstance(g_help);
        g_help = 0;
        ShowMessage(g, kMsgHelp, nullptr, MB_ERROR);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Blocked before the first thread starts, because new threads inherit the mask. If one thread
    // left SIGTERM open, its default action could end the process there without a shutdown,
    // instead of leaving the signal to sigwait.
    const sigset_t signals = TakenSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    pthread_t signalThread;
    pthread_create(&signalThread, nullptr, SignalThread, nullptr);
    pthread_detach(signalThread);

    static ULONG level = 0;
    UtlPrbStrt(kComponentStart, &level);
    g_cmd = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    g.trace = g_cmd.trace;
    // Without KQZROOT the file name stays empty, and Trace then writes nothing even with /D.
    if (const char *root = std::getenv("KQZROOT"); root && g.trace)
        g.traceFile = std::string(root) + "/LOG/" + kTraceLog;

    g.hab = WinInitialize(0);
    const HMQ hmq = g.hab ? WinCreateMsgQueue(g.hab, kQueueSize) : 0;
    g.title = Str(kStringTitle, kStringMax);
    g.caption = Str(kStringCaption, kStringMax);
    g.source = Str(kStringSource, kSourceMax);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON |
                  FCF_TASKLIST | FCF_SHELLPOSITION;
    // One test covers the whole set-up: if the queue, the title, the caption or the class is
    // missing, the frame stays 0 and the program ends below, before any named object exists.
    if (hmq && !g.title.empty() && !g.caption.empty() && WinRegisterClass(g.hab, kClass, ClientProc, 0, 0))
        g.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, g.title.c_str(), 0, 0, kFrameId, &g.client);
    if (!g.frame || !g.client) {
        Report(kPrbWindowSystem, __LINE__);
        KqzExitProgram(static_cast<int32_t>(kPrbWindowSystem), 0);
    }
    CreateHelp();
    // Posted, so that Create runs from the message loop, once the window and its help are ready.
    Post(WM_FXB_CREATE);
    QMSG q{};
    while (WinGetMsg(g.hab, &q, 0, 0, 0))
        WinDispatchMsg(g.hab, &q);
    // An end without WM_CLOSE still tells the workers and the exits.
    if (g.shutdownFlag && !ShuttingDown(g))
        Shutdown();
    if (g_help)
        WinDestroyHelpInstance(g_help);
    WinDestroyWindow(g.frame);
    // From here PostFatal finds no window and posts nothing, and ShowMessage uses the desktop as
    // owner, while Terminate may still be waiting for workers.
    g.frame = g.client = 0;
    WinDestroyMsgQueue(hmq);
    WinTerminate(g.hab);
    Trace(g, "main", "Terminating");
    Terminate();
    UtlPrbStop();
    KqzExitProgram(static_cast<int32_t>(g_exit), 0);
}
