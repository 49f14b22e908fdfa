/*
 * Database layer: the catalogue database as the statement functions see it.
 *
 * One SQL text per statement serves two backends: SQLite (a file under the
 * root, the embedded default) and PostgreSQL (a libpq connection named by the
 * server's settings). The text uses '?' markers and the portable types
 * CHAR(n), VARCHAR(n), SMALLINT, INTEGER, FLOAT, TIMESTAMP, DATE and BLOB(n); the
 * layer rewrites markers, types and "CURRENT TIMESTAMP" for the backend.
 *
 * Every call works on the calling thread's own connection: a process may run
 * several threads that use the database, each with its own connection,
 * prepared statements and communication area.
 *
 * Results are the codes the callers test (see the constants below). A unit of
 * work begins with the first statement that changes data and lasts until
 * Commit or Rollback; on SQLite writers wait for one another up to the lock
 * time-out, on PostgreSQL rows are locked. A failed statement leaves the unit
 * of work as it was before that statement.
 *
 * CHAR values go in through BindChar (trailing blanks removed, an all-blank
 * value kept as one blank) and come out through GetChar (padded to the width);
 * time stamps are the 26-character text "yyyy-mm-dd-hh.mm.ss.ffffff" in local
 * time; LIKE is case-sensitive on both backends; TRANSLATE(x) with one argument
 * upper-cases x on both.
 */
#ifndef KQZ_SQL_H
#define KQZ_SQL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::sql {

// Result codes.
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kNotFound = 100;          // no row, end of rows, searched change touched none
inline constexpr int32_t kStatementTooLong = -101; // text over kMaxStatementText, nothing run
inline constexpr int32_t kSyntaxError = -104;
inline constexpr int32_t kUndefinedObject = -204; // no such table
inline constexpr int32_t kUndefinedColumn = -206;
inline constexpr int32_t kNullWithoutIndicator = -305;
inline constexpr int32_t kValueTooLong = -404;    // text longer than its column
inline constexpr int32_t kNotPrepared = -514;     // no dynamic statement prepared
inline constexpr int32_t kValueOutOfRange = -406; // number outside its column's range
inline constexpr int32_t kNullNotAllowed = -407;
inline constexpr int32_t kForeignKeyInsert = -530; // insert or update names a missing parent
inline constexpr int32_t kForeignKeyDelete = -532; // delete of a row that others still reference
inline constexpr int32_t kCheckViolation = -545;
inline constexpr int32_t kDuplicateObject = -601; // table or index exists
inline constexpr int32_t kDuplicateKey = -803;
// Our own: a single-row select found more than one row; the out-values hold the first.
inline constexpr int32_t kMoreThanOneRow = -811;
inline constexpr int32_t kSystemError = -901; // anything not mapped; details in the Sqlca
// Deadlock or serialisation failure: the database chose this unit of work and rolled it back.
inline constexpr int32_t kDeadlock = -911;
// Our own: the database stayed busy or locked past the lock time-out; the statement did
// nothing, the unit of work is as it was. Handlers report it like any other failure.
inline constexpr int32_t kBusy = -913;
inline constexpr int32_t kNoConnection = -1024; // the thread has not started using a database
// The database is in use in a mode that excludes the one asked for (another connection uses
// it exclusively, or this one asked for exclusive use while others use it); nothing waits.
inline constexpr int32_t kDatabaseInUse = -1035;
// The database named does not exist (on SQLite no file, or an empty one; on PostgreSQL no
// such schema). Opening a database never makes it, unless the opener asks to create it.
inline constexpr int32_t kNoSuchDatabase = -1013;

inline constexpr std::size_t kMaxStatementText = 16384;
inline constexpr int kDefaultLockTimeoutMs = 10000;

enum class Backend { kSQLite, kPostgres };

// The outcome of the last statement of the calling thread.
struct Sqlca {
    int32_t sqlcode = 0;
    int32_t rows = 0;        // rows an insert, update or delete touched
    int32_t native = 0;      // the backend's own code (SQLite extended result), 0 if none
    char state[6] = "00000"; // SQLSTATE where the backend gives one
    std::string message;     // the backend's text; never holds bound values
};

// Where a database lives. An empty pg_conninfo means SQLite at sqlite_path.
struct Target {
    std::string sqlite_path;
    std::string pg_conninfo;
    std::string pg_schema; // optional: a schema of its own inside the PostgreSQL database
    int lock_timeout_ms = kDefaultLockTimeoutMs;
    // The use this connection makes of the database, held until it stops: 'S' shared (any
    // number of shared users), 'X' exclusive (no other user at all), 0 none taken (tools
    // that make or inspect a database). Asked for without waiting: -1035 when refused.
    char use_mode = 0;
    // Make the database (and on SQLite its folder) when it does not exist: only the
    // creation of a database asks for it; any other open gets kNoSuchDatabase.
    bool create = false;
    // A commit is on disk when it returns: PostgreSQL commits synchronously whatever the
    // server's default. On SQLite every commit is, with or without it (the WAL is synced
    // before the commit returns).
    bool full_sync = false;
};

// Names a PostgreSQL connection for a database name (the server's setting); an empty
// conninfo removes it. Without one, the name maps to the SQLite file $KQZROOT/DB/<name>.db.
void SetDatabaseConnection(std::string_view name, std::string_view conninfo, std::string_view schema = {});
// Resolves a database name; false when the name is not a plain name (letters, digits, _ $ # @).
// Nothing is made: the SQLite file is $KQZROOT/DB/<name>.db whether or not it exists.
bool ResolveDatabase(std::string_view name, Target &out);

// Starts using a database on the calling thread (replacing any earlier connection), in use
// mode 'S' (shared) or 'X' (exclusive): see Target::use_mode. A database that does not
// exist gives kNoSuchDatabase and is not made.
int32_t StartUsing(std::string_view name, int lock_timeout_ms = kDefaultLockTimeoutMs, char use_mode = 'S');
int32_t Open(const Target &target);
// Stops using it: an open unit of work is committed, as the database's stop-using does.
int32_t StopUsing();
bool Connected();
Backend CurrentBackend();

int32_t Commit();
int32_t Rollback();
bool InUnitOfWork();
const Sqlca &LastSqlca();

// Runs one statement text at once (DDL included); -101 without running it when too long.
// A column added by ALTER TABLE ... ADD [COLUMN] takes its declared type as a column of
// CREATE TABLE does; rows already there take its default.
int32_t ExecuteImmediate(std::string_view text);

// Drops a table in the unit of work, keeping what depends on it for a table of the same
// name created anew in that unit: the foreign keys of other tables that reference it and
// the table's own indexes (those its CREATE TABLE does not make). RestoreDependents
// (once the new table holds its rows) brings them back; the references are checked
// again then (PostgreSQL) or at the commit (SQLite), and either refuses the unit when a
// referencing row lost its parent. kept holds what RestoreDependents needs.
int32_t DropTableKeepingDependents(std::string_view table, std::vector<std::string> &kept);
int32_t RestoreDependents(const std::vector<std::string> &kept);

// SQL type codes of a described column; the code plus 1 is the nullable form.
inline constexpr int16_t kTypeDate = 384;
inline constexpr int16_t kTypeTime = 388;
inline constexpr int16_t kTypeTimestamp = 392;
inline constexpr int16_t kTypeVarchar = 448;
// DECIMAL(p,s): the described length holds the precision in its low byte and the scale in
// its high byte; a value is fetched as packed decimal (GetDecimal). On SQLite a decimal is
// kept as an 8-byte floating-point number, so it is exact to 15 significant digits.
inline constexpr int16_t kTypeDecimal = 484;
// FLOAT (also written DOUBLE or REAL): an 8-byte floating-point number on both backends.
inline constexpr int16_t kTypeFloat = 480;
inline constexpr int16_t kTypeChar = 452;
inline constexpr int16_t kTypeInteger = 496;
inline constexpr int16_t kTypeSmallint = 500;
// A result column that is no table's column (an expression, a count, a constant) has no
// declared type: it is described as nullable VARCHAR of this length and read as text.
inline constexpr int16_t kExpressionLength = 254;

// One column of a prepared query's result. The type and length are those the column was
// declared with in CREATE TABLE (or ALTER TABLE ... ADD): ExecuteImmediate of those and of
// a DROP TABLE keeps the table KQZCOLUMNS up to date, as neither backend keeps the
// declared types. Nullability is that of the declared column. A column of a table without
// a record (made some other way) is described like an expression.
struct ColumnDescription {
    int16_t type = kTypeVarchar + 1;
    int16_t length = kExpressionLength;
    std::string name;
};

// The calling thread's one dynamic statement: a prepare replaces (and closes) the previous
// one, also when it fails. Query(kDynamic) runs the prepared statement.
int32_t PrepareDynamic(std::string_view text, std::vector<ColumnDescription> &columns);

// What a query that someone outside wrote may read.
struct ReadRules {
    // Tables and views whose (upper-case) names begin with one of these.
    std::vector<std::string> table_prefixes;
    // "TABLE.COLUMN" (upper case): on SQLite read as NULL (and described as nullable), on
    // PostgreSQL not readable at all (the role has no privilege on it).
    std::vector<std::string> hidden_columns;
    // PostgreSQL: the role the query runs under; it must hold only the privileges above.
    std::string pg_role;
};
// A query refused because it would do more than read what it may: a second statement,
// a statement that writes, attaches, sets or loads anything, a table or function outside
// the rules.
inline constexpr int32_t kNotAuthorized = -551;
// Prepares a query written outside as the calling thread's dynamic statement (as
// PrepareDynamic: Query(kDynamic) runs it), on a connection of the thread's own, opened
// when first needed, that can only read: on SQLite the database file opened read-only,
// one statement that SQLite says only reads, under an authorizer that lets it read the
// tables of the rules and call only functions that neither reach files nor load code;
// on PostgreSQL in read-only transactions under the rules' role. The query sees what is
// committed, not the thread's own unit of work.
int32_t PrepareReadOnly(std::string_view text, const ReadRules &rules, std::vector<ColumnDescription> &columns);
// Makes (again) on PostgreSQL the role PrepareReadOnly runs under, on the calling thread's
// connection to the database: a role that may log on without a password of its own (the
// server's authentication rules decide) and read the tables of the rules in the
// connection's schema, the ones made later too, but no hidden column. Nothing on SQLite.
int32_t GrantReader(const ReadRules &rules);
// Drops that role again with every privilege it holds in the database: the role of the
// connection's schema, or of the schema named (which may be gone already). Nothing on
// SQLite or when there is no such role.
int32_t DropReader(std::string_view schema = {});

// Counts statements the calling thread sent to its database (tests and benchmarks
// use it to show that a lookup was served without one).
uint64_t StatementCount();

// A statement text fixed at compile time. Each thread prepares it once, on first use.
class StatementText {
public:
    explicit StatementText(const char *text);
    const char *text() const { return text_; }
    std::size_t id() const { return id_; }

private:
    const char *text_;
    std::size_t id_;
};

namespace detail {
class Statement;
} // namespace detail

// The calling thread's prepared form of a StatementText, used for one run.
// Binding starts afresh on every Query.
enum DynamicTag { kDynamic };

class Query {
public:
    explicit Query(const StatementText &text);
    // The dynamic statement of PrepareDynamic; without one, Open gives -514.
    explicit Query(DynamicTag);
    ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // Parameters are numbered from 1.
    void BindInt(int index, int64_t value);
    void BindDouble(int index, double value);
    void BindNull(int index);
    // The copy-in rule of fixed-width text: the value up to its first NUL or width (0 = its
    // own length), trailing blanks removed, an all-blank value kept as one blank.
    void BindChar(int index, std::string_view value, std::size_t width = 0);
    // Varying text, as given (up to the first NUL).
    void BindVarchar(int index, std::string_view value);
    void BindBlob(int index, std::span<const uint8_t> value);

    // Runs a statement that returns no rows: 0, 100 when a searched update or delete
    // (or an insert from a select) touched nothing, else an error code.
    int32_t Execute();
    // Opens the rows of a query; Fetch moves to the next (0, 100 at the end, or an error).
    int32_t Open();
    int32_t Fetch();
    void Close();
    bool IsOpen() const;
    // Open, fetch one row and close: 100 for none, -811 when there is more than one.
    int32_t SelectOne();

    // Column values of the current row, numbered from 0. A NULL read without an indicator
    // gives -305 (the value is left as it was); an indicator, when given, is set instead.
    int32_t GetInt(int column, int32_t &out, int16_t *indicator = nullptr);
    int32_t GetSmall(int column, int16_t &out, int16_t *indicator = nullptr);
    int32_t GetInt64(int column, int64_t &out, int16_t *indicator = nullptr);
    // Any number as a double (a FLOAT column, an integer, an expression).
    int32_t GetDouble(int column, double &out, int16_t *indicator = nullptr);
    // Exactly width characters, blank-padded, no terminator.
    int32_t GetChar(int column, char *out, std::size_t width, int16_t *indicator = nullptr);
    // NUL-terminated text into a buffer of size bytes (value cut to size-1).
    int32_t GetVarchar(int column, char *out, std::size_t size, int16_t *indicator = nullptr);
    // Packed decimal of precision p and scale s: p / 2 + 1 bytes, two digits a byte, the
    // sign in the low half of the last byte (0xC plus, 0xD minus). The value is rounded to s
    // decimals; -406 when it needs more than p digits.
    int32_t GetDecimal(int column, uint8_t *out, int precision, int scale, int16_t *indicator = nullptr);
    // Up to size bytes; the length read goes to length.
    int32_t GetBlob(int column, uint8_t *out, std::size_t size, std::size_t &length, int16_t *indicator = nullptr);
    bool IsNull(int column);
    int Columns();

private:
    detail::Statement *stmt_;
};

// The copy-in rule on its own (also used for values written into statement texts).
std::string TrimChar(std::string_view value, std::size_t width = 0);
// The database's current time stamp as the 26-character text.
std::string CurrentTimestamp();

} // namespace kqz::sql

#endif
