/*
 * KQZOWFUL: the service call of the work-flow interface, its INI file, its
 * daily log and the broker's logon file.
 *
 * Every module of the work-flow interface (the C entries, the REXX package,
 * the broker and the service module) loads this one. The INI store, the
 * logging mode, the log's busy flag, the route and the request time-out live
 * in named shared memory of the root: the first process loads the INI and
 * every later one sees that store. Each process keeps its own daily log file
 * and queue handle.
 *
 * The header uses fixed-width types only, so that a module built against the
 * REXX interpreter's header (whose basic types differ) can include it.
 */
#ifndef KQZOWFUL_H
#define KQZOWFUL_H

#include <stdint.h>

#ifdef __cplusplus
#define KQZWF_BEGIN_C extern "C" {
#define KQZWF_END_C   }
#else
#define KQZWF_BEGIN_C
#define KQZWF_END_C
#endif
#ifndef KQZWFAPI
#define KQZWFAPI __attribute__((visibility("default")))
#endif

/* Log record kinds. */
#define WF_LOG_STRT 31000u
#define WF_LOG_STOP 31004u
#define WF_LOG_ABRT 31005u
#define WF_LOG_CALL 31007u
#define WF_LOG_RETN 31011u
#define WF_LOG_MISC 31099u

/* Results of the work-flow interface (the rest lie between them). */
#define WF_RC_FAILED        900u /* a general failure; also: logging off, INI unusable */
#define WF_RC_BAD_COUNT     902u /* too little input, a null pointer, a count of arguments */
#define WF_RC_TOO_BIG       903u
#define WF_RC_BAD_ITEM      907u
#define WF_RC_BAD_FOLDER    908u
#define WF_RC_INI_BAD_LINE  910u
#define WF_RC_NO_FILE       911u
#define WF_RC_FILE_SHORT    912u
#define WF_RC_WRITE_FAILED  913u
#define WF_RC_NO_MEMORY     916u
#define WF_RC_INI_NOT_FOUND 917u
#define WF_RC_HANDLES       930u

/* Results of SbmCallService. */
#define SBM_RC_OK            0u
#define SBM_RC_NO_BLOCK      1u
#define SBM_RC_NO_SEMAPHORE  2u
#define SBM_RC_WAIT          4u
#define SBM_RC_NO_ENTRY      8u /* also the service code of a function the module does not offer */
#define SBM_RC_NO_KERNEL     9u
#define SBM_RC_NO_QUEUE      17u
#define SBM_RC_QUEUE_WRITE   18u
#define SBM_RC_BAD_BROKER    20u
#define SBM_RC_NAME_TOO_LONG 21u /* a broker, service or function name longer than its field */
/* The reply of a routine that the broker could not run (block unmappable,
 * no thread). */
#define SBM_SERVICE_NOT_RUN 900u

/* The names of the simulated route. */
#define SBM_BROKER_NAME  "KQZOWFBK"
#define SBM_SERVICE_NAME "KQZOWFSV"
#define SBM_QUEUE_NAME   "\\QUEUES\\QMSBM"
#define SBM_PROGRAM_NAME "KQZOWFSB"
#define SBM_KERNEL_NAME  "ZODA3RAD"
/* Queue request codes. */
#define SBM_REQ_SERVICE 1u
#define SBM_REQ_END     2u

/* The wait for a broker started on demand, in ms; KQZWFSTARTWAIT replaces it. */
#define SBM_START_WAIT_MS   2000u
#define SBM_DEFAULT_TIMEOUT 30000u

KQZWF_BEGIN_C

/* One request to a service routine and its reply (see the README). */
KQZWFAPI uint32_t SbmCallService(const char *pszBroker, const char *pszService, const char *pszFunction,
                                 const void *pInput, uint32_t cbInput, void *pOutput, uint32_t *pcbOutput,
                                 uint32_t *pulServiceRc, uint32_t ulTimeout);
KQZWFAPI uint32_t SbmDisableTimeout(uint32_t ulValue);
KQZWFAPI uint32_t SbmLog(uint32_t ulKind, const char *pszText);
/* 0: the clean-up is not run at process end (the broker module runs it);
 * otherwise: runs it now. */
KQZWFAPI uint32_t ProcExitList(uint32_t fRun);

/* The logon file of a user: mode non-zero writes pszPassword (its first 8
 * characters), mode 0 reads it into pszPassword (at least 9 bytes). */
KQZWFAPI uint32_t ProcessLogonFile(const char *pszUserId, char *pszPassword, uint32_t fWrite);

/* Daily log. pid 0: the calling process. */
KQZWFAPI uint32_t STORELOG(int32_t lRc, int32_t lRc2, uint16_t usKind, uint32_t ulPid, const char *pszText1,
                           const char *pszText2, const char *pszText3, const char *pszFunction, const char *pszApi,
                           const char *pszMessage);
KQZWFAPI uint32_t CLOSELOG(void);
/* A record from a library return-code record: rc fields ulRC and ulExtRC,
 * kind ulApplData, API name pApplData; the process id is the one the
 * calling thread's request carries (KqzWfSetRequestPid), else the calling
 * process's. After a CALL record the kind becomes RETN. */
struct RCSTRUCT;
KQZWFAPI uint32_t WRITELOG(struct RCSTRUCT *pRc, const void *pSession, const char *pszFunction, const char *pszMessage);
/* The process id that this thread's records show (0: the process's own):
 * concurrent requests of one broker each keep their caller's id. */
KQZWFAPI void KqzWfSetRequestPid(uint32_t ulPid);
/* The value of key (compared ignoring case) in the shared INI store. */
KQZWFAPI uint32_t SEARCHINI(const char *pszKey, const char **ppszValue);

/* Loads a module by its plain name (letters, digits, "$#@_", at most 8) from
 * the root's DLL or DAPEXITS folder only, and only when KqzModuleFileTrusted
 * accepts folder and file: 0, or the kernel's code (ERROR_MOD_NOT_FOUND for
 * a name or file refused). */
KQZWFAPI uint32_t KqzWfLoadModule(const char *pszName, uint32_t *phmod);
/* The INI's request time-out for KQZOWFSV (ms, 0: none), after the INI is read. */
KQZWFAPI uint32_t KqzWfRequestTimeout(void);

/* For tests: the daily log's clock. The function fills the local date and
 * time (month 1-12, day 1-31, hours, minutes, seconds, hundredths); null
 * puts the system clock back. */
typedef struct WFLOGTIME {
    uint32_t month, day, hours, minutes, seconds, hundredths;
} WFLOGTIME;
typedef void (*PFNWFLOGCLOCK)(WFLOGTIME *pTime);
KQZWFAPI void KqzWfSetLogClock(PFNWFLOGCLOCK pfnClock);
/* For tests and the broker's start: forgets the shared INI store, so that
 * the next lookup reads the file again (for every process of the root). */
KQZWFAPI void KqzWfReloadIni(void);

KQZWF_END_C

#endif
