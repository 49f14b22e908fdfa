/*
 * Document benchmark: the program KQZOLLMN with eight processors under a
 * temporary root on a fresh library, with the object server (object server 1
 * of the default rows) and the request daemon's object endpoint as the tests'
 * stand-in processes; on SQLite and, when KQZ_TEST_PG names a server, on
 * PostgreSQL, all in one run.
 *
 *  (1) documents stored per second from eight client processes: each round
 *      is one request block that stores a new item, stores a part of 50 KB
 *      that the object server fetches from the daemon and keeps as a file
 *      synced with its folder before it answers, and ends the transaction
 *      (the object server is told to commit). Against the bare pipeline on
 *      eight threads, each with its own connection: write and sync the file
 *      and its folder, insert the item and part rows with the database
 *      layer's statement functions, commit. Goal: at least 0.33 of the bare
 *      rate.
 *  (2) retrieves per second from the same clients: each round sends one of
 *      the client's stored parts to the daemon and ends the transaction.
 *  (3) the check-out of a folder holding 200 items with its tree: the time of
 *      one request block (check-out, end of transaction), each followed by a
 *      check-in of everything the patron holds.
 */
#include "benchlibrary.h"
#include "chkit.h"
#include "standinkit.h"
#include "syncwrite.h"

#include "kqzldb.h"
#include "kqzlldoc.h"
#include "kqzllitem.h"
#include "kqzllpart.h"
#include "kqzllreply.h"

#include "kqz/dos.h"
#include "kqz/sql.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace chkit = kqz::chkit;
namespace part = kqz::ls::part;
namespace doc = kqz::ls::doc;
namespace item = kqz::ls::item;
using Clock = std::chrono::steady_clock;

constexpr const char *kServer = "BENCHDOC";
constexpr const char *kAdminPw = "benchdoc";
constexpr const char *kObjServer = "OBJSRVR2";
constexpr const char *kPartKey = "BENCHPART";
constexpr const char *kFolder = "BENCHFOLDER00001";
constexpr double kSeconds = 5.0;
constexpr int kClients = 8, kProcessors = 8;
constexpr std::size_t kPartBytes = 50 * 1024;
constexpr int kFolderItems = 200, kItemsPerBlock = 50, kCheckouts = 10;
constexpr int kUpSeconds = 120;
constexpr const char *kStamp = "2026-01-01-00.00.00.000000";

// A new item id of client i (or of a bare thread), never used before in the
// run; its two halves begin with a capital, as blob names need.
std::string ItemId(char kind, int i, long n)
{
    char id[48];
    std::snprintf(id, sizeof id, "%c%02dITEMSN%07ld", kind, i % 100, n % 10000000L);
    return std::string(id, item::kIdWidth);
}

// A client process with the administrator's session.
class Client {
public:
    bool Open() { return process_.Open(kServer) == 0 && Round({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1")}); }
    // One request block whose every order answers 0; *replies gets them.
    bool Round(const std::vector<std::string> &orders, std::vector<chkit::Reply> *replies = nullptr)
    {
        std::string message;
        std::vector<chkit::Reply> r;
        if (!process_.Exchange(chkit::Block(orders), message) || !chkit::Replies(message, r) ||
            r.size() != orders.size())
            return false;
        const bool ok = std::all_of(r.begin(), r.end(), [](const chkit::Reply &x) { return x.rc == 0; });
        if (replies)
            *replies = std::move(r);
        return ok;
    }
    std::vector<std::string> stored;

private:
    chkit::ClientProcess process_;
};

// The main program under the run's root with its processors, stopped as an
// operator stops it when the run ends.
class MainProgram {
public:
    MainProgram() = default;
    MainProgram(const MainProgram &) = delete;
    MainProgram &operator=(const MainProgram &) = delete;
    ~MainProgram()
    {
        if (pid_ == 0)
            return;
        kill(static_cast<pid_t>(pid_), SIGTERM);
        RESULTCODES res{};
        PID ended = 0;
        (void)DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, pid_);
    }
    // False when it did not take a logon in time.
    bool Start()
    {
        if (kqz::sql::ExecuteImmediate("UPDATE QDTCNTL SET PROCESSMAX = " + std::to_string(kProcessors)) != 0 ||
            kqz::sql::Commit() != 0)
            return false;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        const char *args[] = {kServer, nullptr};
        RESULTCODES started{};
        char failed[64];
        if (DosExecPgm(failed, sizeof failed, EXEC_ASYNC, args, nullptr, &started, "KQZOLLMN") != NO_ERROR)
            return false;
        pid_ = started.codeTerminate;
        for (const auto until = Clock::now() + std::chrono::seconds(kUpSeconds); Clock::now() < until; DosSleep(250)) {
            Client probe;
            if (probe.Open())
                return true;
        }
        return false;
    }

private:
    PID pid_ = 0;
};

// The round of one stored document.
std::vector<std::string> StoreBlock(const std::string &id)
{
    item::StoreItem d;
    d.item = id;
    part::Store p;
    p.item = id;
    p.rep = "tiff";
    p.key = kPartKey;
    p.length = static_cast<int32_t>(kPartBytes);
    return {item::EncodeStoreItem(d), part::EncodeStore(p), chkit::EndTransactionOrder('1')};
}

struct Figures {
    double stores = -1, bare = -1, retrieves = -1, checkoutMs = -1;
    long storeFailed = 0, bareFailed = 0, retrieveFailed = 0;
    int checkoutRows = 0;
    std::string failure;
};

// The folder and its items in blocks of a few dozen, committed.
bool MakeFolder(Client &c)
{
    item::StoreItem folder;
    folder.item = kFolder;
    folder.semType = 2;
    std::vector<std::string> orders{item::EncodeStoreItem(folder)};
    for (int i = 0; i < kFolderItems; ++i) {
        item::StoreItem member;
        member.item = ItemId('F', 0, i);
        member.container = kFolder;
        orders.push_back(item::EncodeStoreItem(member));
        if (orders.size() >= kItemsPerBlock || i + 1 == kFolderItems) {
            orders.push_back(chkit::EndTransactionOrder('1'));
            if (!c.Round(orders))
                return false;
            orders.clear();
        }
    }
    return true;
}

// The check-out of the folder with its tree, committed, each followed by a
// check-in of all the patron holds: the mean time of one check-out block.
bool CheckoutFolder(Client &c, Figures &f)
{
    doc::Check out;
    out.item = kFolder;
    out.second = "GROUP";
    out.contents = '1';
    out.hours = 1;
    doc::Check in;
    in.checkin = true;
    in.mode = doc::kCiByPatron;
    const std::vector<std::string> checkout{doc::EncodeCheck(out), chkit::EndTransactionOrder('1')},
        checkin{doc::EncodeCheck(in), chkit::EndTransactionOrder('1')};
    double ms = 0;
    for (int i = 0; i < kCheckouts; ++i) {
        std::vector<chkit::Reply> r;
        const auto t0 = Clock::now();
        if (!c.Round(checkout, &r))
            return false;
        ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        f.checkoutRows = kqz::ls::reply::RowCount(r[0].bytes.data());
        if (!c.Round(checkin))
            return false;
    }
    f.checkoutMs = ms / kCheckouts;
    return true;
}

// One bare document: the synced file, the item and part rows, the commit.
bool BareStore(const std::string &dir, const std::string &id, const std::string &bytes)
{
    if (!kqz::standin::WriteSynced(dir + "/" + id, bytes.data(), bytes.size()) ||
        LdbInsertItems(nullptr, id.c_str(), "Top Folder", 1, 1, 0, 1, 0, 0, nullptr, nullptr, kStamp, 0, 0x12,
                       id.c_str()) != 0 ||
        LdbInsertParts(nullptr, id.c_str(), "TIFF    ", 1, static_cast<int32_t>(bytes.size()), 0, kStamp, kStamp, 1, 1,
                       part::kFlagManaged, 0, 0, 0, part::kManaged, "") != 0 ||
        kqz::sql::Commit() != 0) {
        (void)kqz::sql::Rollback();
        return false;
    }
    return true;
}

Figures Measure(const std::string &pg)
{
    Figures f;
    kqz::benchlibrary::LibraryRun run(kServer, kAdminPw, "kqzdocbench", "kqzdocbench", pg);
    if (!run.ok()) {
        f.failure = "library not made";
        return f;
    }
    const std::string root = std::getenv("KQZROOT");
    std::string bytes(kPartBytes, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 29 % 253);
    kqz::standin::StandIns standIns;
    if (!standIns.Start(root, OS_STANDIN, DAEMON_STANDIN, kObjServer)) {
        f.failure = "the stand-ins did not start";
        return f;
    }
    standIns.Give(kPartKey, bytes);
    MainProgram server;
    std::vector<std::unique_ptr<Client>> clients;
    bool ok = server.Start();
    for (int i = 0; ok && i < kClients; ++i) {
        clients.push_back(std::make_unique<Client>());
        ok = clients.back()->Open();
    }
    if (!ok) {
        f.failure = "the server or its clients did not start";
        return f;
    }

    std::vector<long> rounds(kClients, 0);
    f.stores = kqz::benchlibrary::Clocked(
        kClients, kSeconds,
        [&](int i) {
            Client &c = *clients[static_cast<std::size_t>(i)];
            const std::string id = ItemId('D', i, ++rounds[static_cast<std::size_t>(i)]);
            if (!c.Round(StoreBlock(id)))
                return false;
            c.stored.push_back(id);
            return true;
        },
        &f.storeFailed);
    f.retrieves = kqz::benchlibrary::Clocked(
        kClients, kSeconds,
        [&](int i) {
            Client &c = *clients[static_cast<std::size_t>(i)];
            if (c.stored.empty())
                return false;
            part::Retrieve get;
            get.item = c.stored[static_cast<std::size_t>(rounds[static_cast<std::size_t>(i)]++) % c.stored.size()];
            get.rep = "TIFF";
            return c.Round({part::EncodeRetrieve(get), chkit::EndTransactionOrder('1')});
        },
        &f.retrieveFailed);
    if (!MakeFolder(*clients[0]) || !CheckoutFolder(*clients[0], f))
        f.failure = "the folder's check-out failed";
    clients.clear();

    // The bare pipeline: one thread and connection each, files in a folder of their own.
    const std::string dir = root + "/BARE";
    std::filesystem::create_directories(dir);
    std::vector<bool> connected(kClients, false);
    std::vector<long> bareRounds(kClients, 0);
    f.bare = kqz::benchlibrary::Clocked(
        kClients, kSeconds,
        [&](int i) {
            if (!connected[static_cast<std::size_t>(i)]) {
                if (kqz::sql::StartUsing(kServer) != 0)
                    return false;
                connected[static_cast<std::size_t>(i)] = true;
            }
            return BareStore(dir, ItemId('B', i, ++bareRounds[static_cast<std::size_t>(i)]), bytes);
        },
        &f.bareFailed);
    return f;
}

void Lines(const char *backend, const Figures &f)
{
    if (f.stores < 0 || f.bare <= 0) {
        std::printf("  %-10s could not be measured (%s)\n", backend, f.failure.c_str());
        return;
    }
    const double ratio = f.stores / f.bare;
    std::printf("  %-10s (1) documents stored, %d clients: %7.1f/s, bare pipeline on %d threads %7.1f/s, ratio %.2f "
                "(goal 0.33: %s)",
                backend, kClients, f.stores, kClients, f.bare, ratio, ratio >= 0.33 ? "met" : "missed");
    if (f.storeFailed || f.bareFailed)
        std::printf(" [failed: %ld through the server, %ld bare]", f.storeFailed, f.bareFailed);
    std::printf("\n  %-10s (2) parts retrieved to the daemon, %d clients: %7.1f/s", backend, kClients, f.retrieves);
    if (f.retrieveFailed)
        std::printf(" [failed: %ld]", f.retrieveFailed);
    if (f.checkoutMs < 0)
        std::printf("\n  %-10s (3) check-out of a folder of %d items: not measured (%s)\n", backend, kFolderItems,
                    f.failure.c_str());
    else
        std::printf("\n  %-10s (3) check-out of a folder of %d items: %.1f ms (%d rows)\n", backend, kFolderItems,
                    f.checkoutMs, f.checkoutRows);
}

} // namespace

int main()
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("KQZLITESTRETRYMS", "50", 1);
    std::printf("kqz_bench_documents: KQZOLLMN with %d processors and the object-server stand-in, %.0f s per figure\n",
                kProcessors, kSeconds);
    Lines("SQLite", Measure(""));
    const char *pg = std::getenv("KQZ_TEST_PG");
    if (pg && *pg)
        Lines("PostgreSQL", Measure(pg));
    else
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    return 0;
}
