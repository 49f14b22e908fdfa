/*
 * Export and import in the exchange format (kqz/ixf.h) over the calling thread's
 * connection. The types of a file's columns are the declared ones of the describe
 * (kqz/sql.h); whether a column holds bit data neither describe nor declared type says,
 * so both operations ask the backend's own catalogue for the storage type of the table's
 * columns (a blob on SQLite, bytea on PostgreSQL).
 *
 * An import is all or nothing: the file is read to its end record within one unit of
 * work, which is rolled back on the first thing that is wrong with the file or with a
 * row, so that a truncated, corrupt or refused file leaves the table as it was.
 */
#include "kqz/ixf.h"

#include "backend.h"
#include "ixfshown.h"
#include "kqz/ascii.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <fcntl.h>
#include <unistd.h>

namespace kqz::sql::ixf {
namespace {

class FileSource final : public Source {
public:
    explicit FileSource(std::FILE *f) : f_(f) {}
    std::size_t Read(uint8_t *out, std::size_t n) override { return std::fread(out, 1, n, f_); }
    bool Failed() const override { return std::ferror(f_) != 0; }

private:
    std::FILE *f_;
};

class FileSink final : public Sink {
public:
    explicit FileSink(std::FILE *f) : f_(f) {}
    bool Write(const uint8_t *data, std::size_t n) override { return std::fwrite(data, 1, n, f_) == n; }

private:
    std::FILE *f_;
};

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A file of the installation's owner only (made or emptied).
File CreateOwnerOnly(const std::string &path)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE *f = ::fdopen(fd, "wb");
    if (!f)
        ::close(fd);
    return File(f);
}

// The message file of one call; without a name, lines go nowhere.
class Messages {
public:
    explicit Messages(const std::string &path)
    {
        if (!path.empty()) {
            f_ = CreateOwnerOnly(path);
            ok_ = f_ != nullptr;
        }
    }
    bool ok() const { return ok_; }
    void Line(const std::string &text)
    {
        if (f_) {
            std::fputs(text.c_str(), f_.get());
            std::fputc('\n', f_.get());
            std::fflush(f_.get());
        }
    }

private:
    File f_;
    bool ok_ = true;
};

std::string Failure(int32_t rc)
{
    return "SQL code " + std::to_string(rc) + ": " + Shown(LastSqlca().message);
}

bool PlainName(std::string_view n)
{
    if (n.empty() || n.size() > kMaxNameLength || !(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_'))
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@'))
            return false;
    return true;
}

// The backend's storage type of each column of a table, in order (upper-case names).
const StatementText kSqliteColumns("SELECT upper(name), upper(type) FROM pragma_table_info(?) ORDER BY cid");
const StatementText kPgColumns("SELECT upper(column_name), data_type FROM information_schema.columns "
                               "WHERE table_schema = current_schema() AND table_name = lower(?) "
                               "ORDER BY ordinal_position");

struct Stored {
    std::string name;
    bool bit_data = false;
};
// The columns of table as the backend keeps them; none when there is no such table.
int32_t StoredColumns(const std::string &table, std::vector<Stored> &out)
{
    out.clear();
    const bool sqlite = CurrentBackend() == Backend::kSQLite;
    Query q(sqlite ? kSqliteColumns : kPgColumns);
    q.BindVarchar(1, table);
    int32_t rc = q.Open();
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        char name[kMaxNameLength + 1] = "", type[64] = "";
        if ((rc = q.GetVarchar(0, name, sizeof name)) != kOk || (rc = q.GetVarchar(1, type, sizeof type)) != kOk)
            break;
        out.push_back({name, AsciiUpper(type) == (sqlite ? "BLOB" : "BYTEA")});
    }
    q.Close();
    return rc == kNotFound ? kOk : rc;
}

// The one table whose rows a query reads ("SELECT columns FROM name" and at most a WHERE,
// ORDER BY or FETCH after it, no function); empty for any other query.
std::string SourceTable(std::string_view query)
{
    const std::string up = AsciiUpper(query);
    std::size_t from = std::string::npos;
    for (std::size_t i = up.find("FROM"); i != std::string::npos; i = up.find("FROM", i + 1))
        if ((i == 0 || std::isspace(static_cast<unsigned char>(up[i - 1]))) && i + 4 < up.size() &&
            std::isspace(static_cast<unsigned char>(up[i + 4]))) {
            from = i + 4;
            break;
        }
    if (from == std::string::npos || up.find('(') != std::string::npos)
        return {};
    // The select list names columns only: no constant, no expression.
    if (up.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_$#@.,* \t\r\n") < from)
        return {};
    std::size_t b = up.find_first_not_of(" \t\r\n", from);
    if (b == std::string::npos)
        return {};
    std::size_t e = b;
    while (e < up.size() && !std::isspace(static_cast<unsigned char>(up[e])))
        ++e;
    std::string name = up.substr(b, e - b);
    std::size_t next = up.find_first_not_of(" \t\r\n", e);
    if (!PlainName(name))
        return {};
    if (next == std::string::npos)
        return name;
    for (const char *w : {"WHERE", "ORDER", "FETCH"})
        if (up.compare(next, std::strlen(w), w) == 0)
            return name;
    return {};
}

// Reads the current row's value of column k as the file's column c wants it.
int32_t ReadValue(Query &q, int k, const Column &c, Value &v)
{
    v = Value{};
    int16_t ind = 0;
    int32_t rc = kOk;
    switch (c.BaseType()) {
    case kTypeSmallint:
    case kTypeInteger: rc = q.GetInt64(k, v.i, &ind); break;
    case kTypeFloat: rc = q.GetDouble(k, v.d, &ind); break;
    case kTypeDecimal: {
        uint8_t packed[16];
        rc = q.GetDecimal(k, packed, c.Precision(), c.Scale(), &ind);
        if (rc == kOk && ind >= 0)
            v.bytes.assign(reinterpret_cast<char *>(packed), static_cast<std::size_t>(c.Precision() / 2 + 1));
        break;
    }
    default: {
        // One byte more than the column holds shows a value that does not fit.
        std::vector<uint8_t> buf(static_cast<std::size_t>(c.length) + 1);
        std::size_t got = 0;
        rc = q.GetBlob(k, buf.data(), buf.size(), got, &ind);
        v.bytes.assign(reinterpret_cast<char *>(buf.data()), got);
        break;
    }
    }
    v.null = rc == kOk && ind < 0;
    return rc;
}

} // namespace

int32_t Export(std::string_view query, const std::string &datafile, const std::string &msgfile, uint64_t *rows)
{
    if (rows)
        *rows = 0;
    Messages msg(msgfile);
    if (!msg.ok())
        return kFileError;
    const std::string what = "Export to " + Shown(datafile);
    if (detail::KindOf(query) != detail::Kind::kQuery) {
        msg.Line(what + " refused: the statement is no query.");
        return kBadRequest;
    }
    std::vector<ColumnDescription> described;
    if (int32_t rc = PrepareDynamic(query, described); rc != kOk) {
        msg.Line(what + " failed: the query cannot be prepared, " + Failure(rc) + ".");
        return rc;
    }
    Header h;
    h.table = SourceTable(query);
    std::vector<Stored> stored;
    if (!h.table.empty() && StoredColumns(h.table, stored) != kOk)
        stored.clear();
    if (described.empty() || described.size() > kMaxColumns) {
        msg.Line(what + " refused: the query has " + std::to_string(described.size()) + " columns.");
        return kBadRequest;
    }
    for (const auto &d : described) {
        Column c;
        c.type = d.type;
        c.length = d.length;
        // Both backends fold unquoted names, PostgreSQL to lower case: the file keeps them
        // in upper case, as they are written.
        c.name = AsciiUpper(d.name.substr(0, kMaxNameLength));
        if (c.name.empty())
            c.name = "COL" + std::to_string(h.columns.size() + 1);
        for (const auto &s : stored)
            if (s.name == c.name)
                c.bit_data = s.bit_data && (c.BaseType() == kTypeChar || c.BaseType() == kTypeVarchar);
        if (!ValidColumn(c)) {
            msg.Line(what + " refused: column " + Shown(c.name) + " has a type the format does not carry.");
            return kBadRequest;
        }
        h.columns.push_back(std::move(c));
    }

    // The rows go to a file of their own beside the data file, which takes its name only
    // when it is whole: a reader never finds half a file, and a failure keeps an old one.
    std::string part = datafile + ".XXXXXX";
    const int fd = ::mkostemp(part.data(), O_CLOEXEC);
    File f(fd >= 0 ? ::fdopen(fd, "wb") : nullptr);
    if (!f) {
        const int e = errno;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(part.c_str());
        }
        msg.Line(what + " failed: the data file cannot be made (" + std::strerror(e) + ").");
        return kFileError;
    }
    FileSink sink(f.get());
    Writer w(sink);
    auto fail = [&](int32_t rc, const std::string &text) {
        f.reset();
        ::unlink(part.c_str());
        msg.Line(what + " failed: " + text + "; the data file was not written.");
        return rc;
    };
    if (!w.WriteHeader(h))
        return fail(kFileError, "the data file cannot be written");
    Query q(kDynamic);
    int32_t rc = q.Open();
    uint64_t n = 0;
    Row row(h.columns.size());
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        for (std::size_t k = 0; k < h.columns.size(); ++k) {
            if ((rc = ReadValue(q, static_cast<int>(k), h.columns[k], row[k])) != kOk) {
                q.Close();
                return fail(rc, "row " + std::to_string(n + 1) + " cannot be read, " + Failure(rc));
            }
            if (!CheckValue(h.columns[k], row[k])) {
                q.Close();
                return fail(kValueTooLong, "row " + std::to_string(n + 1) + ": the value of column " +
                                               Shown(h.columns[k].name) + " does not fit its column");
            }
        }
        if (!w.WriteRow(row)) {
            q.Close();
            return fail(kFileError, "the data file cannot be written");
        }
        ++n;
    }
    q.Close();
    if (rc != kNotFound)
        return fail(rc, "the rows cannot be read, " + Failure(rc));
    if (!w.Finish() || std::fflush(f.get()) != 0 || ::fsync(::fileno(f.get())) != 0)
        return fail(kFileError, "the data file cannot be written");
    if (std::fclose(f.release()) != 0)
        return fail(kFileError, "the data file cannot be written");
    if (::rename(part.c_str(), datafile.c_str()) != 0)
        return fail(kFileError, std::string("the data file cannot take its name (") + std::strerror(errno) + ")");
    msg.Line(what + ": " + std::to_string(n) + " rows of " + std::to_string(h.columns.size()) + " columns" +
             (h.table.empty() ? "" : " from table " + h.table) + ".");
    if (rows)
        *rows = n;
    return kOk;
}

namespace {

enum class Action { kInsert, kReplace, kCreate, kReplaceCreate };

// "VERB INTO name" with one of the four verbs; false for anything else.
bool ParseAction(std::string_view text, Action &action, std::string &table)
{
    std::vector<std::string> words;
    std::string up = AsciiUpper(text);
    for (std::size_t i = 0; i < up.size();) {
        std::size_t b = up.find_first_not_of(" \t\r\n", i);
        if (b == std::string::npos)
            break;
        std::size_t e = up.find_first_of(" \t\r\n", b);
        if (e == std::string::npos)
            e = up.size();
        words.push_back(up.substr(b, e - b));
        i = e;
    }
    if (words.size() != 3 || words[1] != "INTO" || !PlainName(words[2]))
        return false;
    static const std::map<std::string, Action, std::less<>> kVerbs = {{"INSERT", Action::kInsert},
                                                                      {"REPLACE", Action::kReplace},
                                                                      {"CREATE", Action::kCreate},
                                                                      {"REPLACE_CREATE", Action::kReplaceCreate}};
    auto it = kVerbs.find(words[0]);
    if (it == kVerbs.end())
        return false;
    action = it->second;
    table = words[2];
    return true;
}

std::string TypeText(const Column &c)
{
    std::string t;
    switch (c.BaseType()) {
    case kTypeChar: t = "CHAR(" + std::to_string(c.length) + ")"; break;
    case kTypeVarchar: t = "VARCHAR(" + std::to_string(c.length) + ")"; break;
    case kTypeDate: t = "DATE"; break;
    case kTypeTimestamp: t = "TIMESTAMP"; break;
    case kTypeSmallint: t = "SMALLINT"; break;
    case kTypeInteger: t = "INTEGER"; break;
    case kTypeFloat: t = "FLOAT"; break;
    default: t = "DECIMAL(" + std::to_string(c.Precision()) + "," + std::to_string(c.Scale()) + ")"; break;
    }
    if (c.bit_data)
        t += " FOR BIT DATA";
    return t;
}

// Rows go in several to a statement: each statement is a round trip (with its savepoint
// on PostgreSQL), which would otherwise cost more than the rows. A statement keeps within
// the parameters every SQLite build takes and the layer's longest text.
constexpr std::size_t kMaxParameters = 999;
constexpr std::size_t kMaxRowsPerInsert = 100;

std::size_t RowsPerInsert(const std::string &table, std::size_t columns)
{
    const std::size_t by_text = (kMaxStatementText - 32 - table.size()) / (columns * 3 + 4);
    return std::max<std::size_t>(1, std::min({kMaxRowsPerInsert, kMaxParameters / columns, by_text}));
}

// The statement that inserts rows rows, kept for the thread's later imports of that shape.
const StatementText &InsertStatement(const std::string &table, std::size_t columns, std::size_t rows)
{
    struct Kept {
        std::string text;
        StatementText statement;
        explicit Kept(std::string t) : text(std::move(t)), statement(text.c_str()) {}
    };
    thread_local std::map<std::string, std::unique_ptr<Kept>> kept;
    std::string one = "(";
    for (std::size_t k = 0; k < columns; ++k)
        one += k ? ", ?" : "?";
    one += ")";
    std::string text = "INSERT INTO " + table + " VALUES ";
    for (std::size_t r = 0; r < rows; ++r)
        text += (r ? ", " : "") + one;
    auto &slot = kept[text];
    if (!slot)
        slot = std::make_unique<Kept>(text);
    return slot->statement;
}

void Bind(Query &q, int index, const Column &c, const Value &v, bool bit_data)
{
    if (v.null) {
        q.BindNull(index);
        return;
    }
    switch (c.BaseType()) {
    case kTypeSmallint:
    case kTypeInteger: q.BindInt(index, v.i); break;
    case kTypeFloat: q.BindDouble(index, v.d); break;
    case kTypeDecimal: {
        std::string text;
        DecimalText({reinterpret_cast<const uint8_t *>(v.bytes.data()), v.bytes.size()}, c.Precision(), c.Scale(),
                    text);
        q.BindVarchar(index, text);
        break;
    }
    default:
        if (bit_data)
            q.BindBlob(index, {reinterpret_cast<const uint8_t *>(v.bytes.data()), v.bytes.size()});
        else if (c.BaseType() == kTypeChar)
            q.BindChar(index, v.bytes);
        else
            q.BindVarchar(index, v.bytes);
        break;
    }
}

} // namespace

int32_t Import(const std::string &datafile, std::string_view action_text, std::string_view modifier,
               const std::string &msgfile, uint64_t *rows)
{
    if (rows)
        *rows = 0;
    Messages msg(msgfile);
    if (!msg.ok())
        return kFileError;
    const std::string what = "Import of " + Shown(datafile);
    Action action;
    std::string table;
    if (!ParseAction(action_text, action, table)) {
        msg.Line(what + " refused: the action \"" + Shown(action_text) + "\" is not INSERT, REPLACE, CREATE or " +
                 "REPLACE_CREATE INTO a table.");
        return kBadRequest;
    }
    if (modifier.find_first_not_of(" \t") != std::string_view::npos) {
        msg.Line(what + " refused: the file-type modifier \"" + Shown(modifier) + "\" is not known.");
        return kBadRequest;
    }
    if (!Connected()) {
        msg.Line(what + " failed: no database in use.");
        return kNoConnection;
    }
    File f(std::fopen(datafile.c_str(), "rbe"));
    if (!f) {
        msg.Line(what + " failed: the data file cannot be opened (" + std::strerror(errno) + ").");
        return kFileError;
    }
    FileSource source(f.get());
    Reader reader(source);
    Header h;
    if (int32_t rc = reader.ReadHeader(h); rc != kOk) {
        msg.Line(what + " failed (" + std::to_string(rc) + "): " + reader.error() + "; nothing was imported.");
        return rc;
    }
    // The import is a unit of work of its own.
    if (int32_t rc = Commit(); rc != kOk) {
        msg.Line(what + " failed: the open unit of work cannot be committed, " + Failure(rc) + ".");
        return rc;
    }
    int32_t rc = kOk;
    bool warned = false;
    auto fail = [&](int32_t code, const std::string &text) {
        Rollback();
        msg.Line(what + " into " + table + " failed (" + std::to_string(code) + "): " + text +
                 "; nothing was imported.");
        return code;
    };
    std::vector<Stored> stored;
    if ((rc = StoredColumns(table, stored)) != kOk)
        return fail(rc, "the table's columns cannot be read, " + Failure(rc));
    const bool exists = !stored.empty();
    if (!exists && (action == Action::kInsert || action == Action::kReplace))
        return fail(kUndefinedObject, "there is no table " + table);
    if (exists && action == Action::kCreate)
        return fail(kDuplicateObject, "the table " + table + " exists");
    if (!h.table.empty() && h.table != table)
        msg.Line("The file holds the rows of table " + Shown(h.table) + ".");
    if (!exists) {
        std::string create = "CREATE TABLE " + table + " (";
        for (std::size_t k = 0; k < h.columns.size(); ++k) {
            const Column &c = h.columns[k];
            if (!PlainName(c.name))
                return fail(kColumnsDiffer, "the file's column " + std::to_string(k + 1) + " (" + Shown(c.name) +
                                                ") cannot name a column of a new table");
            create += (k ? ", " : "") + AsciiUpper(c.name) + " " + TypeText(c) + (c.Nullable() ? "" : " NOT NULL");
        }
        create += ")";
        if ((rc = ExecuteImmediate(create)) != kOk)
            return fail(rc, "the table cannot be made, " + Failure(rc));
        if ((rc = StoredColumns(table, stored)) != kOk)
            return fail(rc, "the table's columns cannot be read, " + Failure(rc));
        msg.Line("Table " + table + " made with " + std::to_string(h.columns.size()) + " columns.");
    } else {
        if (stored.size() != h.columns.size())
            return fail(kColumnsDiffer, "the file has " + std::to_string(h.columns.size()) + " columns, the table " +
                                            std::to_string(stored.size()));
        std::vector<ColumnDescription> declared;
        if ((rc = PrepareDynamic("SELECT * FROM " + table, declared)) != kOk)
            return fail(rc, "the table cannot be described, " + Failure(rc));
        for (std::size_t k = 0; k < h.columns.size() && k < declared.size(); ++k) {
            const Column &c = h.columns[k];
            if (declared[k].type != c.type || declared[k].length != c.length) {
                msg.Line("Column " + std::to_string(k + 1) + " (" + Shown(AsciiUpper(declared[k].name)) + ") is type " +
                         std::to_string(declared[k].type) + " length " + std::to_string(declared[k].length) +
                         " in the table, type " + std::to_string(c.type) + " length " + std::to_string(c.length) +
                         " in the file.");
                warned = true;
            }
        }
        if (action != Action::kInsert) {
            rc = ExecuteImmediate("DELETE FROM " + table);
            if (rc != kOk && rc != kNotFound)
                return fail(rc, "the table's rows cannot be deleted, " + Failure(rc));
        }
    }
    const std::size_t cols = h.columns.size();
    const std::size_t per = RowsPerInsert(table, cols);
    std::vector<Row> pending;
    pending.reserve(per);
    uint64_t n = 0;
    // Inserts rows [from, to) of the pending ones in one statement; 0 or the database's code.
    auto insert = [&](std::size_t from, std::size_t to) -> int32_t {
        Query q(InsertStatement(table, cols, to - from));
        for (std::size_t r = from; r < to; ++r)
            for (std::size_t k = 0; k < cols; ++k)
                Bind(q, static_cast<int>((r - from) * cols + k + 1), h.columns[k], pending[r][k], stored[k].bit_data);
        return q.Execute();
    };
    // Inserts the pending rows; on a refusal the rows are tried one by one (a refused
    // statement changed nothing) so that the message names the row and its own code,
    // unless the database ended the unit of work, which no later row may go on from.
    auto flush = [&]() -> int32_t {
        int32_t e = pending.empty() ? kOk : insert(0, pending.size());
        if (e != kOk && (e == kDeadlock || !InUnitOfWork()))
            return fail(e, "rows " + std::to_string(n + 1) + " to " + std::to_string(n + pending.size()) +
                               " were refused, " + Failure(e));
        for (std::size_t r = 0; e != kOk && r < pending.size(); ++r)
            if (int32_t one = insert(r, r + 1); one != kOk)
                return fail(one, "row " + std::to_string(n + r + 1) + " was refused, " + Failure(one));
        n += pending.size();
        pending.clear();
        return kOk;
    };
    Row row;
    while ((rc = reader.ReadRow(row)) == kOk) {
        pending.push_back(std::move(row));
        if (pending.size() == per && (rc = flush()) != kOk)
            return rc;
    }
    if (rc != kNotFound)
        return fail(rc, reader.error());
    if ((rc = flush()) != kOk)
        return rc;
    if ((rc = Commit()) != kOk)
        return fail(rc, "the commit failed, " + Failure(rc));
    msg.Line(what + " into " + table + ": " + std::to_string(n) + " rows imported and committed.");
    if (rows)
        *rows = n;
    return warned ? kWarnings : kOk;
}

} // namespace kqz::sql::ixf
