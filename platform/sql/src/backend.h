/*
 * Database layer, inside: what a backend offers the common part. The common
 * part (sql.cpp) owns the per-thread connection, the statement cache, the
 * unit-of-work start and the codes shared by both backends; a backend runs
 * statements and maps its own failures onto the codes of kqz/sql.h.
 */
#ifndef KQZ_SQL_BACKEND_H
#define KQZ_SQL_BACKEND_H

#include "kqz/sql.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace kqz::sql::detail {

enum class Kind { kQuery, kInsert, kUpdate, kDelete, kOther };

struct Value {
    enum class Type { kNull, kInt, kReal, kText, kBlob } type = Type::kNull;
    int64_t i = 0;
    double d = 0;
    std::string s; // text or blob bytes
};

class Connection;

// Where a result column comes from: a table's column, or (table empty) an expression.
struct Origin {
    std::string name;
    std::string table;
    std::string column;
};

class Statement {
public:
    virtual ~Statement() = default;
    virtual int32_t Execute(Sqlca &ca) = 0; // no rows; fills ca.rows
    virtual int32_t Open(Sqlca &ca) = 0;
    virtual int32_t Fetch(Sqlca &ca) = 0; // 0 row, 100 end, else error
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual int Columns() = 0;
    virtual bool IsNull(int col) = 0;
    virtual int64_t Int(int col) = 0;
    virtual double Real(int col) = 0;
    virtual std::string Text(int col) = 0; // text, or blob bytes
    // The result columns of a prepared query (the backend prepares it now if it waited).
    virtual int32_t Describe(std::vector<Origin> &out, Sqlca &ca) = 0;
    // Prepares now a statement whose backend waits for its first run: whether the
    // database takes it. A backend that prepares at once has nothing left to do.
    virtual int32_t PrepareNow(Sqlca &) { return kOk; }
    // Frees what the database server keeps for a statement that is about to be destroyed.
    virtual void Discard() {}

    Kind kind = Kind::kOther;
    std::vector<Value> params;
    // The row a single-row select read, kept while it looks for a second row.
    bool cached = false;
    std::vector<Value> row;
};

class Connection {
public:
    virtual ~Connection()
    {
        if (use_fd >= 0)
            ::close(use_fd);
    }
    virtual Backend backend() const = 0;
    // Prepares text (already rewritten for this backend); on failure returns the code.
    virtual int32_t Prepare(const std::string &text, Kind kind, std::unique_ptr<Statement> &out, Sqlca &ca) = 0;
    virtual int32_t Begin(Sqlca &ca) = 0;
    virtual int32_t Commit(Sqlca &ca) = 0;
    virtual int32_t Rollback(Sqlca &ca) = 0;
    virtual int32_t ExecuteImmediate(const std::string &text, Kind kind, Sqlca &ca) = 0;

    bool in_unit = false;
    uint64_t statements = 0;
    int use_fd = -1; // SQLite: the file whose lock says how the database is in use
};

int32_t OpenSqlite(const Target &t, std::unique_ptr<Connection> &out, Sqlca &ca);
int32_t OpenPostgres(const Target &t, std::unique_ptr<Connection> &out, Sqlca &ca);
// A connection to the database of t on which only the reads of the rules can run: its
// Prepare refuses (kNotAuthorized) any other statement.
int32_t OpenSqliteReader(const Target &t, const ReadRules &rules, std::unique_ptr<Connection> &out, Sqlca &ca);
int32_t OpenPostgresReader(const Target &t, std::unique_ptr<Connection> &out, Sqlca &ca);
// The role queries written outside run under on PostgreSQL, and its making: it may read
// only the tables of the rules and, of those, not the hidden columns.
std::string PgReaderRole(const Target &t);
int32_t PgGrantReader(Connection &c, const Target &t, const ReadRules &rules, Sqlca &ca);
int32_t PgDropReader(Connection &c, const Target &t, Sqlca &ca);
inline int32_t OpenReader(const Target &t, const ReadRules &rules, std::unique_ptr<Connection> &out, Sqlca &ca)
{
    return t.pg_conninfo.empty() ? OpenSqliteReader(t, rules, out, ca) : OpenPostgresReader(t, out, ca);
}

Kind KindOf(std::string_view text);
// Rewrites markers, "CURRENT TIMESTAMP" and, in CREATE TABLE, the portable types.
std::string Rewrite(std::string_view text, Backend backend);
// PrepareDynamic without the description of the result's columns: whether the
// database takes the statement.
int32_t PrepareDynamicOnly(std::string_view text);
// Sets ca to a failure with the given code and text.
int32_t Fail(Sqlca &ca, int32_t code, std::string_view message, int32_t native = 0, std::string_view state = "HY000");

} // namespace kqz::sql::detail

#endif
