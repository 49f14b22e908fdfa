// The migrator's event loop: scripts of time-outs, control messages, what a
// pass's poll takes and what the schedule says after a pass, each event with
// the steps the loop must ask for.
#include "migloop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kqz::mig;

namespace {

// One step of a script. The kind picks the MigratorLoop call to make; opcode is read only for
// Message and next only for After, so the helpers below leave the others zero. The expected steps
// are compared after every kind, in order.
struct Event {
    enum Kind { Timeout, Message, PollDisable, PollShutdown, After } kind;
    uint16_t opcode = 0;
    AfterPass next{};
    Steps expected;
};

Event OnTimeout(Steps s)
{
    return {Event::Timeout, 0, {}, std::move(s)};
}

Event On(uint16_t opcode, Steps s)
{
    return {Event::Message, opcode, {}, std::move(s)};
}

// Expects no steps, because the calls these kinds lead to return none. Their effect shows in the
// After event that follows and in the script's end flags.
Event PollTakes(Event::Kind k)
{
    return {k, 0, {}, {}};
}

Event After(AfterPass next, Steps s)
{
    return {Event::After, 0, next, std::move(s)};
}

// Steps that need no value carry 0, matching what the loop must return, since whole steps are
// compared.
const Step kSchedule{Step::ScheduleWindow, 0};
const Step kNewCycle{Step::NewCycle, 0};
const Step kPass{Step::RunPass, 0};
// A start-now runs no pass itself: it only arms this timer, and the pass step comes with a later
// LBSOPCODE_MIGRATE.
const Step kSoon{Step::ArmTimer, kStartNowDelay};
const Step kEnabled{Step::Report, LBSOPCODE_ENABLED_MIGRATOR};
const Step kDisabled{Step::Report, LBSOPCODE_DISABLED_MIGRATOR};
const Step kActive{Step::Report, LBSOPCODE_ACTIVE_MIGRATOR};
// The first member says the window has run out, which leads to a new cycle and a new schedule;
// otherwise the second is the minutes until the next pass.
const AfterPass kRunOut{true, 0};
const AfterPass kOpenFor15{false, 15};
constexpr uint32_t kReplacedInterval = 250;
const Step kReplaced{Step::ArmTimer, kReplacedInterval};

// An ArmTimer step counts in milliseconds while the schedule answers in minutes, so kOpenFor15
// must lead to Timer(15), a value of 15 * kMillisecondsPerMinute.
Step Timer(uint32_t minutes)
{
    return {Step::ArmTimer, minutes * kMillisecondsPerMinute};
}

// The events run in order on one loop, so what an event must ask for depends on those before it.
struct Script {
    const char *what;
    std::vector<Event> events;
    bool disabledAtEnd;
    bool shutdownAtEnd;
    uint32_t passInterval = 0; // ms replacing the delay between passes (0: none)
};

// Writes each step as kind:value, with the kind as its enumerator's number; no steps give an empty
// text.
std::string Show(const Steps &steps)
{
    std::string text;
    for (const Step &s : steps)
        text += std::to_string(s.kind) + ":" + std::to_string(s.value) + " ";
    return text;
}

TEST(MigratorLoop, EachEventAsksForItsSteps)
{
    // An After that follows a real pass reports enabled or disabled first; one that follows a
    // migrate taken while disabled reports nothing and only keeps the schedule going. Scheduling
    // is owed once: in the script disabled before the time-out, the time-out asks for nothing, the
    // first enable then gives kSchedule and kEnabled, and the second only kEnabled. After a
    // shutdown taken during a pass, a run-out window still gets its report but neither a new cycle
    // nor a schedule.
    const Script scripts[] = {
        {"the first minute runs out: the event is scheduled once",
         {OnTimeout({kSchedule}), On(LBSOPCODE_MIGRATOR_EVENT, {kEnabled}), On(LBSOPCODE_MIGRATOR_START, {kSoon})},
         false,
         false},
        {"an enable in the first minute schedules at once, later ones do not",
         {On(LBSOPCODE_MIGRATOR_EVENT, {kSchedule, kEnabled}), On(LBSOPCODE_MIGRATOR_EVENT, {kEnabled}),
          On(LBSOPCODE_MIGRATOR_START, {kSoon})},
         false,
         false},
        {"a start-now in the first minute schedules at once and runs a pass soon",
         {On(LBSOPCODE_MIGRATOR_START, {kSchedule, kSoon}), On(LBSOPCODE_MIGRATE, {kActive, kPass}),
          After(kOpenFor15, {kEnabled, Timer(15)})},
         false,
         false},
        {"a start-now while disabled enables and runs a pass",
         {OnTimeout({kSchedule}), On(LBSOPCODE_MIGRATOR_DISABLE, {kDisabled}), On(LBSOPCODE_MIGRATOR_START, {kSoon}),
          On(LBSOPCODE_MIGRATE, {kActive, kPass}), After(kRunOut, {kEnabled, kNewCycle, kSchedule})},
         false,
         false},
        {"while disabled a migrate runs no pass but keeps the schedule going",
         {OnTimeout({kSchedule}), On(LBSOPCODE_MIGRATOR_DISABLE, {kDisabled}), On(LBSOPCODE_MIGRATE, {}),
          After(kOpenFor15, {Timer(15)}), On(LBSOPCODE_MIGRATE, {}), After(kRunOut, {kNewCycle, kSchedule})},
         true,
         false},
        {"disabled when the first minute runs out: the next enable schedules",
         {On(LBSOPCODE_MIGRATOR_DISABLE, {kDisabled}), OnTimeout({}),
          On(LBSOPCODE_MIGRATOR_EVENT, {kSchedule, kEnabled}), On(LBSOPCODE_MIGRATOR_EVENT, {kEnabled})},
         false,
         false},
        {"a disable taken by the pass's poll is reported after the pass",
         {OnTimeout({kSchedule}), On(LBSOPCODE_MIGRATE, {kActive, kPass}), PollTakes(Event::PollDisable),
          After(kOpenFor15, {kDisabled, Timer(15)})},
         true,
         false},
        {"a shutdown taken by the pass's poll schedules nothing more",
         {OnTimeout({kSchedule}), On(LBSOPCODE_MIGRATE, {kActive, kPass}), PollTakes(Event::PollShutdown),
          After(kRunOut, {kEnabled})},
         false,
         true},
        {"a shutdown message ends the loop; unknown opcodes ask for nothing",
         {On(LBSOPCODE_PURGER_START, {}), On(LBSOPCODE_DESTAGE_NOW, {}), On(LBSOPCODE_SHUTDOWN, {})},
         false,
         true},
        {"a migrate in the first minute sets up the window's event; an enable after it sets up no second one",
         {On(LBSOPCODE_MIGRATOR_DISABLE, {kDisabled}), On(LBSOPCODE_MIGRATE, {}),
          After(kRunOut, {kNewCycle, kSchedule}), On(LBSOPCODE_MIGRATOR_EVENT, {kEnabled}),
          On(LBSOPCODE_MIGRATOR_START, {kSoon}), OnTimeout({})},
         false,
         false},
        {"a replaced interval stands between the passes of an open window, enabled or not; a run-out window "
         "still starts a new cycle",
         {OnTimeout({kSchedule}), On(LBSOPCODE_MIGRATE, {kActive, kPass}), After(kOpenFor15, {kEnabled, kReplaced}),
          On(LBSOPCODE_MIGRATOR_DISABLE, {kDisabled}), On(LBSOPCODE_MIGRATE, {}), After(kOpenFor15, {kReplaced}),
          On(LBSOPCODE_MIGRATE, {}), After(kRunOut, {kNewCycle, kSchedule}), On(LBSOPCODE_MIGRATOR_START, {kSoon})},
         false,
         false,
         kReplacedInterval},
    };
    for (const Script &s : scripts) {
        SCOPED_TRACE(s.what);
        MigratorLoop loop;
        // Called with 0 too, which must leave the schedule's own delay in place: those scripts
        // still expect Timer(15).
        loop.ReplacePassInterval(s.passInterval);
        // Checked after the interval is set, so a replaced interval must not shorten the first
        // wait.
        EXPECT_EQ(loop.ReceiveTimeout(), kFirstWait);
        int n = 0;
        for (const Event &e : s.events) {
            SCOPED_TRACE("event " + std::to_string(n++));
            // Stays empty for the two poll kinds, which matches their empty expectation.
            Steps got;
            switch (e.kind) {
            case Event::Timeout: got = loop.OnTimeout(); break;
            case Event::Message: got = loop.OnMessage(e.opcode); break;
            // Stands for a disable that arrives while a pass is running, so scripts place it
            // between the migrate message and its After.
            case Event::PollDisable: loop.Disable(); break;
            case Event::PollShutdown: loop.RequestShutdown(); break;
            case Event::After: got = loop.AfterMigrate(e.next); break;
            }
            EXPECT_EQ(got, e.expected) << "got " << Show(got) << " wanted " << Show(e.expected);
        }
        EXPECT_EQ(loop.Disabled(), s.disabledAtEnd);
        EXPECT_EQ(loop.ShutdownRequested(), s.shutdownAtEnd);
    }
}

TEST(MigratorLoop, TheFirstMinuteEndsWithTheFirstScheduleOrTimeOut)
{
    // The wait expected after one message to a new loop. Enable and start-now schedule at once, so
    // no time-out is needed any more; a disable or a migrate leaves the first wait running.
    const struct {
        const char *what;
        uint16_t opcode;
        int32_t timeout;
    } cases[] = {
        {"enable", LBSOPCODE_MIGRATOR_EVENT, kWaitForever},
        {"start-now", LBSOPCODE_MIGRATOR_START, kWaitForever},
        {"disable keeps the first wait", LBSOPCODE_MIGRATOR_DISABLE, kFirstWait},
        {"a migrate keeps the first wait", LBSOPCODE_MIGRATE, kFirstWait},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A new loop for each case, since a wait that has become kWaitForever would hide what the
        // next message does.
        MigratorLoop loop;
        loop.OnMessage(c.opcode);
        EXPECT_EQ(loop.ReceiveTimeout(), c.timeout);
    }
    // The time-out is no message and has no opcode, so it is tried apart from the table.
    MigratorLoop loop;
    loop.OnTimeout();
    EXPECT_EQ(loop.ReceiveTimeout(), kWaitForever);
}

} // namespace
