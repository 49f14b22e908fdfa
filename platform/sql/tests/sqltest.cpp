#include "sqltest.h"

#include <atomic>
#include <cstdlib>
#include <unistd.h>

using namespace kqz::sql;

void DbTest::SetUp()
{
    FreshRoot::SetUp();
    if (GetParam() == Backend::kPostgres) {
        const char *pg = std::getenv("KQZ_TEST_PG");
        if (!pg || !*pg)
            GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
        static std::atomic<int> n{0};
        target.pg_conninfo = pg;
        target.pg_schema = "kqzt_" + std::to_string(::getpid()) + "_" + std::to_string(n++);
    } else {
        target.sqlite_path = root + "/test.db";
    }
    // Each test starts from a database of its own, made here.
    target.create = true;
    ASSERT_EQ(OpenDb(), kOk) << LastSqlca().message;
}

void DbTest::TearDown()
{
    Rollback();
    // A library made on PostgreSQL makes a role of its schema's: it goes with the schema.
    if (!target.pg_schema.empty() && Connected()) {
        DropReader();
        Commit();
    }
    StopUsing();
    if (!target.pg_schema.empty()) {
        Target admin = target;
        admin.pg_schema.clear();
        if (Open(admin) == kOk) {
            ExecuteImmediate("DROP SCHEMA \"" + target.pg_schema + "\" CASCADE");
            Commit();
            // Also when the test left its schema's connection early.
            DropReader(target.pg_schema);
            Commit();
            StopUsing();
        }
    }
    FreshRoot::TearDown();
}

int32_t DbTest::OpenDb(int lock_timeout_ms)
{
    Target t = target;
    t.lock_timeout_ms = lock_timeout_ms;
    return Open(t);
}

std::string BackendName(const ::testing::TestParamInfo<Backend> &info)
{
    return info.param == Backend::kSQLite ? "SQLite" : "PostgreSQL";
}
