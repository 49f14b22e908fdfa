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

constexpr char kTraceLetter = 'S';
constexpr int kArgsNeeded = 3;
constexpr size_t kServerMost = 35;
constexpr uint16_t kBadCommand = 9874;
constexpr ULONG kPrbStop = 9851, kPrbStarted = 9807;

// The destager's record.
struct Destager {
    LBS_CHILD_LINKS links;
    MNT_CLIENTAREA *pArea = nullptr;
    PID pidMonitor = 0;
    ULONG hwndMonitor = 0;
    // Set only once its attach step has succeeded, like fMounter, so that the termination undoes
    // what was really done.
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

// The callers discard the code: a status that can't be delivered doesn't stop the destaging.
uint16_t LbsNotifyMonitor(const Destager &d, HISO session, uint16_t opcode)
{
    return LbsNotifyProcess(session, d.links.szName, opcode);
}

// Acquires in order: links, database, endpoint, handshake, mount manager. It releases nothing on
// failure but leaves d describing how far it came, and the caller must then run
// LbsTerminateDestager.
uint16_t LbsInitializeDestager(Destager &d, const char *user, const char *password)
{
    LBS_CHILD_LINKS &l = d.links;
    // With false no endpoint is opened here; it is created below, once the database is attached.
    if (uint16_t rc = LbsOpenChildLinks(l, false))
        return rc;
    if (int16_t rc = LbsStartUsingDB(l.server.c_str(), user, password))
        return static_cast<uint16_t>(rc);
    d.fDatabase = true;
    if (LbsIsoInitServer((l.server + LBS_DESTAGER_NAME).c_str(), l.pConn, &l.pEndpoint) != 0) {
        l.pEndpoint = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    ISOSESSION *init = nullptr;
    if (APIRET rc =
            LbsGreetParent(l.pConn, l.server.c_str(), l.szName, &init, &l.pControl, &d.pidMonitor, &d.hwndMonitor))
        return static_cast<uint16_t>(rc);
    // From here a failure is kept in rc instead of returned: the parent is still waiting on the
    // init session, which must carry the outcome and then be ended.
    uint16_t rc = 0;
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    if (MntSetServerName(l.server.c_str()) != 0 || LbsAllocateMounterSharedMem(&d.pArea) != NO_ERROR || !d.pArea)
        rc = LBS_RC_NO_MEMORY;
    else if (MntInitSecondary(d.pArea, &result) != 0)
        rc = LBS_RC_INTERNAL;
    else
        d.fMounter = true;
    const APIRET confirmed = LbsConfirmParent(init, l.szName, rc == 0 ? LBSOPCODE_INITIALIZE : LBSOPCODE_ABORT, 0, rc);
    (void)IsoDeferredEndClient(l.pConn, init, 0);
    // An earlier failure keeps its own code; a lost confirmation counts only when all else went
    // well.
    if (rc == 0 && confirmed != NO_ERROR)
        rc = LBS_RC_ISO_FAILED;
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(rc));
    Report(kPrbStarted, rc ? 3 : 2, code, l.szName);
    if (rc == 0)
        (void)LbsWatchParent(d.pidMonitor);
    return rc;
}

// Also serves a start that stopped halfway, so each step checks that its resource exists. The
// count of failed steps goes on to LbsCloseChildLinks, which reports it and turns it into 0 or 1.
ULONG LbsTerminateDestager(Destager &d, HISO session, uint16_t opcode)
{
    ULONG failed = 0;
    Report(kPrbStop, 2, d.links.szName);
    if (d.fDatabase && LbsStopUsingDB() != 0)
        ++failed;
    // The area can be there without fMounter, when MntInitSecondary failed: then only the memory
    // is freed. Otherwise the mounter is released first, while its area still exists.
    if (d.pArea) {
        MNT_RESULT result{};
        result.ulSize = MNT_RESULT_SIZE;
        if (d.fMounter && MntFreeMounter(&result) != 0)
            ++failed;
        if (LbsFreeMounterSharedMem(d.pArea) != NO_ERROR)
            ++failed;
    }
    return LbsCloseChildLinks(d.links, session, opcode, failed);
}

} // namespace

int main(int argc, char **argv)
{
    CmnInitLog(CMN_TRACE_KIND_SERVER, "KQZOLBDE");
    // argc counts the program name too: three arguments make 4, and a call with two gives 3 and is
    // refused.
    if (argc < kArgsNeeded + 1) {
        char text[64];
        std::snprintf(text, sizeof text, "invalid number of input parms %d should be 4", argc);
        Trace("main", kBadCommand, text);
        return kBadCommand;
    }
    Destager d;
    std::snprintf(d.links.szName, sizeof d.links.szName, "%s", LBS_DESTAGER_NAME);
    // A longer server name is cut: of 40 characters the first 35 remain, and all names built from
    // it use the cut form.
    d.links.server.assign(argv[1], strnlen(argv[1], kServerMost));
    // The null session means that no closing message is sent.
    if (uint16_t rc = LbsInitializeDestager(d, argv[2], argv[3])) {
        LbsTerminateDestager(d, nullptr, LBSOPCODE_ABORT);
        CmnTermLog();
        return rc;
    }
    LbsSeedRandom(0);
    LBSInitTrace(kTraceLetter);

    // The interval is read once: a change takes effect at the next start.
    const ULONG interval = LbsPassWait(LbsMinutesToMilliseconds(
        static_cast<uint16_t>(d.links.pControl->sDestageInterval > 0 ? d.links.pControl->sDestageInterval : 1)));
    // Holds for the first receive only; the loop then switches to the interval.
    ULONG wait = LbsPassWait(LBS_FIRST_WAIT);
    // Both are also written by LbsDestageObjects, which polls the endpoint during a pass, so a
    // shutdown or disable arriving then takes effect here afterwards.
    ULONG shutdown = 0, disabled = 0;
    HISO session = nullptr;
    bool failed = false;
    // The state is reported after the pass from the current flag, since the pass itself may have
    // changed it.
    auto pass = [&] {
        (void)LbsNotifyMonitor(d, d.links.pConsumer, LBSOPCODE_DESTAGER_ACTIVE);
        (void)LbsDestageObjects(d.links.pEndpoint, d.links.pControl, d.pArea, d.pidMonitor, d.hwndMonitor, &shutdown,
                                &disabled, &session);
        (void)LbsNotifyMonitor(d, d.links.pConsumer,
                               disabled ? LBSOPCODE_DISABLED_DESTAGER : LBSOPCODE_DESTAGER_ENABLED);
    };
    while (!shutdown) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const uint16_t rc = LbsIsoReceive(d.links.pEndpoint, &msg, &cb, wait, &from);
        // Any receive restarts the full wait: with an interval of 10 minutes, a message at minute
        // 9 moves the timed pass to minute 19.
        wait = interval;
        if (rc == LBS_ISO_TIMEOUT) {
            // A disabled destager keeps waiting and repeats its state at each time-out, so it can
            // still be enabled or shut down.
            if (disabled)
                (void)LbsNotifyMonitor(d, d.links.pConsumer, LBSOPCODE_DISABLED_DESTAGER);
            else
                pass();
            continue;
        }
        if (rc == ISO_RC_CLIENT_LOST) {
            // A partner that died (a purger, a processor) ends its session,
            // not this endpoint.
            if (msg)
                (void)LbsIsoDeallocateMsg(d.links.pEndpoint, msg);
            continue;
        }
        if (rc != 0 || !msg) {
            failed = true;
            break;
        }
        if (LbsTakeSessionNotice(d.links.pEndpoint, msg, cb))
            continue;
        LBS_CTLFIELDS f{};
        // The opcode is copied out before the message is freed. An undecodable message becomes 0,
        // which matches no case and is ignored.
        const uint16_t opcode = LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR ? f.usOpcode : uint16_t{0};
        if (LbsIsoDeallocateMsg(d.links.pEndpoint, msg) != 0) {
            failed = true;
            break;
        }
        switch (opcode) {
        case LBSOPCODE_SHUTDOWN:
            shutdown = 1;
            // The closing message goes to whoever asked for the shutdown, not necessarily the
            // consumer.
            session = from;
            break;
        case LBSOPCODE_DESTAGER_START:
            (void)LbsNotifyMonitor(d, d.links.pConsumer, LBSOPCODE_DESTAGER_ENABLED);
            // Start overrides an earlier disable and runs a pass at once, whereas destage-now
            // respects the disable and only reports it.
            disabled = 0;
            pass();
            break;
        case LBSOPCODE_DESTAGE_NOW:
            if (disabled)
                (void)LbsNotifyMonitor(d, d.links.pConsumer, LBSOPCODE_DISABLED_DESTAGER);
            else
                pass();
            break;
        case LBSOPCODE_DESTAGER_ENABLE:
            // No pass here: the next one comes with a time-out or a request.
            disabled = 0;
            (void)LbsNotifyMonitor(d, d.links.pConsumer, LBSOPCODE_DESTAGER_ENABLED);
            break;
        case LBSOPCODE_DESTAGER_DISABLE:
            disabled = 1;
            (void)LbsNotifyMonitor(d, d.links.pConsumer, LBSOPCODE_DISABLED_DESTAGER);
            break;
        default: break;
        }
    }
    // A failed endpoint leaves no requester to answer, so the abort goes to the consumer; a
    // requested end answers on the session saved with the shutdown.
    const ULONG result = failed ? LbsTerminateDestager(d, d.links.pConsumer, LBSOPCODE_ABORT)
                                : LbsTerminateDestager(d, session, LBSOPCODE_SHUTDOWN);
    LBSTermTrace();
    CmnTermLog();
    return static_cast<int>(result);
}
