/*
 * KQZOWP: the work-flow process window of a library object window.
 *
 * Every library object window makes one invisible window of class "Process"
 * as its child with WIPCreateProcessMgr. The window decides which entries of
 * the owner's process menu are enabled, shows the dialog of the command
 * chosen, and runs the command for the owner's selected items on a worker
 * thread of its own, one request at a time; when the worker ends it posts
 * the list of table-of-contents changes (WM_DM_REFRESH) to the owner, which
 * frees it.
 *
 * The request block WIPREQUEST is shared by the window and its worker: each
 * holds a reference, and the last of the two to let go frees it, so that a
 * window destroyed or force-closed while its worker still runs never pulls
 * the block or its arrays away from under the worker.
 *
 * Records stay in the process and keep their fields' order with natural
 * alignment (the client's convention, kqzfmrec.h). The header compiles as
 * C11 and as C++.
 */
#ifndef KQZOWP_H
#define KQZOWP_H

#include "kqzfmrec.h"
#include "kqzolw.h"
#include "kqz/dos_sem.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* ---- Commands (the owner sends each as a message of that number) ---- */
#define WIP_CMD_CHECKIN        15081u
#define WIP_CMD_CHECKOUT       15082u
#define WIP_CMD_FORWARD        15083u
#define WIP_CMD_SUSPEND        15084u
#define WIP_CMD_ACTIVATE       15085u
#define WIP_CMD_PRIORITY       15086u
#define WIP_CMD_REMOVEBSKT     15087u
#define WIP_CMD_STARTFLOW      15088u
#define WIP_CMD_CHANGEFLOW     15089u
#define WIP_CMD_REMOVEFLOW     15090u
#define WIP_CMD_COMPLETEFLOW   15092u
#define WIP_CMD_ACTLOG_CURRENT 15093u
#define WIP_CMD_ACTLOG_ALL     15094u

/* Menus the window answers WM_INITMENU for. */
#define WIP_MENU_PROCESS   15080u
#define WIP_MENU_PROCESS_B 15095u
#define WIP_MENU_PROCESS_C 15096u
#define WIP_MENU_ITEMS_1   15120u
#define WIP_MENU_ITEMS_3   15122u

/* Private messages of the process window. */
#define WM_WIP_INVALIDUID 6137u
#define WM_WIP_MENUERROR  6139u

/* The priority that means "none chosen: every item keeps its own". */
#define WIP_PRIORITY_NONE 60000u
#define WIP_PRIORITY_MIN  1u
#define WIP_PRIORITY_MAX  31999u

/* Dialog options. */
#define WIP_OPT_CHECKIN  0x0001u
#define WIP_OPT_ACTIVATE 0x0002u
#define WIP_OPT_TOFIRST  0x0004u /* change of work flow: into the new flow's first work basket */
#define WIP_OPT_REMOVEWB 0x0008u

/* Item status word bits. */
#define WIP_ST_FREE       0x01u /* nobody has it checked out */
#define WIP_ST_CHECKEDOUT 0x02u
#define WIP_ST_ONROUTE    0x04u /* on a work-flow route */
#define WIP_ST_ACTIVE     0x08u /* not suspended */
#define WIP_ST_SUSPENDED  0x10u
#define WIP_ST_DOCUMENT   0x20u
#define WIP_ST_FLOWDONE   0x40u /* its work flow is over or was left (status 1, 4 or 8) */
#define WIP_ST_INWORKBSKT 0x80u

#define WIP_USERID_SIZE 9 /* 8 characters and a NUL */

/* Result classes of the services and the commands' item steps. */
#define WIP_RC_DONE    0u
#define WIP_RC_FAILED  1u
#define WIP_RC_SKIP    2u
#define WIP_RC_STOP    3u
#define WIP_RC_GONE    7u
#define WIP_RC_CHOSEN  8u /* the overload exit chose a work basket */
#define WIP_RC_CHANGED 9u /* the forward dialog turned the request into another command */
#define WIP_RC_BUSY    10u
#define WIP_RC_YES     13u
#define WIP_RC_NO      14u
#define WIP_RC_ACCESS  15u

/* The request block: one per process window. The first five fields are
 * the owner's answer to WM_DM_QUERYUIDS; from the answer on, the block owns
 * the three arrays. */
typedef struct WIPREQUEST {
    DMUIDLIST sel;
    UID uidTarget;     /* destination chosen in a dialog or by a user exit */
    UID uidWindowWB;   /* the work basket the owner shows or was opened from; null when none */
    UID uidCurrentWF;  /* the single item's work flow, when the user may use it */
    UID uidItemWB;     /* the work basket named in the single item's snapshot */
    USHORT usPriority; /* WIP_PRIORITY_NONE: none chosen */
    USHORT fsOptions;  /* WIP_OPT_* */
    UID uidChosenWF;
    void *pSuspend;                 /* owned by the suspend dialogs */
    USHORT *pusStatus;              /* sel.usCount status words, WIP_ST_* */
    char szUserId[WIP_USERID_SIZE]; /* upper-cased */
    USHORT fsCombined;              /* OR of the status words */
    char (*pCheckedOutBy)[WIP_USERID_SIZE];
    HWND hwndOwner;
    HWND hwndSelf;
    USHORT usCommand;
    USHORT *pusClasses;
    HAB hab;
    SHORT sBusy;     /* the worker (0 or 1) plus activity logs still loading */
    HMTX hmtxCancel; /* held by the window thread while a request runs */
    USHORT usFailedLogs;
    BOOL32 fAdmin;             /* may check in what another user holds */
    SIMSESSION *hSession;      /* the transaction's handle while one is open */
    SIMSESSION *hSavedSession; /* the session while a transaction is open; 0 when none */
    USHORT usSuspend1, usSuspend2;
    ULONG ulRefs; /* the window's and the worker's hold */
} WIPREQUEST;

/* The record both work-basket exits get by value (72 bytes in its packed
 * 32-bit form). It is laid out as the client base's overload record
 * (OVERLOADEXITDATA, kqzauux.h): the session, then in the 42 reserved bytes
 * the item, the work basket and the index form's 8 bytes, then in the text
 * the user id, the index form's 13 bytes and 4 bytes kept zero (an address
 * of this process does not fit them: the index form's attribute entries are
 * not passed on). Overload exits are called through the client base's
 * calling sequence (PFNOVERLOADEXIT) with this record. */
typedef struct WBUSEREXITDATA {
    SIMSESSION *hSession;
    UID uidItem;       /* with exactly one item selected */
    UID uidWorkBasket; /* reasons 3 and 4: the chosen work flow; else what the index form gave */
    UCHAR abForm1[8];  /* the index form's, else zeros */
    char szUserId[WIP_USERID_SIZE];
    UCHAR abForm2[13]; /* the index form's, else zeros */
    UCHAR abAttrs[4];  /* zero */
} WBUSEREXITDATA;
#define WBUSEREXITDATA_STRUCT 72u

/* Reasons passed to the exits. */
#define WIP_REASON_FORWARD    2u
#define WIP_REASON_STARTFLOW  3u
#define WIP_REASON_CHANGEFLOW 4u

/* The next-work-basket exit of an index class: owner, reason, number of
 * selected items, the item ids (17 bytes each), the record, the work basket
 * proposed (in, a null id when none) and to use (out), the caller's value,
 * and the go-on flag (preset to 1). 0 on success. */
typedef USHORT (*PFNWIPNEXTWBEXIT)(HWND hwndOwner, USHORT usReason, USHORT usItems, const char *pItemIds,
                                   WBUSEREXITDATA data, char *pszWorkBasket, ULONG *pulCallerValue, ULONG *pfGoOn);
#define WIP_NEXTWB_EXIT_KIND 4u /* UxLoadUserExit kind of the class exit */

/* ---- Entries ---- */

/* The process window of a library object window's client, or 0 (logged).
 * pErrCtx, when set, receives the error-log handle of a failing call. */
KQZAPI HWND WIPCreateProcessMgr(SIMSESSION *hSession, HWND hwndParent, const char *pszUserID, void *pErrCtx);
KQZAPI MRESULT ProcessWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* The client of an item's activity-log window (class "ActivityLog"). */
KQZAPI MRESULT ActLogWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WIPForwardDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WIPRemoveBsktDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WIPSetPriorityDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WIPStartFlowDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WIPChangeFlowDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WIPRemoveFlowDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Suspend: the document dialog when some selected item is a document, else the folder dialog. */
KQZAPI MRESULT WIPPendDocDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WIPPendFldDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- For the tests ---- */

/* What the commands' library calls and waits go through. wait: the pause
 * before a retry (default: sleep). before: asked before each library call
 * of an item step, with the call's name and the item; a non-zero answer is
 * taken as that call's code and the call is not made (default: none). */
typedef struct WIPTESTHOOKS {
    void (*wait)(ULONG ulMs);
    LONG (*before)(const char *pszCall, const char *pszItemId);
} WIPTESTHOOKS;
/* Sets the hooks (null: the defaults again). */
KQZAPI void WIPSetTestHooks(const WIPTESTHOOKS *pHooks);
/* How many request blocks exist in the process now. */
KQZAPI ULONG WIPQueryBlockCount(void);

KQZ_END_C

#endif
