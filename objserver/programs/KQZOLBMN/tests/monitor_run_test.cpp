/*
 * The monitor program with its engine and the server's real family (the
 * mounter, destager, purger and migrator; stand-in processors), offscreen, on
 * both backends: its statistics window registers with the consumer, sessions
 * are served, the stop program's forced close takes the server down in order
 * without a question, and the options are written at the final close.
 *
 * The orders of the library server and of other object servers (discard,
 * replace, move-to and move-from, the storage-management query and update,
 * the remote migration) are served the same way by the server's own
 * processors.
 *
 * With KQZ_MONITOR_SHOT naming a PNG file (and KQZ_GRAB_TOOL the screen-grab
 * tool, on a display), the test also takes the picture of the main window and
 * its statistics window while sessions are served and parts are stored
 * (scripts/screenshot): the server's own processors then serve, and the
 * request daemon's stand-in hands them the parts.
 */
#include "mnfixture.h"
#include "osorderkit.h"
#include "parttest.h"

#include "kqz/dos_proc.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <sys/wait.h>

namespace mntest {
namespace {

struct Ended {
    int code = -1;
    std::string log;
};

// The engine tests' world (server MNSRV with three stand-in processors), run
// by the monitor program itself.
class MonitorRun : public StageDbTest {
protected:
    MonitorRun() : StageDbTest(kServer) {}
    void SetUp() override
    {
        StageDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char *sql :
             {"UPDATE BASE_CONTROL SET CTL_NUMPROCESSORS = 3", "INSERT INTO BASE_STGCLSDEV VALUES (6, 1)"})
            ASSERT_EQ(Sql(sql), kqz::sql::kOk) << sql;
        if (!realProcessors && !std::getenv("KQZ_MONITOR_SHOT")) {
            fs::create_symlink(KQZMNPROC_PROGRAM, root + "/BIN/KQZOLBPR");
        } else {
            daemonDir_ = root + "/daemon";
            fs::create_directories(daemonDir_);
            daemon_ = StartDaemonStandIn(daemonDir_);
            ASSERT_GT(daemon_, 0) << "the daemon stand-in did not register";
        }
        std::signal(SIGPIPE, SIG_IGN);
        if (!networkTable.empty()) {
            std::string table;
            for (const std::string &line : networkTable)
                table += line + "\n";
            WriteHost(root + "/KQZOLINT.TBL", table);
        }
        for (const auto &[name, value] : {std::pair{"KQZLBSWATCHMS", "50"}, std::pair{"KQZLBMNPAUSE", "0"}})
            setenv(name, value, 1);
        // Offscreen, unless the screenshot script shows the windows on its display.
        if (!std::getenv("KQZ_MONITOR_SHOT"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_EQ(LbsIsoConnect("MNRUN", &conn), 0);
    }
    void TearDown() override
    {
        if (daemon_ > 0) {
            kill(daemon_, SIGKILL);
            (void)waitpid(daemon_, nullptr, 0);
        }
        for (pid_t pid : started_)
            if (pid > 0 && DosProcessAlive(static_cast<PID>(pid))) {
                kill(pid, SIGKILL);
                (void)WaitLoggedProgram(pid);
            }
        if (conn)
            LbsIsoDisconnect(conn);
        for (const char *v : {"KQZBOXANSWERS", "KQZLBSWATCHMS", "KQZLBMNPAUSE"})
            unsetenv(v);
        RunProgram("KQZOLIIK");
        StageDbTest::TearDown();
    }

    // Starts a program, its output in the log: its process id, or -1.
    pid_t Start(const char *program, const std::vector<std::string> &args, const std::string &log)
    {
        const pid_t pid = StartLoggedProgram(program, args, log);
        EXPECT_GT(pid, 0) << program;
        started_.push_back(pid);
        return pid;
    }
    // A session to the public endpoint, once the server hands one to a
    // processor (at most 90 s).
    ISOSESSION *Served()
    {
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (std::chrono::steady_clock::now() < end) {
            ISOSESSION *s = nullptr;
            if (IsoInitClient(conn, kFullServer, 0, 0, 0, 0, &s) == NO_ERROR)
                return s;
            std::this_thread::sleep_for(100ms);
        }
        return nullptr;
    }
    // The monitor's output shows that its window registered with the consumer
    // (none of the registration's boxes) and that no close question was asked.
    static void ExpectRegisteredAndUnasked(const std::string &out)
    {
        for (const char *box : {"message box 7264", "message box 7265", "message box 7266", "message box 317"})
            EXPECT_EQ(out.find(box), std::string::npos) << box << "\n" << out;
    }
    char ServerActive()
    {
        return static_cast<char>(
            Scalar("SELECT CASE WHEN STA_SERVERACTIVE = 'Y' THEN 89 ELSE 78 END FROM BASE_STAGING"));
    }

    bool realProcessors = false; // the server's own processors, and the daemon's stand-in for them
    // The root's network table, written before the isolator starts (none when empty).
    std::vector<std::string> networkTable;
    ISOCONNECTION *conn = nullptr;
    std::vector<pid_t> started_;
    std::string daemonDir_;
    pid_t daemon_ = -1;
    // One request on a session and its answer: true when answered. An end of
    // transaction, which the server's own processors answer as the stand-ins do.
    bool Request(ISOSESSION *session)
    {
        if (!SendBody(session, EndTransBody('1')))
            return false;
        void *reply = nullptr;
        ULONG cb = 0;
        if (IsoReceive(session, 30000, &reply, &cb, nullptr) != NO_ERROR || !reply)
            return false;
        (void)IsoFreeMsg(session, reply);
        return true;
    }
    // Stores a part of some hundred kilobytes through the session, as the
    // library server does: true when the server answered 0.
    bool StorePart(ISOSESSION *session, int n)
    {
        PartOrder o;
        o.name = "SHOT.PART." + std::to_string(n);
        o.key = "K." + o.name;
        const std::string bytes(static_cast<size_t>(100000 * (1 + n % 5)), static_cast<char>('a' + n % 26));
        o.size = static_cast<uint32_t>(bytes.size());
        WriteHost(daemonDir_ + "/" + o.key, bytes);
        return SendBody(session, OrderBody(o, false)) && ReadReply(session, false, 60000).result == 0;
    }
    // Takes the picture when the screenshot script asks for it, after some
    // seconds of sessions that the graph and the pie show, one still open and
    // storing parts.
    void Shot(ISOSESSION *open)
    {
        const char *out = std::getenv("KQZ_MONITOR_SHOT");
        const char *tool = std::getenv("KQZ_GRAB_TOOL");
        if (!out || !tool)
            return;
        for (int second = 0; second < 8; ++second) {
            for (int n = 0; n < 1 + second % 3; ++n)
                if (ISOSESSION *s = Served()) {
                    for (int r = 0; r <= n; ++r)
                        EXPECT_TRUE(Request(s));
                    (void)IsoEndClient(conn, s);
                }
            for (int n = 0; n < 3; ++n)
                EXPECT_TRUE(StorePart(open, second * 3 + n)) << second;
            std::this_thread::sleep_for(1s);
        }
        const std::string cmd = std::string("'") + tool + "' '" + out + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
};

TEST_P(MonitorRun, ServesSessionsAndTheStopProgramTakesItDownInOrder)
{
    // Options that show the running graph: the last 60 seconds, 1/4 second and
    // 1 request a division, not paused.
    const std::string ini = root + "/KQZOLBMN.INI";
    WriteHost(ini, "1=15 \n2=-1 \n3=-2 \n4=2 \n5=1 \n6=0 \n7=250 \n8=1 \n9=760 \n10=540 \n11=41 \n12=614 \n13=34 \n"
                   "14=609 \n15=37 \n16=604 \n17=0 \n18=40 \n19=40 \n20=0 \n21=0 \n22=2 \n23=5 \n24=0 \n99 \n");
    // The logo is acknowledged; a close question would be refused (the stop
    // program's close must ask none).
    setenv("KQZBOXANSWERS", "112=OK 317=NO 358=NO", 1);
    const std::string log = root + "/LOG/KQZOLBMN.run.log";
    const pid_t monitorPid = Start(KQZOLBMN_PROGRAM, {kFullServer, kConfig, "-Uadmin", "-PTOPSECRET"}, log);
    ASSERT_GT(monitorPid, 0);

    ISOSESSION *first = Served();
    ASSERT_NE(first, nullptr) << ReadHost(log);
    ISOSESSION *second = Served();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(Request(second));
    Shot(second);
    for (ISOSESSION *s : {first, second})
        (void)IsoEndClient(conn, s);

    const pid_t kill = Start(OBJKILL_PROGRAM, {kServer}, root + "/LOG/OBJKILL.run.log");
    EXPECT_EQ(WaitLoggedProgram(kill), 0) << ReadHost(root + "/LOG/OBJKILL.run.log");
    EXPECT_EQ(WaitLoggedProgram(monitorPid), 0);
    const std::string out = ReadHost(log);
    ExpectRegisteredAndUnasked(out);
    EXPECT_EQ(out.find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(ReadHost(root + "/KQZFFLOG.LOG").find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(ServerActive(), 'N');
    // The final close wrote the options back whole, as the window last had them.
    const std::string written = ReadHost(ini);
    EXPECT_NE(written.find("7=250 \n"), std::string::npos) << written;
    EXPECT_NE(written.find("24=0 \n99 \n"), std::string::npos) << written;
}

// A configuration id of no configuration: the start's box, then the program
// ends with the number that box showed, having asked nothing.
TEST_P(MonitorRun, AStartThatFailsEndsTheProgramWithItsNumber)
{
    setenv("KQZBOXANSWERS", "112=OK 317=NO 358=NO", 1);
    const std::string log = root + "/LOG/KQZOLBMN.nocfg.log";
    const int code = WaitLoggedProgram(Start(KQZOLBMN_PROGRAM, {kFullServer, "NOSUCHCFG"}, log));
    const std::string out = ReadHost(log);
    EXPECT_GE(code, 9700) << out;
    EXPECT_NE(out.find("message box " + std::to_string(code)), std::string::npos) << out;
    EXPECT_EQ(out.find("message box 317"), std::string::npos) << out;
    EXPECT_EQ(ServerActive(), 'N');
}

// The monitor program with the server's own processors: the orders other
// than store and retrieve, as the library server and other object servers
// send them to its public endpoint.
class MonitorOrders : public MonitorRun {
protected:
    MonitorOrders() { realProcessors = true; }
    // Sends an order body and reads its reply whole.
    static served::Reply Answer(ISOSESSION *session, const std::vector<uint8_t> &body)
    {
        served::Reply r;
        r.h = session;
        if (!SendBody(session, body))
            return r;
        void *msg = nullptr;
        ULONG cb = 0;
        if (IsoReceive(session, 120000, &msg, &cb, nullptr) == NO_ERROR && msg) {
            r.arrived = true;
            if (cb > served::kHead)
                r.body.assign(static_cast<uint8_t *>(msg) + served::kHead, static_cast<uint8_t *>(msg) + cb);
            (void)IsoFreeMsg(session, msg);
        }
        return r;
    }
    // Stores the parts through the daemon's stand-in and settles them.
    void StoreSettled(ISOSESSION *session, const std::map<std::string, std::string> &parts)
    {
        for (const auto &[name, bytes] : parts) {
            PartOrder o;
            o.name = name;
            o.key = "K." + name;
            o.size = static_cast<uint32_t>(bytes.size());
            WriteHost(daemonDir_ + "/" + o.key, bytes);
            ASSERT_TRUE(SendBody(session, OrderBody(o, false)));
            ASSERT_EQ(ReadReply(session, false, 60000).result, 0u) << name;
        }
        ASSERT_NO_FATAL_FAILURE(Settle(session));
    }
    static void Settle(ISOSESSION *session)
    {
        ASSERT_TRUE(SendBody(session, EndTransBody('1')));
        ASSERT_EQ(ReadReply(session, false, 60000).code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans)));
    }
    static long Rows(const std::string &name)
    {
        return Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE RTRIM(OBJ_OBJECTNAME) = '" + name + "'");
    }
};

TEST_P(MonitorOrders, TheProgramsProcessorsServeTheOrdersOfTheLibraryAndOfOtherServers)
{
    setenv("KQZBOXANSWERS", "112=OK 317=NO 358=NO", 1);
    const std::string log = root + "/LOG/KQZOLBMN.orders.log";
    const pid_t monitorPid = Start(KQZOLBMN_PROGRAM, {kFullServer, kConfig}, log);
    ASSERT_GT(monitorPid, 0);
    ISOSESSION *session = Served();
    ASSERT_NE(session, nullptr) << ReadHost(log);

    const std::string source(9000, 's'), migrated = "the migrated bytes";
    ASSERT_NO_FATAL_FAILURE(StoreSettled(session, {{"DOC.SRC", source},
                                                   {"DOC.DISCARD", "discarded"},
                                                   {"DOC.TARGET", "the old content"},
                                                   {"DOC.SMS", "managed"}}));
    ASSERT_EQ(Sql("UPDATE BASE_OBJECTS SET OBJ_RETENTION = 5 WHERE OBJ_OBJECTNAME = 'DOC.SMS'"), kqz::sql::kOk);

    served::Pair replace;
    replace.source = "DOC.SRC";
    replace.target = "DOC.TARGET";
    // A cached copy from a server that cannot deliver: answered 0, nothing stored.
    served::Pair cache;
    cache.source = "DOC.ELSEWHERE";
    cache.target = "DOC.CACHED";
    cache.option = '0';
    cache.sourceSize = 10;
    cache.server = "NOSUCHSRV";
    served::Sms update{"DOC.SMS", "", "", "MGCA"};
    update.retention = -1;
    const struct {
        const char *what;
        std::vector<uint8_t> body;
        uint16_t order;
        uint32_t (served::Reply::*result)() const;
        std::function<void(const served::Reply &)> answered; // what the reply carries
        std::function<void()> settled;                       // what the end of transaction leaves
    } cases[] = {
        {"discard",
         served::NormalOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), "DOC.DISCARD").body(),
         kqz::ls::Wire(kqz::ls::ObjServCode::kDelete),
         &served::Reply::ServerCode,
         {},
         [&] {
             EXPECT_EQ(Rows("DOC.DISCARD"), 0);
             EXPECT_FALSE(fs::exists(StagedFile(root, "DOC.DISCARD")));
         }},
        {"replace",
         served::PairOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), replace).body(),
         kqz::ls::Wire(kqz::ls::ObjServCode::kReplace),
         &served::Reply::ServerCode,
         {},
         [&] {
             EXPECT_TRUE(ReadHost(StagedFile(root, "DOC.TARGET")) == source);
             EXPECT_FALSE(Writable(StagedFile(root, "DOC.TARGET")));
         }},
        {"move-to",
         served::PairOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kMove), cache).body(),
         kqz::ls::Wire(kqz::ls::ObjServCode::kMove),
         &served::Reply::MoveTargetCode,
         {},
         [&] { EXPECT_EQ(Rows("DOC.CACHED"), 0); }},
        {"move-from",
         served::MoveFromOrder(session, "DOC.SRC", "COLLA", static_cast<uint32_t>(source.size())).body(),
         kqz::ls::Wire(kqz::ls::ObjServCode::kMoveFrom),
         &served::Reply::MoveFromResult,
         [&](const served::Reply &r) {
             EXPECT_EQ(r.MoveFromSize(), source.size());
             EXPECT_TRUE(r.body.size() == served::Reply::kMoveFromBytesAt + source.size() &&
                         std::equal(source.begin(), source.end(), r.body.begin() + served::Reply::kMoveFromBytesAt))
                 << "the part's bytes";
         },
         {}},
        {"storage-management query",
         served::SmsOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kQuery), {"DOC.SRC"}).body(),
         kqz::ls::Wire(kqz::ls::ObjServCode::kQuery),
         &served::Reply::SmsResult,
         [](const served::Reply &r) {
             EXPECT_EQ(r.SmsLocation(), 1u) << "staged";
             EXPECT_EQ(r.SmsTime(), 300u);
         },
         {}},
        {"storage-management update",
         served::SmsOrder(session, kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage), update).body(),
         kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage),
         &served::Reply::SmsResult,
         {},
         [] {
             EXPECT_EQ(Scalar("SELECT OBJ_RETENTION FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'DOC.SMS'"), 30)
                 << "-1 takes the class's default";
         }},
        {"remote migration",
         served::MigrateOrder(session, {"DOC.MIGRATED", "COLLA", "", "", migrated}).body(),
         kqz::ls::Wire(kqz::ls::ObjServCode::kMigrate),
         &served::Reply::MigrateResult,
         {},
         [&] {
             EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_OBJECTNAME = 'DOC.MIGRATED' AND "
                              "OBJ_STATUS = 'S'"),
                       1);
             EXPECT_EQ(ReadHost(StagedFile(root, "DOC.MIGRATED")), migrated);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const served::Reply r = Answer(session, c.body);
        ASSERT_TRUE(r.arrived);
        EXPECT_EQ(r.Code(), LbsReplyCode(c.order));
        EXPECT_EQ((r.*c.result)(), 0u);
        if (c.answered)
            c.answered(r);
    }
    ASSERT_NO_FATAL_FAILURE(Settle(session));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.settled)
            c.settled();
    }
    (void)IsoEndClient(conn, session);

    const pid_t kill = Start(OBJKILL_PROGRAM, {kServer}, root + "/LOG/OBJKILL.orders.log");
    EXPECT_EQ(WaitLoggedProgram(kill), 0);
    EXPECT_EQ(WaitLoggedProgram(monitorPid), 0) << ReadHost(log);
    EXPECT_EQ(ServerActive(), 'N');
}

// The server offered to other machines: its public endpoint's entry names a
// port of this machine and no partner. The statistics window, of this
// machine as the consumer is, still registers with it. (The root holds no
// network key, so nothing listens on the port; the isolator still checks
// that it is free, so it is one that is free now.)
class MonitorOffered : public MonitorRun {
protected:
    MonitorOffered() { networkTable = {std::string(kFullServer) + " LOCAL TCPIP - " + std::to_string(FreeTcpPort())}; }
};

TEST_P(MonitorOffered, TheStatisticsWindowRegistersWithTheConsumer)
{
    setenv("KQZBOXANSWERS", "112=OK 317=NO 358=NO", 1);
    const std::string log = root + "/LOG/KQZOLBMN.offered.log";
    const pid_t monitorPid = Start(KQZOLBMN_PROGRAM, {kFullServer, kConfig}, log);
    ASSERT_GT(monitorPid, 0);
    // Served once the window let the distributor accept; the window's
    // registration runs next, before the stop program's close is handled.
    ISOSESSION *session = Served();
    ASSERT_NE(session, nullptr) << ReadHost(log);
    EXPECT_TRUE(Request(session));
    (void)IsoEndClient(conn, session);
    const pid_t kill = Start(OBJKILL_PROGRAM, {kServer}, root + "/LOG/OBJKILL.offered.log");
    EXPECT_EQ(WaitLoggedProgram(kill), 0);
    EXPECT_EQ(WaitLoggedProgram(monitorPid), 0);
    ExpectRegisteredAndUnasked(ReadHost(log));
}

INSTANTIATE_TEST_SUITE_P(Backends, MonitorRun, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, MonitorOffered, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, MonitorOrders, KQZ_DB_BACKENDS, BackendName);

} // namespace
} // namespace mntest
