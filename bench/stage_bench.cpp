/*
 * Staging benchmark: staged parts of 100 KB and of 10 MB destaged per second
 * (one destager pass: claim and fetch of the row, a mount of the fixed-disk
 * volume through a real mounter process and KQZOHDDM, the copy with its file
 * and directory flush, the row update and the commit, then the dismount),
 * storage-class moves per second (the migrator's move of each destaged part
 * to a volume of the next storage class: claim and fetch, both volumes
 * mounted, the copy with its flushes, the row repointed and committed, the
 * source removed), and writable staged files purged per second (one purger
 * pass).
 *
 * Against that, measured in the same run: copying the same bytes into new
 * files on the same drive with a flush of file and directory, and removing
 * the same number of files with plain unlink. Goal: 10 MB destages and
 * moves within 2x of the bare copy. Runs under a temporary root on SQLite; the figure of a
 * run is the median of several.
 */
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbload.h"
#include "kqzlbstage.h"
#include "kqzolbde.h"
#include "kqzolbpu.h"
#include "benchmounter.h"
#include "migmove.h"
#include "kqzomt.h"

#include "kqz/dos.h"
#include "kqz/sql.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char *kServer = "BENCHST";
constexpr const char *kStage = "S:\\STAGE\\";
constexpr int kRuns = 3;

[[noreturn]] void Fail(const std::string &what, long rc = 0)
{
    std::fprintf(stderr, "kqz_bench_stage: %s (%ld)\n", what.c_str(), rc);
    std::exit(1);
}

bool Exec(const std::string &text)
{
    return kqz::sql::ExecuteImmediate(text) == kqz::sql::kOk;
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

// One fixed-disk volume in a local class, one collection, batches of 50.
void Prepare(const std::string &root)
{
    for (const char *sub : {"BIN", "DLL", "LOG", "DB", "DRIVES/E", "DRIVES/F", "DRIVES/S/STAGE", "DRIVES/E/BARE"})
        fs::create_directories(root + "/" + sub);
    fs::copy_file(KQZ_BENCH_HDDM, root + "/DLL/KQZOHDDM.so");
    std::ofstream(root + "/DRIVES/E/" + DRIVE_LABEL_FILE) << "label=BENCHVOL\nserial=0000BE0C\n";
    std::ofstream(root + "/DRIVES/F/" + DRIVE_LABEL_FILE) << "label=BENCHVL2\nserial=0000BE0D\n";
    if (kqz::lbdb::StartUsingNewObjectDatabase(kServer) != 0 ||
        kqz::lbdb::CreateObjectDatabase(kqz::lbdb::CreateSettings{}) != 0)
        Fail("the database");
    const std::vector<std::string> rows = {
        "INSERT INTO BASE_DEVMGR VALUES (1, 'KQZOHDDM', 48, 'Y', 'Fixed disk', ' ')",
        "INSERT INTO BASE_STORAGECLASS VALUES (1, 'FIXED', 1, 0, ' ', ' ', ' ', 0)",
        "INSERT INTO BASE_STORAGECLASS VALUES (2, 'SECOND', 1, 0, ' ', ' ', ' ', 0)",
        "INSERT INTO BASE_STGCLSDEV VALUES (1, 1)",
        "INSERT INTO BASE_STGCLSDEV VALUES (2, 1)",
        "INSERT INTO BASE_STGGROUP VALUES (1, 'GROUP')",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 1)",
        "INSERT INTO BASE_STGGRPCLASS VALUES (1, 2)",
        "INSERT INTO BASE_VOLUMES VALUES (1, 'BENCHVOL', 48652, 1, 1e15, 1e15, 0, 1, 'A', 10, '2026-01-01', ' ')",
        "INSERT INTO BASE_VOLUMES VALUES (2, 'BENCHVL2', 48653, 2, 1e15, 1e15, 0, 1, 'A', 10, '2026-01-01', ' ')",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 1)",
        "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 2)",
        "INSERT INTO BASE_MGTCLASS VALUES (1, 'MGC', 0, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (1, 1, 1, 0, 30, 0, 0)",
        "INSERT INTO BASE_MGTTRANS VALUES (1, 2, 2, 0, 0, 0, 0)",
        "INSERT INTO BASE_COLLECTIONS VALUES (1, 'COLL', 1, 1)",
        "INSERT INTO BASE_LIBSERVERS VALUES (1, 'LIBSRV', 11)",
        "INSERT INTO BASE_LIBPATRON VALUES (1, 'PATRON', 'PASSW0RD', 0)",
        "INSERT INTO BASE_CONTROL VALUES ('CFG1', 'Y', 'bench', 2, -1, 5000, 60000, 30000, 30, 60, 5, 50, 10, 50, "
        "'0100', 60, '0100', 60, '0100', 60, '0100', 60, '0100', 60, '0200', 120, '2230', 90)",
    };
    for (const std::string &r : rows)
        if (!Exec(r))
            Fail("the definitions: " + r);
    if (kqz::sql::Commit() != kqz::sql::kOk)
        Fail("the definitions");
}

std::string PartName(int run, size_t size, int i)
{
    return "R" + std::to_string(run) + "S" + std::to_string(size) + ".P." + std::to_string(i);
}

// Stores n parts of the size into staging and catalogues them.
void StoreParts(int run, int n, const std::string &data)
{
    for (int i = 0; i < n; ++i) {
        const std::string name = PartName(run, data.size(), i);
        char path[LBS_MAX_PATH + 1];
        if (LbsStoreObjectInStagingArea(kStage, 2000, nullptr, 1, name.c_str(), data.data(),
                                        static_cast<double>(data.size()), path) != 0 ||
            LbsCatalogStoredObject(name.c_str(), static_cast<double>(data.size()), 1, 1, 1, 0) != 0 ||
            LbsCommitUnitOfWork() != 0)
            Fail("storing a part");
    }
}

// The bare path of a destage: the bytes into a new file, flushed with its directory.
double BareCopiesPerSecond(const std::string &root, int n, const std::string &data)
{
    const std::string dir = root + "/DRIVES/E/BARE/";
    const int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        const std::string path = dir + "F" + std::to_string(i);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd < 0 || write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size()) || fsync(fd) != 0)
            Fail("the bare copy");
        close(fd);
        fsync(dirfd);
    }
    const double rate = n / Seconds(start);
    close(dirfd);
    for (const auto &e : fs::directory_iterator(dir))
        fs::remove(e.path());
    return rate;
}

// Moves the run's destaged parts from storage class 1 to class 2, as the
// migrator's pass hands each to its move.
double MovesPerSecond(LBS_CONTROL *control, MNT_CLIENTAREA *area, int run, int n, size_t size)
{
    kqz::mig::CycleVolumes volumes;
    kqz::mig::MoveContext ctx;
    ctx.control = control;
    ctx.area = area;
    ctx.volumes = &volumes;
    LBS_MGTCLASS *mgt = LbsFindMgtClassByID(1, control->usMgtClassCount, LbsMgtClassTable(control));
    if (!mgt || mgt->usTransitionCount != 2)
        Fail("the management class");
    const auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        kqz::mig::MoveCandidate m;
        if (LbsFetchNLockObjectRowMigrate(PartName(run, size, i).c_str(), &m.row) != 0)
            Fail("fetching a part to move");
        m.stgGroup = LbsStgGroupTable(control);
        m.mgtClass = mgt;
        m.current = LbsTransitions(control, mgt);
        m.target = m.current + 1;
        if (uint16_t rc = LbsMigrateObjectToNewStorageClass(ctx, m))
            Fail("a storage-class move", rc);
    }
    return n / Seconds(start);
}

} // namespace

int main()
{
    const std::string root = kqz::benchmounter::FreshRoot("/tmp/kqzstagebench-XXXXXX");
    if (root.empty())
        Fail("mkdtemp");
    Prepare(root);

    int started = -1;
    const pid_t mounter = kqz::benchmounter::StartMounter(root, kServer, kServer, &started);
    if (started != 0)
        Fail("the mounter did not start", started);
    MNT_CLIENTAREA *area = nullptr;
    MNT_RESULT r{};
    r.ulSize = MNT_RESULT_SIZE;
    LBS_CONTROL *control = nullptr;
    uint16_t processors = 0;
    if (MntSetServerName(kServer) != 0 || LbsAllocateMounterSharedMem(&area) != 0 || MntInitSecondary(area, &r) != 0 ||
        LbsAllocateControl(kServer, &control) != 0 || LbsQuerySMSTables(control, &processors, "CFG1") != 0)
        Fail("the worker's start");

    std::printf(
        "staged parts destaged per second (mount, copy, flush, row update, commit), and moved on to the\n"
        "next storage class per second (both volumes mounted, copy, flush, row update, commit, source removed):\n");
    struct Size {
        const char *label;
        size_t bytes;
        int parts;
    };
    for (const Size &size : {Size{"100 KB", 100 * 1024, 200}, Size{"10 MB", 10 * 1024 * 1024, 10}}) {
        const std::string data(size.bytes, 'b');
        std::vector<double> destages, moves, bare;
        for (int run = 0; run < kRuns; ++run) {
            StoreParts(run, size.parts, data);
            ULONG shutdown = 0, disabled = 0;
            HISO session = nullptr;
            const auto start = Clock::now();
            (void)LbsDestageObjects(nullptr, control, area, 0, 0, &shutdown, &disabled, &session);
            destages.push_back(size.parts / Seconds(start));
            moves.push_back(MovesPerSecond(control, area, run, size.parts, size.bytes));
            bare.push_back(BareCopiesPerSecond(root, size.parts, data));
        }
        const double d = Median(destages), mv = Median(moves), b = Median(bare);
        const char *goal = size.bytes > 1024 * 1024 ? " (goal <= 2x)" : "";
        std::printf("  %-6s: destager %8.1f/s   bare copy with flush %8.1f/s   ratio %.2fx%s\n", size.label, d, b,
                    b / d, goal);
        std::printf("  %-6s: storage-class move %8.1f/s                           ratio %.2fx%s\n", size.label, mv,
                    b / mv, goal);
    }

    // The purge: every staged file is writable now (destaged); the staging
    // area is made to look full so that the pass deletes them all.
    std::printf("staged files purged per second:\n");
    {
        LBS_STAGING *s = LbsStaging(control);
        std::vector<double> purges, unlinks;
        const std::string data(4096, 'p');
        for (int run = 0; run < kRuns; ++run) {
            const int n = 500;
            const std::string stage = root + "/DRIVES/S/STAGE/";
            for (const auto &e : fs::directory_iterator(stage))
                fs::remove(e.path());
            for (int i = 0; i < n; ++i)
                std::ofstream(stage + "00001.PURGE.P." + std::to_string(i)) << data;
            s->usPercentStart = 1;
            s->usPercentStop = 0;
            s->dSpaceUsed = s->dSize;
            LBS_PURGER_LINKS links{nullptr, nullptr, 0};
            ULONG shutdown = 0, disabled = 0, limit = 0;
            HISO requester = nullptr;
            auto start = Clock::now();
            LbsPurgeStagedObjects(&links, control, 0, &shutdown, &disabled, &requester, &limit);
            purges.push_back(n / Seconds(start));
            for (int i = 0; i < n; ++i)
                std::ofstream(stage + "00001.PLAIN.P." + std::to_string(i)) << data;
            start = Clock::now();
            for (int i = 0; i < n; ++i)
                unlink((stage + "00001.PLAIN.P." + std::to_string(i)).c_str());
            unlinks.push_back(n / Seconds(start));
        }
        const double p = Median(purges), u = Median(unlinks);
        std::printf("  purger %9.0f/s   plain unlink %9.0f/s   ratio %.2fx\n", p, u, u / p);
    }

    MntFreeMounter(&r);
    LbsFreeMounterSharedMem(area);
    LbsDeallocateControl(control);
    kill(mounter, SIGKILL);
    waitpid(mounter, nullptr, 0);
    kqz::sql::StopUsing();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
