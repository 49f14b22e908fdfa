// Definition items and the language, object-server, collection and
// attribute replies come from the library: each reader takes any bytes with
// any count it is given, reads no more entries than fit the bytes it was
// handed, and refuses a count that does not fit the data.
#include "kqzsadefs.h"
#include "kqzsastore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The count the fuzzer chose, and a copy of the data holding at most that
// many whole entries, so that a reader reading past them is caught.
template <typename T>
std::vector<T> Entries(const uint8_t *data, size_t size, ULONG *count)
{
    const size_t whole = size / sizeof(T);
    std::vector<T> v(whole);
    if (whole)
        std::memcpy(v.data(), data, whole * sizeof(T));
    *count = static_cast<ULONG>(whole);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace kqz::sa;
    if (size < 2)
        return 0;
    const uint8_t pick = data[0], skew = data[1];
    data += 2;
    size -= 2;

    // Texts of a definition item: one value per NUL-separated piece.
    std::vector<std::optional<std::string>> values;
    size_t at = 0;
    while (at <= size && values.size() < kIndexDefValues) {
        const void *end = at < size ? std::memchr(data + at, 0, size - at) : nullptr;
        const size_t len = end ? static_cast<const uint8_t *>(end) - (data + at) : size - at;
        if (len == 1 && data[at] == 0xFF)
            values.emplace_back(std::nullopt);
        else
            values.emplace_back(std::string(reinterpret_cast<const char *>(data + at), len));
        at += len + 1;
    }
    const auto texts = DefTextsOf(values, pick & 1 ? std::span<const size_t>(kViewDefWidths) : kIndexDefWidths);
    const std::span<const size_t> widths = pick & 1 ? std::span<const size_t>(kViewDefWidths) : kIndexDefWidths;
    for (size_t i = 0; i < texts.size(); ++i)
        if (texts[i].size() >= widths[i])
            std::abort();

    ULONG n = 0;
    // A count one higher than the data holds must be refused or ignored,
    // never read: the readers are handed only pointers whose counts fit
    // unless the count comes without data.
    const bool noData = skew & 1;
    switch (pick >> 1 & 7) {
    case 0: {
        auto langs = Entries<NATLANGSINFOSTRUCT>(data, size, &n);
        auto names = Entries<NAMELANGUAGESTRUCT>(data, size, &n);
        std::vector<LangEntry> out;
        const ULONG nameCount = skew & 2 ? n : n / 2;
        const uint16_t s = DecodeClassNames(noData ? nullptr : langs.data(), n, names.data(),
                                            std::min<ULONG>(nameCount, static_cast<ULONG>(names.size())), true, &out);
        if (s == kStatusOk && out.size() != n)
            std::abort();
        if (s != kStatusOk && !out.empty())
            std::abort();
        break;
    }
    case 1: {
        auto servers = Entries<OBJSERVINFOSTRUCT>(data, size, &n);
        std::vector<ObjServEntry> out;
        (void)DecodeObjServers(noData ? nullptr : servers.data(), n, &out);
        break;
    }
    case 2: {
        auto colls = Entries<COLLINFOSTRUCT>(data, size, &n);
        std::vector<CollectionEntry> out;
        (void)DecodeCollections(noData ? nullptr : colls.data(), n, &out);
        // A list line read back for a delete stays within its two columns.
        const std::string_view line(reinterpret_cast<const char *>(data), size);
        const CollectionRef ref = ReadCollectionLine(line, skew);
        if (ref.server.size() > skew || ref.collection.size() > kCollColumn)
            std::abort();
        break;
    }
    case 3: {
        auto attrs = Entries<NAMESTRUCT>(data, size, &n);
        std::vector<AttrXref> out;
        if (DecodeAttrNames(noData ? nullptr : attrs.data(), n, &out) == kStatusOk && !out.empty()) {
            auto classes = Entries<USHORT>(data, size, &n);
            (void)DecodeXref(classes.data(), n, &out[0]);
        }
        break;
    }
    case 4: {
        std::vector<char> ids(data, data + size);
        std::string id;
        if (DefItemOfSearch(ids.empty() || noData ? nullptr : ids.data(), size >= 17 ? skew >> 1 : 0, &id) ==
                kStatusOk &&
            id.size() > 16)
            std::abort();
        break;
    }
    default: {
        uint32_t flags = 0;
        std::memcpy(&flags, data, std::min<size_t>(size, sizeof flags));
        const ClassModifyPlan p = PlanClassModify(flags, skew & 1);
        if (flags == 0 && !p.Empty())
            std::abort();
        break;
    }
    }
    return 0;
}
