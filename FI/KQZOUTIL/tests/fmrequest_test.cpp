// One library request of an operation over the library client's stand-in
// daemon: a request that took orders and is dropped unsent leaves nothing
// behind for the session's next one, and a failing reply's record stays
// with the request for the caller to look at. The check-out rows of one item
// go through such a request: the query asks for the item's rows of every
// time, a refused query names the library-client call, and the holder is
// read from the reply's described rows whatever case the database gave the
// column names in.
#include "kqzfmrequest.h"
#include "kqzfmrows.h"
#include "kqzfmutil.h"

#include <cstring> // before the stand-in's fixture, which uses it

#include "fmresponses.h"
#include "kqzlcblk.h"
#include "kqzlcord.h"
#include "kqzllcodes.h"
#include "lcordint.h"
#include "lcsessfix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
int g_freed = 0;
} // namespace

// The stand-in's responses are bare element handles; the frees are counted.
extern "C" uint16_t LibFreeItemPart(PLIBSESSION, ULONG, LSTELEMHANDLE *pElement)
{
    kqz::lcfake::FreeElement(pElement);
    ++g_freed;
    return 0;
}

namespace {

using kqz::fm::Request;

constexpr ULONG kFunction = 42;
constexpr uint16_t kQuery = 65;
constexpr uint32_t kRows = 10, kTextRows = 1;
constexpr LONG kSqlChar = 452;
constexpr int32_t kLibraryRefusal = 7126;
constexpr USHORT kCallersCode = 6123;

using kqz::fmtest::Bytes;
using kqz::fmtest::Column;
using kqz::fmtest::QueryReply;
using kqz::fmtest::Text;

constexpr const char *kItem = "ITEM0000000000A1";
constexpr SHORT kFirstReply = 1;
constexpr USHORT kRowLimit = 10;

std::string Padded(const std::string &s, size_t n)
{
    std::string out = s;
    out.resize(n, ' ');
    return out;
}

// A check-out row as the library describes it: item id, holder, group.
Bytes CheckOutRow(const std::string &user)
{
    return Text(Padded(kItem, 16) + Padded(user, 26) + Padded("", 16));
}

class RequestOverFake : public LcSessionFixture {
protected:
    void SetUp() override
    {
        LcSessionFixture::SetUp();
        s.pSession = Connected();
        ASSERT_NE(s.pSession, nullptr);
        for (ULONG &wait : s.ulTimeoutValues)
            wait = LC_RESPONSE_WAIT_MS;
        ASSERT_EQ(sCreateMutexSem(&s.hmtxTimeoutSem), 0);
    }
    void TearDown() override
    {
        if (s.hmtxTimeoutSem)
            (void)sCloseMutexSem(s.hmtxTimeoutSem);
        LcSessionFixture::TearDown();
    }
    // Adds one statistics query to the request's open library request.
    static void AddQuery(Request &r)
    {
        ATTRVALUELIST v{};
        v.lAttrType = kSqlChar;
        v.sLength = -1;
        v.value.pszValue = "ITEMAAAAAAAAAAAA";
        ASSERT_EQ(LibStatQuery(r.lib(), kQuery, kRows, kTextRows, 0, 1, &v), 0);
    }
    // The orders of the last request the daemon was handed.
    uint16_t OrdersHandedOver() const { return HeaderOf(fake->requests.back()).usNumOrders; }
    // Asks for the item's check-out rows, answered with the reply given, and
    // reads the holder of the first row.
    std::string Holder(const Bytes &reply)
    {
        fake->replyOf = [reply](uint16_t, uint16_t) { return reply; };
        kqz::fm::Request r(&s, &rc.rc);
        EXPECT_EQ(kqz::fm::QueryCheckOutRows(r.lib(), kItem, &rc.rc), 0);
        EXPECT_EQ(r.Submit(FM_SUBMIT_COMMIT, kFunction), 0);
        char user[SIM_USERID_SIZE];
        std::memset(user, 'x', sizeof user);
        EXPECT_EQ(r.Walk(kFirstReply, kRowLimit, kqz::fm::ReadCheckOutHolder, user), 0);
        EXPECT_EQ(r.Release(0), 0);
        fake->replyOf = nullptr;
        return std::string(user, strnlen(user, sizeof user));
    }

    QX3SESSION s{};
    kqz::fmtest::RC rc;
};

TEST_F(RequestOverFake, ARequestDroppedUnsentIsAbortedSoTheNextHoldsOnlyItsOwnOrders)
{
    {
        Request r(&s, &rc.rc);
        AddQuery(r);
        ASSERT_EQ(r.SubmitOnly(FM_SUBMIT_COMMIT, kFunction), 0);
    }
    const uint16_t usOneQuery = OrdersHandedOver();
    {
        Request dropped(&s, &rc.rc);
        AddQuery(dropped);
        dropped.Added();
    }
    Request r(&s, &rc.rc);
    AddQuery(r);
    ASSERT_EQ(r.SubmitOnly(FM_SUBMIT_COMMIT, kFunction), 0);
    EXPECT_EQ(OrdersHandedOver(), usOneQuery) << "the dropped request's query went out with this one";
}

TEST_F(RequestOverFake, AFailingReplyIsKeptWithTheRequestAndMayGiveTheCallersCode)
{
    fake->replyOf = [](uint16_t, uint16_t) {
        return kqz::fmtest::Reply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), kqz::fmtest::Codes{kLibraryRefusal});
    };
    Request r(&s, &rc.rc);
    AddQuery(r);
    EXPECT_EQ(r.Submit(FM_SUBMIT_COMMIT, kFunction, kCallersCode), kCallersCode);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.libraryCode(), kLibraryRefusal);
    EXPECT_EQ(r.info().lLibraryCode, kLibraryRefusal);
    EXPECT_EQ(r.info().ulStruct, DOCSSRESPONSEINFO_STRUCT);

    // The next hand-over starts clean.
    fake->replyOf = nullptr;
    AddQuery(r);
    EXPECT_EQ(r.SubmitOnly(FM_SUBMIT_COMMIT, kFunction), 0);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.libraryCode(), 0);
}

TEST_F(RequestOverFake, AKeptResponseIsFreedOnceWhetherReleasedOrLeftToTheEnd)
{
    g_freed = 0;
    {
        Request r(&s, &rc.rc);
        AddQuery(r);
        ASSERT_EQ(r.Submit(FM_SUBMIT_COMMIT, kFunction), 0);
        ASSERT_NE(r.reply(), nullptr);
        EXPECT_EQ(r.Release(0), 0);
        EXPECT_EQ(r.reply(), nullptr);
        EXPECT_EQ(r.Release(0), 0) << "nothing left to free";
    }
    EXPECT_EQ(g_freed, 1);
    {
        Request r(&s, &rc.rc);
        AddQuery(r);
        ASSERT_EQ(r.Submit(FM_SUBMIT_COMMIT, kFunction), 0);
    }
    EXPECT_EQ(g_freed, 2) << "the response left at the end";
}

TEST_F(RequestOverFake, TheQueryAsksForTheItemsRowsOfEveryTime)
{
    (void)Holder(QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), {{"ITEMID", 16}, {"USERNAME", 26}}, {}));
    ASSERT_FALSE(fake->requests.empty());
    const std::vector<uint8_t> &block = fake->requests.back().block;
    const std::string sent(block.begin(), block.end());
    EXPECT_NE(sent.find(kItem), std::string::npos);
    EXPECT_NE(sent.find(kqz::lc::ord::kEarliestStamp), std::string::npos) << "no lower bound on the rows' creation";
    EXPECT_NE(sent.find(kqz::lc::ord::kLatestStamp), std::string::npos) << "no upper bound on the rows' creation";
}

TEST_F(RequestOverFake, TheHolderIsReadByItsColumnsNameInAnyCaseAndCutAtTheFirstBlankAfterIt)
{
    const std::vector<Column> upper = {{"ITEMID", 16}, {"USERNAME", 26}, {"GROUPID", 16}};
    // Named in lower or mixed case, and not at the second column's place.
    const std::vector<Column> lower = {{"username", 26}, {"itemid", 16}, {"groupid", 16}};
    const std::vector<Column> mixed = {{"UserName", 26}, {"ITEMID", 16}, {"GROUPID", 16}};
    const Bytes holderFirst = Text(Padded("ALICE SMITH", 26) + Padded(kItem, 16) + Padded("", 16));
    struct Case {
        const char *what;
        std::vector<Column> columns;
        Bytes row;
        const char *holder;
    } cases[] = {
        {"upper-case names", upper, CheckOutRow("BOB"), "BOB"},
        {"lower-case names", lower, holderFirst, "ALICE"},
        {"mixed-case names", mixed, holderFirst, "ALICE"},
        {"leading blanks stay", upper, CheckOutRow("  BOB SMITH"), "  BOB"},
        {"a name of the whole width", upper, CheckOutRow(std::string(26, 'N')), "NNNNNNNNNNNNNNNNNNNNNNNNNN"},
        {"no holder's column: the second", {{"ITEMID", 16}, {"WHO", 26}}, CheckOutRow("CAROL"), "CAROL"},
        {"a row of one column", {{"ITEMID", 16}}, Text(kItem), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Holder(QueryReply(kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery), c.columns, {c.row})), c.holder);
    }
}

TEST_F(RequestOverFake, AQueryTheLibraryClientRefusesAnswers6288NamingIt)
{
    kqz::fm::Request r(&s, &rc.rc);
    const std::string tooLong(17, 'I');
    EXPECT_EQ(kqz::fm::QueryCheckOutRows(r.lib(), tooLong.c_str(), &rc.rc), FM_RC_LIBCLIENT_FAILED);
    ASSERT_NE(rc.Attached(), nullptr);
    EXPECT_STREQ(rc.Attached()->szLibClientAPIName, "LibQueryCheckedOut");
}

TEST(CheckOutHolder, ANullColumnOrNoUserDataReadsNothing)
{
    // One nullable column whose indicator says null.
    Bytes desc(kqz::fm::kColumnDescSize, 0);
    desc[kqz::fm::kColumnLengthAt] = 27;
    std::memcpy(desc.data() + kqz::fm::kColumnNameAt, "USERNAME", 8);
    desc[kqz::fm::kColumnTypeAt] = static_cast<uint8_t>(kqz::fmtest::kSqlChar | 1);
    desc[kqz::fm::kColumnTypeAt + 1] = static_cast<uint8_t>(kqz::fmtest::kSqlChar >> 8);
    const std::string row = "1" + std::string(26, 'Z');
    char user[SIM_USERID_SIZE];
    std::memset(user, 'x', sizeof user);
    EXPECT_EQ(kqz::fm::ReadCheckOutHolder(0, 1, row.data(), user, 1, desc.data()), 0);
    EXPECT_STREQ(user, "");
    EXPECT_EQ(kqz::fm::ReadCheckOutHolder(0, 1, row.data(), nullptr, 1, desc.data()), 0);
}

} // namespace
