// Platform services with logging: storage, semaphores, environment,
// directories, threads, queues, child sessions, processes and pools.
//
// Each service checks its pointer arguments, makes one platform call, writes
// one entry into the caller's component log and returns the platform's code.

#include "cmint.h"

#include "kqzprb.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace kqz::llcm;

namespace {

// Stands in for a null pszOwner in the semaphore entries; the owner name is used for logging only
// and does not reach the semaphore calls.
constexpr const char *kDefaultOwner = "Default Owner Name";

// The log's %u length of a size that may pass 32 bits.
unsigned LogSize(size_t cb)
{
    // Clamps instead of truncating: with a 64-bit size_t, 5 GiB is logged as 4294967295, where a
    // plain cast would show 1073741824 and look like a believable size.
    return static_cast<unsigned>(std::min<size_t>(cb, UINT_MAX));
}

// The callers know the directory failures by the C library's numbers of the
// original system, not by this system's errno values.
APIRET DirectoryCode(int err, bool removing)
{
    // The same errno can mean different things for the two operations. ENOENT from mkdir says that
    // a parent is missing, from rmdir that the directory itself was not found. EEXIST from mkdir
    // says that the name is taken, while rmdir may use it, like ENOTEMPTY, for a directory that
    // still has entries.
    switch (err) {
    case 0: return NO_ERROR;
    case EEXIST: return removing ? LLS_DIR_NOT_EMPTY : LLS_DIR_EXISTS;
    case ENOTEMPTY: return LLS_DIR_NOT_EMPTY;
    case ENOENT: return removing ? LLS_DIR_NOT_FOUND : LLS_DIR_NO_PATH;
    case EACCES:
    case EPERM:
    case EROFS: return LLS_DIR_DENIED;
    default: return LLS_DIR_FAILED;
    }
}

// Deletes what the directory holds: every entry that is not a directory (a
// link is deleted, never followed) and, when recursive, every sub-folder the
// same way. The first failure ends it.
int ClearDirectory(const std::filesystem::path &dir, bool recursive)
{
    // Returns an errno value, 0 for success, which the caller puts through DirectoryCode. What was
    // deleted before a failure stays deleted.
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec)
        return ec.value();
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        const std::filesystem::path entry = it->path();
        // symlink_status looks at the entry itself, so a link to a directory is not taken for a
        // directory and goes to unlink below.
        std::filesystem::file_status st = std::filesystem::symlink_status(entry, ec);
        if (ec)
            return ec.value();
        if (std::filesystem::is_directory(st)) {
            // A skipped sub-folder is no error here. It makes the caller's final rmdir fail, which
            // is how a non-recursive removal comes to answer LLS_DIR_NOT_EMPTY.
            if (!recursive)
                continue;
            // An empty sub-folder goes at once; only when that fails are its contents cleared and
            // the removal tried a second time.
            if (::rmdir(entry.c_str()) != 0) {
                if (int err = ClearDirectory(entry, true))
                    return err;
                if (::rmdir(entry.c_str()) != 0)
                    return errno;
            }
        } else if (::unlink(entry.c_str()) != 0) {
            return errno;
        }
    }
    // A failing increment turns the iterator into the end iterator, so the loop simply stops; ec
    // tells that case from a directory read to its end.
    return ec ? ec.value() : 0;
}

} // namespace

extern "C" {

void *LLsAllocate(HLOG hLog, size_t cb)
{
    // The block is zeroed. A size of 0 asks for one byte, because calloc may answer a zero-size
    // request with null, which a caller would take for lack of storage.
    void *p = std::calloc(cb ? cb : 1, 1);
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_SEG_ALLOC, kSourceCommon, __LINE__, Addr(p), LogSize(cb));
    return p;
}

APIRET LLsDeallocate(HLOG hLog, void **ppBlock)
{
    if (!ppBlock || !*ppBlock)
        return LLS_RC_MISSING_ARGUMENT;
    // The address is saved as a number first, because the caller's pointer is cleared before the
    // entry is written. Clearing it makes a second call through the same variable answer 7451
    // instead of freeing the block twice.
    const unsigned long address = Addr(*ppBlock);
    std::free(*ppBlock);
    *ppBlock = nullptr;
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_SEG_FREE, kSourceCommon, __LINE__, address);
    return NO_ERROR;
}

APIRET LLsCreateSysSem(HLOG hLog, const char *pszName, HMTX *phmtx)
{
    if (!pszName || !phmtx)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = DosCreateMutexSem(pszName, phmtx, 0, 0);
    // A handle of 0 is what LLsCloseSysSem refuses, so a caller may pass on the result of a failed
    // create without reaching the platform.
    if (rc != NO_ERROR)
        *phmtx = 0;
    LogMessage(hLog, Classes(rc), LLS_LOG_CREATE_SEM, kSourceCommon, __LINE__, static_cast<unsigned long>(*phmtx),
               pszName, rc);
    return rc;
}

APIRET LLsCloseSysSem(HLOG hLog, HMTX hmtx)
{
    if (hmtx == 0)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = DosCloseMutexSem(hmtx);
    LogMessage(hLog, Classes(rc), LLS_LOG_CLOSE_SEM, kSourceCommon, __LINE__, static_cast<unsigned long>(hmtx), rc);
    return rc;
}

APIRET LLsSemRequest(HLOG hLog, HMTX hmtx, ULONG ulTimeout, const char *pszOwner)
{
    // The request can block, so this entry goes out first; a thread stuck on the semaphore shows
    // as an enter entry without its result.
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_ENTER, kSourceCommon, __LINE__, "LLsSemRequest");
    APIRET rc = DosRequestMutexSem(hmtx, ulTimeout);
    // The time-out is printed signed, so 0xFFFFFFFF appears as -1. Unlike in LLsSemWait, a
    // time-out here counts as a failure and adds the error class.
    LogMessage(hLog, Classes(rc), LLS_LOG_SEM_REQUEST, kSourceCommon, __LINE__, static_cast<unsigned long>(hmtx),
               static_cast<long>(static_cast<int32_t>(ulTimeout)), pszOwner ? pszOwner : kDefaultOwner, rc);
    return rc;
}

APIRET LLsSemClear(HLOG hLog, HMTX hmtx, const char *pszOwner)
{
    APIRET rc = DosReleaseMutexSem(hmtx);
    LogMessage(hLog, Classes(rc), LLS_LOG_SEM_CLEAR, kSourceCommon, __LINE__, static_cast<unsigned long>(hmtx),
               pszOwner ? pszOwner : kDefaultOwner, rc);
    return rc;
}

APIRET LLsSemSet(HLOG hLog, HEV hev)
{
    // Resetting the event makes later waits block until it is posted again. The platform call
    // hands back the number of posts since the last reset, which is not passed on.
    ULONG posts = 0;
    APIRET rc = DosResetEventSem(hev, &posts);
    LogMessage(hLog, Classes(rc), LLS_LOG_SEM_SET, kSourceCommon, __LINE__, static_cast<unsigned long>(hev), rc);
    return rc;
}

APIRET LLsSemWait(HLOG hLog, HEV hev, ULONG ulTimeout)
{
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_ENTER, kSourceCommon, __LINE__, "LLsSemWait");
    APIRET rc = DosWaitEventSem(hev, ulTimeout);
    // Either time-out code is an ordinary answer to a bounded wait: the caller gets it unchanged,
    // but the entry stays in the information class.
    const bool failed = rc != NO_ERROR && rc != ERROR_SEM_TIMEOUT && rc != ERROR_TIMEOUT;
    LogMessage(hLog, Classes(failed), LLS_LOG_SEM_WAIT, kSourceCommon, __LINE__, static_cast<unsigned long>(hev),
               static_cast<long>(static_cast<int32_t>(ulTimeout)), rc);
    return rc;
}

const char *LLsGetEnvString(HLOG hLog, const char *pszName)
{
    if (!pszName)
        return nullptr;
    // The pointer belongs to the C library's environment: the caller must not free it, and a later
    // change of the variable may invalidate it. An unset variable returns null and is logged as an
    // error; one set to an empty string is not.
    const char *value = std::getenv(pszName);
    LogMessage(hLog, Classes(value == nullptr), LLS_LOG_GET_ENV, kSourceCommon, __LINE__, pszName,
               value ? value : "(null)");
    return value;
}

APIRET LLsCreateDirectory(HLOG hLog, const char *pszPath)
{
    if (!pszPath)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = DirectoryCode(::mkdir(pszPath, 0755) == 0 ? 0 : errno, false);
    LogMessage(hLog, Classes(rc), LLS_LOG_MKDIR, kSourceCommon, __LINE__, pszPath, rc);
    // The entry above already holds LLS_DIR_NO_PATH. Only this case, a missing parent, also raises
    // a problem message and gives the caller a different code; the other directory codes are
    // returned as they are.
    if (rc == LLS_DIR_NO_PATH) {
        LLsPrbMSG(LLS_RC_DIR_PATH, 2, rc, nullptr, kSourceCommon, __LINE__, pszPath);
        rc = LLS_RC_DIR_PATH;
    }
    return rc;
}

APIRET LLsRemoveDirectory(HLOG hLog, const char *pszPath, ULONG fRecursive)
{
    if (!pszPath)
        return LLS_RC_MISSING_ARGUMENT;
    // The plain rmdir comes first, so an empty directory needs no scan. A directory that is not
    // there returns at once, without an entry.
    APIRET rc = DirectoryCode(::rmdir(pszPath) == 0 ? 0 : errno, true);
    if (rc == LLS_DIR_NOT_FOUND)
        return rc;
    if (rc != NO_ERROR) {
        std::error_code ec;
        // Only a real directory is cleared: a link to one is left alone.
        if (std::filesystem::is_directory(std::filesystem::symlink_status(pszPath, ec))) {
            // Clearing happens even when fRecursive is 0, and then removes everything but the
            // sub-folders. A directory holding one file and one sub-folder thus loses the file and
            // still answers LLS_DIR_NOT_EMPTY.
            rc = DirectoryCode(ClearDirectory(pszPath, fRecursive != 0), true);
            if (rc == NO_ERROR)
                rc = DirectoryCode(::rmdir(pszPath) == 0 ? 0 : errno, true);
        }
    }
    LogMessage(hLog, Classes(rc), LLS_LOG_RMDIR, kSourceCommon, __LINE__, pszPath, rc);
    return rc;
}

APIRET LLsCreateThread(HLOG hLog, PFNTHREAD pfn, ULONG cbStack, void *pArg)
{
    TID tid = 0;
    // A null start function is turned into a platform code, so it takes the same path as a failed
    // start: entry, problem message, LLS_RC_THREAD_START. The caller gets only that last code; the
    // platform's own is in the log.
    APIRET rc = pfn ? DosCreateThread(&tid, pfn, pArg, 0, cbStack) : static_cast<APIRET>(ERROR_INVALID_PARAMETER);
    LogMessage(hLog, Classes(rc), LLS_LOG_BEGIN_THREAD, kSourceCommon, __LINE__, rc);
    if (rc != NO_ERROR) {
        LLsPrbMSG(LLS_RC_THREAD_START, 2, rc, nullptr, kSourceCommon, __LINE__);
        return LLS_RC_THREAD_START;
    }
    return NO_ERROR;
}

void LLsCreateThread2(void) {}

APIRET LLsSetThreadPriority(HLOG hLog, TID tid, int16_t sDelta)
{
    // The class stays; only the thread's level within it moves.
    APIRET rc = DosSetPriority(PRTYS_THREAD, PRTYC_NOCHANGE, sDelta, tid);
    LogMessage(hLog, Classes(rc), LLS_LOG_SET_PRIORITY, kSourceCommon, __LINE__, static_cast<int>(sDelta), rc);
    return rc;
}

APIRET LLsCreateSysQ(HLOG hLog, const char *pszName, HQUEUE *phq)
{
    if (!pszName || !phq)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = DosCreateQueue(phq, QUE_FIFO, pszName);
    LogMessage(hLog, Classes(rc), LLS_LOG_CREATE_QUEUE, kSourceCommon, __LINE__, pszName, static_cast<unsigned>(*phq),
               rc);
    return rc;
}

APIRET LLsOpenSysQ(HLOG hLog, const char *pszName, HQUEUE *phq)
{
    if (!pszName || !phq)
        return LLS_RC_MISSING_ARGUMENT;
    // The platform call reports the owning process, which is used for the entry only.
    PID owner = 0;
    APIRET rc = DosOpenQueue(&owner, phq, pszName);
    LogMessage(hLog, Classes(rc), LLS_LOG_OPEN_QUEUE, kSourceCommon, __LINE__, static_cast<unsigned>(owner), pszName,
               static_cast<unsigned>(*phq), rc);
    return rc;
}

APIRET LLsWriteSysQ(HLOG hLog, HQUEUE hq, void *pData, ULONG cbData)
{
    if (!pData)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = DosWriteQueue(hq, 0, cbData, pData, 0);
    LogMessage(hLog, Classes(rc), LLS_LOG_WRITE_QUEUE, kSourceCommon, __LINE__, static_cast<unsigned>(hq),
               static_cast<unsigned>(cbData), Addr(pData), rc);
    return rc;
}

APIRET LLsReadSysQ(HLOG hLog, HQUEUE hq, void **ppData, ULONG *pcbData, HEV hev)
{
    if (!ppData || !pcbData)
        return LLS_RC_MISSING_ARGUMENT;
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_ENTER, kSourceCommon, __LINE__, "LLsReadSysQ");
    REQUESTDATA request{};
    ULONG priority = 0;
    // DCWW_WAIT blocks until an element is there, hence the enter entry above. The request data
    // and the priority are required outputs of the call and are dropped afterwards.
    APIRET rc = DosReadQueue(hq, &request, pcbData, ppData, 0, DCWW_WAIT, &priority, hev);
    LogMessage(hLog, Classes(rc), LLS_LOG_READ_QUEUE, kSourceCommon, __LINE__, static_cast<unsigned>(hq),
               static_cast<unsigned long>(hev), static_cast<unsigned>(*pcbData), Addr(*ppData), rc);
    return rc;
}

APIRET LLsCloseSysQ(HLOG hLog, HQUEUE hq)
{
    APIRET rc = DosCloseQueue(hq);
    LogMessage(hLog, Classes(rc), LLS_LOG_CLOSE_QUEUE, kSourceCommon, __LINE__, static_cast<unsigned>(hq), rc);
    return rc;
}

APIRET LLsExitList(ULONG ulOrderCode, PFNEXITLIST pfn)
{
    return DosExitList(ulOrderCode, pfn);
}

APIRET LLsSpawnChild(HLOG hLog, ULONG fDebug, const char *pszParameters, const char *pszProgram, ULONG *pulResult)
{
    if (!pszProgram || !pulResult)
        return LLS_RC_MISSING_ARGUMENT;
    *pulResult = 0;
    // Both strings live outside the try block because sd keeps pointers into them, which must stay
    // valid until DosStartSession has returned.
    std::string inputs;
    std::string debugger;
    STARTDATA sd{};
    sd.Related = SSF_RELATED_CHILD;
    try {
        if (fDebug) {
            const char *setting = std::getenv("KQZDEBUGGER");
            debugger = setting && *setting ? setting : "gdb";
            // The debugger becomes the program and the real program its first input: with program
            // P and parameters "-a", gdb is started with "P -a" in the foreground. Otherwise P
            // itself starts in the background with "-a".
            inputs = std::string(pszProgram) + " " + (pszParameters ? pszParameters : "");
            sd.FgBg = SSF_FGBG_FORE;
            sd.PgmTitle = debugger.c_str();
            sd.PgmName = debugger.c_str();
        } else {
            inputs = pszParameters ? pszParameters : "";
            sd.FgBg = SSF_FGBG_BACK;
            sd.PgmTitle = pszProgram;
            sd.PgmName = pszProgram;
        }
    } catch (const std::bad_alloc &) {
        return LLS_RC_NO_STORAGE;
    }
    sd.PgmInputs = inputs.empty() ? nullptr : inputs.c_str();
    ULONG idSession = 0;
    PID pid = 0;
    APIRET rc = DosStartSession(&sd, &idSession, &pid);
    LogMessage(hLog, Classes(rc), LLS_LOG_START_SESSION, kSourceCommon, __LINE__, pszProgram,
               static_cast<unsigned>(*pulResult), rc);
    return rc;
}

APIRET LLsGetProcessID(HLOG hLog, PIDINFO *pInfo)
{
    if (!pInfo)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = DosGetPID(pInfo);
    LogMessage(hLog, Classes(rc), LLS_LOG_GET_PID, kSourceCommon, __LINE__, static_cast<unsigned>(pInfo->pid),
               static_cast<unsigned>(pInfo->tid), static_cast<unsigned>(pInfo->pidParent));
    return rc;
}

APIRET LLsInitStoragePool(HLOG hLog, void *pPool, size_t cb)
{
    if (!pPool || cb == 0)
        return LLS_RC_MISSING_ARGUMENT;
    // The platform takes a 32-bit size. Without this test 0x100000010 would be cut to 0x10 and the
    // pool set up with 16 bytes, so larger sizes are refused without a call.
    APIRET rc = cb > UINT32_MAX ? static_cast<APIRET>(ERROR_NOT_ENOUGH_MEMORY)
                                : DosSubSetMem(pPool, DOSSUB_INIT, static_cast<ULONG>(cb));
    LogMessage(hLog, Classes(rc), LLS_LOG_SUB_SET, kSourceCommon, __LINE__, Addr(pPool), LogSize(cb), rc);
    return rc;
}

void *LLsSubAllocStorage(HLOG hLog, void *pPool, size_t cb)
{
    if (!pPool)
        return nullptr;
    // The caller sees only null or a block. The platform's code, or the one substituted for a size
    // above 32 bits, appears in the entry alone.
    void *block = nullptr;
    APIRET rc = cb > UINT32_MAX ? static_cast<APIRET>(ERROR_NOT_ENOUGH_MEMORY)
                                : DosSubAllocMem(pPool, &block, static_cast<ULONG>(cb));
    if (rc != NO_ERROR)
        block = nullptr;
    LogMessage(hLog, Classes(block == nullptr), LLS_LOG_SUB_ALLOC, kSourceCommon, __LINE__, Addr(block), LogSize(cb),
               rc);
    return block;
}

APIRET LLsSleep(HLOG hLog, ULONG ulMilliseconds)
{
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_ENTER, kSourceCommon, __LINE__, "LLsSleep");
    APIRET rc = DosSleep(ulMilliseconds);
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_SLEEP, kSourceCommon, __LINE__, rc);
    return rc;
}

APIRET LLsKillProcess(HLOG hLog, ULONG ulAction, PID pid)
{
    if (pid == 0)
        return LLS_RC_MISSING_ARGUMENT;
    APIRET rc = DosKillProcess(ulAction, pid);
    LogMessage(hLog, LOG_CLASS_INFO, LLS_LOG_KILL_PROCESS, kSourceCommon, __LINE__, static_cast<unsigned>(pid), rc);
    return rc;
}

} // extern "C"
