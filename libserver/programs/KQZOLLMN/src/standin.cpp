// A small consumer and status window, until the full ones (statistics,
// monitors, the pie and the graph) take their place: the consumer keeps the
// pool current from the children's notices, taken only from the server's
// own processes; the status window starts the distributor, switches
// sessions on once the server is up, and ends the program on a failed start.
#include "llmnint.h"

#include "kqzllchmsg.h"

#include <cstring>

using namespace kqz::llmn;

extern "C" {

void LLsConsumerThread(void *pControl)
{
    auto *c = static_cast<LS_SERVER_CONTROL *>(pControl);
    if (!c)
        return;
    const std::string name = std::string(c->szServerName) + "CONS";
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *srv = nullptr;
    if (IsoConnect(name.c_str(), &conn) != NO_ERROR ||
        IsoInitServer(conn, name.c_str(), 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv) != NO_ERROR) {
        Report(c, kLmnInternal, __LINE__, name);
        if (conn)
            (void)IsoDisconnect(conn);
        return;
    }
    (void)DosPostEventSem(c->hevConsumer);
    bool stop = false;
    while (!stop) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = IsoReceive(srv, SEM_INDEFINITE_WAIT, &msg, &cb, &from);
        if (rc != NO_ERROR || !msg) {
            if (rc == ISO_RC_TIMEOUT || rc == ISO_RC_CLIENT_LOST)
                continue;
            Report(c, kLmnInternal, __LINE__, "receive " + std::to_string(rc));
            break;
        }
        ISOMSGHDR head{};
        std::memcpy(&head, msg, sizeof head);
        if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
            (void)IsoDefEndClientProc(srv, msg);
            continue;
        }
        const kqz::llch::Event ev = kqz::llch::DecodeEvent(msg, cb);
        PID partner = 0;
        const bool own = from && IsoQueryPartnerPid(from, &partner) == NO_ERROR &&
                         (partner == DosQueryPid() || LLsPoolIsOwnProcess(c, partner));
        if (own) {
            switch (ev.code) {
            case kLmnEvReady:
            case kLmnEvEnded:
                (void)LLsPoolProcessorDormant(c, partner);
                break;
            case kLmnEvFailed:
                (void)LLsPoolProcessorFailed(c, partner);
                break;
            case kLmnEvShutdown:
                stop = partner == DosQueryPid();
                break;
            default:
                break;
            }
        }
        (void)IsoFreeMsg(srv, msg);
    }
    (void)IsoEndServer(conn, srv);
    (void)IsoDisconnect(conn);
    (void)DosPostEventSem(c->hevConsumer);
}

MRESULT StatsWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    static LS_MAIN_DATA *main = nullptr;
    static HWND distributor = 0;
    switch (msg) {
    case kLmnWmStart: {
        main = static_cast<LS_MAIN_DATA *>(PVOIDFROMMP(mp1));
        TID tid = 0;
        if (main && DosCreateThread(&tid, LLsDistributorThread, main, 0, 100000) != NO_ERROR)
            LLsShowError(main, kLmnInternal);
        return MRFROMLONG(0);
    }
    case kLmnWmStarted:
        distributor = HWNDFROMMP(mp1);
        (void)WinPostMsg(distributor, kLmnWmAccept, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case kLmnWmFatal:
        LLsShowError(main, LONGFROMMP(mp1));
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kLmnCmdAccept && distributor)
            (void)WinPostMsg(distributor, kLmnWmAccept, MPVOID, MPVOID);
        if (SHORT1FROMMP(mp1) == kLmnCmdRefuse && distributor)
            (void)WinPostMsg(distributor, kLmnWmRefuse, MPVOID, MPVOID);
        return MRFROMLONG(0);
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // extern "C"
