/*
 * The database operations of the install that the database layer does not
 * carry itself, and the checks of the install's parameters.
 *
 * There is no database manager to start or configure: SQLite is a library,
 * and a PostgreSQL server is started by its own administrator. Starting the
 * manager therefore only makes sure that the server answers; configuring and
 * stopping it have no effect.
 */
#include "kqzdbinst.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqzlibdb.h"
#include "kqzlibdbplace.h"

namespace kqz::dbinst {
namespace {

namespace fs = std::filesystem;

constexpr char kFirstDrive = 'C';
constexpr char kLastDrive = 'Z';
constexpr size_t kExplainMax = 511;

// The PostgreSQL schema the database lives in, as every program finds it.
std::string SchemaOf(const InstallParams &p)
{
    return libdb::SchemaFor(p.libraryDb, p.pgSchema);
}

// A schema name that may stand in a statement between double quotes.
bool PlainSchema(std::string_view s)
{
    if (s.empty() || s.size() > 63)
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

std::string SqlitePath(const InstallParams &p)
{
    return std::string(KqzRootDir()) + "/DB/" + p.libraryDb + ".db";
}

// A connection to the PostgreSQL database itself, outside any schema.
int32_t OpenServer(const InstallParams &p)
{
    sql::Target admin;
    admin.pg_conninfo = p.pgConnection;
    return sql::Open(admin);
}

// A failure of the install's own, which the database layer has not recorded:
// Explain tells it until the next operation.
thread_local std::string t_why;

int32_t Fail(const char *why)
{
    t_why = why;
    return sql::kSystemError;
}

// Every operation starts without an explanation of its own.
void Begin()
{
    t_why.clear();
}

} // namespace

std::string UpperName(std::string_view name)
{
    std::string s(name);
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool ValidDatabaseName(std::string_view name, std::string_view first, std::string_view rest)
{
    std::string n = UpperName(name);
    if (n.empty() || n.size() > kMaxDatabaseName)
        return false;
    if (first.find(n[0]) == std::string_view::npos)
        return false;
    for (char c : n)
        if (rest.find(c) == std::string_view::npos)
            return false;
    return true;
}

int DecimalValue(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;
    long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if ((v = v * 10 + (text[i] - '0')) > 100000)
            return negative ? -100000 : 100000;
    return static_cast<int>(negative ? -v : v);
}

bool UsableDrive(char letter)
{
    const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (up < kFirstDrive || up > kLastDrive)
        return false;
    ULONG current = 0, drives = 0;
    if (DosQueryCurrentDisk(&current, &drives) != NO_ERROR)
        return false;
    return (drives >> (up - 'A')) & 1u;
}

bool ConnectionWithoutPassword(std::string_view conninfo)
{
    std::string lower(conninfo);
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("password") != std::string::npos || lower.find("passfile") != std::string::npos)
        return false;
    // A URI's user:password@ part.
    if (size_t scheme = lower.find("://"); scheme != std::string::npos) {
        size_t at = lower.find('@', scheme + 3);
        size_t slash = lower.find('/', scheme + 3);
        if (at != std::string::npos && (slash == std::string::npos || at < slash) &&
            lower.substr(scheme + 3, at - scheme - 3).find(':') != std::string::npos)
            return false;
    }
    return true;
}

void NameDatabase(const InstallParams &p)
{
    sql::SetDatabaseConnection(p.libraryDb, p.pgConnection, p.pgConnection.empty() ? "" : SchemaOf(p));
}

int32_t StartManager(const InstallParams &p)
{
    Begin();
    if (p.pgConnection.empty())
        return sql::kOk;
    int32_t rc = OpenServer(p);
    (void)sql::StopUsing();
    return rc;
}

int32_t StopManager()
{
    return sql::kOk;
}

int32_t UpdateManagerConfiguration()
{
    return sql::kOk;
}

int32_t UpdateDatabaseConfiguration(std::string_view)
{
    return sql::kOk;
}

int32_t CreateDatabase(const InstallParams &p)
{
    Begin();
    if (p.pgConnection.empty()) {
        std::error_code ec;
        if (fs::file_size(SqlitePath(p), ec) > 0 && !ec)
            return kExists;
    } else {
        const std::string schema = SchemaOf(p);
        if (!PlainSchema(schema))
            return Fail("the schema name is not a plain name");
        if (int32_t rc = OpenServer(p); rc != sql::kOk)
            return rc;
        static const sql::StatementText kSchemaThere("SELECT COUNT(*) FROM pg_namespace WHERE nspname = ?");
        sql::Query q(kSchemaThere);
        q.BindVarchar(1, schema);
        int32_t n = 0;
        int32_t rc = q.SelectOne();
        if (rc == sql::kOk)
            rc = q.GetInt(0, n);
        (void)sql::Rollback();
        (void)sql::StopUsing();
        if (rc != sql::kOk)
            return rc;
        if (n > 0)
            return kExists;
    }
    int32_t rc = libdb::StartUsingNewDatabase(p.libraryDb);
    (void)sql::StopUsing();
    if (rc != sql::kOk)
        return rc;
    // The programs that follow (bind, verification, servers) find the
    // database through the root, whatever their settings.
    if (p.pgConnection.empty())
        libdb::ForgetServerPlace(KqzRootDir(), p.libraryDb);
    else if (!libdb::RecordServerPlace(KqzRootDir(), p.libraryDb, {p.pgConnection, SchemaOf(p)}))
        return Fail("the database's place cannot be recorded in the root");
    return sql::kOk;
}

int32_t DropDatabase(const InstallParams &p)
{
    Begin();
    // Nobody else may be using it: its exclusive use is taken (and let go) first.
    if (int32_t rc = sql::StartUsing(p.libraryDb, 0, 'X'); rc != sql::kOk && rc != sql::kNoSuchDatabase)
        return rc;
    (void)sql::StopUsing();
    if (p.pgConnection.empty()) {
        const std::string path = SqlitePath(p);
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            if (unlink((path + suffix).c_str()) != 0 && errno != ENOENT)
                return Fail("the database file cannot be removed");
        return sql::kOk;
    }
    const std::string schema = SchemaOf(p);
    if (!PlainSchema(schema))
        return Fail("the schema name is not a plain name");
    if (int32_t rc = OpenServer(p); rc != sql::kOk)
        return rc;
    int32_t rc = sql::ExecuteImmediate("DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE");
    if (rc == sql::kOk)
        rc = sql::Commit();
    // The library's reader role goes with its schema.
    if (rc == sql::kOk && (rc = sql::DropReader(schema)) == sql::kOk)
        rc = sql::Commit();
    if (rc != sql::kOk)
        (void)sql::Rollback();
    (void)sql::StopUsing();
    return rc;
}

int32_t StatusRequest()
{
    Begin();
    return sql::Connected() ? sql::kOk : sql::kNoConnection;
}

int32_t AuthorisationName(std::string &name)
{
    Begin();
    name.clear();
    if (!sql::Connected())
        return sql::kNoConnection;
    if (sql::CurrentBackend() == sql::Backend::kPostgres) {
        static const sql::StatementText kCurrentUser("SELECT CAST(current_user AS VARCHAR(128))");
        sql::Query q(kCurrentUser);
        char buf[129] = {};
        int32_t rc = q.SelectOne();
        if (rc == sql::kOk)
            rc = q.GetVarchar(0, buf, sizeof buf);
        if (rc == sql::kOk)
            name = buf;
        return rc;
    }
    struct stat st {};
    if (stat(KqzRootDir(), &st) != 0)
        return Fail("the root cannot be examined");
    struct passwd pw {
    }, *found = nullptr;
    char buf[4096];
    if (getpwuid_r(st.st_uid, &pw, buf, sizeof buf, &found) != 0 || !found)
        return Fail("the root's owner has no login name");
    name = UpperName(found->pw_name);
    return sql::kOk;
}

std::string Explain()
{
    std::string text = t_why.empty() ? sql::LastSqlca().message : t_why;
    if (text.size() > kExplainMax)
        text.resize(kExplainMax);
    return text;
}

} // namespace kqz::dbinst
