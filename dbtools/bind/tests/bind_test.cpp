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

#include "kqzinstep.h"
#include "stepdb.h"

namespace {

namespace fs = std::filesystem;
using kqz::runkit::Ran;
using kqz::runkit::ReadAll;
using kqz::runkit::WriteAll;

class Bind : public kqz::stepdb::StepDbTest {
protected:
    void SetUp() override
    {
        StepDbTest::SetUp();
        // GoogleTest's skip and fatal assertions only return from the function they stand in, so
        // the base SetUp can give up and still come back here. Without this check the rest would
        // run on a half-made fixture.
        if (IsSkipped() || HasFatalFailure())
            return;
        Start({"KQZOLBND", "KQZOOBND"});
    }
    void InstallFake(const char *asName) { kqz::runkit::CopyProgram(KQZ_BINDFAKE, root + "/BIN/" + asName); }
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
        // The library step stores the upper-cased name, so the argument libdb leaves LIBDB in the
        // pool. The object server's step stores nothing for the argument objdb, so the variable
        // must still be absent.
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
        // Both name variables are cleared before one is set, since the library step stores a name
        // and a leftover would hide a case that expects none.
        putvar("KQZLDBNAME", nullptr);
        putvar("KQZODBNAME", nullptr);
        putvar(var, c.poolName ? c.poolName->c_str() : nullptr);
        putvar("QJVIFILEDIR", c.fileDir ? c.fileDir->c_str() : nullptr);
        // A fresh LOG leaves no run folder of the previous case, which the count of exactly one
        // below depends on.
        fs::remove_all(root + "/LOG");
        fs::create_directories(root + "/LOG");
        Ran r = Step(c.step, c.args, {std::string("KQZ_FAKE_RESULT=") + result, "KQZ_FAKE_TEXT=all bound\n"});
        EXPECT_EQ(r.code, 0) << r.err;
        auto folders = RunFolders(c.step);
        ASSERT_EQ(folders.size(), 1u);
        struct stat st {};
        ASSERT_EQ(stat(folders[0].c_str(), &st), 0);
        // The mask drops the file type bits of st_mode, leaving the permissions: the run folder is
        // open to its owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(ReadAll(folders[0] + "/started.txt"), c.wantArgs + "\n" + folders[0] + "\n");
        EXPECT_FALSE(fs::exists(folders[0] + "/" + result)) << "read, then deleted";
        EXPECT_EQ(Pool(var), c.wantStored);
        if (std::string(c.step) == "KQZOOBND") {
            // The diagnostic line holds the pool's name, 1 or 0 for whether the pool had it, the
            // argument count including the program's own name, and the BIN folder. With OBJDB in
            // the pool it starts "OBJDB 1 1"; with only the argument objdb the name is empty and
            // it starts " 0 2".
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
        // An unset folder falls back to BIN. BIN/.. does exist, as the root itself, so its refusal
        // comes from the climbing path and not from a missing folder.
        std::optional<std::string> fileDir;
        std::vector<std::string> args;
        // The verdict comes from the result file, not from the exit code: the text "ERRORS 0
        // error" with exit code 3 still counts as bound. Only the separate upper-case word ERROR
        // fails the bind, and so does a missing file.
        std::vector<std::string> fake; // how the stand-in ends
        int64_t wantCode;
        // The logged number can differ from the exit code: a missing name ends with 8961 but logs
        // KQZ8948E.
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
        // Cleared so that the check at the end of the loop sees only what this run of the step
        // recorded.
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
            // For a refused object-server command the folder exists just for the diagnostic line,
            // so the absence of started.txt is what shows that no program was started.
            EXPECT_EQ(fs::exists(folders[0] + "/started.txt"), c.runs);
        }
        if (c.runs && !folders.empty()) {
            EXPECT_FALSE(fs::exists(folders[0] + "/KQZOLBND.TMP"));
            EXPECT_FALSE(fs::exists(folders[0] + "/KQZOOBND.TMP"));
        }
        EXPECT_EQ(Pool("KQZLBNDERR"), std::nullopt) << "recorded only for a user";
    }
}

// Runs the real KQZOLLBN through the step, first on an intact library and then with one bad
// package added to its list.
TEST_P(Bind, TheLibraryServersPackagesBindToALibraryMadeByTheCreation)
{
    MakeLibrary("LIBDB", true);
    putvar("KQZLDBNAME", "LIBDB");
    Ran r = Step("KQZOLBND");
    ASSERT_EQ(r.code, 0) << r.err << ReadAll(log);
    auto folders = RunFolders("KQZOLBND");
    ASSERT_EQ(folders.size(), 1u);
    // The message file stays in the run folder after the step has read and deleted the result
    // file, so the details of a bind can still be read there.
    const std::string messages = ReadAll(folders[0] + "/KQZOLLBN.MSG");
    EXPECT_NE(messages.find("KQZOLLI1.bnd: "), std::string::npos) << messages;
    EXPECT_EQ(messages.find("SQL"), std::string::npos) << "no statement failed: " << messages;
    EXPECT_EQ(ReadAll(log), "");

    // A statement that no longer prepares: the bind fails, the step says so.
    WriteAll(root + "/BIND/KQZOLDPK.bnd", "KQZBND 1 KQZOLDPK\nGONE SELECT NOSUCHCOLUMN FROM QDTCNTL\n");
    const std::string list = root + "/BIND/LIBDB.BSP";
    // The old entries are kept and the new one is appended, so the second bind fails because of
    // the added package alone.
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

// Starts the real bind programs directly, without the step, so their own argument checks are
// tested and not the step's earlier ones.
TEST_P(Bind, TheBindProgramsJudgeTheirArgumentsAndTheirDatabase)
{
    const std::string lln = BuildBin("KQZOLLBN");
    const std::string lbdb = BuildBin("KQZOLBDB");
    const std::string work = root + "/LOG/work";
    fs::create_directories(work);
    struct Case {
        const char *what;
        std::string program;
        std::vector<std::string> args;
        int64_t wantCode;
        // Refused arguments end the program before it writes anything. A database that cannot be
        // used is found later and does leave a result file, with 8955 from the library's program
        // and 8957 from the object server's.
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
        // The bind programs write to their current directory, which a child inherits, so the test
        // moves into the work folder for the run. It moves back before any check, as the next case
        // deletes that folder.
        ASSERT_EQ(chdir(work.c_str()), 0);
        Ran r = Run(c.program, c.args);
        ASSERT_EQ(chdir(root.c_str()), 0);
        EXPECT_EQ(r.code, c.wantCode) << r.err;
        if (c.result) {
            // The file is read with the step's own scanner, so the real programs' output and the
            // step's reading of it are held to the same rule.
            EXPECT_EQ(kqz::instep::ScanResultFile((work + "/" + c.result).c_str()), IN_CMD_ERROR_FOUND)
                << ReadAll(work + "/" + c.result);
        } else {
            EXPECT_TRUE(fs::is_empty(work)) << "nothing written for a refused command";
        }
    }
}

TEST_P(Bind, TheObjectServersBindIsItsSchemaCheck)
{
    Ran made = Run(BuildBin("kqzobjdbcreate"), {"OBJDB"});
    ASSERT_EQ(made.code, 0) << made.err;
    putvar("KQZODBNAME", "OBJDB");
    Ran r = Step("KQZOOBND");
    EXPECT_EQ(r.code, 0) << r.err << ReadAll(log);
    auto folders = RunFolders("KQZOOBND");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(ReadAll(folders[0] + "/temp.tmp"), "OBJDB 1 1 " + root + "/BIN\n");
    EXPECT_FALSE(fs::exists(folders[0] + "/KQZOOBND.TMP"));

    // A database whose schema mark is gone is not this build's.
    OnDatabase("OBJDB.osdb", "DELETE FROM BASE_SCHEMAMARK");
    fs::remove_all(folders[0]);
    r = Step("KQZOOBND");
    EXPECT_EQ(r.code, 8957);
    EXPECT_NE(ReadAll(log).find("KQZ8957E"), std::string::npos);
}

// The TEST_P bodies above run only through this line, once for each backend in the list, with
// BackendName supplying the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, Bind, KQZ_DB_BACKENDS, BackendName);

} // namespace
