// The installer's steps on a root of the test's own: programs started with
// their output in the logs, files copied and unlocked while the tool runs,
// packed files expanded and retried, the start-up file, the profiles and the
// desktop entries. The run state is set as the frame sets it for drive C.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "actionroot.h"
#include "klvoinst.h"
#include "kqz/dos_fault.h"
#include "kqz/dos_file.h"
#include "kqz/packfile.h"
#include "kqz/profile.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

// How often what stands in text.
size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

class Steps : public ActionRoot {
protected:
    void SetUp() override
    {
        ActionRoot::SetUp();
        kvi::ResetRun();
        kvi::RunState &r = kvi::Run();
        r.bootDrive = r.targetDrive = "C:";
        r.targetDir = "C:\\ZYR";
        r.sourceDir = "C:\\PKG";
        r.mode = 'I';
        r.freshInstall = true;
        r.productName = "Kelvo";
        r.titles = {"Kelvo",       "Message Console", "System Error Log", "Dump Formatter", "Message Log Formatter",
                    "Start Kelvo", "Stop Kelvo"};
        Write(drive + "/ZYR/INSTALL/KLVOINST.LOG", "\n");
        r.localLog = "C:\\ZYR\\INSTALL\\KLVOINST.LOG";
        r.localLogUnusable = false;
        r.localLoggingOn = true;
    }
    void TearDown() override
    {
        KqzSetFileFault(nullptr);
        unsetenv("KQZSTEPEXIT");
        Release();
        ActionRoot::TearDown();
    }
    std::string Log() { return Read(drive + "/ZYR/INSTALL/KLVOINST.LOG"); }
    void Program(const std::string &at) // the test's program, placed on drive C
    {
        fs::create_directories(fs::path(at).parent_path());
        fs::copy_file(KQZ_STEP_CHILD, at, fs::copy_options::overwrite_existing);
    }
    // Starts the program at path, which then runs from its file until Release.
    void Hold(const std::string &path)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
        posix_spawn_file_actions_addclose(&fa, fds[1]);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        const std::string ready = root + "/held";
        std::vector<std::string> args = {path, "hold", ready};
        std::vector<char *> argv;
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&held_, path.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[0]);
        holdPipe_ = fds[1];
        // Waits for the program to say it runs.
        while (!fs::exists(ready) && waitpid(held_, nullptr, WNOHANG) == 0)
            usleep(1000);
        ASSERT_TRUE(fs::exists(ready));
    }
    void Release()
    {
        if (holdPipe_ >= 0)
            close(holdPipe_);
        holdPipe_ = -1;
        if (held_ > 0)
            waitpid(held_, nullptr, 0);
        held_ = -1;
    }
    pid_t held_ = -1;
    int holdPipe_ = -1;
};

// --- programs -------------------------------------------------------------

TEST_F(Steps, TurningTheToolOffLogsTheCommandThenItsOutput)
{
    Program(drive + "/ZYR/PRB");
    int32_t code = -1;
    EXPECT_EQ(kvi::RunCommand("PRB", code, kvi::kToLogs, {"OFF"}), kvi::kRcOk);
    EXPECT_EQ(code, 0);
    EXPECT_NE(Log().find("\nPRB OFF\nran: OFF\nsaid on stderr\n"), std::string::npos) << Log();
    EXPECT_FALSE(fs::exists(drive + "/ZYR/INSTALL/FXOUTFIL.E__")) << "the capture is deleted";
}

TEST_F(Steps, AFailingProgramGivesTheGeneralFailureAndItsFullCode)
{
    Program(drive + "/PKG/MKSYSLVL");
    struct Case {
        const char *exit;
        int32_t code;
    } cases[] = {{"1", 1}, {"411", 0x411}, {"1600", 0x1600}};
    for (const auto &c : cases) {
        setenv("KQZSTEPEXIT", c.exit, 1);
        int32_t code = -1;
        // Named with the suffix: the file without it is the one there.
        EXPECT_EQ(kvi::RunCommand("C:\\PKG\\MKSYSLVL.EXE", code, kvi::kToLogs, {"C:\\ZYR\\SYSLEVEL.PRB", "300"}),
                  kvi::kRcGeneral);
        EXPECT_EQ(code, c.code) << c.exit;
    }
    EXPECT_NE(Log().find("\nC:\\PKG\\MKSYSLVL.EXE C:\\ZYR\\SYSLEVEL.PRB 300\nran: C:\\ZYR\\SYSLEVEL.PRB 300\n"),
              std::string::npos);
    EXPECT_NE(Log().find("An error occurred while running the following command:\r\nC:\\PKG\\MKSYSLVL.EXE"),
              std::string::npos);
}

TEST_F(Steps, WithoutAUsableLogTheOutputGoesToTheInstallersOwn)
{
    kvi::Run().localLoggingOn = false;
    Program(drive + "/ZYR/PRB");
    const std::string seen = root + "/stdout";
    fflush(stdout);
    int saved = dup(1), out = open(seen.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    int32_t code = -1;
    kvi::RetCode rc = kvi::RunCommand("PRB", code, kvi::kToLogs, {"OFF"});
    dup2(saved, 1);
    close(saved);
    close(out);
    EXPECT_EQ(rc, kvi::kRcOk);
    EXPECT_NE(Read(seen).find("ran: OFF"), std::string::npos);
    EXPECT_EQ(Log(), "\n") << "nothing went to a log";
    EXPECT_FALSE(fs::exists(drive + "/ZYR/INSTALL/FXOUTFIL.E__"));
}

TEST_F(Steps, CommandTexts)
{
    struct Case {
        const char *text, *quoted;
        bool changed;
    } cases[] = {
        {"PRB", "PRB", false},
        {"C:\\MY PKG\\PRBDFOLD.EXE", "\"C:\\MY PKG\\PRBDFOLD.EXE\"", true},
        {"C:\\A;B\\", "\"C:\\A;B\"\\", true},
        {"\"C:\\A B\"", "\"C:\\A B\"", false},
        {"a=b&c,d", "\"a=b&c,d\"", true},
    };
    for (const auto &c : cases) {
        std::string out;
        EXPECT_EQ(kvi::QuoteIfNeeded(c.text, out), c.changed) << c.text;
        EXPECT_EQ(out, c.quoted);
    }
}

// --- copy -----------------------------------------------------------------

TEST_F(Steps, CopyTreeCopiesPlainFilesOnly)
{
    Write(drive + "/PKG/PRB/MSGLOGF", "new program");
    Write(drive + "/PKG/PRB/DATA.PAK", "packed");
    Write(drive + "/PKG/PRB/PRB.INI", "[CFG]\nADP=new\n");
    Write(drive + "/PKG/PRB/SUB/DEEP.TXT", "deep");
    Write(drive + "/ZYR/PRB.INI", "[CFG]\nADP=mine\n");
    fs::create_directories(drive + "/PKG/EMPTY");
    EXPECT_EQ(kvi::CopyTree("C:\\PKG\\EMPTY", "C:\\ZYR", true), kvi::kRcOk) << "an empty folder copies nothing";

    kvi::Run().mode = 'M';
    kvi::Run().freshInstall = false;
    ASSERT_EQ(kvi::CopyTree("C:\\PKG\\PRB", "C:\\ZYR", true), kvi::kRcOk);
    EXPECT_EQ(Read(drive + "/ZYR/MSGLOGF"), "new program");
    EXPECT_EQ(Read(drive + "/ZYR/SUB/DEEP.TXT"), "deep");
    EXPECT_FALSE(fs::exists(drive + "/ZYR/DATA.PAK")) << "packed files are unpacked, never copied";
    EXPECT_EQ(Read(drive + "/ZYR/PRB.INI"), "[CFG]\nADP=mine\n") << "an update keeps the installed profile";

    kvi::Run().freshInstall = true;
    ASSERT_EQ(kvi::CopyTree("C:\\PKG\\PRB", "C:\\ZYR", true), kvi::kRcOk);
    EXPECT_EQ(Read(drive + "/ZYR/PRB.INI"), "[CFG]\nADP=new\n") << "a fresh install overwrites it";
    EXPECT_NE(Log().find("Copying C:\\PKG\\PRB\\*.* to C:\\ZYR."), std::string::npos);
    for (const char *file : {"/ZYR/MSGLOGF", "/ZYR/SUB/DEEP.TXT", "/ZYR/PRB.INI"}) {
        struct stat st {};
        ASSERT_EQ(stat((drive + file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 022, 0u) << file << " is written owner-only";
    }
}

TEST_F(Steps, AReadOnlyTargetIsUnlockedAndOverwritten)
{
    Write(drive + "/PKG/PRB/NOTES.TXT", "new");
    Write(drive + "/ZYR/NOTES.TXT", "old");
    chmod((drive + "/ZYR/NOTES.TXT").c_str(), 0444);
    ASSERT_EQ(kvi::CopyTree("C:\\PKG\\PRB", "C:\\ZYR", true), kvi::kRcOk);
    EXPECT_EQ(Read(drive + "/ZYR/NOTES.TXT"), "new");
    EXPECT_NE(Log().find("Unlocking C:\\ZYR\\NOTES.TXT."), std::string::npos) << Log();
    EXPECT_FALSE(kvi::Run().filesInUse);
}

TEST_F(Steps, ARunningProgramOfTheTargetIsReplaced)
{
    Program(drive + "/ZYR/MSGLOGF");
    Write(drive + "/PKG/PRB/MSGLOGF", "the new formatter");
    Hold(drive + "/ZYR/MSGLOGF");
    ASSERT_EQ(kvi::CopyTree("C:\\PKG\\PRB", "C:\\ZYR", true), kvi::kRcOk);
    EXPECT_EQ(Read(drive + "/ZYR/MSGLOGF"), "the new formatter");
    EXPECT_TRUE(kvi::Run().filesInUse) << "a restart is asked for";
    EXPECT_NE(Log().find("Unlocking C:\\ZYR\\MSGLOGF."), std::string::npos);
}

TEST_F(Steps, ADataFileThatStaysLockedEndsTheCopy)
{
    Write(drive + "/PKG/PRB/ZYRMLOG.DAT", "new");
    Write(drive + "/ZYR/ZYRMLOG.DAT", "old");
    ASSERT_EQ(KqzSetFileFault("*:C:\\ZYR\\ZYRMLOG.DAT:32"), NO_ERROR);
    EXPECT_EQ(kvi::CopyTree("C:\\PKG\\PRB", "C:\\ZYR", true), kvi::kRcSharing);
    KqzSetFileFault(nullptr);
    EXPECT_EQ(Read(drive + "/ZYR/ZYRMLOG.DAT"), "old");
    const std::string log = Log();
    const size_t at = log.find("The file C:\\ZYR\\ZYRMLOG.DAT is locked.");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find("o Message Log Formatter\r\no Dump Formatter\r\no Message Console\r\n", at), std::string::npos)
        << log;
}

// A copy that fails for a reason other than a file in the way names the
// file on the screen and the call with its code in the log, whether one file
// of a tree or a matching name is copied.
TEST_F(Steps, AFailedCopyLogsTheCallAndItsCode)
{
    Write(drive + "/PKG/PRB/NOTES.TXT", "new");
    Write(drive + "/CONFIG.SYS", "REM\r\n");
    struct Case {
        const char *what;
        const char *from;
        const char *target;
        std::function<kvi::RetCode()> copy;
    };
    const Case cases[] = {
        {"one file of a tree", "C:\\PKG\\PRB\\NOTES.TXT", "C:\\ZYR",
         [] { return kvi::CopyTree("C:\\PKG\\PRB", "C:\\ZYR", true); }},
        {"a matching name", "C:\\CONFIG.SYS", "C:\\CONFIG.PRB",
         [] { return kvi::CopyMatching("C:", "C:\\CONFIG.PRB", "CONFIG.SYS"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Write(drive + "/ZYR/INSTALL/KLVOINST.LOG", "\n");
        ASSERT_EQ(KqzSetFileFault((std::string("DosCopy:") + c.from + ":ENOSPC").c_str()), NO_ERROR);
        EXPECT_EQ(c.copy(), kvi::MapReturnCode(ERROR_DISK_FULL));
        KqzSetFileFault(nullptr);
        const std::string log = Log();
        EXPECT_NE(log.find(std::string("An error occurred while copying the file ") + c.from + " to " + c.target + "."),
                  std::string::npos)
            << log;
        EXPECT_EQ(Count(log, std::string("Return code from DosCopy of ") + c.from + " was "), 1u) << log;
    }
    EXPECT_FALSE(fs::exists(drive + "/ZYR/NOTES.TXT"));
    EXPECT_FALSE(fs::exists(drive + "/CONFIG.PRB"));
}

TEST_F(Steps, CopyMatchingNamesWhatIsMissing)
{
    EXPECT_EQ(kvi::CopyMatching("C:", "C:\\CONFIG.PRB", "CONFIG.SYS"), kvi::kRcMissingFile);
    EXPECT_NE(Log().find("An error occurred while copying the file C:\\CONFIG.SYS to C:\\CONFIG.PRB."),
              std::string::npos);
    Write(drive + "/CONFIG.SYS", "REM\r\n");
    EXPECT_EQ(kvi::CopyMatching("C:", "C:\\CONFIG.PRB", "config.sys"), kvi::kRcOk);
    EXPECT_EQ(Read(drive + "/CONFIG.PRB"), "REM\r\n");
}

// --- unpacking ------------------------------------------------------------

class Unpacking : public Steps {
protected:
    void Pack(const std::string &at, const std::vector<kqz::pack::Entry> &entries)
    {
        fs::create_directories(fs::path(at).parent_path());
        std::string why;
        ASSERT_TRUE(kqz::pack::WritePackFile(at, entries, why)) << why;
    }
    static kqz::pack::Entry File(const std::string &name, const std::string &data)
    {
        kqz::pack::Entry e;
        e.name = name;
        e.data = data;
        return e;
    }
    static kqz::pack::Entry Link(const std::string &name, const std::string &target)
    {
        kqz::pack::Entry e;
        e.name = name;
        e.kind = kqz::pack::Kind::Link;
        e.linkTarget = target;
        return e;
    }
};

TEST_F(Unpacking, PackedFilesAreExpandedOntoTheDrive)
{
    Write(drive + "/PKG/PRB/PLAIN.TXT", "not packed");
    EXPECT_EQ(kvi::UnpackTree("C:\\PKG\\PRB", "C:", "C:\\ZYR", true), kvi::kRcOk) << "nothing to unpack";

    Pack(drive + "/PKG/PRB/TEXTS.PAK", {File("ZYR/SYSTEM/PRB/TEXTS.TXT", "texts")});
    Pack(drive + "/PKG/PRB/SUB/MORE.PAK", {File("SUB/MORE.TXT", "more")});
    ASSERT_EQ(kvi::UnpackTree("C:\\PKG\\PRB", "C:", "C:\\ZYR", true), kvi::kRcOk) << Log();
    EXPECT_EQ(Read(drive + "/ZYR/SYSTEM/PRB/TEXTS.TXT"), "texts");
    EXPECT_EQ(Read(drive + "/SUB/MORE.TXT"), "more") << "a subfolder's packed files go into its folder on the drive";
    EXPECT_FALSE(fs::exists(drive + "/ZYR/TEXTS.PAK")) << "the work copy is deleted";
    EXPECT_FALSE(fs::exists(drive + "/ZYR/MORE.PAK"));
    EXPECT_NE(Log().find("\nUNPACK.EXE C:\\ZYR\\TEXTS.PAK C:\n"), std::string::npos) << Log();
}

TEST_F(Unpacking, AFileInUseIsReleasedAndExpandedAlone)
{
    Program(drive + "/ZYR/MSGLOGF");
    Hold(drive + "/ZYR/MSGLOGF");
    Pack(drive + "/PKG/PRB/PROGS.PAK", {File("ZYR/A.TXT", "a"), File("ZYR/MSGLOGF", "new formatter")});
    ASSERT_EQ(kvi::UnpackTree("C:\\PKG\\PRB", "C:", "C:\\ZYR", true), kvi::kRcOk) << Log();
    EXPECT_EQ(Read(drive + "/ZYR/MSGLOGF"), "new formatter");
    EXPECT_EQ(Read(drive + "/ZYR/A.TXT"), "a");
    EXPECT_TRUE(kvi::Run().filesInUse);
    const std::string log = Log();
    EXPECT_NE(log.find("Unlocking C:\\ZYR\\MSGLOGF."), std::string::npos) << log;
    EXPECT_NE(log.find("\nUNPACK.EXE C:\\ZYR\\PROGS.PAK C:\\ZYR /n:MSGLOGF\n"), std::string::npos) << log;
}

TEST_F(Unpacking, APackedFileWithABadEntryIsRefusedWhole)
{
    struct Case {
        const char *what;
        kqz::pack::Entry bad;
    } cases[] = {
        {"a parent", File("ZYR/../../OUT.TXT", "x")},
        {"an absolute path", File("/tmp/OUT.TXT", "x")},
        {"a link", Link("ZYR/LINK", "/etc/passwd")},
    };
    for (const auto &c : cases) {
        fs::remove_all(drive + "/PKG");
        Pack(drive + "/PKG/PRB/BAD.PAK", {File("ZYR/GOOD.TXT", "good"), c.bad});
        EXPECT_EQ(kvi::UnpackTree("C:\\PKG\\PRB", "C:", "C:\\ZYR", true), kvi::kRcGeneral) << c.what;
        EXPECT_FALSE(fs::exists(drive + "/ZYR/GOOD.TXT")) << c.what << ": nothing of it is written";
        EXPECT_FALSE(fs::exists(drive + "/ZYR/LINK")) << c.what;
        EXPECT_FALSE(fs::exists(root + "/DRIVES/OUT.TXT")) << c.what;
    }
    EXPECT_NE(Log().find("An error occurred while running the following command:\r\nUNPACK.EXE"), std::string::npos);
}

// --- start-up file ----------------------------------------------------------

TEST_F(Steps, TheStartUpFileIsSavedOnceAndRewritten)
{
    const std::string old = "REM mine\r\nRUN=C:\\ZYR\\PRB.EXE OFF\r\n\r\n\x1A";
    Write(drive + "/CONFIG.SYS", old);
    testing::internal::CaptureStdout();
    ASSERT_EQ(kvi::UpdateConfigSys(), kvi::kRcOk) << Log();
    EXPECT_EQ(Read(drive + "/CONFIG.PRB"), old);
    EXPECT_EQ(Read(drive + "/CONFIG.SYS"), "REM mine\r\nRUN=C:\\ZYR\\PRB.EXE\r\nRUN=C:\\ZYR\\SYSTEM\\LOGDAEM.EXE\r\n"
                                           "DEVICE=C:\\ZYR\\LOG.SYS\r\n\x1A");
    // Each update names the file once in the log, and the screen sees it too.
    EXPECT_EQ(Count(Log(), "Updating C:\\CONFIG.SYS . . ."), 1u) << Log();
    EXPECT_EQ(Count(testing::internal::GetCapturedStdout(), "Updating C:\\CONFIG.SYS . . ."), 1u);
    // Later in the same run the saved copy is not made again.
    kvi::Run().keywords[kvi::kKwRout].found = kvi::kFoundGiven;
    kvi::Run().keywords[kvi::kKwRout].value = "21";
    testing::internal::CaptureStdout();
    ASSERT_EQ(kvi::UpdateRoutStatement(), kvi::kRcOk);
    EXPECT_EQ(Count(Log(), "Updating C:\\CONFIG.SYS . . ."), 2u) << Log();
    EXPECT_EQ(Count(testing::internal::GetCapturedStdout(), "Updating C:\\CONFIG.SYS . . ."), 1u);
    EXPECT_EQ(Read(drive + "/CONFIG.PRB"), old);
    EXPECT_NE(Read(drive + "/CONFIG.SYS").find("RUN=C:\\ZYR\\PRBROUT.EXE 2 1\r\nDEVICE="), std::string::npos);
}

TEST_F(Steps, AMissingStartUpFileIsAnError)
{
    EXPECT_EQ(kvi::UpdateConfigSys(), kvi::kRcMissingFile);
    EXPECT_FALSE(fs::exists(drive + "/CONFIG.SYS"));
}

// --- profiles ---------------------------------------------------------------

TEST_F(Steps, PrbinitIsRegisteredOnceAndALongValueIsLeftAlone)
{
    const std::string profile = root + "/ZYR.INI";
    Write(profile, "[SYS_DLLS]\nLoadOneTime=OTHER\n");
    ASSERT_EQ(kvi::RegisterOneTimeLoad(), kvi::kRcOk);
    ASSERT_EQ(kvi::RegisterOneTimeLoad(), kvi::kRcOk);
    EXPECT_EQ(Read(profile), "[SYS_DLLS]\nLoadOneTime=OTHER PRBINIT\n");

    const std::string tooLong = "[SYS_DLLS]\nLoadOneTime=" + std::string(1017, 'a') + "\n";
    Write(profile, tooLong);
    EXPECT_EQ(kvi::RegisterOneTimeLoad(), kvi::kRcGeneral);
    EXPECT_EQ(Read(profile), tooLong) << "the profile is unchanged";
    EXPECT_NE(Log().find("ZYR.INI: the value of LoadOneTime under SYS_DLLS"), std::string::npos) << Log();

    Write(profile, "[SYS_DLLS]\n");
    EXPECT_EQ(kvi::RegisterOneTimeLoad(), kvi::kRcGeneral);
    EXPECT_NE(Log().find("was unable to update ZYR.INI."), std::string::npos);
}

TEST_F(Steps, AReadOnlyToolProfileIsWrittenAndStaysReadOnly)
{
    const std::string prb = drive + "/ZYR/PRB.INI";
    Write(prb, "; kept\n[CFG]\nADP=old\n");
    chmod(prb.c_str(), 0400);
    ASSERT_EQ(kvi::WriteToolProfile("C:\\ZYR\\SYSTEM\\PRB\\"), kvi::kRcOk) << Log();
    EXPECT_EQ(Read(prb), "; kept\n[CFG]\nADP=C:\\ZYR\\SYSTEM\\PRB\\\nSDP=C:\\ZYR\\SYSTEM\\PRB\\\n"
                         "MLN=C:\\ZYR\\SYSTEM\\PRB\\ZYRMLOG.DAT\n");
    struct stat st {};
    ASSERT_EQ(stat(prb.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
}

TEST_F(Steps, ProductDataHoldsOnlyWhatWasGiven)
{
    EXPECT_EQ(kvi::WriteProductData(), kvi::kRcOk);
    EXPECT_FALSE(fs::exists(drive + "/ZYR/VPD.INI")) << "nothing given, nothing written";
    kvi::Keyword &ws = kvi::Run().keywords[kvi::kKwWorkstation];
    ws.found = kvi::kFoundGiven;
    ws.hasValue = true;
    ws.value = "Ws 7";
    ASSERT_EQ(kvi::WriteProductData(), kvi::kRcOk);
    EXPECT_EQ(Read(drive + "/ZYR/VPD.INI"), "[HVPD]\nTID=Ws 7\n");
}

// --- desktop ----------------------------------------------------------------

TEST_F(Steps, DesktopEntriesStartWhereTheToolsProfileSays)
{
    Write(drive + "/ZYR/PRB.INI", "[CFG]\nMLN=C:\\LOGS\\ZYRMLOG.DAT\n");
    ASSERT_EQ(kvi::CreateDesktopObjects(), kvi::kRcOk);
    const std::string df = Read(root + "/DESKTOP/applications/WP_PRBDF.desktop");
    const std::string mf = Read(root + "/DESKTOP/applications/WP_PRBMSGF.desktop");
    EXPECT_NE(df.find("\nPath=" + drive + "/ZYR/SYSTEM/PRB\n"), std::string::npos) << df;
    EXPECT_NE(mf.find("\nPath=" + drive + "/LOGS\n"), std::string::npos) << mf;
    EXPECT_NE(Log().find("Creating the Kelvo icons."), std::string::npos);
}

} // namespace
