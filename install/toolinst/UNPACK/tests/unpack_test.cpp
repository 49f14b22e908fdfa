// UNPACK as a process on a root of its own: what it writes where, what it
// prints for a caller to read, and the packed files it refuses whole.
#include "kqz/packfile.h"
#include "tooltest.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;
namespace pk = kqz::pack;

namespace {

using kqz::tooltest::Ran;
using kqz::tooltest::Slurp;

Ran RunUnpack(const std::vector<std::string> &args)
{
    return kqz::tooltest::RunProgram(KQZ_UNPACK, args);
}

// Every path below a folder, links not followed.
std::set<std::string> Listing(const fs::path &dir)
{
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it)
        names.insert(fs::relative(it->path(), dir).string());
    return names;
}

pk::Entry File(std::string name, std::string data, bool exec = false)
{
    pk::Entry e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.executable = exec;
    return e;
}

class Unpack : public kqz::tooltest::ToolRoot {
protected:
    void SetUp() override
    {
        ToolRoot::SetUp();
        fs::create_directories(root_ / "OUTSIDE");
    }
    // A packed file in the drive's ZYR folder; its drive path.
    std::string Pack(const std::vector<pk::Entry> &entries, const char *name = "TEXTS.PAK")
    {
        std::string why;
        EXPECT_TRUE(pk::WritePackFile((drive_ / "ZYR" / name).string(), entries, why)) << why;
        return std::string("C:\\ZYR\\") + name;
    }
};

} // namespace

TEST_F(Unpack, ExpandsEveryFileOwnerOnlyWithOneLineEach)
{
    const std::string packed = Pack({File("ZYR/MSGLOGF.TXT", "message log\n"), File("ZYR/SYSTEM/PRB/DUMP.TXT", "dump"),
                                     File("ZYR/RUN", "#!/bin/sh\n", true)});
    const Ran r = RunUnpack({packed, "C:"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "  C:\\ZYR\\MSGLOGF.TXT\n  C:\\ZYR\\SYSTEM\\PRB\\DUMP.TXT\n  C:\\ZYR\\RUN\n");
    EXPECT_EQ(Slurp(drive_ / "ZYR/MSGLOGF.TXT"), "message log\n");
    EXPECT_EQ(Slurp(drive_ / "ZYR/SYSTEM/PRB/DUMP.TXT"), "dump");
    struct {
        const char *path;
        fs::perms perms;
    } modes[] = {
        {"ZYR/MSGLOGF.TXT", fs::perms::owner_read | fs::perms::owner_write},
        {"ZYR/RUN", fs::perms::owner_all},
        {"ZYR/SYSTEM", fs::perms::owner_all},
        {"ZYR/SYSTEM/PRB", fs::perms::owner_all},
    };
    for (const auto &m : modes)
        EXPECT_EQ(fs::status(drive_ / m.path).permissions(), m.perms) << m.path;
}

TEST_F(Unpack, ReplacesAnExistingFileWhole)
{
    std::ofstream(drive_ / "ZYR/MSGLOGF.TXT") << "an older and much longer text than the new one";
    fs::permissions(drive_ / "ZYR/MSGLOGF.TXT", fs::perms::all);
    const Ran r = RunUnpack({Pack({File("ZYR/MSGLOGF.TXT", "new")}), "C:"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Slurp(drive_ / "ZYR/MSGLOGF.TXT"), "new");
    EXPECT_EQ(fs::status(drive_ / "ZYR/MSGLOGF.TXT").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

// A packed file with one bad entry among good ones writes nothing at all,
// whichever place the bad entry has.
TEST_F(Unpack, RefusesAPackedFileWithABadEntryAndWritesNothingOfIt)
{
    pk::Entry link;
    link.name = "ZYR/LINK";
    link.kind = pk::Kind::Link;
    link.linkTarget = "/etc";
    pk::Entry hard = link;
    hard.name = "ZYR/HARD";
    hard.hardLink = true;
    hard.linkTarget = "ZYR/GOOD.TXT";
    pk::Entry fifo;
    fifo.name = "ZYR/FIFO";
    fifo.kind = pk::Kind::Other;
    struct Case {
        const char *what;
        pk::Entry bad;
        const char *target;
    } cases[] = {
        {"absolute", File("/tmp/kqzunpack-escape", "x"), "C:"},
        {"through ..", File("ZYR/../../../OUTSIDE/x", "x"), "C:"},
        {"symbolic link", link, "C:"},
        {"hard link", hard, "C:"},
        {"FIFO", fifo, "C:"},
        {"outside the target folder", File("OTHER/x", "x"), "C:\\ZYR"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string packed = Pack({File("ZYR/GOOD.TXT", "good"), c.bad, File("ZYR/LATER.TXT", "later")});
        const std::set<std::string> before = Listing(root_);
        const Ran r = RunUnpack({packed, c.target});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.out.find("refused, nothing written"), std::string::npos) << r.out;
        EXPECT_EQ(Listing(root_), before);
    }
    EXPECT_FALSE(fs::exists("/tmp/kqzunpack-escape"));
}

// The retry a caller makes after a file was reported: the file's folder as
// target and its name; no other file is touched.
TEST_F(Unpack, ExpandsOneNamedFileOfTheTargetFolder)
{
    const std::string packed = Pack({File("ZYR/A.TXT", "a"), File("ZYR/B.TXT", "b"), File("ZYR/SUB/B.TXT", "sub b")});
    Ran r = RunUnpack({packed, "C:\\ZYR", "/n:B.TXT"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "  C:\\ZYR\\B.TXT\n");
    EXPECT_FALSE(fs::exists(drive_ / "ZYR/A.TXT"));
    EXPECT_FALSE(fs::exists(drive_ / "ZYR/SUB"));
    r = RunUnpack({packed, "C:\\ZYR", "/n:NONE.TXT"});
    EXPECT_NE(r.status, 0);
}

// A running program cannot be written over: its line is followed by the
// system's code of a file in use, the other files are expanded, and the
// exit code says so.
TEST_F(Unpack, AFileInUseIsReportedWithSys0032AfterItsLine)
{
    const fs::path program = drive_ / "ZYR/PRBCONS";
    fs::copy_file("/bin/sleep", program);
    pid_t pid = -1;
    std::string path = program.string(), arg = "30";
    char *argv[] = {path.data(), arg.data(), nullptr};
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ), 0);
    // The program is in use once it runs as that file: wait for the exec.
    for (int i = 0; i < 10000; ++i) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == program)
            break;
        usleep(1000);
    }
    const std::string packed = Pack({File("ZYR/PRBCONS", "new program", true), File("ZYR/AFTER.TXT", "after")});
    const Ran r = RunUnpack({packed, "C:"});
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(r.status, 32);
    EXPECT_EQ(r.out.rfind("  C:\\ZYR\\PRBCONS\nSYS0032", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("  C:\\ZYR\\AFTER.TXT\n"), std::string::npos);
    EXPECT_EQ(Slurp(drive_ / "ZYR/AFTER.TXT"), "after");
}

// Links already in the target are never followed out of it, and a file
// that shares its data with a file elsewhere is replaced, not written through.
TEST_F(Unpack, NeverWritesOutsideThroughLinksInTheTarget)
{
    fs::create_directory_symlink(root_ / "OUTSIDE", drive_ / "ZYR/SYSTEM");
    std::ofstream(root_ / "OUTSIDE/SHARED.TXT") << "outside";
    fs::create_hard_link(root_ / "OUTSIDE/SHARED.TXT", drive_ / "ZYR/SHARED.TXT");
    fs::create_symlink(root_ / "OUTSIDE/SHARED.TXT", drive_ / "ZYR/SOFT.TXT");
    const Ran r = RunUnpack(
        {Pack({File("ZYR/SYSTEM/X.TXT", "x"), File("ZYR/SHARED.TXT", "new"), File("ZYR/SOFT.TXT", "new")}), "C:"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.out.find("  C:\\ZYR\\SYSTEM\\X.TXT\nSYS0005"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  C:\\ZYR\\SOFT.TXT\nSYS0005"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(root_ / "OUTSIDE/SHARED.TXT"), "outside");
    EXPECT_EQ(Slurp(drive_ / "ZYR/SHARED.TXT"), "new");
    EXPECT_FALSE(fs::exists(root_ / "OUTSIDE/X.TXT"));
}

TEST_F(Unpack, BadArgumentsAndMissingPlaces)
{
    const std::string packed = Pack({File("ZYR/A.TXT", "a")});
    struct Case {
        const char *what;
        std::vector<std::string> args;
    } cases[] = {
        {"no target", {packed}},
        {"bad target", {packed, "ZYR"}},
        {"bad option", {packed, "C:", "/x:A.TXT"}},
        {"name with a folder", {packed, "C:", "/n:ZYR\\A.TXT"}},
        {"missing packed file", {"C:\\ZYR\\NONE.PAK", "C:"}},
        {"missing target folder", {packed, "C:\\NOWHERE"}},
        {"drive not there", {packed, "Q:"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(RunUnpack(c.args).status, 0);
    }
    EXPECT_FALSE(fs::exists(drive_ / "ZYR/A.TXT"));
    // Not a packed file at all.
    std::ofstream(drive_ / "ZYR/JUNK.PAK") << "this is no archive";
    const Ran r = RunUnpack({"C:\\ZYR\\JUNK.PAK", "C:"});
    EXPECT_EQ(r.status, 13) << r.out;
}
