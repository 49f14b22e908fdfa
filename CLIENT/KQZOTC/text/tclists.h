// Attribute-list texts and sort-exit orders: what comes back from the shared
// configuration server or from site code is checked here before the pane
// trusts it. Window-free, so the sanitizer tree and the fuzz target take it.
#ifndef KQZOTC_TCLISTS_H
#define KQZOTC_TCLISTS_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::tc {

// Columns that stand for item properties rather than library attributes.
inline constexpr uint16_t kAttrPriority = 0xEFFF;
inline constexpr uint16_t kAttrWorkFlow = 0xF003;
inline constexpr uint16_t kAttrSuspendState = 0xF004;
inline constexpr uint16_t kAttrCheckedOutBy = 0xF005;
// From here up a code is no library attribute.
inline constexpr uint16_t kAttrSystemFirst = 0xF000;

// The stored column order of a view (setting 3013) and a form's field order
// (3014) fit this many characters.
inline constexpr size_t kColumnOrderMax = 254;

bool IsPseudoAttr(uint16_t code);
// Whether a column of this code is shown: library attributes and the four
// pseudo codes; other codes from 0xF000 up are kept in the list but not shown.
bool IsShownAttr(uint16_t code);

enum class ListText { Ok, Empty, TooLong, NotANumber, OutOfRange };

struct ParsedList {
    ListText status = ListText::Empty;
    std::vector<uint16_t> codes; // filled only when status is Ok
};

// Decimal codes separated by commas (blanks are taken as separators too, as
// older clients wrote them). A text longer than maxChars, a token that is not
// all digits, a code above 65535 or a list without codes is refused whole.
ParsedList ParseAttrList(std::string_view text, size_t maxChars = kColumnOrderMax);
// "c1,c2,..." in decimal.
std::string FormatAttrList(std::span<const uint16_t> codes);

// A sort exit hands the records back in its order; positions[i] is the place
// the record now at i had before the call. The order is taken only when it
// holds every place from 0 to count - 1 exactly once.
bool IsWholeOrder(std::span<const uint16_t> positions, size_t count);

} // namespace kqz::tc

#endif
