// Closing and reopening parts. A commit stores the handle's content back at
// the library; a part kept in pieces is stored so that a failure never loses
// its content: the new pieces go under names the old map does not use, then
// the new map replaces the old one, and only then are the old pieces
// discarded. A failure before the new map is stored discards the new pieces
// and leaves the part as it was.
#include "fo2int.h"
#include "fo2open.h"

#include "kqzfmcheckout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <set>
#include <unistd.h>

namespace kqz::fo {
namespace {

constexpr uint8_t kPlaceholderByte = 0;

// The pieces a commit stored and those it replaces.
struct Commit {
    std::vector<PartKey> newPieces;
    std::vector<PartKey> oldPieces;
};

// The pieces of the new map: the old map's piece size, names the old map
// does not use.
PieceMap NewMapFor(const PieceMap &old, uint32_t ulTotal)
{
    PieceMap map = SplitPieces(ulTotal, old.entries.front().ulLength);
    std::set<std::string> used;
    for (const PieceEntry &e : old.entries)
        used.insert(e.name);
    char name[kPieceNameSize];
    std::memcpy(name, kPieceNameTemplate, sizeof kPieceNameTemplate);
    for (PieceEntry &e : map.entries) {
        do
            NextPieceName(name);
        while (used.count(name));
        e.name = name;
    }
    return map;
}

// Discards the pieces one by one; a piece that is gone already counts as
// discarded. The first other failure is answered, the rest still tried.
USHORT DiscardPieces(QX3SESSION *s, const std::vector<PartKey> &pieces, RCSTRUCT *pRC)
{
    void *pLib = GetLibSession(s, pRC);
    USHORT first = 0;
    for (const PartKey &k : pieces) {
        TracePiece("CloseObject", "Close Reptype of deleted piece", k.repType);
        const char *api = nullptr;
        USHORT rc = Port().QueueDiscard(pLib, k, &api);
        if (rc != 0) {
            rc = LibFailed(s, api, rc, pRC);
        } else {
            DOCSSRESPONSEINFO info;
            rc = Send(s, FM_FN_DELETEOBJECT, pRC, &info);
        }
        if (rc != 0 && first == 0)
            first = rc;
    }
    return first;
}

// Stores the content's pieces (each in a request of its own) and queues the
// store of the part's own content, the map or the content itself, which the
// caller sends. The caller holds the session mutex.
USHORT QueueCommit(QX3SESSION *s, const PartKey &key, std::span<const uint8_t> content,
                   const std::optional<std::vector<uint8_t>> &keptMap, Commit &commit, RCSTRUCT *pRC)
{
    void *pLib = GetLibSession(s, pRC);
    const char *api = nullptr;
    std::vector<uint8_t> own;
    std::span<const uint8_t> stored = content;
    if (keptMap) {
        PieceMap old;
        if (const USHORT rc = DecodePieceMap(*keptMap, &old))
            return rc;
        for (const PieceEntry &e : old.entries)
            commit.oldPieces.push_back(PieceKey(key, e.name));
        if (content.size() > UINT32_MAX)
            return FM_RC_OBJ_FILE_READ;
        if (!content.empty()) {
            const PieceMap map = NewMapFor(old, static_cast<uint32_t>(content.size()));
            size_t at = 0;
            for (const PieceEntry &e : map.entries) {
                const PartKey piece = PieceKey(key, e.name);
                TracePiece("CloseObject", "Close reptype of added piece", e.name);
                USHORT rc = Port().QueueStore(pLib, kStoreNew, piece, content.subspan(at, e.ulLength), &api);
                if (rc != 0) {
                    rc = LibFailed(s, api, rc, pRC);
                } else {
                    DOCSSRESPONSEINFO info;
                    rc = Send(s, FM_FN_STORENEWOBJECT, pRC, &info);
                    if (rc != 0 && IsUnresolvedServerCode(info.lLibraryCode))
                        (void)Port().RemovePart(&api);
                }
                if (rc != 0)
                    return rc;
                commit.newPieces.push_back(piece);
                at += e.ulLength;
            }
            own = EncodePieceMap(map);
            stored = own;
        }
    }
    if (stored.empty()) {
        own.assign(1, kPlaceholderByte);
        stored = own;
    }
    if (const USHORT rc = Port().QueueStore(pLib, kStoreReplace, key, stored, &api))
        return LibFailed(s, api, rc, pRC);
    return 0;
}

// After the request that carried the part's own store: the pieces that are
// no longer referenced go.
void FinishCommit(QX3SESSION *s, const Commit &commit, bool fStored, RCSTRUCT *pRC)
{
    const std::vector<PartKey> &gone = fStored ? commit.oldPieces : commit.newPieces;
    if (!gone.empty())
        (void)DiscardPieces(s, gone, pRC);
}

// The new map's bytes after a commit, for the handle to keep.
std::optional<std::vector<uint8_t>> MapAfterCommit(const Commit &commit, std::span<const uint8_t> content,
                                                   const std::optional<std::vector<uint8_t>> &keptMap)
{
    if (!keptMap || commit.newPieces.empty())
        return std::nullopt;
    PieceMap old;
    if (DecodePieceMap(*keptMap, &old) != 0)
        return std::nullopt;
    PieceMap map = NewMapFor(old, static_cast<uint32_t>(content.size()));
    return EncodePieceMap(map);
}

// Reopens the work file that the caller had, for the handle again.
USHORT ReclaimWorkFile(OBJACC *pAcc)
{
    if (pAcc->pFile)
        return 0;
    const int fd = ::open(pAcc->szWorkFileName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return FM_RC_OBJ_FILE_OPEN;
    std::FILE *f = ::fdopen(fd, "r+b");
    if (!f) {
        ::close(fd);
        return FM_RC_OBJ_FILE_OPEN;
    }
    pAcc->pFile = f;
    return 0;
}

// The close of a handle whose use the caller holds.
USHORT CloseHeld(QX3SESSION *s, OBJACC *pAcc, BOOL32 fCommit, BOOL32 fKeepHandle, RCSTRUCT *pRC)
{
    const bool fStore = fCommit && pAcc->ucCmdAcc == FM_OBJ_ACCESS_UPDATE;
    const PartKey key = KeyOf(pAcc->Obj);
    const auto hHandle = reinterpret_cast<uintptr_t>(pAcc);
    MutexHold handleHold(pAcc->hmtxItemSem, kHandleMutexWait, __LINE__);
    if (handleHold.rc())
        return handleHold.rc();

    PartState &st = StateOf(pAcc);
    Commit commit;
    USHORT rc = 0;
    try {
        if (fStore) {
            std::vector<uint8_t> content;
            rc = ReadContent(pAcc, content);
            if (rc == 0) {
                MutexHold sessionHold(SessionMutex(s), kSessionMutexWait, __LINE__);
                rc = sessionHold.rc();
                if (rc == 0)
                    rc = QueueCommit(s, key, content, st.map, commit, pRC);
            }
            if (rc != 0)
                FinishCommit(s, commit, false, pRC);
        }
    } catch (const std::bad_alloc &) {
        rc = FM_RC_NO_MEMORY;
    }

    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fCheckedIn = 0;
    if (rc == 0 && pAcc->bCheckedOut)
        rc = FmCheckIn(s, key.itemId.c_str(), FM_HOLD_PART, hHandle, &pEntry, &fCheckedIn, pRC);
    if (rc == 0 && (fStore || fCheckedIn)) {
        DOCSSRESPONSEINFO info;
        rc = Send(s, FM_FN_CLOSEOBJECT, pRC, &info);
        const char *api = nullptr;
        if (rc != 0 && IsUnresolvedServerCode(info.lLibraryCode))
            (void)Port().RemovePart(&api);
        if (fStore)
            FinishCommit(s, commit, rc == 0, pRC);
    }
    if (pEntry) {
        const USHORT rcFix =
            FmCheckInFixUp(s, rc == 0, fCheckedIn, key.itemId.c_str(), FM_HOLD_PART, hHandle, pEntry, pRC);
        if (rc == 0)
            rc = rcFix;
    }
    if (rc != 0)
        return rc; // the handle stays open; the commit may be repeated

    RemoveWorkFile(pAcc);
    // The kept element goes with the storage a level-0 open read.
    rc = ReleaseKeptElement(s, pAcc, pRC);
    st.content.clear();
    st.content.shrink_to_fit();
    st.map.reset();
    SyncMemory(pAcc, 0);
    pAcc->bCheckedOut = 0;
    if (rc == 0 && fCommit && pAcc->ucCmdAcc != FM_OBJ_ACCESS_UPDATE)
        rc = FM_RC_OBJ_COMMIT_READONLY;
    if (!fKeepHandle || rc != 0)
        (void)FmCloseInternal(FM_HANDLE_OBJACC, pAcc); // freed when the last use ends
    return rc;
}

// ReopenObject of a part open for update: its content stored (a part in
// pieces as a commit stores it), the item checked in for a lower level, and
// the part fetched back as the library now holds it, at the new level with
// the position at the start.
USHORT StoreAndKeep(QX3SESSION *s, OBJACC *pAcc, ULONG ulLevel, RCSTRUCT *pRC)
{
    const PartKey key = KeyOf(pAcc->Obj);
    const auto hHandle = reinterpret_cast<uintptr_t>(pAcc);
    MutexHold handleHold(pAcc->hmtxItemSem, kHandleMutexWait, __LINE__);
    if (handleHold.rc())
        return handleHold.rc();
    PartState &st = StateOf(pAcc);
    if (const USHORT rc = ReleaseKeptElement(s, pAcc, pRC))
        return rc;
    if (pAcc->bUserHasFile)
        if (const USHORT rc = ReclaimWorkFile(pAcc))
            return rc;
    std::vector<uint8_t> content;
    Commit commit;
    USHORT rc = ReadContent(pAcc, content);
    if (rc == 0) {
        MutexHold sessionHold(SessionMutex(s), kSessionMutexWait, __LINE__);
        rc = sessionHold.rc();
        if (rc == 0)
            rc = QueueCommit(s, key, content, st.map, commit, pRC);
    }
    if (rc != 0) {
        FinishCommit(s, commit, false, pRC);
        return rc;
    }
    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fCheckedIn = 0;
    if (ulLevel != FM_OBJ_ACCESS_UPDATE)
        rc = FmCheckIn(s, key.itemId.c_str(), FM_HOLD_PART, hHandle, &pEntry, &fCheckedIn, pRC);
    if (rc == 0) {
        DOCSSRESPONSEINFO info;
        rc = Send(s, FM_FN_REOPENOBJECT, pRC, &info);
        const char *api = nullptr;
        if (rc != 0 && IsUnresolvedServerCode(info.lLibraryCode))
            (void)Port().RemovePart(&api);
    }
    FinishCommit(s, commit, rc == 0, pRC);
    const bool fStored = rc == 0;
    if (fStored) {
        // Stored and, for a lower level, checked in: the handle is at the new
        // level whatever the refresh answers, and its map copy names the
        // pieces now stored.
        st.map = MapAfterCommit(commit, content, st.map);
        pAcc->bUserHasFile = 0;
        pAcc->ucCmdAcc = static_cast<UCHAR>(ulLevel);
        pAcc->bCheckedOut = ulLevel == FM_OBJ_ACCESS_UPDATE;
        rc = RefreshInto(s, pAcc, pRC);
        // A refresh that failed may have emptied the work file; it gets
        // back what was stored.
        if (rc != 0 && !pAcc->accessBlob)
            (void)RewriteWorkFile(static_cast<std::FILE *>(pAcc->pFile), content);
        if (pAcc->accessBlob)
            SyncMemory(pAcc, 0);
        else if (std::fseek(static_cast<std::FILE *>(pAcc->pFile), 0, SEEK_SET) != 0 && rc == 0)
            rc = FM_RC_OBJ_FILE_SEEK;
    }
    if (pEntry) {
        const USHORT rcFix =
            FmCheckInFixUp(s, fStored, fCheckedIn, key.itemId.c_str(), FM_HOLD_PART, hHandle, pEntry, pRC);
        if (rc == 0)
            rc = rcFix;
    }
    return rc;
}

} // namespace
} // namespace kqz::fo

using namespace kqz::fo;

KQZ_BEGIN_C

KQZAPI USHORT CloseObject(void *pArgBlock)
{
    auto *p = static_cast<CLOSEOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = p->pRC;
    USHORT rc = FM_RC_OBJ_BAD_HANDLE;
    {
        kqz::fm::HandleUse use(FM_HANDLE_OBJACC, p->pObjAcc);
        if (use.ok())
            rc = CloseHeld(p->pSession, p->pObjAcc, p->fCommit, p->fKeepHandle, pRC);
    }
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulRC = rc;
    return rc;
}

KQZAPI USHORT ReopenObject(void *pArgBlock)
{
    auto *p = static_cast<REOPENOBJECTDATA *>(pArgBlock);
    RCSTRUCT *pRC = p->pRC;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    OBJACC *pAcc = p->pObjAcc;
    USHORT rc = FM_RC_OBJ_BAD_HANDLE;
    {
        kqz::fm::HandleUse use(FM_HANDLE_OBJACC, pAcc);
        if (!use.ok()) {
            // refused, never read
        } else if (p->ulAccessLevel > FM_OBJ_ACCESS_UPDATE) {
            rc = FM_RC_OBJ_BAD_ACCESS;
        } else if (pAcc->ucCmdAcc == FM_OBJ_ACCESS_UPDATE) {
            try {
                rc = StoreAndKeep(p->pSession, pAcc, p->ulAccessLevel, pRC);
            } catch (const std::bad_alloc &) {
                rc = FM_RC_NO_MEMORY;
            }
        } else {
            rc = CloseHeld(p->pSession, pAcc, p->fCommit, 1, pRC);
            if (rc == 0) {
                MutexHold handleHold(pAcc->hmtxItemSem, kHandleMutexWait, __LINE__);
                rc = handleHold.rc();
                if (rc == 0) {
                    const OBJ obj = pAcc->Obj;
                    USERACCESSSTRUCT *pHolder = nullptr;
                    rc = OpenInto(p->pSession, pAcc, obj, p->ulAccessLevel, p->fOpenControl, pRC, &pHolder);
                    if (pHolder && FmTakeResultBlock(pHolder))
                        std::free(pHolder);
                }
                // A handle whose part could not be opened again is closed for good.
                if (rc != 0)
                    (void)FmCloseInternal(FM_HANDLE_OBJACC, pAcc);
            }
            pRC->ulParam1 = 0;
        }
    }
    pRC->ulRC = rc;
    return rc;
}

KQZ_END_C
