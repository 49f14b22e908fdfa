// The exchange with a request daemon's object endpoint (kqzlbdmn.h): the
// fetch and delivery of a part on a session that lives for one order.
//
// The session is private to the processor and to the order: every path that
// fails ends it and clears the caller's slot, so the caller never finds a
// session to end after a failure, and a successful fetch leaves it open only
// while the caller holds the part (LbsTerminatePartnerCommunications,
// kqzlbord.h).
#include "kqzlbdmn.h"

#include "kqzlbco.h"
#include "kqzlbdmsg.h"
#include "ordpart.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace kqz::dmsg;
using kqz::lbord::Stopwatch;

constexpr const char *kSource = "orddaemon.cpp";

// The fixed part of a part request or part message for the order.
PartHead Head(const LBS_NORMAL_ORDER &o, uint16_t code, uint32_t sent)
{
    PartHead h;
    h.code = code;
    h.number = o.usSender;
    h.sent = sent;
    h.item = o.szItemId;
    h.key = o.szElementKey;
    h.stamp = o.szPartTimestamp;
    h.size = o.ulSize;
    return h;
}

// Ends the session in the slot, when there is one, and clears the slot.
uint16_t EndDaemon(ISOCONNECTION *pConn, ISOSESSION **ppDaemon)
{
    uint16_t rc = 0;
    if (*ppDaemon)
        rc = LbsIsoEndClient(pConn, *ppDaemon);
    *ppDaemon = nullptr;
    return rc;
}

// A 32-bit daemon result as a 16-bit failure that is never 0.
uint16_t DaemonFailure(uint32_t result)
{
    return result <= 0xFFFFu ? static_cast<uint16_t>(result) : LBSRCOD_NO_REPLY;
}

// Reads cb bytes of the file into p: the bytes it gave.
uint32_t ReadWhole(HFILE hf, uint8_t *p, uint32_t cb)
{
    uint32_t got = 0;
    while (got < cb) {
        ULONG n = 0;
        if (DosRead(hf, p + got, cb - got, &n) != NO_ERROR || n == 0)
            break;
        got += static_cast<uint32_t>(n);
    }
    return got;
}

void Keep(LBS_NORMAL_ORDER &o, const Answer &a)
{
    o.ulDaemonAnswered = Stopwatch();
    o.ulDaemonTime1 = a.arrived;
    o.ulDaemonTime2 = a.answered;
    o.ulDaemonResult = a.result;
}

} // namespace

uint16_t LbsConnectToDaemon(ISOCONNECTION *pConn, const LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout,
                            ISOSESSION **ppDaemon)
{
    if (!ppDaemon)
        return LBSRCOD_NULL_ARGUMENT;
    *ppDaemon = nullptr;
    if (!pConn || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    const std::string endpoint = pOrder->szEndpoint;
    if (endpoint.empty() || endpoint.size() >= ISO_NAME_LEN)
        return ERROR_INVALID_PARAMETER;
    char server[ISO_NAME_LEN] = {};
    // A daemon of this machine is reached by its endpoint's own name.
    if (pOrder->chNetType == 'Q' || !pOrder->szNetName[0]) {
        std::memcpy(server, endpoint.c_str(), endpoint.size() + 1);
    } else {
        // A daemon of another machine only through the entry the network
        // table already holds for it: the address an order names is the
        // client's word, and a host and port of its choosing would have
        // this server connect anywhere and grow the isolator's table.
        std::string entry = std::string(pOrder->szNetName) + "." + endpoint;
        entry.resize(std::min<std::size_t>(entry.size(), ISO_NAME_LEN - 1));
        char type = 0, netId[ISO_NETID_LEN] = {}, second[ISO_NETPARM_LEN] = {};
        if (const APIRET rc = IsoGetNetID(pConn, entry.c_str(), &type, netId, second); rc != NO_ERROR)
            return static_cast<uint16_t>(rc);
        if (type != 'T' && type != 'A')
            return ISO_RC_NOT_IN_TABLE;
        std::memcpy(server, entry.c_str(), entry.size() + 1);
    }
    char queue[64] = {};
    return static_cast<uint16_t>(IsoInitClient2(pConn, server, queue, 1, 0, 0, ppDaemon, ISO_PRIORITY_NONE, ulTimeout));
}

uint16_t LbsReceiveObjectFromDaemon(ISOCONNECTION *pConn, LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout,
                                    const uint8_t **ppData, void **ppAnswer, ISOSESSION **ppDaemon)
{
    if (!ppData || !ppAnswer || !ppDaemon || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    *ppData = nullptr;
    *ppAnswer = nullptr;
    // Nothing is asked of the daemon for a part the server would refuse.
    if (pOrder->ulSize > LbsLargestPart())
        return LBSRCOD_PART_TOO_LARGE;
    if (uint16_t rc = LbsConnectToDaemon(pConn, pOrder, ulTimeout, ppDaemon); rc != 0) {
        *ppDaemon = nullptr;
        return rc;
    }
    const HISO h = *ppDaemon;
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(h, kHead + kRequestBody));
    if (!m) {
        (void)EndDaemon(pConn, ppDaemon);
        return LBSRCOD_NO_MEMORY;
    }
    pOrder->ulDaemonRequested = Stopwatch();
    EncodePart(h, Head(*pOrder, kPartRequest, pOrder->ulDaemonRequested), nullptr, m + kHead);
    if (uint16_t rc = LbsIsoSend(h, m, kHead + kRequestBody, 0); rc != 0) {
        (void)LbsIsoDeallocateMsg(h, m);
        (void)EndDaemon(pConn, ppDaemon);
        return rc;
    }
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if (uint16_t rc = LbsIsoReceive(h, &answer, &cb, ulTimeout, &from); rc != 0 || !answer) {
        (void)EndDaemon(pConn, ppDaemon);
        return rc != 0 ? rc : LBSRCOD_SEND_FAILED;
    }
    Answer a;
    const bool whole = DecodeAnswer(h, answer, static_cast<uint32_t>(cb), a);
    Keep(*pOrder, a);
    uint16_t rc = 0;
    if (cb >= kHead + kMessageAnswerBody && a.result != 0)
        rc = DaemonFailure(a.result);
    else if (!whole || a.code != kPartAnswer)
        rc = LBSRCOD_SEND_FAILED;
    else if (a.size > LbsLargestPart())
        rc = LBSRCOD_PART_TOO_LARGE;
    else if (a.size != pOrder->ulSize)
        // The part is the truth: an order that announced another length is
        // not the part the daemon holds, and keeping either would be wrong.
        rc = LBSRCOD_SEND_FAILED;
    if (rc != 0) {
        (void)LbsIsoDeallocateMsg(h, answer);
        (void)EndDaemon(pConn, ppDaemon);
        return rc;
    }
    *ppAnswer = answer;
    *ppData = a.bytes;
    return 0;
}

uint16_t LbsSendObjectToDaemon(ISOCONNECTION *pConn, LBS_NORMAL_ORDER *pOrder, ULONG ulTimeout, ISOSESSION **ppDaemon,
                               HFILE hf)
{
    if (!ppDaemon || !pOrder)
        return LBSRCOD_NULL_ARGUMENT;
    *ppDaemon = nullptr;
    const uint32_t size = pOrder->ulSize;
    if (size > LbsLargestPart())
        return LBSRCOD_PART_TOO_LARGE;
    if (LbsConnectToDaemon(pConn, pOrder, ulTimeout, ppDaemon) != 0) {
        *ppDaemon = nullptr;
        return LBSRCOD_NO_SESSION;
    }
    const HISO h = *ppDaemon;
    const ULONG total = kHead + kBytes + size;
    auto *m = static_cast<uint8_t *>(LbsIsoAllocateMsg(h, total));
    if (!m) {
        kqz::lbord::ReportProblem(LBSRCOD_NO_MEMORY, 1, kSource, __LINE__, LBSRCOD_NO_MEMORY, "LbsAllocateMsg",
                                  "insufficient memory");
        (void)EndDaemon(pConn, ppDaemon);
        return LBSRCOD_NO_MESSAGE;
    }
    // The part is read straight into the message, then the head put before it.
    const uint32_t got = ReadWhole(hf, m + kHead + kBytes, size);
    if (got < size) {
        (void)LbsIsoDeallocateMsg(h, m);
        (void)EndDaemon(pConn, ppDaemon);
        const std::string text = "read file " + std::to_string(got) + " blobsize " + std::to_string(size);
        kqz::lbord::ReportProblem(LBSRCOD_NOT_FOUND, 1, kSource, __LINE__, LBSRCOD_NOT_FOUND, pOrder->szObjectName,
                                  text.c_str());
        return LBSRCOD_NOT_FOUND;
    }
    pOrder->ulDaemonRequested = Stopwatch();
    PartHead head = Head(*pOrder, kPartMessage, pOrder->ulDaemonRequested);
    EncodePart(h, head, nullptr, m + kHead);
    // EncodePart wrote the length of a request; the message carries the part.
    const uint32_t length = IsoPutNetLong(h, kBytes + size);
    std::memcpy(m + kHead + kLength, &length, 4);
    if (LbsIsoSend(h, m, total, 0) != 0) {
        (void)LbsIsoDeallocateMsg(h, m);
        (void)EndDaemon(pConn, ppDaemon);
        return LBSRCOD_SEND_REQUEST;
    }
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if (LbsIsoReceive(h, &answer, &cb, ulTimeout, &from) != 0 || !answer) {
        (void)EndDaemon(pConn, ppDaemon);
        return LBSRCOD_NO_REPLY;
    }
    Answer a;
    const bool whole = DecodeAnswer(h, answer, static_cast<uint32_t>(cb), a) && a.code == kPartMessageAnswer;
    (void)LbsIsoDeallocateMsg(h, answer);
    if (!whole) {
        (void)EndDaemon(pConn, ppDaemon);
        return LBSRCOD_NO_REPLY;
    }
    Keep(*pOrder, a);
    // The daemon has answered: its end of the session need not be awaited.
    const uint16_t rc = static_cast<uint16_t>(IsoDeferredEndClient(pConn, *ppDaemon, 0));
    *ppDaemon = nullptr;
    return rc;
}
