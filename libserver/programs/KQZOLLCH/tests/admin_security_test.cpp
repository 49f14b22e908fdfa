// An administrator's security orders through a real client process, the
// isolator and child processors: patrons, groups, privilege sets and access
// lists, and sessions in other children that feel each change at once.
#include "chkit.h"
#include "kqzllch.h"
#include "seclink.h"

#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzllcm.h"
#include "kqzlli.h"
#include "kqzllreply.h"
#include "kqzllacl.h"
#include "orderstest.h"

#include "kqz/sql.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace chkit = kqz::chkit;
namespace sec = kqz::ls::sec;
namespace orderstest = kqz::orderstest;
using chkit::ClientProcess;
using chkit::Reply;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;
using orderstest::kAdminPw;

namespace {

constexpr const char *kServer = "LIBSRV";
constexpr const char *kAclItem = "ALLPRIVILEGESACL";
constexpr const char *kRandomSeed = "4242";
constexpr uint32_t kUserIdBound = 2147483646u;

// A whole user definition of the name, privilege set and password.
sec::PatronOrder User(const std::string &name, const std::string &privs, const char *password)
{
    return chkit::UserDefinition(name, privs, password);
}

sec::PatronOrder Group(const std::string &name)
{
    sec::PatronOrder p;
    p.type = '1';
    p.user = name;
    return p;
}

sec::PatronOrder Membership(char action, const std::string &user, const std::string &group)
{
    sec::PatronOrder p;
    p.action = action;
    p.user = user;
    p.group = group;
    return p;
}

sec::AclOrder Entry(char action, const std::string &name, int16_t kind, const std::string &item,
                    const std::string &privs = "MAXPRIVS")
{
    sec::AclOrder a;
    a.action = action;
    a.name = name;
    a.entryKind = kind;
    a.itemId = item;
    a.privSet = privs;
    return a;
}

// The first numbers a process draws under the fixed seed, drawn in a process
// of their own as a child processor draws them.
std::vector<int32_t> SeededDraws(int n)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        setenv(LLS_RANDOM_SEED_SETTING, kRandomSeed, 1);
        for (int i = 0; i < n; ++i) {
            const int32_t v = static_cast<int32_t>(LLsLibRandom(kUserIdBound));
            if (write(fds[1], &v, sizeof v) != sizeof v)
                _exit(1);
        }
        _exit(0);
    }
    close(fds[1]);
    std::vector<int32_t> out(static_cast<std::size_t>(n));
    const std::size_t want = out.size() * sizeof(int32_t);
    std::size_t got = 0;
    for (ssize_t n = 1; got < want && n > 0;) {
        n = read(fds[0], reinterpret_cast<char *>(out.data()) + got, want - got);
        if (n > 0)
            got += static_cast<std::size_t>(n);
    }
    const bool ok = got == want;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return ok ? out : std::vector<int32_t>{};
}

class AdminSecurity : public chkit::ServerTest {
protected:
    AdminSecurity() : ServerTest(kServer) {}
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        s_ = orderstest::BlankSession();
    }
    void TearDown() override
    {
        unsetenv(LLS_RANDOM_SEED_SETTING);
        ServerTest::TearDown();
    }
    // A client of its own, logged on.
    void LogOn(ClientProcess &c, const char *patron, const char *password, int32_t want = 0)
    {
        ASSERT_EQ(c.Open(kServer), 0);
        auto r = Exchange(c, {chkit::ConnectOrder(patron, password, "W1"), chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 2u);
        ASSERT_EQ(r[0].rc, want) << patron;
    }
    // One order and a committing end of the transaction: the order's reply.
    Reply Run(ClientProcess &c, const std::string &order)
    {
        auto r = Exchange(c, {order, chkit::EndTransactionOrder('1')});
        EXPECT_EQ(r.size(), 2u);
        return r.empty() ? Reply{} : r[0];
    }
    // A logon of its own that is over once answered: its return code.
    int32_t TryLogOn(const char *patron, const char *password)
    {
        ClientProcess c;
        EXPECT_EQ(c.Open(kServer), 0);
        auto r = Exchange(c, {chkit::ConnectOrder(patron, password, "W1"), chkit::EndTransactionOrder('1')});
        if (r.size() == 2 && r[0].rc == 0)
            (void)Exchange(c, {chkit::ConnectOrder(patron, password, "W1", nullptr, '1')});
        c.Close();
        return r.empty() ? -1 : r[0].rc;
    }
    bool Exists(const char *patron)
    {
        int32_t id = 0;
        return LdbSelectPatronsUserID(s_.get(), patron, &id) == 0;
    }
    int32_t UserId(const char *patron)
    {
        int32_t id = -1;
        EXPECT_EQ(LdbSelectPatronsUserID(s_.get(), patron, &id), 0) << patron;
        return id;
    }
    // KQZADMIN logged on in the first client, a second administrator of
    // MAXPRIVS in the second.
    void TwoAdministrators(ClientProcess &first, ClientProcess &second)
    {
        LogOn(first, "KQZADMIN", kAdminPw);
        ASSERT_EQ(Run(first, sec::EncodePatronOrder(User("ADM2", "MAXPRIVS", "adm2pw"))).rc, 0);
        LogOn(second, "ADM2", "adm2pw");
    }
    // The administrator logged on in the client, the user U1 and the groups defined.
    void UserAndGroups(ClientProcess &admin, std::initializer_list<const char *> groups)
    {
        LogOn(admin, "KQZADMIN", kAdminPw);
        ASSERT_EQ(Run(admin, sec::EncodePatronOrder(User("U1", "USERPRIVS", "u1pw"))).rc, 0);
        for (const char *g : groups)
            ASSERT_EQ(Run(admin, sec::EncodePatronOrder(Group(g))).rc, 0) << g;
    }
    // A define-privileges order of a set of the name.
    static std::string DefineSet(const char *name) { return sec::EncodePrivsOrder({'0', name, "1", "d"}); }
    // A privilege set of every privilege but one.
    void AlmostEverything(const char *name, int missing)
    {
        std::string privs(400, '1');
        privs[static_cast<std::size_t>(missing)] = '0';
        uint8_t bits[50];
        LLsProtToCntl(privs.c_str(), bits);
        ASSERT_EQ(LdbInsertNewPrivDef(s_.get(), 40, bits, name, "all but one"), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }

    std::unique_ptr<LS_SESSION_DATA> s_;
};

// The administrator defines a user of the default object server, collection
// and access list; the user, logged on in another child, may not define one.
TEST_P(AdminSecurity, ADefinedUserLogsOnButMayNotDefinePatrons)
{
    StartServer(2);
    ClientProcess admin, u1;
    LogOn(admin, "KQZADMIN", kAdminPw);
    Reply r = Run(admin, sec::EncodePatronOrder(User("U1", "USERPRIVS", "u1pw")));
    EXPECT_EQ(r.code, Wire(ReplyCode::kDefPatron));
    EXPECT_EQ(r.rc, 0);
    ASSERT_GE(r.bytes.size(), LS_GENERIC_REPLY_LENGTH);
    EXPECT_EQ(sec::Changed(r.bytes.data()), 1);
    // The user owns its own items and the default list's code is its default.
    char pw[9] = {};
    int32_t manager = 0, acl = 0, owner = 0;
    int16_t priv = 0, secu = 0, isec = 0, os = 0, coll = 0, type = 0;
    ASSERT_EQ(LdbSelectPatrons4(s_.get(), "U1", pw, &manager, &priv, &acl, &owner, &secu, &isec, &os, &coll, &type), 0);
    EXPECT_EQ(owner, UserId("U1"));
    EXPECT_EQ(manager, 1);
    EXPECT_EQ(priv, 3);
    EXPECT_EQ(acl, 1);
    EXPECT_EQ(os, 1);
    EXPECT_EQ(coll, 1);
    EXPECT_EQ(type, 0);

    LogOn(u1, "U1", "u1pw");
    r = Run(u1, sec::EncodePatronOrder(User("U2", "USERPRIVS", "u2pw")));
    EXPECT_EQ(r.rc, LS_RC_PRIV_MISSING);
    // An action the handler does not know still needs the privilege first.
    sec::PatronOrder other = User("U2", "USERPRIVS", "u2pw");
    other.action = '3';
    EXPECT_EQ(Run(u1, sec::EncodePatronOrder(other)).rc, LS_RC_PRIV_MISSING);
    EXPECT_FALSE(Exists("U2"));
}

// Each refusal of a define, change or delete answers its code and writes nothing.
TEST_P(AdminSecurity, RefusedPatronOrdersWriteNothing)
{
    StartServer(2);
    ClientProcess admin;
    LogOn(admin, "KQZADMIN", kAdminPw);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(Group("G1"))).rc, 0);
    struct Case {
        const char *what;
        void (*edit)(sec::PatronOrder &);
        APIRET rc;
    } cases[] = {
        {"no password", [](sec::PatronOrder &p) { p.passwordGiven = false; }, LS_RC_NO_PASSWORD_GIVEN},
        {"no object server", [](sec::PatronOrder &p) { p.objServGiven = false; }, LS_RC_NO_OBJSERV_GIVEN},
        {"no collection", [](sec::PatronOrder &p) { p.collGiven = false; }, LS_RC_NO_COLL_GIVEN},
        {"no privilege set", [](sec::PatronOrder &p) { p.privSetGiven = false; }, LS_RC_NO_PRIVSET_GIVEN},
        {"no owner", [](sec::PatronOrder &p) { p.ownerGiven = false; }, LS_RC_NO_OWNER_GIVEN},
        {"no security", [](sec::PatronOrder &p) { p.securityGiven = false; }, LS_RC_NO_SECURITY_GIVEN},
        {"no item security", [](sec::PatronOrder &p) { p.itemSecurityGiven = false; }, LS_RC_NO_ITEMSEC_GIVEN},
        {"no access list", [](sec::PatronOrder &p) { p.aclGiven = false; }, LS_RC_NO_ACL_GIVEN},
        // The order of checking: the first missing one answers.
        {"no password and no access list", [](sec::PatronOrder &p) { p.passwordGiven = p.aclGiven = false; },
         LS_RC_NO_PASSWORD_GIVEN},
        {"not named", [](sec::PatronOrder &p) { p.named = false; }, LS_RC_NOT_NAMED},
        {"unknown privilege set", [](sec::PatronOrder &p) { p.privSet = "NOSUCHSET"; }, LS_RC_PRIVSET_UNKNOWN},
        {"unknown owner", [](sec::PatronOrder &p) { p.owner = "NOBODY"; }, LS_RC_OWNER_UNKNOWN},
        {"unknown access list", [](sec::PatronOrder &p) { p.aclItem = "NOSUCHITEM"; }, LS_RC_ACL_ITEM_COUNT},
        {"another type", [](sec::PatronOrder &p) { p.type = '7'; }, LS_RC_BAD_PATRON_TYPE},
        // The access check asks the define privilege; the handler refuses the action.
        {"another action", [](sec::PatronOrder &p) { p.action = '3'; }, LS_RC_BAD_ACTION_CHAR},
        {"a taken name", [](sec::PatronOrder &p) { p.user = p.owner = "G1"; }, LS_RC_DUPLICATE},
        {"own patron deleted",
         [](sec::PatronOrder &p) {
             p = {};
             p.action = '2';
             p.user = "KQZADMIN";
         },
         LS_RC_OWN_PATRON},
        {"own password changed",
         [](sec::PatronOrder &p) {
             p.action = '1';
             p.user = "KQZADMIN";
         },
         LS_RC_OWN_PATRON},
        {"a group changed, not renamed",
         [](sec::PatronOrder &p) {
             p = Group("G1");
             p.action = '1';
             p.securityGiven = true;
         },
         LS_RC_GROUP_CHANGE},
        {"an unknown patron changed",
         [](sec::PatronOrder &p) {
             p.action = '1';
             p.user = "NOBODY";
         },
         LS_RC_PATRON_UNKNOWN},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sec::PatronOrder p = User("X1", "USERPRIVS", "x1pw");
        c.edit(p);
        EXPECT_EQ(Run(admin, sec::EncodePatronOrder(p)).rc, static_cast<int32_t>(c.rc));
    }
    EXPECT_FALSE(Exists("X1"));
    EXPECT_EQ(TryLogOn("KQZADMIN", kAdminPw), 0) << "the own password stays";
    // A group can be renamed.
    sec::PatronOrder rename = Group("G1");
    rename.action = '1';
    rename.rename = true;
    rename.newName = "G2";
    EXPECT_EQ(Run(admin, sec::EncodePatronOrder(rename)).rc, 0);
    EXPECT_TRUE(Exists("G2"));
    EXPECT_FALSE(Exists("G1"));
}

// An administrator whose set lacks a privilege of MAXPRIVS can neither give
// that set nor change or delete a patron holding it.
TEST_P(AdminSecurity, AnAdministratorChangesOnlyPatronsItsSetCovers)
{
    AlmostEverything("ALMOSTMAX", 399);
    StartServer(2);
    ClientProcess admin;
    LogOn(admin, "KQZADMIN", kAdminPw);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(User("A2", "ALMOSTMAX", "a2pw"))).rc, 0);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(User("STRONG", "MAXPRIVS", "strongpw"))).rc, 0);
    ASSERT_EQ(Exchange(admin, {chkit::ConnectOrder("KQZADMIN", kAdminPw, "W1", nullptr, '1')}).size(), 1u);
    admin.Close();

    ClientProcess a2;
    LogOn(a2, "A2", "a2pw");
    EXPECT_EQ(Run(a2, sec::EncodePatronOrder(User("X2", "MAXPRIVS", "x2pw"))).rc, LS_RC_NOT_COVERED);
    EXPECT_FALSE(Exists("X2"));
    sec::PatronOrder reset = Membership('1', "STRONG", "");
    reset.passwordGiven = true;
    std::memcpy(reset.password, orderstest::Enciphered("taken").data(), 8);
    EXPECT_EQ(Run(a2, sec::EncodePatronOrder(reset)).rc, LS_RC_NOT_COVERED);
    sec::PatronOrder drop = Membership('2', "STRONG", "");
    EXPECT_EQ(Run(a2, sec::EncodePatronOrder(drop)).rc, LS_RC_NOT_COVERED);
    EXPECT_TRUE(Exists("STRONG"));
    EXPECT_EQ(TryLogOn("STRONG", "strongpw"), 0) << "the password stays";
    // A set it covers it may give.
    EXPECT_EQ(Run(a2, sec::EncodePatronOrder(User("X3", "USERPRIVS", "x3pw"))).rc, 0);
}

// User ids that are taken are drawn again; three taken ones refuse the define.
TEST_P(AdminSecurity, ATakenUserIdIsDrawnAgain)
{
    const std::vector<int32_t> draws = SeededDraws(5);
    ASSERT_EQ(draws.size(), 5u);
    setenv(LLS_RANDOM_SEED_SETTING, kRandomSeed, 1);
    const char *taken[] = {"T1", "T2", "T3", "T4"};
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(LdbInsertPatrons(s_.get(), draws[static_cast<std::size_t>(i)], taken[i], "        ", 1, 0, 0, 0, 0, 0,
                                   0, 0, 1, "9999-12-31"),
                  0);
    ASSERT_EQ(LdbCommit(), 0);
    StartServer(1);
    ClientProcess admin;
    LogOn(admin, "KQZADMIN", kAdminPw);
    // Draws 1 to 3 are taken.
    EXPECT_EQ(Run(admin, sec::EncodePatronOrder(Group("UNLUCKY"))).rc, LS_RC_USERID_COLLISIONS);
    EXPECT_FALSE(Exists("UNLUCKY"));
    // Draw 4 is taken, draw 5 is not.
    EXPECT_EQ(Run(admin, sec::EncodePatronOrder(Group("LUCKY"))).rc, 0);
    EXPECT_EQ(UserId("LUCKY"), draws[4]);
}

// A password given in a change replaces the old one and restarts its
// validity; the reset flag lets a locked-out user log on again.
TEST_P(AdminSecurity, APasswordChangeAndAResetTakeEffect)
{
    StartServer(2);
    ClientProcess admin;
    LogOn(admin, "KQZADMIN", kAdminPw);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(User("U1", "USERPRIVS", "oldpw"))).rc, 0);
    sec::PatronOrder change = Membership('1', "U1", "");
    change.passwordGiven = true;
    std::memcpy(change.password, orderstest::Enciphered("newpw").data(), 8);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(change)).rc, 0);
    EXPECT_EQ(TryLogOn("U1", "oldpw"), LS_RC_WRONG_PASSWORD);
    EXPECT_EQ(TryLogOn("U1", "newpw"), 0);
    int32_t id = 0, mgr = 0, acl = 0, owner = 0;
    int16_t priv = 0, secu = 0, isec = 0, os = 0, coll = 0, type = 0, failed = 0;
    char pw[8], date[11] = {};
    ASSERT_EQ(LdbSelectPatronConnOrdrInfo(s_.get(), "U1", &id, pw, &mgr, &priv, &acl, &owner, &secu, &isec, &os, &coll,
                                          &type, date, &failed),
              0);
    EXPECT_EQ(std::string(date), kqz::ls::DatePlusDays(365));

    // Locked out after the control row's limit of failures.
    for (int i = 0; i < 3; ++i)
        (void)TryLogOn("U1", "wrong");
    EXPECT_EQ(TryLogOn("U1", "newpw"), LS_RC_LOCKED_OUT);
    sec::PatronOrder reset = Membership('1', "U1", "");
    reset.reset = true;
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(reset)).rc, 0);
    EXPECT_EQ(TryLogOn("U1", "newpw"), 0);
}

// Memberships: added once, never a group in a group, never changed.
TEST_P(AdminSecurity, MembershipOrders)
{
    StartServer(1);
    ClientProcess admin;
    ASSERT_NO_FATAL_FAILURE(UserAndGroups(admin, {"G1", "G2"}));
    const auto group = [](char action, const char *user, const char *g) {
        return sec::EncodePatronOrder(Membership(action, user, g), OrderCode::kDefGroup);
    };
    Reply r = Run(admin, group('0', "U1", "G1"));
    EXPECT_EQ(r.code, Wire(ReplyCode::kDefGroup));
    EXPECT_EQ(r.rc, 0);
    ASSERT_GE(r.bytes.size(), LS_GENERIC_REPLY_LENGTH);
    EXPECT_EQ(sec::Changed(r.bytes.data()), 1);
    const struct {
        const char *what;
        std::string order;
        int32_t rc;
    } cases[] = {
        {"again", group('0', "U1", "G1"), LS_RC_DUPLICATE},
        {"a group into a group", group('0', "G2", "G1"), LS_RC_GROUP_AS_MEMBER},
        {"a user as the group", group('0', "U1", "KQZADMIN"), LS_RC_USER_AS_GROUP},
        {"a change", group('1', "U1", "G1"), LS_RC_MEMBERSHIP_CHANGE},
        {"no such membership", group('2', "U1", "G2"), LS_RC_NOT_FOUND},
        {"an unknown member", group('0', "NOBODY", "G1"), LS_RC_NO_MEMBER},
        {"an unknown group", group('0', "U1", "NOGROUP"), LS_RC_NO_GROUP},
        {"another action", group('5', "U1", "G2"), LS_RC_BAD_ACTION_CHAR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(admin, c.order).rc, c.rc);
    }
    EXPECT_EQ(Run(admin, group('2', "U1", "G1")).rc, 0);
    int32_t g = 0;
    EXPECT_EQ(LdbFetchPatronGroup(s_.get(), UserId("U1"), &g), kqz::sql::kNotFound);
}

// A patron-group order is 251 bytes long. One of any other length never
// reaches the order's handler: a client's block is converted into the
// server's form before any of its orders runs, and an order whose fields do
// not end at its length, or that runs past the end of its block, forces the
// client's session out unanswered. The membership is not added, and the
// child serves the next client, whose order of the right length is taken.
TEST_P(AdminSecurity, AGroupOrderOfAnotherLengthEndsTheSessionUnanswered)
{
    StartServer(1);
    ClientProcess admin;
    ASSERT_NO_FATAL_FAILURE(UserAndGroups(admin, {"G1"}));
    ASSERT_EQ(admin.Close(), 0);
    const std::string order = sec::EncodePatronOrder(Membership('0', "U1", "G1"), OrderCode::kDefGroup);
    ASSERT_EQ(order.size(), 251u);
    const auto withLength = [](std::string o, uint32_t length) {
        LS_ORDER_HEADER h;
        LsReadOrderHeader(o.data(), &h);
        LsWriteOrderHeader(o.data(), length, h.usOrderNum, h.usCode);
        return o;
    };
    const struct {
        const char *what;
        std::string order;
        bool last; // nothing behind it in the block
    } cases[] = {
        {"one byte short", withLength(order.substr(0, 250), 250), false},
        {"one byte long", withLength(order + ' ', 252), false},
        {"a byte more than its block holds", withLength(order, 252), true},
        {"a byte more, running into the next order", withLength(order, 252), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ClientProcess client;
        LogOn(client, "KQZADMIN", kAdminPw);
        std::vector<std::string> orders{c.order};
        if (!c.last)
            orders.push_back(chkit::EndTransactionOrder('1'));
        std::string reply;
        EXPECT_FALSE(client.Exchange(chkit::Block(orders), reply)) << "answered " << reply.size() << " bytes";
        client.Kill();
        int32_t g = 0;
        EXPECT_EQ(LdbFetchPatronGroup(s_.get(), UserId("U1"), &g), kqz::sql::kNotFound);
        (void)kqz::sql::Commit();
    }
    ClientProcess next;
    LogOn(next, "KQZADMIN", kAdminPw);
    const Reply r = Run(next, order);
    EXPECT_EQ(r.code, Wire(ReplyCode::kDefGroup));
    EXPECT_EQ(r.rc, 0);
    int32_t g = 0;
    EXPECT_EQ(LdbFetchPatronGroup(s_.get(), UserId("U1"), &g), 0);
    EXPECT_EQ(g, UserId("G1"));
}

// Privilege sets: the next free code, no duplicates, and no deletion of a set
// a patron or an access-list entry still names.
TEST_P(AdminSecurity, PrivilegeSetOrders)
{
    StartServer(1);
    ClientProcess admin;
    LogOn(admin, "KQZADMIN", kAdminPw);
    const auto define = [](char action, const char *name, const std::string &privs = "1x01") {
        return sec::EncodePrivsOrder({action, name, privs, "described"});
    };
    Reply r = Run(admin, define('0', "READONE"));
    EXPECT_EQ(r.code, Wire(ReplyCode::kDefPrivs));
    EXPECT_EQ(r.rc, 0);
    ASSERT_GE(r.bytes.size(), LS_GENERIC_REPLY_LENGTH);
    EXPECT_EQ(sec::Changed(r.bytes.data()), 1);
    uint8_t bits[50];
    int16_t code = 0;
    ASSERT_EQ(LdbSelectPrivAndCode(s_.get(), "READONE", bits, &code), 0);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(bits[0], 0x90) << "characters other than 1 hold no privilege";
    EXPECT_EQ(Run(admin, define('0', "READONE")).rc, LS_RC_DUPLICATE);
    EXPECT_EQ(Run(admin, define('2', "NOSUCHSET")).rc, LS_RC_NOT_FOUND);
    EXPECT_EQ(Run(admin, define('1', "READONE")).rc, LS_RC_BAD_ACTION_CHAR);
    EXPECT_EQ(Run(admin, define('7', "READONE")).rc, LS_RC_BAD_ACTION_CHAR);

    // Named by a patron, then by an access-list entry: kept.
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(User("U1", "READONE", "u1pw"))).rc, 0);
    EXPECT_EQ(Run(admin, define('2', "READONE")).rc, LS_RC_PRIVSET_IN_USE);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(Membership('2', "U1", ""))).rc, 0);
    ASSERT_EQ(Run(admin, sec::EncodeAclOrder(Entry('0', "KQZADMIN", 3, kAclItem, "READONE"))).rc, 0);
    EXPECT_EQ(Run(admin, define('2', "READONE")).rc, LS_RC_PRIVSET_IN_USE);
    EXPECT_EQ(LdbSelectPrivAndCode(s_.get(), "READONE", bits, &code), 0);
    ASSERT_EQ(Run(admin, sec::EncodeAclOrder(Entry('2', "KQZADMIN", 3, kAclItem))).rc, 0);
    EXPECT_EQ(Run(admin, define('2', "READONE")).rc, 0);
    EXPECT_EQ(LdbSelectPrivAndCode(s_.get(), "READONE", bits, &code), kqz::sql::kNotFound);
}

// A patron's privileges as text: one's own, and an unknown patron's.
TEST_P(AdminSecurity, PatronPrivilegesAreShownAsText)
{
    StartServer(1);
    ClientProcess admin;
    LogOn(admin, "KQZADMIN", kAdminPw);
    Reply r = Run(admin, sec::EncodeQueryPrivsOrder({false, ""}));
    EXPECT_EQ(r.code, Wire(ReplyCode::kQueryPrivs));
    EXPECT_EQ(r.rc, 0);
    ASSERT_EQ(r.bytes.size(), sizeof(LS_QUERYPRIVS_REPLY));
    sec::QueryPrivsAnswer a = sec::DecodeQueryPrivsAnswer(r.bytes.data());
    EXPECT_EQ(a.name, std::string("MAXPRIVS").append(18, ' '));
    EXPECT_EQ(a.privs, std::string(400, '1'));

    r = Run(admin, sec::EncodeQueryPrivsOrder({true, "NOBODY"}));
    EXPECT_EQ(r.rc, LS_RC_NOT_FOUND);
    EXPECT_EQ(kqz::ls::reply::Secondary(r.bytes.data()), kqz::sql::kNotFound);
    ASSERT_EQ(r.bytes.size(), sizeof(LS_QUERYPRIVS_REPLY));
    a = sec::DecodeQueryPrivsAnswer(r.bytes.data());
    EXPECT_EQ(a.name, std::string(26, ' '));
    EXPECT_EQ(a.privs, std::string(400, '0'));
}

// Entries of an access list: who may be named, and what a caller may give.
TEST_P(AdminSecurity, AccessListEntryOrders)
{
    AlmostEverything("ALMOSTMAX", 399);
    StartServer(2);
    ClientProcess admin;
    LogOn(admin, "KQZADMIN", kAdminPw);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(User("U1", "USERPRIVS", "u1pw"))).rc, 0);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(User("A2", "ALMOSTMAX", "a2pw"))).rc, 0);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(Group("G1"))).rc, 0);
    Reply r = Run(admin, sec::EncodeAclOrder(Entry('0', "U1", 3, kAclItem, "USERPRIVS")));
    EXPECT_EQ(r.code, Wire(ReplyCode::kSetAcl));
    EXPECT_EQ(r.rc, 0);
    ASSERT_GE(r.bytes.size(), LS_GENERIC_REPLY_LENGTH);
    EXPECT_EQ(sec::Changed(r.bytes.data()), 1);
    int16_t priv = -1;
    EXPECT_EQ(LdbSelectPubUserPrivInfo(s_.get(), 1, UserId("U1"), 3, &priv), 0);
    EXPECT_EQ(priv, 3);

    sec::AclOrder badObject = Entry('0', "U1", 3, kAclItem);
    badObject.objectKind = '3';
    const struct {
        const char *what;
        sec::AclOrder order;
        int32_t rc;
    } cases[] = {
        // The public entry of list 2 goes and comes back; it names nobody.
        {"public entry deleted", Entry('2', "", 0, "NOPRIVILEGESACL"), 0},
        {"public entry added", Entry('0', "", 0, "NOPRIVILEGESACL", "NOPRIVS"), 0},
        {"the top folder", Entry('0', "U1", 3, "Top Folder"), LS_RC_ACL_TOP_FOLDER},
        {"entry kind 4", Entry('0', "U1", 4, kAclItem), LS_RC_ACL_BAD_KIND},
        {"object kind 3", badObject, LS_RC_ACL_BAD_OBJECT},
        {"a group as a user", Entry('0', "G1", 3, kAclItem), LS_RC_ACL_KIND_MISMATCH},
        {"a user as a group", Entry('0', "U1", 2, kAclItem), LS_RC_ACL_KIND_MISMATCH},
        {"an unknown patron", Entry('0', "NOBODY", 3, kAclItem), LS_RC_ROW_MISSING},
        {"an unknown set", Entry('0', "G1", 2, kAclItem, "NOSUCHSET"), LS_RC_ROW_MISSING},
        {"a duplicate", Entry('0', "U1", 3, kAclItem), LS_RC_ACL_DUPLICATE},
        {"a change of none", Entry('1', "G1", 2, kAclItem), LS_RC_NO_ROW_TO_CHANGE},
        {"a delete of none", Entry('2', "G1", 2, kAclItem), LS_RC_NO_ROW_TO_CHANGE},
        {"another action", Entry('4', "G1", 2, kAclItem), LS_RC_ACL_BAD_ACTION},
        {"a change", Entry('1', "U1", 3, kAclItem, "VIEWPRIVS"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(admin, sec::EncodeAclOrder(c.order)).rc, c.rc);
    }
    EXPECT_EQ(LdbSelectPubUserPrivInfo(s_.get(), 1, UserId("U1"), 3, &priv), 0);
    EXPECT_EQ(priv, 4);
    EXPECT_EQ(LdbSelectPubUserPrivInfo(s_.get(), 2, 0, 0, &priv), 0);

    // Nobody gives what he lacks.
    ClientProcess a2;
    LogOn(a2, "A2", "a2pw");
    EXPECT_EQ(Run(a2, sec::EncodeAclOrder(Entry('0', "G1", 2, kAclItem, "MAXPRIVS"))).rc, LS_RC_NOT_COVERED);
    EXPECT_EQ(LdbSelectPubUserPrivInfo(s_.get(), 1, UserId("G1"), 2, &priv), kqz::sql::kNotFound);
    EXPECT_EQ(Run(a2, sec::EncodeAclOrder(Entry('0', "G1", 2, kAclItem, "USERPRIVS"))).rc, 0);
}

// A session that holds an evaluated privilege on an item through a group
// loses it at its next order once, in another child, the membership or the
// group's entry goes, or the privilege set of the patron or of the entry
// changes.
TEST_P(AdminSecurity, SecurityChangesReachOtherSessionsAtOnce)
{
    ASSERT_EQ(LdbInsertNewACLCode(s_.get(), 50, "ACL50"), 0);
    ASSERT_EQ(LdbInsertItems(nullptr, "DOC1", "Top Folder", 1, 0, 0, 50, 0, 0, nullptr, nullptr,
                             "2026-01-01-00.00.00.000000", 0, 0x12, "doc"),
              0);
    ASSERT_EQ(LdbCommit(), 0);
    StartServer(2);
    ClientProcess admin, u1;
    LogOn(admin, "KQZADMIN", kAdminPw);
    // U1 may describe (privilege 63), on items whose lists let it.
    std::string describeOnly(400, '0');
    describeOnly[63] = '1';
    ASSERT_EQ(Run(admin, sec::EncodePrivsOrder({'0', "DESCRIBER", describeOnly, "describes"})).rc, 0);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(User("U1", "DESCRIBER", "u1pw"))).rc, 0);
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(Group("G1"))).rc, 0);
    const std::string join = sec::EncodePatronOrder(Membership('0', "U1", "G1"), OrderCode::kDefGroup);
    const std::string leave = sec::EncodePatronOrder(Membership('2', "U1", "G1"), OrderCode::kDefGroup);
    const std::string grant = sec::EncodeAclOrder(Entry('0', "G1", 2, "DOC1", "MAXPRIVS"));
    ASSERT_EQ(Run(admin, join).rc, 0);
    ASSERT_EQ(Run(admin, grant).rc, 0);
    LogOn(u1, "U1", "u1pw");
    // Past the access check the describe handler adds an empty description.
    const auto describe = [&] { return Run(u1, orderstest::Describe("DOC1")).rc; };
    constexpr int32_t kPassed = 0;
    ASSERT_EQ(describe(), kPassed);
    ASSERT_EQ(describe(), kPassed); // the cached evaluation

    ASSERT_EQ(Run(admin, leave).rc, 0);
    EXPECT_EQ(describe(), LS_RC_ACL_MISSING) << "the membership went";
    ASSERT_EQ(Run(admin, join).rc, 0);
    ASSERT_EQ(describe(), kPassed);

    ASSERT_EQ(Run(admin, sec::EncodeAclOrder(Entry('2', "G1", 2, "DOC1"))).rc, 0);
    EXPECT_EQ(describe(), LS_RC_ACL_MISSING) << "the entry went";
    ASSERT_EQ(Run(admin, grant).rc, 0);
    ASSERT_EQ(describe(), kPassed);

    ASSERT_EQ(Run(admin, sec::EncodeAclOrder(Entry('1', "G1", 2, "DOC1", "NOPRIVS"))).rc, 0);
    EXPECT_EQ(describe(), LS_RC_ACL_MISSING) << "the entry's set changed";
    ASSERT_EQ(Run(admin, sec::EncodeAclOrder(Entry('1', "G1", 2, "DOC1", "MAXPRIVS"))).rc, 0);
    ASSERT_EQ(describe(), kPassed);

    sec::PatronOrder weaker = Membership('1', "U1", "");
    weaker.privSetGiven = true;
    weaker.privSet = "NOPRIVS";
    ASSERT_EQ(Run(admin, sec::EncodePatronOrder(weaker)).rc, 0);
    EXPECT_EQ(describe(), LS_RC_PRIV_MISSING) << "the patron's set changed";
}

// A define waits for its table while another process holds it, and answers
// 7437 when it does not get it in time.
TEST_P(AdminSecurity, ADefineWaitsForItsTable)
{
    setenv(LLI_WAIT_LONG_SETTING, "300", 1);
    StartServer(1);
    ClientProcess admin;
    LogOn(admin, "KQZADMIN", kAdminPw);
    const struct {
        uint16_t table;
        std::string order;
    } cases[] = {
        {LS_TABLE_PATRONS, sec::EncodePatronOrder(Group("G1"))},
        {LS_TABLE_PATGRP, sec::EncodePatronOrder(Membership('0', "KQZADMIN", "G1"), OrderCode::kDefGroup)},
        {LS_TABLE_PRIVS, sec::EncodePrivsOrder({'0', "READONE", "1", "d"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        ASSERT_EQ(LLiLockMemoryTable(s_.get(), c.table, "test"), 0);
        EXPECT_EQ(Run(admin, c.order).rc, LLI_TABLE_BUSY);
        ASSERT_EQ(LLiUnlockMemoryTable(s_.get(), c.table, "test"), 0);
        EXPECT_EQ(Run(admin, c.order).rc, 0);
    }
    // The change is found through the database by every other process.
    int32_t id = 0;
    int16_t type = 0;
    EXPECT_EQ(LdbSelectPatrons3(s_.get(), "G1", &id, &type), 0);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(LLiTableClean(LLiGetMemTable(LS_TABLE_PATRONS)), 0);
    EXPECT_EQ(LLiTableClean(LLiGetMemTable(LS_TABLE_PRIVS)), 0);
}

// Definers of one table in two children go one unit of work at a time: the
// second waits for the first's commit, not only for its order, and then draws
// its code from the committed rows; a second define of the table in the first
// unit does not wait for itself.
TEST_P(AdminSecurity, DefinersOfOneTableGoOneUnitOfWorkAtATime)
{
    StartServer(2);
    ClientProcess first, second;
    TwoAdministrators(first, second);
    if (HasFatalFailure())
        return;

    auto open = Exchange(first, {DefineSet("SETA")});
    ASSERT_EQ(open.size(), 1u);
    ASSERT_EQ(open[0].rc, 0);
    std::atomic<bool> answered{false};
    Reply waited;
    std::thread other([&] {
        waited = Run(second, DefineSet("SETB"));
        answered = true;
    });
    // The first unit goes on while the second define waits for it (no fatal
    // failure before the join).
    open = Exchange(first, {DefineSet("SETA2")});
    EXPECT_EQ(open.size(), 1u);
    EXPECT_EQ(open.empty() ? -1 : open[0].rc, 0);
    EXPECT_FALSE(answered) << "a define ran beside another unit of work on its table";
    open = Exchange(first, {chkit::EndTransactionOrder('1')});
    other.join();
    EXPECT_EQ(waited.rc, 0);
    uint8_t bits[50];
    int16_t code = 0;
    for (const auto &[name, want] : {std::pair{"SETA", 7}, {"SETA2", 8}, {"SETB", 9}}) {
        EXPECT_EQ(LdbSelectPrivAndCode(s_.get(), name, bits, &code), 0) << name;
        EXPECT_EQ(code, want) << name;
    }
    EXPECT_EQ(LdbRollback(), 0);
}

// A define that does not get its table while another unit of work holds it
// answers 7437 and writes nothing; once that unit is over (here its client
// went away and it was rolled back) the define runs.
TEST_P(AdminSecurity, ADefineBehindAnOpenUnitOfWorkTimesOut)
{
    setenv(LLI_WAIT_LONG_SETTING, "300", 1);
    StartServer(2);
    ClientProcess first, second;
    TwoAdministrators(first, second);
    if (HasFatalFailure())
        return;

    const auto open = Exchange(first, {DefineSet("SETA")});
    ASSERT_EQ(open.size(), 1u);
    ASSERT_EQ(open[0].rc, 0);
    EXPECT_EQ(Run(second, DefineSet("SETB")).rc, LLI_TABLE_BUSY);
    uint8_t bits[50];
    int16_t code = 0;
    EXPECT_EQ(LdbSelectPrivAndCode(s_.get(), "SETB", bits, &code), kqz::sql::kNotFound);
    EXPECT_EQ(LdbRollback(), 0);
    first.Close();
    EXPECT_EQ(Run(second, DefineSet("SETB")).rc, 0);
    EXPECT_EQ(LdbSelectPrivAndCode(s_.get(), "SETA", bits, &code), kqz::sql::kNotFound);
    EXPECT_EQ(LdbSelectPrivAndCode(s_.get(), "SETB", bits, &code), 0);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(LdbRollback(), 0);
}

// The code of an access-list item: kept once made, made only for one item.
TEST_P(AdminSecurity, TheCodeOfAnAccessListItem)
{
    ASSERT_EQ(LdbInsertItems(nullptr, "NEWLIST", "Top Folder", 512, 0, 0, 1, 0, 0, nullptr, nullptr,
                             "2026-01-01-00.00.00.000000", 0, 0, "list"),
              0);
    int32_t code = 0, again = 0;
    EXPECT_EQ(LLsGetACLCode(s_.get(), "ALLPRIVILEGESACL", 0, &code), 0u);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(LLsGetACLCode(s_.get(), "NOITEM", 0, &code), static_cast<APIRET>(LS_RC_ACL_ITEM_COUNT));
    EXPECT_EQ(code, kqz::sql::kNotFound);
    EXPECT_EQ(LLsGetACLCode(s_.get(), "NEWLIST", 0, &code), 0u);
    EXPECT_EQ(LLsGetACLCode(s_.get(), "NEWLIST", 0, &again), 0u);
    EXPECT_EQ(again, code);
    EXPECT_EQ(LLsGetACLCode(s_.get(), "NOITEMYET", 1, &code), 0u) << "the caller vouches for the item";
    EXPECT_EQ(LLsGetACLCode(s_.get(), "NOITEMYET", 0, &again), 0u);
    EXPECT_EQ(again, code);
    EXPECT_EQ(LdbRollback(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, AdminSecurity, KQZ_DB_BACKENDS, BackendName);

} // namespace
