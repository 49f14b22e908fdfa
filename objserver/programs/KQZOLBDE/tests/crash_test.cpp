// The monitor's children and the mounter killed at chosen points, as real
// processes under the test driver on both backends; after each kill the rest
// of the family is stopped and the recovery program runs as an operator runs
// it ("KQZOLBRC SERVER CFG1", unattended), first killed half-way, then whole.
// Whatever the kill hit, the recovery leaves: every committed part readable
// with its bytes from staging or from the volume its row names, no file in
// staging or on the volume that no row names, every S and U staged file
// read-only, no claim or claimed file of a dead process; a second recovery
// changes nothing, and the family started again goes on destaging.
#include "familytest.h"
#include "rcrun.h"

#include "kqzlbdb.h"
#include "kqzlbfile.h"

#include "kqz/dos_proc.h"

#include <csignal>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace familytest;

// The process a kill point kills.
enum class Victim { kDestager, kPurger, kMounter };

// One kill point: the step at which the victim kills itself (KQZLBSSTOPAT), or,
// for the mounter, the child whose work it is killed under.
struct KillPoint {
    const char *name;
    Victim victim;
    const char *step;
};

// Where the tests kill. The destager's steps: before its copy (the staged file
// renamed), during it (the new volume file recorded and created, not yet
// filled), after it, with the row updated but not committed, right after the
// commit of a new part, and right after the commit that repointed a replaced
// part's row, before its old volume file is removed. The migrator's points
// (inside a storage-class move, a staging copy and a discard) join this table
// once the driver starts the migrator.
const KillPoint kKillPoints[] = {
    {"destager before its copy", Victim::kDestager, "renamed"},
    {"destager during its copy", Victim::kDestager, "recorded"},
    {"destager after its copy", Victim::kDestager, "copied"},
    {"destager before its commit", Victim::kDestager, "updated"},
    {"destager after its commit", Victim::kDestager, "committed"},
    {"destager between its commit and the old copy's removal", Victim::kDestager, "repointed"},
    {"purger while deleting", Victim::kPurger, "purged"},
    {"mounter under the destager", Victim::kMounter, "DESTAGER"},
    {"mounter under the purger", Victim::kMounter, "PURGER"},
};

class Crash : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZBOXANSWERS", "", 1); // the recovery's boxes answered unattended
    }
    void TearDown() override
    {
        unsetenv("KQZLBSSTOPAT");
        unsetenv("KQZRCKILLAFTER");
        unsetenv("KQZBOXANSWERS");
        Family::TearDown();
    }

    Outcome Recover() const { return RunRecovery(root, {kServer, "CFG1"}); }

    // A new part and a replaced one whose old copy lies on the volume; the
    // replaced one comes first in the destager's order.
    void StoreParts(int i)
    {
        const std::string replaced = "A" + std::to_string(i) + ".R.1", fresh = "B" + std::to_string(i) + ".S.1";
        const std::string old = "OLD" + std::to_string(10000 + i) + ".DAT";
        fs::create_directories(root + "/DRIVES/E/OBJ/00001/00");
        const std::string oldCopy = root + "/DRIVES/E/OBJ/00001/00/" + old;
        std::ofstream(oldCopy) << "first version of " << replaced;
        fs::permissions(oldCopy, fs::perms::owner_read);
        parts[replaced] = std::string(700 + i, 'r');
        parts[fresh] = std::string(500 + i, 's');
        ASSERT_NO_FATAL_FAILURE(Store(replaced, parts[replaced]));
        ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'U', OBJ_VOLUMEID = 10, OBJ_PATH = 0, OBJ_ATTRIBUTES = 0, "
                      "OBJ_FILENAME = '" +
                      old + "' WHERE OBJ_OBJECTNAME = '" + replaced + "'"),
                  0);
        ASSERT_NO_FATAL_FAILURE(Store(fresh, parts[fresh]));
    }

    static PID PidOf(Driver &d, const std::string &prefix)
    {
        const std::string line = d.Line(prefix);
        return line.empty() ? 0 : static_cast<PID>(std::stoul(line.substr(line.rfind(' ') + 1)));
    }
    bool KilledAt(Driver &d, const std::string &child, const char *step)
    {
        const PID pid = PidOf(d, "started " + child + " 0 pid ");
        const std::string marker = root + "/LOG/KQZLBSSTOPAT." + step;
        return WaitUntil([&] { return fs::exists(marker) && DosProcessState(pid) == PROCSTATE_DEAD; });
    }
    static bool KillMounter(Driver &d)
    {
        const PID mounter = PidOf(d, "started 0 window ");
        return mounter != 0 && kill(static_cast<pid_t>(mounter), SIGKILL) == 0 &&
               WaitUntil([&] { return DosProcessState(mounter) == PROCSTATE_DEAD; });
    }

    // Runs the family until the kill point has killed its victim; the driver's
    // end stops the rest of the family.
    void RunUntilKilled(const KillPoint &k)
    {
        if (k.victim != Victim::kMounter)
            setenv("KQZLBSSTOPAT", k.step, 1);
        Driver d;
        ASSERT_TRUE(d.StartWithDestager());
        switch (k.victim) {
        case Victim::kDestager:
            d.Say("child DESTAGER 10028");
            ASSERT_TRUE(KilledAt(d, "DESTAGER", k.step));
            break;
        case Victim::kPurger:
            ASSERT_TRUE(d.DestageNow(2));
            ASSERT_TRUE(d.StartPurger());
            d.Say("child PURGER 10024");
            ASSERT_TRUE(KilledAt(d, "PURGER", k.step));
            break;
        case Victim::kMounter:
            if (std::string(k.step) == "PURGER") {
                ASSERT_TRUE(d.DestageNow(2));
                ASSERT_TRUE(d.StartPurger());
                ASSERT_TRUE(KillMounter(d));
                d.Say("child PURGER 10024");
                ASSERT_TRUE(d.Wait("report 10068 "));
            } else {
                ASSERT_TRUE(KillMounter(d));
                ASSERT_TRUE(d.DestageNow(2));
            }
            break;
        }
        unsetenv("KQZLBSSTOPAT");
    }

    // Every file in staging and on the volume with its bytes and whether it is
    // read-only, and every row's status, volume and file: what a recovery may change.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> out;
        for (const std::string &dir : {root + "/DRIVES/S/STAGE", root + "/DRIVES/E/OBJ"})
            if (fs::exists(dir))
                for (const auto &e : fs::recursive_directory_iterator(dir))
                    if (e.is_regular_file())
                        out[e.path().string()] = ReadHost(e.path().string()) + (Writable(e.path()) ? "" : "(ro)");
        for (const auto &[name, data] : parts) {
            LBS_OBJECTROW row{};
            (void)LbsQueryObjectCatalogRetrieve(name.c_str(), &row);
            out["row " + name] = std::string(1, row.chStatus) + " " + std::to_string(row.lVolumeId) + " " +
                                 std::to_string(row.lPathId) + " " + row.szFileName;
        }
        return out;
    }

    // What the recovery must leave, whatever the kill hit.
    void ExpectSettled(const std::string &what)
    {
        SCOPED_TRACE(what);
        std::map<std::string, int> named; // host paths the rows name
        for (const auto &[name, data] : parts) {
            LBS_OBJECTROW row{};
            ASSERT_EQ(LbsQueryObjectCatalogRetrieve(name.c_str(), &row), 0) << name;
            const std::string staged = Staged(name);
            if (fs::exists(staged)) {
                named[staged] = 1;
                EXPECT_EQ(ReadHost(staged), data) << name;
            }
            if (row.chStatus == LBS_OBJ_STAGED || row.chStatus == LBS_OBJ_RESTAGED) {
                ASSERT_TRUE(fs::exists(staged)) << name << " is only in staging";
                EXPECT_FALSE(Writable(staged)) << name << ": the only copy stays read-only";
            } else {
                EXPECT_EQ(row.chStatus, LBS_OBJ_ARCHIVED) << name;
                char bucket[8];
                std::snprintf(bucket, sizeof bucket, "%02d", static_cast<int>(row.lPathId));
                const std::string copy = root + "/DRIVES/E/OBJ/00001/" + bucket + "/" + row.szFileName;
                named[copy] = 1;
                EXPECT_EQ(ReadHost(copy), data) << name << " from its volume";
            }
            // A replaced part still in U keeps its old volume copy until it is destaged.
            if (row.chStatus == LBS_OBJ_RESTAGED) {
                named[root + "/DRIVES/E/OBJ/00001/00/" + row.szFileName] = 1;
            }
        }
        for (const std::string &dir : {root + "/DRIVES/S/STAGE", root + "/DRIVES/E/OBJ"})
            for (const auto &e : fs::recursive_directory_iterator(dir)) {
                if (e.is_regular_file()) {
                    EXPECT_EQ(named.count(e.path().string()), 1u) << e.path() << " is named by no row";
                }
            }
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
    }

    // One kill point, from the parts' store to the family going on after the recovery.
    void CrashAndRecover(const KillPoint &k, int i)
    {
        SCOPED_TRACE(k.name);
        if (k.victim == Victim::kPurger) {
            ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SPACEUSED = STA_SIZE * 0.95"), 0);
        }
        ASSERT_NO_FATAL_FAILURE(StoreParts(i));
        ASSERT_NO_FATAL_FAILURE(RunUntilKilled(k));

        setenv("KQZRCKILLAFTER", "1", 1);
        const Outcome killed = Recover();
        unsetenv("KQZRCKILLAFTER");
        EXPECT_EQ(killed.code, -1) << "the first recovery was killed half-way\n" << killed.log;
        const Outcome whole = Recover();
        ASSERT_EQ(whole.code, 0) << whole.log;
        ASSERT_NO_FATAL_FAILURE(ExpectSettled("after the recovery"));
        const auto settled = Snapshot();
        ASSERT_EQ(Recover().code, 0);
        EXPECT_EQ(Snapshot(), settled) << "a second recovery changes nothing";

        // The family starts again and destages what is left.
        {
            Driver d;
            ASSERT_TRUE(d.StartWithDestager());
            ASSERT_TRUE(d.DestageNow(2));
        }
        for (const auto &[name, data] : parts) {
            EXPECT_EQ(Status(name), LBS_OBJ_ARCHIVED) << name;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSettled("after the family went on"));
        if (k.victim == Victim::kPurger) {
            ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SPACEUSED = 0"), 0);
        }
    }
    void RunKillPoints(Victim victim)
    {
        int i = 0;
        for (const KillPoint &k : kKillPoints) {
            ++i;
            if (k.victim == victim) {
                ASSERT_NO_FATAL_FAILURE(CrashAndRecover(k, i));
            }
        }
    }

    std::map<std::string, std::string> parts; // every committed part and its bytes
};

TEST_P(Crash, ADestagerKilledAnywhereIsRecoveredWithoutLoss)
{
    RunKillPoints(Victim::kDestager);
}

TEST_P(Crash, APurgerKilledWhileDeletingIsRecoveredWithoutLoss)
{
    RunKillPoints(Victim::kPurger);
}

TEST_P(Crash, AMounterKilledUnderEachChildIsRecoveredWithoutLoss)
{
    RunKillPoints(Victim::kMounter);
}

INSTANTIATE_TEST_SUITE_P(Backends, Crash, KQZ_DB_BACKENDS, BackendName);

} // namespace
