// KQZOLLMN server [configuration id [debug]]: the main program of one
// library server. It shows a main window whose client area holds the status
// window; the status window starts the distributor thread, which brings the
// server up. Closing the main window (confirmed), or SIGTERM or SIGINT,
// takes it down in order; the program then ends with 0. SIGUSR1 refuses new
// sessions and SIGUSR2 accepts them again, as the Server menu's commands do,
// for an operator (or a test) without the window. A start that fails
// ends it with the failure's code, after its box (logged; on a machine
// without an operator the window layer's KQZBOXANSWERS answers it).
//
// The server is named by letters, digits and dots; its short name (after
// the last dot, at most 8 characters) names the database, the log and the
// family's endpoints, the full name is the public endpoint. Without a
// configuration id the control row "OKVCONFIG" is used, which every library
// database holds. Any third argument is debug mode 1 (children under the
// debugger KQZDEBUGGER, statistics file on), one beginning with "J" mode 2
// (the jobber under the debugger).
#include "llmnint.h"

#include <pthread.h>

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace kqz::llmn {

namespace {

// Resource strings of the resource module.
constexpr ULONG kStrCaption = 14, kStrHelpTitle = 16, kStrNoCode = 102, kStrMessageFormat = 111;
constexpr ULONG kHelpTable = 10, kResFrame = 1;
constexpr ULONG kHelpMenu = 3000, kCmdProductInformation = 3005;

LS_MAIN_DATA g_main;
HWND g_help = 0;
// The program's exit code: the start-up failure that ended it, else 0.
ULONG g_exit = 0;
// The main window's end was asked for (10052): the message loop ends for good.
bool g_ended = false;
// The distributor thread, once the status window started it: the program ends only after
// it, since the process's statics go with the program's end. A failed shutdown step (10010)
// or start (10008) ends the message loop while the thread still takes down its window.
TID g_distributor = 0;
// The operator confirmed an end while the server shut down: the program ends at once,
// without waiting for the shutdown.
bool g_endNow = false;

std::string Str(ULONG id)
{
    char buf[257] = {};
    const LONG n = WinLoadString(g_main.hab, g_main.hmodResources, id, sizeof buf, buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The text of a numbered message: the message files, else the resource
// string format for numbers from 2000 on, else the resource string.
std::string MessageText(ULONG number, const char *insert = nullptr)
{
    char buf[512] = {};
    ULONG cb = 0;
    const char *inserts[] = {insert};
    for (const char *file : {"KQZOUTMS.MSG", "KQZOUTF.MSG"})
        if (LLsGetMessageText(file, number, buf, sizeof buf, &cb, insert ? 1 : 0, inserts) == NO_ERROR)
            return std::string(buf, cb);
    if (number >= 2000) {
        const std::string format = Str(kStrMessageFormat);
        if (!format.empty()) {
            std::snprintf(buf, sizeof buf, "%s %lu", format.c_str(), static_cast<unsigned long>(number));
            return buf;
        }
    }
    const std::string s = Str(number);
    return s.empty() ? "KQZ" + std::to_string(number) : s;
}

void Box(ULONG number, const std::string &text, ULONG style)
{
    std::string caption = Str(kStrCaption);
    if (caption.empty())
        caption = "LAN Based Library Server";
    // The box is written to the standard error by the window layer when no
    // one sees it; a record of it goes to the problem report as well.
    (void)LLsPrbMSG(number, 2, 0, nullptr, kSource, __LINE__, text.c_str(), nullptr, nullptr, nullptr);
    (void)WinMessageBox(HWND_DESKTOP, g_main.hwndMain ? g_main.hwndMain : HWND_DESKTOP, text.c_str(), caption.c_str(),
                        number, style);
}

// A start-up refusal before any window: the box, then the program's end.
int Refuse(ULONG number, ULONG exitCode)
{
    Box(number, MessageText(number), MB_CANCEL | MB_ERROR | MB_MOVEABLE);
    (void)LLsPrbSTOP();
    return static_cast<int>(exitCode);
}

void Upper(char *s)
{
    for (; *s; ++s)
        *s = static_cast<char>(std::toupper(static_cast<unsigned char>(*s)));
}

// The signals one thread of ours takes (blocked in every other thread).
sigset_t TakenSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        sigaddset(&set, sig);
    return set;
}

// Takes SIGTERM and SIGINT as a confirmed close, SIGUSR1 and SIGUSR2 as the
// refuse and accept commands.
void *SignalThread(void *)
{
    const sigset_t set = TakenSignals();
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) != 0 || !g_main.hwndClient)
            continue;
        if (sig == SIGUSR1 || sig == SIGUSR2)
            (void)WinPostMsg(g_main.hwndClient, WM_COMMAND, MPFROMSHORT(sig == SIGUSR1 ? kLmnCmdRefuse : kLmnCmdAccept),
                             MPVOID);
        else
            (void)WinPostMsg(g_main.hwndClient, WM_CLOSE, MPFROMLONG(1), MPVOID);
    }
    return nullptr;
}

// The library server's logo window, from its own module (a start shows it
// for the profile's display time, the menu until it is dismissed). A module
// that cannot be loaded is logged and never stops the server.
void DisplayLogo(ULONG stay)
{
    char fail[64] = {};
    HMODULE logo = 0;
    PFN entry = nullptr;
    APIRET rc = DosLoadModule(fail, sizeof fail, "KQZOLLLO", &logo);
    if (rc == NO_ERROR) {
        rc = DosQueryProcAddr(logo, 0, "LLsDisplayLogo", &entry);
        if (rc == NO_ERROR && entry)
            rc = reinterpret_cast<USHORT (*)(ULONG)>(reinterpret_cast<void (*)()>(entry))(stay);
        (void)DosFreeModule(logo);
    }
    if (rc != NO_ERROR)
        Report(nullptr, kLmnInternal, __LINE__, "LLsDisplayLogo", std::to_string(rc));
}

void Close(HWND hwnd, bool confirmed)
{
    if (!confirmed) {
        const ULONG number = g_main.fShuttingDown ? kLmnConfirmEndNow : kLmnConfirmEnd;
        std::string caption = Str(kStrCaption);
        confirmed = WinMessageBox(HWND_DESKTOP, g_main.hwndMain, MessageText(number).c_str(), caption.c_str(), number,
                                  MB_YESNO | MB_QUERY | MB_MOVEABLE) == MBID_YES;
        if (!confirmed)
            return;
    }
    if (g_main.fShuttingDown) {
        g_endNow = true;
        (void)WinPostMsg(hwnd, kLmnWmEnd, MPVOID, MPVOID);
        return;
    }
    g_main.fShuttingDown = 1;
    (void)WinSendMsg(g_main.hwndStatus, WM_COMMAND, MPFROMSHORT(kLmnCmdShuttingDown), MPVOID);
    // While the server starts, the distributor closes itself once the start
    // has ended (or shows why it failed); the program waits for it.
    if (g_main.hwndDistributor)
        (void)WinPostMsg(g_main.hwndDistributor, WM_CLOSE, MPVOID, MPVOID);
}

} // namespace

} // namespace kqz::llmn

using namespace kqz::llmn;
using kqz::llmn::LsStatusStart;

extern "C" {

APIRET LLsGetMessageText(const char *pszMsgFile, ULONG ulNumber, char *pBuffer, ULONG cbBuffer, ULONG *pcbLength,
                         ULONG cInserts, const char *const *papszInserts)
{
    if (!pBuffer || cbBuffer == 0 || !pcbLength)
        return ERROR_INVALID_PARAMETER;
    const char *ins[4] = {};
    for (ULONG i = 0; i < cInserts && i < 4 && papszInserts; ++i)
        ins[i] = papszInserts[i];
    const APIRET rc = UtlPrbFormatMsg(ulNumber, 2, pszMsgFile, ins[0], ins[1], ins[2], ins[3], cbBuffer, pBuffer);
    if (rc != NO_ERROR)
        return rc;
    size_t n = strnlen(pBuffer, cbBuffer);
    while (n > 0 && (pBuffer[n - 1] == '\n' || pBuffer[n - 1] == '\r' || pBuffer[n - 1] == ' '))
        pBuffer[--n] = '\0';
    *pcbLength = static_cast<ULONG>(n);
    return NO_ERROR;
}

void LLsShowError(LS_MAIN_DATA *pMain, ULONG ulCode)
{
    const std::string text = ulCode == 0 ? Str(kStrNoCode) : ulCode <= 2000 ? Str(ulCode) : MessageText(ulCode);
    if (ulCode != 0 && g_exit == 0)
        g_exit = ulCode;
    Box(ulCode, text.empty() ? MessageText(ulCode) : text, MB_CANCEL | MB_ERROR | MB_MOVEABLE | (ulCode ? MB_HELP : 0));
    if (pMain && pMain->hwndClient)
        (void)WinPostMsg(pMain->hwndClient, kLmnWmEnd, MPVOID, MPVOID);
}

MRESULT LibServerWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: {
        g_main.hwndClient = hwnd;
        const HWND status = WinCreateWindow(hwnd, kLmnStatusClass, "", WS_VISIBLE, 0, 0, 800, 200, hwnd, HWND_TOP,
                                            kLmnStatusWindowId, nullptr, nullptr);
        if (!status) {
            Report(nullptr, kLmnInternal, __LINE__, "status window");
            LLsShowError(&g_main, 1);
            return MRFROMLONG(1);
        }
        g_main.hwndStatus = status;
        return MRFROMLONG(0);
    }
    case WM_SIZE:
        if (g_main.hwndStatus)
            (void)WinSetWindowPos(g_main.hwndStatus, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2),
                                  SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    case kLmnWmStart:
        if (!g_main.fHelp) {
            const HWND menu = WinWindowFromID(g_main.hwndMain, FID_MENU);
            if (menu)
                (void)WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(kHelpMenu, TRUE),
                                 MPFROM2SHORT(MIA_DISABLED, MIA_DISABLED));
        }
        return MRFROMLONG(0);
    case WM_CLOSE: Close(hwnd, LONGFROMMP(mp1) != 0); return MRFROMLONG(0);
    case kLmnWmFailed:
        (void)WinAlarm(HWND_DESKTOP, 0);
        (void)WinPostMsg(g_main.hwndStatus, msg, mp1, mp2);
        return MRFROMLONG(0);
    case kLmnWmInform: {
        std::unique_ptr<std::string> text(static_cast<std::string *>(PVOIDFROMMP(mp1)));
        if (text)
            Box(0, *text, MB_OK | MB_INFORMATION | MB_MOVEABLE);
        return MRFROMLONG(0);
    }
    case kLmnWmDistributorEnded:
    case kLmnWmShutdownFailed: (void)WinPostMsg(hwnd, kLmnWmEnd, MPVOID, MPVOID); return MRFROMLONG(0);
    case kLmnWmEnd:
        (void)WinSendMsg(g_main.hwndStatus, WM_COMMAND, MPFROMSHORT(kLmnCmdStatusEnds), MPVOID);
        g_main.fShuttingDown = 1;
        g_ended = true;
        (void)WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_COMMAND: {
        const ULONG cmd = SHORT1FROMMP(mp1);
        if (cmd == 602 || cmd == 4000) {
            (void)WinSendMsg(g_main.hwndStatus, kLmnWmStopTimer, MPVOID, MPVOID);
            return WinSendMsg(g_main.hwndStatus, msg, mp1, mp2);
        }
        if (cmd == 4001) {
            (void)WinSendMsg(g_main.hwndStatus, kLmnWmStartTimer, MPVOID, MPVOID);
            return WinSendMsg(g_main.hwndStatus, msg, mp1, mp2);
        }
        if (cmd == kLmnCmdReconnect || cmd == kLmnCmdSaveSettings) {
            (void)WinPostMsg(g_main.hwndStatus, msg, mp1, mp2);
            return MRFROMLONG(0);
        }
        if (cmd == kCmdProductInformation) {
            DisplayLogo(1);
            return MRFROMLONG(0);
        }
        if (cmd >= 3001 && cmd <= 3006) {
            if (g_help)
                (void)WinSendMsg(g_help, HM_HELP_INDEX, MPVOID, MPVOID);
            return MRFROMLONG(0);
        }
        // The graph, colour and session commands are the status window's.
        return WinSendMsg(g_main.hwndStatus, msg, mp1, mp2);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // extern "C"

int main(int argc, char **argv)
{
    // The signals are taken by one thread of ours only; every thread made
    // from here on inherits the mask.
    const sigset_t set = TakenSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::setlocale(LC_ALL, "");
    (void)LLsPrbSTRT("LIBSERVR", "KQZ", 0, nullptr, 0);
    LS_MAIN_DATA &m = g_main;
    m = LS_MAIN_DATA{};
    const std::time_t now = std::time(nullptr);
    std::strftime(m.display.startTime, sizeof m.display.startTime, "%c", std::localtime(&now));
    std::memcpy(m.display.pausedSince, m.display.startTime, sizeof m.display.pausedSince);

    m.hab = WinInitialize(0);
    if (!m.hab) {
        Report(nullptr, kLmnInternal, __LINE__);
        (void)LLsPrbSTOP();
        return static_cast<int>(kLmnInternal);
    }
    char fail[256] = {};
    if (DosLoadModule(fail, sizeof fail, "KQZOLLMN", &m.hmodResources) != NO_ERROR) {
        Report(nullptr, kLmnNoResourceModule, __LINE__, fail);
        (void)LLsPrbSTOP();
        return static_cast<int>(kLmnNoResourceModule);
    }
    const HMQ hmq = WinCreateMsgQueue(m.hab, 0);
    if (!hmq) {
        Report(nullptr, kLmnInternal, __LINE__);
        (void)LLsPrbSTOP();
        return static_cast<int>(kLmnInternal);
    }

    if (argc < 2)
        return Refuse(kLmnNoServerName, kLmnInternal);
    const std::string full(argv[1], strnlen(argv[1], sizeof m.szFullServerName - 1));
    for (char ch : full)
        if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.')
            return Refuse(kLmnBadServerName, kLmnInternal);
    if (full.size() != std::strlen(argv[1]))
        return Refuse(kLmnBadServerName, kLmnInternal);
    const size_t dot = full.rfind('.');
    const std::string shortName = (dot == std::string::npos ? full : full.substr(dot + 1)).substr(0, 8);
    if (shortName.empty())
        return Refuse(kLmnEmptyShortName, kLmnInternal);
    std::memcpy(m.szFullServerName, full.c_str(), full.size() + 1);
    std::memcpy(m.szServerName, shortName.c_str(), shortName.size() + 1);
    const char *config = argc > 2 ? argv[2] : kLmnDefaultConfig;
    std::snprintf(m.szConfigId, sizeof m.szConfigId, "%.16s", config);
    m.ulDebugMode = argc > 3 ? (argv[3][0] == 'J' || argv[3][0] == 'j' ? 2 : 1) : 0;
    Upper(m.szFullServerName);
    Upper(m.szServerName);
    Upper(m.szConfigId);

    pthread_t signals;
    pthread_create(&signals, nullptr, SignalThread, nullptr);
    pthread_detach(signals);

    if (!WinRegisterClass(m.hab, kLmnMainClass, LibServerWndProc, CS_SIZEREDRAW, sizeof(void *)) ||
        // The status window keeps a pointer in its window data.
        !WinRegisterClass(m.hab, kLmnStatusClass, StatsWndProc, CS_SIZEREDRAW, sizeof(void *))) {
        Report(nullptr, kLmnInternal, __LINE__);
        LLsShowError(&m, kLmnNoClass);
        (void)LLsPrbSTOP();
        return static_cast<int>(kLmnNoClass);
    }
    HELPINIT help{};
    help.cb = sizeof help;
    help.phtHelpTable = HELPTABLE_RESOURCE(kHelpTable);
    help.hmodHelpTableModule = m.hmodResources;
    const std::string helpTitle = Str(kStrHelpTitle);
    help.pszHelpWindowTitle = helpTitle.c_str();
    help.pszHelpLibraryName = "KQZOLLMS.HLP KQZOLLMG.HLP";
    g_help = WinCreateHelpInstance(m.hab, &help);
    if (g_help && help.ulReturnCode != 0) {
        (void)WinDestroyHelpInstance(g_help);
        g_help = 0;
    }
    m.fHelp = g_help ? 1 : 0;

    const std::string title = Str(kStrCaption) + ": " + m.szServerName + " (" + m.szConfigId + ")";
    DisplayLogo(0);
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_ICON |
                  FCF_ACCELTABLE | FCF_SHELLPOSITION | FCF_TASKLIST;
    HWND client = 0;
    m.hwndMain = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, kLmnMainClass, title.c_str(), 0, m.hmodResources,
                                    kResFrame, &client);
    if (!m.hwndMain) {
        LLsShowError(&m, 1);
        (void)LLsPrbSTOP();
        return 1;
    }
    m.hwndClient = client;
    LsStatusStart &st = m.statusStart;
    st.fullServer = m.szFullServerName;
    st.server = m.szServerName;
    st.iniFile = std::string(KqzRootDir()) + "/KQZOLLMN.INI";
    st.resources = m.hmodResources;
    st.mainWindow = m.hwndMain;
    st.display = &m.display;
    st.startDistributor = [](void *arg) -> APIRET {
        TID tid = 0;
        if (DosCreateThread(&tid, LLsDistributorThread, arg, 0, 100000) != NO_ERROR)
            return kLmnInternal;
        g_distributor = tid;
        return 0;
    };
    st.distributorArg = &m;
    st.showError = [](void *arg, uint32_t code) { LLsShowError(static_cast<LS_MAIN_DATA *>(arg), code); };
    st.showErrorArg = &m;
    (void)WinSendMsg(client, kLmnWmStart, MPFROMP(&m), MPVOID);
    (void)WinSendMsg(m.hwndStatus, kLmnWmStart, MPFROMP(&st), MPVOID);
    if (g_help)
        (void)WinAssociateHelpInstance(g_help, m.hwndMain);

    QMSG q;
    for (;;) {
        while (WinGetMsg(m.hab, &q, 0, 0, 0))
            (void)WinDispatchMsg(m.hab, &q);
        if (g_ended)
            break;
        (void)WinPostMsg(client, WM_CLOSE, MPVOID, MPVOID);
    }
    if (g_distributor && !g_endNow) {
        TID tid = g_distributor;
        (void)DosWaitThread(&tid, DCWW_WAIT);
    }
    if (g_help)
        (void)WinDestroyHelpInstance(g_help);
    (void)WinDestroyWindow(m.hwndMain);
    (void)WinDestroyMsgQueue(hmq);
    (void)WinTerminate(m.hab);
    (void)LLsPrbSTOP();
    return static_cast<int>(g_exit);
}
