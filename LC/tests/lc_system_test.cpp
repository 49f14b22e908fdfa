// The library client against the real system of the test kit (isolator,
// library server with its children, object server family), on SQLite and
// PostgreSQL: the first session starts the request daemon; parts are stored
// through the daemon's object endpoint into the object server and read back,
// their items taking values of the kit's index class, and so are those of a
// client of a workstation root through its own daemon; requests of the most
// orders; the administrator's requests that send themselves; eight client
// processes at once through one daemon; the settings the daemon takes.
#include "lcsysclient.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;
using namespace kqz::syskit::lcsys;

constexpr uint16_t kCountQuery = 44;
constexpr int32_t kWrongPassword = 7051;
// A child process of a concurrency case: the setting that names its number.
constexpr const char *kChildSetting = "KQZLCSYSCHILD";

using LibraryClient = SystemTest;
using ItemParts = SystemTest;

// A part stored and read back through the daemon and the object server, for
// parts of 102 400 bytes, 0 bytes, 1 byte and 10 MiB, in one session: each
// new item takes five values of the kit's class in the same request, and the
// class's table holds them afterwards.
TEST_P(ItemParts, APartStoredIsReadBackWhole)
{
    const IndexClass &cls = system_.indexClass();
    ASSERT_GT(cls.id, 0) << "the kit's system holds its index class";
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    EXPECT_EQ(system_.Daemons().size(), 1u) << "the first session starts the daemon";
    for (size_t size : {size_t{102400}, size_t{0}, size_t{1}, size_t{10} * 1024 * 1024}) {
        SCOPED_TRACE(size);
        const std::string bytes = RandomBytes(size);
        const ClassValues values = ClassValues::For(size);
        std::string id;
        ASSERT_EQ(c.StorePart(bytes, "PART", &id, &cls, &values), "");
        EXPECT_EQ(system_.LibraryNumber(values.CountRows(cls, id)), 1) << "the item's values are in its class's table";
        EXPECT_EQ(system_.LibraryNumber("SELECT IndxClasCode FROM QDTITEMS WHERE ItemID = '" + id + "'"), cls.id);
        // The element that carried the part went with the store.
        char rep[9] = "PART";
        LSTELEMHANDLE *gone = nullptr;
        EXPECT_EQ(LibFindItemPart(c.s, id.c_str(), rep, 1, 0, 0, 0, &gone), kNotInStore);
        if (size == 0)
            continue; // a part without content is only catalogued: nothing staged, nothing to retrieve
        bool staged = false;
        for (const std::string &f : system_.StagedFiles())
            staged = staged || fs::file_size(f) == size;
        EXPECT_TRUE(staged) << "the object server's staging area holds no file of " << size << " bytes";
        std::string back;
        ASSERT_EQ(c.RetrievePart(id, "PART", &back), "");
        EXPECT_EQ(back.size(), size);
        EXPECT_TRUE(back == bytes) << "the part came back different";
    }
}

// The administrator with a wrong password gets a session whose connect the
// library server refuses; with the right one the active users are listed at
// once, and a request of 275 orders is answered order by order.
TEST_P(LibraryClient, LogonsActiveUsersAndTheLargestRequest)
{
    std::string wrong = system_.adminPassword();
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    {
        Client refused;
        EXPECT_EQ(refused.Start(wrong.c_str()), kWrongPassword);
    }
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();

    uint16_t replyCode = 0, rows = 0;
    int32_t sql = 0;
    void *rowData = nullptr;
    EXPECT_EQ(LibQueryActiveUsers(c.s, 100, 0, 1, &replyCode, &sql, &rows, &rowData), 0);
    EXPECT_GE(rows, 1) << "the session's own logon is active";
    std::free(rowData);

    for (unsigned i = 0; i + 1 < LC_MAX_ORDERS; ++i)
        ASSERT_EQ(LibStatQuery(c.s, kCountQuery, 10, 0, 0, 0, nullptr), 0) << i;
    ASSERT_EQ(LibEndTransaction(c.s, LC_END_COMMIT), 0);
    EXPECT_EQ(LibStatQuery(c.s, kCountQuery, 10, 0, 0, 0, nullptr), LCERR_TOO_MANY_ORDERS);
    ASSERT_EQ(c.Send(), 0);
    for (int16_t i = 1; i <= static_cast<int16_t>(LC_MAX_ORDERS); ++i) {
        const ReplyCodes r = c.Reply(i);
        ASSERT_EQ(r.rc, 0) << i;
        EXPECT_EQ(r.code,
                  i < static_cast<int16_t>(LC_MAX_ORDERS) ? kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery) : 1143u)
            << i;
        EXPECT_EQ(r.library, 0) << i;
    }
    EXPECT_EQ(c.Reply(static_cast<int16_t>(LC_MAX_ORDERS) + 1).rc, LCERR_BAD_REPLY_INDEX);
    EXPECT_EQ(c.Free(), 0u);
}

// A client process of the concurrency case: its own session, parts stored and
// retrieved; exits 0 when each came back whole.
int RunChild(int number)
{
    const char *pw = std::getenv("KQZLCSYSPW");
    Client c;
    if (const uint16_t rc = pw ? c.Start(pw) : 0; !pw || rc != 0) {
        std::fprintf(stderr, "client %d: no session (%u)\n", number, rc);
        return 10;
    }
    for (int round = 0; round < 3; ++round) {
        const std::string bytes = RandomBytes(4096 + 1000 * static_cast<size_t>(number) + static_cast<size_t>(round));
        std::string id, back;
        if (const std::string problem = c.StorePart(bytes, "CONC", &id); !problem.empty()) {
            std::fprintf(stderr, "client %d round %d: %s\n", number, round, problem.c_str());
            return 20 + round;
        }
        if (const std::string problem = c.RetrievePart(id, "CONC", &back); !problem.empty() || back != bytes) {
            std::fprintf(stderr, "client %d round %d: %s\n", number, round,
                         problem.empty() ? "other bytes came back" : problem.c_str());
            return 30 + round;
        }
    }
    return 0;
}

// Before the tests run: a process started as a client of the concurrency case
// does only that.
const bool kChildRun = [] {
    if (const char *n = std::getenv(kChildSetting); n && *n)
        _exit(RunChild(std::atoi(n)));
    return false;
}();

// Eight client processes, each with its own session, store and retrieve parts
// at once through one daemon: every part comes back to its own process whole.
TEST_P(LibraryClient, EightProcessesStoreAndRetrieveAtOnce)
{
    (void)kChildRun;
    {
        // The first session starts the daemon that all eight share.
        Client first;
        ASSERT_EQ(first.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    }
    setenv("KQZLCSYSPW", system_.adminPassword().c_str(), 1);
    std::vector<pid_t> children;
    for (int i = 1; i <= 8; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv(kChildSetting, std::to_string(i).c_str(), 1);
            execl("/proc/self/exe", "lc_system_test", static_cast<char *>(nullptr));
            _exit(127);
        }
        children.push_back(pid);
    }
    unsetenv("KQZLCSYSPW");
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << pid << " status " << status;
    }
    EXPECT_EQ(system_.Daemons().size(), 1u);
    // What eight busy clients need of the element store leaves its default
    // size room to spare, and none of it is held once they have ended.
    const StoreSlots store = ReadStoreSlots();
    ASSERT_TRUE(store.read);
    RecordProperty("element_store_peak", static_cast<int>(store.peak));
    EXPECT_EQ(store.taken, 0u);
    EXPECT_LE(store.peak * 4, store.slots) << store.peak << " of " << store.slots << " slots taken at once";
}

// A client process of a workstation root (another machine to the servers)
// stores parts and reads them back through the workstation's own request
// daemon: the system's object server fetches and delivers them over TCP,
// through the entry its network table holds for the workstation's machine,
// and no daemon runs under the system's root.
TEST_P(ItemParts, AWorkstationsClientStoresAndReadsBackThroughItsOwnDaemon)
{
    (void)kChildRun;
    const int64_t before = system_.ObjectNumber("SELECT COUNT(*) FROM BASE_OBJECTS");
    Workstation ws;
    std::string why;
    ASSERT_TRUE(ws.Start(system_.root(), &why, "/tmp", {{"KQZLCSYSPW", system_.adminPassword()}, {kChildSetting, "1"}}))
        << why << "\n"
        << ws.Logs();
    const std::string log = ws.root() + "/LOG/client.log";
    EXPECT_EQ(ws.Run(fs::read_symlink("/proc/self/exe"), {}, log), 0) << ws.Logs() << "\n" << system_.Logs();
    EXPECT_TRUE(system_.Daemons().empty());
    EXPECT_TRUE(fs::exists(ws.root() + "/LOG/KQZODAMN.LOG"));
    EXPECT_EQ(system_.ObjectNumber("SELECT COUNT(*) FROM BASE_OBJECTS"), before + 3);
}

// The request daemon that a client's first session starts serves every
// client of the root: of the client's environment it takes only the settings
// it documents, never the others.
TEST_P(LibraryClient, TheDaemonAClientStartsTakesOnlyItsSettings)
{
    setenv("KQZLCSYSPRIVATE", "the first client's own", 1);
    setenv("KQZNOLSTHOLDMS", "123456", 1);
    setenv("LC_TIME", "C", 1);
    Client c;
    const uint16_t started = c.Start(system_.adminPassword().c_str());
    unsetenv("KQZLCSYSPRIVATE");
    unsetenv("KQZNOLSTHOLDMS");
    unsetenv("LC_TIME");
    ASSERT_EQ(started, 0) << system_.Logs();
    const std::vector<pid_t> daemons = system_.Daemons();
    ASSERT_EQ(daemons.size(), 1u);
    std::ifstream environ("/proc/" + std::to_string(daemons[0]) + "/environ", std::ios::binary);
    std::map<std::string, std::string> seen;
    for (std::string entry; std::getline(environ, entry, '\0');)
        if (const size_t eq = entry.find('='); eq != std::string::npos)
            seen[entry.substr(0, eq)] = entry.substr(eq + 1);
    EXPECT_EQ(seen["KQZROOT"], system_.root());
    EXPECT_EQ(seen["KQZNOLSTHOLDMS"], "123456");
    EXPECT_EQ(seen["LC_TIME"], "C");
    // Whatever else reached it is a setting of the system's own, the locale's,
    // the time zone or a sanitizer's, never the rest of the client's.
    for (const auto &[name, value] : seen) {
        const bool own = name.starts_with("KQZ") || name.starts_with("LC_") || name.starts_with("LANG") ||
                         name == "TZ" || name.ends_with("SAN_OPTIONS");
        EXPECT_TRUE(own) << name << " reached the daemon";
    }
    EXPECT_EQ(seen.count("KQZLCSYSPRIVATE"), 0u);
    EXPECT_EQ(seen.count("PATH"), 0u);
}

// Threads of one process start, connect, disconnect and end sessions of
// their own at the same moments: every step succeeds, however the element
// store's connections of the process come and go.
TEST_P(LibraryClient, ThreadsStartAndEndSessionsOfTheirOwnAtOnce)
{
    {
        // The first session starts the daemon that the threads share.
        Client first;
        ASSERT_EQ(first.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    }
    // Every third round connects to the library; the others start and end
    // their sessions only, which is where the connections meet.
    constexpr int kThreads = 8, kRounds = 30;
    std::vector<std::string> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds && problems[t].empty(); ++round) {
                PLIBSESSION s = nullptr;
                const auto failed = [&](const char *step, uint16_t rc) {
                    if (rc != 0)
                        problems[t] = std::string(step) + " answered " + std::to_string(rc) + " in round " +
                                      std::to_string(round);
                    return rc != 0;
                };
                if (failed("start", LibStartSession("", "", "", "", 0, 0, &s, 0)))
                    break;
                if (round % 3 == 0 &&
                    (failed("choose", LibChooseLibrary(s, kLibrary, "LCSYS", kAdmin, system_.adminPassword().c_str(), 0,
                                                       nullptr, 0, nullptr, nullptr)) ||
                     failed("connect", LibConnectLibrary(s, LC_CONNECT_PRIORITY)) ||
                     failed("disconnect", LibDisconnectLibrary(s))))
                    break;
                (void)failed("end", LibEndSession(s));
            }
        });
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(problems[t], "") << "thread " << t;
}

// Threads of one process use duplicates of one session, each building and
// sending requests of its own and waiting for their responses at the same
// time: each gets the responses of its own requests.
TEST_P(LibraryClient, ThreadsUseDuplicatesOfOneSession)
{
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    constexpr int kThreads = 4, kRequests = 5;
    std::vector<std::string> problems(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            PLIBSESSION dup = nullptr;
            if (const uint16_t rc = LibDupSession(c.s, &dup, 0); rc != 0) {
                problems[t] = "duplicate " + std::to_string(rc);
                return;
            }
            // Each request of a thread has as many queries as its number, so
            // that a response of another request shows.
            for (int r = 0; r < kRequests && problems[t].empty(); ++r) {
                const int queries = 1 + t;
                for (int q = 0; q < queries; ++q)
                    (void)LibStatQuery(dup, kCountQuery, 10, 0, 0, 0, nullptr);
                (void)LibEndTransaction(dup, LC_END_COMMIT);
                ULONG number = 0;
                LSTELEMHANDLE *response = nullptr;
                if (LibEndRequest(dup, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number) != 0 ||
                    LibGetResponse(dup, number, LC_RESPONSE_WAIT_MS, &response) != 0) {
                    problems[t] = "request " + std::to_string(r) + " not answered";
                    break;
                }
                uint16_t code = 0;
                int32_t lib = 0, sql = 0, os = 0, cache = 0, iso = 0;
                // The commit is reply queries + 1, and there is none after it.
                if (LibGetReplyInfo(response, static_cast<int16_t>(queries + 1), &code, &lib, &sql, &os, &cache, &iso,
                                    nullptr, nullptr) != 0 ||
                    code != 1143u || lib != 0 ||
                    LibGetReplyInfo(response, static_cast<int16_t>(queries + 2), &code, &lib, &sql, &os, &cache, &iso,
                                    nullptr, nullptr) != LCERR_BAD_REPLY_INDEX)
                    problems[t] = "request " + std::to_string(r) + " got another response";
                if (LibFreeItemPart(dup, LIB_PART_FREE_FORCE, response) != 0 && problems[t].empty())
                    problems[t] = "request " + std::to_string(r) + ": its response was not freed";
            }
            (void)LibEndSession(dup);
        });
    for (std::thread &t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(problems[t], "") << "thread " << t;
}

INSTANTIATE_TEST_SUITE_P(Backends, ItemParts, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, LibraryClient, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
