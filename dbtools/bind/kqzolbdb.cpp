/*
 * KQZOLBDB: binds the object server's programs to its database. The object
 * server keeps no packages of its own: its statement functions run against
 * the database only when it carries the schema of this build, so binding is
 * the object server's schema check.
 *
 *   KQZOLBDB DATABASE FOLDER
 *
 * The database lives where the object server's settings put it (KQZ_OBJDB_PG
 * and KQZ_OBJDB_SCHEMA for PostgreSQL, else the root's SQLite file). The
 * verdict goes to the result file KQZOOBND.TMP in the current directory.
 *
 * Exit codes: 0 bound; 8957 the check failed; 8961 an argument missing; 8975
 * an argument refused.
 */
#include <cstdio>
#include <string>

#include "kqzinstcmd.h"
#include "kqz/sql.h"
#include "kqzlbdb.h"

namespace {

constexpr int kExitNotBound = 8957;
constexpr const char *kResultFile = "KQZOOBND.TMP";

} // namespace

int main(int argc, char **argv)
{
    using namespace kqz;
    instcmd::Command cmd;
    if (int rc = instcmd::ReadCommand(argc, argv, cmd))
        return rc;
    const int16_t rc = LbsBindDB(cmd.database.c_str(), nullptr, nullptr);
    std::string verdict;
    if (rc == 0)
        verdict = cmd.database + ": bound, the schema is this build's";
    else if (rc == LBS_SQL_BAD_SCHEMA)
        verdict = cmd.database + ": not bound, the database does not carry this build's schema";
    else
        verdict = cmd.database + ": not bound, SQL" + std::to_string(rc) + " " + sql::LastSqlca().message;
    (void)LbsStopUsingDB();
    if (!instcmd::WriteResult(kResultFile, "", rc != 0, verdict)) {
        std::fprintf(stderr, "KQZOLBDB: the result file %s cannot be written\n", kResultFile);
        return kExitNotBound;
    }
    if (rc != 0)
        std::fprintf(stderr, "KQZOLBDB: %s\n", verdict.c_str());
    return rc == 0 ? instcmd::kExitBound : kExitNotBound;
}
