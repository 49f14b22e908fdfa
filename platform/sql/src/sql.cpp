/*
 * Database layer, common part: the calling thread's connection and statement
 * cache, the unit-of-work start, the copy-in and copy-out rules, and the
 * rewriting of one SQL text for either backend.
 */
#include "backend.h"

#include "kqz/ascii.h"
#include "kqz/kqzroot.h"
#include "kqz/timestamp.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz::sql {
namespace detail {

// Fills every field of the Sqlca and hands the code back, so that callers can write "return
// Fail(...)". The state array is zeroed first and takes at most 5 characters, so a shorter state
// leaves no remains of an earlier one.
int32_t Fail(Sqlca &ca, int32_t code, std::string_view message, int32_t native, std::string_view state)
{
    ca.sqlcode = code;
    ca.rows = 0;
    ca.native = native;
    std::memset(ca.state, 0, sizeof ca.state);
    std::memcpy(ca.state, state.data(), std::min<std::size_t>(state.size(), 5));
    ca.message.assign(message);
    return code;
}

namespace {

// The cast matters: std::isalnum is undefined for a negative char, which a byte above 0x7F becomes
// where char is signed.
bool IsIdent(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Skips blanks and comments from i.
std::size_t SkipSpace(std::string_view t, std::size_t i)
{
    // Goes round again after a "--" comment, because more blanks or another comment may follow it.
    // The comment's own newline is left for the blank loop of the next round.
    for (;;) {
        while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i])))
            ++i;
        if (i + 1 < t.size() && t[i] == '-' && t[i + 1] == '-') {
            while (i < t.size() && t[i] != '\n')
                ++i;
            continue;
        }
        return i;
    }
}

// Moves i past the word and returns it in upper case, so keyword tests ignore case. At a character
// that cannot be part of a word the result is empty and i has moved over the blanks only. Callers
// that merely want to look ahead pass a copy of their index.
std::string WordAt(std::string_view t, std::size_t &i)
{
    i = SkipSpace(t, i);
    std::size_t b = i;
    while (i < t.size() && IsIdent(t[i]))
        ++i;
    return AsciiUpper(t.substr(b, i - b));
}

// Splits the inside of a parenthesised list at its top-level commas.
std::vector<std::string> SplitTop(std::string_view t)
{
    // Commas inside parentheses or quotes do not split: "A DECIMAL(5,2), B INT" gives two
    // elements, not three. A doubled quote inside a literal closes and at once reopens it, so it
    // needs no case of its own.
    std::vector<std::string> out;
    int depth = 0;
    char quote = 0;
    std::size_t b = 0;
    for (std::size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (c == ',' && depth == 0) {
            out.emplace_back(t.substr(b, i - b));
            b = i + 1;
        }
    }
    // The last element has no comma behind it. An empty list therefore gives one empty element,
    // which the callers must expect.
    out.emplace_back(t.substr(b));
    return out;
}

// One column definition "name TYPE[(n[,s])] [FOR BIT DATA] rest" for the backend.
std::string ColumnFor(const std::string &element, Backend be)
{
    std::size_t i = 0;
    std::size_t start = SkipSpace(element, 0);
    std::string first = WordAt(element, i);
    // Table constraints, and an empty element, are no columns and go through as written.
    if (first.empty() || first == "PRIMARY" || first == "FOREIGN" || first == "UNIQUE" || first == "CHECK" ||
        first == "CONSTRAINT")
        return element;
    std::string col = element.substr(start, i - start);
    std::string type = WordAt(element, i);
    std::size_t after = SkipSpace(element, i);
    std::string args;
    if (after < element.size() && element[after] == '(') {
        std::size_t close = element.find(')', after);
        if (close == std::string::npos)
            return element;
        args = element.substr(after + 1, close - after - 1);
        i = close + 1;
    }
    // Looks ahead for FOR BIT DATA on copies of the index. Only when all three words are there
    // does i move past them; otherwise the words stay in rest and are copied to the result.
    std::size_t j = i;
    bool bits = false;
    if (WordAt(element, j) == "FOR") {
        std::size_t k = j;
        if (WordAt(element, k) == "BIT" && WordAt(element, k) == "DATA") {
            bits = true;
            i = k;
        }
    }
    std::string rest = element.substr(i);
    long n = args.empty() ? 0 : std::strtol(args.c_str(), nullptr, 10);
    std::string len = be == Backend::kSQLite ? "length(" : "char_length(";
    std::string newtype;
    std::string check;
    // Builds a named check on the stored length: on SQLite, NAME VARCHAR(10) gets CONSTRAINT
    // kqzlen_NAME CHECK(length(NAME) <= 10). Capturing by reference lets it see bits as the BLOB
    // branch sets it just before the call.
    auto lencheck = [&](const char *op, long w) {
        check = " CONSTRAINT kqzlen_" + col + " CHECK(" + (bits ? std::string("octet_length(") : len) + col + ") " +
                op + " " + std::to_string(w) + ")";
        // SQLite's length() of a blob counts bytes, so bit data uses it there in place of
        // octet_length(. The 13 is the number of characters replaced, the parenthesis included.
        if (bits && be == Backend::kSQLite)
            check.replace(check.find("octet_length("), 13, "length(");
    };
    auto rangecheck = [&](const char *lo, const char *hi) {
        check = " CONSTRAINT kqzrng_" + col + " CHECK(" + col + " BETWEEN " + lo + " AND " + hi + ")";
    };
    // Must stand before the plain character branch below, which tests the same type names without
    // looking at bits and would make a text column of it.
    if ((type == "CHAR" || type == "CHARACTER" || type == "VARCHAR") && bits) {
        newtype = be == Backend::kSQLite ? "BLOB" : "BYTEA";
        lencheck("<=", n);
    } else if (type == "BLOB") {
        bits = true;
        newtype = be == Backend::kSQLite ? "BLOB" : "BYTEA";
        if (n > 0)
            lencheck("<=", n);
    } else if (type == "CHAR" || type == "CHARACTER" || type == "VARCHAR") {
        // A character type without a length, or with one that is not positive, is one character
        // wide.
        if (n <= 0)
            n = 1;
        // CHAR values are stored without trailing blanks on both backends, so PostgreSQL
        // keeps them as varying text too and comparisons agree.
        if (be == Backend::kSQLite) {
            newtype = "TEXT";
            lencheck("<=", n);
        } else {
            newtype = "VARCHAR(" + std::to_string(n) + ")";
        }
    } else if (type == "TIMESTAMP" || type == "DATE" || type == "TIME") {
        // These are kept as text of one fixed length: 10 for a date, 8 for a time, and 26 for a
        // timestamp (date 10, a dash, time 8, a point, 6 digits of microseconds). The check is for
        // equality, so a shortened value is refused.
        newtype = be == Backend::kSQLite ? "TEXT" : "VARCHAR(26)";
        lencheck("=", type == "DATE" ? 10 : type == "TIME" ? 8 : 26);
    } else if (type == "SMALLINT") {
        newtype = be == Backend::kSQLite ? "INTEGER" : "SMALLINT";
        // SQLite's INTEGER holds 64 bits, so the 16-bit range has to come from a check;
        // PostgreSQL's SMALLINT refuses such values by itself. INTEGER below is handled the same
        // way with the 32-bit range.
        if (be == Backend::kSQLite)
            rangecheck("-32768", "32767");
    } else if (type == "INTEGER" || type == "INT") {
        newtype = "INTEGER";
        if (be == Backend::kSQLite)
            rangecheck("-2147483648", "2147483647");
    } else if (type == "DECIMAL" || type == "DEC" || type == "NUMERIC") {
        // Precision is 5 and scale 0 when they are not given.
        long p = n > 0 ? n : 5;
        long sc = 0;
        std::size_t comma = args.find(',');
        if (comma != std::string::npos)
            sc = std::strtol(args.c_str() + comma + 1, nullptr, 10);
        if (p > 31 || sc < 0 || sc > p)
            return element; // the database refuses it as written
        if (be == Backend::kSQLite) {
            // No exact decimal: a floating-point number, kept within the declared range.
            newtype = "REAL";
            // The bound is the number of digits before the point: DECIMAL(7,2) gives abs(col) <
            // 1e5, as 7 - 2 = 5.
            check = " CONSTRAINT kqzrng_" + col + " CHECK(abs(" + col + ") < 1e" + std::to_string(p - sc) + ")";
        } else {
            newtype = "NUMERIC(" + std::to_string(p) + "," + std::to_string(sc) + ")";
        }
    } else if (type == "FLOAT" || type == "DOUBLE" || type == "REAL") {
        // An 8-byte floating-point number on both backends.
        newtype = be == Backend::kSQLite ? "REAL" : "DOUBLE PRECISION";
    } else if (type == "BIGINT") {
        newtype = be == Backend::kSQLite ? "INTEGER" : "BIGINT";
    } else {
        return element;
    }
    // The leading blank parts the column from the word or comma before it, which ALTER TABLE ...
    // ADD needs because the caller cuts its text right behind that word. The check goes last,
    // after the column's own NOT NULL or DEFAULT in rest.
    return " " + col + " " + newtype + rest + check;
}

// Takes the column list as everything from the first to the last parenthesis and converts it
// element by element. A text without such a list is returned unchanged.
std::string RewriteCreateTable(std::string_view text, Backend be)
{
    std::size_t open = text.find('(');
    std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open)
        return std::string(text);
    std::string out(text.substr(0, open + 1));
    bool firstel = true;
    for (const auto &el : SplitTop(text.substr(open + 1, close - open - 1))) {
        if (!firstel)
            out += ',';
        firstel = false;
        out += ColumnFor(el, be);
    }
    out += ')';
    // STRICT makes SQLite hold values to the column types. It also accepts few type names, so a
    // type that ColumnFor passes through unconverted can make SQLite refuse the whole statement.
    if (be == Backend::kSQLite)
        out += " STRICT";
    out += text.substr(close + 1);
    return out;
}

// Where the column definition of "ALTER TABLE t ADD [COLUMN] definition" begins, with the
// table's name; npos when the text adds no column (a constraint, or another statement).
std::size_t AddedColumnAt(std::string_view text, std::string *table = nullptr)
{
    // The WordAt calls read the statement from left to right, each going on where the last one
    // stopped, so their order in the conditions is part of the parsing.
    std::size_t i = 0;
    if (WordAt(text, i) != "ALTER" || WordAt(text, i) != "TABLE")
        return std::string_view::npos;
    std::string name = WordAt(text, i);
    if (name.empty() || WordAt(text, i) != "ADD")
        return std::string_view::npos;
    // The position is taken before the next word is read, because COLUMN is optional. For "ALTER
    // TABLE T ADD COLUMN C INT" it is moved on behind COLUMN; without that word it stays right
    // behind ADD.
    std::size_t at = i;
    std::string w = WordAt(text, i);
    if (w == "COLUMN") {
        at = i;
        w = WordAt(text, i);
    }
    if (w.empty() || w == "CONSTRAINT" || w == "PRIMARY" || w == "FOREIGN" || w == "UNIQUE" || w == "CHECK")
        return std::string_view::npos;
    if (table)
        *table = name;
    return at;
}

// Whether the parenthesised list at open holds one argument (no comma at its top level).
bool OneArgument(std::string_view t, std::size_t open)
{
    if (open >= t.size() || t[open] != '(')
        return false;
    // The opening parenthesis itself brings depth to 1, so only commas at that depth part
    // arguments: (f(a,b)) holds one, (a,b,c) does not. A list that is not closed counts as not
    // having one argument.
    int depth = 0;
    char quote = 0;
    for (std::size_t i = open; i < t.size(); ++i) {
        char c = t[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0)
                return true;
        } else if (c == ',' && depth == 1) {
            return false;
        }
    }
    return false;
}

} // namespace

// Decides by the first word alone. The kind settles whether a statement opens the unit of work,
// whether zero rows are reported as kNotFound, and whether the declared columns are recorded. A
// text that does not begin with a word, such as one in parentheses, is kOther.
Kind KindOf(std::string_view text)
{
    std::size_t i = 0;
    std::string w = WordAt(text, i);
    if (w == "SELECT" || w == "WITH" || w == "VALUES")
        return Kind::kQuery;
    if (w == "INSERT")
        return Kind::kInsert;
    if (w == "UPDATE")
        return Kind::kUpdate;
    if (w == "DELETE")
        return Kind::kDelete;
    return Kind::kOther;
}

// Works in two passes: column definitions of CREATE TABLE and ALTER TABLE ADD are converted first,
// then the result is copied character by character while markers and special expressions are
// replaced. The second pass therefore also sees what the first one left in a definition, such as a
// default.
std::string Rewrite(std::string_view text, Backend be)
{
    std::string src;
    {
        std::size_t i = 0;
        bool create = WordAt(text, i) == "CREATE";
        std::string w2 = create ? WordAt(text, i) : "";
        if (create && w2 == "TABLE")
            src = RewriteCreateTable(text, be);
        else if (std::size_t at = AddedColumnAt(text); at != std::string_view::npos)
            src = std::string(text.substr(0, at)) + ColumnFor(std::string(text.substr(at)), be);
        else
            src.assign(text);
    }
    std::string out;
    out.reserve(src.size() + 16);
    int marker = 0;
    char quote = 0;
    for (std::size_t i = 0; i < src.size(); ++i) {
        char c = src[i];
        // Quoted literals and names are copied untouched, so a question mark or a keyword inside
        // them is not replaced.
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            out += c;
            continue;
        }
        // PostgreSQL wants numbered markers: "A = ? AND B = ?" becomes "A = $1 AND B = $2". The
        // numbers agree with the 1-based index of the Bind calls.
        if (c == '?') {
            if (be == Backend::kPostgres)
                out += "$" + std::to_string(++marker);
            else
                out += c;
            continue;
        }
        // TRANSLATE(x) with one argument is upper-casing; PostgreSQL knows it as upper(x).
        if (be == Backend::kPostgres && (c == 'T' || c == 't') && (i == 0 || !IsIdent(src[i - 1]))) {
            // Only the name is replaced; its parenthesis and argument are copied by the following
            // rounds, so TRANSLATE(NAME) becomes upper(NAME). Setting i to j - 1 allows for the
            // loop's own increment. A call with more arguments stays as it is.
            std::size_t j = i;
            if (WordAt(src, j) == "TRANSLATE" && j == i + 9 && OneArgument(src, SkipSpace(src, j))) {
                out += "upper";
                i = j - 1;
                continue;
            }
        }
        if ((c == 'C' || c == 'c') && (i == 0 || !IsIdent(src[i - 1]))) {
            std::size_t j = i;
            std::string w1 = WordAt(src, j);
            if (w1 == "CURRENT") {
                // A blank must follow CURRENT. The single word CURRENT_TIMESTAMP is read whole by
                // WordAt, does not equal CURRENT and so stays untouched. The PostgreSQL
                // replacement yields the 26-character text that TIMESTAMP columns hold.
                std::size_t k = j;
                if (k < src.size() && std::isspace(static_cast<unsigned char>(src[k])) &&
                    WordAt(src, k) == "TIMESTAMP") {
                    out += be == Backend::kSQLite ? "kqz_timestamp()"
                                                  : "to_char(statement_timestamp(),'YYYY-MM-DD-HH24.MI.SS.US')";
                    i = k - 1;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

} // namespace detail

using detail::Connection;
using detail::Fail;
using detail::Kind;
using detail::KindOf;
using detail::Origin;
using detail::Rewrite;
using detail::SkipSpace;
using detail::SplitTop;
using detail::Statement;
using detail::Value;
using detail::WordAt;

namespace {

// Source of the StatementText ids, which index each thread's statement cache. It is initialised as
// a constant, so StatementText objects built during static initialisation of other source files
// can already draw on it.
std::atomic<std::size_t> g_next_text_id{0};
std::mutex g_targets_mutex;
// Databases registered by name, shared by all threads and guarded by g_targets_mutex. The
// transparent comparison lets a string_view be looked up without building a string.
std::map<std::string, Target, std::less<>> g_targets;

// Everything one thread holds of the database layer. Statements belong to a connection and must go
// before it, and nothing here is shared with other threads, so it needs no lock.
struct ThreadState {
    std::unique_ptr<Connection> conn;
    // Indexed by StatementText id; a slot stays null until this thread first uses that text.
    std::vector<std::unique_ptr<Statement>> stmts;
    std::unique_ptr<Statement> dynamic;
    // The database conn was opened on, and the read-only connection to it that queries
    // written outside run on (opened when first needed; the dynamic statement may be its).
    Target target;
    std::unique_ptr<Connection> reader;
    Sqlca ca;
    uint64_t statements = 0;
    pid_t owner = 0;

    // A forked child must not close what its parent still uses (a PostgreSQL session would
    // end for both): it lets go of an inherited connection without touching it.
    bool Inherited() const { return conn && owner != ::getpid(); }
    // Lets go of everything in the state without committing; a unit that must be kept is committed
    // by StopUsing beforehand.
    void Drop()
    {
        if (Inherited()) {
            // The parent's use lock stays the parent's: only this process's handle goes.
            if (conn->use_fd >= 0)
                ::close(conn->use_fd);
            // release() gives up the objects without running their destructors, which would talk
            // to the session or the database file that the parent still uses. Afterwards the
            // resets below find nothing but the empty slots.
            for (auto &s : stmts)
                (void)s.release();
            (void)dynamic.release();
            (void)reader.release();
            (void)conn.release();
        }
        // Statements are destroyed before the connections they were prepared on: dynamic may
        // belong to the reader, and the cached statements belong to conn.
        dynamic.reset();
        reader.reset();
        stmts.clear();
        conn.reset();
    }
};

thread_local ThreadState t_state;

// The calling thread's own connection, if it has one.
bool Live()
{
    // The fork is noticed here, at the child's first call, rather than at the fork itself. Code
    // that is about to use t_state.conn therefore asks Live() first.
    if (t_state.Inherited())
        t_state.Drop();
    return t_state.conn != nullptr;
}

// Accepts 1 to 64 letters, digits and _ $ # @. Names that pass go into a file path and into the
// text of a DROP TABLE, so slashes, points, blanks and quotes must stay out.
bool PlainName(std::string_view n)
{
    if (n.empty() || n.size() > 64)
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@'))
            return false;
    return true;
}

// A statement that is about to change data starts the unit of work.
int32_t EnsureUnit(Sqlca &ca)
{
    // The caller must have checked Live(), as the connection is used without a test. in_unit is
    // set only once Begin succeeded, so after a failure the next changing statement tries to begin
    // again.
    Connection &c = *t_state.conn;
    if (c.in_unit)
        return kOk;
    int32_t rc = c.Begin(ca);
    if (rc == kOk)
        c.in_unit = true;
    return rc;
}

} // namespace

void SetDatabaseConnection(std::string_view name, std::string_view conninfo, std::string_view schema)
{
    std::lock_guard lock(g_targets_mutex);
    std::string key(name);
    // An empty conninfo takes the registration away, and the name then stands for its SQLite file
    // again. Connections already open are not affected.
    if (conninfo.empty()) {
        g_targets.erase(key);
        return;
    }
    Target t;
    t.pg_conninfo.assign(conninfo);
    t.pg_schema.assign(schema);
    g_targets[key] = t;
}

bool ResolveDatabase(std::string_view name, Target &out)
{
    if (!PlainName(name))
        return false;
    {
        // The entry is copied while the lock is held, so a later change of the registration cannot
        // reach into the caller's Target.
        std::lock_guard lock(g_targets_mutex);
        auto it = g_targets.find(name);
        if (it != g_targets.end()) {
            out = it->second;
            return true;
        }
    }
    // Starts from an empty Target so that nothing the caller had in it survives; the empty
    // pg_conninfo is what makes Open choose SQLite.
    out = Target{};
    out.sqlite_path = std::string(KqzRootDir()) + "/DB/" + std::string(name) + ".db";
    return true;
}

// Both checks come before Open, so a bad name or mode leaves the connection in use as it was. Mode
// S can be held by several users at once, X by one alone.
int32_t StartUsing(std::string_view name, int lock_timeout_ms, char use_mode)
{
    Target t;
    if (!ResolveDatabase(name, t))
        return Fail(t_state.ca, kUndefinedObject, "database name is not a plain name");
    if (use_mode != 'S' && use_mode != 'X')
        return Fail(t_state.ca, kSystemError, "unknown use mode");
    t.lock_timeout_ms = lock_timeout_ms;
    t.use_mode = use_mode;
    return Open(t);
}

namespace {

// Takes the use lock of a new connection without waiting. On SQLite a lock on a file next
// to the database (released when the connection closes or its process ends); on PostgreSQL
// a session advisory lock of the schema (released when the session ends).
int32_t TakeUseLock(Connection &c, const Target &t, Sqlca &ca)
{
    bool exclusive = t.use_mode == 'X';
    if (c.backend() == Backend::kSQLite) {
        std::string path = t.sqlite_path + ".use";
        // Close-on-exec keeps a program started by this process from holding the lock on after the
        // connection has gone.
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return Fail(ca, kSystemError, "cannot open the use lock of the database");
        // A flock lock belongs to the open file, which a forked child shares. This is why Drop can
        // close the child's descriptor while the parent keeps its lock.
        if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            // errno is saved first because close may change it, and it tells "held by another"
            // from a real failure.
            int e = errno;
            ::close(fd);
            return e == EWOULDBLOCK ? Fail(ca, kDatabaseInUse, "database in use", 0, "57019")
                                    : Fail(ca, kSystemError, "cannot lock the database for use");
        }
        // From here the descriptor, and the lock with it, belongs to the connection.
        c.use_fd = fd;
        return kOk;
    }
    // The try form returns at once instead of waiting, and CASE turns its boolean into the 1 or 0
    // that is tested below. The second key is a hash of the current schema, so users of different
    // schemas normally do not block each other.
    std::string text = std::string("SELECT CASE WHEN ") +
                       (exclusive ? "pg_try_advisory_lock" : "pg_try_advisory_lock_shared") +
                       "(1263622656, hashtext(coalesce(current_schema(), ''))) THEN 1 ELSE 0 END";
    std::unique_ptr<Statement> s;
    int32_t rc = c.Prepare(text, Kind::kQuery, s, ca);
    if (rc == kOk)
        rc = s->Open(ca);
    if (rc == kOk)
        rc = s->Fetch(ca);
    if (rc == kOk && s->Int(0) != 1)
        rc = Fail(ca, kDatabaseInUse, "database in use", 0, "57019");
    // s is null when Prepare gave none. Otherwise the helper statement is closed and discarded
    // whether or not the lock was taken, since the connection goes on to serve other statements.
    if (s) {
        s->Close();
        s->Discard();
    }
    return rc;
}

} // namespace

int32_t Open(const Target &target)
{
    // A thread has one connection at a time. The one before is given up first, and StopUsing
    // commits its open unit of work; this happens even if opening the new one then fails.
    if (t_state.conn)
        StopUsing();
    t_state.ca = Sqlca{};
    // The connection is built in a local variable and moved into the thread's state only when it
    // is open and locked. On an early return it is destroyed, and the thread has no connection.
    std::unique_ptr<Connection> c;
    int32_t rc = target.pg_conninfo.empty() ? OpenSqlite(target, c, t_state.ca) : OpenPostgres(target, c, t_state.ca);
    if (rc != kOk)
        return rc;
    if (target.use_mode != 0 && (rc = TakeUseLock(*c, target, t_state.ca)) != kOk)
        return rc;
    t_state.conn = std::move(c);
    t_state.target = target;
    // Remembers the opening process, by which Inherited() later recognises a forked child.
    t_state.owner = ::getpid();
    t_state.ca = Sqlca{};
    return kOk;
}

int32_t StopUsing()
{
    if (!t_state.conn)
        return kOk;
    // Comes before any statement is closed or committed: the child must not end the unit of work
    // that its parent has open.
    if (t_state.Inherited()) {
        t_state.Drop();
        return kOk;
    }
    int32_t rc = kOk;
    // Open cursors are closed before the commit. The connection is dropped even when the commit
    // fails, and the commit's code is returned.
    for (auto &s : t_state.stmts)
        if (s)
            s->Close();
    if (t_state.dynamic)
        t_state.dynamic->Close();
    if (t_state.conn->in_unit)
        rc = t_state.conn->Commit(t_state.ca);
    t_state.Drop();
    return rc;
}

bool Connected()
{
    return Live();
}
Backend CurrentBackend()
{
    // Without a connection the answer is SQLite.
    return t_state.conn ? t_state.conn->backend() : Backend::kSQLite;
}
bool InUnitOfWork()
{
    return Live() && t_state.conn->in_unit;
}
const Sqlca &LastSqlca()
{
    return t_state.ca;
}
uint64_t StatementCount()
{
    return t_state.statements;
}

int32_t Commit()
{
    if (!Live())
        return Fail(t_state.ca, kNoConnection, "no database in use");
    t_state.ca = Sqlca{};
    // Nothing has been changed since the last commit or rollback, so this succeeds without a call
    // to the database.
    if (!t_state.conn->in_unit)
        return kOk;
    int32_t rc = t_state.conn->Commit(t_state.ca);
    // A deadlock counts as the end of the unit too, so the next changing statement begins a new
    // one. After any other failure the unit stays open, and the caller can commit again or roll
    // back.
    if (rc == kOk || rc == kDeadlock)
        t_state.conn->in_unit = false;
    return rc;
}

int32_t Rollback()
{
    if (!Live())
        return Fail(t_state.ca, kNoConnection, "no database in use");
    t_state.ca = Sqlca{};
    // Closes all cursors of the connection, including those opened by Query objects still in use,
    // and does so even when no unit is open.
    for (auto &s : t_state.stmts)
        if (s)
            s->Close();
    if (t_state.dynamic)
        t_state.dynamic->Close();
    if (!t_state.conn->in_unit)
        return kOk;
    int32_t rc = t_state.conn->Rollback(t_state.ca);
    // Cleared whatever the rollback returned, so the next changing statement starts with a fresh
    // Begin.
    t_state.conn->in_unit = false;
    return rc;
}

namespace {

// Neither backend keeps the declared types of our columns (SQLite's strict tables know only
// their storage classes, and CHAR, DATE and TIMESTAMP are varying text on both), so the
// describe of a dynamic query reads them from this table, written with each CREATE TABLE.
constexpr const char *kColumnsTable =
    "CREATE TABLE IF NOT EXISTS KQZCOLUMNS (TABNAME VARCHAR(128) NOT NULL, "
    "COLNAME VARCHAR(128) NOT NULL, DECLTYPE VARCHAR(40) NOT NULL, NULLABLE INTEGER NOT NULL, "
    "PRIMARY KEY (TABNAME, COLNAME))";

// Quotes inside the value are doubled: O'NEIL becomes 'O''NEIL'. The record statements below are
// built as text without markers, so the names and types in them must pass through here.
std::string Literal(std::string_view v)
{
    std::string out = "'";
    for (char c : v) {
        if (c == '\'')
            out += '\'';
        out += c;
    }
    return out + "'";
}

// An identifier as written, without quotes, in upper case (both backends fold unquoted
// names, and the describe compares in upper case).
std::string NameAt(std::string_view t, std::size_t &i)
{
    i = SkipSpace(t, i);
    if (i < t.size() && t[i] == '"') {
        std::size_t e = t.find('"', i + 1);
        if (e == std::string_view::npos)
            e = t.size();
        std::string n = AsciiUpper(t.substr(i + 1, e - i - 1));
        i = e + 1;
        return n;
    }
    return WordAt(t, i);
}

// The table name and the (column, declared type, nullable) rows of a CREATE TABLE text;
// false when the text is none.
struct Declared {
    std::string column;
    std::string type;
    bool nullable = true;
};
// One column definition "name TYPE[(n[,s])] rest"; false when its arguments are not closed.
bool ParseColumn(std::string_view el, Declared &d)
{
    std::size_t k = 0;
    d.column = NameAt(el, k);
    d.type = WordAt(el, k);
    std::size_t after = SkipSpace(el, k);
    // The arguments are added to the type without blanks, so "DECIMAL (7, 2)" is recorded as
    // DECIMAL(7,2). TypeOf relies on this when it expects the parenthesis right behind the name.
    if (after < el.size() && el[after] == '(') {
        std::size_t e = el.find(')', after);
        if (e == std::string_view::npos)
            return false;
        for (char c : el.substr(after, e - after + 1))
            if (!std::isspace(static_cast<unsigned char>(c)))
                d.type += c;
        k = e + 1;
    }
    std::string rest = AsciiUpper(el.substr(k));
    d.nullable = rest.find("NOT NULL") == std::string::npos && rest.find("PRIMARY KEY") == std::string::npos;
    return true;
}

bool ParseCreateTable(std::string_view text, std::string &table, std::vector<Declared> &cols, bool &if_not_exists)
{
    std::size_t i = 0;
    if (WordAt(text, i) != "CREATE" || WordAt(text, i) != "TABLE")
        return false;
    std::size_t j = i;
    // Looks for IF on a copy of the index; the two further words read are NOT and EXISTS. Without
    // IF the index stays where the table's name begins.
    if_not_exists = WordAt(text, j) == "IF";
    if (if_not_exists) {
        WordAt(text, j);
        WordAt(text, j);
        i = j;
    }
    table = NameAt(text, i);
    std::size_t open = text.find('(', i);
    std::size_t close = text.rfind(')');
    if (table.empty() || open == std::string_view::npos || close == std::string_view::npos || close < open)
        return false;
    // Columns named in a PRIMARY KEY clause of the table. They are collected while the elements
    // are read and applied at the end, when all columns are known; each of them is then recorded
    // as not nullable.
    std::vector<std::string> keys;
    for (const auto &el : SplitTop(text.substr(open + 1, close - open - 1))) {
        std::size_t k = 0;
        std::string first = NameAt(el, k);
        if (first == "PRIMARY") {
            std::size_t b = el.find('(');
            std::size_t e = el.rfind(')');
            if (b != std::string::npos && e != std::string::npos && e > b)
                for (const auto &key : SplitTop(std::string_view(el).substr(b + 1, e - b - 1))) {
                    std::size_t m = 0;
                    keys.push_back(NameAt(key, m));
                }
            continue;
        }
        if (first.empty() || first == "FOREIGN" || first == "UNIQUE" || first == "CHECK" || first == "CONSTRAINT")
            continue;
        Declared d;
        if (!ParseColumn(el, d))
            return false;
        cols.push_back(std::move(d));
    }
    for (auto &c : cols)
        for (const auto &key : keys)
            if (c.column == key)
                c.nullable = false;
    return true;
}

int32_t RecordView(std::string_view text, std::size_t at, Sqlca &ca);

// Records (or, for a DROP TABLE or VIEW, forgets) the declared columns after the statement ran.
int32_t RecordDeclared(std::string_view text, Sqlca &ca)
{
    // text is the statement as the caller wrote it, not as rewritten, because the declared types
    // are lost in the rewriting. The connection is called directly rather than through the public
    // ExecuteImmediate, so the record is written in the unit the caller has begun and is not
    // itself recorded.
    Connection &c = *t_state.conn;
    std::size_t i = 0;
    std::string w1 = WordAt(text, i);
    std::string w2 = WordAt(text, i);
    if (w1 == "CREATE" && w2 == "VIEW")
        return RecordView(text, i, ca);
    if (w1 == "DROP" && (w2 == "TABLE" || w2 == "VIEW")) {
        std::string table = NameAt(text, i);
        // A table name of IF means that DROP ... IF EXISTS was written; EXISTS is skipped and the
        // real name read.
        if (table == "IF") {
            WordAt(text, i);
            table = NameAt(text, i);
        }
        // A database without the record table has nothing to forget.
        Sqlca ignore;
        c.ExecuteImmediate("DELETE FROM KQZCOLUMNS WHERE TABNAME = " + Literal(table), Kind::kDelete, ignore);
        return kOk;
    }
    std::string table;
    std::vector<Declared> cols;
    bool if_not_exists = false;
    // An added column joins what its table's creation recorded.
    if (std::size_t at = detail::AddedColumnAt(text, &table); at != std::string_view::npos) {
        Declared d;
        if (table == "KQZCOLUMNS" || !ParseColumn(text.substr(at), d))
            return kOk;
        int32_t rc = c.ExecuteImmediate(kColumnsTable, Kind::kOther, ca);
        // A row left from an earlier column of that name would collide with the primary key, so it
        // is deleted first. That there was none is no error.
        if (rc == kOk)
            rc = c.ExecuteImmediate("DELETE FROM KQZCOLUMNS WHERE TABNAME = " + Literal(table) +
                                        " AND COLNAME = " + Literal(d.column),
                                    Kind::kDelete, ca);
        if (rc != kOk && rc != kNotFound)
            return rc;
        return c.ExecuteImmediate("INSERT INTO KQZCOLUMNS (TABNAME, COLNAME, DECLTYPE, NULLABLE) VALUES (" +
                                      Literal(table) + ", " + Literal(d.column) + ", " +
                                      Literal(AsciiUpper(d.type).substr(0, 40)) + ", " + (d.nullable ? "1" : "0") + ")",
                                  Kind::kInsert, ca);
    }
    // Other statements, such as CREATE INDEX, end up here as well and leave no record. The record
    // table does not describe itself.
    if (!ParseCreateTable(text, table, cols, if_not_exists) || table == "KQZCOLUMNS")
        return kOk;
    int32_t rc = c.ExecuteImmediate(kColumnsTable, Kind::kOther, ca);
    // A table that was there already keeps what was recorded when it was made.
    if (rc == kOk && !if_not_exists)
        rc = c.ExecuteImmediate("DELETE FROM KQZCOLUMNS WHERE TABNAME = " + Literal(table), Kind::kDelete, ca);
    if (rc != kOk || cols.empty())
        return rc;
    // All columns go into one INSERT. Types are cut to 40 characters, the width of DECLTYPE, which
    // is also why readers use a buffer of 41.
    std::string insert = "INSERT INTO KQZCOLUMNS (TABNAME, COLNAME, DECLTYPE, NULLABLE) VALUES ";
    for (std::size_t k = 0; k < cols.size(); ++k) {
        if (k)
            insert += ", ";
        insert += "(" + Literal(table) + ", " + Literal(cols[k].column) + ", " +
                  Literal(AsciiUpper(cols[k].type).substr(0, 40)) + ", " + (cols[k].nullable ? "1" : "0") + ")";
    }
    // With IF NOT EXISTS the table may be an old one; its rows were not deleted above, and this
    // clause keeps them as they are.
    if (if_not_exists)
        insert += " ON CONFLICT DO NOTHING";
    return c.ExecuteImmediate(insert, Kind::kInsert, ca);
}

const StatementText kDeclaredOrigin("SELECT DECLTYPE, NULLABLE FROM KQZCOLUMNS WHERE TABNAME = ? AND COLNAME = ?");

// A view's columns take the declared types of the table columns its select reads (on
// PostgreSQL a view's result names the view, not the tables, as where its columns come
// from); a column that reads no table's column is described as an expression.
int32_t RecordView(std::string_view text, std::size_t at, Sqlca &ca)
{
    Connection &c = *t_state.conn;
    const std::string view = NameAt(text, at);
    std::size_t j = at;
    // AS must follow the name directly. For a view written with a column list WordAt meets the
    // parenthesis and returns an empty word, so nothing is recorded.
    if (view.empty() || view == "KQZCOLUMNS" || WordAt(text, j) != "AS")
        return kOk;
    const std::string select(SkipSpace(text, j) < text.size() ? text.substr(SkipSpace(text, j)) : "");
    std::unique_ptr<Statement> st;
    std::vector<Origin> origins;
    // Takes the errors of the probing, so that a select which cannot be described leaves the view
    // without a record but does not fail its creation. The select is only prepared and described
    // here, not run.
    Sqlca probe;
    if (c.Prepare(Rewrite(select, c.backend()), Kind::kQuery, st, probe) != kOk || st->Describe(origins, probe) != kOk)
        return kOk;
    st->Discard();
    st.reset();
    std::string insert;
    for (const auto &o : origins) {
        // Computed columns have no table behind them. They get no row, and neither do columns
        // whose table has no record.
        if (o.table.empty())
            continue;
        Query q(kDeclaredOrigin);
        q.BindVarchar(1, AsciiUpper(o.table));
        q.BindVarchar(2, AsciiUpper(o.column));
        char decl[41];
        int32_t nullable = 1;
        if (q.SelectOne() != kOk || q.GetVarchar(0, decl, sizeof decl) != kOk || q.GetInt(1, nullable) != kOk)
            continue;
        insert += std::string(insert.empty() ? "" : ", ") + "(" + Literal(view) + ", " + Literal(AsciiUpper(o.name)) +
                  ", " + Literal(decl) + ", " + (nullable ? "1" : "0") + ")";
    }
    int32_t rc = c.ExecuteImmediate(kColumnsTable, Kind::kOther, ca);
    if (rc == kOk)
        rc = c.ExecuteImmediate("DELETE FROM KQZCOLUMNS WHERE TABNAME = " + Literal(view), Kind::kDelete, ca);
    // The view's old rows are deleted even when there are no new ones to write.
    if ((rc != kOk && rc != kNotFound) || insert.empty())
        return rc == kNotFound ? kOk : rc;
    return c.ExecuteImmediate("INSERT INTO KQZCOLUMNS (TABNAME, COLNAME, DECLTYPE, NULLABLE) VALUES " + insert,
                              Kind::kInsert, ca);
}

} // namespace

int32_t ExecuteImmediate(std::string_view text)
{
    if (text.size() > kMaxStatementText)
        return kStatementTooLong;
    if (!Live())
        return Fail(t_state.ca, kNoConnection, "no database in use");
    // The result is gathered in a local Sqlca and published at the end, because recording a view
    // runs queries that overwrite the thread's own.
    Sqlca ca;
    Kind kind = KindOf(text);
    // Reading alone does not open a unit of work; every other kind does, table definitions
    // included.
    int32_t rc = kind == Kind::kQuery ? kOk : EnsureUnit(ca);
    if (rc == kOk) {
        ++t_state.statements;
        rc = t_state.conn->ExecuteImmediate(Rewrite(text, t_state.conn->backend()), kind, ca);
        // Recording comes after the statement worked, and a failure to record is returned as the
        // failure of the whole call.
        if (rc == kOk && kind == Kind::kOther) {
            Sqlca record;
            rc = RecordDeclared(text, record);
            if (rc != kOk)
                ca = record;
        }
        // Zero rows from an insert, update or delete become kNotFound, in the return value and the
        // Sqlca alike. Definitions have no row count that would mean this.
        if (rc == kOk && ca.rows == 0 && (kind == Kind::kInsert || kind == Kind::kUpdate || kind == Kind::kDelete))
            rc = ca.sqlcode = kNotFound;
    }
    t_state.ca = ca;
    return rc;
}

namespace {
// What depends on a table, as the statements that make it again: on PostgreSQL the
// foreign keys of other tables that reference it (SQLite names the parent table in the
// child's definition, so they hold for the new table by themselves), and on both the
// table's indexes that no constraint of its own makes.
const StatementText kPgDependents(
    "SELECT 'ALTER TABLE ' || c.conrelid::regclass::text || ' ADD CONSTRAINT ' || quote_ident(c.conname) || ' ' || "
    "pg_get_constraintdef(c.oid) FROM pg_constraint c WHERE c.contype = 'f' AND c.confrelid = to_regclass(?) "
    "AND c.conrelid <> c.confrelid UNION ALL SELECT pg_get_indexdef(i.indexrelid) FROM pg_index i "
    "WHERE i.indrelid = to_regclass(?) AND NOT EXISTS (SELECT 1 FROM pg_constraint k WHERE k.conindid = i.indexrelid)");
// Indexes that SQLite makes itself for UNIQUE or PRIMARY KEY have a null sql and come back with
// the new table, so they are left out.
const StatementText
    kSqliteDependents("SELECT sql FROM sqlite_master WHERE type = 'index' AND upper(tbl_name) = ? AND sql IS NOT NULL");
} // namespace

// First step of replacing a table: the caller drops it here, creates the new one, and passes the
// kept statements to RestoreDependents. The dependents are read before the drop because the
// catalog forgets them with the table.
int32_t DropTableKeepingDependents(std::string_view table, std::vector<std::string> &kept)
{
    kept.clear();
    if (!Live())
        return Fail(t_state.ca, kNoConnection, "no database in use");
    if (!PlainName(table))
        return Fail(t_state.ca, kSyntaxError, "not a table name", 0, "42601");
    std::string name = AsciiUpper(table);
    bool sqlite = t_state.conn->backend() == Backend::kSQLite;
    {
        Query q(sqlite ? kSqliteDependents : kPgDependents);
        q.BindVarchar(1, name);
        // The PostgreSQL text has two markers, one for each half of the UNION, and both take the
        // same name.
        if (!sqlite)
            q.BindVarchar(2, name);
        int32_t rc = q.Open();
        while (rc == kOk && (rc = q.Fetch()) == kOk) {
            char text[4096];
            if ((rc = q.GetVarchar(0, text, sizeof text)) == kOk)
                kept.emplace_back(text);
        }
        q.Close();
        // kNotFound is the normal end of the loop. Any other code, including one from Open, means
        // that the list may be incomplete, so it is emptied and the table is not dropped.
        if (rc != kNotFound) {
            kept.clear();
            return rc;
        }
    }
    int32_t rc = kOk;
    // On SQLite the references' check waits for the commit, when the new table holds its
    // rows again.
    if (sqlite)
        rc = ExecuteImmediate("PRAGMA defer_foreign_keys = ON");
    // CASCADE is needed on PostgreSQL because the foreign keys of other tables would otherwise
    // stop the drop; these are the ones kept above.
    if (rc == kOk)
        rc = ExecuteImmediate("DROP TABLE " + name + (sqlite ? "" : " CASCADE"));
    if (rc != kOk)
        kept.clear();
    return rc;
}

// The new table must exist with the columns the statements name. It stops at the first failure,
// leaving the rest undone. The statements run in the unit of work, so a rollback takes back those
// already made.
int32_t RestoreDependents(const std::vector<std::string> &kept)
{
    for (const auto &text : kept)
        if (int32_t rc = ExecuteImmediate(text); rc != kOk)
            return rc;
    return kOk;
}

// Each object takes a new id, and with it a slot and a prepared statement in every thread that
// uses it. Objects should therefore live as long as the program; one made anew on each call would
// make the caches grow.
StatementText::StatementText(const char *text) : text_(text), id_(g_next_text_id++) {}

// Ends the value at the first of width, a NUL or its trailing blanks; a width of 0 sets no limit.
// The loop stops at one character, so "AB   " becomes "AB" but a value of blanks becomes a single
// blank, distinct from an empty one.
std::string TrimChar(std::string_view value, std::size_t width)
{
    std::size_t n = value.size();
    if (width != 0 && width < n)
        n = width;
    std::size_t nul = value.substr(0, n).find('\0');
    if (nul != std::string_view::npos)
        n = nul;
    while (n > 1 && value[n - 1] == ' ')
        --n;
    return std::string(value.substr(0, n));
}

std::string CurrentTimestamp()
{
    return kqz::CurrentTimestamp();
}

// ---------------------------------------------------------------------------------------
// Query

namespace {
// The statement of a text for the calling thread, prepared on first use; nullptr with the
// code in the thread's Sqlca when there is no connection or the prepare failed.
Statement *StatementFor(const StatementText &text)
{
    if (!Live()) {
        Fail(t_state.ca, kNoConnection, "no database in use");
        return nullptr;
    }
    auto &v = t_state.stmts;
    // Growing the vector moves the pointers, not the statements, so a Query made earlier keeps a
    // valid statement when a new text is used.
    if (text.id() >= v.size())
        v.resize(text.id() + 1);
    // The slot is filled only after a successful prepare, so a text that failed, perhaps because
    // its table did not exist yet, is tried again at its next use.
    if (!v[text.id()]) {
        std::string_view src = text.text();
        if (src.size() > kMaxStatementText) {
            Fail(t_state.ca, kStatementTooLong, "statement text too long");
            return nullptr;
        }
        Kind kind = KindOf(src);
        Sqlca ca;
        std::unique_ptr<Statement> s;
        if (t_state.conn->Prepare(Rewrite(src, t_state.conn->backend()), kind, s, ca) != kOk) {
            t_state.ca = ca;
            return nullptr;
        }
        s->kind = kind;
        v[text.id()] = std::move(s);
    }
    return v[text.id()].get();
}

Value &Param(Statement *s, int index)
{
    // Binding to a Query whose prepare failed goes into this dummy value. The caller need not test
    // the constructor: Open and Execute then return the code.
    static thread_local Value sink;
    if (!s || index < 1)
        return sink;
    // Parameters may be bound in any order; the list grows to the highest index, and positions
    // skipped hold default values until they are bound.
    if (s->params.size() < static_cast<std::size_t>(index))
        s->params.resize(index);
    return s->params[index - 1];
}
} // namespace

namespace {

const StatementText kDeclaredColumn("SELECT DECLTYPE, NULLABLE FROM KQZCOLUMNS WHERE TABNAME = ? AND COLNAME = ?");

// The type code and length of a declared type such as "CHAR(16)"; false for a type the
// describe does not give (it is then described as an expression).
bool TypeOf(std::string_view decl, int16_t &type, int16_t &length)
{
    std::size_t i = 0;
    std::string name = WordAt(decl, i);
    long n = 0;
    if (i < decl.size() && decl[i] == '(')
        n = std::strtol(std::string(decl.substr(i + 1)).c_str(), nullptr, 10);
    // FOR BIT DATA is not recorded: such a column is described as the character type it is.
    if (name == "CHAR" || name == "CHARACTER") {
        type = kTypeChar;
        length = static_cast<int16_t>(n > 0 ? n : 1);
    } else if (name == "VARCHAR") {
        type = kTypeVarchar;
        length = static_cast<int16_t>(n > 0 ? n : 1);
    } else if (name == "SMALLINT") {
        type = kTypeSmallint;
        length = 2;
    } else if (name == "INTEGER" || name == "INT") {
        type = kTypeInteger;
        length = 4;
    } else if (name == "TIMESTAMP") {
        type = kTypeTimestamp;
        length = 26;
    } else if (name == "DATE") {
        type = kTypeDate;
        length = 10;
    } else if (name == "TIME") {
        type = kTypeTime;
        length = 8;
    } else if (name == "FLOAT" || name == "DOUBLE" || name == "REAL") {
        type = kTypeFloat;
        length = 8;
    } else if (name == "DECIMAL" || name == "DEC" || name == "NUMERIC") {
        long scale = 0;
        // A scale is looked for only when a precision was read; without one DECIMAL is 5,0, as
        // ColumnFor makes it.
        std::size_t comma = decl.find(',', i);
        if (n > 0 && comma != std::string_view::npos)
            scale = std::strtol(std::string(decl.substr(comma + 1)).c_str(), nullptr, 10);
        if (n <= 0)
            n = 5;
        type = kTypeDecimal;
        // Precision goes into the low byte and scale into the high one: DECIMAL(7,2) gives 7 + 2 *
        // 256 = 519.
        length = static_cast<int16_t>((n & 0xFF) | ((scale & 0xFF) << 8));
    } else {
        return false;
    }
    return true;
}

} // namespace

namespace {

bool Hidden(const ReadRules *rules, const Origin &o)
{
    if (!rules || o.table.empty())
        return false;
    // The entries of hidden_columns must be in the form TABLE.COLUMN in upper case to match. A
    // computed column has no table and does not count as hidden.
    const std::string name = AsciiUpper(o.table) + "." + AsciiUpper(o.column);
    return std::find(rules->hidden_columns.begin(), rules->hidden_columns.end(), name) != rules->hidden_columns.end();
}

// The dynamic statement prepared; its result's columns described when columns is given.
// With rules, on the thread's read-only connection (opened first when needed).
int32_t PrepareDynamicStatement(std::string_view text, std::vector<ColumnDescription> *columns,
                                const ReadRules *rules = nullptr)
{
    if (text.size() > kMaxStatementText)
        return kStatementTooLong;
    if (!Live())
        return Fail(t_state.ca, kNoConnection, "no database in use");
    // The old dynamic statement goes first, so a failure below leaves none prepared. A Query built
    // on the old one holds a plain pointer to it and must not be used after this point.
    if (t_state.dynamic)
        t_state.dynamic->Discard();
    t_state.dynamic.reset();
    Sqlca ca;
    Kind kind = KindOf(text);
    // The reader is opened once and then kept for later queries, so its opening cost arises only
    // with the first.
    if (rules && !t_state.reader) {
        const int32_t rc = OpenReader(t_state.target, *rules, t_state.reader, ca);
        if (rc != kOk) {
            t_state.ca = ca;
            return rc;
        }
    }
    Connection &on = rules ? *t_state.reader : *t_state.conn;
    std::unique_ptr<Statement> s;
    // Counted before the result is known, so failed prepares are part of the count as well.
    ++t_state.statements;
    int32_t rc = on.Prepare(Rewrite(text, on.backend()), kind, s, ca);
    std::vector<Origin> origins;
    if (rc == kOk) {
        s->kind = kind;
        // The origins of the columns cost the database a lookup per column on some backends.
        rc = columns ? s->Describe(origins, ca) : s->PrepareNow(ca);
    }
    if (rc != kOk) {
        t_state.ca = ca;
        return rc;
    }
    std::vector<ColumnDescription> out;
    for (const auto &o : origins) {
        ColumnDescription d;
        d.name = o.name;
        // The recorded type gives the code for a column that is not nullable, and one more marks
        // it nullable; hidden columns are described as nullable whatever was declared. The lookup
        // is a Query of its own and so runs on the thread's main connection, even when the
        // statement is on the reader.
        if (!o.table.empty()) {
            Query q(kDeclaredColumn);
            q.BindVarchar(1, AsciiUpper(o.table));
            q.BindVarchar(2, AsciiUpper(o.column));
            char decl[41];
            int32_t nullable = 1;
            // A table made before the layer kept declared types is described as expressions.
            if (q.SelectOne() == kOk && q.GetVarchar(0, decl, sizeof decl) == kOk && q.GetInt(1, nullable) == kOk &&
                TypeOf(decl, d.type, d.length))
                d.type = static_cast<int16_t>(d.type + (nullable || Hidden(rules, o) ? 1 : 0));
        }
        out.push_back(std::move(d));
    }
    t_state.dynamic = std::move(s);
    // The lookups above also write the thread's Sqlca, for instance kNotFound for a table without
    // a record. This puts back the result of the prepare.
    t_state.ca = ca;
    if (columns)
        *columns = std::move(out);
    return kOk;
}

} // namespace

int32_t PrepareDynamic(std::string_view text, std::vector<ColumnDescription> &columns)
{
    return PrepareDynamicStatement(text, &columns);
}

int32_t PrepareReadOnly(std::string_view text, const ReadRules &rules, std::vector<ColumnDescription> &columns)
{
    // Refused before anything else happens, so a dynamic statement prepared earlier remains
    // usable.
    if (KindOf(text) != Kind::kQuery)
        return Fail(t_state.ca, kNotAuthorized, "not a query", 0, "42501");
    return PrepareDynamicStatement(text, &columns, &rules);
}

int32_t DropReader(std::string_view schema)
{
    if (!Live())
        return Fail(t_state.ca, kNoConnection, "no database in use");
    if (t_state.conn->backend() != Backend::kPostgres)
        return kOk;
    // The dynamic statement may belong to the reader and must go before it. The caller loses it in
    // any case and has to prepare again.
    t_state.dynamic.reset();
    t_state.reader.reset();
    Sqlca ca;
    // A copy, so that another schema can be named for this call without changing what the thread's
    // target says.
    Target of = t_state.target;
    if (!schema.empty())
        of.pg_schema.assign(schema);
    const int32_t rc = detail::PgDropReader(*t_state.conn, of, ca);
    t_state.ca = ca;
    return rc;
}

int32_t GrantReader(const ReadRules &rules)
{
    if (!Live())
        return Fail(t_state.ca, kNoConnection, "no database in use");
    if (t_state.conn->backend() != Backend::kPostgres)
        return kOk;
    Sqlca ca;
    const int32_t rc = detail::PgGrantReader(*t_state.conn, t_state.target, rules, ca);
    t_state.ca = ca;
    return rc;
}

namespace detail {

int32_t PrepareDynamicOnly(std::string_view text)
{
    // Without a column list the describe is left out, which saves its lookups when the caller does
    // not need the types.
    return PrepareDynamicStatement(text, nullptr);
}

} // namespace detail

Query::Query(DynamicTag) : stmt_(t_state.dynamic.get())
{
    // In a forked child Live() drops the inherited state, so the pointer taken in the initialiser
    // is no longer this thread's statement and is cleared.
    if (!Live() || !stmt_) {
        stmt_ = nullptr;
        Fail(t_state.ca, Live() ? kNotPrepared : kNoConnection,
             Live() ? "no dynamic statement prepared" : "no database in use", 0, "26501");
        return;
    }
    // Parameters are reset only while no cursor is open, so a second Query on the same statement
    // can go on fetching from a cursor that another one opened.
    if (!stmt_->IsOpen()) {
        stmt_->params.clear();
        stmt_->cached = false;
    }
}

// Query objects of the same text in one thread share a single statement, and with it the
// parameters and the cursor. A text must therefore not be used again for another purpose inside
// its own fetch loop.
Query::Query(const StatementText &text) : stmt_(StatementFor(text))
{
    if (stmt_ && !stmt_->IsOpen()) {
        stmt_->params.clear();
        stmt_->cached = false;
    }
}

// Does not close the cursor: the statement belongs to the thread's state. A cursor left open stays
// so until Close, Rollback or StopUsing, and the next Query on that text finds it open with its
// old parameters.
Query::~Query() = default;

void Query::BindInt(int index, int64_t value)
{
    Value &v = Param(stmt_, index);
    v.type = Value::Type::kInt;
    v.i = value;
}

void Query::BindDouble(int index, double value)
{
    Value &v = Param(stmt_, index);
    v.type = Value::Type::kReal;
    v.d = value;
}

void Query::BindNull(int index)
{
    Param(stmt_, index).type = Value::Type::kNull;
}

void Query::BindChar(int index, std::string_view value, std::size_t width)
{
    Value &v = Param(stmt_, index);
    v.type = Value::Type::kText;
    // Trailing blanks are removed because CHAR columns are stored without them; a blank-padded
    // value would not compare equal.
    v.s = TrimChar(value, width);
}

void Query::BindVarchar(int index, std::string_view value)
{
    Value &v = Param(stmt_, index);
    v.type = Value::Type::kText;
    // The value ends at the first NUL, so a fixed-size C buffer can be passed whole. Trailing
    // blanks stay, unlike in BindChar.
    std::size_t nul = value.find('\0');
    v.s.assign(nul == std::string_view::npos ? value : value.substr(0, nul));
}

void Query::BindBlob(int index, std::span<const uint8_t> value)
{
    Value &v = Param(stmt_, index);
    v.type = Value::Type::kBlob;
    // The string serves as a byte container with an explicit length, so NUL bytes are kept.
    v.s.assign(reinterpret_cast<const char *>(value.data()), value.size());
}

int32_t Query::Execute()
{
    // The constructor left the reason in the thread's Sqlca, and it is returned here instead of a
    // new error.
    if (!stmt_)
        return t_state.ca.sqlcode;
    // A row saved by an earlier SelectOne is no longer the current one; the getters go back to
    // reading the statement.
    stmt_->cached = false;
    Sqlca ca;
    int32_t rc = stmt_->kind == Kind::kQuery ? kOk : EnsureUnit(ca);
    if (rc == kOk) {
        ++t_state.statements;
        rc = stmt_->Execute(ca);
        if (rc == kOk && ca.rows == 0 && stmt_->kind != Kind::kOther && stmt_->kind != Kind::kQuery)
            rc = ca.sqlcode = kNotFound;
    }
    t_state.ca = ca;
    return rc;
}

int32_t Query::Open()
{
    if (!stmt_)
        return t_state.ca.sqlcode;
    stmt_->cached = false;
    Sqlca ca;
    ++t_state.statements;
    int32_t rc = stmt_->Open(ca);
    t_state.ca = ca;
    return rc;
}

int32_t Query::Fetch()
{
    if (!stmt_)
        return t_state.ca.sqlcode;
    stmt_->cached = false;
    Sqlca ca;
    int32_t rc = stmt_->Fetch(ca);
    t_state.ca = ca;
    return rc;
}

void Query::Close()
{
    if (stmt_)
        stmt_->Close();
}

bool Query::IsOpen() const
{
    return stmt_ && stmt_->IsOpen();
}

// The row is copied out because looking for a second one moves the cursor off the first. After the
// call the cursor is closed, and the getters read the copy until the next Open, Fetch or Execute.
int32_t Query::SelectOne()
{
    int32_t rc = Open();
    if (rc != kOk)
        return rc;
    rc = Fetch();
    if (rc != kOk) {
        stmt_->Close();
        return rc;
    }
    // Keep the first row, then make sure there is no second one.
    int n = stmt_->Columns();
    stmt_->row.resize(n);
    for (int i = 0; i < n; ++i) {
        Value &v = stmt_->row[i];
        if (stmt_->IsNull(i)) {
            v.type = Value::Type::kNull;
        } else {
            // Number, floating-point and text forms are all taken now, since it is not known which
            // getter will be called and the cursor is gone by then. The type only tells null from
            // not null here.
            v.type = Value::Type::kText;
            v.i = stmt_->Int(i);
            v.d = stmt_->Real(i);
            v.s = stmt_->Text(i);
        }
    }
    Sqlca keep = t_state.ca;
    Sqlca ca;
    // Uses a local Sqlca, as not finding a second row is the good outcome and must not replace the
    // first fetch's result.
    int32_t more = stmt_->Fetch(ca);
    stmt_->Close();
    stmt_->cached = true;
    // With a second row the call fails, yet the first one stays saved and can still be read.
    if (more == kOk) {
        rc = Fail(keep, kMoreThanOneRow, "more than one row in a single-row select", 0, "21000");
    } else if (more != kNotFound) {
        keep = ca;
        rc = more;
    }
    t_state.ca = keep;
    return rc;
}

namespace {
// These helpers hide from the getters whether the row is the copy kept by SelectOne or the one
// under the open cursor. They check neither the statement nor the column; NullCheck does that
// before them.
int ColumnsOf(Statement *s)
{
    return s->cached ? static_cast<int>(s->row.size()) : s->Columns();
}
bool NullAt(Statement *s, int col)
{
    return s->cached ? s->row[col].type == Value::Type::kNull : s->IsNull(col);
}
int64_t IntAt(Statement *s, int col)
{
    return s->cached ? s->row[col].i : s->Int(col);
}
double RealAt(Statement *s, int col)
{
    return s->cached ? s->row[col].d : s->Real(col);
}
std::string TextAt(Statement *s, int col)
{
    return s->cached ? s->row[col].s : s->Text(col);
}

// True means that the getter is finished and returns rc: no such column, or a null. A null is kOk
// when the caller gave an indicator, which becomes -1, and an error otherwise. In both cases the
// output value is left alone.
bool NullCheck(Statement *s, int col, int16_t *ind, int32_t &rc)
{
    if (!s || col < 0 || col >= ColumnsOf(s)) {
        rc = Fail(t_state.ca, kSystemError, "no such column in the current row", 0, "07009");
        return true;
    }
    if (NullAt(s, col)) {
        if (ind) {
            *ind = -1;
            rc = kOk;
        } else {
            rc = Fail(t_state.ca, kNullWithoutIndicator, "null value without an indicator", 0, "22002");
        }
        return true;
    }
    if (ind)
        *ind = 0;
    rc = kOk;
    return false;
}
} // namespace

int32_t Query::GetInt64(int column, int64_t &out, int16_t *ind)
{
    int32_t rc;
    if (NullCheck(stmt_, column, ind, rc))
        return rc;
    out = IntAt(stmt_, column);
    return kOk;
}

int32_t Query::GetDouble(int column, double &out, int16_t *ind)
{
    int32_t rc;
    if (NullCheck(stmt_, column, ind, rc))
        return rc;
    out = RealAt(stmt_, column);
    return kOk;
}

int32_t Query::GetInt(int column, int32_t &out, int16_t *ind)
{
    int64_t v = 0;
    int32_t rc = GetInt64(column, v, ind);
    // A null with an indicator also returns kOk, but v then holds only its initial 0; the test
    // keeps that from overwriting the caller's value.
    if (rc == kOk && !(ind && *ind < 0))
        out = static_cast<int32_t>(v);
    return rc;
}

int32_t Query::GetSmall(int column, int16_t &out, int16_t *ind)
{
    int64_t v = 0;
    int32_t rc = GetInt64(column, v, ind);
    if (rc == kOk && !(ind && *ind < 0))
        out = static_cast<int16_t>(v);
    return rc;
}

int32_t Query::GetChar(int column, char *out, std::size_t width, int16_t *ind)
{
    int32_t rc;
    if (NullCheck(stmt_, column, ind, rc))
        return rc;
    std::string v = TextAt(stmt_, column);
    // Fills exactly width bytes and adds no terminator: "AB" in a width of 4 becomes "AB" and two
    // blanks. Longer text is cut.
    std::size_t n = std::min(v.size(), width);
    std::memcpy(out, v.data(), n);
    std::memset(out + n, ' ', width - n);
    return kOk;
}

int32_t Query::GetVarchar(int column, char *out, std::size_t size, int16_t *ind)
{
    int32_t rc;
    if (NullCheck(stmt_, column, ind, rc))
        return rc;
    if (size == 0)
        return kOk;
    std::string v = TextAt(stmt_, column);
    // size includes the terminator, so at most size - 1 bytes are copied. With a size of 0 nothing
    // is written at all.
    std::size_t n = std::min(v.size(), size - 1);
    std::memcpy(out, v.data(), n);
    out[n] = '\0';
    return kOk;
}

namespace {
// A number's text ("-12.50", "1.5e-05") as packed decimal of precision p and scale s,
// rounded half away from zero; false when it does not fit or is no number.
bool PackDecimal(std::string_view text, uint8_t *out, int p, int s)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::string digits; // the value is digits * 10^exponent
    long exponent = 0;
    bool point = false, any = false;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c >= '0' && c <= '9') {
            any = true;
            // Leading zeros are not kept, so an empty string of digits means zero. After the point
            // they still lower the exponent: 0.05 gives digits "5" and exponent -2.
            if (!(digits.empty() && c == '0'))
                digits += c;
            if (point)
                --exponent;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
        exponent += std::strtol(std::string(text.substr(i + 1)).c_str(), nullptr, 10);
    // With scale 2, "-12.50" has digits "1250" and exponent -2, so shift is 0 and the digits are
    // already right. With scale 1 shift is -1 and one digit has to go.
    long shift = exponent + s; // digits * 10^shift is the value scaled by 10^s
    if (shift >= 0) {
        // The cap keeps a huge exponent from building a huge string. 64 zeros are already more
        // than the 31 digits GetDecimal allows, so the length test below still refuses such a
        // value.
        if (!digits.empty())
            digits.append(static_cast<std::size_t>(std::min<long>(shift, 64)), '0');
    } else {
        std::size_t drop = static_cast<std::size_t>(-shift);
        // The first dropped digit decides. When all digits are dropped it can still round up: 0.6
        // at scale 0 drops its only digit and becomes 1. When more places are dropped than there
        // are digits, the result is zero.
        bool up = drop <= digits.size() && digits[digits.size() - drop] >= '5';
        digits.resize(drop < digits.size() ? digits.size() - drop : 0);
        if (up) {
            int k = static_cast<int>(digits.size()) - 1;
            // Carries through nines: 9.96 at scale 1 keeps "99", which turns to "00" and gets a 1
            // in front, giving "100", that is 10.0.
            for (; k >= 0 && digits[k] == '9'; --k)
                digits[k] = '0';
            if (k >= 0)
                ++digits[k];
            else
                digits.insert(digits.begin(), '1');
        }
    }
    // Tested after the rounding, which can add a digit: 99.96 with precision 3 and scale 1 becomes
    // "1000" and does not fit.
    if (static_cast<int>(digits.size()) > p)
        return false;
    // There is no negative zero: -0.04 at scale 1 rounds to nothing and gets the positive sign.
    if (digits.empty())
        negative = false;
    // One nibble for each digit and one for the sign, rounded up to whole bytes: precision 5 takes
    // 3 bytes, and so does 4, with a zero nibble in front.
    int bytes = p / 2 + 1;
    std::memset(out, 0, static_cast<std::size_t>(bytes));
    // Nibbles from the right: the sign, then the digits from the lowest.
    out[bytes - 1] = negative ? 0x0D : 0x0C;
    // Odd nibbles are the high half of a byte, even ones the low half. For -12.5 with precision 3
    // and scale 1 the bytes are 12 5D: 5 goes above the sign, 2 into the low and 1 into the high
    // half of the byte before.
    int nibble = 1;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it, ++nibble) {
        uint8_t d = static_cast<uint8_t>(*it - '0');
        int byte = bytes - 1 - nibble / 2;
        out[byte] = static_cast<uint8_t>(out[byte] | (nibble % 2 ? d << 4 : d));
    }
    return true;
}
} // namespace

int32_t Query::GetDecimal(int column, uint8_t *out, int precision, int scale, int16_t *ind)
{
    int32_t rc;
    if (NullCheck(stmt_, column, ind, rc))
        return rc;
    // out must have room for precision / 2 + 1 bytes, which these limits keep to 16 at most.
    if (precision < 1 || precision > 31 || scale < 0 || scale > precision)
        return kSystemError;
    if (!PackDecimal(TextAt(stmt_, column), out, precision, scale))
        return kValueOutOfRange;
    return kOk;
}

int32_t Query::GetBlob(int column, uint8_t *out, std::size_t size, std::size_t &length, int16_t *ind)
{
    // Set before the null check, so that it is 0 for a null or a failed call too. Otherwise it is
    // the number of bytes copied, at most size.
    length = 0;
    int32_t rc;
    if (NullCheck(stmt_, column, ind, rc))
        return rc;
    std::string v = TextAt(stmt_, column);
    length = std::min(v.size(), size);
    std::memcpy(out, v.data(), length);
    return kOk;
}

bool Query::IsNull(int column)
{
    // Also true when there is no statement or no such column, and unlike the getters it leaves the
    // thread's Sqlca unchanged.
    return !stmt_ || column < 0 || column >= ColumnsOf(stmt_) || NullAt(stmt_, column);
}

int Query::Columns()
{
    return stmt_ ? ColumnsOf(stmt_) : 0;
}

} // namespace kqz::sql
