// PRB ON and PRB OFF on a root of their own: which module the root's
// wrappers load afterwards, shown by whether a program's report reaches the
// root's first-failure log.
#include "tooltest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using kqz::tooltest::RunProgram;
using kqz::tooltest::Slurp;

namespace {

class PrbSwitch : public kqz::tooltest::ToolRoot {
protected:
    void SetUp() override
    {
        ToolRoot::SetUp();
        // The tool's files as the installer leaves them in C:\ZYR.
        zyr_ = drive_ / "ZYR";
        fs::copy_file(KQZ_PRB, zyr_ / "PRB");
        fs::copy_file(KQZ_TOOL, zyr_ / "KQZPRBT.so");
        fs::copy_file(KQZ_IDLE, zyr_ / "KQZPRBT0.so");
    }
    int Turn(const char *word) { return RunProgram((zyr_ / "PRB").string(), {word}).status; }
    std::string Log() { return Slurp(root_ / "LOG/KQZFFLOG.LOG"); }
    int Report() { return RunProgram(KQZ_REPORTER, {}).status; }
    fs::path zyr_;
};

} // namespace

TEST_F(PrbSwitch, OnAndOffDecideWhatProgramsStartedAfterwardsLoad)
{
    ASSERT_EQ(Turn("ON"), 0);
    const fs::path link = root_ / "DLL/KQZPRBT.so";
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::canonical(link), fs::canonical(zyr_ / "KQZPRBT.so"));
    // The link stays inside the root: a moved root keeps it.
    EXPECT_TRUE(fs::read_symlink(link).is_relative());
    ASSERT_EQ(Report(), 0);
    const std::string on = Log();
    EXPECT_NE(on.find("|PRBTEST|reporter|00042|"), std::string::npos) << on;
    EXPECT_NE(on.find("a report of the test"), std::string::npos);

    ASSERT_EQ(Turn("off"), 0);
    EXPECT_EQ(fs::canonical(link), fs::canonical(zyr_ / "KQZPRBT0.so"));
    ASSERT_EQ(Report(), 0);
    EXPECT_EQ(Log(), on); // the idle module took the report and wrote nothing

    ASSERT_EQ(Turn("ON"), 0);
    ASSERT_EQ(Report(), 0);
    EXPECT_GT(Log().size(), on.size());
    // Nothing is left of the links made on the way.
    for (const auto &e : fs::directory_iterator(root_ / "DLL"))
        EXPECT_EQ(e.path().filename(), "KQZPRBT.so");
}

TEST_F(PrbSwitch, RefusesOtherWordsAndAMissingModuleAndLeavesTheLink)
{
    ASSERT_EQ(Turn("OFF"), 0);
    const fs::path link = root_ / "DLL/KQZPRBT.so";
    const fs::path before = fs::read_symlink(link);
    for (const char *word : {"", "MAYBE", "ONN"})
        EXPECT_NE(Turn(word), 0) << word;
    EXPECT_NE(RunProgram((zyr_ / "PRB").string(), {"ON", "OFF"}).status, 0);
    fs::remove(zyr_ / "KQZPRBT.so");
    const auto r = RunProgram((zyr_ / "PRB").string(), {"ON"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("KQZPRBT.so is not there"), std::string::npos) << r.out;
    EXPECT_EQ(fs::read_symlink(link), before);
}
