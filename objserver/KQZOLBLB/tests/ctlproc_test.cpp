// The process frame over a loaded control block, with real processes: a test
// parent loads the block from the database with LbsQuerySMSTables, starts
// LBSTCHLD through the start handshake, the child opens the block's mutexes
// and looks the loaded entries up, and the parent stops it. Waits are
// shortened through KQZLBSWAIT and KQZLBSWATCHMS.
#include "ctlload_test.h"
#include "kqzlbproc.h"
#include "lbwait.h"

#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

constexpr const char *kChild = "LBSTCHLD";

// What LBSTCHLD writes when it finds the loaded entries.
constexpr const char *kFindings = "parent 55\n"
                                  "volume 20 VOL20\n"
                                  "collection COLLB 2\n"
                                  "mgtclass MGCB 7\n"
                                  "stgclass STCB 5\n"
                                  "lookup 0 COLLB MGCB STCB\n";

class CtlProcess : public CtlDbTest {
protected:
    void SetUp() override
    {
        CtlDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZLITESTRETRYMS", "50", 1);
        setenv("KQZLBSWAIT", "3000", 1);
        setenv("KQZLBSWATCHMS", "50", 1);
        out = root + "/child.out";
        ASSERT_EQ(IsoConnect("CTLTESTPARENT", &conn), NO_ERROR);
    }
    void TearDown() override
    {
        (void)DosStopSession(1, 0);
        if (conn)
            IsoDisconnect(conn);
        RunProgram("KQZOLIIK");
        CtlDbTest::TearDown();
    }

    // Forks a loader that loads the block, starts LBSTCHLD attached to it, writes the
    // child's pid to pidFile and lives until it is killed.
    pid_t StartLoader(const std::string &pidFile)
    {
        return ForkChild([&] {
            ISOCONNECTION *c = nullptr;
            LBS_CONTROL *ctl = nullptr;
            uint16_t n = 0;
            if (OpenDb() != kqz::sql::kOk || IsoConnect("CTLTESTLOADER", &c) != NO_ERROR ||
                LbsAllocateControl(kCtlServer, &ctl) != NO_ERROR || LbsQuerySMSTables(ctl, &n, "CFG1") != 0)
                return 1;
            const std::string a = std::string(kCtlServer) + " " + kChild + " join " + out;
            ULONG s = 0, v = 0;
            PID p = 0;
            ISOSESSION *cs = nullptr;
            if (LbsInitializeProcess(c, a.c_str(), kChild, kChild, 0, ctl, 55, &s, &p, &cs, &v) != NO_ERROR)
                return 2;
            std::ofstream(pidFile) << p;
            for (;;)
                DosSleep(1000);
        });
    }

    ISOCONNECTION *conn = nullptr;
    std::string out;
};

TEST_P(CtlProcess, AChildFindsTheEntriesTheParentLoadedFromTheDatabase)
{
    ASSERT_EQ(Load(), 0u);
    const std::string args = std::string(kCtlServer) + " " + kChild + " join " + out;
    ULONG session = 0, childValue = 0;
    PID pid = 0;
    ISOSESSION *childSession = nullptr;
    ASSERT_EQ(LbsInitializeProcess(conn, args.c_str(), kChild, kChild, 0, control, 55, &session, &pid, &childSession,
                                   &childValue, nullptr),
              NO_ERROR);
    EXPECT_EQ(childValue, 77u);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(out).empty(); }));
    EXPECT_EQ(ReadFile(out), kFindings);
    ULONG answered = 0;
    EXPECT_EQ(LbsTerminateProcess(conn, childSession, session, pid, &answered), 0u);
    EXPECT_EQ(answered, 1u);
    EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(pid); }));
}

TEST_P(CtlProcess, TheLoaderKilledWithAChildAttachedEndsTheChildAndTheNextLoadSucceeds)
{
    LbsDeallocateControl(control);
    control = nullptr;
    kqz::sql::StopUsing();
    const std::string pidFile = root + "/child.pid";
    const pid_t loader = StartLoader(pidFile);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(pidFile).empty() && !ReadFile(out).empty(); }));
    EXPECT_EQ(ReadFile(out), kFindings);
    const PID child = static_cast<PID>(std::stoul(ReadFile(pidFile)));
    EXPECT_EQ(LbsAllocateControl(kCtlServer, &control), LBS_RC_SERVER_ACTIVE) << "the block is in use";
    kill(loader, SIGKILL);
    WaitChild(loader);
    EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(child); })) << "the child watches its parent";
    const pid_t next = ForkChild([&] {
        LBS_CONTROL *ctl = nullptr;
        uint16_t n = 0;
        if (OpenDb() != kqz::sql::kOk || LbsAllocateControl(kCtlServer, &ctl) != NO_ERROR)
            return 1;
        if (LbsQuerySMSTables(ctl, &n, "CFG1") != 0)
            return 2;
        return ctl->ulVolumeCount == 3 && LbsDeallocateControl(ctl) == 0 ? 0 : 3;
    });
    EXPECT_EQ(WaitChild(next), 0);
    ASSERT_EQ(OpenDb(), kqz::sql::kOk);
}

// A server that starts while the children of a load that died still map its block
// (they see their parent gone only at their next look) waits for them to end and
// then takes the block over; one whose loader lives on is refused once the wait ends.
TEST_P(CtlProcess, ATakeOverWaitsForTheChildrenOfADeadLoadButNotForALiveOne)
{
    LbsDeallocateControl(control);
    control = nullptr;
    kqz::sql::StopUsing();
    // The child looks at its parent seldom, so that it outlives a killed loader for a while.
    setenv("KQZLBSWATCHMS", "1500", 1);
    struct Case {
        const char *what;
        bool killLoader;
        ULONG waitMs;
        APIRET rc;
    };
    const Case cases[] = {
        {"the loader killed", true, LBS_LEFTOVER_WAIT_MS, NO_ERROR},
        {"the loader alive", false, 300, LBS_RC_SERVER_ACTIVE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pidFile = root + "/child.pid";
        std::remove(pidFile.c_str());
        std::remove(out.c_str());
        const pid_t loader = StartLoader(pidFile);
        ASSERT_TRUE(WaitFor([&] { return !ReadFile(pidFile).empty() && !ReadFile(out).empty(); }));
        const PID child = static_cast<PID>(std::stoul(ReadFile(pidFile)));
        if (c.killLoader) {
            kill(loader, SIGKILL);
            WaitChild(loader);
        }
        const pid_t next = ForkChild([&] {
            LBS_CONTROL *ctl = nullptr;
            const APIRET rc = LbsTakeOverControl(kCtlServer, c.waitMs, &ctl);
            if (rc != c.rc)
                return 1;
            // Taken over only once the dead load's child has gone; refused while it serves.
            if (DosProcessAlive(child) == (rc == NO_ERROR ? 1 : 0))
                return 2;
            return ctl && LbsDeallocateControl(ctl) != 0 ? 3 : 0;
        });
        EXPECT_EQ(WaitChild(next), 0);
        if (!c.killLoader) {
            kill(loader, SIGKILL);
            WaitChild(loader);
        }
        EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(child); })) << "the child watches its parent";
    }
    setenv("KQZLBSWATCHMS", "50", 1);
    ASSERT_EQ(OpenDb(), kqz::sql::kOk);
}

INSTANTIATE_TEST_SUITE_P(Backends, CtlProcess, KQZ_DB_BACKENDS, BackendName);

} // namespace
