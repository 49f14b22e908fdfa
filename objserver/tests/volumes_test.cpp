// Volumes end to end, with every piece a real process: the mounter KQZOLBMT
// started by the test driver kqzmntdriver with the real device managers
// (fixed disk, jukebox) loaded from the build's DLL, the operator window
// driven through the window layer, the media layer changed as the media
// command changes it, and worker processes (this test and MTWORKER).
#include "pipedchild.h"
#include "sqltest.h"
#include "testmounter.h"

#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbstage.h"
#include "kqzlbvolsel.h"
#include "kqzomt.h"

#include "kqz/dos.h"
#include "kqz/kadl_admin.h"
#include "kqz/sql.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto kPatience = 60s;
constexpr uint16_t kLoadButton = 1907;
constexpr uint16_t kFixedClass = 4;
constexpr uint16_t kJukeClass = 5;
constexpr char kFixedDrive = 'E';
constexpr char kJukeDrive = 'J';

// Both device managers of a server: the fixed disk over E:, the jukebox
// whose library drive J: the operator is told to watch.
std::vector<std::string> Definitions()
{
    const auto bit = [](char letter) { return std::to_string(1u << (letter - 'A')); };
    return {
        "INSERT INTO BASE_DEVMGR VALUES (1, 'KQZOHDDM', " + bit(kFixedDrive) + ", 'Y', 'Fixed disk', ' ')",
        "INSERT INTO BASE_DEVMGR VALUES (2, 'KQZOKDDM', " + bit(kJukeDrive) + ", 'Y', 'Jukebox', ' ')",
        "INSERT INTO BASE_STORAGECLASS VALUES (4, 'FIXED', 1, 0, ' ', ' ', ' ', 40)",
        "INSERT INTO BASE_STORAGECLASS VALUES (5, 'JUKE', 1, 0, ' ', ' ', ' ', 50)",
        "INSERT INTO BASE_STGCLSDEV VALUES (4, 1)",
        "INSERT INTO BASE_STGCLSDEV VALUES (5, 2)",
    };
}

bool WaitFor(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

std::string ReadAll(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The test driver for one server: the mounter it started, and its answers.
class Driver {
public:
    explicit Driver(const std::string &server)
    {
        if (!child_.Start({KQZMNTDRIVER_PROGRAM, server, "USER", "7", "-"}))
            return;
        std::string word;
        std::istringstream m(child_.Next("monitor "));
        m >> word >> monitor_ >> word >> monitorPid_;
        std::istringstream f(child_.Next("started "));
        std::string window, pid;
        f >> word >> rc_ >> window >> window_ >> pid >> mounter_;
    }
    int StartCode() const { return rc_; }
    HWND Window() const { return window_; }
    PID Mounter() const { return mounter_; }
    // The window that stands for the monitor's, and its process.
    HWND Monitor() const { return monitor_; }
    PID MonitorPid() const { return monitorPid_; }
    void Say(const std::string &line) { child_.Say(line); }
    // Stops the mounter through the shutdown; the driver's line about it. The
    // lines before it are kept (the isolator the driver started holds its
    // output open, so it is read up to that line only).
    std::string Stop()
    {
        child_.Say("stop");
        for (std::string line; !(line = child_.Next()).empty();) {
            if (line.rfind("stopped ", 0) == 0)
                return line;
            rest_.push_back(line);
        }
        return {};
    }
    // The lines with the prefix that came before the stop (after Stop).
    std::vector<std::string> Lines(const std::string &prefix) const
    {
        std::vector<std::string> found;
        for (const std::string &line : rest_)
            if (line.rfind(prefix, 0) == 0)
                found.push_back(line);
        return found;
    }

private:
    PipedChild child_;
    int rc_ = -1;
    HWND window_ = 0, monitor_ = 0;
    PID mounter_ = 0, monitorPid_ = 0;
    std::vector<std::string> rest_;
};

// This process as a worker of one server.
class Worker {
public:
    uint16_t Attach(const std::string &server)
    {
        MNT_RESULT r{};
        r.ulSize = MNT_RESULT_SIZE;
        if (MntSetServerName(server.c_str()) != 0)
            return MNT_RC_INIT_FAILED;
        if (!area_ && LbsAllocateMounterSharedMem(&area_) != NO_ERROR)
            return MNT_RC_SYSTEM;
        attached_ = MntInitSecondary(area_, &r) == 0;
        return attached_ ? 0 : static_cast<uint16_t>(r.ulRC ? r.ulRC : MNT_RC_INIT_FAILED);
    }
    void Detach()
    {
        if (!attached_)
            return;
        MNT_RESULT r{};
        r.ulSize = MNT_RESULT_SIZE;
        MntFreeMounter(&r);
        attached_ = false;
    }
    uint16_t Mount(const std::string &label, uint16_t cls, uint16_t *id, MNT_VOLINFO *info)
    {
        return LbsMountVolume(area_, label.c_str(), 0, cls, 60000, nullptr, info, id);
    }
    // Mounts on a thread of its own; Answer() is -1 until it is answered.
    void MountLater(const std::string &label, uint16_t cls)
    {
        thread_ = std::thread([this, label, cls] { rc_ = Mount(label, cls, &id_, &info_); });
    }
    // A dismount made on a thread of its own: the mount manager keeps an
    // answer event per thread, and this test process changes roots between
    // cases while its main thread lives on.
    static uint16_t Dismount(uint16_t id)
    {
        uint16_t rc = 0;
        std::thread([&] { rc = LbsDismountVolume(id); }).join();
        return rc;
    }
    int Answer() const { return rc_; }
    int Wait()
    {
        if (thread_.joinable())
            thread_.join();
        return rc_;
    }
    uint16_t Id() const { return id_; }
    std::string Location() const { return kqz::devmgr::DecodeVolInfo(info_).location; }
    static std::pair<uint16_t, uint16_t> TableUse()
    {
        uint16_t mounts = 0, processes = 0;
        EXPECT_EQ(MntQueryTableUse(&mounts, &processes), 0);
        return {mounts, processes};
    }
    ~Worker()
    {
        Wait();
        Detach();
        if (area_)
            LbsFreeMounterSharedMem(area_);
    }

private:
    MNT_CLIENTAREA *area_ = nullptr;
    bool attached_ = false;
    std::thread thread_;
    std::atomic<int> rc_{-1};
    uint16_t id_ = 0;
    MNT_VOLINFO info_{};
};

class VolumesEndToEnd : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The drive choice is confirmed; an insert-volume box is cancelled.
        SetMounterProgramSettings("165=OK 163=CANCEL");
        postgres_ = GetParam() == kqz::sql::Backend::kPostgres;
        if (postgres_) {
            // One database for the installation's servers.
            setenv("KQZ_OBJDB_PG", target.pg_conninfo.c_str(), 1);
            setenv("KQZ_OBJDB_SCHEMA", target.pg_schema.c_str(), 1);
            CreateDatabase();
        }
        fs::create_directories(root + "/DRIVES");
    }
    void TearDown() override
    {
        if (HasFailure())
            for (const auto &f : fs::directory_iterator(root + "/LOG"))
                std::cerr << f.path().filename() << ":\n" << ReadAll(f.path());
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        (void)DosStopSession(1, 0);
        RunProgram("KQZOLIIK");
        unsetenv("KQZ_OBJDB_PG");
        unsetenv("KQZ_OBJDB_SCHEMA");
        unsetenv("KQZBOXANSWERS");
        DbTest::TearDown();
    }

    void CreateDatabase()
    {
        kqz::lbdb::CreateFailure failure;
        ASSERT_EQ(kqz::lbdb::CreateObjectDatabase({}, &failure), 0) << failure.message;
        for (const std::string &s : Definitions())
            ASSERT_EQ(kqz::sql::ExecuteImmediate(s), kqz::sql::kOk) << s;
        ASSERT_EQ(kqz::sql::Commit(), kqz::sql::kOk);
    }
    // A server's database (on SQLite each server has its file).
    void Server(const std::string &name)
    {
        if (postgres_)
            return;
        kqz::sql::StopUsing();
        ASSERT_EQ(kqz::lbdb::StartUsingNewObjectDatabase(name), 0);
        CreateDatabase();
    }
    void FixedVolume(const std::string &label)
    {
        const std::string dir = root + "/DRIVES/" + kFixedDrive;
        fs::create_directories(dir);
        std::ofstream(dir + "/" + DRIVE_LABEL_FILE) << "label=" << label << "\nserial=00001234\n";
    }
    pid_t Spawn(const std::vector<std::string> &args)
    {
        const pid_t pid = fork();
        if (pid == 0)
            ExecArgs(args);
        children_.push_back(pid);
        return pid;
    }
    // The line of a worker's output file that starts with the prefix.
    static std::string OutLine(const std::string &file, const std::string &prefix)
    {
        std::string found;
        WaitFor([&] {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);)
                if (line.rfind(prefix, 0) == 0) {
                    found = line;
                    return true;
                }
            return false;
        });
        return found;
    }
    // What the mounters wrote to their logs so far.
    std::string MounterLogs() const
    {
        std::string all;
        for (const auto &f : fs::directory_iterator(root + "/LOG"))
            if (f.path().filename().string().rfind("KQZOLBMT", 0) == 0)
                all += ReadAll(f.path());
        return all;
    }

    // The problem reports of the root's processes.
    std::string Reports() const { return ReadAll(root + "/LOG/KQZFFLOG.LOG"); }

    bool postgres_ = false;
    std::vector<pid_t> children_;
};

TEST_P(VolumesEndToEnd, TwoServersRunAMounterEachAndNeverSeeTheOthersMounts)
{
    FixedVolume("SHARED");
    ASSERT_NO_FATAL_FAILURE(Server("VOLSRVA"));
    ASSERT_NO_FATAL_FAILURE(Server("VOLSRVB"));
    Driver a("VOLSRVA"), b("VOLSRVB");
    ASSERT_EQ(a.StartCode(), 0);
    ASSERT_EQ(b.StartCode(), 0);
    EXPECT_NE(a.Mounter(), b.Mounter());
    EXPECT_NE(a.Window(), b.Window());

    // A worker of server A holds a mount.
    const std::string out = root + "/worker.out";
    Spawn({KQZ_MTWORKER, "VOLSRVA", out, "enter", "SHARED", std::to_string(kFixedClass)});
    const std::string entered = OutLine(out, "entered ");
    ASSERT_NE(entered, "");
    ASSERT_NE(entered, "entered 0");

    // Server B's tables know nothing of it; its own mount of the volume is its own.
    Worker w;
    ASSERT_EQ(w.Attach("VOLSRVB"), 0);
    EXPECT_EQ(Worker::TableUse(), std::make_pair(uint16_t{0}, uint16_t{1}));
    uint16_t id = 0;
    MNT_VOLINFO info{};
    ASSERT_EQ(w.Mount("SHARED", kFixedClass, &id, &info), 0);
    EXPECT_EQ(kqz::devmgr::DecodeVolInfo(info).location, "E:");
    EXPECT_EQ(Worker::TableUse().first, 1);
    EXPECT_EQ(Worker::Dismount(id), 0);
    EXPECT_EQ(Worker::TableUse().first, 0);
    w.Detach();

    // Server A still has its worker's mount and that worker alone.
    ASSERT_EQ(w.Attach("VOLSRVA"), 0);
    EXPECT_EQ(Worker::TableUse(), std::make_pair(uint16_t{1}, uint16_t{2}));
    w.Detach();

    EXPECT_EQ(b.Stop(), "stopped 0 answered 1");
    EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(b.Mounter()); }));
    EXPECT_TRUE(DosProcessAlive(a.Mounter())) << "the other server's mounter goes on";
    EXPECT_EQ(a.Stop(), "stopped 0 answered 1");
}

// The volume selection of a worker process tells the monitor's window (here
// the driver's) of each volume it examined (9828) and that none fits (9882).
TEST_P(VolumesEndToEnd, TheSelectionTellsTheMonitorWindowWhatItExaminedAndThatNothingFits)
{
    FixedVolume("SELVOL");
    ASSERT_NO_FATAL_FAILURE(Server("VOLSRVS"));
    Driver d("VOLSRVS");
    ASSERT_EQ(d.StartCode(), 0);
    ASSERT_NE(d.Monitor(), 0u);
    Worker w;
    ASSERT_EQ(w.Attach("VOLSRVS"), 0);

    // A control block with the volume in its storage class, as a loaded one has it;
    // its capacity 0.0 makes the selection ask the mount manager.
    LBS_CONTROL *c = nullptr;
    ASSERT_EQ(LbsAllocateControl("VOLSRVS", &c), NO_ERROR);
    ASSERT_EQ(DosCreateMutexSem(nullptr, &c->hmtxVolumeTable, DC_SEM_SHARED, 0), NO_ERROR);
    auto *volume = static_cast<LBS_VOLUME *>(LbsControlAlloc(c, sizeof(LBS_VOLUME)));
    auto *cls = static_cast<LBS_STGCLASS *>(LbsControlAlloc(c, sizeof(LBS_STGCLASS)));
    auto *ref = static_cast<LBS_VOLREF *>(LbsControlAlloc(c, sizeof(LBS_VOLREF)));
    ASSERT_TRUE(volume && cls && ref);
    c->oVolumeTable = LbsCtlOffset(c, volume);
    c->ulVolumeCount = 1;
    volume->lVolumeId = 1;
    std::strcpy(volume->szLabel, "SELVOL");
    volume->ulSerial = 0x1234;
    volume->usStgClassId = kFixedClass;
    volume->chStatus = 'A';
    cls->usStgClassId = kFixedClass;
    std::strcpy(cls->szName, "FIXED");
    ASSERT_EQ(DosCreateMutexSem(nullptr, &cls->hmtx, DC_SEM_SHARED, 0), NO_ERROR);
    cls->ulVolumeCount = 1;
    cls->oVolumeRefs = LbsCtlOffset(c, ref);
    *ref = LBS_VOLREF{1, 0, 0, 'A'};
    LBS_OBJECTROW object{};
    std::strcpy(object.szObjectName, "DOC.PART.1");
    object.sCollectionId = 12;
    object.dSize = 1000;

    LBS_VOLREF *cursor = nullptr;
    LBS_VOLUME *chosen = nullptr;
    uint16_t overflow = 0;
    EXPECT_EQ(LbsSelectVolumeForStore(&object, c, d.Monitor(), d.MonitorPid(), cls, 7, &cursor, &chosen, &overflow), 0);
    EXPECT_EQ(chosen, volume);
    EXPECT_GT(volume->dSize, 0.0) << "the mount manager's capacity is cached";

    // A part larger than any volume: nothing fits, and the monitor is told so.
    object.dSize = 1e18;
    cursor = nullptr;
    chosen = nullptr;
    EXPECT_EQ(LbsSelectVolumeForStore(&object, c, d.Monitor(), d.MonitorPid(), cls, 7, &cursor, &chosen, &overflow),
              LBS_RC_NO_VOLUME);
    EXPECT_EQ(chosen, nullptr);
    LbsDeallocateControl(c);
    w.Detach();
    EXPECT_EQ(d.Stop(), "stopped 0 answered 1");

    const std::vector<std::string> told = d.Lines("operator ");
    ASSERT_EQ(told.size(), 2u) << "the examined volume, then the class with none";
    EXPECT_NE(told[0].find(" Volume SELVOL (status A, free space "), std::string::npos) << told[0];
    EXPECT_NE(told[1].find(" Volume  of storage class FIXED is unavailable."), std::string::npos) << told[1];
}

TEST_P(VolumesEndToEnd, AShelvedJukeboxPlatterIsPutInASlotAndLoadedThroughTheOperatorWindow)
{
    std::string why;
    ASSERT_EQ(kqz::kadl::DefineLibrary("LIB1", 4, std::string(1, kJukeDrive), &why), 0) << why;
    ASSERT_EQ(kqz::kadl::DefinePlatter("PL1", "SHELFA", 0xA000, "SHELFB", 0xB000, &why), 0) << why;
    ASSERT_EQ(kqz::kadl::SetLatency(0, &why), 0) << why;
    FixedVolume("FIXVOL");
    ASSERT_NO_FATAL_FAILURE(Server("VOLSRVJ"));
    Driver driver("VOLSRVJ");
    ASSERT_EQ(driver.StartCode(), 0);
    Worker w;
    ASSERT_EQ(w.Attach("VOLSRVJ"), 0);

    // The platter lies on the shelf: the jukebox cannot mount it, the mount
    // manager hands the request to the operator, and the worker waits.
    w.MountLater("SHELFA", kJukeClass);
    ASSERT_TRUE(WaitFor([&] { return Reports().find("|9766|") != std::string::npos || w.Answer() != -1; }));
    EXPECT_EQ(w.Answer(), -1) << "the mount waits for the operator";

    // The operator puts the platter into a slot and presses Load: the line
    // is there, the drive is confirmed and the request is routed.
    ASSERT_EQ(kqz::kadl::PutInSlot("PL1", "LIB1", &why), 0) << why;
    ASSERT_TRUE(WaitFor([&] {
        driver.Say("command " + std::to_string(kLoadButton));
        std::this_thread::sleep_for(100ms);
        return w.Answer() != -1;
    }));
    ASSERT_EQ(w.Wait(), 0);
    EXPECT_EQ(w.Location(), std::string(1, kJukeDrive) + ":");
    EXPECT_NE(MounterLogs().find("dialog 165 "), std::string::npos) << "the drive choice was shown for the line";

    // Files are written and read on the platter's side under its drive.
    const std::string file = std::string(1, kJukeDrive) + ":\\E2E.DAT";
    HFILE h = 0;
    ULONG action = 0, done = 0;
    ASSERT_EQ(DosOpen(file.c_str(), &h, &action, 0, FILE_NORMAL,
                      OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                      OPEN_ACCESS_READWRITE | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    const char text[] = "a part on the platter";
    ASSERT_EQ(DosWrite(h, text, sizeof text, &done), NO_ERROR);
    ASSERT_EQ(DosClose(h), NO_ERROR);
    ASSERT_EQ(DosOpen(file.c_str(), &h, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS,
                      OPEN_ACCESS_READONLY | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    char back[sizeof text] = {};
    ASSERT_EQ(DosRead(h, back, sizeof back, &done), NO_ERROR);
    DosClose(h);
    EXPECT_EQ(done, sizeof text);
    EXPECT_STREQ(back, text);

    EXPECT_EQ(Worker::Dismount(w.Id()), 0);
    EXPECT_EQ(Worker::TableUse().first, 0);
    w.Detach();
    EXPECT_EQ(driver.Stop(), "stopped 0 answered 1");
}

TEST_P(VolumesEndToEnd, EightWorkersMountQueryAndDismountOnRealDeviceManagers)
{
    std::string why;
    // Two drives, two platters: a side of each may be mounted at once.
    ASSERT_EQ(kqz::kadl::DefineLibrary("LIB1", 4, std::string(1, kJukeDrive) + "K", &why), 0) << why;
    ASSERT_EQ(kqz::kadl::DefinePlatter("PL1", "JUKEA", 0xA000, "JUKEB", 0xB000, &why), 0) << why;
    ASSERT_EQ(kqz::kadl::DefinePlatter("PL2", "JUKEC", 0xC000, "JUKED", 0xD000, &why), 0) << why;
    ASSERT_EQ(kqz::kadl::PutInSlot("PL1", "LIB1", &why), 0) << why;
    ASSERT_EQ(kqz::kadl::PutInSlot("PL2", "LIB1", &why), 0) << why;
    ASSERT_EQ(kqz::kadl::SetLatency(0, &why), 0) << why;
    FixedVolume("FIXVOL");
    ASSERT_NO_FATAL_FAILURE(Server("VOLSRV8"));
    Driver driver("VOLSRV8");
    ASSERT_EQ(driver.StartCode(), 0);
    std::vector<std::string> outs;
    for (int i = 0; i < 8; ++i) {
        outs.push_back(root + "/loop" + std::to_string(i));
        Spawn({KQZ_MTWORKER, "VOLSRV8", outs.back(), "loop", "300", std::to_string(i + 1),
               "FIXVOL:" + std::to_string(kFixedClass), "JUKEA:" + std::to_string(kJukeClass),
               "JUKEC:" + std::to_string(kJukeClass)});
    }
    for (const std::string &out : outs)
        EXPECT_EQ(OutLine(out, "loop "), "loop 300 0") << out;
    Worker w;
    ASSERT_EQ(w.Attach("VOLSRV8"), 0);
    EXPECT_EQ(Worker::TableUse(), std::make_pair(uint16_t{0}, uint16_t{1})) << "the tables end empty";
    w.Detach();
    EXPECT_EQ(driver.Stop(), "stopped 0 answered 1");
}

INSTANTIATE_TEST_SUITE_P(Backends, VolumesEndToEnd, KQZ_DB_BACKENDS, BackendName);

} // namespace
