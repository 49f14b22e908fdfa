// Runs of the utilities server against the real library server of the test kit, on SQLite
// and PostgreSQL: each run's own library session, and its start, end and outcome records
// arriving in the library as events, with stand-in steps for the utilities' work. An
// offscreen window is told of each run's end.
#include "syskit.h"
#include "utfake.h"
#include "utnotice.h"

#include <string>

namespace kqz::syskit {
namespace {

constexpr int16_t kLibraryServer = 1;

class UtilityRuns : public SystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.indexClass = false;
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Fake().InstallSteps();
        ASSERT_TRUE(window_.Open());
        ASSERT_EQ(UtilConnect(&conn_, "UTILITIES"), NO_ERROR);
    }
    void TearDown() override
    {
        Fake().Release();
        if (conn_) {
            EXPECT_EQ(UtilTerminate(conn_), NO_ERROR);
        }
        EXPECT_EQ(UtilExecutionCount(), 0);
        Fake().Uninstall();
        window_.Close();
        SystemTest::TearDown();
    }
    APIRET Run(const char *server, int16_t kind)
    {
        const char *pw = system_.adminPassword().c_str();
        return UtilScheduleExecution(conn_, server, kLibraryServer, kind, UTIL_RUN_ONCE, kLibrary, kAdmin, pw, kAdmin,
                                     pw, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, window_.hwnd());
    }
    // The run's usage records in the library's events: by server name (their location),
    // kind code (their code), message (their measure) and, when given, a text of their data.
    int64_t Records(const char *server, ULONG kindCode, ULONG message = 0, const char *text = nullptr) const
    {
        std::string sql = "SELECT COUNT(*) FROM QDTEVENTS WHERE LOCATION = '" + std::string(server) +
                          "' AND EVENTCODE = " + std::to_string(kindCode);
        if (message)
            sql += " AND MEASURE = " + std::to_string(message);
        if (text)
            sql += " AND EVENTDATA LIKE '%" + std::string(text) + "%'";
        return system_.LibraryNumber(sql);
    }
    NoticeWindow window_;
    PUTILCONNECTION conn_ = nullptr;
};

TEST_P(UtilityRuns, EachRunRecordsItsStartEndAndOutcomeInTheLibrary)
{
    struct Case {
        const char *server;
        int16_t kind;
        ULONG kindCode;
        APIRET step;
        bool stop;
        ULONG result;
    };
    const Case cases[] = {
        {"LIBSRV1", UTIL_STATS, UTIL_KIND_CODE_STATS, NO_ERROR, false, UTIL_RESULT_COMPLETED},
        {"LIBSRV2", UTIL_ACTLOG, UTIL_KIND_CODE_ACTLOG, 8021, false, UTIL_RESULT_FAILED},
        {"LIBSRV3", UTIL_EXPIRED, UTIL_KIND_CODE_EXPIRED, NO_ERROR, true, UTIL_RESULT_STOPPED},
    };
    for (const Case &c : cases) {
        {
            std::lock_guard lk(Fake().lock);
            Fake().stepCode = c.step;
            Fake().stepsPerRun = c.stop ? 100 : 1;
            Fake().held = c.stop;
        }
        ASSERT_EQ(Run(c.server, c.kind), NO_ERROR) << c.server;
        if (c.stop) {
            ASSERT_TRUE(
                Fake().WaitFor([&] { return !Fake().calls.empty() && Fake().calls.back().server == c.server; }));
            EXPECT_EQ(UtilStopExecution(conn_, c.server, c.kind), NO_ERROR);
            Fake().Release();
        }
        ASSERT_TRUE(window_.Await(c.server, UTIL_WM_ENDED)) << c.server << system_.Logs();
        EXPECT_EQ(NoticeWindow::Seen().back().result, c.result) << c.server << system_.Logs();
        // Start and end with the universal time, then the outcome: three records a run.
        EXPECT_EQ(Records(c.server, c.kindCode, UTIL_RECORD_START, "-GMT "), 1) << c.server;
        EXPECT_EQ(Records(c.server, c.kindCode, UTIL_RECORD_END, "-GMT "), 1) << c.server;
        EXPECT_EQ(Records(c.server, c.kindCode, c.result), 1) << c.server;
        EXPECT_EQ(Records(c.server, c.kindCode), 3) << c.server;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, UtilityRuns, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
