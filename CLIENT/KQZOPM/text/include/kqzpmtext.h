/*
 * What a print or a fax says about items: the selection turned into a flat
 * list of items, an item's snapshot as display texts, the text pieces a page
 * is built from, and the table-of-contents listing of a folder with its sort
 * user exit (kqzpmux.h).
 *
 * One implementation serves the print manager and the fax client. Where the
 * two differ, the caller names its side with PMTEXT_FOR_PRINT or
 * PMTEXT_FOR_FAX: the fax side lists a document only when its index class
 * grants privileges 4 and 164, and its snapshot takes the class name of the
 * index class and carries no privilege string.
 *
 * Every code is 16-bit, 0 for success; the system's message numbers serve as
 * codes (5001 out of memory), library codes are passed through. Blocks come
 * from the traced client allocator (DA_ALLOC of kqzaumem.h) and are freed by
 * the Free* calls here.
 *
 * A stop flag is a ULONG the requester sets from another thread while a
 * request runs; these routines read it with an atomic relaxed load
 * (__atomic_load_n), so the setter stores it the same way
 * (__atomic_store_n, or std::atomic_ref in C++). A null stop flag never
 * stops.
 *
 * The header compiles as C11 and as C++.
 */
#ifndef KQZPMTEXT_H
#define KQZPMTEXT_H

#include "kqzapi.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* Which side calls: the print manager, or the fax client. */
#define PMTEXT_FOR_PRINT 0u
#define PMTEXT_FOR_FAX   1u

#define PMTEXT_ITEMID_SIZE 17u  /* 16 characters and a NUL */
#define PMTEXT_PRIV_SIZE   401u /* a 400-character privilege string and a NUL */

/* Item types as the library reports them. */
#define PMTEXT_TYPE_DOCUMENT 1u
#define PMTEXT_TYPE_FOLDER   2u

/* Codes of these routines besides the library's. */
#define PMTEXT_RC_NO_MEMORY    5001u
#define PMTEXT_RC_NO_COLUMNS   36u   /* a class's column setting is empty, or it has no columns */
#define PMTEXT_RC_NO_HEADING   6501u /* a listing heading string cannot be read */
#define PMTEXT_RC_WRAP_FAILED  6511u /* the note's entry field refused its text */
#define PMTEXT_RC_COMBO_EMPTY  18u
#define PMTEXT_RC_COMBO_FAILED 19u

/* ---- The request's side of a print ---------------------------------------- */

/* Stores one text as one text page object in the print working set: cbText
 * bytes at pszText (its NUL included); the page's handle into *phPage. 0, or
 * the failure code. The print thread supplies it. */
typedef USHORT (*PFNPMPUTTEXT)(void *pContext, ULONG hWorkingSet, const char *pszText, ULONG cbText, ULONG *phPage);

/* What the listing and the note wrap need of a print request. */
typedef struct PMTEXTREQ {
    const ULONG *pfStop;     /* the request's stop flag (see above); null: never stops */
    HWND hwndObject;         /* the request's print-manager object window: owner of the wrap dialog */
    HWND hwndProgress;       /* the request's progress window: the owner a sort exit gets */
    PFNPMPUTTEXT pfnPutText; /* stores a listing page */
    void *pPutTextContext;   /* handed to pfnPutText */
} PMTEXTREQ;

/* ---- Decomposition --------------------------------------------------------- */

/* One node of the output list. */
typedef struct OUTPUTITEM {
    char szItemID[PMTEXT_ITEMID_SIZE];
    USHORT usItemType; /* PMTEXT_TYPE_* */
    struct OUTPUTITEM *pNext;
    ULONG fTemporary; /* 1: a folder listed only while the walk runs */
} OUTPUTITEM;

/* The selection (usCount ids of PMTEXT_ITEMID_SIZE bytes each, back to back)
 * as one duplicate-free list in order of first arrival, folders walked into
 * depth first when fExpandFolders is set and kept on the list when
 * fKeepFolders is set. *ppList and *pusCount are emptied first; on failure
 * the nodes built so far stay on *ppList for FreePMOutputList. A stop
 * between two ids ends the walk with 0. usFor PMTEXT_FOR_FAX lists only the
 * documents HavePrivelege grants. */
KQZAPI USHORT DecomposeList(SIMSESSION *hSession, const ULONG *pfStop, const char *pItemIDs, USHORT usCount,
                            OUTPUTITEM **ppList, USHORT *pusCount, ULONG fKeepFolders, ULONG fExpandFolders,
                            USHORT usFor);
/* 1 when an item with that id is on the list, else 0; an empty id never is. */
KQZAPI ULONG OnListAlready(const OUTPUTITEM *pList, const char *pszItemID);
/* Appends a node at the tail: 0 or 5001. */
KQZAPI USHORT AddItemToList(OUTPUTITEM **ppList, const char *pszItemID, USHORT usItemType, ULONG fTemporary);
/* Unlinks and frees the temporary folders, counting them off *pusCount;
 * nothing when usResult is not 0. Returns usResult. */
KQZAPI USHORT RemoveTemporaryItems(USHORT usResult, OUTPUTITEM **ppList, USHORT *pusCount);
/* Frees the list node after node; a null list is accepted. */
KQZAPI void FreePMOutputList(OUTPUTITEM *pList);
KQZAPI void FreeFAOutputList(OUTPUTITEM *pList);

/* The folder's entries the user may see, copied in table-of-contents order
 * into one array (*ppEntries, freed with FreeFolderList2; null and a count
 * of 0 when none is kept). 0, the library's code, or 5001. */
KQZAPI USHORT GetItemsInFolder2(SIMSESSION *hSession, const char *pszFolderID, TOCENTRYSTRUCT **ppEntries,
                                USHORT *pusCount);
KQZAPI void FreeFolderList2(TOCENTRYSTRUCT *pEntries);
/* 1 when the user's view of the entry's index class grants privilege 115, else 0; never an error. */
KQZAPI ULONG HaveAccessToFolderItem(SIMSESSION *hSession, const TOCENTRYSTRUCT *pEntry);
/* 1 when the document's index class grants privileges 4 and 164 (the fax
 * side's test), else 0; never an error. */
KQZAPI ULONG HavePrivelege(SIMSESSION *hSession, const char *pszItemID);

/* ---- Snapshots as text ------------------------------------------------------ */

/* One attribute of the item's view. */
typedef struct ASCIIATTR {
    char *pszValue; /* null when the attribute has no value */
    char *pszName;
} ASCIIATTR;

/* An item's display texts. */
typedef struct ASCIISNAPSHOT {
    char *pszClassName;
    char *pszItemName;
    char *pszItemType;
    ASCIIATTR *pAttrs; /* null when attributes were not asked for or there are none */
    USHORT usNumAttrs;
    USHORT usItemType;
    char szPrivString[PMTEXT_PRIV_SIZE]; /* the view's privilege string; empty on the fax side */
} ASCIISNAPSHOT;

/* The item's snapshot as text into *ppSnap (allocated first; on failure it
 * may hold a part, freed with FreeAsciiSnapshot like a whole one). pContext
 * is handed to the allocator and ignored; fWithAttrs 1 fills the attributes.
 * A snapshot without a view gets string 26241 as its name, an empty class
 * name and no attributes. */
KQZAPI USHORT GetAsciiSnapshotClosed(SIMSESSION *hSession, void *pContext, const char *pszItemID, ULONG fWithAttrs,
                                     ASCIISNAPSHOT **ppSnap, USHORT usFor);
/* Nulls *ppSnap, then frees the record and all its texts; null is accepted. */
KQZAPI void FreeAsciiSnapshot(SIMSESSION *hSession, void *pContext, ASCIISNAPSHOT **ppSnap);
/* The display text of one value of attribute type usAttrType into pszBuf
 * (cbBuf bytes, always terminated); returns pszBuf. */
KQZAPI char *ConvertAttrToAscii(const char *pszValue, USHORT usAttrType, char *pszBuf, ULONG cbBuf, void *pContext);

/* ---- Text helpers ------------------------------------------------------------ */

/* Ownership of a string-list piece. */
#define PSZ_OWNED    1u /* the list frees it */
#define PSZ_BORROWED 2u /* a constant, never freed */

/* The pieces of one page text. An empty list is a null head. */
typedef struct PSZLIST {
    char *psz;
    ULONG ulOwnership; /* PSZ_OWNED or PSZ_BORROWED */
    struct PSZLIST *pNext;
} PSZLIST;

/* Appends *ppsz at the tail: 0 or 5001 (nothing appended, the text stays
 * the caller's). With PSZ_OWNED, *ppsz becomes null. */
KQZAPI USHORT PM_MoveStringToList(PSZLIST **ppHead, char **ppsz, ULONG ulOwnership);
/* Frees every node and owned text; *ppHead becomes null. */
KQZAPI void PM_FreeStringList(PSZLIST **ppHead);
/* The sum of the pieces' lengths. */
KQZAPI ULONG PM_StrLenOfPszList(const PSZLIST *pHead);
/* The pieces in order as one new text (*ppszOut, DA_FREE); null and 0 for an
 * empty list; 5001. The list is left as it is. */
KQZAPI USHORT PM_FlattenPszList(const PSZLIST *pHead, char **ppszOut);

/* The note text re-flowed for printing: hard line ends become CR LF, breaks
 * made at the note width CR CR LF. Outs are emptied first; usResult not 0 is
 * returned as it is. The wrapped text is the caller's (FreeNoteBuffers). */
KQZAPI USHORT WordWrap(USHORT usResult, const char *pszNote, ULONG cchNote, char **ppszWrapped, ULONG *pcchWrapped,
                       const PMTEXTREQ *pReq);
/* Frees each of the two that is not null. */
KQZAPI void FreeNoteBuffers(char *pszNote, char *pszWrapped);
/* The line width, in characters, at which notes are wrapped. */
#define PM_NOTE_WIDTH 72u

/* Removes the window's task-list entry (entering one is EU_AddWindowToTaskList of kqzoem.h). */
KQZAPI void PM_RemoveWindowFromTaskList(HWND hwnd);
/* The selected entry's text of a combination box: 0, 18 (empty box) or 19. */
KQZAPI USHORT PM_GetComboText(HWND hwndCombo, char *pszBuf, ULONG cbBuf);

/* ---- Folder table-of-contents listing --------------------------------------- */

/* The listing of one folder (opaque). */
typedef struct TOCLIST TOCLIST;

/* Collects, formats and sorts the listing of the folder into *ppList (null
 * first; on failure it holds what was built, for FreeTocList). usResult not
 * 0, or a set stop flag, returns at once. */
KQZAPI USHORT FormatTOCList(USHORT usResult, const PMTEXTREQ *pReq, SIMSESSION *hSession, const char *pszFolderID,
                            TOCLIST **ppList);
/* Lays the listing out, one page per index class, and stores the pages
 * through pReq->pfnPutText. *ppHandles (DA_FREE) gets room for the class
 * count plus 2: the number of pages stored, then their handles in order;
 * null when there is no item. */
KQZAPI USHORT PutTOCListInWs(USHORT usResult, const PMTEXTREQ *pReq, TOCLIST *pList, const ASCIISNAPSHOT *pFolder,
                             ULONG hWorkingSet, SIMSESSION *hSession, ULONG **ppHandles);
/* Frees the listing; null is accepted. */
KQZAPI void FreeTocList(SIMSESSION *hSession, TOCLIST *pList);

KQZ_END_C

#endif
