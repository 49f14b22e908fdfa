// Fuzz target: the level-file decoder on arbitrary bytes. Whatever the file
// holds, a decoded level fits its fields, encodes again and decodes to the
// same level, and a service-level update of a decodable file either leaves
// it untouched or decodes again with the new level.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kqz/syslevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    namespace sl = kqz::syslevel;
    sl::Level level;
    const sl::Decoded d = sl::Decode(data, size, level);
    if (d != sl::Decoded::Ok)
        return 0;
    if (level.major > 15 || level.minor1 > 15 || level.minor2 > 15 || !sl::IsCsdText(level.currentCsd) ||
        !sl::IsCsdText(level.previousCsd) || level.title.size() > sl::kTitleBytes ||
        level.component.size() > sl::kComponentBytes)
        std::abort();
    std::vector<uint8_t> again;
    sl::Level back;
    if (!sl::Encode(level, again) || sl::Decode(again.data(), again.size(), back) != sl::Decoded::Ok ||
        !(back == level))
        std::abort();
    std::vector<uint8_t> file(data, data + size);
    const sl::Decoded replaced = sl::ReplaceCsd(file, "PR00999");
    if (replaced == sl::Decoded::Invalid) {
        if (!std::equal(file.begin(), file.end(), data) || file.size() != size)
            std::abort();
    } else if (replaced != sl::Decoded::Ok || file.size() != size ||
               sl::Decode(file.data(), file.size(), back) != sl::Decoded::Ok || back.currentCsd != "PR00999" ||
               back.previousCsd != level.currentCsd) {
        std::abort();
    }
    (void)sl::CsdNumber(level.currentCsd);
    (void)sl::NumericVersion(sl::VersionText(level));
    return 0;
}
