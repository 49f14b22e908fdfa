/*
 * Test fixture for code over the database layer: a fresh root and a fresh
 * database on the backend of the test's parameter. PostgreSQL tests use a
 * schema of their own in the cluster named by KQZ_TEST_PG and skip without it.
 */
#ifndef KQZ_SQLTEST_H
#define KQZ_SQLTEST_H

#include "fixture.h"
#include "kqz/sql.h"

#include <string>

class DbTest : public FreshRoot, public ::testing::WithParamInterface<kqz::sql::Backend> {
protected:
    void SetUp() override;
    void TearDown() override;
    // Opens the test's database on the calling thread (or in a forked child).
    int32_t OpenDb(int lock_timeout_ms = kqz::sql::kDefaultLockTimeoutMs);
    kqz::sql::Target target;
};

std::string BackendName(const ::testing::TestParamInfo<kqz::sql::Backend> &info);

// Every test program over the database runs its cases on both backends; the build
// registers the PostgreSQL ones under the label pg.
#define KQZ_DB_BACKENDS ::testing::Values(kqz::sql::Backend::kSQLite, kqz::sql::Backend::kPostgres)

#endif
