// The monitor's start-up and shutdown as real processes on both backends: the
// children's command lines and debugger, a second monitor, unknown
// configurations, children and processors that fail their start, a consumer
// that does not answer the shutdown, and the refusals after an unclean end.
#include "mnfixture.h"

#include <cstdlib>
#include <fstream>

namespace {

using namespace mntest;

TEST_P(MonitorTest, StartsTheChildrenAndProcessorsWithTheirCommandLinesAndChosenOnesUnderTheDebugger)
{
    // Destager and purger (6) and processor 00000000 (16) under the debugger.
    UseRecordingDebugger();
    setenv("LBSDEBUG", "22", 1);
    ASSERT_TRUE(monitor.StartUp());
    const pid_t m = monitor.Pid();
    // The purger has the short server name alone; the others four arguments,
    // the password's place holding the placeholder.
    EXPECT_NE(ChildLine(m, "KQZOLBPU").find("KQZOLBPU MNSRV"), std::string::npos) << ChildLine(m, "KQZOLBPU");
    EXPECT_EQ(ChildLine(m, "KQZOLBPU").substr(ChildLine(m, "KQZOLBPU").find("KQZOLBPU")), "KQZOLBPU MNSRV");
    for (const char *program : {"KQZOLBMT", "KQZOLBDE", "KQZOLBMG"}) {
        const std::string line = ChildLine(m, program);
        EXPECT_NE(line.find(std::string(program) + " MNSRV NULL ******** 3"), std::string::npos)
            << program << ": " << line;
    }
    const std::string args = ProcessorLog();
    for (const char *name : {"00000000", "00000001", "00000002"})
        EXPECT_NE(args.find(std::string("args ") + name + " MNSRV " + name + " NULL ********"), std::string::npos)
            << args;
    const std::string debugged = Debugged();
    EXPECT_NE(debugged.find("KQZOLBDE"), std::string::npos) << debugged;
    EXPECT_NE(debugged.find("KQZOLBPU"), std::string::npos) << debugged;
    EXPECT_EQ(debugged.find("KQZOLBMT"), std::string::npos) << debugged;
    EXPECT_EQ(debugged.find("KQZOLBMG"), std::string::npos) << debugged;
    // Only the first processor runs under the debugger.
    size_t processors = 0;
    for (size_t at = 0; (at = debugged.find("KQZOLBPR", at)) != std::string::npos; ++at)
        ++processors;
    EXPECT_EQ(processors, 1u) << debugged;
}

TEST_P(MonitorTest, ASecondMonitorOfTheNameStopsBeforeTheDatabaseAndTheFirstServesOn)
{
    ASSERT_TRUE(monitor.StartUp());
    Monitor second;
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.Wait("init-failure 9802 "));
    EXPECT_NE(second.Line("init-failure").find("KQZ9802E: The object server MNSRV is already running."),
              std::string::npos)
        << second.Line("init-failure");
    second.Stop();
    // The second touched nothing: the staging row still says active, the first serves.
    EXPECT_EQ(ServerActive(), 'Y');
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(&s), 0u);
    EXPECT_EQ(Who(s), "00000000");
    End(s);
}

TEST_P(MonitorTest, AnUnknownConfigurationEndsTheStartWith9720AndReportsTheId)
{
    ASSERT_TRUE(monitor.Start("NOSUCHCFG"));
    ASSERT_TRUE(monitor.Wait("init-failure 9720 KQZ9720E: The control block and its tables could not be loaded."));
    ASSERT_TRUE(monitor.Wait("final-close"));
    const std::string problems = Problems();
    const size_t at = problems.find("|9862|");
    ASSERT_NE(at, std::string::npos) << problems;
    EXPECT_NE(problems.find("NOSUCHCFG", at), std::string::npos) << problems;
    // The shutdown that follows a failed start leaves the staging row as it was.
    EXPECT_EQ(ServerActive(), 'N');
}

// A start that fails after the staging area was marked active still ends with every shutdown step.
struct FailedStart {
    const char *what;
    std::function<void()> arrange;
    const char *failure;    // the init-failure line's beginning
    const char *notStarted; // a program or processor that must not have started ("" none)
};

TEST_P(MonitorTest, AFailedStartLeavesTheRestUnstartedAndTheShutdownCompletesEveryStep)
{
    const FailedStart cases[] = {
        {"a mounter that fails",
         [this] {
             WriteHost(root + "/BIN/KQZOLBMT", "#!/bin/sh\nexit 1\n");
             fs::permissions(root + "/BIN/KQZOLBMT", fs::perms::owner_all);
             setenv("KQZLBSWAIT", "1500", 1);
         },
         "init-failure 9845 KQZ9845E: The mounter could not be started; code 9889.", "KQZOLBDE"},
        {"a processor that never answers its handshake",
         [this] {
             ProcessorModes("00000001 silent\n");
             setenv("KQZLBMNWAIT", "1500", 1);
         },
         "init-failure 9721 KQZ9721E", "start 00000002"},
    };
    for (const FailedStart &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SERVERACTIVE = 'N'"), kqz::sql::kOk);
        WriteHost(root + "/KQZMNPROC.LOG", "");
        c.arrange();
        Monitor m;
        ASSERT_TRUE(m.Start(kConfig, true));
        ASSERT_TRUE(m.Wait(c.failure));
        ASSERT_TRUE(m.Wait("ended"));
        const std::string notStarted = c.notStarted;
        if (notStarted.rfind("start ", 0) == 0)
            EXPECT_EQ(ProcessorLog().find(notStarted), std::string::npos) << ProcessorLog();
        else
            EXPECT_EQ(Problems().find(notStarted), std::string::npos);
        // Every shutdown step ran: the staging row is back inactive, the shutdown reported.
        EXPECT_EQ(ServerActive(), 'N');
        EXPECT_NE(Problems().find("|9808|"), std::string::npos);
        fs::remove(root + "/BIN/KQZOLBMT");
        fs::remove(root + "/KQZMNPROC.MODE");
        unsetenv("KQZLBSWAIT");
        unsetenv("KQZLBMNWAIT");
    }
}

TEST_P(MonitorTest, AConsumerThatDoesNotAnswerTheShutdownLeavesTheProcessorsAlone)
{
    setenv("KQZLBMNCONSDELAY", "4000", 1);
    setenv("KQZLBMNWAIT", "1000", 1);
    ASSERT_TRUE(monitor.StartUp());
    monitor.Stop();
    EXPECT_EQ(ProcessorLog().find("stop "), std::string::npos) << ProcessorLog();
    const std::string problems = Problems();
    const size_t at = problems.find("|9808|3|");
    EXPECT_NE(at, std::string::npos) << problems;
}

TEST_P(MonitorTest, AnUncleanEndRefusesTheStartWith9873)
{
    struct Unclean {
        const char *what;
        std::function<void()> arrange;
    };
    const Unclean cases[] = {
        {"the staging row marked active",
         [] { ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SERVERACTIVE = 'Y'"), kqz::sql::kOk); }},
        {"a file in transition in staging", [this] { WriteHost(root + "/DRIVES/S/STAGE/00001.OBJ.DEL!", "left"); }},
    };
    for (const Unclean &c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        Monitor m;
        ASSERT_TRUE(m.Start());
        ASSERT_TRUE(m.Wait("init-failure 9720 KQZ9873E: The object server MNSRV did not end normally."));
        ASSERT_TRUE(m.Wait("ended"));
        ASSERT_EQ(Sql("UPDATE BASE_STAGING SET STA_SERVERACTIVE = 'N'"), kqz::sql::kOk);
        fs::remove(root + "/DRIVES/S/STAGE/00001.OBJ.DEL!");
    }
}

TEST_P(MonitorTest, AKilledMonitorTakesItsFamilyAlongAndTheServerStartsAgainOnlyAfterRecovery)
{
    ASSERT_TRUE(monitor.StartUp());
    const std::vector<std::pair<pid_t, std::string>> family = ChildrenOf(monitor.Pid());
    ASSERT_GE(family.size(), 7u); // four children, three processors
    ASSERT_EQ(kill(monitor.Pid(), SIGKILL), 0);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    auto alive = [&] {
        size_t n = 0;
        for (const auto &[pid, line] : family)
            n += kill(pid, 0) == 0 && fs::exists("/proc/" + std::to_string(pid)) &&
                 ReadHost("/proc/" + std::to_string(pid) + "/stat").find(") Z ") == std::string::npos;
        return n;
    };
    while (alive() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(alive(), 0u);
    monitor.Stop();
    EXPECT_EQ(ServerActive(), 'Y');
    {
        Monitor next;
        ASSERT_TRUE(next.Start());
        EXPECT_TRUE(next.Wait("init-failure 9720 KQZ9873E"));
    }
    // After the recovery program the server starts again.
    const std::string recovery = std::string(KqzBuildRootDir()) + "/BIN/KQZOLBRC " + kServer + " " + kConfig;
    ASSERT_EQ(std::system(recovery.c_str()), 0);
    EXPECT_EQ(ServerActive(), 'N');
    Monitor again;
    EXPECT_TRUE(again.StartUp());
}

TEST_P(MonitorTest, VolumesTheDatabaseDoesNotExpectAskTheOperatorWhoMayLetTheStartGoOn)
{
    // Drive F: serves the server's device manager too.
    ASSERT_EQ(Sql("UPDATE BASE_DEVMGR SET DEV_DRIVES = " + std::to_string((1u << ('E' - 'A')) | (1u << ('F' - 'A')))),
              kqz::sql::kOk);
    struct Case {
        const char *what;
        const char *label; // "" for none
        const char *answers;
        const char *outcome;
        const char *boxText;
    };
    const Case cases[] = {
        {"a drive without a label, cancelled", "", "9881=CANCEL", "init-failure 9720 KQZ9881E",
         "The volume label is NULL."},
        {"a drive without a label, let go on", "", "9881=OK", "init-complete 3 3 0 0", "The volume label is NULL."},
        {"a volume of no status, let go on", "STRANGER", "9999=OK", "init-complete 3 3 0 0",
         "will prevent system initialization."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root + "/DRIVES/F");
        if (*c.label)
            LabelDrive(root, 'F', c.label, "0000F00D");
        else
            fs::create_directories(root + "/DRIVES/F");
        setenv("KQZBOXANSWERS", c.answers, 1);
        Monitor m;
        ASSERT_TRUE(m.Start());
        ASSERT_TRUE(m.Wait(c.outcome));
        EXPECT_NE(m.Line("kqzmntest: message box ").find(c.boxText), std::string::npos) << m.All();
        m.Stop();
        EXPECT_EQ(ServerActive(), 'N');
    }
}

// The processor program itself in the pool.
class RealProcessorTest : public MonitorTest {
protected:
    RealProcessorTest() { standIn = false; }
};

TEST_P(RealProcessorTest, ServesAndStopsTheProcessorProgram)
{
    ASSERT_TRUE(monitor.StartUp());
    EXPECT_EQ(monitor.Line("init-complete "), "init-complete 3 3 0 0");
    ISOSESSION *s = nullptr;
    ASSERT_EQ(Open(&s), 0u);
    ASSERT_TRUE(monitor.Wait("notice 10041 00000000"));
    End(s);
    ASSERT_TRUE(monitor.Wait("notice 10004 00000000"));
    monitor.Stop();
    // Every processor echoed its stop: the shutdown reports no failure.
    EXPECT_EQ(Problems().find("|9808|3|"), std::string::npos) << Problems();
    EXPECT_NE(monitor.Line("distributor-ended").size(), 0u);
    EXPECT_EQ(ServerActive(), 'N');
}

INSTANTIATE_TEST_SUITE_P(Backends, RealProcessorTest, KQZ_DB_BACKENDS, BackendName);

INSTANTIATE_TEST_SUITE_P(Backends, MonitorTest, KQZ_DB_BACKENDS, BackendName);

} // namespace
