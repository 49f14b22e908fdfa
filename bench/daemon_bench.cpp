/*
 * Request daemon benchmark: the whole system of the test kit (isolator,
 * KQZOLLMN with its children, the object server family) under a temporary
 * root, on SQLite and, when KQZ_TEST_PG names a server, on PostgreSQL.
 *
 *  (1) round trips per second of a small request (statistics query 44 and a
 *      commit) from 1 and from 8 client processes:
 *       - direct: the request block sent by a bare isolator client straight to
 *         the library server on a session that stays logged on;
 *       - direct with a connect: a new library-server session per transaction
 *         that begins with a connect order, as the daemon's default mode opens
 *         one; the difference to the direct figure is the cost of one such
 *         connect (a repeated logon, which the children take on trust);
 *       - through the daemon, started with -s (the library-server session kept
 *         between transactions; goal 0.5 of direct) and in its default mode
 *         (a session per transaction; goal 0.3 of direct).
 *  (2) parts of 100 KB and 10 MiB per second: written to a file with fsync
 *      and read back (raw), against stored and committed, and retrieved,
 *      through the daemon (goal with -s: store within 3x of the raw write).
 * Clients are processes of their own (this program in client mode), each with
 * its own isolator connection; they start together and count for kSeconds.
 */
#include "benchclients.h"
#include "syskit.h"

#ifdef KQZ_BENCH_LIBRARY_CLIENT
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#endif

#include "kqz/dos.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace syskit = kqz::syskit;
namespace chkit = kqz::chkit;
using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 3.0;
constexpr int kStatQuery = 44;
constexpr const char *kWorkstation = "W1";
// The administrator's password reaches the client processes in their
// settings, never on a command line that any process may read.
constexpr const char *kPasswordSetting = "KQZBENCHPW";

// What a client process measures.
enum class Mode { kDirect, kDirectConnect, kDaemon, kDaemonStore, kDaemonRetrieve };

std::string SmallRequest(bool withConnect, const char *password)
{
    std::vector<std::string> orders;
    if (withConnect)
        orders.push_back(chkit::ConnectOrder(syskit::kAdmin, password, kWorkstation));
    // One row, as the library client asks a count query for: a count entry
    // delivers its count again on every fetch, up to the rows asked.
    orders.push_back(chkit::StaticQueryOrder(kStatQuery, 1));
    orders.push_back(chkit::EndTransactionOrder('1'));
    return chkit::Block(orders);
}

bool AllZero(const std::vector<chkit::Reply> &replies, size_t n)
{
    if (replies.size() != n)
        return false;
    for (const chkit::Reply &r : replies)
        if (r.rc != 0)
            return false;
    return true;
}

// --- A client process ----------------------------------------------------------

// One round of a mode: true when every reply answered 0.
class Rounds {
public:
    Rounds(Mode mode, size_t size)
        : mode_(mode), size_(size), password_(std::getenv(kPasswordSetting) ? std::getenv(kPasswordSetting) : "")
    {
    }
    bool Prepare()
    {
        if (mode_ == Mode::kDirect) {
            std::vector<chkit::Reply> r;
            return client_.Open(syskit::kLibrary) &&
                   client_.Exchange(chkit::Block({chkit::ConnectOrder(syskit::kAdmin, password_.c_str(), kWorkstation),
                                                  chkit::EndTransactionOrder('1')}),
                                    r) &&
                   AllZero(r, 2);
        }
#ifdef KQZ_BENCH_LIBRARY_CLIENT
        if (mode_ != Mode::kDirectConnect) {
            if (LibStartSession("", "", "", "", 0, 0, &session_, 0) != 0 ||
                LibChooseLibrary(session_, syskit::kLibrary, "BENCH", syskit::kAdmin, password_.c_str(), 0, nullptr, 0,
                                 nullptr, nullptr) != 0 ||
                LibConnectLibrary(session_, LC_CONNECT_PRIORITY) != 0)
                return false;
            // The part that the retrieves read again and again.
            return mode_ != Mode::kDaemonRetrieve || Store();
        }
#endif
        return mode_ == Mode::kDirectConnect;
    }
    bool Round()
    {
        std::vector<chkit::Reply> r;
        switch (mode_) {
        case Mode::kDirect: return client_.Exchange(SmallRequest(false, nullptr), r) && AllZero(r, 2);
        case Mode::kDirectConnect: {
            syskit::BareClient fresh;
            return fresh.Open(syskit::kLibrary) && fresh.Exchange(SmallRequest(true, password_.c_str()), r) &&
                   AllZero(r, 3);
        }
        case Mode::kDaemon:
#ifdef KQZ_BENCH_LIBRARY_CLIENT
            return LibStatQuery(session_, kStatQuery, 500, 0, 0, 0, nullptr) == 0 &&
                   LibEndTransaction(session_, LC_END_COMMIT) == 0 && Send(2);
        case Mode::kDaemonStore: return Store();
        case Mode::kDaemonRetrieve: return Retrieve();
#else
        default: return false;
#endif
        }
        return false;
    }
    ~Rounds()
    {
#ifdef KQZ_BENCH_LIBRARY_CLIENT
        if (session_) {
            (void)LibDisconnectLibrary(session_);
            (void)LibEndSession(session_);
        }
#endif
    }

private:
#ifdef KQZ_BENCH_LIBRARY_CLIENT
    // Ends the request and reads its replies 1 to n: true when all answered 0.
    bool Send(int16_t n)
    {
        ULONG number = 0;
        LSTELEMHANDLE *response = nullptr;
        if (LibEndRequest(session_, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number) != 0 ||
            LibGetResponse(session_, number, LC_RESPONSE_WAIT_MS, &response) != 0)
            return false;
        bool ok = true;
        for (int16_t i = 1; i <= n && ok; ++i) {
            uint16_t code = 0;
            int32_t lib = -1, sql = 0, os = 0, cache = 0, iso = 0;
            ok = LibGetReplyInfo(response, i, &code, &lib, &sql, &os, &cache, &iso, nullptr, nullptr) == 0 && lib == 0;
        }
        (void)LibFreeItemPart(session_, LIB_PART_FREE_FORCE, response);
        return ok;
    }
    // A part of the round's size stored as part 1 of a new item, committed.
    bool Store()
    {
        LSTELEMHANDLE *part = nullptr;
        void *storage = nullptr;
        char rep[9] = "BENCH";
        if (LibStoreItemOnly(session_, nullptr, 1, item_) != 0 ||
            LibAllocateItemPart(session_, static_cast<ULONG>(size_), LIB_PART_KIND_STORE, 0, &part) != 0 ||
            LibXtractItemPartStorage(part, &storage) != 0 || !storage)
            return false;
        std::memset(storage, 'b', size_);
        // Kind 0: a part the item does not have yet.
        return LibStoreItemPart(session_, 0, item_, rep, 1, static_cast<ULONG>(size_), part, nullptr) == 0 &&
               LibEndTransaction(session_, LC_END_COMMIT) == 0 && Send(3);
    }
    // The stored part retrieved, committed, and taken from the store.
    bool Retrieve()
    {
        char rep[9] = "BENCH";
        LSTELEMHANDLE *back = nullptr;
        ULONG length = 0;
        const bool ok = LibRetrieveItemPart(session_, 1, item_, rep, 1, 0) == 0 &&
                        LibEndTransaction(session_, LC_END_COMMIT) == 0 && Send(2) &&
                        LibFindItemPart(session_, item_, rep, 1, 0, 0, 0, &back) == 0 &&
                        LibXtractItemPartLength(back, &length) == 0 && length == size_;
        if (back)
            (void)LibFreeItemPart(session_, LIB_PART_FREE_FORCE, back);
        return ok;
    }
    char item_[LIB_ITEMID_BUFFER] = {};
#endif
    Mode mode_;
    size_t size_;
    std::string password_;
    syskit::BareClient client_;
#ifdef KQZ_BENCH_LIBRARY_CLIENT
    PLIBSESSION session_ = nullptr;
#endif
};

// The client process: prepares, says "ready", waits for the go byte on its
// standard input, counts rounds for the seconds given and prints "n failed".
int RunClient(Mode mode, double seconds, size_t size)
{
    Rounds rounds(mode, size);
    if (!rounds.Prepare()) {
        std::printf("unprepared\n");
        return 1;
    }
    long done = 0, failed = 0;
    return kqz::bench::CountRounds(
               seconds, [&rounds] { return rounds.Round(); }, &done, &failed)
               ? 0
               : 1;
}

// --- The measuring process -------------------------------------------------------

// Rounds per second of n client processes of a mode; -1 when one did not get ready.
double Measure(Mode mode, int n, const std::string &password, long *failures, size_t size = 0)
{
    return kqz::bench::MeasureClients(
        "kqz_bench_daemon", {std::to_string(static_cast<int>(mode)), std::to_string(kSeconds), std::to_string(size)}, n,
        kSeconds, kPasswordSetting, password, failures);
}

// Parts of a size per second written to a file with fsync, and read back.
void RawFile(const std::string &dir, size_t size, double *writes, double *reads)
{
    const std::string bytes(size, 'p');
    const std::string path = dir + "/raw.part";
    long n = 0;
    auto t0 = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - t0).count() < kSeconds) {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) || fsync(fd) != 0) {
            if (fd >= 0)
                close(fd);
            *writes = *reads = -1;
            return;
        }
        close(fd);
        ++n;
    }
    *writes = n / std::chrono::duration<double>(Clock::now() - t0).count();
    std::string back(size, '\0');
    n = 0;
    t0 = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - t0).count() < kSeconds) {
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0 || read(fd, back.data(), back.size()) != static_cast<ssize_t>(back.size())) {
            if (fd >= 0)
                close(fd);
            *reads = -1;
            return;
        }
        close(fd);
        ++n;
    }
    *reads = n / std::chrono::duration<double>(Clock::now() - t0).count();
    std::filesystem::remove(path);
}

void Rate(const char *what, int clients, double rate, long failures, double direct)
{
    if (rate < 0) {
        std::printf("    %-34s %d client%s: could not be set up\n", what, clients, clients == 1 ? " " : "s");
        return;
    }
    std::printf("    %-34s %d client%s: %8.0f round trips/s", what, clients, clients == 1 ? " " : "s", rate);
    if (direct > 0)
        std::printf("  (%.2f of direct)", rate / direct);
    if (failures)
        std::printf("  (%ld failed)", failures);
    std::printf("\n");
}

// partsOnly: only the part phases, through the daemon with -s.
void Backend(const char *name, const std::string &pg, bool partsOnly)
{
    std::printf("  %s\n", name);
    syskit::Options options;
    options.pg = pg;
    options.processors = 9;
    syskit::System system;
    std::string why;
    if (!system.Start(options, &why)) {
        std::printf("    the system did not start: %s\n", why.c_str());
        return;
    }
    std::string pw = system.adminPassword();
    double direct[2] = {-1, -1};
    for (int i : {0, 1}) {
        if (partsOnly)
            break;
        const int n = i == 0 ? 1 : 8;
        long failedDirect = 0, failedConnect = 0;
        direct[i] = Measure(Mode::kDirect, n, pw, &failedDirect);
        Rate("direct (session kept)", n, direct[i], failedDirect, 0);
        const double connect = Measure(Mode::kDirectConnect, n, pw, &failedConnect);
        Rate("direct, a session and connect each", n, connect, failedConnect, direct[i]);
        if (direct[i] > 0 && connect > 0)
            std::printf("    one connect (a repeated logon) costs %.2f ms%s\n",
                        1000.0 * n * (1 / connect - 1 / direct[i]), n > 1 ? " per client" : "");
    }
    double raw[2] = {-1, -1};
    const size_t sizes[2] = {102400, size_t{10} * 1024 * 1024};
    for (int i : {0, 1}) {
        double reads = 0;
        RawFile(system.root() + "/WORK", sizes[i], &raw[i], &reads);
        std::printf("    raw file of %8zu bytes: %8.1f writes with fsync/s, %8.1f reads/s\n", sizes[i], raw[i], reads);
    }
#ifdef KQZ_BENCH_LIBRARY_CLIENT
    for (const char *option : {"-s", ""}) {
        const bool kept = *option != '\0';
        if (partsOnly && !kept)
            break;
        std::printf("    the daemon %s\n", kept ? "with -s (the library-server session kept)"
                                                : "in its default mode (a session and connect per transaction)");
        std::vector<std::string> args;
        if (kept) {
            args.push_back(option);
        } else {
            // Each mode's daemon under a system of its own: nothing of the
            // first daemon's is left to meet the second.
            system.Stop();
            if (!system.Start(options, &why)) {
                std::printf("      the system did not start again: %s\n", why.c_str());
                break;
            }
            pw = system.adminPassword();
        }
        if (system.StartDaemon(args) <= 0) {
            std::printf("      it did not start\n%s", system.Logs().c_str());
            continue;
        }
        for (int i : {0, 1}) {
            if (partsOnly)
                break;
            const int n = i == 0 ? 1 : 8;
            long failed = 0;
            const double rate = Measure(Mode::kDaemon, n, pw, &failed);
            Rate("through the daemon", n, rate, failed, direct[i]);
        }
        for (int i : {0, 1}) {
            long failedStore = 0, failedRetrieve = 0;
            const double stores = Measure(Mode::kDaemonStore, 1, pw, &failedStore, sizes[i]);
            const double retrieves = Measure(Mode::kDaemonRetrieve, 1, pw, &failedRetrieve, sizes[i]);
            std::printf("      part of %8zu bytes: %8.1f stored and committed/s (%.2f of the raw write), %8.1f "
                        "retrieved/s%s\n",
                        sizes[i], stores, raw[i] > 0 ? stores / raw[i] : 0.0, retrieves,
                        failedStore + failedRetrieve ? " (some failed)" : "");
        }
        std::printf("      stopped: KQZODAKL %d\n", system.StopDaemon());
    }
#else
    std::printf("    through the daemon: the library client is not built\n");
#endif
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "client") == 0)
        return RunClient(static_cast<Mode>(std::atoi(argv[2])), std::atof(argv[3]),
                         static_cast<size_t>(std::atoll(argv[4])));
    // "parts": only the part phases with the daemon keeping its session.
    const bool partsOnly = argc == 2 && std::strcmp(argv[1], "parts") == 0;
    signal(SIGPIPE, SIG_IGN);
    std::printf("kqz_bench_daemon: statistics query %d and a commit, %.0f s each\n", kStatQuery, kSeconds);
    Backend("SQLite", "", partsOnly);
    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg)
        Backend("PostgreSQL", pg, partsOnly);
    else
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
    return 0;
}
