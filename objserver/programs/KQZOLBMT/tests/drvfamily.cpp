// The monitor's part for the destager, the purger and the migrator, as the test driver
// plays it: each is started through the start handshake with the command
// line the monitor gives it (the destager and the migrator "SERVER USER *",
// the purger "SERVER"), the child commands are forwarded on its session, and the menu
// commands the children post to the monitor's window reach a stand-in
// window, which writes a line for each. Commands, one a line:
//   start destager | start purger | start migrator
//                                    "started NAME RC pid PID"
//   start processor NAME             a processor, through PRODINIT
//   child NAME N                     sends opcode N: "sent NAME N RC"
//   kill NAME                        SIGKILL: "killed NAME"
//   await NAME                       waits up to 30 s for the next answer the
//                                    child sends the monitor: "answer NAME
//                                    OPCODE", or "answer NAME none"
//   halt NAME                        stops it: "stopped NAME FAILED answered A",
//                                    or "stopped NAME dead" for one that had
//                                    ended, after "answer NAME OPCODE" for each
//                                    answer it had sent the monitor (a shutdown
//                                    sent as a child command is echoed so)
// and the window's lines "window COMMAND HIGH".
#include "drvfamily.h"

#include "kqzlbco.h"
#include "kqzlbproc.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr ULONG kAwaitMs = 30000;

struct Child {
    std::string name;
    ULONG session = 0;
    PID pid = 0;
    ISOSESSION *endpoint = nullptr;
};
std::vector<Child> gChildren;
HWND gWindow = 0;
std::function<void(const std::string &)> gSay;

MRESULT StandIn(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_COMMAND) {
        const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mp1));
        gSay("window " + std::to_string(word & 0xFFFFu) + " " + std::to_string(word >> 16));
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The stand-in for the monitor's window, on a thread of its own.
HWND Window()
{
    if (gWindow)
        return gWindow;
    HEV ready = 0;
    if (DosCreateEventSem(nullptr, &ready, 0, FALSE) != NO_ERROR)
        return 0;
    std::thread([ready] {
        HAB hab = WinInitialize(0);
        HMQ hmq = hab ? WinCreateMsgQueue(hab, 0) : 0;
        if (hmq && WinRegisterClass(hab, "KQZDRVMONITOR", StandIn, 0, 0))
            gWindow =
                WinCreateWindow(HWND_OBJECT, "KQZDRVMONITOR", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        DosPostEventSem(ready);
        QMSG q;
        while (gWindow && WinGetMsg(hab, &q, 0, 0, 0))
            WinDispatchMsg(hab, &q);
    }).detach();
    DosWaitEventSem(ready, 10000);
    DosCloseEventSem(ready);
    return gWindow;
}

Child *Find(const std::string &name)
{
    for (Child &c : gChildren)
        if (c.name == name)
            return &c;
    return nullptr;
}

// The answers a child sent on the monitor's session (a purger answers the
// start-now it was sent as a request for room), so that the shutdown's echo
// is the next message there.
void Drain(Child &c)
{
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (LbsIsoReceive(c.endpoint, &msg, &cb, 0, &from) != 0 || !msg)
            return;
        LBS_CTLFIELDS f{};
        if (LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR)
            gSay("answer " + c.name + " " + std::to_string(f.usOpcode));
        LbsIsoDeallocateMsg(c.endpoint, msg);
    }
}

// A child may send its answer only after work that follows what the test can
// see (a processor echoes its stop after forcing its client out), so a test
// that expects one waits for it here rather than racing the halt's drain.
void Await(Child &c)
{
    void *msg = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    LBS_CTLFIELDS f{};
    std::string got = "none";
    if (LbsIsoReceive(c.endpoint, &msg, &cb, kAwaitMs, &from) == 0 && msg) {
        if (LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR)
            got = std::to_string(f.usOpcode);
        LbsIsoDeallocateMsg(c.endpoint, msg);
    }
    gSay("answer " + c.name + " " + got);
}

void Halt(ISOCONNECTION *conn, Child &c)
{
    Drain(c);
    if (LbsChildEnded(c.session, c.pid)) {
        (void)LbsIsoEndClient(conn, c.endpoint);
        gSay("stopped " + c.name + " dead");
        return;
    }
    ULONG answered = 0;
    const ULONG failed = LbsTerminateProcess(conn, c.endpoint, c.session, c.pid, &answered);
    gSay("stopped " + c.name + " " + std::to_string(failed) + " answered " + std::to_string(answered));
}

} // namespace

bool DriverFamilyCommand(const std::string &line, ISOCONNECTION *conn, LBS_CONTROL *control, const std::string &server,
                         const std::string &user, const std::function<void(const std::string &)> &say)
{
    gSay = say;
    char name[16] = {};
    int opcode = 0;
    if (line == "start destager" || line == "start purger" || line == "start migrator") {
        // The purger's command line holds the server alone, the others' the
        // server, the user and the password's placeholder.
        struct Kind {
            const char *command, *name, *program;
        };
        static const Kind kinds[] = {{"start destager", "DESTAGER", "KQZOLBDE"},
                                     {"start purger", "PURGER", "KQZOLBPU"},
                                     {"start migrator", "MIGRATOR", "KQZOLBMG"}};
        const Kind *kind = kinds;
        while (line != kind->command)
            ++kind;
        Child c;
        c.name = kind->name;
        const std::string args = c.name == "PURGER" ? server : server + " " + user + " *";
        ULONG value = 0;
        const APIRET rc = LbsInitializeProcess(conn, args.c_str(), c.name.c_str(), kind->program, 0, control, Window(),
                                               &c.session, &c.pid, &c.endpoint, &value);
        if (rc == NO_ERROR)
            gChildren.push_back(c);
        say("started " + c.name + " " + std::to_string(rc) + " pid " + std::to_string(c.pid));
        return true;
    }
    if (std::sscanf(line.c_str(), "start processor %15s", name) == 1) {
        // A processor greets the monitor on PRODINIT, with its name and the
        // password's placeholder on its command line.
        Child c;
        c.name = name;
        const std::string args = server + " " + c.name + " " + user + " *";
        ULONG value = 0;
        const APIRET rc = LbsInitializeProcessAt(conn, args.c_str(), "PRODINIT", c.name.c_str(), "KQZOLBPR", 0, control,
                                                 Window(), &c.session, &c.pid, &c.endpoint, &value);
        if (rc == NO_ERROR)
            gChildren.push_back(c);
        say("started " + c.name + " " + std::to_string(rc) + " pid " + std::to_string(c.pid));
        return true;
    }
    if (std::sscanf(line.c_str(), "child %15s %d", name, &opcode) == 2) {
        Child *c = Find(name);
        APIRET rc = LBS_RC_NULL_ARGUMENT;
        if (c) {
            void *msg = LbsIsoAllocateMsg(c->endpoint, LBS_CTLMSG_SIZE);
            LBS_CTLFIELDS f{};
            f.usOpcode = static_cast<uint16_t>(opcode);
            std::snprintf(f.szName, sizeof f.szName, "%s", "MONITOR");
            if (msg) {
                LbsEncodeCtlMsg(msg, &f);
                rc = LbsIsoSend(c->endpoint, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
            }
        }
        say("sent " + std::string(name) + " " + std::to_string(opcode) + " " + std::to_string(rc));
        return true;
    }
    if (std::sscanf(line.c_str(), "kill %15s", name) == 1) {
        if (Child *c = Find(name)) {
            kill(static_cast<pid_t>(c->pid), SIGKILL);
            say("killed " + c->name);
        }
        return true;
    }
    if (std::sscanf(line.c_str(), "await %15s", name) == 1) {
        if (Child *c = Find(name))
            Await(*c);
        else
            say("answer " + std::string(name) + " none");
        return true;
    }
    if (std::sscanf(line.c_str(), "halt %15s", name) == 1) {
        for (auto it = gChildren.begin(); it != gChildren.end(); ++it)
            if (it->name == name) {
                Halt(conn, *it);
                gChildren.erase(it);
                break;
            }
        return true;
    }
    return false;
}

void DriverFamilyStop(ISOCONNECTION *conn, const std::function<void(const std::string &)> &say)
{
    gSay = say;
    while (!gChildren.empty()) {
        Halt(conn, gChildren.back());
        gChildren.pop_back();
    }
}
