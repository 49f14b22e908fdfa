// The migrator's actions on one due object, in one process on both
// backends: a test mounter hosts the mount manager with the fixed-disk device
// manager for drives E: (volume VOLE, storage class 4) and F: (VOLF, class
// 5) of a fresh root, the control block is loaded from the database, and each
// test archives parts on VOLE as the destager leaves them, fetches one as the
// pass does and hands it to an action.
#include "kqzcmn.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbstage.h"
#include "kqzlbtrace.h"
#include "kqzomt.h"
#include "kqzolbmg.h"
#include "migdispatch.h"
#include "migmove.h"
#include "migpass.h"
#include "movetest.h"
#include "osdbtest.h"
#include "stagetest.h"
#include "testmounter.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/sql.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace kqz::sql;
using kqz::mig::MoveCandidate;
using kqz::mig::MoveContext;

namespace {

constexpr const char *kServer = "MOVSRV";
constexpr int16_t kSecondClass = 5;
constexpr int32_t kVole = 10, kVolf = 11, kAway = 12;
constexpr uint32_t kAwaySerial = 4660, kVolfSerial = 48879;
// A worker's file-size limit, well above what its database writes.
constexpr rlim_t kWorkerFileLimit = 8u << 20;
constexpr int16_t kMoveMgt = 9;     // class 4 for 10 days, then class 5
constexpr int16_t kToSameMgt = 12;  // after 20 days to 13, which starts in class 4
constexpr int16_t kToOtherMgt = 15; // after 20 days to 14, which starts in class 5
constexpr int16_t kStagingMgt = 16; // class 4, staged every 7 days three times

// Beside the second volume: a volume of class 4 in no drive, and the
// management classes the moves between classes go through.
std::vector<std::string> MoveDefinitions()
{
    std::vector<std::string> s = MoveClassDefinitions();
    for (const char *more : {
             "INSERT INTO BASE_VOLUMES VALUES (12, 'VOLG', 4660, 4, 1000000000, 900000000, 0, 1, 'A', 2, "
             "'2026-01-01', ' ')",
             "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 12)",
             "INSERT INTO BASE_MGTCLASS VALUES (13, 'MGSAME', 0, 0, 130)",
             "INSERT INTO BASE_MGTTRANS VALUES (13, 1, 4, 131, 30, 0, 0)",
             "INSERT INTO BASE_MGTCLASS VALUES (14, 'MGOTHER', 0, 0, 140)",
             "INSERT INTO BASE_MGTTRANS VALUES (14, 1, 5, 141, 0, 0, 0)",
             "INSERT INTO BASE_MGTCLASS VALUES (12, 'MGTOSAME', 20, 13, 120)",
             "INSERT INTO BASE_MGTTRANS VALUES (12, 1, 4, 121, 0, 0, 0)",
             "INSERT INTO BASE_MGTCLASS VALUES (15, 'MGTOOTH', 20, 14, 150)",
             "INSERT INTO BASE_MGTTRANS VALUES (15, 1, 4, 151, 0, 0, 0)",
         })
        s.emplace_back(more);
    return s;
}

std::string Trimmed(const char *field, size_t n)
{
    std::string s(field, strnlen(field, n));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

class Move : public MountedStageDbTest {
protected:
    Move() : MountedStageDbTest(kServer, "MOVDB", "MOV") {}
    std::vector<std::string> MoreDefinitions() const override { return MoveDefinitions(); }
    void LabelMoreDrives() override { LabelDrive(root, 'F', "VOLF", "0000BEEF"); }
    void SetUp() override
    {
        MountedStageDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ctx.control = control;
        ctx.area = mounter.area();
        ctx.volumes = &volumes;
        // This process plays the monitor whose window takes operator messages.
        ctx.hwndMonitor = 100000u + static_cast<uint32_t>(DosQueryPid());
        ctx.pidMonitor = DosQueryPid();
        ASSERT_EQ(LbsCreateOperatorMsgQueue(ctx.hwndMonitor, &queue_), NO_ERROR);
    }
    void TearDown() override
    {
        if (queue_)
            DosCloseQueue(queue_);
        MountedStageDbTest::TearDown();
    }

    // The operator messages sent since the last call, oldest first.
    std::vector<std::string> OperatorMessages()
    {
        std::vector<std::string> texts;
        char *text = nullptr;
        while (queue_ && LbsTakeOperatorMsg(queue_, &text) == NO_ERROR) {
            texts.emplace_back(text);
            DosFreeMem(text);
        }
        return texts;
    }
    bool Sent(const std::string &part)
    {
        for (const std::string &t : OperatorMessages())
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }

    const LBS_VOLUME *Volf() const
    {
        return LbsFindVolumeByID(kVolf, control->hmtxVolumeTable, control->ulVolumeCount, LbsVolumeTable(control));
    }
    static std::string Suspended(int errors)
    {
        return "Volume VOLF was suspended for storage after more than " + std::to_string(errors) + " write errors.";
    }
    // After a move that failed on the target: the row and the bytes where
    // they were, the unit and its claim ended.
    void ExpectStillOnVole(const std::string &name, const std::string &data)
    {
        const LBS_OBJECTROW row = Row(name);
        EXPECT_EQ(row.lVolumeId, kVole);
        EXPECT_EQ(ReadHost(FileOf(row)), data);
        ExpectSettled();
    }

    std::string OnDrive(char drive, int32_t bucket, const std::string &file) const
    {
        return VolumeHostPath(root, drive, bucket, file);
    }
    std::string FileOf(const LBS_OBJECTROW &row) const
    {
        return OnDrive(row.lVolumeId == kVolf ? 'F' : 'E', row.lPathId, Trimmed(row.szFileName, sizeof row.szFileName));
    }

    // A part as the destager leaves it: its read-only file in bucket 1 of
    // VOLE and its row archived there, due today, with the class dates so
    // many days back.
    void Archive(const std::string &name, const std::string &data, int16_t mgt, int mgtDays = 0, int stgDays = 0,
                 char status = LBS_OBJ_ARCHIVED)
    {
        char file[LBS_FILENAME_LEN + 1];
        std::snprintf(file, sizeof file, "ARCH%04d.DAT", ++archived_);
        const std::string host = OnDrive('E', 1, file);
        fs::create_directories(fs::path(host).parent_path());
        std::ofstream(host, std::ios::binary) << data;
        fs::permissions(host, fs::perms::owner_read);
        ASSERT_EQ(Sql("INSERT INTO BASE_OBJECTS VALUES ('" + name + "', 1, " + std::to_string(mgt) + ", 4, 10, 1, '" +
                      std::string(file) + "', 0, '" + std::string(1, status) + "', " + std::to_string(data.size()) +
                      ", CURRENT TIMESTAMP, CURRENT TIMESTAMP, '" + DateDaysAgo(0) + "', '" + DateDaysAgo(mgtDays) +
                      "', '" + DateDaysAgo(stgDays) + "', 0, 1, '')"),
                  kOk);
    }

    // The candidate as the pass hands it over: fetched, claimed and classified.
    MoveCandidate Fetch(const std::string &name)
    {
        MoveCandidate m;
        EXPECT_EQ(FetchCandidate(control, name.c_str(), m), 0);
        EXPECT_NE(m.mgtClass, nullptr);
        return m;
    }

    // Starts one action on the objects (names separated by ',') in a worker
    // process that stops at the step (none: null) as the setting
    // (KQZLBSSTOPAT or KQZLBSPAUSEAT) says, and may write files of at most
    // fileSizeLimit bytes (0: no limit), as a device that fails its writes
    // beyond that; this process's window takes the worker's operator
    // messages. Answers the worker's process id.
    pid_t StartWorker(const std::string &objects, const char *action, const char *setting, const char *step,
                      rlim_t fileSizeLimit)
    {
        const std::string token = std::to_string(LbsControlToken(control));
        const std::string pid = std::to_string(ctx.pidMonitor), window = std::to_string(ctx.hwndMonitor);
        const pid_t worker = fork();
        if (worker == 0) {
            if (step)
                setenv(setting, step, 1);
            if (fileSizeLimit != 0) {
                // Ignored, the signal leaves the write to fail with EFBIG.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit{};
                getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    _exit(126);
            }
            execl(KQZ_MOVE_WORKER, KQZ_MOVE_WORKER, kServer, "MOVDB", "MOV", token.c_str(), objects.c_str(), action,
                  pid.c_str(), window.c_str(), nullptr);
            _exit(127);
        }
        return worker;
    }
    static int WaitForWorker(pid_t worker)
    {
        int status = 0;
        EXPECT_EQ(waitpid(worker, &status, 0), worker);
        return status;
    }
    // ... and waits for it; a worker that kills itself at the step.
    int RunWorker(const std::string &objects, const char *action, const char *step, rlim_t fileSizeLimit = 0)
    {
        return WaitForWorker(StartWorker(objects, action, "KQZLBSSTOPAT", step, fileSizeLimit));
    }

    // Parts too big for a worker's file-size limit, archived on VOLE and due
    // for class 5: their names, separated by ','.
    std::string ArchiveTooBig(const std::string &prefix, int count, const std::string &data)
    {
        std::string names;
        for (int i = 1; i <= count; ++i) {
            const std::string name = prefix + std::to_string(i);
            Archive(name, data, kMoveMgt, 12, 12);
            names += (i > 1 ? "," : "") + name;
        }
        return names;
    }
    // The texts of the operator's suspension messages since the last look.
    std::vector<std::string> SuspensionsTold()
    {
        std::vector<std::string> suspended;
        for (const std::string &t : OperatorMessages())
            if (t.find("suspended") != std::string::npos)
                suspended.push_back(t.substr(t.find("Volume")));
        return suspended;
    }

    // The whole row, class dates included, through a fetch whose claim is
    // given back at once.
    static LBS_OBJECTROW Row(const std::string &name)
    {
        LBS_OBJECTROW row{};
        (void)LbsFetchNLockObjectRowMigrate(name.c_str(), &row);
        (void)LbsRollbackUnitOfWork();
        return row;
    }
    static std::string Date(const char *field) { return std::string(field, LBS_DATE_LEN); }

    // After every action: its unit ended with its claim, and every volume it
    // mounted dismounted.
    void ExpectSettled()
    {
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0) << "the unit released the claim";
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
        uint16_t mounts = 9;
        ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
        EXPECT_EQ(mounts, 0) << "the volumes were dismounted";
    }

    void RefuseRowsOfClass(int16_t cls)
    {
        const std::string when = "NEW.OBJ_STGCLASSID = " + std::to_string(cls);
        if (GetParam() == Backend::kPostgres) {
            ASSERT_EQ(Sql("CREATE FUNCTION KQZREFUSE() RETURNS trigger AS $$ BEGIN IF " + when +
                          " THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"),
                      kOk);
            ASSERT_EQ(Sql("CREATE TRIGGER KQZREFUSE BEFORE UPDATE ON BASE_OBJECTS FOR EACH ROW EXECUTE FUNCTION "
                          "KQZREFUSE()"),
                      kOk);
        } else {
            ASSERT_EQ(Sql("CREATE TRIGGER KQZREFUSE BEFORE UPDATE ON BASE_OBJECTS FOR EACH ROW WHEN " + when +
                          " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
                      kOk);
        }
    }

    kqz::mig::CycleVolumes volumes;
    MoveContext ctx;
    HQUEUE queue_ = 0;
    int archived_ = 0;
};

TEST_P(Move, AStorageClassMoveCopiesRepointsCommitsAndOnlyThenRemovesTheSource)
{
    const std::string data(5000, 'm');
    ASSERT_NO_FATAL_FAILURE(Archive("MOVE.P.1", data, kMoveMgt, 12, 12));
    const std::string source = FileOf(Row("MOVE.P.1"));
    MoveCandidate m = Fetch("MOVE.P.1");
    ASSERT_NE(m.target, nullptr);
    EXPECT_EQ(LbsMigrateObjectToNewStorageClass(ctx, m), 0);

    const LBS_OBJECTROW row = Row("MOVE.P.1");
    EXPECT_EQ(row.sStgClassId, kSecondClass);
    EXPECT_EQ(row.lVolumeId, kVolf);
    EXPECT_EQ(row.sAttributes, 0);
    EXPECT_EQ(row.chStatus, LBS_OBJ_ARCHIVED);
    EXPECT_EQ(Date(row.achStgClassDate), DateDaysAgo(0));
    EXPECT_EQ(Date(row.achMgtClassDate), DateDaysAgo(12)) << "the management class is kept";
    EXPECT_EQ(Trimmed(row.szFileName, sizeof row.szFileName).size(), 12u);
    const std::string copy = FileOf(row);
    EXPECT_EQ(ReadHost(copy), data);
    EXPECT_FALSE(Writable(copy));
    EXPECT_EQ(VolumeFiles(root, 'F').size(), 1u);
    EXPECT_FALSE(fs::exists(source)) << "the source went after the commit";
    EXPECT_TRUE(VolumeFiles(root, 'E').empty());
    EXPECT_TRUE(Sent("Object MOVE.P.1 moved from storage class FIXED to SECOND; result 0."));
    ExpectSettled();
}

TEST_P(Move, ASourceUnderAStringPathMovesToTheDefaultLayoutAndLowersTheStringsUseCount)
{
    ASSERT_EQ(Sql("INSERT INTO BASE_STRINGS (STR_STRINGID, STR_USECOUNT, STR_TEXT) VALUES (2, 3, '\\PATHS\\')"), kOk);
    struct Case {
        const char *name;
        int16_t attributes;
        const char *dir; // under drive E:, where the layout puts the file
        long useCount;   // of the string after the move
    };
    // Layout 4 puts the file straight under the string's path; layout 2
    // nests the object's name fields below it, which go with the file.
    const Case cases[] = {{"STR.P.1", 4, "PATHS", 2}, {"STR.P.2", 2, "PATHS/STR/P/2", 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Archive(c.name, c.name, kMoveMgt, 12, 12));
        const std::string source = root + "/DRIVES/E/" + c.dir + "/STRCOPY.ABC";
        fs::create_directories(fs::path(source).parent_path());
        fs::rename(FileOf(Row(c.name)), source);
        ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_ATTRIBUTES = " + std::to_string(c.attributes) +
                      ", OBJ_PATH = 2, OBJ_FILENAME = 'STRCOPY.ABC' WHERE OBJ_OBJECTNAME = '" + c.name + "'"),
                  kOk);
        MoveCandidate m = Fetch(c.name);
        EXPECT_EQ(LbsMigrateObjectToNewStorageClass(ctx, m), 0);
        const LBS_OBJECTROW row = Row(c.name);
        EXPECT_EQ(row.sAttributes, 0) << "the default layout";
        EXPECT_EQ(row.lVolumeId, kVolf);
        EXPECT_EQ(ReadHost(FileOf(row)), c.name);
        EXPECT_FALSE(fs::exists(source));
        EXPECT_EQ(Scalar("SELECT STR_USECOUNT FROM BASE_STRINGS WHERE STR_STRINGID = 2"), c.useCount);
        ExpectSettled();
    }
    EXPECT_FALSE(fs::exists(root + "/DRIVES/E/PATHS/STR")) << "the emptied name directories went";
}

TEST_P(Move, AFailedCopyOrARowThatCannotBeRepointedLeavesNoCopyAndTheRowWhereItWas)
{
    ASSERT_NO_FATAL_FAILURE(Archive("MOVE.P.2", "kept", kMoveMgt, 12, 12));
    ASSERT_NO_FATAL_FAILURE(Archive("MOVE.P.5", "lost", kMoveMgt, 12, 12));
    ASSERT_NO_FATAL_FAILURE(RefuseRowsOfClass(kSecondClass));
    struct Case {
        const char *name;
        bool sourceGone; // the copy fails: nothing to read
        uint16_t rc;
    };
    const Case cases[] = {{"MOVE.P.2", false, LBS_RC_MOVE_DATABASE}, {"MOVE.P.5", true, LBS_RC_MOVE_COPY}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = FileOf(Row(c.name));
        if (c.sourceGone)
            fs::remove(source);
        MoveCandidate m = Fetch(c.name);
        EXPECT_EQ(LbsMigrateObjectToNewStorageClass(ctx, m), c.rc);
        const LBS_OBJECTROW row = Row(c.name);
        EXPECT_EQ(row.lVolumeId, kVole);
        EXPECT_EQ(row.sStgClassId, kLocalClass);
        EXPECT_EQ(fs::exists(source), !c.sourceGone);
        EXPECT_TRUE(fs::exists(root + "/DRIVES/F/OBJ/00001")) << "the copy's directories were made";
        EXPECT_TRUE(VolumeFiles(root, 'F').empty()) << "the copy was removed";
        ExpectSettled();
    }
    EXPECT_EQ(ReadHost(FileOf(Row("MOVE.P.2"))), "kept");
    EXPECT_EQ(volumes.CountWriteError("VOLF", kVolfSerial), 1)
        << "a source that could not be read counts no write error against the target";
}

TEST_P(Move, ASourceListedUnavailableIsMountedAgainOnlyOnceTheMountManagerShowsItBack)
{
    // Listed and in no drive: not mounted, nothing copied.
    ASSERT_NO_FATAL_FAILURE(Archive("MOVE.P.3", "away", kMoveMgt, 12, 12));
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_VOLUMEID = 12 WHERE OBJ_OBJECTNAME = 'MOVE.P.3'"), kOk);
    volumes.MarkUnavailable("VOLG", kAwaySerial);
    MoveCandidate m = Fetch("MOVE.P.3");
    EXPECT_EQ(LbsMigrateObjectToNewStorageClass(ctx, m), LBS_RC_VOLUME_UNAVAILABLE);
    EXPECT_EQ(Row("MOVE.P.3").lVolumeId, kAway);
    EXPECT_EQ(Row("MOVE.P.3").sStgClassId, kLocalClass);
    EXPECT_TRUE(VolumeFiles(root, 'F').empty());
    EXPECT_TRUE(volumes.Unavailable("VOLG", kAwaySerial));
    ExpectSettled();

    // Listed but back in its drive: it leaves the list and the move goes through.
    ASSERT_NO_FATAL_FAILURE(Archive("MOVE.P.4", "back", kMoveMgt, 12, 12));
    volumes.MarkUnavailable("VOLE", 43981);
    m = Fetch("MOVE.P.4");
    EXPECT_EQ(LbsMigrateObjectToNewStorageClass(ctx, m), 0);
    EXPECT_FALSE(volumes.Unavailable("VOLE", 43981));
    EXPECT_EQ(Row("MOVE.P.4").lVolumeId, kVolf);
    ExpectSettled();
}

TEST_P(Move, ATargetWithoutRoomForANewNameCountsWriteErrorsAndTheFifthSuspendsIt)
{
    // The buckets of VOLF are files, so no new file can be made in them.
    for (const char *bucket : {"00", "01"}) {
        const std::string at = root + "/DRIVES/F/OBJ/00001/" + bucket;
        fs::create_directories(fs::path(at).parent_path());
        std::ofstream(at) << "not a directory";
    }
    const LBS_VOLUME *volf = Volf();
    ASSERT_NE(volf, nullptr);
    for (int attempt = 1; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string name = "FULL.P." + std::to_string(attempt);
        ASSERT_NO_FATAL_FAILURE(Archive(name, "nowhere", kMoveMgt, 12, 12));
        MoveCandidate m = Fetch(name);
        EXPECT_EQ(LbsMigrateObjectToNewStorageClass(ctx, m), LBS_RC_MOVE_NO_NAME);
        ExpectStillOnVole(name, "nowhere");
        EXPECT_EQ(volf->chStatus, attempt < 5 ? LBS_VOL_ASSIGNED : LBS_VOL_FULL);
        EXPECT_EQ(Sent(Suspended(5)), attempt == 5);
    }
    EXPECT_EQ(VolumeFiles(root, 'F').size(), 2u) << "only the two bucket files";
}

// A copy whose writes to the target fail half-way (the worker may write no
// file beyond a limit, as a device that fails its writes) counts a write
// error on the target and leaves nothing there. Each worker is one cycle:
// four errors change nothing, the fifth sets the volume full for storing and
// tells the operator. The limit stands well above the worker's database writes.
TEST_P(Move, WritesThatFailOnTheTargetCountWriteErrorsAndTheFifthSuspendsIt)
{
    const std::string data(kWorkerFileLimit + 4096, 'w');
    const std::string names = ArchiveTooBig("WRITE.P.", 5, data);
    ASSERT_FALSE(HasFatalFailure());
    const std::string four = names.substr(0, names.rfind(','));
    const struct {
        const std::string &objects;
        char status;
        std::vector<std::string> told;
    } cycles[] = {{four, LBS_VOL_ASSIGNED, {}}, {names, LBS_VOL_FULL, {Suspended(5)}}};
    for (const auto &cycle : cycles) {
        SCOPED_TRACE(cycle.objects);
        const int status = RunWorker(cycle.objects, "move", nullptr, kWorkerFileLimit);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), LBS_RC_MOVE_COPY & 0xFF);
        for (int i = 1; i <= 5; ++i)
            ExpectStillOnVole("WRITE.P." + std::to_string(i), data);
        EXPECT_TRUE(VolumeFiles(root, 'F').empty()) << "every failed copy was removed";
        ASSERT_NE(Volf(), nullptr);
        EXPECT_EQ(Volf()->chStatus, cycle.status);
        EXPECT_EQ(SuspensionsTold(), cycle.told);
    }
}

// A target made for the copy that can then not be opened (a directory stands
// in its place) counts as a write error as much as a failed write: with four
// failed writes after it, the fifth error of the cycle suspends the volume.
TEST_P(Move, ATargetThatCannotBeOpenedForTheCopyCountsAWriteErrorToo)
{
    const std::string data(kWorkerFileLimit + 4096, 'o');
    const std::string names = ArchiveTooBig("OPEN.P.", 5, data);
    ASSERT_FALSE(HasFatalFailure());
    const pid_t worker = StartWorker(names, "move", "KQZLBSPAUSEAT", LBS_STOP_MOVE_CREATED, kWorkerFileLimit);
    const std::string marker = root + "/LOG/KQZLBSPAUSEAT." + LBS_STOP_MOVE_CREATED;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::vector<std::string> made = VolumeFiles(root, 'F');
    if (made.size() == 1) {
        fs::remove(made[0]);
        fs::create_directory(made[0]);
    }
    fs::remove(marker);
    const int status = WaitForWorker(worker);
    ASSERT_EQ(made.size(), 1u) << "the first move paused with its target made";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), LBS_RC_MOVE_COPY & 0xFF);
    for (int i = 1; i <= 5; ++i)
        ExpectStillOnVole("OPEN.P." + std::to_string(i), data);
    ASSERT_NE(Volf(), nullptr);
    EXPECT_EQ(Volf()->chStatus, LBS_VOL_FULL);
    EXPECT_EQ(SuspensionsTold(), std::vector<std::string>{Suspended(5)});
}

TEST_P(Move, AManagementClassTransitionMovesTheFileOnlyWhenTheNextClassStartsElsewhere)
{
    struct Case {
        const char *name;
        int16_t mgt;
        int16_t nextMgt;
        int16_t stgClass;
        int32_t volume;
        const char *report;
    };
    const Case cases[] = {
        {"SAME.P.1", kToSameMgt, 13, kLocalClass, kVole, "changed from MGTOSAME to MGSAME; result 0."},
        {"OTHER.P.1", kToOtherMgt, 14, kSecondClass, kVolf, "changed from MGTOOTH to MGOTHER; result 0."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Archive(c.name, c.name, c.mgt, 25, 25));
        const LBS_OBJECTROW before = Row(c.name);
        MoveCandidate m = Fetch(c.name);
        const LBS_MGTCLASS *next =
            LbsFindMgtClassByID(static_cast<uint16_t>(c.nextMgt), control->usMgtClassCount, LbsMgtClassTable(control));
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(LbsMigrateObjectToNewMgtClass(ctx, m, LbsTransitions(control, next)->usStgClassId), 0);
        const LBS_OBJECTROW row = Row(c.name);
        EXPECT_EQ(row.sMgtClassId, c.nextMgt);
        EXPECT_EQ(Date(row.achMgtClassDate), DateDaysAgo(0));
        EXPECT_EQ(row.sStgClassId, c.stgClass);
        EXPECT_EQ(row.lVolumeId, c.volume);
        EXPECT_EQ(ReadHost(FileOf(row)), c.name);
        if (c.volume == kVole) {
            EXPECT_STREQ(row.szFileName, before.szFileName) << "no file is touched";
            EXPECT_EQ(Date(row.achStgClassDate), DateDaysAgo(25));
            EXPECT_EQ(Date(row.achActionDate), DateDaysAgo(-5)) << "the new class's days in storage class 4";
        } else {
            EXPECT_FALSE(fs::exists(FileOf(before)));
            EXPECT_EQ(Date(row.achStgClassDate), DateDaysAgo(0));
        }
        EXPECT_TRUE(Sent(c.report));
        ExpectSettled();
    }
}

TEST_P(Move, AManagementClassWhoseNextClassIsMissingChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Archive("NONE.P.1", "stays", kToOtherMgt, 25, 25));
    MoveCandidate m = Fetch("NONE.P.1");
    // The loaded block never names a missing class; a candidate may still
    // carry one that went away since it was classified.
    ASSERT_NE(m.mgtClass, nullptr);
    LBS_MGTCLASS gone = *m.mgtClass;
    gone.sNextMgtClassId = 99;
    m.mgtClass = &gone;
    EXPECT_EQ(LbsMigrateObjectToNewMgtClass(ctx, m, kSecondClass), LBS_RC_MOVE_NEXT_MGT);
    const LBS_OBJECTROW row = Row("NONE.P.1");
    EXPECT_EQ(row.sMgtClassId, kToOtherMgt);
    EXPECT_EQ(Date(row.achMgtClassDate), DateDaysAgo(25));
    EXPECT_TRUE(VolumeFiles(root, 'F').empty());
    ExpectSettled();
}

TEST_P(Move, StagingCopiesTheVolumeFileIntoStagingWritableAndMovesTheActionDateToTheNextStagingDay)
{
    // Staged every 7 days three times: after day 21 of the storage class no
    // staging day is left.
    struct Case {
        const char *name;
        int daysInClass;
        int nextIn; // days from today; -1: never
    };
    const Case cases[] = {{"STAGE.P.0", 0, 7}, {"STAGE.P.7", 7, 7}, {"STAGE.P.14", 14, 7}, {"STAGE.P.21", 21, -1}};
    double used = LbsStaging(control)->dSpaceUsed;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string data(3000, c.name[8]);
        ASSERT_NO_FATAL_FAILURE(Archive(c.name, data, kStagingMgt, c.daysInClass, c.daysInClass));
        MoveCandidate m = Fetch(c.name);
        EXPECT_EQ(LbsMigrateObjectToStageArea(ctx, m), 0);
        EXPECT_EQ(ReadHost(Staged(c.name)), data);
        EXPECT_TRUE(Writable(Staged(c.name))) << "an extra copy the purger may take";
        used += 3000;
        EXPECT_EQ(LbsStaging(control)->dSpaceUsed, used);
        const LBS_OBJECTROW row = Row(c.name);
        EXPECT_EQ(row.lVolumeId, kVole) << "the object stays on its volume";
        EXPECT_EQ(ReadHost(FileOf(row)), data);
        char never[LBS_DATE_LEN + 1] = {};
        (void)CmnCTimeToDBMDate(CMN_FAR_FUTURE_TIME, never);
        EXPECT_EQ(Date(row.achActionDate), c.nextIn < 0 ? std::string(never, LBS_DATE_LEN) : DateDaysAgo(-c.nextIn));
        EXPECT_TRUE(Sent("Object " + std::string(c.name) + " was migrated to "));
        ExpectSettled();
    }
}

TEST_P(Move, StagingAnObjectAlreadyStagedOnlyRefreshesItAndMovesTheActionDateOn)
{
    // An archived object's extra copy is writable; a staged object's file is
    // its only copy and stays read-only.
    struct Case {
        const char *name;
        char status;
        bool writable;
    };
    const Case cases[] = {{"STAGE.P.2", LBS_OBJ_ARCHIVED, true}, {"STAGE.P.3", LBS_OBJ_STAGED, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Archive(c.name, "volume copy", kStagingMgt, 14, 14, c.status));
        const std::string staged = Staged(c.name);
        std::ofstream(staged, std::ios::binary) << "staged copy";
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
        fs::last_write_time(staged, old);
        if (!c.writable)
            fs::permissions(staged, fs::perms::owner_read);
        MoveCandidate m = Fetch(c.name);
        EXPECT_EQ(LbsMigrateObjectToStageArea(ctx, m), 0);
        EXPECT_EQ(ReadHost(staged), "staged copy") << "not copied again";
        EXPECT_GT(fs::last_write_time(staged), old + std::chrono::hours(24)) << "fresh for the purger again";
        EXPECT_EQ(Writable(staged), c.writable);
        EXPECT_EQ(Date(Row(c.name).achActionDate), DateDaysAgo(-7));
        ExpectSettled();
    }
}

TEST_P(Move, ReevaluationWritesTheComputedDateAndADateOfTodayLeavesTheObjectDue)
{
    struct Case {
        const char *name;
        int mgtDays;
        int dueIn; // days from today
    };
    // The management class changes 20 days after its date.
    const Case cases[] = {{"EVAL.P.1", 5, 15}, {"EVAL.P.2", 30, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Archive(c.name, "eval", kToSameMgt, c.mgtDays, c.mgtDays));
        MoveCandidate m = Fetch(c.name);
        EXPECT_EQ(LbsReevaluatePendingActionDate(ctx, m), 0);
        EXPECT_EQ(Date(Row(c.name).achActionDate), DateDaysAgo(-c.dueIn));
        ExpectSettled();
    }
    uint16_t count = 0;
    std::vector<LBS_OBJECTROW> due(4);
    ASSERT_EQ(LbsQueryMigrationCandidates("", due.data(), sizeof(LBS_OBJECTROW), 0, 4, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(Trimmed(due[0].szObjectName, sizeof due[0].szObjectName), "EVAL.P.2");
}

TEST_P(Move, ADiscardRemovesTheFileThenTheRowOrRetriesTomorrowWhenTheFileStays)
{
    enum class Before { kNothing, kFileGone, kVolumeUnknown, kVolumeAway };
    struct Case {
        const char *name;
        Before before;
        uint16_t rc;
        bool rowDeleted;
    };
    const Case cases[] = {
        {"GONE.P.1", Before::kNothing, 0, true},
        {"GONE.P.2", Before::kFileGone, 0, true},
        {"GONE.P.3", Before::kVolumeUnknown, LBS_RC_MOVE_VOLUME, false},
        {"GONE.P.4", Before::kVolumeAway, LBS_RC_VOLUME_UNAVAILABLE, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(Archive(c.name, "discarded", kLocalMgt, 0, 0, LBS_OBJ_DISCARDED));
        const std::string file = FileOf(Row(c.name));
        switch (c.before) {
        case Before::kNothing: break;
        case Before::kFileGone: fs::remove(file); break;
        case Before::kVolumeUnknown:
            ASSERT_EQ(
                Sql("UPDATE BASE_OBJECTS SET OBJ_VOLUMEID = 77 WHERE OBJ_OBJECTNAME = '" + std::string(c.name) + "'"),
                kOk);
            break;
        case Before::kVolumeAway:
            ASSERT_EQ(
                Sql("UPDATE BASE_OBJECTS SET OBJ_VOLUMEID = 12 WHERE OBJ_OBJECTNAME = '" + std::string(c.name) + "'"),
                kOk);
            volumes.MarkUnavailable("VOLG", kAwaySerial);
            break;
        }
        MoveCandidate m = Fetch(c.name);
        EXPECT_EQ(LbsDiscardObject(ctx, m.row), c.rc);
        const long rows =
            Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = '" + std::string(c.name) + "'");
        EXPECT_EQ(rows, c.rowDeleted ? 0 : 1);
        if (c.rowDeleted) {
            EXPECT_FALSE(fs::exists(file));
        } else {
            EXPECT_EQ(ReadHost(file), "discarded");
            EXPECT_EQ(Date(Row(c.name).achActionDate), DateDaysAgo(-1)) << "tried again tomorrow";
        }
        ExpectSettled();
        fs::remove(file);
    }
}

TEST_P(Move, AWorkerKilledInsideAnActionLosesNothingOnceItsClaimIsBroken)
{
    enum class After { kOnSource, kOnTarget, kStagedNot, kRowDiscarded };
    struct Case {
        const char *name;
        const char *action;
        const char *step;
        int16_t mgt;
        char status;
        size_t leftOnTarget; // files the worker left on VOLF
        bool leftStaged;     // ... and whether it left a staged copy
        After after;         // what the catalogue says once the dead worker's claim is broken
    };
    const Case cases[] = {
        {"KILL.P.1", "move", LBS_STOP_MOVE_RECORDED, kMoveMgt, LBS_OBJ_ARCHIVED, 0, false, After::kOnSource},
        {"KILL.P.7", "move", LBS_STOP_MOVE_CREATED, kMoveMgt, LBS_OBJ_ARCHIVED, 1, false, After::kOnSource},
        {"KILL.P.2", "move", LBS_STOP_MOVE_COPIED, kMoveMgt, LBS_OBJ_ARCHIVED, 1, false, After::kOnSource},
        {"KILL.P.3", "move", LBS_STOP_MOVE_COMMITTED, kMoveMgt, LBS_OBJ_ARCHIVED, 1, false, After::kOnTarget},
        {"KILL.P.4", "stage", LBS_STOP_STAGE_RECORDED, kStagingMgt, LBS_OBJ_ARCHIVED, 0, false, After::kStagedNot},
        {"KILL.P.5", "stage", LBS_STOP_STAGE_COPIED, kStagingMgt, LBS_OBJ_ARCHIVED, 0, true, After::kStagedNot},
        {"KILL.P.6", "discard", LBS_STOP_DISCARD_GONE, kLocalMgt, LBS_OBJ_DISCARDED, 0, false, After::kRowDiscarded},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step);
        const std::string data = std::string(2000, 'k') + c.name;
        ASSERT_NO_FATAL_FAILURE(Archive(c.name, data, c.mgt, 7, 7, c.status));
        const LBS_OBJECTROW before = Row(c.name);
        const int status = RunWorker(c.name, c.action, c.step);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "ended with " << status;
        EXPECT_EQ(VolumeFiles(root, 'F').size(), c.leftOnTarget);
        EXPECT_EQ(fs::exists(Staged(c.name)), c.leftStaged);

        uint32_t broken = 0;
        // A killed worker's claims are broken once its database session has ended too
        // (on PostgreSQL the server may hear of the end a moment after the kill).
        ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);
        ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
        const LBS_OBJECTROW row = Row(c.name);
        switch (c.after) {
        case After::kOnSource:
            EXPECT_EQ(row.lVolumeId, kVole);
            EXPECT_EQ(ReadHost(FileOf(row)), data);
            EXPECT_TRUE(VolumeFiles(root, 'F').empty()) << "the unreferenced copy is gone";
            break;
        case After::kOnTarget:
            EXPECT_EQ(row.lVolumeId, kVolf);
            EXPECT_EQ(ReadHost(FileOf(row)), data);
            EXPECT_EQ(VolumeFiles(root, 'F').size(), 1u);
            EXPECT_FALSE(fs::exists(FileOf(before))) << "the source the move had no time to remove";
            break;
        case After::kStagedNot:
            EXPECT_FALSE(fs::exists(Staged(c.name))) << "the unreferenced staged copy is gone";
            EXPECT_EQ(Date(row.achActionDate), DateDaysAgo(0)) << "still due";
            EXPECT_EQ(ReadHost(FileOf(row)), data);
            break;
        case After::kRowDiscarded:
            EXPECT_EQ(row.chStatus, LBS_OBJ_DISCARDED);
            EXPECT_FALSE(fs::exists(FileOf(before)));
            // The next pass finds the file gone and deletes the row.
            MoveCandidate m = Fetch(c.name);
            EXPECT_EQ(LbsDiscardObject(ctx, m.row), 0);
            EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = '" + std::string(c.name) + "'"),
                      0);
            break;
        }
        for (const std::string &f : VolumeFiles(root, 'F'))
            fs::remove(f);
    }
}

// The destager's steps are its own: a move runs through them to its end.
TEST_P(Move, AMoveDoesNotStopAtTheDestagersSteps)
{
    const struct {
        const char *step, *name;
    } cases[] = {{"recorded", "STEP.P.1"}, {"created", "STEP.P.2"}};
    for (const auto &[step, object] : cases) {
        SCOPED_TRACE(step);
        const std::string name = object;
        ASSERT_NO_FATAL_FAILURE(Archive(name, name, kMoveMgt, 12, 12));
        const int status = RunWorker(name, "move", step);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(fs::exists(root + "/LOG/KQZLBSSTOPAT." + step)) << "the step was never reached";
        const LBS_OBJECTROW row = Row(name);
        EXPECT_EQ(row.lVolumeId, kVolf);
        EXPECT_EQ(ReadHost(FileOf(row)), name);
        ExpectSettled();
    }
}

TEST_P(Move, AVolumesCachedFreeSpaceFallsByEveryFileWrittenAndRisesByEveryFileRemoved)
{
    // A mount takes a volume's free space from its drive (both drives lie on
    // the test's disk); every file an action then writes or removes moves it
    // by the object's size. A catalogue size far above the files' own makes
    // that move stand out from whatever else the disk does meanwhile.
    constexpr double kSize = 8e8, kSlack = 2e8;
    const auto near = [&](int32_t id, double change) {
        const LBS_VOLUME *v =
            LbsFindVolumeByID(id, control->hmtxVolumeTable, control->ulVolumeCount, LbsVolumeTable(control));
        const double disk = static_cast<double>(fs::space(root).available);
        EXPECT_NEAR(v->dFreeSpace, disk + change, kSlack) << "volume " << id;
    };
    const auto big = [](const char *name) {
        return "UPDATE BASE_OBJECTS SET OBJ_SIZE = 800000000 WHERE OBJ_OBJECTNAME = '" + std::string(name) + "'";
    };
    {
        SCOPED_TRACE("a good move");
        ASSERT_NO_FATAL_FAILURE(Archive("SPACE.P.1", "moved", kMoveMgt, 12, 12));
        ASSERT_EQ(Sql(big("SPACE.P.1")), kOk);
        MoveCandidate m = Fetch("SPACE.P.1");
        ASSERT_EQ(LbsMigrateObjectToNewStorageClass(ctx, m), 0);
        near(kVolf, -kSize);
        near(kVole, +kSize);
    }
    {
        SCOPED_TRACE("a copy the row could not take");
        ASSERT_NO_FATAL_FAILURE(Archive("SPACE.P.2", "refused", kMoveMgt, 12, 12));
        ASSERT_EQ(Sql(big("SPACE.P.2")), kOk);
        ASSERT_NO_FATAL_FAILURE(RefuseRowsOfClass(kSecondClass));
        MoveCandidate m = Fetch("SPACE.P.2");
        ASSERT_EQ(LbsMigrateObjectToNewStorageClass(ctx, m), LBS_RC_MOVE_DATABASE);
        near(kVolf, 0);
        near(kVole, 0);
    }
    {
        SCOPED_TRACE("a discard");
        ASSERT_NO_FATAL_FAILURE(Archive("SPACE.P.3", "discarded", kLocalMgt, 0, 0, LBS_OBJ_DISCARDED));
        ASSERT_EQ(Sql(big("SPACE.P.3")), kOk);
        MoveCandidate m = Fetch("SPACE.P.3");
        ASSERT_EQ(LbsDiscardObject(ctx, m.row), 0);
        near(kVole, +kSize);
    }
}

TEST_P(Move, APassHandsEachDueObjectToItsMoveAndLeavesNothingDueBehind)
{
    ASSERT_NO_FATAL_FAILURE(Archive("PASS.MOVE", "to class 5", kMoveMgt, 12, 12));
    ASSERT_NO_FATAL_FAILURE(Archive("PASS.MGT", "to class 14", kToOtherMgt, 25, 25));
    ASSERT_NO_FATAL_FAILURE(Archive("PASS.STAGE", "staged", kStagingMgt, 7, 7));
    ASSERT_NO_FATAL_FAILURE(Archive("PASS.EVAL", "not yet", kToSameMgt, 5, 5));
    ASSERT_NO_FATAL_FAILURE(Archive("PASS.GONE", "discarded", kLocalMgt, 0, 0, LBS_OBJ_DISCARDED));
    ASSERT_NO_FATAL_FAILURE(Archive("PASS.LATER", "tomorrow", kMoveMgt, 12, 12));
    ASSERT_EQ(
        Sql("UPDATE BASE_OBJECTS SET OBJ_ACTIONDATE = '" + DateDaysAgo(-1) + "' WHERE OBJ_OBJECTNAME = 'PASS.LATER'"),
        kOk);
    const std::string gone = FileOf(Row("PASS.GONE"));

    // The migrator as its program runs a pass: its moves bound to its mount
    // area, its monitor and the cycle's volumes.
    LBS_MIGRATOR migrator;
    migrator.links.pControl = control;
    migrator.pArea = mounter.area();
    migrator.pidMonitor = ctx.pidMonitor;
    migrator.hwndMonitor = ctx.hwndMonitor;
    const kqz::mig::MigrationActions actions = kqz::mig::MigratorActions(migrator, volumes);
    kqz::mig::MigrationPass pass;
    pass.control = control;
    pass.pidMonitor = ctx.pidMonitor;
    pass.hwndMonitor = ctx.hwndMonitor;
    pass.actions = &actions;
    pass.windowRunOut = [] { return false; };
    ULONG shutdown = 0, disabled = 0;
    HISO reply = nullptr;
    EXPECT_EQ(LbsPerformMigrations(pass, &shutdown, &disabled, &reply), 0);
    migrator.links.pControl = nullptr; // the fixture's

    LBS_OBJECTROW row = Row("PASS.MOVE");
    EXPECT_EQ(row.lVolumeId, kVolf);
    EXPECT_EQ(ReadHost(FileOf(row)), "to class 5");
    row = Row("PASS.MGT");
    EXPECT_EQ(row.sMgtClassId, 14);
    EXPECT_EQ(row.lVolumeId, kVolf);
    EXPECT_EQ(ReadHost(FileOf(row)), "to class 14");
    EXPECT_EQ(ReadHost(Staged("PASS.STAGE")), "staged");
    EXPECT_EQ(Date(Row("PASS.EVAL").achActionDate), DateDaysAgo(-15));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'PASS.GONE'"), 0);
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_EQ(Row("PASS.LATER").lVolumeId, kVole) << "not due yet";
    EXPECT_EQ(VolumeFiles(root, 'E').size(), 3u) << "the staged, the re-evaluated and the one not due";
    ExpectSettled();

    uint16_t due = 9;
    std::vector<LBS_OBJECTROW> rows(8);
    ASSERT_EQ(LbsQueryMigrationCandidates("", rows.data(), sizeof(LBS_OBJECTROW), 0, 8, &due), 0);
    EXPECT_EQ(due, 0) << "every handled object's next action lies ahead";
}

INSTANTIATE_TEST_SUITE_P(Backends, Move, KQZ_DB_BACKENDS, BackendName);

} // namespace
