// The kit itself: the system it starts takes a logon from a bare isolator
// client, refuses a wrong password, offers the object server's endpoint, and
// leaves no process and no root behind when it stops.
#include "syskit.h"

#include <filesystem>

namespace kqz::syskit {
namespace {

namespace chkit = kqz::chkit;

using SystemKit = SystemTest;

// The library server's code for a wrong password at logon.
constexpr int32_t kWrongPassword = 7051;

TEST_P(SystemKit, StartsAnswersALogonAndStops)
{
    struct Case {
        const char *what;
        std::string password;
        int32_t rc;
    };
    // Passwords are 8 characters: the wrong one differs within them.
    std::string wrong = system_.adminPassword();
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    const Case cases[] = {
        {"the administrator's password", system_.adminPassword(), 0},
        {"a wrong password", wrong, kWrongPassword},
        {"the public patron's password for the administrator", system_.publicPassword(), kWrongPassword},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        BareClient client;
        ASSERT_TRUE(client.Open(kLibrary));
        std::vector<chkit::Reply> replies;
        ASSERT_TRUE(client.Exchange(
            chkit::Block({chkit::ConnectOrder(kAdmin, c.password.c_str(), "W1"), chkit::EndTransactionOrder('1')}),
            replies));
        ASSERT_FALSE(replies.empty());
        EXPECT_EQ(replies[0].rc, c.rc);
    }
    // The object server takes sessions on its public endpoint; no daemon runs yet.
    BareClient objectServer;
    EXPECT_TRUE(objectServer.Open(kObjEndpoint));
    objectServer.Close();
    EXPECT_TRUE(system_.Daemons().empty());
    EXPECT_TRUE(std::filesystem::is_directory(system_.StagingDir()));

    const std::string root = system_.root();
    const pid_t library = system_.libraryPid(), monitor = system_.monitorPid();
    system_.Stop();
    EXPECT_FALSE(std::filesystem::exists(root));
    for (pid_t pid : {library, monitor})
        EXPECT_NE(kill(pid, 0), 0) << pid;
}

INSTANTIATE_TEST_SUITE_P(Backends, SystemKit, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
