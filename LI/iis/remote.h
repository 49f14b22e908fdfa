// Sessions with servers on other machines. The isolator program stands in
// for the far partner: a client here talks to a queue of the isolator's, and
// on the server's machine the isolator program is the server's client. One
// TCP connection or APPC conversation carries one session (tcplink.h); each
// direction has a thread of its own.
#ifndef KQZLI_REMOTE_H
#define KQZLI_REMOTE_H

#include "isoproto.h"
#include "kqzli.h"
#include "netable.h"
#include "tcplink.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace kqz::li::remote {

struct LocalServer {
    PID pid = 0;
    std::string queue;
};

// What the links need of the isolator program: its registry of servers on
// this machine and its network table (called from link threads).
class Registry {
public:
    virtual ~Registry() = default;
    virtual bool FindServer(const std::string &name, LocalServer &out) = 0;
    virtual bool FindEntry(const std::string &name, NetEntry &out) = 0;
};

// The sessions with other machines. Its threads hold a reference to it and
// to the registry: both live as long as the isolator program.
class Links {
public:
    explicit Links(Registry &registry) : registry_(registry) {}
    Links(const Links &) = delete;
    Links &operator=(const Links &) = delete;

    // Listens on the port for partners' sessions; false when it cannot.
    bool ListenOn(uint16_t port);
    // Accepts partners' sessions as APPC conversations for the transaction
    // program "KQZI" under the system's modes and those given; false when
    // this machine has no LU (see kqz/appc.h).
    bool ListenAppc(const std::vector<std::string> &modes);

    // Opens a session for a client here with a server the entry names on
    // another machine; the answer reaches the client's reply queue as usual.
    void OpenForClient(const proto::Control &request, PID clientPid, const std::string &clientWsId,
                       const NetEntry &entry);

private:
    void ClientSide(proto::Control req, PID clientPid, std::string wsid, NetEntry entry);
    void ServerSide(std::unique_ptr<tcp::Channel> ch, char protocol);
    APIRET CreateLinkQueue(HQUEUE &hq, std::string &name);

    Registry &registry_;
    std::atomic<uint32_t> nextQueue_{1};
};

// The conversion a session here does for a partner that says hello with
// these settings, when this side is to convert.
uint32_t ConversionFor(char byteOrder, const std::string &platform);

} // namespace kqz::li::remote

#endif
