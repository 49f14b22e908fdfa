// The control-block fixture's definitions and load (ctlload_test.h), shared by
// the tests that work on a loaded control block.
#include "ctlload_test.h"

#include <gtest/gtest.h>

using namespace kqz::sql;

// Volumes 10, 20, 30 (class 5, in group 1); storage classes 4 (attributes 4) and 5
// (local) in group 1; management classes MGCA (3) and MGCB (7, next 3), each with one
// transition to class 5; collections COLLA (1), COLLB (2), ZETA (3) and alpha (4);
// object servers 2 and 1; one library server with its patron; configuration CFG1.
const std::vector<std::string> &CtlDbTest::Baseline()
{
    // Rows go in out of id order, volumes as 30, 10, 20, so a load that kept the order of
    // insertion can be told from one sorted by id. Volume 20 has status O with its only group
    // already associated: the overflow count for it is 0, the status check counts it.
    static const std::vector<std::string> sql = {
        "INSERT INTO BASE_OBJSERVERS VALUES (2, 'OBJSRV2', 20)",
        "INSERT INTO BASE_OBJSERVERS VALUES (1, 'OBJSRV1', 10)",
        "INSERT INTO BASE_STORAGECLASS VALUES (4, 'STCA', 4, 0, ' ', ' ', ' ', 40)",
        "INSERT INTO BASE_STORAGECLASS VALUES (5, 'STCB', 1, 0, ' ', ' ', ' ', 50)",
        "INSERT INTO BASE_STGGROUP VALUES (1, 'GROUP')",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 5)",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 4)",
        "INSERT INTO BASE_VOLUMES VALUES (30, 'VOL30', 3, 5, 1000000, 300000, 0, 1, 'A', 10, '2026-01-01', ' ')",
        "INSERT INTO BASE_VOLUMES VALUES (10, 'VOL10', 1, 5, 1000000, 100000, 0, 1, 'A', 10, '2026-01-01', ' ')",
        "INSERT INTO BASE_VOLUMES VALUES (20, 'VOL20', 2, 5, 1000000, 200000, 0, 1, 'O', 0, '2026-01-01', 'SHELF')",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 30)",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 10)",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 20)",
        "INSERT INTO BASE_MGTCLASS VALUES (7, 'MGCB', 30, 3, 70)",
        "INSERT INTO BASE_MGTCLASS VALUES (3, 'MGCA', 0, 0, 30)",
        "INSERT INTO BASE_MGTTRANS VALUES (3, 1, 5, 31, 0, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (7, 1, 5, 71, 30, 7, 2)",
        "INSERT INTO BASE_COLLECTIONS VALUES (3, 'ZETA', 1, 3)",
        "INSERT INTO BASE_COLLECTIONS VALUES (1, 'COLLA', 1, 3)",
        "INSERT INTO BASE_COLLECTIONS VALUES (4, 'alpha', 1, 3)",
        "INSERT INTO BASE_COLLECTIONS VALUES (2, 'COLLB', 1, 7)",
        "INSERT INTO BASE_LIBSERVERS VALUES (1, 'LIBSRV', 11)",
        "INSERT INTO BASE_LIBPATRON VALUES (1, 'PATRON', 'PASSW0RD', 0)",
        "INSERT INTO BASE_CONTROL VALUES ('CFG1', 'Y', 'test configuration', 2, -1, 5000, 60000, 30000, 30, 60, "
        "5, 10, 10, 50, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0200', 120, '2230', 90)",
    };
    return sql;
}

void CtlDbTest::SetUp()
{
    SmsTest::SetUp();
    // A skip or fatal failure in the base set-up returns only from that function, so it has to be
    // looked for here before the database is used.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(Define(Baseline()));
    // The block is allocated but not filled; a test calls Load to read the tables into it.
    ASSERT_EQ(LbsAllocateControl(kCtlServer, &control), 0u);
}

void CtlDbTest::TearDown()
{
    // The pointer is null if the set-up stopped early.
    if (control)
        LbsDeallocateControl(control);
    control = nullptr;
    SmsTest::TearDown();
}

void CtlDbTest::Define(const std::vector<std::string> &sql)
{
    for (const std::string &s : sql) {
        const int32_t rc = ExecuteImmediate(s);
        // kNotFound is accepted for a statement that touches no row. A failed assertion leaves
        // before the commit below, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as
        // well.
        ASSERT_TRUE(rc == kOk || rc == kNotFound) << s << ": " << rc << " " << LastSqlca().message;
    }
    ASSERT_EQ(Commit(), kOk);
}

// Replaces the fixture's block with a new one, so pointers a test took from the earlier block are
// invalid afterwards.
APIRET CtlDbTest::Load(const char *config)
{
    if (control)
        LbsDeallocateControl(control);
    // Cleared before allocating again, so that TearDown does not release the old block a second
    // time if the allocation fails.
    control = nullptr;
    if (APIRET rc = LbsAllocateControl(kCtlServer, &control))
        return rc;
    processors = 0;
    return LbsQuerySMSTables(control, &processors, config);
}
