// When a repeating execution starts next: monthly, weekly and daily schedules on a set clock,
// the window an execution runs in, and the restarts within it.
#include "utsrv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Checks the schedule arithmetic as plain calls on a clock that moves only when a test assigns it.
// The fixture pins the zone to UTC and installs a clock function that returns this variable, so a
// test sets the variable, calls the scheduler and compares the delay it gets back, in seconds from
// that moment, with a calendar date. The execution record carries state between calls: the start
// of its current window and its last start. Tests of several steps therefore depend on their
// order.
int64_t g_now;
int64_t SetNow()
{
    return g_now;
}

// A local time of the test's zone (UTC: days have 24 hours throughout).
int64_t At(int year, int month, int day, int hour, int minute, int second = 0)
{
    // The fields left at zero include tm_isdst, so the time is read as standard time. Call this
    // only after SetUp has set the zone: a date built during static initialization would use the
    // machine's own.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return UtilFromLocal(t);
}

// Dates are compared as text so that a failed expectation shows a readable time and weekday
// instead of two counts of seconds.
std::string Text(int64_t t)
{
    std::tm tm = UtilLocal(t);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S %a", &tm);
    return buf;
}

class Schedule : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TZ", "UTC", 1);
        // The C library takes up the changed TZ here, before a test body builds its first date.
        tzset();
        UtilSetClock(SetNow);
    }
    void TearDown() override { UtilSetClock(nullptr); }
    // The meaning of day depends on the other arguments. A monthly schedule with week 0 takes a
    // day of the month, with 32 for the last one; with a week from 1 to 5 it takes a weekday, week
    // 5 being the last such weekday. A weekly schedule takes a weekday, and a daily one is given
    // 0. A window or restart of 0 means none. The window start and last start begin at zero, as in
    // an execution that has not run.
    static UTILEXECUTION Execution(uint16_t type, uint16_t week, uint16_t day, uint16_t hour, uint16_t minute,
                                   int32_t window = 0, int32_t restart = 0, uint16_t stopAtEnd = 0)
    {
        UTILEXECUTION e{};
        e.request.usScheduleType = type;
        e.request.usWeek = week;
        e.request.usDay = day;
        e.request.usHour = hour;
        e.request.usMinute = minute;
        e.request.lWindowLength = window;
        e.request.lRestartInterval = restart;
        e.request.usStopAtWindowEnd = stopAtEnd;
        return e;
    }
};

constexpr int32_t kHour = 3600;
// Weekdays count from Sunday as 0, which the weekly Sunday case below passes as a bare 0.
constexpr uint16_t kMonday = 1, kTuesday = 2, kFriday = 5;

TEST_F(Schedule, TheNextStartOfEachScheduleType)
{
    struct Case {
        const char *what;
        int64_t now;
        UTILEXECUTION exec;
        int64_t start;
    };
    // An open window gives a start in the past: at 01:00 the window from 22:00 plus four hours
    // lasts until 02:00, so the delay is minus three hours; at 02:05 it has closed and tonight's
    // start is due. Week 5 must not spill over: March 2026 has only four Fridays (6, 13, 20, 27),
    // and the last is expected, not 3 April.
    const Case cases[] = {
        {"daily, yesterday's window still open", At(2026, 3, 10, 1, 0),
         Execution(UTIL_SCHED_DAILY, 0, 0, 22, 0, 4 * kHour), At(2026, 3, 9, 22, 0)},
        {"daily, after that window", At(2026, 3, 10, 2, 5), Execution(UTIL_SCHED_DAILY, 0, 0, 22, 0, 4 * kHour),
         At(2026, 3, 10, 22, 0)},
        {"daily without a window, later in the day", At(2026, 3, 10, 23, 0), Execution(UTIL_SCHED_DAILY, 0, 0, 22, 0),
         At(2026, 3, 11, 22, 0)},
        {"daily, earlier in the day", At(2026, 3, 10, 8, 0), Execution(UTIL_SCHED_DAILY, 0, 0, 22, 0),
         At(2026, 3, 10, 22, 0)},
        {"day 31 from 15 April: carried to 1 May", At(2026, 4, 15, 12, 0), Execution(UTIL_SCHED_MONTHLY, 0, 31, 3, 0),
         At(2026, 5, 1, 3, 0)},
        {"day 31 from 1 May", At(2026, 5, 1, 3, 0, 10), Execution(UTIL_SCHED_MONTHLY, 0, 31, 3, 0),
         At(2026, 5, 31, 3, 0)},
        {"day 15 on the 15th after its time: next month", At(2026, 4, 15, 12, 0),
         Execution(UTIL_SCHED_MONTHLY, 0, 15, 3, 0), At(2026, 5, 15, 3, 0)},
        {"last day from 20 January of a leap year", At(2028, 1, 20, 9, 0), Execution(UTIL_SCHED_MONTHLY, 0, 32, 1, 30),
         At(2028, 1, 31, 1, 30)},
        {"last day from 31 January after its time, leap year", At(2028, 1, 31, 9, 0),
         Execution(UTIL_SCHED_MONTHLY, 0, 32, 1, 30), At(2028, 2, 29, 1, 30)},
        {"last day from 31 January after its time", At(2027, 1, 31, 9, 0), Execution(UTIL_SCHED_MONTHLY, 0, 32, 1, 30),
         At(2027, 2, 28, 1, 30)},
        {"last day of a 30-day month before its time", At(2026, 4, 30, 0, 30),
         Execution(UTIL_SCHED_MONTHLY, 0, 32, 1, 30), At(2026, 4, 30, 1, 30)},
        {"last day of a 30-day month after its time", At(2026, 4, 30, 9, 0),
         Execution(UTIL_SCHED_MONTHLY, 0, 32, 1, 30), At(2026, 5, 31, 1, 30)},
        {"last day from 31 December", At(2026, 12, 31, 9, 0), Execution(UTIL_SCHED_MONTHLY, 0, 32, 1, 30),
         At(2027, 1, 31, 1, 30)},
        {"first Monday, later this month", At(2026, 3, 1, 9, 0), Execution(UTIL_SCHED_MONTHLY, 1, kMonday, 6, 0),
         At(2026, 3, 2, 6, 0)},
        {"first Monday from 10 February: March's", At(2026, 2, 10, 9, 0),
         Execution(UTIL_SCHED_MONTHLY, 1, kMonday, 6, 0), At(2026, 3, 2, 6, 0)},
        {"second Tuesday from 20 March: April's", At(2026, 3, 20, 9, 0),
         Execution(UTIL_SCHED_MONTHLY, 2, kTuesday, 6, 0), At(2026, 4, 14, 6, 0)},
        {"last Friday, later this month", At(2026, 3, 1, 9, 0), Execution(UTIL_SCHED_MONTHLY, 5, kFriday, 6, 0),
         At(2026, 3, 27, 6, 0)},
        {"last Friday on that Friday after its time: April's", At(2026, 3, 27, 9, 0),
         Execution(UTIL_SCHED_MONTHLY, 5, kFriday, 6, 0), At(2026, 4, 24, 6, 0)},
        {"Monday on a Monday after its time", At(2026, 3, 9, 9, 0), Execution(UTIL_SCHED_WEEKLY, 0, kMonday, 6, 0),
         At(2026, 3, 16, 6, 0)},
        {"Monday on a Monday before its time", At(2026, 3, 9, 5, 0), Execution(UTIL_SCHED_WEEKLY, 0, kMonday, 6, 0),
         At(2026, 3, 9, 6, 0)},
        {"Friday from a Monday", At(2026, 3, 9, 9, 0), Execution(UTIL_SCHED_WEEKLY, 0, kFriday, 6, 0),
         At(2026, 3, 13, 6, 0)},
        {"Sunday from a Saturday", At(2026, 3, 14, 9, 0), Execution(UTIL_SCHED_WEEKLY, 0, 0, 6, 0),
         At(2026, 3, 15, 6, 0)},
    };
    for (const Case &c : cases) {
        g_now = c.now;
        int64_t delay = 0;
        ASSERT_EQ(UtilNextStartTime(&c.exec, &delay), NO_ERROR) << c.what;
        EXPECT_EQ(Text(c.now + delay), Text(c.start)) << c.what;
    }
    g_now = At(2026, 3, 10, 1, 0);
    UTILEXECUTION bad = Execution(4, 0, 0, 22, 0);
    // A recognizable value, so that the last check can tell that a refused schedule type leaves
    // the output unwritten.
    int64_t delay = 77;
    EXPECT_EQ(UtilNextStartTime(&bad, &delay), UTIL_RC_SCHEDULE_TYPE);
    EXPECT_EQ(delay, 77);
}

// A daily execution at 22:00 with a four-hour window and a restart every 30 minutes, registered
// at 01:00: each step is a start or a run's end on the clock, and the delay that follows.
TEST_F(Schedule, RestartsWithinTheWindowThenTheNextWindow)
{
    UTILEXECUTION e = Execution(UTIL_SCHED_DAILY, 0, 0, 22, 0, 4 * kHour, 30 * 60);
    int64_t delay = 0;
    g_now = At(2026, 3, 10, 1, 0);
    ASSERT_EQ(UtilNextDelay(&e, UTIL_FALSE, &delay), NO_ERROR);
    // The open window's start lies three hours back, so the shortest delay is expected in place of
    // a negative one.
    EXPECT_EQ(delay, UTIL_MIN_DELAY);

    struct Step {
        int64_t start, end, next;
    };
    // The restart interval counts from the last start, not from the end of the run: 01:00:10 plus
    // 30 minutes is 01:30:10, which is 1510 seconds after the end at 01:05. The third run would be
    // followed by one at 02:30:10, past the window's end at 02:00, so the next start is 22:00.
    const Step steps[] = {
        {At(2026, 3, 10, 1, 0, 10), At(2026, 3, 10, 1, 5), At(2026, 3, 10, 1, 30, 10)},
        {At(2026, 3, 10, 1, 30, 10), At(2026, 3, 10, 1, 35), At(2026, 3, 10, 2, 0, 10)},
        {At(2026, 3, 10, 2, 0, 10), At(2026, 3, 10, 2, 5), At(2026, 3, 10, 22, 0)},
    };
    for (const Step &s : steps) {
        g_now = s.start;
        // The same record passes through all the steps. The third start, at 02:00:10, is already
        // past the window, yet it must still count to the window of 9 March; computed afresh at
        // that time, the start would be tonight's.
        UtilFixWindowStart(&e);
        EXPECT_EQ(Text(e.llWindowStart), Text(At(2026, 3, 9, 22, 0))) << Text(s.start);
        EXPECT_EQ(e.llLastStart, s.start);
        g_now = s.end;
        ASSERT_EQ(UtilNextDelay(&e, UTIL_TRUE, &delay), NO_ERROR);
        EXPECT_EQ(Text(s.end + delay), Text(s.next)) << Text(s.start);
    }
    EXPECT_EQ(e.llWindowStart, 0); // the next window is fixed by its first run
}

// Without a restart interval a window has one run: one that ends inside its window is next
// started in the following day's window, not ten seconds later in the same one.
TEST_F(Schedule, ARunEndingInsideItsWindowIsNotStartedAgainInIt)
{
    UTILEXECUTION e = Execution(UTIL_SCHED_DAILY, 0, 0, 22, 0, 4 * kHour);
    g_now = At(2026, 3, 10, 22, 0, 5);
    UtilFixWindowStart(&e);
    // The window starts at its scheduled time, not at the five seconds past it when the run began.
    EXPECT_EQ(e.llWindowStart, At(2026, 3, 10, 22, 0));
    g_now = At(2026, 3, 10, 22, 30);
    int64_t delay = 0;
    ASSERT_EQ(UtilNextDelay(&e, UTIL_TRUE, &delay), NO_ERROR);
    EXPECT_EQ(Text(g_now + delay), Text(At(2026, 3, 11, 22, 0)));
    // Registered inside the window, it starts at once (after the shortest delay).
    e.llWindowStart = 0;
    // The clock still stands at 22:30 in the same open window. Only the cleared window start and
    // the UTIL_FALSE differ from the call above, and the answer drops from 23.5 hours to the
    // shortest delay.
    ASSERT_EQ(UtilNextDelay(&e, UTIL_FALSE, &delay), NO_ERROR);
    EXPECT_EQ(delay, UTIL_MIN_DELAY);
}

TEST_F(Schedule, TheWindowCheckStopsOnRequestsAndAtTheWindowsEnd)
{
    UTILMSG stop{}, end{}, other{};
    stop.usType = UTIL_MSG_STOP;
    end.usType = UTIL_MSG_END;
    other.usType = UTIL_MSG_FINISHED;
    const int64_t start = At(2026, 3, 10, 22, 0);
    struct Case {
        const char *what;
        const UTILMSG *msg;
        int32_t window;
        uint16_t stopAtEnd;
        int64_t now;
        BOOL32 rescheduling;
        bool goesOn;
    };
    // The window's end is exclusive: with one hour, second 3599 goes on and second 3600 is past. A
    // passed window ends the work if the execution stops at its end or if the call is for
    // rescheduling. Length 0 means no limit, so even 30 hours later with both set the work goes
    // on, while a stop or end request needs no window to take effect.
    const Case cases[] = {
        {"stop request", &stop, 0, 0, start + 60, UTIL_FALSE, false},
        {"end request", &end, 0, 0, start + 60, UTIL_FALSE, false},
        {"another message", &other, 0, 0, start + 60, UTIL_FALSE, true},
        {"inside the window", nullptr, kHour, 1, start + kHour - 1, UTIL_FALSE, true},
        {"window passed, stopping at its end", nullptr, kHour, 1, start + kHour, UTIL_FALSE, false},
        {"window passed, running to the end", nullptr, kHour, 0, start + kHour, UTIL_FALSE, true},
        {"window passed, rescheduling", nullptr, kHour, 0, start + kHour, UTIL_TRUE, false},
        {"no window", nullptr, 0, 1, start + 30 * kHour, UTIL_TRUE, true},
    };
    for (const Case &c : cases) {
        UTILEXECUTION e = Execution(UTIL_SCHED_DAILY, 0, 0, 22, 0, c.window, 0, c.stopAtEnd);
        e.llWindowStart = start;
        g_now = c.now;
        // Set beforehand because the cases that go on expect it to be still true after the check.
        BOOL32 go = UTIL_TRUE;
        UtilWindowCheck(c.msg, &e, c.rescheduling, &go);
        EXPECT_EQ(go != 0, c.goesOn) << c.what;
    }
}

TEST_F(Schedule, TheUniversalTimeTextOfARunsRecords)
{
    char text[48];
    // The zone is UTC, so the local hour 22 appears unchanged in the text. The clock counts whole
    // seconds, hence the six zeros. The result has 30 characters plus the terminator, within the
    // 48 of the buffer.
    UtilGmtText(At(2026, 3, 10, 22, 5, 9), text, sizeof text);
    EXPECT_STREQ(text, "2026-03-10-22.05.09.000000-GMT");
}

} // namespace
