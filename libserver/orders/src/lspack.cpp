// Conversion of request and reply blocks: one order or reply at a time, in
// place, between the partner's wire form and the library server's own form.
//
// A received order is converted from the partner's form and only then can
// its counts be read, so every count, entry and value of a variable part is
// bounded by the order's length as it is met: a malformed order ends with
// 7471 (entries beyond the order) or 7725 (a value beyond it) before any
// byte outside the order is read or written.
//
// The query orders are the exception: their replies are built whatever
// stopped the order, so a malformed one must not cost the client its
// session. Its header still frames it within the block; its body is made
// one that the length walk refuses, so that the order is answered with the
// code of a malformed order and the orders after it run.
#include "lsint.h"

#include "kqzllfacts.h"
#include "kqzllnet.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace kqz::ls {
namespace {

// The short that closes a query result's rows.
constexpr uint32_t kClosingShort = sizeof(uint16_t);
// The header of every order and reply, and the isolator header in front of
// a message's body.
constexpr uint32_t kHeader = sizeof(LS_ORDER_HEADER);
constexpr uint32_t kIsoHeader = sizeof(ISOMSGHDR);

struct Table {
    const ISOFIELDDESC *desc;
    uint16_t count;
};

Table ObjectServerReply(uint16_t code)
{
    const oswire::Fields f = oswire::ReplyFields(code);
    return {f.desc, f.count};
}

Table ObjectServerOrder(uint16_t code)
{
    const oswire::Fields f = oswire::OrderFields(code);
    return {f.desc, f.count};
}

// A stop of the wire's codec as the server's code.
APIRET NetCode(const kqz::ls::net::Result &r)
{
    namespace net = kqz::ls::net;
    switch (r.fault) {
    case net::Fault::kNone: return 0;
    case net::Fault::kCodec: return r.rc;
    case net::Fault::kBadType: return LS_RC_BAD_VALUE_TYPE_S;
    case net::Fault::kPastEnd: break;
    }
    return LS_RC_PAST_REMAINING;
}

// ---- order statistics -------------------------------------------------------

APIRET CountOrder(LS_SESSION_DATA *pSession, uint16_t code)
{
    if (!pSession)
        return 0;
    void *found = nullptr;
    if (LnkFindDataLink(pSession->pOrderStats, &code, 0, LnkCompareUShorts, &found, nullptr) == 0)
        return 0;
    auto *e = static_cast<LS_ORDER_STAT *>(std::calloc(1, sizeof(LS_ORDER_STAT)));
    if (!e) {
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_NO_ENTRY_MEMORY, 0, pSession, __LINE__, Num(code));
    }
    e->usCode = code;
    LnkAppendLink(&pSession->pOrderStats, e);
    return 0;
}

static_assert(offsetof(LS_ORDER_STAT, usCode) == sizeof(LNK), "the statistics key follows the link");

// ---- received orders ----------------------------------------------------------

// An order's body from the partner's form by the wire's codec. The codes
// of a stop are those the server has always answered: an order with a
// variable part returns its fields' codes as they are, one without has
// its isolator's refusal reported as a fault of its fields.
APIRET UnpackOrder(LS_SESSION_DATA *pSession, HISO h, const kqz::ls::OrderFacts &facts, const uint8_t *in, uint8_t *out,
                   uint32_t len)
{
    namespace net = kqz::ls::net;
    const uint16_t code = facts.entry.usOrderCode;
    if (!facts.entry.pfnDesc) {
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_UNKNOWN_CODE, 0, pSession, __LINE__, Num(code));
    }
    const net::OrderResult r = net::ConvertOrderBody(h, net::Way::kFromNetwork, facts, in, len, out, len);
    switch (r.stop) {
    case net::OrderStop::kNone: return facts.var ? 0 : CountOrder(pSession, code);
    case net::OrderStop::kFieldPast:
    case net::OrderStop::kValuePast:
    case net::OrderStop::kLength: return LS_RC_PAST_REMAINING;
    case net::OrderStop::kFieldType: return LS_RC_BAD_FIELD_TYPE;
    case net::OrderStop::kNotAtLength:
        Report(LS_RC_NOT_AT_LENGTH, 1, 0, nullptr, __LINE__, Num(code), Num(len));
        return LS_RC_NOT_AT_LENGTH;
    case net::OrderStop::kFieldCodec:
        if (facts.var)
            return r.rc;
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_FIELDS, r.rc, pSession, __LINE__, Num(code), Num(r.field));
    case net::OrderStop::kEntriesPast: return LS_RC_ENTRIES_TOO_LONG;
    case net::OrderStop::kValueType:
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_BAD_VALUE_TYPE_S, 0, pSession, __LINE__, Num(code),
                             Num(r.type));
    case net::OrderStop::kCodec: break;
    }
    return r.rc;
}

// The orders whose malformed bodies are answered rather than ending the session.
bool AnswersMalformed(uint16_t code)
{
    const kqz::ls::OrderFacts *order = kqz::ls::FindOrderFacts(code);
    const kqz::ls::ReplyFacts *reply = order ? kqz::ls::FindReplyFacts(Wire(order->reply)) : nullptr;
    return reply && reply->body == kqz::ls::ReplyBody::kQueryRows;
}

// A body the length walk refuses: every count and length word at its largest.
constexpr uint8_t kRefusedBodyByte = 0xFF;

APIRET UnpackBody(LS_SESSION_DATA *pSession, HISO h, uint16_t code, const uint8_t *in, uint8_t *out, uint32_t len);

APIRET UnpackOne(LS_SESSION_DATA *pSession, HISO h, const uint8_t *in, uint8_t *out, uint32_t rem, uint32_t *pcb)
{
    if (rem < kHeader)
        return LS_RC_PAST_REMAINING;
    APIRET rc = NetCode(
        kqz::ls::net::ConvertFields(h, kqz::ls::net::Way::kFromNetwork, LLsQueryGenericHeaderDesc, in, out, kHeader));
    if (rc)
        return rc;
    LS_ORDER_HEADER head;
    LsReadOrderHeader(out, &head);
    const uint32_t len = std::min(head.ulLength, rem);
    // A length below the header's own would never advance a run.
    if (len < kHeader)
        return LS_RC_NOT_AT_LENGTH;
    *pcb = len;
    const uint16_t code = head.usCode;
    rc = UnpackBody(pSession, h, code, in, out, len);
    if (rc != 0 && AnswersMalformed(code) && head.ulLength <= rem) {
        Report(rc, 2, 0, pSession, __LINE__, Num(code), Num(len));
        std::memset(out + kHeader, kRefusedBodyByte, len - kHeader);
        return 0;
    }
    return rc;
}

APIRET UnpackBody(LS_SESSION_DATA *pSession, HISO h, uint16_t code, const uint8_t *in, uint8_t *out, uint32_t len)
{
    if (const kqz::ls::OrderFacts *facts = kqz::ls::FindOrderFacts(code))
        return UnpackOrder(pSession, h, *facts, in, out, len);
    // An object server's answer.
    Table t = ObjectServerReply(code);
    if (!t.desc) {
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_UNKNOWN_CODE, 0, pSession, __LINE__, Num(code));
    }
    namespace net = kqz::ls::net;
    const net::Result r =
        net::ConvertFields(h, net::Way::kFromNetwork, t.desc, t.count, in + kHeader, out + kHeader, len - kHeader);
    switch (r.fault) {
    case net::Fault::kNone: break;
    case net::Fault::kPastEnd: return LS_RC_PAST_REMAINING;
    case net::Fault::kBadType: return LS_RC_BAD_FIELD_TYPE;
    case net::Fault::kCodec:
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_FIELDS, r.rc, pSession, __LINE__, Num(code), Num(r.used));
    }
    if (r.used != len - kHeader) {
        Report(LS_RC_NOT_AT_LENGTH, 1, 0, nullptr, __LINE__, Num(r.used), Num(len - kHeader));
        return LS_RC_NOT_AT_LENGTH;
    }
    return 0;
}

// ---- query results ----------------------------------------------------------

struct QueryState {
    std::vector<kqz::ls::net::RowValue> row;
    uint32_t rowLength = 0;
    uint32_t rowsLeft = 0;
    bool continued = false;
};
thread_local QueryState tQuery;

void DropQuery()
{
    tQuery.row.clear();
    tQuery.rowLength = 0;
    tQuery.rowsLeft = 0;
    tQuery.continued = false;
}

// Rows from p while rows remain and a whole row fits, then the closing
// short when there is room; the state says whether the result goes on in
// the next buffer.
APIRET PackRows(HISO h, const uint8_t *in, uint8_t *out, uint32_t left, uint32_t *pcb)
{
    namespace net = kqz::ls::net;
    uint32_t off = 0;
    while (tQuery.rowsLeft && left - off >= tQuery.rowLength) {
        if (APIRET rc = NetCode(net::ConvertRow(h, net::Way::kToNetwork, tQuery.row, in + off, out + off, left - off)))
            return rc;
        off += tQuery.rowLength;
        --tQuery.rowsLeft;
    }
    if (tQuery.rowsLeft || left - off < kClosingShort) {
        tQuery.continued = true;
        *pcb = left;
        return 0;
    }
    APIRET rc = net::ConvertField(h, net::Way::kToNetwork, ISO_FT_SHORT, 2, in + off, out + off);
    if (rc)
        return rc;
    DropQuery();
    *pcb = off + kClosingShort;
    return 0;
}

APIRET ToNetwork(HISO h, PFNLSDESC fields, const uint8_t *in, uint8_t *out, uint32_t room);

APIRET PackQuery(HISO h, const kqz::ls::ReplyFacts &facts, const uint8_t *in, uint8_t *out, uint32_t rem, uint32_t len,
                 uint32_t *pcb)
{
    namespace net = kqz::ls::net;
    // The rows of the whole result, read in own form before it is converted.
    if (len < sizeof(LS_QUERY_REPLY_HEAD))
        return LS_RC_PAST_REMAINING;
    const uint32_t rows = reply::DecodeQueryHead(in).rows;
    APIRET rc = ToNetwork(h, LLsQueryGenericHeaderDesc, in, out, kHeader);
    if (!rc)
        rc = NetCode(net::ConvertReplyBody(h, net::Way::kToNetwork, facts, in, out, len));
    net::QueryShape shape;
    if (!rc)
        rc = NetCode(net::ConvertQueryHead(h, net::Way::kToNetwork, in, out, rem, shape));
    if (rc)
        return rc;
    if (rows && shape.rowWidth == 0)
        return LS_RC_BAD_VALUE_TYPE_S;
    tQuery.row = std::move(shape.row);
    tQuery.rowLength = static_cast<uint32_t>(shape.rowWidth);
    tQuery.rowsLeft = rows;
    const uint32_t start = shape.rowsAt;
    uint32_t cb = 0;
    rc = PackRows(h, in + start, out + start, rem - start, &cb);
    if (rc)
        return rc;
    *pcb = start + cb;
    // A result that ends in this buffer must end where its length says.
    if (!tQuery.continued && *pcb != len)
        return LS_RC_NOT_AT_LENGTH;
    return 0;
}

// A reply's fields to the partner's form by the wire's codec (the way back
// is the request daemon's).
APIRET ToNetwork(HISO h, PFNLSDESC fields, const uint8_t *in, uint8_t *out, uint32_t room)
{
    namespace net = kqz::ls::net;
    const net::Result r = net::ConvertFields(h, net::Way::kToNetwork, fields, in, out, room);
    switch (r.fault) {
    case net::Fault::kNone: return 0;
    case net::Fault::kCodec: return r.rc;
    default: return LS_RC_PAST_REMAINING;
    }
}

APIRET PackOne(LS_SESSION_DATA *pSession, HISO h, const uint8_t *in, uint8_t *out, uint32_t rem, uint32_t *pcb)
{
    if (tQuery.continued)
        return PackRows(h, in, out, rem, pcb);
    if (rem < kHeader)
        return LS_RC_PAST_REMAINING;
    LS_ORDER_HEADER head;
    LsReadOrderHeader(in, &head);
    const uint32_t len = std::min(head.ulLength, rem);
    if (len < kHeader)
        return LS_RC_NOT_AT_LENGTH;
    const uint16_t code = head.usCode;
    *pcb = len;

    const kqz::ls::ReplyFacts *facts = kqz::ls::FindReplyFacts(code);
    if (facts && facts->body == kqz::ls::ReplyBody::kQueryRows) {
        APIRET rc = PackQuery(h, *facts, in, out, rem, len, pcb);
        if (rc) {
            Report(LS_RC_REPLY_FIELDS, 2, rc, pSession, __LINE__, Num(code));
            return LS_RC_FIELDS;
        }
        return 0;
    }
    Table os = ObjectServerOrder(code);
    if (!os.desc && !facts) {
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_UNKNOWN_CODE, 0, pSession, __LINE__, Num(code));
    }
    APIRET rc = ToNetwork(h, LLsQueryGenericHeaderDesc, in, out, kHeader);
    if (!rc && os.desc) {
        rc = NetCode(kqz::ls::net::ConvertFields(h, kqz::ls::net::Way::kToNetwork, os.desc, os.count, in + kHeader,
                                                 out + kHeader, len - kHeader));
    } else if (!rc) {
        rc = NetCode(kqz::ls::net::ConvertReplyBody(h, kqz::ls::net::Way::kToNetwork, *facts, in, out, len));
    }
    if (rc) {
        Report(LS_RC_REPLY_FIELDS, 2, rc, pSession, __LINE__, Num(code));
        return LS_RC_FIELDS;
    }
    return 0;
}

APIRET Run(LS_SESSION_DATA *pSession, HISO h, char dir, uint32_t cb, uint8_t *in, uint8_t *out)
{
    while (cb) {
        uint32_t len = 0;
        APIRET rc = LLsPackUnpackOrder(pSession, h, dir, in, out, cb, &len);
        if (rc)
            return rc;
        if (len == 0 || len > cb) // cannot happen; a run must always advance
            return LS_RC_NOT_AT_LENGTH;
        in += len;
        out += len;
        cb -= len;
    }
    return 0;
}

} // namespace
} // namespace kqz::ls

using namespace kqz::ls;

extern "C" {

KQZAPI APIRET LLsPackUnpackOrder(LS_SESSION_DATA *pSession, HISO h, char chDirection, void *pIn, void *pOut,
                                 uint32_t cbRemaining, uint32_t *pcbLength)
{
    uint32_t dummy = 0;
    if (!pcbLength)
        pcbLength = &dummy;
    *pcbLength = 0;
    if (!pIn || !pOut)
        return ERROR_INVALID_PARAMETER;
    APIRET rc;
    if (chDirection == LS_UNPACK)
        rc = UnpackOne(pSession, h, static_cast<const uint8_t *>(pIn), static_cast<uint8_t *>(pOut), cbRemaining,
                       pcbLength);
    else if (chDirection == LS_PACK)
        rc = PackOne(pSession, h, static_cast<const uint8_t *>(pIn), static_cast<uint8_t *>(pOut), cbRemaining,
                     pcbLength);
    else {
        Report(LS_RC_UNKNOWN_CODE, 2, 0, pSession, __LINE__, std::string(1, chDirection));
        rc = LS_RC_UNKNOWN_CODE;
    }
    if (rc && chDirection == LS_PACK)
        DropQuery(); // a failed block must not leave the next one continuing its rows
    return rc;
}

KQZAPI APIRET LLsUnpackSingleMsg(LS_SESSION_DATA *pSession, HISO h, uint32_t cb, void *pIn, void *pOut)
{
    if (cb && (!pIn || !pOut))
        return ERROR_INVALID_PARAMETER;
    return Run(pSession, h, LS_UNPACK, cb, static_cast<uint8_t *>(pIn), static_cast<uint8_t *>(pOut));
}

KQZAPI APIRET LLsPackSingleMsg(LS_SESSION_DATA *pSession, HISO h, uint32_t cb, void *pIn, void *pOut)
{
    if (cb && (!pIn || !pOut))
        return ERROR_INVALID_PARAMETER;
    return Run(pSession, h, LS_PACK, cb, static_cast<uint8_t *>(pIn), static_cast<uint8_t *>(pOut));
}

KQZAPI APIRET LLsUnpackSingleISOMsg(LS_SESSION_DATA *pSession, HISO h, void *pMsg, void *pOutMsg)
{
    if (!pMsg || !pOutMsg)
        return ERROR_INVALID_PARAMETER;
    const uint32_t total = Get32(pMsg);
    if (total < sizeof(ISOMSGHDR))
        return LS_RC_NOT_AT_LENGTH;
    return LLsUnpackSingleMsg(pSession, h, total - kIsoHeader, static_cast<uint8_t *>(pMsg) + kIsoHeader,
                              static_cast<uint8_t *>(pOutMsg) + kIsoHeader);
}

KQZAPI APIRET LLsPackSingleISOMsg(LS_SESSION_DATA *pSession, HISO h, void *pMsg, void *pOutMsg)
{
    if (!pMsg || !pOutMsg)
        return ERROR_INVALID_PARAMETER;
    const uint32_t total = Get32(pMsg);
    if (total < sizeof(ISOMSGHDR))
        return LS_RC_NOT_AT_LENGTH;
    return LLsPackSingleMsg(pSession, h, total - kIsoHeader, static_cast<uint8_t *>(pMsg) + kIsoHeader,
                            static_cast<uint8_t *>(pOutMsg) + kIsoHeader);
}

KQZAPI APIRET LLsPackMultISOMsg(LS_SESSION_DATA *pSession, HISO h, LS_REPLY_BUFFER *pList)
{
    if (!pList)
        return ERROR_INVALID_PARAMETER;
    DropQuery();
    const uint32_t current = pList[0].cbSize;
    if (current < 1 || current >= LS_REPLY_BUFFER_ENTRIES)
        return ERROR_INVALID_PARAMETER;
    for (uint32_t i = 1; i <= current; ++i) {
        auto *buf = static_cast<uint8_t *>(pList[i].pBuffer);
        uint32_t used = pList[i].cbSize;
        if (!buf)
            return ERROR_INVALID_PARAMETER;
        if (i == 1) {
            if (used < kIsoHeader)
                return ERROR_INVALID_PARAMETER;
            buf += kIsoHeader;
            used -= kIsoHeader;
        }
        APIRET rc = LLsPackSingleMsg(pSession, h, used, buf, buf);
        if (rc)
            return rc;
    }
    // A result still waiting for rows after the last buffer was cut short.
    if (tQuery.continued) {
        DropQuery();
        return LS_RC_NOT_AT_LENGTH;
    }
    return 0;
}

KQZAPI APIRET LLsUnknownOrderReply(LS_SESSION_DATA *pSession, void *pReply, uint16_t usCode, void **ppEnd)
{
    if (!pReply)
        return ERROR_INVALID_PARAMETER;
    auto *r = static_cast<uint8_t *>(pReply);
    LsWriteOrderHeader(r, LS_UNKNOWN_REPLY_LENGTH, 0, Wire(ReplyCode::kUnknown));
    kqz::ls::reply::SetObjServResult(r, 0);
    kqz::ls::reply::SetReturnCode(r, LS_RC_UNKNOWN_ORDER);
    kqz::ls::reply::SetSecondary(r, 0);
    kqz::ls::reply::SetShortValue(r, 0);
    kqz::ls::reply::SetUnknownCode(r, usCode);
    Report(LS_RC_UNKNOWN_ORDER, 2, 0, nullptr, __LINE__, Num(usCode));
    (void)pSession; // the report carries no session
    if (ppEnd)
        *ppEnd = r + LS_UNKNOWN_REPLY_LENGTH;
    return LS_RC_UNKNOWN_ORDER;
}

KQZAPI void LLsFreeOrderStats(LS_SESSION_DATA *pSession)
{
    if (pSession)
        LnkDestroyLinkChain(&pSession->pOrderStats);
}

} // extern "C"
