// The monitor's processor pool and distributor as real processes on both
// backends: sessions of this process to the public endpoint are handed to
// stand-in processors, which answer each request with their names.
#include "mnfixture.h"

#include "kqz/dos_proc.h"

#include <csignal>
#include <future>
#include <sstream>

namespace {

using namespace mntest;

TEST_P(MonitorTest, StartsEveryProcessorDormantAndHandsSessionsOutFirstInFirstOut)
{
    ASSERT_TRUE(monitor.StartUp());
    EXPECT_EQ(monitor.Line("init-complete "), "init-complete 3 3 0 0");
    EXPECT_EQ(ServerActive(), 'Y');

    // Dormant since the start in table order; then in the order their sessions ended.
    ISOSESSION *s[3] = {};
    std::string names[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(Open(&s[i]), 0u);
        names[i] = Who(s[i]);
    }
    EXPECT_EQ(names[0], "00000000");
    EXPECT_EQ(names[1], "00000001");
    EXPECT_EQ(names[2], "00000002");
    End(s[2]);
    ASSERT_TRUE(monitor.Wait("notice 10004 00000002"));
    End(s[0]);
    ASSERT_TRUE(monitor.Wait("notice 10004 00000000"));
    ISOSESSION *next = nullptr, *after = nullptr;
    ASSERT_EQ(Open(&next), 0u);
    EXPECT_EQ(Who(next), "00000002");
    ASSERT_EQ(Open(&after), 0u);
    EXPECT_EQ(Who(after), "00000000");

    // All three busy: a fourth request waits and goes to the first that ends its session.
    std::promise<ISOSESSION *> opened;
    std::thread fourth([&] {
        ISOSESSION *w = nullptr;
        opened.set_value(Open(&w) == 0 ? w : nullptr);
    });
    auto waiting = opened.get_future();
    EXPECT_EQ(waiting.wait_for(1s), std::future_status::timeout);
    End(s[1]);
    ISOSESSION *w = waiting.get();
    fourth.join();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Who(w), "00000001");
    for (ISOSESSION *x : {next, after, w})
        End(x);

    // The orderly stop: each processor echoes its stop, the staging row is written back inactive.
    monitor.Stop();
    EXPECT_TRUE(monitor.Line("distributor-ended").size());
    const std::string log = ProcessorLog();
    for (const char *name : {"00000000", "00000001", "00000002"})
        EXPECT_NE(log.find(std::string("stop ") + name), std::string::npos) << name;
    EXPECT_EQ(ServerActive(), 'N');
    EXPECT_NE(monitor.Line("notice 10006").size(), 0u);
}

// The pid the stand-in logged at its n-th start of the processor.
PID StartedPid(const std::string &log, const std::string &name, size_t nth = 0)
{
    std::istringstream in(log);
    for (std::string word, who; in >> word;) {
        if (word != "start")
            continue;
        unsigned long pid = 0;
        in >> who >> pid;
        if (who == name && nth-- == 0)
            return static_cast<PID>(pid);
    }
    return 0;
}

size_t Starts(const std::string &log, const std::string &name)
{
    size_t n = 0;
    for (size_t at = 0; (at = log.find("start " + name + " ", at)) != std::string::npos; ++at)
        ++n;
    return n;
}

TEST_P(MonitorTest, RefusesRequestsWhileNotAcceptingAndWhenNoProcessorCanServe)
{
    ASSERT_TRUE(monitor.StartUp());

    // Not accepting: refused without touching the pool.
    monitor.Say("disable");
    ASSERT_TRUE(monitor.Wait("disable done"));
    ISOSESSION *s = nullptr;
    EXPECT_EQ(Open(&s), static_cast<APIRET>(ISO_RC_REJECTED));
    monitor.Say("enable");
    ASSERT_TRUE(monitor.Wait("enable done"));
    ASSERT_EQ(Open(&s), 0u);
    EXPECT_EQ(Who(s), "00000000");
    End(s);
    ASSERT_TRUE(monitor.Wait("notice 10004 00000000"));
    EXPECT_EQ(monitor.Count("notice 10041 "), 1u);

    // Every processor failed (and every replacement fails too): a request is
    // refused, and the statistics window hears of it.
    ProcessorModes("* die\n");
    const std::string log = ProcessorLog();
    for (const char *name : {"00000000", "00000001", "00000002"})
        ASSERT_EQ(kill(static_cast<pid_t>(StartedPid(log, name)), SIGKILL), 0) << name;
    ASSERT_TRUE(monitor.Wait("notice 10001 ", 3));
    ASSERT_TRUE(monitor.Wait("abort ", 3));
    const size_t aborts = monitor.Count("abort 0");
    EXPECT_EQ(Open(&s), static_cast<APIRET>(ISO_RC_REJECTED));
    EXPECT_TRUE(monitor.Wait("abort 0", aborts + 1));
}

// Clients that lost the server to a restart of its monitor come back the
// moment its public endpoint opens, before its statistics window has come to
// the first enable (here it never does): they are served, not refused.
TEST_P(MonitorTest, ServesASessionThatComesBeforeTheWindowFirstAccepts)
{
    struct HeldEnable {
        HeldEnable() { setenv("KQZMNTESTHOLDENABLE", "1", 1); }
        ~HeldEnable() { unsetenv("KQZMNTESTHOLDENABLE"); }
    } held;
    ASSERT_TRUE(monitor.StartUp());
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(&s), 0u);
    EXPECT_EQ(Who(s), "00000000");
    End(s);
    // The operator's reject still holds clients off.
    monitor.Say("disable");
    ASSERT_TRUE(monitor.Wait("disable done"));
    EXPECT_EQ(Open(&s), static_cast<APIRET>(ISO_RC_REJECTED));
}

TEST_P(MonitorTest, ReplacesAProcessorThatEndsWithoutTellingAndReportsAChildThatDoes)
{
    ASSERT_TRUE(monitor.StartUp());
    const PID killed = StartedPid(ProcessorLog(), "00000001");
    ASSERT_EQ(kill(static_cast<pid_t>(killed), SIGKILL), 0);
    ASSERT_TRUE(monitor.Wait("notice 10001 00000001 " + std::to_string(killed)));
    ASSERT_TRUE(monitor.Wait("abort " + std::to_string(killed)));

    // A new process in the entry serves the next sessions.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (Starts(ProcessorLog(), "00000001") < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(Starts(ProcessorLog(), "00000001"), 2u);
    ISOSESSION *s[3] = {};
    std::vector<std::string> names;
    for (ISOSESSION *&x : s) {
        ASSERT_EQ(Open(&x), 0u);
        names.push_back(Who(x));
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"00000000", "00000001", "00000002"}));
    for (ISOSESSION *x : s)
        End(x);

    // The destager is not started again: its end is shown and reported.
    const std::string destager = ChildLine(monitor.Pid(), "KQZOLBDE");
    ASSERT_FALSE(destager.empty());
    pid_t pid = 0;
    for (const auto &[p, line] : ChildrenOf(monitor.Pid()))
        if (line == destager)
            pid = p;
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    ASSERT_TRUE(monitor.Wait("operator "));
    EXPECT_NE(monitor.Line("operator ").find("KQZ9827E: The DESTAGER of object server MNSRV ended"), std::string::npos)
        << monitor.Line("operator ");
    EXPECT_TRUE(monitor.Wait("notice 10063 DESTAGER"));
    EXPECT_NE(Problems().find("9827"), std::string::npos);
    EXPECT_TRUE(ChildLine(monitor.Pid(), "KQZOLBDE").empty());
}

// Every processor busy with a session of this process, and a fourth request
// waiting for one of them.
class BusyPool : public MonitorTest {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(monitor.StartUp());
        for (ISOSESSION *&b : busy) {
            ASSERT_EQ(Open(&b), 0u);
            ASSERT_FALSE(Who(b).empty());
        }
        result = refused.get_future();
        fourth = std::thread([this] {
            ISOSESSION *w = nullptr;
            refused.set_value(Open(&w));
        });
        EXPECT_EQ(result.wait_for(1s), std::future_status::timeout);
    }
    void TearDown() override
    {
        if (fourth.joinable()) {
            // A request still waiting is let go, so that the case ends.
            for (ISOSESSION *b : busy)
                End(b);
            monitor.Say("close");
            fourth.join();
        }
        MonitorTest::TearDown();
    }
    // The fourth request's answer, within a generous bound.
    bool Refused()
    {
        if (result.wait_for(60s) != std::future_status::ready)
            return false;
        fourth.join();
        return result.get() == ISO_RC_REJECTED;
    }

    ISOSESSION *busy[3] = {};
    std::promise<APIRET> refused;
    std::future<APIRET> result;
    std::thread fourth;
};

TEST_P(BusyPool, ARequestWaitingForAProcessorIsRefusedWhenTheServerCloses)
{
    monitor.Say("close");
    EXPECT_TRUE(Refused());
    EXPECT_TRUE(monitor.Wait("distributor-ended"));
}

// Once the consumer has ended no processor becomes dormant again: a request
// that waits for one is refused, as one that comes afterwards is.
TEST_P(BusyPool, ARequestWaitingForAProcessorIsRefusedWhenTheConsumerEnds)
{
    ToConsumer(LBSOPCODE_SHUTDOWN, "MNTEST");
    EXPECT_TRUE(Refused());
    ISOSESSION *late = nullptr;
    EXPECT_EQ(Open(&late), static_cast<APIRET>(ISO_RC_REJECTED));
    for (ISOSESSION *b : busy)
        End(b);
}

INSTANTIATE_TEST_SUITE_P(Backends, MonitorTest, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, BusyPool, KQZ_DB_BACKENDS, BackendName);

} // namespace
