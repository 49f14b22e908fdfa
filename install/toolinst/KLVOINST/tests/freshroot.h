/*
 * A root of a test's own for runs of KLVOINST as a process: drive C with its
 * start-up file, a package folder on drive D, and the test's own home, XDG
 * folders and current folder outside the root. Every run is sealed where the
 * test may (only the root and those folders can be written) and checks that
 * the folders outside the root are as they were.
 */
#ifndef KQZ_KLVOINST_FRESHROOT_H
#define KQZ_KLVOINST_FRESHROOT_H

#include <gtest/gtest.h>

#include <kqz/sealedrun.h>
#include <kqz/syslevel.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace klvoinst_test {

namespace fs = std::filesystem;
namespace sr = kqz::sealedrun;

using sr::FileBytes;

struct Outcome {
    int status = -1; // what a shell sees
    std::string out, err;
    std::string ReturnCodeLine() const
    {
        size_t at = out.rfind("return code 0x");
        return at == std::string::npos ? std::string() : out.substr(at, 18);
    }
};

// The clock of the time-stamp lines in every run.
inline constexpr const char *kTestClock = "2024-03-04 09:05:07";

inline void WriteFile(const fs::path &p, const std::string &bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A level file in the platform's format.
inline void WriteLevel(const fs::path &p, const char *version, const char *csd)
{
    kqz::syslevel::Level level;
    ASSERT_TRUE(kqz::syslevel::ParseVersionText(version, level));
    level.currentCsd = csd;
    level.title = "Kelvo";
    level.component = "KLV000001";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kqz::syslevel::Encode(level, bytes));
    WriteFile(p, std::string(bytes.begin(), bytes.end()));
}

class FreshRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/klvoinst-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        ASSERT_TRUE(outside_.Made());
        fs::create_directories(root_ / "DRIVES/C");
        fs::create_directories(root_ / "DRIVES/D/PKG/PRB");
        WriteFile(root_ / "DRIVES/C/CONFIG.SYS", "REM start-up\r\n");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // The root's drive table, one line per drive.
    void DriveTable(const std::string &lines) { WriteFile(root_ / "DRIVES.TBL", lines); }

    // A run of KLVOINST with the words, and settings besides the root and the clock.
    Outcome Run(const std::vector<std::string> &words, const std::vector<std::pair<std::string, std::string>> &env = {})
    {
        sr::Launch launch;
        launch.program = KLVOINST_PATH;
        launch.args = words;
        launch.env = {{"KQZROOT", root_.string()}, {"KQZ_TEST_CLOCK", kTestClock}};
        launch.env.insert(launch.env.end(), env.begin(), env.end());
        launch.unset = {"KQZ_RESULT_CHANNEL"};
        launch.stdoutFile = root_ / "stdout.txt";
        launch.stderrFile = root_ / "stderr.txt";
        launch.writable = {root_};
        const sr::Snapshot before = outside_.Take();
        Outcome o;
        o.status = sr::RunToEnd(launch, outside_);
        EXPECT_EQ(sr::Differences(before, outside_.Take()), "") << "written outside the root";
        o.out = FileBytes(launch.stdoutFile);
        o.err = FileBytes(launch.stderrFile);
        return o;
    }

    std::string LocalLog() const { return FileBytes(LocalLogPath()); }
    fs::path LocalLogPath() const { return root_ / "DRIVES/C/ZYR/INSTALL/KLVOINST.LOG"; }

    fs::path root_;
    sr::OutsideFolders outside_;
};

} // namespace klvoinst_test

#endif
