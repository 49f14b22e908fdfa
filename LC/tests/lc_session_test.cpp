// Library sessions through the stand-in daemon and store: start and its
// failures, library and patron choice, password encipherment, connect and
// disconnect, duplicates, and the guard bytes every operation checks.
#include "lcint.h"
#include "lcsess.h"
#include "lcsessfix.h"

#include <cstring>
#include <set>
#include <functional>
#include <string>

namespace {

using LcSessionTest = LcSessionFixture;

TEST_F(LcSessionTest, StartGivesASessionWithRandomLetters)
{
    PLIBSESSION a = Start(), b = Start();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const std::string la = kqz::lc::SessionRandomLetters(a), lb = kqz::lc::SessionRandomLetters(b);
    EXPECT_EQ(la.size(), 16u);
    EXPECT_EQ(la.find_first_not_of("ABCDEFGHIJKLMNOP"), std::string::npos);
    EXPECT_NE(la, lb);
    EXPECT_STREQ(kqz::lc::SessionWorkstation(a), "KQZNET.FAKEWS");
    EXPECT_EQ(fake->cDaemonConnects, 2);
    EXPECT_EQ(fake->cStoreConnects, 2);
}

TEST_F(LcSessionTest, SecondStartOnALiveVariableLeavesTheFirstSession)
{
    PLIBSESSION p = Start();
    PLIBSESSION same = p;
    EXPECT_EQ(LibStartSession("", "", "", "", 0, 0, &same, 0), LCERR_LIVE_SESSION);
    EXPECT_EQ(same, p);
    EXPECT_EQ(fake->cDaemonConnects, 1);
    EXPECT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", "ALICE", "pw", 0, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), 0);
}

TEST_F(LcSessionTest, FailedStartsLeaveNothingBehind)
{
    const std::string longName(27, 'N');
    struct Case {
        const char *what;
        const char *pszServer, *pszRequestor, *pszClient;
        int16_t sMode;
        uint16_t rcStore, rcList, rcDaemon;
        uint16_t rc;
    };
    const Case cases[] = {
        {"list server name too long", longName.c_str(), "", "", 0, 0, 0, 0, LCERR_INVALID_PARM1},
        {"requestor name too long", "", "REQUESTOR", "", 0, 0, 0, 0, LCERR_INVALID_PARM2},
        {"client name too long", "", "", longName.c_str(), 0, 0, 0, 0, LCERR_INVALID_PARM3},
        {"mode 1", "", "", "", 1, 0, 0, 0, LCERR_NOT_SUPPORTED},
        {"store refuses", "", "", "", 0, LCERR_LST_NO_MEMORY, 0, 0, LCERR_LST_NO_MEMORY},
        {"list limit", "", "", "", 0, 0, LCERR_LST_LIST_LIMIT, 0, LCERR_LIST_LIMIT},
        {"list refused", "", "", "", 0, 0, LCERR_LST_NO_MEMORY, 0, LCERR_NO_SESSION_LIST},
        {"daemon unreachable", "", "REQ", "", 0, 0, 0, LCERR_DMN_UNREACHABLE, LCERR_DMN_UNREACHABLE},
    };
    for (const Case &c : cases) {
        fake = &kqz::lcfake::Reset();
        fake->rcStoreConnect = c.rcStore;
        fake->rcCreateList = c.rcList;
        fake->rcDaemonConnect = c.rcDaemon;
        PLIBSESSION p = nullptr;
        EXPECT_EQ(LibStartSession(c.pszServer, c.pszRequestor, c.pszClient, "", 0, 0, &p, c.sMode), c.rc) << c.what;
        EXPECT_EQ(p, nullptr) << c.what;
        EXPECT_EQ(fake->cStoreDisconnects, fake->cStoreConnects) << c.what;
        EXPECT_EQ(fake->cDaemonDisconnects, fake->cDaemonConnects) << c.what;
    }
}

TEST_F(LcSessionTest, AClientNameIsInUseUntilItsSessionEnds)
{
    PLIBSESSION first = Start("CLIENTA");
    ASSERT_NE(first, nullptr);
    PLIBSESSION second = nullptr;
    EXPECT_EQ(LibStartSession("", "", "CLIENTA", "", 0, 0, &second, 0), LCERR_LST_CLIENT_IN_USE);
    EXPECT_EQ(second, nullptr);
    // Another process of the workstation is refused the name too.
    EXPECT_EQ(WaitChild(ForkChild([] {
                  PLIBSESSION p = nullptr;
                  return LibStartSession("", "", "CLIENTA", "", 0, 0, &p, 0) == LCERR_LST_CLIENT_IN_USE ? 0 : 1;
              })),
              0);
    EXPECT_NE(Start("CLIENTB"), nullptr);
    // Sessions without a client name never collide.
    EXPECT_NE(Start(), nullptr);
    EXPECT_NE(Start(), nullptr);
    ASSERT_EQ(LibEndSession(first), 0);
    Forget(first);
    EXPECT_NE(Start("CLIENTA"), nullptr);
}

TEST_F(LcSessionTest, ChooseLibraryChecksEachArgument)
{
    const std::string n26(26, 'L'), n27(27, 'L');
    struct Case {
        const char *pszLibrary, *pszApp, *pszPatron, *pszPassword;
        uint16_t fChange;
        const char *pszNew;
        uint16_t fSecond;
        const char *pszSecond, *pszSecondPassword;
        uint16_t rc;
    };
    const Case cases[] = {
        {n26.c_str(), "APPLICAT", n26.c_str(), "PASSWORD", 0, nullptr, 0, nullptr, nullptr, 0},
        {n27.c_str(), "APP", "P", "PW", 0, nullptr, 0, nullptr, nullptr, LCERR_INVALID_PARM1},
        {nullptr, "APP", "P", "PW", 0, nullptr, 0, nullptr, nullptr, LCERR_INVALID_PARM1},
        {"LIB", "APPLICATI", "P", "PW", 0, nullptr, 0, nullptr, nullptr, LCERR_INVALID_PARM2},
        {"LIB", "APP", n27.c_str(), "PW", 0, nullptr, 0, nullptr, nullptr, LCERR_INVALID_PARM3},
        {"LIB", "APP", "P", "PASSWORDX", 0, nullptr, 0, nullptr, nullptr, LCERR_INVALID_PARM4},
        {"LIB", "APP", "P", nullptr, 0, nullptr, 0, nullptr, nullptr, LCERR_INVALID_PARM4},
        {"LIB", "APP", "P", "PW", 1, "NEWPASSWO", 0, nullptr, nullptr, LCERR_INVALID_PARM7},
        {"LIB", "APP", "P", "PW", 1, nullptr, 0, nullptr, nullptr, LCERR_INVALID_PARM7},
        {"LIB", "APP", "KQZADMIN", "PW", 1, "NEW", 0, nullptr, nullptr, LCERR_ADMIN_PASSWORD},
        {"LIB", "APP", "kqzadmin", "PW", 1, "NEW", 0, nullptr, nullptr, LCERR_ADMIN_PASSWORD},
        {"LIB", "APP", "P", "PW", 0, nullptr, 1, n27.c_str(), "PW", LCERR_INVALID_PARM7},
        {"LIB", "APP", "P", "PW", 0, nullptr, 1, "BOB", "PASSWORDX", LCERR_INVALID_PARM8},
        {"LIB", "APP", "P", "PW", 0, nullptr, 1, "BOB", "PW", 0},
        {"LIB", "APP", "P", "PW", 1, "NEW", 0, nullptr, nullptr, 0},
    };
    PLIBSESSION p = Start();
    for (const Case &c : cases)
        EXPECT_EQ(LibChooseLibrary(p, c.pszLibrary, c.pszApp, c.pszPatron, c.pszPassword, c.fChange, c.pszNew,
                                   c.fSecond, c.pszSecond, c.pszSecondPassword),
                  c.rc)
            << (c.pszLibrary ? c.pszLibrary : "(null)") << " " << (c.pszPatron ? c.pszPatron : "");
}

TEST_F(LcSessionTest, BothFlagsAreRefusedAfterTheNamesWereStored)
{
    PLIBSESSION p = Start();
    EXPECT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", "CAROL", "pw", 1, "new", 1, "BOB", "pw"), LCERR_INVALID_PARM5);
    EXPECT_STREQ(kqz::lc::SessionPatron(p), "CAROL");
    EXPECT_STREQ(kqz::lc::SessionDatabase(p), "LIBRARY");
}

// Every password leaves the workstation upper-cased and enciphered with the
// installation's key, the administrator's too: the library server decides.
TEST_F(LcSessionTest, PasswordsTravelEnciphered)
{
    struct Case {
        const char *pszPatron, *pszPassword, *pszUpper;
    };
    const Case cases[] = {
        {"ALICE", "secret", "SECRET"}, {"KQZADMIN", "wrong", "WRONG"}, {"KQZADMIN", "right", "RIGHT"}};
    for (const Case &c : cases) {
        fake->requests.clear();
        PLIBSESSION p = Start();
        ASSERT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", c.pszPatron, c.pszPassword, 0, nullptr, 1, "BOB", "bobpw"), 0);
        ASSERT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), 0);
        ASSERT_EQ(fake->requests.size(), 1u);
        const auto &block = fake->requests[0].block;
        const auto h = HeaderOf(fake->requests[0]);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(h.abPassword), 8), Enciphered(c.pszUpper));
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(h.abSecondPassword), 8), Enciphered("BOBPW"));
        const std::string bytes(block.begin(), block.end());
        EXPECT_EQ(bytes.find(c.pszPassword), std::string::npos);
        EXPECT_EQ(bytes.find(c.pszUpper), std::string::npos);
    }
}

TEST_F(LcSessionTest, UpdateSessionPatronChangesWhatTheNextRequestCarries)
{
    PLIBSESSION p = Connected();
    EXPECT_EQ(LibUpdateSessionPatron(p, std::string(27, 'P').c_str(), nullptr), LCERR_INVALID_PARM1);
    EXPECT_EQ(LibUpdateSessionPatron(p, nullptr, "PASSWORDX"), LCERR_INVALID_PARM2);
    EXPECT_EQ(LibUpdateSessionPatron(p, "DAVE", "PASSWORD"), 0);
    ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
    ULONG ul = 0;
    ASSERT_EQ(LibEndRequest(p, 0, 0, 0, 0, 1, 0, 0, &ul), 0);
    const auto h = HeaderOf(fake->requests.back());
    EXPECT_STREQ(h.szPatron, "DAVE");
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h.abPassword), 8), Enciphered("PASSWORD"));
}

TEST_F(LcSessionTest, ConnectSendsACommitInAConnectRequest)
{
    PLIBSESSION p = Connected();
    ASSERT_EQ(fake->requests.size(), 1u);
    const auto h = HeaderOf(fake->requests[0]);
    EXPECT_EQ(h.ulRequestMode, kqz::lcblk::kModeConnect);
    EXPECT_EQ(h.usNumOrders, 1);
    EXPECT_EQ(fake->requests[0].block[kqz::lcblk::kHeaderSize + 10], '1');
    EXPECT_EQ(fake->cResponsesFreed, 1);
    EXPECT_TRUE(kqz::lc::SessionConnected(p));
    // Connected already: nothing is sent.
    EXPECT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), 0);
    EXPECT_EQ(fake->requests.size(), 1u);
    EXPECT_EQ(LibConnectLibrary(p, 16), LCERR_BAD_PRIORITY);
    // The priority given travels with the session's later requests.
    ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
    ULONG ul = 0;
    ASSERT_EQ(LibEndRequest(p, 0, 0, 0, 0, 1, 0, 0, &ul), 0);
    EXPECT_EQ(fake->requests.back().bPriority, LC_CONNECT_PRIORITY);
    EXPECT_EQ(HeaderOf(fake->requests.back()).ulRequestMode, kqz::lcblk::kModeOrdinary);
}

TEST_F(LcSessionTest, ConnectAnswersTheLibraryServersCode)
{
    struct Case {
        int32_t lCode;
        bool fConnected;
    };
    const Case cases[] = {{7051, false}, {7213, false}, {7202, true}, {0, true}};
    for (const Case &c : cases) {
        fake->lConnectReplyCode = c.lCode;
        PLIBSESSION p = Start();
        ASSERT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", "KQZADMIN", "wrong", 0, nullptr, 0, nullptr, nullptr), 0);
        EXPECT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), c.lCode);
        EXPECT_EQ(kqz::lc::SessionConnected(p), c.fConnected) << c.lCode;
    }
}

// A patron logged on elsewhere is refused the connect; marked connected, the
// session sends ordinary requests (the order that forces the other logon off)
// and ends like a connected one, disconnecting at the library server.
TEST_F(LcSessionTest, ASessionRefusedAsLoggedOnAlreadySendsAndEndsOnceMarkedConnected)
{
    for (const int32_t code : {7213, 7214}) {
        SCOPED_TRACE(code);
        fake->lConnectReplyCode = code;
        const int cLibraryDisconnects = fake->cLibraryDisconnects;
        PLIBSESSION p = Start();
        ASSERT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", "ALICE", "pw", 0, nullptr, 0, nullptr, nullptr), 0);
        ASSERT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), code);
        ULONG ul = 0;
        ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
        EXPECT_EQ(LibEndRequest(p, 0, 0, 0, 0, 1, 0, 0, &ul), LCERR_NOT_CONNECTED);
        ASSERT_EQ(LibAbortRequest(p), 0);

        ASSERT_EQ(LibMarkSessionConnected(p), 0);
        EXPECT_TRUE(kqz::lc::SessionConnected(p));
        EXPECT_EQ(LibDiscardRequest(p, 1), LCERR_SESSION_CONNECTED) << "requests may be at the library server";
        const size_t cSent = fake->requests.size();
        ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
        ASSERT_EQ(LibEndRequest(p, 0, 0, 0, 0, 1, 0, 0, &ul), 0);
        ASSERT_EQ(fake->requests.size(), cSent + 1);
        const auto h = HeaderOf(fake->requests.back());
        EXPECT_EQ(h.ulRequestMode, kqz::lcblk::kModeOrdinary);
        EXPECT_STREQ(h.szPatron, "ALICE");

        // The library server has no logon of this session to end.
        fake->lConnectReplyCode = 7055;
        ASSERT_EQ(LibEndSession(p), 0);
        Forget(p);
        EXPECT_EQ(HeaderOf(fake->requests.back()).ulRequestMode, kqz::lcblk::kModeDisconnect);
        EXPECT_EQ(fake->cLibraryDisconnects, cLibraryDisconnects + 1);
        EXPECT_EQ(fake->cDaemonConnects, fake->cDaemonDisconnects);
    }
}

TEST_F(LcSessionTest, ConnectWithAPasswordChangeKeepsTheNewPassword)
{
    PLIBSESSION p = Start();
    ASSERT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", "ALICE", "old", 1, "new", 0, nullptr, nullptr), 0);
    ASSERT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), 0);
    auto h = HeaderOf(fake->requests[0]);
    EXPECT_EQ(h.fChangePassword, 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h.abNewPassword), 8), Enciphered("NEW"));
    ASSERT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
    ULONG ul = 0;
    ASSERT_EQ(LibEndRequest(p, 0, 0, 0, 0, 1, 0, 0, &ul), 0);
    h = HeaderOf(fake->requests.back());
    EXPECT_EQ(h.fChangePassword, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h.abPassword), 8), Enciphered("NEW"));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(h.abNewPassword), 8), std::string(8, '\0'));
}

// A connected session changes its patron's password with a connect request
// that carries the password it logged on with and the new one; it goes on
// with the new one only once the library server accepted the change.
TEST_F(LcSessionTest, ChangeSessionPasswordSendsTheOldAndTheNewPasswordInAConnect)
{
    const auto password = [](const uint8_t *ab) { return std::string(reinterpret_cast<const char *>(ab), 8); };
    ULONG ul = 0;
    const auto nextHeader = [&](PLIBSESSION p) {
        EXPECT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
        EXPECT_EQ(LibEndRequest(p, 0, 0, 0, 0, 1, 0, 0, &ul), 0);
        return HeaderOf(fake->requests.back());
    };

    PLIBSESSION p = Connected("ALICE", "secret");
    ASSERT_EQ(LibChangeSessionPassword(p, "fresh"), 0);
    auto h = HeaderOf(fake->requests.back());
    EXPECT_EQ(h.ulRequestMode, kqz::lcblk::kModeConnect);
    EXPECT_EQ(h.fChangePassword, 1u);
    EXPECT_EQ(password(h.abPassword), Enciphered("SECRET"));
    EXPECT_EQ(password(h.abNewPassword), Enciphered("FRESH"));
    EXPECT_TRUE(kqz::lc::SessionConnected(p));
    h = nextHeader(p);
    EXPECT_EQ(h.fChangePassword, 0u);
    EXPECT_EQ(password(h.abPassword), Enciphered("FRESH"));
    EXPECT_EQ(password(h.abNewPassword), std::string(8, '\0'));

    // Refused by the library server: the session keeps the password it had.
    fake->lConnectReplyCode = 7051;
    EXPECT_EQ(LibChangeSessionPassword(p, "other"), 7051);
    fake->lConnectReplyCode = 0;
    EXPECT_TRUE(kqz::lc::SessionConnected(p));
    h = nextHeader(p);
    EXPECT_EQ(h.fChangePassword, 0u);
    EXPECT_EQ(password(h.abPassword), Enciphered("FRESH"));
    EXPECT_EQ(password(h.abNewPassword), std::string(8, '\0'));
}

// The duplicates of a session that were made before its password changed
// log on with the new one too (each may need a library-server session of
// its own later), whichever way the session learnt it.
TEST_F(LcSessionTest, APasswordChangeReachesTheSessionsDuplicates)
{
    const auto password = [](const uint8_t *ab) { return std::string(reinterpret_cast<const char *>(ab), 8); };
    ULONG ul = 0;
    const auto sent = [&](PLIBSESSION p) {
        EXPECT_EQ(LibEndTransaction(p, LC_END_COMMIT), 0);
        EXPECT_EQ(LibEndRequest(p, 0, 0, 0, 0, 1, 0, 0, &ul), 0);
        return password(HeaderOf(fake->requests.back()).abPassword);
    };
    PLIBSESSION p = Connected("ALICE", "secret");
    PLIBSESSION shared = nullptr, own = nullptr;
    ASSERT_EQ(LibDupSession(p, &shared, 0), 0);
    ASSERT_EQ(LibDupSession(p, &own, 1), 0);
    const struct {
        const char *what;
        std::function<uint16_t()> change;
        const char *now;
    } cases[] = {
        {"a change refused",
         [&] {
             fake->lConnectReplyCode = 7051;
             const uint16_t rc = LibChangeSessionPassword(p, "other");
             fake->lConnectReplyCode = 0;
             return rc == 7051 ? 0 : rc;
         },
         "SECRET"},
        {"a change accepted", [&] { return LibChangeSessionPassword(p, "fresh"); }, "FRESH"},
        {"a duplicate's change", [&] { return LibChangeSessionPassword(shared, "third"); }, "THIRD"},
        {"the session's patron updated", [&] { return LibUpdateSessionPatron(p, nullptr, "FOURTH"); }, "FOURTH"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.change(), 0);
        for (PLIBSESSION each : {p, shared, own})
            EXPECT_EQ(sent(each), Enciphered(c.now));
    }
    EXPECT_EQ(LibEndSession(shared), 0);
    EXPECT_EQ(LibEndSession(own), 0);
}

TEST_F(LcSessionTest, ChangeSessionPasswordRefusalsSendNothing)
{
    PLIBSESSION unconnected = Start();
    ASSERT_EQ(LibChooseLibrary(unconnected, "LIBRARY", "APP", "ALICE", "pw", 0, nullptr, 0, nullptr, nullptr), 0);
    PLIBSESSION alice = Connected("ALICE", "secret");
    PLIBSESSION admin = Connected("KQZADMIN", "admin");
    const struct {
        PLIBSESSION p;
        const char *pszNew;
        uint16_t rc;
    } cases[] = {
        {unconnected, "fresh", LCERR_NOT_CONNECTED},
        {alice, nullptr, LCERR_INVALID_PARM2},
        {alice, "", LCERR_INVALID_PARM2},
        {alice, "NINECHARS", LCERR_INVALID_PARM2},
        {admin, "fresh", LCERR_ADMIN_PASSWORD},
    };
    const size_t cSent = fake->requests.size();
    for (const auto &c : cases)
        EXPECT_EQ(LibChangeSessionPassword(c.p, c.pszNew), c.rc) << (c.pszNew ? c.pszNew : "(null)");
    EXPECT_EQ(fake->requests.size(), cSent);
}

TEST_F(LcSessionTest, DisconnectSendsADisconnectRequest)
{
    PLIBSESSION p = Start();
    EXPECT_EQ(LibDisconnectLibrary(p), 0); // not connected: nothing happens
    EXPECT_TRUE(fake->requests.empty());
    ASSERT_EQ(LibChooseLibrary(p, "LIBRARY", "APP", "ALICE", "pw", 0, nullptr, 0, nullptr, nullptr), 0);
    ASSERT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), 0);
    // A library server that has ended the session already still counts as
    // disconnected.
    fake->lConnectReplyCode = 7055;
    EXPECT_EQ(LibDisconnectLibrary(p), 0);
    EXPECT_FALSE(kqz::lc::SessionConnected(p));
    EXPECT_EQ(HeaderOf(fake->requests.back()).ulRequestMode, kqz::lcblk::kModeDisconnect);
    EXPECT_EQ(fake->cLibraryDisconnects, 1);
    // A refusal keeps the session connected.
    fake->lConnectReplyCode = 0;
    ASSERT_EQ(LibConnectLibrary(p, LC_CONNECT_PRIORITY), 0);
    fake->lConnectReplyCode = 7051;
    EXPECT_EQ(LibDisconnectLibrary(p), 7051);
    EXPECT_TRUE(kqz::lc::SessionConnected(p));
    fake->lConnectReplyCode = 0;
}

TEST_F(LcSessionTest, APrimaryEndsOnlyAfterItsDuplicates)
{
    PLIBSESSION p = Connected();
    PLIBSESSION dup = nullptr, own = nullptr, dupOfDup = nullptr;
    ASSERT_EQ(LibDupSession(p, &dup, 0), 0);
    EXPECT_EQ(LibDupSession(dup, &dupOfDup, 0), LCERR_DUPLICATE_OF_DUP);
    EXPECT_EQ(fake->cDaemonConnects, 1);
    ASSERT_EQ(LibDupSession(p, &own, 1), 0);
    EXPECT_EQ(fake->cDaemonConnects, 2);
    EXPECT_STRNE(kqz::lc::SessionRandomLetters(own), kqz::lc::SessionRandomLetters(p));
    EXPECT_EQ(LibEndSession(p), LCERR_OPEN_DUPLICATES);
    ASSERT_EQ(LibEndSession(dup), 0);
    EXPECT_EQ(LibEndSession(p), LCERR_OPEN_DUPLICATES);
    ASSERT_EQ(LibEndSession(own), 0);
    EXPECT_EQ(fake->cDaemonDisconnects, 1); // the one of the own connection
    ASSERT_EQ(LibEndSession(p), 0);
    Forget(p);
    EXPECT_EQ(fake->cDaemonDisconnects, 2);
    EXPECT_EQ(fake->cLibraryDisconnects, 1);
    EXPECT_EQ(fake->cStoreDisconnects, 1);
}

TEST_F(LcSessionTest, ADamagedSessionIsRefusedByEveryOperation)
{
    PLIBSESSION p = Connected();
    using Op = uint16_t (*)(PLIBSESSION);
    const struct {
        const char *name;
        Op op;
    } ops[] = {
        {"LibChooseLibrary",
         [](PLIBSESSION s) { return LibChooseLibrary(s, "L", "A", "P", "W", 0, nullptr, 0, nullptr, nullptr); }},
        {"LibUpdateSessionPatron", [](PLIBSESSION s) { return LibUpdateSessionPatron(s, "P", "W"); }},
        {"LibConnectLibrary", [](PLIBSESSION s) { return LibConnectLibrary(s, 14); }},
        {"LibChangeSessionPassword", [](PLIBSESSION s) { return LibChangeSessionPassword(s, "W"); }},
        {"LibDisconnectLibrary", [](PLIBSESSION s) { return LibDisconnectLibrary(s); }},
        {"LibMarkSessionConnected", [](PLIBSESSION s) { return LibMarkSessionConnected(s); }},
        {"LibDupSession",
         [](PLIBSESSION s) {
             PLIBSESSION d = nullptr;
             return LibDupSession(s, &d, 0);
         }},
        {"LibEndSession", [](PLIBSESSION s) { return LibEndSession(s); }},
        {"LibEndRequest",
         [](PLIBSESSION s) {
             ULONG ul = 0;
             return LibEndRequest(s, 0, 0, 0, 0, 1, 0, 0, &ul);
         }},
        {"LibEndTransaction", [](PLIBSESSION s) { return LibEndTransaction(s, 0); }},
        {"LibAbortRequest", [](PLIBSESSION s) { return LibAbortRequest(s); }},
        {"LibDiscardRequest", [](PLIBSESSION s) { return LibDiscardRequest(s, 1); }},
        {"LibQueryRequestList",
         [](PLIBSESSION s) {
             ULONG c = 5, *pul = nullptr;
             return LibQueryRequestList(s, &c, &pul);
         }},
        {"LibGetResponse",
         [](PLIBSESSION s) {
             LSTELEMHANDLE *pe = nullptr;
             return LibGetResponse(s, 0, 0, &pe);
         }},
    };
    uint8_t *guards[] = {p->abGuard1, p->abGuard1 + 7, p->abGuard2 + 3, p->abGuard3, p->abGuard4 + 2, p->abGuard5 + 3};
    for (uint8_t *g : guards) {
        *g = 0;
        for (const auto &o : ops)
            EXPECT_EQ(o.op(p), LCERR_SESSION_DAMAGED) << o.name;
        *g = kqz::lc::kGuardByte;
    }
    EXPECT_EQ(fake->requests.size(), 1u);
    EXPECT_EQ(kqz::lc::LibValidateSession(p), 0);
    for (const auto &o : ops)
        EXPECT_EQ(o.op(nullptr), LCERR_NULL_SESSION) << o.name;
}

} // namespace
