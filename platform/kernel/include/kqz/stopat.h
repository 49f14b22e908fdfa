/*
 * Kernel layer: the stop points of the crash tests.
 *
 * A crash test kills a process at a named step of its work, to see what the
 * step leaves behind. Each subsystem has a setting of its own that names its
 * steps: KQZLISTOPAT (the isolator interface), KQZLLSSTOPAT (the library
 * server's end of a transaction) and KQZLBSSTOPAT (the object server's
 * programs). A setting names one step or several, separated by commas. The
 * first process of the root that reaches a named step kills itself there;
 * the marker LOG/<setting>.<step> under the root, made then, keeps every
 * later process going, and a test that makes it beforehand holds the step
 * back. A step may instead kill every process that reaches it (a test that
 * crashes a server's processors one after another).
 *
 * Inert unless the setting is set, which it never is outside tests: a step
 * then costs one look at the environment.
 */
#ifndef KQZ_STOPAT_H
#define KQZ_STOPAT_H

#include <string>

namespace kqz::stopat {

// Whether the setting names the step.
bool Names(const char *setting, const char *step);

// Whether the setting names the step and the step's marker was made now
// (the first time in this root); the marker's host path in *marker when
// given and the setting names the step.
bool First(const char *setting, const char *step, std::string *marker = nullptr);

enum class Kill {
    kFirstInRoot,  // when First says so
    kEveryProcess, // whenever the setting names the step; no marker
};
// Kills this process (SIGKILL) at the step named by the setting.
void Stop(const char *setting, const char *step, Kill kill = Kill::kFirstInRoot);

} // namespace kqz::stopat

#endif
