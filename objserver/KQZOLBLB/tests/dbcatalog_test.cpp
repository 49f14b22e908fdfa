// The object catalogue statements and the claims of fetch-for-update.
#include "osdbtest.h"

#include "kqz/dos_sem.h"
#include "kqz/timestamp.h"
#include "kqz/sql.h"
#include "kqzlbfile.h"
#include "kqzprb.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kqz;
using namespace kqz::sql;

namespace {

class OsDbCatalog : public OsDbTest {
protected:
    void Store(const char *name, double size = 10)
    {
        ASSERT_EQ(LbsCatalogStoredObject(name, size, 1, 1, 1, 0), 0) << name;
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    }
    double SizeOf(const char *name)
    {
        LBS_OBJECTROW row{};
        return LbsQueryObjectCatalogRetrieve(name, &row) == 0 ? row.dSize : -1;
    }
};

TEST_P(OsDbCatalog, StoringACataloguedNameReplacesItsRowInTheCallersUnit)
{
    Store("PART1", 10);
    ASSERT_EQ(LbsCatalogStoredObject("PART1", 20, 1, 1, 1, 0), 0);
    ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
    EXPECT_EQ(SizeOf("PART1"), 10);
    ASSERT_EQ(LbsCatalogStoredObject("PART1", 5000000000.0, 1, 1, 1, 0), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    EXPECT_EQ(SizeOf("PART1"), 5000000000.0);
}

TEST_P(OsDbCatalog, UnknownObjectsAnswerTheirCodes)
{
    LBS_OBJECTROW row;
    std::memset(&row, 0xAB, sizeof row);
    EXPECT_EQ(LbsQueryObjectCatalogRetrieve("NOSUCH", &row), 100);
    LBS_OBJECTROW zero{};
    EXPECT_EQ(std::memcmp(&row, &zero, sizeof row), 0);
    EXPECT_EQ(LbsFetchNLockObjectRowDestage("NOSUCH", &row), LBSERR_DESTAGE_NOT_FOUND);
    EXPECT_EQ(LbsFetchNLockObjectRowDiscard("NOSUCH", &row), 100);
    // No claim stays behind for an object that is not there.
    EXPECT_EQ(LbsCommitUnitOfWork(), 0);
    StatementText st("SELECT COUNT(*) FROM BASE_CLAIMS");
    Query q(st);
    int32_t n = -1;
    ASSERT_EQ(q.SelectOne(), kOk);
    q.GetInt(0, n);
    EXPECT_EQ(n, 0);
    // A positioned update without its fetch.
    EXPECT_EQ(LbsUpdateObjectRowDiscard('D'), LBS_SQL_CURSOR_NOT_OPEN);
}

// An object a client names that is not there is an answer, not a problem:
// its fetch is a detail record, kept only where the level keeps details and
// never an error record (which always goes out, to the system log too).
TEST_P(OsDbCatalog, AFetchThatFindsNoRowIsNoProblemReport)
{
    struct Case {
        ULONG level;
        bool kept;
    };
    for (const Case c : {Case{1, false}, Case{4, true}}) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        const std::string log = root + "/LOG/" PRB_LOG_FILE;
        std::filesystem::remove(log);
        ULONG level = c.level;
        ASSERT_EQ(UtlPrbStrt("DAZE", &level), 0u);
        LBS_OBJECTROW row{};
        EXPECT_EQ(LbsQueryObjectCatalogRetrieve("NOSUCH", &row), 100);
        EXPECT_EQ(UtlPrbStop(), 0u);
        std::ifstream in(log);
        int notFound = 0;
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f(1);
            for (char ch : line) {
                if (ch == '|')
                    f.emplace_back();
                else
                    f.back() += ch;
            }
            ASSERT_GE(f.size(), 12u) << line;
            if (f[2] != "9861")
                continue;
            EXPECT_EQ(std::stoul(f[3]) & PRB_SEV_ERROR, 0u) << line;
            notFound += f[11] == "100";
        }
        EXPECT_EQ(notFound, c.kept ? 1 : 0);
    }
}

TEST_P(OsDbCatalog, FetchForUpdateAndItsUpdateWriteTheRow)
{
    Store("PART1");
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowMigrate("PART1", &row), 0);
    EXPECT_EQ(row.chStatus, 'S');
    EXPECT_FALSE(InUnitOfWork()); // the claim's own unit is committed
    row.lVolumeId = 7;
    std::memcpy(row.szFileName, "ABCDEFGH.IJK", 13);
    std::memcpy(row.achActionDate, "2030-01-01", 10);
    std::memcpy(row.achStgClassDate, "2026-01-01", 10);
    ASSERT_EQ(LbsUpdateObjectRowMigrate(&row), 0);
    EXPECT_EQ(LbsUpdateObjectRowMigrate(&row), LBS_SQL_CURSOR_NOT_OPEN); // closed by the update
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    LBS_OBJECTROW back{};
    ASSERT_EQ(LbsQueryObjectCatalogRetrieve("PART1", &back), 0);
    EXPECT_EQ(back.lVolumeId, 7);
    EXPECT_STREQ(back.szFileName, "ABCDEFGH.IJK");
    // The discard forms set the status (and the migrate form the storage class).
    ASSERT_EQ(LbsFetchNLockObjectRowMigrate("PART1", &row), 0);
    ASSERT_EQ(LbsUpdateObjectMigrateDiscard(9), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    ASSERT_EQ(LbsQueryObjectCatalogRetrieve("PART1", &back), 0);
    EXPECT_EQ(back.chStatus, 'D');
    EXPECT_EQ(back.sStgClassId, 9);
    ASSERT_EQ(LbsFetchNLockObjectRowMigrate("PART1", &row), 0);
    ASSERT_EQ(LbsDeleteObjectRowMigrate(), 0);
    EXPECT_EQ(LbsQueryObjectCatalogRetrieve("PART1", &back), 100);
}

TEST_P(OsDbCatalog, MigrationCandidatesPageByName)
{
    const char *names[] = {"A1", "B'2", "C3", "D'4", "E5"};
    for (const char *n : names)
        Store(n);
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_ACTIONDATE = '2000-01-01'"), kOk);
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'D' WHERE OBJ_OBJECTNAME = 'C3'"), kOk);
    Store("F6"); // action date not come
    for (bool skip : {false, true}) {
        if (skip)
            setenv("KQZDISCARD", "1", 1);
        std::vector<std::string> got;
        std::string last;
        for (int page = 0; page < 10; ++page) {
            LBS_OBJECTROW rows[2];
            uint16_t n = 99;
            ASSERT_EQ(LbsQueryMigrationCandidates(last.c_str(), rows, sizeof(LBS_OBJECTROW), 0, 2, &n), 0);
            for (uint16_t i = 0; i < n; ++i)
                got.emplace_back(rows[i].szObjectName);
            if (n < 2)
                break;
            last = rows[n - 1].szObjectName;
        }
        std::vector<std::string> want = skip ? std::vector<std::string>{"A1", "B'2", "D'4", "E5"}
                                             : std::vector<std::string>{"A1", "B'2", "C3", "D'4", "E5"};
        EXPECT_EQ(got, want) << (skip ? "with KQZDISCARD" : "without");
    }
}

TEST_P(OsDbCatalog, DeletedFileRecordComesBackAsADiscardedCandidate)
{
    ASSERT_EQ(LbsCatalogDeleteObject(99, 1, 1, 1, 5, 3, "ABCDEFGH.IJK", 0, 0), 0);
    LBS_OBJECTROW rows[4];
    uint16_t n = 0;
    ASSERT_EQ(LbsQueryMigrationCandidates("", rows, sizeof(LBS_OBJECTROW), 0, 4, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(rows[0].chStatus, 'D');
    EXPECT_EQ(rows[0].lVolumeId, 3);
    EXPECT_EQ(std::strncmp(rows[0].szObjectName, LBS_DELETED_PREFIX, std::strlen(LBS_DELETED_PREFIX)), 0);
}

// A part of a class that keeps it for ever, discarded: due at once, so that
// the migrator's next pass removes it and its collection can go.
TEST_P(OsDbCatalog, DiscardedRowIsDueAtOnce)
{
    Store("PART1");
    ASSERT_EQ(kqz::sql::ExecuteImmediate("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'A', OBJ_ACTIONDATE = '9999-12-31'"),
              kOk);
    ASSERT_EQ(kqz::sql::Commit(), kOk);
    LBS_OBJECTROW rows[4];
    uint16_t n = 0;
    ASSERT_EQ(LbsQueryMigrationCandidates("", rows, sizeof(LBS_OBJECTROW), 0, 4, &n), 0);
    ASSERT_EQ(n, 0) << "not due before the discard";
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowDiscard("PART1", &row), 0);
    ASSERT_EQ(LbsUpdateObjectRowDiscard('D'), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    ASSERT_EQ(LbsQueryMigrationCandidates("", rows, sizeof(LBS_OBJECTROW), 0, 4, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(rows[0].chStatus, 'D');
    EXPECT_EQ(std::string(rows[0].szObjectName, std::strlen("PART1")), "PART1");
}

// Claims between processes. Each child opens the test's database itself.
TEST_P(OsDbCatalog, SecondFetchWaitsForTheClaimAndTimesOut)
{
    Store("PART1");
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "300", 1);
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowDiscard("PART1", &row), 0);
    // Held past the lock time-out: the other process answers -911. Meanwhile a third
    // process inserts and commits: the claim holds no database transaction open.
    pid_t waiter = ForkChild([&] {
        if (OpenDb() != kOk)
            return 2;
        LBS_OBJECTROW r{};
        return LbsFetchNLockObjectRowDiscard("PART1", &r) == LBS_SQL_TIMEOUT ? 0 : 3;
    });
    pid_t writer = ForkChild([&] {
        if (OpenDb(200) != kOk)
            return 2;
        if (LbsCatalogStoredObject("OTHER", 1, 1, 1, 1, 0) != 0)
            return 3;
        return LbsCommitUnitOfWork() == 0 ? 0 : 4;
    });
    EXPECT_EQ(WaitChild(writer), 0);
    EXPECT_EQ(WaitChild(waiter), 0);
    // Released by the end of the unit: the next fetch, while this one commits, succeeds.
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "5000", 1);
    pid_t second = ForkChild([&] {
        if (OpenDb() != kOk)
            return 2;
        LBS_OBJECTROW r{};
        if (LbsFetchNLockObjectRowDiscard("PART1", &r) != 0)
            return 3;
        if (r.chStatus != 'D')
            return 4; // saw the first process's committed update
        return LbsRollbackUnitOfWork() == 0 ? 0 : 5;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(LbsUpdateObjectRowDiscard('D'), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    EXPECT_EQ(WaitChild(second), 0);
}

TEST_P(OsDbCatalog, AKilledClaimersClaimIsBroken)
{
    Store("PART1");
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "2000", 1);
    pid_t claimer = ForkChild([&] {
        if (OpenDb() != kOk)
            return 2;
        LBS_OBJECTROW r{};
        if (LbsFetchNLockObjectRowDestage("PART1", &r) != 0)
            return 3;
        ::kill(::getpid(), SIGKILL);
        return 4;
    });
    EXPECT_EQ(WaitChild(claimer), 128 + SIGKILL);
    // A killed process's claims are taken over once its database session has ended too.
    ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowDestage("PART1", &row), 0);
    // The claim is now this process's own: its update writes.
    row.lVolumeId = 4;
    row.chStatus = 'A';
    std::memcpy(row.achActionDate, "2031-01-01", 10);
    EXPECT_EQ(LbsUpdateObjectRowDestage(&row), 0);
    EXPECT_EQ(LbsCommitUnitOfWork(), 0);
    uint32_t broken = 9;
    EXPECT_EQ(LbsBreakDeadClaims(&broken), 0);
    EXPECT_EQ(broken, 0u);
}

// The system hands an ended process's pid to a later process: a claim is its
// holder's only while the process with the pid started no later than the claim
// was made. A later process under the claimer's pid (a process started after
// the claim's time) neither keeps the claim from a fetch nor from the breakers;
// a process that started before the claim keeps it. A claim made here carries
// this process's own clock on both backends.
TEST_P(OsDbCatalog, AClaimIsNotKeptByALaterProcessUnderItsClaimersPid)
{
    // A process that runs until the test lets it go, however the test ends.
    struct Live {
        int go[2] = {-1, -1};
        pid_t pid = -1;
        Live()
        {
            if (pipe(go) != 0)
                return;
            pid = ForkChild([this] {
                close(go[1]);
                char c;
                return read(go[0], &c, 1) == 1 ? 0 : 1;
            });
            close(go[0]);
        }
        ~Live()
        {
            close(go[1]);
            if (pid > 0)
                (void)WaitChild(pid);
        }
    } later;
    ASSERT_GT(later.pid, 0);
    // The local stamp of a time this many seconds from now.
    auto stamp = [](int seconds) {
        const std::time_t t = std::time(nullptr) + seconds;
        std::tm tm{};
        localtime_r(&t, &tm);
        std::string s(kTimestampLen, '0');
        FormatTimestamp(s.data(), tm, 0);
        return s;
    };
    auto claim = [&](const std::string &name, int seconds) {
        return Sql("INSERT INTO BASE_CLAIMS (CLM_OBJECTNAME, CLM_PROCESS, CLM_STARTED) VALUES ('" + name + "', " +
                   std::to_string(later.pid) + ", '" + stamp(seconds) + "')");
    };
    auto unclaim = [] {
        const int32_t rc = Sql("DELETE FROM BASE_CLAIMS");
        return rc == kNotFound ? kOk : rc;
    };
    struct Case {
        const char *what;
        int claimedAt; // seconds from now that the live process's claim is dated
        bool reclaimable;
    };
    const Case cases[] = {
        {"claimed an hour before the process under its pid started", -3600, true},
        {"claimed a minute before it", -60, true},
        {"claimed after it started", 1, false},
    };
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "300", 1);
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "PART" + std::to_string(++n);
        Store(name.c_str());
        // Whoever meets the claim: a fetch for update.
        ASSERT_EQ(claim(name, c.claimedAt), kOk);
        LBS_OBJECTROW row{};
        EXPECT_EQ(LbsFetchNLockObjectRowDiscard(name.c_str(), &row), c.reclaimable ? 0 : LBS_SQL_TIMEOUT);
        ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
        ASSERT_EQ(unclaim(), kOk);
        // The sweep of the recovery and of the monitor.
        ASSERT_EQ(claim(name, c.claimedAt), kOk);
        uint32_t broken = 9;
        EXPECT_EQ(LbsBreakDeadClaims(&broken), 0);
        EXPECT_EQ(broken, c.reclaimable ? 1u : 0u);
        // The monitor's break of one processor that it saw end.
        ASSERT_EQ(unclaim(), kOk);
        ASSERT_EQ(claim(name, c.claimedAt), kOk);
        BOOL32 ended = 9;
        broken = 9;
        EXPECT_EQ(LbsBreakClaimsOfEndedProcess(static_cast<uint32_t>(later.pid), &ended, &broken), 0);
        EXPECT_EQ(ended, c.reclaimable ? 1 : 0);
        EXPECT_EQ(broken, c.reclaimable ? 1u : 0u);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), c.reclaimable ? 0 : 1);
        ASSERT_EQ(unclaim(), kOk);
    }
    // A claim of the later process's own among the ended one's: only the ended one's goes.
    ASSERT_EQ(claim("PART1", -3600), kOk);
    ASSERT_EQ(claim("PART2", 5), kOk);
    uint32_t broken = 9;
    EXPECT_EQ(LbsBreakDeadClaims(&broken), 0);
    EXPECT_EQ(broken, 1u);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS WHERE CLM_OBJECTNAME = 'PART2'"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 1);
    ASSERT_EQ(unclaim(), kOk);

    // This process's claim: dated now by its own clock.
    LBS_OBJECTROW row{};
    const std::string before = stamp(-2), after = stamp(2);
    ASSERT_EQ(LbsFetchNLockObjectRowDestage("PART1", &row), 0);
    std::vector<ColumnDescription> cols;
    ASSERT_EQ(PrepareDynamic("SELECT CLM_STARTED FROM BASE_CLAIMS", cols), kOk);
    Query q(kDynamic);
    ASSERT_EQ(q.SelectOne(), kOk);
    char text[kTimestampLen + 8] = {};
    ASSERT_EQ(q.GetVarchar(0, text, sizeof text), kOk);
    const std::string made = text;
    EXPECT_GE(made, before);
    EXPECT_LE(made, after);
    ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
}

// A claimer that dies leaves the files it recorded; whoever breaks its claim removes
// those the object's row does not point at, and the recovery run does the same for
// every claim of a dead process.
TEST_P(OsDbCatalog, BrokenClaimsTakeTheirUncommittedFilesWithThem)
{
    Store("PART1");
    Store("PART2");
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_FILENAME = 'KEEP.IJK' WHERE OBJ_OBJECTNAME = 'PART1'"), kOk);
    const std::string dir = root + "/DRIVES/E/OBJ";
    std::filesystem::create_directories(dir + "/00001/00");
    for (const char *f : {"00001/00/KEEP.IJK", "COPY1.TMP", "COPY2.TMP"})
        std::ofstream(dir + "/" + f) << "bytes";
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "2000", 1);
    auto claimAndDie = [&](const char *object, const char *file, bool alsoKeep) {
        return ForkChild([&] {
            if (OpenDb() != kOk)
                return 2;
            LBS_OBJECTROW r{};
            if (LbsFetchNLockObjectRowDestage(object, &r) != 0)
                return 3;
            if (LbsClaimRecordFile(object, file) != 0 ||
                (alsoKeep && LbsClaimRecordFile(object, "E:\\OBJ\\00001\\00\\KEEP.IJK") != 0))
                return 4;
            ::kill(::getpid(), SIGKILL);
            return 5;
        });
    };
    EXPECT_EQ(WaitChild(claimAndDie("PART1", "E:\\OBJ\\COPY1.TMP", true)), 128 + SIGKILL);
    EXPECT_EQ(WaitChild(claimAndDie("PART2", "E:\\OBJ\\COPY2.TMP", false)), 128 + SIGKILL);
    // A killed process's claims are taken over once its database session has ended too.
    ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);
    // Recording a file needs the claim.
    EXPECT_EQ(LbsClaimRecordFile("PART1", "E:\\OBJ\\X.TMP"), LBS_SQL_NOT_POSITIONED);
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowDestage("PART1", &row), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/COPY1.TMP"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/00001/00/KEEP.IJK")); // the row points at it
    EXPECT_TRUE(std::filesystem::exists(dir + "/COPY2.TMP"));
    ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
    uint32_t broken = 0;
    ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
    EXPECT_EQ(broken, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/COPY2.TMP"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/00001/00/KEEP.IJK"));
}

// A control block of two cached volumes (ids 4 and 7), enough for the breaker to give
// the space of the files it removes back to their volumes.
struct TwoVolumes {
    struct Block {
        LBS_CONTROL control;
        LBS_VOLUME volumes[2];
    } block{};
    TwoVolumes()
    {
        block.control.ulVolumeCount = 2;
        block.control.oVolumeTable = static_cast<uint32_t>(offsetof(Block, volumes));
        (void)DosCreateMutexSem(nullptr, &block.control.hmtxVolumeTable, 0, 0);
        block.volumes[0].lVolumeId = 4;
        block.volumes[1].lVolumeId = 7;
        for (LBS_VOLUME &v : block.volumes) {
            v.dSize = 1000;
            v.dFreeSpace = 500;
        }
        LbsSetClaimControl(&block.control);
    }
    ~TwoVolumes()
    {
        LbsSetClaimControl(nullptr);
        (void)DosCloseMutexSem(block.control.hmtxVolumeTable);
    }
    double Free(int32_t id) const { return block.volumes[id == 4 ? 0 : 1].dFreeSpace; }
};

// Whether a dead claim's record of a file is taken as the file the row names: the row's
// layout word says how its path value reads, and a record that knows its volume needs
// the row on that volume. Files the row names stay (they may be the only copy); others
// go, and their space goes back to their volume.
TEST_P(OsDbCatalog, ABrokenClaimKeepsExactlyTheFileTheRowNames)
{
    struct Case {
        const char *what;
        int16_t attributes;
        int32_t path; // the bucket, or the string-table key
        int32_t rowVolume;
        const char *recorded; // under E:\ and the host's E drive
        int32_t recordedVolume;
        bool kept;
    };
    const Case cases[] = {
        {"its own file in bucket 3", 0, 3, 4, "OBJ\\00001\\03\\KEEP.IJK", 4, true},
        {"its own file, volume not recorded", 0, 3, 4, "OBJ\\00001\\03\\KEEP.IJK", 0, true},
        {"the same name in another bucket", 0, 3, 4, "OBJ\\00001\\02\\KEEP.IJK", 4, false},
        {"the same name in another collection", 0, 3, 4, "OBJ\\00002\\03\\KEEP.IJK", 4, false},
        {"the same path on another volume", 0, 3, 4, "OBJ\\00001\\03\\KEEP.IJK", 7, false},
        {"its file in the string's directory", LBS_ATTR_STRING, 5, 4, "IMAGES\\KEEP.IJK", 4, true},
        {"the same name outside the string's directory", LBS_ATTR_STRING, 5, 4, "OTHER\\KEEP.IJK", 4, false},
        {"its file under the object's name fields", 2, 5, 4, "IMAGES\\DOC\\PART\\1\\KEEP.IJK", 4, true},
        {"its file in the shared data directory", LBS_ATTR_OMS_DATA, 0, 4, "OMS_DATA\\KEEP.IJK", 4, true},
    };
    ASSERT_EQ(Sql("INSERT INTO BASE_STRINGS (STR_STRINGID, STR_USECOUNT, STR_TEXT) VALUES (5, 1, '\\IMAGES\\')"), kOk);
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "2000", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store("DOC.PART.1");
        ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_FILENAME = 'KEEP.IJK', OBJ_ATTRIBUTES = " +
                      std::to_string(c.attributes) + ", OBJ_PATH = " + std::to_string(c.path) +
                      ", OBJ_VOLUMEID = " + std::to_string(c.rowVolume) + ", OBJ_STATUS = 'A'"),
                  kOk);
        std::string host = root + "/DRIVES/E/" + c.recorded;
        for (char &ch : host)
            if (ch == '\\')
                ch = '/';
        std::filesystem::create_directories(std::filesystem::path(host).parent_path());
        std::ofstream(host) << "twenty bytes of data";
        const std::string recorded = std::string("E:\\") + c.recorded;
        pid_t claimer = ForkChild([&] {
            if (OpenDb() != kOk)
                return 2;
            LBS_OBJECTROW r{};
            if (LbsFetchNLockObjectRowMigrate("DOC.PART.1", &r) != 0)
                return 3;
            LBS_CLAIMFILE f{};
            std::snprintf(f.szPath, sizeof f.szPath, "%s", recorded.c_str());
            f.lVolumeId = c.recordedVolume;
            if (LbsClaimRecord("DOC.PART.1", &f) != 0)
                return 4;
            ::kill(::getpid(), SIGKILL);
            return 5;
        });
        ASSERT_EQ(WaitChild(claimer), 128 + SIGKILL);
        // A killed process's claims are taken over once its database session has ended too.
        ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);
        TwoVolumes volumes;
        LBS_OBJECTROW row{};
        ASSERT_EQ(LbsFetchNLockObjectRowMigrate("DOC.PART.1", &row), 0);
        ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
        EXPECT_EQ(std::filesystem::exists(host), c.kept);
        EXPECT_EQ(volumes.Free(4) + volumes.Free(7), c.kept || c.recordedVolume == 0 ? 1000 : 1020);
        if (!c.kept && c.recordedVolume != 0) {
            EXPECT_EQ(volumes.Free(c.recordedVolume), 520);
        }
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
        std::filesystem::remove(host);
        ASSERT_EQ(Sql("DELETE FROM BASE_OBJECTS"), kOk);
    }
}

// A move records the file it leaves behind in the unit that repoints the row; killed
// before the commit it leaves the source in place (the row still names it) and the new
// copy to the breaker, killed after it leaves the source to the breaker. Both break
// paths settle it: the next claimer of the object and the recovery's sweep.
TEST_P(OsDbCatalog, ASourceLeftByAKilledMoveIsRemovedOnlyOnceTheRowPointsElsewhere)
{
    struct Case {
        const char *what;
        bool committed;
        bool byNextClaimer;
    };
    const Case cases[] = {
        {"killed before the commit, met by the next claimer", false, true},
        {"killed before the commit, swept by the recovery", false, false},
        {"killed after the commit, met by the next claimer", true, true},
        {"killed after the commit, swept by the recovery", true, false},
    };
    setenv("KQZ_OBJDB_LOCK_TIMEOUT", "2000", 1);
    const std::string dir = root + "/DRIVES/E/OBJ/00001/00/";
    std::filesystem::create_directories(dir);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Store("DOC.PART.2");
        ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_FILENAME = 'OLD.IJK', OBJ_VOLUMEID = 4, OBJ_STATUS = 'A'"), kOk);
        std::ofstream(dir + "OLD.IJK") << "0123456789";
        pid_t mover = ForkChild([&] {
            if (OpenDb() != kOk)
                return 2;
            LBS_OBJECTROW r{};
            if (LbsFetchNLockObjectRowMigrate("DOC.PART.2", &r) != 0)
                return 3;
            LBS_CLAIMFILE copy{};
            std::snprintf(copy.szPath, sizeof copy.szPath, "%s", "E:\\OBJ\\00001\\00\\NEW.IJK");
            copy.lVolumeId = 7;
            if (LbsClaimRecord("DOC.PART.2", &copy) != 0)
                return 4;
            std::ofstream(dir + "NEW.IJK") << "0123456789";
            r.lVolumeId = 7;
            std::memcpy(r.szFileName, "NEW.IJK", 8);
            std::memcpy(r.achActionDate, "2030-01-01", 10);
            std::memcpy(r.achStgClassDate, "2026-01-01", 10);
            LBS_CLAIMFILE source{};
            std::snprintf(source.szPath, sizeof source.szPath, "%s", "E:\\OBJ\\00001\\00\\OLD.IJK");
            source.lVolumeId = 4;
            source.usKind = LBS_CLAIM_SOURCE;
            if (LbsUpdateObjectRowMigrate(&r) != 0 || LbsClaimRecord("DOC.PART.2", &source) != 0)
                return 5;
            if (c.committed && LbsCommitUnitOfWork() != 0)
                return 6;
            ::kill(::getpid(), SIGKILL);
            return 7;
        });
        ASSERT_EQ(WaitChild(mover), 128 + SIGKILL);
        // A killed process's claims are taken over once its database session has ended too.
        ASSERT_EQ(LbsWaitForEndedSessions(30000, nullptr), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES WHERE CLF_KIND = 1"), c.committed ? 1 : 0)
            << "the source's record outlives exactly the commit";
        TwoVolumes volumes;
        if (c.byNextClaimer) {
            LBS_OBJECTROW row{};
            ASSERT_EQ(LbsFetchNLockObjectRowMigrate("DOC.PART.2", &row), 0);
            ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
        } else {
            uint32_t broken = 0;
            ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
            EXPECT_EQ(broken, 1u);
        }
        EXPECT_EQ(std::filesystem::exists(dir + "OLD.IJK"), !c.committed);
        EXPECT_EQ(std::filesystem::exists(dir + "NEW.IJK"), c.committed);
        EXPECT_EQ(volumes.Free(4), c.committed ? 510 : 500);
        EXPECT_EQ(volumes.Free(7), c.committed ? 500 : 510);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
        std::filesystem::remove(dir + "OLD.IJK");
        std::filesystem::remove(dir + "NEW.IJK");
        ASSERT_EQ(Sql("DELETE FROM BASE_OBJECTS"), kOk);
    }
}

// A live process ends its source's record once the file is gone; its own created
// files' records end with its unit, its sources' do not.
TEST_P(OsDbCatalog, ASourceRecordOutlivesItsUnitUntilItsProcessForgetsIt)
{
    Store("DOC.PART.3");
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowMigrate("DOC.PART.3", &row), 0);
    std::memcpy(row.achActionDate, "2030-01-01", 10);
    std::memcpy(row.achStgClassDate, "2026-01-01", 10);
    LBS_CLAIMFILE copy{};
    std::snprintf(copy.szPath, sizeof copy.szPath, "%s", "E:\\OBJ\\NEW.IJK");
    LBS_CLAIMFILE source = copy;
    std::snprintf(source.szPath, sizeof source.szPath, "%s", "E:\\OBJ\\OLD.IJK");
    source.usKind = LBS_CLAIM_SOURCE;
    ASSERT_EQ(LbsClaimRecord("DOC.PART.3", &copy), 0);
    ASSERT_EQ(LbsUpdateObjectRowMigrate(&row), 0);
    ASSERT_EQ(LbsClaimRecord("DOC.PART.3", &source), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES WHERE CLF_PATH = 'E:\\OBJ\\OLD.IJK'"), 1);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 1);
    uint32_t broken = 9;
    ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
    EXPECT_EQ(broken, 0u) << "a live process's record is not broken";
    EXPECT_EQ(LbsClaimForgetSource("DOC.PART.3", "E:\\OBJ\\OLD.IJK"), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMFILES"), 0);
    // Without the claim nothing is recorded; a kind the breaker does not know is refused.
    EXPECT_EQ(LbsClaimRecord("DOC.PART.3", &copy), LBS_SQL_NOT_POSITIONED);
    ASSERT_EQ(LbsFetchNLockObjectRowMigrate("DOC.PART.3", &row), 0);
    source.usKind = 9;
    EXPECT_EQ(LbsClaimRecord("DOC.PART.3", &source), LBS_SQL_NOT_POSITIONED);
    ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, OsDbCatalog, KQZ_DB_BACKENDS, BackendName);

} // namespace
