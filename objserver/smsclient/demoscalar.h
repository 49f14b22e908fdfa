// One number a statement text reads from the current database, for the demo
// programs' checks: -1 when it cannot be read. The unit is ended either way.
#ifndef KQZ_DEMOSCALAR_H
#define KQZ_DEMOSCALAR_H

#include "kqz/sql.h"

#include <string>
#include <vector>

namespace kqz::demo {

inline long Scalar(const std::string &text)
{
    std::vector<kqz::sql::ColumnDescription> cols;
    int64_t v = -1;
    if (kqz::sql::PrepareDynamic(text, cols) == kqz::sql::kOk) {
        kqz::sql::Query q(kqz::sql::kDynamic);
        if (q.SelectOne() != kqz::sql::kOk || q.GetInt64(0, v) != kqz::sql::kOk)
            v = -1;
    }
    kqz::sql::Commit();
    return static_cast<long>(v);
}

} // namespace kqz::demo

#endif
