// The database verification step and its verification program on libraries
// made by the creation tool, both backends: what a sound library leaves,
// what a damaged one reports with and without a user, what the step starts,
// and the values it refuses before it starts anything.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "stepdb.h"

namespace {

namespace fs = std::filesystem;
using kqz::runkit::Ran;
using kqz::runkit::ReadAll;
using kqz::runkit::WriteAll;

// Runs the DBVERIFY step against a library and judges it by the returned code, the log and the
// files in the step's run folder. SetUp gives the pool values of a valid run, and a test then
// damages the library, swaps the verification program or spoils one value before it calls Step.
// Run folders and the log outlast a run, so a test that runs the step again calls ClearRuns first,
// or OnlyRunFolder would find more than one folder.
class Verify : public kqz::stepdb::StepDbTest {
protected:
    void SetUp() override
    {
        StepDbTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so it has
        // to be checked here before the set-up goes on.
        if (IsSkipped() || HasFatalFailure())
            return;
        Start({"DBVERIFY"});
        putvar("KQZLDBNAME", "LIBDB");
        putvar("QJVIFILEDIR", root.c_str());
        putvar("KQZSQLPATH", "/opt/db/bin");
    }
    Ran Step(std::vector<std::string> more = {}) { return StepDbTest::Step("DBVERIFY", {}, std::move(more)); }
    // The one run folder of the last run.
    std::string OnlyRunFolder()
    {
        // No folder and several folders both give an empty string, so a caller's check for empty
        // catches a step that started nothing as well as leftovers of an earlier run.
        auto f = RunFolders("DBVERIFY");
        return f.size() == 1 ? f[0] : std::string();
    }
    void ClearRuns()
    {
        for (const auto &f : RunFolders("DBVERIFY"))
            fs::remove_all(f);
        fs::remove(log);
    }
    void OnLibrary(const std::string &text) { OnDatabase("LIBDB.db", text); }
};

TEST_P(Verify, AFreshLibraryPassesAndADamagedOneIsReported)
{
    MakeLibrary("LIBDB", false);
    Ran r = Step();
    ASSERT_EQ(r.code, 0) << r.err << ReadAll(log);
    EXPECT_EQ(ReadAll(log), "");
    std::string run = OnlyRunFolder();
    ASSERT_FALSE(run.empty());
    const std::string work = ReadAll(run + "/kqzoinvr.log");
    for (const char *seen : {"table QDTQDTABLES", "default row QDTACCESSLIST", "system class 8", "class 8 table AVT",
                             "bind KQZOLLI1.bnd: ", "LIBDB: 0 findings"})
        EXPECT_NE(work.find(seen), std::string::npos) << seen << "\n" << work;
    const std::string text = ReadAll(std::string(KqzBuildRootDir()) + "/DATA/kqzoinvr.txt");
    ASSERT_FALSE(text.empty());
    // Compared whole, so the gathered file must be the work log followed directly by the text,
    // with nothing before, between or after.
    EXPECT_EQ(ReadAll(run + "/kqzoinvr.err"), work + text) << "the log, then the installation's text";
    for (const char *gone : {"KQZOINVR.RJP", "TEMP.TMP", "temp.tmp"})
        EXPECT_FALSE(fs::exists(run + "/" + gone)) << gone;

    struct Case {
        const char *what;
        std::string damage;
        const char *finding;
    } cases[] = {
        {"a default row deleted", "DELETE FROM QDTACCESSLIST WHERE ACCESSLISTCODE = 2",
         "ERROR default row QDTACCESSLIST ACCESSLISTCODE = 2"},
        {"a system class's attributes gone", "DELETE FROM QDTCLASSATTRS WHERE CLASSID = 3", "ERROR class 3 attributes"},
        {"a catalogue table dropped", "DROP TABLE QDTLINKS", "ERROR table QDTLINKS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The library is not made anew between cases, so damage adds up: the third run still lacks
        // the default row and the attributes of class 3. That is why each case looks for its own
        // finding and not for an exact report.
        OnLibrary(c.damage);
        ClearRuns();
        r = Step();
        EXPECT_EQ(r.code, 8951) << r.err;
        const std::string recorded = ReadAll(log);
        const size_t a = recorded.find("KQZ8962E"), b = recorded.find("KQZ8951E");
        // Both positions are tested against npos first: npos is the largest size_t, so a missing
        // second message would otherwise pass a < b.
        EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << recorded;
        run = OnlyRunFolder();
        ASSERT_FALSE(run.empty());
        EXPECT_FALSE(fs::exists(run + "/KQZOINVR.RJP")) << "read and deleted without a user";
        EXPECT_NE(ReadAll(run + "/kqzoinvr.err").find(c.finding), std::string::npos) << ReadAll(run + "/kqzoinvr.err");
    }
}

TEST_P(Verify, AStatementOfTheBindListThatNoLongerPreparesIsAFinding)
{
    MakeLibrary("LIBDB", false);
    WriteAll(root + "/BIND/KQZOLDPK.bnd", "KQZBND 1 KQZOLDPK\nGONE SELECT NOSUCHCOLUMN FROM QDTCNTL\n");
    const std::string list = root + "/BIND/LIBDB.BSP";
    // The entry is added behind what the list already holds, so the library's own bind files stay
    // listed beside the broken one.
    WriteAll(list, ReadAll(list) + "+KQZOLDPK.bnd\n", 0644);
    Ran r = Step();
    EXPECT_EQ(r.code, 8951) << r.err;
    const std::string run = OnlyRunFolder();
    ASSERT_FALSE(run.empty());
    EXPECT_NE(ReadAll(run + "/kqzoinvr.err").find("ERROR bind KQZOLDPK.bnd GONE SQL"), std::string::npos)
        << ReadAll(run + "/kqzoinvr.err");
}

TEST_P(Verify, TheStepStartsTheVerificationOrRefusesBeforeAnything)
{
    // The fake takes the verification program's place, so this test makes no library and sees only
    // what the step itself does.
    kqz::runkit::CopyProgram(KQZ_BINDFAKE, root + "/BIN/kqzoinmk");
    // A verification that writes no report.
    Ran r = Step();
    EXPECT_EQ(r.code, 8951) << r.err;
    std::string recorded = ReadAll(log);
    const size_t a = recorded.find("KQZ8959E"), b = recorded.find("KQZ8951E");
    EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << recorded;
    std::string run = OnlyRunFolder();
    ASSERT_FALSE(run.empty());
    // The first line holds what the program was started with, including the folder from
    // KQZSQLPATH; the second is the run folder.
    EXPECT_EQ(ReadAll(run + "/started.txt"), "kqzoinvv|LIBDB|" + root + "/LIB|/opt/db/bin\n" + run + "\n");

    // A report without the word: a sound database, whatever the program's own code.
    ClearRuns();
    // ERRORS contains the letters ERROR, so a plain substring search would report this sound
    // database as damaged. The fake's code 7 must not reach the step's own code either.
    r = Step({"KQZ_FAKE_RESULT=KQZOINVR.RJP", "KQZ_FAKE_TEXT=ERRORS: none\n", "KQZ_FAKE_CODE=7"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ReadAll(log), "");

    // Each case spoils one value and leaves the other two valid. LIBRARYDB has nine characters,
    // one over the eight the name may have, while "LIB DB" is short enough but holds a blank.
    struct Case {
        const char *what;
        const char *variable;
        // No value takes the variable out of the pool, while an empty string leaves it set but
        // empty; for the name both end in 8948.
        std::optional<std::string> value; // in the pool
        std::vector<std::string> env;     // in the environment only
        int64_t wantCode;
        const char *wantLogged;
    } cases[] = {
        {"the name only in the environment", "KQZLDBNAME", std::nullopt, {"KQZLDBNAME=LIBDB"}, 8948, "KQZ8948E"},
        {"an empty name", "KQZLDBNAME", "", {}, 8948, "KQZ8948E"},
        {"no installation folder", "QJVIFILEDIR", std::nullopt, {}, 8949, "KQZ8949E"},
        {"no folder of the database's programs", "KQZSQLPATH", std::nullopt, {}, 8958, "KQZ8958E"},
        {"a name that is no database name", "KQZLDBNAME", "LIB DB", {}, 8975, "KQZ8975E"},
        {"a name too long for its field", "KQZLDBNAME", "LIBRARYDB", {}, 8975, "KQZ8975E"},
        {"a relative installation folder", "QJVIFILEDIR", "LOG", {}, 8975, "KQZ8975E"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All three are set again for every case, as the case before has removed or changed one of
        // them and the step could refuse for that one instead.
        putvar("KQZLDBNAME", "LIBDB");
        putvar("QJVIFILEDIR", root.c_str());
        putvar("KQZSQLPATH", "/opt/db/bin");
        putvar(c.variable, c.value ? c.value->c_str() : nullptr);
        ClearRuns();
        r = Step(c.env);
        EXPECT_EQ(r.code, c.wantCode) << r.err;
        EXPECT_NE(ReadAll(log).find(c.wantLogged), std::string::npos) << ReadAll(log);
        // A refusal must come before the run folder is made, so even an empty folder fails here.
        EXPECT_TRUE(RunFolders("DBVERIFY").empty()) << "nothing was started";
    }
}

TEST_P(Verify, WithAUserAFailedVerificationKeepsItsReport)
{
    MakeLibrary("LIBDB", false);
    OnLibrary("DELETE FROM QDTACCESSLIST WHERE ACCESSLISTCODE = 1");
    // Without this variable the step runs with a user: the message goes to a box, the step returns
    // 0 and the report stays in the run folder, where the unattended runs above return 8951 and
    // delete it.
    putvar("QJVINONINTERACT", nullptr);
    // The waiting dialog is left to run (a command it ignores); its boxes answer at once.
    Ran r = Step({"QT_QPA_PLATFORM=offscreen", "KQZBOXANSWERS=5020=9999"});
    EXPECT_EQ(r.code, 0) << "the user saw the message: " << r.err;
    EXPECT_NE(r.err.find("KQZ8951E"), std::string::npos) << "its box: " << r.err;
    const std::string run = OnlyRunFolder();
    ASSERT_FALSE(run.empty());
    const std::string report = ReadAll(run + "/KQZOINVR.RJP");
    EXPECT_NE(report.find("ERROR default row QDTACCESSLIST ACCESSLISTCODE = 1"), std::string::npos) << report;
    EXPECT_FALSE(fs::exists(run + "/kqzoinvr.err")) << "nothing gathered after a failure";
    EXPECT_EQ(ReadAll(log), "");
}

// Runs every TEST_P above once for each backend, with BackendName supplying the ending of the
// test's name.
INSTANTIATE_TEST_SUITE_P(Backends, Verify, KQZ_DB_BACKENDS, BackendName);

} // namespace
