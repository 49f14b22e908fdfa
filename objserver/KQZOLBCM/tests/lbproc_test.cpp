// The process frame with real processes: a test parent starts LBSTCHLD through
// the start handshake and stops it; the server-active semaphore. A child that
// reaches a control block loaded from the database is tested with the load
// (KQZOLBLB). Waits are shortened through KQZLBSWAIT and KQZLBSWATCHMS.
#include "fixture.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbproc.h"
#include "lbwait.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <functional>

namespace {

constexpr const char *kServer = "OSCTLT";
constexpr const char *kChild = "LBSTCHLD";

class LbsProcess : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        setenv("KQZLBSWAIT", "3000", 1);
        setenv("KQZLBSWATCHMS", "50", 1);
        out = root + "/child.out";
        ASSERT_EQ(IsoConnect("OSCTLTPARENT", &conn), NO_ERROR);
    }
    void TearDown() override
    {
        if (control)
            LbsDeallocateControl(control);
        (void)DosStopSession(1, 0);
        if (conn)
            IsoDisconnect(conn);
        RunProgram("KQZOLIIK");
        FreshRoot::TearDown();
    }

    // Starts LBSTCHLD in a mode: the handshake's result.
    APIRET Start(const std::string &mode, const char *password = nullptr, const std::string &extra = "")
    {
        args = std::string(kServer) + " " + kChild + " " + mode + " " + out + extra;
        session = 0;
        pid = 0;
        childSession = nullptr;
        childValue = 0;
        return LbsInitializeProcess(conn, args.c_str(), kChild, kChild, 0, control, 55, &session, &pid, &childSession,
                                    &childValue, password);
    }

    ISOCONNECTION *conn = nullptr;
    LBS_CONTROL *control = nullptr;
    std::string out, args;
    ULONG session = 0, childValue = 0;
    PID pid = 0;
    ISOSESSION *childSession = nullptr;
};

TEST_F(LbsProcess, AFailedHandshakeEndsTheEndpointSoTheNextStartSucceeds)
{
    struct Case {
        const char *mode;
        APIRET rc;
    };
    for (const Case &c :
         {Case{"badlen", LBS_RC_BAD_MESSAGE}, Case{"abort", 4242u}, Case{"silent", LBS_RC_ISO_FAILED}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(Start(c.mode), c.rc);
        EXPECT_EQ(childSession, nullptr);
        const PID failed = pid;
        EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(failed); })) << "a child that did not join is stopped";
        ASSERT_EQ(Start("join"), NO_ERROR);
        ULONG answered = 0;
        EXPECT_EQ(LbsTerminateProcess(conn, childSession, session, pid, &answered), 0u);
    }
}

TEST_F(LbsProcess, TheDebugFlagStartsTheConfiguredDebuggerWithTheProgramAndItsArguments)
{
    // The "debugger" is the test child in its argument-writing mode: it gets
    // the program's name first, then the program's arguments.
    setenv("KQZDEBUGGER", kChild, 1);
    const std::string debugArgs = std::string(kChild) + " args " + out;
    ULONG s = 0, spare = 9;
    PID p = 0;
    ASSERT_EQ(LbsSpawnChild(1, debugArgs.c_str(), kServer, &s, &p, &spare), NO_ERROR);
    EXPECT_EQ(spare, 0u);
    EXPECT_EQ(s, p);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(out).empty(); }));
    EXPECT_EQ(ReadFile(out), std::string(kServer) + "\n" + kChild + "\nargs\n" + out + "\n");
    EXPECT_EQ(ObjKillChild(0, s, p), NO_ERROR);
    unsetenv("KQZDEBUGGER");
}

TEST_F(LbsProcess, APasswordNeverReachesTheChildsArguments)
{
    EXPECT_EQ(Start("args", "SECRET7", " USER SECRET7"), LBS_RC_ISO_FAILED);
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(out).empty(); }));
    const std::string seen = ReadFile(out);
    EXPECT_EQ(seen.find("SECRET7"), std::string::npos);
    EXPECT_NE(seen.find("USER\n" LBS_PASSWORD_PLACEHOLDER "\n"), std::string::npos) << seen;
}

TEST_F(LbsProcess, StoppingAChildThatIgnoresTheShutdownOrIsGone)
{
    ASSERT_EQ(Start("ignore"), NO_ERROR);
    ULONG answered = 9;
    EXPECT_EQ(LbsTerminateProcess(conn, childSession, session, pid, &answered), 1u);
    EXPECT_EQ(answered, 0u);
    EXPECT_TRUE(WaitFor([&] { return !DosProcessAlive(pid); }));

    ASSERT_EQ(Start("join"), NO_ERROR);
    kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !DosProcessAlive(pid); }));
    answered = 9;
    const ULONG failed = LbsTerminateProcess(conn, childSession, session, pid, &answered);
    EXPECT_GE(failed, 1u);
    EXPECT_EQ(answered, 0u);
}

// A child's end is told by the session it was started in, not by its pid:
// once it has ended the system may give its pid to another process, which
// is what asking with a live process's pid (this one's) plays here. A pid
// that no child of ours was started under is asked after by the pid.
TEST_F(LbsProcess, AChildsEndIsToldByItsSessionNotByItsPid)
{
    ASSERT_EQ(Start("join"), NO_ERROR);
    ASSERT_EQ(session, pid);
    EXPECT_FALSE(LbsChildEnded(session, pid));
    EXPECT_FALSE(LbsChildEnded(session, DosQueryPid()));
    kill(static_cast<pid_t>(pid), SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return LbsChildEnded(session, pid) != 0; }));
    EXPECT_TRUE(LbsChildEnded(session, DosQueryPid())) << "a later process under its pid";
    (void)LbsIsoEndClient(conn, childSession);
    // Stopped once it ended: nobody under its pid is signalled, and its session goes (the
    // kernel forgets an ended session a moment after it is told of the end).
    EXPECT_TRUE(
        WaitFor([&] { return ObjKillChild(0, session, pid) == static_cast<APIRET>(ERROR_SMG_SESSION_NOT_FOUND); }));
    EXPECT_TRUE(LbsChildEnded(session, pid));

    struct Case {
        ULONG session;
        PID pid;
        bool ended;
    };
    const pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    waitpid(gone, nullptr, 0);
    for (const Case &c : {Case{1, 0, true}, Case{static_cast<ULONG>(gone), static_cast<PID>(gone), true},
                          Case{static_cast<ULONG>(gone), DosQueryPid(), false}}) {
        SCOPED_TRACE(std::to_string(c.session) + " " + std::to_string(c.pid));
        EXPECT_EQ(LbsChildEnded(c.session, c.pid) != 0, c.ended);
    }
}

TEST_F(LbsProcess, TheServerActiveSemaphoreRefusesASecondServerUntilTheFirstDies)
{
    const std::string ready = root + "/sem.ready";
    const pid_t first = ForkChild([&] {
        HMTX h = 0;
        if (LbsInitializeServerActiveSem(kServer, &h) != NO_ERROR)
            return 1;
        std::ofstream(ready) << "1";
        for (;;)
            DosSleep(1000);
    });
    ASSERT_TRUE(WaitFor([&] { return !ReadFile(ready).empty(); }));
    HMTX h = 0;
    EXPECT_EQ(LbsInitializeServerActiveSem(kServer, &h), LBS_RC_SERVER_ACTIVE);
    EXPECT_EQ(h, 0u);
    kill(first, SIGKILL);
    WaitChild(first);
    EXPECT_EQ(LbsInitializeServerActiveSem(kServer, &h), NO_ERROR);
    EXPECT_NE(h, 0u);
    HMTX again = 0;
    EXPECT_EQ(LbsInitializeServerActiveSem(kServer, &again), LBS_RC_SERVER_ACTIVE) << "also in the same process";
}

// The wrappers over a running isolator: a poll of an empty endpoint times out (a
// success for the report, not a failure), and freeing a message through a handle
// that does not own it is no failure of a clean-up, and leaves the message alone.
TEST_F(LbsProcess, TheIsolatorWrappersPollAndFreeAsCleanUpsNeed)
{
    ISOSERVER *ep = nullptr;
    ASSERT_EQ(IsoInitServer(conn, "OSCTLTEMPTY", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &ep), NO_ERROR);
    void *msg = nullptr;
    ULONG cb = 0;
    HISO resp = nullptr;
    EXPECT_EQ(LbsIsoReceive(ep, &msg, &cb, 0, &resp), LBS_ISO_TIMEOUT);
    EXPECT_EQ(msg, nullptr);

    ISOCONNECTION *other = nullptr;
    ASSERT_EQ(IsoConnect("OSCTLTOTHER", &other), NO_ERROR);
    void *foreign = IsoAllocMsg(other, LBS_CTLMSG_CODE, LBS_CTLMSG_SIZE);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(LbsIsoDeallocateMsg(conn, foreign), 0);
    EXPECT_EQ(IsoFreeMsg(other, foreign), NO_ERROR) << "the owner still holds the message";
    IsoDisconnect(other);
    IsoEndServer(conn, ep);
}

TEST_F(LbsProcess, TheShutdownPollAppliesOnlyTheCallersGroup)
{
    ISOSERVER *ep = nullptr;
    ASSERT_EQ(IsoInitServer(conn, "OSCTLTPOLL", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &ep), NO_ERROR);
    // The session is accepted while the endpoint is polled, so it is opened
    // from another thread.
    ISOCONNECTION *sender = nullptr;
    ASSERT_EQ(IsoConnect("OSCTLTSENDER", &sender), NO_ERROR);
    ISOSESSION *to = nullptr;
    std::atomic<bool> opened{false};
    APIRET openRc = 0;
    std::thread opener([&] {
        openRc = IsoInitClient(sender, "OSCTLTPOLL", 0, 0, 0, 0, &to);
        opened = true;
    });
    ASSERT_TRUE(WaitFor([&] {
        ULONG sd = 0, dis = 0;
        (void)LbsCheckForShutdownMessage(ep, 0, &sd, &dis);
        return opened.load();
    }));
    opener.join();
    ASSERT_EQ(openRc, NO_ERROR);
    struct Case {
        uint16_t opcode;
        ULONG groups;
        ULONG disabledBefore, disabledAfter, shutdown;
    };
    const Case cases[] = {
        {LBSOPCODE_SHUTDOWN, LBS_GROUP_MIGRATOR, 1, 1, 1},
        {LBSOPCODE_PURGER_START, LBS_GROUP_PURGER, 1, 0, 0},
        {LBSOPCODE_PURGER_ENABLE, LBS_GROUP_PURGER, 1, 0, 0},
        {LBSOPCODE_PURGER_DISABLE, LBS_GROUP_PURGER, 0, 1, 0},
        {LBSOPCODE_PURGER_DISABLE, LBS_GROUP_DESTAGER, 0, 0, 0},
        {LBSOPCODE_DESTAGER_ENABLE, LBS_GROUP_DESTAGER, 1, 0, 0},
        {LBSOPCODE_DESTAGER_START, LBS_GROUP_DESTAGER, 1, 0, 0},
        {LBSOPCODE_DESTAGER_DISABLE, LBS_GROUP_DESTAGER, 0, 1, 0},
        {LBSOPCODE_DESTAGER_DISABLE, LBS_GROUP_MIGRATOR, 0, 0, 0},
        {LBSOPCODE_MIGRATOR_START, LBS_GROUP_MIGRATOR, 1, 0, 0},
        {LBSOPCODE_MIGRATOR_EVENT, LBS_GROUP_MIGRATOR, 1, 0, 0},
        {LBSOPCODE_MIGRATOR_DISABLE, LBS_GROUP_MIGRATOR, 0, 1, 0},
        {LBSOPCODE_MIGRATOR_DISABLE, LBS_GROUP_PURGER, 0, 0, 0},
        {LBSOPCODE_PURGE, LBS_GROUP_PURGER, 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.opcode);
        void *msg = IsoAllocMsg(to, LBS_CTLMSG_CODE, LBS_CTLMSG_SIZE);
        LBS_CTLFIELDS f{};
        f.usOpcode = c.opcode;
        LbsEncodeCtlMsg(msg, &f);
        ASSERT_EQ(IsoSend(to, 0, LBS_CTLMSG_SIZE, msg, ISO_SEND_WHOLE), NO_ERROR);
        ULONG shutdown = 9, disabled = c.disabledBefore;
        HISO resp = nullptr;
        APIRET rc = ISO_RC_TIMEOUT;
        ASSERT_TRUE(WaitFor([&] {
            rc = LbsCheckForShutdownMessage(ep, c.groups, &shutdown, &disabled, &resp);
            return rc != ISO_RC_TIMEOUT;
        }));
        EXPECT_EQ(rc, NO_ERROR);
        EXPECT_EQ(shutdown, c.shutdown);
        EXPECT_EQ(disabled, c.disabledAfter);
        EXPECT_EQ(resp != nullptr, c.shutdown == 1);
    }
    ULONG shutdown = 9, disabled = 1;
    EXPECT_EQ(LbsCheckForShutdownMessage(ep, LBS_GROUP_PURGER, &shutdown, &disabled), ISO_RC_TIMEOUT);
    EXPECT_EQ(shutdown, 0u);
    EXPECT_EQ(disabled, 1u);
    // Without waiting for the acknowledgement: this thread serves the
    // endpoint and would only give it once the wait was over.
    IsoDeferredEndClient(sender, to, 0);
    IsoDisconnect(sender);
    IsoEndServer(conn, ep);
}

// A client that ends its session while the child polls is acknowledged (its end waits
// for that) and its session is gone from the endpoint; the end is no shutdown and the
// poll hands back no message for it.
TEST_F(LbsProcess, TheShutdownPollLetsAnEndedSessionGo)
{
    ISOSERVER *ep = nullptr;
    ASSERT_EQ(IsoInitServer(conn, "OSCTLTENDS", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &ep), NO_ERROR);
    ISOCONNECTION *sender = nullptr;
    ASSERT_EQ(IsoConnect("OSCTLTENDER", &sender), NO_ERROR);
    ISOSESSION *to = nullptr;
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        (void)IsoInitClient(sender, "OSCTLTENDS", 0, 0, 0, 0, &to);
        opened = true;
    });
    ULONG shutdown = 0, disabled = 0;
    ASSERT_TRUE(WaitFor([&] {
        (void)LbsCheckForShutdownMessage(ep, 0, &shutdown, &disabled);
        return opened.load();
    }));
    opener.join();
    ASSERT_NE(to, nullptr);
    void *msg = IsoAllocMsg(to, LBS_CTLMSG_CODE, LBS_CTLMSG_SIZE);
    LBS_CTLFIELDS f{};
    f.usOpcode = LBSOPCODE_SHUTDOWN;
    LbsEncodeCtlMsg(msg, &f);
    ASSERT_EQ(IsoSend(to, 0, LBS_CTLMSG_SIZE, msg, ISO_SEND_WHOLE), NO_ERROR);
    HISO session = nullptr;
    ASSERT_TRUE(WaitFor([&] { return LbsCheckForShutdownMessage(ep, 0, &shutdown, &disabled, &session) == NO_ERROR; }));
    ASSERT_NE(session, nullptr);
    std::atomic<bool> ended{false};
    std::thread ender([&] {
        (void)IsoEndClient(sender, to);
        ended = true;
    });
    ASSERT_TRUE(WaitFor([&] {
        HISO from = nullptr;
        (void)LbsCheckForShutdownMessage(ep, 0, &shutdown, &disabled, &from);
        return ended.load();
    }));
    ender.join();
    EXPECT_EQ(shutdown, 0u) << "the end of a session is no shutdown";
    EXPECT_EQ(IsoForceOutClient(ep, session), static_cast<APIRET>(ISO_RC_UNKNOWN_HANDLE))
        << "the acknowledged session is gone from the endpoint";
    IsoDisconnect(sender);
    IsoEndServer(conn, ep);
}

// A program that waits for all its threads before it ends (the mounter) must
// be able to end the watch of a parent that is still alive.
TEST(LbsParentWatch, EndsOnRequestAndOnlyOneRunsAtATime)
{
    const PID parent = DosQueryParentPid();
    ASSERT_TRUE(DosProcessAlive(parent));
    ASSERT_EQ(LbsWatchParent(parent), NO_ERROR);
    EXPECT_EQ(LbsWatchParent(parent), LBS_RC_INTERNAL) << "one watch per process";
    EXPECT_EQ(LbsEndParentWatch(), NO_ERROR);
    TID any = 0;
    EXPECT_EQ(DosWaitThread(&any, DCWW_NOWAIT), static_cast<APIRET>(ERROR_INVALID_THREADID))
        << "the watch's thread has ended and was waited for";
    EXPECT_EQ(LbsWatchParent(parent), NO_ERROR) << "a new watch once the first ended";
    EXPECT_EQ(LbsEndParentWatch(), NO_ERROR);
    EXPECT_EQ(LbsEndParentWatch(), NO_ERROR) << "no watch running";
    EXPECT_EQ(LbsWatchParent(0), LBS_RC_NULL_ARGUMENT);
}

TEST(LbsHelpers, TimesRandomStringsAndFields)
{
    EXPECT_EQ(LbsMinutesToMilliseconds(1440), 86400000u);
    EXPECT_EQ(LbsHoursToMilliseconds(24), 86400000u);
    char text[13];
    std::memset(text, 'x', sizeof text);
    LbsSeedRandom(0);
    LbsGenerateRandomString(text, 13);
    EXPECT_EQ(text[12], '\0');
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(text[i] >= 'A' && text[i] <= 'P') << text;
    LbsGenerateRandomString(nullptr, 13);

    // The next offset is behind what was written, not behind the whole text.
    uint8_t msg[64] = {};
    ULONG next = 0;
    EXPECT_EQ(LbsPutVarChar("ABCDEFGH", msg, 3, 10, &next), NO_ERROR);
    EXPECT_EQ(next, 10u + 3u + 2u);
    EXPECT_EQ(LbsPutVarChar("AB", msg, 8, 20, &next), NO_ERROR);
    EXPECT_EQ(next, 24u);

    uint8_t ctl[LBS_CTLMSG_SIZE] = {};
    LBS_CTLFIELDS in{};
    in.usOpcode = LBSOPCODE_PURGE;
    std::strcpy(in.szName, "PURGER");
    in.ulPid = 4321;
    in.ulValue = 99;
    in.usRc = 9893;
    in.ulControl = 0xA1B2C3D4u;
    in.dSize = 1.5e9;
    LbsEncodeCtlMsg(ctl, &in);
    EXPECT_EQ(ctl[16] | ctl[17] << 8, LBSOPCODE_PURGE);
    EXPECT_EQ(ctl[66], 0xD4);
    LBS_CTLFIELDS back{};
    ASSERT_EQ(LbsDecodeCtlMsg(ctl, LBS_CTLMSG_SIZE, &back), NO_ERROR);
    EXPECT_EQ(std::memcmp(&in, &back, sizeof in), 0);
    EXPECT_EQ(LbsDecodeCtlMsg(ctl, LBS_CTLMSG_SIZE - 1, &back), LBS_RC_BAD_MESSAGE);
}

TEST(LbsSearches, StorageClassMaskAndOrderedTables)
{
    LBS_STGCLASS classes[3] = {};
    const uint16_t ids[3] = {2, 4, 9};
    const uint32_t attrs[3] = {LBS_STC_LOCAL, 4, LBS_STC_REMOTE};
    for (int i = 0; i < 3; ++i) {
        classes[i].usStgClassId = ids[i];
        classes[i].ulAttributes = attrs[i];
    }
    EXPECT_EQ(LbsFindStorageClassByID(4, 3, classes, 4), &classes[1]);
    EXPECT_EQ(LbsFindStorageClassByID(4, 3, classes, LBS_STC_ANY), nullptr);
    EXPECT_EQ(LbsFindStorageClassByID(9, 3, classes, LBS_STC_ANY), &classes[2]);
    EXPECT_EQ(LbsFindStorageClassByID(2, 0, classes, LBS_STC_ANY), nullptr);
    LBS_VOLREF refs[4] = {{3, 0, 0, 'A'}, {8, 1, 0, 'A'}, {12, 2, 0, 'O'}, {40, 3, 0, 'A'}};
    for (const LBS_VOLREF &r : refs)
        EXPECT_EQ(LbsFindStgClsVolumeByID(r.lVolumeId, 4, refs), &r);
    EXPECT_EQ(LbsFindStgClsVolumeByID(9, 4, refs), nullptr);
}

} // namespace
