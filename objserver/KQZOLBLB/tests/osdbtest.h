// Fixture for the object-server statement functions: each test starts from a new
// object-server database, on each backend that DbTest runs; and the one-number
// query that the object-server tests check their rows with.
#ifndef KQZ_OSDBTEST_H
#define KQZ_OSDBTEST_H

#include "kqzlbdb.h"
#include "sqltest.h"

#include "kqz/sql.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// One number of a single-value query on the calling thread's database, -1 when
// it fails; commits, so that the next statement starts a unit of its own.
inline long Scalar(const std::string &sql)
{
    using namespace kqz::sql;
    std::vector<ColumnDescription> cols;
    if (PrepareDynamic(sql, cols) != kOk)
        return -1;
    Query q(kDynamic);
    int64_t v = -1;
    if (q.SelectOne() != kOk || q.GetInt64(0, v) != kOk)
        v = -1;
    Commit();
    return static_cast<long>(v);
}

class OsDbTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kqz::lbdb::CreateFailure failure;
        ASSERT_EQ(kqz::lbdb::CreateObjectDatabase(kqz::lbdb::CreateSettings{}, &failure), 0) << failure.message;
    }
    // Runs a statement text on the calling thread's database and commits.
    static int32_t Sql(const std::string &text)
    {
        int32_t rc = kqz::sql::ExecuteImmediate(text);
        if (rc == 0)
            rc = kqz::sql::Commit();
        else
            kqz::sql::Rollback();
        return rc;
    }
    // Points the object server's settings at the test's database, for LbsStartUsingDB.
    void UseSettings()
    {
        if (!target.pg_conninfo.empty()) {
            setenv("KQZ_OBJDB_PG", target.pg_conninfo.c_str(), 1);
            setenv("KQZ_OBJDB_SCHEMA", target.pg_schema.c_str(), 1);
        }
    }
    // Moves the test onto a database that other processes open by name: on
    // PostgreSQL the settings of the test's schema, on SQLite a new object-server
    // database of that name.
    void UseDatabaseByName(const char *name)
    {
        if (GetParam() == kqz::sql::Backend::kPostgres) {
            UseSettings();
            return;
        }
        kqz::sql::StopUsing();
        ASSERT_EQ(kqz::lbdb::StartUsingNewObjectDatabase(name), 0);
        kqz::lbdb::CreateFailure failure;
        ASSERT_EQ(kqz::lbdb::CreateObjectDatabase(kqz::lbdb::CreateSettings{}, &failure), 0) << failure.message;
    }
    void TearDown() override
    {
        unsetenv("KQZ_OBJDB_PG");
        unsetenv("KQZ_OBJDB_SCHEMA");
        unsetenv("KQZ_OBJDB_LOCK_TIMEOUT");
        unsetenv("KQZDISCARD");
        DbTest::TearDown();
    }
};

#endif
