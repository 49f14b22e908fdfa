// Catalogue lookup speed: the statement function LdbSelectPatronsUserID answered from the
// server's shared catalogue tables, on SQLite and on PostgreSQL, against the same query by
// hand through the bare SQLite API. Goals: the layer within 1.3x of the bare API; the
// shared tables at least 10x faster than either database. PostgreSQL runs when
// KQZ_TEST_PG names a server.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzmem.h"

#include "kqz/sql.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace kqz;
using Clock = std::chrono::steady_clock;

namespace {

template <typename Fn>
double PerSecond(int n, Fn fn)
{
    for (int i = 0; i < n / 10; ++i)
        fn(); // warm up
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        fn();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    return n / s;
}

bool Create(sql::Target t)
{
    t.create = true;
    if (sql::Open(t) != 0)
        return false;
    libdb::CreateSettings s;
    s.public_password = "benchpub";
    s.admin_password = "benchadm";
    return libdb::CreateLibraryDatabase(s) == 0;
}

double LayerLookup(int n)
{
    return PerSecond(n, [] {
        int32_t id = -1;
        if (LdbSelectPatronsUserID(nullptr, "KQZADMIN                  ", &id) != 0 || id != 1)
            std::abort();
    });
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/kqzsqlbench-XXXXXX";
    std::string root = mkdtemp(tmpl);
    setenv("KQZROOT", root.c_str(), 1);
    const int n = 200000;

    sql::Target lite;
    lite.sqlite_path = root + "/bench.db";
    if (!Create(lite)) {
        std::fprintf(stderr, "sql_bench: cannot create the SQLite database\n");
        return 1;
    }
    double layer = LayerLookup(n);

    // The same lookup once the PATRONS table is loaded into the server's memory group.
    double shared = 0;
    ULONG tables = 0;
    if (MemInitialize(0) != 0 && MemDefineMemoryGroup(MEM_GROUP_CREATE, "BENCHSRV", 1u << 20) == 0 &&
        MemDefineMemoryUser(MEM_USER_JOIN) == 0 && MemSelectMemoryGroup("BENCHSRV") == 0 &&
        LLiCreateMemoryTables("BENCHSRV", &tables) == 0 && LLsLoadMemPatrons(nullptr) == 0) {
        uint64_t before = sql::StatementCount();
        shared = LayerLookup(n * 5);
        if (sql::StatementCount() != before)
            std::abort();
    }
    LLiDetachMemoryTables();
    while (MemTerminate() == 0) {
    }
    sql::StopUsing();

    sqlite3 *db = nullptr;
    sqlite3_open_v2(lite.sqlite_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v3(db, "SELECT USERID FROM QDTPATRONS WHERE USERNAME = ?", -1, SQLITE_PREPARE_PERSISTENT, &st,
                       nullptr);
    double bare = PerSecond(n, [&] {
        // By hand: trim the blank-padded name, bind, step, read, reset.
        std::string name = "KQZADMIN                  ";
        while (name.size() > 1 && name.back() == ' ')
            name.pop_back();
        sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 1)
            std::abort();
        sqlite3_reset(st);
    });
    sqlite3_finalize(st);
    sqlite3_close(db);

    std::printf("patron lookup by name, %d calls each\n", n);
    std::printf("  bare SQLite API           %10.0f /s\n", bare);
    std::printf("  statement function, SQLite  %10.0f /s   (%.2fx the bare API's time)\n", layer, bare / layer);
    std::printf("  statement function, shared tables %10.0f /s   (%.1fx SQLite)\n", shared, shared / layer);

    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg) {
        sql::Target t;
        t.pg_conninfo = pg;
        t.pg_schema = "kqzbench_" + std::to_string(getpid());
        if (Create(t)) {
            double p = LayerLookup(n / 20);
            std::printf("  statement function, PostgreSQL %8.0f /s   (shared tables %.0fx faster)\n", p, shared / p);
            sql::StopUsing();
            sql::Target admin = t;
            admin.pg_schema.clear();
            if (sql::Open(admin) == 0) {
                sql::ExecuteImmediate("DROP SCHEMA " + t.pg_schema + " CASCADE");
                sql::Commit();
                sql::StopUsing();
            }
        } else {
            std::printf("  PostgreSQL: cannot create the database: %s\n", sql::LastSqlca().message.c_str());
        }
    } else {
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    }
    std::filesystem::remove_all(root);
    return 0;
}
