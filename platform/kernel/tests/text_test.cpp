// The small texts of the kernel layer: ASCII upper-casing and the 26-character
// time stamp.
#include "kqz/ascii.h"
#include "kqz/timestamp.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/time.h>

namespace {

TEST(AsciiUpper, OnlyTheTwentySixLettersChange)
{
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<unsigned char>(b);
        const unsigned char want = b >= 'a' && b <= 'z' ? static_cast<unsigned char>(b - 32) : c;
        EXPECT_EQ(kqz::AsciiUpper(c), want) << b;
        EXPECT_EQ(static_cast<unsigned char>(kqz::AsciiUpper(static_cast<char>(c))), want) << b;
    }
    struct Case {
        std::string in, out;
    } cases[] = {
        {"top Folder_9", "TOP FOLDER_9"},
        {"caf\xc3\xa9 \xc3\xa0", "CAF\xc3\xa9 \xc3\xa0"}, // the bytes of UTF-8 characters stay
        {"\xe4z\xff", "\xe4Z\xff"},                       // and so do single bytes of other code pages
        {std::string("a\0b", 3), std::string("A\0B", 3)},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kqz::AsciiUpper(c.in), c.out) << c.in;
}

TEST(Timestamp, FieldsKeepTheirWidths)
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 9;
    tm.tm_hour = 7;
    tm.tm_min = 5;
    tm.tm_sec = 3;
    struct Case {
        long micros;
        const char *text;
    } cases[] = {
        {0, "2024-02-09-07.05.03.000000"},
        {7, "2024-02-09-07.05.03.000007"},
        {999999, "2024-02-09-07.05.03.999999"},
        {1000001, "2024-02-09-07.05.03.000001"},
    };
    for (const Case &c : cases) {
        char out[kqz::kTimestampLen + 1] = "";
        out[kqz::kTimestampLen] = '#';
        kqz::FormatTimestamp(out, tm, c.micros);
        EXPECT_EQ(std::string(out, kqz::kTimestampLen), c.text);
        EXPECT_EQ(out[kqz::kTimestampLen], '#') << "nothing is written after the 26 characters";
    }
}

// Now, as local time to the microsecond: it falls between two readings of the
// clock taken around it.
TEST(Timestamp, CurrentIsLocalTimeToTheMicrosecond)
{
    auto stamp = [](const timeval &tv) {
        std::tm tm{};
        const std::time_t secs = tv.tv_sec;
        localtime_r(&secs, &tm);
        std::string s(kqz::kTimestampLen, ' ');
        kqz::FormatTimestamp(s.data(), tm, tv.tv_usec);
        return s;
    };
    for (int i = 0; i < 20; ++i) {
        timeval before{}, after{};
        gettimeofday(&before, nullptr);
        const std::string now = kqz::CurrentTimestamp();
        gettimeofday(&after, nullptr);
        ASSERT_EQ(now.size(), kqz::kTimestampLen);
        EXPECT_LE(stamp(before), now);
        EXPECT_LE(now, stamp(after));
    }
}

} // namespace
