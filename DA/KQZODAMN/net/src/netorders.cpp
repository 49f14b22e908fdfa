// The network form of a request: the orders of a request block, packed by
// the library client in the workstation's form, turned into the form the
// library server's order unpacking reads, for the partner of the session
// they travel on. The bytes are the wire's codec's (kqzllnet.h), the one the
// library server unpacks them with; this unit adds the connect order, the
// endpoint's address and the store keys.
//
// The block comes from a client process and is not trusted. Each order is
// first copied into a zero-filled order buffer as large as any order may be,
// so that reading it by its layout can never leave it: bytes the client did
// not send read as the zeros of its own zero-filled order buffer. Every
// order's packed length must then equal the length its layout announces, so
// that a count or value-length word that lies is refused (8807) rather than
// sent on to the library server.
#include "netint.h"

#include "kqzlcblk.h"
#include "kqzllchain.h"
#include "kqzllcodes.h"
#include "kqzllfacts.h"
#include "kqzllnet.h"
#include "kqzllpart.h"
#include "kqzllrs.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kqz::danet {
namespace {

namespace part = kqz::ls::part;
namespace blk = kqz::lcblk;

constexpr uint32_t kHeader = sizeof(LS_ORDER_HEADER);
using OC = kqz::ls::OrderCode;
constexpr uint16_t Ord(OC c)
{
    return kqz::ls::Wire(c);
}
constexpr uint16_t kConnectCode = Ord(OC::kConnect);
constexpr uint16_t kEndTransCode = Ord(OC::kEndTrans);
constexpr uint16_t kStorePartCode = Ord(OC::kStore);
constexpr uint16_t kRetrieveCodes[] = {Ord(OC::kRetrieve), Ord(OC::kRetrieveByName), Ord(OC::kRetrieveByLabel)};

// The connect order that opens a library-server session.
constexpr uint32_t kConnectLength = LS_CONN_LENGTH;
static_assert(kConnectLength == 286, "the connect order is 286 bytes");
// Client level and the connect value the daemon announces.
constexpr char kClientLevel[4] = {'1', '.', '0', '\0'};
constexpr uint32_t kConnectValue2 = 99;

bool IsRetrieve(uint16_t code)
{
    return std::find(std::begin(kRetrieveCodes), std::end(kRetrieveCodes), code) != std::end(kRetrieveCodes);
}

// The order in a buffer as large as any order: reads by layout stay inside.
using OrderBuffer = std::array<uint8_t, LS_MAX_CLIENT_ORDER + 8>;

// One order (client form in the buffer) packed into dst (cb bytes, exactly
// its network length) by the wire's codec.
APIRET PackOrder(HISO h, const uint8_t *o, uint16_t code, uint16_t number, uint8_t *dst, uint32_t cb)
{
    namespace net = kqz::ls::net;
    const kqz::ls::OrderFacts *facts = kqz::ls::FindOrderFacts(code);
    if (!facts || cb < kHeader)
        return kRcUnknownOrder;
    // The header: its length converted as every number for the partner,
    // which is how the library server's unpacking reads it.
    uint8_t head[kHeader];
    LsWriteOrderHeader(head, cb, number, code);
    const net::Result hr = net::ConvertFields(h, net::Way::kToNetwork, LLsQueryGenericHeaderDesc, head, dst, kHeader);
    if (hr.fault == net::Fault::kCodec)
        return hr.rc;
    if (hr.fault != net::Fault::kNone)
        return kRcUnknownOrder;
    const net::OrderResult r = net::ConvertOrderBody(h, net::Way::kToNetwork, *facts, o, LS_MAX_CLIENT_ORDER, dst, cb);
    switch (r.stop) {
    case net::OrderStop::kNone: return 0;
    case net::OrderStop::kFieldCodec:
    case net::OrderStop::kCodec: return r.rc;
    case net::OrderStop::kValueType: return kRcBadSqlType;
    default: return kRcUnknownOrder;
    }
}

// The connect order from the request block's header, in client form (its
// layout has no variable field, so client and network layout agree).
void BuildConnect(const blk::LibRequestBlock &head, const uint8_t *block, uint8_t *o)
{
    std::memset(o, 0, kConnectLength);
    LsWriteOrderHeader(o, kConnectLength, 0, kConnectCode);
    // A disconnect request logs off; every other request logs on with the
    // password token (a later attach would be refused once the library
    // server ended the logon with its session).
    o[LS_CONN_ACTION] = head.ulRequestMode == blk::kModeDisconnect ? '1' : '0';
    std::memcpy(o + LS_CONN_CLIENT_LEVEL, kClientLevel, sizeof kClientLevel);
    std::memcpy(o + LS_CONN_PATRON, block + blk::kOffPatron, 26);
    std::memset(o + LS_CONN_PATRON + 26, ' ', LS_CONN_PASSWORD - (LS_CONN_PATRON + 26));
    std::memcpy(o + LS_CONN_PASSWORD, block + blk::kOffPassword, 16);
    const bool change = head.fChangePassword == 1;
    o[LS_CONN_CHANGE_FLAG] = change ? '1' : '0';
    if (change)
        std::memcpy(o + LS_CONN_NEW_PASSWORD, block + blk::kOffNewPassword, 16);
    std::memcpy(o + LS_CONN_DAEMON, block + blk::kOffRandomLetters, 16);
    o[LS_CONN_DAEMON + 16] = ' ';
    detail::Put32(o + LS_CONN_VALUE2, kConnectValue2);
    const bool second = head.fSecondPatron == 1;
    if (second) {
        std::memcpy(o + LS_CONN_REP_PATRON, block + blk::kOffSecondPatron, 26);
        std::memcpy(o + LS_CONN_REP_PASSWORD, block + blk::kOffSecondPassword, 16);
    }
    o[LS_CONN_REP_FLAG] = second ? '1' : '0';
    std::memcpy(o + LS_CONN_WORKSTATION, block + blk::kOffWorkstationId, 17);
}

using Walked = kqz::ls::ChainOrder;

// Copies one order of the block into the buffer (zero beyond it).
void Load(const uint8_t *block, const Walked &w, OrderBuffer &buf)
{
    buf.fill(0);
    std::memcpy(buf.data(), block + w.at, w.length);
}

// The object key of a store-part order loaded into a buffer.
std::string StoreKeyOf(const OrderBuffer &buf)
{
    part::StorePartName name;
    if (!part::ReadStorePartName(buf, name))
        return {};
    return detail::ObjectKeyOf(name.item.data(), name.item.size(), name.rep.data(), name.rep.size(), name.part);
}

APIRET NetworkLength(uint16_t code, const OrderBuffer &buf, LS_ORDER_DESC_ENTRY &entry, uint32_t &len)
{
    if (LLsQueryLCToLSOrderDescriptor(code, &entry) != 0)
        return kRcUnknownOrder;
    if (LibQueryOrderLength(code, &len, buf.data()) != 0 || len < kHeader)
        return kRcUnknownOrder;
    return 0;
}

} // namespace

RequestView ParseRequest(std::span<const uint8_t> block)
{
    RequestView v;
    v.headerOk = blk::DecodeRequestHeader(block.data(), block.size(), &v.header);
    // The tokens go with the block's bytes: the view keeps no password.
    blk::WipePasswords(v.header);
    if (!v.headerOk)
        return v;
    v.chain = kqz::ls::WalkOrderChain(block, blk::kHeaderSize, v.header.usNumOrders, v.header.ulTotalLength);
    if (!v.chain.whole)
        return v;
    auto buf = std::make_unique<OrderBuffer>();
    for (const Walked &w : v.chain.orders) {
        if (w.code != kStorePartCode)
            continue;
        Load(block.data(), w, *buf);
        if (std::string key = StoreKeyOf(*buf); !key.empty())
            v.storeKeys.push_back(std::move(key));
    }
    return v;
}

std::vector<std::string> StoreKeysOf(std::span<const uint8_t> block)
{
    return ParseRequest(block).storeKeys;
}

APIRET MeasureRequest(const RequestView &view, std::span<const uint8_t> block, bool withConnect, NetRequest &out)
{
    out = NetRequest{};
    if (!view.headerOk || !view.chain.whole)
        return kRcUnknownOrder;
    const std::vector<Walked> &orders = view.chain.orders;
    auto buf = std::make_unique<OrderBuffer>();
    uint64_t total = withConnect ? kConnectLength : 0;
    for (const Walked &w : orders) {
        Load(block.data(), w, *buf);
        LS_ORDER_DESC_ENTRY entry{};
        uint32_t len = 0;
        if (APIRET rc = NetworkLength(w.code, *buf, entry, len))
            return rc;
        total += len;
    }
    if (total == 0 || total > 0xFFFFFFFFu - sizeof(ISOMSGHDR))
        return kRcUnknownOrder;
    out.cbBody = static_cast<uint32_t>(total);
    out.endsTransaction = !orders.empty() && orders.back().code == kEndTransCode;
    return 0;
}

APIRET MeasureRequest(std::span<const uint8_t> block, bool withConnect, NetRequest &out)
{
    return MeasureRequest(ParseRequest(block), block, withConnect, out);
}

APIRET ConvertRequestToNetwork(HISO h, const RequestView &view, std::span<const uint8_t> block, bool withConnect,
                               const EndpointId &endpoint, std::span<uint8_t> body, Flights &flights,
                               Flights::Ticket &ticket)
{
    if (!view.headerOk || !view.chain.whole)
        return kRcUnknownOrder;
    const std::vector<Walked> &orders = view.chain.orders;
    std::memset(body.data(), 0, body.size());
    uint32_t at = 0;
    auto buf = std::make_unique<OrderBuffer>();
    if (withConnect) {
        if (body.size() < kConnectLength)
            return kRcUnknownOrder;
        BuildConnect(view.header, block.data(), buf->data());
        APIRET rc = PackOrder(h, buf->data(), kConnectCode, 0, body.data(), kConnectLength);
        std::memset(buf->data(), 0, kConnectLength); // the password tokens
        if (rc)
            return rc;
        at = kConnectLength;
    }
    std::vector<std::string> storeKeys;
    uint32_t retrieves = 0;
    const part::DaemonAddress address{endpoint.kind, endpoint.name, endpoint.qualifier, kEndpointName};
    for (const Walked &w : orders) {
        Load(block.data(), w, *buf);
        if (w.code == kStorePartCode) {
            const std::string key = StoreKeyOf(*buf);
            if (!part::WriteDaemonFields(*buf, w.code, address, key))
                return kRcUnknownOrder;
            if (!key.empty())
                storeKeys.push_back(key);
        } else if (IsRetrieve(w.code)) {
            if (!part::WriteDaemonFields(*buf, w.code, address, {}))
                return kRcUnknownOrder;
            ++retrieves;
        }
        LS_ORDER_DESC_ENTRY entry{};
        uint32_t len = 0;
        if (APIRET rc = NetworkLength(w.code, *buf, entry, len))
            return rc;
        if (len > body.size() - at)
            return kRcUnknownOrder;
        if (APIRET rc = PackOrder(h, buf->data(), w.code, w.number, body.data() + at, len))
            return rc;
        at += len;
    }
    if (at != body.size())
        return kRcUnknownOrder;
    ticket = flights.Begin(std::move(storeKeys), retrieves);
    return 0;
}

APIRET ConvertRequestToNetwork(HISO h, std::span<const uint8_t> block, bool withConnect, const EndpointId &endpoint,
                               std::span<uint8_t> body, Flights &flights, Flights::Ticket &ticket)
{
    return ConvertRequestToNetwork(h, ParseRequest(block), block, withConnect, endpoint, body, flights, ticket);
}

} // namespace kqz::danet
