// The migration schedule: where the next event falls, when a cycle's window
// has run out and what follows a pass, as tables of weekly windows and
// moments of the week; then a week driven by the events alone, which shows
// that every window is served without a start by hand.
#include "kqzmigsched.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <vector>

using namespace kqz::mig;

namespace {

enum Day : uint16_t { Sun, Mon, Tue, Wed, Thu, Fri, Sat };

struct Window {
    Day day;
    uint16_t hour, minute, length;
};

using Schedule = std::array<LBS_SCHEDULE, LBS_WEEKDAYS>;

// A week with the given windows; every other day has none (and starts at
// 00:00, as the control row's reader leaves a day without a window).
Schedule Week(std::initializer_list<Window> windows)
{
    Schedule s{};
    for (const Window &w : windows)
        s[w.day] = LBS_SCHEDULE{w.hour, w.minute, w.length};
    return s;
}

constexpr WeekTime At(Day day, uint16_t hour, uint16_t minute)
{
    return WeekTime{day, static_cast<uint16_t>(hour * 60 + minute)};
}

constexpr uint32_t Hours(uint32_t h, uint32_t m = 0)
{
    return h * 60 + m;
}

WeekTime Later(WeekTime t, uint32_t minutes)
{
    const uint32_t total = t.weekday * LBS_MINUTES_PER_DAY + t.minute + minutes;
    const uint32_t week = total % (LBS_WEEKDAYS * LBS_MINUTES_PER_DAY);
    return WeekTime{static_cast<uint16_t>(week / LBS_MINUTES_PER_DAY),
                    static_cast<uint16_t>(week % LBS_MINUTES_PER_DAY)};
}

std::string Show(WeekTime t)
{
    static const char *const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    char text[16];
    std::snprintf(text, sizeof text, "%s %02u:%02u", names[t.weekday % 7], t.minute / 60u, t.minute % 60u);
    return text;
}

struct EventCase {
    const char *what;
    Schedule week;
    WeekTime now;
    bool scheduled;
    uint32_t delay;
    uint16_t day;
};

TEST(MigrationSchedule, NextEventFromTheWeeklyWindows)
{
    const EventCase cases[] = {
        {"a later weekday's window, days between skipped", Week({{Wed, 2, 0, 60}}), At(Mon, 10, 0), true, Hours(40),
         Wed},
        {"tomorrow's window from a day without one", Week({{Tue, 2, 0, 60}}), At(Mon, 10, 0), true, Hours(16), Tue},
        {"tomorrow's window after today's is over", Week({{Mon, 8, 0, 60}, {Tue, 2, 0, 60}}), At(Mon, 10, 0), true,
         Hours(16), Tue},
        {"inside yesterday's window carried past midnight", Week({{Sun, 22, 30, 180}, {Mon, 22, 30, 180}}),
         At(Mon, 1, 0), true, 0, Sun},
        {"after yesterday's carried part, before today's start", Week({{Sun, 22, 30, 180}, {Mon, 22, 30, 180}}),
         At(Mon, 1, 45), true, Hours(20, 45), Mon},
        {"yesterday's window not reaching today", Week({{Sun, 22, 30, 60}, {Mon, 22, 30, 180}}), At(Mon, 1, 0), true,
         Hours(21, 30), Mon},
        {"inside today's window", Week({{Mon, 10, 50, 20}}), At(Mon, 11, 5), true, 0, Mon},
        {"at today's start to the minute", Week({{Mon, 10, 50, 20}}), At(Mon, 10, 50), true, 0, Mon},
        {"today's window just over: tomorrow's start", Week({{Mon, 10, 50, 20}, {Tue, 10, 50, 20}}), At(Mon, 11, 15),
         true, Hours(23, 35), Tue},
        {"at today's end: tomorrow's start", Week({{Mon, 10, 50, 20}, {Tue, 9, 0, 20}}), At(Mon, 11, 10), true,
         Hours(21, 50), Tue},
        {"today's over, tomorrow without a window: its midnight", Week({{Mon, 8, 0, 60}}), At(Mon, 10, 0), true,
         Hours(14), Tue},
        {"a whole-day window from midnight, at its start", Week({{Mon, 0, 0, 1440}}), At(Mon, 0, 0), true, 0, Mon},
        {"a whole-day window from midnight, at its last minute", Week({{Mon, 0, 0, 1440}}), At(Mon, 23, 59), true, 0,
         Mon},
        {"a window rolling over, late on its day", Week({{Mon, 22, 0, 240}}), At(Mon, 23, 59), true, 0, Mon},
        {"a rolled-over window on a day without one", Week({{Tue, 22, 0, 240}}), At(Wed, 1, 0), true, 0, Tue},
        {"after a rolled-over window on a free day: a week ahead", Week({{Tue, 22, 0, 240}}), At(Wed, 2, 0), true,
         Hours(6 * 24 + 20), Tue},
        {"Saturday is followed by Sunday", Week({{Sun, 3, 0, 30}}), At(Sat, 23, 0), true, Hours(4), Sun},
        {"Sunday's yesterday is Saturday", Week({{Sat, 23, 0, 120}}), At(Sun, 0, 30), true, 0, Sat},
        {"only today's window, still to come", Week({{Wed, 2, 0, 60}}), At(Wed, 1, 0), true, Hours(1), Wed},
        {"no window on any weekday", Week({}), At(Thu, 12, 0), false, 0, 0},
    };
    for (const EventCase &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + Show(c.now));
        const MigrationEvent e = NextMigrationEvent(c.week.data(), c.now);
        EXPECT_EQ(e.scheduled, c.scheduled);
        if (!c.scheduled)
            continue;
        EXPECT_EQ(e.delayMinutes, c.delay);
        EXPECT_EQ(e.day, c.day);
    }
}

struct RunOutCase {
    const char *what;
    Schedule week;
    uint16_t day;
    WeekTime now;
    bool runOut;
};

TEST(MigrationSchedule, CycleRunsOutWithItsWindow)
{
    const Schedule morning = Week({{Mon, 8, 0, 120}});
    const Schedule night = Week({{Sun, 22, 30, 180}});
    // The days neither today nor yesterday have windows that would still be
    // open if they were taken for yesterday's.
    const RunOutCase cases[] = {
        {"open at its last minute", morning, Mon, At(Mon, 9, 59), false},
        {"run out at its end", morning, Mon, At(Mon, 10, 0), true},
        {"open at its start", morning, Mon, At(Mon, 8, 0), false},
        {"before its start in the same hour", Week({{Mon, 10, 50, 20}}), Mon, At(Mon, 10, 30), true},
        {"before its start in an earlier hour", morning, Mon, At(Mon, 7, 59), true},
        {"yesterday's window still open after midnight", night, Sun, At(Mon, 1, 29), false},
        {"yesterday's window run out after midnight", night, Sun, At(Mon, 1, 30), true},
        {"yesterday's window ended before midnight", Week({{Sun, 20, 0, 60}}), Sun, At(Mon, 0, 0), true},
        {"a whole-day window at its last minute", Week({{Mon, 0, 0, 1440}}), Mon, At(Mon, 23, 59), false},
        {"a whole-day window on the next day", Week({{Mon, 0, 0, 1440}}), Mon, At(Tue, 0, 0), true},
        {"Saturday's window on Sunday", Week({{Sat, 23, 0, 120}}), Sat, At(Sun, 0, 30), false},
        {"a day without a window", Week({}), Mon, At(Mon, 10, 0), true},
        {"a migration day tomorrow", Week({{Tue, 23, 0, 120}}), Tue, At(Mon, 0, 10), true},
        {"a migration day two days ahead", Week({{Wed, 22, 0, 180}}), Wed, At(Mon, 0, 30), true},
        {"a migration day two days back", Week({{Sat, 23, 0, 120}}), Sat, At(Mon, 0, 10), true},
        {"a migration day that is no weekday", Week({{Mon, 0, 0, 1440}}), 7, At(Mon, 10, 0), true},
    };
    for (const RunOutCase &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + Show(c.now));
        EXPECT_EQ(MigrationCycleRunOut(c.week.data(), c.day, c.now), c.runOut);
    }
}

struct AfterCase {
    const char *what;
    Schedule week;
    int16_t interval;
    uint16_t day;
    WeekTime now;
    bool nextWindow;
    uint32_t delay;
};

TEST(MigrationSchedule, WhatFollowsAPass)
{
    const Schedule morning = Week({{Mon, 8, 0, 120}});
    const AfterCase cases[] = {
        {"window run out: a new cycle", morning, 15, Mon, At(Mon, 10, 5), true, 0},
        {"window open: the interval", morning, 15, Mon, At(Mon, 9, 0), false, 15},
        {"an interval past the window's end is kept", morning, 90, Mon, At(Mon, 9, 0), false, 90},
        {"interval 0: today's window's end", morning, 0, Mon, At(Mon, 9, 0), false, 60},
        {"interval 0: yesterday's carried part's end", Week({{Sun, 22, 30, 180}}), 0, Sun, At(Mon, 1, 0), false, 30},
        {"interval 0: a whole-day window at its last minute", Week({{Mon, 0, 0, 1440}}), 0, Mon, At(Mon, 23, 59), false,
         1},
        {"interval 0, window run out: a new cycle", morning, 0, Mon, At(Mon, 11, 0), true, 0},
    };
    for (const AfterCase &c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at " + Show(c.now));
        const AfterPass a = NextAfterPass(c.week.data(), c.interval, c.day, c.now);
        EXPECT_EQ(a.scheduleNextWindow, c.nextWindow);
        if (!c.nextWindow) {
            EXPECT_EQ(a.delayMinutes, c.delay);
        }
    }
}

// Runs the migrator's timer by the schedule alone from `start` until `until`
// minutes have passed: each event runs a pass, which works only while its
// cycle's window is open, and is followed by what NextAfterPass says. Answers
// the moments at which a pass found its window open.
std::vector<std::string> PassesInWindows(const Schedule &week, int16_t interval, WeekTime start, uint32_t until)
{
    std::vector<std::string> passes;
    uint32_t elapsed = 0;
    WeekTime now = start;
    MigrationEvent e = NextMigrationEvent(week.data(), now);
    uint16_t day = e.day;
    uint32_t delay = e.delayMinutes;
    // A bound on the events keeps a schedule that never moves on from
    // looping for ever.
    for (int events = 0; e.scheduled && events < 1000; ++events) {
        elapsed += delay;
        if (elapsed > until)
            break;
        now = Later(now, delay);
        if (!MigrationCycleRunOut(week.data(), day, now))
            passes.push_back(Show(now));
        const AfterPass a = NextAfterPass(week.data(), interval, day, now);
        if (a.scheduleNextWindow) {
            e = NextMigrationEvent(week.data(), now);
            day = e.day;
            delay = e.delayMinutes;
        } else {
            delay = a.delayMinutes;
        }
        if (delay == 0 && !a.scheduleNextWindow)
            break;
    }
    return passes;
}

TEST(MigrationSchedule, EveryWindowIsServedByTheScheduleAlone)
{
    // Monday morning, and Wednesday night running into Thursday.
    const Schedule week = Week({{Mon, 8, 0, 120}, {Wed, 23, 0, 120}});
    const uint32_t twoWeeks = 14 * LBS_MINUTES_PER_DAY;
    using Passes = std::vector<std::string>;
    EXPECT_EQ(PassesInWindows(week, 0, At(Sun, 12, 0), twoWeeks),
              (Passes{"Mon 08:00", "Wed 23:00", "Mon 08:00", "Wed 23:00"}));
    EXPECT_EQ(PassesInWindows(week, 30, At(Sun, 12, 0), 7 * LBS_MINUTES_PER_DAY),
              (Passes{"Mon 08:00", "Mon 08:30", "Mon 09:00", "Mon 09:30", "Wed 23:00", "Wed 23:30", "Thu 00:00",
                      "Thu 00:30"}));
    // Started inside the carried-over part: served at once, then on.
    EXPECT_EQ(PassesInWindows(week, 0, At(Thu, 0, 15), 5 * LBS_MINUTES_PER_DAY), (Passes{"Thu 00:15", "Mon 08:00"}));
    EXPECT_TRUE(PassesInWindows(Week({}), 0, At(Sun, 12, 0), twoWeeks).empty());
}

// The clock-reading functions, over schedules whose answer does not depend on
// the moment they run: every day a whole-day window, or none at all.
TEST(MigrationSchedule, ScheduledFromTheLocalClock)
{
    Schedule allDay{};
    for (LBS_SCHEDULE &e : allDay)
        e = LBS_SCHEDULE{0, 0, 1440};
    WeekTime before{};
    ASSERT_EQ(ReadLocalWeekTime(before), 0);

    std::vector<uint32_t> armed;
    int16_t day = -1;
    EXPECT_EQ(ScheduleMigrationEvent(allDay.data(), day,
                                     [&](uint32_t ms) {
                                         armed.push_back(ms);
                                         return uint16_t{0};
                                     }),
              0);
    WeekTime after{};
    ASSERT_EQ(ReadLocalWeekTime(after), 0);
    EXPECT_EQ(armed, std::vector<uint32_t>{0});
    EXPECT_TRUE(day == before.weekday || day == after.weekday) << day;

    // The timer's failure is the answer; the migration day is set all the same.
    const uint16_t noMemory = 9886;
    EXPECT_EQ(ScheduleMigrationEvent(allDay.data(), day, [](uint32_t) { return noMemory; }), noMemory);

    // No window: nothing armed, the migration day left as it was.
    const Schedule none{};
    day = 3;
    armed.clear();
    EXPECT_EQ(ScheduleMigrationEvent(none.data(), day,
                                     [&](uint32_t ms) {
                                         armed.push_back(ms);
                                         return uint16_t{0};
                                     }),
              0);
    EXPECT_TRUE(armed.empty());
    EXPECT_EQ(day, 3);

    const int16_t today = static_cast<int16_t>(after.weekday);
    const int16_t farAhead = static_cast<int16_t>((after.weekday + 3) % 7);
    EXPECT_EQ(LbsIsMigrationCycleExpired(farAhead, allDay.data()), 1);
    EXPECT_EQ(LbsIsMigrationCycleExpired(today, none.data()), 1);
    EXPECT_EQ(LbsIsMigrationCycleExpired(-1, allDay.data()), 1);
    EXPECT_EQ(LbsIsMigrationCycleExpired(today, nullptr), 1);
}

} // namespace
