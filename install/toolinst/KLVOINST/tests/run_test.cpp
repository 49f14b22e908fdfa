// KLVOINST run as a process on a fresh root of its own: the command line,
// the logs and their lines, the checks and the return codes it ends with.
// The steps that copy and register are not reached by these runs: each ends
// at its check, before the target is changed.
#include <gtest/gtest.h>

#include <kqz/syslevel.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int status = -1; // what a shell sees
    std::string out, err;
    std::string ReturnCodeLine() const
    {
        size_t at = out.rfind("return code 0x");
        return at == std::string::npos ? std::string() : out.substr(at, 18);
    }
};

// A root with drive C (holding CONFIG.SYS unless told otherwise) and a
// package folder on drive D.
class FreshRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/klvoinst-run-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "DRIVES/C");
        fs::create_directories(root_ / "DRIVES/D/PKG/PRB");
        std::ofstream(root_ / "DRIVES/C/CONFIG.SYS") << "REM start-up\r\n";
    }
    void TearDown() override { fs::remove_all(root_); }

    Outcome Run(const std::vector<std::string> &words)
    {
        const fs::path outFile = root_ / "stdout.txt", errFile = root_ / "stderr.txt";
        pid_t pid = fork();
        if (pid == 0) {
            int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(e, 2);
            setenv("KQZROOT", root_.c_str(), 1);
            setenv("KQZ_TEST_CLOCK", "2024-03-04 09:05:07", 1);
            unsetenv("KQZ_RESULT_CHANNEL");
            std::vector<char *> argv{const_cast<char *>(KLVOINST_PATH)};
            for (const std::string &w : words)
                argv.push_back(const_cast<char *>(w.c_str()));
            argv.push_back(nullptr);
            execv(KLVOINST_PATH, argv.data());
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
        Outcome o;
        o.status = WIFEXITED(st) ? WEXITSTATUS(st) : 256;
        o.out = Slurp(outFile);
        o.err = Slurp(errFile);
        return o;
    }

    std::string LocalLog() { return Slurp(root_ / "DRIVES/C/ZYR/INSTALL/KLVOINST.LOG"); }

    fs::path root_;
};

TEST_F(FreshRoot, NoArgumentsShowUsageAndEndAsWrongInvocation)
{
    Outcome o = Run({});
    EXPECT_NE(o.out.find("KLVOINST installs Kelvo on the target workstation.\r\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("[/NOCIDRC]"), std::string::npos);
    EXPECT_EQ(o.out.find("/TU:"), std::string::npos); // not shown by the usage
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x1600");
    EXPECT_NE(o.status, 0); // the low 8 bits of 0x1600 are 0: a shell must still see failure
}

TEST_F(FreshRoot, InvocationErrorsGiveTheirMessagesAnd0x1600)
{
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> shown; // in standard error, in this order
    } cases[] = {
        {{"/S", "/INSTALL"},
         {"KVI0001E: KLVOINST was started with unsupported parameters.",
          "KVI0002E: The following parameters were not valid: /S "}},
        {{"/S:A:\\", "/S:B:\\"}, {"KVI0005E:", "The following parameters were duplicated: /S: "}},
        {{"/MT:1", "/MT:2", "/MT:3"}, {"were duplicated: /MT: /MT: \r\n"}},
        {{"/INSTALL", "/MODIFY", "/DEFAULT"},
         {"KVI0039E: KLVOINST cannot be started with the parameters\r\n/INSTALL, /MODIFY and /DEFAULT on"}},
        {{"/INSTALL", "/DEFAULT"}, {"parameters\r\n/INSTALL and /DEFAULT on the command line"}},
        {{"/TU:d:\\x"},
         {"KVI0036E: An error occurred while validating /TU:d:\\x.", "KVI0040E: A valid drive "
                                                                     "indicator must follow /TU:."}},
        {{"/TU:1"}, {"KVI0040E:"}},
        {{"/ROUT:2"}, {"KVI0126E: The possible values for /ROUT: are 0, 1, 20, 21 and 3."}},
        {{"/ROUT:30"}, {"KVI0126E:"}},
        {{"/MT:"}, {"KVI0078E: A value was not specified for the /MT: parameter."}},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const std::string &w : c.words)
            joined += w + " ";
        SCOPED_TRACE(joined);
        Outcome o = Run(c.words);
        size_t at = 0;
        for (const std::string &s : c.shown) {
            at = o.err.find(s, at);
            EXPECT_NE(at, std::string::npos) << s << "\n" << o.err;
        }
        EXPECT_EQ(o.ReturnCodeLine(), "return code 0x1600");
        EXPECT_NE(o.err.find("KVI0033E: KLVOINST ended with errors.  The return code is 0x1600."), std::string::npos);
        EXPECT_NE(o.status, 0);
    }
}

TEST_F(FreshRoot, MessageThirtyNineIsShownOnce)
{
    Outcome o = Run({"/INSTALL", "/MODIFY", "/DEFAULT"});
    const std::string m = "KVI0039E";
    size_t first = o.err.find(m);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(o.err.find(m, first + 1), std::string::npos);
}

TEST_F(FreshRoot, TargetDriveWithoutStartUpFileEndsWithMissingFile)
{
    fs::remove(root_ / "DRIVES/C/CONFIG.SYS");
    Outcome o = Run({"/S:D:\\PKG", "/INSTALL"});
    EXPECT_NE(o.err.find("KVI0013E: The file C:\\CONFIG.SYS was not found."), std::string::npos) << o.err;
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0800");
    EXPECT_NE(o.status, 0);
}

TEST_F(FreshRoot, RemoteLogInAMissingFolder)
{
    Outcome o = Run({"/S:D:\\PKG", "/L1:D:\\NOWHERE\\R.LOG"});
    EXPECT_NE(o.err.find("KVI0035E: The log file /L1:D:\\NOWHERE\\R.LOG cannot be opened."), std::string::npos)
        << o.err;
    // Message 16 goes to the logs only, and neither log is usable yet.
    EXPECT_EQ(o.err.find("KVI0016E"), std::string::npos);
    EXPECT_NE(o.err.find("SYS0003E:"), std::string::npos); // the system's text follows
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0812");
}

TEST_F(FreshRoot, LogsBeginWithOneLineFeedAndAreOnlyAppendedTo)
{
    Outcome first = Run({"/S:D:\\PKG", "/TU:C", "/L1:D:\\R.LOG", "/ROUT:2"});
    std::string remote = Slurp(root_ / "DRIVES/D/R.LOG");
    ASSERT_FALSE(remote.empty());
    EXPECT_EQ(remote.substr(0, 3), "\n\r\n");
    EXPECT_NE(remote.find("\r\n[Mon Mar  4 09:05:07] KLVOINST has started.\r\n"), std::string::npos) << remote;
    EXPECT_TRUE(remote.ends_with("return code 0x1600\r\n")) << remote;

    Outcome second = Run({"/S:D:\\PKG", "/TU:C", "/L1:D:\\R.LOG", "/ROUT:2"});
    std::string again = Slurp(root_ / "DRIVES/D/R.LOG");
    EXPECT_EQ(again.substr(0, remote.size()), remote);
    EXPECT_EQ(again.substr(remote.size(), 2), "\r\n"); // no second line feed of a new file
}

TEST_F(FreshRoot, TargetAtOrBelowTheSourceOnlyInModeInstall)
{
    fs::create_directories(root_ / "DRIVES/C/ZYR");
    struct Case {
        std::vector<std::string> words;
        bool refused;
    } cases[] = {
        {{"/S:C:\\ZYR", "/INSTALL"}, true},
        {{"/S:C:\\", "/INSTALL"}, true},
        {{"/S:C:\\ZYR", "/MODIFY"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        Outcome o = Run(c.words);
        const bool shown = o.err.find("KVI0141E: The target path, C:\\ZYR, cannot be the same as") != std::string::npos;
        EXPECT_EQ(shown, c.refused) << o.err;
        if (c.refused) {
            EXPECT_EQ(o.ReturnCodeLine(), "return code 0x1600");
        }
    }
}

TEST_F(FreshRoot, MissingPackageLevelFileEndsWithMissingFile)
{
    Outcome o = Run({"/S:D:\\PKG", "/INSTALL"});
    EXPECT_NE(o.err.find("KVI0013E: The file D:\\PKG\\SYSLEVEM.PRB was not found."), std::string::npos) << o.err;
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0800");
    std::string local = LocalLog();
    EXPECT_NE(local.find("[Mon Mar  4 09:05:07] KLVOINST has started."), std::string::npos) << local;
    EXPECT_TRUE(local.ends_with("return code 0x0800\r\n"));
}

void WriteLevel(const fs::path &p, const char *version, const char *csd)
{
    kqz::syslevel::Level level;
    ASSERT_TRUE(kqz::syslevel::ParseVersionText(version, level));
    level.currentCsd = csd;
    level.title = "Kelvo";
    level.component = "KLV000001";
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kqz::syslevel::Encode(level, bytes));
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(FreshRoot, RefusalsByRuleEndAsSuccessWithoutSuccessMessages)
{
    struct Case {
        const char *installed, *installedCsd, *fresh, *freshCsd;
        std::vector<std::string> words;
        std::vector<std::string> shown;
        const char *code;
        int status;
    } cases[] = {
        {"1.20",
         "XR00400",
         "1.20",
         "XR00300",
         {},
         {"KVI0073W: A later version of Kelvo", "the /CSD parameter"},
         "return code 0xFE00",
         0},
        {"1.20", "XR00400", "1.20", "XR00300", {"/NOCIDRC"}, {"KVI0073W:"}, "return code 0x0000", 0},
        {"1.30",
         "XR00300",
         "1.20",
         "XR00300",
         {"/INSTALL"},
         {"KVI0073W:", "the /VERSION parameter"},
         "return code 0xFE00",
         0},
        {"1.10",
         "XR00300",
         "1.20",
         "XR00300",
         {"/MODIFY"},
         {"KVI0181E: A different version of Kelvo", "with the /INSTALL or /DEFAULT parameter"},
         "return code 0x0816",
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " over " + c.fresh);
        WriteLevel(root_ / "DRIVES/C/ZYR/SYSLEVEL.PRB", c.installed, c.installedCsd);
        WriteLevel(root_ / "DRIVES/D/PKG/SYSLEVEM.PRB", c.fresh, c.freshCsd);
        std::vector<std::string> words{"/S:D:\\PKG"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Outcome o = Run(words);
        const std::string all = o.out + o.err; // warnings and errors on stderr, the rest on stdout
        for (const std::string &s : c.shown)
            EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
        EXPECT_EQ(all.find("successfully"), std::string::npos);
        EXPECT_EQ(o.ReturnCodeLine(), c.code);
        if (c.status == 0) {
            EXPECT_EQ(o.status, 0); // a shell sees success for 0xFE00
        } else {
            EXPECT_NE(o.status, 0);
        }
    }
}

} // namespace
