// Timers: one thread per timer, which sleeps until the earliest pending event
// falls due and calls its callback. The thread's request queue is the list of
// pending events; scheduling and destroying change it and wake the thread.
//
// Due times are kept on the monotonic clock from the unsigned delay, so a
// delay beyond the signed 32-bit range (the utilities schedule weeks ahead)
// and a change of the wall clock leave them where they were.
#include "kqztim.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

struct Event {
    ULONG id;
    PFNTIMEREVENT fn;
    void *data;
};

struct TimerState {
    std::mutex lock;
    std::condition_variable changed;
    // Ordered by due time, then by scheduling order for equal times.
    std::map<std::pair<Clock::time_point, uint64_t>, Event> pending;
    uint64_t sequence = 0;
    ULONG nextId = 1;
    bool stopping = false;
};

void Run(std::shared_ptr<TimerState> st)
{
    std::unique_lock lk(st->lock);
    while (!st->stopping) {
        if (st->pending.empty()) {
            st->changed.wait(lk);
            continue;
        }
        auto first = st->pending.begin();
        // A copy: the wait must not read a key that a destroy erases meanwhile.
        const Clock::time_point due = first->first.first;
        if (due == Clock::time_point::max()) {
            st->changed.wait(lk); // never due: only a change wakes the thread
            continue;
        }
        if (due > Clock::now()) {
            st->changed.wait_until(lk, due);
            continue;
        }
        Event ev = first->second;
        st->pending.erase(first);
        lk.unlock();
        ev.fn(ev.id, ev.data);
        lk.lock();
    }
}

} // namespace

struct TIMERBLOCK {
    std::shared_ptr<TimerState> state;
    std::thread thread;
};

extern "C" {

KQZAPI APIRET TimCreateTimer(HTIMER *phtimer)
{
    if (!phtimer)
        return ERROR_INVALID_PARAMETER;
    *phtimer = nullptr;
    try {
        auto timer = std::make_unique<TIMERBLOCK>();
        timer->state = std::make_shared<TimerState>();
        timer->thread = std::thread(Run, timer->state);
        *phtimer = timer.release();
        return NO_ERROR;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

KQZAPI APIRET TimScheduleEvent(HTIMER htimer, ULONG ulMilliseconds, PFNTIMEREVENT pfn, void *pData, ULONG *pidEvent)
{
    return TimScheduleEvent64(htimer, ulMilliseconds, pfn, pData, pidEvent);
}

KQZAPI APIRET TimScheduleEvent64(HTIMER htimer, uint64_t ullMilliseconds, PFNTIMEREVENT pfn, void *pData,
                                 ULONG *pidEvent)
{
    if (pidEvent)
        *pidEvent = 0;
    if (!htimer || !htimer->state)
        return ERROR_INVALID_HANDLE;
    if (!pfn)
        return ERROR_INVALID_PARAMETER;
    TimerState &st = *htimer->state;
    // Past what the clock holds (some hundred million years) the event is as good as never due.
    const Clock::time_point now = Clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now).count();
    const Clock::time_point due = ullMilliseconds >= static_cast<uint64_t>(room)
                                      ? Clock::time_point::max()
                                      : now + std::chrono::milliseconds(static_cast<int64_t>(ullMilliseconds));
    try {
        std::lock_guard lk(st.lock);
        if (st.stopping)
            return ERROR_INVALID_HANDLE;
        ULONG id = st.nextId++;
        if (st.nextId == 0)
            st.nextId = 1;
        st.pending.emplace(std::make_pair(due, st.sequence++), Event{id, pfn, pData});
        if (pidEvent)
            *pidEvent = id;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    st.changed.notify_all();
    return NO_ERROR;
}

KQZAPI APIRET TimDestroyTimer(HTIMER htimer)
{
    if (!htimer)
        return ERROR_INVALID_HANDLE;
    std::unique_ptr<TIMERBLOCK> timer(htimer);
    {
        std::lock_guard lk(timer->state->lock);
        timer->state->stopping = true;
        timer->state->pending.clear();
    }
    timer->state->changed.notify_all();
    // From a callback the thread cannot wait for itself: it ends on its own
    // once the callback returns, keeping the state it shares alive till then.
    if (timer->thread.get_id() == std::this_thread::get_id())
        timer->thread.detach();
    else if (timer->thread.joinable())
        timer->thread.join();
    return NO_ERROR;
}

} // extern "C"
