/*
 * The interface trace file: a text record of every call that passes through
 * the dispatcher, for people who write programs against the interface.
 *
 * KQZFMDUMP switches it on for the process (its value is read once, at the
 * first record; later changes have no effect). When the variable is unset a
 * call pays one test of a state word. Options, read left to right, anything
 * else skipped a character at a time:
 *   /Dname  the trace file (up to the next blank; a later /D replaces it);
 *           without one, "FMDUMP.TXT" in the current directory
 *   /Oword  read and ignored
 *   /T      terse: call lines only, no arguments and no results
 *   /P      the session record is written as its header line only
 * The file is opened once, emptied, never through a symbolic link, and only
 * its owner may read it. Each record (a call line and the lines of its
 * records) is written whole under one lock and reaches the file before the
 * next record starts, so records of concurrent calls never interleave.
 *
 * Records are written from descriptions, not code: a record is a name, a
 * size and a list of fields (name, kind, offset, traced or not); a field of
 * kind FM_TRACE_RECORD points to a nested record that is written after it.
 * A record's memory is copied with a call that cannot fault before a field
 * is read: an address that cannot be read for the record's full size is
 * written as "INVALID POINTER". Passwords and password check values are
 * never traced: their fields are described as not traced.
 *
 * New argument blocks and result records are added by describing them in
 * fmtrace_records.cpp and naming them in its tables of arguments and results.
 */
#ifndef KQZFMTRACE_H
#define KQZFMTRACE_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* The dispatcher's modes of a call, as TraceCallStart takes them. */
#define FM_TRACE_MODE_TRANSACTION 0 /* inside a transaction: "T" */
#define FM_TRACE_MODE_SYNC        1 /* on the caller's thread: "S" */
#define FM_TRACE_MODE_ASYNC       2 /* on a thread of its own: "A" */

/* Function numbers run from 0 to FM_TRACE_FUNCTIONS - 1. */
#define FM_TRACE_FUNCTIONS 150

/* Writes a call's start record: a call start line when pRC->ulRC is 0, a
 * refused-call line with ulRC otherwise (with 6081 when pRC is null or
 * unreadable), then, unless terse, the call's argument block. */
KQZAPI void TraceCallStart(RCSTRUCT *pRC, USHORT usMode, SIMSESSION *hSession, ULONG ulFunction, void *pArgBlock);

/* Writes a call's end record: the call end line with pRC->ulRC, then,
 * unless terse, the RCSTRUCT and the result records of the call. */
KQZAPI void TraceCallEnd(RCSTRUCT *pRC, SIMSESSION *hSession, ULONG ulFunction, void *pArgBlock);

/* The call's upper-case name, or "" (never null) for a number without one;
 * the trace then writes "Unknown ftn <number>". */
KQZAPI const char *TraceCallName(ULONG ulFunction);

/* Kinds of a traced field. */
#define FM_TRACE_TEXT    1  /* a pointer to a NUL-terminated text */
#define FM_TRACE_CHARS   2  /* a text held in the record, ulSize bytes */
#define FM_TRACE_USHORT  3  /* 16-bit unsigned */
#define FM_TRACE_SHORT   4  /* 16-bit signed */
#define FM_TRACE_ULONG   5  /* 32-bit, written signed */
#define FM_TRACE_LONG    6  /* 32-bit signed */
#define FM_TRACE_BOOL    7  /* 32-bit truth value: TRUE or FALSE */
#define FM_TRACE_ADDRESS 8  /* a pointer-sized value, written signed in full */
#define FM_TRACE_RECORD  9  /* a pointer to the record pRecord, written after the field */
#define FM_TRACE_VERSION 10 /* four bytes written as version.release.modification.level */
#define FM_TRACE_NAME    11 /* 32-bit, written as its name in ppszNames (ulSize names); past them as an empty text */

struct FMTRACERECORD;

typedef struct FMTRACEFIELD {
    const char *pszName;
    USHORT usKind;                       /* FM_TRACE_... */
    USHORT fTraced;                      /* 0: never written (passwords, check values, private tables) */
    ULONG ulOffset;                      /* from the record's start */
    ULONG ulSize;                        /* FM_TRACE_CHARS: the field's bytes; FM_TRACE_NAME: the names */
    const struct FMTRACERECORD *pRecord; /* FM_TRACE_RECORD: the record it points to */
    const char *const *ppszNames;        /* FM_TRACE_NAME: the name of each value from 0 */
} FMTRACEFIELD;

typedef struct FMTRACERECORD {
    const char *pszName; /* the record's type name */
    ULONG ulSize;        /* bytes that must be readable */
    USHORT fHeaderOnly;  /* 1: written as its header line only */
    USHORT fSession;     /* 1: the session record, header only under /P */
    const FMTRACEFIELD *pFields;
    ULONG ulFields;
} FMTRACERECORD;

/* Conditions of a result record on the call's RCSTRUCT. */
#define FM_TRACE_IF_USPARAM_1        1 /* usParam is 1 */
#define FM_TRACE_IF_USPARAM_NOT_1    2 /* usParam is not 1 */
#define FM_TRACE_IF_USPARAM_SET      3 /* usParam is not 0 */
#define FM_TRACE_IF_PARAM1_SET       4 /* ulParam1 is not 0 */
#define FM_TRACE_IF_PARAM2_SET       5 /* ulParam2 is not 0 */
#define FM_TRACE_IF_USPARAM_1_PARAM1 6 /* usParam is 1 and ulParam1 is not 0 */

/* Where a result record lies. */
#define FM_TRACE_AT_PARAM1 1
#define FM_TRACE_AT_PARAM2 2

typedef struct FMTRACERESULT {
    ULONG ulFunction;
    USHORT usCondition;           /* FM_TRACE_IF_... */
    USHORT usAt;                  /* FM_TRACE_AT_... */
    const char *pszName;          /* written as if a pointer field of this name; "" for an empty path */
    const FMTRACERECORD *pRecord; /* null: a text field of this name */
} FMTRACERESULT;

/* The descriptions of fmtrace_records.cpp. */
extern const FMTRACERECORD FmTraceRcStruct;
extern const FMTRACERECORD FmTraceAsyncCtlStruct;
extern const FMTRACERECORD FmTraceSimSession;
extern const FMTRACERECORD FmTraceQx3Session;
extern const FMTRACERECORD FmTraceQx3SessionData;
extern const FMTRACERECORD FmTraceLogonData;
extern const FMTRACERECORD FmTraceLogoffData;
extern const FMTRACERECORD FmTraceUserLogonInfo;
/* The session settings' blocks and records. */
extern const FMTRACERECORD FmTraceUserExitEntry;
extern const FMTRACERECORD FmTraceSetUserExitsData;
extern const FMTRACERECORD FmTraceListUserExitsData;
extern const FMTRACERECORD FmTraceSetUserTimeoutAdjustmentData;
extern const FMTRACERECORD FmTraceSetReserveData;
extern const FMTRACERECORD FmTraceGetLibSessionInfoData;
extern const FMTRACERECORD FmTraceGetConfigTicketData;
extern const FMTRACERECORD FmTraceGetContentClassHandlerData;
extern const FMTRACERECORD FmTraceListServersData;
extern const FMTRACERECORD FmTraceServerInfo;
extern const FMTRACERECORD FmTraceLibSessionInfo;
extern const FMTRACERECORD FmTraceContentClassHandler;

/* The argument block of a function number, or null when none is described. */
const FMTRACERECORD *FmTraceArgRecord(ULONG ulFunction);
/* 1 when a function's start record may have argument lines and its end
 * record an RCSTRUCT; 0 for the numbers that have neither. */
int FmTraceHasArgBlock(ULONG ulFunction);
int FmTraceHasEndRecords(ULONG ulFunction);
/* The result rules, in the order they are written. */
extern const FMTRACERESULT FmTraceResults[];
extern const ULONG FmTraceResultCount;

/* For the module's tests: forgets the decided state and closes the file, so
 * that the next record reads KQZFMDUMP again. No record may be in progress. */
KQZAPI void FmTraceReset(void);

KQZ_END_C

#endif
