/*
 * KQZOWFBK: the broker's one library session. Broker_Init makes the session
 * record and raises the process's file-handle limit; Broker_Logon logs the
 * configured user on without a dialog when the logon file gives the
 * password (the logon module's automatic logon), and starts the image
 * services; Broker_Logoff ends the settings and the session.
 */
#include "kqzowfbk.h"
#include "kqzowful.h"

#include "kqzaucf.h"
#include "kqzapi.h"
#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <sodium.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One zeroed SESSIONSTRUCT carries the state between the exported calls. Broker_Init allocates it
// and hands it out through pInit->pSession, Broker_Logon has its logon part filled, library handle
// included, Broker_Logoff uses that handle and blanks the logon part, and Broker_Exit wipes and
// frees the record. The calls have to come in that order: the later ones create no session of
// their own, and Broker_Exit does not log off a library session that is still open. The image
// services are reached through entries looked up at run time, so their absence is logged and does
// not fail a logon.
constexpr ULONG kMinHandles = 60, kMaxHandles = 300;
constexpr ULONG kLogonType = 2;
constexpr ULONG kQueryStarted = 3;

// Callers give the kind first, but STORELOG takes it third, after both return codes, which are
// narrowed to 32 bits here.
void Log(ULONG kind, long rc, long rc2, const char *function, const char *api, const char *text)
{
    STORELOG(static_cast<int32_t>(rc), static_cast<int32_t>(rc2), static_cast<uint16_t>(kind), 0, "", "", "", function,
             api, text);
}

// The whole field is cleared first, so nothing of a longer earlier value stays behind and the
// result is terminated even when src is cut: a field of 8 takes at most 7 characters. A null src
// leaves the field empty. field must be at least 1, because field - 1 would wrap at 0.
void Copy(char *dst, size_t field, const char *src)
{
    std::memset(dst, 0, field);
    if (src)
        std::memcpy(dst, src, strnlen(src, field - 1));
}

std::string IniOr(const char *key, const std::string &fallback)
{
    const char *v = nullptr;
    return SEARCHINI(key, &v) == 0 && v ? std::string(v) : fallback;
}

// The image services' environment entries, from their module.
using PFNQUERYENV = ULONG (*)(ULONG, ULONG *, void *);
using PFNINITENV = ULONG (*)(ULONG, ULONG, const char *, const char *, const char *, const char *, const char *,
                             void *);
// Stands for a missing module or entry. It is not zero, so Broker_Logon handles it like any other
// failed query.
constexpr ULONG kNoImaging = 0xFFFFFFFFu;
HMODULE ImagingModule()
{
    // The static initializer runs the load once, on the first call, and keeps its result. A failed
    // load is kept too, as 0, and is not tried again while the process lives.
    static HMODULE h = [] {
        HMODULE m = 0;
        char fail[256] = "";
        return DosLoadModule(fail, sizeof fail, "DorvENV", &m) == NO_ERROR ? m : HMODULE{0};
    }();
    return h;
}
ULONG QueryEnv(ULONG query, ULONG *value)
{
    PFN f = nullptr;
    if (!ImagingModule() || DosQueryProcAddr(ImagingModule(), 0, "SimOpsQueryEnv", &f) != NO_ERROR)
        return kNoImaging;
    // The cast hides the signature from the compiler, so PFNQUERYENV has to match the module's
    // entry exactly. The same holds for PFNINITENV below.
    return reinterpret_cast<PFNQUERYENV>(reinterpret_cast<void (*)()>(f))(query, value, nullptr);
}
ULONG InitEnv(const char *work, const char *exits)
{
    PFN f = nullptr;
    if (!ImagingModule() || DosQueryProcAddr(ImagingModule(), 0, "SimOpsInitEnv", &f) != NO_ERROR)
        return kNoImaging;
    return reinterpret_cast<PFNINITENV>(reinterpret_cast<void (*)()>(f))(0, 0, work, exits, "KQZOFI", "KQZOFO",
                                                                         "KQZODAMS.HLP", nullptr);
}

} // namespace

extern "C" {

ULONG Broker_GetDllVersion(void)
{
    return WF_DLL_VERSION;
}

BRKVERSIONSTRUCT *Broker_GetVersion(BRKVERSIONSTRUCT *pVersion)
{
    if (pVersion) {
        pVersion->pszName = SBM_BROKER_NAME;
        pVersion->ulVersion = BRK_VERSION;
    }
    return pVersion;
}

// Brings the setting into 60 to 300: "10" gives 60, "100" gives 100 and "5000" gives 300. Text
// without a leading number reads as 0 and so gives 60, as does a null pointer.
ULONG Broker_FileHandleLimit(const char *pszValue)
{
    if (!pszValue)
        return kMinHandles;
    ULONG want = static_cast<ULONG>(std::strtol(pszValue, nullptr, 10));
    return want < kMinHandles ? kMinHandles : want > kMaxHandles ? kMaxHandles : want;
}

ULONG Broker_Init(BRKINITSTRUCT *pInit)
{
    // The caller states the size of its structure in cb; a different size means a different
    // layout, so it is turned away before any other field is read.
    if (!pInit || pInit->cb != BRKINITSTRUCT_STRUCT)
        return WF_RC_FAILED;
    ProcExitList(0);
    auto *s = static_cast<SESSIONSTRUCT *>(std::calloc(1, sizeof(SESSIONSTRUCT)));
    if (!s) {
        Log(WF_LOG_ABRT, WF_RC_NO_MEMORY, 0, "Broker_Init", "malloc", "Couldn't allocate SESSIONSTRUCT.");
        CLOSELOG();
        return WF_RC_NO_MEMORY;
    }
    Copy(s->szBroker, sizeof s->szBroker, pInit->pszBroker);
    char text[128];
    const char *v = nullptr;
    ULONG want = kMinHandles;
    if (SEARCHINI("MaxFileHandle", &v) == 0 && v)
        want = Broker_FileHandleLimit(v);
    else {
        std::snprintf(text, sizeof text, "Maximum file handle not specified in INI. Default to minimal value of %ld",
                      static_cast<long>(kMinHandles));
        Log(WF_LOG_STRT, 0, 0, "Broker_Init", "", text);
    }
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) {
        std::snprintf(text, sizeof text, "Set MaxFileHandle through DosSetRelMaxFH failed. rc=%ld", 1L);
        Log(WF_LOG_STRT, 0, 0, "Broker_Init", "", text);
        std::free(s);
        return WF_RC_HANDLES;
    }
    // The limit is only ever raised. With 1024 handles already allowed and 300 wanted, nothing is
    // set and the log says unchanged.
    if (lim.rlim_cur < want) {
        rlimit raised = lim;
        raised.rlim_cur = want;
        // A soft limit may not exceed the hard one, so a lower hard limit is raised along with it.
        // That takes privilege; without it setrlimit fails and the broker does not start.
        if (lim.rlim_max != RLIM_INFINITY && raised.rlim_max < want)
            raised.rlim_max = want;
        if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            std::snprintf(text, sizeof text, "Set MaxFileHandle through DosSetRelMaxFH failed. rc=%ld", 1L);
            Log(WF_LOG_STRT, 0, 0, "Broker_Init", "", text);
            std::free(s);
            return WF_RC_HANDLES;
        }
        std::snprintf(text, sizeof text, "Maximum File Handle is set at %ld", static_cast<long>(want));
    } else
        std::snprintf(text, sizeof text, "Maximum File Handle is unchanged at %ld", static_cast<long>(lim.rlim_cur));
    Log(WF_LOG_STRT, 0, 0, "Broker_Init", "", text);
    Log(WF_LOG_STRT, 0, 0, "Broker_Init", "", "ZIVOV Broker initialization complete");
    s->ulPid = DosQueryPid();
    // The session is handed over only after the last step that can fail. The error paths above
    // free the record themselves and leave pInit->pSession as it was.
    pInit->pSession = s;
    return 0;
}

ULONG Broker_Exit(EXITSTRUCT *pExit)
{
    Log(WF_LOG_STOP, 0, 0, "Broker_Exit", "", "ZIVOV Broker terminating.");
    if (pExit && pExit->pInstance) {
        // The record may still hold logon data. sodium_memzero is used because a plain memset just
        // before free may be optimized away.
        sodium_memzero(pExit->pInstance, sizeof(SESSIONSTRUCT));
        std::free(pExit->pInstance);
        // Clearing the pointer lets a second call with the same structure pass without freeing the
        // record twice.
        pExit->pInstance = nullptr;
    }
    ProcExitList(1);
    return 0;
}

ULONG Broker_Logon(BRKLOGONSTRUCT *p)
{
    if (!p || !p->pSession)
        return WF_RC_FAILED;
    SbmDisableTimeout(p->ulKernel);
    SESSIONSTRUCT *s = p->pSession;
    // Set before the logon is tried, so the caller gets the session pointer back on a failed logon
    // too; the return code alone tells the outcome.
    p->pSessionOut = s;
    p->cbSession = SESSIONSTRUCT_STRUCT;
    LOGONSTRUCT &l = s->logon;
    // This also drops a library handle left from an earlier logon, so Broker_Logoff has to come
    // before another Broker_Logon on the same session.
    std::memset(&l, 0, sizeof l);
    Copy(l.szCaption, sizeof l.szCaption, SBM_PROGRAM_NAME);
    l.ulSessionType = kLogonType;
    l.fStartImage = 0;
    l.fLoadConfig = 1;
    l.fConfigLoaded = 0;
    l.hwndOwner = HWND_DESKTOP;
    char text[160];
    // The caller's own logon data counts only if both structure sizes match and the pointer is
    // set. Otherwise user and server come from the INI settings, without an error.
    if (p->cb == BRKLOGONSTRUCT_STRUCT && p->cbLogon == LOGONSTRUCT_STRUCT && p->pLogon) {
        Copy(l.szUserID, sizeof l.szUserID, p->pLogon->szUserID);
        Copy(l.szServer, sizeof l.szServer, p->pLogon->szServer);
        Copy(l.szPassword, sizeof l.szPassword, p->pLogon->szPassword);
    } else {
        const char *v = nullptr;
        if (SEARCHINI("UserId", &v) == 0 && v)
            Copy(l.szUserID, sizeof l.szUserID, v);
        if (SEARCHINI("Library", &v) == 0 && v)
            Copy(l.szServer, sizeof l.szServer, v);
        if (l.szUserID[0]) {
            char pw[LOGON_PASSWORD_SIZE] = "";
            ULONG rc = ProcessLogonFile(l.szUserID, pw, 0);
            // A failed lookup does not end the logon: it is logged, and Qx3Logon is called with an
            // empty password.
            if (rc != 0) {
                std::snprintf(text, sizeof text, "Can't find Password file for UserId [%s]", l.szUserID);
                Log(WF_LOG_RETN, static_cast<long>(rc), 0, "Broker_Logon", "ProcessLogonFile", text);
            } else
                Copy(l.szPassword, sizeof l.szPassword, pw);
            sodium_memzero(pw, sizeof pw);
        }
    }
    Log(WF_LOG_CALL, 0, 0, "Broker_Logon", "Qx3Logon", "Attempting to Logon to Quillmere.");
    ULONG rc = Qx3Logon(&l);
    // Wiped before the result is looked at, so that each return below leaves the session record
    // without the password. User and server stay, for the log texts and for Broker_Logoff.
    sodium_memzero(l.szPassword, sizeof l.szPassword);
    // A cancelled logon comes back with rc 0 and shows only in the secondary code, so it has to be
    // tested before the general failure check.
    if (rc == 0 && l.ulSecondaryRC == LG_RC_CANCELLED) {
        Log(WF_LOG_RETN, WF_RC_FAILED, 2, "Broker_Logon", "Qx3Logon", "User CANCELED from QM Logon screen.");
        return WF_RC_FAILED;
    }
    if (rc != 0 || !l.hSession) {
        std::snprintf(text, sizeof text, "UserId [%s] could NOT log on to QM Library Server [%s]", l.szUserID,
                      l.szServer);
        Log(WF_LOG_RETN, static_cast<long>(rc), static_cast<long>(l.ulSecondaryRC), "Broker_Logon", "Qx3Logon", text);
        return WF_RC_FAILED;
    }
    std::snprintf(text, sizeof text, "UserId [%s] successfully logged onto Quillmere Library Server [%s]", l.szUserID,
                  l.szServer);
    Log(WF_LOG_MISC, 0, 0, "Broker_Logon", "Qx3Logon", text);
    ULONG started = 0;
    if (QueryEnv(kQueryStarted, &started) != 0) {
        Log(WF_LOG_MISC, 0, 0, "Broker_Logon", "SimOpsQueryEnv", "Can't determine if Image Services initialized.");
        // An unknown state is taken as not started, so the initialization below is still tried.
        started = 0;
    }
    // Services that are already running keep their directories: InitEnv is skipped and the logon
    // still counts as good.
    if (started) {
        Log(WF_LOG_MISC, 0, 0, "Broker_Logon", "SimOpsQueryEnv",
            "ZP/2 already Initialized - this may cause problems !!!");
        return 0;
    }
    const std::string root = KqzRootDir();
    const std::string work = IniOr("ZP2WorkDir", root + "/WORK");
    const std::string exits = IniOr("ZP2ExitDir", root + "/DLL");
    ULONG irc = InitEnv(work.c_str(), exits.c_str());
    std::snprintf(text, sizeof text, "ZP/2 Return - setting ExitDir [%s], WorkDir [%s].", exits.c_str(), work.c_str());
    // The outcome is only logged, since the library logon already stands. A missing module gives
    // 0xFFFFFFFF, which Log's 32-bit cast records as -1.
    Log(WF_LOG_MISC, static_cast<long>(irc), 0, "Broker_Logon", "SimOpsInitEnv", text);
    return 0;
}

ULONG Broker_Logoff(BRKLOGONSTRUCT *p)
{
    if (!p || !p->pSession)
        return WF_RC_FAILED;
    LOGONSTRUCT &l = p->pSession->logon;
    USHORT trc = Qx3TermAuCnf(l.szUserID);
    Log(WF_LOG_RETN, trc, 0, "Broker_Logoff", "Qx3TermAuCnf", "Terminating Client Application configuration.");
    RCSTRUCT rc{};
    Log(WF_LOG_RETN, 0, 0, "Broker_Logoff", "ZarUdiFree", "[pUserLogonInfo]");
    // The logon data is freed through the session handle, so this has to come before ZarUdiLogoff.
    if (l.pUserLogonInfo && l.hSession)
        ZarUdiFree(l.hSession, l.pUserLogonInfo, &rc);
    Log(WF_LOG_RETN, static_cast<long>(rc.ulRC), static_cast<long>(rc.ulExtRC), "Broker_Logoff", "ZarUdiFree",
        "Freeing User Logon data [pUserLogonInfo].");
    l.pUserLogonInfo = nullptr;
    LONG lrc = 0;
    if (l.hSession) {
        // Cleared so that the extended code logged below belongs to the logoff and not to the
        // ZarUdiFree before it.
        std::memset(&rc, 0, sizeof rc);
        lrc = ZarUdiLogoff(l.hSession, nullptr, &rc);
    }
    char text[96];
    std::snprintf(text, sizeof text, "Logoff from Library Server [%s]", l.szServer);
    Log(WF_LOG_RETN, lrc, static_cast<long>(rc.ulExtRC), "Broker_Logoff", "ZarUdiLogoff", text);
    // The handle goes even when the logoff failed, so a repeated call makes no ZarUdi call and
    // returns 0. The session record itself stays allocated for Broker_Exit.
    std::memset(&l, 0, sizeof l);
    // Only the logoff's code reaches the caller; those of Qx3TermAuCnf and ZarUdiFree are just
    // logged.
    return static_cast<ULONG>(lrc);
}

} // extern "C"
