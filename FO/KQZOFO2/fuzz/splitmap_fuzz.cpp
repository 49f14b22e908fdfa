// Mutated piece maps through the map reader: whatever the bytes, the reader
// answers without reading past them, and an accepted map holds together.
#include "kqzfosplit.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace kqz::fo;

void Check(std::span<const uint8_t> bytes)
{
    PieceMap map;
    if (DecodePieceMap(bytes, &map) != 0)
        return;
    uint64_t sum = 0;
    for (const PieceEntry &e : map.entries) {
        if (e.ulLength == 0 || e.name.empty() || e.name.size() >= kPieceNameSize)
            std::abort();
        sum += e.ulLength;
    }
    if (map.entries.empty() || sum != map.ulTotal)
        std::abort();
    // What the writer makes of it is read back the same.
    PieceMap again;
    if (DecodePieceMap(EncodePieceMap(map), &again) != 0 || again.entries.size() != map.entries.size())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Check(std::span(data, size));
    // The input as changes to a good map, so that the search starts past the
    // marker: its first byte moves the end, the rest flip bytes.
    static const std::vector<uint8_t> good = EncodePieceMap(SplitPieces(2500000, kPieceUnit));
    std::vector<uint8_t> m = good;
    if (size > 0) {
        m.resize(good.size() + data[0] % 64 - 32);
        for (size_t i = 1; i < size; ++i)
            m[i % m.size()] ^= data[i];
    }
    Check(m);
    return 0;
}
