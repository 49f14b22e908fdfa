/*
 * The fixture of the tests that run the installation's database steps as
 * programs: a fresh root and database of the test's backend (sqltest.h), the
 * steps copied into the root's BIN folder, unattended with an error log of
 * their own, and the database settings the programs they start inherit.
 */
#ifndef KQZ_INSTALL_STEPDB_H
#define KQZ_INSTALL_STEPDB_H

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqzvarpool.h"
#include "runkit.h"
#include "sqltest.h"

namespace kqz::stepdb {

namespace fs = std::filesystem;

class StepDbTest : public DbTest {
protected:
    // The steps the test runs (copied from the build's BIN folder).
    void Start(std::initializer_list<const char *> steps)
    {
        for (const char *v :
             {"QJVIERRORLOG", "QJVINONINTERACT", "QJVIFILEDIR", "KQZLDBNAME", "KQZODBNAME", "KQZSQLPATH"})
            unsetenv(v);
        setenv("KQZBOXANSWERS", "", 1);
        fs::create_directories(root + "/BIND");
        for (const char *p : steps)
            runkit::CopyProgram(BuildBin(p).c_str(), root + "/BIN/" + p);
        log = root + "/LOG/steps.log";
        putvar("QJVIERRORLOG", log.c_str());
        putvar("QJVINONINTERACT", "YES");
        if (GetParam() == sql::Backend::kPostgres) {
            env = {"KQZ_LIBDB_PG=" + target.pg_conninfo, "KQZ_LIBDB_SCHEMA=" + target.pg_schema,
                   "KQZ_OBJDB_PG=" + target.pg_conninfo, "KQZ_OBJDB_SCHEMA=" + target.pg_schema};
        }
    }
    void TearDown() override
    {
        QjvReleaseCreatedPool();
        DbTest::TearDown();
    }

    static std::string BuildBin(const char *program) { return std::string(KqzBuildRootDir()) + "/BIN/" + program; }
    runkit::Ran Run(const std::string &program, const std::vector<std::string> &args,
                    std::vector<std::string> more = {})
    {
        more.insert(more.end(), env.begin(), env.end());
        return runkit::Run(program, args, more, root);
    }
    runkit::Ran Step(const char *program, const std::vector<std::string> &args = {}, std::vector<std::string> more = {})
    {
        return Run(root + "/BIN/" + program, args, std::move(more));
    }
    std::optional<std::string> Pool(const char *name) { return runkit::PoolValue(name); }
    std::vector<std::string> RunFolders(const char *program) { return runkit::RunFolders(root, program); }
    // A library made as the installation makes one: its server's own packages
    // in the root's BIND folder, the default bind list written; bare leaves
    // the system classes out.
    void MakeLibrary(const std::string &name, bool bare)
    {
        for (const auto &e : fs::directory_iterator(std::string(KqzBuildRootDir()) + "/BIND"))
            fs::copy_file(e.path(), root + "/BIND/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        std::vector<std::string> args{name};
        if (bare)
            args.push_back("--bare");
        if (GetParam() == sql::Backend::kPostgres)
            args.insert(args.end(), {"--pg", target.pg_conninfo, "--schema", target.pg_schema});
        runkit::Ran r = Run(BuildBin("kqzlibdbcreate"), args,
                            {"KQZ_INIT_PUBLIC_PASSWORD=PUBPW1", "KQZ_INIT_ADMIN_PASSWORD=ADMPW1"});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(fs::exists(root + "/BIND/" + name + ".BSP"));
    }
    // Runs a statement on the database of that SQLite file (on PostgreSQL the
    // test's schema, which holds every database of the test) and commits.
    void OnDatabase(const std::string &sqliteFile, const std::string &text)
    {
        sql::Target t = target;
        if (GetParam() == sql::Backend::kSQLite)
            t.sqlite_path = root + "/DB/" + sqliteFile;
        t.create = false;
        ASSERT_EQ(sql::Open(t), sql::kOk) << sql::LastSqlca().message;
        ASSERT_EQ(sql::ExecuteImmediate(text), sql::kOk) << sql::LastSqlca().message;
        ASSERT_EQ(sql::Commit(), sql::kOk);
        sql::StopUsing();
        ASSERT_EQ(OpenDb(), sql::kOk);
    }

    std::string log;
    std::vector<std::string> env;
};

} // namespace kqz::stepdb

#endif
