// Library sessions: start, choose the library and patron, connect and
// disconnect, duplicate, end; the session check and password encipherment.
#include "lcsess.h"

#include "kqz/dos_proc.h"
#include "kqzcmn.h"
#include "kqzdbcs.h"
#include "kqzlcblk.h"
#include "kqzlcpw.h"
#include "kqztrace.h"
#include "lcext.h"

#include <sys/random.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <strings.h>

using namespace kqz::lc;

namespace {

constexpr const char kTraceComponent[] = "LCPMGMT";
// A session's list when it was given no requestor name holds at most this
// many elements.
constexpr ULONG kUnnamedListLimit = 10080;
// Bounds the redraws in LibDupSession when a drawn list name is already taken.
constexpr int kListNameAttempts = 10;
// The library server answers a disconnect of a session it has already ended
// this way; the session is gone either way.
constexpr int32_t kLsRcSessionEnded = 7055;

// Copies a text into a fixed field; false when it does not fit (the field
// keeps its terminator).
template <size_t N>
bool CopyName(char (&field)[N], const char *pszText)
{
    // A null text counts as an empty name, so optional names may be passed as null.
    const char *p = pszText ? pszText : "";
    // The scan never looks past N characters. For a field of 9 bytes, a text of 8 characters fits
    // and one of 9 is refused, because no room is left for the terminator.
    const size_t n = strnlen(p, N);
    if (n >= N)
        return false;
    std::memcpy(field, p, n);
    // The whole tail is cleared, not just one byte: a shorter name must not leave the end of an
    // earlier one behind, since MakeHeader copies complete fields into the request.
    std::memset(field + n, 0, N - n);
    return true;
}

// Stricter than CopyName about null, which is refused here, while an empty text passes. The scan
// stops one character past the limit, which is enough to tell that a text is too long.
bool FitsIn(const char *pszText, size_t cchMax)
{
    return pszText != nullptr && strnlen(pszText, cchMax + 1) <= cchMax;
}

// The comparison ignores case, so no spelling of the administrator's name gets round the password
// rules below.
bool IsAdmin(const char *pszPatron)
{
    return pszPatron != nullptr && strcasecmp(pszPatron, LC_ADMIN_PATRON) == 0;
}

// Letters 'A' to 'P' from the kernel's random source: session and list names
// must not be guessable from the time a session started.
bool DrawLetters(char (&szLetters)[kLenLetters])
{
    uint8_t ab[kLenLetters - 1];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked for, so the loop goes on until the array is
    // full. An error ends it with false, and the letters are then left unset.
    while (got < sizeof ab) {
        const ssize_t n = getrandom(ab + got, sizeof ab - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    // The low four bits choose one of 16 letters, each equally likely: 0x3C gives 12 and so 'M'.
    for (size_t i = 0; i < sizeof ab; ++i)
        szLetters[i] = static_cast<char>('A' + (ab[i] & 0x0F));
    szLetters[kLenLetters - 1] = '\0';
    return true;
}

// Builds the name from "LC" and the leading letters, kLenSessionName characters in all. The same
// letters always give the same name, which lets ListName rebuild it instead of storing it.
void SessionName(const char (&szLetters)[kLenLetters], char (&szName)[kLenSessionName + 1])
{
    szName[0] = 'L';
    szName[1] = 'C';
    std::memcpy(szName + 2, szLetters, kLenSessionName - 2);
    szName[kLenSessionName] = '\0';
}

// The guard areas lie in the session block, and LibValidateSession later looks for exactly this
// byte in them. They must be filled before the session is handed out; a duplicate gets them with
// the copied block.
void FillGuards(LIBSESSION &s)
{
    std::memset(s.abGuard1, kGuardByte, sizeof s.abGuard1);
    std::memset(s.abGuard2, kGuardByte, sizeof s.abGuard2);
    std::memset(s.abGuard3, kGuardByte, sizeof s.abGuard3);
    std::memset(s.abGuard4, kGuardByte, sizeof s.abGuard4);
    std::memset(s.abGuard5, kGuardByte, sizeof s.abGuard5);
}

template <size_t N>
bool GuardIntact(const uint8_t (&ab)[N])
{
    for (uint8_t b : ab)
        if (b != kGuardByte)
            return false;
    return true;
}

// Covers each field that holds a password, enciphered or clear. A new field of that kind has to be
// added here, since FreeBlock relies on this list.
void WipeSecrets(LIBSESSION &s)
{
    SecureZero(s.abEncryptedPassword, sizeof s.abEncryptedPassword);
    SecureZero(s.abNewEncryptedPassword, sizeof s.abNewEncryptedPassword);
    SecureZero(s.abSecondEncryptedPassword, sizeof s.abSecondEncryptedPassword);
    SecureZero(s.szClientPassword, sizeof s.szClientPassword);
}

// Session blocks are freed through here so that no password stays behind in the heap. It frees the
// block alone: orders, handles and the trace must have been dealt with before.
void FreeBlock(LIBSESSION *p)
{
    WipeSecrets(*p);
    std::free(p);
}

// The password exit is loaded once per process; a root without the module
// enciphers with the installation's key alone.
LIBENCRYPTPASSWORD *PasswordExit()
{
    static std::once_flag once;
    static LIBENCRYPTPASSWORD *pfn = nullptr;
    std::call_once(once, [] {
        char szFail[64] = {};
        HMODULE hmod = 0;
        PFN pfnFound = nullptr;
        if (DosLoadModule(szFail, sizeof szFail, LCPW_MODULE, &hmod) == NO_ERROR &&
            DosQueryProcAddr(hmod, 0, LCPW_ENTRY, &pfnFound) == NO_ERROR)
            pfn = reinterpret_cast<LIBENCRYPTPASSWORD *>(reinterpret_cast<void (*)()>(pfnFound));
    });
    // Null when the module or its entry point was not found; EncryptPassword then goes straight to
    // CmnEncrypt.
    return pfn;
}

// The client name is in use on this workstation while a session holds its
// event semaphore.
uint16_t ClaimClientName(LIBSESSION &s)
{
    // A session without a client name claims nothing, and hevClientName stays 0.
    if (s.szClientName[0] == '\0')
        return 0;
    char szName[64];
    std::snprintf(szName, sizeof szName, "\\SEM32\\KQZOLCLI\\%s.SEM", s.szClientName);
    // Creating a named semaphore fails if the name exists, so the check and the claim are one step
    // and two sessions cannot both succeed.
    const APIRET rc = DosCreateEventSem(szName, &s.hevClientName, 0, 0);
    if (rc == ERROR_DUPLICATE_NAME)
        return LCERR_LST_CLIENT_IN_USE;
    return static_cast<uint16_t>(rc);
}

// Clearing the handle makes a second call harmless, and a session that never claimed a name passes
// through without effect.
void ReleaseClientName(LIBSESSION &s)
{
    if (s.hevClientName != 0)
        (void)DosCloseEventSem(s.hevClientName);
    s.hevClientName = 0;
}

// Connects to the element store, then creates and opens the session's list. On failure
// hElementStore may already be set; LibStartSession looks at it to decide what to undo.
uint16_t LibConnectToListMgr(LIBSESSION &s, const char *pszListName)
{
    uint16_t rc = ext::StoreConnect(s.szListServerName, s.szClientName, s.szClientPassword, &s.hElementStore);
    if (rc == 0) {
        s.fNoRequestorName = s.szRequestorName[0] == '\0' ? 1 : 0;
        // A requestor name can be used again by a later session, so a list of that name is deleted
        // first and the session starts with an empty one. There may be no such list, hence the
        // ignored result.
        if (!s.fNoRequestorName)
            (void)ext::StoreDeleteList(s.hElementStore, pszListName);
        // Only an unnamed session's list is given the element limit; a named one passes 0.
        rc = ext::StoreCreateList(s.hElementStore, pszListName, s.fNoRequestorName ? kUnnamedListLimit : 0);
        if (rc == LCERR_LST_LIST_LIMIT)
            rc = LCERR_LIST_LIMIT;
        else if (rc != 0)
            rc = LCERR_NO_SESSION_LIST;
        else if (ext::StoreOpenList(s.hElementStore, pszListName, &s.hList) != 0)
            rc = LCERR_NO_SESSION_LIST;
    }
    s.hCatalog = s.hElementStore ? ext::StoreCatalog(s.hElementStore) : nullptr;
    return rc;
}

// A list under a requestor name is closed but left in the store, while an unnamed session's list
// is deleted, as its random name would not be asked for again.
uint16_t LibDisconnectFromListMgr(LIBSESSION &s, const char *pszListName)
{
    if (s.hList)
        (void)ext::StoreCloseList(s.hList);
    // Cleared at once so that a repeated call, after a failed disconnect, does not close the list
    // twice.
    s.hList = nullptr;
    if (s.fNoRequestorName && s.hElementStore)
        (void)ext::StoreDeleteList(s.hElementStore, pszListName);
    uint16_t rc = 0;
    if (s.hElementStore)
        rc = ext::StoreDisconnect(s.hElementStore);
    // After a failure the handle is kept, so the disconnect can be tried again.
    if (rc == 0)
        s.hElementStore = nullptr;
    return rc;
}

// The name of the session's list: the requestor name, or the session name
// when there is none.
const char *ListName(const LIBSESSION &s, char (&szSession)[kLenSessionName + 1])
{
    // The result points either into the session or into the caller's buffer, so both must outlive
    // its use.
    if (s.szRequestorName[0] != '\0')
        return s.szRequestorName;
    SessionName(s.szRandomLetters, szSession);
    return szSession;
}

// Encrypts into a session field; the field is replaced only on success.
uint16_t EncryptInto(uint8_t (&abField)[kLenPassword], const char *pszPassword)
{
    uint8_t ab[kLenPassword] = {};
    const uint16_t rc = EncryptPassword(pszPassword, ab);
    if (rc == 0)
        std::memcpy(abField, ab, sizeof ab);
    // The local copy is wiped on success and on failure alike.
    SecureZero(ab, sizeof ab);
    return rc;
}

// The password that the session and every session of its family (the
// primary and its duplicates) log on with from now on: a duplicate that
// logs on later, on a library-server session of its own, must not offer
// the password the patron had when it was made.
void SetFamilyPassword(LIBSESSION &s, const uint8_t (&ab)[kLenPassword])
{
    // The calling session is updated first, so it has the new password even if the primary's mutex
    // cannot be had.
    std::memcpy(s.abEncryptedPassword, ab, kLenPassword);
    LIBSESSION &primary = s.fPrimary ? s : *s.pParentSession;
    if (DosRequestMutexSem(primary.hMutex, SEM_INDEFINITE_WAIT) != NO_ERROR)
        return;
    std::memcpy(primary.abEncryptedPassword, ab, kLenPassword);
    // The chain is walked under the mutex because LibDupSession and EndDuplicate change it under
    // the same one.
    for (LIBSESSION *d = primary.pDuplicateChain; d != nullptr; d = d->pNextDuplicate)
        std::memcpy(d->abEncryptedPassword, ab, kLenPassword);
    (void)DosReleaseMutexSem(primary.hMutex);
}

// Sends a connect or disconnect request and gives the library code of its
// connect reply.
uint16_t LibProcessConnectLib(LIBSESSION *pSession, ULONG ulMode)
{
    // Orders still waiting would travel with the connect or disconnect, so the open request is
    // emptied first.
    if (pSession->usNumOrders != 0)
        (void)LibAbortRequest(pSession);
    // LibEndRequest refuses a request without orders; a commit gives this one the single order it
    // needs.
    uint16_t rc = LibEndTransaction(pSession, LC_END_COMMIT);
    if (rc != 0)
        return rc;
    ULONG ulRequest = 0;
    // The mode applies to this one request. It goes back to ordinary before the result is looked
    // at, so that no failure leaves the session sending its later requests as connects.
    pSession->ulRequestMode = ulMode;
    rc = LibEndRequest(pSession, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &ulRequest);
    pSession->ulRequestMode = kqz::lcblk::kModeOrdinary;
    if (rc != 0)
        return rc;
    LSTELEMHANDLE *pResponse = nullptr;
    rc = LibGetResponse(pSession, ulRequest, LC_RESPONSE_WAIT_MS, &pResponse);
    if (rc != 0)
        return rc;
    uint16_t usReplyCode = 0;
    int32_t lLibrary = 0, lSql = 0, lObj = 0, lCache = 0, lIso = 0;
    rc = LibGetReplyInfo(pResponse, 0, &usReplyCode, &lLibrary, &lSql, &lObj, &lCache, &lIso, nullptr, nullptr);
    (void)ext::FreeResponse(pSession, pResponse);
    if (rc != 0)
        return rc;
    // Local errors and the library's own code leave by the same return value. Callers must expect
    // codes that are not plain failures, such as LCLS_RC_CONNECTED_WARNING after a connect and
    // kLsRcSessionEnded after a disconnect.
    return static_cast<uint16_t>(lLibrary);
}

// Only the session that opened the trace closes it, and clearing the flag first keeps that to one
// time.
void CloseTrace(LIBSESSION &s)
{
    if (s.fOpenedTrace) {
        s.fOpenedTrace = 0;
        (void)CmnTermLog();
    }
}

uint16_t EndDuplicate(LIBSESSION *pDup)
{
    LIBSESSION *pPrimary = pDup->pParentSession;
    if (DosRequestMutexSem(pDup->hMutex, SEM_INDEFINITE_WAIT) != NO_ERROR)
        return LCERR_SESSION_MUTEX;
    // The block is freed before the mutex is released, so the handle is kept aside. The mutex is
    // the primary's, copied by LibDupSession, and is therefore released here but not closed.
    const HMTX hMutex = pDup->hMutex;
    // A duplicate without a connection of its own uses the primary's daemon connection and list,
    // which must stay open. If the disconnect fails, the duplicate is still whole and can be ended
    // again.
    if (pDup->fOwnDaemonConnection) {
        const uint16_t rc = ext::DaemonDisconnect(pDup->hDaemon);
        if (rc != 0) {
            (void)DosReleaseMutexSem(hMutex);
            return rc;
        }
        if (pDup->hList)
            (void)ext::StoreCloseList(pDup->hList);
        if (pDup->fNoRequestorName)
            (void)ext::StoreDeleteList(pDup->hElementStore, pDup->szRequestorName);
    }
    // pp points at the link that leads to the current duplicate, so the first one needs no special
    // case. With A, B, C in the chain, ending B makes A's link point to C.
    for (LIBSESSION **pp = &pPrimary->pDuplicateChain; *pp != nullptr; pp = &(*pp)->pNextDuplicate)
        if (*pp == pDup) {
            *pp = pDup->pNextDuplicate;
            break;
        }
    --pPrimary->usNumDuplicates;
    DropOrders(*pDup);
    FreeBlock(pDup);
    return DosReleaseMutexSem(hMutex) == NO_ERROR ? 0 : LCERR_SESSION_MUTEX;
}

// Takes the session down from the outside in: library, daemon, list store, then the block itself.
// Each finished step clears its own mark, so after a failure a second call skips what is already
// done.
uint16_t EndPrimary(LIBSESSION *pSession)
{
    if (DosRequestMutexSem(pSession->hMutex, SEM_INDEFINITE_WAIT) != NO_ERROR)
        return LCERR_SESSION_MUTEX;
    // Duplicates hold a pointer to this block and share its mutex, so they must be ended first.
    if (pSession->usNumDuplicates != 0) {
        (void)DosReleaseMutexSem(pSession->hMutex);
        return LCERR_OPEN_DUPLICATES;
    }
    // The request sent by the disconnect takes the mutex again in LibEndRequest. That works
    // because a thread may request a mutex semaphore it already owns, with one release for each
    // request.
    uint16_t rc = LibDisconnectLibrary(pSession);
    if (rc == 0 && pSession->hDaemon) {
        rc = ext::DaemonDisconnect(pSession->hDaemon);
        if (rc == 0)
            pSession->hDaemon = nullptr;
    }
    if (rc == 0) {
        char szSession[kLenSessionName + 1];
        rc = LibDisconnectFromListMgr(*pSession, ListName(*pSession, szSession));
    }
    if (rc != 0) {
        (void)DosReleaseMutexSem(pSession->hMutex);
        return rc;
    }
    DropOrders(*pSession);
    ReleaseClientName(*pSession);
    // The handle is needed after the block that holds it is gone.
    const HMTX hMutex = pSession->hMutex;
    FreeBlock(pSession);
    (void)DosReleaseMutexSem(hMutex);
    (void)DosCloseMutexSem(hMutex);
    return 0;
}

} // namespace

namespace kqz::lc {

void SecureZero(void *p, size_t cb)
{
    // Writing through a volatile pointer keeps the compiler from dropping the stores, as it may do
    // with a plain memset on memory that is about to be freed.
    volatile auto *pb = static_cast<volatile uint8_t *>(p);
    for (size_t i = 0; i < cb; ++i)
        pb[i] = 0;
}

// Does nothing unless an earlier hand-over marked the daemon as ended. LibEndRequest calls it with
// the mutex held; if reconnecting fails the mark stays, and the next hand-over tries again.
uint16_t RenewDaemon(LIBSESSION &s)
{
    if (!s.fDaemonEnded)
        return 0;
    // In place: duplicates that share the connection go on with it too.
    if (const uint16_t rc = ext::DaemonReconnect(s.hDaemon); rc != 0)
        return rc;
    s.fDaemonEnded = 0;
    return 0;
}

// The entry points call this before they use the session. A write that ran over the end of a field
// into a guard area shows up here as LCERR_SESSION_DAMAGED.
uint16_t LibValidateSession(const LIBSESSION *pSession)
{
    if (pSession == nullptr)
        return LCERR_NULL_SESSION;
    if (!GuardIntact(pSession->abGuard1) || !GuardIntact(pSession->abGuard2) || !GuardIntact(pSession->abGuard3) ||
        !GuardIntact(pSession->abGuard4) || !GuardIntact(pSession->abGuard5))
        return LCERR_SESSION_DAMAGED;
    return 0;
}

// Enciphers with the password exit if it is loaded, otherwise with CmnEncrypt. Both see the same
// clear text, cut to LCPW_CLEAR_MAX and passed through mc_strupr, so characters beyond that length
// make no difference.
uint16_t EncryptPassword(const char *pszPassword, uint8_t (&abOut)[9])
{
    char szClear[LCPW_OUTPUT] = {};
    std::strncpy(szClear, pszPassword ? pszPassword : "", LCPW_CLEAR_MAX);
    (void)mc_strupr(szClear);
    // The zeroed buffer is also the signal: if there is no exit, or the exit returns 0 without
    // writing a first byte, abExit[0] is still 0 and CmnEncrypt does the work. A non-zero return
    // from the exit is an error and is not replaced by CmnEncrypt.
    uint8_t abExit[LCPW_OUTPUT] = {};
    uint16_t rc = 0;
    if (LIBENCRYPTPASSWORD *pfn = PasswordExit(); pfn != nullptr && pfn(szClear, abExit) != 0)
        rc = LCERR_ENCRYPT_EXIT;
    else if (abExit[0] != 0)
        std::memcpy(abOut, abExit, LCPW_OUTPUT - 1);
    else if (const int32_t lrc = CmnEncrypt(szClear, abOut); lrc != 0)
        rc = static_cast<uint16_t>(lrc);
    abOut[LCPW_OUTPUT - 1] = 0;
    // A failed encipherment leaves only zeros in the output, never part of a result.
    if (rc != 0)
        SecureZero(abOut, sizeof abOut);
    SecureZero(szClear, sizeof szClear);
    SecureZero(abExit, sizeof abExit);
    return rc;
}

// The accessors from here on check nothing, so the session must be a valid one. The texts they
// return are the session's own fields: they change with it and end with it.
const char *SessionPatron(const LIBSESSION *pSession)
{
    return pSession->szPatron;
}
const char *SessionWorkstation(const LIBSESSION *pSession)
{
    return pSession->szWorkstationID;
}
const char *SessionDatabase(const LIBSESSION *pSession)
{
    return pSession->szDatabase;
}
const char *SessionRandomLetters(const LIBSESSION *pSession)
{
    return pSession->szRandomLetters;
}
bool SessionConnected(const LIBSESSION *pSession)
{
    return pSession->fConnected != 0;
}
DMNCONNECTION *SessionDaemon(const LIBSESSION *pSession)
{
    return pSession->hDaemon;
}
LSTSESSION *SessionStore(const LIBSESSION *pSession)
{
    return pSession->hElementStore;
}
LSTLIST *SessionList(const LIBSESSION *pSession)
{
    return pSession->hList;
}

} // namespace kqz::lc

extern "C" {

// Builds the session step by step, with rc guarding each step, and hands it out only when all have
// succeeded. Otherwise one common exit undoes whatever was reached.
KQZAPI uint16_t LibStartSession(const char *pszListServerName, const char *pszRequestorName, const char *pszClientName,
                                const char *pszClientPassword, ULONG, ULONG, PLIBSESSION *ppSession, int16_t sMode)
{
    if (ppSession == nullptr)
        return LCERR_NULL_SESSION;
    // The caller's pointer has to be null on entry, so a running session cannot be overwritten and
    // lost.
    if (*ppSession != nullptr)
        return LCERR_LIVE_SESSION;
    bool fOpenedTrace = false;
    // The trace belongs to the process. Only the session that finds it closed opens it, and
    // remembers that so it can close it again.
    if (pCmnGlobalVarBlk == nullptr) {
        (void)CmnInitLog(CMN_TRACE_KIND_CLIENT, kTraceComponent);
        fOpenedTrace = true;
    }
    // Zeroed memory matters here: the cleanup below tells from null handles which steps were never
    // reached.
    auto *p = static_cast<LIBSESSION *>(std::calloc(1, sizeof(LIBSESSION)));
    if (p == nullptr) {
        if (fOpenedTrace)
            (void)CmnTermLog();
        return LCERR_NO_SESS_BLK_STG;
    }
    FillGuards(*p);
    p->fOpenedTrace = fOpenedTrace;
    uint16_t rc = 0;
    bool fMutex = false;
    char szSession[kLenSessionName + 1] = {};
    // Names that do not fit their fields are refused rather than cut: a cut
    // name would name another list or client. The client password is only
    // ever used up to 8 characters.
    if (!CopyName(p->szListServerName, pszListServerName))
        rc = LCERR_INVALID_PARM1;
    else if (!CopyName(p->szRequestorName, pszRequestorName))
        rc = LCERR_INVALID_PARM2;
    else if (!CopyName(p->szClientName, pszClientName))
        rc = LCERR_INVALID_PARM3;
    else if (sMode == 1)
        rc = LCERR_NOT_SUPPORTED;
    else if (DosCreateMutexSem(nullptr, &p->hMutex, 0, 0) != NO_ERROR)
        rc = LCERR_NO_SESSION_MUTEX;
    else {
        // Kept apart from rc, because the mutex must also be closed when a later step fails.
        fMutex = true;
        std::strncpy(p->szClientPassword, pszClientPassword ? pszClientPassword : "", LCPW_CLEAR_MAX);
        p->fPrimary = 1;
        p->ulRequestMode = kqz::lcblk::kModeOrdinary;
        if (!DrawLetters(p->szRandomLetters))
            rc = LCERR_NO_SESS_BLK_STG;
        SessionName(p->szRandomLetters, szSession);
    }
    if (rc == 0)
        rc = ClaimClientName(*p);
    if (rc == 0)
        rc = LibConnectToListMgr(*p, ListName(*p, szSession));
    // The daemon knows the session by the same name as its list: the requestor name, or else the
    // session name.
    if (rc == 0)
        rc = ext::DaemonConnect(p->szRequestorName[0] ? p->szRequestorName : szSession, &p->hDaemon);
    // Each process registers under a name of its own: one fixed name for
    // every client of the workstation would collide.
    if (rc == 0)
        rc = ext::WorkstationId(szSession, p->szWorkstationID);
    if (rc == 0) {
        *ppSession = p;
        return 0;
    }
    // Undone in the reverse order of the steps above, each only if it was reached.
    if (p->hDaemon)
        (void)ext::DaemonDisconnect(p->hDaemon);
    if (p->hElementStore)
        (void)LibDisconnectFromListMgr(*p, ListName(*p, szSession));
    ReleaseClientName(*p);
    if (fMutex)
        (void)DosCloseMutexSem(p->hMutex);
    // Reads the flag in the block, so it has to come before FreeBlock.
    CloseTrace(*p);
    FreeBlock(p);
    *ppSession = nullptr;
    return rc;
}

// Only stores the logon data; nothing is sent. MakeHeader copies it into the requests that follow,
// so this call belongs before LibConnectLibrary and is refused once the session is connected.
KQZAPI uint16_t LibChooseLibrary(PLIBSESSION pSession, const char *pszLibrary, const char *pszApplication,
                                 const char *pszPatron, const char *pszPassword, uint16_t fChangePassword,
                                 const char *pszNewPassword, uint16_t fSecondPatron, const char *pszSecondPatron,
                                 const char *pszSecondPassword)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    LIBSESSION &s = *pSession;
    if (s.fConnected)
        return LCERR_ALREADY_CONNECTED;
    if (!FitsIn(pszLibrary, LC_MAX_NAME))
        return LCERR_INVALID_PARM1;
    if (!FitsIn(pszApplication, LC_MAX_SHORT_NAME))
        return LCERR_INVALID_PARM2;
    if (!FitsIn(pszPatron, LC_MAX_NAME))
        return LCERR_INVALID_PARM3;
    // A null password is refused, but an empty one passes and is enciphered like any other.
    if (!FitsIn(pszPassword, LC_MAX_SHORT_NAME))
        return LCERR_INVALID_PARM4;
    // The administrator is enciphered like every patron: the library server's
    // own check decides, and the workstation keeps no secret of its own.
    if (const uint16_t rc = EncryptInto(s.abEncryptedPassword, pszPassword); rc != 0)
        return rc;
    (void)CopyName(s.szPatron, pszPatron);
    (void)CopyName(s.szDatabase, pszLibrary);
    (void)CopyName(s.szApplicationName, pszApplication);
    // One logon can change the password or name a second patron, but not both.
    if (fChangePassword == 1 && fSecondPatron == 1)
        return LCERR_INVALID_PARM5;
    s.fChangePassword = fChangePassword;
    if (fChangePassword == 1) {
        if (!FitsIn(pszNewPassword, LC_MAX_SHORT_NAME))
            return LCERR_INVALID_PARM7;
        if (IsAdmin(pszPatron))
            return LCERR_ADMIN_PASSWORD;
        if (const uint16_t rc = EncryptInto(s.abNewEncryptedPassword, pszNewPassword); rc != 0)
            return rc;
    }
    s.fSecondPatron = fSecondPatron;
    if (fSecondPatron == 1) {
        if (!FitsIn(pszSecondPatron, LC_MAX_NAME))
            return LCERR_INVALID_PARM7;
        if (!FitsIn(pszSecondPassword, LC_MAX_SHORT_NAME))
            return LCERR_INVALID_PARM8;
        if (const uint16_t rc = EncryptInto(s.abSecondEncryptedPassword, pszSecondPassword); rc != 0)
            return rc;
        (void)CopyName(s.szSecondPatron, pszSecondPatron);
    }
    return 0;
}

// A null argument leaves its part unchanged. The patron is replaced in this session only, while
// the password goes to the whole family.
KQZAPI uint16_t LibUpdateSessionPatron(PLIBSESSION pSession, const char *pszPatron, const char *pszPassword)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    if (pszPatron != nullptr) {
        if (!FitsIn(pszPatron, LC_MAX_NAME))
            return LCERR_INVALID_PARM1;
        (void)CopyName(pSession->szPatron, pszPatron);
    }
    if (pszPassword != nullptr) {
        if (!FitsIn(pszPassword, LC_MAX_SHORT_NAME))
            return LCERR_INVALID_PARM2;
        // Enciphered into a local field first, so a failure leaves every session with the password
        // it had.
        uint8_t ab[kLenPassword] = {};
        const uint16_t rc = EncryptInto(ab, pszPassword);
        if (rc == 0)
            SetFamilyPassword(*pSession, ab);
        SecureZero(ab, sizeof ab);
        return rc;
    }
    return 0;
}

// Connects and marks the session. LCLS_RC_CONNECTED_WARNING is returned to the caller although the
// session is then connected, so a non-zero result is not always a failure.
KQZAPI uint16_t LibConnectLibrary(PLIBSESSION pSession, ULONG ulPriority)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    if (ulPriority > LC_MAX_PRIORITY)
        return LCERR_BAD_PRIORITY;
    // A session already connected keeps the priority it has; the one passed in is ignored.
    if (pSession->fConnected)
        return 0;
    const uint16_t rc = LibProcessConnectLib(pSession, kqz::lcblk::kModeConnect);
    if (rc != 0 && rc != LCLS_RC_CONNECTED_WARNING)
        return rc;
    // Set only now, so the connect request itself still went out with the earlier priority.
    pSession->bRequestPriority = static_cast<uint8_t>(ulPriority);
    pSession->fConnected = 1;
    pSession->fEverConnected = 1;
    if (pSession->fChangePassword == 1) {
        pSession->fChangePassword = 0;
        // The change took effect with this connect, so the new password becomes the one to log on
        // with; a later connect would otherwise offer the old one.
        std::memcpy(pSession->abEncryptedPassword, pSession->abNewEncryptedPassword, kLenPassword);
        SecureZero(pSession->abNewEncryptedPassword, kLenPassword);
    }
    return rc;
}

// Changes the password of a connected session by sending a further connect request with the change
// flag set.
KQZAPI uint16_t LibChangeSessionPassword(PLIBSESSION pSession, const char *pszNewPassword)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    LIBSESSION &s = *pSession;
    if (!s.fConnected)
        return LCERR_NOT_CONNECTED;
    // The null test inside FitsIn runs first, which makes it possible to look at the first
    // character. An empty new password is refused here.
    if (!FitsIn(pszNewPassword, LC_MAX_SHORT_NAME) || pszNewPassword[0] == '\0')
        return LCERR_INVALID_PARM2;
    if (IsAdmin(s.szPatron))
        return LCERR_ADMIN_PASSWORD;
    if (const uint16_t rc = EncryptInto(s.abNewEncryptedPassword, pszNewPassword); rc != 0)
        return rc;
    // The connect carries the password the session logs on with as the old
    // one: the library server changes nothing unless it matches.
    s.fChangePassword = 1;
    const uint16_t rc = LibProcessConnectLib(pSession, kqz::lcblk::kModeConnect);
    // Every session of the family takes over the new password, but only after the library accepted
    // it. A failure leaves the old one in force.
    if (rc == 0 || rc == LCLS_RC_CONNECTED_WARNING)
        SetFamilyPassword(s, s.abNewEncryptedPassword);
    // Cleared whatever the outcome, as later request headers would otherwise ask for the change
    // again.
    s.fChangePassword = 0;
    SecureZero(s.abNewEncryptedPassword, kLenPassword);
    return rc;
}

// Sends nothing: it only sets the marks that a successful LibConnectLibrary would set.
KQZAPI uint16_t LibMarkSessionConnected(PLIBSESSION pSession)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    // Ever connected too: the library server may hold requests of the session
    // from now on, so none of them is discarded as never sent.
    pSession->fConnected = 1;
    pSession->fEverConnected = 1;
    return 0;
}

// Ending a session that is not connected succeeds at once, which lets EndPrimary call this without
// asking first.
KQZAPI uint16_t LibDisconnectLibrary(PLIBSESSION pSession)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    if (!pSession->fConnected)
        return 0;
    uint16_t rc = LibProcessConnectLib(pSession, kqz::lcblk::kModeDisconnect);
    if (rc == kLsRcSessionEnded)
        rc = 0;
    // The daemon is told only after the library has let the session go. If either step fails the
    // session stays marked as connected, and the call can be repeated.
    if (rc == 0)
        rc = ext::DaemonDisconnectLibrary(pSession->hDaemon, pSession->bRequestPriority);
    if (rc != 0)
        return rc;
    pSession->bRequestPriority = 0;
    pSession->fConnected = 0;
    return 0;
}

// Copies the primary and then takes back what the copy must not share. Only a value of 1 for
// fOwnConnection gives the duplicate a list and daemon connection of its own; otherwise it goes on
// using the primary's.
KQZAPI uint16_t LibDupSession(PLIBSESSION pSession, PLIBSESSION *ppDuplicate, uint16_t fOwnConnection)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    if (!pSession->fPrimary)
        return LCERR_DUPLICATE_OF_DUP;
    if (ppDuplicate == nullptr)
        return LCERR_INVALID_PARM2;
    if (DosRequestMutexSem(pSession->hMutex, SEM_INDEFINITE_WAIT) != NO_ERROR)
        return LCERR_SESSION_MUTEX;
    auto *p = static_cast<LIBSESSION *>(std::malloc(sizeof(LIBSESSION)));
    if (p == nullptr) {
        (void)DosReleaseMutexSem(pSession->hMutex);
        return LCERR_NO_SESS_BLK_STG;
    }
    // The copy brings along the logon data, the guard bytes, the mutex handle and the store
    // connection. The fields reset below are those that would make two sessions own the same
    // orders, duplicates, client name or trace.
    std::memcpy(p, pSession, sizeof(LIBSESSION));
    p->pParentSession = pSession;
    p->fPrimary = 0;
    p->usNumDuplicates = 0;
    p->pDuplicateChain = nullptr;
    p->pNextDuplicate = nullptr;
    p->pOrderChain = p->pLastOrder = nullptr;
    p->usNumOrders = 0;
    p->hevClientName = 0;
    p->fOpenedTrace = 0;
    if (fOwnConnection == 1) {
        p->hList = nullptr;
        p->hDaemon = nullptr;
        p->fDaemonEnded = 0;
        // Starting with the name-in-use code makes the loop run at least once. Only that code
        // leads to another draw; success or any other error ends it.
        uint16_t rc = LCERR_LST_NAME_IN_USE;
        char szName[kLenSessionName + 1] = {};
        for (int attempt = 0; attempt < kListNameAttempts && rc == LCERR_LST_NAME_IN_USE; ++attempt) {
            if (!DrawLetters(p->szRandomLetters)) {
                rc = LCERR_NO_SESS_BLK_STG;
                break;
            }
            // The new letters replace the ones copied from the primary, so the duplicate's name
            // and its random letters belong together.
            SessionName(p->szRandomLetters, szName);
            rc = ext::StoreCreateList(p->hElementStore, szName, 0);
        }
        if (rc == 0)
            rc = ext::StoreOpenList(p->hElementStore, szName, &p->hList);
        if (rc == 0) {
            (void)CopyName(p->szRequestorName, szName);
            rc = ext::DaemonConnect(szName, &p->hDaemon);
        }
        if (rc != 0) {
            if (p->hList)
                (void)ext::StoreCloseList(p->hList);
            // The copied passwords are wiped with the block. The primary was not changed up to
            // here, so there is nothing to take back in it.
            FreeBlock(p);
            (void)DosReleaseMutexSem(pSession->hMutex);
            return rc;
        }
        p->fOwnDaemonConnection = 1;
    } else {
        p->fOwnDaemonConnection = 0;
    }
    // The count and the chain change together under the mutex: EndPrimary goes by the count,
    // SetFamilyPassword by the chain.
    ++pSession->usNumDuplicates;
    // Follows the links to the last one, so duplicates stay in the order they were made and an
    // empty chain needs no special case.
    LIBSESSION **ppLast = &pSession->pDuplicateChain;
    while (*ppLast != nullptr)
        ppLast = &(*ppLast)->pNextDuplicate;
    *ppLast = p;
    *ppDuplicate = p;
    (void)DosReleaseMutexSem(pSession->hMutex);
    return 0;
}

KQZAPI uint16_t LibEndSession(PLIBSESSION pSession)
{
    if (const uint16_t rc = LibValidateSession(pSession); rc != 0)
        return rc;
    if (!pSession->fPrimary)
        return EndDuplicate(pSession);
    // Read beforehand, because EndPrimary frees the block when it succeeds.
    const bool fOpenedTrace = pSession->fOpenedTrace != 0;
    const uint16_t rc = EndPrimary(pSession);
    if (fOpenedTrace) {
        // After success the block is gone and the trace is closed directly. After a failure the
        // session lives on, and CloseTrace also clears its flag so that the next attempt does not
        // close the trace a second time.
        if (rc == 0)
            (void)CmnTermLog();
        else
            CloseTrace(*pSession);
    }
    return rc;
}

} // extern "C"
