// KLVOINST installing and updating the tool's package (made by
// scripts/toolpkg from the build) on fresh roots: what lands where, the
// version decision between the installed and the new level, and a Ctrl+C
// while the files are copied.
#include "freshroot.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sr = kqz::sealedrun;
using klvoinst_test::FileBytes;
using klvoinst_test::Outcome;
using klvoinst_test::WriteFile;
using klvoinst_test::WriteLevel;

// The user profile of a workstation: a one-time load list without the tool.
constexpr const char *kUserProfile = "[SYS_DLLS]\r\nLoadOneTime=KQZSTART\r\n";

// The package at service levels 300 and 400, made once for the suite.
class Install : public klvoinst_test::FreshRoot {
protected:
    static void SetUpTestSuite()
    {
        char tmpl[] = "/tmp/klvoinst-pkg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        packages_ = new fs::path(tmpl);
        for (const char *csd : {"300", "400"}) {
            sr::OutsideFolders outside;
            sr::Launch make;
            make.program = "/bin/bash";
            make.args = {KQZ_SOURCE_DIR "/scripts/toolpkg", (*packages_ / csd).string(), csd};
            // The script's scratch folder lies with the packages too.
            fs::create_directories(*packages_ / "tmp");
            make.env = {{"KQZ_BUILD_DIR", KQZ_BINARY_DIR},
                        {"KQZ_TOOLPKG_NOBUILD", "1"},
                        {"TMPDIR", (*packages_ / "tmp").string()}};
            make.writable = {*packages_};
            ASSERT_EQ(sr::RunToEnd(make, outside), 0) << "scripts/toolpkg " << csd;
        }
    }
    static void TearDownTestSuite()
    {
        std::error_code ec;
        fs::remove_all(*packages_, ec);
        delete packages_;
    }
    void SetUp() override
    {
        FreshRoot::SetUp();
        WriteFile(root_ / "ZYR.INI", kUserProfile);
        UsePackage("300");
    }

    // The package of a service level as D:\PKG.
    void UsePackage(const char *csd)
    {
        fs::remove_all(root_ / "DRIVES/D/PKG");
        fs::copy(*packages_ / csd, root_ / "DRIVES/D/PKG", fs::copy_options::recursive);
    }
    fs::path Drive(const char *rest) const { return root_ / "DRIVES/C" / rest; }
    std::string UserProfile() const { return FileBytes(root_ / "ZYR.INI"); }

    static fs::path *packages_;
};

fs::path *Install::packages_ = nullptr;

TEST_F(Install, FreshInstallPutsEveryPieceInItsPlace)
{
    Outcome o = Run({"/S:D:\\PKG", "/TU:C", "/INSTALL", "/L1:D:\\R.LOG"});
    EXPECT_NE(o.out.find("Installing files to C:\\ZYR.\r\n"), std::string::npos) << o.out << o.err;
    EXPECT_NE(o.out.find("\r\nKelvo was installed successfully.\r\nKLVOINST ended without errors.\r\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("has been saved as C:\\CONFIG.PRB."), std::string::npos);
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0xFE00");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");

    // The tool's files, the formatters' texts out of the packed file, and
    // no packed file itself.
    for (const char *file : {"ZYR/PRB", "ZYR/MSGLOGF", "ZYR/PRBCONS", "ZYR/PRBDF", "ZYR/SYSLOGPM", "ZYR/KQZPRBT.so",
                             "ZYR/KQZPRBT0.so", "ZYR/PRBFOLD.ICO", "ZYR/MSGLOGF.TXT", "ZYR/SYSLEVEL.PRB"}) {
        EXPECT_TRUE(fs::is_regular_file(Drive(file))) << file;
        EXPECT_EQ(fs::status(Drive(file)).permissions() & (fs::perms::group_write | fs::perms::others_write),
                  fs::perms::none)
            << file;
    }
    EXPECT_FALSE(fs::exists(Drive("ZYR/PRBTEXTS.PAK")));
    EXPECT_TRUE(fs::is_directory(Drive("ZYR/SYSTEM/PRB")));
    EXPECT_EQ(FileBytes(Drive("ZYR/SYSLEVEL.PRB")), FileBytes(root_ / "DRIVES/D/PKG/SYSLEVEM.PRB"));

    const std::string level = FileBytes(Drive("OKVLVL.INI"));
    for (const char *line : {"[OKV_FFDC]", "RELEASE=1", "VERSION=20", "CURRCSD=PR00300", "PATH=C:\\ZYR"})
        EXPECT_NE(level.find(line), std::string::npos) << line << "\n" << level;
    EXPECT_NE(UserProfile().find("LoadOneTime=KQZSTART PRBINIT"), std::string::npos) << UserProfile();
    EXPECT_NE(FileBytes(Drive("ZYR/PRB.INI")).find("SDP=C:\\ZYR\\SYSTEM\\PRB\\"), std::string::npos);
    const std::string startup = FileBytes(Drive("CONFIG.SYS"));
    EXPECT_NE(startup.find("RUN=C:\\ZYR\\PRB.EXE"), std::string::npos) << startup;
    EXPECT_EQ(FileBytes(Drive("CONFIG.PRB")), "REM start-up\r\n");
    EXPECT_TRUE(fs::exists(root_ / "DESKTOP/desktop-directories/WP_KELVO2.directory"));

    // Both logs end alike: the closing lines and the return code.
    for (const std::string &log : {LocalLog(), FileBytes(root_ / "DRIVES/D/R.LOG")})
        EXPECT_TRUE(log.ends_with("KLVOINST has ended.\r\nreturn code 0xFE00\r\n")) << log;
}

TEST_F(Install, SuccessCodeAndWhatAShellSees)
{
    struct Case {
        std::vector<std::string> words;
        const char *code;
    } cases[] = {
        {{"/S:D:\\PKG"}, "return code 0xFE00"}, // no mode and nothing installed: installs
        {{"/S:D:\\PKG", "/NOCIDRC"}, "return code 0x0000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.back());
        fs::remove_all(Drive("ZYR"));
        Outcome o = Run(c.words);
        EXPECT_NE(o.out.find("Kelvo was installed successfully."), std::string::npos) << o.out << o.err;
        EXPECT_EQ(o.ReturnCodeLine(), c.code);
        EXPECT_EQ(o.status, 0);
    }
}

// What the installed level (and the one-time load list) decides for a
// package of 1.20 with service level 300.
TEST_F(Install, VersionDecisionOverAnInstalledLevel)
{
    struct Case {
        const char *name;
        const char *version, *csd; // installed
        const char *loadOneTime;   // the user profile's list
        std::vector<std::string> words;
        bool fresh;     // message 51 and 34, else 154 and 58
        bool turnedOff; // the tool is turned off first
    } cases[] = {
        {"later CSD, allowed", "1.20", "PR00400", "KQZSTART", {"/CSD"}, false, false},
        {"later CSD, allowed in mode I", "1.20", "PR00400", "KQZSTART", {"/CSD", "/INSTALL"}, false, false},
        {"older version, no mode", "1.10", "PR00300", "KQZSTART", {}, true, true},
        {"older version, tool started", "1.10", "PR00300", "KQZSTART PRBINIT", {}, true, true},
        {"same level, tool pending", "1.20", "PR00300", "KQZSTART PRBINIT", {}, false, true},
        {"same level, tool not pending", "1.20", "PR00300", "KQZSTART", {}, false, false},
        {"later version with /VERSION", "1.30", "PR00300", "KQZSTART", {"/INSTALL", "/VERSION"}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Drive("ZYR"));
        WriteLevel(Drive("ZYR/SYSLEVEL.PRB"), c.version, c.csd);
        WriteFile(root_ / "ZYR.INI", std::string("[SYS_DLLS]\r\nLoadOneTime=") + c.loadOneTime + "\r\n");
        std::vector<std::string> words{"/S:D:\\PKG"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Outcome o = Run(words);
        EXPECT_EQ(o.ReturnCodeLine(), "return code 0xFE00") << o.out << o.err;
        const bool installing = o.out.find("Installing files to C:\\ZYR.") != std::string::npos;
        const bool updating = o.out.find("Updating files in C:\\ZYR.") != std::string::npos;
        EXPECT_EQ(installing, c.fresh) << o.out;
        EXPECT_EQ(updating, !c.fresh) << o.out;
        EXPECT_NE(o.out.find(c.fresh ? "Kelvo was installed successfully." : "Kelvo was modified successfully."),
                  std::string::npos)
            << o.out;
        const std::string local = LocalLog();
        EXPECT_EQ(o.out.find("Turning off PRB . . .") != std::string::npos, c.turnedOff) << o.out;
        EXPECT_EQ(local.find("\r\nPRB OFF\r\n") != std::string::npos, c.turnedOff) << local;
        // The level file records the new service level either way.
        EXPECT_NE(FileBytes(Drive("OKVLVL.INI")).find("CURRCSD=PR00300"), std::string::npos);
        fs::remove(LocalLogPath());
    }
}

TEST_F(Install, ASecondRunUpdatesAndRegistersTheToolOnce)
{
    ASSERT_EQ(Run({"/S:D:\\PKG", "/INSTALL"}).ReturnCodeLine(), "return code 0xFE00");
    UsePackage("400");
    Outcome o = Run({"/S:D:\\PKG", "/MODIFY"});
    EXPECT_NE(o.out.find("Updating files in C:\\ZYR."), std::string::npos) << o.out << o.err;
    EXPECT_NE(o.out.find("Turning off PRB . . ."), std::string::npos); // PRBINIT is pending since the install
    EXPECT_NE(o.out.find("Kelvo was modified successfully."), std::string::npos);
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0xFE00");
    EXPECT_NE(LocalLog().find("MKSYSLVL.EXE C:\\ZYR\\SYSLEVEL.PRB PR00400"), std::string::npos) << LocalLog();
    EXPECT_NE(FileBytes(Drive("OKVLVL.INI")).find("CURRCSD=PR00400"), std::string::npos);
    EXPECT_NE(UserProfile().find("LoadOneTime=KQZSTART PRBINIT\r\n"), std::string::npos) << UserProfile();
    // The tool was turned off before its files were replaced: the root's
    // module names the idle one.
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(root_ / "DLL/KQZPRBT.so", ec).filename(), "KQZPRBT0.so") << ec.message();
}

// Ctrl+C while the files are copied: the run is held inside the copy by a
// full standard output (a pipe the test filled after the first file's
// progress mark), the break is sent, and only then is the pipe drained. The
// copy's progress marks alone would overfill the pipe, so the run is inside
// the copy when it is held however late the test fills the pipe.
TEST_F(Install, CtrlCWhileCopyingEndsTheRunAndLeavesTheStartUpFile)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    fcntl(out[0], F_SETPIPE_SZ, 4096);
    const int pipeBytes = fcntl(out[0], F_GETPIPE_SZ);
    ASSERT_GT(pipeBytes, 0);
    const int kMarkBytes = 2; // a file's progress mark
    for (int i = 0; i < pipeBytes / kMarkBytes + 100; ++i)
        WriteFile(root_ / "DRIVES/D/PKG/PRB" / ("DATA" + std::to_string(i) + ".DAT"), std::string(512, 'd'));
    const std::string startupBefore = FileBytes(Drive("CONFIG.SYS"));

    sr::Launch launch;
    launch.program = KLVOINST_PATH;
    launch.args = {"/S:D:\\PKG", "/TU:C", "/INSTALL"};
    launch.env = {{"KQZROOT", root_.string()}, {"KQZ_TEST_CLOCK", klvoinst_test::kTestClock}};
    launch.unset = {"KQZ_RESULT_CHANNEL"};
    launch.stderrFile = root_ / "stderr.txt";
    launch.writable = {root_};
    launch.inChild = [&] {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
    };
    const sr::Snapshot before = outside_.Take();
    const pid_t pid = sr::Start(launch, outside_);
    ASSERT_GT(pid, 0);

    // Read up to the first progress mark of the copy.
    std::string seen;
    char c = 0;
    while (seen.find("Installing files to C:\\ZYR.") == std::string::npos || !seen.ends_with(". ")) {
        ASSERT_EQ(read(out[0], &c, 1), 1) << seen;
        seen += c;
    }
    // Fill the pipe: the run's next progress mark cannot be written. The test
    // writes through an opening of its own: the run's standard output shares
    // the test's end, and made non-blocking there the run's writes would fail
    // instead of waiting (its marks and its break message lost, the run not
    // held at all).
    const int fill = open(("/proc/self/fd/" + std::to_string(out[1])).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fill, 0);
    close(out[1]);
    const std::string filler(4096, '#');
    while (write(fill, filler.data(), filler.size()) > 0 || errno == EINTR) {
    }
    for (char one = '#'; write(fill, &one, 1) == 1;) {
    }
    close(fill);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    std::string rest;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        ASSERT_GT(n, 0);
        rest.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    const int status = sr::Wait(pid);
    EXPECT_EQ(sr::Differences(before, outside_.Take()), "");

    // After the filler: only the copy's progress marks, then the break.
    const std::string after = rest.substr(rest.find_last_of('#') + 1);
    const size_t brk = after.find("KLVOINST is ending, Ctrl+Break was detected.");
    ASSERT_NE(brk, std::string::npos) << after;
    EXPECT_EQ(after.substr(0, brk).find_first_not_of(". \r\n"), std::string::npos) << after;
    EXPECT_NE(after.find("return code 0x1604\r\n", brk), std::string::npos) << after;
    EXPECT_NE(status, 0);
    EXPECT_EQ(FileBytes(Drive("CONFIG.SYS")), startupBefore);
    EXPECT_FALSE(fs::exists(Drive("CONFIG.PRB")));
    EXPECT_NE(LocalLog().find("Ctrl+Break was detected."), std::string::npos);
}

// A failure of the copy ends the run with its mapped code, which a shell
// sees as a failure too; the start-up file is not reached.
TEST_F(Install, DiskFullWhileCopyingEnds0x1208)
{
    Outcome o = Run({"/S:D:\\PKG", "/INSTALL"}, {{"KQZFILEFAULTS", "DosCopy:C:\\ZYR\\MSGLOGF:ENOSPC"}});
    EXPECT_NE(o.err.find("KVI0033E: KLVOINST ended with errors.  The return code is 0x1208.\r\n"), std::string::npos)
        << o.err;
    EXPECT_NE(LocalLog().find("KVI0050E: An error occurred while copying the file D:\\PKG\\PRB\\MSGLOGF to C:\\ZYR."
                              "\r\nKVI0016E: Return code from DosCopy of D:\\PKG\\PRB\\MSGLOGF was SYS0112."
                              "\r\nSYS0112E:"),
              std::string::npos)
        << LocalLog();
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x1208");
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(FileBytes(Drive("CONFIG.SYS")), "REM start-up\r\n");
}

// A one-time load list with no room for the tool's name is left as it is,
// and the run says which profile and key stopped it.
TEST_F(Install, OneTimeLoadListWithoutRoomIsLeftAsItIs)
{
    const std::string full = std::string("[SYS_DLLS]\r\nLoadOneTime=") + std::string(1017, 'a') + "\r\n";
    WriteFile(root_ / "ZYR.INI", full);
    Outcome o = Run({"/S:D:\\PKG", "/INSTALL"});
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x1604");
    EXPECT_NE(o.err.find("KVI0169E: KLVOINST was unable to update ZYR.INI."), std::string::npos) << o.err;
    const std::string log = LocalLog();
    EXPECT_NE(log.find("ZYR.INI"), std::string::npos);
    EXPECT_NE(log.find("LoadOneTime"), std::string::npos) << log;
    EXPECT_EQ(UserProfile(), full);
}

// An installed level file that is not one (another signature, or larger than
// a level file can be) counts as none: the run installs afresh.
TEST_F(Install, AnInstalledLevelFileThatIsNoneCountsAsMissing)
{
    struct Case {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"another signature", std::string(200, 'x')},
        {"40 000 bytes", std::string(40000, '\xFF')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Drive("ZYR"));
        WriteFile(Drive("ZYR/SYSLEVEL.PRB"), c.bytes);
        Outcome o = Run({"/S:D:\\PKG"});
        EXPECT_NE(o.out.find("Installing files to C:\\ZYR."), std::string::npos) << o.out << o.err;
        EXPECT_NE(o.out.find("Kelvo was installed successfully."), std::string::npos);
        EXPECT_EQ(o.ReturnCodeLine(), "return code 0xFE00");
        EXPECT_EQ(FileBytes(Drive("ZYR/SYSLEVEL.PRB")), FileBytes(root_ / "DRIVES/D/PKG/SYSLEVEM.PRB"));
    }
}

} // namespace
