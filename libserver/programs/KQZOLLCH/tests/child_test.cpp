// The child order processor as a process of its own: started by a stand-in of
// the main program, reached by client processes through the isolator program,
// over a freshly created library database on each backend the test is built for.
#include "chkit.h"
#include "seclink.h"
#include "kqzllch.h"

#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "kqzllwip.h"
#include "kqzmem.h"
#include "kqzlibdb.h"

#include <sodium.h>
#include "orderstest.h"

#include "kqz/dos.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <signal.h>
#include <unistd.h>
#include <string>

namespace chkit = kqz::chkit;
using namespace kqz::sql;
using chkit::ClientProcess;
using chkit::Reply;
namespace orderstest = kqz::orderstest;
using orderstest::kAdminPw;
using orderstest::kPublicPw;

namespace {

constexpr const char *kServer = "LIBSRV";
constexpr uint16_t kReady = kqz::llch::kEvReady, kEnded = kqz::llch::kEvEnded, kStartFailed = kqz::llch::kEvFailed;
constexpr uint16_t kEndTransReply = kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans);

// The library database is named like the server, as the child finds it.
class Child : public chkit::ServerTest {
protected:
    Child() : ServerTest(kServer) {}
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The first child's endpoint is offered to other machines too.
        port_ = FreeTcpPort();
        std::ofstream(root + "/KQZOLINT.TBL") << chkit::OfferLine(std::string(kServer) + "00000000", port_);
    }
    int Logons(const char *patron, const char *ws)
    {
        const LS_ACTIVE_WORKSTATION *w = orderstest::Workstation(orderstest::ActiveUser(patron), ws);
        return w ? w->sLogons : 0;
    }
    // This machine's workstation id, as the isolator gives it to every local client.
    static std::string LocalWorkstation()
    {
        ISOCONNECTION *c = nullptr;
        char ws[ISO_WSID_LEN] = {};
        if (IsoConnect("WSQUERY", &c) == NO_ERROR) {
            (void)IsoGetWorkStationID(c, ws);
            IsoDisconnect(c);
        }
        return ws;
    }
    // A client of its own that logs the administrator on and changes the
    // password in its unit of work, not committed.
    void LogOnChanging(ClientProcess &c)
    {
        ASSERT_EQ(c.Open(kServer), 0);
        auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", "secret2")});
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0].rc, 0);
    }
    // A new client logs on with the old password and commits: an earlier
    // client's change was rolled back.
    void LogOnWithTheOldPassword()
    {
        ClientProcess b;
        ASSERT_EQ(b.Open(kServer), 0);
        auto r = Exchange(b, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].rc, 0);
        EXPECT_EQ(b.Close(), 0);
    }
    // The last session-ended notice of a child: user name, requests, statistics count.
    bool LastEnded(const std::string &child, std::string *user, uint16_t *requests)
    {
        for (auto &e : main_.Events())
            if (kqz::llch::Summary summary;
                e.code == kEnded && e.name == child &&
                kqz::llch::DecodeSummary(e.bytes.data(), static_cast<ULONG>(e.bytes.size()), summary)) {
                *user = summary.user;
                *requests = summary.requests;
            }
        return main_.Count(kEnded, child) > 0;
    }
    uint16_t port_ = 0;
};

std::string WithClientLevel(std::string connect, const char *level)
{
    connect.replace(LS_CONN_CLIENT_LEVEL, 4, level);
    return connect;
}

bool IsTimestamp(const std::string &t)
{
    // yyyy-mm-dd-hh.mm.ss.uuuuuu
    if (t.size() != 26)
        return false;
    for (size_t i = 0; i < t.size(); ++i) {
        const char want = i == 4 || i == 7 || i == 10 ? '-' : i == 13 || i == 16 || i == 19 ? '.' : 'd';
        if (want == 'd' ? !std::isdigit(static_cast<unsigned char>(t[i])) : t[i] != want)
            return false;
    }
    return true;
}

// A client on a platform of the other byte order logs on through the isolator
// program: the child converts the request and its replies for it.
TEST_P(Child, ALogonFromAByteSwappedPartnerIsAnswered)
{
    StartServer(1);
    ClientProcess client;
    ASSERT_EQ(client.Open(std::string(kServer) + "00000000", ClientProcess::Kind::Swapped, port_, "W1"), 0);
    auto r = Exchange(client, {WithClientLevel(chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), "C210"),
                               chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kConnect));
    EXPECT_EQ(r[0].number, 1);
    EXPECT_EQ(r[0].rc, 0);
    ASSERT_GE(r[0].bytes.size(), LS_CONNECT_REPLY_LENGTH);
    EXPECT_TRUE(IsTimestamp(kqz::ls::reply::ConnectTimestamp(r[0].bytes.data())))
        << kqz::ls::reply::ConnectTimestamp(r[0].bytes.data());
    EXPECT_EQ(kqz::ls::reply::ConnectClientLevel(r[0].bytes.data()), "C210");
    EXPECT_EQ(r[1].code, kEndTransReply);
    EXPECT_EQ(r[1].number, 2);
    EXPECT_EQ(r[1].rc, 0);
    EXPECT_EQ(Logons("KQZADMIN", "W1"), 1);
    EXPECT_TRUE(main_.WaitEvent(LS_EVENT_LOGON));

    // The partner goes: its session ends, and the consumer hears what it did.
    EXPECT_EQ(client.Close(), 0);
    ASSERT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(0)));
    std::string user;
    uint16_t requests = 0;
    ASSERT_TRUE(LastEnded(ChildName(0), &user, &requests));
    EXPECT_EQ(user, "KQZADMIN");
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(main_.Shutdown(ChildName(0)), 0);
    EXPECT_EQ(main_.Count(kStartFailed, ChildName(0)), 0u);
}

// The pipeline starts every reply with the "not applicable" texts and the
// start time before its handler runs; whatever the handler, the client gets
// them, from this machine and from a partner of the other byte order.
TEST_P(Child, EveryReplyKeepsThePipelinesGenericFields)
{
    StartServer(1);
    std::string logoffNobody = orderstest::Coded(kqz::ls::Wire(kqz::ls::OrderCode::kLogoffPatron), 55);
    logoffNobody[10] = '1';
    logoffNobody.replace(11, 26, std::string("NOBODY").append(20, ' '));
    logoffNobody[37] = '0';
    // An order its handler refuses: the delete of a work slip that is not there.
    kqz::ls::wip::Workslip noSlip;
    noSlip.action = kqz::ls::wip::kDelete;
    noSlip.item = "NOSUCHITEM";
    const std::string refused = kqz::ls::wip::EncodeWorkslip(noSlip);
    const struct {
        ClientProcess::Kind kind;
        const char *what;
    } clients[] = {{ClientProcess::Kind::Library, "library"}, {ClientProcess::Kind::Swapped, "swapped"}};
    for (const auto &c : clients) {
        SCOPED_TRACE(c.what);
        ClientProcess client;
        ASSERT_EQ(client.Open(std::string(kServer) + "00000000", c.kind, port_, "W1"), 0);
        // A logon, the first-work-basket-item order and the end of the transaction; then a
        // log off of a patron not logged on, the refused work-slip delete, and the client's
        // own log off, so that the next client may log on.
        std::vector<Reply> replies =
            Exchange(client, {WithClientLevel(chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), "C210"),
                              orderstest::Coded(kqz::ls::Wire(kqz::ls::OrderCode::kQueryFirstWbItem), 28),
                              chkit::EndTransactionOrder('1')});
        for (const std::vector<std::string> &block :
             {std::vector<std::string>{logoffNobody, chkit::EndTransactionOrder('1')},
              std::vector<std::string>{refused, chkit::EndTransactionOrder('1')},
              std::vector<std::string>{chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", nullptr, '1')}}) {
            const std::vector<Reply> more = Exchange(client, block);
            ASSERT_FALSE(more.empty());
            replies.push_back(more[0]);
        }
        ASSERT_EQ(replies.size(), 6u);
        const struct {
            uint16_t code;
            int32_t rc;
        } want[] = {{kqz::ls::Wire(kqz::ls::ReplyCode::kConnect), 0},
                    {kqz::ls::Wire(kqz::ls::ReplyCode::kQueryFirstWbItem), 0},
                    {kEndTransReply, 0},
                    {kqz::ls::Wire(kqz::ls::ReplyCode::kLogoffPatron), LS_RC_LOGOFF_NOT_ON},
                    {kqz::ls::Wire(kqz::ls::ReplyCode::kDefWorkslip), LS_RC_ROW_MISSING},
                    {kqz::ls::Wire(kqz::ls::ReplyCode::kConnect), 0}};
        for (size_t i = 0; i < replies.size(); ++i) {
            const Reply &r = replies[i];
            SCOPED_TRACE(r.code);
            EXPECT_EQ(r.code, want[i].code);
            EXPECT_EQ(r.rc, want[i].rc);
            ASSERT_GE(r.bytes.size(), LS_GENERIC_REPLY_LENGTH);
            EXPECT_EQ(kqz::ls::reply::Name(r.bytes.data()), std::string("not applicable").append(12, ' '));
            EXPECT_EQ(kqz::ls::reply::ShortName(r.bytes.data()), "not appl");
            EXPECT_NE(kqz::ls::reply::StartTime(r.bytes.data()), 0u);
        }
        // The connect reply keeps its own fields besides.
        ASSERT_GE(replies[0].bytes.size(), LS_CONNECT_REPLY_LENGTH);
        EXPECT_TRUE(IsTimestamp(kqz::ls::reply::ConnectTimestamp(replies[0].bytes.data())));
        EXPECT_EQ(kqz::ls::reply::ConnectClientLevel(replies[0].bytes.data()), "C210");
        EXPECT_EQ(client.Close(), 0);
    }
}

// The main program hands each new session to a ready child. One client holds a
// change in its unit of work while another, in the other child, logs on and
// reads; each finishes with what it did.
TEST_P(Child, TwoClientsInTwoChildrenAtOnce)
{
    StartServer(2);
    ClientProcess a, b;
    ASSERT_EQ(a.Open(kServer), 0);
    // A changes its password; the change is in its unit of work, not committed.
    auto r = Exchange(a, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", "secret2")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, 0);

    ASSERT_EQ(b.Open(kServer), 0);
    r = Exchange(b, {chkit::ConnectOrder(LS_PUBLIC_PATRON, kPublicPw, "W2"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(r[1].rc, 0);

    // A commits; B sees the new password now. Both clients are on this machine:
    // the isolator names their workstation, whatever the orders say.
    r = Exchange(a, {chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, kEndTransReply);
    EXPECT_EQ(r[0].rc, 0);
    r = Exchange(b, {chkit::ConnectOrder("KQZADMIN", "secret2", "W1"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(r[1].rc, 0);
    const std::string ws = LocalWorkstation();
    ASSERT_FALSE(ws.empty());
    EXPECT_EQ(Logons("KQZADMIN", ws.c_str()), 2);
    EXPECT_EQ(Logons(LS_PUBLIC_PATRON, ws.c_str()), 1);
    EXPECT_EQ(Logons(LS_PUBLIC_PATRON, "W2"), 0);

    EXPECT_EQ(a.Close(), 0);
    EXPECT_EQ(b.Close(), 0);
    EXPECT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(0)));
    EXPECT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(1)));
}

// A client that goes quiet past the client time-out is forced out and its
// work rolled back; the child serves the next one.
TEST_P(Child, AQuietClientIsForcedOutAndItsWorkRolledBack)
{
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTCNTL SET CLIENTTIMEOUT = 1500"), kOk);
    ASSERT_EQ(Commit(), kOk);
    StartServer(1);
    ClientProcess a;
    ASSERT_NO_FATAL_FAILURE(LogOnChanging(a));
    // The consumer hears of the end with the counters already cleared.
    ASSERT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(0)));
    std::string user = "?";
    uint16_t requests = 99;
    ASSERT_TRUE(LastEnded(ChildName(0), &user, &requests));
    EXPECT_EQ(user, "");
    EXPECT_EQ(requests, 0);
    // The forced-out client gets no answer any more.
    std::string reply;
    EXPECT_FALSE(a.Exchange(chkit::Block({chkit::EndTransactionOrder('1')}), reply));
    a.Kill();

    ClientProcess b;
    ASSERT_EQ(b.Open(kServer), 0);
    auto r = Exchange(b, {chkit::ConnectOrder("KQZADMIN", "secret2", "W1")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, LS_RC_WRONG_PASSWORD);
    r = Exchange(b, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(b.Close(), 0);
}

// A client process that dies holding a change: its session ends as if it had
// ended it, and the change is rolled back.
TEST_P(Child, AClientThatDiesLeavesNothingBehind)
{
    StartServer(1);
    ClientProcess a;
    ASSERT_NO_FATAL_FAILURE(LogOnChanging(a));
    a.Kill();
    ASSERT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(0)));
    ASSERT_NO_FATAL_FAILURE(LogOnWithTheOldPassword());
}

// The main program's shutdown request while a client works: the client's
// change is rolled back, the main program hears the acknowledgement, and the
// child ends cleanly.
TEST_P(Child, AShutdownRollsBackTheClientsWork)
{
    StartServer(2);
    ClientProcess a;
    ASSERT_NO_FATAL_FAILURE(LogOnChanging(a));
    // The children were ready in order; the first one took the session.
    EXPECT_EQ(main_.Shutdown(ChildName(0)), 0);
    std::string reply;
    EXPECT_FALSE(a.Exchange(chkit::Block({chkit::EndTransactionOrder('1')}), reply));
    a.Kill();
    ASSERT_NO_FATAL_FAILURE(LogOnWithTheOldPassword());
    EXPECT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(1)));
    EXPECT_EQ(main_.Count(kStartFailed), 0u);
}

// A client cannot shut its child down: the shutdown event counts only from the
// program that started the child, so a client's forged one is ignored and the
// child serves on until its main program asks.
TEST_P(Child, OnlyTheMainProgramShutsAChildDown)
{
    StartServer(1);
    ClientProcess a;
    ASSERT_EQ(a.Open(kServer), 0);
    ASSERT_EQ(a.Poke(kqz::llch::kEvShutdown), 0);
    auto r = Exchange(a, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(a.Close(), 0);
    ASSERT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(0)));
    EXPECT_EQ(main_.Shutdown(ChildName(0)), 0);
}

// The processes of a program whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid, const std::string &program)
{
    std::vector<pid_t> out;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        int ppid = 0;
        char state = 0;
        std::string comm;
        std::getline(std::ifstream(e.path() / "comm"), comm);
        if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 &&
            ppid == pid && comm == program)
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

// A processor whose main program is gone ends by itself, as nobody is left who
// may shut it down.
TEST_P(Child, AProcessorEndsWhenItsMainProgramIsGone)
{
    const char *argv[] = {"serve", kServer, "1", nullptr};
    RESULTCODES res{};
    char obj[256];
    ASSERT_EQ(DosExecPgm(obj, sizeof obj, EXEC_ASYNC, argv, nullptr, &res, "kqzllchdriver"), 0u);
    const pid_t driver = static_cast<pid_t>(res.codeTerminate);
    // Its processor is up once it has registered its endpoint.
    std::vector<pid_t> processors;
    bool registered = false;
    for (int i = 0; i < 300 && !registered; ++i) {
        DosSleep(100);
        processors = ChildrenOf(driver, "KQZOLLCH");
        ISOCONNECTION *conn = nullptr;
        ISOSESSION *session = nullptr;
        if (!processors.empty() && IsoConnect("PROBE", &conn) == NO_ERROR) {
            char name[ISO_NAME_LEN] = {};
            std::snprintf(name, sizeof name, "%s%s", kServer, ChildName(0).c_str());
            registered = IsoInitClient(conn, name, ISO_EP_QUEUE, 0, 0, 0, &session) == NO_ERROR;
            if (session)
                IsoEndClient(conn, session);
            IsoDisconnect(conn);
        }
    }
    kill(driver, SIGKILL);
    RESULTCODES done{};
    PID got = 0;
    (void)DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &done, &got, driver);
    ASSERT_TRUE(registered) << "the processor never registered its endpoint";
    ASSERT_EQ(processors.size(), 1u);
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        DosSleep(100);
        ended = !DosProcessAlive(processors[0]);
    }
    if (!ended)
        kill(processors[0], SIGKILL);
    EXPECT_TRUE(ended);
}

// What ends only a client's session and what the child ignores: the child stays
// ready for the next client either way.
TEST_P(Child, BadInputEndsAtMostItsSession)
{
    StartServer(1);
    // A notice the child does not know is dropped.
    ASSERT_EQ(main_.Notify(ChildName(0), 12345), 0);
    ClientProcess a;
    ASSERT_EQ(a.Open(kServer), 0);
    auto r = Exchange(a, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", "secret2")});
    ASSERT_EQ(r.size(), 1u);
    // An order that claims more bytes than the block has.
    std::string bad = chkit::EndTransactionOrder('1');
    const uint32_t len = 4000;
    std::memcpy(bad.data(), &len, 4);
    std::string reply;
    EXPECT_FALSE(a.Exchange(bad, reply));
    ASSERT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(0)));
    a.Kill();

    // The first session's change was rolled back, and it is not logged on here.
    ASSERT_NO_FATAL_FAILURE(LogOnWithTheOldPassword());
    EXPECT_EQ(main_.Count(kStartFailed, ChildName(0)), 0u);
}

// Peers that open sessions and never log on hold no child for longer than the
// logon time-out: with every child held by one, a real logon still gets in once
// the time-out has passed. Messages that are not request blocks do not restart
// the wait of a session that has not logged on.
TEST_P(Child, SessionsThatNeverLogOnAreEndedAfterTheLogonTimeOut)
{
    constexpr int kChildren = 8;
    setenv("KQZLOGONTIMEOUT", "2", 1);
    StartServer(kChildren);
    ClientProcess held[kChildren];
    for (auto &h : held)
        ASSERT_EQ(h.Open(kServer), 0);
    // Half of them keep sending messages that are not requests.
    std::atomic<bool> stop{false};
    std::thread poker([&] {
        while (!stop) {
            for (int i = 0; i < kChildren; i += 2)
                (void)held[i].Poke();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    });
    ClientProcess late;
    const int opened = late.Open(kServer);
    stop = true;
    poker.join();
    ASSERT_EQ(opened, 0);
    auto r = Exchange(late, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(late.Close(), 0);
    for (int i = 0; i < kChildren; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(i), 10000));
        // Every held session was ended, the poking ones too.
        std::string reply;
        EXPECT_FALSE(held[i].Exchange(chkit::Block({chkit::EndTransactionOrder('1')}), reply));
        held[i].Kill();
    }
    EXPECT_EQ(main_.Count(kStartFailed), 0u);
}

TEST_P(Child, AChildThatCannotStartSaysSo)
{
    ASSERT_EQ(main_.Start(kServer), 0);
    // Without its names it reaches nobody.
    const char *one[] = {kServer, nullptr};
    RESULTCODES res{};
    char obj[64];
    ASSERT_EQ(DosExecPgm(obj, sizeof obj, EXEC_SYNC, one, nullptr, &res, "KQZOLLCH"), 0u);
    EXPECT_EQ(res.codeTerminate, TC_EXIT);
    EXPECT_EQ(res.codeResult, 7551u); // the whole result, not its low 8 bits

    // A database it cannot reach: the start result is 10001 and the child ends.
    setenv("KQZ_LIBDB_PG", "host=/nonexistent/kqz dbname=none connect_timeout=1", 1);
    EXPECT_EQ(main_.StartChild(ChildName(0), nullptr), kStartFailed);
    EXPECT_GT(main_.WaitExit(ChildName(0)), 0);
    EXPECT_EQ(main_.Count(kReady, ChildName(0)), 0u);
}

// A child started for a library database that does not exist says so in its
// problem record, fails its start and makes no database.
TEST_P(Child, AChildForALibraryThatDoesNotExistSaysSoAndMakesNothing)
{
    ASSERT_EQ(main_.Start(kServer), 0);
    const bool lite = target.pg_conninfo.empty();
    const std::string file = root + "/DB/" + kServer + ".db";
    if (lite)
        ASSERT_EQ(std::rename(file.c_str(), (file + ".away").c_str()), 0);
    else
        setenv("KQZ_LIBDB_SCHEMA", (target.pg_schema + "_never").c_str(), 1);
    EXPECT_EQ(main_.StartChild(ChildName(0), nullptr), kStartFailed);
    EXPECT_GT(main_.WaitExit(ChildName(0)), 0);
    EXPECT_EQ(main_.Count(kReady, ChildName(0)), 0u);
    if (lite) {
        EXPECT_NE(::access(file.c_str(), F_OK), 0);
        ASSERT_EQ(std::rename((file + ".away").c_str(), file.c_str()), 0);
    }
    std::ifstream log(root + "/LOG/KQZFFLOG.LOG");
    const std::string code = "|" + std::to_string(kqz::llch::kRcDatabase) + "|";
    bool said = false;
    for (std::string line; std::getline(log, line);)
        said = said || (line.find(code) != std::string::npos && line.find("no such database") != std::string::npos);
    EXPECT_TRUE(said);
}

// A client process whose open failed has ended: closing it, as a test that
// tries again does, tells its exit and never ends the test by SIGPIPE.
TEST_P(Child, AClientWhoseOpenFailedClosesQuietly)
{
    // The isolator program runs first, so that it holds none of the client's descriptors.
    ISOCONNECTION *self = nullptr;
    ASSERT_EQ(IsoConnect("CHILDTEST", &self), 0u);
    ClientProcess c;
    EXPECT_EQ(c.Open("NOSUCHSERVER"), ISO_RC_NOT_IN_TABLE);
    DosSleep(200); // it has surely ended by now
    EXPECT_EQ(c.Close(), 1);
    EXPECT_EQ(IsoDisconnect(self), 0u);
}

// The isolator program is killed under a running child: the next client starts
// a new one, which the child (and the main program) join again, and logs on.
TEST_P(Child, AChildIsReachedAgainAfterTheIsolatorProgramWasKilled)
{
    StartServer(1);
    ASSERT_NO_FATAL_FAILURE(LogOnWithTheOldPassword());
    ASSERT_TRUE(main_.WaitEvent(kEnded, 1, ChildName(0)));

    PID isolator = 0;
    HQUEUE hq = 0;
    ASSERT_EQ(DosOpenQueue(&isolator, &hq, ISO_QUEUE_NAME), 0u);
    DosCloseQueue(hq);
    ASSERT_EQ(kill(static_cast<pid_t>(isolator), SIGKILL), 0);
    for (int i = 0; i < 200 && DosProcessAlive(isolator); ++i)
        DosSleep(25);
    ASSERT_FALSE(DosProcessAlive(isolator));

    // The servers join the new isolator program as they notice it: a client
    // that comes too early is told the server is not known yet (9032).
    ClientProcess after;
    int opened = after.Open(kServer);
    for (int i = 0; i < 100 && opened == ISO_RC_NOT_IN_TABLE; ++i) {
        after.Close();
        DosSleep(100);
        opened = after.Open(kServer);
    }
    ASSERT_EQ(opened, 0);
    auto r = Exchange(after, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(after.Close(), 0);
    EXPECT_TRUE(main_.WaitEvent(kEnded, 2, ChildName(0)));
    EXPECT_EQ(main_.Shutdown(ChildName(0)), 0);
}

// A session that ends without a log off takes its logon with it, however it
// ends: the client ends it, goes quiet past the client time-out, or is lost.
// The consumer hears 10054 as for a log off; a session that logged off first
// leaves nothing more to take.
TEST_P(Child, ALogonEndsWithItsSession)
{
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTCNTL SET CLIENTTIMEOUT = 3000"), kOk);
    ASSERT_EQ(Commit(), kOk);
    StartServer(1);
    const std::string ws = LocalWorkstation();
    ASSERT_FALSE(ws.empty());
    enum class End { Close, Quiet, Kill, LogOffFirst };
    size_t ended = 0, logoffs = 0;
    for (End how : {End::Close, End::Quiet, End::Kill, End::LogOffFirst}) {
        SCOPED_TRACE(static_cast<int>(how));
        ClientProcess c;
        ASSERT_EQ(c.Open(kServer), 0);
        auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 2u);
        ASSERT_EQ(r[0].rc, 0);
        EXPECT_EQ(Logons("KQZADMIN", ws.c_str()), 1);
        if (how == End::LogOffFirst) {
            r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", nullptr, '1')});
            ASSERT_EQ(r.size(), 1u);
            EXPECT_EQ(r[0].rc, 0);
            EXPECT_TRUE(main_.WaitEvent(LS_EVENT_LOGOFF, ++logoffs));
        }
        if (how == End::Kill) {
            c.Kill();
        } else if (how != End::Quiet) {
            EXPECT_EQ(c.Close(), 0);
        }
        ASSERT_TRUE(main_.WaitEvent(kEnded, ++ended, ChildName(0)));
        if (how == End::Quiet)
            c.Kill();
        if (how != End::LogOffFirst) {
            EXPECT_TRUE(main_.WaitEvent(LS_EVENT_LOGOFF, ++logoffs));
        }
        EXPECT_EQ(Logons("KQZADMIN", ws.c_str()), 0);
        EXPECT_EQ(main_.Count(LS_EVENT_LOGOFF), logoffs);
    }
    EXPECT_EQ(main_.Shutdown(ChildName(0)), 0);
}

// The stored hash of a password, as the database holds it.
std::string StoredHash(const char *patron)
{
    const std::string text = std::string("SELECT PASSWORD FROM QDTPATRONS WHERE USERNAME = '") + patron + "'";
    kqz::sql::StatementText st(text.c_str());
    kqz::sql::Query q(st);
    char out[kqz::libdb::kPasswordHashWidth + 1] = {};
    if (q.SelectOne() != 0 || q.GetVarchar(0, out, sizeof out) != 0)
        return {};
    (void)Commit();
    std::string hash(out);
    while (!hash.empty() && hash.back() == ' ')
        hash.pop_back();
    return hash;
}

// A patron whose hash was made with other parameters logs on: the logon's unit of
// work replaces it with a new hash of the same password, so a logon rolled back
// keeps the old one and one committed leaves the new one, which serves the next
// logon.
TEST_P(Child, ALogonReplacesAHashMadeWithOtherParametersInItsUnitOfWork)
{
    uint8_t v[8];
    ASSERT_EQ(kqz::libdb::EncipherPassword(kAdminPw, v), 0);
    char old[crypto_pwhash_STRBYTES];
    ASSERT_EQ(crypto_pwhash_str(old, reinterpret_cast<const char *>(v), 8, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                crypto_pwhash_MEMLIMIT_INTERACTIVE),
              0);
    ASSERT_EQ(ExecuteImmediate(
                  (std::string("UPDATE QDTPATRONS SET PASSWORD = '") + old + "' WHERE USERNAME = 'KQZADMIN'").c_str()),
              kOk);
    ASSERT_EQ(Commit(), kOk);
    StartServer(1);
    for (bool commit : {false, true}) {
        ClientProcess c;
        ASSERT_EQ(c.Open(kServer), 0);
        // Without its end-transaction order the session's end rolls the logon's work back.
        std::vector<std::string> orders = {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1")};
        if (commit)
            orders.push_back(chkit::EndTransactionOrder('1'));
        auto r = Exchange(c, orders);
        ASSERT_EQ(r.size(), orders.size());
        EXPECT_EQ(r[0].rc, 0);
        EXPECT_EQ(c.Close(), 0);
        ASSERT_TRUE(main_.WaitEvent(kEnded, commit ? 2 : 1, ChildName(0)));
        const std::string stored = StoredHash("KQZADMIN");
        if (!commit) {
            EXPECT_EQ(stored, old);
            continue;
        }
        EXPECT_NE(stored, old);
        EXPECT_NE(stored.find("$argon2id$v=19$m=19456,t=2,p=1$"), std::string::npos) << stored;
        EXPECT_TRUE(kqz::libdb::VerifyPassword(stored, std::span<const uint8_t, 8>(v, 8)));
    }
    ClientProcess again;
    ASSERT_EQ(again.Open(kServer), 0);
    auto r = Exchange(again, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(again.Close(), 0);
}

// A child that verified a password lately takes a repeated logon from its
// record, but a password changed since (by a session of its own or by another
// child) voids the record at once: the old password is refused.
TEST_P(Child, APasswordChangeVoidsTheVerificationsAChildRemembers)
{
    StartServer(2);
    auto logOn = [&](const char *password, const char *fresh = nullptr) {
        ClientProcess c;
        EXPECT_EQ(c.Open(kServer), 0);
        auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", password, "W1", fresh), chkit::EndTransactionOrder('1')});
        EXPECT_EQ(c.Close(), 0);
        return r.size() == 2u ? r[0].rc : -1;
    };
    // Sessions go to the children in turn: each verifies the password once, then
    // takes it from its record.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(logOn(kAdminPw), 0) << i;
    EXPECT_EQ(logOn(kAdminPw, "secret2"), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(logOn(kAdminPw), LS_RC_WRONG_PASSWORD) << i;
        EXPECT_EQ(logOn("secret2"), 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Child, KQZ_DB_BACKENDS, BackendName);

// A reply block that fills several reply buffers reaches the client as one
// message whose size field is the total, the replies in order; an empty last
// buffer is not sent.
class ReplyBlock : public FreshRoot {
protected:
    void TearDown() override
    {
        orderstest::StopIsolator();
        FreshRoot::TearDown();
    }
};

TEST_F(ReplyBlock, SeveralBuffersArriveAsOneMessageOfTheirTotal)
{
    setenv("KQZLITESTRETRYMS", "50", 1);
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("REPLYTEST", &conn), 0u);
    ISOSERVER *srv = nullptr;
    ASSERT_EQ(IsoInitServer(conn, "REPLYSRV", 0, 0, ISO_EP_QUEUE, 0, 0, 0, &srv), 0u);
    std::atomic<APIRET> sent{99};
    std::atomic<bool> stop{false};
    // The server answers the one request and takes the client's end.
    std::thread server([&] {
        for (int i = 0; i < 150 && !stop; ++i) {
            void *msg = nullptr;
            ULONG cb = 0;
            HISO from = nullptr;
            if (IsoReceive(srv, 200, &msg, &cb, &from) != NO_ERROR || !msg)
                continue;
            ISOMSGHDR head;
            std::memcpy(&head, msg, sizeof head);
            const uint16_t code = head.usCode;
            IsoFreeMsg(srv, msg);
            if (code != ISO_MSG_DATA)
                continue;
            auto s = std::make_unique<LS_SESSION_DATA>();
            s->hIsoConnection = conn;
            LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
            const int perBuffer[] = {2, 3, 1, 0};
            uint16_t n = 0;
            for (int b = 0; b < 4; ++b) {
                const uint32_t head = b == 0 ? sizeof(ISOMSGHDR) : 0;
                auto *p = static_cast<uint8_t *>(b == 0 ? IsoAllocMsg(conn, ISO_MSG_REPLYBUF, LS_REPLY_FIRST_SIZE)
                                                        : IsoSubAllocMsg(conn, LS_REPLY_FIRST_SIZE));
                uint32_t used = head;
                for (int k = 0; k < perBuffer[b]; ++k, used += LS_GENERIC_REPLY_LENGTH) {
                    std::memset(p + used, 0, LS_GENERIC_REPLY_LENGTH);
                    LsWriteOrderHeader(p + used, LS_GENERIC_REPLY_LENGTH, ++n, kEndTransReply);
                    kqz::ls::reply::SetReturnCode(p + used, 100u + n);
                }
                list[b + 1] = {p, used, 0};
            }
            list[0] = {list[1].pBuffer, 4, 0};
            sent = LLsSendResponse(s.get(), nullptr, list, conn, from);
        }
    });
    ClientProcess client;
    ASSERT_EQ(client.Open("REPLYSRV"), 0);
    std::string reply;
    const bool answered = client.Exchange(chkit::Block({chkit::EndTransactionOrder('1')}), reply);
    EXPECT_EQ(client.Close(), 0);
    stop = true;
    server.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(sent.load(), 0u);
    std::vector<Reply> r;
    ASSERT_TRUE(chkit::Replies(reply, r)) << reply.size();
    EXPECT_EQ(reply.size(), sizeof(ISOMSGHDR) + 6 * LS_GENERIC_REPLY_LENGTH);
    ASSERT_EQ(r.size(), 6u);
    for (uint16_t i = 0; i < 6; ++i) {
        EXPECT_EQ(r[i].number, i + 1);
        EXPECT_EQ(r[i].rc, 101 + i);
    }
    IsoEndServer(conn, srv);
    IsoDisconnect(conn);
}

} // namespace
