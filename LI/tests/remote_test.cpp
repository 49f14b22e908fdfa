// Sessions with servers on other machines: two isolator programs on two roots
// of this machine talk TCP/IP; a partner of another platform is played by the
// test itself, speaking the conversation's frames.
#include "fixture.h"
#include "li_partner.h"
#include "li_testsrv.h"

#include "kqzli.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using kqz::li::testpartner::Partner;
namespace tp = kqz::li::testpartner;

int Stop(const std::string &root)
{
    setenv("KQZROOT", root.c_str(), 1);
    return RunProgram("KQZOLIIK");
}

void Put32(std::vector<uint8_t> &v, uint32_t x)
{
    for (int s = 24; s >= 0; s -= 8)
        v.push_back(static_cast<uint8_t>(x >> s));
}

void Frame(std::vector<uint8_t> &out, uint8_t type, const std::vector<uint8_t> &payload)
{
    Put32(out, static_cast<uint32_t>(payload.size() + 1));
    out.push_back(type);
    out.insert(out.end(), payload.begin(), payload.end());
}

// A hello of a big-endian partner that converts nothing, code page 37.
std::vector<uint8_t> KestraHello()
{
    std::vector<uint8_t> p = {1, 'B', 0};
    Put32(p, 37);
    const char platform[8] = {'K', 'E', 'S', 'T', 'R', 'A', 0, 0};
    p.insert(p.end(), platform, platform + 8);
    p.insert(p.end(), 18, 0);
    return p;
}

// A session opened by a partner that proves the network key, as a peer
// isolator on the network would: hello and open, then the answering hello and
// the session's answer. Null when the session was not opened.
std::unique_ptr<Partner> RawSession(uint16_t port, const char *server)
{
    auto p = Partner::Connect(port, tp::RootKey());
    std::vector<uint8_t> open(40, 0);
    std::memcpy(open.data(), server, std::strlen(server));
    uint8_t type = 0;
    std::vector<uint8_t> in;
    if (!p || !p->Send(1, KestraHello()) || !p->Send(2, open) || !p->Recv(type, in) || type != 1 ||
        !p->Recv(type, in) || type != 3 || in != std::vector<uint8_t>{0, 0, 0, 0})
        return nullptr;
    return p;
}

// A setting of the test's environment for the programs it starts, put back
// at the end of its scope.
class EnvSetting {
public:
    EnvSetting(const char *name, const char *value) : name_(name)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvSetting() { unsetenv(name_); }
    EnvSetting(const EnvSetting &) = delete;
    EnvSetting &operator=(const EnvSetting &) = delete;

private:
    const char *name_;
};

// Whether a TCP connection to the numeric address and port is accepted.
bool Reaches(const std::string &address, uint16_t port)
{
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    const int fd = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool ok = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    if (fd >= 0)
        close(fd);
    freeaddrinfo(found);
    return ok;
}

// A one-session partner on a port of its own, played by a thread.
class FakePartner {
public:
    explicit FakePartner(std::function<void(int)> play) : port_(0)
    {
        listen_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(listen_, 4);
        socklen_t len = sizeof a;
        getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, play] {
            int fd = accept(listen_, nullptr, nullptr);
            if (fd >= 0) {
                play(fd);
                close(fd);
            }
        });
    }
    ~FakePartner()
    {
        shutdown(listen_, SHUT_RDWR);
        close(listen_);
        thread_.join();
    }
    uint16_t Port() const { return port_; }

private:
    int listen_;
    uint16_t port_;
    std::thread thread_;
};

class Remote : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        far_ = MakeFreshRoot(); // points KQZROOT at it
        setenv("KQZROOT", root.c_str(), 1);
        port_ = FreeTcpPort();
        std::ofstream(far_ + "/KQZOLINT.TBL") << "ECHO LOCAL TCPIP - " << port_ << "\n";
        // The two roots are machines of one network.
        ASSERT_TRUE(tp::ShareKey(root, {far_}));
    }
    void TearDown() override
    {
        if (conn_)
            IsoDisconnect(conn_);
        if (server_ > 0) {
            kill(server_, SIGKILL);
            WaitChild(server_);
        }
        EXPECT_EQ(Stop(far_), 0);
        EXPECT_EQ(Stop(root), 0);
        RemoveRoot(far_);
        setenv("KQZROOT", root.c_str(), 1);
        unsetenv("KQZISOHELLOTIMEOUT");
        unsetenv("KQZISOMAXCONN");
        FreshRoot::TearDown();
    }
    void WriteTable(const std::string &text) { std::ofstream(root + "/KQZOLINT.TBL") << text; }
    // The echo server on the far root; its first IsoConnect starts the far
    // isolator, which listens on the port.
    void StartFarServer()
    {
        const std::string far = far_;
        server_ = ForkChild([far] {
            setenv("KQZROOT", far.c_str(), 1);
            return LtServeEcho("ECHO", 20000, false);
        });
    }
    // Opens a session, waiting while the far side is still coming up.
    APIRET Open(const char *name, ISOSESSION **s)
    {
        if (!conn_ && IsoConnect("NEARCLIENT", &conn_) != NO_ERROR)
            return 1;
        APIRET rc = ISO_RC_NOT_REACHED;
        // A busy machine may take a while to bring the far isolator up.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((rc == ISO_RC_NOT_REACHED || rc == ISO_RC_NOT_IN_TABLE) && std::chrono::steady_clock::now() < deadline) {
            char n[ISO_NAME_LEN];
            std::strcpy(n, name);
            rc = IsoInitClient2(conn_, n, nullptr, 1, 0, 0, s, ISO_PRIORITY_NONE, 10000);
            if (rc == ISO_RC_NOT_REACHED || (rc == ISO_RC_NOT_IN_TABLE && std::strcmp(name, "ECHO") == 0))
                DosSleep(50);
            else
                break;
        }
        return rc;
    }
    APIRET Echo(ISOSESSION *s, const std::string &text, std::string &back)
    {
        ULONG cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + text.size());
        auto *m = static_cast<char *>(IsoAllocMsg(s, LT_ECHO, cb));
        std::memcpy(m + sizeof(ISOMSGHDR), text.data(), text.size());
        APIRET rc = IsoSend(s, 0, cb, m, ISO_SEND_WHOLE);
        if (rc != NO_ERROR)
            return rc;
        void *r = nullptr;
        rc = IsoReceive(s, 10000, &r, &cb, nullptr);
        if (rc != NO_ERROR)
            return rc;
        back.assign(static_cast<char *>(r) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
        IsoFreeMsg(s, r);
        return NO_ERROR;
    }

    // The text comes back from the echo server as it went.
    void EchoesBack(ISOSESSION *s, const std::string &text)
    {
        std::string back;
        ASSERT_EQ(Echo(s, text, back), NO_ERROR);
        EXPECT_EQ(back, text);
    }

    // The body of the echo server's answer to a message of code and no body;
    // "(no answer)" when none comes.
    static std::string Ask(ISOSESSION *s, uint16_t code)
    {
        auto *m = IsoAllocMsg(s, code, sizeof(ISOMSGHDR));
        if (!m || IsoSend(s, 0, sizeof(ISOMSGHDR), m, ISO_SEND_WHOLE) != NO_ERROR)
            return "(no answer)";
        void *r = nullptr;
        ULONG cb = 0;
        if (IsoReceive(s, 10000, &r, &cb, nullptr) != NO_ERROR)
            return "(no answer)";
        std::string body(static_cast<char *>(r) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR));
        IsoFreeMsg(s, r);
        return body;
    }

    // The far server's count of dropped pieces; UINT64_MAX when it does not answer.
    static uint64_t Dropped(ISOSESSION *s)
    {
        auto *m = IsoAllocMsg(s, LT_STATS, sizeof(ISOMSGHDR));
        if (!m || IsoSend(s, 0, sizeof(ISOMSGHDR), m, ISO_SEND_WHOLE) != NO_ERROR)
            return UINT64_MAX;
        void *r = nullptr;
        ULONG cb = 0;
        uint64_t n = UINT64_MAX;
        if (IsoReceive(s, 10000, &r, &cb, nullptr) != NO_ERROR)
            return n;
        if (cb == sizeof(ISOMSGHDR) + sizeof n)
            std::memcpy(&n, static_cast<char *>(r) + sizeof(ISOMSGHDR), sizeof n);
        IsoFreeMsg(s, r);
        return n;
    }

    std::string far_;
    uint16_t port_ = 0;
    pid_t server_ = 0;
    ISOCONNECTION *conn_ = nullptr;
};

TEST_F(Remote, MessagesAndPiecesCrossTwoIsolators)
{
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR);
    for (const char *t : {"one", "two", "three"}) {
        std::string back;
        ASSERT_EQ(Echo(s, t, back), NO_ERROR);
        EXPECT_EQ(back, t);
    }
    // The server knows its client is on another machine from its isolator.
    EXPECT_EQ(Ask(s, LT_REMOTE), "1");
    // A reply sent in 49 pieces arrives as one message.
    auto *m = IsoAllocMsg(s, LT_BLOCK, sizeof(ISOMSGHDR));
    ASSERT_EQ(IsoSend(s, 0, sizeof(ISOMSGHDR), m, ISO_SEND_WHOLE), NO_ERROR);
    void *r = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(IsoReceive(s, 20000, &r, &cb, nullptr), NO_ERROR);
    ASSERT_EQ(cb, LT_BLOCK_BUFFERS * LT_BLOCK_BUFFER);
    auto *b = static_cast<unsigned char *>(r);
    uint32_t wrong = 0;
    for (uint32_t i = sizeof(ISOMSGHDR); i < cb; ++i)
        wrong += b[i] != LtPattern(i);
    EXPECT_EQ(wrong, 0u);
    IsoFreeMsg(s, r);
    EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
}

// A far isolator program whose listeners bind one address of its machine
// carries sessions that come to that address.
TEST_F(Remote, ASessionCrossesAListenerBoundToOneAddress)
{
    EnvSetting addresses("KQZISOLISTENADDR", "127.0.0.2");
    WriteTable("ECHO REMOTE TCPIP 127.0.0.2 " + std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR);
    EchoesBack(s, "over one address");
    EXPECT_FALSE(Reaches("127.0.0.1", port_)) << "an address the setting leaves out is listened on";
    EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
}

// Every session from the other machine reaches the server from the same
// isolator program. Two sessions, each on a TCP connection of its own, send
// messages in pieces at once: the pieces are joined per session and each echo
// comes back byte for byte.
TEST_F(Remote, PiecesOfTwoRemoteSessionsAreJoinedApart)
{
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *a = nullptr, *b = nullptr;
    ASSERT_EQ(Open("ECHO", &a), NO_ERROR);
    ASSERT_EQ(Open("ECHO", &b), NO_ERROR);
    constexpr uint32_t kPieces = 4, kPiece = 65536;
    for (uint32_t k = 0; k < kPieces; ++k) {
        // A pause after each piece: the server sees them alternate.
        ASSERT_EQ(LtSendEchoPiece(a, 1, k, kPieces, kPiece), NO_ERROR);
        DosSleep(30);
        ASSERT_EQ(LtSendEchoPiece(b, 2, k, kPieces, kPiece), NO_ERROR);
        DosSleep(30);
    }
    for (auto [s, seed] : {std::pair{a, 1u}, std::pair{b, 2u}}) {
        uint32_t wrong = 0;
        ASSERT_EQ(LtReceiveEcho(s, seed, kPieces * kPiece, 10000, wrong), NO_ERROR) << seed;
        EXPECT_EQ(wrong, 0u) << seed;
    }
    EXPECT_EQ(IsoEndClient(conn_, a), NO_ERROR);
    EXPECT_EQ(IsoEndClient(conn_, b), NO_ERROR);
}

// A peer on the network opens a session of its own and sends only a
// continuation piece: it is dropped and counted, and the message in progress
// on another session arrives as it was sent.
TEST_F(Remote, AForgedContinuationChangesNothing)
{
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *s = nullptr, *ask = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR);
    ASSERT_EQ(Open("ECHO", &ask), NO_ERROR);
    const uint64_t before = Dropped(ask);
    ASSERT_NE(before, UINT64_MAX);
    constexpr uint32_t kPieces = 3, kPiece = 4096;
    ASSERT_EQ(LtSendEchoPiece(s, 3, 0, kPieces, kPiece), NO_ERROR);

    auto peer = RawSession(port_, "ECHO");
    ASSERT_TRUE(peer);
    std::vector<uint8_t> data;
    Put32(data, 0x100); // a last piece that continues a message
    data.push_back(0);
    data.insert(data.end(), 64, 'F');
    ASSERT_TRUE(peer->Send(4, data));
    // The server has seen it before the rest of the message comes.
    uint64_t after = before;
    for (int i = 0; i < 400 && after == before; ++i) {
        DosSleep(25);
        after = Dropped(ask);
    }
    EXPECT_EQ(after, before + 1);

    for (uint32_t k = 1; k < kPieces; ++k)
        ASSERT_EQ(LtSendEchoPiece(s, 3, k, kPieces, kPiece), NO_ERROR);
    uint32_t wrong = 0;
    ASSERT_EQ(LtReceiveEcho(s, 3, kPieces * kPiece, 10000, wrong), NO_ERROR);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(Dropped(ask), before + 1);
    peer.reset();
    EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
    EXPECT_EQ(IsoEndClient(conn_, ask), NO_ERROR);
}

// A server on the far machine hands the session on to a child server, as the
// library server's main program does; the child learns the client's workstation
// from the isolator.
TEST_F(Remote, ASessionIsHandedOnToAChildServer)
{
    std::ofstream(far_ + "/KQZOLINT.TBL") << "MAIN LOCAL TCPIP - " << port_ << "\n";
    WriteTable("MAIN REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    const std::string far = far_;
    pid_t child = ForkChild([far] {
        setenv("KQZROOT", far.c_str(), 1);
        return LtServeEcho("CHILD", 20000, true);
    });
    server_ = ForkChild([far] {
        setenv("KQZROOT", far.c_str(), 1);
        return LtServePassing("MAIN", "CHILD");
    });
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("MAIN", &s), NO_ERROR);
    std::string back;
    ASSERT_EQ(Echo(s, "through the child", back), NO_ERROR);
    EXPECT_EQ(back, "through the child");
    char ws[ISO_WSID_LEN];
    ASSERT_EQ(IsoGetWorkStationID(conn_, ws), NO_ERROR);
    EXPECT_EQ(Ask(s, LT_WSID), ws);
    // Handed on, the session is still one from another machine.
    EXPECT_EQ(Ask(s, LT_REMOTE), "1");
    EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
    EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(Remote, MessagesCrossAnAppcConversation)
{
    const uint16_t farLu = FreeTcpPort(), nearLu = FreeTcpPort();
    std::ofstream(far_ + "/KQZAPPC.TBL") << "LOCAL FARLU " << farLu << "\n";
    std::ofstream(far_ + "/KQZOLINT.TBL") << "ECHO LOCAL APPC - -\n";
    std::ofstream(root + "/KQZAPPC.TBL") << "LOCAL NEARLU " << nearLu << "\nFARLU 127.0.0.1 " << farLu << "\n";
    WriteTable("ECHO REMOTE APPC FARLU KQZOSRCL\nNOMODE REMOTE APPC FARLU ODDMODE\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR);
    EchoesBack(s, "over the conversation");
    EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
    // The far LU knows no such mode: the allocation is refused.
    ISOSESSION *none = nullptr;
    char name[] = "NOMODE";
    EXPECT_EQ(IsoInitClient2(conn_, name, nullptr, 1, 0, 0, &none, ISO_PRIORITY_NONE, 10000),
              static_cast<APIRET>(ISO_RC_NOT_REACHED));
}

// A server that the far table offers over both protocols (a LOCAL APPC and
// a LOCAL TCPIP line) is reached over APPC and keeps its TCP/IP port, where
// the far isolator listens for it alone; a line of one protocol still offers
// nothing over the other.
TEST_F(Remote, AServerOfferedOverBothProtocolsIsReachedOverEither)
{
    const uint16_t farLu = FreeTcpPort(), nearLu = FreeTcpPort(), otherPort = FreeTcpPort();
    std::ofstream(far_ + "/KQZAPPC.TBL") << "LOCAL FARLU " << farLu << "\n";
    std::ofstream(far_ + "/KQZOLINT.TBL") << "ECHO LOCAL APPC - -\nECHO LOCAL TCPIP - " << port_
                                          << "\nONLYAPPC LOCAL APPC - -\nONLYTCP LOCAL TCPIP - " << otherPort << "\n";
    std::ofstream(root + "/KQZAPPC.TBL") << "LOCAL NEARLU " << nearLu << "\nFARLU 127.0.0.1 " << farLu << "\n";
    WriteTable("ECHO REMOTE APPC FARLU KQZOSRCL\nONLYAPPC REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) +
               "\nONLYTCP REMOTE APPC FARLU KQZOSRCL\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR);
    EchoesBack(s, "over the conversation");
    EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
    // Refused by the far isolator (not in its table), so it listens on ECHO's port.
    for (const char *only : {"ONLYAPPC", "ONLYTCP"}) {
        SCOPED_TRACE(only);
        ISOSESSION *none = nullptr;
        char name[ISO_NAME_LEN];
        std::strcpy(name, only);
        EXPECT_EQ(IsoInitClient2(conn_, name, nullptr, 1, 0, 0, &none, ISO_PRIORITY_NONE, 10000),
                  static_cast<APIRET>(ISO_RC_NOT_IN_TABLE));
        EXPECT_EQ(none, nullptr);
    }
}

TEST_F(Remote, OnlyServersOfferedOverTheNetworkAreReached)
{
    // The far machine has ECHO registered, but its table offers only ECHO:
    // a name it does not offer is unknown there.
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\nSECRET REMOTE TCPIP 127.0.0.1 " +
               std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR); // the far side is up
    ISOSESSION *hidden = nullptr;
    EXPECT_EQ(Open("SECRET", &hidden), static_cast<APIRET>(ISO_RC_NOT_IN_TABLE));
    EXPECT_EQ(hidden, nullptr);
}

// A message of the client's that carries an end's code crosses as the
// message it is: neither the links nor the far server take it for the end of
// the session, which goes on.
TEST_F(Remote, AClientsMessageWithAnEndsCodeEndsNothing)
{
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR);
    for (uint16_t code : {ISO_MSG_ENDCLIENT, ISO_MSG_DEFENDCLIENT}) {
        SCOPED_TRACE(code);
        const ULONG cb = sizeof(ISOMSGHDR) + 4;
        auto *m = static_cast<char *>(IsoAllocMsg(s, code, cb));
        ASSERT_NE(m, nullptr);
        std::memcpy(m + sizeof(ISOMSGHDR), "data", 4);
        ASSERT_EQ(IsoSend(s, 0, cb, m, ISO_SEND_WHOLE), NO_ERROR);
        std::string back;
        ASSERT_EQ(Echo(s, "still here", back), NO_ERROR);
        EXPECT_EQ(back, "still here");
    }
    EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
}

TEST_F(Remote, TheServersEndReachesTheClient)
{
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR);
    kill(server_, SIGKILL);
    WaitChild(server_);
    server_ = 0;
    void *r = nullptr;
    ULONG cb = 0;
    EXPECT_EQ(IsoReceive(s, 20000, &r, &cb, nullptr), static_cast<APIRET>(ISO_RC_SERVER_LOST));
}

// A big-endian partner in code page 37 with hexadecimal floating point that
// converts nothing itself: the client's codec converts both ways.
TEST_F(Remote, AnotherPlatformIsConvertedFor)
{
    std::atomic<bool> sawRequest{false};
    std::vector<uint8_t> requestBody;
    const kqz::li::link::Key key = tp::RootKey();
    FakePartner partner([&](int fd) {
        // The partner proves the network key as every isolator program of
        // the network does; the frames that follow travel sealed.
        auto far = Partner::Accept(dup(fd), key);
        if (!far)
            return;
        uint8_t type;
        std::vector<uint8_t> p;
        if (!far->Recv(type, p) || type != 1 || !far->Recv(type, p) || type != 2)
            return;
        std::vector<uint8_t> ok;
        Put32(ok, 0);
        if (!far->Send(1, KestraHello()) || !far->Send(3, ok))
            return;
        if (!far->Recv(type, p) || type != 4 || p.size() < 5 + 10)
            return;
        requestBody.assign(p.begin() + 5 + 10, p.end());
        sawRequest = true;
        // The answer: 42, "ABC " and 118.625, all in the partner's forms.
        std::vector<uint8_t> data;
        Put32(data, 0x101);
        data.push_back(0);
        Put32(data, 10 + 16);
        data.push_back(1);
        data.push_back(0); // code 256, big-endian
        Put32(data, 7);    // a response handle the isolator replaces
        Put32(data, 42);
        for (uint8_t c : {0xC1, 0xC2, 0xC3, 0x40})
            data.push_back(c);
        for (uint8_t c : {0x42, 0x76, 0xA0, 0, 0, 0, 0, 0})
            data.push_back(c);
        far->Send(4, data);
    });
    WriteTable("KESTRA1 REMOTE TCPIP 127.0.0.1 " + std::to_string(partner.Port()) + "\n");
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("KESTRA1", &s), NO_ERROR);
    ASSERT_TRUE(setenv("LC_ALL", "C.UTF-8", 1) == 0);

    ULONG cb = sizeof(ISOMSGHDR) + 16;
    auto *m = static_cast<char *>(IsoAllocMsg(s, ISO_MSG_APPL, cb));
    uint32_t n = 0x01020304;
    double d = 1.0;
    ASSERT_EQ(IsoPutLong(s, m + 10, &n), NO_ERROR);
    ASSERT_EQ(IsoPutFixChar(s, m + 14, "AB", 4), NO_ERROR);
    ASSERT_EQ(IsoPutDouble(s, m + 18, &d), NO_ERROR);
    ASSERT_EQ(IsoSend(s, 0, cb, m, ISO_SEND_WHOLE), NO_ERROR);

    void *r = nullptr;
    ASSERT_EQ(IsoReceive(s, 10000, &r, &cb, nullptr), NO_ERROR);
    ASSERT_TRUE(sawRequest);
    EXPECT_EQ(requestBody, (std::vector<uint8_t>{1, 2, 3, 4, 0xC1, 0xC2, 0x40, 0x40, 0x41, 0x10, 0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(cb, 26u);
    auto *reply = static_cast<char *>(r);
    EXPECT_EQ(reinterpret_cast<ISOMSGHDR *>(reply)->usCode, ISO_MSG_APPL);
    uint32_t got = 0;
    char text[5];
    double value = 0;
    ASSERT_EQ(IsoGetLong(s, &got, reply + 10), NO_ERROR);
    ASSERT_EQ(IsoGetFixChar(s, text, reply + 14, 1, 4), NO_ERROR);
    ASSERT_EQ(IsoGetDouble(s, &value, reply + 18), NO_ERROR);
    EXPECT_EQ(got, 42u);
    EXPECT_STREQ(text, "ABC");
    EXPECT_EQ(value, 118.625);
    IsoFreeMsg(s, r);
}

// Whatever comes over the network, the far isolator neither crashes nor
// hangs: random bytes, then bad frames, then a real session still works.
TEST_F(Remote, MalformedFramesEndOnlyTheirConversation)
{
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR);

    std::mt19937 rng(20261217);
    auto garbage = [&](std::vector<uint8_t> bytes) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
            send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            shutdown(fd, SHUT_WR);
            char sink[256];
            while (recv(fd, sink, sizeof sink, 0) > 0) {
            }
        }
        close(fd);
    };
    for (int i = 0; i < 100; ++i) {
        std::vector<uint8_t> bytes(rng() % 200);
        for (auto &b : bytes)
            b = static_cast<uint8_t>(rng());
        garbage(bytes);
    }
    std::vector<uint8_t> f;
    Put32(f, 0xFFFFFFFFu); // a frame far too long
    f.push_back(1);
    garbage(f);
    f.clear();
    Frame(f, 1, KestraHello());
    std::vector<uint8_t> open(40, 0);
    std::memcpy(open.data(), "ECHO", 4);
    Frame(f, 2, open);
    std::vector<uint8_t> data;
    Put32(data, 0x101);
    data.push_back(0);
    data.insert(data.end(), {0, 0}); // a first piece shorter than a header
    Frame(f, 4, data);
    garbage(f);

    std::string back;
    ASSERT_EQ(Echo(s, "still here", back), NO_ERROR);
    EXPECT_EQ(back, "still here");
}

// A partner that proves the network key opens a session with the far ECHO
// server, as a near isolator program would.
std::unique_ptr<Partner> OpenEcho(uint16_t port, const kqz::li::link::Key &key)
{
    // Until the far server has registered.
    for (int i = 0; i < 200; ++i) {
        auto p = Partner::Connect(port, key);
        uint8_t type = 0;
        std::vector<uint8_t> in;
        if (!p || !p->Send(1, tp::HelloPayload('L', true, 0, "UNIX", "TESTWS")) ||
            !p->Send(2, tp::OpenPayload("ECHO")) || !p->Recv(type, in) || type != 1 || !p->Recv(type, in) ||
            type != 3 || in.size() != 4)
            return nullptr;
        if (in == std::vector<uint8_t>{0, 0, 0, 0})
            return p;
        DosSleep(50);
    }
    return nullptr;
}

// The echo of a text over a partner's session; empty when none came.
std::string EchoOver(Partner &p, const std::string &text)
{
    uint8_t type = 0;
    std::vector<uint8_t> in;
    if (!p.Send(4, tp::DataPayload(LT_ECHO, text)) || !p.Recv(type, in) || type != 4 || in.size() < 15)
        return {};
    return std::string(in.begin() + 15, in.end());
}

// Only isolator programs that hold the network key reach each other: a near
// isolator with another key, or with none, is refused before any server
// sees it, and so is a peer speaking the frames in the clear.
TEST_F(Remote, OnlyPartnersWithTheNetworkKeyAreServed)
{
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    StartFarServer();
    const kqz::li::link::Key key = tp::RootKey();
    ASSERT_NE(OpenEcho(port_, key), nullptr); // the far side is up, and serves the key

    kqz::li::link::Key other = key;
    other[7] ^= 0x40;
    EXPECT_EQ(Partner::Connect(port_, other), nullptr);

    // A peer of the frames without the opening gets nothing back.
    {
        std::vector<uint8_t> f;
        Frame(f, 1, KestraHello());
        std::vector<uint8_t> open(40, 0);
        std::memcpy(open.data(), "ECHO", 4);
        Frame(f, 2, open);
        const int fd = tp::Dial(port_);
        ASSERT_GE(fd, 0);
        send(fd, f.data(), f.size(), MSG_NOSIGNAL);
        timeval limit{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char b[64];
        EXPECT_LE(recv(fd, b, sizeof b, 0), 0);
        close(fd);
    }

    // The near isolator program reads its key at start.
    struct Case {
        const char *what;
        bool hasKey;
    };
    for (const Case c : {Case{"another key", true}, Case{"no key", false}}) {
        SCOPED_TRACE(c.what);
        if (conn_)
            IsoDisconnect(conn_);
        conn_ = nullptr;
        Stop(root);
        setenv("KQZROOT", root.c_str(), 1);
        const std::string path = root + "/" + kqz::li::link::kKeyFile;
        std::remove(path.c_str());
        if (c.hasKey) {
            ASSERT_EQ(kqz::li::link::WriteKey(path, other), kqz::li::link::KeyRc::kOk);
        }
        ASSERT_EQ(IsoConnect("NEARCLIENT", &conn_), NO_ERROR);
        ISOSESSION *s = nullptr;
        char name[] = "ECHO";
        EXPECT_EQ(IsoInitClient2(conn_, name, nullptr, 1, 0, 0, &s, ISO_PRIORITY_NONE, 10000),
                  static_cast<APIRET>(ISO_RC_NOT_REACHED));
        EXPECT_EQ(s, nullptr);
    }
}

// Whoever changes a sealed record, or sends one again, ends the link: the
// far isolator program closes the connection and the server answers nothing.
TEST_F(Remote, AChangedOrReplayedRecordEndsTheLink)
{
    StartFarServer();
    const kqz::li::link::Key key = tp::RootKey();
    enum class Harm { kFlipABit, kReplay };
    for (Harm harm : {Harm::kFlipABit, Harm::kReplay}) {
        SCOPED_TRACE(harm == Harm::kFlipABit ? "a flipped bit" : "a replayed record");
        auto p = OpenEcho(port_, key);
        ASSERT_NE(p, nullptr);
        std::vector<uint8_t> record = p->Sealed(4, tp::DataPayload(LT_ECHO, "first"));
        ASSERT_TRUE(p->SendRaw(record));
        uint8_t type = 0;
        std::vector<uint8_t> in;
        ASSERT_TRUE(p->Recv(type, in));
        ASSERT_EQ(std::string(in.begin() + 15, in.end()), "first");
        if (harm == Harm::kFlipABit) {
            record = p->Sealed(4, tp::DataPayload(LT_ECHO, "second"));
            record[record.size() / 2] ^= 0x10;
        }
        ASSERT_TRUE(p->SendRaw(record));
        EXPECT_TRUE(p->EndedByTheOtherSide());
    }
    // The far side serves others as before.
    auto p = OpenEcho(port_, key);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(EchoOver(*p, "still served"), "still served");
}

// A peer that sends its opening a byte at a time, until the far side ends
// the connection or it gives up.
class Trickler {
public:
    Trickler(uint16_t port, std::vector<uint8_t> bytes) : thread_([this, port, bytes] { Run(port, bytes); }) {}
    ~Trickler() { thread_.join(); }
    void WaitStarted() const
    {
        while (sent_ < 2 && !done_)
            DosSleep(20);
    }
    bool GaveUp() const { return gaveUp_; }
    // Waits for the end: true when the far side ended the connection.
    bool EndedByTheFarSide()
    {
        thread_.join();
        thread_ = std::thread([] {});
        return done_ && !gaveUp_;
    }

private:
    void Run(uint16_t port, const std::vector<uint8_t> &bytes)
    {
        const int fd = tp::Dial(port, 200);
        for (size_t i = 0; fd >= 0 && i < bytes.size() && i < kBytes; ++i) {
            char b;
            if (send(fd, &bytes[i], 1, MSG_NOSIGNAL) != 1 || recv(fd, &b, 1, MSG_DONTWAIT) == 0)
                break;
            ++sent_;
            DosSleep(kEveryMs);
        }
        gaveUp_ = fd < 0 || sent_ == std::min(bytes.size(), kBytes);
        if (fd >= 0)
            close(fd);
        done_ = true;
    }
    static constexpr size_t kBytes = 35; // about 7 s of trickling
    static constexpr ULONG kEveryMs = 200;
    std::atomic<size_t> sent_{0};
    std::atomic<bool> gaveUp_{false}, done_{false};
    std::thread thread_;
};

// Each partner's opening has one deadline for the whole of it, and is read
// off the accepting thread: a peer trickling its opening is ended at the
// deadline, and holds up no other session while it trickles, over TCP/IP
// (in the sealed opening) and over APPC (in the conversation's allocation).
TEST_F(Remote, ATricklingOpeningHoldsUpNoOneAndEndsAtItsDeadline)
{
    setenv("KQZISOHELLOTIMEOUT", "1", 1);
    const uint16_t farLu = FreeTcpPort(), nearLu = FreeTcpPort();
    std::ofstream(far_ + "/KQZAPPC.TBL") << "LOCAL FARLU " << farLu << "\n";
    std::ofstream(far_ + "/KQZOLINT.TBL") << "ECHO LOCAL TCPIP - " << port_ << "\nAECHO LOCAL APPC - -\n";
    std::ofstream(root + "/KQZAPPC.TBL") << "LOCAL NEARLU " << nearLu << "\nFARLU 127.0.0.1 " << farLu << "\n";
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\nAECHO REMOTE APPC FARLU KQZOSRCL\n");
    const std::string far = far_;
    server_ = ForkChild([far] {
        setenv("KQZROOT", far.c_str(), 1);
        return LtServeEcho("ECHO", 20000, false);
    });
    pid_t appcServer = ForkChild([far] {
        setenv("KQZROOT", far.c_str(), 1);
        return LtServeEcho("AECHO", 20000, false);
    });
    std::vector<uint8_t> offer = {'K', 'Q', 'Z', 'L', 1};
    offer.resize(kqz::li::link::kOfferLen, 0x5A);
    std::vector<uint8_t> allocation = {'L', 'U', '6', '2'};
    allocation.resize(4 + 4 * 8, ' ');
    struct Case {
        const char *server;
        uint16_t port;
        const std::vector<uint8_t> &opening;
    };
    for (const Case &c : {Case{"ECHO", port_, offer}, Case{"AECHO", farLu, allocation}}) {
        SCOPED_TRACE(c.server);
        Trickler slow(c.port, c.opening);
        slow.WaitStarted();
        ISOSESSION *s = nullptr;
        ASSERT_EQ(Open(c.server, &s), NO_ERROR);
        std::string back;
        ASSERT_EQ(Echo(s, "beside a trickle", back), NO_ERROR);
        EXPECT_EQ(back, "beside a trickle");
        EXPECT_FALSE(slow.GaveUp()) << "the session waited for the trickling peer";
        EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
        EXPECT_TRUE(slow.EndedByTheFarSide());
    }
    kill(appcServer, SIGKILL);
    WaitChild(appcServer);
}

// Partners' connections beyond the cap are refused at once; the sessions
// that stand go on, and once a connection ends a new session comes in.
TEST_F(Remote, ConnectionsBeyondTheCapAreRefused)
{
    setenv("KQZISOMAXCONN", "2", 1);
    WriteTable("ECHO REMOTE TCPIP 127.0.0.1 " + std::to_string(port_) + "\n");
    StartFarServer();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open("ECHO", &s), NO_ERROR); // one connection
    auto dial = [&] {
        const int fd = tp::Dial(port_);
        EXPECT_GE(fd, 0);
        timeval limit{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        return fd;
    };
    const int idle = dial(); // two: the cap
    DosSleep(100);
    const int over = dial();
    char b;
    EXPECT_EQ(recv(over, &b, 1, 0), 0) << "a connection over the cap was kept";
    close(over);
    std::string back;
    ASSERT_EQ(Echo(s, "still served", back), NO_ERROR);
    EXPECT_EQ(back, "still served");
    close(idle);
    ISOSESSION *again = nullptr;
    ASSERT_EQ(Open("ECHO", &again), NO_ERROR);
    ASSERT_EQ(Echo(again, "a new one", back), NO_ERROR);
    EXPECT_EQ(back, "a new one");
}

// How the isolator program starts with what the table offers other machines.
class IsolatorStart : public FreshRoot {
protected:
    // Runs the isolator program with its output in a file, with at most
    // maxFiles descriptors when given; its process.
    pid_t Start(rlim_t maxFiles = 0)
    {
        const std::string out = root + "/LOG/start.out";
        std::remove(out.c_str()); // what an earlier start said is not this one's
        return ForkChild([out, maxFiles] {
            if (!std::freopen(out.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0)
                return 98;
            const rlimit limit{maxFiles, maxFiles};
            if (maxFiles && setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 96;
            execl(LI_ISOLATOR, LI_ISOLATOR, static_cast<char *>(nullptr));
            return 97;
        });
    }
    std::string Output() const
    {
        std::ifstream in(root + "/LOG/start.out");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Waits up to 10 s for the text in the output.
    bool Said(const std::string &text) const
    {
        for (int i = 0; i < 200; ++i) {
            if (Output().find(text) != std::string::npos)
                return true;
            DosSleep(50);
        }
        return false;
    }
    // A port another program listens on at every address: the socket, with
    // the port in port; -1 when none could be had.
    static int HoldPort(std::string &port)
    {
        const int holder = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int zero = 0;
        setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_any;
        socklen_t len = sizeof a;
        if (holder < 0 || bind(holder, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(holder, 1) != 0 ||
            getsockname(holder, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
            if (holder >= 0)
                close(holder);
            return -1;
        }
        port = std::to_string(ntohs(a.sin6_port));
        return holder;
    }
};

// A port the table offers that cannot be listened on is an error at start:
// the program ends with a non-zero status and says why.
TEST_F(IsolatorStart, APortThatCannotBeOpenedEndsTheStart)
{
    ASSERT_TRUE(tp::ShareKey(root, {}));
    std::string port;
    const int holder = HoldPort(port);
    ASSERT_GE(holder, 0);
    std::ofstream(root + "/KQZOLINT.TBL") << "ECHO LOCAL TCPIP - " << port << "\n";
    const pid_t pid = Start();
    int status = -1;
    for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        DosSleep(50);
    close(holder);
    if (kill(pid, 0) == 0) {
        ADD_FAILURE() << "the isolator program went on without its port";
        RunProgram("KQZOLIIK");
        WaitChild(pid);
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
    }
    EXPECT_NE(Output().find("cannot listen on TCP/IP port " + port), std::string::npos) << Output();
}

// Without a network key the program offers nothing to other machines, and
// says so at start.
TEST_F(IsolatorStart, WithoutANetworkKeyNothingIsOffered)
{
    const uint16_t port = FreeTcpPort();
    std::ofstream(root + "/KQZOLINT.TBL") << "ECHO LOCAL TCPIP - " << port << "\n";
    const pid_t pid = Start();
    EXPECT_TRUE(Said("no network key")) << Output();
    EXPECT_TRUE(Said("running")) << Output();
    const int fd = tp::Dial(port);
    EXPECT_LT(fd, 0) << "the port is listened on";
    if (fd >= 0)
        close(fd);
    EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
    EXPECT_EQ(WaitChild(pid), 0);
}

// A FIFO or a device named as the network key is no key: the program says
// why at start and runs on, never waiting on it.
TEST_F(IsolatorStart, ANetworkKeyThatIsNoRegularFileIsNone)
{
    const std::string key = root + "/" + kqz::li::link::kKeyFile;
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link to /dev/zero");
        std::remove(key.c_str());
        ASSERT_EQ(fifo ? mkfifo(key.c_str(), 0600) : symlink("/dev/zero", key.c_str()), 0);
        const pid_t pid = Start();
        EXPECT_TRUE(Said("it is not a regular file")) << Output();
        EXPECT_TRUE(Said("running")) << Output();
        EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
        EXPECT_EQ(WaitChild(pid), 0);
    }
}

// Whether this machine has an IPv6 loopback address to bind.
bool HasIpv6Loopback()
{
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// The isolator program's listeners, on the table's port and on KQZSOCK's,
// bind the addresses KQZISOLISTENADDR names, and every address without it:
// an address the setting leaves out is not listened on.
TEST_F(IsolatorStart, TheListenersBindTheAddressesTheSettingNames)
{
    ASSERT_TRUE(tp::ShareKey(root, {}));
    const bool six = HasIpv6Loopback();
    struct Case {
        const char *setting; // nullptr: unset
        std::vector<std::string> reached, unreached;
        bool needsIpv6;
    };
    const Case cases[] = {
        {nullptr, {"127.0.0.1", "127.0.0.2"}, {}, false},
        {"", {"127.0.0.1", "127.0.0.2"}, {}, false},
        {nullptr, {"::1"}, {}, true},
        {"127.0.0.1", {"127.0.0.1"}, {"127.0.0.2"}, false},
        {"127.0.0.1", {}, {"::1"}, true},
        {"127.0.0.2, 127.0.0.1,127.0.0.2", {"127.0.0.1", "127.0.0.2"}, {}, false},
        {"::1", {"::1"}, {"127.0.0.1"}, true},
        {"::1 127.0.0.2", {"::1", "127.0.0.2"}, {"127.0.0.1"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting ? std::string("KQZISOLISTENADDR=\"") + c.setting + "\"" : "KQZISOLISTENADDR unset");
        if (c.needsIpv6 && !six)
            continue;
        const uint16_t tablePort = FreeTcpPort();
        uint16_t sockPort = FreeTcpPort();
        while (sockPort == tablePort)
            sockPort = FreeTcpPort();
        std::ofstream(root + "/KQZOLINT.TBL") << "ECHO LOCAL TCPIP - " << tablePort << "\n";
        EnvSetting addresses("KQZISOLISTENADDR", c.setting);
        EnvSetting sock("KQZSOCK", std::to_string(sockPort).c_str());
        const pid_t pid = Start();
        ASSERT_TRUE(Said("running")) << Output();
        for (const uint16_t port : {tablePort, sockPort}) {
            for (const std::string &a : c.reached)
                EXPECT_TRUE(Reaches(a, port)) << a << " port " << port << "\n" << Output();
            for (const std::string &a : c.unreached)
                EXPECT_FALSE(Reaches(a, port)) << a << " port " << port << "\n" << Output();
        }
        EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
        EXPECT_EQ(WaitChild(pid), 0);
    }
}

// A table that cannot be offered ends the start with a non-zero status and
// says why, with the network key and without it: a port that is no port
// number or is in use, an address that is no numeric address or is none of
// this machine's. Without the key nothing is listened on even then.
TEST_F(IsolatorStart, ATableThatCannotBeOfferedEndsTheStartWithOrWithoutAKey)
{
    // A port another program holds on every address.
    std::string held;
    const int holder = HoldPort(held);
    ASSERT_GE(holder, 0);
    const std::string free = std::to_string(FreeTcpPort());

    struct Case {
        std::string tablePort;
        const char *sock;      // KQZSOCK, nullptr: unset
        const char *addresses; // KQZISOLISTENADDR, nullptr: unset
        std::string said;
    };
    const Case cases[] = {
        {held, nullptr, nullptr, "cannot listen on TCP/IP port " + held},
        {held, nullptr, "127.0.0.1", "cannot listen on TCP/IP port " + held + " at 127.0.0.1"},
        {"http", nullptr, nullptr, "cannot listen on TCP/IP port http: not a port number"},
        {"0", nullptr, nullptr, "cannot listen on TCP/IP port 0: not a port number"},
        {"70000", nullptr, nullptr, "cannot listen on TCP/IP port 70000: not a port number"},
        {"-1", nullptr, nullptr, "cannot listen on TCP/IP port -1: not a port number"},
        {free, "65536", nullptr, "cannot listen on TCP/IP port 65536: not a port number"},
        {free, held.c_str(), nullptr, "cannot listen on TCP/IP port " + held},
        {free, nullptr, "localhost", "cannot listen on TCP/IP address localhost (KQZISOLISTENADDR)"},
        {free, nullptr, "127.0.0.1 300.1.2.3", "cannot listen on TCP/IP address 300.1.2.3 (KQZISOLISTENADDR)"},
        {free, nullptr, "192.0.2.1", "cannot listen on TCP/IP port " + free + " at 192.0.2.1"},
    };
    const std::string key = root + "/" + kqz::li::link::kKeyFile;
    for (const bool keyed : {true, false}) {
        std::remove(key.c_str());
        if (keyed) {
            ASSERT_TRUE(tp::ShareKey(root, {}));
        }
        for (const Case &c : cases) {
            SCOPED_TRACE((keyed ? "with the key: " : "without a key: ") + c.said);
            std::ofstream(root + "/KQZOLINT.TBL") << "ECHO LOCAL TCPIP - " << c.tablePort << "\n";
            EnvSetting sock("KQZSOCK", c.sock);
            EnvSetting addresses("KQZISOLISTENADDR", c.addresses);
            const pid_t pid = Start();
            int status = -1;
            for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i)
                DosSleep(50);
            if (kill(pid, 0) == 0) {
                ADD_FAILURE() << "the isolator program went on\n" << Output();
                RunProgram("KQZOLIIK");
                WaitChild(pid);
                continue;
            }
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
            EXPECT_NE(Output().find(c.said), std::string::npos) << Output();
            EXPECT_EQ(Output().find("running"), std::string::npos) << Output();
        }
    }
    close(holder);
}

// Without a key, ports that could be offered are checked and left free: the
// program runs and nothing answers on them.
TEST_F(IsolatorStart, WithoutAKeyGoodPortsAreCheckedAndLeftFree)
{
    const uint16_t tablePort = FreeTcpPort();
    uint16_t sockPort = FreeTcpPort();
    while (sockPort == tablePort)
        sockPort = FreeTcpPort();
    std::ofstream(root + "/KQZOLINT.TBL") << "ECHO LOCAL TCPIP - " << tablePort << "\n";
    EnvSetting sock("KQZSOCK", std::to_string(sockPort).c_str());
    EnvSetting addresses("KQZISOLISTENADDR", "127.0.0.1");
    const pid_t pid = Start();
    ASSERT_TRUE(Said("running")) << Output();
    EXPECT_NE(Output().find("no network key"), std::string::npos) << Output();
    for (const uint16_t port : {tablePort, sockPort})
        EXPECT_FALSE(Reaches("127.0.0.1", port)) << port;
    EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
    EXPECT_EQ(WaitChild(pid), 0);
}

// Out of descriptors, the isolator program cannot tell whether a server's
// process lives: it keeps the server's registration and asks again later,
// so the server is reached once the idle connections that took every
// descriptor are gone.
TEST_F(IsolatorStart, ARegisteredServerOutlivesDescriptorExhaustion)
{
    constexpr rlim_t kMaxFiles = 32;
    const pid_t iso = Start(kMaxFiles);
    ASSERT_TRUE(Said("running")) << Output();
    const pid_t echo = ForkChild([] { return LtServeEcho("ECHO", 30000, false); });
    ISOCONNECTION *c = nullptr;
    ASSERT_EQ(IsoConnect("CLIENT", &c), NO_ERROR);
    ISOSESSION *s = nullptr;
    ASSERT_EQ(LtOpen(c, "ECHO", &s), NO_ERROR);
    EXPECT_EQ(IsoEndClient(c, s), NO_ERROR);

    auto openFiles = [iso] {
        const std::filesystem::path fds = "/proc/" + std::to_string(iso) + "/fd";
        return static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator(fds), {}));
    };
    std::vector<HQUEUE> idle;
    for (rlim_t i = 0; i < 2 * kMaxFiles; ++i) {
        PID owner = 0;
        HQUEUE hq = 0;
        if (DosOpenQueue(&owner, &hq, ISO_QUEUE_NAME) == NO_ERROR)
            idle.push_back(hq);
    }
    for (int i = 0; i < 250 && openFiles() < kMaxFiles; ++i)
        DosSleep(20);
    EXPECT_GE(openFiles(), kMaxFiles) << "the isolator program still has descriptors";
    DosSleep(2000); // several sweeps without a descriptor
    for (HQUEUE hq : idle)
        DosCloseQueue(hq);

    // A new client reaches the server: its registration was kept.
    ISOCONNECTION *after = nullptr;
    ASSERT_EQ(IsoConnect("AFTER", &after), NO_ERROR);
    ASSERT_EQ(LtOpen(after, "ECHO", &s), NO_ERROR);
    uint32_t wrong = 0;
    ASSERT_EQ(LtSendEchoPiece(s, 7, 0, 1, sizeof(ISOMSGHDR) + 100), NO_ERROR);
    EXPECT_EQ(LtReceiveEcho(s, 7, sizeof(ISOMSGHDR) + 100, 5000, wrong), NO_ERROR);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(IsoEndClient(after, s), NO_ERROR);
    EXPECT_EQ(IsoDisconnect(after), NO_ERROR);
    EXPECT_EQ(IsoDisconnect(c), NO_ERROR); // and the first client's connection too
    kill(echo, SIGKILL);
    WaitChild(echo);
    EXPECT_EQ(RunProgram("KQZOLIIK"), 0);
    EXPECT_EQ(WaitChild(iso), 0);
}

} // namespace
