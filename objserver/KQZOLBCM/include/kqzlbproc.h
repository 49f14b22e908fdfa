/*
 * The object server's process family: starting a child, the start handshake,
 * the control message the monitor and its children exchange, stopping a
 * child, and the poll a long-running child makes for shutdown and enable or
 * disable requests; with the small process helpers.
 *
 * Children. A child is a program of the root's BIN started with an argument
 * vector split from the argument string at blanks, never through a shell;
 * its "session id" is its process id. Under the debug flag the debugger
 * program named by the setting KQZDEBUGGER (default "gdb") runs in its place
 * with the program's name and arguments. A password never reaches a child's
 * argument vector or a trace: every word of the argument string equal to the
 * password the starter is given becomes LBS_PASSWORD_PLACEHOLDER.
 *
 * Handshake. The parent registers "<server>DISTINIT", starts the child and
 * waits (60 s, 300 s under the debugger; KQZLBSWAIT in milliseconds
 * shortens both, for tests) for the child's 10000; it counts the child as a
 * mapper of the control segment, answers 10000 with its process id at 56, its
 * value at 60 and the control block's token at 66 (never an address), takes
 * the child's confirmation, opens a session to "<server><child>" and ends the
 * DISTINIT endpoint. The endpoint is ended on every path, so a failed start
 * never blocks the next one. The child side is LbsJoinParent, which also
 * starts the parent watch: a child whose parent has died ends itself (by the
 * kernel's kill of the process, so its exit list runs), so that no child of a
 * dead parent keeps serving.
 *
 * Control message. LBS_CTLMSG is 107 bytes, packed, little-endian, written
 * only by LbsEncodeCtlMsg and read only by LbsDecodeCtlMsg; the isolator head
 * is the isolator's.
 */
#ifndef KQZ_LBPROC_H
#define KQZ_LBPROC_H

#include "kqz/dos_base.h"
#include "kqzlbctl.h"
#include "kqzli.h"

#include <stddef.h>
#include <stdint.h>

/* Arguments a caller may leave out in C++. */
#ifdef __cplusplus
#define LBS_OPTIONAL = nullptr
#else
#define LBS_OPTIONAL
#endif

/* Results of the process frame. */
#define LBS_RC_START_FAILED 9888u /* the child could not be started */
#define LBS_RC_ISO_FAILED   9889u /* an isolator step failed or a handshake wait expired */
#define LBS_RC_BAD_MESSAGE  9893u /* a message of the wrong size, or sharing the block failed */

/* Opcodes of the control message. */
#define LBSOPCODE_INITIALIZE       10000u
#define LBSOPCODE_ABORT            10001u
#define LBSOPCODE_STOP_PROCESSOR   10003u
#define LBSOPCODE_DORMANT          10004u
#define LBSOPCODE_SHUTDOWN         10006u
#define LBSOPCODE_PURGE            10015u
#define LBSOPCODE_DESTAGE_NOW      10017u
#define LBSOPCODE_MIGRATE          10018u
#define LBSOPCODE_PURGER_START     10024u
#define LBSOPCODE_PURGER_ENABLE    10025u
#define LBSOPCODE_PURGER_DISABLE   10026u
#define LBSOPCODE_DESTAGER_ENABLE  10027u
#define LBSOPCODE_DESTAGER_START   10028u
#define LBSOPCODE_DESTAGER_DISABLE 10029u
#define LBSOPCODE_MIGRATOR_START   10030u
#define LBSOPCODE_MIGRATOR_EVENT   10031u
#define LBSOPCODE_MIGRATOR_DISABLE 10032u

/* The group bits of LbsCheckForShutdownMessage. */
#define LBS_GROUP_MIGRATOR 0x1u
#define LBS_GROUP_PURGER   0x2u
#define LBS_GROUP_DESTAGER 0x4u

/* The message code of a control message's isolator head. */
#define LBS_CTLMSG_CODE 768u
#define LBS_CTLMSG_SIZE 107u
#define LBS_CTLMSG_NAME 36u /* the sender's name with its terminator */

#define LBS_PASSWORD_PLACEHOLDER "********"

/* The handshake waits (ms). */
#define LBS_INIT_WAIT       60000u
#define LBS_INIT_WAIT_DEBUG 300000u
#define LBS_SHUTDOWN_WAIT   60000u

#pragma pack(push, 1)
typedef struct LBS_CTLMSG {
    ISOMSGHDR hdr;                /*   0 size 107, code 768, response handle */
    uint8_t abUnused1[6];         /*  10 */
    uint16_t usOpcode;            /*  16 */
    uint8_t abUnused2[2];         /*  18 */
    char szName[LBS_CTLMSG_NAME]; /* 20 the sender's process name */
    uint32_t ulPid;               /*  56 */
    uint32_t ulValue;             /*  60 */
    uint16_t usRc;                /*  64 a refused step's code */
    uint32_t ulControl;           /*  66 the control block's token */
    uint8_t abSize[8];            /*  70 a size in bytes (double) */
    uint8_t abUnused3[29];        /*  78 */
} LBS_CTLMSG;
#pragma pack(pop)
static_assert(sizeof(LBS_CTLMSG) == LBS_CTLMSG_SIZE && offsetof(LBS_CTLMSG, usOpcode) == 16 &&
                  offsetof(LBS_CTLMSG, szName) == 20 && offsetof(LBS_CTLMSG, ulPid) == 56 &&
                  offsetof(LBS_CTLMSG, ulValue) == 60 && offsetof(LBS_CTLMSG, usRc) == 64 &&
                  offsetof(LBS_CTLMSG, ulControl) == 66 && offsetof(LBS_CTLMSG, abSize) == 70,
              "the control message is 107 bytes");

/* A control message's fields, as the codec reads and writes them. */
typedef struct LBS_CTLFIELDS {
    uint16_t usOpcode;
    char szName[LBS_CTLMSG_NAME];
    uint32_t ulPid;
    uint32_t ulValue;
    uint16_t usRc;
    uint32_t ulControl;
    double dSize;
} LBS_CTLFIELDS;

KQZ_BEGIN_C

/* Fills a message of LBS_CTLMSG_SIZE bytes after its isolator head (the
 * unused bytes cleared). */
KQZAPI void LbsEncodeCtlMsg(void *pMsg, const LBS_CTLFIELDS *pFields);
/* Reads a message of cb bytes; 0 when it is a whole control message, else
 * LBS_RC_BAD_MESSAGE (the fields then cleared). */
KQZAPI APIRET LbsDecodeCtlMsg(const void *pMsg, ULONG cb, LBS_CTLFIELDS *pFields);

/* Starts the program. Reports 9813. 9874 without a program or a spare output;
 * 9886 when the arguments cannot be built; else the kernel's result. The
 * session id is the process id; *pulSpare is set to 0. */
KQZAPI APIRET LbsSpawnChild(ULONG fDebug, const char *pszArgs, const char *pszProgram, ULONG *pulSession, PID *ppid,
                            ULONG *pulSpare, const char *pszPassword LBS_OPTIONAL);

/* The parent side of the start handshake; see above. The server name is the
 * argument string's first word. 0; 9888; 9889; 9893; 9886; or the child's
 * code at 64 when it answered another opcode (a refused confirmation still
 * hands back its value at 60 in *pulChildValue). */
KQZAPI APIRET LbsInitializeProcess(ISOCONNECTION *pConn, const char *pszArgs, const char *pszChild,
                                   const char *pszProgram, ULONG fDebug, LBS_CONTROL *pControl, ULONG ulValue,
                                   ULONG *pulSession, PID *ppid, ISOSESSION **ppChildSession, ULONG *pulChildValue,
                                   const char *pszPassword LBS_OPTIONAL);

/* LbsInitializeProcess on the parent's endpoint "<server><pszEndpoint>" (the
 * monitor starts its processors on "PRODINIT"). */
KQZAPI APIRET LbsInitializeProcessAt(ISOCONNECTION *pConn, const char *pszArgs, const char *pszEndpoint,
                                     const char *pszChild, const char *pszProgram, ULONG fDebug, LBS_CONTROL *pControl,
                                     ULONG ulValue, ULONG *pulSession, PID *ppid, ISOSESSION **ppChildSession,
                                     ULONG *pulChildValue, const char *pszPassword LBS_OPTIONAL);

/* The child side: opens "<server>DISTINIT", sends 10000 with its name and
 * process id, waits for the parent's 10000, attaches the control block (when
 * the parent sent one) and opens its semaphores, confirms with ulValue at
 * 60, ends the session and starts the parent watch. 0, 9886, 9889, 9893 or
 * the attach's code. */
/* The two halves of LbsJoinParent, for a child that confirms only after
 * further start-up steps. LbsGreetParent sends 10000 and takes the parent's
 * answer, attaches the control block and opens its semaphores; on success
 * *ppInit is the open DISTINIT session, else the session is ended.
 * LbsConfirmParent sends usOpcode (10000, or a refusal with usRc at 64) and
 * ulValue at 60 on it; the caller then ends the session. A parent that was
 * confirmed opens its session to the child's endpoint and ends its handshake
 * endpoint without acknowledging the session's end, so a child that serves
 * its endpoint only afterwards ends the session without waiting for the
 * acknowledgement (IsoDeferredEndClient). It starts no parent watch. 0, 9886
 * or 9889. */
KQZAPI APIRET LbsGreetParent(ISOCONNECTION *pConn, const char *pszServer, const char *pszChild, ISOSESSION **ppInit,
                             LBS_CONTROL **ppControl, PID *ppidParent, ULONG *pulParentValue);
KQZAPI APIRET LbsConfirmParent(ISOSESSION *pInit, const char *pszChild, uint16_t usOpcode, ULONG ulValue,
                               uint16_t usRc);
/* LbsGreetParent on the parent's endpoint "<server><pszEndpoint>" (a
 * processor greets its monitor on "PRODINIT"). */
KQZAPI APIRET LbsGreetParentAt(ISOCONNECTION *pConn, const char *pszServer, const char *pszEndpoint,
                               const char *pszChild, ISOSESSION **ppInit, LBS_CONTROL **ppControl, PID *ppidParent,
                               ULONG *pulParentValue);
KQZAPI APIRET LbsJoinParent(ISOCONNECTION *pConn, const char *pszServer, const char *pszChild, ULONG ulValue,
                            LBS_CONTROL **ppControl, PID *ppidParent, ULONG *pulParentValue);
/* Ends the calling process when process pid ends (checked every
 * KQZLBSWATCHMS milliseconds, 500 by default). One watch per process: 9893
 * while one runs; 0, or the kernel's code. LbsEndParentWatch ends the watch
 * and waits until its thread has ended (0 also when none runs), so that a
 * program can wait for all its threads before it ends. */
KQZAPI APIRET LbsWatchParent(PID pid);
KQZAPI APIRET LbsEndParentWatch(void);

/* Stops one child; the number of failed steps. *pfAnswered is 1 when the
 * child echoed the shutdown. */
KQZAPI ULONG LbsTerminateProcess(ISOCONNECTION *pConn, ISOSESSION *pChildSession, ULONG ulSession, PID pid,
                                 ULONG *pfAnswered);
/* Stops the child (scope 0) or every child of this process (scope 1).
 * 9874 for session id 0; else the kernel's result. Reports 9814. */
KQZAPI APIRET ObjKillChild(ULONG ulScope, ULONG ulSession, PID pid);
/* Whether the child started as ulSession (by LbsSpawnChild) whose process is
 * pid has ended. The process the session started is judged by the kernel
 * session's own process descriptor, never by its pid, which the system hands
 * out again once the child has ended; its end also counts for a pid it named
 * (a program under a debugger), which is otherwise asked after by its pid, as
 * is a process that is no child started here. TRUE for pid 0. */
KQZAPI BOOL32 LbsChildEnded(ULONG ulSession, PID pid);

/* Takes a session notice of the isolator off a child's endpoint: a session's
 * end is acknowledged (its client waits for that), a session's start freed.
 * TRUE when the message was such a notice (it is then gone), FALSE for any
 * other message, a partner's with a notice's code (4, 6, 15) too, which the
 * caller still owns. */
KQZAPI BOOL32 LbsTakeSessionNotice(HISO hEndpoint, void *pMsg, ULONG cb);

/* Takes at most one waiting message from the endpoint and applies it:
 * 10006 sets *pfShutdown and hands back its response handle in *phResp (else
 * null), the enable and disable opcodes of the caller's group bits set or
 * clear *pfDisabled (left unchanged otherwise), a session notice is taken as
 * LbsTakeSessionNotice does. Reports 9830 and 9831; the receive's result, 0
 * when a message was taken, 9013 when none waited. */
KQZAPI APIRET LbsCheckForShutdownMessage(HISO hEndpoint, ULONG flGroups, ULONG *pfShutdown, ULONG *pfDisabled,
                                         HISO *phResp LBS_OPTIONAL);

/* The processor's dormant report: a control message of LBS_DORMANT_MSG_SIZE
 * bytes, opcode LBSOPCODE_DORMANT and the processor's name as in
 * LBS_CTLMSG, with the session's request count (16-bit) at 86 and its busy
 * time (32-bit milliseconds) at 88, little-endian; every other control
 * message keeps LBS_CTLMSG_SIZE. LbsDecodeDormantMsg reads a message of
 * either size: 0 with the fields (count and time 0 for the short form), else
 * LBS_RC_BAD_MESSAGE with everything cleared. */
#define LBS_DORMANT_MSG_SIZE 128u
#define LBS_DORMANT_COUNT_AT 86u
#define LBS_DORMANT_BUSY_AT  88u
KQZAPI void LbsEncodeDormantMsg(void *pMsg, const char *pszName, uint16_t usRequests, uint32_t ulBusyMs);
KQZAPI APIRET LbsDecodeDormantMsg(const void *pMsg, ULONG cb, LBS_CTLFIELDS *pFields, uint16_t *pusRequests,
                                  uint32_t *pulBusyMs);

/* Helpers. */
KQZAPI APIRET LbsSetThreadPriority(TID tid, int32_t lDelta);
KQZAPI APIRET LbsSleep(ULONG ulMilliseconds);
KQZAPI ULONG LbsMinutesToMilliseconds(uint16_t usMinutes);
KQZAPI ULONG LbsHoursToMilliseconds(uint16_t usHours);
KQZAPI void LbsSeedRandom(ULONG ulSeed);
KQZAPI void LbsGenerateRandomString(char *pszBuffer, ULONG ulLength);
/* 1 when the event semaphore is posted, else 0. */
KQZAPI ULONG LbsSemPost(HEV hev);
/* Crash tests. The setting LBS_STOP_AT_ENV may name steps of a program of
 * the family (kqz/stopat.h); the process kills itself (SIGKILL) there, once
 * per root: the marker LOG/KQZLBSSTOPAT.<step> under the root keeps it from
 * stopping again. The setting LBS_PAUSE_AT_ENV names a step at which the process waits
 * instead, once, while the marker LOG/KQZLBSPAUSEAT.<step> exists, so that a
 * test may kill another process (the mounter, or the one that paused) there.
 * Neither belongs in a production environment. */
#define LBS_STOP_AT_ENV  "KQZLBSSTOPAT"
#define LBS_PAUSE_AT_ENV "KQZLBSPAUSEAT"
KQZAPI void LbsStopPoint(const char *pszStep);
/* Writes the text (at most usLength characters) as a variable character
 * field at the offset; *pulNext gets the offset behind what was written. */
KQZAPI APIRET LbsPutVarChar(const char *pszText, void *pMsg, uint16_t usLength, ULONG ulOffset, ULONG *pulNext);

KQZ_END_C

#endif
