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

#include "kqz/sql.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
namespace {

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
    double rate = -1;
    if (ok) {
        long failed = 0;
        rate = kqz::benchlibrary::Clocked(
            clients, kSeconds,
            [&](int i) {
                std::string reply;
                std::vector<chkit::Reply> r;
                return cp[static_cast<std::size_t>(i)]->Exchange(block, reply) && chkit::Replies(reply, r) &&
                       r.size() == 2 && r[0].rc == 0 && r[1].rc == 0;
            },
            &failed);
        *failures = static_cast<int>(failed);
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
