// kqzmntest FULLNAME SHORTNAME CONFIG [VERBOSE]: the monitor's engine run as
// the monitor's main program runs it, with object windows standing for the
// main frame and the statistics window. It writes one line for each thing the
// engine tells those windows and takes commands, one a line, on its input:
//   close | enable | disable | pause | resume | child N | quit
// Lines: "monitor pid PID", "init-complete MAX DORMANT ACTIVE FAILED",
// "registered RC", "init-failure CODE TEXT", "notice OPCODE NAME PID REQUESTS
// BUSY", "abort PID", "terminate-failed", "operator TEXT", "command ID
// REASON", "child N RESULT", "enable done", "disable done", "final-close",
// "distributor-ended", and the
// window layer's "kqzmntest: message box ..." of each box answered unattended.
// With KQZMNTESTHOLDENABLE set it sends no enable of its own when the start
// completes, as a statistics window that has not come to it yet.
#include "kqzlbmn.h"

#include "kqzlbco.h"
#include "kqzlbtrace.h"
#include "kqzli.h"
#include "kqzstor.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

constexpr ULONG kCommand = 0x5000; // mp1: a heap std::string the frame frees
constexpr ULONG kReplyWaitMs = 10000;
constexpr const char *kHoldEnableSetting = "KQZMNTESTHOLDENABLE";

std::mutex gOut;
LBS_PARENT_PARMS gParms{};
HQUEUE gOperatorQueue = 0;
ISOCONNECTION *gConn = nullptr;
ISOSERVER *gEndpoint = nullptr;
ISOSESSION *gConsumer = nullptr;

void Say(const std::string &line)
{
    std::lock_guard lk(gOut);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Registers the statistics window with the consumer as a window client.
APIRET Register(HWND hwnd)
{
    const std::string server = gParms.szShortServerName;
    const std::string name = server + "STATW";
    APIRET rc = IsoConnect(name.c_str(), &gConn);
    if (rc == NO_ERROR)
        rc = IsoInitServer(gConn, name.c_str(), hwnd, LBS_WM_ISOLATOR, ISO_EP_WINDOW, 0, 0, 0, &gEndpoint);
    if (rc == NO_ERROR)
        rc = IsoInitClient(gConn, (server + "CONS").c_str(), 0, 0, 0, 0, &gConsumer);
    if (rc != NO_ERROR)
        return rc;
    LBS_MONITOR_FIELDS f{};
    f.usOpcode = LBSOPCODE_MONITOR_CONNECT;
    std::snprintf(f.szName, sizeof f.szName, "%s", name.c_str());
    char type = 'Q', netId[ISO_NETID_LEN] = {}, second[ISO_NETPARM_LEN] = {};
    (void)IsoGetNetID(gConn, name.c_str(), &type, netId, second);
    std::snprintf(f.szNetId, sizeof f.szNetId, "%s", netId);
    std::snprintf(f.szNetId2, sizeof f.szNetId2, "%s", second);
    f.chNetType = type;
    f.fWindow = 1;
    f.hwnd = hwnd;
    void *msg = LbsIsoAllocateMsg(gConsumer, LBS_MONITOR_MSG_SIZE);
    if (!msg)
        return 7449;
    LbsEncodeMonitorMsg(msg, &f);
    if ((rc = LbsIsoSend(gConsumer, msg, LBS_MONITOR_MSG_SIZE, ISO_SEND_WHOLE)) != 0)
        return rc;
    void *reply = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if ((rc = LbsIsoReceive(gConsumer, &reply, &cb, kReplyWaitMs, &from)) != 0)
        return rc;
    LBS_MONITOR_FIELDS r{};
    rc = LbsDecodeMonitorMsg(reply, cb, &r);
    (void)LbsIsoDeallocateMsg(gConsumer, reply);
    return rc == NO_ERROR && r.usOpcode == LBSOPCODE_MONITOR_ACCEPTED ? 0 : ISO_RC_NOT_IN_TABLE;
}

MRESULT StatsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case LLSOPCODE_INIT_COMPLETE: {
        auto *b = static_cast<LBS_INIT_COMPLETE *>(PVOIDFROMMP(mp2));
        gParms.hwndDistr = HWNDFROMMP(mp1);
        Say("init-complete " + std::to_string(b->usMaxProcessors) + " " + std::to_string(b->usDormant) + " " +
            std::to_string(b->usActive) + " " + std::to_string(b->usFailed));
        LbsFreeInitComplete(b);
        const APIRET rc = Register(hwnd);
        // Sent, so that the server accepts sessions once the line is out.
        if (!std::getenv(kHoldEnableSetting))
            (void)WinSendMsg(gParms.hwndDistr, LBSOPCODE_ENABLE, MPVOID, MPVOID);
        Say("registered " + std::to_string(rc));
        return MRFROMLONG(0);
    }
    case LLSOPCODE_INIT_FAILURE:
        Say("init-failure " + std::to_string(LONGFROMMP(mp1)) + " " +
            (gParms.pszErrorText ? gParms.pszErrorText : "(none)"));
        LbsDisplayFatalMsgandQuit(&gParms);
        return MRFROMLONG(0);
    case LBS_WM_ISOLATOR: {
        LBS_NOTICE_FIELDS n{};
        if (LbsDecodeMonitorNotice(PVOIDFROMMP(mp2), LONGFROMMP(mp1), &n) == NO_ERROR)
            Say("notice " + std::to_string(n.ctl.usOpcode) + " " + (n.ctl.szName[0] ? n.ctl.szName : "-") + " " +
                std::to_string(n.ctl.ulPid) + " " + std::to_string(n.usRequests) + " " + std::to_string(n.ulBusyMs));
        (void)CmnFreeStorage(PVOIDFROMMP(mp2));
        return MRFROMLONG(0);
    }
    case LBSOPCODE_ABORT: Say("abort " + std::to_string(LONGFROMMP(mp1))); return MRFROMLONG(0);
    case LBSOPCODE_TERMINATE_FAILED: Say("terminate-failed"); return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

void Command(const std::string &line)
{
    const HWND d = gParms.hwndDistr;
    if (line == "close") {
        if (d)
            (void)WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
    } else if (line == "enable" || line == "disable") {
        // Sent, not posted: the line after it tells a test that the distributor has it.
        (void)WinSendMsg(d, line == "enable" ? LBSOPCODE_ENABLE : LBSOPCODE_DISABLE, MPVOID, MPVOID);
        Say(line + " done");
    } else if (line == "pause" || line == "resume") {
        (void)WinPostMsg(d, line == "pause" ? LBS_WM_PAUSE : LBS_WM_RESUME, MPVOID, MPVOID);
    } else if (line.rfind("child ", 0) == 0) {
        const ULONG n = static_cast<ULONG>(std::stoul(line.substr(6)));
        Say("child " + std::to_string(n) + " " + std::to_string(LONGFROMMR(WinSendMsg(d, n, MPVOID, MPVOID))));
    } else if (line == "quit") {
        (void)WinPostMsg(gParms.hwndFrame, WM_QUIT, MPVOID, MPVOID);
    }
}

MRESULT FrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case LBS_WM_OPERATOR_MSG: {
        char *text = nullptr;
        while (LbsTakeOperatorMsg(gOperatorQueue, &text) == NO_ERROR) {
            Say(std::string("operator ") + text);
            DosFreeMem(text);
        }
        return MRFROMLONG(0);
    }
    case WM_COMMAND: {
        const auto word = static_cast<uint32_t>(LONGFROMMP(mp1));
        Say("command " + std::to_string(word & 0xFFFFu) + " " + std::to_string(word >> 16));
        return MRFROMLONG(0);
    }
    case kCommand: {
        std::unique_ptr<std::string> line(static_cast<std::string *>(PVOIDFROMMP(mp1)));
        Command(*line);
        return MRFROMLONG(0);
    }
    case LLSOPCODE_FINAL_CLOSE:
        Say("final-close");
        (void)WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case LBSOPCODE_DISTRIBUTOR_ENDED:
        Say("distributor-ended");
        (void)WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: kqzmntest FULLNAME SHORTNAME CONFIG [VERBOSE]\n");
        return 2;
    }
    // The boxes answered without an operator are logged on the error output: a test reads them with the rest.
    (void)dup2(STDOUT_FILENO, STDERR_FILENO);
    std::snprintf(gParms.szServerName, sizeof gParms.szServerName, "%s", argv[1]);
    std::snprintf(gParms.szShortServerName, sizeof gParms.szShortServerName, "%s", argv[2]);
    std::snprintf(gParms.szConfigId, sizeof gParms.szConfigId, "%s", argv[3]);
    gParms.fVerbose = argc > 4 ? 1 : 0;
    std::snprintf(gParms.szUserId, sizeof gParms.szUserId, "%s", LBS_NULL_CREDENTIAL);
    std::snprintf(gParms.szPassword, sizeof gParms.szPassword, "%s", LBS_NULL_CREDENTIAL);
    char fail[64];
    (void)DosLoadModule(fail, sizeof fail, LBS_RESOURCE_MODULE, &gParms.hmodResources);

    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    gParms.hab = hab;
    if (!WinRegisterClass(hab, "KQZMNTFRAME", FrameProc, 0, 0) ||
        !WinRegisterClass(hab, "KQZMNTSTATS", StatsProc, 0, 0))
        return 3;
    gParms.hwndFrame = WinCreateWindow(HWND_OBJECT, "KQZMNTFRAME", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    gParms.hwndStats = WinCreateWindow(HWND_OBJECT, "KQZMNTSTATS", "", 0, 0, 0, 0, 0, 0, HWND_TOP, LBS_STATS_WINDOW_ID,
                                       nullptr, nullptr);
    gParms.hwndClient = gParms.hwndFrame;
    if (!gParms.hwndFrame || !gParms.hwndStats || LbsCreateOperatorMsgQueue(gParms.hwndFrame, &gOperatorQueue) != 0)
        return 4;
    Say("monitor pid " + std::to_string(DosQueryPid()));

    std::thread([] {
        for (std::string line; std::getline(std::cin, line);)
            (void)WinPostMsg(gParms.hwndFrame, kCommand, MPFROMP(new std::string(line)), MPVOID);
    }).detach();
    std::thread distributor(LbsDistributorThread, &gParms);
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0))
        (void)WinDispatchMsg(hab, &q);
    distributor.join();
    if (gConsumer)
        (void)IsoEndClient(gConn, gConsumer);
    if (gEndpoint)
        (void)IsoEndServer(gConn, gEndpoint);
    if (gConn)
        (void)IsoDisconnect(gConn);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    Say("ended");
    return 0;
}
