/*
 * The migrator's schedule: one migration window per weekday, taken from the
 * control block's migSchedule (index 0 Sunday to 6 Saturday, as the local
 * time gives the weekday). A window starts at its hour and minute and lasts
 * usDuration minutes (0: no migration that weekday); it may run past
 * midnight into the next day but is at most a day long.
 *
 * A migration cycle belongs to one window, named by its weekday (the
 * migration day). Only today's window and yesterday's, when it runs past
 * midnight, can be open; a migration day further away counts as run out, so a
 * cycle never outlives its window by a week.
 *
 * The arithmetic is pure (weekday and minute of the day in, answer out) so
 * that every case can be checked without a clock; the C functions read the
 * local time and hand it on.
 */
#ifndef KQZ_MIGSCHED_H
#define KQZ_MIGSCHED_H

#include "kqzlbctl.h"

#include <stdint.h>

#ifdef __cplusplus
#include <functional>
#endif

#define LBS_RC_NO_TIME 9885u /* the calendar time cannot be read */

#define LBS_MINUTES_PER_DAY 1440u

KQZ_BEGIN_C

/* 1 when the window of migration day sDay (0 to 6) has run out, else 0; 1
 * when the calendar time cannot be read, 0 when it cannot be converted to
 * local time. */
KQZAPI int16_t LbsIsMigrationCycleExpired(int16_t sDay, const LBS_SCHEDULE *pSchedule);

KQZ_END_C

#ifdef __cplusplus

namespace kqz::mig {

constexpr uint32_t kMillisecondsPerMinute = 60000;

// A moment of the local week: weekday 0 Sunday to 6 Saturday, minutes after
// local midnight 0 to 1439.
struct WeekTime {
    uint16_t weekday;
    uint16_t minute;
};

// The next migration event: when no weekday has a window nothing is
// scheduled; otherwise the event falls delayMinutes from now (0: at once)
// and the cycle belongs to the window of day.
struct MigrationEvent {
    bool scheduled;
    uint32_t delayMinutes;
    uint16_t day;
};

// What the migrator sets up after a pass that was not ended by a shutdown.
struct AfterPass {
    bool scheduleNextWindow; // the cycle's window has run out: a new cycle
    uint32_t delayMinutes;   // otherwise the next pass, this far ahead
};

// The next migration event seen from now.
MigrationEvent NextMigrationEvent(const LBS_SCHEDULE *schedule, WeekTime now);

// Whether the window of migration day `day` has run out at now: before its
// start, at or after its end, or when day is neither today nor yesterday.
bool MigrationCycleRunOut(const LBS_SCHEDULE *schedule, uint16_t day, WeekTime now);

// The step after a pass: a run-out window starts a new cycle; otherwise the
// next pass comes after the migration interval, or with an interval of 0 at
// the window's end, where the pass finds it run out and the next window is
// scheduled without anyone having to start the migrator by hand.
AfterPass NextAfterPass(const LBS_SCHEDULE *schedule, int16_t migrateInterval, uint16_t day, WeekTime now);

// Reads the local weekday and minute into now: 0, LBS_RC_NO_TIME when the
// calendar time cannot be read, or LBS_RC_CONVERSION when it cannot be
// converted to local time.
constexpr uint16_t LBS_RC_CONVERSION = 1;
uint16_t ReadLocalWeekTime(WeekTime &now);

// Sets up the next migration event from the local time: day receives the new
// migration day and arm is called with the delay in milliseconds (0: at
// once) unless nothing is to be scheduled. 0, LBS_RC_NO_TIME (nothing
// scheduled), 0 without scheduling when the time cannot be converted, or
// arm's own result.
uint16_t ScheduleMigrationEvent(const LBS_SCHEDULE *schedule, int16_t &day,
                                const std::function<uint16_t(uint32_t milliseconds)> &arm);

} // namespace kqz::mig

#endif

#endif
