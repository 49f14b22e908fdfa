// Opening document parts: the item checked out for an update, the part sent
// to the workstation and copied into memory or a work file (a part stored in
// pieces put back together from its map), and the handle handed out. A part
// found by its unique name is opened the same way.
//
// A memory-held open at level 0 copies nothing: it keeps the part's
// workstation element and reads the element's storage in place until the
// close releases it. Of a part in pieces it keeps the map's element, the
// pieces being put together in a buffer of the handle's own.
#include "fo2int.h"
#include "fo2open.h"

#include "kqz/bytes.h"
#include "kqzfmcheckout.h"
#include "kqzfmitem.h"
#include "kqzfmreply.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kqz::fo {
namespace {

// The placeholder content of a part stored without any.
constexpr uint8_t kPlaceholderByte = 0;

// Static query 54: the parts whose unique name matches, one row each of item
// id, part number, representation type and version in text columns.
constexpr USHORT kQueryUniqueName = 54;
constexpr ULONG kUniqueNameRowLimit = 10000;
constexpr LONG kSqlVarchar = 448;
constexpr size_t kRowItemId = 0;
constexpr size_t kRowPart = 16;
constexpr size_t kRowRepType = 27;
constexpr size_t kRowVersion = 35;
constexpr size_t kRowLength = 41;
constexpr size_t kIntegerWidth = 11;
constexpr size_t kSmallWidth = 6;
constexpr size_t kItemIdLength = 16;
constexpr size_t kRepTypeLength = 8;

// The check-out reply's list of holders: a count, then entries of the item
// id and the user who holds it.
constexpr size_t kReplyLengthAt = 0;
constexpr size_t kHoldersCountAt = 148;
constexpr size_t kHoldersAt = 152;
constexpr size_t kHolderUserAt = 16;
constexpr size_t kHolderUserLength = 26;
constexpr size_t kHolderLength = kHolderUserAt + kHolderUserLength;
constexpr int16_t kCheckOutReply = 1;

// The user who holds the item, from the first entry of the check-out reply,
// as a block for the caller; a reply too short for its entry is not read.
USHORT HolderOf(const LSTELEMHANDLE *pReply, RCSTRUCT *pRC, USERACCESSSTRUCT **ppHolder)
{
    const void *pv = nullptr;
    uint16_t rcLib = pReply ? LibGetReply(pReply, LC_WHICH_REPLY, kCheckOutReply, &pv) : LCERR_BAD_REPLY_INDEX;
    const auto *p = static_cast<const uint8_t *>(pv);
    if (rcLib == 0 && (kqz::bytes::GetLe32(p + kReplyLengthAt) < kHoldersAt + kHolderLength ||
                       kqz::bytes::GetLe16(p + kHoldersCountAt) == 0))
        rcLib = LCERR_BAD_REPLY_INDEX;
    if (rcLib != 0)
        return LibFailed(nullptr, "LibGetReplyInfo", rcLib, pRC);
    auto *u = static_cast<USERACCESSSTRUCT *>(FmAllocResultBlock(USERACCESSSTRUCT_SIZE));
    if (!u)
        return FM_RC_NO_MEMORY;
    u->ulStruct = USERACCESSSTRUCT_STRUCT;
    const auto *entry = reinterpret_cast<const char *>(p + kHoldersAt);
    std::memcpy(u->useridCheckout, entry + kHolderUserAt, std::min(kHolderUserLength, sizeof u->useridCheckout - 1));
    std::memcpy(u->szItemID, entry, std::min<size_t>(FM_OBJ_ITEMID_SIZE - 1, sizeof u->szItemID - 1));
    for (size_t i = std::strlen(u->useridCheckout); i > 0 && u->useridCheckout[i - 1] == ' '; --i)
        u->useridCheckout[i - 1] = '\0';
    *ppHolder = u;
    return FM_RC_OBJ_CHECKED_OUT;
}

USHORT RetrieveOption()
{
    return (PartCacheSetting() & kCacheRetrieve) ? kRetrieveCached : kRetrieveToWorkstation;
}

// Queues one retrieve under the session mutex.
USHORT QueueRetrieve(QX3SESSION *s, void *pLib, USHORT usOption, const PartKey &key, RCSTRUCT *pRC)
{
    MutexHold hold(SessionMutex(s), kSessionMutexWait, __LINE__);
    if (hold.rc())
        return hold.rc();
    const char *api = nullptr;
    if (const USHORT rc = Port().QueueRetrieve(pLib, usOption, key, &api))
        return LibFailed(s, api, rc, pRC);
    return 0;
}

// Sends a queued retrieve. The library's accepted code counts as success;
// any other failure is answered with the response attached.
USHORT SendRetrieve(QX3SESSION *s, RCSTRUCT *pRC)
{
    DOCSSRESPONSEINFO info;
    if (const USHORT rc = Send(s, FM_FN_OPENOBJECT, pRC, &info); rc != 0 && info.lLibraryCode != kLibRetrieveAccepted) {
        if (info.lFMCode != 0)
            (void)ReturnExtError(nullptr, FM_RC_LIB_REQUEST_FAILED, "DocSSResponseInfo",
                                 reinterpret_cast<uintptr_t>(&info), pRC);
        return rc;
    }
    return 0;
}

// One piece of a map: retrieved, found and appended to the content or the
// work file, its element released at once. A piece whose bytes are not as
// long as its entry says makes the map unusable.
USHORT FetchPiece(QX3SESSION *s, void *pLib, const PartKey &part, const PieceEntry &entry, std::vector<uint8_t> *pMem,
                  std::FILE *f, RCSTRUCT *pRC)
{
    const PartKey key = PieceKey(part, entry.name);
    TracePiece("Retrieve", "Reptype at entry to Retrieve", entry.name);
    const char *api = nullptr;
    if (const USHORT rc = Port().QueueRetrieve(pLib, RetrieveOption(), key, &api))
        return LibFailed(s, api, rc, pRC);
    if (const USHORT rc = SendRetrieve(s, pRC))
        return rc;
    std::vector<uint8_t> bytes;
    bool found = false;
    if (const USHORT rc = Port().TakeDelivered(pLib, key, bytes, &found, &api))
        return found ? LibFailed(s, api, rc, pRC) : rc;
    if (bytes.size() != entry.ulLength)
        return FM_RC_OBJ_BAD_PIECE_MAP;
    if (pMem) {
        pMem->insert(pMem->end(), bytes.begin(), bytes.end());
        return 0;
    }
    return std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() ? 0 : FM_RC_OBJ_FILE_WRITE;
}

// The open's retrieve: 0 with *pfNoContent for a part the library holds
// without content, or the open's code (a part on a volume that is not
// mounted asks for a stage and answers 6265).
USHORT Retrieve(QX3SESSION *s, void *pLib, const PartKey &key, bool *pfNoContent, RCSTRUCT *pRC)
{
    *pfNoContent = false;
    if (const USHORT rc = QueueRetrieve(s, pLib, RetrieveOption(), key, pRC))
        return rc;
    DOCSSRESPONSEINFO info;
    const USHORT rc = Send(s, FM_FN_OPENOBJECT, pRC, &info);
    if (rc == 0 || info.lLibraryCode == kLibRetrieveAccepted)
        return 0;
    if (info.lLibraryCode == kLibNoContent) {
        *pfNoContent = true;
        return 0;
    }
    if (info.lLibraryCode == kLibVolumeNotMounted && info.lObjServerCode == kObjVolumeNotMounted) {
        // The part waits on a volume that is not mounted: ask for it to be
        // staged, and tell the caller to come back.
        if (QueueRetrieve(s, pLib, kRetrieveStage, key, pRC) == 0)
            (void)Send(s, FM_FN_OPENOBJECT, pRC, &info);
        return FM_RC_OBJ_NOT_MOUNTED;
    }
    if (info.lFMCode != 0)
        (void)ReturnExtError(nullptr, FM_RC_LIB_REQUEST_FAILED, "DocSSResponseInfo", reinterpret_cast<uintptr_t>(&info),
                             pRC);
    return rc;
}

// What a delivered part is to become.
struct Delivery {
    ULONG ulLevel = 0;
    bool fMemory = false;
    bool fNoContent = false; // the library holds the part without content
    bool fShare = false;     // the element's storage may serve as the content (a level-0 memory open)
};

// The content a delivery makes, before it becomes the handle's.
struct Made {
    std::vector<uint8_t> own;
    std::span<uint8_t> shared;
    std::optional<std::vector<uint8_t>> map;
};

// The delivered part's bytes made into content: in memory (the element's
// storage itself when shared, else a copy) or written to the work file, a
// part in pieces put back together.
USHORT MakeContent(QX3SESSION *s, void *pLib, OBJACC *pAcc, const PartKey &key, const Delivery &how,
                   const DeliveredPart &part, Made &made, RCSTRUCT *pRC)
{
    static const uint8_t placeholder[1] = {kPlaceholderByte};
    std::span<const uint8_t> bytes = part.Bytes();
    if (bytes.empty()) {
        bytes = placeholder;
        if (!part.hElement && how.ulLevel == FM_OBJ_ACCESS_UPDATE) {
            // The placeholder is stored, so that the part has the content it shows.
            const char *api = nullptr;
            if (const USHORT rc = Port().QueueStore(pLib, kStoreReplace, key, bytes, &api))
                return LibFailed(s, api, rc, pRC);
            DOCSSRESPONSEINFO info;
            if (const USHORT rc = Send(s, FM_FN_OPENOBJECT, pRC, &info)) {
                if (IsUnresolvedServerCode(info.lLibraryCode) && Port().RemovePart(&api) != 0)
                    (void)LibFailed(nullptr, api, FM_RC_LIBCLIENT_FAILED, pRC);
                return rc;
            }
        }
    }
    std::FILE *f = static_cast<std::FILE *>(pAcc->pFile);
    if (!how.fMemory) {
        if (!f) {
            if (const USHORT rc = CreateWorkFile(pAcc->szWorkFileName, &f))
                return rc;
            pAcc->pFile = f;
        } else if (const USHORT rc = RewriteWorkFile(f, {})) {
            return rc;
        }
    }
    if (IsPieceMap(bytes)) {
        PieceMap map;
        if (const USHORT rc = DecodePieceMap(bytes, &map))
            return rc;
        made.map.emplace(bytes.begin(), bytes.end());
        if (how.fMemory)
            made.own.reserve(map.ulTotal);
        for (const PieceEntry &e : map.entries)
            if (const USHORT rc = FetchPiece(s, pLib, key, e, how.fMemory ? &made.own : nullptr, f, pRC))
                return rc;
    } else if (how.fMemory && how.fShare && !part.Bytes().empty()) {
        made.shared = part.Bytes();
    } else if (how.fMemory) {
        made.own.assign(bytes.begin(), bytes.end());
    } else if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        return FM_RC_OBJ_FILE_WRITE;
    }
    if (f) {
        if (std::fflush(f) != 0)
            return FM_RC_OBJ_FILE_WRITE;
        if (std::fseek(f, 0, SEEK_SET) != 0)
            return FM_RC_OBJ_FILE_SEEK;
    }
    return 0;
}

// The release of the open's element, kept or not. A kept element is
// released like any other, its storage detached first so that the release
// leaves it alone, and is given its storage back: the handle reads that
// storage until the close releases the element for good.
USHORT ReleaseDelivered(QX3SESSION *s, void *pLib, const DeliveredPart &part, bool fKeep, RCSTRUCT *pRC)
{
    const char *api = nullptr;
    if (!fKeep) {
        const USHORT rc = Port().ReleaseElement(pLib, part.hElement, &api);
        return rc ? LibFailed(s, api, rc, pRC) : 0;
    }
    if (const USHORT rc = Port().SetStorage(pLib, part.hElement, nullptr, &api))
        return LibFailed(s, api, rc, pRC);
    const char *apiRelease = nullptr;
    const USHORT rcRelease = Port().ReleaseElement(pLib, part.hElement, &apiRelease);
    if (const USHORT rc = Port().SetStorage(pLib, part.hElement, part.pData, &api))
        return LibFailed(s, api, rc, pRC);
    return rcRelease ? LibFailed(s, apiRelease, rcRelease, pRC) : 0;
}

// The open's steps from the element search on, under the session mutex;
// also the refresh of a reopened part. The handle's content, map copy and
// kept element change only on success; its work file is made or emptied
// and rewritten.
USHORT Deliver(QX3SESSION *s, void *pLib, OBJACC *pAcc, const PartKey &key, const Delivery &how, RCSTRUCT *pRC)
{
    MutexHold hold(SessionMutex(s), kSessionMutexWait, __LINE__);
    if (hold.rc())
        return hold.rc();
    DeliveredPart part;
    bool found = false;
    const char *api = nullptr;
    if (const USHORT rc = Port().FindDelivered(pLib, key, &part, &found, &api); rc != 0 && (found || !how.fNoContent))
        return LibFailed(s, api, rc, pRC);
    Made made;
    USHORT rc = 0;
    try {
        rc = MakeContent(s, pLib, pAcc, key, how, part, made, pRC);
    } catch (const std::bad_alloc &) {
        rc = FM_RC_NO_MEMORY;
    }
    bool fKeep = rc == 0 && how.fShare && !part.Bytes().empty();
    if (part.hElement) {
        USHORT rcRelease = ReleaseDelivered(s, pLib, part, fKeep, pRC);
        if (rcRelease != 0 && fKeep) {
            // Not kept after all: the element goes, with its storage.
            (void)Port().SetStorage(pLib, part.hElement, part.pData, &api);
            (void)Port().ReleaseElement(pLib, part.hElement, &api);
            fKeep = false;
        }
        if (rc == 0)
            rc = rcRelease;
    }
    if (rc != 0)
        return rc;
    PartState &st = StateOf(pAcc);
    st.content = std::move(made.own);
    st.shared = fKeep ? made.shared : std::span<uint8_t>{};
    st.map = std::move(made.map);
    pAcc->hElement = fKeep ? part.hElement : nullptr;
    return 0;
}

} // namespace

USHORT OpenInto(QX3SESSION *s, OBJACC *pAcc, const OBJ &obj, ULONG ulLevel, ULONG fOpenControl, RCSTRUCT *pRC,
                USERACCESSSTRUCT **ppHolder)
{
    const PartKey key = KeyOf(obj);
    const bool fMemory = (fOpenControl & FM_OPEN_MEMORY) != 0;
    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fCheckedOut = 0;
    const auto hHandle = reinterpret_cast<uintptr_t>(pAcc);
    USHORT rc = 0;
    if (ulLevel == FM_OBJ_ACCESS_UPDATE) {
        rc = FmCheckOut(s, key.itemId.c_str(), FM_HOLD_PART, hHandle, &pEntry, &fCheckedOut, pRC);
        if (rc == 0 && fCheckedOut) {
            DOCSSRESPONSEINFO info{};
            info.ulStruct = DOCSSRESPONSEINFO_STRUCT;
            LSTELEMHANDLE *pReply = nullptr;
            rc = SubmitRequestBlockQuery(s, FM_SUBMIT_COMMIT, FM_FN_OPENOBJECT, &info, pRC, &pReply);
            if (rc == FM_RC_SUBMIT_REPLY_FAILED) {
                (void)LogDocSSError(&info);
                rc = static_cast<USHORT>(info.lFMCode);
                if (rc == kRcHeldElsewhere)
                    rc = FM_RC_OBJ_CHECKED_OUT;
                if (rc == FM_RC_OBJ_CHECKED_OUT)
                    rc = HolderOf(pReply, pRC, ppHolder);
            }
            if (pReply)
                (void)LibFreeItemPart(static_cast<PLIBSESSION>(GetLibSession(s, pRC)), LIB_PART_FREE_FORCE, pReply);
        }
    }
    if (rc == 0) {
        void *pLib = GetLibSession(s, pRC);
        Delivery how;
        how.ulLevel = ulLevel;
        how.fMemory = fMemory;
        how.fShare = fMemory && ulLevel == FM_OBJ_ACCESS_READ0;
        rc = Retrieve(s, pLib, key, &how.fNoContent, pRC);
        if (rc == 0)
            rc = Deliver(s, pLib, pAcc, key, how, pRC);
    }
    if (pEntry) {
        const USHORT rcFix =
            FmCheckOutFixUp(s, rc == 0, fCheckedOut, key.itemId.c_str(), FM_HOLD_PART, hHandle, pEntry, pRC);
        if (rc == 0)
            rc = rcFix;
    }
    if (rc != 0) {
        (void)ReleaseKeptElement(s, pAcc, pRC);
        RemoveWorkFile(pAcc);
        return rc;
    }
    pAcc->Obj = obj;
    pAcc->ucCmdAcc = static_cast<UCHAR>(ulLevel);
    pAcc->accessBlob = fMemory ? 1 : 0;
    pAcc->bUserHasFile = 0;
    pAcc->bCheckedOut = ulLevel == FM_OBJ_ACCESS_UPDATE;
    if (fMemory) {
        SyncMemory(pAcc, 0);
    } else {
        pAcc->pBuff = nullptr;
        pAcc->pMemLoc = nullptr;
        pAcc->ulMemSize = 0;
    }
    return 0;
}

USHORT RefreshInto(QX3SESSION *s, OBJACC *pAcc, RCSTRUCT *pRC)
{
    const PartKey key = KeyOf(pAcc->Obj);
    void *pLib = GetLibSession(s, pRC);
    if (const USHORT rc = QueueRetrieve(s, pLib, kRetrieveToWorkstation, key, pRC))
        return rc;
    if (const USHORT rc = SendRetrieve(s, pRC))
        return rc;
    Delivery how;
    how.ulLevel = pAcc->ucCmdAcc;
    how.fMemory = pAcc->accessBlob != 0;
    return Deliver(s, pLib, pAcc, key, how, pRC);
}

} // namespace kqz::fo

using namespace kqz::fo;

KQZ_BEGIN_C

KQZAPI USHORT OpenObject(void *pArgBlock)
{
    auto *p = static_cast<OPENOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = p->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    USHORT rc = 0;
    if (p->ulAccessLevel > FM_OBJ_ACCESS_UPDATE)
        rc = FM_RC_OBJ_BAD_ACCESS;
    else if (!p->pObj)
        rc = FM_RC_OBJ_NO_OBJ;
    OBJACC *pAcc = nullptr;
    if (rc == 0 && !(pAcc = NewHandle()))
        rc = FM_RC_NO_MEMORY;
    // The handle is registered before the open, so that a hold the open takes
    // never names a handle that could not be handed out; nobody knows it yet.
    if (rc == 0)
        rc = PublishHandle(pAcc);
    if (rc == 0) {
        USERACCESSSTRUCT *pHolder = nullptr;
        rc = OpenInto(p->pSession, pAcc, *p->pObj, p->ulAccessLevel, p->fOpenControl, pRC, &pHolder);
        if (rc != 0)
            RetireHandle(pAcc);
        if (pHolder) {
            pRC->usParam = 1;
            pRC->ulParam1 = reinterpret_cast<uintptr_t>(pHolder);
        }
    }
    if (rc == 0)
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(pAcc);
    pRC->ulRC = rc;
    return rc;
}

KQZAPI USHORT OpenObjectByUniqueName(void *pArgBlock)
{
    auto *p = static_cast<OPENOBJECTBYUNIQUENAMEDATA *>(pArgBlock);
    RCSTRUCT *pRC = p->pRC;
    QX3SESSION *s = p->pSession;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    auto finish = [&](USHORT rc) {
        pRC->ulRC = rc;
        return rc;
    };
    if (p->ulAccessLevel > FM_OBJ_ACCESS_UPDATE)
        return finish(FM_RC_OBJ_BAD_ACCESS);
    if (!p->pszUniqueName)
        return finish(FM_RC_OBJ_UNIQUE_NAME);

    auto *pLib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    ATTRVALUELIST name{};
    name.lAttrType = kSqlVarchar;
    name.sLength = static_cast<int16_t>(strnlen(p->pszUniqueName, INT16_MAX));
    name.value.pszValue = p->pszUniqueName;
    if (const uint16_t rcLib = LibStatQuery(pLib, kQueryUniqueName, kUniqueNameRowLimit, 0, 0, 1, &name))
        return finish(LibFailed(nullptr, "LibStatQuery", rcLib, pRC));
    DOCSSRESPONSEINFO info{};
    info.ulStruct = DOCSSRESPONSEINFO_STRUCT;
    LSTELEMHANDLE *pReply = nullptr;
    USHORT rc = SubmitRequestBlockQuery(s, FM_SUBMIT_COMMIT_LAST, FM_FN_OPENOBJECTBYUNIQUENAME, &info, pRC, &pReply);
    if (rc == FM_RC_SUBMIT_REPLY_FAILED) {
        (void)LogDocSSError(&info);
        rc = static_cast<USHORT>(info.lFMCode);
    }
    OBJ obj{};
    if (rc == 0) {
        int32_t lLib = 0, lSql = 0;
        uint16_t cColumns = 0, cbRow = 0, cRows = 0;
        const void *pColumns = nullptr, *pRows = nullptr;
        if (const uint16_t rcLib =
                LibGetQueryReplyInfo(pReply, 1, &lLib, &lSql, 0, nullptr, &cColumns, &pColumns, &cbRow, &cRows, &pRows))
            rc = LibFailed(nullptr, "LibGetQueryReplyInfo", rcLib, pRC);
        else if (cRows != 1 || cbRow < kRowLength || !pRows)
            rc = FM_RC_OBJ_UNIQUE_NAME;
        else {
            const auto *row = static_cast<const char *>(pRows);
            auto number = [&](size_t at, size_t width) {
                long v = 0;
                for (size_t i = 0; i < width; ++i)
                    if (row[at + i] >= '0' && row[at + i] <= '9')
                        v = v * 10 + (row[at + i] - '0');
                return v;
            };
            obj.ulStruct = FM_OBJ_WIRE_SIZE;
            std::memcpy(obj.szItemID, row + kRowItemId, kItemIdLength);
            obj.ulPart = static_cast<ULONG>(number(kRowPart, kIntegerWidth));
            std::memcpy(obj.chRepType, row + kRowRepType, kRepTypeLength);
            for (size_t i = kRepTypeLength; i > 0 && (obj.chRepType[i - 1] == ' ' || obj.chRepType[i - 1] == 0); --i)
                obj.chRepType[i - 1] = '\0';
            obj.sVersion = static_cast<SHORT>(number(kRowVersion, kSmallWidth));
        }
    }
    if (pReply) {
        const uint16_t rcFree = LibFreeItemPart(pLib, LIB_PART_FREE_FORCE, pReply);
        if (rcFree != 0 && rc == 0)
            rc = LibFailed(nullptr, "LibFreeItemPart", rcFree, pRC);
    }
    if (rc != 0)
        return finish(rc);
    OPENOBJECTDATA open{};
    open.cbStruct = OPENOBJECTDATA_SIZE;
    open.pSession = s;
    open.pObj = &obj;
    open.ulAccessLevel = p->ulAccessLevel;
    open.ulPriority = p->ulPriority;
    open.fConflict = p->fConflict;
    open.fOpenControl = p->fOpenControl;
    open.pRC = pRC;
    return OpenObject(&open);
}

KQZ_END_C
