/*
 * The decoders of the orders a processor receives and of the answers it
 * awaits from other servers (see kqzlbord.h). Each is given the bytes that
 * arrived: the layout's size is compared with them before any field is read,
 * and a record is filled from a copy of exactly the layout's bytes, so a
 * short message can never be read past its end. The library server's
 * records are turned into own form by the same field tables that the library
 * server converts them by (kqzoswire.h); the exchanges between object
 * servers are read field by field.
 */
#include "ordint.h"

#include "kqzcmn.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"
#include "kqzlbtrace.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace kqz::lbord {

uint32_t Net32(HISO h, const void *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return IsoGetNetLong(h, v);
}

uint16_t Net16(HISO h, const void *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return IsoGetNetShort(h, v);
}

void PutNet32(HISO h, void *p, uint32_t v)
{
    v = IsoPutNetLong(h, v);
    std::memcpy(p, &v, 4);
}

void PutNet16(HISO h, void *p, uint16_t v)
{
    v = IsoPutNetShort(h, v);
    std::memcpy(p, &v, 2);
}

void Text(HISO h, char *out, const char *field, uint32_t width)
{
    // A field that does not convert reads as empty: no name is made of half a conversion.
    if (IsoGetFixChar(h, out, field, 1, width) != NO_ERROR)
        out[0] = '\0';
    out[width] = '\0';
}

void PutText(HISO h, char *field, const char *text, uint32_t width)
{
    if (!text || IsoPutFixChar(h, field, text, width) != NO_ERROR)
        std::memset(field, ' ', width);
}

uint32_t Stopwatch()
{
    ULONG ms = 0;
    (void)CmnTime(CMN_TIME_ELAPSED, &ms);
    return static_cast<uint32_t>(ms);
}

} // namespace kqz::lbord

using namespace kqz::lbord;

namespace {

namespace ospeer = kqz::ospeer;

// The common header of a decoded record.
template <typename Record>
void TakeHeader(HISO h, const LS_ORDER_HEADER &w, Record &o)
{
    o.ulLength = IsoGetNetLong(h, w.ulLength);
    o.usSender = IsoGetNetShort(h, w.usOrderNum);
    o.usCode = IsoGetNetShort(h, w.usCode);
}

// The fields behind a record's header turned into own form, in place, by the
// wire's one field table of that record, one field at a time: a text field
// that does not convert reads as blanks, so no name is made of half a
// conversion and the fields after it still convert.
template <typename Wire>
void OwnForm(HISO h, Wire &w, kqz::oswire::Fields f)
{
    static_assert(sizeof(Wire) >= kqz::oswire::kHeader, "a record starts with its header");
    auto *p = reinterpret_cast<uint8_t *>(&w) + kqz::oswire::kHeader;
    for (uint16_t i = 0; i < f.count; ++i) {
        const ISOFIELDDESC &d = f.desc[i];
        if (IsoUnpackNetFields(h, 1, &d, p, 0, p, nullptr) != NO_ERROR)
            std::memset(p, ' ', d.ulLength);
        p += d.ulLength;
    }
}

// A text field in own form into its host copy, one byte longer: terminated,
// trailing blanks trimmed.
template <std::size_t N, std::size_t W>
void Take(char (&out)[N], const char (&field)[W])
{
    static_assert(N == W + 1, "a host copy holds the field and its terminator");
    std::memcpy(out, field, W);
    out[W] = '\0';
    for (std::size_t n = W; n > 0 && out[n - 1] == ' '; --n)
        out[n - 1] = '\0';
}

// A decoded text into its host copy, which holds the field and its terminator.
template <std::size_t N>
void Take(char (&out)[N], const std::string &text)
{
    const std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The start every decoder shares: the record cleared (with the order-received
// value when it keeps one). 0 or LBSRCOD_NULL_ARGUMENT.
template <typename Record>
uint16_t Clear(const void *body, Record *record, bool received)
{
    if (!body || !record)
        return LBSRCOD_NULL_ARGUMENT;
    *record = Record{};
    if constexpr (requires { record->ulReceived; })
        if (received)
            record->ulReceived = Stopwatch();
    return 0;
}

// Then the layout's bytes copied when the body holds them: 0 or `tooShort`.
template <typename Record, typename Wire>
uint16_t Begin(const void *body, uint32_t cb, Record *record, Wire &w, bool received, uint16_t tooShort)
{
    if (uint16_t rc = Clear(body, record, received))
        return rc;
    if (cb < sizeof w)
        return tooShort;
    std::memcpy(&w, body, sizeof w);
    return 0;
}

// An object name an order carries becomes part of a file's path: one that
// cannot stand as a file of its own is that order's fault (LBS_RC_BAD_NAME),
// never a failure of the database or of the staging area that the server
// would be disabled for.
uint16_t Named(std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (LbsCheckFileName(name) != 0) {
            if (lLBSTrace)
                (void)XLBSTrace(LBS_TRACE_DATA, "object name refused", LBS_RC_BAD_NAME);
            return LBS_RC_BAD_NAME;
        }
    return 0;
}

void TraceNormal(const LBS_NORMAL_ORDER &o, const LBS_ORDER &wire)
{
    if (!lLBSTrace)
        return;
    (void)XLBSTrace(LBS_TRACE_DATA, "LbsUnpackNormalLSOrder order", o.usCode);
    (void)XLBSTrace(LBS_TRACE_DATA, o.szWorkstation, 0);
    (void)XLBSTrace(LBS_TRACE_DATA, o.szObjectName, static_cast<int32_t>(o.ulSize));
    (void)XLBSTrace(LBS_TRACE_DATA, o.szCollection, 0);
    (void)XLBSTrace(LBS_TRACE_DATA, "daemon network type", static_cast<unsigned char>(wire.chNetType));
    (void)XLBSTrace(LBS_TRACE_DATA, o.szNetName, 0);
    (void)XLBSTrace(LBS_TRACE_DATA, o.szNodeId, 0);
    (void)XLBSTrace(LBS_TRACE_DATA, o.szEndpoint, 0);
}

} // namespace

extern "C" {

uint16_t LbsReplyCode(uint16_t usOrderCode)
{
    return static_cast<uint16_t>(usOrderCode / 100 * 100 + usOrderCode % 10 * 10 + usOrderCode / 10 % 10);
}

uint32_t LbsLargestPart(void)
{
    const char *text = std::getenv("KQZLBSMAXPART");
    if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 10)
        return LBS_LARGEST_PART_DEFAULT;
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    return v == 0 || v > 0xFFFFFFFFull ? LBS_LARGEST_PART_DEFAULT : static_cast<uint32_t>(v);
}

uint16_t LbsOrderResultOfSql(int16_t sSqlCode)
{
    if (sSqlCode == 0)
        return 0;
    return sSqlCode == LBS_SQL_TIMEOUT ? LBSRCOD_LOCK_TIMEOUT : LBSRCOD_SQL_ERROR;
}

uint16_t LbsOrderCode(HISO h, const void *pBody, uint32_t cbBody)
{
    if (!pBody || cbBody < sizeof(LS_ORDER_HEADER))
        return 0;
    return Net16(h, static_cast<const uint8_t *>(pBody) + offsetof(LS_ORDER_HEADER, usCode));
}

uint16_t LbsUnpackNormalLSOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_NORMAL_ORDER *pOrder)
{
    LBS_ORDER w;
    if (uint16_t rc = Begin(pBody, cbBody, pOrder, w, true, LBSRCOD_BAD_ORDER))
        return rc;
    LsDecodeLbsOrder(pBody, &w);
    LBS_NORMAL_ORDER &o = *pOrder;
    TakeHeader(h, w.hdr, o);
    OwnForm(h, w, kqz::oswire::Of(kqz::oswire::kOsOrder));
    Take(o.szItemId, w.achClientValue);
    Take(o.szTimestamp, w.achLibTimestamp);
    Take(o.szPatron, w.achPatron);
    Take(o.szWorkstation, w.achWorkstation);
    o.chMode = w.chMode1;
    // A blank delivery reads as none, as a trimmed text does.
    o.chDelivery = w.chMode2 == ' ' ? '\0' : w.chMode2;
    Take(o.szObjectName, w.achObjectName);
    Take(o.szElementKey, w.achObjectKey);
    o.ulSize = static_cast<uint32_t>(w.lObjectLength);
    Take(o.szPartTimestamp, w.achObjTimestamp);
    Take(o.szCollection, w.achCollection);
    Take(o.szStorageClass, w.achStorageClass);
    Take(o.szMgmtClass, w.achMgmtClass);
    o.ulRetention = static_cast<uint32_t>(w.lRetention);
    o.chNetType = w.chNetType;
    Take(o.szNetName, w.achNetName);
    Take(o.szNodeId, w.achNodeId);
    Take(o.szEndpoint, w.achEndpoint);
    TraceNormal(o, w);
    // The order says how long it is: a body of another length is not this order.
    if (o.ulLength != cbBody)
        return LBSRCOD_BAD_ORDER;
    return Named({o.szObjectName});
}

uint16_t LbsUnpackReplaceOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_REPLACE_ORDER *pOrder)
{
    LBS_PAIR_ORDER w;
    if (uint16_t rc = Begin(pBody, cbBody, pOrder, w, true, LBSRCOD_BAD_ORDER))
        return rc;
    LsDecodeLbsPairOrder(pBody, &w);
    LBS_REPLACE_ORDER &o = *pOrder;
    OwnForm(h, w, kqz::oswire::Of(kqz::oswire::kOsPair));
    Take(o.szTimestamp, w.achTimestamp);
    Take(o.szPatron, w.achPatron);
    Take(o.szWorkstation, w.achWorkstation);
    Take(o.szSrcObjectName, w.achSrcObjectName);
    o.ulSrcSize = static_cast<uint32_t>(w.lSrcLength);
    Take(o.szSrcCollection, w.achSrcCollection);
    Take(o.szTgtObjectName, w.achTgtObjectName);
    o.ulTgtSize = static_cast<uint32_t>(w.lTgtLength);
    Take(o.szTgtCollection, w.achTgtCollection);
    return Named({o.szSrcObjectName, o.szTgtObjectName});
}

uint16_t LbsUnpackMoveToOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_MOVETO_ORDER *pOrder)
{
    LBS_PAIR_ORDER w;
    if (uint16_t rc = Begin(pBody, cbBody, pOrder, w, false, LBSRCOD_BAD_ORDER))
        return rc;
    LsDecodeLbsPairOrder(pBody, &w);
    LBS_MOVETO_ORDER &o = *pOrder;
    TakeHeader(h, w.hdr, o);
    OwnForm(h, w, kqz::oswire::Of(kqz::oswire::kOsPair));
    Take(o.szTimestamp, w.achTimestamp);
    Take(o.szPatron, w.achPatron);
    Take(o.szWorkstation, w.achWorkstation);
    o.chOption = w.chMode;
    Take(o.szSrcObjectName, w.achSrcObjectName);
    o.ulSrcSize = static_cast<uint32_t>(w.lSrcLength);
    Take(o.szSrcValue, w.achSrcObjServValue);
    Take(o.szSrcCollection, w.achSrcCollection);
    Take(o.szSrcFirstClass, w.achSrcFirstClass);
    Take(o.szSrcSecondClass, w.achSrcSecondClass);
    o.ulSrcNumber = static_cast<uint32_t>(w.lSrcNumber);
    Take(o.szTgtObjectName, w.achTgtObjectName);
    o.ulTgtSize = static_cast<uint32_t>(w.lTgtLength);
    Take(o.szTgtCollection, w.achTgtCollection);
    Take(o.szTgtStorageClass, w.achTgtStorageClass);
    Take(o.szTgtMgmtClass, w.achTgtMgmtClass);
    o.ulTgtRetention = static_cast<uint32_t>(w.lTgtRetention);
    o.chNetType = w.chTgtNetType;
    Take(o.szNetName, w.achTgtNetName);
    Take(o.szNodeId, w.achTgtNodeId);
    Take(o.szServer, w.achTgtServer);
    return Named({o.szSrcObjectName, o.szTgtObjectName});
}

uint16_t LbsUnpackMoveFromOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_MOVEFROM_ORDER *pOrder)
{
    if (uint16_t rc = Clear(pBody, pOrder, true))
        return rc;
    ospeer::MoveFrom m;
    if (ospeer::DecodeMoveFrom(h, pBody, cbBody, m) != ospeer::Fit::kWhole)
        return LBSRCOD_BAD_ORDER;
    LBS_MOVEFROM_ORDER &o = *pOrder;
    o.ulLength = m.length;
    o.usSender = m.sender;
    o.usCode = m.code;
    Take(o.szTimestamp, m.timestamp);
    Take(o.szPatron, m.patron);
    Take(o.szWorkstation, m.workstation);
    Take(o.szCollection, m.collection);
    Take(o.szObjectName, m.objectName);
    o.ulSize = m.size;
    return Named({o.szObjectName});
}

uint16_t LbsUnpackObjSMSOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_OBJSMS_ORDER *pOrder)
{
    LBS_SMS_ORDER w;
    if (uint16_t rc = Begin(pBody, cbBody, pOrder, w, true, LBSRCOD_BAD_ORDER))
        return rc;
    LsDecodeLbsSmsOrder(pBody, &w);
    LBS_OBJSMS_ORDER &o = *pOrder;
    TakeHeader(h, w.hdr, o);
    OwnForm(h, w, kqz::oswire::Of(kqz::oswire::kOsQuery));
    Take(o.szItemId, w.achClientValue);
    Take(o.szTimestamp, w.achLibTimestamp);
    Take(o.szPatron, w.achPatron);
    Take(o.szWorkstation, w.achWorkstation);
    o.chOption = w.chOption;
    Take(o.szObjectName, w.achObjectName);
    Take(o.szCollection, w.achCollection);
    Take(o.szStorageClass, w.achSecondClass);
    Take(o.szMgmtClass, w.achFirstClass);
    o.ulRetention = static_cast<uint32_t>(w.lValue);
    return Named({o.szObjectName});
}

uint16_t LbsUnpackMigrateOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_MIGRATE_ORDER *pOrder)
{
    if (uint16_t rc = Clear(pBody, pOrder, true))
        return rc;
    ospeer::Migrate m;
    const ospeer::Fit fit = ospeer::DecodeMigrate(h, pBody, cbBody, m);
    if (fit == ospeer::Fit::kShort)
        return LBSRCOD_NO_REPLY;
    LBS_MIGRATE_ORDER &o = *pOrder;
    o.ulLength = m.length;
    o.usSender = m.sender;
    o.usCode = m.code;
    Take(o.szObjectName, m.objectName);
    o.ulSize = m.size;
    Take(o.szCollection, m.collection);
    Take(o.szStorageClass, m.storageClass);
    Take(o.szMgmtClass, m.mgmtClass);
    o.ulRetention = m.retention;
    if (o.ulSize > LbsLargestPart())
        return LBSRCOD_PART_TOO_LARGE;
    // The part must fill the message exactly: one byte more or less is not this order.
    if (fit != ospeer::Fit::kWhole)
        return LBSRCOD_NO_REPLY;
    o.pbPart = m.part;
    return Named({o.szObjectName});
}

uint16_t LbsUnpackEndTransOrder(HISO h, const void *pBody, uint32_t cbBody, LBS_ENDTRANS *pOrder)
{
    LBS_ENDTRANS_ORDER w;
    if (uint16_t rc = Begin(pBody, cbBody, pOrder, w, true, LBSRCOD_BAD_ORDER))
        return rc;
    LsDecodeLbsEndTransOrder(pBody, &w);
    pOrder->usSender = IsoGetNetShort(h, w.hdr.usOrderNum);
    // The stopwatch goes back in the answer as its bytes came.
    std::memcpy(&pOrder->ulStopwatchWire, &w.lStopwatch, sizeof pOrder->ulStopwatchWire);
    OwnForm(h, w, kqz::oswire::Of(kqz::oswire::kOsEndTrans));
    pOrder->chCommit = w.chCommit;
    return 0;
}

uint16_t LbsDecodeMoveFromReply(HISO h, const void *pMsg, uint32_t cbMsg, uint32_t aulValues[3],
                                const uint8_t **ppbPart, uint32_t *pulSize)
{
    if (!pMsg || !aulValues || !ppbPart || !pulSize)
        return LBSRCOD_NULL_ARGUMENT;
    aulValues[0] = aulValues[1] = aulValues[2] = 0;
    *ppbPart = nullptr;
    *pulSize = 0;
    // A refusal is the fixed part alone; anything shorter, or another answer, carries no result.
    ospeer::MoveFromReply a;
    const ospeer::Fit fit = ospeer::DecodeMoveFromReply(h, pMsg, cbMsg, a);
    if (fit == ospeer::Fit::kShort || fit == ospeer::Fit::kOtherCode)
        return LBSRCOD_NO_SESSION;
    aulValues[0] = a.result;
    aulValues[1] = a.received;
    aulValues[2] = a.sent;
    if (a.result != 0)
        return a.result > 0xFFFFu ? LBSRCOD_NO_SESSION : static_cast<uint16_t>(a.result);
    if (a.size > LbsLargestPart() || fit != ospeer::Fit::kWhole)
        return LBSRCOD_NO_SESSION;
    *ppbPart = a.part;
    *pulSize = a.size;
    return 0;
}

uint16_t LbsDecodeMigrateReply(HISO h, const void *pMsg, uint32_t cbMsg, uint32_t *pulResult)
{
    if (!pMsg || !pulResult)
        return LBSRCOD_NULL_ARGUMENT;
    *pulResult = 0;
    ospeer::MigrateReply a;
    if (ospeer::DecodeMigrateReply(h, pMsg, cbMsg, a) != ospeer::Fit::kWhole)
        return LBSRCOD_SEND_FAILED;
    *pulResult = a.result;
    return 0;
}

uint16_t LbsDecodeDiscardReply(HISO h, const void *pMsg, uint32_t cbMsg, uint32_t *pulResult)
{
    if (!pMsg || !pulResult)
        return LBSRCOD_NULL_ARGUMENT;
    *pulResult = 0;
    if (cbMsg != LBS_STORE_REPLY_MSG_SIZE)
        return LBSRCOD_SEND_FAILED;
    LBS_REPLY w;
    LsDecodeLbsReply(static_cast<const uint8_t *>(pMsg) + sizeof(ISOMSGHDR), &w);
    if (IsoGetNetShort(h, w.hdr.usCode) != LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kDelete)))
        return LBSRCOD_SEND_FAILED;
    OwnForm(h, w, kqz::oswire::Of(kqz::oswire::kOsReply));
    *pulResult = static_cast<uint32_t>(w.alValues[kReplyResultSlot]);
    return 0;
}

uint16_t LbsDecodeLSAnswer(HISO h, const void *pMsg, uint32_t cbMsg, uint32_t cbExpected, uint16_t usCode,
                           int32_t *plResult, uint16_t *pusFunction, char *pszName)
{
    if (!pMsg || !plResult)
        return LBSRCOD_NULL_ARGUMENT;
    *plResult = 0;
    if (pusFunction)
        *pusFunction = 0;
    if (pszName)
        pszName[0] = '\0';
    kqz::oslsord::Answer a;
    if (cbMsg != cbExpected || kqz::oslsord::DecodeAnswer(h, pMsg, cbMsg, static_cast<kqz::ls::ReplyCode>(usCode), a) !=
                                   kqz::oslsord::Fit::kWhole)
        return LBSRCOD_SEND_FAILED;
    *plResult = a.result;
    if (pusFunction)
        *pusFunction = a.mark;
    if (pszName) {
        std::memcpy(pszName, a.name.data(), a.name.size());
        pszName[a.name.size()] = '\0';
    }
    return 0;
}

} // extern "C"
