/*
 * The file, drive and progress helpers on a root of their own: drive A for
 * removable media (empty unless a test inserts a medium), C and D fixed. A
 * "dialog" window holds the drive list, the folder list, the path field, a
 * slider and three texts, and answers the drive-not-ready question from a
 * script of buttons; the fault seam of the kernel makes a ready drive fail
 * where a test needs it to.
 */
#include "emint.h"

#include "fixture.h"

#include "kqz/dos_fault.h"
#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_switch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the helpers against real controls on a fresh root and compares return codes, control
// contents and the questions asked. DialogProc is the meeting point: a helper sends it a question
// or a progress record, it logs what came in and answers from g_answers, and the test reads the
// log afterwards. Those globals outlive a single test, so SetUp resets them. Drives become ready
// or fail through the drive table, the media command, InsertDisk or KqzSetFileFault. Most tests
// are tables of cases run in a loop, with state reset at the top of each round.
constexpr ULONG kIdDrives = 101, kIdDirs = 102, kIdPath = 103, kIdSlider = 104, kIdText1 = 105, kIdText2 = 106,
                kIdText3 = 107;
// Stands for an answer other than Retry, which ends the attempts. DialogProc also gives it when
// the script has run out.
constexpr USHORT kCancel = 2;
// Drives count from 1 for A, so C is 3 and D is 4; Entry subtracts 1 to index the array.
constexpr ULONG kDriveA = 1, kDriveC = 3, kDriveD = 4;
constexpr APIRET kGeneralFailure = 31, kDiskChange = 107;

// What the dialog was asked and what it answers.
std::deque<USHORT> g_answers;
std::string g_asked;           // the first character of each question
std::function<void()> g_onAsk; // what happens while the question is up
// A copy of the last progress record, so a test can read it after the helper has returned.
EM_PROGRESSREC g_shown{};
int g_progressShown = 0;

// The answer is written through mp2 and the progress record is read through mp1, so both messages
// rely on the sender waiting for the reply.
MRESULT DialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == EU_MSG_DRIVE_NOT_READY) {
        g_asked += static_cast<char>(SHORT1FROMMP(mp1));
        // Runs before the answer goes back, so a medium inserted here is in place when Retry
        // repeats the call.
        if (g_onAsk)
            g_onAsk();
        USHORT answer = kCancel;
        // One answer is used for each question. With an empty script the first question gets
        // Cancel, so a failing call makes one attempt.
        if (!g_answers.empty()) {
            answer = g_answers.front();
            g_answers.pop_front();
        }
        *static_cast<USHORT *>(PVOIDFROMMP(mp2)) = answer;
        return MRFROMLONG(0);
    }
    if (msg == EM_MSG_PROGRESS) {
        g_shown = *static_cast<const EM_PROGRESSREC *>(PVOIDFROMMP(mp1));
        ++g_progressShown;
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class EmHelpers : public FreshRoot {
protected:
    // The base class goes first, as the folders, the drive table and the log all lie under root.
    // The message queue must exist before the windows are created.
    void SetUp() override
    {
        FreshRoot::SetUp();
        KqzSetFileFault(nullptr);
        g_answers.clear();
        g_asked.clear();
        g_onAsk = nullptr;
        g_progressShown = 0;
        c = fs::path(root) / "VOL" / "C";
        d = fs::path(root) / "VOL" / "D";
        disk = fs::path(root) / "MEDIA" / "DISK1";
        // DISK1 exists from the start but is not yet linked to a drive, so A stays without a
        // medium until InsertDisk is called.
        for (const fs::path &p : {c / "DOCS", d / "X" / "SUB", disk})
            fs::create_directories(p);
        // Each line gives a letter, a kind and a path. The path of A is relative to the root and
        // does not exist yet, which is what makes A not ready.
        WriteTable("A REMOVABLE DRIVES/A\nC FIXED " + c.string() + "\nD FIXED " + d.string() + "\n");
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "EmTestDialog", DialogProc, 0, 0);
        dlg = WinCreateWindow(HWND_DESKTOP, "EmTestDialog", "Files", WS_VISIBLE, 0, 0, 400, 300, 0, HWND_TOP, 1,
                              nullptr, nullptr);
        WinCreateWindow(dlg, WC_LISTBOX, "", WS_VISIBLE, 10, 10, 60, 100, dlg, HWND_TOP, kIdDrives, nullptr, nullptr);
        WinCreateWindow(dlg, WC_LISTBOX, "", WS_VISIBLE, 80, 10, 120, 100, dlg, HWND_TOP, kIdDirs, nullptr, nullptr);
        WinCreateWindow(dlg, WC_ENTRYFIELD, "", WS_VISIBLE, 10, 120, 300, 20, dlg, HWND_TOP, kIdPath, nullptr, nullptr);
        WinCreateWindow(dlg, WC_SLIDER, "", WS_VISIBLE | SLS_READONLY | SLS_RIBBONSTRIP, 10, 150, 300, 30, dlg,
                        HWND_TOP, kIdSlider, nullptr, nullptr);
        // The three ids follow each other, so the y positions come out as 190, 210 and 230.
        for (ULONG id : {kIdText1, kIdText2, kIdText3})
            WinCreateWindow(dlg, WC_STATIC, "", WS_VISIBLE, 10, 190 + 20 * (id - kIdText1), 300, 18, dlg, HWND_TOP, id,
                            nullptr, nullptr);
    }
    // The window goes before its queue and the queue before the anchor block, the reverse of
    // SetUp. The fault is removed as well, so that none is left for a later test.
    void TearDown() override
    {
        EU_FreeCurDirArray(&dirs);
        kqz::em::SetBlockAlloc(nullptr);
        KqzSetFileFault(nullptr);
        WinDestroyWindow(dlg);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
        FreshRoot::TearDown();
    }
    void WriteTable(const std::string &table) { WriteHost(fs::path(root) / DRIVE_TABLE, table); }
    // The media command run on the root, as a person moves a diskette: its exit code.
    int Media(const std::vector<std::string> &args)
    {
        // Waits for the command to end, so the drive has already changed when the next line of a
        // test runs.
        return WaitLoggedProgram(StartLoggedProgram(KQZ_MEDIA_PROGRAM, args, MediaLog()));
    }
    std::string MediaLog() const { return root + "/LOG/kqzmedia.log"; }
    // The link at DRIVES/A gives the drive table's path for A something to lead to. Call it once
    // per test: creating the link again would throw.
    void InsertDisk()
    {
        fs::create_directories(fs::path(root) / "DRIVES");
        fs::create_directory_symlink(disk, fs::path(root) / "DRIVES" / "A");
    }
    // Reads the list back from the control itself, in its own order, so the comparisons cover
    // sorting as well as contents.
    std::vector<std::string> Items(ULONG id)
    {
        std::vector<std::string> items;
        const auto n = SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
        for (USHORT i = 0; i < n; ++i) {
            char text[CCHMAXPATH] = {};
            WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof text), MPFROMP(text));
            items.emplace_back(text);
        }
        return items;
    }
    std::string Selected(ULONG id)
    {
        // The cast to SHORT matters: "nothing selected" comes back as -1, which as an unsigned
        // 65535 would pass the test below and make at() throw.
        const auto at = static_cast<SHORT>(
            SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
        return at < 0 ? std::string() : Items(id).at(static_cast<size_t>(at));
    }
    std::string Text(ULONG id)
    {
        char text[CCHMAXPATH + 16] = {};
        WinQueryDlgItemText(dlg, id, sizeof text, text);
        return text;
    }
    // drive must be 1 or more; drive 3 reads apszDir[2]. A missing entry becomes "(none)" so that
    // it can be compared as text without building a string from null.
    std::string Entry(ULONG drive) const
    {
        const char *entry = dirs.apszDir[drive - 1];
        return entry ? entry : "(none)";
    }
    // EU_DosSetCurrentDir writes the full path back into its argument, so it gets a buffer of full
    // size instead of the literal.
    void SetEntry(ULONG drive, const char *path)
    {
        char buf[EU_CURDIR_SIZE] = {};
        std::strcpy(buf, path);
        EU_DosSetCurrentDir(&dirs, drive, buf);
    }

    fs::path c, d, disk;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND dlg = 0;
    // Starts with no entries at all; a test fills it with EU_InitCurDirArray or SetEntry.
    EU_CURDIRARRAY dirs{};
};

// --- the kernel calls and the drive-not-ready question -----------------------

TEST_F(EmHelpers, ADriveThatIsNotReadyIsAskedAboutOncePerAttempt)
{
    // The source is on C, which is ready, so in the copy case only A can be the cause of the
    // failure.
    WriteHost(c / "SOURCE.TXT", "text");
    const auto copy = [&] { return EU_DosCopy(dlg, "C:\\SOURCE.TXT", "A:\\SOURCE.TXT", 0); };
    // ask is the flag that permits the question; with 0 the helper must return the error at once.
    const auto find = [&](ULONG ask, const char *spec) {
        HDIR h = HDIR_CREATE;
        ULONG n = 1;
        FILEFINDBUF3 f{};
        return EU_DosFindFirst(dlg, ask, spec, &h, FILE_NORMAL, &f, sizeof f, &n, FIL_STANDARD);
    };
    // asked holds one character per question, so its length also gives the number of failed
    // attempts that were put to the user.
    struct Case {
        const char *what;
        std::deque<USHORT> answers;
        std::function<ULONG()> call;
        ULONG rc;
        std::string asked;
    };
    // With a single Retry in the script the second question finds it empty and gets Cancel, hence
    // "AA". The copy case names the target's drive, A, not the source's.
    const Case cases[] = {
        {"find-first with the ask flag 0: at once, no question",
         {EU_ANSWER_RETRY},
         [&] { return find(0, "A:\\*.*"); },
         ERROR_NOT_READY,
         ""},
        {"find-first with the ask flag 1", {}, [&] { return find(1, "a:\\*.*"); }, ERROR_NOT_READY, "a"},
        {"copy: three Retries and a Cancel make four attempts",
         {EU_ANSWER_RETRY, EU_ANSWER_RETRY, EU_ANSWER_RETRY, kCancel},
         copy,
         ERROR_NOT_READY,
         "AAAA"},
        {"search path: the directory list's first character",
         {EU_ANSWER_RETRY},
         [&] {
             // The kernel passes over a folder it cannot reach; the seam
             // makes the drive answer instead.
             KqzSetFileFault("DosSearchPath:A:\\*:21");
             // The fault carries no count and is taken away right after the call, so it cannot
             // reach the cases that follow.
             char out[CCHMAXPATH] = {};
             const ULONG rc = EU_DosSearchPath(dlg, SEARCH_PATH, "A:\\;C:\\", "SOURCE.TXT", out, sizeof out);
             KqzSetFileFault(nullptr);
             return rc;
         },
         ERROR_NOT_READY,
         "AA"},
        {"open",
         {EU_ANSWER_RETRY},
         [&] {
             HFILE hf = 0;
             ULONG action = 0;
             return EU_DosOpen(dlg, "A:\\NEW.TXT", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                               OPEN_ACCESS_READWRITE, nullptr);
         },
         ERROR_NOT_READY,
         "AA"},
        {"delete", {}, [&] { return EU_DosDelete(dlg, "A:\\OLD.TXT"); }, ERROR_NOT_READY, "A"},
        {"no owner: nobody answers Retry", {}, [&] { return EU_DosDelete(0, "A:\\OLD.TXT"); }, ERROR_NOT_READY, ""},
        {"a drive that is there is not asked about",
         {},
         [&] { return EU_DosDelete(dlg, "C:\\OLD.TXT"); },
         ERROR_FILE_NOT_FOUND,
         ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Assigning the script drops leftovers: the case with ask flag 0 never uses its Retry.
        g_answers = k.answers;
        g_asked.clear();
        EXPECT_EQ(k.call(), k.rc);
        EXPECT_EQ(g_asked, k.asked);
    }
}

TEST_F(EmHelpers, RetryRepeatsTheCallUntilTheDriveAnswers)
{
    // The seam makes C not ready for three copies: three Retries, and the
    // fourth attempt copies.
    WriteHost(c / "SOURCE.TXT", "text");
    // The fault reads as call, path, error code and number of failures. Attempts one to three get
    // 21 and ask about C; the fourth finds the fault used up and copies.
    ASSERT_EQ(KqzSetFileFault("DosCopy:C:\\TARGET.TXT:21:3"), NO_ERROR);
    g_answers = {EU_ANSWER_RETRY, EU_ANSWER_RETRY, EU_ANSWER_RETRY};
    EXPECT_EQ(EU_DosCopy(dlg, "C:\\SOURCE.TXT", "C:\\TARGET.TXT", 0), NO_ERROR);
    EXPECT_EQ(g_asked, "CCC");
    EXPECT_EQ(ReadHost(c / "TARGET.TXT"), "text");

    // Only 21, 31 and 107 count as not ready.
    struct Case {
        APIRET code;
        bool asked;
    };
    // The copy above has used all three Retries, so each question in this loop is answered with
    // Cancel and the injected code comes straight back.
    for (const Case &k : {Case{ERROR_NOT_READY, true}, Case{kGeneralFailure, true}, Case{kDiskChange, true},
                          Case{ERROR_DISK_FULL, false}, Case{ERROR_ACCESS_DENIED, false}}) {
        SCOPED_TRACE(k.code);
        EXPECT_EQ(EU_DosDriveNotReadyError(k.code), k.asked ? 1u : 0u);
        // Removes what may be left of the previous fault, so each round starts with just its own.
        KqzSetFileFault(nullptr);
        ASSERT_EQ(KqzSetFileFault(("DosDelete:C:\\TARGET.TXT:" + std::to_string(k.code) + ":1").c_str()), NO_ERROR);
        g_asked.clear();
        EXPECT_EQ(EU_DosDelete(dlg, "C:\\TARGET.TXT"), k.code);
        EXPECT_EQ(g_asked, k.asked ? "C" : "");
        // The fault replaces the delete, so the file must still be there for the next round.
        EXPECT_TRUE(fs::exists(c / "TARGET.TXT"));
    }
}

// The medium comes and goes with the media command, as a person moves a
// diskette: while the question is up the person inserts it, and Retry lists
// the drive.
TEST_F(EmHelpers, AMediumInsertedWhileTheQuestionIsUpIsReadOnRetry)
{
    ASSERT_EQ(Media({"diskette", "LETTERS", "LETTERS"}), 0) << ReadHost(MediaLog());
    ASSERT_EQ(Media({"insert", "A", "LETTERS"}), 0) << ReadHost(MediaLog());
    // The question is allowed here, but a drive that is ready must not lead to one; g_asked is
    // still empty after the next check.
    EXPECT_EQ(EU_ValidateDrive(dlg, 1, 'A'), NO_ERROR);
    ASSERT_EQ(Media({"eject", "A"}), 0) << ReadHost(MediaLog());
    // With the ask flag 0 the missing medium is reported at once and DialogProc hears nothing.
    EXPECT_EQ(EU_ValidateDrive(dlg, 0, 'A'), ERROR_NOT_READY);
    EXPECT_EQ(g_asked, "");

    // The command runs inside the question and finishes before Retry is returned, so the second
    // attempt finds the medium.
    g_onAsk = [&] { EXPECT_EQ(Media({"insert", "A", "LETTERS"}), 0) << ReadHost(MediaLog()); };
    g_answers = {EU_ANSWER_RETRY};
    EXPECT_EQ(EU_ValidateDrive(dlg, 1, 'A'), NO_ERROR);
    EXPECT_EQ(g_asked, "A");
}

// A search in a folder of a drive without its medium is asked about as the
// other calls are, and Retry with the medium in finds the file; a file that
// is not there on a drive that is ready is not asked about.
TEST_F(EmHelpers, ASearchOnADriveWithoutItsMediumAsks)
{
    ASSERT_EQ(Media({"diskette", "LETTERS", "LETTERS"}), 0) << ReadHost(MediaLog());
    ASSERT_EQ(Media({"insert", "A", "LETTERS"}), 0) << ReadHost(MediaLog());
    HFILE hf = 0;
    ULONG action = 0;
    // The file is created by a direct kernel call, so the setup does not depend on the helpers
    // under test.
    ASSERT_EQ(DosOpen("A:\\FOUND.TXT", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW,
                      OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr),
              NO_ERROR);
    // The handle is closed before the medium is ejected.
    DosClose(hf);
    ASSERT_EQ(Media({"eject", "A"}), 0) << ReadHost(MediaLog());

    g_onAsk = [&] { EXPECT_EQ(Media({"insert", "A", "LETTERS"}), 0) << ReadHost(MediaLog()); };
    g_answers = {EU_ANSWER_RETRY};
    char found[CCHMAXPATH] = {};
    // The folder on C is ready and lacks the file; A has no medium. The question still names C,
    // because the letter comes from the start of the folder list and not from the drive at fault.
    EXPECT_EQ(EU_DosSearchPath(dlg, 0, "C:\\DOCS;A:\\", "FOUND.TXT", found, sizeof found), NO_ERROR);
    EXPECT_STREQ(found, "A:\\FOUND.TXT");
    EXPECT_EQ(g_asked, "C") << "the first character of the folder list";

    // A is ready from here on, so no insertion is wanted if a question should come up.
    g_onAsk = nullptr;
    g_asked.clear();
    // Both folders can be reached now, so a missing file gives the plain not-found code and no
    // question.
    EXPECT_EQ(EU_DosSearchPath(dlg, 0, "C:\\DOCS;A:\\", "MISSING.TXT", found, sizeof found), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(g_asked, "");
}

// --- the dialog's current folders ------------------------------------------

TEST_F(EmHelpers, SettingTheCurrentFolderOfADrive)
{
    // stored can differ from drive: numbers outside 1 to 26, here 0 and 27, use the entry of C.
    struct Case {
        ULONG drive;
        const char *current; // the drive's entry before, nullptr: none
        const char *path;
        const char *result;
        ULONG stored; // the entry that holds it
    };
    // ".." removes one level and stops at the root, a leading backslash starts from the root, and
    // a plain name is added to the entry. "E:\Z" given for D is stored whole in D's entry, so the
    // drive number and not the letter picks the slot.
    const Case cases[] = {
        {kDriveC, "C:\\A\\B\\", "..", "C:\\A\\", kDriveC},    {kDriveC, "C:\\", "..", "C:\\", kDriveC},
        {kDriveD, "D:\\X\\", "SUB", "D:\\X\\SUB\\", kDriveD}, {kDriveD, "D:\\X\\", "SUB\\", "D:\\X\\SUB\\", kDriveD},
        {kDriveD, "D:\\X\\", "\\Y", "D:\\Y\\", kDriveD},      {kDriveD, "D:\\X\\", "\\", "D:\\", kDriveD},
        {kDriveD, "D:\\X\\", "E:\\Z", "E:\\Z\\", kDriveD},    {kDriveD, nullptr, "SUB", "D:\\SUB\\", kDriveD},
        {0, "C:\\DOCS\\", "IN", "C:\\DOCS\\IN\\", kDriveC},   {27, "C:\\", "\\DOCS", "C:\\DOCS\\", kDriveC},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.current ? k.current : "(none)") + " + " + k.path);
        // Without this, the case that expects no entry would find the one left by an earlier
        // round.
        EU_FreeCurDirArray(&dirs);
        if (k.current)
            SetEntry(k.stored, k.current);
        char path[EU_CURDIR_SIZE] = {};
        // path goes in as typed and comes out as the full folder with its closing backslash, so it
        // needs the full EU_CURDIR_SIZE bytes.
        std::strcpy(path, k.path);
        EXPECT_EQ(EU_DosSetCurrentDir(&dirs, k.drive, path), NO_ERROR);
        EXPECT_STREQ(path, k.result);
        EXPECT_EQ(Entry(k.stored), k.result);
    }
}

TEST_F(EmHelpers, APathThatWouldNotFitIsRefusedNotCut)
{
    SetEntry(kDriveD, "D:\\X\\");
    // "D:\X\" has 5 characters, the name EU_CURDIR_SIZE - 6 and the backslash 1: together
    // EU_CURDIR_SIZE, with no byte left for the terminator.
    const std::string name(EU_CURDIR_SIZE - 6, 'n'); // "D:\X\" and the name and "\" are one too many
    char path[EU_CURDIR_SIZE] = {};
    std::strcpy(path, name.c_str());
    EXPECT_EQ(EU_DosSetCurrentDir(&dirs, kDriveD, path), static_cast<ULONG>(ERROR_FILENAME_EXCED_RANGE));
    // A refusal must change nothing, neither the caller's text nor the drive's entry.
    EXPECT_EQ(std::string(path), name);
    EXPECT_EQ(Entry(kDriveD), "D:\\X\\");
    // Drops the last character of the name. The full path then has EU_CURDIR_SIZE - 1 characters,
    // which the terminator fills up exactly.
    path[name.size() - 1] = '\0';
    EXPECT_EQ(EU_DosSetCurrentDir(&dirs, kDriveD, path), NO_ERROR) << "one shorter fits";
    EXPECT_EQ(Entry(kDriveD).size(), EU_CURDIR_SIZE - 1);
}

TEST_F(EmHelpers, QueryingTheCurrentFolderOfADrive)
{
    SetEntry(kDriveC, "C:\\DOCS\\");
    SetEntry(kDriveD, "D:\\X\\SUB\\");
    struct Case {
        ULONG current, drive, length;
        const char *folder;
    };
    // The answer has neither the drive nor the leading backslash. length counts the terminator, so
    // 4 gives "DOC" and 1 gives an empty text. Drive 0 asks for the current drive.
    const Case cases[] = {
        {kDriveC, kDriveC, CCHMAXPATH, "DOCS\\"},
        {kDriveC, kDriveC, 1, ""},
        {kDriveC, kDriveC, 4, "DOC"},
        {kDriveC, 0, CCHMAXPATH, "DOCS\\"},
        {kDriveD, 0, CCHMAXPATH, "X\\SUB\\"},
        {0, 0, CCHMAXPATH, "DOCS\\"}, // a current drive out of range counts as C
        {kDriveC, kDriveA, CCHMAXPATH, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.current) + "/" + std::to_string(k.drive) + "/" + std::to_string(k.length));
        char buf[CCHMAXPATH];
        // Filled with a letter so that a missing terminator or an untouched buffer would show in
        // the comparison.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(EU_DosQueryCurrentDir(&dirs, k.current, k.drive, buf, k.length), NO_ERROR);
        EXPECT_STREQ(buf, k.folder);
    }
    EXPECT_EQ(Entry(kDriveA), "A:\\") << "a drive without an entry gets one at its root";
}

TEST_F(EmHelpers, ValidatingDrivesAndFolders)
{
    // A file named as if it were a folder; the path "C:\FILE.TXT\" must be refused although
    // something of that name exists.
    WriteHost(c / "FILE.TXT", "x");
    struct Case {
        const char *path;
        ULONG rc;
    };
    // Q is not in the drive table and gives the invalid-drive code, while A is in the table
    // without a medium and gives not ready.
    const Case cases[] = {
        {"C:\\", NO_ERROR},
        {"C:\\DOCS\\", NO_ERROR},
        {"C:\\NONE\\", ERROR_PATH_NOT_FOUND},
        {"C:\\FILE.TXT\\", ERROR_PATH_NOT_FOUND},
        {"A:\\", ERROR_NOT_READY},
        {"Q:\\", ERROR_INVALID_DRIVE},
        {"D:\\X\\SUB\\", NO_ERROR},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.path);
        EXPECT_EQ(EU_ValidateDirPath(dlg, 0, k.path), k.rc);
    }
    EXPECT_EQ(EU_ValidateDrive(dlg, 0, 'D'), NO_ERROR);
    EXPECT_EQ(EU_ValidateDrive(dlg, 0, 'A'), ERROR_NOT_READY);
    EXPECT_EQ(g_asked, "") << "nothing asked with the ask flag 0";

    // The root is searched as itself, a folder without its backslash.
    ASSERT_EQ(KqzSetFileFault("DosFindFirst:C:\\:21:1"), NO_ERROR);
    // Each fault matches one exact spelling. If the helper searched "C:\DOCS\" with its backslash,
    // this one would not fire and the folder would pass as valid.
    ASSERT_EQ(KqzSetFileFault("DosFindFirst:C:\\DOCS:112:1"), NO_ERROR);
    EXPECT_EQ(EU_ValidateDirPath(dlg, 0, "C:\\"), ERROR_NOT_READY);
    EXPECT_EQ(EU_ValidateDirPath(dlg, 0, "C:\\DOCS\\"), ERROR_DISK_FULL);

    // The same question that failed for A above now succeeds, with only the medium changed.
    InsertDisk();
    EXPECT_EQ(EU_ValidateDrive(dlg, 1, 'A'), NO_ERROR);
}

TEST_F(EmHelpers, DriveNumbersAndLetters)
{
    // Numbers outside 1 to 26 fall back to C; 0 and 27 are the nearest ones on either side.
    const std::pair<ULONG, char> chars[] = {{1, 'A'}, {3, 'C'}, {26, 'Z'}, {0, 'C'}, {27, 'C'}};
    for (const auto &[num, ch] : chars)
        EXPECT_EQ(EU_DiskCharFromNum(num), ch) << num;
    // Only capitals are taken as they are: 'a' gives 3, the number of C, and not 1. '@' and '['
    // are the characters right before 'A' and right after 'Z'.
    const std::pair<char, ULONG> nums[] = {{'A', 1}, {'D', 4}, {'Z', 26}, {'a', 3}, {'z', 3}, {'@', 3}, {'[', 3}};
    for (const auto &[ch, num] : nums)
        EXPECT_EQ(EU_DiskNumFromChar(ch), num) << ch;
}

// --- the drive list ------------------------------------------------------------

TEST_F(EmHelpers, TheDriveListFollowsTheDriveTable)
{
    EU_InitCurDirArray(&dirs);
    EXPECT_EQ(Entry(kDriveA), "A:\\") << "listed without a medium";
    EXPECT_EQ(Entry(kDriveC), "C:\\");
    EXPECT_EQ(Entry(kDriveD), "D:\\");
    EXPECT_EQ(Entry(2), "(none)");
    EU_FillDriveListBox(&dirs, dlg, kIdDrives);
    EXPECT_EQ(Items(kIdDrives), (std::vector<std::string>{"A:", "C:", "D:"}));

    // D goes from the table: refilled, the list loses it and D's folder is
    // forgotten; asked again, D starts at its root.
    SetEntry(kDriveD, "D:\\X\\");
    // The table is read again while the program runs, so rewriting it is enough to take D away.
    WriteTable("A REMOVABLE DRIVES/A\nC FIXED " + c.string() + "\n");
    EU_FillDriveListBox(&dirs, dlg, kIdDrives);
    EXPECT_EQ(Items(kIdDrives), (std::vector<std::string>{"A:", "C:"}));
    EXPECT_EQ(Entry(kDriveD), "(none)");
    // Starts as "x" so that the empty result must have been written by the query, which gives D a
    // new entry at its root.
    char buf[CCHMAXPATH] = "x";
    EU_DosQueryCurrentDir(&dirs, kDriveC, kDriveD, buf, sizeof buf);
    EXPECT_STREQ(buf, "");

    // A line removed by hand: its item and its folder go.
    SetEntry(kDriveC, "C:\\DOCS\\");
    // The letter is given in lower case, yet the item "C:" is the one removed.
    EU_DeleteDrive(dlg, kIdDrives, 'c', &dirs);
    EXPECT_EQ(Items(kIdDrives), (std::vector<std::string>{"A:"}));
}

TEST_F(EmHelpers, SelectingADriveFallsBackToC)
{
    EU_InitCurDirArray(&dirs);
    EU_FillDriveListBox(&dirs, dlg, kIdDrives);
    struct Case {
        char letter;
        const char *selected;
    };
    // A has no medium and Q is not configured, so both end at C for different reasons.
    for (const Case &k : {Case{'D', "D:"}, Case{'A', "C:"}, Case{'Q', "C:"}, Case{'C', "C:"}}) {
        SCOPED_TRACE(k.letter);
        // Puts the selection on the first item, "A:", so that the result comes from the call and
        // not from the round before.
        WinSendDlgItemMsg(dlg, kIdDrives, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        EU_SelectDrive(dlg, kIdDrives, k.letter);
        EXPECT_EQ(Selected(kIdDrives), k.selected);
    }
    EXPECT_EQ(g_asked, "") << "a drive is checked without asking";
    // A drive that validates but is not in the list: C again.
    fs::create_directories(fs::path(root) / "DRIVES" / "E");
    EU_SelectDrive(dlg, kIdDrives, 'E');
    EXPECT_EQ(Selected(kIdDrives), "C:");
}

TEST_F(EmHelpers, ChangingTheDialogsDrive)
{
    EU_InitCurDirArray(&dirs);
    EU_FillDriveListBox(&dirs, dlg, kIdDrives);
    // An empty selected means that the list's selection is not checked in that case.
    struct Case {
        const char *what;
        ULONG drive;
        const char *field;
        ULONG rc, current;
        std::string asked;
        const char *selected;
    };
    // What the path field shows decides how a drive that is not ready ends. If the field names
    // that drive, the error is returned; if it names another, the call succeeds, the current drive
    // stays C and the list goes back to "C:".
    const Case cases[] = {
        {"a drive that is there", kDriveD, "C:\\", NO_ERROR, kDriveD, "", ""},
        {"not configured", 17, "C:\\", ERROR_INVALID_DRIVE, kDriveC, "", ""},
        {"out of range", 0, "C:\\", ERROR_INVALID_DRIVE, kDriveC, "", ""},
        {"not ready while the field shows it", kDriveA, "A:\\*.*", ERROR_NOT_READY, kDriveC, "A", ""},
        {"not ready while the field shows another", kDriveA, "C:\\*.*", NO_ERROR, kDriveC, "A", "C:"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Reset in each round, because the first case moves it to D.
        ULONG current = kDriveC;
        g_asked.clear();
        WinSetDlgItemText(dlg, kIdPath, k.field);
        EXPECT_EQ(EU_DosSetDefaultDisk(dlg, kIdDrives, kIdPath, k.drive, &current), k.rc);
        EXPECT_EQ(current, k.current);
        EXPECT_EQ(g_asked, k.asked);
        if (*k.selected) {
            EXPECT_EQ(Selected(kIdDrives), k.selected);
        }
    }
}

// --- the folder list and the path field --------------------------------------

TEST_F(EmHelpers, TheFolderListShowsSubFoldersInTheListsOrder)
{
    // Mixed case on purpose: "a" must come before "B", although a comparison by byte value would
    // put the capital first.
    for (const char *sub : {"B", "a", "Z Folder"})
        fs::create_directories(c / "DOCS" / sub);
    // A file beside the folders, which must not appear in the list.
    WriteHost(c / "DOCS" / "LETTER.TXT", "x");
    EU_InitCurDirArray(&dirs);
    SetEntry(kDriveC, "C:\\DOCS\\");
    char path[EU_CURDIR_SIZE] = {};
    // The call also hands back the folder it listed, which the next line checks.
    EXPECT_EQ(EU_FillDirListBox(&dirs, kDriveC, dlg, kIdDirs, path), 1u);
    EXPECT_STREQ(path, "C:\\DOCS\\");
    std::vector<std::string> items = Items(kIdDirs);
    EXPECT_EQ(items, (std::vector<std::string>{"..", "a", "B", "Z Folder"}));

    struct Case {
        const char *what;
        ULONG drive;
        const char *entry;
        std::vector<std::string> items;
        std::string asked;
    };
    // The empty results differ in cause: A is asked about and gets Cancel, while a folder that has
    // gone on a ready drive raises no question.
    const Case cases[] = {
        {"a root offers no way up", kDriveC, "C:\\", {"DOCS"}, ""},
        {"an empty folder offers the way up", kDriveD, "D:\\X\\SUB\\", {".."}, ""},
        {"a drive without its medium: asked, and the list stays empty", kDriveA, "A:\\", {}, "A"},
        {"a folder that has gone", kDriveC, "C:\\GONE\\", {}, ""},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        g_asked.clear();
        SetEntry(k.drive, k.entry);
        // The return value is 1 even when the list ends up empty, so it does not tell a caller
        // whether the folder could be read.
        EXPECT_EQ(EU_FillDirListBox(&dirs, k.drive, dlg, kIdDirs, path), 1u);
        EXPECT_EQ(Items(kIdDirs), k.items);
        EXPECT_EQ(g_asked, k.asked);
    }
}

TEST_F(EmHelpers, ATypedPathChangesTheFolderWhenItsFolderChanged)
{
    EU_InitCurDirArray(&dirs);
    // last is both input and output: the typed folder is compared with it and replaces it when
    // they differ.
    struct Case {
        const char *typed;
        const char *last; // the folder listed last
        ULONG force;
        ULONG changed;
        const char *lastAfter;
        const char *entry; // drive C's entry after
    };
    // force reports a change although the folder is the same, but "C:" names no folder and stays
    // unchanged even then. "C:DOCS\" has no backslash after the colon: it is taken as the last
    // folder, while the drive's entry stays at the root.
    const Case cases[] = {
        {"C:\\DOCS\\LETTER.TXT", "C:\\DOCS\\", 0, 0, "C:\\DOCS\\", "C:\\"},
        {"C:\\DOCS\\LETTER.TXT", "C:\\DOCS\\", 1, 1, "C:\\DOCS\\", "C:\\DOCS\\"},
        {"C:\\OTHER\\*.TIF", "C:\\DOCS\\", 0, 1, "C:\\OTHER\\", "C:\\OTHER\\"},
        {"C:DOCS\\", "", 0, 1, "C:DOCS\\", "C:\\"},
        {"C:", "C:\\DOCS\\", 1, 0, "C:\\DOCS\\", "C:\\"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.typed) + " force " + std::to_string(k.force));
        // Puts C back to its root, so the expected entry shows what this round did.
        SetEntry(kDriveC, "\\");
        char last[EU_CURDIR_SIZE] = {};
        std::strcpy(last, k.last);
        EXPECT_EQ(EU_PathHasChanged(&dirs, kDriveC, k.typed, k.force, last), k.changed);
        EXPECT_STREQ(last, k.lastAfter);
        EXPECT_EQ(Entry(kDriveC), k.entry);
    }
}

TEST_F(EmHelpers, RefreshingAndResettingThePath)
{
    EU_InitCurDirArray(&dirs);
    EU_FillDriveListBox(&dirs, dlg, kIdDrives);
    ULONG current = kDriveC;
    // Names D while the current drive is C, so the call has to move the drive, the entry and the
    // field together.
    char path[EU_CURDIR_SIZE] = "D:\\X";
    WinSetDlgItemText(dlg, kIdPath, "C:\\*.*");
    // The missing backslash is added to the folder first, then the pattern: "D:\X" and "*.TIF"
    // give "D:\X\*.TIF" in the field.
    EXPECT_EQ(EU_RefreshCurrentPath(dlg, kIdDrives, kIdPath, "*.TIF", &dirs, &current, path), 1u);
    EXPECT_EQ(current, kDriveD);
    EXPECT_STREQ(path, "D:\\X\\");
    EXPECT_EQ(Text(kIdPath), "D:\\X\\*.TIF");
    EXPECT_EQ(Entry(kDriveD), "D:\\X\\");

    std::strcpy(path, "C:\\DOCS");
    // Without a pattern the field shows just the folder.
    EU_RefreshCurrentPath(dlg, kIdDrives, kIdPath, nullptr, &dirs, &current, path);
    EXPECT_EQ(Text(kIdPath), "C:\\DOCS\\");

    char reset[EU_CURDIR_SIZE] = {};
    // The refresh for C in between must not have touched the entry of D, which is read back here.
    EXPECT_EQ(EU_ResetCurrentPath(&dirs, kDriveD, reset), 1u);
    EXPECT_STREQ(reset, "D:\\X\\");
}

// An entry that cannot be given a block of its own still exists, at its
// drive's root, and every helper goes on with it.
TEST_F(EmHelpers, ADriveWithoutABlockStaysAtItsRoot)
{
    // Makes every block request fail, as if memory had run out. It is in place before
    // EU_InitCurDirArray, so no entry gets a block.
    kqz::em::SetBlockAlloc([](uint32_t) -> void * { return nullptr; });
    EU_InitCurDirArray(&dirs);
    EXPECT_EQ(Entry(kDriveC), "C:\\");
    EXPECT_EQ(Entry(kDriveA), "A:\\");
    char path[EU_CURDIR_SIZE] = "DOCS";
    EXPECT_EQ(EU_DosSetCurrentDir(&dirs, kDriveC, path), NO_ERROR);
    EXPECT_STREQ(path, "C:\\DOCS\\") << "the caller still gets the path";
    // The path returned to the caller and the stored entry part ways here: the folder cannot be
    // kept, so the entry stays at the root.
    EXPECT_EQ(Entry(kDriveC), "C:\\");
    EU_AddDrive('B', &dirs);
    EXPECT_EQ(Entry(2), "B:\\");
    char list[EU_CURDIR_SIZE] = {};
    EXPECT_EQ(EU_FillDirListBox(&dirs, kDriveC, dlg, kIdDirs, list), 1u);
    // The list is read from the entry, so it shows the root of C, whose one folder is DOCS.
    EXPECT_EQ(Items(kIdDirs), (std::vector<std::string>{"DOCS"}));

    // With blocks again, the entry takes the folder.
    kqz::em::SetBlockAlloc(nullptr);
    std::strcpy(path, "DOCS");
    EU_DosSetCurrentDir(&dirs, kDriveC, path);
    EXPECT_EQ(Entry(kDriveC), "C:\\DOCS\\");
    EU_FreeCurDirArray(&dirs);
    // After the free each slot must be null, including those that were at a root without a block.
    for (const char *entry : dirs.apszDir)
        EXPECT_EQ(entry, nullptr);
}

// --- the progress dialog --------------------------------------------------------

TEST_F(EmHelpers, TheProgressSliderAndItsTexts)
{
    const HWND slider = WinWindowFromID(dlg, kIdSlider);
    // Asks the slider for its control data only; cbCtlData must hold the size of the buffer before
    // the message is sent.
    const auto scale = [&] {
        SLDCDATA data{};
        WNDPARAMS wp{};
        wp.fsStatus = WPM_CTLDATA;
        wp.cbCtlData = sizeof data;
        wp.pCtlData = &data;
        WinSendMsg(slider, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), MPVOID);
        return data.usScale1Increments;
    };
    const auto tick = [&](USHORT at) {
        char text[32] = {};
        WinSendMsg(slider, SLM_QUERYSCALETEXT, MPFROM2SHORT(at, sizeof text), MPFROMP(text));
        return std::string(text);
    };
    // Text id 0 means no such control, so "skipped" must appear nowhere. A valid id with a null
    // text empties that control.
    EXPECT_EQ(EU_ProgressInit(dlg, kIdSlider, 5, kIdText1, "Item", 0, "skipped", kIdText3, nullptr), 1u);
    // Positions run from 0 to the total, so 5 items need 6 increments.
    EXPECT_EQ(scale(), 6u);
    // Both labels are padded to four characters, 0 on its left and the total on its right.
    EXPECT_EQ(tick(0), "   0");
    EXPECT_EQ(tick(5), "5   ");
    EXPECT_EQ(Text(kIdText1), "Item");
    EXPECT_EQ(Text(kIdText2), "");
    EXPECT_EQ(Text(kIdText3), "");

    // Total 0: one position, both tick texts at it (the later one shows).
    EXPECT_EQ(EU_ProgressInit(dlg, kIdSlider, 0, 0, nullptr, 0, nullptr, 0, nullptr), 1u);
    EXPECT_EQ(scale(), 1u);
    EXPECT_EQ(tick(0), "0   ");

    EU_ProgressInit(dlg, kIdSlider, 4, 0, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(EU_ProgressUpdate(dlg, kIdSlider, 3, kIdText1, "Doc 3", kIdText2, "Image", kIdText3, "C:\\D3.TIF"), 1u);
    // Reads the arm position back in increments, the unit in which the update gave it.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(slider, SLM_QUERYSLIDERINFO,
                                    MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPVOID)),
              3u);
    EXPECT_EQ(Text(kIdText2), "Image");
    // With a total of 4 the last position is 4, so 9 is refused and the call answers 0.
    EXPECT_EQ(EU_ProgressUpdate(dlg, kIdSlider, 9, kIdText1, "past the end", 0, nullptr, 0, nullptr), 0u)
        << "the slider refused the position";
    EXPECT_EQ(Text(kIdText1), "past the end") << "the texts are set in any case";
    EXPECT_EQ(EU_ProgressInit(dlg, 999, 3, 0, nullptr, 0, nullptr, 0, nullptr), 0u) << "no slider";
}

TEST_F(EmHelpers, TheProgressRecordReachesTheProgressWindow)
{
    EM_PROGRESSREC rec{};
    // Longer than the record's field, so the copy has to be cut to EM_FILENAME_SIZE - 1
    // characters.
    const std::string longName(400, 'n');
    // DialogProc copies the record while the message is being handled; the count of 1 right after
    // the call shows that it was sent and not posted.
    EXPECT_EQ(EM_UpdateProgressDlg(dlg, 7, "Invoice", longName.c_str(), "Image", &rec), 1u);
    EXPECT_EQ(g_progressShown, 1) << "sent before the call returned";
    EXPECT_EQ(g_shown.usCount, 7);
    EXPECT_STREQ(g_shown.szItemName, "Invoice");
    EXPECT_EQ(std::string(g_shown.szFileName), longName.substr(0, EM_FILENAME_SIZE - 1));
    EXPECT_STREQ(g_shown.szTypeText, "Image");
}

TEST_F(EmHelpers, ADialogJoinsTheTaskListAndHidesItsControls)
{
    EU_AddWindowToTaskList(dlg, "Import");
    const HSWITCH hsw = WinQuerySwitchHandle(dlg, 0);
    // The checks below need a real handle, so the test stops here without one.
    ASSERT_NE(hsw, 0u);
    SWCNTRL entry{};
    ASSERT_EQ(WinQuerySwitchEntry(hsw, &entry), 0u);
    EXPECT_STREQ(entry.szSwtitle, "Import");
    EXPECT_EQ(entry.uchVisibility, static_cast<ULONG>(SWL_VISIBLE));
    EXPECT_EQ(entry.fbJump, static_cast<ULONG>(SWL_JUMPABLE));
    // The entry was added by this test, so it is removed here and not left to the teardown.
    WinRemoveSwitchEntry(hsw);

    kqz::em::ShowControlWindows(dlg, FALSE);
    // One control each of three kinds is checked: a list, an entry field and a text.
    for (ULONG id : {kIdDrives, kIdPath, kIdText3})
        EXPECT_FALSE(WinIsWindowVisible(WinWindowFromID(dlg, id))) << id;
    kqz::em::ShowControlWindows(dlg, TRUE);
    for (ULONG id : {kIdDrives, kIdPath, kIdText3})
        EXPECT_TRUE(WinIsWindowVisible(WinWindowFromID(dlg, id))) << id;
}

// Other modules bind the helpers by the names behind their ordinals.
TEST_F(EmHelpers, EveryHelperLoadsFromTheModuleByTheNameOfItsOrdinal)
{
    // Listed in ordinal order, because the loop below compares the position as well as the name.
    const std::pair<int, const char *> exports[] = {
        {EU_ORD_PROGRESSINIT, "EU_ProgressInit"},
        {EU_ORD_PROGRESSUPDATE, "EU_ProgressUpdate"},
        {EU_ORD_ADDWINDOWTOTASKLIST, "EU_AddWindowToTaskList"},
        {EU_ORD_FILLDRIVELISTBOX, "EU_FillDriveListBox"},
        {EU_ORD_FILLDIRLISTBOX, "EU_FillDirListBox"},
        {EU_ORD_SELECTDRIVE, "EU_SelectDrive"},
        {EU_ORD_ADDDRIVE, "EU_AddDrive"},
        {EU_ORD_DELETEDRIVE, "EU_DeleteDrive"},
        {EU_ORD_PATHHASCHANGED, "EU_PathHasChanged"},
        {EU_ORD_REFRESHCURRENTPATH, "EU_RefreshCurrentPath"},
        {EU_ORD_RESETCURRENTPATH, "EU_ResetCurrentPath"},
        {EU_ORD_INITCURDIRARRAY, "EU_InitCurDirArray"},
        {EU_ORD_FREECURDIRARRAY, "EU_FreeCurDirArray"},
        {EU_ORD_DOSSETDEFAULTDISK, "EU_DosSetDefaultDisk"},
        {EU_ORD_DOSSETCURRENTDIR, "EU_DosSetCurrentDir"},
        {EU_ORD_DOSQUERYCURRENTDISK, "EU_DosQueryCurrentDisk"},
        {EU_ORD_DOSQUERYCURRENTDIR, "EU_DosQueryCurrentDir"},
        {EU_ORD_DOSFINDFIRST, "EU_DosFindFirst"},
        {EU_ORD_DOSCOPY, "EU_DosCopy"},
        {EU_ORD_DOSSEARCHPATH, "EU_DosSearchPath"},
        {EU_ORD_DOSOPEN, "EU_DosOpen"},
        {EU_ORD_DOSDELETE, "EU_DosDelete"},
        {EU_ORD_DOSDRIVENOTREADYERROR, "EU_DosDriveNotReadyError"},
        {EU_ORD_VALIDATEDRIVE, "EU_ValidateDrive"},
        {EU_ORD_VALIDATEDIRPATH, "EU_ValidateDirPath"},
        {EU_ORD_DISKCHARFROMNUM, "EU_DiskCharFromNum"},
        {EU_ORD_DISKNUMFROMCHAR, "EU_DiskNumFromChar"},
        {EM_ORD_UPDATEPROGRESSDLG, "EM_UpdateProgressDlg"},
    };
    char fail[64] = {};
    HMODULE h = 0;
    ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOEM", &h), NO_ERROR) << fail;
    // Counts along with the table, so a gap, a swap or a changed number shows up at the first name
    // it affects.
    int ordinal = EU_ORD_PROGRESSINIT;
    for (const auto &[ord, name] : exports) {
        SCOPED_TRACE(name);
        // This one lies outside the run of consecutive ordinals and is checked by itself after the
        // loop.
        if (ord != EM_ORD_UPDATEPROGRESSDLG) {
            EXPECT_EQ(ord, ordinal++) << "3 to 29 in the module's order";
        }
        PFN p = nullptr;
        // Ordinal 0 makes the kernel look the entry up by name.
        EXPECT_EQ(DosQueryProcAddr(h, 0, name, &p), NO_ERROR);
    }
    EXPECT_EQ(EM_ORD_UPDATEPROGRESSDLG, 38);
    PFN p = nullptr;
    // ShowControlWindows is called directly in the test above but must not be reachable through
    // the module's exports.
    EXPECT_EQ(DosQueryProcAddr(h, 0, "EM_ShowControlWindows", &p), ERROR_PROC_NOT_FOUND) << "internal";
    for (const char *entry : {"Qx3ExportItems", "Qx3RequestCloseExport"})
        EXPECT_EQ(DosQueryProcAddr(h, 0, entry, &p), NO_ERROR) << entry;
    EXPECT_EQ(DosQueryProcAddr(h, 0, "KqzStandIn", &p), ERROR_PROC_NOT_FOUND) << "the module is the real one";
}

} // namespace
