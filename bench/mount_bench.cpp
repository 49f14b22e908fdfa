// Mount-and-dismount round trips of a fixed-disk volume through the mount
// manager: a mounter (the tests' MTMOUNTER) loads the fixed-disk device
// manager KQZOHDDM for drive F: of a fresh root, and workers mount the volume
// with LbsMountVolume and dismount it with LbsDismountVolume, from this
// process and from eight worker processes at once. Against that, the bare path
// those round trips rest on, in the same run: two request/answer round trips
// over kernel queues and two file-system queries of the drive.
// Goal: within 2x of the bare path.
#include "kqzomt.h"

#include "kqz/dos_file.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"

#include <sys/wait.h>
#include <unistd.h>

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

constexpr int kRounds = 2000;
constexpr int kWorkers = 8;
constexpr char kDrive = 'F';
std::string g_root;
uint16_t g_class = 0;

double PerSecond(int n, Clock::duration d)
{
    return n / std::chrono::duration<double>(d).count();
}

bool Prepare()
{
    char tmpl[] = "/tmp/kqzmountbench-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g_root = tmpl;
    for (const char *d : {"BIN", "DLL", "LOG", "DB"})
        fs::create_directories(g_root + "/" + d);
    setenv("KQZROOT", g_root.c_str(), 1);
    fs::create_directories(g_root + "/DRIVES/F");
    std::ofstream(g_root + "/DRIVES/F/" DRIVE_LABEL_FILE) << "label=BENCHVOL\nserial=00001234\n";
    if (kqz::lbdb::StartUsingNewObjectDatabase("MTBENCH") != 0 || kqz::lbdb::CreateObjectDatabase({}) != 0)
        return false;
    SMS_DEVMGR d{};
    std::strcpy(d.szModule, "KQZOHDDM");
    d.ulDrives = 1u << (kDrive - 'A');
    SMS_STGCLASS c{};
    std::strcpy(c.szName, "BENCH");
    c.lAttributes = SMS_STC_LOCAL;
    int16_t dev = 0, cls = 0;
    if (LbsInsertSMSDevMgr(&d) != 0 || LbsQuerySMSDevMgrID("KQZOHDDM", &dev) != 0 || LbsInsertSMSStgClass(&c) != 0 ||
        LbsQuerySMSStgClassID("BENCH", &cls) != 0 || LbsAssociateStgClsDevice(cls, dev) != 0 ||
        LbsCommitUnitOfWork() != 0)
        return false;
    g_class = static_cast<uint16_t>(cls);
    kqz::sql::StopUsing();
    return true;
}

pid_t StartMounter()
{
    std::string notes = g_root + "/notes";
    pid_t pid = fork();
    if (pid == 0) {
        execl(KQZ_BENCH_MOUNTER, KQZ_BENCH_MOUNTER, "BENCH", "MTBENCH", notes.c_str(), nullptr);
        _exit(127);
    }
    for (int i = 0; i < 3000; ++i) {
        std::ifstream in(notes);
        std::string word;
        int rc = -1;
        if (in >> word >> rc && word == "init")
            return rc == 0 ? pid : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

// Mount-and-dismount round trips from this process; false on any failure.
bool Rounds(int n)
{
    MNT_CLIENTAREA *area = nullptr;
    MNT_RESULT r{};
    if (MntSetServerName("BENCH") != 0 || LbsAllocateMounterSharedMem(&area) != NO_ERROR ||
        MntInitSecondary(area, &r) != 0)
        return false;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        uint16_t id = 0;
        ok = LbsMountVolume(area, "BENCHVOL", 0, g_class, 10000, nullptr, nullptr, &id) == 0 &&
             LbsDismountVolume(id) == 0;
    }
    MntFreeMounter(&r);
    LbsFreeMounterSharedMem(area);
    return ok;
}

// The bare path: an answering thread owns the request queue, this thread the
// answer queue; each round trip is two request/answer pairs and two
// file-system queries of the drive.
double BarePath(int n)
{
    HQUEUE request = 0, answer = 0;
    DosCreateQueue(&answer, QUE_FIFO, "\\QUEUES\\MTBENCHANSWER");
    std::thread server([] {
        HQUEUE q = 0, back = 0;
        DosCreateQueue(&q, QUE_FIFO, "\\QUEUES\\MTBENCHREQUEST");
        PID owner = 0;
        DosOpenQueue(&owner, &back, "\\QUEUES\\MTBENCHANSWER");
        for (;;) {
            REQUESTDATA rq{};
            ULONG cb = 0, prio = 0;
            void *data = nullptr;
            if (DosReadQueue(q, &rq, &cb, &data, 0, DCWW_WAIT, &prio, 0) != NO_ERROR || rq.ulData == 0)
                break;
            DosWriteQueue(back, rq.ulData, 0, nullptr, 0);
        }
        DosCloseQueue(back);
        DosCloseQueue(q);
    });
    PID owner = 0;
    while (DosOpenQueue(&owner, &request, "\\QUEUES\\MTBENCHREQUEST") != NO_ERROR)
        std::this_thread::yield();
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 2; ++k) {
            DosWriteQueue(request, 1, 0, nullptr, 0);
            REQUESTDATA rq{};
            ULONG cb = 0, prio = 0;
            void *data = nullptr;
            DosReadQueue(answer, &rq, &cb, &data, 0, DCWW_WAIT, &prio, 0);
            FSALLOCATE fsa{};
            DosQueryFSInfo(kDrive - 'A' + 1, FSIL_ALLOC, &fsa, sizeof fsa);
        }
    }
    double rate = PerSecond(n, Clock::now() - start);
    DosWriteQueue(request, 0, 0, nullptr, 0);
    server.join();
    DosCloseQueue(request);
    DosCloseQueue(answer);
    return rate;
}

} // namespace

int main()
{
    if (!Prepare()) {
        std::fprintf(stderr, "mount_bench: could not prepare the root\n");
        return 1;
    }
    pid_t mounter = StartMounter();
    if (mounter < 0) {
        std::fprintf(stderr, "mount_bench: the mounter did not start\n");
        return 1;
    }
    Rounds(100); // warm-up
    auto start = Clock::now();
    bool ok = Rounds(kRounds);
    double one = PerSecond(kRounds, Clock::now() - start);

    start = Clock::now();
    std::vector<pid_t> children;
    for (int w = 0; w < kWorkers; ++w) {
        pid_t pid = fork();
        if (pid == 0)
            _exit(Rounds(kRounds) ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    double eight = PerSecond(kRounds * kWorkers, Clock::now() - start);
    double bare = BarePath(kRounds);

    kill(mounter, SIGTERM);
    waitpid(mounter, nullptr, 0);
    KqzRemoveRootNamespace();
    fs::remove_all(g_root);

    std::printf("mount and dismount of a fixed-disk volume, round trips per second\n");
    std::printf("  one worker:            %10.0f\n", one);
    std::printf("  eight worker processes:%10.0f (all together)\n", eight);
    std::printf("  bare path:             %10.0f (two queue round trips and two drive queries)\n", bare);
    std::printf("  one worker / bare:     %10.2f (goal: at least 0.50)\n", one / bare);
    if (!ok) {
        std::printf("mount_bench: some round trips failed\n");
        return 1;
    }
    return 0;
}
