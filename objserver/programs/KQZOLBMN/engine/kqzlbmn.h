/*
 * The object-server monitor KQZOLBMN: what its main program, its windows and
 * its engine share.
 *
 * Threads. The main thread owns the main window and the statistics window;
 * the statistics window starts the distributor thread (LbsDistributorThread)
 * with the parameter block. The distributor thread owns an object window
 * (DistrWndProc) that brings the server up (LbsInitializeServer), hands each
 * session request of the public endpoint to a dormant processor, forwards the
 * operator's commands to the children and takes the server down
 * (LbsTerminateServer) on WM_CLOSE. The consumer thread owns "<server>CONS"
 * and hears what the processors and children report; it forwards each event
 * to the registered monitor clients (the statistics window, as window message
 * 4097 carrying a 107-byte control message).
 *
 * The parameter block LBS_PARENT_PARMS lives as long as the process; the
 * window thread writes it, except the start-up fields the distributor thread
 * writes before it posts LLSOPCODE_INIT_COMPLETE (the error slot, the
 * load-volume window and the message-list limit). It never crosses a process:
 * the user id and the password it holds are never written to a child's
 * command line, a trace or a problem report.
 *
 * Records that cross a process: LBS_MONITOR_MSG (registration of a monitor
 * client and its reply, 175 bytes) and the consumer's notice (a 107-byte
 * LBS_CTLMSG carrying a request count at 86 and a busy time at 88, as a
 * processor's 128-byte dormant report does). Each has one encoder and one
 * decoder below.
 */
#ifndef KQZ_LBMN_H
#define KQZ_LBMN_H

#include "kqz/dos_base.h"
#include "kqz/win_base.h"
#include "kqzlbproc.h"

#include <stddef.h>
#include <stdint.h>

/* ---- Window messages of the monitor's windows ----------------------------- */

/* LBSOPCODE_INITIALIZE (10000, kqzlbproc.h) to the distributor, statistics
 * and main windows: start (to the distributor: mp1 the window to notify, mp2
 * the parameter block). LBSOPCODE_ABORT (10001) to the statistics window: a
 * processor failed (mp1 its process id), or a session request could not be
 * served (mp1 0). */
/* To the statistics window: a shutdown step failed. */
#define LBSOPCODE_TERMINATE_FAILED 10010u
/* To the distributor window: accept or refuse session requests. */
#define LBSOPCODE_ENABLE  10012u
#define LBSOPCODE_DISABLE 10013u
/* To the main window: an operator message (mp1 the text; LBS_WM_OPERATOR_MSG
 * of kqzlbtrace.h). */
#define LBSOPCODE_OPERATOR_MSG 10022u
/* To the main window: end the program now. */
#define LLSOPCODE_FINAL_CLOSE 10052u
/* To the statistics window: the server is up (mp1 the distributor window, mp2
 * an LBS_INIT_COMPLETE the receiver frees with LbsFreeInitComplete) or its
 * start failed (mp1 the code, mp2 the parameter block; 0 and 0 when neither
 * is known). */
#define LLSOPCODE_INIT_COMPLETE 10057u
#define LLSOPCODE_INIT_FAILURE  10058u
/* To the frame window: the distributor thread has ended after a good start. */
#define LBSOPCODE_DISTRIBUTOR_ENDED 10059u
/* To the distributor window: stop and start the one-second tick. */
#define LBS_WM_PAUSE  4010u
#define LBS_WM_RESUME 4015u
/* An isolator message at a window endpoint (mp1 its size, mp2 the message). */
#define LBS_WM_ISOLATOR 4097u

/* Menu commands (WM_COMMAND, the id in the low word of mp1) that programs of
 * the object server post to the main window, with a reason in the high word. */
#define LBS_CMD_ACCEPT       2050u
#define LBS_CMD_REJECT       2150u
#define LBS_REASON_STAGING   99u  /* the staging area failed or is full */
#define LBS_REASON_DATABASE  100u /* the database failed */
#define LBS_CMD_LOAD_VOLUME  2018u
#define LBS_CMD_START_PURGER 2026u /* the destager, after a batch: purger start-now */
/* Child commands the main window sends to the distributor window (kqzlbproc.h:
 * LBSOPCODE_PURGER_START 10024 to LBSOPCODE_MIGRATOR_DISABLE 10032). */
#define LBS_FIRST_CHILD_COMMAND LBSOPCODE_PURGER_START
#define LBS_LAST_CHILD_COMMAND  LBSOPCODE_MIGRATOR_DISABLE

/* ---- Opcodes the consumer hears and forwards ------------------------------- */

#define LBSOPCODE_MONITOR_CONNECT    10037u
#define LBSOPCODE_MONITOR_ACCEPTED   10038u
#define LBSOPCODE_MONITOR_REFUSED    10039u
#define LBSOPCODE_MONITOR_DISCONNECT 10040u
#define LBSOPCODE_PROCESSOR_ACTIVE   10041u
#define LBSOPCODE_PROCESSOR_FAILED   10042u
#define LBSOPCODE_PROCESSOR_NOTICE   10043u
#define LBSOPCODE_TICK               10049u
#define LBSOPCODE_DESTAGER_ENABLED   10062u
#define LBSOPCODE_DISABLED_DESTAGER  10063u
#define LBSOPCODE_DESTAGER_ACTIVE    10064u
#define LBSOPCODE_ENABLED_MIGRATOR   10065u
#define LBSOPCODE_DISABLED_MIGRATOR  10066u
#define LBSOPCODE_ACTIVE_MIGRATOR    10067u
#define LBSOPCODE_PURGER_ENABLED     10068u
#define LBSOPCODE_PURGER_DISABLED    10069u
#define LBSOPCODE_PURGER_ACTIVE      10070u

/* ---- Names, resources and codes --------------------------------------------- */

#define LBS_MAIN_CLASS        "LAN Based Library Server"
#define LBS_STATS_CLASS       "Stats Window"
#define LBS_DISTRIBUTOR_CLASS "Distributor Thread Window Class"
#define LBS_STATS_WINDOW_ID   291u
#define LBS_DEFAULT_CONFIG    "OKVCONFIG"
#define LBS_NULL_CREDENTIAL   "NULL"
#define LBS_RESOURCE_MODULE   "KQZOLBRS"
#define LBS_STR_CAPTION       300u /* "Object Server for Zyra" */
#define LBS_STR_INIT_FAILED   309u /* "Initialization failed. Check the log file." */
#define LBS_LEVEL_WORD        "\\SHAREMEM\\DAZE"
#define LBS_LEVEL_VERBOSE     4u
#define LBS_LEVEL_QUIET       1u
#define LBS_ERROR_TEXT_SIZE   256u

/* The distributor thread's own codes (window system, queue, class, window,
 * no window to notify, no parameter block, a mutex, a block). */
#define LBS_RC_THREAD_WININIT 7269u
#define LBS_RC_THREAD_QUEUE   7270u
#define LBS_RC_THREAD_CLASS   7271u
#define LBS_RC_THREAD_WINDOW  7272u
#define LBS_RC_NO_NOTIFY      7273u
#define LBS_RC_NO_PARMS       7274u
#define LBS_RC_INIT_BLOCK     7285u
#define LBS_RC_INIT_MUTEX     7297u

/* ---- The parameter block ---------------------------------------------------- */

#define LBS_SERVERNAME_LEN 36u
#define LBS_CREDENTIAL_LEN 32u
#define LBS_RING_ENTRIES   60u
#define LBS_RINGS          3u /* seconds, minutes, hours */
#define LBS_TIME_TEXT_LEN  60u
#define LBS_STATLABEL_LEN  40u
#define LBS_STATLABELS     7u /* strings 26, 362, 361, 360, 31, 44, 346 */

typedef struct LBS_STAT_ENTRY {
    uint32_t ulRequests;  /* requests processed */
    uint32_t ulTotalMs;   /* total response time */
    uint32_t ulAverageMs; /* average response time */
} LBS_STAT_ENTRY;

typedef struct LBS_GRAPH_OPTIONS {
    uint16_t usPeriod; /* 0 seconds, 1 minutes, 2 hours */
    uint16_t usPeriodLabel;
    uint16_t usPeriodItem;
    uint16_t usTimeIncrement; /* ms */
    uint16_t usTimeLabel;
    uint16_t usTimeItem;
    uint16_t usRequestIncrement;
    uint16_t usRequestLabel;
    uint16_t usRequestItem;
} LBS_GRAPH_OPTIONS;

typedef struct LBS_PARENT_PARMS {
    char szServerName[LBS_SERVERNAME_LEN];      /* full, upper case: the public endpoint */
    char szShortServerName[LBS_SERVERNAME_LEN]; /* after the last '.', at most 8 characters */
    char szConfigId[LBS_CONFIGID_SIZE];
    uint32_t fVerbose;
    HWND hwndStats;  /* the statistics window: the window the engine notifies */
    HWND hwndClient; /* owner of message boxes */
    HMODULE hmodResources;
    HAB hab;
    HWND hwndFrame;              /* the main frame: target of posted notices */
    HWND hwndDistr;              /* written by the statistics window at initialisation complete */
    HWND hwndLoadVolume;         /* the mounter's operator window; written by the engine */
    uint16_t usMessageListLimit; /* written by the engine */
    uint32_t fHelp;
    uint32_t bTerminating;
    uint16_t usWindowState; /* 0 normal, 1 minimised, 2 maximised */
    LBS_STAT_ENTRY aStats[LBS_RINGS][LBS_RING_ENTRIES];
    LBS_GRAPH_OPTIONS graph;
    uint16_t ausRingPos[LBS_RINGS];
    int16_t asNormalPos[2];
    int16_t asMinimizedPos[2];
    int16_t asFrameSize[2];
    int16_t sPaused;
    uint32_t ulTotalRequests;
    char szStartTime[LBS_TIME_TEXT_LEN];
    char szPauseTime[LBS_TIME_TEXT_LEN];
    char aszLabels[LBS_STATLABELS][LBS_STATLABEL_LEN];
    char *pszErrorText; /* the first start-up error text (LBS_ERROR_TEXT_SIZE); engine-owned */
    uint32_t ulErrorCode;
    char szUserId[LBS_CREDENTIAL_LEN];
    char szPassword[LBS_CREDENTIAL_LEN];
} LBS_PARENT_PARMS;

/* The initialisation-complete block posted with LLSOPCODE_INIT_COMPLETE. */
typedef struct LBS_INIT_COMPLETE {
    uint16_t usMaxProcessors;
    uint16_t usDormant;
    uint16_t usActive;
    uint16_t usFailed;
} LBS_INIT_COMPLETE;
static_assert(sizeof(LBS_INIT_COMPLETE) == 8, "the initialisation-complete block is 8 bytes");

/* ---- The monitor client's registration (175 bytes) -------------------------- */

#define LBS_MONITOR_MSG_SIZE     175u
#define LBS_MONMSG_AT_OPCODE     16u
#define LBS_MONMSG_AT_NAME       24u
#define LBS_MONMSG_NAME_LEN      36u
#define LBS_MONMSG_AT_NETID      60u
#define LBS_MONMSG_NETID_LEN     64u
#define LBS_MONMSG_AT_NETID2     124u
#define LBS_MONMSG_NETID2_LEN    17u
#define LBS_MONMSG_AT_NETTYPE    141u
#define LBS_MONMSG_AT_MAXPROC    150u
#define LBS_MONMSG_AT_ZERO1      152u
#define LBS_MONMSG_AT_ZERO2      154u
#define LBS_MONMSG_AT_TEXT       156u
#define LBS_MONMSG_TEXT_LEN      10u
#define LBS_MONMSG_AT_ZERO3      166u
#define LBS_MONMSG_AT_WINDOWFLAG 167u
#define LBS_MONMSG_AT_WINDOW     171u

typedef struct LBS_MONITOR_FIELDS {
    uint16_t usOpcode;
    char szName[LBS_MONMSG_NAME_LEN];
    char szNetId[LBS_MONMSG_NETID_LEN + 1];
    char szNetId2[LBS_MONMSG_NETID2_LEN + 1];
    char chNetType;
    uint16_t usMaxProcessors; /* reply */
    uint32_t fWindow;         /* request */
    uint32_t hwnd;            /* request */
} LBS_MONITOR_FIELDS;

/* ---- The consumer's notice --------------------------------------------------- */

/* What the consumer forwards to a monitor client: a control message of
 * LBS_CTLMSG_SIZE bytes with the requests and busy time of the sessions ended
 * since the last tick where a processor's dormant report (kqzlbproc.h) keeps
 * its own. */
#define LBS_NOTICE_AT_COUNT LBS_DORMANT_COUNT_AT
#define LBS_NOTICE_AT_BUSY  LBS_DORMANT_BUSY_AT

typedef struct LBS_NOTICE_FIELDS {
    LBS_CTLFIELDS ctl;
    uint16_t usRequests;
    uint32_t ulBusyMs;
} LBS_NOTICE_FIELDS;

KQZ_BEGIN_C

/* Writes a registration message or its reply into a block of
 * LBS_MONITOR_MSG_SIZE bytes after its isolator head (the rest cleared);
 * integers little-endian (every monitor client runs on the monitor's
 * machine). */
KQZAPI void LbsEncodeMonitorMsg(void *pMsg, const LBS_MONITOR_FIELDS *pFields);
/* 0 for a message of exactly LBS_MONITOR_MSG_SIZE bytes (texts cut at their
 * width and terminated), else LBS_RC_BAD_MESSAGE with the fields cleared. */
KQZAPI APIRET LbsDecodeMonitorMsg(const void *pMsg, ULONG cb, LBS_MONITOR_FIELDS *pFields);

/* Writes a notice of cb bytes (LBS_CTLMSG_SIZE; a longer block has the rest
 * cleared) after its isolator head: the control fields, the request count
 * and the busy time. */
KQZAPI void LbsEncodeMonitorNotice(void *pMsg, ULONG cb, const LBS_NOTICE_FIELDS *pFields);
/* Reads a notice of LBS_CTLMSG_SIZE or LBS_DORMANT_MSG_SIZE bytes; 0, or
 * LBS_RC_BAD_MESSAGE (fields cleared). */
KQZAPI APIRET LbsDecodeMonitorNotice(const void *pMsg, ULONG cb, LBS_NOTICE_FIELDS *pFields);

/* ---- Entry points ------------------------------------------------------------ */

/* The distributor thread (argument: the parameter block). */
KQZAPI void LbsDistributorThread(void *pParentParms);
/* The distributor window's procedure (class LBS_DISTRIBUTOR_CLASS). */
KQZAPI MRESULT DistrWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Shows the start-up error of the block (or string 309 with window id 9893
 * when its text is empty) and posts LLSOPCODE_FINAL_CLOSE to the frame. */
KQZAPI void LbsDisplayFatalMsgandQuit(LBS_PARENT_PARMS *pParms);
/* Frees the block posted with LLSOPCODE_INIT_COMPLETE. */
KQZAPI void LbsFreeInitComplete(LBS_INIT_COMPLETE *pBlock);

KQZ_END_C

#endif
