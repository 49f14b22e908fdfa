// The migrator's event loop. A 10018 is handled also while disabled, without
// a pass: the schedule keeps going so that an enable needs no start-now to
// reach the next window.
#include "migloop.h"

namespace kqz::mig {

void MigratorLoop::ScheduleFirst(Steps &steps)
{
    timeout_ = kWaitForever;
    if (scheduled_)
        return;
    scheduled_ = true;
    steps.push_back({Step::ScheduleWindow, 0});
}

Steps MigratorLoop::OnTimeout()
{
    Steps steps;
    timeout_ = kWaitForever;
    if (!disabled_)
        ScheduleFirst(steps);
    return steps;
}

Steps MigratorLoop::OnMessage(uint16_t opcode)
{
    Steps steps;
    switch (opcode) {
    case LBSOPCODE_SHUTDOWN: shutdown_ = true; break;
    case LBSOPCODE_MIGRATOR_START:
        disabled_ = false;
        ScheduleFirst(steps);
        steps.push_back({Step::ArmTimer, kStartNowDelay});
        break;
    case LBSOPCODE_MIGRATOR_EVENT:
        disabled_ = false;
        ScheduleFirst(steps);
        steps.push_back({Step::Report, LBSOPCODE_ENABLED_MIGRATOR});
        break;
    case LBSOPCODE_MIGRATOR_DISABLE:
        disabled_ = true;
        steps.push_back({Step::Report, LBSOPCODE_DISABLED_MIGRATOR});
        break;
    case LBSOPCODE_MIGRATE:
        passRan_ = !disabled_;
        if (passRan_) {
            steps.push_back({Step::Report, LBSOPCODE_ACTIVE_MIGRATOR});
            steps.push_back({Step::RunPass, 0});
        }
        break;
    default: break;
    }
    return steps;
}

Steps MigratorLoop::AfterMigrate(const AfterPass &next)
{
    Steps steps;
    if (passRan_)
        steps.push_back({Step::Report, disabled_ ? LBSOPCODE_DISABLED_MIGRATOR : LBSOPCODE_ENABLED_MIGRATOR});
    passRan_ = false;
    if (shutdown_)
        return steps;
    if (next.scheduleNextWindow) {
        // The window's event is set up from here on: an enable or start-now
        // still in the first minute must not set up a second one, whose
        // event would bring a pass of its own.
        scheduled_ = true;
        steps.push_back({Step::NewCycle, 0});
        steps.push_back({Step::ScheduleWindow, 0});
    } else {
        steps.push_back(
            {Step::ArmTimer, passInterval_ != 0 ? passInterval_ : next.delayMinutes * kMillisecondsPerMinute});
    }
    return steps;
}

} // namespace kqz::mig
