// Inside the order operations: the argument checks they share (item ids,
// representation types, the built-in items, records of optional values,
// attribute values) and the small helpers that turn arguments into the
// values an order carries.
#ifndef KQZ_LCORDINT_H
#define KQZ_LCORDINT_H

#include "kqzlcord.h"
#include "kqzllcodes.h"
#include "lcint.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::lc::ord {

// The wire number of an order the operations add.
constexpr uint16_t Order(kqz::ls::OrderCode c)
{
    return kqz::ls::Wire(c);
}
using kqz::ls::OrderCode;

// Definition actions as the interface takes them.
enum : uint16_t { kActionAdd = 1, kActionChange = 2, kActionDelete = 3 };

// Open ends of query ranges.
inline constexpr const char *kRangeLow = "@MIN";
inline constexpr const char *kRangeHigh = "@MAX";
inline constexpr const char *kEarliestStamp = "1901-01-01-00.00.00.000000";
inline constexpr const char *kLatestStamp = "9999-12-31-23.59.59.999999";
inline constexpr size_t kStampLength = 26;
// The top folder's id as a 16-character field holds it.
inline constexpr const char *kTopFolderPadded = "Top Folder      ";
inline constexpr int16_t kHighestShort = 32767;

// The longest texts the checks admit.
inline constexpr size_t kItemIdLength = 16, kRepTypeLength = 8, kNameLength = 26, kLanguageLength = 3;

// A flag as an order carries it.
inline const char *YesNo(bool v)
{
    return v ? "1" : "0";
}

// The length of a text of at most `max` characters; a null text is empty.
inline size_t TextLength(const char *s, size_t max)
{
    return s ? strnlen(s, max + 1) : 0;
}
// A text that is given (non-null, non-empty) and has at most `max` characters.
inline bool GivenWithin(const char *s, size_t max)
{
    const size_t n = TextLength(s, max);
    return n > 0 && n <= max;
}
// A text that is null or has at most `max` characters.
inline bool Within(const char *s, size_t max)
{
    return TextLength(s, max) <= max;
}
// A record's character field: the text ends inside the field.
template <size_t N>
size_t FieldLength(const char (&f)[N])
{
    return strnlen(f, N);
}
template <size_t N>
bool FieldWithin(const char (&f)[N], size_t max)
{
    return FieldLength(f) <= max;
}

// 0 or LCERR_BAD_ITEM_ID: a non-empty item id of at most 16 characters.
uint16_t LibCheckItemID(const char *itemId);
// "Top Folder" and "ALLPRIVILEGESACL", with or without trailing blanks.
bool IsBuiltInItem(const char *itemId);
// The strict item id (16 characters, no blank, capital letters in positions
// 1 and 9: LCERR_BAD_ITEM_ID) and the representation type, upper-cased and
// trimmed in place (LCERR_BAD_REP_TYPE).
uint16_t LibCheckItemIDAndRepType(const char *itemId, char *repType);
// The representation-type rule alone, in place.
uint16_t CheckRepType(char *repType);

// Checks attribute values and completes their lengths on a copy (the
// caller's array stays as it was): LCERR_BAD_VALUE_FORM for the first value
// of the wrong form.
uint16_t LibValidateAttrList(uint16_t usOrderCode, uint16_t usCount, const ATTRVALUELIST *values,
                             std::vector<ATTRVALUELIST> &checked);
uint16_t LibValidatePartAttrs(const LibPartAttrRecord &r);
uint16_t ValidateItemInfo(const LibItemInfoRecord &r, bool storeForm);

// An SQL character literal of the first `max` characters of a text: in
// single quotes, each quote inside doubled.
std::string SqlLiteral(const char *text, size_t max);

// Work flows and work baskets: a text that ends within 17 bytes and does not
// hold the top folder's blank-padded id.
bool WorkslipIdUsable(const char *text, size_t cbField);

} // namespace kqz::lc::ord

// Returns the first non-zero code of a check.
#define KQZ_CHECK(expr)                  \
    do {                                 \
        if (const uint16_t rc_ = (expr)) \
            return rc_;                  \
    } while (0)

#endif
