// Logoff and LogoffPatron: the end of a session handle.
//
// Logoff holds every session mutex while it tears the session down, so calls
// in progress finish first and new ones are kept out; the handle is marked
// as ending before anything is touched, so a call that arrives meanwhile is
// refused as a bad handle instead of reading a session that goes away. A
// mutex is released only when this call obtained it.
#include "fipcache.h"
#include "fipint.h"

#include "kqzfmcore.h"
#include "kqzfmlogon.h"
#include "kqzfmreply.h"
#include "kqzlcord.h"
#include "kqzprb.h"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace kqz::fip {

namespace {

constexpr ULONG kCheckoutMutexWait = 300000;
constexpr size_t kMaxPassword = 8;

struct SessionMutex {
    HMTX *phmtx;
    ULONG ulWait;
    bool fHeld;
};

void FillResult(RCSTRUCT *pRC, USHORT rc)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
    pRC->ulRC = rc;
}

USHORT Submit(QX3SESSION *s, ULONG ulFunction, RCSTRUCT *pRC, bool *pfOtherFailure)
{
    DOCSSRESPONSEINFO response{};
    USHORT rc = SubmitRequestBlock(s, FM_SUBMIT_COMMIT, ulFunction, &response, pRC);
    *pfOtherFailure = false;
    if (rc == FM_RC_SUBMIT_REPLY_FAILED) {
        (void)LogDocSSError(&response);
        rc = static_cast<USHORT>(response.lFMCode);
    } else if (rc != 0) {
        *pfOtherFailure = true;
    }
    return rc;
}

USHORT LogoffSession(LOGOFFDATA *d)
{
    SIMSESSION *h = d->hSession;
    RCSTRUCT *pRC = d->pRC;
    if (USHORT rc = FmBeginHandleEnd(h); rc != 0)
        return rc;
    auto *s = static_cast<QX3SESSION *>(h->pPlatsession);
    auto *data = static_cast<QX3SESSIONDATA *>(h->pvPlatformData);

    // 1: the mutexes, in the session's order.
    std::array<SessionMutex, 6> mutexes{{
        {&data->hmtxTransactionSem, FM_SESSION_MUTEX_WAIT, false},
        {&s->hmtxCheckoutSem, kCheckoutMutexWait, false},
        {&s->hmtxTimeoutSem, FM_SESSION_MUTEX_WAIT, false},
        {&s->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT, false},
        {&s->hmtxDupSessionCounter, FM_SESSION_MUTEX_WAIT, false},
        {&s->hmtxPRCList, FM_SESSION_MUTEX_WAIT, false},
    }};
    USHORT rc = 0;
    for (SessionMutex &m : mutexes) {
        rc = sRequestMutexSem(*m.phmtx, m.ulWait);
        if (rc != 0) {
            (void)Report(rc, __LINE__, rc, kSourceLogoff);
            break;
        }
        m.fHeld = true;
    }
    // 2: a call still running on a duplicate of the library session.
    if (rc == 0 && s->lDupSessionCounter != 0)
        rc = FM_RC_DUP_SESSION_OPEN;
    // 3-4: what open references hold goes back to the library.
    auto *lib = static_cast<PLIBSESSION>(s->pSession);
    if (rc == 0) {
        ULONG cCheckedIn = 0;
        rc = CheckoutCheckInHeld(s, lib, pRC, &cCheckedIn);
        if (rc == 0 && cCheckedIn != 0) {
            bool fOther = false;
            rc = Submit(s, FM_FN_LOGOFF, pRC, &fOther);
        }
    }
    // 5: the library-client session.
    bool fEnded = false;
    if (rc == 0) {
        const uint16_t rcEnd = LibEndSession(lib);
        if (rcEnd != 0) {
            (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibEndSession", rcEnd, pRC);
            rc = FM_RC_LIBCLIENT_FAILED;
        } else {
            fEnded = true;
            s->pSession = nullptr;
        }
    }
    // 6: released as obtained; closed only when the session goes.
    for (SessionMutex &m : mutexes) {
        if (!m.fHeld)
            continue;
        const USHORT rcRelease = sReleaseMutexSem(*m.phmtx);
        if (rc == 0 && rcRelease != 0)
            rc = rcRelease;
    }
    if (!fEnded) {
        FmCancelHandleEnd(h);
        return rc;
    }
    // The library-client session has ended: the handle is of no use any
    // more, whatever closing its mutexes answers.
    FmRetireHandle(h);
    for (size_t i = 0; i + 1 < mutexes.size(); ++i) {
        const USHORT rcClose = sCloseMutexSem(*mutexes[i].phmtx);
        *mutexes[i].phmtx = 0;
        if (rc == 0 && rcClose != 0)
            rc = rcClose;
    }
    FmCloseCallRegistry(s);
    (void)FreeSession(h);
    (void)UtlPrbStop();
    return rc;
}

USHORT LogoffPatronSession(LOGOFFPATRONDATA *d)
{
    SIMSESSION *h = d->hSession;
    RCSTRUCT *pRC = d->pRC;
    // Compared in upper case on both sides; the caller's strings are
    // upper-cased in place.
    const USHORT rcUserUpper = NLSstrupr(d->pszUserID);
    const USHORT rcPassUpper = NLSstrupr(d->pszPassword);
    if (rcUserUpper != 0 || std::strncmp(d->pszUserID, h->szUserID, SIM_USERID_SIZE) != 0)
        return FM_RC_NO_USERID;
    char password[kMaxPassword + 1] = {};
    CopyCut(password, sizeof password, d->pszPassword);
    UCHAR check[SIM_PWCHECK_SIZE];
    PasswordCheck(password, check);
    sodium_memzero(password, sizeof password);
    if (std::strlen(d->pszPassword) > kMaxPassword || !PasswordCheckMatches(check, h->achPasswordCheck))
        return FM_RC_NO_PASSWORD;
    if (rcPassUpper != 0)
        return rcPassUpper;

    if (USHORT rc = FmBeginHandleEnd(h); rc != 0)
        return rc;
    auto *s = static_cast<QX3SESSION *>(h->pPlatsession);
    auto *lib = static_cast<PLIBSESSION>(s->pSession);
    USHORT rc = LibDisconnectPatron(lib, d->pszUserID, nullptr, 0, nullptr, nullptr);
    if (rc == 0) {
        bool fOther = false;
        rc = Submit(s, FM_FN_LOGOFFPATRON, pRC, &fOther);
        if (fOther) {
            (void)ReturnExtError(nullptr, FM_RC_LIBCLIENT_FAILED, "LibDisconnectPatron", rc, pRC);
            rc = FM_RC_LIBCLIENT_FAILED;
        }
    }
    if (rc != 0) {
        FmCancelHandleEnd(h);
        return rc;
    }
    // The half-open session's own library-client session and time-out mutex
    // go with it: the request daemon would keep a connection otherwise.
    FmRetireHandle(h);
    (void)LibEndSession(lib);
    s->pSession = nullptr;
    if (s->hmtxTimeoutSem)
        (void)sCloseMutexSem(s->hmtxTimeoutSem);
    s->hmtxTimeoutSem = 0;
    FmCloseCallRegistry(s);
    (void)FreeSession(h);
    (void)UtlPrbStop();
    return 0;
}

} // namespace

USHORT FreeSession(SIMSESSION *hSession)
{
    if (!hSession)
        return 0;
    if (auto *s = static_cast<QX3SESSION *>(hSession->pPlatsession)) {
        FreeCaches(s);
        if (s->sFunctionCount > 0)
            std::free(s->pUserExitTable);
        s->pUserExitTable = nullptr;
        std::free(s->pContentClassInfo);
        CheckoutFreeList(s);
        std::free(s->pControlParams);
        std::free(s);
    }
    std::free(hSession->pvPlatformData);
    sodium_memzero(hSession, sizeof *hSession);
    std::free(hSession);
    return 0;
}

} // namespace kqz::fip

KQZ_BEGIN_C

KQZAPI USHORT Logoff(void *pArgBlock)
{
    auto *d = static_cast<LOGOFFDATA *>(pArgBlock);
    const USHORT rc = kqz::fip::LogoffSession(d);
    kqz::fip::FillResult(d->pRC, rc);
    return rc;
}

KQZAPI USHORT LogoffPatron(void *pArgBlock)
{
    auto *d = static_cast<LOGOFFPATRONDATA *>(pArgBlock);
    const USHORT rc = kqz::fip::LogoffPatronSession(d);
    kqz::fip::FillResult(d->pRC, rc);
    return rc;
}

KQZ_END_C
