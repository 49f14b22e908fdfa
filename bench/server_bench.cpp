/*
 * Library-server benchmark: the program KQZOLLMN with eight processors, run
 * under a temporary root (offscreen, unattended) on a fresh library, on
 * SQLite and, when KQZ_TEST_PG names a server, on PostgreSQL.
 *
 *  (1) orders per second from 8 and 32 clients for the two order mixes of the
 *      security-orders benchmark, against the same statement functions called
 *      bare on as many threads. With more clients than processors a client
 *      cannot keep its session: each client logs on in a new session and sends
 *      a run of blocks in it (kBlocksPerSession), so clients take turns through
 *      the distributor as a request daemon's would; the logons' time counts,
 *      their orders do not. Goals: 0.25 of the bare rate for (a), 0.5 for (b).
 *  (2) logons per second (a new session through the distributor, a connect
 *      order that logs on, a log-off order) from 8 and 32 clients, with the
 *      bare password verification of the same hash on eight threads beside
 *      them; the same patron again (goal 0.5 of (3)). Processors remember a
 *      verification, so one patron gives first logons only in each
 *      processor's first round: the first-logon goal needs many patrons.
 *  (3) session hand-outs per second: sessions that send only an
 *      end-transaction order.
 * One verification's time is printed with (2).
 *
 * Clients are threads of this process, each with its own isolator connection.
 */
#include "adminmix.h"
#include "benchlibrary.h"

#include "kqzlibdb.h"
#include "kqzllcm.h"

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kqz::adminmix;
namespace chkit = kqz::chkit;
using Clock = std::chrono::steady_clock;

constexpr const char *kServer = "BENCHSRV";
constexpr const char *kAdminPw = "benchsrv";
constexpr double kSeconds = 3.0;
constexpr int kProcessors = 8;
constexpr int kBlocksPerSession = 200;
constexpr ULONG kOpenMs = 60000;

// One client's session to the server's public endpoint.
class Session {
public:
    explicit Session(int i) : name_("BCLI" + std::to_string(DosQueryPid()) + "_" + std::to_string(i)) {}
    ~Session()
    {
        Close();
        if (conn_)
            (void)IsoDisconnect(conn_);
    }
    bool Open()
    {
        Close();
        if (!conn_ && IsoConnect(name_.c_str(), &conn_) != NO_ERROR)
            return false;
        char server[ISO_NAME_LEN] = {};
        std::strncpy(server, kServer, sizeof server - 1);
        return IsoInitClient2(conn_, server, nullptr, ISO_EP_QUEUE, 0, 0, &session_, ISO_PRIORITY_NONE, kOpenMs) ==
               NO_ERROR;
    }
    void Close()
    {
        if (session_)
            (void)IsoEndClient(conn_, session_);
        session_ = nullptr;
    }
    bool open() const { return session_ != nullptr; }
    // One request block and its replies, all with return code 0 unless anyCode.
    bool Exchange(const std::string &block, size_t replies, bool anyCode = false)
    {
        const ULONG cb = static_cast<ULONG>(sizeof(ISOMSGHDR) + block.size());
        auto *m = static_cast<char *>(IsoAllocMsg(session_, ISO_MSG_DATA, cb));
        if (!m)
            return false;
        std::memcpy(m + sizeof(ISOMSGHDR), block.data(), block.size());
        if (IsoSend(session_, 0, cb, m, ISO_SEND_WHOLE) != NO_ERROR) {
            (void)IsoFreeMsg(session_, m);
            return false;
        }
        void *r = nullptr;
        ULONG rcb = 0;
        if (IsoReceive(session_, kOpenMs, &r, &rcb, nullptr) != NO_ERROR)
            return false;
        const std::string reply(static_cast<char *>(r), rcb);
        (void)IsoFreeMsg(session_, r);
        std::vector<chkit::Reply> out;
        if (!chkit::Replies(reply, out) || out.size() != replies)
            return false;
        for (const chkit::Reply &x : out)
            if (x.rc != 0 && !anyCode)
                return false;
        return true;
    }

private:
    std::string name_;
    ISOCONNECTION *conn_ = nullptr;
    ISOSESSION *session_ = nullptr;
};

std::string Logon()
{
    return chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
}
std::string Logoff()
{
    return chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", nullptr, '1')});
}

// The server program under the run's root, until the run ends.
class Server {
public:
    bool Start()
    {
        // The jobber program, or the main program's tests' stand-in until it is built.
        char found[512];
        if (KqzFindRootFile("BIN", "KQZOLLJB", found, sizeof found) != NO_ERROR) {
            const std::filesystem::path standin = std::filesystem::path(KQZ_BENCH_BUILD_DIR) / "tests/kqzlljbstandin";
            std::error_code ec;
            std::filesystem::copy_file(standin, std::string(getenv("KQZROOT")) + "/BIN/KQZOLLJB", ec);
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        const char *argv[] = {kServer, nullptr};
        RESULTCODES res{};
        char obj[64];
        if (DosExecPgm(obj, sizeof obj, EXEC_ASYNC, argv, nullptr, &res, "KQZOLLMN") != NO_ERROR)
            return false;
        pid_ = res.codeTerminate;
        // Up once a session is taken.
        Session probe(999);
        const auto end = Clock::now() + std::chrono::seconds(120);
        while (Clock::now() < end) {
            if (probe.Open() && probe.Exchange(chkit::EndTransactionOrder('1'), 1, true))
                return true;
            DosSleep(200);
        }
        return false;
    }
    ~Server()
    {
        if (!pid_)
            return;
        (void)DosKillProcess(DKP_PROCESS, pid_);
        RESULTCODES res{};
        PID got = 0;
        (void)DosWaitChild(DCWA_PROCESS, 0, &res, &got, pid_);
    }

private:
    PID pid_ = 0;
};

struct Mix {
    double orders = -1, bare = -1;
    long failed = 0, bareFailed = 0;
};

// A library of the run with its processors and the users of the mixes.
bool Prepare(int clients)
{
    bool ok = true;
    for (int i = 0; ok && i < clients; ++i)
        ok = LdbInsertPatrons(nullptr, 1000 + i, Client(i).c_str(), "        ", 1, 3, 1, 0, 0, 0, 1, 1, 0,
                              "9999-12-31") == 0;
    ok = ok && kqz::sql::ExecuteImmediate("UPDATE QDTCNTL SET PROCESSMAX = " + std::to_string(kProcessors)) == 0;
    return ok && LdbCommit() == 0;
}

Mix MeasureMix(Load load, int clients, const std::string &pg)
{
    Mix f;
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzsrvbench", "kqzsrvbench", pg);
    Server server;
    if (!run.ok() || !Prepare(clients) || !server.Start())
        return f;
    std::vector<std::unique_ptr<Session>> cs;
    std::vector<int> used(static_cast<size_t>(clients), kBlocksPerSession);
    for (int i = 0; i < clients; ++i)
        cs.push_back(std::make_unique<Session>(i));
    int perBlock = 0;
    std::vector<std::string> blocks;
    for (int i = 0; i < clients; ++i)
        blocks.push_back(LoadBlock(load, i, &perBlock));
    // Once the time is up every client gives its session back, so that the
    // clients still waiting for one are served and the run can end.
    const auto over = Clock::now() + std::chrono::milliseconds(300) + std::chrono::duration<double>(kSeconds);
    const double rate = kqz::benchlibrary::Clocked(
        clients, kSeconds,
        [&](int i) {
            Session &c = *cs[static_cast<size_t>(i)];
            int &n = used[static_cast<size_t>(i)];
            if (n >= kBlocksPerSession || !c.open()) {
                if (!c.Open() || !c.Exchange(Logon(), 2))
                    return false;
                n = 0;
            }
            ++n;
            const bool ok = c.Exchange(blocks[static_cast<size_t>(i)], static_cast<size_t>(perBlock));
            if (Clock::now() >= over)
                c.Close();
            return ok;
        },
        &f.failed);
    f.orders = rate * perBlock;
    cs.clear();
    std::vector<std::unique_ptr<LS_SESSION_DATA>> sessions;
    for (int i = 0; i < clients; ++i)
        sessions.push_back(std::make_unique<LS_SESSION_DATA>());
    const double bare = kqz::benchlibrary::Clocked(
        clients, kSeconds,
        [&](int i) {
            thread_local bool started = false;
            if (!started) {
                started = true;
                if (LdbStartUsingDatabase(kServer, 'S') != 0)
                    return false;
            }
            return BareBlock(sessions[static_cast<size_t>(i)].get(), load, i) == 0;
        },
        &f.bareFailed);
    f.bare = bare * perBlock;
    return f;
}

struct Logons {
    double first = -1, again = -1, handouts = -1, bare = -1, verifyMs = -1;
    long failed = 0;
};

Logons MeasureLogons(int clients, const std::string &pg)
{
    Logons f;
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzsrvbench", "kqzsrvbench", pg);
    Server server;
    if (!run.ok() || !Prepare(0) || !server.Start())
        return f;
    std::vector<std::unique_ptr<Session>> cs;
    for (int i = 0; i < clients; ++i)
        cs.push_back(std::make_unique<Session>(i));
    auto logon = [&](int i) {
        Session &c = *cs[static_cast<size_t>(i)];
        const bool ok = c.Open() && c.Exchange(Logon(), 2) && c.Exchange(Logoff(), 1);
        c.Close();
        return ok;
    };
    long bad = 0;
    f.first = kqz::benchlibrary::Clocked(clients, kSeconds, logon, &bad);
    f.failed += bad;
    f.again = kqz::benchlibrary::Clocked(clients, kSeconds, logon, &bad);
    f.failed += bad;
    f.handouts = kqz::benchlibrary::Clocked(
        clients, kSeconds,
        [&](int i) {
            Session &c = *cs[static_cast<size_t>(i)];
            const bool ok = c.Open() && c.Exchange(chkit::EndTransactionOrder('1'), 1, true);
            c.Close();
            return ok;
        },
        &bad);
    f.failed += bad;
    // The bare verification of a hash made as the library makes them.
    uint8_t enciphered[8] = {};
    (void)kqz::libdb::EncipherPassword(kAdminPw, enciphered);
    const std::string hash = kqz::libdb::HashPassword(std::span<const uint8_t, 8>(enciphered));
    const auto t0 = Clock::now();
    const bool one = kqz::libdb::VerifyPassword(hash, std::span<const uint8_t, 8>(enciphered));
    f.verifyMs = one ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : -1;
    f.bare = kqz::benchlibrary::Clocked(
        kProcessors, kSeconds,
        [&](int) { return kqz::libdb::VerifyPassword(hash, std::span<const uint8_t, 8>(enciphered)); }, &bad);
    return f;
}

const char *Verdict(double ratio, double goal)
{
    return ratio >= goal ? "met" : "missed";
}

void MixLine(const char *backend, Load load, int clients, const Mix &f)
{
    const char *what = load == Load::kQuery ? "(1a) 29 x 2123 + end" : "(1b) define/delete + end";
    if (f.orders < 0 || f.bare <= 0) {
        std::printf("  %-10s %-25s %2d clients: could not be set up\n", backend, what, clients);
        return;
    }
    const double goal = load == Load::kQuery ? 0.25 : 0.5;
    const double ratio = f.orders / f.bare;
    std::printf("  %-10s %-25s %2d clients: %8.0f orders/s, bare %8.0f/s, ratio %.2f (goal %.2f: %s)", backend, what,
                clients, f.orders, f.bare, ratio, goal, Verdict(ratio, goal));
    if (f.failed || f.bareFailed)
        std::printf(" [failed: %ld through the server, %ld bare]", f.failed, f.bareFailed);
    std::printf("\n");
}

void LogonLines(const char *backend, int clients, const Logons &f)
{
    if (f.first < 0 || f.bare <= 0 || f.handouts <= 0) {
        std::printf("  %-10s (2) logons %2d clients: could not be set up\n", backend, clients);
        return;
    }
    // Every processor verifies a patron once and then remembers it, so after the
    // first round of each processor the logons of this run are repeated ones: the
    // first-logon goal is not judged here.
    std::printf("  %-10s (2) logons, first round %2d clients: %7.1f/s (each processor verifies once); bare "
                "verification on %d threads %7.1f/s; one verification %.1f ms\n",
                backend, clients, f.first, kProcessors, f.bare, f.verifyMs);
    std::printf("  %-10s (2) repeated logons  %2d clients: %7.1f/s, end-transaction sessions %7.1f/s, ratio %.2f "
                "(goal 0.50: %s)\n",
                backend, clients, f.again, f.handouts, f.again / f.handouts, Verdict(f.again / f.handouts, 0.5));
    std::printf("  %-10s (3) session hand-outs %2d clients: %7.1f/s", backend, clients, f.handouts);
    if (f.failed)
        std::printf(" [failed rounds: %ld]", f.failed);
    std::printf("\n");
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("KQZLITESTRETRYMS", "50", 1);
    std::printf("kqz_bench_server: KQZOLLMN with %d processors, %.0f s per figure\n", kProcessors, kSeconds);
    const char *pg = std::getenv("KQZ_TEST_PG");
    std::vector<std::pair<const char *, std::string>> backends = {{"SQLite", ""}};
    if (pg && *pg)
        backends.push_back({"PostgreSQL", pg});
    for (const auto &[name, conn] : backends) {
        for (Load load : {Load::kQuery, Load::kDefine})
            for (int n : {8, 32})
                MixLine(name, load, n, MeasureMix(load, n, conn));
        for (int n : {8, 32})
            LogonLines(name, n, MeasureLogons(n, conn));
    }
    if (!pg || !*pg)
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    std::printf("  (3) statistics cycle of KQZOUTDB: not measured here until the utility program is built\n");
    return 0;
}
