// The order catalogue: one entry per library-server order, keyed by its code,
// with everything the pipeline needs to run it: the order's facts (the reply
// it answers with, its descriptor), and what is the server's own (the room
// the reply takes, the access rule the pipeline applies, the privilege the
// order needs, and its handler). Adding an order is an entry in the facts of
// the wire (kqzllfacts.h), one here and a handler file; the pipeline, the
// access check and the privilege mapping read nothing else about an order.
#ifndef KQZ_LLCAT_H
#define KQZ_LLCAT_H

#include "kqzllcodes.h"
#include "kqzllfacts.h"
#include "kqzllls.h"

#include <cstdint>
#include <span>

namespace kqz::ls {

// What an order's access rule is given: the session, the order (own form) and
// its length, and the action character at +10 (0 when the order is shorter).
struct AccessAsk {
    LS_SESSION_DATA *session;
    const uint8_t *order;
    uint32_t length;
    OrderCode code;
    char action;
};
// The pipeline's access check of one order: 0, 7098 (allowed with a
// condition) or a refusal; *secondary the evaluation's database code.
using AccessRule = APIRET (*)(const AccessAsk &ask, int32_t *secondary);

// The flags of an order that decide the privilege it needs (as LLsCheckAccess
// is given them).
struct PrivilegeAsk {
    char action;
    int32_t represented, discard, extra1, extra2, move, condition;
};
// The privilege an order needs (0: none), and whether privilege 15 or 58
// becomes a condition.
struct Privilege {
    uint16_t priv = 0;
    bool c15 = false, c58 = false;
};
// 0 or a refusal (7066 an action the order does not know).
using PrivilegeRule = APIRET (*)(const PrivilegeAsk &ask, Privilege &out);

// An order's handler: the order (own form, its length checked), the reply
// the pipeline started (header, generic fields), the reply's end to *ppEnd.
// Its code; the pipeline writes it into the reply.
using OrderHandler = APIRET (*)(LS_SESSION_DATA *session, const void *order, void *reply, void **ppEnd);

// Where an order stands in the transaction batches of a request.
enum class Batching : uint8_t {
    kInside, // runs inside the batch it meets
    kOpens,  // the connect: needs no logon, starts a batch of its own, a failure answers up to the end transaction
    kCloses, // the end transaction: ends its batch
};

struct OrderEntry {
    OrderCode code;
    const OrderFacts *facts; // the order's reply, descriptor and layout facts
    uint16_t replyLength;    // what the pipeline gives the reply before the handler runs
    uint32_t replySpace;     // the room reserved for the reply
    Batching batching;
    bool governsList;        // creates or governs the object its access list will guard
    AccessRule access;       // null: the pipeline checks nothing
    PrivilegeRule privilege; // null: no privilege mapping (7065)
    OrderHandler handler;    // null: not part of this build, answered as unknown (7025)
};

// Every order of the catalogue.
KQZAPI std::span<const OrderEntry> OrderCatalogue();
// The entry of an order code; null when the code is no order of the catalogue.
KQZAPI const OrderEntry *FindOrder(uint16_t code);

} // namespace kqz::ls

#endif
