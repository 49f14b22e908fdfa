// KQZOLMLR: the record viewer, a read-only window on the records of a list
// manager server (KQZOCSVR unless the first argument names another).
#include "viewer.h"

#include "kqzcmn.h"
#include "kqz/proglog.h"

int main(int argc, char **argv)
{
    constexpr kqz::ProgramLog log("KQZOLMLR");
    const char *server = argc > 1 ? argv[1] : LM_DEFAULT_SERVER;
    char name[8] = {};
    CmnGenerateRandomString(name, sizeof name);
    LSTSESSION *session = nullptr;
    APIRET rc = LstConnectListMgr(server, name, nullptr, 0, &session);
    if (rc != NO_ERROR) {
        log.Error("the list manager server %s cannot be reached (%u)", server, rc);
        return 1;
    }
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND frame = LmlrCreateViewer(hab, session, nullptr);
    int result = frame ? 0 : 1;
    if (frame) {
        QMSG q;
        while (WinGetMsg(hab, &q, 0, 0, 0))
            WinDispatchMsg(hab, &q);
        WinDestroyWindow(frame);
    }
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    LstDisconnectListMgr(session);
    return result;
}
