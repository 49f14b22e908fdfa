/*
 * The utilities server's own parts, shared by its sources and its tests: the
 * clock it reads local time through, the schedule arithmetic, the window
 * check, the 32-bit ids that stand for queues inside the messages, and the
 * seams through which tests replace a kind's step function and the run's
 * library side.
 *
 * Times are seconds since the epoch; calendar questions (day of month, day of
 * week, "today at 22:00") are answered in local time. Everything here but the
 * seams is called from the server thread or a run thread of this library.
 */
#ifndef KQZ_UTSRV_H
#define KQZ_UTSRV_H

#include "kqztim.h"
#include "utrun.h"

#include <cstdint>
#include <ctime>

#define UTIL_TRUE  1u
#define UTIL_FALSE 0u

/* The shortest delay before a scheduled start (seconds). */
#define UTIL_MIN_DELAY 10
/* Stack of the server and run threads. */
#define UTIL_THREAD_STACK 20000u
/* A run's library session is started again under a new name while its name is taken. */
#define UTIL_SESSION_TRIES 100

/* Usage records of a run's start and end (with the universal time text). */
#define UTIL_RECORD_START 2003u
#define UTIL_RECORD_END   2004u

/* ---- clock ---------------------------------------------------------------- */

typedef int64_t (*PFNUTILCLOCK)(void);
/* Replaces the clock (null: the system's). */
KQZAPI void UtilSetClock(PFNUTILCLOCK pfnNow);
KQZAPI int64_t UtilNow();
KQZAPI std::tm UtilLocal(int64_t t);
/* The time of a local calendar time; fields out of range are carried over. */
KQZAPI int64_t UtilFromLocal(std::tm tm);
/* The universal time text of a run's start and end records: a time stamp and "-GMT". */
KQZAPI void UtilGmtText(int64_t t, char *pszOut, std::size_t cbOut);

/* ---- schedules ------------------------------------------------------------ */

/* Seconds from now to the next start of a repeating execution by its
 * schedule (negative when the window that began last is still open); 8046
 * for an unknown schedule type. */
KQZAPI APIRET UtilNextStartTime(const UTILEXECUTION *pExec, int64_t *pllDelay);
/* Clears *pfContinue for a stop or end message, and when the execution's
 * window has passed and either this is a rescheduling check or the execution
 * stops at its window's end. */
KQZAPI void UtilWindowCheck(const UTILMSG *pMsg, const UTILEXECUTION *pExec, BOOL32 fRescheduling, BOOL32 *pfContinue);
/* The delay (seconds, at least UTIL_MIN_DELAY) before the execution's next
 * start, updating its window and last start as a scheduling does. */
KQZAPI APIRET UtilNextDelay(UTILEXECUTION *pExec, BOOL32 fRescheduling, int64_t *pllDelay);
/* What starting a run sets: the window start when it is not fixed, and the last start. */
KQZAPI void UtilFixWindowStart(UTILEXECUTION *pExec);
/* Schedules the execution's next start as an event of the timer, which then
 * sends a type-15 message with its reference to its server request queue. */
APIRET UtilScheduleNext(HTIMER hTimer, UTILEXECUTION *pExec, BOOL32 fRescheduling);
void UtilTimerFired(ULONG idEvent, void *pData);
/* Microseconds of the timer per second of delay (default 1000000), for tests
 * that let days of a schedule pass in moments. */
KQZAPI void UtilSetTimerScale(uint32_t ulMicrosPerSecond);

/* ---- ids of queues -------------------------------------------------------- */

/* A generated private queue, registered under a 32-bit id that messages carry. */
APIRET UtilCreateQueue(PISOQ *ppQueue, ULONG *pulId);
/* Takes the id back, frees what is left unread, destroys the queue. */
void UtilDestroyQueue(PISOQ pQueue, ULONG ulId);
ULONG UtilHandleAdd(void *p); /* 0 when none could be given */
void *UtilHandleFind(ULONG ulId);
void UtilHandleDrop(ULONG ulId);
/* UtilSendMsg to the queue of the id; ERROR_INVALID_HANDLE (and the message
 * freed) once the id has been taken back, so no sender reaches a queue that
 * is being destroyed. */
APIRET UtilSendToId(ULONG ulId, void *pMsg, ULONG cb);

/* ---- the server thread ------------------------------------------------------ */

typedef struct UTILSERVERARG {
    ULONG ulReplyQueue; /* the connector's, where the server tells it is ready */
} UTILSERVERARG;
/* The thread body UtilConnect starts; frees its argument block. */
void UtilServerThread(void *pArg);

/* ---- executions ----------------------------------------------------------- */

/* Frees an execution, clearing its passwords first. */
void UtilFreeExecution(UTILEXECUTION *pExec);
/* Executions alive in the process (tests look for leaks). */
KQZAPI long UtilExecutionCount(void);

/* ---- seams for tests ------------------------------------------------------ */

/* The test setting KQZ_TEST_UTILCLEAR="CODE[:COUNT]", read by each
 * connection's server thread as it starts, makes that server answer its
 * first COUNT clear requests (every one without a count) with CODE, 1 to
 * 65535, clearing nothing: the schedules stay as they were, as with a server
 * that cannot clear them, so that a caller's handling of a refused clear can
 * be seen. COUNT is 1 to 1000000. A wrong value is refused with its reason
 * on standard error ("KQZ_TEST_UTILCLEAR: ...") and clears are done. It
 * belongs in no production environment. */

/* Puts a step function in place of a kind's own (null: its own again). */
KQZAPI void UtilSetStep(int16_t sUtilKind, PFNUTILSTEP pfnStep);

/* The library side of a run: the session (started, library chosen and
 * connected), the usage records of its start, end and outcome (pszText the
 * universal time text or null), and the session's end. */
typedef struct UTILRUNLIBRARY {
    APIRET (*pfnOpen)(const UTILEXECUTION *pExec, PLIBSESSION *ppSession);
    APIRET(*pfnRecord)
    (HLOG hLog, PLIBSESSION pSession, const UTILEXECUTION *pExec, BOOL32 fEndTrans, ULONG ulMessage,
     const char *pszText);
    void (*pfnClose)(PLIBSESSION pSession);
} UTILRUNLIBRARY;
/* Puts a library side in place of the library client's (null: the library
 * client again); *pLibrary is kept by reference and must outlive the runs. */
KQZAPI void UtilSetRunLibrary(const UTILRUNLIBRARY *pLibrary);

#endif
