/*
 * The entries of the client's component modules that the main program, the
 * configuration store and the MDI frames call: the selection manager's flag (KQZOTC), the view window's handler list
 * (KQZOVW), the viewer ring (KQZORM), the search container (KQZOSRAD), the
 * work-basket window (KQZOWB), the print-profile container (KQZOPMCM), import
 * and mail (KQZOIM, KQZOMM), scanning (KQZOSM, KQZOSMCM) and the
 * library object window's frame procedure (KQZOLW).
 */
#ifndef KQZCOMPONENTS_H
#define KQZCOMPONENTS_H

#include "kqzfmrec.h"
#include "kqzmdv.h" /* KQZORM: the viewer ring */
#include "kqzolw.h" /* the library object window's own entries, LowFrameWinProc among them */
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* KQZOTC: set by the main program when its close check begins. */
KQZAPI extern ULONG _fMainContainerBeingClosed;

/* KQZOVW: the content-class handler list the view window fetched, 0 while none. */
KQZAPI extern void *pCCSHandler;

/* KQZOSRAD: the search container. */
typedef struct SRSTARTBLOCK {
    HAB hab;
    HMODULE hmodResource;
    HWND hwndHelp;
    char szPrivString[401];
} SRSTARTBLOCK;
KQZAPI ULONG SRInitialize(SIMSESSION *hSession, HMODULE hmodResource);
KQZAPI ULONG StartFileroom(SIMSESSION *hSession, HWND hwndOwner, const char *pszUserID, ULONG fIconView,
                           SRSTARTBLOCK *pStart, RCSTRUCT *pRC);
KQZAPI ULONG SRFree(SIMSESSION *hSession);
#define SR_RC_WINDOW 6511u

/* KQZOWB: the work-basket window. 0 created, 30001 existed already, 30002 a
 * window-system step or the lock failed, 5001 no memory. */
KQZAPI ULONG StartWorkbasketContainer(SIMSESSION *hSession, HWND hwndOwner, HWND *phwndFrame, const char *pszUserID,
                                      const char *pszPrivString, ULONG ulOpenMode);
#define WB_RC_EXISTS 30001u
#define WB_RC_FAILED 30002u

/* KQZOPMCM: the print-profile container. */
KQZAPI ULONG PMContainer(SIMSESSION *hSession, const char *pszUserID, ULONG ulOpenMode, HWND hwndOwner,
                         ASYNCCTLSTRUCT *pNotify, RCSTRUCT *pRC);
#define PM_RC_NOT_AVAILABLE 7001u

/* KQZOIM, KQZOMM: import and mail requests. */
KQZAPI ULONG Qx3ImportFiles(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG Qx3RequestCloseImport(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG Qx3SendMailMessage(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG Qx3ReceiveMail(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG Qx3RequestCloseMail(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
#define IM_RC_START_FAILED 6916u
#define IM_RC_NOTHING_RUNS 4462u
#define IM_CLOSE_NONE      2916u
#define IM_CLOSE_PENDING   2917u
#define MM_RC_START_FAILED 6936u
#define MM_RC_NOTHING_RUNS 4477u
#define MM_CLOSE_NONE      2936u
#define MM_CLOSE_PENDING   2937u

/* KQZOSM, KQZOSMCM: scan sessions and the scan-profile container. */
KQZAPI ULONG Qx3OpenScanSession(SIMSESSION *hSession, const char *pszPrivString, ULONG ulMode, const char *psz1,
                                const char *psz2, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG Qx3RequestScanSessionClose(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG SMContainer(SIMSESSION *hSession, const char *pszUserID, ULONG ulOpenMode, HWND hwndOwner,
                         ASYNCCTLSTRUCT *pNotify, RCSTRUCT *pRC);
#define SM_RC_REFUSED      6895u
#define SM_RC_NEVER_OPENED 4441u
#define SM_CLOSE_DONE      2895u
#define SM_CLOSE_PENDING   2896u

/* The library object window's partners: a pane creator that makes no
 * window leaves its pane unseen; the companions are invisible windows. */
KQZAPI HWND VWCreateViewWindow(SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszText, HWND *phwndDspFrame,
                               void *pErrCtx);
KQZAPI HWND NfCreateNoteFormWin(SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszUserID, void *pErrCtx);
KQZAPI HWND SmCreateSelMgrWin(SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszUserID, void *pErrCtx);

/* Output of items: the ids are count consecutive 17-byte item ids (printing: kqzopm.h of KQZOPM,
 * faxing: kqzofacl.h of KQZOFACL). */
KQZAPI ULONG Qx3SendMailItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, ASYNCCTLSTRUCT *pAsync,
                              RCSTRUCT *pRC);

/* The view layouts kept for the image-services display (KQZOSM). */
KQZAPI ULONG GetViewCfgData(SIMSESSION *hSession, ULONG hDisplay, ULONG ulItem, RCSTRUCT *pRC);
KQZAPI ULONG PutViewCfgData(SIMSESSION *hSession, ULONG hDisplay, ULONG ulItem, RCSTRUCT *pRC);
#define SM_RC_NOTHING_STORED 5421u

KQZ_END_C

#endif
