// KQZOLBPU ServerName: the object server's purger. It joins the monitor
// through the start handshake and then, on its endpoint "<server>PURGER",
// makes a purge pass for each request for room (10015), each start-now
// (10024) and each time-out of its wait, reporting enabled, disabled and
// active to the monitor's consumer. A parent that dies takes the purger with
// it (the parent watch).
#include "kqzolbpu.h"

#include "kqzolbde.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_sem.h"
#include "kqzlbco.h"
#include "kqzlbproc.h"
#include "kqzlbtrace.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Drives the purger from one receive loop: main opens the links, waits on the endpoint with a
// time-out, decodes what arrives, and then either changes a flag or makes a pass. The flags
// shutdown, disabled and limit live in main and go to each pass by pointer, so what a pass learns
// while it polls the endpoint still holds in the loop afterwards. A failed start and both ways out
// of the loop go through LbsTerminatePurger, even when only some of the links were opened.
constexpr char kTraceLetter = 'U';
constexpr size_t kServerMost = 35;
constexpr uint16_t kBadCommand = 9874;
constexpr ULONG kPrbStop = 9851, kPrbStarted = 9807;
constexpr ULONG kFirstWait = 60000;

struct Purger {
    LBS_CHILD_LINKS links;
    ISOSESSION *pDestager = nullptr;
    ULONG hwndMonitor = 0;
};

void Report(ULONG msg, ULONG severity, const char *a = nullptr, const char *b = nullptr)
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a, b);
}

// The order matters: the child links give the connection that the destager session and the join
// both use, and the join fills in the control block tested last. A failure returns at once without
// undoing anything; main then calls LbsTerminatePurger.
uint16_t LbsInitializePurger(Purger &p)
{
    LBS_CHILD_LINKS &l = p.links;
    if (uint16_t rc = LbsOpenChildLinks(l, true))
        return rc;
    // The destager's endpoint is registered before the purger starts.
    if (LbsIsoInitClient((l.server + LBS_DESTAGER_NAME).c_str(), l.pConn, &p.pDestager) != 0) {
        p.pDestager = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    PID parent = 0;
    if (APIRET rc = LbsJoinParent(l.pConn, l.server.c_str(), l.szName, 0, &l.pControl, &parent, &p.hwndMonitor))
        return static_cast<uint16_t>(rc);
    // A pass uses the staging record without testing it for null, so a control block without one
    // has to stop the start here.
    if (!LbsStaging(l.pControl))
        return LBS_RC_INTERNAL;
    Report(kPrbStarted, 2, "0", l.szName);
    return 0;
}

ULONG LbsTerminatePurger(Purger &p, HISO session, uint16_t opcode)
{
    ULONG failed = 0;
    Report(kPrbStop, 2, p.links.szName);
    if (p.pDestager && LbsIsoEndClient(p.links.pConn, p.pDestager) != 0)
        ++failed;
    // The session is ended before the child links close, because ending it needs their connection.
    // A failure is only counted and handed on, so the rest is still closed.
    p.pDestager = nullptr;
    return LbsCloseChildLinks(p.links, session, opcode, failed);
}

// The next wait: the purger interval, read anew each time; none without one.
ULONG NextWait(const LBS_CONTROL *c)
{
    // The sign is tested before the cast, which would turn an interval of -1 into 65535 minutes.
    return c->sPurgeInterval > 0 ? LbsPassWait(LbsMinutesToMilliseconds(static_cast<uint16_t>(c->sPurgeInterval)))
                                 : SEM_INDEFINITE_WAIT;
}

} // namespace

int main(int argc, char **argv)
{
    CmnInitLog(CMN_TRACE_KIND_SERVER, "KQZOLBPU");
    if (argc < 2 || !argv[1][0])
        return kBadCommand;
    Purger p;
    std::snprintf(p.links.szName, sizeof p.links.szName, "%s", LBS_PURGER_NAME);
    p.links.server.assign(argv[1], strnlen(argv[1], kServerMost));
    if (uint16_t rc = LbsInitializePurger(p)) {
        LbsTerminatePurger(p, nullptr, LBSOPCODE_ABORT);
        CmnTermLog();
        return rc;
    }
    LBSInitTrace(kTraceLetter);
    const LBS_PURGER_LINKS links{p.links.pEndpoint, p.pDestager, p.hwndMonitor};
    ULONG wait = LbsPassWait(kFirstWait);
    // limit outlives a pass on purpose: once the start percentage was reached, later passes go on
    // purging below it until one reaches the stop.
    ULONG shutdown = 0, disabled = 0, limit = 0;
    HISO session = nullptr;
    bool failed = false;
    // The requester is a copy that the pass may clear or replace. After a shutdown it holds the
    // sender of the shutdown, which is kept for the closing message, and no further state is
    // reported.
    auto pass = [&](uint32_t needed, HISO requester) {
        (void)LbsNotifyProcess(p.links.pConsumer, "", LBSOPCODE_PURGER_ACTIVE);
        LbsPurgeStagedObjects(&links, p.links.pControl, needed, &shutdown, &disabled, &requester, &limit);
        if (shutdown) {
            session = requester;
            return;
        }
        (void)LbsNotifyProcess(p.links.pConsumer, "", disabled ? LBSOPCODE_PURGER_DISABLED : LBSOPCODE_PURGER_ENABLED);
    };
    while (!shutdown) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const uint16_t rc = LbsIsoReceive(p.links.pEndpoint, &msg, &cb, wait, &from);
        wait = NextWait(p.links.pControl);
        if (rc == LBS_ISO_TIMEOUT) {
            if (!disabled)
                pass(0, nullptr);
            continue;
        }
        if (rc == ISO_RC_CLIENT_LOST) {
            // A partner that died (a purger, a processor) ends its session,
            // not this endpoint.
            if (msg)
                (void)LbsIsoDeallocateMsg(p.links.pEndpoint, msg);
            continue;
        }
        if (rc != 0 || !msg) {
            failed = true;
            break;
        }
        if (LbsTakeSessionNotice(p.links.pEndpoint, msg, cb))
            continue;
        LBS_CTLFIELDS f{};
        // A message that cannot be decoded gets opcode 0, which falls to the default case: it is
        // ignored but still released below.
        const uint16_t opcode = LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR ? f.usOpcode : uint16_t{0};
        // Keeps the later cast to 32 bits in range, since converting a double outside it is
        // undefined. A size of 65536 passes; -1, 5e9 and a NaN all become 0.
        const double needed = f.dSize > 0 && f.dSize < 4294967295.0 ? f.dSize : 0.0;
        switch (opcode) {
        case LBSOPCODE_SHUTDOWN:
            shutdown = 1;
            session = from;
            break;
        // Starting now also lifts an earlier disable, and the pass answers the sender as it would
        // a processor asking for room.
        case LBSOPCODE_PURGER_START:
            disabled = 0;
            pass(static_cast<uint32_t>(needed), from);
            break;
        case LBSOPCODE_PURGE:
            if (disabled) // nothing freed, but never left waiting
                (void)LbsNotifyProcess(from, p.links.szName, LBSOPCODE_PURGE);
            else
                pass(static_cast<uint32_t>(needed), from);
            break;
        case LBSOPCODE_PURGER_ENABLE:
            disabled = 0;
            (void)LbsNotifyProcess(p.links.pConsumer, "", LBSOPCODE_PURGER_ENABLED);
            break;
        case LBSOPCODE_PURGER_DISABLE:
            disabled = 1;
            (void)LbsNotifyProcess(p.links.pConsumer, "", LBSOPCODE_PURGER_DISABLED);
            break;
        default: break;
        }
        // The breaks above leave only the switch, so a shutdown message is released here too
        // before the loop ends.
        if (LbsIsoDeallocateMsg(p.links.pEndpoint, msg) != 0) {
            failed = true;
            break;
        }
    }
    const ULONG result = failed ? LbsTerminatePurger(p, p.links.pConsumer, LBSOPCODE_ABORT)
                                : LbsTerminatePurger(p, session, LBSOPCODE_SHUTDOWN);
    LBSTermTrace();
    CmnTermLog();
    return static_cast<int>(result);
}
