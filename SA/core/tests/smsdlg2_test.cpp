// The storage-entity dialogs' field rules: a management class's rows,
// pages and transitions, the names sent for classes, a storage group's
// volume lines and a volume's status and capacity.
#include "kqzsasms.h"
#include "kqzsasmsdlg1.h"
#include "kqzsasmsdlg2.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

namespace kqz::sa {
namespace {

// The word is passed in, not built into the functions. For days it stands for 0, but for time
// limits it stands for kSmsNoLimit, where 0 is a separate accepted value.
constexpr const char *kZero = "Unlimited";

// The typed number is multiplied by 100 and its remaining fraction dropped: 2.999 becomes 299.9,
// then 299. Reading stops at the first character that does not fit, so "7x" gives 700, and text
// without a leading number gives 0 rather than an error.
TEST(SmsMcFields, SequencesAreHundredthsCutTowardZero)
{
    struct Case {
        const char *typed;
        int16_t sequence;
    } const cases[] =
        {
            {"1", 100},           {"2.5", 250}, {"1.5", 150}, {"2.999", 299}, {" 3 ", 300}, {"", 0},
            {"abc", 0},           {".5", 50},   {"-1", -100}, {"0", 0},       {"7x", 700},  {"327.67", 32767},
            {"400", 32767}, // past the 16 bits: the largest, never negative
            {"999999999", 32767},
        };
    for (const Case &c : cases)
        EXPECT_EQ(SmsMcSequenceOf(c.typed), c.sequence) << '"' << c.typed << '"';
}

// "Unlimit" gives 0 because it has no leading number, not because it matches the word. A mistyped
// word and the real one therefore cannot be told apart by the result.
TEST(SmsMcFields, DaysTakeTheZeroWordInAnyCaseOrTheLeadingNumber)
{
    struct Case {
        const char *typed;
        int32_t days;
    } const cases[] = {
        {"Unlimited", 0}, {"UNLIMITED", 0}, {"unLimiTed", 0}, {"30", 30},       {"30 days", 30},
        {"days", 0},      {"", 0},          {"Unlimit", 0},   {"65536", 65536},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SmsMcDaysOf(c.typed, kZero), c.days) << '"' << c.typed << '"';
    // Only the first ten characters are compared with a longer word.
    EXPECT_EQ(SmsMcDaysOf("abcdefghijXYZ", "ABCDEFGHIJKLM"), 0);
    EXPECT_EQ(SmsMcDaysText(0, kZero), kZero);
    EXPECT_EQ(SmsMcDaysText(45, kZero), "45");
    // Only the low 16 bits are shown: 65543 is 65536 + 7 and prints as "7", although the reader
    // above takes 65536 whole.
    EXPECT_EQ(SmsMcDaysText(65536 + 7, kZero), "7");
    // The shown sequence loses its hundredths, so 250 appears as "2" and would be read back as
    // 200.
    EXPECT_EQ(SmsMcSequenceText(250), "2");
    EXPECT_EQ(SmsMcSequenceText(300), "3");
}

TEST(SmsMcFields, ApplyNeedsANameAndARowClassOrAFinalClass)
{
    // Bit 0 is required together with bit 1 or bit 2: 3, 5 and 7 pass, while 6 has both others but
    // lacks bit 0.
    for (uint32_t flags = 0; flags < 8; ++flags)
        EXPECT_EQ(SmsMcApplyUsable(flags), flags == 3 || flags == 5 || flags == 7) << flags;
}

// The sequence is given in hundredths, so 300 is the row a user sees as 3.
SmsMcRow Row(int16_t seq, const char *cls, int32_t days = 0)
{
    return {seq, cls, days};
}

std::vector<std::string> Classes(const SmsMcRows &r)
{
    std::vector<std::string> out;
    for (const SmsMcRow &row : r.rows)
        out.push_back(row.storageClass);
    return out;
}

TEST(SmsMcRowsTest, SortDropsIncompleteRowsAndKeepsEqualOnesInOrder)
{
    SmsMcRows r;
    // Rows with sequence 0 or without a class are dropped, here "X" and the row of 400. The page
    // start is set to 2 beforehand to prove that Sort goes back to the first row, since fewer rows
    // may remain than the old start needs.
    r.rows = {Row(300, "A"), Row(100, "B"), Row(0, "X"), Row(200, "C"), Row(400, "")};
    r.first = 2;
    r.Sort();
    EXPECT_EQ(Classes(r), (std::vector<std::string>{"B", "C", "A"}));
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[0].sequence, 100);
    EXPECT_EQ(r.rows[1].sequence, 200);
    EXPECT_EQ(r.rows[2].sequence, 300);
    EXPECT_EQ(r.first, 0u);

    SmsMcRows same;
    // Equal sequences keep the order they were entered in: Q stays before S and P before R. An
    // unstable sort could swap them and so change the order of the transitions.
    same.rows = {Row(200, "P"), Row(100, "Q"), Row(200, "R"), Row(100, "S")};
    same.Sort();
    EXPECT_EQ(Classes(same), (std::vector<std::string>{"Q", "S", "P", "R"}));

    SmsMcRows none;
    none.rows = {Row(0, "A"), Row(100, "")};
    none.Sort();
    EXPECT_TRUE(none.rows.empty());
}

TEST(SmsMcRowsTest, ANewClassShowsFiveBlankRowsNumberedOneToFive)
{
    SmsMcRows r;
    // Asked for npos on an empty set, Show makes the first page itself and returns 0, the row at
    // which it starts.
    EXPECT_EQ(r.Show(std::string::npos), 0u);
    ASSERT_EQ(r.rows.size(), kSmsMcLines);
    for (size_t i = 0; i < kSmsMcLines; ++i) {
        EXPECT_EQ(SmsMcSequenceText(r.rows[i].sequence), std::to_string(i + 1));
        // A blank row has a sequence but no class, so it is not complete. That is what keeps the
        // numbered rows a user leaves alone from being sent.
        EXPECT_FALSE(r.rows[i].Complete());
        // The line yields the address of the row itself, so edits through it change the set. After
        // Sort the same address need not hold the same row.
        EXPECT_EQ(r.RowOfLine(i), &r.rows[i]);
    }
    EXPECT_EQ(r.RowOfLine(kSmsMcLines), nullptr);
    // Nothing typed: nothing is sent.
    EXPECT_TRUE(r.Transitions("").empty());
}

TEST(SmsMcRowsTest, PagingPastTheLastRowAppendsFiveNumberedRows)
{
    SmsMcRows r;
    r.Show(std::string::npos);
    r.rows[0].storageClass = "SC2";
    // The first page is all there is: the next page is five new rows, 6 to 10.
    EXPECT_TRUE(r.NextPage());
    EXPECT_EQ(r.first, 5u);
    ASSERT_EQ(r.rows.size(), 10u);
    for (size_t line = 0; line < kSmsMcLines; ++line)
        EXPECT_EQ(SmsMcSequenceText(r.RowOfLine(line)->sequence), std::to_string(6 + line));
    // Back to the first page, which is the head; forward again finds the rows already made.
    EXPECT_TRUE(r.PreviousPage());
    EXPECT_EQ(r.first, 0u);
    // Going forward returns true when the whole page had to be made, as at first, and false when
    // its rows already exist, as now. The count stays at 10, so paging back and forth does not
    // pile up blank rows.
    EXPECT_FALSE(r.NextPage());
    EXPECT_EQ(r.rows.size(), 10u);
    // A page of fewer rows than lines is filled up, numbered on from the rows before.
    SmsMcRows partial;
    partial.rows = {Row(100, "A"), Row(200, "B"), Row(300, "C"), Row(400, "D"), Row(500, "E"), Row(600, "F")};
    // Six rows put "F" alone on the second page, and four blank ones, 7 to 10, are added behind
    // it. The result is false although rows were added, because the page already had a row of its
    // own.
    EXPECT_FALSE(partial.NextPage());
    ASSERT_EQ(partial.rows.size(), 10u);
    EXPECT_EQ(partial.RowOfLine(0)->storageClass, "F");
    EXPECT_EQ(SmsMcSequenceText(partial.RowOfLine(1)->sequence), "7");
    EXPECT_EQ(SmsMcSequenceText(partial.RowOfLine(4)->sequence), "10");
}

TEST(SmsMcRowsTest, TransitionsAreTheCompleteRowsThenTheFinalClass)
{
    SmsMcRows r;
    r.Show(std::string::npos);
    r.rows[0] = Row(300, "A", 5);
    r.rows[1] = Row(100, "B", 0);
    r.rows[3] = Row(200, "C", 7);
    r.Sort();
    // A transition holds only days and class; the sequence is not sent and survives only as the
    // order of the list. The final class goes last with 0 days.
    EXPECT_EQ(r.Transitions("FIN"), (std::vector<SmsTransition>{{0, "B"}, {7, "C"}, {5, "A"}, {0, "FIN"}}));
    // Drawn again after a failed Apply: the blank rows of the page are never sent.
    r.Show(0);
    // Show fills the three sorted rows up to a page of five again, yet only three transitions
    // result.
    EXPECT_EQ(r.rows.size(), 5u);
    EXPECT_EQ(r.Transitions("").size(), 3u);
    // Only a final class: one transition of 0 days.
    SmsMcRows onlyFinal;
    onlyFinal.Show(std::string::npos);
    EXPECT_EQ(onlyFinal.Transitions("REMOTE"), (std::vector<SmsTransition>{{0, "REMOTE"}}));
}

TEST(SmsMcRowsTest, ALoadedLastTransitionOfTheFinalBoxIsTheFinalClass)
{
    struct Case {
        const char *what;
        std::vector<SmsTransition> transitions;
        std::vector<std::string> rows;
        std::string final;
    } const cases[] = {
        {"a remote last class", {{0, "SC2"}, {9, "REM"}}, {"SC2"}, "REM"},
        {"a local last class", {{0, "SC2"}, {4, "SC3"}}, {"SC2", "SC3"}, ""},
        {"a single final transition leaves one blank row", {{0, "REM"}}, {""}, "REM"},
        {"no transitions, no rows", {}, {}, ""},
    };
    for (const Case &c : cases) {
        SmsMcRows r;
        // The filled-in value proves that Load sets the final class even when it finds none, so a
        // class from an earlier load cannot linger.
        std::string final = "stale";
        // The list holds the entries of the final box. A last transition named there leaves the
        // rows and becomes the final class; any other, such as SC3, stays a row.
        r.Load(c.transitions, {"", "REM"}, &final);
        EXPECT_EQ(Classes(r), c.rows) << c.what;
        EXPECT_EQ(final, c.final) << c.what;
        // The loop ends at a blank expected row, so that row's number is not checked. Loaded rows
        // are renumbered by position: 100, 200 and so on.
        for (size_t i = 0; i < r.rows.size() && !c.rows[i].empty(); ++i)
            EXPECT_EQ(r.rows[i].sequence, static_cast<int16_t>((i + 1) * 100)) << c.what;
    }
}

TEST(SmsMcRowsTest, AQueriedClassIsReadOnlyAsFarAsItsCount)
{
    SMSTRANSITION t[3] = {};
    t[0].ulDays = 0;
    std::snprintf(t[0].szStgClassName, sizeof t[0].szStgClassName, "SC2");
    t[1].ulDays = 30;
    // A name that fills its field to the end is cut at the field.
    std::memset(t[1].szStgClassName, 'Z', sizeof t[1].szStgClassName);
    std::snprintf(t[2].szStgClassName, sizeof t[2].szStgClassName, "NOTSENT");
    SMSMGTCLASS mc{};
    mc.pTransitions = t;
    // Three entries are filled but only two counted, so the third name must not appear in the
    // result.
    mc.usTransCount = 2;
    EXPECT_EQ(SmsMcTransitionsOf(mc), (std::vector<SmsTransition>{{0, "SC2"}, {30, "ZZZZZZZZ"}}));
    // The count is still 2 here: a null list must give no transitions whatever the count says.
    mc.pTransitions = nullptr;
    EXPECT_TRUE(SmsMcTransitionsOf(mc).empty());
}

TEST(SmsNames, ClassNamesAreSentStrippedAndUpperCased)
{
    struct Case {
        const char *typed;
        size_t max;
        const char *sent;
    } const cases[] = {
        {"  sc2 ", 8, "SC2"}, {"\tmc2\n", 8, "MC2"}, {"abcdefghij", 8, "ABCDEFGH"},
        {"   ", 8, ""},       {"a b", 8, "A B"},     {"abcdefg  x", 8, "ABCDEFG"},
    };
    // Blanks are stripped again after the cut: "abcdefg  x" cut to eight characters ends in a
    // blank, which must go to leave "ABCDEFG". A blank between letters stays.
    for (const Case &c : cases)
        EXPECT_EQ(SmsUpperName(c.typed, c.max), c.sent) << '"' << c.typed << '"';
    // Moved to the other side and back: the handle says nothing moved.
    EXPECT_EQ(SmsMovedHandle(SmsMovedHandle(0)), 0u);
    // The handle flips between 0 and 1, so it records whether an item ended up on the other side,
    // not how often it was moved.
    EXPECT_EQ(SmsMovedHandle(0), 1u);
}

TEST(SmsGroupLines, VolumeLinesReadBackIntoClassAndVolume)
{
    struct Case {
        const char *cls;
        char status;
        const char *volume;
    } const cases[] = {
        {"SC2", 'U', "VOL2"},
        {"SC12345", 'A', "Holdrim: TAPE01"},
        {"ABCDEFGH", 'F', "/data/vol"},
    };
    for (const Case &c : cases) {
        const std::string line = SmsGroupVolumeLine(c.cls, c.status, c.volume);
        // The status stands at offset 13 and the volume starts at offset 20. The volume must be
        // read to the end of the line, because one of the names contains a blank. A change to the
        // line's layout has to be made in both functions, or lines will no longer read back.
        const SmsGroupItem item = SmsParseGroupVolumeItem(line);
        EXPECT_TRUE(item.ok) << line;
        EXPECT_EQ(item.storageClass, c.cls) << line;
        EXPECT_EQ(item.volume, c.volume) << line;
    }
    // The class padded to eight, five blanks, the status, six blanks, the volume.
    EXPECT_EQ(SmsGroupVolumeLine("SC2", 'U', "VOL2"), std::string("SC2     ") + "     U      VOL2");
}

TEST(SmsVolumes, StatusFollowsTheButtonsAndCapacityShowsKilobytes)
{
    using B = SmsVolButton;
    // A new volume is never written as a member: the third button still writes 'U'.
    EXPECT_EQ(SmsVolumeCreateStatus(B::Unassigned), 'U');
    EXPECT_EQ(SmsVolumeCreateStatus(B::Offline), 'O');
    EXPECT_EQ(SmsVolumeCreateStatus(B::Groups), 'U');
    EXPECT_EQ(SmsVolumeUpdateStatus(B::Unassigned, true), 'U');
    EXPECT_EQ(SmsVolumeUpdateStatus(B::Offline, true), 'O');
    // With the third button, the flag chooses between 'F' for true and 'A' for false.
    EXPECT_EQ(SmsVolumeUpdateStatus(B::Groups, true), 'F');
    EXPECT_EQ(SmsVolumeUpdateStatus(B::Groups, false), 'A');
    EXPECT_TRUE(SmsVolumeStatusChosen(B::Unassigned, false));
    EXPECT_TRUE(SmsVolumeStatusChosen(B::Offline, false));
    // The third button counts as a choice only when its flag is true; the other two stand on their
    // own.
    EXPECT_FALSE(SmsVolumeStatusChosen(B::Groups, false));
    EXPECT_TRUE(SmsVolumeStatusChosen(B::Groups, true));
    // Bytes are divided by 1024: 1048576 gives 1024, and 1536 gives 1.5, printed as "2".
    EXPECT_EQ(SmsCapacityText(1048576.0), "1024");
    EXPECT_EQ(SmsCapacityText(0.0), "0");
    EXPECT_EQ(SmsCapacityText(1536.0), "2"); // rounded as printed
}

TEST(SmsConfig, TimeLimitsAreSecondsUpToTheLargestOrNoLimit)
{
    struct Case {
        const char *typed;
        bool fourth, accepted;
        uint32_t stored;
    } const cases[] = {
        {"2415919", false, true, 2415919000u}, // the largest that fits in milliseconds
        {"2415920", false, false, 0},
        {"0", false, true, 0},
        {"30", true, true, 30000},
        {"29", true, false, 0}, // the fourth needs half a minute
        {"unlimited", true, true, kSmsNoLimit},
        {"UNLIMITED", false, true, kSmsNoLimit},
        {" 600 ", false, true, 600000},
        {"6 00", false, false, 0},
        {"", false, false, 0},
        {"-5", false, false, 0},
        {"99999999999999999999", false, false, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SmsIsTimeLimit(c.typed, kZero, c.fourth), c.accepted) << '"' << c.typed << '"';
        // The conversion is tried only on accepted texts, so callers should check with
        // SmsIsTimeLimit first; nothing here fixes what a refused text converts to.
        if (c.accepted) {
            EXPECT_EQ(SmsTimeLimitOf(c.typed, kZero), c.stored) << '"' << c.typed << '"';
        }
    }
    // Stored milliseconds are shown as seconds again, and the no-limit value as the word, so what
    // is shown can be typed back.
    EXPECT_EQ(SmsTimeLimitText(2415919000u, kZero), "2415919");
    EXPECT_EQ(SmsTimeLimitText(kSmsNoLimit, kZero), kZero);
}

TEST(SmsConfig, StartsAreHoursAndTwoMinuteDigits)
{
    struct Case {
        const char *typed;
        bool accepted;
        const char *shown; // as stored and shown back
    } const cases[] = {
        {"7:05", true, "07:05"},    {"07:05", true, "07:05"}, {"23:59", true, "23:59"},  {"0:00", true, "00:00"},
        {"24:00", false, nullptr},  {"7:5", false, nullptr},  {"7:60", false, nullptr},  {"7:05x", false, nullptr},
        {"123:00", false, nullptr}, {":05", false, nullptr},  {" 7:05 ", true, "07:05"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SmsIsTimeOfDay(c.typed), c.accepted) << '"' << c.typed << '"';
        // Refused times have no shown text, and they are not stored either.
        if (!c.shown)
            continue;
        SMSSCHEDULE day{};
        // A length is set beforehand to prove that storing a typed start does not touch it.
        day.usDuration = 90;
        SmsPutStart(c.typed, &day);
        EXPECT_EQ(SmsStartText(day), c.shown) << '"' << c.typed << '"';
        EXPECT_EQ(day.usDuration, 90) << "a start leaves the length";
    }
    // 7:05 is stored as the digits 0, 7, 0, 5; an empty start as zeros and no length.
    SMSSCHEDULE day{};
    SmsPutStart("7:05", &day);
    // The digits are read by length, so this check does not rely on a terminator in either field.
    EXPECT_EQ(std::string(day.szHour, 2) + std::string(day.szMinute, 2), "0705");
    day.usDuration = 60;
    SmsPutStart("", &day);
    EXPECT_EQ(std::string(day.szHour, 2) + std::string(day.szMinute, 2), "0000");
    EXPECT_EQ(day.usDuration, 0);
}

TEST(SmsConfig, LengthsCountsAndAmounts)
{
    // 24 hours alone make 1440 minutes, a full day, so the 30 minutes are ignored instead of
    // giving 1470. Below that, 2 hours and 15 minutes give 135.
    EXPECT_EQ(SmsLengthOf(24, 30), 1440) << "24 hours take no minutes";
    EXPECT_EQ(SmsLengthOf(2, 15), 135);
    EXPECT_EQ(SmsLengthOf(0, 0), 0);
    for (const char *ok : {"1", "65535", " 5 "})
        EXPECT_TRUE(SmsIsCount(ok)) << ok;
    for (const char *bad : {"0", "65536", "", "1a"})
        EXPECT_FALSE(SmsIsCount(bad)) << bad;
    // An amount ends at 1000, whereas a count runs up to 65535; both refuse 0.
    EXPECT_TRUE(SmsIsAmount("1000"));
    EXPECT_FALSE(SmsIsAmount("1001"));
    EXPECT_FALSE(SmsIsAmount("0"));
    SMSCONFIG c{};
    SmsConfigDefaults(&c);
    EXPECT_EQ(c.usProcessors, 5);
    EXPECT_EQ(c.ulProcTimeout, 600000u);
    // A start of 00:00 with a length of 1440 minutes covers the whole day.
    EXPECT_EQ(c.aSchedule[6].usDuration, 1440);
    EXPECT_EQ(SmsStartText(c.aSchedule[0]), "00:00");
}

} // namespace
} // namespace kqz::sa
