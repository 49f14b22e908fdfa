/*
 * Problem reports: the wrappers (KQZOUTFF for every component, KQZOLLFF for
 * the library server), the alert exit (KQZOUTFX) and the problem-reporting
 * tool (module KQZPRBT).
 *
 * A component opens reporting once per process (UtlPrbStrt or LLsPrbSTRT;
 * starts are counted and each needs its stop), files reports (UtlPrbMsg,
 * UtlPrbProb, LLsPrbMSG) and closes it. Every report becomes one PRBRECORD:
 * the message number, severity, component, the source file's base name
 * without extension, the line in five digits, the return code, the process
 * and thread, up to four inserts formatted as text and the message's text
 * from KQZOUTF.MSG ("**NOFORMAT**" when the file has none; when the file is
 * missing, empty, damaged or cannot be read, a text that names the number,
 * the file and why, e.g. "KQZ7055: no text, because the message file
 * /root/KQZOUTF.MSG is empty."). The record goes first to the alert exit,
 * then to the tool.
 *
 * The alert exit is Qx3UtAlertExit of the module KQZOUTFX. The wrappers link
 * the default one (which does nothing) and, at the first start, load KQZOUTFX
 * by name, so an installation replaces the exit by putting its own
 * KQZOUTFX.so in the root's DLL folder.
 *
 * The tool is loaded by name at the first start (PRB_TOOL_MODULE) and bound
 * through its entries prb1 to prb12; when it cannot be loaded the wrappers
 * call the alert exit only and answer 0. The tool appends each record as one
 * line to the first-failure log LOG/KQZFFLOG.LOG under the root, fields
 * separated by '|' (a '|', '\' or line end inside a field is written as
 * "\|", "\\", "\n" or "\r"):
 *
 *   time stamp|probe id|message number|severity|component|source|line(5 digits)|
 *   pid|tid|return code|insert 1|insert 2|insert 3|insert 4|message text
 *
 * The log is bounded: when a record would take it past PRB_LOG_MAX_BYTES
 * (4 MiB), the log becomes LOG/KQZFFLOG.OLD (which replaces the one before)
 * and the record begins a fresh log, so the two files hold at most twice
 * that, the newest records always among them.
 *
 * Error records (odd severity) also go to the system log.
 *
 * Insert types. UtlPrbMsg's inserts are pointers whose type depends on the
 * message number: a text, or a 16-bit or 32-bit number. The wrappers keep a
 * table of printf conversions per message number ("%s%li": a text, then a
 * signed 32-bit number); a number the table does not know has text inserts.
 * LLsPrbMSG takes its types from the table the library server registers with
 * LLsPrbSTRT, with the same rule.
 */
#ifndef KQZ_PRB_H
#define KQZ_PRB_H

#include "kqz/dos_base.h"

/* Reporting not started in the process, or an argument missing. */
#define PRB_NOT_STARTED 8087u

#define PRB_TOOL_MODULE   "KQZPRBT"
#define PRB_EXIT_MODULE   "KQZOUTFX"
#define PRB_MSG_FILE      "KQZOUTF.MSG"
#define PRB_LOG_FILE      "KQZFFLOG.LOG"
#define PRB_LOG_OLD_FILE  "KQZFFLOG.OLD"
#define PRB_LOG_MAX_BYTES (4u * 1024u * 1024u)
#define PRB_PROBE_ID      "KQZ"
#define PRB_NOFORMAT      "**NOFORMAT**"

#define PRB_COMPONENT_MAX 10u
#define PRB_INSERTS       4u
#define PRB_INSERT_MAX    256u
#define PRB_TEXT_MAX      1024u

/* UtlPrbMsg severity: bit 0 marks an error record, which always goes out. */
#define PRB_SEV_ERROR  1u
#define PRB_SEV_INFO   2u
#define PRB_SEV_DETAIL 4u

/* One problem report, as the exit and the tool receive it. */
typedef struct PRBRECORD {
    ULONG cbRecord; /* sizeof(PRBRECORD) */
    ULONG ulMsgNumber;
    ULONG ulSeverity;
    ULONG ulLine;
    ULONG ulReturnCode;
    PID pid;
    TID tid;
    ULONG cInserts;  /* inserts given */
    char szTime[27]; /* "yyyy-mm-dd-hh.mm.ss.uuuuuu" */
    char szProbeId[12];
    char szComponent[PRB_COMPONENT_MAX + 2];
    char szSource[64]; /* base name without extension */
    char szLine[12];   /* the line, five digits */
    char aszInsert[PRB_INSERTS][PRB_INSERT_MAX];
    char szText[PRB_TEXT_MAX]; /* the message text; empty in a probe record */
} PRBRECORD;

/* One entry of a component's message table for LLsPrbSTRT. */
typedef struct LLSPRBMSGDEF {
    ULONG ulMsgNumber;
    const char *pszInsertTypes; /* printf conversions, e.g. "%s%li" */
} LLSPRBMSGDEF;

/* The tool's entries (module PRB_TOOL_MODULE). */
typedef ULONG (*PFNPRBOPEN)(const char *pszComponent, const char *pszProduct); /* prb1: register */
typedef ULONG (*PFNPRBCLOSE)(void);                                            /* prb2: deregister */
typedef ULONG (*PFNPRBWRITE)(const PRBRECORD *pRecord);                        /* prb3: report, prb4: probe record */
/* prb5 to prb12 are reserved and answer 1. */

/* The alert exit (module PRB_EXIT_MODULE). */
typedef ULONG (*PFNALERTEXIT)(const PRBRECORD *pRecord);

/* Inserts a caller has not got may be left out in C++. */
#ifdef __cplusplus
#define PRB_OPTIONAL = nullptr
#else
#define PRB_OPTIONAL
#endif

KQZ_BEGIN_C

/* KQZOUTFF. */

/* Opens problem reporting for the process under the component name (up to
 * 10 characters) with the caller's level word, which is read at every report
 * (the caller keeps it for the life of the process). The first start loads
 * the exit and the tool; later ones only count. 0; 8087 for a missing
 * argument; the tool's code when it refuses the registration. */
KQZAPI APIRET UtlPrbStrt(const char *pszComponent, ULONG *pulLevel);

/* Files one report. Severity 0 reports nothing. An even severity is filtered
 * by the level word's low three bits: 2 is dropped when they are 1, 4 when
 * they are 1 or 2; an odd one always goes out. pszComponent null: the
 * started component. pszText, when given, is the report's text instead of
 * the message file's. Inserts are typed by the message number (see above);
 * null ones are empty. 0, the tool's code, or 8087 when reporting was not
 * started (nothing is reported then). */
KQZAPI APIRET UtlPrbMsg(ULONG ulMsgNumber, ULONG flSeverity, const char *pszComponent, const char *pszSource,
                        ULONG ulLine, ULONG ulReturnCode, const char *pszText, const void *pIns1 PRB_OPTIONAL,
                        const void *pIns2 PRB_OPTIONAL, const void *pIns3 PRB_OPTIONAL, const void *pIns4 PRB_OPTIONAL);

/* Counts one start down; the last closes the tool and the exit. 0, or 8087
 * when reporting was not started. */
KQZAPI APIRET UtlPrbStop(void);

/* Formats message ulMsgNumber of the message file (a name under the root, or
 * a path) with up to four inserts (null: empty) into the buffer, terminated
 * and cut to cbBuffer; every line break becomes one blank and a final one is
 * dropped. 0; else the message service's code (317 when the file has no such
 * message, with "**NOFORMAT**" in the buffer; for a file that is missing,
 * empty, damaged or cannot be read, the buffer says which file and why, as a
 * record's text does), 87 for a missing buffer. */
KQZAPI APIRET UtlPrbFormatMsg(ULONG ulMsgNumber, ULONG ulSeverity, const char *pszMsgFile, const char *pszIns1,
                              const char *pszIns2, const char *pszIns3, const char *pszIns4, ULONG cbBuffer,
                              char *pBuffer);

/* Hands the tool a record without message text: the probe id (e.g.
 * "RC000123"), the source, the message number, and pszText with its first
 * "%s" replaced by pszValue as the record's first insert; ulKind (callers
 * pass 49) is the record's severity. 0, the tool's code, or 8087 when
 * reporting was not started. */
KQZAPI APIRET UtlPrbProb(const char *pszProbeId, const char *pszSource, ULONG ulMsgNumber, const char *pszText,
                         ULONG ulReserved1, ULONG ulKind, const char *pszValue, ULONG ulReserved2);

/* KQZOLLFF. */

/* Opens problem reporting for the library-server component ("LIBSERVR")
 * with its product code (the records' probe id; null: "KQZ") and its message
 * table (the insert types of its numbers; may be null). Counted as
 * UtlPrbStrt. 0; 8087 for a missing component; the tool's code. */
KQZAPI APIRET LLsPrbSTRT(const char *pszComponent, const char *pszProduct, ULONG ulReserved,
                         const LLSPRBMSGDEF *pMsgTable, ULONG cMsgTable);

/* Files one report of the library-server component: severity 1 or 2, the
 * secondary code as return code; the session block is not used. 0, the
 * tool's code, or 8087 when reporting was not started. */
KQZAPI APIRET LLsPrbMSG(ULONG ulMsgNumber, ULONG ulSeverity, ULONG ulSecondaryCode, void *pSession,
                        const char *pszSource, ULONG ulLine, const void *pIns1 PRB_OPTIONAL,
                        const void *pIns2 PRB_OPTIONAL, const void *pIns3 PRB_OPTIONAL, const void *pIns4 PRB_OPTIONAL);

/* Counts one start down; the last closes the tool. 0, or 8087. */
KQZAPI APIRET LLsPrbSTOP(void);

/* KQZOUTFX: the default alert exit does nothing and answers 0. */
KQZAPI ULONG Qx3UtAlertExit(const PRBRECORD *pRecord);

KQZ_END_C

#endif
