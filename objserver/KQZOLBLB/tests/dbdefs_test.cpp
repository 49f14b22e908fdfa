// The staging row, the string table, device managers, storage classes,
// configurations and volume statements.
#include "osdbtest.h"

#include "kqz/sql.h"
#include "kqzlbco.h"
#include "kqzlbvol.h"

#include <cstring>
#include <set>

using namespace kqz;
using namespace kqz::sql;

namespace {

// Drives the Lbs calls for strings, staging, device managers, configurations, transitions and
// volumes against a real database, on each backend named at the end. The tests put parent and
// definition rows in with plain SQL, call the functions, then check return codes, output arguments
// and row counts. They rely on the state creation leaves: one string row with id 1, one staging
// row, and no device managers, classes or volumes. Ids and expected counts are fixed numbers, so
// an extra row left in those tables would break them.
class OsDbDefs : public OsDbTest {};

TEST_P(OsDbDefs, StringUseCountReachingZeroDeletesTheRow)
{
    int32_t id = 0;
    ASSERT_EQ(LbsInsertStringInStringTable("\\OBJ\\A\\", &id), 0);
    EXPECT_GT(id, 1);
    // The insert itself counts as one use: 1 + 2 - 2 leaves 1 and the row stays readable. The
    // later -1 reaches 0, and the query then answers 100, SQL's "no row found".
    ASSERT_EQ(LbsUpdateStringTableUseCount(id, 2), 0);
    ASSERT_EQ(LbsUpdateStringTableUseCount(id, -2), 0);
    char text[255];
    EXPECT_EQ(LbsQueryStringTable(id, text), 0);
    EXPECT_STREQ(text, "\\OBJ\\A\\");
    ASSERT_EQ(LbsUpdateStringTableUseCount(id, -1), 0);
    EXPECT_EQ(LbsQueryStringTable(id, text), 100);
    Commit();
}

TEST_P(OsDbDefs, StagingSizeAndDriveList)
{
    double size = 0;
    // A request above the staging row's size is cut to that size, 104857600 bytes, while a smaller
    // one such as 3 MiB comes back unchanged.
    EXPECT_EQ(LbsValidateStageAreaSize(2e9, &size), 0);
    EXPECT_EQ(size, 104857600.0);
    EXPECT_EQ(LbsValidateStageAreaSize(1048576.0 * 3, &size), 0);
    EXPECT_EQ(size, 1048576.0 * 3);
    EXPECT_EQ(LbsValidateStageAreaSize(2e9, &size), 0); // the row kept its size
    EXPECT_EQ(size, 104857600.0);

    // Starts nonzero to prove that the call writes 0 when there are no device managers.
    uint32_t mask = 7;
    EXPECT_EQ(LbsQueryDriveList(&mask), 0);
    EXPECT_EQ(mask, 0u);
    // Only the 'Y' row reaches the mask, so it is 16 and not 24. The list holds both rows, with
    // DMA first although it was inserted second.
    ASSERT_EQ(Sql("INSERT INTO BASE_DEVMGR VALUES (2, 'DMB', 8, 'N', 'b', ' ')"), kOk);
    ASSERT_EQ(Sql("INSERT INTO BASE_DEVMGR VALUES (1, 'DMA', 16, 'Y', 'a', 'P')"), kOk);
    EXPECT_EQ(LbsQueryDriveList(&mask), 0);
    EXPECT_EQ(mask, 16u);
    uint16_t n = 0;
    LBS_DEVMGR *list = nullptr;
    ASSERT_EQ(LbsQueryDeviceMgrs(&n, &list), 0);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(list[0].szModule, "DMA");
    EXPECT_EQ(list[1].lPosition, 2);
    // LbsDeallocate takes the address of a void pointer, hence the copy. list still holds the old
    // address afterwards and must not be used.
    void *p = list;
    LbsDeallocate(&p);
    EXPECT_EQ(LbsUpdateStageAreaServerActive(1), 0);
}

TEST_P(OsDbDefs, ConfigurationsAndTransitions)
{
    const std::string ctl =
        "INSERT INTO BASE_CONTROL VALUES ('CONF', 'N', 'x', 2, -1, -1, -1, 30000, 0, 0, 1, 1, "
        "1, 50, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60)";
    ASSERT_EQ(Sql(ctl), kOk);
    EXPECT_EQ(LbsActivateConfiguration("NOSUCH"), LBSERR_CONFIG_UNKNOWN);
    StatementText st("SELECT COUNT(*) FROM BASE_CONTROL WHERE CTL_ACTIVE = 'Y'");
    auto active = [&] {
        Query q(st);
        int32_t n = -1;
        q.SelectOne();
        q.GetInt(0, n);
        return n;
    };
    EXPECT_EQ(active(), 0);
    EXPECT_EQ(LbsActivateConfiguration("CONF"), 0);
    EXPECT_EQ(active(), 1);
    uint16_t procs = 0;
    EXPECT_EQ(LbsQueryMaxProcessors(&procs), 0);
    EXPECT_EQ(procs, 2);

    // Class 1 stands at sequences 1 and 3, so a query from it is ambiguous. Class 2 stands only at
    // 2, which gives sequences 2 and 3 and means it is not final.
    for (const char *t : {"INSERT INTO BASE_STORAGECLASS VALUES (1, 'SC1', 1, 0, ' ', ' ', ' ', 0)",
                          "INSERT INTO BASE_STORAGECLASS VALUES (2, 'SC2', 1, 0, ' ', ' ', ' ', 0)",
                          "INSERT INTO BASE_MGTCLASS VALUES (1, 'MC', 0, 0, 0)",
                          "INSERT INTO BASE_MGTTRANS VALUES (1, 1, 1, 0, 5, 0, 0)",
                          "INSERT INTO BASE_MGTTRANS VALUES (1, 2, 2, 0, 5, 0, 0)",
                          "INSERT INTO BASE_MGTTRANS VALUES (1, 3, 1, 0, 5, 0, 0)"})
        ASSERT_EQ(Sql(t), kOk) << t;
    uint16_t count = 9;
    LBS_TRANSITION *list = nullptr;
    EXPECT_EQ(LbsQueryStgClassTrans(1, 1, &count, &list, 0), LBSERR_NONUNIQUE_STGCLASS);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(LbsQueryStgClassTrans(1, 2, &count, &list, 0), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].usSequence, 2);
    void *p = list;
    LbsDeallocate(&p);
    int16_t code = 0;
    EXPECT_FALSE(LbsIsFinalStorageClass(&code, 1, 2));
    // No row links a storage class to a device manager here.
    EXPECT_EQ(LbsCheckStgClsDevAssoc(), LBSERR_DEVMGR_NOT_ASSOC);
}

TEST_P(OsDbDefs, VolumeStatusOfAnUnknownLabelIsX)
{
    char status = 0;
    EXPECT_EQ(LbsCheckVolumeStatus(&status, "NOLABEL"), LBSERR_VOLUME_STATUS);
    EXPECT_EQ(status, 'X');
    // The class must exist before the volume that names it, or the foreign key refuses the insert.
    ASSERT_EQ(Sql("INSERT INTO BASE_STORAGECLASS VALUES (1, 'SC1', 1, 0, ' ', ' ', ' ', 0)"), kOk);
    ASSERT_EQ(Sql("INSERT INTO BASE_STGGROUP VALUES (1, 'G')"), kOk);
    ASSERT_EQ(Sql("INSERT INTO BASE_VOLUMES VALUES (5, 'VOL5', 7, 1, 1000, -5, 0, 0, 'A', 10, '2026-01-01', ' ')"),
              kOk);
    status = 0;
    EXPECT_EQ(LbsCheckVolumeStatus(&status, "VOL5"), LBSERR_VOLUME_CHECK); // A without a group
    EXPECT_EQ(status, 'A');
    ASSERT_EQ(LbsAssociateVolumeWithStgGrp(5, 1), 0);
    ASSERT_EQ(LbsCommitUnitOfWork(), 0);
    EXPECT_EQ(LbsCheckVolumeStatus(&status, "VOL5"), 0);
    LBS_VOLUMEINFO info[2]{};
    uint16_t n = 0;
    ASSERT_EQ(LbsQueryVolumeInfo("VOL5", &n, info, 2), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(info[0].lVolumeId, 5);
    EXPECT_EQ(info[0].vol.dFreeSpace, 0); // a negative free space reads as 0
    EXPECT_EQ(LbsQueryVolumeInfo("NOLABEL", &n, info, 2), LBSERR_NO_VOLUMES);
}

// Two processes taking string ids at once never collide.
TEST_P(OsDbDefs, ConcurrentStringInsertsNeverCollide)
{
    auto loop = [&] {
        if (OpenDb(10000) != kOk)
            return 2;
        for (int i = 0; i < 40; ++i) {
            int32_t id = 0;
            int16_t rc = LbsInsertStringInStringTable("\\P\\", &id);
            // Exit code 11 means a duplicate key (-803), 12 another SQL error, and 2 a failed
            // open.
            if (rc != 0)
                return 10 + (rc == -803 ? 1 : 2);
        }
        return 0;
    };
    // Both children are started before either is waited for, so their inserts can overlap.
    pid_t a = ForkChild(loop);
    pid_t b = ForkChild(loop);
    EXPECT_EQ(WaitChild(a), 0);
    EXPECT_EQ(WaitChild(b), 0);
    StatementText st("SELECT COUNT(*) FROM BASE_STRINGS");
    Query q(st);
    int32_t n = 0;
    ASSERT_EQ(q.SelectOne(), kOk);
    q.GetInt(0, n);
    // The row from creation plus 2 x 40 inserts; equal text still gets a row of its own each time.
    EXPECT_EQ(n, 81);
}

INSTANTIATE_TEST_SUITE_P(Backends, OsDbDefs, KQZ_DB_BACKENDS, BackendName);

} // namespace
