/*
 * When the utilities server starts the runs of a repeating execution: the
 * clock, the next start of a monthly, weekly or daily schedule, the window
 * an execution may run in, and the timer events that bring each start back
 * to the server thread.
 *
 * Two rules keep a schedule from starting twice for one time: a last-day
 * execution compares with the month's real last day (a 30-day month has
 * already passed its "31st" on the 30th), and a daily execution rescheduled
 * after its run goes on to the next day's window rather than the one it ran
 * in. The next month's n-th weekday is counted from that month's own first
 * day, since months of 28 to 31 days shift the weekdays differently.
 */
#include "utsrv.h"

#include "kqzcmn.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<PFNUTILCLOCK> g_clock{nullptr};
constexpr uint32_t kMicrosPerSecond = 1000000;
std::atomic<uint32_t> g_microsPerSecond{kMicrosPerSecond};

constexpr int64_t kDaySeconds = 86400;
constexpr int kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool LeapYear(int year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days of month mon (0 to 11, or 12 for January of the next year) of the year.
int MonthLength(int year, int mon)
{
    year += mon / 12;
    mon %= 12;
    return kDaysOfMonth[mon] + (mon == 1 && LeapYear(year) ? 1 : 0);
}

} // namespace

KQZAPI void UtilSetClock(PFNUTILCLOCK pfnNow)
{
    g_clock.store(pfnNow);
}

KQZAPI int64_t UtilNow()
{
    if (PFNUTILCLOCK f = g_clock.load())
        return f();
    return static_cast<int64_t>(std::time(nullptr));
}

KQZAPI std::tm UtilLocal(int64_t t)
{
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}

KQZAPI int64_t UtilFromLocal(std::tm tm)
{
    tm.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&tm));
}

KQZAPI void UtilGmtText(int64_t t, char *pszOut, std::size_t cbOut)
{
    std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char stamp[32] = {};
    if (CmnAnyTMTimeToTimeStamp(&tm, stamp) != NO_ERROR)
        stamp[0] = '\0';
    std::snprintf(pszOut, cbOut, "%s-GMT", stamp);
}

KQZAPI APIRET UtilNextStartTime(const UTILEXECUTION *pExec, int64_t *pllDelay)
{
    const UTILMSG &r = pExec->request;
    const int64_t now = UtilNow();
    const std::tm n = UtilLocal(now);
    const int year = n.tm_year + 1900, d = n.tm_mday, w = n.tm_wday;
    const int H = r.usHour, M = r.usMinute, D = r.usDay, W = r.usWeek;
    const bool ahead = H * 60 + M > n.tm_hour * 60 + n.tm_min;
    const int thisMonth = MonthLength(year, n.tm_mon), nextMonth = MonthLength(year, n.tm_mon + 1);
    std::tm t = n;
    t.tm_hour = H;
    t.tm_min = M;
    t.tm_sec = 0;
    switch (r.usScheduleType) {
    case UTIL_SCHED_MONTHLY:
        if (W == 0) {
            const bool lastDay = D == 32;
            const int day = lastDay ? thisMonth : D;
            if (day > d || (day == d && ahead))
                t.tm_mday = day;
            else
                t.tm_mday = lastDay ? thisMonth + nextMonth : D + thisMonth;
        } else {
            // x: a day of this month on weekday D, k: its week; y: the W-th (5: last) such day.
            int d0 = w - D;
            if (d0 < 0)
                d0 += 7;
            int x = 0, k = 0;
            if (d > d0) {
                x = d - d0;
                k = (x + 6) / 7;
            } else {
                x = d - d0 + 7;
                k = 1;
            }
            const int y = W == 5 ? ((thisMonth - x) / 7) * 7 + x : (W - k) * 7 + x;
            if (y > d || (y == d && ahead)) {
                t.tm_mday = y;
            } else {
                const int w1 = (w + thisMonth - d + 1) % 7; // weekday of the next month's first day
                const int first = 1 + (D - w1 + 7) % 7;
                const int day = W == 5 ? first + ((nextMonth - first) / 7) * 7 : first + (W - 1) * 7;
                t.tm_mday = thisMonth + day;
            }
        }
        break;
    case UTIL_SCHED_WEEKLY: t.tm_mday += (D > w || (D == w && ahead)) ? D - w : D - w + 7; break;
    case UTIL_SCHED_DAILY: {
        std::tm s = n;
        s.tm_hour = H;
        s.tm_min = M;
        s.tm_sec = 0;
        const int64_t start = UtilFromLocal(s), length = r.lWindowLength;
        if (now > start + length)
            t.tm_mday += 1;
        else if (now < start + length - kDaySeconds)
            t.tm_mday -= 1; // the window that began yesterday is still open
        break;
    }
    default: return UTIL_RC_SCHEDULE_TYPE;
    }
    *pllDelay = UtilFromLocal(t) - now;
    return NO_ERROR;
}

KQZAPI void UtilWindowCheck(const UTILMSG *pMsg, const UTILEXECUTION *pExec, BOOL32 fRescheduling, BOOL32 *pfContinue)
{
    if (pMsg && (pMsg->usType == UTIL_MSG_END || pMsg->usType == UTIL_MSG_STOP))
        *pfContinue = UTIL_FALSE;
    const UTILMSG &r = pExec->request;
    if (*pfContinue && r.lWindowLength > 0 && UtilNow() - pExec->llWindowStart >= r.lWindowLength &&
        (fRescheduling || r.usStopAtWindowEnd == 1))
        *pfContinue = UTIL_FALSE;
}

KQZAPI APIRET UtilNextDelay(UTILEXECUTION *pExec, BOOL32 fRescheduling, int64_t *pllDelay)
{
    const int64_t now = UtilNow();
    int64_t delay = 0;
    bool restart = false;
    if (fRescheduling && pExec->request.lRestartInterval > 0) {
        BOOL32 open = UTIL_TRUE;
        UtilWindowCheck(nullptr, pExec, UTIL_TRUE, &open);
        if (open) {
            delay = pExec->llLastStart + pExec->request.lRestartInterval - now;
            pExec->llLastStart = 0;
            restart = delay != 0;
        }
    }
    if (!restart) {
        const int64_t ranIn = pExec->llWindowStart;
        pExec->llWindowStart = 0;
        if (APIRET rc = UtilNextStartTime(pExec, &delay); rc != NO_ERROR)
            return rc;
        // Once a run has had its window, the next start is the next window's.
        if (fRescheduling && ranIn > 0 && now + delay <= ranIn) {
            std::tm next = UtilLocal(now + delay);
            next.tm_mday += 1;
            delay = UtilFromLocal(next) - now;
        }
    }
    *pllDelay = delay < UTIL_MIN_DELAY ? UTIL_MIN_DELAY : delay;
    return NO_ERROR;
}

KQZAPI void UtilFixWindowStart(UTILEXECUTION *pExec)
{
    const int64_t now = UtilNow();
    if (pExec->llWindowStart <= 0) {
        std::tm t = UtilLocal(now);
        const int dayTime = t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
        const int startTime = pExec->request.usHour * 3600 + pExec->request.usMinute * 60;
        if (dayTime < startTime)
            t.tm_mday -= 1; // the window began yesterday
        t.tm_hour = pExec->request.usHour;
        t.tm_min = pExec->request.usMinute;
        t.tm_sec = 0;
        pExec->llWindowStart = UtilFromLocal(t);
    }
    pExec->llLastStart = now;
}

KQZAPI void UtilSetTimerScale(uint32_t ulMicrosPerSecond)
{
    g_microsPerSecond.store(ulMicrosPerSecond ? ulMicrosPerSecond : kMicrosPerSecond);
}

APIRET UtilScheduleNext(HTIMER hTimer, UTILEXECUTION *pExec, BOOL32 fRescheduling)
{
    int64_t delay = 0;
    if (APIRET rc = UtilNextDelay(pExec, fRescheduling, &delay); rc != NO_ERROR)
        return rc;
    const uint64_t ms = static_cast<uint64_t>(delay) * g_microsPerSecond.load() / 1000;
    return TimScheduleEvent64(hTimer, ms, UtilTimerFired, pExec, nullptr);
}

// On the timer's thread: reads only the execution's server queue and reference,
// which stay as they are while the execution waits.
void UtilTimerFired(ULONG, void *pData)
{
    const auto *exec = static_cast<const UTILEXECUTION *>(pData);
    UTILMSG *m = nullptr;
    if (UtilBuildMessage(0, UTIL_MSG_TIME, &m, nullptr, 0, static_cast<int32_t>(exec->ulReference)) == NO_ERROR)
        (void)UtilSendMsg(exec->pServerQueue, m, UTIL_MSG_LEN);
}
