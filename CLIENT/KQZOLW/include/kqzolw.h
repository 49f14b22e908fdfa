/*
 * The library object window: one window of class PLIX_LOW per opened
 * document, folder or work queue, each on a thread of its own with its own
 * message queue, and the pool of ready windows (class LowMgr).
 *
 * Client components create windows and hand them objects through the three
 * request calls; each returns at once and the outcome arrives later as the
 * window message the caller names, with mp1 the result code and mp2 the
 * caller's RCSTRUCT (ulParam1 the library object window, ulParam2 the address
 * of the item id concerned). The panes of a window (view window, note form,
 * index form, selection manager) and its two companion windows talk to it
 * through the document-manager messages WM_DM_* below.
 *
 * A requester in another process of the same root reaches a window through
 * giveable id memory and a shared event semaphore: the request travels as a
 * block the window's process takes over, and the call waits at most
 * LOW_ACCEPT_WAIT_MS for the window to accept it. Its result message then
 * carries in mp2 the id of a block that holds the result record;
 * Qx3LibObjTakeResult copies it into the caller's RCSTRUCT and frees it.
 *
 * Records that stay in one process keep their fields' order with natural
 * alignment (the client's convention, kqzfmrec.h). The header compiles as C11
 * and as C++.
 */
#ifndef KQZOLW_H
#define KQZOLW_H

#include "kqzfmrec.h"
#include "kqzfmtoc.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* An item id: 16 characters and a NUL, or seventeen "0" for none. */
#ifndef UID_LENGTH
#define UID_LENGTH 17
typedef char UID[UID_LENGTH];
#endif

/* ---- The document-manager messages (WM_USER + 15000 onward) ---- */
#define WM_DM_OPENOBJECT         19096u
#define WM_DM_OPENRESULT         19097u
#define WM_DM_SAVEOBJECT         19098u
#define WM_DM_SAVERESULT         19099u
#define WM_DM_REQUESTCLOSEOBJECT 19100u
#define WM_DM_CLOSEOBJECT        19101u
#define WM_DM_QUERYFORMWINDOW    19104u
#define WM_DM_CHANGENAME         19106u
#define WM_DM_CLOSE              19107u
#define WM_DM_QUERYUIDS          19108u
#define WM_DM_QUERYUID           19109u
#define WM_DM_QUERYSOURCE        19110u
#define WM_DM_QUERYWB            19111u
#define WM_DM_REFRESH            19112u
#define WM_DM_FLUSH              19115u
#define WM_DM_SETFOCUS           19118u
#define WM_DM_QUERYSELUID        19119u
#define WM_DM_QUERYUSEREXIT      19122u
#define WM_LOWMGR_QUERYCOUNT     19124u
#define WM_LOWMGR_TAKE           19125u
#define WM_LOWMGR_PRECREATE      19126u
#define WM_LOWMGR_RETURN         19127u
#define WM_LOWMGR_CREATED        19128u
#define WM_DM_CLOSEANDFREEOBJECT 19129u
#define WM_DM_CLASSCHANGE        19130u
#define WM_DM_RETURNEDTOCACHE    19131u
#define WM_DM_QUERYTYPE          19133u
#define WM_DM_ITEMOPENED         19134u
#define WM_DM_QUERYSERPRIVS      19135u
#define WM_DM_ENABLETITLEBAR     19136u
#define WM_DM_ACTIVATE_CHILD     19137u
#define WM_DM_ENABLESELECTFOLDER 19141u
#define WM_DM_SHOWCHILD          19143u
#define WM_DM_SETCHILDPOS        19144u
#define WM_DM_PRINT_COMPLETED    19145u
#define WM_DM_EXPORT_COMPLETED   19147u
#define WM_DM_QUERYOWNER         19148u
#ifndef WM_DM_QUERY_HELP /* also named by the MDI frames, which ask it */
#define WM_DM_QUERY_HELP 19149
#endif
#define WM_DM_ADDRINGBUTTONS     19151u
#define WM_DM_REMOVERINGBUTTONS  19152u
#define WM_DM_ENABLERINGBUTTONS  19153u
#define WM_DM_DISABLERINGBUTTONS 19154u
#define WM_DM_START_MDV_PROC     19155u
#define WM_DM_DELETE             19156u
#define WM_DM_SAVECHILDWINDOW    19158u
#define WM_DM_QUERYFORMCLASS     19160u
#define WM_DM_SEND_COMPLETED     19161u
#define WM_DM_DELETE_COMPLETED   19162u
#define WM_DM_REFRESH_AFTOC      19163u
#define LW_CLOSE                 19196u /* to the owner: the window gave up its object on its own */
#define WM_LIBOBJ_OPEN           26096u
#define WM_LIBOBJ_CLOSE          26097u
#define MDVM_CLOSE               27104u /* the viewer ring closes a member */

/* The index form's own messages the window sends. */
#define IF_MSG_QUERYVIEW  14102u /* answers the view now chosen (16 bits) */
#define IF_MSG_QUERYCLASS 14105u /* answers the index class now chosen (16 bits) */

/* ---- Panes ---- */
#define LOW_PANE_VIEW   0u /* the document's pages: VWCreateViewWindow */
#define LOW_PANE_NOTE   1u /* the note form: NfCreateNoteFormWin */
#define LOW_PANE_INDEX  2u /* the index form: IFCreateIndexFormWin */
#define LOW_PANE_SELMGR 3u /* a folder's or work queue's contents: SmCreateSelMgrWin */
#define LOW_PANES       4u

/* A pane entry's status bits. */
#define LOW_PANE_OPEN     0x01u /* the pane shows the object */
#define LOW_PANE_OPENING  0x02u /* an open request is outstanding */
#define LOW_PANE_SAVING   0x04u /* a save request is outstanding */
#define LOW_PANE_DEFERRED 0x80u /* the index form saves last */

/* Display states of a pane (also the requested states of an open request). */
#define LOW_DISPLAY_DECIDE  0u /* in a request: the window decides */
#define LOW_DISPLAY_SHOWN   1u
#define LOW_DISPLAY_HIDDEN  2u
#define LOW_DISPLAY_NOTSEEN 3u /* the user may not see this pane (a pane of a module not there) */

/* Open flags, mp2 of WM_DM_OPENOBJECT. */
#define DM_OPEN_DISPLAY   0x0001u
#define DM_OPEN_UPDATE    0x0002u
#define DM_OPEN_NOPRIVCHK 0x0008u /* the window's privilege check has not run */

/* Codes of a pane's WM_DM_REQUESTCLOSEOBJECT reply (MSG_RETURN lRc). */
#define DM_CLOSE_MAY     0
#define DM_CLOSE_UNSAVED 1
#define DM_CLOSE_REFUSED 2
#define DM_CLOSE_BUSY    3

/* Codes of WM_DM_OPENRESULT (DM_MSG_RETURN lRc). */
#define DM_OPEN_OK         0
#define DM_OPEN_FAILED     1 /* the secondary code is shown with 6616 and the pane's name */
#define DM_OPEN_NOTOPENED  3
#define DM_OPEN_FAILED_MSG 5 /* the secondary code is shown with 6615 */

/* Codes of WM_DM_SAVERESULT. */
#define DM_SAVE_OK     0
#define DM_SAVE_FAILED 1

/* Object types. */
#define LOW_OBJ_UNKNOWN  0u
#define LOW_OBJ_DOCUMENT 1u
#define LOW_OBJ_FOLDER   2u
#define LOW_OBJ_WORKQ    4u

/* The index-class view that marks a search-result folder. */
#define LOW_RESULT_VIEW 7u

/* ---- Records the panes and other windows read ---- */

/* The object descriptor a window keeps and passes by address as mp1 of
 * WM_DM_OPENOBJECT; valid until the window opens another object or ends.
 * Panes read it and never free it. */
typedef struct DMOPENBLOCK {
    uintptr_t hAttr;           /* the item's attribute handle, an ITEM * (1 for a work queue) */
    OBJ *pNotePart;            /* the window's copy of the note entry's OBJ, or 0 */
    uintptr_t hViewPart;       /* the view window's part handle from its last save, or 0 */
    UID uid;                   /* the object's item id */
    ULONG ulReserved1;         /* 0 */
    ULONG fNextItem;           /* nonzero: the object is the next item of a work basket */
    USHORT usObjType;          /* LOW_OBJ_* */
    USHORT usViewAtOpen;       /* index-class view under which the item was opened */
    USHORT usReserved2;        /* 0 */
    USHORT usExtraWord;        /* the request's extra word: the page the view shows first */
    const char *pszPrivString; /* the user's privilege string for the item's class */
    ULONG ulReserved3;         /* 0 */
    USHORT usIndexClass;
    AFFTOCENTRYSTRUCT *pAffToc; /* the item's affiliated table of contents, or 0 */
    ULONG ulAffCount;
} DMOPENBLOCK;
#define DMOPENBLOCK_SIZE ((ULONG)sizeof(DMOPENBLOCK))

/* Filled by WM_DM_QUERYUIDS; the three arrays are XPlixAlloc blocks the
 * caller frees. */
#define LOW_PRIVSTRING_SIZE 401 /* 400 characters and a zero */
typedef struct DMUIDLIST {
    USHORT usCount;
    ULONG ulSet;                               /* the answerer sets 1 */
    UID *pUids;                                /* usCount item ids */
    char (*pPrivStrings)[LOW_PRIVSTRING_SIZE]; /* usCount privilege strings */
    USHORT *pusTypes;                          /* usCount object types */
} DMUIDLIST;
#define DMUIDLIST_SIZE ((ULONG)sizeof(DMUIDLIST))

/* Filled by WM_DM_QUERYSELUID for the item id it holds: the contents pane's
 * record of that item (85 bytes, packed). */
#pragma pack(push, 1)
typedef struct DMSELUID {
    UID uid;         /* in */
    USHORT usType;   /* LOW_OBJ_* */
    USHORT usView;   /* the item's view code */
    char szName[64]; /* the item's name, ended by a zero */
} DMSELUID;
#pragma pack(pop)
#define DMSELUID_SIZE 85u

/* Filled by WM_DM_QUERYUID. */
typedef struct DMUIDINFO {
    USHORT usLeading; /* left alone */
    UID uid;          /* null id when no object is open */
    USHORT usCheckWord;
    USHORT usOpenMode; /* nonzero: opened for update */
    ULONG ulTrailing;  /* set to 0 */
} DMUIDINFO;
#define DMUIDINFO_SIZE ((ULONG)sizeof(DMUIDINFO))

/* The caller's item record for Qx3LibObjOpenObject. */
#define LOWITEM_STRUCT 25u /* the value of ulStruct, the packed size the record is known by */
typedef struct LOWITEM {
    ULONG ulStruct;      /* LOWITEM_STRUCT */
    USHORT usIndexClass; /* 0 when unknown */
    USHORT usObjType;    /* 0 unknown, 1 document, 2 folder, 4 work basket */
    UID uid;
} LOWITEM;
#define LOWITEM_SIZE ((ULONG)sizeof(LOWITEM))

/* Request options of an open. */
#define LOW_OPT_DISPLAY    0x0000u /* open for display */
#define LOW_OPT_UPDATE     0x0001u /* any nonzero value: open for update (check out) */
#define LOW_OPT_BACKGROUND 0x0004u /* with update: no hour glass, no activation */

/* Request flag bits the window keeps (the low 14 bits) and its menus test. */
#define LOW_RQF_KEEP    0x3FFFu
#define LOW_RQF_NOPRINT 0x0200u /* print is disabled */
#define LOW_RQF_NONOTE  0x0100u /* no note may be added */

/* Show states of a create with a position. */
#define LOW_SHOW_RESTORED  0u
#define LOW_SHOW_MAXIMISED 1u
#define LOW_SHOW_MINIMISED 2u

/* ---- Result codes ---- */
#define LOW_RC_OK           0u
#define LOW_RC_NO_MEMORY    101u /* out of memory or window-system resources */
#define LOW_RC_NO_THREAD    102u
#define LOW_RC_NO_RESOURCES 104u /* resource module missing, data vanished, or a mutex wait failed */
#define LOW_RC_SETUP        106u
#define LOW_RC_COMPANION    107u
#define LOW_RC_BUSY         108u /* the window is opening, saving or closing */
#define LOW_RC_BAD_TYPE     109u /* an item that is no document, folder or work queue */
#define LOW_RC_NOT_SHOWN    112u /* the close names an item the window does not show, or the close failed */
#define LOW_RC_CANCELLED    113u /* the user cancelled */
#define LOW_RC_GONE         117u /* the item no longer exists */
#define LOW_RC_BAD_REQUEST  118u /* bad item record, unknown or ended process, failed hand-over */
#define LOW_RC_TOO_MANY     119u /* 20 library object windows exist already */

#define LOW_MAX_WINDOWS    20u
#define LOW_POOL_SLOTS     4u /* a ring of four: at most three pooled */
#define LOW_ACCEPT_WAIT_MS 30000u
#define LOW_MUTEX_WAIT_MS  10000u
#define LOW_THREAD_STACK   1024000u
#define LOW_QUEUE_SIZE     1500

/* ---- The programming interface ---- */

/* Starts a window, or hands over a ready one from the pool when x, y, cx
 * and cy are all 0. 0 when a window was handed over or its creation started
 * (the result message follows); otherwise the code, also in ulRC, and no
 * message follows. */
KQZAPI ULONG Qx3LibObjCreateWin(SIMSESSION *hSession, HWND hwndRequester, const char *pszUserID, USHORT x, USHORT y,
                                USHORT cx, USHORT cy, USHORT usShowState, USHORT usResultMsg, RCSTRUCT *pRC);

/* Asks a window to open an item. 0 when posted (for another process: taken
 * over); 101 or 118, also in ulRC, and no message follows. */
KQZAPI ULONG Qx3LibObjOpenObject(SIMSESSION *hSession, HWND hwndRequester, HWND hwndLow, const LOWITEM *pItem,
                                 USHORT usOptions, USHORT usViewState, USHORT usNoteState, USHORT usIndexState,
                                 USHORT usExtraWord, ULONG fNextItem, ULONG ulRequestFlags, ULONG ulResultMsg,
                                 RCSTRUCT *pRC);

/* Asks a window to close an item (17 bytes of pszItemID are copied; a null
 * id closes whatever the window shows). */
KQZAPI ULONG Qx3LibObjCloseObject(SIMSESSION *hSession, HWND hwndRequester, HWND hwndLow, const char *pszItemID,
                                  ULONG ulResultMsg, RCSTRUCT *pRC);

/* A requester in another process: mp2 of its result message is the id of
 * the block that holds the result; copies it into *pRC (ulParam2 then
 * points at pRC's own copy of the item id, kept until the next call on the
 * same thread) and frees the block. 0, or 118 for an id that holds no result
 * of this caller's. */
KQZAPI ULONG Qx3LibObjTakeResult(ULONG ulBlockId, RCSTRUCT *pRC);

/* Shows the message for a result code: 101 → 6505, 108 → 2528, 117 → 2526,
 * 119 → 6617. 0 when shown or needing none (0 to 99 and 113), 1 otherwise. */
KQZAPI ULONG LibObjDisplayOpenError(HWND hwndOwner, ULONG ulCode);

/* The pool window: created with count creations started; 0 when one existed
 * or it could not be made. LowMgrQueryWindow: 0 none, (HWND)-1 unusable. */
KQZAPI HWND LowMgrCreateWindow(SIMSESSION *hSession, HAB hab, const char *pszUserID, USHORT usCount, ULONG *pulError);
KQZAPI HWND LowMgrQueryWindow(void);
KQZAPI MRESULT LowMgrWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

KQZAPI MRESULT LibObjMgrWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT LowFrameWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT OpenFailDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* 1 when the privilege string is present and grants usPrivilege, else 0. */
KQZAPI ULONG LowCheckAccessControl(const char *pszPrivString, USHORT usPrivilege);
/* The window's request flag bits. */
KQZAPI ULONG LowQueryDisableFlag(HWND hwndLow);
/* Stores busy in the frame's first window word; while set the frame
 * discards mouse input over the client and the menu. Returns 1. */
KQZAPI ULONG LowSetFrameBusy(HWND hwndLow, USHORT usBusy);

/* The access-violation list: items a command could not act on. Add: 1 when
 * the item was passed to the list (created at the first item, *phwndList 0
 * before it). Show: 0 when there is no list, else 1; mode 1 waits until the
 * user closes it; *phwndList is 0 afterwards. */
KQZAPI ULONG LowAddAccessViol(SIMSESSION *hSession, HWND hwndOwner, HWND *phwndList, const char *pszItemID);
KQZAPI ULONG LowShowAccessViol(HWND *phwndList, ULONG ulMode);

/* What the viewer ring reads of a window to place it and its panes: the
 * kind of object, the options and note level of its open, its request flag
 * bits, the view window's frame and, per pane, its window, its frame (the
 * index form's is its form window's), its display state (LOW_DISPLAY_*) and
 * the place the window keeps for it. */
typedef struct LOWRINGPANE {
    HWND hwnd;
    HWND hwndFrame;
    USHORT usDisplay;
    SWP swp;
} LOWRINGPANE;
typedef struct LOWRINGDATA {
    USHORT usObjType;
    USHORT usOptions;
    USHORT usNoteLevel;
    ULONG ulRequestFlags;
    HWND hwndViewFrame;
    LOWRINGPANE aPanes[LOW_PANES];
} LOWRINGDATA;
/* 1 with the record filled, 0 for a window without window data. */
KQZAPI ULONG LowQueryRingData(HWND hwndLow, LOWRINGDATA *pData);
/* Keeps a pane's new place after the ring moved it; 0 for no such pane. */
KQZAPI ULONG LowSetPanePlace(HWND hwndLow, USHORT usPane, const SWP *pswp);
/* An item's display name (its class's naming attribute, else its id), cut
 * to cb - 1 bytes on a character boundary. 0, or 1 when there is none. */
KQZAPI ULONG LowQueryItemName(SIMSESSION *hSession, const char *pszItemID, char *pszName, ULONG cb);

KQZ_END_C

#endif
