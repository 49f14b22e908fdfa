// Reply buffers, the end of the unit of work and the logon checks of a
// patron, against a freshly created library database with the server's
// in-memory catalogue tables loaded, on each backend the program is built for.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "kqzmem.h"
#include "orderstest.h"

#include "kqz/dos.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

using namespace kqz::sql;
using namespace orderstest;

namespace {

// The child processes pass these same two names to AttachTables, so both sides must agree on them
// to meet in the same shared tables and the same database.
constexpr const char *kServer = "LSPIPE";
constexpr const char *kDb = "KQZLIB";

// A date n days from today, by the C library's own normalisation.
std::string TodayPlus(int n)
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The day may run past the end of its month here. mktime carries it over: 31 January plus 1
    // gives day 32, which becomes 1 February, and larger sums carry into the year in the same way.
    tm.tm_mday += n;
    // Noon keeps a one-hour shift of daylight saving from moving the result into a neighbouring
    // day. The -1 below lets mktime work out summer time for the new date instead of reusing
    // today's flag.
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// The tests on this fixture call the logon check directly, without a connect order around it. The
// session starts with no patron, and the later fixtures build on it in turn.
class Pipe : public LibraryTest {
protected:
    Pipe() : LibraryTest(kDb, kServer) {}
    void SetUp() override
    {
        LibraryTest::SetUp();
        // A skip or a fatal assertion in the base SetUp returns from that function alone. A
        // derived SetUp has to ask before it uses what the base should have prepared.
        if (IsSkipped() || HasFatalFailure())
            return;
        session_ = BlankSession();
        s = session_.get();
        ASSERT_NO_FATAL_FAILURE(LoadTables(s, kServer));
        // These are the limits the tests count on: the third failure locks a patron out, a changed
        // password lasts 365 days, and 0 sets no limit on workstations. A test that needs another
        // limit changes it in its own session.
        s->control.sMaxFailedLogons = 3;
        s->control.sPasswordDuration = 365;
        s->control.sRestrictLogons = 0;
        std::strcpy(s->szDatabase, kDb);
    }
    // The code in the reply must equal the returned one, so a test that checks the returned code
    // also vouches for what the reply says. Nothing is committed here; a test that wants the
    // outcome kept calls LLsCommR itself.
    APIRET Logon(const std::string &order)
    {
        std::memset(reply_, 0, sizeof reply_);
        const APIRET rc = LLsProcessConnectLib(s, order.data(), reply_);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(reply_), rc);
        return rc;
    }
    // The count as the database has it (tables off) and as shared memory has it.
    void FailedLogons(const char *patron, int16_t *db, int16_t *mem)
    {
        int32_t id, mgr, acl, owner;
        int16_t priv, sec, isec, os, coll, type;
        // Both arrays are exactly as long as their columns, with no room for a terminating null,
        // so they must not be handled as C strings.
        char pw[8], date[10];
        *mem = -1;
        // With the in-memory tables on, this read gives the shared memory's count. A patron who is
        // not found leaves -1, which no real count can equal.
        if (LLiSelectPatronByName(s, patron, &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll, &type, date,
                                  mem) != 0)
            *mem = -1;
        LLiEnableInMemoryTables(0);
        *db = -1;
        // This is an expectation and not an assertion on purpose: an assertion would leave the
        // function on failure and skip the line that turns the in-memory tables on again, which
        // would spoil the reads that follow.
        EXPECT_EQ(LdbSelectPatronConnOrdrInfo(s, patron, &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll,
                                              &type, date, db),
                  0);
        LLiEnableInMemoryTables(1);
    }
    std::string ChangeDate(const char *patron)
    {
        int32_t id, mgr, acl, owner;
        int16_t priv, sec, isec, os, coll, type, failed;
        char pw[8], date[10];
        LLiEnableInMemoryTables(0);
        EXPECT_EQ(LdbSelectPatronConnOrdrInfo(s, patron, &id, pw, &mgr, &priv, &acl, &owner, &sec, &isec, &os, &coll,
                                              &type, date, &failed),
                  0);
        LLiEnableInMemoryTables(1);
        // The length is given because the ten characters have no terminating null.
        return std::string(date, 10);
    }
    std::unique_ptr<LS_SESSION_DATA> session_;
    LS_SESSION_DATA *s = nullptr;
    uint8_t reply_[181];
};

// --- Logon checks -----------------------------------------------------------

TEST_P(Pipe, ThreeWrongPasswordsLockThePatronOut)
{
    // After attempt i both copies must hold i. The third wrong password is still answered 7051,
    // since the count stood at 2 when it came; the next logon meets a count of 3 and gets 7108.
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u) << i;
        int16_t db = 0, mem = 0;
        FailedLogons("KQZADMIN", &db, &mem);
        EXPECT_EQ(db, i);
        EXPECT_EQ(mem, i);
    }
    // The password is not even looked at now.
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7108u);
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7108u);
    // Three wrong passwords were counted and the two refused logons after them were not, so the
    // count is still 3.
    int16_t db = 0, mem = 0;
    FailedLogons("KQZADMIN", &db, &mem);
    EXPECT_EQ(db, 3);
    // A maximum of 0 refuses every logon.
    ExecuteImmediate("UPDATE QDTPATRONS SET FAILEDLOGONS = 0 WHERE USERNAME = 'KQZADMIN'");
    ASSERT_EQ(LdbCommit(), 0);
    // The direct UPDATE went past the in-memory copy, so the rows are loaded again. With the count
    // back at 0, the maximum of 0 is the one thing left that can cause the 7108.
    LLsLoadMemPatrons(s);
    s->control.sMaxFailedLogons = 0;
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7108u);
}

TEST_P(Pipe, ARightPasswordFillsThePatronPartAndResetsTheCount)
{
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u);
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u);
    ASSERT_EQ(Logon(Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    // The commit ends the logon's unit of work before the count is read from both places.
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    int16_t db = 0, mem = 0;
    FailedLogons("KQZADMIN", &db, &mem);
    EXPECT_EQ(db, 0);
    EXPECT_EQ(mem, 0);

    EXPECT_STREQ(s->patron.szUserName, "KQZADMIN");
    EXPECT_STREQ(s->patron.szWorkstation, "W1");
    // The unary plus yields a plain value, so the test macro binds its reference to a temporary
    // and not to the member itself. That matters where a structure is packed and its members may
    // be unaligned.
    EXPECT_EQ(+s->patron.lPatronNumber, 1);
    EXPECT_EQ(+s->patron.lConnectValue, 7);
    EXPECT_EQ(+s->patron.sDefaultObjServer, 1);
    uint8_t bits[50];
    ASSERT_EQ(LdbSelectPrivileges(s, 1, bits), 0);
    EXPECT_EQ(std::memcmp(bits, s->patron.abPrivileges, 50), 0);
    // No password is kept in the session: it is checked against the stored hash only.
    for (char c : s->patron.achPassword)
        EXPECT_EQ(c, 0);
}

// An unknown name gives 7057, an empty one 7056, and a row whose user type is 1 gives 7106 even
// though the password is right.
TEST_P(Pipe, RefusalsOfTheRow)
{
    EXPECT_EQ(Logon(Connect("NOBODY", "x")), 7057u);
    EXPECT_EQ(Logon(Connect("", "x")), 7056u);
    ExecuteImmediate("UPDATE QDTPATRONS SET TYPEOFUSER = 1 WHERE USERNAME = 'KQZADMIN'");
    ASSERT_EQ(LdbCommit(), 0);
    LLsLoadMemPatrons(s);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7106u);
}

TEST_P(Pipe, AnExpiredPasswordIsRefusedUnlessChanged)
{
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTPATRONS SET PASSWDCHNGDT = '2001-01-01' WHERE USERNAME = 'KQZADMIN'"), kOk);
    ASSERT_EQ(LdbCommit(), 0);
    LLsLoadMemPatrons(s);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7107u);
    // Due on the day itself.
    ASSERT_EQ(
        ExecuteImmediate("UPDATE QDTPATRONS SET PASSWDCHNGDT = '" + TodayPlus(0) + "' WHERE USERNAME = 'KQZADMIN'"),
        kOk);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7107u);

    // A change sets the new expiry and the new password; the old one no longer works.
    ASSERT_EQ(Logon(Connect("KQZADMIN", kAdminPw, "W1", "secret")), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    EXPECT_EQ(ChangeDate("KQZADMIN"), TodayPlus(365));
    EXPECT_EQ(Logon(Connect("KQZADMIN", "secret")), 0u);
    EXPECT_EQ(Logon(Connect("KQZADMIN", kAdminPw)), 7051u);
}

// 32767 times 86400 is 2,831,068,800 seconds, above the signed 32-bit limit of 2,147,483,647. The
// expected date, some 89 years ahead, therefore comes from TodayPlus, which adds days to a
// calendar date and not seconds to a time.
TEST_P(Pipe, ThePasswordValidityIsCountedInDaysPast2038)
{
    // 32767 days of 86400 seconds do not fit 32 bits.
    s->control.sPasswordDuration = 32767;
    ASSERT_EQ(Logon(Connect("KQZADMIN", kAdminPw, "W1", "secret")), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    EXPECT_EQ(ChangeDate("KQZADMIN"), TodayPlus(32767));
    EXPECT_EQ(Logon(Connect("KQZADMIN", "secret")), 0u);
}

TEST_P(Pipe, AFailedCountCommitsNothingOfTheSession)
{
    // The session has a change of its own in hand when the wrong password comes.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (77, 'UNCOMMITTED')"), kOk);
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u);
    // Wherever the count went, the session's change was not committed with it: either it
    // is still in hand, or (when it kept the count from its own connection) it was rolled
    // back and the session told so.
    ASSERT_EQ(LLsCommR(s, 0), 0u);
    int32_t code = 0;
    char item[16];
    // 100 is the SQL code for no row found. Had the commit of the failure count taken the
    // session's insert along, code 77 would still be there after the rollback.
    EXPECT_EQ(LdbSelectACLItemID(s, 77, item), 100);
    int16_t db = 0, mem = 0;
    FailedLogons("KQZADMIN", &db, &mem);
    // The count outlives the rollback, so a session cannot take back a failed attempt by undoing
    // its own work.
    EXPECT_EQ(db, 1);
    (void)code;

    // With nothing in hand, the count goes on its own unit of work and the session's
    // unit of work is left alone.
    s->fRollbackPending = 0;
    EXPECT_EQ(Logon(Connect("KQZADMIN", "wrong")), 7051u);
    EXPECT_EQ(+s->fRollbackPending, 0);
    FailedLogons("KQZADMIN", &db, &mem);
    // The second failure adds to the first: 1 from the half with a change in hand and 1 from the
    // half without.
    EXPECT_EQ(db, 2);
}

// Four failures pass the maximum of 3 set in SetUp, yet the answer stays 7051 and does not turn
// into 7108. The count runs on to 4 all the same, and the right password brings it back to 0.
TEST_P(Pipe, ThePublicPatronIsSlowedDownNotLockedOut)
{
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(Logon(Connect(LS_PUBLIC_PATRON, "wrong")), 7051u) << i;
    int16_t db = 0, mem = 0;
    FailedLogons(LS_PUBLIC_PATRON, &db, &mem);
    EXPECT_EQ(db, 4);
    EXPECT_EQ(mem, 4);
    ASSERT_EQ(Logon(Connect(LS_PUBLIC_PATRON, kPublicPw)), 0u);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    FailedLogons(LS_PUBLIC_PATRON, &db, &mem);
    EXPECT_EQ(db, 0);
}

// --- Connect order and active users --------------------------------------------

std::string Action(std::string order, char action)
{
    // The order came in by value, so the caller's string keeps its own action. The tests use '1'
    // to log off and '2' to attach to a logon that exists.
    order[LS_CONN_ACTION] = action;
    return order;
}

int Count(uint32_t head)
{
    // The chain lies in shared memory. The first word of an element is the offset of the next,
    // which MemPointer turns into an address, and offset 0 ends the chain. The bound of 1000 stops
    // the walk should a damaged chain loop back on itself.
    int n = 0;
    for (uint32_t o = head; o != 0 && n < 1000; ++n)
        o = *static_cast<uint32_t *>(MemPointer(o));
    return n;
}

// Drives whole connect orders from two sessions in one process, so that two logons of a patron can
// meet in the shared active-users table.
class ConnectOrder : public Pipe {
protected:
    void SetUp() override
    {
        Pipe::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The copy is taken before any logon, so the second session has the same control values
        // but no patron and no active user. Later changes to the first session's control do not
        // reach it and must be made in both.
        other_ = std::make_unique<LS_SESSION_DATA>();
        *other_ = *s;
        two = other_.get();
    }
    APIRET Order(LS_SESSION_DATA *session, const std::string &order)
    {
        // The filler makes bytes that the handler leaves alone stand out, where zeros could pass
        // for an answer. The end pointer is checked for refused orders too: they must write a
        // reply of full length as well.
        std::memset(out_, 0xEE, sizeof out_);
        void *end = nullptr;
        const APIRET rc = LLsProcessConnectOrder(session, order.data(), out_, &end);
        EXPECT_EQ(end, out_ + LS_CONNECT_REPLY_LENGTH);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(out_), rc);
        return rc;
    }
    std::unique_ptr<LS_SESSION_DATA> other_;
    LS_SESSION_DATA *two = nullptr;
    uint8_t out_[LS_CONNECT_REPLY_LENGTH + 8];
};

TEST_P(ConnectOrder, ALogonAnswersTheConnectReplyAndEntersTheActiveUser)
{
    std::string order = Connect("KQZADMIN", kAdminPw, "W1");
    order.replace(LS_CONN_CLIENT_LEVEL, 4, "C210");
    ASSERT_EQ(Order(s, order), 0u);
    LS_ORDER_HEADER h;
    LsReadOrderHeader(out_, &h);
    EXPECT_EQ(h.usCode, LS_CONNECT_REPLY_CODE);
    EXPECT_EQ(h.ulLength, LS_CONNECT_REPLY_LENGTH);
    EXPECT_EQ(kqz::ls::reply::ConnectTimestamp(out_), std::string(s->control.achTimestamp, 26));
    EXPECT_EQ(kqz::ls::reply::ConnectClientLevel(out_), "C210");
    EXPECT_EQ(out_[offsetof(LS_CONNECT_REPLY, chFlag)], '0');

    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    ASSERT_NE(e, nullptr);
    // The session points into the shared entry and holds no copy of its own. A change that another
    // session or process makes to the patron's groups is thus seen here at once.
    EXPECT_EQ(s->pActiveUser, e);
    EXPECT_EQ(s->pGroups, &e->ulGroups);
    ASSERT_NE(Workstation(e, "W1"), nullptr);
    EXPECT_EQ(+Workstation(e, "W1")->sLogons, 1);
    // The shared entry holds no password.
    for (char c : e->patron.achPassword)
        EXPECT_EQ(c, 0);

    // A second logon from the same workstation counts there.
    ASSERT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    // The count belongs to the workstation's element, so a second logon from W1 raises it to 2 and
    // adds no second element.
    EXPECT_EQ(+Workstation(e, "W1")->sLogons, 2);
    EXPECT_EQ(two->pActiveUser, e);
}

TEST_P(ConnectOrder, AFailedFirstLogonLeavesNoEntry)
{
    EXPECT_EQ(Order(s, Connect("KQZADMIN", "wrong")), 7051u);
    // A refused logon must leave nothing behind, neither a shared entry for the patron nor a name
    // or a pointer in the session.
    EXPECT_EQ(ActiveUser("KQZADMIN"), nullptr);
    EXPECT_EQ(s->pActiveUser, nullptr);
    EXPECT_EQ(s->patron.szUserName[0], 0);
    EXPECT_EQ(Order(s, Connect("", "x")), 7056u);
}

TEST_P(ConnectOrder, UniquenessRules)
{
    // Rule 0 sets no limit. Rule 1 holds a patron to one workstation but allows more logons there,
    // so W2 gets 7214 and W1 passes. Rule 2 allows a single logon, so even W1 is refused, with
    // 7213.
    const struct {
        int16_t rule;
        const char *second;
        APIRET rc;
    } cases[] = {
        {0, "W2", 0}, {1, "W2", 7214}, {1, "W1", 0}, {2, "W1", 7213}, {2, "W2", 7214},
    };
    for (const auto &c : cases) {
        // Each session carries its own copy of the control values, so the rule has to be set in
        // both.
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
                // One pass takes off one logon, so a workstation with two needs two passes, and
                // the loop ends at the first refusal. Logons left over would make the next case
                // start with the patron already on.
                while (Order(s, Action(Connect(patron, pw, ws), '1')) == 0) {
                }
            }
        }
        ASSERT_NE(ActiveUser("KQZADMIN"), nullptr);
        EXPECT_EQ(+ActiveUser("KQZADMIN")->ulWorkstations, 0u) << c.rule;
    }
}

TEST_P(ConnectOrder, ChangingThePasswordWhileLoggedOnElsewhereIsRefused)
{
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W2", "secret")), 7215u);
    // The refused change left the stored password as it was: the new one fails here and the old
    // one still works on the next line.
    EXPECT_EQ(Order(two, Connect("KQZADMIN", "secret", "W2")), 7051u);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W2")), 0u);
}

TEST_P(ConnectOrder, LogOffAndAttachNeedThePassword)
{
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    // Order() goes past the pipeline, so the flag is set by hand to give the log off below
    // something to clear.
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
    EXPECT_EQ(LLsCheckAccess(s, nullptr, 0, 0, 0, 1056, '0', 0, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr), 7064u);
    // A single log off empties the chain although two sessions used the logon at W1: the attach
    // gave the second session a pointer to the entry but counted no further logon.
    EXPECT_EQ(+e->ulWorkstations, 0u);
    EXPECT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 7055u);
}

TEST_P(ConnectOrder, TheIsolatorsWorkstationOutweighsTheOrders)
{
    std::strcpy(s->szIsoWorkstation, "KQZNET.HOSTA");
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "FORGED")), 0u);
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    // The name held in the session wins, and the one in the order leaves no trace. The shared
    // entry and the session's patron part must both carry the session's name.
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
    // The running logon at W1 does not help: the old password is refused for the same patron at
    // the same workstation, although the in-memory tables were not loaded again after the change.
    EXPECT_EQ(Order(two, Connect("KQZADMIN", kAdminPw, "W1")), 7051u);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", "fresh", "W1")), 0u);
    // A lock-out too.
    ASSERT_EQ(LdbUpdateFailedLogons(s, "KQZADMIN", 3), 0);
    ASSERT_EQ(LdbCommit(), 0);
    EXPECT_EQ(Order(two, Connect("KQZADMIN", "fresh", "W1")), 7108u);
    // One logon comes from the first session and one from the new password. The two refused
    // attempts in between, 7051 and 7108, were not counted.
    EXPECT_EQ(Workstation(ActiveUser("KQZADMIN"), "W1")->sLogons, 2);
}

TEST_P(ConnectOrder, GroupsComeWithTheFirstLogonAndGoWithTheLast)
{
    ASSERT_EQ(LdbInsertPatrons(s, 5, "GROUPA", "        ", 0, 0, 0, 0, 0, 0, 0, 0, 1, "9999-12-31"), 0);
    ASSERT_EQ(LdbInsertPatrons(s, 6, "GROUPB", "        ", 0, 0, 0, 0, 0, 0, 0, 0, 1, "9999-12-31"), 0);
    ASSERT_EQ(LdbInsertPatronGroup(s, 1, 5), 0);
    ASSERT_EQ(LdbInsertPatronGroup(s, 1, 6), 0);
    // The groups are read when the patron's first logon enters, so their rows have to be in place
    // before it.
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    EXPECT_EQ(Count(+e->ulGroups), 2);
    ASSERT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 0u);
    // The last log off drops the groups, so the next first logon reads them afresh. The Eval test
    // without groups relies on this to pick up a deleted row.
    EXPECT_EQ(+e->ulGroups, 0u);
    EXPECT_EQ(ActiveUser("KQZADMIN"), e); // the entry itself stays
}

TEST_P(ConnectOrder, AnotherProcessSharesTheEntry)
{
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    // A failed expectation in the forked child would not reach the parent's test result. The child
    // therefore answers by number, and the parent checks that its exit status is 0.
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
    // The parent loaded nothing again: the element for W2, made by the child, is visible here
    // because both work on the same shared memory.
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
        if (code != ISO_MSG_APPL || cb != 1086)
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
    // A result of Serve other than 0 goes out as it is. Otherwise the logoffs are the tens and the
    // logons the units, so 2 logons and 1 logoff give 12. The two stay apart as long as fewer than
    // ten logons arrive.
    return rc ? rc : 10 * off + on;
}

TEST_P(ConnectOrder, TheConsumerHearsOfNewWorkstationsAndOfLastLogoffs)
{
    // Set before the fork, so that the consumer process inherits it as well.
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
    // The end mark follows the events over the same session, after the last order. The consumer
    // stops counting at it, and WaitChild below relies on that stop.
    ASSERT_EQ(LLsNotifyConsumer(s, 1), 0u);
    const int events = WaitChild(consumer);
    // W1 and W2 gave one logon event each, and the last log off from W1 gave one logoff event: 10
    // times 1 plus 2. W2 is still logged on, so there is no second logoff.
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
    // The parent waits here with its insert still uncommitted. A logon that had to wait for that
    // change could not end before the parent went on, so the commit must stay behind this line.
    EXPECT_EQ(WaitChild(child), 0);
    ASSERT_EQ(LLsCommR(s, 1), 0u);
    char item[16];
    EXPECT_EQ(LdbSelectACLItemID(s, 81, item), 0);
    EXPECT_EQ(Workstation(ActiveUser("KQZADMIN"), "W2")->sLogons, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, ConnectOrder, KQZ_DB_BACKENDS, BackendName);

// --- Evaluated privileges -------------------------------------------------------

class Eval : public ConnectOrder {
protected:
    void SetUp() override
    {
        ConnectOrder::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Sets 10 to 12 are what the tests put into list entries: 63 alone, 64 alone, and 63 to 65
        // together. The privilege that passes or fails thus shows which entry was used.
        ASSERT_EQ(InsertPrivDef(s, 10, {63}, "DESCRIBE", "d"), 0);
        ASSERT_EQ(InsertPrivDef(s, 11, {64}, "DESCRIBE0", "d"), 0);
        ASSERT_EQ(InsertPrivDef(s, 12, {63, 64, 65}, "DESCRIBEALL", "d"), 0);
        ASSERT_EQ(LdbInsertNewACLCode(s, 50, "ACL50"), 0);
        ASSERT_EQ(LdbInsertPatrons(s, 5, "GROUPA", "        ", 0, 0, 0, 0, 0, 0, 0, 0, 1, "9999-12-31"), 0);
        ASSERT_EQ(LdbInsertPatronGroup(s, 1, 5), 0);
        // Items governed by list 50 (access mode 2, usable), owned by patron 0.
        ASSERT_EQ(Item("DOC1", 50, 0x12, 0), 0);
        ASSERT_EQ(LdbCommit(), 0);
        s->control.fPublicAccess = 1;
        s->control.fOwnerEnabled = 0;
        // The logon comes after the commit because it reads the patron's groups, and patron 1 has
        // just been put into group 5. The second session then gets the control values changed
        // here, which its earlier copy lacks.
        ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
        two->control = s->control;
    }
    // Inserts without committing, so a test can add several items in one unit of work and must
    // commit them itself.
    static int32_t Item(const char *id, int32_t acl, int16_t flags, int32_t owner)
    {
        return LdbInsertItems(nullptr, id, "Top Folder", 1, owner, 0, acl, 0, 0, nullptr, nullptr,
                              "2026-01-01-00.00.00.000000", 0, flags, "doc");
    }
    // The kinds used are 0 for the public, with user 0, 2 for a group and 3 for the patron itself.
    // The entry is committed but no security change is noted, so a test that has already evaluated
    // the list must call LLsNoteSecurityChange before the entry counts.
    void AclEntry(int32_t user, int16_t kind, int16_t code)
    {
        ASSERT_EQ(LdbInsertNewACLRecord(s, 50, user, kind, code), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
    // Evaluates one privilege on an item and leaves the resulting set in privs for the test to
    // look at. The decided flag starts at -1, so a call that does not set it cannot be mistaken
    // for either answer, 0 or 1.
    APIRET Check(LS_SESSION_DATA *session, const char *item, uint16_t priv, char action = '1',
                 int32_t *decided = nullptr)
    {
        int32_t d = -1, sql = 0, acl = 0;
        int16_t sec, uf, flags;
        char owner[26];
        const APIRET rc = LLsEvalItemPrivileges(session, item, priv, 0, 0, 0, 1045, action, &d, owner, &sec, &uf,
                                                &flags, &acl, privs, &sql);
        if (decided)
            *decided = d;
        return rc;
    }
    // Looks in the session's cached evaluations without evaluating anything, so it shows what the
    // checks before it have left there. The result is 1 for a cached list and 0 for none.
    int Cached(int32_t acl, int32_t *publicOnly)
    {
        int32_t found = 0;
        uint8_t set[50];
        LLsFindEvalPrivileges(s, acl, nullptr, publicOnly, &found, set);
        return found;
    }
    uint8_t privs[50];
};

TEST_P(Eval, ThePublicEntryAnswersAloneAndIsCachedAsPublicOnly)
{
    AclEntry(0, 0, 10); // public: describe
    AclEntry(1, 3, 12); // the patron: all three
    // The public entry grants 63 by itself, so the patron's entry for the same list is not needed
    // and what is cached covers the public part alone.
    EXPECT_EQ(Check(s, "DOC1", 63), 0u);
    int32_t publicOnly = 0;
    ASSERT_EQ(Cached(50, &publicOnly), 1);
    EXPECT_EQ(publicOnly, 1);
    // For action "P" public grants are not enough: the patron's own entry is read and
    // the cached entry becomes a full one.
    EXPECT_EQ(Check(s, "DOC1", 63, 'P'), 0u);
    ASSERT_EQ(Cached(50, &publicOnly), 1);
    EXPECT_EQ(publicOnly, 0);
    // Privilege n is bit 0x80 shifted right by n modulo 8 in byte n / 8. 64 is thus 0x80 and 65 is
    // 0x40 in byte 8, and together they make the mask 0xC0.
    EXPECT_EQ(privs[8] & 0xC0, 0xC0); // 64 and 65 as well
    EXPECT_EQ(Check(s, "DOC1", 65), 0u);
}

TEST_P(Eval, APublicOnlyEntryIsCompletedForAPrivilegeItLacks)
{
    AclEntry(0, 0, 10);
    AclEntry(1, 3, 12);
    ASSERT_EQ(Check(s, "DOC1", 63), 0u);
    // The cached entry covers the public part, which lacks 64. That must not count as a refusal:
    // the patron's own entry is read, grants 64 through set 12, and turns the cached entry into a
    // full one.
    EXPECT_EQ(Check(s, "DOC1", 64), 0u);
    int32_t publicOnly = 1;
    ASSERT_EQ(Cached(50, &publicOnly), 1);
    EXPECT_EQ(publicOnly, 0);
}

TEST_P(Eval, APatronsOwnEntryHidesItsGroups)
{
    AclEntry(1, 3, 10); // own: 63 only
    AclEntry(5, 2, 11); // group: 64
    int32_t decided = 0;
    // The patron is in group 5, whose entry grants 64, but an entry of its own, here with 63
    // alone, keeps the groups from being asked.
    EXPECT_EQ(Check(s, "DOC1", 64, '1', &decided), 7083u);
    EXPECT_EQ(decided, 1);
}

TEST_P(Eval, GroupsGrantWithoutAnEntryOfItsOwn)
{
    AclEntry(5, 2, 11);
    // Group 5 holds set 11, so 64 is granted through it and 63 on the next line is not.
    EXPECT_EQ(Check(s, "DOC1", 64), 0u);
    EXPECT_EQ(Check(s, "DOC1", 63), 7083u);
}

TEST_P(Eval, NoEntryAndNoGroupIsRefusedEvenWithoutPublicAccess)
{
    ASSERT_EQ(LdbDeletePatronGroup(s, 1, 5), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // Now no kind of entry can apply: the public is off, the patron has none of its own, and its
    // group is gone. The absence of entries must count as a refusal and not as an open list.
    s->control.fPublicAccess = 0;
    // A fresh logon: no groups.
    ASSERT_EQ(Order(s, Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')), 0u);
    // The groups stay in the active-users entry from the first logon on, so deleting the row was
    // not enough. Logging off and on again makes the logon read them anew.
    ASSERT_EQ(Order(s, Connect("KQZADMIN", kAdminPw, "W1")), 0u);
    EXPECT_EQ(Check(s, "DOC1", 63), 7083u);
}

TEST_P(Eval, FixedListsOwnersAndFlagWords)
{
    ASSERT_EQ(Item("ALL", 1, 0x12, 0), 0);
    ASSERT_EQ(Item("NONE", 0, 0x12, 0), 0);
    ASSERT_EQ(Item("MINE", 50, 0x52, 1), 0);
    ASSERT_EQ(Item("BROKEN", 50, 0x0A, 0), 0);
    ASSERT_EQ(Item("OPEN", 50, 0x11, 0), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // The last column is 1 where the item itself yields an answer, whether a grant or a refusal,
    // and 0 where it is missing or its flag word cannot be used.
    const struct {
        const char *item;
        int32_t ownerEnabled;
        APIRET rc;
        int32_t decided;
    } cases[] = {
        {"ALL", 0, 0, 1},       {"NONE", 0, 7117, 1}, {"MINE", 1, 0, 1},       {"MINE", 0, 7083, 1},
        {"BROKEN", 0, 7073, 0}, {"OPEN", 0, 7075, 1}, {"MISSING", 0, 7071, 0},
    };
    for (const auto &c : cases) {
        s->control.fOwnerEnabled = c.ownerEnabled;
        int32_t decided = -1;
        // None of the sets 10 to 12 holds privilege 300. A 0 can therefore come only from the
        // fixed list 1 or from ownership, and MINE passes or fails on the owner setting alone.
        EXPECT_EQ(Check(s, c.item, 300, '1', &decided), c.rc) << c.item << c.ownerEnabled;
        EXPECT_EQ(decided, c.decided) << c.item;
    }
}

TEST_P(Eval, TheCacheServesAnotherProcessUntilSecurityChanges)
{
    AclEntry(1, 3, 10);
    ASSERT_EQ(Check(s, "DOC1", 63), 0u);
    // The grant goes away in the database; the cache does not know yet.
    ASSERT_EQ(LdbDeleteACLRecord(s, 50, 1, 3), 0);
    // The delete is committed, but no security change is noted yet. The child can thus tell a
    // cached answer, 0, from a fresh evaluation, 7083.
    ASSERT_EQ(LdbCommit(), 0);
    pid_t child = ForkChild([&] {
        if (int rc = AttachTables(kServer, kDb))
            return rc;
        // Another child processor serving the same patron: the same active-users entry.
        uint8_t out[LS_CONNECT_REPLY_LENGTH];
        void *end = nullptr;
        if (LLsProcessConnectOrder(two, Connect("KQZADMIN", kAdminPw, "W2").data(), out, &end) != 0)
            return 60;
        if (Check(two, "DOC1", 63) != 0)
            return 61; // the cached evaluation was not reused
        // The change is noted: every process evaluates again.
        if (LLsNoteSecurityChange(two) != 0)
            return 62;
        if (Check(two, "DOC1", 63) != 7083)
            return 63;
        return 0;
    });
    ASSERT_EQ(WaitChild(child), 0);
    // The child noted the change, yet the parent's session evaluates again too: the note is shared
    // between the processes and not kept per session.
    EXPECT_EQ(Check(s, "DOC1", 63), 7083u);
}

INSTANTIATE_TEST_SUITE_P(Backends, Eval, KQZ_DB_BACKENDS, BackendName);

// --- Access check of an order -------------------------------------------------------

class Access : public Eval {
protected:
    void SetUp() override
    {
        Eval::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set 13 is the clerk's own set, while 14 and 15 are meant for list entries. The clerk
        // holds 37, 63 and 66, but not 8, which would let it pass item checks, and not 36, which
        // an empty list asks for.
        ASSERT_EQ(InsertPrivDef(s, 13, {63, 37, 66}, "CLERKPRIVS", "c"), 0);
        ASSERT_EQ(InsertPrivDef(s, 14, {37}, "SETACL", "c"), 0);
        ASSERT_EQ(InsertPrivDef(s, 15, {76}, "RELOCATE", "c"), 0);
        ASSERT_EQ(
            LdbInsertPatrons(s, 7, "CLERK", Enciphered("clerk").c_str(), 0, 13, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"), 0);
        ASSERT_EQ(LdbCommit(), 0);
        // Both copies are taken while the second session has no patron yet but already has the
        // control values of the Eval fixture. From here on each has a patron of its own.
        clerk_ = std::make_unique<LS_SESSION_DATA>();
        *clerk_ = *two;
        pub_ = std::make_unique<LS_SESSION_DATA>();
        *pub_ = *two;
        ASSERT_EQ(Order(clerk_.get(), Connect("CLERK", "clerk", "W5")), 0u);
        ASSERT_EQ(Order(pub_.get(), Connect(LS_PUBLIC_PATRON, kPublicPw, "W6")), 0u);
    }
    // The trailing underscore keeps the method apart from the class name, which C++ reserves for
    // constructors inside the class. The privileges worked out for the object are left in out.
    APIRET Access_(LS_SESSION_DATA *session, uint16_t code, char action, const char *item = nullptr, int16_t cls = 0,
                   int32_t condition = 0)
    {
        int32_t secondary = 0;
        return LLsCheckAccess(session, item, 0, cls, 0, code, action, 0, nullptr, 0, 0, 0, 0, 0, 0, condition, out,
                              &secondary);
    }
    std::unique_ptr<LS_SESSION_DATA> clerk_, pub_;
    uint8_t out[50];
};

TEST_P(Access, OrdersMapToTheirPrivileges)
{
    // Three kinds of refusal are told apart: 7066 for a known order with an action it does not
    // have, 7065 for an unknown code, and 7116 for the barred static queries. A 0 with privilege
    // 0, as for 18, means that nothing is needed.
    const struct {
        uint16_t code;
        char action;
        APIRET rc;
        uint16_t priv;
    } cases[] = {
        {1045, '1', 0, 63}, {1045, '0', 0, 64},  {1045, '3', 0, 65}, {1045, '4', 7066, 0},
        {1112, '8', 0, 56}, {1954, '0', 0, 110}, {2134, '2', 0, 39}, {18, 0, 0, 0},
        {100, 0, 7116, 0},  {84, 0, 7116, 0},    {256, 0, 7116, 0},  {257, 0, 0, 128},
        {0, 0, 7065, 0},    {1001, 0, 7065, 0},  {33, 0, 7065, 0},   {2123, '0', 0, 44},
    };
    for (const auto &c : cases) {
        // 99 is not among the expected values, so a mapping that leaves the privilege unset shows
        // up, even in the rows that expect 0.
        uint16_t priv = 99;
        int32_t c15 = 0, c58 = 0;
        EXPECT_EQ(LLsMapOrderPrivilege(c.code, c.action, 0, 0, 0, 0, 0, 0, &priv, &c15, &c58), c.rc) << c.code;
        EXPECT_EQ(priv, c.priv) << c.code;
    }
    // Through the check: static query 18 needs nothing, 100 is refused before any handler.
    EXPECT_EQ(Access_(s, 18, 0), 0u);
    EXPECT_EQ(Access_(s, 100, 0), 7116u);
    EXPECT_EQ(Access_(s, 1045, '4', "DOC1"), 7066u);
}

TEST_P(Access, ThePublicPatronHasNoWayRoundTheLists)
{
    // Its default set holds neither define patron nor describe.
    EXPECT_EQ(Access_(pub_.get(), 1056, '0'), 7069u);
    // It holds update part location, but the item's list gives the public nothing.
    EXPECT_EQ(Access_(pub_.get(), 2221, '0', "DOC1"), 7083u);
    // Not even with privilege 8 in its set: the public patron is anyone.
    pub_->patron.abPrivileges[1] |= 0x80;
    EXPECT_EQ(Access_(pub_.get(), 2221, '0', "DOC1"), 7083u);
    AclEntry(0, 0, 15);
    // The refusals above have already evaluated the list for the public. Without this note the new
    // entry, which grants 76 through set 15, could stay hidden behind the cached result.
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(pub_.get(), 2221, '0', "DOC1"), 0u);
}

TEST_P(Access, PrivilegeEightPassesItemChecks)
{
    EXPECT_EQ(Access_(s, 1045, '1', "DOC1"), 0u);
    // List 50 has no entries in this test, so what comes back is the patron's own set, not limited
    // by the list.
    EXPECT_EQ(std::memcmp(out, s->patron.abPrivileges, 50), 0);
}

TEST_P(Access, AnItemsListDecidesForAnOrdinaryPatron)
{
    // Without the privilege in its set: refused, the default exit keeping the refusal.
    EXPECT_EQ(Access_(clerk_.get(), 1045, '0', "DOC1"), 7069u);
    // The two refusals differ in where they arise. 7069 means the clerk's own set lacks the
    // privilege, as with 64 above; 7083 means the set has it, here 63, but the item's list does
    // not grant it.
    EXPECT_EQ(Access_(clerk_.get(), 1045, '1', "DOC1"), 7083u);
    AclEntry(7, 3, 10);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(clerk_.get(), 1045, '1', "DOC1"), 0u);
    // The privileges on the item: its set, limited to the free ones and what the list grants.
    EXPECT_EQ(out[7] & 0x01, 0x01); // 63 granted
    // Privilege 37 lies in byte 4, as 37 / 8 is 4, and the remainder 5 gives 0x80 shifted right by
    // 5, or 0x04. In the same way 63 is 0x01 in byte 7 and 66 is 0x20 in byte 8.
    EXPECT_EQ(out[4] & 0x04, 0x04); // 37 is list-free
    EXPECT_EQ(out[8] & 0x20, 0x00); // 66 is held, but neither free nor granted
    // Both an item and a class.
    EXPECT_EQ(Access_(clerk_.get(), 1045, '1', "DOC1", 3), 7067u);
    // Without an object: the set decides, with 15 as a condition where the order asks.
    EXPECT_EQ(Access_(clerk_.get(), 1023, '0', nullptr, 0, 1), 7098u);
    EXPECT_EQ(Access_(s, 1023, '0', nullptr, 0, 1), 0u);
    // No patron on the session.
    LS_SESSION_DATA none = *clerk_;
    std::memset(none.patron.szUserName, 0, sizeof none.patron.szUserName);
    EXPECT_EQ(Access_(&none, 1045, '1', "DOC1"), 7064u);
}

TEST_P(Access, SettingAnAccessListNeedsTheItemsOwnList)
{
    // An empty list takes a first entry only from a holder of privilege 36.
    EXPECT_EQ(Access_(clerk_.get(), 2134, '0', "DOC1"), 7069u);
    // Privilege 37 alone is no licence to rewrite any item's list.
    AclEntry(5, 2, 11);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    // The list now has an entry, so privilege 36 is no longer asked for and the answer moves from
    // 7069 to 7083. The entry belongs to group 5, which the clerk is not in, so it grants the
    // clerk nothing.
    EXPECT_EQ(Access_(clerk_.get(), 2134, '0', "DOC1"), 7083u);
    AclEntry(7, 3, 14);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(clerk_.get(), 2134, '0', "DOC1"), 0u);
    // Without privilege 37 in the set: refused before any list is read.
    EXPECT_EQ(Access_(pub_.get(), 2134, '0', "DOC1"), 7069u);
}

TEST_P(Access, SettingAttributeValuesAsksTheViewsListAndTheItems)
{
    ASSERT_EQ(InsertPrivDef(s, 16, {110}, "SETVALUES", "c"), 0);
    // A view of list 50, and an item of the list that grants nothing.
    ASSERT_EQ(LdbInsertViewDefs(s, 9, 0, "VIEW9", 50, 0x12, 0, 0), 0);
    ASSERT_EQ(LdbInsertNewACLCode(s, 60, "ACL60"), 0);
    ASSERT_EQ(Item("DOC2", 60, 0x12, 0), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // 110 / 8 is 13 with remainder 6, and 0x80 shifted right by 6 is 0x02. The privilege is added
    // in the session alone, and the stored set 13 stays as it was.
    clerk_->patron.abPrivileges[13] |= 0x02; // 110
    clerk_->control.sAccessListChoice = 0;
    EXPECT_EQ(Access_(clerk_.get(), 1954, '0', "DOC1", 9), 7083u); // the view's list gives nothing
    AclEntry(7, 3, 16);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    EXPECT_EQ(Access_(clerk_.get(), 1954, '0', "DOC1", 9), 0u);
    // The item's own list is asked as well, unless the control turns that off.
    EXPECT_EQ(Access_(clerk_.get(), 1954, '0', "DOC2", 9), 7083u);
    clerk_->control.sAccessListChoice = 2;
    EXPECT_EQ(Access_(clerk_.get(), 1954, '0', "DOC2", 9), 0u);
}

std::string OnBehalf(std::string order, const char *represented, const char *clear)
{
    order[LS_CONN_REP_FLAG] = '1';
    // The field is blanked first, so a name shorter than 26 characters is padded with blanks and
    // keeps nothing of what the order held there before.
    order.replace(LS_CONN_REP_PATRON, 26, std::string(26, ' '));
    order.replace(LS_CONN_REP_PATRON, std::strlen(represented), represented);
    order.replace(LS_CONN_REP_PASSWORD, 8, Enciphered(clear));
    return order;
}

TEST_P(Access, AConnectingPatronActsForARepresentedOne)
{
    LS_SESSION_DATA *c = clerk_.get();
    // Both passwords count.
    EXPECT_EQ(Order(c, OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", "guess")), 7051u);
    EXPECT_EQ(Order(c, OnBehalf(Connect("CLERK", "guess", "W7"), "KQZADMIN", kAdminPw)), 7051u);
    EXPECT_EQ(Order(c, OnBehalf(Connect("CLERK", "clerk", "W7"), "NOBODY", kAdminPw)), 7057u);
    // The first password belongs to the connecting patron and the second to the represented one.
    // The logon passes only now that both are right and the represented patron exists.
    ASSERT_EQ(Order(c, OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", kAdminPw)), 0u);
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(Workstation(e, "W7"), nullptr);
    ASSERT_NE(+e->ulRepresented, 0u);
    // The logon is entered under the represented patron, KQZADMIN. The connecting patron gets a
    // record of its own below that entry, with its own logon count and evaluated privileges, so
    // the two sets of privileges are not mixed.
    auto *r = static_cast<LS_REPRESENTED_LOGON *>(MemPointer(e->ulRepresented));
    EXPECT_STREQ(r->patron.szUserName, "CLERK");
    EXPECT_EQ(+r->sLogons, 1);
    EXPECT_EQ(c->pActiveUser, e);
    EXPECT_EQ(c->pEvalPrivs, &r->ulEvalPrivs);
    EXPECT_STREQ(c->patron.szUserName, "CLERK");
    EXPECT_EQ(c->patron.fRepresented, 1);
    EXPECT_EQ(std::string(c->patron.achRepUserName, 8), "KQZADMIN");
    for (char ch : c->patron.achRepPassword)
        EXPECT_EQ(ch, 0);
    // A represented logon is checked against the represented patron's set.
    int32_t secondary = 0;
    // The 1 after the null pointer asks for the check as a represented logon, and KQZADMIN's set
    // passes. Access_ sends 0 in its place, so the same order is checked against the clerk's set
    // and refused.
    EXPECT_EQ(LLsCheckAccess(c, nullptr, 0, 0, 0, 1056, '0', 0, nullptr, 1, 0, 0, 0, 0, 0, 0, out, &secondary), 0u);
    EXPECT_EQ(Access_(c, 1056, '0'), 7069u);

    // Attach and log off need both passwords too.
    EXPECT_EQ(Order(two, Action(OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", "guess"), '2')), 7051u);
    ASSERT_EQ(Order(two, Action(OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", kAdminPw), '2')), 0u);
    EXPECT_EQ(two->pEvalPrivs, &r->ulEvalPrivs);
    ASSERT_EQ(Order(c, Action(OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", kAdminPw), '1')), 0u);
    // The record stays in place with a count of 0, which is why it can still be read here, while
    // the workstation's element is gone. The attach in between had added no logon, so one log off
    // was enough.
    EXPECT_EQ(+r->sLogons, 0);
    EXPECT_EQ(Workstation(e, "W7"), nullptr);
    EXPECT_EQ(c->pActiveUser, nullptr);
    EXPECT_EQ(Order(c, Action(OnBehalf(Connect("CLERK", "clerk", "W7"), "KQZADMIN", kAdminPw), '1')), 7055u);
}

INSTANTIATE_TEST_SUITE_P(Backends, Access, KQZ_DB_BACKENDS, BackendName);

// --- Order pipeline -----------------------------------------------------------------

class PipelineTest : public ConnectOrder {
protected:
    void SetUp() override
    {
        ConnectOrder::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        setenv("KQZLITESTRETRYMS", "50", 1);
        ASSERT_EQ(IsoConnect("LSP.PIPE", &conn_), 0u);
        s->hIsoConnection = conn_;
    }
    void TearDown() override
    {
        // The reply buffers go back over the connection they were allocated on, so they have to be
        // freed before it is closed, and the isolator can stop only after that.
        Free();
        if (conn_)
            IsoDisconnect(conn_);
        StopIsolator();
        ConnectOrder::TearDown();
    }
    void Free() { FreeReplies(conn_, list_); }
    // The replies of the run before are freed first, so a test must read them with Replies()
    // before it runs the next block. The block is kept in a member and so outlives the call.
    APIRET Run(const std::vector<std::string> &orders)
    {
        Free();
        body_ = Block(orders);
        return LLsProcessOrder(s, body_.data(), static_cast<uint32_t>(body_.size()), list_);
    }
    std::vector<Reply> Replies() { return ReadReplies(list_); }
    ISOCONNECTION *conn_ = nullptr;
    std::string body_;
    LS_REPLY_BUFFER list_[LS_REPLY_BUFFER_ENTRIES] = {};
};

TEST_P(PipelineTest, ALogonRequestIsAnswered)
{
    ASSERT_EQ(Run({Connect("KQZADMIN", kAdminPw, "W1")}), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 1043);
    EXPECT_EQ(r[0].number, 1);
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(+s->fLoggedOn, 1);
    EXPECT_NE(ActiveUser("KQZADMIN"), nullptr);
    // The log off leaves the session logged off.
    ASSERT_EQ(Run({Action(Connect("KQZADMIN", kAdminPw, "W1"), '1')}), 0u);
    EXPECT_EQ(+s->fLoggedOn, 0);
    ASSERT_EQ(Run({Describe()}), 0u);
    EXPECT_EQ(Replies()[0].rc, 7738);
}

TEST_P(PipelineTest, ASessionNotLoggedOnRunsNothingButAConnect)
{
    ASSERT_EQ(Run({Describe(), EndTransaction(), Describe()}), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, 1054);
    EXPECT_EQ(r[0].rc, 7738);
    EXPECT_EQ(r[1].code, 1721);
    EXPECT_EQ(r[1].rc, 7013);
    // The end transaction is not run. Its answer names the order that failed the batch, number 1
    // with code 1045, and its own code, 1134, as the order left unanswered.
    EXPECT_EQ(r[1].failedNo, 1);
    EXPECT_EQ(r[1].failedCode, 1045);
    EXPECT_EQ(r[1].unanswered, 1134);
    // The next batch starts after the end transaction, and meets the same test.
    EXPECT_EQ(r[2].rc, 7738);
}

TEST_P(PipelineTest, AFailureAnswersTheRestOfItsBatch)
{
    // A failed connect dooms its end transaction; the order behind starts a new batch.
    ASSERT_EQ(Run({Connect("KQZADMIN", "wrong", "W1"), EndTransaction(), Describe()}), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].rc, 7051);
    EXPECT_EQ(r[1].code, 1721);
    EXPECT_EQ(r[1].unanswered, 1134);
    EXPECT_EQ(r[2].rc, 7738);
    // Logged on: an unknown code fails its batch like any failed order.
    ASSERT_EQ(Run({Connect("KQZADMIN", kAdminPw, "W1"), Coded(9999), Describe()}), 0u);
    r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, 1043);
    // The connect itself had succeeded, but it belongs to the batch that order 2 failed, so its
    // reply is turned into a refusal as well.
    EXPECT_EQ(r[0].rc, 7014);
    EXPECT_EQ(r[1].code, LS_UNKNOWN_REPLY_CODE);
    EXPECT_EQ(r[1].rc, 7025);
    EXPECT_EQ(r[2].code, 1721);
    EXPECT_EQ(r[2].rc, 7013);
    EXPECT_EQ(r[2].failedNo, 2);
    EXPECT_EQ(r[2].failedCode, 9999);
}

std::string StaticQuery(int32_t number)
{
    // No host variables: a count of 0 and a value-bytes word of 2.
    std::string o(31, '\0');
    LsWriteOrderHeader(o.data(), 31, 0, 1356);
    // The number is copied bytewise because offset 23 is not a multiple of 4, where a direct store
    // of a 4-byte integer could be misaligned.
    std::memcpy(o.data() + 23, &number, 4);
    o[29] = 2;
    return o;
}

TEST_P(PipelineTest, TheAccessCheckRunsBeforeAnyHandler)
{
    ASSERT_EQ(Run({Connect(LS_PUBLIC_PATRON, kPublicPw, "W1")}), 0u);
    // The public set lacks describe; static query 100 is no one's.
    ASSERT_EQ(Run({Describe()}), 0u);
    EXPECT_EQ(Replies()[0].rc, 7069);
    ASSERT_EQ(Run({StaticQuery(100)}), 0u);
    EXPECT_EQ(Replies()[0].rc, 7116);
    // Static query 18 needs nothing; its handler is not in this build.
    ASSERT_EQ(Run({StaticQuery(18)}), 0u);
    // 7025 is the answer for an order without a handler, as for the unknown code 9999 earlier. It
    // shows that the check let the query through; a refusal there would have read 7069 or 7116.
    EXPECT_EQ(Replies()[0].rc, 7025);
}

TEST_P(PipelineTest, TwoHundredNinetyOrdersAtMost)
{
    std::vector<std::string> orders(290, Describe());
    ASSERT_EQ(Run(orders), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 290u);
    // The first order is refused because nobody is logged on. With no end transaction in the
    // block, the other 289 belong to the same batch and are answered 7013.
    EXPECT_EQ(r[0].rc, 7738);
    EXPECT_EQ(r[289].rc, 7013);
    orders.push_back(Describe());
    ASSERT_EQ(Run(orders), 0u);
    r = Replies();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, 1721);
    EXPECT_EQ(r[0].rc, 7009);
    // One order too many refuses the block as a whole: a single reply, numbered 0 since it belongs
    // to no particular order, stands for all 291.
    EXPECT_EQ(r[0].number, 0);
}

TEST_P(PipelineTest, MalformedBlocksGetNoReply)
{
    std::string shortOrder(9, '\0');
    LsWriteOrderHeader(shortOrder.data(), 9, 0, 1045);
    // The header's length of 9 agrees with the order's real size, so it is the order itself that
    // is too short. A sound order in front of it does not save the block.
    EXPECT_EQ(Run({Describe(), shortOrder}), 7005u);
    std::string past = Describe();
    const uint32_t len = 4000;
    // The first four bytes of an order are its length. 4000 points past the end of the block,
    // which has to be noticed before anything at that distance is read.
    std::memcpy(past.data(), &len, 4);
    EXPECT_EQ(Run({past}), 7005u);
}

TEST_P(PipelineTest, APendingRollbackAnswersUpToTheEndTransaction)
{
    ASSERT_EQ(Run({Connect("KQZADMIN", kAdminPw, "W1")}), 0u);
    // Stands in for an earlier failure that left the session's transaction doomed.
    s->fRollbackPending = 1;
    ASSERT_EQ(Run({Describe(), Describe(), EndTransaction()}), 0u);
    auto r = Replies();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, 1721);
    // No order of this block caused the rollback, so the reply names order 0 and the unknown code
    // instead of a failed order.
    EXPECT_EQ(r[0].failedNo, 0);
    EXPECT_EQ(r[0].failedCode, LS_UNKNOWN_REPLY_CODE);
    EXPECT_EQ(r[1].code, 1721);
    EXPECT_EQ(r[2].code, 1143); // the end transaction itself runs
    EXPECT_EQ(r[2].rc, 7035);   // and rolls the doomed transaction back
}

INSTANTIATE_TEST_SUITE_P(Backends, PipelineTest, KQZ_DB_BACKENDS, BackendName);

// --- Unit of work -------------------------------------------------------------

TEST_P(Pipe, CommitAndRollbackAsTheDatabaseSeesThem)
{
    char item[16];
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (78, 'ROLLED')"), kOk);
    EXPECT_EQ(LLsCommR(s, 0), 0u);
    EXPECT_EQ(LdbSelectACLItemID(s, 78, item), 100);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (79, 'KEPT')"), kOk);
    EXPECT_EQ(LLsCommR(s, 1), 0u);
    // Leaving the database and starting again means that the row is read over a new connection,
    // where an uncommitted insert could not be seen.
    ASSERT_EQ(LdbStopUsingDatabase(), 0);
    ASSERT_EQ(StartUsing(kDb), kOk);
    EXPECT_EQ(LdbSelectACLItemID(s, 79, item), 0);
    // Without a connection neither can be done.
    ASSERT_EQ(LdbStopUsingDatabase(), 0);
    EXPECT_EQ(LLsCommR(s, 1), 7567u);
    EXPECT_EQ(LLsCommR(s, 0), 7568u);
    // Takes up the connection again, so that the test leaves the database in use as it found it.
    ASSERT_EQ(StartUsing(kDb), kOk);
}

INSTANTIATE_TEST_SUITE_P(Backends, Pipe, KQZ_DB_BACKENDS, BackendName);

// --- Reply buffers ------------------------------------------------------------

class Buffers : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        setenv("KQZLITESTRETRYMS", "50", 1);
        session_ = BlankSession();
        ASSERT_EQ(IsoConnect("LSP.CHILD", &conn_), 0u);
        session_->hIsoConnection = conn_;
        first_.resize(LS_REPLY_FIRST_SIZE);
        std::memset(list_, 0, sizeof list_);
        // Entry 0 is the list's head, and its cbSize is the number of the buffer in use. The
        // entries from 1 on are the buffers, with their size and the bytes still free.
        list_[0].pBuffer = first_.data();
        list_[0].cbSize = 1;
        list_[1] = {first_.data(), LS_REPLY_FIRST_SIZE, LS_REPLY_FIRST_SIZE};
    }
    void TearDown() override
    {
        // Starts at 2 because entry 1 is the memory of first_, which its string frees. The later
        // entries came from the isolator and must go back to it while the connection is open.
        for (uint32_t i = 2; i < LS_REPLY_BUFFER_ENTRIES; ++i)
            if (list_[i].pBuffer)
                IsoFreeMsg(conn_, list_[i].pBuffer);
        if (conn_)
            IsoDisconnect(conn_);
        StopIsolator();
        FreshRoot::TearDown();
    }
    std::unique_ptr<LS_SESSION_DATA> session_;
    ISOCONNECTION *conn_ = nullptr;
    std::string first_;
    LS_REPLY_BUFFER list_[LS_REPLY_BUFFER_ENTRIES];
};

TEST_F(Buffers, ARoomyBufferIsUsedAsItIs)
{
    // The buffer must hold the need and still keep the reserve, so an exact fit passes and one
    // byte less does not. In the last case a 32-bit sum of need and reserve would wrap round to
    // the reserve minus 1 and wrongly seem to fit.
    const struct {
        uint32_t left, need;
        bool fresh;
    } cases[] = {
        {1000 + LS_REPLY_RESERVE, 1000, false},
        {999 + LS_REPLY_RESERVE, 1000, true},
        {LS_REPLY_RESERVE - 1, 0, true},
        {LS_REPLY_FIRST_SIZE, 0xFFFFFFFFu, true}, // no wrap round past 4 GiB
    };
    for (const auto &c : cases) {
        std::memset(list_, 0, sizeof list_);
        list_[0].cbSize = 1;
        list_[1] = {first_.data(), LS_REPLY_FIRST_SIZE, c.left};
        void *fresh = nullptr;
        EXPECT_EQ(LLsCheckBuffer(session_.get(), list_, c.need, 0, &fresh), 0u) << c.left;
        EXPECT_EQ(fresh != nullptr, c.fresh) << c.left;
        if (c.fresh) {
            EXPECT_EQ(list_[0].cbSize, 2u);
            EXPECT_EQ(list_[1].cbSize, LS_REPLY_FIRST_SIZE - c.left); // closed: its used length
            EXPECT_EQ(list_[2].pBuffer, fresh);
            EXPECT_EQ(list_[2].cbSize, LS_REPLY_FIRST_SIZE);
            EXPECT_EQ(list_[2].cbLeft, LS_REPLY_FIRST_SIZE);
            // Freed and cleared here because the next pass wipes the list and would lose the
            // pointer. The null also keeps TearDown from freeing the last one a second time.
            IsoFreeMsg(conn_, fresh);
            list_[2].pBuffer = nullptr;
        } else {
            EXPECT_EQ(list_[0].cbSize, 1u);
            EXPECT_EQ(list_[1].cbLeft, c.left);
        }
    }
}

TEST_F(Buffers, NewBuffersAreAtLeastTheMinimumAndZeroed)
{
    list_[1].cbLeft = 10;
    void *a = nullptr;
    // The size asked for is a lower bound: 1000 is below the usual size and is raised to
    // LS_REPLY_FIRST_SIZE, while the 200000 further down is taken as it is.
    ASSERT_EQ(LLsCheckBuffer(session_.get(), list_, 100, 1000, &a), 0u);
    EXPECT_EQ(list_[2].cbSize, LS_REPLY_FIRST_SIZE);
    // Marks the second buffer as full, so that the next call has to open a third.
    list_[2].cbLeft = 0;
    void *b = nullptr;
    ASSERT_EQ(LLsCheckBuffer(session_.get(), list_, 100, 200000, &b), 0u);
    EXPECT_EQ(list_[0].cbSize, 3u);
    EXPECT_EQ(list_[3].cbSize, 200000u);
    const auto *p = static_cast<const uint8_t *>(b);
    bool zero = true;
    for (uint32_t i = 0; i < 200000; ++i)
        zero = zero && p[i] == 0;
    // One expectation on the gathered result stands for 200000 single ones.
    EXPECT_TRUE(zero);
}

TEST_F(Buffers, TheFortyNinthFullBufferOverflows)
{
    list_[0].cbSize = 49;
    // 5000 bytes with 100 free make a used length of 4900, which is the size the entry must get
    // when it is closed. That happens even though no further buffer can follow.
    list_[49] = {first_.data(), 5000, 100};
    void *fresh = nullptr;
    EXPECT_EQ(LLsCheckBuffer(session_.get(), list_, 10, 0, &fresh), 7021u);
    EXPECT_EQ(fresh, nullptr);
    EXPECT_EQ(list_[49].cbSize, 4900u); // closed
    EXPECT_EQ(list_[50].pBuffer, nullptr);
    EXPECT_EQ(list_[0].cbSize, 49u);
    // This entry points at the memory of first_, which TearDown would otherwise hand to IsoFreeMsg
    // along with the real sub-messages.
    list_[49] = {};
    // No isolator connection: no memory for a sub-message.
    session_->hIsoConnection = nullptr;
    // Back to the first buffer, so that the limit of 49 cannot be the cause and 7023 comes from
    // the missing connection. Only the session's handle was cleared; TearDown still closes the
    // connection through conn_.
    list_[0].cbSize = 1;
    list_[1].cbLeft = 0;
    EXPECT_EQ(LLsCheckBuffer(session_.get(), list_, 10, 0, &fresh), 7023u);
    EXPECT_EQ(fresh, nullptr);
}

} // namespace
