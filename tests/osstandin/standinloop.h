// The receive loop both stand-in programs run on their endpoint.
#ifndef KQZ_STANDINLOOP_H
#define KQZ_STANDINLOOP_H

#include "kqzli.h"

#include "kqz/dos.h"

#include <cstring>

namespace kqz::standin {

// Hands each message but a session's end to serve(msg, cb, from), which owns
// it, until the process that started this one has ended: a stand-in never
// outlives its test.
template <class Serve>
void ServeWhileStarterLives(ISOSERVER *server, PID starter, Serve serve)
{
    for (;;) {
        void *msg = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        const APIRET rc = IsoReceive(server, 500, &msg, &cb, &from);
        if (rc == ISO_RC_TIMEOUT || rc == ISO_RC_CLIENT_LOST) {
            if (DosQueryParentPid() != starter)
                return;
            continue;
        }
        if (rc != NO_ERROR || !msg)
            continue;
        ISOMSGHDR head{};
        std::memcpy(&head, msg, sizeof head);
        if (head.usCode == ISO_MSG_ENDCLIENT || head.usCode == ISO_MSG_DEFENDCLIENT) {
            IsoDefEndClientProc(server, msg);
            continue;
        }
        serve(msg, cb, from);
    }
}

} // namespace kqz::standin

#endif
