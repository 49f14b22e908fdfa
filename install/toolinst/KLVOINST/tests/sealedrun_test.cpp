// The sealed process runs of the tool's tests: a run writes where the test
// allows and nowhere else, and the comparison of the outside folders sees
// what it wrote there.
#include <kqz/sealedrun.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace sr = kqz::sealedrun;

class SealedRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        char allowed[] = "/tmp/kqz-sealed-allowed-XXXXXX";
        char elsewhere[] = "/tmp/kqz-sealed-elsewhere-XXXXXX";
        ASSERT_NE(mkdtemp(allowed), nullptr);
        ASSERT_NE(mkdtemp(elsewhere), nullptr);
        allowed_ = allowed;
        elsewhere_ = elsewhere;
        ASSERT_TRUE(outside_.Made());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(allowed_, ec);
        fs::remove_all(elsewhere_, ec);
    }

    // Runs a shell line (the test's own tool, not the program under test).
    int Shell(const std::string &line)
    {
        sr::Launch launch;
        launch.program = "/bin/sh";
        launch.args = {"-c", line};
        launch.writable = {allowed_};
        return sr::RunToEnd(launch, outside_);
    }

    fs::path allowed_, elsewhere_;
    sr::OutsideFolders outside_;
};

TEST_F(SealedRun, WritesOnlyInTheAllowedAndOutsideFolders)
{
    if (!sr::CanSeal())
        GTEST_SKIP() << "no mount namespace can be made here; runs go on unsealed";
    struct Case {
        std::string target;
        bool written;
    } cases[] = {
        {(allowed_ / "a").string(), true},
        {(outside_.Home() / "b").string(), true},
        {(elsewhere_ / "c").string(), false},
        {"/tmp/kqz-sealed-stray", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        const int status = Shell("echo x > '" + c.target + "'");
        EXPECT_EQ(status == 0, c.written);
        EXPECT_EQ(fs::exists(c.target), c.written);
    }
    // The test's own process is not sealed.
    std::ofstream(elsewhere_ / "d") << "x";
    EXPECT_TRUE(fs::exists(elsewhere_ / "d"));
}

TEST_F(SealedRun, RunsInTheTestsOwnHomeAndCurrentFolder)
{
    EXPECT_EQ(Shell("test \"$HOME\" = '" + outside_.Home().string() + "' && test \"$(pwd)\" = '" +
                    outside_.Current().string() + "' && test \"$XDG_CONFIG_HOME\" = '" +
                    (outside_.Home() / ".config").string() + "'"),
              0);
}

TEST_F(SealedRun, TheComparisonSeesWhatARunLeftOutsideTheRoot)
{
    const sr::Snapshot before = outside_.Take();
    EXPECT_EQ(sr::Differences(before, outside_.Take()), "");
    ASSERT_EQ(Shell("echo x > stray && echo y >> \"$XDG_CONFIG_HOME/../.profile\" && rmdir \"$XDG_CACHE_HOME\""), 0);
    const std::string diff = sr::Differences(before, outside_.Take());
    EXPECT_NE(diff.find("added " + (outside_.Current() / "stray").string()), std::string::npos) << diff;
    EXPECT_NE(diff.find("added " + (outside_.Home() / ".profile").string()), std::string::npos) << diff;
    EXPECT_NE(diff.find("changed " + (outside_.Home() / ".cache").string()), std::string::npos) << diff;
}

TEST_F(SealedRun, CapturesStandardOutputAndWhatChangedOutside)
{
    sr::Launch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "echo one; echo two >&1; touch \"$HOME/left\""};
    const sr::Captured c = sr::RunCapturing(launch, outside_);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(c.out, "one\ntwo\n");
    EXPECT_EQ(c.outside,
              "changed " + outside_.Home().string() + "\nadded " + (outside_.Home() / "left").string() + "\n");
}

} // namespace
