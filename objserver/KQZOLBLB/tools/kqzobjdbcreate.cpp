// Creates a new object-server database and lists its tables with their row counts.
//
//   kqzobjdbcreate NAME [--stage-path PATH] [--stage-size BYTES] [--stage-start PCT]
//                       [--stage-stop PCT] [--volume-root PATH]
//
// NAME has at most 8 characters. The database goes where the object server's settings
// put it (KQZ_OBJDB_PG and KQZ_OBJDB_SCHEMA for PostgreSQL, else the SQLite file
// $KQZROOT/DB/NAME.osdb). Besides every table, it holds the one staging row (path,
// size in bytes and purge percentages from the options; S:\STAGE\, 100 MB, 90 and 70 by
// default) and string 1, the volumes' object root path (\OBJ\ by default), which begins
// and ends with a backslash. A database that has tables already is left as it is. The
// creation records the fingerprint of the root's installation key (the library's, which
// the server enciphers its library password with) when the root has one.
//
//   kqzobjdbcreate NAME --record-key
//
// records it for a database made without the record, once the root holds its library's
// key file KQZOCMN.KEY; a database that has one keeps it.
#include "kqzlbdb.h"

#include "kqz/sql.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    using namespace kqz;
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr,
                     "usage: %s NAME [--stage-path PATH] [--stage-size BYTES] [--stage-start PCT] "
                     "[--stage-stop PCT] [--volume-root PATH]\n       %s NAME --record-key\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (argc == 3 && std::strcmp(argv[2], "--record-key") == 0) {
        sql::Target t;
        if (!lbdb::ResolveObjectDatabase(argv[1], t)) {
            std::fprintf(stderr, "kqzobjdbcreate: %s is no database name\n", argv[1]);
            return 2;
        }
        if (int32_t rc = lbdb::StartUsingObjectTarget(t); rc != 0) {
            std::fprintf(stderr, "kqzobjdbcreate: cannot use database %s: %d %s\n", argv[1], rc,
                         sql::LastSqlca().message.c_str());
            return 1;
        }
        lbdb::CreateFailure f;
        const int32_t rc = lbdb::RecordObjectKey(&f);
        sql::StopUsing();
        if (rc != 0) {
            std::fprintf(stderr, "kqzobjdbcreate: the key was not recorded: %s\n", f.message.c_str());
            return 1;
        }
        std::printf("object-server database %s: the installation key is recorded\n", argv[1]);
        return 0;
    }
    lbdb::CreateSettings s;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kqzobjdbcreate: %s needs a value\n", a.c_str());
            return 2;
        }
        const char *v = argv[++i];
        char *end = nullptr;
        if (a == "--stage-path")
            s.staging_path = v;
        else if (a == "--volume-root")
            s.volume_root = v;
        else if (a == "--stage-size")
            s.staging_size = std::strtod(v, &end);
        else if (a == "--stage-start")
            s.percent_start = static_cast<int>(std::strtol(v, &end, 10));
        else if (a == "--stage-stop")
            s.percent_stop = static_cast<int>(std::strtol(v, &end, 10));
        else {
            std::fprintf(stderr, "kqzobjdbcreate: unknown argument %s\n", a.c_str());
            return 2;
        }
        if (end && *end) {
            std::fprintf(stderr, "kqzobjdbcreate: %s takes a number\n", a.c_str());
            return 2;
        }
    }
    if (int32_t rc = lbdb::StartUsingNewObjectDatabase(argv[1]); rc != 0) {
        std::fprintf(stderr, "kqzobjdbcreate: cannot use database %s: %d %s\n", argv[1], rc,
                     sql::LastSqlca().message.c_str());
        return 1;
    }
    lbdb::CreateFailure f;
    if (int32_t rc = lbdb::CreateObjectDatabase(s, &f); rc != 0) {
        std::fprintf(stderr, "kqzobjdbcreate: creation failed at %s: %d %s\n", f.step.c_str(), f.sqlcode,
                     f.message.c_str());
        sql::StopUsing();
        return 1;
    }
    std::printf("object-server database %s: %zu tables\n", argv[1], lbdb::Tables().size());
    std::vector<std::string> texts;
    texts.reserve(lbdb::Tables().size());
    for (auto t : lbdb::Tables()) {
        texts.push_back("SELECT COUNT(*) FROM " + std::string(t));
        sql::StatementText st(texts.back().c_str());
        sql::Query q(st);
        int32_t n = -1;
        if (q.SelectOne() == 0)
            q.GetInt(0, n);
        std::printf("  %-20s %d\n", std::string(t).c_str(), n);
    }
    sql::StopUsing();
    return 0;
}
