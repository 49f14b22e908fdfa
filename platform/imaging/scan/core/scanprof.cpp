/*
 * The profile format: text lines of "key value", LF-ended, in this order of
 * meaning: the magic line, the version line, then the fields, each at most
 * once and in any order. See README of platform/imaging.
 */
#include "scanprof.h"

#include <charconv>
#include <set>
#include <vector>

namespace kqz::scan {

namespace {

// Valid UTF-8 without control characters (none below 0x20, no DEL).
bool CleanText(std::string_view s)
{
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // n is the number of continuation bytes the lead byte calls for. Stray continuation bytes,
        // C0 and C1 (found only in overlong forms) and F5 upward give 0 and are refused.
        const size_t n = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
        // The last continuation byte sits at i + n, so that must be below the size. A lone C3 has
        // i = 0, n = 1 and size 1: 0 + 1 >= 1 refuses it before s[i + 1] is read.
        if (n == 0 || i + n >= s.size())
            return false;
        for (size_t k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        // Overlong forms, surrogates and code points past U+10FFFF.
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 >= 0x90))
            return false;
        i += n + 1;
    }
    return true;
}

// Reader and writer test texts with the same rule, so what one writes the other takes. An LF
// inside a value would split its line; CleanText refuses it with the other control characters.
bool TextValue(std::string_view v)
{
    return !v.empty() && v.size() <= kValueMax && CleanText(v);
}

// A decimal number without sign or leading zeros (but "0"), at most max.
bool Number(std::string_view v, uint32_t max, uint32_t &out)
{
    // UINT32_MAX has ten digits, so no longer text can fit. With the length capped, n below cannot
    // overflow its 64 bits.
    if (v.empty() || v.size() > 10 || (v.size() > 1 && v[0] == '0'))
        return false;
    for (char c : v)
        if (c < '0' || c > '9')
            return false;
    uint64_t n = 0;
    for (char c : v)
        n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > max)
        return false;
    out = static_cast<uint32_t>(n);
    return true;
}

// Millimetres with exactly two decimals ("80.00"), as hundredths.
bool Millimetres(std::string_view v, uint32_t &out)
{
    const size_t dot = v.find('.');
    // The dot and two decimals are three characters: in "80.00" the dot is at 2, and 5 - 2 = 3.
    // This also makes f[0] and f[1] below readable.
    if (dot == std::string_view::npos || v.size() - dot != 3)
        return false;
    uint32_t whole = 0, frac = 0;
    const std::string_view f = v.substr(dot + 1);
    if (!Number(v.substr(0, dot), kAreaMax / 100, whole) || f[0] < '0' || f[0] > '9' || f[1] < '0' || f[1] > '9')
        return false;
    frac = static_cast<uint32_t>((f[0] - '0') * 10 + (f[1] - '0'));
    const uint64_t n = uint64_t{whole} * 100 + frac;
    // The whole part alone may reach 100000, so the sum is tested again: "100000.00" gives
    // 10000000 and passes, "100000.01" is refused.
    if (n > kAreaMax)
        return false;
    out = static_cast<uint32_t>(n);
    return true;
}

// The reverse of Millimetres, with both decimals always written: for 8005, f is 5, its digits are
// 0 and 5, and the text is "80.05".
std::string Mm(uint32_t hundredths)
{
    std::string s = std::to_string(hundredths / 100) + ".";
    const uint32_t f = hundredths % 100;
    s += static_cast<char>('0' + f / 10);
    s += static_cast<char>('0' + f % 10);
    return s;
}

// Equal edges are refused, as they enclose nothing. left and top need no limit of their own, being
// below right and bottom.
bool AreaValid(const Area &a)
{
    return a.right <= kAreaMax && a.bottom <= kAreaMax && a.left < a.right && a.top < a.bottom;
}

// Empties the profile, so that fields read before the bad line do not reach the caller. The
// version is left as it was read.
ProfileRead Refused(ProfileRead r, std::string why)
{
    r.ok = false;
    r.reason = std::move(why);
    r.profile = {};
    return r;
}

} // namespace

bool ProfileNameValid(std::string_view name)
{
    return !name.empty() && name.size() <= kNameMax && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string_view::npos && CleanText(name);
}

std::string EncodeProfile(const Profile &p)
{
    // An empty mode or source and a zero depth or resolution pass here and are left out of the
    // file, because the reader refuses an empty text and a zero.
    if (!TextValue(p.device) || (!p.mode.empty() && !TextValue(p.mode)) ||
        (!p.source.empty() && !TextValue(p.source)) || p.depth > kDepthMax || p.resolution > kResolutionMax ||
        (p.area && !AreaValid(*p.area)))
        return {};
    std::string s;
    s += kProfileMagic;
    s += "\nversion " + std::to_string(kProfileVersion) + "\n";
    s += "device " + p.device + "\n";
    if (!p.mode.empty())
        s += "mode " + p.mode + "\n";
    if (p.depth)
        s += "depth " + std::to_string(p.depth) + "\n";
    if (p.resolution)
        s += "resolution " + std::to_string(p.resolution) + "\n";
    if (!p.source.empty())
        s += "source " + p.source + "\n";
    if (p.area)
        s += "area " + Mm(p.area->left) + " " + Mm(p.area->top) + " " + Mm(p.area->right) + " " + Mm(p.area->bottom) +
             "\n";
    return s;
}

ProfileRead DecodeProfile(std::string_view bytes)
{
    ProfileRead r;
    if (bytes.size() > kProfileFileMax)
        return Refused(r, "the file is larger than a profile");
    // The final LF makes every find below succeed and gives lines at least one entry, so lines[0]
    // exists.
    if (bytes.empty() || bytes.back() != '\n')
        return Refused(r, "the file does not end with a whole line");
    std::vector<std::string_view> lines;
    for (size_t at = 0; at < bytes.size();) {
        const size_t nl = bytes.find('\n', at);
        lines.push_back(bytes.substr(at, nl - at));
        at = nl + 1;
    }
    if (lines[0] != kProfileMagic)
        return Refused(r, "the file is no scan profile");
    if (lines.size() < 2 || lines[1].substr(0, 8) != "version ")
        return Refused(r, "the version line is missing");
    uint32_t version = 0;
    if (!Number(lines[1].substr(8), UINT32_MAX, version))
        return Refused(r, "the version is not a number");
    // Stored before the comparison, so a refusal for another version still reports which one it
    // was.
    r.version = version;
    if (version != kProfileVersion)
        return Refused(r, "a version of the format this system does not read");
    std::set<std::string_view> seen;
    Profile &p = r.profile;
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Only the first space parts key and value, so a value may hold spaces itself.
        const size_t sp = line.find(' ');
        if (sp == std::string_view::npos || sp == 0)
            return Refused(r, "line " + std::to_string(i + 1) + " is no field");
        const std::string_view key = line.substr(0, sp), value = line.substr(sp + 1);
        if (!seen.insert(key).second)
            return Refused(r, "a field is given twice (line " + std::to_string(i + 1) + ")");
        // In the text fields the comma expression assigns and then yields true, so a text is
        // stored only once it has passed. A number may be stored and then refused as zero; Refused
        // clears it again.
        bool good = false;
        if (key == "device")
            good = TextValue(value) && (p.device = value, true);
        else if (key == "mode")
            good = TextValue(value) && (p.mode = value, true);
        else if (key == "source")
            good = TextValue(value) && (p.source = value, true);
        else if (key == "depth")
            good = Number(value, kDepthMax, p.depth) && p.depth > 0;
        else if (key == "resolution")
            good = Number(value, kResolutionMax, p.resolution) && p.resolution > 0;
        else if (key == "area") {
            Area a;
            uint32_t *parts[] = {&a.left, &a.top, &a.right, &a.bottom};
            std::string_view rest = value;
            good = true;
            // Three numbers end at a space and the fourth takes the rest of the line, so a fifth
            // number ends up in the fourth's text and fails in Millimetres.
            for (size_t k = 0; k < 4 && good; ++k) {
                const size_t end = k < 3 ? rest.find(' ') : rest.size();
                good = end != std::string_view::npos && Millimetres(rest.substr(0, end), *parts[k]);
                rest = good && k < 3 ? rest.substr(end + 1) : rest;
            }
            good = good && AreaValid(a);
            if (good)
                p.area = a;
        } else
            return Refused(r, "an unknown field (line " + std::to_string(i + 1) + ")");
        if (!good)
            return Refused(r, "the value of field \"" + std::string(key) + "\" does not fit");
    }
    // An empty device value was refused above, so an empty device here means that the line is
    // absent.
    if (p.device.empty())
        return Refused(r, "the device is not named");
    r.ok = true;
    return r;
}

} // namespace kqz::scan
