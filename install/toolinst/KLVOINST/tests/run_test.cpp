// KLVOINST run as a process on a fresh root of its own: the command line,
// the logs and their lines, the checks and the return codes it ends with.
// The steps that copy and register are not reached by these runs: each ends
// at its check, before the target is changed.
#include "freshroot.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using klvoinst_test::FileBytes;
using klvoinst_test::FreshRoot;
using klvoinst_test::Outcome;
using klvoinst_test::WriteLevel;

TEST_F(FreshRoot, NoArgumentsShowUsageAndEndAsWrongInvocation)
{
    const std::vector<std::string> lines[] = {{}, {"?"}, {"?help", "/INSTALL"}};
    for (const std::vector<std::string> &words : lines) {
        SCOPED_TRACE(words.empty() ? "no words" : words[0]);
        Outcome o = Run(words);
        EXPECT_NE(o.out.find("KLVOINST installs Kelvo on the target workstation.\r\n"), std::string::npos) << o.out;
        EXPECT_NE(o.out.find("[/NOCIDRC]"), std::string::npos);
        EXPECT_EQ(o.out.find("/TU:"), std::string::npos); // not shown by the usage
        EXPECT_EQ(o.ReturnCodeLine(), "return code 0x1600");
        EXPECT_NE(o.status, 0); // the low 8 bits of 0x1600 are 0: a shell must still see failure
    }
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
    Outcome o = Run({"/S:D:\\PKG", "/l1:D:\\NOWHERE\\R.LOG"});
    EXPECT_NE(o.err.find("KVI0035E: The log file /l1:D:\\NOWHERE\\R.LOG cannot be opened."), std::string::npos)
        << o.err;
    // Message 16 is meant for the logs; with neither log usable yet it reaches
    // standard output rather than nobody.
    EXPECT_NE(o.out.find("KVI0016E: Return code from DosOpen of D:\\NOWHERE\\R.LOG was SYS0003."), std::string::npos)
        << o.out;
    EXPECT_NE(o.err.find("SYS0003E:"), std::string::npos); // the system's text follows
    EXPECT_LT(o.err.find("KVI0035E"), o.err.find("SYS0003E:"));
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0812");
    EXPECT_NE(o.status, 0);
    EXPECT_FALSE(fs::exists(root_ / "DRIVES/D/NOWHERE"));
}

TEST_F(FreshRoot, LogsBeginWithOneLineFeedAndAreOnlyAppendedTo)
{
    Outcome first = Run({"/S:D:\\PKG", "/TU:C", "/L1:D:\\R.LOG", "/ROUT:2"});
    std::string remote = FileBytes(root_ / "DRIVES/D/R.LOG");
    ASSERT_FALSE(remote.empty());
    EXPECT_EQ(remote.substr(0, 3), "\n\r\n");
    EXPECT_NE(remote.find("\r\n[Mon Mar  4 09:05:07] KLVOINST has started.\r\n"), std::string::npos) << remote;
    EXPECT_TRUE(remote.ends_with("return code 0x1600\r\n")) << remote;

    Outcome second = Run({"/S:D:\\PKG", "/TU:C", "/L1:D:\\R.LOG", "/ROUT:2"});
    std::string again = FileBytes(root_ / "DRIVES/D/R.LOG");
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
        {{"/S:C:\\ZYR", "/i"}, true}, // an abbreviated switch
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

TEST_F(FreshRoot, SourceValueKeepsItsCaseAndTheSourceFolderIsUpperCase)
{
    struct Case {
        const char *word;
        const char *shown; // in standard error
        const char *code;
    } cases[] = {
        {"/s:d:\\pkg", "KVI0013E: The file D:\\PKG\\SYSLEVEM.PRB was not found.", "return code 0x0800"},
        {"/s:d:\\nope", "KVI0036E: An error occurred while validating /s:d:\\nope.", "return code 0x0812"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Outcome o = Run({c.word, "/INSTALL"});
        EXPECT_NE(o.err.find(c.shown), std::string::npos) << o.err;
        EXPECT_EQ(o.ReturnCodeLine(), c.code);
    }
}

// A CD drive is asked as any fixed drive is: "/S:E:" validates E: and the
// source is E:'s current folder, its root at the start of a process.
TEST_F(FreshRoot, SourceOnACdDriveUsesItsCurrentFolder)
{
    DriveTable("E CD DRIVES/E\n");
    fs::create_directories(root_ / "DRIVES/E/PRB");
    Outcome o = Run({"/S:E:", "/TU:C", "/INSTALL"});
    EXPECT_EQ(o.err.find("KVI0036E"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("KVI0013E: The file E:\\SYSLEVEM.PRB was not found."), std::string::npos) << o.err;
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0800");
}

// A source folder on a removable drive is not entered while the command line
// is checked (the medium may still change before the copy); the same folder
// on a fixed drive is, and its absence ends the checks.
TEST_F(FreshRoot, SourceOnARemovableDriveIsNotEnteredBeforeTheCopy)
{
    DriveTable("A REMOVABLE DRIVES/A\n");
    fs::create_directories(root_ / "DRIVES/A");
    struct Case {
        const char *word;
        bool validated;
        const char *shown;
        const char *code;
    } cases[] = {
        {"/S:A:\\NOPE", true, "KVI0013E: The file A:\\NOPE\\SYSLEVEM.PRB was not found.", "return code 0x0800"},
        {"/S:D:\\NOPE", false, "KVI0036E: An error occurred while validating /S:D:\\NOPE.", "return code 0x0812"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        fs::remove(LocalLogPath());
        Outcome o = Run({c.word, "/INSTALL"});
        EXPECT_NE(o.err.find(c.shown), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find("KVI0036E") == std::string::npos, c.validated) << o.err;
        EXPECT_EQ(o.ReturnCodeLine(), c.code);
        // Only a command line that passed its checks reaches the local log.
        EXPECT_EQ(LocalLog().find("KLVOINST has started.") != std::string::npos, c.validated);
    }
}

// A boot drive of removable media keeps no local log: the failure's log
// reference names the remote log alone, or nothing without one.
TEST_F(FreshRoot, RemovableBootDriveKeepsNoLocalLog)
{
    DriveTable("C REMOVABLE DRIVES/C\n");
    struct Case {
        std::vector<std::string> words;
        const char *reference; // nullptr: none
    } cases[] = {
        {{"/S:D:\\PKG", "/INSTALL", "/L1:D:\\R.LOG"}, "Refer to the log file D:\\R.LOG for more information.\r\n"},
        {{"/S:D:\\PKG", "/INSTALL"}, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.words.size());
        Outcome o = Run(c.words);
        EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0800");
        EXPECT_NE(o.err.find("KVI0033E:"), std::string::npos);
        if (c.reference) {
            EXPECT_NE(o.out.find(c.reference), std::string::npos) << o.out;
        } else {
            EXPECT_EQ(o.out.find("Refer to the log file"), std::string::npos) << o.out;
        }
        EXPECT_EQ(o.out.find("KLVOINST.LOG"), std::string::npos) << o.out;
        EXPECT_FALSE(fs::exists(LocalLogPath()));
    }
    EXPECT_TRUE(FileBytes(root_ / "DRIVES/D/R.LOG").ends_with("return code 0x0800\r\n"));
}

// With a fixed boot drive a failure names both logs, the remote one first.
TEST_F(FreshRoot, FailureNamesBothLogs)
{
    Outcome o = Run({"/S:D:\\PKG", "/INSTALL", "/L1:D:\\R.LOG"});
    EXPECT_NE(o.out.find("Refer to the log file D:\\R.LOG or C:\\ZYR\\INSTALL\\KLVOINST.LOG for more information."),
              std::string::npos)
        << o.out;
}

TEST_F(FreshRoot, ModifyWithNothingInstalledIsRefused)
{
    klvoinst_test::WriteLevel(root_ / "DRIVES/D/PKG/SYSLEVEM.PRB", "1.20", "XR00300");
    Outcome o = Run({"/S:D:\\PKG", "/MODIFY"});
    size_t at = 0;
    for (const char *s :
         {"KVI0013E: The file C:\\ZYR\\SYSLEVEL.PRB was not found.",
          "KVI0076E: Kelvo is not installed in the directory C:\\ZYR.",
          "To install the Kelvo program, KLVOINST must be run\r\nwith the /INSTALL or /DEFAULT parameter."}) {
        at = (o.out + o.err).find(s);
        EXPECT_NE(at, std::string::npos) << s << "\n" << o.out << o.err;
    }
    EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0816");
    EXPECT_NE(o.status, 0);
    EXPECT_FALSE(fs::exists(root_ / "DRIVES/C/ZYR/SYSLEVEL.PRB"));
}

// A drive letter alone, with ":" or with ":\" names the target drive, the
// letter as typed: the start-up file is looked for there.
TEST_F(FreshRoot, TargetDriveFormsAreAccepted)
{
    struct Case {
        const char *word;
        const char *missing;
    } cases[] = {
        {"/TU:d", "KVI0013E: The file d:\\CONFIG.SYS was not found."},
        {"/TU:D:", "KVI0013E: The file D:\\CONFIG.SYS was not found."},
        {"/tu:d:\\", "KVI0013E: The file d:\\CONFIG.SYS was not found."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Outcome o = Run({"/S:D:\\PKG", c.word});
        EXPECT_EQ(o.err.find("KVI0040E"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.missing), std::string::npos) << o.err;
        EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0800");
    }
}

// A remote log named outside the root's drives is never opened: a path that
// climbs out of its drive is no name, one without a drive lies under the root.
TEST_F(FreshRoot, RemoteLogOutsideTheRootIsRefused)
{
    struct Case {
        std::string word;
        const char *system; // the system's text that follows message 35
        const char *code;
    } cases[] = {
        {"/L1:D:\\..\\..\\OUT.LOG", "SYS0123E:", "return code 0x1604"},
        {"/L1:..\\OUT.LOG", "SYS0123E:", "return code 0x1604"},
        {"/L1:" + (outside_.Home() / "OUT.LOG").string(), "SYS0003E:", "return code 0x0812"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word);
        Outcome o = Run({"/S:D:\\PKG", c.word});
        EXPECT_NE(o.err.find("KVI0035E: The log file " + c.word + " cannot be opened."), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.system), std::string::npos) << o.err;
        EXPECT_EQ(o.ReturnCodeLine(), c.code);
        EXPECT_FALSE(fs::exists(outside_.Home() / "OUT.LOG"));
        EXPECT_FALSE(fs::exists(root_.parent_path() / "OUT.LOG"));
    }
}

// Each value the routing setting allows passes the checks (the run then ends
// at the package's missing level file).
TEST_F(FreshRoot, RoutingValuesThatPass)
{
    for (const char *value : {"0", "1", "3", "20", "21"}) {
        SCOPED_TRACE(value);
        Outcome o = Run({"/S:D:\\PKG", std::string("/ROUT:") + value});
        EXPECT_EQ(o.err.find("KVI0126E"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("KVI0013E: The file D:\\PKG\\SYSLEVEM.PRB was not found."), std::string::npos) << o.err;
        EXPECT_EQ(o.ReturnCodeLine(), "return code 0x0800");
    }
}

} // namespace
