/*
 * The request daemon's queue messages: DMNQUEUEMSG (146 bytes), which every
 * sender writes to \QUEUES\KQZODAMN and which also travels on the daemon's
 * sync queue and its workers' queues, and DMNREPLYMSG (32 bytes), which the
 * daemon writes to a client's reply queues.
 *
 * Both are little-endian records; this header is their one encoder and one
 * decoder each. No field ever holds an address: the client's record is
 * named by the daemon's id for it, and a request block or a response travels
 * as a giveable block of the queue element that carries the message, named
 * by its position among the element's blocks (kFirstBlockId; 0: none). A
 * small response travels instead in the element's own data, right behind the
 * record that carries it (kResponseBehind): neither side then makes or maps a
 * shared block for it.
 */
#ifndef KQZDMNMSG_H
#define KQZDMNMSG_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kqz::dmn {

// ---- DMNQUEUEMSG ---------------------------------------------------------

inline constexpr uint32_t kQueueMsgLen = 146;
using QueueMsgImage = std::array<uint8_t, kQueueMsgLen>;
static_assert(sizeof(QueueMsgImage) == 146, "DMNQUEUEMSG is 146 bytes");

// Message types (offset 12).
inline constexpr uint16_t kMsgConnect = 1;
inline constexpr uint16_t kMsgDisconnect = 2;
inline constexpr uint16_t kMsgConnectLibrary = 3;
inline constexpr uint16_t kMsgDisconnectLibrary = 4;
inline constexpr uint16_t kMsgEndRequest = 5;
inline constexpr uint16_t kMsgSubmitRequestQueue = 6;
inline constexpr uint16_t kMsgTerminate = 7;
inline constexpr uint16_t kMsgNoAction = 8;
inline constexpr uint16_t kMsgStopRequestQueue = 9;
inline constexpr uint16_t kMsgEndpointStarted = 10;
inline constexpr uint16_t kMsgThreadFailed = 11;
inline constexpr uint16_t kMsgWorkerStarted = 12;
inline constexpr uint16_t kMsgWorkerFailed = 13;
inline constexpr uint16_t kMsgWorkerEnded = 14;
inline constexpr uint16_t kMsgForwardedRequest = 15;
inline constexpr uint16_t kMsgGiveElement = 16;

// Queue priorities the senders use.
inline constexpr uint32_t kPriorityHigh = 15;
inline constexpr uint32_t kPriorityLow = 0;

// A block named in a message: its position among the element's blocks.
inline constexpr uint32_t kNoBlock = 0;
inline constexpr uint32_t kFirstBlockId = 1;
// A request's response that follows its DMNREPLYMSG in the element's data.
inline constexpr uint32_t kResponseBehind = 0xFFFFFFFFu;

// Offsets of the common head.
inline constexpr size_t kOffLength = 0;
inline constexpr size_t kOffClientRecord = 4; // the daemon's id of the client's record
inline constexpr size_t kOffClientId = 8;
inline constexpr size_t kOffType = 12;
inline constexpr size_t kOffPayload = 14;

// Type 1, connect.
inline constexpr size_t kOffConnectReplyQueue = 14;
inline constexpr size_t kConnectReplyQueueLen = 80; // zero-terminated within
inline constexpr size_t kOffConnectClientName = 94;
inline constexpr size_t kConnectClientNameLen = 9; // at most 8 characters and the zero

// Type 3, connect library.
inline constexpr size_t kOffFirstRequest = 14;
inline constexpr size_t kOffLastRequest = 18;
inline constexpr size_t kOffConnectLibraryPid = 22;

// Type 5, end request (DMNREQUESTINFO); type 15 repeats its first 101 bytes.
inline constexpr size_t kOffRequestNumber = 14;
inline constexpr size_t kOffReleaseFlag = 18;
inline constexpr size_t kOffBlockLength = 22;
inline constexpr size_t kOffBlockId = 26;
inline constexpr size_t kOffRequestPid = 30;
inline constexpr size_t kOffRequestReplyQueue = 34;
inline constexpr size_t kRequestReplyQueueLen = kQueueMsgLen - kOffRequestReplyQueue;
inline constexpr size_t kRequestInfoLen = 101;

// Type 6, submit request queue.
inline constexpr size_t kOffSubmitNumber1 = 14;
inline constexpr size_t kOffSubmitNumber2 = 18;
inline constexpr size_t kOffSubmitExpiry = 22;
inline constexpr size_t kOffSubmitPid = 26;
inline constexpr size_t kOffSubmitName = 30;
inline constexpr size_t kSubmitNameLen = kQueueMsgLen - kOffSubmitName;

// Type 9, stop request queue.
inline constexpr size_t kOffStopConnection = 14;
inline constexpr size_t kOffStopValue = 18;

// Types 11 to 14: a thread id or a worker's queue.
inline constexpr size_t kOffThreadWord = 14;

// Type 15, forwarded request (inside the daemon).
inline constexpr size_t kForwardReplyQueueLen = kOffPayload + kRequestInfoLen - kOffRequestReplyQueue; // 81
inline constexpr size_t kOffForwardReserved = 124;
inline constexpr size_t kOffForwardBlock = 128;
inline constexpr size_t kOffForwardBlockLength = 132;
inline constexpr size_t kOffForwardElement = 136;
inline constexpr size_t kOffForwardMode = 140;
inline constexpr size_t kOffForwardAnswer = 142;
static_assert(kOffForwardAnswer + 4 == kQueueMsgLen);

// Type 16, give element.
inline constexpr size_t kOffGiveElement = 14;
inline constexpr size_t kOffGivePid = 18;

// Request modes of a forwarded request.
inline constexpr uint16_t kModeStaysOpen = 1;
inline constexpr uint16_t kModeEndsTransaction = 2;

// A DMNQUEUEMSG, field by field. Each type uses the fields its comment
// names; the encoder writes only those, the rest of the record is zero.
struct QueueMsg {
    uint32_t clientRecord = 0; // the daemon's id of the client's record, 0 before connect
    uint32_t clientId = 0;
    uint16_t type = 0;

    std::string replyQueue;    // 1: the connection's reply queue; 5, 15: the request's
    std::string clientName;    // 1
    uint32_t firstRequest = 0; // 3
    uint32_t lastRequest = 0;  // 3
    uint32_t clientPid = 0;    // 3, 5, 6, 15, 16: as the sender says (informational only)

    uint32_t requestNumber = 0; // 5, 15
    uint32_t releaseFlag = 0;   // 5, 15
    uint32_t blockLength = 0;   // 5, 15
    uint32_t blockId = 0;       // 5, 15: kNoBlock or the block's position in the element

    uint32_t submitNumber1 = 0; // 6
    uint32_t submitNumber2 = 0; // 6
    uint32_t submitExpiry = 0;  // 6: calendar time in seconds
    std::string submitName;     // 6

    uint32_t stopConnection = 0; // 9
    uint32_t stopValue = 0;      // 9

    uint32_t threadWord = 0; // 11, 13, 14: a thread id; 12 (and 13 at start): a worker's queue

    uint32_t forwardReserved = 0;    // 15: the client record's reserved word
    uint32_t forwardBlock = 0;       // 15: the daemon's id of the request block
    uint32_t forwardBlockLength = 0; // 15
    uint32_t forwardElement = 0;     // 15: 0
    uint16_t forwardMode = 0;        // 15: kModeStaysOpen or kModeEndsTransaction
    uint32_t forwardAnswer = 0;      // 15: the daemon's id of the answer already allocated

    uint32_t element = 0; // 16: the element's id in the element store
};

// Writes the record; false (image untouched) when a name does not fit its
// field with its terminating zero.
bool EncodeQueueMsg(const QueueMsg &msg, QueueMsgImage &image);

// Reads a received record; nullopt when fewer or more than 146 bytes came or
// the length word is not 146. Names are read up to their zero or the end of
// their field. Types are not judged here: an unknown one is the daemon's to
// report.
std::optional<QueueMsg> DecodeQueueMsg(std::span<const uint8_t> bytes);

// ---- DMNREPLYMSG ---------------------------------------------------------

inline constexpr uint32_t kReplyMsgLen = 32;
using ReplyMsgImage = std::array<uint8_t, kReplyMsgLen>;
static_assert(sizeof(ReplyMsgImage) == 32, "DMNREPLYMSG is 32 bytes");

// Reply types.
inline constexpr uint16_t kReplyConnect = 1;
inline constexpr uint16_t kReplyDisconnect = 2;
inline constexpr uint16_t kReplyRequest = 5;
inline constexpr uint16_t kReplyElementGiven = 9;

inline constexpr size_t kOffReplyLength = 0;
inline constexpr size_t kOffReplyType = 4;
inline constexpr size_t kOffReplyCode = 6;
inline constexpr size_t kOffReplyValue = 8;        // 1: the client id; 5: the request number
inline constexpr size_t kOffReplyRelease = 12;     // 5: the release flag; 1: the client's record id
inline constexpr size_t kOffReplyResponseLen = 16; // 5
inline constexpr size_t kOffReplyResponseId = 20;  // 5: kNoBlock or the response's block position
inline constexpr size_t kOffReplyZero = 24;        // 8 bytes of zero

struct ReplyMsg {
    uint16_t type = 0;
    uint16_t code = 0;
    uint32_t value = 0;          // 1: the client id; 5: the request number
    uint32_t clientRecord = 0;   // 1: the daemon's id of the client's record
    uint32_t releaseFlag = 0;    // 5
    uint32_t responseLength = 0; // 5: 0 when no response storage came
    uint32_t responseId = 0;     // 5: kNoBlock, the response's block position or kResponseBehind
};

// The word at 12 carries the client's record id in a connect reply and the
// release flag in a request's answer.
void EncodeReplyMsg(const ReplyMsg &msg, ReplyMsgImage &image);

// The record at the start of an element's data: nullopt unless the length
// word says 32 and the element is exactly the record, or the record and the
// response behind it (kResponseBehind, responseLength bytes).
std::optional<ReplyMsg> DecodeReplyMsg(std::span<const uint8_t> bytes);

} // namespace kqz::dmn

#endif
