// The migrator's timer over the real timer thread: each scheduled event calls
// the sink once, and once the timer is ended no event reaches the sink, so
// the session it sends on can be closed safely.
#include "migtimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace kqz::mig;

namespace {

// Counts the sink's calls; waiting is bounded only so that a fault fails the
// test instead of hanging it.
class Counter {
public:
    void Hit(ULONG id)
    {
        std::lock_guard<std::mutex> lock(m_);
        ++hits_;
        ids_.push_back(id);
        cv_.notify_all();
    }
    std::vector<ULONG> Ids()
    {
        std::lock_guard<std::mutex> lock(m_);
        return ids_;
    }
    bool WaitFor(int hits)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return hits_ >= hits; });
    }
    int Hits()
    {
        std::lock_guard<std::mutex> lock(m_);
        return hits_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int hits_ = 0;
    std::vector<ULONG> ids_;
};

TEST(MigrationTimer, EachEventCallsTheSinkOnce)
{
    Counter counter;
    MigrationTimer timer([&](ULONG id) { counter.Hit(id); });
    ASSERT_EQ(timer.Create(), 0);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(timer.Schedule(0), 0);
        ASSERT_TRUE(counter.WaitFor(i));
    }
    timer.Destroy();
    EXPECT_EQ(counter.Hits(), 3);
}

TEST(MigrationTimer, ALaterScheduleSupersedesThePendingEvent)
{
    Counter counter;
    MigrationTimer timer([&](ULONG id) { counter.Hit(id); });
    ASSERT_EQ(timer.Create(), 0);
    // The window's event, then a start-now's: only the start-now's calls.
    ULONG window = 0, startNow = 0, marker = 0;
    ASSERT_EQ(timer.Schedule(200, &window), 0);
    ASSERT_EQ(timer.Schedule(0, &startNow), 0);
    ASSERT_TRUE(counter.WaitFor(1));
    // The timer calls in the order events fall due, so once the marker has
    // called, the superseded event has fallen due too.
    ASSERT_EQ(timer.Schedule(400, &marker), 0);
    ASSERT_TRUE(counter.WaitFor(2));
    timer.Destroy();
    EXPECT_NE(window, startNow);
    EXPECT_EQ(counter.Ids(), (std::vector<ULONG>{startNow, marker}));
}

TEST(MigrationTimer, AnEndedTimerCallsNothingAndSchedulesNothing)
{
    Counter counter;
    MigrationTimer timer([&](ULONG id) { counter.Hit(id); });
    EXPECT_EQ(timer.Schedule(0), 6) << "before it is created";
    ASSERT_EQ(timer.Create(), 0);
    const uint32_t anHour = 3600000;
    ASSERT_EQ(timer.Schedule(anHour), 0);
    timer.Destroy();
    EXPECT_EQ(timer.Schedule(0), 6) << "after it ended";
    EXPECT_EQ(counter.Hits(), 0);
}

TEST(MigrationTimer, EndingWaitsForTheSinkCallUnderWay)
{
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false, finished = false;
    MigrationTimer timer([&](ULONG) {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        finished = true;
    });
    ASSERT_EQ(timer.Create(), 0);
    ASSERT_EQ(timer.Schedule(0), 0);
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
    }
    // Released from another thread while the timer is being ended here.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    });
    timer.Destroy();
    {
        std::lock_guard<std::mutex> lock(m);
        EXPECT_TRUE(finished) << "the sink's call ended before the timer did";
    }
    releaser.join();
}

} // namespace
