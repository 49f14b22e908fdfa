/*
 * The library database that the install tests make, on the backend of the
 * test's parameter: on PostgreSQL a schema of the test's own in the cluster
 * KQZ_TEST_PG names, handed to the programs as the library server's settings.
 */
#ifndef KQZ_DBINSTKIT_H
#define KQZ_DBINSTKIT_H

#include <atomic>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "kqz/sql.h"

namespace kqz::dbinstkit {

struct LibraryDatabase {
    const char *name = "LIBDB";
    std::string pgConn, schema;
    std::vector<std::string> env; // the settings that name it to a program

    // false when the backend is PostgreSQL and no server is named (the test skips).
    bool Choose(sql::Backend backend, const char *stem)
    {
        if (backend != sql::Backend::kPostgres)
            return true;
        const char *pg = std::getenv("KQZ_TEST_PG");
        if (!pg || !*pg)
            return false;
        static std::atomic<int> n{0};
        pgConn = pg;
        schema = std::string(stem) + "_" + std::to_string(getpid()) + "_" + std::to_string(n++);
        env = {"KQZ_LIBDB_PG=" + pgConn, "KQZ_LIBDB_SCHEMA=" + schema};
        sql::SetDatabaseConnection(name, pgConn, schema);
        return true;
    }
    // Drops the schema with its reader role.
    void Drop()
    {
        (void)sql::StopUsing();
        if (schema.empty())
            return;
        sql::Target admin;
        admin.pg_conninfo = pgConn;
        if (sql::Open(admin) == sql::kOk) {
            (void)sql::ExecuteImmediate("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE");
            (void)sql::Commit();
            (void)sql::DropReader(schema);
            (void)sql::Commit();
            (void)sql::StopUsing();
        }
        sql::SetDatabaseConnection(name, "");
    }
    // A count the database answers, or -1 when it cannot be read.
    int Count(const std::string &query) const
    {
        if (sql::StartUsing(name) != sql::kOk)
            return -1;
        std::vector<sql::ColumnDescription> cols;
        int32_t n = -1;
        if (sql::PrepareDynamic(query, cols) == sql::kOk) {
            sql::Query q(sql::kDynamic);
            if (q.SelectOne() != sql::kOk || q.GetInt(0, n) != sql::kOk)
                n = -1;
        }
        (void)sql::Rollback();
        (void)sql::StopUsing();
        return n;
    }
};

} // namespace kqz::dbinstkit

#endif
