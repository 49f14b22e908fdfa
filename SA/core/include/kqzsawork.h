/*
 * The window-free rules of the attribute, work-basket and workflow settings:
 * the limits an attribute's type allows, the attribute page's validity mask,
 * the names a work basket's user exit may carry, when a work basket's
 * entries are complete, and which route buttons a workflow's route allows.
 */
#ifndef KQZ_SA_WORK_H
#define KQZ_SA_WORK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::sa {

// ---- attributes ------------------------------------------------------------

// The attribute types by the place of their button in the type group
// (1 to 8) and the type the library stores for each.
inline constexpr int kAttrPosFixed = 1, kAttrPosVariable = 2, kAttrPosShort = 3, kAttrPosLong = 4, kAttrPosDecimal = 5,
                     kAttrPosDate = 6, kAttrPosTime = 7, kAttrPosStamp = 8;
inline constexpr uint16_t kAttrTypeVariable = 1, kAttrTypeFixed = 2, kAttrTypeShort = 3, kAttrTypeLong = 4,
                          kAttrTypeDecimal = 6, kAttrTypeDate = 7, kAttrTypeTime = 8, kAttrTypeStamp = 9;
uint16_t AttrTypeOfPosition(int position);
// The button place of a stored type: a type the program does not know shows
// as a fixed-length string.
int AttrPositionOfType(uint16_t type);
// The string types (fTypeFlags) by the place of their button (1 to 5); a
// stored value not among them shows as the first (alphabetic).
uint32_t AttrStringTypeOfPosition(int position);
int AttrPositionOfStringType(uint32_t flags);

// A limit typed for a type of place 1 to 5: the first value of a pair, or
// the second, which may not go below lower. ok false when the text is out
// of the type's range (too large for 32 bits included); value 0 then.
struct LimitValue {
    bool ok = false;
    int32_t value = 0;
};
LimitValue CheckLimitValue(std::string_view text, int position, bool second, int32_t lower);

// The attribute page's validity mask.
inline constexpr uint32_t kAttrValidName = 0x01, kAttrValidFirst = 0x02, kAttrValidSecond = 0x04,
                          kAttrValidNoLimits = 0x08, kAttrPage1Unchanged = 0x10, kAttrPage2Unchanged = 0x20;
// The mask after bits were set or cleared: any update other than of the two
// "unchanged" bits marks page 1 changed.
uint32_t UpdateAttrValidity(uint32_t mask, bool set, uint32_t bits);
// OK usable: a complete page with at least one change on either page.
bool AttrOkUsable(uint32_t mask);

// ---- work baskets ----------------------------------------------------------

// A module name a user exit may give: a plain name of 1 to 8 letters,
// digits and "$#@_", which the client loads only from the root's DLL and
// DAPEXITS folders; a path or any other character is refused.
inline constexpr size_t kExitModuleChars = 8, kExitFunctionChars = 32;
bool IsExitModuleName(std::string_view name);

// What the work-basket dialog shows, as typed (blanks still on).
struct WorkBasketEntries {
    std::string name, accessList;
    bool limitOn = false;
    bool limitValid = true;
    std::string function, module;
};
// Whether OK may be used: a name and an access list; with the limit and exit
// group on a valid limit, and function and module both given (a plain
// module name) or both empty.
bool WorkBasketComplete(const WorkBasketEntries &e);
inline constexpr uint16_t kNoLoadLimit = 0xFFFF, kLoadLimitMax = 9999, kLoadLimitSwitchedOn = 10;

// ---- workflow routes ---------------------------------------------------------

// The route buttons usable for a route of steps steps with selected the
// selected step (negative: none).
struct RouteButtons {
    bool up = false, down = false, remove = false;
};
RouteButtons RouteButtonsFor(long steps, long selected);

} // namespace kqz::sa

#endif
