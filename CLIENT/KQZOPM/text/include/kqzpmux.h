/*
 * The sort exit of the printed folder listing: a site's own ordering of the
 * items of one index class.
 *
 * Which exit a class has is the user exit of kind 1 in the client settings
 * of the user's view of the class (group 3500, items 3505 and 3506, keyed by
 * the view id: an entry name of up to 32 characters and a module name of up
 * to 8, the module found in the root's DLL or DAPEXITS folder; see
 * kqzauux.h). A class
 * is ordered by its exit when its sort-direction setting is 3, or when it
 * has none set and an exit is configured for it.
 *
 * The listing first sorts the class's items by its sort attribute, then
 * calls the exit once with one UXUSERSTRUCT per item in that order. The exit
 * reorders the array in place, moving whole entries (each keeps its
 * ulInitialPos), and sets fExclude on the entries to leave out of the
 * printed listing; it answers 0. Any other answer, or an array that does
 * not hold every initial position 0 to count - 1 exactly once, leaves the
 * class in the listing's own order (the failure goes to the client error
 * log). A class whose items are all excluded gets no page.
 *
 * The records stay in the caller's process: the fields are in the order
 * given, packed, addresses pointer-sized (the offsets below are those of a
 * 64-bit process). Everything the exit is handed stays the listing's: the
 * exit reads the texts and attribute records and writes only the array.
 *
 * The header compiles as C11 and as C++.
 */
#ifndef KQZPMUX_H
#define KQZPMUX_H

#include "kqzapi.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

#pragma pack(push, 1)

/* One attribute of the class's columns after the first. */
typedef struct UXATTRENTRY {
    USHORT usAttrId;           /* offset 0 */
    ATTRINFOSTRUCT *pAttrInfo; /* offset 2: the library's record, or for a listing column one holding only
                                   szAttributeName and usAttrType */
} UXATTRENTRY;

/* The class's attributes, one table per call. */
typedef struct UXATTRTABLE {
    USHORT usIndexClass; /* offset 0 */
    USHORT usNumAttrs;   /* offset 2: the column count minus 1 */
    UXATTRENTRY *pAttrs; /* offset 4: usNumAttrs entries, null when there are none */
    USHORT usNumAttrIds; /* offset 12: usNumAttrs again */
    USHORT *pusAttrIds;  /* offset 14: the attribute ids of the columns from the second on */
} UXATTRTABLE;

/* One item of the class, in the listing's order. */
typedef struct UXUSERSTRUCT {
    USHORT usItemType;       /* offset 0, in: 1 document, 2 folder */
    USHORT usIndexClass;     /* offset 2, in */
    char szItemID[17];       /* offset 4, in */
    USHORT usPriority;       /* offset 21, in: the item's work-flow priority */
    char **ppszValues;       /* offset 23, in: the item's texts from its second column on, one per
                                   attribute of the table, in the same order */
    ULONG ulReserved;        /* offset 31: 0 */
    UXATTRTABLE *pAttrTable; /* offset 35, in */
    ULONG fCheckedOut;       /* offset 43, in: 1 when the item is checked out */
    USHORT fExclude;         /* offset 47, out: 0 on entry; 1 leaves the item out */
    ULONG ulInitialPos;      /* offset 49, in: the entry's first position, from 0; kept with its entry */
    USHORT usUnused;         /* offset 53: 0 */
} UXUSERSTRUCT;

#pragma pack(pop)

/* The value the sixth argument always has. */
#define UX_SORT_CALL 2u

/* The exit: the session, the owner window (the print request's progress
 * window), the array and its count, the session's user id (a 40-byte
 * buffer), and UX_SORT_CALL. 0 for success. */
typedef USHORT (*PFNUXTOCSORT)(SIMSESSION *hSession, HWND hwndOwner, UXUSERSTRUCT *pItems, USHORT usCount,
                               const char *pszUserID, USHORT usCall);

/* The kind of user exit the sort exit is. */
#define UX_KIND_TOC_SORT 1u

KQZ_END_C

#endif
