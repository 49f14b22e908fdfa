/*
 * Database layer, administration: statistics, reorganisation, the catalogue's
 * index of a table, and bind files (see kqz/sqladmin.h).
 *
 * Names that go into statement texts here come from the database's own table
 * of tables or a utility's command line, so each is checked to be a plain
 * identifier before it is written into a text; nothing else is ever written in.
 */
#include "kqz/sqladmin.h"

#include "backend.h"

#include "kqz/ascii.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/unique_fd.h"
#include "kqz/sql.h"

#include <libpq-fe.h>

#include <cctype>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz::sql {
namespace {

// The part after the last point.
std::string_view Unqualified(std::string_view name)
{
    // The qualifier is dropped, so the connection's own schema decides which table is meant:
    // "LIB.ORDERS" gives "ORDERS". A name that ends in a point gives an empty part, which
    // PlainIdentifier then refuses.
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// A name the database knows unquoted on both backends.
bool PlainIdentifier(std::string_view n)
{
    // The casts to unsigned char matter: the <cctype> functions are undefined for negative values,
    // which bytes above 127 have where char is signed.
    if (n.empty() || n.size() > 128 || std::isdigit(static_cast<unsigned char>(n[0])))
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// One path component, never a path: a slash is not among the characters let through, and "." and
// ".." are refused by name because their characters alone would pass.
bool PlainFileName(std::string_view n)
{
    if (n.empty() || n.size() > 255 || n == "." || n == "..")
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-'))
            return false;
    return true;
}

// A file a bind list may name: a plain name in the list's folder, or a path under the root
// (the modules' bind files) made of plain names.
bool GoodListEntry(std::string_view n)
{
    if (n.empty() || n.front() != '/')
        return PlainFileName(n);
    std::string root = std::string(KqzRootDir()) + "/";
    if (!n.starts_with(root))
        return false;
    n.remove_prefix(root.size());
    // Checks one component per turn. With "mod/a.bnd" left after the root, p is 3, "mod" is
    // checked and four characters go; then p is npos, "a.bnd" is checked and the rest goes. A ".."
    // or an empty component in between fails, so an entry cannot climb out of the root.
    for (std::size_t p; !n.empty(); n.remove_prefix(p == std::string_view::npos ? n.size() : p + 1)) {
        p = n.find('/');
        if (!PlainFileName(n.substr(0, p)))
            return false;
    }
    return true;
}

bool GoodWorkArea(std::string_view area)
{
    if (area.empty() || area.front() != '/' || area.size() > 254)
        return false;
    std::string a(area);
    if (a.find("/../") != std::string::npos || a.ends_with("/..") || a.find('\'') != std::string::npos)
        return false;
    struct stat st {};
    return ::stat(a.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The caller's table name is bound as a parameter, upper-cased to match upper(tbl_name). SQLite's
// automatic indexes for UNIQUE and PRIMARY KEY constraints are rows of sqlite_master too, so they
// can appear in the result.
const StatementText kSqliteIndexes("SELECT upper(name) FROM sqlite_master WHERE type = 'index' AND "
                                   "upper(tbl_name) = ? ORDER BY name");
// Limited to the current schema, so a table of the same name in another schema adds no indexes.
const StatementText kPgIndexes("SELECT upper(indexname) FROM pg_indexes WHERE schemaname = current_schema() AND "
                               "upper(tablename) = ? ORDER BY indexname");

// The indexes of a table, upper-cased, by name.
int32_t TableIndexes(std::string_view table, std::vector<std::string> &out)
{
    Query q(CurrentBackend() == Backend::kSQLite ? kSqliteIndexes : kPgIndexes);
    q.BindVarchar(1, AsciiUpper(std::string(table)));
    int32_t rc = q.Open();
    // kNotFound from Fetch is the normal end of the rows and becomes kOk below. A table that does
    // not exist therefore yields kOk with nothing added to out, and callers must tell that case
    // apart themselves.
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        char name[130];
        if ((rc = q.GetVarchar(0, name, sizeof name)) != kOk)
            break;
        out.emplace_back(name);
    }
    q.Close();
    return rc == kNotFound ? kOk : rc;
}

// libpq wants PQfinish even for a connection that failed to open, so the owner in RewritePg is set
// up before the status is looked at.
struct PgCloser {
    void operator()(PGconn *c) const { PQfinish(c); }
};
struct PgClear {
    void operator()(PGresult *r) const { PQclear(r); }
};

// Rewrites a table on a connection of its own: VACUUM FULL runs only outside a
// transaction block, which the layer's connection is always in when it changes data.
int32_t RewritePg(std::string_view database, const std::string &table)
{
    if (InUnitOfWork())
        return kSystemError; // the rewrite would wait for this thread's own locks
    Target t;
    if (!ResolveDatabase(database, t) || t.pg_conninfo.empty())
        return kNoSuchDatabase;
    std::unique_ptr<PGconn, PgCloser> c(PQconnectdb(t.pg_conninfo.c_str()));
    if (!c || PQstatus(c.get()) != CONNECTION_OK)
        return kNoConnection;
    // VACUUM FULL needs an exclusive lock on the table. The time-out bounds that wait, and its
    // expiry comes back as state 55P03, reported as kBusy.
    std::string setup = "SET lock_timeout = " + std::to_string(kDefaultLockTimeoutMs);
    // The table is named without a schema in the VACUUM text, so this new connection has to be
    // given the target's search path first. The schema name has not gone through PlainIdentifier
    // and is quoted by libpq instead.
    if (!t.pg_schema.empty()) {
        char *quoted = PQescapeIdentifier(c.get(), t.pg_schema.c_str(), t.pg_schema.size());
        if (!quoted)
            return kSystemError;
        setup += "; SET search_path TO ";
        setup += quoted;
        PQfreemem(quoted);
    }
    // Two separate PQexec calls are required: several statements in one text run as a single
    // implicit transaction, in which VACUUM is refused.
    for (const std::string &text : {setup, "VACUUM FULL " + table}) {
        std::unique_ptr<PGresult, PgClear> r(PQexec(c.get(), text.c_str()));
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            // The field is null when the failure did not come from the server, such as a lost
            // connection; the empty state then falls through to kSystemError.
            const char *st = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
            std::string_view state = st ? st : "";
            if (state == "42P01")
                return kUndefinedObject;
            return state == "55P03" ? kBusy : kSystemError;
        }
    }
    return kOk;
}

// Strips blanks, tabs and the carriage return that getline leaves on lines ending in CR LF. For "
// SELECT 1 " b is 2 and e is 9, so eight characters are kept.
std::string Trim(std::string_view s)
{
    std::size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Used for package and statement names. Unlike PlainIdentifier it lets a name begin with a digit;
// blanks are refused because a blank ends the name in a bind file line.
bool GoodStatementName(std::string_view n)
{
    if (n.empty() || n.size() > kMaxStatementName)
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// A bind's message file, a log of the installation (kqz/instfile.h): opened
// empty when the bind begins, its lines written as the bind ends.
class MessageFile {
public:
    explicit MessageFile(const std::string &path)
        : fd_(OpenInstallationOutput(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC))
    {
    }
    MessageFile(const MessageFile &) = delete;
    MessageFile &operator=(const MessageFile &) = delete;
    ~MessageFile()
    {
        const std::string text = lines_.str();
        // write may take only part of the text, so each turn goes on from done. An error ends the
        // loop and drops the rest, as a destructor has no result to return.
        for (size_t done = 0; fd_ && done < text.size();) {
            const ssize_t n = ::write(fd_.Get(), text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
    }
    std::ostream &Lines() { return lines_; }

private:
    UniqueFd fd_;
    std::ostringstream lines_;
};

// Prepares each statement of one bind file, writing its lines to the message file.
int32_t BindOne(const std::string &path, const std::string &shown, std::ostream &msg)
{
    BindFile f;
    std::string why;
    if (ReadBindFile(path, f, why) != kOk) {
        msg << shown << ": " << why << "\n";
        return kBindFileError;
    }
    int32_t first = kOk;
    int failed = 0;
    // A failed statement does not stop the others: every one is tried and reported, while the
    // first failing code is kept as the result.
    for (const auto &s : f.statements) {
        int32_t rc = detail::PrepareDynamicOnly(s.text);
        if (rc == kOk)
            continue;
        ++failed;
        if (first == kOk)
            first = rc;
        // Copied at once, before the next prepare can replace it. Line breaks become blanks so
        // that each failure stays on one line of the message file.
        std::string text = LastSqlca().message;
        for (char &c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        msg << shown << " " << s.name << " SQL" << rc << ": " << text << "\n";
    }
    msg << shown << ": " << f.statements.size() << " statements, " << failed << " failed\n";
    return first;
}

} // namespace

int32_t RefreshStatistics(std::string_view table)
{
    std::string_view name = Unqualified(table);
    if (!PlainIdentifier(name))
        return kUndefinedObject;
    return ExecuteImmediate("ANALYZE " + std::string(name));
}

// Checks come first, in order: both names, the work area, then that the index belongs to the
// table, so a refused call changes nothing. PostgreSQL then either rewrites the table on a
// separate connection or clusters it by the index; SQLite rebuilds all the table's indexes, and
// the index name serves only for the check.
int32_t Reorganise(std::string_view database, std::string_view table, std::string_view index,
                   std::string_view work_area, std::string *note)
{
    if (note)
        note->clear();
    const std::string name(Unqualified(table));
    const std::string idx(Unqualified(index));
    // An empty index means none was asked for and is allowed; an empty table name is not.
    if (!PlainIdentifier(name) || (!idx.empty() && !PlainIdentifier(idx)))
        return kUndefinedObject;
    if (!work_area.empty() && !GoodWorkArea(work_area))
        return kBadWorkArea;
    std::vector<std::string> indexes;
    if (int32_t rc = TableIndexes(name, indexes); rc != kOk)
        return rc;
    if (!idx.empty()) {
        bool found = false;
        // TableIndexes returns upper-cased names, so the caller's spelling is folded before
        // comparing.
        for (const auto &i : indexes)
            found = found || i == AsciiUpper(idx);
        if (!found)
            return kUndefinedObject;
    }
    if (CurrentBackend() == Backend::kPostgres) {
        if (note && !work_area.empty())
            *note = "work area " + std::string(work_area) + " not used: PostgreSQL keeps its own work files";
        if (idx.empty())
            return RewritePg(database, name);
        // Unlike VACUUM FULL, CLUSTER on a named table may run inside a transaction block, so the
        // layer's own connection serves.
        return ExecuteImmediate("CLUSTER " + name + " USING " + idx);
    }
    // SQLite sorts in temporary files; the work area holds them for this call only.
    if (!work_area.empty()) {
        if (int32_t rc = ExecuteImmediate("PRAGMA temp_store_directory = '" + std::string(work_area) + "'"); rc != kOk)
            return rc;
    }
    int32_t rc = ExecuteImmediate("REINDEX " + name);
    if (!work_area.empty())
        (void)ExecuteImmediate("PRAGMA temp_store_directory = ''");
    return rc;
}

// Gives the first index by name when there are several. The caller's string is written only when
// the result is kOk.
int32_t LookupTableIndex(std::string_view table, std::string &index)
{
    std::string_view name = Unqualified(table);
    if (!PlainIdentifier(name))
        return kNotFound;
    std::vector<std::string> indexes;
    if (int32_t rc = TableIndexes(name, indexes); rc != kOk)
        return rc;
    if (indexes.empty())
        return kNotFound;
    index = indexes.front();
    return kOk;
}

// The first line that counts is the header: mark, version, package. Each later one is a statement
// name, a blank and the statement's text on the same line. On failure why says what was wrong, and
// out may hold the statements read up to there.
int32_t ReadBindFile(const std::string &path, BindFile &out, std::string &why)
{
    std::ifstream in(path);
    if (!in) {
        why = "cannot be read";
        return kBindFileError;
    }
    out = BindFile{};
    std::string line;
    bool header = false;
    int n = 0;
    while (std::getline(in, line)) {
        // Counted before blank and "--" lines are skipped, so the number in a message is the
        // line's place in the file.
        ++n;
        std::string t = Trim(line);
        if (t.empty() || t.starts_with("--"))
            continue;
        std::istringstream words(t);
        if (!header) {
            std::string mark, package;
            int version = 0;
            // A version that is not a number fails the stream and leaves package empty, so such a
            // header is refused like a wrong mark.
            words >> mark >> version >> package;
            if (mark != kBindMark || version != kBindVersion || !GoodStatementName(package)) {
                why = "line " + std::to_string(n) + ": not a bind file";
                return kBindFileError;
            }
            out.package = package;
            header = true;
            continue;
        }
        std::size_t sp = t.find(' ');
        // Split at the first blank: "S1  SELECT 1" has sp at 2, giving "S1" and, once trimmed,
        // "SELECT 1". With no blank the whole line is the name and the text is empty, which the
        // next check refuses.
        BoundStatement s{t.substr(0, sp), sp == std::string::npos ? std::string() : Trim(t.substr(sp + 1))};
        if (!GoodStatementName(s.name) || s.text.empty() || s.text.size() > kMaxStatementText) {
            why = "line " + std::to_string(n) + ": malformed statement";
            return kBindFileError;
        }
        out.statements.push_back(std::move(s));
    }
    if (!header) {
        why = "not a bind file";
        return kBindFileError;
    }
    return kOk;
}

bool WriteBindFile(const std::string &path, const BindFile &file)
{
    if (!GoodStatementName(file.package))
        return false;
    std::ofstream out(path, std::ios::trunc);
    out << kBindMark << " " << kBindVersion << " " << file.package << "\n";
    for (const auto &s : file.statements) {
        if (!GoodStatementName(s.name))
            return false;
        std::string text = s.text;
        // ReadBindFile takes one line as one statement, so a line break inside a text would be
        // read as the start of another.
        for (char &c : text)
            if (c == '\n' || c == '\r')
                c = ' ';
        out << s.name << " " << Trim(text) << "\n";
    }
    // Closed before the state is tested, since buffered output may fail only when flushed. A file
    // that could not be opened shows here too, as the stream's failure stays set through the
    // writes.
    out.close();
    return static_cast<bool>(out);
}

int32_t ReadBindList(const std::string &path, std::vector<std::string> &names, std::string &why)
{
    std::ifstream in(path);
    if (!in) {
        why = "cannot be read";
        return kBindFileError;
    }
    names.clear();
    std::string line;
    while (std::getline(in, line)) {
        // Plus signs, tabs and carriage returns all separate names: "a.bnd+b.bnd+" gives two
        // entries. Order and duplicates are kept.
        for (char &c : line)
            if (c == '+' || c == '\t' || c == '\r')
                c = ' ';
        std::istringstream words(line);
        std::string w;
        while (words >> w) {
            if (!GoodListEntry(w)) {
                why = "names no plain file: " + w.substr(0, 64);
                return kBindFileError;
            }
            names.push_back(w);
        }
    }
    return kOk;
}

// A last component starting with "@" names a list: "/x/@all.lst" reads "/x/all.lst" and binds its
// entries in order. Any other path is bound as a single file.
int32_t Bind(const std::string &path, const std::string &message_file)
{
    // Declared first and so destroyed last: the collected lines are written on every way out,
    // early returns included.
    MessageFile file(message_file);
    std::ostream &msg = file.Lines();
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!base.starts_with("@"))
        return BindOne(path, base, msg);
    std::vector<std::string> names;
    std::string why;
    // The whole list is checked before the first bind, so one bad entry means that none of its
    // files is bound.
    if (ReadBindList(dir + "/" + base.substr(1), names, why) != kOk) {
        msg << base.substr(1) << ": " << why << "\n";
        return kBindFileError;
    }
    int32_t first = kOk;
    for (const auto &n : names) {
        // Relative entries are looked up in the list's folder, not the working directory. A file
        // that fails does not keep the later ones from being bound.
        int32_t rc = BindOne(n.front() == '/' ? n : dir + "/" + n, n, msg);
        if (first == kOk)
            first = rc;
    }
    return first;
}

} // namespace kqz::sql
