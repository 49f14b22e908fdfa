// The library server's own writers of replies and part orders: the reply
// layouts' accessors (generic head, unfinished, unknown-order and connect
// replies, the query head and column), the pipeline's unknown-order reply,
// the part orders' encoders, a query result whose rows go on from one reply
// buffer into the next, packed for a partner of the other byte order, and the
// query orders' encoders.
#include "golden.h"

#include "kqzllcodes.h"
#include "kqzllls.h"
#include "kqzllpart.h"
#include "kqzllqx.h"
#include "kqzllquery.h"
#include "kqzllreply.h"
#include "kqzllses.h"

#include "kqz/bytes.h"

#include <cstring>
#include <string>
#include <vector>

namespace kqz::wire {
namespace {

namespace part = kqz::ls::part;
namespace reply = kqz::ls::reply;
using kqz::ls::OrderCode;
using kqz::ls::ReplyCode;
using kqz::ls::Wire;

// Only the swap flag is set, so this handle stands for a partner whose numbers have the opposite
// byte order.
ISOHANDLE gSwapped{0, ISO_CONV_SWAP, 0};

// Copies by the string's length and not up to a terminator, so zero bytes inside an encoded order
// reach the record.
std::vector<uint8_t> Of(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

Record ReplyLayouts()
{
    Record r;
    r.name = "reply-layouts";
    r.title = "the reply layouts as their accessors write them, own form";

    std::vector<uint8_t> generic(LS_GENERIC_REPLY_LENGTH, 0);
    LsWriteOrderHeader(generic.data(), LS_GENERIC_REPLY_LENGTH, 4, Wire(ReplyCode::kDescribe));
    // The hexadecimal numbers below differ in every byte (01020304, then 05060708, 0A0B and so
    // on), so a field that moves or a number stored in the wrong byte order is visible in the
    // dump.
    reply::StartGeneric(generic.data(), 0x01020304);
    reply::SetReturnCode(generic.data(), 7014);
    reply::SetSecondary(generic.data(), -803);
    reply::SetEndTime(generic.data(), 0x05060708);
    reply::SetShortValue(generic.data(), 0x0A0B);
    reply::SetRowCount(generic.data(), 0x0C0D0E0F);
    reply::SetObjServResult(generic.data(), 0x10111213);
    r.Bytes("generic reply", generic);

    // Filled with EE instead of zero: whatever EncodeUnfinished leaves untouched stays EE. No
    // header is written here beforehand, so the order number 3 goes in through the encoder.
    std::vector<uint8_t> unfinished(reply::kUnfinishedLength, 0xEE);
    reply::Unfinished u;
    u.rc = 7013;
    u.failedNum = 2;
    u.failedCode = Wire(OrderCode::kStore);
    u.failedRc = 7045;
    u.ownCode = Wire(OrderCode::kEndTrans);
    reply::EncodeUnfinished(unfinished.data(), 3, u);
    r.Bytes("unfinished reply", unfinished);

    std::vector<uint8_t> unknown(LS_UNKNOWN_REPLY_LENGTH, 0);
    LsWriteOrderHeader(unknown.data(), LS_UNKNOWN_REPLY_LENGTH, 5, Wire(ReplyCode::kUnknown));
    reply::SetUnknownCode(unknown.data(), 4242);
    r.Bytes("unknown-order reply by its accessor", unknown);

    // The pipeline's own unknown-order reply, over a buffer of other bytes.
    std::vector<uint8_t> pipeline(LS_UNKNOWN_REPLY_LENGTH, 0xEE);
    const APIRET rc = LLsUnknownOrderReply(nullptr, pipeline.data(), 4242, nullptr);
    r.Lines("the pipeline's unknown-order reply", {"result = " + std::to_string(rc)});
    r.Bytes("unknown-order reply of the pipeline", pipeline);

    // StartConnect gets a bare pointer without a length, so this order has to reach as far as the
    // fields set here: it ends right behind the four characters of the client level.
    std::vector<uint8_t> order(LS_CONN_CLIENT_LEVEL + 4, 0);
    std::memcpy(order.data() + LS_CONN_VALUE, "\x01\x02\x03\x04", 4);
    std::memcpy(order.data() + LS_CONN_CLIENT_LEVEL, "0310", 4);
    std::vector<uint8_t> connect(LS_CONNECT_REPLY_LENGTH, 0);
    LsWriteOrderHeader(connect.data(), LS_CONNECT_REPLY_LENGTH, 1, Wire(ReplyCode::kConnect));
    reply::StartGeneric(connect.data(), 0x21222324);
    reply::StartConnect(connect.data(), order.data());
    // Spelled out one character at a time because the text fills all 26 places: a string literal
    // would bring a terminator, which C++ does not let an array of 26 drop. Code that reads it
    // must go by the width and not look for a zero.
    const char stamp[26] = {'2', '0', '0', '1', '-', '0', '2', '-', '0', '3', '-', '0', '4',
                            '.', '0', '5', '.', '0', '6', '.', '0', '0', '0', '0', '0', '7'};
    reply::SetConnectTimestamp(connect.data(), stamp);
    r.Bytes("connect reply", connect);

    std::vector<uint8_t> query(sizeof(LS_QUERY_REPLY_HEAD) + sizeof(LS_QUERY_COLUMN), 0);
    reply::EncodeQueryHead(query.data(), {0x31323334, true, 0x4142});
    reply::EncodeQueryColumn(query.data() + sizeof(LS_QUERY_REPLY_HEAD), {0x0502, 485}, "A-NAME-LONGER-THAN-ITS-FIELD");
    r.Bytes("query head and one column", query);
    return r;
}

// An order's bytes, and its length walk's result among the walks.
void AddWithWalk(Record &r, std::vector<std::string> &walks, const std::string &name, const std::string &o)
{
    r.Bytes(name, Of(o));
    // The walk gets the exact encoded size, and its code is gathered as one line per order for the
    // caller to add as a single section.
    walks.push_back(
        name + ": " +
        std::to_string(LLsValidateOrderLength(o.data(), static_cast<uint32_t>(o.size()), nullptr, 0, nullptr)));
}

Record PartOrders()
{
    Record r;
    r.name = "part-orders";
    r.title = "the part orders as their encoders write them, own form, with the length walk of each";
    std::vector<std::string> walks;
    auto add = [&](const std::string &name, const std::string &o) { AddWithWalk(r, walks, name, o); };
    part::DaemonAddress daemon;
    daemon.netType = 'T';
    daemon.netName = "NETNAME-OF-THE-WORKSTATION";
    daemon.node = "NODEID17CHARSXXXX";

    // The numbers run on from field to field (part 01020304, version 0506, content 0708, aff 090A,
    // seq 0B0C0D0E), so a byte in the dump leads back to the field it came from. Keep them
    // distinct when a field is added.
    part::Store s;
    s.item = "ITEMID0123456789";
    s.rep = "TIFF";
    s.part = 0x01020304;
    s.version = 0x0506;
    s.key = "OBJECTKEY-OF-THE-PART-0001";
    s.length = 0x00012345;
    s.changed = "2001-02-03-04.05.06.000007";
    s.daemon = daemon;
    s.server = "OBJSRV1";
    s.contentFlag = '1';
    s.content = 0x0708;
    s.affFlag = '1';
    s.aff = 0x090A;
    s.seqFlag = '1';
    s.seq = 0x0B0C0D0E;
    s.descFlag = '1';
    s.foreign = '1';
    s.foreignName = "FOREIGN.NAME";
    s.description = "A DESCRIPTION OF THE PART";
    s.collection = "GOLDEN.COLLECTION";
    add("store order", part::EncodeStore(s));

    part::Retrieve rt;
    rt.client = "CLIENTVALUE00001";
    rt.item = "ITEMID0123456789";
    rt.rep = "TIFF";
    rt.part = 0x01020304;
    rt.changed = "2001-02-03-04.05.06.000007";
    rt.compare = '1';
    rt.daemon = daemon;
    rt.ownerFlag = '1';
    rt.owner = "OWNERPATRON";
    rt.name = "NAME-OF-THE-PART";
    rt.directory = "/A/DIRECTORY";
    rt.itemName = "ITEM NAME";
    add("retrieve order", part::EncodeRetrieve(rt));
    // The same structure goes through the same encoder again. Only the code and the two target
    // fields change, so the differences between the retrieve and move dumps come from these three
    // settings.
    rt.code = Wire(OrderCode::kMoveBlobs);
    rt.targetServer = "TARGETSRV";
    rt.targetCollection = "TARGET.COLLECTION";
    add("move order", part::EncodeRetrieve(rt));

    part::Discard d;
    d.type = part::kDcPart7;
    d.item = "ITEMID0123456789";
    d.rep = "TIFF";
    d.part = 0x01020304;
    d.deleteOption = '1';
    d.tombstone = '1';
    d.itemOption = '2';
    add("discard order", part::EncodeDiscard(d));

    part::PartAttributes a;
    a.item = "ITEMID0123456789";
    a.rep = "TIFF";
    a.part = 0x01020304;
    a.contentFlag = '1';
    a.content = 0x0708;
    a.affFlag = '1';
    a.aff = 0x090A;
    a.seqFlag = '1';
    a.seq = 0x0B0C0D0E;
    a.locationFlag = '1';
    a.descFlag = '1';
    a.location = "A LOCATION";
    a.description = "A DESCRIPTION";
    add("part-attributes order", part::EncodePartAttributes(a));
    // Done last because each add call above appends a line to walks, yet placed first so that the
    // record opens with the results.
    r.sections.insert(r.sections.begin(), Section{"length walks", {}, walks});
    return r;
}

// A binary query result of five rows over two reply buffers: three rows in
// the first (behind a generic reply), two and the closing word in the second,
// then another generic reply.
Record SplitQuery()
{
    constexpr uint32_t kRowLength = 4 + 5 + 10; // INTEGER, CHAR(5), nullable VARCHAR(9)
    const std::string statement = "SELECT SPLIT";
    // Counts the two-byte length word along with the text: 12 characters give 14.
    const uint32_t t = static_cast<uint32_t>(statement.size() + 2);
    const reply::QueryPlaces at = reply::QueryPlacesOf(t, 3);
    // Builds one row of 19 bytes: the integer at 0, five characters at 4, the null indicator at 9,
    // the varying text's length word at 10 and its text from 12 to 18. These offsets have to agree
    // with kRowLength and with the widths in cols.
    auto row = [](uint32_t n) {
        std::string v(kRowLength, ' ');
        const int32_t number = static_cast<int32_t>(0x01020300 + n);
        std::memcpy(v.data(), &number, 4);
        v[4] = static_cast<char>('A' + n);
        v[9] = n % 2 ? '1' : '0';
        // The length word counts itself: 2 plus the three letters of, say, "r0w" is 5. The four
        // places left stay blank.
        const uint16_t word = 2 + 3;
        std::memcpy(v.data() + 10, &word, 2);
        std::memcpy(v.data() + 12, "r", 1);
        v[13] = static_cast<char>('0' + n);
        v[14] = 'w';
        return v;
    };
    std::vector<uint8_t> first(sizeof(ISOMSGHDR) + LS_GENERIC_REPLY_LENGTH + at.rowsAt + 3 * kRowLength, 0);
    uint8_t *g = first.data() + sizeof(ISOMSGHDR);
    LsWriteOrderHeader(g, LS_GENERIC_REPLY_LENGTH, 1, Wire(ReplyCode::kDescribe));
    reply::StartGeneric(g, 0x01020304);
    uint8_t *q = g + LS_GENERIC_REPLY_LENGTH;
    // Gives the length of the whole reply, not of the part held here: 5 * 19 + 2 = 97 bytes follow
    // rowsAt, but this buffer has room for 57. The missing 40 open the second buffer.
    LsWriteOrderHeader(q, at.rowsAt + 5 * kRowLength + 2, 2, Wire(ReplyCode::kDynamicQuery));
    reply::StartGeneric(q, 0x05060708);
    reply::EncodeQueryHead(q, {5, false, static_cast<uint16_t>(t)});
    kqz::bytes::Put16(q + reply::kQueryTextAt, static_cast<uint16_t>(t));
    std::memcpy(q + reply::kQueryTextAt + 2, statement.data(), statement.size());
    kqz::bytes::Put16(q + at.countAt, 3);
    const reply::QueryColumn cols[] = {{4, 496}, {5, 452}, {10, 449}};
    for (uint32_t i = 0; i < 3; ++i)
        reply::EncodeQueryColumn(q + at.columnsAt + i * sizeof(LS_QUERY_COLUMN), cols[i], "C" + std::to_string(i));
    // The row block's length includes its own four bytes and all five rows, 4 + 95 = 99, but not
    // the closing word.
    kqz::bytes::Put32(q + at.rowBlockAt, 4 + 5 * kRowLength);
    for (uint32_t n = 0; n < 3; ++n) {
        const std::string v = row(n);
        std::memcpy(q + at.rowsAt + n * kRowLength, v.data(), kRowLength);
    }
    // No room is kept for a message header here: row 3 starts at byte 0, row 4 at 19, the closing
    // word at 38 and the next reply at 40.
    std::vector<uint8_t> second(2 * kRowLength + 2 + LS_GENERIC_REPLY_LENGTH, 0);
    for (uint32_t n = 3; n < 5; ++n) {
        const std::string v = row(n);
        std::memcpy(second.data() + (n - 3) * kRowLength, v.data(), kRowLength);
    }
    kqz::bytes::Put16(second.data() + 2 * kRowLength, 2);
    uint8_t *tail = second.data() + 2 * kRowLength + 2;
    LsWriteOrderHeader(tail, LS_GENERIC_REPLY_LENGTH, 3, Wire(ReplyCode::kLogoffPatron));
    reply::StartGeneric(tail, 0x090A0B0C);

    Record r;
    r.name = "reply-1376-over-two-buffers";
    r.title = "a query result whose rows go on into the next reply buffer: own form, the library server's "
              "packing for the other byte order";
    // Both buffers are recorded before the pack call because packing changes them in place; the
    // dumps after the call read the same memory.
    r.Bytes("first buffer, own form", first);
    r.Bytes("second buffer, own form", second);
    LS_REPLY_BUFFER list[LS_REPLY_BUFFER_ENTRIES] = {};
    // Entry 0 repeats the first buffer's address with 2 where the others have a size. The buffers
    // with their sizes are entries 1 and 2, and the rest stay zero.
    list[0] = {first.data(), 2, 0};
    list[1] = {first.data(), static_cast<uint32_t>(first.size()), 0};
    list[2] = {second.data(), static_cast<uint32_t>(second.size()), 0};
    LS_SESSION_DATA session{};
    const APIRET rc = LLsPackMultISOMsg(&session, &gSwapped, list);
    r.Lines("codes", {"library server, other byte order: " + std::to_string(rc)});
    r.Bytes("first buffer, other byte order", first);
    r.Bytes("second buffer, other byte order", second);
    return r;
}

// The three query orders as their encoders write them: the handlers read
// them by the same names, so a field moved in the layout would pass the tests
// of both and still break a client of another build.
Record QueryOrders()
{
    namespace query = kqz::ls::query;
    Record r;
    r.name = "query-orders";
    r.title = "the view-search, static-query and dynamic-query orders as their encoders write them, own form, with "
              "the length walk of each";
    std::vector<std::string> walks;
    auto add = [&](const std::string &name, const std::string &o) { AddWithWalk(r, walks, name, o); };
    constexpr uint16_t kVarchar = 448, kChar = 452, kInteger = 496;
    query::ViewSearch v;
    v.orderNum = 2;
    v.view = 0x0102;
    v.option = 3;
    v.compile = 4;
    v.maxRows = 0x05060708;
    v.privChoice = '1';
    // The last number is the width of one value. The values follow in the order of the entries: 5
    // bytes for the first, one varying value declared 4 wide for the second, and two integers of 4
    // for the BETWEEN.
    v.entries = {{LS_EXPR_EQ, 7, kChar, 5}, {LS_EXPR_IN, 8, kVarchar, 4}, {LS_EXPR_BETWEEN, 9, kInteger, 4}};
    std::string numbers(8, '\0');
    kqz::field::Put32(reinterpret_cast<uint8_t *>(numbers.data()), 10);
    kqz::field::Put32(reinterpret_cast<uint8_t *>(numbers.data()) + 4, 0x11121314);
    v.values = "ABCDE" + query::VaryingSearchValue("XY") + numbers;
    add("view search", query::EncodeViewSearch(v));

    query::StaticQuery q;
    q.orderNum = 3;
    q.number = 0x00010203;
    q.maxRows = 0x04050607;
    q.form = '1';
    q.privChoice = '1';
    q.params = {{kChar, "ITEMID0000000001"}, {kInteger, std::string("\x01\x02\x03\x04", 4)}};
    add("static query", query::EncodeStaticQuery(q));

    query::DynamicQuery d;
    d.orderNum = 4;
    d.maxRows = 0x01020304;
    d.form = '1';
    d.text = "SELECT ITEMID FROM QDTITEMS";
    add("dynamic query", query::EncodeDynamicQuery(d));
    // A short text, 8 characters against 27 before; the other fields keep their values, so the two
    // dumps differ by the text and the fill alone.
    d.text = "SELECT 1";
    d.fillToLeast = true;
    add("dynamic query filled to its least length", query::EncodeDynamicQuery(d));
    r.Lines("length walks", walks);
    return r;
}

} // namespace

// The builders share no buffers or counters, so their order here settles nothing but the order of
// the returned records.
std::vector<Record> LayoutRecords()
{
    return {ReplyLayouts(), PartOrders(), SplitQuery(), QueryOrders()};
}

} // namespace kqz::wire
