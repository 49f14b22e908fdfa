// Conversion of request and reply blocks between a byte-swapped partner's
// wire form and the library server's own form: every order code round-trips,
// malformed orders are answered with codes, every reply code converts, and a
// query result continues whole rows in the next reply buffer.
#include "kqzfield.h"
#include "kqzlldefs.h"
#include "kqzlldoc.h"
#include "kqzllitem.h"
#include "kqzllquery.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "orderkit.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace orderkit = kqz::orderkit;

using Bytes = std::vector<uint8_t>;

using kqz::field::Get16;
using kqz::field::Get32;
using kqz::field::Put16;
using kqz::field::Put32;
using kqz::ls::ObjServCode;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;
namespace reply = kqz::ls::reply;

// Where an order's or a reply's header keeps its number and its code.
constexpr size_t kNumberAt = offsetof(LS_ORDER_HEADER, usOrderNum), kCodeAt = offsetof(LS_ORDER_HEADER, usCode);
constexpr uint32_t kHeaderLength = sizeof(LS_ORDER_HEADER);
// A code no order, reply or object-server answer has.
constexpr uint16_t kNoSuchCode = 4711;

// Swaps the two bytes, 0x1234 to 0x3412, and undoes itself when applied twice. The operands widen
// to int, so the cast is what drops the bits shifted above 16.
uint16_t Swap16(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

// GoogleTest builds a new fixture for each test, so the session starts zeroed and no test sees
// another's order statistics. Converting orders hangs those statistics on the session, and
// TearDown releases them even after a failed assertion.
class Conversion : public ::testing::Test {
protected:
    void TearDown() override { LLsFreeOrderStats(&session_); }
    // Converts from the swapped partner's form in place: source and destination are the same
    // bytes. A test that still needs the received form must copy it before the call, because
    // afterwards the vector holds the own form, or a part of it when the call fails.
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
        // The variant number is handed to MakeSample, so each order code is tried with eight
        // samples, 0 to 7.
        for (int variant = 0; variant < 8; ++variant) {
            SCOPED_TRACE(std::to_string(code) + " variant " + std::to_string(variant));
            orderkit::Sample s = orderkit::MakeSample(code, variant);
            ASSERT_EQ(s.rc, 0u);
            // One client order is written out twice, once for a partner of this machine's byte
            // order (null) and once for the swapped one. Unpacking the second must give the first
            // byte for byte, so no list of fields is needed here.
            const Bytes own = orderkit::ClientToWire(s.order(), nullptr);
            Bytes wire = orderkit::ClientToWire(s.order(), swapped_);
            ASSERT_EQ(wire.size(), own.size());
            if (code != Wire(OrderCode::kConnect)) {
                uint32_t length = 0;
                // The length worked out from the client's order must be the length that goes on
                // the wire; byte swapping moves bytes but adds none.
                ASSERT_EQ(LibQueryOrderLength(code, &length, s.order()), 0u);
                EXPECT_EQ(length, own.size());
            }
            ASSERT_EQ(Unpack(wire), 0u);
            EXPECT_EQ(wire, own);
            // The length check reads own-form numbers, so it can only follow the unpacking.
            EXPECT_EQ(LLsValidateOrderLength(wire.data(), wire.size(), nullptr, 0, nullptr), 0u);
        }
    }
}

TEST_F(Conversion, ConnectOrderAsTheRequestDaemonBuildsIt)
{
    // Raw bytes, the first of them outside ASCII. They have to arrive in the order they were sent,
    // so a table that took this field for a number would show in the memcmp below.
    const uint8_t password[16] = {0x9A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    const uint8_t none[16] = {};
    const uint8_t session[4] = {1, 2, 3, 4};
    // The argument list is an array of uintptr_t in which pointers and plain numbers stand side by
    // side. The descriptor function given to LibPackageStandardOrder decides how each one is read,
    // so the position of an argument is all that identifies it.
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
    // The 23 is the number of entries in args and must change together with them.
    const LS_ARGLIST list{23, args};
    // Larger than the order needs: the call gets the capacity, and the length it really used is
    // then read from the first four bytes.
    Bytes client(400);
    ASSERT_EQ(LibPackageStandardOrder(Wire(OrderCode::kConnect), client.size(), 1, LLsQueryConnectOrderDesc, &list,
                                      client.data()),
              0u);
    EXPECT_EQ(Get32(client.data()), LS_CONN_LENGTH);
    // The 32-bit number after the daemon's 16-bit one, 99 above.
    constexpr size_t kNumberAfterDaemon = LS_CONN_VALUE2 - sizeof(int32_t);
    const Bytes own = orderkit::ClientToWire(client.data(), nullptr);
    Bytes wire = orderkit::ClientToWire(client.data(), swapped_);
    // 99 is 0x00000063, so the partner's form read as an own number is 0x63000000. After
    // unpacking, the same place reads 99 again.
    EXPECT_EQ(Get32(wire.data() + kNumberAfterDaemon), __builtin_bswap32(99u));
    ASSERT_EQ(Unpack(wire), 0u);
    EXPECT_EQ(wire, own);
    EXPECT_EQ(Get32(wire.data() + kNumberAfterDaemon), 99u);
    EXPECT_EQ(std::memcmp(wire.data() + LS_CONN_PASSWORD, password, 16), 0);
    // The name has 11 characters and the comparison takes 17, so it also covers the six blanks of
    // padding behind it.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(wire.data() + LS_CONN_WORKSTATION), 17), "WORKSTATION      ");
    EXPECT_EQ(LLsValidateOrderLength(wire.data(), wire.size(), nullptr, 0, nullptr), 0u);
}

TEST_F(Conversion, AWholeRequestMessageConvertsInPlaceAndCountsItsOrders)
{
    // The message starts with room for the isolator's header, which is filled in only after the
    // loop because it carries the total size. The vector `own` collects just the orders, without
    // that header.
    Bytes msg(sizeof(ISOMSGHDR)), own;
    uint16_t number = 1;
    for (uint16_t code : orderkit::AllOrderCodes()) {
        // The running number serves twice: as the order number in the header and, modulo 8, as the
        // sample variant, so that neighbouring orders differ in shape as well as in code.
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
    // The two sides are lined up by skipping the message header. As msg is that header plus as
    // many bytes as own has, the comparison reaches the end of the last order.
    EXPECT_TRUE(std::equal(own.begin(), own.end(), msg.begin() + sizeof(ISOMSGHDR)));
    // Statistics: one entry per code, variable-part orders excluded.
    EXPECT_EQ(LnkNumLinks(session_.pOrderStats), orderkit::AllOrderCodes().size() - 6);
}

// ---- malformed orders -----------------------------------------------------------

TEST_F(Conversion, MalformedOrdersAreAnsweredWithCodes)
{
    // Each case changes a correct order in wire form (swapped numbers).
    namespace item = kqz::ls::item;
    namespace query = kqz::ls::query;
    // An offset inside an order is the start of the body plus the field's place in the body; the
    // test edits the wire bytes directly and needs the sum.
    constexpr long kDescribeText = kqz::ls::doc::kBody + kqz::ls::doc::kDsText;
    constexpr long kValueCount = item::kBody + item::kSaCount;
    constexpr long kFirstValueType = item::kBody + item::kSaEntries + item::kSaEntryType;
    // One change to a correct order and the code that unpacking must answer. An expected 0 means
    // that unpacking lets the order through; for the query orders among these the length check
    // must then refuse it.
    struct Case {
        const char *what;
        uint16_t code;
        size_t cut;     // bytes removed from the end (the length field keeps the old length)
        long at;        // offset of a 16-bit value to set (-1: none)
        uint16_t value; // in own byte order
        APIRET expected;
    };
    const Case cases[] = {
        {"text length past the remaining bytes", Wire(OrderCode::kDescribe), 0, kDescribeText, 60000,
         LS_RC_PAST_REMAINING},
        {"text ends before the order does", Wire(OrderCode::kDescribe), 0, kDescribeText, 2, LS_RC_NOT_AT_LENGTH},
        {"length field above the bytes remaining", Wire(OrderCode::kDescribe), 0, -1, 0, 0},
        {"attribute entries longer than the order", Wire(OrderCode::kDefIndexClass), 0, kqz::ls::defs::cls::kCount,
         5000, LS_RC_ENTRIES_TOO_LONG},
        {"value entries beyond the order", Wire(OrderCode::kSetAttrValues), 0, kValueCount, 4000,
         LS_RC_ENTRIES_TOO_LONG},
        // A malformed query order keeps its block readable: the length walk refuses it.
        {"node entries beyond the order", Wire(OrderCode::kViewSearch), 0, query::vs::kCount, 9000, 0},
        {"host variables beyond the order", Wire(OrderCode::kStaticQuery), 0, query::sq::kCount, 20000, 0},
        {"query text past the order", Wire(OrderCode::kDynamicQuery), 0, query::dq::kText, 60000, 0},
        {"unknown database type of a value", Wire(OrderCode::kSetAttrValues), 0, kFirstValueType, 777,
         LS_RC_BAD_VALUE_TYPE_S},
        {"a value runs past the order", Wire(OrderCode::kSetAttrValues), 6, -1, 0, LS_RC_PAST_REMAINING},
        {"unknown order code", Wire(OrderCode::kDescribe), 0, kCodeAt, kNoSuchCode, LS_RC_UNKNOWN_CODE},
        {"header length below 10", Wire(OrderCode::kDescribe), 0, 0, 9, LS_RC_NOT_AT_LENGTH},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Variant 2 is used throughout, and the offsets above have to fit the sample it gives. The
        // check of the value count further down guards this for the value entries.
        orderkit::Sample s = orderkit::MakeSample(c.code, 2);
        ASSERT_EQ(s.rc, 0u);
        Bytes w = orderkit::ClientToWire(s.order(), swapped_);
        // Offset 0 is the 32-bit length, so the value is written as four bytes: 9 becomes 00 00 00
        // 09 on the wire. Other offsets take a 16-bit value.
        if (c.at == 0) {
            Put32(w.data(), __builtin_bswap32(c.value));
            Put16(w.data() + kNumberAt, Swap16(1)); // keep the order number in place
        } else if (c.at > 0) {
            Put16(w.data() + c.at, Swap16(c.value));
        }
        // This case is picked out by its text, so the string here and the one in the table must
        // stay equal. The length is set 100 above the bytes that are there.
        if (std::string(c.what) == "length field above the bytes remaining")
            Put32(w.data(), __builtin_bswap32(static_cast<uint32_t>(w.size() + 100)));
        if (c.code == Wire(OrderCode::kSetAttrValues) && c.at == kFirstValueType) {
            // The edited type lies behind the count. If the count still reads as the sample's, the
            // edit did not fall on it and the order really fails for its type.
            ASSERT_EQ(Get16(w.data() + kValueCount), Swap16(Get16(s.order() + kValueCount))) << "value count in place";
        }
        // Cut last, after the edits, so that the header still announces the full length while the
        // bytes are missing.
        w.resize(w.size() - c.cut);
        // An exact-size copy lets the sanitizers see any read past the block.
        Bytes exact(w);
        EXPECT_EQ(Unpack(exact), c.expected);
        // The second half of the check for query orders: unpacking returned 0, and the length walk
        // over the same bytes must now answer LS_RC_BAD_LENGTHS. The describe order that also
        // expects 0 is left out of it.
        if (c.expected == 0 && c.code != Wire(OrderCode::kDescribe)) {
            EXPECT_EQ(LLsValidateOrderLength(exact.data(), static_cast<uint32_t>(exact.size()), nullptr, 0, nullptr),
                      static_cast<APIRET>(LS_RC_BAD_LENGTHS));
        }
    }
}

TEST_F(Conversion, ARunStopsAtTheFirstFailureAndKeepsTheOrdersBefore)
{
    orderkit::Sample a = orderkit::MakeSample(Wire(OrderCode::kEndTrans), 0),
                     b = orderkit::MakeSample(Wire(OrderCode::kLogoffPatron), 0);
    const Bytes ownA = orderkit::ClientToWire(a.order(), nullptr);
    Bytes block = orderkit::ClientToWire(a.order(), swapped_);
    Bytes bad = orderkit::ClientToWire(b.order(), swapped_);
    Put16(bad.data() + kCodeAt, Swap16(kNoSuchCode));
    // A good order followed by one whose code no table knows. The run gets through the first
    // before it meets the second.
    block.insert(block.end(), bad.begin(), bad.end());
    EXPECT_EQ(Unpack(block), LS_RC_UNKNOWN_CODE);
    // Conversion is in place and is not rolled back: the call failed, yet the first order already
    // stands in own form. A caller can therefore not simply unpack the same block again.
    EXPECT_TRUE(std::equal(ownA.begin(), ownA.end(), block.begin()));
    EXPECT_EQ(LLsPackUnpackOrder(&session_, swapped_, 'x', block.data(), block.data(), block.size(), nullptr),
              LS_RC_UNKNOWN_CODE);
    // A block too short for a header.
    Bytes stub(6, 0);
    EXPECT_EQ(Unpack(stub), LS_RC_PAST_REMAINING);
}

TEST_F(Conversion, SetItemAttributesCarriesTheRowStatusBehindANameOfAnyLength)
{
    namespace doc = kqz::ls::doc;
    LS_ORDER_DESC_ENTRY entry{};
    // The packaging function is found through the order's descriptor entry, the way a code is
    // turned into its function, and is checked for null before the loop calls it.
    ASSERT_EQ(LLsQueryLCToLSOrderDescriptor(Wire(OrderCode::kItemAttr), &entry), 0u);
    ASSERT_NE(entry.pfnPackage, nullptr);
    // The status values read differently when their bytes are swapped, 0x0122 as 0x2201 for
    // example, so a status left unconverted cannot pass. The names run from none to the longest to
    // move the status to different offsets.
    struct Case {
        const char *what;
        bool nameGiven;
        std::string name;
        bool statusGiven;
        uint16_t status;
    } cases[] = {
        {"the status alone", false, "", true, 0x0122},
        {"a name of one character", true, "N", true, 0x0062},
        {"the longest name", true, std::string(doc::kMaxItemName, 'n'), true, 0x4021},
        {"no status", true, "named", false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LS_ITEMATTR_VALUES v{};
        v.fIndexClass = 1;
        v.sIndexClass = 0x0304;
        v.fName = c.nameGiven;
        v.pszName = c.name.c_str();
        v.fWipStatus = c.statusGiven;
        v.usWipStatus = c.status;
        const uintptr_t args[] = {reinterpret_cast<uintptr_t>("ITEM000000000001"), reinterpret_cast<uintptr_t>(&v)};
        const LS_ARGLIST list{2, args};
        // Filled with 0xEE, so that a byte the packaging function fails to write does not pass for
        // a zero or a blank.
        std::vector<uint8_t> element(LS_ORDER_ELEMENT_SIZE, 0xEE);
        ASSERT_EQ(entry.pfnPackage(element.data(), &list), 0u);
        // The order does not start at the front of the element but LS_ORDER_ELEMENT_OFFSET bytes
        // into it.
        Bytes order = orderkit::ClientToWire(element.data() + LS_ORDER_ELEMENT_OFFSET, swapped_);
        ASSERT_EQ(Unpack(order), 0u);
        ASSERT_EQ(LLsValidateOrderLength(order.data(), order.size(), nullptr, 0, nullptr), 0u);

        // The server reads the fields that were there before at their old places...
        const uint8_t *body = order.data() + doc::kBody;
        const auto bodyLength = static_cast<uint32_t>(order.size() - doc::kBody);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(body + doc::kIaItem), doc::kIdWidth), "ITEM000000000001");
        EXPECT_EQ(body[doc::kIaClassFlag], '1');
        EXPECT_EQ(Get16(body + doc::kIaClass), 0x0304);
        EXPECT_EQ(body[doc::kIaNameFlag], c.nameGiven ? '1' : '0');
        // The length word counts itself: the name "N" gives kLengthWord + 1, and no name gives
        // kLengthWord alone.
        EXPECT_EQ(Get16(body + doc::kIaName), doc::kLengthWord + (c.nameGiven ? c.name.size() : 0));
        // ...and the status where the client put it, behind the name.
        doc::ItemAttrWip wip;
        // The status has no fixed offset. The decoder works it out from the name's length word,
        // which is why it also needs the body's length.
        ASSERT_TRUE(doc::DecodeItemAttrWip(body, bodyLength, wip));
        EXPECT_EQ(wip.flag, c.statusGiven ? '1' : '0');
        EXPECT_EQ(wip.status, c.status);
        // The place found for the status plus the size of its fields must come out exactly at the
        // end of the body. A name length counted wrongly by one would show here even if the values
        // happened to match.
        EXPECT_EQ(doc::ItemAttrWipAt(body, bodyLength) + doc::kIaWipEnd, bodyLength) << "the order's last fields";
    }
    // A body cut before its status has none to read.
    Bytes own = orderkit::ClientToWire(orderkit::MakeSample(Wire(OrderCode::kItemAttr), 0).order(), nullptr);
    doc::ItemAttrWip wip;
    // One byte less than the body really has: the decoder has to go by the length it is given, not
    // by what lies in memory behind it.
    EXPECT_FALSE(doc::DecodeItemAttrWip(own.data() + doc::kBody, own.size() - doc::kBody - 1, wip));
}

TEST_F(Conversion, EmptyVariableValueAndSeparateOutput)
{
    // A set-attribute-values order with one VARCHAR value whose length word is 2: only the word moves.
    Bytes own(51, ' ');
    // The order is laid out by hand, with no help from the packaging code. The 51 blanks cover
    // header and body up to and including the count at 49; the value entry starts right behind, at
    // 51.
    own[10] = '0';
    Put16(&own[27], 3);
    Put32(&own[29], 0);
    Put16(&own[49], 1);
    const uint16_t entry[3] = {17, 448, 2};
    // Appends one 16-bit number per turn: the size goes 51, 53, 55, 57. The vector grows first
    // because Put16 writes into bytes that must already exist.
    for (uint16_t v : entry) {
        own.resize(own.size() + 2);
        Put16(&own[own.size() - 2], v);
    }
    // Two more words bring the order to 61 bytes: the size of all value bytes at 57 and the
    // value's own length word at 59.
    own.resize(own.size() + 4);
    Put16(&own[own.size() - 4], 4); // value bytes: 2 + the 2 of the word
    Put16(&own[own.size() - 2], 2);
    // The header is written last, since only now is the total length of 61 known.
    const LS_ORDER_HEADER h{static_cast<uint32_t>(own.size()), 1, Wire(OrderCode::kSetAttrValues), 0};
    std::memcpy(own.data(), &h, 10);
    ASSERT_EQ(LLsValidateOrderLength(own.data(), own.size(), nullptr, 0, nullptr), 0u);
    // The partner's form: every number swapped.
    Bytes wire = own;
    Put32(&wire[0], __builtin_bswap32(h.ulLength));
    // These are the places of the 16-bit numbers, three in the header and seven in the body. The
    // 32-bit number at 29 is left out because it is 0 and reads the same in both forms.
    for (size_t at : {4u, 6u, 8u, 27u, 49u, 51u, 53u, 55u, 57u, 59u})
        Put16(&wire[at], Swap16(Get16(&own[at])));
    // Converting into another buffer leaves the received block as it was.
    const Bytes received = wire;
    // The 0xAA filling makes a byte that the conversion forgets to copy show up as a difference
    // from `own`.
    Bytes out(wire.size(), 0xAA);
    ASSERT_EQ(LLsUnpackSingleMsg(&session_, swapped_, wire.size(), wire.data(), out.data()), 0u);
    EXPECT_EQ(out, own);
    EXPECT_EQ(wire, received);
    // A partner of this machine's own byte order changes nothing.
    Bytes same = own;
    // A null partner stands for this machine's own byte order, and the call still succeeds without
    // touching the block.
    ASSERT_EQ(LLsUnpackSingleMsg(&session_, nullptr, same.size(), same.data(), same.data()), 0u);
    EXPECT_EQ(same, own);
}

TEST_F(Conversion, ReplyMessageBodyConvertsFromByteTen)
{
    // Two replies lie behind the isolator's header, and the second starts where the unknown-order
    // reply ends. Converting it correctly depends on the walk stepping over the first by its
    // length.
    constexpr size_t kHead = sizeof(ISOMSGHDR), kSecond = kHead + LS_UNKNOWN_REPLY_LENGTH;
    constexpr uint16_t kFirstWbItem = kqz::ls::Wire(kqz::ls::OrderCode::kQueryFirstWbItem);
    Bytes msg(kSecond + LS_GENERIC_REPLY_LENGTH, 0);
    const ISOMSGHDR hdr{static_cast<uint32_t>(msg.size()), ISO_MSG_REPLYBUF, 0};
    std::memcpy(msg.data(), &hdr, sizeof hdr);
    // The last argument would receive the end of the reply. It is null here because kSecond
    // already gives that place.
    LLsUnknownOrderReply(&session_, msg.data() + kHead, kFirstWbItem, nullptr);
    const LS_ORDER_HEADER g{LS_GENERIC_REPLY_LENGTH, 2, kqz::ls::Wire(kqz::ls::ReplyCode::kEndTrans), 0};
    std::memcpy(msg.data() + kSecond, &g, sizeof g);
    kqz::ls::reply::SetReturnCode(msg.data() + kSecond, LS_RC_BATCH_FAILED);
    ASSERT_EQ(LLsPackSingleISOMsg(&session_, swapped_, msg.data(), msg.data()), 0u);
    EXPECT_EQ(Get32(msg.data()), msg.size()); // the isolator's own header is left alone
    // The reader functions take the bytes as they stand and know nothing of a partner, so after
    // packing they return the swapped number.
    EXPECT_EQ(kqz::ls::reply::UnknownCode(msg.data() + kHead), Swap16(kFirstWbItem));
    EXPECT_EQ(kqz::ls::reply::ReturnCode(msg.data() + kSecond), __builtin_bswap32(LS_RC_BATCH_FAILED));
    // A body whose last reply is cut short is refused.
    // A body shorter than the generic reply its header announces.
    constexpr uint32_t kCutBody = 100;
    static_assert(kCutBody < LS_GENERIC_REPLY_LENGTH);
    Bytes cut(sizeof(ISOMSGHDR) + kCutBody, 0);
    const ISOMSGHDR hc{static_cast<uint32_t>(cut.size()), ISO_MSG_REPLYBUF, 0};
    std::memcpy(cut.data(), &hc, sizeof hc);
    const LS_ORDER_HEADER big{LS_GENERIC_REPLY_LENGTH, 1, Wire(ReplyCode::kDescribe), 0};
    std::memcpy(cut.data() + sizeof(ISOMSGHDR), &big, sizeof big);
    EXPECT_EQ(LLsPackSingleISOMsg(&session_, swapped_, cut.data(), cut.data()), LS_RC_FIELDS);
}

// ---- field helpers ----------------------------------------------------------------

TEST(FieldHelpers, VariableFieldWithEmptyLengthWordAndLengthChoice)
{
    const ISOFIELDDESC desc[] = {{ISO_FT_VARCHAR, 8}, {ISO_FT_SHORT, 2}};
    HISO h = orderkit::SwappedPartner();
    // The own form is a length word of 2, which counts only itself, and the short directly behind
    // it at offset 2: four bytes in all.
    uint8_t own[12] = {};
    Put16(own, 2);
    Put16(own + 2, 0x1234);
    uint8_t wire[12] = {};
    uint16_t done = 0;
    // With length choice 1 the variable field is as long as its word says. The word is 2, so the
    // short is looked for at 2 and not at 8, where the descriptor's width would put it. `done`
    // reports the number of fields converted.
    ASSERT_EQ(LLsPackFields(h, 2, desc, 4, own, wire, 1, &done), 0u);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(Get16(wire), Swap16(2));
    EXPECT_EQ(Get16(wire + 2), Swap16(0x1234));
    uint8_t back[12] = {};
    ASSERT_EQ(LLsUnpackFields(h, 2, desc, 4, 4, wire, 0, back, &done), 0u);
    EXPECT_EQ(std::memcmp(back, own, 4), 0);
    // Length choice 0: the descriptor's 8 bytes, whatever the word says.
    uint8_t own8[12];
    // The literal is split because a hex escape takes in all the hex digits that follow, so
    // "abcdef" would be swallowed by it. The ten bytes are the word 5, six characters and the
    // short 0x1234; by its word the field would end at 5, by the descriptor at 8.
    std::memcpy(own8,
                "\x05\x00"
                "abcdef"
                "\x34\x12",
                10);
    ASSERT_EQ(LLsPackFields(h, 2, desc, 10, own8, wire, 0, &done), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(wire + 2), 6), "abcdef");
    EXPECT_EQ(Get16(wire + 8), Swap16(0x1234));
    // Bounds, totals and unknown types.
    EXPECT_EQ(LLsPackFields(h, 2, desc, 9, own8, wire, 0, &done), LS_RC_PAST_REMAINING);
    // Unpacking takes a second length, the total the fields must come to. They cannot come to 12
    // in 10 bytes, and that gives another code than running past the end.
    EXPECT_EQ(LLsUnpackFields(h, 2, desc, 10, 12, wire, 0, back, &done), LS_RC_NOT_AT_LENGTH);
    const ISOFIELDDESC odd[] = {{ISO_FT_SHORT, 2}, {8, 4}};
    EXPECT_EQ(LLsUnpackFields(h, 2, odd, 10, 0, wire, 0, back, &done), LS_RC_BAD_FIELD_TYPE);
    // The short before the unknown type was converted, so the count of 1 also tells the index of
    // the field that failed.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(LLsPackFields(h, 2, odd, 10, own8, wire, 1, &done), LS_RC_BAD_FIELD_TYPE);
}

// ---- replies ----------------------------------------------------------------------

// A reply of the code in own form, every field given a distinct value.
Bytes MakeReply(uint16_t code, PFNLSDESC specific, uint16_t number)
{
    Bytes r(LS_GENERIC_REPLY_LENGTH);
    uint16_t n = 0;
    const ISOFIELDDESC *d = nullptr;
    if (specific)
        specific(&n, &d);
    for (uint16_t i = 0; i < n; ++i) {
        // Kept as an offset, since each resize may move the bytes; an address is taken only after
        // it.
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
            // Each third variable field is empty: field 3 has no characters and a length word of
            // 2, while field 4 has 5 + 4 = 9 characters and a word of 11. Both kinds have to
            // convert for the fields behind them to be found.
            const uint16_t chars = static_cast<uint16_t>(i % 3 == 0 ? 0 : 5 + i);
            r.resize(at + 2 + chars, static_cast<uint8_t>('a' + i % 26));
            // The resize filled the word's two bytes with the letter as well; this overwrites
            // them.
            Put16(&r[at], static_cast<uint16_t>(chars + 2));
            break;
        }
        default: r.resize(at + d[i].ulLength, static_cast<uint8_t>('A' + i % 26)); break;
        }
    }
    const LS_ORDER_HEADER h{static_cast<uint32_t>(r.size()), number, code, 0};
    std::memcpy(r.data(), &h, 10);
    // Runs before the loops below, because they overwrite the generic part's numbers with values
    // of their own. The other way round it could undo some of them.
    reply::StartGeneric(r.data(), 0);
    // The numbers before the 16-bit value (the return and secondary codes
    // among them) and after it (the start and end times among them).
    for (size_t at = offsetof(LS_GENERIC_REPLY, alValues1), i = 0; at < offsetof(LS_GENERIC_REPLY, sValue);
         at += 4, ++i)
        Put32(&r[at], static_cast<uint32_t>(0x11000000u + i));
    reply::SetShortValue(r.data(), 0x2233);
    for (size_t at = offsetof(LS_GENERIC_REPLY, lStartTime), i = 0; at < LS_GENERIC_REPLY_LENGTH; at += 4, ++i)
        Put32(&r[at], static_cast<uint32_t>(0x22000000u + i));
    return r;
}

TEST_F(Conversion, EveryReplyCodeConverts)
{
    struct R {
        uint16_t code;
        PFNLSDESC specific;
    };
    // These replies carry fields of their own behind the generic part, each with the table that
    // describes them. The codes added further down have a null table and end with the generic
    // part.
    std::vector<R> replies = {{Wire(ReplyCode::kQueryPrivs), LLsQueryPatronprivsReplyDesc},
                              {Wire(ReplyCode::kCheckin), LLsQueryCheckoutReplyDesc},
                              {Wire(ReplyCode::kCheckout), LLsQueryCheckoutReplyDesc},
                              {Wire(ReplyCode::kConnect), LLsQueryConnectReplyDesc},
                              {Wire(ReplyCode::kDefAttribute), LLsQueryDefAttributeReplyDesc},
                              {Wire(ReplyCode::kDefIndexClass), LLsQueryDefIndexClassReplyDesc},
                              {Wire(ReplyCode::kDefClassView), LLsQueryDefClassViewReplyDesc},
                              {Wire(ReplyCode::kSetAttrValues), LLsQuerySetAttrValuesReplyDesc},
                              {Wire(ReplyCode::kRetrieve), LLsQueryRetrieveReplyDesc},
                              {Wire(ReplyCode::kRetrieveByName), LLsQueryRetrieveReplyDesc},
                              {Wire(ReplyCode::kRetrieveByLabel), LLsQueryRetrieveReplyDesc},
                              {Wire(ReplyCode::kStoreItem), LLsQueryStoreItemReplyDesc},
                              {Wire(ReplyCode::kStore), LLsQueryStoreReplyDesc},
                              {Wire(ReplyCode::kUnfinished), LLsQueryUnfinishedReplyDesc},
                              {Wire(ReplyCode::kUnknown), LLsQueryUnknownReplyDesc}};
    for (ReplyCode c : {ReplyCode::kDescribe,       ReplyCode::kDefPatron,
                        ReplyCode::kDefGroup,       ReplyCode::kDiscard,
                        ReplyCode::kEndTrans,       ReplyCode::kItemAttr,
                        ReplyCode::kLink,           ReplyCode::kMoveBlobs,
                        ReplyCode::kName,           ReplyCode::kPartAttr,
                        ReplyCode::kProperty,       ReplyCode::kRecordUsage,
                        ReplyCode::kRecordEvent,    ReplyCode::kDefSms,
                        ReplyCode::kDefObj,         ReplyCode::kDefDbmsIndex,
                        ReplyCode::kDefNlsLanguage, ReplyCode::kDefNlsKeyword,
                        ReplyCode::kDefWorkslip,    ReplyCode::kDefSuspend,
                        ReplyCode::kDefPrivs,       ReplyCode::kSetAcl,
                        ReplyCode::kDefControl,     ReplyCode::kDiscardEvents,
                        ReplyCode::kUpdateSms,      ReplyCode::kLogoffPatron,
                        ReplyCode::kUpdatePartLoc,  ReplyCode::kQueryFirstWbItem})
        replies.push_back({Wire(c), nullptr});
    Bytes block, own;
    uint16_t number = 1;
    for (const R &r : replies) {
        // All replies go into one block, numbered from 1, so a single call has to step over
        // replies of different lengths.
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
        // Reading back with the same tables cannot reveal a number that a table describes wrongly,
        // since neither direction would swap it. The length and the return code are therefore
        // compared with a direct byte swap as well.
        EXPECT_EQ(Get32(block.data() + at), __builtin_bswap32(len));
        EXPECT_EQ(kqz::ls::reply::ReturnCode(block.data() + at),
                  __builtin_bswap32(kqz::ls::reply::ReturnCode(own.data() + at)));
        Bytes back(len);
        uint16_t n = 0, failed = 0;
        const ISOFIELDDESC *d = nullptr;
        // A reply is read back in three steps, header, generic part and specific fields, because
        // each has its own descriptor table. Each step starts at the offset where the one before
        // ended.
        LLsQueryGenericHeaderDesc(&n, &d);
        ASSERT_EQ(
            LLsUnpackFields(swapped_, n, d, kHeaderLength, kHeaderLength, block.data() + at, 0, back.data(), &failed),
            0u);
        LLsQueryGenericReplyDesc(&n, &d);
        constexpr uint32_t kGenericFields = LS_GENERIC_REPLY_LENGTH - kHeaderLength;
        ASSERT_EQ(LLsUnpackFields(swapped_, n, d, kGenericFields, kGenericFields, block.data() + at + kHeaderLength, 0,
                                  back.data() + kHeaderLength, &failed),
                  0u);
        if (r.specific) {
            r.specific(&n, &d);
            // The same number is passed as the bytes available and as the total to reach, so the
            // specific fields have to use up the rest of the reply exactly.
            ASSERT_EQ(LLsUnpackFields(swapped_, n, d, len - LS_GENERIC_REPLY_LENGTH, len - LS_GENERIC_REPLY_LENGTH,
                                      block.data() + at + LS_GENERIC_REPLY_LENGTH, 0,
                                      back.data() + LS_GENERIC_REPLY_LENGTH, &failed),
                      0u);
        }
        EXPECT_TRUE(std::equal(back.begin(), back.end(), own.begin() + at));
        at += len;
    }
    // The walk went by the own lengths and must end at the end of the block, so no reply was
    // skipped or counted twice.
    EXPECT_EQ(at, own.size());
}

TEST_F(Conversion, UnknownOrderReply)
{
    Bytes reply(200, 0);
    void *end = nullptr;
    // The return value is the code that also goes into the reply; it does not mean that no reply
    // was written.
    EXPECT_EQ(LLsUnknownOrderReply(&session_, reply.data(), kNoSuchCode, &end), LS_RC_UNKNOWN_ORDER);
    // `end` is set to the byte behind the reply, where a following one could be written.
    EXPECT_EQ(end, reply.data() + LS_UNKNOWN_REPLY_LENGTH);
    LS_ORDER_HEADER h;
    LsReadOrderHeader(reply.data(), &h);
    EXPECT_EQ(h.ulLength, LS_UNKNOWN_REPLY_LENGTH);
    // The function leaves the order number at 0, as it is told only the code.
    EXPECT_EQ(h.usOrderNum, 0);
    EXPECT_EQ(h.usCode, kqz::ls::Wire(kqz::ls::ReplyCode::kUnknown));
    EXPECT_EQ(kqz::ls::reply::ReturnCode(reply.data()), LS_RC_UNKNOWN_ORDER);
    EXPECT_EQ(kqz::ls::reply::Secondary(reply.data()), 0);
    EXPECT_EQ(kqz::ls::reply::UnknownCode(reply.data()), kNoSuchCode);
    ASSERT_EQ(LLsPackSingleMsg(&session_, swapped_, LS_UNKNOWN_REPLY_LENGTH, reply.data(), reply.data()), 0u);
    EXPECT_EQ(kqz::ls::reply::UnknownCode(reply.data()), Swap16(kNoSuchCode));
}

TEST_F(Conversion, ObjectServerOrderOutAndReplyIn)
{
    LBS_ORDER order;
    // Blanks give every character field a value without naming it. The numbers are set afterwards,
    // as they would otherwise hold blanks.
    std::memset(&order, ' ', sizeof order);
    const LS_ORDER_HEADER h{sizeof order, 5, Wire(ObjServCode::kStore), 0};
    std::memcpy(&order.hdr, &h, sizeof h);
    order.lBuildTime = 123456;
    order.lObjectLength = 99999;
    order.sReserved5 = 0;
    Bytes msg(sizeof order);
    // The record is encoded into a byte block first, since conversion works on wire bytes and not
    // on the struct.
    LsEncodeLbsOrder(&order, msg.data());
    ASSERT_EQ(LLsPackSingleMsg(&session_, swapped_, msg.size(), msg.data(), msg.data()), 0u);
    LBS_ORDER sent;
    LsDecodeLbsOrder(msg.data(), &sent);
    // Decoding copies the numbers without swapping, so what is seen here is what a swapped server
    // would receive: 99999 with its four bytes reversed.
    EXPECT_EQ(static_cast<uint32_t>(sent.lObjectLength), __builtin_bswap32(99999u));
    EXPECT_EQ(Get16(msg.data() + kCodeAt), Swap16(Wire(ObjServCode::kStore)));

    // The object server's return code, as a swapped server writes its answer.
    constexpr uint32_t kResult = 9916;             // a code of the object server's own
    constexpr uint16_t kNoSuchObjServReply = 1599; // among the answers' codes, but none of them
    LBS_REPLY answer{};
    std::memcpy(answer.achName, "not applicable            ", sizeof answer.achName);
    std::memcpy(answer.achShortName, "not appl", sizeof answer.achShortName);
    // LsWriteOrderHeader writes in own form, so each number is swapped before it is passed.
    // Length, number and code then stand as a swapped server writes them.
    LsWriteOrderHeader(&answer.hdr, __builtin_bswap32(sizeof(LBS_REPLY)), Swap16(5),
                       Swap16(Wire(ObjServCode::kStoreReply)));
    kqz::oswire::SetServerCode(answer, static_cast<int32_t>(__builtin_bswap32(kResult)));
    Bytes reply(sizeof(LBS_REPLY));
    LsEncodeLbsReply(&answer, reply.data());
    ASSERT_EQ(Unpack(reply), 0u);
    LBS_REPLY r;
    LsDecodeLbsReply(reply.data(), &r);
    EXPECT_EQ(r.hdr.usCode, Wire(ObjServCode::kStoreReply));
    EXPECT_EQ(kqz::oswire::ServerCode(r), static_cast<int32_t>(kResult));
    // The call above left the block in own form. The code and the length go back to swapped form,
    // so that the unknown code is what gets refused and not a length read backwards.
    Put16(reply.data() + kCodeAt, Swap16(kNoSuchObjServReply));
    Put32(reply.data(), __builtin_bswap32(sizeof(LBS_REPLY)));
    EXPECT_EQ(Unpack(reply), LS_RC_UNKNOWN_CODE);
}

TEST_F(Conversion, EndTransactionOrderOutAndAnswerIn)
{
    // The order as the library server sends it to a swapped server.
    constexpr uint16_t kNumber = 7;
    // Four different bytes, so a partial or wrong swap shows: the sent value must be 0x04030201.
    constexpr int32_t kStopwatch = 0x01020304;
    LBS_ENDTRANS_ORDER order;
    LsWriteOrderHeader(&order.hdr, sizeof order, kNumber, Wire(ObjServCode::kEndTrans));
    order.lStopwatch = kStopwatch;
    order.chCommit = '1';
    Bytes msg(sizeof order);
    LsEncodeLbsEndTransOrder(&order, msg.data());
    ASSERT_EQ(LLsPackSingleMsg(&session_, swapped_, msg.size(), msg.data(), msg.data()), 0u);
    LBS_ENDTRANS_ORDER sent;
    LsDecodeLbsEndTransOrder(msg.data(), &sent);
    EXPECT_EQ(uint32_t{sent.hdr.ulLength}, __builtin_bswap32(sizeof order));
    EXPECT_EQ(uint16_t{sent.hdr.usOrderNum}, Swap16(kNumber));
    EXPECT_EQ(uint16_t{sent.hdr.usCode}, Swap16(Wire(ObjServCode::kEndTrans)));
    EXPECT_EQ(int32_t{sent.lStopwatch}, static_cast<int32_t>(__builtin_bswap32(kStopwatch)));
    EXPECT_EQ(sent.chCommit, '1');

    // Its answer as the swapped server writes it comes back in own form, the
    // result where the decoder reads it and its neighbours beside it.
    constexpr int32_t kResult = 9916, kBefore = 1, kAfter = 2;
    LBS_ENDTRANS_REPLY answer{};
    LsWriteOrderHeader(&answer.hdr, __builtin_bswap32(sizeof answer), Swap16(kNumber),
                       Swap16(Wire(ObjServCode::kEndTransReply)));
    // The numbers 1 and 2 are placed around the result of 9916. A decoder or a table that is off
    // by one field would return one of them instead.
    answer.alValues1[1] = static_cast<int32_t>(__builtin_bswap32(kBefore));
    answer.lResult = static_cast<int32_t>(__builtin_bswap32(kResult));
    answer.alValues2[0] = static_cast<int32_t>(__builtin_bswap32(kAfter));
    Bytes in(sizeof answer);
    LsEncodeLbsEndTransReply(&answer, in.data());
    ASSERT_EQ(Unpack(in), 0u);
    LBS_ENDTRANS_REPLY got;
    LsDecodeLbsEndTransReply(in.data(), &got);
    EXPECT_EQ(uint16_t{got.hdr.usCode}, Wire(ObjServCode::kEndTransReply));
    EXPECT_EQ(uint16_t{got.hdr.usOrderNum}, kNumber);
    EXPECT_EQ(int32_t{got.alValues1[1]}, kBefore);
    EXPECT_EQ(int32_t{got.lResult}, kResult);
    EXPECT_EQ(int32_t{got.alValues2[0]}, kAfter);
}

TEST_F(Conversion, ObjectServerTablesTakeExactlyTheirRecords)
{
    // Orders the library server sends: packed at their full size, refused
    // when the record is one byte short.
    using C = ObjServCode;
    const std::pair<ObjServCode, uint32_t> orders[] = {
        {C::kEndTrans, sizeof(LBS_ENDTRANS_ORDER)},
        {C::kMove, sizeof(LBS_PAIR_ORDER)},
        {C::kReplace, sizeof(LBS_PAIR_ORDER)},
        {C::kDelete, sizeof(LBS_ORDER)},
        {C::kRetrieve, sizeof(LBS_ORDER)},
        {C::kStore, sizeof(LBS_ORDER)},
        {C::kQuery, 341},
        {C::kUpdateStorage, 341},
    };
    for (const auto &[code, size] : orders) {
        SCOPED_TRACE(Wire(code));
        // Each size is tried exactly and one byte short. The header carries the same shortened
        // length as the block, so the two agree and only the descriptor table can object.
        for (uint32_t cb : {size, size - 1}) {
            Bytes o(cb, ' ');
            const LS_ORDER_HEADER h{cb, 0, Wire(code), 0};
            std::memcpy(o.data(), &h, sizeof h);
            EXPECT_EQ(LLsPackSingleMsg(&session_, swapped_, cb, o.data(), o.data()), cb == size ? 0u : LS_RC_FIELDS);
        }
    }
    // Answers it receives: converted exactly at their length, else refused.
    const std::pair<ObjServCode, uint32_t> replies[] = {
        {C::kEndTransReply, sizeof(LBS_ENDTRANS_REPLY)},
        {C::kDeleteReply, sizeof(LBS_REPLY)},
        {C::kMoveReply, sizeof(LBS_REPLY)},
        {C::kReplaceReply, sizeof(LBS_REPLY)},
        {C::kRetrieveReply, sizeof(LBS_REPLY)},
        {C::kStoreReply, sizeof(LBS_REPLY)},
        {C::kQueryReply, 347},
        {C::kUpdateStorageReply, 347},
        {C::kUnknownReply, sizeof(LBS_UNKNOWN_REPLY)},
    };
    for (const auto &[code, size] : replies) {
        SCOPED_TRACE(Wire(code));
        // Here the wrong size is two bytes too long, again with a matching length field. Trailing
        // bytes that no field describes are refused too, with LS_RC_NOT_AT_LENGTH instead of the
        // LS_RC_FIELDS of the packing side.
        for (uint32_t cb : {size, size + 2}) {
            Bytes r(cb, ' ');
            Put32(r.data(), __builtin_bswap32(cb));
            Put16(r.data() + kCodeAt, Swap16(Wire(code)));
            EXPECT_EQ(Unpack(r), cb == size ? 0u : LS_RC_NOT_AT_LENGTH);
        }
    }
}

// ---- query results across reply buffers -------------------------------------------

// The length word of a query result's text counts itself.
constexpr uint32_t QueryTextLength(const char *text)
{
    // "SELECT ONE" has 10 characters and gives 12; an empty text gives 2.
    return static_cast<uint32_t>(sizeof(uint16_t) + std::char_traits<char>::length(text));
}

// The parameter is true for text rows and false for binary ones. They differ in the first column
// only, 11 characters against 4 bytes, which makes a row 32 or 25 bytes long.
class QueryRows : public ::testing::TestWithParam<bool> {
protected:
    // Columns: INTEGER, CHAR(10), nullable VARCHAR(8).
    uint32_t RowLength() const { return GetParam() ? 11 + 10 + 1 + 10 : 4 + 10 + 1 + 10; }
    void WriteRow(uint8_t *p, uint32_t row) const
    {
        if (GetParam()) {
            // Eleven characters and the terminating zero. Only the eleven are copied, so no zero
            // byte gets into the row.
            char num[12];
            std::snprintf(num, sizeof num, "%11u", row);
            std::memcpy(p, num, 11);
            p += 11;
        } else {
            Put32(p, row);
            p += 4;
        }
        std::memset(p, 'c', 10);
        // The low two bytes of the row number go over the first two characters, so the character
        // column differs from row to row as well.
        std::memcpy(p, &row, 2);
        p += 10;
        *p++ = '0';
        // The word 6 counts itself and "vals". The column still takes its full 2 + 8 bytes, so the
        // four bytes behind the value are blanked and all rows have the same length.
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
    uint8_t *p = first.data() + sizeof(ISOMSGHDR);
    // A plain reply stands before the query reply, so the rows start at an offset that depends on
    // the replies in front of them.
    LsWriteOrderHeader(p, LS_GENERIC_REPLY_LENGTH, 1, Wire(ReplyCode::kDescribe));
    p += LS_GENERIC_REPLY_LENGTH;
    uint8_t *q = p;
    const char *sql = "SELECT ONE";
    const uint32_t t = QueryTextLength(sql);
    // The text goes in without a terminating zero; its length is carried by the reply's head,
    // written further down.
    std::memcpy(q + sizeof(LS_QUERY_REPLY_HEAD), sql, std::strlen(sql));
    struct Col {
        reply::QueryColumn col;
        const char *name;
    };
    // The third width of 11 is the null byte, the length word and 8 characters. Together the
    // widths make up the row: 4 + 10 + 11 = 25 in binary form, 11 + 10 + 11 = 32 in text.
    const Col cols[] = {
        {{static_cast<uint16_t>(text ? 11 : 4), 496}, "ITEMCOUNT"}, {{10, 452}, "NAME"}, {{11, 449}, "NOTE"}};
    constexpr uint16_t kColumns = std::size(cols);
    // The offsets of the column count, the columns, the row block and the rows follow from the
    // text length and the number of columns. All of them count from q, the start of the query
    // reply.
    const reply::QueryPlaces at = reply::QueryPlacesOf(t, kColumns);
    uint8_t *c = q + at.countAt;
    Put16(c, kColumns);
    for (int i = 0; i < kColumns; ++i)
        reply::EncodeQueryColumn(q + at.columnsAt + i * sizeof(LS_QUERY_COLUMN), cols[i].col, cols[i].name);
    uint8_t *rowBlock = q + at.rowBlockAt;
    uint8_t *rows = q + at.rowsAt;
    // As many whole rows as fit, less a few bytes that a row cannot use.
    const uint32_t room = static_cast<uint32_t>(first.data() + first.size() - rows);
    // The division rounds down, so a row that would only partly fit goes to the second buffer.
    const uint32_t inFirst = room / rowLen;
    const uint32_t inSecond = 40;
    const uint32_t total = inFirst + inSecond;
    for (uint32_t i = 0; i < inFirst; ++i)
        WriteRow(rows + i * rowLen, i);
    const uint32_t used1 = static_cast<uint32_t>(rows + inFirst * rowLen - first.data());
    // The second buffer has no header of any kind: it starts with the next row, and the numbering
    // runs on from the first buffer.
    for (uint32_t i = 0; i < inSecond; ++i)
        WriteRow(second.data() + i * rowLen, inFirst + i);
    // The query reply closes with a 16-bit word behind its last row, and the following reply
    // starts after that. Both have to be found by counting rows across the buffers.
    uint8_t *tail = second.data() + inSecond * rowLen;
    Put16(tail, 2);
    LsWriteOrderHeader(tail + 2, LS_GENERIC_REPLY_LENGTH, 3, Wire(ReplyCode::kLogoffPatron));
    const uint32_t used2 = inSecond * rowLen + 2 + LS_GENERIC_REPLY_LENGTH;
    // The announced length covers the reply in both buffers: everything up to the rows, all rows,
    // and the closing word. It is larger than what the first buffer holds, which is what marks the
    // reply as continued.
    const uint32_t replyLen = static_cast<uint32_t>(rows - q) + total * rowLen + 2;
    LsWriteOrderHeader(q, replyLen, 2, Wire(ReplyCode::kDynamicQuery));
    reply::EncodeQueryHead(q, {total, text, static_cast<uint16_t>(t)});
    // The row block's length counts its own four bytes and the rows of both buffers.
    Put32(rowBlock, sizeof(uint32_t) + total * rowLen);

    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    // Entry 0 gives the number of buffers, 2, in its size field; the buffers follow from entry 1
    // with the bytes used in each.
    list[0] = {first.data(), 2, 0};
    list[1] = {first.data(), used1, 0};
    list[2] = {second.data(), used2, 0};
    LS_SESSION_DATA session{};
    ASSERT_EQ(LLsPackMultISOMsg(&session, orderkit::SwappedPartner(), list), 0u);

    // Every row, in either buffer, starts with its number in the partner's form.
    auto rowNumber = [&](const uint8_t *r) {
        // Digits look the same in either byte order, so a text row is simply read. A binary number
        // has been swapped by the conversion and is swapped back here.
        if (text)
            return static_cast<uint32_t>(std::stoul(std::string(reinterpret_cast<const char *>(r), 11)));
        return __builtin_bswap32(Get32(r));
    };
    // The first and last rows of the first buffer are checked, then each row of the second,
    // because the conversion has to pick up the row layout again at the buffer change.
    EXPECT_EQ(rowNumber(rows), 0u);
    EXPECT_EQ(rowNumber(rows + (inFirst - 1) * rowLen), inFirst - 1);
    for (uint32_t i = 0; i < inSecond; ++i)
        ASSERT_EQ(rowNumber(second.data() + i * rowLen), inFirst + i) << "row " << i << " of the second buffer";
    // The nullable VARCHAR's length word is swapped, its null byte kept.
    const uint8_t *v = second.data() + cols[0].col.width + cols[1].col.width;
    EXPECT_EQ(v[0], '0');
    EXPECT_EQ(Get16(v + 1), Swap16(6));
    // The closing word and the next reply's code are swapped only if the conversion counted the
    // rows exactly; one row too many or too few would leave them out of step.
    EXPECT_EQ(Get16(tail), Swap16(2));
    EXPECT_EQ(Get16(tail + 2 + kCodeAt), Swap16(Wire(ReplyCode::kLogoffPatron)));
    EXPECT_EQ(reply::DecodeQueryHead(q).rows, __builtin_bswap32(total));
    EXPECT_EQ(Get16(c), Swap16(kColumns));
    EXPECT_EQ(reply::DecodeQueryColumn(q + at.columnsAt + sizeof(LS_QUERY_COLUMN)).type, Swap16(452));
    EXPECT_EQ(Get32(rowBlock), __builtin_bswap32(sizeof(uint32_t) + total * rowLen));
}

INSTANTIATE_TEST_SUITE_P(BinaryAndText, QueryRows, ::testing::Values(false, true));

TEST(QueryRowsState, ACutShortResultDoesNotLeakIntoTheNextBlock)
{
    // A query reply that promises rows the list never delivers is refused,
    // and the next block converts from a clean state.
    // No text, one INTEGER column, 100 rows promised, 10 there.
    constexpr uint32_t kPromised = 100, kThere = 10, kRowLength = sizeof(int32_t);
    Bytes buf(400, 0);
    uint8_t *q = buf.data() + sizeof(ISOMSGHDR);
    const reply::QueryPlaces at = reply::QueryPlacesOf(QueryTextLength(""), 1);
    // The head, the row block's length and the reply's length all promise the full 100 rows, so
    // the reply agrees with itself.
    reply::EncodeQueryHead(q, {kPromised, false, static_cast<uint16_t>(QueryTextLength(""))});
    Put16(q + at.countAt, 1);
    reply::EncodeQueryColumn(q + at.columnsAt, {kRowLength, 496}, "");
    Put32(q + at.rowBlockAt, sizeof(uint32_t) + kPromised * kRowLength);
    LsWriteOrderHeader(q, at.rowsAt + kPromised * kRowLength + sizeof(uint16_t), 1, Wire(ReplyCode::kStaticQuery));
    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    list[0] = {buf.data(), 1, 0};
    // Only this size tells the truth: it ends the list after 10 rows, 40 of the 400 bytes
    // announced.
    list[1] = {buf.data(), static_cast<uint32_t>(sizeof(ISOMSGHDR) + at.rowsAt + kThere * kRowLength), 0};
    LS_SESSION_DATA session{};
    EXPECT_EQ(LLsPackMultISOMsg(&session, orderkit::SwappedPartner(), list), LS_RC_NOT_AT_LENGTH);
    Bytes reply(LS_UNKNOWN_REPLY_LENGTH, 0);
    LLsUnknownOrderReply(&session, reply.data(), 1, nullptr);
    // The same session is used again on purpose. If it still expected the 90 missing rows, this
    // reply would be taken for row data.
    EXPECT_EQ(
        LLsPackSingleMsg(&session, orderkit::SwappedPartner(), LS_UNKNOWN_REPLY_LENGTH, reply.data(), reply.data()),
        0u);
    // A swapped code shows that the block was read as a reply with a header and not as the rest of
    // the rows.
    EXPECT_EQ(Get16(reply.data() + kCodeAt), Swap16(Wire(ReplyCode::kUnknown)));
}

} // namespace
