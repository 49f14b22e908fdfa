// The list of awaited class names that a suspension's history event shows.
// The event's text has a room of its own, and the list takes what is left of
// it: each name goes in quoted behind a comma while the text keeps within
// its room; a name that would pass it is left out, and a shorter one after it
// may still go in.
#ifndef KQZ_FIPSUSP_H
#define KQZ_FIPSUSP_H

#include <cstddef>
#include <string>
#include <string_view>

namespace kqz::fip::susp {

// The room of an event's text, and what the fields before the list take of
// it besides the user id and the two basket names.
inline constexpr size_t kEventTextRoom = 220;
inline constexpr size_t kEventBudgetBase = 39;
inline constexpr size_t kQuoteAndComma = 2;

// Appends ,"name" when it fits the budget (what the text holds so far) and
// counts it there; false when the name is left out.
inline bool AppendAwaitedClassName(std::string &list, size_t &budget, std::string_view name)
{
    if (name.size() + budget + kQuoteAndComma > kEventTextRoom)
        return false;
    list += ",\"";
    list += name;
    list += '"';
    budget += name.size() + kQuoteAndComma;
    return true;
}

} // namespace kqz::fip::susp

#endif
