/*
 * Builds the list of library databases that can be opened, each entry a name with the target to
 * open it by. Non-empty .db files in the root's DB folder come first, sorted by path. A .pg record
 * there then takes the place of a file entry with the same name, provided its server place can be
 * found. Schemas on the server that KQZ_LIBDB_PG names are added last, and a server that cannot be
 * opened adds nothing.
 */
#include "dbdir.h"

#include "kqz/ascii.h"
#include "kqz/kqzroot.h"
#include "kqzlibdbplace.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace kqz::xexp {
namespace {

using namespace kqz::sql;

// Accepts 1 to 64 letters, digits or the four signs below, so LIB_1 passes and LIB-1 does not. The
// cast matters because isalnum is undefined for negative char values.
bool PlainName(const std::string &n)
{
    return !n.empty() && n.size() <= 64 && std::all_of(n.begin(), n.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@';
    });
}

// Lowering the table name finds it in whichever case it was created.
const StatementText kLibrarySchemas("SELECT table_schema FROM information_schema.tables "
                                    "WHERE lower(table_name) = 'qdtcntl' ORDER BY table_schema");

void ScanPostgres(std::vector<DirectoryEntry> &out)
{
    const char *pg = std::getenv("KQZ_LIBDB_PG");
    if (!pg || !*pg)
        return;
    const char *only = std::getenv("KQZ_LIBDB_SCHEMA");
    Target t;
    t.pg_conninfo = pg;
    if (Open(t) != kOk)
        return;
    std::vector<std::string> schemas;
    {
        // The inner block ends the query's life before StopUsing closes the connection.
        Query q(kLibrarySchemas);
        int32_t rc = q.Open();
        while (rc == kOk && (rc = q.Fetch()) == kOk) {
            char s[129] = "";
            if (q.GetVarchar(0, s, sizeof s) == kOk)
                schemas.emplace_back(s);
        }
        q.Close();
    }
    StopUsing();
    for (const auto &s : schemas) {
        // An unset or empty KQZ_LIBDB_SCHEMA lets every schema through; otherwise case is ignored
        // in the comparison.
        if (only && *only && AsciiUpper(s) != AsciiUpper(only))
            continue;
        DirectoryEntry e;
        e.name = AsciiUpper(s);
        e.target.pg_conninfo = pg;
        // The target keeps the schema's own spelling, while the listed name is in capitals.
        e.target.pg_schema = s;
        out.push_back(std::move(e));
    }
}

} // namespace

std::vector<DirectoryEntry> ScanDatabaseDirectory()
{
    std::vector<DirectoryEntry> out;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    // With ec, a missing DB folder gives an empty loop instead of an exception.
    for (const auto &f : std::filesystem::directory_iterator(std::string(KqzRootDir()) + "/DB", ec))
        if (f.path().extension() == ".db" && f.is_regular_file(ec) && f.file_size(ec) > 0)
            files.push_back(f.path());
    std::sort(files.begin(), files.end());
    for (const auto &p : files) {
        DirectoryEntry e;
        e.name = p.stem().string();
        if (!PlainName(e.name))
            continue;
        e.target.sqlite_path = p.string();
        out.push_back(std::move(e));
    }
    // A library the installation made on a server is where the root records it,
    // in place of a file of the same name.
    for (const auto &f : std::filesystem::directory_iterator(std::string(KqzRootDir()) + "/DB", ec)) {
        const std::string name = f.path().stem().string();
        if (f.path().extension() != ".pg" || !PlainName(name))
            continue;
        const std::optional<libdb::ServerPlace> place = libdb::FindServerPlace(KqzRootDir(), name);
        if (!place)
            continue;
        // Comes after the place was found, so an unusable record leaves the file's entry standing.
        std::erase_if(out, [&](const DirectoryEntry &d) { return d.name == name; });
        DirectoryEntry e;
        e.name = name;
        e.target.pg_conninfo = place->connection;
        e.target.pg_schema = place->schema;
        out.push_back(std::move(e));
    }
    ScanPostgres(out);
    return out;
}

} // namespace kqz::xexp
