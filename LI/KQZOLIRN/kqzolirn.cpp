// KQZOLIRN: the learn program. It writes the servers that run on this
// machine into the name server's list (configuration server KQZONSVR, list
// "NAMELIST", group "NAMESERVER", one item per server with its type text),
// so that other machines' server lists show them. A server already listed
// keeps the type text listed for it.
#include "kqzli.h"
#include "kqzlm.h"

#include "kqz/dos_proc.h"
#include "kqz/proglog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kTypeLen = sizeof(ISOSERVERENTRY::szType);
constexpr kqz::ProgramLog kLog("KQZOLIRN");

} // namespace

int main()
{
    char client[ISO_NAME_LEN];
    std::snprintf(client, sizeof client, "KQZOLIRN.%u", DosQueryPid());
    ISOCONNECTION *conn = nullptr;
    APIRET rc = IsoConnect(client, &conn);
    if (rc != NO_ERROR) {
        kLog.Error("the isolator cannot be reached (%u)", rc);
        return 1;
    }
    ULONG count = 0;
    void *list = nullptr;
    rc = IsoListServers(conn, &count, &list);
    IsoDisconnect(conn);
    if (rc != NO_ERROR) {
        kLog.Error("the server list cannot be had (%u)", rc);
        return 1;
    }
    char user[9];
    std::snprintf(user, sizeof user, "LRN%05u", DosQueryPid() % 100000u);
    LSTSESSION *ns = nullptr;
    rc = CnfLogon("KQZONSVR", user, 0, &ns);
    if (rc != NO_ERROR) {
        std::free(list);
        kLog.Error("the name server KQZONSVR cannot be reached (%u)", rc);
        return 1;
    }
    int written = 0, failed = 0;
    for (ULONG k = 0; k < count; ++k) {
        const kqz::li::ServerEntry e = kqz::li::DecodeServerEntry(static_cast<const ISOSERVERENTRY *>(list) + k);
        if (e.local != 1)
            continue; // listed by the name server only: not a server of this machine
        const std::string &name = e.name;
        const std::string &type = e.type;
        char data[kTypeLen] = {};
        std::memcpy(data, type.data(), std::min(type.size(), kTypeLen - 1));
        APIRET wrc = CnfWriteData(ns, "NAMELIST", "NAMESERVER", name.c_str(), data, kTypeLen, 0, nullptr);
        if (wrc == NO_ERROR) {
            ++written;
            kLog.Info("%s", name.c_str());
        } else {
            ++failed;
            kLog.Error("%s cannot be written (%u)", name.c_str(), wrc);
        }
    }
    std::free(list);
    CnfLogoff(ns);
    kLog.Info("%d servers written to the name server's list", written);
    return failed ? 1 : 0;
}
