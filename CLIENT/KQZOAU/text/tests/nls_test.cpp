// National dates, times and numbers.
#include <cstring>
#include <ctime>
#include <string>

#include "kqzaunls.h"
#include "text_fixture.h"
#include "textint.h"

namespace {

using NlsTest = TextTest;

// Full year over 100, so 2024 gives 20; tm_year counts from 1900, hence the addition.
unsigned CurrentCentury()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<unsigned>(local.tm_year + 1900) / 100;
}

// Among the leap days, 1996 divides by 4 and 2000 by 400, while 1900 divides by 100 but not by
// 400, so its 29 February is refused.
TEST_F(NlsTest, ParseDateByOrderSeparatorAndMonthLength)
{
    unsigned c = CurrentCentury() * 100;
    // The last row's order is none of the three and is read as year, month, day. The digits of the
    // year are counted as typed: "1.2.7" is year 7 of this century, "1.2.007" is the year 7
    // itself.
    struct Row {
        int order;
        char sep;
        const char *text;
        bool valid;
        unsigned y, m, d;
    } rows[] = {
        {NLS_DATE_MDY, '/', "02/29/1996", true, 1996, 2, 29},
        {NLS_DATE_MDY, '/', "02/29/1900", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "02/29/2000", true, 2000, 2, 29},
        {NLS_DATE_MDY, '/', "02/29/2001", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "04/31/2001", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "13/01/2001", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "00/01/2001", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "01/00/2001", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "1/2", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "1/2/3/4", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "01/02/ 2001", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "01/0x/2001", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "//", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "01-02-2001", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "01/02/00000", false, 0, 0, 0},
        {NLS_DATE_MDY, '/', "01/02/0000", false, 0, 0, 0},
        // Two-digit years are years of the current century, longer ones as typed.
        {NLS_DATE_DMY, '.', "31.12.61", true, c + 61, 12, 31},
        {NLS_DATE_DMY, '.', "31.12.62", true, c + 62, 12, 31},
        {NLS_DATE_DMY, '.', "1.2.7", true, c + 7, 2, 1},
        {NLS_DATE_DMY, '.', "1.2.007", true, 7, 2, 1},
        {NLS_DATE_DMY, '.', "1.2.0095", true, 95, 2, 1},
        {NLS_DATE_YMD, '-', "2001-07-04", true, 2001, 7, 4},
        {NLS_DATE_YMD, '-', "9999-12-31", true, 9999, 12, 31},
        {7, '-', "2001-07-04", true, 2001, 7, 4},
    };
    for (const Row &r : rows) {
        UseNls(r.order, r.sep);
        // The outputs start at 1, not 0, so a refused text that cleared them would show.
        uint16_t y = 1, m = 1, d = 1;
        ASSERT_EQ(NlsParseDate(r.text, &y, &m, &d), r.valid ? 1u : 0u) << r.text;
        if (r.valid)
            EXPECT_EQ((std::to_string(y) + "," + std::to_string(m) + "," + std::to_string(d)),
                      (std::to_string(r.y) + "," + std::to_string(r.m) + "," + std::to_string(r.d)))
                << r.text;
        else
            EXPECT_TRUE(y == 1 && m == 1 && d == 1) << "outputs untouched for " << r.text;
    }
    EXPECT_TRUE(logged.empty()) << "parsing logs nothing";
}

// Today goes out with a two-digit year and still comes back in full, because the parser adds the
// current century: "07/04/24" gives 2024 within that century.
TEST_F(NlsTest, TodayWrittenParsesBackToToday)
{
    for (int order : {NLS_DATE_MDY, NLS_DATE_DMY, NLS_DATE_YMD}) {
        UseNls(order, '/');
        // Eight characters and the terminating zero; a smaller size is refused.
        char text[9];
        ASSERT_EQ(NlsQueryDate(sizeof text, text), 0);
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        uint16_t y, m, d;
        ASSERT_EQ(NlsParseDate(text, &y, &m, &d), 1u) << text;
        EXPECT_EQ(y, local.tm_year + 1900);
        EXPECT_EQ(m, local.tm_mon + 1);
        EXPECT_EQ(d, local.tm_mday);
    }
}

// QueryDateAt and QueryTimeAt take the moment as an argument, so fixed texts can be expected of
// them.
TEST_F(NlsTest, QueryDateAndTimeForms)
{
    std::tm t{};
    t.tm_year = 2007 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 9;
    t.tm_hour = 0;
    t.tm_min = 5;
    t.tm_sec = 7;
    // The unknown order 5 falls back to month, day, year, unlike the parser, which puts the year
    // first.
    struct Row {
        int order;
        const char *date;
    } dates[] = {{NLS_DATE_MDY, "03/09/07"}, {NLS_DATE_DMY, "09/03/07"}, {NLS_DATE_YMD, "07/03/09"}, {5, "03/09/07"}};
    for (const Row &r : dates) {
        UseNls(r.order, '/');
        char buf[9];
        ASSERT_EQ(kqz::au::QueryDateAt(t, sizeof buf, buf), 0);
        EXPECT_STREQ(buf, r.date);
    }
    UseNls(NLS_DATE_MDY, '/', NLS_CLOCK_12, ':', "am", "pm");
    char buf[11];
    ASSERT_EQ(kqz::au::QueryTimeAt(t, sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "12:05:07AM") << "marks kept in upper case";
    t.tm_hour = 13;
    kqz::au::QueryTimeAt(t, sizeof buf, buf);
    EXPECT_STREQ(buf, "01:05:07PM");
    UseNls(NLS_DATE_MDY, '/', NLS_CLOCK_24, '.');
    kqz::au::QueryTimeAt(t, sizeof buf, buf);
    EXPECT_STREQ(buf, "13.05.07");

    EXPECT_TRUE(logged.empty());
    // Each size is one byte short. The 24-hour clock is installed by now and its time would fit 9
    // bytes, yet 10 is refused: the 11 bytes are demanded on either clock. The result is the
    // message number, where success gives 0.
    EXPECT_EQ(NlsQueryDate(8, buf), 3052);
    EXPECT_EQ(NlsQueryTime(10, buf), 3052);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].msg, 3052u);
    EXPECT_EQ(logged[0].stringId, 20810u);
    EXPECT_EQ(logged[0].source, "auonls");
}

TEST_F(NlsTest, ParseTimeOnBothClocks)
{
    // The 12-hour clock takes hours 1 to 12: "12:30 am" becomes hour 0, "12:30:15PM" stays 12 and
    // "7:05 PM" becomes 19. A missing mark leaves the hour as typed. With one mark for both
    // halves, "12:05X" gives 12, the afternoon reading. The 24-hour clock takes 0 to 23 and
    // refuses a mark. Missing seconds become 0, missing minutes refuse the text.
    struct Row {
        int clock;
        const char *am, *pm;
        const char *text;
        bool valid;
        unsigned h, m, s;
    } rows[] = {
        {NLS_CLOCK_12, "AM", "PM", "12:30 am", true, 0, 30, 0},
        {NLS_CLOCK_12, "AM", "PM", "12:30:15PM", true, 12, 30, 15},
        {NLS_CLOCK_12, "AM", "PM", "7:05 PM", true, 19, 5, 0},
        {NLS_CLOCK_12, "AM", "PM", "7:05 PM  ", true, 19, 5, 0},
        {NLS_CLOCK_12, "AM", "PM", "7:05", true, 7, 5, 0},
        {NLS_CLOCK_12, "AM", "PM", "13:00 PM", false, 0, 0, 0},
        {NLS_CLOCK_12, "AM", "PM", "0:30 AM", false, 0, 0, 0},
        {NLS_CLOCK_12, "AM", "PM", "PM 7:05", false, 0, 0, 0},
        {NLS_CLOCK_12, "AM", "PM", "7:05 PMX", false, 0, 0, 0},
        {NLS_CLOCK_12, "AM", "PM", "7", false, 0, 0, 0},
        {NLS_CLOCK_12, "AM", "PM", "7:60", false, 0, 0, 0},
        {NLS_CLOCK_12, "AM", "PM", "7:05:60", false, 0, 0, 0},
        {NLS_CLOCK_12, "AM", "PM", "7:05:06:07", false, 0, 0, 0},
        {NLS_CLOCK_12, "", "", "11:05", true, 11, 5, 0},
        {NLS_CLOCK_12, "X", "X", "12:05X", true, 12, 5, 0},
        {NLS_CLOCK_24, "AM", "PM", "24:00", false, 0, 0, 0},
        {NLS_CLOCK_24, "AM", "PM", "23:59:59", true, 23, 59, 59},
        {NLS_CLOCK_24, "AM", "PM", "0:00", true, 0, 0, 0},
        {NLS_CLOCK_24, "AM", "PM", "7:05 PM", false, 0, 0, 0},
        {NLS_CLOCK_24, "AM", "PM", "", false, 0, 0, 0},
        {NLS_CLOCK_24, "AM", "PM", "::", false, 0, 0, 0},
    };
    for (const Row &r : rows) {
        UseNls(NLS_DATE_MDY, '/', r.clock, ':', r.am, r.pm);
        // 99 is no valid hour, so a refusal that stored one would show.
        uint16_t h = 99, m = 99, s = 99;
        ASSERT_EQ(NlsParseTime(r.text, &h, &m, &s), r.valid ? 1u : 0u) << r.text;
        if (r.valid) {
            EXPECT_EQ(h, r.h) << r.text;
            EXPECT_EQ(m, r.m) << r.text;
            EXPECT_EQ(s, r.s) << r.text;
        } else {
            EXPECT_EQ(h, 99) << r.text;
        }
    }
}

TEST_F(NlsTest, BuildDateAndTime)
{
    // Built dates have a four-digit year padded with zeros, unlike the two digits of NlsQueryDate.
    struct DateRow {
        int order;
        char sep;
        unsigned y, m, d;
        const char *expected;
    } dates[] = {
        {NLS_DATE_YMD, '-', 2001, 7, 4, "2001-07-04"},
        {NLS_DATE_MDY, '/', 2001, 7, 4, "07/04/2001"},
        {NLS_DATE_DMY, '.', 2001, 7, 4, "04.07.2001"},
        {NLS_DATE_DMY, '.', 7, 7, 4, "04.07.0007"},
    };
    for (const DateRow &r : dates) {
        UseNls(r.order, r.sep);
        char buf[11];
        ASSERT_EQ(NlsBuildDate(static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.m), static_cast<uint16_t>(r.d), buf,
                               sizeof buf, nullptr),
                  1u);
        EXPECT_STREQ(buf, r.expected);
    }
    // The result is 1 even so, which means that a caller can't take 1 as proof of a filled buffer.
    UseNls(9, '-');
    char untouched[11] = "same";
    EXPECT_EQ(NlsBuildDate(2001, 7, 4, untouched, 11, nullptr), 1u) << "an unknown order writes nothing";
    EXPECT_STREQ(untouched, "same");

    // A second of -1 leaves the seconds out, which is why the field is signed: 0, 5, -1 gives
    // "12:05AM" on one clock and "00:05" on the other.
    struct TimeRow {
        int clock;
        unsigned h, m;
        int s;
        const char *expected;
    } times[] = {
        {NLS_CLOCK_12, 0, 5, -1, "12:05AM"},      {NLS_CLOCK_12, 12, 0, 0, "12:00:00PM"},
        {NLS_CLOCK_12, 23, 59, 59, "11:59:59PM"}, {NLS_CLOCK_12, 11, 1, 2, "11:01:02AM"},
        {NLS_CLOCK_24, 0, 5, -1, "00:05"},        {NLS_CLOCK_24, 23, 59, 59, "23:59:59"},
    };
    for (const TimeRow &r : times) {
        UseNls(NLS_DATE_MDY, '/', r.clock, ':', "AM", "PM");
        char buf[11];
        ASSERT_EQ(NlsBuildTime(static_cast<uint16_t>(r.h), static_cast<uint16_t>(r.m), static_cast<int16_t>(r.s), buf,
                               sizeof buf, nullptr),
                  1u);
        EXPECT_STREQ(buf, r.expected);
    }

    struct Refused {
        unsigned y, m, d;
        uint16_t size;
    } refusedDates[] = {{2001, 7, 4, 10}, {10000, 1, 1, 11}, {2001, 13, 1, 11}, {2001, 1, 32, 11}};
    logged.clear();
    for (const Refused &r : refusedDates) {
        char buf[16] = "same";
        EXPECT_EQ(NlsBuildDate(static_cast<uint16_t>(r.y), static_cast<uint16_t>(r.m), static_cast<uint16_t>(r.d), buf,
                               r.size, nullptr),
                  0u);
        EXPECT_STREQ(buf, "same");
    }
    char buf[16] = "same";
    // "07:05:00" would fit 10 bytes on the 24-hour clock still installed, but building demands 11
    // too.
    EXPECT_EQ(NlsBuildTime(7, 5, 0, buf, 10, nullptr), 0u);
    EXPECT_EQ(NlsBuildTime(24, 0, 0, buf, 11, nullptr), 0u) << "would not fit its two digits";
    EXPECT_EQ(NlsBuildTime(1, 60, 0, buf, 11, nullptr), 0u);
    EXPECT_EQ(NlsBuildTime(1000, 0, 0, buf, 11, nullptr), 0u);
    EXPECT_STREQ(buf, "same");
    // Four dates and four times, one entry each. Values out of range are filed under the same
    // number as a short buffer.
    EXPECT_EQ(logged.size(), 8u);
    for (const LoggedError &e : logged)
        EXPECT_EQ(e.msg, 3052u);
}

TEST_F(NlsTest, StripLeadingZerosWithTheNumberCharacters)
{
    // The last zero of an all-zero number stays. A plus is dropped and a minus kept, except that
    // "-0" becomes "0". A lone sign or blank also becomes "0", while an empty text stays empty.
    struct Row {
        const char *in, *out;
    } rows[] = {
        {"000123", "123"}, {"+0042", "42"},      {"-007", "-7"}, {"0000", "0"}, {"-", "0"}, {" ", "0"},
        {"", ""},          {"0042.50", "42.50"}, {"123", "123"}, {"-0", "0"},   {"+", "0"},
    };
    for (const Row &r : rows) {
        char t[16];
        // The function works in place, so the literal needs a writable copy.
        std::strcpy(t, r.in);
        PlixStripLeadingZeros(t);
        EXPECT_STREQ(t, r.out) << r.in;
    }
    numberCharsReadable = false;
    // The rows above have already loaded the characters; forgetting them forces a new read, which
    // now fails.
    kqz::au::ForgetNumberChars();
    char t[] = "0042";
    PlixStripLeadingZeros(t);
    EXPECT_STREQ(t, "0042") << "without the number characters the text stays";
    numberCharsReadable = true;
    // ForgetNumberChars isn't called again here: neither a failed read nor a short one is kept, so
    // the next calls read anew by themselves.
    numberChars = "+-0";
    PlixStripLeadingZeros(t);
    EXPECT_STREQ(t, "0042") << "three characters are not enough";
    numberChars = "+-0 ";
    PlixStripLeadingZeros(t);
    EXPECT_STREQ(t, "42") << "read again while the fourth was missing";
}

TEST_F(NlsTest, ThousandSeparatorsAndPatterns)
{
    UseNls(NLS_DATE_MDY, '/', NLS_CLOCK_24, ':', "AM", "PM", ',', '.');
    char buf[16];
    StripThousandSeparator("1.234.567,5", buf);
    EXPECT_STREQ(buf, "1234567,5");

    // The placeholders come as day, month, year, hour, minute, second whatever the date order, so
    // position tells the two "MM" apart. An unknown order or clock gives a message text in place
    // of a pattern.
    struct Row {
        int order, clock;
        const char *placeholders[6];
        const char *date, *time;
    } rows[] = {
        {NLS_DATE_MDY, NLS_CLOCK_12, {"DD", "MM", "YY", "HH", "MM", "SS"}, "MM/DD/YY", "HH:MM:SS am/pm"},
        {NLS_DATE_DMY, NLS_CLOCK_24, {"DD", "MM", "YY", "HH", "MM", "SS"}, "DD/MM/YY", "HH:MM:SS"},
        {NLS_DATE_YMD, NLS_CLOCK_24, {"DD", "MM", "YYYY", "HH", "MM", "SS"}, "YYYY/MM/DD", "HH:MM:SS"},
        {3, 2, {"DD", "MM", "YY", "HH", "MM", "SS"}, "Invalid date format indicator", "Invalid time format indicator"},
        {NLS_DATE_MDY,
         NLS_CLOCK_24,
         {"DDDDDDDDDDDD", "MMMMMMMMMMMM", "YYYYYYY", "H", "M", "S"},
         "Invalid date format indicator",
         "H:M:S"},
        // Thirty characters of placeholders and both marks would not fit 33 bytes.
        {NLS_DATE_MDY,
         NLS_CLOCK_12,
         {"D", "M", "Y", "HHHHHHHHHH", "MMMMMMMMMM", "SSSSSSSSSS"},
         "M/D/Y",
         "Invalid time format indicator"},
    };
    for (const Row &r : rows) {
        AUNLSSETTINGS s{};
        s.iDate = r.order;
        s.chDateSeparator = '/';
        s.iTime = r.clock;
        s.chTimeSeparator = ':';
        std::strcpy(s.szAm, "am");
        std::strcpy(s.szPm, "pm");
        // Building comes before installing, since the two queries below take no settings and read
        // the installed ones.
        AuNlsBuildSettings(&s, r.placeholders);
        AuNlsSetSettings(&s);
        // The long date row has 12 + 12 + 7 characters and two separators, 33 in all, one too many
        // once the terminating zero is added. Its time pattern is still built: the two are judged
        // apart.
        char date[33], time[33];
        QueryDateFmt(date);
        QueryTimeFmt(time);
        EXPECT_STREQ(date, r.date);
        EXPECT_STREQ(time, r.time);
        // The caller's own structure ends with upper-case marks, although the pattern shows them
        // in lower case.
        EXPECT_STREQ(s.szAm, "AM");
        EXPECT_STREQ(s.szPm, "PM");
    }
}

} // namespace
