// Catalogue lookup speed: the statement function LdbSelectPatronsUserID answered from the
// server's shared catalogue tables, on SQLite and on PostgreSQL, against the same query by
// hand through the bare SQLite API. Goals: the layer within 1.3x of the bare API; the
// shared tables at least 10x faster than either database. PostgreSQL runs when
// KQZ_TEST_PG names a server.
//
// Durable commits of one SQLite file from 8 writer threads, each unit one inserted row,
// through the layer, against the bare SQLite API doing the same with synchronous=FULL, its
// writers taking turns on a mutex (the sync inside the write lock). Goal: the layer at
// least the bare rate.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzmem.h"

#include "kqz/sql.h"

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace kqz;
using Clock = std::chrono::steady_clock;

namespace {

// Makes n / 10 untimed calls, then times n calls; 200000 gives 20000 of warm-up, and an n below 10
// gives none. Checks inside fn count towards its time, so each side of a comparison should do the
// same checking.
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

// Takes the target by value, so setting create here does not reach the caller's copy. On success
// the connection stays open, and LayerLookup runs on it; the caller ends it with StopUsing.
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

// Names no database: the same call is answered by whatever the process has open or loaded at the
// time, so main sets up each state before calling it. A wrong answer aborts the run rather than
// yielding a rate for it.
double LayerLookup(int n)
{
    return PerSecond(n, [] {
        int32_t id = -1;
        if (LdbSelectPatronsUserID(nullptr, "KQZADMIN                  ", &id) != 0 || id != 1)
            std::abort();
    });
}

constexpr int kWriters = 8;
constexpr double kCommitSeconds = 2.0;

// Units committed a second by kWriters threads running unit(thread, n) until the time is up.
template <typename Unit>
double CommitsPerSecond(Unit unit)
{
    std::atomic<long> done{0};
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    // The deadline is tested only between units, so a unit begun just before it still finishes and
    // counts.
    const auto end = t0 + std::chrono::duration<double>(kCommitSeconds);
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] {
            // Counts attempts, failed ones included, so a writer never passes the same n twice;
            // done counts only the units that succeeded.
            long n = 0;
            while (Clock::now() < end)
                if (unit(i, n++))
                    done.fetch_add(1, std::memory_order_relaxed);
        });
    for (std::thread &t : threads)
        t.join();
    // Divides by the time really taken up to the last join, not by kCommitSeconds: 1000 units that
    // end after 2.5 s give 400 a second, not 500.
    return static_cast<double>(done.load()) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// Each writer thread's connection, opened at its first unit.
thread_local bool t_open = false;

double LayerCommits(const sql::Target &t)
{
    static const sql::StatementText insert("INSERT INTO WRITES (W, N) VALUES (?, ?)");
    return CommitsPerSecond([&](int w, long n) {
        // CommitsPerSecond starts new threads, so the flag is false at each writer's first unit.
        // The open therefore falls within the measured time.
        if (!t_open) {
            sql::Target mine = t;
            // The file and its table exist already, made by main; a writer only connects to them.
            mine.create = false;
            if (sql::Open(mine) != 0)
                std::abort();
            t_open = true;
        }
        sql::Query q(insert);
        q.BindInt(1, w);
        q.BindInt(2, n);
        // Commit runs only if the insert succeeded. When either fails, the rollback ends the unit
        // so that the thread's next one starts afresh.
        const bool ok = q.Execute() == 0 && sql::Commit() == 0;
        if (!ok)
            (void)sql::Rollback();
        return ok;
    });
}

// Expects the WRITES table to exist. Connections and statements are made before the clock starts,
// one pair for each writer.
double BareCommits(const std::string &path)
{
    std::vector<sqlite3 *> dbs(kWriters, nullptr);
    std::vector<sqlite3_stmt *> inserts(kWriters, nullptr);
    for (int i = 0; i < kWriters; ++i) {
        // NOMUTEX leaves out SQLite's own locking of a connection, so no two threads may use one
        // at once. Each writer keeps to its own index, and this thread touches them only before
        // the writers start and after they are joined.
        sqlite3_open_v2(path.c_str(), &dbs[i], SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(dbs[i], 5000);
        sqlite3_exec(dbs[i], "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v3(dbs[i], "INSERT INTO WRITES (W, N) VALUES (?, ?)", -1, SQLITE_PREPARE_PERSISTENT,
                           &inserts[i], nullptr);
    }
    std::mutex turn;
    const double rate = CommitsPerSecond([&](int w, long n) {
        // Held until the unit returns, so the commit and its sync are inside the turn and writers
        // do not compete for SQLite's write lock.
        std::lock_guard lock(turn);
        sqlite3 *db = dbs[static_cast<size_t>(w)];
        sqlite3_stmt *st = inserts[static_cast<size_t>(w)];
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        sqlite3_bind_int(st, 1, w);
        sqlite3_bind_int64(st, 2, n);
        const bool ok = sqlite3_step(st) == SQLITE_DONE;
        // A statement that has been stepped must be reset before it can be bound again for the
        // next unit.
        sqlite3_reset(st);
        // A failed insert is rolled back and still returns false through the final ok, even though
        // the ROLLBACK itself succeeds.
        return sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    });
    for (int i = 0; i < kWriters; ++i) {
        // Statements go first: sqlite3_close refuses a connection that still has unfinalized ones.
        sqlite3_finalize(inserts[i]);
        sqlite3_close(dbs[i]);
    }
    return rate;
}

} // namespace

int main()
{
    // mkdtemp writes the chosen name into this buffer, so it must be a writable array and not a
    // literal.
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
    // The steps run in order and stop at the first failure; shared then stays 0 and is printed as
    // 0.
    if (MemInitialize(0) != 0 && MemDefineMemoryGroup(MEM_GROUP_CREATE, "BENCHSRV", 1u << 20) == 0 &&
        MemDefineMemoryUser(MEM_USER_JOIN) == 0 && MemSelectMemoryGroup("BENCHSRV") == 0 &&
        LLiCreateMemoryTables("BENCHSRV", &tables) == 0 && LLsLoadMemPatrons(nullptr) == 0) {
        // An unchanged statement count shows that every lookup came from the shared tables and
        // none ran as SQL.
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
        // SQLITE_STATIC makes no copy, so name must outlive the step; it is destroyed only after
        // the reset, and the next call binds anew before stepping.
        sqlite3_bind_text(st, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        if (sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 1)
            std::abort();
        sqlite3_reset(st);
    });
    sqlite3_finalize(st);
    sqlite3_close(db);

    sql::Target writes;
    writes.sqlite_path = root + "/writes.db";
    writes.create = true;
    if (sql::Open(writes) != 0 ||
        sql::ExecuteImmediate("CREATE TABLE WRITES (W INTEGER NOT NULL, N INTEGER NOT NULL)") != 0 ||
        sql::Commit() != 0) {
        std::fprintf(stderr, "sql_bench: cannot create the table of writes\n");
        return 1;
    }
    sql::StopUsing();
    // Both sides write to the same file in turn, so the layer starts with the rows, and the
    // persistent WAL mode, that the bare run left.
    const double bare_commits = BareCommits(writes.sqlite_path);
    const double layer_commits = LayerCommits(writes);

    std::printf("patron lookup by name, %d calls each\n", n);
    std::printf("  bare SQLite API           %10.0f /s\n", bare);
    // Times are the inverse of rates, hence bare / layer: 260000/s against 200000/s prints 1.30x.
    std::printf("  statement function, SQLite  %10.0f /s   (%.2fx the bare API's time)\n", layer, bare / layer);
    std::printf("  statement function, shared tables %10.0f /s   (%.1fx SQLite)\n", shared, shared / layer);

    std::printf("durable one-row commits of one SQLite file, %d writer threads, %.0f s each\n", kWriters,
                kCommitSeconds);
    std::printf("  bare SQLite API, synchronous=FULL, writers taking turns %10.0f /s\n", bare_commits);
    std::printf(
        "  the layer                                              %10.0f /s   (%.2fx the bare rate; goal at least 1: "
        "%s)\n",
        layer_commits, layer_commits / bare_commits, layer_commits >= bare_commits ? "met" : "missed");

    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg) {
        sql::Target t;
        t.pg_conninfo = pg;
        // The process id keeps runs going on at the same time on one server in separate schemas.
        t.pg_schema = "kqzbench_" + std::to_string(getpid());
        if (Create(t)) {
            double p = LayerLookup(n / 20);
            std::printf("  statement function, PostgreSQL %8.0f /s   (shared tables %.0fx faster)\n", p, shared / p);
            sql::StopUsing();
            sql::Target admin = t;
            // Reconnects without naming the schema that is about to be dropped.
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
