/*
 * Isolator benchmark: request/reply between a client and a server process.
 *
 *  - round trips per second of a 64-byte request and a 64-byte reply on an
 *    isolator session (IsoAllocMsg, IsoSend, IsoReceive on both sides),
 *    against the same ping-pong over a raw Unix-domain SOCK_SEQPACKET
 *    socketpair between two processes. Goal: at least half the raw rate.
 *  - the time to move an 8 MiB message to the server and get a small
 *    acknowledgement back (the server touches every page of it); filling the
 *    message is not timed.
 *  - short sessions per second: a session opened, one 64-byte round trip on
 *    it, and the session ended, as a library server's transaction uses an
 *    object server and an object server the request daemon; a figure, with
 *    the median time of one IsoInitClient2 and of one IsoEndClient.
 *
 *  - request/reply round trips with a server on "another machine": two
 *    isolator programs on two roots of this machine carry the session over
 *    loopback TCP, against a raw TCP connection between two processes.
 *
 * kqz_bench_li --sessions: the short sessions only (for profiling them).
 *
 * Each figure is the median of several runs. It starts its own isolator
 * under a temporary root and stops it at the end. The client runs on the
 * first allowed CPU and the server on the second, as the kernel benchmark
 * does; KQZLIBENCH_NOPIN=1 leaves the placement to the scheduler, which
 * changes the figures more than anything measured here (print both).
 */
#include "seclink.h"
#include "benchpin.h"
#include "benchroot.h"
#include "kqzli.h"

#include "kqz/dos.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kSmall = 64;
constexpr ULONG kBig = 8u << 20;
constexpr int kRuns = 5;
constexpr int kTrips = 20000;
constexpr int kBigMoves = 10;
constexpr int kShortSessions = 2000;
constexpr uint16_t kQuit = 259;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void Pin(int which)
{
    if (!std::getenv("KQZLIBENCH_NOPIN"))
        kqz::benchpin::Pin(which);
}

int Server(const char *name = "BENCH")
{
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *srv = nullptr;
    if (IsoConnect("BENCH.SERVER", &conn) != NO_ERROR ||
        IsoInitServer(conn, name, 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv) != NO_ERROR)
        return 1;
    // Pinned only now: the isolator program that the connection started
    // keeps the placement it was born with.
    Pin(1);
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO resp = nullptr;
        APIRET rc = IsoReceive(srv, 60000, &msg, &cb, &resp);
        if (rc != NO_ERROR)
            break;
        uint16_t code = static_cast<ISOMSGHDR *>(msg)->usCode;
        if (code == kQuit) {
            IsoFreeMsg(srv, msg);
            break;
        }
        // Touch every page of a large message, as a reader of it would.
        unsigned sum = 0;
        for (ULONG i = 0; i < cb; i += 4096)
            sum += static_cast<unsigned char *>(msg)[i];
        ULONG cbReply = std::min(cb, kSmall);
        auto *reply = static_cast<unsigned char *>(IsoAllocMsg(resp, code, cbReply));
        if (!reply)
            break;
        std::memcpy(reply + sizeof(ISOMSGHDR), static_cast<unsigned char *>(msg) + sizeof(ISOMSGHDR),
                    cbReply - sizeof(ISOMSGHDR));
        reply[cbReply - 1] = static_cast<unsigned char>(sum);
        IsoFreeMsg(srv, msg);
        if (IsoSend(resp, 0, cbReply, reply, ISO_SEND_WHOLE) != NO_ERROR)
            break;
    }
    IsoEndServer(conn, srv);
    IsoDisconnect(conn);
    return 0;
}

// Ends the server of a session, and the session.
void QuitServer(ISOCONNECTION *conn, ISOSESSION *s)
{
    auto *q = IsoAllocMsg(s, kQuit, sizeof(ISOMSGHDR));
    if (q && IsoSend(s, 0, sizeof(ISOMSGHDR), q, ISO_SEND_WHOLE) != NO_ERROR)
        IsoFreeMsg(s, q);
    IsoEndClient(conn, s);
}

bool Trip(ISOSESSION *s, ULONG cb)
{
    auto *m = static_cast<unsigned char *>(IsoAllocMsg(s, ISO_MSG_DATA, cb));
    if (!m)
        return false;
    std::memset(m + sizeof(ISOMSGHDR), 0x5A, std::min(cb, kSmall) - sizeof(ISOMSGHDR));
    if (IsoSend(s, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR)
        return false;
    void *r = nullptr;
    ULONG cbr = 0;
    if (IsoReceive(s, 10000, &r, &cbr, nullptr) != NO_ERROR)
        return false;
    IsoFreeMsg(s, r);
    return true;
}

double IsolatorRate(ISOSESSION *s)
{
    auto t0 = Clock::now();
    for (int i = 0; i < kTrips; ++i)
        if (!Trip(s, kSmall))
            return 0;
    return kTrips / std::chrono::duration<double>(Clock::now() - t0).count();
}

struct ShortSessions {
    double rate = 0;   // sessions per second; 0 when one failed
    double openUs = 0; // the median IsoInitClient2
    double endUs = 0;  // the median IsoEndClient
};

// Sessions opened, used once and ended.
ShortSessions ShortSessionRun(ISOCONNECTION *conn)
{
    std::vector<double> open, end;
    auto us = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::micro>(to - from).count();
    };
    auto t0 = Clock::now();
    for (int i = 0; i < kShortSessions; ++i) {
        char name[] = "BENCH";
        ISOSESSION *s = nullptr;
        const auto a = Clock::now();
        if (IsoInitClient2(conn, name, nullptr, 1, 0, 0, &s, ISO_PRIORITY_NONE, 5000) != NO_ERROR)
            return {};
        const auto b = Clock::now();
        const bool trip = Trip(s, kSmall);
        const auto c = Clock::now();
        if (IsoEndClient(conn, s) != NO_ERROR || !trip)
            return {};
        open.push_back(us(a, b));
        end.push_back(us(c, Clock::now()));
    }
    return {kShortSessions / std::chrono::duration<double>(Clock::now() - t0).count(), Median(open), Median(end)};
}

void PrintShortSessions(ISOCONNECTION *conn, int runs)
{
    std::vector<ShortSessions> got;
    for (int r = 0; r < runs; ++r)
        got.push_back(ShortSessionRun(conn));
    std::sort(got.begin(), got.end(), [](const ShortSessions &a, const ShortSessions &b) { return a.rate < b.rate; });
    const ShortSessions &m = got[got.size() / 2];
    std::printf("short sessions (open, one round trip, end):       %.0f/s (open %.1f us, end %.1f us)\n", m.rate,
                m.openUs, m.endUs);
}

double BigMoveMs(ISOSESSION *s)
{
    std::vector<double> ms;
    for (int i = 0; i < kBigMoves; ++i) {
        auto *m = static_cast<unsigned char *>(IsoAllocMsg(s, ISO_MSG_DATA, kBig));
        if (!m)
            return -1;
        for (ULONG j = sizeof(ISOMSGHDR); j < kBig; j += 64)
            m[j] = static_cast<unsigned char>(j);
        auto t0 = Clock::now();
        if (IsoSend(s, 0, kBig, m, ISO_SEND_WHOLE) != NO_ERROR)
            return -1;
        void *r = nullptr;
        ULONG cbr = 0;
        if (IsoReceive(s, 10000, &r, &cbr, nullptr) != NO_ERROR)
            return -1;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        IsoFreeMsg(s, r);
    }
    return Median(ms);
}

double RawRate()
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0)
        return 0;
    pid_t pid = fork();
    if (pid == 0) {
        Pin(1);
        close(sv[0]);
        char buf[kSmall];
        for (;;) {
            ssize_t n = recv(sv[1], buf, sizeof buf, 0);
            if (n <= 0 || send(sv[1], buf, n, 0) != n)
                _exit(0);
        }
    }
    close(sv[1]);
    char buf[kSmall] = {};
    auto t0 = Clock::now();
    for (int i = 0; i < kTrips; ++i) {
        if (send(sv[0], buf, sizeof buf, 0) != static_cast<ssize_t>(sizeof buf) ||
            recv(sv[0], buf, sizeof buf, 0) != static_cast<ssize_t>(sizeof buf))
            break;
    }
    double rate = kTrips / std::chrono::duration<double>(Clock::now() - t0).count();
    close(sv[0]);
    waitpid(pid, nullptr, 0);
    return rate;
}

uint16_t FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The same ping-pong over a loopback TCP connection.
double RawTcpRate()
{
    int lfd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(lfd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(lfd, 1) != 0 ||
        getsockname(lfd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
        return 0;
    pid_t pid = fork();
    if (pid == 0) {
        Pin(1);
        int fd = accept(lfd, nullptr, nullptr);
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        char buf[kSmall];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, MSG_WAITALL);
            if (n <= 0 || send(fd, buf, n, 0) != n)
                _exit(0);
        }
    }
    close(lfd);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
        return 0;
    char buf[kSmall] = {};
    auto t0 = Clock::now();
    for (int i = 0; i < kTrips; ++i) {
        if (send(fd, buf, sizeof buf, 0) != static_cast<ssize_t>(sizeof buf) ||
            recv(fd, buf, sizeof buf, MSG_WAITALL) != static_cast<ssize_t>(sizeof buf))
            break;
    }
    double rate = kTrips / std::chrono::duration<double>(Clock::now() - t0).count();
    close(fd);
    waitpid(pid, nullptr, 0);
    return rate;
}

std::string MakeRoot(const char *tmplText)
{
    std::string tmpl = tmplText;
    if (!mkdtemp(tmpl.data()))
        return "";
    for (const char *sub : {"BIN", "DLL", "LOG"})
        std::filesystem::create_directories(tmpl + "/" + sub);
    return tmpl;
}

// The transport under the isolator alone, for reference: a 64-byte element
// to the other process's queue and back.
double KernelQueueRate()
{
    HQUEUE mine = 0;
    if (DosCreateQueue(&mine, QUE_PRIORITY, "\\QUEUES\\LIBENCHA") != NO_ERROR)
        return 0;
    pid_t pid = fork();
    if (pid == 0) {
        Pin(1);
        HQUEUE other = 0, back = 0;
        PID owner = 0;
        if (DosCreateQueue(&other, QUE_PRIORITY, "\\QUEUES\\LIBENCHB") != NO_ERROR ||
            DosOpenQueue(&owner, &back, "\\QUEUES\\LIBENCHA") != NO_ERROR)
            _exit(1);
        for (;;) {
            REQUESTDATA req{};
            ULONG cb = 0, prio = 0;
            void *p = nullptr;
            if (DosReadQueueTimed(other, &req, &cb, &p, 10000, &prio) != NO_ERROR || cb != kSmall)
                _exit(0);
            DosWriteQueue(back, 1, cb, p, 0);
            DosFreeMem(p);
        }
    }
    HQUEUE to = 0;
    PID owner = 0;
    for (int i = 0; i < 1000 && DosOpenQueue(&owner, &to, "\\QUEUES\\LIBENCHB") != NO_ERROR; ++i)
        DosSleep(5);
    char buf[kSmall] = {};
    auto trip = [&] {
        REQUESTDATA req{};
        ULONG cb = 0, prio = 0;
        void *p = nullptr;
        if (DosWriteQueue(to, 1, sizeof buf, buf, 0) != NO_ERROR ||
            DosReadQueueTimed(mine, &req, &cb, &p, 10000, &prio) != NO_ERROR)
            return false;
        DosFreeMem(p);
        return true;
    };
    for (int i = 0; i < 1000; ++i)
        trip();
    auto t0 = Clock::now();
    for (int i = 0; i < kTrips; ++i)
        if (!trip())
            break;
    double rate = kTrips / std::chrono::duration<double>(Clock::now() - t0).count();
    DosWriteQueue(to, 1, 1, buf, 0); // a short element ends the partner
    DosCloseQueue(to);
    waitpid(pid, nullptr, 0);
    DosCloseQueue(mine);
    return rate;
}

// Round trips with the server on the far root, through both isolator
// programs and a TCP connection, against raw TCP.
void RemoteFigures(ISOCONNECTION *conn)
{
    ISOSESSION *s = nullptr;
    char name[] = "RBENCH";
    APIRET rc = ISO_RC_NOT_REACHED;
    for (int i = 0; i < 400 && (rc == ISO_RC_NOT_REACHED || rc == ISO_RC_NOT_IN_TABLE); ++i) {
        rc = IsoInitClient2(conn, name, nullptr, 1, 0, 0, &s, ISO_PRIORITY_NONE, 5000);
        if (rc != NO_ERROR)
            DosSleep(25);
    }
    if (rc != NO_ERROR) {
        std::fprintf(stderr, "li_bench: no session with the far server (%u)\n", rc);
        return;
    }
    for (int i = 0; i < 1000; ++i)
        Trip(s, kSmall);
    std::vector<double> iso, raw;
    for (int r = 0; r < kRuns; ++r) {
        iso.push_back(IsolatorRate(s));
        raw.push_back(RawTcpRate());
    }
    std::printf("over TCP through two isolator programs (64 bytes): %.0f/s\n", Median(iso));
    std::printf("raw loopback TCP round trips (64 bytes):           %.0f/s\n", Median(raw));
    std::printf("remote isolator / raw TCP: %.2f\n", Median(iso) / Median(raw));
    QuitServer(conn, s);
}

} // namespace

int main(int argc, char **argv)
{
    const bool sessionsOnly = argc == 2 && std::strcmp(argv[1], "--sessions") == 0;
    kqz::benchpin::TakeAllowedCpus();
    std::string root = MakeRoot("/tmp/kqzlibench-XXXXXX"), far = MakeRoot("/tmp/kqzlibenchfar-XXXXXX");
    if (root.empty() || far.empty())
        return 1;
    const std::string port = std::to_string(FreePort());
    std::ofstream(root + "/KQZOLINT.TBL") << "RBENCH REMOTE TCPIP 127.0.0.1 " << port << "\n";
    std::ofstream(far + "/KQZOLINT.TBL") << "RBENCH LOCAL TCPIP - " << port << "\n";
    // The two roots are machines of one network: one network key for both.
    const kqz::li::link::Key key = kqz::li::link::NewKey();
    for (const std::string &r : {root, far})
        if (kqz::li::link::WriteKey(r + "/" + kqz::li::link::kKeyFile, key) != kqz::li::link::KeyRc::kOk)
            return 1;
    setenv("KQZROOT", root.c_str(), 1);

    // The isolator first, on its own, so that neither side of the benchmark
    // is its parent.
    {
        const char *argv[] = {nullptr};
        RESULTCODES res{};
        char obj[256];
        DosExecPgm(obj, sizeof obj, EXEC_BACKGROUND, argv, nullptr, &res, "KQZOLIIS");
        PID pid = 0;
        HQUEUE hq = 0;
        for (int i = 0; i < 400 && DosOpenQueue(&pid, &hq, ISO_QUEUE_NAME) != NO_ERROR; ++i)
            DosSleep(10);
        DosCloseQueue(hq);
    }
    pid_t server = fork();
    if (server == 0)
        _exit(Server());
    pid_t farServer = fork();
    if (farServer == 0) {
        setenv("KQZROOT", far.c_str(), 1);
        _exit(Server("RBENCH"));
    }
    Pin(0);
    ISOCONNECTION *conn = nullptr;
    ISOSESSION *s = nullptr;
    int status = 1;
    if (IsoConnect("BENCH.CLIENT", &conn) == NO_ERROR) {
        char name[] = "BENCH";
        APIRET rc = ISO_RC_NOT_IN_TABLE;
        for (int i = 0; i < 400 && rc == ISO_RC_NOT_IN_TABLE; ++i) {
            rc = IsoInitClient2(conn, name, nullptr, 1, 0, 0, &s, ISO_PRIORITY_NONE, 5000);
            if (rc == ISO_RC_NOT_IN_TABLE)
                DosSleep(25);
        }
        if (rc == NO_ERROR && sessionsOnly) {
            PrintShortSessions(conn, kRuns);
            status = 0;
            QuitServer(conn, s);
        } else if (rc == NO_ERROR) {
            for (int i = 0; i < 1000; ++i)
                Trip(s, kSmall);
            std::vector<double> iso, raw, kq;
            for (int r = 0; r < kRuns; ++r) {
                iso.push_back(IsolatorRate(s));
                raw.push_back(RawRate());
                kq.push_back(KernelQueueRate());
            }
            double isoRate = Median(iso), rawRate = Median(raw);
            double bigMs = BigMoveMs(s);
            std::printf("placement: %s\n", std::getenv("KQZLIBENCH_NOPIN") ? "left to the scheduler"
                                                                           : "client and server pinned to two CPUs");
            std::printf("isolator round trips (64-byte request and reply): %.0f/s\n", isoRate);
            std::printf("raw socketpair round trips (64 bytes):            %.0f/s\n", rawRate);
            std::printf("for reference, kernel queues alone (64 bytes):    %.0f/s\n", Median(kq));
            std::printf("isolator / raw: %.2f (goal: at least 0.50) %s\n", isoRate / rawRate,
                        isoRate * 2 >= rawRate ? "met" : "NOT MET");
            std::printf("8 MiB message to the server and its acknowledgement: %.3f ms\n", bigMs);
            PrintShortSessions(conn, 1);
            RemoteFigures(conn);
            status = 0;
            QuitServer(conn, s);
        } else {
            std::fprintf(stderr, "li_bench: no session (%u)\n", rc);
        }
        IsoDisconnect(conn);
    } else {
        std::fprintf(stderr, "li_bench: no isolator\n");
    }
    waitpid(server, nullptr, 0);
    kill(farServer, SIGTERM);
    waitpid(farServer, nullptr, 0);
    for (const std::string &r : {far, root}) {
        setenv("KQZROOT", r.c_str(), 1);
        kqz::benchroot::Remove(r);
    }
    return status;
}
