// Conversion of request and reply blocks between a byte-swapped partner's
// wire form and the library server's own form: every order code round-trips,
// malformed orders are answered with codes, every reply code converts, and a
// query result continues whole rows in the next reply buffer.
#include "kqzfield.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "orderkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using kqz::field::Get16;
using kqz::field::Get32;
using kqz::field::Put16;
using kqz::field::Put32;
uint16_t Swap16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

class Conversion : public ::testing::Test {
protected:
    void TearDown() override { LLsFreeOrderStats(&session_); }
    APIRET Unpack(Bytes &b)
    {
        return LLsUnpackSingleMsg(&session_, orderkit::SwappedPartner(), b.size(), b.data(), b.data());
    }
    LS_SESSION_DATA session_{};
    HISO swapped_ = orderkit::SwappedPartner();
};

TEST_F(Conversion, EveryOrderRoundTripsThroughASwappedPartner)
{
    for (uint16_t code : orderkit::AllOrderCodes()) {
        for (int variant = 0; variant < 8; ++variant) {
            SCOPED_TRACE(std::to_string(code) + " variant " + std::to_string(variant));
            orderkit::Sample s = orderkit::MakeSample(code, variant);
            ASSERT_EQ(s.rc, 0u);
            const Bytes own = orderkit::ClientToWire(s.order(), nullptr);
            Bytes wire = orderkit::ClientToWire(s.order(), swapped_);
            ASSERT_EQ(wire.size(), own.size());
            if (code != 1034) {
                uint32_t length = 0;
                ASSERT_EQ(LibQueryOrderLength(code, &length, s.order()), 0u);
                EXPECT_EQ(length, own.size());
            }
            ASSERT_EQ(Unpack(wire), 0u);
            EXPECT_EQ(wire, own);
            EXPECT_EQ(LLsValidateOrderLength(wire.data(), wire.size(), nullptr, 0, nullptr), 0u);
        }
    }
}

TEST_F(Conversion, ConnectOrderAsTheRequestDaemonBuildsIt)
{
    const uint8_t password[16] = {0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    const uint8_t none[16] = {};
    const uint8_t session[4] = {1, 2, 3, 4};
    auto t = [](const char *s) { return reinterpret_cast<uintptr_t>(s); };
    const uintptr_t args[] = {t("0"),
                              t("1.0"),
                              7,
                              t("PATRON"),
                              t(""),
                              t(""),
                              t(""),
                              t(""),
                              t(""),
                              t(""),
                              t(""),
                              reinterpret_cast<uintptr_t>(password),
                              t("0"),
                              reinterpret_cast<uintptr_t>(none),
                              t("DAEMON.ADDRESS16"),
                              t(""),
                              0,
                              99,
                              reinterpret_cast<uintptr_t>(session),
                              t(""),
                              reinterpret_cast<uintptr_t>(none),
                              t("0"),
                              t("WORKSTATION")};
    const LS_ARGLIST list{23, args};
    Bytes client(400);
    ASSERT_EQ(LibPackageStandardOrder(1034, client.size(), 1, LLsQueryConnectOrderDesc, &list, client.data()), 0u);
    EXPECT_EQ(Get32(client.data()), 286u);
    const Bytes own = orderkit::ClientToWire(client.data(), nullptr);
    Bytes wire = orderkit::ClientToWire(client.data(), swapped_);
    EXPECT_EQ(Get32(wire.data() + 218), __builtin_bswap32(99u));
    ASSERT_EQ(Unpack(wire), 0u);
    EXPECT_EQ(wire, own);
    EXPECT_EQ(Get32(wire.data() + 218), 99u);
    EXPECT_EQ(std::memcmp(wire.data() + 166, password, 16), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(wire.data() + 269), 17), "WORKSTATION      ");
    EXPECT_EQ(LLsValidateOrderLength(wire.data(), wire.size(), nullptr, 0, nullptr), 0u);
}

TEST_F(Conversion, AWholeRequestMessageConvertsInPlaceAndCountsItsOrders)
{
    Bytes msg(10), own;
    uint16_t number = 1;
    for (uint16_t code : orderkit::AllOrderCodes()) {
        orderkit::Sample s = orderkit::MakeSample(code, number % 8);
        ASSERT_EQ(s.rc, 0u);
        const Bytes w = orderkit::ClientToWire(s.order(), swapped_, number);
        const Bytes o = orderkit::ClientToWire(s.order(), nullptr, number);
        msg.insert(msg.end(), w.begin(), w.end());
        own.insert(own.end(), o.begin(), o.end());
        ++number;
    }
    const ISOMSGHDR hdr{static_cast<uint32_t>(msg.size()), ISO_MSG_DATA, 0};
    std::memcpy(msg.data(), &hdr, sizeof hdr);
    ASSERT_EQ(LLsUnpackSingleISOMsg(&session_, swapped_, msg.data(), msg.data()), 0u);
    EXPECT_TRUE(std::equal(own.begin(), own.end(), msg.begin() + 10));
    // Statistics: one entry per code, variable-part orders excluded.
    EXPECT_EQ(LnkNumLinks(session_.pOrderStats), orderkit::AllOrderCodes().size() - 6);
}

// ---- malformed orders -----------------------------------------------------------

TEST_F(Conversion, MalformedOrdersAreAnsweredWithCodes)
{
    // Each case changes a correct order in wire form (swapped numbers).
    struct Case {
        const char *what;
        uint16_t code;
        size_t cut;     // bytes removed from the end (the length field keeps the old length)
        long at;        // offset of a 16-bit value to set (-1: none)
        uint16_t value; // in own byte order
        APIRET expected;
    };
    const Case cases[] = {
        {"text length past the remaining bytes", 1045, 0, 29, 60000, 7725},
        {"text ends before the order does", 1045, 0, 29, 2, 7726},
        {"length field above the bytes remaining", 1045, 0, -1, 0, 0},
        {"attribute entries longer than the order", 1923, 0, 112, 5000, 7471},
        {"value entries beyond the order", 1954, 0, 49, 4000, 7471},
        {"node entries beyond the order", 1965, 0, 22, 9000, 7471},
        {"host variables beyond the order", 1356, 0, 27, 20000, 7471},
        {"unknown database type of a value", 1954, 0, 51 + 2, 777, 7159},
        {"a value runs past the order", 1954, 6, -1, 0, 7725},
        {"unknown order code", 1045, 0, 6, 4711, 7003},
        {"header length below 10", 1045, 0, 0, 9, 7726},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        orderkit::Sample s = orderkit::MakeSample(c.code, 2);
        ASSERT_EQ(s.rc, 0u);
        Bytes w = orderkit::ClientToWire(s.order(), swapped_);
        if (c.at == 0) {
            Put32(w.data(), __builtin_bswap32(c.value));
            Put16(w.data() + 2 + 2, Swap16(1)); // keep the order number in place
        } else if (c.at > 0) {
            Put16(w.data() + c.at, Swap16(c.value));
        }
        if (std::string(c.what) == "length field above the bytes remaining")
            Put32(w.data(), __builtin_bswap32(static_cast<uint32_t>(w.size() + 100)));
        if (c.code == 1954 && c.at == 53) {
            ASSERT_EQ(Get16(w.data() + 49), Swap16(Get16(s.order() + 49))) << "value count in place";
        }
        w.resize(w.size() - c.cut);
        // An exact-size copy lets the sanitizers see any read past the block.
        Bytes exact(w);
        EXPECT_EQ(Unpack(exact), c.expected);
    }
}

TEST_F(Conversion, ARunStopsAtTheFirstFailureAndKeepsTheOrdersBefore)
{
    orderkit::Sample a = orderkit::MakeSample(1134, 0), b = orderkit::MakeSample(2196, 0);
    const Bytes ownA = orderkit::ClientToWire(a.order(), nullptr);
    Bytes block = orderkit::ClientToWire(a.order(), swapped_);
    Bytes bad = orderkit::ClientToWire(b.order(), swapped_);
    Put16(bad.data() + 6, Swap16(4711));
    block.insert(block.end(), bad.begin(), bad.end());
    EXPECT_EQ(Unpack(block), 7003u);
    EXPECT_TRUE(std::equal(ownA.begin(), ownA.end(), block.begin()));
    EXPECT_EQ(LLsPackUnpackOrder(&session_, swapped_, 'x', block.data(), block.data(), block.size(), nullptr), 7003u);
    // A block too short for a header.
    Bytes stub(6, 0);
    EXPECT_EQ(Unpack(stub), 7725u);
}

TEST_F(Conversion, EmptyVariableValueAndSeparateOutput)
{
    // 1954 with one VARCHAR value whose length word is 2: only the word moves.
    Bytes own(51, ' ');
    own[10] = '0';
    Put16(&own[27], 3);
    Put32(&own[29], 0);
    Put16(&own[49], 1);
    const uint16_t entry[3] = {17, 448, 2};
    for (uint16_t v : entry) {
        own.resize(own.size() + 2);
        Put16(&own[own.size() - 2], v);
    }
    own.resize(own.size() + 4);
    Put16(&own[own.size() - 4], 4); // value bytes: 2 + the 2 of the word
    Put16(&own[own.size() - 2], 2);
    const LS_ORDER_HEADER h{static_cast<uint32_t>(own.size()), 1, 1954, 0};
    std::memcpy(own.data(), &h, 10);
    ASSERT_EQ(LLsValidateOrderLength(own.data(), own.size(), nullptr, 0, nullptr), 0u);
    // The partner's form: every number swapped.
    Bytes wire = own;
    Put32(&wire[0], __builtin_bswap32(h.ulLength));
    for (size_t at : {4u, 6u, 8u, 27u, 49u, 51u, 53u, 55u, 57u, 59u})
        Put16(&wire[at], Swap16(Get16(&own[at])));
    // Converting into another buffer leaves the received block as it was.
    const Bytes received = wire;
    Bytes out(wire.size(), 0xAA);
    ASSERT_EQ(LLsUnpackSingleMsg(&session_, swapped_, wire.size(), wire.data(), out.data()), 0u);
    EXPECT_EQ(out, own);
    EXPECT_EQ(wire, received);
    // A partner of this machine's own byte order changes nothing.
    Bytes same = own;
    ASSERT_EQ(LLsUnpackSingleMsg(&session_, nullptr, same.size(), same.data(), same.data()), 0u);
    EXPECT_EQ(same, own);
}

TEST_F(Conversion, ReplyMessageBodyConvertsFromByteTen)
{
    constexpr size_t kHead = sizeof(ISOMSGHDR), kSecond = kHead + LS_UNKNOWN_REPLY_LENGTH;
    constexpr uint16_t kFirstWbItem = kqz::ls::Wire(kqz::ls::OrderCode::kQueryFirstWbItem);
    Bytes msg(kSecond + LS_GENERIC_REPLY_LENGTH, 0);
    const ISOMSGHDR hdr{static_cast<uint32_t>(msg.size()), ISO_MSG_REPLYBUF, 0};
    std::memcpy(msg.data(), &hdr, sizeof hdr);
    LLsUnknownOrderReply(&session_, msg.data() + kHead, kFirstWbItem, nullptr);
    const LS_ORDER_HEADER g{LS_GENERIC_REPLY_LENGTH, 2, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans), 0};
    std::memcpy(msg.data() + kSecond, &g, sizeof g);
    kqz::ls::reply::SetReturnCode(msg.data() + kSecond, LS_RC_BATCH_FAILED);
    ASSERT_EQ(LLsPackSingleISOMsg(&session_, swapped_, msg.data(), msg.data()), 0u);
    EXPECT_EQ(Get32(msg.data()), msg.size()); // the isolator's own header is left alone
    EXPECT_EQ(kqz::ls::reply::UnknownCode(msg.data() + kHead), Swap16(kFirstWbItem));
    EXPECT_EQ(kqz::ls::reply::ReturnCode(msg.data() + kSecond), __builtin_bswap32(LS_RC_BATCH_FAILED));
    // A body whose last reply is cut short is refused.
    Bytes cut(10 + 100, 0);
    const ISOMSGHDR hc{110, ISO_MSG_REPLYBUF, 0};
    std::memcpy(cut.data(), &hc, sizeof hc);
    const LS_ORDER_HEADER big{142, 1, 1054, 0};
    std::memcpy(cut.data() + 10, &big, 10);
    EXPECT_EQ(LLsPackSingleISOMsg(&session_, swapped_, cut.data(), cut.data()), 7477u);
}

// ---- field helpers ----------------------------------------------------------------

TEST(FieldHelpers, VariableFieldWithEmptyLengthWordAndLengthChoice)
{
    const ISOFIELDDESC desc[] = {{ISO_FT_VARCHAR, 8}, {ISO_FT_SHORT, 2}};
    HISO h = orderkit::SwappedPartner();
    uint8_t own[12] = {};
    Put16(own, 2);
    Put16(own + 2, 0x1234);
    uint8_t wire[12] = {};
    uint16_t done = 0;
    ASSERT_EQ(LLsPackFields(h, 2, desc, 4, own, wire, 1, &done), 0u);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(Get16(wire), Swap16(2));
    EXPECT_EQ(Get16(wire + 2), Swap16(0x1234));
    uint8_t back[12] = {};
    ASSERT_EQ(LLsUnpackFields(h, 2, desc, 4, 4, wire, 0, back, &done), 0u);
    EXPECT_EQ(std::memcmp(back, own, 4), 0);
    // Length choice 0: the descriptor's 8 bytes, whatever the word says.
    uint8_t own8[12];
    std::memcpy(own8,
                "\x05\x00"
                "abcdef"
                "\x34\x12",
                10);
    ASSERT_EQ(LLsPackFields(h, 2, desc, 10, own8, wire, 0, &done), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(wire + 2), 6), "abcdef");
    EXPECT_EQ(Get16(wire + 8), Swap16(0x1234));
    // Bounds, totals and unknown types.
    EXPECT_EQ(LLsPackFields(h, 2, desc, 9, own8, wire, 0, &done), 7725u);
    EXPECT_EQ(LLsUnpackFields(h, 2, desc, 10, 12, wire, 0, back, &done), 7726u);
    const ISOFIELDDESC odd[] = {{ISO_FT_SHORT, 2}, {8, 4}};
    EXPECT_EQ(LLsUnpackFields(h, 2, odd, 10, 0, wire, 0, back, &done), 7724u);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(LLsPackFields(h, 2, odd, 10, own8, wire, 1, &done), 7724u);
}

// ---- replies ----------------------------------------------------------------------

// A reply of the code in own form, every field given a distinct value.
Bytes MakeReply(uint16_t code, PFNLSDESC specific, uint16_t number)
{
    Bytes r(142);
    uint16_t n = 0;
    const ISOFIELDDESC *d = nullptr;
    if (specific)
        specific(&n, &d);
    for (uint16_t i = 0; i < n; ++i) {
        const size_t at = r.size();
        switch (d[i].bType) {
        case ISO_FT_SHORT:
            r.resize(at + 2);
            Put16(&r[at], static_cast<uint16_t>(0x0102 + i));
            break;
        case ISO_FT_LONG:
            r.resize(at + 4);
            Put32(&r[at], 0x01020304u + i);
            break;
        case ISO_FT_VARCHAR: {
            const uint16_t chars = static_cast<uint16_t>(i % 3 == 0 ? 0 : 5 + i);
            r.resize(at + 2 + chars, static_cast<uint8_t>('a' + i % 26));
            Put16(&r[at], static_cast<uint16_t>(chars + 2));
            break;
        }
        default: r.resize(at + d[i].ulLength, static_cast<uint8_t>('A' + i % 26)); break;
        }
    }
    const LS_ORDER_HEADER h{static_cast<uint32_t>(r.size()), number, code, 0};
    std::memcpy(r.data(), &h, 10);
    std::memcpy(&r[10], "not applicable            not appl", 34);
    for (int i = 0; i < 14; ++i)
        Put32(&r[44 + 4 * i], 0x11000000u + i);
    Put16(&r[100], 0x2233);
    for (int i = 0; i < 10; ++i)
        Put32(&r[102 + 4 * i], 0x22000000u + i);
    return r;
}

TEST_F(Conversion, EveryReplyCodeConverts)
{
    struct R {
        uint16_t code;
        PFNLSDESC specific;
    };
    std::vector<R> replies = {{2132, LLsQueryPatronprivsReplyDesc},  {1021, LLsQueryCheckoutReplyDesc},
                              {1032, LLsQueryCheckoutReplyDesc},     {1043, LLsQueryConnectReplyDesc},
                              {1921, LLsQueryDefAttributeReplyDesc}, {1932, LLsQueryDefIndexClassReplyDesc},
                              {1943, LLsQueryDefClassViewReplyDesc}, {1945, LLsQuerySetAttrValuesReplyDesc},
                              {1521, LLsQueryRetrieveReplyDesc},     {1532, LLsQueryRetrieveReplyDesc},
                              {1543, LLsQueryRetrieveReplyDesc},     {2021, LLsQueryStoreItemReplyDesc},
                              {1621, LLsQueryStoreReplyDesc},        {1721, LLsQueryUnfinishedReplyDesc},
                              {9921, LLsQueryUnknownReplyDesc}};
    for (uint16_t c : {1054, 1065, 1098, 1121, 1143, 1221, 1232, 1243, 1321, 1332, 1354, 1421, 1432, 1821,
                       1898, 1967, 1978, 1989, 2032, 2043, 2121, 2143, 2154, 2165, 2167, 2169, 2212, 2343})
        replies.push_back({static_cast<uint16_t>(c), nullptr});
    Bytes block, own;
    uint16_t number = 1;
    for (const R &r : replies) {
        const Bytes one = MakeReply(r.code, r.specific, number++);
        own.insert(own.end(), one.begin(), one.end());
    }
    block = own;
    ASSERT_EQ(LLsPackSingleMsg(&session_, swapped_, block.size(), block.data(), block.data()), 0u);
    // Read every reply back with the same tables and compare.
    size_t at = 0;
    for (const R &r : replies) {
        SCOPED_TRACE(r.code);
        const uint32_t len = Get32(own.data() + at);
        EXPECT_EQ(Get32(block.data() + at), __builtin_bswap32(len));
        EXPECT_EQ(kqz::ls::reply::ReturnCode(block.data() + at),
                  __builtin_bswap32(kqz::ls::reply::ReturnCode(own.data() + at)));
        Bytes back(len);
        uint16_t n = 0, failed = 0;
        const ISOFIELDDESC *d = nullptr;
        LLsQueryGenericHeaderDesc(&n, &d);
        ASSERT_EQ(LLsUnpackFields(swapped_, n, d, 10, 10, block.data() + at, 0, back.data(), &failed), 0u);
        LLsQueryGenericReplyDesc(&n, &d);
        ASSERT_EQ(LLsUnpackFields(swapped_, n, d, 132, 132, block.data() + at + 10, 0, back.data() + 10, &failed), 0u);
        if (r.specific) {
            r.specific(&n, &d);
            ASSERT_EQ(LLsUnpackFields(swapped_, n, d, len - LS_GENERIC_REPLY_LENGTH, len - LS_GENERIC_REPLY_LENGTH,
                                      block.data() + at + LS_GENERIC_REPLY_LENGTH, 0,
                                      back.data() + LS_GENERIC_REPLY_LENGTH, &failed),
                      0u);
        }
        EXPECT_TRUE(std::equal(back.begin(), back.end(), own.begin() + at));
        at += len;
    }
    EXPECT_EQ(at, own.size());
}

TEST_F(Conversion, UnknownOrderReply)
{
    Bytes reply(200, 0);
    void *end = nullptr;
    EXPECT_EQ(LLsUnknownOrderReply(&session_, reply.data(), 4711, &end), LS_RC_UNKNOWN_ORDER);
    EXPECT_EQ(end, reply.data() + LS_UNKNOWN_REPLY_LENGTH);
    LS_ORDER_HEADER h;
    LsReadOrderHeader(reply.data(), &h);
    EXPECT_EQ(h.ulLength, LS_UNKNOWN_REPLY_LENGTH);
    EXPECT_EQ(h.usOrderNum, 0);
    EXPECT_EQ(h.usCode, LS_UNKNOWN_REPLY_CODE);
    EXPECT_EQ(kqz::ls::reply::ReturnCode(reply.data()), LS_RC_UNKNOWN_ORDER);
    EXPECT_EQ(kqz::ls::reply::Secondary(reply.data()), 0);
    EXPECT_EQ(kqz::ls::reply::UnknownCode(reply.data()), 4711);
    ASSERT_EQ(LLsPackSingleMsg(&session_, swapped_, LS_UNKNOWN_REPLY_LENGTH, reply.data(), reply.data()), 0u);
    EXPECT_EQ(kqz::ls::reply::UnknownCode(reply.data()), Swap16(4711));
}

TEST_F(Conversion, ObjectServerOrderOutAndReplyIn)
{
    LBS_ORDER order;
    std::memset(&order, ' ', sizeof order);
    const LS_ORDER_HEADER h{462, 5, 1623, 0};
    std::memcpy(&order.hdr, &h, sizeof h);
    order.lBuildTime = 123456;
    order.lObjectLength = 99999;
    order.sReserved5 = 0;
    Bytes msg(sizeof order);
    LsEncodeLbsOrder(&order, msg.data());
    ASSERT_EQ(LLsPackSingleMsg(&session_, swapped_, msg.size(), msg.data(), msg.data()), 0u);
    EXPECT_EQ(Get32(msg.data() + 194), __builtin_bswap32(99999u));
    EXPECT_EQ(Get16(msg.data() + 6), Swap16(1623));

    Bytes reply(116, 0);
    std::memcpy(reply.data() + 10, "not applicable            not appl", 34);
    Put32(reply.data(), __builtin_bswap32(116u));
    Put16(reply.data() + 4, Swap16(5));
    Put16(reply.data() + 6, Swap16(1632));
    Put32(reply.data() + 56, __builtin_bswap32(9916u));
    ASSERT_EQ(Unpack(reply), 0u);
    LBS_REPLY r;
    LsDecodeLbsReply(reply.data(), &r);
    EXPECT_EQ(r.hdr.usCode, 1632);
    EXPECT_EQ(r.alValues[3], 9916);
    Put16(reply.data() + 6, Swap16(1599));
    Put32(reply.data(), __builtin_bswap32(116u));
    EXPECT_EQ(Unpack(reply), 7003u);
}

TEST_F(Conversion, ObjectServerTablesTakeExactlyTheirRecords)
{
    // Orders the library server sends: packed at their full size, refused
    // when the record is one byte short.
    const std::pair<uint16_t, uint32_t> orders[] = {{1145, 15},  {1245, 492}, {1445, 492}, {1123, 462},
                                                    {1545, 462}, {1623, 462}, {1845, 341}, {1856, 341}};
    for (const auto &[code, size] : orders) {
        SCOPED_TRACE(code);
        for (uint32_t cb : {size, size - 1}) {
            Bytes o(cb, ' ');
            const LS_ORDER_HEADER h{cb, 0, code, 0};
            std::memcpy(o.data(), &h, 10);
            EXPECT_EQ(LLsPackSingleMsg(&session_, swapped_, cb, o.data(), o.data()), cb == size ? 0u : 7477u);
        }
    }
    // Answers it receives: converted exactly at their length, else 7726.
    const std::pair<uint16_t, uint32_t> replies[] = {{1154, 100}, {1132, 116}, {1254, 116}, {1454, 116}, {1554, 116},
                                                     {1632, 116}, {1854, 347}, {1865, 347}, {9912, 70}};
    for (const auto &[code, size] : replies) {
        SCOPED_TRACE(code);
        for (uint32_t cb : {size, size + 2}) {
            Bytes r(cb, ' ');
            Put32(r.data(), __builtin_bswap32(cb));
            Put16(r.data() + 6, Swap16(code));
            EXPECT_EQ(Unpack(r), cb == size ? 0u : 7726u);
        }
    }
}

// ---- query results across reply buffers -------------------------------------------

class QueryRows : public ::testing::TestWithParam<bool> {
protected:
    // Columns: INTEGER, CHAR(10), nullable VARCHAR(8).
    uint32_t RowLength() const { return GetParam() ? 11 + 10 + 1 + 10 : 4 + 10 + 1 + 10; }
    void WriteRow(uint8_t *p, uint32_t row) const
    {
        if (GetParam()) {
            char num[12];
            std::snprintf(num, sizeof num, "%11u", row);
            std::memcpy(p, num, 11);
            p += 11;
        } else {
            Put32(p, row);
            p += 4;
        }
        std::memset(p, 'c', 10);
        std::memcpy(p, &row, 2);
        p += 10;
        *p++ = '0';
        Put16(p, 6);
        std::memcpy(p + 2, "vals", 4);
        std::memset(p + 6, ' ', 4);
    }
};

TEST_P(QueryRows, OverflowingRowsContinueWholeInTheNextBuffer)
{
    const bool text = GetParam();
    const uint32_t rowLen = RowLength();
    Bytes first(LS_REPLY_FIRST_SIZE, 0), second(LS_REPLY_FIRST_SIZE, 0);
    // Buffer 1: its isolator header, a generic reply, then the query reply.
    uint8_t *p = first.data() + 10;
    const LS_ORDER_HEADER g{142, 1, 1054, 0};
    std::memcpy(p, &g, 10);
    p += 142;
    uint8_t *q = p;
    const char *sql = "SELECT ONE";
    const uint32_t t = 2 + static_cast<uint32_t>(std::strlen(sql));
    q[152] = 'L';
    q[153] = text ? '1' : '0';
    Put16(q + 154, static_cast<uint16_t>(t));
    std::memcpy(q + 156, sql, t - 2);
    uint8_t *c = q + 154 + t;
    Put16(c, 3);
    struct Col {
        uint16_t width;
        const char *name;
        uint16_t type;
    };
    const Col cols[] = {{static_cast<uint16_t>(text ? 11 : 4), "ITEMCOUNT", 496}, {10, "NAME", 452}, {11, "NOTE", 449}};
    for (int i = 0; i < 3; ++i) {
        uint8_t *d = c + 2 + 24 * i;
        Put16(d, 24);
        Put16(d + 2, cols[i].width);
        std::memset(d + 4, ' ', 18);
        std::memcpy(d + 4, cols[i].name, std::strlen(cols[i].name));
        Put16(d + 22, cols[i].type);
    }
    uint8_t *rowBlock = c + 2 + 72;
    uint8_t *rows = rowBlock + 4;
    // As many whole rows as fit, less a few bytes that a row cannot use.
    const uint32_t room = static_cast<uint32_t>(first.data() + first.size() - rows);
    const uint32_t inFirst = room / rowLen;
    const uint32_t inSecond = 40;
    const uint32_t total = inFirst + inSecond;
    for (uint32_t i = 0; i < inFirst; ++i)
        WriteRow(rows + i * rowLen, i);
    const uint32_t used1 = static_cast<uint32_t>(rows + inFirst * rowLen - first.data());
    for (uint32_t i = 0; i < inSecond; ++i)
        WriteRow(second.data() + i * rowLen, inFirst + i);
    uint8_t *tail = second.data() + inSecond * rowLen;
    Put16(tail, 2);
    const LS_ORDER_HEADER after{142, 3, 2169, 0};
    std::memcpy(tail + 2, &after, 10);
    const uint32_t used2 = inSecond * rowLen + 2 + LS_GENERIC_REPLY_LENGTH;
    const uint32_t replyLen = static_cast<uint32_t>(rows - q) + total * rowLen + 2;
    const LS_ORDER_HEADER qh{replyLen, 2, 1376, 0};
    std::memcpy(q, &qh, 10);
    Put32(q + 44, total);
    Put32(rowBlock, 4 + total * rowLen);

    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    list[0] = {first.data(), 2, 0};
    list[1] = {first.data(), used1, 0};
    list[2] = {second.data(), used2, 0};
    LS_SESSION_DATA session{};
    ASSERT_EQ(LLsPackMultISOMsg(&session, orderkit::SwappedPartner(), list), 0u);

    // Every row, in either buffer, starts with its number in the partner's form.
    auto rowNumber = [&](const uint8_t *r) {
        if (text)
            return static_cast<uint32_t>(std::stoul(std::string(reinterpret_cast<const char *>(r), 11)));
        return __builtin_bswap32(Get32(r));
    };
    EXPECT_EQ(rowNumber(rows), 0u);
    EXPECT_EQ(rowNumber(rows + (inFirst - 1) * rowLen), inFirst - 1);
    for (uint32_t i = 0; i < inSecond; ++i)
        ASSERT_EQ(rowNumber(second.data() + i * rowLen), inFirst + i) << "row " << i << " of the second buffer";
    // The nullable VARCHAR's length word is swapped, its null byte kept.
    const uint8_t *v = second.data() + (text ? 21 : 14);
    EXPECT_EQ(v[0], '0');
    EXPECT_EQ(Get16(v + 1), Swap16(6));
    EXPECT_EQ(Get16(tail), Swap16(2));
    EXPECT_EQ(Get16(tail + 2 + 6), Swap16(2169));
    EXPECT_EQ(Get32(q + 44), __builtin_bswap32(total));
    EXPECT_EQ(Get16(c), Swap16(3));
    EXPECT_EQ(Get16(c + 2 + 24 + 22), Swap16(452));
    EXPECT_EQ(Get32(rowBlock), __builtin_bswap32(4 + total * rowLen));
}

INSTANTIATE_TEST_SUITE_P(BinaryAndText, QueryRows, ::testing::Values(false, true));

TEST(QueryRowsState, ACutShortResultDoesNotLeakIntoTheNextBlock)
{
    // A query reply that promises rows the list never delivers is refused,
    // and the next block converts from a clean state.
    Bytes buf(400, 0);
    uint8_t *q = buf.data() + 10;
    Put16(q + 154, 2);
    Put16(q + 156, 1);
    Put16(q + 158, 24);
    Put16(q + 160, 4);
    Put16(q + 180, 496);
    Put32(q + 182, 4 + 400);
    Put32(q + 44, 100);
    const LS_ORDER_HEADER qh{186 + 400 + 2, 1, 1365, 0};
    std::memcpy(q, &qh, 10);
    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    list[0] = {buf.data(), 1, 0};
    list[1] = {buf.data(), 10 + 186 + 4 * 10, 0};
    LS_SESSION_DATA session{};
    EXPECT_EQ(LLsPackMultISOMsg(&session, orderkit::SwappedPartner(), list), 7726u);
    Bytes reply(144, 0);
    LLsUnknownOrderReply(&session, reply.data(), 1, nullptr);
    EXPECT_EQ(LLsPackSingleMsg(&session, orderkit::SwappedPartner(), 144, reply.data(), reply.data()), 0u);
    EXPECT_EQ(Get16(reply.data() + 6), Swap16(9921));
}

} // namespace
