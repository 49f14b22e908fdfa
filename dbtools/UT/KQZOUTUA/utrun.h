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

#include <cstdarg>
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

/* Usage records of reorganisation and statistics: the count at the end (the
 * passes, and the passes plus the tables the program still counts), the
 * rebind, and a command that failed other than by the program's own failure
 * (which is recorded as UTIL_RC_RUN_FAILED). */
#define UTIL_USAGE_COUNTED      2015u
#define UTIL_USAGE_BOUND        2016u
#define UTIL_USAGE_COMMAND_LOST 8077u

/* Short of memory for a hand-over block. */
#define UTIL_RC_SHORT_OF_MEMORY 5001u

/* Completes the orders queued on the session: ends the transaction, sends the
 * request, waits for the response and classifies its replies into *pInfo. With
 * fFree (or without ppReply) the response is freed on success; otherwise
 * *ppReply is the caller's to free (LibFreeItemPart, LIB_PART_FREE_FORCE). On
 * any failure nothing is left to free and *ppReply is null; the failure is
 * reported (8003) and logged. */
KQZAPI APIRET UtilSubmitOrder(PLIBSESSION pSession, ULONG ulTimeout, DOCSSRESPONSEINFO *pInfo, void **ppReply,
                              BOOL32 fFree, HLOG hLog);
/* 0 when no reply of the response is an error; 2 when one is; or the code
 * with which a reply could not be read (in sClientCode as well). */
KQZAPI APIRET UtilExamineLibResponse(void *pReply, DOCSSRESPONSEINFO *pInfo);

/* Severities of a classified reply. */
#define UTIL_SEVERITY_GOOD   0u
#define UTIL_SEVERITY_FAILED 2u

/* Which code of a reply a classification row tests. */
#define UTIL_TEST_LIBRARY   1u /* value 0: any library code, 0 included */
#define UTIL_TEST_SQL       2u
#define UTIL_TEST_OBJSERVER 3u
#define UTIL_TEST_CACHE     4u
#define UTIL_TEST_NETWORK   5u
#define UTIL_TEST_ALWAYS    6u

typedef struct UTILREPLYRULE {
    USHORT usOrderCode; /* the reply's order code; 0 applies to every reply */
    USHORT usTest;      /* UTIL_TEST_* */
    LONG lValue;
    ULONG ulTranslated;
    USHORT usSeverity; /* UTIL_SEVERITY_* */
} UTILREPLYRULE;
#define UTIL_REPLY_RULES 70u

/* What a reply's codes (at least one of them non-zero) mean: the translated
 * code, and its severity in *pusSeverity when given. */
KQZAPI ULONG UtilClassifyReply(USHORT usOrderCode, LONG lLibrary, LONG lSQL, LONG lObjServer, LONG lCache, LONG lIso,
                               USHORT *pusSeverity);

/* The longest usage text the library keeps (its event data). */
#define UTIL_USAGE_TEXT_LEN 220u
/* The unit of measure of the utilities' usage records: the library refuses a
 * usage record without one, and each record counts one step. */
#define UTIL_USAGE_UNIT 1

/* The usage text of pairs of a type UTIL_USAGE_* and a value, ended by
 * UTIL_USAGE_END: a blank, then each value followed by a blank. 0; 8089 when
 * the text would not fit cbText bytes, 8055 for an unknown type (the text is
 * empty then). */
KQZAPI APIRET UtilUsageText(char *pszText, ULONG cbText, va_list args);

/* Queues a usage record (and with fEndTrans completes it): pairs of a type
 * UTIL_USAGE_* and a value, ended by UTIL_USAGE_END. The values are passed as
 * their types say: int16_t, uint16_t, int32_t, uint32_t, char, const char *. */
KQZAPI APIRET UtilRecordUsage(HLOG hLog, PLIBSESSION pSession, const char *pszServer, BOOL32 fEndTrans, BOOL32 fAsync,
                              ULONG ulKindCode, ULONG ulMessage, ...);
/* Ends the session's transaction. With fAsync a thread of its own does it and
 * the call answers 0 at once (5001 without memory for the hand-over, 8054
 * without a thread); the utilities use the synchronous form. */
KQZAPI APIRET UtilEndTransaction(HLOG hLog, PLIBSESSION pSession, BOOL32 fAsync, ULONG ulTimeout);

/* Allocates a request of type 3 or 7 carrying the fields of *pFields from the
 * server name to the window to notify; 8055 for another type, 8053. */
APIRET UtilBuildRequest(ULONG ulReplyQueue, uint16_t usType, const UTILMSG *pFields, UTILMSG **ppMsg);

/* The step functions of the four kinds. */
/* One database command to the sub-server pszSubServer (the server's name and
 * ".REXE") on an isolator session of its own: the reply's return code (0 when
 * the program reported success), with the count it reported and its flag (1:
 * no table is left). A failure to reach the sub-server is reported (8016 to
 * 8021) and its code returned; 8089 for a line longer than the request holds. */
KQZAPI APIRET UtilSubServerCall(HLOG hLog, const char *pszSubServer, const char *pszCommand, uint16_t *pusCount,
                                ULONG *pulFlag);
/* The step of reorganisation and statistics: one table a call, then the count
 * and the rebind (at once with fStop). */
KQZAPI APIRET UtilDBStep(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop);
APIRET UtilExpiredTimeCheck(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop);
APIRET UtilActivityLogTransition(HLOG hLog, PLIBSESSION pSession, void **ppState, UTILEXECUTION *pExec, BOOL32 fStop);

#endif
