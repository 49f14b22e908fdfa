/*
 * The installation's database directory as the export program scans it: the SQLite
 * databases under the root (DB/NAME.db, a file that is not empty) and the libraries
 * whose PostgreSQL place the root records (DB/NAME.pg, in place of a file of that
 * name), then, when
 * KQZ_LIBDB_PG names a PostgreSQL connection, every schema of that database that holds
 * a library database (its control table), named by the schema's name in upper case;
 * KQZ_LIBDB_SCHEMA, when set, keeps only that schema.
 */
#ifndef KQZ_XEXP_DBDIR_H
#define KQZ_XEXP_DBDIR_H

#include "kqz/sql.h"

#include <string>
#include <vector>

namespace kqz::xexp {

struct DirectoryEntry {
    std::string name;
    kqz::sql::Target target;
};

// The entries in the directory's order. A connection that fails lists no PostgreSQL entry.
std::vector<DirectoryEntry> ScanDatabaseDirectory();

} // namespace kqz::xexp

#endif
