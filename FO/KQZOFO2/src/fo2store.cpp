// New parts at the library: an empty one (CreateObject), the content of a
// local file (CatalogObject) and of a caller's buffer (StoreNewObject).
//
// Content longer than the piece size goes as pieces, each a part of its own
// under the piece's name, and a piece map as the part's own content. The
// pieces go first and the map last, so that the part never names a piece
// that is not there: a piece that fails has the pieces stored before it
// discarded again, and a map that fails has all of them discarded.
//
// When the operation chose the part number itself (the item's highest and
// one), a concurrent store may take that number between the question and
// the store; the library then answers that the part is stored already, and
// the operation asks again and retries, a few times, instead of failing.
#include "fo2shared.h"
#include "fo2req.h"

#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzlcpart.h"
#include "kqzllreply.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using namespace kqz::fo;

// The number query: the item's highest part number.
constexpr uint16_t kQueryHighestPart = 50;
constexpr int16_t kSqlFixedChar = 452;
constexpr int16_t kItemIdLength = FM_OBJ_ITEMID_SIZE - 1;
constexpr char kNumberColumnMark = 'M', kNumberColumnMarkLower = 'm';

// The item a part without one is stored under until the library names it.
constexpr const char *kPlaceholderItem = "NullBlob";
constexpr uint32_t kDocumentItem = 1;

// Retries of a store whose chosen number a concurrent store took.
constexpr int kNumberRetries = 3;

// The highest part number in the row's number column; a row without one
// gives 0.
struct HighestPart {
    ULONG ulValue = 0;
};

USHORT ProcessHighestPartRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *out = static_cast<HighestPart *>(pUserData);
    const auto *row = static_cast<const char *>(pRow);
    namespace reply = kqz::ls::reply;
    if (!row || !pColumns)
        return 0;
    size_t at = 0;
    for (USHORT i = 0; i < usColumns; ++i) {
        const void *d = reply::QueryColumnAt(pColumns, i);
        const reply::QueryColumn column = reply::DecodeQueryColumn(d);
        size_t width = column.width;
        const bool nullable = (column.type & reply::kNullIndicatorBit) != 0;
        const char *value = row + at;
        at += width;
        // The database's own case: PostgreSQL's names are lower.
        const char mark = reply::QueryColumnName(d)[0];
        if (mark != kNumberColumnMark && mark != kNumberColumnMarkLower)
            continue;
        if (nullable && width > 0) {
            if (value[0] == '1')
                return 0;
            ++value;
            --width;
        }
        ULONG n = 0;
        size_t k = 0;
        while (k < width && value[k] == ' ')
            ++k;
        for (; k < width && value[k] >= '0' && value[k] <= '9'; ++k)
            n = n * 10 + static_cast<ULONG>(value[k] - '0');
        out->ulValue = n;
        return 0;
    }
    return 0;
}

// What the three operations share while they store one new part.
struct NewPart {
    QX3SESSION *s;
    RCSTRUCT *pRC;
    OBJ *pObj;                  // the caller's, numbered in place
    LibPartAttrRecord options;  // of the part's own store
    ULONG ulFunction;           // the wait of the part's own store
    ULONG ulPartAsked;          // the caller's number before numbering
    bool fNumberChosen = false; // the operation chose ulPart
    bool fNumberTaken = false;  // a store found the chosen number taken
    bool fItemPending = false;  // the item itself goes with the first store
    OBJACC *pHandle = nullptr;  // checked out for when the part is opened
    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fCheckedOut = 0;
    bool fHolding = false;
};

// Numbers the part as create and catalog do; the item without an id gets
// the placeholder, stored with the part's first store.
USHORT NumberPart(NewPart &p)
{
    OBJ &obj = *p.pObj;
    p.fNumberChosen = false;
    if (obj.szItemID[0] == '\0') {
        obj.ulPart = 1;
        std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", kPlaceholderItem);
        p.fItemPending = true;
        return 0;
    }
    obj.ulPart = p.ulPartAsked;
    if (obj.ulPart == 0) {
        PartRequest req(p.s, p.pRC);
        const ItemId item(obj);
        ATTRVALUELIST v{};
        v.lAttrType = kSqlFixedChar;
        v.sLength = kItemIdLength;
        v.value.pszValue = item.sz;
        if (const uint16_t rc = LibStatQuery(req.lib(), kQueryHighestPart, 1, 1, 0, 1, &v); rc != 0)
            return req.Refused("LibStatQuery", rc);
        USHORT rc = req.Send(FM_SUBMIT_COMMIT, FM_FN_CATALOGOBJECT, true);
        HighestPart highest;
        if (rc == 0) {
            rc =
                ProcessQueryRows(kFirstReply, req.reply(), 1, nullptr, nullptr, ProcessHighestPartRow, &highest, p.pRC);
            if (rc == FM_RC_TOO_MANY_ROWS)
                rc = 0;
        }
        rc = req.Release(rc);
        if (rc != 0)
            return rc;
        obj.ulPart = highest.ulValue + 1;
        p.fNumberChosen = true;
    }
    if (obj.ulPart == 0)
        obj.ulPart = 1;
    return 0;
}

// Queues the store of the placeholder item when it is still to go.
USHORT QueuePendingItem(NewPart &p, PartRequest &req)
{
    if (!p.fItemPending)
        return 0;
    LibItemInfoRecord info{};
    CoSetItemAttrsStoreOnly(&info, kDocumentItem);
    // The library client draws the new item's id as it packs the order and
    // writes it over the placeholder, so the part goes under that id.
    if (const uint16_t rc = LibStoreItemOnly(req.lib(), &info, kDocumentItem, p.pObj->szItemID); rc != 0)
        return req.Refused("LibStoreItemOnly", rc);
    p.fItemPending = false;
    return 0;
}

// An element pointing at bytes that stay the caller's until the request is
// sent (kind 3), or null for no content. 0 or 6288.
USHORT PointingElement(PartRequest &req, const void *pBytes, ULONG cb, LSTELEMHANDLE **ppElement)
{
    *ppElement = nullptr;
    if (cb == 0)
        return 0;
    const LONG value = CacheStoresCached() ? kElementValueCached : kElementValue;
    if (const uint16_t rc =
            LibAllocateItemPart(req.lib(), cb, LIB_PART_KIND_RECEIVED, static_cast<ULONG>(value), ppElement);
        rc != 0)
        return req.Refused("LibAllocateItemPart", rc);
    if (const uint16_t rc = LibSetItemPartStorage(req.lib(), *ppElement, const_cast<void *>(pBytes)); rc != 0) {
        (void)LibFreeItemPart(req.lib(), LIB_PART_FREE_FORCE, *ppElement);
        *ppElement = nullptr;
        return rc;
    }
    return 0;
}

// Discards the pieces given of the part, each in a request of its own; a
// piece that is not there counts as discarded. The first other failure's
// code; the remaining pieces are still tried.
USHORT DiscardPieces(const NewPart &p, const std::vector<PieceEntry> &pieces)
{
    USHORT first = 0;
    const ItemId item(*p.pObj);
    for (const PieceEntry &e : pieces) {
        PartRequest req(p.s, p.pRC);
        RepType rep{std::string_view(e.name)};
        USHORT rc = 0;
        if (const uint16_t lib = LibDiscardBlobs(req.lib(), kDiscardPart, 0, 1, item.sz, rep.sz, p.pObj->ulPart, 0, 1))
            rc = req.Refused("LibDiscardBlobs", lib);
        else if ((rc = req.Send(FM_SUBMIT_COMMIT, FM_FN_DELETEOBJECT)) != 0 && req.libraryCode() == kLibPartMissing)
            rc = 0;
        if (rc != 0 && first == 0)
            first = rc;
    }
    return first;
}

// Stores one piece in a request of its own: 0, or its code (fNumberTaken
// set when the library holds a piece of that name and number already).
USHORT StorePieceOnce(NewPart &p, const PieceEntry &e, const void *pBytes)
{
    PartRequest req(p.s, p.pRC);
    if (USHORT rc = QueuePendingItem(p, req); rc != 0)
        return rc;
    LSTELEMHANDLE *element = nullptr;
    if (USHORT rc = PointingElement(req, pBytes, e.ulLength, &element); rc != 0)
        return rc;
    const ItemId item(*p.pObj);
    RepType rep{std::string_view(e.name)};
    if (const uint16_t rc =
            LibStoreItemPart(req.lib(), kStoreNew, item.sz, rep.sz, p.pObj->ulPart, e.ulLength, element, nullptr);
        rc != 0) {
        (void)LibFreeItemPart(req.lib(), LIB_PART_FREE_FORCE, element);
        return req.Refused("LibStoreItemPart", rc);
    }
    const USHORT rc = req.Send(FM_SUBMIT_COMMIT, FM_FN_STORENEWOBJECT);
    if (rc != 0 && req.libraryCode() == kLibPartStored)
        p.fNumberTaken = true;
    else if (rc != 0)
        req.RemoveAfterFailedStore();
    return rc;
}

// The bytes of piece e: a pointer that stays good until the next call.
using PieceSource = std::function<USHORT(const PieceEntry &e, ULONG ulOffset, const void **ppBytes)>;

// Stores the pieces in map order. A piece found stored already under a
// number the caller gave is a leftover: it is discarded and stored once
// more. Under a number the operation chose it means the number is taken,
// and the attempt ends. On failure the pieces stored so far are discarded.
USHORT StorePieces(NewPart &p, const std::vector<PieceEntry> &pieces, ULONG ulPieceSize, const PieceSource &source,
                   bool fTrace)
{
    std::vector<PieceEntry> stored;
    USHORT rc = 0;
    for (size_t k = 0; k < pieces.size() && rc == 0; ++k) {
        const PieceEntry &e = pieces[k];
        if (fTrace)
            TracePiece("StoreObjPieces", "Reptype at entry to StoreObjPieces", e.name);
        const void *bytes = nullptr;
        if ((rc = source(e, static_cast<ULONG>(k) * ulPieceSize, &bytes)) != 0)
            break;
        rc = StorePieceOnce(p, e, bytes);
        if (rc != 0 && p.fNumberTaken && !p.fNumberChosen) {
            p.fNumberTaken = false;
            rc = DiscardPieces(p, {e});
            if (rc == 0)
                rc = StorePieceOnce(p, e, bytes);
            p.fNumberTaken = false;
        }
        if (rc == 0)
            stored.push_back(e);
    }
    if (rc != 0)
        (void)DiscardPieces(p, stored);
    return rc;
}

// The part's own store: the content (the map of a split part) with the
// store options, and the check-out of an opened part. 0 or its code.
USHORT StoreOwnContent(NewPart &p, LSTELEMHANDLE *element, ULONG cb)
{
    PartRequest req(p.s, p.pRC);
    USHORT rc = QueuePendingItem(p, req);
    const ItemId item(*p.pObj);
    RepType rep(*p.pObj);
    if (rc == 0) {
        if (const uint16_t lib =
                LibStoreItemPart(req.lib(), kStoreNew, item.sz, rep.sz, p.pObj->ulPart, cb, element, &p.options);
            lib != 0) {
            (void)LibFreeItemPart(req.lib(), LIB_PART_FREE_FORCE, element);
            rc = req.Refused("LibStoreItemPart", lib);
        }
    } else if (element) {
        (void)LibFreeItemPart(req.lib(), LIB_PART_FREE_FORCE, element);
    }
    if (rc == 0 && p.pHandle) {
        rc = FmCheckOut(p.s, item.sz, FM_HOLD_PART, reinterpret_cast<uintptr_t>(p.pHandle), &p.pEntry, &p.fCheckedOut,
                        p.pRC);
        p.fHolding = rc == 0;
    }
    if (rc == 0) {
        rc = req.Send(FM_SUBMIT_COMMIT, p.ulFunction);
        if (rc != 0 && req.libraryCode() == kLibPartStored)
            p.fNumberTaken = true;
        else if (rc != 0)
            req.RemoveAfterFailedStore();
    }
    return rc;
}

// Ends the hold of an opened part's check-out after its store.
USHORT EndHold(NewPart &p, bool fSuccess, USHORT rc)
{
    if (!p.fHolding)
        return rc;
    p.fHolding = false;
    const ItemId item(*p.pObj);
    const USHORT rcFix = FmCheckOutFixUp(p.s, fSuccess, p.fCheckedOut, item.sz, FM_HOLD_PART,
                                         reinterpret_cast<uintptr_t>(p.pHandle), p.pEntry, p.pRC);
    p.pEntry = nullptr;
    return rc != 0 ? rc : rcFix;
}

// One attempt of a whole store: numbered, pieces then map, or the content
// alone. Retried while the chosen number turns out taken.
template <typename Attempt>
USHORT WithNumbering(NewPart &p, bool fNumber, Attempt &&attempt)
{
    for (int tries = 0;; ++tries) {
        if (fNumber)
            if (USHORT rc = NumberPart(p); rc != 0)
                return rc;
        p.fNumberTaken = false;
        USHORT rc = attempt();
        if (rc == 0 || !(p.fNumberTaken && p.fNumberChosen) || tries == kNumberRetries)
            return rc;
        if (p.fHolding)
            (void)EndHold(p, false, rc);
    }
}

using ResultObj = ResultBlock<OBJ>;

struct UnusedHandle {
    OBJACC *p = nullptr;
    ~UnusedHandle()
    {
        if (p)
            DiscardHandle(p);
    }
};

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    if (rc != 0) {
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
    }
    pRC->ulRC = rc;
    return rc;
}

// Hands the stored part's identity, and its open handle, to the caller.
USHORT HandBack(NewPart &p, ResultObj &result, UnusedHandle &handle, const void *pBytes, ULONG cb)
{
    std::memcpy(result.get(), p.pObj, sizeof(OBJ));
    if (handle.p) {
        OBJACC *h = handle.p;
        handle.p = nullptr; // handed out, or freed by a failed hand-out
        if (USHORT rc = HandOutMemoryHandle(h, *p.pObj, pBytes, cb); rc != 0)
            return rc;
        p.pRC->ulParam2 = reinterpret_cast<uintptr_t>(h);
    }
    result.HandOut(p.pRC);
    return 0;
}

USHORT CheckControl(ULONG fControl)
{
    return (fControl & ~static_cast<ULONG>(FM_CREATE_CONTROL_MASK)) != 0 ? FM_RC_OBJ_BAD_CONTROL : 0;
}

// A local file read through once, whole or piece by piece.
struct File {
    std::FILE *f = nullptr;
    ~File()
    {
        if (f)
            std::fclose(f);
    }
};

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT CreateObject(void *pArgBlock)
{
    auto *d = static_cast<CREATEOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    if (USHORT rc = CheckControl(d->fCreateControl); rc != 0)
        return Done(pRC, rc);
    if (!d->pObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    const bool fOpen = (d->fCreateControl & FM_CREATE_OPEN) != 0;
    UnusedHandle handle;
    if (fOpen && !(handle.p = NewHandle()))
        return Done(pRC, FM_RC_NO_MEMORY);
    ResultObj result;
    if (!result.get())
        return Done(pRC, FM_RC_NO_MEMORY);

    NewPart p{d->pSession, pRC, d->pObj, {}, FM_FN_CREATEOBJECT, d->pObj->ulPart};
    p.pHandle = handle.p;
    if (USHORT rc = BuildStoreOptions(d->ulConCls, d->pSMS, d->ulAffiliatedType, d->pAffiliatedData, &p.options);
        rc != 0)
        return Done(pRC, rc);
    USHORT rc = WithNumbering(p, true, [&]() -> USHORT {
        // The part's one placeholder byte stays here: the new part has no
        // content at the library.
        PartRequest req(p.s, p.pRC);
        LSTELEMHANDLE *element = nullptr;
        if (const uint16_t lib =
                LibAllocateItemPart(req.lib(), 1, LIB_PART_KIND_STORE, static_cast<ULONG>(kElementValue), &element);
            lib != 0)
            return req.Refused("LibAllocateItemPart", lib);
        return StoreOwnContent(p, element, 0);
    });
    static const UCHAR kPlaceholder = 0;
    if (rc == 0)
        rc = HandBack(p, result, handle, &kPlaceholder, 1);
    rc = EndHold(p, rc == 0, rc);
    return Done(pRC, rc);
}

KQZAPI USHORT CatalogObject(void *pArgBlock)
{
    auto *d = static_cast<CATALOGOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    const ULONG ulPieceSize = PieceSizeNow();
    if (!d->pszFullFileName)
        return Done(pRC, FM_RC_OBJ_NO_FILENAME);
    if (d->pszFullFileName[0] == '\0')
        return Done(pRC, FM_RC_OBJ_EMPTY_FILENAME);
    if (USHORT rc = CheckControl(d->fCreateControl); rc != 0)
        return Done(pRC, rc);
    if (!d->pObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    ResultObj result;
    if (!result.get())
        return Done(pRC, FM_RC_NO_MEMORY);
    File file;
    if (!(file.f = std::fopen(d->pszFullFileName, "rb")))
        return Done(pRC, FM_RC_OBJ_FILE_OPEN);
    long length = -1;
    if (std::fseek(file.f, 0, SEEK_END) == 0)
        length = std::ftell(file.f);
    if (length < 0 || static_cast<unsigned long>(length) > 0xFFFFFFFFul || std::fseek(file.f, 0, SEEK_SET) != 0)
        return Done(pRC, FM_RC_OBJ_FILE_READ);
    const auto cbFile = static_cast<ULONG>(length);
    const bool fSplit = ulPieceSize != 0 && cbFile > ulPieceSize;
    UnusedHandle handle;
    if ((d->fCreateControl & FM_CREATE_OPEN) != 0 && !fSplit && !(handle.p = NewHandle()))
        return Done(pRC, FM_RC_NO_MEMORY);

    NewPart p{d->pSession, pRC, d->pObj, {}, FM_FN_CATALOGOBJECT, d->pObj->ulPart};
    p.pHandle = handle.p;
    if (USHORT rc = BuildStoreOptions(d->ulConCls, d->pSMS, d->ulAffiliatedType, d->pAffiliatedData, &p.options);
        rc != 0)
        return Done(pRC, rc);

    std::vector<uint8_t> kept; // the content an opened part starts with
    USHORT rc = 0;
    if (fSplit) {
        const PieceMap plan = SplitPieces(cbFile, ulPieceSize);
        const std::vector<PieceEntry> &pieces = plan.entries;
        std::vector<uint8_t> map = EncodePieceMap(plan);
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[ulPieceSize]);
        if (!buffer)
            return Done(pRC, FM_RC_NO_MEMORY);
        const PieceSource fromFile = [&](const PieceEntry &e, ULONG ulOffset, const void **ppBytes) -> USHORT {
            if (std::fseek(file.f, static_cast<long>(ulOffset), SEEK_SET) != 0 ||
                std::fread(buffer.get(), 1, e.ulLength, file.f) != e.ulLength)
                return FM_RC_OBJ_FILE_READ;
            *ppBytes = buffer.get();
            return 0;
        };
        rc = WithNumbering(p, true, [&]() -> USHORT {
            if (USHORT r = StorePieces(p, pieces, ulPieceSize, fromFile, false); r != 0)
                return r;
            PartRequest req(p.s, p.pRC);
            LSTELEMHANDLE *element = nullptr;
            if (USHORT r = PointingElement(req, map.data(), static_cast<ULONG>(map.size()), &element); r != 0)
                return r;
            const USHORT r = StoreOwnContent(p, element, static_cast<ULONG>(map.size()));
            if (r != 0)
                (void)DiscardPieces(p, pieces);
            return r;
        });
    } else {
        // The whole file in one element, read once.
        rc = WithNumbering(p, true, [&]() -> USHORT {
            PartRequest req(p.s, p.pRC);
            LSTELEMHANDLE *element = nullptr;
            if (cbFile != 0) {
                if (const uint16_t lib = LibAllocateItemPart(req.lib(), cbFile, LIB_PART_KIND_STORE,
                                                             static_cast<ULONG>(kElementValue), &element);
                    lib != 0)
                    return req.Refused("LibAllocateItemPart", lib);
                ULONG cbElement = 0;
                void *storage = nullptr;
                USHORT r = 0;
                if (const uint16_t lib = LibXtractItemPartLength(element, &cbElement); lib != 0)
                    r = req.Refused("LibXtractItemPartLength", lib);
                else if (const uint16_t lib2 = LibXtractItemPartStorage(element, &storage); lib2 != 0)
                    r = req.Refused("LibXtractItemPartStorage", lib2);
                else if (std::fseek(file.f, 0, SEEK_SET) != 0 || std::fread(storage, 1, cbFile, file.f) != cbFile ||
                         cbElement != cbFile)
                    r = FM_RC_OBJ_FILE_READ;
                if (r == 0 && handle.p)
                    kept.assign(static_cast<uint8_t *>(storage), static_cast<uint8_t *>(storage) + cbFile);
                if (r != 0) {
                    (void)LibFreeItemPart(req.lib(), LIB_PART_FREE_FORCE, element);
                    return r;
                }
            }
            return StoreOwnContent(p, element, cbFile);
        });
    }
    if (rc == 0)
        rc = HandBack(p, result, handle, kept.data(), static_cast<ULONG>(kept.size()));
    rc = EndHold(p, rc == 0, rc);
    return Done(pRC, rc);
}

KQZAPI USHORT StoreNewObject(void *pArgBlock)
{
    auto *d = static_cast<STORENEWOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    const ULONG ulPieceSize = PieceSizeNow();
    if (!d->hObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    if (d->ulSize != 0 && !d->pBuffer)
        return Done(pRC, FM_RC_OBJ_NO_BUFFER);
    if (d->hObj->ulPart == 0)
        d->hObj->ulPart = 1;
    NewPart p{d->pSession, pRC, d->hObj, {}, FM_FN_STORENEWOBJECT, d->hObj->ulPart};
    if (USHORT rc = BuildStoreOptions(d->ulConCls, d->pSMS, d->ulAffiliatedType, d->pAffiliatedData, &p.options);
        rc != 0)
        return Done(pRC, rc);
    const auto *bytes = static_cast<const uint8_t *>(d->pBuffer);
    USHORT rc = 0;
    if (ulPieceSize != 0 && d->ulSize > ulPieceSize) {
        const PieceMap plan = SplitPieces(d->ulSize, ulPieceSize);
        const std::vector<PieceEntry> &pieces = plan.entries;
        std::vector<uint8_t> map = EncodePieceMap(plan);
        const PieceSource fromBuffer = [&](const PieceEntry &, ULONG ulOffset, const void **ppBytes) -> USHORT {
            *ppBytes = bytes + ulOffset;
            return 0;
        };
        rc = StorePieces(p, pieces, ulPieceSize, fromBuffer, true);
        if (rc == 0) {
            PartRequest req(p.s, p.pRC);
            LSTELEMHANDLE *element = nullptr;
            rc = PointingElement(req, map.data(), static_cast<ULONG>(map.size()), &element);
            if (rc == 0)
                rc = StoreOwnContent(p, element, static_cast<ULONG>(map.size()));
            if (rc != 0)
                (void)DiscardPieces(p, pieces);
        }
    } else {
        PartRequest req(p.s, p.pRC);
        LSTELEMHANDLE *element = nullptr;
        rc = PointingElement(req, bytes, d->ulSize, &element);
        if (rc == 0)
            rc = StoreOwnContent(p, element, d->ulSize);
    }
    return Done(pRC, rc);
}

KQZ_END_C
