// An attribute-list text that is accepted holds only codes that print back to
// a text the parser accepts with the same codes; an order is taken only when
// it is a whole permutation.
#include "tclists.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses which check the rest goes through.
    const uint8_t mode = data[0];
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);
    if (mode & 1) {
        const auto parsed = kqz::tc::ParseAttrList(rest);
        if (parsed.status == kqz::tc::ListText::Ok) {
            if (parsed.codes.empty() || rest.size() > kqz::tc::kColumnOrderMax)
                std::abort();
            const auto again = kqz::tc::ParseAttrList(kqz::tc::FormatAttrList(parsed.codes), std::string_view::npos);
            if (again.status != kqz::tc::ListText::Ok || again.codes != parsed.codes)
                std::abort();
        } else if (!parsed.codes.empty()) {
            std::abort();
        }
        return 0;
    }
    std::vector<uint16_t> places;
    for (size_t i = 0; i + 1 < rest.size(); i += 2)
        places.push_back(
            static_cast<uint16_t>(static_cast<uint8_t>(rest[i]) | (static_cast<uint8_t>(rest[i + 1]) << 8)));
    const size_t count = places.size() + (mode >> 7); // now and then a count that does not match
    const bool whole = kqz::tc::IsWholeOrder(places, count);
    if (whole) {
        std::vector<int> seen(count, 0);
        for (uint16_t p : places)
            if (p >= count || seen[p]++)
                std::abort();
    }
    return 0;
}
