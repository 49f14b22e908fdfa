/*
 * The fax spool's two tables, read as installation files: the line table
 * (FAX/LINES.TBL, which lines the spool sends over and which numbers each
 * answers) and the routing table (FAX/ROUTES.TBL, which work basket a fax
 * received for a number goes to). The formats are the README's.
 *
 * A damaged line of a table is skipped and told to the caller, which logs it;
 * the rest of the table stands. Every field is checked before it is kept.
 */
#ifndef KQZ_FAXTABLES_H
#define KQZ_FAXTABLES_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::fax {

inline constexpr size_t kLineNameMax = 10; // passed on as the route exit's second value
inline constexpr size_t kNumberMax = 20;
inline constexpr size_t kBasketMax = 40; // the route exit's work-basket field
inline constexpr size_t kTableMaxBytes = 64 * 1024;
inline constexpr char kLineKindLoopback[] = "LOOPBACK";

struct FaxLine {
    std::string name;
    std::string kind; // kLineKindLoopback: the only kind built
    std::vector<std::string> numbers;
};

struct FaxRoute {
    std::string number;
    std::string basket;
};

// A line of a table that was not taken, and why.
struct SkippedLine {
    size_t line = 0; // from 1
    std::string why;
};

struct LineTable {
    std::vector<FaxLine> lines;
    std::vector<SkippedLine> skipped;
    // The line that answers number, or null.
    const FaxLine *Answering(std::string_view number) const;
};

struct RouteTable {
    std::vector<FaxRoute> routes;
    std::vector<SkippedLine> skipped;
    // The work basket of number, or null.
    const std::string *BasketOf(std::string_view number) const;
};

LineTable ParseLineTable(std::string_view text);
RouteTable ParseRouteTable(std::string_view text);

// Whether text is a fax number as the tables hold it: 1 to kNumberMax digits.
bool ValidNumber(std::string_view text);

enum class TableRead { Ok, Missing, Refused };

// Reads a table file as an installation file (regular, not blocking, bounded).
// Missing: there is no such file (an empty table); Refused: it is not a
// regular file, too large or unreadable, with the reason in *why.
TableRead ReadLineTable(const std::string &path, LineTable &out, std::string *why);
TableRead ReadRouteTable(const std::string &path, RouteTable &out, std::string *why);

} // namespace kqz::fax

#endif
