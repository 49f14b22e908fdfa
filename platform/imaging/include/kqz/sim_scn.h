/*
 * Imaging layer: scanning and scan profiles (module DorvS).
 *
 * Scanners are found and driven through SANE: the devices SANE lists
 * (sane_get_devices) are opened by name, their options (mode, depth,
 * resolution, source, scan area) are shown in the layer's own dialogs as
 * SANE describes them, and frames are read with sane_read on the thread that
 * called the scan. Pages go into the working set of the display window the
 * caller names as they come: every batch a scan starts (one press of Scan;
 * with a document feeder every sheet it holds) becomes one new document of
 * that working set, each frame one page of it, bilevel, grey or colour as
 * scanned, with the resolution the scanner reports.
 *
 * A scanner is outside input. Parameters that do not fit together, a frame
 * format the layer does not know, or a page above the layer's page limits
 * (a side of 20 000 pixels or more, more than 512 MiB decoded; a hand
 * scanner's page of unknown length is read to its end within them) end that
 * page: the pages before it stay. A SANE status other than success or end of
 * frame ends the batch, is shown by the scan dialog with SANE's own text and
 * is kept for SimScnQueryStatus; a device that went away is closed and looked
 * for again at the next scan.
 *
 * A scan profile is a named set of SANE option values for one device, kept as
 * a file of its own in the root's folder IMAGING/SCANPROF (owner-only; the
 * format is the README's). A profile file is read as an installation file and
 * checked field by field: one that does not pass is listed as not usable
 * (SIMSCNDTP without SIMSCN_DTP_USABLE) and never applied. Profile names are
 * 1 to SIMSCN_NAME_MAX bytes of UTF-8 without a path character ("/", "\",
 * ":"), without a control character and not "." or "..".
 *
 * Callers find the entries by name in the module "DorvS" (DosLoadModule,
 * DosQueryProcAddr). Every call ends with the caller's return-code record
 * (SIMRCHEAD of kqz/sim_ops.h: its size SIM_RC_STRUCT, then the code) and
 * returns its code. The scans and the profile dialogs run modal windows of
 * the calling thread, which must have a message queue of the window layer;
 * SimScnTerminateScan, SimScnQueryStatus and the profile calls without a
 * dialog may be called from any thread. Blocks handed out come from
 * SimOpsAllocMem of DorvENV and go back with SimOpsFreeMem.
 *
 * The scan codes 7061 to 7067 are this module's own: a failure of a
 * working-set call inside a scan is answered as SIMSCN_RC_WS_FAILED, never
 * with DorvWS's code of the same number.
 */
#ifndef KQZ_SIM_SCN_H
#define KQZ_SIM_SCN_H

#include "kqz/dos_base.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_ops.h"

#include <stddef.h>
#include <stdint.h>

KQZ_BEGIN_C

/* The module and the names of its entries. */
#define SIM_SCN_MODULE          "DorvS"
#define SIM_ENTRY_SCNBASIC      "SimScnBasicScan"
#define SIM_ENTRY_SCNADVANCED   "SimScnAdvancedScan"
#define SIM_ENTRY_SCNTERMINATE  "SimScnTerminateScan"
#define SIM_ENTRY_SCNQUERYDTP   "SimScnQueryDTP"
#define SIM_ENTRY_SCNCREATEDTP  "SimScnCreateDTP"
#define SIM_ENTRY_SCNADJUSTDTP  "SimScnAdjustDTP"
#define SIM_ENTRY_SCNCOPYDTP    "SimScnCopyDTP"
#define SIM_ENTRY_SCNRENAMEDTP  "SimScnRenameDTP"
#define SIM_ENTRY_SCNDELETEDTP  "SimScnDeleteDTP"
#define SIM_ENTRY_SCNQUERYSTATE "SimScnQueryStatus"

/* Codes of the module (besides SIM_RC_* of kqz/sim_ops.h). */
#define SIMSCN_RC_DOC_FINISHED 7007u /* advanced: the person ended the document (Document done) */
#define SIMSCN_RC_NO_SCANNER   7009u /* no scanner is found, or not the profile's device */
#define SIMSCN_RC_SCANNER_GONE \
    7010u /* the scanner went away or cannot be opened; it is closed and found again next time */
#define SIMSCN_RC_CANCELLED       7032u /* the person cancelled a profile dialog */
#define SIMSCN_RC_ENDED           7033u /* the person ended scanning (or SimScnTerminateScan did) */
#define SIMSCN_RC_DOC_ENDED       7061u /* advanced: scanning ended with a document that has pages: keep it? */
#define SIMSCN_RC_DOC_DISCARDED   7062u /* advanced: the person discarded the document */
#define SIMSCN_RC_PROFILE_MISSING 7064u /* advanced: no profile of the name given */
#define SIMSCN_RC_PROFILE_CHOSEN  7065u /* advanced: the person chose another profile (pszProfile of the result) */
#define SIMSCN_RC_PROFILE_REFUSED 7067u /* advanced: the profile chosen cannot be used (pszProfile of the result) */
#define SIMSCN_RC_PROFILE_UNUSABLE \
    7128u                             /* advanced: the profile named is damaged, or its values do not fit its device */
#define SIMSCN_RC_BAD_NAME      7180u /* a profile name that is empty, too long or holds a path or control character */
#define SIMSCN_RC_NO_PROFILE    7181u /* no profile of that name */
#define SIMSCN_RC_RENAME_EXISTS 7182u /* a rename to a name that is taken */
#define SIMSCN_RC_PROFILE_IO    7183u /* the profile folder or a profile file cannot be read or written */
#define SIMSCN_RC_COPY_EXISTS   7184u /* a copy to a name that is taken */
#define SIMSCN_RC_PAGE_REFUSED \
    7237u /* a page was refused (parameters, frame format, page limits): the pages before stay */
#define SIMSCN_RC_SCANNER_FAILED 7238u /* the scanner answered a SANE status: SimScnQueryStatus gives its text */
#define SIMSCN_RC_WS_FAILED      7239u /* a working-set call of the scan failed */
#define SIMSCN_RC_BUSY           7240u /* a scan runs already on this display */
#define SIMSCN_RC_NO_DIALOG      7241u /* the dialog cannot be shown (no window system on this thread) */

/* The longest profile name, in bytes (its buffers are one byte more). */
#define SIMSCN_NAME_MAX 255u
#define SIMSCN_NAME_BUF 256u

/* The scan result record of SimScnAdvancedScan: ulStruct is set to SIMSCN_RESULT_SIZE
 * by the caller before scanning (the system's size; on this platform the pointer is
 * widened, so sizeof is larger). pszProfile points into the module's memory and stays
 * valid until the next scan call of the thread. */
typedef struct SIMSCNRESULT {
    ULONG ulStruct;         /* SIMSCN_RESULT_SIZE */
    ULONG ulPages;          /* pages of hDocument */
    ULONG ulSaneStatus;     /* the last SANE status of the scan (0 good) */
    ULONG ulReserved;       /* 0 */
    const char *pszProfile; /* SIMSCN_RC_PROFILE_CHOSEN, SIMSCN_RC_PROFILE_REFUSED: the profile's name */
    ULONG hDocument;        /* the working-set document the result is about (0: none) */
} SIMSCNRESULT;
#define SIMSCN_RESULT_SIZE 24u

/* One entry of SimScnQueryDTP's list: 272 bytes, the name at byte 4. */
typedef struct SIMSCNDTP {
    ULONG ulFlags;                /* SIMSCN_DTP_* */
    char szName[SIMSCN_NAME_BUF]; /* zero-terminated */
    ULONG ulVersion;              /* the profile file's version (0 when it could not be read) */
    ULONG ulReserved[2];
} SIMSCNDTP;
#define SIMSCN_DTP_SIZE   272u
#define SIMSCN_DTP_USABLE 1u /* the file passed every check; without it the profile is never applied */

/* SimScnQueryStatus: the last status a scan of this process met. */
#define SIMSCN_TEXT_MAX 256u
typedef struct SIMSCNSTATUS {
    ULONG ulStruct;                 /* sizeof(SIMSCNSTATUS) */
    ULONG ulCode;                   /* the code of the scan call (0: none met) */
    ULONG ulSaneStatus;             /* SANE's status (0 good) */
    ULONG ulPage;                   /* the page of the batch it ended, from 1 (0: before the first) */
    char szDevice[SIMSCN_TEXT_MAX]; /* the SANE device name */
    char szText[SIMSCN_TEXT_MAX];   /* SANE's own text of the status, or the layer's reason */
} SIMSCNSTATUS;

/* ---- scans ------------------------------------------------------------------ */
/* SimScnBasicScan (display, title, 0, 0): runs the basic scan dialog (title pszTitle,
 * owned by the display's frame) until the person closes it: it lists the scanners and
 * the chosen one's options; each Scan adds one document of the batch's pages to the
 * display's working set. Returns SIMSCN_RC_ENDED when the person closed it, 0 when
 * SimScnTerminateScan ended it; a scanner status is shown in the dialog, which stays. */
typedef ULONG (*PFNSIMSCNBASICSCAN)(HSIMDSP hDsp, const char *pszTitle, ULONG ulReserved1, ULONG ulReserved2,
                                    void *pRc);
/* SimScnAdvancedScan (display, title, 0, 0, profile or null, 0, 0, 0, 0, result, 0): one
 * result per event of the advanced scan dialog, which scans with a profile into a current
 * document; called again (profile null: the one in use) it goes on. A profile name given
 * starts with that profile. Results: SIMSCN_RC_DOC_FINISHED, SIMSCN_RC_DOC_ENDED (then the
 * next call answers SIMSCN_RC_ENDED at once), SIMSCN_RC_DOC_DISCARDED (the caller deletes
 * hDocument), SIMSCN_RC_PROFILE_CHOSEN, SIMSCN_RC_PROFILE_REFUSED,
 * SIMSCN_RC_PROFILE_MISSING, SIMSCN_RC_PROFILE_UNUSABLE, SIMSCN_RC_NO_SCANNER,
 * SIMSCN_RC_SCANNER_GONE, SIMSCN_RC_ENDED; 0 when SimScnTerminateScan ended it. */
typedef ULONG (*PFNSIMSCNADVANCEDSCAN)(HSIMDSP hDsp, const char *pszTitle, ULONG ulReserved1, ULONG ulReserved2,
                                       const char *pszProfile, ULONG ulReserved3, ULONG ulReserved4, ULONG ulReserved5,
                                       ULONG ulReserved6, SIMSCNRESULT *pResult, ULONG ulReserved7, void *pRc);
/* Stops every scan of the process: a frame being read is cancelled (its page is not
 * kept), the scan dialogs close and their calls return 0. Any thread. */
typedef ULONG (*PFNSIMSCNTERMINATESCAN)(void *pRc);
/* The last status a scan met (any thread). */
typedef ULONG (*PFNSIMSCNQUERYSTATUS)(SIMSCNSTATUS *pStatus, void *pRc);

/* ---- scan profiles -------------------------------------------------------------- */
/* (out count, out list, 0): the profiles in name order, in a block of SimOpsAllocMem
 * (null when there are none). */
typedef ULONG (*PFNSIMSCNQUERYDTP)(ULONG *pulCount, SIMSCNDTP **ppList, ULONG ulReserved, void *pRc);
/* (name, out new name, 0): the profile dialog, modal on the calling thread. Create
 * (name empty or null) makes a new profile; adjust changes the named one, and may rename
 * it. pszNewName (SIMSCN_NAME_BUF bytes) receives the profile's name after OK.
 * SIMSCN_RC_CANCELLED when the person cancelled. */
typedef ULONG (*PFNSIMSCNCREATEDTP)(const char *pszName, char *pszNewName, ULONG ulReserved, void *pRc);
typedef ULONG (*PFNSIMSCNADJUSTDTP)(const char *pszName, char *pszNewName, ULONG ulReserved, void *pRc);
/* (old, new, 0): SIMSCN_RC_COPY_EXISTS, SIMSCN_RC_RENAME_EXISTS when the new name is taken. */
typedef ULONG (*PFNSIMSCNCOPYDTP)(const char *pszOld, const char *pszNew, ULONG ulReserved, void *pRc);
typedef ULONG (*PFNSIMSCNRENAMEDTP)(const char *pszOld, const char *pszNew, ULONG ulReserved, void *pRc);
/* (name, 0). */
typedef ULONG (*PFNSIMSCNDELETEDTP)(const char *pszName, ULONG ulReserved, void *pRc);

/* ---- the dialogs' windows, for the host's tests ------------------------------------ */
/* Window ids of the controls of the basic scan dialog (SIMSCN_DLG_BASIC), the advanced
 * scan dialog (SIMSCN_DLG_ADVANCED) and the profile dialog (SIMSCN_DLG_PROFILE). The
 * option controls list what the chosen device offers, as SANE names its values; an
 * option the device does not have is disabled. */
#define SIMSCN_DLG_BASIC      0x5C00u
#define SIMSCN_DLG_ADVANCED   0x5C01u
#define SIMSCN_DLG_PROFILE    0x5C02u
#define SIMSCN_ID_DEVICE      0x5C10u /* list of the scanners: SANE device names */
#define SIMSCN_ID_MODE        0x5C11u /* combo box: SANE's "mode" values */
#define SIMSCN_ID_DEPTH       0x5C12u /* combo box: SANE's "depth" values */
#define SIMSCN_ID_RESOLUTION  0x5C13u /* combo box: SANE's "resolution" values (dpi) */
#define SIMSCN_ID_SOURCE      0x5C14u /* combo box: SANE's "source" values */
#define SIMSCN_ID_AREA_LEFT   0x5C15u /* entry fields: the scan area in millimetres ("tl-x" ...) */
#define SIMSCN_ID_AREA_TOP    0x5C16u
#define SIMSCN_ID_AREA_RIGHT  0x5C17u
#define SIMSCN_ID_AREA_BOTTOM 0x5C18u
#define SIMSCN_ID_STATUS      0x5C19u /* static text: what the scan did, or the scanner's status */
#define SIMSCN_ID_PROFILES    0x5C1Au /* advanced: combo box of the usable profiles */
#define SIMSCN_ID_NAME        0x5C1Bu /* profile dialog: the profile's name */
#define SIMSCN_ID_SCAN        0x5C20u /* push button: scan a batch */
#define SIMSCN_ID_DOCDONE     0x5C21u /* advanced: the document is finished */
#define SIMSCN_ID_DISCARD     0x5C22u /* advanced: discard the document */
#define SIMSCN_ID_REFRESH     0x5C23u /* look for scanners again */
#define SIMSCN_ID_OK          1u      /* profile dialog: store the profile (DID_OK) */
#define SIMSCN_ID_CLOSE       2u      /* close the dialog: end scanning, cancel a profile (DID_CANCEL) */

KQZAPI ULONG SimScnBasicScan(HSIMDSP hDsp, const char *pszTitle, ULONG ulReserved1, ULONG ulReserved2, void *pRc);
KQZAPI ULONG SimScnAdvancedScan(HSIMDSP hDsp, const char *pszTitle, ULONG ulReserved1, ULONG ulReserved2,
                                const char *pszProfile, ULONG ulReserved3, ULONG ulReserved4, ULONG ulReserved5,
                                ULONG ulReserved6, SIMSCNRESULT *pResult, ULONG ulReserved7, void *pRc);
KQZAPI ULONG SimScnTerminateScan(void *pRc);
KQZAPI ULONG SimScnQueryStatus(SIMSCNSTATUS *pStatus, void *pRc);
KQZAPI ULONG SimScnQueryDTP(ULONG *pulCount, SIMSCNDTP **ppList, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimScnCreateDTP(const char *pszName, char *pszNewName, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimScnAdjustDTP(const char *pszName, char *pszNewName, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimScnCopyDTP(const char *pszOld, const char *pszNew, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimScnRenameDTP(const char *pszOld, const char *pszNew, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimScnDeleteDTP(const char *pszName, ULONG ulReserved, void *pRc);

KQZ_END_C

#endif
