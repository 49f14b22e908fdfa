// scripts/toolpkg: the package the tool installer takes, made from the
// build: its files, their modes, its level file and its packed texts as
// UNPACK expands them.
#include "kqz/syslevel.h"
#include "tooltest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
namespace sl = kqz::syslevel;
using kqz::tooltest::RunProgram;
using kqz::tooltest::Slurp;

namespace {

// Runs the packaging program as a process of its own and looks at the folder it makes under the
// test's root. Make passes the arguments through unchanged, so a test can also give too few or too
// many.
class ToolPkg : public kqz::tooltest::ToolRoot {
protected:
    void SetUp() override
    {
        ToolRoot::SetUp();
        // The last argument 1 replaces a value already in the environment, so the settings of
        // whoever starts the tests do not decide the outcome.
        setenv("KQZ_BUILD_DIR", KQZ_BUILD_DIR, 1);
        setenv("KQZ_TOOLPKG_NOBUILD", "1", 1);
        // This only names the folder; creating it is left to the program under test.
        pkg_ = root_ / "PKG";
    }
    kqz::tooltest::Ran Make(const std::vector<std::string> &args) { return RunProgram(KQZ_TOOLPKG, args); }
    fs::path pkg_;
};

} // namespace

TEST_F(ToolPkg, HoldsTheToolsFilesOwnerOnly)
{
    const auto r = Make({pkg_.string(), "400"});
    ASSERT_EQ(r.status, 0) << r.out;
    // Programs are expected with mode 0700 and data files, the shared objects among them, with
    // 0600.
    const fs::perms program = fs::perms::owner_all, data = fs::perms::owner_read | fs::perms::owner_write;
    struct {
        const char *path;
        fs::perms perms;
    } files[] = {
        {"SYSLEVEM.PRB", data},    {"MKSYSLVL", program},    {"PRBDFOLD", program},     {"PRB/KQZPRBT.so", data},
        {"PRB/KQZPRBT0.so", data}, {"PRB/PRB", program},     {"PRB/MSGLOGF", program},  {"PRB/PRBDF", program},
        {"PRB/SYSLOGPM", program}, {"PRB/PRBCONS", program}, {"PRB/PRBFOLD.ICO", data}, {"PRB/PRBTEXTS.PAK", data},
    };
    size_t count = 0;
    for (const auto &f : files) {
        EXPECT_TRUE(fs::is_regular_file(pkg_ / f.path)) << f.path;
        EXPECT_EQ(fs::status(pkg_ / f.path).permissions(), f.perms) << f.path;
    }
    // The table proves that the named files are there; counting all entries also catches one too
    // many. Twelve files and one folder make 13.
    for ([[maybe_unused]] const auto &e : fs::recursive_directory_iterator(pkg_))
        ++count;
    EXPECT_EQ(count, std::size(files) + 1); // and the folder PRB
    EXPECT_EQ(Slurp(pkg_ / "PRB/PRBCONS"), Slurp(pkg_ / "PRB/MSGLOGF"));

    sl::Level level;
    // ReadFile takes a null error pointer, as it tests the pointer before storing through it.
    ASSERT_EQ(sl::ReadFile((pkg_ / "SYSLEVEM.PRB").c_str(), level, nullptr), sl::ReadStatus::Ok);
    EXPECT_EQ(sl::VersionText(level), "1.20");
    // The argument 400 comes back zero-filled to five digits; CsdNumber skips the two letters and
    // reads 00400 as 400.
    EXPECT_EQ(level.currentCsd, "PR00400");
    EXPECT_EQ(sl::CsdNumber(level.currentCsd), 400);

    // The packed texts belong in the target's ZYR folder.
    fs::copy_file(pkg_ / "PRB/PRBTEXTS.PAK", drive_ / "ZYR/PRBTEXTS.PAK");
    // The target is the bare drive, yet the texts are looked for in ZYR, so the packed names must
    // carry that folder themselves.
    const auto unpacked = RunProgram(KQZ_UNPACK, {"C:\\ZYR\\PRBTEXTS.PAK", "C:"});
    EXPECT_EQ(unpacked.status, 0) << unpacked.out;
    for (const char *name : {"MSGLOGF", "PRBDF", "SYSLOGPM", "PRBCONS"})
        EXPECT_EQ(Slurp(drive_ / "ZYR" / (std::string(name) + ".TXT")),
                  Slurp(fs::path(KQZ_TEXTS) / (std::string(name) + ".TXT")))
            << name;
}

TEST_F(ToolPkg, TheDefaultLevelAndWrongArguments)
{
    ASSERT_EQ(Make({pkg_.string()}).status, 0);
    sl::Level level;
    ASSERT_EQ(sl::ReadFile((pkg_ / "SYSLEVEM.PRB").c_str(), level, nullptr), sl::ReadStatus::Ok);
    // Without a second argument the package gets service level 300.
    EXPECT_EQ(sl::CsdNumber(level.currentCsd), 300);
    // No arguments, a number with a letter, a number of six digits and one argument too many must
    // all fail.
    for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
             {}, {(root_ / "P2").string(), "x30"}, {(root_ / "P3").string(), "123456"}, {"a", "1", "2"}})
        EXPECT_NE(Make(args).status, 0) << (args.empty() ? "" : args.back());
    // A refused number must not leave a package folder behind.
    EXPECT_FALSE(fs::exists(root_ / "P2"));
    EXPECT_FALSE(fs::exists(root_ / "P3"));
}
