// The library's search expression of one clause group. Values reach it only
// as double-quoted literals with every double quote doubled (and list
// elements as single-quoted ones with every apostrophe doubled), so no value,
// whatever it holds, changes the form of the expression.
#include "kqzsrcore.h"
#include "srtext.h"

#include "kqzfmsearch.h"

#include <vector>

namespace kqz::sr {
namespace {

bool ListOperator(uint16_t op)
{
    return op == kOpIn || op == kOpBetween || op == kOpNotIn || op == kOpNotBetween;
}

bool RangeOperator(uint16_t op)
{
    return op == kOpBetween || op == kOpNotBetween;
}

bool DateLike(uint16_t type)
{
    return type == kTypeDate || type == kTypeTime || type == kTypeTimeStamp;
}

// A literal between q and q, every q inside doubled.
std::string Quoted(std::string_view text, char q)
{
    // With a double quote as q, a"b becomes "a""b". The text must come in with its quotes single,
    // or existing pairs would be doubled again.
    std::string out(1, q);
    for (char c : text) {
        if (c == q)
            out += q;
        out += c;
    }
    out += q;
    return out;
}

std::string DoubleQuoted(std::string_view text)
{
    return Quoted(text, '"');
}

std::string SingleQuoted(std::string_view text)
{
    return Quoted(text, '\'');
}

std::string Stored(const StorageForm &form, const std::string &text, uint16_t type)
{
    // A value the conversion does not take was still accepted by its audit:
    // it goes as typed, a literal like any other.
    std::optional<std::string> converted = form.Convert(text, type);
    return converted ? *converted : text;
}

// One list element: the text between its first and last apostrophe when it
// has two, else the element as it stands, blanks included.
struct Element {
    std::string text;
    // Decides two things in ConvertValue: a quoted bound keeps its blanks, and a quoted list
    // element gets its apostrophes back.
    bool quoted = false;
};
// Splits as SRAuditValue does, first opening to last closing bracket and at every comma; the two
// must stay in step or the search would use other elements than those audited. An empty result
// means the brackets are missing.
std::vector<Element> ListElements(std::string_view value)
{
    std::vector<Element> out;
    const size_t open = FindChar(value, '(');
    size_t close = std::string_view::npos;
    for (size_t at = open == std::string_view::npos ? 0 : open + 1;
         (at = FindChar(value, ')', at)) != std::string_view::npos; ++at)
        close = at;
    if (open == std::string_view::npos || close == std::string_view::npos)
        return out;
    const std::string_view inner = value.substr(open + 1, close - open - 1);
    size_t from = 0;
    for (;;) {
        const size_t comma = FindChar(inner, ',', from);
        std::string_view item =
            inner.substr(from, comma == std::string_view::npos ? inner.size() - from : comma - from);
        Element e;
        const size_t first = FindChar(item, '\'');
        size_t last = first;
        if (first != std::string_view::npos)
            for (size_t at = first + 1; (at = FindChar(item, '\'', at)) != std::string_view::npos; ++at)
                last = at;
        if (first != std::string_view::npos && last != first) {
            e.text = std::string(item.substr(first + 1, last - first - 1));
            e.quoted = true;
        } else {
            e.text = std::string(item);
        }
        out.push_back(std::move(e));
        if (comma == std::string_view::npos)
            break;
        from = comma + 1;
    }
    return out;
}

} // namespace

// The asterisk and question mark work whatever wc holds; a zero in wc means no extra character is
// set. So ab*c? becomes ab%c_. Multibyte characters are copied whole, because a trail byte may
// equal a wildcard.
std::string ConvertWildcards(std::string_view text, const Wildcards &wc)
{
    std::string out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t len = CharLength(text, at);
        const char c = text[at];
        if (len == 1 && (c == '*' || (wc.multi && c == wc.multi)))
            out += '%';
        else if (len == 1 && (c == '?' || (wc.single && c == wc.single)))
            out += '_';
        else
            out.append(text.substr(at, len));
        at += len;
    }
    return out;
}

// Each pair of double quotes becomes one: a""b gives a"b and four give two, while a lone quote
// stays. This has to come before DoubleQuoted, which doubles them anew.
std::string PlainValue(std::string_view clauseValue)
{
    std::string out;
    for (size_t at = 0; at < clauseValue.size(); ++at) {
        out += clauseValue[at];
        if (clauseValue[at] == '"' && at + 1 < clauseValue.size() && clauseValue[at + 1] == '"')
            ++at;
    }
    return out;
}

// Yields the literal part of one phrase, or nullopt when a list operator's value cannot be read as
// a list.
std::optional<std::string> ConvertValue(const AttrDef &attr, std::string_view value, uint16_t op,
                                        const StorageForm &form, const Wildcards &wc)
{
    // Ranges are handled ahead of the list branch because ListOperator is true for them as well.
    if (RangeOperator(op)) {
        const std::vector<Element> bounds = ListElements(value);
        if (bounds.size() < 2)
            return std::nullopt;
        // Both bounds as literals, quoted or not as typed: BETWEEN takes two
        // literals of one kind, and a text literal of a number compares as the number.
        std::string lower = bounds[0].quoted ? bounds[0].text : TrimBlanks(bounds[0].text);
        // Blanks typed around an unquoted bound are dropped, while those inside apostrophes belong
        // to the value: (1, 5) gives the bounds 1 and 5.
        std::string upper = bounds[1].quoted ? bounds[1].text : TrimBlanks(bounds[1].text);
        return DoubleQuoted(Stored(form, lower, attr.type)) + " " + DoubleQuoted(Stored(form, upper, attr.type));
    }
    if (ListOperator(op)) {
        const std::vector<Element> elements = ListElements(value);
        if (elements.empty())
            return std::nullopt;
        std::string list = "(";
        for (size_t i = 0; i < elements.size(); ++i) {
            if (i)
                list += " , ";
            const Element &e = elements[i];
            std::string stored = Stored(form, e.text, attr.type);
            // Dates and times get apostrophes even when typed without them; other unquoted
            // elements go in bare. The character values ('a','b') come out as ('a' , 'b'),
            // provided the storage form leaves them unchanged, and the whole list is then
            // double-quoted.
            if (e.quoted || DateLike(attr.type))
                list += SingleQuoted(stored);
            else
                list += stored;
        }
        list += ")";
        return DoubleQuoted(list);
    }
    // The storage form is applied before any pattern character is added, so the conversion sees
    // only what was typed. If it leaves son unchanged, ENDSWITH gives "%son" and BEGINSWITH
    // "son%". Only LIKE translates wildcards within the value.
    std::string stored = Stored(form, std::string(value), attr.type);
    switch (op) {
    case kOpEndsWith:
    case kOpNotEndsWith: return DoubleQuoted("%" + stored);
    case kOpBeginsWith:
    case kOpNotBeginsWith: return DoubleQuoted(stored + "%");
    case kOpLike:
    case kOpNotLike: return DoubleQuoted(ConvertWildcards(stored, wc));
    default: return DoubleQuoted(stored);
    }
}

// The three pattern operators share LIKE, since ConvertValue has already put their difference into
// the literal. Connectors go through the same switch, so their codes must differ from the operator
// codes. An unknown code gives an empty text.
std::string_view ExpressionOperator(uint16_t code)
{
    switch (code) {
    case kOpEqual: return "==";
    case kOpGreater: return ">";
    case kOpLess: return "<";
    case kOpGreaterEq: return ">=";
    case kOpLessEq: return "<=";
    case kOpIn: return "IN";
    case kOpEndsWith:
    case kOpBeginsWith:
    case kOpLike: return "LIKE";
    case kOpBetween: return "BETWEEN";
    case kOpNotEqual: return "<>";
    case kOpNotIn: return "NOTIN";
    case kOpNotEndsWith:
    case kOpNotBeginsWith:
    case kOpNotLike: return "NOTLIKE";
    case kOpNotBetween: return "NOTBETWEEN";
    case kConnAnd: return "AND";
    case kConnOr: return "OR";
    default: return {};
    }
}

// Joins the phrases into one string such as A12 == "x" AND A7 > "5" and stops at the first one
// that fails, clearing the expression so that no partial search is left to run.
Criterion BuildSearchCriteria(const SearchTables &tables, const SearchClause &clause,
                              std::span<const std::string> values, const ValueChecks &checks, const StorageForm &form,
                              const Wildcards &wc)
{
    Criterion c;
    c.fSearch = clause.viewId == kAllViews ? FM_SEARCH_ALL_CLASSES : FM_SEARCH_VIEW;
    c.viewId = clause.viewId == kAllViews ? 0 : clause.viewId;
    if (clause.phrases.empty()) {
        c.code = kRcNotSearchable;
        return c;
    }
    for (size_t i = 0; i < clause.phrases.size(); ++i) {
        const SearchPhrase &p = clause.phrases[i];
        // Values replace the phrases' own by position; phrases beyond the end of values keep the
        // stored one.
        const std::string &value = i < values.size() ? values[i] : p.value;
        // This audit also guards the dereference of attr below, because an unknown attribute fails
        // here.
        if (Audit a = SRAuditValue(tables, p.attrId, p.op, value, checks); a.code) {
            c.code = a.code;
            c.text = a.text;
            c.expression.clear();
            return c;
        }
        const AttrDef *attr = tables.Attr(p.attrId);
        std::optional<std::string> literal = ConvertValue(*attr, PlainValue(value), p.op, form, wc);
        if (!literal) {
            c.code = kRcNotSearchable;
            c.expression.clear();
            return c;
        }
        c.expression += "A" + std::to_string(p.attrId) + " ";
        c.expression += ExpressionOperator(p.op);
        c.expression += " " + *literal + " ";
        // A connector is written only between phrases, so one stored with the last phrase has no
        // effect.
        if (i + 1 < clause.phrases.size()) {
            c.expression += ExpressionOperator(p.connector == kConnOr ? kConnOr : kConnAnd);
            c.expression += " ";
        }
    }
    return c;
}

// For documents and folders, and likewise for active and suspended, choosing both or neither means
// no restriction.
Filters FiltersOf(uint16_t options)
{
    Filters f;
    const uint16_t kinds = options & (kOptDocuments | kOptFolders);
    f.type = kinds == kOptDocuments ? 1 : kinds == kOptFolders ? 2 : FM_TYPEFILTER_ANY;
    const uint16_t wip = options & (kOptWip4 | kOptWip8 | kOptWip10 | kOptWip20);
    if (wip == (kOptWip4 | kOptWip8 | kOptWip10 | kOptWip20)) {
        f.wip = FM_WIPFILTER_ALL;
    } else {
        // Each option maps to its own bit, which does not follow the order of the option names:
        // kOptWip4 with kOptWip10 gives 2 + 1 = 3. With no option set the filter is 0, and only
        // all four together give FM_WIPFILTER_ALL.
        f.wip = ((options & kOptWip4) ? 2 : 0) | ((options & kOptWip8) ? 4 : 0) | ((options & kOptWip10) ? 1 : 0) |
                ((options & kOptWip20) ? 8 : 0);
    }
    const uint16_t suspend = options & (kOptActive | kOptSuspended);
    f.suspend = suspend == kOptActive      ? FM_SUSPEND_ACTIVE
                : suspend == kOptSuspended ? FM_SUSPEND_SUSPENDED
                                           : FM_SUSPEND_BOTH;
    return f;
}

} // namespace kqz::sr
