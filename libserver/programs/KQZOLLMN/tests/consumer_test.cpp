/*
 * The library server's notice board: order-code totals, the statistics file,
 * notice sizes, and the consumer thread with its pool, children, peers and
 * monitors on a real isolator.
 */
#include "conskit.h"

namespace {

using namespace kqz::llmn;
using namespace kqz::llmn::test;
using Consumer = ConsumerTest;
namespace field = kqz::field;

TEST(OrderTimes, EntriesOfOneCodeAddUpInCodeOrder)
{
    std::vector<OrderTime> totals;
    const OrderTime entries[] = {{1356, 2, 30}, {1034, 1, 7}, {1356, 3, 12}};
    ASSERT_EQ(LLsAddOrderTimes(entries, totals), 0u);
    EXPECT_EQ(totals, (std::vector<OrderTime>{{1034, 1, 7}, {1356, 5, 42}}));
}

TEST(OrderTimes, StatisticsTextHasTheFileLines)
{
    ConsumerCounters c{3, 40, 6, {{1034, 1, 7}, {1356, 5, 42}, {1400, 0, 0}}, 4096};
    EXPECT_EQ(StatisticsText(c), "Begin listing of LBLS statistics:\n\n"
                                 "Number of request blocks processed = 3;\n"
                                 "Total time (milliseconds) to process request blocks = 40;\n"
                                 "Number of orders processed = 6;\n"
                                 "Amount of shared memory consumed = 4096;\n"
                                 "\nOrder timing information\n\n"
                                 "\tOrder code 1034:\n"
                                 "\t\t7 milliseconds to process 1 orders;\n"
                                 "\t\taverge processing time = 7 milliseconds;\n"
                                 "\tOrder code 1356:\n"
                                 "\t\t42 milliseconds to process 5 orders;\n"
                                 "\t\taverge processing time = 8 milliseconds;\n"
                                 "\tOrder code 1400:\n"
                                 "\t\t0 milliseconds to process 0 orders;\n"
                                 "\n\nEnd listing of LBLS statistics.");
}

// Sizes the notices must have: counted notices exactly what their count gives.
TEST(NoticeSizes, CountedAndFixedSizesAreChecked)
{
    auto stats = [](ULONG cb, uint16_t n) {
        std::vector<uint8_t> m(std::max<ULONG>(cb, kStatsHeadSize));
        field::Put16(m.data() + at::kCode, kNtcEnded);
        field::Put16(m.data() + at::kEntries, n);
        return NoticeSizeOk(m.data(), cb);
    };
    auto expr = [](ULONG cb, uint16_t n) {
        std::vector<uint8_t> m(std::max<ULONG>(cb, kqz::ls::qx::kReportHead));
        field::Put16(m.data() + at::kCode, kNtcQueryExpr);
        field::Put16(m.data() + kqz::ls::qx::kReportCountAt, n);
        return NoticeSizeOk(m.data(), cb);
    };
    auto fixed = [](uint16_t code, ULONG cb) {
        std::vector<uint8_t> m(std::max<ULONG>(cb, 20));
        field::Put16(m.data() + at::kCode, code);
        return NoticeSizeOk(m.data(), cb);
    };
    EXPECT_TRUE(stats(112, 0));
    EXPECT_TRUE(stats(136, 2));
    EXPECT_FALSE(stats(136, 3)); // claims more entries than came
    EXPECT_FALSE(stats(148, 2)); // trailing bytes
    EXPECT_FALSE(stats(100, 0)); // shorter than the head
    EXPECT_TRUE(expr(86, 0));
    EXPECT_TRUE(expr(116, 3));
    EXPECT_FALSE(expr(116, 4));
    EXPECT_FALSE(expr(80, 0));
    EXPECT_TRUE(fixed(kNtcRegister, 175));
    EXPECT_FALSE(fixed(kNtcRegister, 174));
    EXPECT_FALSE(fixed(kNtcDeregister, 176));
    EXPECT_TRUE(fixed(kNtcTick, 60));
    EXPECT_FALSE(fixed(kNtcFailed, 59));
    EXPECT_FALSE(fixed(kNtcAttrGenEnded, 60));
    EXPECT_FALSE(NoticeSizeOk(nullptr, 0));
}

TEST_F(Consumer, SessionEndMakesTheProcessorDormantOnceAndCountsSinceTheTick)
{
    Start(0);
    TestMonitor &m = NewMonitor("MONA");
    ASSERT_EQ(Register(m), kNtcRegistered);
    EXPECT_EQ(processors_, 5);
    Send(Stats("00000000", 3, 40, {{1356, 2, 30}, {1034, 1, 7}, {1356, 3, 12}}));
    MonitorEvent e = Next(m);
    EXPECT_EQ(e.code, kNtcEnded);
    EXPECT_EQ(e.value, me_);
    EXPECT_EQ(pool_.StateOf("00000000"), FakePool::Dormant);
    // Already dormant: nothing changes and nothing is forwarded.
    Send(Stats("00000000", 2, 10, {}));
    Send(Ctl(kNtcTick));
    e = Next(m);
    EXPECT_EQ(e.code, kNtcTick);
    EXPECT_EQ(e.blocks, 5);
    EXPECT_EQ(e.milliseconds, 50u);
    Send(Ctl(kNtcTick));
    e = Next(m);
    EXPECT_EQ(e.code, kNtcTick);
    EXPECT_EQ(e.blocks, 0);
    EXPECT_EQ(e.milliseconds, 0u);
    // No debug mode: no statistics file.
    EXPECT_FALSE(std::filesystem::exists(setup_.statsFile));
}

TEST_F(Consumer, DebugModeRewritesTheStatisticsFileAfterEachSession)
{
    Start(1);
    TestMonitor &m = NewMonitor("MONA");
    ASSERT_EQ(Register(m), kNtcRegistered);
    Send(Stats("00000000", 3, 40, {{1356, 2, 30}, {1034, 1, 7}, {1356, 3, 12}}));
    ASSERT_EQ(Next(m).code, kNtcEnded);
    EXPECT_EQ(StatsFile(), StatisticsText({3, 40, 6, {{1034, 1, 7}, {1356, 5, 42}}, 4096}));
    Send(Ctl(kNtcTick));
    ASSERT_EQ(Next(m).code, kNtcTick);
    pool_.Add("00000000", me_, FakePool::Active);
    Send(Stats("00000000", 1, 5, {{1034, 1, 5}}));
    ASSERT_EQ(Next(m).code, kNtcEnded);
    // The first two figures count since the tick, the orders and totals since the start.
    EXPECT_EQ(StatsFile(), StatisticsText({1, 5, 7, {{1034, 2, 12}, {1356, 5, 42}}, 4096}));
}

TEST_F(Consumer, BadSizesAndStrangersChangeNothing)
{
    Start(1);
    TestMonitor &m = NewMonitor("MONA");
    ASSERT_EQ(Register(m), kNtcRegistered);
    // Claims three entries, carries two.
    std::vector<uint8_t> cut = Stats("00000000", 3, 40, {{1034, 1, 7}, {1356, 1, 1}});
    field::Put16(cut.data() + at::kEntries, 3);
    Send(cut);
    // Processor 00000001 is another process: its notices from this one are not its own.
    Send(Ctl(kNtcFailed, "00000001"));
    Send(Ctl(kNtcReady, "00000001"));
    Send(Stats("00000001", 1, 1, {}));
    // A failure notice under the name LOGGER is noted; the board goes on.
    Send(Ctl(kNtcFailed, "LOGGER"));
    // A stop from a process that is not the server's own.
    pool_.SetOwn(me_, false);
    Send(Ctl(kNtcStop));
    Send(Ctl(kNtcTick));
    MonitorEvent e = Next(m);
    EXPECT_EQ(e.code, kNtcTick);
    EXPECT_EQ(e.blocks, 0);
    EXPECT_EQ(pool_.StateOf("00000000"), FakePool::Active);
    EXPECT_EQ(pool_.StateOf("00000001"), FakePool::Active);
    EXPECT_FALSE(std::filesystem::exists(setup_.statsFile));
}

// The search notice's one encoder and decoder: what goes in comes out, and a
// notice whose count disagrees with its size is not read.
TEST(NoticeSizes, ASearchNoticeReadsAsItWasWritten)
{
    namespace qx = kqz::ls::qx;
    const QueryExprNotice sent{3, 17, {{6, 0, 0}, {1, 12, -1}, {13, -13, -1}}};
    std::vector<uint8_t> m(qx::ReportSize(static_cast<uint32_t>(sent.nodes.size())));
    qx::EncodeReport(m.data(), sent.mode, static_cast<int16_t>(sent.view), sent.nodes.data(),
                     static_cast<uint16_t>(sent.nodes.size()));
    QueryExprNotice got;
    ASSERT_TRUE(DecodeQueryExpr(m.data(), static_cast<ULONG>(m.size()), got));
    EXPECT_EQ(got.mode, 3);
    EXPECT_EQ(got.view, 17);
    EXPECT_EQ(got.nodes, sent.nodes);
    // The fields where a child writes them: the second node's attribute at 86 + 10 + 2.
    EXPECT_EQ(field::Get32(m.data() + 86 + 10 + 2), 12u);
    EXPECT_FALSE(DecodeQueryExpr(m.data(), static_cast<ULONG>(m.size() - 1), got));
    field::Put16(m.data() + qx::kReportCountAt, 4);
    EXPECT_FALSE(DecodeQueryExpr(m.data(), static_cast<ULONG>(m.size()), got));
    field::Put16(m.data() + at::kCode, kNtcEnded);
    EXPECT_FALSE(DecodeQueryExpr(m.data(), static_cast<ULONG>(m.size()), got));
}

TEST_F(Consumer, ReadyAndFailureAreForwardedWithTheProcessId)
{
    Start(0);
    TestMonitor &m = NewMonitor("MONA");
    ASSERT_EQ(Register(m), kNtcRegistered);
    Send(Ctl(kNtcReady, "00000000"));
    MonitorEvent e = Next(m);
    EXPECT_EQ(e.code, kNtcReady);
    EXPECT_EQ(e.value, me_);
    Send(Ctl(kNtcPassed, {}, 4242));
    e = Next(m);
    EXPECT_EQ(e.code, kNtcPassed);
    EXPECT_EQ(e.value, 4242u);
    Send(Ctl(kNtcFailed, "00000000"));
    e = Next(m);
    EXPECT_EQ(e.code, kNtcFailed);
    EXPECT_EQ(e.value, me_);
    EXPECT_EQ(pool_.StateOf("00000000"), FakePool::Failed);
    // A query expression is dropped while its tables are not current, and
    // from a process that is not the server's own before the tables are taken.
    std::vector<uint8_t> expr(kqz::ls::qx::ReportSize(1));
    field::Put16(expr.data() + at::kCode, kNtcQueryExpr);
    field::Put16(expr.data() + kqz::ls::qx::kReportCountAt, 1);
    Send(expr);
    Send(Ctl(kNtcLoggedOn));
    EXPECT_EQ(Next(m).code, kNtcLoggedOn);
    EXPECT_EQ(pool_.tablesTaken.load(), 1);
    EXPECT_EQ(pool_.tablesReleased.load(), 1);
    pool_.SetOwn(me_, false);
    Send(expr);
    Send(Ctl(kNtcLoggedOn));
    EXPECT_EQ(Next(m).code, kNtcLoggedOn);
    EXPECT_EQ(pool_.tablesTaken.load(), 1);
    pool_.SetOwn(me_, true);
    // Generation notices carry their number, names and status on.
    std::vector<uint8_t> gen(kEventSize);
    EncodeMonitorEvent(gen.data(), Gen(kNtcAttrGenEnded, 12, "AVT00012", 7));
    Send(gen);
    e = Next(m);
    EXPECT_EQ(e.code, kNtcAttrGenEnded);
    EXPECT_EQ(e.number, 12);
    EXPECT_EQ(e.name, "AVT00012");
    EXPECT_EQ(e.status, 7);
}

TEST_F(Consumer, MonitorsRegisterOnceAndLeave)
{
    Start(0);
    TestMonitor &a = NewMonitor("MONA");
    ASSERT_EQ(Register(a), kNtcRegistered);
    // The same name again (in other case): one record, so one event per notice.
    Registration again;
    again.monitor = std::string(ws_) + ".mona";
    ASSERT_EQ(Register(a, again), kNtcRegistered);
    TestMonitor &b = NewMonitor("MONB");
    ASSERT_EQ(Register(b), kNtcRegistered);
    Send(Ctl(kNtcTick));
    EXPECT_EQ(Next(b).code, kNtcTick);
    EXPECT_EQ(Next(a).code, kNtcTick);
    EXPECT_EQ(Next(a, 200).code, 0);
    // Deregistered: a gets nothing more, b goes on.
    std::vector<uint8_t> dereg(kRegistrationSize);
    EncodeRegistration(dereg.data(), Reg(kNtcDeregister, a.name));
    Send(dereg, a.session);
    Send(Ctl(kNtcLoggedOff));
    EXPECT_EQ(Next(b).code, kNtcLoggedOff);
    EXPECT_EQ(Next(a, 200).code, 0);
}

// Only so many monitors are served at once, and those whose endpoints went
// without a deregistration lose their records at the next event: the board
// then takes new ones again.
TEST_F(Consumer, MonitorsAreBoundedAndThoseThatWentLeaveNoRecord)
{
    Start(0);
    std::vector<TestMonitor *> served;
    for (size_t i = 0; i < kMonitorsMax; ++i) {
        TestMonitor &m = NewMonitor("MON" + std::to_string(i));
        ASSERT_EQ(Register(m), kNtcRegistered) << i;
        served.push_back(&m);
    }
    TestMonitor &late = NewMonitor("LATE");
    EXPECT_EQ(Register(late), kNtcRefused);
    // All but the first end their endpoints without a word to the board.
    for (size_t i = 1; i < served.size(); ++i) {
        served[i]->Halt();
        ASSERT_EQ(IsoEndServer(conn_, served[i]->server), NO_ERROR);
        served[i]->server = nullptr;
    }
    Send(Ctl(kNtcTick));
    EXPECT_EQ(Next(*served[0]).code, kNtcTick);
    EXPECT_EQ(Register(late), kNtcRegistered);
    Send(Ctl(kNtcLoggedOn));
    EXPECT_EQ(Next(*served[0]).code, kNtcLoggedOn);
    EXPECT_EQ(Next(late).code, kNtcLoggedOn);
}

// A monitor of another machine holds the entry the board made for it only
// while its record stands: a deregistration, a registration from this
// machine, a session that cannot be opened and the board's end each give it
// up; and only so many such monitors are served at once.
TEST_F(Consumer, EntriesForMonitorsOfOtherMachinesAreHeldWhileServedAndBounded)
{
    setenv(kqz::li::kFarMonitorsSetting, "2", 1);
    Start(0);
    TestMonitor &a = NewMonitor("MONA");
    TestMonitor &b = NewMonitor("MONB");
    TestMonitor &c = NewMonitor("MONC");
    auto far = [&](TestMonitor &m, const std::string &name = {}) {
        Registration r;
        r.monitor = name.empty() ? m.name : name;
        r.netType = 'T';
        r.netId = "127.0.0.1";
        r.netParm = "6000";
        return Register(m, r);
    };
    auto held = [&](const std::string &monitor) {
        char type = 0, netId[ISO_NETID_LEN] = {}, parm[ISO_NETPARM_LEN] = {};
        return IsoGetNetID(conn_, ("127.0.0.1." + monitor).substr(0, kNameMax).c_str(), &type, netId, parm) == NO_ERROR;
    };
    ASSERT_EQ(far(a), kNtcRegistered);
    ASSERT_EQ(far(b), kNtcRegistered);
    EXPECT_TRUE(held(a.name));
    EXPECT_TRUE(held(b.name));
    EXPECT_EQ(far(c), kNtcRefused);
    EXPECT_FALSE(held(c.name));
    // Deregistered: its entry goes, and the next is served.
    std::vector<uint8_t> dereg(kRegistrationSize);
    EncodeRegistration(dereg.data(), Reg(kNtcDeregister, a.name));
    Send(dereg, a.session);
    EXPECT_EQ(far(c), kNtcRegistered);
    EXPECT_FALSE(held(a.name));
    EXPECT_TRUE(held(c.name));
    // Registered again from this machine: the far entry goes.
    EXPECT_EQ(Register(b), kNtcRegistered);
    EXPECT_FALSE(held(b.name));
    // A monitor whose server cannot be reached keeps none.
    const std::string nobody = std::string(ws_) + ".NOBODY";
    EXPECT_EQ(far(a, nobody), kNtcRegistered);
    bool gone = false;
    for (int i = 0; i < 200 && !(gone = !held(nobody)); ++i)
        DosSleep(50);
    EXPECT_TRUE(gone);
    // The board's end gives up the rest.
    Stop();
    EXPECT_FALSE(held(c.name));
    unsetenv(kqz::li::kFarMonitorsSetting);
}

TEST_F(Consumer, RegistrationsAreChecked)
{
    Start(0);
    TestMonitor &m = NewMonitor("MONA");
    struct Case {
        const char *what;
        std::string monitor;
        char type;
        const char *netId, *parm;
        uint32_t window;
        uint16_t code;
    };
    const Case cases[] = {
        {"another workstation", "KQZNET.ELSEWHRE.MONA", 'Q', "", "", 0, kNtcRefused},
        {"no workstation", "MONA", 'Q', "", "", 0, kNtcRefused},
        {"unknown network type", m.name, 'X', "", "", 0, kNtcRefused},
        {"port out of range", m.name, 'T', "127.0.0.1", "70000", 0, kNtcRefused},
        {"host with a blank", m.name, 'T', "127.0 .1", "6000", 0, kNtcRefused},
        {"window without a handle", m.name, 'Q', "", "", 1, kNtcRefused},
        {"this machine", m.name, 'Q', "", "", 0, kNtcRegistered},
        // Last: the entry is held while the monitor's record stands.
        {"far monitor gets its entry", m.name, 'T', "127.0.0.1", "6000", 0, kNtcRegistered},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Registration r;
        r.monitor = c.monitor;
        r.netType = c.type;
        r.netId = c.netId;
        r.netParm = c.parm;
        r.windowDelivery = c.window;
        EXPECT_EQ(Register(m, r), c.code);
    }
    char type = 0, netId[ISO_NETID_LEN] = {}, parm[ISO_NETPARM_LEN] = {};
    ASSERT_EQ(IsoGetNetID(conn_, ("127.0.0.1." + m.name).substr(0, kNameMax).c_str(), &type, netId, parm), NO_ERROR);
    EXPECT_EQ(type, 'T');
    EXPECT_STREQ(parm, "6000");
}

} // namespace

namespace {

// A processor that answers the stop request with the given code, and goes on
// receiving (so that ends of sessions are acknowledged) until told to stop.
void AnswerStop(ISOSERVER *srv, uint16_t answer, const std::atomic<bool> &done)
{
    while (!done) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (IsoReceive(srv, 50, &msg, &cb, &from) != NO_ERROR || !msg)
            continue;
        Control c;
        const bool stop = DecodeControl(msg, cb, c) && c.code == kNtcStopProcessor;
        (void)IsoFreeMsg(srv, msg);
        if (!stop)
            continue;
        auto *a = static_cast<uint8_t *>(IsoAllocMsg(from, LLS_MSG_APPL, kControlSize));
        EncodeControl(a, {answer, "00000000", 0});
        if (IsoSend(from, 0, kControlSize, a, ISO_SEND_WHOLE) != NO_ERROR)
            (void)IsoFreeMsg(from, a);
    }
}

TEST_F(Consumer, ConsumeProcessorStopsADormantProcessorThatAnswers)
{
    struct Case {
        uint16_t answer;
        APIRET rc;
        FakePool::State after;
    };
    for (const Case &c : {Case{kNtcStopProcessor, 0, FakePool::Inanimate}, Case{kNtcReady, 7474, FakePool::Dormant}}) {
        SCOPED_TRACE(c.answer);
        pool_.Add("00000000", me_, FakePool::Dormant);
        ISOSERVER *srv = nullptr;
        ASSERT_EQ(IsoInitServer(conn_, "LIBT00000000", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv), NO_ERROR);
        std::atomic<bool> done{false};
        std::thread processor([&] { AnswerStop(srv, c.answer, done); });
        char name[] = "LIBT00000000";
        ISOSESSION *s = nullptr;
        ASSERT_EQ(IsoInitClient2(conn_, name, nullptr, 1, 0, 0, &s, ISO_PRIORITY_NONE, 10000), NO_ERROR);
        EXPECT_EQ(LLsConsumeProcessor(nullptr, "Distributor", &pool_, conn_, s, "00000000"), c.rc);
        EXPECT_EQ(pool_.StateOf("00000000"), c.after);
        if (c.rc != 0)
            (void)IsoEndClient(conn_, s);
        done = true;
        processor.join();
        (void)IsoEndServer(conn_, srv);
    }
}

} // namespace
