/*
 * Document benchmark: the whole system of the test kit under a temporary root
 * (the isolator, KQZOLLMN with eight processors, the object server with eight
 * processors, its staging area and volume), clients through the library
 * client and the request daemon as a workstation's programs are; on SQLite
 * and, when KQZ_TEST_PG names a server, on PostgreSQL, all in one run.
 *
 *  (1) documents stored per second from eight client processes: each round
 *      is one request that stores a new item, stores a part of 50 KB that the
 *      object server fetches from the daemon, stages (the file and its folder
 *      synced) and catalogues before it answers, and ends the transaction
 *      (the object server is told to commit). Against the bare pipeline on
 *      eight threads, each with its own connection: write and sync the file
 *      and its folder, insert the item and part rows with the database
 *      layer's statement functions, commit. Goal: at least 0.33 of the bare
 *      rate.
 *  (2) retrieves per second from eight client processes: each round has the
 *      object server send one of the client's stored parts to the daemon,
 *      ends the transaction and takes the part from the workstation's store.
 *  (3) the check-out of a folder holding 200 items with its tree: the time of
 *      one request (check-out, end of transaction), each followed by a
 *      check-in of everything the patron holds.
 * Clients are processes of their own (this program in client mode); the
 * daemon is the one a client's first session starts, in its default mode.
 */
#include "benchclients.h"
#include "syncwrite.h"
#include "syskit.h"
#include "syslibclient.h"

#include "kqzldb.h"
#include "kqzllpart.h"
#include "kqzllreply.h"

#include "kqz/sql.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
namespace part = kqz::ls::part;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 5.0;
constexpr int kClients = 8, kProcessors = 8;
constexpr size_t kPartBytes = 50 * 1024;
constexpr int kFolderItems = 200, kItemsPerRequest = 50, kCheckouts = 10;
// The parts each retrieving client stores first and then reads in turn.
constexpr int kPartsToRead = 4;
constexpr const char *kRep = "BENCH";
// LibStoreItemOnly's kinds of item, LibStoreItemPart's new part, the retrieve to the daemon.
constexpr uint32_t kDocument = 1, kFolder = 2;
constexpr uint16_t kNewPart = 0, kToDaemon = 1;
// The check-in of everything the patron holds.
constexpr uint16_t kCheckInByPatron = 0;
constexpr const char *kStamp = "2026-01-01-00.00.00.000000";
// The administrator's password reaches the client processes in their
// settings, never on a command line that any process may read.
constexpr const char *kPasswordSetting = "KQZBENCHPW";

enum class Mode { kStore, kRetrieve };

std::string PartBytes()
{
    std::string bytes(kPartBytes, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 29 % 253);
    return bytes;
}

// Replies 1 to n of the response: true when each answered 0.
bool AllAnswered(const syskit::LibrarySession &c, int16_t n)
{
    for (int16_t i = 1; i <= n; ++i)
        if (const syskit::ReplyCodes r = c.Reply(i); r.rc != 0 || r.library != 0)
            return false;
    return true;
}

// A new document with its part, committed: its id, empty when it failed.
std::string StoreDocument(syskit::LibrarySession &c, const std::string &bytes)
{
    char id[LIB_ITEMID_BUFFER] = {};
    char rep[9] = {};
    std::strcpy(rep, kRep);
    LSTELEMHANDLE *element = nullptr;
    const bool ok =
        LibStoreItemOnly(c.s, nullptr, kDocument, id) == 0 && (element = c.Element(bytes)) &&
        LibStoreItemPart(c.s, kNewPart, id, rep, 1, static_cast<ULONG>(bytes.size()), element, nullptr) == 0 &&
        LibEndTransaction(c.s, LC_END_COMMIT) == 0 && c.Send() == 0 && AllAnswered(c, 3);
    (void)c.Free();
    return ok ? std::string(id) : std::string();
}

// One of the parts sent to the daemon, committed, and taken from the store whole.
bool RetrieveDocument(syskit::LibrarySession &c, const std::string &id)
{
    char rep[9] = {};
    std::strcpy(rep, kRep);
    std::string back;
    const bool ok = LibRetrieveItemPart(c.s, kToDaemon, id.c_str(), rep, 1, 0) == 0 &&
                    LibEndTransaction(c.s, LC_END_COMMIT) == 0 && c.Send() == 0 && AllAnswered(c, 2);
    (void)c.Free();
    return ok && c.TakePart(id, kRep, 1, &back) == 0 && back.size() == kPartBytes;
}

// The client process of a mode: its own session, then rounds for the seconds given.
int RunClient(Mode mode, double seconds)
{
    const char *pw = std::getenv(kPasswordSetting);
    syskit::LibrarySession c;
    const std::string bytes = PartBytes();
    std::vector<std::string> stored;
    bool ready = pw && c.Start(pw, syskit::kAdmin, "DOCBENCH") == 0;
    for (int i = 0; ready && mode == Mode::kRetrieve && i < kPartsToRead; ++i) {
        stored.push_back(StoreDocument(c, bytes));
        ready = !stored.back().empty();
    }
    if (!ready) {
        std::printf("unprepared\n");
        return 1;
    }
    size_t next = 0;
    long done = 0, failed = 0;
    const bool ran = kqz::bench::CountRounds(
        seconds,
        [&] {
            if (mode == Mode::kStore)
                return !StoreDocument(c, bytes).empty();
            return RetrieveDocument(c, stored[next++ % stored.size()]);
        },
        &done, &failed);
    return ran ? 0 : 1;
}

double Measure(Mode mode, const std::string &password, long *failures, kqz::bench::WorkWindow *work)
{
    return kqz::bench::MeasureClients("kqz_bench_documents",
                                      {std::to_string(static_cast<int>(mode)), std::to_string(kSeconds)}, kClients,
                                      kSeconds, kPasswordSetting, password, failures, work);
}

// A new item id of bare thread i, never used before in the run; its two
// halves begin with a capital, as blob names need.
std::string BareId(int i, long n)
{
    char id[48];
    std::snprintf(id, sizeof id, "B%02dITEMSN%07ld", i % 100, n % 10000000L);
    return std::string(id, part::kIdWidth);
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

// The bare pipeline's documents per second on kClients threads.
double MeasureBare(const std::string &dir, long *failures)
{
    std::filesystem::create_directories(dir);
    const std::string bytes = PartBytes();
    std::vector<long> done(kClients, 0), failed(kClients, 0);
    std::vector<std::thread> threads;
    const auto t0 = Clock::now();
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            if (kqz::sql::StartUsing(syskit::kLibrary) != kqz::sql::kOk) {
                failed[static_cast<size_t>(i)] = -1;
                return;
            }
            const auto end = Clock::now() + std::chrono::duration<double>(kSeconds);
            for (long n = 1; Clock::now() < end; ++n)
                BareStore(dir, BareId(i, n), bytes) ? ++done[static_cast<size_t>(i)] : ++failed[static_cast<size_t>(i)];
            (void)kqz::sql::StopUsing();
        });
    for (std::thread &t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    *failures = 0;
    long total = 0;
    for (int i = 0; i < kClients; ++i) {
        if (failed[static_cast<size_t>(i)] < 0)
            return -1;
        *failures += failed[static_cast<size_t>(i)];
        total += done[static_cast<size_t>(i)];
    }
    return static_cast<double>(total) / std::max(elapsed, kSeconds);
}

// The folder and its items in requests of a few dozen, committed: its id.
std::string MakeFolder(syskit::LibrarySession &c)
{
    char folder[LIB_ITEMID_BUFFER] = {};
    if (LibStoreItemOnly(c.s, nullptr, kFolder, folder) != 0 || LibEndTransaction(c.s, LC_END_COMMIT) != 0 ||
        c.Send() != 0 || !AllAnswered(c, 2))
        return {};
    LibItemInfoRecord member{};
    member.fParentFolder = 1;
    std::memcpy(member.achParentFolder, folder, sizeof member.achParentFolder);
    for (int i = 0; i < kFolderItems;) {
        int16_t orders = 0;
        for (; orders < kItemsPerRequest && i < kFolderItems; ++orders, ++i)
            if (LibStoreItemOnly(c.s, &member, kDocument, nullptr) != 0)
                return {};
        if (LibEndTransaction(c.s, LC_END_COMMIT) != 0 || c.Send() != 0 || !AllAnswered(c, orders + 1))
            return {};
    }
    (void)c.Free();
    return folder;
}

// The check-out of the folder with its tree, committed, each followed by a
// check-in of all the patron holds: the mean time of one check-out request,
// -1 when one failed; *rows gets the rows of the check-out's reply.
double CheckoutFolder(syskit::LibrarySession &c, const std::string &folder, int *rows)
{
    double ms = 0;
    for (int i = 0; i < kCheckouts; ++i) {
        const auto t0 = Clock::now();
        if (LibCheckOut(c.s, "GROUP", folder.c_str(), 1, 1, 0) != 0 || LibEndTransaction(c.s, LC_END_COMMIT) != 0 ||
            c.Send() != 0 || !AllAnswered(c, 2))
            return -1;
        ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (const std::string reply = c.ReplyBytes(1); reply.size() >= LS_GENERIC_REPLY_LENGTH)
            *rows = kqz::ls::reply::RowCount(reply.data());
        if (LibCheckIn(c.s, kCheckInByPatron, nullptr, 0) != 0 || LibEndTransaction(c.s, LC_END_COMMIT) != 0 ||
            c.Send() != 0 || !AllAnswered(c, 2))
            return -1;
    }
    (void)c.Free();
    return ms / kCheckouts;
}

void Backend(const char *name, const std::string &pg)
{
    syskit::Options options;
    options.pg = pg;
    options.processors = kProcessors;
    options.objectProcessors = kProcessors;
    options.indexClass = false;
    syskit::System system;
    std::string why;
    if (!system.Start(options, &why)) {
        std::printf("  %-10s the system did not start: %s\n", name, why.c_str());
        return;
    }
    const std::string pw = system.adminPassword();
    long storeFailed = 0, retrieveFailed = 0, bareFailed = 0;
    kqz::bench::WorkWindow storeWork, retrieveWork;
    const double stores = Measure(Mode::kStore, pw, &storeFailed, &storeWork);
    const double retrieves = Measure(Mode::kRetrieve, pw, &retrieveFailed, &retrieveWork);
    double checkoutMs = -1;
    int rows = 0;
    {
        syskit::LibrarySession c;
        if (c.Start(pw.c_str(), syskit::kAdmin, "DOCBENCH") == 0)
            if (const std::string folder = MakeFolder(c); !folder.empty())
                checkoutMs = CheckoutFolder(c, folder, &rows);
    }
    const double bare = MeasureBare(system.root() + "/BARE", &bareFailed);
    if (stores < 0 || bare <= 0) {
        std::printf("  %-10s could not be measured (the clients or the bare threads did not start)\n", name);
        return;
    }
    const double ratio = stores / bare;
    std::printf("  %-10s (1) documents stored, %d clients: %7.1f/s, bare pipeline on %d threads %7.1f/s, ratio %.2f "
                "(goal 0.33: %s)",
                name, kClients, stores, kClients, bare, ratio, ratio >= 0.33 ? "met" : "missed");
    if (storeFailed || bareFailed)
        std::printf(" [failed: %ld through the server, %ld bare]", storeFailed, bareFailed);
    std::printf("\n");
    kqz::bench::PrintWork("             ", storeWork, "document", kPartBytes);
    std::printf("  %-10s (2) parts retrieved to the daemon, %d clients: %7.1f/s", name, kClients, retrieves);
    if (retrieveFailed)
        std::printf(" [failed: %ld]", retrieveFailed);
    std::printf("\n");
    kqz::bench::PrintWork("             ", retrieveWork, "part", kPartBytes);
    if (checkoutMs < 0)
        std::printf("  %-10s (3) check-out of a folder of %d items: not measured\n", name, kFolderItems);
    else
        std::printf("  %-10s (3) check-out of a folder of %d items: %.1f ms (%d rows)\n", name, kFolderItems,
                    checkoutMs, rows);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "client") == 0)
        return RunClient(static_cast<Mode>(std::atoi(argv[2])), std::atof(argv[3]));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);
    setenv("KQZLITESTRETRYMS", "50", 1);
    // Before any system starts: every process of the run counts its work.
    kqz::bench::CountWork();
    std::printf("kqz_bench_documents: KQZOLLMN and the object server with %d processors each, clients through the "
                "library client and the request daemon, %.0f s per figure\n",
                kProcessors, kSeconds);
    Backend("SQLite", "");
    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg)
        Backend("PostgreSQL", pg);
    else
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    return 0;
}
