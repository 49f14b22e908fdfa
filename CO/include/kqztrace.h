/*
 * Common services: the shared trace and the component logs.
 *
 * Trace. One trace control block per root lives in the named shared memory
 * "\SHAREMEM\KQZTRACE". The first process that attaches while KQZTRACELEV
 * names a non-zero level mask creates it and fills it from the environment:
 *
 *   KQZTRACELEV    level bits to write (CMN_TRACE_*), "0x1F" hex or "31" decimal
 *   KQZCOMP        component bits to write, hex or decimal; unset: every component
 *   KQZMAXLOGSIZE  cap of each process's trace file in bytes, hex or decimal;
 *                  unset: 4 MiB; at least 1024
 *
 * Every later process of the root attaches to the same block whatever its
 * own environment says, so a mask changed in the block is seen by all. Without
 * the block (no KQZTRACELEV at the first attach) tracing is off: the exported
 * pCmnGlobalVarBlk stays null and CmnLogFunc writes nothing.
 *
 * Each traced process writes its own file LOG/KQZT<pid>.TRC under the root.
 * The file wraps: when the next record would pass the cap, writing goes on
 * just after the file's header line, and the line CMN_TRACE_WRAP_MARK always
 * follows the newest record, so a reader finds where the oldest records
 * start.
 *
 * Component logs. LogInit opens a text log under the root's LOG folder (the
 * name may hold sub-folders, "SRV1\SRV1.LOG"; both slashes are accepted);
 * LogMessage writes one line per call from a caller's table of printf texts.
 * Error lines (class 1) are always written; information and trace lines
 * (classes 2 and 4) only while the trace block exists and selects the trace
 * level CMN_TRACE_TRACE. The logs are appended to and not capped.
 */
#ifndef KQZ_TRACE_H
#define KQZ_TRACE_H

#include <stddef.h>

#include "kqz/dos_base.h"

/* Level bits of a trace record and of the block's level mask. */
#define CMN_TRACE_ENTRY    0x0001u
#define CMN_TRACE_EXIT     0x0002u
#define CMN_TRACE_TRACE    0x0004u
#define CMN_TRACE_ERROR    0x0008u /* error trace: written whenever tracing is on */
#define CMN_TRACE_ERRORLOG 0x0010u /* error log: written whenever tracing is on */

/* Component bits. The object-server components are the low byte of the mask,
 * which byte 18 of the block repeats for the object-server libraries. */
#define CMN_COMP_OBJSERVER 0x00000002u /* object-server libraries and the mount manager */
#define CMN_COMP_FIXEDDISK 0x00004000u /* fixed-disk device manager */
#define CMN_COMP_CLIENTAPI 0x00100000u /* client interface */

/* CmnLogFunc's return-code argument when there is none. */
#define CMN_TRACE_NO_RC 0xEFFFFFFFu

/* CmnInitLog kinds that callers pass (recorded, not interpreted). */
#define CMN_TRACE_KIND_SERVER 2u
#define CMN_TRACE_KIND_CLIENT 4u

#define CMN_TRACE_SHMEM       "\\SHAREMEM\\KQZTRACE"
#define CMN_TRACE_EYE         "KQZTRACE"
#define CMN_TRACE_READY       0x5452434bu /* set last by the creator */
#define CMN_TRACE_VERSION     1u
#define CMN_TRACE_PROCS       64u
#define CMN_TRACE_NAME_MAX    24u
#define CMN_TRACE_WRAP_MARK   "*** KQZ TRACE WRAP ***\n"
#define CMN_TRACE_DEFAULT_MAX (4u * 1024u * 1024u)
#define CMN_TRACE_MIN_MAX     1024u

/* Component-log classes. */
#define LOG_CLASS_ERROR 1u
#define LOG_CLASS_INFO  2u
#define LOG_CLASS_TRACE 4u

/* One entry of the block's process table: a process that called CmnInitLog.
 * pid 0 marks a free entry; an entry of a process that died is reused. */
typedef struct CMNTRACEPROC {
    uint32_t ulPid;                  /*  0 */
    uint32_t ulKind;                 /*  4 CmnInitLog's first argument */
    char szName[CMN_TRACE_NAME_MAX]; /*  8 CmnInitLog's name, cut */
} CMNTRACEPROC;

/* The trace control block. Byte order is the machine's: only processes of
 * this machine map it. */
typedef struct CmnGlobalVarBlk {
    char achEye[8];                      /*  0 CMN_TRACE_EYE, no terminator */
    uint32_t ulReady;                    /*  8 CMN_TRACE_READY once filled */
    uint16_t usVersion;                  /* 12 CMN_TRACE_VERSION */
    uint16_t usProcMax;                  /* 14 entries of aProc */
    uint8_t bReserved16;                 /* 16 */
    uint8_t bReserved17;                 /* 17 */
    uint8_t bObjSrvComp;                 /* 18 object-server component bits */
    uint8_t bReserved19;                 /* 19 */
    uint32_t ulLevelMask;                /* 20 trace selection: CMN_TRACE_* bits written */
    uint32_t ulCompMask;                 /* 24 component bits written */
    uint32_t ulMaxLogSize;               /* 28 cap of each trace file */
    uint32_t aulReserved[8];             /* 32 */
    CMNTRACEPROC aProc[CMN_TRACE_PROCS]; /* 64 */
} CmnGlobalVarBlk;

#ifdef __cplusplus
static_assert(sizeof(CMNTRACEPROC) == 32, "process-table entry is 32 bytes");
static_assert(offsetof(CmnGlobalVarBlk, bObjSrvComp) == 18, "object-server bits are byte 18");
static_assert(offsetof(CmnGlobalVarBlk, ulLevelMask) == 20, "level mask at 20");
static_assert(offsetof(CmnGlobalVarBlk, ulCompMask) == 24, "component mask at 24");
static_assert(offsetof(CmnGlobalVarBlk, aProc) == 64, "process table at 64");
static_assert(sizeof(CmnGlobalVarBlk) == 64 + 32 * CMN_TRACE_PROCS, "trace block is 2112 bytes");
#endif

/* A component log; opaque. */
typedef struct CMNLOG *HLOG;

KQZ_BEGIN_C

/* The calling process's view of the trace control block; null while tracing
 * is off or before CmnInitLog. */
KQZAPI extern CmnGlobalVarBlk *pCmnGlobalVarBlk;

/* Attaches the process to the trace block (creating it when KQZTRACELEV asks
 * for a trace), claims an entry of its process table and opens the process's
 * trace file. A second call of a process does nothing. 0 also when tracing is
 * off; 8 when the trace file cannot be opened (the block stays attached). */
KQZAPI APIRET CmnInitLog(ULONG ulKind, const char *pszName);

/* Writes the trace-ended line, closes the trace file, frees the process's
 * entry and detaches. Does nothing when the process has no trace. 0. */
KQZAPI APIRET CmnTermLog(void);

/* Writes one record to the process's trace file when the block selects it:
 * its level has a bit of the level mask and its component a bit of the
 * component mask (or of byte 18); error levels (CMN_TRACE_ERROR,
 * CMN_TRACE_ERRORLOG) need only their level bit. pszCalled names a called
 * function (or null), ulReturnCode is its result (CMN_TRACE_NO_RC for none),
 * pszFormat and the values (up to ten) a printf text (or null). */
KQZAPI void CmnLogFunc(ULONG ulComponent, const char *pszFunction, ULONG ulLevel, ULONG ulReserved,
                       const char *pszSource, ULONG ulLine, const char *pszCalled, ULONG ulReturnCode,
                       const char *pszFormat, ...) __attribute__((format(printf, 9, 10)));

/* Opens (appending) the component log pszFile under the root's LOG folder for
 * the component pszComponent (up to three letters) with the table of printf
 * texts indexed by entry number; ulFlag is kept for the callers' sake and not
 * interpreted. 0 with *phLog set, else a code with *phLog 0: 87 for a
 * missing argument, 8 when the file cannot be opened. */
KQZAPI APIRET LogInit(const char *pszComponent, const char *const *papszTable, const char *pszFile, ULONG ulFlag,
                      HLOG *phLog);

/* Writes entry ulEntry of the log's table, formatted with the values, when
 * the log admits one of flClasses (LOG_CLASS_*). A null log writes nothing
 * and answers 0; 29 when the line could not be written. */
KQZAPI APIRET LogMessage(HLOG hLog, ULONG flClasses, ULONG ulEntry, const char *pszSource, ULONG ulLine, ...);

/* Closes the log. 0; 6 for a null log. */
KQZAPI APIRET LogEnd(HLOG hLog);

KQZ_END_C

#endif
