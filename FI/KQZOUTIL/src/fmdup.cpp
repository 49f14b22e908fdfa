// The library sessions of calls and the registry of calls in progress.
//
// Outside a transaction every call runs on a duplicate of the session's
// library session, opened for the call and ended after it; the session
// counts the duplicates that are open, so that log-off can tell whether a
// call still runs. The registry of calls in progress keeps one RCSTRUCT from
// serving two running calls of a session at once.
#include "fmint.h"
#include "kqzfmcore.h"
#include "kqzfmutil.h"

#include "kqzlc.h"
#include "kqzprb.h"
#include "kqzsym.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace {

// A duplicate's end or start is reported by the library client's call name.
constexpr const char *kLibDupSession = "LibDupSession";
constexpr const char *kLibEndSession = "LibEndSession";

// The key of an RCSTRUCT in the registry: the address's bytes in memory
// order with each 0 byte written as 1, then a byte whose bit i marks that
// byte i was 0 (absent when none was), then a NUL.
using RcKey = std::array<char, sizeof(void *) + 2>;
static_assert(sizeof(void *) <= 8, "one mask byte covers the address's bytes");

RcKey KeyOf(const RCSTRUCT *pRC)
{
    RcKey key{};
    unsigned char bytes[sizeof(void *)];
    std::memcpy(bytes, &pRC, sizeof bytes);
    unsigned char mask = 0;
    for (size_t i = 0; i < sizeof bytes; ++i) {
        if (bytes[i] == 0) {
            mask = static_cast<unsigned char>(mask | (1u << i));
            bytes[i] = 1;
        }
        key[i] = static_cast<char>(bytes[i]);
    }
    key[sizeof bytes] = static_cast<char>(mask);
    return key;
}

} // namespace

namespace kqz::fm {

void Report(ULONG ulMsg, const char *pszSource, ULONG ulLine, ULONG ulCode)
{
    char code[16];
    std::snprintf(code, sizeof code, "%lu", static_cast<unsigned long>(ulCode));
    (void)UtlPrbMsg(ulMsg, PRB_SEV_ERROR, kComponent, pszSource, ulLine, ulCode, nullptr, code);
}

USHORT RegisterCall(QX3SESSION *pSession, const RCSTRUCT *pRC)
{
    if (!pSession->lhPRCList)
        return 0;
    if (const USHORT rc = sRequestMutexSem(pSession->hmtxPRCList, FM_SESSION_MUTEX_WAIT); rc != 0) {
        Report(rc, kSourceUtil, __LINE__, rc);
        return rc;
    }
    const RcKey key = KeyOf(pRC);
    PSYMBOL sym = nullptr;
    // The table's own level: a key left behind by a call that ended its
    // session (Logoff) goes with the table.
    const APIRET rcSym =
        SymInstallSymbol(static_cast<PSYMTABLE>(pSession->lhPRCList), key.data(), SYM_LEVEL_OWNED, 0, &sym);
    (void)sReleaseMutexSem(pSession->hmtxPRCList);
    if (rcSym == SYM_EXISTS)
        return FM_RC_RC_IN_USE;
    return rcSym == SYM_OK ? 0 : FM_RC_NO_MEMORY;
}

void UnregisterCall(QX3SESSION *pSession, const RCSTRUCT *pRC)
{
    if (!pSession->lhPRCList)
        return;
    if (const USHORT rc = sRequestMutexSem(pSession->hmtxPRCList, FM_SESSION_MUTEX_WAIT); rc != 0) {
        Report(rc, kSourceOutil, __LINE__, rc);
        return;
    }
    const RcKey key = KeyOf(pRC);
    (void)SymRemoveSymbol(static_cast<PSYMTABLE>(pSession->lhPRCList), key.data(), nullptr);
    (void)sReleaseMutexSem(pSession->hmtxPRCList);
}

} // namespace kqz::fm

KQZ_BEGIN_C

KQZAPI USHORT FmOpenCallRegistry(QX3SESSION *pSession)
{
    if (!pSession)
        return FM_RC_BAD_SESSION;
    if (pSession->lhPRCList)
        return 0;
    if (const USHORT rc = sCreateMutexSem(&pSession->hmtxPRCList); rc != 0)
        return rc;
    PSYMTABLE table = SymCreateSymbolTable(0, 0, nullptr);
    if (!table) {
        (void)sCloseMutexSem(pSession->hmtxPRCList);
        pSession->hmtxPRCList = 0;
        return FM_RC_NO_MEMORY;
    }
    pSession->lhPRCList = table;
    return 0;
}

KQZAPI void FmCloseCallRegistry(QX3SESSION *pSession)
{
    if (!pSession || !pSession->lhPRCList)
        return;
    auto *table = static_cast<PSYMTABLE>(pSession->lhPRCList);
    (void)SymDestroySymbolTable(table);
    pSession->lhPRCList = nullptr;
    (void)sCloseMutexSem(pSession->hmtxPRCList);
    pSession->hmtxPRCList = 0;
}

KQZAPI USHORT FmLibDupSession(QX3SESSION *pSession, RCSTRUCT *pRC, QX3SESSIONDATA *pData, ULONG ulMode)
{
    if (!pSession || !pData)
        return FM_RC_BAD_SESSION;
    if (const USHORT rc = sRequestMutexSem(pSession->hmtxDupSessionCounter, FM_SESSION_MUTEX_WAIT); rc != 0) {
        kqz::fm::Report(rc, kqz::fm::kSourceUtil, __LINE__, rc);
        return rc;
    }
    PLIBSESSION dup = nullptr;
    const uint16_t rcLib =
        LibDupSession(static_cast<PLIBSESSION>(pSession->pSession), &dup, ulMode == FM_DUP_TRANSACTION ? 1 : 0);
    if (rcLib == 0) {
        pData->pSession = dup;
        ++pSession->lDupSessionCounter;
    }
    (void)sReleaseMutexSem(pSession->hmtxDupSessionCounter);
    if (rcLib != 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, kLibDupSession, rcLib, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    return 0;
}

KQZAPI USHORT FmLibEndSession(QX3SESSION *pSession, RCSTRUCT *pRC, void *pLibSession)
{
    if (!pSession)
        return FM_RC_BAD_SESSION;
    if (const USHORT rc = sRequestMutexSem(pSession->hmtxDupSessionCounter, FM_SESSION_MUTEX_WAIT); rc != 0) {
        kqz::fm::Report(rc, kqz::fm::kSourceUtil, __LINE__, rc);
        return rc;
    }
    const uint16_t rcLib = LibEndSession(static_cast<PLIBSESSION>(pLibSession));
    if (rcLib == 0)
        --pSession->lDupSessionCounter;
    (void)sReleaseMutexSem(pSession->hmtxDupSessionCounter);
    if (rcLib != 0) {
        (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, kLibEndSession, rcLib, pRC);
        return FM_RC_LIBCLIENT_FAILED;
    }
    return 0;
}

KQZ_END_C
