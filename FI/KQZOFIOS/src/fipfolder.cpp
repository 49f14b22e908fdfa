// Folders: linking an item into a folder and out of it, and the folders that
// hold an item.
//
// AddFolderItem reads both items and the folder's suspension rows before it
// links anything, so a parent that is no folder, or a child that is neither a
// document nor a folder, is refused with nothing stored. The link and the
// touch of the folder go in a request of their own. When the folder is
// suspended waiting for items of the new item's class, a further request
// takes the awaited class off the folder and, once nothing else is awaited,
// makes the folder active and moves it on to its next work basket.
#include "fipevent.h"
#include "fipint.h"
#include "fiptocint.h"
#include "fipwip.h"
#include "kqzfmcheckout.h"
#include "kqzfmcache.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"

#include <cstdlib>
#include <vector>

namespace kqz::fip::toc {

namespace {

constexpr const char *kSourceRemove = "FI\\FIPRMFI2";
constexpr ULONG kLineRemoveFixUp = 1;
constexpr char kNoLocation[] = "   ";
constexpr int16_t kLinkKindFolder = 1;
constexpr uint16_t kLinkAdd = 0, kLinkRemove = 2;
// The library's code of a link that is not there to remove.
constexpr LONG kLibNoSuchLink = 7427;
// Event codes of a folder released by an item of an awaited class.
constexpr int16_t kEventReleasedByClass = 18, kEventReleasedAll = 19;
// Work status bits.
constexpr USHORT kWipSuspendedBit = 0x20, kWipActiveBit = 0x40;
// The priority of a new workslip: the class's default, as the work-flow
// calls give it. The library keeps priorities as small integers, where the
// placeholder 60001 of "the class's default" would turn negative; without a
// cached class the priority is left to the library.
USHORT NewWorkslipPriority(const QX3SESSION *s, USHORT usClass)
{
    const SESSIONCLASSINFO *c = IsClassCacheValid(s) ? FindClassInCache(s, usClass) : nullptr;
    return c ? static_cast<USHORT>(c->ulDefaultPriority) : kLeaveOut;
}

// What the folder's suspension rows say about an item of one class.
struct Release {
    const char *pszFolder = nullptr;
    USHORT usItemClass = 0;
    USHORT usRows = 0;   // the folder's own rows
    int match = 0;       // 0 no awaited row of the class; 2 releases; 3 needs every awaited class
    USHORT usOthers = 0; // awaited rows of other classes
    char szNextWB[FM_ITEMID_SIZE] = {};
};

USHORT ProcessSuspendMatchRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *rel = static_cast<Release *>(pUserData);
    const Row r(pRow, usColumns, pColumns);
    // The library's query of a folder's suspension answers the rows of every
    // item from the folder's id on: the rows of other folders say nothing
    // about this one.
    if (!r.Same("ITEMID", rel->pszFolder, kIdChars))
        return 0;
    ++rel->usRows;
    if (r.Number("SUSPENSIONTYPE") != 0)
        return 0;
    if (static_cast<USHORT>(r.Number("AWAITINGCLASSCODE")) == rel->usItemClass)
        rel->match = r.Number("RELEASETYPE") != 0 ? 3 : 2;
    else
        ++rel->usOthers;
    r.Text("NEXTWBID", kIdChars, rel->szNextWB, sizeof rel->szNextWB);
    return 0;
}

void TrimId(char *psz)
{
    for (size_t n = strnlen(psz, kIdChars); n > 0 && psz[n - 1] == ' '; --n)
        psz[n - 1] = '\0';
}

// The touch of the folder that every change of its contents sends.
USHORT TouchFolder(Request &req, const char *pszFolder)
{
    const LibItemInfoRecord touch{};
    if (const uint16_t rcLib = LibSetItemAttributes(req.lib(), pszFolder, &touch); rcLib != 0)
        return req.Refused("LibSetItemAttributes", rcLib);
    return 0;
}

// The second request of AddFolderItem: the awaited class taken off the
// folder and, when it is released, its status made active and the folder
// moved on.
USHORT ReleaseFolder(ADDFOLDERITEMDATA *d, const char *pszFolder, const ItemRow &folder, const Release &rel)
{
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    const bool fReleased = rel.match == 2 || rel.usOthers == 0;
    char szNext[FM_ITEMID_SIZE];
    std::memcpy(szNext, rel.szNextWB, sizeof szNext);
    TrimId(szNext);
    const bool fMoveOn = fReleased && szNext[0] != '\0';

    char szClassName[FM_LK_NAME_SIZE] = {};
    USHORT rc = 0;
    if (fMoveOn)
        rc = CheckWorkBasketKnown(s, pRC, rel.szNextWB);
    if (rc == 0)
        rc = ClassNameOf(s, pRC, rel.usItemClass, szClassName);
    if (rc != 0)
        return rc;

    Request req(s, pRC);
    LibSuspendItemRecord crit{};
    crit.usReleaseKind = kSuspendDeleteAwaited;
    if (const uint16_t rcLib =
            LibDefineSuspendedItem(req.lib(), kSuspendDelete, pszFolder, static_cast<int16_t>(rel.usItemClass), &crit);
        rcLib != 0)
        return req.Refused("LibDefineSuspendedItem", rcLib);
    if ((rc = QueryWipItem(req.lib(), pszFolder, pRC)) != 0)
        return rc;
    const USHORT usStatus = static_cast<USHORT>((folder.usWipStatus | kWipActiveBit) & ~kWipSuspendedBit);
    if (fReleased && (rc = SetItemWipStatus(req, pszFolder, usStatus)) != 0)
        return rc;
    rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_ADDFOLDERITEM, FM_RC_REQUEST_FAILED);
    WipItemRecord wip{};
    USHORT usWipRows = 0;
    if (rc == 0)
        rc = req.Count(kReply2, kOneRow, &usWipRows);
    if (rc == 0 && usWipRows != 0) {
        WipItemRecord *next = &wip;
        rc = req.Walk(kReply2, kOneRow, ProcessWipItemRow, &next);
    }
    rc = req.Release(rc);
    const bool fInNoBasket = usWipRows == 0;
    if (rc != 0 || !fReleased || (!fMoveOn && fInNoBasket))
        return rc;

    // The move, or, for a folder that stays in its basket, its workslip's
    // status alone: the workslip holds the row's marks too.
    Request move(s, pRC);
    const bool fElsewhere = fMoveOn && !fInNoBasket && std::strncmp(wip.szWorkBasketID, rel.szNextWB, kIdChars) != 0;
    if (fInNoBasket)
        rc = DefineItemWorkslip(move, kWorkslipInsert, nullptr, rel.szNextWB, pszFolder, 0, folder.usIndexClass,
                                NewWorkslipPriority(s, folder.usIndexClass), usStatus, true, true);
    else if (fElsewhere)
        rc = DefineItemWorkslip(move, kWorkslipUpdate, nullptr, rel.szNextWB, pszFolder, kLeaveOut, folder.usIndexClass,
                                kLeaveOut, usStatus, true, true);
    else
        rc = DefineItemWorkslip(move, kWorkslipUpdate, nullptr, nullptr, pszFolder, kLeaveOut, kLeaveOut, kLeaveOut,
                                usStatus, false, false);
    if (rc == 0 && fMoveOn) {
        const int16_t sEvent = rel.match == 2 ? kEventReleasedByClass : kEventReleasedAll;
        rc = kqz::fip::RecordFolderEvent(s, pRC, sEvent, pszFolder, s->pszUserIDSession, szClassName);
    }
    if (rc == 0)
        rc = move.Submit(FM_SUBMIT_COMMIT, FM_FN_ADDFOLDERITEM, FM_RC_REQUEST_FAILED);
    return move.Release(rc);
}

} // namespace

} // namespace kqz::fip::toc

using namespace kqz::fip::toc;

KQZ_BEGIN_C

KQZAPI USHORT AddFolderItem(void *pArgBlock)
{
    auto *d = static_cast<ADDFOLDERITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    char szFolder[FM_ITEMID_SIZE], szItem[FM_ITEMID_SIZE];
    CopyId(szFolder, d->pszFolderID);
    CopyId(szItem, d->pszItemID);
    if (std::strncmp(szFolder, szItem, FM_ITEMID_SIZE) == 0)
        return Done(pRC, FM_RC_SAME_FOLDER_ITEM);

    // Both items and the folder's suspension, read before anything is linked.
    ItemRow folder, item;
    Release rel;
    {
        Request req(s, pRC);
        uint16_t rcLib = LibQueryItemInfo(req.lib(), szFolder, kItemInfoRow, kRowsAsked, kTextRows);
        if (rcLib == 0)
            rcLib = LibQueryItemInfo(req.lib(), szItem, kItemInfoRow, kRowsAsked, kTextRows);
        if (rcLib != 0)
            return Done(pRC, req.Refused("LibQueryItemInfo", rcLib));
        if (const USHORT rc = QuerySuspension(req, szFolder, kQueryFolderSuspension); rc != 0)
            return Done(pRC, rc);
        USHORT rc = req.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_ADDFOLDERITEM, FM_RC_REQUEST_FAILED);
        if (rc == 0)
            rc = req.Walk(kReply1, kOneRow, ProcessItemRow, &folder);
        if (rc == 0 && !folder.fFound)
            rc = FM_RC_NO_ITEM_ROW;
        if (rc == 0 && (folder.lType & FM_ITEMTYPE_FOLDER) == 0)
            rc = FM_RC_NOT_A_FOLDER;
        if (rc == 0)
            rc = req.Walk(kReply2, kOneRow, ProcessItemRow, &item);
        if (rc == 0 && !item.fFound)
            rc = FM_RC_NO_ITEM_ROW;
        if (rc == 0 && (item.lType & (FM_ITEMTYPE_DOCUMENT | FM_ITEMTYPE_FOLDER)) == 0)
            rc = FM_RC_NOT_DOC_OR_FOLDER;
        rel.pszFolder = szFolder;
        rel.usItemClass = item.usIndexClass;
        USHORT usRows = 0;
        if (rc == 0)
            rc = req.Count(kReply3, kRowsAsked, &usRows);
        if (rc == 0 && usRows != 0)
            rc = req.Walk(kReply3, kRowsAsked, ProcessSuspendMatchRow, &rel);
        rc = req.Release(rc);
        if (rc != 0)
            return Done(pRC, rc);
    }

    {
        Request req(s, pRC);
        if (const uint16_t rcLib = LibLinkItems(req.lib(), szFolder, kNoLocation, kLinkKindFolder, szItem, kNoLocation,
                                                szFolder, kLinkAdd);
            rcLib != 0)
            return Done(pRC, req.Refused("LibLinkItems", rcLib));
        if (const USHORT rc = TouchFolder(req, szFolder); rc != 0)
            return Done(pRC, rc);
        const USHORT rc = req.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_ADDFOLDERITEM, FM_RC_REQUEST_FAILED);
        if (const USHORT rcFree = req.Release(rc); rcFree != 0)
            return Done(pRC, rcFree);
    }

    if (rel.usRows != 0 && (rel.match == 2 || rel.match == 3))
        return Done(pRC, ReleaseFolder(d, szFolder, folder, rel));
    return Done(pRC, 0);
}

KQZAPI USHORT RemoveFolderItem(void *pArgBlock)
{
    auto *d = static_cast<REMOVEFOLDERITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    char szFolder[FM_ITEMID_SIZE], szItem[FM_ITEMID_SIZE];
    CopyId(szFolder, d->pszFolderID);
    CopyId(szItem, d->pszItemID);

    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fCheckedOut = 0;
    USHORT rc = FmCheckOut(s, szFolder, FM_HOLD_CALL, 0, &pEntry, &fCheckedOut, pRC);
    Request req(s, pRC);
    if (rc == 0) {
        if (const uint16_t rcLib = LibLinkItems(req.lib(), szFolder, kNoLocation, kLinkKindFolder, szItem, kNoLocation,
                                                szFolder, kLinkRemove);
            rcLib != 0)
            rc = req.Refused("LibLinkItems", rcLib);
    }
    if (rc == 0)
        rc = TouchFolder(req, szFolder);
    if (rc != 0) {
        if (pEntry) {
            if (const USHORT rcFix = FmCheckOutFixUp(s, 0, fCheckedOut, szFolder, FM_HOLD_CALL, 0, pEntry, pRC);
                rcFix != 0)
                (void)kqz::fip::Report(rcFix, kLineRemoveFixUp, rcFix, kSourceRemove);
        }
        return Done(pRC, rc);
    }
    rc = SubmitWipUpdate(req, s, FM_FN_REMOVEFOLDERITEM, szFolder, FM_HOLD_CALL, fCheckedOut, pEntry, pRC);
    if (rc == FM_RC_LIB_REQUEST_FAILED && pRC->ulExtReason != 0) {
        auto *info = reinterpret_cast<DOCSSRESPONSEINFO *>(pRC->ulExtReason);
        if (info->lLibraryCode == kLibNoSuchLink) {
            std::free(info);
            pRC->ulExtReason = 0;
            rc = FM_RC_REQUEST_FAILED;
        }
    } else if (rc == FM_RC_CHECKED_OUT_BY_OTHER) {
        rc = FM_RC_FOLDER_HELD;
    }
    if (rc == FM_RC_REQUEST_FAILED) {
        // Whether the removal failed because the parent is no folder.
        ItemRow parent;
        Request check(s, pRC);
        USHORT rcCheck = 0;
        if (const uint16_t rcLib = LibQueryItemInfo(check.lib(), szFolder, kItemInfoRow, kRowsAsked, kTextRows);
            rcLib != 0)
            rcCheck = check.Refused("LibQueryItemInfo", rcLib);
        if (rcCheck == 0)
            rcCheck = check.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_REMOVEFOLDERITEM);
        if (rcCheck == 0)
            rcCheck = check.Walk(kReply1, kOneRow, ProcessItemRow, &parent);
        if (rcCheck == 0 && !parent.fFound)
            rcCheck = FM_RC_NO_ITEM_ROW;
        rcCheck = check.Release(rcCheck);
        if (rcCheck != 0)
            rc = rcCheck;
        else if (parent.lType != FM_ITEMTYPE_FOLDER)
            rc = FM_RC_NOT_A_FOLDER;
    }
    return Done(pRC, rc);
}

KQZAPI USHORT GetItemXREF(void *pArgBlock)
{
    auto *d = static_cast<GETITEMXREFDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (d->ulFilter != FM_XREF_FOLDERS)
        return Done(pRC, FM_RC_BAD_XREF_FILTER);
    char szItem[FM_ITEMID_SIZE];
    CopyId(szItem, d->pszItemID);
    Request req(d->pSession, pRC);
    if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), szItem, kItemInfoRow, kRowsAsked, kTextRows); rcLib != 0)
        return Done(pRC, req.Refused("LibQueryItemInfo", rcLib));
    if (const USHORT rc = QueryItemDB(req.lib(), szItem, nullptr, FM_QUERYDB_FOLDERS, pRC); rc != 0)
        return Done(pRC, rc);
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETITEMXREF);
    ItemRow item;
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessItemRow, &item);
    if (rc == 0 && !item.fFound)
        rc = FM_RC_NO_ITEM_ROW;
    if (rc == 0 && item.lType != FM_ITEMTYPE_DOCUMENT && item.lType != FM_ITEMTYPE_FOLDER)
        rc = FM_RC_NOT_A_CONTAINER;
    USHORT usRows = 0;
    if (rc == 0)
        rc = req.Count(kReply2, kRowsAsked, &usRows);
    char *pSlots = nullptr;
    if (rc == 0 && usRows != 0) {
        pSlots = static_cast<char *>(FmAllocResultBlock(size_t{usRows} * FM_ITEMID_SIZE));
        if (!pSlots)
            rc = FM_RC_NO_MEMORY;
        char *cursor = pSlots;
        if (rc == 0)
            rc = req.Walk(kReply2, kRowsAsked, kqz::fip::ProcessItemIDRow, &cursor);
    }
    rc = req.Release(rc);
    if (rc != 0) {
        if (pSlots && FmTakeResultBlock(pSlots))
            std::free(pSlots);
        return Done(pRC, rc);
    }
    if (usRows != 0) {
        pRC->usParam = 1;
        pRC->ulParam1 = reinterpret_cast<uintptr_t>(pSlots);
        pRC->ulParam2 = usRows;
    }
    return Done(pRC, 0);
}

KQZ_END_C
