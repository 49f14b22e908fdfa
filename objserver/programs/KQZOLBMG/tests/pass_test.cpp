// Migration passes in one process, on both backends: the control block is
// loaded from the database's configuration, the catalogue holds due objects
// of several management classes, and the moves only record which candidate
// reached them (and leave their units of work open, as a careless move
// would), so that the pass's query, classification, order, dispatch, poll
// and the end of each candidate's unit of work show.
#include "kqzcmn.h"
#include "kqzlbco.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbload.h"
#include "kqzlbproc.h"
#include "kqzlbtrace.h"
#include "kqzolbde.h"
#include "migpass.h"
#include "osdbtest.h"
#include "stagetest.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using kqz::mig::MigrationAction;
using kqz::mig::MigrationActions;
using kqz::mig::MigrationPass;

// Beside the destager's definitions: a second local storage class 5 with its
// volume VOLF, and
// management classes 10 (class 4 for 5 days, then class 5), 11 (class 4,
// staged every 7 days three times), 12 (to class 3 after 10 days) and 13
// (10 days, but no next class).
const char *const kClasses[] = {
    "INSERT INTO BASE_STORAGECLASS VALUES (5, 'SECOND', 1, 0, ' ', ' ', ' ', 50)",
    "INSERT INTO BASE_STGCLSDEV VALUES (5, 1)",
    "INSERT INTO BASE_STGGRPCLASS VALUES (1, 5)",
    "INSERT INTO BASE_VOLUMES VALUES (11, 'VOLF', 43982, 5, 1000000000, 900000000, 0, 1, 'A', 2, '2026-01-01', ' ')",
    "INSERT INTO BASE_STGGRPVOLUME VALUES (1, 11)",
    "INSERT INTO BASE_MGTCLASS VALUES (10, 'TWOSTEP', 0, 0, 100)",
    "INSERT INTO BASE_MGTTRANS VALUES (10, 1, 4, 101, 5, 0, 0)",
    "INSERT INTO BASE_MGTTRANS VALUES (10, 2, 5, 102, 30, 0, 0)",
    "INSERT INTO BASE_MGTCLASS VALUES (11, 'STAGED', 0, 0, 110)",
    "INSERT INTO BASE_MGTTRANS VALUES (11, 1, 4, 111, 400, 7, 3)",
    "INSERT INTO BASE_MGTCLASS VALUES (12, 'CHANGE', 10, 3, 120)",
    "INSERT INTO BASE_MGTTRANS VALUES (12, 1, 4, 121, 400, 0, 0)",
    "INSERT INTO BASE_MGTCLASS VALUES (13, 'NONEXT', 10, 0, 130)",
    "INSERT INTO BASE_MGTTRANS VALUES (13, 1, 4, 131, 400, 0, 0)",
};

std::string DaysAgo(int days)
{
    char date[LBS_DATE_LEN + 1] = {};
    CmnCTimeToDBMDate(static_cast<int32_t>(std::time(nullptr) - static_cast<std::time_t>(days) * 86400), date);
    return std::string(date, LBS_DATE_LEN);
}

class MigrationPassTest : public StageDbTest {
protected:
    MigrationPassTest() : StageDbTest("MGPDB") {}
    void SetUp() override
    {
        StageDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char *s : kClasses)
            ASSERT_EQ(Sql(s), 0) << s;
        ASSERT_EQ(LbsAllocateControl("MGP", &control), NO_ERROR);
        uint16_t processors = 0;
        ASSERT_EQ(LbsQuerySMSTables(control, &processors, "CFG1"), 0u);
        pass.control = control;
        pass.actions = &actions;
        pass.windowRunOut = [] { return false; };
        auto record = [this](const char *kind) -> MigrationAction {
            return [this, kind](const LBS_MIGRATION_RECORD &r, LBS_OBJECTROW &row) -> uint16_t {
                calls.push_back(std::string(row.szObjectName) + ":" + kind);
                if (onCall)
                    onCall(r);
                return 0;
            };
        };
        actions = {record("discard"), record("mgtClass"),   record("stgClass"),
                   record("stage"),   record("reevaluate"), nullptr};
    }
    void TearDown() override
    {
        unsetenv("KQZDISCARD");
        if (control)
            LbsDeallocateControl(control);
        StageDbTest::TearDown();
    }
    // A due object (action date today) of the classes and status, its days
    // in its management and storage class behind it.
    static void Due(const std::string &name, int16_t mgt, int16_t cls, char status, int mgtDays, int stgDays)
    {
        ASSERT_EQ(LbsCatalogStoredObject(name.c_str(), 100, kCollection, mgt, cls, 0), 0) << name;
        ASSERT_EQ(LbsCommitUnitOfWork(), 0);
        ASSERT_EQ(Sql(std::string("UPDATE BASE_OBJECTS SET OBJ_STATUS = '") + status +
                      "', OBJ_VOLUMEID = 10, OBJ_ACTIONDATE = '" + DaysAgo(0) + "', OBJ_MGTCLASSDATE = '" +
                      DaysAgo(mgtDays) + "', OBJ_STGCLASSDATE = '" + DaysAgo(stgDays) + "' WHERE OBJ_OBJECTNAME = '" +
                      name + "'"),
                  0)
            << name;
    }
    uint16_t Pass()
    {
        shutdown = disabled = 0;
        reply = nullptr;
        return LbsPerformMigrations(pass, &shutdown, &disabled, &reply);
    }
    static std::vector<std::string> Sorted(std::vector<std::string> v)
    {
        std::sort(v.begin(), v.end());
        return v;
    }

    LBS_CONTROL *control = nullptr;
    MigrationActions actions;
    MigrationPass pass;
    std::vector<std::string> calls;
    std::function<void(const LBS_MIGRATION_RECORD &)> onCall;
    ULONG shutdown = 0, disabled = 0;
    HISO reply = nullptr;
};

TEST_P(MigrationPassTest, EachCandidateReachesTheMoveOfItsTypeOnceAndEndsItsUnitOfWork)
{
    const struct {
        const char *name;
        int16_t mgt, cls;
        char status;
        int mgtDays, stgDays;
        const char *move; // "" when no move is made
    } cases[] = {
        {"A.MGT.1", 12, 4, 'A', 20, 20, "mgtClass"},
        {"B.STG.1", 10, 4, 'A', 10, 10, "stgClass"},
        {"C.DAY0.1", 11, 4, 'A', 0, 0, "stage"},
        {"C.DAY7.1", 11, 4, 'A', 7, 7, "stage"},
        {"C.DAY8.1", 11, 4, 'S', 8, 8, "reevaluate"},
        {"C.DAY21.1", 11, 4, 'A', 21, 21, "stage"},
        {"C.DAY28.1", 11, 4, 'A', 28, 28, "reevaluate"},
        {"D.GONE.1", 3, 4, 'D', 0, 0, "discard"},
        {"E.LAST.1", 3, 4, 'A', 100, 100, "reevaluate"},
        {"F.REMOTE.1", 8, 6, 'A', 0, 0, ""},
        {"F.REMOTE.2", 8, 6, 'A', 0, 0, ""},
        {"G.NOCLASS.1", 77, 4, 'A', 0, 0, ""},
        {"H.NEW.1", 3, 4, 'U', 0, 0, ""},
        {"I.NONEXT.1", 13, 4, 'A', 50, 0, "reevaluate"},
        {"J.NODAYS.1", 3, 4, 'A', 500, 0, "reevaluate"},
    };
    std::vector<std::string> expected;
    for (const auto &c : cases) {
        ASSERT_NO_FATAL_FAILURE(Due(c.name, c.mgt, c.cls, c.status, c.mgtDays, c.stgDays));
        if (*c.move)
            expected.push_back(std::string(c.name) + ":" + c.move);
    }
    // The operator hears of each object that could not be classified.
    constexpr uint32_t kWindow = 4545;
    HQUEUE operatorQueue = 0;
    ASSERT_EQ(LbsCreateOperatorMsgQueue(kWindow, &operatorQueue), NO_ERROR);
    pass.hwndMonitor = kWindow;
    pass.pidMonitor = DosQueryPid();
    // Batches of two: the resume key carries each batch on after the last.
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(Sorted(calls), Sorted(expected));
    std::vector<std::string> told;
    for (char *text = nullptr; LbsTakeOperatorMsg(operatorQueue, &text) == NO_ERROR; text = nullptr) {
        const std::string line = text;
        DosFreeMem(text);
        told.push_back(line.substr(line.find("Object ")));
    }
    EXPECT_EQ(Sorted(told), (std::vector<std::string>{
                                "Object G.NOCLASS.1 could not be classified: collection 1, storage class 4, code 9878.",
                                "Object H.NEW.1 could not be classified: collection 1, storage class 4, code 9884."}));
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0) << "every candidate's unit of work was ended";
}

TEST_P(MigrationPassTest, ARemoteFailureSuspendsRemoteCandidatesForThePassWhileLocalOnesGoOn)
{
    ASSERT_NO_FATAL_FAILURE(Due("A.RE.1", 3, 4, 'A', 1, 1));
    ASSERT_NO_FATAL_FAILURE(Due("F.REMOTE.1", 8, 6, 'A', 0, 0));
    ASSERT_NO_FATAL_FAILURE(Due("F.REMOTE.2", 8, 6, 'A', 0, 0));
    ASSERT_NO_FATAL_FAILURE(Due("Z.RE.1", 3, 4, 'A', 1, 1));
    const struct {
        uint16_t answer; // the remote move's
        size_t remoteCalls;
    } cases[] = {{LBS_RC_ISO_FAILED, 1}, {LBS_RC_REMOTE_REFUSED, 1}, {0, 2}, {LBS_RC_INTERNAL, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer);
        std::vector<std::string> remote;
        actions.remote = [&](const LBS_MIGRATION_RECORD &r, LBS_OBJECTROW &) -> uint16_t {
            remote.push_back(r.object.szObjectName);
            EXPECT_EQ(r.usRemoteServer, 2);
            return c.answer;
        };
        calls.clear();
        EXPECT_EQ(Pass(), 0);
        EXPECT_EQ(remote.size(), c.remoteCalls) << "each pass tries the remote candidates anew";
        EXPECT_EQ(Sorted(calls), (std::vector<std::string>{"A.RE.1:reevaluate", "Z.RE.1:reevaluate"}));
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    }
    // Without a remote move a remote candidate is left due and suspends the others.
    actions.remote = nullptr;
    calls.clear();
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(Sorted(calls), (std::vector<std::string>{"A.RE.1:reevaluate", "Z.RE.1:reevaluate"}));
}

TEST_P(MigrationPassTest, ABatchTakesCandidatesWithoutATargetFirstThenByTarget)
{
    // Batches of two in name order; within each the one without a target
    // goes first.
    ASSERT_NO_FATAL_FAILURE(Due("A.STG.1", 10, 4, 'A', 10, 10));
    ASSERT_NO_FATAL_FAILURE(Due("B.RE.1", 3, 4, 'A', 1, 1));
    ASSERT_NO_FATAL_FAILURE(Due("C.STG.1", 10, 4, 'A', 10, 10));
    ASSERT_NO_FATAL_FAILURE(Due("D.RE.1", 3, 4, 'A', 1, 1));
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"B.RE.1:reevaluate", "A.STG.1:stgClass", "D.RE.1:reevaluate",
                                               "C.STG.1:stgClass"}));
}

TEST_P(MigrationPassTest, DiscardedObjectsAreNoCandidatesWhileTheSettingSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(Due("D.GONE.1", 3, 4, 'D', 0, 0));
    setenv("KQZDISCARD", "1", 1);
    EXPECT_EQ(Pass(), 0);
    EXPECT_TRUE(calls.empty());
    unsetenv("KQZDISCARD");
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"D.GONE.1:discard"}));
}

TEST_P(MigrationPassTest, AnObjectDiscardedAfterTheQueryIsDiscarded)
{
    ASSERT_NO_FATAL_FAILURE(Due("A.RE.1", 3, 4, 'A', 1, 1));
    ASSERT_NO_FATAL_FAILURE(Due("B.RE.1", 3, 4, 'A', 1, 1));
    // Both are classified before the first move; B is discarded meanwhile.
    onCall = [&](const LBS_MIGRATION_RECORD &) {
        if (calls.size() == 1) {
            ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_STATUS = 'D' WHERE OBJ_OBJECTNAME = 'B.RE.1'"), 0);
        }
    };
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"A.RE.1:reevaluate", "B.RE.1:discard"}));
}

TEST_P(MigrationPassTest, AWindowThatHasRunOutStopsThePass)
{
    ASSERT_NO_FATAL_FAILURE(Due("A.RE.1", 3, 4, 'A', 1, 1));
    ASSERT_NO_FATAL_FAILURE(Due("B.RE.1", 3, 4, 'A', 1, 1));
    ASSERT_NO_FATAL_FAILURE(Due("C.RE.1", 3, 4, 'A', 1, 1));
    pass.windowRunOut = [] { return true; };
    EXPECT_EQ(Pass(), 0);
    EXPECT_TRUE(calls.empty()) << "a run-out window handles nothing";
    // Running out after the first move: checked before each candidate.
    pass.windowRunOut = [&] { return !calls.empty(); };
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"A.RE.1:reevaluate"}));
}

// The migrator's endpoint in this process, and a session to it as the
// monitor's: the endpoint's receive accepts the session, so it is opened
// from another thread while this one serves the endpoint.
class MigrationPassPoll : public MigrationPassTest {
protected:
    void SetUp() override
    {
        MigrationPassTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(LbsIsoConnect("MGPTEST", &conn), 0);
        ASSERT_EQ(LbsIsoInitServer("MGPSRVMIGRATOR", conn, &endpoint), 0);
        std::atomic<bool> opened{false};
        uint16_t rc = 1;
        std::thread opener([&] {
            rc = LbsIsoInitClient("MGPSRVMIGRATOR", conn, &monitor);
            opened = true;
        });
        while (!opened) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (LbsIsoReceive(endpoint, &msg, &cb, 50, &from) == 0 && msg)
                LbsIsoDeallocateMsg(endpoint, msg);
        }
        opener.join();
        ASSERT_EQ(rc, 0);
        pass.endpoint = endpoint;
    }
    void TearDown() override
    {
        if (monitor)
            IsoDeferredEndClient(conn, monitor, 0);
        if (endpoint)
            LbsIsoEndServer(conn, endpoint);
        if (conn)
            LbsIsoDisconnect(conn);
        RunProgram("KQZOLIIK");
        MigrationPassTest::TearDown();
    }

    ISOCONNECTION *conn = nullptr;
    ISOSERVER *endpoint = nullptr;
    ISOSESSION *monitor = nullptr;
};

TEST_P(MigrationPassPoll, ADisableOrShutdownTakenBetweenCandidatesStopsThePass)
{
    ASSERT_NO_FATAL_FAILURE(Due("A.RE.1", 3, 4, 'A', 1, 1));
    ASSERT_NO_FATAL_FAILURE(Due("B.RE.1", 3, 4, 'A', 1, 1));
    const struct {
        uint16_t opcode;
        ULONG shutdown, disabled;
    } cases[] = {{LBSOPCODE_MIGRATOR_DISABLE, 0, 1}, {LBSOPCODE_SHUTDOWN, 1, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.opcode);
        calls.clear();
        // The monitor's message arrives while the first candidate is moved.
        onCall = [&](const LBS_MIGRATION_RECORD &) { ASSERT_EQ(LbsNotifyProcess(monitor, "MONITOR", c.opcode), 0); };
        EXPECT_EQ(Pass(), 0);
        EXPECT_EQ(calls, (std::vector<std::string>{"A.RE.1:reevaluate"})) << "stopped before the next candidate";
        EXPECT_EQ(shutdown, c.shutdown);
        EXPECT_EQ(disabled, c.disabled);
        EXPECT_EQ(reply != nullptr, c.shutdown == 1) << "a shutdown's sender is handed back for the echo";
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_CLAIMS"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, MigrationPassTest, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, MigrationPassPoll, KQZ_DB_BACKENDS, BackendName);

} // namespace
