/*
 * A network configuration file for the network table step's tests, written
 * through the network configuration interface: NODE1 of network USNET holds
 * the library server LIBSRV1 and the configuration server and offers them
 * over TCP/IP; CLIENT1 is its client and offers nothing.
 */
#ifndef KQZ_INSTALL_NETCFGKIT_H
#define KQZ_INSTALL_NETCFGKIT_H

#include <cstring>
#include <string>

#include "kqzutnc.h"

namespace kqz::netcfgkit {

inline bool WriteNetworkFile(const std::string &path)
{
    NetConfigDeleteALL();
    NODESTRUCT server{}, client{};
    std::strcpy(server.szNickName, "NODE1");
    std::strcpy(server.szNetName, "USNET");
    server.Protocol = PROTOCOL_SOCKETS;
    std::strcpy(server.szHostname, "node1.usnet");
    std::strcpy(server.szPort, "23788");
    std::strcpy(server.szLibServerName, "LIBSRV1");
    server.fConfigServer = 1;
    std::strcpy(client.szNickName, "CLIENT1");
    client.Protocol = PROTOCOL_SOCKETS;
    std::strcpy(client.szHostname, "client1.usnet");
    std::strcpy(client.szPort, "23790");
    client.fClient = 1;
    CSRELATIONSTRUCT rel{};
    std::strcpy(rel.szClientNickName, "CLIENT1");
    std::strcpy(rel.szCSNickName, "NODE1");
    LSTOCSSTRUCT ls{};
    std::strcpy(ls.szLSNickName, "NODE1");
    std::strcpy(ls.szCSNickName, "NODE1");
    const bool ok = NetConfigAddNode(&server, 1) == 0 && NetConfigAddNode(&client, 1) == 0 &&
                    NetConfigDefineClientToCS(&rel, 1) == 0 && NetConfigDefineLSToCS(&ls, 1) == 0 &&
                    NetConfigSave(path.c_str()) == 0;
    NetConfigDeleteALL();
    return ok;
}

// The table each node gets over an empty one.
inline constexpr const char *kNode1Table = "LIBSRV1 LOCAL TCPIP - 23788\nKQZOCSVR LOCAL TCPIP - 23788\n";
inline constexpr const char *kClient1Table =
    "LIBSRV1 REMOTE TCPIP node1.usnet 23788\nKQZOCSVR REMOTE TCPIP node1.usnet 23788\n";

} // namespace kqz::netcfgkit

#endif
