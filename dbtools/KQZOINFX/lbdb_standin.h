/*
 * TEMPORARY: the object-server database frame's calls this program uses, until
 * the statement library that owns them is in the tree. Same names and meaning.
 */
#ifndef KQZ_INFX_LBDB_STANDIN_H
#define KQZ_INFX_LBDB_STANDIN_H

#include <cstdint>
#include <string_view>

#include "kqz/sql.h"

#define LBS_DB_LAYOUT_EARLIER 1
#define LBS_DB_LAYOUT_CURRENT 2
#define LBS_DBNAME_LEN 8

namespace kqz::lbdb {
bool ResolveObjectDatabase(std::string_view name, kqz::sql::Target &out);
int32_t StartUsingObjectTarget(const kqz::sql::Target &target);
int32_t ReadSchemaMark(int &layout);
int32_t WriteSchemaMark(int layout);
} // namespace kqz::lbdb

#endif
