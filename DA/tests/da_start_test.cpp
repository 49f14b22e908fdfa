// The first connect of a workstation starts the daemon from the root's
// programs, without arguments, and waits for its queue to appear.
#include "fixture.h"

#include "kqzdmn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace {

using Clock = std::chrono::steady_clock;
using DaemonStart = FreshRoot;

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

TEST(DaemonStartWithoutRoot, RefusedAtOnce)
{
    const char *old = std::getenv("KQZROOT");
    std::string saved = old ? old : "";
    unsetenv("KQZROOT");
    auto start = Clock::now();
    PDMNCONNECTION c = nullptr;
    EXPECT_EQ(DmnConnect(0, "C", &c), DMN_RC_NO_DAEMON);
    EXPECT_EQ(c, nullptr);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    if (old)
        setenv("KQZROOT", saved.c_str(), 1);
}

TEST_F(DaemonStart, StartsTheRootsDaemonAndConnects)
{
    const std::string program = root + "/BIN/KQZODAMN";
    std::filesystem::copy_file(KQZ_FAKEDMN, program);
    PDMNCONNECTION c = nullptr;
    ASSERT_EQ(DmnConnect(0, "STARTER", &c), 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ReadFile(root + "/fakedmn.args"), "0") << "started without arguments";
    EXPECT_EQ(DmnDisconnect(c), 0);

    // A second client finds it running.
    std::filesystem::remove(root + "/fakedmn.args");
    ASSERT_EQ(DmnConnect(0, "SECOND", &c), 0);
    EXPECT_EQ(DmnTerminate(c), 0);
    PISOQ queue = nullptr;
    ASSERT_EQ(IsoQueueConnect(ISOQ_KIND_QUEUE, DMN_DAEMON_QUEUE, 0, 0, &queue), NO_ERROR);
    PDMNCONNECTION self = nullptr;
    ASSERT_EQ(DmnConnectSelf(queue, &self), 0);
    EXPECT_EQ(DmnTerminate(self), 0);
    EXPECT_EQ(DmnDisconnect(self), 0);
    IsoQueueDisconnect(queue);
    EXPECT_EQ(DmnDisconnect(c), 0);
    EXPECT_FALSE(std::filesystem::exists(root + "/fakedmn.args")) << "not started a second time";
}

// A program that ends at once never opens the queue: the client looks for it
// for its tries' time (15 times 2 seconds; the test seam shortens it) and
// gives up, having started the program once.
TEST_F(DaemonStart, DaemonThatNeverAppearsIsGivenUp)
{
    const std::string program = root + "/BIN/KQZODAMN";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\necho $# >> \"$KQZROOT/started\"\nexit 0\n";
    }
    chmod(program.c_str(), 0755);
    constexpr int kGiveUpMs = 1500;
    setenv("KQZDMNTESTSTARTMS", std::to_string(kGiveUpMs).c_str(), 1);
    auto start = Clock::now();
    PDMNCONNECTION c = nullptr;
    EXPECT_EQ(DmnConnect(0, "C", &c), DMN_RC_NO_DAEMON);
    unsetenv("KQZDMNTESTSTARTMS");
    EXPECT_EQ(c, nullptr);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(kGiveUpMs)) << "looked for it its whole time";
    EXPECT_LT(took, std::chrono::seconds(29)) << "the shortened time, not the tries' whole 30 seconds";
    EXPECT_EQ(ReadFile(root + "/started"), "0") << "started once, without arguments";
}

} // namespace
