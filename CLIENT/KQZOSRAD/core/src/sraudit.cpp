// The value audit every phrase passes when it is parsed and again when its
// search runs: the operator against the attribute's type, the list form of
// list operators, and the form manager's check chosen by type, character
// class and operator.
#include "kqzsrcore.h"
#include "srtext.h"

#include <vector>

namespace kqz::sr {
namespace {

// Relies on the code order: the three pattern operators are consecutive, and so are their three
// negations. A new code placed inside either run would join the family.
bool LikeFamily(uint16_t op)
{
    return (op >= kOpEndsWith && op <= kOpLike) || (op >= kOpNotEndsWith && op <= kOpNotLike);
}

bool ListOperator(uint16_t op)
{
    return op == kOpIn || op == kOpBetween || op == kOpNotIn || op == kOpNotBetween;
}

bool CharacterType(uint16_t type)
{
    return type == kTypeChar || type == kTypeVarChar;
}

// The text between an item's first and last apostrophe, when it has two.
std::optional<std::string> Unquoted(std::string_view item)
{
    const size_t first = FindChar(item, '\'');
    if (first == std::string_view::npos)
        return std::nullopt;
    size_t last = first;
    // The search goes on from each apostrophe found, so last ends on the final one and inner ones
    // stay in the text: 'O'Neil' gives O'Neil. A lone apostrophe leaves last equal to first and
    // counts as no quotes.
    for (size_t at = first + 1; (at = FindChar(item, '\'', at)) != std::string_view::npos; ++at)
        last = at;
    if (last == first)
        return std::nullopt;
    return std::string(item.substr(first + 1, last - first - 1));
}

} // namespace

bool ExactOperator(uint16_t op)
{
    return op == kOpEqual || op == kOpIn || op == kOpNotEqual || op == kOpNotIn;
}

// The range test takes in every code from kTypeDecimal to kTypeTimeStamp, so those codes must stay
// contiguous.
bool TrimsBlanks(uint16_t type)
{
    return type == kTypeSmallInt || type == kTypeInteger || (type >= kTypeDecimal && type <= kTypeTimeStamp);
}

// Exact operators get an Audit check and the rest a looser Verify check, except that dates, times
// and kTypeOther ignore the operator. Check::None means the value passes unchecked, as it does for
// LIKE on a kClassOther attribute.
Check ChooseCheck(uint16_t type, uint32_t charClass, uint16_t op)
{
    const bool exact = ExactOperator(op);
    switch (type) {
    case kTypeChar:
    case kTypeVarChar:
        switch (charClass) {
        case kClassAlpha: return exact ? Check::AuditAlpha : Check::VerifyAllAlpha;
        case kClassAn: return exact ? Check::AuditAn : Check::VerifyAllAlphaNum;
        case kClassAnExt: return exact ? Check::AuditAnExt : Check::VerifyAllAlphaExt;
        case kClassDigits: return exact ? Check::AuditDigits : Check::VerifyAllNumbers;
        case kClassOther: return exact ? Check::AuditOther : Check::None;
        default: return Check::None;
        }
    case kTypeSmallInt:
    case kTypeInteger: return exact ? Check::AuditInteger : Check::VerifyAllNumbers;
    case kTypeDecimal: return exact ? Check::AuditReal : Check::VerifyAllNumAndDecimals;
    case kTypeDate: return Check::AuditDate;
    case kTypeTime: return Check::AuditTime;
    case kTypeTimeStamp: return Check::AuditTimeStamp;
    case kTypeOther: return Check::AuditOther;
    default: return Check::None;
    }
}

// Returns the first failure with a text to show the user; a default Audit, code zero, is
// acceptance. Only local copies of the value are split or trimmed, so the caller's text stays as
// typed.
Audit SRAuditValue(const SearchTables &tables, uint16_t attrId, uint16_t op, std::string_view value,
                   const ValueChecks &checks)
{
    const AttrDef *attr = tables.Attr(attrId);
    if (!attr)
        return {kRcAttrNotInView, std::to_string(attrId)};
    const std::string insert = CutToBytes(value, kInsertMax);
    if (LikeFamily(op) && attr->type >= kTypeSmallInt && attr->type <= kTypeTimeStamp)
        return {kRcOperatorType, insert};
    // Stops codes such as the connector words or NOT >, which ConvertValue and ExpressionOperator
    // have no expression for.
    if (!Searchable(op))
        return {kRcOperatorType, insert};

    std::vector<std::string> items;
    if (ListOperator(op)) {
        const size_t open = FindChar(value, '(');
        if (open == std::string_view::npos)
            return {kRcBadList, insert};
        // The list runs to the last closing bracket, so one inside an element, as in ('a)','b'),
        // does not end it early.
        size_t close = std::string_view::npos;
        for (size_t at = open + 1; (at = FindChar(value, ')', at)) != std::string_view::npos; ++at)
            close = at;
        if (close == std::string_view::npos)
            return {kRcBadList, insert};
        const std::string_view inner = value.substr(open + 1, close - open - 1);
        // A list needs at least one comma: (5) is refused and (5,6) gives two items.
        if (FindChar(inner, ',') == std::string_view::npos)
            return {kRcBadList, insert};
        size_t from = 0;
        for (;;) {
            const size_t comma = FindChar(inner, ',', from);
            const std::string_view item =
                inner.substr(from, comma == std::string_view::npos ? inner.size() - from : comma - from);
            std::optional<std::string> bare = Unquoted(item);
            // Character elements must carry apostrophes. Other types may go without and keep their
            // blanks here, so (1, 2) yields "1" and " 2" until the trimming below.
            if (!bare && CharacterType(attr->type))
                return {kRcBadList, CutToBytes(item, kInsertMax)};
            items.push_back(bare ? *bare : std::string(item));
            if (comma == std::string_view::npos)
                break;
            from = comma + 1;
        }
    } else {
        items.emplace_back(value);
    }

    const Check check = ChooseCheck(attr->type, attr->charClass, op);
    for (std::string &item : items) {
        if (TrimsBlanks(attr->type))
            item = TrimBlanks(item);
        if (check == Check::None)
            continue;
        std::string err;
        if (checks.Run(check, *attr, item, err) != 0)
            return {kRcValueCheck, CutToBytes(err, kInsertMax)};
    }
    return {};
}

} // namespace kqz::sr
