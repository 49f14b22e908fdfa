/*
 * Kernel layer: threads, processes, sessions, modules and exit lists.
 *
 * Programs are started with an argument vector, never through a shell. A
 * program named without a path is NAME in the root's BIN folder (then the
 * build's). A module named NAME is NAME.so in the root's DLL folder (then the
 * build's). Exit lists run when the process ends normally or is killed with
 * DosKillProcess.
 */
#ifndef KQZ_DOS_PROC_H
#define KQZ_DOS_PROC_H

#include "dos_base.h"

/* DosExecPgm flags. */
#define EXEC_SYNC        0u
#define EXEC_ASYNC       1u
#define EXEC_ASYNCRESULT 2u
#define EXEC_BACKGROUND  4u

/* Termination codes in RESULTCODES.codeTerminate.
 *
 * A program of this layer hands its starter the full value it gave exit()
 * (or returned from main), 32 bits, through a channel of the layer's own: a
 * pipe the starter passes at the start, written as the program ends. That is
 * TC_EXIT. A program that ended through exit without writing it (one that
 * does not use this layer, or one that called _exit) is TC_EXIT_UNCARRIED,
 * with the 8 bits the system kept. The status a shell sees of a program of
 * this layer is 0 only for 0: a value whose low 8 bits are zero ends with
 * status 1 there. The one exception is a program that ends through
 * KqzExitProgram naming a code of success of its own: for that code the
 * shell sees 0 (its starter here still reads the full code). */
#define TC_EXIT           0u
#define TC_HARDERROR      1u
#define TC_TRAP           2u
#define TC_KILLPROCESS    3u
#define TC_EXIT_UNCARRIED 4u

typedef struct RESULTCODES {
    ULONG codeTerminate; /* TC_*; for EXEC_ASYNC, the new process id */
    ULONG codeResult;    /* TC_EXIT: the value given to exit (a negative one as its 32-bit pattern);
                            TC_EXIT_UNCARRIED: the 8-bit exit status; the signal for TC_TRAP/TC_KILLPROCESS */
} RESULTCODES;

/* DosWaitChild. */
#define DCWA_PROCESS     0u
#define DCWA_PROCESSTREE 1u

/* DosKillProcess. */
#define DKP_PROCESSTREE 0u
#define DKP_PROCESS     1u

/* DosStartSession. */
#define SSF_RELATED_INDEPENDENT 0u
#define SSF_RELATED_CHILD       1u
#define SSF_FGBG_FORE           0u
#define SSF_FGBG_BACK           1u

typedef struct STARTDATA {
    ULONG Related;                  /* SSF_RELATED_* */
    ULONG FgBg;                     /* SSF_FGBG_*; background unless KQZDISP is "YES" */
    const char *PgmTitle;           /* session title, may be null */
    const char *PgmName;            /* program */
    const char *const *PgmArgv;     /* arguments after the program name, null-terminated; may be null */
    const char *PgmInputs;          /* used when PgmArgv is null: words split at blanks, "..." groups */
    const char *TermQ;              /* "\QUEUES\NAME" told when a related child ends, may be null */
    const char *const *Environment; /* NAME=value entries added to ours, null-terminated; may be null */
    const char *const *Inherit;     /* null: the program gets all of our environment; else only our entries of
                                       these names (one ending in '*': of the names that begin so), null-terminated */
} STARTDATA;

/* Element written to the termination queue: request word 0, data: */
typedef struct TERMNOTIFY {
    ULONG idSession;
    ULONG codeResult;
} TERMNOTIFY;

/* Exit lists. */
#define EXLST_ADD    1u
#define EXLST_REMOVE 2u
#define EXLST_EXIT   3u
#define EXTERM       0u /* normal end */
#define EXKILLED     1u /* ended by a kill */
typedef void (*PFNEXITLIST)(ULONG ulReason);

typedef void (*PFNTHREAD)(void *arg);
typedef int (*PFN)(void);

KQZ_BEGIN_C

/* Threads. tid values are the system's thread ids. flag is accepted and
 * ignored (a thread starts at once); cbStack 0 gives the default stack, any
 * other size is raised to at least 256 KiB. DosWaitThread waits for a thread
 * of DosCreateThread, once: *ptid 0 means any of them (its id is written
 * back). ERROR_THREAD_NOT_TERMINATED for DCWW_NOWAIT while it runs,
 * ERROR_INVALID_THREADID for no such thread (or the caller itself). */
KQZAPI APIRET DosCreateThread(TID *ptid, PFNTHREAD pfn, void *arg, ULONG flag, ULONG cbStack);
KQZAPI APIRET DosWaitThread(TID *ptid, ULONG wait);
KQZAPI void DosExitThread(void);
KQZAPI APIRET DosSleep(ULONG msec);
KQZAPI PID DosQueryPid(void);
KQZAPI TID DosQueryTid(void);
KQZAPI PID DosQueryParentPid(void);

/* Priorities: only a thread's level within its class can change here, so
 * scope is PRTYS_THREAD and class PRTYC_NOCHANGE (ERROR_INVALID_PARAMETER
 * otherwise). lDelta (-31 to 31, else ERROR_INVALID_PARAMETER) moves the
 * level: positive is more urgent. The level is the thread's nice value,
 * kept within -20 to 19; becoming more urgent than the account may is
 * ERROR_ACCESS_DENIED. id is a thread of this process (ERROR_INVALID_THREADID
 * for 0, another process's thread or none). */
#define PRTYS_THREAD   2u
#define PRTYC_NOCHANGE 0u
KQZAPI APIRET DosSetPriority(ULONG scope, ULONG ulClass, int32_t lDelta, ULONG id);

/* Ends the program with its full result code as exit(code) does (its exit
 * list, exit handlers and static objects run; a starter of this layer reads
 * code whole through its wait), where a shell, or a procedure that sees 8
 * bits, sees status 0 for 0 and for shellSuccess, and a non-zero status for
 * every other code, also for one whose low 8 bits are zero (0x1600). For a
 * program whose return codes follow a convention with a success code other
 * than 0 (an unattended installer's 0xFE00, say). */
KQZAPI __attribute__((noreturn)) void KqzExitProgram(int32_t code, int32_t shellSuccess);

/* Processes. pszName is a program name or path; argv excludes the program
 * name and ends with a null. ERROR_FILE_NOT_FOUND when no such program,
 * ERROR_ACCESS_DENIED when it may not run, ERROR_SHARING_VIOLATION when its
 * file is open for writing just then, ERROR_BAD_EXE_FORMAT when it is
 * not a program; the name is then copied into pObjname. EXEC_ASYNC keeps the
 * result for DosWaitChild as EXEC_ASYNCRESULT does (no zombie is left
 * either way). EXEC_BACKGROUND runs in its own session with its output
 * placed as a session's; nobody waits for it.
 * DosWaitChild: pid 0 waits for any EXEC_ASYNC/EXEC_ASYNCRESULT child;
 * ERROR_CHILD_NOT_COMPLETE for DCWW_NOWAIT while it runs,
 * ERROR_WAIT_NO_CHILDREN when there is none, ERROR_INVALID_PROCID for a pid
 * that is no waitable child (a session, a background program, one already
 * waited for). DCWA_PROCESSTREE waits as DCWA_PROCESS does. */
KQZAPI APIRET DosExecPgm(char *pObjname, ULONG cbObjname, ULONG execFlag, const char *const *argv,
                         const char *const *envp, RESULTCODES *pRes, const char *pszName);
KQZAPI APIRET DosWaitChild(ULONG action, ULONG option, RESULTCODES *pres, PID *ppid, PID pid);
/* Sends SIGTERM (to the process's descendants too for DKP_PROCESSTREE), so
 * its exit list runs. ERROR_INVALID_PROCID when there is no such process. */
KQZAPI APIRET DosKillProcess(ULONG action, PID pid);
/* Whether a process exists, told without needing a descriptor: kill(pid, 0)
 * answers for a process that is gone; /proc answers for one that has ended
 * and awaits its parent (a zombie). When /proc cannot be read (the caller is
 * out of descriptors, say) the answer is PROCSTATE_UNKNOWN, never "dead": a
 * caller that drops what a process registered must keep it on UNKNOWN and
 * ask again later. DosProcessAlive is non-zero for ALIVE and for UNKNOWN. */
#define PROCSTATE_DEAD    0u
#define PROCSTATE_ALIVE   1u
#define PROCSTATE_UNKNOWN 2u
KQZAPI ULONG DosProcessState(PID pid);
KQZAPI BOOL32 DosProcessAlive(PID pid);
/* A process's start time (clock ticks since boot), which together with its id
 * names one process for good: an id that the system hands out again comes
 * with another start time. ERROR_INVALID_PROCID for a process that is gone
 * (or has ended and awaits its parent); ERROR_ACCESS_DENIED when /proc cannot
 * be read: as with PROCSTATE_UNKNOWN, the caller must not take that for gone. */
KQZAPI APIRET DosQueryProcessStart(PID pid, uint64_t *pullStart);
/* The same start time on the wall clock, in microseconds since 1970 (UTC),
 * through the boot time of /proc/stat, which is a whole second: the value
 * may be up to a second (and a clock tick) early or late. Errors as for
 * DosQueryProcessStart. */
KQZAPI APIRET DosQueryProcessStartTime(PID pid, int64_t *pllMicros);

/* Sessions: a program started detached, its output kept in the root's LOG
 * folder (LOG/<program>.<pid>.log, stdin empty) unless the session is
 * visible (KQZDISP "YES", ours or in Environment). A start asked for the
 * foreground that is not visible starts in the background and answers 0:
 * nothing here has a foreground to give. When a SSF_RELATED_CHILD session
 * with a TermQ ends, a thread of the starter writes a TERMNOTIFY to it;
 * codeResult is its result as RESULTCODES gives it for an exit (TC_EXIT or
 * TC_EXIT_UNCARRIED), or 0x80 + the signal that ended it.
 * DosStopSession: scope 0 the session idSession, 1 every session started by
 * this process; SIGTERM, then SIGKILL after 2 seconds. Returns once they
 * ended; ERROR_SMG_SESSION_NOT_FOUND for an unknown (or ended) session. */
KQZAPI APIRET DosStartSession(const STARTDATA *psd, ULONG *pidSession, PID *ppid);
KQZAPI APIRET DosStopSession(ULONG scope, ULONG idSession);
/* Whether the program a session of this process started still runs, told
 * by a process descriptor taken as it started, never by its pid: once it has
 * ended and been reaped the system may hand its pid to another process, which
 * kill() or /proc would then report. PROCSTATE_ALIVE while it runs,
 * PROCSTATE_DEAD once it has ended (before it is reaped too) and for a
 * session that is not one of ours: session ids are never given twice. */
KQZAPI ULONG DosQuerySessionState(ULONG idSession);

/* Exit lists: order in bits 8-15 of EXLST_ADD, lower runs first; adding a
 * routine again changes its order. Each routine runs once, with EXTERM on a
 * normal end and EXKILLED on SIGTERM, SIGINT or SIGHUP (the process then ends
 * by that signal). EXLST_EXIT, called by a routine, returns; the routine then
 * returns and the next one runs. */
KQZAPI APIRET DosExitList(ULONG ordercode, PFNEXITLIST pfn);

/* Modules. ERROR_MOD_NOT_FOUND when no file has the name, ERROR_BAD_EXE_FORMAT
 * when it cannot be loaded (the reason is in pszFailName), ERROR_PROC_NOT_FOUND
 * for a missing entry. */
KQZAPI APIRET DosLoadModule(char *pszFailName, ULONG cbName, const char *pszModname, HMODULE *phmod);
KQZAPI APIRET DosQueryProcAddr(HMODULE hmod, ULONG ordinal, const char *pszName, PFN *ppfn);
KQZAPI APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, char *pch);
KQZAPI APIRET DosFreeModule(HMODULE hmod);
/* The module the process holds already under that name (a library it was
 * linked with, or one loaded), as a use of it that DosFreeModule gives back;
 * ERROR_MOD_NOT_FOUND when it holds none. For a library with state of its
 * own, which a second copy from the root's DLL folder would not share;
 * exits and other replaceable modules are loaded with DosLoadModule, where
 * the root's copy comes first. */
KQZAPI APIRET KqzLoadHeldModule(char *pszFailName, ULONG cbName, const char *pszModname, HMODULE *phmod);

/* Replaces a module file (a program or a library) that may be running or
 * loaded: the running copies keep the file they started from, and the name
 * gets a new file, which may then be written or copied over. pszNewModule
 * null: the new file is a copy of the module itself (releasing the name);
 * else the new module's copy. pszBackupModule, when not null, gets a copy
 * of the module first. The new file keeps the permissions of the file it
 * copies, less any write permission of group and others. All paths are
 * paths of the root's drives; the module must be a regular file
 * (ERROR_FILE_NOT_FOUND when there is none, ERROR_ACCESS_DENIED for anything
 * else); ERROR_WRITE_PROTECT on a CD drive. A file call of the fault seam
 * (kqz/dos_fault.h). */
KQZAPI APIRET DosReplaceModule(const char *pszOldModule, const char *pszNewModule, const char *pszBackupModule);

/* Whether a module file may be loaded at all: code that another account could
 * have put or changed there is never run. 1 only when the folder pszDir
 * and the file pszFile belong to this process's account, no one else (group
 * or others) may write either, pszDir is a folder and pszFile a regular file
 * reached without a symbolic link at its own name (else 0). Every loader of a module a
 * setting or record names asks this before DosLoadModule. */
KQZAPI BOOL32 KqzModuleFileTrusted(const char *pszDir, const char *pszFile);

KQZ_END_C

#ifdef __cplusplus
struct stat;
namespace kqz {
/* KqzModuleFileTrusted, giving the file's status in *seen when it answers
 * true, so a loader can see afterwards that the file it loaded is the one
 * it checked. */
KQZAPI bool ModuleFileTrusted(const char *pszDir, const char *pszFile, struct stat *seen);
} // namespace kqz
#endif

#endif
