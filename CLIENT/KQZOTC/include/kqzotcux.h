/*
 * The sort exit of an index-class view: site code that orders (and may hide)
 * the items of one class in a contents pane. It is named by the view's
 * settings (group 3500, item 3505) and found through UxLoadUserExit kind 1.
 *
 * The exit gets one record per item, in the order the pane holds them, and
 * may reorder the records and set SLSORT_HIDDEN in their flags. The pane
 * takes the order only when the records it gets back are the ones it gave,
 * each once (told by usIndex); otherwise it keeps its own order and logs the
 * breach. Records stay in the caller's process: natural alignment, fields in
 * order, addresses pointer-sized (the client's convention). The header
 * compiles as C11 and as C++.
 */
#ifndef KQZOTCUX_H
#define KQZOTCUX_H

#include "kqzfmrec.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

#define SLSORT_HIDDEN 0x0001u /* the exit hides the item */

typedef struct SLSORTEXITREC {
    USHORT usItemType;
    USHORT usViewCode;
    char szItemID[FM_ITEMID_SIZE];
    USHORT usPriority;
    const char *const *ppszAttrTexts; /* usAttrCount texts: the priority, then one per attribute */
    const char *const *ppszWbTexts;   /* the seven work-basket texts, or null */
    const USHORT *pusAttrCodes;       /* usAttrCount codes of the view's attribute list */
    USHORT usAttrCount;
    ULONG fCheckedOut;
    USHORT fsFlags; /* SLSORT_* */
    USHORT usIndex; /* the item's entry in the pane; the exit leaves it alone */
} SLSORTEXITREC;

/* Session, pane window, records, their number, the user's id, object kind
 * (2 folder, 4 work basket). Nonzero answers are logged; the records are
 * used as returned. */
typedef USHORT (*PFNSLSORTEXIT)(SIMSESSION *hSession, HWND hwndPane, SLSORTEXITREC *pRecords, USHORT usCount,
                                const char *pszUserId, USHORT usObjectKind);

KQZ_END_C

#endif
