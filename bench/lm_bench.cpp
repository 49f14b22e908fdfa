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
 *
 * Then, where the test kit is built, the price of knowing who asks, over a
 * workstation root's loopback link to the kit's configuration server (the
 * sessions are another machine's to it): (1) a configuration logon with its
 * ticket presented and one read of the user's own record, against a logon
 * and one read of a shared record without a ticket (goal: at most 1.3
 * times); (2) 10 000 reads of the user's own records on a session with its
 * ticket, against 10 000 reads of a shared record on the same session (goal:
 * at most 1.05 times). Both records are of one size. The client runs in a
 * process of the workstation (this program again, with --client).
 */
#include "kqzcnftk.h"
#include "kqzlm.h"

#include "kqz/dos.h"

#include <sqlite3.h>

#ifdef KQZ_BENCH_LM_TICKETS
#include "kqzli.h"
#include "syskit.h"
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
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

// ---- Who asks ---------------------------------------------------------------------

constexpr int kLogons = 300;   // of each kind
constexpr int kReads = 10000;  // of each record
constexpr int kRounds = 10;    // the reads alternate in rounds, so that drift falls on both
constexpr ULONG kRecord = 981; // the size of a content-class handler record
constexpr const char *kUser = "BENCHU";
constexpr const char *kOwnGroup = "MAIN_REC";
constexpr const char *kOwnItem = "CNF_VARIABLE_DATA_FOR_LIBSYS";

bool ReadOne(LSTSESSION *s, const char *list, const char *group, const char *item)
{
    ULONG n = 0;
    void *recs = nullptr;
    const bool ok = CnfReadData(s, list, group, item, kRecord, 0, &n, &recs, nullptr) == NO_ERROR && n == 1;
    CnfFree(&recs);
    return ok;
}

// The workstation's side: the ticket comes as hexadecimal on standard input
// (never on a command line); the figures go to standard output.
int TicketClient()
{
    std::string hex;
    std::getline(std::cin, hex);
    CNFTICKET ticket{};
    for (size_t i = 0; i < sizeof ticket.abTicket && 2 * i + 1 < hex.size(); ++i)
        ticket.abTicket[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    double withTicket = 0, without = 0;
    for (int i = 0; i < kLogons + 1; ++i) {
        // The first of each is the link's warming.
        auto t0 = Clock::now();
        LSTSESSION *s = Logon("BENCHC");
        if (!s || CnfPresentTicket(s, &ticket) != NO_ERROR || !ReadOne(s, kUser, kOwnGroup, kOwnItem))
            return 1;
        CnfLogoff(s);
        auto t1 = Clock::now();
        s = Logon("BENCHC");
        if (!s || !ReadOne(s, LM_DEFAULT_LIST, LM_HANDLER_GROUP, "TIFF"))
            return 1;
        CnfLogoff(s);
        auto t2 = Clock::now();
        if (i > 0) {
            withTicket += Seconds(t0, t1);
            without += Seconds(t1, t2);
        }
    }
    LSTSESSION *s = Logon("BENCHC");
    if (!s || CnfPresentTicket(s, &ticket) != NO_ERROR)
        return 1;
    double own = 0, shared = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = Clock::now();
        for (int i = 0; i < kReads / kRounds; ++i)
            if (!ReadOne(s, kUser, kOwnGroup, kOwnItem))
                return 1;
        auto t1 = Clock::now();
        for (int i = 0; i < kReads / kRounds; ++i)
            if (!ReadOne(s, LM_DEFAULT_LIST, LM_HANDLER_GROUP, "TIFF"))
                return 1;
        auto t2 = Clock::now();
        own += Seconds(t0, t1);
        shared += Seconds(t1, t2);
    }
    CnfLogoff(s);
    std::memset(&ticket, 0, sizeof ticket);
    std::printf("%.6f %.6f %.6f %.6f\n", withTicket, without, own, shared);
    return 0;
}

#ifdef KQZ_BENCH_LM_TICKETS
// The kit's system and a workstation beside it; the client's figures.
bool Tickets(const char *self)
{
    kqz::syskit::Options options;
    options.objectServer = false;
    options.indexClass = false;
    options.killAtStop = true;
    kqz::syskit::System system;
    std::string why;
    if (!system.Start(options, &why)) {
        std::fprintf(stderr, "lm_bench: the kit's system did not start: %s\n", why.c_str());
        return false;
    }
    // The user's own record and a shared one, of one size, written by the owner.
    LSTSESSION *owner = nullptr;
    const std::string data(kRecord, 'r');
    bool ok =
        CnfLogon(kqz::syskit::kConfigServer, "OWNER", 0, &owner) == NO_ERROR &&
        CnfWriteData(owner, kUser, kOwnGroup, kOwnItem, data.data(), kRecord, 0, nullptr) == NO_ERROR &&
        CnfWriteData(owner, LM_DEFAULT_LIST, LM_HANDLER_GROUP, "TIFF", data.data(), kRecord, 0, nullptr) == NO_ERROR;
    ISOCONNECTION *conn = nullptr;
    char ws[ISO_WSID_LEN] = {};
    ok = ok && IsoConnect("LMBENCH", &conn) == NO_ERROR && IsoGetWorkStationID(conn, ws) == NO_ERROR;
    if (conn)
        IsoDisconnect(conn);
    CNFTICKETFIELDS f{};
    std::snprintf(f.szLibrary, sizeof f.szLibrary, "%s", kqz::syskit::kLibrary);
    std::snprintf(f.szUserId, sizeof f.szUserId, "%s", kUser);
    std::snprintf(f.szWorkstation, sizeof f.szWorkstation, "%s", ws);
    f.ullIssued = static_cast<uint64_t>(std::time(nullptr));
    f.ullExpires = f.ullIssued + CNF_TICKET_LIFE_MAX;
    const std::string key = system.ConfigKey();
    CNFTICKET ticket{};
    ok = ok && key.size() == CNF_KEY_SIZE &&
         CnfSealTicket(&f, reinterpret_cast<const uint8_t *>(key.data()), &ticket) == NO_ERROR;
    kqz::syskit::Workstation station;
    ok = ok && station.Start(system.root(), &why);
    double figures[4] = {};
    if (ok) {
        int in[2], out[2];
        ok = pipe(in) == 0 && pipe(out) == 0;
        const std::vector<std::string> env = station.Environment();
        const pid_t pid = ok ? fork() : -1;
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            for (const std::string &e : env)
                putenv(const_cast<char *>(e.c_str()));
            execl(self, self, "--client", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        std::string hex;
        char two[3];
        for (uint8_t b : ticket.abTicket) {
            std::snprintf(two, sizeof two, "%02X", b);
            hex += two;
        }
        hex += "\n";
        ok = pid > 0 && write(in[1], hex.data(), hex.size()) == static_cast<ssize_t>(hex.size());
        close(in[1]);
        FILE *from = fdopen(out[0], "r");
        ok =
            ok && from && std::fscanf(from, "%lf %lf %lf %lf", &figures[0], &figures[1], &figures[2], &figures[3]) == 4;
        if (from)
            std::fclose(from);
        int status = 0;
        if (pid > 0)
            waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    std::memset(&ticket, 0, sizeof ticket);
    if (owner)
        CnfLogoff(owner);
    station.Stop();
    system.Stop();
    if (!ok) {
        std::fprintf(stderr, "lm_bench: the workstation's figures could not be had: %s\n", why.c_str());
        return false;
    }
    std::printf("\nwho asks, over a workstation's loopback link (the server's other machine)\n");
    std::printf("%-58s %10s %10s %7s %6s\n", "", "ticket", "none", "ratio", "goal");
    std::printf("%-58s %8.0fus %8.0fus %7.3f %6s\n", "logon, ticket presented, own record read / shared read",
                1e6 * figures[0] / kLogons, 1e6 * figures[1] / kLogons, figures[0] / figures[1], "1.3");
    std::printf("%-58s %8.1fus %8.1fus %7.3f %6s\n", "10 000 reads of own records / of a shared one, one session",
                1e6 * figures[2] / kReads, 1e6 * figures[3] / kReads, figures[2] / figures[3], "1.05");
    return true;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--client") == 0)
        return TicketClient();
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
        const char *none[] = {nullptr};
        RESULTCODES res{};
        char obj[256];
        DosExecPgm(obj, sizeof obj, EXEC_BACKGROUND, none, nullptr, &res, "KQZOLMLM");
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
    const char *stop[] = {nullptr};
    RESULTCODES res{};
    char obj[256];
    DosExecPgm(obj, sizeof obj, EXEC_SYNC, stop, nullptr, &res, "KQZOLMLK");
    DosExecPgm(obj, sizeof obj, EXEC_SYNC, stop, nullptr, &res, "KQZOLIIK");
    KqzRemoveRootNamespace();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
#ifdef KQZ_BENCH_LM_TICKETS
    if (status == 0 && !Tickets(argv[0]))
        status = 1;
#endif
    return status;
}
