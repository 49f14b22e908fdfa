/*
 * Utilities library (KQZOUTUA): the messages of the utilities and their
 * building blocks, as the utilities sub-server and its stop program use them.
 *
 * Three records cross a boundary, each with one encoder and one decoder here:
 *
 *   UTILMSG    443 bytes, a request to a utilities server, on a local queue
 *   UTILREPLY   14 bytes, a server's (or a worker's) reply, on a local queue
 *   UTILISOMSG 273 bytes, between the utilities server and the sub-server on an
 *              isolator session (message code 350): a 10-byte isolator header,
 *              the type (16-bit) at 10, the return code (32-bit) at 12 and a
 *              257-byte body at 16 laid out by type; numbers travel in the
 *              partner's byte order and fixed text in its code page, through
 *              the isolator's field codec
 *
 * Callers hold the decoded forms below. UtilBuildMessage and UtilBuildReply
 * allocate one; UtilSendMsg encodes it into a queue buffer, writes it and
 * frees the decoded form whatever happens; UtilReceiveMsg reads, checks the
 * size, and hands the receiver a decoded form to free with UtilFreeMsg. A
 * queue handle inside UTILMSG is a 32-bit id of the caller's choosing.
 *
 * UtilReceiveIsoMsg takes only whole 273-byte messages of code 350 and types
 * 1 to 7; anything else is freed and answered 8055, so a session partner can
 * never make the reader look past the message it sent.
 */
#ifndef KQZUTIL_H
#define KQZUTIL_H

#include "kqz/dos_base.h"
#include "kqzisoq.h"
#include "kqzli.h"
#include "kqztrace.h"

#define UTIL_MSG_LEN       443u
#define UTIL_REPLY_LEN     14u
#define UTIL_ISOMSG_LEN    273u
#define UTIL_ISO_CODE      350u /* ISO_MSG_UTIL */
#define UTIL_NAME_LEN      36u
#define UTIL_USER_LEN      27u
#define UTIL_PASSWORD_LEN  9u
#define UTIL_PARM_LEN      257u
#define UTIL_CMDLINE_LEN   257u /* the command line's field of a UTILISOMSG */
#define UTIL_TIME_FIELDS   9u
#define UTIL_SEND_PRIORITY 15u

/* Return codes. */
#define UTIL_RC_NO_CONNECTION    8038u
#define UTIL_RC_SERVER_NAME      8039u
#define UTIL_RC_SERVER_KIND      8040u
#define UTIL_RC_UTIL_KIND        8041u
#define UTIL_RC_USER1            8042u
#define UTIL_RC_PASSWORD1        8043u
#define UTIL_RC_USER2            8044u
#define UTIL_RC_PASSWORD2        8045u
#define UTIL_RC_SCHEDULE_TYPE    8046u
#define UTIL_RC_DAY              8047u
#define UTIL_RC_HOUR             8048u
#define UTIL_RC_MINUTE           8049u
#define UTIL_RC_LIB_SERVER       8050u
#define UTIL_RC_PARM_GIVEN       8051u
#define UTIL_RC_PARM_BYTES       8052u
#define UTIL_RC_NO_MEMORY        8053u
#define UTIL_RC_NO_THREAD        8054u
#define UTIL_RC_BAD_TYPE         8055u
#define UTIL_RC_KIND_COMBINATION 8056u
#define UTIL_RC_RUN_TYPE         8059u
#define UTIL_RC_TERMINATING      8060u
#define UTIL_RC_WINDOW_LENGTH    8063u
#define UTIL_RC_RESTART_INTERVAL 8064u
#define UTIL_RC_SS_ARGS          8065u /* the sub-server's arguments */
#define UTIL_RC_RUN_FAILED       8069u
#define UTIL_RC_BAD_COMMAND      8070u
#define UTIL_RC_STOP_AT_END      8078u
#define UTIL_RC_WEEK             8088u
/* Ours: a parameter longer than its field, or one that would make the
 * command line of a reorganisation longer than the sub-server takes. */
#define UTIL_RC_PARM_TOO_LONG 8089u
#define UTIL_RC_RUNNING       2019u
#define UTIL_RC_NOT_RUNNING   2020u

/* The results a run ends with (and the usage records of its outcome). */
#define UTIL_RESULT_FAILED    2005u
#define UTIL_RESULT_COMPLETED 2006u
#define UTIL_RESULT_STOPPED   2014u

/* The window messages of a run, each with a UTILNOTIFY as first parameter
 * that the window procedure frees with UtilFreeNotify. */
#define UTIL_WM_STARTED 4196u
#define UTIL_WM_ENDED   4197u

/* UTILMSG and UTILREPLY types. */
#define UTIL_MSG_READY        2u
#define UTIL_MSG_RUN          3u
#define UTIL_MSG_RUN_REPLY    4u
#define UTIL_MSG_STOP         5u
#define UTIL_MSG_STOP_REPLY   6u
#define UTIL_MSG_SCHEDULE     7u
#define UTIL_MSG_SCHED_REPLY  8u
#define UTIL_MSG_CLEAR        9u
#define UTIL_MSG_CLEAR_REPLY  10u
#define UTIL_MSG_END          11u
#define UTIL_MSG_ENDED        12u
#define UTIL_MSG_FINISHED     13u
#define UTIL_MSG_TIME         15u
#define UTIL_MSG_WORKER_START 18u

/* UTILISOMSG types. */
#define UTIL_ISO_COMMAND       1u
#define UTIL_ISO_COMMAND_REPLY 2u
#define UTIL_ISO_TIME          3u
#define UTIL_ISO_TIME_REPLY    4u
#define UTIL_ISO_DBCOMMAND     5u
#define UTIL_ISO_DBCOMMAND_REP 6u
#define UTIL_ISO_STOP          7u

/* A request to a utilities server, decoded. */
typedef struct UTILMSG {
    ULONG ulReplyQueue;
    uint16_t usType;
    char szServer[UTIL_NAME_LEN];
    ULONG ulReference;   /* type 15 */
    int16_t sUtilKind;   /* types 3, 5, 7, 13 */
    int16_t sServerKind; /* types 3, 7 */
    int32_t lResult;     /* type 13 */
    char szLibServer[UTIL_NAME_LEN];
    char szUser1[UTIL_USER_LEN];
    char szPassword1[UTIL_PASSWORD_LEN];
    char szUser2[UTIL_USER_LEN];
    char szPassword2[UTIL_PASSWORD_LEN];
    uint16_t usScheduleType, usWeek, usDay, usHour, usMinute;
    int32_t lWindowLength;
    int32_t lRestartInterval;
    uint16_t usStopAtWindowEnd;
    ULONG cbParm; /* 0 to UTIL_PARM_LEN */
    char achParm[UTIL_PARM_LEN];
    ULONG ulNotifyWindow;
} UTILMSG;

/* A reply, decoded. */
typedef struct UTILREPLY {
    ULONG ulReturnCode;
    uint16_t usType;
    ULONG ulValue; /* types 2 and 4 */
} UTILREPLY;

/* A message between the utilities server and the sub-server, decoded. */
typedef struct UTILISOMSG {
    uint16_t usType;
    ULONG ulReturnCode;
    char achCommand[UTIL_CMDLINE_LEN]; /* types 1 and 5: the field as it came, not terminated */
    uint16_t usCount;                  /* types 2 and 6 */
    ULONG ulValue;                     /* types 2, 6 and 7 */
    int32_t alTime[UTIL_TIME_FIELDS];  /* type 4 */
} UTILISOMSG;

/* What the window of an execution is told (42 bytes on the original layout). */
typedef struct UTILNOTIFY {
    char szServer[UTIL_NAME_LEN];
    int16_t sUtilKind;
    ULONG ulResult; /* 0 in UTIL_WM_STARTED */
} UTILNOTIFY;

/* A connection to a utilities server thread, between UtilConnect and UtilTerminate. */
typedef struct UTILCONNECTION {
    PISOQ pServerQueue;
    PISOQ pReplyQueue;
    ULONG ulServerQueue; /* the server queue's id, through which requests are sent */
    ULONG ulReplyQueue;  /* how the connection's requests name their reply queue */
} UTILCONNECTION, *PUTILCONNECTION;

/* Run types and schedule types of UtilScheduleExecution. */
#define UTIL_RUN_ONCE      1
#define UTIL_RUN_SCHEDULED 2
#define UTIL_SCHED_MONTHLY 1
#define UTIL_SCHED_WEEKLY  2
#define UTIL_SCHED_DAILY   3

/* Which kind of decoded message UtilReceiveMsg handed over. */
#define UTIL_KIND_MSG   1u
#define UTIL_KIND_REPLY 2u

KQZ_BEGIN_C

/* Allocates a UTILMSG of type 5 (name, kind), 9 (name), 11 (nothing), 13 (name,
 * kind, result) or 15 (lValue as the reference). 8055 for another type, 8053
 * when memory is short; a name longer than 35 characters is cut. */
KQZAPI APIRET UtilBuildMessage(ULONG ulReplyQueue, uint16_t usType, UTILMSG **ppMsg, const char *pszServer,
                               int16_t sUtilKind, int32_t lValue);
/* Allocates a UTILREPLY; the value is kept for types 2 and 4 only. 8055 for a
 * type that is no reply type (2, 4, 6, 8, 10, 12, 18); 8053. */
KQZAPI APIRET UtilBuildReply(uint16_t usType, UTILREPLY **ppReply, ULONG ulReturnCode, ULONG ulValue);
/* Sends a UTILMSG (cb UTIL_MSG_LEN) or UTILREPLY (cb UTIL_REPLY_LEN) at
 * priority 15, and frees it whatever the outcome: 0 or the queue's code;
 * 8055 for another length. */
KQZAPI APIRET UtilSendMsg(PISOQ pQueue, void *pMsg, ULONG cb);
/* Receives the next message (ulTimeout ms, (ULONG)-1 no limit): *ppMsg a
 * decoded UTILMSG or UTILREPLY, *pulKind which. On failure *ppMsg is null and
 * the queue's code is returned; a message of any other size is dropped: 8055. */
KQZAPI APIRET UtilReceiveMsg(PISOQ pQueue, ULONG ulTimeout, void **ppMsg, ULONG *pulKind);
KQZAPI void UtilFreeMsg(void *pMsg);

/* Allocates an isolator message for the session and fills it from the decoded
 * form (the fields of pBody that its type names). 8055 unknown type, 8053, or
 * the codec's code; nothing is left allocated on failure. */
KQZAPI APIRET UtilBuildIsoMsg(HISO hSession, const UTILISOMSG *pBody, void **ppIsoMsg);
/* Sends it whole at priority 0; frees it on failure. */
KQZAPI APIRET UtilSendIsoMsg(HISO hSession, void *pIsoMsg);
/* Receives the next application message on a server or session handle and
 * decodes it into *pOut; *phPartner the session it came on (a server answers
 * there). The ends of sessions are handled on the way. 8055 for a message that
 * is no UTILISOMSG; the isolator's code otherwise. */
KQZAPI APIRET UtilReceiveIsoMsg(HISO h, ULONG ulTimeout, UTILISOMSG *pOut, HISO *phPartner);

/* The text of a type 1 or 5 request's command line: up to its terminator or
 * the whole field, trailing blanks dropped; cbOut at least UTIL_CMDLINE_LEN + 1. */
KQZAPI void UtilCommandText(const UTILISOMSG *pMsg, char *pszOut, ULONG cbOut);

/* The client interface. Every call but UtilConnect sends one request to the
 * connection's server thread and waits for its reply without a time limit. */
KQZAPI APIRET UtilConnect(PUTILCONNECTION *ppConnection, const char *pszServer);
KQZAPI APIRET UtilScheduleExecution(PUTILCONNECTION pConnection, const char *pszServer, int16_t sServerKind,
                                    int16_t sUtilKind, int16_t sRunType, const char *pszLibServer, const char *pszUser1,
                                    const char *pszPassword1, const char *pszUser2, const char *pszPassword2,
                                    uint16_t usScheduleType, uint16_t usWeek, uint16_t usDay, uint16_t usHour,
                                    uint16_t usMinute, int32_t lWindowLength, int32_t lRestartInterval,
                                    uint16_t usStopAtWindowEnd, ULONG cbParm, const void *pParm, ULONG ulNotifyWindow);
KQZAPI APIRET UtilStopExecution(PUTILCONNECTION pConnection, const char *pszServer, int16_t sUtilKind);
KQZAPI APIRET UtilClearScheduledExecutions(PUTILCONNECTION pConnection, const char *pszServer, int16_t sUtilKind);
KQZAPI APIRET UtilTerminate(PUTILCONNECTION pConnection);
KQZAPI void UtilFreeNotify(UTILNOTIFY *pNotify);

/* The utilities' component-log table (entries 0 to 21), which the server,
 * its runs and the sub-server share; each entry by its name. */
#define UTIL_LOG_BLANK               0u
#define UTIL_LOG_TRACE               1u
#define UTIL_LOG_ERROR               2u
#define UTIL_LOG_CLIENT_THREAD       3u
#define UTIL_LOG_CLIENT_THREAD_ERROR 4u
#define UTIL_LOG_BAD_TYPE            5u
#define UTIL_LOG_RUN_THREAD          6u
#define UTIL_LOG_RUN_THREAD_ERROR    7u
#define UTIL_LOG_NODE_MISSING        8u
#define UTIL_LOG_SYMBOL_TABLE        9u
#define UTIL_LOG_NO_MEMORY           10u
#define UTIL_LOG_DB_THREAD           11u
#define UTIL_LOG_DB_THREAD_ERROR     12u
#define UTIL_LOG_ISO_RECEIVE         13u
#define UTIL_LOG_ISO_SEND            14u
#define UTIL_LOG_ISO_BUILD           15u
#define UTIL_LOG_ISO_CONNECT         16u
#define UTIL_LOG_ISO_INIT_CLIENT     17u
#define UTIL_LOG_BAD_REQUEST         18u
#define UTIL_LOG_REXE_THREAD         19u
#define UTIL_LOG_REXE_THREAD_ERROR   20u
#define UTIL_LOG_REFUSED             21u
#define UTIL_LOG_ENTRIES             22u
KQZAPI extern const char *const UtilLogMessageTable[UTIL_LOG_ENTRIES];

KQZ_END_C

#endif
