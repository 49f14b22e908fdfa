/*
 * Imaging layer: the image services' environment and memory (module DorvENV).
 *
 * The image workstation services are outside modules loaded by name; this is
 * the first of them. A program starts the environment once (SimOpsInitEnv)
 * with its work folder and its exit folder, asks whether it is started
 * (SimOpsQueryEnv), and takes memory blocks the services hand out or take
 * back (SimOpsAllocMem, SimOpsFreeMem). Callers find the entries by name in
 * the module "DorvENV" (DosLoadModule, DosQueryProcAddr) and call them
 * through the function types below.
 *
 * Every call ends with the caller's return-code record, the client
 * interface's RCSTRUCT: its first field holds its size (SIM_RC_STRUCT) and
 * its second the call's code. The services check the first, write the
 * second, and touch nothing else of it. Each call also returns its code.
 *
 * Folders are named in the system's form, with either separator
 * ("<root>\WORK"). The work folder holds the services' work files, so it is
 * made owner-only (0700) when it is missing, and refused when it is not a
 * folder of this account that no one else may write; the exit folder (where
 * the services would find the modules the caller names) is held to the
 * same rule.
 */
#ifndef KQZ_SIM_OPS_H
#define KQZ_SIM_OPS_H

#include "kqz/dos_base.h"

#include <stddef.h>
#include <stdint.h>

KQZ_BEGIN_C

/* The module and the names of its entries. */
#define SIM_ENV_MODULE     "DorvENV"
#define SIM_ENTRY_INITENV  "SimOpsInitEnv"
#define SIM_ENTRY_QUERYENV "SimOpsQueryEnv"
#define SIM_ENTRY_ALLOCMEM "SimOpsAllocMem"
#define SIM_ENTRY_FREEMEM  "SimOpsFreeMem"

/* The head of the caller's return-code record: its size, then the code. */
typedef struct SIMRCHEAD {
    uintptr_t ulStruct;
    ULONG ulRC;
} SIMRCHEAD;
#define SIM_RC_STRUCT 44u

/* SimOpsQueryEnv: whether the environment is started (1) or not (0). */
#define SIM_QUERY_STARTED 3u

/* Codes. */
#define SIM_RC_OK            0u
#define SIM_RC_NOT_STARTED   7050u /* the environment is not started */
#define SIM_RC_BAD_ARGUMENT  7051u /* an argument missing or out of its bounds */
#define SIM_RC_BAD_FOLDER    7052u /* a folder that is missing and cannot be made, or is not the owner's alone */
#define SIM_RC_NO_MEMORY     7053u
#define SIM_RC_BAD_RECORD    7054u /* no return-code record, or one of another size */
#define SIM_RC_UNKNOWN_QUERY 7055u
#define SIM_RC_UNKNOWN_BLOCK 7056u /* a block the services did not hand out, or handed back already */

/* Starts the environment (again: with the new folders and names): ulReserved1
 * and ulReserved2 are 0; pszModule1 and pszModule2 name the modules of the
 * client interface the services call back (plain names of at most 8
 * characters), pszHelpFile the help library (a plain file name, or null). */
typedef ULONG (*PFNSIMOPSINITENV)(ULONG ulReserved1, ULONG ulReserved2, const char *pszWorkDir, const char *pszExitDir,
                                  const char *pszModule1, const char *pszModule2, const char *pszHelpFile, void *pRc);
/* Answers a query into *pulValue: SIM_QUERY_STARTED gives 1 once started, else 0. */
typedef ULONG (*PFNSIMOPSQUERYENV)(ULONG ulQuery, ULONG *pulValue, void *pRc);
/* A block of cb bytes (1 to 64 MiB), zero-filled, into *ppv; null on failure. */
typedef ULONG (*PFNSIMOPSALLOCMEM)(ULONG cb, void **ppv, void *pRc);
/* Gives a block of SimOpsAllocMem back. */
typedef ULONG (*PFNSIMOPSFREEMEM)(void *pv, void *pRc);

KQZAPI ULONG SimOpsInitEnv(ULONG ulReserved1, ULONG ulReserved2, const char *pszWorkDir, const char *pszExitDir,
                           const char *pszModule1, const char *pszModule2, const char *pszHelpFile, void *pRc);
KQZAPI ULONG SimOpsQueryEnv(ULONG ulQuery, ULONG *pulValue, void *pRc);
KQZAPI ULONG SimOpsAllocMem(ULONG cb, void **ppv, void *pRc);
KQZAPI ULONG SimOpsFreeMem(void *pv, void *pRc);

KQZ_END_C

#endif
