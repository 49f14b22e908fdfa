// The library as the part operations' tests see it: the library client's
// stand-in daemon (LC/tests/lcfake.h) answers the requests, a workstation
// element store of plain memory stands in for the real one, and the store
// order is recorded with the bytes it carries. The orders of every request
// handed over are read back by their descriptors.
#ifndef KQZ_FO2PARTS_H
#define KQZ_FO2PARTS_H

#include "kqzfmobj.h"
#include "kqzlc.h"
#include "kqzlcord.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kqz::fo2test {

using Bytes = std::vector<uint8_t>;

// A part's key as the element store files it.
using PartKey = std::tuple<std::string, std::string, uint32_t>;

// A store order as the operation queued it.
struct Store {
    uint16_t usMode = 0;
    std::string item, rep;
    uint32_t ulPart = 0;
    uint32_t ulLength = 0;
    Bytes content;
    bool fOptions = false;
    LibPartAttrRecord options{};
    size_t cRequestsBefore = 0; // requests handed over before it was queued
};

struct Elements {
    // The parts a retrieve delivers to the workstation, found by their key.
    std::map<PartKey, Bytes> delivered;
    std::vector<Store> stores;
    int cLive = 0; // elements allocated and not freed
    uint16_t rcFind = 0;
};
Elements &ElementState();
void ResetElements();

// One order of a handed-over request: its code and its fixed fields in
// order (numbers in decimal, characters with blanks cut), up to the first
// field of varying length.
struct Order {
    uint16_t usCode = 0;
    std::vector<std::string> fields;
    std::string raw;
};
std::vector<Order> OrdersOf(const std::vector<uint8_t> &block);

} // namespace kqz::fo2test

#endif
