// Connections, sessions and messages between real processes through the
// isolator program, which the first connection of each test starts.
#include "isoroot.h"
#include "li_testsrv.h"

#include "isoproto.h"
#include "kqzli.h"
#include "kqzstor.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/rootns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

class LiSession : public IsolatorRoot {
protected:
    static int StopIsolator() { return RunProgram("KQZOLIIK"); }

    void WriteTable(const std::string &text) { std::ofstream(root + "/KQZOLINT.TBL") << text; }

    ISOCONNECTION *Connect(const char *name = "TESTCLIENT")
    {
        EXPECT_EQ(IsoConnect(name, &conn_), 0u);
        return conn_;
    }

    pid_t Spawn(const std::function<int()> &fn)
    {
        pid_t pid = ForkChild(fn);
        children_.push_back(pid);
        return pid;
    }

    int Reap(pid_t pid)
    {
        std::erase(children_, pid);
        return WaitChild(pid);
    }

    pid_t StartEcho(const char *name, bool untilEnd = false)
    {
        return Spawn([name, untilEnd] { return LtServeEcho(name, 10000, untilEnd); });
    }

    // Opens a session, waiting while the server is on its way up.
    static APIRET Open(ISOCONNECTION *c, const char *name, ISOSESSION **ps) { return LtOpen(c, name, ps); }

    static APIRET SendCode(HISO h, uint16_t code, const void *body = nullptr, ULONG cb = 0)
    {
        auto *m = static_cast<unsigned char *>(IsoAllocMsg(h, code, sizeof(ISOMSGHDR) + cb));
        if (!m)
            return ISO_RC_NO_MEMORY;
        if (cb)
            std::memcpy(m + sizeof(ISOMSGHDR), body, cb);
        APIRET rc = IsoSend(h, 0, sizeof(ISOMSGHDR) + cb, m, ISO_SEND_WHOLE);
        if (rc != NO_ERROR)
            IsoFreeMsg(h, m);
        return rc;
    }

    static PID AskPid(ISOSESSION *s)
    {
        if (SendCode(s, LT_PID) != NO_ERROR)
            return 0;
        void *r = nullptr;
        ULONG cb = 0;
        if (IsoReceive(s, 5000, &r, &cb, nullptr) != NO_ERROR)
            return 0;
        PID pid = 0;
        std::memcpy(&pid, static_cast<char *>(r) + sizeof(ISOMSGHDR), sizeof pid);
        IsoFreeMsg(s, r);
        return pid;
    }
};

TEST_F(LiSession, ConnectStartsTheIsolatorAndNamesAreUnique)
{
    ISOCONNECTION *c = Connect("KQZ$FOLD");
    ASSERT_NE(c, nullptr);
    char ws[ISO_WSID_LEN] = {};
    ASSERT_EQ(IsoGetWorkStationID(c, ws), 0u);
    EXPECT_NE(std::strchr(ws, '.'), nullptr);
    EXPECT_LE(std::strlen(ws), 17u);
    EXPECT_EQ(IsoGetWorkStationID(nullptr, ws), static_cast<APIRET>(ISO_RC_NULL_CONNECTION));

    // The same name from another process is taken; a new name is fine.
    pid_t child = Spawn([] {
        ISOCONNECTION *other = nullptr;
        if (IsoConnect("KQZ$FOLD", &other) != ISO_RC_NAME_TAKEN)
            return 1;
        if (IsoConnect("KQZ$FOLD2", &other) != NO_ERROR)
            return 2;
        char ws2[ISO_WSID_LEN];
        IsoGetWorkStationID(other, ws2);
        return IsoDisconnect(other) == NO_ERROR && std::strchr(ws2, '.') ? 0 : 3;
    });
    EXPECT_EQ(Reap(child), 0);
    // After a disconnect the name is free again.
    ASSERT_EQ(IsoDisconnect(c), 0u);
    conn_ = nullptr;
    EXPECT_EQ(IsoGetWorkStationID(c, ws), static_cast<APIRET>(ISO_RC_NULL_CONNECTION));
    Connect("KQZ$FOLD");
}

TEST_F(LiSession, MessagesBetweenProcesses)
{
    pid_t server = StartEcho("ECHO");
    ISOCONNECTION *c = Connect();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(c, "echo", &s), 0u);

    EXPECT_EQ(IsoAllocMsg(s, LT_ECHO, 9), nullptr);
    auto *m = static_cast<unsigned char *>(IsoAllocMsg(s, LT_ECHO, 15));
    ASSERT_NE(m, nullptr);
    auto *hdr = reinterpret_cast<ISOMSGHDR *>(m);
    EXPECT_EQ(uint32_t{hdr->ulSize}, 15u);
    EXPECT_EQ(uint16_t{hdr->usCode}, LT_ECHO);
    std::memcpy(m + 10, "abcde", 5);
    EXPECT_EQ(IsoSend(s, 16, 15, m, ISO_SEND_WHOLE), static_cast<APIRET>(ISO_RC_PRIORITY));
    ASSERT_EQ(IsoSend(s, 15, 15, m, ISO_SEND_WHOLE), 0u);

    void *r = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    ASSERT_EQ(IsoReceive(s, 5000, &r, &cb, &from), 0u);
    EXPECT_EQ(from, s);
    ASSERT_EQ(cb, 15u);
    EXPECT_EQ(0, std::memcmp(static_cast<char *>(r) + 10, "abcde", 5));

    // A message belongs to its connection.
    ISOCONNECTION *c2 = nullptr;
    ASSERT_EQ(IsoConnect("SECOND", &c2), 0u);
    EXPECT_EQ(IsoFreeMsg(c2, r), static_cast<APIRET>(ISO_RC_WRONG_HANDLE));
    EXPECT_EQ(IsoFreeMsg(s, r), 0u);
    EXPECT_EQ(IsoFreeMsg(s, r), static_cast<APIRET>(ISO_RC_WRONG_HANDLE));
    IsoDisconnect(c2);

    // Nothing waiting: a poll times out at once, never succeeds empty.
    r = nullptr;
    EXPECT_EQ(IsoReceive(s, 0, &r, &cb, nullptr), static_cast<APIRET>(ISO_RC_TIMEOUT));
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(IsoReceive(s, 100, &r, &cb, nullptr), static_cast<APIRET>(ISO_RC_TIMEOUT));

    EXPECT_EQ(SendCode(s, LT_QUIT), 0u);
    EXPECT_EQ(Reap(server), 0);
    EXPECT_EQ(IsoEndClient(c, s), 0u);
}

TEST_F(LiSession, ReplyBlockAndLargeMessagesArriveWhole)
{
    pid_t server = StartEcho("BULK");
    ISOCONNECTION *c = Connect();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(c, "BULK", &s), 0u);

    ASSERT_EQ(SendCode(s, LT_BLOCK), 0u);
    void *r = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(IsoReceive(s, 10000, &r, &cb, nullptr), 0u);
    ASSERT_EQ(cb, LT_BLOCK_BUFFERS * LT_BLOCK_BUFFER);
    auto *bytes = static_cast<unsigned char *>(r);
    EXPECT_EQ(uint16_t{reinterpret_cast<ISOMSGHDR *>(r)->usCode}, LT_BLOCK);
    EXPECT_EQ(uint32_t{reinterpret_cast<ISOMSGHDR *>(r)->ulSize}, cb);
    uint32_t bad = 0;
    for (uint32_t i = sizeof(ISOMSGHDR); i < cb; ++i)
        bad += bytes[i] != LtPattern(i);
    EXPECT_EQ(bad, 0u);
    EXPECT_EQ(IsoFreeMsg(s, r), 0u);

    // 8 MiB in one message, checked by its sum at the server.
    const ULONG big = 8u << 20;
    auto *m = static_cast<unsigned char *>(IsoAllocMsg(s, LT_SUM, big));
    ASSERT_NE(m, nullptr);
    uint64_t sum = 0;
    for (ULONG i = sizeof(ISOMSGHDR); i < big; ++i) {
        m[i] = static_cast<unsigned char>(i * 31u);
        sum += m[i];
    }
    ASSERT_EQ(IsoSend(s, 0, big, m, ISO_SEND_WHOLE), 0u);
    ASSERT_EQ(IsoReceive(s, 10000, &r, &cb, nullptr), 0u);
    uint64_t got = 0;
    std::memcpy(&got, static_cast<char *>(r) + sizeof(ISOMSGHDR), sizeof got);
    EXPECT_EQ(got, sum);
    IsoFreeMsg(s, r);

    EXPECT_EQ(IsoEndClient(c, s), 0u);
    EXPECT_EQ(IsoAllocMsg(s, LT_QUIT, sizeof(ISOMSGHDR)), nullptr); // the session is gone
    kill(server, SIGTERM);
    Reap(server);
}

// Either side of every size at which a message changes how it travels (copied
// inline by the queue, copied into a block by the queue, a giveable block from
// the start), and a buffer that large sent with only its head used, as a
// server sends its reply buffers: each arrives whole, at the size sent.
TEST_F(LiSession, MessagesOfEverySizeArriveWholeAtTheSizeSent)
{
    pid_t server = StartEcho("SIZES");
    ISOCONNECTION *c = Connect();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(c, "SIZES", &s), 0u);
    struct Case {
        ULONG allocated;
        ULONG sent;
    };
    const Case cases[] = {{4096, 4096},
                          {4097, 4097},
                          {32u << 10, 32u << 10},
                          {(32u << 10) + 1, (32u << 10) + 1},
                          {61440, 477},
                          {64u << 10, 64u << 10},
                          {(64u << 10) + 1, (64u << 10) + 1},
                          {(64u << 10) + 1, 300}};
    uint32_t seed = 1;
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.allocated) + " allocated, " + std::to_string(k.sent) + " sent");
        auto *m = static_cast<unsigned char *>(IsoAllocMsg(s, LT_ECHO, k.allocated));
        ASSERT_NE(m, nullptr);
        for (ULONG i = sizeof(ISOMSGHDR); i < k.allocated; ++i)
            m[i] = LtBodyByte(i < k.sent ? seed : seed + 1, i - sizeof(ISOMSGHDR));
        ASSERT_EQ(IsoSend(s, 0, k.sent, m, ISO_SEND_WHOLE), 0u);
        uint32_t wrong = 0;
        ASSERT_EQ(LtReceiveEcho(s, seed, k.sent, 10000, wrong), 0u);
        EXPECT_EQ(wrong, 0u);
        ++seed;
    }
    EXPECT_EQ(IsoEndClient(c, s), 0u);
    kill(server, SIGTERM);
    Reap(server);
}

// Short sessions one after another, as a transaction talks to an object
// server: each gets only its own messages, also after one that ended with its
// reply unread; their reply queues do not pile up, and none stays behind when
// the process ends (nor in a forked child, which inherits its parent's).
TEST_F(LiSession, ShortSessionsInARowGetOnlyTheirOwnMessagesAndLeaveNoQueueBehind)
{
    StartEcho("SHORT");
    ISOCONNECTION *c = Connect();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(c, "SHORT", &s), 0u);
    ASSERT_EQ(IsoEndClient(c, s), 0u);
    auto records = [] {
        size_t n = 0;
        for (const auto &e : std::filesystem::directory_iterator(kqz::ns::ShmDir()))
            n += e.path().extension() == ".q";
        return n;
    };
    const size_t before = records();
    // It ends through exit, as a program does, for the library to clean up.
    pid_t client = Spawn([&]() -> int {
        ISOCONNECTION *own = nullptr;
        if (IsoConnect("SHORTCLIENT", &own) != NO_ERROR)
            std::exit(1);
        size_t most = 0;
        for (uint32_t i = 0; i < 12; ++i) {
            ISOSESSION *one = nullptr;
            void *r = nullptr;
            ULONG cb = 0;
            uint32_t wrong = 0;
            if (LtOpen(own, "SHORT", &one) != NO_ERROR)
                std::exit(2);
            if (IsoReceive(one, 0, &r, &cb, nullptr) != ISO_RC_TIMEOUT)
                std::exit(3); // something of an earlier session
            if (LtSendEchoPiece(one, i, 0, 1, 64) != NO_ERROR)
                std::exit(4);
            // Every other session ends with its echo unread.
            if (i % 2 == 0 && (LtReceiveEcho(one, i, 64, 5000, wrong) != NO_ERROR || wrong != 0))
                std::exit(5);
            if (IsoEndClient(own, one) != NO_ERROR)
                std::exit(6);
            most = std::max(most, records());
        }
        IsoDisconnect(own);
        std::exit(most <= before + 2 ? 0 : 7); // its connection's queue and one reply queue
    });
    EXPECT_EQ(Reap(client), 0);
    EXPECT_EQ(records(), before);
}

// Two sessions of one process with the same server send messages in pieces
// at once: the pieces are joined per session, not per process.
TEST_F(LiSession, PiecesOfTwoSessionsOfOneProcessAreJoinedApart)
{
    StartEcho("PIECES");
    ISOCONNECTION *c = Connect();
    ISOSESSION *a = nullptr, *b = nullptr;
    ASSERT_EQ(Open(c, "PIECES", &a), 0u);
    ASSERT_EQ(Open(c, "PIECES", &b), 0u);
    constexpr uint32_t kPieces = 5, kPiece = 20000;
    for (uint32_t k = 0; k < kPieces; ++k) {
        ASSERT_EQ(LtSendEchoPiece(a, 1, k, kPieces, kPiece), 0u);
        ASSERT_EQ(LtSendEchoPiece(b, 2, k, kPieces, kPiece), 0u);
    }
    for (auto [s, seed] : {std::pair{a, 1u}, std::pair{b, 2u}}) {
        uint32_t wrong = 0;
        ASSERT_EQ(LtReceiveEcho(s, seed, kPieces * kPiece, 5000, wrong), 0u) << seed;
        EXPECT_EQ(wrong, 0u) << seed;
    }
    EXPECT_EQ(IsoEndClient(c, a), 0u);
    EXPECT_EQ(IsoEndClient(c, b), 0u);
}

// A server that sees session requests itself: it reports what the isolator
// told it about the client, then rejects.
int RejectingServer(int fd)
{
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *srv = nullptr;
    if (IsoConnect("SRV.REJECT", &conn) ||
        IsoInitServer(conn, "REJECT", 0, 0, ISO_EP_QUEUE, ISO_SRV_RAWINIT, 0, 0, &srv))
        return 10;
    for (int n = 0; n < 2; ++n) {
        void *msg = nullptr;
        ULONG cb = 0;
        if (IsoReceive(srv, 10000, &msg, &cb, nullptr) != NO_ERROR)
            return 11;
        auto *req = static_cast<kqz::li::proto::Control *>(msg);
        if (req->hdr.usCode != ISO_MSG_INITCLIENT)
            return 12;
        if (write(fd, req, sizeof *req) != static_cast<ssize_t>(sizeof *req))
            return 13;
        if (IsoRejectInitClient(msg) != NO_ERROR)
            return 14;
    }
    return 0;
}

TEST_F(LiSession, RejectedRequestAndTheClientsIdentityComesFromTheIsolator)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t server = Spawn([&] { return RejectingServer(fds[1]); });
    close(fds[1]);
    ISOCONNECTION *c = Connect();
    char ws[ISO_WSID_LEN];
    ASSERT_EQ(IsoGetWorkStationID(c, ws), 0u);

    ISOSESSION *s = reinterpret_cast<ISOSESSION *>(1);
    char name[] = "reject";
    APIRET rc = ISO_RC_NOT_IN_TABLE;
    for (int i = 0; i < 200 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
        // A priority of 256 or more travels as "none".
        rc = IsoInitClient2(c, name, nullptr, 1, 0, 0, &s, 300, 5000);
        if (rc == ISO_RC_NOT_IN_TABLE)
            DosSleep(25);
    }
    EXPECT_EQ(rc, static_cast<APIRET>(ISO_RC_REJECTED));
    EXPECT_EQ(s, nullptr);
    EXPECT_STREQ(name, "REJECT"); // upper-cased in place
    kqz::li::proto::Control seen{};
    ASSERT_EQ(read(fds[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    EXPECT_STREQ(seen.szWsId, ws);
    EXPECT_EQ(uint32_t{seen.ulPid}, static_cast<uint32_t>(getpid()));
    EXPECT_EQ(uint32_t{seen.ulValue}, ISO_PRIORITY_NONE);

    // A request written by hand that claims another workstation and process:
    // the server still learns who really asked.
    HQUEUE reply = 0, iso = 0;
    PID isoPid = 0;
    ASSERT_EQ(DosCreateQueue(&reply, QUE_FIFO, "\\QUEUES\\LIFORGED"), 0u);
    ASSERT_EQ(DosOpenQueue(&isoPid, &iso, ISO_QUEUE_NAME), 0u);
    // The connection's number is not shown to its owner: the request is sent under
    // every small number, and only the one of this process's connection is taken.
    for (uint32_t id = 1; id <= 32; ++id) {
        auto *forged = static_cast<kqz::li::proto::Control *>(CmnGetStorage(sizeof(kqz::li::proto::Control)));
        std::memset(forged, 0, sizeof *forged);
        forged->hdr.ulSize = sizeof *forged;
        forged->hdr.usCode = ISO_MSG_INITCLIENT;
        forged->ulId = id;
        forged->ulPid = 1;
        std::strcpy(forged->szWsId, "OTHERNET.ELSEWHRE");
        std::strcpy(forged->szName, "REJECT");
        std::strcpy(forged->szQueue, "\\QUEUES\\LIFORGED");
        ASSERT_EQ(DosWriteQueue(iso, 0x101, sizeof *forged, forged, 0), 0u);
        CmnFreeStorage(forged);
    }
    ASSERT_EQ(read(fds[0], &seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
    EXPECT_STREQ(seen.szWsId, ws);
    EXPECT_EQ(uint32_t{seen.ulPid}, static_cast<uint32_t>(getpid()));
    close(fds[0]);
    DosCloseQueue(iso);
    DosCloseQueue(reply);
    EXPECT_EQ(Reap(server), 0);
}

// Takes every descriptor that this process could still open, as a flood of
// sessions does to a busy server, and gives them back after backAfterMs (from a
// thread of its own, started before they are taken) or at its end.
class DescriptorsTaken {
public:
    explicit DescriptorsTaken(int backAfterMs)
    {
        std::lock_guard lk(mu_);
        backAfterMs_ = backAfterMs;
        // A plain thread: the server that takes them is a forked copy of the test, where the
        // undefined-behaviour sanitizer does not follow std::thread's own state.
        started_ = backAfterMs >= 0 && pthread_create(&back_, nullptr, &DescriptorsTaken::Back, this) == 0;
        getrlimit(RLIMIT_NOFILE, &was_);
        rlimit few = was_;
        few.rlim_cur = std::min<rlim_t>(was_.rlim_cur, 64);
        setrlimit(RLIMIT_NOFILE, &few);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            held_.push_back(fd);
    }
    ~DescriptorsTaken()
    {
        WaitForGiveBack();
        GiveBack();
    }
    DescriptorsTaken(const DescriptorsTaken &) = delete;
    DescriptorsTaken &operator=(const DescriptorsTaken &) = delete;
    void WaitForGiveBack()
    {
        if (started_)
            pthread_join(back_, nullptr);
        started_ = false;
    }

private:
    static void *Back(void *self)
    {
        auto *t = static_cast<DescriptorsTaken *>(self);
        std::this_thread::sleep_for(std::chrono::milliseconds(t->backAfterMs_));
        t->GiveBack();
        return nullptr;
    }
    void GiveBack()
    {
        std::lock_guard lk(mu_);
        for (int fd : held_)
            close(fd);
        held_.clear();
        setrlimit(RLIMIT_NOFILE, &was_);
    }
    std::mutex mu_;
    rlimit was_{};
    std::vector<int> held_;
    int backAfterMs_ = -1;
    pthread_t back_{};
    bool started_ = false;
};

// A server that cannot reach its client's reply queue for a moment, when it
// refuses or accepts the client's session request (its descriptors are all
// taken), still answers: the client hears the answer at once, not at the end
// of its wait. One that cannot reach it at all says so to its caller, and the
// client's wait ends at its own bound.
TEST_F(LiSession, ASessionRequestIsAnsweredThoughTheClientsQueueIsOutOfReachForAMoment)
{
    constexpr int kNever = -1;
    constexpr ULONG kBoundMs = 4000;
    struct Case {
        const char *what;
        bool accept;     // the server accepts, else it refuses
        int backAfterMs; // when the server has descriptors again
        APIRET client;   // the client's answer
        int server;      // the server's exit: 0, or the refusal's code
        bool prompt;     // within half the bound
    } cases[] = {
        {"refused", false, 200, ISO_RC_REJECTED, 0, true},
        {"accepted", true, 200, NO_ERROR, 0, true},
        {"refused, never reached", false, kNever, ISO_RC_TIMEOUT, ISO_RC_QUEUE_IO % 256, false},
    };
    ISOCONNECTION *c = Connect();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        const std::string name = std::string(k.accept ? "TAKES" : "REFUSES") + std::to_string(&k - cases);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t server = Spawn([&] {
            close(ready[0]);
            ISOCONNECTION *sc = nullptr;
            ISOSERVER *srv = nullptr;
            if (IsoConnect((name + "C").c_str(), &sc) != NO_ERROR ||
                IsoInitServer(sc, name.c_str(), 0, 0, ISO_EP_QUEUE, k.accept ? 0 : ISO_SRV_RAWINIT, 0, 0, &srv) !=
                    NO_ERROR)
                return 100;
            void *m = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            // The isolator's writer on the server's queue is taken in first.
            (void)IsoReceive(srv, 50, &m, &cb, &from);
            int rc = 0;
            if (k.accept) {
                DescriptorsTaken taken(k.backAfterMs);
                (void)!write(ready[1], "r", 1);
                // The request is accepted inside the receive; then the client's end comes.
                for (int i = 0; i < 50 && IsoRecvMsgAndEnd(srv, 100, &m, &cb, &from) != NO_ERROR; ++i) {
                }
                taken.WaitForGiveBack();
            } else {
                (void)!write(ready[1], "r", 1);
                if (IsoReceive(srv, 20000, &m, &cb, &from) != NO_ERROR)
                    return 101;
                DescriptorsTaken taken(k.backAfterMs);
                rc = static_cast<int>(IsoRejectInitClient(m) % 256);
                taken.WaitForGiveBack();
                // A server that ended would end its client's wait at once: this
                // one lives on while the client waits.
                if (k.backAfterMs == kNever)
                    (void)IsoReceive(srv, kBoundMs + 1000, &m, &cb, &from);
            }
            return rc;
        });
        close(ready[1]);
        char r = 0;
        ASSERT_EQ(read(ready[0], &r, 1), 1);
        close(ready[0]);
        ISOSESSION *s = nullptr;
        char server_name[ISO_NAME_LEN] = {};
        std::snprintf(server_name, sizeof server_name, "%s", name.c_str());
        APIRET rc = ISO_RC_NOT_IN_TABLE;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 200 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
            rc = IsoInitClient2(c, server_name, nullptr, 1, 0, 0, &s, ISO_PRIORITY_NONE, kBoundMs);
            if (rc == ISO_RC_NOT_IN_TABLE)
                DosSleep(25);
        }
        const auto waited = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(rc, k.client);
        if (k.prompt) {
            EXPECT_LT(waited, std::chrono::milliseconds(kBoundMs / 2));
        }
        if (s) {
            EXPECT_EQ(IsoEndClient(c, s), 0u);
        }
        EXPECT_EQ(Reap(server), k.server);
    }
}

TEST_F(LiSession, PassInitClientHandsTheSessionToAChildServer)
{
    pid_t child = StartEcho("CHILD");
    pid_t main = Spawn([] { return LtServePassing("MAIN", "CHILD"); });
    ISOCONNECTION *c = Connect();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(c, "MAIN", &s), 0u);
    EXPECT_EQ(AskPid(s), static_cast<PID>(child));
    // The child knows its client as the isolator saw it, not as the main server did.
    char ws[ISO_WSID_LEN];
    ASSERT_EQ(IsoGetWorkStationID(c, ws), 0u);
    ASSERT_EQ(SendCode(s, LT_WSID), 0u);
    void *r = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(IsoReceive(s, 10000, &r, &cb, nullptr), 0u);
    EXPECT_EQ(std::string(static_cast<char *>(r) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR)), ws);
    IsoFreeMsg(s, r);
    // Handed on, a session of this machine stays one.
    ASSERT_EQ(SendCode(s, LT_REMOTE), 0u);
    ASSERT_EQ(IsoReceive(s, 10000, &r, &cb, nullptr), 0u);
    EXPECT_EQ(std::string(static_cast<char *>(r) + sizeof(ISOMSGHDR), cb - sizeof(ISOMSGHDR)), "0");
    IsoFreeMsg(s, r);
    EXPECT_EQ(IsoEndClient(c, s), 0u);
    kill(main, SIGTERM);
    kill(child, SIGTERM);
    Reap(main);
    Reap(child);
}

// A request whose client gave up waiting (and then ended) is not handed on:
// the server it would go to could never take the session. The request stays
// the caller's, who drops it.
TEST_F(LiSession, PassInitClientOfAClientThatWentGivesClientLost)
{
    pid_t child = StartEcho("CHILD2");
    ISOCONNECTION *c = Connect();
    ISOSERVER *srv = nullptr;
    ASSERT_EQ(IsoInitServer(c, "MAIN2", 0, 0, ISO_EP_QUEUE, ISO_SRV_RAWINIT, 0, 0, &srv), 0u);
    ISOSESSION *toChild = nullptr;
    ASSERT_EQ(Open(c, "CHILD2", &toChild), 0u);
    pid_t client = Spawn([] {
        ISOCONNECTION *cc = nullptr;
        ISOSESSION *cs = nullptr;
        char name[ISO_NAME_LEN] = "MAIN2";
        if (IsoConnect("GIVESUP", &cc) != NO_ERROR)
            return 1;
        // Nobody answers: the wait ends and so does the process.
        return IsoInitClient2(cc, name, nullptr, 1, 0, 0, &cs, ISO_PRIORITY_NONE, 500) == NO_ERROR ? 2 : 0;
    });
    void *request = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(IsoReceive(srv, 20000, &request, &cb, nullptr), 0u);
    EXPECT_EQ(Reap(client), 0);
    EXPECT_EQ(IsoPassInitClient(request, toChild), static_cast<APIRET>(ISO_RC_CLIENT_LOST));
    EXPECT_EQ(IsoRejectInitClient(request), 0u);
    // The child's session is untouched by it.
    EXPECT_EQ(AskPid(toChild), static_cast<PID>(child));
    EXPECT_EQ(IsoEndClient(c, toChild), 0u);
    EXPECT_EQ(IsoEndServer(c, srv), 0u);
    kill(child, SIGTERM);
    Reap(child);
}

// A session request that one server hands on to another: should the one it
// went to end before taking it, the client hears at once that its partner is
// lost, not when its own wait ends. The child kills itself at the hand-over
// (the interface's crash-test step).
TEST_F(LiSession, ARequestHandedToAServerThatEndsBeforeTakingItIsLostAtOnce)
{
    pid_t child = Spawn([] {
        setenv("KQZLISTOPAT", "handed-on", 1);
        return LtServeEcho("TAKER", 20000, false);
    });
    ISOCONNECTION *c = Connect();
    ISOSERVER *srv = nullptr;
    ASSERT_EQ(IsoInitServer(c, "HANDER", 0, 0, ISO_EP_QUEUE, ISO_SRV_RAWINIT, 0, 0, &srv), 0u);
    ISOSESSION *toChild = nullptr;
    ASSERT_EQ(Open(c, "TAKER", &toChild), 0u);
    pid_t client = Spawn([] {
        ISOCONNECTION *cc = nullptr;
        ISOSESSION *cs = nullptr;
        char name[ISO_NAME_LEN] = "HANDER";
        if (IsoConnect("HANDEDON", &cc) != NO_ERROR)
            return 1;
        const auto t0 = std::chrono::steady_clock::now();
        const APIRET rc = IsoInitClient2(cc, name, nullptr, 1, 0, 0, &cs, ISO_PRIORITY_NONE, 20000);
        if (rc != ISO_RC_SERVER_LOST)
            return 2;
        return std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5) ? 0 : 3;
    });
    void *request = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(IsoReceive(srv, 20000, &request, &cb, nullptr), 0u);
    EXPECT_EQ(IsoPassInitClient(request, toChild), 0u);
    EXPECT_EQ(Reap(child), 128 + SIGKILL) << "the child did not end at the hand-over";
    EXPECT_EQ(Reap(client), 0);
    EXPECT_TRUE(std::filesystem::exists(root + "/LOG/KQZLISTOPAT.handed-on"));
    (void)IsoEndClient(c, toChild);
    EXPECT_EQ(IsoEndServer(c, srv), 0u);
}

// A session request that its caller does not bound (IsoInitClient) waits
// for a server that never answers no longer than the setting's time.
TEST_F(LiSession, AnUnboundedSessionRequestWaitsTheSettingsTime)
{
    ISOCONNECTION *c = Connect();
    ISOSERVER *srv = nullptr;
    ASSERT_EQ(IsoInitServer(c, "SILENT", 0, 0, ISO_EP_QUEUE, ISO_SRV_RAWINIT, 0, 0, &srv), 0u);
    pid_t client = Spawn([] {
        setenv("KQZISOSESSIONMS", "700", 1);
        ISOCONNECTION *cc = nullptr;
        ISOSESSION *cs = nullptr;
        if (IsoConnect("WAITER", &cc) != NO_ERROR)
            return 1;
        const auto t0 = std::chrono::steady_clock::now();
        if (IsoInitClient(cc, "SILENT", ISO_EP_QUEUE, 0, 0, 0, &cs) != ISO_RC_TIMEOUT)
            return 2;
        const auto waited = std::chrono::steady_clock::now() - t0;
        return waited >= std::chrono::milliseconds(600) && waited < std::chrono::seconds(5) ? 0 : 3;
    });
    void *request = nullptr;
    ULONG cb = 0;
    ASSERT_EQ(IsoReceive(srv, 20000, &request, &cb, nullptr), 0u);
    // Never answered: the client's wait must end by itself.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int status = -1;
    while (std::chrono::steady_clock::now() < until && waitpid(client, &status, WNOHANG) != client)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::erase(children_, client);
    if (kill(client, 0) == 0) {
        kill(client, SIGKILL);
        (void)waitpid(client, nullptr, 0);
        ADD_FAILURE() << "the session request waited on";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(IsoRejectInitClient(request), 0u);
    EXPECT_EQ(IsoEndServer(c, srv), 0u);
}

TEST_F(LiSession, KilledServerGivesServerLost)
{
    pid_t server = StartEcho("DOOMED");
    ISOCONNECTION *c = Connect();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(c, "DOOMED", &s), 0u);
    ASSERT_EQ(AskPid(s), static_cast<PID>(server));
    kill(server, SIGKILL);
    Reap(server);
    void *r = nullptr;
    ULONG cb = 0;
    EXPECT_EQ(IsoReceive(s, 5000, &r, &cb, nullptr), static_cast<APIRET>(ISO_RC_SERVER_LOST));
    EXPECT_EQ(SendCode(s, LT_ECHO, "x", 1), static_cast<APIRET>(ISO_RC_SERVER_LOST));
    EXPECT_EQ(IsoEndClient(c, s), 0u);
    // Its name is free again once the isolator has seen it go.
    pid_t again = StartEcho("DOOMED");
    ASSERT_EQ(Open(c, "DOOMED", &s), 0u);
    EXPECT_EQ(AskPid(s), static_cast<PID>(again));
    EXPECT_EQ(IsoEndClient(c, s), 0u);
    kill(again, SIGTERM);
    Reap(again);
}

// A client's end of session waits for the server's acknowledgement; a
// server that ends meanwhile without giving it ends the wait, and the
// connection's later sessions and their ends go on as ever.
TEST_F(LiSession, AnEndOfSessionItsServerNeverAnswersEndsWithTheServer)
{
    pid_t server = StartEcho("MUTE");
    ISOCONNECTION *c = Connect();
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(c, "MUTE", &s), 0u);
    ASSERT_EQ(AskPid(s), static_cast<PID>(server));
    // Stopped, it takes the end into its queue but never answers; it is
    // killed while the client waits.
    ASSERT_EQ(kill(server, SIGSTOP), 0);
    std::thread killer([server] {
        DosSleep(100);
        kill(server, SIGKILL);
    });
    EXPECT_EQ(IsoEndClient(c, s), 0u);
    killer.join();
    Reap(server);
    EXPECT_EQ(IsoEndClient(c, s), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));
    pid_t again = StartEcho("MUTE");
    ASSERT_EQ(Open(c, "MUTE", &s), 0u);
    EXPECT_EQ(AskPid(s), static_cast<PID>(again));
    EXPECT_EQ(IsoEndClient(c, s), 0u);
    kill(again, SIGTERM);
    Reap(again);
}

TEST_F(LiSession, KilledClientGivesClientLostAndEndsAreDelivered)
{
    ISOCONNECTION *c = Connect("SERVERSIDE");
    ISOSERVER *srv = nullptr;
    ASSERT_EQ(IsoInitServer(c, "HERE", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv), 0u);
    ISOSERVER *dup = nullptr;
    EXPECT_EQ(IsoInitServer(c, "HERE", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &dup), static_cast<APIRET>(ISO_RC_NAME_TAKEN));
    ISOSERVER *win = nullptr;
    // A window endpoint needs a window of this process (without the window layer, none can be one).
#ifdef KQZ_LI_WINDOW
    EXPECT_EQ(IsoInitServer(c, "WINDOW", 0x7FFFFFF0u, ISO_WM_MESSAGE, ISO_EP_WINDOW, 0, 1, 0, &win),
              static_cast<APIRET>(ERROR_INVALID_PARAMETER));
#else
    EXPECT_EQ(IsoInitServer(c, "WINDOW", 1, ISO_WM_MESSAGE, ISO_EP_WINDOW, 0, 1, 0, &win),
              static_cast<APIRET>(ERROR_INVALID_FUNCTION));
#endif

    // A client that sends one message and is then killed.
    pid_t client = Spawn([] {
        ISOCONNECTION *cc = nullptr;
        ISOSESSION *s = nullptr;
        if (IsoConnect("DOOMEDCLIENT", &cc) || Open(cc, "HERE", &s))
            return 1;
        SendCode(s, LT_ECHO, "hi", 2);
        pause();
        return 0;
    });
    void *m = nullptr;
    ULONG cb = 0;
    HISO resp = nullptr;
    ASSERT_EQ(IsoReceive(srv, 10000, &m, &cb, &resp), 0u);
    EXPECT_EQ(IsoValidateRespHandle(srv, resp, 0), 0u);
    EXPECT_EQ(IsoValidateRespHandle(srv, srv, 0), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));
    // Who the client is comes from the isolator: the host part and its connection's number.
    char ws[ISO_WSID_LEN] = {};
    ASSERT_EQ(IsoQueryClientWsId(resp, ws), 0u);
    EXPECT_NE(std::strchr(ws, '.'), nullptr) << ws;
    EXPECT_EQ(IsoQueryClientWsId(srv, ws), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));
    EXPECT_EQ(IsoQueryClientWsId(resp, nullptr), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    // A client of this machine, as the isolator placed it.
    BOOL32 remote = 7;
    ASSERT_EQ(IsoQueryClientRemote(resp, &remote), 0u);
    EXPECT_EQ(remote, 0u);
    EXPECT_EQ(IsoQueryClientRemote(srv, &remote), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));
    EXPECT_EQ(IsoQueryClientRemote(resp, nullptr), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    IsoFreeMsg(srv, m);
    kill(client, SIGKILL);
    Reap(client);
    HISO lost = nullptr;
    EXPECT_EQ(IsoReceive(srv, 5000, &m, &cb, &lost), static_cast<APIRET>(ISO_RC_CLIENT_LOST));
    EXPECT_EQ(lost, resp);
    EXPECT_EQ(IsoValidateRespHandle(srv, resp, 0), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));

    // A deferred end reaches IsoRecvMsgAndEnd with its value.
    client = Spawn([] {
        ISOCONNECTION *cc = nullptr;
        ISOSESSION *s = nullptr;
        if (IsoConnect("ENDINGCLIENT", &cc) || Open(cc, "HERE", &s))
            return 1;
        return IsoDeferredEndClient(cc, s, 7) == NO_ERROR ? 0 : 2;
    });
    ASSERT_EQ(IsoRecvMsgAndEnd(srv, 10000, &m, &cb, &resp), 0u);
    auto *end = static_cast<kqz::li::proto::Control *>(m);
    EXPECT_EQ(uint16_t{end->hdr.usCode}, ISO_MSG_DEFENDCLIENT);
    EXPECT_EQ(uint32_t{end->ulValue}, 7u);
    EXPECT_EQ(IsoValidateRespHandle(srv, resp, 0), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));
    EXPECT_EQ(IsoDefEndClientProc(srv, m), 0u);
    EXPECT_EQ(Reap(client), 0);

    // IsoReceive takes an end on the way and goes on waiting.
    client = Spawn([] {
        ISOCONNECTION *cc = nullptr;
        ISOSESSION *s = nullptr;
        if (IsoConnect("POLITECLIENT", &cc) || Open(cc, "HERE", &s))
            return 1;
        if (IsoEndClient(cc, s) != NO_ERROR)
            return 2;
        return IsoDisconnect(cc) == NO_ERROR ? 0 : 3;
    });
    EXPECT_EQ(IsoReceive(srv, 1500, &m, &cb, &resp), static_cast<APIRET>(ISO_RC_TIMEOUT));
    EXPECT_EQ(Reap(client), 0);
    EXPECT_EQ(IsoEndServer(c, srv), 0u);
}

// Only the isolator's own records begin or end a session: a client's message
// that carries their codes reaches the server as a message, the session
// stays, and a request of that code is not handed on; the client's real end
// then comes as the notice it is.
TEST_F(LiSession, APartnersMessageWithANoticesCodeIsAMessage)
{
    ISOCONNECTION *c = Connect("NOTICES");
    ISOSERVER *srv = nullptr;
    ASSERT_EQ(IsoInitServer(c, "NOTICES", 0, 0, ISO_EP_QUEUE, ISO_SRV_TELLPASSED, 0, 0, &srv), 0u);
    static constexpr uint16_t kCodes[] = {ISO_MSG_INITCLIENT, ISO_MSG_ENDCLIENT,  ISO_MSG_DEFENDCLIENT,
                                          ISO_MSG_LOSTCLIENT, ISO_MSG_LOSTSERVER, kqz::li::proto::kSessionAnswer};
    pid_t client = Spawn([] {
        ISOCONNECTION *cc = nullptr;
        ISOSESSION *s = nullptr;
        if (IsoConnect("NOTICECLIENT", &cc) || Open(cc, "NOTICES", &s))
            return 1;
        // Each as long as a control record, so that none fails for its size.
        const kqz::li::proto::Control look = kqz::li::proto::NewControl(ISO_MSG_INITCLIENT);
        for (uint16_t code : kCodes) {
            const char *body = reinterpret_cast<const char *>(&look) + sizeof(ISOMSGHDR);
            if (SendCode(s, code, body, sizeof look - sizeof(ISOMSGHDR)) != NO_ERROR)
                return 2;
            void *m = nullptr;
            ULONG cb = 0;
            if (IsoReceive(s, 10000, &m, &cb, nullptr) != NO_ERROR)
                return 3;
            IsoFreeMsg(s, m);
        }
        return IsoEndClient(cc, s) == NO_ERROR ? 0 : 4;
    });
    HISO first = nullptr;
    for (uint16_t code : kCodes) {
        SCOPED_TRACE(code);
        void *m = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        ASSERT_EQ(IsoRecvMsgAndEnd(srv, 10000, &m, &cb, &resp), 0u);
        EXPECT_EQ(static_cast<ISOMSGHDR *>(m)->usCode, code);
        EXPECT_EQ(IsoIsNotice(m), 0u);
        EXPECT_EQ(IsoValidateRespHandle(srv, resp, 0), 0u) << "the session ended";
        EXPECT_EQ(IsoPassInitClient(m, resp), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
        // Nor does the end's call end the session for such a message.
        EXPECT_EQ(IsoDefEndClientProc(srv, m), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
        EXPECT_EQ(kqz::li::NoticeOf(m), kqz::li::Notice::kNone);
        EXPECT_EQ(IsoValidateRespHandle(srv, resp, 0), 0u) << "the session ended";
        if (!first)
            first = resp;
        EXPECT_EQ(resp, first) << "a message became a session of its own";
        IsoFreeMsg(srv, m);
        EXPECT_EQ(SendCode(resp, LT_ECHO, "ok", 2), 0u);
    }
    void *m = nullptr;
    ULONG cb = 0;
    HISO resp = nullptr;
    ASSERT_EQ(IsoRecvMsgAndEnd(srv, 10000, &m, &cb, &resp), 0u);
    EXPECT_EQ(static_cast<ISOMSGHDR *>(m)->usCode, ISO_MSG_ENDCLIENT);
    EXPECT_EQ(IsoIsNotice(m), 1u);
    EXPECT_EQ(kqz::li::NoticeOf(m), kqz::li::Notice::kEnd);
    EXPECT_EQ(IsoDefEndClientProc(srv, m), 0u);
    EXPECT_EQ(Reap(client), 0);
    EXPECT_EQ(IsoEndServer(c, srv), 0u);
}

TEST_F(LiSession, ServerSideEndsReachTheClient)
{
    ISOCONNECTION *c = Connect("ENDER");
    ISOSERVER *srv = nullptr;
    ASSERT_EQ(IsoInitServer(c, "ENDER", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv), 0u);
    // Each client sends one message, then waits for what comes back: the
    // first is forced out, the second loses its server with the connection.
    auto client = [](const char *name) {
        return [name] {
            ISOCONNECTION *cc = nullptr;
            ISOSESSION *s = nullptr;
            if (IsoConnect(name, &cc) || Open(cc, "ENDER", &s) || SendCode(s, LT_ECHO, "x", 1))
                return 1;
            void *m = nullptr;
            ULONG cb = 0;
            return IsoReceive(s, 10000, &m, &cb, nullptr) == ISO_RC_SERVER_LOST ? 0 : 2;
        };
    };
    pid_t first = Spawn(client("FIRST"));
    void *m = nullptr;
    ULONG cb = 0;
    HISO resp = nullptr;
    ASSERT_EQ(IsoReceive(srv, 10000, &m, &cb, &resp), 0u);
    IsoFreeMsg(srv, m);
    EXPECT_EQ(IsoForceOutClient(srv, resp), 0u);
    EXPECT_EQ(IsoForceOutClient(srv, resp), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));
    EXPECT_EQ(Reap(first), 0);

    pid_t second = Spawn(client("SECOND"));
    ASSERT_EQ(IsoReceive(srv, 10000, &m, &cb, &resp), 0u);
    IsoFreeMsg(srv, m);
    EXPECT_EQ(IsoDisconnect(c), 0u); // ends the server and its sessions
    conn_ = nullptr;
    EXPECT_EQ(Reap(second), 0);
    EXPECT_EQ(IsoValidateRespHandle(srv, resp, 0), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE));
}

TEST_F(LiSession, NetworkTableStartEntriesAndRunTimeEntries)
{
    // The START program must be in the installation's programs.
    ASSERT_EQ(symlink(LI_STARTSRV, (root + "/BIN/li_startsrv").c_str()), 0);
    WriteTable("# test table\n"
               "STARTSRV  LOCAL  QUEUE -  -  START=li_startsrv\n"
               "REMSRV    remote TCPIP host.example 5000\n"
               "BADSTART  LOCAL  QUEUE -  -  START=/bin/sh\n"
               "NOSTART   LOCAL  QUEUE -  -\n");
    setenv("KQZLITESTRETRYMS", "200", 1); // the started server has 15 x 200 ms to register
    ISOCONNECTION *c = Connect();
    char type = 0, netId[ISO_NETID_LEN], second[ISO_NETPARM_LEN];
    ASSERT_EQ(IsoGetNetID(c, "remsrv", &type, netId, second), 0u);
    EXPECT_EQ(type, 'T');
    EXPECT_STREQ(netId, "host.example");
    EXPECT_STREQ(second, "5000");
    EXPECT_EQ(IsoGetNetID(c, "NOWHERE", &type, netId, second), static_cast<APIRET>(ISO_RC_NOT_IN_TABLE));
    // A line with a path for START is not taken.
    EXPECT_EQ(IsoGetNetID(c, "BADSTART", &type, netId, second), static_cast<APIRET>(ISO_RC_NOT_IN_TABLE));

    char entry[ISO_NAME_LEN];
    ASSERT_EQ(IsoCreateNetServer(c, "KQZODAOS", 'T', "WS1", "6000", entry), 0u);
    EXPECT_STREQ(entry, "WS1.KQZODAOS");
    ASSERT_EQ(IsoGetNetID(c, entry, &type, netId, second), 0u);
    EXPECT_STREQ(netId, "WS1");
    EXPECT_STREQ(second, "6000");

    ISOSESSION *s = nullptr;
    EXPECT_EQ(IsoInitClient(c, "NOSTART", 0, 1, 0, 0, &s), static_cast<APIRET>(ISO_RC_NOT_REACHED));
    // Not registered, so the isolator starts it with its name; the client re-sends meanwhile.
    ASSERT_EQ(IsoInitClient(c, "startsrv", 0, 1, 0, 0, &s), 0u);
    EXPECT_NE(AskPid(s), 0u);
    EXPECT_EQ(IsoEndClient(c, s), 0u);
}

// A START server outlives its isolator program and registers again with the
// next one only at its next look, which a busy server makes late. A session
// asked for before then does not start a second copy: the request is told to
// wait and reaches the server that ran all along once it is back.
TEST_F(LiSession, AStartServerOfAnEndedIsolatorProgramIsNotStartedAgain)
{
    ASSERT_EQ(symlink(LI_STARTSRV, (root + "/BIN/li_startsrv").c_str()), 0);
    WriteTable("STARTSRV LOCAL QUEUE - - START=li_startsrv\n");
    setenv("KQZLITESTRETRYMS", "300", 1); // 15 x 300 ms of asking again
    ISOCONNECTION *c = Connect();
    ISOSESSION *first = nullptr;
    ASSERT_EQ(IsoInitClient(c, "startsrv", 0, 1, 0, 0, &first), 0u);
    const PID server = AskPid(first);
    ASSERT_NE(server, 0u);
    // Busy while its isolator program is killed and the next one comes up.
    const uint32_t busyMs = 1500;
    ASSERT_EQ(SendCode(first, LT_PAUSE, &busyMs, sizeof busyMs), 0u);
    PID isolator = 0;
    HQUEUE hq = 0;
    ASSERT_EQ(DosOpenQueue(&isolator, &hq, ISO_QUEUE_NAME), 0u);
    DosCloseQueue(hq);
    ASSERT_EQ(kill(static_cast<pid_t>(isolator), SIGKILL), 0);
    for (int i = 0; i < 200 && DosProcessAlive(isolator); ++i)
        DosSleep(10);
    ASSERT_FALSE(DosProcessAlive(isolator));

    // The next connection starts the next isolator program; one made while
    // the killed program's queue is still on its way out is not answered.
    ISOCONNECTION *next = nullptr;
    APIRET connected = ISO_RC_NO_ANSWER;
    for (int i = 0; i < 100 && connected == ISO_RC_NO_ANSWER; ++i)
        if ((connected = IsoConnect("NEXTCLIENT", &next)) == ISO_RC_NO_ANSWER)
            DosSleep(10);
    ASSERT_EQ(connected, 0u);
    ISOSESSION *again = nullptr;
    EXPECT_EQ(IsoInitClient(next, "startsrv", 0, 1, 0, 0, &again), 0u);
    EXPECT_EQ(AskPid(again), server) << "the session reached the server that ran all along";
    size_t launches = 0;
    for (const auto &f : std::filesystem::directory_iterator(root + "/LOG"))
        if (f.path().filename().string().starts_with("KQZOLIIS")) {
            std::ifstream in(f.path());
            for (std::string line; std::getline(in, line);)
                launches += line.find("starting li_startsrv for server STARTSRV") != std::string::npos;
        }
    EXPECT_EQ(launches, 1u);
    EXPECT_EQ(IsoEndClient(next, again), 0u);
    EXPECT_EQ(IsoDisconnect(next), 0u);
    EXPECT_EQ(IsoEndClient(c, first), 0u);
}

// An entry made at run time is its connection's: it goes when the connection
// gives it up or ends (a killed process too), never re-points an entry of the
// file or of another connection, and the isolator holds only so many.
TEST_F(LiSession, RunTimeEntriesAreTheirConnectionsAndBounded)
{
    WriteTable("WS1.KQZODAOS REMOTE TCPIP ws1 5555\n");
    ISOCONNECTION *a = Connect("ENTRIESA");
    ISOCONNECTION *b = nullptr;
    ASSERT_EQ(IsoConnect("ENTRIESB", &b), 0u);
    char type = 0, netId[ISO_NETID_LEN] = {}, second[ISO_NETPARM_LEN] = {}, entry[ISO_NAME_LEN] = {};
    auto port = [&](const char *name) {
        second[0] = '\0';
        return IsoGetNetID(a, name, &type, netId, second) == NO_ERROR ? std::string(second) : std::string("none");
    };
    // The file's entry: shared with the same fields, refused with others, never removed.
    EXPECT_EQ(IsoCreateNetServer(a, "KQZODAOS", 'T', "WS1", "6666", entry), static_cast<APIRET>(ISO_RC_NAME_TAKEN));
    ASSERT_EQ(IsoCreateNetServer(a, "KQZODAOS", 'T', "ws1", "5555", entry), 0u);
    EXPECT_STREQ(entry, "WS1.KQZODAOS");
    EXPECT_EQ(IsoDeleteNetServer(a, "WS1.KQZODAOS"), static_cast<APIRET>(ISO_RC_NOT_IN_TABLE));
    EXPECT_EQ(port("WS1.KQZODAOS"), "5555");
    // Another connection's: shared alike, refused with other fields, gone with its last holder.
    ASSERT_EQ(IsoCreateNetServer(a, "MON", 'T', "HOSTA", "7000", entry), 0u);
    EXPECT_EQ(IsoCreateNetServer(b, "MON", 'T', "HOSTA", "7001", entry), static_cast<APIRET>(ISO_RC_NAME_TAKEN));
    ASSERT_EQ(IsoCreateNetServer(b, "MON", 'T', "HOSTA", "7000", entry), 0u);
    EXPECT_EQ(IsoDeleteNetServer(a, "HOSTA.MON"), 0u);
    EXPECT_EQ(IsoDeleteNetServer(a, "HOSTA.MON"), static_cast<APIRET>(ISO_RC_NOT_IN_TABLE));
    EXPECT_EQ(port("HOSTA.MON"), "7000");
    ASSERT_EQ(IsoDisconnect(b), 0u);
    EXPECT_EQ(port("HOSTA.MON"), "none");
    // A sole holder may change its own entry.
    ASSERT_EQ(IsoCreateNetServer(a, "MON", 'T', "HOSTA", "7000", entry), 0u);
    ASSERT_EQ(IsoCreateNetServer(a, "MON", 'T', "HOSTA", "7002", entry), 0u);
    EXPECT_EQ(port("HOSTA.MON"), "7002");
    // A process that ends without giving its entry up loses it.
    pid_t child = Spawn([] {
        ISOCONNECTION *c = nullptr;
        char made[ISO_NAME_LEN] = {};
        if (IsoConnect("ENTRIESC", &c) || IsoCreateNetServer(c, "MON", 'T', "HOSTC", "7003", made))
            return 1;
        std::_Exit(0);
    });
    EXPECT_EQ(Reap(child), 0);
    for (int i = 0; i < 100 && port("HOSTC.MON") != "none"; ++i)
        DosSleep(50);
    EXPECT_EQ(port("HOSTC.MON"), "none");
    // So many at most: one more is refused until one is given up.
    for (unsigned i = 1; i < ISO_MAX_ADDED_ENTRIES; ++i)
        ASSERT_EQ(IsoCreateNetServer(a, ("MON" + std::to_string(i)).c_str(), 'T', "HOSTA", "7000", entry), 0u) << i;
    EXPECT_EQ(IsoCreateNetServer(a, "ONEMORE", 'T', "HOSTA", "7000", entry), static_cast<APIRET>(ISO_RC_NO_MEMORY));
    ASSERT_EQ(IsoDeleteNetServer(a, "HOSTA.MON1"), 0u);
    EXPECT_EQ(IsoCreateNetServer(a, "ONEMORE", 'T', "HOSTA", "7000", entry), 0u);
}

// A network table that is a FIFO, a device or a file grown without end is
// not read: the isolator program comes up with an empty table (no local
// server needs it) and its log says why; it never waits on the table.
TEST_F(LiSession, NetworkTableThatIsNoRegularFileOrTooLargeIsEmptyAndTold)
{
    const std::string table = root + "/KQZOLINT.TBL";
    const std::string entry = "REMSRV REMOTE TCPIP host.example 5000\n";
    struct Case {
        const char *what;
        std::function<void()> make;
        const char *cause;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(table.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [&] { ASSERT_EQ(symlink("/dev/zero", table.c_str()), 0); }, "not a regular file"},
        {"a file beyond 1 MiB", [&] { WriteTable(entry + std::string(1 << 20, '#') + "\n"); }, "larger than"},
    };
    auto log = [&] {
        std::string text;
        for (const auto &f : std::filesystem::directory_iterator(root + "/LOG"))
            if (f.path().filename().string().starts_with("KQZOLIIS")) {
                std::ifstream in(f.path());
                text.append(std::istreambuf_iterator<char>(in), {});
            }
        return text;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(table);
        for (const auto &f : std::filesystem::directory_iterator(root + "/LOG"))
            std::filesystem::remove(f.path());
        c.make();
        ISOCONNECTION *conn = Connect();
        ASSERT_NE(conn, nullptr);
        char type = 0, netId[ISO_NETID_LEN], second[ISO_NETPARM_LEN];
        EXPECT_EQ(IsoGetNetID(conn, "REMSRV", &type, netId, second), static_cast<APIRET>(ISO_RC_NOT_IN_TABLE));
        const std::string text = log();
        EXPECT_NE(text.find(table), std::string::npos) << text;
        EXPECT_NE(text.find(c.cause), std::string::npos) << text;
        EXPECT_EQ(IsoDisconnect(conn), 0u);
        conn_ = nullptr;
        EXPECT_EQ(StopIsolator(), 0);
    }
    // The same entry in a regular table of a sensible size is offered.
    std::filesystem::remove(table);
    WriteTable(entry);
    char type = 0, netId[ISO_NETID_LEN], second[ISO_NETPARM_LEN];
    EXPECT_EQ(IsoGetNetID(Connect(), "REMSRV", &type, netId, second), 0u);
}

TEST_F(LiSession, StopProgramEndsTheIsolatorAndAMissingOneIsReported)
{
    ISOCONNECTION *c = Connect();
    EXPECT_EQ(IsoDisconnect(c), 0u);
    conn_ = nullptr;
    EXPECT_EQ(StopIsolator(), 0);
    PID pid = 0;
    HQUEUE hq = 0;
    EXPECT_EQ(DosOpenQueue(&pid, &hq, ISO_QUEUE_NAME), static_cast<APIRET>(ERROR_QUE_NAME_NOT_EXIST));

    // An isolator program that never comes up.
    std::string fake = root + "/BIN/KQZOLIIS";
    std::ofstream(fake) << "#!/bin/sh\nexit 0\n";
    chmod(fake.c_str(), 0755);
    ISOCONNECTION *none = nullptr;
    EXPECT_EQ(IsoConnect("LATE", &none), static_cast<APIRET>(ISO_RC_NOT_STARTED));
    EXPECT_EQ(none, nullptr);
    unlink(fake.c_str());
}

// KQZISORETRYCOUNT sets how long a client waits for an isolator program that
// comes up slowly: one look is too few, many are enough.
TEST_F(LiSession, RetryCountFromTheEnvironment)
{
    setenv("KQZLITESTRETRYMS", "100", 1);
    std::string slow = root + "/BIN/KQZOLIIS";
    std::ofstream(slow) << "#!/bin/sh\nsleep 0.6\nexec " << LI_ISOLATOR << "\n";
    chmod(slow.c_str(), 0755);
    ISOCONNECTION *c = nullptr;
    setenv("KQZISORETRYCOUNT", "1", 1);
    EXPECT_EQ(IsoConnect("EARLY", &c), static_cast<APIRET>(ISO_RC_NOT_STARTED));
    // The slow one comes up meanwhile; let it, then stop it and start afresh.
    DosSleep(1500);
    EXPECT_EQ(StopIsolator(), 0);
    setenv("KQZISORETRYCOUNT", "200", 1);
    EXPECT_EQ(IsoConnect("PATIENT", &c), 0u);
    unsetenv("KQZISORETRYCOUNT");
    unlink(slow.c_str());
    conn_ = c;
}

} // namespace
