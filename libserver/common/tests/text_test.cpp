// Fixed fields, privilege sets, blob names, item ids, random numbers and
// time stamps.
#include "lcmtest.h"

#include <gtest/gtest.h>

#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

namespace {

// Item ids are fixed fields with no terminator, so the length alone bounds the copy; p must have
// LLS_ITEMID_LEN readable characters.
std::string Id(const char *p)
{
    return std::string(p, LLS_ITEMID_LEN);
}

TEST(LcmText, CopyPadAndTrim)
{
    struct Case {
        const char *source;
        int16_t n;
        const char *expected;
    } cases[] = {
        {"ABCDEFGH", 4, "ABCD"}, // longer: exactly n, nothing padded
        {"", 3, "***"},          // empty: n pad characters
        {nullptr, 2, "**"},      {"AB", 5, "AB***"}, {"AB", 0, ""},
    };
    for (const Case &c : cases) {
        char out[16];
        // The '#' fill occurs in neither the sources nor the padding, so the first character past
        // the expected text shows whether more than n were written. For "AB" with n = 5, out[0..4]
        // is "AB***" and out[5] must still be '#'.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(LLsCopyPad(out, c.source, c.n, '*'), out);
        EXPECT_EQ(std::string(out, std::strlen(c.expected)), c.expected);
        EXPECT_EQ(out[std::strlen(c.expected)], '#') << "no terminator is written";
    }

    char a[] = "ITEM   ";
    EXPECT_STREQ(LLsStrTrimRight(a), "ITEM");
    // An all-blank text has to shrink to the empty string, so the backward scan must stop at the
    // first character. The next case shows that leading and inner blanks survive.
    char b[] = "    ";
    EXPECT_STREQ(LLsStrTrimRight(b), "");
    char c[] = " X Y ";
    EXPECT_STREQ(LLsStrTrimRight(c), " X Y");
}

TEST(LcmText, PrivilegeSetsRoundTripAndCompare)
{
    // Privilege n is bit 7 - (n mod 8) of byte n div 8.
    std::string text(LLS_PRIVSET_CHARS, '0');
    // Position 0 gives byte 0, bit 7 (0x80); 9 gives byte 1, bit 6 (0x40); 399 gives byte 49, bit
    // 0 (0x01), the last bit of the set.
    text[0] = text[9] = text[399] = '1';
    uint8_t set[LLS_PRIVSET_BYTES];
    // A non-zero fill proves that the conversion itself writes the zero bytes 2 to 48 rather than
    // only setting bits.
    std::memset(set, 0xEE, sizeof set);
    LLsProtToCntl(text.data(), set);
    EXPECT_EQ(set[0], 0x80);
    EXPECT_EQ(set[1], 0x40);
    EXPECT_EQ(set[49], 0x01);
    for (size_t i = 2; i < 49; ++i)
        EXPECT_EQ(set[i], 0) << i;

    // A mixed pattern comes back character for character.
    std::string pattern(LLS_PRIVSET_CHARS, '0');
    // Every third position is set, and the integer n / 13 shifts the phase after each 13
    // positions: 12 is set, then 14 instead of 15. The pattern therefore does not repeat from byte
    // to byte, and a swapped bit or byte order would show up.
    for (size_t n = 0; n < pattern.size(); ++n)
        if ((n * 7 + n / 13) % 3 == 0)
            pattern[n] = '1';
    LLsProtToCntl(pattern.data(), set);
    // One character more than the text, to show that the way back writes no terminator.
    std::string back(LLS_PRIVSET_CHARS + 1, '#');
    LLsCntlToProt(set, back.data());
    EXPECT_EQ(back.substr(0, LLS_PRIVSET_CHARS), pattern);
    EXPECT_EQ(back[LLS_PRIVSET_CHARS], '#');

    // A text cut short by its terminator holds no further privileges.
    LLsProtToCntl("11", set);
    // Privileges 0 and 1 give 0x80 + 0x40. Byte 1 held 0x4A from the pattern above (privileges 9,
    // 12 and 14), so its zero shows that a short text also clears the rest.
    EXPECT_EQ(set[0], 0xC0);
    EXPECT_EQ(set[1], 0);

    uint8_t held[LLS_PRIVSET_BYTES] = {}, required[LLS_PRIVSET_BYTES] = {};
    EXPECT_EQ(LLsComparePrivileges(held, required), 0u) << "nothing required";
    held[3] = 0xFF;
    held[40] = 0x81;
    required[3] = 0x10;
    required[40] = 0x80;
    EXPECT_EQ(LLsComparePrivileges(held, required), 0u) << "more held than required";
    // The comparison goes bit by bit, not by size: 0x82 needs bits 7 and 1, while the held 0x81
    // has bits 7 and 0, so one privilege is missing.
    required[40] = 0x82;
    EXPECT_EQ(LLsComparePrivileges(held, required), LLS_RC_PRIVILEGE_MISSING);
    required[40] = 0;
    // Privilege 399 is the last bit of the last byte, so a loop that ends one byte early would
    // miss it.
    required[49] = 0x01;
    EXPECT_EQ(LLsComparePrivileges(held, required), LLS_RC_PRIVILEGE_MISSING) << "the last privilege";
    EXPECT_EQ(LLsComparePrivileges(nullptr, required), LLS_RC_MISSING_ARGUMENT);
}

// GoogleTest does not allow TEST and TEST_F under one suite name, so the tests that need LcmRoot
// have a suite apart from LcmText.
class LcmBlobName : public LcmRoot {};

TEST_F(LcmBlobName, NamesAndRoundTrips)
{
    // Parts are written in hexadecimal, so 26 becomes P1A. One group holds seven digits; a part
    // above 0x0FFFFFFF puts its last digit in a second group, as 0x10ABCDE5 gives P10ABCDE.P5.
    struct Case {
        const char *rep;
        uint32_t part;
        uint16_t version;
        const char *name;
        // The type does not come back as it was passed: it is in upper case, cut to 8 characters
        // and blank-padded to 8.
        const char *repBack;
    } cases[] = {
        {"TIFF    ", 26, 0, "A1234567.B7654321.TIFF.P1A.V0", "TIFF    "},
        {"tif ", 1, 0xFFFF, "A1234567.B7654321.TIF.P1.VFFFF", "TIF     "},
        {"Abcdefghij", 0, 1, "A1234567.B7654321.ABCDEFGH.P0.V1", "ABCDEFGH"},
        {"G3FAX", 0x0FFFFFFF, 2, "A1234567.B7654321.G3FAX.PFFFFFFF.V2", "G3FAX   "},
        {"TIFF", 0x10000000, 0x12, "A1234567.B7654321.TIFF.P1000000.P0.V12", "TIFF    "},
        {"TIFF", 268435456u + 0xABCDE5u, 7, "A1234567.B7654321.TIFF.P10ABCDE.P5.V7", "TIFF    "},
        {"ABCDEFGH", 0xFFFFFFFF, 0xFFFF, "A1234567.B7654321.ABCDEFGH.PFFFFFFF.PF.VFFFF", "ABCDEFGH"},
    };
    for (const Case &c : cases) {
        char name[LLS_BLOBNAME_SIZE];
        // With this fill, a zero last byte after a short name must come from clearing the whole
        // field, since the name's own terminator lies earlier.
        std::memset(name, '#', sizeof name);
        ASSERT_EQ(LLsGenerateBlobName("A1234567B7654321", c.rep, c.part, c.version, name), 0u) << c.name;
        EXPECT_STREQ(name, c.name);
        // The last case reaches the limit exactly: 8 + 1 + 8 + 1 + 8 + 1 + 8 + 1 + 2 + 1 + 5 = 44
        // characters.
        EXPECT_LE(std::strlen(name), 44u);
        EXPECT_EQ(name[LLS_BLOBNAME_SIZE - 1], '\0') << "the field is cleared";

        char id[LLS_ITEMID_LEN], rep[LLS_REPTYPE_LEN];
        uint32_t part = 0;
        uint16_t version = 0;
        ASSERT_EQ(LLsExtractPartFromBlobName(name, id, rep, &part, &version), 0u) << c.name;
        EXPECT_EQ(Id(id), "A1234567B7654321");
        EXPECT_EQ(std::string(rep, LLS_REPTYPE_LEN), c.repBack);
        EXPECT_EQ(part, c.part) << c.name;
        EXPECT_EQ(version, c.version);
    }
    EXPECT_TRUE(Problems(LLS_RC_BAD_BLOBNAME).empty());
}

TEST_F(LcmBlobName, BadItemIdsAndRepresentationTypes)
{
    // Each row spoils one argument and keeps the other valid, so the code returned tells which
    // check refused it.
    struct Case {
        const char *id;
        const char *rep;
        APIRET rc;
    } cases[] = {
        {nullptr, "TIFF", LLS_RC_BAD_ITEMID},
        {"a1234567B7654321", "TIFF", LLS_RC_BAD_ITEMID},
        {"A1234567b7654321", "TIFF", LLS_RC_BAD_ITEMID},
        {"A1234567B765432", "TIFF", LLS_RC_BAD_ITEMID},   // 15 characters
        {"A1234567B76543210", "TIFF", LLS_RC_BAD_ITEMID}, // 17 characters
        {"A12345 7B7654321", "TIFF", LLS_RC_BAD_ITEMID},
        {"A1234567B7654321", nullptr, LLS_RC_BAD_REPTYPE},
        {"A1234567B7654321", "        ", LLS_RC_BAD_REPTYPE},
        {"A1234567B7654321", "3DS", LLS_RC_BAD_REPTYPE},
        {"A1234567B7654321", "A B", LLS_RC_BAD_REPTYPE},
        {"A1234567B7654321", " TIF", LLS_RC_BAD_REPTYPE},
    };
    for (const Case &c : cases) {
        char name[LLS_BLOBNAME_SIZE];
        std::memset(name, '#', sizeof name);
        EXPECT_EQ(LLsGenerateBlobName(c.id, c.rep, 1, 0, name), c.rc) << (c.id ? c.id : "(null)");
        EXPECT_EQ(name[0], '\0') << "the output is cleared";
    }
    // Each refused call files one report, so these counts equal the rows per code and must change
    // with the table. They are taken before the null-output call below.
    EXPECT_EQ(Problems(LLS_RC_BAD_ITEMID).size(), 6u);
    EXPECT_EQ(Problems(LLS_RC_BAD_REPTYPE).size(), 5u);
    EXPECT_EQ(LLsGenerateBlobName("A1234567B7654321", "TIFF", 1, 0, nullptr), LLS_RC_MISSING_ARGUMENT);
}

TEST_F(LcmBlobName, MalformedNamesReportThePosition)
{
    struct Case {
        const char *name;
        // Zero-based offset of the character where parsing stopped. In P12345678 the P is at 23
        // and the seven allowed digits at 24 to 30, so the eighth digit, at 31, stands where a
        // separator is due.
        size_t position;
        const char *what;
    } cases[] = {
        {"A1234567XB7654321.TIFF.P1.V0", 8, "Separator"},
        {"A1234567.B76543210TIFF.P1.V0", 17, "Separator"},
        {"a1234567.B7654321.TIFF.P1.V0", 0, "ItemName"},
        {"A1234567.77654321.TIFF.P1.V0", 9, "ItemName"},
        {"A1234567.B7654321.tiff.P1.V0", 18, "RepType"},
        {"A1234567.B7654321.ABCDEFGHI.P1.V0", 26, "Separator"}, // type longer than 8
        {"A1234567.B7654321.TIFF.X1.V0", 23, "Part Number"},
        {"A1234567.B7654321.TIFF.P.V0", 24, "Part Number"}, // no digit
        {"A1234567.B7654321.TIFF.PG.V0", 24, "Part Number"},
        {"A1234567.B7654321.TIFF.P12345678.V0", 31, "Separator"}, // eight digits in one group
        {"A1234567.B7654321.TIFF.P1.X0", 26, "Part/Version"},
        {"A1234567.B7654321.TIFF.P123.P4.V0", 28, "Version Num"}, // second P needs 7 digits first
        {"A1234567.B7654321.TIFF.P1234567.PX.V0", 33, "Part Number"},
        {"A1234567.B7654321.TIFF.P1234567.P1V0", 34, "Separator"},
        {"A1234567.B7654321.TIFF.P1234567.P1.X0", 35, "Version Num"},
        {"A1234567.B7654321.TIFF.P1.V", 27, "Version Num"},
        {"A1234567", 8, "Separator"}, // cut short
        {"", 0, "Separator"},
    };
    for (const Case &c : cases) {
        char id[LLS_ITEMID_LEN], rep[LLS_REPTYPE_LEN];
        std::memset(rep, '#', sizeof rep);
        // An arbitrary start value that must survive: a refused name leaves the part number
        // untouched.
        uint32_t part = 99;
        uint16_t version = 99;
        EXPECT_EQ(LLsExtractPartFromBlobName(c.name, id, rep, &part, &version), LLS_RC_BAD_BLOBNAME) << c.name;
        EXPECT_EQ(part, 99u) << c.name;
        // Reports pile up over the rows, so the last one belongs to the call just made.
        std::vector<ProblemRecord> reports = Problems(LLS_RC_BAD_BLOBNAME);
        ASSERT_FALSE(reports.empty()) << c.name;
        const ProblemRecord &r = reports.back();
        // The report carries three inserts: the offset, the rest of the name from there, and what
        // was expected. The minimum keeps substr from throwing on an offset past the end; an
        // offset equal to the length, as for "A1234567" and 8, gives an empty rest.
        EXPECT_EQ(r[kPrbInsert1], std::to_string(std::min(c.position, std::strlen(c.name)))) << c.name;
        EXPECT_EQ(r[kPrbInsert1 + 1], std::string(c.name).substr(std::min(c.position, std::strlen(c.name))));
        EXPECT_EQ(r[kPrbInsert1 + 2], c.what) << c.name;
    }
    EXPECT_EQ(Problems(LLS_RC_BAD_BLOBNAME).size(), std::size(cases));

    // The outputs start blank; nothing after the version is checked.
    char id[LLS_ITEMID_LEN], rep[LLS_REPTYPE_LEN];
    uint32_t part = 0;
    uint16_t version = 0;
    // At most four hexadecimal digits of the version are read: V12345 gives 0x1234, and the 5 and
    // ".OLD" are ignored.
    ASSERT_EQ(LLsExtractPartFromBlobName("A1234567.B7654321.TIF.P1A.V12345.OLD", id, rep, &part, &version), 0u);
    EXPECT_EQ(std::string(rep, LLS_REPTYPE_LEN), "TIF     ");
    EXPECT_EQ(part, 26u);
    EXPECT_EQ(version, 0x1234);
    EXPECT_EQ(LLsExtractPartFromBlobName(nullptr, id, rep, &part, &version), LLS_RC_MISSING_ARGUMENT);
}

// The form is a letter and seven digits, twice, so letters stand at 0 and 8. The plain ASCII
// ranges keep the test independent of the locale.
bool IsItemId(const std::string &id)
{
    if (id.size() != LLS_ITEMID_LEN)
        return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const bool letter = i == 0 || i == 8;
        if (letter ? !(id[i] >= 'A' && id[i] <= 'Z') : !(id[i] >= '0' && id[i] <= '9'))
            return false;
    }
    return true;
}

// Ids drawn by processes forked at the same moment from one parent that has
// drawn already: before the fix they shared the parent's sequence.
TEST(LcmIds, ItemIdsHaveTheirFormAndDifferAcrossProcesses)
{
    char first[LLS_ITEMID_LEN + 1] = {};
    first[LLS_ITEMID_LEN] = '#';
    LLsGenDocID(first);
    EXPECT_TRUE(IsItemId(Id(first))) << Id(first);
    EXPECT_EQ(first[LLS_ITEMID_LEN], '#') << "no terminator";
    (void)LLsLibRandom(100);

    constexpr int kChildren = 4, kEach = 250;
    std::vector<int> fds;
    std::vector<pid_t> pids;
    for (int c = 0; c < kChildren; ++c) {
        int fd[2];
        ASSERT_EQ(pipe(fd), 0);
        // The lambda holds its own copy of both descriptors. Its result is what WaitChild is
        // compared with below, so a failed write shows as a non-zero status.
        pid_t pid = ForkChild([fd] {
            close(fd[0]);
            for (int i = 0; i < kEach; ++i) {
                char id[LLS_ITEMID_LEN + 4];
                LLsGenDocID(id);
                uint32_t r = LLsLibRandom(0xFFFFFFFEu);
                // The random number travels behind the id in the same record, so one write carries
                // both and the reader cannot pair them wrongly.
                std::memcpy(id + LLS_ITEMID_LEN, &r, sizeof r);
                if (write(fd[1], id, sizeof id) != static_cast<ssize_t>(sizeof id))
                    return 1;
            }
            return 0;
        });
        // The parent must give up its write end, or the read loop below would never see the end of
        // the pipe. Doing it before the next fork also keeps later children from inheriting it.
        close(fd[1]);
        fds.push_back(fd[0]);
        pids.push_back(pid);
    }
    // The parent's own id is in the set from the start, so a child that repeats it counts as a
    // duplicate too.
    std::set<std::string> ids{Id(first)};
    // Equal sequences collapse into one entry, so the set reaches kChildren only if all sequences
    // differ.
    std::set<std::vector<uint32_t>> randomSequences;
    for (int c = 0; c < kChildren; ++c) {
        std::vector<uint32_t> sequence;
        char rec[LLS_ITEMID_LEN + 4];
        size_t got = 0;
        // Whole records are read until the pipe ends. A short read or an error also stops the
        // loop, and the count check below then fails.
        while (read(fds[c], rec, sizeof rec) == static_cast<ssize_t>(sizeof rec)) {
            std::string id = Id(rec);
            EXPECT_TRUE(IsItemId(id)) << id;
            EXPECT_TRUE(ids.insert(id).second) << "duplicate id " << id;
            uint32_t r;
            std::memcpy(&r, rec + LLS_ITEMID_LEN, sizeof r);
            sequence.push_back(r);
            ++got;
        }
        close(fds[c]);
        EXPECT_EQ(got, static_cast<size_t>(kEach));
        randomSequences.insert(sequence);
        // The child is waited for only after its pipe is drained, so a child blocked on a full
        // pipe cannot hang the test.
        EXPECT_EQ(WaitChild(pids[c]), 0);
    }
    EXPECT_EQ(randomSequences.size(), static_cast<size_t>(kChildren)) << "each process has its own sequence";
}

TEST(LcmIds, LibRandomStaysWithinItsBound)
{
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(LLsLibRandom(0), 0u);
    std::set<uint32_t> seen;
    for (int i = 0; i < 2000; ++i) {
        uint32_t r = LLsLibRandom(5);
        EXPECT_LE(r, 5u);
        seen.insert(r);
    }
    // The bound is inclusive: 5 allows the six values 0 to 5, and 2000 draws leave practically no
    // chance of missing one.
    EXPECT_EQ(seen.size(), 6u);
    std::set<uint32_t> wide;
    for (int i = 0; i < 100; ++i)
        wide.insert(LLsLibRandom(UINT32_MAX)); // the whole range: no division by zero
    // Repeats among 100 draws from 32 bits are very rare, so fewer distinct values would mean a
    // much narrower range.
    EXPECT_GT(wide.size(), 90u);
}

// Microseconds since the epoch of a time stamp read as local time.
long long StampMicros(const std::string &ts)
{
    // The fields are cut at fixed offsets, so the stamp must already have the valid shape;
    // std::stoi throws on text without digits. In 2026-12-17-09.15.42.123456 the hour starts at 11
    // and the microseconds at 20.
    std::tm tm{};
    tm.tm_year = std::stoi(ts.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(ts.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(ts.substr(8, 2));
    tm.tm_hour = std::stoi(ts.substr(11, 2));
    tm.tm_min = std::stoi(ts.substr(14, 2));
    tm.tm_sec = std::stoi(ts.substr(17, 2));
    // -1 lets mktime find out whether daylight saving time applies; a fixed 0 could put summer
    // stamps an hour off.
    tm.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&tm)) * 1000000 + std::stoll(ts.substr(20, 6));
}

long long NowMicros()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // The seconds are widened before the multiplication, so the product does not overflow where
    // time_t has 32 bits.
    return static_cast<long long>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// The last six digits are the wall clock's microseconds: each stamp lies
// between readings of the clock taken just before and after it.
TEST(LcmTimeStamps, CurrentStampCarriesRealMicroseconds)
{
    std::set<std::string> fractions;
    for (int i = 0; i < 20; ++i) {
        char ts[LLS_TIMESTAMP_LEN + 1];
        ts[LLS_TIMESTAMP_LEN] = '#';
        const long long before = NowMicros();
        LLsCurTimeStamp(ts);
        const long long after = NowMicros();
        EXPECT_EQ(ts[LLS_TIMESTAMP_LEN], '#');
        std::string stamp(ts, LLS_TIMESTAMP_LEN);
        // This must stop the test on failure, because StampMicros relies on the shape.
        ASSERT_EQ(LLsValidateTimeStamp(stamp.c_str()), 1u) << stamp;
        const long long at = StampMicros(stamp);
        // A stamp cut to milliseconds would normally fail here: with the clock at .123456 it would
        // read .123000, earlier than the reading before it.
        EXPECT_GE(at, before) << stamp;
        EXPECT_LE(at, after) << stamp;
        fractions.insert(stamp.substr(20));
        // The pause moves the clock on by more than a millisecond, so the fractions differ between
        // rounds; a constant fraction would leave one entry in the set.
        usleep(1700);
    }
    EXPECT_GT(fractions.size(), 10u);
}

TEST(LcmTimeStamps, ValidationChecksShapeOnly)
{
    struct Case {
        const char *text;
        ULONG valid;
    } cases[] = {
        {"2026-12-17-09.15.42.123456", 1},
        {"2026-99-17-09.15.42.123456", 1}, // the month is not range-checked
        {"2026-12-17 09.15.42.123456", 0},
        {"2026/12/17-09.15.42.123456", 0},
        {"2026-12-17-09:15:42.123456", 0},
        {"2026-12-17-09.15.42.12345X", 0},
        {"2026-12-17-09.15.42", 0}, // cut short by its terminator
        {"", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LLsValidateTimeStamp(c.text), c.valid) << c.text;
    // A null text counts as invalid and gives 0, not an error code.
    EXPECT_EQ(LLsValidateTimeStamp(nullptr), 0u);
}

TEST(LcmText, CaseMappingAndDate)
{
    char text[] = "tiff image 1";
    EXPECT_EQ(LLsNLSstrupr(text), 0u);
    EXPECT_STREQ(text, "TIFF IMAGE 1");
    EXPECT_EQ(LLsNLSstrupr(nullptr), LLS_RC_MISSING_ARGUMENT);

    char date[LLS_DATE_SIZE];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    ASSERT_EQ(LLsCurrentDate(date), date);
    char expected[48];
    // Month and day are padded with blanks, not zeros, so 7 March 2026 reads " 3/ 7/2026" and the
    // length is 10 on every day of a four-digit year.
    std::snprintf(expected, sizeof expected, "%2d/%2d/%4d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year + 1900);
    EXPECT_STREQ(date, expected);
    EXPECT_EQ(std::strlen(date), 10u);
}

} // namespace
