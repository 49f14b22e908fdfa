/*
 * KQZOTC: the contents pane of a library object window that shows a folder
 * or a work queue: a class list and an item list, each with its column
 * headers, a label and, for folders, the select-folder check box. The
 * library object window creates it as its pane 3 and talks to it through
 * the document-manager messages (kqzolw.h); the pane opens the items chosen
 * in it in library object windows of their own.
 *
 * The header compiles as C11 and as C++.
 */
#ifndef KQZOTC_H
#define KQZOTC_H

#include "kqzfmrec.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* Set to 1 by the main program while it closes its windows: the pane then
 * creates no further library object windows. */
KQZAPI extern ULONG _fMainContainerBeingClosed;

/* The pane as the child of the library object window's client hwndLow; its
 * client window, or 0. */
KQZAPI HWND SmCreateSelMgrWin(SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszUserID, void *pErrCtx);

/* The order dialog over a list of attribute codes ("c1,c2,..."), for the index
 * form's field order: pszOrder holds at least 255 bytes and is rewritten when
 * the answer is 1 (changed); 2 unchanged or cancelled, 3 the dialog failed.
 * pszQuestion is the text of the cancel question. */
KQZAPI ULONG PlixProfileForm(HWND hwndOwner, char *pszOrder, const char *pszQuestion, SIMSESSION *hSession);

/* Kept for the callers that name them: they do nothing and answer 0. */
KQZAPI ULONG SMPreOpen(void);
KQZAPI ULONG SMPreClose(void);
KQZAPI ULONG SMPreFree(void);

/* The pane's own messages. */
#define WM_LOW_CREATE_RESULT  20097u
#define WM_LOW_OPEN_RESULT    20098u
#define WM_SEL_DBLCLICK       20100u
#define WM_SEL_SETFOCUS       20102u
#define WM_SEL_SETFILTERS     20103u
#define WM_SEL_OPENOBJ        20104u
#define WM_LIST_CREATE_RESULT 20105u
#define WM_LIST_OPEN_RESULT   20106u
#define WM_LIST_SELECTED      20107u

/* Its child windows. */
#define SM_ID_CLASS       16701u
#define SM_ID_ITEM        16702u
#define SM_ID_CLASSHEADER 16703u
#define SM_ID_ITEMHEADER  16704u
#define SM_ID_LABEL       16705u
#define SM_ID_SELFOLDER   16706u

KQZ_END_C

#endif
