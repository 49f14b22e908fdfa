/*
 * What the utilities server's run threads and the utilities' step functions
 * share inside KQZOUTUA: the execution a run works for, the step function's
 * form, and the library-request helpers every step completes its orders with.
 *
 * The server thread owns each UTILEXECUTION; it lends it to the timer while a
 * start is pending and to one run thread while a run is in progress, never to
 * two at once. A step function is called again and again within one run: its
 * state (*ppState) is null on the first call, the step keeps what it needs
 * there between calls, and it frees and nulls it when its work is finished or
 * when it was called with the stop flag. A run that ends leaves no state
 * behind whatever its outcome.
 */
#ifndef KQZ_UTRUN_H
#define KQZ_UTRUN_H

#include "kqzfmutil.h"
#include "kqzlc.h"
#include "kqztrace.h"
#include "kqzutil.h"

#include <cstdint>

/* Kind codes of an execution (its usage records carry them). */
#define UTIL_KIND_CODE_ACTLOG  1000u
#define UTIL_KIND_CODE_EXPIRED 1001u
#define UTIL_KIND_CODE_REORG   1002u
#define UTIL_KIND_CODE_STATS   1003u

/* Utility kinds of a request. */
#define UTIL_REORG   1
#define UTIL_STATS   2
#define UTIL_EXPIRED 3
#define UTIL_ACTLOG  4

/* Time-outs of the utilities' library requests (ms). */
#define UTIL_ORDER_TIMEOUT 900000u
#define UTIL_USAGE_TIMEOUT 120000u

typedef struct UTILEXECUTION {
    PISOQ pServerQueue;    /* where the timer's messages for this execution go */
    int64_t llWindowStart; /* seconds; 0 while not fixed */
    int64_t llLastStart;   /* seconds; 0 once used for a restart */
    ULONG ulKindCode;      /* UTIL_KIND_CODE_* */
    ULONG ulReference;     /* what the timer's message names it by; 0 for a run-once execution */
    UTILMSG request;       /* the request's fields from the server name to the window to notify */
} UTILEXECUTION;

/* The step function of a utility kind: 0 to be called again (or, with the
 * state emptied, the work is done); any other code ends the run with it. */
typedef APIRET (*PFNUTILSTEP)(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop);

/* Types of the values UtilRecordUsage appends to a usage text. */
#define UTIL_USAGE_END    0
#define UTIL_USAGE_SHORT  1 /* int16_t  */
#define UTIL_USAGE_USHORT 2 /* uint16_t */
#define UTIL_USAGE_LONG   3 /* int32_t  */
#define UTIL_USAGE_ULONG  4 /* uint32_t */
#define UTIL_USAGE_CHAR   5 /* char     */
#define UTIL_USAGE_TEXT   6 /* const char * */

/* Completes the orders queued on the session: ends the transaction, sends the
 * request, waits for the response and classifies its replies into *pInfo. With
 * fFree the response is freed on success; otherwise *ppReply is the caller's. */
APIRET UtilSubmitOrder(PLIBSESSION pSession, ULONG ulTimeout, DOCSSRESPONSEINFO *pInfo, void **ppReply, BOOL32 fFree,
                       HLOG hLog);
/* 0 when no reply of the response is an error; 2 when one is; or the code
 * with which a reply could not be read. */
APIRET UtilExamineLibResponse(void *pReply, DOCSSRESPONSEINFO *pInfo);
/* Queues a usage record (and with fEndTrans completes it): pairs of a type
 * UTIL_USAGE_* and a value, ended by UTIL_USAGE_END. */
APIRET UtilRecordUsage(HLOG hLog, PLIBSESSION pSession, const char *pszServer, BOOL32 fEndTrans, BOOL32 fAsync,
                       ULONG ulKindCode, ULONG ulMessage, ...);
APIRET UtilEndTransaction(HLOG hLog, PLIBSESSION pSession, BOOL32 fAsync, ULONG ulTimeout);

/* Allocates a request of type 3 or 7 carrying the fields of *pFields from the
 * server name to the window to notify; 8055 for another type, 8053. */
APIRET UtilBuildRequest(ULONG ulReplyQueue, uint16_t usType, const UTILMSG *pFields, UTILMSG **ppMsg);

/* The step functions of the four kinds. */
APIRET UtilDBStep(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop);
APIRET UtilExpiredTimeCheck(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop);
APIRET UtilActivityLogTransition(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop);

#endif
