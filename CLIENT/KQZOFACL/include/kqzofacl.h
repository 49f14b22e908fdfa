/*
 * The fax client KQZOFACL: the client's windows fax through it.
 *
 * Qx3FaxItems faxes documents and folders (count consecutive 17-byte item
 * ids): folders give their documents, and only documents whose index class
 * lets the user fax them get a send record. Qx3FaxWorkingSet faxes the
 * pages of a working-set document (the scan window's): they are written to
 * an image file of the root's WORK folder, which the fax spool's send dialog
 * gets; the caller's message (its ASYNCCTLSTRUCT) is posted when the request
 * is over, whatever its outcome, and ulParam1 is 9004.
 *
 * Each request call copies what it needs, starts the request's own thread
 * and returns at once. The 16-bit code is the result and also goes into
 * ulRC of the caller's RCSTRUCT; a failed call leaves nothing behind.
 *
 * Qx3QueryDeviceFax answers in ulParam1 whether faxing is there: 9005 when
 * the spool's send module was found, 9006 when not (requests then still
 * start, and end with a message instead of the send dialog).
 *
 * Qx3RequestCloseFax: with no request running ulParam1 is 9001 and nothing
 * is posted; else it is 9002, the user is told once, and the message the
 * first waiting caller's ASYNCCTLSTRUCT names is posted once, when the last
 * request has ended. Running requests are not stopped.
 */
#ifndef KQZOFACL_H
#define KQZOFACL_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

#define FAX_CLOSE_NONE    9001u /* no request running: close at once */
#define FAX_CLOSE_PENDING 9002u /* the waiter's message follows */
#define FAX_REQUEST       9004u /* the caller's message is posted when the request is over */
#define FAX_DEVICE        9005u
#define FAX_NO_DEVICE     9006u

#define FAX_RC_NO_ITEMS  3040u /* a count of 0 */
#define FAX_RC_NULL_LIST 6238u
#define FAX_RC_NO_MEMORY 5001u
#define FAX_RC_NO_THREAD 6516u

KQZAPI ULONG Qx3FaxItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, RCSTRUCT *pRC);
KQZAPI ULONG Qx3FaxWorkingSet(SIMSESSION *hSession, ULONG hDocument, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
KQZAPI ULONG Qx3QueryDeviceFax(RCSTRUCT *pRC);
KQZAPI ULONG Qx3RequestCloseFax(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);

KQZ_END_C

#endif
