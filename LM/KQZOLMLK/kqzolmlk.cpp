// KQZOLMLK: stops a list manager server (KQZOCSVR unless the first argument
// names another). It sends the terminate request over an isolator session,
// then waits for the server's run mutex: the server holds it while it runs,
// so having it (or being told its holder died) means the server has ended.
// Exit status: 0 stopped or not running, 1 still running, 2 bad argument.
#include "kqz/ascii.h"
#include "kqzlm.h"
#include "lmproto.h"

#include "kqzcmn.h"
#include "kqzli.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/proglog.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

constexpr ULONG kAnswerWaitMs = 10000;
constexpr ULONG kMutexWaitMs = 30000;
constexpr kqz::ProgramLog kLog("KQZOLMLK");

void SendTerminate(const std::string &server)
{
    ISOCONNECTION *conn = nullptr;
    APIRET rc = ISO_RC_NAME_TAKEN;
    for (int i = 0; i < 20 && rc == ISO_RC_NAME_TAKEN; ++i) {
        char letters[13] = {};
        CmnGenerateRandomString(letters, sizeof letters);
        rc = IsoConnect(("KQZOLMLK." + std::string(letters)).c_str(), &conn);
    }
    if (rc != NO_ERROR) {
        kLog.Error("IsoConnect %u", rc);
        return;
    }
    char name[ISO_NAME_LEN] = {};
    std::memcpy(name, server.data(), server.size());
    ISOSESSION *ses = nullptr;
    // A server that is not registered answers nothing; its mutex tells.
    if (IsoInitClient2(conn, name, nullptr, 1, 0, 0, &ses, ISO_PRIORITY_NONE, 2000) == NO_ERROR) {
        void *msg = IsoAllocMsg(ses, kqz::lm::proto::kTerminate, sizeof(ISOMSGHDR));
        if (msg && IsoSend(ses, 0, sizeof(ISOMSGHDR), msg, ISO_SEND_WHOLE) == NO_ERROR) {
            void *reply = nullptr;
            ULONG cb = 0;
            if (IsoReceive(ses, kAnswerWaitMs, &reply, &cb, nullptr) == NO_ERROR)
                IsoFreeMsg(ses, reply);
        } else if (msg) {
            IsoFreeMsg(ses, msg);
        }
        IsoEndClient(conn, ses);
    }
    IsoDisconnect(conn);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string server = kqz::AsciiUpper(argc > 1 ? argv[1] : LM_DEFAULT_SERVER);
    if (server.empty() || server.size() >= ISO_NAME_LEN || server.find_first_of("/\\.") != std::string::npos) {
        kLog.Error("usage: KQZOLMLK [server name]");
        return 2;
    }
    std::string sem = "\\SEM32\\" + server;
    HMTX h = 0;
    APIRET rc = DosOpenMutexSem(sem.c_str(), &h);
    if (rc == ERROR_SEM_NOT_FOUND) {
        kLog.Info("%s is not running", server.c_str());
        return 0;
    }
    SendTerminate(server);
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
        rc = DosRequestMutexSem(h, kMutexWaitMs);
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED) {
        DosReleaseMutexSem(h);
        DosCloseMutexSem(h);
        kLog.Info("%s has ended", server.c_str());
        return 0;
    }
    DosCloseMutexSem(h);
    kLog.Error("%s has not ended (%u)", server.c_str(), rc);
    return 1;
}
