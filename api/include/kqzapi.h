/*
 * The client interface of the library, for programs in C or C++.
 *
 * A program includes this header and links the public libraries (KQZOUTIL,
 * KQZOFO, KQZOFI for the ZarUdi entries, KQZOFI2 for the Qx3 entries, and the common services KQZOCOMN);
 * a storage-management administration program links KQZOSMSA for the entries of kqzsms.h;
 * nothing else. Every entry has C linkage and returns a LONG: the call's
 * 16-bit code, sign-extended, 0 for success. Results come back in the
 * caller's RCSTRUCT: the code in ulRC, results in usParam, ulParam1 and
 * ulParam2. A block a call hands back is the caller's and is freed with
 * ZarUdiFree, once.
 *
 * The records (kqzfmrec.h) are those of this process: their sizes are given
 * by the *_SIZE constants. An asynchronous call tells of its end by a posted
 * event semaphore of the common services (SemCreateEventSem, SemWaitEventSem,
 * SemCloseEventSem, declared here through kqzsem.h) or by a posted window
 * message, whose second parameter is the call's RCSTRUCT.
 *
 * Codes of the core: FM_RC_* in kqzfmrec.h. A call name that the dispatcher
 * does not know is refused with FM_RC_UNKNOWN_FUNCTION (6099) before
 * anything runs.
 */
#ifndef KQZAPI_H
#define KQZAPI_H

#include "kqzfmrec.h"
#include "kqzfmctlparm.h"
#include "kqzfmusers.h"
#include "kqzfmlogon.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"
#include "kqzfmobj.h"
#include "kqzfmsettings.h"
#include "kqzfmtoc.h"
#include "kqzfmtrans.h"
#include "kqzfmhist.h"
#include "kqzfmdefs.h"
#include "kqzfmwf.h"
#include "kqzfmsearch.h"
#include "kqzfmextsrch.h"
#include "kqzfmwip.h"
#include "kqzfmadmin.h"
#include "kqzsem.h"
#include "kqzsms.h"
#include "kqzcif.h"

KQZ_BEGIN_C

/* Frees a block that an interface call of the session handed back: 0;
 * 6080 bad session handle; 6081 bad RCSTRUCT (then nothing is written);
 * 6314 for any address that is not such a block (a foreign pointer, an
 * address inside a block, a block freed already). Clears usParam and
 * ulParam1. */
KQZAPI LONG ZarUdiFree(SIMSESSION *hSession, void *pBlock, RCSTRUCT *pRC);

KQZ_END_C

#endif
