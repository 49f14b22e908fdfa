// The reply readers over response elements built byte by byte: numbering
// with and without a connect reply, the codes of a reply, query replies, and
// damaged responses that must be refused without reading past their bytes.
#include "kqz/bytes.h"
#include "kqzlc.h"
#include "kqzlcblk.h"
#include "kqzllcodes.h"
#include "kqzlldoc.h"
#include "kqzllreply.h"
#include "lcfake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kqz::lcfake::MakeOrder;
using kqz::lcfake::MakeReply;
using kqz::lcfake::MakeResponse;
using Bytes = std::vector<uint8_t>;
namespace reply = kqz::ls::reply;

// An element over bytes that the test owns; freed at the end of the scope.
class Element {
public:
    explicit Element(Bytes bytes) : bytes_(std::move(bytes)), p_(kqz::lcfake::MakeElement(bytes_)) {}
    ~Element() { kqz::lcfake::FreeElement(p_); }
    Element(const Element &) = delete;
    Element &operator=(const Element &) = delete;
    const LSTELEMHANDLE *get() const { return p_; }

private:
    Bytes bytes_;
    LSTELEMHANDLE *p_;
};

uint16_t CodeOf(const void *pReply)
{
    LS_ORDER_HEADER h;
    LsReadOrderHeader(pReply, &h);
    return h.usCode;
}

uint16_t ReplyAt(const Element &e, int16_t index, uint16_t *pusCode)
{
    const void *p = nullptr;
    const uint16_t rc = LibGetReply(e.get(), LC_WHICH_REPLY, index, &p);
    *pusCode = rc == 0 ? CodeOf(p) : 0;
    return rc;
}

// Where ThreeOrders puts its request copy's orders and, without a connect
// reply, its first reply; each order's length is its header's first field.
constexpr uint32_t kFirstOrder = kqz::lcblk::kHeaderSize, kSecondOrder = kFirstOrder + 40;
constexpr uint32_t kFirstReply = kSecondOrder + 60 + 11;
constexpr uint32_t kLengthAt = offsetof(LS_ORDER_HEADER, ulLength);

Bytes ThreeOrders(bool fConnect)
{
    std::vector<Bytes> replies;
    if (fConnect)
        replies.push_back(MakeReply(kqz::ls::Wire(kqz::ls::ReplyCode::kConnect), 0, 286));
    replies.push_back(MakeReply(2021, 0));
    replies.push_back(MakeReply(1945, 0));
    replies.push_back(MakeReply(1143, 0));
    return MakeResponse({MakeOrder(2012, 40), MakeOrder(1954, 60), MakeOrder(1134)}, replies);
}

TEST(LcReplyTest, RepliesAreNumberedFromTheConnectReply)
{
    struct Case {
        bool fConnect;
        int16_t index;
        uint16_t rc;
        uint16_t code;
    };
    const Case cases[] = {
        {true, 0, 0, kqz::ls::Wire(kqz::ls::ReplyCode::kConnect)},
        {true, 1, 0, 2021},
        {true, 2, 0, 1945},
        {true, 3, 0, 1143},
        {true, 4, LCERR_BAD_REPLY_INDEX, 0},
        {false, 0, LCERR_NO_CONNECT_REPLY, 0},
        {false, 1, 0, 2021},
        {false, 3, 0, 1143},
        {false, 4, LCERR_BAD_REPLY_INDEX, 0},
        {false, -1, LCERR_BAD_REPLY_INDEX, 0},
    };
    for (const Case &c : cases) {
        Element e(ThreeOrders(c.fConnect));
        uint16_t code = 0;
        EXPECT_EQ(ReplyAt(e, c.index, &code), c.rc) << "connect " << c.fConnect << " reply " << c.index;
        EXPECT_EQ(code, c.code) << "connect " << c.fConnect << " reply " << c.index;
    }
}

TEST(LcReplyTest, ReadingRepliesInTurnEndsWithOutOfRange)
{
    Element e(ThreeOrders(false));
    std::vector<uint16_t> codes;
    uint16_t code = 0;
    int16_t i = 1;
    uint16_t rc = 0;
    while ((rc = ReplyAt(e, i++, &code)) == 0)
        codes.push_back(code);
    EXPECT_EQ(rc, LCERR_BAD_REPLY_INDEX);
    EXPECT_EQ(codes, (std::vector<uint16_t>{2021, 1945, 1143}));
}

TEST(LcReplyTest, OrdersOfTheRequestCopy)
{
    Element e(ThreeOrders(true));
    const uint16_t expected[] = {2012, 1954, 1134};
    for (int16_t i = 0; i < 3; ++i) {
        const void *p = nullptr;
        ASSERT_EQ(LibGetReply(e.get(), 0, i, &p), 0) << i;
        EXPECT_EQ(CodeOf(p), expected[i]);
    }
    const void *p = reinterpret_cast<const void *>(1);
    // Past the last order lies the first reply, which is no order.
    EXPECT_EQ(LibGetReply(e.get(), 0, 3, &p), LCERR_BAD_ORDER_INDEX);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(LibGetReply(e.get(), 0, -1, &p), LCERR_BAD_ORDER_INDEX);
    EXPECT_EQ(LibiGetReply(e.get(), 2, 1, &p), 0);
    EXPECT_EQ(CodeOf(p), 1954);
}

// A response whose words lie: each must be refused with its code, and (run
// under the sanitizers) without a read outside the element.
TEST(LcReplyTest, DamagedResponsesAreRefused)
{
    using Damage = void (*)(Bytes &);
    struct Case {
        const char *what;
        Damage damage;
        uint16_t usWhich;
        int16_t index;
        uint16_t rc;
    };
    const Case cases[] = {
        {"shorter than a header", [](Bytes &b) { b.resize(100); }, LC_WHICH_REPLY, 1, LCERR_BAD_REPLY_INDEX},
        {"total length past the end",
         [](Bytes &b) { kqz::bytes::PutLe32(b.data() + kqz::lcblk::kOffTotalLength, 100000); }, LC_WHICH_REPLY, 1,
         LCERR_BAD_REPLY_INDEX},
        {"total length inside the header",
         [](Bytes &b) { kqz::bytes::PutLe32(b.data() + kqz::lcblk::kOffTotalLength, 10); }, LC_WHICH_REPLY, 1,
         LCERR_BAD_REPLY_INDEX},
        {"no replies", [](Bytes &b) { b.resize(kFirstReply); }, LC_WHICH_REPLY, 1, LCERR_BAD_REPLY_INDEX},
        {"reply of length 0", [](Bytes &b) { kqz::bytes::PutLe32(b.data() + kFirstReply + kLengthAt, 0); },
         LC_WHICH_REPLY, 2, LCERR_BAD_REPLY_INDEX},
        {"reply longer than the element",
         [](Bytes &b) { kqz::bytes::PutLe32(b.data() + kFirstReply + kLengthAt, 5000); }, LC_WHICH_REPLY, 1,
         LCERR_BAD_REPLY_INDEX},
        {"last reply cut short", [](Bytes &b) { b.resize(b.size() - 1); }, LC_WHICH_REPLY, 3, LCERR_BAD_REPLY_INDEX},
        {"order count above the replies",
         [](Bytes &b) { kqz::bytes::PutLe16(b.data() + kqz::lcblk::kOffNumOrders, 9); }, LC_WHICH_REPLY, 4,
         LCERR_BAD_REPLY_INDEX},
        {"order of length 0", [](Bytes &b) { kqz::bytes::PutLe32(b.data() + kFirstOrder + kLengthAt, 0); }, 0, 1,
         LCERR_BAD_ORDER_INDEX},
        {"order past the request copy", [](Bytes &b) { kqz::bytes::PutLe32(b.data() + kSecondOrder + kLengthAt, 200); },
         0, 2, LCERR_BAD_ORDER_INDEX},
    };
    for (const Case &c : cases) {
        Bytes b = ThreeOrders(false);
        c.damage(b);
        Element e(b);
        const void *p = nullptr;
        EXPECT_EQ(LibGetReply(e.get(), c.usWhich, c.index, &p), c.rc) << c.what;
        EXPECT_EQ(p, nullptr) << c.what;
    }
    Bytes empty;
    Element none(empty);
    const void *p = nullptr;
    EXPECT_EQ(LibGetReply(none.get(), LC_WHICH_REPLY, 1, &p), LCERR_NO_RESPONSE_DATA);
    EXPECT_EQ(LibGetReply(nullptr, LC_WHICH_REPLY, 1, &p), LCERR_NO_RESPONSE_DATA);
}

Bytes ReplyWithCodes(uint16_t usCode)
{
    Bytes r = MakeReply(usCode, 7051, 160);
    kqz::bytes::PutLe32(r.data() + reply::kCacheCodeAt, 11);
    kqz::bytes::PutLe32(r.data() + reply::kIsoCodeAt, 22);
    kqz::bytes::PutLe32(r.data() + reply::kObjServResultAt, 33);
    kqz::bytes::PutLe32(r.data() + offsetof(LS_GENERIC_REPLY, lSecondary), static_cast<uint32_t>(-204));
    std::memcpy(r.data() + reply::kErrorTextAt, "the error text of forty characters......", 40);
    // A definition's number, and the count of a check-out's entries.
    kqz::bytes::PutLe16(r.data() + reply::kDefinedNumberAt, 77);
    kqz::bytes::PutLe16(r.data() + kqz::ls::doc::kCkReplyCount, 3);
    return r;
}

TEST(LcReplyTest, ReplyInfoGivesTheCodesAndWhatTheReplyCarries)
{
    struct Case {
        uint16_t usCode;
        uint16_t rc;
        uint16_t usValue;
        bool fItems;
    };
    const Case cases[] = {
        {1945, 0, 77, false}, {1921, 0, 77, false}, {1032, 0, 3, true},
        {1021, 0, 3, true},   {1143, 0, 0, false},  {4711, LCERR_UNKNOWN_REPLY, 0, false},
    };
    for (const Case &c : cases) {
        Element e(MakeResponse({MakeOrder(1134)}, {ReplyWithCodes(c.usCode)}));
        uint16_t usCode = 0;
        int32_t lLib = 0, lSql = 0, lObj = 0, lCache = 0, lIso = 0;
        LIBREPLYDATA data{};
        char szText[41] = {};
        ASSERT_EQ(LibGetReplyInfo(e.get(), 1, &usCode, &lLib, &lSql, &lObj, &lCache, &lIso, &data, szText), c.rc)
            << c.usCode;
        // The codes are given even for a reply the reader does not know.
        EXPECT_EQ(usCode, c.usCode);
        EXPECT_EQ(lLib, 7051);
        EXPECT_EQ(lSql, -204);
        EXPECT_EQ(lObj, 33);
        EXPECT_EQ(lCache, 11);
        EXPECT_EQ(lIso, 22);
        EXPECT_EQ(data.usValue, c.usValue) << c.usCode;
        EXPECT_EQ(data.pItems != nullptr, c.fItems) << c.usCode;
        if (c.rc == 0) {
            EXPECT_EQ(std::string(szText), "the error text of forty characters......");
        }
    }
    // A reply too short for the generic part is not read.
    Element e(MakeResponse({MakeOrder(1134)}, {MakeOrder(1143, 100)}));
    uint16_t usCode = 0;
    int32_t l = 0;
    EXPECT_EQ(LibGetReplyInfo(e.get(), 1, &usCode, &l, &l, &l, &l, &l, nullptr, nullptr), LCERR_BAD_REPLY_INDEX);
}

constexpr size_t kTextLengthAt = offsetof(LS_QUERY_REPLY_HEAD, usTextLength);

struct Column {
    uint16_t usLength;
    uint16_t usType;
};

// A query reply: the generic part, the decimal flag, the text, the column
// descriptors and the row area with cbRows bytes of rows.
Bytes QueryReply(int32_t lLibrary, int32_t lSql, char chDecimal, const std::string &text,
                 const std::vector<Column> &columns, size_t cbRows,
                 uint16_t usCode = kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery))
{
    Bytes r = MakeReply(usCode, lLibrary, offsetof(LS_QUERY_REPLY_HEAD, usTextLength));
    kqz::bytes::PutLe32(r.data() + offsetof(LS_GENERIC_REPLY, lSecondary), static_cast<uint32_t>(lSql));
    r[offsetof(LS_QUERY_REPLY_HEAD, chForm)] = static_cast<uint8_t>(chDecimal);
    r.resize(sizeof(LS_QUERY_REPLY_HEAD));
    kqz::bytes::PutLe16(r.data() + kTextLengthAt, static_cast<uint16_t>(text.size() + 2));
    r.insert(r.end(), text.begin(), text.end());
    r.resize(r.size() + 2);
    kqz::bytes::PutLe16(r.data() + r.size() - 2, static_cast<uint16_t>(columns.size()));
    for (const Column &c : columns) {
        Bytes d(sizeof(LS_QUERY_COLUMN));
        kqz::bytes::PutLe16(d.data() + offsetof(LS_QUERY_COLUMN, usWidth), c.usLength);
        kqz::bytes::PutLe16(d.data() + offsetof(LS_QUERY_COLUMN, usType), c.usType);
        r.insert(r.end(), d.begin(), d.end());
    }
    r.resize(r.size() + 4);
    kqz::bytes::PutLe32(r.data() + r.size() - 4, static_cast<uint32_t>(cbRows + 4));
    for (size_t i = 0; i < cbRows; ++i)
        r.push_back(static_cast<uint8_t>('a' + i % 26));
    kqz::bytes::PutLe32(r.data(), static_cast<uint32_t>(r.size()));
    return r;
}

struct QueryInfo {
    uint16_t rc = 0;
    int32_t lLib = 0, lSql = 0;
    char szText[16] = {};
    uint16_t usColumns = 0, usRowLength = 0, usRows = 0;
    const void *pColumns = nullptr, *pRows = nullptr; // only their being set is kept past the read
    std::string firstRowBytes;                        // up to 6 bytes of the first row
};

QueryInfo ReadQuery(const Bytes &reply, uint16_t usTextSize = sizeof(QueryInfo::szText))
{
    Element e(MakeResponse({MakeOrder(1356, 80)}, {reply}));
    QueryInfo q;
    q.rc = LibGetQueryReplyInfo(e.get(), 1, &q.lLib, &q.lSql, usTextSize, q.szText, &q.usColumns, &q.pColumns,
                                &q.usRowLength, &q.usRows, &q.pRows);
    if (q.pRows && q.usRows)
        q.firstRowBytes.assign(static_cast<const char *>(q.pRows), std::min<size_t>(6, q.usRowLength));
    return q;
}

TEST(LcReplyTest, QueryReplyGivesColumnsAndRows)
{
    const std::vector<Column> columns = {{16, 452}, {2, 500}, {4, 496}};
    QueryInfo q = ReadQuery(QueryReply(0, 0, '0', "SELECT X", columns, 22 * 5));
    ASSERT_EQ(q.rc, 0);
    EXPECT_STREQ(q.szText, "SELECT X");
    EXPECT_EQ(q.usColumns, 3);
    EXPECT_EQ(q.usRowLength, 22);
    EXPECT_EQ(q.usRows, 5);
    EXPECT_EQ(q.firstRowBytes, "abcdef");
    // A text longer than the buffer is cut and terminated.
    q = ReadQuery(QueryReply(0, 0, '0', "SELECT * FROM A LONG TABLE", columns, 0));
    ASSERT_EQ(q.rc, 0);
    EXPECT_STREQ(q.szText, "SELECT * FROM A");
    EXPECT_EQ(q.usRows, 0);
    // An order that was not run because an earlier one failed still yields
    // its columns and rows.
    q = ReadQuery(QueryReply(LS_RC_BATCH_FAILED, 0, '0', "", columns, 44));
    EXPECT_EQ(q.rc, 0);
    EXPECT_EQ(q.lLib, LS_RC_BATCH_FAILED);
    EXPECT_EQ(q.usRows, 2);
}

TEST(LcReplyTest, DecimalColumnsCountByTheirForm)
{
    struct Case {
        uint16_t usType;
        char chDecimal;
        uint16_t usRowLength;
    };
    const Case cases[] = {{484, '1', 4}, {484, '0', 8}, {485, '1', 5}, {485, '0', 9}, {452, '1', 0x0502}};
    for (const Case &c : cases) {
        QueryInfo q = ReadQuery(QueryReply(0, 0, c.chDecimal, "Q", {{0x0502, c.usType}}, 0));
        ASSERT_EQ(q.rc, 0);
        EXPECT_EQ(q.usRowLength, c.usRowLength) << c.usType << " " << c.chDecimal;
    }
}

TEST(LcReplyTest, QueryReplyRefusals)
{
    const std::vector<Column> one = {{8, 452}};
    struct Case {
        const char *what;
        Bytes reply;
        uint16_t rc;
    };
    std::vector<Case> cases = {
        {"not a query reply", MakeReply(1143, 0), LCERR_NOT_QUERY_REPLY},
        {"library code", QueryReply(7051, 0, '0', "Q", one, 8), LCERR_QUERY_FAILED},
        {"SQL code", QueryReply(0, -204, '0', "Q", one, 8), LCERR_QUERY_FAILED},
        {"256 columns", QueryReply(0, 0, '0', "Q", std::vector<Column>(256, {1, 452}), 0), LCERR_TOO_MANY_COLUMNS},
        {"row length beyond 16 bits", QueryReply(0, 0, '0', "Q", {{40000, 452}, {40000, 452}}, 0),
         LCERR_TOO_MANY_COLUMNS},
        {"row count beyond 16 bits", QueryReply(0, 0, '0', "Q", {{0, 452}, {1, 452}}, 70000), LCERR_TOO_MANY_COLUMNS},
    };
    Bytes textPastEnd = QueryReply(0, 0, '0', "Q", one, 8);
    kqz::bytes::PutLe16(textPastEnd.data() + kTextLengthAt, 60000);
    cases.push_back({"text past the reply", textPastEnd, LCERR_TOO_MANY_COLUMNS});
    Bytes columnsPastEnd = QueryReply(0, 0, '0', "Q", one, 0);
    // The column count follows the text "Q".
    kqz::bytes::PutLe16(columnsPastEnd.data() + sizeof(LS_QUERY_REPLY_HEAD) + 1, 200);
    cases.push_back({"columns past the reply", columnsPastEnd, LCERR_TOO_MANY_COLUMNS});
    Bytes rowsPastEnd = QueryReply(0, 0, '0', "Q", one, 8);
    kqz::bytes::PutLe32(rowsPastEnd.data() + rowsPastEnd.size() - 12, 5000);
    cases.push_back({"row area past the reply", rowsPastEnd, LCERR_TOO_MANY_COLUMNS});
    for (const Case &c : cases) {
        QueryInfo q = ReadQuery(c.reply);
        EXPECT_EQ(q.rc, c.rc) << c.what;
        EXPECT_EQ(q.pRows, nullptr) << c.what;
    }
}

TEST(LcReplyTest, QueryReplyNeedsEveryOutput)
{
    Element e(MakeResponse({MakeOrder(1356, 80)}, {QueryReply(0, 0, '0', "Q", {{8, 452}}, 8)}));
    int32_t l = 0;
    uint16_t us = 0;
    const void *p = nullptr;
    struct Case {
        int32_t *plLib, *plSql;
        uint16_t *pusColumns;
        const void **ppColumns;
        uint16_t *pusRowLength, *pusRows;
        const void **ppRows;
        uint16_t rc;
    };
    const Case cases[] = {
        {nullptr, &l, &us, &p, &us, &us, &p, LCERR_INVALID_PARM2},
        {&l, nullptr, &us, &p, &us, &us, &p, LCERR_INVALID_PARM3},
        {&l, &l, nullptr, &p, &us, &us, &p, LCERR_INVALID_PARM7},
        {&l, &l, &us, nullptr, &us, &us, &p, LCERR_INVALID_PARM8},
        {&l, &l, &us, &p, nullptr, &us, &p, LCERR_INVALID_PARM9},
        {&l, &l, &us, &p, &us, nullptr, &p, LCERR_INVALID_PARM6},
        {&l, &l, &us, &p, &us, &us, nullptr, LCERR_INVALID_PARM6},
        {&l, &l, &us, &p, &us, &us, &p, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LibGetQueryReplyInfo(e.get(), 1, c.plLib, c.plSql, 0, nullptr, c.pusColumns, c.ppColumns,
                                       c.pusRowLength, c.pusRows, c.ppRows),
                  c.rc);
}

} // namespace
