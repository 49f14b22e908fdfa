// CopyObject: the content of one part (the source) into another that the
// library holds already (the destination), the source discarded in the
// same request when the caller asks.
//
// Both parts come to the workstation's element store; the source's bytes go
// into the destination's element, which is stored back as the copy's
// content. The destination's stored length is asked of the library with a
// query whose text holds the destination's id and type only as quoted
// literals, so that no id can change what the query asks.
#include "fo2req.h"
#include "fo2shared.h"

#include "kqz/ascii.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzlcpart.h"
#include "kqzllreply.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace kqz::fo;

constexpr ULONG kLengthQueryWait = 5000;

// Where the length query failed, in hErrLog.
constexpr ULONG kStepQuery = 6401;
constexpr ULONG kStepEndRequest = 6402;
constexpr ULONG kStepResponse = 6403;
constexpr ULONG kStepReplyInfo = 6404;
constexpr ULONG kStepFree = 6405;

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// A step of the length query failed: the library client's code and the step.
USHORT LengthQueryFailed(RCSTRUCT *pRC, uint16_t rcLib, ULONG ulStep)
{
    pRC->ulExtRC = rcLib;
    pRC->hErrLog = ulStep;
    return FM_RC_LIBCLIENT_FAILED;
}

// The destination's stored length: 0, 6267 when the library holds no such
// part, or 6288 with the step in hErrLog.
USHORT StoredLength(QX3SESSION *s, const OBJ &dest, RCSTRUCT *pRC, ULONG *pulLength)
{
    *pulLength = 0;
    const ItemId item(dest);
    RepType rep(dest);
    for (char *c = rep.sz; *c; ++c)
        *c = kqz::AsciiUpper(*c);
    const std::string itemLiteral = SqlLiteral(item.sz, sizeof item.sz - 1);
    const std::string repLiteral = SqlLiteral(rep.sz, sizeof rep.sz - 1);
    // An id or type with a control character names no part of the library.
    if (itemLiteral.empty() || repLiteral.empty())
        return FM_RC_OBJ_NO_PART_INFO;
    const std::string select = "SELECT PARTLEN FROM QDTPARTS WHERE ITEMID = " + itemLiteral +
                               " AND REPTYPE = " + repLiteral + " AND PARTNUM = " + std::to_string(dest.ulPart);

    auto *lib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    if (const uint16_t rc = LibDynQuery(lib, 1, select.c_str(), 1); rc != 0)
        return LengthQueryFailed(pRC, rc, kStepQuery);
    ULONG key = 0;
    if (const uint16_t rc = LibEndRequest(lib, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &key); rc != 0)
        return LengthQueryFailed(pRC, rc, kStepEndRequest);
    LSTELEMHANDLE *response = nullptr;
    if (const uint16_t rc = LibGetResponse(lib, key, kLengthQueryWait, &response); rc != 0)
        return LengthQueryFailed(pRC, rc, kStepResponse);
    int32_t lLibrary = 0, lSql = 0;
    uint16_t usColumns = 0, usRowLength = 0, usRows = 0;
    const void *columns = nullptr, *rows = nullptr;
    USHORT result = 0;
    if (const uint16_t rc = LibGetQueryReplyInfo(response, kFirstReply, &lLibrary, &lSql, 0, nullptr, &usColumns,
                                                 &columns, &usRowLength, &usRows, &rows);
        rc != 0) {
        result = LengthQueryFailed(pRC, rc, kStepReplyInfo);
    } else if (usRows == 0 || usColumns == 0 || !columns || !rows) {
        result = FM_RC_OBJ_NO_PART_INFO;
    } else {
        const kqz::ls::reply::QueryColumn column = kqz::ls::reply::DecodeQueryColumn(columns);
        size_t width = column.width;
        const bool nullable = (column.type & kqz::ls::reply::kNullIndicatorBit) != 0;
        width = std::min<size_t>(width, usRowLength);
        const auto *text = static_cast<const char *>(rows);
        if (nullable && width > 0) {
            ++text;
            --width;
        }
        ULONG n = 0;
        size_t k = 0;
        while (k < width && text[k] == ' ')
            ++k;
        for (; k < width && text[k] >= '0' && text[k] <= '9'; ++k)
            n = n * 10 + static_cast<ULONG>(text[k] - '0');
        *pulLength = n;
    }
    if (const uint16_t rc = LibFreeItemPart(lib, LIB_PART_FREE_FORCE, response); rc != 0 && result == 0)
        result = LengthQueryFailed(pRC, rc, kStepFree);
    return result;
}

// A retrieve that counts as done: 7227 always, 7736 (no stored content)
// where the caller allows it.
bool RetrieveDone(const PartRequest &req, bool *pfNoContent)
{
    if (req.libraryCode() == kLibRetrieveAccepted)
        return true;
    if (pfNoContent && req.libraryCode() == kLibNoContent) {
        *pfNoContent = true;
        return true;
    }
    return false;
}

struct CopyState {
    QX3SESSION *s;
    RCSTRUCT *pRC;
    OBJ src{}, dest{};
    bool fSrcNoContent = false;
    LSTELEMHANDLE *srcElement = nullptr;
    LSTELEMHANDLE *destElement = nullptr;
};

// Steps 7 to 12 under the session mutex: the two elements found, the bytes
// copied, the copy stored and the source discarded in one request.
USHORT CopyUnderMutex(CopyState &c, bool fDestAllocated, BOOL32 fDelete)
{
    PartRequest req(c.s, c.pRC);
    const ItemId srcItem(c.src), destItem(c.dest);
    RepType srcRep(c.src), destRep(c.dest);
    if (!c.fSrcNoContent) {
        if (const uint16_t rc = LibFindItemPart(req.lib(), srcItem.sz, srcRep.sz, c.src.ulPart, 0, 1, 2, &c.srcElement);
            rc != 0)
            return req.Refused("LibFindItemPart", rc);
    }
    if (!fDestAllocated) {
        if (const uint16_t rc =
                LibFindItemPart(req.lib(), destItem.sz, destRep.sz, c.dest.ulPart, 0, 1, 2, &c.destElement);
            rc != 0)
            return req.Refused("LibFindItemPart", rc);
    }
    ULONG cb = 1;
    if (c.srcElement)
        if (const uint16_t rc = LibXtractItemPartLength(c.srcElement, &cb); rc != 0)
            return req.Refused("LibXtractItemPartLength", rc);
    // The element the daemon delivered keeps its storage where the daemon
    // put it, which the library client cannot resize: the copy goes in an
    // element of its own of the source's length, and the delivered one is
    // given back. An element made here is resized.
    if (fDestAllocated) {
        if (const uint16_t rc = LibResizeItemPart(req.lib(), &c.destElement, cb); rc != 0)
            return req.Refused("LibResizeItemPart", rc);
    } else {
        if (const uint16_t rc = LibFreeItemPart(req.lib(), LIB_PART_FREE_FORCE, c.destElement); rc != 0)
            return req.Refused("LibFreeItemPart", rc);
        c.destElement = nullptr;
        if (const uint16_t rc = LibAllocateItemPart(req.lib(), cb, LIB_PART_KIND_STORE,
                                                    static_cast<ULONG>(kElementValue), &c.destElement);
            rc != 0)
            return req.Refused("LibAllocateItemPart", rc);
    }
    static const UCHAR kZero = 0;
    const void *from = &kZero;
    void *to = nullptr;
    if (c.srcElement) {
        void *p = nullptr;
        if (const uint16_t rc = LibXtractItemPartStorage(c.srcElement, &p); rc != 0)
            return req.Refused("LibXtractItemPartStorage", rc);
        from = p;
    }
    if (const uint16_t rc = LibXtractItemPartStorage(c.destElement, &to); rc != 0)
        return req.Refused("LibXtractItemPartStorage", rc);
    std::memcpy(to, from, cb);

    LibPartAttrRecord none{};
    if (const uint16_t rc =
            LibStoreItemPart(req.lib(), kStoreCopy, destItem.sz, destRep.sz, c.dest.ulPart, cb, c.destElement, &none);
        rc != 0)
        return req.Refused("LibStoreItemPart", rc);
    c.destElement = nullptr; // the request carries it now
    if (fDelete)
        if (const uint16_t rc =
                LibDiscardBlobs(req.lib(), kDiscardPart, 1, 1, srcItem.sz, srcRep.sz, c.src.ulPart, 0, 1);
            rc != 0)
            return req.Refused("LibDiscardBlobs", rc);
    USHORT rc = req.Send(FM_SUBMIT_COMMIT, FM_FN_COPYOBJECT);
    if (rc != 0)
        req.RemoveAfterFailedStore();
    if (c.srcElement) {
        if (const uint16_t rcFree = LibFreeItemPart(req.lib(), 0, c.srcElement); rcFree != 0 && rc == 0)
            rc = req.Refused("LibFreeItemPart", rcFree);
        c.srcElement = nullptr;
    }
    return rc;
}

USHORT Copy(COPYOBJECTDATA &d, ITEMCHECKOUTLIST **ppEntry, BOOL32 *pfFound)
{
    CopyState c{d.pSession, d.pRC};
    std::memcpy(&c.src, d.pSrcObj, sizeof(OBJ));
    std::memcpy(&c.dest, d.pDestObj, sizeof(OBJ));
    const ItemId destItem(c.dest), srcItem(c.src);
    RepType srcRep(c.src), destRep(c.dest);

    if (USHORT rc = CheckHolder(c.s, destItem.sz, c.pRC); rc != 0)
        return rc;
    if (USHORT rc = FmCheckOutStatus(c.s, destItem.sz, ppEntry, pfFound, c.pRC); rc != 0)
        return rc;
    if (*pfFound && PartOpenInEntry(*ppEntry, c.dest.ulPart))
        return FM_RC_OBJ_OPEN_IN_SESSION;

    {
        PartRequest req(c.s, c.pRC);
        if (const uint16_t rc =
                LibRetrieveItemPart(req.lib(), kRetrieveToWorkstation, srcItem.sz, srcRep.sz, c.src.ulPart, 0);
            rc != 0)
            return req.Refused("LibRetrieveItemPart", rc);
        if (USHORT rc = req.Send(FM_SUBMIT_COMMIT_LAST, FM_FN_COPYOBJECT); rc != 0) {
            if (!RetrieveDone(req, &c.fSrcNoContent)) {
                req.Attach();
                return rc;
            }
        }
    }

    ULONG cbStored = 0;
    if (USHORT rc = StoredLength(c.s, c.dest, c.pRC, &cbStored); rc != 0)
        return rc;

    bool fDestAllocated = false;
    PartRequest req(c.s, c.pRC);
    if (cbStored != 0) {
        if (const uint16_t rc =
                LibRetrieveItemPart(req.lib(), kRetrieveCache, destItem.sz, destRep.sz, c.dest.ulPart, 0);
            rc != 0)
            return req.Refused("LibRetrieveItemPart", rc);
        if (USHORT rc = req.Send(FM_SUBMIT_COMMIT_LAST, FM_FN_COPYOBJECT); rc != 0 && !RetrieveDone(req, nullptr)) {
            req.Attach();
            return rc;
        }
    } else {
        if (const uint16_t rc = LibAllocateItemPart(req.lib(), 1, LIB_PART_KIND_STORE,
                                                    static_cast<ULONG>(kElementValue), &c.destElement);
            rc != 0)
            return req.Refused("LibAllocateItemPart", rc);
        fDestAllocated = true;
    }

    USHORT rc = 0;
    {
        MutexHold lock(SessionMutex(c.s), kSessionMutexWait, __LINE__);
        if ((rc = lock.rc()) != 0)
            return rc;
        rc = CopyUnderMutex(c, fDestAllocated, d.fDelete);
    }
    if (c.destElement)
        (void)LibFreeItemPart(req.lib(), LIB_PART_FREE_FORCE, c.destElement);
    if (c.srcElement)
        (void)LibFreeItemPart(req.lib(), 0, c.srcElement);
    return rc;
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT CopyObject(void *pArgBlock)
{
    auto *d = static_cast<COPYOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    if (!d->pSrcObj || !d->pDestObj)
        return Done(pRC, FM_RC_OBJ_NO_OBJ);
    ITEMCHECKOUTLIST *entry = nullptr;
    BOOL32 fFound = 0;
    USHORT rc = Copy(*d, &entry, &fFound);
    if (fFound) {
        const ItemId destItem(*d->pDestObj);
        const USHORT rcRelease = FmCheckOutStatusRelease(d->pSession, destItem.sz, entry, pRC);
        if (rc == 0)
            rc = rcRelease;
    }
    return Done(pRC, rc);
}

KQZ_END_C
