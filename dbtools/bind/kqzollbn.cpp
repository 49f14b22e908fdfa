/*
 * KQZOLLBN: binds the library server's packages to its database: every bind
 * file that the server's bind list (BIND/<database>.BSP of the installation
 * folder) names, prepared against the database.
 *
 *   KQZOLLBN DATABASE FOLDER
 *
 * The database lives where every program of the root finds it (the root's
 * record or KQZ_LIBDB_PG for PostgreSQL, else the root's SQLite file). The bind
 * messages go to KQZOLLBN.MSG and, with the verdict, to the result file
 * KQZOLBND.TMP, both in the current directory.
 *
 * Exit codes: 0 bound; 8955 a statement did not bind, or the database or the
 * list could not be used; 8961 an argument missing; 8975 an argument refused.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kqzinstcmd.h"
#include "kqzlibdbplace.h"
#include "kqz/sql.h"
#include "kqz/sqladmin.h"

namespace {

constexpr int kExitNotBound = 8955;
constexpr const char *kResultFile = "KQZOLBND.TMP";
constexpr const char *kMessageFile = "KQZOLLBN.MSG";

std::string ReadText(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

int main(int argc, char **argv)
{
    using namespace kqz;
    instcmd::Command cmd;
    if (int rc = instcmd::ReadCommand(argc, argv, cmd))
        return rc;
    (void)libdb::UseLibraryPlace(cmd.database);
    const std::string list = cmd.root + "/BIND/@" + cmd.database + ".BSP";
    if (int32_t rc = sql::StartUsing(cmd.database); rc != sql::kOk) {
        const std::string why =
            cmd.database + ": the database cannot be used: SQL" + std::to_string(rc) + " " + sql::LastSqlca().message;
        std::fprintf(stderr, "KQZOLLBN: %s\n", why.c_str());
        instcmd::WriteResult(kResultFile, "", true, why);
        return kExitNotBound;
    }
    const int32_t rc = sql::Bind(list, kMessageFile);
    (void)sql::StopUsing();
    const bool failed = rc != sql::kOk;
    const std::string verdict =
        cmd.database + (failed ? ": not bound, code " + std::to_string(rc) : std::string(": bound"));
    if (!instcmd::WriteResult(kResultFile, ReadText(kMessageFile), failed, verdict)) {
        std::fprintf(stderr, "KQZOLLBN: the result file %s cannot be written\n", kResultFile);
        return kExitNotBound;
    }
    return failed ? kExitNotBound : instcmd::kExitBound;
}
