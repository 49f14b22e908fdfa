// The call's library session, the extended-error record and the mutex
// wrappers of the client interface's core.
#include "kqzfmutil.h"

#include "kqzlc.h"

#include "kqz/dos_sem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// The session data carried in the call's own record wins over pSession, so a call with ulReserved
// set gets that library session even if pSession is null. With neither, the answer is null.
void *GetLibSession(QX3SESSION *pSession, RCSTRUCT *pRC)
{
    if (pRC && pRC->ulReserved)
        return reinterpret_cast<QX3SESSIONDATA *>(pRC->ulReserved)->pSession;
    return pSession ? pSession->pSession : nullptr;
}

USHORT ReturnExtError(QX3SESSION *pSession, USHORT usCode, const char *pszApiName, uintptr_t value, RCSTRUCT *pRC)
{
    // Zeroed memory matters here: the API name is copied without its terminator and cut to
    // FM_CLIENT_API_NAME_SIZE - 1 bytes, so the zero left behind it ends the string.
    auto *record = static_cast<DOCSSRESPONSEINFO *>(std::calloc(1, sizeof(DOCSSRESPONSEINFO)));
    USHORT result = 0;
    if (!record) {
        result = FM_RC_NO_MEMORY;
    } else if (usCode == FM_RC_LIBCLIENT_FAILED) {
        record->ulStruct = DOCSSRESPONSEINFO_STRUCT;
        record->lFMCode = FM_RC_LIBCLIENT_FAILED;
        record->sClientCode = static_cast<SHORT>(value);
        if (pszApiName) {
            const size_t n = std::min(std::strlen(pszApiName), size_t{FM_CLIENT_API_NAME_SIZE - 1});
            std::memcpy(record->szLibClientAPIName, pszApiName, n);
        }
        // The request that failed is of no further use, and the next operation
        // of this library session must start a fresh one.
        if (pSession)
            result = LibAbortRequest(static_cast<PLIBSESSION>(GetLibSession(pSession, pRC)));
    } else if (usCode == FM_RC_LIB_REQUEST_FAILED && value) {
        // In this branch value is the address of a filled record, not a client code as above. The
        // copy leaves the caller's record with the caller.
        std::memcpy(record, reinterpret_cast<const DOCSSRESPONSEINFO *>(value), sizeof *record);
        record->ulStruct = DOCSSRESPONSEINFO_STRUCT;
    } else {
        result = FM_RC_BAD_EXT_ERROR;
    }
    if (pRC) {
        if (result == 0) {
            // ulExtReason owns its record, so an earlier one is freed before it is replaced. It
            // must therefore be zero or come from malloc's family when a call starts.
            std::free(reinterpret_cast<void *>(pRC->ulExtReason));
            pRC->ulExtReason = reinterpret_cast<uintptr_t>(record);
            record = nullptr;
        }
        pRC->ulExtRC = result;
    }
    // Null once pRC has taken the record over; after a failure, or without a pRC, this frees it.
    std::free(record);
    return result;
}

USHORT sCreateMutexSem(HMTX *phmtx)
{
    return DosCreateMutexSem(nullptr, phmtx, 0, 0) == NO_ERROR ? 0 : FM_RC_MUTEX_CREATE;
}

USHORT sRequestMutexSem(HMTX hmtx, ULONG ulTimeout)
{
    switch (DosRequestMutexSem(hmtx, ulTimeout)) {
    case NO_ERROR: return 0;
    case ERROR_TIMEOUT:
    case ERROR_SEM_TIMEOUT: return FM_RC_MUTEX_TIMEOUT;
    case ERROR_TOO_MANY_SEM_REQUESTS: return FM_RC_MUTEX_TOO_MANY;
    case ERROR_SEM_OWNER_DIED: return FM_RC_MUTEX_OWNER_DIED;
    case ERROR_INVALID_HANDLE: return FM_RC_MUTEX_BAD_HANDLE;
    default: return FM_RC_MUTEX_REQUEST;
    }
}

USHORT sReleaseMutexSem(HMTX hmtx)
{
    return DosReleaseMutexSem(hmtx) == NO_ERROR ? 0 : FM_RC_MUTEX_RELEASE;
}

USHORT sCloseMutexSem(HMTX hmtx)
{
    return DosCloseMutexSem(hmtx) == NO_ERROR ? 0 : FM_RC_MUTEX_CLOSE;
}
