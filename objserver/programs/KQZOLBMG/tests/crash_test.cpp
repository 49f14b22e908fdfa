// The migrator killed inside its moves, as a real process under the test
// driver on both backends: a part is stored and destaged to VOLE (storage
// class 4), made due, and the migrator's start-now runs the pass that kills
// it at the step; the family is stopped and the recovery program runs as an
// operator runs it. The recovery leaves the part readable with its bytes
// from the volume its row names, no file on either volume or in staging that
// no row names, no claim of the dead migrator, changes nothing when run
// again, and the family started again finishes what the kill broke off.
#include "familytest.h"
#include "rcrun.h"

#include "kqzcmn.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "migmove.h"
#include "movetest.h"

#include "kqz/dos_proc.h"

#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace familytest;

constexpr int16_t kMoveMgt = 9, kStagingMgt = 16;

// The second volume and its classes, and a migration window the whole of
// every day.
std::vector<std::string> MigratorDefinitions()
{
    std::vector<std::string> s = SecondVolumeDefinitions();
    for (const char *day : {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"})
        s.push_back(std::string("UPDATE BASE_CONTROL SET CTL_") + day + "TIME = '0000', CTL_" + day +
                    "DURATION = 1440");
    return s;
}

// A step at which the migrator kills itself, or the mounter killed under
// the migrator before its pass.
constexpr const char *kMounter = "mounter";
struct KillPoint {
    const char *step;
    int16_t mgt;
    char status; // the part's status when the migrator meets it
};
const KillPoint kKillPoints[] = {
    {kMounter, kMoveMgt, LBS_OBJ_ARCHIVED},
    {LBS_STOP_MOVE_RECORDED, kMoveMgt, LBS_OBJ_ARCHIVED},
    {LBS_STOP_MOVE_COPIED, kMoveMgt, LBS_OBJ_ARCHIVED},
    {LBS_STOP_MOVE_COMMITTED, kMoveMgt, LBS_OBJ_ARCHIVED},
    {LBS_STOP_STAGE_COPIED, kStagingMgt, LBS_OBJ_ARCHIVED},
    {LBS_STOP_DISCARD_GONE, kLocalMgt, LBS_OBJ_DISCARDED},
};

class MigratorCrash : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const std::string &s : MigratorDefinitions())
            ASSERT_EQ(Sql(s), 0) << s;
        LabelDrive(root, 'F', "VOLF", "0000BEEF");
        setenv("KQZBOXANSWERS", "", 1); // the recovery's boxes answered unattended
    }
    void TearDown() override
    {
        unsetenv("KQZLBSSTOPAT");
        unsetenv("KQZBOXANSWERS");
        Family::TearDown();
    }

    static LBS_OBJECTROW Row(const std::string &name)
    {
        LBS_OBJECTROW row{};
        (void)LbsQueryObjectCatalogRetrieve(name.c_str(), &row);
        return row;
    }
    std::string VolumeFile(const LBS_OBJECTROW &row) const
    {
        return VolumeHostPath(root, row.lVolumeId == 11 ? 'F' : 'E', row.lPathId, row.szFileName);
    }
    std::vector<std::string> AllFiles() const
    {
        std::vector<std::string> files;
        for (const std::string &dir : {root + "/DRIVES/S/STAGE", root + "/DRIVES/E/OBJ", root + "/DRIVES/F/OBJ"})
            if (fs::exists(dir))
                for (const auto &e : fs::recursive_directory_iterator(dir))
                    if (e.is_regular_file())
                        files.push_back(e.path().string() + (Writable(e.path()) ? "" : " (ro)"));
        return files;
    }

    static PID PidAtEnd(const std::string &line)
    {
        return line.empty() ? 0 : static_cast<PID>(std::stoul(line.substr(line.rfind(' ') + 1)));
    }

    // The family with the migrator: the driver, the destager, the purger and
    // the migrator, in the monitor's order.
    static bool StartMigrator(Driver &d)
    {
        d.Say("start purger");
        if (!d.Wait("started PURGER 0 "))
            return false;
        d.Say("start migrator");
        return d.Wait("started MIGRATOR 0 ");
    }
    // ... and its start-now, which runs one pass.
    static bool MigrateNow(Driver &d)
    {
        if (!StartMigrator(d))
            return false;
        d.Say("child MIGRATOR 10030");
        return true;
    }

    // What the recovery must leave: the part readable from the volume its
    // row names (a discarded one may have lost its file), and every file in
    // staging and on the volumes named by the row.
    void ExpectSettled(const std::string &name, const std::string &data)
    {
        const LBS_OBJECTROW row = Row(name);
        std::map<std::string, int> named;
        if (row.chStatus == LBS_OBJ_ARCHIVED) {
            EXPECT_EQ(ReadHost(VolumeFile(row)), data) << "from its volume";
            named[VolumeFile(row)] = 1;
            if (fs::exists(Staged(name))) {
                EXPECT_EQ(ReadHost(Staged(name)), data);
                named[Staged(name)] = 1;
            }
        } else if (row.chStatus == LBS_OBJ_DISCARDED && fs::exists(VolumeFile(row))) {
            named[VolumeFile(row)] = 1;
        }
        for (std::string f : AllFiles()) {
            f = f.substr(0, f.find(" (ro)"));
            EXPECT_EQ(named.count(f), 1u) << f << " is named by no row";
        }
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
    }

    void CrashAndRecover(const KillPoint &k, int i)
    {
        SCOPED_TRACE(k.step);
        const std::string name = "M" + std::to_string(i) + ".P.1";
        const std::string data(900 + i, 'm');
        ASSERT_NO_FATAL_FAILURE(Store(name, data, k.mgt, kLocalClass));
        const bool mounter = std::string(k.step) == kMounter;
        if (!mounter)
            setenv("KQZLBSSTOPAT", k.step, 1);
        {
            Driver d;
            ASSERT_TRUE(d.StartWithDestager());
            ASSERT_TRUE(d.DestageNow(2));
            ASSERT_EQ(Row(name).chStatus, LBS_OBJ_ARCHIVED);
            fs::remove(Staged(name)); // purged, as the purger takes destaged copies
            // Due: a week in its classes (a staging day), its status as the point wants.
            ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_ACTIONDATE = '" + DateDaysAgo(0) + "', OBJ_MGTCLASSDATE = '" +
                          DateDaysAgo(7) + "', OBJ_STGCLASSDATE = '" + DateDaysAgo(k.mgt == kMoveMgt ? 12 : 7) +
                          "', OBJ_STATUS = '" + std::string(1, k.status) + "' WHERE OBJ_OBJECTNAME = '" + name + "'"),
                      0);
            if (mounter) {
                ASSERT_TRUE(StartMigrator(d));
                const PID pid = PidAtEnd(d.Line("started 0 window "));
                ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
                ASSERT_TRUE(WaitUntil([&] { return DosProcessState(pid) == PROCSTATE_DEAD; }));
                d.Say("child MIGRATOR 10030");
                ASSERT_TRUE(d.Wait("report 10065 ")) << "the pass ends without its volumes";
            } else {
                ASSERT_TRUE(MigrateNow(d));
                const PID pid = PidAtEnd(d.Line("started MIGRATOR 0 pid "));
                const std::string marker = root + "/LOG/KQZLBSSTOPAT." + k.step;
                ASSERT_TRUE(WaitUntil([&] { return fs::exists(marker) && DosProcessState(pid) == PROCSTATE_DEAD; }))
                    << d.All();
            }
        }
        unsetenv("KQZLBSSTOPAT");

        const Outcome whole = RunRecovery(root, {kServer, "CFG1"});
        ASSERT_EQ(whole.code, 0) << whole.log;
        ASSERT_NO_FATAL_FAILURE(ExpectSettled(name, data));
        const std::vector<std::string> settled = AllFiles();
        const LBS_OBJECTROW before = Row(name);
        ASSERT_EQ(RunRecovery(root, {kServer, "CFG1"}).code, 0);
        EXPECT_EQ(AllFiles(), settled) << "a second recovery changes nothing";
        EXPECT_EQ(Row(name).lVolumeId, before.lVolumeId);

        // The family started again finishes what the kill broke off.
        {
            Driver d;
            ASSERT_TRUE(d.StartWithDestager());
            ASSERT_TRUE(MigrateNow(d));
            ASSERT_TRUE(d.Wait("report 10065 ")) << "the pass ended";
        }
        const LBS_OBJECTROW row = Row(name);
        if (k.status == LBS_OBJ_DISCARDED) {
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = '" + name + "'"), 0);
        } else if (k.mgt == kMoveMgt) {
            EXPECT_EQ(row.lVolumeId, 11) << "moved on to class 5";
            EXPECT_EQ(ReadHost(VolumeFile(row)), data);
        } else {
            EXPECT_EQ(ReadHost(Staged(name)), data) << "staged again";
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSettled(name, data));
        for (const char *dir : {"/DRIVES/S/STAGE", "/DRIVES/E/OBJ", "/DRIVES/F/OBJ"})
            if (fs::exists(root + dir))
                for (const auto &e : fs::recursive_directory_iterator(root + dir))
                    if (e.is_regular_file())
                        fs::remove(e.path());
        const int32_t cleared = Sql("DELETE FROM BASE_OBJECTS");
        ASSERT_TRUE(cleared == 0 || cleared == 100) << cleared; // the discarded part's row is gone already
    }
};

TEST_P(MigratorCrash, AMigratorKilledInsideAMoveAStagingCopyOrADiscardOrItsMounterIsRecoveredWithoutLoss)
{
    int i = 0;
    for (const KillPoint &k : kKillPoints)
        ASSERT_NO_FATAL_FAILURE(CrashAndRecover(k, ++i));
}

INSTANTIATE_TEST_SUITE_P(Backends, MigratorCrash, KQZ_DB_BACKENDS, BackendName);

} // namespace
