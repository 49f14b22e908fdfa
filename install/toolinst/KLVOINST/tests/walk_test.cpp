// The tool's installation walked as a person at a terminal would: on a root
// the installation's own installer made, KLVOINST installs the tool's
// package, PRB ON makes a failing program's problem report reach the root's
// first-failure log and MSGLOGF, a package of a later service level updates
// the tool (turned off first), and Ctrl+C while a run copies ends that run
// with the start-up file as it was. Every program runs sealed, under a
// pseudo-terminal of the test's own for the installer.
#include "freshroot.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace sr = kqz::sealedrun;
using klvoinst_test::FileBytes;
using klvoinst_test::WriteFile;

constexpr char kCtrlC = 0x03, kCtrlS = 0x13, kCtrlQ = 0x11;

// The installer's terminal: the test holds the master side.
class Terminal {
public:
    Terminal()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        slave_ = ptsname(master_);
    }
    ~Terminal()
    {
        if (master_ >= 0)
            close(master_);
    }
    bool Open() const { return !slave_.empty(); }

    // In the child: a session of its own whose controlling terminal is this one.
    std::function<void()> ChildSide() const
    {
        const std::string slave = slave_;
        return [slave] {
            setsid();
            const int fd = open(slave.c_str(), O_RDWR);
            if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0)
                _exit(sr::kNotStarted);
            for (int std : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
                dup2(fd, std);
            close(fd);
        };
    }

    void Key(char c) const { ASSERT_EQ(write(master_, &c, 1), 1); }

    // Reads what the screen shows until it holds text after from (line ends
    // as the program wrote them); false when the program ended first.
    bool ReadUntil(const std::string &text, size_t from = 0)
    {
        while (Shown().find(text, from) == std::string::npos)
            if (!ReadSome())
                return false;
        return true;
    }
    void ReadToEnd()
    {
        while (ReadSome()) {
        }
    }
    // The screen's text with the terminal's line ends back as written.
    std::string Shown() const
    {
        std::string s;
        for (size_t i = 0; i < raw_.size(); ++i)
            if (!(raw_[i] == '\r' && i + 1 < raw_.size() && raw_[i + 1] == '\r'))
                s += raw_[i];
        return s;
    }

private:
    bool ReadSome()
    {
        // A generous bound: the walk fails rather than waits for ever.
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0)
            return false;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0)
            return n < 0 && errno == EINTR; // EIO: every program of the terminal has ended
        raw_.append(buf, static_cast<size_t>(n));
        return true;
    }
    int master_ = -1;
    std::string slave_, raw_;
};

class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/klvoinst-walk-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        work_ = tmpl;
        root_ = work_ / "root";
        // The installation's installer lays out the root (its base alone,
        // unattended, with an installation key of the test's own).
        WriteFile(work_ / "INSTALL.KEY", "walk-key");
        WriteFile(work_ / "walk.rsp", "KQZKEYFILE=" + (work_ / "INSTALL.KEY").string() + "\n");
        for (const char *f : {"INSTALL.KEY", "walk.rsp"})
            fs::permissions(work_ / f, fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(Program(KQZ_IMAGE "/BIN/QJVINST",
                          {"/T=" + root_.string(), "/S:" KQZ_IMAGE, "/P=BASE", "/R:" + (work_ / "walk.rsp").string()}),
                  0);
        // What the workstation holds before the tool: its start-up file and
        // its user profile's one-time loads.
        WriteFile(Drive("CONFIG.SYS"), "REM the workstation's start-up\r\nRUN=C:\\ZYR\\SYSTEM\\OTHER.EXE\r\n");
        WriteFile(root_ / "ZYR.INI", "[SYS_DLLS]\r\nLoadOneTime=KQZSTART\r\n");
        // The tool's package at two service levels on drive D.
        fs::create_directories(work_ / "tmp");
        for (const char *csd : {"300", "400"})
            ASSERT_EQ(Program("/bin/bash",
                              {KQZ_SOURCE_DIR "/scripts/toolpkg",
                               (root_ / "DRIVES/D" / (std::string("PKG") + csd)).string(), csd},
                              {{"KQZ_BUILD_DIR", KQZ_BINARY_DIR},
                               {"KQZ_TOOLPKG_NOBUILD", "1"},
                               {"TMPDIR", (work_ / "tmp").string()}}),
                      0);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    fs::path Drive(const std::string &rest) const { return root_ / "DRIVES/C" / rest; }

    sr::Launch Launch(const std::string &program, const std::vector<std::string> &args,
                      std::vector<std::pair<std::string, std::string>> env = {})
    {
        sr::Launch l;
        l.program = program;
        l.args = args;
        l.env = {{"KQZROOT", root_.string()}, {"KQZ_TEST_CLOCK", klvoinst_test::kTestClock}};
        l.env.insert(l.env.end(), env.begin(), env.end());
        l.unset = {"KQZ_RESULT_CHANNEL", "KQZBOXANSWERS"};
        l.writable = {work_};
        return l;
    }

    // A program to its end, its output into out.
    int Program(const std::string &program, const std::vector<std::string> &args,
                std::vector<std::pair<std::string, std::string>> env = {}, std::string *out = nullptr)
    {
        const sr::Captured c = sr::RunCapturing(Launch(program, args, std::move(env)), outside_);
        EXPECT_EQ(c.outside, "") << program;
        if (out)
            *out = c.out;
        return c.status;
    }

    // KLVOINST started at the terminal; its pid.
    pid_t Installer(Terminal &terminal, const std::vector<std::string> &args)
    {
        sr::Launch l = Launch((root_ / "BIN/KLVOINST").string(), args);
        l.inChild = terminal.ChildSide();
        before_ = outside_.Take();
        return sr::Start(l, outside_);
    }
    int EndOf(pid_t pid)
    {
        const int status = sr::Wait(pid);
        EXPECT_EQ(sr::Differences(before_, outside_.Take()), "") << "written outside the root";
        return status;
    }

    fs::path work_, root_;
    sr::OutsideFolders outside_;
    sr::Snapshot before_;
};

TEST_F(Walk, ToolInstall)
{
    // 1. The install.
    {
        Terminal t;
        ASSERT_TRUE(t.Open());
        const pid_t pid = Installer(t, {"/S:D:\\PKG300", "/TU:C", "/INSTALL", "/L1:D:\\REMOTE.LOG"});
        ASSERT_GT(pid, 0);
        t.ReadToEnd();
        EXPECT_EQ(EndOf(pid), 0);
        const std::string shown = t.Shown();
        EXPECT_NE(shown.find("Installing files to C:\\ZYR."), std::string::npos) << shown;
        EXPECT_NE(shown.find("\r\nKelvo was installed successfully.\r\n"), std::string::npos) << shown;
        EXPECT_TRUE(shown.ends_with("return code 0xFE00\r\n")) << shown;
    }
    EXPECT_TRUE(fs::is_regular_file(Drive("ZYR/KQZPRBT.so")));
    EXPECT_TRUE(fs::is_regular_file(Drive("ZYR/MSGLOGF.TXT"))); // unpacked
    EXPECT_NE(FileBytes(Drive("OKVLVL.INI")).find("CURRCSD=PR00300"), std::string::npos);
    EXPECT_NE(FileBytes(root_ / "ZYR.INI").find("LoadOneTime=KQZSTART PRBINIT"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(Drive("ZYR/PRB.INI")));
    const std::string startup = FileBytes(Drive("CONFIG.SYS"));
    EXPECT_LT(startup.find("RUN=C:\\ZYR\\PRB.EXE"), startup.find("RUN=C:\\ZYR\\SYSTEM\\OTHER.EXE")) << startup;
    EXPECT_TRUE(fs::exists(root_ / "DESKTOP/desktop-directories/WP_KELVO2.directory"));
    EXPECT_TRUE(FileBytes(root_ / "DRIVES/D/REMOTE.LOG").ends_with("return code 0xFE00\r\n"));

    // 2. The tool turned on: a failing program's problem report is filed.
    ASSERT_EQ(Program(Drive("ZYR/PRB").string(), {"ON"}), 0);
    EXPECT_NE(Program((root_ / "BIN/KQZOUTDB").string(), {"NODB", "runstats"}), 0);
    EXPECT_NE(FileBytes(root_ / "LOG/KQZFFLOG.LOG").find("|KQZUTDBX|"), std::string::npos);
    std::string formatted;
    ASSERT_EQ(Program(Drive("ZYR/MSGLOGF").string(), {}, {}, &formatted), 0);
    EXPECT_NE(formatted.find("KQZUTDBX"), std::string::npos) << formatted;

    // 3. The update to a later service level turns the tool off first.
    {
        Terminal t;
        const pid_t pid = Installer(t, {"/S:D:\\PKG400", "/TU:C", "/MODIFY", "/L1:D:\\REMOTE.LOG"});
        ASSERT_GT(pid, 0);
        t.ReadToEnd();
        EXPECT_EQ(EndOf(pid), 0);
        const std::string shown = t.Shown();
        const size_t off = shown.find("Turning off PRB . . .");
        EXPECT_NE(off, std::string::npos) << shown;
        EXPECT_LT(off, shown.find("Updating files in C:\\ZYR.")) << shown;
        EXPECT_NE(shown.find("\r\nKelvo was modified successfully.\r\n"), std::string::npos) << shown;
        EXPECT_TRUE(shown.ends_with("return code 0xFE00\r\n")) << shown;
    }
    EXPECT_NE(FileBytes(Drive("OKVLVL.INI")).find("CURRCSD=PR00400"), std::string::npos);
    EXPECT_EQ(fs::read_symlink(root_ / "DLL/KQZPRBT.so").filename(), "KQZPRBT0.so");

    // 4. Ctrl+C while a run copies: the screen is held (Ctrl+S) on the
    // copy's first progress mark, the break typed, the screen let go.
    for (int i = 0; i < 400; ++i)
        WriteFile(root_ / "DRIVES/D/PKG400/PRB" / ("DATA" + std::to_string(i) + ".DAT"), std::string(256, 'd'));
    const std::string startupBefore = FileBytes(Drive("CONFIG.SYS"));
    {
        Terminal t;
        const pid_t pid = Installer(t, {"/S:D:\\PKG400", "/TU:C", "/INSTALL"});
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(t.ReadUntil("Updating files in C:\\ZYR."));
        const size_t copying = t.Shown().size();
        ASSERT_TRUE(t.ReadUntil(". ", copying));
        t.Key(kCtrlS);
        t.Key(kCtrlC);
        t.Key(kCtrlQ);
        t.ReadToEnd();
        EXPECT_NE(EndOf(pid), 0);
        const std::string shown = t.Shown();
        const size_t brk = shown.find("KLVOINST is ending, Ctrl+Break was detected.", copying);
        ASSERT_NE(brk, std::string::npos) << shown;
        // Nothing but the copy's progress before the break, once ^C echoed.
        std::string between = shown.substr(copying, brk - copying);
        if (size_t echo = between.find("^C"); echo != std::string::npos)
            between.erase(echo, 2);
        EXPECT_EQ(between.find_first_not_of(". \r\n"), std::string::npos) << between;
        EXPECT_TRUE(shown.ends_with("return code 0x1604\r\n")) << shown;
    }
    EXPECT_EQ(FileBytes(Drive("CONFIG.SYS")), startupBefore);
}

} // namespace
