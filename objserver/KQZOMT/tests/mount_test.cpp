// The mount manager with real processes: a test mounter (MTMOUNTER) that
// loads test device managers from the root's DLL, worker programs
// (MTWORKER), and this process as one more worker. The device managers are
// steered through files (fakedm.cpp); the mounter writes what its operator
// window receives to a notes file.
#include "kqzomt.h"
#include "sqltest.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/win.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzprb.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr ULONG kRoute = WM_USER + 1;
constexpr ULONG kSelfQuery = WM_USER + 2;
constexpr ULONG kQuit = WM_USER + 3;
constexpr auto kPatience = 30s; // how long a step may take before the test gives up

std::vector<std::string> Lines(const std::string &path)
{
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

bool Contains(const std::vector<std::string> &lines, const std::string &prefix)
{
    for (const auto &l : lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Whether the condition holds within the test's patience.
bool Eventually(const std::function<bool()> &condition)
{
    auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Whether the process's main thread is blocked in a futex wait: the event
// wait of the kernel layer (an uncontended lock makes no system call).
bool WaitsOnFutex(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    in >> number;
    return number == SYS_futex;
}

// Whether every thread of the process is stopped. A stop signal stops the
// thread that takes it at once, the others only when that thread gets to run:
// until then they go on serving.
bool AllStopped(pid_t pid)
{
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    bool any = false;
    for (const fs::directory_entry &task : fs::directory_iterator(tasks, ec)) {
        std::ifstream in(task.path() / "stat");
        std::string stat;
        std::getline(in, stat);
        const size_t name = stat.rfind(')'); // the state follows the name, which may hold anything
        if (name == std::string::npos || name + 2 >= stat.size() || (stat[name + 2] != 'T' && stat[name + 2] != 't'))
            return false;
        any = true;
    }
    return any && !ec;
}

class MountTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (GetParam() == kqz::sql::Backend::kPostgres) {
            setenv("KQZ_OBJDB_PG", target.pg_conninfo.c_str(), 1);
            setenv("KQZ_OBJDB_SCHEMA", target.pg_schema.c_str(), 1);
        } else {
            kqz::sql::StopUsing();
            ASSERT_EQ(kqz::lbdb::StartUsingNewObjectDatabase("MTDB"), 0);
        }
        kqz::lbdb::CreateFailure failure;
        ASSERT_EQ(kqz::lbdb::CreateObjectDatabase({}, &failure), 0) << failure.message;
        for (const char *m : {"MTFAKEA", "MTFAKEB", "MTFASTQ", "MTNOQ"}) {
            fs::copy_file(fs::path(KQZMT_DMDIR) / (std::string(m) + ".so"),
                          fs::path(root) / "DLL" / (std::string(m) + ".so"));
            fs::create_directories(fs::path(root) / "FAKEDM" / m);
        }
    }
    void TearDown() override
    {
        if (area) {
            MNT_RESULT r{};
            MntFreeMounter(&r);
            LbsFreeMounterSharedMem(area);
            area = nullptr;
        }
        for (auto &[server, pid] : mounters)
            if (pid > 0) {
                kill(pid, SIGKILL);
                Reap(pid);
            }
        for (pid_t pid : workers) {
            kill(pid, SIGKILL);
            Reap(pid);
        }
        unsetenv("KQZ_OBJDB_PG");
        unsetenv("KQZ_OBJDB_SCHEMA");
        unsetenv("KQZDEBUGTRAP");
        DbTest::TearDown();
    }

    static int Reap(pid_t pid)
    {
        int status = 0;
        if (waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // ---- the database ----
    int16_t DevMgr(const char *module, const char *parameters = "")
    {
        SMS_DEVMGR d{};
        std::strcpy(d.szModule, module);
        std::strcpy(d.szParameters, parameters);
        EXPECT_EQ(LbsInsertSMSDevMgr(&d), 0);
        int16_t id = 0;
        EXPECT_EQ(LbsQuerySMSDevMgrID(module, &id), 0);
        return id;
    }
    uint16_t Class(const char *name, std::initializer_list<int16_t> devmgrs)
    {
        SMS_STGCLASS c{};
        std::strcpy(c.szName, name);
        c.lAttributes = SMS_STC_LOCAL;
        EXPECT_EQ(LbsInsertSMSStgClass(&c), 0);
        int16_t id = 0;
        EXPECT_EQ(LbsQuerySMSStgClassID(name, &id), 0);
        for (int16_t d : devmgrs)
            EXPECT_EQ(LbsAssociateStgClsDevice(id, d), 0);
        return static_cast<uint16_t>(id);
    }

    // ---- the device managers ----
    void Present(const char *module, const std::string &label, const std::string &words = "")
    {
        std::ofstream(fs::path(root) / "FAKEDM" / module / label) << words << "\n";
    }
    void Absent(const char *module, const std::string &label)
    {
        fs::remove(fs::path(root) / "FAKEDM" / module / label);
    }
    std::vector<std::string> Calls(const char *module) { return Lines(root + "/FAKEDM/" + module + ".log"); }

    // ---- processes ----
    std::string Notes(const std::string &server = "SRV1") { return root + "/notes." + server; }
    // Starts the mounter and answers its start-up's code.
    int StartMounter(const std::string &server = "SRV1", bool wait = true)
    {
        EXPECT_EQ(LbsCommitUnitOfWork(), 0);
        std::string notes = Notes(server);
        fs::remove(notes);
        pid_t pid = fork();
        if (pid == 0) {
            execl(KQZMT_MOUNTER, KQZMT_MOUNTER, server.c_str(), "MTDB", notes.c_str(), nullptr);
            _exit(127);
        }
        mounters[server] = pid;
        if (!wait)
            return -1;
        std::string line = WaitNote("init ", server);
        std::istringstream in(line.substr(5));
        int rc = -1;
        in >> rc >> hwnd[server];
        return rc;
    }
    std::string WaitNote(const std::string &prefix, const std::string &server = "SRV1", size_t nth = 0)
    {
        auto end = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < end) {
            size_t seen = 0;
            for (const auto &l : Lines(Notes(server)))
                if (l.rfind(prefix, 0) == 0 && seen++ == nth)
                    return l;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "no note " << prefix;
        return {};
    }
    void Post(ULONG msg, uintptr_t mp1, uintptr_t mp2, const std::string &server = "SRV1")
    {
        ASSERT_TRUE(WinPostMsg(hwnd[server], msg, reinterpret_cast<MPARAM>(mp1), reinterpret_cast<MPARAM>(mp2)));
    }
    int StopMounter(const std::string &server = "SRV1")
    {
        Post(kQuit, 0, 0, server);
        int rc = Reap(mounters[server]);
        mounters[server] = 0;
        return rc;
    }
    pid_t Worker(std::vector<std::string> args, const std::string &out)
    {
        pid_t pid = fork();
        if (pid == 0) {
            std::vector<const char *> argv{KQZMT_WORKER, "SRV1", out.c_str()};
            for (const auto &a : args)
                argv.push_back(a.c_str());
            argv.push_back(nullptr);
            execv(KQZMT_WORKER, const_cast<char **>(argv.data()));
            _exit(127);
        }
        workers.push_back(pid);
        return pid;
    }
    std::string WaitOut(const std::string &out, const std::string &prefix)
    {
        auto end = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto &l : Lines(out))
                if (l.rfind(prefix, 0) == 0)
                    return l;
            std::this_thread::sleep_for(10ms);
        }
        ADD_FAILURE() << "no output " << prefix << " in " << out;
        return {};
    }

    // ---- this process as a worker ----
    uint16_t Attach(const char *server = "SRV1")
    {
        EXPECT_EQ(MntSetServerName(server), 0);
        if (!area) {
            EXPECT_EQ(LbsAllocateMounterSharedMem(&area), 0u);
        }
        MNT_RESULT r{};
        return MntInitSecondary(area, &r);
    }
    // Enters a mount and answers its code; the mount id in *id.
    uint16_t Enter(const char *label, uint16_t cls, uint16_t *id, uint32_t wait = 1)
    {
        kqz::devmgr::EncodeVolKey({label, 0, cls}, &area->key);
        ULONG posts = 0;
        DosResetEventSem(area->hev, &posts);
        return MntMountVolume(&area->key, 2, wait, area->hev, &area->info, id, &area->result);
    }
    // Waits for the outcome of an entered mount: its code, or -1 when it does not come.
    int Outcome(ULONG ms = 30000)
    {
        if (DosWaitEventSem(area->hev, ms) != NO_ERROR)
            return -1;
        return static_cast<int>(area->result.ulRC);
    }
    // Enters a mount that MTFAKEA serves as the words say and waits until
    // the device manager has it; the mount id.
    uint16_t EnterInDevMgr(const char *label, const std::string &words, uint16_t cls)
    {
        Present("MTFAKEA", label, words);
        uint16_t id = 0;
        EXPECT_EQ(Enter(label, cls, &id), 0);
        while (!Contains(Calls("MTFAKEA"), std::string("mount ") + label))
            std::this_thread::sleep_for(10ms);
        return id;
    }
    uint16_t InUse()
    {
        uint16_t mounts = 0;
        EXPECT_EQ(MntQueryTableUse(&mounts, nullptr), 0);
        return mounts;
    }

    MNT_CLIENTAREA *area = nullptr;
    std::map<std::string, pid_t> mounters;
    std::map<std::string, HWND> hwnd;
    std::vector<pid_t> workers;
};

TEST_P(MountTest, StartAttachAndASecondStart)
{
    MNT_CLIENTAREA *early = nullptr;
    ASSERT_EQ(LbsAllocateMounterSharedMem(&early), 0u);
    ASSERT_EQ(MntSetServerName("NET.SRV1"), 0);
    MNT_RESULT r{};
    EXPECT_EQ(MntInitSecondary(early, &r), MNT_RC_INIT_FAILED); // no mounter yet
    EXPECT_EQ(r.ulRC, MNT_RC_INIT_FAILED);
    LbsFreeMounterSharedMem(early);

    int16_t a = DevMgr("MTFAKEA");
    Class("CLS1", {a});
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);
    EXPECT_EQ(area->hwndEUI, hwnd["SRV1"]);
    EXPECT_EQ(area->pidMounter, static_cast<uint32_t>(mounters["SRV1"]));
    // Another start while the mounter serves changes nothing.
    EXPECT_EQ(MntInitPrimary(1234, "SRV1", 0, DosQueryPid(), &r), 0);
    EXPECT_EQ(Calls("MTFAKEA"), std::vector<std::string>{"init "});
    // A mount area that is not giveable memory is refused.
    MNT_CLIENTAREA onStack{};
    r = {};
    EXPECT_EQ(MntFreeMounter(&r), 0);
    EXPECT_EQ(MntInitSecondary(&onStack, &r), MNT_RC_SYSTEM);
    EXPECT_EQ(MntInitSecondary(area, &r), 0);
    // Bad server names never become object names.
    for (const char *bad : {"", "A.", "TOOLONGNAME", "SRV/1", "S V"})
        EXPECT_EQ(MntSetServerName(bad), MNT_RC_INIT_FAILED) << bad;
    EXPECT_EQ(StopMounter(), 0);
    EXPECT_EQ(WaitNote("free "), "free 0");
    EXPECT_EQ(Calls("MTFAKEA").back(), "free");
}

TEST_P(MountTest, RoutingThroughTheClassesDeviceManagers)
{
    int16_t a = DevMgr("MTFAKEA"), b = DevMgr("MTFAKEB");
    uint16_t one = Class("ONE", {a}), two = Class("TWO", {a, b}), none = Class("NONE", {});
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);
    Present("MTFAKEA", "VOLA");
    Present("MTFAKEB", "VOLB");

    // One device manager: straight to its mount, no query.
    uint16_t id = 0;
    ASSERT_EQ(Enter("VOLA", one, &id), 0);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(area->info.usState, MNT_VOLSTATE_MOUNTED);
    EXPECT_STREQ(area->info.szLocation, "MTFAKEA:");
    EXPECT_FALSE(Contains(Calls("MTFAKEA"), "query"));
    MNT_RESULT r{};
    EXPECT_EQ(MntDismountVolume(id, &r), 0);

    // Two: the second has it, and mounts it.
    ASSERT_EQ(Enter("VOLB", two, &id), 0);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_STREQ(area->info.szLocation, "MTFAKEB:");
    EXPECT_TRUE(Contains(Calls("MTFAKEA"), "query VOLB"));
    EXPECT_TRUE(Contains(Calls("MTFAKEB"), "mount VOLB " + std::to_string(id)));
    EXPECT_EQ(MntDismountVolume(id, &r), 0);
    EXPECT_TRUE(Contains(Calls("MTFAKEB"), "dismount VOLB " + std::to_string(id)));
    // A query names the device manager that has it.
    MNT_VOLKEY key{};
    kqz::devmgr::EncodeVolKey({"VOLB", 0, two}, &key);
    MNT_VOLINFO info{};
    EXPECT_EQ(MntQueryVolume(1, &key, &info, 0, &r), 0);
    EXPECT_EQ(r.usDevMgr, 2);
    EXPECT_EQ(info.usState, MNT_VOLSTATE_MOUNTED);

    // Nobody has it and it may not wait: 9771 at once.
    ASSERT_EQ(Enter("GONE", two, &id, 0), 0);
    EXPECT_EQ(Outcome(), static_cast<int>(MNT_RC_NO_WAIT));
    EXPECT_EQ(MntDismountVolume(id, &r), 0);
    // A class without device managers leaves the request to the requester's
    // time-out; the withdrawal then reaches the operator window.
    MNT_VOLINFO out{};
    uint16_t mid = 0;
    EXPECT_EQ(LbsMountVolume(area, "LOST", 77, none, 300, nullptr, &out, &mid), MNT_RC_MOUNT_FAILED);
    std::string w = WaitNote("withdrawn ");
    EXPECT_NE(w.find(" LOST 77"), std::string::npos) << w;
    // An unknown class.
    ASSERT_EQ(Enter("VOLA", 999, &id), 0);
    EXPECT_EQ(Outcome(), static_cast<int>(MNT_RC_NO_STGCLASS));
    MntDismountVolume(id, &r);
    EXPECT_EQ(InUse(), 0);
}

TEST_P(MountTest, TheOperatorRoutesDefersAndCancels)
{
    int16_t a = DevMgr("MTFAKEA"), b = DevMgr("MTFAKEB");
    uint16_t two = Class("TWO", {a, b});
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);

    // Nobody has it: the operator is told with the mount id and the key; the
    // requester keeps waiting.
    uint16_t id = 0;
    ASSERT_EQ(Enter("OFF1", two, &id), 0);
    EXPECT_EQ(WaitNote("offline "), "offline " + std::to_string(id) + " OFF1 0 " + std::to_string(two));
    EXPECT_EQ(Outcome(200), -1);
    // Routing to no device manager answers 9750 and leaves it waiting.
    Post(kRoute, id | MNT_ROUTE << 16, 0);
    EXPECT_EQ(WaitNote("route "), "route " + std::to_string(id) + " 9750");
    Post(kRoute, id | MNT_ROUTE << 16, 3);
    EXPECT_EQ(WaitNote("route ", "SRV1", 1), "route " + std::to_string(id) + " 9750");
    // The volume is inserted; the routing mounts it and the completion wakes.
    Present("MTFAKEB", "OFF1");
    Post(kRoute, id | MNT_ROUTE << 16, 2);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_TRUE(Contains(Calls("MTFAKEB"), "mount OFF1 " + std::to_string(id)));
    MNT_RESULT r{};
    EXPECT_EQ(MntDismountVolume(id, &r), 0);

    // A deferral by the device manager leaves it waiting; the routing restarts it.
    Present("MTFAKEA", "DEF1", "status=4");
    ASSERT_EQ(Enter("DEF1", two, &id), 0);
    EXPECT_EQ(Outcome(300), -1);
    Present("MTFAKEA", "DEF1");
    Post(kRoute, id | MNT_ROUTE << 16, 1);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(MntDismountVolume(id, &r), 0);

    // Cancelled with codes 0 by the device manager: 2053.
    Present("MTFAKEA", "CAN1", "status=3");
    ASSERT_EQ(Enter("CAN1", two, &id), 0);
    EXPECT_EQ(Outcome(), static_cast<int>(MNT_RC_CANCELLED));
    EXPECT_EQ(MntDismountVolume(id, &r), 0);

    // The operator cancels: 2052, the entry is freed.
    ASSERT_EQ(Enter("OFF2", two, &id), 0);
    WaitNote("offline ", "SRV1", 1);
    EXPECT_EQ(InUse(), 1);
    Post(kRoute, id | MNT_CANCEL << 16, 0);
    EXPECT_EQ(Outcome(), static_cast<int>(MNT_RC_OPERATOR_CANCELLED));
    EXPECT_EQ(InUse(), 0);

    // A worker's waiting mount cancelled by the operator answers 2052 and is
    // not dismounted again.
    std::string out = root + "/w.out";
    Worker({"mount", "OFF9", std::to_string(two), "30000"}, out);
    std::string note = WaitNote("offline ", "SRV1", 2);
    uint16_t off9 = static_cast<uint16_t>(std::atoi(note.c_str() + 8));
    Post(kRoute, off9 | MNT_CANCEL << 16, 0);
    EXPECT_EQ(WaitOut(out, "mount "), "mount 2052 0 ");
    EXPECT_FALSE(Contains(Calls("MTFAKEA"), "dismount OFF9"));
    EXPECT_FALSE(Contains(Calls("MTFAKEB"), "dismount OFF9"));

    // A failed routing frees the entry and wakes with the device manager's code.
    ASSERT_EQ(Enter("OFF3", two, &id), 0);
    WaitNote("offline ", "SRV1", 3);
    Present("MTFAKEA", "OFF3", "answer=9765");
    Post(kRoute, id | MNT_ROUTE << 16, 1);
    EXPECT_EQ(Outcome(), static_cast<int>(MNT_RC_NOT_SERVED));
    EXPECT_EQ(InUse(), 0);

    // A dismount of a request waiting for the operator: 2053 to the mount,
    // 0 to the dismount; a routing of it afterwards answers 2053.
    ASSERT_EQ(Enter("OFF4", two, &id), 0);
    WaitNote("offline ", "SRV1", 4);
    EXPECT_EQ(MntDismountVolume(id, &r), 0);
    EXPECT_EQ(Outcome(), static_cast<int>(MNT_RC_CANCELLED));
    EXPECT_EQ(InUse(), 0);
    // An unknown mount id: 2053 from the mounter, 9754 to the caller.
    EXPECT_EQ(MntDismountVolume(id, &r), MNT_RC_INTERNAL);
}

TEST_P(MountTest, ARoutingOfARequestThatADismountCancelledAnswers2053)
{
    int16_t a = DevMgr("MTFAKEA"), b = DevMgr("MTFAKEB");
    uint16_t two = Class("TWO", {a, b});
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);
    const std::string out = root + "/cancel.out";
    const pid_t worker = Worker({"cancel", "OFF5", std::to_string(two)}, out);
    std::istringstream entered(WaitOut(out, "entered ").substr(8));
    unsigned id = 0;
    HEV hev = 0;
    entered >> id >> hev;
    ASSERT_NE(id, 0u);
    EXPECT_EQ(WaitNote("offline "), "offline " + std::to_string(id) + " OFF5 0 " + std::to_string(two));

    // The worker frees its entry once its dismount is answered: it is stopped
    // after writing the request (while the mounter is held) and before the
    // answer, so that the cancelled entry stays for the operator's routing.
    const pid_t mounter = mounters["SRV1"];
    ASSERT_EQ(kill(mounter, SIGSTOP), 0);
    ASSERT_TRUE(Eventually([&] { return AllStopped(mounter); }));
    std::ofstream(out + ".go").close();
    WaitOut(out, "dismounting");
    ASSERT_TRUE(Eventually([&] { return WaitsOnFutex(worker); }));
    ASSERT_EQ(kill(worker, SIGSTOP), 0);
    ASSERT_TRUE(Eventually([&] { return AllStopped(worker); }));
    ASSERT_EQ(kill(mounter, SIGCONT), 0);
    ASSERT_EQ(DosOpenEventSem(nullptr, &hev), NO_ERROR);
    auto posted = [&] {
        ULONG count = 0;
        return DosQueryEventSem(hev, &count) == NO_ERROR && count > 0;
    };
    ASSERT_TRUE(Eventually(posted)) << "the dismount woke the requester";
    ULONG posts = 0;
    ASSERT_EQ(DosResetEventSem(hev, &posts), NO_ERROR);

    Post(kRoute, id | MNT_ROUTE << 16, 1);
    EXPECT_EQ(WaitNote("route "), "route " + std::to_string(id) + " 2053");
    EXPECT_TRUE(posted()) << "the routing woke the requester again";
    EXPECT_FALSE(Contains(Calls("MTFAKEA"), "mount OFF5")) << "a cancelled request is not mounted";
    EXPECT_FALSE(Contains(Calls("MTFAKEB"), "mount OFF5"));
    DosCloseEventSem(hev);

    ASSERT_EQ(kill(worker, SIGCONT), 0);
    EXPECT_EQ(WaitOut(out, "dismount "), "dismount 0");
    EXPECT_EQ(WaitOut(out, "woken "), "woken 2053");
    EXPECT_TRUE(Eventually([&] { return InUse() == 0; }));
}

// A worker process whose mount waits for the operator past its time-out:
// the mount is dismounted, the operator window is told to withdraw exactly
// that request, with the label and serial, and nothing is left in the tables.
TEST_P(MountTest, AWorkersTimeOutWithdrawsItsRequestFromTheOperatorWindow)
{
    int16_t a = DevMgr("MTFAKEA"), b = DevMgr("MTFAKEB");
    uint16_t two = Class("TWO", {a, b});
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);
    const std::string out = root + "/late.out";
    Worker({"mount", "LATE", std::to_string(two), "3000"}, out);
    std::istringstream offline(WaitNote("offline "));
    std::string word, id, label;
    offline >> word >> id >> label;
    ASSERT_EQ(label, "LATE");
    EXPECT_EQ(WaitOut(out, "mount "), "mount " + std::to_string(MNT_RC_MOUNT_FAILED) + " 0 ");
    EXPECT_EQ(WaitNote("withdrawn "), "withdrawn " + id + " LATE 0");
    EXPECT_TRUE(Eventually([&] { return InUse() == 0; }));
    EXPECT_FALSE(Contains(Calls("MTFAKEA"), "dismount LATE")) << "no device manager held it";
    EXPECT_FALSE(Contains(Calls("MTFAKEB"), "dismount LATE"));
}

TEST_P(MountTest, ARequestIsServedOnceHoweverOftenItsElementComes)
{
    // A second element of a mount id that is mounted already (one left on
    // the queue from an earlier request of that id) must not mount it again.
    int16_t a = DevMgr("MTFAKEA");
    uint16_t one = Class("ONE", {a});
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);
    Present("MTFAKEA", "VOLA");
    Present("MTFAKEA", "VOLB");
    uint16_t first = 0, second = 0;
    ASSERT_EQ(Enter("VOLA", one, &first), 0);
    ASSERT_EQ(Outcome(), 0);
    PID owner = 0;
    HQUEUE mrq = 0;
    ASSERT_EQ(DosOpenQueue(&owner, &mrq, "\\QUEUES\\KQZMOUNTMRQ\\SRV1"), NO_ERROR);
    ASSERT_EQ(DosWriteQueue(mrq, first, 0, nullptr, 0), NO_ERROR);
    DosCloseQueue(mrq);
    // The queue hands out the elements in the order written: once the next
    // mount is answered, the second element has been served.
    ASSERT_EQ(Enter("VOLB", one, &second), 0);
    ASSERT_EQ(Outcome(), 0);
    size_t mounts = 0;
    for (const std::string &call : Calls("MTFAKEA"))
        mounts += call.rfind("mount VOLA ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(mounts, 1u);
    MNT_RESULT r{};
    EXPECT_EQ(MntDismountVolume(first, &r), 0);
    EXPECT_EQ(MntDismountVolume(second, &r), 0);
    EXPECT_EQ(InUse(), 0);
}

TEST_P(MountTest, ADismountWaitsForTheDeviceManagersCompletion)
{
    int16_t a = DevMgr("MTFAKEA");
    uint16_t one = Class("ONE", {a});
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);
    uint16_t id = EnterInDevMgr("SLOW", "delay=60000", one);
    MNT_RESULT r{};
    EXPECT_EQ(MntDismountVolume(id, &r), 0);
    // The device manager cancelled it; the completion woke the requester.
    EXPECT_EQ(Outcome(1000), static_cast<int>(MNT_RC_CANCELLED));
    EXPECT_EQ(InUse(), 0);
}

TEST_P(MountTest, ADetachingWorkerLeavesTheEntryTheMounterServes)
{
    int16_t a = DevMgr("MTFAKEA");
    uint16_t one = Class("ONE", {a});
    ASSERT_EQ(StartMounter(), 0);
    ULONG level = 0;
    ASSERT_EQ(UtlPrbStrt("OBJSERVER", &level), 0u);
    ASSERT_EQ(Attach(), 0);
    EnterInDevMgr("BUSY", "block=1000", one);
    MNT_RESULT r{};
    EXPECT_EQ(MntFreeMounter(&r), 0);
    UtlPrbStop();
    std::string log = ReadHost(root + "/LOG/" PRB_LOG_FILE);
    EXPECT_NE(log.find("|4001|"), std::string::npos) << log;
    // The entry stayed; the completion of a requester that detached frees it.
    ASSERT_EQ(MntInitSecondary(area, &r), 0);
    auto end = std::chrono::steady_clock::now() + kPatience;
    while (InUse() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(InUse(), 0);

    // A completion for an entry freed by the detach is ignored, and the
    // completion thread goes on.
    EnterInDevMgr("LATE", "delay=300", one);
    EXPECT_EQ(MntFreeMounter(&r), 0);
    ASSERT_EQ(MntInitSecondary(area, &r), 0);
    end = std::chrono::steady_clock::now() + kPatience;
    while (InUse() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(InUse(), 0);
    std::this_thread::sleep_for(600ms);
    Present("MTFAKEA", "NEXT");
    uint16_t id = 0;
    ASSERT_EQ(Enter("NEXT", one, &id), 0);
    EXPECT_EQ(Outcome(), 0);
    EXPECT_EQ(MntDismountVolume(id, &r), 0);
    EXPECT_EQ(InUse(), 0);
}

TEST_P(MountTest, QueriesThroughWhateverEntryADeviceManagerHas)
{
    int16_t fast = DevMgr("MTFASTQ"), noq = DevMgr("MTNOQ");
    uint16_t f = Class("FAST", {fast}), n = Class("NOQ", {noq});
    EXPECT_EQ(StartMounter(), static_cast<int>(MNT_WARN_SOME_FAILED));
    ASSERT_EQ(Attach(), 0);
    Present("MTFASTQ", "FQ1");
    MNT_VOLKEY key{};
    kqz::devmgr::EncodeVolKey({"FQ1", 0, f}, &key);
    MNT_VOLINFO info{};
    MNT_RESULT r{};
    EXPECT_EQ(MntQueryVolume(1, &key, &info, 1, &r), 0);
    EXPECT_EQ(info.usState, MNT_VOLSTATE_MOUNTED);
    EXPECT_TRUE(Contains(Calls("MTFASTQ"), "fast FQ1 4"));
    EXPECT_EQ(MntQueryVolume(1, &key, &info, 0, &r), 0);
    EXPECT_TRUE(Contains(Calls("MTFASTQ"), "fast FQ1 7"));
    // The device manager without a query entry failed to start; its class
    // finds it cleared.
    kqz::devmgr::EncodeVolKey({"NQ1", 0, n}, &key);
    kqz::devmgr::EncodeVolInfo({6, "X:", 5, 5, "", 0}, &info);
    EXPECT_EQ(MntQueryVolume(1, &key, &info, 0, &r), MNT_RC_NOT_SERVED);
    EXPECT_EQ(info.usState, 0);
    EXPECT_STREQ(info.szLocation, "");
    double capacity = -1;
    std::memcpy(&capacity, info.abCapacity, sizeof capacity);
    EXPECT_EQ(capacity, 0.0);
    EXPECT_TRUE(Calls("MTNOQ").empty()); // never initialised, never freed
    uint16_t id = 0;
    ASSERT_EQ(Enter("NQ1", n, &id), 0);
    EXPECT_EQ(Outcome(), static_cast<int>(MNT_RC_NOT_SERVED));
    MntDismountVolume(id, &r);
    // The mounter's own query is answered.
    Present("MTFASTQ", "SELFQ");
    Post(kSelfQuery, f, 0);
    EXPECT_EQ(WaitNote("selfquery "), "selfquery 0 6");
}

TEST_P(MountTest, StartUpAnswers)
{
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, const char *>> devmgrs;
        int init;
        std::vector<std::string> callsA;
    };
    const std::vector<Case> cases = {
        {"no rows, no classes: empty tables", {}, 0, {}},
        {"a warning serves", {{"MTFAKEA", "INIT=4500"}}, 4500, {"init INIT=4500", "free"}},
        {"a failed init is never called again",
         {{"MTFAKEA", "INIT=8100"}, {"MTFAKEB", ""}},
         MNT_WARN_SOME_FAILED,
         {"init INIT=8100"}},
        {"nobody serves", {{"MTFAKEA", "INIT=8100"}}, MNT_RC_NO_DEVMGR, {"init INIT=8100"}},
        {"a module name that is no name", {{"../MTFAK", ""}, {"MTFAKEB", ""}}, MNT_WARN_SOME_FAILED, {}},
        {"more device managers than the table holds",
         {{"MTFAKEA", ""},
          {"D2", ""},
          {"D3", ""},
          {"D4", ""},
          {"D5", ""},
          {"D6", ""},
          {"D7", ""},
          {"D8", ""},
          {"D9", ""},
          {"D10", ""},
          {"D11", ""}},
         MNT_RC_TABLE_LIMIT,
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int32_t deleted = kqz::sql::ExecuteImmediate("DELETE FROM BASE_DEVMGR");
        ASSERT_TRUE(deleted == 0 || deleted == LBS_SQL_NOT_FOUND) << deleted;
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
        for (const auto &[module, parms] : c.devmgrs)
            DevMgr(module, parms);
        fs::remove(root + "/FAKEDM/MTFAKEA.log");
        EXPECT_EQ(StartMounter(), c.init);
        if (c.init < 8000)
            StopMounter();
        else
            EXPECT_EQ(Reap(mounters["SRV1"]), 4);
        mounters["SRV1"] = 0;
        EXPECT_EQ(Calls("MTFAKEA"), c.callsA);
    }
    // More storage classes than the table holds stop the start with a report.
    for (unsigned i = 0; i <= MNT_STGCLASSES; ++i)
        Class(("C" + std::to_string(i)).c_str(), {});
    EXPECT_EQ(StartMounter(), static_cast<int>(MNT_RC_TABLE_LIMIT));
    EXPECT_EQ(Reap(mounters["SRV1"]), 4);
    mounters["SRV1"] = 0;
}

TEST_P(MountTest, TheSevenHundredAndFirstMountIsRefused)
{
    int16_t a = DevMgr("MTFAKEA");
    uint16_t one = Class("ONE", {a}), none = Class("NONE", {});
    ASSERT_EQ(StartMounter(), 0);
    // A worker that dies while its mount is in a device manager does not keep
    // its entry: the completion finds it gone.
    Present("MTFAKEA", "DEAD", "delay=60000 held=1");
    std::string out = root + "/w.out";
    Worker({"enter", "DEAD", std::to_string(one)}, out);
    EXPECT_EQ(WaitOut(out, "entered ").substr(0, 8), "entered ");
    while (!Contains(Calls("MTFAKEA"), "mount DEAD"))
        std::this_thread::sleep_for(10ms);
    kill(workers.back(), SIGKILL);
    Reap(workers.back());
    workers.pop_back();
    Present("MTFAKEA", "DEAD.go"); // the completion comes once the worker is gone

    ASSERT_EQ(Attach(), 0);
    uint16_t id = 0;
    for (unsigned i = 0; i < MNT_MOUNTS; ++i)
        ASSERT_EQ(Enter("FULL", none, &id), 0) << i;
    EXPECT_EQ(Enter("FULL", none, &id), MNT_RC_MOUNT_TABLE_FULL);
    MNT_RESULT r{};
    EXPECT_EQ(MntFreeMounter(&r), 0);
    ASSERT_EQ(MntInitSecondary(area, &r), 0);
    EXPECT_EQ(InUse(), 0);
}

TEST_P(MountTest, ARequesterKilledButNotYetReapedIsGone)
{
    // A killed worker whose parent has not waited for it still has its
    // process number: the completion must find it gone all the same.
    int16_t a = DevMgr("MTFAKEA");
    uint16_t one = Class("ONE", {a});
    ASSERT_EQ(StartMounter(), 0);
    Present("MTFAKEA", "ZOMBIE", "delay=60000 held=1");
    std::string out = root + "/z.out";
    Worker({"enter", "ZOMBIE", std::to_string(one)}, out);
    EXPECT_EQ(WaitOut(out, "entered ").substr(0, 8), "entered ");
    while (!Contains(Calls("MTFAKEA"), "mount ZOMBIE"))
        std::this_thread::sleep_for(10ms);
    kill(workers.back(), SIGKILL);
    // A kill takes effect when the process next runs: the completion comes once it has.
    ASSERT_TRUE(Eventually([&] { return !DosProcessAlive(static_cast<PID>(workers.back())); }));
    Present("MTFAKEA", "ZOMBIE.go");
    ASSERT_EQ(Attach(), 0);
    auto end = std::chrono::steady_clock::now() + kPatience;
    while (InUse() != 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(InUse(), 0);
    Reap(workers.back());
    workers.pop_back();
}

TEST_P(MountTest, AHundredLiveProcessesFillTheProcessTable)
{
    uint16_t none = Class("NONE", {});
    ASSERT_EQ(StartMounter(), 0);
    std::vector<std::string> outs;
    for (unsigned i = 0; i < MNT_PROCESSES; ++i) {
        outs.push_back(root + "/p" + std::to_string(i));
        Worker({"enter", "P" + std::to_string(i), std::to_string(none)}, outs.back());
    }
    for (const auto &out : outs)
        EXPECT_NE(WaitOut(out, "entered "), "entered 0");
    EXPECT_EQ(Attach(), MNT_RC_TABLE_LIMIT);
    // A dead process gives its entries up when the table is full.
    kill(workers.front(), SIGKILL);
    Reap(workers.front());
    workers.erase(workers.begin());
    EXPECT_EQ(Attach(), 0);
    EXPECT_EQ(InUse(), MNT_PROCESSES - 1);
}

TEST_P(MountTest, AKilledMounterEndsEveryWait)
{
    int16_t a = DevMgr("MTFAKEA");
    uint16_t one = Class("ONE", {a});
    ASSERT_EQ(StartMounter(), 0);
    Present("MTFAKEA", "SLOW", "delay=600000");
    std::string out = root + "/w.out";
    Worker({"mount", "SLOW", std::to_string(one), "4294967295"}, out);
    while (!Contains(Calls("MTFAKEA"), "mount SLOW"))
        std::this_thread::sleep_for(10ms);
    kill(mounters["SRV1"], SIGKILL);
    Reap(mounters["SRV1"]);
    mounters["SRV1"] = 0;
    EXPECT_EQ(WaitOut(out, "mount "), "mount 9754 0 ");
    // A new mounter starts on fresh tables.
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);
    EXPECT_EQ(InUse(), 0);
    Present("MTFAKEA", "SLOW");
    uint16_t id = 0;
    ASSERT_EQ(Enter("SLOW", one, &id), 0);
    EXPECT_EQ(Outcome(), 0);
}

// A mounter killed in its start holds the start lock and has made tables,
// queues and semaphores that no one closes: the next start takes them over.
TEST_P(MountTest, AMounterKilledInItsStartLeavesNothingThatStopsTheNext)
{
    int16_t a = DevMgr("MTFAKEA", "HOLD");
    uint16_t one = Class("ONE", {a});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fs::remove(root + "/FAKEDM/MTFAKEA.log");
        StartMounter("SRV1", false);
        ASSERT_TRUE(Eventually([&] { return Contains(Calls("MTFAKEA"), "init HOLD"); }));
        kill(mounters["SRV1"], SIGKILL);
        Reap(mounters["SRV1"]);
        mounters["SRV1"] = 0;
    }
    ASSERT_EQ(kqz::sql::ExecuteImmediate("UPDATE BASE_DEVMGR SET DEV_PARAMETERS = ' '"), 0);
    ASSERT_EQ(StartMounter(), 0);
    ASSERT_EQ(Attach(), 0);
    EXPECT_EQ(InUse(), 0);
    Present("MTFAKEA", "AFTER");
    uint16_t id = 0;
    ASSERT_EQ(Enter("AFTER", one, &id), 0);
    EXPECT_EQ(Outcome(), 0);
    MNT_RESULT r{};
    EXPECT_EQ(MntDismountVolume(id, &r), 0);
    EXPECT_EQ(StopMounter(), 0);
    EXPECT_EQ(WaitNote("free "), "free 0");
}

TEST_P(MountTest, ATerminationRequestEndsTheThreadsAndATrapEndsTheMounter)
{
    int16_t a = DevMgr("MTFAKEA");
    uint16_t one = Class("ONE", {a});
    ASSERT_EQ(StartMounter(), 0);
    kill(mounters["SRV1"], SIGTERM);
    Reap(mounters["SRV1"]);
    mounters["SRV1"] = 0;
    EXPECT_EQ(Calls("MTFAKEA").back(), "free");
    PID owner = 0;
    HQUEUE hq = 0;
    EXPECT_EQ(DosOpenQueue(&owner, &hq, "\\QUEUES\\KQZMOUNTMRQ\\SRV1"), static_cast<APIRET>(ERROR_QUE_NAME_NOT_EXIST));
    // The tables are there, the queues are not: no attach.
    EXPECT_EQ(Attach(), MNT_RC_INIT_FAILED);

    Present("MTFAKEA", "CRASH", "crash=1");
    for (const char *debug : {"0", "1"}) {
        SCOPED_TRACE(debug);
        setenv("KQZDEBUGTRAP", debug, 1);
        ASSERT_EQ(StartMounter(), 0);
        std::string out = root + "/crash.out";
        Worker({"mount", "CRASH", std::to_string(one), "60000"}, out);
        int status = Reap(mounters["SRV1"]);
        EXPECT_EQ(status, 128 + SIGSEGV);
        mounters["SRV1"] = 0;
        EXPECT_EQ(WaitOut(out, "mount "), "mount 9754 0 ");
        bool trapFile = false;
        for (const auto &e : fs::directory_iterator(root + "/LOG"))
            trapFile |= e.path().extension() == ".TRP";
        EXPECT_EQ(trapFile, debug[0] == '1');
    }
}

TEST_P(MountTest, EightWorkersAtOnce)
{
    int16_t a = DevMgr("MTFAKEA"), b = DevMgr("MTFAKEB");
    uint16_t one = Class("ONE", {a}), two = Class("TWO", {a, b});
    ASSERT_EQ(StartMounter(), 0);
    Present("MTFAKEA", "V1");
    Present("MTFAKEA", "V2", "delay=2");
    Present("MTFAKEB", "V3");
    std::vector<std::string> outs;
    for (int w = 0; w < 8; ++w) {
        outs.push_back(root + "/loop" + std::to_string(w));
        Worker({"loop", "300", std::to_string(w + 1), "V1:" + std::to_string(one), "V2:" + std::to_string(one),
                "V3:" + std::to_string(two), "V1:" + std::to_string(two)},
               outs.back());
    }
    for (const auto &out : outs)
        EXPECT_EQ(WaitOut(out, "loop "), "loop 300 0");
    ASSERT_EQ(Attach(), 0);
    EXPECT_EQ(InUse(), 0);
    uint16_t processes = 0;
    MntQueryTableUse(nullptr, &processes);
    EXPECT_EQ(processes, 1);
}

TEST_P(MountTest, TwoServersNeverShareTables)
{
    int16_t a = DevMgr("MTFAKEA");
    uint16_t none = Class("NONE", {});
    (void)a;
    ASSERT_EQ(StartMounter("SRV1"), 0);
    ASSERT_EQ(StartMounter("SRV2"), 0);
    ASSERT_EQ(Attach("SRV1"), 0);
    uint16_t id = 0;
    ASSERT_EQ(Enter("ONLY1", none, &id), 0);
    EXPECT_EQ(InUse(), 1);
    MNT_RESULT r{};
    ASSERT_EQ(MntFreeMounter(&r), 0);
    ASSERT_EQ(Attach("SRV2"), 0);
    EXPECT_EQ(InUse(), 0);
    EXPECT_EQ(area->pidMounter, static_cast<uint32_t>(mounters["SRV2"]));
}

INSTANTIATE_TEST_SUITE_P(Backends, MountTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
