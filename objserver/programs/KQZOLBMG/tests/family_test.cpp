// The migrator as a real process on both backends: the test driver
// kqzmntdriver plays the monitor (start handshake, child commands, the
// consumer's reports), starts the mounter, then the purger and the migrator
// in the monitor's order. Every weekday's migration window lasts the whole
// day, so a pass finds its window open whenever it runs.
#include "familytest.h"
#include "migfamily.h"
#include "kqzcmn.h"
#include "kqzlbproc.h"

#include "kqz/dos_proc.h"
#include "osdbtest.h"
#include "stagetest.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using namespace familytest;
using migfamily::MigratorReports;
using migfamily::StartMigrator;

constexpr int16_t kMoveMgt = 9; // ten days in class 4, then class 5
constexpr int kPastClass4 = 20; // days: class 4 is over

class MigratorFamily : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const std::string &s : migfamily::AllDayWindows())
            ASSERT_EQ(Sql(s), 0) << s;
    }
    void TearDown() override
    {
        unsetenv("KQZLBSWAIT");
        Family::TearDown();
    }
    // A second fixed-disk volume VOLF on drive F: of class 5, and management
    // class 9: ten days in class 4, then class 5.
    void AddSecondClass()
    {
        for (const char *s : {"UPDATE BASE_DEVMGR SET DEV_DRIVES = 48",
                              "INSERT INTO BASE_STORAGECLASS VALUES (5, 'SECOND', 1, 0, ' ', ' ', ' ', 50)",
                              "INSERT INTO BASE_STGCLSDEV VALUES (5, 1)", "INSERT INTO BASE_STGGRPCLASS VALUES (1, 5)",
                              "INSERT INTO BASE_VOLUMES VALUES (11, 'VOLF', 48879, 5, 1000000000, 900000000, 0, 1, "
                              "'A', 2, '2026-01-01', ' ')",
                              "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 11)",
                              "INSERT INTO BASE_MGTCLASS VALUES (9, 'MGMOVE', 0, 0, 90)",
                              "INSERT INTO BASE_MGTTRANS VALUES (9, 1, 4, 91, 10, 0, 0)",
                              "INSERT INTO BASE_MGTTRANS VALUES (9, 2, 5, 92, 0, 0, 0)"})
            ASSERT_EQ(Sql(s), 0) << s;
        LabelDrive(root, 'F', "VOLF", "0000BEEF");
    }
    // Every part is due today, so many days into its classes.
    void MakeDue(int days)
    {
        char today[LBS_DATE_LEN + 1] = {}, before[LBS_DATE_LEN + 1] = {};
        CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr)), today);
        CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr) - days * 86400), before);
        ASSERT_EQ(Sql(std::string("UPDATE BASE_OBJECTS SET OBJ_ACTIONDATE = '") + today + "', OBJ_STGCLASSDATE = '" +
                      before + "', OBJ_MGTCLASSDATE = '" + before + "'"),
                  0);
    }
    // Stores a part and has a destager put it on VOLE.
    void StoreDestaged(const std::string &name, const std::string &data, int16_t mgt)
    {
        ASSERT_NO_FATAL_FAILURE(Store(name, data, mgt, kLocalClass));
        Driver d(kServer);
        ASSERT_TRUE(d.StartWithDestager());
        ASSERT_TRUE(d.DestageNow(2));
    }
    // Starts the family anew, so that its children take the step from their
    // environment, has the migrator's pass kill it there, and settles the
    // dead migrator's claim as the recovery does.
    void KillMigratorAndSettle(const char *step)
    {
        setenv("KQZLBSSTOPAT", step, 1);
        Driver d(kServer);
        ASSERT_TRUE(StartMigrator(d));
        const std::string started = d.Line("started MIGRATOR 0 pid ");
        const ProcessWatch migrator(static_cast<PID>(std::stoul(started.substr(started.rfind(' ') + 1))));
        d.Say("child MIGRATOR 10030");
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!(fs::exists(root + "/LOG/KQZLBSSTOPAT." + step) && migrator.Ended()) &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        unsetenv("KQZLBSSTOPAT");
        ASSERT_TRUE(migrator.Ended());
        d.Say("halt MIGRATOR");
        ASSERT_TRUE(d.Wait("stopped MIGRATOR dead"));
        uint32_t broken = 0;
        // A killed worker's claims are broken once its database session has ended too
        // (on PostgreSQL the server may hear of the end a moment after the kill).
        ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);
        ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
        EXPECT_EQ(broken, 1u);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
    }
};

using Reports = std::vector<std::string>;

TEST_P(MigratorFamily, TheMigratorFollowsTheMonitorsCommandsAndEchoesItsShutdown)
{
    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    ASSERT_NE(d.Line("started MIGRATOR 0 "), "") << d.All();

    // Start-now: no report of its own, a pass about at once, enabled after it.
    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 "));
    EXPECT_EQ(MigratorReports(d), (Reports{"10067", "10065"}));

    // Disabled: a migrate event runs no pass; the enable after it shows that
    // it was taken.
    d.Say("child MIGRATOR 10032");
    d.Say("child MIGRATOR 10018");
    d.Say("child MIGRATOR 10031");
    ASSERT_TRUE(d.Wait("report 10065 ", 2));
    EXPECT_EQ(MigratorReports(d), (Reports{"10067", "10065", "10066", "10065"}));

    // Start-now while disabled: a pass, and the migrator is enabled after it.
    d.Say("child MIGRATOR 10032");
    ASSERT_TRUE(d.Wait("report 10066 ", 2));
    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 ", 3));
    EXPECT_EQ(MigratorReports(d), (Reports{"10067", "10065", "10066", "10065", "10066", "10067", "10065"}));

    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1")) << "the shutdown is echoed to its sender";
    EXPECT_EQ(d.Count("report 10001"), 0u);
}

TEST_P(MigratorFamily, AnEnableBeforeTheFirstMinuteSchedulesTheWindowAtOnce)
{
    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    d.Say("child MIGRATOR 10031");
    // The window is open: its event fires at once and a pass follows.
    ASSERT_TRUE(d.Wait("report 10065 ", 2));
    EXPECT_EQ(MigratorReports(d), (Reports{"10065", "10067", "10065"}));
    // A later enable does not schedule the window again: no pass follows it.
    d.Say("child MIGRATOR 10031");
    ASSERT_TRUE(d.Wait("report 10065 ", 3));
    d.Say("child MIGRATOR 10032");
    ASSERT_TRUE(d.Wait("report 10066 "));
    EXPECT_EQ(MigratorReports(d), (Reports{"10065", "10067", "10065", "10065", "10066"}));
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1"));
}

TEST_P(MigratorFamily, AMigratorThatCannotStartEndsWithoutAReport)
{
    // Without the purger's endpoint the start-up fails before the handshake,
    // so the driver's wait for it expires (shortened here).
    setenv("KQZLBSWAIT", "15000", 1);
    Driver d(kServer);
    ASSERT_TRUE(d.Start());
    d.Say("start migrator");
    ASSERT_TRUE(d.Wait("started MIGRATOR "));
    EXPECT_EQ(d.Line("started MIGRATOR 0 "), "") << d.All();
    EXPECT_EQ(d.Count("report "), 0u) << d.All();
}

// With no message in its first wait the migrator schedules the window's
// event when that receive times out. The wait is a minute (the loop's own
// test holds it to that); KQZLBSPASSWAIT, which the other tests here set far
// beyond their length, shortens it to a few seconds.
TEST_P(MigratorFamily, WithoutAMessageTheFirstMinuteEndsInTheWindowsEvent)
{
    if (GetParam() == kqz::sql::Backend::kPostgres)
        GTEST_SKIP() << "the wait is the process's own, the same on either backend";
    constexpr auto kFirstWait = 3s;
    setenv("KQZLBSPASSWAIT",
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(kFirstWait).count()).c_str(), 1);
    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    const auto started = std::chrono::steady_clock::now();
    while (d.Count("report 10065 ") == 0 && std::chrono::steady_clock::now() - started < 180s)
        std::this_thread::sleep_for(100ms);
    ASSERT_EQ(d.Count("report 10065 "), 1u) << d.All();
    EXPECT_GE(std::chrono::steady_clock::now() - started, kFirstWait - 1s) << "the first receive waits its time";
    EXPECT_EQ(MigratorReports(d), (Reports{"10067", "10065"}));
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1"));
}

// The whole way of a part: stored into staging, destaged to VOLE by the
// destager, and once its days in class 4 are over moved by the migrator's
// pass to VOLF of class 5, the old copy removed.
TEST_P(MigratorFamily, AStartNowMovesADuePartToItsNextStorageClass)
{
    ASSERT_NO_FATAL_FAILURE(AddSecondClass());
    const std::string data(5000, 'm');
    ASSERT_NO_FATAL_FAILURE(Store("M.P.1", data, kMoveMgt, kLocalClass));

    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    d.Say("child DESTAGER 10028");
    ASSERT_TRUE(d.Wait("report 10062 DESTAGER", 2));
    ASSERT_EQ(VolumeFiles(root, 'E').size(), 1u) << "destaged to VOLE";
    const std::string onVole = VolumeFiles(root, 'E')[0];

    ASSERT_NO_FATAL_FAILURE(MakeDue(kPastClass4));
    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 "));

    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsQueryObjectCatalogRetrieve("M.P.1", &row), 0);
    EXPECT_EQ(row.sStgClassId, 5);
    EXPECT_EQ(row.lVolumeId, 11);
    EXPECT_FALSE(fs::exists(onVole)) << "the source goes after the commit";
    ASSERT_EQ(VolumeFiles(root, 'F').size(), 1u);
    EXPECT_EQ(ReadHost(VolumeFiles(root, 'F')[0]), data);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1"));
}

// A migrator killed inside a storage-class move, its claim then settled as
// the recovery settles it: the part is whole where its row says, no copy is
// left that no row names, and a migrator started again makes the move.
TEST_P(MigratorFamily, AMigratorKilledInsideAMoveLosesNothingOnceItsClaimIsSettled)
{
    ASSERT_NO_FATAL_FAILURE(AddSecondClass());
    const std::string data(3000, 'k');
    ASSERT_NO_FATAL_FAILURE(StoreDestaged("K.P.1", data, kMoveMgt));
    ASSERT_NO_FATAL_FAILURE(MakeDue(kPastClass4));

    for (const char *step : {"move-recorded", "move-copied"}) {
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(KillMigratorAndSettle(step));
        LBS_OBJECTROW row{};
        ASSERT_EQ(LbsQueryObjectCatalogRetrieve("K.P.1", &row), 0);
        EXPECT_EQ(row.lVolumeId, 10) << "the row still names the source";
        ASSERT_EQ(VolumeFiles(root, 'E').size(), 1u);
        EXPECT_EQ(ReadHost(VolumeFiles(root, 'E')[0]), data);
        EXPECT_TRUE(VolumeFiles(root, 'F').empty()) << "the unfinished copy was removed";
    }

    // Started again, the migrator makes the move.
    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 "));
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsQueryObjectCatalogRetrieve("K.P.1", &row), 0);
    EXPECT_EQ(row.lVolumeId, 11);
    EXPECT_TRUE(VolumeFiles(root, 'E').empty());
    ASSERT_EQ(VolumeFiles(root, 'F').size(), 1u);
    EXPECT_EQ(ReadHost(VolumeFiles(root, 'F')[0]), data);
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1"));
}

// A migrator killed between removing a discarded part's volume file and
// deleting its row: once its claim is settled the row is left without a
// file, and the next pass deletes it.
TEST_P(MigratorFamily, AMigratorKilledInsideADiscardLeavesARowTheNextPassDeletes)
{
    ASSERT_NO_FATAL_FAILURE(StoreDestaged("G.P.1", "gone soon", kLocalMgt));
    ASSERT_EQ(VolumeFiles(root, 'E').size(), 1u);
    ASSERT_NO_FATAL_FAILURE(MakeDue(kPastClass4));
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'D'"), 0);

    ASSERT_NO_FATAL_FAILURE(KillMigratorAndSettle("discard-removed"));
    EXPECT_TRUE(VolumeFiles(root, 'E').empty());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_STATUS = 'D'"), 1);

    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 "));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS"), 0) << "the file was gone: the row goes";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1"));
}

// A migrator killed inside a staging copy, its claim then settled: the
// staged copy it began is gone, the part is whole on its volume, and a
// migrator started again makes the copy.
TEST_P(MigratorFamily, AMigratorKilledInsideAStagingCopyLosesNothingOnceItsClaimIsSettled)
{
    for (const char *s : {"INSERT INTO BASE_MGTCLASS VALUES (16, 'MGSTAGE', 0, 0, 160)",
                          "INSERT INTO BASE_MGTTRANS VALUES (16, 1, 4, 161, 0, 7, 3)"})
        ASSERT_EQ(Sql(s), 0) << s;
    const std::string data(2000, 's');
    ASSERT_NO_FATAL_FAILURE(StoreDestaged("S.P.1", data, 16));
    // Purged from staging since, and a week in its storage class: a staging day.
    fs::remove(Staged("S.P.1"));
    ASSERT_NO_FATAL_FAILURE(MakeDue(7));

    for (const char *step : {"stage-recorded", "stage-copied"}) {
        SCOPED_TRACE(step);
        ASSERT_NO_FATAL_FAILURE(KillMigratorAndSettle(step));
        EXPECT_FALSE(fs::exists(Staged("S.P.1"))) << "the copy begun was removed";
        ASSERT_EQ(VolumeFiles(root, 'E').size(), 1u);
        EXPECT_EQ(ReadHost(VolumeFiles(root, 'E')[0]), data);
    }

    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 "));
    EXPECT_EQ(ReadHost(Staged("S.P.1")), data);
    EXPECT_TRUE(Writable(Staged("S.P.1"))) << "a copy of a part on a volume may be purged";
    ASSERT_EQ(VolumeFiles(root, 'E').size(), 1u);
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1"));
}

// With the mounter killed, a pass mounts nothing: every move fails, the part
// stays where it was, no unit of work or claim is left, and the migrator goes
// on serving.
TEST_P(MigratorFamily, WithTheMounterKilledAPassMovesNothingAndTheMigratorGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(AddSecondClass());
    ASSERT_NO_FATAL_FAILURE(Store("M.P.1", "stays", kMoveMgt, kLocalClass));
    Driver d(kServer);
    ASSERT_TRUE(StartMigrator(d));
    ASSERT_TRUE(d.DestageNow(2));
    ASSERT_NO_FATAL_FAILURE(MakeDue(kPastClass4));
    const std::string started = d.Line("started 0 window ");
    const pid_t mounter = static_cast<pid_t>(std::stol(started.substr(started.rfind(' ') + 1)));
    ASSERT_EQ(kill(mounter, SIGKILL), 0);
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (DosProcessState(static_cast<PID>(mounter)) != PROCSTATE_DEAD && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);

    d.Say("child MIGRATOR 10030");
    ASSERT_TRUE(d.Wait("report 10065 "));
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsQueryObjectCatalogRetrieve("M.P.1", &row), 0);
    EXPECT_EQ(row.lVolumeId, 10);
    ASSERT_EQ(VolumeFiles(root, 'E').size(), 1u);
    EXPECT_EQ(ReadHost(VolumeFiles(root, 'E')[0]), "stays");
    EXPECT_TRUE(VolumeFiles(root, 'F').empty());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    d.Say("halt MIGRATOR");
    EXPECT_TRUE(d.Wait("stopped MIGRATOR 0 answered 1")) << "the migrator went on";
}

INSTANTIATE_TEST_SUITE_P(Backends, MigratorFamily, KQZ_DB_BACKENDS, BackendName);

} // namespace
