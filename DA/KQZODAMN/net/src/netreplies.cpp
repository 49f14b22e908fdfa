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
constexpr uint32_t kColumn = sizeof(LS_QUERY_COLUMN);
constexpr uint32_t kQueryTextAt = kqz::ls::reply::kQueryTextAt;
constexpr uint32_t kQueryFormAt = static_cast<uint32_t>(offsetof(LS_QUERY_REPLY_HEAD, chForm));
static_assert(kQueryFormAt == 153 && kQueryTextAt == 154, "the query reply's form flag and text");
constexpr uint32_t kColumnWidthAt = static_cast<uint32_t>(offsetof(LS_QUERY_COLUMN, usWidth));
constexpr uint32_t kColumnTypeAt = static_cast<uint32_t>(offsetof(LS_QUERY_COLUMN, usType));
constexpr uint32_t kColumnNameAt = static_cast<uint32_t>(offsetof(LS_QUERY_COLUMN, achName));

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

// The bytes one value of a column takes in a row.
uint32_t ValueSize(uint32_t type, uint32_t width, bool text)
{
    const uint32_t precision = width & 0xFFu;
    switch (type) {
    case 484: return text ? precision + 2 : 8;
    case 485: return text ? precision + 3 : 9;
    default: return width;
    }
}

// One value (its indicator taken off) converted in place.
APIRET ConvertValue(HISO h, uint32_t base, bool text, uint8_t *v, uint32_t size)
{
    switch (base) {
    case 448:
    case 456: {
        if (size < 2)
            return kRcBadReply;
        // The characters first, then the length word that counts itself.
        APIRET rc = detail::Field(h, ISO_FT_FIXCHAR, size - 2, v + 2, v + 2, false);
        return rc ? rc : detail::Field(h, ISO_FT_SHORT, 2, v, v, false);
    }
    case 384:
    case 388:
    case 392:
    case 452: return detail::Field(h, ISO_FT_FIXCHAR, size, v, v, false);
    case 480:
    case 484:
        if (text)
            return detail::Field(h, ISO_FT_FIXCHAR, size, v, v, false);
        // A binary number the partner wrote in its own form.
        return size == 8 ? detail::Field(h, ISO_FT_DOUBLE, 8, v, v, false) : kRcBadReply;
    case 496:
        if (text)
            return detail::Field(h, ISO_FT_FIXCHAR, size, v, v, false);
        return size == 4 ? detail::Field(h, ISO_FT_LONG, 4, v, v, false) : kRcBadReply;
    case 500:
        if (text)
            return detail::Field(h, ISO_FT_FIXCHAR, size, v, v, false);
        return size == 2 ? detail::Field(h, ISO_FT_SHORT, 2, v, v, false) : kRcBadReply;
    default: return kRcBadReply;
    }
}

APIRET QueryRows(HISO h, uint8_t *r, uint32_t len)
{
    uint32_t at = kGeneric;
    if (APIRET rc = Table(h, LLsQueryQueryReplyDesc, r, len, &at))
        return rc;
    // The statement text: a length word counting itself, then characters.
    if (len - at < 2)
        return kRcBadReply;
    if (APIRET rc = detail::Field(h, ISO_FT_SHORT, 2, r + at, r + at, false))
        return rc;
    const uint32_t textWord = Get16(r + at);
    if (textWord < 2 || textWord > len - at)
        return kRcBadReply;
    if (APIRET rc = detail::Field(h, ISO_FT_FIXCHAR, textWord - 2, r + at + 2, r + at + 2, false))
        return rc;
    at += textWord;
    if (len - at < 2)
        return kRcBadReply;
    if (APIRET rc = detail::Field(h, ISO_FT_SHORT, 2, r + at, r + at, false))
        return rc;
    const uint32_t columns = Get16(r + at);
    at += 2;
    if (columns == 0)
        return 0;
    // The column descriptions and the row block's length word must lie
    // inside the reply before any of them is read.
    if (static_cast<uint64_t>(columns) * kColumn + 4 > len - at)
        return kRcBadReply;
    const bool text = r[kQueryFormAt] == '1';
    struct Col {
        uint32_t base, size;
        bool nullable;
    };
    std::vector<Col> cols;
    cols.reserve(columns);
    uint64_t rowWidth = 0;
    for (uint32_t i = 0; i < columns; ++i) {
        uint8_t *c = r + at + i * kColumn;
        APIRET rc = detail::Field(h, ISO_FT_SHORT, 2, c, c, false);
        if (!rc)
            rc = detail::Field(h, ISO_FT_SHORT, 2, c + kColumnWidthAt, c + kColumnWidthAt, false);
        if (!rc)
            rc = detail::Field(h, ISO_FT_FIXCHAR, kColumnTypeAt - kColumnNameAt, c + kColumnNameAt, c + kColumnNameAt,
                               false);
        if (!rc)
            rc = detail::Field(h, ISO_FT_SHORT, 2, c + kColumnTypeAt, c + kColumnTypeAt, false);
        if (rc)
            return rc;
        const uint32_t type = Get16(c + kColumnTypeAt);
        const uint32_t size = ValueSize(type, Get16(c + kColumnWidthAt), text);
        const bool nullable = (type & 1u) != 0;
        if (nullable && size < 2)
            return kRcBadReply;
        if (size == 0)
            return kRcBadReply;
        cols.push_back({type & ~1u, size, nullable});
        rowWidth += size;
    }
    at += columns * kColumn;
    if (APIRET rc = detail::Field(h, ISO_FT_LONG, 4, r + at, r + at, false))
        return rc;
    const uint32_t block = Get32(r + at);
    if (block < 4 || block > len - at)
        return kRcBadReply;
    uint8_t *row = r + at + 4;
    const uint32_t rows = block - 4;
    if (rows % rowWidth != 0)
        return kRcBadReply;
    for (uint32_t used = 0; used < rows;) {
        for (const Col &col : cols) {
            uint8_t *v = row + used;
            uint32_t size = col.size;
            if (col.nullable) {
                if (APIRET rc = detail::Field(h, ISO_FT_FIXCHAR, 1, v, v, false))
                    return rc;
                ++v;
                --size;
            }
            if (APIRET rc = ConvertValue(h, col.base, text, v, size))
                return rc;
            used += col.size;
        }
    }
    // The short that closes the rows, when the reply holds it.
    at += block;
    if (len - at >= 2)
        return detail::Field(h, ISO_FT_SHORT, 2, r + at, r + at, false);
    return 0;
}

// One reply (len bytes at r, its header already converted).
APIRET ConvertReply(HISO h, const ReplyFacts &k, uint8_t *r, uint32_t len)
{
    if (len < std::max(k.minimum, kGeneric))
        return kRcBadReply;
    uint32_t at = kHeader;
    if (APIRET rc = Table(h, LLsQueryGenericReplyDesc, r, len, &at))
        return rc;
    switch (k.body) {
    case ReplyBody::kFields: return Table(h, k.desc, r, len, &at);
    case ReplyBody::kOneShort: return detail::Field(h, ISO_FT_SHORT, 2, r + kGeneric, r + kGeneric, false);
    case ReplyBody::kQueryRows: return QueryRows(h, r, len);
    case ReplyBody::kGenericOnly: return 0;
    }
    return kRcBadReply;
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
