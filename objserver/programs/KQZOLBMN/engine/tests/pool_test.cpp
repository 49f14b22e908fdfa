// The monitor's processor pool and distributor as real processes on both
// backends: sessions of this process to the public endpoint are handed to
// stand-in processors, which answer each request with their names.
#include "mnfixture.h"

#include "kqz/dos_proc.h"

#include <csignal>
#include <future>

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

INSTANTIATE_TEST_SUITE_P(Backends, MonitorTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
