// Requests: packing orders into the session's open request, handing the
// request block to the request daemon, ending transactions, dropping and
// listing requests.
#include "kqz/bytes.h"
#include "kqzlcblk.h"
#include "kqzllcodes.h"
#include "kqzstor.h"
#include "lcext.h"
#include "lcsess.h"

#include <cstdlib>
#include <cstring>

using namespace kqz::lc;

namespace {

constexpr uint16_t kEndTransactionOrder = kqz::ls::Wire(kqz::ls::OrderCode::kEndTrans);

// A packed order carries its own length in the 32-bit field at its start, so the chain keeps no
// separate size. A buffer fresh from calloc therefore reads as length 0, which LibProcessOrder
// refuses.
uint32_t OrderLength(const OrderBuffer &order)
{
    return kqz::bytes::Get32(order.abOrder);
}

// Request numbers are counted on the primary session only, so a primary and its duplicates draw
// from one sequence. A duplicate reaches the counter through pParentSession.
LIBSESSION &Primary(LIBSESSION &s)
{
    return s.fPrimary ? s : *s.pParentSession;
}

// Copies the session's logon fields as they stand at this moment into a header. Each memcpy takes
// the size of the header field, so the session field must be at least that long. The result holds
// enciphered passwords, and the caller has to wipe it after encoding.
kqz::lcblk::LibRequestBlock MakeHeader(const LIBSESSION &s, ULONG ulRequestNumber, ULONG ulTotalLength)
{
    kqz::lcblk::LibRequestBlock h{};
    std::memcpy(h.szDatabase, s.szDatabase, sizeof h.szDatabase);
    std::memcpy(h.szApplication, s.szApplicationName, sizeof h.szApplication);
    std::memcpy(h.szPatron, s.szPatron, sizeof h.szPatron);
    std::memcpy(h.abPassword, s.abEncryptedPassword, sizeof h.abPassword);
    h.fChangePassword = s.fChangePassword;
    std::memcpy(h.abNewPassword, s.abNewEncryptedPassword, sizeof h.abNewPassword);
    h.fSecondPatron = s.fSecondPatron;
    std::memcpy(h.szSecondPatron, s.szSecondPatron, sizeof h.szSecondPatron);
    std::memcpy(h.abSecondPassword, s.abSecondEncryptedPassword, sizeof h.abSecondPassword);
    h.usNumOrders = s.usNumOrders;
    std::memcpy(h.szRandomLetters, s.szRandomLetters, sizeof h.szRandomLetters);
    h.ulRequestNumber = ulRequestNumber;
    h.ulTotalLength = ulTotalLength;
    std::memcpy(h.szWorkstationId, s.szWorkstationID, sizeof h.szWorkstationId);
    h.ulRequestMode = s.ulRequestMode;
    return h;
}

} // namespace

namespace kqz::lc {

// Empties the open request: wipes and frees each order, then resets the chain and the count
// together. LibProcessOrder relies on pLastOrder being null when the chain is empty.
void DropOrders(LIBSESSION &s)
{
    for (OrderBuffer *p = s.pOrderChain; p != nullptr;) {
        // The link has to be read before the buffer that holds it is freed.
        OrderBuffer *pNext = p->pNext;
        // Only the bytes the order claims are wiped, capped at the buffer's size so that a wrong
        // length cannot make the wipe run past it.
        SecureZero(p->abOrder, OrderLength(*p) <= sizeof p->abOrder ? OrderLength(*p) : sizeof p->abOrder);
        std::free(p);
        p = pNext;
    }
    s.pOrderChain = s.pLastOrder = nullptr;
    s.usNumOrders = 0;
}

// Packs one order and appends it to the open request; nothing is sent until LibEndRequest. The
// order joins the chain only after packing and the length check succeed, so a failure leaves the
// request as it was.
uint16_t LibProcessOrder(LIBSESSION *pSession, uint16_t usOrderCode, const uintptr_t *pArgs, uint32_t cArgs)
{
    LIBSESSION &s = *pSession;
    if (s.usNumOrders >= LC_MAX_ORDERS)
        return LCERR_TOO_MANY_ORDERS;
    // The zeroed block also gives the new order a null pNext, which ends the chain once it is
    // linked.
    auto *pOrder = static_cast<OrderBuffer *>(std::calloc(1, sizeof(OrderBuffer)));
    if (pOrder == nullptr)
        return LCERR_NO_ORDER_STG;
    LS_ORDER_DESC_ENTRY entry{};
    APIRET rc = LLsQueryLCToLSOrderDescriptor(usOrderCode, &entry) == NO_ERROR ? NO_ERROR : LCERR_NO_ORDER_DESCRIPTOR;
    const LS_ARGLIST args{cArgs, pArgs};
    // A descriptor with a packing function of its own uses that; otherwise the standard packer
    // works from the descriptor's pfnDesc.
    if (rc == NO_ERROR)
        rc = entry.pfnPackage ? entry.pfnPackage(pOrder, &args)
                              : LibPackageStandardOrder(usOrderCode, 0, 0, entry.pfnDesc, &args, pOrder->abOrder);
    // A packer that claims more than its buffer, or less than a header, would
    // make the request block carry bytes that are not the order.
    if (rc == NO_ERROR &&
        (OrderLength(*pOrder) < sizeof(LS_ORDER_HEADER) || OrderLength(*pOrder) > LS_MAX_CLIENT_ORDER))
        rc = LS_RC_BAD_DESC_TYPE;
    if (rc != NO_ERROR) {
        std::free(pOrder);
        return static_cast<uint16_t>(rc);
    }
    // From here the chain owns the buffer, and DropOrders frees it.
    if (s.pLastOrder)
        s.pLastOrder->pNext = pOrder;
    else
        s.pOrderChain = pOrder;
    s.pLastOrder = pOrder;
    ++s.usNumOrders;
    return 0;
}

uint16_t OrderCount(const LIBSESSION *pSession)
{
    return pSession->usNumOrders;
}

// The index counts from 0. Past the end the result is null and *pcbOrder is left untouched. The
// pointer leads into the chain itself, so it is good only until the orders are dropped.
const uint8_t *OpenOrder(const LIBSESSION *pSession, uint16_t usIndex, uint32_t *pcbOrder)
{
    const OrderBuffer *p = pSession->pOrderChain;
    for (uint16_t i = 0; p != nullptr && i < usIndex; ++i)
        p = p->pNext;
    if (p == nullptr)
        return nullptr;
    if (pcbOrder)
        *pcbOrder = OrderLength(*p);
    return p->abOrder;
}

uint16_t SendAndWait(LIBSESSION *pSession, ULONG ulTimeout, LSTELEMHANDLE **ppResponse, ULONG *pulRequestNumber)
{
    // Stays 0 when LibEndRequest refuses before it has assigned a number; the caller is given the
    // number even when the hand-over failed.
    ULONG ulRequest = 0;
    uint16_t rc = LibEndRequest(pSession, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &ulRequest);
    if (pulRequestNumber)
        *pulRequestNumber = ulRequest;
    if (rc == 0)
        rc = LibGetResponse(pSession, ulRequest, ulTimeout, ppResponse);
    return rc;
}

} // namespace kqz::lc

extern "C" {

// Turns the open order chain into one contiguous block, the header followed by the orders back to
// back, and passes it to the daemon. The refusals before the mutex leave the orders in place; once
// the hand-over was tried they are gone, and the caller must pack them again.
KQZAPI uint16_t LibEndRequest(PLIBSESSION pSession, ULONG, ULONG, ULONG, ULONG, uint16_t usReplyMode, ULONG, ULONG,
                              ULONG *pulRequestNumber)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    LIBSESSION &s = *pSession;
    // Only the releasing reply mode is known to the daemon.
    if (usReplyMode != LC_REPLY_MODE_RELEASE)
        return LCERR_NOT_SUPPORTED;
    // Connect and disconnect requests run in another mode, which is how LibProcessConnectLib gets
    // a request through before the session is connected.
    if (!s.fConnected && s.ulRequestMode == kqz::lcblk::kModeOrdinary)
        return LCERR_NOT_CONNECTED;
    if (s.usNumOrders == 0)
        return LCERR_NO_ORDERS;
    // The mutex is shared by the whole family of sessions, so two of them cannot take the same
    // request number.
    if (DosRequestMutexSem(s.hMutex, SEM_INDEFINITE_WAIT) != NO_ERROR)
        return LCERR_SESSION_MUTEX;
    LIBSESSION &primary = Primary(s);
    const ULONG ulRequest = primary.ulRequestNumber;
    if (pulRequestNumber)
        *pulRequestNumber = ulRequest;
    // The daemon that a hand-over of before found ended is started anew (the
    // caller was told then: the transaction it held is lost). Without one,
    // this hand-over fails as that one did.
    if (const uint16_t rcRenew = RenewDaemon(s); rcRenew != 0) {
        DropOrders(s);
        (void)DosReleaseMutexSem(s.hMutex);
        return rcRenew;
    }
    // The sum is kept in 64 bits while it grows. Orders of 40 and 100 bytes give kHeaderSize +
    // 140, with the second order at offset kHeaderSize + 40.
    uint64_t cbTotal = kqz::lcblk::kHeaderSize;
    uint16_t cOrders = 0;
    for (const OrderBuffer *p = s.pOrderChain; p != nullptr && cOrders < s.usNumOrders; p = p->pNext, ++cOrders)
        cbTotal += OrderLength(*p);
    // The connection lends the block: one of its earlier requests' once the daemon answered them.
    auto *pBlock = static_cast<uint8_t *>(ext::DaemonRequestBlock(s.hDaemon, static_cast<ULONG>(cbTotal)));
    // Unlike the other failures under the mutex, this one keeps the orders, so the same request
    // can be ended again.
    if (pBlock == nullptr) {
        (void)DosReleaseMutexSem(s.hMutex);
        return LCERR_NO_REQUEST_STG;
    }
    kqz::lcblk::LibRequestBlock header = MakeHeader(s, ulRequest, static_cast<ULONG>(cbTotal));
    // The header announces the number of orders counted in the walk, so it agrees with cbTotal and
    // with the copy loop below.
    header.usNumOrders = cOrders;
    kqz::lcblk::EncodeRequestHeader(header, pBlock);
    kqz::lcblk::WipePasswords(header);
    size_t off = kqz::lcblk::kHeaderSize;
    uint16_t i = 0;
    for (const OrderBuffer *p = s.pOrderChain; p != nullptr && i < cOrders; p = p->pNext, ++i) {
        std::memcpy(pBlock + off, p->abOrder, OrderLength(*p));
        off += OrderLength(*p);
    }
    const uint16_t rc = ext::DaemonEndRequest(s.hDaemon, ulRequest, s.bRequestPriority, usReplyMode,
                                              static_cast<ULONG>(cbTotal), pBlock);
    // The block now holds copies, so the session's own orders are dropped whether or not the
    // daemon took the request.
    DropOrders(s);
    // A block the daemon did not take is still ours alone: it keeps no
    // password once we let it go.
    if (rc != 0)
        kqz::lcblk::WipePasswords(pBlock);
    // Nobody reads the daemon's queue any more: the next hand-over connects anew.
    if (rc == LCERR_DMN_WRITE && ext::DaemonEnded(s.hDaemon))
        s.fDaemonEnded = 1;
    ext::DaemonReleaseBlock(s.hDaemon, pBlock);
    // The number is used up only by a request the daemon accepted; after a failure the next
    // request gets the same one.
    if (rc == 0)
        ++primary.ulRequestNumber;
    (void)DosReleaseMutexSem(s.hMutex);
    return rc;
}

// Adds the end-transaction order to the open request. It travels with the next LibEndRequest and
// is not sent from here.
KQZAPI uint16_t LibEndTransaction(PLIBSESSION pSession, uint16_t usAction)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    if (usAction != LC_END_COMMIT && usAction != LC_END_BACKOUT)
        return LCERR_INVALID_PARM1;
    // The packer writes "1" (commit) for a roll-back flag of 0.
    return ProcessOrderArgs(pSession, kEndTransactionOrder, static_cast<uint32_t>(usAction));
}

// Purely local: the orders not yet handed over are dropped, and requests already sent are not
// affected.
KQZAPI uint16_t LibAbortRequest(PLIBSESSION pSession)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    DropOrders(*pSession);
    return 0;
}

// Removes a stored request from the session's list. This is allowed only while the session has
// never been connected; a later disconnect does not lift the refusal, because fEverConnected stays
// set.
KQZAPI uint16_t LibDiscardRequest(PLIBSESSION pSession, ULONG ulRequestNumber)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    if (pSession->fEverConnected)
        return LCERR_SESSION_CONNECTED;
    char szKey[10];
    ext::RequestKey(ulRequestNumber, false, szKey);
    return ext::StoreRemove(pSession->hList, szKey);
}

// On entry *pulCount is the capacity wanted, on return the number found. The array comes from
// calloc and passes to the caller, even when the walk stopped early with LCERR_REQUEST_WALK.
KQZAPI uint16_t LibQueryRequestList(PLIBSESSION pSession, ULONG *pulCount, ULONG **ppulRequests)
{
    if (pulCount == nullptr || ppulRequests == nullptr)
        return LCERR_INVALID_PARM2;
    if (pSession == nullptr) {
        *pulCount = 0;
        *ppulRequests = nullptr;
        return LCERR_NULL_SESSION;
    }
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    const ULONG ulCapacity = *pulCount;
    *ppulRequests = nullptr;
    if (ulCapacity == 0)
        return LCERR_INVALID_PARM1;
    auto *pul = static_cast<ULONG *>(std::calloc(ulCapacity, sizeof(ULONG)));
    if (pul == nullptr)
        return LCERR_NO_REQLIST_STG;
    const ULONG ulNext = Primary(*pSession).ulRequestNumber;
    if (ulNext == 0) {
        std::free(pul);
        *pulCount = 0;
        return LCERR_NO_REQUEST_SENT;
    }
    // The probes only look: taking a response element here would free the
    // response its owner has not read yet.
    ULONG cFound = 0;
    uint16_t rc = 0;
    // Walks from the newest number down to 1, so a small capacity keeps the latest requests. With
    // ulNext 4 it probes 3, 2 and 1. The unsigned counter has to stop at 1, since n >= 0 would
    // hold forever.
    for (ULONG n = ulNext - 1; n >= 1 && cFound < ulCapacity; --n) {
        char szKey[10];
        ext::RequestKey(n, false, szKey);
        uint16_t probe = ext::StoreProbe(pSession->hList, szKey);
        if (probe == 0 || probe == LCERR_LST_DAEMON_HOLDS)
            continue;
        // A request found under its first key is passed over above. Only one that is absent there
        // and present under the second key is listed; any other answer ends the walk.
        if (probe == LCERR_LST_NOT_FOUND) {
            ext::RequestKey(n, true, szKey);
            probe = ext::StoreProbe(pSession->hList, szKey);
            if (probe == 0 || probe == LCERR_LST_DAEMON_HOLDS) {
                pul[cFound++] = n;
                continue;
            }
        }
        rc = LCERR_REQUEST_WALK;
        break;
    }
    *pulCount = cFound;
    *ppulRequests = pul;
    return rc;
}

KQZAPI uint16_t LibSubmitRequestQueue(PLIBSESSION, const char *, ULONG, ULONG, ULONG)
{
    return LCERR_NOT_SUPPORTED;
}

} // extern "C"
