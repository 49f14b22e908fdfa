/*
 * The interface trace's hooks in the dispatcher: one record when a call
 * starts or is refused, one when it completes, and the upper-case name of a
 * call by its function number, which problem reports use as well.
 *
 * The trace file itself is not written yet: the record writers do nothing.
 */
#ifndef KQZFMTRACE_H
#define KQZFMTRACE_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* ulMode: FM_MODE_TRANSACTION, FM_MODE_SYNC or FM_MODE_ASYNC (kqzfmcore.h).
 * pRC is null when the caller's record is not usable. */
KQZAPI void TraceCallStart(RCSTRUCT *pRC, ULONG ulMode, SIMSESSION *hSession, ULONG ulFunction, void *pArgBlock);
KQZAPI void TraceCallEnd(RCSTRUCT *pRC, SIMSESSION *hSession, ULONG ulFunction, void *pArgBlock);

/* The call's name in the trace ("ZARUDILOGON" for 86), or null for a number
 * without one (the trace writes those as "Unknown ftn <number>"). */
KQZAPI const char *TraceCallName(ULONG ulFunction);

KQZ_END_C

#endif
