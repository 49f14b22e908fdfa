// Date and time, country and double-byte information, case mapping and
// code-page conversion.
#include "fixture.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets (or unsets) an environment variable for one scope.
class EnvVar {
public:
    // Only the pointer to the name is kept, so the name must outlive the object, as the string
    // literals used here do. A null value unsets the variable for the scope.
    EnvVar(const char *name, const char *value) : name_(name)
    {
        // The old value is copied before the change, because the pointer from getenv may not
        // survive the setenv that follows.
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
        // Makes the C library read the restored TZ at once, so later tests do not see the zone of
        // this scope.
        tzset();
    }

private:
    const char *name_;
    // Empty when the variable was not set at all, which differs from set to an empty string: the
    // destructor then unsets it.
    std::optional<std::string> old_;
};

// Takes ints so that values above 0x7F need no casts, and appends them one by one so that zero
// bytes stay in the string.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

TEST(DateTimeTest, LocalTimeAndZoneMatchTheClock)
{
    struct Case {
        const char *tz;
        int west; // minutes west of UTC
    };
    // POSIX zone strings count positive hours west of UTC, the same sense as the timezone field:
    // "KQZ+3" is 180 minutes, "KQZ-5:30" lies east and gives -330.
    const Case cases[] = {{"UTC0", 0}, {"KQZ+3", 180}, {"KQZ-5:30", -330}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tz);
        EnvVar tz("TZ", c.tz);
        const time_t before = time(nullptr);
        DATETIME dt{};
        ASSERT_EQ(DosGetDateTime(&dt), NO_ERROR);
        const time_t after = time(nullptr);
        EXPECT_EQ(dt.timezone, c.west);
        EXPECT_LT(dt.hundredths, 100);
        tm fields{};
        fields.tm_year = dt.year - 1900;
        fields.tm_mon = dt.month - 1;
        fields.tm_mday = dt.day;
        fields.tm_hour = dt.hours;
        fields.tm_min = dt.minutes;
        fields.tm_sec = dt.seconds;
        // timegm takes the local fields as if they were UTC, so adding the minutes west gives true
        // UTC. With "KQZ+3" at 12:00 UTC the fields say 09:00, and 180 * 60 seconds bring that
        // back to 12:00.
        const time_t local = timegm(&fields); // also fills in the weekday
        const time_t utc = local + dt.timezone * 60;
        // The clock was read before and after the call, so the answer must lie between; the extra
        // second on each side allows for clock reads that differ slightly at a second's edge.
        EXPECT_GE(utc, before - 1);
        EXPECT_LE(utc, after + 1);
        EXPECT_EQ(dt.weekday, fields.tm_wday);
    }
}

TEST(CountryTest, DoubleByteLeadRangesByCodePage)
{
    struct Case {
        ULONG cp;
        std::string ranges;
    };
    // Each list holds pairs of first and last lead byte and ends with a pair of zeros. Page 932
    // has two ranges, 0x81 to 0x9F and 0xE0 to 0xFC; the single-byte pages have the closing pair
    // only.
    const Case cases[] = {
        {1208, Bytes({0xC2, 0xF4, 0, 0})},
        {850, Bytes({0, 0})},
        {437, Bytes({0, 0})},
        {932, Bytes({0x81, 0x9F, 0xE0, 0xFC, 0, 0})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cp);
        const COUNTRYCODE cc{0, c.cp};
        char buf[16];
        // The fill shows where writing stopped: for page 850 two bytes are written and buf[2] must
        // still be 0x55.
        std::memset(buf, 0x55, sizeof buf);
        ASSERT_EQ(DosQueryDBCSEnv(sizeof buf, &cc, buf), NO_ERROR);
        EXPECT_EQ(std::string(buf, c.ranges.size()), c.ranges);
        EXPECT_EQ(buf[c.ranges.size()], 0x55);
    }
    const COUNTRYCODE utf8{0, 1208}, unknown{0, 12345};
    // One byte short of the four that page 1208 needs.
    char small[3];
    EXPECT_EQ(DosQueryDBCSEnv(sizeof small, &utf8, small), ERROR_BUFFER_OVERFLOW);
    char buf[16];
    EXPECT_EQ(DosQueryDBCSEnv(sizeof buf, &unknown, buf), ERROR_INVALID_PARAMETER);
}

TEST(CountryTest, CLocaleGivesTheDefaults)
{
    // LC_ALL overrides the other locale variables, so the expected values do not depend on the
    // machine's settings.
    EnvVar all("LC_ALL", "C");
    ULONG pages[4] = {};
    ULONG got = 0;
    ASSERT_EQ(DosQueryCp(sizeof pages, pages, &got), NO_ERROR);
    // The count is in bytes, not in pages: one page is returned although there is room for four.
    EXPECT_EQ(got, sizeof(ULONG));
    EXPECT_EQ(pages[0], KQZ_CP_UTF8);

    // Zeros ask for the process's own country and page; the answer carries the real values, 1 and
    // UTF-8.
    const COUNTRYCODE process{0, 0};
    COUNTRYINFO ci{};
    ULONG actual = 0;
    ASSERT_EQ(DosQueryCtryInfo(sizeof ci, &process, &ci, &actual), NO_ERROR);
    EXPECT_EQ(actual, sizeof ci);
    EXPECT_EQ(ci.country, 1u);
    EXPECT_EQ(ci.codepage, KQZ_CP_UTF8);
    EXPECT_STREQ(ci.szThousandsSeparator, ",");
    EXPECT_STREQ(ci.szDecimal, ".");
    EXPECT_STREQ(ci.szDateSeparator, "-");
    EXPECT_STREQ(ci.szTimeSeparator, ":");
    EXPECT_STREQ(ci.szDataSeparator, ",");

    // A short buffer gets the start of the record.
    COUNTRYINFO part{};
    std::memset(&part, 0x55, sizeof part);
    ASSERT_EQ(DosQueryCtryInfo(8, &process, &part, &actual), NO_ERROR);
    EXPECT_EQ(actual, 8u);
    EXPECT_EQ(part.country, 1u);
    EXPECT_EQ(part.codepage, KQZ_CP_UTF8);
    // Eight bytes cover just the country and the code page, so the next field must keep the fill.
    EXPECT_EQ(part.fsDateFmt, 0x55555555u);
}

TEST(CaseTest, UpperCasesSingleByteLettersOnly)
{
    struct Case {
        ULONG cp;
        std::string in, out;
    };
    const Case cases[] = {
        // The accented letters of UTF-8 are multi-byte characters: they stay.
        {1208, "abc xyz \xC3\xA9t\xC3\xA9 \xE6\x97\xA5 q", "ABC XYZ \xC3\xA9T\xC3\xA9 \xE6\x97\xA5 Q"},
        {850, Bytes({'a', 0x82, 'z', 0x81}), Bytes({'A', 0x90, 'Z', 0x9A})},    // é ü
        {37, Bytes({0x81, 0x82, 0x43, 0xC1}), Bytes({0xC1, 0xC2, 0x63, 0xC1})}, // a b ä A
        // A Shift-JIS pair whose second byte looks like 'a' stays whole.
        {932, Bytes({'a', 0x83, 0x61, 'b'}), Bytes({'A', 0x83, 0x61, 'B'})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cp);
        const COUNTRYCODE cc{0, c.cp};
        // The mapping works in place, so each case needs a copy it may write to.
        std::string text = c.in;
        ASSERT_EQ(DosMapCase(static_cast<ULONG>(text.size()), &cc, text.data()), NO_ERROR);
        EXPECT_EQ(text, c.out);
    }
    std::string part = "abcd";
    const COUNTRYCODE utf8{0, 1208};
    // The length alone limits the work: two of the four letters change.
    ASSERT_EQ(DosMapCase(2, &utf8, part.data()), NO_ERROR);
    EXPECT_EQ(part, "ABcd");
}

// The input must survive the way back too, so it may hold only characters that both pages have.
struct Conversion {
    ULONG from, to;
    std::string in, out;
};

TEST(ConvertTest, ConvertsBetweenPagesAndBack)
{
    const Conversion cases[] = {
        {1208, 850,
         "Gr\xC3\xBC\xC3\x9F"
         "e caf\xC3\xA9",
         Bytes({'G', 'r', 0x81, 0xE1, 'e', ' ', 'c', 'a', 'f', 0x82})},
        {1208, 37, "ABC", Bytes({0xC1, 0xC2, 0xC3})},
        {1208, 932, "\xE6\x97\xA5\xE6\x9C\xAC", Bytes({0x93, 0xFA, 0x96, 0x7B})},
        {1208, 1200, "A\xE2\x82\xAC", Bytes({'A', 0, 0xAC, 0x20})},
        {1208, 1252,
         "\xE2\x82\xAC"
         "5",
         Bytes({0x80, '5'})},
        {1208, 1208, "same", "same"},
        {850, 1208, "", ""},
    };
    for (const Conversion &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        char out[64];
        // A value no case produces, so the empty input also proves that the count is set, to 0.
        ULONG cb = 999;
        ASSERT_EQ(KqzCpConvert(c.from, c.to, c.in.data(), static_cast<ULONG>(c.in.size()), out, sizeof out, &cb),
                  NO_ERROR);
        // Built from the count because page 1200 output contains zero bytes: "A" becomes 0x41
        // 0x00.
        EXPECT_EQ(std::string(out, cb), c.out);
        char back[64];
        ASSERT_EQ(KqzCpConvert(c.to, c.from, out, cb, back, sizeof back, &cb), NO_ERROR);
        EXPECT_EQ(std::string(back, cb), c.in);
    }
}

TEST(ConvertTest, ErrorsAndSubstitutes)
{
    struct Case {
        ULONG from, to;
        std::string in;
        ULONG cbOut;
        APIRET rc;
        std::string out; // what was written
    };
    // On overflow or bad input, what was converted before that point stays in the buffer and the
    // count covers it, in whole characters only: "ab" to page 1200 with 3 bytes of room gives the
    // 2 bytes of 'a', not half of 'b'.
    const Case cases[] = {
        {1208, 850, "abcdef", 3, ERROR_BUFFER_OVERFLOW, "abc"},
        {1208, 1200, "ab", 3, ERROR_BUFFER_OVERFLOW, Bytes({'a', 0})},
        {1208, 850, "ok\xC3\x28", 16, ERROR_INVALID_DATA, "ok"}, // a bad sequence
        {1208, 850, "ok\xE2\x82", 16, ERROR_INVALID_DATA, "ok"}, // cut at the end
        {932, 1208, Bytes({'x', 0x81, 0x20}), 16, ERROR_INVALID_DATA, "x"},
        // Valid text the target page lacks: a substitute, in the target's own '?'.
        {1208, 850,
         "1\xE2\x82\xAC"
         "2",
         16, NO_ERROR, "1?2"},
        {1208, 37, "\xE6\x97\xA5", 16, NO_ERROR, Bytes({0x6F})},
        {1208, 4711, "x", 16, ERROR_INVALID_PARAMETER, ""},
        {4711, 1208, "x", 16, ERROR_INVALID_PARAMETER, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to) + ": " + c.in);
        char out[16];
        ULONG cb = 0;
        // The room comes from the case, not from the buffer, so no case may ask for more than the
        // 16 bytes of out.
        EXPECT_EQ(KqzCpConvert(c.from, c.to, c.in.data(), static_cast<ULONG>(c.in.size()), out, c.cbOut, &cb), c.rc);
        EXPECT_EQ(std::string(out, cb), c.out);
    }
}

TEST(ConvertTest, ThreadsConvertAtTheSameTime)
{
    std::vector<std::thread> threads;
    // Sized before the threads start and never resized; each thread writes its own element only,
    // so no lock is needed, and the sums are read after the joins.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            // The text differs in its last digit per thread, so output mixed up between threads
            // would fail the comparison.
            const std::string text = "Gr\xC3\xBC\xC3\x9F"
                                     "e " +
                                     std::to_string(t);
            for (int i = 0; i < 2000; ++i) {
                char mid[32], back[32];
                ULONG cbMid = 0, cbBack = 0;
                // A nonzero return code counts as a failure and skips the rest, so mid is read
                // only after a good first conversion.
                if (KqzCpConvert(1208, 850, text.data(), static_cast<ULONG>(text.size()), mid, sizeof mid, &cbMid) ||
                    KqzCpConvert(850, 1208, mid, cbMid, back, sizeof back, &cbBack) ||
                    std::string(back, cbBack) != text)
                    ++failures[t];
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

} // namespace
