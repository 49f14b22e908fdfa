/*
 * Scan profiles as files: the one writer and the one reader of the layer's
 * profile format (README of platform/imaging, "Scan profiles"), and the rule
 * for profile names. No window and no SANE call: the profile reader and the
 * frame converter (frames.h) are what a fuzz target runs.
 *
 * The reader takes bytes from outside: it checks every line and every value
 * and refuses the whole profile at the first that does not pass, saying why.
 */
#ifndef KQZ_SCAN_SCANPROF_H
#define KQZ_SCAN_SCANPROF_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kqz::scan {

constexpr std::string_view kProfileMagic = "KQZSCANPROFILE";
constexpr uint32_t kProfileVersion = 1;
constexpr size_t kProfileFileMax = 4096; // a larger file is no profile
constexpr size_t kNameMax = 255;         // bytes of a profile name
constexpr size_t kValueMax = 255;        // bytes of a text value
constexpr uint32_t kDepthMax = 32;
constexpr uint32_t kResolutionMax = 100000; // dpi
constexpr uint32_t kAreaMax = 10000000;     // hundredths of a millimetre (100 m)

// A scan area in hundredths of a millimetre, as SANE's tl-x, tl-y, br-x and br-y.
struct Area {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Area &) const = default;
};

// What a profile sets on its device. Empty texts and zero numbers leave the device's own.
struct Profile {
    std::string device; // the SANE device name
    std::string mode, source;
    uint32_t depth = 0, resolution = 0;
    std::optional<Area> area;
    bool operator==(const Profile &) const = default;
};

// 1 to kNameMax bytes of valid UTF-8, no control character, none of "/\:", not "." or "..".
bool ProfileNameValid(std::string_view name);

// The file's bytes; empty when a field would not pass the reader.
std::string EncodeProfile(const Profile &p);

struct ProfileRead {
    bool ok = false;
    Profile profile;
    uint32_t version = 0; // the version line's, when it was read
    std::string reason;   // when not ok
};
ProfileRead DecodeProfile(std::string_view bytes);

} // namespace kqz::scan

#endif
