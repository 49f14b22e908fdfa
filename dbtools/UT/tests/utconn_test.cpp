// The client interface's checks, each in its place in the order of the checks, against a
// connected server whose runs reach only a stand-in library and stand-in steps.
#include "fixture.h"
#include "utfake.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

class Interface : public FreshRoot {
protected:
    // The fake is installed before the connection is made, so it is in place before the server can
    // start any run. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        FreshRoot::SetUp();
        Fake().Install();
        ASSERT_EQ(UtilConnect(&conn, "UTILITIES"), NO_ERROR);
        ASSERT_NE(conn, nullptr);
    }
    // The server is ended first, because the two counts are meant to show that its end leaves no
    // execution and no open session, even after tests that had schedules accepted. The fake stays
    // installed until those counts are read. The checks are EXPECTs, so a failure does not keep
    // the rest of the cleanup from running.
    void TearDown() override
    {
        EXPECT_EQ(UtilTerminate(conn), NO_ERROR);
        EXPECT_EQ(UtilExecutionCount(), 0);
        EXPECT_EQ(Fake().SessionsOpen(), 0);
        Fake().Uninstall();
        FreshRoot::TearDown();
    }
    // Set by SetUp and ended by TearDown; the tests borrow it and must not terminate it
    // themselves.
    PUTILCONNECTION conn = nullptr;
};

// Every argument of a schedule call, good as they start.
struct Call {
    bool connected = true;
    std::string server = "LIBSRV1";
    int16_t serverKind = 1, utilKind = UTIL_STATS, runType = UTIL_RUN_SCHEDULED;
    std::string lib = "LIBSRV1";
    // Plain pointers, so that a case can pass null directly. The server and library names are
    // strings and need the flags noServer and noLib for that.
    const char *user1 = "ADMIN", *password1 = "PW1", *user2 = "FLOWER", *password2 = "PW2";
    bool noServer = false, noLib = false;
    // With a daily schedule the day is not checked, so a case about days must also set the type to
    // monthly or weekly.
    uint16_t type = UTIL_SCHED_DAILY, week = 0, day = 0, hour = 22, minute = 0;
    int32_t window = 3600, restart = 0;
    uint16_t stopAtEnd = 0;
    ULONG cbParm = 0;
    std::string parm;
    // Kept apart from cbParm so that a case can give a length without bytes, or bytes with a
    // length of zero.
    bool parmGiven = false;
};

// Turns the flags into null pointers and passes everything else through unchanged. The pointers
// into the strings of c are good for the length of the call.
APIRET Schedule(PUTILCONNECTION conn, const Call &c)
{
    return UtilScheduleExecution(c.connected ? conn : nullptr, c.noServer ? nullptr : c.server.c_str(), c.serverKind,
                                 c.utilKind, c.runType, c.noLib ? nullptr : c.lib.c_str(), c.user1, c.password1,
                                 c.user2, c.password2, c.type, c.week, c.day, c.hour, c.minute, c.window, c.restart,
                                 c.stopAtEnd, c.cbParm, c.parmGiven ? c.parm.data() : nullptr, 0);
}

TEST_F(Interface, ScheduleChecksInTheirOrder)
{
    // Pairs on either side of a limit: server names may have 30 characters and user ids 26, so the
    // longer one of each pair must be refused.
    const std::string name30(30, 'S'), name31(31, 'S'), user26(26, 'U'), user27(27, 'U');
    // "KQZOUTDB.EXE LIBSRV1 reorg " is 27 characters: 229 more make the 256 the sub-server takes.
    const std::string area229 = "/" + std::string(228, 'a'), area230 = area229 + "b";
    struct Case {
        const char *what;
        // A std::function and not a plain function pointer, because some cases capture the local
        // strings above by reference.
        std::function<void(Call &)> change;
        APIRET rc;
    };
    // Most cases break one argument. Those that break two fix the order of the checks, as the code
    // returned must be that of the earlier check: run type 0 without a connection gives the run
    // type's code, so the run type is looked at before the connection. A new check needs such a
    // pair with its neighbours.
    const Case cases[] = {
        {"no connection", [](Call &c) { c.connected = false; }, UTIL_RC_NO_CONNECTION},
        {"no server name", [](Call &c) { c.noServer = true; }, UTIL_RC_SERVER_NAME},
        {"empty server name", [](Call &c) { c.server = ""; }, UTIL_RC_SERVER_NAME},
        {"31-character server name", [&](Call &c) { c.server = name31; }, UTIL_RC_SERVER_NAME},
        {"server kind 5", [](Call &c) { c.serverKind = 5; }, UTIL_RC_SERVER_KIND},
        {"server kind 0", [](Call &c) { c.serverKind = 0; }, UTIL_RC_SERVER_KIND},
        {"utility kind 5", [](Call &c) { c.utilKind = 5; }, UTIL_RC_UTIL_KIND},
        {"reorganisation on server kind 3", [](Call &c) { c.utilKind = UTIL_REORG, c.serverKind = 3; },
         UTIL_RC_KIND_COMBINATION},
        {"activity log on server kind 2", [](Call &c) { c.utilKind = UTIL_ACTLOG, c.serverKind = 2; },
         UTIL_RC_KIND_COMBINATION},
        {"no library server", [](Call &c) { c.noLib = true; }, UTIL_RC_LIB_SERVER},
        {"31-character library server", [&](Call &c) { c.lib = name31; }, UTIL_RC_LIB_SERVER},
        {"run type 0", [](Call &c) { c.runType = 0; }, UTIL_RC_RUN_TYPE},
        {"run type 0 and no connection", [](Call &c) { c.runType = 0, c.connected = false; }, UTIL_RC_RUN_TYPE},
        {"run type 3 and a bad server kind", [](Call &c) { c.runType = 3, c.serverKind = 9; }, UTIL_RC_RUN_TYPE},
        {"server kind before user id", [](Call &c) { c.serverKind = 9, c.user1 = nullptr; }, UTIL_RC_SERVER_KIND},
        {"no user id 1", [](Call &c) { c.user1 = nullptr; }, UTIL_RC_USER1},
        {"27-character user id 1", [&](Call &c) { c.user1 = user27.c_str(); }, UTIL_RC_USER1},
        {"9-character password 1", [](Call &c) { c.password1 = "PASSWORD9"; }, UTIL_RC_PASSWORD1},
        {"no user id 2", [](Call &c) { c.user2 = ""; }, UTIL_RC_USER2},
        {"no password 2", [](Call &c) { c.password2 = nullptr; }, UTIL_RC_PASSWORD2},
        {"password before schedule", [](Call &c) { c.password2 = nullptr, c.type = 9; }, UTIL_RC_PASSWORD2},
        {"monthly day 0", [](Call &c) { c.type = UTIL_SCHED_MONTHLY, c.day = 0; }, UTIL_RC_DAY},
        {"monthly day 33", [](Call &c) { c.type = UTIL_SCHED_MONTHLY, c.day = 33; }, UTIL_RC_DAY},
        {"monthly week mode day 32", [](Call &c) { c.type = UTIL_SCHED_MONTHLY, c.week = 1, c.day = 32; }, UTIL_RC_DAY},
        {"monthly week 6", [](Call &c) { c.type = UTIL_SCHED_MONTHLY, c.week = 6, c.day = 1; }, UTIL_RC_WEEK},
        {"week before day", [](Call &c) { c.type = UTIL_SCHED_MONTHLY, c.week = 6, c.day = 9; }, UTIL_RC_WEEK},
        {"weekly day 7", [](Call &c) { c.type = UTIL_SCHED_WEEKLY, c.day = 7; }, UTIL_RC_DAY},
        {"schedule type 0", [](Call &c) { c.type = 0; }, UTIL_RC_SCHEDULE_TYPE},
        {"schedule type 4", [](Call &c) { c.type = 4; }, UTIL_RC_SCHEDULE_TYPE},
        {"hour 24", [](Call &c) { c.hour = 24; }, UTIL_RC_HOUR},
        {"minute 60", [](Call &c) { c.minute = 60; }, UTIL_RC_MINUTE},
        {"negative window", [](Call &c) { c.window = -1; }, UTIL_RC_WINDOW_LENGTH},
        {"negative restart interval", [](Call &c) { c.restart = -1; }, UTIL_RC_RESTART_INTERVAL},
        {"stop at window end 2", [](Call &c) { c.stopAtEnd = 2; }, UTIL_RC_STOP_AT_END},
        {"schedule before parameter", [](Call &c) { c.minute = 60, c.cbParm = 5; }, UTIL_RC_MINUTE},
        {"statistics with a length and no bytes", [](Call &c) { c.cbParm = 5; }, UTIL_RC_PARM_BYTES},
        {"activity log with length 5", [](Call &c) { c.utilKind = UTIL_ACTLOG, c.cbParm = 5; }, UTIL_RC_PARM_GIVEN},
        {"activity log with bytes", [](Call &c) { c.utilKind = UTIL_ACTLOG, c.parmGiven = true; }, UTIL_RC_PARM_BYTES},
        {"any kind", [](Call &c) { c.utilKind = -1; }, UTIL_RC_UTIL_KIND},
        {"statistics parameter of 258 bytes",
         [](Call &c) { c.parm.assign(258, 'p'), c.cbParm = 258, c.parmGiven = true; }, UTIL_RC_PARM_TOO_LONG},
        {"command line of 257 characters",
         [&](Call &c) {
             // 27 characters and an area of 230 make 257, one too many.
             c.utilKind = UTIL_REORG, c.parm = area230, c.cbParm = ULONG(area230.size()), c.parmGiven = true;
         },
         UTIL_RC_PARM_TOO_LONG},
        // An object server's line carries "-o " too: 3 characters fewer for the area.
        {"object-server command line of 257 characters",
         [&](Call &c) {
             // The fixed part is 30 characters here, so an area of 227 makes 257.
             c.utilKind = UTIL_REORG, c.serverKind = 2, c.parm = area229.substr(0, 227),
             c.cbParm = ULONG(c.parm.size()), c.parmGiven = true;
         },
         UTIL_RC_PARM_TOO_LONG},
        {"object-server command line of 256 characters",
         [&](Call &c) {
             // 30 and 226 make exactly 256, which is still accepted.
             c.utilKind = UTIL_REORG, c.serverKind = 2, c.parm = area229.substr(0, 226),
             c.cbParm = ULONG(c.parm.size()), c.parmGiven = true;
         },
         NO_ERROR},
        // Accepted: each is registered, or run at once, by the server.
        {"30-character server name", [&](Call &c) { c.server = name30; }, NO_ERROR},
        {"server kind -1", [](Call &c) { c.serverKind = -1; }, NO_ERROR},
        {"26-character user id", [&](Call &c) { c.user1 = user26.c_str(); }, NO_ERROR},
        {"monthly last day", [](Call &c) { c.type = UTIL_SCHED_MONTHLY, c.day = 32; }, NO_ERROR},
        {"monthly last Saturday", [](Call &c) { c.type = UTIL_SCHED_MONTHLY, c.week = 5, c.day = 6; }, NO_ERROR},
        {"daily takes any day", [](Call &c) { c.day = 99; }, NO_ERROR},
        {"run once ignores the schedule", [](Call &c) { c.runType = UTIL_RUN_ONCE, c.type = 9, c.hour = 99; },
         NO_ERROR},
        {"activity log without a parameter", [](Call &c) { c.utilKind = UTIL_ACTLOG, c.serverKind = 3; }, NO_ERROR},
        {"command line of 256 characters",
         [&](Call &c) {
             c.utilKind = UTIL_REORG, c.parm = area229, c.cbParm = ULONG(area229.size()), c.parmGiven = true;
         },
         NO_ERROR},
        {"a work area ends at its terminator",
         [&](Call &c) {
             // The parameter is 4 + 1 + 230 = 235 bytes long, but the area ends at the zero byte
             // after "/tmp". The command line is then 27 + 4 = 31 characters; counting all the
             // bytes would give 262 and a refusal. The zero is added as a single char because a
             // literal would end at it.
             c.utilKind = UTIL_REORG, c.parm = std::string("/tmp") + '\0' + area230, c.cbParm = ULONG(c.parm.size()),
             c.parmGiven = true;
         },
         NO_ERROR},
    };
    for (const Case &c : cases) {
        // A fresh Call for each case keeps one case's change out of the next. The connection is
        // shared, so what the accepted cases register stays with the server while later ones run.
        Call call;
        c.change(call);
        EXPECT_EQ(Schedule(conn, call), c.rc) << c.what;
    }
}

TEST_F(Interface, StopAndClearCheckConnectionNameAndKind)
{
    const std::string name31(31, 'S');
    using Fn = APIRET (*)(PUTILCONNECTION, const char *, int16_t);
    // Both functions have the same signature and the same checks, so one table drives them. They
    // differ only in the answer for valid arguments that match nothing.
    const struct {
        const char *what;
        Fn call;
        // Stopping what does not run is an error, while clearing when nothing is scheduled
        // succeeds.
        APIRET running; // for a name and kind that do not run
    } calls[] = {{"stop", UtilStopExecution, UTIL_RC_NOT_RUNNING}, {"clear", UtilClearScheduledExecutions, NO_ERROR}};
    for (const auto &f : calls) {
        // These calls have valid arguments but for the one under test, so each code can be put
        // down to a single check.
        EXPECT_EQ(f.call(nullptr, "LIBSRV1", 1), UTIL_RC_NO_CONNECTION) << f.what;
        EXPECT_EQ(f.call(conn, nullptr, 1), UTIL_RC_SERVER_NAME) << f.what;
        EXPECT_EQ(f.call(conn, name31.c_str(), 1), UTIL_RC_SERVER_NAME) << f.what;
        EXPECT_EQ(f.call(conn, "LIBSRV1", 0), UTIL_RC_UTIL_KIND) << f.what;
        EXPECT_EQ(f.call(conn, "LIBSRV1", 5), UTIL_RC_UTIL_KIND) << f.what;
        // Here -1 is accepted as a kind, although a schedule call refuses it with
        // UTIL_RC_UTIL_KIND.
        EXPECT_EQ(f.call(conn, "LIBSRV1", -1), f.running) << f.what;
        EXPECT_EQ(f.call(conn, "LIBSRV1", UTIL_ACTLOG), f.running) << f.what;
    }
}

// This does not use the Interface fixture, since it tests connecting itself: it makes its own root
// and ends its own connections.
TEST(InterfaceConnect, NamesUpTo36CharactersAndTerminateOfNothing)
{
    const std::string root = MakeFreshRoot();
    PUTILCONNECTION c = nullptr;
    // With no place to put the connection, the call reports a missing connection and not a bad
    // name.
    EXPECT_EQ(UtilConnect(nullptr, "S"), UTIL_RC_NO_CONNECTION);
    EXPECT_EQ(UtilConnect(&c, nullptr), UTIL_RC_SERVER_NAME);
    EXPECT_EQ(UtilConnect(&c, ""), UTIL_RC_SERVER_NAME);
    EXPECT_EQ(UtilConnect(&c, std::string(37, 'C').c_str()), UTIL_RC_SERVER_NAME);
    // The refused calls must leave the caller's pointer as it was.
    EXPECT_EQ(c, nullptr);
    // 36 characters is the longest name taken, 37 having been refused above. This is an ASSERT
    // because c is dereferenced below.
    ASSERT_EQ(UtilConnect(&c, std::string(36, 'C').c_str()), NO_ERROR);
    // Two connections, two server threads.
    PUTILCONNECTION d = nullptr;
    ASSERT_EQ(UtilConnect(&d, "OTHER"), NO_ERROR);
    EXPECT_NE(c->pServerQueue, d->pServerQueue);
    // Each server keeps its log under the root's LOG folder, by a random name.
    std::vector<std::string> logs;
    // The folder may hold other files, so names that do not start with SR are passed over. Two
    // connections must give two logs.
    for (const auto &f : std::filesystem::directory_iterator(root + "/LOG")) {
        const std::string name = f.path().filename().string();
        if (name.starts_with("SR"))
            logs.push_back(name);
    }
    ASSERT_EQ(logs.size(), 2u);
    // The name is SR, seven letters from A to P, and .LOG: 2 + 7 + 4 = 13 characters. Searching
    // from index 2, the first character outside A to P must be the dot at index 9, which proves
    // that all seven letters are in range.
    for (const std::string &name : logs)
        EXPECT_TRUE(name.size() == 13 && name.ends_with(".LOG") && name.find_first_not_of("ABCDEFGHIJKLMNOP", 2) == 9)
            << name;
    // Each connection is terminated by itself; ending c leaves d usable for its own call.
    EXPECT_EQ(UtilTerminate(c), NO_ERROR);
    EXPECT_EQ(UtilTerminate(d), NO_ERROR);
    EXPECT_EQ(UtilTerminate(nullptr), UTIL_RC_NO_CONNECTION);
    // The root goes last because the servers keep their logs under it.
    RemoveRoot(root);
}

} // namespace
