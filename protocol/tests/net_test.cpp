// The codec of variable-part values, both ways: what goes to a partner of
// the other byte order comes back as it was, and a value that leaves its
// bytes or carries a type its part does not is refused the same way in
// both directions.
#include "kqzllnet.h"
#include "orderkit.h"

#include "kqzfield.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using kqz::ls::FindOrderFacts;
using kqz::ls::OrderCode;
using kqz::ls::VarPart;
using kqz::ls::Wire;
using kqz::ls::net::ConvertValue;
using kqz::ls::net::Fault;
using kqz::ls::net::ValueEntry;
using kqz::ls::net::Way;

const VarPart &PartOf(OrderCode c)
{
    return *FindOrderFacts(Wire(c))->var;
}

TEST(NetCodec, ValuesComeBackFromAPartnerOfTheOtherByteOrderAsTheyWent)
{
    const HISO h = kqz::orderkit::SwappedPartner();
    struct Case {
        const char *what;
        OrderCode order;
        uint32_t type, length;
        std::vector<uint8_t> own;
        std::vector<uint8_t> wire; // empty: not checked
    };
    const double d = 2.5;
    std::vector<uint8_t> dbl(8);
    std::memcpy(dbl.data(), &d, 8);
    const Case cases[] = {
        {"short", OrderCode::kSetAttrValues, 500, 2, {0x34, 0x12}, {0x12, 0x34}},
        {"long", OrderCode::kSetAttrValues, 496, 4, {1, 2, 3, 4}, {4, 3, 2, 1}},
        {"double", OrderCode::kSetAttrValues, 480, 8, dbl, {}},
        {"fixed text", OrderCode::kSetAttrValues, 452, 3, {'a', 'b', 'c'}, {'a', 'b', 'c'}},
        {"variable text", OrderCode::kSetAttrValues, 448, 5, {5, 0, 'x', 'y', 'z'}, {0, 5, 'x', 'y', 'z'}},
        {"nullable host variable", OrderCode::kStaticQuery, 501, 2, {7, 0}, {0, 7}},
        {"search text and its six bytes",
         OrderCode::kViewSearch,
         448,
         3,
         {3, 0, 'q', 1, 2, 3, 4, 5, 6},
         {0, 3, 'q', 1, 2, 3, 4, 5, 6}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ValueEntry e{c.type, c.length, 1};
        const VarPart &vp = PartOf(c.order);
        std::vector<uint8_t> wire(c.own.size()), back(c.own.size());
        const auto out = ConvertValue(h, Way::kToNetwork, vp, e, c.own.data(), static_cast<uint32_t>(c.own.size()),
                                      wire.data(), static_cast<uint32_t>(wire.size()));
        ASSERT_EQ(out.fault, Fault::kNone);
        EXPECT_EQ(out.used, c.own.size());
        if (!c.wire.empty()) {
            EXPECT_EQ(wire, c.wire);
        }
        const auto in = ConvertValue(h, Way::kFromNetwork, vp, e, wire.data(), static_cast<uint32_t>(wire.size()),
                                     back.data(), static_cast<uint32_t>(back.size()));
        ASSERT_EQ(in.fault, Fault::kNone);
        EXPECT_EQ(in.used, c.own.size());
        EXPECT_EQ(back, c.own);
    }
}

TEST(NetCodec, ValuesThatLeaveTheirBytesOrCarryAStrangeTypeAreRefusedBothWays)
{
    const HISO h = kqz::orderkit::SwappedPartner();
    const VarPart &values = PartOf(OrderCode::kSetAttrValues);
    uint8_t buf[16] = {};
    struct Case {
        const char *what;
        ValueEntry e;
        std::vector<uint8_t> bytes;
        uint32_t room;
        Fault fault;
    };
    const Case cases[] = {
        {"a long in three bytes", {496, 4, 1}, {1, 2, 3}, 16, Fault::kPastEnd},
        {"a long into three bytes of room", {496, 4, 1}, {1, 2, 3, 4}, 3, Fault::kPastEnd},
        {"a text longer than its bytes", {452, 9, 1}, {'a', 'b'}, 16, Fault::kPastEnd},
        {"a nullable type where none may stand", {497, 4, 1}, {1, 2, 3, 4}, 16, Fault::kBadType},
        {"a type the parts never carry", {999, 2, 1}, {1, 2}, 16, Fault::kBadType},
    };
    for (const Case &c : cases)
        for (Way way : {Way::kToNetwork, Way::kFromNetwork}) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(way == Way::kToNetwork ? "to the network" : "from the network");
            const auto r =
                ConvertValue(h, way, values, c.e, c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), buf, c.room);
            EXPECT_EQ(r.fault, c.fault);
        }
    // A variable text's word below two: refused on the way out, an empty
    // text on the way in (the length walk refuses the order afterwards).
    const ValueEntry text{448, 2, 1};
    const uint8_t own[] = {1, 0}, wire[] = {0, 1};
    EXPECT_EQ(ConvertValue(h, Way::kToNetwork, values, text, own, 2, buf, 16).fault, Fault::kPastEnd);
    const auto in = ConvertValue(h, Way::kFromNetwork, values, text, wire, 2, buf, 16);
    EXPECT_EQ(in.fault, Fault::kNone);
    EXPECT_EQ(in.used, 2u);
}

TEST(NetCodec, ASearchNodesKindDecidesItsValuesAndTheirType)
{
    const VarPart &nodes = PartOf(OrderCode::kViewSearch);
    uint8_t entry[8];
    const auto node = [&](int16_t kind, uint16_t type, uint16_t length) {
        kqz::field::Put16(entry, static_cast<uint16_t>(kind));
        kqz::field::Put16(entry + 2, 7);
        kqz::field::Put16(entry + 4, type);
        kqz::field::Put16(entry + 6, length);
        return kqz::ls::net::ReadValueEntry(nodes, entry);
    };
    EXPECT_EQ(node(1, 496, 4).values, 1);
    EXPECT_EQ(node(10, 496, 4).values, 2);
    EXPECT_EQ(node(7, 496, 4).values, 0);
    const ValueEntry like = node(11, 452, 5);
    EXPECT_EQ(like.type, 448u);
    EXPECT_EQ(like.length, 5u);
    const VarPart &attrs = PartOf(OrderCode::kSetAttrValues);
    kqz::field::Put16(entry, 3);
    kqz::field::Put16(entry + 2, 500);
    kqz::field::Put16(entry + 4, 2);
    const ValueEntry plain = kqz::ls::net::ReadValueEntry(attrs, entry);
    EXPECT_EQ(plain.type, 500u);
    EXPECT_EQ(plain.length, 2u);
    EXPECT_EQ(plain.values, 1);
}

// A reply's fields go to the partner and come back as they were; on the
// way in a variable text is held to its descriptor's largest, and a fixed
// text goes out ending at its first zero byte.
TEST(NetCodec, FieldsGoOutAndComeBackByTheSameTable)
{
    const HISO h = kqz::orderkit::SwappedPartner();
    const ISOFIELDDESC desc[] = {{ISO_FT_LONG, 4}, {ISO_FT_SHORT, 2}, {ISO_FT_FIXCHAR, 4}, {ISO_FT_VARCHAR, 6}};
    const std::vector<uint8_t> own = {1, 2, 3, 4, 5, 6, 'a', 'b', 'c', 'd', 5, 0, 'x', 'y', 'z'};
    std::vector<uint8_t> wire(own.size()), back(own.size());
    const auto out = kqz::ls::net::ConvertFields(h, Way::kToNetwork, desc, 4, own.data(), wire.data(),
                                                 static_cast<uint32_t>(own.size()));
    ASSERT_EQ(out.fault, Fault::kNone);
    EXPECT_EQ(out.used, own.size());
    EXPECT_EQ(wire, (std::vector<uint8_t>{4, 3, 2, 1, 6, 5, 'a', 'b', 'c', 'd', 0, 5, 'x', 'y', 'z'}));
    const auto in = kqz::ls::net::ConvertFields(h, Way::kFromNetwork, desc, 4, wire.data(), back.data(),
                                                static_cast<uint32_t>(wire.size()));
    ASSERT_EQ(in.fault, Fault::kNone);
    EXPECT_EQ(in.used, own.size());
    EXPECT_EQ(back, own);

    // A variable text longer than its descriptor allows, from the network.
    const ISOFIELDDESC small[] = {{ISO_FT_VARCHAR, 2}};
    const uint8_t longer[] = {0, 5, 'x', 'y', 'z'};
    uint8_t buf[8] = {};
    EXPECT_EQ(kqz::ls::net::ConvertFields(h, Way::kFromNetwork, small, 1, longer, buf, 5).fault, Fault::kPastEnd);
    // A field beyond the room, both ways.
    for (Way way : {Way::kToNetwork, Way::kFromNetwork})
        EXPECT_EQ(kqz::ls::net::ConvertFields(h, way, desc, 4, own.data(), buf, 8).fault, Fault::kPastEnd);
    // A fixed text with a zero byte inside goes out blank from there.
    const ISOFIELDDESC text[] = {{ISO_FT_FIXCHAR, 4}};
    const uint8_t zero[] = {'a', 0, 'c', 'd'};
    ASSERT_EQ(kqz::ls::net::ConvertFields(h, Way::kToNetwork, text, 1, zero, buf, 4).fault, Fault::kNone);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf), 4), "a   ");
}

} // namespace
