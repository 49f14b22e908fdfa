// The folder listing's records, and the steps its tests drive one by one.
#ifndef KQZ_PMTEXT_TOCLIST_H
#define KQZ_PMTEXT_TOCLIST_H

#include "kqzpmux.h"
#include "pmtext.h"

// One listed item.
struct TOCITEM {
    SNAPSHOTSTRUCT *pSnap; // the library's (ZarUdiFree)
    char **ppszValues;     // one text per column of the item's class, owned
    const char *pszSortValue;
    USHORT usClassPos;
    USHORT usSortDir;
    USHORT usSortType;
    USHORT usNumValues;
    USHORT usExitPos;
    ULONG ulPriority;
    ULONG fExcluded;
    ULONG fCheckedOut;
    char szItemID[PMTEXT_ITEMID_SIZE];
};

// One index class of the listing.
struct TOCCLASS {
    USHORT usClass;
    USHORT usView;          // the user's view of the class, which keys its sort exit; 0 when unknown
    CLASSINFOSTRUCT *pInfo; // the library's (ZarUdiFree); null for the items without a class
    USHORT *pusColumns;     // owned
    USHORT usNumColumns;
    USHORT usSortAttr;
    USHORT usSortType;
    USHORT usSortColumn;
    USHORT usSortDir;
    USHORT usFirst;
    USHORT usLast;
    TOCCLASS *pNext;
};

// One column attribute of the whole listing.
struct TOCATTR {
    USHORT usAttrId;
    ATTRINFOSTRUCT *pInfo;
    USHORT fOwn; // 1: made here; 0: the library's
    USHORT usWidth;
    USHORT usAttrType;
    TOCATTR *pNext;
};

struct TOCLIST {
    TOCITEM *pItems;
    TOCCLASS *pClasses;
    TOCATTR *pAttrs;
    USHORT usNumItems;
    USHORT usNumClasses;
    ULONG fExit;
};

namespace kqz::pmtext {

// Sort directions.
inline constexpr USHORT kSortNone = 0, kSortUp = 1, kSortDown = 2, kSortByExit = 3;
// The columns the listing fills itself.
inline constexpr USHORT kColType = 61741, kColPriority = 61439, kColWorkflow = 61443, kColSuspended = 61444,
                        kColCheckout = 61445;

// Two sort values of the sort type: below 0, 0 or above 0.
int CompareSortValues(const char *a, const char *b, USHORT usSortType);
// Sorts the items by class position, then by their class's direction.
void SortItems(TOCLIST *pList);
// Each attribute's column width: one more than the longest of its name and its values.
void Widths(TOCLIST *list);
// Each item takes its class's sort direction, type and the value of its sort column.
void SortKeys(TOCLIST *list);
// The attribute node of the id, or null.
TOCATTR *FindAttr(TOCLIST *pList, USHORT usAttrId);
// Runs the exit over the class's range (usFirst to usLast of the sorted items) and takes
// over its order and marks; a failure is logged and leaves the range as it was.
void ApplySortExit(SIMSESSION *hSession, HWND hwndOwner, TOCLIST *pList, const TOCCLASS &cls, PFNUXTOCSORT pfnExit,
                   const char *pszUserID);
// Finds each exit-ordered class's exit and runs it.
void RunSortExits(SIMSESSION *hSession, HWND hwndOwner, TOCLIST *pList);

} // namespace kqz::pmtext

#endif
