// Migration passes that send objects to other object servers, in one process
// on both backends: the migrator's moves as the running migrator binds them,
// a library server that answers the connect, new-location and end-of-
// transaction orders, a second object server OBJSRV2 served through the real
// dispatch (its own database, control block and staging area on T:), and
// object servers 3 and 5 that only take the objects.
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbtrace.h"
#include "kqzolbmg.h"
#include "migdispatch.h"
#include "migpass.h"
#include "migvolumes.h"
#include "osdbtest.h"
#include "peers.h"
#include "stagetest.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Management classes whose objects leave class 4 after a day for a class of
// another object server: 21 for server 3, 22 for server 5, 23 for OBJSRV2.
std::vector<std::string> RemoteDefinitions()
{
    // Classes 21, 22 and 23 share one shape: step 1 keeps the object in class 4 for one day, step
    // 2 names a class on another server. An object five days in class 4 is therefore past step 1,
    // and class 21 sends it to class 7, whose row names server 3. Class 6, the target of class 23,
    // is not inserted here, so it has to exist already.
    return {
        "INSERT INTO BASE_OBJSERVERS VALUES (3, 'OBJSRV3', 30)",
        "INSERT INTO BASE_OBJSERVERS VALUES (5, 'OBJSRV5', 50)",
        "INSERT INTO BASE_STORAGECLASS VALUES (7, 'REM3', 2, 3, 'COLLA', 'MGCA', 'FIXED', 70)",
        "INSERT INTO BASE_STORAGECLASS VALUES (9, 'REM5', 2, 5, 'COLLA', 'MGCA', 'FIXED', 90)",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 7)",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 9)",
        "INSERT INTO BASE_MGTCLASS VALUES (21, 'MGR3', 0, 0, 210)",
        "INSERT INTO BASE_MGTTRANS VALUES (21, 1, 4, 211, 1, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (21, 2, 7, 212, 0, 0, 0)",
        "INSERT INTO BASE_MGTCLASS VALUES (22, 'MGR5', 0, 0, 220)",
        "INSERT INTO BASE_MGTTRANS VALUES (22, 1, 4, 221, 1, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (22, 2, 9, 222, 0, 0, 0)",
        "INSERT INTO BASE_MGTCLASS VALUES (23, 'MGR2', 0, 0, 230)",
        "INSERT INTO BASE_MGTTRANS VALUES (23, 1, 4, 231, 1, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (23, 2, 6, 232, 0, 0, 0)",
    };
}

// The library server is a member but is not started by SetUp: each test starts it itself, because
// one of them needs it to be absent. The three object servers run in every test.
class RemoteMigration : public MountedStageDbTest {
protected:
    RemoteMigration() : MountedStageDbTest("RMTSRV", "RMTDB", "RMT") {}
    std::vector<std::string> MoreDefinitions() const override { return RemoteDefinitions(); }
    void SetUp() override
    {
        MountedStageDbTest::SetUp();
        // A fatal assertion or a skip in the base SetUp returns only from that function, so it has
        // to be checked here before its control block and area are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The moves reach the control block through mig, the pass through its own pointer in
        // Pass(); both have to be the same block.
        mig.links.pControl = control;
        mig.pArea = mounter.area();
        // The window number contains the process id, so test processes running side by side use
        // different numbers: process 1234 gets 101234.
        mig.hwndMonitor = 100000u + static_cast<uint32_t>(DosQueryPid());
        mig.pidMonitor = DosQueryPid();
        ASSERT_EQ(LbsCreateOperatorMsgQueue(mig.hwndMonitor, &queue_), NO_ERROR);
        ASSERT_EQ(LbsIsoConnect("RMTMIGR", &mig.links.pConn), 0);
        ASSERT_TRUE(objsrv2.Start("OBJSRV2", root, target, Definitions()));
        ASSERT_TRUE(objsrv2.ok());
        ASSERT_TRUE(objsrv3.Start("OBJSRV3", log));
        ASSERT_TRUE(objsrv5.Start("OBJSRV5", log));
    }
    // This also runs when SetUp gave up early or a test never started the library server, so the
    // partners are stopped whether or not they were started, while the connection and the queue
    // are released only if they exist. The servers stop before this side's connection goes.
    void TearDown() override
    {
        library.partner.Stop();
        objsrv5.partner.Stop();
        objsrv3.partner.Stop();
        objsrv2.Stop();
        if (mig.links.pConn)
            LbsIsoDisconnect(mig.links.pConn);
        RunProgram("KQZOLIIK");
        if (queue_)
            DosCloseQueue(queue_);
        MountedStageDbTest::TearDown();
    }

    // One pass of the migrator over what is due.
    void Pass()
    {
        // The volumes are new for each pass, so nothing they hold carries over to the next one.
        // They are declared before the actions and the pass, and so outlive both; the pass keeps
        // only a pointer to the actions.
        kqz::mig::CycleVolumes volumes;
        const kqz::mig::MigrationActions actions = kqz::mig::MigratorActions(mig, volumes);
        kqz::mig::MigrationPass pass;
        pass.control = control;
        pass.pidMonitor = mig.pidMonitor;
        pass.hwndMonitor = mig.hwndMonitor;
        pass.actions = &actions;
        pass.windowRunOut = [] { return false; };
        ULONG shutdown = 0, disabled = 0;
        HISO reply = nullptr;
        // The assertion returns only from this helper, which is why the tests wrap each call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(LbsPerformMigrations(pass, &shutdown, &disabled, &reply), 0);
    }
    // A staged object of the management class, a day past its storage class.
    void StageDue(const std::string &name, int16_t mgt, const std::string &data = "bytes")
    {
        ASSERT_NO_FATAL_FAILURE(Store(name, data, mgt, kLocalClass));
        // An action date of yesterday makes the object due, and five days in class 4 exceed the
        // one day of step 1 in classes 21 to 23. The name in the WHERE clause leaves the other
        // objects' dates alone.
        ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_ACTIONDATE = '" + DateDaysAgo(1) + "', OBJ_STGCLASSDATE = '" +
                      DateDaysAgo(5) + "', OBJ_MGTCLASSDATE = '" + DateDaysAgo(5) + "' WHERE OBJ_OBJECTNAME = '" +
                      name + "'"),
                  kqz::sql::kOk);
    }
    // An archived object on VOLE, due the same way.
    void ArchiveDue(const std::string &name, int16_t mgt, const std::string &data)
    {
        // The file name is fixed, so a test can have one archived object only; a second would
        // share the first one's read-only file.
        const std::string host = VolumeHostPath(root, 'E', 1, "REMOTE01.DAT");
        fs::create_directories(fs::path(host).parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are written
        // before the file is made read-only.
        std::ofstream(host, std::ios::binary) << data;
        fs::permissions(host, fs::perms::owner_read);
        // The row is written directly, without a destager run: status 'A', volume 10, and a length
        // taken from the data so that row and file agree.
        ASSERT_EQ(Sql("INSERT INTO BASE_OBJECTS VALUES ('" + name + "', 1, " + std::to_string(mgt) +
                      ", 4, 10, 1, 'REMOTE01.DAT', 0, 'A', " + std::to_string(data.size()) +
                      ", CURRENT TIMESTAMP, CURRENT TIMESTAMP, '" + DateDaysAgo(1) + "', '" + DateDaysAgo(5) + "', '" +
                      DateDaysAgo(5) + "', 0, 1, '')"),
                  kqz::sql::kOk);
    }
    static char Status(const std::string &name)
    {
        LBS_OBJECTROW row{};
        // Any answer of the query other than 0 also gives 0, the null character and not the digit,
        // so 0 stands for an object whose row could not be read.
        return LbsQueryObjectCatalogRetrieve(name.c_str(), &row) == 0 ? row.chStatus : 0;
    }
    // What OBJSRV2 holds of an object: its status (0: no row) and its staged bytes.
    std::pair<char, std::string> AtObjsrv2(const std::string &name)
    {
        char status = 0;
        // Status reads the database of the server it runs under, so the query has to go through
        // Run to see OBJSRV2's catalogue instead of this one's. The result is used right
        // afterwards, which relies on Run returning only when the call is done.
        objsrv2.Run([&] { status = Status(name); });
        // A file that is missing reads as an empty string, so a withdrawn object compares equal to
        // status 0 with no bytes.
        std::ifstream in(root + "/DRIVES/T/STAGE/00001." + name, std::ios::binary);
        return {status, std::string(std::istreambuf_iterator<char>(in), {})};
    }
    std::vector<std::string> OperatorMessages() { return peers::OperatorTexts(queue_); }
    std::vector<std::string> TransitionFiles() const
    {
        std::vector<std::string> files;
        // Only this server's staging area on S: is searched. A name ending in '!' belongs to a
        // change still under way, so the tests expect none after a pass, whether the move
        // succeeded or was rolled back.
        for (const auto &e : fs::directory_iterator(root + "/DRIVES/S/STAGE"))
            if (e.path().string().back() == '!')
                files.push_back(e.path().filename().string());
        return files;
    }

    LBS_MIGRATOR mig;
    // Declared before the servers that write to it, so it is destroyed after them. As they share
    // it, its lines show the order of events across servers.
    peers::Log log;
    peers::Library library;
    peers::SecondServer objsrv2;
    peers::Receiver objsrv3, objsrv5;

private:
    HQUEUE queue_ = 0;
};

// For each object the order is fixed: the receiving server takes the data, the library server
// learns the new location, and only then does the transaction end.
TEST_P(RemoteMigration, CandidatesForTwoServersShareOneLibrarySession)
{
    ASSERT_TRUE(library.Start("LIBSRV", log));
    ASSERT_NO_FATAL_FAILURE(StageDue("A.TO3", 21));
    ASSERT_NO_FATAL_FAILURE(StageDue("B.TO5", 22));
    ASSERT_NO_FATAL_FAILURE(Pass());
    // One library session around both, each server's work together, the
    // disconnect after the last.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "LIBSRV: connect 0",
                               "LIBSRV: connect 2",
                               "OBJSRV3: migrate A.TO3",
                               "LIBSRV: location A.TO3 at OBJSRV3",
                               "LIBSRV: end of transaction",
                               "OBJSRV5: migrate B.TO5",
                               "LIBSRV: location B.TO5 at OBJSRV5",
                               "LIBSRV: end of transaction",
                               "LIBSRV: connect 1",
                           }));
    for (const char *name : {"A.TO3", "B.TO5"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Status(name), 0) << "a staged-only object loses its row";
        EXPECT_FALSE(fs::exists(Staged(name)));
    }
    EXPECT_TRUE(TransitionFiles().empty());
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
}

TEST_P(RemoteMigration, AnUnreachableLibraryServerSuspendsOnlyTheRemoteCandidates)
{
    // No library server runs. A local candidate (class 3, reevaluated) goes on.
    ASSERT_NO_FATAL_FAILURE(StageDue("A.TO3", 21));
    ASSERT_NO_FATAL_FAILURE(StageDue("B.TO5", 22));
    // It gets the same dates as the remote ones, so only its management class makes it a local
    // candidate.
    ASSERT_NO_FATAL_FAILURE(StageDue("C.LOCAL", kLocalMgt));
    ASSERT_NO_FATAL_FAILURE(Pass());
    std::vector<std::string> told;
    for (const std::string &t : OperatorMessages())
        if (t.find("library server LIBSRV") != std::string::npos)
            told.push_back(t);
    EXPECT_EQ(told.size(), 1u) << "one attempt per pass";
    // OBJSRV3 and OBJSRV5 are running, so an empty log shows that the library session is needed
    // before any object is sent.
    EXPECT_TRUE(log.Lines().empty()) << "no object server was opened";
    EXPECT_EQ(Status("A.TO3"), 'S');
    EXPECT_EQ(Status("B.TO5"), 'S');
    // StageDue set the action date to yesterday, so a date after today can only come from this
    // pass.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'C.LOCAL' AND OBJ_ACTIONDATE > '" +
                     DateDaysAgo(0) + "'"),
              1)
        << "the local candidate was reevaluated";
    EXPECT_EQ(ReadHost(Staged("A.TO3")), "bytes");
    EXPECT_TRUE(TransitionFiles().empty());
}

TEST_P(RemoteMigration, ALibraryServerThatRefusesTheConnectIsLeftAtOnce)
{
    ASSERT_TRUE(library.Start("LIBSRV", log));
    library.connectResult = 7051;
    ASSERT_NO_FATAL_FAILURE(StageDue("A.TO3", 21));
    ASSERT_NO_FATAL_FAILURE(StageDue("B.TO5", 22));
    ASSERT_NO_FATAL_FAILURE(Pass());
    // The second candidate adds no line: the refusal of the first suspends it for the rest of the
    // pass.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"LIBSRV: connect 0", "LIBSRV: connect 1"}))
        << "disconnected after the refusal, not asked again in the pass";
    EXPECT_EQ(Status("A.TO3"), 'S');
    EXPECT_EQ(Status("B.TO5"), 'S');
    // The next pass tries again.
    library.connectResult = 0;
    log.Clear();
    // Nothing is made due again: the suspended objects kept yesterday's action date, and the
    // suspension ended with the pass.
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(Status("A.TO3"), 0);
    EXPECT_EQ(Status("B.TO5"), 0);
}

TEST_P(RemoteMigration, TheOtherServerHoldsWhatThisOneGaveUp)
{
    ASSERT_TRUE(library.Start("LIBSRV", log));
    ASSERT_NO_FATAL_FAILURE(StageDue("A.STAGED", 23, "staged bytes"));
    ASSERT_NO_FATAL_FAILURE(ArchiveDue("B.ARCHIVED", 23, "archived bytes"));
    ASSERT_NO_FATAL_FAILURE(Pass());
    // Both arrive staged, with status 'S', although one of them left a volume with status 'A'.
    EXPECT_EQ(AtObjsrv2("A.STAGED"), std::make_pair('S', std::string("staged bytes")));
    EXPECT_EQ(AtObjsrv2("B.ARCHIVED"), std::make_pair('S', std::string("archived bytes")));
    EXPECT_EQ(Status("A.STAGED"), 0);
    EXPECT_FALSE(fs::exists(Staged("A.STAGED")));
    EXPECT_EQ(Status("B.ARCHIVED"), 'D') << "its volume file waits for the next pass";
    const std::string volumeFile = VolumeHostPath(root, 'E', 1, "REMOTE01.DAT");
    EXPECT_TRUE(fs::exists(volumeFile));
    // The first pass left the row as 'D' and still due, so this one takes it as a discard and
    // removes the file and then leaves no row.
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_FALSE(fs::exists(volumeFile));
    EXPECT_EQ(Status("B.ARCHIVED"), 0);
}

TEST_P(RemoteMigration, TheLibraryServerMayKeepACachedCopy)
{
    ASSERT_TRUE(library.Start("LIBSRV", log));
    library.keepCopy = true;
    ASSERT_NO_FATAL_FAILURE(StageDue("A.CACHED", 23, "kept near"));
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(Status("A.CACHED"), 0);
    EXPECT_FALSE(fs::exists(Staged("A.CACHED")));
    const std::string cached = root + "/DRIVES/S/STAGE/A.CACHED." + library.cacheName;
    EXPECT_EQ(ReadHost(cached), "kept near");
    // Being writable sets the copy apart from a staged object, which stays read-only, as the next
    // test checks.
    EXPECT_TRUE(Writable(cached)) << "a cached copy the purger may take";
}

TEST_P(RemoteMigration, AFailedNewLocationWithdrawsTheRemoteCopy)
{
    ASSERT_TRUE(library.Start("LIBSRV", log));
    // The refusal comes after OBJSRV2 has taken the object, so there are two things to undo: the
    // change in the local catalogue and the copy on the other server.
    library.locationResult = 7001;
    ASSERT_NO_FATAL_FAILURE(StageDue("A.BACK", 23, "stays here"));
    ASSERT_NO_FATAL_FAILURE(Pass());
    EXPECT_EQ(Status("A.BACK"), 'S') << "the local change rolled back";
    EXPECT_EQ(ReadHost(Staged("A.BACK")), "stays here");
    EXPECT_FALSE(Writable(Staged("A.BACK")));
    EXPECT_TRUE(TransitionFiles().empty());
    EXPECT_EQ(AtObjsrv2("A.BACK"), std::make_pair(char(0), std::string())) << "OBJSRV2 discarded its copy";
}

// Runs each test above once per database backend; without it, none of the TEST_P bodies would run.
INSTANTIATE_TEST_SUITE_P(Backends, RemoteMigration, KQZ_DB_BACKENDS, BackendName);

} // namespace
