// Control rows, the event journal, object servers and collections as an
// administrator keeps them: orders from a client process, through the
// isolator, run by child processors over a fresh library database on each
// backend.
#include "chkit.h"
#include "kqzllchmsg.h"

#include "kqzldb.h"
#include "kqzlladmin.h"
#include "kqzlli.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "orderstest.h"

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
namespace admin = kqz::ls::admin;
namespace orderstest = kqz::orderstest;
using namespace kqz::sql;
using chkit::ClientProcess;
using chkit::Reply;

namespace {

constexpr const char *kServer = "LIBADM";

class AdminControl : public chkit::ServerTest {
protected:
    AdminControl() : ServerTest(kServer) {}
    void SetUp() override
    {
        ServerTest::SetUp();
        // A busy table is given up on quickly.
        setenv(LLI_WAIT_LONG_SETTING, "300", 1);
    }
    void TearDown() override
    {
        for (auto &c : clients_)
            c->Close();
        ServerTest::TearDown();
    }
    // The server with its children and, in each, a client logged on as the administrator.
    void Start(int children)
    {
        StartServer(children);
        if (HasFatalFailure())
            return;
        for (int i = 0; i < children; ++i)
            clients_.push_back(std::make_unique<ClientProcess>());
        for (int i = 0; i < children; ++i) {
            ASSERT_EQ(clients_[i]->Open(kServer), 0);
            const auto r = Send({chkit::ConnectOrder("KQZADMIN", orderstest::kAdminPw, "W1")}, i);
            ASSERT_EQ(r.size(), 2u);
            ASSERT_EQ(r[0].rc, 0);
        }
    }
    // One order and the end of the transaction from a client: both replies.
    std::vector<Reply> Send(const std::vector<std::string> &orders, int client = 0)
    {
        std::vector<std::string> block = orders;
        block.push_back(chkit::EndTransactionOrder('1'));
        return Exchange(*clients_[static_cast<std::size_t>(client)], block);
    }
    // The return code of one order, its reply checked to answer it.
    int32_t Rc(const std::string &order, uint16_t reply, int client = 0)
    {
        const auto r = Send({order}, client);
        if (r.size() != 2u) {
            ADD_FAILURE() << "replies: " << r.size();
            return -1;
        }
        EXPECT_EQ(r[0].code, reply);
        last_ = r[0];
        return r[0].rc;
    }
    static int32_t KqzadminNumber()
    {
        int32_t id = 0;
        EXPECT_EQ(LdbSelectPatronsUserID(nullptr, "KQZADMIN", &id), kOk);
        EXPECT_EQ(Commit(), kOk);
        return id;
    }
    std::vector<std::unique_ptr<ClientProcess>> clients_;
    Reply last_;
};

constexpr uint16_t kControlReply = kqz::ls::Wire(kqz::ls::ReplyCode::kDefControl);
constexpr uint16_t kEventsReply = kqz::ls::Wire(kqz::ls::ReplyCode::kDiscardEvents);
constexpr uint16_t kObjReply = kqz::ls::Wire(kqz::ls::ReplyCode::kDefObj);
constexpr uint16_t kSmsReply = kqz::ls::Wire(kqz::ls::ReplyCode::kDefSms);

// A control row as the statements read it.
struct Row {
    char prefix[8], lang[3], created[26];
    int16_t column, tomb, failed, pwdur, owner, pub, aclchoice, sms, dyn, dll, qthr, tessal, maxver, itemref, codepage,
        procmax, cache, restrict_;
    int32_t rows, comin, comax, acl, ctime, otime, user, cflags;
    int32_t Select(const char *id)
    {
        const int32_t rc =
            LdbSelectCntl(nullptr, id, prefix, lang, &column, &rows, &tomb, &comin, &comax, &failed, &pwdur, &owner,
                          &pub, &aclchoice, &acl, &sms, &dyn, &dll, &qthr, &tessal, &maxver, &itemref, &codepage,
                          &ctime, &otime, &procmax, &cache, &user, created, &restrict_, &cflags);
        EXPECT_EQ(Commit(), kOk);
        return rc;
    }
    std::vector<int64_t> Numbers() const
    {
        return {column,    rows,  tomb,  comin,   comax, failed,    pwdur, owner,  pub,
                aclchoice, acl,   sms,   maxver,  dyn,   dll,       qthr,  tessal, itemref,
                codepage,  ctime, otime, procmax, cache, restrict_, cflags};
    }
};

// A new row without values takes the order's own defaults, and the three
// values those leave open from the default row; its definer is the session's patron.
TEST_P(AdminControl, ANewControlRowTakesTheDefaults)
{
    Start(1);
    ASSERT_EQ(Rc(admin::EncodeControl(LS_ACTION_ADD, "CFG2", {}), kControlReply), 0);
    Row def, row;
    ASSERT_EQ(def.Select("OKVCONFIG"), kOk);
    ASSERT_EQ(row.Select("CFG2"), kOk);
    EXPECT_EQ(std::string(row.prefix, 8), "        ");
    EXPECT_EQ(std::string(row.lang, 3), "ENU");
    // Column limit to control flags in the order's own table; the dynamic-query flag,
    // module threshold and security-manager flag those of the default row.
    EXPECT_EQ(row.Numbers(),
              (std::vector<int64_t>{50,      5000,    0, 0,          500, 3,   365,    1,      1, 0,   0, 0, 10,
                                    def.dyn, def.dll, 5, def.tessal, 0,   500, 600000, 600000, 1, 511, 0, 1}));
    EXPECT_EQ(std::vector<int64_t>({def.dyn, def.dll, def.tessal}), std::vector<int64_t>({1, 10, 0}));
    EXPECT_EQ(row.user, KqzadminNumber());

    // A change takes only the values given, over the row as it is.
    ASSERT_EQ(Rc(admin::EncodeControl(LS_ACTION_CHANGE, "CFG2",
                                      {{admin::kCtMaxVersions, 7},
                                       {admin::kCtQueryThreshold, 3},
                                       {admin::kCtPrefix, 0, "LIBX"},
                                       {admin::kCtTombstone, 1}}),
                 kControlReply),
              0);
    ASSERT_EQ(row.Select("CFG2"), kOk);
    EXPECT_EQ(row.maxver, 7);
    EXPECT_EQ(row.qthr, 3);
    EXPECT_EQ(row.tomb, 1);
    EXPECT_EQ(std::string(row.prefix, 8), "LIBX    ");
    EXPECT_EQ(row.column, 50);
}

// Refused orders answer their code, change nothing, and the child goes on.
TEST_P(AdminControl, ControlOrdersThatAreRefused)
{
    Start(1);
    ASSERT_EQ(Rc(admin::EncodeControl(LS_ACTION_ADD, "CFG2", {}), kControlReply), 0);
    const struct {
        const char *what;
        std::string order;
        int32_t rc;
    } cases[] = {
        {"change the default row", admin::EncodeControl(LS_ACTION_CHANGE, "OKVCONFIG", {{admin::kCtRowLimit, 9}}),
         LS_RC_CONTROL_NO_CHANGE},
        {"delete the default row", admin::EncodeControl(LS_ACTION_DELETE, "OKVCONFIG", {}), LS_RC_CONTROL_NO_DELETE},
        {"column limit 29", admin::EncodeControl(LS_ACTION_CHANGE, "CFG2", {{admin::kCtColumnLimit, 29}}),
         LS_RC_CONTROL_COLUMNS},
        {"column limit 1001", admin::EncodeControl(LS_ACTION_ADD, "CFG3", {{admin::kCtColumnLimit, 1001}}),
         LS_RC_CONTROL_COLUMNS},
        {"create twice", admin::EncodeControl(LS_ACTION_ADD, "CFG2", {}), LS_RC_CONTROL_EXISTS},
        {"change unknown", admin::EncodeControl(LS_ACTION_CHANGE, "NOSUCH", {}), LS_RC_CONTROL_UNKNOWN},
        {"delete unknown", admin::EncodeControl(LS_ACTION_DELETE, "NOSUCH", {}), LS_RC_CONTROL_UNKNOWN},
        {"another action", admin::EncodeControl('3', "CFG2", {}), LS_RC_UNKNOWN_ACTION},
        // Rows a server would refuse to start with.
        {"no process", admin::EncodeControl(LS_ACTION_CHANGE, "CFG2", {{admin::kCtProcessMax, 0}}),
         LS_RC_CONTROL_PROCESSES},
        {"minimum over maximum", admin::EncodeControl(LS_ACTION_CHANGE, "CFG2", {{admin::kCtCheckoutMin, 501}}),
         LS_RC_CONTROL_CHECKOUT_MIN},
        {"unknown access-list item",
         admin::EncodeControl(LS_ACTION_CHANGE, "CFG2", {{admin::kCtAclItem, 0, "NOSUCHITEM"}}),
         LS_RC_CONTROL_ACL_ITEM},
    };
    Row before, after;
    ASSERT_EQ(before.Select("CFG2"), kOk);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rc(c.order, kControlReply), c.rc);
    }
    ASSERT_EQ(after.Select("CFG2"), kOk);
    EXPECT_EQ(after.Numbers(), before.Numbers());
    Row def;
    ASSERT_EQ(def.Select("OKVCONFIG"), kOk);
    EXPECT_EQ(def.rows, 5000);
    EXPECT_EQ(def.Select("CFG3"), kNotFound);

    // The ends of the column limit are accepted; a delete removes the row.
    EXPECT_EQ(Rc(admin::EncodeControl(LS_ACTION_CHANGE, "CFG2", {{admin::kCtColumnLimit, 30}}), kControlReply), 0);
    EXPECT_EQ(Rc(admin::EncodeControl(LS_ACTION_CHANGE, "CFG2", {{admin::kCtColumnLimit, 1000}}), kControlReply), 0);
    ASSERT_EQ(after.Select("CFG2"), kOk);
    EXPECT_EQ(after.column, 1000);
    EXPECT_EQ(Rc(admin::EncodeControl(LS_ACTION_DELETE, "CFG2", {}), kControlReply), 0);
    EXPECT_EQ(after.Select("CFG2"), kNotFound);
}

// The discard-events order deletes by the three flags it carries: each of
// the eight combinations deletes exactly the events all its ranges match.
TEST_P(AdminControl, DiscardEventsChoosesItsDeletionByItsFlags)
{
    Start(1);
    constexpr const char *kFrom = "2020-06-01-00.00.00.000000", *kTo = "2021-12-31-00.00.00.000000";
    // Codes 10 to 20, item ITEM1, the time range above; each event matches some of the three.
    const struct {
        int16_t code;
        const char *item;
        const char *created;
    } journal[] = {
        {10, "ITEM1", "2020-01-01-00.00.00.000000"}, {15, "ITEM1", "2021-01-01-00.00.00.000000"},
        {20, "ITEM2", "2021-02-01-00.00.00.000000"}, {30, "ITEM1", "2021-03-01-00.00.00.000000"},
        {30, "ITEM2", "2022-01-01-00.00.00.000000"}, {12, "ITEM2", "2019-01-01-00.00.00.000000"},
        {40, "ITEM1", "2019-05-05-00.00.00.000000"}, {40, "ITEM3", "2021-06-01-00.00.00.000000"},
    };
    auto fill = [&] {
        const int32_t cleared = ExecuteImmediate("DELETE FROM QDTEVENTS");
        ASSERT_TRUE(cleared == kOk || cleared == kNotFound) << cleared;
        for (int i = 0; i < 8; ++i) {
            ASSERT_EQ(LdbInsertEvents(nullptr, "2024-01-01-00.00.00.000000", journal[i].code, 1, journal[i].item, "FRN",
                                      1, 1, 1, i, "", ""),
                      kOk);
            ASSERT_EQ(ExecuteImmediate(("UPDATE QDTEVENTS SET CREATED = '" + std::string(journal[i].created) +
                                        "' WHERE MEASURE = " + std::to_string(i))
                                           .c_str()),
                      kOk);
        }
        ASSERT_EQ(Commit(), kOk);
    };
    auto left = [] {
        static const StatementText kAll("SELECT MEASURE FROM QDTEVENTS");
        Query q(kAll);
        std::set<int> out;
        EXPECT_EQ(q.Open(), kOk);
        while (q.Fetch() == kOk) {
            int32_t m = 0;
            q.GetInt(0, m);
            out.insert(m);
        }
        q.Close();
        EXPECT_EQ(Commit(), kOk);
        return out;
    };
    for (int flags = 0; flags < 8; ++flags) {
        admin::DiscardEvents d{(flags & 4) != 0, 10, 20, (flags & 2) != 0, "ITEM1", (flags & 1) != 0, kFrom, kTo};
        SCOPED_TRACE(std::to_string(d.codes) + std::to_string(d.item) + std::to_string(d.times));
        fill();
        std::set<int> want;
        for (int i = 0; i < 8; ++i) {
            const auto &e = journal[i];
            const bool gone = (!d.codes || (e.code >= 10 && e.code <= 20)) &&
                              (!d.item || std::string(e.item) == "ITEM1") &&
                              (!d.times || (std::string(e.created) >= kFrom && std::string(e.created) <= kTo));
            if (!gone)
                want.insert(i);
        }
        ASSERT_EQ(Rc(admin::EncodeDiscardEvents(d), kEventsReply), 0);
        EXPECT_EQ(left(), want);
        // Once more: nothing left to match is no failure.
        EXPECT_EQ(Rc(admin::EncodeDiscardEvents(d), kEventsReply), 0);
        EXPECT_EQ(last_.rc, 0);
    }
}

admin::ObjServer Server(char action, const std::string &name)
{
    admin::ObjServer v;
    v.action = action;
    v.name = name;
    v.connType = "T";
    v.sysId = "SYSA";
    v.txnName = "TXA";
    v.hlq = "HLQA";
    v.inetAddr = "10.1.2.3";
    v.port = 7000;
    v.flags = 1;
    return v;
}

TEST_P(AdminControl, ObjectServersAreAddedChangedAndDeleted)
{
    Start(1);
    const int32_t admin = KqzadminNumber();
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTOBJECTSERVER SET USERID = 999"), kOk);
    ASSERT_EQ(Commit(), kOk);
    // The first server after the default rows (0 and 1) gets code 2; one row touched.
    ASSERT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_ADD, "OSA")), kObjReply), 0);
    EXPECT_EQ(kqz::ls::reply::RowCount(last_.bytes.data()), 1);
    int16_t code = 0, flags = 0;
    char sysid[4], txn[4], hlq[8], conn[1], addr[64];
    int32_t port = 0;
    ASSERT_EQ(LdbSelectObjectServer1(nullptr, "OSA", sysid, txn, hlq, &flags, &code, conn, &port, addr), kOk);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(std::string(sysid, 4), "SYSA");
    EXPECT_EQ(port, 7000);

    // Again: refused, nothing changed.
    auto again = Server(LS_ACTION_ADD, "OSA");
    again.sysId = "SYSB";
    EXPECT_EQ(Rc(admin::EncodeDefObjServer(again), kObjReply), LS_RC_DUPLICATE);
    ASSERT_EQ(LdbSelectObjectServer1(nullptr, "OSA", sysid, txn, hlq, &flags, &code, conn, &port, addr), kOk);
    EXPECT_EQ(std::string(sysid, 4), "SYSA");

    // A change of the system id alone keeps every other value and records the changer.
    ASSERT_EQ(ExecuteImmediate("UPDATE QDTOBJECTSERVER SET USERID = 999"), kOk);
    ASSERT_EQ(Commit(), kOk);
    admin::ObjServer change;
    change.action = LS_ACTION_CHANGE;
    change.name = "OSA";
    change.change[1] = true;
    change.sysId = "SYSC";
    change.txnName = "ZZZ";
    change.port = 1;
    ASSERT_EQ(Rc(admin::EncodeDefObjServer(change), kObjReply), 0);
    EXPECT_EQ(kqz::ls::reply::RowCount(last_.bytes.data()), 1);
    ASSERT_EQ(LdbSelectObjectServer1(nullptr, "OSA", sysid, txn, hlq, &flags, &code, conn, &port, addr), kOk);
    EXPECT_EQ(std::string(sysid, 4), "SYSC");
    EXPECT_EQ(std::string(txn, 4), "TXA ");
    EXPECT_EQ(std::string(hlq, 8), "HLQA    ");
    EXPECT_EQ(std::string(addr, 8), "10.1.2.3");
    EXPECT_EQ((std::vector<int>{code, flags, port, conn[0]}), (std::vector<int>{2, 1, 7000, 'T'}));
    static const StatementText kUser("SELECT USERID FROM QDTOBJECTSERVER WHERE OBJSERVNAME = ?");
    Query q(kUser);
    q.BindChar(1, "OSA", 26);
    ASSERT_EQ(q.SelectOne(), kOk);
    int32_t user = 0;
    q.GetInt(0, user);
    EXPECT_EQ(user, admin);
    ASSERT_EQ(Commit(), kOk);

    // Unknown servers, another action.
    EXPECT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_CHANGE, "NOSUCH")), kObjReply), LS_RC_NOT_FOUND);
    EXPECT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_DELETE, "NOSUCH")), kObjReply), LS_RC_NOT_FOUND);
    EXPECT_EQ(Rc(admin::EncodeDefObjServer(Server('4', "OSA")), kObjReply), LS_RC_BAD_ACTION_CHAR);

    // A server with a collection stays; without it, it goes.
    ASSERT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_ADD, "OSA", "ARCHIVE"), kSmsReply), 0);
    EXPECT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_DELETE, "OSA")), kObjReply), LS_RC_STILL_NAMED);
    ASSERT_EQ(LdbSelectObjectServerCode(nullptr, "OSA", &code), kOk);
    ASSERT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_DELETE, "OSA", "ARCHIVE"), kSmsReply), 0);
    ASSERT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_DELETE, "OSA")), kObjReply), 0);
    EXPECT_EQ(LdbSelectObjectServerCode(nullptr, "OSA", &code), kNotFound);
    ASSERT_EQ(Commit(), kOk);
}

TEST_P(AdminControl, ACollectionNameHasOneCodeOnEveryServer)
{
    Start(1);
    for (const char *os : {"OSA", "OSB"})
        ASSERT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_ADD, os)), kObjReply), 0);
    // The default rows have codes 0 and 1: a new name gets 2, on the second server too.
    ASSERT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_ADD, "OSA", "ARCHIVE"), kSmsReply), 0);
    EXPECT_EQ(kqz::ls::reply::RowCount(last_.bytes.data()), 1);
    ASSERT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_ADD, "OSB", "ARCHIVE"), kSmsReply), 0);
    ASSERT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_ADD, "OSB", "FAST"), kSmsReply), 0);
    int16_t a = 0, b = 0, fast = 0, osa = 0, osb = 0;
    ASSERT_EQ(LdbSelectObjectServerCode(nullptr, "OSA", &osa), kOk);
    ASSERT_EQ(LdbSelectObjectServerCode(nullptr, "OSB", &osb), kOk);
    ASSERT_EQ(LdbSelectCollectionByName(nullptr, osa, "ARCHIVE", &a), kOk);
    ASSERT_EQ(LdbSelectCollectionByName(nullptr, osb, "ARCHIVE", &b), kOk);
    ASSERT_EQ(LdbSelectCollectionByName(nullptr, osb, "FAST", &fast), kOk);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(fast, 3);
    ASSERT_EQ(Commit(), kOk);

    const struct {
        const char *what;
        std::string order;
        int32_t rc;
    } cases[] = {
        {"twice", admin::EncodeDefCollection(LS_ACTION_ADD, "OSB", "FAST"), LS_RC_DUPLICATE},
        {"change", admin::EncodeDefCollection(LS_ACTION_CHANGE, "OSB", "FAST"), LS_RC_COLL_NO_CHANGE},
        {"delete unknown", admin::EncodeDefCollection(LS_ACTION_DELETE, "OSB", "NOSUCH"), LS_RC_ROW_MISSING},
        {"another action", admin::EncodeDefCollection('9', "OSB", "FAST"), LS_RC_BAD_ACTION_CHAR},
        {"no name", admin::EncodeDefCollection(LS_ACTION_ADD, "OSB", ""), LS_RC_DEFINE_NAME},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rc(c.order, kSmsReply), c.rc);
    }
    // A collection a patron defaults to stays.
    ASSERT_EQ(ExecuteImmediate(("UPDATE QDTPATRONS SET DFLTOBJSERVCODE = " + std::to_string(osb) +
                                ", DFLTCOLLCODE = " + std::to_string(fast) + " WHERE USERNAME = 'KQZADMIN'")
                                   .c_str()),
              kOk);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_DELETE, "OSB", "FAST"), kSmsReply), LS_RC_STILL_NAMED);
    EXPECT_EQ(LdbSelectCollectionByName(nullptr, osb, "FAST", &fast), kOk);
    EXPECT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_DELETE, "OSA", "ARCHIVE"), kSmsReply), 0);
    EXPECT_EQ(LdbSelectCollectionByName(nullptr, osa, "ARCHIVE", &a), kNotFound);
    ASSERT_EQ(Commit(), kOk);
}

// A definition in one child is seen by the next lookup in another: the
// catalogue table it changed is stale everywhere until loaded again.
TEST_P(AdminControl, DefinitionsReachEveryChildAtOnce)
{
    Start(2);
    LS_MEM_TABLE *servers = LLiGetMemTable(LS_TABLE_OBJSERV);
    LS_MEM_TABLE *colls = LLiGetMemTable(LS_TABLE_SMSCOLL);
    ASSERT_NE(servers, nullptr);
    ASSERT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_ADD, "OSNEW")), kObjReply, 0), 0);
    EXPECT_EQ(LLiTableClean(servers), 0);
    // The other child finds the new server when it adds a collection to it.
    ASSERT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_ADD, "OSNEW", "ARCHIVE"), kSmsReply, 1), 0);
    EXPECT_EQ(LLiTableClean(colls), 0);
    EXPECT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_DELETE, "OSNEW", "ARCHIVE"), kSmsReply, 0), 0);
}

// A definition waits for its table's mutex only as long as definitions wait
// (shortened here by the setting), answers 7437 and changes nothing.
TEST_P(AdminControl, ADefinitionThatDoesNotGetItsTableIsRefused)
{
    Start(1);
    auto session = orderstest::BlankSession();
    ASSERT_EQ(LLiLockMemoryTable(session.get(), LS_TABLE_OBJSERV, "test"), 0);
    EXPECT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_ADD, "OSBUSY")), kObjReply), LLI_TABLE_BUSY);
    ASSERT_EQ(LLiUnlockMemoryTable(session.get(), LS_TABLE_OBJSERV, "test"), 0);
    int16_t code = 0, coll = 0;
    EXPECT_EQ(LdbSelectObjectServerCode(nullptr, "OSBUSY", &code), kNotFound);
    ASSERT_EQ(Commit(), kOk);
    ASSERT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_ADD, "OSBUSY")), kObjReply), 0);

    // A collection, and the delete of a server, wait for the collection table.
    ASSERT_EQ(LLiLockMemoryTable(session.get(), LS_TABLE_SMSCOLL, "test"), 0);
    EXPECT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_ADD, "OSBUSY", "BUSY"), kSmsReply), LLI_TABLE_BUSY);
    EXPECT_EQ(Rc(admin::EncodeDefObjServer(Server(LS_ACTION_DELETE, "OSBUSY")), kObjReply), LLI_TABLE_BUSY);
    ASSERT_EQ(LLiUnlockMemoryTable(session.get(), LS_TABLE_SMSCOLL, "test"), 0);
    ASSERT_EQ(LdbSelectObjectServerCode(nullptr, "OSBUSY", &code), kOk);
    EXPECT_EQ(LdbSelectCollectionByName(nullptr, code, "BUSY", &coll), kNotFound);
    ASSERT_EQ(Commit(), kOk);
    EXPECT_EQ(Rc(admin::EncodeDefCollection(LS_ACTION_ADD, "OSBUSY", "BUSY"), kSmsReply), 0);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Backends, AdminControl, KQZ_DB_BACKENDS, BackendName);
