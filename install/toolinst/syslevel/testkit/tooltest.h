/*
 * What the tests of the tool's programs share: a root of their own with
 * drive C, and running a program as a sealed process with its output read.
 */
#ifndef KQZ_TOOLTEST_H
#define KQZ_TOOLTEST_H

#include <gtest/gtest.h>
#include <kqz/sealedrun.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kqz::tooltest {

struct Ran {
    int status = -1; // the exit code, -1 when it did not end by itself
    std::string out; // standard output
};

// Runs program with args, standard output read to its end, sealed off as the
// installer's runs are: it may write in the root KQZROOT names, in a
// temporary folder and in a home and XDG folders of its own; what it leaves
// in the home and XDG folders fails the test.
inline Ran RunProgram(const std::string &program, const std::vector<std::string> &args)
{
    namespace sr = kqz::sealedrun;
    Ran r;
    const sr::OutsideFolders outside;
    if (!outside.Made()) {
        ADD_FAILURE() << "no folders of its own for " << program;
        return r;
    }
    // Temporary files come and go in a folder of the run's own.
    char tmpl[] = "/tmp/kqztooltmpXXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        ADD_FAILURE() << "no temporary folder for " << program;
        return r;
    }
    sr::Launch launch;
    launch.program = program;
    launch.args = args;
    launch.env.emplace_back("TMPDIR", tmpl);
    launch.writable.emplace_back(tmpl);
    if (const char *root = std::getenv("KQZROOT"); root != nullptr && *root != '\0')
        launch.writable.emplace_back(root);
    const sr::Captured c = sr::RunCapturing(launch, outside);
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    EXPECT_EQ(c.outside, "") << program << " left something outside its root";
    r.status = c.status == sr::kBySignal ? -1 : c.status;
    r.out = c.out;
    return r;
}

inline std::string Slurp(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A root of the test's own under /tmp, named by KQZROOT, with drive C's
// folder DRIVES/C and its ZYR folder.
class ToolRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kqztoolXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        drive_ = root_ / "DRIVES" / "C";
        std::filesystem::create_directories(drive_ / "ZYR");
        setenv("KQZROOT", root_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path root_, drive_;
};

} // namespace kqz::tooltest

#endif
