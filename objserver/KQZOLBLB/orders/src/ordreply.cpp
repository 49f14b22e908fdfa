/*
 * The replies a processor sends (see kqzlbord.h). Each reply is built in its
 * record of kqzoswire.h with its numbers already in the partner's byte order,
 * or in host form for the encoder of kqzospeer.h, encoded once into the
 * message and sent whole; bytes no field covers are zero. The sender
 * number's two bytes are copied from the order unchanged, so a partner of
 * either byte order reads its own value back.
 */
#include "ordint.h"

#include "kqzlbco.h"
#include "kqzprb.h"

#include "kqz/dos_file.h"

#include <cstring>

namespace kqz::lbord {

uint8_t *NewReply(HISO h, uint32_t cb, const void *pOrderBody, uint16_t usCode)
{
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(h, cb));
    if (!m)
        return nullptr;
    uint8_t *body = m + sizeof(ISOMSGHDR);
    std::memset(body, 0, cb - sizeof(ISOMSGHDR));
    PutNet32(h, body + offsetof(LS_ORDER_HEADER, ulLength), cb - static_cast<uint32_t>(sizeof(ISOMSGHDR)));
    if (pOrderBody)
        std::memcpy(body + offsetof(LS_ORDER_HEADER, usOrderNum),
                    static_cast<const uint8_t *>(pOrderBody) + offsetof(LS_ORDER_HEADER, usOrderNum), 2);
    PutNet16(h, body + offsetof(LS_ORDER_HEADER, usCode), usCode);
    return m;
}

uint16_t SendWhole(HISO h, void *msg, uint32_t cb)
{
    const uint16_t rc = LbsIsoSend(h, msg, cb, ISO_SEND_WHOLE);
    if (rc != 0)
        (void)LbsIsoDeallocateMsg(h, msg);
    return rc;
}

} // namespace kqz::lbord

using namespace kqz::lbord;

namespace {

constexpr uint32_t kHead = sizeof(ISOMSGHDR);

int32_t Wire32(HISO h, uint32_t v)
{
    return static_cast<int32_t>(IsoPutNetLong(h, v));
}

// The 126-byte reply of the common record: the header from the order, then the
// caller's fields.
template <typename Fill>
uint16_t SendReply(HISO h, const void *pBody, uint16_t usOrderCode, Fill fill)
{
    if (!h || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    uint8_t *m = NewReply(h, LBS_STORE_REPLY_MSG_SIZE, pBody, LbsReplyCode(usOrderCode));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    LBS_REPLY r;
    LsDecodeLbsReply(m + kHead, &r);
    fill(r);
    r.alTimes[kTimeSent] = Wire32(h, Stopwatch());
    LsEncodeLbsReply(&r, m + kHead);
    return SendWhole(h, m, LBS_STORE_REPLY_MSG_SIZE);
}

// The store and retrieve replies share every field but the size.
void FillDaemonFields(HISO h, LBS_REPLY &r, const LBS_NORMAL_ORDER &o, uint32_t result)
{
    r.alValues[kReplyDaemonSlot] = Wire32(h, o.ulDaemonResult);
    r.alValues[kReplyResultSlot] = Wire32(h, result);
    r.alTimes[kTimeReceived] = Wire32(h, o.ulReceived);
    r.alTimes[kTimeRequested] = Wire32(h, o.ulDaemonRequested);
    r.alTimes[kTimeDaemon1] = Wire32(h, o.ulDaemonTime1);
    r.alTimes[kTimeDaemon2] = Wire32(h, o.ulDaemonTime2);
    r.alTimes[kTimeAnswered] = Wire32(h, o.ulDaemonAnswered);
}

} // namespace

extern "C" {

uint16_t LbsSendStoreLSReply(HISO hSession, const void *pBody, const LBS_NORMAL_ORDER *pOrder, uint32_t ulResult)
{
    if (!pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    return SendReply(hSession, pBody, kqz::ls::Wire(kqz::ls::ObjServCode::kStore), [&](LBS_REPLY &r) {
        r.alValues[kReplySizeSlot] = Wire32(hSession, pOrder->ulSize);
        FillDaemonFields(hSession, r, *pOrder, ulResult);
    });
}

uint16_t LbsSendRetrieveLSReply(HISO hSession, const void *pBody, const LBS_NORMAL_ORDER *pOrder, uint32_t ulResult)
{
    if (!pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    return SendReply(hSession, pBody, kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve),
                     [&](LBS_REPLY &r) { FillDaemonFields(hSession, r, *pOrder, ulResult); });
}

uint16_t LbsSendDiscardLSReply(HISO hSession, const void *pBody, const LBS_NORMAL_ORDER *pOrder, uint32_t ulResult)
{
    if (!pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    return SendReply(hSession, pBody, kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), [&](LBS_REPLY &r) {
        r.alValues[kReplyResultSlot] = Wire32(hSession, ulResult);
        r.alTimes[kTimeReceived] = Wire32(hSession, pOrder->ulReceived);
    });
}

uint16_t LbsSendReplaceLSReply(HISO hSession, const void *pBody, uint32_t ulReceived, uint32_t ulResult)
{
    return SendReply(hSession, pBody, kqz::ls::Wire(kqz::ls::ObjServCode::kReplace), [&](LBS_REPLY &r) {
        r.alValues[kReplyResultSlot] = Wire32(hSession, ulResult);
        r.alTimes[kTimeReceived] = Wire32(hSession, ulReceived);
    });
}

uint16_t LbsSendMoveToLSReply(HISO hSession, const void *pBody, const LBS_MOVETO_ORDER *pOrder, uint32_t ulResult)
{
    if (!pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    return SendReply(hSession, pBody, kqz::ls::Wire(kqz::ls::ObjServCode::kMove), [&](LBS_REPLY &r) {
        r.alValues[kReplyResultSlot] = Wire32(hSession, pOrder->aulMoveFrom[0]);
        r.alValues[kReplyMoveValue1Slot] = Wire32(hSession, pOrder->aulMoveFrom[1]);
        r.alValues[kReplyMoveValue2Slot] = Wire32(hSession, pOrder->aulMoveFrom[2]);
        r.alValues[kReplyMoveResultSlot] = Wire32(hSession, ulResult);
    });
}

uint16_t LbsSendObjSMSLSReply(HISO hSession, const void *pBody, const LBS_OBJSMS_ORDER *pOrder, uint32_t ulResult)
{
    if (!hSession || !pBody || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    const uint16_t code = LbsReplyCode(pOrder->usCode == kqz::ls::Wire(kqz::ls::ObjServCode::kQuery)
                                           ? kqz::ls::Wire(kqz::ls::ObjServCode::kQuery)
                                           : kqz::ls::Wire(kqz::ls::ObjServCode::kUpdateStorage));
    uint8_t *m = NewReply(hSession, LBS_SMS_REPLY_MSG_SIZE, pBody, code);
    if (!m)
        return LBSRCOD_NO_MEMORY;
    LBS_SMS_REPLY r;
    LsDecodeLbsSmsReply(m + kHead, &r);
    r.alValues[1] = Wire32(hSession, ulResult);
    PutText(hSession, r.achObjectName, pOrder->szObjectName, sizeof r.achObjectName);
    r.alNumbers[1] = Wire32(hSession, pOrder->ulValue2);
    r.alNumbers[2] = Wire32(hSession, pOrder->ulValue1);
    PutText(hSession, r.aachStamps[1], pOrder->szStamp2, sizeof r.aachStamps[1]);
    PutText(hSession, r.aachStamps[2], pOrder->szStamp1, sizeof r.aachStamps[2]);
    PutText(hSession, r.achContentStamp, pOrder->szContentStamp, sizeof r.achContentStamp);
    PutText(hSession, r.achCollection, pOrder->szCollection, sizeof r.achCollection);
    PutText(hSession, r.aachClasses[0], pOrder->szStorageClass, sizeof r.aachClasses[0]);
    PutText(hSession, r.aachClasses[1], pOrder->szMgmtClass, sizeof r.aachClasses[1]);
    r.lValue = Wire32(hSession, pOrder->ulRetention);
    r.alTimes[0] = Wire32(hSession, pOrder->ulReceived);
    r.alTimes[1] = Wire32(hSession, Stopwatch());
    LsEncodeLbsSmsReply(&r, m + kHead);
    return SendWhole(hSession, m, LBS_SMS_REPLY_MSG_SIZE);
}

uint16_t LbsSendMigrateOSReply(HISO hSession, const void *pBody, const LBS_MIGRATE_ORDER *pOrder, uint32_t ulResult)
{
    if (!hSession || !pBody || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(hSession, kqz::ospeer::migratereply::kMessage));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    kqz::ospeer::MigrateReply r;
    r.sender = kqz::ospeer::SenderOf(pBody);
    r.objectName = pOrder->szObjectName;
    r.size = pOrder->ulSize;
    r.result = ulResult;
    r.received = pOrder->ulReceived;
    r.sent = Stopwatch();
    kqz::ospeer::EncodeMigrateReply(hSession, r, m + kHead);
    return SendWhole(hSession, m, kqz::ospeer::migratereply::kMessage);
}

uint16_t LbsSendEndTransLSReply(HISO hSession, const void *pBody, uint32_t ulReceived)
{
    if (!hSession || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    uint8_t *m = NewReply(hSession, LBS_ENDTRANS_REPLY_MSG_SIZE, pBody,
                          LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans)));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    LBS_ENDTRANS_REPLY r;
    LsDecodeLbsEndTransReply(m + kHead, &r);
    r.lResult = 0;
    // The library server's stopwatch value goes back as its bytes came.
    std::memcpy(&r.alTimes[kEndTransStopwatch],
                static_cast<const uint8_t *>(pBody) + offsetof(LBS_ENDTRANS_ORDER, lStopwatch), 4);
    r.alTimes[kEndTransReceived] = Wire32(hSession, ulReceived);
    r.alTimes[kEndTransSent] = Wire32(hSession, Stopwatch());
    LsEncodeLbsEndTransReply(&r, m + kHead);
    return SendWhole(hSession, m, LBS_ENDTRANS_REPLY_MSG_SIZE);
}

uint16_t LbsSendInvalidOrderReply(HISO hSession, const void *pBody)
{
    if (!hSession || !pBody)
        return LBSRCOD_NULL_ARGUMENT;
    uint8_t *m =
        NewReply(hSession, LBS_INVALID_REPLY_MSG_SIZE, pBody, kqz::ls::Wire(kqz::ls::ObjServCode::kUnknownReply));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    LBS_UNKNOWN_REPLY r;
    LsDecodeLbsUnknownReply(m + kHead, &r);
    r.alValues1[0] = Wire32(hSession, LBSRCOD_BAD_ORDER);
    std::memcpy(&r.sValue2, static_cast<const uint8_t *>(pBody) + offsetof(LS_ORDER_HEADER, usCode), 2);
    LsEncodeLbsUnknownReply(&r, m + kHead);
    return SendWhole(hSession, m, LBS_INVALID_REPLY_MSG_SIZE);
}

uint16_t LbsSendMoveFromOSReply(HISO hSession, const void *pBody, const LBS_MOVEFROM_ORDER *pOrder, HFILE hFile,
                                uint32_t ulResult)
{
    if (!hSession || !pBody || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    constexpr uint32_t kFixed = kHead + kqz::ospeer::movefromreply::kFixed;
    uint32_t size = ulResult == 0 ? pOrder->ulSize : 0;
    if (size > LbsLargestPart() || size > 0xFFFFFFFFu - kFixed) {
        ulResult = LBSRCOD_PART_TOO_LARGE;
        size = 0;
    }
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(hSession, kFixed + size));
    if (!m)
        return LBSRCOD_NO_MEMORY;
    if (size > 0) {
        ULONG got = 0;
        if (DosRead(hFile, m + kFixed, size, &got) != NO_ERROR || got != size) {
            // A short file is answered with its code alone: the partner gets no half part.
            (void)LbsIsoDeallocateMsg(hSession, m);
            (void)UtlPrbMsg(LBSRCOD_NOT_FOUND, PRB_SEV_ERROR, nullptr, __FILE__, __LINE__, LBSRCOD_NOT_FOUND, nullptr,
                            pOrder->szObjectName);
            return LbsSendMoveFromOSReply(hSession, pBody, pOrder, hFile, LBSRCOD_NOT_FOUND);
        }
    }
    kqz::ospeer::MoveFromReply r;
    r.sender = kqz::ospeer::SenderOf(pBody);
    r.result = ulResult;
    r.received = pOrder->ulReceived;
    r.sent = Stopwatch();
    r.size = size;
    kqz::ospeer::EncodeMoveFromReply(hSession, r, m + kHead);
    return SendWhole(hSession, m, kFixed + size);
}

} // extern "C"
