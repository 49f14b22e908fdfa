/*
 * Database layer, administration: what the database utility programs do to a
 * database besides running statements. Every call works on the calling
 * thread's connection (kqz/sql.h) and answers the codes of kqz/sql.h.
 *
 * Statistics are the backend's own (ANALYZE). A reorganisation rebuilds a
 * table's indexes on SQLite and, on PostgreSQL, clusters the table on an index
 * or rewrites it when none is named. Names may carry a qualifier ("X.NAME");
 * the database's own objects are unqualified, so only the part after the last
 * point is used.
 *
 * Bind files. There is no precompiler: a package's statement texts live in a
 * bind file, a text file of ours, and binding a package means preparing each
 * of its statements against the database. The format, one item a line:
 *
 *   KQZBND 1 PACKAGE          first line: the mark, the format's version, the package
 *   -- any text               a comment; blank lines are skipped too
 *   NAME statement text       one statement: a name of letters, digits and '_'
 *                             (at most 18), one blank, the text to the line's end
 *
 * A statement text never holds a line end (the writer turns one into a blank,
 * as SQL reads it). A bind list (".BSP") names bind files of the same folder,
 * one or more a line, separated by blanks or '+'; a '+' at a line's end says
 * the list goes on (it is read to its end either way). A name of a list is a
 * plain file name (letters, digits, '.', '_', '-') of the list's folder, or a
 * path under the root made of such names (the bind files of generated modules).
 *
 * Bind writes a message file (replaced at each bind): one line per statement
 * that failed, "<bind file> <statement name> SQL<code>: <the database's text>",
 * then a last line "<bind file>: <n> statements, <m> failed"; for a list, the
 * lines of each file in turn.
 */
#ifndef KQZ_SQLADMIN_H
#define KQZ_SQLADMIN_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::sql {

// Our own: a bind file or list that cannot be read, is malformed, or names something
// that is not a plain file name; the message file says which.
inline constexpr int32_t kBindFileError = -1095;
// Our own: a work area that is not an existing absolute directory free of "..".
inline constexpr int32_t kBadWorkArea = -1096;

inline constexpr std::size_t kMaxStatementName = 18;
inline constexpr std::string_view kBindMark = "KQZBND";
inline constexpr int kBindVersion = 1;

// Refreshes the statistics of a table and of all its indexes; others may change the
// table meanwhile. Part of the unit of work: the caller commits.
int32_t RefreshStatistics(std::string_view table);

// Reorganises a table: on SQLite its indexes are rebuilt (the work area, when not empty,
// is SQLite's folder for temporary files during the call); on PostgreSQL the table is
// clustered on the index, or rewritten when the index is empty, and a work area is only
// checked (PostgreSQL keeps its work files itself). database is the name the thread
// started using (PostgreSQL rewrites on a connection of its own, outside any unit of
// work). A clustering is part of the unit of work: the caller commits.
int32_t Reorganise(std::string_view database, std::string_view table, std::string_view index,
                   std::string_view work_area);

// The first index (by name) that the backend's catalogue holds for a table, upper-cased
// and unqualified: 0 with index set, 100 when the table has none.
int32_t LookupTableIndex(std::string_view table, std::string &index);

struct BoundStatement {
    std::string name;
    std::string text;
};

struct BindFile {
    std::string package;
    std::vector<BoundStatement> statements;
};

// Reads and checks a bind file: 0, or kBindFileError with why set.
int32_t ReadBindFile(const std::string &path, BindFile &out, std::string &why);
// Writes a bind file (replacing it): false when it cannot be written or a name is bad.
bool WriteBindFile(const std::string &path, const BindFile &file);
// Reads a bind list: the named files, in order. 0, or kBindFileError with why set.
int32_t ReadBindList(const std::string &path, std::vector<std::string> &names, std::string &why);

// Binds a bind file, or (path's file name beginning with '@') the bind files of the list
// the rest of the path names, to the calling thread's database, writing the message
// file. 0 when every statement prepared; else the first failure's code (kBindFileError
// for a file that cannot be read). Nothing changes in the database.
int32_t Bind(const std::string &path, const std::string &message_file);

} // namespace kqz::sql

#endif
