/*
 * The library server's status window, offscreen: its settings file, the
 * history it keeps from ticks, and, registered with a real notice board, the
 * pie, users count and event list as notices arrive, and the commands that
 * refuse and accept sessions and save the settings.
 */
#include "conskit.h"

#include <chrono>
#include <fstream>
#include <functional>

namespace {

using namespace kqz::llmn;
using namespace kqz::llmn::test;

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0 && setenv("KQZBOXANSWERS", "", 1) == 0;

// What the distributor window got: the message and the pie's size then.
struct DistributorMsg {
    ULONG msg;
    size_t wedges;
};
std::vector<DistributorMsg> g_distributor;
HWND g_stats = 0;

MRESULT DistributorProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kWmAccept || msg == kWmRefuse) {
        const StatusView *v = StatsWindowView(g_stats);
        g_distributor.push_back({msg, v ? v->wedges.size() : 0});
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
}

// ---- the settings file alone --------------------------------------------------------

class StatusIni : public FreshRoot {
protected:
    std::string file() { return root + "/KQZOLLMN.INI"; }
    LsDisplay Read(const std::string &text)
    {
        WriteHost(file(), text);
        LsDisplay d;
        d.width = 77; // what the main program took from the shell
        EXPECT_EQ(LLsReadWriteIni(1, &d, file().c_str(), 0, 0), 0u);
        return d;
    }
};

TEST_F(StatusIni, NoFileStartsPausedWithDefaults)
{
    LsDisplay d;
    d.paused = 0;
    ASSERT_EQ(LLsReadWriteIni(1, &d, file().c_str(), 0, 0), 0u);
    EXPECT_EQ(d.paused, 1);
    EXPECT_EQ(d.colours[kClrBackground], 15);
    EXPECT_EQ(d.colours[kClrIdle], 5);
    EXPECT_EQ(d.timeScale, 1000);
    EXPECT_EQ(d.countScale, 1);
    EXPECT_EQ(d.historyItem, 614);
}

TEST_F(StatusIni, WithoutTheEndLineOnlyPlaceAndSizeStay)
{
    LsDisplay d = Read("1=4 \n7=2000 \n9=640 \n10=480 \n17=2 \n18=12 \n19=-34 \n24=0 \n");
    EXPECT_EQ(d.colours[kClrBackground], 15);
    EXPECT_EQ(d.timeScale, 1000);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 480);
    EXPECT_EQ(d.windowState, 2);
    EXPECT_EQ(d.normalX, 12);
    EXPECT_EQ(d.normalY, -34);
    EXPECT_EQ(d.paused, 0);
}

TEST_F(StatusIni, MalformedLinesAreSkippedAndValuesRangeChecked)
{
    LsDisplay d = Read("x=3 \n5 \n=7 \n2=abc \n-3=4 \n2=4 \n1=99 \n3=7 \n4=-3 \n6=5 \n7=0 \n8=0 \n9=40000 \n"
                       "11=50 \n16=605 \n17=9 \n" +
                       std::string(300, '1') + "=2 \n99 \n");
    EXPECT_EQ(d.colours[kClrText], 4);        // the good line of key 2
    EXPECT_EQ(d.colours[kClrBackground], 15); // 99 is no colour
    EXPECT_EQ(d.colours[kClrGraph], -2);      // 7 is not offered
    EXPECT_EQ(d.colours[kClrTimeLine], -3);   // the default colour is one
    EXPECT_EQ(d.history, 0);                  // 5 shows nothing
    EXPECT_EQ(d.timeScale, 250);              // 0 becomes the smallest scale
    EXPECT_EQ(d.countScale, 1);
    EXPECT_EQ(d.width, 77);        // beyond 16 bits: kept
    EXPECT_EQ(d.historyLabel, 41); // no history label
    EXPECT_EQ(d.countItem, 605);
    EXPECT_EQ(d.windowState, 0);
}

TEST_F(StatusIni, WriteGivesEveryKeyAndTheEndLine)
{
    LsDisplay d;
    ASSERT_EQ(LLsReadWriteIni(1, &d, file().c_str(), 0, 0), 0u);
    d.width = 640;
    d.height = 480;
    d.paused = 0;
    ASSERT_EQ(LLsReadWriteIni(2, &d, file().c_str(), 0, 0), 0u);
    EXPECT_EQ(ReadHost(file()), "1=15 \n2=-1 \n3=-2 \n4=2 \n5=1 \n6=0 \n7=1000 \n8=1 \n9=640 \n10=480 \n11=41 \n"
                                "12=614 \n13=35 \n14=610 \n15=37 \n16=604 \n17=0 \n18=0 \n19=0 \n20=0 \n21=0 \n"
                                "22=2 \n23=5 \n24=0 \n99 \n");
    LsDisplay back;
    ASSERT_EQ(LLsReadWriteIni(1, &back, file().c_str(), 0, 0), 0u);
    EXPECT_EQ(back.width, 640);
    EXPECT_EQ(back.paused, 0);
    EXPECT_EQ(LLsReadWriteIni(2, &d, (root + "/NO/SUCH/DIR/KQZOLLMN.INI").c_str(), 0, 0), 1u);
}

TEST(StatusHistory, SixtyTicksMakeAMinuteAndTheLabelCountsSeconds)
{
    LsDisplay d;
    for (int i = 0; i < 60; ++i)
        AddTickSample(d, 10, 500);
    EXPECT_EQ(d.positions[kRingSeconds], 0);
    EXPECT_EQ(d.positions[kRingMinutes], 1);
    const LsSample &m = d.rings[kRingMinutes][0];
    EXPECT_EQ(m.blocks, 600u);
    EXPECT_EQ(m.milliseconds, 30000u);
    EXPECT_EQ(m.average, 50u);
    EXPECT_EQ(d.blocksSinceStart, 600u);
    EXPECT_EQ(GraphSeconds(250), 2u);
    EXPECT_EQ(GraphSeconds(1000), 8u);
    EXPECT_EQ(GraphSeconds(2000), 16u);
    EXPECT_EQ(GraphSeconds(0), 2u);
}

// A colour item names its element and colour; other items name none.
TEST(StatusColours, ItemsNameAnElementAndAColour)
{
    struct Case {
        uint16_t item;
        bool colour;
        LsColour element;
        int32_t value;
    } cases[] = {
        {620, true, kClrBackground, 15}, {621, true, kClrBackground, -2}, {636, true, kClrBackground, 14},
        {720, true, kClrText, -1},       {924, true, kClrTimeLine, 15},   {1920, true, kClrBlockLine, 1},
        {2928, true, kClrBusy, 5},       {3920, true, kClrIdle, 5},       {3936, true, kClrIdle, 14},
        {619, false, kClrBackground, 0}, {637, false, kClrBackground, 0}, {3937, false, kClrBackground, 0},
        {601, false, kClrBackground, 0}, {610, false, kClrBackground, 0},
    };
    for (const Case &c : cases) {
        LsColour element = kColours;
        int32_t value = 0;
        ASSERT_EQ(ColourOfItem(c.item, &element, &value), c.colour) << c.item;
        if (c.colour) {
            EXPECT_EQ(element, c.element) << c.item;
            EXPECT_EQ(value, c.value) << c.item;
        }
    }
}

// ---- the window ----------------------------------------------------------------------

class StatusWindowTest : public ConsumerTest {
protected:
    void SetUp() override
    {
        ConsumerTest::SetUp();
        ASSERT_TRUE(offscreen);
        g_distributor.clear();
        hab_ = WinInitialize(0);
        hmq_ = WinCreateMsgQueue(hab_, 0);
        ASSERT_TRUE(LLsRegisterStatsWindow(hab_));
        ASSERT_TRUE(WinRegisterClass(hab_, "TestDistributor", DistributorProc, 0, 0));
        distributor_ =
            WinCreateWindow(HWND_OBJECT, "TestDistributor", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        char fail[64];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOLLMN", &res_), NO_ERROR);
        start_.fullServer = std::string("NET1.") + kServer;
        start_.server = kServer;
        start_.iniFile = root + "/KQZOLLMN.INI";
        start_.resources = res_;
        start_.display = &display_;
        start_.startDistributor = +[](void *arg) -> APIRET {
            ++*static_cast<int *>(arg);
            return 0;
        };
        start_.distributorArg = &distributorStarts_;
        stats_ = g_stats = WinCreateWindow(HWND_DESKTOP, "Stats Window", "", WS_VISIBLE, 0, 0, 800, 480, 0, HWND_TOP,
                                           291, nullptr, nullptr);
        ASSERT_NE(stats_, 0u);
        (void)WinSendMsg(stats_, kWmStart, MPFROMP(&start_), MPVOID);
    }
    void TearDown() override
    {
        if (stats_)
            WinDestroyWindow(stats_);
        if (distributor_)
            WinDestroyWindow(distributor_);
        if (res_)
            DosFreeModule(res_);
        if (hmq_)
            WinDestroyMsgQueue(hmq_);
        if (hab_)
            WinTerminate(hab_);
        ConsumerTest::TearDown();
    }
    const StatusView &View() { return *StatsWindowView(stats_); }
    // Dispatches what is queued now.
    void Drain()
    {
        QMSG q;
        while (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab_, &q);
    }
    // Dispatches until the condition holds, at most 20 s.
    bool PumpUntil(const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        QMSG q;
        while (!done() && std::chrono::steady_clock::now() < end) {
            if (WinPeekMsg(hab_, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab_, &q);
            else
                DosSleep(5);
        }
        return done();
    }
    // A monitor event as the consumer posts it.
    void Post(const MonitorEvent &e)
    {
        void *m = NewWindowEvent();
        ASSERT_NE(m, nullptr);
        EncodeMonitorEvent(m, e);
        ASSERT_TRUE(WinPostMsg(stats_, kWmMonitorEvent, MPFROMLONG(kEventSize), MPFROMP(m)));
    }
    void Command(USHORT cmd)
    {
        (void)WinSendMsg(stats_, WM_COMMAND, MPFROMSHORT(cmd), MPVOID);
        Drain();
    }
    // Registers the window with a running notice board.
    void Up()
    {
        Start(0);
        (void)WinSendMsg(stats_, kWmServerUp, MPFROMHWND(distributor_), MPVOID);
        Drain();
        ASSERT_TRUE(View().registered);
    }
    uint16_t StateOf(uint32_t pid)
    {
        for (const Wedge &w : View().wedges)
            if (w.pid == pid)
                return w.state;
        return 99;
    }

    HAB hab_ = 0;
    HMQ hmq_ = 0;
    HWND stats_ = 0, distributor_ = 0;
    HMODULE res_ = 0;
    LsDisplay display_;
    LsStatusStart start_;
    int distributorStarts_ = 0;
};

TEST_F(StatusWindowTest, StartsPausedUntilResumedAndKeepsTheHistory)
{
    EXPECT_EQ(distributorStarts_, 1);
    EXPECT_EQ(display_.paused, 1);
    EXPECT_EQ(View().status, "Initializing...");
    ASSERT_EQ(View().wedges.size(), 1u);
    EXPECT_EQ(View().wedges[0].state, kUnknown);
    // Paused: the blocks are counted, the history does not move.
    Post(Ev(kNtcTick, 0, 7, 70));
    Drain();
    EXPECT_EQ(display_.blocksSinceStart, 7u);
    EXPECT_EQ(display_.positions[kRingSeconds], 0);
    Command(4001);
    EXPECT_EQ(display_.paused, 0);
    for (int i = 0; i < 60; ++i)
        Post(Ev(kNtcTick, 0, 10, 500));
    Drain();
    const LsSample &m = display_.rings[kRingMinutes][0];
    EXPECT_EQ(m.blocks, 600u);
    EXPECT_EQ(m.milliseconds, 30000u);
    EXPECT_EQ(m.average, 50u);
    EXPECT_EQ(display_.blocksSinceStart, 607u);
    Command(4000);
    EXPECT_EQ(display_.paused, 1);
    EXPECT_NE(display_.pausedSince[0], '\0');
    // Scales and history move with their commands.
    Command(606);
    Command(609);
    Command(613);
    EXPECT_EQ(display_.countScale, 100);
    EXPECT_EQ(display_.countLabel, 39);
    EXPECT_EQ(display_.timeScale, 250);
    EXPECT_EQ(display_.timeItem, 609);
    EXPECT_EQ(display_.history, kRingMinutes);
    EXPECT_EQ(display_.historyLabel, 42);
}

// Children turn busy and idle and patrons come and go hundreds of times a second: the
// window paints what changed from its repaint timer, not once for each notice.
TEST_F(StatusWindowTest, ABurstOfNoticesIsPaintedOnceFromTheRepaintTimer)
{
    Command(4001);
    Drain();
    PumpUntil([&] { return !View().repaintDue; });
    const uint32_t before = View().paints;
    for (int i = 0; i < 40; ++i)
        // Each notice alone in the queue, as a paint would follow it at once.
        for (const MonitorEvent &e :
             {Ev(kNtcPassed, 501), Ev(kNtcReady, 501), Ev(kNtcLoggedOn), Ev(kNtcTick, 0, 1, 5)}) {
            Post(e);
            Drain();
        }
    // The view follows at once; only the paint waits.
    EXPECT_EQ(StateOf(501), kIdle);
    EXPECT_EQ(display_.usersLoggedOn, 40);
    EXPECT_EQ(View().paints, before);
    EXPECT_TRUE(View().repaintDue);
    ASSERT_TRUE(PumpUntil([&] { return View().paints > before; }));
    EXPECT_EQ(View().paints, before + 1);
    EXPECT_FALSE(View().repaintDue);
}

TEST_F(StatusWindowTest, EventsBeforeRegistrationTakeTheFreeWedge)
{
    // Without a notice board the pie has its one wedge: the first process takes
    // it, another finds none free and changes nothing.
    Post(Ev(kNtcPassed, 501));
    Post(Ev(kNtcPassed, 502));
    Post(Ev(kNtcLoggedOff));
    Post(Gen(kNtcAttrGenEnded, 12, "AVT00012", 0));
    Drain();
    ASSERT_EQ(View().wedges.size(), 1u);
    EXPECT_EQ(View().wedges[0].pid, 501u);
    EXPECT_EQ(View().wedges[0].state, kBusy);
    EXPECT_EQ(display_.usersLoggedOn, 0);
    EXPECT_TRUE(View().events.empty());
}

TEST_F(StatusWindowTest, RegisteredWindowFollowsTheServer)
{
    Up();
    // Sessions were accepted only once the pie had its five wedges.
    ASSERT_EQ(g_distributor.size(), 1u);
    EXPECT_EQ(g_distributor[0].msg, kWmAccept);
    EXPECT_EQ(g_distributor[0].wedges, 5u);
    EXPECT_EQ(View().status, "Accepting sessions");

    Send(Ctl(kNtcReady, "00000000"));
    ASSERT_TRUE(PumpUntil([&] { return StateOf(me_) == kIdle; }));
    EXPECT_EQ(View().wedges[4].pid, me_);
    Send(Ctl(kNtcPassed, {}, 777));
    ASSERT_TRUE(PumpUntil([&] { return StateOf(777) == kBusy; }));
    EXPECT_EQ(View().wedges[3].pid, 777u);
    Send(Ctl(kNtcPassFailed, {}, 777));
    ASSERT_TRUE(PumpUntil([&] { return StateOf(777) == kFailedState; }));
    Send(Stats("00000000", 1, 1, {}));
    Send(Ctl(kNtcPassed, {}, me_));
    ASSERT_TRUE(PumpUntil([&] { return StateOf(me_) == kBusy; }));
    Send(Ctl(kNtcFailed, "00000000"));
    ASSERT_TRUE(PumpUntil([&] { return StateOf(me_) == kFailedState; }));

    Send(Ctl(kNtcLoggedOn));
    Send(Ctl(kNtcLoggedOn));
    ASSERT_TRUE(PumpUntil([&] { return display_.usersLoggedOn == 2; }));
    for (int i = 0; i < 3; ++i)
        Send(Ctl(kNtcLoggedOff));
    auto gen = [&](uint16_t code, uint16_t number, const char *name, uint16_t status) {
        std::vector<uint8_t> m(kEventSize);
        EncodeMonitorEvent(m.data(), Gen(code, number, name, status));
        Send(m);
    };
    gen(kNtcAttrGenEnded, 12, "AVT00012", 0);
    gen(kNtcAttrGenEnded, 12, "AVT00012", 5);
    gen(kNtcViewGenStarted, 3, "ICV00003", 0);
    gen(kNtcAttrGenStarted, 12, "AVT00012", 0);
    gen(kNtcViewGenEnded, 3, "ICV00003", 0);
    Send(Ctl(kNtcJobberWaiting));
    Send(Ctl(kNtcJobberEnding));
    ASSERT_TRUE(PumpUntil([&] { return View().events.size() == 5; }));
    Drain();
    EXPECT_EQ(display_.usersLoggedOn, 0);
    EXPECT_EQ(View().events, (std::vector<std::string>{
                                 "The jobber is ending.",
                                 "The jobber is waiting for a job.",
                                 "Generating attribute-table module 12 of AVT00012.",
                                 "Generating view module 3 of ICV00003.",
                                 "Module generation ended with status 5.",
                             }));

    Command(2150);
    EXPECT_EQ(View().status, "Refusing sessions");
    Command(2050);
    EXPECT_EQ(View().status, "Accepting sessions");
    ASSERT_TRUE(PumpUntil([&] { return g_distributor.size() == 3; }));
    EXPECT_EQ(g_distributor[1].msg, kWmRefuse);
    EXPECT_EQ(g_distributor[2].msg, kWmAccept);
    Command(2252);
    const std::string ini = ReadHost(start_.iniFile);
    EXPECT_EQ(ini.substr(0, 6), "1=15 \n");
    EXPECT_EQ(ini.substr(ini.size() - 4), "99 \n");

    // Shutdown: the board forwards its stop and every wedge shows it.
    Stop();
    ASSERT_TRUE(PumpUntil([&] {
        for (const Wedge &w : View().wedges)
            if (w.state != kShutDown)
                return false;
        return true;
    }));
}

// Every event the board posts to the window is given back once the window
// has read it, and a window that does not read its queue holds no more than
// kWindowEventsMax of them: the board drops the rest (a watcher of its own
// queue still gets every one) and posts again once the window caught up.
TEST_F(StatusWindowTest, AWindowGivesBackItsEventsAndOneThatFallsBehindHoldsFew)
{
    Up();
    TestMonitor &watcher = NewMonitor("WATCH");
    ASSERT_EQ(Register(watcher), kNtcRegistered);
    Drain();
    const size_t before = WindowEventsOut();
    ASSERT_LT(before, kWindowEventsMax);
    constexpr int kSent = static_cast<int>(kWindowEventsMax) + 50;
    for (int i = 0; i < kSent; ++i)
        Send(Ctl(kNtcLoggedOn));
    // The watcher got them all: the board has handled every one.
    for (int got = 0; got < kSent;) {
        const MonitorEvent e = Next(watcher);
        ASSERT_NE(e.code, 0) << "after " << got;
        got += e.code == kNtcLoggedOn;
    }
    EXPECT_EQ(WindowEventsOut(), kWindowEventsMax);
    Drain();
    EXPECT_EQ(display_.usersLoggedOn, static_cast<int32_t>(kWindowEventsMax - before));
    EXPECT_EQ(WindowEventsOut(), 0u);
    Send(Ctl(kNtcLoggedOn));
    EXPECT_TRUE(
        PumpUntil([&] { return display_.usersLoggedOn == static_cast<int32_t>(kWindowEventsMax - before) + 1; }));
    EXPECT_EQ(WindowEventsOut(), 0u);
}

// The event list, in the view and in its list box, keeps the newest lines only.
TEST_F(StatusWindowTest, TheEventListKeepsTheNewestLines)
{
    constexpr int kPosted = static_cast<int>(kEventLines) + 20;
    for (int i = 0; i < kPosted; ++i)
        Post(Gen(kNtcViewGenStarted, static_cast<uint16_t>(i), "ICV" + std::to_string(i), 0));
    Drain();
    ASSERT_EQ(View().events.size(), kEventLines);
    EXPECT_EQ(View().events.front(),
              "Generating view module " + std::to_string(kPosted - 1) + " of ICV" + std::to_string(kPosted - 1) + ".");
    EXPECT_EQ(View().events.back(), "Generating view module 20 of ICV20.");
    const HWND list = WinWindowFromID(stats_, 362);
    ASSERT_NE(list, 0u);
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)), static_cast<LONG>(kEventLines));
}

MRESULT FrameClientProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(h, msg, mp1, mp2);
}

// The colour menus of the main window grey the colour each element has and
// the colours it must differ from; a colour command changes the colour and
// the greying, a greyed colour changes nothing, and the reset brings the
// defaults back.
TEST_F(StatusWindowTest, ColourMenusGreyTheColoursInUseAndThoseToDifferFrom)
{
    ASSERT_TRUE(WinRegisterClass(hab_, "TestMain", FrameClientProc, 0, 0));
    ULONG flags = FCF_TITLEBAR | FCF_MENU;
    HWND client = 0;
    const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "TestMain", "main", 0, res_, 1, &client);
    ASSERT_NE(frame, 0u);
    start_.mainWindow = frame;
    (void)WinSendMsg(stats_, kWmStart, MPFROMP(&start_), MPVOID);
    Drain();
    const HWND menu = WinWindowFromID(frame, FID_MENU);
    ASSERT_NE(menu, 0u);
    auto greyed = [&](USHORT item) {
        const MRESULT r = WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(item, TRUE), MPFROMSHORT(MIA_DISABLED));
        return (SHORT1FROMMR(r) & MIA_DISABLED) != 0;
    };
    struct Case {
        USHORT item;
        bool greyed;
    };
    // The defaults: pale gray background, black text, white graph, red time
    // line, blue block line, red busy and cyan idle processors.
    const Case defaults[] = {
        {624, true},  {724, true},  {722, true},  {622, false}, {620, false},  {720, false},
        {821, true},  {921, true},  {1921, true}, {925, true},  {1925, false}, {1923, true},
        {923, false}, {2925, true}, {3925, true}, {2928, true}, {3928, true},  {2926, false},
    };
    for (const Case &c : defaults)
        EXPECT_EQ(greyed(c.item), c.greyed) << c.item;

    Command(723); // blue text
    EXPECT_EQ(display_.colours[kClrText], 1);
    EXPECT_TRUE(greyed(723));
    EXPECT_FALSE(greyed(722));
    Command(724); // the background's pale gray: refused
    EXPECT_EQ(display_.colours[kClrText], 1);
    Command(925); // the time line's own red again: nothing changes
    EXPECT_EQ(display_.colours[kClrTimeLine], 2);
    Command(3926); // idle processors pink
    EXPECT_EQ(display_.colours[kClrIdle], 3);
    EXPECT_TRUE(greyed(2926));
    EXPECT_FALSE(greyed(2928));
    Command(622); // a black background: the text menu's default (black) is greyed then
    EXPECT_EQ(display_.colours[kClrBackground], -1);
    EXPECT_TRUE(greyed(720));
    EXPECT_TRUE(greyed(722));
    Command(720);
    EXPECT_EQ(display_.colours[kClrText], 1);

    Command(kCmdResetColours);
    LsDisplay fresh;
    SetDisplayDefaults(fresh);
    for (size_t e = 0; e < kColours; ++e)
        EXPECT_EQ(display_.colours[e], fresh.colours[e]) << e;
    for (const Case &c : defaults)
        EXPECT_EQ(greyed(c.item), c.greyed) << c.item;
    start_.mainWindow = 0;
    WinDestroyWindow(frame);
}

TEST_F(StatusWindowTest, ReconnectRegistersAgainWithoutASecondDistributor)
{
    Up();
    Command(2251);
    EXPECT_TRUE(View().registered);
    EXPECT_EQ(distributorStarts_, 1);
    EXPECT_EQ(View().wedges.size(), 5u);
    // The board forwards to the new registration only.
    Send(Ctl(kNtcLoggedOn));
    ASSERT_TRUE(PumpUntil([&] { return display_.usersLoggedOn == 1; }));
    Send(Ctl(kNtcLoggedOn));
    ASSERT_TRUE(PumpUntil([&] { return display_.usersLoggedOn == 2; }));
    Drain();
    EXPECT_EQ(display_.usersLoggedOn, 2);
}

} // namespace
