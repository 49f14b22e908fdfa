// Start-up and shutdown of an object server, on the distributor thread.
//
// Start-up brings the family up in one fixed order and registers the public
// endpoint last, so that no client reaches a half-started server; a failing
// step stops the sequence and leaves what it made for the shutdown, which
// runs every step whatever the steps before it gave and tolerates what was
// never made. A second monitor of the same short name stops at the
// server-active mutex, before it touches the database.
//
// What a crash leaves: the staging row stays marked active, so the next start
// is refused (9873) until the recovery program has run; every child and
// processor notices the monitor's death (the parent watch) and ends.
//
// Credentials: the user id and password of the command line go to the
// database start and to the children's start only; the frame writes a
// placeholder for the password into every command line, and neither is ever
// traced or reported here.
#include "mnint.h"

#include "kqzlbdb.h"
#include "kqzlbload.h"
#include "kqzlbstage.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"
#include "kqzstor.h"
#include "kqztrace.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/sql.h"
#include "kqz/win.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kqz::lbmn {

namespace {

// The first two settings hold a decimal number of milliseconds and the third a decimal bit mask.
// Each is looked up again at every use, except LBSDEBUG, which start-up reads once into the
// anchor.
constexpr const char *kPauseSetting = "KQZLBMNPAUSE";
constexpr const char *kWaitSetting = "KQZLBMNWAIT";
constexpr const char *kDebugSetting = "LBSDEBUG";
constexpr const char *kSource = "KQZOLBMN";
// The LBSDEBUG bits of the children.
constexpr ULONG kDebugMounter = 1, kDebugDestager = 2, kDebugPurger = 4, kDebugMigrator = 8;

// The whole value must be one number that is not negative: "250" gives 250, while "250ms", "-5",
// an empty value or an unset one give the fallback. "0" is a valid setting and comes back as 0, so
// a caller with fallback 0 cannot tell it from unset.
ULONG SettingMs(const char *name, ULONG fallback)
{
    const char *v = std::getenv(name);
    char *end = nullptr;
    const long n = v && *v ? std::strtol(v, &end, 10) : -1;
    return v && *v && end && *end == '\0' && n >= 0 ? static_cast<ULONG>(n) : fallback;
}

// Reads less strictly than SettingMs: leading digits count and the rest is ignored, so "12x" gives
// 12 and a word gives 0. The children use bits 0 to 3 and the processors the bits from 4 on: 18 is
// 16 + 2 and puts the destager and processor 0 under the debugger.
ULONG DebugBits()
{
    const char *v = std::getenv(kDebugSetting);
    return v && *v ? static_cast<ULONG>(std::strtoul(v, nullptr, 10)) : 0;
}

// The staging path of the staging row ("" when it cannot be read).
std::string StagingPath()
{
    static const kqz::sql::StatementText kPath("SELECT STA_PATH FROM BASE_STAGING");
    char path[LBS_STAGEPATH_SIZE] = {};
    {
        // The inner block ends the query before the commit that closes its read. A failed select
        // or fetch leaves an empty path rather than an error.
        kqz::sql::Query q(kPath);
        if (q.SelectOne() != kqz::sql::kOk || q.GetVarchar(0, path, sizeof path) != kqz::sql::kOk)
            path[0] = '\0';
    }
    (void)kqz::sql::Commit();
    std::string p = path;
    // Trailing blanks are padding, not part of the path; a column of blanks only ends up as "",
    // just like one that could not be read.
    while (!p.empty() && p.back() == ' ')
        p.pop_back();
    return p;
}

// One row for each child. The pointer to member says which LBS_CHILD of the anchor the row fills,
// so a single loop can start them all and still treat the mounter and the purger apart.
struct ChildStart {
    const char *name;
    const char *program;
    ULONG debugBit;
    APIRET failure;
    LBS_CHILD LBS_MONITOR_ANCHOR::*child;
};
// The order of the rows is the order of the start. The mounter comes first here and is ended last
// in LbsTerminateServer.
constexpr ChildStart kChildren[] = {
    {"MOUNTER", "KQZOLBMT", kDebugMounter, kRcMounter, &LBS_MONITOR_ANCHOR::mounter},
    {"DESTAGER", "KQZOLBDE", kDebugDestager, kRcDestager, &LBS_MONITOR_ANCHOR::destager},
    {"PURGER", "KQZOLBPU", kDebugPurger, kRcPurger, &LBS_MONITOR_ANCHOR::purger},
    {"MIGRATOR", "KQZOLBMG", kDebugMigrator, kRcMigrator, &LBS_MONITOR_ANCHOR::migrator},
};

// Starts the children one after another and stops at the first failure. Those already started keep
// their sessions in the anchor, which is how LbsTerminateServer finds them; the error text is set
// here, so the caller only passes the code on.
APIRET StartChildren(LBS_MONITOR_ANCHOR *a, LBS_PARENT_PARMS *parms, ISOCONNECTION *conn)
{
    // The password's place holds the placeholder: a command line is visible to every user of the machine.
    const std::string line = std::string(a->szServerName) + " " + parms->szUserId + " " + LBS_PASSWORD_PLACEHOLDER +
                             " " + std::to_string(a->usMaxProcessors);
    for (const ChildStart &c : kChildren) {
        LBS_CHILD &child = a->*c.child;
        const bool purger = c.child == &LBS_MONITOR_ANCHOR::purger;
        // The purger's command line holds the server name alone; the others also get the user id,
        // the placeholder and the number of processors.
        const std::string args = purger ? std::string(a->szServerName) : line;
        const bool mounter = c.child == &LBS_MONITOR_ANCHOR::mounter;
        // The mounter gets the main frame; the others the notify window.
        const ULONG window = mounter ? parms->hwndFrame : a->hwndNotify;
        ULONG returned = 0;
        const APIRET rc =
            LbsInitializeProcess(conn, args.c_str(), c.name, c.program, (a->ulDebug & c.debugBit) ? 1 : 0, a->pControl,
                                 window, &child.ulSession, &child.pid, &child.hSession, &returned);
        if (rc != NO_ERROR) {
            // A null session marks the child as not started, and the shutdown skips it.
            child.hSession = nullptr;
            const std::string code = std::to_string(rc);
            Report(c.failure, 1, code);
            SetError(parms, c.failure, code.c_str());
            return c.failure;
        }
        // Only the mounter's returned value is kept, as its window handle; what the others return
        // is dropped.
        if (mounter)
            a->hwndMounter = returned;
    }
    return 0;
}

} // namespace

// Taken from the steady clock, so a change of the system time cannot shorten or stretch a wait or
// a restart delay. Only differences between two values mean anything.
uint64_t NowMs()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A setting above 0 replaces every wait that passes through here, whatever its normal length: with
// 500, the handshake and the stop of a processor both get 500 ms. 0 counts as unset, so no wait
// can be set to nothing.
ULONG Wait(ULONG normal)
{
    const ULONG set = SettingMs(kWaitSetting, 0);
    return set ? set : normal;
}

// Unlike in Wait, a setting of 0 is taken at its word here and removes the pause.
ULONG Pause(ULONG normal)
{
    return SettingMs(kPauseSetting, normal);
}

// The debugger's wait is chosen before Wait is asked, so KQZLBMNWAIT overrides it as well.
ULONG HandshakeWait(bool debug)
{
    return Wait(debug ? kDebugHandshakeMs : kHandshakeMs);
}

void Report(ULONG msg, ULONG severity, const std::string &i1, const std::string &i2, const std::string &i3)
{
    (void)UtlPrbMsg(msg, severity, kComponent, kSource, 0, 0, nullptr, i1.c_str(), i2.c_str(), i3.c_str(), nullptr);
}

void Trace(const std::string &text)
{
    // The text goes in as an argument of "%s", so a percent sign inside it is not read as a
    // format.
    CmnLogFunc(CMN_COMP_OBJSERVER, "KQZOLBMN", CMN_TRACE_TRACE, 0, kSource, 0, nullptr, 0, "%s", text.c_str());
}

// Keeps the first error only: once a text is set, later calls change neither text nor code, so the
// cause is not hidden by what follows from it. The text comes from calloc and must be released
// with free. Without memory for it, the code stays unset too.
void SetError(LBS_PARENT_PARMS *parms, APIRET code, const char *ins1, const char *ins2, const char *ins3)
{
    if (!parms || parms->pszErrorText)
        return;
    auto *text = static_cast<char *>(std::calloc(1, LBS_ERROR_TEXT_SIZE));
    if (!text)
        return;
    (void)UtlPrbFormatMsg(code, 1, LBS_OPERATOR_MSG_FILE, ins1, ins2, ins3, nullptr, LBS_ERROR_TEXT_SIZE, text);
    // When the message cannot be formatted, the number stands in for it: code 45 becomes
    // "KQZ0045".
    if (std::strcmp(text, PRB_NOFORMAT) == 0)
        std::snprintf(text, LBS_ERROR_TEXT_SIZE, "KQZ%04u", static_cast<unsigned>(code));
    parms->pszErrorText = text;
    parms->ulErrorCode = code;
}

// Sends one control message over a session and does not wait for an answer. The result is 0,
// kRcMemory or the isolator's own code. A null name leaves the field empty and one that is too
// long is cut.
APIRET SendControl(HISO h, uint16_t opcode, const char *name, PID pid)
{
    void *msg = LbsIsoAllocateMsg(h, LBS_CTLMSG_SIZE);
    if (!msg)
        return kRcMemory;
    LBS_CTLFIELDS f{};
    f.usOpcode = opcode;
    if (name)
        std::snprintf(f.szName, sizeof f.szName, "%s", name);
    f.ulPid = static_cast<uint32_t>(pid);
    LbsEncodeCtlMsg(msg, &f);
    const uint16_t rc = LbsIsoSend(h, msg, LBS_CTLMSG_SIZE, ISO_SEND_WHOLE);
    // Only a message that was not sent is given back here.
    if (rc != 0)
        (void)LbsIsoDeallocateMsg(h, msg);
    return rc;
}

APIRET LbsInitializeServer(const char *pszShortName, const char *pszFullName, const char *pszConfigId,
                           uint32_t fVerbose, ISOCONNECTION **phConn, ISOSERVER **phPublic, ISOSESSION **phConsumer,
                           HWND hwndDistributor, HWND hwndNotify, LBS_MONITOR_ANCHOR *a, LBS_PARENT_PARMS *parms)
{
    if (!a || !parms || !pszShortName || !pszFullName || !pszConfigId || !phConn || !phPublic || !phConsumer)
        return kRcBadArgs;
    std::snprintf(a->szServerName, sizeof a->szServerName, "%s", pszShortName);
    a->hwndNotify = hwndNotify;
    a->hwndDistributor = hwndDistributor;
    a->pParms = parms;
    a->ulDebug = DebugBits();
    a->password = parms->szPassword;
    // A text left from an earlier start would make SetError ignore the errors of this one.
    if (parms->pszErrorText) {
        std::free(parms->pszErrorText);
        parms->pszErrorText = nullptr;
    }
    parms->ulErrorCode = 0;

    void *level = nullptr;
    // Joins the level word if it already exists and allocates it only otherwise. The level stored
    // below therefore also reaches whoever has the same word mapped.
    if (LbsGetNamedSharedMemory(LBS_LEVEL_WORD, PAG_READ | PAG_WRITE, &level) != NO_ERROR &&
        LbsAllocateNamedSharedMemory(LBS_LEVEL_WORD, sizeof(uint32_t), PAG_READ | PAG_WRITE | PAG_COMMIT, &level) !=
            NO_ERROR) {
        SetError(parms, kRcMemory, "LbsInitializeServer", "LbsAllocateNamedSharedMemory");
        return kRcMemory;
    }
    a->pLevel = static_cast<uint32_t *>(level);
    *a->pLevel = fVerbose ? LBS_LEVEL_VERBOSE : LBS_LEVEL_QUIET;
    (void)UtlPrbStrt(kComponent, reinterpret_cast<ULONG *>(a->pLevel));
    Report(kPrbStart, 2, a->szServerName);

    APIRET rc = 0;
    // Nobody looks at what the step sequence returns, so the code has to be stored in rc here.
    auto fail = [&](APIRET code) {
        rc = code;
        return code;
    };
    // The steps run in a lambda called on the spot: a return skips the remaining steps but still
    // reaches the closing message below.
    [&] {
        if (LbsInitializeServerActiveSem(a->szServerName, &a->hServerSysSem) != NO_ERROR) {
            // Cleared so that the shutdown does not release a mutex this monitor never got.
            a->hServerSysSem = 0;
            Report(kRcServerActive, 1, a->szServerName);
            SetError(parms, kRcServerActive, a->szServerName);
            return fail(kRcServerActive);
        }
        if (LbsInitializeDBManager(a->szServerName, parms->szUserId, parms->szPassword) != 0) {
            SetError(parms, kRcDatabase);
            return fail(kRcDatabase);
        }
        // Set before the key is checked, so that a refused key still lets the shutdown stop the
        // database.
        a->fDatabase = true;
        // Under another key every logon to the library would be refused.
        if (const APIRET key = LbsCheckDBInstallationKey(a->szServerName)) {
            SetError(parms, key, a->szServerName);
            return fail(key);
        }
        Report(kPrbComponentUp, 4, "Comm Isolator");
        const std::string stage = StagingPath();
        if (const uint16_t counted = LbsQueryStageFiles(stage.c_str(), &a->dStagedBytes, &a->fConsistent))
            return fail(counted);
        if (LbsIsoConnect(a->szServerName, phConn) != 0) {
            *phConn = nullptr;
            SetError(parms, kRcIsolator);
            return fail(kRcIsolator);
        }
        // StartProcessor, the PRODINIT endpoint and the keeper take the connection from the
        // anchor, not from the parameter.
        a->hConn = *phConn;
        // Must come before the children and processors, since a->pControl is handed to each of
        // them as it starts.
        if (LbsInitializeControlAndTables(parms, a, pszConfigId) != 0) {
            SetError(parms, kRcTables);
            return fail(kRcTables);
        }
        if (LbsInitializeConsumer(a, *phConn, phConsumer) != 0) {
            SetError(parms, kRcConsumer);
            return fail(kRcConsumer);
        }
        if (const APIRET started = StartChildren(a, parms, *phConn))
            return fail(started);
        // StartProcessor puts the server name and the processor's own name in front of this tail.
        const std::string tail = std::string(parms->szUserId) + " " + LBS_PASSWORD_PLACEHOLDER;
        if (LbsProduceDormantProcessors(*phConn, tail.c_str(), a) != 0) {
            SetError(parms, kRcProcessors);
            return fail(kRcProcessors);
        }
        Report(kPrbComponentUp, 4, "Distributor Srv");
        if (IsoInitServer(*phConn, pszFullName, hwndDistributor, LBS_WM_ISOLATOR, ISO_EP_WINDOW, ISO_SRV_RAWINIT, 0, 0,
                          phPublic) != NO_ERROR) {
            *phPublic = nullptr;
            SetError(parms, kRcIsoFailed);
            return fail(kRcIsoFailed);
        }
        // The keeper opens PRODINIT itself when it replaces a processor and keeps it in the same
        // a->hProdInit, so it may start only after the producer above has closed it.
        StartKeeper(a);
        return 0u;
    }();
    const ULONG result = rc;
    (void)UtlPrbMsg(kPrbStarted, rc ? 3 : 2, kComponent, kSource, 0, rc, nullptr, &result, a->szServerName);
    return rc;
}

APIRET LbsTerminateServer(ISOCONNECTION *hConn, ISOSERVER *hPublic, ISOSESSION *hConsumer, LBS_MONITOR_ANCHOR *a)
{
    if (!a)
        return kRcBadArgs;
    // Some steps add 1 and others add their return value as it stands. Only zero or not zero
    // decides the severity of the last message and the result.
    ULONG tally = 0;
    // Has to be first: a running keeper would take the processes ended below for dead ones, report
    // them and start new processors. It is joined, so no restart is still under way afterwards.
    StopKeeper(a);
    Report(kPrbStop, 2);
    Report(kPrbComponentDown, 4, "Distributor Srv");
    if (hPublic && LbsIsoEndServer(hConn, hPublic) != 0)
        ++tally;

    Report(kPrbComponentDown, 4, "Consumer Thread");
    bool consumerEnded = false;
    if (hConsumer) {
        if (SendControl(hConsumer, LBSOPCODE_SHUTDOWN, "MONITOR", DosQueryPid()) != 0)
            ++tally;
        // True only if the consumer thread posted its semaphore in time. The joining of the
        // thread, the stop of the processors and the closing of the semaphore all depend on it.
        consumerEnded = a->hConsRamSem && DosWaitEventSem(a->hConsRamSem, Wait(kConsumerEndMs)) == NO_ERROR;
        if (!consumerEnded)
            ++tally;
        if (LbsIsoEndClient(hConn, hConsumer) != 0)
            ++tally;
    } else if (a->fConsumerRunning) {
        ++tally;
    }
    if (a->consumer.joinable()) {
        // A join on a thread that did not report its end could block the shutdown for good.
        if (consumerEnded)
            a->consumer.join();
        else {
            a->consumer.detach(); // it keeps the anchor, which is never freed then
            a->fConsumerDetached = true;
        }
    }

    // The mounter's operator window lives in the mounter's process and ends
    // with it (below); the monitor only forgets it.
    Report(kPrbComponentDown, 4, "Mounter EUI");
    a->hwndMounter = 0;

    Report(kPrbComponentDown, 4, "Dormant Procsrs");
    // The processors are touched only once the consumer has ended, because until then it may still
    // be working with their entries.
    if (consumerEnded && a->pControl) {
        for (LBS_PROCESSOR &p : a->processors) {
            {
                // The mutex covers just the change of state. LbsConsumeProcessor waits for the
                // processor's answer and takes the mutex itself, so it must be called without it.
                std::lock_guard lk(a->pool);
                if (p.ucState != PROC_DORMANT)
                    continue;
                a->dormant.erase(std::remove(a->dormant.begin(), a->dormant.end(), p.usIndex), a->dormant.end());
                LbsChangeProcessorState("Terminate", &p, PROC_STOPPING, a->asCounts);
            }
            if (LbsConsumeProcessor("Terminate", a, hConn, &p) != 0)
                ++tally;
        }
        // The second pass ends by force what the first did not bring down: processors still
        // active, and those left in PROC_STOPPING because LbsConsumeProcessor changes the state
        // only on success. Entries stopped in good order are inanimate by now and are passed over.
        for (LBS_PROCESSOR &p : a->processors) {
            if (p.ucState != PROC_DORMANT && p.ucState != PROC_ACTIVE && p.ucState != PROC_STOPPING)
                continue;
            if (p.hSession) {
                (void)LbsIsoEndClient(hConn, p.hSession);
                p.hSession = nullptr;
            }
            if (ObjKillChild(0, p.ulSessionId, p.pid) == NO_ERROR) {
                std::lock_guard lk(a->pool);
                LbsChangeProcessorState("Terminate", &p, PROC_INANIMATE, a->asCounts);
            } else {
                ++tally;
            }
        }
    } else {
        ++tally;
    }

    if (a->pControl) {
        for (const char *name : {"PURGER", "MIGRATOR", "DESTAGER", "MOUNTER"}) {
            LBS_CHILD &c = std::strcmp(name, "PURGER") == 0     ? a->purger
                           : std::strcmp(name, "MIGRATOR") == 0 ? a->migrator
                           : std::strcmp(name, "DESTAGER") == 0 ? a->destager
                                                                : a->mounter;
            Report(kPrbComponentDown, 4, name);
            if (!c.hSession)
                continue;
            ULONG answered = 0;
            tally += LbsTerminateProcess(hConn, c.hSession, c.ulSession, c.pid, &answered);
            c.hSession = nullptr;
        }
        // The shared tables go after the children, which were given the same control block, and
        // before the database connection is closed below.
        if (a->fDatabase) {
            // A staging area without a mutex was not set up, so there is nothing to end.
            if (LBS_STAGING *s = LbsStaging(a->pControl); s && s->hmtx)
                tally += LbsTerminateStaging(s);
            tally += LbsTerminateStorageGroups(a->pControl);
            if (a->pControl->hmtxVolumeTable)
                tally += LbsTerminateVolumeTable(a->pControl->hmtxVolumeTable, LbsVolumeTable(a->pControl),
                                                 a->pControl->ulVolumeCount);
        }
    }

    if (a->fDatabase) {
        // Needs the connection, so it comes before LbsStopUsingDB.
        if (LbsDeactivateAllConfigurations() != 0)
            ++tally;
        if (LbsStopUsingDB() != 0)
            ++tally;
        a->fDatabase = false;
    }

    Report(kPrbComponentDown, 4, "Comm Isolator");
    if (hConn && LbsIsoDisconnect(hConn) != 0)
        ++tally;

    // A consumer that was detached may still post this semaphore, so it is then left open.
    if (consumerEnded && a->hConsRamSem)
        (void)DosCloseEventSem(a->hConsRamSem);
    if (a->hProcDormantRamSem)
        (void)DosCloseEventSem(a->hProcDormantRamSem);
    a->hProcDormantRamSem = 0;
    // Held until the database has been let go, so a new monitor of the same name is turned away
    // while this one still uses it.
    if (a->hServerSysSem) {
        (void)DosReleaseMutexSem(a->hServerSysSem);
        (void)DosCloseMutexSem(a->hServerSysSem);
        a->hServerSysSem = 0;
    }
    if (a->pControl) {
        tally += LbsDeallocateControl(a->pControl);
        a->pControl = nullptr;
    }

    const std::string failures = std::to_string(tally);
    Report(kPrbStopped, tally ? 3 : 2, failures, a->szServerName);
    (void)UtlPrbStop();
    // The pause is made after failures and successes alike, with kShutdownPauseMs unless
    // KQZLBMNPAUSE says otherwise.
    DosSleep(Pause(kShutdownPauseMs));
    return tally ? 1 : 0;
}

} // namespace kqz::lbmn

using namespace kqz::lbmn;

extern "C" {

// Shows the error that SetError left and then asks the frame to close. An empty text is replaced
// by the general start-up message, and a missing one by "Internal error".
void LbsDisplayFatalMsgandQuit(LBS_PARENT_PARMS *parms)
{
    constexpr ULONG kStyle = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_CANCEL;
    if (!parms) {
        (void)WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Internal error", "Internal error", 0,
                            MB_MOVEABLE | MB_ERROR | MB_CANCEL);
        // Without the parameters there is no frame window to post the close to.
        return;
    }
    char caption[LBS_ERROR_TEXT_SIZE];
    (void)LbsLoadString(parms->hmodResources, parms->hab, LBS_STR_CAPTION, caption, sizeof caption);
    if (parms->pszErrorText && parms->pszErrorText[0]) {
        (void)WinMessageBox(HWND_DESKTOP, parms->hwndClient, parms->pszErrorText, caption, parms->ulErrorCode, kStyle);
    } else if (parms->pszErrorText) {
        char text[LBS_ERROR_TEXT_SIZE];
        (void)LbsLoadString(parms->hmodResources, parms->hab, LBS_STR_INIT_FAILED, text, sizeof text);
        (void)WinMessageBox(HWND_DESKTOP, parms->hwndClient, text, caption, kRcInternal, kStyle);
    } else {
        (void)WinMessageBox(HWND_DESKTOP, parms->hwndClient, "Internal error", "Internal error", 0,
                            MB_MOVEABLE | MB_ERROR | MB_CANCEL);
    }
    std::free(parms->pszErrorText);
    // Cleared so that the text is not freed twice and SetError can record a new error.
    parms->pszErrorText = nullptr;
    (void)WinPostMsg(parms->hwndFrame, LLSOPCODE_FINAL_CLOSE, MPVOID, MPVOID);
}

void LbsFreeInitComplete(LBS_INIT_COMPLETE *pBlock)
{
    // A null block does no harm, as delete ignores it.
    delete pBlock; // made by the distributor window with new
}

} // extern "C"
