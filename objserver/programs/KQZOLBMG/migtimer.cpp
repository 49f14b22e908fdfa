#include "migtimer.h"

#include "kqzlbctl.h"

namespace kqz::mig {

constexpr uint16_t kInvalidHandle = 6; // as the timer answers for a null timer

uint16_t MigrationTimer::Create()
{
    if (timer_)
        return 0;
    return TimCreateTimer(&timer_) == 0 ? 0 : static_cast<uint16_t>(LBS_RC_INTERNAL);
}

uint16_t MigrationTimer::Schedule(uint32_t milliseconds, ULONG *pidEvent)
{
    if (!timer_)
        return kInvalidHandle;
    // Held while the event is scheduled, so that an event due at once cannot
    // be compared before its id is known.
    std::lock_guard<std::mutex> lock(latestLock_);
    ULONG id = 0;
    const APIRET rc = TimScheduleEvent(timer_, milliseconds, &MigrationTimer::Fire, this, &id);
    if (rc == 0)
        latest_ = id;
    if (pidEvent)
        *pidEvent = id;
    return static_cast<uint16_t>(rc);
}

void MigrationTimer::Destroy()
{
    if (!timer_)
        return;
    TimDestroyTimer(timer_);
    timer_ = nullptr;
}

// The timer's thread. The timer outlives none of its events' calls, so the
// object is alive here.
void MigrationTimer::Fire(ULONG idEvent, void *data)
{
    auto *self = static_cast<MigrationTimer *>(data);
    {
        std::lock_guard<std::mutex> lock(self->latestLock_);
        if (idEvent != self->latest_)
            return; // superseded
    }
    self->sink_(idEvent);
}

} // namespace kqz::mig
