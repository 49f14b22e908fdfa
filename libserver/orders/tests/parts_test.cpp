// Store and retrieve of document parts through the pipeline, with the object
// server and the request daemon's object endpoint played by their stand-in
// programs (processes on the test's isolator): what the object server is
// told, what it answers and when, what the part rows hold, and the faults of
// an object server that answers wrongly or dies (partsfixture.h says why the
// stand-ins, not the real programs, serve here).
#include "kqzcmn.h"
#include "kqzldb.h"
#include "kqzllcm.h"
#include "kqzllitem.h"
#include "kqzllloc.h"
#include "kqzllpart.h"
#include "kqzllreply.h"
#include "orderstest.h"
#include "partsfixture.h"
#include "standinkit.h"

#include "kqz/dos.h"

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace loc = kqz::ls::loc;
namespace item = kqz::ls::item;

namespace {

using namespace kqz::partstest;

// A part with content goes to the object server, which fetches it from the
// daemon named in the order; its row is written after the answer, and a
// retrieve has the server deliver the same bytes to the daemon.
TEST_P(Documents, StoreAndRetrieveCarryTheBytesBetweenDaemonAndServer)
{
    const std::string bytes = Bytes(50 * 1024, 'a');
    part::Store v = Part(kDoc, bytes, "tiff");
    v.daemon.netType = '3';
    v.daemon.netName = "NETNAME1";
    v.daemon.node = "NODE1";
    const Reply r = One(part::EncodeStore(v));
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(r.code, 1621);
    ASSERT_EQ(r.bytes.size(), part::kStReplyLength);
    EXPECT_EQ(r.bytes.substr(part::kStReplyRep, 8), "tiff    ") << "the representation type as received";
    const auto stores = OsOrders("1623");
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_NE(stores[0].find(Blob(kDoc, "TIFF")), std::string::npos) << stores[0];
    EXPECT_NE(stores[0].find(" 51200 3 NETNAME1 NODE1 KQZODAOS"), std::string::npos)
        << "the daemon's address as it wrote it: " << stores[0];
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.flags, part::kFlagManaged);
    EXPECT_EQ(row.location, "DOCSSMANAGED");
    EXPECT_EQ(row.length, 51200);
    EXPECT_EQ(Commit(), 0);
    EXPECT_EQ(OsOrders("1145").size(), 1u) << "the server that took the store hears the commit";
    EXPECT_EQ(Object(kDoc, "TIFF"), bytes);

    const Reply got = One(part::EncodeRetrieve(Get(kDoc, "tiff")));
    ASSERT_EQ(got.rc, 0);
    EXPECT_EQ(got.code, 1521);
    EXPECT_EQ(Delivered(kDoc, "TIFF"), bytes);
    EXPECT_EQ(got.bytes.substr(part::kRrChanged, 26), row.changed);
    EXPECT_EQ(kqz::field::Get32(reinterpret_cast<const uint8_t *>(got.bytes.data()) + part::kRrLength), 51200u);
    EXPECT_EQ(got.bytes[part::kRrCurrent], '0');
}

// A retrieve whose client holds the part's exact changed stamp is answered
// at once; type "5" goes to the server as "1" with the cache-copy mode.
TEST_P(Documents, RetrieveAsksTheServerOnlyWhenItMust)
{
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(300, 'x')))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    const struct {
        char type, compare;
        bool exact;
        std::size_t sent;
        const char *modes;
        char current;
    } cases[] = {
        {'1', '1', true, 0, nullptr, '1'}, {'1', '1', false, 1, "1000", '0'}, {'1', '0', true, 1, "1000", '0'},
        {'5', '0', false, 1, "1100", '0'}, {'2', '0', false, 1, "2000", '0'},
    };
    for (const auto &c : cases) {
        const std::size_t before = OsOrders("1545").size();
        part::Retrieve v = Get(kDoc, "TIFF", c.type);
        v.compare = c.compare;
        v.changed = c.exact ? row.changed : "2001-01-01-00.00.00.000000";
        const Reply r = One(part::EncodeRetrieve(v));
        EXPECT_EQ(r.rc, 0) << c.type << c.compare;
        EXPECT_EQ(r.bytes[part::kRrCurrent], c.current) << c.type << c.compare;
        const auto sent = OsOrders("1545");
        ASSERT_EQ(sent.size() - before, c.sent) << c.type << c.compare;
        if (c.modes) {
            EXPECT_NE(sent.back().find(std::string(" ") + c.modes + " "), std::string::npos) << sent.back();
        }
    }
}

// A part stored with length 0 is catalogued without any order to the server;
// its later replace stores under the part's own name and clears the mark.
TEST_P(Documents, PartWithoutContentIsFilledByItsFirstReplace)
{
    part::Store v = Part(kDoc, "");
    ASSERT_EQ(One(part::EncodeStore(v)).rc, 0);
    EXPECT_TRUE(OsOrders().empty());
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.flags, part::kFlagManaged | part::kFlagNoContent);
    EXPECT_EQ(row.location, "DOCSSMANAGED-NOCONTENT");
    EXPECT_EQ(row.os, 1);
    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(One(part::EncodeRetrieve(Get(kDoc))).rc, LS_RC_RT_NO_CONTENT);

    const std::string bytes = Bytes(1000, 'q');
    part::Store replace = Part(kDoc, bytes);
    replace.type = '3';
    replace.changed = "1999-01-01-00.00.00.000000"; // not compared: the part had no content
    ASSERT_EQ(One(part::EncodeStore(replace)).rc, 0);
    const auto stores = OsOrders("1623");
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_NE(stores[0].find(Blob(kDoc, "TIFF")), std::string::npos) << "the part's own name: " << stores[0];
    EXPECT_TRUE(OsOrders("1445").empty());
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.flags, part::kFlagManaged);
    EXPECT_EQ(row.location, "DOCSSMANAGED");
    EXPECT_EQ(row.length, 1000);
    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(Object(kDoc, "TIFF"), bytes);
}

// A replace stores under a temporary name, has the server put that content
// in place of the part's, then deletes the temporary object; a busy server
// is asked three times at most (the stand-in is told to answer busy, which a
// real server does only when a lock wait happens to run out).
TEST_P(Documents, ReplaceRetriesABusyServerThreeTimes)
{
    const struct {
        std::vector<std::string> plan;
        int32_t rc;
        std::size_t replaces;
    } cases[] = {
        {{}, 0, 1},
        {{"1445 rc=9916", "1445 rc=9916"}, 0, 3},
        {{"1445 rc=9916", "1445 rc=9916", "1445 rc=9916"}, LS_RC_OS_RESULT, 3},
    };
    for (const auto &c : cases) {
        standIns_.ForgetOrders();
        ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(100, 'o')))).rc, 0);
        ASSERT_EQ(Commit(), 0);
        Plan(c.plan);
        const std::string fresh = Bytes(200, 'n');
        part::Store replace = Part(kDoc, fresh);
        replace.type = '3';
        const Reply r = One(part::EncodeStore(replace));
        EXPECT_EQ(r.rc, c.rc) << c.plan.size();
        EXPECT_EQ(OsOrders("1445").size(), c.replaces) << c.plan.size();
        Row row;
        ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
        if (c.rc == 0) {
            EXPECT_EQ(r.osResult, 0);
            const auto deletes = OsOrders("1123");
            ASSERT_EQ(deletes.size(), 1u);
            EXPECT_EQ(deletes[0].find(Blob(kDoc, "TIFF")), std::string::npos) << "the temporary object goes";
            EXPECT_EQ(row.length, 200);
            EXPECT_EQ(row.flags, part::kFlagManaged);
            ASSERT_EQ(Commit(), 0);
            EXPECT_EQ(Object(kDoc, "TIFF"), fresh);
        } else {
            EXPECT_EQ(r.osResult, 9916);
            // The failed replace is still pending in this unit of work.
            EXPECT_EQ(One(part::EncodeStore(replace)).rc, LS_RC_ST_PENDING);
            EXPECT_EQ(Commit('0'), LS_RC_ROLLED_BACK);
            ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
            EXPECT_EQ(row.length, 100);
            EXPECT_EQ(row.flags, part::kFlagManaged);
            EXPECT_EQ(Object(kDoc, "TIFF"), Bytes(100, 'o'));
        }
        LdbDeleteParts(s, kDoc, "TIFF    ", 1);
        ASSERT_EQ(LdbCommit(), 0);
    }
}

// The record of unsettled units keeps a replace's new change stamp; a record
// made before it kept one gets the column at a child's start, and its old
// lines read as naming none.
TEST_P(Documents, TheRecordKeepsAReplacesNewStampAndAnOlderRecordGetsIt)
{
    ASSERT_EQ(kqz::sql::ExecuteImmediate("DROP TABLE KQZUNSETTLED"), 0);
    ASSERT_EQ(kqz::sql::ExecuteImmediate(
                  "CREATE TABLE KQZUNSETTLED (OWNER INTEGER NOT NULL, UNITNUM INTEGER NOT NULL, OBJSERVCODE SMALLINT "
                  "NOT NULL, SEQNUM INTEGER NOT NULL, CHANGEKIND SMALLINT NOT NULL, ITEMID CHAR(16) NOT NULL, "
                  "REPTYPE CHAR(8) NOT NULL, PARTNUM INTEGER NOT NULL, COLLNAME VARCHAR(44) NOT NULL, OLDLEN INTEGER "
                  "NOT NULL, OLDFLAGS SMALLINT NOT NULL, OLDCHANGED CHAR(26) NOT NULL, OLDLOC VARCHAR(98) NOT NULL, "
                  "OWNNAME SMALLINT NOT NULL, OBJECTNAME CHAR(44) NOT NULL, OBJECTKEY CHAR(44) NOT NULL, DISCARDFLAGS "
                  "SMALLINT NOT NULL, PRIMARY KEY(OWNER, UNITNUM, OBJSERVCODE, SEQNUM))"),
              0);
    ASSERT_EQ(kqz::sql::ExecuteImmediate("INSERT INTO KQZUNSETTLED VALUES (1, 2, 3, 0, 1, 'ITEM', 'TIFF', 1, 'C', 10, "
                                         "2, '2026-01-01-00.00.00.000000', 'L', 0, 'O', 'K', 0)"),
              0);
    ASSERT_EQ(kqz::sql::Commit(), 0);
    ASSERT_EQ(LdbEnsureUnsettledTable(s), 0);
    EXPECT_EQ(LdbEnsureUnsettledTable(s), 0) << "a second time finds it";
    LDB_UNSETTLED row{};
    row.lOwner = 1;
    row.lUnit = 2;
    row.sObjServ = 3;
    row.lSeq = 1;
    row.sKind = LDB_UNSETTLED_REPLACED;
    std::strcpy(row.szItemId, kDoc);
    std::strcpy(row.szRepType, "TIFF    ");
    std::strcpy(row.szNewChanged, "2027-02-03-04.05.06.000007");
    ASSERT_EQ(LdbInsertUnsettled(s, &row), 0);
    ASSERT_EQ(LdbCommit(), 0);
    std::vector<std::string> stamps;
    LDB_UNSETTLED read{};
    int32_t sql = LdbFetchUnsettledChanges(s, 1, 1, 2, 3, &read);
    while (sql == 0 && (sql = LdbFetchUnsettledChanges(s, 2, 1, 2, 3, &read)) == 0) {
        std::string stamp(read.szNewChanged, strnlen(read.szNewChanged, sizeof read.szNewChanged));
        stamp.erase(stamp.find_last_not_of(' ') + 1);
        stamps.push_back(stamp);
    }
    (void)LdbFetchUnsettledChanges(s, 3, 1, 2, 3, &read);
    EXPECT_EQ(sql, kqz::sql::kNotFound);
    EXPECT_EQ(stamps, (std::vector<std::string>{"", "2027-02-03-04.05.06.000007"}));
    ASSERT_EQ(LdbDeleteUnsettled(s, 1, 2, 3, -1), 0);
    ASSERT_EQ(LdbCommit(), 0);
}

// A replace whose order to the server got no answer (the server ended with
// it): the server may have replaced the content all the same, so the unit is
// doomed; the client's commit is refused and rolled back, and the part keeps
// its row as it was, without the pending mark that would hold it from every
// later replace.
TEST_P(Documents, AReplaceWithoutAnAnswerDoomsItsUnit)
{
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(100, 'o')))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    Row before;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", before));
    Plan({"1445 die"});
    part::Store replace = Part(kDoc, Bytes(200, 'n'));
    replace.type = '3';
    EXPECT_EQ(One(part::EncodeStore(replace)).rc, LS_RC_OS_RECEIVE);
    EXPECT_EQ(Commit(), LS_RC_DOOMED);
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.length, 100);
    EXPECT_EQ(row.flags, part::kFlagManaged) << "the part is left pending";
    EXPECT_EQ(row.changed, before.changed);
}

// Each change of a part gets a stamp of its own, also within one long
// session: a client holding an older stamp is refused, one holding the
// current stamp or none is not.
TEST_P(Documents, ReplaceRefusesAClientHoldingAnOlderStamp)
{
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(10, 'a')))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    Row first, second;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", first));
    part::Store replace = Part(kDoc, Bytes(20, 'b'));
    replace.type = '3';
    replace.changed = first.changed;
    ASSERT_EQ(One(part::EncodeStore(replace)).rc, 0);
    ASSERT_EQ(Commit(), 0);
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", second));
    EXPECT_NE(second.changed, first.changed);
    EXPECT_NE(second.changed, std::string(s->control.achTimestamp, 26)) << "not the session's logon stamp";
    part::Store stale = Part(kDoc, Bytes(30, 'c'));
    stale.type = '3';
    stale.changed = first.changed;
    EXPECT_EQ(One(part::EncodeStore(stale)).rc, LS_RC_ST_CHANGED);
    ASSERT_EQ(Commit('0'), LS_RC_ROLLED_BACK);
    // The client refused is sent the part by a retrieve, and then holds the current stamp.
    const Reply got = One(part::EncodeRetrieve(Get(kDoc)));
    ASSERT_EQ(got.rc, 0);
    EXPECT_EQ(got.bytes.substr(part::kRrChanged, 26), second.changed);
    stale.changed = "";
    EXPECT_EQ(One(part::EncodeStore(stale)).rc, 0) << "blanks skip the check";
    ASSERT_EQ(Commit(), 0);
    // A refused replace leaves no mark on the part, even when its unit of work commits.
    stale.changed = first.changed;
    EXPECT_EQ(One(part::EncodeStore(stale)).rc, LS_RC_ST_CHANGED);
    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(One(part::EncodeRetrieve(Get(kDoc))).rc, 0);
}

// A foreign part lives outside the object servers: no traffic, its name is
// its location; what may not be done with one is refused before anything.
TEST_P(CatalogueOnly, ForeignPartsAndRefusedStores)
{
    part::Store f;
    f.item = kDoc;
    f.rep = "FOREIGN";
    f.foreign = '1';
    f.foreignName = std::string(98, 'f');
    ASSERT_EQ(One(part::EncodeStore(f)).rc, 0) << "98 characters, length word 100";
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "FOREIGN", row));
    EXPECT_EQ(row.flags, part::kFlagForeign);
    EXPECT_EQ(row.location, f.foreignName);
    EXPECT_EQ(row.os, 0);
    EXPECT_TRUE(OsOrders().empty());
    EXPECT_EQ(One(part::EncodeRetrieve(Get(kDoc, "FOREIGN"))).rc, LS_RC_PART_FOREIGN);
    ASSERT_EQ(Commit(), 0);

    part::Store replaceForeign = f;
    replaceForeign.type = '3';
    part::Store emptyReplace = Part(kDoc, "");
    emptyReplace.type = '3';
    part::Store badType = Part(kDoc, "x");
    badType.type = '4';
    part::Store exists = f;
    const struct {
        const char *what;
        part::Store order;
        int32_t rc;
    } cases[] = {
        {"replace of a foreign part", replaceForeign, LS_RC_ST_FOREIGN_TYPE},
        {"replace with length 0", emptyReplace, LS_RC_ST_EMPTY_REPLACE},
        {"store type 4", badType, LS_RC_ST_TYPE},
        {"an existing part", exists, LS_RC_ST_PART_EXISTS},
    };
    for (const auto &c : cases) {
        const Reply r = One(part::EncodeStore(c.order));
        EXPECT_EQ(r.rc, c.rc) << c.what;
        EXPECT_EQ(r.code, 1621) << c.what;
        ASSERT_EQ(Commit('0'), LS_RC_ROLLED_BACK);
    }
    EXPECT_TRUE(OsOrders().empty());

    // One character more than a foreign name may have: refused by the handler itself.
    part::Store tooLong = f;
    tooLong.part = 2;
    tooLong.foreignName = std::string(99, 'g');
    const std::string order = part::EncodeStore(tooLong);
    uint8_t reply[part::kStReplyLength + 8];
    void *end = nullptr;
    const auto *o = reinterpret_cast<const uint8_t *>(order.data());
    const uint8_t *foreign = o + part::kBody + part::kStForeignName;
    const uint8_t *desc = foreign + 101 + 1;
    EXPECT_EQ(LLsStore(s, order.data(), foreign, desc, desc + 3, reply, &end), LS_RC_ST_FOREIGN_LENGTH);
    EXPECT_EQ(end, reply + part::kStReplyLength);
    Row none;
    EXPECT_FALSE(ReadRow(kDoc, "FOREIGN", none, 2));
}

// An item checked out by another patron takes no part while the check-out
// lasts; an expired one is removed and the store goes on.
TEST_P(Documents, CheckedOutByAnotherPatron)
{
    const struct {
        const char *expires;
        int32_t rc;
        bool checkoutLeft;
    } cases[] = {
        {"2999-01-01-00.00.00.000000", LS_RC_HELD_BY_ANOTHER, true},
        {"2001-01-01-00.00.00.000000", 0, false},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(LdbInsertCheckedout(s, '0', kDoc2, "SOMEONEELSE", "GROUP1", c.expires), 0);
        ASSERT_EQ(LdbCommit(), 0);
        EXPECT_EQ(One(part::EncodeStore(Part(kDoc2, Bytes(10, 'z')))).rc, c.rc) << c.expires;
        ASSERT_EQ(Commit(), 0);
        char user[27] = {}, group[17] = {}, created[27] = {}, expires[27] = {};
        EXPECT_EQ(LdbSelectCheckedout(s, kDoc2, user, group, created, expires) == 0, c.checkoutLeft) << c.expires;
        Row row;
        EXPECT_EQ(ReadRow(kDoc2, "TIFF", row), c.rc == 0) << c.expires;
        (void)LdbDeleteCheckedoutItem(s, '0', kDoc2);
        (void)LdbDeleteParts(s, kDoc2, "TIFF    ", 1);
        ASSERT_EQ(LdbCommit(), 0);
    }
}

// An object server that answers wrongly or dies fails the store with the
// code of its fault, and the unit of work keeps no part of it.
TEST_P(Documents, ObjectServerFaultsFailTheStore)
{
    const struct {
        const char *plan;
        int32_t rc;
    } cases[] = {
        {"1623 code", LS_RC_OS_REPLY_CODE},
        {"1623 number", LS_RC_OS_ORDER_NUMBER},
        {"1623 rc=5", LS_RC_OS_RESULT},
        {"1623 die", LS_RC_OS_RECEIVE},
    };
    for (const auto &c : cases) {
        Plan({c.plan});
        const Reply r = One(part::EncodeStore(Part(kDoc, Bytes(64, 'd'))));
        EXPECT_EQ(r.rc, c.rc) << c.plan;
        Commit('0');
        Row row;
        EXPECT_FALSE(ReadRow(kDoc, "TIFF", row)) << c.plan;
    }
}

// A child that keeps its sessions stores each unit of work on the one session
// its first unit opened, still ending each unit with its own end-of-transaction
// order there, commit or rollback alike; a kept session whose server has gone
// since is given up for a fresh one without failing the order; and the end of
// the client session (or an idle client) ends the kept session.
TEST_P(Documents, KeptSessionsCarryTheNextUnitsOfWork)
{
    s->fKeepObjServSessions = 1;
    const auto storeOnSession = [&](const char *item, char seed) -> ISOSESSION * {
        EXPECT_EQ(One(part::EncodeStore(Part(item, Bytes(700, seed)))).rc, 0);
        const auto *e = reinterpret_cast<const LS_OBJSERV_CACHE *>(s->pObjServSessions);
        return e ? e->hSession : nullptr;
    };
    ISOSESSION *first = storeOnSession(kDoc, 'a');
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Commit(), 0);
    EXPECT_NE(s->pKeptObjServSessions, nullptr);
    EXPECT_EQ(storeOnSession(kDoc2, 'b'), first);
    EXPECT_EQ(Commit('0'), LS_RC_ROLLED_BACK);
    EXPECT_EQ(storeOnSession(kDoc2, 'c'), first) << "a confirmed rollback keeps the session too";
    ASSERT_EQ(Commit(), 0);
    const auto ends = OsOrders("1145");
    ASSERT_EQ(ends.size(), 3u) << "each unit still ends on the server";
    EXPECT_EQ(ends[1].back(), '0');
    EXPECT_EQ(Object(kDoc2, "TIFF"), Bytes(700, 'c'));

    // The server ends and comes back: the kept session is gone with it.
    standIns_.Stop();
    std::filesystem::remove(standIns_.osDir + "/os-ready");
    std::filesystem::remove(standIns_.daemonDir + "/daemon-ready");
    ASSERT_TRUE(standIns_.Start(root, OS_STANDIN, DAEMON_STANDIN, kObjServer));
    (void)LdbDeleteParts(s, kDoc, "TIFF    ", 1);
    ASSERT_EQ(LdbCommit(), 0);
    const std::string again = Bytes(900, 'd');
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, again))).rc, 0) << "sent again on a fresh session";
    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(Object(kDoc, "TIFF"), again);
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.length, 900);

    LLsEndIdleObjServSessions(s, 60000);
    EXPECT_NE(s->pKeptObjServSessions, nullptr) << "a session used just now is not idle";
    LLsEndObjServSessions(s);
    EXPECT_EQ(s->pKeptObjServSessions, nullptr);
}

// A server that does not confirm the end keeps no session for the next unit.
TEST_P(Documents, AnUnconfirmedEndKeepsNoSession)
{
    s->fKeepObjServSessions = 1;
    Plan({"1145 die"});
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(300, 'u')))).rc, 0);
    EXPECT_EQ(Commit(), LS_RC_OS_RECEIVE);
    EXPECT_EQ(s->pKeptObjServSessions, nullptr);
}

// A rollback tells the server to roll back: neither the row nor the object stays.
TEST_P(Documents, RollbackLeavesNeitherRowNorObject)
{
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(500, 'r')))).rc, 0);
    EXPECT_EQ(Commit('0'), LS_RC_ROLLED_BACK);
    const auto ends = OsOrders("1145");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].back(), '0');
    Row row;
    EXPECT_FALSE(ReadRow(kDoc, "TIFF", row));
    EXPECT_FALSE(standIns_.HasObject(Blob(kDoc, "TIFF")));
}

// A new item and its part in one batch: while the object server takes its
// time over the store, another writer of the library is not held up by the
// item's rows (on SQLite the batch's first write takes the database's write
// lock for the rest of the unit), and the batch ends as it always did.
TEST_P(Documents, AStoreBehindTheItemsRowsLeavesOtherWritersFree)
{
    constexpr const char *kNew = "E1234567F7654321";
    item::StoreItem created;
    created.item = kNew;
    Plan({"1623 wait=1500"});
    int32_t theirs = -1;
    std::thread other([&] {
        for (int i = 0; i < 400 && OsOrders("1623").empty(); ++i)
            DosSleep(10);
        if (StartUsing(kDb, 300) != 0)
            return;
        theirs = ExecuteImmediate("CREATE TABLE KQZTOTHER (A INTEGER)");
        if (theirs == 0)
            theirs = LdbCommit();
        StopUsing();
    });
    const auto r =
        Run({item::EncodeStoreItem(created), part::EncodeStore(Part(kNew, Bytes(700, 'n'))), EndTransaction()});
    other.join();
    EXPECT_EQ(theirs, 0) << "the other writer waited for the object server";
    ASSERT_EQ(r.size(), 3u);
    for (const Reply &reply : r)
        EXPECT_EQ(reply.rc, 0) << reply.code;
    Row row;
    EXPECT_TRUE(ReadRow(kNew, "TIFF", row));
    EXPECT_EQ(OsOrders("1623").size(), 1u);
    EXPECT_EQ(OsOrders("1123").size(), 0u);
    ASSERT_EQ(OsOrders("1145").size(), 1u);
    EXPECT_EQ(OsOrders("1145")[0].back(), '1');
    EXPECT_EQ(Object(kNew, "TIFF"), Bytes(700, 'n'));
}

// A store of a batch that does not get to write its row (an order before it
// failed, or its own checks refused it) leaves the server nothing once the
// unit has ended, whichever way its object-server step was taken.
TEST_P(Documents, AStoreThatWritesNoRowLeavesTheServerNothing)
{
    ASSERT_EQ(LdbInsertCheckedout(s, '0', kDoc2, "SOMEONEELSE", "GROUP1", "2999-01-01-00.00.00.000000"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    const struct {
        const char *what;
        const char *existing; // the item the batch's item order makes: one that exists already fails
        const char *stored;   // the item whose part the batch stores
        int32_t storeRc;
    } cases[] = {
        {"the item order before it failed", kDoc, "G1234567H7654321", LS_RC_NOT_RUN},
        {"the part's item is checked out by another patron", "J1234567K7654321", kDoc2, LS_RC_HELD_BY_ANOTHER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        item::StoreItem created;
        created.item = c.existing;
        const auto r =
            Run({item::EncodeStoreItem(created), part::EncodeStore(Part(c.stored, Bytes(90, 'g'))), EndTransaction()});
        ASSERT_EQ(r.size(), 3u);
        EXPECT_EQ(r[1].rc, c.storeRc);
        Row row;
        EXPECT_FALSE(ReadRow(c.stored, "TIFF", row));
        EXPECT_FALSE(standIns_.HasObject(Blob(c.stored, "TIFF")));
        Commit('0');
    }
}

// The library's record of units not yet confirmed by their object server:
// a committed store whose end the server confirmed leaves none; a unit left
// there by a child that ended is taken back on both sides by the next one
// that settles (a child's start), after being made its own; a live child's
// unit is left to it; and a take-back the server refuses keeps the record
// until a later settle finishes it.
TEST_P(Documents, TheRecordOfUnsettledUnitsIsSettledByAnotherChild)
{
    const auto records = [] {
        Query q(StatementText("SELECT OWNER FROM KQZUNSETTLED"));
        std::vector<int32_t> owners;
        int32_t rc = q.Open();
        while (rc == 0 && (rc = q.Fetch()) == 0) {
            int32_t owner = 0;
            q.GetInt(0, owner);
            owners.push_back(owner);
        }
        q.Close();
        (void)LdbRollback();
        return owners;
    };
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(300, 's')))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    EXPECT_TRUE(records().empty()) << "a confirmed unit keeps no record";
    ASSERT_TRUE(standIns_.HasObject(Blob(kDoc, "TIFF")));

    // The store's unit as a child killed after its commit leaves it.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    LDB_UNSETTLED row{};
    row.lUnit = 7;
    row.sObjServ = 1;
    row.sKind = LDB_UNSETTLED_STORED;
    std::strcpy(row.szItemId, kDoc);
    std::strcpy(row.szRepType, "TIFF    ");
    row.lPart = 1;
    std::strcpy(row.szCollection, "WXN.CLLCT001");
    std::memset(row.achObject, ' ', sizeof row.achObject);
    std::memset(row.achKey, ' ', sizeof row.achKey);
    const auto left = [&](pid_t owner) {
        row.lOwner = static_cast<int32_t>(owner);
        ASSERT_EQ(LdbInsertUnsettled(s, &row), 0);
        ASSERT_EQ(LdbCommit(), 0);
    };
    const size_t discards = OsOrders("1123").size();

    // A unit of a child that still runs is its own to settle.
    ASSERT_NO_FATAL_FAILURE(left(getppid()));
    LLsSettleUnsettledUnits(s);
    EXPECT_EQ(records(), std::vector<int32_t>{static_cast<int32_t>(getppid())});
    EXPECT_EQ(OsOrders("1123").size(), discards);
    ASSERT_EQ(LdbDeleteUnsettled(s, getppid(), 7, 1, -1), 0);
    ASSERT_EQ(LdbCommit(), 0);

    // One of a child that ended, whose take-back the server refuses first.
    ASSERT_NO_FATAL_FAILURE(left(ended));
    Plan({"1123 rc=9929"});
    LLsSettleUnsettledUnits(s);
    EXPECT_EQ(records(), std::vector<int32_t>{static_cast<int32_t>(getpid())}) << "taken over, and kept";
    Row kept;
    EXPECT_TRUE(ReadRow(kDoc, "TIFF", kept)) << "the rows stay while the server keeps the part";
    EXPECT_TRUE(standIns_.HasObject(Blob(kDoc, "TIFF")));
    LLsSettleUnsettledUnits(s);
    EXPECT_TRUE(records().empty());
    EXPECT_EQ(OsOrders("1123").size(), discards + 2);
    EXPECT_EQ(OsOrders("1145").back().back(), '1') << "the take-back's session ends with a commit";
    Row gone;
    EXPECT_FALSE(ReadRow(kDoc, "TIFF", gone));
    EXPECT_FALSE(standIns_.HasObject(Blob(kDoc, "TIFF")));
    std::ifstream rec(root + "/LOG/" LS_RECONCILE_LOG);
    std::vector<std::string> lines;
    for (std::string line; std::getline(rec, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with("|COMMIT|COMMITTED|0|0|||PARTS KEPT")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("|COMMIT|COMMITTED|0|0|||PARTS TAKEN BACK")) << lines[1];
}

// An object server that took a store's commit and ended before it answered,
// and was not there again for the take-back: the library takes its row back
// and keeps the discard of the object the server may have kept, for no child
// in particular. Once the server is back, the next settle discards it; a store
// of the same part in between owns the object, and the settle leaves it.
TEST_P(Documents, AnObjectKeptByAServerThatCouldNotBeReachedIsDiscardedAtTheNextSession)
{
    const auto lines = [] {
        Query q(StatementText("SELECT OWNER, CHANGEKIND FROM KQZUNSETTLED"));
        std::vector<std::pair<int32_t, int16_t>> out;
        int32_t rc = q.Open();
        while (rc == 0 && (rc = q.Fetch()) == 0) {
            int32_t owner = 0, kind = 0;
            q.GetInt(0, owner);
            q.GetInt(1, kind);
            out.emplace_back(owner, static_cast<int16_t>(kind));
        }
        q.Close();
        (void)LdbRollback();
        return out;
    };
    const struct {
        const char *what;
        bool storedAgain;
    } cases[] = {{"settled at the next session", false}, {"stored again first", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(standIns_.osDir + "/plan");
        ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(300, 'k')))).rc, 0);
        Plan({"1145 die"});
        EXPECT_EQ(Commit(), LS_RC_OS_RECEIVE);
        standIns_.Stop();
        Row row;
        EXPECT_FALSE(ReadRow(kDoc, "TIFF", row)) << "the row is taken back";
        ASSERT_TRUE(standIns_.HasObject(Blob(kDoc, "TIFF"))) << "the server kept the unit";
        using Line = std::pair<int32_t, int16_t>;
        EXPECT_EQ(lines(), std::vector<Line>{Line(0, LDB_UNSETTLED_DISCARDED)}) << "the discard waits, nobody's";

        std::filesystem::remove(standIns_.osDir + "/os-ready");
        std::filesystem::remove(standIns_.daemonDir + "/daemon-ready");
        std::filesystem::remove(standIns_.osDir + "/plan");
        ASSERT_TRUE(standIns_.Start(root, OS_STANDIN, DAEMON_STANDIN, kObjServer));
        const std::string again = Bytes(400, 'a');
        if (c.storedAgain) {
            ASSERT_EQ(One(part::EncodeStore(Part(kDoc, again))).rc, 0);
            ASSERT_EQ(Commit(), 0) << "the end of the transaction settles the server's left units";
        } else {
            LLsSettleUnsettledUnits(s);
        }
        EXPECT_TRUE(lines().empty());
        EXPECT_EQ(ReadRow(kDoc, "TIFF", row), c.storedAgain);
        EXPECT_EQ(standIns_.HasObject(Blob(kDoc, "TIFF")), c.storedAgain);
        if (c.storedAgain) {
            EXPECT_EQ(Object(kDoc, "TIFF"), again);
            EXPECT_EQ(row.length, 400);
        }
        (void)LdbDeleteParts(s, kDoc, "TIFF    ", 1);
        ASSERT_EQ(LdbCommit(), 0);
        std::filesystem::remove(standIns_.osDir + "/objects/" + Blob(kDoc, "TIFF"));
    }
}

// A retrieve by a name is checked against the item the name resolves to,
// whatever item id the order carries: type "3" answers the item found and the
// time, and reads no part.
TEST_P(CatalogueOnly, RetrieveByNameIsCheckedOnTheItemFound)
{
    constexpr const char *kOpen = "G1234567H7654321", *kHidden = "E1234567F7654321";
    // A reader whose list grants it retrieve on one item; the other item's list has no entries.
    ASSERT_EQ(InsertPrivDef(s, 14, {55}, "READER", "r"), 0);
    ASSERT_EQ(LdbInsertPatrons(s, 7, "READER", Enciphered("reader").c_str(), 0, 14, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"),
              0);
    ASSERT_EQ(LdbInsertNewACLCode(s, 50, "READABLE"), 0);
    ASSERT_EQ(LdbInsertNewACLRecord(s, 50, 7, 3, 14), 0);
    ASSERT_EQ(LdbInsertNewACLCode(s, 77, "EMPTYACL"), 0);
    for (const auto &[item, acl, name] : {std::tuple{kOpen, 50, "open"}, std::tuple{kHidden, 77, "hidden"}}) {
        ASSERT_EQ(LdbInsertItems(s, item, "Top Folder", 1, 0, 0, acl, 0, 0, nullptr, nullptr,
                                 "2026-01-01-00.00.00.000000", 0, 0x12, name),
                  0);
        Query q(StatementText("INSERT INTO QDTNAMES (ItemID, UserID, Changed, Name, Directory) "
                              "VALUES (?, ?, CURRENT TIMESTAMP, ?, ?)"));
        q.BindChar(1, item, 16);
        q.BindInt(2, 7);
        q.BindVarchar(3, name);
        q.BindVarchar(4, "MYDIR");
        ASSERT_EQ(q.Execute(), 0);
    }
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    Commit();
    auto reader = OtherSession();
    LS_SESSION_DATA *const admin = s;
    s = reader.get();
    ASSERT_EQ(One(Connect("READER", "reader", "W7")).rc, 0);
    const int32_t refused = One(part::EncodeRetrieve(Get(kHidden, "TIFF", '3'))).rc;
    EXPECT_NE(refused, 0) << "the hidden item is refused by id";
    EXPECT_EQ(One(part::EncodeRetrieve(Get(kOpen, "TIFF", '3'))).rc, 0);

    const struct {
        uint16_t code;
        const char *name;   // the item's name (1534) or the patron's name for it (1523)
        const char *itemAt; // the item id the order carries besides
        int32_t rc;
        const char *found;
    } cases[] = {
        {1534, "hidden", kOpen, refused, nullptr},
        {1523, "hidden", kOpen, refused, nullptr},
        {1534, "open", kHidden, 0, kOpen},
        {1523, "open", kHidden, 0, kOpen},
        {1534, "nothing", kOpen, LS_RC_ROW_MISSING, nullptr},
    };
    for (const auto &c : cases) {
        part::Retrieve v = Get(c.itemAt, "TIFF", '3');
        v.code = c.code;
        if (c.code == 1534) {
            v.itemName = c.name;
        } else {
            v.name = c.name;
            v.directory = "MYDIR";
        }
        const Reply r = One(part::EncodeRetrieve(v));
        EXPECT_EQ(r.rc, c.rc) << c.code << " " << c.name;
        EXPECT_EQ(r.code, c.code == 1534 ? 1543 : 1532);
        if (c.found) {
            EXPECT_EQ(r.bytes.substr(part::kRrItem, 16), c.found);
            EXPECT_NE(r.bytes.substr(part::kRrNow, 18), part::kPutTimestamp);
            EXPECT_EQ(r.bytes.substr(part::kRrChanged, 18), part::kPutTimestamp) << "no part was read";
        } else {
            EXPECT_EQ(r.bytes.substr(part::kRrItem, 16), c.itemAt) << "nothing of the item found is answered";
        }
        Commit(c.rc == 0 ? '1' : '0');
    }
    EXPECT_TRUE(OsOrders().empty());
    LLsEndObjServSessions(s);
    s = admin;
}

// The server's codes that a retrieve of type "1" or "2" takes as success, and
// what every other code gives: the stand-in answers each code as planned,
// and another reply code or order number, which no real server sends.
TEST_P(Documents, RetrieveTakesTheServersDiscardedAnswersByType)
{
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(40, 'k')))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    const struct {
        char type;
        const char *plan;
        int32_t rc;
    } cases[] = {
        {'1', "1545 rc=9936", 0},
        {'2', "1545 rc=9936", LS_RC_OS_RESULT},
        {'2', "1545 rc=9937", 0},
        {'1', "1545 rc=9937", LS_RC_OS_RESULT},
        {'0', "1545 rc=9936", LS_RC_OS_RESULT},
        {'1', "1545 code", LS_RC_OS_REPLY_CODE},
        {'1', "1545 number", LS_RC_OS_ORDER_NUMBER},
    };
    for (const auto &c : cases) {
        Plan({c.plan});
        const Reply r = One(part::EncodeRetrieve(Get(kDoc, "TIFF", c.type)));
        EXPECT_EQ(r.rc, c.rc) << c.type << " " << c.plan;
        if (c.rc == LS_RC_OS_RESULT) {
            EXPECT_EQ(r.osResult, std::atoi(c.plan + 8)) << "the server's code at 56";
        }
        Commit(c.rc == 0 ? '1' : '0');
    }
}

// A part the object server knows by a name of its own is asked for and
// replaced under that name.
TEST_P(Documents, APartKnownByAForeignObjectNameIsAddressedByIt)
{
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(40, 'k')))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    ASSERT_NO_FATAL_FAILURE(KnownByForeignName(kDoc, "THEIR.OWN.NAME"));
    Row row;
    One(part::EncodeRetrieve(Get(kDoc)));
    Commit();
    const auto retrieves = OsOrders("1545");
    ASSERT_EQ(retrieves.size(), 1u);
    EXPECT_NE(retrieves[0].find(" THEIR.OWN.NAME "), std::string::npos) << retrieves[0];
    part::Store replace = Part(kDoc, Bytes(60, 'm'));
    replace.type = '3';
    ASSERT_EQ(One(part::EncodeStore(replace)).rc, 0);
    const auto replaces = OsOrders("1445");
    ASSERT_EQ(replaces.size(), 1u);
    EXPECT_NE(replaces[0].find(" 60 THEIR.OWN.NAME "), std::string::npos) << "the target: " << replaces[0];
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.flags, part::kFlagManaged | part::kFlagForeignName) << "the mark stays";
}

// What a store takes from its optional fields: a named collection, a
// description, and values only behind their flags; bad lengths are refused by
// the handler before anything is read.
TEST_P(Documents, OptionalFieldsOfAStore)
{
    part::Store v = Part(kDoc, Bytes(30, 'o'));
    v.collDefault = '0';
    char coll[45] = {};
    ASSERT_EQ(LdbSelectCollectionByCode(s, 1, 1, coll), 0);
    v.collection = coll;
    v.descFlag = '1';
    v.description = "the first page";
    v.contentFlag = '1';
    v.content = 7;
    v.aff = 9; // not flagged: stored as 0
    ASSERT_EQ(One(part::EncodeStore(v)).rc, 0);
    char changed[27] = {}, loc[100] = {};
    int16_t os = 0, collCode = 0, flags = 0, content = -1, aff = -1;
    int32_t seq = -1;
    ASSERT_EQ(LdbSelectParts1(s, kDoc, "TIFF    ", 1, changed, &os, &collCode, &flags, loc, &content, &aff, &seq), 0);
    EXPECT_EQ(collCode, 1);
    EXPECT_EQ(content, 7);
    EXPECT_EQ(aff, 0);
    EXPECT_EQ(seq, 0);
    Query q(StatementText("SELECT PARTDESCR FROM QDTPARTS WHERE ITEMID = ?"));
    q.BindChar(1, kDoc, 16);
    char descr[201] = {};
    ASSERT_EQ(q.SelectOne(), 0);
    ASSERT_EQ(q.GetVarchar(0, descr, sizeof descr), 0);
    EXPECT_STREQ(descr, "the first page");
    const auto stores = OsOrders("1623");
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_NE(stores[0].find(std::string(" ") + coll + " "), std::string::npos) << stores[0];
    ASSERT_EQ(Commit('0'), LS_RC_ROLLED_BACK);

    // The handler's own length checks, each behind its flag.
    const struct {
        const char *what;
        char descFlag, collDefault;
        uint16_t descWord, collWord;
        APIRET rc;
    } cases[] = {
        {"description of 201", '1', '1', 203, 2, LS_RC_ST_DESC_LENGTH},
        {"description not read", '0', '1', 203, 2, 0},
        {"collection of 45", '0', '0', 2, 47, LS_RC_ST_COLL_LENGTH},
        {"empty length word", '1', '1', 1, 2, LS_RC_ST_DESC_LENGTH},
    };
    for (const auto &c : cases) {
        part::Store w = Part(kDoc2, "");
        w.descFlag = c.descFlag;
        w.collDefault = c.collDefault;
        const std::string order = part::EncodeStore(w);
        uint8_t desc[4], collection[4];
        kqz::field::Put16(desc, c.descWord);
        kqz::field::Put16(collection, c.collWord);
        uint8_t reply[part::kStReplyLength + 8];
        void *end = nullptr;
        const uint8_t *foreign = reinterpret_cast<const uint8_t *>(order.data()) + part::kBody + part::kStForeignName;
        EXPECT_EQ(LLsStore(s, order.data(), foreign, desc, collection, reply, &end), c.rc) << c.what;
        (void)LdbRollback();
    }
}

// The part statements' answers where they matter to their callers.
TEST_P(CatalogueOnly, PartStatementsAnswerAsTheirCallersExpect)
{
    int16_t count = -1;
    EXPECT_EQ(LdbSelectItemPartsCount(s, kDoc2, &count), 0);
    EXPECT_EQ(count, 0);
    const char *stamp = "2026-02-03-04.05.06.000007";
    ASSERT_EQ(LdbInsertParts(s, kDoc2, "TIFF    ", 3, 10, 1, stamp, stamp, 1, 1, 2, 0, 0, 0, "DOCSSMANAGED", ""), 0);
    EXPECT_EQ(LdbInsertParts(s, kDoc2, "TIFF    ", 3, 10, 1, stamp, stamp, 1, 1, 2, 0, 0, 0, "DOCSSMANAGED", ""),
              kDuplicateKey);
    (void)LdbRollback();
    ASSERT_EQ(LdbInsertParts(s, kDoc2, "TIFF    ", 3, 10, 1, stamp, stamp, 1, 1, 2, 0, 0, 0, "DOCSSMANAGED", ""), 0);
    EXPECT_EQ(LdbSelectPart(s, kDoc2, "TIFF    ", 3), 0);
    EXPECT_EQ(LdbSelectPart(s, kDoc2, "TIFF    ", 4), kNotFound);
    EXPECT_EQ(LdbSelectItemPartsCount(s, kDoc2, &count), 0);
    EXPECT_EQ(count, 1);

    // The narrow reads take their columns from the one row, and miss as the row does.
    ASSERT_EQ(LdbInsertParts(s, kDoc2, "TIFF    ", 5, 20, 1, stamp, stamp, 1, 1, 6, 0, 0, 0, "ELSEWHERE", ""), 0);
    int32_t length = 0, lowest = 0;
    int16_t os = 0, coll = 0, flags = 0;
    char loc[100] = {};
    ASSERT_EQ(LdbSelectParts3(s, kDoc2, "TIFF    ", 5, &length, &os, &coll, &flags, loc), 0);
    EXPECT_EQ(length, 20);
    EXPECT_EQ(flags, 6);
    EXPECT_STREQ(loc, "ELSEWHERE");
    os = coll = flags = 0;
    ASSERT_EQ(LdbSelectPartsSmsCodeAndFlags(s, kDoc2, "TIFF    ", 3, &os, &coll, &flags), 0);
    EXPECT_EQ(os, 1);
    EXPECT_EQ(coll, 1);
    EXPECT_EQ(flags, 2);
    os = 0;
    ASSERT_EQ(LdbSelectPartsObjAndLoc(s, kDoc2, "TIFF    ", 3, &os, loc), 0);
    EXPECT_EQ(os, 1);
    EXPECT_STREQ(loc, "DOCSSMANAGED");
    EXPECT_EQ(LdbSelectParts3(s, kDoc2, "TIFF    ", 4, &length, &os, &coll, &flags, loc), kNotFound);
    EXPECT_EQ(LdbSelectPartsSmsCodeAndFlags(s, kDoc2, "TIFF    ", 4, &os, &coll, &flags), kNotFound);
    EXPECT_EQ(LdbSelectPartsObjAndLoc(s, kDoc2, "TIFF    ", 4, &os, loc), kNotFound);
    ASSERT_EQ(LdbSelectPartsMinPartNum(s, kDoc2, "TIFF    ", &lowest), 0);
    EXPECT_EQ(lowest, 3);
    EXPECT_EQ(LdbSelectPartsMinPartNum(s, kDoc2, "GIF     ", &lowest), kqz::sql::kNullWithoutIndicator);
    EXPECT_EQ(LdbDeleteParts(s, kDoc2, "TIFF    ", 5), 0);

    Row row;
    ASSERT_TRUE(ReadRow(kDoc2, "TIFF", row, 3));
    EXPECT_EQ(row.changed, stamp);
    EXPECT_EQ(LdbUpdateParts2(s, kDoc2, "TIFF    ", 9, 1, 2, stamp), kNotFound);
    EXPECT_EQ(LdbDeleteParts(s, kDoc2, "TIFF    ", 3), 0);
    EXPECT_EQ(LdbDeleteParts(s, kDoc2, "TIFF    ", 3), kNotFound);
    (void)LdbRollback();
}

INSTANTIATE_TEST_SUITE_P(Backends, Documents, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, CatalogueOnly, KQZ_DB_BACKENDS, BackendName);

// A second object server, its own collection, and whether it is a cache.
class TwoServers : public Documents {
protected:
    void AddServer(int16_t flags)
    {
        ASSERT_EQ(LdbInsertObjectServer(s, 2, kSecond, "SYS2", "TXN2", "HLQ2", 1, nullptr, flags, "0", 0, ""), 0);
        ASSERT_EQ(LdbInsertSMSCollectionName(s, 2, 2, 1, nullptr, "SECOND.COLL"), 0);
        ASSERT_EQ(LdbInsertSMSCollectionName(s, 1, 3, 1, nullptr, "OTHER.COLL"), 0);
        ASSERT_EQ(LdbCommit(), 0);
        ASSERT_TRUE(standIns_.StartServer(root, OS_STANDIN, kSecond));
    }
    std::vector<std::string> SecondOrders(const std::string &code)
    {
        std::vector<std::string> out;
        std::ifstream in(root + "/" + kSecond + "/orders.log");
        for (std::string line; std::getline(in, line);)
            if (line.rfind(code + " ", 0) == 0)
                out.push_back(line);
        return out;
    }
    std::string SecondObject(const char *item, const char *rep)
    {
        std::ifstream in(root + "/" + kSecond + "/objects/" + Blob(item, rep), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static constexpr const char *kSecond = "CACHESRV";
};

// A move has the source server copy the part to the target, points the row
// at the target and deletes the source copy; a part without content only
// changes its row; another collection of the same server is refused.
TEST_P(TwoServers, AMoveCopiesRepointsAndDeletesTheSource)
{
    ASSERT_NO_FATAL_FAILURE(AddServer(0));
    const std::string bytes = Bytes(3000, 'v');
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, bytes))).rc, 0);
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc2, ""))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    part::Retrieve move = Get(kDoc, "TIFF", '0');
    move.code = kqz::ls::Wire(kqz::ls::OrderCode::kMoveBlobs);
    move.targetServer = kSecond;
    move.targetCollection = "SECOND.COLL";
    const Reply r = One(part::EncodeRetrieve(move));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 1243);
    const auto moves = OsOrders("1245");
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NE(moves[0].find(std::string(" ") + kSecond + " 1"), std::string::npos) << moves[0];
    const auto deletes = OsOrders("1123");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_NE(deletes[0].find(Blob(kDoc, "TIFF")), std::string::npos) << "the source copy goes";
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.os, 2);
    EXPECT_EQ(row.coll, 2);
    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(SecondObject(kDoc, "TIFF"), bytes);
    EXPECT_FALSE(standIns_.HasObject(Blob(kDoc, "TIFF")));

    standIns_.ForgetOrders();
    move.item = kDoc2;
    ASSERT_EQ(One(part::EncodeRetrieve(move)).rc, 0);
    ASSERT_TRUE(ReadRow(kDoc2, "TIFF", row));
    EXPECT_EQ(row.os, 2);
    EXPECT_EQ(row.flags, part::kFlagManaged | part::kFlagNoContent);
    EXPECT_TRUE(OsOrders().empty()) << "nothing to move";
    ASSERT_EQ(Commit(), 0);

    move.targetServer = kObjServer;
    move.targetCollection = "OTHER.COLL";
    move.item = kDoc;
    ASSERT_EQ(One(part::EncodeRetrieve(move)).rc, 0) << "back to the first server";
    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(One(part::EncodeRetrieve(move)).rc, 7315) << "another collection of the same server";
}

// With the cache on, a part the patron's cache server lacks is delivered from
// its own server and then copied to the cache, which answers the next
// retrieve; the cache server is not told the end of the unit for the copy.
TEST_P(TwoServers, TheCacheServerAnswersOnceItHasACopy)
{
    ASSERT_NO_FATAL_FAILURE(AddServer(0x01));
    const std::string bytes = Bytes(2000, 'c');
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, bytes))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    s->control.flControlFlags |= 0x02;
    s->patron.sDefaultObjServer = 2;
    s->patron.sDefaultCollection = 2;
    standIns_.ForgetOrders();

    ASSERT_EQ(One(part::EncodeRetrieve(Get(kDoc))).rc, 0);
    EXPECT_EQ(Delivered(kDoc, "TIFF"), bytes);
    auto asked = SecondOrders("1545");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find(" 7000 "), std::string::npos) << asked[0];
    ASSERT_EQ(OsOrders("1545").size(), 1u) << "delivered from its own server";
    const auto copies = OsOrders("1245");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_NE(copies[0].find(std::string(" ") + kSecond + " 0"), std::string::npos) << "without waiting";
    ASSERT_EQ(Commit(), 0);
    EXPECT_TRUE(SecondOrders("1145").empty()) << "the cache is not told for its copy";
    EXPECT_EQ(OsOrders("1145").size(), 1u);
    EXPECT_EQ(SecondObject(kDoc, "TIFF"), bytes);

    std::filesystem::remove(standIns_.daemonDir + "/" + Blob(kDoc, "TIFF").substr(0, 41));
    ASSERT_EQ(One(part::EncodeRetrieve(Get(kDoc))).rc, 0);
    EXPECT_EQ(SecondOrders("1545").size(), 2u);
    EXPECT_EQ(OsOrders("1545").size(), 1u) << "the cache answered";
    EXPECT_EQ(Delivered(kDoc, "TIFF"), bytes);
    EXPECT_EQ(Commit(), 0);
}

// The cache-copy option copies the part into the cache and waits for it,
// without sending it to the client; a copy made without waiting never
// changes the retrieve's answer, whatever the server says to it (the
// stand-in refuses the copy as planned).
TEST_P(TwoServers, CacheCopiesWithAndWithoutWaiting)
{
    ASSERT_NO_FATAL_FAILURE(AddServer(0x01));
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(700, 'w')))).rc, 0);
    ASSERT_EQ(One(part::EncodeStore(Part(kDoc2, Bytes(800, 'y')))).rc, 0);
    ASSERT_EQ(Commit(), 0);
    s->control.flControlFlags |= 0x02;
    s->patron.sDefaultObjServer = 2;
    s->patron.sDefaultCollection = 2;
    standIns_.ForgetOrders();

    Plan({"1245 rc=5"});
    EXPECT_EQ(One(part::EncodeRetrieve(Get(kDoc, "TIFF", '5'))).rc, LS_RC_OS_RESULT) << "waited for";
    EXPECT_TRUE(OsOrders("1545").empty()) << "nothing for the client";
    ASSERT_EQ(OsOrders("1245").size(), 1u);
    EXPECT_NE(OsOrders("1245")[0].find(std::string(" ") + kSecond + " 2"), std::string::npos);
    Commit('0');

    Plan({"1245 rc=5"});
    const Reply r = One(part::EncodeRetrieve(Get(kDoc2)));
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.osResult, 0);
    EXPECT_EQ(OsOrders("1245").size(), 2u);
    EXPECT_EQ(Delivered(kDoc2, "TIFF"), Bytes(800, 'y'));
    Commit();
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoServers, KQZ_DB_BACKENDS, BackendName);

// Where parts live: the location orders an object server sends and the
// storage-information orders a client sends, over a stored part of kDoc, a
// part of kDoc2 without content and a foreign one, and the second server
// (whose flag bit 0 is set) with its collections.
class Locations : public TwoServers {
protected:
    void SetUp() override
    {
        TwoServers::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(AddServer(LS_OBJSERV_FLAG_STAMP));
        ASSERT_EQ(One(part::EncodeStore(Part(kDoc, Bytes(100, 'l')))).rc, 0);
        ASSERT_EQ(One(part::EncodeStore(Part(kDoc2, ""))).rc, 0);
        part::Store foreign;
        foreign.item = kDoc2;
        foreign.rep = "FOREIGN";
        foreign.foreign = '1';
        foreign.foreignName = "ELSEWHERE";
        ASSERT_EQ(One(part::EncodeStore(foreign)).rc, 0);
        ASSERT_EQ(Commit(), 0);
        ASSERT_TRUE(ReadRow(kDoc, "TIFF", stored_));
        standIns_.ForgetOrders();
    }
    Reply Locate(const std::string &object, const std::string &server, const std::string &coll, uint16_t mark = 0)
    {
        return One(loc::EncodeLocation({object, server, coll, mark}));
    }
    static loc::Storage Storage(const char *item, const std::string &rep = "TIFF")
    {
        loc::Storage v;
        v.item = item;
        v.rep = rep;
        return v;
    }
    // One order in a session of another patron, whose unit of work is rolled back.
    Reply As(const char *patron, const char *password, const std::string &order)
    {
        auto other = OtherSession();
        LS_SESSION_DATA *const admin = s;
        s = other.get();
        Reply r;
        const Reply logon = One(Connect(patron, password, "W9"));
        EXPECT_EQ(logon.rc, 0) << patron;
        if (logon.rc == 0) {
            r = One(order);
            Commit('0');
        }
        LLsEndObjServSessions(s);
        s = admin;
        return r;
    }
    static uint16_t Mark(const Reply &r) { return kqz::field::Get16(Body(r) + offsetof(LS_ORDER_HEADER, usReserved)); }
    static const uint8_t *Body(const Reply &r) { return reinterpret_cast<const uint8_t *>(r.bytes.data()); }
    Row stored_;
};

// A location order points the part's row at the named server and collection
// with a fresh stamp and tells no object server anything; the part is found
// by its blob name or by the server's own name for it, and what cannot be
// found or is not an object server's is refused with the row left alone.
TEST_P(Locations, ALocationOrderRepointsTheRowOnly)
{
    const Reply r = Locate(Blob(kDoc, "TIFF"), kSecond, "SECOND.COLL");
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 2212);
    EXPECT_EQ(r.bytes.size(), LS_GENERIC_REPLY_LENGTH);
    EXPECT_EQ(Mark(r), 1) << "the server the part was on";
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.os, 2);
    EXPECT_EQ(row.coll, 2);
    EXPECT_EQ(row.location, "DOCSSMANAGED");
    EXPECT_GT(row.changed, stored_.changed);
    EXPECT_NE(row.changed, std::string(s->control.achTimestamp, 26));
    ASSERT_EQ(Commit(), 0);
    EXPECT_TRUE(OsOrders().empty());
    EXPECT_TRUE(SecondOrders("1145").empty()) << "no server took part";

    ASSERT_EQ(NameForeign(kDoc, "THEIR.OWN.NAME"), 0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(Locate("THEIR.OWN.NAME", kObjServer, "OTHER.COLL").rc, 0);
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.os, 1);
    EXPECT_EQ(row.coll, 3);
    ASSERT_EQ(Commit(), 0);

    const struct {
        const char *what;
        std::string object, server, coll;
        int32_t rc;
    } cases[] = {
        {"neither a blob name nor a foreign name", "NO.SUCH.NAME", kSecond, "SECOND.COLL", LS_RC_LOC_UNKNOWN_NAME},
        {"a blob name of no part", Blob(kDoc, "GIF"), kSecond, "SECOND.COLL", LS_RC_ROW_MISSING},
        {"a foreign part", Blob(kDoc2, "FOREIGN"), kSecond, "SECOND.COLL", LS_RC_PART_FOREIGN},
        {"an unknown server", Blob(kDoc, "TIFF"), "NOSUCHSERVER", "SECOND.COLL", LS_RC_OS_SERVER_READ},
        {"a collection of another server", Blob(kDoc, "TIFF"), kSecond, "OTHER.COLL", LS_RC_OS_COLLECTION},
    };
    for (const auto &c : cases) {
        const Reply refused = Locate(c.object, c.server, c.coll);
        EXPECT_EQ(refused.rc, c.rc) << c.what;
        EXPECT_EQ(refused.code, 2212) << c.what;
        ASSERT_EQ(Commit('0'), LS_RC_ROLLED_BACK);
        Row after;
        ASSERT_TRUE(ReadRow(kDoc, "TIFF", after));
        EXPECT_EQ(after.changed, row.changed) << c.what;
        EXPECT_EQ(after.os, 1) << c.what;
    }

    // Called directly, each entry reads no further than the order's own length says.
    for (std::string order :
         {loc::EncodeLocation({Blob(kDoc, "TIFF"), kSecond, "SECOND.COLL"}), loc::EncodeStorage(Storage(kDoc))}) {
        LS_ORDER_HEADER oh;
        LsReadOrderHeader(order.data(), &oh);
        const bool location = oh.usCode == 2221;
        kqz::field::Put32(reinterpret_cast<uint8_t *>(order.data()), static_cast<uint32_t>(order.size() - 1));
        uint8_t reply[LS_GENERIC_REPLY_LENGTH] = {};
        EXPECT_EQ(location ? LLsUpdatePartLocation(s, order.data(), reply) : LLsUpdateSMSInfo(s, order.data(), reply),
                  LS_RC_BAD_LENGTHS);
        EXPECT_EQ(kqz::ls::reply::ReturnCode(reply), LS_RC_BAD_LENGTHS);
        LsReadOrderHeader(reply, &oh);
        EXPECT_EQ(oh.usCode, location ? 2212 : 2167);
    }
    EXPECT_TRUE(OsOrders("1856").empty());
}

// The former server may ask (4097 at +8 of the order's header) for the
// session's time stamp: it is answered 4098 and the stamp in the name field
// when its flag bit 0 is set; otherwise +8 names the former server.
TEST_P(Locations, TheFormerServerIsAnsweredTheStampWhenItAsks)
{
    const std::string stamp(s->control.achTimestamp, 26);
    const struct {
        const char *from, *to, *coll;
        uint16_t mark, answered;
        bool stamped;
    } cases[] = {
        {kObjServer, kSecond, "SECOND.COLL", LS_LOC_STAMP_ASKED, 1, false}, // server 1's flags are 0
        {kSecond, kObjServer, "OTHER.COLL", LS_LOC_STAMP_ASKED, LS_LOC_STAMP_GIVEN, true},
        {kObjServer, kSecond, "SECOND.COLL", 0, 1, false},
        {kSecond, kObjServer, "OTHER.COLL", 1, 2, false},
    };
    for (const auto &c : cases) {
        const Reply r = Locate(Blob(kDoc, "TIFF"), c.to, c.coll, c.mark);
        ASSERT_EQ(r.rc, 0) << c.from << " " << c.mark;
        EXPECT_EQ(Mark(r), c.answered) << c.from << " " << c.mark;
        EXPECT_EQ(kqz::ls::reply::Name(Body(r)) == stamp, c.stamped) << c.from << " " << c.mark;
        ASSERT_EQ(Commit(), 0);
    }
}

// A part whose replace is under way in the open unit of work is refused by
// both orders, and neither changes its row or asks its server anything. The
// replace stays under way because the stand-in answers it busy each time.
TEST_P(Locations, APendingUpdateRefusesBothOrders)
{
    Plan({"1445 rc=9916", "1445 rc=9916", "1445 rc=9916"});
    part::Store replace = Part(kDoc, Bytes(50, 'p'));
    replace.type = '3';
    ASSERT_EQ(One(part::EncodeStore(replace)).rc, LS_RC_OS_RESULT);
    const std::size_t sent = OsOrders().size();
    loc::Storage update = Storage(kDoc);
    update.newColl = '1';
    update.collection = "OTHER.COLL";
    EXPECT_EQ(One(loc::EncodeStorage(update)).rc, LS_RC_ST_PENDING);
    EXPECT_EQ(Locate(Blob(kDoc, "TIFF"), kSecond, "SECOND.COLL").rc, LS_RC_ST_PENDING);
    EXPECT_EQ(OsOrders().size(), sent);
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.os, 1);
    EXPECT_EQ(row.coll, 1);
    ASSERT_EQ(Commit('0'), LS_RC_ROLLED_BACK);
}

// The storage values go to the part's server in the order of their layout:
// without the new-collection flag its field is blank and the row stays as it
// was; with it the row names the new collection once the server agreed. The
// server took part in the unit of work and hears its end.
TEST_P(Locations, AStorageUpdateAsksThePartsServerFirst)
{
    loc::Storage values = Storage(kDoc, "tiff");
    values.firstFlag = '1';
    values.first = "MGMT1";
    values.secondFlag = '1';
    values.second = "STOR2";
    values.valueFlag = '1';
    values.value = 365;
    values.collection = "OTHER.COLL"; // not taken: its flag is "0"
    Reply r = One(loc::EncodeStorage(values));
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.code, 2167);
    EXPECT_EQ(r.bytes.size(), LS_GENERIC_REPLY_LENGTH);
    auto updates = OsOrders("1856");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], "1856 1 2 " + Blob(kDoc, "TIFF") + " WXN.CLLCT001 _ STOR2 MGMT1 365");
    Row row;
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.changed, stored_.changed);
    EXPECT_EQ(row.coll, 1);
    ASSERT_EQ(Commit(), 0);
    const auto ends = OsOrders("1145");
    ASSERT_EQ(ends.size(), 1u) << "the server that took the update hears the commit";
    EXPECT_EQ(ends[0].back(), '1');

    loc::Storage move = Storage(kDoc);
    move.newColl = '1';
    move.collection = "OTHER.COLL";
    ASSERT_EQ(One(loc::EncodeStorage(move)).rc, 0);
    updates = OsOrders("1856");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1], "1856 1 2 " + Blob(kDoc, "TIFF") + " WXN.CLLCT001 OTHER.COLL _ _ 0");
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.os, 1);
    EXPECT_EQ(row.coll, 3);
    EXPECT_GT(row.changed, stored_.changed);
    ASSERT_EQ(Commit(), 0);
    EXPECT_EQ(standIns_.Object(Blob(kDoc, "TIFF") + ".sms"), "OTHER.COLL\nSTOR2\nMGMT1\n365\n")
        << "the server kept the values of both updates";

    // A rollback tells the server, which forgets what the unit asked of it.
    move.collection = "WXN.CLLCT001";
    ASSERT_EQ(One(loc::EncodeStorage(move)).rc, 0);
    ASSERT_EQ(Commit('0'), LS_RC_ROLLED_BACK);
    EXPECT_EQ(OsOrders("1145").back().back(), '0');
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.coll, 3);
    EXPECT_EQ(standIns_.Object(Blob(kDoc, "TIFF") + ".sms"), "OTHER.COLL\nSTOR2\nMGMT1\n365\n");

    // With the default flag the item's default collection is taken, not the one named.
    loc::Storage byDefault = Storage(kDoc);
    byDefault.newColl = byDefault.defaultColl = '1';
    byDefault.collection = "SECOND.COLL";
    ASSERT_EQ(One(loc::EncodeStorage(byDefault)).rc, 0);
    EXPECT_EQ(OsOrders("1856").back(), "1856 1 2 " + Blob(kDoc, "TIFF") + " OTHER.COLL WXN.CLLCT001 _ _ 0");
    ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
    EXPECT_EQ(row.coll, 1);
    ASSERT_EQ(Commit(), 0);
}

// Each fault of the server's answer has its code, an answer to another order
// even when it reports success; the row keeps its collection whatever came.
TEST_P(Locations, AStorageUpdateChecksTheServersAnswer)
{
    const struct {
        const char *plan;
        int32_t rc, result;
    } cases[] = {
        {"1856 number", LS_RC_OS_ORDER_NUMBER, 0},
        {"1856 code", LS_RC_OS_REPLY_CODE, 0},
        {"1856 rc=9924", LS_RC_OS_RESULT, 9924},
        {"1856 die", LS_RC_OS_RECEIVE, 0},
    };
    for (const auto &c : cases) {
        Plan({c.plan});
        loc::Storage move = Storage(kDoc);
        move.newColl = '1';
        move.collection = "OTHER.COLL";
        const Reply r = One(loc::EncodeStorage(move));
        EXPECT_EQ(r.rc, c.rc) << c.plan;
        EXPECT_EQ(r.osResult, c.result) << c.plan;
        Row row;
        ASSERT_TRUE(ReadRow(kDoc, "TIFF", row));
        EXPECT_EQ(row.coll, 1) << c.plan;
        EXPECT_EQ(row.changed, stored_.changed) << c.plan;
        Commit('0');
        if (std::string(c.plan).find("die") != std::string::npos)
            break; // the server is gone
    }
}

// What has no content at an object server has nothing to ask it: refused
// before any order is sent.
TEST_P(Locations, AStorageUpdateRefusesPartsNoServerKeeps)
{
    const struct {
        const char *item, *rep;
        int32_t rc;
    } cases[] = {
        {kDoc2, "TIFF", LS_RC_RT_NO_CONTENT},
        {kDoc2, "FOREIGN", LS_RC_PART_FOREIGN},
        {kDoc2, "GIF", LS_RC_ROW_MISSING},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(One(loc::EncodeStorage(Storage(c.item, c.rep))).rc, c.rc) << c.rep;
        Commit('0');
    }
    EXPECT_TRUE(OsOrders("1856").empty());
}

// Repointing parts takes privilege 76 in the patron's own set, and is never
// allowed to the public patron, whose default set holds it.
TEST_P(Locations, OnlyAPatronOfItsOwnMayRepointParts)
{
    ASSERT_EQ(LdbInsertPatrons(s, 8, "KQZOBJSV", Enciphered("objsv").c_str(), 0, 2, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"),
              0);
    ASSERT_EQ(LdbInsertPatrons(s, 9, "NOPRIVS", Enciphered("nopriv").c_str(), 0, 0, 0, 0, 0, 0, 1, 1, 0, "9999-12-31"),
              0);
    ASSERT_EQ(LdbCommit(), 0);
    ASSERT_EQ(LLsNoteSecurityChange(s), 0u);
    const std::string order = loc::EncodeLocation({Blob(kDoc, "TIFF"), kSecond, "SECOND.COLL"});
    const struct {
        const char *patron, *password;
        int32_t rc;
    } cases[] = {
        {LS_PUBLIC_PATRON, kPublicPw, LS_RC_PRIV_MISSING},
        {"NOPRIVS", "nopriv", LS_RC_PRIV_MISSING},
        {"KQZOBJSV", "objsv", 0},
    };
    for (const auto &c : cases) {
        const Reply r = As(c.patron, c.password, order);
        EXPECT_EQ(r.rc, c.rc) << c.patron;
        EXPECT_EQ(r.code, 2212) << c.patron;
    }
}

// The object-server stand-in answers a storage query with the values the
// committed updates left, or the object's absence, in the answer's layout.
TEST_P(Locations, TheStandInAnswersAStorageQuery)
{
    loc::Storage update = Storage(kDoc);
    update.newColl = '1';
    update.collection = "OTHER.COLL";
    update.secondFlag = '1';
    update.second = "STOR2";
    ASSERT_EQ(One(loc::EncodeStorage(update)).rc, 0);
    ASSERT_EQ(Commit(), 0);
    ISOSESSION *os = nullptr;
    ASSERT_EQ(OpenClient(conn_, kObjServer, &os), 0u);
    auto text = [](const char *p, std::size_t width) {
        std::string v(p, width);
        return v.substr(0, v.find_last_not_of(' ') + 1);
    };
    const struct {
        std::string object;
        int32_t result;
        const char *collection, *second;
    } cases[] = {
        {Blob(kDoc, "TIFF"), 0, "OTHER.COLL", "STOR2"},
        {Blob(kDoc, "GIF"), LS_OS_NOT_HELD, "", ""},
    };
    for (const auto &c : cases) {
        LBS_SMS_ORDER q;
        std::memset(&q, ' ', sizeof q);
        LsWriteOrderHeader(&q.hdr, sizeof q, 0, kqz::ls::Wire(kqz::ls::ObjServCode::kQuery));
        q.lBuildTime = q.lReserved1 = q.lValue = 0;
        q.sReserved2 = q.sReserved6 = 0;
        q.chOption = '0';
        std::memcpy(q.achObjectName, c.object.data(), c.object.size());
        std::memcpy(q.achCollection, "WXN.CLLCT001", 12);
        auto *m = static_cast<uint8_t *>(IsoAllocMsg(os, ISO_MSG_APPL, sizeof(ISOMSGHDR) + sizeof q));
        ASSERT_NE(m, nullptr);
        LsEncodeLbsSmsOrder(&q, m + sizeof(ISOMSGHDR));
        ASSERT_EQ(IsoSend(os, 0, sizeof(ISOMSGHDR) + sizeof q, m, ISO_SEND_WHOLE), 0u);
        void *answer = nullptr;
        ULONG cb = 0;
        ASSERT_EQ(IsoReceive(os, 20000, &answer, &cb, nullptr), 0u);
        ASSERT_EQ(cb, sizeof(ISOMSGHDR) + sizeof(LBS_SMS_REPLY));
        LBS_SMS_REPLY a;
        LsDecodeLbsSmsReply(static_cast<uint8_t *>(answer) + sizeof(ISOMSGHDR), &a);
        IsoFreeMsg(os, answer);
        EXPECT_EQ(a.hdr.usCode, kqz::ls::Wire(kqz::ls::ObjServCode::kQueryReply));
        EXPECT_EQ(LS_SMS_RESULT(&a), c.result) << c.object;
        EXPECT_EQ(std::string(a.achObjectName, 44), std::string(q.achObjectName, 44));
        EXPECT_EQ(text(a.achCollection, 44), c.collection) << c.object;
        EXPECT_EQ(text(a.aachClasses[0], 8), c.second) << c.object;
    }
    IsoEndClient(conn_, os);
}

// The answer's fields reach the client's reply at their own places, from an
// answer of the right code whatever else it says, and nothing of one of
// another code.
TEST_P(Locations, TheStorageAnswersFieldsGoToTheirPlacesInTheReply)
{
    LBS_SMS_REPLY a{};
    LsWriteOrderHeader(&a.hdr, sizeof a, 3, kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorageReply));
    for (int i = 0; i < 5; ++i)
        a.alValues[i] = 100 + i;
    a.sValue = 7;
    a.alTimes[0] = 337;
    a.alTimes[1] = 341;
    const struct {
        const char *what;
        uint16_t code, number;
        int32_t result;
        APIRET rc;
        bool copied;
    } cases[] = {
        {"success", 1865, 3, 0, 0, true},
        {"another order", 1865, 4, 0, LS_RC_OS_ORDER_NUMBER, true},
        {"the server refused", 1865, 3, 9924, LS_RC_OS_RESULT, true},
        {"another reply code", 1854, 3, 0, LS_RC_OS_REPLY_CODE, false},
    };
    for (const auto &c : cases) {
        a.hdr.usCode = c.code;
        a.hdr.usOrderNum = c.number;
        LS_SMS_RESULT(&a) = c.result;
        uint8_t r[LS_GENERIC_REPLY_LENGTH] = {};
        EXPECT_EQ(LLsCheckSMSUpdateReply(s, &a, 3, r), c.rc) << c.what;
        LS_GENERIC_REPLY g;
        std::memcpy(&g, r, sizeof g);
        const struct {
            const char *field;
            int32_t got, value;
        } fields[] = {{"alValues1[1]", g.alValues1[1], 100}, {"alValues1[3]", g.alValues1[3], c.result},
                      {"alValues1[4]", g.alValues1[4], 102}, {"alValues1[5]", g.alValues1[5], 103},
                      {"lSecondary", g.lSecondary, 104},     {"alValues2[1]", g.alValues2[1], 337},
                      {"alValues2[6]", g.alValues2[6], 341}};
        for (const auto &f : fields)
            EXPECT_EQ(f.got, c.copied ? f.value : 0) << c.what << " " << f.field;
        EXPECT_EQ(static_cast<uint16_t>(g.sValue), c.copied ? 7 : 0) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, Locations, KQZ_DB_BACKENDS, BackendName);

} // namespace
