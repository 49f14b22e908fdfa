// KQZOLIRN: the learn program. It writes the servers that run on this
// machine into the name server's list (configuration server KQZONSVR, list
// "NAMELIST", group "NAMESERVER", one item per server with its type text),
// so that other machines' server lists show them. A server already listed
// keeps the type text listed for it.
#include "kqzli.h"
#include "kqzlm.h"

#include "kqz/dos_proc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kEntry = 49;
constexpr size_t kNameLen = 36;
constexpr size_t kTypeLen = 9;

uint32_t FlagOf(const char *e)
{
    uint32_t v;
    std::memcpy(&v, e + kNameLen + kTypeLen, 4);
    return v;
}

} // namespace

int main()
{
    char client[ISO_NAME_LEN];
    std::snprintf(client, sizeof client, "KQZOLIRN.%u", DosQueryPid());
    ISOCONNECTION *conn = nullptr;
    APIRET rc = IsoConnect(client, &conn);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "KQZOLIRN: the isolator cannot be reached (%u)\n", rc);
        return 1;
    }
    ULONG count = 0;
    void *list = nullptr;
    rc = IsoListServers(conn, &count, &list);
    IsoDisconnect(conn);
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "KQZOLIRN: the server list cannot be had (%u)\n", rc);
        return 1;
    }
    char user[9];
    std::snprintf(user, sizeof user, "LRN%05u", DosQueryPid() % 100000u);
    LSTSESSION *ns = nullptr;
    rc = CnfLogon("KQZONSVR", user, 0, &ns);
    if (rc != NO_ERROR) {
        std::free(list);
        std::fprintf(stderr, "KQZOLIRN: the name server KQZONSVR cannot be reached (%u)\n", rc);
        return 1;
    }
    int written = 0, failed = 0;
    for (ULONG k = 0; k < count; ++k) {
        const char *e = static_cast<const char *>(list) + k * kEntry;
        if (FlagOf(e) != 1)
            continue; // listed by the name server only: not a server of this machine
        std::string name(e, strnlen(e, kNameLen));
        std::string type(e + kNameLen, strnlen(e + kNameLen, kTypeLen));
        char data[kTypeLen] = {};
        std::memcpy(data, type.data(), std::min(type.size(), kTypeLen - 1));
        APIRET wrc = CnfWriteData(ns, "NAMELIST", "NAMESERVER", name.c_str(), data, kTypeLen, 0, nullptr);
        if (wrc == NO_ERROR) {
            ++written;
            std::printf("KQZOLIRN: %s\n", name.c_str());
        } else {
            ++failed;
            std::fprintf(stderr, "KQZOLIRN: %s cannot be written (%u)\n", name.c_str(), wrc);
        }
    }
    std::free(list);
    CnfLogoff(ns);
    std::printf("KQZOLIRN: %d servers written to the name server's list\n", written);
    return failed ? 1 : 0;
}
