// KQZOLBDE ServerName UserId Password: the object server's destager. It joins
// the monitor through the start handshake, attaches to the mount manager and
// then, on its endpoint "<server>DESTAGER", makes a destaging pass when asked
// (destage, start-now) and whenever its wait times out, reporting enabled,
// disabled and active to the monitor's consumer. A parent that dies takes
// the destager with it (the parent watch).
#include "kqzolbde.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kLogState = "\\SHAREMEM\\DAZE";
constexpr const char *kComponent = "DESTAGER";
constexpr char kTraceLetter = 'S';
constexpr int kArgsNeeded = 3;
constexpr size_t kServerMost = 35;
constexpr uint16_t kBadCommand = 9874;
constexpr ULONG kPrbStart = 9850, kPrbStop = 9851, kPrbStarted = 9807, kPrbStopped = 9808;

// The destager's record.
struct Destager {
    char szName[LBS_CTLMSG_NAME] = LBS_DESTAGER_NAME;
    std::string server;
    ISOCONNECTION *pConn = nullptr;
    ISOSESSION *pConsumer = nullptr;
    ISOSERVER *pEndpoint = nullptr;
    LBS_CONTROL *pControl = nullptr;
    MNT_CLIENTAREA *pArea = nullptr;
    ULONG *pulLogState = nullptr;
    PID pidMonitor = 0;
    ULONG hwndMonitor = 0;
    bool fProblems = false;
    bool fDatabase = false;
    bool fMounter = false;
};

void Report(ULONG msg, ULONG severity, const char *a = nullptr, const char *b = nullptr)
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a, b);
}

void Trace(const char *function, APIRET rc, const char *text)
{
    CmnLogFunc(CMN_COMP_OBJSERVER, function, CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, rc, "%s", text);
}

uint16_t LbsNotifyMonitor(const Destager &d, HISO session, uint16_t opcode)
{
    return LbsSendControlOpcode(session, d.szName, opcode);
}

uint16_t Startup(Destager &d, const char *user, const char *password)
{
    void *state = nullptr;
    if (DosGetNamedSharedMem(&state, kLogState, PAG_READ | PAG_WRITE) != NO_ERROR)
        return LBS_RC_NO_MEMORY;
    d.pulLogState = static_cast<ULONG *>(state);
    d.fProblems = UtlPrbStrt(kComponent, d.pulLogState) == NO_ERROR;
    Report(kPrbStart, 2, d.szName);
    if (uint16_t rc = LbsIsoConnect((d.server + LBS_DESTAGER_NAME).c_str(), &d.pConn))
        return rc;
    if (LbsIsoInitClient((d.server + "CONS").c_str(), d.pConn, &d.pConsumer) != 0) {
        d.pConsumer = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    if (int16_t rc = LbsStartUsingDB(d.server.c_str(), user, password))
        return static_cast<uint16_t>(rc);
    d.fDatabase = true;
    if (LbsIsoInitServer((d.server + LBS_DESTAGER_NAME).c_str(), d.pConn, &d.pEndpoint) != 0) {
        d.pEndpoint = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    ISOSESSION *init = nullptr;
    if (APIRET rc =
            LbsGreetParent(d.pConn, d.server.c_str(), d.szName, &init, &d.pControl, &d.pidMonitor, &d.hwndMonitor))
        return static_cast<uint16_t>(rc);
    uint16_t rc = 0;
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    if (MntSetServerName(d.server.c_str()) != 0 || LbsAllocateMounterSharedMem(&d.pArea) != NO_ERROR || !d.pArea)
        rc = LBS_RC_NO_MEMORY;
    else if (MntInitSecondary(d.pArea, &result) != 0)
        rc = LBS_RC_INTERNAL;
    else
        d.fMounter = true;
    const APIRET confirmed = LbsConfirmParent(init, d.szName, rc == 0 ? LBSOPCODE_INITIALIZE : LBSOPCODE_ABORT, 0, rc);
    (void)IsoDeferredEndClient(d.pConn, init, 0);
    if (rc == 0 && confirmed != NO_ERROR)
        rc = LBS_RC_ISO_FAILED;
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(rc));
    Report(kPrbStarted, rc ? 3 : 2, code, d.szName);
    if (rc == 0)
        (void)LbsWatchParent(d.pidMonitor);
    return rc;
}

ULONG LbsTerminateDestager(Destager &d, HISO session, uint16_t opcode)
{
    ULONG failed = 0;
    Report(kPrbStop, 2, d.szName);
    if (d.fDatabase && LbsStopUsingDB() != 0)
        ++failed;
    if (d.pArea) {
        MNT_RESULT result{};
        result.ulSize = MNT_RESULT_SIZE;
        if (d.fMounter && MntFreeMounter(&result) != 0)
            ++failed;
        if (LbsFreeMounterSharedMem(d.pArea) != NO_ERROR)
            ++failed;
    }
    if (d.pControl) {
        failed += LbsCloseProcessSemaphores(d.pControl) ? 1 : 0;
        failed += LbsDeallocateControl(d.pControl) ? 1 : 0;
    }
    if (session && LbsNotifyMonitor(d, session, opcode) != 0)
        ++failed;
    if (d.pConsumer && LbsIsoEndClient(d.pConn, d.pConsumer) != 0)
        ++failed;
    if (d.pEndpoint && LbsIsoEndServer(d.pConn, d.pEndpoint) != 0)
        ++failed;
    if (d.pConn && LbsIsoDisconnect(d.pConn) != 0)
        ++failed;
    char count[16];
    std::snprintf(count, sizeof count, "%lu", static_cast<unsigned long>(failed));
    Report(kPrbStopped, failed ? 3 : 2, count, d.szName);
    if (d.fProblems)
        UtlPrbStop();
    if (d.pulLogState)
        DosFreeMem(d.pulLogState);
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    CmnInitLog(CMN_TRACE_KIND_SERVER, "KQZOLBDE");
    if (argc < kArgsNeeded + 1) {
        char text[64];
        std::snprintf(text, sizeof text, "invalid number of input parms %d should be 4", argc);
        Trace("main", kBadCommand, text);
        return kBadCommand;
    }
    Destager d;
    d.server.assign(argv[1], strnlen(argv[1], kServerMost));
    if (uint16_t rc = Startup(d, argv[2], argv[3])) {
        LbsTerminateDestager(d, nullptr, LBSOPCODE_ABORT);
        CmnTermLog();
        return rc;
    }
    LbsSeedRandom(0);
    LBSInitTrace(kTraceLetter);

    // The interval is read once: a change takes effect at the next start.
    const ULONG interval = LbsPassWait(LbsMinutesToMilliseconds(
        static_cast<uint16_t>(d.pControl->sDestageInterval > 0 ? d.pControl->sDestageInterval : 1)));
    ULONG wait = LbsPassWait(LBS_FIRST_WAIT);
    ULONG shutdown = 0, disabled = 0;
    HISO session = nullptr;
    bool failed = false;
    auto pass = [&] {
        (void)LbsNotifyMonitor(d, d.pConsumer, LBSOPCODE_DESTAGER_ACTIVE);
        (void)LbsDestageObjects(d.pEndpoint, d.pControl, d.pArea, d.pidMonitor, d.hwndMonitor, &shutdown, &disabled,
                                &session);
        (void)LbsNotifyMonitor(d, d.pConsumer, disabled ? LBSOPCODE_DISABLED_DESTAGER : LBSOPCODE_DESTAGER_ENABLED);
    };
    while (!shutdown) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const uint16_t rc = LbsIsoReceive(d.pEndpoint, &msg, &cb, wait, &from);
        wait = interval;
        if (rc == LBS_ISO_TIMEOUT) {
            if (disabled)
                (void)LbsNotifyMonitor(d, d.pConsumer, LBSOPCODE_DISABLED_DESTAGER);
            else
                pass();
            continue;
        }
        if (rc != 0 || !msg) {
            failed = true;
            break;
        }
        if (LbsTakeSessionNotice(d.pEndpoint, msg, cb))
            continue;
        LBS_CTLFIELDS f{};
        const uint16_t opcode = LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR ? f.usOpcode : uint16_t{0};
        if (LbsIsoDeallocateMsg(d.pEndpoint, msg) != 0) {
            failed = true;
            break;
        }
        switch (opcode) {
        case LBSOPCODE_SHUTDOWN:
            shutdown = 1;
            session = from;
            break;
        case LBSOPCODE_DESTAGER_START:
            (void)LbsNotifyMonitor(d, d.pConsumer, LBSOPCODE_DESTAGER_ENABLED);
            disabled = 0;
            pass();
            break;
        case LBSOPCODE_DESTAGE_NOW:
            if (disabled)
                (void)LbsNotifyMonitor(d, d.pConsumer, LBSOPCODE_DISABLED_DESTAGER);
            else
                pass();
            break;
        case LBSOPCODE_DESTAGER_ENABLE:
            disabled = 0;
            (void)LbsNotifyMonitor(d, d.pConsumer, LBSOPCODE_DESTAGER_ENABLED);
            break;
        case LBSOPCODE_DESTAGER_DISABLE:
            disabled = 1;
            (void)LbsNotifyMonitor(d, d.pConsumer, LBSOPCODE_DISABLED_DESTAGER);
            break;
        default: break;
        }
    }
    const ULONG result = failed ? LbsTerminateDestager(d, d.pConsumer, LBSOPCODE_ABORT)
                                : LbsTerminateDestager(d, session, LBSOPCODE_SHUTDOWN);
    LBSTermTrace();
    CmnTermLog();
    return static_cast<int>(result);
}
