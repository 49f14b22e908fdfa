// Opening a queue that a request names: only a queue of the process the
// kernel says sent the request is taken, whatever the request claims.
#ifndef KQZLI_OWNEDQUEUE_H
#define KQZLI_OWNEDQUEUE_H

#include "kqz/dos_queue.h"

namespace kqz::li {

inline APIRET OpenOwned(const char *name, PID pid, HQUEUE *phq)
{
    PID owner = 0;
    APIRET rc = DosOpenQueue(&owner, phq, name);
    if (rc != NO_ERROR)
        return rc;
    if (owner != pid) {
        DosCloseQueue(*phq);
        *phq = 0;
        return ERROR_ACCESS_DENIED;
    }
    return NO_ERROR;
}

} // namespace kqz::li

#endif
