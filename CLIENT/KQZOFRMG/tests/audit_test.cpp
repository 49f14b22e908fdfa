/*
 * The audit procedures against the national settings, as tables: long
 * integers at their limits, thousands separators, decimals of a precision and
 * scale, dates in month-day-year order (leap years, a completed century),
 * twelve-hour times, a query field's minimum length with the wildcard, and
 * ranges beyond any binary integer. InitNls without settings, with a
 * lower-case morning text, and with a resource string that loads late.
 */
#include "fmint.h"

#include "fixture.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace kqz::fm;

// ResetNls runs on both sides of a test, so InitNls starts with nothing loaded. A test therefore
// writes its profile keys with Set first and calls InitNls after that; the audits and the
// valid-character sets then follow those keys.
class Audits : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ResetNls();
    }
    void TearDown() override
    {
        // The string source goes before the reset, so a source installed by a test cannot serve
        // the next one, even when a failed ASSERT left the test early.
        SetStringSource(nullptr);
        ResetNls();
        FreshRoot::TearDown();
    }
    static void Set(const char *key, const char *value)
    {
        ASSERT_TRUE(PrfWriteProfileString(HINI_USERPROFILE, "TL_National", key, value));
    }
};

struct Case {
    PFNFMAUDIT proc;
    int16_t type;
    const char *value;
    // Their meaning depends on the audit and the type: lowest and highest value for the integers,
    // decimal places and total digits for FMT_DECIMAL, shortest and longest length for
    // FMT_VARCHAR. Empty strings set no limit.
    const char *min, *max;
    uint16_t rc;
    uint32_t message;            // the rejection's message, 0 when accepted
    // With nullptr the buffer is not compared at all, so a row that expects a rewrite has to give
    // the text here.
    const char *after = nullptr; // the value buffer afterwards, when rewritten
};

// Runs one audit on a field of that type with a text limit of 40.
void Check(const Case &c, uint32_t wildCards = 0)
{
    // An audit may rewrite the value in place, so it gets a writable copy: 40 characters, matching
    // sTextLimit, and the terminator.
    char value[41] = {};
    std::snprintf(value, sizeof value, "%s", c.value);
    FMFIELDSTRUCT f{};
    f.sType = c.type;
    f.sTextLimit = 40;
    std::snprintf(f.szMin, sizeof f.szMin, "%s", c.min);
    std::snprintf(f.szMax, sizeof f.szMax, "%s", c.max);
    f.pszValue = value;
    char err[FM_ERRTEXT_SIZE] = {};
    // Clears the message left by the row before; otherwise an accepted value would be compared
    // with an old rejection instead of 0.
    NoteRejection(0);
    EXPECT_EQ(c.proc(&f, sizeof err, err, wildCards, nullptr), c.rc) << c.value;
    EXPECT_EQ(LastRejection(), c.message) << c.value;
    if (c.message) {
        // err was zeroed above, so a first byte other than 0 can only come from this audit.
        EXPECT_NE(err[0], 0) << "a rejection says why: " << c.value;
    }
    if (c.after) {
        EXPECT_STREQ(value, c.after) << c.value;
    }
}

TEST_F(Audits, NumbersAtTheirLimits)
{
    ASSERT_EQ(InitNls(nullptr), 1u);
    // For the decimals, "2" and "5" mean two places and five digits, which leaves three whole
    // digits. "1234.5" has four and gets 9024; "1.234" has three places and gets 9023. Leading
    // zeros are dropped from the buffer, "007.5" becoming "7.5" and "00.5" keeping one zero, yet
    // the return code stays 0, unlike a completed date.
    const Case cases[] = {
        {AuditLongInteger, FMT_INTEGER, "-2147483648", "", "", 0, 0},
        {AuditLongInteger, FMT_INTEGER, "2147483647", "", "", 0, 0},
        {AuditLongInteger, FMT_INTEGER, "2147483648", "", "", FM_RC_REJECTED, 9002},
        {AuditLongInteger, FMT_INTEGER, "-2147483649", "", "", FM_RC_REJECTED, 9002},
        {AuditLongInteger, FMT_INTEGER, "3000000000", "", "", FM_RC_REJECTED, 9002},
        {AuditLongInteger, FMT_INTEGER, "12345678901", "", "", FM_RC_REJECTED, 9002},
        {AuditLongInteger, FMT_INTEGER, "1,234,567", "", "", 0, 0},
        {AuditLongInteger, FMT_INTEGER, "12,34", "", "", FM_RC_REJECTED, 9002},
        {AuditLongInteger, FMT_INTEGER, "1-2", "", "", FM_RC_REJECTED, 9002},
        {AuditLongInteger, FMT_INTEGER, "12a", "", "", FM_RC_REJECTED, 9002},
        {AuditLongInteger, FMT_INTEGER, "50", "1", "40", FM_RC_REJECTED, 9018},
        {AuditInteger, FMT_SMALLINT, "1,234,567", "", "", 0, 0},
        {AuditInteger, FMT_SMALLINT, "12,34", "", "", FM_RC_REJECTED, 9002},
        {AuditInteger, FMT_SMALLINT, ",123", "", "", FM_RC_REJECTED, 9002},
        {AuditInteger, FMT_SMALLINT, "-5", "0", "10", FM_RC_REJECTED, 9017},
        {AuditInteger, FMT_SMALLINT, "-5", "-10", "10", 0, 0},
        {AuditInteger, FMT_SMALLINT, "-11", "-10", "10", FM_RC_REJECTED, 9017},
        {AuditReal, FMT_DECIMAL, "123.45", "2", "5", 0, 0},
        {AuditReal, FMT_DECIMAL, "1234.5", "2", "5", FM_RC_REJECTED, 9024},
        {AuditReal, FMT_DECIMAL, "1.234", "2", "5", FM_RC_REJECTED, 9023},
        {AuditReal, FMT_DECIMAL, ".", "2", "5", FM_RC_REJECTED, 9003},
        {AuditReal, FMT_DECIMAL, "-", "2", "5", FM_RC_REJECTED, 9003},
        {AuditReal, FMT_DECIMAL, "1.2.3", "2", "5", FM_RC_REJECTED, 9003},
        {AuditReal, FMT_DECIMAL, "007.5", "2", "5", 0, 0, "7.5"},
        {AuditReal, FMT_DECIMAL, "00.5", "2", "5", 0, 0, "0.5"},
        {AuditReal, FMT_DECIMAL, "-1,234.5", "2", "7", 0, 0},
    };
    for (const Case &c : cases)
        Check(c);
}

// Range checks compare the numbers as text: beyond any binary integer too.
TEST_F(Audits, RangesLongerThanAnyInteger)
{
    ASSERT_EQ(InitNls(nullptr), 1u);
    struct Row {
        const char *value, *min, *max;
        // 0 is within the range, 1 below the minimum, 2 above the maximum.
        uint16_t want;
    } rows[] = {
        {"99999999999999999999", "0", "99999999999999999999", 0},
        {"100000000000000000000", "0", "99999999999999999999", 2},
        {"-1", "0", "99999999999999999999", 1},
        {"-5", "-10", "-1", 0},
        {"-11", "-10", "-1", 1},
        {"0", "-10", "-1", 2},
        {"1,000", "0", "999", 2},
        {"12.50", "12.5", "12.5", 0},
        {"12.51", "12.5", "12.5", 2},
    };
    // The first bound, twenty nines, is already more than an unsigned 64-bit integer holds. A
    // plain string comparison would not do either: "12.50" has to equal "12.5", "1,000" has to lie
    // above "999", and "-11" below "-10".
    for (const Row &r : rows)
        EXPECT_EQ(AuditMinMaxRange(r.value, r.min, r.max, "."), r.want) << r.value;
}

TEST_F(Audits, DatesInMonthDayYearOrder)
{
    // The separator is "-" when nothing is set, so the rows with "/" depend on this key, and
    // "1-1-2000" is rejected because of it.
    Set("sDate", "/");
    ASSERT_EQ(InitNls(nullptr), 1u);
    DATETIME now{};
    DosGetDateTime(&now);
    char completed[16];
    // A two-digit year takes the current century, so the expected text is worked out from the
    // clock: in 2031, 2031 / 100 * 100 + 4 gives 2004 and "2/3/04" becomes "02/03/2004". Month and
    // day are padded to two digits as well.
    std::snprintf(completed, sizeof completed, "02/03/%04u", (now.year / 100u) * 100u + 4u);
    // 1900 divides by 100 but not by 400, so it has no 29 February, while 2000 has one. The
    // messages tell the parts apart: 9006 the form, 9007 the year, 9008 the month, 9009 the day.
    // "1/1/0999" shows that four digits are not enough for a year.
    const Case cases[] = {
        {AuditDate, FMT_DATE, "2/29/2000", "", "", 0, 0},
        {AuditDate, FMT_DATE, "2/29/1900", "", "", FM_RC_REJECTED, 9009},
        {AuditDate, FMT_DATE, "2/29/2004", "", "", 0, 0},
        {AuditDate, FMT_DATE, "2/3/04", "", "", FM_RC_REWRITTEN, 0, completed},
        {AuditDate, FMT_DATE, "13/1/2000", "", "", FM_RC_REJECTED, 9008},
        {AuditDate, FMT_DATE, "4/31/2000", "", "", FM_RC_REJECTED, 9009},
        {AuditDate, FMT_DATE, "1/1/200", "", "", FM_RC_REJECTED, 9007},
        {AuditDate, FMT_DATE, "1/1/0999", "", "", FM_RC_REJECTED, 9007},
        {AuditDate, FMT_DATE, "1-1-2000", "", "", FM_RC_REJECTED, 9006},
        {AuditDate, FMT_DATE, "1/1/20x0", "", "", FM_RC_REJECTED, 9006},
        {AuditDate, FMT_DATE, "1/1/2000/1", "", "", FM_RC_REJECTED, 9006},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST_F(Audits, TimesOnTheTwelveHourClock)
{
    ASSERT_EQ(InitNls(nullptr), 1u);
    // Hours run from 1 to 12, so both "13:00" and "0:10" get 9011. Those rows carry no AM or PM
    // and still reach the hour check, so a missing mark is no error of form; a mark in front of
    // the time is. Seconds may be left out, minutes may not.
    const Case cases[] = {
        {AuditTime, FMT_TIME, "11:30 PM", "", "", 0, 0},
        {AuditTime, FMT_TIME, "11:30 pm", "", "", 0, 0},
        {AuditTime, FMT_TIME, "12:00:59 AM", "", "", 0, 0},
        {AuditTime, FMT_TIME, "PM 11:30", "", "", FM_RC_REJECTED, 9010},
        {AuditTime, FMT_TIME, "13:00", "", "", FM_RC_REJECTED, 9011},
        {AuditTime, FMT_TIME, "0:10", "", "", FM_RC_REJECTED, 9011},
        {AuditTime, FMT_TIME, "11:60", "", "", FM_RC_REJECTED, 9012},
        {AuditTime, FMT_TIME, "11:30:60", "", "", FM_RC_REJECTED, 9013},
        {AuditTime, FMT_TIME, "11", "", "", FM_RC_REJECTED, 9010},
        {AuditTime, FMT_TIME, "1:2:3:4", "", "", FM_RC_REJECTED, 9010},
    };
    for (const Case &c : cases)
        Check(c);
}

TEST_F(Audits, CharactersAndLengths)
{
    ASSERT_EQ(InitNls(nullptr), 1u);
    // "a*" is both too short and outside the set here, and the message is 9015: the length is
    // checked before the characters.
    const Case plain[] = {
        {AuditAn, FMT_CHAR, "Abc12", "", "", 0, 0},
        {AuditAn, FMT_CHAR, "Ab-c", "", "", FM_RC_REJECTED, 9000},
        {AuditAnExt, FMT_CHAR, "Ab-c (1)", "", "", 0, 0},
        {AuditAlpha, FMT_CHAR, "Ab1", "", "", FM_RC_REJECTED, 9001},
        {AuditDigits, FMT_CHAR, "12a", "", "", FM_RC_REJECTED, 9004},
        {AuditAn, FMT_VARCHAR, "ab", "3", "8", FM_RC_REJECTED, 9015},
        {AuditAn, FMT_VARCHAR, "abcdefghi", "3", "8", FM_RC_REJECTED, 9016},
        {AuditAn, FMT_VARCHAR, "a*", "3", "8", FM_RC_REJECTED, 9015},
        {AuditTimeStamp, FMT_TIMESTAMP, "2000-01-02-03.04.05.000000", "", "", 0, 0},
        {AuditTimeStamp, FMT_TIMESTAMP, "2000-13-02-03.04.05.000000", "", "", FM_RC_REJECTED, 9021},
        {AuditRequired, FMT_CHAR, "", "", "", FM_RC_REJECTED, 9014},
    };
    for (const Case &c : plain)
        Check(c);
    // On a query form the wildcards are characters of the set, and a value
    // holding the multiple wildcard may be shorter than the minimum.
    const Case query[] = {
        {AuditAn, FMT_VARCHAR, "a*", "3", "8", 0, 0},
        {AuditAn, FMT_VARCHAR, "a?", "3", "8", FM_RC_REJECTED, 9015},
        {AuditDigits, FMT_CHAR, "1?3", "", "", 0, 0},
    };
    // The 1 marks a query form. "a*" now passes with two characters against a minimum of three,
    // but "a?" does not, since only the multiple wildcard lifts the minimum.
    for (const Case &c : query)
        Check(c, 1);
}

TEST_F(Audits, ComboBoxValueMustBeAnEntry)
{
    // The list is one block of fixed-size slots, the second entry starting at FM_LIST_ENTRY_SIZE
    // however short the first is.
    char entries[2 * FM_LIST_ENTRY_SIZE] = {};
    std::strcpy(entries, "Invoices");
    std::strcpy(entries + FM_LIST_ENTRY_SIZE, "Letters");
    // "Letter" is the beginning of an entry but not a whole one, so it is refused. The int{} gives
    // both pairs the same type, which the braced list needs.
    for (auto [value, rc] : {std::pair{"Letters", 0}, std::pair{"Letter", int{FM_RC_REJECTED}}}) {
        char buf[65] = {};
        std::strcpy(buf, value);
        FMFIELDSTRUCT f{};
        f.pszValue = buf;
        f.sListCount = 2;
        f.pListEntries = entries;
        char err[FM_ERRTEXT_SIZE];
        EXPECT_EQ(AuditComboBox(&f, sizeof err, err, 0, nullptr), rc) << value;
    }
}

TEST_F(Audits, NationalDefaultsWithoutAnySetting)
{
    ASSERT_EQ(InitNls(nullptr), 1u);
    const National &n = Nls();
    EXPECT_EQ(n.iDate, 0);
    EXPECT_EQ(n.dateSeparator, '-');
    EXPECT_EQ(n.timeSeparator, ':');
    EXPECT_EQ(n.iTime, 0);
    EXPECT_EQ(n.am, "AM");
    EXPECT_EQ(n.pm, "PM");
    EXPECT_EQ(n.decimal, ".");
    EXPECT_EQ(n.thousand, ",");
    ASSERT_NE(pszValidCharsInteger, nullptr);
    EXPECT_STREQ(pszValidCharsInteger, "0123456789,+-");
    EXPECT_STREQ(pszValidCharsReal, "0123456789.,+-");
    // Uses the default separator and month-first order in an actual audit, not just as stored
    // settings.
    Check({AuditDate, FMT_DATE, "2-29-2000", "", "", 0, 0});
    char set[FM_CHARSET_SIZE];
    EXPECT_EQ(NlsQueryCharSet(1, set), 0);
    EXPECT_STREQ(set, "0123456789");
    EXPECT_EQ(NlsQueryCharSet(4, set), FM_RC_BADCHARSET);
}

TEST_F(Audits, LowerCaseMarksMatchUpperCasedValues)
{
    // The marks are stored in upper case and the typed value is matched without regard to case, so
    // "am" and "NM" both fit. Setting "nm" replaces PM, which is then refused.
    Set("s1159", "am");
    Set("s2359", "nm");
    Set("iDate", "1");
    Set("sDate", ".");
    ASSERT_EQ(InitNls(nullptr), 1u);
    EXPECT_EQ(Nls().am, "AM");
    // With iDate 1 the day comes first: "2.29.2000" means month 29 and gets 9008.
    const Case cases[] = {
        {AuditTime, FMT_TIME, "9:15 am", "", "", 0, 0},
        {AuditTime, FMT_TIME, "9:15 NM", "", "", 0, 0},
        {AuditTime, FMT_TIME, "9:15 PM", "", "", FM_RC_REJECTED, 9010},
        {AuditDate, FMT_DATE, "29.2.2000", "", "", 0, 0},
        {AuditDate, FMT_DATE, "2.29.2000", "", "", FM_RC_REJECTED, 9008},
    };
    for (const Case &c : cases)
        Check(c);
}

int g_tries = 0;
// How many of the coming requests for string 28028 are to fail; FlakySource counts it down.
int g_failures = 0;

bool FlakySource(uint32_t id, std::string &out)
{
    ++g_tries;
    if (id == 28028 && g_failures > 0) {
        --g_failures;
        return false;
    }
    const char *texts[][2] = {{"28030", "1"}, {"28028", "AB"}, {"28029", "01"}, {"28041", "-"}};
    for (auto &t : texts)
        if (std::to_string(id) == t[0]) {
            out = t[1];
            return true;
        }
    return false;
}

// A string that loads within five tries is taken; one that never loads
// fails the call, and the next call tries again rather than answering 1.
TEST_F(Audits, ResourceStringsAreTriedFiveTimes)
{
    SetStringSource(FlakySource);
    // Two failures leave the third try to succeed, within the five allowed.
    g_failures = 2;
    ASSERT_EQ(InitNls(nullptr), 1u);
    EXPECT_STREQ(pszValidCharsAN, "AB01");
    EXPECT_STREQ(pszValidCharsANExt, "AB01-");

    // Drops the sets just loaded, so the next InitNls has to read the strings again.
    ResetNls();
    // Five failures use up every try: InitNls answers 0 and the character set pointer stays null.
    g_failures = 5;
    EXPECT_EQ(InitNls(nullptr), 0u);
    EXPECT_EQ(pszValidCharsAN, nullptr);
    g_failures = 0;
    EXPECT_EQ(InitNls(nullptr), 1u);
    EXPECT_STREQ(pszValidCharsAlpha, "AB");
}

// With "," as decimal and "." as thousands separator the roles swap.
TEST_F(Audits, SwappedSeparators)
{
    Set("sDecimal", ",");
    Set("sThousand", ".");
    ASSERT_EQ(InitNls(nullptr), 1u);
    // "1.234,5" reads as 1234.5. Bounds use the same separators as values: "2.000" is 2000 against
    // a maximum of 1999, hence 9018.
    const Case cases[] = {
        {AuditReal, FMT_DECIMAL, "1.234,5", "2", "7", 0, 0},
        {AuditReal, FMT_DECIMAL, "1,2,3", "2", "7", FM_RC_REJECTED, 9003},
        {AuditReal, FMT_DECIMAL, "12.34,5", "2", "7", FM_RC_REJECTED, 9003},
        {AuditReal, FMT_DECIMAL, "0,125", "2", "7", FM_RC_REJECTED, 9023},
        {AuditInteger, FMT_SMALLINT, "1.234", "", "", 0, 0},
        {AuditInteger, FMT_SMALLINT, "12.34", "", "", FM_RC_REJECTED, 9002},
        {AuditInteger, FMT_SMALLINT, "1,5", "", "", FM_RC_REJECTED, 9002},
        {AuditInteger, FMT_SMALLINT, "2.000", "0", "1.999", FM_RC_REJECTED, 9018},
    };
    for (const Case &c : cases)
        Check(c);
    // AuditMinMaxRange takes the decimal sign as an argument, so the swapped sign is passed here
    // explicitly.
    EXPECT_EQ(AuditMinMaxRange("12,5", "12,50", "12,50", ","), 0);
    EXPECT_EQ(AuditMinMaxRange("12,51", "12,50", "12,50", ","), 2);
}

} // namespace
