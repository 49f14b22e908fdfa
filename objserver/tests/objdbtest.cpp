/*
 * Steers the programs to a database through environment variables, set before the target is
 * resolved; schema stays empty on SQLite and in a skipped case, which is how teardown knows there
 * is nothing to drop.
 */
#include "objdbtest.h"

#include "kqzlbdb.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

using namespace kqz::sql;

void ObjectServerDbTest::SetUp()
{
    FreshRoot::SetUp();
    unsetenv("KQZ_OBJDB_PG");
    unsetenv("KQZ_OBJDB_SCHEMA");
    if (GetParam() == Backend::kPostgres) {
        const char *pg = std::getenv("KQZ_TEST_PG");
        if (!pg || !*pg)
            GTEST_SKIP() << "KQZ_TEST_PG not set: no PostgreSQL server";
        // Unique across the cases of one process and the processes of one run.
        static std::atomic<int> n{0};
        schema = prefix_ + std::to_string(::getpid()) + "_" + std::to_string(n++);
        setenv("KQZ_OBJDB_PG", pg, 1);
        setenv("KQZ_OBJDB_SCHEMA", schema.c_str(), 1);
    }
    ASSERT_TRUE(kqz::lbdb::ResolveObjectDatabase(server_, target));
}

void ObjectServerDbTest::TearDown()
{
    if (!schema.empty()) {
        Target admin = target;
        // Connects without naming the schema about to be dropped; a failed open or drop is ignored
        // and does not fail the case.
        admin.pg_schema.clear();
        if (Open(admin) == kOk) {
            ExecuteImmediate("DROP SCHEMA \"" + schema + "\" CASCADE");
            Commit();
            StopUsing();
        }
    }
    unsetenv("KQZ_OBJDB_PG");
    unsetenv("KQZ_OBJDB_SCHEMA");
    FreshRoot::TearDown();
}
