// The fault seam of the file calls: every call it reaches fails as a rule
// says, as often as it says, and does nothing else; rules match paths
// without regard to case; bad rules are refused with their reason; the
// setting is read as a process starts.
#include "fixture.h"

#include "kqz/dos_fault.h"

#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

// Expected back from the rule below that writes its code as the plain number 31: such a number is
// answered unchanged.
constexpr APIRET kGeneralFailure = 31;

// Gives each test a host folder that the file calls see as drive E, holding F.TXT and an empty
// OBJ. Rules add up within the process and do not belong to the root, so they are cleared on both
// sides of a test; one left over would fail file calls in the next.
class FileFault : public FreshRoot {
protected:
    // The base comes first, because the drive folder is built from the root it makes.
    void SetUp() override
    {
        FreshRoot::SetUp();
        KqzSetFileFault(nullptr);
        // E:\F.TXT is this folder's F.TXT on the host, so a test can prepare or inspect a file
        // without going through the calls under test.
        drive = fs::path(root) / "DRIVES" / "E";
        fs::create_directories(drive / "OBJ");
        WriteHost(drive / "F.TXT", "contents");
    }
    void TearDown() override
    {
        KqzSetFileFault(nullptr);
        FreshRoot::TearDown();
    }
    // Opens E:\F.TXT for reading and writing; the caller closes the handle. An ASSERT cannot stand
    // in a function that returns a value, so a failed open is recorded and hf, which starts at 0,
    // is returned as it is.
    HFILE OpenText()
    {
        HFILE hf = 0;
        ULONG action = 0;
        EXPECT_EQ(DosOpen("E:\\F.TXT", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READWRITE,
                          nullptr),
                  NO_ERROR);
        return hf;
    }
    fs::path drive;
};

// Each call the seam reaches, on a path a rule "CALL:E:\F*:112:1" matches:
// the first call answers 112 and leaves what it names as it was, the next
// one works.
TEST_F(FileFault, EveryCallItReachesFailsOnceAndChangesNothing)
{
    // Opened before any rule is set. The rows that take a handle are matched by the path it was
    // opened with, E:\F.TXT, which fits E:\F*.
    const HFILE hf = OpenText();
    // Each run is called three times: without a rule, with the rule, and with the rule spent. It
    // must therefore rebuild its own starting state, as a successful run leaves its change behind.
    struct Row {
        const char *call;
        std::function<APIRET()> run;
        std::function<bool()> untouched; // after the failing call
    };
    // Asks the host directly, so the check neither meets a rule nor uses one up.
    const auto exists = [&](const char *name) { return fs::exists(drive / name); };
    const Row rows[] = {
        {"DosOpen",
         [&] {
             // The file goes first through the host: OPEN_ACTION_CREATE_IF_NEW refuses an existing
             // file, and the run before has left one.
             HFILE h = 0;
             ULONG action = 0;
             fs::remove(drive / "F.NEW");
             const APIRET rc = DosOpen("E:\\F.NEW", &h, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                                       OPEN_ACCESS_READWRITE, nullptr);
             if (rc == NO_ERROR)
                 DosClose(h);
             return rc;
         },
         [&] { return !exists("F.NEW"); }},
        {"DosRead",
         [&]() -> APIRET {
             // got starts at 99 so that a failing read has to set it to 0. If it does not, the row
             // answers ERROR_INVALID_DATA and the check for 112 fails.
             char buf[16] = {};
             ULONG got = 99;
             // This move is a call the seam reaches too, but the rule in force names DosRead
             // alone, so it goes through.
             DosSetFilePtr(hf, 0, FILE_BEGIN, nullptr);
             const APIRET rc = DosRead(hf, buf, sizeof buf, &got);
             return rc == NO_ERROR || got == 0 ? rc : ERROR_INVALID_DATA;
         },
         [] { return true; }},
        {"DosWrite",
         [&] {
             // The host rewrite truncates the same file in place, so hf stays good. A write that
             // works makes "contents+"; the failing one must leave "contents".
             ULONG put = 0;
             WriteHost(drive / "F.TXT", "contents");
             DosSetFilePtr(hf, 0, FILE_END, nullptr);
             return DosWrite(hf, "+", 1, &put);
         },
         [&] { return ReadHost(drive / "F.TXT") == "contents"; }},
        {"DosResetBuffer", [&] { return DosResetBuffer(hf); }, [] { return true; }},
        {"DosSetFilePtr", [&] { return DosSetFilePtr(hf, 1, FILE_BEGIN, nullptr); }, [] { return true; }},
        {"DosSetFileSize",
         [&] {
             // A call that works cuts the text to "con", so the full eight characters prove that
             // the failing one did not touch the size.
             WriteHost(drive / "F.TXT", "contents");
             return DosSetFileSize(hf, 3);
         },
         [&] { return ReadHost(drive / "F.TXT") == "contents"; }},
        {"DosQueryFileInfo",
         [&] {
             FILESTATUS3 fs3{};
             return DosQueryFileInfo(hf, FIL_STANDARD, &fs3, sizeof fs3);
         },
         [] { return true; }},
        {"DosSetFileInfo",
         [&] {
             // The query fills the record with valid times and attributes, so that setting it
             // again is a request that can succeed.
             FILESTATUS3 fs3{};
             DosQueryFileInfo(hf, FIL_STANDARD, &fs3, sizeof fs3);
             return DosSetFileInfo(hf, FIL_STANDARD, &fs3, sizeof fs3);
         },
         [] { return true; }},
        {"DosDelete",
         [&] {
             WriteHost(drive / "F.DEL", "x");
             return DosDelete("E:\\F.DEL");
         },
         [&] { return exists("F.DEL"); }},
        {"DosMove",
         [&] {
             // A move that worked has consumed the source and left the target, so both are put
             // right. The rule matches the source, since E:\G.MOV does not fit E:\F*.
             fs::remove(drive / "G.MOV");
             WriteHost(drive / "F.MOV", "x");
             return DosMove("E:\\F.MOV", "E:\\G.MOV");
         },
         [&] { return exists("F.MOV") && !exists("G.MOV"); }},
        {"DosCopy",
         [&] {
             fs::remove(drive / "G.CPY");
             return DosCopy("E:\\F.TXT", "E:\\G.CPY", 0);
         },
         [&] { return !exists("G.CPY"); }},
        {"DosCreateDir",
         [&] {
             fs::remove(drive / "FD");
             return DosCreateDir("E:\\FD", nullptr);
         },
         [&] { return !exists("FD"); }},
        {"DosDeleteDir",
         [&] {
             fs::create_directories(drive / "FX");
             return DosDeleteDir("E:\\FX");
         },
         [&] { return exists("FX"); }},
        {"DosFindFirst",
         [&] {
             // The name searched for, E:\F*, fits the rule's pattern itself. A search handle
             // exists only after success, so only then is it closed.
             HDIR hdir = HDIR_CREATE;
             ULONG count = 1;
             FILEFINDBUF3 found{};
             const APIRET rc = DosFindFirst("E:\\F*", &hdir, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD);
             if (rc == NO_ERROR)
                 DosFindClose(hdir);
             return rc;
         },
         [] { return true; }},
        {"DosFindNext",
         [&]() -> APIRET {
             // A second file that fits makes sure DosFindNext has an entry left, as count 1 lets
             // DosFindFirst take just one.
             WriteHost(drive / "F2.TXT", "x");
             HDIR hdir = HDIR_CREATE;
             ULONG count = 1;
             FILEFINDBUF3 found{};
             APIRET rc = DosFindFirst("E:\\F*", &hdir, FILE_NORMAL, &found, sizeof found, &count, FIL_STANDARD);
             // A search that fails to start gives a code that is neither 0 nor 112, so it cannot
             // pass for the answer of DosFindNext.
             if (rc != NO_ERROR)
                 return ERROR_INVALID_DATA;
             rc = DosFindNext(hdir, &found, sizeof found, &count);
             DosFindClose(hdir);
             return rc;
         },
         [] { return true; }},
        {"DosQueryPathInfo",
         [&] {
             FILESTATUS3 fs3{};
             return DosQueryPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3);
         },
         [] { return true; }},
        {"DosSetPathInfo",
         [&] {
             FILESTATUS3 fs3{};
             DosQueryPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3);
             fs3.attrFile = FILE_READONLY;
             const APIRET rc = DosSetPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3, 0);
             // The rule's one use is spent on the first set, so this second one works and leaves
             // F.TXT writable for the following run and row.
             fs3.attrFile = FILE_NORMAL;
             DosSetPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3, 0);
             return rc;
         },
         [&] { return (fs::status(drive / "F.TXT").permissions() & fs::perms::owner_write) != fs::perms::none; }},
        {"DosSearchPath",
         [&] {
             // The search tries E:\OBJ\F.TXT first, which neither exists nor fits E:\F*. The rule
             // strikes at E:\F.TXT, and its code must come out as the answer of the whole search.
             char found[CCHMAXPATH] = {};
             return DosSearchPath(SEARCH_PATH, "E:\\OBJ;E:\\", "F.TXT", found, sizeof found);
         },
         [] { return true; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        // Proves that the row works by itself, so that a later failure can only come from the
        // rule; without that the rest would mean nothing, hence ASSERT.
        ASSERT_EQ(row.run(), NO_ERROR) << "without a rule";
        // For the first row this reads "DosOpen:E:\F*:112:1". Nothing is cleared between rows, as
        // a count of 1 leaves each rule spent before the next is added.
        ASSERT_EQ(KqzSetFileFault((std::string(row.call) + ":E:\\F*:112:1").c_str()), NO_ERROR);
        EXPECT_EQ(row.run(), ERROR_DISK_FULL);
        // Has to be checked before the third run, which makes the very change this looks for.
        EXPECT_TRUE(row.untouched());
        EXPECT_EQ(row.run(), NO_ERROR) << "the rule is spent";
    }
    EXPECT_EQ(DosClose(hf), NO_ERROR);
}

TEST_F(FileFault, ARuleMatchesPathsWithoutRegardToCase)
{
    struct Case {
        const char *pattern;
        const char *path;
        bool fails;
    };
    WriteHost(drive / "OBJ" / "Part.Tif", "x");
    // A pattern must cover the whole path, so E:\OBJ alone does not match. A star also runs across
    // backslashes, a slash counts as a backslash, and ? stands for exactly one character: PAR?.TIF
    // fits Part.Tif, while P?.TIF does not, with "art" to cover.
    const Case cases[] = {
        {"E:\\OBJ\\PART.TIF", "E:\\OBJ\\Part.Tif", true},
        {"e:/obj/part.tif", "E:\\OBJ\\Part.Tif", true},
        {"E:\\*", "E:\\OBJ\\Part.Tif", true},
        {"*.TIF", "E:\\OBJ\\Part.Tif", true},
        {"E:\\OBJ\\PAR?.TIF", "E:\\OBJ\\Part.Tif", true},
        {"E:\\OBJ\\P?.TIF", "E:\\OBJ\\Part.Tif", false},
        {"E:\\OBJ", "E:\\OBJ\\Part.Tif", false},
        {"F:\\*", "E:\\OBJ\\Part.Tif", false},
        {"E:\\OBJ\\PART.TIF", "E:\\F.TXT", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.path);
        // These rules have no count and never run out, so the last case's rule would otherwise
        // still answer here.
        KqzSetFileFault(nullptr);
        ASSERT_EQ(KqzSetFileFault((std::string("DosQueryPathInfo:") + c.pattern + ":21").c_str()), NO_ERROR);
        FILESTATUS3 fs3{};
        EXPECT_EQ(DosQueryPathInfo(c.path, FIL_STANDARD, &fs3, sizeof fs3), c.fails ? ERROR_NOT_READY : NO_ERROR);
        // With the pattern E:\* the path E:\NONE fits as well, so only the call's name keeps the
        // rule from answering this delete.
        EXPECT_EQ(DosDelete("E:\\NONE"), ERROR_FILE_NOT_FOUND) << "another call is not touched";
    }
}

TEST_F(FileFault, TheCountSaysHowOftenAndEveryCallMatchesAStar)
{
    struct Case {
        const char *rule;
        int failures; // of five calls
    };
    // Without a count a rule holds for good. With 3, calls one to three answer 21 and the last two
    // work.
    const Case cases[] = {
        {"DosQueryPathInfo:E:\\F.TXT:21", 5},
        {"DosQueryPathInfo:E:\\F.TXT:21:1", 1},
        {"DosQueryPathInfo:E:\\F.TXT:21:3", 3},
        {"*:E:\\F.TXT:21:2", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        KqzSetFileFault(nullptr);
        ASSERT_EQ(KqzSetFileFault(c.rule), NO_ERROR);
        int failed = 0;
        for (int i = 0; i < 5; ++i) {
            FILESTATUS3 fs3{};
            // Each comparison adds 1 for an answer of 21 and 0 for any other.
            failed += DosQueryPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3) == ERROR_NOT_READY;
        }
        EXPECT_EQ(failed, c.failures);
    }
    // Two rules: the first that matches answers.
    KqzSetFileFault(nullptr);
    // Both rules match the first call. The earlier one answers 21 and is spent, and the later
    // keeps its single use, so the second call gets 112 and the third works.
    ASSERT_EQ(KqzSetFileFault("*:E:\\F.TXT:21:1"), NO_ERROR);
    ASSERT_EQ(KqzSetFileFault("DosQueryPathInfo:*:112:1"), NO_ERROR);
    FILESTATUS3 fs3{};
    EXPECT_EQ(DosQueryPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3), ERROR_NOT_READY);
    EXPECT_EQ(DosQueryPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3), ERROR_DISK_FULL);
    EXPECT_EQ(DosQueryPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3), NO_ERROR);
}

TEST_F(FileFault, ASystemFailureIsAnsweredAsTheCallAnswersIt)
{
    // Opened while no rule is set; the read and write cases reach the file through this handle.
    const HFILE hf = OpenText();
    struct Case {
        const char *rule;
        std::function<APIRET()> run;
        APIRET rc;
    };
    const auto read = [&] {
        char buf[4];
        ULONG got = 0;
        return DosRead(hf, buf, sizeof buf, &got);
    };
    const auto write = [&] {
        ULONG put = 0;
        return DosWrite(hf, "x", 1, &put);
    };
    const auto query = [] {
        FILESTATUS3 fs3{};
        return DosQueryPathInfo("E:\\F.TXT", FIL_STANDARD, &fs3, sizeof fs3);
    };
    // An errno name is translated by the call it strikes: EIO becomes ERROR_READ_FAULT from a read
    // but ERROR_WRITE_FAULT from a write, while ENOSPC is ERROR_DISK_FULL from both calls tried.
    const Case cases[] = {
        {"DosRead:*:EIO", read, ERROR_READ_FAULT},
        {"DosWrite:*:EIO", write, ERROR_WRITE_FAULT},
        {"DosWrite:*:ENOSPC", write, ERROR_DISK_FULL},
        {"DosQueryPathInfo:*:ENOMEDIUM", query, ERROR_NOT_READY},
        {"DosQueryPathInfo:*:ENOSPC", query, ERROR_DISK_FULL},
        {"DosQueryPathInfo:*:31", query, kGeneralFailure},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rule);
        KqzSetFileFault(nullptr);
        ASSERT_EQ(KqzSetFileFault(c.rule), NO_ERROR);
        EXPECT_EQ(c.run(), c.rc);
    }
    EXPECT_EQ(DosClose(hf), NO_ERROR) << "a close always releases its handle";

    // A handle that is none is answered as such, whatever the rules.
    KqzSetFileFault(nullptr);
    // This rule fits every call and path the seam reaches, yet the handle is checked first: the
    // closed hf answers ERROR_INVALID_HANDLE, not 21.
    ASSERT_EQ(KqzSetFileFault("*:*:21"), NO_ERROR);
    char buf[4];
    ULONG got = 0;
    EXPECT_EQ(DosRead(hf, buf, sizeof buf, &got), ERROR_INVALID_HANDLE);
    FILEFINDBUF3 found{};
    ULONG count = 1;
    EXPECT_EQ(DosFindNext(0x7777, &found, sizeof found, &count), ERROR_INVALID_HANDLE);
}

TEST_F(FileFault, BadRulesAreRefusedWithTheirReason)
{
    // In turn: missing or empty parts; call names, which unlike paths must match in case;
    // DosClose, which no rule may name; codes that are 0, above 65535, signed or padded; an errno
    // name that is not accepted; counts of 0, not a number or above 1000000; a part too many; and
    // paths holding a semicolon, a line break or a further colon.
    const char *bad[] = {
        "",
        "DosOpen",
        "DosOpen:E:\\F.TXT",
        "DosOpen::21",
        "DosOpn:E:\\F.TXT:21",
        "dosopen:E:\\F.TXT:21",
        "DosClose:E:\\F.TXT:21",
        "DosOpen:E:\\F.TXT:0",
        "DosOpen:E:\\F.TXT:65536",
        "DosOpen:E:\\F.TXT:-21",
        "DosOpen:E:\\F.TXT:+21",
        "DosOpen:E:\\F.TXT: 21",
        "DosOpen:E:\\F.TXT:EPERM",
        "DosOpen:E:\\F.TXT:21:0",
        "DosOpen:E:\\F.TXT:21:x",
        "DosOpen:E:\\F.TXT:21:1000001",
        "DosOpen:E:\\F.TXT:21:2:3",
        "DosOpen:E:\\F;X:21",
        "DosOpen:E:\\F\nX:21",
        "DosOpen:E:\\F:X:21",
    };
    for (const char *rule : bad) {
        SCOPED_TRACE(rule);
        ::testing::internal::CaptureStderr();
        // A refusal shows twice: in the return code and as a line on standard error that quotes
        // the rule and gives the reason.
        EXPECT_EQ(KqzSetFileFault(rule), ERROR_INVALID_PARAMETER);
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(KQZ_FILE_FAULTS_ENV ": rule \""), std::string::npos) << said;
        EXPECT_NE(said.find("refused: "), std::string::npos) << said;
    }
    // Several of the rules aim at DosOpen on this very file, so one taken in spite of its refusal
    // would make this open fail.
    HFILE hf = OpenText();
    EXPECT_NE(hf, 0u) << "no refused rule took effect";
    DosClose(hf);
}

TEST_F(FileFault, TheSettingIsReadAsAProcessStarts)
{
    struct Case {
        const char *setting; // nullptr: unset
        const char *said;
    };
    // In the second case the bad rule is skipped and its neighbours hold: one open fails, and the
    // delete fails in both reports. In the third, empty parts are passed over and the count of 3
    // runs on across the reports: 21, 21, then 21, 0. A delete answers 2 once the first report has
    // removed the file.
    const Case cases[] = {
        {nullptr, "open=0 open=0 delete=0\nopen=0 open=0 delete=2\n"},
        {"DosOpen:E:\\F*:21:1;no rule;DosDelete:*:112", "open=21 open=0 delete=112\nopen=0 open=0 delete=112\n"},
        {";;DosOpen:e:/f.txt:ENOMEDIUM:3;", "open=21 open=21 delete=0\nopen=21 open=0 delete=2\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        if (c.setting)
            setenv(KQZ_FILE_FAULTS_ENV, c.setting, 1);
        else
            unsetenv(KQZ_FILE_FAULTS_ENV);
        // Laid down anew for each case, because the program run in the case before may have
        // deleted it.
        WriteHost(drive / "F.DEL", "x");
        const std::string log = root + "/LOG/faultchild.log";
        const int code = WaitLoggedProgram(StartLoggedProgram(KQZKT_FAULTCHILD, {}, log));
        // Cleared at once, so that no program started later inherits the setting.
        unsetenv(KQZ_FILE_FAULTS_ENV);
        EXPECT_EQ(code, 0);
        const std::string said = ReadHost(log);
        // The log holds standard error as well as standard output, so the two report lines are
        // searched for, not compared with the whole. A refusal may appear only where the setting
        // contains "no rule".
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(said.find("refused") != std::string::npos,
                  c.setting && std::string(c.setting).find("no rule") != std::string::npos)
            << said;
    }
}

} // namespace
