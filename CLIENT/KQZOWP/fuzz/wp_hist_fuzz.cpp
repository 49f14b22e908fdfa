// History blocks as the library might hand them over: a header, entries whose
// texts point anywhere in or near the block, and text bytes of any kind. The
// reader reads nothing outside the extent it is given, an accepted block's
// texts lie inside it, and the log text never passes its limit.
#include "wphist.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

using namespace kqz::wp;

struct Input {
    const uint8_t *p;
    size_t n;
    template <typename T>
    T Take()
    {
        T v{};
        const size_t k = std::min(sizeof v, n);
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

constexpr size_t kMaxEntries = 8;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in{data, size};
    const uint8_t entries = in.Take<uint8_t>() % (kMaxEntries + 1);
    const uint8_t room = std::max<uint8_t>(entries, 1) + in.Take<uint8_t>() % 3;
    const ULONG packed = in.Take<ULONG>();
    const ULONG count = (in.Take<uint8_t>() & 1) ? in.Take<ULONG>() : entries;
    std::vector<uint16_t> offsets(entries);
    for (uint16_t &o : offsets)
        o = in.Take<uint16_t>();
    const size_t array = LISTHISTORYSTRUCT_HEADER_SIZE + room * HISTLOGENTRY_SIZE;
    const size_t total = array + in.n;
    // Backed by 64-bit words so that the entries sit at their alignment.
    std::vector<uint64_t> words((total + 7) / 8 + 1);
    auto *base = reinterpret_cast<unsigned char *>(words.data());
    auto *block = reinterpret_cast<LISTHISTORYSTRUCT *>(base);
    block->cbStruct = packed;
    block->ulNumOfEntries = count;
    std::memcpy(base + array, in.p, in.n);
    for (size_t i = 0; i < entries; ++i) {
        // Offsets past the block stay addresses: the reader must refuse them unread.
        const uintptr_t at = reinterpret_cast<uintptr_t>(base) + offsets[i];
        block->EventLogEntries[i].pszEventText = offsets[i] == 0 ? nullptr : reinterpret_cast<char *>(at);
    }
    const size_t avail = std::min(HistoryExtent(block), total);
    std::vector<std::string_view> texts;
    if (ReadHistory(block, avail, &texts) == HistoryRead::kOk) {
        const unsigned char *from =
            base + LISTHISTORYSTRUCT_HEADER_SIZE + std::max<ULONG>(count, 1) * HISTLOGENTRY_SIZE;
        for (std::string_view t : texts)
            if (!t.empty() && (reinterpret_cast<const unsigned char *>(t.data()) < from ||
                               reinterpret_cast<const unsigned char *>(t.data()) + t.size() >= base + avail))
                std::abort();
        if (LogText(texts).size() > kLogTextMax)
            std::abort();
    } else if (!texts.empty()) {
        std::abort();
    }
    return 0;
}
