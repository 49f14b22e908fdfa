// The migrator's start-up, its end and the timer's event handler
// (kqzolbmg.h). The links it shares with the destager and the purger (level
// word, problem reports, connection, consumer session, control block) are
// opened and closed by their common helpers.
#include "kqzolbmg.h"

#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbproc.h"
#include "kqzlbtrace.h"
#include "kqzmigsched.h"
#include "kqzolbpu.h"
#include "kqzprb.h"
#include "kqztrace.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr ULONG kPrbStop = 9851, kPrbComponent = 9801, kPrbStarted = 9807, kPrbMounter = 9845;
constexpr ULONG kSevInfo = 2, kSevDone = 4;

void Report(ULONG msg, ULONG severity, const char *a = nullptr, const char *b = nullptr)
{
    UtlPrbMsg(msg, severity, nullptr, __FILE__, __LINE__, 0, nullptr, a, b);
}

void Trace(const char *function, APIRET rc, const char *text)
{
    CmnLogFunc(CMN_COMP_OBJSERVER, function, CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, rc, "%s", text);
}

// The handler's own connection and its session to the migrator's endpoint:
// set on the main thread before the first event is scheduled, used by the
// timer's thread, cleared after the timer is gone.
std::mutex gHandlerLock;
ISOCONNECTION *gHandlerConn = nullptr;
ISOSESSION *gHandlerSession = nullptr;

uint16_t AttachMounter(LBS_MIGRATOR &m)
{
    if (MntSetServerName(m.links.server.c_str()) != 0 || LbsAllocateMounterSharedMem(&m.pArea) != NO_ERROR ||
        !m.pArea) {
        m.pArea = nullptr;
        return LBS_RC_NO_MEMORY;
    }
    MNT_RESULT result{};
    result.ulSize = MNT_RESULT_SIZE;
    const uint16_t rc = MntInitSecondary(m.pArea, &result);
    char code[16];
    std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(rc));
    Report(kPrbMounter, rc ? 3 : kSevInfo, code, m.links.szName);
    if (rc != 0)
        return LBS_RC_INTERNAL;
    m.fMounter = true;
    return 0;
}

// The handler's session to the migrator's own endpoint is accepted by that
// endpoint's receive, so this thread serves the endpoint while another one
// opens the session. Nobody else knows the endpoint before the handshake:
// whatever the receive hands over is a session notice.
void OpenHandlerSession(ISOSERVER *endpoint, LBS_EVENT &event)
{
    constexpr ULONG kServeSlice = 50; // ms between looks at the opener
    std::atomic<bool> opened{false};
    std::thread opener([&] {
        LbsEventHandler(0, &event);
        opened = true;
    });
    while (!opened) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (LbsIsoReceive(endpoint, &msg, &cb, kServeSlice, &from) == 0 && msg &&
            !LbsTakeSessionNotice(endpoint, msg, cb))
            (void)LbsIsoDeallocateMsg(endpoint, msg);
    }
    opener.join();
}

} // namespace

uint16_t LbsNotifyMonitor(const char *pszText, HISO hSession, uint16_t usOpcode)
{
    const uint16_t rc = LbsNotifyProcess(hSession, pszText, usOpcode);
    if (rc == LBS_RC_NO_MEMORY)
        Trace("LbsNotifyMonitor", rc, "LbsIsoAllocateMsg error, Insufficient Memory");
    return rc;
}

void LbsEventHandler(ULONG ulEventId, LBS_EVENT *pEvent)
{
    (void)ulEventId;
    if (!pEvent)
        return;
    switch (pEvent->bType) {
    case EVENT_INITIALIZE: {
        const std::string own = std::string(pEvent->szServer) + pEvent->szProcess;
        std::lock_guard lock(gHandlerLock);
        ISOCONNECTION *conn = nullptr;
        if (uint16_t rc = LbsIsoConnect((own + LBS_EVENTHANDLER).c_str(), &conn)) {
            pEvent->sResult = static_cast<int16_t>(rc);
            return;
        }
        gHandlerConn = conn;
        ISOSESSION *session = nullptr;
        if (uint16_t rc = LbsIsoInitClient(own.c_str(), conn, &session)) {
            pEvent->sResult = static_cast<int16_t>(rc);
            return;
        }
        gHandlerSession = session;
        pEvent->sResult = 0;
        return;
    }
    case EVENT_NOTIFY: {
        std::lock_guard lock(gHandlerLock);
        // After the end there is no session: the event is dropped.
        if (!gHandlerSession || LbsNotifyProcess(gHandlerSession, "", LBSOPCODE_MIGRATE) != 0)
            Trace("LbsEventHandler", LBS_RC_NO_MEMORY, "LbsIsoAllocateMsg failed, could not start migration");
        return;
    }
    case EVENT_TERMINATE: {
        std::lock_guard lock(gHandlerLock);
        int16_t failed = 0;
        // The migrator's loop no longer serves its endpoint, so nobody would
        // acknowledge a plain end of the session.
        if (gHandlerSession && IsoDeferredEndClient(gHandlerConn, gHandlerSession, 0) != NO_ERROR)
            ++failed;
        if (gHandlerConn && LbsIsoDisconnect(gHandlerConn) != 0)
            ++failed;
        gHandlerSession = nullptr;
        gHandlerConn = nullptr;
        pEvent->sResult = failed;
        return;
    }
    default: return;
    }
}

uint16_t LbsScheduleTimerEvent(kqz::mig::MigrationTimer &timer, uint32_t ulMilliseconds)
{
    const uint16_t rc = timer.Schedule(ulMilliseconds);
    if (rc != 0)
        Trace("LbsScheduleTimerEvent", rc, "the timer event could not be scheduled");
    return rc;
}

uint16_t LbsScheduleMigrationEvent(kqz::mig::MigrationTimer &timer, const LBS_SCHEDULE *pSchedule, int16_t *psDay)
{
    if (!pSchedule || !psDay)
        return LBS_RC_NULL_ARGUMENT;
    return kqz::mig::ScheduleMigrationEvent(pSchedule, *psDay,
                                            [&](uint32_t ms) { return LbsScheduleTimerEvent(timer, ms); });
}

uint16_t LbsInitializeMigrator(const char *pszServer, const char *pszUserId, const char *pszPassword,
                               const char *pszProcess, LBS_MIGRATOR *pRecord)
{
    if (!pszServer || !*pszServer || !pRecord || !pszProcess)
        return LBS_RC_NULL_ARGUMENT;
    LBS_MIGRATOR &m = *pRecord;
    LBS_CHILD_LINKS &l = m.links;
    std::snprintf(l.szName, sizeof l.szName, "%s", pszProcess);
    l.server = pszServer;
    if (uint16_t rc = LbsOpenChildLinks(l, false))
        return rc;
    // The staging copy hands its requests for room to the purger.
    if (LbsIsoInitClient((l.server + LBS_PURGER_NAME).c_str(), l.pConn, &m.pPurger) != 0) {
        m.pPurger = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    if (int16_t rc = LbsStartUsingDB(l.server.c_str(), pszUserId, pszPassword))
        return static_cast<uint16_t>(rc);
    m.fDatabase = true;
    if (LbsIsoInitServer((l.server + l.szName).c_str(), l.pConn, &l.pEndpoint) != 0) {
        l.pEndpoint = nullptr;
        return LBS_RC_ISO_FAILED;
    }
    if (uint16_t rc = AttachMounter(m))
        return rc;
    m.timer = std::make_unique<kqz::mig::MigrationTimer>([](ULONG id) {
        LBS_EVENT event{};
        event.bType = EVENT_NOTIFY;
        LbsEventHandler(id, &event);
    });
    if (m.timer->Create() != 0)
        return LBS_RC_INTERNAL;
    LBS_EVENT event{};
    event.bType = EVENT_INITIALIZE;
    std::snprintf(event.szServer, sizeof event.szServer, "%s", l.server.c_str());
    std::snprintf(event.szProcess, sizeof event.szProcess, "%s", l.szName);
    OpenHandlerSession(l.pEndpoint, event);
    if (event.sResult != 0)
        return static_cast<uint16_t>(event.sResult);
    PID monitor = 0;
    ULONG window = 0;
    if (APIRET rc = LbsJoinParent(l.pConn, l.server.c_str(), l.szName, 0, &l.pControl, &monitor, &window))
        return static_cast<uint16_t>(rc);
    m.pidMonitor = monitor;
    m.hwndMonitor = window;
    Report(kPrbStarted, kSevInfo, "0", l.szName);
    return 0;
}

ULONG LbsTerminateMigrator(LBS_MIGRATOR *pRecord, HISO hReply, uint16_t usOpcode)
{
    if (!pRecord)
        return 1;
    LBS_MIGRATOR &m = *pRecord;
    ULONG failed = 0;
    Report(kPrbStop, kSevInfo, m.links.szName);
    Report(kPrbComponent, kSevDone);
    if (m.fDatabase && LbsStopUsingDB() != 0)
        ++failed;
    m.fDatabase = false;
    if (m.timer) {
        // No event may fire on the session the handler is about to close.
        m.timer->Destroy();
        LBS_EVENT event{};
        event.bType = EVENT_TERMINATE;
        LbsEventHandler(0, &event);
        failed += static_cast<ULONG>(event.sResult);
        m.timer.reset();
    }
    if (m.pArea) {
        MNT_RESULT result{};
        result.ulSize = MNT_RESULT_SIZE;
        if (m.fMounter && MntFreeMounter(&result) != 0)
            ++failed;
        if (LbsFreeMounterSharedMem(m.pArea) != NO_ERROR)
            ++failed;
        m.pArea = nullptr;
        m.fMounter = false;
    }
    if (m.pPurger && LbsIsoEndClient(m.links.pConn, m.pPurger) != 0)
        ++failed;
    m.pPurger = nullptr;
    return LbsCloseChildLinks(m.links, hReply, usOpcode, failed);
}
