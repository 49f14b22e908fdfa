// Sessions with servers on other machines. The isolator program stands in
// for the far partner: a client here talks to a queue of the isolator's, and
// on the server's machine the isolator program is the server's client. One
// TCP connection or APPC conversation carries one session (tcplink.h); each
// direction has a thread of its own.
#ifndef KQZLI_REMOTE_H
#define KQZLI_REMOTE_H

#include "kqzli.h"
#include "netable.h"

#include <functional>
#include <string>
#include <vector>

namespace kqzli::remote {

struct LocalServer {
    PID pid = 0;
    std::string queue;
};

// What the links need of the isolator program: its registry of servers on
// this machine (called from link threads).
struct Host {
    std::function<bool(const std::string &name, LocalServer &out)> findServer;
    std::function<bool(const std::string &name, NetEntry &out)> findEntry;
};

void Init(const Host &host);

// Listens on the port for partners' sessions; false when it cannot.
bool ListenOn(uint16_t port);
// Accepts partners' sessions as APPC conversations for the transaction
// program "KQZI" under the system's modes and those given; false when this
// machine has no LU (see kqz/appc.h).
bool ListenAppc(const std::vector<std::string> &modes);

// Opens a session for a client here with a server the entry names on another
// machine; the answer reaches the client's reply queue as usual.
void OpenForClient(const ISOCTLMSG &request, PID clientPid, const std::string &clientWsId, const NetEntry &entry);

// The conversion a session here does for a partner that says hello with
// these settings, when this side is to convert.
uint32_t ConversionFor(char byteOrder, const std::string &platform);

} // namespace kqzli::remote

#endif
