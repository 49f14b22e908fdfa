// The one encoder and decoder of the daemon's queue and reply messages.
#include "kqzdmnmsg.h"

#include "kqz/bytes.h"

#include <algorithm>
#include <cstring>

namespace kqz::dmn {
namespace {

using bytes::GetLe16;
using bytes::GetLe32;
using bytes::PutLe16;
using bytes::PutLe32;

// A name and its terminating zero must fit the field.
bool PutName(uint8_t *field, size_t fieldLen, const std::string &name)
{
    // The comparison is >= so that one byte stays for the zero: a 9-byte field takes a name of 8
    // characters and refuses one of 9. A zero inside the name is refused as well, because GetName
    // stops at the first zero and would return a shorter name than was sent.
    if (name.size() >= fieldLen || name.find('\0') != std::string::npos)
        return false;
    // No terminator is written here. The field must already be zero, which holds because the
    // caller passes a part of a freshly zeroed image.
    std::memcpy(field, name.data(), name.size());
    return true;
}

// Reads at most fieldLen bytes. A field without any zero gives a name of the full field length
// rather than running on into the next field, so a decoded name can be one character longer than
// PutName accepts.
std::string GetName(const uint8_t *field, size_t fieldLen)
{
    const uint8_t *end = std::find(field, field + fieldLen, uint8_t{0});
    return std::string(reinterpret_cast<const char *>(field), static_cast<size_t>(end - field));
}

} // namespace

// Builds the fixed-length record in a local image and copies it out only at the end, so image is
// unchanged when a name does not fit and the result is false. Each case must use the same offsets
// and widths as its counterpart in DecodeQueueMsg.
bool EncodeQueueMsg(const QueueMsg &m, QueueMsgImage &image)
{
    // The zero fill terminates the names and makes the bytes that a type does not use read as
    // zero.
    QueueMsgImage w{};
    uint8_t *p = w.data();
    PutLe32(p + kOffLength, kQueueMsgLen);
    PutLe32(p + kOffClientRecord, m.clientRecord);
    PutLe32(p + kOffClientId, m.clientId);
    PutLe16(p + kOffType, m.type);
    // Payload common to the end-request and forwarded-request types. Only the room for the reply
    // queue name differs, so the caller passes it, and the name's fit decides the result.
    auto requestInfo = [&](size_t queueLen) {
        PutLe32(p + kOffRequestNumber, m.requestNumber);
        PutLe32(p + kOffReleaseFlag, m.releaseFlag);
        PutLe32(p + kOffBlockLength, m.blockLength);
        PutLe32(p + kOffBlockId, m.blockId);
        PutLe32(p + kOffRequestPid, m.clientPid);
        return PutName(p + kOffRequestReplyQueue, queueLen, m.replyQueue);
    };
    switch (m.type) {
    case kMsgConnect:
        if (!PutName(p + kOffConnectReplyQueue, kConnectReplyQueueLen, m.replyQueue) ||
            !PutName(p + kOffConnectClientName, kConnectClientNameLen, m.clientName))
            return false;
        break;
    case kMsgConnectLibrary:
        PutLe32(p + kOffFirstRequest, m.firstRequest);
        PutLe32(p + kOffLastRequest, m.lastRequest);
        // clientPid has no fixed place in the record: the library connect, the request, the submit
        // and the give-element payloads each hold it at an offset of their own.
        PutLe32(p + kOffConnectLibraryPid, m.clientPid);
        break;
    case kMsgEndRequest:
        if (!requestInfo(kRequestReplyQueueLen))
            return false;
        break;
    case kMsgSubmitRequestQueue:
        PutLe32(p + kOffSubmitNumber1, m.submitNumber1);
        PutLe32(p + kOffSubmitNumber2, m.submitNumber2);
        PutLe32(p + kOffSubmitExpiry, m.submitExpiry);
        PutLe32(p + kOffSubmitPid, m.clientPid);
        if (!PutName(p + kOffSubmitName, kSubmitNameLen, m.submitName))
            return false;
        break;
    case kMsgStopRequestQueue:
        PutLe32(p + kOffStopConnection, m.stopConnection);
        PutLe32(p + kOffStopValue, m.stopValue);
        break;
    case kMsgThreadFailed:
    case kMsgWorkerStarted:
    case kMsgWorkerFailed:
    case kMsgWorkerEnded: PutLe32(p + kOffThreadWord, m.threadWord); break;
    case kMsgForwardedRequest:
        if (!requestInfo(kForwardReplyQueueLen))
            return false;
        PutLe32(p + kOffForwardReserved, m.forwardReserved);
        PutLe32(p + kOffForwardBlock, m.forwardBlock);
        PutLe32(p + kOffForwardBlockLength, m.forwardBlockLength);
        PutLe32(p + kOffForwardElement, m.forwardElement);
        PutLe16(p + kOffForwardMode, m.forwardMode);
        PutLe32(p + kOffForwardAnswer, m.forwardAnswer);
        break;
    case kMsgGiveElement:
        PutLe32(p + kOffGiveElement, m.element);
        PutLe32(p + kOffGivePid, m.clientPid);
        break;
    default: break; // the other types carry no payload
    }
    image = w;
    return true;
}

// Undoes EncodeQueueMsg. Fields that the type does not carry stay as m was constructed, and an
// unknown type still decodes, with its header fields only, so the caller has to check the type.
std::optional<QueueMsg> DecodeQueueMsg(std::span<const uint8_t> in)
{
    // The size is compared first, so the length word is read only from a complete record. Both
    // must equal kQueueMsgLen; a longer message is refused too.
    if (in.size() != kQueueMsgLen || GetLe32(in.data() + kOffLength) != kQueueMsgLen)
        return std::nullopt;
    const uint8_t *p = in.data();
    QueueMsg m;
    m.clientRecord = GetLe32(p + kOffClientRecord);
    m.clientId = GetLe32(p + kOffClientId);
    m.type = GetLe16(p + kOffType);
    auto requestInfo = [&](size_t queueLen) {
        m.requestNumber = GetLe32(p + kOffRequestNumber);
        m.releaseFlag = GetLe32(p + kOffReleaseFlag);
        m.blockLength = GetLe32(p + kOffBlockLength);
        m.blockId = GetLe32(p + kOffBlockId);
        m.clientPid = GetLe32(p + kOffRequestPid);
        m.replyQueue = GetName(p + kOffRequestReplyQueue, queueLen);
    };
    switch (m.type) {
    case kMsgConnect:
        m.replyQueue = GetName(p + kOffConnectReplyQueue, kConnectReplyQueueLen);
        m.clientName = GetName(p + kOffConnectClientName, kConnectClientNameLen);
        break;
    case kMsgConnectLibrary:
        m.firstRequest = GetLe32(p + kOffFirstRequest);
        m.lastRequest = GetLe32(p + kOffLastRequest);
        m.clientPid = GetLe32(p + kOffConnectLibraryPid);
        break;
    case kMsgEndRequest: requestInfo(kRequestReplyQueueLen); break;
    case kMsgSubmitRequestQueue:
        m.submitNumber1 = GetLe32(p + kOffSubmitNumber1);
        m.submitNumber2 = GetLe32(p + kOffSubmitNumber2);
        m.submitExpiry = GetLe32(p + kOffSubmitExpiry);
        m.clientPid = GetLe32(p + kOffSubmitPid);
        m.submitName = GetName(p + kOffSubmitName, kSubmitNameLen);
        break;
    case kMsgStopRequestQueue:
        m.stopConnection = GetLe32(p + kOffStopConnection);
        m.stopValue = GetLe32(p + kOffStopValue);
        break;
    case kMsgThreadFailed:
    case kMsgWorkerStarted:
    case kMsgWorkerFailed:
    case kMsgWorkerEnded: m.threadWord = GetLe32(p + kOffThreadWord); break;
    case kMsgForwardedRequest:
        requestInfo(kForwardReplyQueueLen);
        m.forwardReserved = GetLe32(p + kOffForwardReserved);
        m.forwardBlock = GetLe32(p + kOffForwardBlock);
        m.forwardBlockLength = GetLe32(p + kOffForwardBlockLength);
        m.forwardElement = GetLe32(p + kOffForwardElement);
        m.forwardMode = GetLe16(p + kOffForwardMode);
        m.forwardAnswer = GetLe32(p + kOffForwardAnswer);
        break;
    case kMsgGiveElement:
        m.element = GetLe32(p + kOffGiveElement);
        m.clientPid = GetLe32(p + kOffGivePid);
        break;
    default: break;
    }
    return m;
}

// Writes the record alone. When responseId is kResponseBehind, the response bytes that must follow
// it are for the sender to append.
void EncodeReplyMsg(const ReplyMsg &m, ReplyMsgImage &image)
{
    ReplyMsgImage w{};
    uint8_t *p = w.data();
    PutLe32(p + kOffReplyLength, kReplyMsgLen);
    PutLe16(p + kOffReplyType, m.type);
    PutLe16(p + kOffReplyCode, m.code);
    PutLe32(p + kOffReplyValue, m.value);
    if (m.type == kReplyConnect) {
        // One word serves two types: the client record in a connect reply, the release flag in a
        // request reply. The decoder therefore has to look at the type before it reads this word.
        PutLe32(p + kOffReplyRelease, m.clientRecord);
    } else if (m.type == kReplyRequest) {
        PutLe32(p + kOffReplyRelease, m.releaseFlag);
        PutLe32(p + kOffReplyResponseLen, m.responseLength);
        PutLe32(p + kOffReplyResponseId, m.responseId);
    }
    image = w;
}

std::optional<ReplyMsg> DecodeReplyMsg(std::span<const uint8_t> in)
{
    // Only a minimum is required at this point, since a response may follow the record; the exact
    // size is checked once the type and the response fields are known.
    if (in.size() < kReplyMsgLen || GetLe32(in.data() + kOffReplyLength) != kReplyMsgLen)
        return std::nullopt;
    const uint8_t *p = in.data();
    ReplyMsg m;
    m.type = GetLe16(p + kOffReplyType);
    m.code = GetLe16(p + kOffReplyCode);
    m.value = GetLe32(p + kOffReplyValue);
    if (m.type == kReplyConnect) {
        m.clientRecord = GetLe32(p + kOffReplyRelease);
    } else if (m.type == kReplyRequest) {
        m.releaseFlag = GetLe32(p + kOffReplyRelease);
        m.responseLength = GetLe32(p + kOffReplyResponseLen);
        m.responseId = GetLe32(p + kOffReplyResponseId);
    }
    // Nothing but the response it names may follow the record.
    const uint64_t behind = m.type == kReplyRequest && m.responseId == kResponseBehind ? m.responseLength : 0;
    // With responseLength 6, a request reply marked kResponseBehind must be kReplyMsgLen + 6 bytes
    // long, and one naming a block id exactly kReplyMsgLen. The sum is made in 64 bits, so a
    // length near 0xFFFFFFFF cannot wrap round to match a short message. A caller may thus read
    // responseLength bytes behind an accepted record of the first kind.
    if (in.size() != kReplyMsgLen + behind)
        return std::nullopt;
    return m;
}

} // namespace kqz::dmn
