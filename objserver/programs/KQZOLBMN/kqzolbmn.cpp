// KQZOLBMN ServerName [ConfigurationID] [-Uuserid] [-Ppassword] [verbose]:
// the monitor of one object server. It shows the main window with the
// statistics window in its client area; the statistics window starts the
// distributor thread, which brings the server's family up. A confirmed close
// of the main window, or the stop program's forced close, takes it down in
// order; the program then ends with 0.
//
// Return codes: 0 after a normal end, a closed logo and a resource module
// that cannot be loaded; 9874 for a server name or option that is not
// valid; 9893 without arguments and when the window system fails; a start
// that failed ends with the number its box showed. On a
// machine without an operator the boxes are answered through the window
// layer's KQZBOXANSWERS (and written to the program's log). The user id and
// the password are never written to a trace, a problem report or a child's
// command line.
#include "mnwin.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqzlbtrace.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using namespace kqz::lbmn;

constexpr ULONG kStrDefaultConfig = 301, kStrCaption = 300, kStrSevere = 316, kStrHelpTitle = 319, kStrNoHelp = 320,
                kStrHelpError = 321, kStrColon = 330, kStrTitle = 372;
constexpr ULONG kHelpTable = 10;
constexpr ULONG kQueueMessages = 50;
constexpr ULONG kDistributorStack = 80000;

LBS_PARENT_PARMS g_parms;

void Copy(char *to, size_t size, const std::string &from)
{
    std::snprintf(to, size, "%s", from.c_str());
}

int Refuse(ULONG box, ULONG rc)
{
    (void)WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, LbsLoadResString(&g_parms, box).c_str(),
                        LbsLoadResString(&g_parms, kStrCaption).c_str(), box, MB_CANCEL | MB_ERROR);
    return static_cast<int>(rc);
}

void DistributorThread(void *parms)
{
    LbsDistributorThread(parms);
}

APIRET StartDistributor(LBS_PARENT_PARMS *parms)
{
    TID tid = 0;
    return DosCreateThread(&tid, DistributorThread, parms, 0, kDistributorStack);
}

} // namespace

int main(int argc, char **argv)
{
    std::setlocale(LC_ALL, "");
    LBS_PARENT_PARMS &p = g_parms;
    p = LBS_PARENT_PARMS{};
    char fail[64] = {};
    if (DosLoadModule(fail, sizeof fail, LBS_RESOURCE_MODULE, &p.hmodResources) != NO_ERROR) {
        std::fprintf(stderr, "Cannot load resource file \nDosLoadModule error %ld\nPossible cause: \"%s\".\n", 0L,
                     fail);
        return 0;
    }
    LBSInitTrace('D');
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    (void)localtime_r(&now, &tm);
    (void)std::strftime(p.szStartTime, sizeof p.szStartTime, "%c", &tm);

    p.hab = WinInitialize(0);
    const HMQ hmq = p.hab ? WinCreateMsgQueue(p.hab, kQueueMessages) : 0;
    if (!hmq)
        return static_cast<int>(kRcWindowSystem);

    MonitorCommandLine cmd;
    const std::string defaultConfig = LbsLoadResString(&p, kStrDefaultConfig);
    const CommandLineVerdict verdict = LbsParseCommandLine(argc, argv, defaultConfig.c_str(), cmd);
    if (verdict.box)
        return Refuse(verdict.box, verdict.rc);
    Copy(p.szServerName, sizeof p.szServerName, cmd.server);
    Copy(p.szShortServerName, sizeof p.szShortServerName, cmd.shortName);
    Copy(p.szConfigId, sizeof p.szConfigId, cmd.configId);
    Copy(p.szUserId, sizeof p.szUserId, cmd.user);
    Copy(p.szPassword, sizeof p.szPassword, cmd.password);
    p.fVerbose = cmd.verbose ? 1 : 0;
    if (lLBSTrace) {
        (void)XLBSTrace(LBS_TRACE_DATA, p.szConfigId, 0);
        (void)XLBSTrace(LBS_TRACE_DATA, "verbose", static_cast<int32_t>(p.fVerbose));
    }

    if (!LbsRegisterMainWindow(p.hab) || !LbsRegisterStatsWindow(p.hab))
        return Refuse(kStrSevere, kRcWindowSystem);

    HELPINIT help{};
    help.cb = sizeof help;
    help.phtHelpTable = HELPTABLE_RESOURCE(kHelpTable);
    help.hmodHelpTableModule = p.hmodResources;
    const std::string helpTitle = LbsLoadResString(&p, kStrHelpTitle);
    help.pszHelpWindowTitle = helpTitle.c_str();
    help.pszHelpLibraryName = "KQZOLLMS.HLP KQZOLLMG.HLP";
    HWND hwndHelp = WinCreateHelpInstance(p.hab, &help);
    if (hwndHelp && help.ulReturnCode != 0) {
        (void)WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, LbsLoadResString(&p, kStrNoHelp).c_str(),
                            LbsLoadResString(&p, kStrHelpError).c_str(), kStrNoHelp, MB_OK | MB_MOVEABLE);
        (void)WinDestroyHelpInstance(hwndHelp);
        hwndHelp = 0;
    }
    p.fHelp = hwndHelp ? 1 : 0;
    LbsSetHelpInstance(hwndHelp);

    const std::string title = LbsLoadResString(&p, kStrTitle) + LbsLoadResString(&p, kStrColon) + p.szShortServerName +
                              "(" + p.szConfigId + ")";
    if (LbsShowLogo(0) == 0)
        return 0;

    MonitorEngine engine;
    engine.startDistributor = StartDistributor;
    engine.displayFatal = LbsDisplayFatalMsgandQuit;
    engine.freeInitComplete = LbsFreeInitComplete;
    LbsSetMonitorEngine(engine);

    HWND client = 0;
    const HWND frame = LbsCreateMainWindow(&p, title.c_str(), &client);
    if (!frame)
        return Refuse(kStrSevere, kRcWindowSystem);
    p.hwndFrame = frame;
    p.hwndClient = client;
    p.hwndStats = WinWindowFromID(client, LBS_STATS_WINDOW_ID);
    // Operator messages of every program of the server wait here for the frame.
    HQUEUE operatorQueue = 0;
    if (LbsCreateOperatorMsgQueue(frame, &operatorQueue) == NO_ERROR)
        LbsSetOperatorQueue(operatorQueue);
    (void)WinSendMsg(client, LBSOPCODE_INITIALIZE, MPFROMP(&p), MPVOID);
    (void)WinSendMsg(p.hwndStats, LBSOPCODE_INITIALIZE, MPFROMP(&p), MPVOID);
    if (hwndHelp)
        (void)WinAssociateHelpInstance(hwndHelp, frame);

    // A quit the program did not ask for becomes a close request.
    QMSG q{};
    while (LbsMonitorRunning()) {
        while (WinGetMsg(p.hab, &q, 0, 0, 0))
            (void)WinDispatchMsg(p.hab, &q);
        if (SHORT1FROMMP(q.mp1) != 0)
            LbsSetMonitorRunning(false);
        if (LbsMonitorRunning())
            (void)WinPostMsg(frame, WM_CLOSE, MPVOID, MPVOID);
    }

    LbsSetOperatorQueue(0);
    if (operatorQueue)
        (void)DosCloseQueue(operatorQueue);
    if (hwndHelp)
        (void)WinDestroyHelpInstance(hwndHelp);
    (void)WinDestroyWindow(frame);
    (void)WinDestroyMsgQueue(hmq);
    (void)WinTerminate(p.hab);
    (void)DosFreeModule(p.hmodResources);
    LBSTermTrace();
    return static_cast<int>(LbsMonitorExitCode());
}
