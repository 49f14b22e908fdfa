/*
 * KQZOMM, the mail manager: mail messages and library items leave through
 * the messaging module VIM, and received mail becomes items.
 *
 * Each entry opens its dialog on a request thread of its own and returns
 * once that thread is ready; the caller's notify message is posted when the
 * dialog has gone. Qx3SendMailMessage opens the message dialog,
 * Qx3SendMailItems the items dialog for the caller's items (17 bytes each:
 * 16 characters and a zero), Qx3ReceiveMail the inbox (a second call while
 * it is open brings it to the front). Qx3RequestCloseMail asks the user
 * whether running requests may finish and notifies its caller once the last
 * has ended.
 */
#ifndef KQZOMM_H
#define KQZOMM_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* Ordinals of the export list. */
#define MM_ORD_SENDMAILMESSAGE  1
#define MM_ORD_SENDMAILITEMS    2
#define MM_ORD_RECEIVEMAIL      3
#define MM_ORD_REQUESTCLOSEMAIL 4

#ifndef MM_RC_START_FAILED
#define MM_RC_START_FAILED 6936u /* the request could not start */
#define MM_RC_NOTHING_RUNS 4477u /* a close call found no request */
#define MM_CLOSE_NONE      2936u /* ulParam1 of a close call that started nothing */
#define MM_CLOSE_PENDING   2937u /* ulParam1 of a close call whose notify message follows */
#endif

/* 0 started, 6936 failed. */
KQZAPI ULONG Qx3SendMailMessage(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG Qx3SendMailItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, ASYNCCTLSTRUCT *pAsync,
                              RCSTRUCT *pRC);
/* 0 started or brought to the front, 6936 failed. */
KQZAPI ULONG Qx3ReceiveMail(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
/* 2937 the close has started (ulParam1 2937, the notify message follows),
 * 4477 no mail request runs (ulParam1 2936), 6936 failed (ulParam1 2936). */
KQZAPI ULONG Qx3RequestCloseMail(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);

/* Ends the module's messaging at the client's end (bound by name): the VIM
 * thread leaves its loop, its session is closed and VIM is terminated. Does
 * nothing when mail was never used; a later mail dialog starts it anew. */
KQZAPI void MM_LogoffMailSystem(void);

KQZ_END_C

#endif
