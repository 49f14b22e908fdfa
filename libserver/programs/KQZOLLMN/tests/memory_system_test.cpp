// The library server's main program keeps what it holds for a session no
// longer than the session: many short sessions of logon and end of
// transaction, as a request daemon opens one per transaction, leave its
// resident size where the first thousand left it.
#include "syskit.h"

#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace chkit = kqz::chkit;

// The resident size of a process in KiB, from /proc; -1 when it cannot be read.
long ResidentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

class MainProgramMemory : public SystemTest {
protected:
    MainProgramMemory()
    {
        options_.objectServer = false;
        options_.configServer = false;
        options_.indexClass = false;
    }

    // n sessions of a logon and an end of transaction from each of the
    // clients at once: the number of sessions that were not answered so.
    int Sessions(int clients, int n)
    {
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t)
            threads.emplace_back([&, t] {
                chkit::DirectClient client;
                const std::string ws = "M" + std::to_string(t);
                const std::string block =
                    chkit::Block({chkit::ConnectOrder(kAdmin, system_.adminPassword().c_str(), ws.c_str()),
                                  chkit::EndTransactionOrder('1')});
                std::vector<chkit::Reply> replies;
                for (int i = t; i < n; i += clients) {
                    const bool ok = client.Open(kLibrary) && client.Exchange(block, replies) && replies.size() == 2 &&
                                    replies[0].rc == 0 && replies[1].rc == 0;
                    client.Close();
                    if (!ok)
                        ++failed;
                }
            });
        for (std::thread &t : threads)
            t.join();
        return failed;
    }
};

using MainProgramMemorySystem = MainProgramMemory;

TEST_P(MainProgramMemorySystem, StaysBoundedOverManySessions)
{
    constexpr int kClients = 2, kFirst = 1000, kAll = 20000;
    constexpr long kAllowedKiB = 10 * 1024;
    ASSERT_EQ(Sessions(kClients, kFirst), 0) << system_.Logs();
    const long first = ResidentKiB(system_.libraryPid());
    ASSERT_GT(first, 0);
    long last = first;
    for (int done = kFirst; done < kAll; done += kFirst) {
        ASSERT_EQ(Sessions(kClients, kFirst), 0) << system_.Logs();
        last = ResidentKiB(system_.libraryPid());
        std::cerr << done + kFirst << " sessions: " << last << " KiB\n";
    }
    EXPECT_LE(last - first, kAllowedKiB) << "after " << kFirst << " sessions " << first << " KiB, after " << kAll
                                         << " sessions " << last << " KiB";
}

INSTANTIATE_TEST_SUITE_P(Backends, MainProgramMemorySystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
