// What the isolator library counts in its process, for tests and diagnosis.
#ifndef KQZ_LI_ISOSTATS_H
#define KQZ_LI_ISOSTATS_H

#include "kqzli.h"

#include <cstdint>

namespace kqz::li {

struct Stats {
    // Pieces dropped on receipt: a later piece that continued no message in
    // progress on its own session, or a piece that broke the rules.
    uint64_t droppedPieces;
    // Whole messages a server endpoint dropped: on no session of the server,
    // from a process that is not the session's partner, or a session request
    // that the isolator did not send.
    uint64_t droppedMessages;
};

KQZAPI Stats QueryStats();

} // namespace kqz::li

#endif
