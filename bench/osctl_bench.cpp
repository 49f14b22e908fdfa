// Control-block lookups against the database. A parent loads the object server's
// control block (LbsQuerySMSTables) from an object-server database of 2 000
// volumes and 500 collections; a child process attaches to the block as a
// started child does (by the load's token) and looks volumes up by id
// (LbsFindVolumeByID, under the volume-table mutex) and collections by name
// (LbsFindCollection) per second. Against that: the equivalent single-row
// selects through the database layer on SQLite and on PostgreSQL (when
// KQZ_TEST_PG names a server). Goal: the lookups at least 10x faster than
// either database.
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbload.h"

#include "kqz/sql.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>

using namespace kqz;
using Clock = std::chrono::steady_clock;

namespace {

// Ids run from 1 to this number in the database, and VolumeId yields just that range, so every
// lookup finds a row.
constexpr int kVolumes = 2000;
constexpr int kCollections = 500;
constexpr int kLookups = 2000000;
constexpr int kSelects = 20000;
constexpr const char *kServer = "BENCHCTL";

// Runs a tenth of the calls untimed, then all n of them on the clock, starting again at 0. With n
// = 20000 that is 2000 calls to warm up and 20000 measured, so fn has to accept the same number
// twice.
template <typename Fn>
double PerSecond(int n, Fn fn)
{
    for (int i = 0; i < n / 10; ++i)
        fn(i); // warm up
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i)
        fn(i);
    return n / std::chrono::duration<double>(Clock::now() - t0).count();
}

// Gives COLLECTION00007 for 7. Populate and both lookup sides take their names from here, so a
// change of the format stays consistent between them.
std::string CollectionName(int i)
{
    char b[45];
    std::snprintf(b, sizeof b, "COLLECTION%05d", i);
    return b;
}

// 7919 shares no factor with 2000, so 2000 successive numbers reach each id exactly once: 0 gives
// 1, 1 gives 1920, 2 gives 1839. The product is formed in 64 bits because the last lookups reach
// nearly 15.8 thousand million, beyond a 32-bit int.
int VolumeId(int i)
{
    return 1 + static_cast<int>((static_cast<int64_t>(i) * 7919) % kVolumes); // spread over the table
}

// Reports the failing statement with its code and message and returns false, so a chain of &&
// stops at the first failure.
bool Exec(const std::string &text)
{
    const int32_t rc = sql::ExecuteImmediate(text);
    if (rc != sql::kOk)
        std::fprintf(stderr, "osctl_bench: %s: %d %s\n", text.c_str(), rc, sql::LastSqlca().message.c_str());
    return rc == sql::kOk;
}

// A database with the definitions the load needs and the volumes and collections looked up.
bool Populate(sql::Target t)
{
    // The target came by value, so the caller's own copy keeps its create flag as it was.
    t.create = true;
    if (lbdb::StartUsingObjectTarget(t) != 0 || lbdb::CreateObjectDatabase(lbdb::CreateSettings{}) != 0)
        return false;
    // The rows below refer to these: volumes to storage class 1, collections to storage group 1
    // and management class 1. The control row's name, BENCH, is the one main passes to
    // LbsQuerySMSTables.
    bool ok = Exec("INSERT INTO BASE_STORAGECLASS VALUES (1, 'LOCAL', 1, 0, ' ', ' ', ' ', 0)") &&
              Exec("INSERT INTO BASE_STGGROUP VALUES (1, 'GROUP')") &&
              Exec("INSERT INTO BASE_STGGRPCLASS VALUES (1, 1)") &&
              Exec("INSERT INTO BASE_MGTCLASS VALUES (1, 'MGC', 0, 0, 0)") &&
              Exec("INSERT INTO BASE_MGTTRANS VALUES (1, 1, 1, 0, 0, 0, 0)") &&
              Exec("INSERT INTO BASE_LIBSERVERS VALUES (1, 'LIBSRV', 0)") &&
              Exec("INSERT INTO BASE_LIBPATRON VALUES (1, 'PATRON', 'PW', 0)") &&
              Exec("INSERT INTO BASE_CONTROL VALUES ('BENCH', 'Y', ' ', 2, -1, -1, -1, 60000, 30, 60, 5, 10, 10, "
                   "50, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60)");
    for (int v = 1; ok && v <= kVolumes; ++v)
        ok = Exec("INSERT INTO BASE_VOLUMES VALUES (" + std::to_string(v) + ", 'VOL" + std::to_string(v) + "', " +
                  std::to_string(v) + ", 1, 1000000, 1000, 0, 1, 'A', 10, '2026-01-01', ' ')") &&
             Exec("INSERT INTO BASE_STGGRPVOLUME VALUES (1, " + std::to_string(v) + ")");
    // Ids start at 1 while the names start at 0, so COLLECTION00000 has id 1.
    for (int c = 0; ok && c < kCollections; ++c)
        ok = Exec("INSERT INTO BASE_COLLECTIONS VALUES (" + std::to_string(c + 1) + ", '" + CollectionName(c) +
                  "', 1, 1)");
    // Everything is committed in one go; after a failed insert the commit is skipped.
    return ok && sql::Commit() == sql::kOk;
}

// Parameters are bound from 1 but result columns are read from 0, so GetVarchar(1, ...) in Selects
// fetches VOL_LABEL, the second column.
const sql::StatementText kVolumeById("SELECT VOL_VOLUMEID, VOL_LABEL, VOL_SERIAL, VOL_STGCLASSID, VOL_SIZE, "
                                     "VOL_FREESPACE, VOL_ATTRIBUTES, VOL_MEDIATYPE, VOL_STATUS, VOL_NUMBUCKETS, "
                                     "VOL_OFFLINELOC FROM BASE_VOLUMES WHERE VOL_VOLUMEID = ?");
const sql::StatementText kCollectionByName("SELECT COL_COLLECTIONID, COL_NAME, COL_STGGROUPID, COL_MGTCLASSID "
                                           "FROM BASE_COLLECTIONS WHERE COL_NAME = ?");

// Plain numbers only, because the child sends the struct through a pipe as raw bytes. A rate left
// at 0 means that the database was not measured.
struct Rates {
    double volumes = 0;
    double collections = 0;
};

// Works on whichever database is in use at the moment, so it belongs between a successful Populate
// and sql::StopUsing.
Rates Selects()
{
    Rates r;
    r.volumes = PerSecond(kSelects, [](int i) {
        sql::Query q(kVolumeById);
        q.BindInt(1, VolumeId(i));
        char label[33];
        if (q.SelectOne() != sql::kOk || q.GetVarchar(1, label, sizeof label) != sql::kOk)
            std::abort();
    });
    r.collections = PerSecond(kSelects, [](int i) {
        sql::Query q(kCollectionByName);
        q.BindChar(1, CollectionName(i % kCollections), 44);
        int16_t id = 0;
        if (q.SelectOne() != sql::kOk || q.GetSmall(0, id) != sql::kOk)
            std::abort();
    });
    return r;
}

// The child's side: attach by the token and look entries up; the rates go to fd.
int ChildLookups(uint32_t token, int fd)
{
    LBS_CONTROL *c = nullptr;
    if (LbsAttachControl(kServer, token, &c) != 0 || LbsOpenProcessSemaphores(c) != 0)
        return 1;
    Rates r;
    r.volumes = PerSecond(kLookups, [c](int i) {
        LBS_VOLUME *v = LbsFindVolumeByID(VolumeId(i), c->hmtxVolumeTable, c->ulVolumeCount, LbsVolumeTable(c));
        if (!v)
            std::abort();
    });
    // The names are made before the clock starts, so the loop below measures the search rather
    // than the formatting.
    std::string names[kCollections];
    for (int i = 0; i < kCollections; ++i)
        names[i] = CollectionName(i);
    r.collections = PerSecond(kLookups, [&](int i) {
        if (!LbsFindCollection(names[i % kCollections].c_str(), c->usCollectionCount, LbsCollectionTable(c)))
            std::abort();
    });
    // The struct is far smaller than what a pipe takes in one piece, so a single write carries it
    // whole. Exit code 1 stands for a failed attach, 2 for a failed write.
    const bool written = write(fd, &r, sizeof r) == static_cast<ssize_t>(sizeof r);
    LbsCloseProcessSemaphores(c);
    LbsDeallocateControl(c);
    return written ? 0 : 2;
}

} // namespace

int main()
{
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kqzosctlbench-XXXXXX";
    const std::string root = mkdtemp(tmpl);
    // Set before the first library call; the forked child inherits it.
    setenv("KQZROOT", root.c_str(), 1);

    sql::Target lite;
    lite.sqlite_path = root + "/bench.osdb";
    if (!Populate(lite)) {
        std::fprintf(stderr, "osctl_bench: cannot make the SQLite database\n");
        return 1;
    }
    LBS_CONTROL *control = nullptr;
    uint16_t processors = 0;
    // The block is loaded from the SQLite database, which is still in use here. The PostgreSQL one
    // below serves the selects only.
    if (LbsAllocateControl(kServer, &control) != 0 || LbsQuerySMSTables(control, &processors, "BENCH") != 0) {
        std::fprintf(stderr, "osctl_bench: the control block does not load\n");
        return 1;
    }
    const Rates sqlite = Selects();
    sql::StopUsing();

    Rates postgres;
    const char *pg = std::getenv("KQZ_TEST_PG");
    sql::Target pgt;
    if (pg && *pg) {
        pgt.pg_conninfo = pg;
        // The process id in the name keeps runs that share a server apart.
        pgt.pg_schema = "kqzosctlbench_" + std::to_string(getpid());
        if (Populate(pgt))
            postgres = Selects();
        else
            std::fprintf(stderr, "osctl_bench: cannot make the PostgreSQL schema\n");
        // Dropped whether or not Populate succeeded, so a half-filled schema goes too.
        sql::ExecuteImmediate("DROP SCHEMA \"" + pgt.pg_schema + "\" CASCADE");
        sql::Commit();
        sql::StopUsing();
    }

    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    // The fork comes after the StopUsing calls, so the child does not start with a database in
    // use.
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // _exit leaves without running exit handlers or flushing the output buffers copied from
        // the parent, which would otherwise print their contents twice.
        _exit(ChildLookups(LbsControlToken(control), fds[1]));
    }
    // With the parent's write end closed, the read below ends with 0 bytes if the child dies
    // without reporting. Left open, it would wait forever.
    close(fds[1]);
    Rates lookups;
    const bool got = read(fds[0], &lookups, sizeof lookups) == static_cast<ssize_t>(sizeof lookups);
    int status = 0;
    waitpid(child, &status, 0);
    // Only after waitpid, when the child has finished with the block.
    LbsDeallocateControl(control);
    std::filesystem::remove_all(root);
    if (!got) {
        std::fprintf(stderr, "osctl_bench: the child did not report\n");
        return 1;
    }

    auto row = [](const char *what, double lookup, double lite, double pgRate) {
        std::printf("%-34s %12.0f/s  SQLite %9.0f/s (x%.0f)", what, lookup, lite, lookup / lite);
        if (pgRate > 0)
            std::printf("  PostgreSQL %9.0f/s (x%.0f)", pgRate, lookup / pgRate);
        std::printf("\n");
    };
    std::printf("control-block lookups from a child process against the equivalent select\n");
    row("LbsFindVolumeByID (2000 volumes)", lookups.volumes, sqlite.volumes, postgres.volumes);
    row("LbsFindCollection (500 names)", lookups.collections, sqlite.collections, postgres.collections);
    // The larger rate is the faster database, so ten times this value beats both. With SQLite at
    // 100,000/s and PostgreSQL at 20,000/s the lookups need 1,000,000/s; an unmeasured PostgreSQL
    // counts as 0 and does not matter.
    const double slowest = std::max(sqlite.volumes, postgres.volumes);
    const double slowestCol = std::max(sqlite.collections, postgres.collections);
    const bool met = lookups.volumes >= 10 * slowest && lookups.collections >= 10 * slowestCol;
    std::printf("goal (at least 10x either database): %s\n", met ? "met" : "NOT met");
    return 0;
}
