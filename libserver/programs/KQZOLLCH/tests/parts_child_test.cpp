// Document parts as a client stores and retrieves them: through a client
// process, the isolator and a child order processor that holds its own
// sessions to the object server, with the object server and the request
// daemon's object endpoint as stand-in processes. The bytes go from the
// daemon to the server and back without passing through the library server,
// and a server that dies in the middle of a store fails it at once.
#include "chkit.h"

#include "kqzldb.h"
#include "kqzllchmsg.h"
#include "kqzllcm.h"
#include "kqzllpart.h"
#include "kqzllls.h"
#include "orderstest.h"
#include "standinkit.h"

#include <cstring>
#include <string>
#include <vector>

namespace chkit = kqz::chkit;
namespace part = kqz::ls::part;
using namespace kqz::sql;
using chkit::ClientProcess;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

namespace {

constexpr const char *kServer = "LIBSRV";
constexpr const char *kDoc = "A1234567B7654321";

class PartsChild : public chkit::ServerTest {
protected:
    explicit PartsChild(int children = 1) : ServerTest(kServer), children_(children) {}
    void SetUp() override
    {
        ServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(LdbInsertItems(nullptr, kDoc, "Top Folder", 1, 0, 0, 1, 0, 0, nullptr, nullptr,
                                 "2026-01-01-00.00.00.000000", 0, 0x12, "doc"),
                  0);
        ASSERT_EQ(Commit(), kOk);
        StartServer(children_);
        ASSERT_TRUE(standIns_.Start(root, OS_STANDIN, DAEMON_STANDIN, "OBJSRVR2"));
    }
    void TearDown() override
    {
        if (HasFailure())
            std::fprintf(stderr, "%s\n", standIns_.Logs().c_str());
        standIns_.Stop();
        ServerTest::TearDown();
    }
    part::Store Part(const std::string &bytes, const char *key)
    {
        part::Store v;
        v.item = kDoc;
        v.rep = "tiff";
        v.key = key;
        v.length = static_cast<int32_t>(bytes.size());
        standIns_.Give(key, bytes);
        return v;
    }
    static std::string Blob()
    {
        char blob[45];
        EXPECT_EQ(LLsGenerateBlobName(kDoc, "TIFF", 1, 0, blob), 0u);
        return blob;
    }
    // A logon, a store of a part of n bytes and the end of the transaction in one request.
    std::vector<chkit::Reply> StoreAndEnd(ClientProcess &c, std::size_t n, char fill, const char *key, char end)
    {
        return Exchange(c, {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1"),
                            part::EncodeStore(Part(std::string(n, fill), key)), chkit::EndTransactionOrder(end)});
    }
    // The part's row: 0 with its length, or the database's code.
    static int32_t PartRow(int32_t *length)
    {
        char changed[27] = {}, loc[100] = {};
        int16_t os = 0, coll = 0, flags = 0;
        return LdbSelectParts4(nullptr, kDoc, "TIFF    ", 1, length, changed, &os, &coll, &flags, loc);
    }
    kqz::standin::StandIns standIns_;
    const int children_;
};

TEST_P(PartsChild, APartGoesFromTheDaemonToTheServerAndBack)
{
    std::string bytes(50 * 1024, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 31 % 253);
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0);
    auto r = Exchange(c, {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1"),
                          part::EncodeStore(Part(bytes, "CLIENTKEY1")), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].code, Wire(ReplyCode::kStore));
    ASSERT_EQ(r[1].rc, 0);
    EXPECT_EQ(r[2].rc, 0);
    EXPECT_EQ(standIns_.Object(Blob()), bytes);
    EXPECT_EQ(standIns_.Orders("1145").size(), 1u);

    part::Retrieve get;
    get.item = kDoc;
    get.rep = "TIFF";
    r = Exchange(c, {part::EncodeRetrieve(get), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].code, Wire(ReplyCode::kRetrieve));
    ASSERT_EQ(r[0].rc, 0);
    EXPECT_EQ(standIns_.Received(Blob().substr(0, 41)), bytes) << "part bytes equal";
    EXPECT_EQ(c.Close(), 0);
}

TEST_P(PartsChild, AServerThatDiesFailsTheStoreAtOnceAndKeepsNothing)
{
    standIns_.Plan({"1623 die"});
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0);
    const auto r = StoreAndEnd(c, 4096, 'd', "CLIENTKEY2", '1');
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].rc, LS_RC_OS_RECEIVE);
    EXPECT_FALSE(standIns_.HasObject(Blob()));
    EXPECT_EQ(c.Close(), 0);
    int32_t length = 0;
    EXPECT_EQ(PartRow(&length), kNotFound);
    EXPECT_EQ(Commit(), kOk);
}

// A unit of work that ends in a rollback tells the object server so, which
// drops what it took, and leaves no part row.
TEST_P(PartsChild, ARolledBackStoreLeavesNeitherRowNorObject)
{
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0);
    const auto r = StoreAndEnd(c, 1024, 'r', "CLIENTKEY4", '0');
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].rc, LS_RC_BATCH_FAILED) << "undone with its unit";
    EXPECT_EQ(r[2].rc, LS_RC_ROLLED_BACK);
    EXPECT_EQ(c.Close(), 0);
    ASSERT_EQ(standIns_.Orders("1623").size(), 1u);
    const auto ends = standIns_.Orders("1145");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].back(), '0');
    EXPECT_FALSE(standIns_.HasObject(Blob()));
    int32_t length = 0;
    EXPECT_EQ(PartRow(&length), kNotFound);
    EXPECT_EQ(Commit(), kOk);
}

// The object server hears of a commit only after the library committed: a
// server that dies at the notice leaves the part row committed, and the end
// of the transaction says the server did not confirm.
TEST_P(PartsChild, TheServerIsToldOfACommitAfterTheLibraryCommitted)
{
    standIns_.Plan({"1145 die"});
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0);
    const auto r = StoreAndEnd(c, 512, 'k', "CLIENTKEY5", '1');
    ASSERT_EQ(r.size(), 3u);
    // The batch's end failed, and its orders are answered so, committed as they are.
    EXPECT_EQ(r[1].rc, LS_RC_BATCH_FAILED);
    EXPECT_EQ(r[2].rc, LS_RC_OS_RECEIVE) << "never answered as a clean end";
    EXPECT_EQ(c.Close(), 0);
    const auto ends = standIns_.Orders("1145");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].back(), '1');
    int32_t length = 0;
    EXPECT_EQ(PartRow(&length), kOk);
    EXPECT_EQ(length, 512);
    EXPECT_EQ(Commit(), kOk);
}

// A part's description is set and the item discarded with a tombstone: the
// object server deletes the part's object, and only the commit makes it final.
TEST_P(PartsChild, ADiscardDeletesAtTheServerAndKeepsATombstone)
{
    ClientProcess c;
    ASSERT_EQ(c.Open(kServer), 0);
    auto r = StoreAndEnd(c, 2048, 'q', "CLIENTKEY3", '1');
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(r[1].rc, 0);
    part::PartAttributes attrs;
    attrs.item = kDoc;
    attrs.rep = "TIFF";
    attrs.descFlag = '1';
    attrs.description = "the only page";
    part::Discard discard;
    discard.type = part::kDcItem6;
    discard.item = kDoc;
    discard.tombstone = '1';
    for (const char end : {'0', '1'}) {
        r = Exchange(
            c, {part::EncodePartAttributes(attrs), part::EncodeDiscard(discard), chkit::EndTransactionOrder(end)});
        ASSERT_EQ(r.size(), 3u);
        // The orders of a unit that ends in a rollback are answered as undone.
        const int32_t done = end == '1' ? 0 : LS_RC_BATCH_FAILED;
        EXPECT_EQ(r[0].code, Wire(ReplyCode::kPartAttr));
        EXPECT_EQ(r[0].rc, done);
        EXPECT_EQ(r[1].code, Wire(ReplyCode::kDiscard));
        EXPECT_EQ(r[1].rc, done);
        const auto deletes = standIns_.Orders("1123");
        ASSERT_FALSE(deletes.empty());
        EXPECT_NE(deletes.back().find(Blob()), std::string::npos) << deletes.back();
        EXPECT_EQ(standIns_.HasObject(Blob()), end == '0') << "the server undoes the delete with the unit";
        int16_t cls = 0;
        char container[17] = {};
        EXPECT_EQ(LdbSelectItemClassAndContainer(nullptr, kDoc, &cls, container), end == '0' ? kOk : kNotFound);
        EXPECT_EQ(standIns_.Orders("1145").back().back(), end) << "the server is told how the unit ended";
        EXPECT_EQ(Commit(), kOk);
    }
    EXPECT_EQ(c.Close(), 0);
}

// Two children, each serving a client of its own.
class PartsTwoChildren : public PartsChild {
protected:
    PartsTwoChildren() : PartsChild(2) {}
    // One order and the end of its unit of work: the order's reply.
    chkit::Reply One(ClientProcess &c, const std::string &order)
    {
        const auto r = Exchange(c, {order, chkit::EndTransactionOrder('1')});
        EXPECT_EQ(r.size(), 2u);
        return r.empty() ? chkit::Reply{} : r[0];
    }
    part::Store Replace(const std::string &bytes, const char *key, const std::string &changed)
    {
        part::Store v = Part(bytes, key);
        v.type = '3';
        v.changed = changed;
        return v;
    }
    static std::string Changed()
    {
        char changed[27] = {}, loc[100] = {};
        int32_t length = 0;
        int16_t os = 0, coll = 0, flags = 0;
        EXPECT_EQ(LdbSelectParts4(nullptr, kDoc, "TIFF    ", 1, &length, changed, &os, &coll, &flags, loc), 0);
        EXPECT_EQ(Commit(), kOk);
        return std::string(changed, 26);
    }
    static part::Retrieve Compare(const std::string &changed)
    {
        part::Retrieve get;
        get.item = kDoc;
        get.rep = "TIFF";
        get.changed = changed;
        get.compare = '1';
        return get;
    }
};

// A part's change stamp comes from the one clock of the server: two replaces in two
// units of work of one long session get two stamps, and a replace in the other child
// gets one later than both. A client on the other child that holds the first stamp is
// refused its replace and is sent the part when it retrieves comparing its stamp.
TEST_P(PartsTwoChildren, AChangeStampIsFreshForTheWholeServer)
{
    ClientProcess a, b;
    ASSERT_EQ(a.Open(kServer), 0);
    ASSERT_EQ(b.Open(kServer), 0);
    auto r = Exchange(a, {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W1"),
                          part::EncodeStore(Part("first", "KEY0")), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(r[1].rc, 0);
    ASSERT_EQ(One(a, part::EncodeStore(Replace("second", "KEY1", ""))).rc, 0);
    const std::string first = Changed();

    // The other client, on the other child, reads the part and its stamp.
    r = Exchange(b, {chkit::ConnectOrder("KQZADMIN", kqz::orderstest::kAdminPw, "W2"),
                     part::EncodeRetrieve(Compare("")), chkit::EndTransactionOrder('1')});
    ASSERT_EQ(r.size(), 3u);
    ASSERT_EQ(r[1].rc, 0);
    EXPECT_EQ(r[1].bytes.substr(part::kRrChanged, 26), first);
    EXPECT_EQ(standIns_.Received(Blob().substr(0, 41)), "second");

    ASSERT_EQ(One(a, part::EncodeStore(Replace("third", "KEY2", first))).rc, 0);
    const std::string second = Changed();
    EXPECT_LT(first, second);

    EXPECT_EQ(One(b, part::EncodeStore(Replace("stale", "KEY3", first))).rc, LS_RC_ST_CHANGED);
    chkit::Reply got = One(b, part::EncodeRetrieve(Compare(first)));
    ASSERT_EQ(got.rc, 0);
    EXPECT_NE(got.bytes[part::kRrCurrent], '1');
    EXPECT_EQ(got.bytes.substr(part::kRrChanged, 26), second);
    EXPECT_EQ(standIns_.Received(Blob().substr(0, 41)), "third");
    // Holding the stamp the part has, it is told so and sent nothing.
    const std::size_t sent = standIns_.Orders("1545").size();
    got = One(b, part::EncodeRetrieve(Compare(second)));
    ASSERT_EQ(got.rc, 0);
    EXPECT_EQ(got.bytes[part::kRrCurrent], '1');
    EXPECT_EQ(standIns_.Orders("1545").size(), sent);

    ASSERT_EQ(One(b, part::EncodeStore(Replace("fourth", "KEY4", second))).rc, 0);
    EXPECT_LT(second, Changed());
    EXPECT_EQ(standIns_.Object(Blob()), "fourth");
    EXPECT_EQ(b.Close(), 0);
    EXPECT_EQ(a.Close(), 0);
    // Each child served one of the two sessions.
    EXPECT_TRUE(main_.WaitEvent(kqz::llch::kEvEnded, 1, ChildName(0)));
    EXPECT_TRUE(main_.WaitEvent(kqz::llch::kEvEnded, 1, ChildName(1)));
}

INSTANTIATE_TEST_SUITE_P(Backends, PartsChild, KQZ_DB_BACKENDS, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, PartsTwoChildren, KQZ_DB_BACKENDS, BackendName);

} // namespace
