/*
 * The print module's request record and the names its parts share.
 *
 * One PMDATA lives per print request. The entry point allocates it and hands
 * it to the request's manager thread, which owns it from then on and frees it
 * at its end. The print dialog, the progress window and the print thread read
 * and write the same record: it is the whole hand-over between them, in
 * memory only (it never crosses a process or reaches a file).
 *
 * The threads of a request share the record without a lock. Each flag is
 * written by one side and read by the other as a whole 32-bit value; the
 * flags that cross threads while both run are atomics for that reason. The
 * dialog fills the option fields before the print thread exists.
 *
 * The print-thread side (the print thread and the progress window) provides
 * the entries declared at the end; the manager calls them on its own thread.
 */
#ifndef KQZPMDATA_H
#define KQZPMDATA_H

#include "kqzfmrec.h"

#include "kqz/dos_base.h"
#include "kqz/win_base.h"

#include <atomic>
#include <cstdint>

/* ---- Window messages of a print request ---- */
#define WM_PM_SELECTFROM    26001u /* dialog: select the first-page field's text and focus it */
#define WM_PM_POPNAMECHANGE 26002u /* dialog: the adjusted profile's new name (mp1: image-services memory) */
#define WM_PM_INIT2         26003u /* dialog: second half of its initialisation */
#define WM_PM_REQUESTCLOSE  26000u /* manager window: the request is asked to end */
#define WM_PM_PRINTDONE     26021u /* manager window: the print thread has ended */

/* ---- Answer codes of the request modules (ulParam1) ---- */
#define PM_ANSWER_NONE_RUNNING 9001u /* no request running; the caller may close at once */
#define PM_ANSWER_CLOSE_ASKED  9002u /* close asked; the waiter's message will follow */
#define PM_ANSWER_NO_MESSAGE   9003u /* request accepted; no completion message will follow */
#define PM_ANSWER_MESSAGE      9004u /* request accepted; a completion message will follow (never from print) */

/* ---- Result codes ---- */
#define PM_RC_NO_ITEMS        3040u /* count 0 */
#define PM_RC_NULL_LIST       6238u /* null id list */
#define PM_RC_NO_MEMORY       5001u
#define PM_RC_WINDOW_SYSTEM   6500u
#define PM_RC_NO_PROGRESS_WIN 6502u
#define PM_RC_WINDOW          6511u
#define PM_RC_NO_THREAD       6516u
#define PM_RC_NO_PROFILES     6852u
#define PM_RC_NOT_STORED      5421u /* configuration value never stored */
#define PM_RC_PROFILE_EMPTY   18u   /* the profile box is empty */
#define PM_RC_PROFILE_UNKNOWN 19u   /* the profile box's text names no entry */

/* ---- Windows, dialogs and their controls ---- */
#define PM_CLASS_MANAGER "PrintManager"
#define PM_ID_MANAGER    26100u /* the request's object window */

#define PM_DLG_PRINT          26105u
#define PM_ICON_PRINT         26107u
#define PM_ID_IMAGES          26110u
#define PM_ID_PAGE_CURRENT    26111u
#define PM_ID_PAGE_ALL        26112u
#define PM_ID_PAGE_RANGE      26113u
#define PM_ID_FIRST_LABEL     26114u
#define PM_ID_FIRST_PAGE      26115u
#define PM_ID_LAST_LABEL      26116u
#define PM_ID_LAST_PAGE       26117u
#define PM_ID_INDEX_DATA      26118u
#define PM_ID_NOTES           26119u
#define PM_ID_HISTORY         26120u
#define PM_ID_FOLDER_TOC      26121u
#define PM_ID_FOLDER_CONTENTS 26122u
#define PM_ID_ANNOTATIONS     26123u
#define PM_ID_PROFILES        26125u
#define PM_ID_PRINT           26126u
#define PM_ID_SET_OPTIONS     26127u
#define PM_ID_CLEAR           26128u
#define PM_ID_CANCEL          26129u
#define PM_ID_HISTORY_1       26132u
#define PM_ID_HISTORY_2       26133u
#define PM_ID_ANNOT_KIND_A    26134u
#define PM_ID_ANNOT_KIND_B    26135u
#define PM_ID_ANNOT_CHOICE_1  26136u
#define PM_ID_ANNOT_CHOICE_2  26137u

#define PM_DLG_PROGRESS          26104u
#define PM_ICON_PROGRESS         26108u
#define PM_ID_PROGRESS_CANCEL    26141u
#define PM_ID_PROGRESS_HIDE      26143u
#define PM_ID_PROGRESS_STOP      26144u
#define PM_ID_PROGRESS_SLIDER    26145u
#define PM_ID_PROGRESS_ITEM      26146u
#define PM_ID_PROGRESS_DOTS      26147u
#define PM_ID_PROGRESS_PROFILE   26148u
#define PM_ID_PROGRESS_PROF_TEXT 26149u

/* Window numbers of the saved positions (configuration item 3007). */
#define PM_WINKEY_DIALOG   36u
#define PM_WINKEY_PROGRESS 37u

/* ---- Values of the record ---- */
#define PM_KIND_ITEMS     1 /* Qx3PrintItems */
#define PM_KIND_OPEN_ITEM 2 /* Qx3PrintOpenItem */

#define PM_PAGES_CURRENT 1
#define PM_PAGES_ALL     2
#define PM_PAGES_RANGE   3

#define PM_UID_SIZE          17u
#define PM_PROFILE_NAME_SIZE 256u
#define PM_THREAD_STACK      1048576u

struct OUTPUTITEM;    /* an item after folder decomposition */
struct ASCIISNAPSHOT; /* an item's text snapshot */

/* The request record, in the order of its fields. */
struct PMDATA {
    SIMSESSION *hSession;               /* the caller's library session */
    char *pItemList;                    /* usItemCount x 17-byte item ids, the module's own copy */
    char szOpenItem[PM_UID_SIZE];       /* open-item requests: the open document */
    OUTPUTITEM *pOutputList;            /* print thread: items after decomposition */
    ASCIISNAPSHOT *pCurrentSnap;        /* print thread: snapshot of the item being prepared */
    USHORT usOutputCount;               /* entries of the output list */
    USHORT usItemCount;                 /* ids in the item list (1 for an open item) */
    SHORT sRequestKind;                 /* PM_KIND_* */
    USHORT usProgressPos;               /* items of the output list already prepared */
    USHORT usFirstPage, usLastPage;     /* page range typed in the dialog; 0 = not given */
    SHORT sPageChoice;                  /* PM_PAGES_* */
    SHORT sDocCount, sFolderCount;      /* requested items of type 1 and type 2 */
    SHORT sHistoryChoice;               /* 1 or 2 */
    SHORT sAnnotChoice;                 /* 1 or 2, under annotation kind B */
    HWND hwndMgr;                       /* the "PrintManager" object window */
    std::atomic<HWND> hwndDlg;          /* the print dialog while shown, else 0 */
    HWND hwndProgress, hwndProgressCtl; /* the progress window and its slider */
    char *pProgressWork;                /* text of the counting dots */
    ULONG hWorkingSet;                  /* open item: the module's copy of the viewed document */
    ULONG hCurrentPage;                 /* open item: the viewed page inside that copy */
    HMODULE hmodResource;               /* the client resource module */
    HMQ hmqMgr, hmqPrint;               /* queues of the manager and print threads */
    HAB habMgr, habPrint;               /* anchor blocks of the manager and print threads */
    HEV hevStop;                        /* created posted; the print thread waits on it after each item */
    ULONG ulProgressTimer;              /* timer of the progress window */
    std::atomic<ULONG> fPrinting;       /* set when the print thread starts, cleared at its end */
    std::atomic<ULONG> fStopRequested;  /* close request or progress Cancel: end at the next check */
    ULONG fImages, fIndexData, fNotes, fHistory, fFolderTOC, fFolderContents, fAnnotations, fAnnotKindA,
        fAnnotKindB;                          /* the dialog's print options, 0 or 1 */
    std::atomic<ULONG> fCancelInProgress;     /* a confirmed Stop: drop the current item */
    ULONG fPrintErrorShown, fSeparatorMade;   /* print thread's own */
    std::atomic<ULONG> fQuit;                 /* set before the manager posts its own quit */
    std::atomic<ULONG> fProgressActive;       /* set while the progress window is shown */
    char szProfileName[PM_PROFILE_NAME_SIZE]; /* the chosen print-option profile, zero-terminated */
};

/* ---- Entries of the print-thread side ---- */

/* Starts the print thread (stack PM_THREAD_STACK) with the record; 0, or
 * PM_RC_NO_THREAD. At its end the thread posts WM_PM_PRINTDONE to the
 * manager window and clears fPrinting. */
ULONG StartPrintThread(PMDATA *pPm);

/* Loads the progress window (desktop parent, manager window owner) and
 * enters it in the record; 0, or PM_RC_NO_PROGRESS_WIN. Called on the
 * manager thread, whose message loop then runs the window. */
ULONG CreateProgressWindow(PMDATA *pPm);

/* The print thread's calls of the progress window. Each does nothing while
 * fProgressActive is clear; those taking a code do nothing when it is not 0
 * and answer the code, or PM_RC_WINDOW when a control update failed. */
void Progress_EnableStop(PMDATA *pPm, ULONG fEnable);
ULONG Progress_EndCountPhase(ULONG ulRc, PMDATA *pPm);
ULONG Progress_SetCount(ULONG ulRc, PMDATA *pPm);
ULONG Progress_ShowName(ULONG ulRc, PMDATA *pPm, const char *pszName);
ULONG Progress_CountItem(ULONG ulRc, PMDATA *pPm);
void Progress_RemoveWin(PMDATA *pPm);

#endif
