// Library value forms, conversions of display texts and time stamps.
#include <cstdlib>
#include <cstring>
#include <string>

#include "kqzaunls.h"
#include "kqzauoim.h"
#include "text_fixture.h"

namespace {

using OimTest = TextTest;

// Holds the text as a copy, so the function's block can be released before the checks run.
struct Converted {
    uint32_t rc;
    std::string text;
    uint16_t size;
};

// Converts into a block of the function's own, as most callers do.
template <typename Fn>
Converted Allocated(Fn fn, const char *text, uint16_t type)
{
    // The conversions take a writable text and may change it, as ConvertFromOim does with leading
    // zeros.
    std::string copy(text);
    // The null pointer asks the function for a block of its own; a pointer to a buffer would make
    // it write there.
    char *result = nullptr;
    uint16_t size = 0;
    uint32_t rc = fn(copy.data(), type, &result, &size);
    // A refused conversion may leave the pointer null, from which no std::string can be made.
    Converted c{rc, result ? result : "", size};
    if (result)
        CountedRelease(result);
    return c;
}

TEST_F(OimTest, ToLibraryFormByType)
{
    // The size is reckoned from the text as typed, before its separators go: "1,234" has 5
    // characters, and 6 blanks and the terminating zero make 12, though the result fills only 11
    // bytes. Type 6 adds three more. Dates and times report 11 even when refused, the unknown
    // types 5 and 0 report 0.
    struct Row {
        char decimal, thousand;
        const char *text;
        uint16_t type;
        uint32_t rc;
        const char *result;
        uint16_t size;
    } rows[] = {
        {'.', ',', "1,234.5", 6, 1, "1234.5      ", 17},
        {',', '.', "1.234,5", 6, 1, "1234.5      ", 17},
        {'.', ',', "1,234", 3, 1, "1234      ", 12},
        {'.', ',', "-70,000", 4, 1, "-70000      ", 14},
        {'.', ',', "Invoice", 1, 1, "Invoice", 8},
        {'.', ',', "Invoice", 9, 1, "Invoice", 8},
        {'.', ',', "07/04/2001", 7, 1, "2001-07-04", 11},
        {'.', ',', "19:05", 8, 1, "19.05.00", 11},
        {'.', ',', "13/04/2001", 7, 0, "", 11},
        {'.', ',', "25:00", 8, 0, "", 11},
        {'.', ',', "x", 5, 0, "", 0},
        {'.', ',', "x", 0, 0, "", 0},
    };
    for (const Row &r : rows) {
        UseNls(NLS_DATE_MDY, '/', NLS_CLOCK_24, ':', "AM", "PM", r.decimal, r.thousand);
        Converted c = Allocated(ConvertToOim, r.text, r.type);
        EXPECT_EQ(c.rc, r.rc) << r.text << " type " << r.type;
        if (r.rc) {
            EXPECT_EQ(c.text, r.result) << r.text;
        }
        EXPECT_EQ(c.size, r.size) << r.text;
    }
    // An empty text is settled before the type is looked at: even type 5, refused above with "x",
    // succeeds here with just the terminating zero.
    for (uint16_t type : {1, 2, 3, 4, 5, 6, 7, 8, 9, 42}) {
        Converted c = Allocated(ConvertToOim, "", type);
        EXPECT_EQ(c.rc, 1u) << type;
        EXPECT_EQ(c.text, "");
        EXPECT_EQ(c.size, 1);
        c = Allocated(ConvertFromOim, "", type);
        EXPECT_EQ(c.rc, 1u) << type;
        EXPECT_EQ(c.size, 1);
    }
}

TEST_F(OimTest, IntoTheCallersBuffer)
{
    UseNls(NLS_DATE_MDY, '/');
    char buf[8];
    // The pointer already leads to a buffer, so size now goes in as its capacity.
    char *result = buf;
    uint16_t size = sizeof buf;
    EXPECT_EQ(ConvertToOim("ABCDEFGHIJ", 1, &result, &size), 1u);
    EXPECT_STREQ(buf, "ABCDEFG") << "a text is cut to the size";
    EXPECT_EQ(result, buf);
    // The fill shows whether a refused number leaves part of itself behind.
    std::memset(buf, 'x', sizeof buf);
    buf[7] = 0;
    EXPECT_EQ(ConvertToOim("12", 3, &result, &size), 0u) << "12 and six blanks need 9 bytes: refused, not cut";
    EXPECT_EQ(std::string(buf, 7), "xxxxxxx");
    // One digit, six blanks and the terminating zero are exactly the 8 bytes.
    EXPECT_EQ(ConvertToOim("1", 3, &result, &size), 1u);
    EXPECT_STREQ(buf, "1      ");
}

TEST_F(OimTest, FromLibraryFormByType)
{
    UseNls(NLS_DATE_DMY, '.', NLS_CLOCK_12, ':', "AM", "PM", ',', '.');
    std::string caller = "0042.50";
    char *result = nullptr;
    uint16_t size = 0;
    ASSERT_EQ(ConvertFromOim(caller.data(), 6, &result, &size), 1u);
    EXPECT_STREQ(result, "42,50");
    // Compared through c_str() because the zeros go in place: the std::string still counts 7
    // characters, while its text now ends after five.
    EXPECT_STREQ(caller.c_str(), "42.50") << "the caller's own text loses its zeros";
    EXPECT_EQ(size, 9);
    CountedRelease(result);

    // Dates and times must be complete to be turned into the national form, and the leading blanks
    // of "  12" are kept.
    struct Row {
        const char *text;
        uint16_t type;
        uint32_t rc;
        const char *result;
    } rows[] = {
        {"2001-07-04", 7, 1, "04.07.2001"},
        {"19.05.09", 8, 1, "07:05:09PM"},
        {"  12", 3, 1, "  12"},
        {"Name", 2, 1, "Name"},
        {"2001-07", 7, 0, ""},
        {"19.05", 8, 0, ""},
        {"x", 5, 0, ""},
    };
    for (const Row &r : rows) {
        Converted c = Allocated(ConvertFromOim, r.text, r.type);
        EXPECT_EQ(c.rc, r.rc) << r.text;
        if (r.rc) {
            EXPECT_EQ(c.text, r.result) << r.text;
        }
    }
}

TEST_F(OimTest, LibraryDatesTimesAndSortKeys)
{
    uint16_t a, b, c;
    EXPECT_EQ(NlsParseOimDate("2001-07-04", &a, &b, &c), 1u);
    // Packs the three outputs into one number, 2001 * 10000 + 7 * 100 + 4, so a swapped pair would
    // show.
    EXPECT_EQ(a * 10000 + b * 100 + c, 20010704);
    EXPECT_EQ(NlsParseOimDate("2001-07", &a, &b, &c), 0u);
    EXPECT_EQ(NlsParseOimDate("2001-07-04-99", &a, &b, &c), 1u) << "only ten characters are read";
    EXPECT_EQ(NlsParseOimTime("19.05.09", &a, &b, &c), 1u);
    EXPECT_EQ(a * 10000 + b * 100 + c, 190509);
    EXPECT_EQ(NlsParseOimTime("19.05", &a, &b, &c), 0u);

    char buf[11];
    EXPECT_EQ(NlsBuildOimDate(7, 3, 5, buf, 11, nullptr), 1u);
    EXPECT_STREQ(buf, "0007-03-05");
    EXPECT_EQ(NlsBuildOimTime(7, 3, 5, buf, 9, nullptr), 1u);
    EXPECT_STREQ(buf, "07.03.05");
    EXPECT_EQ(NlsBuildOimDate(2001, 1, 1, buf, 10, nullptr), 0u);
    EXPECT_EQ(NlsBuildOimTime(1, 1, 1, buf, 8, nullptr), 0u);
    EXPECT_EQ(NlsBuildOimDate(10000, 1, 1, buf, 11, nullptr), 0u) << "five digits would not fit";
    // The three refused builds file one entry each; the two refused parses above add none.
    EXPECT_EQ(logged.size(), 3u);

    EXPECT_LT(OimDateToLong("1999-12-31"), OimDateToLong("2000-01-01"));
    // Every month counts 31 days and a year 12 * 31 = 372, so the value serves for ordering, not
    // for counting days. Here it is 744000 + 31 + 1 = 744032.
    EXPECT_EQ(OimDateToLong("2000-01-01"), 2000 * 372 + 31 + 1);
    EXPECT_EQ(OimDateToLong("2000-01"), 0);
    EXPECT_LT(OimTimeToLong("09.59.59"), OimTimeToLong("10.00.00"));
    // 1 hour, 2 minutes and 3 seconds make 3723; the "45" after the seconds is ignored.
    EXPECT_EQ(OimTimeToLong("01.02.0345"), 3600 + 120 + 3) << "two characters of the seconds";
    EXPECT_EQ(OimTimeToLong("01.02"), 0);
}

TEST_F(OimTest, LibraryFormLengths)
{
    UseNls(NLS_DATE_MDY, '/');
    // The text "x" is no date or time, yet types 7 and 8 give their fixed lengths: the content
    // isn't checked. Type 1, which ConvertToOim accepts, is refused here.
    struct Row {
        const char *text;
        uint16_t type;
        uint32_t rc;
        uint16_t length;
    } rows[] = {
        {"abc", 2, 1, 4}, {"12", 3, 1, 2}, {"12", 4, 1, 4},  {"1,234.5", 6, 1, 7},
        {"x", 7, 1, 11},  {"x", 8, 1, 15}, {"abc", 1, 0, 0}, {"abc", 5, 0, 0},
    };
    for (const Row &r : rows) {
        uint16_t length = 0;
        // Cleared for each row, so a refusal must account for exactly one entry.
        logged.clear();
        EXPECT_EQ(DetermineOimLength(r.text, r.type, &length), r.rc) << r.type;
        EXPECT_EQ(length, r.length) << r.type;
        if (!r.rc) {
            ASSERT_EQ(logged.size(), 1u);
            EXPECT_EQ(logged[0].msg, 7339u);
            EXPECT_EQ(logged[0].stringId, 20822u);
            EXPECT_EQ(logged[0].insert1, std::to_string(r.type));
            EXPECT_EQ(logged[0].source, "auooim");
        }
    }
}

TEST_F(OimTest, TimestampsBuiltAndParsed)
{
    // A stamp is 26 characters and the terminating zero, so 26 bytes are refused. The year isn't
    // padded, unlike in NlsBuildOimDate: 97 stays "97".
    struct Build {
        unsigned y, mo, d, h, mi, s;
        uint16_t size;
        const char *expected; // null: refused
    } builds[] = {
        {1997, 3, 5, 14, 7, 9, 27, "1997-03-05-14.07.09.000000"},
        {97, 3, 5, 14, 7, 9, 27, "97-03-05-14.07.09.000000"},
        {9999, 12, 31, 23, 59, 59, 27, "9999-12-31-23.59.59.000000"},
        {1997, 3, 5, 14, 7, 9, 26, nullptr},
        {1997, 0, 5, 14, 7, 9, 27, nullptr},
        {1997, 13, 5, 14, 7, 9, 27, nullptr},
        {1997, 3, 0, 14, 7, 9, 27, nullptr},
        {1997, 3, 32, 14, 7, 9, 27, nullptr},
        {1997, 3, 5, 24, 7, 9, 27, nullptr},
        {1997, 3, 5, 14, 60, 9, 27, nullptr},
        {1997, 3, 5, 14, 7, 60, 27, nullptr},
        {10000, 3, 5, 14, 7, 9, 27, nullptr},
    };
    for (const Build &b : builds) {
        char buf[40] = "same";
        uint32_t rc = BuildTimestamp(static_cast<uint16_t>(b.y), static_cast<uint16_t>(b.mo),
                                     static_cast<uint16_t>(b.d), static_cast<uint16_t>(b.h),
                                     static_cast<uint16_t>(b.mi), static_cast<uint16_t>(b.s), buf, b.size, nullptr);
        EXPECT_EQ(rc, b.expected ? 1u : 0u) << b.y << " " << b.mo << " " << b.d << " " << b.mi << " " << b.s;
        EXPECT_STREQ(buf, b.expected ? b.expected : "same");
    }
    EXPECT_TRUE(logged.empty()) << "time stamps log nothing";

    // Parsing checks length, digits and separators but no ranges, so month 13 and hour 99 come
    // through. The last six digits must be there but aren't handed out.
    struct Parse {
        const char *text;
        bool valid;
        unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    } parses[] = {
        {"1901-01-01-00.00.00.000000", true, 1901, 1, 1, 0, 0, 0},
        {"1997-03-05-14.07.09.123456", true, 1997, 3, 5, 14, 7, 9},
        {"1997-13-45-99.99.99.000000", true, 1997, 13, 45, 99, 99, 99},
        {"1997-03-05-14.07.09.00000", false},
        {"1997-03-05 14.07.09.000000", false},
        {"1997-03-05-14:07:09.000000", false},
        {"1997-03-05-14.07.09.00000x", false},
        {"", false},
    };
    for (const Parse &p : parses) {
        uint16_t v[6] = {7, 7, 7, 7, 7, 7};
        ASSERT_EQ(ParseTimestamp(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], p.text, nullptr), p.valid ? 1u : 0u)
            << p.text;
        if (p.valid) {
            EXPECT_EQ(v[0], p.y);
            EXPECT_EQ(v[1], p.mo);
            EXPECT_EQ(v[2], p.d);
            EXPECT_EQ(v[3], p.h);
            EXPECT_EQ(v[4], p.mi);
            EXPECT_EQ(v[5], p.s);
        }
    }
}

TEST_F(OimTest, TimestampsFromAndToNationalForms)
{
    UseNls(NLS_DATE_DMY, '.', NLS_CLOCK_12, ':', "AM", "PM");
    char stamp[27];
    ASSERT_EQ(ConvertToTimestamp("7:05:09 PM", "04.07.2001", stamp), 1u);
    EXPECT_STREQ(stamp, "2001-07-04-19.05.09.000000");
    // The date goes through a calendar check here, which ParseTimestamp doesn't make.
    EXPECT_EQ(ConvertToTimestamp("7:05 PM", "31.02.2001", stamp), 0u);
    EXPECT_EQ(ConvertToTimestamp("13:05 PM", "04.07.2001", stamp), 0u);
    // No sizes are passed, so both buffers need room for the longest form, ten characters and the
    // terminating zero.
    char time[11], date[11];
    ASSERT_EQ(ConvertFromTimestamp(time, date, "2001-07-04-19.05.09.000000"), 1u);
    EXPECT_STREQ(time, "07:05:09PM");
    EXPECT_STREQ(date, "04.07.2001");
    EXPECT_EQ(ConvertFromTimestamp(time, date, "2001-07-04"), 0u);
}

} // namespace
