// The utilities server with stand-in steps: runs that collide, stops, clears and the end of
// the server while runs work, as an offscreen window of the window layer is told of them.
#include "fixture.h"
#include "utfake.h"
#include "utnotice.h"

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

int64_t g_now;
int64_t SetNow()
{
    return g_now;
}

constexpr ULONG kNoticeStarted = UTIL_WM_STARTED, kNoticeEnded = UTIL_WM_ENDED;
constexpr int16_t kLibraryServer = 1;

class Server : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("TZ", "UTC", 1); // the set clock's days have 24 hours
        tzset();
        Fake().Install();
        ASSERT_TRUE(window_.Open());
        hwnd_ = window_.hwnd();
        ASSERT_EQ(UtilConnect(&conn_, "UTILITIES"), NO_ERROR);
    }
    void TearDown() override
    {
        Fake().Release();
        if (conn_) {
            EXPECT_EQ(UtilTerminate(conn_), NO_ERROR);
        }
        EXPECT_EQ(UtilExecutionCount(), 0);
        EXPECT_EQ(Fake().SessionsOpen(), 0);
        Fake().Uninstall();
        UtilSetClock(nullptr);
        UtilSetTimerScale(0);
        window_.Close();
        FreshRoot::TearDown();
    }
    template <class Pred>
    bool PumpUntil(Pred pred, std::chrono::milliseconds limit = 20s)
    {
        return window_.PumpUntil(pred, limit);
    }
    static size_t Count(const std::string &server, ULONG msg) { return NoticeWindow::Count(server, msg); }
    bool AwaitNotice(const std::string &server, ULONG msg, size_t n = 1) { return window_.Await(server, msg, n); }
    APIRET RunOnce(const char *server, int16_t kind)
    {
        return UtilScheduleExecution(conn_, server, kLibraryServer, kind, UTIL_RUN_ONCE, "LIBSRV1", "ADMIN", "PW1",
                                     "FLOWER", "PW2", 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, hwnd_);
    }
    // Daily at 22:00 with a window of four hours, on a clock at 01:00: its window is open.
    APIRET DailyInItsWindow(const char *server, int16_t kind, int32_t restart)
    {
        return UtilScheduleExecution(conn_, server, kLibraryServer, kind, UTIL_RUN_SCHEDULED, "LIBSRV1", "ADMIN", "PW1",
                                     "FLOWER", "PW2", UTIL_SCHED_DAILY, 0, 0, 22, 0, 4 * 3600, restart, 0, 0, nullptr,
                                     hwnd_);
    }
    static void SetClock(int year, int month, int day, int hour)
    {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        g_now = UtilFromLocal(t);
        UtilSetClock(SetNow);
    }
    static void SetClockAtOne()
    {
        SetClock(2026, 3, 10, 1);
        UtilSetTimerScale(10000); // ten seconds of delay pass in 100 ms
    }
    static bool StepsEntered(const std::string &server, size_t n)
    {
        return Fake().WaitFor([&] {
            size_t k = 0;
            for (const auto &c : Fake().calls)
                k += c.server == server;
            return k >= n;
        });
    }
    NoticeWindow window_;
    HWND hwnd_ = 0;
    PUTILCONNECTION conn_ = nullptr;
};

TEST_F(Server, ARunningUtilityRefusesASecondRunAndStopsOnRequest)
{
    Fake().Hold();
    Fake().stepsPerRun = 100;
    ASSERT_EQ(RunOnce("LIBSRV1", UTIL_STATS), NO_ERROR);
    ASSERT_TRUE(AwaitNotice("LIBSRV1", kNoticeStarted));
    ASSERT_TRUE(StepsEntered("LIBSRV1", 1));
    EXPECT_EQ(RunOnce("LIBSRV1", UTIL_STATS), UTIL_RC_RUNNING);
    EXPECT_EQ(UtilStopExecution(conn_, "LIBSRV1", UTIL_REORG), UTIL_RC_NOT_RUNNING);
    EXPECT_EQ(UtilStopExecution(conn_, "LIBSRV2", UTIL_STATS), UTIL_RC_NOT_RUNNING);
    EXPECT_EQ(UtilStopExecution(conn_, "LIBSRV1", UTIL_STATS), NO_ERROR);
    Fake().Release();
    ASSERT_TRUE(AwaitNotice("LIBSRV1", kNoticeEnded));

    // One run: its step once without and once with the stop flag.
    const auto calls = Fake().Calls("LIBSRV1");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].stop);
    EXPECT_TRUE(calls[1].stop);
    EXPECT_EQ(Fake().Messages("LIBSRV1"),
              (std::vector<ULONG>{UTIL_RECORD_START, UTIL_RECORD_END, UTIL_RESULT_STOPPED}));
    {
        std::lock_guard lk(Fake().lock);
        const auto &r = Fake().records;
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[0].kindCode, UTIL_KIND_CODE_STATS);
        EXPECT_TRUE(r[0].text.ends_with("-GMT")) << r[0].text;
        EXPECT_EQ(r[0].text.size(), 30u) << r[0].text;
        EXPECT_TRUE(r[0].endTrans);
        EXPECT_FALSE(r[1].endTrans);
        EXPECT_TRUE(r[2].text.empty());
        EXPECT_TRUE(r[2].endTrans);
        EXPECT_EQ(Fake().opened, 1);
    }
    ASSERT_EQ(NoticeWindow::Seen().size(), 2u);
    EXPECT_EQ(NoticeWindow::Seen()[0].msg, kNoticeStarted);
    EXPECT_EQ(NoticeWindow::Seen()[0].kind, UTIL_STATS);
    EXPECT_EQ(NoticeWindow::Seen()[0].result, 0u);
    EXPECT_EQ(NoticeWindow::Seen()[1].msg, kNoticeEnded);
    EXPECT_EQ(NoticeWindow::Seen()[1].result, UTIL_RESULT_STOPPED);
}

// A run ends with its outcome whether or not the outcome's record could be written; a run
// that cannot begin ends with the code it failed with.
TEST_F(Server, TheEndedNoticeCarriesTheRunsOutcome)
{
    struct Case {
        const char *what;
        APIRET open, step, record;
        ULONG result;
        std::vector<ULONG> records;
    };
    const std::vector<ULONG> full = {UTIL_RECORD_START, UTIL_RECORD_END};
    const Case cases[] = {
        {"completed", 0, 0, 0, UTIL_RESULT_COMPLETED, {UTIL_RECORD_START, UTIL_RECORD_END, UTIL_RESULT_COMPLETED}},
        {"completed, its outcome not recorded",
         0,
         0,
         8077,
         UTIL_RESULT_COMPLETED,
         {UTIL_RECORD_START, UTIL_RECORD_END, UTIL_RESULT_COMPLETED}},
        {"a step failed", 0, 8021, 0, UTIL_RESULT_FAILED, {UTIL_RECORD_START, UTIL_RECORD_END, UTIL_RESULT_FAILED}},
        {"no library session", 9123, 0, 0, 9123, {}},
    };
    size_t n = 0;
    for (const Case &c : cases) {
        {
            std::lock_guard lk(Fake().lock);
            Fake().records.clear();
            Fake().openCode = c.open;
            Fake().stepCode = c.step;
            Fake().recordCode = c.record;
        }
        ASSERT_EQ(RunOnce("LIBSRV1", UTIL_ACTLOG), NO_ERROR) << c.what;
        ++n;
        ASSERT_TRUE(AwaitNotice("LIBSRV1", kNoticeEnded, n)) << c.what;
        EXPECT_EQ(NoticeWindow::Seen().back().result, c.result) << c.what;
        EXPECT_EQ(Fake().Messages("LIBSRV1"), c.records) << c.what;
        EXPECT_EQ(Fake().SessionsOpen(), 0) << c.what;
    }
}

// A clear lets the run in progress finish and frees its execution instead of scheduling it
// again; until then the execution restarts within its window.
TEST_F(Server, AClearLetsTheRunFinishAndEndsItsExecution)
{
    SetClockAtOne();
    ASSERT_EQ(DailyInItsWindow("LIBSRV2", UTIL_STATS, 60), NO_ERROR);
    ASSERT_TRUE(AwaitNotice("LIBSRV2", kNoticeEnded, 2)); // started after 10 s and restarted 60 s later
    EXPECT_EQ(UtilExecutionCount(), 1);
    Fake().Hold();
    ASSERT_TRUE(AwaitNotice("LIBSRV2", kNoticeStarted, 3));
    ASSERT_TRUE(StepsEntered("LIBSRV2", 3));
    EXPECT_EQ(UtilClearScheduledExecutions(conn_, "ANYNAME", -1), NO_ERROR);
    EXPECT_EQ(UtilExecutionCount(), 1); // the running one
    Fake().Release();
    ASSERT_TRUE(AwaitNotice("LIBSRV2", kNoticeEnded, 3));
    EXPECT_EQ(NoticeWindow::Seen().back().result, UTIL_RESULT_COMPLETED);
    EXPECT_TRUE(PumpUntil([] { return UtilExecutionCount() == 0; }, 5s));
    // Nothing starts again (a restart was due 600 ms later).
    PumpUntil([] { return false; }, 1500ms);
    EXPECT_EQ(Count("LIBSRV2", kNoticeStarted), 3u);
}

// An execution whose time comes while a run of its name and kind works waits for its next
// time, and starts once that run has ended.
TEST_F(Server, AScheduledStartWaitsForTheRunOfItsNameAndKind)
{
    SetClockAtOne();
    Fake().Hold();
    ASSERT_EQ(RunOnce("LIBSRV1", UTIL_STATS), NO_ERROR);
    ASSERT_TRUE(AwaitNotice("LIBSRV1", kNoticeStarted));
    ASSERT_EQ(DailyInItsWindow("LIBSRV1", UTIL_STATS, 0), NO_ERROR);
    PumpUntil([] { return false; }, 500ms); // its time came, several times
    EXPECT_EQ(Count("LIBSRV1", kNoticeStarted), 1u);
    EXPECT_EQ(UtilExecutionCount(), 2);
    Fake().Release();
    ASSERT_TRUE(AwaitNotice("LIBSRV1", kNoticeEnded, 2));
    EXPECT_EQ(Count("LIBSRV1", kNoticeStarted), 2u);
    // It has had its window: the next start is tonight's.
    EXPECT_EQ(UtilExecutionCount(), 1);
}

// A run still working when its window has passed is stopped there when its execution says
// so, and otherwise runs to its end.
TEST_F(Server, ARunStopsAtItsWindowsEndOnlyWhenItsExecutionSaysSo)
{
    struct Case {
        const char *server;
        uint16_t stopAtEnd;
        ULONG result;
        size_t calls;
    };
    const Case cases[] = {{"LIBSRV1", 1, UTIL_RESULT_STOPPED, 2}, {"LIBSRV2", 0, UTIL_RESULT_COMPLETED, 3}};
    for (const Case &c : cases) {
        SetClockAtOne();
        Fake().Hold();
        Fake().stepsPerRun = 3;
        // Yesterday 22:00 for three hours and a minute: a minute of it is left.
        ASSERT_EQ(UtilScheduleExecution(conn_, c.server, kLibraryServer, UTIL_STATS, UTIL_RUN_SCHEDULED, "LIBSRV1",
                                        "ADMIN", "PW1", "FLOWER", "PW2", UTIL_SCHED_DAILY, 0, 0, 22, 0, 3 * 3600 + 60,
                                        0, c.stopAtEnd, 0, nullptr, hwnd_),
                  NO_ERROR)
            << c.server;
        ASSERT_TRUE(StepsEntered(c.server, 1)) << c.server;
        g_now += 120;
        Fake().Release();
        ASSERT_TRUE(AwaitNotice(c.server, kNoticeEnded)) << c.server;
        EXPECT_EQ(NoticeWindow::Seen().back().result, c.result) << c.server;
        const auto calls = Fake().Calls(c.server);
        EXPECT_EQ(calls.size(), c.calls) << c.server;
        EXPECT_EQ(calls.back().stop, c.stopAtEnd == 1) << c.server;
    }
}

// The 31st of a 30-day month falls on the next month's first day: that start is skipped,
// and the execution waits for the 31st itself.
TEST_F(Server, AMonthlyStartCarriedIntoTheNextMonthIsSkipped)
{
    SetClock(2026, 4, 15, 12);
    UtilSetTimerScale(1); // a day of delay passes in 86 ms
    ASSERT_EQ(UtilScheduleExecution(conn_, "LIBSRV1", kLibraryServer, UTIL_STATS, UTIL_RUN_SCHEDULED, "LIBSRV1",
                                    "ADMIN", "PW1", "FLOWER", "PW2", UTIL_SCHED_MONTHLY, 0, 31, 3, 0, 0, 0, 0, 0,
                                    nullptr, hwnd_),
              NO_ERROR);
    SetClock(2026, 5, 1, 3); // the time comes on 1 May, some 1.4 s from now
    PumpUntil([] { return false; }, 2500ms);
    EXPECT_EQ(Count("LIBSRV1", kNoticeStarted), 0u);
    EXPECT_EQ(UtilExecutionCount(), 1);
    SetClock(2026, 5, 31, 3); // the next comes on 31 May, 2.6 s after the first
    ASSERT_TRUE(AwaitNotice("LIBSRV1", kNoticeEnded));
    EXPECT_EQ(NoticeWindow::Seen().back().result, UTIL_RESULT_COMPLETED);
}

TEST_F(Server, TerminateStopsTheRunsAndAnswersAfterTheirEnds)
{
    Fake().Hold();
    Fake().stepsPerRun = 100;
    ASSERT_EQ(RunOnce("LIBSRV1", UTIL_STATS), NO_ERROR);
    ASSERT_EQ(RunOnce("LIBSRV2", UTIL_ACTLOG), NO_ERROR);
    ASSERT_TRUE(StepsEntered("LIBSRV1", 1));
    ASSERT_TRUE(StepsEntered("LIBSRV2", 1));
    std::atomic<bool> done{false};
    APIRET rc = 99;
    PUTILCONNECTION conn = conn_;
    conn_ = nullptr;
    std::thread t([&] {
        rc = UtilTerminate(conn);
        done = true;
    });
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(done);
    Fake().Release();
    t.join();
    EXPECT_EQ(rc, NO_ERROR);
    // Both ended notices were posted before the answer.
    PumpUntil([] { return false; }, 0ms);
    for (const char *server : {"LIBSRV1", "LIBSRV2"}) {
        EXPECT_EQ(Count(server, kNoticeEnded), 1u) << server;
        EXPECT_EQ(Fake().Messages(server).back(), UTIL_RESULT_STOPPED) << server;
        EXPECT_TRUE(Fake().Calls(server).back().stop) << server;
    }
    for (const Notice &n : NoticeWindow::Seen()) {
        if (n.msg == kNoticeEnded) {
            EXPECT_EQ(n.result, UTIL_RESULT_STOPPED);
        }
    }
}

// A server whose request loop fails stops its runs and waits for them before it ends; the
// connection's next call is answered, not left waiting.
TEST_F(Server, AFailedServerStopsItsRunsBeforeItEnds)
{
    Fake().Hold();
    Fake().stepsPerRun = 100;
    ASSERT_EQ(RunOnce("LIBSRV1", UTIL_STATS), NO_ERROR);
    ASSERT_TRUE(StepsEntered("LIBSRV1", 1));
    UTILMSG *stray = nullptr;
    ASSERT_EQ(UtilBuildMessage(0, UTIL_MSG_FINISHED, &stray, "NOSUCH", UTIL_STATS, 0), NO_ERROR);
    ASSERT_EQ(UtilSendMsg(conn_->pServerQueue, stray, UTIL_MSG_LEN), NO_ERROR);
    std::this_thread::sleep_for(200ms);
    Fake().Release();
    ASSERT_TRUE(AwaitNotice("LIBSRV1", kNoticeEnded));
    EXPECT_EQ(NoticeWindow::Seen().back().result, UTIL_RESULT_STOPPED);
    EXPECT_TRUE(Fake().Calls("LIBSRV1").back().stop);
    EXPECT_NE(UtilTerminate(conn_), NO_ERROR);
    conn_ = nullptr;
}

// The test setting that makes a connection's server refuse its clears: read as a
// connection is made, it refuses as many clears as it says (every one without a count)
// with its code and keeps the schedule; a wrong value is refused and clears are done.
TEST_F(Server, TheClearRefusalSettingRefusesAsManyClearsAsItSays)
{
    constexpr APIRET kCode = UTIL_RC_TERMINATING;
    constexpr const char *kSetting = "KQZ_TEST_UTILCLEAR";
    struct Case {
        const char *value;
        int refused; // -1: every clear tried
    };
    const Case cases[] = {
        {"8060:2", 2}, {"8060", -1}, {"0", 0}, {"65536", 0}, {"8060:0", 0}, {"8060:", 0}, {"8060:1:2", 0}, {"x", 0},
    };
    SetClock(2026, 3, 10, 12); // tonight's 22:00 is ten hours away
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        setenv(kSetting, c.value, 1);
        PUTILCONNECTION refusing = nullptr;
        const APIRET connected = UtilConnect(&refusing, "UTILITIES");
        unsetenv(kSetting);
        ASSERT_EQ(connected, NO_ERROR);
        ASSERT_EQ(UtilScheduleExecution(refusing, "LIBSRV1", kLibraryServer, UTIL_STATS, UTIL_RUN_SCHEDULED, "LIBSRV1",
                                        "ADMIN", "PW1", "FLOWER", "PW2", UTIL_SCHED_DAILY, 0, 0, 22, 0, 4 * 3600, 0, 0,
                                        0, nullptr, hwnd_),
                  NO_ERROR);
        const int tries = c.refused < 0 ? 3 : c.refused;
        for (int i = 0; i < tries; ++i) {
            EXPECT_EQ(UtilClearScheduledExecutions(refusing, "LIBSRV1", UTIL_STATS), kCode) << i;
            EXPECT_EQ(UtilExecutionCount(), 1) << "the schedule stays";
        }
        if (c.refused >= 0) {
            EXPECT_EQ(UtilClearScheduledExecutions(refusing, "LIBSRV1", UTIL_STATS), NO_ERROR);
            EXPECT_EQ(UtilExecutionCount(), 0);
        }
        // A connection made before the setting clears as usual.
        EXPECT_EQ(UtilClearScheduledExecutions(conn_, "LIBSRV1", UTIL_STATS), NO_ERROR);
        EXPECT_EQ(UtilTerminate(refusing), NO_ERROR);
        EXPECT_EQ(UtilExecutionCount(), 0);
    }
}

} // namespace
