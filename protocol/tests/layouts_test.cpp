// The layouts' accessors: a header is read only when it is whole, the codes
// and texts a client reads sit where the replies put them, a column's
// description reads back as written and its value takes the bytes its kind
// gives, and every object-server code finds its field table.
#include "kqzfield.h"
#include "kqzllcodes.h"
#include "kqzllpart.h"
#include "kqzllreply.h"
#include "kqzoswire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

namespace reply = kqz::ls::reply;
namespace oswire = kqz::oswire;
using kqz::ls::ObjServCode;
using kqz::ls::Wire;

TEST(ReplyLayouts, AHeaderIsReadOnlyWhenItIsWhole)
{
    uint8_t b[sizeof(LS_ORDER_HEADER)];
    LsWriteOrderHeader(b, 0x01020304, 7, 1621);
    LS_ORDER_HEADER h;
    for (size_t cb = 0; cb < sizeof b; ++cb) {
        h.ulLength = 1;
        EXPECT_FALSE(reply::DecodeHeader(b, cb, h)) << cb;
        EXPECT_EQ(h.ulLength, 0u) << cb;
    }
    EXPECT_FALSE(reply::DecodeHeader(nullptr, sizeof b, h));
    ASSERT_TRUE(reply::DecodeHeader(b, sizeof b, h));
    EXPECT_EQ(h.ulLength, 0x01020304u);
    EXPECT_EQ(h.usOrderNum, 7);
    EXPECT_EQ(h.usCode, 1621);
    EXPECT_EQ(h.usReserved, 0);
}

// A client reads the codes and the error text from the generic reply's fields:
// the cache server's and the isolator's codes among the order-specific
// numbers, the object server's after them; the reply's writers put them there.
TEST(ReplyLayouts, TheCodesAClientReadsSitWhereTheRepliesPutThem)
{
    std::vector<uint8_t> r(reply::kDefinedReplyLength, 0);
    LS_GENERIC_REPLY g{};
    g.alValues1[1] = 11;
    g.alValues1[2] = 12;
    std::memcpy(r.data(), &g, sizeof g);
    reply::SetObjServResult(r.data(), 13);
    reply::SetReturnCode(r.data(), 7001);
    reply::SetSecondary(r.data(), -803);
    // A definition's number follows the generic head.
    kqz::field::Put16(r.data() + sizeof(LS_GENERIC_REPLY), 0x4321);
    std::memcpy(r.data() + offsetof(LS_GENERIC_REPLY, lStartTime), "ERRORTEXT", 9);
    EXPECT_EQ(reply::CacheCode(r.data()), 11);
    EXPECT_EQ(reply::IsoCode(r.data()), 12);
    std::memcpy(&g, r.data(), sizeof g);
    EXPECT_EQ(+g.alValues1[3], 13);
    EXPECT_EQ(+g.lReturnCode, 7001);
    EXPECT_EQ(reply::Secondary(r.data()), -803);
    EXPECT_EQ(reply::DefinedNumber(r.data()), 0x4321);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(r.data()) + reply::kErrorTextAt, 9), "ERRORTEXT");
    EXPECT_EQ(reply::kDefinedReplyLength, 144u);
}

TEST(ReplyLayouts, AColumnDescriptionReadsBackAsWritten)
{
    std::vector<uint8_t> d(3 * reply::kQueryColumnSize, 0xEE);
    reply::EncodeQueryColumn(d.data() + reply::kQueryColumnSize, {27, 453}, "USERNAME");
    reply::EncodeQueryColumn(d.data() + 2 * reply::kQueryColumnSize, {8, 496}, "A-NAME-LONGER-THAN-ITS-FIELD");
    ASSERT_EQ(reply::QueryColumnAt(d.data(), 1), d.data() + 24);
    const reply::QueryColumn c = reply::DecodeQueryColumn(reply::QueryColumnAt(d.data(), 1));
    EXPECT_EQ(c.width, 27);
    EXPECT_EQ(c.type, 453);
    EXPECT_EQ(reply::QueryColumnName(reply::QueryColumnAt(d.data(), 1)), "USERNAME          ");
    EXPECT_EQ(reply::QueryColumnName(reply::QueryColumnAt(d.data(), 2)), "A-NAME-LONGER-THAN");
}

TEST(ReplyLayouts, AValueTakesTheBytesItsColumnKindGives)
{
    struct Case {
        uint16_t type, width;
        bool textForm;
        uint32_t bytes;
    };
    // A decimal's width packs its scale (high byte) and its digits (low byte).
    constexpr uint16_t kNineDigitsScaleTwo = 0x0209;
    const Case cases[] = {
        {452, 10, true, 10},
        {453, 10, false, 10},
        {496, 4, true, 4},
        {reply::kDecimalType, kNineDigitsScaleTwo, true, 11},
        {reply::kDecimalNullType, kNineDigitsScaleTwo, true, 12},
        {reply::kDecimalType, kNineDigitsScaleTwo, false, 8},
        {reply::kDecimalNullType, kNineDigitsScaleTwo, false, 9},
    };
    for (const Case &c : cases)
        EXPECT_EQ(reply::ValueWidth({c.width, c.type}, c.textForm), c.bytes)
            << c.type << " " << c.width << " " << c.textForm;
}

TEST(ObjectServerWire, EveryCodeFindsTheTableOfItsRecord)
{
    struct Case {
        ObjServCode code;
        bool order;
        uint32_t size;
    };
    const Case cases[] = {
        {ObjServCode::kStore, true, sizeof(LBS_ORDER)},
        {ObjServCode::kRetrieve, true, sizeof(LBS_ORDER)},
        {ObjServCode::kDelete, true, sizeof(LBS_ORDER)},
        {ObjServCode::kReplace, true, sizeof(LBS_PAIR_ORDER)},
        {ObjServCode::kMove, true, sizeof(LBS_PAIR_ORDER)},
        {ObjServCode::kEndTrans, true, sizeof(LBS_ENDTRANS_ORDER)},
        {ObjServCode::kQuery, true, sizeof(LBS_SMS_ORDER)},
        {ObjServCode::kStoreReply, false, sizeof(LBS_REPLY)},
        {ObjServCode::kMoveReply, false, sizeof(LBS_REPLY)},
        {ObjServCode::kEndTransReply, false, sizeof(LBS_ENDTRANS_REPLY)},
        {ObjServCode::kQueryReply, false, sizeof(LBS_SMS_REPLY)},
        {ObjServCode::kUnknownReply, false, sizeof(LBS_UNKNOWN_REPLY)},
    };
    for (const Case &c : cases) {
        const oswire::Fields f = c.order ? oswire::OrderFields(Wire(c.code)) : oswire::ReplyFields(Wire(c.code));
        ASSERT_NE(f.desc, nullptr) << Wire(c.code);
        uint32_t width = sizeof(LS_ORDER_HEADER);
        for (uint16_t i = 0; i < f.count; ++i)
            width += f.desc[i].ulLength;
        EXPECT_EQ(width, c.size) << Wire(c.code);
        // An order's code is no answer's, and the other way round.
        const oswire::Fields other = c.order ? oswire::ReplyFields(Wire(c.code)) : oswire::OrderFields(Wire(c.code));
        EXPECT_EQ(other.desc, nullptr) << Wire(c.code);
    }
    EXPECT_EQ(oswire::OrderFields(Wire(kqz::ls::OrderCode::kStore)).desc, nullptr);
}

// The one writer of the store, retrieve and delete order: a text is cut at
// its field's width and never reaches the next field, what is not given is
// blank, "0" or 0, and the header says the order's own size.
TEST(ObjectServerWire, TheNormalOrdersWriterKeepsEachTextInItsField)
{
    const std::string longName(60, 'N');
    oswire::NormalOrder v;
    v.code = Wire(ObjServCode::kRetrieve);
    v.sender = 0x0102;
    v.objectName = longName;
    v.objectKey = "KEY1";
    v.length = 77;
    v.netType = 'Q';
    v.endpoint = "KQZODAOS";
    const LBS_ORDER o = oswire::WriteNormalOrder(v);
    // The record is packed: its numbers are compared as values (+), never bound where they lie.
    EXPECT_EQ(+o.hdr.ulLength, sizeof(LBS_ORDER));
    EXPECT_EQ(+o.hdr.usOrderNum, 0x0102);
    EXPECT_EQ(+o.hdr.usCode, Wire(ObjServCode::kRetrieve));
    EXPECT_EQ(std::string(o.achObjectName, sizeof o.achObjectName), longName.substr(0, sizeof o.achObjectName));
    EXPECT_EQ(std::string(o.achObjectKey, sizeof o.achObjectKey), "KEY1" + std::string(sizeof o.achObjectKey - 4, ' '));
    EXPECT_EQ(std::string(o.achEndpoint, sizeof o.achEndpoint),
              "KQZODAOS" + std::string(sizeof o.achEndpoint - 8, ' '));
    EXPECT_EQ(+o.lObjectLength, 77);
    EXPECT_EQ(o.chNetType, 'Q');
    for (char flag : {o.chMode1, o.chMode2, o.chMode3, o.chMode4, o.chPassThrough})
        EXPECT_EQ(flag, '0');
    EXPECT_EQ(+o.lBuildTime, 0);
    EXPECT_EQ(+o.lRetention, 0);
    EXPECT_EQ(+o.lReserved1, 0);
    EXPECT_EQ(+o.sReserved2, 0);
    EXPECT_EQ(+o.sReserved5, 0);
    EXPECT_EQ(std::string(o.achCollection, sizeof o.achCollection), std::string(sizeof o.achCollection, ' '));
    EXPECT_EQ(std::string(o.achReserved3, sizeof o.achReserved3), std::string(sizeof o.achReserved3, ' '));
}

// The daemon's fields of a store and of each retrieve order: the writer
// fills the address (and a store's key, zeros behind it) at the places the
// library server reads them, and touches no other byte; an order too short
// for them, or of a code that carries none, is left as it was.
TEST(PartLayouts, TheDaemonsFieldsGoWhereTheServerReadsThemAndNowhereElse)
{
    namespace part = kqz::ls::part;
    using kqz::ls::OrderCode;
    struct Field {
        uint32_t at, width;
        std::string text; // blank-padded, or the key with zeros behind
    };
    const part::DaemonAddress address{'Q', "NET-NAME", "NODE-7", "KQZODAOS"};
    const std::string key = "ITEM.REP.P3.V0";
    auto padded = [](const std::string &t, uint32_t width) { return t + std::string(width - t.size(), ' '); };
    const std::vector<Field> storeFields = {{159, 1, "Q"},
                                            {161, 64, padded("NET-NAME", 64)},
                                            {225, 17, padded("NODE-7", 17)},
                                            {242, 35, padded("KQZODAOS", 35)},
                                            {57, 41, key + std::string(41 - key.size(), '\0')}};
    const std::vector<Field> retrieveFields = {{111, 1, "Q"},
                                               {113, 64, padded("NET-NAME", 64)},
                                               {177, 17, padded("NODE-7", 17)},
                                               {194, 35, padded("KQZODAOS", 35)}};
    auto retrieveOf = [](OrderCode c) {
        part::Retrieve r;
        r.code = Wire(c);
        r.item = "ABCDEFGH12345678";
        return part::EncodeRetrieve(r);
    };
    part::Store store;
    store.item = "ABCDEFGH12345678";
    store.key = "THE CLIENT'S OWN KEY";
    const struct {
        const char *what;
        std::string order;
        const std::vector<Field> *fields;
    } cases[] = {
        {"store", part::EncodeStore(store), &storeFields},
        {"retrieve", retrieveOf(OrderCode::kRetrieve), &retrieveFields},
        {"retrieve by name", retrieveOf(OrderCode::kRetrieveByName), &retrieveFields},
        {"retrieve by label", retrieveOf(OrderCode::kRetrieveByLabel), &retrieveFields},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const uint16_t code = kqz::field::Get16(reinterpret_cast<const uint8_t *>(c.order.data()) + 6);
        std::vector<uint8_t> o(c.order.begin(), c.order.end());
        ASSERT_TRUE(part::WriteDaemonFields(o, code, address, key));
        std::vector<bool> written(o.size(), false);
        for (const Field &f : *c.fields) {
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(o.data()) + f.at, f.width), f.text) << f.at;
            std::fill_n(written.begin() + f.at, f.width, true);
        }
        for (size_t i = 0; i < o.size(); ++i) {
            if (!written[i]) {
                EXPECT_EQ(o[i], static_cast<uint8_t>(c.order[i])) << "byte " << i;
            }
        }

        // The order with empty texts is the shortest whole one: a byte less is refused.
        std::vector<uint8_t> shorter(c.order.begin(), c.order.end() - 1);
        const std::vector<uint8_t> before = shorter;
        EXPECT_FALSE(part::WriteDaemonFields(shorter, code, address, key));
        EXPECT_EQ(shorter, before);
    }
    // Discard has the retrieve's layout, and no daemon field.
    part::Discard d;
    const std::string discard = part::EncodeDiscard(d);
    std::vector<uint8_t> o(discard.begin(), discard.end());
    EXPECT_FALSE(part::WriteDaemonFields(o, Wire(OrderCode::kDiscard), address, key));
    EXPECT_TRUE(std::equal(o.begin(), o.end(), discard.begin()));
}

// A store order names its part by the item, the representation and the
// number the client wrote; an order cut before the number names none.
TEST(PartLayouts, AStoreOrderNamesThePartItStores)
{
    namespace part = kqz::ls::part;
    part::Store s;
    s.item = "ABCDEFGHJ2345678";
    s.rep = "icm";
    s.part = 70000;
    const std::string o = part::EncodeStore(s);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t *>(o.data()), o.size());
    part::StorePartName name;
    ASSERT_TRUE(part::ReadStorePartName(bytes, name));
    EXPECT_EQ(name.item, "ABCDEFGHJ2345678");
    EXPECT_EQ(name.rep, "icm     ");
    EXPECT_EQ(name.part, 70000u);
    EXPECT_FALSE(part::ReadStorePartName(bytes.first(sizeof(LS_ORDER_HEADER) + part::kStPart + 3), name));
}

} // namespace
