// TEMPORARY stand-in, see lbdb_standin.h.
#include "lbdb_standin.h"

#include <cstdlib>
#include <string>

#include "kqz/ascii.h"
#include "kqz/kqzroot.h"

namespace kqz::lbdb {

// Turns a database name into a connection target, opens such a target, and reads and writes the
// layout number in BASE_SCHEMAMARK. ResolveObjectDatabase only builds the target: true means the
// name is well formed, not that the database exists. The two mark functions need a connection
// opened beforehand.
bool ResolveObjectDatabase(std::string_view name, kqz::sql::Target &out)
{
    if (name.empty() || name.size() > LBS_DBNAME_LEN)
        return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$' && c != '#' && c != '@')
            return false;
    out = kqz::sql::Target{};
    if (const char *pg = std::getenv("KQZ_OBJDB_PG"); pg && *pg) {
        out.pg_conninfo = pg;
        const char *schema = std::getenv("KQZ_OBJDB_SCHEMA");
        std::string lower;
        for (char c : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Without a schema setting the name decides: OBJSRV1 gives kqzobj_objsrv1. A schema that
        // is set is used whatever the name.
        out.pg_schema = schema && *schema ? schema : "kqzobj_" + lower;
    } else {
        out.sqlite_path = std::string(KqzRootDir()) + "/DB/OBJSERV/" + std::string(name) + ".db";
    }
    return true;
}

int32_t StartUsingObjectTarget(const kqz::sql::Target &target)
{
    kqz::sql::Target t = target;
    t.use_mode = 'S';
    return kqz::sql::Open(t);
}

namespace {
const kqz::sql::StatementText kRead("SELECT LAYOUT FROM BASE_SCHEMAMARK");
const kqz::sql::StatementText kWrite("UPDATE BASE_SCHEMAMARK SET LAYOUT = ?");
} // namespace

int32_t ReadSchemaMark(int &layout)
{
    kqz::sql::Query q(kRead);
    int32_t rc = q.SelectOne();
    // A missing mark table is reported like a missing row, and layout keeps the caller's value.
    if (rc != kqz::sql::kOk)
        return rc == kqz::sql::kUndefinedObject ? kqz::sql::kNotFound : rc;
    int32_t v = 0;
    rc = q.GetInt(0, v);
    layout = v;
    return rc;
}

int32_t WriteSchemaMark(int layout)
{
    // The statement changes what is there and inserts nothing; the commit is the caller's.
    kqz::sql::Query q(kWrite);
    q.BindInt(1, layout);
    return q.Execute();
}

} // namespace kqz::lbdb
