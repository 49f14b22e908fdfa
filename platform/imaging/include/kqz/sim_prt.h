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

KQZ_END_C

#endif
