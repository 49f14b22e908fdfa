/*
 * The migrator's timer: one thread that, when an event falls due, hands the
 * main thread a migrate message through the sink (the event handler's
 * session to the migrator's own endpoint). Passes therefore never overlap:
 * the timer thread only sends.
 *
 * One event is pending at a time: scheduling supersedes the event still
 * pending, which then calls nothing. A start-now arms its event while the
 * window's event waits, and every pass arms the next; without that, each
 * start-now would add a chain of passes that runs on beside the first.
 *
 * Destroying the timer drops the events not yet due and lets a sink call that
 * is running finish first, so the owner ends the timer before it closes the
 * session the sink sends on, and no event ever reaches a closing session.
 */
#ifndef KQZ_MIGTIMER_H
#define KQZ_MIGTIMER_H

#include "kqztim.h"

#include <cstdint>
#include <functional>
#include <mutex>

namespace kqz::mig {

class MigrationTimer {
public:
    using Sink = std::function<void(ULONG idEvent)>; // the id Schedule gave the event

    explicit MigrationTimer(Sink sink) : sink_(std::move(sink)) {}
    ~MigrationTimer() { Destroy(); }
    MigrationTimer(const MigrationTimer &) = delete;
    MigrationTimer &operator=(const MigrationTimer &) = delete;

    // 0, or LBS_RC_INTERNAL when the timer's thread cannot be had.
    uint16_t Create();

    // One call of the sink after milliseconds (0: at once), in place of the
    // event still pending: 0, or the timer's code (6 before Create or after
    // Destroy). *pidEvent (when given) receives the event's id.
    uint16_t Schedule(uint32_t milliseconds, ULONG *pidEvent = nullptr);

    // Ends the timer; the sink is not called after this returns.
    void Destroy();

private:
    static void Fire(ULONG idEvent, void *data);

    Sink sink_;
    HTIMER timer_ = nullptr;
    std::mutex latestLock_;
    ULONG latest_ = 0; // the id of the one event that may call the sink
};

} // namespace kqz::mig

#endif
