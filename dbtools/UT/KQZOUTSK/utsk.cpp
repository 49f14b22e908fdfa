/*
 * KQZOUTSK, the stop program of the utilities sub-server: asks the sub-server
 * of a name to end and, when it runs on this machine, waits (at most a minute)
 * until it has, by taking its run mutex.
 *
 *   KQZOUTSK server-name [R]     R: stop it also when the isolator does not list it as local
 */
#include "kqzutil.h"

#include "kqz/ascii.h"
#include "kqz/dos_proc.h"
#include "kqzcmn.h"
#include "kqzsem.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr ULONG kNotKnown = ISO_RC_NOT_REACHED;
constexpr ULONG kNoSemaphore = 187;
constexpr ULONG kStopWaitMs = 60000;

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::printf("Usage: KQZOUTSK szServerName ['R']\n");
        return 1;
    }
    const std::string name = kqz::AsciiUpper(argv[1]);
    const bool remote_too = argc == 3;

    char client[ISO_NAME_LEN] = {};
    CmnGenerateRandomString(client, sizeof client);
    ISOCONNECTION *conn = nullptr;
    if (APIRET rc = IsoConnect(client, &conn); rc != NO_ERROR)
        return static_cast<int>(rc);
    ULONG count = 0;
    void *list = nullptr;
    if (APIRET rc = IsoListServers(conn, &count, &list); rc != NO_ERROR) {
        IsoDisconnect(conn);
        return static_cast<int>(rc);
    }
    bool found = false, local = false;
    for (ULONG i = 0; i < count && !found; ++i) {
        kqz::li::ServerEntry e =
            kqz::li::DecodeServerEntry(static_cast<const unsigned char *>(list) + i * sizeof(ISOSERVERENTRY));
        found = e.name == name;
        local = found && e.local != 0;
    }
    auto finish = [&](ULONG result) {
        std::free(list);
        IsoDisconnect(conn);
        return static_cast<int>(result);
    };
    if (!found)
        return finish(kNotKnown);
    if (!local && !remote_too)
        return finish(1);

    HMTX run = 0;
    const std::string mutex = "\\SEM32\\" + name;
    if (local) {
        APIRET rc = SemOpenMtxSem(mutex.c_str(), &run);
        if (rc == kNoSemaphore || rc == ERROR_SEM_OWNER_DIED) {
            SemMtxSemClose(run);
            return finish(0);
        }
        if (rc != NO_ERROR)
            return finish(rc);
    }
    ISOSESSION *session = nullptr;
    APIRET result = IsoInitClient(conn, name.c_str(), 0, 1, 0, 0, &session);
    if (result == NO_ERROR) {
        UTILISOMSG stop{};
        stop.usType = UTIL_ISO_STOP;
        void *m = nullptr;
        result = UtilBuildIsoMsg(session, &stop, &m);
        if (result == NO_ERROR)
            result = UtilSendIsoMsg(session, m);
        APIRET ended = IsoEndClient(conn, session);
        if (result == NO_ERROR)
            result = ended;
    }
    if (local) {
        APIRET rc = SemMtxSemRequest(run, kStopWaitMs, nullptr);
        result = rc == ERROR_SEM_OWNER_DIED ? NO_ERROR : rc;
        if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
            SemMtxSemClear(run, nullptr);
        SemMtxSemClose(run);
    }
    return finish(result);
}
