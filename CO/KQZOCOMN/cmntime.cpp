// Time helpers of the common services: the process stopwatch, and the
// conversions between the system's 32-bit calendar times, dates and time
// stamps, all in local time.
//
// Calendar times are 32-bit, dates reach 9999: a date beyond 2038 cannot be
// represented, and the system reads the largest time as "never", so such
// dates clamp to it (and dates before 1901-12-13 to the smallest time).

#include "kqzcmn.h"

#include "kqz/dos_nls.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>

namespace {

constexpr int64_t kMsPerDay = 24 * 60 * 60 * 1000;

// Milliseconds of the local day when the stopwatch started, -1 before that.
std::atomic<int64_t> g_stopwatchStart{-1};

int64_t MsOfDay(const DATETIME &dt)
{
    return ((dt.hours * 60 + dt.minutes) * 60 + dt.seconds) * int64_t{1000} + dt.hundredths * 10;
}

bool IsDigitAt(std::string_view text, size_t pos)
{
    return pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]));
}

// Reads the number of the digits at [pos, pos + count).
std::optional<int> Number(std::string_view text, size_t pos, size_t count)
{
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        if (!IsDigitAt(text, i))
            return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool IsLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysIn(int month, int year)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// The first n bytes of a text, stopping early at its terminator.
std::string_view Prefix(const char *text, size_t n)
{
    return std::string_view(text, ::strnlen(text, n));
}

struct LocalMoment {
    int year, month, day, hour = 0, minute = 0, second = 0;
};

// "yyyy-mm-dd" at the start of the text, with a real calendar day.
std::optional<LocalMoment> ReadDate(std::string_view text)
{
    auto year = Number(text, 0, 4), month = Number(text, 5, 2), day = Number(text, 8, 2);
    if (!year || !month || !day || text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > DaysIn(*month, *year))
        return std::nullopt;
    return LocalMoment{*year, *month, *day};
}

// "yyyy-mm-dd-hh.mm.ss" at the start of the text.
std::optional<LocalMoment> ReadStamp(std::string_view text)
{
    auto moment = ReadDate(text);
    if (!moment || text.size() < 19 || text[10] != '-' || text[13] != '.' || text[16] != '.')
        return std::nullopt;
    auto hour = Number(text, 11, 2), minute = Number(text, 14, 2), second = Number(text, 17, 2);
    if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    moment->hour = *hour;
    moment->minute = *minute;
    moment->second = *second;
    return moment;
}

// The calendar time of a local moment, clamped to 32 bits.
std::optional<int32_t> ToCalendar(const LocalMoment &m)
{
    std::tm tm{};
    tm.tm_year = m.year - 1900;
    tm.tm_mon = m.month - 1;
    tm.tm_mday = m.day;
    tm.tm_hour = m.hour;
    tm.tm_min = m.minute;
    tm.tm_sec = m.second;
    tm.tm_isdst = -1;
    errno = 0;
    time_t t = std::mktime(&tm);
    if (t == static_cast<time_t>(-1) && errno == EOVERFLOW)
        return std::nullopt;
    if (t > std::numeric_limits<int32_t>::max())
        return CMN_FAR_FUTURE_TIME;
    if (t < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

bool ToLocal(int32_t time, std::tm &tm)
{
    time_t t = time;
    return ::localtime_r(&t, &tm) != nullptr;
}

// Formats a time stamp into the caller's 27 bytes.
void WriteStamp(char *out, unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4u-%.2u-%.2u-%.2u.%.2u.%.2u.000000", year, month, day, hour, minute, second);
    std::memcpy(out, text, CMN_TIMESTAMP_LENGTH);
    out[CMN_TIMESTAMP_LENGTH] = '\0';
}

} // namespace

extern "C" {

APIRET CmnTime(ULONG ulKind, ULONG *pulMilliseconds)
{
    if (ulKind != CMN_TIME_START && ulKind != CMN_TIME_ELAPSED)
        return 1;
    DATETIME now{};
    if (APIRET rc = DosGetDateTime(&now))
        return rc;
    int64_t nowMs = MsOfDay(now);
    int64_t result = 0;
    if (ulKind == CMN_TIME_START) {
        g_stopwatchStart.store(nowMs);
    } else {
        int64_t start = g_stopwatchStart.load();
        result = start < 0 ? nowMs : nowMs - start;
        if (result < 0) // midnight passed since the start
            result += kMsPerDay;
    }
    if (pulMilliseconds)
        *pulMilliseconds = static_cast<ULONG>(result);
    return 0;
}

APIRET CmnCTimeToDBMDate(int32_t lTime, char *pDate)
{
    if (!pDate)
        return ERROR_INVALID_PARAMETER;
    if (lTime == CMN_FAR_FUTURE_TIME) {
        std::memcpy(pDate, CMN_FAR_FUTURE_DATE, CMN_DATE_LENGTH);
        return 0;
    }
    std::tm tm{};
    if (!ToLocal(lTime, tm))
        return ERROR_INVALID_PARAMETER;
    char text[32];
    std::snprintf(text, sizeof text, "%.4u-%.2u-%.2u", static_cast<unsigned>(tm.tm_year + 1900),
                  static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
    std::memcpy(pDate, text, CMN_DATE_LENGTH);
    return 0;
}

APIRET CmnDBMDateToCTime(const char *pszDate, int32_t *plTime)
{
    if (!pszDate || !plTime)
        return ERROR_INVALID_PARAMETER;
    auto date = ReadDate(Prefix(pszDate, CMN_DATE_LENGTH));
    if (!date)
        return ERROR_INVALID_PARAMETER;
    auto time = ToCalendar(*date);
    if (!time)
        return ERROR_INVALID_PARAMETER;
    *plTime = *time;
    return 0;
}

int32_t CmnTimestampToTime(const char *pszTimestamp)
{
    if (!pszTimestamp)
        return 0;
    auto stamp = ReadStamp(Prefix(pszTimestamp, CMN_TIMESTAMP_LENGTH));
    if (!stamp)
        return 0;
    return ToCalendar(*stamp).value_or(0);
}

APIRET CmnTimeToTimestamp(int32_t lTime, char *pszTimestamp)
{
    if (!pszTimestamp)
        return ERROR_INVALID_PARAMETER;
    std::tm tm{};
    if (!ToLocal(lTime, tm))
        return ERROR_INVALID_PARAMETER;
    return CmnAnyTMTimeToTimeStamp(&tm, pszTimestamp);
}

APIRET CmnAnyTMTimeToTimeStamp(const struct tm *pTm, char *pszTimestamp)
{
    if (!pTm || !pszTimestamp)
        return ERROR_INVALID_PARAMETER;
    const std::tm &tm = *pTm;
    int year = tm.tm_year + 1900;
    // Fields out of their ranges would not fit the 26 characters.
    if (year < 0 || year > 9999 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 ||
        tm.tm_hour < 0 || tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 || tm.tm_sec > 60)
        return ERROR_INVALID_PARAMETER;
    WriteStamp(pszTimestamp, static_cast<unsigned>(year), static_cast<unsigned>(tm.tm_mon + 1),
               static_cast<unsigned>(tm.tm_mday), static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
               static_cast<unsigned>(tm.tm_sec));
    return 0;
}

ULONG CmnValidateTimeStamp(const char *pszText)
{
    if (!pszText)
        return 0;
    std::string_view text = Prefix(pszText, CMN_TIMESTAMP_LENGTH);
    if (text.size() < CMN_TIMESTAMP_LENGTH)
        return 0;
    for (size_t i = 0; i < CMN_TIMESTAMP_LENGTH; ++i) {
        char want = (i == 4 || i == 7 || i == 10) ? '-' : (i == 13 || i == 16 || i == 19) ? '.' : 0;
        if (want ? text[i] != want : !IsDigitAt(text, i))
            return 0;
    }
    return 1;
}

} // extern "C"
