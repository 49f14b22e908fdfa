// kqzmnproc SERVER NAME USER PASSWORD: a stand-in for the processor program,
// installed in a test root's BIN under the processor's name. It joins the
// monitor through the processor's start handshake on "<SERVER>PRODINIT",
// serves one handed-on session at a time on "<SERVER><NAME>" and reports to
// "<SERVER>CONS" as the processor does: each data message of its client is
// one request, answered with the processor's name; the client's end queues it
// dormant (the 128-byte report, with the requests and 10 ms of busy time per
// request), a lost client without counts; 10003 on the monitor's session is
// echoed there, forcing out a client, and ends it.
//
// It appends "start NAME PID", "args NAME ARGS..." and "stop NAME" to
// KQZMNPROC.LOG under the root. KQZMNPROC.MODE under the root may name a
// behaviour per processor ("NAME MODE" lines, NAME * for all): silent (never
// answers its handshake) or die (ends at once).
#include "kqzlbmn.h"

#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbproc.h"
#include "kqzli.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr ULONG kBusyPerRequestMs = 10;

std::string RootFile(const char *name)
{
    return std::string(KqzRootDir()) + "/" + name;
}

void Log(const std::string &line)
{
    std::ofstream(RootFile("KQZMNPROC.LOG"), std::ios::app) << line << "\n";
}

std::string Mode(const std::string &name)
{
    std::ifstream in(RootFile("KQZMNPROC.MODE"));
    std::string who, mode;
    while (in >> who >> mode)
        if (who == name || who == "*")
            return mode;
    return {};
}

void Report(ISOSESSION *consumer, const char *name, uint16_t opcode, uint16_t requests, ULONG busy)
{
    void *msg = LbsIsoAllocateMsg(consumer, LBS_DORMANT_MSG_SIZE);
    if (!msg)
        return;
    LBS_NOTICE_FIELDS n{};
    n.ctl.usOpcode = opcode;
    std::snprintf(n.ctl.szName, sizeof n.ctl.szName, "%s", name);
    n.ctl.ulPid = static_cast<uint32_t>(DosQueryPid());
    n.usRequests = requests;
    n.ulBusyMs = busy;
    LbsEncodeMonitorNotice(msg, opcode == LBSOPCODE_DORMANT ? LBS_DORMANT_MSG_SIZE : LBS_CTLMSG_SIZE, &n);
    if (LbsIsoSend(consumer, msg, opcode == LBSOPCODE_DORMANT ? LBS_DORMANT_MSG_SIZE : LBS_CTLMSG_SIZE,
                   ISO_SEND_WHOLE) != 0)
        (void)LbsIsoDeallocateMsg(consumer, msg);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return 9874;
    const std::string server = argv[1], name = argv[2];
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += std::string(" ") + argv[i];
    Log("start " + name + " " + std::to_string(DosQueryPid()));
    Log("args " + name + args);
    const std::string mode = Mode(name);
    if (mode == "die")
        return 1;
    if (mode == "silent") {
        std::this_thread::sleep_for(std::chrono::seconds(600));
        return 1;
    }
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *own = nullptr;
    if (LbsIsoConnect((server + name).c_str(), &conn) != 0 ||
        IsoInitServer(conn, (server + name).c_str(), 0, 0, ISO_EP_QUEUE, ISO_SRV_TELLPASSED, 0, 0, &own) != NO_ERROR)
        return 9889;
    // The handshake: greet, take the control block, confirm.
    ISOSESSION *init = nullptr;
    if (LbsIsoInitClient((server + "PRODINIT").c_str(), conn, &init) != 0)
        return 9889;
    auto send = [](HISO h, uint16_t opcode, const char *who) {
        void *m = LbsIsoAllocateMsg(h, LBS_CTLMSG_SIZE);
        LBS_CTLFIELDS f{};
        f.usOpcode = opcode;
        std::snprintf(f.szName, sizeof f.szName, "%s", who);
        f.ulPid = static_cast<uint32_t>(DosQueryPid());
        LbsEncodeCtlMsg(m, &f);
        return LbsIsoSend(h, m, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
    };
    if (send(init, LBSOPCODE_INITIALIZE, name.c_str()) != 0)
        return 9889;
    void *msg = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    LBS_CTLFIELDS answer{};
    if (LbsIsoReceive(init, &msg, &cb, static_cast<ULONG>(-1), &from) != 0 ||
        LbsDecodeCtlMsg(msg, cb, &answer) != NO_ERROR)
        return 9889;
    (void)LbsIsoDeallocateMsg(init, msg);
    const PID monitor = static_cast<PID>(answer.ulPid);
    LBS_CONTROL *control = nullptr;
    if (LbsAttachControl(server.c_str(), answer.ulControl, &control) != NO_ERROR)
        return 9893;
    if (send(init, LBSOPCODE_INITIALIZE, name.c_str()) != 0)
        return 9889;
    (void)IsoDeferredEndClient(conn, init, 0);
    (void)LbsWatchParent(monitor);
    ISOSESSION *consumer = nullptr;
    if (LbsIsoInitClient((server + "CONS").c_str(), conn, &consumer) != 0)
        return 9889;

    HISO client = nullptr;
    uint16_t requests = 0;
    for (;;) {
        msg = nullptr;
        cb = 0;
        from = nullptr;
        const APIRET rc = IsoRecvMsgAndEnd(own, static_cast<ULONG>(-1), &msg, &cb, &from);
        if (rc == ISO_RC_CLIENT_LOST || rc == ISO_RC_UNKNOWN_HANDLE) {
            if (client && (rc == ISO_RC_UNKNOWN_HANDLE || from == client)) {
                client = nullptr;
                Report(consumer, name.c_str(), LBSOPCODE_DORMANT, 0, 0);
            }
            continue;
        }
        if (rc != NO_ERROR || !msg)
            break;
        ISOMSGHDR head{};
        std::memcpy(&head, msg, sizeof head);
        if (head.usCode == ISO_MSG_INITCLIENT) {
            (void)IsoFreeMsg(own, msg);
            client = from;
            requests = 0;
            continue;
        }
        if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
            if (from == client) {
                client = nullptr;
                Report(consumer, name.c_str(), LBSOPCODE_DORMANT, requests, requests * kBusyPerRequestMs);
            }
            (void)IsoDefEndClientProc(own, msg);
            continue;
        }
        PID partner = 0;
        LBS_CTLFIELDS f{};
        const bool fromMonitor = IsoQueryPartnerPid(from, &partner) == NO_ERROR && partner == monitor;
        if (fromMonitor && LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR && f.usOpcode == LBSOPCODE_STOP_PROCESSOR) {
            (void)IsoFreeMsg(own, msg);
            if (client)
                (void)IsoForceOutClient(own, client);
            Log("stop " + name);
            (void)send(from, LBSOPCODE_STOP_PROCESSOR, name.c_str());
            break;
        }
        (void)IsoFreeMsg(own, msg);
        if (from == client) {
            ++requests;
            void *reply = LbsIsoAllocateMsg(from, static_cast<ULONG>(sizeof(ISOMSGHDR) + name.size() + 1));
            if (reply) {
                std::memcpy(static_cast<char *>(reply) + sizeof(ISOMSGHDR), name.c_str(), name.size() + 1);
                if (LbsIsoSend(from, reply, static_cast<ULONG>(sizeof(ISOMSGHDR) + name.size() + 1), ISO_SEND_WHOLE) !=
                    0)
                    (void)LbsIsoDeallocateMsg(from, reply);
            }
        }
    }
    (void)LbsIsoEndClient(conn, consumer);
    (void)LbsIsoEndServer(conn, own);
    (void)LbsIsoDisconnect(conn);
    (void)LbsDeallocateControl(control);
    (void)LbsEndParentWatch();
    return 0;
}
