/*
 * Any bytes as a print-profile file through the reader; a profile it takes
 * through the writer and the reader again, which must give it back.
 */
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "printprof.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    namespace print = kqz::print;
    const print::Read r = print::Decode(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!r.ok)
        return 0;
    const std::string again = print::Encode(r.profile);
    if (again != std::string_view(reinterpret_cast<const char *>(data), size))
        __builtin_trap(); // the format has one form of each profile
    const print::Read back = print::Decode(again);
    if (!back.ok || !(back.profile == r.profile))
        __builtin_trap();
    return 0;
}
