// The start-up file editor: where the tool's statements go, what an existing
// one keeps, how the file ends, and that the file on disk is replaced whole
// or not at all.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "actionroot.h"
#include "configsys.h"
#include "kqz/dos_fault.h"
#include "kqz/dos_file.h"

namespace {

namespace ti = kqz::toolinst;

// A string of one character, so that it can be joined to the expected texts below with +.
const std::string E(1, ti::kEndOfFile);
// These three are the statements as the editor writes them for drive "C:", each with its own line
// end, so expected files can be put together from them in any order.
const std::string kPrb = "RUN=C:\\ZYR\\PRB.EXE\r\n";
const std::string kDaem = "RUN=C:\\ZYR\\SYSTEM\\LOGDAEM.EXE\r\n";
const std::string kDev = "DEVICE=C:\\ZYR\\LOG.SYS\r\n";

// Blanks, tabs, line ends, marks and zero bytes at the end are all trimmed before one line end and
// one mark are added. "A \t\r\n" with two marks and a zero byte therefore comes out as "A\r\n" and
// one mark, and an empty file as a lone line end and the mark.
TEST(StartupCopy, EndsInOneLineEndAndOneEndOfFileMark)
{
    struct Case {
        std::string file, copy;
    } cases[] = {
        {"", "\r\n" + E},
        {"A", "A\r\n" + E},
        {"A\r\n", "A\r\n" + E},
        {"A\r\n\r\n\r\n", "A\r\n" + E},
        {"A\r\n" + E, "A\r\n" + E},
        {"A \t\r\n" + E + E + std::string(1, '\0'), "A\r\n" + E},
        {"A\n\nB\n", "A\n\nB\r\n" + E},
        // Only the end is trimmed: a mark inside the text stays.
        {"A" + E + "B", "A" + E + "B\r\n" + E},
        {"\r\n \r\n", "\r\n" + E},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ti::StartupCopy(c.file), c.copy) << c.file;
}

// FindStatement compares keyword and key without regard to case and takes blanks or tabs around
// the keyword. An empty key accepts any value. The value comes back as typed from just after the
// equals sign, so "run = c:\\zyr\\prb.exe" yields a value that starts with a blank.
TEST(StartupStatements, RecognisedWhateverTheirCaseAndBlanks)
{
    struct Case {
        std::string line, kind, key;
        bool found;
        std::string value;
    } cases[] = {
        {"RUN=C:\\ZYR\\PRB.EXE OFF", "RUN", "c:\\zyr\\prb.exe", true, "C:\\ZYR\\PRB.EXE OFF"},
        {"  run = c:\\zyr\\prb.exe", "RUN", "C:\\ZYR\\PRB.EXE", true, " c:\\zyr\\prb.exe"},
        {"\tRun\t\t=x", "RUN", "", true, "x"},
        {"device = c:\\zyr\\log.sys", "DEVICE", "C:\\ZYR\\LOG.SYS", true, " c:\\zyr\\log.sys"},
        {"RUNX=C:\\ZYR\\PRB.EXE", "RUN", "", false, ""},
        {"REM RUN=C:\\ZYR\\PRB.EXE", "RUN", "", false, ""},
        {"RUN=C:\\OTHER.EXE", "RUN", "C:\\ZYR\\PRB.EXE", false, ""},
        {"DEVICE=C:\\ZYR\\LOG.SYS", "RUN", "", false, ""},
        {"RUN", "RUN", "", false, ""},
    };
    for (const auto &c : cases) {
        // The REM line ahead puts the tested statement at an offset other than zero, so lineBegin
        // has to be found and cannot pass by being left at 0.
        std::string copy = ti::StartupCopy("REM first\r\n" + c.line + "\r\n");
        auto s = ti::FindStatement(copy, 0, c.kind, c.key);
        ASSERT_EQ(s.has_value(), c.found) << c.line;
        // Past the ASSERT, an empty s means that the case expects no statement, and there is
        // nothing more to compare.
        if (s) {
            EXPECT_EQ(s->value, c.value) << c.line;
            // The range from lineBegin to lineEnd leaves the line end out: the slice equals the
            // line without its CR and LF.
            EXPECT_EQ(copy.substr(s->lineBegin, s->lineEnd - s->lineBegin), c.line);
        }
    }
}

// PRB goes before the first RUN, LOGDAEM and then PRBROUT after the last one, and the DEVICE
// statement before the first DEVICE; where there is no such statement to go by, they are added at
// the end. A statement already in the file keeps its place and only its value is rewritten.
TEST(StartupStatements, ThePlacesOfTheToolsStatements)
{
    struct Case {
        const char *what;
        std::string file, drive;
        // Without a value, as with "0", no PRBROUT statement is added.
        std::optional<std::string> rout;
        // When false, only the PRBROUT statement is edited; the PRB, LOGDAEM and DEVICE statements
        // are neither added nor changed.
        bool full;
        // The whole copy after the edit, end-of-file mark included. For an empty file it begins
        // with "\r\n", because StartupCopy turns nothing into a lone line end and the statements
        // are put after that.
        std::string written;
    } cases[] = {
        {"an old statement keeps its place and loses OFF",
         "RUN=C:\\ZYR\\PRB.EXE OFF\r\n",
         "C:",
         {},
         true,
         kPrb + kDaem + kDev + E},
        {"without RUN statements both go to the end in order",
         "REM x\r\nSET A=1\r\n",
         "C:",
         {},
         true,
         "REM x\r\nSET A=1\r\n" + kPrb + kDaem + kDev + E},
        {"PRB before the first RUN, LOGDAEM after the last",
         "REM a\r\nRUN=A.EXE\r\nREM b\r\nRUN=B.EXE\r\nREM c\r\n",
         "C:",
         {},
         true,
         "REM a\r\n" + kPrb + "RUN=A.EXE\r\nREM b\r\nRUN=B.EXE\r\n" + kDaem + "REM c\r\n" + kDev + E},
        {"ROUT 21 adds PRBROUT after the last RUN", "RUN=A.EXE\r\nREM z\r\n", "C:", "21", true,
         kPrb + "RUN=A.EXE\r\n" + kDaem + "RUN=C:\\ZYR\\PRBROUT.EXE 2 1\r\nREM z\r\n" + kDev + E},
        {"ROUT 20", "", "C:", "20", true, "\r\n" + kPrb + kDaem + "RUN=C:\\ZYR\\PRBROUT.EXE 2 0\r\n" + kDev + E},
        {"ROUT 0 adds none and leaves an existing one", "RUN=C:\\ZYR\\PRBROUT.EXE 3\r\n", "C:", "0", true,
         kPrb + "RUN=C:\\ZYR\\PRBROUT.EXE 3\r\n" + kDaem + kDev + E},
        {"only PRBROUT: its value is replaced", "RUN=C:\\ZYR\\PRBROUT.EXE 2 1\r\nREM\r\n", "C:", "3", false,
         "RUN=C:\\ZYR\\PRBROUT.EXE 3\r\nREM\r\n" + E},
        {"only PRBROUT: added after the last RUN", "RUN=A\r\nREM\r\n", "C:", "1", false,
         "RUN=A\r\nRUN=C:\\ZYR\\PRBROUT.EXE 1\r\nREM\r\n" + E},
        {"only PRBROUT with 0 leaves the file", "REM\r\n", "C:", "0", false, "REM\r\n" + E},
        {"device = keeps its keyword part",
         "device = c:\\zyr\\log.sys\r\n",
         "C:",
         {},
         true,
         "device =C:\\ZYR\\LOG.SYS\r\n" + kPrb + kDaem + E},
        {"DEVICE before the first DEVICE",
         "DEVICE=X.SYS\r\nDEVICE=Y.SYS\r\n",
         "C:",
         {},
         true,
         kDev + "DEVICE=X.SYS\r\nDEVICE=Y.SYS\r\n" + kPrb + kDaem + E},
        {"blank lines and marks at the end",
         kPrb + kDaem + kDev + "\r\n\r\n  \r\n" + E + E,
         "C:",
         {},
         true,
         kPrb + kDaem + kDev + E},
        {"a RUN line ended by a mark inside the text is never joined to the next statement",
         "RUN=A" + E + "REM\r\n",
         "C:",
         {},
         true,
         kPrb + "RUN=A\r\n" + kDaem + E + "REM\r\n" + kDev + E},
        {"lines ending in LF alone are kept",
         "REM\nRUN=A\n",
         "C:",
         {},
         true,
         "REM\n" + kPrb + "RUN=A\r\n" + kDaem + kDev + E},
        {"the drive as typed",
         "",
         "d:",
         {},
         true,
         "\r\nRUN=d:\\ZYR\\PRB.EXE\r\nRUN=d:\\ZYR\\SYSTEM\\LOGDAEM.EXE\r\nDEVICE=d:\\ZYR\\LOG.SYS\r\n" + E},
    };
    for (const auto &c : cases) {
        // The editor works on the trimmed copy and not on the raw file, so new statements land
        // ahead of the one closing mark.
        std::string copy = ti::StartupCopy(c.file);
        ti::EditToolStatements(copy, c.drive, c.rout, c.full);
        EXPECT_EQ(copy, c.written) << c.what;
        // A second run finds every statement it wrote and changes nothing.
        std::string again = ti::StartupCopy(copy);
        ti::EditToolStatements(again, c.drive, c.rout, c.full);
        EXPECT_EQ(again, c.written) << c.what << " (second run)";
    }
}

// Two digits are parted by a blank, so "21" becomes "2 1", and a single digit is passed on as it
// is. No value and "0" both count as not wanted.
TEST(StartupStatements, RoutArguments)
{
    struct Case {
        const char *rout, *args;
    } cases[] = {{"20", "2 0"}, {"21", "2 1"}, {"1", "1"}, {"3", "3"}};
    for (const auto &c : cases)
        EXPECT_EQ(ti::RoutArguments(c.rout), c.args) << c.rout;
    EXPECT_FALSE(ti::RoutWanted(std::nullopt));
    EXPECT_FALSE(ti::RoutWanted(std::string("0")));
    EXPECT_TRUE(ti::RoutWanted(std::string("21")));
}

// Works on one file under two names: kPath is what the editor is given, and Host() is the same
// file in the test's root, where the test can prepare and inspect it directly.
class StartupFile : public ActionRoot {
protected:
    std::string Host() const { return drive + "/CONFIG.SYS"; }
    static constexpr const char *kPath = "C:\\CONFIG.SYS";
    void TearDown() override
    {
        // The fault rule outlives a test that stops at an ASSERT, so it is cleared here, before
        // the root goes, and cannot reach the next test.
        KqzSetFileFault(nullptr);
        ActionRoot::TearDown();
    }
};

// One path is taken in turn through missing, empty, ordinary, FIFO and too large. Each step starts
// from what the one before it left, so the order matters.
TEST_F(StartupFile, ReadGivesTheEditableCopy)
{
    std::string copy;
    EXPECT_EQ(ti::ReadStartupFile(kPath, copy), ERROR_FILE_NOT_FOUND);
    Write(Host(), "");
    EXPECT_EQ(ti::ReadStartupFile(kPath, copy), ERROR_READ_FAULT) << "an empty file is a read fault";
    Write(Host(), "REM\r\n\r\n");
    ASSERT_EQ(ti::ReadStartupFile(kPath, copy), NO_ERROR);
    EXPECT_EQ(copy, "REM\r\n" + E);
    // mkfifo fails when the name exists, so the ordinary file has to go first.
    std::filesystem::remove(Host());
    ASSERT_EQ(mkfifo(Host().c_str(), 0600), 0);
    EXPECT_EQ(ti::ReadStartupFile(kPath, copy), ERROR_ACCESS_DENIED) << "a FIFO is never read (nor waited for)";
    // Opening a FIFO to write waits for a reader, so the Write below would hang if the FIFO were
    // still there.
    std::filesystem::remove(Host());
    // One byte over the limit, the smallest size that is refused.
    Write(Host(), std::string(ti::kStartupFileMax + 1, 'x'));
    EXPECT_EQ(ti::ReadStartupFile(kPath, copy), ERROR_ACCESS_DENIED);
}

TEST_F(StartupFile, WriteReplacesTheFileWholeAndOwnerOnly)
{
    // The old text is the longer one, so an overwrite in place without truncation would leave its
    // tail behind and fail the comparison.
    Write(Host(), "REM old and longer than the new text\r\n");
    // Gives the old file group and other permissions, so that the check for owner-only access
    // shows they are not carried over to the new one.
    chmod(Host().c_str(), 0664);
    ASSERT_EQ(ti::WriteStartupFile(kPath, "REM new\r\n" + E), NO_ERROR);
    EXPECT_EQ(Read(Host()), "REM new\r\n" + E);
    struct stat st {};
    ASSERT_EQ(stat(Host().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // Only the file itself and the ZYR folder from SetUp may be in the drive's top folder; a
    // leftover working copy would show up here.
    for (const auto &e : std::filesystem::directory_iterator(drive))
        EXPECT_TRUE(e.path().filename() == "CONFIG.SYS" || e.path().filename() == "ZYR") << e.path();
}

TEST_F(StartupFile, AFailedWriteLeavesTheOldFile)
{
    const std::string old = "REM old\r\n" + E;
    Write(Host(), old);
    // The rules break the replacement at two points: the first fails a write to the working copy,
    // the second fails its opening. Both name the copy and not CONFIG.SYS, which must come through
    // byte for byte in either case.
    for (const char *rule : {"DosWrite:C:\\.kqzcopy.*:ENOSPC:1", "DosOpen:C:\\.kqzcopy.*:EIO"}) {
        ASSERT_EQ(KqzSetFileFault(rule), NO_ERROR);
        EXPECT_NE(ti::WriteStartupFile(kPath, "REM new\r\n" + E), NO_ERROR) << rule;
        // Limits the rule to the one call and leaves the next pass to start with its own.
        KqzSetFileFault(nullptr);
        EXPECT_EQ(Read(Host()), old) << rule;
        for (const auto &e : std::filesystem::directory_iterator(drive))
            EXPECT_TRUE(e.path().filename() == "CONFIG.SYS" || e.path().filename() == "ZYR") << e.path();
    }
}

} // namespace
