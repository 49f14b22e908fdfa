// Session settings: the user-exit table, the time-out adjustment, the
// reserved mode and the names of the library session.
//
// The user-exit table is replaced whole under hmtxUserExitSem, and nobody
// walks the session's table without that mutex: the completion of every
// call copies the exits it will call under it, and ListUserExits hands out
// a copy of its own. A replacement therefore never frees a table that
// someone is still reading.
#include "kqzfmcore.h"
#include "kqzfmlookup.h"
#include "kqzfmsettings.h"
#include "kqzfmutil.h"

#include "kqzprb.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kComponent = "KQZFM";
constexpr const char *kSourceUserExits = "FI\\FIPUSER2";
constexpr const char *kSourceTimeout = "FI\\FIPSUTA2";

void ReportFailure(USHORT rc, const char *pszSource, ULONG ulLine)
{
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(rc));
    (void)UtlPrbMsg(rc, PRB_SEV_ERROR, kComponent, pszSource, ulLine, rc, nullptr, code);
}

USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

void ClearResults(RCSTRUCT *pRC)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}

void CopyText(char *pTarget, size_t cbTarget, const char *pszSource)
{
    const size_t n = strnlen(pszSource, cbTarget - 1);
    std::memcpy(pTarget, pszSource, n);
    pTarget[n] = '\0';
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT SetUserExits(void *pArgBlock)
{
    auto *d = static_cast<SETUSEREXITSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    const SHORT count = d->sUserExitCount;
    if (count > 0 && !d->pUserExitTable)
        return Done(pRC, FM_RC_BAD_USEREXIT);
    if (count < 0 || count > FM_MAX_USER_EXITS)
        return Done(pRC, FM_RC_BAD_USEREXIT_COUNT);
    for (SHORT i = 0; i < count; ++i) {
        const PFNUSEREXIT pfn = d->pUserExitTable[i].pfnExit;
        if (sCheckPointer(reinterpret_cast<const void *>(pfn), sizeof(void *), FM_PTR_CODE) != 0)
            return Done(pRC, FM_RC_BAD_USEREXIT);
    }

    // The new table is made before the old one goes, so that a failure
    // leaves no table rather than half of one.
    USEREXITENTRY *table = nullptr;
    USHORT rc = 0;
    if (count > 0) {
        table = static_cast<USEREXITENTRY *>(std::malloc(count * sizeof(USEREXITENTRY)));
        if (table)
            std::memcpy(table, d->pUserExitTable, count * sizeof(USEREXITENTRY));
        else
            rc = FM_RC_NO_MEMORY;
    }
    if (const USHORT r = sRequestMutexSem(s->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT); r != 0) {
        ReportFailure(r, kSourceUserExits, __LINE__);
        std::free(table);
        return Done(pRC, r);
    }
    USEREXITENTRY *old = s->pUserExitTable;
    s->pUserExitTable = table;
    s->sFunctionCount = rc == 0 ? count : 0;
    const USHORT rcRelease = sReleaseMutexSem(s->hmtxUserExitSem);
    std::free(old);
    if (rcRelease != 0) {
        ReportFailure(rcRelease, kSourceUserExits, __LINE__);
        if (rc == 0)
            rc = rcRelease;
    }
    return Done(pRC, rc);
}

KQZAPI USHORT ListUserExits(void *pArgBlock)
{
    auto *d = static_cast<LISTUSEREXITSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    if (const USHORT r = sRequestMutexSem(s->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT); r != 0) {
        ReportFailure(r, kSourceUserExits, __LINE__);
        return Done(pRC, r);
    }
    const SHORT count = s->pUserExitTable ? s->sFunctionCount : 0;
    void *copy = nullptr;
    USHORT rc = 0;
    if (count > 0) {
        copy = FmAllocResultBlock(count * sizeof(USEREXITENTRY));
        if (copy)
            std::memcpy(copy, s->pUserExitTable, count * sizeof(USEREXITENTRY));
        else
            rc = FM_RC_NO_MEMORY;
    }
    if (const USHORT r = sReleaseMutexSem(s->hmtxUserExitSem); r != 0) {
        ReportFailure(r, kSourceUserExits, __LINE__);
        if (rc == 0)
            rc = r;
    }
    if (rc != 0) {
        if (copy && FmTakeResultBlock(copy))
            std::free(copy);
        return Done(pRC, rc);
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(copy);
    pRC->ulParam2 = static_cast<uintptr_t>(count);
    return Done(pRC, 0);
}

KQZAPI USHORT SetUserTimeoutAdjustment(void *pArgBlock)
{
    auto *d = static_cast<SETUSERTIMEOUTADJUSTMENTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    if (d->pTimeAdjustFtn &&
        sCheckPointer(reinterpret_cast<const void *>(d->pTimeAdjustFtn), sizeof(void *), FM_PTR_CODE) != 0)
        return Done(pRC, FM_RC_BAD_TIMEOUT_FUNCTION);
    if (const USHORT r = sRequestMutexSem(s->hmtxTimeoutSem, FM_SESSION_MUTEX_WAIT); r != 0) {
        ReportFailure(r, kSourceTimeout, __LINE__);
        return Done(pRC, r);
    }
    s->pfnTimeoutFtn = d->pTimeAdjustFtn;
    if (const USHORT r = sReleaseMutexSem(s->hmtxTimeoutSem); r != 0) {
        ReportFailure(r, kSourceTimeout, __LINE__);
        return Done(pRC, r);
    }
    return Done(pRC, 0);
}

KQZAPI USHORT SetReserve(void *pArgBlock)
{
    auto *d = static_cast<SETRESERVEDATA *>(pArgBlock);
    ClearResults(d->pRC);
    d->pSession->bOKVReserve = 1;
    return Done(d->pRC, 0);
}

KQZAPI USHORT GetSessionType(void *pArgBlock)
{
    auto *d = static_cast<GETSESSIONTYPEDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    static constexpr char kSessionType[] = "QX3";
    auto *type = static_cast<char *>(FmAllocResultBlock(sizeof kSessionType));
    if (!type)
        return Done(pRC, FM_RC_NO_MEMORY);
    std::memcpy(type, kSessionType, sizeof kSessionType);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(type);
    return Done(pRC, 0);
}

KQZAPI USHORT GetLibSessionInfo(void *pArgBlock)
{
    auto *d = static_cast<GETLIBSESSIONINFODATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    const QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    auto *info = static_cast<LIBSESSIONINFOSTRUCT *>(FmAllocResultBlock(sizeof(LIBSESSIONINFOSTRUCT)));
    if (!info)
        return Done(pRC, FM_RC_NO_MEMORY);
    info->ulStruct = LIBSESSIONINFOSTRUCT_STRUCT;
    info->pSession = s->pSession;
    CopyText(info->szDBName, sizeof info->szDBName, s->szDBName);
    CopyText(info->szApplicationName, sizeof info->szApplicationName, s->szApplName);
    CopyText(info->szUserIDSession, sizeof info->szUserIDSession, s->pszUserIDSession);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(info);
    return Done(pRC, 0);
}

KQZ_END_C
