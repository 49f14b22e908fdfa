// The library client against the real system of the test kit (isolator,
// library server with its children, object server family), on SQLite and
// PostgreSQL: the first session starts the request daemon; parts are stored
// through the daemon's object endpoint into the object server and read back,
// their items taking values of the kit's index class; requests of the most
// orders; the administrator's requests that send themselves; eight client
// processes at once through one daemon.
#include "syskit.h"

#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"

#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;
using kqz::ls::ReplyCode;

constexpr uint32_t kDocument = 1;
constexpr uint16_t kNewPart = 0; // a part the item does not have yet (sent as "2")
constexpr uint16_t kRetrieveToDaemon = 1;
constexpr uint16_t kCountQuery = 44;
// Values added to an item that has no class yet, under the class's own access list.
constexpr uint16_t kAddValues = 1;
constexpr uint32_t kClassAccessList = 1;
constexpr int32_t kWrongPassword = 7051;
// The element store's answer for a key it does not hold.
constexpr APIRET kNotInStore = 9123;
// A child process of a concurrency case: the setting that names its number.
constexpr const char *kChildSetting = "KQZLCSYSCHILD";

std::string RandomBytes(size_t n)
{
    std::string out(n, '\0');
    for (size_t at = 0; at < n;) {
        const ssize_t got = getrandom(out.data() + at, n - at, 0);
        if (got > 0)
            at += static_cast<size_t>(got);
    }
    return out;
}

// The values an item takes in the kit's index class: one of each character
// form a client sends (text, fixed text, date, time, time stamp), made for
// one item so that its row shows which store wrote it.
struct ClassValues {
    std::string title, code, date, time, stamp;

    static ClassValues For(size_t n)
    {
        char code[9], stamp[27];
        std::snprintf(code, sizeof code, "C%07zu", n % 10000000);
        std::snprintf(stamp, sizeof stamp, "2026-12-19-11.30.00.%06zu", n % 1000000);
        return {"Part of " + std::to_string(n) + " bytes", code, "2026-12-19", "11.30.00", stamp};
    }
    // As the set-attribute-values order takes them; the texts must outlive the list.
    std::vector<ATTRVALUELIST> List(const IndexClass &c) const
    {
        std::vector<ATTRVALUELIST> out;
        for (const auto &[attr, text] : Given()) {
            ATTRVALUELIST v{};
            v.usAttrID = c.attrs[attr];
            v.lAttrType = kClassAttributes[attr].type;
            v.sLength = -1; // the text's own length
            v.value.pszValue = text->c_str();
            out.push_back(v);
        }
        return out;
    }
    // The statement that counts the item's rows holding these values in the class's table.
    std::string CountRows(const IndexClass &c, const std::string &item) const
    {
        std::string sql = "SELECT COUNT(*) FROM " + c.Table() + " WHERE ITEMID = '" + item + "'";
        for (const auto &[attr, text] : Given())
            sql += " AND " + c.Column(attr) + " = '" + *text + "'";
        // The integer no client value names stays empty.
        return sql + " AND " + c.Column(kPages) + " IS NULL";
    }
    // Each value with the class attribute it is for.
    std::array<std::pair<size_t, const std::string *>, 5> Given() const
    {
        return {{{kTitle, &title}, {kCode, &code}, {kFiledOn, &date}, {kFiledAt, &time}, {kStamped, &stamp}}};
    }
};

// The codes of one reply of a response.
struct ReplyCodes {
    uint16_t rc = 0xFFFF; // of LibGetReplyInfo itself
    uint16_t code = 0;
    int32_t library = -1, sql = 0, objectServer = 0;
};

// A library session of this process, logged on as the administrator.
class Client {
public:
    ~Client() { End(); }
    uint16_t Start(const char *password)
    {
        uint16_t rc = LibStartSession("", "", "", "", 0, 0, &s, 0);
        if (rc == 0)
            rc = LibChooseLibrary(s, kLibrary, "LCSYS", kAdmin, password, 0, nullptr, 0, nullptr, nullptr);
        if (rc == 0)
            rc = LibConnectLibrary(s, LC_CONNECT_PRIORITY);
        return rc;
    }
    void End()
    {
        if (!s)
            return;
        (void)LibDisconnectLibrary(s);
        (void)LibEndSession(s);
        s = nullptr;
    }
    // Sends the open request and waits for its response (freed by Free).
    uint16_t Send()
    {
        Free();
        ULONG number = 0;
        uint16_t rc = LibEndRequest(s, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number);
        if (rc == 0)
            rc = LibGetResponse(s, number, LC_RESPONSE_WAIT_MS, &response);
        return rc;
    }
    ReplyCodes Reply(int16_t i) const
    {
        ReplyCodes r;
        int32_t cache = 0, iso = 0;
        r.rc =
            LibGetReplyInfo(response, i, &r.code, &r.library, &r.sql, &r.objectServer, &cache, &iso, nullptr, nullptr);
        return r;
    }
    // Frees the response: the code of freeing it.
    APIRET Free()
    {
        const APIRET rc = response ? LibFreeItemPart(s, LIB_PART_FREE_FORCE, response) : 0;
        response = nullptr;
        return rc;
    }
    // Stores bytes as part 1 of a new item, committed, its id to *id; with
    // values, the item takes them in the kit's class before its part is
    // stored: what went wrong, empty when nothing did (the same in a client
    // process of its own, where no test runs).
    std::string StorePart(const std::string &bytes, const char *rep, std::string *id, const IndexClass *cls = nullptr,
                          const ClassValues *values = nullptr)
    {
        char newId[LIB_ITEMID_BUFFER] = {};
        char repType[9];
        std::snprintf(repType, sizeof repType, "%s", rep);
        LSTELEMHANDLE *part = nullptr;
        if (const uint16_t rc = LibStoreItemOnly(s, nullptr, kDocument, newId); rc != 0)
            return "store item " + std::to_string(rc);
        const bool classified = cls && values;
        if (classified) {
            const std::vector<ATTRVALUELIST> list = values->List(*cls);
            if (const uint16_t rc =
                    LibSetAttrValues(s, kAddValues, newId, static_cast<uint16_t>(cls->view), kClassAccessList, nullptr,
                                     static_cast<uint16_t>(list.size()), list.data());
                rc != 0)
                return "set values " + std::to_string(rc);
        }
        if (!bytes.empty()) {
            void *storage = nullptr;
            if (const APIRET rc =
                    LibAllocateItemPart(s, static_cast<ULONG>(bytes.size()), LIB_PART_KIND_STORE, 0, &part);
                rc != 0)
                return "allocate " + std::to_string(rc);
            if (LibXtractItemPartStorage(part, &storage) != 0 || !storage)
                return "no storage";
            std::memcpy(storage, bytes.data(), bytes.size());
        }
        if (const uint16_t rc =
                LibStoreItemPart(s, kNewPart, newId, repType, 1, static_cast<ULONG>(bytes.size()), part, nullptr);
            rc != 0)
            return "store part " + std::to_string(rc);
        if (const uint16_t rc = LibEndTransaction(s, LC_END_COMMIT); rc != 0)
            return "end transaction " + std::to_string(rc);
        if (const uint16_t rc = Send(); rc != 0)
            return "send " + std::to_string(rc);
        // Reply 0 is the connect the daemon put in front of the orders.
        std::string problem =
            classified
                ? Answered(0, {ReplyCode::kConnect, ReplyCode::kStoreItem, ReplyCode::kSetAttrValues, ReplyCode::kStore,
                               ReplyCode::kEndTrans})
                : Answered(0, {ReplyCode::kConnect, ReplyCode::kStoreItem, ReplyCode::kStore, ReplyCode::kEndTrans});
        if (const APIRET rc = Free(); rc != 0 && problem.empty())
            problem = "free response " + std::to_string(rc);
        *id = newId;
        return problem;
    }
    // Retrieves part 1 of the item to the daemon, committed, and takes it from
    // the store into *bytes: what went wrong, or empty.
    std::string RetrievePart(const std::string &id, const char *rep, std::string *bytes)
    {
        char repType[9];
        std::snprintf(repType, sizeof repType, "%s", rep);
        if (const uint16_t rc = LibRetrieveItemPart(s, kRetrieveToDaemon, id.c_str(), repType, 1, 0); rc != 0)
            return "retrieve " + std::to_string(rc);
        if (const uint16_t rc = LibEndTransaction(s, LC_END_COMMIT); rc != 0)
            return "end transaction " + std::to_string(rc);
        if (const uint16_t rc = Send(); rc != 0)
            return "send " + std::to_string(rc);
        std::string problem = Answered(1, {ReplyCode::kRetrieve, ReplyCode::kEndTrans});
        if (const APIRET rc = Free(); rc != 0 && problem.empty())
            problem = "free response " + std::to_string(rc);
        if (!problem.empty())
            return problem;
        LSTELEMHANDLE *back = nullptr;
        if (const APIRET rc = LibFindItemPart(s, id.c_str(), repType, 1, 0, 0, 0, &back); rc != 0 || !back)
            return "find " + std::to_string(rc);
        ULONG length = 0;
        void *storage = nullptr;
        if (LibXtractItemPartLength(back, &length) == 0 && LibXtractItemPartStorage(back, &storage) == 0 && storage)
            bytes->assign(static_cast<const char *>(storage), length);
        if (const APIRET rc = LibFreeItemPart(s, LIB_PART_FREE_FORCE, back); rc != 0)
            return "free " + std::to_string(rc);
        // The slot is free: the part is no longer found.
        LSTELEMHANDLE *again = nullptr;
        if (const APIRET rc = LibFindItemPart(s, id.c_str(), repType, 1, 0, 0, 0, &again); rc != kNotInStore)
            return "found again: " + std::to_string(rc);
        return {};
    }
    // The replies of the response from first on, each read, of its order's
    // reply code and answered 0, and no reply after them: what was not, or empty.
    std::string Answered(int16_t first, std::initializer_list<ReplyCode> codes) const
    {
        int16_t i = first;
        for (ReplyCode code : codes) {
            const ReplyCodes r = Reply(i);
            if (r.rc != 0 || r.code != kqz::ls::Wire(code) || r.library != 0)
                return "reply " + std::to_string(i) + ": " + std::to_string(r.rc) + ", code " + std::to_string(r.code) +
                       " (expected " + std::to_string(kqz::ls::Wire(code)) + "), library " + std::to_string(r.library) +
                       ", object server " + std::to_string(r.objectServer);
            ++i;
        }
        if (const ReplyCodes r = Reply(i); r.rc != LCERR_BAD_REPLY_INDEX)
            return "reply " + std::to_string(i) + " after the last: " + std::to_string(r.rc);
        return {};
    }

    PLIBSESSION s = nullptr;
    LSTELEMHANDLE *response = nullptr;
};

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
        EXPECT_EQ(r.code, i < static_cast<int16_t>(LC_MAX_ORDERS) ? LC_REPLY_STAT_QUERY : 1143u) << i;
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
    if (!pw || c.Start(pw) != 0)
        return 10;
    for (int round = 0; round < 3; ++round) {
        const std::string bytes = RandomBytes(4096 + 1000 * static_cast<size_t>(number) + static_cast<size_t>(round));
        std::string id, back;
        if (!c.StorePart(bytes, "CONC", &id).empty())
            return 20 + round;
        if (!c.RetrievePart(id, "CONC", &back).empty() || back != bytes)
            return 30 + round;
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
