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
 *      order that logs on, a log-off order) from 8 and 32 clients. First
 *      logons: every round takes a patron of its own that no processor has
 *      verified yet (kFirstPatrons of them, all with a real hash), against
 *      the bare verification of such a hash on eight threads (goal 0.6).
 *      Repeated logons: the same patron again, which each processor verified
 *      once and then remembers (goal 0.5 of (3)).
 *  (3) session hand-outs per second: sessions that send only an
 *      end-transaction order; and a statistics cycle of KQZOUTDB over the
 *      library's tables, run as the sub-server runs it: "runstats" until it
 *      exits 20000, "count", "bind".
 * One verification's time is printed with (2).
 * Clients are threads of this process, each with its own isolator connection.
 */
#include "adminmix.h"
#include "benchlibrary.h"
#include "benchserver.h"

#include "kqzlibdb.h"
#include "kqzllcm.h"

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"

#include <algorithm>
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
// Patrons for first logons: more than eight processors can verify in a figure's time.
constexpr int kFirstPatrons = 1500;
constexpr int32_t kFirstPatronId = 20000;

// One client's session to the server's public endpoint.
class Session : public kqz::benchserver::Session {
public:
    explicit Session(int i) : kqz::benchserver::Session(kServer, i) {}
};

std::string Logon(const char *patron = "KQZADMIN")
{
    return chkit::Block({chkit::ConnectOrder(patron, kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
}
std::string Logoff(const char *patron = "KQZADMIN")
{
    return chkit::Block({chkit::ConnectOrder(patron, kAdminPw, "W1", nullptr, '1')});
}

// The server program under the run's root, until the run ends.
class Server : public kqz::benchserver::Program {
public:
    bool Start() { return kqz::benchserver::Program::Start(kServer); }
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
    const double bare = BareRate(kServer, load, clients, kSeconds, &f.bareFailed);
    f.bare = bare * perBlock;
    return f;
}

struct Logons {
    double first = -1, again = -1, handouts = -1, bare = -1, verifyMs = -1;
    long failed = 0, firstFailed = 0;
    int firstUsed = 0;
};

std::string FirstPatron(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "FL%05d", i);
    return name;
}

// The first-logon patrons, each with the administrator's password under a hash made as
// the library makes them. They share one hash text: a verification record is the
// patron's own, so each still costs one verification.
bool PrepareFirstPatrons(const std::string &hash)
{
    bool ok = true;
    for (int i = 0; ok && i < kFirstPatrons; ++i)
        ok = LdbInsertPatrons(nullptr, kFirstPatronId + i, FirstPatron(i).c_str(), "        ", 1, 3, 1, 0, 0, 0, 1, 1,
                              0, "9999-12-31") == 0;
    ok = ok && kqz::sql::ExecuteImmediate("UPDATE QDTPATRONS SET PASSWORD = '" + hash +
                                          "' WHERE USERID >= " + std::to_string(kFirstPatronId)) == 0;
    return ok && LdbCommit() == 0;
}

Logons MeasureLogons(int clients, const std::string &pg)
{
    Logons f;
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzsrvbench", "kqzsrvbench", pg);
    Server server;
    uint8_t enciphered[8] = {};
    (void)kqz::libdb::EncipherPassword(kAdminPw, enciphered);
    const std::string hash = kqz::libdb::HashPassword(std::span<const uint8_t, 8>(enciphered));
    if (!run.ok() || hash.empty() || !Prepare(0) || !PrepareFirstPatrons(hash) || !server.Start())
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
    std::atomic<int> nextPatron{0};
    f.first = kqz::benchlibrary::Clocked(
        clients, kSeconds,
        [&](int i) {
            const int p = nextPatron++;
            if (p >= kFirstPatrons)
                return false;
            const std::string name = FirstPatron(p);
            Session &c = *cs[static_cast<size_t>(i)];
            const bool ok = c.Open() && c.Exchange(Logon(name.c_str()), 2) && c.Exchange(Logoff(name.c_str()), 1);
            c.Close();
            return ok;
        },
        &bad);
    f.firstFailed = bad;
    f.firstUsed = std::min(nextPatron.load(), kFirstPatrons);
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
    // The bare verification of the same hash.
    const auto t0 = Clock::now();
    const bool one = kqz::libdb::VerifyPassword(hash, std::span<const uint8_t, 8>(enciphered));
    f.verifyMs = one ? std::chrono::duration<double, std::milli>(Clock::now() - t0).count() : -1;
    f.bare = kqz::benchlibrary::Clocked(
        kProcessors, kSeconds,
        [&](int) { return kqz::libdb::VerifyPassword(hash, std::span<const uint8_t, 8>(enciphered)); }, &bad);
    return f;
}

struct Cycle {
    double ms = -1;
    int runs = 0;
    unsigned long count = 0, bind = 0;
    std::string failure;
};

// One run of the database utility program as the sub-server starts it: its exit code, or
// ~0 when it did not end by exit.
unsigned long RunUtility(const char *verb)
{
    const char *argv[] = {kServer, verb, nullptr};
    RESULTCODES res{};
    char obj[CCHMAXPATH];
    if (DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, "KQZOUTDB") != NO_ERROR ||
        res.codeTerminate != TC_EXIT)
        return ~0ul;
    return res.codeResult;
}

// A statistics cycle over a fresh library's registered tables: "runstats" until none is
// left (20000), "count", and "bind" of the server's packages, which starts the next cycle.
Cycle MeasureStatistics(const std::string &pg)
{
    constexpr unsigned long kNothingLeft = 20000;
    Cycle f;
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzsrvbench", "kqzsrvbench", pg);
    if (!run.ok() || LdbCommit() != 0) {
        f.failure = "library not made";
        return f;
    }
    // The server's bind files and the default bind list, as the database creation leaves them.
    const std::filesystem::path bind = std::filesystem::path(getenv("KQZROOT")) / "BIND";
    std::error_code ec;
    std::filesystem::create_directories(bind, ec);
    for (const auto &e : std::filesystem::directory_iterator(std::filesystem::path(KqzBuildRootDir()) / "BIND", ec))
        std::filesystem::copy_file(e.path(), bind / e.path().filename(), std::filesystem::copy_options::skip_existing,
                                   ec);
    if (!std::filesystem::exists(bind / (std::string(kServer) + ".BSP"))) {
        FILE *bsp = std::fopen((bind / (std::string(kServer) + ".BSP")).c_str(), "w");
        if (bsp) {
            std::fputs("KQZOLLI1.bnd\n+KQZOLLI2.bnd\n+KQZOLLI3.bnd\n+KQZOLLI4.bnd\n+KQZOLLQ1.bnd\n+KQZOLLQ2.bnd\n"
                       "+KQZOLLQ3.bnd\n+KQZOLLQ4.bnd\n+KQZOLLUQ.bnd\n",
                       bsp);
            std::fclose(bsp);
        }
    }
    const auto t0 = Clock::now();
    for (;;) {
        const unsigned long rc = RunUtility("runstats");
        if (rc == kNothingLeft)
            break;
        if (rc != 0 || ++f.runs > 1000) {
            f.failure = "runstats exit " + std::to_string(rc);
            return f;
        }
    }
    f.count = RunUtility("count");
    f.bind = RunUtility("bind");
    f.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    if (f.count != kNothingLeft || f.bind != 0)
        f.failure = "count exit " + std::to_string(f.count) + ", bind exit " + std::to_string(f.bind);
    return f;
}

void CycleLine(const char *backend, const Cycle &f)
{
    if (f.ms < 0) {
        std::printf("  %-10s (3) statistics cycle of KQZOUTDB: could not be run (%s)\n", backend, f.failure.c_str());
        return;
    }
    std::printf("  %-10s (3) statistics cycle of KQZOUTDB: %d tables (one run each) + count + bind in %.0f ms, "
                "%.0f ms per program run",
                backend, f.runs, f.ms, f.ms / (f.runs + 3));
    if (!f.failure.empty())
        std::printf(" [%s]", f.failure.c_str());
    std::printf("\n");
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
    const double firstRatio = f.first / f.bare;
    std::printf("  %-10s (2) first logons     %2d clients: %7.1f/s, bare verification on %d threads %7.1f/s, ratio "
                "%.2f (goal 0.60: %s); one verification %.1f ms",
                backend, clients, f.first, kProcessors, f.bare, firstRatio, Verdict(firstRatio, 0.6), f.verifyMs);
    if (f.firstFailed)
        std::printf(" [failed: %ld; patrons used %d of %d]", f.firstFailed, f.firstUsed, kFirstPatrons);
    std::printf("\n");
    std::printf("  %-10s (2) repeated logons  %2d clients: %7.1f/s, end-transaction sessions %7.1f/s, ratio %.2f "
                "(goal 0.50: %s)\n",
                backend, clients, f.again, f.handouts, f.again / f.handouts, Verdict(f.again / f.handouts, 0.5));
    std::printf("  %-10s (3) session hand-outs %2d clients: %7.1f/s", backend, clients, f.handouts);
    if (f.failed)
        std::printf(" [failed rounds: %ld]", f.failed);
    std::printf("\n");
}

} // namespace

// With arguments, only the parts named ("mix", "logons", "stats") on the backends named
// ("sqlite", "pg"), and of the mixes those named ("query", "define"); a list without
// parts, backends or mixes takes them all.
int main(int argc, char **argv)
{
    auto named = [&](std::initializer_list<const char *> words, const char *word) {
        return kqz::benchlibrary::Named(argc, argv, words, word);
    };
    auto wanted = [&](const char *part) { return named({"mix", "logons", "stats"}, part); };
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("KQZLITESTRETRYMS", "50", 1);
    std::printf("kqz_bench_server: KQZOLLMN with %d processors, %.0f s per figure\n", kProcessors, kSeconds);
    const char *pg = std::getenv("KQZ_TEST_PG");
    std::vector<std::pair<const char *, std::string>> backends = {{"SQLite", ""}};
    if (pg && *pg)
        backends.push_back({"PostgreSQL", pg});
    for (const auto &[name, conn] : backends) {
        if (!named({"sqlite", "pg"}, conn.empty() ? "sqlite" : "pg"))
            continue;
        for (Load load : {Load::kQuery, Load::kDefine})
            for (int n : {8, 32})
                if (wanted("mix") && named({"query", "define"}, load == Load::kQuery ? "query" : "define"))
                    MixLine(name, load, n, MeasureMix(load, n, conn));
        for (int n : {8, 32})
            if (wanted("logons"))
                LogonLines(name, n, MeasureLogons(n, conn));
        if (wanted("stats"))
            CycleLine(name, MeasureStatistics(conn));
    }
    if (!pg || !*pg)
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    return 0;
}
