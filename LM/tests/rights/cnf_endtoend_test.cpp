// The configuration ticket from end to end: the library server issues it
// for its own logons only, a C program of the client interface on a
// workstation gets it and acts with it on the configuration server, and a
// server without the configuration key issues or takes none.
#include "syskit.h"

#include "kqzcnftk.h"
#include "kqzli.h"
#include "kqzlm.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace chkit = kqz::chkit;
using kqz::syskit::BareClient;
using kqz::syskit::Workstation;

constexpr uint16_t kTicketOrder = kqz::ls::Wire(kqz::ls::OrderCode::kConfigTicket);
constexpr uint16_t kTicketReply = kqz::ls::Wire(kqz::ls::ReplyCode::kConfigTicket);
// The library server's codes: before a logon, no key, no ticket for the patron.
constexpr int32_t kNoLogon = 7738, kNoKey = 7790, kNoTicket = 7791;
constexpr uint64_t kLife = 120;

std::string ReadText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string MachineWorkstationId()
{
    ISOCONNECTION *conn = nullptr;
    char ws[ISO_WSID_LEN] = {};
    if (IsoConnect("CNFE2E", &conn) == NO_ERROR)
        (void)IsoGetWorkStationID(conn, ws);
    if (conn)
        IsoDisconnect(conn);
    return ws;
}

// The replies to a request block of a bare client: the connect of a patron
// (none when patron is null) and the ticket order.
std::vector<chkit::Reply> AskTicket(const char *patron, const std::string &password)
{
    BareClient client;
    std::vector<chkit::Reply> replies;
    if (!client.Open(kqz::syskit::kLibrary))
        return replies;
    std::vector<std::string> orders;
    if (patron)
        orders.push_back(chkit::ConnectOrder(patron, password.c_str(), "W1"));
    orders.push_back(kqz::orderstest::Coded(kTicketOrder, sizeof(LS_ORDER_HEADER)));
    orders.push_back(chkit::EndTransactionOrder('1'));
    (void)client.Exchange(chkit::Block(orders), replies);
    return replies;
}

class CnfEndToEnd : public kqz::syskit::SystemTest {
protected:
    CnfEndToEnd()
    {
        options_.objectServer = false;
        options_.indexClass = false;
        options_.publicMayLogOn = true;
        options_.env.push_back({CNF_TICKET_LIFE_SETTING, std::to_string(kLife)});
    }
};

TEST_P(CnfEndToEnd, TheLibraryIssuesTicketsForItsOwnLogonsOnly)
{
    const std::string key = system_.ConfigKey();
    ASSERT_EQ(key.size(), CNF_KEY_SIZE);
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr));
    std::vector<chkit::Reply> replies = AskTicket(kqz::syskit::kAdmin, system_.adminPassword());
    ASSERT_EQ(replies.size(), 3u);
    ASSERT_EQ(replies[1].code, kTicketReply);
    ASSERT_EQ(replies[1].rc, 0);
    ASSERT_EQ(replies[1].bytes.size(), LS_GENERIC_REPLY_LENGTH + CNF_TICKET_SIZE);
    // Sealed under the root's key for the workstation the isolator gave the session.
    CNFTICKETFIELDS f{};
    ASSERT_EQ(CnfCheckTicket(replies[1].bytes.data() + LS_GENERIC_REPLY_LENGTH, CNF_TICKET_SIZE,
                             reinterpret_cast<const uint8_t *>(key.data()), MachineWorkstationId().c_str(),
                             static_cast<uint64_t>(std::time(nullptr)), &f),
              0u);
    EXPECT_STREQ(f.szLibrary, kqz::syskit::kLibrary);
    EXPECT_STREQ(f.szUserId, kqz::syskit::kAdmin);
    EXPECT_EQ(f.flRights, CNF_RIGHT_USERS | CNF_RIGHT_CLASSES | CNF_RIGHT_UTILITIES) << "the administrator holds all";
    EXPECT_GE(f.ullIssued, before);
    EXPECT_EQ(f.ullExpires - f.ullIssued, kLife) << "the server's ticket life";

    // The public patron, whose password is everyone's, gets none; nobody
    // before a logon.
    replies = AskTicket(kqz::syskit::kPublic, system_.publicPassword());
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[1].rc, kNoTicket);
    EXPECT_EQ(replies[1].bytes.substr(LS_GENERIC_REPLY_LENGTH), std::string(CNF_TICKET_SIZE, '\0'));
    replies = AskTicket(nullptr, {});
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies[0].rc, kNoLogon);

    // A root without a usable key: the server issues none (it reads the key
    // for each ticket, so that a key put in place counts at once).
    const std::string path = system_.root() + "/" + CNF_KEY_FILE;
    for (const std::string &bad : {std::string(), std::string(31, 'k')}) {
        std::filesystem::remove(path);
        if (!bad.empty()) {
            std::ofstream(path) << bad;
            std::filesystem::permissions(path,
                                         std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        }
        replies = AskTicket(kqz::syskit::kAdmin, system_.adminPassword());
        ASSERT_EQ(replies.size(), 3u);
        EXPECT_EQ(replies[1].rc, kNoKey) << (bad.empty() ? "no key file" : "a key of 31 bytes");
    }
}

// kqzcnfdemo on a workstation: CLERK1 of the library, whom the program
// defines through the interface without privileges 101, 111 and 175, gets
// its ticket, writes and reads back its own settings and is refused the
// administrator's and the default handlers; the administrator writes the
// default handlers; the public patron gets no ticket.
TEST_P(CnfEndToEnd, AClerkOfAWorkstationActsForItselfOnly)
{
    Workstation ws;
    std::string why;
    ASSERT_TRUE(ws.Start(
        system_.root(), &why, "/tmp",
        {{"KQZ_CAPI_PASSWORD", system_.adminPassword()}, {"KQZ_CAPI_PUBLIC_PASSWORD", system_.publicPassword()}}))
        << why;
    const std::string log = ws.root() + "/LOG/kqzcnfdemo.log";
    const int code = ws.Run("kqzcnfdemo", {kqz::syskit::kLibrary}, log);
    const std::string out = ReadText(log);
    EXPECT_EQ(code, 0) << out << ws.Logs();
    const std::string ws_id = MachineWorkstationId();
    for (const std::string &line :
         {"cnf: CLERK1 of LIBSYS from " + ws_id + ": own settings written and read back\n",
          std::string("cnf: CLERK1 refused KQZADMIN's settings (9140) and the default content-class handlers (9140)\n"),
          std::string("cnf: KQZADMIN wrote the default content-class handlers\n"),
          std::string("cnf: the public patron gets no ticket (7791)\n")})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // The refusals are in the server's log, as the workstation's: nothing of a ticket.
    const std::string serverLog = ReadText(system_.root() + "/LOG/KQZOLMLM.log");
    EXPECT_NE(serverLog.find("not authorised: request 916, list KQZADMIN, group MAIN_REC"), std::string::npos)
        << serverLog;
    EXPECT_NE(serverLog.find("from " + ws_id + ", ticket of CLERK1"), std::string::npos) << serverLog;
    ws.Stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, CnfEndToEnd, KQZ_SYSTEM_BACKENDS, kqz::syskit::BackendCaseName);

// A configuration server without a key takes no ticket: every presentation
// answers 9142, and a workstation's session keeps a public session's rights;
// the library server of that root issues none either.
class CnfEndToEndWithoutKey : public kqz::syskit::SystemTest {
protected:
    CnfEndToEndWithoutKey()
    {
        options_.objectServer = false;
        options_.indexClass = false;
        options_.configWithoutKey = true;
    }
};

TEST_P(CnfEndToEndWithoutKey, TicketsAreRefusedAndSessionsKeepPublicRights)
{
    EXPECT_TRUE(system_.ConfigKey().empty());
    EXPECT_NE(ReadText(system_.root() + "/LOG/KQZOLMLM.log").find("the configuration key"), std::string::npos);
    const std::vector<chkit::Reply> replies = AskTicket(kqz::syskit::kAdmin, system_.adminPassword());
    ASSERT_EQ(replies.size(), 3u);
    EXPECT_EQ(replies[1].rc, kNoKey);

    LSTSESSION *owner = nullptr;
    ASSERT_EQ(CnfLogon(kqz::syskit::kConfigServer, "OWNER", 0, &owner), 0u);
    ASSERT_EQ(CnfWriteData(owner, LM_DEFAULT_LIST, LM_HANDLER_GROUP, "TIFF", "h", 1, 0, nullptr), 0u);
    Workstation ws;
    std::string why;
    ASSERT_TRUE(ws.Start(system_.root(), &why)) << why;
    // A ticket sealed under some key: the server has none to check it with.
    uint8_t someKey[CNF_KEY_SIZE] = {7};
    CNFTICKETFIELDS f{};
    std::strcpy(f.szLibrary, kqz::syskit::kLibrary);
    std::strcpy(f.szUserId, "CLERK1");
    std::snprintf(f.szWorkstation, sizeof f.szWorkstation, "%s", MachineWorkstationId().c_str());
    f.ullIssued = static_cast<uint64_t>(std::time(nullptr));
    f.ullExpires = f.ullIssued + 600;
    CNFTICKET t{};
    ASSERT_EQ(CnfSealTicket(&f, someKey, &t), 0u);
    std::string hex;
    for (uint8_t b : t.abTicket) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    const std::string log = ws.root() + "/LOG/agent.log";
    std::ofstream(ws.root() + "/WORK/requests") << "903 " << hex << "\n903 00\n910 CLERK1 MAIN_REC S x\n"
                                                << "912 DFLTLIST CONTENTCLASSHANDLER.TIFF\n";
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &e : ws.Environment()) {
            const size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::freopen((ws.root() + "/WORK/requests").c_str(), "r", stdin);
        std::freopen(log.c_str(), "w", stdout);
        execl(CNF_AGENT, CNF_AGENT, kqz::syskit::kConfigServer, "CLERK1", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(ReadText(log), "ready 0\n9142\n9142\n9140\n0\n");
    EXPECT_EQ(CnfLogoff(owner), 0u);
    ws.Stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, CnfEndToEndWithoutKey, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
