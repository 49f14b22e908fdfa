/*
 * Object-server benchmark: parts stored and parts retrieved per second through
 * the order path, for parts of 1 KB, 100 KB and 10 MB, from one client and
 * from eight clients at once. Each client is a library server's session on
 * the isolator to a processor of its own (a thread with its own endpoint and
 * database connection, running the store and retrieve orders as the
 * processor program does); the parts travel to and from the request daemon's
 * stand-in, a process of its own. A store answers only after the staged file,
 * its directory entry and the catalogue commit are on the disk; a retrieve
 * reads the part from staging. No destager runs.
 *
 * Against that, measured in the same run: writing the same bytes into new
 * files with a flush of file and directory, from as many threads. Goal:
 * stores and retrieves each within 2x of the flushed writes for 100 KB and
 * 10 MB parts; the 1 KB figures are reported. Runs under a temporary root on
 * SQLite, and on PostgreSQL when KQZ_TEST_PG names a server; the figure of a
 * run is the median of several.
 */
#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbdmn.h"
#include "kqzlbload.h"
#include "kqzlbord.h"
#include "benchroot.h"

#include "kqz/dos.h"
#include "kqz/sql.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kServer = "BENCHOS";
constexpr uint32_t kHead = sizeof(ISOMSGHDR);
constexpr ULONG kWaitMs = 120000;
constexpr int kRuns = 3;

[[noreturn]] void Fail(const std::string &what, long rc = 0)
{
    std::fprintf(stderr, "kqz_bench_objsrv: %s (%ld)\n", what.c_str(), rc);
    std::exit(1);
}

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One fixed-disk volume's definitions (no volume is mounted: parts stay staged).
void Define()
{
    const std::vector<std::string> rows = {
        "INSERT INTO BASE_DEVMGR VALUES (1, 'KQZOHDDM', 16, 'Y', 'Fixed disk', ' ')",
        "INSERT INTO BASE_STORAGECLASS VALUES (1, 'FIXED', 1, 0, ' ', ' ', ' ', 0)",
        "INSERT INTO BASE_STGCLSDEV VALUES (1, 1)",
        "INSERT INTO BASE_STGGROUP VALUES (1, 'GROUP')",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 1)",
        "INSERT INTO BASE_VOLUMES VALUES (1, 'BENCHVOL', 48652, 1, 1e15, 1e15, 0, 1, 'A', 10, '2026-01-01', ' ')",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 1)",
        "INSERT INTO BASE_MGTCLASS VALUES (1, 'MGC', 0, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (1, 1, 1, 0, 30, 0, 0)",
        "INSERT INTO BASE_COLLECTIONS VALUES (1, 'COLL', 1, 1)",
        "INSERT INTO BASE_LIBSERVERS VALUES (1, 'LIBSRV', 11)",
        "INSERT INTO BASE_LIBPATRON VALUES (1, 'PATRON', 'PASSW0RD', 0)",
        "INSERT INTO BASE_CONTROL VALUES ('CFG1', 'Y', 'bench', 8, -1, 60000, 60000, 30000, 30, 60, 5, 50, 10, 50, "
        "'0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0200', 120, '2230', 90)",
    };
    for (const std::string &r : rows)
        if (kqz::sql::ExecuteImmediate(r) != kqz::sql::kOk)
            Fail("the definitions: " + r);
    if (kqz::sql::Commit() != kqz::sql::kOk)
        Fail("the definitions");
}

std::string PartName(int client, int i)
{
    return "B" + std::to_string(client) + ".P." + std::to_string(i);
}

// A library server's session to a processor of its own.
class Client {
public:
    Client(int id, LBS_CONTROL *control) : id_(id)
    {
        const std::string name = "OSB" + std::to_string(id);
        if (LbsIsoConnect(name.c_str(), &conn_) != 0 || LbsIsoInitServer((name + "PROC").c_str(), conn_, &endpoint_))
            Fail("the processor's endpoint");
        std::atomic<bool> opened{false};
        uint16_t rc = 1;
        std::thread opener([&] {
            rc = LbsIsoInitClient((name + "PROC").c_str(), conn_, &library_);
            opened = true;
        });
        // The endpoint's receive accepts the session.
        while (!opened) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (LbsIsoReceive(endpoint_, &msg, &cb, 50, &from) == 0 && msg)
                LbsIsoDeallocateMsg(endpoint_, msg);
        }
        opener.join();
        if (rc != 0)
            Fail("the library server's session", rc);
        ctx_.pControl = control;
        ctx_.pConn = conn_;
        ctx_.ppDaemon = &daemon_;
    }
    ~Client()
    {
        IsoDeferredEndClient(conn_, library_, 0);
        LbsIsoEndServer(conn_, endpoint_);
        (void)LbsEndDaemonSessions(conn_);
        LbsIsoDisconnect(conn_);
    }

    // One order, served and answered: its reply's result.
    uint32_t Order(uint16_t code, const std::string &name, uint32_t size)
    {
        const std::string key = "K." + name;
        kqz::oswire::NormalOrder v;
        v.code = code;
        v.sender = static_cast<uint16_t>(id_);
        v.objectName = name;
        v.objectKey = key;
        v.length = static_cast<int32_t>(size);
        v.objTimestamp = "2026-12-18-08.00.00.000000";
        v.collection = "COLL";
        v.netType = 'Q';
        v.endpoint = "KQZODAOS";
        const LBS_ORDER o = kqz::oswire::WriteNormalOrder(v);
        auto *msg = static_cast<uint8_t *>(IsoAllocMsg(library_, ISO_MSG_DATA, kHead + sizeof o));
        if (!msg)
            Fail("an order's message");
        LsEncodeLbsOrder(&o, msg + kHead);
        if (IsoSend(library_, 0, kHead + sizeof o, msg, ISO_SEND_WHOLE) != NO_ERROR)
            Fail("sending an order");
        void *in = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        do {
            if (in)
                IsoFreeMsg(endpoint_, in);
            in = nullptr;
            if (IsoReceive(endpoint_, kWaitMs, &in, &cb, &from) != NO_ERROR || !in)
                Fail("the order did not arrive");
        } while (reinterpret_cast<ISOMSGHDR *>(in)->usCode != ISO_MSG_DATA);
        ctx_.hSession = from;
        const auto *body = static_cast<const uint8_t *>(in) + kHead;
        const uint32_t cbBody = static_cast<uint32_t>(cb - kHead);
        (void)(code == kqz::ls::Wire(kqz::ls::ObjServCode::kStore) ? LbsProcessStoreOrder(&ctx_, body, cbBody)
                                                                   : LbsProcessRetrieveOrder(&ctx_, body, cbBody));
        IsoFreeMsg(endpoint_, in);
        void *reply = nullptr;
        if (IsoReceive(library_, kWaitMs, &reply, &cb, nullptr) != NO_ERROR || !reply)
            Fail("no reply");
        LBS_REPLY r;
        LsDecodeLbsReply(static_cast<uint8_t *>(reply) + kHead, &r);
        IsoFreeMsg(library_, reply);
        return static_cast<uint32_t>(r.alValues[3]);
    }

private:
    int id_;
    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *endpoint_ = nullptr;
    ISOSESSION *library_ = nullptr;
    ISOSESSION *daemon_ = nullptr;
    LBS_ORDER_CONTEXT ctx_{};
};

struct World {
    std::string root, daemonDir;
    LBS_CONTROL *control = nullptr;
};

// Runs fn(client, first, count) on as many threads, each with its own
// database connection and client; the seconds the slowest took.
template <typename Fn>
double OnClients(const World &w, int clients, int parts, Fn fn)
{
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<double> took(static_cast<size_t>(clients));
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            if (LbsStartUsingDB(kServer, nullptr, nullptr) != 0)
                Fail("a processor's database");
            Client client(c, w.control);
            ++ready;
            while (!go)
                std::this_thread::yield();
            const auto start = Clock::now();
            fn(client, c, parts / clients);
            took[static_cast<size_t>(c)] = Seconds(start);
            LbsStopUsingDB();
        });
    while (ready < clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    go = true;
    for (std::thread &t : threads)
        t.join();
    return *std::max_element(took.begin(), took.end());
}

// The bare path: the bytes into new files, each flushed with its directory.
double FlushedWritesPerSecond(const World &w, int clients, int parts, const std::string &data)
{
    const std::string dir = w.root + "/DRIVES/S/BARE/";
    fs::create_directories(dir);
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            for (int i = 0; i < parts / clients; ++i) {
                const std::string path = dir + PartName(c, i);
                const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
                if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) ||
                    fsync(fd) != 0)
                    Fail("the flushed write");
                close(fd);
                fsync(dirfd);
            }
        });
    for (std::thread &t : threads)
        t.join();
    const double rate = parts / Seconds(start);
    close(dirfd);
    fs::remove_all(dir);
    return rate;
}

// Removes the stored parts' rows, staged files and the daemon's copies.
void Clear(const World &w)
{
    // A snapshot this thread still reads from would refuse the deletes.
    (void)kqz::sql::Rollback();
    for (const char *table : {"BASE_OBJECTS", "BASE_CLAIMS", "BASE_CLAIMFILES"})
        if (int32_t rc = kqz::sql::ExecuteImmediate(std::string("DELETE FROM ") + table);
            rc != kqz::sql::kOk && rc != kqz::sql::kNotFound)
            Fail(std::string("clearing ") + table, rc);
    if (kqz::sql::Commit() != kqz::sql::kOk)
        Fail("clearing the catalogue");
    for (const std::string &dir : {w.root + "/DRIVES/S/STAGE", w.daemonDir})
        for (const auto &e : fs::directory_iterator(dir))
            if (e.path().filename().string().find(".P.") != std::string::npos) {
                fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
                fs::remove(e.path());
            }
    LbsStaging(w.control)->dSpaceUsed = 0;
}

void RunBackend(const World &w, const char *backend)
{
    struct Size {
        const char *label;
        size_t bytes;
        int parts;
    };
    std::printf("%s: parts per second through the order path (test client, processor, daemon stand-in)\n", backend);
    for (const Size &size : {Size{"1 KB", 1024, 400}, Size{"100 KB", 100 * 1024, 160}, Size{"10 MB", 10u << 20, 16}}) {
        const std::string data(size.bytes, 'o');
        for (const int clients : {1, 8}) {
            std::vector<double> stores, retrieves, bare;
            for (int run = 0; run < kRuns; ++run) {
                // The daemon holds every part before the clock starts.
                for (int c = 0; c < clients; ++c)
                    for (int i = 0; i < size.parts / clients; ++i)
                        std::ofstream(w.daemonDir + "/K." + PartName(c, i), std::ios::binary) << data;
                const int n = size.parts / clients * clients;
                double t = OnClients(w, clients, n, [&](Client &client, int c, int count) {
                    for (int i = 0; i < count; ++i)
                        if (uint32_t rc =
                                client.Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), PartName(c, i), size.bytes);
                            rc != 0)
                            Fail("a store", rc);
                });
                stores.push_back(n / t);
                t = OnClients(w, clients, n, [&](Client &client, int c, int count) {
                    for (int i = 0; i < count; ++i)
                        if (uint32_t rc = client.Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), PartName(c, i),
                                                       size.bytes);
                            rc != 0)
                            Fail("a retrieve", rc);
                });
                retrieves.push_back(n / t);
                bare.push_back(FlushedWritesPerSecond(w, clients, n, data));
                Clear(w);
            }
            const double s = Median(stores), r = Median(retrieves), b = Median(bare);
            const char *goal = size.bytes >= 100 * 1024 ? " (goal <= 2x)" : "";
            std::printf("  %-6s %d client%s: store %8.1f/s  retrieve %8.1f/s  flushed write %8.1f/s  "
                        "ratios %.2fx %.2fx%s\n",
                        size.label, clients, clients > 1 ? "s" : " ", s, r, b, b / s, b / r, goal);
            std::fflush(stdout);
        }
    }
}

} // namespace

int main()
{
    std::string pattern = "/tmp/kqzosbench-XXXXXX";
    const char *dir = mkdtemp(pattern.data());
    if (!dir)
        Fail("mkdtemp");
    World w;
    w.root = dir;
    w.daemonDir = w.root + "/daemon";
    setenv("KQZROOT", dir, 1);
    for (const char *sub : {"BIN", "DLL", "LOG", "DB", "DRIVES/E", "DRIVES/S/STAGE", "daemon"})
        fs::create_directories(w.root + "/" + sub);

    const pid_t daemon = fork();
    if (daemon == 0) {
        execl(KQZ_BENCH_DAEMON, KQZ_BENCH_DAEMON, "KQZ.BENCH.DAEMON", w.daemonDir.c_str(), nullptr);
        _exit(127);
    }
    for (int i = 0; i < 800 && !fs::exists(w.daemonDir + "/daemon-ready"); ++i)
        usleep(25000);
    if (!fs::exists(w.daemonDir + "/daemon-ready"))
        Fail("the daemon stand-in");

    struct Backend {
        const char *name;
        std::string conninfo;
    };
    std::vector<Backend> backends{{"SQLite", ""}};
    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg)
        backends.push_back({"PostgreSQL", pg});
    for (const Backend &b : backends) {
        unsetenv("KQZ_OBJDB_PG");
        unsetenv("KQZ_OBJDB_SCHEMA");
        if (!b.conninfo.empty()) {
            setenv("KQZ_OBJDB_PG", b.conninfo.c_str(), 1);
            setenv("KQZ_OBJDB_SCHEMA", ("kqzosbench_" + std::to_string(getpid())).c_str(), 1);
        }
        if (kqz::lbdb::StartUsingNewObjectDatabase(kServer) != 0 ||
            kqz::lbdb::CreateObjectDatabase(kqz::lbdb::CreateSettings{}) != 0)
            Fail("the database");
        Define();
        uint16_t processors = 0;
        if (LbsAllocateControl(kServer, &w.control) != 0 || LbsQuerySMSTables(w.control, &processors, "CFG1") != 0)
            Fail("the control block");
        RunBackend(w, b.name);
        LbsDeallocateControl(w.control);
        w.control = nullptr;
        if (!b.conninfo.empty()) {
            (void)kqz::sql::ExecuteImmediate(std::string("DROP SCHEMA ") + std::getenv("KQZ_OBJDB_SCHEMA") +
                                             " CASCADE");
            (void)kqz::sql::Commit();
        }
        kqz::sql::StopUsing();
    }
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
    kqz::benchroot::Remove(w.root);
    return 0;
}
