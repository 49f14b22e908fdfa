// The monitor's children (destager, purger, migrator) and the mounter killed
// at chosen points, as real processes under the test driver on both backends; after each kill the rest
// of the family is stopped and the recovery program runs as an operator runs
// it ("KQZOLBRC SERVER CFG1", unattended), first killed half-way, then whole.
// Whatever the kill hit, the recovery leaves: every committed part readable
// with its bytes from staging or from the volume its row names, no file in
// staging or on the volume that no row names, every S and U staged file
// read-only, no claim or claimed file of a dead process; a second recovery
// changes nothing, and the family started again goes on destaging and
// migrating, and finishes what the kill broke off.
#include "familytest.h"
#include "migmove.h"
#include "rcrun.h"

#include "kqzlbdb.h"
#include "kqzlbfile.h"

#include "kqz/dos_proc.h"

#include <csignal>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace familytest;

// The process a kill point kills.
enum class Victim { kDestager, kPurger, kMounter, kMigrator };

// How the parts reach the kill. kStaged: a new and a replaced part wait in
// staging for the destager, and, when the migrator works, a part of each of
// its actions lies due on VOLE, put there by statements. kDestaged: one part
// of a management class of the point's own, stored, destaged to VOLE by the
// destager, its staged copy purged, made due; the migrator's pass meets only
// that part, so its catalogue is emptied after each point.
enum class Parts { kStaged, kDestaged };

// One kill point: the step at which the victim kills itself (KQZLBSSTOPAT); for
// the mounter, the child whose work it is killed under and the step at which
// that child waits (KQZLBSPAUSEAT) while the mounter is killed, or no step:
// the mounter is killed before the child's pass. A kDestaged point names the
// part's management class and its status when the migrator meets it.
struct KillPoint {
    const char *name;
    Victim victim;
    const char *step;
    const char *child = nullptr;
    Parts parts = Parts::kStaged;
    int16_t mgt = 0;
    char status = 0;
};

constexpr int32_t kVole = 10, kVolf = 11;
constexpr int16_t kMoveMgt = 9, kStagingMgt = 16;

// Where the tests kill. The destager's steps: before its copy (the staged file
// renamed, then the new volume file recorded), during it (the file created,
// not yet filled), after it, with the row updated but not committed, right
// after the commit of a new part, and right after the commit that repointed a
// replaced part's row, before its old volume file is removed. The mounter dies
// while the destager holds a volume it mounted, while the purger deletes,
// while the migrator holds the two volumes of a move, and before a migrator's
// pass over a destaged part. The migrator dies inside a storage-class move
// (its target recorded, made and still empty, its copy whole, or its commit
// done and the source not yet removed), a staging copy (recorded, or whole) and a discard (the volume
// file removed, the row not yet deleted).
const KillPoint kKillPoints[] = {
    {"destager before its copy", Victim::kDestager, "renamed"},
    {"destager with its copy recorded", Victim::kDestager, "recorded"},
    {"destager during its copy", Victim::kDestager, "created"},
    {"destager after its copy", Victim::kDestager, "copied"},
    {"destager before its commit", Victim::kDestager, "updated"},
    {"destager after its commit", Victim::kDestager, "committed"},
    {"destager between its commit and the old copy's removal", Victim::kDestager, "repointed"},
    {"purger while deleting", Victim::kPurger, "purged"},
    {"mounter under the destager's copy", Victim::kMounter, "created", "DESTAGER"},
    {"mounter under the purger's deletions", Victim::kMounter, "purged", "PURGER"},
    {"mounter under the migrator's move", Victim::kMounter, LBS_STOP_MOVE_COPIED, "MIGRATOR"},
    {"migrator with its move's target made and empty", Victim::kMigrator, LBS_STOP_MOVE_CREATED},
    {"migrator with its move's copy whole", Victim::kMigrator, LBS_STOP_MOVE_COPIED},
    {"migrator between its move's commit and the source's removal", Victim::kMigrator, LBS_STOP_MOVE_COMMITTED},
    {"migrator with its staging copy recorded", Victim::kMigrator, LBS_STOP_STAGE_RECORDED},
    {"migrator with its staging copy whole", Victim::kMigrator, LBS_STOP_STAGE_COPIED},
    {"migrator inside a discard", Victim::kMigrator, LBS_STOP_DISCARD_GONE},
    {"mounter before the migrator's pass over a destaged part", Victim::kMounter, nullptr, "MIGRATOR", Parts::kDestaged,
     kMoveMgt, LBS_OBJ_ARCHIVED},
    {"migrator with a destaged part's move recorded", Victim::kMigrator, LBS_STOP_MOVE_RECORDED, nullptr,
     Parts::kDestaged, kMoveMgt, LBS_OBJ_ARCHIVED},
    {"migrator with a destaged part's move copied", Victim::kMigrator, LBS_STOP_MOVE_COPIED, nullptr, Parts::kDestaged,
     kMoveMgt, LBS_OBJ_ARCHIVED},
    {"migrator with a destaged part's move committed", Victim::kMigrator, LBS_STOP_MOVE_COMMITTED, nullptr,
     Parts::kDestaged, kMoveMgt, LBS_OBJ_ARCHIVED},
    {"migrator with a destaged part's staging copy whole", Victim::kMigrator, LBS_STOP_STAGE_COPIED, nullptr,
     Parts::kDestaged, kStagingMgt, LBS_OBJ_ARCHIVED},
    {"migrator inside a destaged part's discard", Victim::kMigrator, LBS_STOP_DISCARD_GONE, nullptr, Parts::kDestaged,
     kLocalMgt, LBS_OBJ_DISCARDED},
};

// A second fixed-disk volume VOLF of class 5, management classes that move a
// part from class 4 to 5 after ten days (9) and stage it every seven days three
// times (16), and migration windows open all day on every weekday.
std::vector<std::string> MigrationDefinitions()
{
    std::vector<std::string> sql = MoveClassDefinitions();
    for (const char *day : {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"})
        sql.push_back(std::string("UPDATE BASE_CONTROL SET CTL_") + day + "TIME = '0000', CTL_" + day +
                      "DURATION = 1440");
    return sql;
}

class Crash : public Family {
protected:
    void SetUp() override
    {
        Family::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZBOXANSWERS", "", 1); // the recovery's boxes answered unattended
        for (const std::string &sql : MigrationDefinitions())
            ASSERT_EQ(Sql(sql), 0) << sql;
        LabelDrive(root, 'F', "VOLF", "0000BEEF");
    }

    // A part's file on a volume (VOLE on E:, VOLF on F:).
    std::string OnVolume(int32_t volume, int32_t bucket, const std::string &file) const
    {
        return VolumeHostPath(root, volume == kVolf ? 'F' : 'E', bucket, file);
    }
    // A part already on VOLE in bucket 1, due today, in management class mgt
    // since mgtDays and in its storage class since stgDays; status D: to be discarded.
    void Archive(const std::string &name, int16_t mgt, int mgtDays, int stgDays, char status, int i)
    {
        const std::string file = "ARCH" + std::to_string(1000 + ++archived) + ".DAT";
        const std::string host = OnVolume(kVole, 1, file);
        fs::create_directories(fs::path(host).parent_path());
        const std::string data(900 + i, name[1] == 'D' ? 'd' : 'a');
        std::ofstream(host, std::ios::binary) << data;
        fs::permissions(host, fs::perms::owner_read);
        ASSERT_EQ(Sql("INSERT INTO BASE_OBJECTS VALUES ('" + name + "', 1, " + std::to_string(mgt) + ", 4, 10, 1, '" +
                      file + "', 0, '" + std::string(1, status) + "', " + std::to_string(data.size()) +
                      ", CURRENT TIMESTAMP, CURRENT TIMESTAMP, '" + DateDaysAgo(0) + "', '" + DateDaysAgo(mgtDays) +
                      "', '" + DateDaysAgo(stgDays) + "', 0, 1, '')"),
                  0);
        if (status == LBS_OBJ_DISCARDED)
            discards.push_back(name);
        else
            parts[name] = data;
    }
    // One part of each action the migrator takes.
    void ArchiveDue(int i)
    {
        const std::string n = std::to_string(i);
        ASSERT_NO_FATAL_FAILURE(Archive("M" + n + ".MOVE.1", kMoveMgt, 10, 10, LBS_OBJ_ARCHIVED, i));
        ASSERT_NO_FATAL_FAILURE(Archive("N" + n + ".STAGE.1", kStagingMgt, 7, 7, LBS_OBJ_ARCHIVED, i));
        ASSERT_NO_FATAL_FAILURE(Archive("P" + n + ".DISC.1", kMoveMgt, 0, 0, LBS_OBJ_DISCARDED, i));
    }
    // Whether the kill point's run has the migrator work.
    static bool Migrates(const KillPoint &k)
    {
        return k.victim == Victim::kMigrator || (k.child && std::string(k.child) == "MIGRATOR");
    }
    // The purger and the migrator, after the destager, in the monitor's order.
    static bool StartPurgerAndMigrator(Driver &d)
    {
        return d.StartPurger() && (d.Say("start migrator"), d.Wait("started MIGRATOR 0 "));
    }
    // The driver with the destager, the purger and the migrator.
    static bool StartAll(Driver &d) { return d.StartWithDestager() && StartPurgerAndMigrator(d); }
    void TearDown() override
    {
        unsetenv("KQZLBSSTOPAT");
        unsetenv("KQZLBSPAUSEAT");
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

    // The kDestaged point's part, stored in its management class.
    void StoreToDestage(const KillPoint &k, const std::string &name, int i)
    {
        const std::string data(900 + i, 'm');
        if (k.status == LBS_OBJ_DISCARDED)
            discards.push_back(name);
        else
            parts[name] = data;
        ASSERT_NO_FATAL_FAILURE(Store(name, data, k.mgt, kLocalClass));
    }
    // The destager's pass puts the part on VOLE; its staged copy is purged, as
    // the purger takes destaged copies, and it is made due: a week in its
    // classes (a staging day), its status as the point wants.
    void DestageAndMakeDue(Driver &d, const KillPoint &k, const std::string &name)
    {
        ASSERT_TRUE(d.DestageNow(2));
        ASSERT_EQ(Status(name), LBS_OBJ_ARCHIVED);
        fs::remove(Staged(name));
        ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_ACTIONDATE = '" + DateDaysAgo(0) + "', OBJ_MGTCLASSDATE = '" +
                      DateDaysAgo(7) + "', OBJ_STGCLASSDATE = '" + DateDaysAgo(k.mgt == kMoveMgt ? 12 : 7) +
                      "', OBJ_STATUS = '" + std::string(1, k.status) + "' WHERE OBJ_OBJECTNAME = '" + name + "'"),
                  0);
    }
    // Empties staging, the volumes and the catalogue after a kDestaged point.
    void ForgetParts()
    {
        for (const char *dir : {"/DRIVES/S/STAGE", "/DRIVES/E/OBJ", "/DRIVES/F/OBJ"})
            if (fs::exists(root + dir))
                for (const auto &e : fs::recursive_directory_iterator(root + dir))
                    if (e.is_regular_file())
                        fs::remove(e.path());
        const int32_t cleared = Sql("DELETE FROM BASE_OBJECTS");
        ASSERT_TRUE(cleared == 0 || cleared == 100) << cleared; // a discarded part's row is gone already
        parts.clear();
        discards.clear();
    }

    static PID PidOf(Driver &d, const std::string &prefix)
    {
        const std::string line = d.Line(prefix);
        return line.empty() ? 0 : static_cast<PID>(std::stoul(line.substr(line.rfind(' ') + 1)));
    }
    // Sends the child the command that has it killed at the step, and waits for its end.
    bool KilledAt(Driver &d, const std::string &child, const std::string &command, const char *step)
    {
        const ProcessWatch victim(PidOf(d, "started " + child + " 0 pid "));
        d.Say(command);
        const std::string marker = root + "/LOG/KQZLBSSTOPAT." + step;
        return WaitUntil([&] { return fs::exists(marker) && victim.Ended(); });
    }
    static bool KillMounter(Driver &d)
    {
        const PID mounter = PidOf(d, "started 0 window ");
        return mounter != 0 && kill(static_cast<pid_t>(mounter), SIGKILL) == 0 &&
               WaitUntil([&] { return DosProcessState(mounter) == PROCSTATE_DEAD; });
    }

    // Kills the mounter while the child waits at the step, then lets the child go on.
    bool KillMounterUnder(Driver &d, const KillPoint &k)
    {
        const PID pid = PidOf(d, std::string("started ") + k.child + " 0 pid ");
        const std::string marker = root + "/LOG/KQZLBSPAUSEAT." + k.step;
        if (!WaitUntil([&] { return fs::exists(marker); }) || !KillMounter(d))
            return false;
        fs::remove(marker);
        return DosProcessState(pid) != PROCSTATE_DEAD;
    }

    // Runs the family until the kill point has killed its victim; the driver's
    // end stops the rest of the family. destaged: the kDestaged point's part.
    void RunUntilKilled(const KillPoint &k, const std::string &destaged)
    {
        if (k.step)
            setenv(k.victim == Victim::kMounter ? "KQZLBSPAUSEAT" : "KQZLBSSTOPAT", k.step, 1);
        Driver d(kServer);
        if (k.parts == Parts::kDestaged) {
            ASSERT_TRUE(d.StartWithDestager());
            ASSERT_NO_FATAL_FAILURE(DestageAndMakeDue(d, k, destaged));
            ASSERT_TRUE(StartPurgerAndMigrator(d));
        } else {
            ASSERT_TRUE(Migrates(k) ? StartAll(d) : d.StartWithDestager());
        }
        switch (k.victim) {
        case Victim::kMigrator: ASSERT_TRUE(KilledAt(d, "MIGRATOR", "child MIGRATOR 10030", k.step)); break;
        case Victim::kDestager: ASSERT_TRUE(KilledAt(d, "DESTAGER", "child DESTAGER 10028", k.step)); break;
        case Victim::kPurger:
            ASSERT_TRUE(d.DestageNow(2));
            ASSERT_TRUE(d.StartPurger());
            ASSERT_TRUE(KilledAt(d, "PURGER", "child PURGER 10024", k.step));
            break;
        case Victim::kMounter:
            if (!k.step) {
                ASSERT_TRUE(KillMounter(d));
                d.Say("child MIGRATOR 10030");
                ASSERT_TRUE(d.Wait("report 10065 ")) << "the pass ends without its volumes";
            } else if (std::string(k.child) == "MIGRATOR") {
                d.Say("child MIGRATOR 10030");
                ASSERT_TRUE(KillMounterUnder(d, k));
                ASSERT_TRUE(d.Wait("report 10065 "));
            } else if (std::string(k.child) == "PURGER") {
                ASSERT_TRUE(d.DestageNow(2));
                ASSERT_TRUE(d.StartPurger());
                d.Say("child PURGER 10024");
                ASSERT_TRUE(KillMounterUnder(d, k));
                ASSERT_TRUE(d.Wait("report 10068 "));
            } else {
                d.Say("child DESTAGER 10028");
                ASSERT_TRUE(KillMounterUnder(d, k));
                ASSERT_TRUE(d.Wait("report 10062 DESTAGER", 2));
            }
            break;
        }
        unsetenv("KQZLBSSTOPAT");
        unsetenv("KQZLBSPAUSEAT");
    }

    // Every file in staging and on the volumes with its bytes and whether it is
    // read-only, and every row's status, volume and file, the rows of parts on
    // their way out included: what a recovery may change.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> out;
        for (const std::string &dir : {root + "/DRIVES/S/STAGE", root + "/DRIVES/E/OBJ", root + "/DRIVES/F/OBJ"})
            if (fs::exists(dir))
                for (const auto &e : fs::recursive_directory_iterator(dir))
                    if (e.is_regular_file())
                        out[e.path().string()] = ReadHost(e.path().string()) + (Writable(e.path()) ? "" : "(ro)");
        std::vector<std::string> names(discards);
        for (const auto &[name, data] : parts)
            names.push_back(name);
        for (const std::string &name : names) {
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
                const std::string copy = OnVolume(row.lVolumeId, row.lPathId, row.szFileName);
                named[copy] = 1;
                EXPECT_EQ(ReadHost(copy), data) << name << " from its volume";
            }
            // A replaced part still in U keeps its old volume copy until it is destaged.
            if (row.chStatus == LBS_OBJ_RESTAGED) {
                named[root + "/DRIVES/E/OBJ/00001/00/" + row.szFileName] = 1;
            }
        }
        // A part on its way out keeps its file, if any, while its row is there.
        for (const std::string &name : discards) {
            LBS_OBJECTROW row{};
            if (LbsQueryObjectCatalogRetrieve(name.c_str(), &row) == 0) {
                named[OnVolume(row.lVolumeId, row.lPathId, row.szFileName)] = 1;
            }
        }
        for (const std::string &dir : {root + "/DRIVES/S/STAGE", root + "/DRIVES/E/OBJ", root + "/DRIVES/F/OBJ"}) {
            if (!fs::exists(dir)) {
                continue;
            }
            for (const auto &e : fs::recursive_directory_iterator(dir)) {
                if (e.is_regular_file()) {
                    EXPECT_EQ(named.count(e.path().string()), 1u) << e.path() << " is named by no row";
                }
            }
        }
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
    }

    // One kill point, from the parts' store to the family going on after the recovery.
    void CrashAndRecover(const KillPoint &k, int i)
    {
        SCOPED_TRACE(k.name);
        // A purge deletes only when the staging area stands above its start percentage.
        const bool purges = k.victim == Victim::kPurger || (k.child && std::string(k.child) == "PURGER");
        if (purges) {
            ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SPACEUSED = STA_SIZE * 0.95"), 0);
        }
        // The parts the family started again must move on to VOLF, and copy into staging.
        std::vector<std::string> moved, staged;
        const std::string destaged = k.parts == Parts::kDestaged ? "M" + std::to_string(i) + ".P.1" : "";
        if (k.parts == Parts::kDestaged) {
            ASSERT_NO_FATAL_FAILURE(StoreToDestage(k, destaged, i));
            if (k.mgt == kMoveMgt)
                moved.push_back(destaged);
            else if (k.mgt == kStagingMgt)
                staged.push_back(destaged);
        } else {
            ASSERT_NO_FATAL_FAILURE(StoreParts(i));
            if (Migrates(k)) {
                ASSERT_NO_FATAL_FAILURE(ArchiveDue(i));
                moved.push_back("M" + std::to_string(i) + ".MOVE.1");
            }
        }
        ASSERT_NO_FATAL_FAILURE(RunUntilKilled(k, destaged));

        setenv("KQZRCKILLAFTER", "1", 1);
        const Outcome killed = Recover();
        unsetenv("KQZRCKILLAFTER");
        // Killed once it settled its first object, a dead process's claim as
        // much as a staged file; with nothing to settle it ends whole. A dead
        // migrator always leaves its claim.
        if (k.victim == Victim::kMigrator)
            EXPECT_EQ(killed.code, -1) << "the recovery was killed half-way\n" << killed.log;
        else
            EXPECT_TRUE(killed.code == -1 || killed.code == 0) << killed.log;
        const Outcome whole = Recover();
        ASSERT_EQ(whole.code, 0) << whole.log;
        ASSERT_NO_FATAL_FAILURE(ExpectSettled("after the recovery"));
        const auto settled = Snapshot();
        ASSERT_EQ(Recover().code, 0);
        EXPECT_EQ(Snapshot(), settled) << "a second recovery changes nothing";

        // The family starts again, destages what is left and migrates what is due.
        {
            Driver d(kServer);
            ASSERT_TRUE(Migrates(k) ? StartAll(d) : d.StartWithDestager());
            ASSERT_TRUE(d.DestageNow(2));
            if (Migrates(k)) {
                d.Say("child MIGRATOR 10030");
                ASSERT_TRUE(d.Wait("report 10065 "));
            }
        }
        for (const auto &[name, data] : parts) {
            EXPECT_EQ(Status(name), LBS_OBJ_ARCHIVED) << name;
        }
        for (const std::string &name : moved) {
            LBS_OBJECTROW row{};
            ASSERT_EQ(LbsQueryObjectCatalogRetrieve(name.c_str(), &row), 0) << name;
            EXPECT_EQ(row.lVolumeId, kVolf) << name << ": the move went on";
        }
        for (const std::string &name : staged) {
            EXPECT_EQ(ReadHost(Staged(name)), parts[name]) << name << " staged again";
        }
        if (Migrates(k)) {
            LBS_OBJECTROW row{};
            // A discard that met its volume unavailable (the mounter dead) is due only tomorrow.
            for (const std::string &name : discards) {
                if (k.victim == Victim::kMigrator) {
                    EXPECT_NE(LbsQueryObjectCatalogRetrieve(name.c_str(), &row), 0) << name << " is gone";
                } else {
                    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = '" + name +
                                     "' AND OBJ_ACTIONDATE <= '" + DateDaysAgo(0) + "'"),
                              0)
                        << name;
                }
            }
        }
        ASSERT_NO_FATAL_FAILURE(ExpectSettled("after the family went on"));
        if (purges) {
            ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SPACEUSED = 0"), 0);
        }
        if (k.parts == Parts::kDestaged) {
            ASSERT_NO_FATAL_FAILURE(ForgetParts());
        }
    }
    // The points of one victim whose parts reach the kill one way (any victim: nullopt).
    void RunKillPoints(std::optional<Victim> victim, Parts how)
    {
        int i = 0;
        for (const KillPoint &k : kKillPoints) {
            ++i;
            if (k.parts == how && (!victim || k.victim == *victim)) {
                ASSERT_NO_FATAL_FAILURE(CrashAndRecover(k, i));
            }
        }
    }

    std::map<std::string, std::string> parts; // every committed part and its bytes
    std::vector<std::string> discards;        // parts on their way out of the system
    int archived = 0;                         // volume files made by Archive
};

TEST_P(Crash, ADestagerKilledAnywhereIsRecoveredWithoutLoss)
{
    RunKillPoints(Victim::kDestager, Parts::kStaged);
}

TEST_P(Crash, APurgerKilledWhileDeletingIsRecoveredWithoutLoss)
{
    RunKillPoints(Victim::kPurger, Parts::kStaged);
}

TEST_P(Crash, AMounterKilledUnderEachChildIsRecoveredWithoutLoss)
{
    RunKillPoints(Victim::kMounter, Parts::kStaged);
}

TEST_P(Crash, AMigratorKilledInsideEachActionIsRecoveredWithoutLoss)
{
    RunKillPoints(Victim::kMigrator, Parts::kStaged);
}

TEST_P(Crash, AMigratorKilledInsideAMoveAStagingCopyOrADiscardOrItsMounterIsRecoveredWithoutLoss)
{
    RunKillPoints(std::nullopt, Parts::kDestaged);
}

INSTANTIATE_TEST_SUITE_P(Backends, Crash, KQZ_DB_BACKENDS, BackendName);

} // namespace
