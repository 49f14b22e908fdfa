/*
 * List manager benchmark: CnfWriteData and CnfReadData calls per second
 * against a real server process, from one client and from eight concurrent
 * client processes, beside the same operations on a bare SQLite table in one
 * process with the server's settings (WAL, synchronous=FULL, one transaction
 * per write). Records are 200 bytes over 500 item names. Each write costs
 * one flush to disk on both sides, so write figures follow the disk's load
 * more than anything measured here.
 *
 * It starts the isolator and the server under a temporary root and stops
 * both at the end.
 */
#include "kqzlm.h"

#include "kqz/dos.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kOps = 2000; // per client and operation
constexpr int kClients = 8;
constexpr int kItems = 500;
constexpr ULONG kLen = 200;

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

LSTSESSION *Logon(const std::string &name)
{
    LSTSESSION *s = nullptr;
    APIRET rc = LM_RC_EXCHANGE;
    for (int i = 0; i < 100 && rc == LM_RC_EXCHANGE; ++i) {
        rc = CnfLogon(nullptr, name.c_str(), 0, &s);
        if (rc == LM_RC_EXCHANGE)
            DosSleep(50);
    }
    return rc == NO_ERROR ? s : nullptr;
}

// One client's writes, then its reads; false on any failure.
bool Client(LSTSESSION *s, const std::string &list, double *writeSec, double *readSec)
{
    std::string data(kLen, 'd');
    auto t0 = Clock::now();
    for (int i = 0; i < kOps; ++i) {
        std::string item = "I" + std::to_string(i % kItems);
        if (CnfWriteData(s, list.c_str(), "BENCH", item.c_str(), data.data(), kLen, 0, nullptr) != NO_ERROR)
            return false;
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kOps; ++i) {
        std::string item = "I" + std::to_string(i % kItems);
        ULONG n = 0;
        void *recs = nullptr;
        if (CnfReadData(s, list.c_str(), "BENCH", item.c_str(), kLen, 0, &n, &recs, nullptr) != NO_ERROR)
            return false;
        CnfFree(&recs);
    }
    auto t2 = Clock::now();
    *writeSec = Seconds(t0, t1);
    *readSec = Seconds(t1, t2);
    return true;
}

// Eight processes, started together; the rate is all calls over the wall time.
bool Concurrent(double *writeRate, double *readRate)
{
    int go[2], done[2];
    if (pipe(go) != 0 || pipe(done) != 0)
        return false;
    std::vector<pid_t> kids;
    for (int c = 0; c < kClients; ++c) {
        pid_t pid = fork();
        if (pid == 0) {
            LSTSESSION *s = Logon("BENCH" + std::to_string(c));
            char b = 0;
            if (read(go[0], &b, 1) != 1 || !s)
                _exit(1);
            double w = 0, r = 0;
            bool ok = Client(s, "CLIENT" + std::to_string(c), &w, &r);
            double out[2] = {w, r};
            (void)!write(done[1], out, sizeof out);
            CnfLogoff(s);
            _exit(ok ? 0 : 1);
        }
        kids.push_back(pid);
    }
    DosSleep(1500); // every client has logged on
    std::string all(kClients, 'g');
    (void)!write(go[1], all.data(), all.size());
    double maxW = 0, maxR = 0;
    for (int c = 0; c < kClients; ++c) {
        double in[2] = {};
        if (read(done[0], in, sizeof in) != sizeof in)
            return false;
        maxW = std::max(maxW, in[0]);
        maxR = std::max(maxR, in[1]);
    }
    bool ok = true;
    for (pid_t k : kids) {
        int st = 0;
        waitpid(k, &st, 0);
        ok = ok && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    // Writes and reads of different clients overlap at the edges; each
    // phase is timed by its slowest client.
    *writeRate = kClients * kOps / maxW;
    *readRate = kClients * kOps / maxR;
    return ok;
}

// One client in a child process.
bool Single(bool *reached, double *writeRate, double *readRate)
{
    int done[2];
    if (pipe(done) != 0)
        return false;
    pid_t pid = fork();
    if (pid == 0) {
        LSTSESSION *s = Logon("BENCH");
        double out[3] = {s ? 1.0 : 0.0, 0, 0};
        bool ok = s && Client(s, "SINGLE", &out[1], &out[2]);
        (void)!write(done[1], out, sizeof out);
        if (s)
            CnfLogoff(s);
        _exit(ok ? 0 : 1);
    }
    double in[3] = {};
    bool got = read(done[0], in, sizeof in) == sizeof in;
    int st = 0;
    waitpid(pid, &st, 0);
    close(done[0]);
    close(done[1]);
    *reached = got && in[0] != 0;
    if (!got || in[1] <= 0 || in[2] <= 0)
        return false;
    *writeRate = kOps / in[1];
    *readRate = kOps / in[2];
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

bool Bare(const std::string &path, double *writeRate, double *readRate)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(
        db,
        "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
        "CREATE TABLE t(list TEXT, grp TEXT, item TEXT, data BLOB, PRIMARY KEY(list, grp, item)) WITHOUT ROWID;",
        nullptr, nullptr, nullptr);
    sqlite3_stmt *put = nullptr, *get = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO t VALUES ('L', 'BENCH', ?1, ?2)", -1, &put, nullptr);
    sqlite3_prepare_v2(db, "SELECT data FROM t WHERE list = 'L' AND grp = 'BENCH' AND item = ?1", -1, &get, nullptr);
    std::string data(kLen, 'd');
    auto t0 = Clock::now();
    for (int i = 0; i < kOps; ++i) {
        std::string item = "I" + std::to_string(i % kItems);
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_bind_text(put, 1, item.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_blob(put, 2, data.data(), kLen, SQLITE_STATIC);
        sqlite3_step(put);
        sqlite3_reset(put);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    auto t1 = Clock::now();
    size_t seen = 0;
    for (int i = 0; i < kOps; ++i) {
        std::string item = "I" + std::to_string(i % kItems);
        sqlite3_bind_text(get, 1, item.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(get) == SQLITE_ROW)
            seen += static_cast<size_t>(sqlite3_column_bytes(get, 0));
        sqlite3_reset(get);
    }
    auto t2 = Clock::now();
    sqlite3_finalize(put);
    sqlite3_finalize(get);
    sqlite3_close(db);
    *writeRate = kOps / Seconds(t0, t1);
    *readRate = kOps / Seconds(t1, t2);
    return seen == size_t{kOps} * kLen;
}

} // namespace

int main()
{
    char tmpl[] = "/tmp/kqzlmbench-XXXXXX";
    char *dir = mkdtemp(tmpl);
    if (!dir)
        return 1;
    std::string root = dir;
    for (const char *sub : {"BIN", "DLL", "LOG"})
        std::filesystem::create_directories(root + "/" + sub);
    setenv("KQZROOT", root.c_str(), 1);

    int status = 1;
    {
        const char *argv[] = {nullptr};
        RESULTCODES res{};
        char obj[256];
        DosExecPgm(obj, sizeof obj, EXEC_BACKGROUND, argv, nullptr, &res, "KQZOLMLM");
    }
    double w1 = 0, r1 = 0, w8 = 0, r8 = 0, wb = 0, rb = 0;
    // Every client is a child process of its own: this one never opens a
    // session, so no child inherits one.
    bool reached = false;
    bool ok = Single(&reached, &w1, &r1);
    if (reached) {
        ok = ok && Concurrent(&w8, &r8);
        ok = ok && Bare(root + "/bare.db", &wb, &rb);
        if (ok) {
            std::printf("records of %u bytes, %d calls per client and operation\n", kLen, kOps);
            std::printf("%-34s %12s %12s\n", "", "writes/s", "reads/s");
            std::printf("%-34s %12.0f %12.0f\n", "server, one client", w1, r1);
            std::printf("%-34s %12.0f %12.0f\n", "server, eight concurrent clients", w8, r8);
            std::printf("%-34s %12.0f %12.0f\n", "bare SQLite table, one process", wb, rb);
            status = 0;
        } else {
            std::fprintf(stderr, "lm_bench: a call failed\n");
        }
    } else {
        std::fprintf(stderr, "lm_bench: the server cannot be reached\n");
    }
    std::fflush(stdout);
    const char *argv[] = {nullptr};
    RESULTCODES res{};
    char obj[256];
    DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, "KQZOLMLK");
    DosExecPgm(obj, sizeof obj, EXEC_SYNC, argv, nullptr, &res, "KQZOLIIK");
    KqzRemoveRootNamespace();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return status;
}
