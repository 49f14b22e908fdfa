// The document orders as a client sends them: through a client process, the
// isolator and a child order processor, each converted from the client's form
// by its descriptor and answered in its own reply layout; a hold by another
// patron dooms the client's unit of work.
#include "chkit.h"

#include "kqzldb.h"
#include "kqzlldoc.h"
#include "kqzllitem.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "kqzllwip.h"
#include "orderstest.h"

#include "fixture.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
namespace doc = kqz::ls::doc;
namespace item = kqz::ls::item;
namespace wip = kqz::ls::wip;
using namespace kqz::sql;
using chkit::ClientProcess;
using chkit::Reply;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

namespace {

// Base name of everything a test reaches: the fixture's library database, the endpoint LogOn
// opens, and, with "00000000" appended, the name under which the first child is offered on a TCP
// port.
constexpr const char *kServer = "LIBSRV";

// The static helpers build encoded orders for Exchange, in own form whatever the client's kind.
// Holder instead looks at the database past the server, so a test can compare what a reply says
// with what was really committed.
class DocumentsChild : public chkit::ServerTest {
protected:
    DocumentsChild() : ServerTest(kServer) {}
    static std::string Store(const char *id, const char *container = "Top Folder")
    {
        item::StoreItem v;
        v.item = id;
        v.container = container;
        return item::EncodeStoreItem(v);
    }
    // Contents '1' takes a folder's tree along, '0' the item alone: the folder with two documents
    // below counts 3 rows, a single document 1 list entry at most.
    static std::string CheckOut(const char *id, char contents = '0')
    {
        doc::Check v;
        v.item = id;
        v.second = "GROUP";
        v.hours = 8;
        v.contents = contents;
        return doc::EncodeCheck(v);
    }
    // Mode '0' gives back everything the patron holds and needs no item; mode '2' gives back the
    // one item named in `second`, the field that carries the group in a check-out.
    static std::string CheckIn(char mode, const char *second = "")
    {
        doc::Check v;
        v.checkin = true;
        v.mode = mode;
        v.second = second;
        return doc::EncodeCheck(v);
    }
    // The name comes back blank-padded to 26 characters, so the first 8 suit "KQZADMIN" exactly; a
    // shorter patron would keep trailing blanks. "none" means no row, while "error" keeps a failed
    // select from passing as a free item.
    static std::string Holder(const char *id)
    {
        char user[26], expires[26];
        const int32_t rc = LdbSelectCheckedout2(nullptr, id, user, expires);
        // Ends the transaction the select opened on the test's own connection, so that it does not
        // stay open while the child works on the same rows.
        EXPECT_EQ(Commit(), kOk);
        return rc == 0 ? std::string(user, 8) : rc == kNotFound ? "none" : "error";
    }
};

TEST_P(DocumentsChild, AClientsDocumentOrdersAreAnsweredInTheirOwnLayouts)
{
    StartServer(1);
    ClientProcess c;
    LogOn(c);
    // The order matters: the folder has to exist before the two documents can name it as their
    // container.
    auto r = Exchange(c, {Store("FOLDER0000000001"), Store("DOC0000000000001", "FOLDER0000000001"),
                          Store("DOC0000000000002", "FOLDER0000000001"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 4u);
    for (const Reply &x : r)
        ASSERT_EQ(x.rc, 0);

    // The folder with its tree, then again: the second time every item is listed as the patron's own.
    doc::Property p;
    p.item = "DOC0000000000001";
    p.name = "Colour";
    p.value = "red";
    doc::Link l;
    l.parent = "DOC0000000000001";
    l.child = "DOC0000000000002";
    doc::Name n;
    n.item = "DOC0000000000002";
    n.patron = "KQZADMIN";
    n.name = "the second";
    n.directory = "mine";
    // Both check-outs stand in one unit of work, so the second already meets the holds of the
    // first, although nothing is committed yet.
    r = Exchange(c, {CheckOut("FOLDER0000000001", '1'), CheckOut("FOLDER0000000001", '1'),
                     doc::EncodeDescribe({doc::kDsAdd, "DOC0000000000001", 0, "a description"}), doc::EncodeProperty(p),
                     doc::EncodeLink(l), doc::EncodeName(n), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 7u);
    const uint16_t codes[] = {Wire(ReplyCode::kCheckout), Wire(ReplyCode::kCheckout), Wire(ReplyCode::kDescribe),
                              Wire(ReplyCode::kProperty), Wire(ReplyCode::kLink),     Wire(ReplyCode::kName),
                              Wire(ReplyCode::kEndTrans)};
    for (std::size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r[i].code, codes[i]);
        EXPECT_EQ(r[i].rc, 0);
    }
    std::vector<doc::Held> held;
    ASSERT_TRUE(doc::DecodeCheckList(r[0].bytes.data(), static_cast<uint32_t>(r[0].bytes.size()), held));
    // Nobody held anything before the first check-out, so its list is empty while its row count is
    // 3: the count tells the items taken, the list the holds already met.
    EXPECT_TRUE(held.empty());
    EXPECT_EQ(kqz::ls::reply::RowCount(r[0].bytes.data()), 3);
    ASSERT_TRUE(doc::DecodeCheckList(r[1].bytes.data(), static_cast<uint32_t>(r[1].bytes.size()), held));
    ASSERT_EQ(held.size(), 3u);
    // The list runs down the tree, so the second document comes last.
    EXPECT_EQ(held[2].item, "DOC0000000000002");
    EXPECT_EQ(held[2].patron, "KQZADMIN                  ");
    EXPECT_EQ(r[4].bytes.size(), doc::kLkReplyLength);
    EXPECT_EQ(Holder("DOC0000000000002"), "KQZADMIN");

    // Another patron's hold dooms the unit of work: the end transaction rolls it back.
    ASSERT_EQ(LdbInsertItems(nullptr, "DOC0000000000003", "Top Folder", 1, 1, 0, 1, 0, 0, nullptr, nullptr,
                             "2026-01-01-00.00.00.000000", 0, 0, "three"),
              0);
    // Written past the server on the test's connection. The far expiry keeps BERT's hold in force,
    // and the child can meet it only after the commit below.
    ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', "DOC0000000000003", "BERT", "G", "2099-01-01-00.00.00.000000"), 0);
    ASSERT_EQ(Commit(), kOk);
    // The first check-in is allowed and the second refused; the end transaction asks for a commit
    // all the same, to show that the refusal overrules it.
    r = Exchange(c, {CheckIn('0'), CheckIn('2', "DOC0000000000003"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].rc, static_cast<int32_t>(LS_RC_CO_HELD));
    ASSERT_TRUE(doc::DecodeCheckList(r[1].bytes.data(), static_cast<uint32_t>(r[1].bytes.size()), held));
    // The vector still had the three entries of the earlier reply, so a size of 1 also shows that
    // decoding replaces its contents.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].patron.substr(0, 4), "BERT");
    EXPECT_EQ(r[2].rc, static_cast<int32_t>(LS_RC_DOOMED));
    EXPECT_EQ(Holder("DOC0000000000001"), "KQZADMIN"); // the check-in of mode "0" went with the rest

    // A clean check-in commits.
    r = Exchange(c, {CheckIn('0'), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, 0);
    // Three rows again, the folder and both documents: the rolled back check-in had released none
    // of them.
    EXPECT_EQ(kqz::ls::reply::RowCount(r[0].bytes.data()), 3);
    EXPECT_EQ(Holder("DOC0000000000001"), "none");
}

// A client of the other byte order reads the list of held items in its own
// numbers: the count, the list's length word and the closing word.
TEST_P(DocumentsChild, APartnerOfTheOtherByteOrderReadsTheHeldList)
{
    const uint16_t port = FreeTcpPort();
    // The table must be complete before the server starts. The stream is a temporary, so the file
    // is flushed and closed at the end of this statement.
    std::ofstream(root + "/KQZOLINT.TBL") << chkit::OfferLine(std::string(kServer) + "00000000", port);
    StartServer(1);
    // Both items are held by the patron who will log on, but only the first is checked out below,
    // so the list must have one entry and not two.
    for (const char *id : {"DOC0000000000001", "DOC0000000000002"}) {
        ASSERT_EQ(LdbInsertItems(nullptr, id, "Top Folder", 1, 1, 0, 1, 0, 0, nullptr, nullptr,
                                 "2026-01-01-00.00.00.000000", 0, 0, id),
                  0);
        ASSERT_EQ(LdbInsertCheckedout(nullptr, '0', id, "KQZADMIN", "G", "2099-01-01-00.00.00.000000"), 0);
    }
    ASSERT_EQ(Commit(), kOk);
    ClientProcess c;
    ASSERT_EQ(c.Open(std::string(kServer) + "00000000", ClientProcess::Kind::Swapped, port, "W1"), 0);
    // LogOn is for a library client, so the swapped one is opened by hand and its logon leads the
    // batch. The replies shift by one: r[1] answers the check-out.
    auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1"),
                          CheckOut("DOC0000000000001"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].rc, 0);
    std::vector<doc::Held> held;
    ASSERT_TRUE(doc::DecodeCheckList(r[1].bytes.data(), static_cast<uint32_t>(r[1].bytes.size()), held))
        << r[1].bytes.size();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].patron.substr(0, 8), "KQZADMIN");
    // This item was never stored. The refusal still carries a list, whose one entry names the item
    // asked for.
    r = Exchange(c, {CheckIn('2', "DOC0000000000009"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rc, static_cast<int32_t>(LS_RC_CI_NONE_FOR_ITEM));
    ASSERT_TRUE(doc::DecodeCheckList(r[0].bytes.data(), static_cast<uint32_t>(r[0].bytes.size()), held));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].item, "DOC0000000000009");
}

// Work slips and suspensions from a client of the other byte order, with the
// items and the basket made by its store-item orders: every 16-bit value
// arrives as the client meant it.
TEST_P(DocumentsChild, WorkSlipsAndSuspensionsFromAPartnerOfTheOtherByteOrder)
{
    const uint16_t port = FreeTcpPort();
    std::ofstream(root + "/KQZOLINT.TBL") << chkit::OfferLine(std::string(kServer) + "00000000", port);
    StartServer(1);
    ClientProcess c;
    ASSERT_EQ(c.Open(std::string(kServer) + "00000000", ClientProcess::Kind::Swapped, port, "W1"), 0);
    auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1"), Store("DOC1"),
                          Store("BASKET1"), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 4u);
    for (const Reply &x : r)
        ASSERT_EQ(x.rc, 0) << x.code;

    wip::Workslip slip;
    slip.item = "DOC1";
    slip.basket = {'1', "BASKET1"};
    // Each number has two different bytes and differs from the others: 0x0102 (258) left unswapped
    // would arrive as 0x0201 (513), and two exchanged fields would show as well.
    slip.value1 = {'1', 0x0102};
    slip.value2 = {'1', 0x0304};
    slip.value3 = {'1', 0x0506};
    slip.value4 = 0x0708;
    slip.value5 = {'1', 0x090A};
    slip.value6 = {'1', 0x0B0C};
    slip.value7 = {'1', 0x0D0E};
    wip::Suspend suspend;
    suspend.item = "DOC1";
    suspend.key = 0x0203;
    suspend.valueB = {'1', 0x0405};
    suspend.id = {'1', "BASKET1"};
    // Same item and key as the suspension, but a delete with scope 3. It succeeds with 0 rows, and
    // the select at the end proves that the suspension survived it.
    wip::Suspend keep = suspend;
    keep.action = wip::kDelete;
    keep.scope = 3;
    // No slip was ever made for DOC2, so this delete must be refused for want of a row.
    wip::Workslip gone;
    gone.action = wip::kDelete;
    gone.item = "DOC2";
    // A refused order fails its batch: each of those stands in a request of its own.
    const struct {
        std::string order;
        uint16_t code;
        int32_t rc, rows;
    } steps[] = {{wip::EncodeWorkslip(slip), Wire(ReplyCode::kDefWorkslip), 0, 1},
                 {wip::EncodeSuspend(suspend), Wire(ReplyCode::kDefSuspend), 0, 1},
                 {wip::EncodeSuspend(keep), Wire(ReplyCode::kDefSuspend), 0, 0},
                 {wip::EncodeWorkslip(slip), Wire(ReplyCode::kDefWorkslip), LS_RC_WS_EXISTS, 0},
                 {wip::EncodeWorkslip(gone), Wire(ReplyCode::kDefWorkslip), LS_RC_ROW_MISSING, 0}};
    // The steps build on each other: the repeated slip is refused as existing only because the
    // first step was committed by its own end transaction.
    for (const auto &st : steps) {
        SCOPED_TRACE(st.rc);
        r = Exchange(c, {st.order, chkit::EndTransactionOrder('1')});
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].code, st.code);
        EXPECT_EQ(r[0].rc, st.rc);
        EXPECT_EQ(r[0].bytes.size(), LS_GENERIC_REPLY_LENGTH);
        EXPECT_EQ(kqz::ls::reply::RowCount(r[0].bytes.data()), st.rows);
    }

    // The character columns are filled to their full width, so they are read with explicit lengths
    // and not as terminated strings.
    char flow[16], basket[16], wb[26], wf[26], next[16], entered[26], expires[26];
    int16_t v1, v2, v3, v5, v6, v7, type = 0, release = 0;
    ASSERT_EQ(LdbSelectWorkslip(nullptr, "DOC1", flow, basket, &v1, &v2, &v3, &v5, &v6, &v7, wb, wf), 0);
    // The slip named a basket but no flow; the row shows the container DOC1 was stored in.
    EXPECT_EQ(std::string(flow, 16), "Top Folder      ");
    EXPECT_EQ(std::string(basket, 16), "BASKET1         ");
    EXPECT_EQ(std::vector<int16_t>({v1, v2, v3, v5, v6, v7}),
              std::vector<int16_t>({0x0102, 0x0304, 0x0506, 0x090A, 0x0B0C, 0x0D0E}));
    // The key is part of the lookup: a suspension stored under 0x0302 would not be found here.
    ASSERT_EQ(LdbSelectSuspendedItem(nullptr, "DOC1", &type, &release, 0x0203, next, entered, expires), 0);
    EXPECT_EQ(type, 0x0405);
    EXPECT_EQ(std::string(next, 16), "BASKET1         ");
    EXPECT_EQ(Commit(), kOk);
    EXPECT_EQ(c.Close(), 0);
}

} // namespace

// Runs each test above once for every database backend in the list, with the backend's name in the
// test's name.
INSTANTIATE_TEST_SUITE_P(Backends, DocumentsChild, KQZ_DB_BACKENDS, BackendName);
