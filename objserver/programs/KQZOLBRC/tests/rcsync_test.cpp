// A volume's synchronisation with the catalogue through the real mount
// manager: a test mounter (MTMOUNTER) serves drive E: of a fresh root with the
// fixed-disk device manager, and the findings land in a report file.
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzlbsync.h"
#include "kqzomt.h"
#include "osdbtest.h"
#include "rcvolume.h"
#include "testmounter.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Runs the volume synchronisation against a seeded catalogue and real files under the test's root,
// then checks the report, the catalogue rows, the list of migrated objects and the mount table.
// SetUp seeds classes and volumes, labels the drive, starts the mounter and allocates the control
// block. A test then adds objects and either calls the synchronisation directly through Sync or
// prepares a VolumeRun and runs the volume thread's function itself. Tests that follow an object
// to its next storage class first fill the control block with MigrationTables.
constexpr const char *kServer = "RCSRV";
constexpr const char *kReport = "LOG\\SYNC.DAT";

// What the volume thread told its window.
class RecordedProgress : public kqz::rc::Progress {
public:
    void AddToProcess(uint32_t count) override { toProcess += count; }
    void OneProcessed() override { ++processed; }
    void Percent(uint32_t p) override { percents.push_back(p); }
    void Message(const std::string &text) override { messages.push_back(text); }
    void Close() override { ++closed; }
    uint32_t toProcess = 0, processed = 0, closed = 0;
    std::vector<uint32_t> percents;
    std::vector<std::string> messages;
};

class VolumeSync : public OsDbTest {
protected:
    void SetUp() override
    {
        OsDbTest::SetUp();
        // A fatal assertion or a skip in the base SetUp returns only from that function, so it has
        // to be tested here. TearDown copes with this early return because control is still null.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(UseDatabaseByName("RCDB"));
        int16_t dm = 0;
        ASSERT_NO_FATAL_FAILURE(AddDeviceManager("KQZOHDDM", "E", &dm));
        // The test device manager holds class 6's volume VOLM in a drive, unmounted.
        int16_t testDm = 0;
        ASSERT_NO_FATAL_FAILURE(AddDeviceManager("MNTTSTDM", "M", &testDm));
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
        // Class 5 is the last of management class 3 and the first of 7, which goes on to 6.
        for (const char *sql : {
                 "INSERT INTO BASE_STORAGECLASS VALUES (5, 'STCE', 1, 0, ' ', ' ', ' ', 0)",
                 "INSERT INTO BASE_STORAGECLASS VALUES (6, 'STCF', 1, 0, ' ', ' ', ' ', 0)",
                 "INSERT INTO BASE_STGGROUP VALUES (1, 'GROUP')",
                 "INSERT INTO BASE_STGGRPCLASS VALUES (1, 5)",
                 "INSERT INTO BASE_MGTCLASS VALUES (3, 'MGCA', 0, 0, 30)",
                 "INSERT INTO BASE_MGTCLASS VALUES (7, 'MGCB', 0, 0, 70)",
                 "INSERT INTO BASE_MGTTRANS VALUES (3, 1, 5, 31, 0, 0, 0)",
                 "INSERT INTO BASE_MGTTRANS VALUES (7, 1, 5, 71, 0, 0, 0)",
                 "INSERT INTO BASE_MGTTRANS VALUES (7, 2, 6, 72, 0, 0, 0)",
                 "INSERT INTO BASE_COLLECTIONS VALUES (1, 'COLLA', 1, 3)",
                 "INSERT INTO BASE_VOLUMES VALUES (10, 'VOLE', 43981, 5, 1000000, 100000, 0, 1, 'A', 2, "
                 "'2026-01-01', ' ')",
                 "INSERT INTO BASE_VOLUMES VALUES (11, 'VOLX', 1, 5, 1000000, 100000, 0, 1, 'A', 2, "
                 "'2026-01-01', ' ')",
                 "INSERT INTO BASE_VOLUMES VALUES (12, 'VOLM', 0, 6, 1000000, 100000, 0, 1, 'A', 2, "
                 "'2026-01-01', ' ')",
                 "INSERT INTO BASE_MGTCLASS VALUES (8, 'MGCM', 0, 0, 80)",
                 "INSERT INTO BASE_MGTTRANS VALUES (8, 1, 6, 81, 0, 0, 0)",
             })
            ASSERT_EQ(Sql(sql), 0) << sql;
        ASSERT_EQ(LbsAssociateStgClsDevice(5, dm), 0);
        ASSERT_EQ(LbsAssociateStgClsDevice(6, testDm), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
        fs::create_directories(root + "/MEDIA/VOLM");

        // Object and the VOLM test write their files here. The directory has to exist first, since
        // opening an ofstream creates no directories.
        fs::create_directories(root + "/DRIVES/E/OBJ/00001/00");
        // The label's 0000ABCD is hexadecimal for 43981, the number in VOLE's catalogue row, so
        // drive and row agree. VOLX's row has 1 there, and no drive is labelled for it.
        LabelDrive(root, 'E', "VOLE", "0000ABCD");
        ASSERT_NO_FATAL_FAILURE(mounter.Start(kServer, "RCDB", root + "/notes"));
        ASSERT_NO_FATAL_FAILURE(AllocateMountControl("RCS", &control));
    }
    void TearDown() override
    {
        // The mounter goes first because it was started on this test's database and root, which
        // the base class tears down last.
        mounter.Stop();
        if (control)
            LbsDeallocateControl(control);
        OsDbTest::TearDown();
    }
    // An archived object on VOLE, bucket 0, and its file when content is given.
    void Object(const char *name, int mgtClass, double size, const char *file, const char *content)
    {
        // The size given here is what the catalogue expects, while content is what the drive
        // really holds. Size 9 with "short" makes a 5-byte file against 9 expected, and a null
        // content leaves a row without a file.
        ASSERT_EQ(LbsCatalogStoredObject(name, size, 1, static_cast<int16_t>(mgtClass), 5, 0), 0);
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
        ASSERT_EQ(Sql(std::string("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'A', OBJ_VOLUMEID = 10, OBJ_PATH = 0, "
                                  "OBJ_FILENAME = '") +
                      file + "' WHERE OBJ_OBJECTNAME = '" + name + "'"),
                  0);
        if (content)
            std::ofstream(root + "/DRIVES/E/OBJ/00001/00/" + file) << content;
    }
    // Collection 1 and management class 7 (class 5, then class 6 on VOLM) in the control block.
    void MigrationTables()
    {
        // The tables are linked by offsets taken with LbsCtlOffset, not by pointers, so they are
        // allocated from the control block itself.
        auto *collection = static_cast<LBS_COLLECTION *>(LbsControlAlloc(control, sizeof(LBS_COLLECTION)));
        auto *mgt = static_cast<LBS_MGTCLASS *>(LbsControlAlloc(control, sizeof(LBS_MGTCLASS)));
        auto *trans = static_cast<LBS_TRANSITION *>(LbsControlAlloc(control, 2 * sizeof(LBS_TRANSITION)));
        auto *volm = static_cast<LBS_VOLUME *>(LbsControlAlloc(control, sizeof(LBS_VOLUME)));
        ASSERT_TRUE(collection && mgt && trans && volm);
        *collection = LBS_COLLECTION{1, "COLLA", 1, 0, 7, {}};
        // The two steps lie next to each other in step order and match the rows SetUp inserted:
        // class 5 with 71, then class 6 with 72.
        trans[0] = LBS_TRANSITION{7, 1, 5, LBS_STC_LOCAL, 0, 71, 0, 0, 0};
        trans[1] = LBS_TRANSITION{7, 2, 6, LBS_STC_LOCAL, 0, 72, 0, 0, 0};
        mgt->usMgtClassId = 7;
        std::strcpy(mgt->szName, "MGCB");
        mgt->usTransitionCount = 2;
        mgt->oTransitions = LbsCtlOffset(control, trans);
        // Id, label and class repeat VOLM's row from SetUp, so that control block and catalogue
        // mean the same volume.
        volm->lVolumeId = 12;
        std::strcpy(volm->szLabel, "VOLM");
        volm->usStgClassId = 6;
        volm->usBuckets = 2;
        control->usCollectionCount = 1;
        control->oCollectionTable = LbsCtlOffset(control, collection);
        control->usMgtClassCount = 1;
        control->oMgtClassTable = LbsCtlOffset(control, mgt);
        control->ulVolumeCount = 1;
        control->oVolumeTable = LbsCtlOffset(control, volm);
    }
    // A volume thread's run over VOLE with this fixture's control block and mount area.
    void PrepareRun(kqz::rc::RecoveryOptions &options, kqz::rc::VolumeRun &run, RecordedProgress &progress)
    {
        options.server = kServer;
        options.report = kReport;
        // The run keeps pointers to options and progress, so both must outlive it. A test may
        // still change options after this helper, as the one that sets deleteRows does.
        run.options = &options;
        run.control = control;
        run.area = mounter.area();
        run.progress = &progress;
        LBS_VOLUMEINFO v{};
        ASSERT_EQ(LbsQueryVolumeInfoByName("VOLE", &v), 0);
        run.volumes.push_back(v);
    }
    std::string Report() const
    {
        // kReport is relative to the root, so LOG\SYNC.DAT is read as LOG/SYNC.DAT below it. A
        // report that does not exist yet reads as an empty string.
        std::ifstream in(root + "/LOG/SYNC.DAT");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::size_t Count(const std::string &text, const std::string &what)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Fills in just the label and the storage class and leaves the rest of the volume information
    // zero. The members list, banner and progress are handed in again on a further call, so what
    // one call left in them is still there for the next.
    int16_t Sync(const char *label, uint32_t deleteRows, const char *lower = "", const char *upper = "",
                 int16_t stgClass = 5)
    {
        LBS_VOLUMEINFO v{};
        std::strcpy(v.vol.szLabel, label);
        v.vol.sStgClassID = stgClass;
        return LbsSyncronizeVolume(
            &v, 0, control, mounter.area(), &list, kReport,
            [](void *self, uint32_t msg, uint32_t value) {
                // The lambda captures nothing; the fixture travels as the argument after it and
                // comes back as self.
                static_cast<VolumeSync *>(self)->progress.emplace_back(msg, value);
            },
            this, lower, upper, &banner, deleteRows);
    }

    TestMounter mounter;
    LBS_CONTROL *control = nullptr;
    // Head of the migrated objects a Sync hands back. The test that receives them frees them with
    // LbsFreeMigrationList.
    LBS_MIGRATION_NODE *list = nullptr;
    // Zero before the first Sync of a test. The calls share it, which is how a second volume knows
    // that the run's banner is already written.
    uint32_t banner = 0;
    // Messages in the order they came. Sync does not clear them, so a test that looks at front()
    // after a further call has to clear them itself.
    std::vector<std::pair<uint32_t, uint32_t>> progress;
};

// Four rows cover the outcomes: GOOD matches its 4 bytes, SIZE has 5 of 9, and GONE and MIGR have
// no file. The management class separates the last two: class 3 ends at storage class 5, so GONE
// is lost, while class 7 goes on to class 6, so MIGR may have moved there.
TEST_P(VolumeSync, ReportsWrongSizesAndLostFilesAndHandsBackTheMigrated)
{
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.GOOD", 3, 4, "GOOD0001.DAT", "good"));
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.SIZE", 3, 9, "SIZE0001.DAT", "short"));
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.GONE", 3, 7, "GONE0001.DAT", nullptr));
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.MIGR", 7, 8, "MIGR0001.DAT", nullptr));

    ASSERT_EQ(Sync("VOLE", 1), 0);
    const std::string report = Report();
    EXPECT_EQ(Count(report, "***  Recovery RUN "), 1u);
    EXPECT_EQ(Count(report, "FILE SIZE ERROR"), 1u);
    EXPECT_NE(report.find("File Size: 5  Expected Size: 9"), std::string::npos) << report;
    EXPECT_EQ(Count(report, "NOT FOUND"), 1u);
    EXPECT_NE(report.find("ObjectName: OBJ.GONE"), std::string::npos);
    EXPECT_NE(report.find("Management Class: MGCA"), std::string::npos);
    EXPECT_NE(report.find("OBJECT ROW DELETED"), std::string::npos);
    EXPECT_EQ(report.find("OBJ.MIGR"), std::string::npos) << "a missing file of an earlier class is no finding";
    LBS_OBJECTROW row{};
    EXPECT_EQ(LbsQueryObjectCatalogRetrieve("OBJ.GONE", &row), LBS_SQL_NOT_FOUND);
    EXPECT_EQ(LbsQueryObjectCatalogRetrieve("OBJ.SIZE", &row), 0) << "a wrong size keeps its row";

    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->pRow->szObjectName, "OBJ.MIGR");
    EXPECT_EQ(list->pRow->sMgtClassId, 7);
    EXPECT_EQ(list->pNext, nullptr);
    LbsFreeMigrationList(&list);

    // The count, then one step per row found or reported missing.
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), std::make_pair(LBS_SYNC_MSG_COUNT, 4u));
    // One count message and three steps, for GOOD, SIZE and GONE. MIGR is counted among the 4 rows
    // but gets no step, since it is neither found nor reported.
    EXPECT_EQ(progress.size(), 4u);

    // A second volume of the same run writes no second banner; without the delete flag
    // the lost row stays.
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.LOST", 3, 7, "LOST0001.DAT", nullptr));
    ASSERT_EQ(Sync("VOLE", 0), 0);
    // The count covers the whole file, so 1 means that the first call's banner is still there and
    // the second call added none.
    EXPECT_EQ(Count(Report(), "***  Recovery RUN "), 1u);
    EXPECT_EQ(LbsQueryObjectCatalogRetrieve("OBJ.LOST", &row), 0);
    LbsFreeMigrationList(&list);

    // Starts at 9 so that a query that wrote nothing could not pass for a count of zero.
    uint16_t mounts = 9;
    ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
    EXPECT_EQ(mounts, 0) << "an online volume is read as it stands";
}

TEST_P(VolumeSync, TimeBoundsOfTheWrongLengthAreIgnoredAndMalformedOnesRefused)
{
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.SIZE", 3, 9, "SIZE0001.DAT", "short"));
    // The lower bound lies after the upper one. Had these bounds been applied, no row could match
    // and the size error would be missing.
    ASSERT_EQ(Sync("VOLE", 0, "2026-01-01-00.00.00.00000", "1999-01-01-00.00.00.00000"), 0);
    EXPECT_EQ(Count(Report(), "FILE SIZE ERROR"), 1u) << "25-character bounds leave the window open";
    // This bound has the full 26 characters, so it is not skipped for its length, and the X in the
    // last place gets it refused.
    EXPECT_EQ(Sync("VOLE", 0, "2026-01-01-00.00.00.00000X"), LBSERR_BAD_TIMESTAMP);
    // An upper bound before every creation selects nothing.
    progress.clear();
    ASSERT_EQ(Sync("VOLE", 0, "", "1999-01-01-00.00.00.000000"), 0);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front().second, 0u);
}

// The two labels fail at different points. VOLX has a catalogue row but no drive that holds it, so
// it gets as far as a line in the report; NOSUCH has no row at all, so the catalogue lookup fails.
TEST_P(VolumeSync, AVolumeThatCannotBeReadGetsItsLineAndAnUnknownLabelFails)
{
    // The mount manager's answer is the result (0 when it answered "not available").
    (void)Sync("VOLX", 0);
    EXPECT_NE(Report().find("*** Volume VOLX  Not found or was not available"), std::string::npos) << Report();
    EXPECT_EQ(Sync("NOSUCH", 0), LBSERR_DATABASE);
}

TEST_P(VolumeSync, AVolumeThisCallMountedIsDismountedAgain)
{
    // VOLM is in a drive but not mounted: the call mounts it, reads it and lets it go.
    ASSERT_EQ(LbsCatalogStoredObject("OBJ.ONM", 9, 1, 8, 6, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'A', OBJ_VOLUMEID = 12, OBJ_PATH = 0, "
                  "OBJ_FILENAME = 'ONM00001.DAT' WHERE OBJ_OBJECTNAME = 'OBJ.ONM'"),
              0);
    std::ofstream(root + "/DRIVES/E/OBJ/00001/00/ONM00001.DAT") << "short";
    // Sync assumes class 5, so VOLM's class 6 is passed, with empty time bounds before it.
    ASSERT_EQ(Sync("VOLM", 0, "", "", 6), 0);
    EXPECT_NE(Report().find("File Size: 5  Expected Size: 9"), std::string::npos) << Report();
    uint16_t mounts = 9;
    ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
    EXPECT_EQ(mounts, 0);
}

TEST_P(VolumeSync, TheVolumeThreadEndsOneVolumeAt99AndNamesTheReport)
{
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.SIZE", 3, 9, "SIZE0001.DAT", "short"));
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.GOOD", 3, 4, "GOOD0001.DAT", "good"));
    // This local hides the fixture's member of the same name, which only Sync's callback fills.
    RecordedProgress progress;
    kqz::rc::RecoveryOptions options;
    kqz::rc::VolumeRun run;
    ASSERT_NO_FATAL_FAILURE(PrepareRun(options, run, progress));
    run.resultsText = "RESULTS";
    kqz::rc::LbsRecoveryThread(run);
    // The braces make a vector with the single element 99, so exactly one percentage is expected
    // for the one volume.
    EXPECT_EQ(progress.percents, std::vector<uint32_t>{99});
    EXPECT_EQ(progress.toProcess, 2u);
    EXPECT_EQ(progress.processed, 2u);
    EXPECT_EQ(progress.messages, std::vector<std::string>{"RESULTS LOG\\SYNC.DAT."});
    EXPECT_EQ(progress.closed, 1u);
    EXPECT_EQ(Report().find("CHECK Migrated Objects"), std::string::npos) << "nothing to check, no heading";
}

// The first line of the mounter's notes that begins with the word, or empty.
std::string NoteLine(const std::string &notes, const std::string &word)
{
    // Opens the file anew on each call, so a caller can poll it while the mounter is writing. The
    // space after the word keeps a longer word with the same beginning from matching, and a
    // missing file gives an empty result.
    std::ifstream in(notes);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(word + " ", 0) == 0)
            return line;
    return {};
}

TEST_P(VolumeSync, TheOperatorDeletingTheNextVolumesRequestEndsThatObjectsSearch)
{
    // Management class 7 goes from class 5 (VOLE) on to class 6, whose volume VOLM is
    // on no shelf: the search asks the operator, who deletes the request.
    fs::remove_all(root + "/MEDIA/VOLM");
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.MIGR", 7, 8, "MIGR0001.DAT", nullptr));
    ASSERT_NO_FATAL_FAILURE(MigrationTables());
    RecordedProgress progress;
    kqz::rc::RecoveryOptions options;
    kqz::rc::VolumeRun run;
    ASSERT_NO_FATAL_FAILURE(PrepareRun(options, run, progress));
    // The operator: waits for the offline notice for VOLM, then deletes the request (the
    // mounter routes a cancel). The volume thread runs on this thread, which uses the database.
    std::string offline;
    std::thread operatorSide([&] {
        const auto end = std::chrono::steady_clock::now() + 30s;
        // Polls every 10 ms for at most 30 seconds, so that a missing notice ends this thread. The
        // test reads offline only after the join, so the string needs no lock.
        while ((offline = NoteLine(mounter.notes(), "offline")).empty() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        if (offline.empty())
            return;
        // "offline " is 8 characters long, so the mount id starts at index 8; stoul stops at the
        // first character that is no digit.
        const unsigned long mountId = std::stoul(offline.substr(8));
        const std::string init = NoteLine(mounter.notes(), "init");
        // The window is the second field after "init ". In "init 77 1234" the search from index 5
        // finds the space at 7, and the number is read from index 8.
        const unsigned long window = std::stoul(init.substr(init.find(' ', 5) + 1));
        // The mount id goes into the low 16 bits and the cancel code into the high 16.
        WinPostMsg(static_cast<HWND>(window), WM_USER + 1, MPFROMLONG(mountId | (MNT_CANCEL << 16)), MPVOID);
    });
    kqz::rc::LbsRecoveryThread(run);
    operatorSide.join();
    EXPECT_FALSE(offline.empty()) << "no offline notice";

    const std::string report = Report();
    EXPECT_NE(report.find("Checked for migration of OBJ.MIGR on"), std::string::npos) << report;
    EXPECT_NE(report.find("but volume not available."), std::string::npos) << report;
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsQueryObjectCatalogRetrieve("OBJ.MIGR", &row), 0);
    EXPECT_EQ(row.lVolumeId, 10) << "the row stays as it was";
}

// MEDIA/VOLM stays in place here, so the next class can be mounted and searched. The object is on
// neither volume, which makes it lost rather than unchecked, and its row may go.
TEST_P(VolumeSync, AnObjectNotFoundOnItsNextClassLosesItsRowWithTheRecoveryValue)
{
    ASSERT_NO_FATAL_FAILURE(Object("OBJ.LOST", 7, 8, "LOST0001.DAT", nullptr));
    ASSERT_NO_FATAL_FAILURE(MigrationTables());
    RecordedProgress progress;
    kqz::rc::RecoveryOptions options;
    kqz::rc::VolumeRun run;
    ASSERT_NO_FATAL_FAILURE(PrepareRun(options, run, progress));
    options.deleteRows = true;
    kqz::rc::LbsRecoveryThread(run);
    const std::string report = Report();
    EXPECT_NE(report.find("and object Not Found"), std::string::npos) << report;
    EXPECT_NE(report.find("Recovery     OBJECT ROW DELETED"), std::string::npos) << report;
    LBS_OBJECTROW row{};
    EXPECT_EQ(LbsQueryObjectCatalogRetrieve("OBJ.LOST", &row), LBS_SQL_NOT_FOUND);
    uint16_t mounts = 9;
    ASSERT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
    EXPECT_EQ(mounts, 0) << "the searched volume is dismounted";
}

INSTANTIATE_TEST_SUITE_P(Backends, VolumeSync, KQZ_DB_BACKENDS, BackendName);

} // namespace
