// Sessions of the client interface coming and going against the real system
// of the test kit, on both backends: what the library server's active-users
// table holds after a logoff, with and without the request daemon keeping its
// library-server sessions; logons and logoffs that any child processor
// serves; and, under the one-logon rule, users of eight processes logging on
// and off over and over, none of them ever refused as logged on already.
#include "syskit.h"

#include "chkit.h"
#include "kqzapi.h"
#include "kqzheapcount.h"
#include "kqzfmlogon.h"
#include "kqzfmlookup.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzllsec.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

constexpr const char *kApplication = "FIPSESS";
// A client process of the eight-process case: "user password rounds".
constexpr const char *kChildSetting = "KQZFIPSESSCHILD";
constexpr int kOneLogonOnly = 2;

// A logon as the user: the call's code; *ph the session (null when refused).
LONG LogonAs(const char *pszUser, const char *pszPassword, SIMSESSION **ph, ULONG *pulExtRC = nullptr)
{
    RCSTRUCT rc{};
    const LONG code = ZarUdiLogon(kLibrary, kApplication, pszUser, pszPassword, nullptr, nullptr, nullptr,
                                  FM_SESSION_LIGHT, nullptr, &rc);
    *ph = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
    if (pulExtRC)
        *pulExtRC = rc.ulExtRC;
    if (*ph && rc.ulParam2) {
        RCSTRUCT frc{};
        (void)ZarUdiFree(*ph, reinterpret_cast<void *>(rc.ulParam2), &frc);
    }
    return code;
}

// One call that asks the library server: the class of the content-class items.
LONG AskTheLibrary(SIMSESSION *h)
{
    RCSTRUCT rc{};
    const LONG code = ZarUdiGetClassInfo(h, FM_CLASSTYPE_CLASS, 1, nullptr, &rc);
    if (code == 0 && rc.ulParam1) {
        RCSTRUCT frc{};
        (void)ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
    return code;
}

// Logs on, asks the library and logs off, rounds times: 0, or what failed first.
std::string LogonRounds(const char *pszUser, const char *pszPassword, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        SIMSESSION *h = nullptr;
        ULONG ext = 0;
        const std::string at = " in round " + std::to_string(round);
        if (const LONG rc = LogonAs(pszUser, pszPassword, &h, &ext); rc != 0)
            return "logon " + std::to_string(rc) + " (extended " + std::to_string(ext) + ")" + at;
        if (const LONG rc = AskTheLibrary(h); rc != 0)
            return "call " + std::to_string(rc) + at;
        RCSTRUCT off{};
        if (const LONG rc = ZarUdiLogoff(h, nullptr, &off); rc != 0)
            return "logoff " + std::to_string(rc) + " (extended " + std::to_string(off.ulExtRC) + ")" + at;
    }
    return {};
}

// Before the tests run: a process started as a client of the eight-process
// case does only that, and says what failed on its standard error.
const bool kChildRun = [] {
    const char *spec = std::getenv(kChildSetting);
    if (!spec || !*spec)
        return false;
    char user[32] = {}, password[32] = {};
    int rounds = 0;
    if (std::sscanf(spec, "%31s %31s %d", user, password, &rounds) != 3)
        _exit(2);
    const std::string why = LogonRounds(user, password, rounds);
    if (!why.empty())
        std::fprintf(stderr, "%s: %s\n", user, why.c_str());
    _exit(why.empty() ? 0 : 1);
}();

// The logons of the patron that the library server's active-users table
// counts now, as a library-client session of the administrator lists them,
// less that session's own.
int OtherLogonsOf(const char *pszPatron, const std::string &adminPassword)
{
    PLIBSESSION s = nullptr;
    int counted = -1;
    if (LibStartSession("", "", "", "", 0, 0, &s, 0) == 0 &&
        LibChooseLibrary(s, kLibrary, kApplication, kAdmin, adminPassword.c_str(), 0, nullptr, 0, nullptr, nullptr) ==
            0 &&
        LibConnectLibrary(s, LC_CONNECT_PRIORITY) == 0) {
        uint16_t reply = 0, rows = 0;
        int32_t sql = 0;
        void *data = nullptr;
        if (LibQueryActiveUsers(s, 100, 0, 1, &reply, &sql, &rows, &data) == 0) {
            // A row: the patron (27 characters), the workstation (18), its logons (16-bit).
            constexpr size_t kRow = 27 + 18 + 2;
            counted = 0;
            for (uint16_t i = 0; i < rows; ++i) {
                const char *row = static_cast<const char *>(data) + i * kRow;
                std::string patron(row, strnlen(row, 27));
                patron.erase(patron.find_last_not_of(' ') + 1);
                int16_t logons = 0;
                std::memcpy(&logons, row + 45, sizeof logons);
                if (patron == pszPatron)
                    counted += logons;
            }
            // The listing session's own logon.
            if (std::strcmp(pszPatron, kAdmin) == 0)
                --counted;
        }
        std::free(data);
    }
    if (s) {
        (void)LibDisconnectLibrary(s);
        (void)LibEndSession(s);
    }
    return counted;
}

class SessionsSystem : public SystemTest {
protected:
    void SetUp() override
    {
        options_.objectServer = false;
        options_.indexClass = false;
        options_.processors = processors_;
        SystemTest::SetUp();
    }
    int processors_ = 2;
};

// The logoff is heard at the library server whether the request daemon ends
// each transaction's session or keeps its session (-s): the call answers 0
// and the active-users table no longer counts the session's logon.
TEST_P(SessionsSystem, ALogoffEndsTheSessionsLogonWithAndWithoutKeptSessions)
{
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "sessions kept" : "a session a transaction");
        if (kept) {
            ASSERT_EQ(system_.StopDaemon(), 0);
            ASSERT_GT(system_.StartDaemon({"-s"}), 0) << system_.Logs();
        }
        SIMSESSION *h = nullptr;
        ASSERT_EQ(LogonAs(kAdmin, system_.adminPassword().c_str(), &h), 0) << system_.Logs();
        ASSERT_EQ(AskTheLibrary(h), 0) << system_.Logs();
        // A kept session holds its logon between the calls; without, the
        // last call's session has ended before its answer came.
        EXPECT_EQ(OtherLogonsOf(kAdmin, system_.adminPassword()), kept ? 1 : 0);
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiLogoff(h, nullptr, &rc), 0) << rc.ulExtRC << system_.Logs();
        EXPECT_EQ(rc.ulExtRC, 0u);
        EXPECT_EQ(OtherLogonsOf(kAdmin, system_.adminPassword()), 0);
    }
}

// What a session of the interface leaves allocated in the program, against
// the real request daemon and library server: after two logons and logoffs
// (the process's own state, read once, and the request daemon's connection
// and reply queues that the process keeps), three more, full sessions with
// the library's caches, leave the heap's bytes in use as they were.
using LogonCycleSystem = SessionsSystem;

TEST_P(LogonCycleSystem, AfterLogoffNothingOfTheSessionStaysAllocated)
{
    const auto cycle = [&] {
        RCSTRUCT rc{};
        if (ZarUdiLogon(kLibrary, kApplication, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                        nullptr, &rc) != 0)
            return false;
        auto *h = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        RCSTRUCT frc{};
        if (rc.ulParam2 && ZarUdiFree(h, reinterpret_cast<void *>(rc.ulParam2), &frc) != 0)
            return false;
        RCSTRUCT off{};
        return AskTheLibrary(h) == 0 && ZarUdiLogoff(h, nullptr, &off) == 0;
    };
    ASSERT_TRUE(cycle()) << system_.Logs();
    ASSERT_TRUE(cycle()) << system_.Logs();
    const size_t before = heapcount::BytesInUse();
    bool all = true;
    for (int i = 0; i < 3; ++i)
        all = cycle() && all;
    const size_t after = heapcount::BytesInUse();
    ASSERT_TRUE(all) << system_.Logs();
    EXPECT_GT(before, 0u) << "the heap is counted";
    EXPECT_EQ(after, before);
}

// With four child processors the server hands each library-server session
// to any of them: a logoff on another child than the logon's is heard all
// the same.
class ChildrenSessionsSystem : public SessionsSystem {
protected:
    ChildrenSessionsSystem() { processors_ = 4; }
};

TEST_P(ChildrenSessionsSystem, LogonsCallsAndLogoffsThatAnyChildServesEachSucceed)
{
    EXPECT_EQ(LogonRounds(kAdmin, system_.adminPassword().c_str(), 30), "") << system_.Logs();
    EXPECT_EQ(OtherLogonsOf(kAdmin, system_.adminPassword()), 0);
}

// A library that keeps each user to one logon, with four child processors.
class OneLogonSessionsSystem : public ChildrenSessionsSystem {
protected:
    void SetUp() override
    {
        options_.librarySql.push_back("UPDATE QDTCNTL SET RESTRICTLOGONS = " + std::to_string(kOneLogonOnly));
        ChildrenSessionsSystem::SetUp();
    }
    // Users of the set that grants everything, defined straight at the
    // library server: the names and passwords.
    void DefineUsers(int n)
    {
        std::vector<std::string> orders{chkit::ConnectOrder(kAdmin, system_.adminPassword().c_str())};
        for (int i = 0; i < n; ++i) {
            users_.push_back("UTLOG" + std::to_string(i));
            passwords_.push_back("PW" + RandomText(6));
            ls::sec::PatronOrder user = chkit::UserDefinition(users_.back(), "MAXPRIVS", passwords_.back().c_str());
            user.objServ = system_.names().objEndpoint;
            user.coll = kCollection;
            orders.push_back(ls::sec::EncodePatronOrder(user));
        }
        orders.push_back(chkit::EndTransactionOrder('1'));
        BareClient client;
        ASSERT_TRUE(client.Open(kLibrary));
        std::vector<chkit::Reply> replies;
        ASSERT_TRUE(client.Exchange(chkit::Block(orders), replies));
        ASSERT_EQ(replies.size(), orders.size());
        for (const chkit::Reply &r : replies)
            ASSERT_EQ(r.rc, 0) << r.code << "\n" << system_.Logs();
    }
    std::vector<std::string> users_, passwords_;
};

// Eight processes, each a user of its own, log on, ask the library and log
// off 25 times each: 200 logons, none refused because a session of the
// user's own call before still counted as a logon.
TEST_P(OneLogonSessionsSystem, EightProcessesLogOnAndOffTwoHundredTimesWithoutARefusal)
{
    (void)kChildRun;
    constexpr int kProcesses = 8, kRounds = 25;
    ASSERT_NO_FATAL_FAILURE(DefineUsers(kProcesses));
    // The first session starts the daemon that all eight share.
    ASSERT_EQ(LogonRounds(users_[0].c_str(), passwords_[0].c_str(), 1), "") << system_.Logs();
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        const std::string spec = users_[i] + " " + passwords_[i] + " " + std::to_string(kRounds);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv(kChildSetting, spec.c_str(), 1);
            execl("/proc/self/exe", "fip_sessions_system_test", static_cast<char *>(nullptr));
            _exit(127);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client " << pid << " status " << status;
    }
    for (const std::string &user : users_)
        EXPECT_EQ(OtherLogonsOf(user.c_str(), system_.adminPassword()), 0) << user;
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionsSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, LogonCycleSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, ChildrenSessionsSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, OneLogonSessionsSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
