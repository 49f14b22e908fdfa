/*
 * Mount-manager benchmark: mount-and-dismount round trips of a fixed-disk
 * volume (LbsMountVolume then LbsDismountVolume) per second, from one worker
 * process and from eight at once, through a real mounter process (the mount
 * manager's test mounter) with the real fixed-disk device manager KQZOHDDM
 * loaded from the root's DLL.
 *
 * Against that, measured in the same run: the bare path a round trip rests
 * on. A mount and a dismount are each a trip to the mounter over its kernel
 * queue and back, and the device manager asks the file system about the
 * drive once for each; so the bare round trip is two request-and-answer
 * trips over kernel queues to a server process that queries the drive's
 * allocation each time. Goal: the mount path within 2x of the bare path.
 *
 * Also reported: a jukebox platter mounted and dismounted through KQZOKDDM
 * over the simulated jukebox with a load latency of 0.
 *
 * Workers are this program again (argv[1] names the part it plays); each
 * warms up, says it is ready, waits for the go and times its rounds. The
 * figure of a run is the median of several. Runs under a temporary root.
 */
#include "pipedchild.h"

#include "kqzlbdb.h"
#include "benchmounter.h"
#include "kqzomt.h"

#include "kqz/dos.h"
#include "kqz/kadl_admin.h"
#include "kqz/sql.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kServer = "BENCHMT";
constexpr const char *kDatabase = "MBDB";
constexpr const char *kFixedLabel = "BENCHVOL";
constexpr const char *kJukeLabel = "JUKEA";
constexpr uint16_t kFixedClass = 1;
constexpr uint16_t kJukeClass = 2;
constexpr ULONG kFixedDrive = 5; // E:
constexpr uint32_t kFixedDrives = 1u << (kFixedDrive - 1);
constexpr const char *kBareQueue = "\\QUEUES\\KQZBENCH\\MNTBARE";
constexpr int kRounds = 2000; // per worker and run
constexpr int kJukeRounds = 500;
constexpr int kWarmUp = 50;
constexpr int kRuns = 3;

[[noreturn]] void Fail(const std::string &what, long rc = 0)
{
    std::fprintf(stderr, "kqz_bench_mount: %s (%ld)\n", what.c_str(), rc);
    std::exit(1);
}

std::string WorkerQueue(int index)
{
    return std::string("\\QUEUES\\KQZBENCH\\MNTW") + std::to_string(index);
}

// ---- the worker side ----

// One round trip of a kind; false when it failed.
using Round = bool (*)(void *);

struct MountWorker {
    MNT_CLIENTAREA *area = nullptr;
    const char *label = nullptr;
    uint16_t cls = 0;
};

// Time spent in the mounts and in the dismounts of the timed rounds, to say
// where a round trip goes.
double g_mountSeconds = 0, g_dismountSeconds = 0;

bool MountRound(void *p)
{
    auto *w = static_cast<MountWorker *>(p);
    MNT_VOLINFO info{};
    uint16_t id = 0;
    const auto t0 = Clock::now();
    if (LbsMountVolume(w->area, w->label, 0, w->cls, 30000, nullptr, &info, &id) != 0)
        return false;
    const auto t1 = Clock::now();
    const bool ok = LbsDismountVolume(id) == 0;
    g_mountSeconds += std::chrono::duration<double>(t1 - t0).count();
    g_dismountSeconds += std::chrono::duration<double>(Clock::now() - t1).count();
    return ok;
}

struct BareWorker {
    HQUEUE server = 0;
    HQUEUE mine = 0;
    ULONG index = 0;
};

bool BareTrip(BareWorker *w)
{
    if (DosWriteQueue(w->server, w->index, 0, nullptr, 0) != NO_ERROR)
        return false;
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *data = nullptr;
    ULONG prio = 0;
    return DosReadQueue(w->mine, &rq, &cb, &data, 0, DCWW_WAIT, &prio, 0) == NO_ERROR && rq.ulData == 0;
}

bool BareRound(void *p)
{
    auto *w = static_cast<BareWorker *>(p);
    return BareTrip(w) && BareTrip(w);
}

// Warms up, says "ready", waits for a line on standard input, runs its rounds
// and says "done FAILURES".
int RunRounds(Round round, void *state, int rounds)
{
    for (int i = 0; i < kWarmUp; ++i)
        round(state);
    std::printf("ready\n");
    std::fflush(stdout);
    char go[8];
    if (!std::fgets(go, sizeof go, stdin))
        return 1;
    int failures = 0;
    g_mountSeconds = g_dismountSeconds = 0;
    for (int i = 0; i < rounds; ++i)
        failures += round(state) ? 0 : 1;
    std::printf("done %d %.1f %.1f\n", failures, 1e6 * g_mountSeconds / rounds, 1e6 * g_dismountSeconds / rounds);
    std::fflush(stdout);
    return 0;
}

HQUEUE OpenWhenThere(const char *name)
{
    PID pid = 0;
    HQUEUE h = 0;
    for (int i = 0; i < 5000; ++i) {
        if (DosOpenQueue(&pid, &h, name) == NO_ERROR)
            return h;
        usleep(1000);
    }
    Fail(std::string("no queue ") + name);
}

int MountWorkerMain(const char *label, uint16_t cls, int rounds)
{
    MountWorker w{nullptr, label, cls};
    MNT_RESULT r{};
    if (MntSetServerName(kServer) != 0 || LbsAllocateMounterSharedMem(&w.area) != NO_ERROR ||
        MntInitSecondary(w.area, &r) != 0)
        Fail("a worker cannot attach");
    const int rc = RunRounds(MountRound, &w, rounds);
    MntFreeMounter(&r);
    LbsFreeMounterSharedMem(w.area);
    return rc;
}

int BareWorkerMain(int index, int rounds)
{
    BareWorker w;
    w.index = static_cast<ULONG>(index);
    if (APIRET rc = DosCreateQueue(&w.mine, QUE_FIFO, WorkerQueue(index).c_str()))
        Fail("DosCreateQueue", static_cast<long>(rc));
    w.server = OpenWhenThere(kBareQueue);
    const int rc = RunRounds(BareRound, &w, rounds);
    DosCloseQueue(w.server);
    DosCloseQueue(w.mine);
    return rc;
}

// The bare path's server: for each element, the drive's allocation as the
// device manager reads it, and an answer on the worker's queue. Element 0
// ends it.
int BareServerMain()
{
    HQUEUE in = 0;
    if (APIRET rc = DosCreateQueue(&in, QUE_FIFO, kBareQueue))
        Fail("DosCreateQueue", static_cast<long>(rc));
    std::printf("ready\n");
    std::fflush(stdout);
    std::map<ULONG, HQUEUE> answers;
    for (;;) {
        REQUESTDATA rq{};
        ULONG cb = 0;
        void *data = nullptr;
        ULONG prio = 0;
        if (DosReadQueue(in, &rq, &cb, &data, 0, DCWW_WAIT, &prio, 0) != NO_ERROR || rq.ulData == 0)
            break;
        FSALLOCATE fa{};
        const APIRET rc = DosQueryFSInfo(kFixedDrive, FSIL_ALLOC, &fa, sizeof fa);
        HQUEUE &to = answers[rq.ulData];
        if (!to)
            to = OpenWhenThere(WorkerQueue(static_cast<int>(rq.ulData)).c_str());
        DosWriteQueue(to, rc, 0, nullptr, 0);
    }
    for (auto &[index, q] : answers)
        DosCloseQueue(q);
    DosCloseQueue(in);
    return 0;
}

// ---- the parent ----

// Round trips per second of `workers` processes started with these
// arguments (the worker's index appended), the median of kRuns runs.
double RoundTripsPerSecond(const std::vector<std::string> &args, int workers, int rounds)
{
    std::vector<double> rates;
    g_mountSeconds = g_dismountSeconds = 0; // here: microseconds per call, summed over the runs
    for (int run = 0; run < kRuns; ++run) {
        std::vector<std::unique_ptr<PipedChild>> children;
        for (int w = 0; w < workers; ++w) {
            // Every worker a new index: the bare server keeps the queues it answered on.
            static int index = 0;
            std::vector<std::string> a = args;
            a.push_back(std::to_string(++index));
            a.push_back(std::to_string(rounds));
            children.push_back(std::make_unique<PipedChild>());
            if (!children.back()->Start(a))
                Fail("a worker cannot be started");
        }
        for (auto &c : children)
            if (c->Next() != "ready")
                Fail("a worker did not start");
        const auto t0 = Clock::now();
        for (auto &c : children)
            c->Say("go");
        for (auto &c : children) {
            const std::string done = c->Next();
            int failures = -1;
            double mountUs = 0, dismountUs = 0;
            if (std::sscanf(done.c_str(), "done %d %lf %lf", &failures, &mountUs, &dismountUs) != 3 || failures != 0)
                Fail("a worker's rounds failed: " + done);
            g_mountSeconds += mountUs / workers;
            g_dismountSeconds += dismountUs / workers;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        rates.push_back(workers * rounds / seconds);
        for (auto &c : children)
            c->Wait();
    }
    std::sort(rates.begin(), rates.end());
    return rates[rates.size() / 2];
}

bool Exec(const std::string &text)
{
    const int32_t rc = kqz::sql::ExecuteImmediate(text);
    if (rc != kqz::sql::kOk)
        std::fprintf(stderr, "kqz_bench_mount: %s: %d %s\n", text.c_str(), rc, kqz::sql::LastSqlca().message.c_str());
    return rc == kqz::sql::kOk;
}

// The root: the two device managers in DLL, a labelled fixed drive E:, a
// jukebox library with one drive and a platter in a slot, a load latency of
// 0, and the database's rows for them.
void Prepare(const std::string &root)
{
    for (const char *sub : {"BIN", "DLL", "LOG", "DB", "DRIVES/E"})
        fs::create_directories(root + "/" + sub);
    fs::copy_file(KQZ_BENCH_HDDM, root + "/DLL/KQZOHDDM.so");
    fs::copy_file(KQZ_BENCH_KDDM, root + "/DLL/KQZOKDDM.so");
    std::ofstream(root + "/DRIVES/E/" + DRIVE_LABEL_FILE) << "label=" << kFixedLabel << "\nserial=0000BE0C\n";
    std::string why;
    if (kqz::kadl::DefineLibrary("LIB1", 4, "J", &why) != 0 ||
        kqz::kadl::DefinePlatter("PL1", kJukeLabel, 0xA000, "JUKEB", 0xB000, &why) != 0 ||
        kqz::kadl::PutInSlot("PL1", "LIB1", &why) != 0 || kqz::kadl::SetLatency(0, &why) != 0)
        Fail("the jukebox: " + why);
    if (kqz::lbdb::StartUsingNewObjectDatabase(kDatabase) != 0 ||
        kqz::lbdb::CreateObjectDatabase(kqz::lbdb::CreateSettings{}) != 0)
        Fail("the database");
    const bool ok = Exec("INSERT INTO BASE_DEVMGR VALUES (1, 'KQZOHDDM', " + std::to_string(kFixedDrives) +
                         ", 'Y', 'Fixed disk', ' ')") &&
                    Exec("INSERT INTO BASE_DEVMGR VALUES (2, 'KQZOKDDM', 0, 'Y', 'Jukebox', ' ')") &&
                    Exec("INSERT INTO BASE_STORAGECLASS VALUES (1, 'FIXED', 1, 0, ' ', ' ', ' ', 0)") &&
                    Exec("INSERT INTO BASE_STORAGECLASS VALUES (2, 'JUKE', 1, 0, ' ', ' ', ' ', 0)") &&
                    Exec("INSERT INTO BASE_STGCLSDEV VALUES (1, 1)") &&
                    Exec("INSERT INTO BASE_STGCLSDEV VALUES (2, 2)");
    if (!ok || kqz::sql::Commit() != kqz::sql::kOk)
        Fail("the definitions");
    kqz::sql::StopUsing();
}

// This program, to run again as a worker.
std::string Self()
{
    return fs::read_symlink("/proc/self/exe").string();
}

int Parent()
{
    const std::string root = kqz::benchmounter::FreshRoot("/tmp/kqzmountbench-XXXXXX");
    if (root.empty())
        Fail("mkdtemp");
    Prepare(root);

    int started = -1;
    const pid_t mounter = kqz::benchmounter::StartMounter(root, kServer, kDatabase, &started);
    if (started != 0)
        Fail("the mounter did not start", started);
    PipedChild bare;
    if (!bare.Start({Self(), "bareserver"}) || bare.Next() != "ready")
        Fail("the bare server did not start");

    const std::string fixedClass = std::to_string(kFixedClass);
    std::printf("mount-and-dismount round trips of a fixed-disk volume (KQZOHDDM), per second:\n");
    for (int workers : {1, 8}) {
        // One after the other in the same run, so both see the same machine.
        const int rounds = workers == 1 ? kRounds : kRounds / 4;
        const double bareRate = RoundTripsPerSecond({Self(), "bare"}, workers, rounds);
        const double mountRate = RoundTripsPerSecond({Self(), "mount", kFixedLabel, fixedClass}, workers, rounds);
        std::printf("  %d worker%s: through the mounter %9.0f/s   bare path %9.0f/s   ratio %.2fx (goal <= 2x)\n"
                    "             a mount %.0f us, a dismount %.0f us on average\n",
                    workers, workers == 1 ? " " : "s", mountRate, bareRate, bareRate / mountRate,
                    g_mountSeconds / kRuns, g_dismountSeconds / kRuns);
    }
    const double juke = RoundTripsPerSecond({Self(), "mount", kJukeLabel, std::to_string(kJukeClass)}, 1, kJukeRounds);
    std::printf("jukebox platter (KQZOKDDM, latency 0), 1 worker: %9.0f mount-and-dismount round trips/s "
                "(%.1f us each)\n"
                "             a mount %.0f us, a dismount %.0f us on average\n",
                juke, 1e6 / juke, g_mountSeconds / kRuns, g_dismountSeconds / kRuns);

    // The bare server ends on element 0; the mounter is only a bench's.
    HQUEUE toBare = OpenWhenThere(kBareQueue);
    DosWriteQueue(toBare, 0, 0, nullptr, 0);
    DosCloseQueue(toBare);
    bare.Wait();
    kill(mounter, SIGKILL);
    waitpid(mounter, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string part = argc > 1 ? argv[1] : "";
    if (part == "bareserver")
        return BareServerMain();
    if (part == "bare" && argc == 4)
        return BareWorkerMain(std::atoi(argv[2]), std::atoi(argv[3]));
    if (part == "mount" && argc == 6)
        return MountWorkerMain(argv[2], static_cast<uint16_t>(std::atoi(argv[3])), std::atoi(argv[5]));
    if (argc == 1)
        return Parent();
    std::fprintf(stderr, "usage: kqz_bench_mount\n");
    return 2;
}
