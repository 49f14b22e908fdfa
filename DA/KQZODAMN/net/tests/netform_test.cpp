// The network form of requests and answers, checked against the library
// server's own conversion: what the daemon packs must unpack there to the
// order the client wrote, and what the library server packs must come back
// to the reply it built, for a partner of this byte order and for one that
// keeps its numbers the other way round.
#include "dapnet.h"

#include "kqzlcblk.h"
#include "kqzllpart.h"
#include "kqzllreply.h"
#include "kqzllnet.h"
#include "kqzllrs.h"
#include "orderkit.h"

#include "kqz/bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::danet;
namespace blk = kqz::lcblk;
namespace part = kqz::ls::part;
namespace reply = kqz::ls::reply;

ISOHANDLE gSame{0, 0, 0};
HISO Same()
{
    return &gSame;
}
HISO Swapped()
{
    return kqz::orderkit::SwappedPartner();
}

// Holds a function and not a handle, so that building kPartners takes only addresses; the swapped
// partner is fetched from the order kit when a test asks for it.
struct Partner {
    const char *name;
    HISO (*h)();
};
const Partner kPartners[] = {{"same", Same}, {"swapped", Swapped}};

using kqz::bytes::Get16;
using kqz::bytes::Get32;

// A request block of these client-form orders.
std::vector<uint8_t> Block(const std::vector<std::vector<uint8_t>> &orders, uint32_t mode = blk::kModeOrdinary)
{
    // The connect order test later looks for these texts: patron, token, random letters and
    // workstation name. The token is copied as eight bytes without a terminator, hence memcpy.
    blk::LibRequestBlock h{};
    std::strcpy(h.szDatabase, "LIBSRVR");
    std::strcpy(h.szPatron, "PATRON1");
    std::memcpy(h.abPassword, "TOKEN678", 8);
    std::strcpy(h.szRandomLetters, "ABCDEFGHIJKLMNOP");
    std::strcpy(h.szWorkstationId, "KQZNET.WS1");
    h.ulRequestMode = mode;
    h.usNumOrders = static_cast<uint16_t>(orders.size());
    std::vector<uint8_t> b(blk::kHeaderSize);
    for (const auto &o : orders)
        b.insert(b.end(), o.begin(), o.end());
    // The total covers the header and the orders, so the header can be encoded only once the
    // orders are in place; its bytes were reserved at the front.
    h.ulTotalLength = static_cast<uint32_t>(b.size());
    blk::EncodeRequestHeader(h, b.data());
    return b;
}

std::vector<uint8_t> ClientOrder(const kqz::orderkit::Sample &s)
{
    const uint8_t *o = s.order();
    return std::vector<uint8_t>(o, o + Get32(o));
}

// The name has 26 characters and needs 38 blanks in its field of 64; the qualifier has 17 and
// fills its field to the last byte. Both edges are checked below.
const EndpointId kEndpoint{'Q', "NETNAME-OF-THE-WORKSTATION", "QUALIFIER17CHARSX"};

struct Packed {
    APIRET rc = 0;
    std::vector<uint8_t> body;
    bool ends = false;
};
Packed Pack(HISO h, const std::vector<uint8_t> &block, bool withConnect, Flights &flights, Flights::Ticket &ticket)
{
    Packed p;
    NetRequest size;
    // Measuring comes first because the body must have its exact size before anything is written.
    // A block refused here returns with an empty body and without having touched the flights.
    p.rc = MeasureRequest(block, withConnect, size);
    if (p.rc)
        return p;
    p.ends = size.endsTransaction;
    // The 0xCC fill makes bytes that the conversion leaves unwritten differ from the expected
    // order.
    p.body.assign(size.cbBody, 0xCC);
    p.rc = ConvertRequestToNetwork(h, block, withConnect, kEndpoint, p.body, flights, ticket);
    return p;
}
Packed Pack(HISO h, const std::vector<uint8_t> &block, bool withConnect = false)
{
    // Declared before the ticket, so destroyed after it: the ticket withdraws from these flights
    // when it ends.
    Flights flights;
    Flights::Ticket ticket;
    return Pack(h, block, withConnect, flights, ticket);
}

// The library server's reading of a packed body: each order in own form.
std::vector<std::vector<uint8_t>> Unpacked(HISO h, std::vector<uint8_t> body)
{
    std::vector<uint8_t> own(body.size());
    kqz::ls::net::RowRun rows;
    EXPECT_EQ(kqz::ls::net::ConvertMessages(h, kqz::ls::net::Way::kFromNetwork, body.data(), own.data(),
                                            static_cast<uint32_t>(body.size()), rows)
                  .stop,
              kqz::ls::net::MessageStop::kNone);
    std::vector<std::vector<uint8_t>> out;
    for (size_t at = 0; at + 10 <= own.size();) {
        const uint32_t len = Get32(own.data() + at);
        // A length of zero would keep the walk in place for good, and one past the end would read
        // outside the buffer. Stopping early leaves too few orders, which the callers' count check
        // catches.
        if (len < 10 || len > own.size() - at)
            break;
        out.emplace_back(own.begin() + at, own.begin() + at + len);
        at += len;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Orders.

// Every order of the order list, in several variants: the daemon's packing
// is byte for byte what the library server's unpacking takes back to a
// valid order, and the length walk accepts it.
TEST(NetworkOrders, EveryListedOrderReachesTheLibraryServerWhole)
{
    for (const Partner &p : kPartners) {
        for (uint16_t code : kqz::orderkit::AllOrderCodes()) {
            // The connect order is built by the daemon from the block's header and has a test of
            // its own.
            if (code == 1034)
                continue;
            for (int variant = 0; variant < 4; ++variant) {
                const kqz::orderkit::Sample s = kqz::orderkit::MakeSample(code, variant);
                if (s.rc != 0)
                    continue;
                SCOPED_TRACE(std::string(p.name) + " order " + std::to_string(code) + " variant " +
                             std::to_string(variant));
                const std::vector<uint8_t> block = Block({ClientOrder(s)});
                const Packed packed = Pack(p.h(), block);
                ASSERT_EQ(packed.rc, 0u);
                // Packing writes the daemon's own data into these orders, so they need not equal a
                // plain conversion of the client's bytes; for them the unpacking and the length
                // check below must do.
                const bool patched = code == 1512 || code == 1523 || code == 1534 || code == 1612;
                if (!patched) {
                    const std::vector<uint8_t> expected =
                        kqz::orderkit::ClientToWire(s.order(), p.h(), Get16(s.order() + 4));
                    EXPECT_EQ(packed.body, expected);
                }
                const auto own = Unpacked(p.h(), packed.body);
                ASSERT_EQ(own.size(), 1u);
                EXPECT_EQ(Get16(own[0].data() + 6), code);
                EXPECT_EQ(
                    LLsValidateOrderLength(own[0].data(), static_cast<uint32_t>(own[0].size()), nullptr, 0, nullptr),
                    0u);
            }
        }
    }
}

TEST(NetworkOrders, ManyOrdersFollowEachOtherAndTheLastEndsTheTransaction)
{
    std::vector<std::vector<uint8_t>> orders;
    // 1134 must stay last: it is the order that ends the transaction, and once it is taken off the
    // list below, ends has to be false.
    const uint16_t codes[] = {1954, 1356, 1112, 1965, 1923, 1134};
    for (uint16_t c : codes)
        orders.push_back(ClientOrder(kqz::orderkit::MakeSample(c, 1)));
    for (const Partner &p : kPartners) {
        SCOPED_TRACE(p.name);
        const Packed packed = Pack(p.h(), Block(orders));
        ASSERT_EQ(packed.rc, 0u);
        EXPECT_TRUE(packed.ends);
        const auto own = Unpacked(p.h(), packed.body);
        ASSERT_EQ(own.size(), std::size(codes));
        for (size_t i = 0; i < own.size(); ++i)
            EXPECT_EQ(Get16(own[i].data() + 6), codes[i]);
    }
    orders.pop_back();
    EXPECT_FALSE(Pack(Same(), Block(orders)).ends);
}

// The connect order the daemon puts first on a new session: 286 bytes from
// the block's header; its session kind follows the request mode.
TEST(NetworkOrders, ConnectOrderComesFirstFromTheBlocksHeader)
{
    const std::vector<uint8_t> end = ClientOrder(kqz::orderkit::MakeSample(1134, 0));
    const struct {
        uint32_t mode;
        // The byte expected in the connect order: '1' for kModeDisconnect, '0' for the other two
        // modes.
        char kind;
    } cases[] = {{blk::kModeConnect, '0'}, {blk::kModeDisconnect, '1'}, {blk::kModeOrdinary, '0'}};
    for (const Partner &p : kPartners) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(p.name) + " mode " + std::to_string(c.mode));
            const Packed packed = Pack(p.h(), Block({end}, c.mode), true);
            ASSERT_EQ(packed.rc, 0u);
            const auto own = Unpacked(p.h(), packed.body);
            // Two orders from a block that holds one: the connect order is in front and the
            // block's own 1134 follows.
            ASSERT_EQ(own.size(), 2u);
            const uint8_t *o = own[0].data();
            EXPECT_EQ(own[0].size(), 286u);
            LS_ORDER_HEADER oh;
            ASSERT_TRUE(reply::DecodeHeader(o, own[0].size(), oh));
            EXPECT_EQ(oh.usCode, 1034u);
            EXPECT_EQ(o[LS_CONN_ACTION], static_cast<uint8_t>(c.kind));
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(o + LS_CONN_PATRON), 7), "PATRON1");
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(o + LS_CONN_PASSWORD), 8), "TOKEN678");
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(o + LS_CONN_DAEMON), 16), "ABCDEFGHIJKLMNOP");
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(o + LS_CONN_WORKSTATION), 10), "KQZNET.WS1");
            EXPECT_EQ(o[LS_CONN_REP_FLAG], '0');
            EXPECT_EQ(o[LS_CONN_CHANGE_FLAG], '0');
            EXPECT_EQ(Get16(own[1].data() + 6), 1134u);
        }
    }
}

std::vector<uint8_t> RetrieveOrder(uint16_t code, const std::string &junk)
{
    part::Retrieve r;
    r.code = code;
    r.item = "ABCDEFGH12345678";
    // The type 'X' and the same junk in three text fields differ from kEndpoint, so a checked
    // field that packing left alone is noticed.
    r.daemon.netType = 'X';
    r.daemon.netName = junk;
    r.daemon.node = junk;
    r.daemon.endpoint = junk;
    const std::string o = part::EncodeRetrieve(r);
    return std::vector<uint8_t>(o.begin(), o.end());
}

std::string Text(const std::vector<uint8_t> &o, uint32_t at, uint32_t width)
{
    return std::string(reinterpret_cast<const char *>(o.data() + at), width);
}

// Whatever the client wrote there, a retrieve order leaves with this
// daemon's endpoint in it, and registers a retrieve in flight until its
// answer is in.
TEST(NetworkOrders, RetrieveOrdersCarryThisDaemonsEndpoint)
{
    for (uint16_t code : {1512, 1523, 1534}) {
        for (const std::string junk : {"", "SOMEONEELSE-ENDPOINT-NAME-FAR-TOO-LONG-FOR-ITS-FIELD"}) {
            SCOPED_TRACE(std::to_string(code) + " '" + junk + "'");
            Flights flights;
            Flights::Ticket ticket;
            const Packed packed = Pack(Swapped(), Block({RetrieveOrder(code, junk)}), false, flights, ticket);
            ASSERT_EQ(packed.rc, 0u);
            EXPECT_TRUE(flights.RetrieveInFlight());
            const auto own = Unpacked(Swapped(), packed.body);
            ASSERT_EQ(own.size(), 1u);
            // Fixed-width texts padded with blanks: eight letters and 27 blanks fill the 35. The
            // fields lie back to back: the name runs from 113 for 64 bytes up to 177, the
            // qualifier for 17 up to 194, where this one begins.
            EXPECT_EQ(Text(own[0], 194, 35), "KQZODAOS" + std::string(27, ' '));
            EXPECT_EQ(own[0][111], 'Q');
            EXPECT_EQ(Text(own[0], 113, 64), kEndpoint.name + std::string(64 - kEndpoint.name.size(), ' '));
            EXPECT_EQ(Text(own[0], 177, 17), kEndpoint.qualifier);
            // The retrieve stays in flight after packing, since its part may arrive until the
            // answer is in; ending the ticket stands for that moment.
            ticket.End();
            EXPECT_FALSE(flights.RetrieveInFlight());
        }
    }
}

std::vector<uint8_t> StoreOrder(const std::string &item, const std::string &rep, int32_t number)
{
    part::Store s;
    s.item = item;
    s.rep = rep;
    s.part = number;
    s.key = "A KEY THE CLIENT MADE UP";
    s.daemon.netType = 'X';
    s.daemon.netName = "ELSEWHERE";
    s.daemon.endpoint = "THIEF";
    const std::string o = part::EncodeStore(s);
    return std::vector<uint8_t>(o.begin(), o.end());
}

TEST(NetworkOrders, StorePartOrdersCarryTheEndpointAndTheObjectKey)
{
    Flights flights;
    Flights::Ticket ticket;
    const Packed packed = Pack(Same(), Block({StoreOrder("ABCDEFGHJ2345678", "icm", 3)}), false, flights, ticket);
    ASSERT_EQ(packed.rc, 0u);
    const auto own = Unpacked(Same(), packed.body);
    ASSERT_EQ(own.size(), 1u);
    // The endpoint fields lie 48 bytes further on than in a retrieve order: 194 becomes 242, 111
    // becomes 159, 113 becomes 161 and 177 becomes 225.
    EXPECT_EQ(Text(own[0], 242, 35), "KQZODAOS" + std::string(27, ' '));
    EXPECT_EQ(own[0][159], 'Q');
    EXPECT_EQ(Text(own[0], 161, 9), "NETNAME-O");
    EXPECT_EQ(Text(own[0], 225, 17), kEndpoint.qualifier);
    // The key the client made up is gone; the daemon's key is there and may
    // be served, once.
    const std::string key = Text(own[0], 57, 41).c_str();
    // The field is 41 bytes wide and read up to its first zero byte. The item is cut into two
    // halves of eight, the lower-case icm comes out in capitals and part 3 gives P3.
    EXPECT_EQ(key, "ABCDEFGH.J2345678.ICM.P3.V0");
    EXPECT_TRUE(flights.TakeStoreKey(key));
    EXPECT_FALSE(flights.TakeStoreKey(key));
}

// The daemon parses a block once, when it comes: the view its steps read
// gives what the block-wide calls give, keeps no password token, and walks
// the chain in the bytes that came (where the transaction ends) and within
// the request's own length (what may be sent) in one go.
TEST(NetworkOrders, ARequestIsParsedOnceForEveryStep)
{
    const std::vector<uint8_t> query = ClientOrder(kqz::orderkit::MakeSample(1356, 1));
    const std::vector<uint8_t> end = ClientOrder(kqz::orderkit::MakeSample(1134, 0));
    const std::vector<uint8_t> store = StoreOrder("ABCDEFGHJ2345678", "icm", 3);
    std::vector<uint8_t> declaredShort = Block({query, end});
    // The declared length now stops before the closing 1134, although the bytes of that order are
    // still there.
    const uint32_t shorter = static_cast<uint32_t>(declaredShort.size() - end.size());
    std::memcpy(declaredShort.data() + blk::kOffTotalLength, &shorter, 4);
    std::vector<uint8_t> cut = Block({query, end});
    // Here the header keeps the full length while the last order lacks one byte.
    cut.resize(cut.size() - 1);
    const struct {
        const char *what;
        std::vector<uint8_t> block;
        // orders counts what lies whole within the declared length, while ends looks at the bytes
        // that came. The block declared too short gives one order, not whole, and yet an end; the
        // cut one gives no end either, since its 1134 is incomplete.
        size_t orders;
        bool whole, ends;
        size_t keys;
    } cases[] = {
        {"whole", Block({store, query, end}), 3, true, true, 1},
        {"open", Block({query, store}), 2, true, false, 1},
        {"declared shorter than its bytes", declaredShort, 1, false, true, 0},
        {"cut inside its last order", cut, 1, false, false, 0},
        {"no orders", Block({}), 0, true, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const RequestView v = ParseRequest(c.block);
        ASSERT_TRUE(v.headerOk);
        EXPECT_EQ(v.chain.orders.size(), c.orders);
        EXPECT_EQ(v.chain.whole, c.whole);
        EXPECT_EQ(v.chain.endsTransaction, c.ends);
        EXPECT_EQ(v.storeKeys.size(), c.keys);
        EXPECT_EQ(v.storeKeys, StoreKeysOf(c.block));
        // The view drops the token from the header, yet the connect order needs it. That is why
        // the calls below take the block beside the view.
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(v.header.abPassword), 8), std::string(8, '\0'));
        NetRequest byView, byBlock;
        EXPECT_EQ(MeasureRequest(v, c.block, true, byView), MeasureRequest(c.block, true, byBlock));
        EXPECT_EQ(byView.cbBody, byBlock.cbBody);
        EXPECT_EQ(byView.endsTransaction, byBlock.endsTransaction);
        if (c.whole) {
            // A block without orders still gives a body, because the connect order is asked for.
            ASSERT_EQ(byView.cbBody > 0, true);
            std::vector<uint8_t> a(byView.cbBody), b(byView.cbBody);
            Flights flights;
            Flights::Ticket ta, tb;
            EXPECT_EQ(ConvertRequestToNetwork(Same(), v, c.block, true, kEndpoint, a, flights, ta), 0u);
            EXPECT_EQ(ConvertRequestToNetwork(Same(), c.block, true, kEndpoint, b, flights, tb), 0u);
            // Equal bytes also show that the token reached the connect order in the call that was
            // given the view.
            EXPECT_EQ(a, b);
        }
    }
    EXPECT_FALSE(ParseRequest(std::span<const uint8_t>(query.data(), 100)).headerOk);
}

// A block the daemon cannot pack is refused whole: nothing half packed
// reaches the library server.
TEST(NetworkOrders, DamagedBlocksAreRefused)
{
    const std::vector<uint8_t> good = ClientOrder(kqz::orderkit::MakeSample(1954, 1));
    auto unknown = ClientOrder(kqz::orderkit::MakeSample(1134, 0));
    const uint16_t noSuchCode = 4242;
    // Offset 6 holds the order code and offset 0 the length. The damage is written in the client's
    // own byte order, as the block has not been converted yet.
    std::memcpy(unknown.data() + 6, &noSuchCode, 2);
    auto longer = good;
    const uint32_t tooLong = static_cast<uint32_t>(good.size()) + 100;
    std::memcpy(longer.data(), &tooLong, 4);
    auto lyingValues = good;
    // Claims 40 value bytes more than the order has, while the order's length stays true.
    const uint16_t moreValueBytes = static_cast<uint16_t>(Get16(good.data() + LS_CL_1954_VALBYTES) + 40);
    std::memcpy(lyingValues.data() + LS_CL_1954_VALBYTES, &moreValueBytes, 2);
    auto badType = good;
    const uint16_t noSuchType = 999;
    // Puts a type the conversion does not know into the first value entry; this is the one case
    // with a return code of its own.
    std::memcpy(badType.data() + LS_CL_1954_ENTRIES + 2, &noSuchType, 2);
    auto tooMany = good;
    const uint16_t count = 51;
    std::memcpy(tooMany.data() + 49, &count, 2);

    auto missingOrder = Block({good});
    const uint16_t two = 2;
    // The header announces two orders where one follows. The order itself is good, so the count
    // alone must give the block away.
    std::memcpy(missingOrder.data() + blk::kOffNumOrders, &two, 2);
    auto shortHeader = Block({good});
    shortHeader.resize(100);

    const struct {
        const char *name;
        std::vector<uint8_t> block;
        APIRET rc;
    } cases[] = {
        {"unknown order code", Block({good, unknown}), kRcUnknownOrder},
        {"order longer than the block", Block({longer}), kRcUnknownOrder},
        {"more orders announced than held", missingOrder, kRcUnknownOrder},
        {"block shorter than its header", shortHeader, kRcUnknownOrder},
        {"value bytes that lie", Block({lyingValues}), kRcUnknownOrder},
        {"value of an unknown SQL type", Block({badType}), kRcBadSqlType},
        {"more values than an order holds", Block({tooMany}), kRcUnknownOrder},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Flights flights;
        Flights::Ticket ticket;
        EXPECT_EQ(Pack(Swapped(), c.block, false, flights, ticket).rc, c.rc);
    }
}

// ---------------------------------------------------------------------------
// Replies.

std::vector<uint8_t> GenericReply(uint16_t code, uint32_t length, int32_t rc)
{
    // Starts from zeros, so what the calls below do not set is known. Numbers such as 1234 and 7
    // show whether a field was converted, since a zero looks the same in either byte order.
    std::vector<uint8_t> r(length, 0);
    LsWriteOrderHeader(r.data(), length, 1, code);
    reply::StartGeneric(r.data(), 1234);
    reply::SetReturnCode(r.data(), static_cast<APIRET>(rc));
    reply::SetSecondary(r.data(), 7);
    return r;
}

std::vector<uint8_t> StoreReply()
{
    auto r = GenericReply(1621, part::kStReplyLength, 0);
    std::memcpy(r.data() + part::kStReplyItem, "ABCDEFGH12345678", 16);
    std::memcpy(r.data() + part::kStReplyRep, "ICM     ", 8);
    const uint32_t n = 77;
    std::memcpy(r.data() + part::kStReplyPart, &n, 4);
    return r;
}

struct Column {
    uint16_t width, type;
    // Each value must have exactly the bytes the column takes in a row, indicator and length
    // included, because the row data is joined without gaps.
    std::vector<std::string> values; // one a row, exactly the value's bytes
};

// A query reply (own form) of these columns, form text or binary.
std::vector<uint8_t> QueryReply(bool text, const std::vector<Column> &cols, uint32_t rows,
                                const std::string &statement = "SELECT X")
{
    // Two more than the text, since the statement is copied in two bytes past kQueryTextAt. The
    // default SELECT X gives 8 + 2 = 10, the number other tests pass to QueryPlacesOf to find the
    // same places.
    const uint32_t t = static_cast<uint32_t>(statement.size() + 2);
    const reply::QueryPlaces at = reply::QueryPlacesOf(t, static_cast<uint32_t>(cols.size()));
    std::string data;
    for (uint32_t r = 0; r < rows; ++r)
        for (const Column &c : cols)
            data += c.values[r];
    const uint32_t len = at.rowsAt + static_cast<uint32_t>(data.size()) + 2;
    auto out = GenericReply(1376, len, 0);
    reply::QueryHead q;
    q.rows = rows;
    q.textForm = text;
    q.textLength = static_cast<uint16_t>(t);
    reply::EncodeQueryHead(out.data(), q);
    std::memcpy(out.data() + reply::kQueryTextAt + 2, statement.data(), statement.size());
    const uint16_t n = static_cast<uint16_t>(cols.size());
    std::memcpy(out.data() + at.countAt, &n, 2);
    for (size_t i = 0; i < cols.size(); ++i)
        reply::EncodeQueryColumn(out.data() + at.columnsAt + i * sizeof(LS_QUERY_COLUMN), {cols[i].width, cols[i].type},
                                 "COL" + std::to_string(i));
    // The block's length counts its own four bytes: 76 bytes of row data give 80, and the daemon
    // takes four off again to get the rows.
    const uint32_t block = static_cast<uint32_t>(data.size()) + 4;
    std::memcpy(out.data() + at.rowBlockAt, &block, 4);
    std::memcpy(out.data() + at.rowsAt, data.data(), data.size());
    return out;
}

template <class T>
std::string Bytes(T v)
{
    return std::string(reinterpret_cast<const char *>(&v), sizeof v);
}

// A binary query reply with numbers of every kind, floating point too.
std::vector<uint8_t> BinaryQueryReply()
{
    // One row takes 4 + 3 + 8 + 8 + 10 + 5 = 38 bytes, two take 76. The fourth column's 0x0502 is
    // not a byte count; its values are eight-byte floating point numbers. Type 449 has an
    // indicator, a two-byte length and seven characters: 1 + 2 + 7 = 10.
    return QueryReply(false,
                      {{4, 496, {Bytes<int32_t>(123456), Bytes<int32_t>(-7)}},
                       {3, 501, {"0" + Bytes<int16_t>(300), std::string("1\0\0", 3)}},
                       {8, 480, {Bytes(2.5), Bytes(-1e300)}},
                       {0x0502, 484, {Bytes(3.25), Bytes(0.0)}},
                       {10, 449, {"0" + Bytes<uint16_t>(5) + "abc    ", "1" + Bytes<uint16_t>(2) + "       "}},
                       {5, 452, {"ABCDE", "FGHIJ"}}},
                      2);
}

// The library server packs replies for its partner; the daemon takes them
// back to exactly what the library server built.
std::vector<uint8_t> ServerPacked(HISO h, std::vector<uint8_t> own)
{
    std::vector<uint8_t> wire(own.size());
    kqz::ls::net::RowRun rows;
    // What is handed in must be convertible, or this check fails the calling test; damaged replies
    // therefore must not pass through here.
    EXPECT_EQ(kqz::ls::net::ConvertMessages(h, kqz::ls::net::Way::kToNetwork, own.data(), wire.data(),
                                            static_cast<uint32_t>(own.size()), rows)
                  .stop,
              kqz::ls::net::MessageStop::kNone);
    return wire;
}

// Where two byte strings first differ (for failure messages).
size_t FirstDifference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>> &parts)
{
    std::vector<uint8_t> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(NetworkReplies, RepliesComeBackAsTheLibraryServerBuiltThem)
{
    const std::vector<std::vector<uint8_t>> replies = {GenericReply(1121, LS_GENERIC_REPLY_LENGTH, 0), StoreReply(),
                                                       GenericReply(1921, 144, 7014), BinaryQueryReply(),
                                                       GenericReply(1143, LS_GENERIC_REPLY_LENGTH, 0)};
    const std::vector<uint8_t> own = Concat(replies);
    for (const Partner &p : kPartners) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> body = ServerPacked(p.h(), own);
        if (p.h() == Swapped()) {
            // Without this check a conversion that did nothing in both directions would pass for
            // the swapped partner.
            EXPECT_NE(body, own);
        }
        // The conversion works in place: body holds the packed form before this call and own form
        // after it.
        const NetReplies r = ConvertAnswerFromNetwork(p.h(), body, static_cast<uint32_t>(replies.size()));
        EXPECT_EQ(r.converted, replies.size());
        EXPECT_EQ(r.bytes, own.size());
        EXPECT_EQ(r.notConverted, 0u);
        EXPECT_EQ(r.stoppedBy, 0u);
        EXPECT_EQ(body, own) << "first difference at " << FirstDifference(body, own);
    }
}

TEST(NetworkReplies, ConversionStopsAtWhatItCannotConvert)
{
    const auto a = GenericReply(1121, LS_GENERIC_REPLY_LENGTH, 0);
    const auto b = StoreReply();
    auto unknown = GenericReply(4242, LS_GENERIC_REPLY_LENGTH, 0);
    auto shortStore = GenericReply(1621, 160, 0);
    auto pastAnswer = a;
    const uint32_t huge = 100000;
    std::memcpy(pastAnswer.data(), &huge, 4);
    auto lyingRows = BinaryQueryReply();
    {
        const reply::QueryPlaces at = reply::QueryPlacesOf(10, 6);
        // Raises the block's length from 80 to 1080 while the reply keeps its size.
        const uint32_t block = Get32(lyingRows.data() + at.rowBlockAt) + 1000;
        std::memcpy(lyingRows.data() + at.rowBlockAt, &block, 4);
    }
    auto lyingColumns = BinaryQueryReply();
    {
        const uint16_t many = 5000;
        // The place of the column count does not depend on how many columns there are, so zero
        // serves here.
        std::memcpy(lyingColumns.data() + reply::QueryPlacesOf(10, 0).countAt, &many, 2);
    }
    const struct {
        const char *name;
        std::vector<uint8_t> third;
        APIRET stop;
    } cases[] = {
        {"reply code the table does not know", unknown, kRcUnknownOrder},
        {"reply shorter than its minimum", shortStore, kRcBadReply},
        {"reply longer than the answer", pastAnswer, kRcBadReply},
        {"row data beyond the reply", lyingRows, kRcBadReply},
        {"columns beyond the reply", lyingColumns, kRcBadReply},
    };
    for (const Partner &p : kPartners) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(p.name) + ": " + c.name);
            // The damaged reply travels as it is, behind two good ones.
            std::vector<uint8_t> body = Concat({ServerPacked(p.h(), Concat({a, b})), c.third, a});
            const NetReplies r = ConvertAnswerFromNetwork(p.h(), body, 4);
            EXPECT_EQ(r.converted, 2u);
            EXPECT_EQ(r.bytes, a.size() + b.size());
            // Four orders were sent and two replies converted. The two left are the damaged one
            // and the good one behind it: the conversion ends at the first failure and does not
            // look for a later reply.
            EXPECT_EQ(r.notConverted, 2u);
            // Read in the other byte order its header is damaged too.
            if (p.h() == Same()) {
                EXPECT_EQ(r.stoppedBy, c.stop);
            } else {
                EXPECT_NE(r.stoppedBy, 0u);
            }
            // What was converted before the stop must be usable: bytes ends exactly behind the
            // second reply.
            EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + r.bytes), Concat({a, b}));
        }
    }
}

TEST(NetworkReplies, NoMoreRepliesThanOrdersSent)
{
    const auto a = GenericReply(1121, LS_GENERIC_REPLY_LENGTH, 0);
    std::vector<uint8_t> body = Concat({a, a, a});
    const NetReplies r = ConvertAnswerFromNetwork(Same(), body, 2);
    EXPECT_EQ(r.converted, 2u);
    EXPECT_EQ(r.bytes, 2 * a.size());
    // notConverted counts orders left without a reply, not replies left over, so the third reply
    // does not show in it.
    EXPECT_EQ(r.notConverted, 0u);
}

// One reply packed by the library server for each partner comes back from
// the daemon exactly as the server built it.
void ExpectOneReplyBackWhole(const std::vector<uint8_t> &own)
{
    for (const Partner &p : kPartners) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> body = ServerPacked(p.h(), own);
        const NetReplies r = ConvertAnswerFromNetwork(p.h(), body, 1);
        EXPECT_EQ(r.converted, 1u);
        EXPECT_EQ(r.stoppedBy, 0u);
        EXPECT_EQ(body, own) << "first difference at " << FirstDifference(body, own);
    }
}

// A result without columns comes back whole too: its row block's length
// word and the short that closes it are read in own form; a row block
// that holds bytes no column describes is refused.
TEST(NetworkReplies, AResultWithoutColumnsComesBackWhole)
{
    auto empty = QueryReply(false, {}, 0);
    // A closing short of zero would look right even if it were not converted; 2 becomes 512 when
    // its bytes are swapped.
    kqz::bytes::Put16(empty.data() + empty.size() - 2, 2);
    ExpectOneReplyBackWhole(empty);
    auto stray = QueryReply(false, {}, 0);
    const reply::QueryPlaces at = reply::QueryPlacesOf(10, 0);
    // A block of 6 still fits the reply, which has four bytes of length word and two of closing
    // short there. The refusal comes from the 6 - 4 = 2 bytes left for rows when the row width is
    // zero.
    kqz::bytes::Put32(stray.data() + at.rowBlockAt, 6);
    const NetReplies r = ConvertAnswerFromNetwork(Same(), stray, 1);
    EXPECT_EQ(r.converted, 0u);
    EXPECT_EQ(r.stoppedBy, kRcBadReply);
}

// Text form: a nullable DECIMAL of precision 7 takes its indicator and nine
// characters; a row area sized for anything else is refused.
TEST(NetworkReplies, TextFormNullableDecimalOfPrecisionSevenTakesTenBytes)
{
    // 0x0207 holds the precision 7 in its low byte and the scale 2 in its high byte. Sign, seven
    // digits and point make nine characters; the indicator makes ten.
    const Column dec{0x0207, 485, {"0-12345.67", "1         "}};
    const Column name{6, 453, {"0ALPHA", "0BETA "}};
    const auto good = QueryReply(true, {dec, name}, 2);
    ExpectOneReplyBackWhole(good);
    // Nine bytes a value: the rows end in the middle of a row.
    Column nine = dec;
    for (auto &v : nine.values)
        v.pop_back();
    // A row now has 9 + 6 = 15 bytes where the columns describe 10 + 6 = 16. Two rows make 30,
    // which is no multiple of 16, so the reply is refused before a row is converted.
    std::vector<uint8_t> bad = QueryReply(true, {nine, name}, 2);
    const NetReplies r = ConvertAnswerFromNetwork(Same(), bad, 1);
    EXPECT_EQ(r.converted, 0u);
    EXPECT_EQ(r.stoppedBy, kRcBadReply);
}

// ---------------------------------------------------------------------------

TEST(Flights, KeysAreServedOnceAndOnlyWhileTheirRequestIsInFlight)
{
    Flights flights;
    EXPECT_FALSE(flights.TakeStoreKey("K1"));
    EXPECT_FALSE(flights.RetrieveInFlight());
    {
        Flights::Ticket a = flights.Begin({"K1", "K2"}, 0);
        // Begin takes the store keys and the number of retrieves, so the first ticket holds two
        // keys and this one a single retrieve.
        Flights::Ticket b = flights.Begin({}, 1);
        EXPECT_TRUE(flights.RetrieveInFlight());
        EXPECT_TRUE(flights.TakeStoreKey("K1"));
        EXPECT_FALSE(flights.TakeStoreKey("K1"));
        // The retrieve goes with the moved ticket, and the end of that ticket takes it out of
        // flight.
        Flights::Ticket moved = std::move(b);
        b.End(); // an emptied ticket withdraws nothing
        EXPECT_TRUE(flights.RetrieveInFlight());
        moved.End();
        EXPECT_FALSE(flights.RetrieveInFlight());
    }
    // The request ended: its unserved key is withdrawn.
    EXPECT_FALSE(flights.TakeStoreKey("K2"));
    Flights::Ticket c = flights.Begin({"K3"}, 0);
    // Assigning an empty ticket ends the request the old one stood for, as leaving the scope did
    // above.
    c = Flights::Ticket();
    EXPECT_FALSE(flights.TakeStoreKey("K3"));
}

} // namespace
