/*
 * The object server's own trace file, its operator messages, the recovery
 * report and string resources.
 *
 * Trace. LBSInitTrace switches a process's trace on when LBS_TRACE (else
 * LBS_TRACE_FLUSH) names a file. Each process writes its own: the character
 * before the first '.' of the name is replaced by the process's letter (the
 * monitor 'D', the migrator 'M', the destager 'S', a processor a character of
 * its name); a name without '.' is used as it stands. A name without a drive
 * letter lies under the root's LOG directory. The file is written through the
 * kernel layer's drives; every line is flushed when it is written. The
 * threads of a process serialise their lines on the process's trace mutex
 * "\SEM32\LBS_TRACE_SEM<letter>", so lines never mix. A failure to write
 * switches the trace off; it never fails the caller. Callers test lLBSTrace
 * before they call XLBSTrace.
 *
 * Operator messages (LbsSendOperatorMsg) are formatted from KQZOUTMS.MSG:
 * the local time as asctime gives it without its line end, a blank and the
 * text, at most LBS_OPERATOR_MSG_SIZE bytes with the terminator. An address
 * means nothing in the monitor's process, so the text travels on the
 * monitor's operator-message queue, which the monitor creates for its window
 * (LbsCreateOperatorMsgQueue); the sender writes it only when the monitor's
 * process owns the queue, then posts LBS_WM_OPERATOR_MSG (the message number
 * as first parameter) to the window, which takes every waiting text with
 * LbsTakeOperatorMsg and frees each (DosFreeMem) once it has shown it.
 */
#ifndef KQZ_LBTRACE_H
#define KQZ_LBTRACE_H

#include "kqz/dos_base.h"
#include "kqz/dos_file.h"

#include <stdint.h>

KQZ_BEGIN_C

/* Trace line kinds. */
#define LBS_TRACE_ENTER 0
#define LBS_TRACE_EXIT  1
#define LBS_TRACE_DATA  2

/* Longest wait for the trace mutex, in milliseconds. */
#define LBS_TRACE_WAIT 180000u

/* The trace mutex's name; its last character becomes the process's letter. */
#define LBS_TRACE_SEM_NAME "\\SEM32\\LBS_TRACE_SEMX"

/* Operator messages. */
#define LBS_WM_OPERATOR_MSG   10022u
#define LBS_OPERATOR_MSG_SIZE 256u
#define LBS_OPERATOR_MSG_FILE "KQZOUTMS.MSG"

/* LbsLoadString's text when the resource has none. */
#define LBS_NO_STRING_TEXT "String data not found."

/* Nonzero while the process traces. */
KQZAPI extern int32_t lLBSTrace;
/* The open trace file, 0 when none. */
KQZAPI extern HFILE fpTraceFile;
/* The trace mutex. */
KQZAPI extern HMTX hmxLBSTraceSem;

KQZAPI void LBSInitTrace(char chLetter);
/* Writes one line of kind LBS_TRACE_ENTER, LBS_TRACE_EXIT or another; a null
 * text writes nothing. 0, or the mutex wait's code (the line is dropped). */
KQZAPI APIRET XLBSTrace(int32_t lKind, const char *pszText, int32_t lNumber);
KQZAPI void LBSWriteTraceFile(const char *pszLine);
KQZAPI void LBSTermTrace(void);

/* The monitor's queue for the texts of its window hwndMonitor, owned by the
 * calling process: 0 or the kernel's code. */
KQZAPI APIRET LbsCreateOperatorMsgQueue(uint32_t hwndMonitor, HQUEUE *phq);
/* Takes the next waiting text: 0 with *ppszText (freed by DosFreeMem),
 * ERROR_QUE_EMPTY when none waits, or the kernel's code. */
KQZAPI APIRET LbsTakeOperatorMsg(HQUEUE hq, char **ppszText);
/* hwndMonitor 0, or a queue that pidMonitor does not own: nothing is sent.
 * Returns the formatting's result. */
KQZAPI APIRET LbsSendOperatorMsg(uint32_t hwndMonitor, PID pidMonitor, ULONG ulMsgNumber, ULONG ulSeverity,
                                 const char *pszIns1, const char *pszIns2, const char *pszIns3, const char *pszIns4);
/* Appends (or, with fTruncate, writes anew) one line to the recovery report.
 * Always 0. */
KQZAPI uint16_t LbsRecoveryLog(const char *pszPath, const char *pszText, uint16_t fTruncate);
/* The object server's logo window, from its module KQZOLBLO (ulStay 0: the
 * start's, 1: until dismissed): 0 when the operator closed it, 1 also when
 * it cannot be shown, so that a missing logo never stops a program. */
KQZAPI uint16_t LbsShowLogo(ULONG ulStay);
/* Loads string resource ulId of the module into the buffer (cbBuffer bytes);
 * LBS_NO_STRING_TEXT when it has none. Returns the buffer. */
KQZAPI char *LbsLoadString(uint32_t hmod, uint32_t hab, ULONG ulId, char *pszBuffer, ULONG cbBuffer);

KQZ_END_C

#endif
