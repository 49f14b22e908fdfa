// KQZXEXP DATABASE DIRECTORY: writes a library database out for another installation.
//
// Every catalogue table ("QDT...") and attribute table ("AVT...") becomes an exchange file
// (kqz/ixf.h) in DIRECTORY, listed per group in QDTMIG.PEW and AVTMIG.PEW ("TABLE BASE"
// lines); every view "ICV..." becomes a file VIEW.VEW holding its CREATE VIEW statement.
// The database is the first of the database directory (dbdir.h) whose name begins with
// DATABASE, ignoring case; it is used exclusively, so the export never runs beside a
// server that changes it. Everything it says goes to standard output; it ends with 0 when
// it reported success, else 1.
#include "dbdir.h"
#include "kqzomiex.h"
#include "kqzprivfile.h"

#include "kqz/ascii.h"
#include "kqz/ixf.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

using namespace kqz::sql;
using namespace kqz::xexp;

// The fields the command line fills (the longer ones are refused).
constexpr std::size_t kMaxDatabaseName = 8;
constexpr std::size_t kMaxDirectory = 256;
// A failing list file, or a view file that cannot be written.
constexpr int32_t kListFileFailed = 1;
constexpr int32_t kViewFileFailed = 32;
constexpr int32_t kCursorNotOpen = -501;

bool PlainName(std::string_view n)
{
    if (n.empty() || n.size() > kMaxTableName)
        return false;
    for (char c : n)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@'))
            return false;
    return true;
}

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The base name of a table's files: a catalogue table's name, an attribute table's number.
std::string BaseName(const std::string &prefix, const std::string &table)
{
    return prefix == "AVT" ? table.substr(3, 8) : table;
}

// Closes the cursor and commits; the commit's failure is the group's result.
int32_t CleanUp(Query &q, int32_t result)
{
    q.Close();
    int32_t rc = Commit();
    return rc != kOk ? rc : result;
}

// Exports the tables whose names begin with prefix. The result is the first failing
// export's code (every table is still tried), 0 when all went, or the code of the
// listing's failure.
int32_t ExportGroup(const std::string &dir, const std::string &prefix)
{
    Query q(kTableNames);
    q.BindVarchar(1, prefix + "%");
    if (int32_t rc = q.Open(); rc < 0)
        return CleanUp(q, rc);
    const std::string list = dir + prefix + "MIG.PEW";
    {
        File f(kqz::cmn::OpenPrivateFile(list.c_str(), "we"));
        if (!f)
            return CleanUp(q, kListFileFailed);
        int32_t rc;
        while ((rc = q.Fetch()) == kOk) {
            // Read whole, so that a name longer than the system's names is refused below
            // rather than cut into the name of another table.
            char table[129] = "";
            if ((rc = q.GetVarchar(0, table, sizeof table)) != kOk)
                break;
            std::fprintf(f.get(), "%s %s\n", table, BaseName(prefix, table).c_str());
        }
        if (rc < 0)
            return CleanUp(q, rc);
        if (std::fflush(f.get()) != 0)
            return CleanUp(q, kListFileFailed);
    }
    std::ifstream in(list);
    if (!in)
        return CleanUp(q, kListFileFailed);
    int32_t result = kOk;
    std::string table, base;
    while (in >> table >> base) {
        // The list is a file on disk: what is read from it goes into a statement and a path
        // only as the plain name it was written as.
        if (!PlainName(table) || !PlainName(base) || BaseName(prefix, table) != base) {
            std::printf("Table list %s has a line that is not valid\n", list.c_str());
            if (result == kOk)
                result = kListFileFailed;
            continue;
        }
        std::printf("Exporting table %s\n", table.c_str());
        std::fflush(stdout);
        int32_t rc = kqz::sql::ixf::Export("SELECT * FROM " + table, dir + base + ".IXF", dir + base + ".MSG");
        if (rc != kOk && result == kOk)
            result = rc;
    }
    return CleanUp(q, result);
}

// Writes one view's statement; false (with the message printed) when its file fails.
bool WriteView(const std::string &dir, const std::string &view, std::string statement, bool check)
{
    if (check)
        statement += " WITH CHECK OPTION";
    const std::string path = dir + view + ".VEW";
    File f;
    if (PlainName(view))
        f.reset(kqz::cmn::OpenPrivateFile(path.c_str(), "we"));
    if (!f) {
        std::printf("Problem opening file %s\n", path.c_str());
        return false;
    }
    if (std::fwrite(statement.data(), 1, statement.size(), f.get()) == 0 || std::fflush(f.get()) != 0) {
        std::printf("Problem writing to file %s\n", path.c_str());
        return false;
    }
    return true;
}

// The beginning of a view's statement from its first text piece.
std::string ViewStatement(const std::string &view, const std::string &piece)
{
    const std::string up = kqz::AsciiUpper(piece);
    std::size_t select = up.find("SELECT ");
    const std::string body = select != std::string::npos
                                 ? up.substr(select)
                                 : "SELECT * FROM AVT" + view.substr(std::min<std::size_t>(3, view.size()));
    return "CREATE VIEW " + view + " AS " + body;
}

int32_t ExportViews(const std::string &dir)
{
    std::printf("Exporting views \n");
    std::fflush(stdout);
    Query q(ViewTexts());
    int32_t rc = q.Open();
    std::string view, statement;
    bool check = false, building = false;
    while (rc == kOk && (rc = q.Fetch()) == kOk) {
        char name[kMaxViewName + 1] = "", flag[2] = "", piece[kMaxViewPiece + 1] = "";
        if ((rc = q.GetVarchar(0, name, sizeof name)) != kOk || (rc = q.GetVarchar(2, flag, sizeof flag)) != kOk ||
            (rc = q.GetVarchar(3, piece, sizeof piece)) != kOk)
            break;
        if (building && view == name) {
            statement += piece;
            continue;
        }
        if (building && !WriteView(dir, view, statement, check)) {
            rc = kViewFileFailed;
            break;
        }
        view = name;
        statement = ViewStatement(view, piece);
        check = flag[0] == 'Y';
        building = true;
    }
    if (rc == kNotFound)
        rc = building && !WriteView(dir, view, statement, check) ? kViewFileFailed : kOk;
    if (rc != kCursorNotOpen)
        q.Close();
    if (int32_t c = Commit(); c != kOk && rc == kOk)
        rc = c;
    return rc;
}

bool IsDirectory(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc != 3) {
        std::printf("Command not specfied correctly\n");
        std::printf("Format is: kqzomiex <database name> <export directory> \n");
        return 1;
    }
    const std::string given = argv[1];
    std::string dir = argv[2];
    if (dir.empty() || dir.size() > kMaxDirectory || !IsDirectory(dir)) {
        std::printf("The directory %s does not exist\n", argv[2]);
        return 1;
    }
    const DirectoryEntry *found = nullptr;
    const std::vector<DirectoryEntry> entries =
        given.size() <= kMaxDatabaseName && !given.empty() ? ScanDatabaseDirectory() : std::vector<DirectoryEntry>{};
    for (const auto &e : entries)
        if (kqz::AsciiUpper(e.name).compare(0, given.size(), kqz::AsciiUpper(given)) == 0) {
            found = &e;
            break;
        }
    if (!found) {
        std::printf("The database name specified is incorrect\n");
        return 1;
    }
    if (dir.back() != '/')
        dir += '/';

    std::printf("Binding application to database \n");
    std::fflush(stdout);
    if (int32_t rc = BindPackage(found->target, dir + kPackage + ".MSG"); rc != kOk) {
        std::printf("Error occurred while binding program to database\n");
        std::printf("SQLCODE is %ld\n", static_cast<long>(rc));
        return 1;
    }
    Target use = found->target;
    use.use_mode = 'X';
    if (int32_t rc = Open(use); rc != kOk) {
        std::printf("Error occurred while connecting to database \n");
        std::printf("SQLCODE is %ld\n", static_cast<long>(rc));
        return 1;
    }
    bool ok = false;
    if (int32_t rc = ExportGroup(dir, "QDT"); rc != kOk) {
        std::printf("Error occurred exporting QDT tables.  Check message files.\n");
        std::printf("SQLCODE is %ld\n", static_cast<long>(rc));
    } else if ((rc = ExportGroup(dir, "AVT")) != kOk) {
        std::printf("Error occurred exporting AVT tables.  Check message files.\n");
        std::printf("SQLCODE is %ld\n", static_cast<long>(rc));
    } else if ((rc = ExportViews(dir)) != kOk) {
        std::printf("Error occurred exporting ICV views. \n");
        std::printf("Error code is %ld\n", static_cast<long>(rc));
    } else {
        ok = true;
    }
    const int32_t stop = StopUsing();
    if (ok && stop == kOk) {
        std::printf("Database export completed successfully\n");
        return 0;
    }
    return 1;
}
