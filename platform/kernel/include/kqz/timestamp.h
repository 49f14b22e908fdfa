/*
 * The time stamp of the system's records and databases:
 * "yyyy-mm-dd-hh.mm.ss.ffffff", 26 characters, local time to the microsecond.
 * The fields are fixed-width, so the texts sort as the times they name.
 */
#ifndef KQZ_TIMESTAMP_H
#define KQZ_TIMESTAMP_H

#include <cstddef>
#include <ctime>
#include <string>

namespace kqz {

inline constexpr std::size_t kTimestampLen = 26;

// The 26 characters of a broken-down time and its microseconds into out
// (no terminator). Each field keeps its width: a value too large for it
// keeps its low digits.
inline void FormatTimestamp(char *out, const std::tm &tm, long micros)
{
    auto put = [&out](long v, int width, char after) {
        unsigned long u = v < 0 ? 0 : static_cast<unsigned long>(v);
        for (int i = width - 1; i >= 0; --i, u /= 10)
            out[i] = static_cast<char>('0' + u % 10);
        out += width;
        if (after)
            *out++ = after;
    };
    put(tm.tm_year + 1900L, 4, '-');
    put(tm.tm_mon + 1L, 2, '-');
    put(tm.tm_mday, 2, '-');
    put(tm.tm_hour, 2, '.');
    put(tm.tm_min, 2, '.');
    put(tm.tm_sec, 2, '.');
    put(micros, 6, '\0');
}

// The local time now into out (26 characters, no terminator).
inline void CurrentTimestamp(char *out)
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const std::time_t secs = ts.tv_sec;
    std::tm tm{};
    ::localtime_r(&secs, &tm);
    FormatTimestamp(out, tm, ts.tv_nsec / 1000);
}

inline std::string CurrentTimestamp()
{
    std::string s(kTimestampLen, '0');
    CurrentTimestamp(s.data());
    return s;
}

} // namespace kqz

#endif
