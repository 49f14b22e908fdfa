// The replies of a library server's answer, turned back into the
// workstation's form in place.
//
// The answer is untrusted: every length, count and offset is read only
// after the bytes it sits in are known to lie inside the reply, and the
// reply inside the answer. A reply that cannot be converted ends the
// conversion; the replies before it still go to the client.
#include "netint.h"

#include "kqzllcodes.h"
#include "kqzllfacts.h"
#include "kqzllnet.h"
#include "kqzllreply.h"
#include "kqzllrs.h"

#include <algorithm>

namespace kqz::danet {
namespace {

using detail::Get16;
using detail::Get32;

constexpr uint32_t kHeader = sizeof(LS_ORDER_HEADER);
constexpr uint32_t kGeneric = LS_GENERIC_REPLY_LENGTH;

using kqz::ls::ReplyBody;
using kqz::ls::ReplyFacts;

// The fields of a descriptor function's table in the reply's wire layout,
// from r + at up to r + end, converted in place from the partner's form by
// the wire's codec. *pAt moves past them.
APIRET Table(HISO h, PFNLSDESC fn, uint8_t *r, uint32_t end, uint32_t *pAt)
{
    namespace net = kqz::ls::net;
    const net::Result res = net::ConvertFields(h, net::Way::kFromNetwork, fn, r + *pAt, r + *pAt, end - *pAt);
    if (res.fault == net::Fault::kCodec)
        return res.rc;
    if (res.fault != net::Fault::kNone)
        return kRcBadReply;
    *pAt += res.used;
    return 0;
}

// A query result: its head by the wire's codec, then the rows its row block
// holds (the rows of one result come in one reply here), then the short
// that closes them when the reply holds it.
APIRET QueryRows(HISO h, uint8_t *r, uint32_t len)
{
    namespace net = kqz::ls::net;
    net::QueryShape shape;
    const net::Result head = net::ConvertQueryHead(h, net::Way::kFromNetwork, r, r, len, shape);
    if (head.fault == net::Fault::kCodec)
        return head.rc;
    if (head.fault != net::Fault::kNone)
        return kRcBadReply;
    const uint32_t block = shape.rowBlock;
    if (block < 4 || block > len - shape.rowBlockAt)
        return kRcBadReply;
    const uint32_t rows = block - 4;
    if (shape.rowWidth == 0 ? rows != 0 : rows % shape.rowWidth != 0)
        return kRcBadReply;
    for (uint32_t at = 0; at < rows; at += static_cast<uint32_t>(shape.rowWidth)) {
        const net::Result row = net::ConvertRow(h, net::Way::kFromNetwork, shape.row, r + shape.rowsAt + at,
                                                r + shape.rowsAt + at, rows - at);
        if (row.fault == net::Fault::kCodec)
            return row.rc;
        if (row.fault != net::Fault::kNone)
            return kRcBadReply;
    }
    const uint32_t end = shape.rowBlockAt + block;
    if (len - end >= 2)
        return net::ConvertField(h, net::Way::kFromNetwork, ISO_FT_SHORT, 2, r + end, r + end);
    return 0;
}

// One reply (len bytes at r, its header already converted).
APIRET ConvertReply(HISO h, const ReplyFacts &k, uint8_t *r, uint32_t len)
{
    namespace net = kqz::ls::net;
    if (len < std::max(k.minimum, kGeneric))
        return kRcBadReply;
    const net::Result res = net::ConvertReplyBody(h, net::Way::kFromNetwork, k, r, r, len);
    if (res.fault == net::Fault::kCodec)
        return res.rc;
    if (res.fault != net::Fault::kNone)
        return kRcBadReply;
    return k.body == ReplyBody::kQueryRows ? QueryRows(h, r, len) : 0;
}

} // namespace

NetReplies ConvertAnswerFromNetwork(HISO h, std::span<uint8_t> body, uint32_t ordersSent)
{
    NetReplies out;
    uint8_t *p = body.data();
    const size_t size = body.size();
    size_t at = 0;
    while (out.converted < ordersSent && size - at >= kHeader) {
        uint8_t head[kHeader];
        std::memcpy(head, p + at, kHeader);
        uint32_t headAt = 0;
        if (APIRET rc = Table(h, LLsQueryGenericHeaderDesc, head, kHeader, &headAt)) {
            out.stoppedBy = rc;
            break;
        }
        LS_ORDER_HEADER hdr;
        LsReadOrderHeader(head, &hdr);
        if (hdr.ulLength < kHeader || hdr.ulLength > size - at) {
            out.stoppedBy = kRcBadReply;
            break;
        }
        const ReplyFacts *kind = kqz::ls::FindReplyFacts(hdr.usCode);
        if (!kind) {
            out.stoppedBy = kRcUnknownOrder;
            break;
        }
        // Converted in a copy: a reply that fails halfway is not handed on
        // half converted.
        std::vector<uint8_t> reply(p + at, p + at + hdr.ulLength);
        std::memcpy(reply.data(), head, kHeader);
        if (APIRET rc = ConvertReply(h, *kind, reply.data(), hdr.ulLength)) {
            out.stoppedBy = rc;
            break;
        }
        std::memcpy(p + at, reply.data(), reply.size());
        if (hdr.usCode == kqz::ls::Wire(kqz::ls::ReplyCode::kConnect))
            out.connectCode = kqz::ls::reply::ReturnCode(reply.data());
        at += hdr.ulLength;
        ++out.converted;
    }
    out.bytes = static_cast<uint32_t>(at);
    out.notConverted = ordersSent > out.converted ? ordersSent - out.converted : 0;
    return out;
}

} // namespace kqz::danet
