// The end of a transaction with the object servers that took part, forced
// log offs of patrons, and the rule that a patron may only be changed by a
// session whose privileges cover the patron's: against a fresh library
// database with the server's in-memory tables, on each backend the program
// is built for, with object servers and the main program's consumer played
// by small isolator servers in child processes.
#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzmem.h"
#include "orderstest.h"

#include "kqz/dos.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kqz::sql;
using namespace kqz::orderstest;

namespace {

constexpr const char *kServer = "LSTRANS";
constexpr const char *kDb = "KQZLIB";
constexpr const char *kObjServer = "OBJSRVR2"; // object server 1 of a fresh library
constexpr const char *kConsumer = "LSTRANSCONSUMER";

// Log off patron: one patron or all ("" for all), on one workstation or all ("" for all).
std::string LogoffPatron(const char *patron, const char *ws)
{
    std::string o(55, ' ');
    LsWriteOrderHeader(o.data(), 55, 0, kqz::ls::Wire(kqz::ls::OrderCode::kLogoffPatron));
    o[10] = *patron ? '1' : '0';
    o.replace(11, std::strlen(patron), patron);
    o[37] = *ws ? '1' : '0';
    o.replace(38, std::strlen(ws), ws);
    return o;
}

std::string QueryPrivileges(const char *patron)
{
    std::string o(38, ' ');
    LsWriteOrderHeader(o.data(), 38, 0, kqz::ls::Wire(kqz::ls::OrderCode::kQueryPrivs));
    o[11] = *patron ? '1' : '0';
    o.replace(12, std::strlen(patron), patron);
    return o;
}

// --- An object server's end of the transaction, in a child process ---------------

enum class Fake { kAnswer, kResult, kWrongCode, kWrongNumber, kSilent };

// Serves the object server's name until `sessions` client sessions have ended
// (or 20 idle seconds), appending for every end-transaction order a line with its character and
// whether the library's marker row (access-list code 91) was committed when it
// came. Answers as told. The exit status: the number of those received.
int FakeObjectServer(const std::string &root, Fake how, int sessions)
{
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr;
    if (int rc = StartServer("LST.OBJSERV", kObjServer, &conn, &server))
        return rc;
    std::ofstream(root + "/fake-ready");
    const bool db = StartUsing(kDb) == kOk;
    int received = 0, ended = 0;
    for (int idle = 0; idle < 40 && ended < sessions;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        // Ends of sessions are delivered too: they are what the fake counts.
        const APIRET rc = IsoRecvMsgAndEnd(server, 500, &msg, &cb, &from);
        if (rc == ISO_RC_TIMEOUT || rc == ISO_RC_CLIENT_LOST) {
            ++idle;
            continue;
        }

        if (rc != NO_ERROR)
            return 102;
        const auto *b = static_cast<const uint8_t *>(msg);
        ISOMSGHDR head;
        std::memcpy(&head, b, sizeof head);
        if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
            IsoDefEndClientProc(server, msg);
            ++ended;
            continue;
        }
        if (head.usCode != ISO_MSG_APPL || cb != LS_OS_ENDTRANS_SIZE) {
            IsoFreeMsg(server, msg);
            return 103;
        }
        LBS_ENDTRANS_ORDER order;
        LsDecodeLbsEndTransOrder(b + sizeof head, &order);
        IsoFreeMsg(server, msg);
        if (order.hdr.usCode != kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans))
            return 103;
        const uint16_t number = order.hdr.usOrderNum;
        const char decision = order.chCommit;
        ++received;
        char item[16];
        LS_SESSION_DATA none{};
        const bool committed = db && LdbSelectACLItemID(&none, 91, item) == 0;
        std::ofstream(root + "/fake-os.txt", std::ios::app) << decision << (committed ? " seen" : " unseen") << "\n";
        if (how == Fake::kSilent)
            continue;
        // A wrong code is an answer of the kind an object server gives an order it does not know.
        const bool unknown = how == Fake::kWrongCode;
        const uint32_t length = unknown ? sizeof(LBS_UNKNOWN_REPLY) : sizeof(LBS_ENDTRANS_REPLY);
        auto *r = static_cast<uint8_t *>(IsoAllocMsg(from, ISO_MSG_APPL, sizeof(ISOMSGHDR) + length));
        if (!r)
            return 104;
        uint8_t *body = r + sizeof(ISOMSGHDR);
        if (unknown) {
            std::memset(body, 0, length);
            LsWriteOrderHeader(body, length, number, kqz::ls::Wire(kqz::ls::ObjServCode::kUnknownReply));
        } else {
            LBS_ENDTRANS_REPLY answer{};
            LsWriteOrderHeader(&answer.hdr, length, how == Fake::kWrongNumber ? number + 1 : number,
                               kqz::ls::Wire(kqz::ls::ObjServCode::kEndTransReply));
            answer.lResult = how == Fake::kResult ? 5 : 0;
            LsEncodeLbsEndTransReply(&answer, body);
        }
        if (IsoSend(from, 0, sizeof(ISOMSGHDR) + length, r, ISO_SEND_WHOLE) != NO_ERROR)
            return 105;
    }
    if (db)
        (void)LdbStopUsingDatabase();
    IsoEndServer(conn, server);
    IsoDisconnect(conn);
    return received;
}

// The main program's consumer: the number of 10054 events before the end mark (1).
int CountLogoffs()
{
    int off = 0;
    const int rc = Serve("LST.CONSUMER", kConsumer, false, [&](uint16_t, uint16_t event, ULONG) {
        if (event == 1)
            return 1;
        if (event == LS_EVENT_LOGOFF)
            ++off;
        else if (event != LS_EVENT_LOGON)
            return 103;
        return 0;
    });
    return rc ? rc : off;
}

class Orders : public LibraryTest {
protected:
    Orders() : LibraryTest(kDb, kServer, true) {}
    void SetUp() override
    {
        LibraryTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        s = NewSession();
        ASSERT_NO_FATAL_FAILURE(LoadTables(s, kServer));
        s->control.sRestrictLogons = 0;
        s->control.lObjServTimeout = 5000;
        ASSERT_EQ(IsoConnect("LST.CHILD", &conn_), 0u);
        s->hIsoConnection = conn_;
    }
    void TearDown() override
    {
        for (auto &session : sessions_)
            LLsEndObjServSessions(session.get());
        FreeReplies();
        for (pid_t pid : children_)
            if (pid > 0) {
                kill(pid, SIGKILL);
                WaitChild(pid);
            }
        if (conn_)
            IsoDisconnect(conn_);
        StopIsolator();
        LibraryTest::TearDown();
    }
    // Another child processor's session block of the same server (sharing this
    // process's isolator connection and database connection).
    LS_SESSION_DATA *NewSession()
    {
        sessions_.push_back(BlankSession());
        LS_SESSION_DATA *n = sessions_.back().get();
        if (s) {
            n->control = s->control;
            std::memcpy(n->achTablePrefix, s->achTablePrefix, sizeof n->achTablePrefix);
            n->hIsoConnection = s->hIsoConnection;
            n->hConsumerSession = s->hConsumerSession;
        }
        std::strcpy(n->szDatabase, kDb);
        return n;
    }
    void FreeReplies() { kqz::orderstest::FreeReplies(conn_, list_); }
    // Runs a request block through the pipeline; its replies in order.
    std::vector<Reply> Run(LS_SESSION_DATA *session, const std::vector<std::string> &orders)
    {
        FreeReplies();
        std::string body = Block(orders);
        EXPECT_EQ(LLsProcessOrder(session, body.data(), static_cast<uint32_t>(body.size()), list_), 0u);
        return ReadReplies(list_);
    }
    APIRET RunOne(LS_SESSION_DATA *session, const std::string &order)
    {
        auto r = Run(session, {order});
        EXPECT_EQ(r.size(), 1u);
        return r.empty() ? 0xFFFF : static_cast<APIRET>(r[0].rc);
    }
    void LogOn(LS_SESSION_DATA *session, const char *patron, const char *pw, const char *ws)
    {
        auto r = Run(session, {Connect(patron, pw, ws)});
        ASSERT_EQ(r.size(), 1u);
        ASSERT_EQ(r[0].rc, 0) << patron << " " << ws;
    }
    pid_t StartFake(Fake how, int sessions = 1)
    {
        const std::string dir = root;
        std::remove((root + "/fake-ready").c_str());
        const pid_t pid = ForkChild([=] { return FakeObjectServer(dir, how, sessions); });
        children_.push_back(pid);
        for (int i = 0; i < 400 && !std::ifstream(root + "/fake-ready"); ++i)
            DosSleep(25);
        EXPECT_TRUE(std::ifstream(root + "/fake-ready").good());
        return pid;
    }
    int Finish(pid_t pid)
    {
        for (pid_t &c : children_)
            if (c == pid)
                c = 0;
        return WaitChild(pid);
    }
    std::vector<std::string> Lines(const std::string &file)
    {
        std::vector<std::string> out;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    // An object-server entry of the session's transaction, connected and marked used.
    LS_OBJSERV_CACHE *UseObjectServer(LS_SESSION_DATA *session)
    {
        LS_OBJSERV_CACHE *e = nullptr;
        LS_OBJSERV_RESOLUTION res{};
        EXPECT_EQ(LLsChkObjSMSByCode(session, 1, 1, 1, &e, &res), 0u);
        if (e)
            e->fUsed = 1;
        return e;
    }
    bool Marked()
    {
        char item[16];
        return LdbSelectACLItemID(s, 91, item) == 0;
    }
    LS_ACTIVE_WORKSTATION *Workstation(const char *patron, const char *ws)
    {
        return kqz::orderstest::Workstation(ActiveUser(patron), ws);
    }

    // What a child processor does to reach its server's tables, its database and
    // the isolator; the reserved range makes it map the group elsewhere.
    int AttachChild(LS_SESSION_DATA *session, const char *connection)
    {
        if (int rc = AttachTables(kServer, kDb))
            return rc;
        ISOCONNECTION *conn = nullptr;
        if (IsoConnect(connection, &conn) != NO_ERROR)
            return 85;
        conn_ = conn;
        session->hIsoConnection = conn;
        session->hConsumerSession = nullptr;
        return 0;
    }

    ISOCONNECTION *conn_ = nullptr;
    std::vector<std::unique_ptr<LS_SESSION_DATA>> sessions_;
    LS_SESSION_DATA *s = nullptr;
    std::vector<pid_t> children_;
    LS_REPLY_BUFFER list_[LS_REPLY_BUFFER_ENTRIES] = {};
};

// --- End of transaction -----------------------------------------------------------

class EndTransactionTest : public Orders {};

TEST_P(EndTransactionTest, TheDatabaseAndTheObjectServerHearTheSameOutcome)
{
    const struct {
        char asked;
        int32_t rc;
        bool kept;
        const char *told; // what the object server received, and whether the commit came first
    } cases[] = {
        {'1', 0, true, "1 seen"},
        {'0', LS_RC_ROLLED_BACK, false, "0 unseen"},
        {'x', LS_RC_ROLLED_BACK, false, "0 unseen"}, // anything but "1" rolls back
    };
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    for (const auto &c : cases) {
        std::remove((root + "/fake-os.txt").c_str());
        const pid_t fake = StartFake(Fake::kAnswer);
        (void)ExecuteImmediate("DELETE FROM QDTACCESSCODES WHERE ACCESSLISTCODE = 91");
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (91, 'MARK')"), kOk);
        ASSERT_NE(UseObjectServer(s), nullptr);
        auto r = Run(s, {EndTransaction(c.asked)});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans)) << c.asked;
        EXPECT_EQ(r[0].rc, c.rc) << c.asked;
        EXPECT_EQ(r[0].osResult, 0) << c.asked;
        EXPECT_EQ(Finish(fake), 1) << c.asked;
        EXPECT_EQ(Lines(root + "/fake-os.txt"), std::vector<std::string>{c.told}) << c.asked;
        // As another connection sees it.
        ASSERT_EQ(LdbStopUsingDatabase(), 0);
        ASSERT_EQ(StartUsing(kDb), kOk);
        EXPECT_EQ(Marked(), c.kept) << c.asked;
        // Every session of the transaction is gone with it.
        EXPECT_EQ(s->pObjServSessions, nullptr);
        EXPECT_EQ(+s->fUnitOfWorkOpen, 0);
    }
    EXPECT_FALSE(std::ifstream(root + "/LOG/" LS_RECONCILE_LOG).good());
}

TEST_P(EndTransactionTest, AServerThatWasNotUsedHearsNothing)
{
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    const pid_t fake = StartFake(Fake::kAnswer);
    LS_OBJSERV_CACHE *e = UseObjectServer(s);
    ASSERT_NE(e, nullptr);
    e->fUsed = 0;
    auto r = Run(s, {EndTransaction('1')});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].rc, 0);
    // Its session was ended all the same; no end-transaction order came.
    EXPECT_EQ(Finish(fake), 0);
    // An order that settled the servers itself spares them the word too.
    const pid_t again = StartFake(Fake::kAnswer);
    ASSERT_NE(UseObjectServer(s), nullptr);
    s->fSkipNotification = 1;
    EXPECT_EQ(RunOne(s, EndTransaction('1')), 0u);
    EXPECT_EQ(+s->fSkipNotification, 0);
    EXPECT_EQ(Finish(again), 0);
    // The end of a client session ends the sessions to the servers unnotified.
    const pid_t last = StartFake(Fake::kAnswer);
    ASSERT_NE(UseObjectServer(s), nullptr);
    LLsEndObjServSessions(s);
    EXPECT_EQ(s->pObjServSessions, nullptr);
    EXPECT_EQ(Finish(last), 0);
}

TEST_P(EndTransactionTest, AFailedNotificationIsNeverAnsweredAsSuccess)
{
    const struct {
        Fake how;
        char asked;
        int32_t rc, osResult;
        bool kept;
    } cases[] = {
        // The library has committed before it asks: the commit stands, the answer says
        // the server did not confirm, and the failure is kept for reconciliation.
        {Fake::kResult, '1', LS_RC_OS_RESULT, 5, true},
        {Fake::kWrongCode, '1', LS_RC_OS_REPLY_CODE, 0, true},
        {Fake::kWrongNumber, '1', LS_RC_OS_ORDER_NUMBER, 0, true},
        {Fake::kSilent, '1', LS_RC_OS_RECEIVE, 0, true},
        // A rollback is rolled back whatever the server says.
        {Fake::kResult, '0', LS_RC_ROLLED_BACK, 5, false},
    };
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    s->control.lObjServTimeout = 300; // the silent server is given up after this
    std::size_t lines = 0;
    for (const auto &c : cases) {
        const pid_t fake = StartFake(c.how);
        (void)ExecuteImmediate("DELETE FROM QDTACCESSCODES WHERE ACCESSLISTCODE = 91");
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (91, 'MARK')"), kOk);
        ASSERT_NE(UseObjectServer(s), nullptr);
        auto r = Run(s, {EndTransaction(c.asked)});
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].rc, c.rc) << static_cast<int>(c.how) << c.asked;
        EXPECT_EQ(r[0].osResult, c.osResult) << static_cast<int>(c.how);
        EXPECT_EQ(Finish(fake), 1) << static_cast<int>(c.how);
        EXPECT_EQ(Marked(), c.kept) << static_cast<int>(c.how);
        EXPECT_EQ(s->pObjServSessions, nullptr);
        const auto rec = Lines(root + "/LOG/" LS_RECONCILE_LOG);
        ASSERT_EQ(rec.size(), ++lines) << static_cast<int>(c.how);
        const std::string expected =
            std::string("|1|") + kObjServer + (c.asked == '1' ? "|COMMIT|COMMITTED|" : "|ROLLBACK|ROLLED BACK|");
        EXPECT_NE(rec.back().find(expected), std::string::npos) << rec.back();
        EXPECT_NE(rec.back().find("|KQZADMIN|W1"), std::string::npos) << rec.back();
    }
}

TEST_P(EndTransactionTest, ADoomedTransactionRollsBackAndTheNextBatchRuns)
{
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (91, 'MARK')"), kOk);
    s->fRollbackPending = 1;
    auto r = Run(s, {Describe("DOC1"), EndTransaction('1'), EndTransaction('1')});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished));
    EXPECT_EQ(r[1].code, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans));
    EXPECT_EQ(r[1].rc, LS_RC_DOOMED);
    // The doomed batch ended with its end transaction; the next one starts clean.
    EXPECT_EQ(r[2].code, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans));
    EXPECT_EQ(r[2].rc, 0);
    EXPECT_EQ(+s->fRollbackPending, 0);
    EXPECT_FALSE(Marked());
    // A severe error dooms it the same way.
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTACCESSCODES VALUES (91, 'MARK')"), kOk);
    s->fSevereError = 1;
    void *end = nullptr;
    uint8_t reply[LS_GENERIC_REPLY_LENGTH] = {};
    const std::string order = EndTransaction('1');
    EXPECT_EQ(LLsEndTransaction(s, order.data(), reply, &end), static_cast<APIRET>(LS_RC_DOOMED));
    EXPECT_EQ(end, reply + LS_GENERIC_REPLY_LENGTH);
    s->fSevereError = 0;
    EXPECT_FALSE(Marked());
}

TEST_P(EndTransactionTest, ObjectServersResolveByNameCodeAndDefaults)
{
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTOBJECTSERVER VALUES (2, 'OBJSRV3', ' ', ' ', 'HLQ2', 0, "
                               "CURRENT TIMESTAMP, 0, ' ', ' ', 0)"),
              kOk);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCOLLNAME VALUES (1, 5, 0, CURRENT TIMESTAMP, 'ONE.FIVE')"), kOk);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCOLLNAME VALUES (2, 1, 0, CURRENT TIMESTAMP, 'TWO.ONE')"), kOk);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCOLLNAME VALUES (2, 5, 0, CURRENT TIMESTAMP, 'TWO.FIVE')"), kOk);
    ASSERT_EQ(ExecuteImmediate("INSERT INTO QDTCLASSDEFS VALUES (7, 0, 'T7', 'V7', 'D7', 1, 0, 0, 0, 2, 5, 0, 0, "
                               "0, CURRENT TIMESTAMP)"),
              kOk);
    ASSERT_EQ(LdbInsertItems(nullptr, "DOC7", "Top Folder", 1, 0, 0, 0, 0, 7, nullptr, nullptr,
                             "2026-01-01-00.00.00.000000", 0, 0, "doc7"),
              0);
    ASSERT_EQ(LdbCommit(), 0);
    LogOn(s, "KQZADMIN", kAdminPw, "W1"); // defaults: object server 1, collection 1
    const struct {
        int16_t choice;
        char osDefault, collDefault;
        const char *os, *coll, *item;
        APIRET rc;
        int16_t code, collCode;
        const char *osOut, *collOut;
    } cases[] = {
        {0, '0', '0', "OBJSRVR2", "WXN.CLLCT001", "*NOT APPLICABLE*", 0, 1, 1, "OBJSRVR2", "WXN.CLLCT001"},
        {0, '1', '1', "", "", "DOC7", 0, 1, 1, "OBJSRVR2", "WXN.CLLCT001"},
        {1, '1', '1', "", "", "DOC7", 0, 2, 5, "OBJSRV3", "TWO.FIVE"},
        {2, '1', '1', "", "", "DOC7", 0, 1, 5, "OBJSRVR2", "ONE.FIVE"},
        {3, '1', '1', "", "", "DOC7", 0, 2, 1, "OBJSRV3", "TWO.ONE"},
        {2, '0', '1', "OBJSRV3", "", "DOC7", 0, 2, 5, "OBJSRV3", "TWO.FIVE"},
        {0, '0', '0', "NOSUCHSERVER", "WXN.CLLCT001", "", LS_RC_OS_SERVER_READ, 0, 0, "", ""},
        {0, '0', '0', "OBJSERV0", "RESERVEDCOLL0", "", LS_RC_OS_NO_CODE, 0, 0, "", ""},
        {0, '0', '0', "OBJSRVR2", "NO.SUCH.COLL", "", LS_RC_OS_COLLECTION, 0, 0, "", ""},
        {1, '1', '1', "", "", "NOSUCHITEM", LS_RC_OS_NO_ITEM, 0, 0, "", ""},
        {1, '1', '1', "", "", "Top Folder", LS_RC_OS_ITEM_NO_CLASS, 0, 0, "", ""},
    };
    for (const auto &c : cases) {
        s->control.sSMSChoice = c.choice;
        char os[27] = {}, coll[45] = {};
        std::strcpy(os, c.os);
        std::strcpy(coll, c.coll);
        char item[17] = {};
        std::snprintf(item, sizeof item, "%-16s", c.item);
        LS_OBJSERV_CACHE *e = nullptr;
        LS_OBJSERV_RESOLUTION res{};
        int32_t sql = 0;
        const APIRET rc = LLsChkObjSMS(s, 0, c.osDefault, c.collDefault, os, coll, item, &sql, &e, &res);
        EXPECT_EQ(rc, c.rc) << c.choice << c.os << c.item;
        if (rc != 0)
            continue;
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(+e->sCode, c.code) << c.choice;
        EXPECT_EQ(res.sObjServCode, c.code) << c.choice;
        EXPECT_EQ(res.sCollCode, c.collCode) << c.choice;
        EXPECT_STREQ(res.szCollName, c.collOut) << c.choice;
        EXPECT_STREQ(os, c.osOut) << c.choice;
        EXPECT_STREQ(e->szName, c.osOut) << c.choice;
        EXPECT_STREQ(coll, c.collDefault == '1' ? c.collOut : c.coll) << c.choice;
        EXPECT_EQ(e->fConnected, 0);
    }
    // One entry per server, in ascending order of the code, whatever the order of use.
    ASSERT_NE(s->pObjServSessions, nullptr);
    auto *first = reinterpret_cast<LS_OBJSERV_CACHE *>(s->pObjServSessions);
    EXPECT_EQ(first->sCode, 1);
    ASSERT_NE(first->link.pNext, nullptr);
    EXPECT_EQ(reinterpret_cast<LS_OBJSERV_CACHE *>(first->link.pNext)->sCode, 2);
    EXPECT_EQ(first->link.pNext->pNext, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<LS_OBJSERV_CACHE *>(first->link.pNext)->achValue, 4), "HLQ2");

    // By code; a server that is not running cannot be connected.
    LS_OBJSERV_CACHE *e = nullptr;
    LS_OBJSERV_RESOLUTION res{};
    EXPECT_EQ(LLsChkObjSMSByCode(s, 0, 2, 5, &e, &res), 0u);
    EXPECT_STREQ(res.szCollName, "TWO.FIVE");
    EXPECT_EQ(LLsChkObjSMSByCode(s, 0, 0, 0, &e, &res), 7652u);
    EXPECT_EQ(LLsChkObjSMSByCode(s, 0, 9, 1, &e, &res), 7642u);
    EXPECT_EQ(LLsChkObjSMSByCode(s, 1, 2, 5, &e, &res), 7680u);
    char os[27] = "OBJSRV3", coll[45] = "TWO.FIVE";
    int32_t sql = 0;
    EXPECT_EQ(LLsChkObjSMS(s, 1, '0', '0', os, coll, "*NOT APPLICABLE*", &sql, &e, &res), 7679u);
}

TEST_P(EndTransactionTest, ASecondUseInATransactionReusesTheSession)
{
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    const pid_t fake = StartFake(Fake::kAnswer);
    LS_OBJSERV_CACHE *e = UseObjectServer(s);
    ASSERT_NE(e, nullptr);
    ISOSESSION *session = e->hSession;
    ASSERT_NE(session, nullptr);
    char os[27] = "", coll[45] = "";
    LS_OBJSERV_CACHE *again = nullptr;
    LS_OBJSERV_RESOLUTION res{};
    int32_t sql = 0;
    s->control.sSMSChoice = 0;
    ASSERT_EQ(LLsChkObjSMS(s, 1, '1', '1', os, coll, "*NOT APPLICABLE*", &sql, &again, &res), 0u);
    EXPECT_EQ(again, e);
    EXPECT_EQ(again->hSession, session);
    EXPECT_EQ(RunOne(s, EndTransaction('1')), 0u);
    // One session, one end of it, one word.
    EXPECT_EQ(Finish(fake), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, EndTransactionTest, KQZ_DB_BACKENDS, BackendName);

// --- Log off patron ---------------------------------------------------------------

class Logoff : public Orders {
protected:
    void SetUp() override
    {
        Orders::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        consumer_ = ForkChild(CountLogoffs);
        children_.push_back(consumer_);
        ISOSESSION *session = nullptr;
        ASSERT_EQ(OpenClient(conn_, kConsumer, &session), 0u);
        s->hConsumerSession = session;
    }
    // The number of 10054 the consumer heard.
    int Logoffs()
    {
        EXPECT_EQ(LLsNotifyConsumer(s, 1), 0u);
        for (pid_t &c : children_)
            if (c == consumer_)
                c = 0;
        return WaitChild(consumer_);
    }
    pid_t consumer_ = 0;
};

TEST_P(Logoff, AnotherWorkstationGoesTheSessionsOwnIsOnlyMarked)
{
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    LS_SESSION_DATA *other = NewSession();
    LogOn(other, "KQZADMIN", kAdminPw, "W2");
    ASSERT_NE(Workstation("KQZADMIN", "W2"), nullptr);

    auto r = Run(s, {LogoffPatron("KQZADMIN", "W2")});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kLogoffPatron));
    EXPECT_EQ(r[0].rc, 0);
    EXPECT_EQ(Workstation("KQZADMIN", "W2"), nullptr);
    // The session on the removed workstation has lost its logon by its next request.
    EXPECT_EQ(RunOne(other, Describe("DOC1")), 7738u);
    EXPECT_EQ(+other->fLoggedOn, 0);

    // The session's own workstation: marked, and the session goes on.
    EXPECT_EQ(RunOne(s, LogoffPatron("KQZADMIN", "W1")), 0u);
    ASSERT_NE(Workstation("KQZADMIN", "W1"), nullptr);
    EXPECT_EQ(+Workstation("KQZADMIN", "W1")->sLogoffMark, 1);
    EXPECT_EQ(+s->fLoggedOn, 1);
    EXPECT_EQ(RunOne(s, EndTransaction('1')), 0u);
    // A second such order removes it, and the session is logged off with it.
    EXPECT_EQ(RunOne(s, LogoffPatron("KQZADMIN", "W1")), 0u);
    EXPECT_EQ(Workstation("KQZADMIN", "W1"), nullptr);
    EXPECT_EQ(+s->fLoggedOn, 0);
    EXPECT_EQ(s->pActiveUser, nullptr);
    EXPECT_EQ(RunOne(s, EndTransaction('1')), 7738u);
    EXPECT_EQ(Logoffs(), 2);
}

TEST_P(Logoff, ASessionOfAnotherProcessLosesItsLogon)
{
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    LS_SESSION_DATA *other = NewSession();
    const std::string dir = root;
    const pid_t child = ForkChild([&] {
        // Another child processor serving the same patron from W2.
        if (int rc = AttachChild(other, "LST.CHILD2"))
            return rc;
        auto r = Run(other, {Connect("KQZADMIN", kAdminPw, "W2"), EndTransaction('1')});
        if (r.size() != 2 || r[0].rc != 0 || r[1].rc != 0)
            return 60;
        std::ofstream(dir + "/child-on");
        for (int i = 0; i < 400 && !std::ifstream(dir + "/child-go"); ++i)
            DosSleep(25);
        // The administrator's log off came in between: nothing runs any more.
        r = Run(other, {Describe("DOC1"), EndTransaction('1')});
        if (r.size() != 2)
            return 61;
        return r[0].rc == LS_RC_NO_LOGON && r[1].code == kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished) &&
                       other->fLoggedOn == 0
                   ? 0
                   : 62;
    });
    children_.push_back(child);
    for (int i = 0; i < 400 && !std::ifstream(root + "/child-on"); ++i)
        DosSleep(25);
    ASSERT_NE(Workstation("KQZADMIN", "W2"), nullptr);
    EXPECT_EQ(RunOne(s, LogoffPatron("KQZADMIN", "W2")), 0u);
    EXPECT_EQ(Workstation("KQZADMIN", "W2"), nullptr);
    std::ofstream(root + "/child-go");
    EXPECT_EQ(Finish(child), 0);
    EXPECT_EQ(+s->fLoggedOn, 1);
    EXPECT_EQ(Logoffs(), 1);
}

TEST_P(Logoff, TheLastWorkstationTakesTheCachedPrivilegesAlong)
{
    ASSERT_EQ(LdbInsertPatrons(s, 5, "GROUPA", "        ", 0, 0, 0, 0, 0, 0, 0, 0, 1, "9999-12-31"), 0);
    ASSERT_EQ(LdbInsertPatronGroup(s, 1, 5), 0);
    ASSERT_EQ(LdbCommit(), 0);
    LS_SESSION_DATA *admin = NewSession();
    LogOn(admin, "KQZADMIN", kAdminPw, "W1");
    LogOn(s, LS_PUBLIC_PATRON, kPublicPw, "W9");
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    ASSERT_NE(e, nullptr);
    EXPECT_NE(static_cast<uint32_t>(e->ulGroups), 0u);
    // A cached evaluation of the patron's.
    auto *cached = static_cast<LS_EVALPRIV_ENTRY *>(MemMalloc(sizeof(LS_EVALPRIV_ENTRY)));
    ASSERT_NE(cached, nullptr);
    std::memset(cached, 0, sizeof *cached);
    cached->lAclCode = 50;
    e->ulEvalPrivs = MemOffset(cached);

    // The public patron may not throw others off...
    EXPECT_EQ(RunOne(s, LogoffPatron("KQZADMIN", "")), 7069u);
    // ...an administrator may.
    LS_SESSION_DATA *boss = NewSession();
    LogOn(boss, "KQZADMIN", kAdminPw, "W3");
    EXPECT_EQ(RunOne(boss, LogoffPatron("KQZADMIN", "W1")), 0u);
    EXPECT_NE(static_cast<uint32_t>(e->ulEvalPrivs), 0u);      // W3 still holds a logon
    EXPECT_EQ(RunOne(boss, LogoffPatron("KQZADMIN", "")), 0u); // all: its own W3 only marked
    ASSERT_NE(Workstation("KQZADMIN", "W3"), nullptr);
    EXPECT_EQ(RunOne(boss, LogoffPatron("KQZADMIN", "")), 0u);
    EXPECT_EQ(static_cast<uint32_t>(e->ulWorkstations), 0u);
    EXPECT_EQ(static_cast<uint32_t>(e->ulEvalPrivs), 0u);
    EXPECT_EQ(static_cast<uint32_t>(e->ulGroups), 0u);
    // Nobody on now: refused as not logged on.
    LogOn(boss, "KQZADMIN", kAdminPw, "W3");
    EXPECT_EQ(RunOne(boss, LogoffPatron("KQZADMIN", "W7")), static_cast<APIRET>(LS_RC_LOGOFF_NO_WS));
    LS_SESSION_DATA *clerk = NewSession();
    EXPECT_EQ(LLsLogoffPatron(clerk, LS_LOGOFF_ALL_WORKSTATIONS, "NOBODY", nullptr),
              static_cast<APIRET>(LS_RC_LOGOFF_NOT_ON));
    // A new logon starts with an empty cache and its groups again.
    EXPECT_EQ(static_cast<uint32_t>(e->ulEvalPrivs), 0u);
    EXPECT_NE(static_cast<uint32_t>(e->ulGroups), 0u);
    EXPECT_EQ(Logoffs(), 2);
}

TEST_P(Logoff, RepresentedLogonsEndWithTheirWorkstation)
{
    ASSERT_EQ(LdbInsertPatrons(s, 7, "CLERK", Enciphered("clerk").c_str(), 0, 1, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    // CLERK acts for KQZADMIN from W7, KQZADMIN itself is on at W1.
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    LS_SESSION_DATA *clerk = NewSession();
    std::string order = Connect("CLERK", "clerk", "W7");
    order[LS_CONN_REP_FLAG] = '1';
    order.replace(LS_CONN_REP_PATRON, 8, "KQZADMIN");
    order.replace(LS_CONN_REP_PASSWORD, 8, Enciphered(kAdminPw));
    uint8_t out[LS_CONNECT_REPLY_LENGTH];
    void *end = nullptr;
    ASSERT_EQ(LLsProcessConnectOrder(clerk, order.data(), out, &end), 0u);
    clerk->fLoggedOn = 1;
    LS_ACTIVE_USER *e = ActiveUser("KQZADMIN");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(static_cast<uint32_t>(e->ulRepresented), 0u);
    auto *r = static_cast<LS_REPRESENTED_LOGON *>(MemPointer(e->ulRepresented));
    EXPECT_EQ(+r->sLogons, 1);

    EXPECT_EQ(RunOne(s, LogoffPatron("KQZADMIN", "W7")), 0u);
    EXPECT_EQ(Workstation("KQZADMIN", "W7"), nullptr);
    EXPECT_EQ(+r->sLogons, 0);
    EXPECT_EQ(static_cast<uint32_t>(r->ulGroups), 0u);
    EXPECT_EQ(RunOne(clerk, EndTransaction('1')), 7738u);
    // KQZADMIN's own logon is untouched.
    EXPECT_NE(Workstation("KQZADMIN", "W1"), nullptr);
    EXPECT_EQ(+s->fLoggedOn, 1);
    EXPECT_EQ(Logoffs(), 1);
}

// A session that ends without a log off gives up its logon as a log off would:
// a represented logon's record and its workstation, one of a workstation's
// logons, and a workstation an administrator's log off only marked (it waited
// for this session) whole. The consumer hears 10054 for each workstation gone.
TEST_P(Logoff, ASessionsEndTakesItsLogonAsALogOffWould)
{
    ASSERT_EQ(LdbInsertPatrons(s, 7, "CLERK", Enciphered("clerk").c_str(), 0, 1, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    LS_SESSION_DATA *second = NewSession();
    second->hConsumerSession = s->hConsumerSession;
    LogOn(second, "KQZADMIN", kAdminPw, "W1");
    EXPECT_EQ(+Workstation("KQZADMIN", "W1")->sLogons, 2);
    LS_SESSION_DATA *clerk = NewSession();
    clerk->hConsumerSession = s->hConsumerSession;
    std::string order = Connect("CLERK", "clerk", "W7");
    order[LS_CONN_REP_FLAG] = '1';
    order.replace(LS_CONN_REP_PATRON, 8, "KQZADMIN");
    order.replace(LS_CONN_REP_PASSWORD, 8, Enciphered(kAdminPw));
    uint8_t out[LS_CONNECT_REPLY_LENGTH];
    void *end = nullptr;
    ASSERT_EQ(LLsProcessConnectOrder(clerk, order.data(), out, &end), 0u);
    ASSERT_EQ(LdbCommit(), 0);
    auto *r = static_cast<LS_REPRESENTED_LOGON *>(MemPointer(ActiveUser("KQZADMIN")->ulRepresented));
    EXPECT_EQ(+r->sLogons, 1);

    EXPECT_EQ(LLsEndSessionLogon(clerk), 0u);
    EXPECT_EQ(+r->sLogons, 0);
    EXPECT_EQ(Workstation("KQZADMIN", "W7"), nullptr);
    EXPECT_EQ(+clerk->fLoggedOn, 0);

    EXPECT_EQ(LLsEndSessionLogon(second), 0u);
    ASSERT_NE(Workstation("KQZADMIN", "W1"), nullptr);
    EXPECT_EQ(+Workstation("KQZADMIN", "W1")->sLogons, 1);

    LogOn(second, "KQZADMIN", kAdminPw, "W1");
    EXPECT_EQ(RunOne(s, LogoffPatron("KQZADMIN", "W1")), 0u);
    ASSERT_NE(Workstation("KQZADMIN", "W1"), nullptr);
    EXPECT_EQ(+Workstation("KQZADMIN", "W1")->sLogoffMark, 1);
    EXPECT_EQ(LLsEndSessionLogon(s), 0u);
    EXPECT_EQ(Workstation("KQZADMIN", "W1"), nullptr);
    EXPECT_EQ(+s->fLoggedOn, 0);
    // A session without a logon has nothing to give up.
    EXPECT_EQ(LLsEndSessionLogon(s), 0u);
    EXPECT_EQ(Logoffs(), 2);
}

TEST_P(Logoff, AllPatronsNeverTouchesThePublicOne)
{
    LS_SESSION_DATA *pub = NewSession();
    LogOn(pub, LS_PUBLIC_PATRON, kPublicPw, "W4");
    LS_SESSION_DATA *a = NewSession();
    LogOn(a, "KQZADMIN", kAdminPw, "W5");
    LS_SESSION_DATA *b = NewSession();
    LogOn(b, "KQZADMIN", kAdminPw, "W6");
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    uint32_t count = 0;
    LS_LOGGED_ON_RECORD *list = nullptr;
    ASSERT_EQ(LLsListActiveUsers(s, &count, &list), 0u);
    EXPECT_EQ(count, 3u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_STREQ(list[i].szPatron, "KQZADMIN");
    std::free(list);

    // One workstation name of every patron.
    EXPECT_EQ(RunOne(s, LogoffPatron("", "W5")), 0u);
    EXPECT_EQ(Workstation("KQZADMIN", "W5"), nullptr);
    EXPECT_NE(Workstation("KQZADMIN", "W6"), nullptr);
    // Everyone everywhere: the session's own logon only marked.
    EXPECT_EQ(RunOne(s, LogoffPatron("", "")), 0u);
    EXPECT_EQ(Workstation("KQZADMIN", "W6"), nullptr);
    EXPECT_NE(Workstation("KQZADMIN", "W1"), nullptr);
    EXPECT_NE(Workstation(LS_PUBLIC_PATRON, "W4"), nullptr);
    EXPECT_EQ(+pub->fLoggedOn, 1);
    EXPECT_EQ(Logoffs(), 2);
}

TEST_P(Logoff, AttachNeedsThePasswordEvenWithALogoffBehind)
{
    LogOn(s, "KQZADMIN", kAdminPw, "W1");
    LS_SESSION_DATA *intruder = NewSession();
    const struct {
        const char *pw, *ws;
        int32_t connectRc, logoffRc;
        uint16_t logoffCode;
    } cases[] = {
        {"guess", "W1", LS_RC_WRONG_PASSWORD, LS_RC_NOT_RUN, kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished)},
        {kAdminPw, "W2", LS_RC_NOT_LOGGED_ON, LS_RC_NOT_RUN,
         kqz::ls::Wire(kqz::ls::ReplyCode::kUnfinished)}, // no logon there: the workstation counts too
        {kAdminPw, "W1", 0, 0, kqz::ls::Wire(kqz::ls::ReplyCode::kLogoffPatron)},
    };
    for (const auto &c : cases) {
        auto r = Run(intruder, {Connect("KQZADMIN", c.pw, c.ws, nullptr, '2'), LogoffPatron("KQZADMIN", "W1")});
        ASSERT_EQ(r.size(), 2u) << c.pw << c.ws;
        EXPECT_EQ(r[0].rc, c.connectRc) << c.pw << c.ws;
        EXPECT_EQ(r[1].code, c.logoffCode) << c.pw << c.ws;
        EXPECT_EQ(r[1].rc, c.logoffRc) << c.pw << c.ws;
        if (c.connectRc != 0) {
            EXPECT_EQ(+intruder->fLoggedOn, 0);
            ASSERT_NE(Workstation("KQZADMIN", "W1"), nullptr);
            EXPECT_EQ(+Workstation("KQZADMIN", "W1")->sLogoffMark, 0);
        }
    }
    // The attached session's own workstation: only marked.
    EXPECT_EQ(+Workstation("KQZADMIN", "W1")->sLogoffMark, 1);
    EXPECT_EQ(Logoffs(), 0);
}

TEST_P(Logoff, TheQueryOrdersOfThisServerAreAnswered)
{
    LogOn(s, LS_PUBLIC_PATRON, kPublicPw, "W1");
    // The first work-basket item: accepted, nothing to do.
    auto r = Run(s, {Coded(kqz::ls::Wire(kqz::ls::OrderCode::kQueryFirstWbItem), 28)});
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].code, kqz::ls::Wire(kqz::ls::ReplyCode::kQueryFirstWbItem));
    EXPECT_EQ(r[0].rc, 0);
    // Privileges: one's own need nothing, another patron's the privilege of the
    // patron query.
    EXPECT_EQ(RunOne(s, QueryPrivileges("")), 0u);
    EXPECT_EQ(RunOne(s, QueryPrivileges(LS_PUBLIC_PATRON)), 0u);
    EXPECT_EQ(RunOne(s, QueryPrivileges("KQZADMIN")), 7069u);
    LS_SESSION_DATA *admin = NewSession();
    LogOn(admin, "KQZADMIN", kAdminPw, "W2");
    EXPECT_EQ(RunOne(admin, QueryPrivileges(LS_PUBLIC_PATRON)), 0u);
    EXPECT_EQ(Logoffs(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, Logoff, KQZ_DB_BACKENDS, BackendName);

// --- Changes to patrons and revoked access -----------------------------------------

class Security : public Orders {
protected:
    void SetUp() override
    {
        Orders::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(InsertPrivDef(s, 20, {30, 31, 63}, "PATRONADMIN", "p"), 0);
        ASSERT_EQ(InsertPrivDef(s, 21, {63}, "READ", "r"), 0);
        ASSERT_EQ(InsertPrivDef(s, 22, {30, 63, 64}, "MORE", "m"), 0);
        ASSERT_EQ(
            LdbInsertPatrons(s, 10, "CLERK", Enciphered("clerk").c_str(), 0, 20, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"), 0);
        ASSERT_EQ(
            LdbInsertPatrons(s, 11, "READER", Enciphered("reader").c_str(), 0, 21, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"),
            0);
        ASSERT_EQ(
            LdbInsertPatrons(s, 12, "SENIOR", Enciphered("senior").c_str(), 0, 22, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"),
            0);
        ASSERT_EQ(LdbInsertPatrons(s, 13, "TEAM", "        ", 0, 0, 0, 0, 0, 0, 0, 0, 1, "9999-12-31"), 0);
        ASSERT_EQ(LdbCommit(), 0);
    }
};

TEST_P(Security, APatronIsChangedOnlyByACallerWhoseSetCoversItsOwn)
{
    const struct {
        const char *caller, *pw, *target;
        APIRET rc;
    } cases[] = {
        {"CLERK", "clerk", "READER", 0},                 // a subset
        {"CLERK", "clerk", "CLERK", 0},                  // itself
        {"CLERK", "clerk", "TEAM", 0},                   // a group holds no privileges
        {"CLERK", "clerk", "SENIOR", LS_RC_NOT_COVERED}, // holds 64, the clerk does not
        {"CLERK", "clerk", "KQZADMIN", LS_RC_NOT_COVERED},
        {"CLERK", "clerk", "NOBODY", LS_RC_PATRON_UNKNOWN},
        {"READER", "reader", "CLERK", LS_RC_NOT_COVERED},
        {"KQZADMIN", kAdminPw, "SENIOR", 0},
        {"KQZADMIN", kAdminPw, LS_PUBLIC_PATRON, 0},
    };
    for (const auto &c : cases) {
        LS_SESSION_DATA *caller = NewSession();
        LogOn(caller, c.caller, c.pw, "W1");
        int32_t sql = -1;
        EXPECT_EQ(LLsCheckPatronCover(caller, c.target, &sql), c.rc) << c.caller << " " << c.target;
        EXPECT_EQ(sql, c.rc == LS_RC_PATRON_UNKNOWN ? 100 : 0) << c.caller << " " << c.target;
    }
    // A session without a patron covers nobody.
    LS_SESSION_DATA *none = NewSession();
    EXPECT_EQ(LLsCheckPatronCover(none, "READER", nullptr), static_cast<APIRET>(LS_RC_NO_SESSION_PATRON));
    // The set as it is now: a patron given more since is no longer covered.
    LS_SESSION_DATA *clerk = NewSession();
    LogOn(clerk, "CLERK", "clerk", "W2");
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTPATRONS SET USERPRIVCODE = 22 WHERE USERNAME = 'READER'"), kOk);
    ASSERT_EQ(LdbCommit(), 0);
    LLsLoadMemPatrons(clerk);
    EXPECT_EQ(LLsCheckPatronCover(clerk, "READER", nullptr), static_cast<APIRET>(LS_RC_NOT_COVERED));
}

TEST_P(Security, RevokedAccessTakesEffectThroughThePipeline)
{
    // READER may describe DOC1 through the item's access list only.
    ASSERT_EQ(LdbInsertNewACLCode(s, 50, "ACL50"), 0);
    ASSERT_EQ(LdbInsertNewACLRecord(s, 50, 11, 3, 21), 0);
    ASSERT_EQ(LdbInsertItems(nullptr, "DOC1", "Top Folder", 1, 0, 0, 50, 0, 0, nullptr, nullptr,
                             "2026-01-01-00.00.00.000000", 0, 0x12, "doc"),
              0);
    ASSERT_EQ(LdbCommit(), 0);
    s->control.fPublicAccess = 1;
    s->control.fOwnerEnabled = 0;
    LS_SESSION_DATA *reader = NewSession();
    LogOn(reader, "READER", "reader", "W1");
    // Past the access check: the describe handler adds an empty description.
    EXPECT_EQ(RunOne(reader, Describe("DOC1")), 0u);
    EXPECT_EQ(RunOne(reader, Describe("DOC1")), 0u); // from the cached evaluation

    // The grant is revoked, and the change is noted as the security orders note theirs.
    ASSERT_EQ(LdbDeleteACLRecord(s, 50, 11, 3), 0);
    ASSERT_EQ(LdbCommit(), 0);
    LS_SESSION_DATA *admin = NewSession();
    LogOn(admin, "KQZADMIN", kAdminPw, "W2");
    ASSERT_EQ(LLsNoteSecurityChange(admin), 0u);
    EXPECT_EQ(RunOne(reader, Describe("DOC1")), 7083u);
}

INSTANTIATE_TEST_SUITE_P(Backends, Security, KQZ_DB_BACKENDS, BackendName);

} // namespace
