// The codec of variable-part values, both ways: what goes to a partner of
// the other byte order comes back as it was, and a value that leaves its
// bytes or carries a type its part does not is refused the same way in
// both directions.
#include "kqzllnet.h"
#include "kqzlltext.h"
#include "orderkit.h"

#include "kqzfield.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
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

// What the public field calls ask beyond the wire's rule: a variable text
// at its descriptor's whole width, a terminator behind a fixed text where
// the room has the byte, a variable text not held to its descriptor; and
// the field a fault stopped at.
TEST(NetCodec, FieldOptionsChangeOnlyWhatTheyName)
{
    using kqz::ls::net::FieldOptions;
    const HISO h = kqz::orderkit::SwappedPartner();
    struct Case {
        const char *what;
        Way way;
        std::vector<ISOFIELDDESC> desc;
        FieldOptions opt;
        std::vector<uint8_t> in;
        uint32_t room;
        Fault fault;
        uint32_t used;
        uint16_t field;           // where it stopped (the count when it did not)
        std::vector<uint8_t> out; // the first bytes written
    };
    const FieldOptions plain{};
    const FieldOptions atWidth{true, true, 0};
    const FieldOptions term{true, false, 1};
    const FieldOptions unheld{false, false, 0};
    // clang-format off
    const Case cases[] = {
        {"word's length", Way::kToNetwork, {{ISO_FT_VARCHAR, 8}}, plain,
         {5, 0, 'a', 'b', 'c', 'd', 'e', 'f'}, 8, Fault::kNone, 5, 1, {0, 5, 'a', 'b', 'c'}},
        {"whole width, word as it stands", Way::kToNetwork, {{ISO_FT_VARCHAR, 8}}, atWidth,
         {5, 0, 'a', 'b', 'c', 'd', 'e', 'f'}, 8, Fault::kNone, 8, 1, {0, 5, 'a', 'b', 'c', 'd', 'e', 'f'}},
        {"whole width past the room", Way::kToNetwork, {{ISO_FT_SHORT, 2}, {ISO_FT_VARCHAR, 8}}, atWidth,
         {1, 0, 2, 0, 'a', 'b', 'c', 'd', 'e'}, 9, Fault::kPastEnd, 2, 1, {0, 1}},
        {"terminator with its byte", Way::kFromNetwork, {{ISO_FT_FIXCHAR, 4}}, term,
         {'a', 'b', ' ', ' ', 'x'}, 5, Fault::kNone, 4, 1, {'a', 'b', 0, 0, 0}},
        {"terminator without its byte", Way::kFromNetwork, {{ISO_FT_FIXCHAR, 4}}, term,
         {'a', 'b', ' ', ' '}, 4, Fault::kNone, 4, 1, {'a', 'b', ' ', ' '}},
        {"no terminator", Way::kFromNetwork, {{ISO_FT_FIXCHAR, 4}}, plain,
         {'a', 'b', ' ', ' ', 'x'}, 5, Fault::kNone, 4, 1, {'a', 'b', ' ', ' '}},
        {"unheld variable text", Way::kFromNetwork, {{ISO_FT_VARCHAR, 2}}, unheld,
         {0, 5, 'x', 'y', 'z'}, 5, Fault::kNone, 5, 1, {5, 0, 'x', 'y', 'z'}},
        {"held variable text", Way::kFromNetwork, {{ISO_FT_VARCHAR, 2}}, plain,
         {0, 5, 'x', 'y', 'z'}, 5, Fault::kPastEnd, 0, 0, {}},
        {"unknown type", Way::kFromNetwork, {{ISO_FT_SHORT, 2}, {8, 4}}, plain,
         {0, 1, 0, 0, 0, 0}, 6, Fault::kBadType, 2, 1, {1, 0}},
        {"a number at its type's width", Way::kToNetwork, {{ISO_FT_SHORT, 0}, {ISO_FT_LONG, 2}}, plain,
         {1, 0, 2, 0, 0, 0}, 6, Fault::kNone, 6, 2, {0, 1, 0, 0, 0, 2}},
    };
    // clang-format on
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> out(c.in.size() + 1, 0xEE);
        uint16_t field = static_cast<uint16_t>(c.desc.size());
        const auto r = kqz::ls::net::ConvertFields(h, c.way, c.desc.data(), static_cast<uint16_t>(c.desc.size()),
                                                   c.in.data(), out.data(), c.room, c.opt, &field);
        EXPECT_EQ(r.fault, c.fault);
        EXPECT_EQ(r.used, c.used);
        EXPECT_EQ(field, c.field);
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + c.out.size()), c.out);
        // Nothing is written past the room.
        EXPECT_EQ(out[c.room], 0xEE);
    }
}

// The one rule of fixed texts: own form blank-padded and cut at the width;
// to a partner as a text (to its first zero byte, blank after) or byte for
// byte; from a partner byte for byte.
TEST(TextRule, FieldsArePaddedCutAndSentByTheirRule)
{
    namespace text = kqz::ls::text;
    struct Pad {
        const char *what;
        std::string in;
        std::string field; // a field of 4
    };
    const Pad pads[] = {
        {"short", "ab", "ab  "}, {"exact", "abcd", "abcd"}, {"cut", "abcdef", "abcd"}, {"empty", "", "    "}};
    for (const Pad &c : pads) {
        SCOPED_TRACE(c.what);
        char f[4];
        text::Pad(f, 4, c.in);
        EXPECT_EQ(std::string(f, 4), c.field);
        text::PadTerminated(f, 4, c.in.c_str());
        EXPECT_EQ(std::string(f, 4), c.field);
    }
    char f[4] = {'x', 'x', 'x', 'x'};
    text::PadTerminated(f, 4, nullptr);
    EXPECT_EQ(std::string(f, 4), "    ");
    EXPECT_EQ(text::Trimmed("ab  ", 4), "ab");
    EXPECT_EQ(text::Trimmed("a\0cd", 4), "a");
    EXPECT_EQ(text::Trimmed("    ", 4), "");

    const HISO h = kqz::orderkit::SwappedPartner();
    const uint8_t zero[] = {'a', 0, 'c', 'd'};
    uint8_t out[4] = {};
    ASSERT_EQ(text::ToPartner(h, text::Rule::kText, zero, out, 4), NO_ERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 4), "a   ");
    ASSERT_EQ(text::ToPartner(h, text::Rule::kBytes, zero, out, 4), NO_ERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 4), std::string("a\0cd", 4));
    uint8_t back[4] = {};
    ASSERT_EQ(text::FromPartner(h, zero, back, 4), NO_ERROR);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(back), 4), std::string("a\0cd", 4));
}

// A column's value in a row, by its type, its width and the result's form;
// the same rule for the library server's packing and the daemon's reading.
TEST(QueryRows, AColumnsValueTakesTheFieldOfItsTypeAndForm)
{
    using kqz::ls::net::RowValue;
    struct Case {
        uint16_t type, width;
        bool text;
        bool ok;
        bool nullable;
        uint8_t field;
        uint32_t length;
    };
    const Case cases[] = {
        {452, 5, false, true, false, ISO_FT_FIXCHAR, 5},
        {453, 6, false, true, true, ISO_FT_FIXCHAR, 5},
        {392, 26, true, true, false, ISO_FT_FIXCHAR, 26},
        {448, 9, false, true, false, ISO_FT_VARCHAR, 9},
        {449, 10, false, true, true, ISO_FT_VARCHAR, 9},
        {448, 1, false, false, false, 0, 0}, // no room for the length word
        {449, 2, false, false, true, 0, 0},
        {480, 8, false, true, false, ISO_FT_DOUBLE, 8},
        {481, 9, false, true, true, ISO_FT_DOUBLE, 8},
        {480, 7, false, false, false, 0, 0}, // a number of another width
        {480, 22, true, true, false, ISO_FT_FIXCHAR, 22},
        {484, 0x0502, false, true, false, ISO_FT_DOUBLE, 8},
        {485, 0x0502, false, true, true, ISO_FT_DOUBLE, 8},
        {484, 0x0207, true, true, false, ISO_FT_FIXCHAR, 9},
        {485, 0x0207, true, true, true, ISO_FT_FIXCHAR, 9},
        {496, 4, false, true, false, ISO_FT_LONG, 4},
        {497, 12, true, true, true, ISO_FT_FIXCHAR, 11},
        {500, 2, false, true, false, ISO_FT_SHORT, 2},
        {500, 4, false, false, false, 0, 0},
        {501, 7, true, true, true, ISO_FT_FIXCHAR, 6},
        {452, 0, false, false, false, 0, 0},
        {453, 1, false, false, true, 0, 0},  // only the indicator
        {460, 4, false, false, false, 0, 0}, // a type no result carries
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.width) + (c.text ? " text" : ""));
        RowValue v;
        ASSERT_EQ(kqz::ls::net::RowValueOf({c.width, c.type}, c.text, v), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(v.nullable, c.nullable);
        EXPECT_EQ(v.field.bType, c.field);
        const ULONG length = v.field.ulLength; // a packed field, read by value
        EXPECT_EQ(length, c.length);
        // The row's bytes are the width the result's writer gives the column.
        EXPECT_EQ(v.field.ulLength + (v.nullable ? 1u : 0u), kqz::ls::reply::ValueWidth({c.width, c.type}, c.text));
    }
}

// A query result's head and a row go to a partner of the other byte order
// and come back as they were; a head that says more than its bytes hold,
// or a column no row carries, is refused both ways.
TEST(QueryRows, TheHeadAndARowGoOutAndComeBackByOneCodec)
{
    namespace net = kqz::ls::net;
    namespace reply = kqz::ls::reply;
    const HISO h = kqz::orderkit::SwappedPartner();
    const std::string statement = "SELECT X";
    const uint16_t t = static_cast<uint16_t>(statement.size() + 2);
    const reply::QueryColumn cols[] = {{9, 449}, {4, 496}, {3, 452}};
    const reply::QueryPlaces at = reply::QueryPlacesOf(t, 3);
    const std::vector<uint8_t> row = {'0', 5, 0, 'a', 'b', 'c', ' ', ' ', ' ', 1, 2, 3, 4, 'x', 0, 'z'};
    std::vector<uint8_t> own(at.rowsAt + row.size(), 0);
    reply::EncodeQueryHead(own.data(), {1, false, t});
    std::memcpy(own.data() + reply::kQueryTextAt + 2, statement.data(), statement.size());
    kqz::bytes::Put16(own.data() + at.countAt, 3);
    for (size_t i = 0; i < 3; ++i)
        reply::EncodeQueryColumn(own.data() + at.columnsAt + i * reply::kQueryColumnSize, cols[i], "C");
    kqz::bytes::Put32(own.data() + at.rowBlockAt, static_cast<uint32_t>(row.size() + 4));
    std::memcpy(own.data() + at.rowsAt, row.data(), row.size());
    const auto room = static_cast<uint32_t>(own.size());

    // In place, as the library server packs its reply buffers.
    std::vector<uint8_t> wire = own;
    net::QueryShape out;
    ASSERT_EQ(net::ConvertQueryHead(h, net::Way::kToNetwork, wire.data(), wire.data(), room, out).fault,
              net::Fault::kNone);
    EXPECT_EQ(out.rowsAt, at.rowsAt);
    EXPECT_EQ(out.rowWidth, row.size());
    EXPECT_EQ(out.rowBlock, row.size() + 4);
    ASSERT_EQ(net::ConvertRow(h, net::Way::kToNetwork, out.row, wire.data() + at.rowsAt, wire.data() + at.rowsAt,
                              static_cast<uint32_t>(row.size()))
                  .fault,
              net::Fault::kNone);
    EXPECT_EQ(kqz::bytes::Get16(wire.data() + at.countAt), 0x0300);
    // The fixed text goes out ending at its zero byte; the rest as it was.
    const std::vector<uint8_t> sent(wire.begin() + at.rowsAt, wire.end());
    EXPECT_EQ(sent, (std::vector<uint8_t>{'0', 0, 5, 'a', 'b', 'c', ' ', ' ', ' ', 4, 3, 2, 1, 'x', ' ', ' '}));

    const std::vector<uint8_t> network = wire;
    net::QueryShape in;
    ASSERT_EQ(net::ConvertQueryHead(h, net::Way::kFromNetwork, wire.data(), wire.data(), room, in).fault,
              net::Fault::kNone);
    EXPECT_EQ(in.rowWidth, out.rowWidth);
    EXPECT_EQ(in.rowBlock, out.rowBlock);
    ASSERT_EQ(net::ConvertRow(h, net::Way::kFromNetwork, in.row, wire.data() + at.rowsAt, wire.data() + at.rowsAt,
                              static_cast<uint32_t>(row.size()))
                  .fault,
              net::Fault::kNone);
    std::vector<uint8_t> expect = own;
    expect[expect.size() - 2] = ' ';
    expect[expect.size() - 1] = ' ';
    EXPECT_EQ(wire, expect);

    // Refusals, both ways: the spoilt word written in the form of its side.
    using Put = void (*)(uint8_t *, uint16_t);
    const Put ownPut = [](uint8_t *p, uint16_t v) { kqz::bytes::Put16(p, v); };
    const Put partnerPut = [](uint8_t *p, uint16_t v) { kqz::bytes::Put16(p, static_cast<uint16_t>(v << 8 | v >> 8)); };
    struct Bad {
        const char *what;
        uint32_t room;
        uint32_t wordAt; // 0: nothing spoilt
        uint16_t word;
        net::Fault fault;
    };
    const Bad bad[] = {
        {"shorter than the head", reply::kQueryTextAt + 1, 0, 0, net::Fault::kPastEnd},
        {"columns beyond the room", at.rowBlockAt + 3, 0, 0, net::Fault::kPastEnd},
        {"too many columns", room, at.countAt, 256, net::Fault::kBadType},
        {"a type no row carries", room, at.columnsAt + static_cast<uint32_t>(offsetof(LS_QUERY_COLUMN, usType)), 460,
         net::Fault::kBadType},
        {"no text length word", room, reply::kQueryTextAt, 1, net::Fault::kPastEnd},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.what);
        std::vector<uint8_t> o = own, w(own.size());
        if (b.wordAt)
            ownPut(o.data() + b.wordAt, b.word);
        net::QueryShape s;
        EXPECT_EQ(net::ConvertQueryHead(h, net::Way::kToNetwork, o.data(), w.data(), b.room, s).fault, b.fault);
        std::vector<uint8_t> p = network;
        if (b.wordAt)
            partnerPut(p.data() + b.wordAt, b.word);
        EXPECT_EQ(net::ConvertQueryHead(h, net::Way::kFromNetwork, p.data(), p.data(), b.room, s).fault, b.fault);
    }
}

// ---- orders ----------------------------------------------------------------

// A client-form order in a zero-filled buffer as large as any order, as the
// request daemon loads one.
std::vector<uint8_t> Loaded(const uint8_t *order)
{
    std::vector<uint8_t> buf(LS_MAX_CLIENT_ORDER + 8, 0);
    std::memcpy(buf.data(), order, kqz::bytes::Get32(order));
    return buf;
}

// Every order of the list in its variants goes to the network as the kit's
// own rendering of the client form has it, and comes back from the other
// byte order into the wire layout of this machine.
TEST(OrderCodec, EveryOrderGoesOutAndComesBackByTheSameFacts)
{
    namespace net = kqz::ls::net;
    const HISO h = kqz::orderkit::SwappedPartner();
    constexpr uint32_t kHeader = sizeof(LS_ORDER_HEADER);
    for (uint16_t code : kqz::orderkit::AllOrderCodes()) {
        for (int variant : {0, 1, 3, 7}) {
            SCOPED_TRACE(std::to_string(code) + " v" + std::to_string(variant));
            const kqz::orderkit::Sample s = kqz::orderkit::MakeSample(code, variant);
            if (s.rc)
                continue; // a variant the packaging refuses
            const std::vector<uint8_t> buf = Loaded(s.order());
            const std::vector<uint8_t> wire = kqz::orderkit::ClientToWire(buf.data(), h);
            const std::vector<uint8_t> same = kqz::orderkit::ClientToWire(buf.data(), nullptr);
            const auto len = static_cast<uint32_t>(wire.size());
            const kqz::ls::OrderFacts &facts = *FindOrderFacts(code);

            std::vector<uint8_t> out(len, 0xCC);
            const net::OrderResult to =
                net::ConvertOrderBody(h, Way::kToNetwork, facts, buf.data(), LS_MAX_CLIENT_ORDER, out.data(), len);
            ASSERT_EQ(to.stop, net::OrderStop::kNone);
            EXPECT_TRUE(std::equal(out.begin() + kHeader, out.end(), wire.begin() + kHeader));

            std::vector<uint8_t> back = wire;
            const net::OrderResult from =
                net::ConvertOrderBody(h, Way::kFromNetwork, facts, back.data(), len, back.data(), len);
            ASSERT_EQ(from.stop, net::OrderStop::kNone);
            EXPECT_TRUE(std::equal(back.begin() + kHeader, back.end(), same.begin() + kHeader));
        }
    }
}

// An order whose counts or values say more than its bytes hold is stopped
// where it lies, by the same facts both ways.
TEST(OrderCodec, AnOrderThatLiesAboutItsPartsIsStoppedWhereItLies)
{
    namespace net = kqz::ls::net;
    using net::OrderStop;
    const HISO h = kqz::orderkit::SwappedPartner();
    struct Case {
        const char *what;
        OrderCode code;
        int variant;
        Way way;
        int32_t lengthBy; // the order's length changed by this much
        uint32_t wordAt;  // 0: none; else a 16-bit word of the order (own form) set
        uint16_t word;
        OrderStop stop;
    };
    const VarPart &values = PartOf(OrderCode::kSetAttrValues);
    const VarPart &trailing = PartOf(OrderCode::kDefIndexClass);
    const Case cases[] = {
        {"to the network: more values than the part allows", OrderCode::kSetAttrValues, 1, Way::kToNetwork, 0,
         values.countAt, static_cast<uint16_t>(values.limit + 1), OrderStop::kEntriesPast},
        {"to the network: more entries than the part allows", OrderCode::kDefIndexClass, 1, Way::kToNetwork, 0,
         trailing.countAt, static_cast<uint16_t>(trailing.limit + 1), OrderStop::kEntriesPast},
        {"to the network: longer than its walk said", OrderCode::kEndTrans, 0, Way::kToNetwork, 1, 0, 0,
         OrderStop::kLength},
        {"to the network: a value of a type the part does not carry", OrderCode::kSetAttrValues, 1, Way::kToNetwork, 0,
         values.clientEntriesAt + values.typeAt, 999, OrderStop::kValueType},
        {"from the network: more entries than the order holds", OrderCode::kSetAttrValues, 1, Way::kFromNetwork, 0,
         values.countAt, 0x7FFF, OrderStop::kEntriesPast},
        {"from the network: trailing entries beyond the order", OrderCode::kDefIndexClass, 1, Way::kFromNetwork, 0,
         trailing.countAt, 0x7FFF, OrderStop::kEntriesPast},
        {"from the network: a value beyond the order", OrderCode::kSetAttrValues, 1, Way::kFromNetwork, -1, 0, 0,
         OrderStop::kValuePast},
        {"from the network: fields shorter than the order", OrderCode::kEndTrans, 0, Way::kFromNetwork, 1, 0, 0,
         OrderStop::kNotAtLength},
        {"from the network: fields longer than the order", OrderCode::kEndTrans, 0, Way::kFromNetwork, -1, 0, 0,
         OrderStop::kFieldPast},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const kqz::orderkit::Sample s = kqz::orderkit::MakeSample(Wire(c.code), c.variant);
        ASSERT_EQ(s.rc, 0u);
        std::vector<uint8_t> buf = Loaded(s.order());
        const kqz::ls::OrderFacts &facts = *FindOrderFacts(Wire(c.code));
        if (c.way == Way::kToNetwork) {
            const auto len = static_cast<uint32_t>(kqz::orderkit::ClientToWire(buf.data(), h).size() + c.lengthBy);
            if (c.wordAt)
                kqz::bytes::Put16(buf.data() + c.wordAt, c.word);
            std::vector<uint8_t> out(len);
            EXPECT_EQ(net::ConvertOrderBody(h, c.way, facts, buf.data(), LS_MAX_CLIENT_ORDER, out.data(), len).stop,
                      c.stop);
        } else {
            std::vector<uint8_t> wire = kqz::orderkit::ClientToWire(buf.data(), h);
            if (c.wordAt) // in the partner's byte order
                kqz::bytes::Put16(wire.data() + c.wordAt, static_cast<uint16_t>(c.word << 8 | c.word >> 8));
            if (c.lengthBy > 0)
                wire.resize(wire.size() + c.lengthBy, 0);
            const auto len = static_cast<uint32_t>(wire.size() + (c.lengthBy < 0 ? c.lengthBy : 0));
            EXPECT_EQ(net::ConvertOrderBody(h, c.way, facts, wire.data(), len, wire.data(), len).stop, c.stop);
        }
    }
}

// Every reply code's fields behind its header go to a partner of the other
// byte order and come back as they were, by the facts of the code; a reply
// shorter than its generic part is refused both ways.
TEST(ReplyCodec, EveryReplysFieldsGoOutAndComeBackByItsFacts)
{
    namespace net = kqz::ls::net;
    const HISO h = kqz::orderkit::SwappedPartner();
    for (const kqz::ls::ReplyFacts &f : kqz::ls::ReplyFactsTable()) {
        SCOPED_TRACE(std::to_string(Wire(f.code)));
        // Numbers that differ byte by byte, texts and variable texts filled.
        std::vector<uint8_t> own(LS_GENERIC_REPLY_LENGTH + 512, 0), expect(own.size(), 0);
        uint32_t len = LS_GENERIC_REPLY_LENGTH;
        for (PFNLSDESC fn : {LLsQueryGenericReplyDesc, f.body == kqz::ls::ReplyBody::kQueryRows ? nullptr : f.desc}) {
            if (!fn)
                continue;
            uint16_t count = 0;
            const ISOFIELDDESC *desc = nullptr;
            fn(&count, &desc);
            uint32_t at = fn == LLsQueryGenericReplyDesc ? sizeof(LS_ORDER_HEADER) : LS_GENERIC_REPLY_LENGTH;
            for (uint16_t i = 0; i < count; ++i) {
                uint8_t *p = own.data() + at;
                uint8_t *x = expect.data() + at;
                if (desc[i].bType == ISO_FT_VARCHAR) {
                    kqz::bytes::Put16(p, 5);
                    std::memcpy(p + 2, "abc", 3);
                    std::memcpy(x, "\0\5abc", 5);
                    at += 5;
                    continue;
                }
                const uint32_t w = desc[i].ulLength;
                const bool number = desc[i].bType == ISO_FT_SHORT || desc[i].bType == ISO_FT_LONG;
                for (uint32_t b = 0; b < w; ++b) {
                    p[b] = desc[i].bType == ISO_FT_FIXCHAR ? static_cast<uint8_t>('A' + (i + b) % 26)
                                                           : static_cast<uint8_t>(i * 7 + b + 1);
                    x[number ? w - 1 - b : b] = p[b];
                }
                at += w;
            }
            len = std::max(len, at);
        }
        own.resize(len);
        std::vector<uint8_t> wire(len), back(len);
        ASSERT_EQ(net::ConvertReplyBody(h, Way::kToNetwork, f, own.data(), wire.data(), len).fault, Fault::kNone);
        ASSERT_EQ(net::ConvertReplyBody(h, Way::kFromNetwork, f, wire.data(), back.data(), len).fault, Fault::kNone);
        EXPECT_TRUE(
            std::equal(back.begin() + sizeof(LS_ORDER_HEADER), back.end(), own.begin() + sizeof(LS_ORDER_HEADER)));
        // The numbers behind the header went out in the other byte order.
        expect.resize(len);
        EXPECT_TRUE(
            std::equal(wire.begin() + sizeof(LS_ORDER_HEADER), wire.end(), expect.begin() + sizeof(LS_ORDER_HEADER)));
        for (Way way : {Way::kToNetwork, Way::kFromNetwork})
            EXPECT_EQ(net::ConvertReplyBody(h, way, f, own.data(), back.data(), LS_GENERIC_REPLY_LENGTH - 1).fault,
                      Fault::kPastEnd);
    }
}

// ---- whole messages ------------------------------------------------------

using kqz::ls::net::ConvertMessages;
using kqz::ls::net::MessageResult;
using kqz::ls::net::MessageStop;
using kqz::ls::net::RowRun;

std::vector<uint8_t> WireOrder(OrderCode code, HISO partner)
{
    const kqz::orderkit::Sample s = kqz::orderkit::MakeSample(Wire(code));
    EXPECT_EQ(s.rc, 0u);
    return kqz::orderkit::ClientToWire(s.order(), partner);
}

// A header alone, in this machine's byte order.
std::vector<uint8_t> Header(uint32_t length, uint16_t code)
{
    std::vector<uint8_t> b(sizeof(LS_ORDER_HEADER));
    LsWriteOrderHeader(b.data(), length, 1, code);
    return b;
}

MessageResult Walk(std::vector<uint8_t> block, uint32_t cb)
{
    RowRun rows;
    std::vector<uint8_t> own(block.size());
    return ConvertMessages(nullptr, Way::kFromNetwork, block.data(), own.data(), cb, rows);
}

// A message is framed by its header and the bytes left, and a walk ends at
// the first one that does not convert, naming where.
TEST(NetMessages, AWalkEndsAtTheFirstMessageThatDoesNotConvert)
{
    const std::vector<uint8_t> good = WireOrder(OrderCode::kDiscard, nullptr);
    const auto size = static_cast<uint32_t>(good.size());
    const auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    constexpr uint16_t kNoCode = 0xFFFF;
    struct Case {
        const char *what;
        std::vector<uint8_t> block;
        uint32_t cb;
        MessageStop stop;
        uint16_t code;
        bool whole;
    } cases[] = {
        {"two whole orders", cat(good, good), 2 * size, MessageStop::kNone, Wire(OrderCode::kDiscard), true},
        {"fewer bytes left than a header", good, sizeof(LS_ORDER_HEADER) - 1, MessageStop::kShort, 0, false},
        {"a length below the header's own", cat(good, Header(4, Wire(OrderCode::kDiscard))),
         size + static_cast<uint32_t>(sizeof(LS_ORDER_HEADER)), MessageStop::kLength, Wire(OrderCode::kDiscard), true},
        {"a code no table knows, after a good order", cat(good, Header(sizeof(LS_ORDER_HEADER), kNoCode)),
         size + static_cast<uint32_t>(sizeof(LS_ORDER_HEADER)), MessageStop::kUnknownCode, kNoCode, true},
        {"an order longer than the bytes left", good, size - 1, MessageStop::kOrder, Wire(OrderCode::kDiscard), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MessageResult r = Walk(c.block, c.cb);
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.whole, c.whole);
    }
}

// A caller that lets a stop pass goes on with the next message by the
// length the stopped one was framed by; the orders around it still convert.
TEST(NetMessages, AStopLetPassGoesOnByItsLength)
{
    const HISO h = kqz::orderkit::SwappedPartner();
    std::vector<uint8_t> block = WireOrder(OrderCode::kDiscard, h);
    const auto first = static_cast<uint32_t>(block.size());
    constexpr uint32_t kHead = sizeof(LS_ORDER_HEADER);
    // An order of a code no table knows, its header in the partner's form.
    const std::vector<uint8_t> own = Header(kHead, 0xFFFF);
    std::vector<uint8_t> unknown(kHead);
    ASSERT_EQ(
        kqz::ls::net::ConvertFields(h, Way::kToNetwork, LLsQueryGenericHeaderDesc, own.data(), unknown.data(), kHead)
            .fault,
        Fault::kNone);
    block.insert(block.end(), unknown.begin(), unknown.end());
    const std::vector<uint8_t> last = WireOrder(OrderCode::kDiscard, h);
    block.insert(block.end(), last.begin(), last.end());

    struct Seen {
        std::vector<std::pair<MessageStop, uint32_t>> each;
    } seen;
    RowRun rows;
    std::vector<uint8_t> out(block.size());
    const MessageResult r = ConvertMessages(
        h, Way::kFromNetwork, block.data(), out.data(), static_cast<uint32_t>(block.size()), rows,
        [](void *ctx, const MessageResult &m, uint8_t *) {
            static_cast<Seen *>(ctx)->each.emplace_back(m.stop, m.length);
            return true;
        },
        &seen);
    EXPECT_EQ(r.stop, MessageStop::kNone);
    const std::vector<std::pair<MessageStop, uint32_t>> expected = {
        {MessageStop::kNone, first}, {MessageStop::kUnknownCode, kHead}, {MessageStop::kNone, first}};
    EXPECT_EQ(seen.each, expected);
    LS_ORDER_HEADER hd;
    LsReadOrderHeader(out.data() + first + kHead, &hd);
    EXPECT_EQ(hd.usCode, Wire(OrderCode::kDiscard));
    EXPECT_EQ(hd.ulLength, first);
}

} // namespace
