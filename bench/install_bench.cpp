/*
 * Installation benchmark.
 *
 * The install variable pool as the steps use it:
 *
 *  - lookups per second: getvar of one of 30 variables of an installation's
 *    size (names of 10 to 16 characters, values up to 120), each call
 *    opening the block, taking its lock, walking the entries and letting go,
 *    as a step's lookup does (the block held meanwhile by this process, as
 *    the installer holds it);
 *  - stores per second: putvar replacing one of them (the old entry moved
 *    out, the pool moved up, the new one put in front);
 *  - both from a second process that only opens the block, as a step does.
 *
 * Figures only, no goal: the pool is tens of variables, read a few times by
 * each step. Runs under a temporary root; the median of five runs.
 *
 * Then, where the window layer is built, the unattended database install
 * against the bare creation and bind (install_db_bench.cpp) and a whole
 * system's start to its first answered logon (install_sys_bench.cpp).
 */
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "install_bench.h"
#include "kqz/kqzroot.h"
#include "kqzvarpool.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kVariables = 30;
constexpr int kIterations = 20000;
constexpr int kRuns = 5;

std::string Name(int i)
{
    return "KQZBENCHVAR" + std::to_string(1000 + i);
}

double PerSecond(Clock::time_point t0, int n)
{
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return n / s;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::pair<double, double> Measure()
{
    std::vector<double> lookups, stores;
    char buf[256];
    for (int run = 0; run < kRuns; ++run) {
        auto t0 = Clock::now();
        for (int i = 0; i < kIterations; ++i) {
            uint32_t cb = sizeof buf;
            getvar(Name(i % kVariables).c_str(), buf, &cb);
        }
        lookups.push_back(PerSecond(t0, kIterations));
        t0 = Clock::now();
        for (int i = 0; i < kIterations; ++i)
            putvar(Name(i % kVariables).c_str(), "a replaced value of an ordinary length");
        stores.push_back(PerSecond(t0, kIterations));
    }
    return {Median(lookups), Median(stores)};
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/kqzbenchinst-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    setenv("KQZROOT", tmpl, 1);
    int ready[2], done[2];
    if (pipe(ready) != 0 || pipe(done) != 0)
        return 1;
    pid_t holder = fork();
    if (holder == 0) {
        // The installer's part: it makes the pool and holds it.
        for (int i = 0; i < kVariables; ++i)
            putvar(Name(i).c_str(), std::string(20 + (i * 7) % 100, 'v').c_str());
        auto [lookups, stores] = Measure();
        std::printf("install pool, the holding process: %.0f lookups/s, %.0f stores/s\n", lookups, stores);
        std::fflush(stdout);
        char c = 1;
        ssize_t ignored = write(ready[1], &c, 1);
        ignored = read(done[0], &c, 1);
        (void)ignored;
        _exit(0);
    }
    char c = 0;
    if (read(ready[0], &c, 1) != 1)
        return 1;
    // A step's part: each operation opens the block and lets it go.
    auto [lookups, stores] = Measure();
    std::printf("install pool, a step's process:    %.0f lookups/s, %.0f stores/s\n", lookups, stores);
    ssize_t ignored = write(done[1], &c, 1);
    (void)ignored;
    int status = 0;
    waitpid(holder, &status, 0);
    KqzRemoveRootNamespace();
    std::filesystem::remove_all(tmpl);
    unsetenv("KQZROOT");
#ifdef KQZ_BENCH_INSTALL_WHOLE
    bool met = BenchDatabaseInstall();
    if (!BenchSystemStart())
        return 1;
    return met ? 0 : 1;
#else
    return 0;
#endif
}
