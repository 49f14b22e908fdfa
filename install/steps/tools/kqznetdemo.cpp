/*
 * The network configuration of scripts/run, for a script:
 *
 *   kqznetdemo port
 *       prints a TCP port of the loopback address that nobody listens on now;
 *   kqznetdemo write FILE PORT
 *       writes the network configuration file FILE through the network
 *       configuration interface: SERVER1 of network NET1 holds the library
 *       server LIBSRV1 and the configuration server, offered over TCP/IP at
 *       127.0.0.1 PORT and over APPC by its LU SERVER1; CLIENT1 is its client;
 *   kqznetdemo step ROOT FILE NODE
 *       runs the root's network table step unattended, as the installation
 *       does, with FILE and NODE in the install pool; prints
 *       "netcfg: KQZOUTNG NODE code N" and ends with the step's code.
 */
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "kqzinstep.h"
#include "kqzutnc.h"
#include "kqzvarpool.h"

namespace {

int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 1;
    std::printf("%u\n", ntohs(a.sin_port));
    close(fd);
    return 0;
}

int Write(const char *file, const char *port)
{
    NetConfigDeleteALL();
    NODESTRUCT server{}, client{};
    std::strcpy(server.szNickName, "SERVER1");
    std::strcpy(server.szNetName, "NET1");
    // Over TCP/IP and APPC: its node name is its LU's.
    server.Protocol = PROTOCOL_SOCKETS_KQZNETCF;
    std::strcpy(server.szNodeName, "SERVER1");
    std::strcpy(server.szHostname, "127.0.0.1");
    std::snprintf(server.szPort, sizeof server.szPort, "%s", port);
    std::strcpy(server.szLibServerName, "LIBSRV1");
    server.fConfigServer = 1;
    std::strcpy(client.szNickName, "CLIENT1");
    std::strcpy(client.szNetName, "NET1");
    client.Protocol = PROTOCOL_SOCKETS;
    client.fClient = client.fCacheLocal = 1;
    CSRELATIONSTRUCT cs{};
    std::strcpy(cs.szClientNickName, "CLIENT1");
    std::strcpy(cs.szCSNickName, "SERVER1");
    LSTOCSSTRUCT ls{};
    std::strcpy(ls.szLSNickName, "SERVER1");
    std::strcpy(ls.szCSNickName, "SERVER1");
    APIRET rc = NetConfigAddNode(&server, 1);
    if (!rc)
        rc = NetConfigAddNode(&client, 1);
    if (!rc)
        rc = NetConfigDefineClientToCS(&cs, 1);
    if (!rc)
        rc = NetConfigDefineLSToCS(&ls, 1);
    if (!rc)
        rc = NetConfigSave(file);
    if (rc)
        std::fprintf(stderr, "kqznetdemo: the configuration was not written: %lu\n", static_cast<unsigned long>(rc));
    return rc ? 1 : 0;
}

int Step(const std::string &root, const char *file, const char *node)
{
    setenv("KQZROOT", root.c_str(), 1);
    const std::string log = root + "/LOG/QJVINSTS.OUT";
    for (const auto &[name, value] : {std::pair<const char *, std::string>{"QJVINONINTERACT", "YES"},
                                      {"QJVIFILEDIR", root},
                                      {"QJVIERRORLOG", log},
                                      {"KQZFQNODE", node},
                                      {"KQZNCFILE", file}})
        if (!putvar(name, value.c_str()))
            return 1;
    const int64_t code = kqz::instep::RunProgram({root + "/BIN/NETSTEP"}, {"KQZROOT=" + root, "KQZBOXANSWERS="});
    std::printf("netcfg: KQZOUTNG %s code %lld\n", node, static_cast<long long>(code));
    return code == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "port") == 0)
        return FreePort();
    if (argc == 4 && std::strcmp(argv[1], "write") == 0)
        return Write(argv[2], argv[3]);
    if (argc == 5 && std::strcmp(argv[1], "step") == 0)
        return Step(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: kqznetdemo port | write FILE PORT | step ROOT FILE NODE\n");
    return 2;
}
