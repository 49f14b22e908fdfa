// The object catalogue statements and the claims of fetch-for-update.
#include "osdbtest.h"

#include "kqz/sql.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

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

// A claimer that dies leaves the files it recorded; whoever breaks its claim removes
// those the object's row does not point at, and the recovery run does the same for
// every claim of a dead process.
TEST_P(OsDbCatalog, BrokenClaimsTakeTheirUncommittedFilesWithThem)
{
    Store("PART1");
    Store("PART2");
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_FILENAME = 'KEEP.IJK' WHERE OBJ_OBJECTNAME = 'PART1'"), kOk);
    const std::string dir = root + "/DRIVES/E/OBJ";
    std::filesystem::create_directories(dir);
    for (const char *f : {"KEEP.IJK", "COPY1.TMP", "COPY2.TMP"})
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
                (alsoKeep && LbsClaimRecordFile(object, "E:\\OBJ\\KEEP.IJK") != 0))
                return 4;
            ::kill(::getpid(), SIGKILL);
            return 5;
        });
    };
    EXPECT_EQ(WaitChild(claimAndDie("PART1", "E:\\OBJ\\COPY1.TMP", true)), 128 + SIGKILL);
    EXPECT_EQ(WaitChild(claimAndDie("PART2", "E:\\OBJ\\COPY2.TMP", false)), 128 + SIGKILL);
    // Recording a file needs the claim.
    EXPECT_EQ(LbsClaimRecordFile("PART1", "E:\\OBJ\\X.TMP"), LBS_SQL_NOT_POSITIONED);
    LBS_OBJECTROW row{};
    ASSERT_EQ(LbsFetchNLockObjectRowDestage("PART1", &row), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/COPY1.TMP"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/KEEP.IJK")); // the row points at it
    EXPECT_TRUE(std::filesystem::exists(dir + "/COPY2.TMP"));
    ASSERT_EQ(LbsRollbackUnitOfWork(), 0);
    uint32_t broken = 0;
    ASSERT_EQ(LbsBreakDeadClaims(&broken), 0);
    EXPECT_EQ(broken, 1u);
    EXPECT_FALSE(std::filesystem::exists(dir + "/COPY2.TMP"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/KEEP.IJK"));
}

INSTANTIATE_TEST_SUITE_P(Backends, OsDbCatalog, KQZ_DB_BACKENDS, BackendName);

} // namespace
