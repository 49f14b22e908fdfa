/*
 * Checks the scheduler helpers with tables of cases: most rows hold inputs and the exact results
 * expected, and a loop runs them through the function under test. Many offsets, minutes and codes
 * are written as plain numbers, so a changed layout or constant shows up here instead of moving
 * along with the code. Sample, Parse, Row and the password fixture build inputs, and no state
 * passes from one test to the next. The password cases work on real files in a temporary folder
 * and on a pipe.
 */
#include "kqzsucore.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kqz::su {
namespace {

// ---- the schedule record --------------------------------------------------

UtilSettings Sample()
{
    // A monthly record with flags, calendar, times and texts filled in together, so the round trip
    // can compare all of it at once. The stop time of 120 lies before the start of 1320, a window
    // from 22:00 to 02:00 across midnight.
    UtilSettings s = NewSettings("SULSRSLIST");
    s.size = kSettingsBytes;
    s.state = kStateRunning;
    s.active = 1;
    s.frequency = kFrequencyMonthly;
    s.weekdays = 0x41;
    s.weeks = 0x12;
    s.weekday = 5;
    s.dates = 0x40000001;
    s.startTime = 1320;
    s.stopTime = 120;
    s.runOnce = 0;
    s.interval = 30;
    s.untilStop = 1;
    s.owner = "WS1     ADMIN";
    s.workArea = "/var/tmp/reorg";
    return s;
}

TEST(SuSettings, RecordIsPackedLittleEndianAt340Bytes)
{
    const std::string rec = EncodeSettings(Sample());
    ASSERT_EQ(rec.size(), kSettingsBytes);
    const auto *p = reinterpret_cast<const uint8_t *>(rec.data());
    struct Field {
        size_t offset, size;
        uint32_t value;
    };
    // Offsets and widths run without a gap from 0 to 36, where the list name begins. A field moved
    // or widened in the encoder fails at its own offset, which the message prints. 1103 is the
    // stored value of kFrequencyMonthly.
    const Field fields[] = {{0, 4, 340},   {4, 4, kStateRunning}, {8, 4, 1},  {12, 2, 1103},
                            {14, 2, 0x41}, {16, 2, 0x12},         {18, 2, 5}, {20, 4, 0x40000001},
                            {24, 2, 1320}, {26, 2, 120},          {28, 2, 0}, {30, 4, 30},
                            {34, 2, 1}};
    for (const Field &f : fields)
        EXPECT_EQ(f.size == 4 ? bytes::GetLe32(p + f.offset) : bytes::GetLe16(p + f.offset), f.value) << f.offset;
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 36), "SULSRSLIST");
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 51), "WS1     ADMIN");
    EXPECT_EQ(std::string(16, '\0'), rec.substr(68, 16));
    EXPECT_STREQ(reinterpret_cast<const char *>(p + 84), "/var/tmp/reorg");

    UtilSettings back;
    ASSERT_TRUE(DecodeSettings(rec.data(), rec.size(), &back));
    EXPECT_EQ(back, Sample());
}

TEST(SuSettings, RecordOfAnotherSizeIsNone)
{
    const std::string rec = EncodeSettings(Sample());
    UtilSettings kept = NewSettings("SUACTLOGLIST");
    // Nothing at all, one byte too few and one too many are refused alike. kept holds a different
    // list name from the record, so a refusal that had already written to the output would be
    // seen.
    for (size_t size : {size_t{0}, kSettingsBytes - 1, kSettingsBytes + 1, size_t{412}}) {
        std::string data = rec;
        data.resize(size);
        EXPECT_FALSE(DecodeSettings(data.data(), data.size(), &kept)) << size;
        EXPECT_EQ(kept.listName, "SUACTLOGLIST");
    }
    EXPECT_FALSE(DecodeSettings(nullptr, kSettingsBytes, &kept));
}

TEST(SuSettings, TextsStayInsideTheirWidths)
{
    // Unterminated fields from another program are read short of their last
    // byte, and over-long texts are cut, so a record always encodes whole.
    std::string rec(kSettingsBytes, 'X');
    UtilSettings s;
    ASSERT_TRUE(DecodeSettings(rec.data(), rec.size(), &s));
    EXPECT_EQ(s.listName.size(), kListNameWidth - 1);
    EXPECT_EQ(s.owner.size(), kOwnerWidth - 1);
    EXPECT_EQ(s.workArea.size(), kWorkAreaWidth - 1);
    const std::string again = EncodeSettings(s);
    // Bytes 50, 67 and 339 are the last of their fields; the zeros there end each text before the
    // next field starts.
    EXPECT_EQ(again[36 + 14], '\0');
    EXPECT_EQ(again[51 + 16], '\0');
    EXPECT_EQ(again[kSettingsBytes - 1], '\0');

    UtilSettings longer;
    longer.workArea = std::string(400, 'w');
    UtilSettings back;
    ASSERT_TRUE(DecodeSettings(EncodeSettings(longer).data(), kSettingsBytes, &back));
    EXPECT_EQ(back.workArea, std::string(255, 'w'));
}

TEST(SuSettings, NewRecordRunsOnceEveryHourOfItsDay)
{
    const UtilSettings s = NewSettings("SUOSREORGLIST");
    // The size stays 0 because NewSettings does not fill it in; Sample sets it separately.
    EXPECT_EQ(s.size, 0u);
    EXPECT_EQ(s.listName, "SUOSREORGLIST");
    EXPECT_EQ(s.interval, 60u);
    EXPECT_EQ(s.runOnce, 1);
    EXPECT_EQ(s.untilStop, 0);
    EXPECT_EQ(s.active, 0u);
    EXPECT_TRUE(s.owner.empty());
}

// ---- objects --------------------------------------------------------------

TEST(SuObjects, EachUtilityHasItsKindUsageAndStart)
{
    struct Case {
        uint32_t flags;
        int16_t kind;
        uint16_t usage;
        uint16_t start;
        bool parameter;
    };
    // Start times are minutes after midnight: 1200 is 20:00 and 1290 is 21:30. Both reorg rows
    // share kind 1 and usage 1002, and the kLsRs and kOsRs rows share 2 and 1003; the server flag
    // is what tells such a pair apart.
    const Case cases[] = {
        {kActLog | kLibServer, 4, 1000, 1200, false}, {kExpTime | kLibServer, 3, 1001, 1230, false},
        {kLsReorg | kLibServer, 1, 1002, 1320, true}, {kLsRs | kLibServer, 2, 1003, 1260, true},
        {kOsReorg | kObjServer, 1, 1002, 1380, true}, {kOsRs | kObjServer, 2, 1003, 1290, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(UtilityKind(c.flags), c.kind) << c.flags;
        EXPECT_EQ(UsageCode(c.flags), c.usage) << c.flags;
        ASSERT_NE(ObjectOf(c.flags), nullptr);
        EXPECT_EQ(ObjectOf(c.flags)->defaultStart, c.start);
        EXPECT_EQ(HasParameterPage(c.flags), c.parameter);
        EXPECT_EQ(ServerKind(c.flags), (c.flags & kObjServer) ? 2 : 1);
    }
    EXPECT_EQ(UtilityKind(kLibServer), 0);
    EXPECT_EQ(UsageCode(0), 0);
    EXPECT_EQ(ObjectOf(kRunning), nullptr);
}

TEST(SuObjects, PicturesFollowTheStateTable)
{
    struct Case {
        uint32_t flags;
        uint32_t string;
    };
    // Each number is 600 + 6 * row + column. For kOsReorg running, remote and scheduled, the
    // schedule is dropped first, which leaves row 4 and column 4: 600 + 24 + 4 = 628. The server
    // flag on some rows must make no difference.
    const Case cases[] = {
        {kActLog, 600},
        {kOsRs | kObjServer, 605},
        {kExpTime | kScheduled, 607},
        {kLsRs | kRunning, 615},
        {kLsRs | kRunning | kScheduled, 615}, // running hides the schedule
        {kLsReorg | kScheduled | kRemote, 620},
        {kOsReorg | kRunning | kRemote | kScheduled, 628},
        {kOsRs | kRunning | kRemote, 629},
        {kActLog | kRemote, 0}, // remote but neither scheduled nor running: no picture
        {kLibServer, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PictureString(c.flags), c.string) << std::hex << c.flags;
    EXPECT_EQ(ObjectText("%1 Optimierung - geplant (fern)", "LIBSRV1"), "LIBSRV1 Optimierung - geplant (fern)");
    EXPECT_EQ(ObjectText("%1" + std::string(100, 'x'), "S").size(), 80u);
}

TEST(SuObjects, FlagsAndCommandsFollowWhoHoldsTheSchedule)
{
    const std::string me = LockKey("WS1", "ADMIN");
    EXPECT_EQ(me, "WS1     ADMIN");
    EXPECT_EQ(LockKey("WORKSTATION9", "ADMINISTRATOR"), "WORKSTATADMINIST");
    EXPECT_EQ(WorkstationPart("NET1.WS1"), "WS1");
    EXPECT_EQ(WorkstationPart("NET1.LONGNAME9.X"), "LONGNAME");
    EXPECT_EQ(WorkstationPart("PLAIN"), "PLAIN");

    struct Case {
        const char *what;
        uint32_t active;
        std::string owner;
        bool running;
        uint32_t flags;
        CommandState popup, menu;
    };
    const CommandState all{}, none{false, false, false, false};
    // In each set of four, the third value is postpone and the fourth is resume. A job started now
    // has a run but no schedule, so resume stays on; with a schedule behind the run both are off.
    // Rows held by WS2 turn everything off.
    const Case cases[] = {
        {"free", 0, "", false, 0, {true, true, false, true}, {true, true, false, true}},
        {"own scheduled", 1, me, false, kScheduled, {true, true, true, false}, {true, true, true, false}},
        {"own started now, running", 0, me, true, kRunning, {true, true, false, true}, {true, true, false, true}},
        {"own scheduled, running",
         1,
         me,
         true,
         kScheduled | kRunning,
         {true, true, false, false},
         {true, true, false, false}},
        {"remote scheduled", 1, "WS2     OTHER", false, kScheduled | kRemote, none, none},
        {"remote running", 0, "WS2     OTHER", true, kRunning | kRemote, none, none},
    };
    (void)all;
    for (const Case &c : cases) {
        UtilSettings s = NewSettings("SULSRSLIST");
        s.active = c.active;
        s.owner = c.owner;
        s.state = c.running ? kStateRunning : 0;
        // The flags passed in have all three state flags set, so a row passes only if stale ones
        // are cleared, while the utility and server flags must survive.
        EXPECT_EQ(FlagsFromSettings(kLsRs | kLibServer | kRemote | kScheduled | kRunning, s, me),
                  kLsRs | kLibServer | c.flags)
            << c.what;
        EXPECT_EQ(PopupCommands(c.flags, s, me), c.popup) << c.what;
        EXPECT_EQ(MenuCommands(c.flags, s, me), c.menu) << c.what;
    }
}

TEST(SuObjects, OwnerSplitsIntoNodeAndUser)
{
    // The node keeps its five blanks of padding, so the two parts joined give the owner again. A
    // text shorter than 8 characters is all node.
    EXPECT_EQ(SplitOwner("WS1     ADMIN").node, "WS1     ");
    EXPECT_EQ(SplitOwner("WS1     ADMIN").user, "ADMIN");
    EXPECT_EQ(SplitOwner("").node, "");
    EXPECT_EQ(SplitOwner("SHORT").user, "");
}

TEST(SuObjects, ObjectServersNeedTheLibraryAndTheIsolator)
{
    const std::vector<IsolatorServer> iso = {
        {"LIBSRV1", "KQZLSZYR"},     {"objsrv1", "KQZOSZYR"},        {"OBJSRV2", "KQZOSZYR"},
        {"OBJSRV3", "KQZOSKAL"},     {"OBJSRV1", "KQZOSZYR"},        {"OBJSERVER9", "KQZOSZYR"},
        {"NET.OBJSRV5", "KQZOSZYR"}, {"NET.OBJSERVER6", "KQZOSZYR"},
    };
    // OBJSRV1 matches both spellings on the isolator side, OBJSRV3 meets only a mainframe entry,
    // and OBJSRV4 meets nothing. The trimmed names would not match with their trailing tab,
    // newline or blanks still on.
    const std::vector<std::string> library = {TrimServerName("OBJSRV1 \t\n"), "OBJSRV3",     "OBJSRV4",
                                              TrimServerName("OBJSERVER9  "), "net.OBJSRV5", "NET.OBJSERVER6"};
    const ObjectServerPick pick = PickObjectServers(iso, library);
    // Walked from the last entry: a server listed twice appears twice; one
    // the isolator does not list, and a mainframe one, not at all; a
    // network-qualified one goes by its own name.
    EXPECT_EQ(pick.servers, (std::vector<std::string>{"OBJSRV5", "OBJSRV1", "OBJSRV1"}));
    // The part after the point is what is too long: OBJSERVER6 has 10 characters. The entry is
    // still reported with its network part, in the library's spelling.
    EXPECT_EQ(pick.tooLong, (std::vector<std::string>{"NET.OBJSERVER6", "OBJSERVER9"}));
    EXPECT_TRUE(ServerNameFits("LIBSRV1"));
    EXPECT_FALSE(ServerNameFits("LIBSERVER"));
    EXPECT_FALSE(ServerNameFits(""));
}

// ---- time fields ----------------------------------------------------------

TEST(SuTime, TypedTimes)
{
    struct Case {
        const char *text;
        bool valid;
        uint16_t minutes;
    };
    // 0:00 becomes 1440, while 0:05 is plain 5. Text is cut to five characters before it is read,
    // so 12:001 passes as 720. Two characters must follow the colon, so 12:5 is refused; in 9:5:
    // the second colon fills that place and ends the minutes, giving 9 * 60 + 5 = 545.
    const Case cases[] = {
        {"22:00", true, 1320}, {"7:05", true, 425},  {"0:00", true, 1440}, {"00:00", true, 1440}, {"0:05", true, 5},
        {"23:59", true, 1439}, {"24:00", false, 0},  {"12:60", false, 0},  {"12:5", false, 0},    {"1:5", false, 0},
        {"", false, 0},        {"123:00", false, 0}, {"12-00", false, 0},  {"1a:00", false, 0},   {":1200", false, 0},
        {"12:001", true, 720}, {"9:5:", true, 545},
    };
    for (const Case &c : cases) {
        // No case expects 77, so a refusal that did not write 0 would show.
        uint16_t m = 77;
        EXPECT_EQ(ParseTime(c.text, &m), c.valid) << c.text;
        EXPECT_EQ(m, c.minutes) << c.text;
    }
    EXPECT_EQ(FormatTime(425), "07:05");
    EXPECT_EQ(FormatTime(0), "00:00");
    EXPECT_EQ(FormatTime(1440), "00:00");
    EXPECT_EQ(FormatTime(1439), "23:59");
}

TEST(SuTime, CompletenessOfTheSchedulePage)
{
    const uint32_t times = kPageStartValid;
    struct Case {
        const char *what;
        std::vector<uint32_t> set;
        bool complete;
    };
    // The bits of a row are recorded from left to right, and the order matters: a later frequency
    // replaces an earlier one, and another bit after kPageLoaded clears it. In the last row daily
    // removes the monthly condition, so no week or date is needed.
    const Case cases[] = {
        // The load records its bit last: OK waits for the first change.
        {"just loaded", {kPageDaily, times, kPageLoaded}, false},
        {"loaded, then changed", {kPageDaily, times, kPageLoaded, kPageCounterChanged}, true},
        {"weekly without a day", {kPageWeekly, times}, false},
        {"weekly with a day", {kPageWeekly, kPageWeekdayChecked, times}, true},
        {"monthly, second week, weekday list never opened", {kPageMonthly, kPageWeekChecked, times}, false},
        {"monthly, second week, weekday list opened",
         {kPageMonthly, kPageWeekChecked, kPageWeekdayOpened, times},
         true},
        {"monthly by date", {kPageMonthly, kPageDateSelected, times}, true},
        {"monthly week and date", {kPageMonthly, kPageWeekChecked, kPageDateSelected, times}, false},
        {"run every needs a stop time", {kPageDaily, times, kPageRunEvery}, false},
        {"run every with a stop time", {kPageDaily, times, kPageRunEvery, kPageStopValid}, true},
        {"until stop needs a stop time", {kPageDaily, times, kPageUntilStop}, false},
        {"no start time", {kPageDaily}, false},
        {"monthly, then daily", {kPageMonthly, kPageDaily, times}, true},
    };
    for (const Case &c : cases) {
        uint32_t word = 0;
        for (uint32_t bit : c.set)
            word = RecordPageBit(word, bit, true);
        EXPECT_EQ(ScheduleComplete(word), c.complete) << c.what;
    }
    // Clearing a week clears the monthly part with it, so opening the list
    // again is needed before the page is complete.
    uint32_t word = 0;
    for (uint32_t bit : {kPageMonthly, kPageWeekChecked, kPageWeekdayOpened, kPageStartValid})
        word = RecordPageBit(word, bit, true);
    word = RecordPageBit(word, kPageWeekChecked, false);
    // Recording a date brings the monthly part back, so the page is complete without the weekday
    // list being opened again.
    word = RecordPageBit(word, kPageDateSelected, true);
    EXPECT_TRUE(ScheduleComplete(word));
    word = RecordPageBit(word, kPageDateSelected, false);
    EXPECT_FALSE(word & kPageMonthlyPart);
    EXPECT_FALSE(ScheduleComplete(word));
}

// ---- the calls of a schedule ----------------------------------------------

TEST(SuPlan, CalendarsBecomeOneCallPerChoice)
{
    struct Case {
        const char *what;
        uint16_t frequency, weekdays, weeks, weekday;
        uint32_t dates;
        std::vector<std::pair<uint16_t, uint16_t>> weekAndDay;
        uint16_t scheduleType;
    };
    // Pairs are week, then day. Weekdays count from 0 for Sunday, so 0x09 (bits 0 and 3) gives
    // days 0 and 3; weeks count from 1, so 0x12 (bits 1 and 4) gives weeks 2 and 5. Bit 30 of the
    // dates is the last item, sent as day 32. An unknown frequency ignores the weekdays and gives
    // one daily call.
    const Case cases[] = {
        {"daily", kFrequencyDaily, 0, 0, 0, 0, {{0, 0}}, kScheduleDaily},
        {"any other frequency is daily", 0, 0x7F, 0, 0, 0, {{0, 0}}, kScheduleDaily},
        {"Sunday and Wednesday", kFrequencyWeekly, 0x09, 0, 0, 0, {{0, 0}, {0, 3}}, kScheduleWeekly},
        {"second and last Friday", kFrequencyMonthly, 0, 0x12, 5, 0, {{2, 5}, {5, 5}}, kScheduleMonthly},
        // "Letzter" is the last day of each month, not the 31st.
        {"the 1st and the last item", kFrequencyMonthly, 0, 0, 0, 0x40000001u, {{0, 1}, {0, 32}}, kScheduleMonthly},
        {"the 30th and the last item", kFrequencyMonthly, 0, 0, 0, 0x60000000u, {{0, 30}, {0, 32}}, kScheduleMonthly},
        {"weekly without a day", kFrequencyWeekly, 0, 0, 0, 0, {}, kScheduleWeekly},
    };
    for (const Case &c : cases) {
        UtilSettings s = NewSettings("SULSRSLIST");
        s.frequency = c.frequency;
        s.weekdays = c.weekdays;
        s.weeks = c.weeks;
        s.weekday = c.weekday;
        s.dates = c.dates;
        s.startTime = 1320;
        const auto calls = PlanSchedule(s, false);
        // Must hold before the loop, which indexes both lists with the same i. A weekly record
        // with no day set gives an empty list, not a call without a day.
        ASSERT_EQ(calls.size(), c.weekAndDay.size()) << c.what;
        for (size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].runType, kRunScheduled) << c.what;
            EXPECT_EQ(calls[i].scheduleType, c.scheduleType) << c.what;
            EXPECT_EQ(calls[i].week, c.weekAndDay[i].first) << c.what << " " << i;
            EXPECT_EQ(calls[i].day, c.weekAndDay[i].second) << c.what << " " << i;
            EXPECT_EQ(calls[i].hour, 22) << c.what;
        }
    }
}

TEST(SuPlan, WindowsAndIntervals)
{
    struct Case {
        uint16_t start, stop, runOnce;
        uint32_t interval;
        uint16_t hour, minute;
        int32_t window, restart;
    };
    // Windows and restarts are in seconds. From 1440 to 60 the stop lies on the next day, so the
    // window is (60 + 1440 - 1440) * 60 = 3600. The interval counts only while runOnce is not 1: 5
    // minutes become 300 in the fourth row, while 60 minutes become 0 in the third.
    const Case cases[] = {
        {1320, 120, 0, 30, 22, 0, 14400, 1800}, // 22:00 to 02:00 every 30 minutes
        {1440, 60, 1, 30, 0, 0, 3600, 0},       // midnight typed as 00:00
        {600, 600, 1, 60, 10, 0, 0, 0},         // start and stop equal
        {425, 0, 0, 5, 7, 5, 0, 300},           // no stop time
        {60, 1440, 1, 60, 1, 0, 82800, 0},      // stop at midnight
    };
    for (const Case &c : cases) {
        UtilSettings s = NewSettings("SULSRSLIST");
        s.startTime = c.start;
        s.stopTime = c.stop;
        s.runOnce = c.runOnce;
        s.interval = c.interval;
        s.untilStop = 1;
        const auto calls = PlanSchedule(s, false);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].hour, c.hour) << c.start;
        EXPECT_EQ(calls[0].minute, c.minute) << c.start;
        EXPECT_EQ(calls[0].windowLength, c.window) << c.start << "-" << c.stop;
        EXPECT_EQ(calls[0].restartInterval, c.restart) << c.start;
        EXPECT_EQ(calls[0].stopAtWindowEnd, 1);
    }
}

TEST(SuPlan, StartNowIsOneBareCall)
{
    UtilSettings s = Sample(); // weekly and monthly fields set: none counts now
    s.weeks = 0;
    const auto calls = PlanSchedule(s, true);
    ASSERT_EQ(calls.size(), 1u);
    // Apart from the run and schedule types every value is 0: the sample's start, window and
    // interval are passed over when the run is immediate.
    EXPECT_EQ(calls[0], (ScheduleCall{kRunOnceNow, kScheduleNow, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(SuPlan, AWorkAreaOfAnyLengthTakesTheWholeField)
{
    UtilSettings s;
    EXPECT_EQ(ParameterLength(s), 0u);
    for (const char *area : {"/a", "/var/tmp/reorg/space"}) {
        s.workArea = area;
        EXPECT_EQ(ParameterLength(s), 257u) << area;
    }
}

// ---- command line ---------------------------------------------------------

CommandLine Parse(std::vector<const char *> args)
{
    // Parsing begins at index 1, so a program name has to come first or the first option would be
    // lost.
    args.insert(args.begin(), "KQZOSAUT");
    return ParseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(SuCommandLine, Options)
{
    CommandLine cl = Parse({"-U:ADMIN", "/L:LIBSRV1", "-k", "junk", "-X:1", "-P:/some/file"});
    EXPECT_TRUE(cl.keep);
    EXPECT_EQ(cl.user, "ADMIN");
    EXPECT_EQ(cl.library, "LIBSRV1");
    EXPECT_TRUE(cl.passwordGiven);
    EXPECT_EQ(cl.passwordPath, "/some/file");
    EXPECT_TRUE(cl.error.empty());

    // Nine and ten characters exceed the limit and leave both fields empty. U counts in upper case
    // only, unlike K, and -KK is not a repeated -K.
    cl = Parse({"-U:NINECHARS", "-L:LIBSERVER1", "-u:lower", "-KK"});
    EXPECT_FALSE(cl.keep);
    EXPECT_TRUE(cl.user.empty());
    EXPECT_TRUE(cl.library.empty());

    cl = Parse({"-P:-"});
    EXPECT_EQ(cl.passwordPath, "-");
    cl = Parse({"-P:"});
    EXPECT_FALSE(cl.passwordGiven);
    EXPECT_FALSE(cl.error.empty());
}

class SuPasswordFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/supwXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const char *name, const std::string &text, mode_t mode)
    {
        const std::string path = dir_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is complete before
        // chmod runs. The mode has to come last, because an ordinary user could not open a 0400
        // file for writing.
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string dir_;
};

TEST_F(SuPasswordFile, OnlyAnOwnerOnlyFileWithAShortPasswordIsRead)
{
    struct Case {
        const char *name;
        std::string text;
        mode_t mode;
        bool ok;
        const char *password;
    };
    // group and world differ from good by a single read bit. In crlf the text ends at the first
    // line break and the carriage return goes too. ninechars is one character over the limit of 8,
    // and an empty file holds no password.
    const Case cases[] = {
        {"good", "secret\n", 0600, true, "secret"}, {"crlf", "secret\r\nmore\n", 0400, true, "secret"},
        {"group", "secret\n", 0640, false, ""},     {"world", "secret\n", 0604, false, ""},
        {"long", "ninechars\n", 0600, false, ""},   {"empty", "", 0600, false, ""},
    };
    for (const Case &c : cases) {
        std::string pw, error;
        EXPECT_EQ(ReadPassword(Write(c.name, c.text, c.mode), -1, &pw, &error), c.ok) << c.name;
        EXPECT_EQ(pw, c.password) << c.name;
        EXPECT_EQ(error.empty(), c.ok) << c.name;
    }
    std::string pw, error;
    EXPECT_FALSE(ReadPassword(dir_ + "/missing", -1, &pw, &error));
    EXPECT_FALSE(ReadPassword(dir_, -1, &pw, &error)); // a folder is never read
    const std::string fifo = dir_ + "/fifo";
    // The FIFO is open to its owner alone, so the refusal cannot come from the mode check. Nothing
    // writes to it, and a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadPassword(fifo, -1, &pw, &error)); // and a FIFO never waited on
}

TEST_F(SuPasswordFile, StandardInputGivesItsFirstLine)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "pw12\nnext line\n";
    // So few bytes fit in the pipe's buffer, so the write returns with no reader waiting. Closing
    // the write end then lets a reader meet the end of input instead of blocking.
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    std::string pw, error;
    EXPECT_TRUE(ReadPassword("-", fds[0], &pw, &error));
    EXPECT_EQ(pw, "pw12");
    ::close(fds[0]);
}

// ---- title and rows -------------------------------------------------------

TEST(SuTitle, OneViewNameWhateverTheServerIsCalled)
{
    EXPECT_EQ(TitleForView("%1 Dienstprogramme %2", "LIBSRV1", " - Symbolsicht"),
              "LIBSRV1 Dienstprogramme - Symbolsicht");
    // A hyphen in the server name must not be taken for the one before the view name; the cut
    // depends on the template alone.
    EXPECT_EQ(TitleForView("%1 Dienstprogramme %2", "LIB-1", " - Detailsicht"), "LIB-1 Dienstprogramme - Detailsicht");
    EXPECT_EQ(TitleForView("%1 Dienstprogramme", "LIBSRV1", " - Detailsicht"), "LIBSRV1 Dienstprogramme - Detailsicht");
}

// Builds one status row. Without an explicit length word it stores the text length plus 2, as the
// word counts its own two bytes; passing one lets a case claim more or less text than the row
// holds.
std::string Row(uint32_t message, const std::string &inserts, int lengthWord = -1)
{
    std::string row(kStatusRowBytes, '\0');
    bytes::PutLe32(row.data() + kStatusNumberOffset, message);
    const size_t n = std::min(inserts.size(), size_t{320});
    bytes::PutLe16(row.data() + kStatusLengthOffset, static_cast<uint16_t>(lengthWord >= 0 ? lengthWord : n + 2));
    std::memcpy(row.data() + kStatusInsertsOffset, inserts.data(), n);
    return row;
}

TEST(SuRows, RowsGiveTheirNumberAndUpToFiveWords)
{
    // The fourth row claims 65533 characters, far more than its 320, and the last claims 7 - 2 =
    // 5, which covers just its first word.
    const std::string data = Row(2003, "  LIBSRV1   2") + Row(2006, "a b c d e f g") + Row(2004, "") +
                             Row(2005, std::string(320, 'x'), 0xFFFF) + Row(2007, "short trailing", 7);
    const auto rows = DecodeStatusRows(data.data(), data.size(), 5);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].message, 2003u);
    EXPECT_EQ(rows[0].inserts, (std::vector<std::string>{"LIBSRV1", "2"}));
    EXPECT_EQ(rows[1].inserts, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_TRUE(rows[2].inserts.empty());
    EXPECT_EQ(rows[3].inserts.at(0).size(), 320u);                   // a length past the row stops at the row's end
    EXPECT_EQ(rows[4].inserts, (std::vector<std::string>{"short"})); // the length word bounds the text

    // A count larger than the data, or data cut inside a row, gives whole rows only.
    EXPECT_EQ(DecodeStatusRows(data.data(), data.size() - 1, 9).size(), 4u);
    EXPECT_EQ(DecodeStatusRows(data.data(), data.size(), 1).size(), 1u);
    EXPECT_TRUE(DecodeStatusRows(nullptr, 100, 1).empty());
    EXPECT_TRUE(DecodeStatusRows(data.data(), data.size(), 5, 20).empty()); // rows too short to hold a text
}

} // namespace
} // namespace kqz::su
