// Text, time, file, thread and process helpers of the common services.

#include "kqzcmn.h"

#include "kqz/dos_queue.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------- text

TEST(CmnStrTrim, TrimsTheFieldInPlace)
{
    // Some fields hold zero bytes, so those rows are built with an explicit length; a plain
    // literal would stop at the first one. Trailing trimming treats blanks and zero bytes alike:
    // the six bytes of the first row keep AB and the other four all become zero.
    struct Case {
        std::string field; // exactly the field's bytes
        ULONG flags;
        std::string after; // the field's bytes afterwards
        size_t start;      // where the returned text begins
    } cases[] = {
        {std::string("AB  \0 ", 6), CMN_TRIM_TRAILING, std::string("AB\0\0\0\0", 6), 0},
        {"A B ", CMN_TRIM_TRAILING, std::string("A B\0", 4), 0}, // inner blanks stay
        {"    ", CMN_TRIM_TRAILING, std::string(4, '\0'), 0},
        {"AB", CMN_TRIM_TRAILING, "AB", 0},
        {"  AB ", CMN_TRIM_LEADING, std::string("\0\0AB ", 5), 2},
        {"  AB ", CMN_TRIM_LEADING | CMN_TRIM_TRAILING, std::string("\0\0AB\0", 5), 2},
        {std::string(" \0B", 3), CMN_TRIM_LEADING, std::string("\0\0B", 3), 1}, // a zero byte ends the blanks
        {"   ", CMN_TRIM_LEADING, std::string(3, '\0'), 0}, // nothing left: the field's start, empty
        {"  AB", 0, "  AB", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.field) + " flags " + std::to_string(c.flags));
        // The function is told only the field's size, so the sentinel right behind it shows any
        // write past the end. Comparing the whole buffer also checks the bytes inside the field
        // that should have been zeroed or left as they were.
        std::string buffer = c.field + "#"; // a byte past the field must stay
        char *start = CmnStrTrim(buffer.data(), c.flags, static_cast<ULONG>(c.field.size()));
        EXPECT_EQ(buffer, c.after + "#");
        // Leading trimming moves the returned pointer, not the text. For two blanks before AB the
        // result points at offset 2, and the two skipped bytes are zeroed in place.
        EXPECT_EQ(start, buffer.data() + c.start);
    }
    EXPECT_EQ(CmnStrTrim(nullptr, CMN_TRIM_TRAILING, 4), nullptr);
}

TEST(CmnStrNLenAndUpr, CountAtMostTheMaximumAndUpcaseAsciiOnly)
{
    EXPECT_EQ(CmnStrNLen("ABCDEF", 4), 4u);
    EXPECT_EQ(CmnStrNLen("ABC", 10), 3u);
    EXPECT_EQ(CmnStrNLen("ABC", 0), 0u);
    // There is no terminator in this array, so the count must stop at the maximum by itself; a
    // plain strlen would read on past the fourth byte.
    char unterminated[4] = {'W', 'X', 'Y', 'Z'};
    EXPECT_EQ(CmnStrNLen(unterminated, 4), 4u);

    // The bytes C3 A9 are a two-byte UTF-8 letter and must come through unchanged. A hex escape
    // swallows every hex digit that follows it, so a letter from a to f placed directly after one
    // would change the byte; the t and the blank used here end it.
    char text[] = "patron \xC3\xA9t\xC3\xA9 42z";
    EXPECT_EQ(CmnStrUpr(text), text);
    EXPECT_STREQ(text, "PATRON \xC3\xA9T\xC3\xA9 42Z");
}

TEST(CmnMemCpy, CopiesOverlappingRanges)
{
    char buffer[] = "ABCDEFGH";
    // Source and target share three bytes. A plain forward byte copy would read bytes it had
    // already overwritten and leave ABABABAH, so the expected text only comes out when the overlap
    // is handled.
    EXPECT_EQ(CmnMemCpy(buffer + 2, buffer, 5), buffer + 2);
    EXPECT_STREQ(buffer, "ABABCDEH");
}

// ---------------------------------------------------------------- random names

bool IsName(const char *text, size_t letters)
{
    // The length check comes first so that the loop reads only letters that exist. It also catches
    // a missing or misplaced terminator, as strlen then gives another count.
    if (std::strlen(text) != letters)
        return false;
    for (size_t i = 0; i < letters; ++i)
        if (text[i] < 'A' || text[i] > 'P')
            return false;
    return true;
}

TEST(CmnGenerateRandomString, WritesLengthLessOneLettersAToP)
{
    for (ULONG length : {1u, 8u, 9u, 35u, 36u}) {
        SCOPED_TRACE(length);
        // One byte more than the stated length is set aside as a sentinel. A length of 9 must give
        // eight letters and a terminator in bytes 0 to 8 and leave byte 9 alone; a length of 1
        // leaves room for the terminator only, so the name is empty.
        std::string buffer(length + 1, '#');
        EXPECT_EQ(CmnGenerateRandomString(buffer.data(), length), buffer.data());
        EXPECT_TRUE(IsName(buffer.c_str(), length - 1)) << buffer;
        EXPECT_EQ(buffer[length], '#');
    }
    EXPECT_EQ(CmnGenerateRandomString(nullptr, 9), nullptr);

    // Over many letters every one of the sixteen shows up.
    char big[2001];
    CmnGenerateRandomString(big, sizeof big);
    // With 2000 even draws from sixteen letters, the chance that one is missing is far below one
    // in a billion, so a failure here points at the generator and not at bad luck.
    EXPECT_EQ(std::set<char>(big, big + 2000).size(), 16u);
}

TEST(CmnGenerateRandomString, EveryCallGivesANewNameEvenInTheSameMoment)
{
    // The set drops duplicates, so its size falls below 200 as soon as one name repeats. The loop
    // runs far faster than a clock second, which exposes a generator seeded afresh from the time
    // on each call.
    std::set<std::string> names;
    for (int i = 0; i < 200; ++i) {
        char name[36];
        CmnGenerateRandomString(name, sizeof name);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 200u);
}

TEST(CmnGenerateRandomString, AForkedChildDrawsOtherNamesThanItsParent)
{
    char first[36];
    // This draw has to come before the fork. The child then inherits a generator already in use,
    // and without a new seed its next name would equal the parent's next one. The name drawn here
    // is never compared.
    CmnGenerateRandomString(first, sizeof first); // the parent's generator is seeded
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = ForkChild([&] {
        char name[36];
        CmnGenerateRandomString(name, sizeof name);
        return write(fds[1], name, sizeof name) == static_cast<ssize_t>(sizeof name) ? 0 : 1;
    });
    // The parent gives up its own write end before reading. If the child dies without writing, the
    // read then sees the end of the pipe and returns 0 instead of blocking forever.
    close(fds[1]);
    char childName[36] = {};
    ASSERT_EQ(read(fds[0], childName, sizeof childName), static_cast<ssize_t>(sizeof childName));
    close(fds[0]);
    ASSERT_EQ(WaitChild(pid), 0);
    char parentName[36];
    CmnGenerateRandomString(parentName, sizeof parentName);
    EXPECT_TRUE(IsName(childName, 35));
    EXPECT_STRNE(childName, parentName);
}

// ---------------------------------------------------------------- stopwatch

int64_t LocalMsOfDayNow()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    std::tm tm{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    // The milliseconds are cut off, not rounded. For 01:02:03.456789 the sum is 3723 seconds,
    // giving 3723000 + 456 = 3723456.
    return ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * int64_t{1000} + tv.tv_usec / 1000;
}

// Runs one test of this program in a fresh process, so that no earlier test
// has started the process's stopwatch.
int RunAlone(const char *testName)
{
    // A fork alone would copy a stopwatch that is already running; the exec replaces the whole
    // process image and so clears it. The variable tells the new process that it is the lone run,
    // otherwise it would start another copy of itself in turn.
    std::string filter = std::string("--gtest_filter=") + testName;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("CO_CMN_TEST_ALONE", "1", 1);
        execl("/proc/self/exe", "cmn_test", filter.c_str(), static_cast<char *>(nullptr));
        // Reached only when the exec fails. The direct exit skips the exit handlers and buffered
        // output inherited from the parent, and the nonzero code makes the caller's check fail.
        _exit(127);
    }
    return WaitChild(pid);
}

TEST(CmnTime, WithoutAStartCountsFromMidnight)
{
    if (!std::getenv("CO_CMN_TEST_ALONE")) {
        // The text must stay equal to this test's own suite and name. By default a filter that
        // matches nothing still ends with 0, so after a renaming this check would pass without
        // running anything.
        EXPECT_EQ(RunAlone("CmnTime.WithoutAStartCountsFromMidnight"), 0);
        return;
    }
    int64_t before = LocalMsOfDayNow();
    ULONG ms = 0;
    ASSERT_EQ(CmnTime(CMN_TIME_ELAPSED, &ms), 0u);
    int64_t after = LocalMsOfDayNow();
    // The two local readings bracket the call, and the bounds below hold only if they belong to
    // one day. A skip ends the lone process with 0, so the outer run still passes.
    if (after < before)
        GTEST_SKIP() << "midnight passed during the test";
    // A clock of hundredths can lag the true time by up to 9 ms: at 456 ms it shows 450, which
    // lies below the first reading but above the bound of 446.
    EXPECT_GE(static_cast<int64_t>(ms), before - 10); // the clock counts hundredths
    EXPECT_LE(static_cast<int64_t>(ms), after);
}

TEST(CmnTime, StartsTheStopwatchAndReadsTheMillisecondsSince)
{
    ULONG ms = 12345;
    ASSERT_EQ(CmnTime(CMN_TIME_START, &ms), 0u);
    EXPECT_EQ(ms, 0u);
    std::this_thread::sleep_for(120ms);
    ASSERT_EQ(CmnTime(CMN_TIME_ELAPSED, &ms), 0u);
    // The bound is 20 ms under the sleep, which leaves room for the coarse clock at both readings.
    // The upper bound of one day is no measure of speed; it catches a day added by mistake or a
    // negative difference wrapped round.
    EXPECT_GE(ms, 100u);
    EXPECT_LT(ms, 24u * 3600 * 1000);

    // The stopwatch is the process's: another thread reads the same one.
    ULONG fromThread = 0;
    std::thread([&] { CmnTime(CMN_TIME_ELAPSED, &fromThread); }).join();
    EXPECT_GE(fromThread, ms);

    for (ULONG kind : {0u, 3u, 0xFFFFFFFFu})
        EXPECT_EQ(CmnTime(kind, &ms), 1u) << kind;
}

// The hour going back between start and reading (here: the local zone moves
// one hour west) counts as one midnight passed.
TEST(CmnTime, AnHourGoingBackAddsADay)
{
    // The zone is a setting of the whole process, so the change is made in a child and cannot leak
    // into later tests. The codes 1 to 3 tell which step failed.
    pid_t pid = ForkChild([] {
        setenv("TZ", "UTC0", 1);
        tzset();
        ULONG ms = 0;
        if (CmnTime(CMN_TIME_START, &ms) != 0)
            return 1;
        // In this notation a positive number means west of UTC, so local time drops by one hour.
        // The difference of about minus one hour plus one day gives 23 hours, or 82800000 ms; the
        // 5 seconds of tolerance cover the run itself.
        setenv("TZ", "WEST1", 1);
        tzset();
        if (CmnTime(CMN_TIME_ELAPSED, &ms) != 0)
            return 2;
        const int64_t want = 23 * 3600 * 1000;
        return std::llabs(static_cast<int64_t>(ms) - want) < 5000 ? 0 : 3;
    });
    EXPECT_EQ(WaitChild(pid), 0);
}

// ---------------------------------------------------------------- dates and time stamps

TEST(CmnDates, LargestTimeIsTheFarFutureDateWithoutTerminator)
{
    char date[12];
    // The date takes ten bytes. The two marks left at the end prove that neither a terminator nor
    // anything else is written behind it, which is why other tests pass a zeroed array of eleven
    // before using the result as a string.
    std::memset(date, '#', sizeof date);
    ASSERT_EQ(CmnCTimeToDBMDate(0x7FFFFFFF, date), 0u);
    EXPECT_EQ(std::string(date, 12), "9999-12-31##");

    int32_t t = 0;
    // The largest 32-bit time is 03:14:07 UTC on 2038-01-19, so midnight of the next day lies
    // beyond it in every zone. Such dates are capped, not refused, and the last entry shows that
    // text after the date is tolerated.
    for (const char *far : {"9999-12-31", "2038-01-20", "2100-06-30", "9999-12-31-23.59.59.999999"}) {
        SCOPED_TRACE(far);
        ASSERT_EQ(CmnDBMDateToCTime(far, &t), 0u);
        EXPECT_EQ(t, 0x7FFFFFFF);
    }
    EXPECT_EQ(CmnTimestampToTime("9999-12-31-23.59.59.999999"), 0x7FFFFFFF);
    EXPECT_EQ(CmnCTimeToDBMDate(0, nullptr), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
}

TEST(CmnDates, DatesRoundTripThroughCalendarTimes)
{
    // Every 13 days from 1902 to 2037, at midnight and at noon.
    for (int64_t t = -2145000000; t < 2140000000; t += 13 * 86400 + 3600) {
        char date[11] = {};
        ASSERT_EQ(CmnCTimeToDBMDate(static_cast<int32_t>(t), date), 0u);
        int32_t midnight = 0;
        ASSERT_EQ(CmnDBMDateToCTime(date, &midnight), 0u) << date;
        char again[11] = {};
        ASSERT_EQ(CmnCTimeToDBMDate(midnight, again), 0u);
        ASSERT_STREQ(again, date) << t;
        ASSERT_LE(midnight, t);
        // A day on which the clocks go back lasts 25 hours, so its last second lies 89999 seconds
        // after midnight, just inside this limit of 90000.
        ASSERT_GT(midnight, t - 25 * 3600);
    }
}

TEST(CmnDates, BadDateTextsAreRefused)
{
    // The odd starting value shows that a refused text leaves the result untouched. Days such as
    // April 31 need a check of their own, since mktime would quietly turn them into May 1.
    int32_t t = 77;
    for (const char *bad : {"2024-13-01", "2024-00-10", "2023-02-29", "2024-04-31", "2024/01/01", "20240101",
                            "2024-1-01", "", "abcd-ef-gh"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CmnDBMDateToCTime(bad, &t), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(t, 77);
    EXPECT_EQ(CmnDBMDateToCTime("2024-02-29", &t), 0u);
    EXPECT_EQ(CmnDBMDateToCTime(nullptr, &t), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CmnDBMDateToCTime("2024-02-29", nullptr), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
}

// Conversions are in local time: run in children with fixed zones.
TEST(CmnDates, ConversionsUseTheLocalZone)
{
    // The sign in a zone text is the reverse of the usual offset. EST5 lies five hours west, so
    // its midnight comes at 18000 seconds and time 0 is still 19:00 of the day before; JST-9 lies
    // east, with midnight at -32400.
    struct Case {
        const char *tz;
        const char *dateAtZero;
        int32_t midnightOf19700101;
        const char *stampAtZero;
    } cases[] = {
        {"UTC0", "1970-01-01", 0, "1970-01-01-00.00.00.000000"},
        {"EST5", "1969-12-31", 5 * 3600, "1969-12-31-19.00.00.000000"},
        {"JST-9", "1970-01-01", -9 * 3600, "1970-01-01-09.00.00.000000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tz);
        pid_t pid = ForkChild([&] {
            setenv("TZ", c.tz, 1);
            tzset();
            char date[11] = {};
            if (CmnCTimeToDBMDate(0, date) != 0 || std::strcmp(date, c.dateAtZero) != 0)
                return 1;
            int32_t t = 0;
            if (CmnDBMDateToCTime("1970-01-01", &t) != 0 || t != c.midnightOf19700101)
                return 2;
            char stamp[27];
            if (CmnTimeToTimestamp(0, stamp) != 0 || std::strcmp(stamp, c.stampAtZero) != 0)
                return 3;
            return CmnTimestampToTime(c.stampAtZero) == 0 ? 0 : 4;
        });
        EXPECT_EQ(WaitChild(pid), 0);
    }
}

TEST(CmnTimeStamps, TimesRoundTripToTheSecond)
{
    // The list includes a negative time, the leap day of 2000 and a time 647 seconds short of the
    // largest. Zero is left out because it is also the answer for an unreadable stamp.
    for (int32_t t : {1, 86399, 951782400, 1700000000, 2147483000, -1000000000}) {
        SCOPED_TRACE(t);
        char stamp[28];
        std::memset(stamp, '#', sizeof stamp);
        ASSERT_EQ(CmnTimeToTimestamp(t, stamp), 0u);
        EXPECT_EQ(stamp[26], '\0');
        EXPECT_EQ(stamp[27], '#');
        EXPECT_NE(CmnValidateTimeStamp(stamp), 0u) << stamp;
        EXPECT_STREQ(stamp + 19, ".000000");
        EXPECT_EQ(CmnTimestampToTime(stamp), t) << stamp;
    }
}

TEST(CmnTimeStamps, UnreadableStampsGiveZero)
{
    for (const char *bad : {"", "2024-01-01", "2024-01-01 10.00.00.000000", "2024-01-01-24.00.00.000000",
                            "2024-01-01-10.60.00.000000", "2024-02-30-10.00.00.000000", "2024-01-01-10:00:00.000000"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(CmnTimestampToTime(bad), 0);
    }
    EXPECT_EQ(CmnTimestampToTime(nullptr), 0);
    // The microseconds are not read.
    EXPECT_EQ(CmnTimestampToTime("2024-01-01-10.00.00.999999"), CmnTimestampToTime("2024-01-01-10.00.00"));
}

TEST(CmnTimeStamps, BrokenDownTimeFormatsYearToMicroseconds)
{
    std::tm tm{};
    tm.tm_year = 2024 - 1900;
    tm.tm_mon = 1;
    tm.tm_mday = 29;
    tm.tm_hour = 13;
    tm.tm_min = 5;
    tm.tm_sec = 9;
    char stamp[27];
    ASSERT_EQ(CmnAnyTMTimeToTimeStamp(&tm, stamp), 0u);
    EXPECT_STREQ(stamp, "2024-02-29-13.05.09.000000");

    // Years count from 1900, so this is year 1 and must be padded to four digits. That year had no
    // February 29, yet the call succeeds: the day is not checked against the calendar.
    tm.tm_year = 1 - 1900;
    ASSERT_EQ(CmnAnyTMTimeToTimeStamp(&tm, stamp), 0u);
    EXPECT_STREQ(stamp, "0001-02-29-13.05.09.000000");

    tm.tm_year = 10000 - 1900; // would not fit the field
    EXPECT_EQ(CmnAnyTMTimeToTimeStamp(&tm, stamp), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    // The year is valid again, as 100 stands for 2000, so the negative hour alone causes the
    // refusal that follows.
    tm.tm_year = 100;
    tm.tm_hour = -1;
    EXPECT_EQ(CmnAnyTMTimeToTimeStamp(&tm, stamp), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CmnAnyTMTimeToTimeStamp(nullptr, stamp), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
}

TEST(CmnValidateTimeStamp, ChecksTheShapeAtEveryPosition)
{
    const std::string good = "1901-01-01-00.00.00.000000";
    EXPECT_NE(CmnValidateTimeStamp(good.c_str()), 0u);
    EXPECT_NE(CmnValidateTimeStamp("9999-99-99-99.99.99.999999"), 0u); // no value ranges
    for (size_t pos = 0; pos < good.size(); ++pos) {
        bool digit = std::isdigit(static_cast<unsigned char>(good[pos]));
        // A digit is replaced by a hyphen, a letter and a blank; a separator by a digit, a slash
        // and a blank. The slash sits between the full stop and the zero in ASCII, so it catches
        // range checks that are off by one.
        for (char wrong : {digit ? '-' : '0', digit ? 'a' : '/', ' '}) {
            std::string bad = good;
            bad[pos] = wrong;
            EXPECT_EQ(CmnValidateTimeStamp(bad.c_str()), 0u) << bad;
        }
        EXPECT_EQ(CmnValidateTimeStamp(good.substr(0, pos).c_str()), 0u) << pos; // too short
    }
    EXPECT_EQ(CmnValidateTimeStamp(nullptr), 0u);
}

// ---------------------------------------------------------------- file data

class CmnFileData : public FreshRoot {
protected:
    std::string Path(const char *name) const { return root + "/" + name; }
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(CmnFileData, SaveWritesOrAppendsAndRetrieveReadsBack)
{
    std::string file = Path("part.tmp");
    ASSERT_EQ(CmnSaveFileData(file.c_str(), CMN_FILE_WRITE, 6, "OLDOLD"), 0u);
    // If the old content were not cut off first, the shorter text would leave PARTLD in the file.
    // The append then adds five bytes to four, and its zero bytes show that the given length
    // counts, not a terminator.
    ASSERT_EQ(CmnSaveFileData(file.c_str(), CMN_FILE_WRITE, 4, "PART"), 0u); // made anew
    ASSERT_EQ(CmnSaveFileData(file.c_str(), CMN_FILE_APPEND, 5, "\0ONE\0"), 0u);
    EXPECT_EQ(Read(file), std::string("PART\0ONE\0", 9));

    // A null pointer on entry asks the function to allocate, and the caller then releases the
    // block with free. A pointer that is already set, as further down, is filled in place and
    // stays the same.
    void *allocated = nullptr;
    ASSERT_EQ(CmnRetrieveFileData(file.c_str(), 9, &allocated), 0u);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(std::memcmp(allocated, "PART\0ONE\0", 9), 0);
    std::free(allocated);

    char given[8];
    std::memset(given, '#', sizeof given);
    void *buffer = given;
    ASSERT_EQ(CmnRetrieveFileData(file.c_str(), 3, &buffer), 0u);
    EXPECT_EQ(buffer, given);
    EXPECT_EQ(std::string(given, 8), "PAR#####");

    // A longer length than the file reads what there is; the rest of a new buffer is zero.
    allocated = nullptr;
    ASSERT_EQ(CmnRetrieveFileData(file.c_str(), 16, &allocated), 0u);
    EXPECT_EQ(std::memcmp(allocated, "PART\0ONE\0\0\0\0\0\0\0\0", 16), 0);
    std::free(allocated);
}

TEST_F(CmnFileData, FailuresGiveTheirCodes)
{
    void *buffer = nullptr;
    EXPECT_EQ(CmnRetrieveFileData(Path("missing").c_str(), 4, &buffer), CMN_FILE_NOT_OPENED);
    EXPECT_EQ(CmnRetrieveFileData(Path("LOG").c_str(), 4, &buffer), CMN_FILE_NOT_OPENED); // a folder
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(CmnSaveFileData(Path("no/such/folder").c_str(), CMN_FILE_WRITE, 1, "x"), CMN_FILE_NOT_OPENED);
    EXPECT_EQ(CmnSaveFileData(Path("LOG").c_str(), CMN_FILE_APPEND, 1, "x"), CMN_FILE_NOT_OPENED);
    // This Linux device opens normally but fails every write for lack of space, so the write error
    // is reached without filling a disk.
    EXPECT_EQ(CmnSaveFileData("/dev/full", CMN_FILE_WRITE, 5, "bytes"), CMN_FILE_SHORT_WRITE);
    EXPECT_EQ(CmnSaveFileData(Path("x").c_str(), 3, 1, "x"), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CmnSaveFileData(nullptr, CMN_FILE_WRITE, 1, "x"), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(CmnRetrieveFileData(Path("x").c_str(), 1, nullptr), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
}

TEST_F(CmnFileData, RetrieveWithoutMemoryGives12011)
{
#if defined(__SANITIZE_ADDRESS__) || defined(KQZ_SANITIZED)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    std::string file = Path("data");
    ASSERT_EQ(CmnSaveFileData(file.c_str(), CMN_FILE_WRITE, 4, "DATA"), 0u);
    pid_t pid = ForkChild([&] {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        long pages = 0;
        if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        // The first number in statm is the process's present size in pages. The limit allows 32
        // MiB on top, enough for ordinary small allocations but far below the 1 GiB asked for
        // next. It is set in a child because it would hamper every later test.
        limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (32u << 20);
        if (pages <= 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            return 10;
        void *buffer = nullptr;
        if (CmnRetrieveFileData(file.c_str(), 1u << 30, &buffer) != CMN_FILE_NO_MEMORY || buffer)
            return 11;
        return 0;
    });
    EXPECT_EQ(WaitChild(pid), 0);
}

// ---------------------------------------------------------------- threads and ids

pid_t SystemTid()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// The thread fills the plain members first and sets the atomic stage last, so a test that has seen
// the stage may read them without a race. The start value of 99 keeps an unset result from passing
// as success.
struct ThreadProbe {
    std::atomic<int> stage{0};
    std::atomic<bool> pastEnd{false};
    PIDINFO ids{};
    APIRET rc = 99;
    pid_t systemTid = 0;
};

bool WaitFor(const std::atomic<int> &value, int want)
{
    // The wait gives up after roughly five seconds, so a thread that never starts shows as a
    // failed test, not a hang.
    for (int i = 0; i < 5000 && value.load() < want; ++i)
        std::this_thread::sleep_for(1ms);
    return value.load() >= want;
}

TEST(CmnThreads, BeginThreadRunsTheFunctionWithItsArgument)
{
    ThreadProbe probe;
    // The pointer starts out as something other than null so that the later check proves the call
    // has cleared it.
    void *stack = reinterpret_cast<void *>(1);
    int32_t tid = CmnBeginThread(
        [](void *arg) {
            auto *p = static_cast<ThreadProbe *>(arg);
            p->rc = DosGetPID(&p->ids);
            p->systemTid = SystemTid();
            p->stage = 1;
        },
        256 * 1024, &probe, &stack);
    ASSERT_GT(tid, 0);
    EXPECT_EQ(stack, nullptr);
    ASSERT_TRUE(WaitFor(probe.stage, 1));
    EXPECT_EQ(probe.rc, 0u);
    EXPECT_EQ(probe.ids.tid, static_cast<TID>(tid));
    EXPECT_EQ(probe.ids.tid, static_cast<TID>(probe.systemTid));
    EXPECT_EQ(probe.ids.pid, static_cast<PID>(getpid()));
    EXPECT_EQ(probe.ids.pidParent, static_cast<PID>(getppid()));

    EXPECT_EQ(CmnBeginThread(nullptr, 0, nullptr, &stack), -1);
}

TEST(CmnThreads, EndThreadEndsOnlyTheCallingThread)
{
    ThreadProbe probe;
    int32_t tid = CmnBeginThread(
        [](void *arg) {
            auto *p = static_cast<ThreadProbe *>(arg);
            p->stage = 1;
            CmnEndThread();
            p->pastEnd = true;
        },
        0, &probe, nullptr);
    ASSERT_GT(tid, 0);
    ASSERT_TRUE(WaitFor(probe.stage, 1));
    TID waitFor = static_cast<TID>(tid);
    // Only once the thread has ended is the flag below conclusive; checked earlier, it might be
    // false simply because the thread had not got that far.
    EXPECT_EQ(DosWaitThread(&waitFor, DCWW_WAIT), 0u);
    EXPECT_FALSE(probe.pastEnd);
}

TEST(DosGetPID, GivesTheCallersIds)
{
    PIDINFO ids{};
    ASSERT_EQ(DosGetPID(&ids), 0u);
    EXPECT_EQ(ids.pid, static_cast<PID>(getpid()));
    EXPECT_EQ(ids.tid, static_cast<TID>(SystemTid()));
    EXPECT_EQ(ids.pidParent, static_cast<PID>(getppid()));
    EXPECT_EQ(DosGetPID(nullptr), static_cast<APIRET>(ERROR_INVALID_PARAMETER));
}

} // namespace
