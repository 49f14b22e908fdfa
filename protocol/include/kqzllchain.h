// The orders of a request, found once: where each order of the chain behind
// the request's header stands, its length, code and number. The chain comes
// from another process and is untrusted: every length is read only inside
// the bytes that came, and no order is taken that leaves them.
#ifndef KQZ_LLCHAIN_H
#define KQZ_LLCHAIN_H

#include "kqzllrs.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kqz::ls {

struct ChainOrder {
    uint32_t at;     // from the block's start
    uint32_t length; // the order's own length word
    uint16_t code, number;
};

struct OrderChain {
    // The announced orders in turn, as long as each lies inside the request
    // (its bytes and its own length) and within the largest client order.
    std::vector<ChainOrder> orders;
    bool whole = false; // every announced order so
    // The last announced order is the end transaction, the chain walked
    // within the bytes that came (whatever the request's own length says).
    bool endsTransaction = false;
};

// The chain of count orders from first within block, whose request says it
// is declared bytes long.
KQZAPI OrderChain WalkOrderChain(std::span<const uint8_t> block, size_t first, uint32_t count, size_t declared);

} // namespace kqz::ls

#endif
