// The library server's main program as a process of its own, with its real
// children and jobber, under a fresh root, over a fresh library database on
// each backend: its command line and start-up refusals, the start of the
// family, sessions handed on, the loss of a process, and the stop.
#include "serverfixture.h"

#include "kqzlldoc.h"
#include "kqzllitem.h"
#include "kqzllreply.h"

#include <sys/stat.h>

namespace {

using namespace kqz::servertest;

constexpr int kExitInternal = 7474, kExitNoRow = 7304, kExitInstance = 7460, kExitNoDatabase = 7468, kExitNoRoot = 7454,
              kExitJobber = 7293;

// The refusals of the command line and of start-up: each ends the program
// with its code (the low 8 bits reach a parent outside the kernel layer; the
// box written to the log names the whole code) before it made what the next
// step would make.
TEST_P(Server, StartUpRefusals)
{
    struct Case {
        std::vector<std::string> args;
        bool withRoot;
        int code;        // the exit code
        const char *box; // the message the box shows
    };
    // Without a root the instance is taken in the build root's namespace, which every test
    // running at the same moment shares (this one on the other backend among them): a name
    // of this process's own keeps another test's start from being taken for a running
    // server.
    const std::string alone = "R" + std::to_string(getpid());
    const Case cases[] = {
        {{}, true, kExitInternal, "message box 7251"},
        {{"LIB-1"}, true, kExitInternal, "message box 7252"},
        {{kServer, "NOSUCHCFG"}, true, kExitNoRow, "message box 7304"},
        {{"NET1.NODB"}, true, kExitNoDatabase, "message box 7468"},
        {{alone}, false, kExitNoRoot, "message box 7454"},
    };
    for (const Case &c : cases) {
        // On PostgreSQL every name reaches the test's own schema.
        if (!target.pg_conninfo.empty() && !c.args.empty() && c.args[0] == "NET1.NODB")
            continue;
        const pid_t pid = Run(c.args, c.withRoot);
        EXPECT_EQ(Wait(pid, 60), c.code & 0xFF) << (c.args.empty() ? "" : c.args[0]) << "\n" << Err();
        EXPECT_NE(Err().find(c.box), std::string::npos) << Err();
    }
    // Nothing makes a database that is not there.
    EXPECT_FALSE(std::filesystem::exists(root + "/DB/NODB.db"));
    // No process was left by any of them.
    for (pid_t pid : mains_)
        EXPECT_TRUE(ChildrenOf(pid, "KQZOLLCH").empty());
}

// A database that opens but holds none of the library's tables (on SQLite a
// database file of another program, on PostgreSQL an empty schema) is no
// library database: 7468, as for one that is not there, not a failed load of
// the catalogue; and the start touches nothing of it.
TEST_P(Server, ADatabaseWithoutTheLibraryTablesIsNoLibraryDatabase)
{
    const bool lite = target.pg_conninfo.empty();
    kqz::sql::Target other = target;
    if (lite)
        other.sqlite_path = root + "/DB/NOTABLES.db";
    else
        other.pg_schema = target.pg_schema + "_notables";
    other.create = true;
    other.use_mode = 0;
    int32_t made = -1;
    std::thread([&] {
        made = kqz::sql::Open(other);
        if (made == kqz::sql::kOk)
            made = kqz::sql::ExecuteImmediate("CREATE TABLE OTHERTABLE (A INTEGER NOT NULL)");
        if (made == kqz::sql::kOk)
            made = kqz::sql::Commit();
        (void)kqz::sql::StopUsing();
    }).join();
    ASSERT_EQ(made, kqz::sql::kOk) << kqz::sql::LastSqlca().message;
    if (!lite)
        setenv("KQZ_LIBDB_SCHEMA", other.pg_schema.c_str(), 1);
    const pid_t pid = Run({"NET1.NOTABLES"});
    const int code = Wait(pid, 60);
    if (!lite) {
        setenv("KQZ_LIBDB_SCHEMA", target.pg_schema.c_str(), 1);
        EXPECT_EQ(kqz::sql::ExecuteImmediate("DROP SCHEMA " + other.pg_schema + " CASCADE"), kqz::sql::kOk);
        EXPECT_EQ(kqz::sql::Commit(), kqz::sql::kOk);
    }
    EXPECT_EQ(code, kExitNoDatabase & 0xFF) << Err();
    EXPECT_NE(Err().find("message box 7468"), std::string::npos) << Err();
    EXPECT_EQ(Err().find("7718"), std::string::npos) << Err();
    EXPECT_TRUE(ChildrenOf(pid, "KQZOLLCH").empty());
}

// A library database on a PostgreSQL server that cannot be reached: 7461.
TEST_P(Server, AnUnreachableDatabaseServerStopsTheStart)
{
    const char *was = std::getenv("KQZ_LIBDB_PG");
    const std::string saved = was ? was : "";
    setenv("KQZ_LIBDB_PG", ("host=127.0.0.1 port=" + std::to_string(FreeTcpPort()) + " connect_timeout=2").c_str(), 1);
    const pid_t pid = Run({kServer});
    if (saved.empty())
        unsetenv("KQZ_LIBDB_PG");
    else
        setenv("KQZ_LIBDB_PG", saved.c_str(), 1);
    EXPECT_EQ(Wait(pid, 60), 7461 & 0xFF) << Err();
    EXPECT_NE(Err().find("message box 7461"), std::string::npos) << Err();
}

// A jobber that never sends its start message stops the start with 7293.
TEST_P(Server, AJobberThatNeverAnswersStopsTheStart)
{
    std::filesystem::copy_file("/bin/true", root + "/BIN/KQZOLLJB", std::filesystem::copy_options::overwrite_existing);
    setenv("KQZHANDSHAKEWAIT", "2", 1);
    const pid_t pid = Run({kServer});
    EXPECT_EQ(Wait(pid, 60), kExitJobber & 0xFF) << Err();
    EXPECT_NE(Err().find("message box 7293"), std::string::npos) << Err();
}

// Processors that do not start: when the first already fails the start fails
// with 7593; when only some start, the server says so without waiting for
// anyone and serves with those.
TEST_P(Server, ProcessorsThatDoNotStart)
{
    char real[1024];
    ASSERT_EQ(KqzFindRootFile("BIN", "KQZOLLCH", real, sizeof real), 0u);
    const std::string fake = root + "/BIN/KQZOLLCH";
    {
        // A program in the root's BIN folder comes before the build's.
        std::ofstream f(fake);
        f << "#!/bin/sh\ncase \"$2\" in 0000000[012]) exec " << real << " \"$@\";; esac\nexit 1\n";
    }
    ASSERT_EQ(chmod(fake.c_str(), 0700), 0);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 3));
    EXPECT_NE(Err().find("Only 3 of 5 processors could be started.  The server will operate with 3 processors."),
              std::string::npos)
        << Err();
    EXPECT_NE(ReadHost(root + "/LOG/" + kServer + "/" + kServer + ".LOG").find("Only 3 of 5 processors"),
              std::string::npos);
    EXPECT_EQ(LogOn(kAdminPw), 0);
    EXPECT_EQ(Stop(main), 0) << Err();

    std::filesystem::copy_file("/bin/false", fake, std::filesystem::copy_options::overwrite_existing);
    const pid_t none = Run({kServer});
    EXPECT_EQ(Wait(none, 90), 7593 & 0xFF) << Err();
    EXPECT_NE(Err().find("message box 7593"), std::string::npos) << Err();
}

// The whole life of a server: the jobber and five processors start, sessions
// are served, a second server of the name is refused at once, a stop ends
// every process of it and keeps what clients committed.
TEST_P(Server, StartsServesAndStopsWithNothingLeft)
{
    const pid_t main = Run({std::string("NET1.") + kServer});
    // The public endpoint is the full name; sessions come through it.
    ASSERT_TRUE(WaitFor([&] { return ChildrenOf(main, "KQZOLLCH").size() == 5; }, 90)) << Err();
    ASSERT_TRUE(WaitFor(
        [&] {
            ClientProcess c;
            return c.Open(std::string("NET1.") + kServer) == 0 && c.Close() == 0;
        },
        60))
        << Err();
    const auto children = ChildrenOf(main, "KQZOLLCH");
    const auto jobber = ChildrenOf(main, "KQZOLLJB");
    ASSERT_EQ(jobber.size(), 1u);
    EXPECT_EQ(children.begin()->first, "00000000");
    EXPECT_EQ(children.rbegin()->first, "00000004");
    // The server's log folder, made by its start, is the owner's alone.
    struct stat logFolder {};
    ASSERT_EQ(lstat((root + "/LOG/" + kServer).c_str(), &logFolder), 0);
    EXPECT_EQ(logFolder.st_mode & 07777, 0700u);
    // The jobber's start job writes the server's bind list.
    if (std::filesystem::exists(std::string(KqzBuildRootDir()) + "/BIN/KQZOLLJB")) {
        EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(root + "/BIND/" + kServer + ".BSP"); }, 30));
    }

    // A second main program of the same server is refused before it makes anything.
    const pid_t second = Run({kServer});
    EXPECT_EQ(Wait(second, 60), kExitInstance & 0xFF);
    EXPECT_NE(Err().find("message box 7460"), std::string::npos) << Err();

    // A client's committed change is kept; another's open one is rolled back by the stop.
    ClientProcess a, b;
    ASSERT_EQ(a.Open(std::string("NET1.") + kServer), 0);
    auto r = Exchange(a, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", "secret2"), chkit::EndTransactionOrder('1'),
                          chkit::ConnectOrder("KQZADMIN", "secret2", "W1", nullptr, '1')});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].rc, 0);
    EXPECT_EQ(r[2].rc, 0);
    EXPECT_EQ(a.Close(), 0);
    ASSERT_EQ(b.Open(std::string("NET1.") + kServer), 0);
    r = Exchange(b, {chkit::ConnectOrder("KQZADMIN", "secret2", "W1", "secret3")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, 0);

    EXPECT_EQ(Stop(main), 0) << Err();
    // No step of the stop failed: the processors and the jobber answered theirs.
    const std::string log = root + "/LOG/" + kServer + "/" + kServer + ".LOG";
    EXPECT_EQ(ReadHost(log).find("MsgRC '' = 7474"), std::string::npos) << LogTail(log);
    b.Kill();
    for (const auto &[name, pid] : children)
        EXPECT_FALSE(Alive(pid)) << name;
    EXPECT_FALSE(Alive(jobber.begin()->second));
    EXPECT_TRUE(std::filesystem::exists(root + "/KQZOLLMN.INI"));
    // A new start of the server finds nothing of the old one in its way.
    const pid_t again = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(again, 5));
    // The database holds the committed password, not the open one.
    EXPECT_EQ(LogOn("secret3"), LS_RC_WRONG_PASSWORD);
    EXPECT_EQ(LogOn("secret2"), 0);
    EXPECT_EQ(Stop(again), 0) << Err();
}

// Servers started one after another's orderly stop on the same root each serve, also to a
// client that keeps its isolator connection across them (as a benchmark's process does):
// nothing of a stopped server (its endpoints, shared blocks, semaphores) stands in the way.
TEST_P(Server, FiveStartsInARowAfterOrderlyStopsEachServe)
{
    SetProcessors(2);
    chkit::DirectClient kept;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << "start " << i + 1);
        const pid_t main = Run({kServer});
        ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
        EXPECT_EQ(LogOn(kAdminPw), 0);
        ASSERT_TRUE(kept.Open(kServer, 30000));
        std::vector<chkit::Reply> replies;
        ASSERT_TRUE(kept.Exchange(
            chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), chkit::EndTransactionOrder('1')}), replies,
            30000));
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].rc, 0);
        kept.Close();
        ASSERT_EQ(Stop(main), 0) << Err();
    }
}

// A client's document goes through the running server: made, checked out
// with its holder answered, described, and checked in, in committed units of
// work that a new session finds.
TEST_P(Server, ADocumentIsCheckedOutDescribedAndCheckedIn)
{
    namespace doc = kqz::ls::doc;
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 5));
    kqz::ls::item::StoreItem item;
    item.item = "DOC0000000000001";
    doc::Check out;
    out.item = item.item;
    out.second = "GROUP";
    out.hours = 8;
    ClientProcess a;
    ASSERT_EQ(a.Open(kServer), 0);
    auto r =
        Exchange(a, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), kqz::ls::item::EncodeStoreItem(item),
                     doc::EncodeCheck(out), doc::EncodeCheck(out),
                     doc::EncodeDescribe({doc::kDsAdd, item.item, 0, "described"}), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 6u);
    for (const auto &x : r)
        EXPECT_EQ(x.rc, 0) << x.code;
    EXPECT_EQ(kqz::ls::reply::RowCount(r[2].bytes.data()), 1);
    std::vector<doc::Held> held;
    ASSERT_TRUE(doc::DecodeCheckList(r[3].bytes.data(), static_cast<uint32_t>(r[3].bytes.size()), held));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].patron.substr(0, 8), "KQZADMIN");
    EXPECT_EQ(a.Close(), 0);

    ClientProcess b;
    ASSERT_EQ(b.Open(kServer), 0);
    doc::Check in;
    in.checkin = true;
    in.mode = doc::kCiOwnItem;
    in.second = item.item;
    r = Exchange(
        b, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"), doc::EncodeCheck(in), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].rc, 0); // the first session's check-out was committed
    r = Exchange(b, {doc::EncodeCheck(in), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, static_cast<int32_t>(LS_RC_CI_NONE_FOR_ITEM));
    EXPECT_EQ(r[1].rc, static_cast<int32_t>(LS_RC_DOOMED));
    EXPECT_EQ(b.Close(), 0);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// The third argument turns a debug mode on: "x" mode 1, "J" mode 2; both
// (without a debugger set) write the statistics file after each session, and
// without it none is written.
TEST_P(Server, DebugModesWriteTheStatisticsFile)
{
    SetProcessors(1);
    const std::string stats = root + "/LOG/" + kServer + "/LBLSStat.txt";
    struct Case {
        std::vector<std::string> args;
        bool written;
    };
    const Case cases[] = {
        {{kServer}, false},
        {{kServer, "okvconfig", "x"}, true},
        {{kServer, "OKVCONFIG", "j"}, true},
    };
    for (const Case &c : cases) {
        std::filesystem::remove(stats);
        const pid_t main = Run(c.args);
        ASSERT_NO_FATAL_FAILURE(WaitUp(main, 1));
        EXPECT_EQ(LogOn(kAdminPw), 0);
        if (c.written) {
            EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(stats); }, 10)) << c.args.size();
        }
        EXPECT_EQ(Stop(main), 0) << Err();
        if (!c.written) {
            EXPECT_FALSE(std::filesystem::exists(stats));
        }
    }
}

// A processor killed in the middle of a client's unit of work: the client's
// session ends, nothing of its work stays, its logon leaves the active-users
// table (a patron held to one logon can log on again; monitors hear 10054), a
// new process takes the record and the next client is served. The jobber
// killed is started again.
TEST_P(Server, ALostProcessIsReplaced)
{
    SetProcessors(2);
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTCNTL SET RESTRICTLOGONS = 2"), kOk);
    ASSERT_EQ(Commit(), kOk);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    Watcher watch;
    ASSERT_TRUE(watch.Register());
    const auto before = ChildrenOf(main, "KQZOLLCH");
    ClientProcess a;
    ASSERT_NO_FATAL_FAILURE(LogOnChanging(a));
    EXPECT_TRUE(watch.Await(kqz::llmn::kNtcLoggedOn, 10));
    // Sessions go to processors in the order they became dormant: the probe of
    // WaitUp had 00000000, which then went to the end of the line.
    kill(before.at("00000001"), SIGKILL);
    std::string reply;
    EXPECT_FALSE(a.Exchange(chkit::Block({chkit::EndTransactionOrder('1')}), reply));
    a.Kill();
    EXPECT_TRUE(watch.Await(kqz::llmn::kNtcLoggedOff, 10));
    EXPECT_TRUE(WaitFor(
        [&] {
            auto now = ChildrenOf(main, "KQZOLLCH");
            return now.size() == 2 && now.count("00000001") && now.at("00000001") != before.at("00000001");
        },
        10));
    EXPECT_EQ(LogOn("secret2"), LS_RC_WRONG_PASSWORD);
    EXPECT_EQ(LogOn(kAdminPw), 0);

    const auto jobber = ChildrenOf(main, "KQZOLLJB");
    ASSERT_EQ(jobber.size(), 1u);
    kill(jobber.begin()->second, SIGKILL);
    EXPECT_TRUE(WaitFor(
        [&] {
            auto now = ChildrenOf(main, "KQZOLLJB");
            return now.size() == 1 && now.begin()->second != jobber.begin()->second;
        },
        10));
    for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLCH"))
        known_.insert(pid);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// A processor killed while it holds a catalogue table's mutex (the active-users
// table's, which every connect takes) blocks nobody: another session logs on,
// defines a privilege set and commits. The processor is caught holding the
// mutex by stopping it while it serves logon after logon and trying the mutex.
TEST_P(Server, AProcessorKilledHoldingATableMutexBlocksNobody)
{
    SetProcessors(2);
    // A mutex that stayed held fails the define in time instead of hanging it.
    setenv("KQZTABLEWAIT", "5000", 1);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    HMTX mutex = 0;
    ASSERT_EQ(SemOpenMtxSem((std::string("\\SEM32\\") + kServer + "\\ACTVUSER.TBL").c_str(), &mutex), 0u);
    const auto processors = ChildrenOf(main, "KQZOLLCH");
    // The processor holding the mutex now, if any (the main program may hold it too).
    auto holder = [&]() -> std::pair<std::string, pid_t> {
        PID pid = 0;
        ULONG nest = 0;
        if (DosQueryMutexSem(mutex, &pid, nullptr, &nest) == NO_ERROR && nest > 0)
            for (const auto &[name, child] : processors)
                if (static_cast<PID>(child) == pid)
                    return {name, child};
        return {};
    };
    ClientProcess a;
    ASSERT_EQ(a.Open(kServer), 0);
    std::atomic<bool> serving{true};
    std::thread logons([&] {
        std::string reply;
        while (a.Exchange(chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"),
                                        chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", nullptr, '1')}),
                          reply))
            ;
        serving = false;
    });
    // The processor serving the logons is the one first seen holding the mutex.
    std::pair<std::string, pid_t> busy;
    bool caught = false;
    for (int attempt = 0; attempt < 5000 && !caught && serving; ++attempt) {
        if (busy.second == 0)
            busy = holder();
        if (busy.second != 0) {
            kill(busy.second, SIGSTOP);
            // A stop takes effect after kill() returns: a processor still running
            // could take or give back the mutex after it was looked at.
            if (!AwaitStopped(busy.second)) {
                kill(busy.second, SIGCONT);
                break;
            }
            const APIRET rc = SemMtxSemRequest(mutex, 0, nullptr);
            if (rc == 640 && holder() == busy) {
                caught = true;
                kill(busy.second, SIGKILL);
                break;
            }
            if (rc == NO_ERROR)
                (void)SemMtxSemClear(mutex, nullptr);
            kill(busy.second, SIGCONT);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500 + attempt % 7 * 300));
    }
    if (!caught)
        a.Kill(); // the logons end with their client
    logons.join();
    a.Kill();
    (void)SemMtxSemClose(mutex);
    ASSERT_TRUE(caught) << (busy.second ? "the processor " + busy.first + " was never caught holding the mutex"
                                        : std::string("no processor was seen holding the mutex"));
    ClientProcess b;
    ASSERT_EQ(b.Open(kServer), 0);
    auto r = Exchange(b, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1"),
                          kqz::ls::sec::EncodePrivsOrder({'0', "AFTERKILL", std::string(64, '1'), "after"}),
                          chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    for (const chkit::Reply &one : r)
        EXPECT_EQ(one.rc, 0) << one.code;
    EXPECT_EQ(b.Close(), 0);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM QDTPRIVILEGES WHERE PRIVNAME = 'AFTERKILL'"), 1);
    // The killed processor's record has a new process.
    EXPECT_TRUE(WaitFor(
        [&] {
            auto now = ChildrenOf(main, "KQZOLLCH");
            return now.size() == 2 && now.count(busy.first) && now.at(busy.first) != busy.second;
        },
        kReplaceWait))
        << "main program threads " << ThreadStates(main) << "\n"
        << LogTail(root + "/LOG/" + kServer + "/" + kServer + ".LOG");
    for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLCH"))
        known_.insert(pid);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// The main program killed: its processors and jobber end by themselves, and
// the server starts again without 7460 and without what the dead one left.
TEST_P(Server, AKilledMainProgramLeavesNothingInTheWay)
{
    SetProcessors(2);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    std::vector<pid_t> family;
    for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLCH"))
        family.push_back(pid);
    for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLJB"))
        family.push_back(pid);
    kill(main, SIGKILL);
    EXPECT_EQ(Wait(main, 10), 128 + SIGKILL);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (pid_t p : family)
                if (Alive(p))
                    return false;
            return true;
        },
        10));
    const pid_t again = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(again, 2));
    EXPECT_EQ(LogOn(kAdminPw), 0);
    EXPECT_EQ(Stop(again), 0) << Err();
}

// Requests that find no dormant processor wait in line and are served as
// processors come free; one that waits longer than the session wait is
// refused, never left waiting.
TEST_P(Server, WaitingRequestsAreServedOrRefusedInTime)
{
    SetProcessors(1);
    setenv("KQZSESSIONWAIT", "2", 1);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 1));
    ClientProcess a;
    ASSERT_EQ(a.Open(kServer), 0);
    // The one processor is busy: a second request waits, then is refused.
    ClientProcess b;
    const auto t0 = Clock::now();
    EXPECT_NE(b.Open(kServer), 0);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
    // A request that waits while the first client ends is served.
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        (void)a.Close();
    });
    ClientProcess c;
    EXPECT_EQ(c.Open(kServer), 0);
    ender.join();
    auto r = Exchange(c, {chkit::ConnectOrder(LS_PUBLIC_PATRON, kPublicPw, "W2"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(c.Close(), 0);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// More clients at once than processors: every one is served.
TEST_P(Server, ManyClientsAtOnceAreAllServed)
{
    SetProcessors(8);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 8));
    constexpr int kClients = 16;
    std::vector<std::unique_ptr<ClientProcess>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<ClientProcess>());
    std::vector<std::thread> threads;
    std::vector<int> served(kClients, 0);
    for (int i = 0; i < kClients; ++i)
        threads.emplace_back([&, i] {
            ClientProcess &c = *clients[i];
            if (c.Open(kServer) != 0)
                return;
            std::string reply;
            const std::string ws = "W" + std::to_string(i);
            if (c.Exchange(chkit::Block({chkit::ConnectOrder(LS_PUBLIC_PATRON, kPublicPw, ws.c_str()),
                                         chkit::EndTransactionOrder('1')}),
                           reply))
                served[i] = 1;
            (void)c.Close();
        });
    for (std::thread &t : threads)
        t.join();
    int all = 0;
    for (int s : served)
        all += s;
    EXPECT_EQ(all, kClients);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// A child killed as a session is handed to it, before it takes the session,
// is its client's lost partner at once (9020), for a client on this machine
// and for one that reaches the server over the network; the client's next
// session is served.
TEST_P(Server, AChildKilledAtTheHandOverIsALostPartnerAtOnce)
{
    const uint16_t port = FreeTcpPort();
    std::ofstream(root + "/KQZOLINT.TBL") << chkit::OfferLine(kServer, port);
    SetProcessors(2);
    // The marker holds the kill point back while the server comes up.
    const std::string marker = root + "/LOG/KQZLISTOPAT.handed-on";
    std::ofstream{marker};
    setenv("KQZLISTOPAT", "handed-on", 1);
    const pid_t main = Run({kServer});
    unsetenv("KQZLISTOPAT");
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    for (const auto kind : {ClientProcess::Kind::Library, ClientProcess::Kind::Swapped}) {
        SCOPED_TRACE(kind == ClientProcess::Kind::Library ? "on this machine" : "over the network");
        std::filesystem::remove(marker);
        ClientProcess lost;
        const auto t0 = Clock::now();
        EXPECT_EQ(lost.Open(kServer, kind, port, "WSLOST"), ISO_RC_SERVER_LOST);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));
        EXPECT_TRUE(std::filesystem::exists(marker)) << "no child was handed the session";
        ClientProcess next;
        ASSERT_EQ(next.Open(kServer, kind, port, "WSNEXT"), 0);
        std::string reply;
        EXPECT_TRUE(next.Exchange(
            chkit::Block({chkit::ConnectOrder(LS_PUBLIC_PATRON, kPublicPw, "WSNEXT"), chkit::EndTransactionOrder('1')}),
            reply));
        EXPECT_EQ(next.Close(), 0);
        ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    }
    EXPECT_EQ(Stop(main), 0) << Err();
}

// Clients on eight workstations (partners over TCP that announce their own
// workstations) with 32 sessions at once on eight processors: every one logs
// on, defines two privilege sets, deletes one and commits. The database holds
// exactly the sets they kept, and every logon they made left the active-users
// table with its session (monitors hear as many 10054 as 10053).
TEST_P(Server, ThirtyTwoSessionsFromEightWorkstations)
{
    const uint16_t port = FreeTcpPort();
    std::ofstream(root + "/KQZOLINT.TBL") << chkit::OfferLine(kServer, port);
    SetProcessors(8);
    // One patron on every workstation at once.
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTCNTL SET RESTRICTLOGONS = 0"), kOk);
    ASSERT_EQ(Commit(), kOk);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 8));
    Watcher watch;
    ASSERT_TRUE(watch.Register());
    namespace sec = kqz::ls::sec;
    const std::string privs(64, '1');
    constexpr int kSessions = 32, kWorkstations = 8;
    std::vector<std::unique_ptr<ClientProcess>> clients;
    for (int i = 0; i < kSessions; ++i)
        clients.push_back(std::make_unique<ClientProcess>());
    std::vector<int> rc(kSessions, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < kSessions; ++i)
        threads.emplace_back([&, i] {
            ClientProcess &c = *clients[i];
            const std::string ws = "WS" + std::to_string(i % kWorkstations);
            if (c.Open(kServer, ClientProcess::Kind::Swapped, port, ws) != 0)
                return;
            const std::string kept = "KEPT32_" + std::to_string(i), gone = "GONE32_" + std::to_string(i);
            std::string reply;
            std::vector<chkit::Reply> r;
            if (c.Exchange(chkit::Block({chkit::ConnectOrder("KQZADMIN", kAdminPw, ws.c_str()),
                                         sec::EncodePrivsOrder({'0', kept, privs, "kept"}),
                                         sec::EncodePrivsOrder({'0', gone, privs, "gone"}),
                                         sec::EncodePrivsOrder({'2', gone, "", ""}), chkit::EndTransactionOrder('1')}),
                           reply) &&
                chkit::Replies(reply, r) && r.size() == 5) {
                rc[i] = 0;
                for (const chkit::Reply &one : r)
                    if (one.rc != 0 && rc[i] == 0)
                        rc[i] = one.rc;
            }
            (void)c.Close();
        });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < kSessions; ++i)
        EXPECT_EQ(rc[i], 0) << "session " << i;
    EXPECT_EQ(Number("SELECT COUNT(*) FROM QDTPRIVILEGES WHERE PRIVNAME LIKE 'KEPT32!_%' ESCAPE '!'"), kSessions);
    EXPECT_EQ(Number("SELECT COUNT(*) FROM QDTPRIVILEGES WHERE PRIVNAME LIKE 'GONE32!_%' ESCAPE '!'"), 0);
    EXPECT_EQ(Number("SELECT COUNT(DISTINCT PRIVCODE) FROM QDTPRIVILEGES"),
              Number("SELECT COUNT(*) FROM QDTPRIVILEGES"));
    // Every workstation's first logon was heard, and every one's last logon ended.
    EXPECT_TRUE(
        WaitFor([&] { return watch.Tally(kqz::llmn::kNtcLoggedOff) == watch.Tally(kqz::llmn::kNtcLoggedOn); }, 10))
        << watch.Tally(kqz::llmn::kNtcLoggedOn) << " logons, " << watch.Tally(kqz::llmn::kNtcLoggedOff) << " ends";
    EXPECT_GE(watch.Tally(kqz::llmn::kNtcLoggedOn), kWorkstations);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// Sessions are refused at once before the server accepts them (a server
// brought up refusing) and after the refuse command, and served in between;
// SIGUSR2 and SIGUSR1 are the accept and refuse commands.
TEST_P(Server, SessionsAreRefusedBeforeAcceptAndAfterRefuse)
{
    SetProcessors(2);
    setenv("KQZSTARTREFUSING", "1", 1);
    const pid_t main = Run({kServer});
    ASSERT_TRUE(WaitFor([&] { return ChildrenOf(main, "KQZOLLCH").size() == 2; }, 90)) << Err();
    auto open = [] {
        ClientProcess c;
        const int rc = c.Open(kServer);
        if (rc == 0)
            (void)c.Close();
        return rc;
    };
    // Until the public endpoint is there the isolator answers; then the server refuses.
    ASSERT_TRUE(WaitFor([&] { return open() == static_cast<int>(ISO_RC_REJECTED); }, 60)) << Err();
    EXPECT_EQ(open(), static_cast<int>(ISO_RC_REJECTED));
    // The logo window was shown before the main window (and closed at once, unattended).
    EXPECT_NE(Err().find("dialog 112"), std::string::npos) << Err();
    kill(main, SIGUSR2);
    EXPECT_TRUE(WaitFor([&] { return open() == 0; }, 30));
    EXPECT_EQ(LogOn(kAdminPw), 0);
    kill(main, SIGUSR1);
    EXPECT_TRUE(WaitFor([&] { return open() == static_cast<int>(ISO_RC_REJECTED); }, 30));
    EXPECT_EQ(open(), static_cast<int>(ISO_RC_REJECTED));
    for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLCH"))
        known_.insert(pid);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// A dormant processor that ended before the keeper saw it cannot be handed a
// session: the consumer hears 10042 with its process id, and the request goes
// to the next dormant processor. The keeper is held off for the test.
TEST_P(Server, AFailedPassIsToldAndTheNextProcessorServes)
{
    SetProcessors(2);
    setenv("KQZPOOLCHECK", "3600", 1);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    Watcher watch;
    ASSERT_TRUE(watch.Register());
    // The probe of WaitUp had 00000000, which went to the end of the line.
    const auto before = ChildrenOf(main, "KQZOLLCH");
    const pid_t first = before.at("00000001");
    kill(first, SIGKILL);
    (void)WaitFor([&] { return !Alive(first); }, 5);
    ClientProcess a;
    ASSERT_EQ(a.Open(kServer), 0) << Err();
    uint32_t failed = 0, passed = 0;
    EXPECT_TRUE(watch.Await(kqz::llmn::kNtcPassFailed, 10, &failed));
    EXPECT_EQ(failed, static_cast<uint32_t>(first));
    EXPECT_TRUE(watch.Await(kqz::llmn::kNtcPassed, 10, &passed));
    EXPECT_EQ(passed, static_cast<uint32_t>(before.at("00000000")));
    auto r = Exchange(a, {chkit::ConnectOrder(LS_PUBLIC_PATRON, kPublicPw, "W2"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(a.Close(), 0);
    for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLCH"))
        known_.insert(pid);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// A shutdown with a step that fails (a dormant processor that ended before the keeper saw
// it cannot answer its stop; the keeper is held off) still ends the program with 0 once its
// distributor has ended, and leaves none of the server's processes.
TEST_P(Server, AShutdownWithAFailedStepEndsTheProgram)
{
    SetProcessors(2);
    setenv("KQZPOOLCHECK", "3600", 1);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    const auto children = ChildrenOf(main, "KQZOLLCH");
    const auto jobber = ChildrenOf(main, "KQZOLLJB");
    const pid_t dead = children.at("00000001");
    kill(dead, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return !Alive(dead); }, 5));
    EXPECT_EQ(Stop(main), 0) << Err();
    const std::string log = root + "/LOG/" + kServer + "/" + kServer + ".LOG";
    // The failed step is reported with its code.
    EXPECT_NE(ReadHost(log).find("MsgRC '' = 7474"), std::string::npos) << LogTail(log);
    for (const auto &[name, pid] : children)
        EXPECT_FALSE(Alive(pid)) << name;
    for (const auto &[name, pid] : jobber)
        EXPECT_FALSE(Alive(pid)) << "the jobber";
}

// A processor that reports its own failure (10001: here the reply to a block
// could not be sent, its client having been killed meanwhile) is marked
// failed, the monitors hear it with its process id, and a new process takes
// its record; the next client is served. The block is a public logon with a
// wrong password, which the processor answers only after the back-off of a
// patron that failed often (3.2 s).
TEST_P(Server, AProcessorThatReportsFailureIsReplaced)
{
    SetProcessors(2);
    ASSERT_EQ(ExecuteImmediate(std::string("UPDATE QDTPATRONS SET FAILEDLOGONS = 20 WHERE USERNAME = '") +
                               LS_PUBLIC_PATRON + "'"),
              kOk);
    ASSERT_EQ(Commit(), kOk);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    Watcher watch;
    ASSERT_TRUE(watch.Register());
    ClientProcess a;
    ASSERT_EQ(a.Open(kServer), 0);
    uint32_t serving = 0;
    ASSERT_TRUE(watch.Await(kqz::llmn::kNtcPassed, 10, &serving));
    const pid_t child = static_cast<pid_t>(serving);
    std::string name;
    for (const auto &[n, pid] : ChildrenOf(main, "KQZOLLCH"))
        if (pid == child)
            name = n;
    ASSERT_FALSE(name.empty());
    const pid_t client = a.Pid();
    std::thread sender([&] {
        std::string reply;
        (void)a.Exchange(chkit::Block({chkit::ConnectOrder(LS_PUBLIC_PATRON, "WRONGPW1", "W2")}), reply);
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    kill(client, SIGKILL);
    sender.join();
    a.Kill();
    uint32_t failed = 0;
    EXPECT_TRUE(watch.Await(kqz::llmn::kNtcFailed, 20, &failed))
        << ReadHost(root + "/LOG/" + kServer + "/" + name + ".LOG");
    EXPECT_EQ(failed, serving);
    EXPECT_TRUE(WaitFor(
        [&] {
            auto now = ChildrenOf(main, "KQZOLLCH");
            return now.size() == 2 && now.count(name) && now.at(name) != child;
        },
        10));
    EXPECT_EQ(LogOn(kAdminPw), 0);
    for (const auto &[n, pid] : ChildrenOf(main, "KQZOLLCH"))
        known_.insert(pid);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// A request whose client died while it waited in line is not left on a
// processor: the processor serves the next client (whose wait is shorter
// than the processors' logon wait, so a processor held by the dead request
// would make it refused).
TEST_P(Server, ARequestWhoseClientDiedHoldsNoProcessor)
{
    SetProcessors(1);
    setenv("KQZLOGONTIMEOUT", "3600", 1);
    setenv("KQZSESSIONWAIT", "20", 1);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 1));
    ClientProcess a;
    ASSERT_EQ(a.Open(kServer), 0);
    ClientProcess b;
    std::atomic<pid_t> waiting{0};
    std::thread opener([&] { (void)b.Open(kServer); });
    // The second request waits in line; its client is killed there.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const Proc &p : Processes())
                if (p.comm == "kqzllchdriver" && p.ppid == getpid() && p.pid != a.Pid())
                    waiting = p.pid;
            return waiting != 0;
        },
        10));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(waiting, SIGKILL);
    opener.join();
    b.Kill();
    EXPECT_EQ(a.Close(), 0);
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0) << Err();
    auto r = Exchange(c, {chkit::ConnectOrder(LS_PUBLIC_PATRON, kPublicPw, "W3"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(c.Close(), 0);
    for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLCH"))
        known_.insert(pid);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// Only the isolator's own notices begin or end a session: a client's
// messages that carry their codes end nothing, the processor serving it
// answers its next block on the same session, and no processor is replaced.
TEST_P(Server, AClientsMessageWithANoticesCodeEndsNoSession)
{
    SetProcessors(2);
    const pid_t main = Run({kServer});
    ASSERT_NO_FATAL_FAILURE(WaitUp(main, 2));
    const auto before = ChildrenOf(main, "KQZOLLCH");
    chkit::DirectClient client;
    ASSERT_TRUE(client.Open(kServer));
    std::vector<chkit::Reply> r;
    ASSERT_TRUE(client.Exchange(
        chkit::Block({chkit::ConnectOrder(LS_PUBLIC_PATRON, kPublicPw, "W4"), chkit::EndTransactionOrder('1')}), r));
    ASSERT_EQ(r.size(), 2u);
    ASSERT_EQ(r[0].rc, 0);
    const std::string block = chkit::Block({chkit::EndTransactionOrder('1')});
    for (uint16_t code :
         {ISO_MSG_ENDCLIENT, ISO_MSG_DEFENDCLIENT, ISO_MSG_INITCLIENT, ISO_MSG_LOSTCLIENT, ISO_MSG_LOSTSERVER}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(client.Send(code, block));
        ASSERT_TRUE(client.Exchange(block, r, 10000)) << "the session ended";
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].rc, 0);
    }
    client.Close();
    EXPECT_EQ(ChildrenOf(main, "KQZOLLCH"), before);
    for (const auto &[name, pid] : ChildrenOf(main, "KQZOLLCH"))
        known_.insert(pid);
    EXPECT_EQ(Stop(main), 0) << Err();
}

// What the test's stand-in for the main and status windows heard.
std::atomic<HWND> g_distributor{0};
std::atomic<bool> g_distributorEnded{false};

MRESULT StandInProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kLmnWmStarted)
        g_distributor = HWNDFROMMP(mp1);
    else if (msg == kLmnWmDistributorEnded || msg == kLmnWmFatal)
        g_distributorEnded = true;
    else if (msg == kLmnWmInform)
        delete static_cast<std::string *>(PVOIDFROMMP(mp1));
    return WinDefWindowProc(h, msg, mp1, mp2);
}

// An end-of-session notice (6) on the public endpoint touches no processor:
// the next session goes to the processor first in line, and no hand-out is
// told of but that one. The isolator never delivers such a notice from the
// public endpoint, so this process plays the main program and posts it to its
// distributor window itself.
TEST_P(Server, AnEndOfSessionOnThePublicEndpointTouchesNoProcessor)
{
    SetProcessors(2);
    const HAB hab = WinInitialize(0);
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    ASSERT_TRUE(WinRegisterClass(hab, "TestStandIn", StandInProc, 0, 0));
    const HWND standIn =
        WinCreateWindow(HWND_OBJECT, "TestStandIn", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
    ASSERT_NE(standIn, 0u);
    auto pumpUntil = [&](const std::function<bool()> &done, int seconds) {
        const auto until = Clock::now() + std::chrono::seconds(seconds);
        QMSG q;
        while (!done() && Clock::now() < until) {
            if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                (void)WinDispatchMsg(hab, &q);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    };
    static LS_MAIN_DATA m;
    m = LS_MAIN_DATA{};
    std::strcpy(m.szFullServerName, kServer);
    std::strcpy(m.szServerName, kServer);
    std::strcpy(m.szConfigId, kLmnDefaultConfig);
    m.hab = hab;
    m.hwndStatus = standIn;
    m.hwndClient = standIn;
    g_distributor = 0;
    g_distributorEnded = false;
    std::thread distributor(LLsDistributorThread, &m);
    const bool up = pumpUntil([] { return g_distributor != 0 || g_distributorEnded; }, 120);
    const HWND d = g_distributor;
    Watcher watch;
    if (up && d) {
        EXPECT_TRUE(watch.Register());
        (void)WinPostMsg(d, kLmnWmAccept, MPVOID, MPVOID);
        // A session that came and went: its processor is at the end of the line then.
        EXPECT_TRUE(WaitFor(
            [&] {
                ClientProcess c;
                return c.Open(kServer) == 0 && c.Close() == 0;
            },
            60));
        // Under load the session above may have taken more than one try, and a
        // session whose client gave up still ends: the line is read once every
        // session handed out has ended, and the last to end is at its end.
        EXPECT_TRUE(watch.AwaitAsMany(kqz::llmn::kNtcEnded, kqz::llmn::kNtcPassed, 30));
        const int handedOut = watch.Tally(kqz::llmn::kNtcPassed);
        const auto lastEnded = watch.Drop(kqz::llmn::kNtcEnded);
        EXPECT_TRUE(lastEnded.has_value());
        // By the name it was started with: under load a processor may have been
        // replaced meanwhile, and the replacement carries the same name.
        const std::string last =
            lastEnded ? ProcessorNameOf(static_cast<pid_t>(lastEnded->value), "KQZOLLCH") : std::string();
        // The notice, as a window endpoint gets it; it stays this test's.
        static ISOMSGHDR end{};
        end.usCode = ISO_MSG_ENDCLIENT;
        end.ulSize = sizeof end;
        EXPECT_TRUE(WinPostMsg(d, ISO_WM_MESSAGE, MPFROMLONG(sizeof end), MPFROMP(&end)));
        ClientProcess a;
        EXPECT_EQ(a.Open(kServer), 0);
        uint32_t passed = 0;
        EXPECT_TRUE(watch.Await(kqz::llmn::kNtcPassed, 10, &passed));
        EXPECT_EQ(ProcessorNameOf(static_cast<pid_t>(passed), "KQZOLLCH"),
                  last == "00000000" ? "00000001" : "00000000");
        EXPECT_EQ(a.Close(), 0);
        EXPECT_EQ(watch.Tally(kqz::llmn::kNtcPassed), handedOut + 1);
        EXPECT_EQ(watch.Tally(kqz::llmn::kNtcPassFailed), 0);
        for (const auto &[name, pid] : ChildrenOf(getpid(), "KQZOLLCH"))
            known_.insert(pid);
        (void)WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
    }
    EXPECT_TRUE(up);
    EXPECT_TRUE(pumpUntil([] { return g_distributorEnded.load(); }, 180));
    if (g_distributorEnded)
        distributor.join();
    else
        distributor.detach(); // a start that never ended: the process ends with the test run
    (void)WinDestroyWindow(standIn);
    (void)WinDestroyMsgQueue(hmq);
    (void)WinTerminate(hab);
}

INSTANTIATE_TEST_SUITE_P(Backends, Server, KQZ_DB_BACKENDS, BackendName);

} // namespace
