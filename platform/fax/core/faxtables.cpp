/*
 * Reads two text tables of a fax system: the lines with the numbers each answers, and the routes
 * from a number to a work basket. A read loads the whole file under a size bound, cuts it into
 * lines and hands each to a parser that works on views into that buffer. A line that breaks a rule
 * is left out whole and noted with its line number and reason, while the rest still counts.
 * Lookups then search the parsed table from the front.
 */
#include "faxtables.h"

#include <algorithm>
#include <cstdint>

#include "kqz/instfile.h"

namespace kqz::fax {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    // A carriage return is dropped at the end only, so files with CRLF line ends read the same.
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The next blank-separated word of s, taken off its front.
std::string_view Word(std::string_view &s)
{
    // At the end of the text this gives an empty word, which callers take as the end. "A1 LOOPBACK
    // 100" gives "A1" and leaves " LOOPBACK 100" in s.
    s = Trim(s);
    size_t n = 0;
    while (n < s.size() && !IsBlank(s[n]))
        ++n;
    const std::string_view w = s.substr(0, n);
    s.remove_prefix(n);
    return w;
}

bool ValidLineName(std::string_view s)
{
    if (s.empty() || s.size() > kLineNameMax)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// A work-basket name: printable, no control characters, within the exit's field.
bool ValidBasket(std::string_view s)
{
    if (s.empty() || s.size() > kBasketMax)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, pass instead of comparing as
        // negative. Blanks within the name pass too.
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7f;
    });
}

// Calls take(lineNumber, text) for every line that is neither empty nor a comment.
template <class Take>
void EachLine(std::string_view text, Take take)
{
    size_t number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its newline: npos + 1 would wrap to 0, take nothing off and loop
        // without end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // Blank and comment lines are counted too, so the number is the one an editor shows.
        ++number;
        line = Trim(line);
        // '#' begins a comment only as the first character after blanks; further on it belongs to
        // the text.
        if (line.empty() || line.front() == '#')
            continue;
        take(number, line);
    }
}

// out is replaced whatever the outcome, and is empty unless the answer is Ok. why may be null and
// is written only for Refused.
template <class Table, class Parse>
TableRead ReadTable(const std::string &path, Table &out, std::string *why, Parse parse)
{
    std::vector<uint8_t> bytes;
    switch (ReadInstallationFile(path.c_str(), kTableMaxBytes, bytes)) {
    case InstFileStatus::Ok:
        // The buffer goes away on return, so parse must copy what it keeps.
        out = parse(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
        return TableRead::Ok;
    case InstFileStatus::NotFound: out = Table{}; return TableRead::Missing;
    case InstFileStatus::NotRegular:
        if (why != nullptr)
            *why = "not a regular file";
        break;
    case InstFileStatus::TooLarge:
        if (why != nullptr)
            *why = "larger than the table's bound";
        break;
    case InstFileStatus::Unreadable:
        if (why != nullptr)
            *why = "unreadable";
        break;
    }
    out = Table{};
    return TableRead::Refused;
}

} // namespace

// Numbers are text, not values: "0123" and "123" are different, and "+" or a blank makes one
// invalid.
bool ValidNumber(std::string_view s)
{
    return !s.empty() && s.size() <= kNumberMax &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The pointer leads into lines, so it holds only until the table is changed or destroyed.
const FaxLine *LineTable::Answering(std::string_view number) const
{
    for (const FaxLine &l : lines)
        if (std::find(l.numbers.begin(), l.numbers.end(), number) != l.numbers.end())
            return &l;
    return nullptr;
}

const std::string *RouteTable::BasketOf(std::string_view number) const
{
    for (const FaxRoute &r : routes)
        if (r.number == number)
            return &r.basket;
    return nullptr;
}

LineTable ParseLineTable(std::string_view text)
{
    LineTable t;
    EachLine(text, [&t](size_t at, std::string_view rest) {
        FaxLine line;
        line.name = std::string(Word(rest));
        line.kind = std::string(Word(rest));
        // Returns nothing, so "return skip(...)" leaves the lambda for this line and EachLine goes
        // on with the next.
        const auto skip = [&](const char *why) { t.skipped.push_back({at, why}); };
        if (!ValidLineName(line.name))
            return skip("the line name is not 1 to 10 letters, digits, '-' or '_'");
        if (line.kind != kLineKindLoopback)
            return skip("the line kind is not LOOPBACK (no other kind is built)");
        for (std::string_view w = Word(rest); !w.empty(); w = Word(rest)) {
            if (!ValidNumber(w))
                return skip("a number is not 1 to 20 digits");
            line.numbers.emplace_back(w);
        }
        if (line.numbers.empty())
            return skip("the line answers no number");
        // The earlier line wins and the later is dropped whole: after "A LOOPBACK 100", the line
        // "B LOOPBACK 100 200" is skipped and 200 stays unanswered. Skipped lines are not in
        // t.lines, so their names and numbers can still be given further down.
        for (const FaxLine &other : t.lines) {
            if (other.name == line.name)
                return skip("the line name was given before");
            for (const std::string &n : line.numbers)
                if (std::find(other.numbers.begin(), other.numbers.end(), n) != other.numbers.end())
                    return skip("a number is answered by a line before");
        }
        t.lines.push_back(std::move(line));
    });
    return t;
}

RouteTable ParseRouteTable(std::string_view text)
{
    RouteTable t;
    EachLine(text, [&t](size_t at, std::string_view rest) {
        FaxRoute route;
        route.number = std::string(Word(rest));
        // The basket is all that follows the number, so it may hold blanks: "5551 NEW CLAIMS"
        // routes 5551 to "NEW CLAIMS".
        const std::string_view basket = Trim(rest);
        const auto skip = [&](const char *why) { t.skipped.push_back({at, why}); };
        if (!ValidNumber(route.number))
            return skip("the number is not 1 to 20 digits");
        if (!ValidBasket(basket))
            return skip("the work-basket name is missing, longer than 40 bytes or holds a control character");
        // The first route for a number stands, which keeps the numbers in routes unique for
        // BasketOf.
        if (t.BasketOf(route.number) != nullptr)
            return skip("the number was routed before");
        route.basket = std::string(basket);
        t.routes.push_back(std::move(route));
    });
    return t;
}

TableRead ReadLineTable(const std::string &path, LineTable &out, std::string *why)
{
    return ReadTable(path, out, why, ParseLineTable);
}

TableRead ReadRouteTable(const std::string &path, RouteTable &out, std::string *why)
{
    return ReadTable(path, out, why, ParseRouteTable);
}

} // namespace kqz::fax
