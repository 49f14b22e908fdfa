/*
 * The export program's package "kqzomiex": its two statements and the bind, which
 * prepares them against the database before the export uses it, so that a database the
 * program cannot read is refused before any file is written.
 *
 * The bind file (BIND/KQZOMIEX.BND, written by the build from kqzomiex.cpp) holds the
 * table-names statement, which is the same text on every backend. The view texts live
 * in each backend's own catalogue, so that statement has a text per backend
 * (kqzomiexv.cpp) and is not in the bind file, whose statements must all prepare on
 * either backend: the bind prepares the current backend's text beside the file's.
 */
#ifndef KQZ_XEXP_KQZOMIEX_H
#define KQZ_XEXP_KQZOMIEX_H

#include "kqz/sql.h"

#include <cstddef>
#include <string>

namespace kqz::xexp {

inline constexpr const char *kPackage = "kqzomiex";
inline constexpr const char *kBindFile = "KQZOMIEX.BND";
inline constexpr std::size_t kMaxTableName = 27;
inline constexpr std::size_t kMaxViewName = 18;
inline constexpr std::size_t kMaxViewPiece = 3900;

// Table names matching a pattern (the prefix and "%"): every table made through the
// database layer, which records each table it makes, so views are never among them.
extern const kqz::sql::StatementText kTableNames;
// Views whose names begin with "ICV": name, sequence number, check flag ("Y" or "N") and
// one piece of the text, the pieces of a view next to each other in order. Each backend
// keeps views in a catalogue of its own, so this is the current backend's text.
const kqz::sql::StatementText &ViewTexts();

// Binds the package to the database at target: the bind file from the root's BIND
// folder, each statement prepared; failures (with their SQL codes) go to msgfile.
// 0 or the first failure's code; uses and then leaves a connection of its own.
int32_t BindPackage(const kqz::sql::Target &target, const std::string &msgfile);

} // namespace kqz::xexp

#endif
