// Whole orders and replies: the header, the length that frames the message
// within what is left, and the body by the table its code names. A
// received message is converted from the partner's form and only then can
// its length and counts be read, so nothing is read or written past the
// bytes left.
#include "kqzllnet.h"
#include "kqzoswire.h"

#include <algorithm>

namespace kqz::ls::net {
namespace {

// The header of every order and reply.
constexpr uint32_t kHeader = sizeof(LS_ORDER_HEADER);
// The short that closes a query result's rows.
constexpr uint32_t kClosingShort = sizeof(uint16_t);

void Stop(MessageResult &r, MessageStop stop, const Result &fields = {})
{
    r.stop = stop;
    r.fields = fields;
}

// Rows from in while rows remain and a whole row fits, then the closing
// short when there is room; the run says whether the result goes on in
// the next buffer.
void PackRows(HISO h, RowRun &rows, const uint8_t *in, uint8_t *out, uint32_t left, MessageResult &r)
{
    uint32_t off = 0;
    while (rows.rowsLeft && left - off >= rows.rowLength) {
        const Result cr = ConvertRow(h, Way::kToNetwork, rows.row, in + off, out + off, left - off);
        if (cr.fault != Fault::kNone)
            return Stop(r, MessageStop::kFields, cr);
        off += rows.rowLength;
        --rows.rowsLeft;
    }
    if (rows.rowsLeft || left - off < kClosingShort) {
        rows.continued = true;
        r.length = left;
        return;
    }
    if (APIRET rc = ConvertField(h, Way::kToNetwork, ISO_FT_SHORT, kClosingShort, in + off, out + off))
        return Stop(r, MessageStop::kFields, {Fault::kCodec, rc, 0});
    rows = {};
    r.length = off + kClosingShort;
}

void PackQuery(HISO h, const ReplyFacts &facts, RowRun &rows, const uint8_t *in, uint8_t *out, uint32_t left,
               MessageResult &r)
{
    const uint32_t len = r.length;
    // The rows of the whole result, read in own form before it is converted.
    if (len < sizeof(LS_QUERY_REPLY_HEAD))
        return Stop(r, MessageStop::kFields, {Fault::kPastEnd, 0, 0});
    const uint32_t count = reply::DecodeQueryHead(in).rows;
    Result cr = ConvertFields(h, Way::kToNetwork, LLsQueryGenericHeaderDesc, in, out, kHeader);
    if (cr.fault == Fault::kNone)
        cr = ConvertReplyBody(h, Way::kToNetwork, facts, in, out, len);
    QueryShape shape;
    if (cr.fault == Fault::kNone)
        cr = ConvertQueryHead(h, Way::kToNetwork, in, out, left, shape);
    if (cr.fault != Fault::kNone)
        return Stop(r, MessageStop::kFields, cr);
    if (count && shape.rowWidth == 0)
        return Stop(r, MessageStop::kRowless);
    rows.row = std::move(shape.row);
    rows.rowLength = static_cast<uint32_t>(shape.rowWidth);
    rows.rowsLeft = count;
    const uint32_t start = shape.rowsAt;
    PackRows(h, rows, in + start, out + start, left - start, r);
    if (r.stop != MessageStop::kNone)
        return;
    r.length += start;
    // A result that ends in this buffer must end where its length says.
    if (!rows.continued && r.length != len)
        Stop(r, MessageStop::kNotAtLength, {Fault::kNone, 0, r.length});
}

void PackOne(HISO h, RowRun &rows, const uint8_t *in, uint8_t *out, uint32_t left, MessageResult &r)
{
    const ReplyFacts *facts = FindReplyFacts(r.code);
    if (facts && facts->body == ReplyBody::kQueryRows)
        return PackQuery(h, *facts, rows, in, out, left, r);
    const oswire::Fields os = oswire::OrderFields(r.code);
    if (!os.desc && !facts)
        return Stop(r, MessageStop::kUnknownCode);
    Result cr = ConvertFields(h, Way::kToNetwork, LLsQueryGenericHeaderDesc, in, out, kHeader);
    if (cr.fault == Fault::kNone && os.desc)
        cr = ConvertFields(h, Way::kToNetwork, os.desc, os.count, in + kHeader, out + kHeader, r.length - kHeader);
    else if (cr.fault == Fault::kNone)
        cr = ConvertReplyBody(h, Way::kToNetwork, *facts, in, out, r.length);
    if (cr.fault != Fault::kNone)
        Stop(r, MessageStop::kFields, cr);
}

void UnpackOne(HISO h, const uint8_t *in, uint8_t *out, MessageResult &r)
{
    const uint32_t len = r.length;
    if (const OrderFacts *facts = FindOrderFacts(r.code)) {
        r.order = facts;
        if (!facts->entry.pfnDesc)
            return Stop(r, MessageStop::kUnknownCode);
        r.body = ConvertOrderBody(h, Way::kFromNetwork, *facts, in, len, out, len);
        if (r.body.stop != OrderStop::kNone)
            Stop(r, MessageStop::kOrder);
        return;
    }
    // An object server's answer.
    const oswire::Fields os = oswire::ReplyFields(r.code);
    if (!os.desc)
        return Stop(r, MessageStop::kUnknownCode);
    const Result cr =
        ConvertFields(h, Way::kFromNetwork, os.desc, os.count, in + kHeader, out + kHeader, len - kHeader);
    if (cr.fault != Fault::kNone)
        return Stop(r, MessageStop::kFields, cr);
    if (cr.used != len - kHeader)
        Stop(r, MessageStop::kNotAtLength, cr);
}

void Convert(HISO h, Way way, const uint8_t *in, uint8_t *out, uint32_t left, RowRun &rows, MessageResult &r)
{
    if (way == Way::kToNetwork && rows.continued) {
        rows.continued = false;
        r.continued = true;
        return PackRows(h, rows, in, out, left, r);
    }
    if (left < kHeader)
        return Stop(r, MessageStop::kShort);
    LS_ORDER_HEADER head;
    if (way == Way::kFromNetwork) {
        const Result cr = ConvertFields(h, Way::kFromNetwork, LLsQueryGenericHeaderDesc, in, out, kHeader);
        if (cr.fault != Fault::kNone)
            return Stop(r, MessageStop::kHeader, cr);
        LsReadOrderHeader(out, &head);
    } else {
        LsReadOrderHeader(in, &head);
    }
    r.code = head.usCode;
    r.length = std::min(head.ulLength, left);
    r.whole = head.ulLength <= left;
    if (r.length < kHeader)
        return Stop(r, MessageStop::kLength);
    if (way == Way::kFromNetwork)
        UnpackOne(h, in, out, r);
    else
        PackOne(h, rows, in, out, left, r);
}

} // namespace

MessageResult ConvertMessage(HISO h, Way way, const uint8_t *in, uint8_t *out, uint32_t left, RowRun &rows)
{
    MessageResult r;
    Convert(h, way, in, out, left, rows, r);
    return r;
}

MessageResult ConvertMessages(HISO h, Way way, const uint8_t *in, uint8_t *out, uint32_t cb, RowRun &rows,
                              MessageSeen seen, void *context)
{
    MessageResult r;
    while (cb) {
        r = MessageResult{};
        Convert(h, way, in, out, cb, rows, r);
        const bool on = seen ? seen(context, r, out) : r.stop == MessageStop::kNone;
        if (!on)
            return r;
        // A message always advances the walk; a stop that was let pass
        // takes the length it was framed by.
        if (r.length == 0 || r.length > cb) {
            Stop(r, MessageStop::kLength);
            return r;
        }
        in += r.length;
        out += r.length;
        cb -= r.length;
    }
    return r;
}

} // namespace kqz::ls::net
