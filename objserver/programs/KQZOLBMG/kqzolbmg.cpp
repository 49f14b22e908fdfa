// KQZOLBMG ServerName UserId Password: the object server's migrator
// (kqzolbmg.h). It walks the catalogue in the weekly migration windows
// (kqzmigsched.h) and moves due document parts on through their management
// classes (migpass.h).
//
// The argument count is checked before anything else is touched, so a bad
// start leaves no trace of a process that never joined the server; its
// message goes to standard output, where the monitor's session log keeps it.
//
// What the loop does next is MigratorLoop's choice (migloop.h); this file carries it
// out: the schedule, the timer, the reports and the passes.
#include "kqzolbmg.h"

#include "kqzlbco.h"
#include "kqzlbproc.h"
#include "kqzlbtrace.h"
#include "kqzmigsched.h"
#include "migdispatch.h"
#include "migloop.h"
#include "migpass.h"
#include "migvolumes.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqztrace.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kArguments = 4; // the program, the server, the user id, the password
constexpr int kBadCommand = 9874;
constexpr size_t kServerMost = 35;
constexpr char kTraceLetter = 'M';

void Trace(const char *function, APIRET rc, const char *text)
{
    CmnLogFunc(CMN_COMP_OBJSERVER, function, CMN_TRACE_ERROR, 0, __FILE__, __LINE__, nullptr, rc, "%s", text);
}

void TraceData(const char *text)
{
    if (lLBSTrace)
        XLBSTrace(LBS_TRACE_DATA, text, 0);
}

// What one running migrator holds beside its record.
struct Running {
    LBS_MIGRATOR &m;
    kqz::mig::MigratorLoop loop;
    kqz::mig::CycleVolumes volumes;
    int16_t day = 0; // the migration day of the cycle
    HISO reply = nullptr;

    uint16_t Report(uint32_t opcode) { return LbsNotifyMonitor("", m.links.pConsumer, static_cast<uint16_t>(opcode)); }

    void Pass()
    {
        const kqz::mig::MigrationActions actions = kqz::mig::MigratorActions(m, volumes);
        kqz::mig::MigrationPass pass;
        pass.control = m.links.pControl;
        pass.pidMonitor = m.pidMonitor;
        pass.hwndMonitor = m.hwndMonitor;
        pass.endpoint = m.links.pEndpoint;
        pass.day = day;
        pass.actions = &actions;
        ULONG shutdown = 0, disabled = loop.Disabled() ? 1 : 0;
        HISO from = nullptr;
        (void)LbsPerformMigrations(pass, &shutdown, &disabled, &from);
        if (shutdown) {
            loop.RequestShutdown();
            reply = from;
        }
        if (disabled)
            loop.Disable();
    }

    void Run(const kqz::mig::Steps &steps)
    {
        using kqz::mig::Step;
        for (const Step &s : steps) {
            switch (s.kind) {
            case Step::ScheduleWindow:
                (void)LbsScheduleMigrationEvent(*m.timer, m.links.pControl->migSchedule, &day);
                break;
            case Step::NewCycle: volumes.NewCycle(); break;
            case Step::ArmTimer: (void)LbsScheduleTimerEvent(*m.timer, s.value); break;
            case Step::Report: (void)Report(s.value); break;
            case Step::RunPass: Pass(); break;
            }
        }
    }

    // What follows a 10018: with the time unreadable the cycle counts as
    // run out, as the window check takes it.
    kqz::mig::AfterPass Next() const
    {
        kqz::mig::WeekTime now{};
        if (kqz::mig::ReadLocalWeekTime(now) != 0)
            return {true, 0};
        return kqz::mig::NextAfterPass(m.links.pControl->migSchedule, m.links.pControl->sMigrateInterval,
                                       static_cast<uint16_t>(day), now);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < kArguments) {
        std::printf("Invalid number of parameters to migrator-%d should be %d\n", argc, kArguments);
        std::fflush(stdout);
        return kBadCommand;
    }
    CmnInitLog(CMN_TRACE_KIND_SERVER, "KQZOLBMG");
    LBS_MIGRATOR m;
    const std::string server(argv[1], strnlen(argv[1], kServerMost));
    if (uint16_t rc = LbsInitializeMigrator(server.c_str(), argv[2], argv[3], LBS_MIGRATOR_NAME, &m)) {
        Trace("main", rc, "LbsInitializeMigrator failed");
        (void)LbsTerminateMigrator(&m, nullptr, LBSOPCODE_ABORT);
        CmnTermLog();
        return rc;
    }
    LbsSeedRandom(0);
    LBSInitTrace(kTraceLetter);

    Running r{m, {}, {}, 0, nullptr};
    r.loop.ReplacePassInterval(LbsWaitSetting(LBS_MIG_INTERVAL_ENV, 0));
    bool failed = false;
    while (!r.loop.ShutdownRequested()) {
        const int32_t timeout = r.loop.ReceiveTimeout();
        const ULONG wait =
            timeout == kqz::mig::kWaitForever ? SEM_INDEFINITE_WAIT : LbsPassWait(static_cast<ULONG>(timeout));
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const uint16_t rc = LbsIsoReceive(m.links.pEndpoint, &msg, &cb, wait, &from);
        if (rc == LBS_ISO_TIMEOUT) {
            r.Run(r.loop.OnTimeout());
            continue;
        }
        if (rc == ISO_RC_CLIENT_LOST) {
            // A partner that died ends its session, not this endpoint.
            if (msg)
                (void)LbsIsoDeallocateMsg(m.links.pEndpoint, msg);
            continue;
        }
        if (rc != 0 || !msg) {
            Trace("main", rc, " a receive error occurred, shutdown abnormally ");
            failed = true;
            break;
        }
        if (LbsTakeSessionNotice(m.links.pEndpoint, msg, cb))
            continue;
        LBS_CTLFIELDS f{};
        const uint16_t opcode = LbsDecodeCtlMsg(msg, cb, &f) == NO_ERROR ? f.usOpcode : uint16_t{0};
        (void)LbsIsoDeallocateMsg(m.links.pEndpoint, msg);
        if (opcode == LBSOPCODE_SHUTDOWN)
            r.reply = from;
        if (opcode == LBSOPCODE_MIGRATE && r.loop.Disabled())
            TraceData("migration event while disabled: no pass, the next event is set up");
        r.Run(r.loop.OnMessage(opcode));
        if (opcode == LBSOPCODE_MIGRATE)
            r.Run(r.loop.AfterMigrate(r.Next()));
    }
    const ULONG result = failed ? LbsTerminateMigrator(&m, m.links.pConsumer, LBSOPCODE_ABORT)
                                : LbsTerminateMigrator(&m, r.reply, LBSOPCODE_SHUTDOWN);
    LBSTermTrace();
    CmnTermLog();
    return static_cast<int>(result);
}
