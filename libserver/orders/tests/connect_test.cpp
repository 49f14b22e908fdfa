// The connect order and the shared active-users table (lsactive.cpp): logon,
// log off and attach, uniqueness rules, groups and the consumer's events.
#include "kqzllevent.h"
#include "pipefixture.h"

using namespace kqz::pipetest;

namespace {

// --- Connect order and active users --------------------------------------------

TEST_P(ConnectOrder, ALogonAnswersTheConnectReplyAndEntersTheActiveUser)
{
    std::string order = Connect("KQZADMIN", kAdminPw, "W1");
    order.replace(LS_CONN_CLIENT_LEVEL, 4, "C210");
    ASSERT_EQ(Order(s, order), 0u);
    LS_ORDER_HEADER h;
    LsReadOrderHeader(out_, &h);
    EXPECT_EQ(h.usCode, kqz::ls::Wire(kqz::ls::ReplyCode::kConnect));
    EXPECT_EQ(h.ulLength, LS_CONNECT_REPLY_LENGTH);
    EXPECT_EQ(kqz::ls::reply::ConnectTimestamp(out_), std::string(s->control.achTimestamp, 26));
    EXPECT_EQ(kqz::ls::reply::ConnectClientLevel(out_), "C210");
    EXPECT_EQ(out_[offsetof(LS_CONNECT_REPLY, chFlag)], '0');

    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(s->pActiveUser, e);
    EXPECT_EQ(s->pGroups, &e->ulGroups);
    ASSERT_NE(Workstation(e, "W1"), nullptr);
    EXPECT_EQ(+Workstation(e, "W1")->sLogons, 1);
    // The shared entry holds no password.
    for (char c : e->patron.achPassword)
        EXPECT_EQ(c, 0);

    // A second logon from the same workstation counts there.
    ASSERT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    EXPECT_EQ(+Workstation(e, "W1")->sLogons, 2);
    EXPECT_EQ(two->pActiveUser, e);
}

TEST_P(ConnectOrder, AFailedFirstLogonLeavesNoEntry)
{
    EXPECT_EQ(Order(s, Connect("KQZADMIN", "wrong")), 7051u);
    EXPECT_EQ(ActiveUser("KQZADMIN"), nullptr);
    EXPECT_EQ(s->pActiveUser, nullptr);
    EXPECT_EQ(s->patron.szUserName[0], 0);
    EXPECT_EQ(Order(s, Connect("", "x")), 7056u);
}

TEST_P(ConnectOrder, UniquenessRules)
{
    const struct {
        int16_t rule;
        const char *second;
        APIRET rc;
    } cases[] = {
        {0, "W2", 0},
        {1, "W2", LS_RC_ELSEWHERE},
        {1, "W1", 0},
        {2, "W1", LS_RC_HERE_ALREADY},
        {2, "W2", LS_RC_ELSEWHERE},
    };
    for (const auto &c : cases) {
        s->control.sRestrictLogons = two->control.sRestrictLogons = c.rule;
        ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u) << c.rule;
        EXPECT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, c.second)), c.rc) << c.rule << c.second;
        // The public patron is shared: no rule holds it.
        ASSERT_EQ(Order(s, Connect(LS_PUBLIC_PATRON, kPublicPw, "W1")), 0u);
        EXPECT_EQ(Order(two, Connect(LS_PUBLIC_PATRON, kPublicPw, c.second)), 0u);
        // Everyone off again.
        for (const char *ws : {"W1", c.second}) {
            for (const char *patron : {"KQZADMIN", LS_PUBLIC_PATRON}) {
                const char *pw = patron[0] == 'K' && patron[3] == '$' ? kPublicPw : kAdminPw;
                while (Order(s, Action(Connect(patron, pw, ws), '1')) == 0) {
                }
            }
        }
        ASSERT_NE(ActiveUser("KQZADMIN"), nullptr);
        EXPECT_EQ(uint32_t{ActiveUser("KQZADMIN")->ulWorkstations}, 0u) << c.rule;
    }
}

TEST_P(ConnectOrder, ChangingThePasswordWhileLoggedOnElsewhereIsRefused)
{
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W2", "secret")), 7215u);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", "secret", "W2")), 7051u);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W2")), 0u);
}

// A connect of a session that is logged on already (kept open between
// requests) checks the password again and, asked to, changes it: the old
// one must match, any other logon of the patron stops it, and the session's
// logon stays the one it was whatever the uniqueness rule.
TEST_P(ConnectOrder, ASessionsOwnLogonChangesItsPasswordWhenTheOldOneMatches)
{
    const struct {
        const char *what;
        int16_t rule;
        const char *sent, *fresh, *other;
        APIRET rc;
        const char *works;
        int16_t logonsHere;
    } cases[] = {
        {"a change", 0, kAdminPw, "fresh", nullptr, 0, "fresh", 1},
        {"under rule 2", 2, kAdminPw, "fresh", nullptr, 0, "fresh", 1},
        {"no change", 0, kAdminPw, nullptr, nullptr, 0, kAdminPw, 1},
        // A refusal ends the session's own logon (the other one stays).
        {"a wrong old password", 0, "wrong", "fresh", nullptr, LS_RC_WRONG_PASSWORD, kAdminPw, 0},
        {"logged on elsewhere", 0, kAdminPw, "fresh", "W2", LS_RC_CHANGE_ELSEWHERE, kAdminPw, 0},
        {"logged on here twice", 0, kAdminPw, "fresh", "W1", LS_RC_CHANGE_ELSEWHERE, kAdminPw, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s->control.sRestrictLogons = two->control.sRestrictLogons = c.rule;
        ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
        if (c.other) {
            ASSERT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, c.other)), 0u);
        }
        EXPECT_EQ(Order(s, Connect("KQZADMIN", c.sent, "W1", c.fresh)), c.rc);
        ASSERT_EQ(LdbCommit(), 0);
        const LS_ACTIVE_WORKSTATION *here = Workstation(ActiveUser("KQZADMIN"), "W1");
        EXPECT_EQ(here ? +here->sLogons : 0, c.logonsHere);
        int16_t due = -1;
        EXPECT_EQ(LdbCheckPatronPasswordDue(s, "KQZADMIN", Enciphered(c.works).c_str(), &due), 0);
        // Everyone off again, under the password they had.
        s->control.sRestrictLogons = two->control.sRestrictLogons = 0;
        for (const char *ws : {"W1", "W2"})
            while (Order(s, Action(Connect("KQZADMIN", c.works, ws), '1')) == 0) {
            }
        ASSERT_EQ(uint32_t{ActiveUser("KQZADMIN")->ulWorkstations}, 0u);
        ASSERT_EQ(LdbUpdatePassword(s, "KQZADMIN", Enciphered(kAdminPw).c_str(), "9999-12-31"), 0);
        ASSERT_EQ(LdbUpdateFailedLogons(s, "KQZADMIN", 0), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
}

TEST_P(ConnectOrder, LogOffAndAttachNeedThePassword)
{
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    s->fLoggedOn = 1;
    // Name and workstation alone attach nothing and log nobody off.
    EXPECT_EQ(Order(two, Action(Connect("KQZADMIN", "guess", "W1"), '2')), 7051u);
    EXPECT_EQ(two->pActiveUser, nullptr);
    EXPECT_EQ(Order(two, Action(Connect("KQZADMIN", "guess", "W1"), '1')), 7051u);
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    ASSERT_NE(Workstation(e, "W1"), nullptr);
    EXPECT_EQ(+Workstation(e, "W1")->sLogons, 1);
    // Attach from a workstation that holds no logon.
    EXPECT_EQ(Order(two, Action(Connect("KQZADMIN", kAdminPw, "W2"), '2')), 7055u);
    EXPECT_EQ(Order(two, Action(Connect("KQZADMIN", kAdminPw, "W1"), '2')), 0u);
    EXPECT_EQ(two->pActiveUser, e);

    // The log off ends the session's authority.
    ASSERT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 0u);
    EXPECT_EQ(+s->fLoggedOn, 0);
    EXPECT_EQ(s->pActiveUser, nullptr);
    EXPECT_EQ(s->pGroups, nullptr);
    EXPECT_EQ(s->patron.szUserName[0], 0);
    EXPECT_EQ(LLsCheckAccess(s, nullptr, 0, 0, 0, kqz::ls::Wire(kqz::ls::OrderCode::kDefPatron), '0', 0, nullptr, 0, 0,
                             0, 0, 0, 0, 0, nullptr, nullptr),
              LS_RC_NO_SESSION_PATRON);
    EXPECT_EQ(uint32_t{e->ulWorkstations}, 0u);
    EXPECT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 7055u);
}

TEST_P(ConnectOrder, TheIsolatorsWorkstationOutweighsTheOrders)
{
    std::strcpy(s->szIsoWorkstation, "KQZNET.HOSTA");
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "FORGED")), 0u);
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    EXPECT_EQ(Workstation(e, "FORGED"), nullptr);
    EXPECT_NE(Workstation(e, "KQZNET.HOSTA"), nullptr);
    EXPECT_STREQ(s->patron.szWorkstation, "KQZNET.HOSTA");
}

TEST_P(ConnectOrder, EveryLogonIsCheckedAgainstTheDatabase)
{
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    // The password changes under the running logon: the old one no longer serves.
    ASSERT_EQ(LdbUpdatePassword(s, "KQZADMIN", Enciphered("fresh").c_str(), "9999-12-31"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W1")), 7051u);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", "fresh", "W1")), 0u);
    // A lock-out too.
    ASSERT_EQ(LdbUpdateFailedLogons(s, "KQZADMIN", 3), 0);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", "fresh", "W1")), 7108u);
    // The refusal ended that session's own logon; the first one stays.
    EXPECT_EQ(Workstation(ActiveUser("KQZADMIN"), "W1")->sLogons, 1);
}

// A refused connect of a session already logged on as the patron (kept open
// between requests) leaves the session without a patron: it ends the
// session's logon at once, so that no count outlives the session and no
// uniqueness rule shuts the patron out afterwards.
TEST_P(ConnectOrder, ARefusedConnectOfALoggedOnSessionEndsItsLogon)
{
    const struct {
        const char *what;
        int16_t rule;
        const char *sent, *fresh;
        bool second; // a second logon of the patron at W1, on two
        APIRET rc;
    } cases[] = {
        {"a wrong password", 0, "wrong", nullptr, false, LS_RC_WRONG_PASSWORD},
        {"a wrong password under rule 1", 1, "wrong", nullptr, false, LS_RC_WRONG_PASSWORD},
        {"a wrong password under rule 2", 2, "wrong", nullptr, false, LS_RC_WRONG_PASSWORD},
        {"a change with another logon here", 0, kAdminPw, "fresh", true, LS_RC_CHANGE_ELSEWHERE},
        {"a wrong password with another logon here", 0, "wrong", nullptr, true, LS_RC_WRONG_PASSWORD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        s->control.sRestrictLogons = two->control.sRestrictLogons = c.rule;
        ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
        if (c.second) {
            ASSERT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
        }
        EXPECT_EQ(Order(s, Connect("KQZADMIN", c.sent, "W1", c.fresh)), c.rc);
        EXPECT_EQ(+s->fLoggedOn, 0);
        EXPECT_EQ(s->pActiveUser, nullptr);
        LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
        ASSERT_NE(e, nullptr);
        const LS_ACTIVE_WORKSTATION *w = Workstation(e, "W1");
        EXPECT_EQ(w ? +w->sLogons : 0, c.second ? 1 : 0);
        // The session's end finds nothing more to count off.
        EXPECT_EQ(LLsEndSessionLogon(s), 0u);
        w = Workstation(e, "W1");
        EXPECT_EQ(w ? +w->sLogons : 0, c.second ? 1 : 0);
        if (c.second) {
            ASSERT_EQ(LLsEndSessionLogon(two), 0u);
        }
        EXPECT_EQ(uint32_t{e->ulWorkstations}, 0u);
        // The patron logs on again whatever the rule.
        EXPECT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
        ASSERT_EQ(LLsEndSessionLogon(two), 0u);
        ASSERT_EQ(LdbUpdateFailedLogons(s, "KQZADMIN", 0), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
}

TEST_P(ConnectOrder, GroupsComeWithTheFirstLogonAndGoWithTheLast)
{
    ASSERT_EQ(LdbInsertPatrons(s, 5, "GROUPA", "        ", 0, 0, 0, 0, 0, 0, 0, 0, 1, "9999-12-31"), 0);
    ASSERT_EQ(LdbInsertPatrons(s, 6, "GROUPB", "        ", 0, 0, 0, 0, 0, 0, 0, 0, 1, "9999-12-31"), 0);
    ASSERT_EQ(LdbInsertPatronGroup(s, 1, 5), 0);
    ASSERT_EQ(LdbInsertPatronGroup(s, 1, 6), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    EXPECT_EQ(Count(+e->ulGroups), 2);
    ASSERT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 0u);
    EXPECT_EQ(uint32_t{e->ulGroups}, 0u);
    EXPECT_EQ(ActiveUser("KQZADMIN"), e); // the entry itself stays
}

TEST_P(ConnectOrder, AnotherProcessSharesTheEntry)
{
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    pid_t child = ForkChild([&] {
        // A child processor of the same server: its own connection, the same tables.
        if (int rc = AttachTables(kServer, kDb))
            return rc;
        LS_SESSION_DATA *c = two;
        uint8_t out[LS_CONNECT_REPLY_LENGTH];
        void *end = nullptr;
        const APIRET rc = LLsProcessConnectOrder(c, Connect("KQZADMIN", kAdminPw, "W2").data(), out, &end);
        if (rc != 0)
            return static_cast<int>(rc % 200);
        if (LdbCommit() != 0)
            return 92;
        return 0;
    });
    ASSERT_EQ(WaitChild(child), 0);
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    ASSERT_NE(Workstation(e, "W2"), nullptr);
    EXPECT_EQ(+Workstation(e, "W2")->sLogons, 1);
    EXPECT_EQ(+Workstation(e, "W1")->sLogons, 1);
}

constexpr const char *kConsumer = "LSPIPECONSUMER";

// The main program's consumer endpoint: answers, as its exit status, the logon
// events received before the test's end mark (event 1), as ten times the number
// of 10054 plus the number of 10053 (100 and up: a failure).
int CountEvents()
{
    int on = 0, off = 0;
    const int rc = Serve("LSP.CONSUMER", kConsumer, false, [&](uint16_t code, uint16_t event, ULONG cb) {
        if (code != ISO_MSG_APPL || cb != kqz::ls::event::kLogonEventSize)
            return 103;
        if (event == 1)
            return 1;
        if (event == LS_EVENT_LOGON)
            ++on;
        else if (event == LS_EVENT_LOGOFF)
            ++off;
        else
            return 104;
        return 0;
    });
    return rc ? rc : 10 * off + on;
}

TEST_P(ConnectOrder, TheConsumerHearsOfNewWorkstationsAndOfLastLogoffs)
{
    setenv("KQZLITESTRETRYMS", "50", 1);
    const pid_t consumer = ForkChild(CountEvents);
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("LSP.CHILD", &conn), 0u);
    ISOSESSION *session = nullptr;
    ASSERT_EQ(OpenClient(conn, kConsumer, &session), 0u);
    s->hIsoConnection = two->hIsoConnection = conn;
    s->hConsumerSession = two->hConsumerSession = session;

    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);              // 10053
    ASSERT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W1")), 0u);            // same workstation: none
    ASSERT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W2")), 0u);            // 10053
    ASSERT_EQ(Order(s, Connect(LS_PUBLIC_PATRON, kPublicPw, "W3")), 0u);       // the public patron: none
    ASSERT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 0u); // W1 still holds one
    ASSERT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 0u); // 10054
    ASSERT_EQ(LLsNotifyConsumer(s, 1), 0u);
    const int events = WaitChild(consumer);
    EXPECT_EQ(events, 12);
    IsoDisconnect(conn);
    StopIsolator();
}

TEST_P(ConnectOrder, ALogonProceedsWhileAnotherSessionHoldsAChange)
{
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    // This session's unit of work holds a change, not yet committed.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (81, 'HELD')"), kOk);
    pid_t child = ForkChild([&] {
        if (int rc = AttachTables(kServer, kDb))
            return rc;
        uint8_t out[LS_CONNECT_REPLY_LENGTH];
        void *end = nullptr;
        if (LLsProcessConnectOrder(two, Connect("KQZADMIN", kAdminPw, "W2").data(), out, &end) != 0)
            return 60;
        char name[26];
        if (LdbSelectPatronName(two, 1, name) != 0)
            return 61;
        // The other session's change is not seen before its commit.
        char item[16];
        if (LdbSelectACLItemID(two, 81, item) != 100)
            return 62;
        return LLsCommR(two, 1) == 0 ? 0 : 63;
    });
    EXPECT_EQ(WaitChild(child), 0);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    char item[16];
    EXPECT_EQ(LdbSelectACLItemID(s, 81, item), 0);
    EXPECT_EQ(Workstation(ActiveUser("KQZADMIN"), "W2")->sLogons, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectOrder, KQZ_DB_BACKENDS, BackendName);

} // namespace
