/*
 * Where a library database lives: one rule for every program that creates,
 * binds, verifies, checks or serves it.
 *
 * A library database is the SQLite file DB/<name>.db of the root unless it is
 * on a PostgreSQL server. It is there when the root records it so: the
 * installation writes DB/<name>.pg (owner-only, "connection=" and "schema="
 * lines, never a password) when it made the database on a server, so the
 * bind, the verification and the servers that follow need no setting. Else it
 * is there when the setting KQZ_LIBDB_PG names a connection.
 * Its schema there is KQZ_LIBDB_SCHEMA (or the record's) when one is given,
 * else the database's name in lower case, so that libraries of one server
 * keep apart and the database directory finds each under its own name.
 */
#ifndef KQZ_LIBDBPLACE_H
#define KQZ_LIBDBPLACE_H

#include <optional>
#include <string>
#include <string_view>

namespace kqz::libdb {

struct ServerPlace {
    std::string connection; // a libpq connection text without a password
    std::string schema;
};

// The schema of library database `name`: `given` when not empty, else the
// name in lower case.
std::string SchemaFor(std::string_view name, std::string_view given);

// Where library database `name` of `root` is on PostgreSQL, or nothing for
// the root's SQLite file: the root's record first, then the settings.
std::optional<ServerPlace> FindServerPlace(std::string_view root, std::string_view name);

// Tells the database layer where `name` of the process's root lives, so that
// its next start of using it goes there; whether that is PostgreSQL.
bool UseLibraryPlace(std::string_view name);

// The root's record that `name` lives at `place` (false when it cannot be
// written), and its removal, for a database made again as a SQLite file.
bool RecordServerPlace(std::string_view root, std::string_view name, const ServerPlace &place);
void ForgetServerPlace(std::string_view root, std::string_view name);

// The record's text and its reading back (nothing for a text without a
// connection or with a line of no known field).
std::string EncodeServerPlace(const ServerPlace &place);
std::optional<ServerPlace> DecodeServerPlace(std::string_view text);

} // namespace kqz::libdb

#endif
