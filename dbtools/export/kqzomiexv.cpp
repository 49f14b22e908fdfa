// The view texts of the backend in use, and the package's bind.
#include "kqzomiex.h"

#include "kqz/kqzroot.h"
#include "kqz/sqladmin.h"

#include <cstdio>
#include <memory>
#include <string_view>

namespace kqz::xexp {

using namespace kqz::sql;

namespace {

const StatementText kSqliteViewTexts(
    "WITH RECURSIVE P (VIEWNAME, SEQNO, CHECKFLAG, PIECE, REST) AS ("
    "SELECT upper(name), 0, 'N', substr(sql, 1, 3900), substr(sql, 3901) FROM sqlite_master "
    "WHERE type = 'view' AND upper(name) LIKE 'ICV%' "
    "UNION ALL SELECT VIEWNAME, SEQNO + 1, CHECKFLAG, substr(REST, 1, 3900), substr(REST, 3901) FROM P "
    "WHERE REST <> '') "
    "SELECT VIEWNAME, SEQNO, CHECKFLAG, PIECE FROM P ORDER BY VIEWNAME, SEQNO");
// PostgreSQL gives a view's text as a whole query with a closing ";", which the statement
// leaves out so that a check option can follow it.
const StatementText kPgViewTexts(
    "SELECT upper(v.VIEWNAME), s.n, v.CHECKFLAG, substr(v.BODY, s.n * 3900 + 1, 3900) FROM ("
    "SELECT table_name AS VIEWNAME, CASE WHEN check_option = 'NONE' THEN 'N' ELSE 'Y' END AS CHECKFLAG, "
    "rtrim(coalesce(view_definition, ''), '; ' || chr(10)) AS BODY FROM information_schema.views "
    "WHERE table_schema = current_schema() AND upper(table_name) LIKE 'ICV%') v "
    "CROSS JOIN LATERAL generate_series(0, greatest(length(v.BODY) - 1, 0) / 3900) AS s (n) ORDER BY 1, 2");

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

} // namespace

const StatementText &ViewTexts()
{
    return CurrentBackend() == Backend::kPostgres ? kPgViewTexts : kSqliteViewTexts;
}

int32_t BindPackage(const Target &target, const std::string &msgfile)
{
    Target t = target;
    t.use_mode = 0;
    t.create = false;
    int32_t rc = Open(t);
    if (rc != kOk) {
        std::unique_ptr<std::FILE, FileCloser> msg(std::fopen(msgfile.c_str(), "we"));
        if (msg)
            std::fprintf(msg.get(), "The database cannot be reached: SQL%d: %s\n", rc, LastSqlca().message.c_str());
        return rc;
    }
    char bnd[1024];
    const std::string root_bind = std::string(KqzRootDir()) + "/BIND/" + kBindFile;
    // A root without the bind files of this build (a test's fresh root) takes the build's.
    const std::string path = KqzFindRootFile("BIND", kBindFile, bnd, sizeof bnd) == 0 ? std::string(bnd) : root_bind;
    rc = Bind(path, msgfile);
    std::vector<ColumnDescription> cols;
    if (int32_t v = PrepareDynamic(ViewTexts().text(), cols); v != kOk) {
        std::unique_ptr<std::FILE, FileCloser> msg(std::fopen(msgfile.c_str(), "ae"));
        if (msg)
            std::fprintf(msg.get(), "%s VIEWTEXTS SQL%d: %s\n", kBindFile, v, LastSqlca().message.c_str());
        if (rc == kOk)
            rc = v;
    }
    StopUsing();
    return rc;
}

} // namespace kqz::xexp
