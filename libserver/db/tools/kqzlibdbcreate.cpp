// Creates a new library database and lists its catalogue tables with their row counts.
//
//   kqzlibdbcreate NAME [--pg CONNINFO [--schema S]] [--import] [--sample] [--objserver NAME] [--bare]
//   kqzlibdbcreate NAME [--pg CONNINFO [--schema S]] --record-key
//   kqzlibdbcreate --makekey
//
// On PostgreSQL the schema is S, else the name in lower case, where the servers look for it.
//
// The initial passwords of KQZ$PUBLIC and KQZADMIN are installation settings, taken from
// KQZ_INIT_PUBLIC_PASSWORD and KQZ_INIT_ADMIN_PASSWORD; both are required. Creation makes
// the root's installation key (KQZOCMN.KEY) when there is none and records it in the
// database, and writes the default bind list BIND/NAME.BSP when the server has none
// yet. A new library holds the system's index classes 1 to 8, defined as the
// definition orders define them (their modules are built by the server's
// jobber); --bare leaves them out, and --import brings its own. --makekey makes only the key (kept when there is one); --record-key records
// the root's key in a database made before keys were recorded.
#include "kqzcmn.h"
#include "kqzlibdb.h"
#include "kqzlibdbplace.h"
#include "kqzllls.h"

#include "kqz/sql.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    using namespace kqz;
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s NAME [--pg CONNINFO [--schema S]] [--import] [--sample] "
                     "[--objserver NAME] [--bare] [--record-key]\n       %s --makekey\n",
                     argv[0], argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--makekey") == 0) {
        if (APIRET rc = CmnCreateKey(); rc != 0) {
            std::fprintf(stderr, "kqzlibdbcreate: the installation key file KQZOCMN.KEY cannot be made: %lu\n",
                         static_cast<unsigned long>(rc));
            return 1;
        }
        return 0;
    }
    libdb::CreateSettings s;
    std::string pg, schema;
    bool recordKey = false, bare = false;
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--record-key")
            recordKey = true;
        else if (a == "--pg" && i + 1 < argc)
            pg = argv[++i];
        else if (a == "--schema" && i + 1 < argc)
            schema = argv[++i];
        else if (a == "--bare")
            bare = true;
        else if (a == "--import")
            s.import_samples = true;
        else if (a == "--sample")
            s.sample_data = true;
        else if (a == "--objserver" && i + 1 < argc)
            s.objserver_db = argv[++i];
        else {
            std::fprintf(stderr, "kqzlibdbcreate: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    // Names the database's connection and starts using it (making it when it is
    // to be created): false when it cannot.
    auto use = [&](bool create) {
        if (!pg.empty())
            sql::SetDatabaseConnection(argv[1], pg, libdb::SchemaFor(argv[1], schema));
        const int32_t rc = create ? libdb::StartUsingNewDatabase(argv[1]) : sql::StartUsing(argv[1]);
        if (rc != 0) {
            std::fprintf(stderr, "kqzlibdbcreate: cannot use database %s: %d %s\n", argv[1], rc,
                         sql::LastSqlca().message.c_str());
            return false;
        }
        return true;
    };
    if (recordKey) {
        if (!use(false))
            return 1;
        libdb::CreateFailure f;
        const int32_t rc = libdb::RecordInstallationKey(&f);
        sql::StopUsing();
        if (rc != 0) {
            std::fprintf(stderr, "kqzlibdbcreate: the key of %s was not recorded: %d %s\n", argv[1], rc,
                         f.message.c_str());
            return 1;
        }
        std::printf("library database %s: the installation key is recorded\n", argv[1]);
        return 0;
    }
    const char *pub = std::getenv("KQZ_INIT_PUBLIC_PASSWORD");
    const char *adm = std::getenv("KQZ_INIT_ADMIN_PASSWORD");
    if (!pub || !*pub || !adm || !*adm) {
        std::fprintf(stderr, "kqzlibdbcreate: KQZ_INIT_PUBLIC_PASSWORD and KQZ_INIT_ADMIN_PASSWORD "
                             "must both be set\n");
        return 2;
    }
    s.public_password = pub;
    s.admin_password = adm;
    if (!use(true))
        return 1;
    libdb::CreateFailure f;
    if (int32_t rc = libdb::CreateLibraryDatabase(s, &f); rc != 0) {
        std::fprintf(stderr, "kqzlibdbcreate: creation failed at %s: %d %s\n", f.step.c_str(), f.sqlcode,
                     f.message.c_str());
        return 1;
    }
    if (!bare && !s.import_samples) {
        // The administrator defines them: KQZADMIN's number, the library's language,
        // the all-privileges list.
        auto session = std::make_unique<LS_SESSION_DATA>();
        session->patron.lUserId = 1;
        session->patron.lPatronNumber = 1;
        int32_t which = 0;
        const APIRET rc = LLsDefineSystemClasses(session.get(), "ENU", 1, &which);
        if (rc != 0 || sql::Commit() != 0) {
            (void)sql::Rollback();
            std::fprintf(stderr, "kqzlibdbcreate: the system classes were not defined: %lu at %d\n",
                         static_cast<unsigned long>(rc), which);
            sql::StopUsing();
            return 1;
        }
    }
    std::printf("library database %s: %zu tables\n", argv[1], libdb::CatalogueTables().size());
    // The server named like the database binds its own packages until its jobber
    // has written the list with the modules.
    if (libdb::WriteBindList(argv[1], libdb::BindListText({}), true) != libdb::BindListRc::kOk)
        std::fprintf(stderr, "kqzlibdbcreate: the bind list %s was not written\n",
                     libdb::BindListPath(argv[1]).c_str());
    std::vector<std::string> texts;
    texts.reserve(libdb::CatalogueTables().size());
    for (auto t : libdb::CatalogueTables()) {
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
