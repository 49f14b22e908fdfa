// Placement of a benchmark's processes: the benchmark's own process on the first
// CPU it was given and its partners on the second, so that every comparison runs
// with the same placement; where the scheduler puts the two sides of a ping-pong
// changes its time more than anything measured. The CPUs are taken once, before
// anything is pinned: a partner forked after its parent pinned itself must still
// find the second CPU.
#ifndef KQZ_BENCHPIN_H
#define KQZ_BENCHPIN_H

#include <sched.h>

namespace kqz::benchpin {

inline cpu_set_t &Allowed()
{
    static cpu_set_t allowed;
    return allowed;
}

inline bool &Known()
{
    static bool known = false;
    return known;
}

// Call first thing in main.
inline void TakeAllowedCpus()
{
    Known() = sched_getaffinity(0, sizeof Allowed(), &Allowed()) == 0;
}

inline void Pin(int which)
{
    if (!Known() || CPU_COUNT(&Allowed()) < 2)
        return;
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &Allowed()) && seen++ == which) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof one, &one);
            return;
        }
}

} // namespace kqz::benchpin

#endif
