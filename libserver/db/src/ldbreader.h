// What a query a client writes may read of a library database: the
// catalogue tables, the attribute tables and the class views, never a
// password or the installation key's fingerprint. The dynamic cursor of such
// a query runs under these rules, and the library creation on PostgreSQL
// makes the role that holds exactly them.
#ifndef KQZ_LDBREADER_H
#define KQZ_LDBREADER_H

#include "kqz/sql.h"

namespace kqz::ldb {

inline const kqz::sql::ReadRules &CatalogueReadRules()
{
    static const kqz::sql::ReadRules rules{
        {"QDT", "AVT", "ICV"},
        {"QDTPATRONS.PASSWORD", "QDTINSTKEY.FINGERPRINT"},
        {},
    };
    return rules;
}

} // namespace kqz::ldb

#endif
