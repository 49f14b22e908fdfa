/*
 * KQZOSRQF: the search query form. A form of the form manager with a class
 * row (the searchable index-class views, or all of them at once) and one row
 * per attribute of the chosen view; Search turns the typed values into the
 * library's criteria text, runs the search asynchronously behind a searching
 * dialog and opens what it found in a library object window (stand-alone
 * form) or hands it to its owner (embedded form).
 *
 * The class list and the query fields (FrmInitDocClasses, FrmBuildFields,
 * ConcatNameMne) are shared with the index form.
 *
 * The records stay in the caller's process (they hold pointers); they are
 * laid out as C lays them out. Forms are created and driven on a window
 * thread.
 */
#ifndef KQZOSRQF_H
#define KQZOSRQF_H

#include <stdint.h>

#include "kqzfmrec.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

struct FMFIELDSTRUCT;

/* The creation record: owner window, the caller's user id (at most 8
 * characters; it must stay valid while the form lives) and the session.
 * Callers may append fields of their own; the form reads none of them. */
typedef struct QFCONTEXT {
    HWND hwndOwner;
    const char *pszUserID;
    SIMSESSION *hSession;
    ULONG aulRest[9];
} QFCONTEXT;

/* hwndParent HWND_DESKTOP for a stand-alone form; usViewID 0 the last-used
 * view; pswp is read for nothing but may be null (the form opens at its own
 * place). The QueryForm window, or 0 on failure (logged). */
KQZAPI HWND QFCreateQueryFormWin(const QFCONTEXT *pContext, HWND hwndParent, USHORT usViewID, ULONG fEmbedded,
                                 const SWP *pswp, ULONG ulErrCtx);

/* Messages of the QueryForm window. */
#define WM_QFM_NOTIFY            15096
#define WM_QFM_QUERYFRAMEHWND    15097
#define WM_QFM_CLOSEFORM         15098
#define WM_QFM_QUERYDOCCLASS     15099
#define WM_QFM_QUERYSEARCHSTAT   15100
#define WM_QFM_SETFOCUSTOFORM    15101
#define WM_QFM_RESETCLASS        15102
#define WM_QFM_SETUP             15116
#define WM_QFM_OIM_REPLY         15117
#define WM_QFM_PROCESS_OIM_REPLY 15120
#define WM_FILEROOM_WIN_CREATE   15121
#define WM_FILEROOM_ITEM_OPEN    15122
#define WM_SRC_LOM_CREATED       15123

/* Codes of WM_QFM_NOTIFY (mp1). */
#define QFM_ITEMS_FOUND      0
#define QFM_CLOSE_REQUESTED  2
#define QFM_OTHER            3
#define QFM_SEARCH_NOT_RUN   5
#define QFM_SETUP_FAILED     7
#define QFM_EXIT_FAILED      5005
#define QFM_SEARCH_NO_MEMORY 5006

/* Buttons of the form. */
#define QFM_BUTTON_SEARCH  0
#define QFM_BUTTON_OPTIONS 1
#define QFM_BUTTON_CLEAR   2
#define QFM_BUTTON_CANCEL  3
#define QFM_BUTTON_HELP    4

/* mp2 of WM_QFM_NOTIFY: the receiver frees pItem and the record (XPlixFree). */
typedef struct QFMNOTIFY {
    USHORT usCount;
    char *pItem; /* a 17-byte item id, or null */
    USHORT usViewID;
    HWND hwndQueryForm;
    ULONG ulMemListRequest;
    ULONG ulReserved;
} QFMNOTIFY;

/* Search options (a 16-bit set). */
#define QF_OPT_DOCUMENTS      0x01u
#define QF_OPT_FOLDERS        0x02u
#define QF_OPT_WIP_ACTIVE     0x04u
#define QF_OPT_WIP_NEVER      0x08u
#define QF_OPT_WIP_REMOVED    0x10u
#define QF_OPT_WIP_COMPLETED  0x20u
#define QF_OPT_SUSP_ACTIVE    0x40u
#define QF_OPT_SUSP_SUSPENDED 0x80u
#define QF_OPT_TYPES          0x03u
#define QF_OPT_WIP            0x3Cu
#define QF_OPT_SUSPEND        0xC0u

/* ---- document classes and query fields -------------------------------- */

#define FRM_NAME_SIZE      254
#define FRM_TEXT_SIZE      64 /* ConcatNameMne's destination, a display text */
#define FRM_SHORT_SIZE     33 /* mnemonic and view name */
#define FRM_ALL_CLASSES    0xFFFFu
#define FRM_SYSCLASS_COUNT 6

/* One searchable view. */
typedef struct DOCCLASSENTRY {
    USHORT usViewID; /* FRM_ALL_CLASSES for the all-classes entry */
    USHORT usClassID;
    char szMnemonic[FRM_SHORT_SIZE];
    char szViewName[FRM_SHORT_SIZE];
    char szDisplay[FRM_TEXT_SIZE];
    ULONG fPriv155;
} DOCCLASSENTRY;

/* One attribute of a view. */
typedef struct FRMATTRENTRY {
    USHORT usAttrId;
    USHORT usAttrType;
    SHORT sFieldPos; /* index in the field definitions, -1 while it has none */
    USHORT usMaxLen;
    ULONG fFlags; /* the view's required flag */
} FRMATTRENTRY;

/* The class block a caller keeps in its window data. */
typedef struct FRMCLASSINFO {
    USHORT usCallerWord;
    char szName[FRM_NAME_SIZE];
    SHORT sClassCount;
    DOCCLASSENTRY *pClassTable; /* the caller's copy; the caller frees it (XPlixFree) */
    USHORT usViewID;
    const char *pszOwnerData;
    FRMATTRENTRY *pAttrs; /* the caller frees it (XPlixFree) */
    SHORT sAttrCount;
    struct FMFIELDSTRUCT *pFields; /* the caller frees it (XPlixFree) */
    SHORT sFieldCount;
    USHORT ausSysClass[FRM_SYSCLASS_COUNT];
} FRMCLASSINFO;

/* 1 on success, 0 on failure (logged). */
KQZAPI ULONG FrmInitDocClasses(SIMSESSION *hSession, FRMCLASSINFO *pInfo, ULONG ulReserved);
KQZAPI ULONG FrmBuildFields(SIMSESSION *hSession, FRMCLASSINFO *pInfo, ULONG ulReserved);
/* "name (mnemonic)" into FRM_TEXT_SIZE bytes, the mnemonic cut to fit. */
KQZAPI void ConcatNameMne(char *pszDest, const char *pszName, const char *pszMnemonic);

KQZ_END_C

#endif
