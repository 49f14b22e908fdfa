// The insert types of the messages that components report through
// UtlPrbMsg. Callers pass each insert as a pointer to a text or to a 16-bit
// or 32-bit number; reading a number as a text (or the other way round) shows
// garbage or worse, so every number whose inserts include a number must be
// here. Codes of the system are unsigned ("%lu"), database codes signed
// ("%li"). Numbers that are not here have text inserts.
//
// The KQZOUTF.MSG texts of these numbers take their inserts in the same order.

#include "prbtypes.h"

#include <algorithm>
#include <iterator>

namespace kqz::prb {
namespace {

struct Range {
    ULONG first;
    ULONG last;
    const char *types;
};

// Sorted by number, ranges never overlap.
constexpr Range kTypes[] = {
    // client interface: the failing code travels as return code
    {6056, 6056, "%lu%lu"}, // extended code, extended reason
    {6288, 6288, "%lu"},    // extended code
    // utilities server, sub-server, scheduler and database utility
    {8002, 8002, "%s%lu"},    // call, code
    {8003, 8003, "%lu%s%lu"}, // thread, step, code
    {8004, 8004, "%lu"},      // request type
    {8008, 8008, "%lu%s%lu"}, // thread, step, code
    {8010, 8010, "%s%lu"},    // server, utility kind
    {8014, 8014, "%s"},       // what was short of memory
    {8015, 8015, "%lu%s%lu"}, // thread, what, code
    {8016, 8017, "%lu"},      // code
    {8019, 8021, "%lu"},      // code
    {8054, 8054, ""},
    {8061, 8062, "%s"}, // item id
    {8066, 8066, ""},
    {8067, 8068, "%s"},      // database word; table
    {8070, 8070, "%s"},      // command line
    {8071, 8071, "%s%li"},   // "product" or alias, SQL code
    {8072, 8072, "%s%li%s"}, // alias, SQL code, message file
    {8073, 8075, "%li%s"},   // SQL code, table
    {8076, 8076, "%li%s%s"}, // SQL code, table, alias
    {8081, 8083, "%lu"},     // return code
    {8084, 8084, ""},
    {8517, 8517, "%lu"}, // code
    {8535, 8535, "%lu"}, // extended code
    {9017, 9017, ""},
    // object server
    {9723, 9723, "%s"},         // file
    {9724, 9725, "%s%s"},       // label, serial number; source, target
    {9726, 9731, "%s"},         // file or new name
    {9732, 9732, "%s%s"},       // old name, new name
    {9792, 9792, "%s%li"},      // object, code
    {9801, 9801, "%s"},         // component
    {9807, 9807, "%lu%s"},      // result, server
    {9809, 9810, "%s%li"},      // wrapper, size or code
    {9811, 9812, "%s"},         // directory
    {9815, 9815, "%s"},         // path
    {9818, 9818, "%s"},         // path
    {9822, 9822, "%s"},         // pattern
    {9825, 9825, "%s%lu"},      // path, last code
    {9826, 9826, "%s%s%li%li"}, // root, directory, collection, bucket
    {9830, 9830, "%s"},         // function
    {9831, 9831, "%s%li"},      // function or call, code
    {9833, 9844, "%s%li"},      // wrapper, isolator code
    {9850, 9850, "%s"},         // program
    {9851, 9851, ""},
    {9861, 9861, "%s%li"},     // statement, SQL code
    {9917, 9917, "%s%li"},     // wrapper, isolator code
    {9920, 9923, "%s%s%s%li"}, // user, workstation, time stamp, code
    {9981, 9981, "%s%li%s"},   // operation, SQL code, step
};

constexpr bool Sorted()
{
    for (size_t i = 1; i < std::size(kTypes); ++i)
        if (kTypes[i].first <= kTypes[i - 1].last || kTypes[i].first > kTypes[i].last)
            return false;
    return true;
}
static_assert(Sorted(), "insert-type ranges are sorted and disjoint");

} // namespace

const char *UtlInsertTypes(ULONG msgNumber)
{
    auto it = std::upper_bound(std::begin(kTypes), std::end(kTypes), msgNumber,
                               [](ULONG n, const Range &r) { return n < r.first; });
    if (it == std::begin(kTypes))
        return nullptr;
    --it;
    return msgNumber <= it->last ? it->types : nullptr;
}

} // namespace kqz::prb
