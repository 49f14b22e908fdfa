/*
 * The selection as one flat list of items: documents and folders in order
 * of first arrival, folders walked into depth first. The list itself is the
 * duplicate filter and the cycle guard: an item already on it is neither
 * listed nor entered again, so a folder that contains itself, directly or
 * through others, ends the walk there.
 *
 * Folder contents are read whatever their work-flow and suspend state, and
 * only the entries whose view the user may see are kept.
 */
#include "pmtext.h"

#include <cstring>

using namespace kqz::pmtext;

namespace kqz::pmtext {

bool FaxGranted(const char *priv)
{
    // The second privilege is asked about only when the first is held.
    return Grants(priv, kPrivFax, __LINE__) && Grants(priv, kPrivFaxSend, __LINE__);
}

} // namespace kqz::pmtext

namespace {

// What one decomposition walks with.
struct Walk {
    // One Walk is shared by the whole recursion, so an item reached through two folders, or
    // selected twice, meets the same list and is added once.
    SIMSESSION *h;
    const ULONG *pfStop;
    OUTPUTITEM **ppList;
    // Temporary folders count here too until RemoveTemporaryItems takes them out again.
    USHORT *pusCount;
    // 0 puts folders on the list as temporary entries: they guard the walk and are dropped at the
    // end.
    ULONG fKeep;
    ULONG fExpand;
    USHORT usFor;
};

void CopyId(char *dest, const char *src)
{
    // At most PMTEXT_ITEMID_SIZE - 1 characters are taken, so the terminator below fits. A null
    // source gives an empty id.
    const size_t n = src ? strnlen(src, PMTEXT_ITEMID_SIZE - 1) : 0;
    std::memcpy(dest, src, n);
    dest[n] = '\0';
}

USHORT Append(const Walk &w, const char *id, USHORT type, ULONG temporary)
{
    // The count moves only after the node is linked, which keeps it equal to the length of the
    // list.
    const USHORT r = AddItemToList(w.ppList, id, type, temporary);
    if (r == 0)
        ++*w.pusCount;
    return r;
}

USHORT DecomposeItem(const Walk &w, const char *pszItemID)
{
    // A stop is answered with 0, not with an error, so the items gathered so far stay in the
    // result.
    if (Stopped(w.pfStop))
        return 0;
    // Tested before any library call, so a repeated item costs only the search through the list.
    if (OnListAlready(*w.ppList, pszItemID))
        return 0;
    char id[PMTEXT_ITEMID_SIZE];
    CopyId(id, pszItemID);
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetItemType(w.h, id, nullptr, &rc);
    if (r != 0) {
        LogCall(__LINE__, "ZarUdiGetItemType", Code(r));
        // A non-zero code ends the loops of all the callers above, so one unreadable item ends the
        // whole decomposition.
        return Code(r);
    }
    const auto type = static_cast<USHORT>(rc.ulParam1 & 0xFFFFu);
    if (type == PMTEXT_TYPE_DOCUMENT) {
        // A document that may not be faxed is passed over without an error, and the walk goes on
        // with the next item.
        if (w.usFor == PMTEXT_FOR_FAX && !HavePrivelege(w.h, id))
            return 0;
        return Append(w, id, type, 0);
    }
    if (type != PMTEXT_TYPE_FOLDER)
        return 0;
    // The folder has to be on the list before its contents are read, or the cycle guard fails.
    // With A holding B and B holding A, the list becomes A, B; the second A is then found by
    // OnListAlready and the walk turns back.
    if (const USHORT a = Append(w, id, type, w.fKeep ? 0 : 1); a != 0)
        return a;
    if (!w.fExpand)
        return 0;
    TOCENTRYSTRUCT *entries = nullptr;
    USHORT count = 0;
    // On failure GetItemsInFolder2 leaves entries null, so there is nothing to free on this
    // return.
    if (const USHORT g = GetItemsInFolder2(w.h, id, &entries, &count); g != 0)
        return g;
    USHORT result = 0;
    for (USHORT i = 0; i < count && result == 0; ++i)
        result = DecomposeItem(w, entries[i].szItemID);
    // Reached after a failed child as well, so each level of the recursion frees its own entries.
    FreeFolderList2(entries);
    return result;
}

} // namespace

KQZ_BEGIN_C

USHORT DecomposeList(SIMSESSION *hSession, const ULONG *pfStop, const char *pItemIDs, USHORT usCount,
                     OUTPUTITEM **ppList, USHORT *pusCount, ULONG fKeepFolders, ULONG fExpandFolders, USHORT usFor)
{
    *ppList = nullptr;
    *pusCount = 0;
    const Walk w{hSession, pfStop, ppList, pusCount, fKeepFolders, fExpandFolders, usFor};
    USHORT result = 0;
    for (USHORT i = 0; i < usCount && result == 0; ++i) {
        // The ids lie in fixed slots of PMTEXT_ITEMID_SIZE bytes without pointers: item 2 starts
        // at 2 * PMTEXT_ITEMID_SIZE.
        result = DecomposeItem(w, pItemIDs + static_cast<size_t>(i) * PMTEXT_ITEMID_SIZE);
        if (Stopped(pfStop))
            break;
    }
    // After a failure the list still holds what was gathered, temporary folders included, and the
    // caller has to release it with FreePMOutputList.
    return RemoveTemporaryItems(result, ppList, pusCount);
}

ULONG OnListAlready(const OUTPUTITEM *pList, const char *pszItemID)
{
    // An empty id never counts as listed.
    if (!pszItemID || !pszItemID[0])
        return 0;
    for (const OUTPUTITEM *p = pList; p; p = p->pNext)
        if (std::strncmp(p->szItemID, pszItemID, PMTEXT_ITEMID_SIZE - 1) == 0)
            return 1;
    return 0;
}

USHORT AddItemToList(OUTPUTITEM **ppList, const char *pszItemID, USHORT usItemType, ULONG fTemporary)
{
    auto *node = static_cast<OUTPUTITEM *>(Alloc(sizeof(OUTPUTITEM)));
    if (!node) {
        LogNoMemory(__LINE__);
        return kRcNoMemory;
    }
    CopyId(node->szItemID, pszItemID);
    node->usItemType = usItemType;
    node->fTemporary = fTemporary;
    // Walking the address of the link, not the node, lets an empty list take the same path: tail
    // is then ppList itself. The new node ends the list because Alloc has zeroed its pNext.
    OUTPUTITEM **tail = ppList;
    while (*tail)
        tail = &(*tail)->pNext;
    *tail = node;
    return 0;
}

USHORT RemoveTemporaryItems(USHORT usResult, OUTPUTITEM **ppList, USHORT *pusCount)
{
    // A failed decomposition passes through with its code, and its list and count are left as they
    // are.
    if (usResult != 0)
        return usResult;
    // link stays where it is after a removal, so the node that moved up is tested next. For folder
    // F (temporary), document D, folder G (temporary), the list shrinks to D and the count goes
    // from 3 to 1.
    for (OUTPUTITEM **link = ppList; *link;) {
        OUTPUTITEM *node = *link;
        if (node->usItemType == PMTEXT_TYPE_FOLDER && node->fTemporary == 1) {
            *link = node->pNext;
            Free(node);
            if (*pusCount)
                --*pusCount;
        } else {
            link = &node->pNext;
        }
    }
    return usResult;
}

void FreePMOutputList(OUTPUTITEM *pList)
{
    while (pList) {
        // Read before the node is freed, since pNext is part of the freed block.
        OUTPUTITEM *next = pList->pNext;
        Free(pList);
        pList = next;
    }
}

void FreeFAOutputList(OUTPUTITEM *pList)
{
    FreePMOutputList(pList);
}

USHORT GetItemsInFolder2(SIMSESSION *hSession, const char *pszFolderID, TOCENTRYSTRUCT **ppEntries, USHORT *pusCount)
{
    *ppEntries = nullptr;
    *pusCount = 0;
    char id[PMTEXT_ITEMID_SIZE];
    CopyId(id, pszFolderID);
    RCSTRUCT rc{};
    const LONG r =
        ZarUdiGetTOC(hSession, id, FM_TOC_TYPE_BOTH, FM_TOC_WIP_ALL, FM_TOC_BOTH, 0, nullptr, nullptr, nullptr, &rc);
    // Taken before the code is tested, because a failed call may still have handed out a table
    // that must be closed.
    auto *toc = reinterpret_cast<TOCCONTROLSTRUCT *>(rc.ulParam2);
    if (r != 0) {
        LogCall(__LINE__, "ZarUdiGetTOC", Code(r));
        if (toc) {
            RCSTRUCT c{};
            Qx3CloseTOC(hSession, toc, nullptr, &c);
        }
        return Code(r);
    }
    const ULONG n = toc ? toc->ulNumOfTOCEntries : 0;
    USHORT result = 0;
    if (n > 0) {
        // Sized for all n entries, so one pass over the table is enough; pusCount tells how many
        // slots are filled. The block belongs to the caller, who gives it back through
        // FreeFolderList2.
        auto *kept = static_cast<TOCENTRYSTRUCT *>(Alloc(sizeof(TOCENTRYSTRUCT) * n));
        if (!kept) {
            LogNoMemory(__LINE__);
            result = kRcNoMemory;
        } else {
            USHORT k = 0;
            // The count is returned as 16 bits, so at most 65535 entries are kept and k cannot
            // wrap to 0.
            for (ULONG i = 0; i < n && k < 0xFFFFu; ++i)
                if (HaveAccessToFolderItem(hSession, &toc->pTOCEntry[i]))
                    kept[k++] = toc->pTOCEntry[i];
            // A folder with no visible entries is reported like an empty one: null, count 0 and
            // success.
            if (k == 0) {
                Free(kept);
            } else {
                *ppEntries = kept;
                *pusCount = k;
            }
        }
    }
    // Closed after the kept entries were copied out, and on the out-of-memory path too.
    if (toc) {
        RCSTRUCT c{};
        Qx3CloseTOC(hSession, toc, nullptr, &c);
    }
    return result;
}

void FreeFolderList2(TOCENTRYSTRUCT *pEntries)
{
    Free(pEntries);
}

ULONG HaveAccessToFolderItem(SIMSESSION *hSession, const TOCENTRYSTRUCT *pEntry)
{
    RCSTRUCT rc{};
    // The entry carries an index class, but the privilege is held on the user's view of it, so the
    // view id is fetched first. A failure at either step hides the entry.
    const LONG r = ZarUdiGetIndexClassView(hSession, pEntry->usIndexClass, nullptr, &rc);
    if (r != 0) {
        // This code is left out of the log; the entry is hidden quietly.
        if (Code(r) != FM_RC_CLASS_NOT_CACHED)
            LogCall(__LINE__, "ZarUdiGetIndexClassView", Code(r));
        return 0;
    }
    char priv[PMTEXT_PRIV_SIZE];
    if (ClassPriv(hSession, FM_CLASSTYPE_VIEW, static_cast<USHORT>(rc.ulParam1 & 0xFFFFu), priv, __LINE__) != 0)
        return 0;
    return Grants(priv, kPrivSeeFolderEntry, __LINE__) ? 1 : 0;
}

ULONG HavePrivelege(SIMSESSION *hSession, const char *pszItemID)
{
    char id[PMTEXT_ITEMID_SIZE];
    CopyId(id, pszItemID);
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetItemInfo(hSession, id, 0, nullptr, &rc);
    const auto *info = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1);
    // A call that succeeds without a record is handled as a failure too, since the class cannot be
    // read from it.
    if (r != 0 || !info) {
        LogCall(__LINE__, "ZarUdiGetItemInfo", Code(r));
        LibFree(hSession, info);
        return 0;
    }
    // Copied out first, because info is gone after LibFree. Unlike the folder test, the fax test
    // asks for the privileges on the index class itself, not on a view.
    const USHORT cls = info->usIndexClass;
    LibFree(hSession, info);
    char priv[PMTEXT_PRIV_SIZE];
    if (ClassPriv(hSession, FM_CLASSTYPE_CLASS, cls, priv, __LINE__) != 0)
        return 0;
    return FaxGranted(priv) ? 1 : 0;
}

KQZ_END_C
