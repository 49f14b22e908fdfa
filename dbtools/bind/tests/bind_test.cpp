// The bind step and the two bind programs, run as programs on fresh roots and
// databases of both backends: what the step starts, where, and with what;
// how it ends without a user; what the bind programs find in a library made
// by the creation tool and in an object-server database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"
#include "runkit.h"
#include "sqltest.h"

namespace {

namespace fs = std::filesystem;
using kqz::runkit::Ran;
using kqz::runkit::ReadAll;
using kqz::runkit::WriteAll;
using kqz::sql::Backend;

class Bind : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char *v : {"QJVIERRORLOG", "QJVINONINTERACT", "QJVIFILEDIR", "KQZLDBNAME", "KQZODBNAME"})
            unsetenv(v);
        setenv("KQZBOXANSWERS", "", 1);
        fs::create_directories(root + "/BIND");
        for (const char *p : {"KQZOLBND", "KQZOOBND"})
            kqz::runkit::CopyProgram((std::string(KqzBuildRootDir()) + "/BIN/" + p).c_str(), root + "/BIN/" + p);
        log = root + "/LOG/steps.log";
        putvar("QJVIERRORLOG", log.c_str());
        putvar("QJVINONINTERACT", "YES");
        if (GetParam() == Backend::kPostgres) {
            env = {"KQZ_LIBDB_PG=" + target.pg_conninfo, "KQZ_LIBDB_SCHEMA=" + target.pg_schema,
                   "KQZ_OBJDB_PG=" + target.pg_conninfo, "KQZ_OBJDB_SCHEMA=" + target.pg_schema};
        }
    }
    void TearDown() override
    {
        QjvReleaseCreatedPool();
        DbTest::TearDown();
    }

    Ran Run(const std::string &program, const std::vector<std::string> &args, std::vector<std::string> more = {})
    {
        more.insert(more.end(), env.begin(), env.end());
        return kqz::runkit::Run(program, args, more, root);
    }
    Ran Step(const char *program, const std::vector<std::string> &args = {}, std::vector<std::string> more = {})
    {
        return Run(root + "/BIN/" + program, args, std::move(more));
    }
    std::optional<std::string> Pool(const char *name)
    {
        char buf[256];
        uint32_t cb = sizeof buf;
        if (getvar(name, buf, &cb) != QJV_VAR_IN_POOL)
            return std::nullopt;
        return std::string(buf);
    }
    // The run folders the step made under LOG, newest last by name order of making.
    std::vector<std::string> RunFolders(const char *program)
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(root + "/LOG"))
            if (e.is_directory() && e.path().filename().string().starts_with(std::string(program) + "."))
                out.push_back(e.path().string());
        return out;
    }
    void InstallFake(const char *asName) { kqz::runkit::CopyProgram(KQZ_BINDFAKE, root + "/BIN/" + asName); }
    // A library made as the installation makes one (its server's own packages
    // in the root's BIND folder, the default bind list written).
    void MakeLibrary(const std::string &name)
    {
        for (const auto &e : fs::directory_iterator(std::string(KqzBuildRootDir()) + "/BIND"))
            fs::copy_file(e.path(), root + "/BIND/" + e.path().filename().string(),
                          fs::copy_options::overwrite_existing);
        std::vector<std::string> args{name, "--bare"};
        if (GetParam() == Backend::kPostgres)
            args.insert(args.end(), {"--pg", target.pg_conninfo, "--schema", target.pg_schema});
        Ran r = Run(std::string(KqzBuildRootDir()) + "/BIN/kqzlibdbcreate", args,
                    {"KQZ_INIT_PUBLIC_PASSWORD=PUBPW1", "KQZ_INIT_ADMIN_PASSWORD=ADMPW1"});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(fs::exists(root + "/BIND/" + name + ".BSP"));
    }

    std::string log;
    std::vector<std::string> env;
};

TEST_P(Bind, TheStepStartsItsBindProgramWithTheNameAndFolderInARunFolderOfItsOwn)
{
    InstallFake("KQZOLLBN");
    InstallFake("KQZOLBDB");
    const std::string bin = root + "/BIN";
    fs::create_directories(root + "/INST");
    struct Case {
        const char *what;
        const char *step;
        std::optional<std::string> poolName; // the database-name variable in the pool
        std::optional<std::string> fileDir;  // QJVIFILEDIR in the pool
        std::vector<std::string> args;
        std::string wantArgs;                  // what the bind program was given
        std::optional<std::string> wantStored; // the name variable afterwards
    } cases[] = {
        {"library, pool name, own folder", "KQZOLBND", "LIBDB", std::nullopt, {}, "LIBDB|" + bin, "LIBDB"},
        {"library by hand: the argument upper-cased and stored",
         "KQZOLBND",
         std::nullopt,
         std::nullopt,
         {"libdb"},
         "LIBDB|" + bin,
         "LIBDB"},
        {"an 8-character name passes whole", "KQZOLBND", "ABCDEFGH", std::nullopt, {}, "ABCDEFGH|" + bin, "ABCDEFGH"},
        {"the pool's name before the argument; the folder from the pool",
         "KQZOLBND",
         "lib1",
         root + "/INST",
         {"OTHER"},
         "LIB1|" + root + "/INST",
         "LIB1"},
        {"object server: a name from the argument is used as it is and not stored",
         "KQZOOBND",
         std::nullopt,
         std::nullopt,
         {"objdb"},
         "objdb|" + bin,
         std::nullopt},
        {"object server, pool name", "KQZOOBND", "OBJDB", std::nullopt, {}, "OBJDB|" + bin, "OBJDB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const char *var = std::string(c.step) == "KQZOLBND" ? "KQZLDBNAME" : "KQZODBNAME";
        const char *result = std::string(c.step) == "KQZOLBND" ? "KQZOLBND.TMP" : "KQZOOBND.TMP";
        putvar("KQZLDBNAME", nullptr);
        putvar("KQZODBNAME", nullptr);
        putvar(var, c.poolName ? c.poolName->c_str() : nullptr);
        putvar("QJVIFILEDIR", c.fileDir ? c.fileDir->c_str() : nullptr);
        fs::remove_all(root + "/LOG");
        fs::create_directories(root + "/LOG");
        Ran r = Step(c.step, c.args, {std::string("KQZ_FAKE_RESULT=") + result, "KQZ_FAKE_TEXT=all bound\n"});
        EXPECT_EQ(r.code, 0) << r.err;
        auto folders = RunFolders(c.step);
        ASSERT_EQ(folders.size(), 1u);
        struct stat st {};
        ASSERT_EQ(stat(folders[0].c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(ReadAll(folders[0] + "/started.txt"), c.wantArgs + "\n" + folders[0] + "\n");
        EXPECT_FALSE(fs::exists(folders[0] + "/" + result)) << "read, then deleted";
        EXPECT_EQ(Pool(var), c.wantStored);
        if (std::string(c.step) == "KQZOOBND") {
            const std::string lookup = c.poolName ? "1" : "0";
            const std::string name = c.poolName ? *c.poolName : "";
            EXPECT_EQ(ReadAll(folders[0] + "/temp.tmp"),
                      name + " " + lookup + " " + std::to_string(c.args.size() + 1) + " " + bin + "\n");
        }
    }
}

TEST_P(Bind, WithoutAUserFailuresAndRefusalsEndWithTheirCodes)
{
    InstallFake("KQZOLLBN");
    InstallFake("KQZOLBDB");
    struct Case {
        const char *what;
        const char *step;
        std::optional<std::string> poolName;
        std::optional<std::string> fileDir;
        std::vector<std::string> args;
        std::vector<std::string> fake; // how the stand-in ends
        int64_t wantCode;
        const char *wantLogged; // the message the error log receives, or null
        bool runs;              // whether the bind program was started
    } cases[] = {
        {"a result holding ERROR",
         "KQZOLBND",
         "LIBDB",
         std::nullopt,
         {},
         {"KQZ_FAKE_RESULT=KQZOLBND.TMP", "KQZ_FAKE_TEXT=S0001 SQL-204 ERROR\n"},
         8955,
         "KQZ8955E: IN:",
         true},
        {"no result file", "KQZOLBND", "LIBDB", std::nullopt, {}, {}, 8955, "KQZ8955E: IN:", true},
        {"the object server's failed bind",
         "KQZOOBND",
         "OBJDB",
         std::nullopt,
         {},
         {"KQZ_FAKE_RESULT=KQZOOBND.TMP", "KQZ_FAKE_TEXT=ERROR\n"},
         8957,
         "KQZ8957E: IN:",
         true},
        {"a result without the word is a bind",
         "KQZOLBND",
         "LIBDB",
         std::nullopt,
         {},
         {"KQZ_FAKE_RESULT=KQZOLBND.TMP", "KQZ_FAKE_TEXT=ERRORS 0 error\n", "KQZ_FAKE_CODE=3"},
         0,
         nullptr,
         true},
        {"no name anywhere", "KQZOLBND", std::nullopt, std::nullopt, {}, {}, 8961, "KQZ8948E: IN:", false},
        {"an empty pool name and no argument", "KQZOOBND", "", std::nullopt, {}, {}, 8961, "KQZ8948E: IN:", false},
        {"a name beginning with a digit", "KQZOLBND", "1LIB", std::nullopt, {}, {}, 8975, "KQZ8975E: IN:", false},
        {"a name too long for its field is not cut",
         "KQZOLBND",
         "LIBRARYDB",
         std::nullopt,
         {},
         {},
         8975,
         "KQZ8975E: IN:",
         false},
        {"a name that would leave its folder",
         "KQZOOBND",
         std::nullopt,
         std::nullopt,
         {"../X"},
         {},
         8975,
         "KQZ8975E: IN:",
         false},
        {"shell characters in the name",
         "KQZOLBND",
         std::nullopt,
         std::nullopt,
         {"A;B"},
         {},
         8975,
         "KQZ8975E: IN:",
         false},
        {"a relative folder", "KQZOLBND", "LIBDB", std::string("BIN"), {}, {}, 8975, "KQZ8975E: IN:", false},
        {"a folder climbing out", "KQZOLBND", "LIBDB", root + "/BIN/..", {}, {}, 8975, "KQZ8975E: IN:", false},
        {"a folder that is not there", "KQZOLBND", "LIBDB", root + "/NONE", {}, {}, 8975, "KQZ8975E: IN:", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const char *var = std::string(c.step) == "KQZOLBND" ? "KQZLDBNAME" : "KQZODBNAME";
        putvar("KQZLDBNAME", nullptr);
        putvar("KQZODBNAME", nullptr);
        putvar(var, c.poolName ? c.poolName->c_str() : nullptr);
        putvar("QJVIFILEDIR", c.fileDir ? c.fileDir->c_str() : nullptr);
        putvar("KQZLBNDERR", nullptr);
        fs::remove_all(root + "/LOG");
        fs::create_directories(root + "/LOG");
        Ran r = Step(c.step, c.args, c.fake);
        EXPECT_EQ(r.code, c.wantCode) << r.err;
        const std::string text = ReadAll(log);
        if (c.wantLogged) {
            EXPECT_NE(text.find(c.wantLogged), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
        }
        // A run folder stays only for what was written there: the object
        // server's step always leaves its diagnostic line.
        const bool stays = c.runs || std::string(c.step) == "KQZOOBND";
        auto folders = RunFolders(c.step);
        EXPECT_EQ(folders.size(), stays ? 1u : 0u);
        if (!folders.empty()) {
            EXPECT_EQ(fs::exists(folders[0] + "/started.txt"), c.runs);
        }
        if (c.runs && !folders.empty()) {
            EXPECT_FALSE(fs::exists(folders[0] + "/KQZOLBND.TMP"));
            EXPECT_FALSE(fs::exists(folders[0] + "/KQZOOBND.TMP"));
        }
        EXPECT_EQ(Pool("KQZLBNDERR"), std::nullopt) << "recorded only for a user";
    }
}

TEST_P(Bind, TheLibraryServersPackagesBindToALibraryMadeByTheCreation)
{
    MakeLibrary("LIBDB");
    putvar("KQZLDBNAME", "LIBDB");
    Ran r = Step("KQZOLBND");
    ASSERT_EQ(r.code, 0) << r.err << ReadAll(log);
    auto folders = RunFolders("KQZOLBND");
    ASSERT_EQ(folders.size(), 1u);
    const std::string messages = ReadAll(folders[0] + "/KQZOLLBN.MSG");
    EXPECT_NE(messages.find("KQZOLLI1.bnd: "), std::string::npos) << messages;
    EXPECT_EQ(messages.find("SQL"), std::string::npos) << "no statement failed: " << messages;
    EXPECT_EQ(ReadAll(log), "");

    // A statement that no longer prepares: the bind fails, the step says so.
    WriteAll(root + "/BIND/KQZOLDPK.bnd", "KQZBND 1 KQZOLDPK\nGONE SELECT NOSUCHCOLUMN FROM QDTCNTL\n");
    const std::string list = root + "/BIND/LIBDB.BSP";
    WriteAll(list, ReadAll(list) + "+KQZOLDPK.bnd\n", 0644);
    fs::remove_all(folders[0]);
    r = Step("KQZOLBND");
    EXPECT_EQ(r.code, 8955);
    EXPECT_NE(ReadAll(log).find("KQZ8955E"), std::string::npos);
    folders = RunFolders("KQZOLBND");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(ReadAll(folders[0] + "/KQZOLLBN.MSG").find("KQZOLDPK.bnd GONE SQL"), std::string::npos);
    EXPECT_FALSE(fs::exists(folders[0] + "/KQZOLBND.TMP"));
}

TEST_P(Bind, TheBindProgramsJudgeTheirArgumentsAndTheirDatabase)
{
    const std::string lln = std::string(KqzBuildRootDir()) + "/BIN/KQZOLLBN";
    const std::string lbdb = std::string(KqzBuildRootDir()) + "/BIN/KQZOLBDB";
    const std::string work = root + "/LOG/work";
    fs::create_directories(work);
    struct Case {
        const char *what;
        std::string program;
        std::vector<std::string> args;
        int64_t wantCode;
        const char *result; // the result file that must hold ERROR, or null for none written
    } cases[] = {
        {"one argument", lln, {"LIBDB"}, 8961, nullptr},
        {"an empty name", lbdb, {"", root}, 8961, nullptr},
        {"a name with a path in it", lln, {"../LIBDB", root}, 8975, nullptr},
        {"a name too long", lbdb, {"OBJECTDB9", root}, 8975, nullptr},
        {"a relative folder", lln, {"LIBDB", "BIN"}, 8975, nullptr},
        {"a library that was never made", lln, {"NOLIB", root}, 8955, "KQZOLBND.TMP"},
        {"an object-server database that was never made", lbdb, {"NOOBJ", root + "/BIN"}, 8957, "KQZOOBND.TMP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(work);
        fs::create_directories(work);
        ASSERT_EQ(chdir(work.c_str()), 0);
        Ran r = Run(c.program, c.args);
        ASSERT_EQ(chdir(root.c_str()), 0);
        EXPECT_EQ(r.code, c.wantCode) << r.err;
        if (c.result) {
            EXPECT_EQ(kqz::instep::ScanResultFile((work + "/" + c.result).c_str()), IN_CMD_ERROR_FOUND)
                << ReadAll(work + "/" + c.result);
        } else {
            EXPECT_TRUE(fs::is_empty(work)) << "nothing written for a refused command";
        }
    }
}

TEST_P(Bind, TheObjectServersBindIsItsSchemaCheck)
{
    Ran made = Run(std::string(KqzBuildRootDir()) + "/BIN/kqzobjdbcreate", {"OBJDB"});
    ASSERT_EQ(made.code, 0) << made.err;
    putvar("KQZODBNAME", "OBJDB");
    Ran r = Step("KQZOOBND");
    EXPECT_EQ(r.code, 0) << r.err << ReadAll(log);
    auto folders = RunFolders("KQZOOBND");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(ReadAll(folders[0] + "/temp.tmp"), "OBJDB 1 1 " + root + "/BIN\n");
    EXPECT_FALSE(fs::exists(folders[0] + "/KQZOOBND.TMP"));

    // A database whose schema mark is gone is not this build's.
    kqz::sql::Target t = target;
    if (GetParam() == Backend::kSQLite)
        t.sqlite_path = root + "/DB/OBJDB.osdb";
    t.create = false;
    ASSERT_EQ(kqz::sql::Open(t), kqz::sql::kOk) << kqz::sql::LastSqlca().message;
    ASSERT_EQ(kqz::sql::ExecuteImmediate("DELETE FROM BASE_SCHEMAMARK"), kqz::sql::kOk);
    ASSERT_EQ(kqz::sql::Commit(), kqz::sql::kOk);
    kqz::sql::StopUsing();
    ASSERT_EQ(OpenDb(), kqz::sql::kOk);
    fs::remove_all(folders[0]);
    r = Step("KQZOOBND");
    EXPECT_EQ(r.code, 8957);
    EXPECT_NE(ReadAll(log).find("KQZ8957E"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, Bind, KQZ_DB_BACKENDS, BackendName);

} // namespace
