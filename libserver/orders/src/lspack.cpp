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

namespace net = kqz::ls::net;

// The isolator header in front of a message's body.
constexpr uint32_t kIsoHeader = sizeof(ISOMSGHDR);

// A stop of the wire's codec as the server's code.
APIRET NetCode(const net::Result &r)
{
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

// Where an order's body stopped, as the codes the server has always
// answered: an order with a variable part returns its fields' codes as
// they are, one without has its isolator's refusal reported as a fault of
// its fields.
APIRET OrderCode(LS_SESSION_DATA *pSession, const net::MessageResult &m)
{
    const net::OrderResult &r = m.body;
    const bool var = m.order->var != nullptr;
    switch (r.stop) {
    case net::OrderStop::kNone: return var ? 0 : CountOrder(pSession, m.code);
    case net::OrderStop::kFieldPast:
    case net::OrderStop::kValuePast:
    case net::OrderStop::kLength: return LS_RC_PAST_REMAINING;
    case net::OrderStop::kFieldType: return LS_RC_BAD_FIELD_TYPE;
    case net::OrderStop::kNotAtLength:
        Report(LS_RC_NOT_AT_LENGTH, 1, 0, nullptr, __LINE__, Num(m.code), Num(m.length));
        return LS_RC_NOT_AT_LENGTH;
    case net::OrderStop::kFieldCodec:
        if (var)
            return r.rc;
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_FIELDS, r.rc, pSession, __LINE__, Num(m.code), Num(r.field));
    case net::OrderStop::kEntriesPast: return LS_RC_ENTRIES_TOO_LONG;
    case net::OrderStop::kValueType:
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_BAD_VALUE_TYPE_S, 0, pSession, __LINE__, Num(m.code),
                             Num(r.type));
    case net::OrderStop::kCodec: break;
    }
    return r.rc;
}

// A received message's stop as the server's code.
APIRET UnpackCode(LS_SESSION_DATA *pSession, const net::MessageResult &m)
{
    switch (m.stop) {
    case net::MessageStop::kNone: return m.order ? OrderCode(pSession, m) : 0;
    case net::MessageStop::kShort: return LS_RC_PAST_REMAINING;
    case net::MessageStop::kHeader: return NetCode(m.fields);
    case net::MessageStop::kLength:
    case net::MessageStop::kRowless: return LS_RC_NOT_AT_LENGTH;
    case net::MessageStop::kUnknownCode:
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_UNKNOWN_CODE, 0, pSession, __LINE__, Num(m.code));
    case net::MessageStop::kOrder: return OrderCode(pSession, m);
    case net::MessageStop::kNotAtLength:
        Report(LS_RC_NOT_AT_LENGTH, 1, 0, nullptr, __LINE__, Num(m.fields.used),
               Num(m.length - sizeof(LS_ORDER_HEADER)));
        return LS_RC_NOT_AT_LENGTH;
    case net::MessageStop::kFields: break;
    }
    // An object server's answer.
    switch (m.fields.fault) {
    case net::Fault::kNone: return 0;
    case net::Fault::kPastEnd: return LS_RC_PAST_REMAINING;
    case net::Fault::kBadType: return LS_RC_BAD_FIELD_TYPE;
    case net::Fault::kCodec: break;
    }
    return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_FIELDS, m.fields.rc, pSession, __LINE__, Num(m.code),
                         Num(m.fields.used));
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

// ---- replies ------------------------------------------------------------------

// A query result's rows still to go when a buffer ended.
thread_local net::RowRun tRows;

void DropQuery()
{
    tRows = {};
}

// A stop of a message to the partner as the server's code: every fault of
// its fields is reported as the fault of a reply.
APIRET PackCode(LS_SESSION_DATA *pSession, const net::MessageResult &m)
{
    APIRET inner = 0;
    switch (m.stop) {
    case net::MessageStop::kNone: return 0;
    case net::MessageStop::kShort: return LS_RC_PAST_REMAINING;
    case net::MessageStop::kLength: return LS_RC_NOT_AT_LENGTH;
    case net::MessageStop::kUnknownCode:
        return kqz::ls::Fail(kqz::ls::kPackSource, LS_RC_UNKNOWN_CODE, 0, pSession, __LINE__, Num(m.code));
    case net::MessageStop::kRowless: inner = LS_RC_BAD_VALUE_TYPE_S; break;
    case net::MessageStop::kNotAtLength: inner = LS_RC_NOT_AT_LENGTH; break;
    case net::MessageStop::kHeader:
    case net::MessageStop::kOrder:
    case net::MessageStop::kFields: inner = NetCode(m.fields); break;
    }
    // The rows of a result begun in an earlier buffer answer their codec's code.
    if (m.continued)
        return inner;
    Report(LS_RC_REPLY_FIELDS, 2, inner, pSession, __LINE__, Num(m.code));
    return LS_RC_FIELDS;
}

// What a walk makes of each message: the server's code of it, and whether
// the walk goes on.
struct Walk {
    LS_SESSION_DATA *session;
    APIRET rc = 0;
};

bool Unpacked(void *context, const net::MessageResult &m, uint8_t *out)
{
    auto &w = *static_cast<Walk *>(context);
    w.rc = UnpackCode(w.session, m);
    if (w.rc != 0 && m.length >= sizeof(LS_ORDER_HEADER) && AnswersMalformed(m.code) && m.whole) {
        Report(w.rc, 2, 0, w.session, __LINE__, Num(m.code), Num(m.length));
        std::memset(out + sizeof(LS_ORDER_HEADER), kRefusedBodyByte, m.length - sizeof(LS_ORDER_HEADER));
        w.rc = 0;
    }
    return w.rc == 0;
}

bool Packed(void *context, const net::MessageResult &m, uint8_t *)
{
    auto &w = *static_cast<Walk *>(context);
    w.rc = PackCode(w.session, m);
    if (w.rc)
        DropQuery(); // a failed block must not leave the next one continuing its rows
    return w.rc == 0;
}

APIRET Run(LS_SESSION_DATA *pSession, HISO h, char dir, uint32_t cb, uint8_t *in, uint8_t *out)
{
    Walk w{pSession};
    const bool unpack = dir == LS_UNPACK;
    const net::MessageResult last = net::ConvertMessages(h, unpack ? net::Way::kFromNetwork : net::Way::kToNetwork, in,
                                                         out, cb, tRows, unpack ? Unpacked : Packed, &w);
    if (w.rc == 0 && last.stop == net::MessageStop::kLength)
        return LS_RC_NOT_AT_LENGTH; // cannot happen; a walk must always advance
    return w.rc;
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
    if (chDirection != LS_UNPACK && chDirection != LS_PACK) {
        Report(LS_RC_UNKNOWN_CODE, 2, 0, pSession, __LINE__, std::string(1, chDirection));
        return LS_RC_UNKNOWN_CODE;
    }
    const bool unpack = chDirection == LS_UNPACK;
    auto *out = static_cast<uint8_t *>(pOut);
    const net::MessageResult m = net::ConvertMessage(h, unpack ? net::Way::kFromNetwork : net::Way::kToNetwork,
                                                     static_cast<const uint8_t *>(pIn), out, cbRemaining, tRows);
    Walk w{pSession};
    if (unpack)
        Unpacked(&w, m, out);
    else
        Packed(&w, m, out);
    if (m.stop != net::MessageStop::kShort && m.stop != net::MessageStop::kHeader &&
        m.stop != net::MessageStop::kLength)
        *pcbLength = m.length;
    return w.rc;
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
    if (tRows.continued) {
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
