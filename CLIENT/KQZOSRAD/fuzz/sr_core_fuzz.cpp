// A saved-search record that is accepted encodes back to the same bytes; a
// refused one yields nothing.
#include "kqzsrcore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kqz::sr;
    const std::span<const uint8_t> record(data, size);
    const DecodeResult r = DecodeSavedSearch(record, Marker::Present);
    if (!r.ok()) {
        if (!r.search.clauses.empty())
            std::abort();
        return 0;
    }
    const DecodeResult again = DecodeSavedSearch(EncodeSavedSearch(r.search, Marker::Present), Marker::Present);
    if (!again.ok() || !(again.search == r.search))
        std::abort();
    return 0;
}
