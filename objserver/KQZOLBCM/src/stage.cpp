// The staging area: staged files written from received parts, room made by
// the purger, the cached space used and the start-up inventory.
//
// A store that meets a full disk (or cannot create its file) asks the purger
// once for the part's size and tries once more; the purger answers on the
// same session when it has freed what it could. Every successful store ends
// with the file and its directory entry flushed, and a failed one removes
// what it created, so a staged file exists whole or not at all unless the
// process dies in the middle. The drive layer flushes a directory when it
// creates a file in it, so flushing the file's bytes makes the store durable.
#include "kqzlbfile.h"
#include "kqzlbproc.h"
#include "kqzlbstage.h"
#include "kqzlbtrace.h"
#include "lbreport.h"
#include "stageint.h"

#include "kqz/dos_file.h"
#include "kqz/dos_sem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace kqz::lb;

namespace {

constexpr const char *kSource = "stage.cpp";
constexpr double kLargePart = 2147483647.0;

// One exchange with the purger: 10015 with the size, then its answer within
// the time-out. 0, or the failed step's code (LBS_RC_NO_MEMORY without a
// message).
uint16_t AskPurger(HISO hPurger, double dSize, ULONG ulTimeout)
{
    void *msg = LbsIsoAllocateMsg(hPurger, LBS_CTLMSG_SIZE);
    if (!msg)
        return LBS_RC_NO_MEMORY;
    LBS_CTLFIELDS f{};
    f.usOpcode = LBSOPCODE_PURGE;
    f.dSize = dSize;
    LbsEncodeCtlMsg(msg, &f);
    Trace("Asking the purger for staging space", static_cast<int32_t>(std::min(dSize, kLargePart)));
    if (uint16_t rc = LbsIsoSend(hPurger, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE); rc != 0) {
        (void)LbsIsoDeallocateMsg(hPurger, msg);
        return rc;
    }
    void *answer = nullptr;
    ULONG cb = 0;
    HISO from = nullptr;
    if (uint16_t rc = LbsIsoReceive(hPurger, &answer, &cb, ulTimeout, &from); rc != 0 || !answer)
        return rc ? rc : LBS_RC_PURGE_FAILED;
    (void)LbsIsoDeallocateMsg(hPurger, answer);
    return 0;
}

struct Created {
    HFILE hf = 0;
    APIRET rc = NO_ERROR;
};

Created CreateExclusive(const std::string &path, ULONG attributes, ULONG extraFlags)
{
    Created c;
    ULONG action = 0;
    c.rc = DosOpen(path.c_str(), &c.hf, &action, 0, attributes, OPEN_ACTION_FAIL_IF_EXISTS | OPEN_ACTION_CREATE_IF_NEW,
                   OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYWRITE | extraFlags, nullptr);
    if (c.rc != NO_ERROR)
        c.hf = 0;
    return c;
}

// Writes a part into a staging file of the given name: the algorithm both
// staged stores share.
uint16_t StoreInStaging(const std::string &path, ULONG attributes, ULONG ulTimeout, HISO hPurger, const void *pData,
                        double dSize)
{
    Created file = CreateExclusive(path, attributes, 0);
    if (file.rc == ERROR_OPEN_FAILED || file.rc == ERROR_ACCESS_DENIED || file.rc == ERROR_FILE_EXISTS) {
        // A file left by an earlier failed store of the same object.
        if (LbsDeleteFile(path.c_str()) == 0)
            file = CreateExclusive(path, attributes, 0);
    }
    APIRET wrc = file.rc == NO_ERROR ? WriteWhole(file.hf, pData, dSize) : file.rc;
    if (file.rc != NO_ERROR || wrc == ERROR_DISK_FULL) {
        if (uint16_t prc = AskPurger(hPurger, dSize, ulTimeout); prc != 0) {
            if (file.hf)
                DosClose(file.hf);
            (void)LbsDeleteFile(path.c_str());
            Report(9829, kSevFailed, kSource, __LINE__, path, Format("RC = %d DOS ERR = %d T=%s", prc, wrc, "PURGE"));
            return prc;
        }
        if (file.hf) {
            uint64_t at = 0;
            wrc = DosSetFilePtr(file.hf, 0, FILE_BEGIN, &at);
            if (wrc == NO_ERROR)
                wrc = DosSetFileSize(file.hf, 0);
        } else {
            file = CreateExclusive(path, attributes, 0);
            wrc = file.rc;
        }
        if (wrc == NO_ERROR)
            wrc = WriteWhole(file.hf, pData, dSize);
    }
    if (wrc == NO_ERROR && file.hf)
        wrc = DosResetBuffer(file.hf);
    if (file.hf && DosClose(file.hf) != NO_ERROR && wrc == NO_ERROR)
        wrc = ERROR_WRITE_FAULT;
    if (wrc != NO_ERROR) {
        (void)LbsDeleteFile(path.c_str());
        Report(9829, kSevFailed, kSource, __LINE__, path, Format("RC = %d DOS ERR = %d T=%s", wrc, wrc, "NO FILE"));
        return static_cast<uint16_t>(wrc);
    }
    Report(9829, kSevDone, kSource, __LINE__, path, Format("RC = %d DOS ERR = %d T=%s", 0, 0, path.c_str()));
    return 0;
}

// A staged name that could not be built.
uint16_t NoName(uint16_t rc, char *pszPath)
{
    Report(9829, kSevFailed, kSource, __LINE__, "FILENAME NOT FOUND");
    pszPath[0] = '\0';
    return rc;
}

// Sums the sizes (allocated sizes when asked) of the files matching pattern;
// ERROR_PATH_NOT_FOUND or ERROR_NO_MORE_FILES answer 0 with sum 0.
APIRET SumFiles(const std::string &pattern, bool allocated, double &sum, ULONG &count)
{
    sum = 0;
    count = 0;
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 buf{};
    ULONG n = 1;
    APIRET rc = DosFindFirst(pattern.c_str(), &hdir, FILE_NORMAL | FILE_READONLY | FILE_ARCHIVED, &buf, sizeof buf, &n,
                             FIL_STANDARD);
    while (rc == NO_ERROR && n > 0) {
        sum += static_cast<double>(allocated ? buf.cbFileAlloc : buf.cbFile);
        ++count;
        n = 1;
        rc = DosFindNext(hdir, &buf, sizeof buf, &n);
    }
    if (rc == NO_ERROR || rc == ERROR_NO_MORE_FILES) {
        if (rc == NO_ERROR)
            (void)DosFindClose(hdir);
        return NO_ERROR;
    }
    if (rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND)
        (void)DosFindClose(hdir);
    return rc;
}

} // namespace

namespace kqz::lb {

// The write step: the whole part from the current position, in pieces no
// larger than the store chunk when the part exceeds 2 GB.
APIRET WriteWhole(HFILE hf, const void *pData, double dSize)
{
    const auto total = static_cast<uint64_t>(dSize);
    const auto *p = static_cast<const uint8_t *>(pData);
    uint64_t done = 0;
    while (done < total) {
        uint64_t want = total - done;
        if (dSize > kLargePart)
            want = std::min<uint64_t>(want, LBS_STORE_CHUNK);
        want = std::min<uint64_t>(want, 0x7FFFFFFFu);
        ULONG written = 0;
        if (APIRET rc = DosWrite(hf, p + done, static_cast<ULONG>(want), &written); rc != NO_ERROR)
            return rc;
        if (written == 0)
            return ERROR_WRITE_FAULT;
        done += written;
    }
    return NO_ERROR;
}

} // namespace kqz::lb

extern "C" {

uint16_t LbsStoreObjectInStagingArea(const char *pszStagingPath, ULONG ulTimeout, HISO hPurger, uint16_t usCollection,
                                     const char *pszObjectName, const void *pData, double dSize, char *pszPath)
{
    if (!pszStagingPath || !pszObjectName || !pszPath || (!pData && dSize > 0) || dSize < 0)
        return LBS_RC_NULL_ARGUMENT;
    if (uint16_t rc = LbsBuildStagedObjectFileName(pszStagingPath, usCollection, pszObjectName, pszPath); rc != 0)
        return NoName(rc, pszPath);
    return StoreInStaging(pszPath, FILE_READONLY, ulTimeout, hPurger, pData, dSize);
}

uint16_t LbsStoreCacheObjectInStagingArea(const char *pszStagingPath, ULONG ulTimeout, HISO hPurger,
                                          const char *pszObjectName, const char *pszTimeStamp, const void *pData,
                                          double dSize, char *pszPath)
{
    if (!pszStagingPath || !pszObjectName || !pszTimeStamp || !pszPath || (!pData && dSize > 0) || dSize < 0)
        return LBS_RC_NULL_ARGUMENT;
    if (uint16_t rc = LbsBuildCachedObjectFileName(pszStagingPath, pszTimeStamp, pszObjectName, pszPath); rc != 0)
        return NoName(rc, pszPath);
    return StoreInStaging(pszPath, FILE_NORMAL, ulTimeout, hPurger, pData, dSize);
}

uint16_t LbsCopyObjectToStagingArea(const char *pszSource, const char *pszTarget, double dSize, int32_t lMode,
                                    ULONG ulTimeout, HISO hPurger)
{
    if (!pszSource || !pszTarget)
        return LBS_RC_NULL_ARGUMENT;
    uint16_t rc = LbsOSFileCopy(pszSource, pszTarget);
    if (rc == LBS_RC_DISK_FULL) {
        const uint16_t prc = AskPurger(hPurger, dSize, ulTimeout);
        if (prc == LBS_RC_NO_MEMORY)
            rc = LBS_RC_NO_MEMORY;
        else if (prc != 0)
            rc = LBS_RC_PURGE_FAILED;
        else if ((rc = LbsOSFileCopy(pszSource, pszTarget)) != 0)
            rc = LBS_RC_STAGE_COPY_FAILED;
    }
    int32_t err = 0;
    if (rc == 0 && (err = LbsSetFileAttributes(pszTarget, lMode)) != 0) {
        (void)LbsSetFileAttributes(pszTarget, LBS_MODE_READ | LBS_MODE_WRITE);
        (void)LbsDeleteFile(pszTarget);
        Report(9829, kSevFailed, kSource, __LINE__, pszTarget,
               Format("ERRNO = %d S=%s T=%s", err, pszSource, pszTarget));
        rc = LBS_RC_CHMOD_FAILED;
    }
    Report(9829, Outcome(rc != 0), kSource, __LINE__, pszTarget,
           Format("RC = %d ERRNO = %d S=%s T=%s", rc, err, pszSource, pszTarget));
    return rc;
}

uint16_t LbsUpdateCachedStageSpaceUsed(LBS_STAGING *pStaging, double dChange, HISO hPurger, int16_t sPurgeInterval)
{
    if (!pStaging)
        return LBS_RC_NULL_ARGUMENT;
    if (APIRET rc = DosRequestMutexSem(pStaging->hmtx, SEM_INDEFINITE_WAIT);
        rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED)
        return LBS_RC_INTERNAL;
    pStaging->dSpaceUsed += dChange;
    const double used = pStaging->dSpaceUsed;
    const bool start = sPurgeInterval == LBS_NO_PURGE_CLOCK && hPurger && pStaging->dSize > 0 &&
                       used / pStaging->dSize >= pStaging->usPercentStart / 100.0;
    if (start) {
        if (void *msg = LbsIsoAllocateMsg(hPurger, LBS_CTLMSG_SIZE)) {
            LBS_CTLFIELDS f{};
            f.usOpcode = LBSOPCODE_PURGER_START;
            f.dSize = 0.0;
            LbsEncodeCtlMsg(msg, &f);
            Trace("Sending Purger a Start message.");
            if (LbsIsoSend(hPurger, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE) != 0)
                (void)LbsIsoDeallocateMsg(hPurger, msg);
        }
    }
    const bool released = DosReleaseMutexSem(pStaging->hmtx) == NO_ERROR;
    Report(9819, Outcome(!released), kSource, __LINE__, Format("%.0f", dChange), Format("%.0f", used));
    return released ? 0 : LBS_RC_INTERNAL;
}

uint16_t LbsQueryStageFiles(const char *pszStagingPath, double *pdSpaceUsed, uint16_t *pfClean)
{
    if (!pszStagingPath || !pdSpaceUsed || !pfClean)
        return LBS_RC_NULL_ARGUMENT;
    *pdSpaceUsed = 0;
    *pfClean = 1;
    const std::string path = pszStagingPath;
    double sum = 0;
    ULONG count = 0;
    HDIR hdir = HDIR_CREATE;
    FILEFINDBUF3 buf{};
    ULONG n = 1;
    APIRET rc = DosFindFirst((path + "*!").c_str(), &hdir, FILE_NORMAL | FILE_READONLY | FILE_ARCHIVED, &buf,
                             sizeof buf, &n, FIL_STANDARD);
    if (rc == ERROR_PATH_NOT_FOUND)
        return 0;
    if (rc == NO_ERROR) {
        (void)DosFindClose(hdir);
        *pfClean = 0; // the caller repairs the transitions first
        return 0;
    }
    if (rc != ERROR_NO_MORE_FILES && rc != ERROR_FILE_NOT_FOUND)
        return static_cast<uint16_t>(rc);
    if ((rc = SumFiles(path + "*", true, sum, count)) != NO_ERROR)
        return static_cast<uint16_t>(rc);
    *pdSpaceUsed = sum;
    Trace(Format("path %s ,space used=%f", pszStagingPath, sum));
    return 0;
}

uint16_t LbsSynchronizeStageAreaInfo(const char *pszStagingPath, double *pdSpaceUsed)
{
    if (!pszStagingPath || !pdSpaceUsed)
        return LBS_RC_NULL_ARGUMENT;
    double sum = 0;
    ULONG count = 0;
    APIRET rc = SumFiles(std::string(pszStagingPath) + "*", false, sum, count);
    *pdSpaceUsed = rc == NO_ERROR || rc == ERROR_PATH_NOT_FOUND || rc == ERROR_FILE_NOT_FOUND ? sum : 0;
    return 0;
}

uint16_t LbsIsEnoughFreeDiskSpace(const char *pszPath, double dNeeded)
{
    Report(9830, kSevDone, kSource, __LINE__, pszPath ? pszPath : "");
    if (!pszPath || pszPath[0] < 'A' || pszPath[0] > 'Z' || pszPath[1] != ':')
        return 0;
    FSALLOCATE alloc{};
    double free = 0;
    if (DosQueryFSInfo(static_cast<ULONG>(pszPath[0] - 'A' + 1), FSIL_ALLOC, &alloc, sizeof alloc) == NO_ERROR)
        free = static_cast<double>(alloc.cUnitAvail) * alloc.cSectorUnit * alloc.cbSector;
    Report(9832, kSevDone, kSource, __LINE__, Format("%.0f", dNeeded), std::string(pszPath, 2), Format("%.0f", free));
    return free > dNeeded ? 1 : 0;
}

} // extern "C"
