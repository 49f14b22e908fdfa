// Responses and replies: waiting for a request's response element and
// finding orders, replies, their codes and the rows of a query reply in it.
//
// A response comes from another process and is read as untrusted bytes: every
// offset, length and count is checked against the element's length before it
// is used, and nothing outside the element is read.
#include "kqzlcblk.h"
#include "kqzllcodes.h"
#include "kqzllfacts.h"
#include "kqzlldoc.h"
#include "kqzllreply.h"
#include "kqzlcord.h"
#include "lcext.h"
#include "lcsess.h"

#include <algorithm>
#include <cstring>
#include <span>

using namespace kqz::lc;
namespace reply = kqz::ls::reply;
namespace doc = kqz::ls::doc;

namespace {

// The smallest length a record may have, both as bytes left in the area and as the length the
// record states about itself.
constexpr size_t kReplyHeader = sizeof(LS_ORDER_HEADER);
constexpr uint16_t kMaxColumns = 255;

using RC = kqz::ls::ReplyCode;
constexpr uint16_t Rep(RC c)
{
    return kqz::ls::Wire(c);
}
constexpr uint16_t kConfigTicketReply = Rep(RC::kConfigTicket);
// What the reply reader gives of a reply, as the reply's entry says.
kqz::ls::ClientReads ReadsOf(uint16_t code)
{
    // A code without an entry gives kNothing, which LibGetReplyInfo answers with
    // LCERR_UNKNOWN_REPLY.
    const kqz::ls::ReplyFacts *f = kqz::ls::FindReplyFacts(code);
    return f ? f->client : kqz::ls::ClientReads::kNothing;
}

// The callers have made sure that a whole header lies at p.
uint32_t ReplyLength(const uint8_t *p)
{
    LS_ORDER_HEADER h;
    reply::DecodeHeader(p, kReplyHeader, h);
    return h.ulLength;
}

uint16_t ReplyCode(const uint8_t *p)
{
    // The header is decoded into a local copy, since a record may start at any offset of the
    // response.
    LS_ORDER_HEADER h;
    reply::DecodeHeader(p, kReplyHeader, h);
    return h.usCode;
}

// The response's bytes and its request copy's order count and length; false
// when the element has no storage or no length.
struct Response {
    // Points into the element's own storage and is not owned. The replies and orders found through
    // it are pointers into the same memory and last only as long as the element.
    const uint8_t *pb = nullptr;
    size_t cb = 0;
    uint16_t usNumOrders = 0;
    // The length the header states, not yet compared with cb; FindReply and FindOrder do that
    // before they use it as an offset.
    size_t cbRequest = 0;
    bool fHeader = false; // the request copy's header is there
};

// A response whose header cannot be decoded still returns true, with fHeader false. The callers
// can so tell an element without data from a bad index, and must test fHeader before they use the
// count or the request length.
bool ReadResponse(const LSTELEMHANDLE *pElement, Response &r)
{
    if (pElement == nullptr)
        return false;
    r.pb = static_cast<const uint8_t *>(LstQueryElementStorage(pElement));
    r.cb = LstQueryElementLength(pElement);
    if (r.pb == nullptr || r.cb == 0)
        return false;
    kqz::lcblk::LibRequestBlock h;
    r.fHeader = kqz::lcblk::DecodeRequestHeader(r.pb, r.cb, &h);
    r.usNumOrders = h.usNumOrders;
    r.cbRequest = h.ulTotalLength;
    // The decoded header has password fields; this local copy is wiped before it goes out of
    // scope. The element's own bytes are left as they are.
    kqz::lcblk::WipePasswords(h);
    return true;
}

// Steps over records (orders or replies) that each start with their length:
// each step needs a whole header and a length that leaves room behind it.
// At the record reached, its header and its whole length must lie inside
// the area.
bool StepTo(const uint8_t *&p, size_t &cbLeft, int cSteps)
{
    for (int i = 0; i < cSteps; ++i) {
        if (cbLeft < kReplyHeader)
            return false;
        const uint32_t cb = ReplyLength(p);
        // A length below the header size would let the walk stand still or crawl. A length equal
        // to what is left is refused as well, because a step needs another record behind it: with
        // 100 bytes left, a record of 60 leads to one with 40 left, a record of 100 to none.
        if (cb < kReplyHeader || cb >= cbLeft)
            return false;
        p += cb;
        cbLeft -= cb;
    }
    // For the record reached the length may fill the area exactly, since nothing has to follow it.
    // After a true result the callers can rely on the length stated in its header.
    return cbLeft >= kReplyHeader && ReplyLength(p) >= kReplyHeader && ReplyLength(p) <= cbLeft;
}

// The replies lie behind the copy of the request. Index 0 is the connect reply, and the replies to
// the orders count from 1.
uint16_t FindReply(const LSTELEMHANDLE *pElement, int16_t sIndex, const uint8_t **ppReply, size_t *pcbReply)
{
    Response r;
    if (!ReadResponse(pElement, r))
        return LCERR_NO_RESPONSE_DATA;
    // The count itself is a valid index here, because the replies to n orders are numbered 1 to n.
    if (!r.fHeader || sIndex < 0 || sIndex > r.usNumOrders)
        return LCERR_BAD_REPLY_INDEX;
    if (r.cbRequest < kqz::lcblk::kHeaderSize || r.cbRequest >= r.cb)
        return LCERR_BAD_REPLY_INDEX;
    const uint8_t *p = r.pb + r.cbRequest;
    size_t cbLeft = r.cb - r.cbRequest;
    // Reading the reply code below needs a whole header, and StepTo would check for one too late.
    if (cbLeft < kReplyHeader)
        return LCERR_BAD_REPLY_INDEX;
    const bool fConnect = ReplyCode(p) == kqz::ls::Wire(kqz::ls::ReplyCode::kConnect);
    if (sIndex == 0 && !fConnect)
        return LCERR_NO_CONNECT_REPLY;
    // Index 3 is three steps away when a connect reply comes first, and two when the area starts
    // with reply 1. Index 0 without a connect reply has already returned, so the step count is not
    // negative.
    if (!StepTo(p, cbLeft, fConnect ? sIndex : sIndex - 1))
        return LCERR_BAD_REPLY_INDEX;
    *ppReply = p;
    *pcbReply = ReplyLength(p);
    return 0;
}

uint16_t FindOrder(const LSTELEMHANDLE *pElement, int16_t sIndex, const uint8_t **ppOrder)
{
    Response r;
    if (!ReadResponse(pElement, r))
        return LCERR_NO_RESPONSE_DATA;
    // Order n of n orders would be the first reply: the index must name one
    // of the request's orders.
    if (!r.fHeader || sIndex < 0 || sIndex >= r.usNumOrders)
        return LCERR_BAD_ORDER_INDEX;
    // The request copy may end where the response ends, since an order can be read without a reply
    // behind it. It must be longer than its header, though, or there is no order at all.
    if (r.cbRequest <= kqz::lcblk::kHeaderSize || r.cbRequest > r.cb)
        return LCERR_BAD_ORDER_INDEX;
    const uint8_t *p = r.pb + kqz::lcblk::kHeaderSize;
    // Counts only the bytes of the request copy, so that the walk cannot run on into the replies.
    size_t cbLeft = r.cbRequest - kqz::lcblk::kHeaderSize;
    if (!StepTo(p, cbLeft, sIndex))
        return LCERR_BAD_ORDER_INDEX;
    *ppOrder = p;
    return 0;
}

// Makes an output optional: a null pointer is skipped. T is deduced from both arguments, so the
// value must have exactly the type pointed to, which is why the library code is cast before it is
// passed.
template <typename T>
void Put(T *p, T value)
{
    if (p)
        *p = value;
}

} // namespace

extern "C" {

KQZAPI uint16_t LibGetResponse(PLIBSESSION pSession, ULONG ulRequestNumber, ULONG ulTimeout, LSTELEMHANDLE **ppResponse)
{
    // Must come first, as the session's fields are read for the call to the daemon below.
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    if (ppResponse == nullptr)
        return LCERR_INVALID_PARM4;
    *ppResponse = nullptr;
    const uint16_t rc = ext::DaemonGetResponse(pSession->hDaemon, pSession->hElementStore, pSession->hList,
                                               ulRequestNumber, ulTimeout, ppResponse);
    // Only the daemon's timeout is translated; its other codes reach the caller unchanged. The
    // output was cleared before the call and so is not left with an old handle.
    return rc == LCERR_DMN_TIMEOUT ? LCERR_RESPONSE_TIMEOUT : rc;
}

// Every value of usWhich other than LC_WHICH_REPLY asks for an order. The pointer given back lies
// inside the response element: it must not be freed by itself, nor used once the element is freed.
// On failure it is null.
KQZAPI uint16_t LibGetReply(const LSTELEMHANDLE *pResponse, uint16_t usWhich, int16_t sIndex, const void **ppReply)
{
    if (ppReply == nullptr)
        return LCERR_INVALID_PARM4;
    *ppReply = nullptr;
    const uint8_t *p = nullptr;
    size_t cb = 0;
    const uint16_t rc =
        usWhich == LC_WHICH_REPLY ? FindReply(pResponse, sIndex, &p, &cb) : FindOrder(pResponse, sIndex, &p);
    if (rc == 0)
        *ppReply = p;
    return rc;
}

KQZAPI uint16_t LibiGetReply(const LSTELEMHANDLE *pResponse, uint16_t usWhich, int16_t sIndex, const void **ppReply)
{
    return LibGetReply(pResponse, usWhich, sIndex, ppReply);
}

// Each output may be null. The codes are written before the kind of reply is looked at, so they
// are filled in even when the result is LCERR_UNKNOWN_REPLY; the error text is copied only on
// success.
KQZAPI uint16_t LibGetReplyInfo(const LSTELEMHANDLE *pResponse, int16_t sReply, uint16_t *pusReplyCode,
                                int32_t *plLibraryCode, int32_t *plSQLCode, int32_t *plObjServerCode,
                                int32_t *plCacheCode, int32_t *plIsoCode, LIBREPLYDATA *pData, char *pErrorText)
{
    const uint8_t *p = nullptr;
    size_t cb = 0;
    if (const uint16_t rc = FindReply(pResponse, sReply, &p, &cb); rc != 0)
        return rc;
    // Every reply carries the generic part with the codes and the error text.
    if (cb < LS_GENERIC_REPLY_LENGTH)
        return LCERR_BAD_REPLY_INDEX;
    const uint16_t usCode = ReplyCode(p);
    Put(pusReplyCode, usCode);
    Put(plCacheCode, reply::CacheCode(p));
    Put(plIsoCode, reply::IsoCode(p));
    Put(plObjServerCode, reply::ObjServResult(p));
    Put(plLibraryCode, static_cast<int32_t>(reply::ReturnCode(p)));
    Put(plSQLCode, reply::Secondary(p));
    const kqz::ls::ClientReads reads = ReadsOf(usCode);
    if (reads == kqz::ls::ClientReads::kItems) {
        // The generic part checked above does not reach to the entries, so the longer fixed part
        // needs a test of its own before the count is read.
        if (cb < doc::kCkReplyEntries)
            return LCERR_BAD_REPLY_INDEX;
        if (pData) {
            pData->usValue = kqz::field::Get16(p + doc::kCkReplyCount);
            pData->pItems = p + doc::kCkReplyEntries;
        }
    } else if (reads == kqz::ls::ClientReads::kValue) {
        if (cb < reply::kDefinedReplyLength)
            return LCERR_BAD_REPLY_INDEX;
        if (pData) {
            pData->usValue = reply::DefinedNumber(p);
            pData->pItems = nullptr;
        }
    } else if (reads != kqz::ls::ClientReads::kCodes) {
        return LCERR_UNKNOWN_REPLY;
    }
    // Copies LC_ERROR_TEXT_LENGTH bytes and adds no terminator, so the caller's buffer must hold
    // at least that many.
    if (pErrorText)
        std::memcpy(pErrorText, p + reply::kErrorTextAt, LC_ERROR_TEXT_LENGTH);
    return 0;
}

KQZAPI uint16_t LibGetConfigTicketReply(const LSTELEMHANDLE *pResponse, int16_t sReply, CNFTICKET *pTicket)
{
    if (!pTicket)
        return LCERR_INVALID_PARM3;
    const uint8_t *p = nullptr;
    size_t cb = 0;
    if (const uint16_t rc = FindReply(pResponse, sReply, &p, &cb); rc != 0)
        return rc;
    if (cb < kReplyHeader || ReplyCode(p) != kConfigTicketReply)
        return LCERR_UNKNOWN_REPLY;
    // The ticket lies directly behind the generic part. Its length is checked before the copy, so
    // the caller gets a whole ticket or an untouched structure.
    if (cb < LS_GENERIC_REPLY_LENGTH + sizeof pTicket->abTicket)
        return LCERR_BAD_REPLY_INDEX;
    std::memcpy(pTicket->abTicket, p + LS_GENERIC_REPLY_LENGTH, sizeof pTicket->abTicket);
    return 0;
}

KQZAPI uint16_t LibGetQueryReplyInfo(const LSTELEMHANDLE *pResponse, int16_t sReply, int32_t *plLibraryCode,
                                     int32_t *plSQLCode, uint16_t usTextSize, char *pszText, uint16_t *pusNumColumns,
                                     const void **ppColumns, uint16_t *pusRowLength, uint16_t *pusNumRows,
                                     const void **ppRows)
{
    const uint8_t *p = nullptr;
    size_t cb = 0;
    if (const uint16_t rc = FindReply(pResponse, sReply, &p, &cb); rc != 0)
        return rc;
    // The kind of reply is tested before the pointers, so for another reply the outputs stay
    // untouched. Once the pointers have passed, the outputs are cleared, and a later failure
    // leaves no old values in them.
    const uint16_t usCode = ReplyCode(p);
    if (usCode != kqz::ls::Wire(kqz::ls::ReplyCode::kStaticQuery) &&
        usCode != kqz::ls::Wire(kqz::ls::ReplyCode::kDynamicQuery) &&
        usCode != kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch))
        return LCERR_NOT_QUERY_REPLY;
    if (!plLibraryCode)
        return LCERR_INVALID_PARM2;
    if (!plSQLCode)
        return LCERR_INVALID_PARM3;
    if (!pusNumColumns)
        return LCERR_INVALID_PARM7;
    if (!ppColumns)
        return LCERR_INVALID_PARM8;
    if (!pusRowLength)
        return LCERR_INVALID_PARM9;
    if (!pusNumRows || !ppRows)
        return LCERR_INVALID_PARM6;
    *plLibraryCode = *plSQLCode = 0;
    *pusNumColumns = *pusRowLength = *pusNumRows = 0;
    *ppColumns = *ppRows = nullptr;
    if (pszText && usTextSize)
        pszText[0] = '\0';
    if (cb < sizeof(LS_QUERY_REPLY_HEAD))
        return LCERR_TOO_MANY_COLUMNS;
    *plLibraryCode = static_cast<int32_t>(reply::ReturnCode(p));
    *plSQLCode = reply::Secondary(p);
    // The two codes are already stored, so the caller can read the reason after
    // LCERR_QUERY_FAILED. LS_RC_BATCH_FAILED is let through, and the columns and rows are read as
    // usual.
    if ((*plLibraryCode != 0 || *plSQLCode != 0) && *plLibraryCode != LS_RC_BATCH_FAILED)
        return LCERR_QUERY_FAILED;
    const reply::QueryHead head = reply::DecodeQueryHead(p);
    constexpr size_t kLengthWord = sizeof head.textLength;
    const size_t cbText = head.textLength;
    // The number of columns is not known yet, so 0 is passed and only countAt is used. The other
    // offsets are worked out again below with the real count.
    const size_t countAt = reply::QueryPlacesOf(head.textLength, 0).countAt;
    // The text length includes its own length word. A smaller value would wrap around in the
    // subtraction below.
    if (cbText < kLengthWord || countAt + sizeof(uint16_t) > cb)
        return LCERR_TOO_MANY_COLUMNS;
    if (usTextSize != 0 && pszText != nullptr) {
        // Leaves room for the terminator: 30 characters and a buffer of 11 give 10 characters and
        // the zero byte.
        const size_t n = std::min<size_t>(cbText - kLengthWord, usTextSize - 1u);
        std::memcpy(pszText, p + reply::kQueryTextAt + kLengthWord, n);
        pszText[n] = '\0';
    }
    const uint16_t cColumns = kqz::field::Get16(p + countAt);
    const reply::QueryPlaces at = reply::QueryPlacesOf(head.textLength, cColumns);
    // Makes sure that the column entries and the length word of the row block lie inside the reply
    // before the loop and the read below use them.
    if (cColumns > kMaxColumns || at.rowsAt > cb)
        return LCERR_TOO_MANY_COLUMNS;
    size_t cbRow = 0;
    // The row length is not taken from the reply but added up from the widths of the columns,
    // which depend on whether the values are in text form.
    for (uint16_t i = 0; i < cColumns; ++i)
        cbRow += reply::ValueWidth(reply::DecodeQueryColumn(p + at.columnsAt + size_t{i} * reply::kQueryColumnSize),
                                   head.textForm);
    constexpr uint32_t kBlockWord = sizeof(uint32_t);
    const uint32_t cbArea = kqz::field::Get32(p + at.rowBlockAt);
    // The area's length counts its own four-byte word, hence the lower bound; the upper bound
    // keeps the area inside the reply. The row length must fit the 16 bits of its output.
    if (cbRow > UINT16_MAX || cbArea < kBlockWord || cbArea > cb - at.rowBlockAt)
        return LCERR_TOO_MANY_COLUMNS;
    // Only whole rows count: an area of 110 bytes with rows of 20 gives 106 / 20 = 5, and the 6
    // bytes left over are ignored. Without columns the row length is 0, and the result is 0 rows
    // instead of a division by zero.
    const size_t cRows = cbRow ? (cbArea - kBlockWord) / cbRow : 0;
    if (cRows > UINT16_MAX)
        return LCERR_TOO_MANY_COLUMNS;
    *pusNumColumns = cColumns;
    *ppColumns = p + at.columnsAt;
    *pusRowLength = static_cast<uint16_t>(cbRow);
    *pusNumRows = static_cast<uint16_t>(cRows);
    *ppRows = p + at.rowsAt;
    return 0;
}

} // extern "C"
