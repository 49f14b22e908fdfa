/*
 * The sort exits of the folder listing: each exit-ordered class's items,
 * already in the listing's own order, handed to the class's exit, whose
 * order and exclusions the listing then takes over.
 *
 * The exit is trusted with its array only as far as it can be checked: an
 * answer other than 0, or an array that does not hold each initial position
 * exactly once, is logged and leaves the class as the listing sorted it.
 */
#include "toclist.h"

#include "kqzauux.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace kqz::pmtext;

namespace {

constexpr size_t kUserIdBuffer = 40;

// Fills userId, which must hold kUserIdBuffer bytes; a longer id is cut to 39 characters and still
// terminated. When the result is false nothing has been written to it.
bool ReadUserId(SIMSESSION *h, char *userId)
{
    RCSTRUCT rc{};
    const LONG r = Qx3GetLibSessionInfo(h, nullptr, &rc);
    const auto *info = reinterpret_cast<const LIBSESSIONINFOSTRUCT *>(rc.ulParam1);
    if (r != 0 || !info) {
        LogCall(__LINE__, "Qx3GetLibSessionInfo", Code(r));
        LibFree(h, info);
        return false;
    }
    std::snprintf(userId, kUserIdBuffer, "%s", info->szUserIDSession);
    // The id is read out of the library's block, so the block is released after the copy and not
    // before.
    LibFree(h, info);
    return true;
}

} // namespace

namespace kqz::pmtext {

// The exit receives descriptions of the items, not the TOCITEMs themselves. The list is changed
// after the answer has passed every check, so a rejected answer leaves both the order and
// fExcluded as they were.
void ApplySortExit(SIMSESSION *hSession, HWND hwndOwner, TOCLIST *pList, const TOCCLASS &cls, PFNUXTOCSORT pfnExit,
                   const char *pszUserID)
{
    if (!pfnExit || cls.usFirst > cls.usLast || cls.usLast >= pList->usNumItems)
        return;
    const USHORT count = static_cast<USHORT>(cls.usLast - cls.usFirst + 1);
    // The first column is withheld from the exit: table entry k describes column k + 1, and
    // ppszValues below starts one further on to stay in step. With 4 columns n is 3.
    const USHORT n = cls.usNumColumns > 0 ? static_cast<USHORT>(cls.usNumColumns - 1) : 0;
    std::vector<UXATTRENTRY> entries(n);
    std::vector<USHORT> ids(n);
    for (USHORT k = 0; k < n; ++k) {
        ids[k] = cls.pusColumns[k + 1];
        const TOCATTR *a = FindAttr(pList, ids[k]);
        entries[k] = UXATTRENTRY{ids[k], a ? a->pInfo : nullptr};
    }
    UXATTRTABLE table{cls.usClass, n, n ? entries.data() : nullptr, n, n ? ids.data() : nullptr};
    std::vector<UXUSERSTRUCT> users(count);
    for (USHORT i = 0; i < count; ++i) {
        const TOCITEM &it = pList->pItems[cls.usFirst + i];
        UXUSERSTRUCT &u = users[i];
        u = UXUSERSTRUCT{};
        u.usItemType = it.pSnap ? it.pSnap->usItemType : 0;
        u.usIndexClass = cls.usClass;
        std::memcpy(u.szItemID, it.szItemID, sizeof u.szItemID);
        u.usPriority = static_cast<USHORT>(it.ulPriority);
        u.ppszValues = n && it.usNumValues > 1 ? it.ppszValues + 1 : nullptr;
        u.pAttrTable = &table;
        u.fCheckedOut = it.fCheckedOut;
        // This is the link back to the item; it counts from 0 within the class, not within the
        // whole list.
        u.ulInitialPos = i;
    }
    char userId[kUserIdBuffer] = {};
    std::snprintf(userId, sizeof userId, "%s", pszUserID ? pszUserID : "");
    const USHORT r = pfnExit(hSession, hwndOwner, users.data(), count, userId, UX_SORT_CALL);
    if (r != 0) {
        LogCall(__LINE__, "User sort exit", r);
        return;
    }
    std::vector<bool> seen(count, false);
    for (const UXUSERSTRUCT &u : users) {
        // With count entries, each below count and none repeated, no position can be missing. For
        // three items the answer 2, 0, 1 passes, while 2, 0, 2 stops at the second 2.
        const ULONG at = u.ulInitialPos & 0xFFFFu;
        if (at >= count || seen[at]) {
            LogCall(__LINE__, "User sort exit order", at);
            return;
        }
        seen[at] = true;
    }
    // The items stay in place while the new positions are noted, because ulInitialPos refers to
    // the order before the call. After 2, 0, 1 item 2 has usExitPos 0, item 0 has 1 and item 1 has
    // 2.
    for (USHORT i = 0; i < count; ++i) {
        TOCITEM &it = pList->pItems[cls.usFirst + (users[i].ulInitialPos & 0xFFFFu)];
        it.usExitPos = i;
        it.fExcluded = users[i].fExclude ? 1 : 0;
    }
    TOCITEM *b = pList->pItems + cls.usFirst;
    std::stable_sort(b, b + count, [](const TOCITEM &x, const TOCITEM &y) { return x.usExitPos < y.usExitPos; });
}

// SortItems must have run: it puts the items of a class side by side, so the first and last index
// found here enclose that class alone. A class whose exit cannot be loaded is skipped and the next
// one is still tried.
void RunSortExits(SIMSESSION *hSession, HWND hwndOwner, TOCLIST *pList)
{
    for (USHORT c = 0; c < pList->usNumClasses; ++c) {
        TOCCLASS &cls = pList->pClasses[c];
        bool any = false;
        for (USHORT i = 0; i < pList->usNumItems; ++i)
            if (pList->pItems[i].usClassPos == c) {
                if (!any)
                    cls.usFirst = i;
                cls.usLast = i;
                any = true;
            }
        if (!any || cls.usSortDir != kSortByExit)
            continue;
        PFN entry = nullptr;
        if (UxLoadUserExit(hSession, UX_KIND_TOC_SORT, cls.usView, &entry) != 0) {
            LogCall(__LINE__, "UxLoadUserExit", 1);
            continue;
        }
        if (!entry)
            continue;
        char userId[kUserIdBuffer] = {};
        if (!ReadUserId(hSession, userId))
            continue;
        ApplySortExit(hSession, hwndOwner, pList, cls,
                      reinterpret_cast<PFNUXTOCSORT>(reinterpret_cast<void (*)()>(entry)), userId);
    }
}

} // namespace kqz::pmtext
