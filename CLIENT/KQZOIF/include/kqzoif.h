/*
 * KQZOIF: the index form, pane 2 of a library object window. It shows the
 * index values of the one document or folder the window holds in a form of
 * the form manager (field 0 the document class, fields 1 to n the
 * attributes of the current view), lets the user change them and the
 * item's class, and stores them back when the window saves: values are
 * checked first and every problem is listed in the pane's error window
 * before anything is stored. After the values are stored the item's work
 * flow is started or ended as its class is configured, and a class with a
 * folder key files the item into the folders whose key matches (offering to
 * create one when none does).
 *
 * The library object window binds IFCreateIndexFormWin by name and talks to
 * the pane through the document-manager messages of kqzolw.h; the pane's own
 * messages are below.
 *
 * Sites attach code through the user exits below, named by module and entry
 * in the client settings (group 3300, items 3313, 3319 and 3317, keyed by
 * index class; group 3600 item 3630, keyed by work basket). An exit gets the
 * item's record: its head travels as the 32-bit words of its packed form
 * (UXHEAD_WORDS words for offsets 0 to 63, then the word holding the version
 * and the entry count), followed by the address of the attribute entries.
 * The session handle does not fit a word of that form: word 0 is 0, and an
 * exit that needs a session logs on itself. Records stay in the process and
 * keep the client's natural alignment.
 */
#ifndef KQZOIF_H
#define KQZOIF_H

#include "kqzfmrec.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* The pane's messages (WM_USER + 10001 onward). */
#define WM_IFM_NEWFOLDERWIN     14097u /* mp1 result code, mp2 the 44-byte RCSTRUCT of the new folder */
#define WM_IFM_NEWFOLDEROPEN    14098u /* mp1 result code, mp2 the same record */
#define WM_IFM_SAVEDONE         14099u
#define WM_IFM_ERRFOCUS         14100u
#define WM_IFM_SETFOCUSONE      14101u
#define WM_IFM_QUERYVIEW        14102u /* answers the current view id */
#define WM_IFM_ASYNCOPENSUCCESS 14103u
#define WM_IFM_ASYNCOPENFAILED  14104u
#define WM_IFM_QUERYCLASS       14105u /* answers the current index class */

/* Window classes of the pane and of its error window. */
#define IF_CLASS_PANE   "IndexForm"
#define IF_CLASS_ERRORS "IndexErrors"
/* The error window's list (a read-only multi-line edit window). */
#define IF_ID_ERRLIST 10020u

/* Dialogs: no matching key folder, and the window for a new folder. */
#define IF_DLG_NOMATCH      10000u
#define IF_DID_NOMATCH_TEXT 10001u
#define IF_DID_CREATE       10002u
#define IF_DID_CREATE_SHOW  10003u
#define IF_DID_NO_FOLDER    10004u
#define IF_DLG_SELECTLOW    16600u
#define IF_DID_NEW_WINDOW   16601u
#define IF_DID_WINDOW_LIST  16603u

/* Creates the pane (invisible; the form is built when an object opens). */
KQZAPI HWND IFCreateIndexFormWin(SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszUserID, void *pErrCtx);
KQZAPI MRESULT SelectLowDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT FolderNoMatchDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* ---- the exit record -------------------------------------------------- */

/* One attribute of the item (14 bytes in its packed form). */
typedef struct UXATTRENTRY {
    USHORT usAttrId;
    USHORT usType;   /* the field's type on the form */
    USHORT usLength; /* the attribute's maximum length; a new folder's: the value's length */
    ULONG fRequired;
    char *pszValue; /* display form; 0 for an attribute not on the form */
} UXATTRENTRY;

#define UX_ITEMID_SIZE 17
#define UX_USERID_SIZE 9
#define UX_VERSION     2
/* The head: 72 bytes in its packed form. */
typedef struct UXITEMSTRUCT {
    SIMSESSION *hSession;
    char achItemID[UX_ITEMID_SIZE];
    char achWorkBasketID[UX_ITEMID_SIZE]; /* the item's work basket; a new folder's: the configured work flow */
    ULONG fNoIndex;
    USHORT usStoredClass;
    USHORT usIndexClass;
    char szUserID[UX_USERID_SIZE];
    char szCreatorID[UX_USERID_SIZE];
    USHORT usVersion; /* UX_VERSION */
    USHORT usCount;
    UXATTRENTRY *pEntries;
} UXITEMSTRUCT;

/* The words of the packed head before the version and count word. */
#define UXHEAD_WORDS 16

/* The save-record exit: may change the values in place (within each field's
 * limit) and answer messages: *ppszMessages a list of texts, each ended by a
 * zero, the list ended by an empty text, and *ppusAttrIds one attribute id
 * per message; both blocks of the client allocator, freed by the pane. 0 lets
 * the save go on (the messages fail it). */
typedef USHORT (*PFNUXSAVERECORD)(HWND hwnd, ULONG w0, ULONG w1, ULONG w2, ULONG w3, ULONG w4, ULONG w5, ULONG w6,
                                  ULONG w7, ULONG w8, ULONG w9, ULONG w10, ULONG w11, ULONG w12, ULONG w13, ULONG w14,
                                  ULONG w15, ULONG ulCountWord, UXATTRENTRY *pEntries, char **ppszMessages,
                                  USHORT **ppusAttrIds);
/* The storage-group exit: clears *pfChange to keep the item's parts where
 * they are after a class change. */
typedef USHORT (*PFNUXSTGGROUP)(HWND hwnd, ULONG w0, ULONG w1, ULONG w2, ULONG w3, ULONG w4, ULONG w5, ULONG w6,
                                ULONG w7, ULONG w8, ULONG w9, ULONG w10, ULONG w11, ULONG w12, ULONG w13, ULONG w14,
                                ULONG w15, ULONG ulCountWord, UXATTRENTRY *pEntries, ULONG *pfChange);
/* The automatic work-flow exit: pszFlow (17 bytes) holds the configured
 * flow and receives the one to start (empty or seventeen "0": none);
 * pszWorkBasket (17 bytes) receives the basket to start in (seventeen "0":
 * the flow's first). */
typedef USHORT (*PFNUXAUTOWIP)(HWND hwnd, const char *pszItemId, ULONG w0, ULONG w1, ULONG w2, ULONG w3, ULONG w4,
                               ULONG w5, ULONG w6, ULONG w7, ULONG w8, ULONG w9, ULONG w10, ULONG w11, ULONG w12,
                               ULONG w13, ULONG w14, ULONG w15, ULONG ulCountWord, UXATTRENTRY *pEntries, char *pszFlow,
                               char *pszWorkBasket);
/* The overload exit is the client base's (PFNOVERLOADEXIT of kqzauux.h). */

KQZ_END_C

#endif
