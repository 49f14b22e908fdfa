// Timers: events fire once, in the order they fall due, with their id and
// data; long delays stay pending; destroying a timer drops what is not due.
#include <gtest/gtest.h>

#include "kqztim.h"

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records the events that fired.
struct Fired {
    struct Call {
        ULONG id;
        void *data;
    };
    std::mutex lock;
    std::condition_variable cv;
    std::vector<Call> calls;

    static void Callback(ULONG id, void *data)
    {
        auto *self = static_cast<Fired *>(*static_cast<void **>(data));
        std::lock_guard lk(self->lock);
        self->calls.push_back({id, data});
        self->cv.notify_all();
    }
    bool WaitFor(size_t n, std::chrono::milliseconds limit = 10s)
    {
        std::unique_lock lk(lock);
        return cv.wait_for(lk, limit, [&] { return calls.size() >= n; });
    }
    size_t Count()
    {
        std::lock_guard lk(lock);
        return calls.size();
    }
};

TEST(Timer, EventsFireOnceInDueOrderWithIdAndData)
{
    HTIMER timer = nullptr;
    ASSERT_EQ(TimCreateTimer(&timer), NO_ERROR);
    ASSERT_NE(timer, nullptr);
    Fired fired;
    // Each event's data is a slot pointing at the recorder; the slot's address
    // tells which event it was.
    void *slots[3] = {&fired, &fired, &fired};
    const ULONG delays[3] = {120, 20, 70};
    ULONG ids[3] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(TimScheduleEvent(timer, delays[i], Fired::Callback, &slots[i], &ids[i]), NO_ERROR);
    EXPECT_NE(ids[0], 0u);
    EXPECT_NE(ids[0], ids[1]);
    EXPECT_NE(ids[1], ids[2]);

    ASSERT_TRUE(fired.WaitFor(3));
    const int order[3] = {1, 2, 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(fired.calls[k].id, ids[order[k]]) << k;
        EXPECT_EQ(fired.calls[k].data, &slots[order[k]]) << k;
    }
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(fired.Count(), 3u); // once each
    EXPECT_EQ(TimDestroyTimer(timer), NO_ERROR);
}

// The utilities schedule starts weeks ahead: such delays exceed a signed
// 32-bit count of milliseconds and must stay pending, not fire at once.
TEST(Timer, DelaysOfWeeksStayPendingUntilTheTimerIsDestroyed)
{
    HTIMER timer = nullptr;
    ASSERT_EQ(TimCreateTimer(&timer), NO_ERROR);
    Fired fired;
    void *slot = &fired;
    const ULONG thirtyFiveDays = 35u * 24 * 3600 * 1000;
    ASSERT_GT(thirtyFiveDays, 0x7FFFFFFFu);
    ULONG longId = 0, edgeId = 0, shortId = 0;
    ASSERT_EQ(TimScheduleEvent(timer, thirtyFiveDays, Fired::Callback, &slot, &longId), NO_ERROR);
    ASSERT_EQ(TimScheduleEvent(timer, 0x80000001u, Fired::Callback, &slot, &edgeId), NO_ERROR);
    ASSERT_EQ(TimScheduleEvent(timer, 0xFFFFFFFEu, Fired::Callback, &slot, nullptr), NO_ERROR);
    // The 64-bit form: past 2^31 and 2^32 ms, and a delay no clock reaches.
    for (uint64_t ms :
         {uint64_t{0x80000000u}, uint64_t{1} << 32, (uint64_t{1} << 32) + 30, uint64_t{1} << 40, ~uint64_t{0}}) {
        ULONG id = 0;
        ASSERT_EQ(TimScheduleEvent64(timer, ms, Fired::Callback, &slot, &id), NO_ERROR) << ms;
        EXPECT_NE(id, 0u) << ms;
    }
    ASSERT_EQ(TimScheduleEvent(timer, 30, Fired::Callback, &slot, &shortId), NO_ERROR);

    ASSERT_TRUE(fired.WaitFor(1));
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(fired.Count(), 1u);
    EXPECT_EQ(fired.calls[0].id, shortId);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(TimDestroyTimer(timer), NO_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s); // did not wait for them
    EXPECT_EQ(fired.Count(), 1u);
}

TEST(Timer, DestroyFromTheCallbackAndBadArguments)
{
    HTIMER timer = nullptr;
    ASSERT_EQ(TimCreateTimer(&timer), NO_ERROR);
    struct Ctx {
        HTIMER timer;
        APIRET rc = 99;
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
    } ctx;
    ctx.timer = timer;
    auto destroyer = [](ULONG, void *data) {
        auto *c = static_cast<Ctx *>(data);
        APIRET rc = TimDestroyTimer(c->timer);
        std::lock_guard lk(c->lock);
        c->rc = rc;
        c->done = true;
        c->cv.notify_all();
    };
    ASSERT_EQ(TimScheduleEvent(timer, 10, destroyer, &ctx, nullptr), NO_ERROR);
    std::unique_lock lk(ctx.lock);
    ASSERT_TRUE(ctx.cv.wait_for(lk, 10s, [&] { return ctx.done; }));
    EXPECT_EQ(ctx.rc, NO_ERROR);
    lk.unlock();

    ULONG id = 5;
    EXPECT_EQ(TimScheduleEvent(nullptr, 10, destroyer, nullptr, &id), ERROR_INVALID_HANDLE);
    EXPECT_EQ(id, 0u);
    ASSERT_EQ(TimCreateTimer(&timer), NO_ERROR);
    EXPECT_EQ(TimScheduleEvent(timer, 10, nullptr, nullptr, &id), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(TimDestroyTimer(timer), NO_ERROR);
    EXPECT_EQ(TimDestroyTimer(nullptr), ERROR_INVALID_HANDLE);
    EXPECT_EQ(TimCreateTimer(nullptr), ERROR_INVALID_PARAMETER);
}

} // namespace
