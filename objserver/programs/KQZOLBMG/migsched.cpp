// The migration schedule's arithmetic. Times are minutes after local
// midnight; a window's end may lie past 1440, and the part past midnight
// belongs to the next day, where it is seen as yesterday's window carried
// over.
//
// Yesterday's carried-over part is looked at whenever today's own window has
// not begun, also on a day without a window of its own: a window running from
// Tuesday night into a free Wednesday is still served on Wednesday morning.
#include "kqzmigsched.h"

#include <ctime>

namespace kqz::mig {

namespace {

constexpr uint32_t kDay = LBS_MINUTES_PER_DAY;
constexpr uint16_t kWeek = LBS_WEEKDAYS;

uint32_t Start(const LBS_SCHEDULE &e)
{
    return e.usStartHour * 60u + e.usStartMinute;
}

uint32_t End(const LBS_SCHEDULE &e)
{
    return Start(e) + e.usDuration;
}

bool HasWindow(const LBS_SCHEDULE &e)
{
    return e.usDuration > 0;
}

uint16_t DayAfter(uint16_t weekday, uint16_t days)
{
    return static_cast<uint16_t>((weekday + days) % kWeek);
}

uint16_t Yesterday(uint16_t weekday)
{
    return DayAfter(weekday, kWeek - 1);
}

// The minute of today at which yesterday's window ends; 0 when it does not
// reach into today.
uint32_t CarriedOverEnd(const LBS_SCHEDULE *schedule, uint16_t weekday)
{
    const LBS_SCHEDULE &y = schedule[Yesterday(weekday)];
    return HasWindow(y) && End(y) > kDay ? End(y) - kDay : 0;
}

} // namespace

MigrationEvent NextMigrationEvent(const LBS_SCHEDULE *schedule, WeekTime now)
{
    const uint16_t w = now.weekday;
    const uint32_t n = now.minute;
    const LBS_SCHEDULE &today = schedule[w];
    if (!HasWindow(today) || n < Start(today)) {
        if (n < CarriedOverEnd(schedule, w))
            return {true, 0, Yesterday(w)};
        if (HasWindow(today))
            return {true, Start(today) - n, w};
        for (uint16_t k = 1; k < kWeek; ++k) {
            const uint16_t j = DayAfter(w, k);
            if (HasWindow(schedule[j]))
                return {true, (kDay - n) + kDay * (k - 1u) + Start(schedule[j]), j};
        }
        return {false, 0, w};
    }
    // A window running past midnight is open for the rest of its first day.
    if (n < End(today))
        return {true, 0, w};
    // Tomorrow's start even when tomorrow has no window: that wake-up finds
    // its cycle run out at once and the schedule is looked at afresh.
    const uint16_t tomorrow = DayAfter(w, 1);
    return {true, (kDay - n) + Start(schedule[tomorrow]), tomorrow};
}

bool MigrationCycleRunOut(const LBS_SCHEDULE *schedule, uint16_t day, WeekTime now)
{
    if (day >= kWeek)
        return true;
    const LBS_SCHEDULE &d = schedule[day];
    const uint32_t n = now.minute;
    // Before today's start counts as outside the window to the minute, so a
    // pass started by hand shortly before a window does no work ahead of it.
    if (day == now.weekday)
        return n < Start(d) || n - Start(d) >= d.usDuration;
    if (day == Yesterday(now.weekday))
        return (kDay - Start(d)) + n >= d.usDuration;
    return true;
}

AfterPass NextAfterPass(const LBS_SCHEDULE *schedule, int16_t migrateInterval, uint16_t day, WeekTime now)
{
    if (MigrationCycleRunOut(schedule, day, now))
        return {true, 0};
    if (migrateInterval >= 1)
        return {false, static_cast<uint32_t>(migrateInterval)};
    // The window is open, so its end lies ahead: today's, or yesterday's
    // carried into today.
    const uint32_t end = End(schedule[day]) - (day == now.weekday ? 0 : kDay);
    return {false, end - now.minute};
}

uint16_t ReadLocalWeekTime(WeekTime &now)
{
    const std::time_t t = std::time(nullptr);
    if (t == static_cast<std::time_t>(-1))
        return LBS_RC_NO_TIME;
    std::tm local{};
    if (!localtime_r(&t, &local))
        return LBS_RC_CONVERSION;
    now.weekday = static_cast<uint16_t>(local.tm_wday);
    now.minute = static_cast<uint16_t>(local.tm_hour * 60 + local.tm_min);
    return 0;
}

uint16_t ScheduleMigrationEvent(const LBS_SCHEDULE *schedule, int16_t &day,
                                const std::function<uint16_t(uint32_t milliseconds)> &arm)
{
    WeekTime now{};
    switch (ReadLocalWeekTime(now)) {
    case 0: break;
    case LBS_RC_NO_TIME: return LBS_RC_NO_TIME;
    default: return 0;
    }
    const MigrationEvent event = NextMigrationEvent(schedule, now);
    if (!event.scheduled)
        return 0;
    day = static_cast<int16_t>(event.day);
    return arm(event.delayMinutes * kMillisecondsPerMinute);
}

} // namespace kqz::mig

int16_t LbsIsMigrationCycleExpired(int16_t sDay, const LBS_SCHEDULE *pSchedule)
{
    using namespace kqz::mig;
    WeekTime now{};
    switch (ReadLocalWeekTime(now)) {
    case 0: break;
    case LBS_RC_NO_TIME: return 1;
    default: return 0;
    }
    if (!pSchedule || sDay < 0)
        return 1;
    return MigrationCycleRunOut(pSchedule, static_cast<uint16_t>(sDay), now) ? 1 : 0;
}
