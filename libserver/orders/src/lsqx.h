// What the search-expression printer and the view search share: the item
// columns, the reading of an IN list, and the walk that gives each bound
// value its marker.
#ifndef KQZ_LSQX_H
#define KQZ_LSQX_H

#include "kqzllqry.h"
#include "kqzllqx.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::ls::qx {

// The source name of the search units' reports.
constexpr const char *kSource = "KQZPLLQX";

// SQL type codes the search knows.
constexpr int16_t kDate = 384, kTime = 388, kTimestamp = 392, kVarchar = 448, kChar = 452, kFloat = 480, kDecimal = 484,
                  kInteger = 496, kSmallint = 500;

// An item column: its name in QDTITEMS, type and width.
struct ItemColumn {
    const char *name;
    int16_t type;
    uint16_t length;
};
// The item column of a negative attribute number; null for -4, 0 and
// anything below the lowest.
const ItemColumn *FindItemColumn(int32_t attr);

bool IsComparison(uint16_t op);
bool IsTextType(int16_t type);
// The fixed width of a date, time or time stamp; 0 for others.
uint16_t FixedWidth(int16_t type);

// One element of an IN list: a number's text, or a character literal's
// characters (its doubled apostrophes made single).
struct ListElement {
    bool number;
    std::string text;
};
// Reads a list of literals separated by commas, blanks around them allowed,
// the whole optionally in one pair of parentheses. False for any other text.
bool ParseInList(std::string_view text, std::vector<ListElement> &out);

// One value bound at a marker of a mode 2 or 6 text.
struct BoundValue {
    int16_t type; // the SQL type it is bound as (text types as CHAR or VARCHAR)
    const void *data;
    uint16_t length;
    std::string text; // an IN list's element
};
// The values of a tree in marker order (as modes 2 and 6 print the markers).
// False when an IN list is not a list of literals.
bool CollectBoundValues(const LS_EXPR_NODE *node, std::vector<BoundValue> &out);

// Runs a statement text as the dynamic cursor into a query reply: with values, a
// search's text whose markers take them; without, a query a client wrote, run
// read-only. 0 or a code (LLsRunDynamicQuery).
APIRET RunDynamic(LS_SESSION_DATA *s, const char *text, const std::vector<BoundValue> *values, char form,
                  int32_t maxRows, uint16_t query, int32_t rowCheck, int32_t privileges, LS_REPLY_BUFFER *list,
                  void *reply, LS_QUERY_RUN *run);

} // namespace kqz::ls::qx

namespace kqz::ls {
// The view-search and query orders as the catalogue runs them (lsdynq.cpp).
APIRET ViewSearchHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
APIRET QueryHandler(LS_SESSION_DATA *s, const void *order, void *reply, void **ppEnd);
} // namespace kqz::ls

#endif
