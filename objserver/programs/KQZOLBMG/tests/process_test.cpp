// The migrator's loop as a real process on both backends, under the test
// driver that plays the monitor: what the monitor sees of its commands, the
// timer bringing pass after pass at a replaced interval, migration events
// taken while disabled, and a shutdown arriving in the middle of a pass.
// Every weekday's window is open all day; parts move from VOLE (class 4) to
// VOLF (class 5) once their days in class 4 are over.
#include "familytest.h"
#include "kqzolbde.h"
#include "kqzolbmg.h"
#include "migfamily.h"
#include "migmove.h"
#include "stagetest.h"

#include "kqz/dos_proc.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace familytest;
using migfamily::MigratorReports;
using migfamily::StartMigrator;
using Reports = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr int16_t kMoveMgt = 9; // ten days in class 4, then class 5
constexpr int32_t kVole = 10, kVolf = 11;
constexpr const char *kInterval = "300"; // ms between the passes of a window
// The migrator's trace file: the letter before the '.' becomes 'M' in the
// migrator, and a name without a drive lies in the root's LOG directory.
constexpr const char *kTraceSetting = "MIGX.TXT";
constexpr const char *kDisabledEvent = "migration event while disabled";

class MigratorProcess : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        std::vector<std::string> sql = migfamily::AllDayWindows();
        for (const std::string &s : MoveClassDefinitions())
            sql.push_back(s);
        for (const std::string &s : sql)
            ASSERT_EQ(Sql(s), 0) << s;
        LabelDrive(root, 'F', "VOLF", "0000BEEF");
    }
    void TearDown() override
    {
        for (const char *setting : {LBS_MIG_INTERVAL_ENV, LBS_PAUSE_AT_ENV, "LBS_TRACE"})
            unsetenv(setting);
        Family::TearDown();
    }

    // Parts stored and destaged to VOLE by a family of their own, then made
    // due with their days in class 4 over.
    void StoreDestagedAndDue(const std::vector<std::string> &names, bool due = true)
    {
        for (const std::string &name : names)
            ASSERT_NO_FATAL_FAILURE(Store(name, Data(name), kMoveMgt, kLocalClass));
        {
            Driver d(kServer);
            ASSERT_TRUE(d.StartWithDestager());
            ASSERT_TRUE(d.DestageNow(2));
        }
        ASSERT_EQ(VolumeFiles(root, 'E').size(), names.size());
        if (due) {
            ASSERT_NO_FATAL_FAILURE(MakeDue());
        }
    }
    void MakeDue()
    {
        ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_ACTIONDATE = '" + DateDaysAgo(0) + "', OBJ_STGCLASSDATE = '" +
                      DateDaysAgo(20) + "', OBJ_MGTCLASSDATE = '" + DateDaysAgo(20) + "'"),
                  0);
    }
    static std::string Data(const std::string &name) { return std::string(4000, name[0]); }
    static int32_t VolumeOf(const std::string &name)
    {
        LBS_OBJECTROW row{};
        (void)LbsQueryObjectCatalogRetrieve(name.c_str(), &row);
        return row.lVolumeId;
    }
    // How many trace lines of the migrator hold the text.
    size_t Traced(const std::string &text) const
    {
        std::ifstream in(root + "/LOG/MIGM.TXT");
        size_t n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    static size_t Count(const Reports &reports, const std::string &code)
    {
        return static_cast<size_t>(std::count(reports.begin(), reports.end(), code));
    }
};

// Each row a fresh family and its steps: child commands, then every report
// the monitor has seen by then. The first enable or start-now schedules the
// window, which is open, so its event brings a pass at once; later ones
// schedule nothing more. A start-now runs one pass disabled or not and
// leaves the migrator enabled; an enable or disable reports itself. Every
// row ends with the monitor's shutdown, which is echoed.
TEST_P(MigratorProcess, TheMonitorSeesEachCommandsReportsAndItsShutdownEchoed)
{
    struct Step {
        std::vector<int> commands;
        Reports seen;
    };
    struct Case {
        const char *what;
        std::vector<Step> steps;
    };
    const Reports kWindowPass = {"10066", "10065", "10067", "10065"};
    const Case cases[] = {
        {"a disabled migrator's start-now enables it and runs one pass",
         {{{10032, 10031}, kWindowPass},
          {{10032}, {"10066", "10065", "10067", "10065", "10066"}},
          {{10030}, {"10066", "10065", "10067", "10065", "10066", "10067", "10065"}}}},
        {"a migrate while disabled runs no pass",
         {{{10032, 10031}, kWindowPass},
          {{10032, 10018}, {"10066", "10065", "10067", "10065", "10066"}},
          {{10031}, {"10066", "10065", "10067", "10065", "10066", "10065"}}}},
        {"each disable and enable reports; a later enable schedules nothing",
         {{{10032, 10032, 10031}, {"10066", "10066", "10065", "10067", "10065"}},
          {{10031}, {"10066", "10066", "10065", "10067", "10065", "10065"}},
          {{10032}, {"10066", "10066", "10065", "10067", "10065", "10065", "10066"}}}},
        {"a shutdown while disabled", {{{10032}, {"10066"}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Driver d(kServer);
        ASSERT_TRUE(StartMigrator(d));
        ASSERT_NE(d.Line("started MIGRATOR 0 "), "");
        for (const Step &step : c.steps) {
            for (int opcode : step.commands)
                d.Say("child MIGRATOR " + std::to_string(opcode));
            ASSERT_TRUE(WaitUntil([&] { return MigratorReports(d).size() >= step.seen.size(); })) << d.All();
            EXPECT_EQ(MigratorReports(d), step.seen);
        }
        d.Say("halt MIGRATOR");
        ASSERT_TRUE(d.Wait("stopped MIGRATOR "));
        EXPECT_EQ(d.Line("stopped MIGRATOR "), "stopped MIGRATOR 0 answered 1") << "the shutdown is echoed";
        EXPECT_EQ(MigratorReports(d), c.steps.back().seen) << "nothing more came";
        EXPECT_EQ(d.Count("report 10001"), 0u);
    }
}

// With the interval between passes replaced, the timer alone brings pass
// after pass: a part made due after the start-now's pass is moved by a later
// one that nobody asked for.
TEST_P(MigratorProcess, ThePassesOfAnOpenWindowFollowEachOtherAtTheReplacedInterval)
{
    ASSERT_NO_FATAL_FAILURE(StoreDestagedAndDue({"T.P.1"}, false));
    setenv(LBS_MIG_INTERVAL_ENV, kInterval, 1);
    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 "));
    EXPECT_EQ(VolumeOf("T.P.1"), kVole) << "not due yet";

    ASSERT_NO_FATAL_FAILURE(MakeDue());
    ASSERT_TRUE(WaitUntil([&] { return VolumeOf("T.P.1") == kVolf; })) << d.All();
    ASSERT_TRUE(WaitUntil([&] { return Count(MigratorReports(d), "10067") >= 3; })) << d.All();
    EXPECT_EQ(d.Count("sent MIGRATOR "), 1u) << "one start-now, every later pass the timer's";
    ASSERT_EQ(VolumeFiles(root, 'F').size(), 1u);
    EXPECT_EQ(ReadHost(VolumeFiles(root, 'F')[0]), Data("T.P.1"));
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1"));
}

// Disabled, the migrator still takes the timer's events: each runs no pass
// but sets up the next, so a second one arrives (only the first could have
// been set up by a pass), and after an enable the next event brings a pass
// without a start-now.
TEST_P(MigratorProcess, WhileDisabledEachMigrationEventRunsNoPassButSetsUpTheNext)
{
    setenv(LBS_MIG_INTERVAL_ENV, kInterval, 1);
    setenv("LBS_TRACE", kTraceSetting, 1);
    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 "));
    d.Say("child MIGRATOR 10032");
    ASSERT_TRUE(WaitUntil([&] { return Count(MigratorReports(d), "10066") == 1; })) << d.All();
    ASSERT_TRUE(WaitUntil([&] { return Traced(kDisabledEvent) >= 2; })) << d.All();

    Reports reports = MigratorReports(d);
    const auto disabled = std::find(reports.begin(), reports.end(), "10066");
    EXPECT_EQ(Count(Reports(disabled, reports.end()), "10067"), 0u) << "no pass while disabled";

    const size_t passes = Count(reports, "10067");
    d.Say("child MIGRATOR 10031");
    ASSERT_TRUE(WaitUntil([&] { return Count(MigratorReports(d), "10067") > passes; })) << d.All();
    reports = MigratorReports(d);
    const auto enabled = std::find(reports.rbegin(), reports.rend(), "10066").base();
    ASSERT_NE(enabled, reports.end());
    EXPECT_EQ(*enabled, "10065") << "the enable reports before the pass it lets run";
    EXPECT_EQ(d.Count("sent MIGRATOR 10030"), 1u);
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1"));
}

// A shutdown that arrives while the first of two moves is under way ends the
// pass before the second: the first part is moved whole, the second stays on
// its volume, no claim is left, and the shutdown is echoed to its sender.
TEST_P(MigratorProcess, AShutdownDuringAPassEndsItBeforeTheNextCandidateAndIsEchoed)
{
    ASSERT_NO_FATAL_FAILURE(StoreDestagedAndDue({"A.P.1", "B.P.1"}));
    setenv(LBS_PAUSE_AT_ENV, LBS_STOP_MOVE_COPIED, 1);
    const std::string marker = root + "/LOG/" + LBS_PAUSE_AT_ENV + "." + LBS_STOP_MOVE_COPIED;
    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    const std::string started = d.Line("started MIGRATOR 0 pid ");
    ASSERT_NE(started, "");
    const ProcessWatch migrator(static_cast<PID>(std::stoul(started.substr(started.rfind(' ') + 1))));
    // The enable schedules the open window, whose one event brings the pass.
    d.Say("child MIGRATOR 10031");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker); })) << "paused in the first move\n" << d.All();

    d.Say("child MIGRATOR 10006");
    ASSERT_TRUE(d.Wait("sent MIGRATOR 10006 0"));
    // The shutdown waits on the migrator's endpoint before the move goes on.
    std::this_thread::sleep_for(300ms);
    fs::remove(marker);
    ASSERT_TRUE(WaitUntil([&] { return migrator.Ended(); })) << d.All();
    d.Say("halt MIGRATOR");
    ASSERT_TRUE(d.Wait("stopped MIGRATOR "));
    EXPECT_EQ(d.Count("answer MIGRATOR 10006"), 1u) << "echoed to its sender\n" << d.All();
    EXPECT_EQ(d.Count("report 10001"), 0u) << "a shutdown, not an abort";
    EXPECT_EQ(MigratorReports(d), (Reports{"10065", "10067", "10065"}));

    EXPECT_EQ(VolumeOf("A.P.1"), kVolf);
    EXPECT_EQ(VolumeOf("B.P.1"), kVole) << "the pass ended before the second candidate";
    ASSERT_EQ(VolumeFiles(root, 'F').size(), 1u);
    EXPECT_EQ(ReadHost(VolumeFiles(root, 'F')[0]), Data("A.P.1"));
    ASSERT_EQ(VolumeFiles(root, 'E').size(), 1u) << "the first part's source went after its commit";
    EXPECT_EQ(ReadHost(VolumeFiles(root, 'E')[0]), Data("B.P.1"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
}

// A wait setting is taken only when it is all digits and a positive number
// of milliseconds that fits.
TEST(MigratorSettings, AWaitSettingIsTakenOnlyWhenItIsAPositiveNumberOfMilliseconds)
{
    const struct {
        const char *text;
        ULONG wait;
    } cases[] = {
        {"300", 300},
        {"1", 1},
        {"4294967294", 4294967294u},
        {"4294967295", 7},
        {"99999999999999999999", 7},
        {"0", 7},
        {"", 7},
        {"-5", 7},
        {" 5", 7},
        {"+5", 7},
        {"5ms", 7},
        {"0x10", 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        setenv(LBS_MIG_INTERVAL_ENV, c.text, 1);
        EXPECT_EQ(LbsWaitSetting(LBS_MIG_INTERVAL_ENV, 7), c.wait);
    }
    unsetenv(LBS_MIG_INTERVAL_ENV);
    EXPECT_EQ(LbsWaitSetting(LBS_MIG_INTERVAL_ENV, 7), 7u) << "unset";
    EXPECT_EQ(LbsWaitSetting(nullptr, 7), 7u);
}

INSTANTIATE_TEST_SUITE_P(Backends, MigratorProcess, KQZ_DB_BACKENDS, BackendName);

} // namespace
