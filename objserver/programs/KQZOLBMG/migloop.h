/*
 * The migrator's event loop as a state machine: what each receive time-out
 * and each control message asks the program to do, in order. The program
 * owns the sessions, the timer and the passes; this class owns only the
 * loop's state (receive time-out, disabled and shutdown flags), so every
 * path of the loop can be checked without a server.
 *
 * The first minute: the migration event is scheduled once, by whichever
 * comes first of the first receive's time-out, an enable and a start-now;
 * from then on the loop waits without limit and the timer drives it. A
 * migrator disabled when its first minute runs out schedules the event on
 * its next enable or start-now, so it is never left without a schedule.
 *
 * A replaced pass interval stands for the wait between two passes of an open
 * window (the migration interval, or the rest of the window with an interval
 * of 0), so that tests see a pass follow a pass without waiting minutes; the
 * windows themselves are never shortened.
 */
#ifndef KQZ_MIGLOOP_H
#define KQZ_MIGLOOP_H

#include "kqzlbproc.h"
#include "kqzmigsched.h"

#include <cstdint>
#include <vector>

#define LBSOPCODE_ENABLED_MIGRATOR  10065u
#define LBSOPCODE_DISABLED_MIGRATOR 10066u
#define LBSOPCODE_ACTIVE_MIGRATOR   10067u

namespace kqz::mig {

constexpr int32_t kFirstWait = 60000; // ms: the first receive's time-out
constexpr int32_t kWaitForever = -1;
constexpr uint32_t kStartNowDelay = 100; // ms: start-now runs its pass this soon

// One thing the program does for the loop.
struct Step {
    enum Kind {
        ScheduleWindow, // set up the next migration event (a new migration day)
        NewCycle,       // forget the cycle's unavailable volumes and write errors
        ArmTimer,       // one timer event after value milliseconds
        Report,         // status report value on the consumer session
        RunPass,        // one migration pass
    };
    Kind kind;
    uint32_t value;
    bool operator==(const Step &) const = default;
};

using Steps = std::vector<Step>;

class MigratorLoop {
public:
    int32_t ReceiveTimeout() const { return timeout_; }
    bool Disabled() const { return disabled_; }
    bool ShutdownRequested() const { return shutdown_; }

    // The receive timed out (only the first one can).
    Steps OnTimeout();

    // A control message; unknown opcodes ask for nothing. For 10018 the
    // program runs the pass when asked and then calls AfterMigrate.
    Steps OnMessage(uint16_t opcode);

    // A pass polls the endpoint between candidates: a disable or shutdown it
    // takes goes through here.
    void Disable() { disabled_ = true; }
    void RequestShutdown() { shutdown_ = true; }

    // The rest of a 10018, with what the schedule says now (NextAfterPass).
    Steps AfterMigrate(const AfterPass &next);

    // Milliseconds between two passes of an open window in place of the
    // schedule's delay; 0 keeps the schedule's.
    void ReplacePassInterval(uint32_t milliseconds) { passInterval_ = milliseconds; }

private:
    // Schedules the first migration event unless that was done.
    void ScheduleFirst(Steps &steps);

    int32_t timeout_ = kFirstWait;
    bool scheduled_ = false;
    bool disabled_ = false;
    bool shutdown_ = false;
    bool passRan_ = false;
    uint32_t passInterval_ = 0;
};

} // namespace kqz::mig

#endif
