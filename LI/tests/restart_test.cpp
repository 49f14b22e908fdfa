// Servers outlive their isolator program: killed under a running list manager
// and a test server, the isolator is started again by the next client, and
// the servers join the new one by themselves.
#include "li_testsrv.h"
#include "lm_proc.h"

#include "kqzli.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>

namespace {

constexpr uint32_t kBody = 3000; // an echo of one whole message

class IsolatorRestart : public LmServerTest {
protected:
    void TearDown() override
    {
        if (echo_ > 0) {
            kill(echo_, SIGKILL);
            WaitChild(echo_);
        }
        LmServerTest::TearDown();
    }

    // The isolator program's process, as its queue's owner; 0 when none runs.
    static PID IsolatorPid()
    {
        PID pid = 0;
        HQUEUE hq = 0;
        if (DosOpenQueue(&pid, &hq, ISO_QUEUE_NAME) != NO_ERROR)
            return 0;
        DosCloseQueue(hq);
        return pid;
    }

    // Kills the isolator program that runs and waits until it has gone; pid its process.
    static void KillIsolator(PID &pid)
    {
        pid = IsolatorPid();
        ASSERT_NE(pid, 0u);
        ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        for (int i = 0; i < 200 && DosProcessAlive(pid); ++i)
            DosSleep(25);
        ASSERT_FALSE(DosProcessAlive(pid));
    }

    // One echo over the session, checked byte for byte.
    static bool Echoes(ISOSESSION *s, uint32_t seed)
    {
        uint32_t wrong = 0;
        return LtSendEchoPiece(s, seed, 0, 1, sizeof(ISOMSGHDR) + kBody) == NO_ERROR &&
               LtReceiveEcho(s, seed, sizeof(ISOMSGHDR) + kBody, 5000, wrong) == NO_ERROR && wrong == 0;
    }

    pid_t echo_ = 0;
};

TEST_F(IsolatorRestart, ServersJoinANewIsolatorProgram)
{
    ISOCONNECTION *c = nullptr;
    ASSERT_EQ(IsoConnect("BEFORE", &c), NO_ERROR); // starts the isolator program
    echo_ = ForkChild([] { return LtServeEcho("ECHO", 60000, false); });
    ASSERT_TRUE(StartServer());
    ISOSESSION *old = nullptr, *lm = nullptr;
    ASSERT_EQ(LtOpen(c, "ECHO", &old), NO_ERROR);
    ASSERT_TRUE(Echoes(old, 1));
    ASSERT_EQ(LtOpen(c, "KQZOCSVR", &lm), NO_ERROR);
    ASSERT_EQ(IsoEndClient(c, lm), NO_ERROR);

    PID first = 0;
    ASSERT_NO_FATAL_FAILURE(KillIsolator(first));

    // A session between two queues of this machine does not need the isolator.
    EXPECT_TRUE(Echoes(old, 2));

    // A new client starts a new isolator program and reaches both servers.
    const pid_t client = ForkChild([] {
        ISOCONNECTION *cc = nullptr;
        ISOSESSION *s = nullptr, *l = nullptr;
        if (IsoConnect("AFTER", &cc) != NO_ERROR)
            return 1;
        if (LtOpen(cc, "ECHO", &s) != NO_ERROR)
            return 2;
        if (!Echoes(s, 3))
            return 3;
        if (LtOpen(cc, "KQZOCSVR", &l) != NO_ERROR)
            return 4;
        IsoEndClient(cc, l);
        IsoEndClient(cc, s);
        return IsoDisconnect(cc) == NO_ERROR ? 0 : 5;
    });
    EXPECT_EQ(WaitChild(client), 0);
    const PID second = IsolatorPid();
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);

    // The connection made with the first isolator program goes on with the new one.
    ISOSESSION *again = nullptr;
    ASSERT_EQ(LtOpen(c, "ECHO", &again), NO_ERROR);
    EXPECT_TRUE(Echoes(again, 4));
    EXPECT_EQ(IsoEndClient(c, again), NO_ERROR);
    EXPECT_EQ(IsoEndClient(c, old), NO_ERROR);
    EXPECT_EQ(IsoDisconnect(c), NO_ERROR);

    // The list manager's stop program reaches it through the new isolator.
    EXPECT_EQ(StopServer(), 0);
    ASSERT_EQ(servers_.size(), 1u);
    EXPECT_EQ(servers_[0].second, 0) << "the list manager has not ended";
}

// The isolator program is killed and nothing of this process has looked at it
// since: the server and the connection end all the same, as its names went
// with it.
TEST_F(IsolatorRestart, AServerEndsAfterItsIsolatorProgramWentUnnoticed)
{
    ISOCONNECTION *c = nullptr;
    ASSERT_EQ(IsoConnect("UNNOTICED", &c), NO_ERROR);
    ISOSERVER *srv = nullptr;
    ASSERT_EQ(IsoInitServer(c, "UNNOTICED", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv), NO_ERROR);
    PID first = 0;
    ASSERT_NO_FATAL_FAILURE(KillIsolator(first));
    EXPECT_EQ(IsoEndServer(c, srv), NO_ERROR);
    EXPECT_EQ(IsoDisconnect(c), NO_ERROR);
}

} // namespace
