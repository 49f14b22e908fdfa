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

uint16_t MigrationTimer::Schedule(uint32_t milliseconds)
{
    if (!timer_)
        return kInvalidHandle;
    return static_cast<uint16_t>(TimScheduleEvent(timer_, milliseconds, &MigrationTimer::Fire, this, nullptr));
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
void MigrationTimer::Fire(ULONG, void *data)
{
    static_cast<MigrationTimer *>(data)->sink_();
}

} // namespace kqz::mig
