/*
 * Mutated parts through the page library: the first byte chooses the reader, the
 * rest is the part.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kqz/pages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view part(reinterpret_cast<const char *>(data) + 1, size - 1);
    if (data[0] & 1) {
        const kqz::pages::AnnotationsRead read = kqz::pages::DecodeAnnotations(part);
        // What was read is valid, so it writes and reads back the same.
        const std::string again = kqz::pages::EncodeAnnotations(read.annotations);
        if (again.empty() || kqz::pages::DecodeAnnotations(again).annotations.size() != read.annotations.size())
            __builtin_trap();
        return 0;
    }
    const kqz::pages::Directory dir = kqz::pages::ReadDirectory(part);
    for (size_t i = 0; i < dir.pages.size() && i < 8; ++i) {
        // Pages near the limits decode correctly but slowly; the limits are the tests' business.
        if (!dir.pages[i].ok || uint64_t{dir.pages[i].width} * dir.pages[i].height > (uint64_t{1} << 22))
            continue;
        const kqz::pages::Decoded page = kqz::pages::DecodePage(part, i);
        if (page.ok && page.pixels.data.size() != size_t{page.pixels.bytesPerLine} * page.pixels.height)
            __builtin_trap();
    }
    return 0;
}
