// The chain of a request's orders, walked once for every step that needs it.
#include "kqzllchain.h"
#include "kqzllcodes.h"

#include <algorithm>

namespace kqz::ls {

OrderChain WalkOrderChain(std::span<const uint8_t> block, size_t first, uint32_t count, size_t declared)
{
    OrderChain chain;
    constexpr size_t kHead = sizeof(LS_ORDER_HEADER);
    const size_t size = block.size();
    const size_t end = std::min(size, declared);
    // Two walks in one: over the bytes that came (where the chain ends), and
    // inside the request's own length too (the orders that may be sent). The
    // second asks more of every step, so it can only stop first.
    bool inBytes = first <= size, inRequest = inBytes;
    uint16_t last = 0;
    size_t at = first;
    for (uint32_t i = 0; i < count && inBytes; ++i) {
        if (size - at < kHead) {
            inBytes = inRequest = false;
            break;
        }
        LS_ORDER_HEADER hdr;
        LsReadOrderHeader(block.data() + at, &hdr);
        const uint32_t len = hdr.ulLength;
        if (len < kHead || len > size - at) {
            inBytes = inRequest = false;
            break;
        }
        last = hdr.usCode;
        if (inRequest && (end < at || end - at < kHead || len > end - at || len > LS_MAX_CLIENT_ORDER))
            inRequest = false;
        if (inRequest)
            chain.orders.push_back({static_cast<uint32_t>(at), len, hdr.usCode, hdr.usOrderNum});
        at += len;
    }
    chain.whole = inRequest;
    chain.endsTransaction = inBytes && last == Wire(OrderCode::kEndTrans);
    return chain;
}

} // namespace kqz::ls
