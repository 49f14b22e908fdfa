// The recovery program run as a program of its own in a fresh root, on each
// backend: it starts its own mounter, settles the claims of dead processes,
// runs the staging rules and leaves the server free to start. Its boxes are
// answered unattended and read back from its standard error.
#include "ctlload_test.h"
#include "rcrun.h"
#include "testmounter.h"

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbproc.h"

#include "kqz/dos_file.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/sql.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace kqz::sql;

namespace {

// Each test builds a small world of catalogue rows, staged files and volume files under root,
// starts the recovery as a child process and judges it from outside. The evidence is the exit code
// and log in Outcome, the files left behind and counts read by SQL. Since another process reads
// the rows, they must be committed and lie in the database that the server's name leads to, which
// SetUp arranges. Settings reach the child through the inherited environment, so they are set just
// before a run and removed after it. Several tests run the program again to show that the result
// is stable or that an interrupted run is completed.
constexpr const char *kServer = "RCPSRV";

// The tests address the same files in two spellings: the program sees E:\OBJ, the test sees
// root/DRIVES/E/OBJ. stage is the host directory behind the staging path on drive S.
class RecoveryProgram : public CtlDbTest {
protected:
    void SetUp() override
    {
        CtlDbTest::SetUp();
        // A fatal failure or a skip in the base SetUp only returns from that function, so it has
        // to be asked for here before the fixture builds on it.
        if (IsSkipped() || HasFatalFailure())
            return;
        SetMounterProgramSettings("");
        // The fixed disk serves drive E (volume VOL10 of class 5) to the recovery's mounter.
        ASSERT_NO_FATAL_FAILURE(Define({
            "INSERT INTO BASE_DEVMGR VALUES (1, 'KQZOHDDM', 16, 'Y', 'Fixed disk', ' ')",
            "INSERT INTO BASE_STGCLSDEV VALUES (5, 1)",
            "UPDATE BASE_STAGING SET STA_SERVERACTIVE = 'Y'",
        }));
        fs::create_directories(root + "/DRIVES/E/OBJ");
        // The stream is a temporary and closes at the end of the statement, so the label is
        // complete on disk before a program reads it.
        std::ofstream(root + "/DRIVES/E/" + DRIVE_LABEL_FILE) << "label=VOL10\nserial=00000001\n";
        stage = root + "/DRIVES/S/STAGE";
        fs::create_directories(stage);
        // The program opens the database by the server's name.
        if (GetParam() == Backend::kPostgres) {
            UseSettings();
        } else {
            ASSERT_NO_FATAL_FAILURE(CopyToName());
        }
    }
    // GoogleTest calls this even when SetUp failed or skipped. The environment belongs to the
    // whole test process, so every setting a test may have made is removed here; one left by a
    // test that returned early would otherwise steer the next test's run.
    void TearDown() override
    {
        (void)DosStopSession(1, 0);
        RunProgram("KQZOLIIK");
        unsetenv("KQZBOXANSWERS");
        unsetenv("KQZRCKILLAFTER");
        unsetenv("KQZ_OBJDB_PG");
        unsetenv("KQZ_OBJDB_SCHEMA");
        CtlDbTest::TearDown();
    }
    // The child gets these by inheritance, because RunRecovery passes no environment of its own.
    // They must be set before the program starts.
    void UseSettings()
    {
        setenv("KQZ_OBJDB_PG", target.pg_conninfo.c_str(), 1);
        setenv("KQZ_OBJDB_SCHEMA", target.pg_schema.c_str(), 1);
    }
    // On SQLite the program's database is the file of its name: the test moves onto it.
    void CopyToName()
    {
        Target named;
        ASSERT_TRUE(kqz::lbdb::ResolveObjectDatabase(kServer, named));
        // The database is let go before its file is copied, so that the copy is taken from a file
        // this process no longer works on.
        StopUsing();
        fs::create_directories(fs::path(named.sqlite_path).parent_path());
        fs::copy_file(target.sqlite_path, named.sqlite_path, fs::copy_options::overwrite_existing);
        // From here on the fixture's own SQL goes to the same file as the program's. Without this
        // the test would check rows in the old file, which the program never touches.
        target = named;
        ASSERT_EQ(kqz::lbdb::StartUsingObjectTarget(target), kOk);
    }
    // The mode is set after the content is written, since a read-only file could not be opened for
    // writing by an ordinary user. Read-only is the settled state of an only copy, so a writable
    // file stands for one that a crash left unfinished.
    void Staged(const std::string &file, const std::string &content, bool readOnly)
    {
        std::ofstream(stage + "/" + file) << content;
        fs::permissions(stage + "/" + file,
                        readOnly ? fs::perms::owner_read : fs::perms::owner_read | fs::perms::owner_write);
    }
    // A part of collection 1 (management class 3, storage class 5) catalogued at
    // size, with status, in file on VOL10's bucket 0, whose copy there holds content.
    void OnVolume(const std::string &name, double size, char status, const std::string &file,
                  const std::string &content)
    {
        // The row is first catalogued the normal way and then moved onto the volume by SQL. Size
        // and content are independent, so a caller can make the catalogue and the volume disagree,
        // as with size 9 and content "short".
        ASSERT_EQ(LbsCatalogStoredObject(name.c_str(), size, 1, 3, 5, 0), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
        ASSERT_NO_FATAL_FAILURE(Define({std::string("UPDATE BASE_OBJECTS SET OBJ_STATUS = '") + status +
                                        "', OBJ_VOLUMEID = 10, OBJ_PATH = 0, OBJ_FILENAME = '" + file +
                                        "' WHERE OBJ_OBJECTNAME = '" + name + "'"}));
        // The directory is built from the collection in five digits and the bucket in two, so
        // collection 1 and path 0 give 00001/00.
        fs::create_directories(root + "/DRIVES/E/OBJ/00001/00");
        std::ofstream(root + "/DRIVES/E/OBJ/00001/00/" + file) << content;
    }
    // Takes a snapshot that two runs can be compared by. The map sorts by name, so the order in
    // which the directory is listed does not matter, and a file without any write bit gets "(ro)"
    // behind its content: "part" becomes "part(ro)".
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> out;
        for (const auto &e : fs::directory_iterator(stage)) {
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            std::ifstream in(e.path());
            std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            out[e.path().filename().string()] = data + ((st.st_mode & 0222) == 0 ? "(ro)" : "");
        }
        return out;
    }

    std::string stage;
};

TEST_P(RecoveryProgram, SettlesTheStagingAreaAndLetsTheServerStartAgain)
{
    // The catalogued size 4 is the length of "part", so the staged file matches its row and only
    // its mode needs settling.
    ASSERT_EQ(LbsCatalogStoredObject("DOC.PART.1", 4, 1, 3, 5, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    Staged("00001.DOC.PART.1", "part", false); // the only copy, left writable by a crash
    Staged("00001.DOC.ORPHAN", "lost", true);  // no row
    // A destager that died between its copy and its commit: the claim names the copy.
    const std::string copy = root + "/DRIVES/E/OBJ/HALF.DAT";
    std::ofstream(copy) << "half";
    // Gives a process number that no longer runs. The child ends at once, and waitpid is needed
    // because an ended child keeps its number in the process table until its parent collects it.
    const pid_t dead = fork();
    if (dead == 0)
        _exit(0);
    waitpid(dead, nullptr, 0);
    // The second row names the file as the program sees it; E:\OBJ\HALF.DAT is the host file in
    // copy. Its volume is given as 0, yet the space is expected back on volume 10, the one in
    // drive E.
    ASSERT_NO_FATAL_FAILURE(Define({
        "INSERT INTO BASE_CLAIMS (CLM_OBJECTNAME, CLM_PROCESS, CLM_STARTED) VALUES ('DOC.PART.1', " +
            std::to_string(dead) + ", CURRENT TIMESTAMP)",
        "INSERT INTO BASE_CLAIMFILES (CLF_OBJECTNAME, CLF_PROCESS, CLF_PATH, CLF_VOLUMEID, CLF_KIND) "
        "VALUES ('DOC.PART.1', " +
            std::to_string(dead) + ", 'E:\\OBJ\\HALF.DAT', 0, 0)",
    }));

    const Outcome out = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_EQ(out.code, 0);
    EXPECT_NE(out.log.find("The recovery process finished successfully."), std::string::npos) << out.log;
    // The orphan is deleted because no row speaks for it, while the catalogued part stays and
    // becomes read-only.
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"00001.DOC.PART.1", "part(ro)"}}));
    EXPECT_FALSE(fs::exists(copy)) << "the dead claim's file is gone";
    // 100004 is the volume's 100000 free bytes plus the 4 bytes of "half".
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 10 AND VOL_FREESPACE = 100004"), 1)
        << "its space is given back to its volume";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    // While a row says 'Y', the server counts as active; SetUp put it there, so 'N' can only come
    // from the recovery.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STAGING WHERE STA_SERVERACTIVE = 'N'"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STAGING WHERE STA_SPACEUSED = 4"), 1) << "recomputed and written back";

    // A second run over the result changes nothing.
    const auto settled = Files();
    EXPECT_EQ(RunRecovery(root, {kServer, "CFG1"}).code, 0);
    EXPECT_EQ(Files(), settled);
}

TEST_P(RecoveryProgram, ACopierKilledInItsCopyLeavesNothingTheRecoveryCannotFind)
{
    ASSERT_EQ(LbsCatalogStoredObject("DOC.PART.5", 4, 1, 3, 5, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    Staged("00001.DOC.PART.5", "five", true);
    fs::create_directories(root + "/DRIVES/E/OBJ/00001/00");
    const pid_t copier = fork();
    if (copier == 0) {
        // The claimer is a program of its own, so it claims the object and writes its copy under
        // its own process number, then dies by a signal. execl returns only when it fails, and 127
        // then marks that case.
        execl(KQZRC_CLAIMER, KQZRC_CLAIMER, kServer, "DOC.PART.5", "E:\\OBJ\\00001\\00\\PART0005.DAT", nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(copier, &status, 0), copier);
    // Tells a real kill from a claimer that ended normally or never started; the latter would
    // print "exit 127".
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    // The next two checks make sure there is something to recover: half a copy on the volume and a
    // claim on record. Without them the checks after the run could pass with nothing done.
    ASSERT_TRUE(fs::exists(root + "/DRIVES/E/OBJ/00001/00/PART0005.DAT"));
    ASSERT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 1);

    const Outcome out = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(out.log.find("finished successfully"), std::string::npos) << out.log;
    EXPECT_FALSE(fs::exists(root + "/DRIVES/E/OBJ/00001/00/PART0005.DAT")) << "the half copy is gone";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    // Only 2 of the part's 4 bytes had been written when the copier died, and the volume gets back
    // just those.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 10 AND VOL_FREESPACE = 100002"), 1);
    // The stored part is still readable, as the only copy, and the next run changes nothing.
    const auto settled = Files();
    EXPECT_EQ(settled, (std::map<std::string, std::string>{{"00001.DOC.PART.5", "five(ro)"}}));
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsQueryObjectCatalogRetrieve("DOC.PART.5", &row), 0);
    // The status is still 'S': the broken copy never became the catalogued one, so the staged file
    // remains the object's home.
    EXPECT_EQ(row.chStatus, 'S');
    EXPECT_EQ(RunRecovery(root, {kServer, "CFG1"}).code, 0);
    EXPECT_EQ(Files(), settled);
}

TEST_P(RecoveryProgram, ARecoveryKilledHalfWayConvergesWhenRunAgain)
{
    // Every object is catalogued with size 4, the length of each file staged below, so no rule has
    // to correct a size.
    for (const char *name : {"DOC.A", "DOC.B", "DOC.C"}) {
        ASSERT_EQ(LbsCatalogStoredObject(name, 4, 1, 3, 5, 0), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    }
    // Each object needs a different repair. DOC.A lacks only its read-only mode, DOC.B has to get
    // its plain name back from the backup and lose its .DEL! file, and DOC.C has to be renamed
    // into place.
    Staged("00001.DOC.A", "aaaa", false);
    Staged("00001.DOC.B.BAK!", "bbbb", false);
    Staged("00001.DOC.B.DEL!", "dddd", false);
    Staged("00001.DOC.C.REN!", "cccc", false);
    Staged("00001.DOC.ORPHAN", "lost", true);
    const std::map<std::string, std::string> settled = {
        {"00001.DOC.A", "aaaa(ro)"}, {"00001.DOC.B", "bbbb(ro)"}, {"00001.DOC.C", "cccc(ro)"}};

    // The run is killed at its second step, with more files than that to settle.
    setenv("KQZRCKILLAFTER", "2", 1);
    const Outcome killed = RunRecovery(root, {kServer, "CFG1"});
    // Removed at once, or the next run would be killed as well.
    unsetenv("KQZRCKILLAFTER");
    // RunRecovery fills in code only for a process that ended by exiting, so a killed one leaves
    // the initial -1.
    EXPECT_EQ(killed.code, -1) << killed.log;
    EXPECT_NE(Files(), settled) << "the kill came half-way";
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STAGING WHERE STA_SERVERACTIVE = 'Y'"), 1)
        << "the server stays marked active until a recovery ends";

    const Outcome again = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(again.log.find("finished successfully"), std::string::npos) << again.log;
    // The second run starts from whatever mixture the kill left and must reach the same end as an
    // undisturbed run.
    EXPECT_EQ(Files(), settled);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STAGING WHERE STA_SERVERACTIVE = 'N'"), 1);
}

// Every object a run settles counts as a step, a dead process's claim as
// much as a staged file. A claim's files go only once the unit that settles
// it has committed, with their space given back to their volume: killed at
// its first step the run has removed nothing and committed nothing; stopped
// right after that commit, the space is given back and the files are left,
// and the next run removes them without giving their space twice. Copies the
// dead processes were writing under names no search shows go too; a live
// writer's stays.
TEST_P(RecoveryProgram, ARecoveryKilledWhileSettlingClaimsConvergesWhenRunAgain)
{
    const std::string volumeDir = root + "/DRIVES/E/OBJ/00001/00/";
    // These are the host names of the files that the claimers are told to write by their drive E
    // names below.
    const std::vector<std::string> copies = {volumeDir + "PART0005.DAT", volumeDir + "PART0006.DAT"};
    fs::create_directories(volumeDir);
    for (const char *part : {"5", "6"}) {
        const std::string name = std::string("DOC.PART.") + part;
        ASSERT_EQ(LbsCatalogStoredObject(name.c_str(), 4, 1, 3, 5, 0), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
        Staged("00001." + name, "part", true);
        const std::string copy = std::string("E:\\OBJ\\00001\\00\\PART000") + part + ".DAT";
        const pid_t copier = fork();
        if (copier == 0) {
            execl(KQZRC_CLAIMER, KQZRC_CLAIMER, kServer, name.c_str(), copy.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        // Each claimer is waited for before the next one starts, so the two claims come from
        // processes that are dead by the time the recovery looks.
        ASSERT_EQ(waitpid(copier, &status, 0), copier);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    }
    ASSERT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 2);
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    // The name of an unfinished copy carries its writer's process number. One name uses the number
    // of a child already collected, the other this test's own, which keeps running throughout
    // every recovery started here.
    const std::string deadCopy = std::string(KQZ_COPY_TEMP_PREFIX) + std::to_string(gone) + ".0";
    const std::string liveCopy = std::string(KQZ_COPY_TEMP_PREFIX) + std::to_string(getpid()) + ".0";
    // The dead writer leaves a file both on the volume and in the staging area, because both
    // places have to be searched.
    for (const std::string &left : {volumeDir + deadCopy, volumeDir + liveCopy, stage + "/" + deadCopy})
        std::ofstream(left) << "half a copy";
    const auto copiesLeft = [&] {
        return static_cast<size_t>(
            std::count_if(copies.begin(), copies.end(), [](const std::string &c) { return fs::exists(c); }));
    };
    const auto free = [&] { return Scalar("SELECT VOL_FREESPACE FROM BASE_VOLUMES WHERE VOL_VOLUMEID = 10"); };
    // Read after both claimers have died, so that the differences below show only what the
    // recoveries give back.
    const int64_t before = free();

    // The cases run in this order on the same data. The first must leave both claims and all space
    // as they were; the second starts from there, commits both claims and returns 2 + 2 = 4 bytes,
    // but is stopped before a file is removed.
    const struct {
        const char *what;
        const char *setting;
        const char *value;
        size_t copiesLeft;
        int claimsLeft;
        int64_t given; // of the copies' 2 + 2 bytes
    } runs[] = {
        {"killed at the first claim", "KQZRCKILLAFTER", "1", 2, 2, 0},
        {"killed after the claims' commit", LBS_STOP_AT_ENV, "claims-refunded", 2, 0, 4},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.what);
        setenv(run.setting, run.value, 1);
        const Outcome killed = RunRecovery(root, {kServer, "CFG1"});
        unsetenv(run.setting);
        EXPECT_EQ(killed.code, -1) << killed.log;
        EXPECT_EQ(copiesLeft(), run.copiesLeft);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), run.claimsLeft) << "committed only after every claim";
        // The space is compared with the value before the first run, not the previous one, so
        // given is a running total.
        EXPECT_EQ(free(), before + run.given);
    }
    const Outcome whole = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(whole.log.find("finished successfully"), std::string::npos) << whole.log;
    EXPECT_EQ(copiesLeft(), 0u);
    // The files were still there when this run began, but their claims were gone. Counting their
    // space at removal too would end at before + 8.
    EXPECT_EQ(free(), before + 4) << "given back once";
    EXPECT_EQ(Files(),
              (std::map<std::string, std::string>{{"00001.DOC.PART.5", "part(ro)"}, {"00001.DOC.PART.6", "part(ro)"}}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
    EXPECT_FALSE(fs::exists(volumeDir + deadCopy));
    EXPECT_FALSE(fs::exists(stage + "/" + deadCopy));
    EXPECT_TRUE(fs::exists(volumeDir + liveCopy)) << "its writer still runs";
}

TEST_P(RecoveryProgram, AReplacedPartIsRestoredFromItsVolumeThroughTheMounter)
{
    // The volume's copy is the catalogued one; the staged file was cut short by a crash.
    ASSERT_NO_FATAL_FAILURE(OnVolume("DOC.PART.2", 6, 'U', "PART0002.DAT", "volume"));
    // The 3 bytes "vol" do not match the catalogued 6, while the volume's "volume" does, so the
    // staged file is replaced from the volume.
    Staged("00001.DOC.PART.2", "vol", true);
    // A second part whose volume copy differs from the catalogue: the catalogue takes the copy's size.
    ASSERT_NO_FATAL_FAILURE(OnVolume("DOC.PART.4", 6, 'U', "PART0004.DAT", "volumes"));
    Staged("00001.DOC.PART.4", "v", true);
    const Outcome out = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(out.log.find("finished successfully"), std::string::npos) << out.log;
    EXPECT_EQ(Files(), (std::map<std::string, std::string>{{"00001.DOC.PART.2", "volume(ro)"},
                                                           {"00001.DOC.PART.4", "volumes(ro)"}}));
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsQueryObjectCatalogRetrieve("DOC.PART.4", &row), 0);
    // "volumes" has 7 bytes where the row said 6. The volume's copy wins and the row is corrected
    // to fit it.
    EXPECT_EQ(row.dSize, 7);
}

TEST_P(RecoveryProgram, TheVolumeRecoveryWritesItsReportBehindItsProgressWindow)
{
    ASSERT_NO_FATAL_FAILURE(OnVolume("DOC.PART.3", 9, 'A', "PART0003.DAT", "short"));
    // The volume is named in lower case on purpose; it has to find VOL10 all the same.
    const Outcome out = RunRecovery(root, {"/D", kServer, "/C", "CFG1", "/V", "vol10", "/S", "/F", "LOG\\RUN.DAT"});
    EXPECT_NE(out.log.find("finished successfully"), std::string::npos) << out.log;
    EXPECT_NE(out.log.find("Recovery process results returned in file: LOG\\RUN.DAT.."), std::string::npos) << out.log;
    std::ifstream in(root + "/LOG/RUN.DAT");
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The copy on the volume holds the 5 bytes of "short", the row says 9, and the report must
    // show both.
    EXPECT_NE(report.find("File Size: 5  Expected Size: 9"), std::string::npos) << report;
}

TEST_P(RecoveryProgram, AnObjectFoundOnItsNextClassesVolumeIsRepointedThere)
{
    // Management class 11 keeps parts 5 days in class 5 (VOL10 on E:), then in class 4 (VOL40 on F:).
    ASSERT_NO_FATAL_FAILURE(Define({
        "UPDATE BASE_DEVMGR SET DEV_DRIVES = 48",
        "INSERT INTO BASE_STGCLSDEV VALUES (4, 1)",
        "INSERT INTO BASE_VOLUMES VALUES (40, 'VOL40', 4, 4, 1000000, 400000, 0, 1, 'A', 10, '2026-01-01', ' ')",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 40)",
        "INSERT INTO BASE_MGTCLASS VALUES (11, 'MGCE', 0, 0, 110)",
        "INSERT INTO BASE_MGTTRANS VALUES (11, 1, 5, 111, 5, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (11, 2, 4, 112, 0, 0, 0)",
    }));
    // The directory ends in 03 while the row below says path 0, so the right bucket can only be
    // learned from where the file is found.
    fs::create_directories(root + "/DRIVES/F/OBJ/00001/03");
    std::ofstream(root + "/DRIVES/F/" + DRIVE_LABEL_FILE) << "label=VOL40\nserial=00000004\n";
    std::ofstream(root + "/DRIVES/F/OBJ/00001/03/MOVED001.DAT") << "moved";
    ASSERT_EQ(LbsCatalogStoredObject("DOC.MOVED", 5, 1, 11, 5, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    // The date of entry into class 5 lies far more than 5 days back, so the object is due for
    // class 4 and is worth looking for there.
    ASSERT_NO_FATAL_FAILURE(Define({"UPDATE BASE_OBJECTS SET OBJ_STATUS = 'A', OBJ_VOLUMEID = 10, OBJ_PATH = 0, "
                                    "OBJ_FILENAME = 'MOVED001.DAT', OBJ_STGCLASSDATE = '2000-01-01' "
                                    "WHERE OBJ_OBJECTNAME = 'DOC.MOVED'"}));
    // A part that is missing too but still within its 5 days only has its action date moved on.
    ASSERT_EQ(LbsCatalogStoredObject("DOC.WAITS", 5, 1, 11, 5, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    // The date is worked out at run time, because a fixed one would pass the 5 days some day and
    // turn this part into a second moved one. Ten characters and the closing zero fit in the 16
    // bytes.
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(today, sizeof today, "%Y-%m-%d", std::localtime(&now));
    ASSERT_NO_FATAL_FAILURE(Define({std::string("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'A', OBJ_VOLUMEID = 10, "
                                                "OBJ_FILENAME = 'WAITS001.DAT', OBJ_ACTIONDATE = '2000-01-01', "
                                                "OBJ_STGCLASSDATE = '") +
                                    today + "' WHERE OBJ_OBJECTNAME = 'DOC.WAITS'"}));
    const Outcome out = RunRecovery(root, {"/D", kServer, "/C", "CFG1", "/V", "VOL10", "/S", "/F", "LOG\\RUN.DAT"});
    EXPECT_NE(out.log.find("finished successfully"), std::string::npos) << out.log;
    std::ifstream in(root + "/LOG/RUN.DAT");
    const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(report.find("CHECK Migrated Objects"), std::string::npos) << report;
    EXPECT_NE(report.find("No migration, Reevaluate Migration Action Date"), std::string::npos) << report;
    EXPECT_EQ(report.find("Reevaluation failed"), std::string::npos) << report;
    // Only the old date's absence is checked, since the new one depends on the day of the run.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'DOC.WAITS' AND "
                     "OBJ_ACTIONDATE = '2000-01-01'"),
              0);
    EXPECT_NE(report.find("and object was Found"), std::string::npos) << report;
    // Volume, class and bucket have to change together; a row with only some of them changed would
    // point to a place where the file is not.
    EXPECT_EQ(Scalar("SELECT OBJ_VOLUMEID FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'DOC.MOVED'"), 40);
    EXPECT_EQ(Scalar("SELECT OBJ_STGCLASSID FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'DOC.MOVED'"), 4);
    EXPECT_EQ(Scalar("SELECT OBJ_PATH FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'DOC.MOVED'"), 3) << "its bucket";
}

TEST_P(RecoveryProgram, ADriveWithoutALabelAsksTheOperatorWhoMayGoOn)
{
    // The mask 48 is SetUp's 16 for drive E plus 32, which adds drive F.
    ASSERT_NO_FATAL_FAILURE(Define({"UPDATE BASE_DEVMGR SET DEV_DRIVES = 48"}));
    fs::create_directories(root + "/DRIVES/F");
    // The label file exists but names nothing, so the drive is present and readable and only its
    // label is empty.
    std::ofstream(root + "/DRIVES/F/" + DRIVE_LABEL_FILE) << "label=\nserial=00000002\n";
    Outcome out = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(out.log.find("Volume access problems"), std::string::npos) << out.log;
    EXPECT_NE(out.log.find("The volume label is NULL."), std::string::npos) << out.log;
    EXPECT_NE(out.log.find("finished successfully"), std::string::npos) << "OK goes on: " << out.log;

    // Same drive, other answer: when the box is answered with CANCEL the run ends with 9881.
    // TearDown removes the setting.
    setenv("KQZBOXANSWERS", "0=CANCEL", 1);
    out = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(out.log.find("failed with return code  9881."), std::string::npos) << out.log;
}

TEST_P(RecoveryProgram, ARunningServerOrRecoveryEndsTheStart)
{
    // The test itself holds the semaphore a running server would hold, so the program finds it
    // taken under the server's name.
    HMTX active = 0;
    ASSERT_EQ(LbsInitializeServerActiveSem(kServer, &active), 0u);
    Outcome out = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(out.log.find("failed with return code  9802."), std::string::npos) << out.log;
    // Let go before the next part, where a server still seeming to run could end the start with
    // 9802 instead of the expected 9970.
    DosReleaseMutexSem(active);
    DosCloseMutexSem(active);

    HMTX recovery = 0;
    ASSERT_EQ(LbsInitializeServerActiveSem("DAZE", &recovery), 0u);
    out = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(out.log.find("failed with return code  9970."), std::string::npos) << out.log;
    DosReleaseMutexSem(recovery);
    DosCloseMutexSem(recovery);

    // The problem-report level word a crashed server left behind is no running recovery.
    void *level = nullptr;
    // This shares only the name DAZE with the recovery's semaphore. It is shared memory, so it
    // must not be taken for another recovery.
    ASSERT_EQ(DosAllocSharedMem(&level, "\\SHAREMEM\\DAZE", sizeof(ULONG), PAG_READ | PAG_WRITE | PAG_COMMIT),
              NO_ERROR);
    out = RunRecovery(root, {kServer, "CFG1"});
    EXPECT_NE(out.log.find("finished successfully"), std::string::npos) << out.log;
    DosFreeMem(level);
}

TEST_P(RecoveryProgram, ABadCommandLineShowsTheUsageAndEndsWith9874)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"/D", kServer, "/R", "true"}}) {
        const Outcome out = RunRecovery(root, args);
        // The code comes back whole through DosWaitChild; a plain POSIX exit status would keep
        // only its low 8 bits.
        EXPECT_EQ(out.code, 9874);
        EXPECT_NE(out.log.find("Usage: KQZOLBRC ServerName ConfigurationID"), std::string::npos) << out.log;
    }
}

// Every test above runs once for each backend in the list, with the backend's name in the test's
// name.
INSTANTIATE_TEST_SUITE_P(Backends, RecoveryProgram, KQZ_DB_BACKENDS, BackendName);

} // namespace
