/*
 * KQZOLLCM, the library server's common services: fixed-field text helpers,
 * privilege sets, item ids, time stamps, blob names, allocation, semaphores,
 * queues, threads, child sessions and directories with logging, and the
 * isolator wrappers and job submission that every library-server program
 * uses to reach the isolator and the jobber.
 *
 * Logging. Most services take the caller's component log (LogInit) first;
 * it may be null, and then nothing is logged. A service that calls the
 * platform writes one entry of LLsLogMessageTable with the source name
 * "KQZPLLCM" (isolator wrappers: "KQZPLLIS") and log class 2, adding class 1
 * when the platform call failed. Receive time-outs (9013) and semaphore-wait
 * time-outs (121, 640) are normal entries. Missing pointer or handle
 * arguments answer LLS_RC_MISSING_ARGUMENT without any platform call.
 *
 * Results. Services answer the platform's code unchanged (0 for success) or
 * one of the LLS_RC_* message numbers below, unless they return a pointer or
 * a value as stated.
 *
 * Privilege set: 50 bytes, 400 bits; privilege n is bit 7 - (n mod 8) of
 * byte n div 8. Its text form is 400 characters "1" or "0".
 *
 * Item id: 16 characters, no terminator. LLsGenDocID makes an upper-case
 * letter, seven digits, an upper-case letter, seven digits, drawn from the
 * kernel's random source mixed with the process id, so two processes started
 * at the same moment (or forked from one) never share a sequence.
 *
 * Time stamp: "yyyy-mm-dd-hh.mm.ss.uuuuuu", 26 characters, local time, the
 * last six digits the real microseconds.
 *
 * Blob name: the name under which an object server keeps one version of one
 * document part, at most 44 characters in a 45-byte field:
 *   <id 1-8>.<id 9-16>.<REPTYPE>.P<part hex, 1-7 digits>[.P<8th digit>].V<version hex>
 * e.g. A1234567.B7654321.TIFF.P1A.V0. A part number that needs eight
 * hexadecimal digits carries its first seven in the first "P" field and the
 * eighth in a second one.
 *
 * Job message. LS_JOB_MESSAGE is the 175-byte record that LLsSubmitJob sends
 * to the jobber on the session block's jobber session; it crosses processes,
 * so it is written and read only by LLsEncodeJobMessage and
 * LLsDecodeJobMessage (little-endian, packed). Reserved bytes and absent job
 * data are sent as zeros.
 *
 * Sizes of allocations and storage pools are size_t: a work area of several
 * hundred kilobytes is allocated whole, never cut to 16 bits.
 */
#ifndef KQZ_LLCM_H
#define KQZ_LLCM_H

#include <stddef.h>
#include <stdint.h>

#include "kqz/dos_base.h"
#include "kqz/dos_proc.h"
#include "kqzcmn.h"
#include "kqzli.h"
#include "kqztrace.h"

/* Results of the library server's own (7000 block). */
#define LLS_RC_PRIVILEGE_MISSING 7038u /* LLsComparePrivileges: a required privilege is not held */
#define LLS_RC_BAD_ITEMID        7048u /* blob name: the item id is not valid */
#define LLS_RC_BAD_REPTYPE       7049u /* blob name: the representation type is not valid */
#define LLS_RC_NO_STORAGE        7449u /* storage for the service's own use could not be had */
#define LLS_RC_MISSING_ARGUMENT  7451u /* a pointer or handle argument is missing */
#define LLS_RC_DIR_PATH          7452u /* LLsCreateDirectory: the parent path does not exist */
#define LLS_RC_NO_MESSAGE        7455u /* a receive succeeded without a message */
#define LLS_RC_THREAD_START      7467u /* LLsCreateThread: no thread could be started */
#define LLS_RC_BAD_BLOBNAME      7735u /* LLsExtractPartFromBlobName: not a blob name */

/* Directory results: the C library's numbers as the callers know them. */
#define LLS_DIR_NOT_FOUND 23u /* LLsRemoveDirectory: there is no such directory */
#define LLS_DIR_EXISTS    24u /* LLsCreateDirectory: it exists already (start-up accepts it) */
#define LLS_DIR_NO_PATH   45u /* a parent folder is missing (LLsCreateDirectory answers 7452) */
#define LLS_DIR_NOT_EMPTY 41u /* LLsRemoveDirectory without the recursive flag: a sub-folder stays */
#define LLS_DIR_DENIED    13u /* not permitted */
#define LLS_DIR_FAILED    5u  /* any other failure */

/* Widths. */
#define LLS_PRIVSET_BYTES 50u
#define LLS_PRIVSET_CHARS 400u
#define LLS_ITEMID_LEN    16u
#define LLS_REPTYPE_LEN   8u
#define LLS_TIMESTAMP_LEN 26u
#define LLS_BLOBNAME_SIZE 45u /* 44 characters and the terminator */
#define LLS_DATE_SIZE     11u /* LLsCurrentDate's "mm/dd/yyyy" and the terminator */

/* The message code of every message the library server allocates. */
#define LLS_MSG_APPL 256u

/* Job codes. */
#define LLS_JOB_GENERATE_CLASSES 10026u /* attribute-table modules not yet generated */
#define LLS_JOB_GENERATE_VIEW    10027u /* one view's module; job data bytes 0-1: the view number */
#define LLS_JOB_GENERATE_ALL     10028u /* pending attribute-table modules, all view modules, clean-up */

#define LLS_JOB_MESSAGE_SIZE 175u
#define LLS_JOB_DATA_SIZE    155u

/* The job message to the jobber (offsets in comments). */
#pragma pack(push, 1)
typedef struct LS_JOB_MESSAGE {
    ISOMSGHDR hdr;                        /*   0 size 175, code 256, response handle */
    uint8_t abReserved1[6];               /*  10 */
    uint16_t usJobCode;                   /*  16 LLS_JOB_* */
    uint8_t abReserved2[2];               /*  18 */
    uint8_t abJobData[LLS_JOB_DATA_SIZE]; /*  20 */
} LS_JOB_MESSAGE;
#pragma pack(pop)

/* The session block of a library-server child (kqzllses.h); LLsSubmitJob
 * reads its jobber session. */
typedef struct _LS_SESSION_DATA LS_SESSION_DATA;

/* The 64 format texts of the library-server component log, by entry number. */
#define LLS_LOG_ENTRIES 64u

/* The entries of that table, by name. */
enum LLsLogEntry {
    LLS_LOG_ENTER = 0,
    LLS_LOG_CREATE_SEM = 1,
    LLS_LOG_CLOSE_SEM = 2,
    LLS_LOG_SEM_REQUEST = 3,
    LLS_LOG_SEM_CLEAR = 4,
    LLS_LOG_SEM_SET = 5,
    LLS_LOG_SEM_WAIT = 6,
    LLS_LOG_GET_ENV = 7,
    LLS_LOG_MKDIR = 8,
    LLS_LOG_RMDIR = 9,
    LLS_LOG_BEGIN_THREAD = 10,
    LLS_LOG_CREATE_QUEUE = 11,
    LLS_LOG_OPEN_QUEUE = 12,
    LLS_LOG_WRITE_QUEUE = 13,
    LLS_LOG_READ_QUEUE = 14,
    LLS_LOG_CLOSE_QUEUE = 15,
    LLS_LOG_SET_PRIORITY = 16,
    LLS_LOG_SEG_ALLOC = 17,
    LLS_LOG_SEG_FREE = 18,
    LLS_LOG_ISO_CONNECT = 19,
    LLS_LOG_ISO_DISCONNECT = 20,
    LLS_LOG_ISO_INIT_SERVER = 21,
    LLS_LOG_ISO_END_SERVER = 22,
    LLS_LOG_ISO_INIT_CLIENT = 23,
    LLS_LOG_ISO_END_CLIENT = 24,
    LLS_LOG_ISO_SEND = 25,
    LLS_LOG_ISO_RECEIVE = 26,
    LLS_LOG_ISO_ALLOC_MSG = 27,
    LLS_LOG_ISO_FREE_MSG = 28,
    LLS_LOG_START_SESSION = 29,
    LLS_LOG_GET_PID = 30,
    LLS_LOG_SUB_SET = 31,
    LLS_LOG_SUB_ALLOC = 32,
    LLS_LOG_EVENT_INSERT = 33,
    LLS_LOG_EXIT = 34,
    LLS_LOG_ISO_PASS_INIT_CLIENT = 35,
    LLS_LOG_ISO_VALIDATE_RESP = 36,
    LLS_LOG_PROCESSOR_FOUND = 37,
    LLS_LOG_SQL_ERROR = 38,
    LLS_LOG_TEXT = 39,
    LLS_LOG_CONTROL_INIT = 40,
    LLS_LOG_FATAL_SIGNAL = 41,
    LLS_LOG_THREAD_PMT = 42,
    LLS_LOG_OPCODE = 43,
    LLS_LOG_THREAD_STARTED = 44,
    LLS_LOG_THREAD_ENDED = 45,
    LLS_LOG_SLEEP = 46,
    LLS_LOG_ABNORMAL_END = 47,
    LLS_LOG_NO_DORMANT = 48,
    LLS_LOG_DORMANT_NOT_EXPIRED = 49,
    LLS_LOG_AWAIT_TERMINATION = 50,
    LLS_LOG_INITIALIZING = 51,
    LLS_LOG_TERMINATING = 52,
    LLS_LOG_SERVER_STARTED = 53,
    LLS_LOG_SERVER_ENDED = 54,
    LLS_LOG_NOT_PRODUCED = 55,
    LLS_LOG_END_CLIENT = 56,
    LLS_LOG_ISO_DEF_END_CLIENT = 57,
    LLS_LOG_KILL_PROCESS = 58,
    LLS_LOG_STATE_CHANGE = 59,
    LLS_LOG_ISO_REJECT_INIT_CLIENT = 60,
    LLS_LOG_ISO_FORCE_OUT_CLIENT = 61,
    LLS_LOG_CLIENT_GONE = 62,
    LLS_LOG_MSG_RC = 63,
};

KQZ_BEGIN_C

KQZAPI extern const char *const LLsLogMessageTable[LLS_LOG_ENTRIES];

/* ---- Strings and fields ------------------------------------------------ */

/* Copies source characters until n or the source's end, then pads with chPad
 * up to n; no terminator. A null source counts as empty. Returns pDest. */
KQZAPI char *LLsCopyPad(char *pDest, const char *pszSource, int16_t n, char chPad);
/* Replaces trailing blanks by terminators; returns the string. */
KQZAPI char *LLsStrTrimRight(char *pszText);
/* 400 characters (or fewer, ended by a terminator: the rest count as "0") to
 * 50 bytes; a character other than "1" is a privilege not held. */
KQZAPI void LLsProtToCntl(const char *pchText, uint8_t *pbSet);
/* 50 bytes to 400 characters "1"/"0"; no terminator. */
KQZAPI void LLsCntlToProt(const uint8_t *pbSet, char *pchText);
/* 0 when every bit of the required set is held; 7038 when one is missing;
 * 7451 for a missing set. */
KQZAPI APIRET LLsComparePrivileges(const uint8_t *pbHeld, const uint8_t *pbRequired);
/* Upper-cases in place with the case mapping of the current country and code
 * page; the platform's result, 7451 for a null string. */
KQZAPI APIRET LLsNLSstrupr(char *pszText);
/* Writes the local date "mm/dd/yyyy" (month and day blank-padded, "%2d/%2d/%4d")
 * with its terminator into LLS_DATE_SIZE bytes; returns the output. */
KQZAPI char *LLsCurrentDate(char *pszDate);

/* ---- Numbers, ids and time stamps -------------------------------------- */

/* A pseudo-random number from 0 to ulBound (inclusive); the generator of each
 * process is seeded from the kernel's random source and the process id, or,
 * when the setting KQZRANDOMSEED holds a number, from that number: every
 * process then draws the same numbers (user ids and access-list codes are
 * drawn so; neither is a secret). */
#define LLS_RANDOM_SEED_SETTING "KQZRANDOMSEED"
KQZAPI uint32_t LLsLibRandom(uint32_t ulBound);
/* Writes a new 16-character item id (no terminator). */
KQZAPI void LLsGenDocID(char *pchItemId);
/* Writes the current local time as a 26-character time stamp (no terminator). */
KQZAPI void LLsCurTimeStamp(char *pchTimestamp);
/* 1 when the 26 characters have the time stamp's separators and digits
 * elsewhere (values are not range-checked); else 0. */
KQZAPI ULONG LLsValidateTimeStamp(const char *pchText);
/* Clears the 45-byte output and writes the blob name. The item id is 16
 * characters followed by a terminator; the representation type up to 8
 * characters (trailing blanks dropped, upper-cased). 7048 or 7049 with a
 * problem report; 7451 for a missing output. */
KQZAPI APIRET LLsGenerateBlobName(const char *pszItemId, const char *pszRepType, uint32_t ulPartNumber,
                                  uint16_t usVersion, char *pszBlobName);
/* Parses a blob name into the 16-character item id and the blank-padded
 * 8-character representation type (no terminators), the part number and the
 * version. 7735 with a problem report naming the position of the fault;
 * 7451 for a missing argument. */
KQZAPI APIRET LLsExtractPartFromBlobName(const char *pszBlobName, char *pchItemId, char *pchRepType,
                                         uint32_t *pulPartNumber, uint16_t *pusVersion);

/* ---- Platform services -------------------------------------------------- */

/* Zero-filled storage of cb bytes (cb 0 gives a minimal block); null when
 * none. Freed with LLsDeallocate. */
KQZAPI void *LLsAllocate(HLOG hLog, size_t cb);
/* Frees *ppBlock and sets it to null; 7451 when either is null. */
KQZAPI APIRET LLsDeallocate(HLOG hLog, void **ppBlock);

/* Mutex semaphores by name ("\SEM32\..."); the handle is 0 after a failure. */
KQZAPI APIRET LLsCreateSysSem(HLOG hLog, const char *pszName, HMTX *phmtx);
KQZAPI APIRET LLsCloseSysSem(HLOG hLog, HMTX hmtx);
/* pszOwner null is logged as "Default Owner Name". */
KQZAPI APIRET LLsSemRequest(HLOG hLog, HMTX hmtx, ULONG ulTimeout, const char *pszOwner);
KQZAPI APIRET LLsSemClear(HLOG hLog, HMTX hmtx, const char *pszOwner);
/* Event semaphores: LLsSemSet resets the event so that waiters block;
 * LLsSemWait waits for it to be posted. */
KQZAPI APIRET LLsSemSet(HLOG hLog, HEV hev);
KQZAPI APIRET LLsSemWait(HLOG hLog, HEV hev, ULONG ulTimeout);

/* The variable's value or null (a null name: null, nothing logged). */
KQZAPI const char *LLsGetEnvString(HLOG hLog, const char *pszName);
/* 0; LLS_DIR_EXISTS; 7452 (with a problem report) when a parent is missing;
 * LLS_DIR_DENIED or LLS_DIR_FAILED. */
KQZAPI APIRET LLsCreateDirectory(HLOG hLog, const char *pszPath);
/* Removes the directory; when it is not empty, first deletes its files (and,
 * with fRecursive, its sub-folders the same way; a symbolic link is deleted,
 * never followed). 0; LLS_DIR_NOT_FOUND at once, without a log entry;
 * LLS_DIR_NOT_EMPTY, LLS_DIR_DENIED or LLS_DIR_FAILED. */
KQZAPI APIRET LLsRemoveDirectory(HLOG hLog, const char *pszPath, ULONG fRecursive);

/* Starts pfn(pArg) on a thread (cbStack 0: the default); 7467 with a problem
 * report when it cannot be started. */
KQZAPI APIRET LLsCreateThread(HLOG hLog, PFNTHREAD pfn, ULONG cbStack, void *pArg);
/* Does nothing. */
KQZAPI void LLsCreateThread2(void);
/* Changes the scheduling priority of a thread of this process by sDelta
 * (positive: more urgent; DosSetPriority); the class stays. ERROR_INVALID_THREADID
 * for an unknown thread; ERROR_INVALID_PARAMETER for a delta beyond -31 to 31;
 * ERROR_ACCESS_DENIED when the system refuses a raise. */
KQZAPI APIRET LLsSetThreadPriority(HLOG hLog, TID tid, int16_t sDelta);

/* Named queues, first in first out. */
KQZAPI APIRET LLsCreateSysQ(HLOG hLog, const char *pszName, HQUEUE *phq);
KQZAPI APIRET LLsOpenSysQ(HLOG hLog, const char *pszName, HQUEUE *phq);
KQZAPI APIRET LLsWriteSysQ(HLOG hLog, HQUEUE hq, void *pData, ULONG cbData);
/* Waits for the first element; the data is freed with DosFreeMem. */
KQZAPI APIRET LLsReadSysQ(HLOG hLog, HQUEUE hq, void **ppData, ULONG *pcbData, HEV hev);
KQZAPI APIRET LLsCloseSysQ(HLOG hLog, HQUEUE hq);

/* DosExitList; not logged. */
KQZAPI APIRET LLsExitList(ULONG ulOrderCode, PFNEXITLIST pfn);

/* Starts pszProgram as a child session with the blank-separated parameters
 * (no shell is involved). With fDebug the debugger program (setting
 * KQZDEBUGGER, else "gdb") runs it, in the foreground. *pulResult is set to
 * 0. The platform's result; 7451 without a program or an output; 7449 when
 * the inputs cannot be built. */
KQZAPI APIRET LLsSpawnChild(HLOG hLog, ULONG fDebug, const char *pszParameters, const char *pszProgram,
                            ULONG *pulResult);
/* Fills process id, thread id and parent process id; nothing for a null record. */
KQZAPI APIRET LLsGetProcessID(HLOG hLog, PIDINFO *pInfo);

/* Sub-allocation pools. A size beyond the platform's 32-bit pools is refused
 * (LLsInitStoragePool: ERROR_NOT_ENOUGH_MEMORY; LLsSubAllocStorage: null). */
KQZAPI APIRET LLsInitStoragePool(HLOG hLog, void *pPool, size_t cb);
KQZAPI void *LLsSubAllocStorage(HLOG hLog, void *pPool, size_t cb);

KQZAPI APIRET LLsSleep(HLOG hLog, ULONG ulMilliseconds);
/* 7451 for process id 0. */
KQZAPI APIRET LLsKillProcess(HLOG hLog, ULONG ulAction, PID pid);

/* ---- Isolator wrappers (source name KQZPLLIS) ---------------------------- */

KQZAPI APIRET LLsIsoConnect(HLOG hLog, const char *pszClient, ISOCONNECTION **ppConn);
KQZAPI APIRET LLsIsoDisconnect(HLOG hLog, ISOCONNECTION *pConn);
/* Registers a server on a queue endpoint. */
KQZAPI APIRET LLsIsoInitServer(HLOG hLog, const char *pszServer, ISOCONNECTION *pConn, ISOSERVER **ppServer);
/* Registers a server on a window endpoint (window message 4097). */
KQZAPI APIRET LLsIsoInitPMServer(HLOG hLog, const char *pszServer, ULONG hwnd, ISOCONNECTION *pConn,
                                 ISOSERVER **ppServer);
KQZAPI APIRET LLsIsoEndServer(HLOG hLog, ISOCONNECTION *pConn, ISOSERVER *pServer);
/* Opens a client session (queue endpoint) to the named server. */
KQZAPI APIRET LLsIsoInitClient(HLOG hLog, const char *pszServer, ISOCONNECTION *pConn, ISOSESSION **ppSession);
KQZAPI APIRET LLsIsoEndClient(HLOG hLog, ISOCONNECTION *pConn, ISOSESSION *pSession);
/* Sends at priority 0; after a failed send the caller still owns the message. */
KQZAPI APIRET LLsIsoSend(HLOG hLog, HISO hSession, void *pMsg, ULONG cbMsg, ULONG flSend);
/* 9013 on time-out (a normal log entry); 7455 for a success without a message. */
KQZAPI APIRET LLsIsoReceive(HLOG hLog, HISO hSession, void **ppMsg, ULONG *pcbMsg, ULONG ulTimeout, HISO *phSender);
/* A message of cb bytes with code 256 and its header filled; null when none
 * (or no session). */
KQZAPI void *LLsIsoAllocateMsg(HLOG hLog, HISO hSession, ULONG cb);
KQZAPI APIRET LLsIsoDeallocateMsg(HLOG hLog, HISO hSession, void *pMsg);
KQZAPI APIRET LLsIsoPassInitClient(HLOG hLog, void *pInitMsg, HISO hServer);
KQZAPI APIRET LLsIsoRejectInitClient(HLOG hLog, void *pInitMsg);
KQZAPI APIRET LLsIsoValidateSessionID(HLOG hLog, ISOSERVER *pServer, HISO hClient, uint16_t usIndex);
KQZAPI APIRET LLsIsoReceiveMsgNEndClient(HLOG hLog, ISOSERVER *pServer, void **ppMsg, ULONG *pcbMsg, ULONG ulTimeout,
                                         HISO *phSender);
KQZAPI APIRET LLsIsoDefaultEndClientProc(HLOG hLog, ISOSERVER *pServer, void *pEndMsg);
/* 0 without a call when either handle is missing. */
KQZAPI APIRET LLsIsoForceOutClient(HLOG hLog, ISOSERVER *pServer, HISO hClient);
/* As LLsIsoForceOutClient, not logged; nothing when either is missing. */
KQZAPI void LLsIsoCleanUpSession(ISOSERVER *pServer, HISO hClient);

/* ---- Job submission ------------------------------------------------------ */

/* Writes the record into 175 bytes of wire form. */
KQZAPI void LLsEncodeJobMessage(const LS_JOB_MESSAGE *pJob, void *pWire);
/* Reads 175 bytes of wire form; ERROR_INVALID_DATA when cbWire is shorter or
 * the header's size is not 175, 7451 for a missing argument. */
KQZAPI APIRET LLsDecodeJobMessage(const void *pWire, ULONG cbWire, LS_JOB_MESSAGE *pJob);
/* Sends job usJobCode with 155 bytes of job data (null: zeros) to the
 * jobber on the session block's jobber session, which it neither opens nor
 * closes. 7449 when no message can be had, else the send's result (a message
 * that could not be sent is freed); 7451 without a session block or a jobber
 * session. */
KQZAPI APIRET LLsSubmitJob(uint16_t usJobCode, const void *pJobData, LS_SESSION_DATA *pSession);

KQZ_END_C

#ifdef __cplusplus
static_assert(sizeof(LS_JOB_MESSAGE) == LLS_JOB_MESSAGE_SIZE, "the job message is 175 bytes");
static_assert(offsetof(LS_JOB_MESSAGE, usJobCode) == 16, "the job code is at offset 16");
static_assert(offsetof(LS_JOB_MESSAGE, abJobData) == 20, "the job data is at offset 20");
#endif

#endif
