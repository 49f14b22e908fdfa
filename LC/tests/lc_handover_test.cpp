// A request handed over to a request daemon that was killed (or stopped in
// order), against the real system of the test kit on SQLite and PostgreSQL:
// the hand-over fails with its code, the session keeps no orders, and the
// session's next request, through a daemon started again, carries the number
// the failed one had.
#include "syskit.h"

#include "kqzlc.h"
#include "kqzlcblk.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqzllcodes.h"

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;

constexpr uint16_t kCountQuery = 44;
constexpr uint16_t kConnectReply = 1043;
constexpr uint16_t kCommitReply = 1143;
constexpr auto kDaemonEndBound = std::chrono::seconds(30);

// A library session of this process, logged on as the administrator.
struct Session {
    ~Session()
    {
        if (s)
            (void)LibEndSession(s);
    }
    uint16_t Start(const std::string &password)
    {
        uint16_t rc = LibStartSession("", "", "", "", 0, 0, &s, 0);
        if (rc == 0)
            rc = LibChooseLibrary(s, kLibrary, "LCHAND", kAdmin, password.c_str(), 0, nullptr, 0, nullptr, nullptr);
        if (rc == 0)
            rc = LibConnectLibrary(s, LC_CONNECT_PRIORITY);
        return rc;
    }
    // Adds a request of one count query and a commit.
    uint16_t AddOrders()
    {
        const uint16_t rc = LibStatQuery(s, kCountQuery, 10, 0, 0, 0, nullptr);
        return rc ? rc : LibEndTransaction(s, LC_END_COMMIT);
    }
    uint16_t Hand(ULONG *number) { return LibEndRequest(s, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, number); }

    PLIBSESSION s = nullptr;
};

// What one answered request came back with.
struct Answer {
    uint16_t rc = 0xFFFF;        // of LibGetResponse
    ULONG numberInBlock = 0;     // the request number its response's copy of the block carries
    std::vector<uint16_t> codes; // reply codes 0 (the connect the daemon put first) to 2
    std::vector<int32_t> library;
};

Answer Await(Session &c, ULONG number)
{
    Answer a;
    LSTELEMHANDLE *response = nullptr;
    a.rc = LibGetResponse(c.s, number, LC_RESPONSE_WAIT_MS, &response);
    if (a.rc != 0)
        return a;
    void *storage = nullptr;
    ULONG length = 0;
    if (LibXtractItemPartStorage(response, &storage) == 0 && LibXtractItemPartLength(response, &length) == 0 &&
        storage && length >= kqz::lcblk::kHeaderSize) {
        const auto *p = static_cast<const uint8_t *>(storage) + kqz::lcblk::kOffRequestNumber;
        a.numberInBlock = static_cast<ULONG>(p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
    }
    for (int16_t i = 0; i <= 2; ++i) {
        uint16_t code = 0;
        int32_t lib = -1, sql = 0, os = 0, cache = 0, iso = 0;
        if (LibGetReplyInfo(response, i, &code, &lib, &sql, &os, &cache, &iso, nullptr, nullptr) != 0)
            break;
        a.codes.push_back(code);
        a.library.push_back(lib);
    }
    (void)LibFreeItemPart(c.s, LIB_PART_FREE_FORCE, response);
    return a;
}

// Whether a process has ended and let go of all it had open: gone, or a
// zombie whose other threads have all been released too (a killed process's
// first thread may be a zombie while others still hold its descriptors).
bool Ended(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    std::string stat;
    try {
        std::ifstream in(dir + "/stat");
        stat.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure &) {
        return true; // its files fail their reads once it has gone
    }
    const size_t paren = stat.rfind(')');
    if (paren == std::string::npos || paren + 2 >= stat.size())
        return true;
    if (stat[paren + 2] != 'Z' && stat[paren + 2] != 'X')
        return false;
    std::error_code ec;
    const auto threads = std::distance(fs::directory_iterator(dir + "/task", ec), fs::directory_iterator());
    return ec || threads <= 1;
}

class HandOver : public SystemTest {
protected:
    // Ends every request daemon of the root, killed or with its stop
    // program, and waits until each has ended.
    bool EndDaemons(bool killed)
    {
        const std::vector<pid_t> running = system_.Daemons();
        if (running.empty())
            return false;
        if (!killed && system_.StopDaemon() != 0)
            return false;
        for (pid_t pid : running)
            if (killed)
                kill(pid, SIGKILL);
        const auto until = std::chrono::steady_clock::now() + kDaemonEndBound;
        for (pid_t pid : running)
            while (!Ended(pid)) {
                if (std::chrono::steady_clock::now() > until)
                    return false;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        return true;
    }
};

// The daemon killed (or stopped in order) while a session has the orders of
// its next request: the hand-over fails, and the session's next request gets
// the failed one's number. Either the session's own next hand-over starts a
// daemon again, or another session has started one by then.
TEST_P(HandOver, AFailedHandOverToAKilledDaemonLeavesNoOrdersAndItsNumber)
{
    struct Case {
        const char *what;
        bool killed;
        bool otherSessionFirst;
    };
    const Case cases[] = {
        {"killed; the next hand-over starts the daemon", true, false},
        {"killed; another session starts the daemon", true, true},
        {"stopped in order; the next hand-over starts the daemon", false, false},
    };
    Session c;
    ASSERT_EQ(c.Start(system_.adminPassword()), 0) << system_.Logs();
    ULONG number = 0;
    ASSERT_EQ(c.AddOrders(), 0);
    ASSERT_EQ(c.Hand(&number), 0);
    ASSERT_EQ(Await(c, number).rc, 0) << system_.Logs();

    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(c.AddOrders(), 0);
        ASSERT_TRUE(EndDaemons(k.killed)) << system_.Logs();
        ULONG failed = 0;
        EXPECT_EQ(c.Hand(&failed), LCERR_DMN_WRITE);
        EXPECT_EQ(failed, number + 1);
        // No order is left to send, and trying does not take a number.
        ULONG none = 0;
        EXPECT_EQ(c.Hand(&none), LCERR_NO_ORDERS);

        Session other;
        if (k.otherSessionFirst) {
            ASSERT_EQ(other.Start(system_.adminPassword()), 0) << system_.Logs();
        }
        ASSERT_EQ(c.AddOrders(), 0);
        ULONG next = 0;
        ASSERT_EQ(c.Hand(&next), 0) << system_.Logs();
        EXPECT_EQ(next, failed);
        const Answer a = Await(c, next);
        ASSERT_EQ(a.rc, 0) << system_.Logs();
        EXPECT_EQ(a.numberInBlock, failed);
        // A new library-server session: its connect first, then the query and the commit.
        EXPECT_EQ(a.codes, (std::vector<uint16_t>{kConnectReply, kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery),
                                                  kCommitReply}));
        EXPECT_EQ(a.library, (std::vector<int32_t>{0, 0, 0}));
        EXPECT_EQ(system_.Daemons().size(), 1u);
        number = next;
    }
    // The session ends in order through the daemon it now has.
    EXPECT_EQ(LibEndSession(c.s), 0);
    c.s = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Backends, HandOver, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
