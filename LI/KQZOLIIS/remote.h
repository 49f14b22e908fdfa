// Sessions with servers on other machines. The isolator program stands in
// for the far partner: a client here talks to a queue of the isolator's, and
// on the server's machine the isolator program is the server's client. One
// TCP connection or APPC conversation carries one session (tcplink.h); each
// direction has a thread of its own.
#ifndef KQZLI_REMOTE_H
#define KQZLI_REMOTE_H

#include "isoproto.h"
#include "kqz/appc.h"
#include "kqzli.h"
#include "netable.h"
#include "seclink.h"
#include "tcplink.h"

#include <atomic>
#include <memory>
#include <optional>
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

// How the links meet other machines.
struct Settings {
    // The network's key; without one nothing is offered to other machines
    // and no session with them is opened.
    std::optional<link::Key> key;
    // One limit for a partner's whole opening: the proof of the key, its
    // hello and its open (KQZISOHELLOTIMEOUT, seconds).
    int helloSeconds = 10;
    // Partners' connections open at once, over both protocols; more are
    // refused, keeping descriptors for the isolator's own work (KQZISOMAXCONN).
    int maxConnections = 512;
};

// The settings from the environment, with the key given.
Settings SettingsFromEnvironment(std::optional<link::Key> key);

// The sessions with other machines. Its threads hold a reference to it and
// to the registry: both live as long as the isolator program.
class Links {
public:
    explicit Links(Registry &registry) : registry_(registry) {}
    Links(const Links &) = delete;
    Links &operator=(const Links &) = delete;

    // Before any listening or session.
    void Configure(Settings s) { settings_ = std::move(s); }
    // Listens on the port at the address (empty: every address) for
    // partners' sessions; false when it cannot (errno tells why).
    bool ListenOn(uint16_t port, const std::string &address);
    // Accepts partners' sessions as APPC conversations for the transaction
    // program "KQZI" under the system's modes and those given; kNoDirectory
    // when this machine has no LU (see kqz/appc.h).
    kqz::appc::Rc ListenAppc(const std::vector<std::string> &modes);

    // Opens a session for a client here with a server the entry names on
    // another machine; the answer reaches the client's reply queue as usual.
    void OpenForClient(const proto::Control &request, PID clientPid, const std::string &clientWsId,
                       const NetEntry &entry);

private:
    void ClientSide(proto::Control req, PID clientPid, std::string wsid, NetEntry entry);
    void ServerSide(std::unique_ptr<tcp::Channel> ch, char protocol);
    APIRET CreateLinkQueue(HQUEUE &hq, std::string &name);
    // Counts a partner's connection in; false when the cap is reached.
    bool Admit();
    tcp::Clock::time_point HelloDeadline() const;

    Registry &registry_;
    Settings settings_;
    std::atomic<uint32_t> nextQueue_{1};
    std::atomic<int> open_{0};
};

// The conversion a session here does for a partner that says hello with
// these settings, when this side is to convert.
uint32_t ConversionFor(char byteOrder, const std::string &platform);

} // namespace kqz::li::remote

#endif
