/*
 * Security orders benchmark: orders answered per second through child
 * processors, from one client and from eight clients on eight children, for
 *   (a) blocks of 29 query-patron-privileges orders and an end of transaction;
 *   (b) blocks that define a privilege set and an access-list entry, delete
 *       both again, and commit;
 * against the same statement functions called bare in the same run (one
 * thread per client, same database, same shared catalogue tables), on SQLite
 * and, when KQZ_TEST_PG names a server, on PostgreSQL. Goals: (a) at least a
 * quarter of the bare rate, (b) at least half.
 *
 * Each configuration runs under a temporary root with a fresh library
 * database; the main program's part is played by the test kit's stand-in.
 */
#include "adminmix.h"
#include "benchlibrary.h"
#include "chkit.h"

#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzllchmsg.h"
#include "kqzllcm.h"
#include "kqzllsec.h"

#include "kqz/sql.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
namespace sec = kqz::ls::sec;
namespace {

using namespace kqz::adminmix;

constexpr const char *kServer = "BENCHADM";
constexpr const char *kAdminPw = "benchadm";
constexpr double kSeconds = 3.0;

struct Figures {
    double orders = -1, bare = -1;
    long failed = 0, bareFailed = 0;
};

Figures Measure(Load load, int clients, const std::string &pg)
{
    Figures f;
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzadmbench", "kqzadmbench", pg);
    bool ok = run.ok();
    // The users the access-list entries name.
    for (int i = 0; ok && i < clients; ++i)
        ok = LdbInsertPatrons(nullptr, 1000 + i, Client(i).c_str(), "        ", 1, 3, 1, 0, 0, 0, 1, 1, 0,
                              "9999-12-31") == 0;
    ok = ok && LdbCommit() == 0 && run.StartServer(clients);
    std::vector<std::unique_ptr<chkit::ClientProcess>> cp;
    for (int i = 0; ok && i < clients; ++i) {
        cp.push_back(std::make_unique<chkit::ClientProcess>());
        std::string reply;
        std::vector<chkit::Reply> r;
        ok = cp.back()->Open(kServer) == 0 &&
             cp.back()->Exchange(
                 chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')}),
                 reply) &&
             chkit::Replies(reply, r) && r.size() == 2 && r[0].rc == 0;
    }
    if (ok) {
        int perBlock = 0;
        std::vector<std::string> blocks;
        for (int i = 0; i < clients; ++i)
            blocks.push_back(LoadBlock(load, i, &perBlock));
        const double blocksPerSecond = kqz::benchlibrary::Clocked(
            clients, kSeconds,
            [&](int i) {
                std::string reply;
                std::vector<chkit::Reply> r;
                if (!cp[i]->Exchange(blocks[i], reply) || !chkit::Replies(reply, r) ||
                    r.size() != static_cast<std::size_t>(perBlock))
                    return false;
                for (const chkit::Reply &x : r)
                    if (x.rc != 0)
                        return false;
                return true;
            },
            &f.failed);
        f.orders = blocksPerSecond * perBlock;
        // The bare statement functions, one thread (and connection) per client.
        const double bareBlocks = BareRate(kServer, load, clients, kSeconds, &f.bareFailed);
        f.bare = bareBlocks * perBlock;
    }
    for (auto &c : cp)
        c->Close();
    return f;
}

void Line(const char *backend, Load load, int clients, const Figures &f)
{
    const char *what = load == Load::kQuery ? "(a) 29 x 2123 + end" : "(b) define/delete + end";
    if (f.orders < 0 || f.bare <= 0) {
        std::printf("  %-10s %-24s %d client%s: could not be set up\n", backend, what, clients,
                    clients == 1 ? " " : "s");
        return;
    }
    const double goal = load == Load::kQuery ? 0.25 : 0.5;
    const double ratio = f.orders / f.bare;
    std::printf("  %-10s %-24s %d client%s: %9.0f orders/s, bare %9.0f/s, ratio %.2f (goal %.2f: %s)", backend, what,
                clients, clients == 1 ? " " : "s", f.orders, f.bare, ratio, goal, ratio >= goal ? "met" : "missed");
    if (f.failed || f.bareFailed)
        std::printf(" [failed blocks: %ld through children, %ld bare]", f.failed, f.bareFailed);
    std::printf("\n");
}

} // namespace

int main()
{
    setenv("KQZLITESTRETRYMS", "50", 1);
    std::printf("kqz_bench_admin: security orders through the isolator to child processors against the bare "
                "statement functions, %.0f s each\n",
                kSeconds);
    const char *pg = std::getenv("KQZ_TEST_PG");
    for (Load load : {Load::kQuery, Load::kDefine})
        for (int n : {1, 8}) {
            Line("SQLite", load, n, Measure(load, n, ""));
            if (pg && *pg)
                Line("PostgreSQL", load, n, Measure(load, n, pg));
        }
    if (!pg || !*pg)
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    return 0;
}
