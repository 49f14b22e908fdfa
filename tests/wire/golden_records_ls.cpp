// The library server's orders and replies: every order of the order list
// and the connect order, packed by the library client's packaging, put into
// network form by the request daemon for a partner of either byte order and
// read back by the library server; every reply code, built in own form,
// packed by the library server for either partner and read back by the
// daemon; the request block's header.
#include "golden.h"

#include "dapnet.h"
#include "kqzlcblk.h"
#include "kqzllcodes.h"
#include "kqzllls.h"
#include "kqzllreply.h"
#include "kqzllrs.h"
#include "orderkit.h"

#include "kqz/bytes.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::wire {
namespace {

namespace blk = kqz::lcblk;
namespace net = kqz::danet;
namespace reply = kqz::ls::reply;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

// No flag is set: a partner with this machine's own byte order. AddReplySections compares against
// this object's address to skip the daemon's reading, so its partner list must point at the object
// itself and not at a copy.
ISOHANDLE gSame{0, 0, 0};
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};
// A partner whose doubles are hexadecimal floating point as well.
ISOHANDLE gSwappedHex{0, ISO_CONV_SWAP | ISO_CONV_HEXFLOAT, 0};

// Return codes go into the records as text and are not tested against an expected value, so a
// failing call changes a record instead of ending the run.
std::string Code(APIRET rc)
{
    return std::to_string(rc);
}

// ---------------------------------------------------------------------------
// Orders.

// The fields the packaging fills from the clock or with a new item id, given
// fixed values so that a record is the same on every run.
struct Pin {
    OrderCode code;
    uint16_t field; // its index in the order's descriptor
    bool oddOnly;   // only the odd variants ask for a new value
    const char *text;
};
// PinFields goes through the whole table, so a code may have several rows, as kStore has for
// fields 2 and 9.
const Pin kPins[] = {
    {OrderCode::kRecordUsage, 0, false, "2001-02-03-04.05.06.000007"},
    {OrderCode::kRecordEvent, 0, false, "2001-02-03-04.05.06.000008"},
    {OrderCode::kStore, 2, true, "PINNEDITEMID0001"},
    {OrderCode::kStore, 9, true, "2001-02-03-04.05.06.000009"},
    {OrderCode::kStoreItem, 0, false, "PINNEDITEMID0002"},
};

// Overwrites fields in place without changing any length. It has to run after the packaging and
// before the order's bytes are copied, or the copies keep the changing values.
void PinFields(uint16_t code, int variant, uint8_t *order)
{
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    LLsQueryOrderDescFunction(code)(&count, &desc);
    for (const Pin &p : kPins) {
        // With variant 0 the kStore rows are passed over and the order keeps the values the
        // packaging gave it. The range test keeps desc from being read beyond its count.
        if (Wire(p.code) != code || (p.oddOnly && !(variant & 1)) || p.field >= count)
            continue;
        // Client form: each field takes its descriptor's width.
        uint32_t at = sizeof(LS_ORDER_HEADER);
        // Sums the widths of the fields in front: field 2 starts behind the header plus the widths
        // of fields 0 and 1. That holds only where none of them has a length that varies.
        for (uint16_t i = 0; i < p.field; ++i)
            at += desc[i].ulLength;
        const uint32_t width = desc[p.field].ulLength;
        // Blanks go in first so that nothing of a longer old value remains behind the new text.
        // The copy is limited to the width so that the next field stays whole.
        std::memset(order + at, ' ', width);
        std::memcpy(order + at, p.text, std::min<size_t>(width, std::strlen(p.text)));
    }
}

// The variants of each code: two for every order, more where a variable part
// or its counts change with the variant (up to the most entries allowed).
std::vector<int> VariantsOf(uint16_t code)
{
    switch (code) {
    case Wire(OrderCode::kSetAttrValues):
    case Wire(OrderCode::kStaticQuery):
    case Wire(OrderCode::kViewSearch):
    case Wire(OrderCode::kItemAttr): return {0, 1, 2, 3, 4, 5};
    case Wire(OrderCode::kDefIndexClass):
    case Wire(OrderCode::kDefClassView):
    case Wire(OrderCode::kDefDbmsIndex): return {0, 1, 2, 3, 7};
    default: return {0, 1};
    }
}

// Lays the orders end to end behind room for the header and encodes the header last, because the
// total length is known only then. With no orders the result is the header alone, which is what
// the request-header record shows.
std::vector<uint8_t> Block(const std::vector<std::vector<uint8_t>> &orders)
{
    blk::LibRequestBlock h{};
    std::strcpy(h.szDatabase, "LIBSRVR");
    std::strcpy(h.szApplication, "GOLDEN");
    std::strcpy(h.szPatron, "PATRON1");
    std::memcpy(h.abPassword, "TOKEN678", 8);
    std::strcpy(h.szRandomLetters, "ABCDEFGHIJKLMNOP");
    std::strcpy(h.szWorkstationId, "KQZNET.WS1");
    h.ulRequestNumber = 0x01020304;
    h.ulRequestMode = blk::kModeOrdinary;
    h.usNumOrders = static_cast<uint16_t>(orders.size());
    std::vector<uint8_t> b(blk::kHeaderSize);
    for (const auto &o : orders)
        b.insert(b.end(), o.begin(), o.end());
    // Counts the header too: orders of 100 and 60 bytes give kHeaderSize + 160.
    h.ulTotalLength = static_cast<uint32_t>(b.size());
    blk::EncodeRequestHeader(h, b.data());
    return b;
}

const net::EndpointId kEndpoint{'Q', "NETNAME-OF-THE-WORKSTATION", "QUALIFIER17CHARSX"};

// If measuring fails, body is empty. If converting fails, it has its full size but its content
// can't be relied on, so test rc first.
struct Packed {
    APIRET rc = 0;
    std::vector<uint8_t> body;
};

// Measures first to size the body, then converts into it. Both calls must get the same
// withConnect, or the body is sized for a different set of orders.
Packed ToNetwork(HISO h, const std::vector<uint8_t> &block, bool withConnect)
{
    Packed p;
    net::NetRequest size;
    p.rc = net::MeasureRequest(block, withConnect, size);
    if (p.rc)
        return p;
    // Bytes that the conversion doesn't write keep the value CC and so show up in the record.
    p.body.assign(size.cbBody, 0xCC);
    net::Flights flights;
    net::Flights::Ticket ticket;
    p.rc = net::ConvertRequestToNetwork(h, block, withConnect, kEndpoint, p.body, flights, ticket);
    return p;
}

// The library server's reading of a request's orders in network form for
// the partner, and the length walk of each order read.
void AddServerReading(Record &r, HISO h, const std::string &partner, const std::vector<uint8_t> &body,
                      std::vector<std::string> &codes)
{
    // Unpacking works on a copy, so whatever it does to its input can't reach the caller's body.
    std::vector<uint8_t> in = body, own(in.size());
    const APIRET rc = LLsUnpackSingleMsg(nullptr, h, static_cast<uint32_t>(in.size()), in.data(), own.data());
    codes.push_back("library server reads the " + partner + ": " + Code(rc));
    if (rc == 0)
        r.Bytes("own form the library server reads from the " + partner, own);
    // Steps from order to order by the length in each header: lengths of 100 and 60 give walks at
    // 0 and 100, and the loop ends at 160. It does not run at all if unpacking failed.
    for (size_t at = 0; rc == 0 && at + sizeof(LS_ORDER_HEADER) <= own.size();) {
        const uint32_t len = kqz::bytes::Get32(own.data() + at);
        // A length of 0 would keep the loop on the spot, and one beyond what is left would send
        // the walk past the end of the buffer.
        if (len < sizeof(LS_ORDER_HEADER) || len > own.size() - at)
            break;
        codes.push_back("length walk of order at " + std::to_string(at) + ": " +
                        Code(LLsValidateOrderLength(own.data() + at, len, nullptr, 0, nullptr)));
        at += len;
    }
}

// The network form of a request's orders, for both partners (and, when the
// orders carry floating-point values, for one whose doubles are hexadecimal
// floating point), and the library server's reading of the other forms.
void AddNetworkSections(Record &r, const std::vector<uint8_t> &block, bool withConnect, std::vector<std::string> &codes,
                        bool hexFloat = false)
{
    const Packed same = ToNetwork(&gSame, block, withConnect);
    const Packed swapped = ToNetwork(&gSwapped, block, withConnect);
    codes.push_back("daemon, this byte order: " + Code(same.rc));
    codes.push_back("daemon, other byte order: " + Code(swapped.rc));
    if (same.rc == 0)
        r.Bytes("network form, this byte order", same.body);
    if (swapped.rc == 0) {
        r.Bytes("network form, other byte order", swapped.body);
        AddServerReading(r, &gSwapped, "other byte order", swapped.body, codes);
    }
    if (!hexFloat)
        return;
    const Packed hex = ToNetwork(&gSwappedHex, block, withConnect);
    codes.push_back("daemon, other byte order and hexadecimal floating point: " + Code(hex.rc));
    if (hex.rc == 0) {
        r.Bytes("network form, other byte order and hexadecimal floating point", hex.body);
        AddServerReading(r, &gSwappedHex, "other byte order and hexadecimal floating point", hex.body, codes);
    }
}

// Packages a sample, pins its changing fields, then takes every form from those same bytes. The
// codes gather along the way and are put in front at the end.
Record OrderRecord(uint16_t code, int variant)
{
    Record r;
    r.name = "order-" + std::to_string(code) + "-v" + std::to_string(variant);
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    // Cleared first because the lookup's result is dropped: if no name is filled in, the pointer
    // is null and the title gets empty brackets.
    LS_ORDER_DESC_ENTRY entry{};
    (void)LLsQueryLCToLSOrderDescriptor(code, &entry);
    LLsQueryOrderDescFunction(code)(&count, &desc);
    r.title = std::string("order ") + std::to_string(code) + " (" + (entry.pszStructName ? entry.pszStructName : "") +
              "), variant " + std::to_string(variant) + ": client form, network form, library server's own form";
    kqz::orderkit::Sample s = kqz::orderkit::MakeSample(code, variant);
    std::vector<std::string> codes{"packaging: " + Code(s.rc)};
    // Without a packaged order there is nothing to dump, so the record then holds its codes
    // section alone.
    if (s.rc == 0) {
        uint8_t *order = s.element.data() + LS_ORDER_ELEMENT_OFFSET;
        PinFields(code, variant, order);
        const uint32_t len = kqz::bytes::Get32(order);
        uint32_t wire = 0;
        const APIRET rc = LibQueryOrderLength(code, &wire, order);
        codes.push_back("wire length: " + Code(rc) + ", " + std::to_string(wire) + " bytes");
        std::vector<uint8_t> client(order, order + len);
        r.Bytes("client form", client);
        // These are the orders whose values may be floating point, so they alone are also
        // converted for the partner with hexadecimal doubles.
        const bool values = code == Wire(OrderCode::kSetAttrValues) || code == Wire(OrderCode::kStaticQuery) ||
                            code == Wire(OrderCode::kViewSearch);
        AddNetworkSections(r, Block({client}), false, codes, values);
    }
    r.sections.insert(r.sections.begin(), Section{"codes", {}, codes});
    return r;
}

// ---------------------------------------------------------------------------
// Replies.

// Writes own-form fields by a descriptor with values that differ field by
// field and byte by byte (so that a number left unswapped or a field moved
// shows); k counts the fields written so far. Returns the bytes written.
uint32_t FillFields(uint8_t *at, PFNLSDESC fn, int &k)
{
    uint16_t count = 0;
    const ISOFIELDDESC *desc = nullptr;
    fn(&count, &desc);
    uint32_t off = 0;
    // k moves on with each field, also through the continue below, and keeps its count across
    // calls, so the specific part of a reply goes on numbering where the generic part stopped.
    for (uint16_t i = 0; i < count; ++i, ++k) {
        const ISOFIELDDESC &d = desc[i];
        uint8_t *f = at + off;
        switch (d.bType) {
        // Field 2 gets 0x1302 as a short or 0x03040506 as a long: neighbouring fields differ, and
        // so do the bytes within a number.
        case ISO_FT_SHORT: kqz::bytes::Put16(f, static_cast<uint16_t>(0x1100 + k * 0x0101)); break;
        case ISO_FT_LONG: kqz::bytes::Put32(f, 0x01020304u + static_cast<uint32_t>(k) * 0x01010101u); break;
        case ISO_FT_DOUBLE: {
            // Halves such as 3.5 for field 2 are exact in binary and in hexadecimal floating
            // point, so converting them loses nothing.
            const double v = 1.5 + k;
            std::memcpy(f, &v, sizeof v);
            break;
        }
        // Takes just the room its text needs, not the descriptor's width: field 3 is "V3text" with
        // a length word of 8, which counts itself, and off advances by 8. The continue skips the
        // common advance below, which would add the full width on top.
        case ISO_FT_VARCHAR: {
            const std::string text = "V" + std::to_string(k) + "text";
            kqz::bytes::Put16(f, static_cast<uint16_t>(text.size() + 2));
            std::memcpy(f + 2, text.data(), text.size());
            off += static_cast<uint32_t>(text.size() + 2);
            continue;
        }
        case ISO_FT_FIXBYTE:
            for (uint32_t b = 0; b < d.ulLength; ++b)
                f[b] = static_cast<uint8_t>(k * 7 + b * 13 + 1);
            break;
        // Character fields: field 5 reads "F5hijklmnopq", 12 characters at most, then blanks up to
        // its width. A narrower field gets the front of that text, and a field of one character
        // just "F".
        default: {
            std::string text = "F" + std::to_string(k);
            while (text.size() < d.ulLength && text.size() < 12)
                text += static_cast<char>('a' + (text.size() + k) % 26);
            std::memset(f, ' ', d.ulLength);
            std::memcpy(f, text.data(), std::min<size_t>(text.size(), d.ulLength));
            break;
        }
        }
        // Numbers advance by their own size whatever width the descriptor gives; the other types
        // take the descriptor's width.
        off += d.bType == ISO_FT_SHORT ? 2 : d.bType == ISO_FT_LONG ? 4 : d.bType == ISO_FT_DOUBLE ? 8 : d.ulLength;
    }
    return off;
}

// Each reply code with the fields behind its generic part (null: none).
struct ReplyKind {
    ReplyCode code;
    PFNLSDESC specific;
};
// The three query codes are not in this table because their columns and rows follow no fixed
// descriptor; QueryReplyRecord builds them.
const ReplyKind kReplies[] = {
    {ReplyCode::kCheckin, LLsQueryCheckoutReplyDesc},
    {ReplyCode::kCheckout, LLsQueryCheckoutReplyDesc},
    {ReplyCode::kConnect, LLsQueryConnectReplyDesc},
    {ReplyCode::kDescribe, nullptr},
    {ReplyCode::kDefPatron, nullptr},
    {ReplyCode::kDefGroup, nullptr},
    {ReplyCode::kDiscard, nullptr},
    {ReplyCode::kEndTrans, nullptr},
    {ReplyCode::kItemAttr, nullptr},
    {ReplyCode::kLink, nullptr},
    {ReplyCode::kMoveBlobs, nullptr},
    {ReplyCode::kName, nullptr},
    {ReplyCode::kPartAttr, nullptr},
    {ReplyCode::kProperty, nullptr},
    {ReplyCode::kRecordUsage, nullptr},
    {ReplyCode::kRecordEvent, nullptr},
    {ReplyCode::kRetrieve, LLsQueryRetrieveReplyDesc},
    {ReplyCode::kRetrieveByName, LLsQueryRetrieveReplyDesc},
    {ReplyCode::kRetrieveByLabel, LLsQueryRetrieveReplyDesc},
    {ReplyCode::kStore, LLsQueryStoreReplyDesc},
    {ReplyCode::kUnfinished, LLsQueryUnfinishedReplyDesc},
    {ReplyCode::kDefSms, nullptr},
    {ReplyCode::kDefObj, nullptr},
    {ReplyCode::kDefAttribute, LLsQueryDefAttributeReplyDesc},
    {ReplyCode::kDefIndexClass, LLsQueryDefIndexClassReplyDesc},
    {ReplyCode::kDefClassView, LLsQueryDefClassViewReplyDesc},
    {ReplyCode::kSetAttrValues, LLsQuerySetAttrValuesReplyDesc},
    {ReplyCode::kDefDbmsIndex, nullptr},
    {ReplyCode::kDefNlsLanguage, nullptr},
    {ReplyCode::kDefNlsKeyword, nullptr},
    {ReplyCode::kStoreItem, LLsQueryStoreItemReplyDesc},
    {ReplyCode::kDefWorkslip, nullptr},
    {ReplyCode::kDefSuspend, nullptr},
    {ReplyCode::kDefPrivs, nullptr},
    {ReplyCode::kQueryPrivs, LLsQueryPatronprivsReplyDesc},
    {ReplyCode::kSetAcl, nullptr},
    {ReplyCode::kDefControl, nullptr},
    {ReplyCode::kDiscardEvents, nullptr},
    {ReplyCode::kUpdateSms, nullptr},
    {ReplyCode::kLogoffPatron, nullptr},
    {ReplyCode::kUpdatePartLoc, nullptr},
    {ReplyCode::kConfigTicket, LLsQueryConfigTicketReplyDesc},
    {ReplyCode::kQueryFirstWbItem, nullptr},
    {ReplyCode::kUnknown, LLsQueryUnknownReplyDesc},
};

// The library server's packing of an own-form reply for both partners, and
// the daemon's reading of the other byte order's.
void AddReplySections(Record &r, const std::vector<uint8_t> &own, bool hexFloat = false)
{
    std::vector<std::string> codes;
    r.Bytes("own form", own);
    struct Partner {
        HISO h;
        const char *name;
    };
    std::vector<Partner> partners{{&gSame, "this byte order"}, {&gSwapped, "other byte order"}};
    if (hexFloat)
        partners.push_back({&gSwappedHex, "other byte order and hexadecimal floating point"});
    for (const Partner &p : partners) {
        // Each partner starts from a fresh copy of the own form, so what one packing does to its
        // input can't reach the next.
        std::vector<uint8_t> in = own, wire(own.size());
        const APIRET rc = LLsPackSingleMsg(nullptr, p.h, static_cast<uint32_t>(in.size()), in.data(), wire.data());
        codes.push_back(std::string("library server, ") + p.name + ": " + Code(rc));
        if (rc != 0)
            continue;
        // Has to come before the daemon's reading, which converts wire in place; the same buffer
        // is recorded again below as own form.
        r.Bytes(std::string("network form, ") + p.name, wire);
        if (p.h == &gSame)
            continue;
        const net::NetReplies got = net::ConvertAnswerFromNetwork(p.h, wire, 1);
        codes.push_back(std::string("daemon reads the ") + p.name + ": converted " + std::to_string(got.converted) +
                        ", " + std::to_string(got.bytes) + " bytes, stopped by " + Code(got.stoppedBy) +
                        ", connect code " + Code(got.connectCode));
        r.Bytes(std::string("own form the daemon reads from the ") + p.name, wire);
    }
    r.sections.insert(r.sections.begin(), Section{"codes", {}, codes});
}

Record ReplyRecord(const ReplyKind &kind)
{
    const uint16_t code = Wire(kind.code);
    // Room to fill before the length is known. FillFields doesn't check bounds, so a specific part
    // longer than 4096 bytes would need more. The buffer is cut to the bytes used before the
    // header, which carries that length, is written.
    std::vector<uint8_t> own(LS_GENERIC_REPLY_LENGTH + 4096, 0);
    int k = 0;
    uint32_t len = sizeof(LS_ORDER_HEADER);
    len += FillFields(own.data() + len, LLsQueryGenericReplyDesc, k);
    if (kind.specific)
        len += FillFields(own.data() + len, kind.specific, k);
    own.resize(len);
    LsWriteOrderHeader(own.data(), len, 3, code);
    Record r;
    r.name = "reply-" + std::to_string(code);
    r.title = "reply " + std::to_string(code) + (kind.specific ? "" : " (generic part only)") +
              ": own form, network form, the daemon's own form";
    AddReplySections(r, own);
    return r;
}

// A query result's columns: every type the network form knows, with and
// without a null indicator, in the form of the result (numbers as text or
// as numbers).
struct Column {
    // An odd type is the nullable form of the even one below it, and its width includes the
    // indicator byte: 5 for type 452, 6 for 453. Types 484 and 485 pack two numbers into the width
    // instead, so theirs is the same.
    uint16_t width, type;
};
const Column kBinaryColumns[] = {{10, 384}, {8, 388}, {26, 392}, {5, 452}, {6, 453},      {9, 448},
                                 {10, 449}, {9, 456}, {8, 480},  {9, 481}, {0x0502, 484}, {0x0502, 485},
                                 {4, 496},  {5, 497}, {2, 500},  {3, 501}};
const Column kTextColumns[] = {{22, 480}, {23, 481}, {0x0207, 484}, {0x0207, 485}, {11, 496},
                               {12, 497}, {6, 500},  {7, 501},      {5, 452},      {9, 449}};

// One value of a row in own form.
std::string Value(const Column &c, bool text, int row)
{
    // Clearing the lowest bit turns 453 into 452, so each switch case serves both forms.
    const uint32_t base = c.type & ~1u;
    const bool nullable = c.type & 1u;
    std::string v;
    // Row 1 is null in each nullable column, but a value of full width still follows so that the
    // columns behind it keep their places.
    if (nullable)
        v += row == 1 ? '1' : '0';
    // The bytes left for the value itself. Base type 484 is excepted because its width is not a
    // byte count, so taking the indicator off it would change one of the packed numbers.
    const uint32_t own = nullable && base != 484 ? c.width - 1u : c.width;
    auto chars = [&](uint32_t n, const std::string &s) {
        std::string t = s.substr(0, std::min<size_t>(s.size(), n));
        t.resize(n, ' ');
        return t;
    };
    // Takes the value's raw bytes, so its type sets the width; that is why the calls below cast to
    // 16 or 32 bits.
    auto number = [&](auto x) { return std::string(reinterpret_cast<const char *>(&x), sizeof x); };
    switch (base) {
    case 384: v += chars(own, "2024-02-29"); break;
    case 388: v += chars(own, "12.30.45"); break;
    case 392: v += chars(own, "2024-02-29-12.30.45.123456"); break;
    case 452: v += chars(own, row ? "FGHIJKL" : "ABCDEFG"); break;
    case 448:
    case 456: {
        const std::string s = row ? "xy" : "abcde";
        v += number(static_cast<uint16_t>(s.size() + 2)) + chars(own - 2, s);
        break;
    }
    case 480: v += text ? chars(22, row ? "-1.0E+300" : "+2.5E+000") : number(row ? -1e300 : 2.5); break;
    case 484:
        // As text, the low byte of the width plus 2 gives the length: 0x0207 makes 9 characters,
        // as in "+00003.25". As a number the value is a double.
        v += text ? chars((c.width & 0xFFu) + 2, row ? "-12345.67" : "+00003.25") : number(row ? 0.0 : 3.25);
        break;
    case 496: v += text ? chars(11, row ? "-7" : "123456") : number(static_cast<int32_t>(row ? -7 : 123456)); break;
    case 500: v += text ? chars(6, row ? "-3" : "300") : number(static_cast<int16_t>(row ? -3 : 300)); break;
    // A type without a case adds no value bytes and would shift all later columns, so a new column
    // type in the tables needs one here.
    default: break;
    }
    return v;
}

Record QueryReplyRecord(ReplyCode code, bool text)
{
    const std::string statement = "SELECT THE COLUMNS OF THE GOLDEN RESULT";
    const uint32_t t = static_cast<uint32_t>(statement.size() + 2);
    const Column *cols = text ? kTextColumns : kBinaryColumns;
    const size_t n = text ? std::size(kTextColumns) : std::size(kBinaryColumns);
    const uint32_t rows = 2;
    const reply::QueryPlaces at = reply::QueryPlacesOf(t, static_cast<uint32_t>(n));
    // Built before the reply because its size is part of the length: 131 bytes a row for the
    // binary columns, 114 for the text ones.
    std::string data;
    for (uint32_t row = 0; row < rows; ++row)
        for (size_t i = 0; i < n; ++i)
            data += Value(cols[i], text, static_cast<int>(row));
    const uint32_t len = at.rowsAt + static_cast<uint32_t>(data.size()) + 2;
    std::vector<uint8_t> own(len, 0);
    int k = 0;
    // Fills the generic part first; the header and the query head are written afterwards, so their
    // values stand wherever they share bytes with it.
    FillFields(own.data() + sizeof(LS_ORDER_HEADER), LLsQueryGenericReplyDesc, k);
    LsWriteOrderHeader(own.data(), len, 2, Wire(code));
    reply::QueryHead q;
    q.rows = rows;
    q.textForm = text;
    q.textLength = static_cast<uint16_t>(t);
    reply::EncodeQueryHead(own.data(), q);
    kqz::bytes::Put16(own.data() + reply::kQueryTextAt, static_cast<uint16_t>(t));
    std::memcpy(own.data() + reply::kQueryTextAt + 2, statement.data(), statement.size());
    kqz::bytes::Put16(own.data() + at.countAt, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i)
        reply::EncodeQueryColumn(own.data() + at.columnsAt + i * sizeof(LS_QUERY_COLUMN), {cols[i].width, cols[i].type},
                                 "COLUMN" + std::to_string(i));
    // Includes its own four bytes but not the closing word: two binary rows make 262, so the
    // block's length is 266.
    kqz::bytes::Put32(own.data() + at.rowBlockAt, static_cast<uint32_t>(data.size()) + 4);
    std::memcpy(own.data() + at.rowsAt, data.data(), data.size());
    kqz::bytes::Put16(own.data() + len - 2, 2);
    Record r;
    r.name = "reply-" + std::to_string(Wire(code)) + (text ? "-text" : "-binary");
    r.title = "query reply " + std::to_string(Wire(code)) + ", numbers " + (text ? "as text" : "as numbers") +
              ", every column type: own form, network form, the daemon's own form";
    AddReplySections(r, own, !text);
    return r;
}

} // namespace

std::vector<Record> LibraryOrderRecords()
{
    std::vector<Record> out;
    Record header;
    header.name = "request-header";
    header.title = "the request block's header as the library client writes it";
    header.Bytes("header", Block({}));
    out.push_back(std::move(header));
    for (uint16_t code : kqz::orderkit::AllOrderCodes()) {
        if (code == Wire(OrderCode::kConnect))
            continue;
        for (int variant : VariantsOf(code))
            out.push_back(OrderRecord(code, variant));
    }
    // The connect order comes from the block's header, in front of the block's orders.
    Record connect;
    connect.name = "order-1034-connect";
    connect.title = "the connect order the daemon puts in front of a new session's first request, "
                    "then an end-transaction order";
    kqz::orderkit::Sample end = kqz::orderkit::MakeSample(Wire(OrderCode::kEndTrans), 0);
    const uint8_t *o = end.element.data() + LS_ORDER_ELEMENT_OFFSET;
    std::vector<std::string> codes{"packaging: " + Code(end.rc)};
    // Passing true adds the connect order in front. The block itself holds just the
    // end-transaction order, so two orders come out of a block of one.
    AddNetworkSections(connect, Block({std::vector<uint8_t>(o, o + kqz::bytes::Get32(o))}), true, codes);
    connect.sections.insert(connect.sections.begin(), Section{"codes", {}, codes});
    out.push_back(std::move(connect));

    // Several orders in one request follow each other, each numbered by its place.
    Record chain;
    chain.name = "request-chain";
    chain.title = "one request of several orders, a retrieve and a store among them, ending the transaction";
    std::vector<std::vector<uint8_t>> orders;
    std::vector<std::string> chainCodes;
    const std::pair<OrderCode, int> kChain[] = {{OrderCode::kSetAttrValues, 1},
                                                {OrderCode::kStore, 0},
                                                {OrderCode::kRetrieve, 0},
                                                {OrderCode::kStaticQuery, 1},
                                                {OrderCode::kEndTrans, 1}};
    for (const auto &[c, variant] : kChain) {
        kqz::orderkit::Sample s = kqz::orderkit::MakeSample(Wire(c), variant);
        chainCodes.push_back("packaging of " + std::to_string(Wire(c)) + ": " + Code(s.rc));
        uint8_t *order = s.element.data() + LS_ORDER_ELEMENT_OFFSET;
        PinFields(Wire(c), variant, order);
        // Numbers run from 1: the count of orders already gathered, plus one. This is set before
        // the copy is taken, so that every form carries it.
        kqz::bytes::Put16(order + offsetof(LS_ORDER_HEADER, usOrderNum), static_cast<uint16_t>(orders.size() + 1));
        orders.emplace_back(order, order + kqz::bytes::Get32(order));
    }
    AddNetworkSections(chain, Block(orders), false, chainCodes, true);
    chain.sections.insert(chain.sections.begin(), Section{"codes", {}, chainCodes});
    out.push_back(std::move(chain));
    return out;
}

std::vector<Record> LibraryReplyRecords()
{
    std::vector<Record> out;
    for (const ReplyKind &k : kReplies)
        out.push_back(ReplyRecord(k));
    // Each code gives the binary result first, then the text one: six records.
    for (ReplyCode c : {ReplyCode::kStaticQuery, ReplyCode::kDynamicQuery, ReplyCode::kViewSearch})
        for (bool text : {false, true})
            out.push_back(QueryReplyRecord(c, text));
    return out;
}

} // namespace kqz::wire
