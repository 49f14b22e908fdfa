/*
 * Child order processor benchmark: request blocks [log on as KQZADMIN, end
 * transaction] answered per second, from one client and from eight
 * concurrent clients each served by a child processor of its own, on SQLite
 * and, when KQZ_TEST_PG names a server, on PostgreSQL. Every round trip goes
 * from a client process through the isolator program to a real KQZOLLCH
 * process, which checks the password against the database, enters the logon
 * in the shared active-users table and commits.
 *
 * Each configuration runs under a temporary root of its own with a fresh
 * library database; the main program's part is played by the test kit's
 * stand-in, as in the tests.
 */
#include "benchlibrary.h"
#include "chkit.h"

#include "kqzlibdb.h"
#include "kqzllchmsg.h"
#include "kqzllls.h"

#include "kqz/sql.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace chkit = kqz::chkit;
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char *kServer = "BENCHSRV";
constexpr const char *kAdminPw = "benchadm";
constexpr double kSeconds = 3.0;

// Round trips per second of n clients, each with a child of its own; a
// negative figure when the configuration could not be set up.
double Measure(int clients, const std::string &pg, int *failures)
{
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzchbench", "kqzchbench", pg);
    bool ok = run.StartServer(clients);
    std::vector<std::unique_ptr<chkit::ClientProcess>> cp;
    for (int i = 0; ok && i < clients; ++i) {
        cp.push_back(std::make_unique<chkit::ClientProcess>());
        ok = cp.back()->Open(kServer) == 0;
    }
    const std::string block =
        chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
    std::atomic<long> done{0}, failed{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; ok && i < clients; ++i)
        threads.emplace_back([&, i] {
            std::string reply;
            std::vector<chkit::Reply> r;
            // One round trip before the clock runs.
            cp[i]->Exchange(block, reply);
            while (!go)
                std::this_thread::yield();
            while (!stop) {
                if (cp[i]->Exchange(block, reply) && chkit::Replies(reply, r) && r.size() == 2 && r[0].rc == 0 &&
                    r[1].rc == 0)
                    ++done;
                else
                    ++failed;
            }
        });
    double rate = -1;
    if (ok) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto t0 = Clock::now();
        go = true;
        std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
        stop = true;
        for (std::thread &t : threads)
            t.join();
        const double sec = std::chrono::duration<double>(Clock::now() - t0).count();
        rate = static_cast<double>(done.load()) / sec;
        *failures = static_cast<int>(failed.load());
    }
    for (auto &c : cp)
        c->Close();
    return rate;
}

void Line(const char *backend, int clients, double rate, int failures)
{
    if (rate < 0)
        std::printf("  %-10s %d client%s: could not be set up\n", backend, clients, clients == 1 ? " " : "s");
    else
        std::printf("  %-10s %d client%s: %8.0f logon + end transaction round trips/s%s\n", backend, clients,
                    clients == 1 ? " " : "s", rate,
                    failures ? (" (" + std::to_string(failures) + " failed)").c_str() : "");
}

} // namespace

int main()
{
    setenv("KQZLITESTRETRYMS", "50", 1);
    std::printf("kqz_bench_child: [connect KQZADMIN, end transaction] through the isolator to child processors, "
                "%.0f s each\n",
                kSeconds);
    for (int n : {1, 8}) {
        int failures = 0;
        const double r = Measure(n, "", &failures);
        Line("SQLite", n, r, failures);
    }
    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg) {
        for (int n : {1, 8}) {
            int failures = 0;
            const double r = Measure(n, pg, &failures);
            Line("PostgreSQL", n, r, failures);
        }
    } else {
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    }
    return 0;
}
