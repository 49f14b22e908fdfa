#include "kqzomiex.h"

#include "kqz/ixf.h"
#include "kqz/kqzroot.h"

#include <cstdio>
#include <memory>
#include <string_view>

namespace kqz::xexp {

using namespace kqz::sql;

const StatementText kTableNames("SELECT TABNAME FROM KQZCOLUMNS WHERE TABNAME LIKE ? GROUP BY TABNAME ORDER BY TABNAME");

namespace {

const StatementText kSqliteViewTexts(
    "WITH RECURSIVE P (VIEWNAME, SEQNO, CHECKFLAG, PIECE, REST) AS ("
    "SELECT upper(name), 0, 'N', substr(sql, 1, 3900), substr(sql, 3901) FROM sqlite_master "
    "WHERE type = 'view' AND upper(name) LIKE 'ICV%' "
    "UNION ALL SELECT VIEWNAME, SEQNO + 1, CHECKFLAG, substr(REST, 1, 3900), substr(REST, 3901) FROM P "
    "WHERE REST <> '') "
    "SELECT VIEWNAME, SEQNO, CHECKFLAG, PIECE FROM P ORDER BY VIEWNAME, SEQNO");
const StatementText kPgViewTexts(
    "SELECT upper(v.table_name), s.n, CASE WHEN v.check_option = 'NONE' THEN 'N' ELSE 'Y' END, "
    "substr(coalesce(v.view_definition, ''), s.n * 3900 + 1, 3900) FROM information_schema.views v "
    "CROSS JOIN LATERAL generate_series(0, greatest(length(coalesce(v.view_definition, '')) - 1, 0) / 3900) "
    "AS s (n) WHERE v.table_schema = current_schema() AND upper(v.table_name) LIKE 'ICV%' ORDER BY 1, 2");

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
    std::unique_ptr<std::FILE, FileCloser> msg(std::fopen(msgfile.c_str(), "we"));
    auto say = [&](const std::string &line) {
        if (msg)
            std::fprintf(msg.get(), "%s\n", line.c_str());
    };
    char bnd[1024];
    if (KqzFindRootFile("BIND", kBindFile, bnd, sizeof bnd) != 0) {
        say(std::string("The bind file ") + kBindFile + " is not in the BIND folder of the root.");
        return ixf::kFileError;
    }
    Target t = target;
    t.use_mode = 0;
    t.create = false;
    if (int32_t rc = Open(t); rc != kOk) {
        say("The database cannot be reached: SQL code " + std::to_string(rc) + ": " + LastSqlca().message);
        return rc;
    }
    int32_t first = kOk;
    for (const StatementText *s : {&kTableNames, &ViewTexts()}) {
        std::vector<ColumnDescription> cols;
        if (int32_t rc = PrepareDynamic(s->text(), cols); rc != kOk) {
            say("Statement \"" + std::string(std::string_view(s->text()).substr(0, 60)) + "...\" failed: SQL code " +
                std::to_string(rc) + ": " + LastSqlca().message);
            if (first == kOk)
                first = rc;
        }
    }
    StopUsing();
    say(first == kOk ? std::string("Package ") + kPackage + " bound from " + bnd + "." : "The bind failed.");
    return first;
}

} // namespace kqz::xexp
