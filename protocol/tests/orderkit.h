// Test kit shared by the descriptor and packing tests, the fuzz target and
// the benchmark: sample orders of every code in client form, built through
// the real packaging functions, and the request daemon's step that turns a
// client-form order into wire form for a partner.
#ifndef KQZ_ORDERKIT_H
#define KQZ_ORDERKIT_H

#include "kqzllrs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kqz::orderkit {

// A partner that keeps its numbers in the other byte order.
HISO SwappedPartner();

// The 43 codes of the order list, then 1034.
std::vector<uint16_t> AllOrderCodes();

// A sample order of the code in client form (an order element holds it at
// LS_ORDER_ELEMENT_OFFSET); "variant" changes texts and counts so that
// different samples differ. The connect order is built by its descriptor.
struct Sample {
    std::vector<uint8_t> element;
    APIRET rc = 0;
    const uint8_t *order() const { return element.data() + LS_ORDER_ELEMENT_OFFSET; }
};
Sample MakeSample(uint16_t code, int variant = 0);

// Client form to wire form (partner null: this machine's byte order), with
// the order number given; the wire length is LibQueryOrderLength's (for
// 1034, which has no list entry, its descriptor's walk).
std::vector<uint8_t> ClientToWire(const uint8_t *client, HISO partner, uint16_t orderNum = 1);

} // namespace kqz::orderkit

#endif
