// Opening document parts: the item checked out for an update, the part sent
// to the workstation and copied into memory or a work file (a part stored in
// pieces put back together from its map), and the handle handed out. A part
// found by its unique name is opened the same way.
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
    u->ulStruct = USERACCESSSTRUCT_SIZE;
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

// One piece of a map: retrieved, found and appended to the content or the
// work file. A piece whose bytes are not as long as its entry says makes the
// map unusable.
USHORT FetchPiece(QX3SESSION *s, void *pLib, const PartKey &part, const PieceEntry &entry, std::vector<uint8_t> *pMem,
                  std::FILE *f, RCSTRUCT *pRC)
{
    const PartKey key = PieceKey(part, entry.name);
    std::printf("Reptype at entry to Retrieve = %s\n", entry.name.c_str());
    const char *api = nullptr;
    if (const USHORT rc = Port().QueueRetrieve(pLib, RetrieveOption(), key, &api))
        return LibFailed(s, api, rc, pRC);
    DOCSSRESPONSEINFO info;
    if (const USHORT rc = Send(s, FM_FN_OPENOBJECT, pRC, &info); rc != 0 && info.lLibraryCode != kLibRetrieveAccepted) {
        if (info.lFMCode != 0)
            (void)ReturnExtError(nullptr, FM_RC_LIB_REQUEST_FAILED, "DocSSResponseInfo",
                                 reinterpret_cast<uintptr_t>(&info), pRC);
        return rc;
    }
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

// The open's steps from the retrieve to the filled handle, the session
// mutex held from the element search on.
USHORT Fetch(QX3SESSION *s, OBJACC *pAcc, const PartKey &key, ULONG ulLevel, bool fMemory, RCSTRUCT *pRC)
{
    void *pLib = GetLibSession(s, pRC);
    if (const USHORT rc = QueueRetrieve(s, pLib, RetrieveOption(), key, pRC))
        return rc;
    bool fNoContent = false;
    DOCSSRESPONSEINFO info;
    if (USHORT rc = Send(s, FM_FN_OPENOBJECT, pRC, &info)) {
        if (info.lLibraryCode == kLibRetrieveAccepted) {
            rc = 0;
        } else if (info.lLibraryCode == kLibNoContent) {
            rc = 0;
            fNoContent = true;
        } else if (info.lLibraryCode == kLibVolumeNotMounted && info.lObjServerCode == kObjVolumeNotMounted) {
            // The part waits on a volume that is not mounted: ask for it to be
            // staged, and tell the caller to come back.
            if (QueueRetrieve(s, pLib, kRetrieveStage, key, pRC) == 0)
                (void)Send(s, FM_FN_OPENOBJECT, pRC, &info);
            return FM_RC_OBJ_NOT_MOUNTED;
        } else {
            if (info.lFMCode != 0)
                (void)ReturnExtError(nullptr, FM_RC_LIB_REQUEST_FAILED, "DocSSResponseInfo",
                                     reinterpret_cast<uintptr_t>(&info), pRC);
            return rc;
        }
    }

    MutexHold hold(SessionMutex(s), kSessionMutexWait, __LINE__);
    if (hold.rc())
        return hold.rc();
    std::vector<uint8_t> content;
    bool found = false;
    const char *api = nullptr;
    if (const USHORT rc = Port().TakeDelivered(pLib, key, content, &found, &api); rc != 0 && found)
        return LibFailed(s, api, rc, pRC);
    else if (!found && !fNoContent)
        return LibFailed(s, api, rc, pRC);
    if (!found || content.empty()) {
        content.assign(1, kPlaceholderByte);
        if (ulLevel == FM_OBJ_ACCESS_UPDATE) {
            // The placeholder is stored, so that the part has the content it shows.
            if (const USHORT rc = Port().QueueStore(pLib, kStoreReplace, key, content, &api))
                return LibFailed(s, api, rc, pRC);
            if (const USHORT rc = Send(s, FM_FN_OPENOBJECT, pRC, &info)) {
                if (IsUnresolvedServerCode(info.lLibraryCode) && Port().RemovePart(&api) != 0)
                    (void)LibFailed(nullptr, api, FM_RC_LIBCLIENT_FAILED, pRC);
                return rc;
            }
        }
    }

    PartState &st = StateOf(pAcc);
    std::FILE *f = nullptr;
    if (!fMemory) {
        if (const USHORT rc = CreateWorkFile(pAcc->szWorkFileName, &f))
            return rc;
        pAcc->pFile = f;
    }
    if (IsPieceMap(content)) {
        PieceMap map;
        if (const USHORT rc = DecodePieceMap(content, &map))
            return rc;
        st.map = content;
        std::vector<uint8_t> whole;
        if (fMemory)
            whole.reserve(map.ulTotal);
        for (const PieceEntry &e : map.entries)
            if (const USHORT rc = FetchPiece(s, pLib, key, e, fMemory ? &whole : nullptr, f, pRC))
                return rc;
        content = std::move(whole);
    } else if (f && !content.empty() && std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
        return FM_RC_OBJ_FILE_WRITE;
    }
    if (f) {
        if (std::fflush(f) != 0)
            return FM_RC_OBJ_FILE_WRITE;
        if (std::fseek(f, 0, SEEK_SET) != 0)
            return FM_RC_OBJ_FILE_SEEK;
        content.clear();
    }
    st.content = std::move(content);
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
        try {
            rc = Fetch(s, pAcc, key, ulLevel, fMemory, pRC);
        } catch (const std::bad_alloc &) {
            rc = FM_RC_NO_MEMORY;
        }
    }
    if (pEntry) {
        const USHORT rcFix =
            FmCheckOutFixUp(s, rc == 0, fCheckedOut, key.itemId.c_str(), FM_HOLD_PART, hHandle, pEntry, pRC);
        if (rc == 0)
            rc = rcFix;
    }
    if (rc != 0) {
        RemoveWorkFile(pAcc);
        return rc;
    }
    pAcc->Obj = obj;
    pAcc->ucCmdAcc = static_cast<UCHAR>(ulLevel);
    pAcc->accessBlob = fMemory ? 1 : 0;
    pAcc->bUserHasFile = 0;
    pAcc->bCheckedOut = ulLevel == FM_OBJ_ACCESS_UPDATE;
    pAcc->hElement = nullptr;
    if (fMemory) {
        SyncMemory(pAcc, 0);
    } else {
        pAcc->pBuff = nullptr;
        pAcc->pMemLoc = nullptr;
        pAcc->ulMemSize = 0;
    }
    return 0;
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
