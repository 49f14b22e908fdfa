// The window-free rules of the attribute, work-basket and workflow settings.
#include "kqzsawork.h"

#include "kqzsacore.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace kqz::sa {
namespace {

constexpr uint16_t kTypeOfPosition[] = {kAttrTypeFixed,   kAttrTypeVariable, kAttrTypeShort, kAttrTypeLong,
                                        kAttrTypeDecimal, kAttrTypeDate,     kAttrTypeTime,  kAttrTypeStamp};
// The string-type group's buttons are ordered alphabetic, numeric,
// alphanumeric, extended, unrestricted.
constexpr uint32_t kStringTypeOfPosition[] = {1, 8, 2, 4, 16};

// Both ends are inclusive; highest below lowest means that no value fits.
struct Bounds {
    int64_t lowest, highest;
    bool negatives;
};

// For the second limit the first one, passed as lower, is the floor, so the pair cannot run
// backwards; the fixed type ignores it and keeps 1 to 254. An unknown position gets 1 to 0, which
// refuses everything.
Bounds BoundsOf(int position, bool second, int32_t lower)
{
    switch (position) {
    case kAttrPosFixed: return {1, 254, false};
    case kAttrPosVariable: return {second ? lower : 1, 3984, false};
    case kAttrPosShort: return {second ? lower : -32768, 32767, true};
    case kAttrPosLong: return {second ? lower : INT32_MIN, INT32_MAX, true};
    case kAttrPosDecimal: return {second ? lower : 0, 14, false};
    default: return {1, 0, false};
    }
}

} // namespace

uint16_t AttrTypeOfPosition(int position)
{
    return position >= 1 && position <= static_cast<int>(std::size(kTypeOfPosition)) ? kTypeOfPosition[position - 1]
                                                                                     : kAttrTypeFixed;
}

int AttrPositionOfType(uint16_t type)
{
    const auto *at = std::find(std::begin(kTypeOfPosition), std::end(kTypeOfPosition), type);
    return at == std::end(kTypeOfPosition) ? kAttrPosFixed : static_cast<int>(at - std::begin(kTypeOfPosition)) + 1;
}

uint32_t AttrStringTypeOfPosition(int position)
{
    return position >= 1 && position <= static_cast<int>(std::size(kStringTypeOfPosition))
               ? kStringTypeOfPosition[position - 1]
               : kStringTypeOfPosition[0];
}

// The whole flag word must match one entry: a combination such as 3 (1 and 2) finds none and gives
// position 1.
int AttrPositionOfStringType(uint32_t flags)
{
    const auto *at = std::find(std::begin(kStringTypeOfPosition), std::end(kStringTypeOfPosition), flags);
    return at == std::end(kStringTypeOfPosition) ? 1 : static_cast<int>(at - std::begin(kStringTypeOfPosition)) + 1;
}

LimitValue CheckLimitValue(std::string_view text, int position, bool second, int32_t lower)
{
    const std::string t = StripBlanks(text);
    const bool minus = !t.empty() && t[0] == '-';
    const std::string_view digits = std::string_view(t).substr(minus ? 1 : 0);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
        return {};
    // Compared as text before any conversion, so that nothing beyond 32
    // bits is ever converted; a negative number of more than ten digits is
    // as far out of range as a positive one.
    const std::string_view top = minus ? "2147483648" : "2147483647";
    // Leading zeros go first, or the length comparison would count them. For all zeros
    // find_first_not_of gives npos, which min turns into the size, so nothing is left and the
    // value is 0.
    const std::string_view significant = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
    // Equally long digit texts sort as their numbers do: 2147483648 is past the top without a
    // minus, but just fits with one.
    if (significant.size() > top.size() || (significant.size() == top.size() && significant > top))
        return {};
    int64_t v = 0;
    for (const char c : significant)
        v = v * 10 + (c - '0');
    if (minus)
        v = -v;
    const Bounds b = BoundsOf(position, second, lower);
    // The negatives check is separate because the floor can come from the caller and be below
    // zero.
    if ((v < 0 && !b.negatives) || v < b.lowest || v > b.highest)
        return {};
    return {true, static_cast<int32_t>(v)};
}

uint32_t UpdateAttrValidity(uint32_t mask, bool set, uint32_t bits)
{
    uint32_t next = set ? mask | bits : mask & ~bits;
    // Setting or clearing anything but one of the two page flags counts as an edit and drops the
    // page 1 flag; the page 2 flag is not touched by this step.
    if ((next & kAttrPage1Unchanged) && bits != kAttrPage1Unchanged && bits != kAttrPage2Unchanged)
        next &= ~kAttrPage1Unchanged;
    return next;
}

// Either the name and both limits are valid, or the name with no limits; and at least one page
// must be without its unchanged flag.
bool AttrOkUsable(uint32_t mask)
{
    constexpr uint32_t kWithLimits = kAttrValidName | kAttrValidFirst | kAttrValidSecond,
                       kWithoutLimits = kAttrValidName | kAttrValidNoLimits,
                       kUnchanged = kAttrPage1Unchanged | kAttrPage2Unchanged;
    const bool complete = (mask & kWithLimits) == kWithLimits || (mask & kWithoutLimits) == kWithoutLimits;
    return complete && (mask & kUnchanged) != kUnchanged;
}

bool IsExitModuleName(std::string_view name)
{
    return !name.empty() && name.size() <= kExitModuleChars &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '$' || c == '#' || c == '@' || c == '_'; });
}

bool WorkBasketComplete(const WorkBasketEntries &e)
{
    if (StripBlanks(e.name).empty() || StripBlanks(e.accessList).empty())
        return false;
    // With the limit off, its validity, the function and the module are not looked at.
    if (!e.limitOn)
        return true;
    const std::string function = StripBlanks(e.function), module = StripBlanks(e.module);
    // Function and module come as a pair: both blank or both filled.
    if (!e.limitValid || function.empty() != module.empty())
        return false;
    return module.empty() || (IsExitModuleName(module) && function.size() <= kExitFunctionChars);
}

RouteButtons RouteButtonsFor(long steps, long selected)
{
    if (steps <= 0)
        return {};
    if (steps == 1)
        return {false, false, true};
    const bool chosen = selected >= 0 && selected < steps;
    // With three steps, selecting 0 gives false, true, true and selecting 2 gives true, false,
    // true; a selection outside 0 to 2, such as -1, leaves only the last flag set.
    return {chosen && selected > 0, chosen && selected < steps - 1, true};
}

} // namespace kqz::sa
