// Submission against the real system of the test kit: a request that the
// library server's child processor cannot answer (it is stopped) ends with
// the reply-wait time-out once the retries are used up, and the session works
// again once the child goes on. The waits are short ones that the time-out
// adjustment sets; the test counts them and measures no time.
#include "syskit.h"

#include "kqzfmreply.h"
#include "kqzlc.h"
#include "kqzlcord.h"

#include <signal.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;

constexpr const char *kChildProgram = "KQZOLLCH";
constexpr uint16_t kCountQuery = 44;
constexpr ULONG kFunction = 7;
constexpr ULONG kShortWaitMs = 100;

// The children of a process that run a program, from the process table.
std::vector<pid_t> ChildrenRunning(pid_t parent, const std::string &program)
{
    std::vector<pid_t> found;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && line.substr(open + 1, close - open - 1) == program)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// Stopped processes that go on again whatever the test's outcome.
class Stopped {
public:
    explicit Stopped(std::vector<pid_t> pids) : pids_(std::move(pids))
    {
        for (pid_t p : pids_)
            (void)kill(p, SIGSTOP);
    }
    ~Stopped() { Continue(); }
    void Continue()
    {
        for (pid_t p : pids_)
            (void)kill(p, SIGCONT);
        pids_.clear();
    }

private:
    std::vector<pid_t> pids_;
};

// The adjustment: short waits, and retries while the session's count allows.
struct Adjusted {
    LONG maxRetries = 0;
    int asked = 0, timedOut = 0;
} g_adjusted;

ULONG ShortWaits(ULONG ulFunction, ULONG *pulTimeoutValues, ULONG fTimedOut, ULONG, ULONG ulRetries)
{
    pulTimeoutValues[ulFunction] = kShortWaitMs;
    ++g_adjusted.asked;
    g_adjusted.timedOut += fTimedOut ? 1 : 0;
    return ulRetries < static_cast<ULONG>(g_adjusted.maxRetries);
}

class SubmitSystem : public SystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.processors = 1;
        SystemTest::SetUp();
    }
    void TearDown() override
    {
        if (lib) {
            (void)LibDisconnectLibrary(lib);
            (void)LibEndSession(lib);
        }
        if (session.hmtxTimeoutSem)
            (void)sCloseMutexSem(session.hmtxTimeoutSem);
        SystemTest::TearDown();
    }
    USHORT CountQuery()
    {
        if (const uint16_t rc = LibStatQuery(lib, kCountQuery, 10, 0, 0, 0, nullptr); rc != 0)
            return rc;
        RCSTRUCT rc{};
        const USHORT result = SubmitRequestBlock(&session, FM_SUBMIT_COMMIT, kFunction, &info, &rc);
        std::free(reinterpret_cast<void *>(rc.ulExtReason));
        return result;
    }

    PLIBSESSION lib = nullptr;
    QX3SESSION session{};
    DOCSSRESPONSEINFO info{};
};

TEST_P(SubmitSystem, AStoppedChildProcessorGivesTheReplyTimeOutAfterTheRetries)
{
    ASSERT_EQ(LibStartSession("", "", "", "", 0, 0, &lib, 0), 0);
    ASSERT_EQ(LibChooseLibrary(lib, kLibrary, "FMSYS", kAdmin, system_.adminPassword().c_str(), 0, nullptr, 0, nullptr,
                               nullptr),
              0);
    ASSERT_EQ(LibConnectLibrary(lib, LC_CONNECT_PRIORITY), 0) << system_.Logs();
    session.pSession = lib;
    ASSERT_EQ(sCreateMutexSem(&session.hmtxTimeoutSem), 0);
    session.pfnTimeoutFtn = &ShortWaits;
    session.ulTimeoutValues[kFunction] = LC_RESPONSE_WAIT_MS;

    g_adjusted = Adjusted{};
    ASSERT_EQ(CountQuery(), 0) << system_.Logs();
    EXPECT_EQ(session.LCMaxRetries, FM_DEFAULT_MAX_RETRIES) << "no retry count set: 5";
    EXPECT_EQ(g_adjusted.asked, 1);
    EXPECT_EQ(g_adjusted.timedOut, 0);

    const std::vector<pid_t> children = ChildrenRunning(system_.libraryPid(), kChildProgram);
    ASSERT_FALSE(children.empty()) << "the library server's child processors";
    {
        Stopped stopped(children);
        g_adjusted = Adjusted{};
        g_adjusted.maxRetries = session.LCMaxRetries;
        EXPECT_EQ(CountQuery(), FM_RC_REPLY_TIMEOUT);
        EXPECT_EQ(g_adjusted.asked, FM_DEFAULT_MAX_RETRIES + 1) << "the first wait and its retries";
        EXPECT_EQ(g_adjusted.timedOut, g_adjusted.asked);
    }

    // Going on, the child answers the next request in the usual time.
    session.ulTimeoutValues[kFunction] = LC_RESPONSE_WAIT_MS;
    session.pfnTimeoutFtn = nullptr;
    EXPECT_EQ(CountQuery(), 0) << system_.Logs();
}

INSTANTIATE_TEST_SUITE_P(Backends, SubmitSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
