// A small consumer and status window, until the full ones (statistics,
// monitors, the pie and the graph) take their place: the consumer keeps the
// pool current from the children's notices, taken only from the server's
// own processes; the status window starts the distributor, switches
// sessions on once the server is up, and ends the program on a failed start.
#include "llmncons.h"

#include "kqz/dos.h"

#include <cstring>
#include <thread>

using namespace kqz::llmn;

namespace {

// Runs the consumer endpoint until a stop notice or a receive error. The consumer event is posted
// twice: once when the endpoint can be reached, and again as the very last step, after both
// handles are closed. LLsInitializeServer waits for the first post and resets the event, so that
// LLsTerminateServer can wait on it for the second.
void Consume(ConsumerSetup *s)
{
    const std::string name = ConsumerName(s->server);
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *srv = nullptr;
    if (IsoConnect(name.c_str(), &conn) != NO_ERROR ||
        IsoInitServer(conn, name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv) != NO_ERROR) {
        // A connection without an endpoint is given back here. No event is posted on this path, so
        // the starter learns of the failure when its wait runs out.
        if (conn)
            (void)IsoDisconnect(conn);
        return;
    }
    (void)DosPostEventSem(s->consumerEvent);
    bool stop = false;
    while (!stop) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = IsoReceive(srv, SEM_INDEFINITE_WAIT, &msg, &cb, &from);
        if (rc != NO_ERROR || !msg) {
            // A time-out or a lost client concerns one receive only; another error, or a missing
            // message, leaves the loop and still passes through the clean-up and the last post.
            if (rc == ISO_RC_TIMEOUT || rc == ISO_RC_CLIENT_LOST)
                continue;
            break;
        }
        ISOMSGHDR head{};
        std::memcpy(&head, msg, sizeof head);
        // The default procedure gets the message itself, and the continue skips the free below.
        if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
            (void)IsoDefEndClientProc(srv, msg);
            continue;
        }
        Control n;
        PID partner = 0;
        // A notice whose sender's process is unknown or not the pool's is freed without being
        // acted on.
        const bool own = from && IsoQueryPartnerPid(from, &partner) == NO_ERROR && s->pool->IsOwnProcess(partner);
        if (own && NoticeSizeOk(msg, cb) && DecodeControl(msg, cb, n)) {
            uint32_t pid = 0;
            if (n.code == kNtcReady || n.code == kNtcEnded)
                (void)s->pool->MakeDormant(n.name, &pid);
            else if (n.code == kNtcFailed && s->pool->MarkFailed(n.name, &pid) == PoolChange::Changed && s->mainWindow)
                (void)WinPostMsg(s->mainWindow, kWmProcessorFailed, MPFROMLONG(pid), MPVOID);
            else if (n.code == kNtcStop)
                stop = partner == DosQueryPid();
        }
        (void)IsoFreeMsg(srv, msg);
    }
    (void)IsoEndServer(conn, srv);
    (void)IsoDisconnect(conn);
    (void)DosPostEventSem(s->consumerEvent);
}

} // namespace

extern "C" {

void LLsConsumerThread(void *pSetup)
{
    if (pSetup)
        Consume(static_cast<ConsumerSetup *>(pSetup));
}

APIRET LLsStartConsumer(ConsumerSetup *pSetup)
{
    if (!pSetup || !pSetup->pool)
        return 7288;
    TID tid = 0;
    // The thread works on the caller's setup, not a copy, so the setup must outlive it.
    return DosCreateThread(&tid, LLsConsumerThread, pSetup, 0, 50000) == NO_ERROR ? 0 : 7288;
}

BOOL LLsRegisterStatsWindow(HAB hab)
{
    return WinRegisterClass(hab, "Stats Window", StatsWndProc, CS_SIZEREDRAW, sizeof(void *));
}

MRESULT StatsWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Both values are shared by every window of this class and outlast the message that set them.
    static LsStatusStart *start = nullptr;
    static HWND distributor = 0;
    switch (msg) {
    case kWmStart:
        start = static_cast<LsStatusStart *>(PVOIDFROMMP(mp1));
        if (start && start->startDistributor && start->startDistributor(start->distributorArg) != 0 && start->showError)
            start->showError(start->showErrorArg, 7474);
        return MRFROMLONG(0);
    case kWmServerUp:
        distributor = HWNDFROMMP(mp1);
        (void)WinPostMsg(distributor, kWmAccept, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case kWmStartFailed:
        if (start && start->showError)
            start->showError(start->showErrorArg, LONGFROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        // Until kWmServerUp has brought the distributor's handle, both menu commands do nothing.
        if (SHORT1FROMMP(mp1) == 2050 && distributor)
            (void)WinPostMsg(distributor, kWmAccept, MPVOID, MPVOID);
        if (SHORT1FROMMP(mp1) == 2150 && distributor)
            (void)WinPostMsg(distributor, kWmRefuse, MPVOID, MPVOID);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // extern "C"
