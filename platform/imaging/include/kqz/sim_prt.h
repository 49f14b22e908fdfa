/*
 * Imaging layer: print-option profiles and printing (module DorvP).
 *
 * A print-option profile is a named file of its own in the root's imaging
 * folder IMAGING/PRINTPROF/ (owner-only, versioned; its format is in the
 * README of platform/imaging). It names where a print goes (a printer that
 * Qt Print Support lists, or a folder into which each print is written as a
 * PDF file named after the request), the paper, the orientation, the number
 * of copies, duplex and how pages are scaled. A profile file that cannot be
 * read as a profile is listed as unusable and never printed with.
 *
 * SimPrtPrintObject prints every page of a working set that is not hidden,
 * in order, with a separator page first when one is given: image pages
 * scaled to the paper, text pages in a fixed-pitch font with the line breaks
 * their text holds, annotations as the flags say.
 *
 * Text pages. A working set keeps a page of text as a document of the text
 * class SIMPRT_TEXT_CLASS loaded from memory (SimWsLoadObj, SIMWS_LOAD_OBJECT,
 * SIMWS_SRC_MEMORY): the text's bytes, UTF-8 (bytes that are no UTF-8 are read
 * as Latin-1), a zero byte ending the text where it has one. "\r\n" (or a
 * lone "\n") ends a line; the lines are printed as they stand, in a
 * fixed-pitch font, a line longer than the paper is wide going on in the next
 * line and a text longer than a sheet going on on the next sheet. The working
 * set holds it as one page that is not displayable; SimPrtPrintObject sets it.
 * The separator page is such a text, loaded on its own (SIMWS_WHERE_ALONE);
 * hSeparator may be that working set or its document.
 *
 * Where a print goes. A printer destination is printed through Qt Print
 * Support (CUPS) when it lists the printer; when it does not, nothing is
 * printed anywhere and the call answers SIMPRT_RC_NO_PRINTER (the caller names
 * the printer with SimPrtQueryDestination). A PDF folder destination gets one
 * new owner-only PDF file a print, named after the request: the profile's
 * name, the local date and time of the print and ".pdf"
 * ("PDF A4 20270101-081500.pdf"), with " (2)", " (3)" ... before ".pdf" when
 * that name is taken; SimPrtQueryLastOutput answers the file a thread's last
 * print wrote.
 *
 * Callers find the entries by name in the module "DorvP" (DosLoadModule,
 * DosQueryProcAddr). Every call ends with the caller's return-code record
 * (SIMRCHEAD of kqz/sim_ops.h) and returns its code. Blocks handed to the
 * caller come from SimOpsAllocMem of DorvENV and go back with SimOpsFreeMem.
 * The create and adjust calls show a dialog of the window layer and return
 * when the person has closed it; they are meant to be called off the window
 * thread of the caller.
 */
#ifndef KQZ_SIM_PRT_H
#define KQZ_SIM_PRT_H

#include "kqz/dos_base.h"
#include "kqz/sim_ops.h"

#include <stddef.h>
#include <stdint.h>

KQZ_BEGIN_C

/* The module and the names of its entries. */
#define SIM_PRT_MODULE         "DorvP"
#define SIM_ENTRY_PRTQUERYPOP  "SimPrtQueryPOP"
#define SIM_ENTRY_PRTCREATEPOP "SimPrtCreatePOP"
#define SIM_ENTRY_PRTADJUSTPOP "SimPrtAdjustPOP"
#define SIM_ENTRY_PRTCOPYPOP   "SimPrtCopyPOP"
#define SIM_ENTRY_PRTRENAMEPOP "SimPrtRenamePOP"
#define SIM_ENTRY_PRTDELETEPOP "SimPrtDeletePOP"
#define SIM_ENTRY_PRTPRINTOBJ  "SimPrtPrintObject"
#define SIM_ENTRY_PRTQUERYDEST "SimPrtQueryDestination"
#define SIM_ENTRY_PRTQUERYLAST "SimPrtQueryLastOutput"

/* Codes of the module (besides SIM_RC_* of kqz/sim_ops.h). */
#define SIMPRT_RC_PRINTER_ERROR 7012u /* the destination refused the print (the caller shows its message) */
#define SIMPRT_RC_CANCELLED     7032u /* the person cancelled the create or adjust dialog */
#define SIMPRT_RC_PRINT_FAILED  7046u /* printing failed after the services showed why */
#define SIMPRT_RC_RENAME_EXISTS 7182u /* a rename to the name of another profile */
#define SIMPRT_RC_COPY_EXISTS   7184u /* a copy to the name of another profile */
#define SIMPRT_RC_NO_PROFILES   7210u /* the profile folder is missing, or not the owner's alone */
#define SIMPRT_RC_NO_SUCH       7211u /* no profile of that name */
#define SIMPRT_RC_DAMAGED       7212u /* the profile's file cannot be read as a profile */
#define SIMPRT_RC_BAD_NAME      7213u /* a name that is empty, too long or not a plain name */
#define SIMPRT_RC_NOTHING       7214u /* nothing to print: every page of the set is hidden */
#define SIMPRT_RC_NO_PRINTER    7215u /* the profile's printer is not one that the print system lists */

/* The content class of a text page (see above). */
#define SIMPRT_TEXT_CLASS 40u

/* The longest profile name, without its terminating zero. */
#define SIMPRT_NAME_MAX 255u

/* One entry of SimPrtQueryPOP's list: SIMPRT_POP_ENTRY_SIZE bytes, the name at
 * SIMPRT_POP_NAME_OFFSET. */
typedef struct SIMPRTPOPENTRY {
    ULONG ulState;                     /* SIMPRT_POP_USABLE or SIMPRT_POP_UNUSABLE */
    char szName[SIMPRT_NAME_MAX + 1u]; /* zero-terminated */
    ULONG ulDestination;               /* SIMPRT_DEST_* (0 when unusable) */
    ULONG aulReserved[2];              /* 0 */
} SIMPRTPOPENTRY;
#define SIMPRT_POP_ENTRY_SIZE  272u
#define SIMPRT_POP_NAME_OFFSET 4u
#define SIMPRT_POP_USABLE      1u
#define SIMPRT_POP_UNUSABLE    2u
#define SIMPRT_DEST_PRINTER    1u
#define SIMPRT_DEST_PDF_FOLDER 2u

/* SimPrtPrintObject flags: which annotations are drawn. */
#define SIMPRT_FLAG_ANNOT_GRAPHICS  1u
#define SIMPRT_FLAG_ANNOT_NOTES     2u
#define SIMPRT_FLAG_ANNOT_GRAPHICS2 8u

/* The profiles, sorted by name: *pulCount entries of SIMPRT_POP_ENTRY_SIZE bytes
 * into *ppList (a block of SimOpsAllocMem; null when there are none). */
typedef ULONG (*PFNSIMPRTQUERYPOP)(ULONG *pulCount, void **ppList, ULONG ulReserved, void *pRc);
/* Shows the profile dialog for a new profile (pszName empty or null) and answers
 * the name the person gave into *ppszAnswered (a block of SimOpsAllocMem). */
typedef ULONG (*PFNSIMPRTCREATEPOP)(const char *pszName, char **ppszAnswered, ULONG ulReserved, void *pRc);
/* Shows the profile dialog for an existing profile; the answered name is the
 * profile's name after the dialog (it may have been renamed there). */
typedef ULONG (*PFNSIMPRTADJUSTPOP)(const char *pszName, char **ppszAnswered, ULONG ulReserved, void *pRc);
typedef ULONG (*PFNSIMPRTCOPYPOP)(const char *pszFrom, const char *pszTo, ULONG ulReserved, void *pRc);
typedef ULONG (*PFNSIMPRTRENAMEPOP)(const char *pszOld, const char *pszNew, ULONG ulReserved, void *pRc);
typedef ULONG (*PFNSIMPRTDELETEPOP)(const char *pszName, ULONG ulReserved, void *pRc);
/* Prints the pages of hWorkingSet that are not hidden, hSeparator's first when it
 * is not 0, with the profile; ulFlags SIMPRT_FLAG_*. */
typedef ULONG (*PFNSIMPRTPRINTOBJECT)(const char *pszProfile, ULONG hWorkingSet, ULONG ulReserved1, ULONG hSeparator,
                                      ULONG ulFlags, ULONG ulReserved2, void *pRc);

/* The destination a profile names, zero-terminated into pszBuffer (cbBuffer bytes):
 * the printer's name, or the PDF folder's path; *pulDestination SIMPRT_DEST_*. A caller
 * that SimPrtPrintObject answered SIMPRT_RC_NO_PRINTER names the printer with it. */
typedef ULONG (*PFNSIMPRTQUERYDESTINATION)(const char *pszProfile, ULONG *pulDestination, char *pszBuffer,
                                           ULONG cbBuffer, void *pRc);

/* The PDF file the calling thread's last SimPrtPrintObject wrote, zero-terminated into
 * pszBuffer (cbBuffer bytes); SIMPRT_RC_NO_SUCH when that print wrote none (a printer, or a
 * print that failed). */
typedef ULONG (*PFNSIMPRTQUERYLASTOUTPUT)(char *pszBuffer, ULONG cbBuffer, void *pRc);

/* The profile dialog of SimPrtCreatePOP and SimPrtAdjustPOP and its controls. OK stays
 * disabled while the name is empty; Cancel answers SIMPRT_RC_CANCELLED. */
#define SIMPRT_DLG_PROFILE    0x5D00u
#define SIMPRT_ID_NAME        0x5D10u /* entry field: the profile's name */
#define SIMPRT_ID_DESTINATION 0x5D11u /* combo box: "Printer" or "PDF folder" */
#define SIMPRT_ID_PRINTER     0x5D12u /* combo box: the printers Qt Print Support lists */
#define SIMPRT_ID_FOLDER      0x5D13u /* entry field: the PDF folder's absolute path */
#define SIMPRT_ID_PAPER       0x5D14u /* combo box: A4, Letter, Legal, A3, A5 */
#define SIMPRT_ID_ORIENTATION 0x5D15u /* combo box: Portrait, Landscape */
#define SIMPRT_ID_COPIES      0x5D16u /* entry field: 1 to 99 */
#define SIMPRT_ID_DUPLEX      0x5D17u /* combo box: one-sided, two-sided long or short edge */
#define SIMPRT_ID_SCALING     0x5D18u /* combo box: "Fit to paper", "Actual size" */
#define SIMPRT_ID_OK          1u
#define SIMPRT_ID_CANCEL      2u

KQZAPI ULONG SimPrtQueryPOP(ULONG *pulCount, void **ppList, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimPrtCreatePOP(const char *pszName, char **ppszAnswered, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimPrtAdjustPOP(const char *pszName, char **ppszAnswered, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimPrtCopyPOP(const char *pszFrom, const char *pszTo, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimPrtRenamePOP(const char *pszOld, const char *pszNew, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimPrtDeletePOP(const char *pszName, ULONG ulReserved, void *pRc);
KQZAPI ULONG SimPrtPrintObject(const char *pszProfile, ULONG hWorkingSet, ULONG ulReserved1, ULONG hSeparator,
                               ULONG ulFlags, ULONG ulReserved2, void *pRc);
KQZAPI ULONG SimPrtQueryDestination(const char *pszProfile, ULONG *pulDestination, char *pszBuffer, ULONG cbBuffer,
                                    void *pRc);
KQZAPI ULONG SimPrtQueryLastOutput(char *pszBuffer, ULONG cbBuffer, void *pRc);

KQZ_END_C

#endif
