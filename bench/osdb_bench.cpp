// Object-server database speed. Catalogue part: inserts with commit
// (LbsCatalogStoredObject + LbsCommitUnitOfWork) and retrieve reads
// (LbsQueryObjectCatalogRetrieve) per second, on SQLite and on PostgreSQL,
// against the same statements by hand on the bare SQLite API and on libpq.
// Goal: within 1.3x of the bare call. Both sides commit with full
// synchronisation (SQLite WAL, synchronous=FULL; PostgreSQL synchronous
// commit). PostgreSQL runs when KQZ_TEST_PG names a server.
#include "kqzlbdb.h"

#include "kqz/kqzroot.h"
#include "kqz/sql.h"

#include <libpq-fe.h>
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

// Also the number of distinct names, so the reads wrap around at it: 20000 reads fetch each of the
// 400 objects 50 times.
constexpr int kInserts = 400;
constexpr int kReads = 20000;

// There is no warm-up here: the inserts use each number as a primary key, and a second pass over
// the same numbers would collide.
template <typename Fn>
double PerSecond(int n, Fn fn)
{
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        fn(i);
    return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

// Name("LAYER", 7) gives LAYER00000007. The fixed eight digits keep the names of one prefix at the
// same length.
std::string Name(const char *prefix, int i)
{
    char b[45];
    std::snprintf(b, sizeof b, "%s%08d", prefix, i);
    return b;
}

struct Rates {
    double inserts = 0;
    double reads = 0;
};

// The inserts have to come first, since the reads ask for the objects they leave behind. Any
// failure aborts the whole program, so a rate that is returned covers successful calls only.
Rates Layer(sql::Target t)
{
    t.create = true;
    if (lbdb::StartUsingObjectTarget(t) != 0 || lbdb::CreateObjectDatabase(lbdb::CreateSettings{}) != 0)
        std::abort();
    Rates r;
    r.inserts = PerSecond(kInserts, [](int i) {
        // The commit belongs to every single insert, so the rate is one of complete units of work
        // and not of rows in a batch.
        if (LbsCatalogStoredObject(Name("LAYER", i).c_str(), 1000.0 + i, 1, 1, 1, 0) != 0 || LbsCommitUnitOfWork() != 0)
            std::abort();
    });
    r.reads = PerSecond(kReads, [](int i) {
        LBS_OBJECTROW row;
        if (LbsQueryObjectCatalogRetrieve(Name("LAYER", i % kInserts).c_str(), &row) != 0)
            std::abort();
    });
    sql::StopUsing();
    return r;
}

// A format string: %s takes the backend's floating-point type, REAL for SQLite and DOUBLE
// PRECISION for PostgreSQL. The bare inserts name no columns, so their 17 values depend on the
// order given here.
const char *kBareTable =
    "CREATE TABLE BASE_OBJECTS (OBJ_OBJECTNAME TEXT NOT NULL PRIMARY KEY, "
    "OBJ_COLLECTIONID INTEGER NOT NULL, OBJ_MGTCLASSID INTEGER NOT NULL, "
    "OBJ_STGCLASSID INTEGER NOT NULL, OBJ_VOLUMEID INTEGER NOT NULL, OBJ_PATH INTEGER NOT NULL, "
    "OBJ_FILENAME TEXT NOT NULL, OBJ_ATTRIBUTES INTEGER NOT NULL, OBJ_STATUS TEXT NOT NULL, "
    "OBJ_SIZE %s NOT NULL, OBJ_CREATEDATE TEXT NOT NULL, OBJ_REFERENCEDDATE TEXT NOT NULL, "
    "OBJ_ACTIONDATE TEXT NOT NULL, OBJ_MGTCLASSDATE TEXT NOT NULL, OBJ_STGCLASSDATE TEXT NOT NULL, "
    "OBJ_RETENTION INTEGER NOT NULL, OBJ_LIBRARYID INTEGER NOT NULL)";
// The object server's indexes of the table, so that both sides keep the same ones.
const char *const kBareIndexes[] = {
    "CREATE INDEX BASE_OBJECTS_VOLUME ON BASE_OBJECTS (OBJ_VOLUMEID)",
    "CREATE INDEX BASE_OBJECTS_ACTION ON BASE_OBJECTS (OBJ_ACTIONDATE)",
    "CREATE INDEX BASE_OBJECTS_COLLECTION ON BASE_OBJECTS (OBJ_COLLECTIONID)",
    "CREATE INDEX BASE_OBJECTS_STGCLASS ON BASE_OBJECTS (OBJ_STGCLASSID)",
    "CREATE INDEX BASE_OBJECTS_MGTCLASS ON BASE_OBJECTS (OBJ_MGTCLASSID)",
};
// The two parameters are the object name and the size; the other 15 values are the same for each
// row.
const char *kBareInsertSqlite = "INSERT INTO BASE_OBJECTS VALUES (?, 1, 1, 1, 0, 0, '', 0, 'S', ?, "
                                "'2026-01-01-00.00.00.000000', '2026-01-01-00.00.00.000000', '9999-12-31', "
                                "'2026-01-01', '2026-01-01', 0, 0)";
// The read loop fetches by position, 0 for OBJ_COLLECTIONID up to 8 for OBJ_SIZE, so a change of
// this list has to be followed there.
const char *kBareSelectSqlite = "SELECT OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, OBJ_VOLUMEID, OBJ_PATH, "
                                "OBJ_FILENAME, OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE FROM BASE_OBJECTS "
                                "WHERE OBJ_OBJECTNAME = ?";

Rates BareSqlite(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        std::abort();
    char create[2048];
    std::snprintf(create, sizeof create, kBareTable, "REAL");
    // Set before the table is made and outside the clock. With FULL in WAL mode each commit waits
    // for the log to be synchronised, and that wait dominates an insert.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
    if (sqlite3_exec(db, create, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::abort();
    for (const char *index : kBareIndexes)
        if (sqlite3_exec(db, index, nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    // Prepared once, so the timed loops only reset, bind and step, the least that SQLite asks for.
    sqlite3_stmt *ins = nullptr, *sel = nullptr;
    sqlite3_prepare_v2(db, kBareInsertSqlite, -1, &ins, nullptr);
    sqlite3_prepare_v2(db, kBareSelectSqlite, -1, &sel, nullptr);
    Rates r;
    r.inserts = PerSecond(kInserts, [&](int i) {
        std::string n = Name("BARE", i);
        // IMMEDIATE takes the write lock at the start instead of at the first change.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        // A statement that has been stepped refuses new bindings until it is reset.
        sqlite3_reset(ins);
        // TRANSIENT makes SQLite copy the text, since the binding outlives the local string; -1
        // lets it measure the length up to the terminating zero.
        sqlite3_bind_text(ins, 1, n.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ins, 2, 1000.0 + i);
        if (sqlite3_step(ins) != SQLITE_DONE)
            std::abort();
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    r.reads = PerSecond(kReads, [&](int i) {
        std::string n = Name("BARE", i % kInserts);
        // The previous read stopped on its row without running to the end. The reset ends that
        // read and allows the next name to be bound.
        sqlite3_reset(sel);
        sqlite3_bind_text(sel, 1, n.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(sel) != SQLITE_ROW)
            std::abort();
        // The same values the statement function hands over.
        LBS_OBJECTROW row{};
        row.sCollectionId = static_cast<int16_t>(sqlite3_column_int(sel, 0));
        row.sMgtClassId = static_cast<int16_t>(sqlite3_column_int(sel, 1));
        row.sStgClassId = static_cast<int16_t>(sqlite3_column_int(sel, 2));
        row.lVolumeId = sqlite3_column_int(sel, 3);
        row.lPathId = sqlite3_column_int(sel, 4);
        std::snprintf(row.szFileName, sizeof row.szFileName, "%s",
                      reinterpret_cast<const char *>(sqlite3_column_text(sel, 5)));
        row.sAttributes = static_cast<int16_t>(sqlite3_column_int(sel, 6));
        row.chStatus = reinterpret_cast<const char *>(sqlite3_column_text(sel, 7))[0];
        row.dSize = sqlite3_column_double(sel, 8);
        // The write to a volatile keeps the compiler from dropping the size as an unused value.
        volatile double d = row.dSize;
        (void)d;
    });
    // Both statements go before the connection, because sqlite3_close refuses to close while one
    // is still open.
    sqlite3_finalize(ins);
    sqlite3_finalize(sel);
    sqlite3_close(db);
    return r;
}

Rates BarePostgres(const std::string &conninfo, const std::string &schema)
{
    PGconn *c = PQconnectdb(conninfo.c_str());
    if (PQstatus(c) != CONNECTION_OK)
        std::abort();
    // Frees each result without looking at it. If the table was not made, that shows at the first
    // prepared insert, which checks its status and aborts.
    auto exec = [&](const std::string &text) { PQclear(PQexec(c, text.c_str())); };
    exec("CREATE SCHEMA " + schema);
    // The statements name BASE_OBJECTS without a schema, so this has to be in force before the
    // table is made and the statements are prepared.
    exec("SET search_path TO " + schema);
    exec("SET synchronous_commit = on");
    char create[2048];
    std::snprintf(create, sizeof create, kBareTable, "DOUBLE PRECISION");
    exec(create);
    for (const char *index : kBareIndexes)
        exec(index);
    // No parameter types are given, so the server derives them from the columns: text for $1,
    // double precision for $2.
    PQclear(PQprepare(c, "ins",
                      "INSERT INTO BASE_OBJECTS VALUES ($1, 1, 1, 1, 0, 0, '', 0, 'S', $2, "
                      "'2026-01-01-00.00.00.000000', '2026-01-01-00.00.00.000000', '9999-12-31', '2026-01-01', "
                      "'2026-01-01', 0, 0)",
                      2, nullptr));
    PQclear(PQprepare(c, "sel",
                      "SELECT OBJ_COLLECTIONID, OBJ_MGTCLASSID, OBJ_STGCLASSID, OBJ_VOLUMEID, OBJ_PATH, OBJ_FILENAME, "
                      "OBJ_ATTRIBUTES, OBJ_STATUS, OBJ_SIZE FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = $1",
                      1, nullptr));
    Rates r;
    r.inserts = PerSecond(kInserts, [&](int i) {
        std::string n = Name("BARE", i);
        // Parameters travel as text; for i = 7 the size is sent as 1007.000000.
        std::string size = std::to_string(1000.0 + i);
        const char *v[2] = {n.c_str(), size.c_str()};
        // BEGIN, the insert and COMMIT are three separate round trips to the server, all of them
        // within the measured time.
        exec("BEGIN");
        PGresult *res = PQexecPrepared(c, "ins", 2, v, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            std::abort();
        PQclear(res);
        exec("COMMIT");
    });
    // A quarter of the reads, 5000, is enough here; the result is a rate, so it still compares
    // with the layer's 20000.
    r.reads = PerSecond(kReads / 4, [&](int i) {
        std::string n = Name("BARE", i % kInserts);
        const char *v[1] = {n.c_str()};
        PGresult *res = PQexecPrepared(c, "sel", 1, v, nullptr, nullptr, 0);
        if (PQresultStatus(res) != PGRES_TUPLES_OK || PQntuples(res) != 1)
            std::abort();
        LBS_OBJECTROW row{};
        // The last argument of PQexecPrepared asks for text results, so each number is parsed
        // here, where SQLite hands over integers directly.
        row.sCollectionId = static_cast<int16_t>(std::atoi(PQgetvalue(res, 0, 0)));
        row.sMgtClassId = static_cast<int16_t>(std::atoi(PQgetvalue(res, 0, 1)));
        row.sStgClassId = static_cast<int16_t>(std::atoi(PQgetvalue(res, 0, 2)));
        row.lVolumeId = std::atoi(PQgetvalue(res, 0, 3));
        row.lPathId = std::atoi(PQgetvalue(res, 0, 4));
        std::snprintf(row.szFileName, sizeof row.szFileName, "%s", PQgetvalue(res, 0, 5));
        row.sAttributes = static_cast<int16_t>(std::atoi(PQgetvalue(res, 0, 6)));
        row.chStatus = PQgetvalue(res, 0, 7)[0];
        row.dSize = std::strtod(PQgetvalue(res, 0, 8), nullptr);
        volatile double d = row.dSize;
        (void)d;
        // The strings from PQgetvalue belong to the result, so it is cleared only after the row
        // has been filled.
        PQclear(res);
    });
    // Takes the table, its indexes and the schema away together.
    exec("DROP SCHEMA " + schema + " CASCADE");
    PQfinish(c);
    return r;
}

// The ratio is bare over layer, so it says how many times slower the layer is: 1000/s bare against
// 800/s through the layer prints 1.25, within the goal of 1.3. Below 1 the layer was the faster
// one.
void Print(const char *backend, const Rates &layer, const Rates &bare, const char *bareName)
{
    std::printf("%-10s inserts+commit/s: layer %9.0f  %s %9.0f  ratio %.2f\n", backend, layer.inserts, bareName,
                bare.inserts, bare.inserts / layer.inserts);
    std::printf("%-10s retrieve reads/s: layer %9.0f  %s %9.0f  ratio %.2f\n", backend, layer.reads, bareName,
                bare.reads, bare.reads / layer.reads);
}

} // namespace

int main()
{
    // Writable, because mkdtemp puts the final name into it.
    char tmpl[] = "/tmp/kqzosdbbench-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    setenv("KQZROOT", dir, 1);
    std::printf("object-server catalogue (goal: the layer within 1.3x of the bare call)\n");
    {
        // The two sides get a database file each, so neither finds the other's table or cached
        // pages.
        sql::Target t;
        t.sqlite_path = std::string(dir) + "/layer.osdb";
        Rates layer = Layer(t);
        Rates bare = BareSqlite(std::string(dir) + "/bare.db");
        Print("SQLite", layer, bare, "sqlite3");
    }
    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg) {
        sql::Target t;
        t.pg_conninfo = pg;
        // The process id keeps the schemas of simultaneous runs on one server apart.
        t.pg_schema = "kqzosdbbench_" + std::to_string(getpid());
        Rates layer = Layer(t);
        {
            // Layer has stopped using its target, so the schema is removed over a new one that
            // names no schema. If that cannot be opened, the drop is left out and the measurement
            // goes on.
            sql::Target admin = t;
            admin.pg_schema.clear();
            if (sql::Open(admin) == 0) {
                sql::ExecuteImmediate("DROP SCHEMA " + t.pg_schema + " CASCADE");
                sql::Commit();
                sql::StopUsing();
            }
        }
        Rates bare = BarePostgres(pg, "kqzosdbbare_" + std::to_string(getpid()));
        Print("PostgreSQL", layer, bare, "libpq  ");
    }
    // Control-block lookups (LbsFindVolumeByID, LbsFindCollection from a child process)
    // against the equivalent select come here.
    std::filesystem::remove_all(dir);
    return 0;
}
