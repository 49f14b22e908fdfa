/*
 * The print module KQZOPM: the client's windows print items through it.
 *
 * Each call copies what it needs, starts the request's own thread and
 * returns at once; none waits for the dialog or for printing. The 16-bit
 * code is the result and also goes into ulRC of the caller's RCSTRUCT; the
 * caller may free its ids as soon as the call returns.
 *
 * Qx3RequestClosePrint asks every running request to end. With none running
 * ulParam1 is 9001 and nothing is posted; else it is 9002 and the message
 * the first waiting caller's ASYNCCTLSTRUCT names is posted once, when the
 * last request has ended.
 */
#ifndef KQZOPM_H
#define KQZOPM_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

#define PM_CLOSE_NONE    9001u /* no request running: close at once */
#define PM_CLOSE_PENDING 9002u /* asked: the waiter's message follows */
#define PM_NO_COMPLETION 9003u /* accepted: no completion message will follow */

/* Prints count consecutive 17-byte item ids (documents and folders). */
KQZAPI ULONG Qx3PrintItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, RCSTRUCT *pRC);
/* Prints the document open in a viewer: hWorkingSet is the viewer's working
 * set of it (or 0), ulPage the shown page inside it. ulParam1 is 9003. */
KQZAPI ULONG Qx3PrintOpenItem(SIMSESSION *hSession, const char *pszItemID, ULONG hWorkingSet, ULONG ulPage,
                              ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG Qx3RequestClosePrint(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);

KQZ_END_C

#endif
