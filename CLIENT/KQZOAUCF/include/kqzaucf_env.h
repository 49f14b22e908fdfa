// What the configuration store calls to say who is asking, replaceable as a
// whole: the library server's ticket and its presentation on a configuration
// session. Tests count the calls through it and hand the store a spoiled
// ticket to see it fetch a fresh one.
#ifndef KQZAUCF_ENV_H
#define KQZAUCF_ENV_H

#include "kqzcnftk.h"
#include "kqzfmrec.h"
#include "kqzlm.h"

namespace kqz::aucf {

struct TicketEnv {
    LONG (*getTicket)(SIMSESSION *, CNFTICKET *, RCSTRUCT *);
    APIRET (*present)(LSTSESSION *, const CNFTICKET *);
};

// Qx3GetConfigTicket and CnfPresentTicket.
KQZAPI TicketEnv DefaultTicketEnv();
// Replaces what the store calls; returns what it called before.
KQZAPI TicketEnv SetTicketEnv(const TicketEnv &env);

} // namespace kqz::aucf

#endif
