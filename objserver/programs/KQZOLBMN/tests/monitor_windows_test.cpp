/*
 * The monitor's main window and statistics window, offscreen, with the
 * resource module and a distributor window played by the test: the start
 * without an options file, the Accept and Reject texts, the closes (asked,
 * refused, forced, twice), the notices that move the pie, the status lines
 * and the rings, the timer's graph redraws, the program-control commands and
 * the options written at the final close and read back.
 */
#include "fixture.h"
#include "mnwin.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"
#include "kqzlbtrace.h"
#include "kqzstor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace kqz::lbmn;

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// What the distributor window was sent or posted, and what it answers.
std::vector<ULONG> g_distributor;
LONG g_distributorAnswer = 0;
int g_distributorStarts = 0;

MRESULT DistributorProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CLOSE || msg >= LBS_WM_PAUSE) {
        g_distributor.push_back(msg);
        return MRFROMLONG(g_distributorAnswer);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

class MonitorWindows : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        setenv("KQZBOXANSWERS", "", 1);
        g_distributor.clear();
        g_distributorAnswer = 0;
        g_distributorStarts = 0;
        LbsSetMonitorRunning(true);
        MonitorEngine engine;
        engine.startDistributor = [](LBS_PARENT_PARMS *) -> APIRET {
            ++g_distributorStarts;
            return NO_ERROR;
        };
        engine.freeInitComplete = LbsFreeInitComplete;
        LbsSetMonitorEngine(engine);

        p_.hab = hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        char fail[64];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOLBRS", &p_.hmodResources), NO_ERROR);
        std::snprintf(p_.szServerName, sizeof p_.szServerName, "NET.SRV");
        std::snprintf(p_.szShortServerName, sizeof p_.szShortServerName, "SRV");
        ASSERT_TRUE(LbsRegisterMainWindow(hab_));
        ASSERT_TRUE(LbsRegisterStatsWindow(hab_));
        ASSERT_TRUE(WinRegisterClass(hab_, "TestDistributor", DistributorProc, 0, 0));
    }
    void TearDown() override
    {
        if (frame_)
            WinDestroyWindow(frame_);
        if (distributor_)
            WinDestroyWindow(distributor_);
        if (p_.hmodResources)
            DosFreeModule(p_.hmodResources);
        if (hmq_)
            WinDestroyMsgQueue(hmq_);
        if (hab_)
            WinTerminate(hab_);
        setenv("KQZBOXANSWERS", "", 1);
        FreshRoot::TearDown();
    }

    // The windows as the main program makes them; with a distributor window
    // as after the server's start.
    void Open(bool distributor = true)
    {
        HWND client = 0;
        frame_ = LbsCreateMainWindow(&p_, "Object Server for Zyra: SRV(OKVCONFIG)", &client);
        ASSERT_NE(frame_, 0u);
        p_.hwndFrame = frame_;
        p_.hwndClient = client;
        p_.hwndStats = stats_ = WinWindowFromID(client, LBS_STATS_WINDOW_ID);
        ASSERT_NE(stats_, 0u);
        (void)WinSendMsg(client, LBSOPCODE_INITIALIZE, MPFROMP(&p_), MPVOID);
        (void)WinSendMsg(stats_, LBSOPCODE_INITIALIZE, MPFROMP(&p_), MPVOID);
        if (distributor) {
            distributor_ =
                WinCreateWindow(HWND_OBJECT, "TestDistributor", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
            p_.hwndDistr = distributor_;
        }
        Drain();
        g_distributor.clear();
    }
    void Drain()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    // Posted to the frame, as the other programs of the server and the stop
    // program reach the monitor.
    void PostFrame(ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID)
    {
        ASSERT_TRUE(WinPostMsg(frame_, msg, mp1, mp2));
        Drain();
    }
    std::string Line(ULONG id)
    {
        char buf[256] = {};
        WinQueryWindowText(WinWindowFromID(stats_, id), sizeof buf, buf);
        return buf;
    }
    USHORT Attr(USHORT item, USHORT mask)
    {
        return SHORT1FROMMR(WinSendMsg(WinWindowFromID(frame_, FID_MENU), MM_QUERYITEMATTR, MPFROM2SHORT(item, TRUE),
                                       MPFROMSHORT(mask)));
    }
    // A consumer's notice, as it posts one to the window.
    void Notice(uint16_t opcode, uint32_t pid, uint16_t requests = 0, uint32_t busyMs = 0, ULONG size = LBS_CTLMSG_SIZE)
    {
        void *m = CmnGetStorage(std::max<ULONG>(size, LBS_CTLMSG_SIZE));
        ASSERT_NE(m, nullptr);
        LBS_NOTICE_FIELDS f{};
        f.ctl.usOpcode = opcode;
        f.ctl.ulPid = pid;
        f.usRequests = requests;
        f.ulBusyMs = busyMs;
        LbsEncodeMonitorNotice(m, std::max<ULONG>(size, LBS_CTLMSG_SIZE), &f);
        ASSERT_TRUE(WinPostMsg(stats_, LBS_WM_ISOLATOR, MPFROMLONG(size), MPFROMP(m)));
    }
    size_t Count(ULONG msg) const
    {
        return static_cast<size_t>(std::count(g_distributor.begin(), g_distributor.end(), msg));
    }

    LBS_PARENT_PARMS p_{};
    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND frame_ = 0, stats_ = 0, distributor_ = 0;
};

TEST_F(MonitorWindows, WithoutAnOptionsFileTheWindowStartsPausedWithNoTimer)
{
    Open(false);
    EXPECT_EQ(g_distributorStarts, 1);
    EXPECT_EQ(p_.sPaused, 1);
    EXPECT_EQ(p_.graph.usPeriod, 0);
    EXPECT_EQ(p_.graph.usTimeIncrement, 1000);
    EXPECT_EQ(p_.graph.usRequestIncrement, 1);
    EXPECT_FALSE(LbsStatsView(stats_).timer);
    EXPECT_EQ(Line(kIdStatusLine), "Initializing...");
    EXPECT_STREQ(p_.aszLabels[0], "Server status");
    EXPECT_STREQ(p_.aszLabels[6], "Server started on");
    // Continue is offered, Pause not; the period, increments are checked; the
    // server's commands wait for the start.
    EXPECT_EQ(Attr(kCmdContinue, MIA_DISABLED), 0);
    EXPECT_NE(Attr(kCmdPause, MIA_DISABLED), 0);
    for (USHORT item : {614, 610, 604})
        EXPECT_NE(Attr(item, MIA_CHECKED), 0) << item;
    for (USHORT item : {616, 2037, 2050, 2150, 2018})
        EXPECT_NE(Attr(item, MIA_DISABLED), 0) << item;
    // Continuing before the window is registered starts no timer either.
    PostFrame(WM_COMMAND, MPFROMSHORT(kCmdContinue), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    EXPECT_EQ(p_.sPaused, 0);
    EXPECT_FALSE(LbsStatsView(stats_).timer);
}

// A distributor thread that cannot be started: box 359, the final close,
// and the program's end code is that number.
TEST_F(MonitorWindows, ADistributorThatCannotStartEndsTheMonitor)
{
    MonitorEngine engine;
    engine.startDistributor = [](LBS_PARENT_PARMS *) -> APIRET { return 8; };
    LbsSetMonitorEngine(engine);
    Open(false);
    EXPECT_FALSE(LbsMonitorRunning());
    EXPECT_EQ(LbsMonitorExitCode(), 359u);
    EXPECT_NE(ReadHost(LbsOptionsPath()), "");
}

// The server is up but the window cannot register with the consumer (no
// isolator runs): the box, then the shutdown question; answered Yes, the
// server stops.
TEST_F(MonitorWindows, AStartWhoseRegistrationFailsAsksToShutDown)
{
    Open(false);
    distributor_ = WinCreateWindow(HWND_OBJECT, "TestDistributor", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    setenv("KQZBOXANSWERS", "317=YES", 1);
    ASSERT_TRUE(WinPostMsg(stats_, LLSOPCODE_INIT_COMPLETE, MPFROMHWND(distributor_),
                           MPFROMP((new LBS_INIT_COMPLETE{3, 3, 0, 0}))));
    Drain();
    EXPECT_EQ(p_.hwndDistr, distributor_);
    EXPECT_EQ(g_distributor, (std::vector<ULONG>{LBSOPCODE_ENABLE, WM_CLOSE}));
    EXPECT_FALSE(LbsStatsView(stats_).registered);
    EXPECT_EQ(p_.bTerminating, 1u);
}

// Closed while the server starts: nothing to tell yet; the distributor is
// told to stop as soon as it reports, and never told to accept.
TEST_F(MonitorWindows, ACloseDuringTheStartStopsTheServerWhenItIsUp)
{
    Open(false);
    setenv("KQZBOXANSWERS", "317=YES", 1);
    PostFrame(WM_CLOSE);
    EXPECT_EQ(p_.bTerminating, 1u);
    distributor_ = WinCreateWindow(HWND_OBJECT, "TestDistributor", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_TRUE(WinPostMsg(stats_, LLSOPCODE_INIT_COMPLETE, MPFROMHWND(distributor_),
                           MPFROMP((new LBS_INIT_COMPLETE{3, 3, 0, 0}))));
    Drain();
    EXPECT_EQ(g_distributor, std::vector<ULONG>{WM_CLOSE});
    PostFrame(LBSOPCODE_DISTRIBUTOR_ENDED);
    EXPECT_FALSE(LbsMonitorRunning());
    EXPECT_NE(ReadHost(LbsOptionsPath()), "");
}

TEST_F(MonitorWindows, AcceptAndRejectShowTheirReasons)
{
    Open();
    const struct {
        USHORT cmd, reason, source;
        const char *line;
        std::vector<ULONG> distributor;
    } cases[] = {
        {LBS_CMD_REJECT, 0, CMDSRC_MENU, "Rejecting requests", {LBSOPCODE_DISABLE}},
        {LBS_CMD_ACCEPT, 0, CMDSRC_MENU, "Accepting requests", {LBSOPCODE_ENABLE}},
        {LBS_CMD_REJECT, LBS_REASON_STAGING, 0, "Rejecting requests (Stage area failure)", {LBSOPCODE_DISABLE}},
        {LBS_CMD_ACCEPT, 99, 0, "Accepting requests", {LBSOPCODE_ENABLE}},
        {LBS_CMD_REJECT, LBS_REASON_DATABASE, 0, "", {LBSOPCODE_DESTAGER_DISABLE, LBSOPCODE_DISABLE}},
        // Above the purger's reason: no one's, ignored.
        {LBS_CMD_ACCEPT, 100, 0, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cmd << " reason " << c.reason);
        g_distributor.clear();
        PostFrame(WM_COMMAND, MPFROM2SHORT(c.cmd, c.reason), MPFROM2SHORT(c.source, TRUE));
        EXPECT_EQ(Line(kIdStatusLine), c.line);
        EXPECT_EQ(g_distributor, c.distributor);
    }
    // After the reject for the database the menu offers Accept only.
    EXPECT_EQ(Attr(2050, MIA_DISABLED), 0);
    EXPECT_NE(Attr(2150, MIA_DISABLED), 0);
}

// The other programs of the server post their commands to the window their
// start reply names, the statistics window (a process cannot ask for the
// parent of another's window): each does there what it does at the frame.
TEST_F(MonitorWindows, ProgramCommandsPostedToTheStatisticsWindowReachTheDistributor)
{
    Open();
    const struct {
        USHORT cmd;
        std::vector<ULONG> distributor;
    } cases[] = {
        {LBS_CMD_START_PURGER, {LBSOPCODE_PURGER_START}},
        {LBS_CMD_REJECT, {LBSOPCODE_DISABLE}},
        {LBS_CMD_ACCEPT, {LBSOPCODE_ENABLE}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        g_distributor.clear();
        ASSERT_TRUE(WinPostMsg(stats_, WM_COMMAND, MPFROM2SHORT(c.cmd, LBS_REASON_STAGING), MPVOID));
        Drain();
        EXPECT_EQ(g_distributor, c.distributor);
    }
}

TEST_F(MonitorWindows, ASecondConfirmedCloseEndsTheMonitorAtOnce)
{
    Open();
    setenv("KQZBOXANSWERS", "317=NO", 1);
    PostFrame(WM_CLOSE);
    EXPECT_EQ(p_.bTerminating, 0u);
    EXPECT_TRUE(LbsMonitorRunning());
    EXPECT_EQ(Count(WM_CLOSE), 0u);

    setenv("KQZBOXANSWERS", "317=YES 358=YES", 1);
    PostFrame(WM_CLOSE);
    EXPECT_EQ(p_.bTerminating, 1u);
    EXPECT_EQ(Line(kIdStatusLine), "Closing...");
    EXPECT_EQ(Count(WM_CLOSE), 1u);
    EXPECT_FALSE(LbsMonitorRunning());
    EXPECT_EQ(ReadHost(LbsOptionsPath()), ""); // not the final close yet

    // While the children stop: the operator forces the end.
    PostFrame(WM_CLOSE);
    EXPECT_EQ(Count(WM_CLOSE), 1u);
    EXPECT_NE(ReadHost(LbsOptionsPath()), ""); // the final close saved the options
}

TEST_F(MonitorWindows, AForcedCloseAsksNothingAndASecondChangesNothing)
{
    Open();
    // Any question would be answered No.
    setenv("KQZBOXANSWERS", "317=NO 358=NO", 1);
    PostFrame(WM_CLOSE, MPFROMSHORT(1));
    EXPECT_EQ(p_.bTerminating, 1u);
    EXPECT_EQ(Count(WM_CLOSE), 1u);
    PostFrame(WM_CLOSE, MPFROMSHORT(1));
    EXPECT_EQ(Count(WM_CLOSE), 1u);
    EXPECT_EQ(ReadHost(LbsOptionsPath()), "");
    // The distributor's end brings the final close.
    PostFrame(LBSOPCODE_DISTRIBUTOR_ENDED);
    EXPECT_NE(ReadHost(LbsOptionsPath()), "");
    EXPECT_FALSE(LbsMonitorRunning());
}

TEST_F(MonitorWindows, NoticesMoveThePieTheStatusLinesAndTheRings)
{
    Open();
    // The table has one slot until the consumer names the pool's size.
    const LbsProcessorTable &t = *LbsStatsView(stats_).processors;
    ASSERT_EQ(t.Count(), 1u);
    const struct {
        uint16_t opcode;
        uint32_t pid;
        uint16_t state;
    } processors[] = {
        {LBSOPCODE_PROCESSOR_ACTIVE, 500, kBusy},  {LBSOPCODE_DORMANT, 500, kIdle},
        {LBSOPCODE_PROCESSOR_FAILED, 500, kEnded}, {LBSOPCODE_PROCESSOR_ACTIVE, 501, kEnded}, // no room: dropped
        {LBSOPCODE_PROCESSOR_NOTICE, 500, kIdle},  {LBSOPCODE_SHUTDOWN, 0, kStopped},
    };
    for (const auto &c : processors) {
        SCOPED_TRACE(testing::Message() << c.opcode << " " << c.pid);
        Notice(c.opcode, c.pid);
        Drain();
        EXPECT_EQ(t.Slot(0).id, 500u);
        EXPECT_EQ(t.Slot(0).state, c.state);
    }

    const struct {
        uint16_t opcode;
        ULONG line;
        const char *text;
    } programs[] = {
        {LBSOPCODE_DISABLED_DESTAGER, kIdDestager, "Disabled"}, {LBSOPCODE_DESTAGER_ACTIVE, kIdDestager, "Active"},
        {LBSOPCODE_ACTIVE_MIGRATOR, kIdMigrator, "Active"},     {LBSOPCODE_ENABLED_MIGRATOR, kIdMigrator, "Enabled"},
        {LBSOPCODE_PURGER_DISABLED, kIdPurger, "Disabled"},
    };
    for (const auto &c : programs) {
        Notice(c.opcode, 0);
        Drain();
        EXPECT_EQ(Line(c.line), c.text) << c.opcode;
    }

    // Paused (the default), a tick only counts its requests.
    Notice(LBSOPCODE_TICK, 0, 7, 700);
    Drain();
    EXPECT_EQ(p_.ulTotalRequests, 7u);
    EXPECT_EQ(p_.ausRingPos[kRingSeconds], 0);
    PostFrame(WM_COMMAND, MPFROMSHORT(kCmdContinue), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    for (int i = 0; i < 60; ++i)
        Notice(LBSOPCODE_TICK, 0, 5, 500);
    // A notice that is no control message is dropped (and freed).
    Notice(LBSOPCODE_TICK, 0, 5, 500, 40);
    Drain();
    EXPECT_EQ(p_.ulTotalRequests, 307u);
    EXPECT_EQ(p_.aStats[kRingMinutes][0].ulRequests, 300u);
    EXPECT_EQ(p_.aStats[kRingMinutes][0].ulAverageMs, 100u);
}

// Processors turn busy and idle hundreds of times a second: the window paints what they
// changed from its repaint timer, not once for each notice.
TEST_F(MonitorWindows, ABurstOfNoticesIsPaintedOnceFromTheRepaintTimer)
{
    Open();
    PostFrame(WM_COMMAND, MPFROMSHORT(kCmdContinue), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    const uint32_t before = LbsStatsView(stats_).paints;
    const LbsProcessorTable &t = *LbsStatsView(stats_).processors;
    for (int i = 0; i < 40; ++i) {
        // Each notice alone in the queue, as a paint would follow it at once.
        for (uint16_t op :
             {uint16_t{LBSOPCODE_PROCESSOR_ACTIVE}, uint16_t{LBSOPCODE_DORMANT}, uint16_t{LBSOPCODE_TICK}}) {
            Notice(op, 500, 1, 10);
            Drain();
        }
    }
    // The table follows at once; only the paint waits.
    EXPECT_EQ(t.Slot(0).state, kIdle);
    EXPECT_EQ(p_.ulTotalRequests, 40u);
    EXPECT_EQ(LbsStatsView(stats_).paints, before);
    EXPECT_TRUE(LbsStatsView(stats_).repaintDue);
    // A bound on the wait for the timer's tick, never a delay.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LbsStatsView(stats_).paints == before && std::chrono::steady_clock::now() < end) {
        DosSleep(20);
        Drain();
    }
    EXPECT_EQ(LbsStatsView(stats_).paints, before + 1);
    EXPECT_FALSE(LbsStatsView(stats_).repaintDue);
    // Nothing changed since: the timer paints nothing more.
    DosSleep(600);
    Drain();
    EXPECT_EQ(LbsStatsView(stats_).paints, before + 1);
}

TEST_F(MonitorWindows, TheTimerRedrawsTheGraphByThePeriod)
{
    Open();
    PostFrame(WM_COMMAND, MPFROMSHORT(613), MPFROM2SHORT(CMDSRC_MENU, TRUE)); // minutes
    EXPECT_NE(Attr(613, MIA_CHECKED), 0);
    EXPECT_EQ(Attr(614, MIA_CHECKED), 0);
    for (int i = 0; i < 118; ++i)
        (void)WinSendMsg(stats_, WM_TIMER, MPFROMSHORT(1), MPVOID);
    EXPECT_EQ(LbsStatsView(stats_).graphRedraws, 0u); // paused
    PostFrame(WM_COMMAND, MPFROMSHORT(kCmdContinue), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    for (int i = 0; i < 118; ++i)
        (void)WinSendMsg(stats_, WM_TIMER, MPFROMSHORT(1), MPVOID);
    EXPECT_EQ(LbsStatsView(stats_).graphRedraws, 2u);
    // Pause and Continue reach the distributor's tick as well; a second Pause changes nothing.
    g_distributor.clear();
    PostFrame(WM_COMMAND, MPFROMSHORT(kCmdPause), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    char before[LBS_TIME_TEXT_LEN];
    std::memcpy(before, p_.szPauseTime, sizeof before);
    PostFrame(WM_COMMAND, MPFROMSHORT(kCmdPause), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    EXPECT_EQ(p_.sPaused, 1);
    EXPECT_EQ(std::memcmp(before, p_.szPauseTime, sizeof before), 0);
    EXPECT_EQ(Count(LBS_WM_PAUSE), 2u);
    EXPECT_NE(Attr(kCmdPause, MIA_DISABLED), 0);
}

TEST_F(MonitorWindows, ProgramCommandsSetTheMenuTheLineAndReachTheDistributor)
{
    Open();
    const struct {
        USHORT cmd;
        USHORT disabled;
        std::vector<USHORT> enabled;
        ULONG line;
        const char *text;
        ULONG sent;
    } cases[] = {
        {2021, 2021, {2020, 2022}, kIdMigrator, "Disabled", LBSOPCODE_MIGRATOR_DISABLE},
        {2022, 2022, {2020, 2021}, kIdMigrator, "Enabled", LBSOPCODE_MIGRATOR_EVENT},
        {2027, 2027, {2028, 2026}, kIdPurger, "Disabled", LBSOPCODE_PURGER_DISABLE},
        {2023, 2025, {2024, 2023}, 0, nullptr, LBSOPCODE_DESTAGER_START},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cmd);
        g_distributor.clear();
        PostFrame(WM_COMMAND, MPFROMSHORT(c.cmd), MPFROM2SHORT(CMDSRC_MENU, TRUE));
        EXPECT_NE(Attr(c.disabled, MIA_DISABLED), 0);
        for (USHORT item : c.enabled)
            EXPECT_EQ(Attr(item, MIA_DISABLED), 0) << item;
        if (c.line) {
            EXPECT_EQ(Line(c.line), c.text);
        }
        EXPECT_EQ(g_distributor, std::vector<ULONG>{c.sent});
    }
    // The logging level word every program of the server reads.
    PostFrame(WM_COMMAND, MPFROMSHORT(2016), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    void *level = nullptr;
    ASSERT_EQ(DosGetNamedSharedMem(&level, LBS_LEVEL_WORD, PAG_READ | PAG_WRITE), NO_ERROR);
    EXPECT_EQ(*static_cast<ULONG *>(level), 2u);
    EXPECT_NE(Attr(2016, MIA_CHECKED), 0);
    EXPECT_EQ(Attr(2015, MIA_CHECKED), 0);
    // Another program set the level: the Logging menu shows it when it opens.
    *static_cast<ULONG *>(level) = 4;
    (void)WinSendMsg(p_.hwndClient, WM_INITMENU, MPFROMSHORT(2012), MPVOID);
    EXPECT_NE(Attr(2014, MIA_CHECKED), 0);
    EXPECT_EQ(Attr(2016, MIA_CHECKED), 0);
}

// Operator messages of the server's programs wait on the frame's queue; the
// list keeps the newest, at most the engine's limit.
TEST_F(MonitorWindows, OperatorMessagesShowNewestFirstUpToTheLimit)
{
    Open();
    HQUEUE queue = 0;
    ASSERT_EQ(LbsCreateOperatorMsgQueue(frame_, &queue), NO_ERROR);
    LbsSetOperatorQueue(queue);
    p_.usMessageListLimit = 2;
    for (const char *child : {"MOUNTER", "DESTAGER", "PURGER"})
        ASSERT_EQ(LbsSendOperatorMsg(frame_, DosQueryPid(), 9100, 1, child, nullptr, nullptr, nullptr), NO_ERROR);
    Drain();
    const HWND list = WinWindowFromID(stats_, kIdMessages);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), 2);
    char first[256] = {}, second[256] = {};
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof first), MPFROMP(first));
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(1, sizeof second), MPFROMP(second));
    EXPECT_NE(std::string(first).find("PURGER"), std::string::npos) << first;
    EXPECT_NE(std::string(second).find("DESTAGER"), std::string::npos) << second;
    LbsSetOperatorQueue(0);
    DosCloseQueue(queue);
}

TEST_F(MonitorWindows, TheOptionsWrittenAtTheFinalCloseAreReadOnTheNextStart)
{
    Open();
    for (USHORT cmd : {USHORT{612}, USHORT{611}, USHORT{606}, kCmdContinue})
        PostFrame(WM_COMMAND, MPFROMSHORT(cmd), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    ASSERT_TRUE(WinSetWindowPos(frame_, HWND_TOP, 30, 40, 640, 480, SWP_MOVE | SWP_SIZE));
    // Minimised and restored: the state the operator left is kept.
    ASSERT_TRUE(WinSetWindowPos(frame_, HWND_TOP, 0, 0, 0, 0, SWP_MINIMIZE));
    Drain();
    EXPECT_EQ(p_.usWindowState, 1);
    ASSERT_TRUE(WinSetWindowPos(frame_, HWND_TOP, 0, 0, 0, 0, SWP_RESTORE));
    Drain();
    EXPECT_EQ(p_.usWindowState, 0);
    (void)LbsGetOrSetColor(&p_, stats_, true, kClrBusy, CLR_PINK);
    PostFrame(LLSOPCODE_FINAL_CLOSE);
    EXPECT_FALSE(LbsMonitorRunning());

    // The next start.
    (void)LbsGetOrSetColor(&p_, 0, true, kClrBusy, CLR_DEFAULT);
    LBS_PARENT_PARMS next{};
    next.hab = hab_;
    next.hmodResources = p_.hmodResources;
    ASSERT_EQ(LLsGetorSetMonitorOptions(1, &next), 0u);
    EXPECT_EQ(next.graph.usPeriod, 2);
    EXPECT_EQ(next.graph.usPeriodItem, 612);
    EXPECT_EQ(next.graph.usTimeIncrement, 2000);
    EXPECT_EQ(next.graph.usRequestIncrement, 100);
    EXPECT_EQ(next.sPaused, 0);
    EXPECT_EQ(next.asFrameSize[0], 640);
    EXPECT_EQ(next.asFrameSize[1], 480);
    EXPECT_EQ(next.asNormalPos[0], 30);
    EXPECT_EQ(next.asNormalPos[1], 40);
    EXPECT_EQ(next.usWindowState, 0);
    EXPECT_EQ(LbsGetOrSetColor(&next, 0, false, kClrBusy, 0), CLR_PINK);
    EXPECT_EQ(LLsGetorSetMonitorOptions(1, nullptr), 1u);
}

} // namespace
