// Sessions with servers on other machines: two isolator programs on two roots
// of this machine talk TCP/IP; a partner of another platform is played by the
// test itself, speaking the conversation's frames.
#include "fixture.h"
#include "li_testsrv.h"

#include "kqzli.h"
#include "kqz/dos_proc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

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

uint32_t Get32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool RecvAll(int fd, void *p, size_t n)
{
    auto *b = static_cast<uint8_t *>(p);
    while (n) {
        ssize_t k = recv(fd, b, n, 0);
        if (k <= 0)
            return false;
        b += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool RecvFrame(int fd, uint8_t &type, std::vector<uint8_t> &payload)
{
    uint8_t h[5];
    if (!RecvAll(fd, h, 5))
        return false;
    uint32_t len = Get32(h);
    if (len == 0 || len > (1u << 20))
        return false;
    type = h[4];
    payload.resize(len - 1);
    return RecvAll(fd, payload.data(), payload.size());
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

// A session opened by hand with the isolator program listening on port, as a
// peer on the network would: hello and open, then the partner's hello and
// its answer. The socket, or -1 when the session was not opened.
int RawSession(uint16_t port, const char *server)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    std::vector<uint8_t> out;
    Frame(out, 1, KestraHello());
    std::vector<uint8_t> open(40, 0);
    std::memcpy(open.data(), server, std::strlen(server));
    Frame(out, 2, open);
    uint8_t type = 0;
    std::vector<uint8_t> p;
    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size()) || !RecvFrame(fd, type, p) ||
        type != 1 || !RecvFrame(fd, type, p) || type != 3 || p.size() != 4 || Get32(p.data()) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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
        for (int i = 0; i < 200 && (rc == ISO_RC_NOT_REACHED || rc == ISO_RC_NOT_IN_TABLE); ++i) {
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

    const int fd = RawSession(port_, "ECHO");
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> data;
    Put32(data, 0x100); // a last piece that continues a message
    data.push_back(0);
    data.insert(data.end(), 64, 'F');
    std::vector<uint8_t> f;
    Frame(f, 4, data);
    ASSERT_EQ(send(fd, f.data(), f.size(), MSG_NOSIGNAL), static_cast<ssize_t>(f.size()));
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
    close(fd);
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
    auto *m = IsoAllocMsg(s, LT_WSID, sizeof(ISOMSGHDR));
    ASSERT_EQ(IsoSend(s, 0, sizeof(ISOMSGHDR), m, ISO_SEND_WHOLE), NO_ERROR);
    void *r = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(IsoReceive(s, 10000, &r, &cb, nullptr), NO_ERROR);
    EXPECT_EQ(std::string(static_cast<char *>(r) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR)), ws);
    IsoFreeMsg(s, r);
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
    std::string back;
    ASSERT_EQ(Echo(s, "over the conversation", back), NO_ERROR);
    EXPECT_EQ(back, "over the conversation");
    EXPECT_EQ(IsoEndClient(conn_, s), NO_ERROR);
    // The far LU knows no such mode: the allocation is refused.
    ISOSESSION *none = nullptr;
    char name[] = "NOMODE";
    EXPECT_EQ(IsoInitClient2(conn_, name, nullptr, 1, 0, 0, &none, ISO_PRIORITY_NONE, 10000),
              static_cast<APIRET>(ISO_RC_NOT_REACHED));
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
    FakePartner partner([&](int fd) {
        uint8_t type;
        std::vector<uint8_t> p;
        if (!RecvFrame(fd, type, p) || type != 1 || !RecvFrame(fd, type, p) || type != 2)
            return;
        std::vector<uint8_t> out;
        Frame(out, 1, KestraHello());
        std::vector<uint8_t> ok;
        Put32(ok, 0);
        Frame(out, 3, ok);
        send(fd, out.data(), out.size(), 0);
        if (!RecvFrame(fd, type, p) || type != 4 || p.size() < 5 + 10)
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
        out.clear();
        Frame(out, 4, data);
        send(fd, out.data(), out.size(), 0);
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

} // namespace
