// The mounter run as a program of its own, on each backend: the test plays
// the monitor's part (the problem-report level word, the consumer endpoint,
// the start handshake and the stop), or runs the test driver kqzmntdriver,
// which does the same as a program of its own.
#include "objdbtest.h"
#include "testmounter.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbproc.h"
#include "kqzomt.h"
#include "lbwait.h"
#include "pipedchild.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/sql.h"
#include "kqz/win.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

using namespace kqz::sql;

namespace {

constexpr const char *kServer = "MNTSRV";
constexpr const char *kMounter = "MOUNTER";
constexpr const char *kProgram = "KQZOLBMT";
constexpr uint16_t kLoadVolume = 2018;

// Two storage classes served by the test's device manager MNTTSTDM, whose
// volumes are the directories under the root's MEDIA folder, in drive E:.
constexpr uint16_t kClass = 4;
const std::vector<std::string> kDefinitions = {
    "INSERT INTO BASE_DEVMGR VALUES (1, 'MNTTSTDM', 16, 'Y', 'Test media', ' ')",
    "INSERT INTO BASE_STORAGECLASS VALUES (4, 'STCA', 1, 0, ' ', ' ', ' ', 40)",
    "INSERT INTO BASE_STORAGECLASS VALUES (5, 'STCB', 1, 0, ' ', ' ', ' ', 50)",
    "INSERT INTO BASE_STGCLSDEV VALUES (4, 1)",
    "INSERT INTO BASE_STGCLSDEV VALUES (5, 1)",
};

// A worker process's side, played by the test: attached to the mount manager
// with its mount area, one mount at a time on a thread of its own.
class Worker {
public:
    bool Attach()
    {
        MNT_RESULT r{};
        r.ulSize = MNT_RESULT_SIZE;
        return MntSetServerName(kServer) == 0 && LbsAllocateMounterSharedMem(&area_) == NO_ERROR &&
               MntInitSecondary(area_, &r) == 0;
    }
    void Mount(const std::string &label)
    {
        thread_ = std::thread([this, label] {
            MNT_VOLKEY key{};
            rc_ = LbsMountVolume(area_, label.c_str(), 0, kClass, 60000, &key, &info_, &id_);
        });
    }
    // The mount's answer once it came, else -1.
    int Answer() const { return rc_; }
    int Wait()
    {
        if (thread_.joinable())
            thread_.join();
        return rc_;
    }
    uint16_t Id() const { return id_; }
    std::string Location() const { return kqz::devmgr::DecodeVolInfo(info_).location; }
    ~Worker()
    {
        Wait();
        MNT_RESULT r{};
        r.ulSize = MNT_RESULT_SIZE;
        if (area_) {
            MntFreeMounter(&r);
            LbsFreeMounterSharedMem(area_);
        }
    }

private:
    MNT_CLIENTAREA *area_ = nullptr;
    std::thread thread_;
    std::atomic<int> rc_{-1};
    uint16_t id_ = 0;
    MNT_VOLINFO info_{};
};

// The exit code of a program started through the kernel layer; -1 when killed.
int ExitCode(PID pid)
{
    RESULTCODES res{};
    PID got = 0;
    if (DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &got, pid) != NO_ERROR)
        return -1;
    return res.codeTerminate == TC_EXIT ? static_cast<int>(res.codeResult) : -1;
}

class Mounter : public ObjectServerDbTest {
protected:
    Mounter() : ObjectServerDbTest(kServer, "kqzmnt_") {}
    void SetUp() override
    {
        ObjectServerDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        SetMounterProgramSettings("");
        ASSERT_EQ(LbsCreateDB(kServer, 'C', 0), 0) << LastSqlca().message;
        Define(kDefinitions);
        ASSERT_EQ(DosAllocSharedMem(&level_, "\\SHAREMEM\\DAZE", sizeof(ULONG), PAG_READ | PAG_WRITE | PAG_COMMIT),
                  NO_ERROR);
        *static_cast<ULONG *>(level_) = 1;
    }
    void TearDown() override
    {
        // What the mounters wrote, when a case failed.
        if (HasFailure())
            for (const auto &f : std::filesystem::directory_iterator(root + "/LOG"))
                if (f.path().filename().string().rfind(kProgram, 0) == 0)
                    std::cerr << f.path().filename() << ":\n" << ReadFile(f.path().string());
        if (consumer_)
            LbsIsoEndServer(conn_, consumer_);
        if (reader_.joinable())
            reader_.join();
        if (conn_)
            LbsIsoDisconnect(conn_);
        if (level_)
            DosFreeMem(level_);
        (void)DosStopSession(1, 0);
        RunProgram("KQZOLIIK");
        unsetenv("KQZBOXANSWERS");
        ObjectServerDbTest::TearDown();
    }

    void Define(const std::vector<std::string> &sql)
    {
        ASSERT_EQ(kqz::lbdb::StartUsingObjectTarget(target), kOk);
        for (const std::string &s : sql)
            ASSERT_EQ(ExecuteImmediate(s), kOk) << s << ": " << LastSqlca().message;
        ASSERT_EQ(Commit(), kOk);
        StopUsing();
    }

    // The monitor's side: its connection and the consumer endpoint.
    void BeMonitor()
    {
        ASSERT_EQ(LbsIsoConnect((std::string(kServer) + "MONITOR").c_str(), &conn_), 0);
        ASSERT_EQ(LbsIsoInitServer((std::string(kServer) + "CONS").c_str(), conn_, &consumer_), 0);
        // The consumer takes what comes, as the monitor's does: a session is
        // accepted only while the endpoint is read.
        reader_ = std::thread([this] {
            for (;;) {
                void *msg = nullptr;
                ULONG cb = 0;
                HISO from = nullptr;
                if (LbsIsoReceive(consumer_, &msg, &cb, SEM_INDEFINITE_WAIT, &from) != 0)
                    return;
                LbsIsoDeallocateMsg(consumer_, msg);
            }
        });
    }

    // Starts the mounter through the start handshake: its answer.
    APIRET StartMounter(const std::string &server = kServer)
    {
        const std::string args = server + " USER * 7";
        return LbsInitializeProcess(conn_, args.c_str(), kMounter, kProgram, 0, nullptr, 0, &session_, &pid_, &child_,
                                    &window_);
    }

    // Runs the mounter with these arguments, as a process of its own: its exit code.
    int RunMounter(const std::vector<std::string> &args)
    {
        std::vector<const char *> argv;
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        char failed[256] = {};
        RESULTCODES res{};
        const APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_ASYNCRESULT, argv.data(), nullptr, &res, kProgram);
        EXPECT_EQ(rc, NO_ERROR);
        return rc == NO_ERROR ? ExitCode(static_cast<PID>(res.codeTerminate)) : -1;
    }

    void *level_ = nullptr;
    ISOCONNECTION *conn_ = nullptr;
    ISOSERVER *consumer_ = nullptr;
    ULONG session_ = 0, window_ = 0;
    PID pid_ = 0;
    ISOSESSION *child_ = nullptr;
    std::thread reader_;
};

TEST_P(Mounter, ThreeArgumentsEndTheProgramWith9874)
{
    EXPECT_EQ(RunMounter({kServer, "USER", "*"}), 9874);
}

TEST_P(Mounter, AStorageClassWhoseDeviceManagersCannotBeReadEndsTheStartWith9861)
{
    BeMonitor();
    Define({"DROP TABLE BASE_STGCLSDEV"});
    EXPECT_EQ(RunMounter({kServer, "USER", "*", "7"}), 9861);
}

TEST_P(Mounter, TheHandshakeGivesTheOperatorWindowShutdownIsEchoedAndOtherOpcodesIgnored)
{
    BeMonitor();
    ASSERT_EQ(StartMounter(), NO_ERROR);
    EXPECT_NE(window_, 0u) << "the operator window at offset 60";
    EXPECT_TRUE(WinPostMsg(window_, WM_COMMAND, MPFROMSHORT(kLoadVolume), MPVOID)) << "a window of another process";
    for (uint16_t opcode : {uint16_t(LBSOPCODE_PURGER_START), uint16_t(LBSOPCODE_MIGRATE)}) {
        void *msg = LbsIsoAllocateMsg(child_, LBS_CTLMSG_SIZE);
        LBS_CTLFIELDS f{};
        f.usOpcode = opcode;
        LbsEncodeCtlMsg(msg, &f);
        ASSERT_EQ(LbsIsoSend(child_, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE), 0);
    }
    DosSleep(300);
    EXPECT_TRUE(DosProcessAlive(pid_)) << "other opcodes are ignored";
    ULONG answered = 0;
    EXPECT_EQ(LbsTerminateProcess(conn_, child_, session_, pid_, &answered), 0u);
    EXPECT_EQ(answered, 1u) << "the shutdown is echoed";
    EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(pid_); }));
    // Its end waited for every thread of its own, the parent watch included.
    const std::string log = ReadFile(root + "/LOG/" + kProgram + "." + std::to_string(pid_) + ".log");
    EXPECT_NE(log.find("the mounter of MNTSRV ended with 0"), std::string::npos) << log;
}

TEST_P(Mounter, AFailingMountManagerStillCompletesTheHandshakeWith10008)
{
    BeMonitor();
    Define({"UPDATE BASE_DEVMGR SET DEV_PARAMETERS = 'FAIL'"});
    EXPECT_EQ(StartMounter(), MNT_RC_NO_DEVMGR) << "the mount manager's code at 64";
    EXPECT_NE(window_, 0u) << "the operator window at 60";
    EXPECT_EQ(child_, nullptr);
    EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(pid_); }));
}

TEST_P(Mounter, TheDriverStartsAndStopsTheMounterAndItsDeathEndsTheMounter)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "stopped");
        PipedChild driver;
        ASSERT_TRUE(driver.Start({KQZMNTDRIVER_PROGRAM, kServer, "USER", "7", "-"}));
        const std::string started = driver.Next("started ");
        ASSERT_EQ(started.rfind("started 0 window ", 0), 0u) << started;
        const PID mounter = static_cast<PID>(std::atol(started.substr(started.rfind(' ') + 1).c_str()));
        ASSERT_NE(mounter, 0u);
        if (killed) {
            kill(driver.Pid(), SIGKILL);
            driver.Wait();
            EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(mounter); })) << "the mounter ends with its parent";
        } else {
            driver.Say("load");
            EXPECT_EQ(driver.Next("posted "), "posted 2018 1");
            driver.Say("send 10024");
            EXPECT_EQ(driver.Next("sent "), "sent 10024 0");
            driver.Say("stop");
            EXPECT_EQ(driver.Next("stopped "), "stopped 0 answered 1");
            EXPECT_EQ(driver.Wait(), 0);
            EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(mounter); }));
        }
    }
}

// The operator's answers to an offline request, as the operator window gives
// them: the test's device manager marks the request it could not serve, which
// is then waiting for the operator.
class Operator : public Mounter {
protected:
    void SetUp() override
    {
        Mounter::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // One drive: dialog 165; a volume not yet in: the insert box, cancelled.
        setenv("KQZBOXANSWERS", "165=OK 163=CANCEL", 1);
        std::filesystem::create_directories(root + "/MEDIA");
        BeMonitor();
        ASSERT_EQ(StartMounter(), NO_ERROR);
        ASSERT_TRUE(worker_.Attach());
    }
    std::string Media(const std::string &label) const { return root + "/MEDIA/" + label; }
    // Mounts a volume that no drive holds, until it waits for the operator.
    void MountOffline(const std::string &label)
    {
        worker_.Mount(label);
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(Media(label) + ".asked"); }));
    }
    // Presses a button of the Load Offline Volumes window through the operator
    // window until the worker has its answer (a press before the notice finds
    // no line).
    bool PressUntilAnswered(uint16_t button)
    {
        return WaitFor([&] {
            WinPostMsg(window_, WM_COMMAND, MPFROMSHORT(button), MPVOID);
            DosSleep(100);
            return worker_.Answer() != -1;
        });
    }
    Worker worker_;
};

TEST_P(Operator, LoadMountsTheVolumeOnceItIsIn)
{
    MountOffline("OFFVOL");
    std::filesystem::create_directories(Media("OFFVOL"));
    ASSERT_TRUE(PressUntilAnswered(1907));
    EXPECT_EQ(worker_.Wait(), 0);
    EXPECT_EQ(worker_.Location(), "E:");
    EXPECT_EQ(LbsDismountVolume(worker_.Id()), 0);
    ULONG answered = 0;
    EXPECT_EQ(LbsTerminateProcess(conn_, child_, session_, pid_, &answered), 0u);
}

TEST_P(Operator, DeleteEndsTheWaitingRequesterWith2052)
{
    MountOffline("DELVOL");
    ASSERT_TRUE(PressUntilAnswered(1909));
    EXPECT_EQ(worker_.Wait(), MNT_RC_OPERATOR_CANCELLED);
    ULONG answered = 0;
    EXPECT_EQ(LbsTerminateProcess(conn_, child_, session_, pid_, &answered), 0u);
}

TEST_P(Operator, TheMountersEndCancelsTheRequestsStillWaiting)
{
    MountOffline("ENDVOL");
    ULONG answered = 0;
    EXPECT_EQ(LbsTerminateProcess(conn_, child_, session_, pid_, &answered), 0u);
    EXPECT_EQ(answered, 1u);
    EXPECT_EQ(worker_.Wait(), MNT_RC_OPERATOR_CANCELLED);
}

TEST_P(Operator, ATerminationRequestEndsTheMounterAsTheShutdownDoes)
{
    MountOffline("TRMVOL");
    ASSERT_EQ(kill(static_cast<pid_t>(pid_), SIGTERM), 0);
    EXPECT_EQ(worker_.Wait(), MNT_RC_OPERATOR_CANCELLED) << "the window goes with the mounter's end";
    EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(pid_); }));
}

INSTANTIATE_TEST_SUITE_P(Backends, Operator, ::testing::Values(Backend::kSQLite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(info.param == Backend::kSQLite ? "SQLite" : "PostgreSQL");
                         });

INSTANTIATE_TEST_SUITE_P(Backends, Mounter, ::testing::Values(Backend::kSQLite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(info.param == Backend::kSQLite ? "SQLite" : "PostgreSQL");
                         });

} // namespace
