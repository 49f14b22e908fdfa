// kqzmntdriver SERVER USER NUMBER CONFIG: plays the object-server monitor's
// part for the mounter until the monitor exists. It loads the control block
// of configuration CONFIG ("-" for none), creates the problem-report level
// word, registers "<SERVER>CONS" and writes a line for each report a child
// sends there, starts "KQZOLBMT SERVER USER * NUMBER" through the start
// handshake and then takes commands, one a line, from its standard input:
//   load       forwards the load-volume command (2018) to the operator window
//   command N  posts command N to the operator window (1907 Load, 1909 Delete)
//   send N     sends a control message with opcode N on the mounter's session
//   stop       stops the mounter (shutdown, its echo) and ends; so does the
//              end of the input
// Every answer is one line on standard output: "started RC window HWND pid
// PID", "report OPCODE NAME" (a processor's dormant report adds "requests N"),
// "posted N OK", "sent N RC", "stopped FAILED
// answered ANSWERED". The driver's own window stands for the monitor's: its
// handle and process come first ("monitor HWND pid PID"), and each operator
// message sent to it is written as "operator TEXT". The destager's, the
// purger's and the migrator's commands are in drvfamily.cpp.
#include "drvfamily.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbload.h"
#include "kqzlbproc.h"
#include "kqzlbtrace.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/win.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr const char *kLogState = "\\SHAREMEM\\DAZE";
constexpr ULONG kReportLevel = 1;
constexpr USHORT kLoadVolume = 2018;

std::mutex out;

void Say(const std::string &line)
{
    std::lock_guard lk(out);
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// The consumer: every control message a child sends is written as a line.
void Consume(ISOSERVER *consumer)
{
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const uint16_t rc = LbsIsoReceive(consumer, &msg, &cb, SEM_INDEFINITE_WAIT, &from);
        if (rc == ISO_RC_CLIENT_LOST) { // a child that died: the others still report
            if (msg)
                LbsIsoDeallocateMsg(consumer, msg);
            continue;
        }
        if (rc != 0)
            return;
        LBS_CTLFIELDS f{};
        uint16_t requests = 0;
        uint32_t busy = 0;
        if (LbsDecodeDormantMsg(msg, cb, &f, &requests, &busy) == NO_ERROR)
            Say("report " + std::to_string(f.usOpcode) + " " + f.szName +
                (cb == LBS_DORMANT_MSG_SIZE ? " requests " + std::to_string(requests) : std::string()));
        LbsIsoDeallocateMsg(consumer, msg);
    }
}

// The monitor's window: every operator message waiting on its queue is
// written as a line when the window is told of it.
std::atomic<HWND> gMonitor{0};
HQUEUE gOperatorQueue = 0;

MRESULT MonitorProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != LBS_WM_OPERATOR_MSG)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    char *text = nullptr;
    while (LbsTakeOperatorMsg(gOperatorQueue, &text) == NO_ERROR) {
        Say("operator " + std::string(text));
        DosFreeMem(text);
    }
    return nullptr;
}

void MonitorWindow()
{
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND hwnd = 0;
    if (WinRegisterClass(hab, "KQZMNTDRIVERMONITOR", MonitorProc, 0, 0))
        hwnd = WinCreateWindow(HWND_OBJECT, "KQZMNTDRIVERMONITOR", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    if (hwnd && LbsCreateOperatorMsgQueue(hwnd, &gOperatorQueue) != NO_ERROR) {
        WinDestroyWindow(hwnd);
        hwnd = 0;
    }
    gMonitor = hwnd ? hwnd : HWND(-1);
    QMSG q;
    while (hwnd && WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    if (hwnd) {
        WinDestroyWindow(hwnd);
        DosCloseQueue(gOperatorQueue);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
}

APIRET SendOpcode(ISOSESSION *session, uint16_t opcode)
{
    void *msg = LbsIsoAllocateMsg(session, LBS_CTLMSG_SIZE);
    if (!msg)
        return LBS_RC_NO_MEMORY;
    LBS_CTLFIELDS f{};
    f.usOpcode = opcode;
    std::snprintf(f.szName, sizeof f.szName, "%s", "MONITOR");
    LbsEncodeCtlMsg(msg, &f);
    return LbsIsoSend(session, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: kqzmntdriver SERVER USER NUMBER CONFIG\n");
        return 2;
    }
    const std::string server = argv[1], user = argv[2], number = argv[3], config = argv[4];
    void *level = nullptr;
    if (DosAllocSharedMem(&level, kLogState, sizeof(ULONG), PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR &&
        DosGetNamedSharedMem(&level, kLogState, PAG_READ | PAG_WRITE) != NO_ERROR)
        return 3;
    *static_cast<ULONG *>(level) = kReportLevel;

    LBS_CONTROL *control = nullptr;
    if (config != "-") {
        uint16_t processors = 0;
        if (LbsStartUsingDB(server.c_str(), user.c_str(), nullptr) != 0 ||
            LbsAllocateControl(server.c_str(), &control) != 0 ||
            LbsQuerySMSTables(control, &processors, config.c_str()) != 0) {
            std::fprintf(stderr, "kqzmntdriver: configuration %s does not load\n", config.c_str());
            return 4;
        }
    }
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *consumer = nullptr;
    if (LbsIsoConnect((server + "MONITOR").c_str(), &conn) != 0 ||
        LbsIsoInitServer((server + "CONS").c_str(), conn, &consumer) != 0)
        return 5;
    std::thread(Consume, consumer).detach();
    std::thread monitor(MonitorWindow);
    while (gMonitor == 0)
        DosSleep(10);
    Say("monitor " + std::to_string(gMonitor == HWND(-1) ? HWND(0) : gMonitor.load()) + " pid " +
        std::to_string(DosQueryPid()));

    const std::string args = server + " " + user + " * " + number;
    ULONG session = 0, window = 0;
    PID pid = 0;
    ISOSESSION *mounter = nullptr;
    const APIRET rc = LbsInitializeProcess(conn, args.c_str(), "MOUNTER", "KQZOLBMT", 0, control, 0, &session, &pid,
                                           &mounter, &window);
    Say("started " + std::to_string(rc) + " window " + std::to_string(window) + " pid " + std::to_string(pid));

    std::string line;
    while (rc == NO_ERROR && std::getline(std::cin, line)) {
        if (line == "load") {
            Say("posted " + std::to_string(kLoadVolume) + " " +
                std::to_string(WinPostMsg(window, WM_COMMAND, MPFROMSHORT(kLoadVolume), MPVOID)));
        } else if (line.rfind("command ", 0) == 0) {
            const USHORT id = static_cast<USHORT>(std::atoi(line.c_str() + 8));
            Say("posted " + std::to_string(id) + " " +
                std::to_string(WinPostMsg(window, WM_COMMAND, MPFROMSHORT(id), MPVOID)));
        } else if (line.rfind("send ", 0) == 0) {
            const uint16_t opcode = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
            Say("sent " + std::to_string(opcode) + " " + std::to_string(SendOpcode(mounter, opcode)));
        } else if (line == "stop") {
            break;
        } else {
            (void)DriverFamilyCommand(line, conn, control, server, user, Say);
        }
    }
    DriverFamilyStop(conn, Say);
    if (rc == NO_ERROR) {
        ULONG answered = 0;
        const ULONG failed = LbsTerminateProcess(conn, mounter, session, pid, &answered);
        Say("stopped " + std::to_string(failed) + " answered " + std::to_string(answered));
    }
    // Reports and operator messages that came with the stop are written before the end.
    DosSleep(200);
    if (gMonitor != HWND(-1))
        WinPostMsg(gMonitor, WM_QUIT, MPVOID, MPVOID);
    monitor.join();
    LbsIsoEndServer(conn, consumer);
    LbsIsoDisconnect(conn);
    if (control)
        LbsDeallocateControl(control);
    if (config != "-")
        LbsStopUsingDB();
    return rc == NO_ERROR ? 0 : 1;
}
