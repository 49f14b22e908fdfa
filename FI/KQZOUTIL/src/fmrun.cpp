// The call dispatcher: RunFtn, the asynchronous call's thread and the
// call's completion.
//
// A call's life: the caller's records are checked (nothing is written into
// an RCSTRUCT that is not a writable record), the RCSTRUCT is registered as
// in use by the session, and the implementation runs on the caller's thread
// or on a thread of its own with a private copy of its arguments. Outside a
// transaction it runs on a duplicate library session of its own, which is
// ended before the call completes. Completion translates an attached
// extended error, calls the session's user exits, hands ulStruct back,
// releases the RCSTRUCT and notifies the caller; an asynchronous caller sees
// ulRC read 1001 until the implementation stores its code.
#include "fmint.h"
#include "kqzfmcore.h"
#include "kqzfmtrace.h"
#include "kqzfmutil.h"

#include "kqzprb.h"
#include "kqzsem.h"

#include "kqz/dos_proc.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace {

using kqz::fm::kSourceOutil;
using kqz::fm::Report;

constexpr ULONG kAsyncStack = 40960;
constexpr APIRET kErrorTooManyThreads = 164;
constexpr APIRET kErrorTooManyPosts = 298;

struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Malloced = std::unique_ptr<T, FreeDeleter>;

bool IsType(const SIMSESSION *h, const char *type)
{
    return h && std::memcmp(h->pszPlatformType, type, sizeof h->pszPlatformType) == 0;
}

bool IsQx3Family(const SIMSESSION *h)
{
    return h && std::memcmp(h->pszPlatformType, "QX3", 3) == 0;
}

// The calls that run on the session's own library session (or open it).
bool OwnLibrarySession(ULONG fn)
{
    return fn == FM_FN_LOGON || fn == FM_FN_LOGOFF || fn == FM_FN_LOGOFFPATRON || fn == FM_FN_MODIFYUSER;
}

// The calls a transaction handle refuses.
bool RefusedInTransaction(ULONG fn)
{
    return fn == FM_FN_STARTTRANSACTION || fn == FM_FN_LOGON || fn == FM_FN_LOGOFF || fn == FM_FN_MODIFYUSER;
}

// A private copy of a handle's session data (a zeroed one when it has none),
// for the call to carry its own library session in.
Malloced<QX3SESSIONDATA> CopySessionData(const QX3SESSIONDATA *pData)
{
    Malloced<QX3SESSIONDATA> copy(static_cast<QX3SESSIONDATA *>(std::calloc(1, sizeof(QX3SESSIONDATA))));
    if (copy && pData)
        std::memcpy(copy.get(), pData, sizeof(QX3SESSIONDATA));
    return copy;
}

// What the call's thread is given.
struct ThreadParm {
    void *pArgCopy;
    COMMONAPIPARMS parms;
    PFNFMIMPL pfn;
};

void CallThread(void *arg)
{
    Malloced<ThreadParm> tp(static_cast<ThreadParm *>(arg));
    Malloced<void> argCopy(tp->pArgCopy);
    const COMMONAPIPARMS &cp = tp->parms;
    RCSTRUCT *pRC = cp.pRC;
    SIMSESSION *hSession = cp.hSession;
    const ULONG fn = cp.fldmgrFunction;

    pRC->ulStruct = reinterpret_cast<uintptr_t>(argCopy.get());
    TraceCallStart(pRC, FM_MODE_ASYNC, hSession, fn, argCopy.get());

    USHORT err = 0;
    QX3SESSION *plat = nullptr;
    Malloced<QX3SESSIONDATA> data;
    if (IsType(hSession, "QX3")) {
        plat = static_cast<QX3SESSION *>(hSession->pPlatsession);
        data = CopySessionData(static_cast<QX3SESSIONDATA *>(hSession->pvPlatformData));
        if (!data)
            err = FM_RC_NO_MEMORY;
        else
            pRC->ulReserved = 0;
    }
    bool fDup = false;
    if (err == 0 && plat && !OwnLibrarySession(fn)) {
        err = FmLibDupSession(plat, pRC, data.get(), FM_DUP_PER_CALL);
        if (err == 0) {
            fDup = true;
            pRC->ulReserved = reinterpret_cast<uintptr_t>(data.get());
        }
    }
    if (err == 0)
        (void)tp->pfn(argCopy.get());
    if (fDup) {
        const USHORT rcEnd = FmLibEndSession(plat, pRC, data->pSession);
        pRC->ulReserved = 0;
        if (rcEnd != 0)
            err = rcEnd;
    }
    data.reset();
    if (err != 0) {
        pRC->ulRC = err;
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
    }
    Completion(cp.fOptions, cp.hSync, cp.ulMsgId, cp.ulMsgparm1, pRC, hSession, fn);
}

// The first rule of the precedence that applies: object server, library
// (with the database's code as reason), network, cache.
void TranslateFailedReply(RCSTRUCT *pRC, const DOCSSRESPONSEINFO &r)
{
    if (r.lObjServerCode != 0) {
        pRC->ulExtRC = static_cast<ULONG>(r.lObjServerCode);
        pRC->ulExtReason = r.usOrderCode;
    } else if (r.lLibraryCode != 0) {
        pRC->ulExtRC = static_cast<ULONG>(r.lLibraryCode);
        pRC->ulExtReason = static_cast<ULONG>(r.lSQLCode < 0 ? -static_cast<int64_t>(r.lSQLCode) : r.lSQLCode);
    } else if (r.lIsoCode != 0) {
        pRC->ulExtRC = static_cast<ULONG>(r.lIsoCode);
        pRC->ulExtReason = r.usOrderCode;
    } else if (r.lCacheCode != 0) {
        pRC->ulExtRC = static_cast<ULONG>(r.lCacheCode);
        pRC->ulExtReason = r.usOrderCode;
    } else {
        pRC->ulExtReason = 0;
    }
}

// The session's user exits as they are now: a replacement of the table while
// they run cannot pull it from under them.
int SnapshotExits(QX3SESSION *plat, std::array<PFNUSEREXIT, FM_MAX_USER_EXITS> &exits)
{
    const bool fLocked = plat->hmtxUserExitSem != 0;
    if (fLocked) {
        if (const USHORT rc = sRequestMutexSem(plat->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT); rc != 0) {
            Report(rc, kSourceOutil, __LINE__, rc);
            return 0;
        }
    }
    int n = 0;
    const int count = plat->pUserExitTable ? plat->sFunctionCount : 0;
    for (int i = 0; i < count && i < FM_MAX_USER_EXITS; ++i)
        if (plat->pUserExitTable[i].pfnExit)
            exits[n++] = plat->pUserExitTable[i].pfnExit;
    if (fLocked)
        (void)sReleaseMutexSem(plat->hmtxUserExitSem);
    return n;
}

USHORT PostEvent(ULONG hev)
{
    switch (SemPostEventSem(hev)) {
    case NO_ERROR: return 0;
    case ERROR_ALREADY_POSTED: return FM_RC_SEM_ALREADY_POSTED;
    case kErrorTooManyPosts: return FM_RC_SEM_TOO_MANY_POSTS;
    default: return FM_RC_NOTIFY_FAILED;
    }
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT RunFtn(const char *pszName, ULONG ulFunction, PARMDESC *pDesc, ULONG cDesc, SIMSESSION *hSession,
                     ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    const ULONG fn = ulFunction;
    USHORT rc = 0;
    void *pArgBlock = pDesc && cDesc ? pDesc[0].ppParm : nullptr;

    // 1-2: the session and its transaction state.
    const bool fSessionCall = IsType(hSession, "QX3");
    QX3SESSION *plat = fSessionCall ? static_cast<QX3SESSION *>(hSession->pPlatsession) : nullptr;
    auto *pHandleData =
        hSession && IsQx3Family(hSession) ? static_cast<QX3SESSIONDATA *>(hSession->pvPlatformData) : nullptr;
    Malloced<QX3SESSIONDATA> copy;
    if (fSessionCall && pHandleData) {
        copy = CopySessionData(pHandleData);
        if (!copy)
            rc = FM_RC_NO_MEMORY;
    }
    const bool fInTrans = pHandleData && pHandleData->bInTransaction;
    if (rc == 0 && fInTrans && pHandleData->bTransactionError && fn != FM_FN_ENDTRANSACTION)
        rc = FM_RC_TRANS_FAILED;

    // 3-5: the caller's records, the described arguments, the name. Nothing
    // is written before the record is known to be free: it may be serving a
    // running call of the session, which a refusal must leave alone.
    const USHORT rcArgs = kqz::fm::CheckRecords(pRC, pAsyncCtl);
    const bool fRcUsable = rcArgs != FM_RC_BAD_RCSTRUCT;
    const bool fAsyncUsable = pAsyncCtl && fRcUsable && rcArgs != FM_RC_BAD_ASYNCCTL;
    if (rc == 0)
        rc = rcArgs;
    if (rc == 0)
        rc = sCheckPointerList(pDesc, cDesc);
    PFNFMIMPL pfn = nullptr;
    if (rc == 0) {
        pfn = kqz::fm::FindFunction(pszName);
        if (!pfn)
            rc = FM_RC_UNKNOWN_FUNCTION;
    }

    // 6-8: the RCSTRUCT in use, the code so far, the argument block.
    if (rc == 0 && plat)
        rc = kqz::fm::RegisterCall(plat, pRC);
    if (fRcUsable) {
        pRC->ulRC = rc;
        if (rc != FM_RC_RC_IN_USE) {
            if (rcArgs == 0) {
                pRC->usParam = 0;
                pRC->ulParam1 = 0;
                pRC->ulParam2 = 0;
                pRC->ulExtRC = 0;
                pRC->ulExtReason = 0;
                pRC->ulReserved = 0;
            }
            pRC->ulStruct = reinterpret_cast<uintptr_t>(pArgBlock);
        }
    }

    // 9-10: the mode; a refused call is only traced.
    const bool fAsyncAsked = fAsyncUsable && (pAsyncCtl->fOptions & FM_OPT_ASYNC);
    const ULONG mode = fInTrans ? FM_MODE_TRANSACTION : fAsyncAsked ? FM_MODE_ASYNC : FM_MODE_SYNC;
    if (mode != FM_MODE_ASYNC || rc != 0)
        TraceCallStart(fRcUsable ? pRC : nullptr, mode, hSession, fn, pArgBlock);
    if (rc != 0)
        return rc;

    const ULONG fOptions = pAsyncCtl ? pAsyncCtl->fOptions : FM_OPT_SYNC;
    const ULONG hSync = pAsyncCtl ? pAsyncCtl->hSync : 0;
    const ULONG ulMsgId = pAsyncCtl ? pAsyncCtl->ulMsgId : 0;
    const uintptr_t ulMsgparm1 = pAsyncCtl ? pAsyncCtl->ulMsgparm1 : 0;

    // 11: asynchronous. A transaction handle's calls stay on the caller's
    // thread: they share the transaction's library session.
    if (fAsyncAsked) {
        pRC->ulRC = FM_RC_ASYNC_STARTED;
        if (fInTrans) {
            rc = FM_RC_ASYNC_IN_TRANS;
        } else {
            const COMMONAPIPARMS parms{fOptions, hSync, ulMsgId, ulMsgparm1, pAsyncCtl->ulMsgparm2, pRC, hSession, fn};
            rc = StartAsync(pfn, pDesc, cDesc, &parms);
        }
        if (rc != 0) {
            pRC->ulRC = rc;
            pAsyncCtl->fOptions &= ~FM_OPT_ASYNC;
            Completion(pAsyncCtl->fOptions, hSync, ulMsgId, ulMsgparm1, pRC, hSession, fn);
        }
        return rc;
    }

    // 12: synchronous.
    USHORT rcOwn = 0;
    if (fInTrans && RefusedInTransaction(fn))
        rcOwn = FM_RC_NOT_IN_TRANS;
    bool fDup = false;
    if (rcOwn == 0 && plat && !fInTrans && !OwnLibrarySession(fn)) {
        if (!copy)
            copy = CopySessionData(nullptr);
        rcOwn = copy ? FmLibDupSession(plat, pRC, copy.get(), FM_DUP_PER_CALL) : FM_RC_NO_MEMORY;
        fDup = rcOwn == 0;
    }
    if (rcOwn == 0 && plat && !OwnLibrarySession(fn))
        pRC->ulReserved = reinterpret_cast<uintptr_t>(fDup ? static_cast<void *>(copy.get()) : pHandleData);
    // EndTransaction frees the transaction's handle; completion reads a copy.
    SIMSESSION handleCopy;
    SIMSESSION *hComplete = hSession;
    if (fSessionCall && fn == FM_FN_ENDTRANSACTION) {
        std::memcpy(&handleCopy, hSession, sizeof handleCopy);
        hComplete = &handleCopy;
    }
    rc = rcOwn;
    if (rc == 0)
        rc = pfn(pArgBlock);
    if (fSessionCall)
        pRC->ulReserved = 0;
    if (fDup)
        (void)FmLibEndSession(plat, pRC, copy->pSession);
    if (rcOwn != 0)
        pRC->ulRC = rcOwn;
    Completion(fOptions, hSync, ulMsgId, ulMsgparm1, pRC, hComplete, fn);

    // 13: a failure inside a transaction spoils it.
    copy.reset();
    if (fInTrans && rc != 0 && rc != FM_RC_TRANS_FAILED && fn != FM_FN_ENDTRANSACTION)
        pHandleData->bTransactionError = 1;
    return rc;
}

KQZAPI USHORT StartAsync(PFNFMIMPL pfn, PARMDESC *pDesc, ULONG cDesc, const COMMONAPIPARMS *pParms)
{
    if (!pDesc || cDesc == 0 || !pParms)
        return FM_RC_NO_MEMORY;
    // 1: every argument gets a slot of the next multiple of 4 above its length.
    size_t cbTotal = 0;
    for (ULONG i = 0; i < cDesc; ++i) {
        PARMDESC &d = pDesc[i];
        if (d.ulLength == 0) {
            const char *p = nullptr;
            if (i == 0)
                p = static_cast<const char *>(d.ppParm);
            else
                std::memcpy(&p, d.ppParm, sizeof p);
            bool fTerminated = false;
            const size_t n = kqz::fm::SafeStringLength(p, fTerminated);
            if (p && !fTerminated)
                return d.ulErrorCode & 0xFFFFu ? static_cast<USHORT>(d.ulErrorCode & 0xFFFFu) : FM_RC_NO_MEMORY;
            d.ulLength = p ? static_cast<ULONG>(n + 1) : 0;
        }
        d.ulErrorCode = d.ulLength + 4 - d.ulLength % 4;
        cbTotal += d.ulErrorCode;
    }
    Malloced<char> block(static_cast<char *>(std::calloc(1, cbTotal)));
    if (!block)
        return FM_RC_NO_MEMORY;
    // The copied block points at the copied arguments; the caller's block is
    // left as it was. pAsyncCtl and pRC are not described: the copy still
    // points at the caller's records, where the results go.
    char *base = static_cast<char *>(pDesc[0].ppParm);
    std::memcpy(block.get(), base, pDesc[0].ulLength);
    size_t offset = pDesc[0].ulErrorCode;
    for (ULONG i = 1; i < cDesc; ++i) {
        const PARMDESC &d = pDesc[i];
        void *p = nullptr;
        std::memcpy(&p, d.ppParm, sizeof p);
        char *slot = block.get() + offset;
        if (p) {
            std::memcpy(slot, p, d.ulLength);
            const auto *field = static_cast<char *>(d.ppParm);
            if (field >= base && field + sizeof(void *) <= base + pDesc[0].ulLength)
                std::memcpy(block.get() + (field - base), &slot, sizeof slot);
        }
        offset += d.ulErrorCode;
    }
    // 2-3: the thread's parameter, then the thread.
    Malloced<ThreadParm> tp(static_cast<ThreadParm *>(std::malloc(sizeof(ThreadParm))));
    if (!tp)
        return FM_RC_NO_MEMORY;
    tp->pArgCopy = block.get();
    tp->parms = *pParms;
    tp->pfn = pfn;
    TID tid = 0;
    const APIRET rcThread = DosCreateThread(&tid, CallThread, tp.get(), 0, kAsyncStack);
    if (rcThread != NO_ERROR)
        return rcThread == kErrorTooManyThreads ? FM_RC_NO_THREAD : FM_RC_NO_MEMORY;
    (void)block.release();
    (void)tp.release();
    return 0;
}

KQZAPI void Completion(ULONG fOptions, ULONG hSync, ULONG ulMsgId, uintptr_t ulMsgparm1, RCSTRUCT *pRC,
                       SIMSESSION *hSession, ULONG ulFunction)
{
    // 1: the extended error that a failed library request left.
    if (pRC->ulExtReason != 0 && (pRC->ulRC == FM_RC_LIBCLIENT_FAILED || pRC->ulRC == FM_RC_LIB_REQUEST_FAILED)) {
        Malloced<DOCSSRESPONSEINFO> rec(reinterpret_cast<DOCSSRESPONSEINFO *>(pRC->ulExtReason));
        if (pRC->ulRC == FM_RC_LIBCLIENT_FAILED) {
            pRC->ulExtRC = static_cast<ULONG>(static_cast<LONG>(rec->sClientCode));
            pRC->ulExtReason = 0;
        } else {
            TranslateFailedReply(pRC, *rec);
        }
    }

    // 2: the session's steps. Logoff and LogoffPatron free the handle when
    // they succeed: it is read only while it is still live (the call
    // failed). After Logoff the record is released then, so that it can
    // serve the session's next call.
    const bool fEnds = ulFunction == FM_FN_LOGOFF || ulFunction == FM_FN_LOGOFFPATRON;
    const bool fReadable = hSession && (!fEnds || kqz::fm::IsLiveHandle(hSession)) && IsQx3Family(hSession);
    if (ulFunction == FM_FN_LOGOFF) {
        if (fReadable && hSession->pPlatsession)
            kqz::fm::UnregisterCall(static_cast<QX3SESSION *>(hSession->pPlatsession), pRC);
    } else if (!fReadable && ulFunction == FM_FN_LOGOFFPATRON) {
        TraceCallEnd(pRC, nullptr, ulFunction, reinterpret_cast<void *>(pRC->ulStruct));
        pRC->ulStruct = RCSTRUCT_STRUCT;
    } else if (fReadable) {
        auto *plat = static_cast<QX3SESSION *>(hSession->pPlatsession);
        if (plat) {
            std::array<PFNUSEREXIT, FM_MAX_USER_EXITS> exits{};
            const int n = SnapshotExits(plat, exits);
            for (int i = 0; i < n; ++i)
                (void)exits[i](hSession, ulFunction, pRC);
        }
        TraceCallEnd(pRC, hSession, ulFunction, reinterpret_cast<void *>(pRC->ulStruct));
        pRC->ulStruct = RCSTRUCT_STRUCT;
        if (plat)
            kqz::fm::UnregisterCall(plat, pRC);
    }

    // A failed library request is reported with its extended codes, before
    // the caller is told: once notified, the caller may reuse its record.
    if (pRC->ulRC == FM_RC_LIBCLIENT_FAILED || pRC->ulRC == FM_RC_LIB_REQUEST_FAILED) {
        const ULONG ulExtRC = pRC->ulExtRC;
        const auto ulExtReason = static_cast<ULONG>(pRC->ulExtReason);
        (void)UtlPrbMsg(pRC->ulRC, PRB_SEV_ERROR, kqz::fm::kComponent, kSourceOutil, __LINE__, pRC->ulRC, nullptr,
                        &ulExtRC, pRC->ulRC == FM_RC_LIB_REQUEST_FAILED ? &ulExtReason : nullptr);
    }

    // 3: the caller's notification, the last use of the record.
    if (hSync != 0) {
        USHORT rcNotify = 0;
        if (fOptions & FM_OPT_NOTIFY_SEM)
            rcNotify = PostEvent(hSync);
        else
            rcNotify = kqz::fm::PostCompletionMessage(hSync, ulMsgId, ulMsgparm1, pRC);
        // A notification that failed told nobody: the record is still the call's to write.
        if (rcNotify != 0 && pRC->ulRC == 0)
            pRC->ulRC = rcNotify;
    }
}

KQZ_END_C
