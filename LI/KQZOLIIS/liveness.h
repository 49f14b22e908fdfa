// Whether a process that the isolator program keeps something for has ended.
#ifndef KQZLI_LIVENESS_H
#define KQZLI_LIVENESS_H

#include "kqz/dos_proc.h"

namespace kqz::li {

// The kernel answers alive, dead or unknown. Unknown (it could not look: the
// isolator program is out of descriptors, say) is never taken for an end:
// what the process holds here (its connection, the servers it registered, a
// link it is the partner of) is kept and asked about again at the next look,
// and it keeps its names meanwhile. Dropped on an unknown, a server's
// registration would be lost for good, its process never asking again.
inline bool ProcessEnded(PID pid)
{
    return DosProcessState(pid) == PROCSTATE_DEAD;
}

} // namespace kqz::li

#endif
