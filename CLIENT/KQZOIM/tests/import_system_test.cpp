// The import manager on the kit's library, offscreen, driven as a person
// would through the test driver: the path field and its lists on the root's
// drive C, the files stored byte for byte as documents of class 6 in the
// work basket chosen, a file gone before its turn, "No work basket", and
// the choices remembered only once an import has started.
#include "kqzoim.h"

#include "kqzaucf.h"
#include "imlibrary.h"
#include "kqzaucfrec.h"
#include "kqzcifse.h"
#include "syslogon.h"
#include "windowthread.h"
#include "workdrive.h"

#include "kqz/dos_fault.h"
#include "drvkit.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using kqz::worktest::WaitFor;

namespace fs = std::filesystem;

constexpr ULONG kNotify = 0x7F20, kNotifyClose = 0x7F21;
constexpr ULONG kIdInterchange = 19002, kIdDrives = 19013, kIdToBasket = 19007, kIdStop = 19036, kIdPath = 19011,
                kIdDirs = 19015, kIdFiles = 19017, kIdSelected = 19019, kIdAdd = 19020, kIdRemove = 19021,
                kIdImport = 19022, kIdNoBasket = 19006, kIdBaskets = 19008, kIdCancel = 2;
constexpr const char *kFilesHeading = "(all files)";

std::mutex g_seenLock;
int g_notified = 0, g_closeNotified = 0;

MRESULT AppProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == kNotify || msg == kNotifyClose) {
        std::lock_guard l(g_seenLock);
        ++(msg == kNotify ? g_notified : g_closeNotified);
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

using kqz::drvkit::Lines;

class ImportManager : public LoggedOnSystemTest {
protected:
    ImportManager() : LoggedOnSystemTest("KQZOIMG") { options_.nameServer = false; }
    void SetUp() override
    {
        // The settings module serves one Qx3InitAuCnf in a process: its user stays set after
        // Qx3TermAuCnf, and a second start answers 3016 with no store behind it. A test after
        // the first of a process therefore runs alone in a process of its own (as ctest runs
        // each test) and is told here as passed there or failed.
        static bool settingsStarted = false;
        if (settingsStarted) {
            ranAlone_ = true;
            const int status = RunAlone();
            if (status != 0)
                FAIL() << "failed in a process of its own (status " << status << ")";
            GTEST_SKIP() << "passed in a process of its own";
        }
        settingsStarted = true;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("KQZBOXANSWERS"); // boxes wait for the test's answer
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        intake_ = NewWorkBasket("Intake");
        for (const char *name : {"TIFF", "TEXT"}) {
            CONTENTCLASSINFO cc{};
            cc.cbStruct = CONTENTCLASSINFO_STRUCT;
            std::snprintf(cc.szCCName, sizeof cc.szCCName, "%s", name);
            RCSTRUCT rc{};
            ASSERT_EQ(Qx3AddContentClass(h, &cc, nullptr, &rc), 0) << system_.Logs();
        }
        Logoff();
        Logon("KQZOIMG");
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, 0, kLibrary), 0) << system_.Logs();
        drive_ = fs::path(system_.root()) / "DRIVES" / "C";
        fs::create_directories(drive_ / "IMPORT" / "SUB");
        Write("IMPORT/letter.txt", "Dear Sir,\nthe letter.\n");
        Write("IMPORT/NOTES.TXT", "notes in capitals\n");
        Write("IMPORT/scan.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        Write("IMPORT/paper.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n");
        {
            std::lock_guard l(g_seenLock);
            g_notified = 0;
            g_closeNotified = 0;
        }
        WDRVBOX drop[32];
        ULONG n = 0;
        WinDrvQueryBoxes(drop, 32, &n);
        win_ = std::make_unique<kqz::wtest::WindowThread>("ImTestApp", AppProc);
    }
    void TearDown() override
    {
        if (ranAlone_)
            return;
        if (dialog_ && WinIsWindow(0, dialog_)) {
            AnswerOpenBoxes(MBID_CANCEL);
            WinPostMsg(dialog_, WM_COMMAND, MPFROMSHORT(kIdCancel), MPVOID);
            WaitFor([&] { return !WinIsWindow(0, dialog_); });
        }
        win_.reset();
        Qx3TermAuCnf(kAdmin);
        LoggedOnSystemTest::TearDown();
    }

    // This test alone in a new process of this program: its exit status.
    static int RunAlone()
    {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
        char self[] = "/proc/self/exe";
        char *argv[] = {self, const_cast<char *>(filter.c_str()), nullptr};
        std::fflush(nullptr);
        pid_t child = -1;
        if (posix_spawn(&child, self, nullptr, nullptr, argv, environ) != 0)
            return -1;
        int status = 0;
        if (waitpid(child, &status, 0) != child)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void Write(const std::string &rel, const std::string &bytes)
    {
        std::ofstream(drive_ / rel, std::ios::binary) << bytes;
        files_[rel] = bytes;
    }
    void AnswerOpenBoxes(ULONG button) { kqz::drvkit::AnswerOpen(button); }
    // The open box of the message; one whose window is 0 when none is open.
    static WDRVBOX OpenBox(ULONG message)
    {
        WDRVBOX boxes[16];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 16, &n);
        for (ULONG i = 0; i < n; ++i)
            if (boxes[i].fOpen && boxes[i].ulMessage == message)
                return boxes[i];
        return WDRVBOX{};
    }
    // Waits for a box of the message and answers it; false when none came.
    bool Answer(ULONG message, ULONG button, std::string *text = nullptr)
    {
        WDRVBOX box{};
        const bool shown = WaitFor([&] {
            WDRVBOX boxes[16];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 16, &n);
            for (ULONG i = 0; i < n; ++i)
                if (boxes[i].fOpen && boxes[i].ulMessage == message)
                    box = boxes[i];
            return box.hwnd != 0;
        });
        if (shown && text)
            *text = box.szText;
        return shown && WinDrvAnswerBox(box.hwnd, button) == NO_ERROR;
    }

    // Waits for a box of the message, answering it while it is open; true
    // once one came, whether answered here or gone with the window it belongs
    // to (a box of the progress window goes when the run ends).
    bool Came(ULONG message, ULONG button)
    {
        return WaitFor([&] {
            WDRVBOX boxes[16];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 16, &n);
            for (ULONG i = 0; i < n; ++i)
                if (boxes[i].ulMessage == message) {
                    if (boxes[i].fOpen)
                        WinDrvAnswerBox(boxes[i].hwnd, button);
                    return true;
                }
            return false;
        });
    }

    // The import dialog of a request whose caller hears of its end (a caller
    // without a notify window when told so).
    void Open(bool notify = true)
    {
        ASYNCCTLSTRUCT a{};
        a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
        a.hSync = notify ? win_->Owner() : 0;
        a.ulMsgId = kNotify;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3ImportFiles(h, &a, &rc), 0u) << system_.Logs();
        ASSERT_EQ(
            WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, "Import Files", WDRV_VISIBLE_ONLY, 20000, &dialog_),
            NO_ERROR)
            << system_.Logs();
    }
    HWND Control(ULONG id)
    {
        HWND c = 0;
        WinDrvControl(dialog_, id, &c);
        return c;
    }
    std::string PathField()
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Control(kIdPath), &info);
        return info.szText;
    }
    bool Enabled(ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Control(id), &info);
        return info.fEnabled;
    }
    void TypePath(const std::string &path)
    {
        const HWND field = Control(kIdPath);
        ASSERT_EQ(WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        std::string keys = "{End}";
        for (size_t i = 0, n = PathField().size(); i < n; ++i)
            keys += "{Back}";
        ASSERT_EQ(WinDrvType(field, (keys + path).c_str()), NO_ERROR);
    }
    std::vector<std::string> Files() { return Lines(Control(kIdFiles)); }
    // Waits until the files list shows these files under its heading, as a
    // person sees it filled for the path typed last: the dialog may still be
    // catching up with the keys, and a list being filled, or one of a path on
    // the way, can hold as many lines for a moment.
    bool Listed(std::vector<std::string> files)
    {
        files.insert(files.begin(), kFilesHeading);
        return WaitFor([&] { return Files() == files; });
    }
    std::vector<std::string> Selected() { return Lines(Control(kIdSelected)); }
    // Selects every file listed (the heading line) and adds them.
    void AddAll()
    {
        ASSERT_EQ(WinDrvClick(Control(kIdFiles), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return Enabled(kIdAdd); }));
        ASSERT_EQ(WinDrvClick(Control(kIdAdd), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    // Types the path, adds the files it lists (these) and imports them: the run ended.
    void ImportAllOf(const std::string &path, const std::vector<std::string> &files)
    {
        TypePath(path);
        ASSERT_TRUE(Listed(files)) << ::testing::PrintToString(Files());
        AddAll();
        ASSERT_TRUE(WaitFor([&] { return Selected().size() == files.size() + 1; }));
        ASSERT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(RunDone()) << system_.Logs();
    }
    // The close call of a caller who hears of the close's end.
    ULONG RequestClose(RCSTRUCT *rc)
    {
        ASYNCCTLSTRUCT a{};
        a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
        a.hSync = win_->Owner();
        a.ulMsgId = kNotifyClose;
        return Qx3RequestCloseImport(&a, rc);
    }
    int Notified()
    {
        std::lock_guard l(g_seenLock);
        return g_notified;
    }
    bool Minimised(HWND w)
    {
        SWP swp{};
        return WinDrvQueryPos(w, &swp) == NO_ERROR && (swp.fl & SWP_MINIMIZE);
    }
    bool RunDone()
    {
        return WaitFor([&] { return Selected().size() == 1 && Enabled(kIdCancel); }, 60000);
    }

    // Five large files in C:\BIG, in the selected list of the dialog opened.
    bool AddLargeFiles(const std::string &bytes)
    {
        fs::create_directories(drive_ / "BIG");
        for (int i = 1; i <= 5; ++i)
            Write("BIG/file" + std::to_string(i) + ".dat", bytes + std::to_string(i));
        Open();
        TypePath("C:\\BIG\\");
        EXPECT_TRUE(Listed({"file1.dat", "file2.dat", "file3.dat", "file4.dat", "file5.dat"}))
            << ::testing::PrintToString(Files());
        AddAll();
        return WaitFor([&] { return Selected().size() == 6; });
    }
    // The five large files added and an import of them started: the
    // progress window.
    HWND StartLargeRun(const std::string &bytes)
    {
        EXPECT_TRUE(AddLargeFiles(bytes));
        EXPECT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        HWND progress = 0;
        EXPECT_EQ(
            WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, "Importing", WDRV_VISIBLE_ONLY, 20000, &progress),
            NO_ERROR);
        return progress;
    }

    std::vector<std::string> Holds(const std::string &basket) { return kqz::imtest::Holds(h, basket, &classes_); }
    std::vector<std::string> Parts(const std::string &item) { return kqz::imtest::Parts(h, item); }
    std::vector<uint8_t> SettingsRecord()
    {
        std::vector<uint8_t> r(aucf::kImportDialogLen);
        RCSTRUCT rc{};
        AuCnfGetVal(h, AUCF_GROUP_USER, AUCF_IMPORT_DEFAULTS, nullptr, nullptr, r.data(), static_cast<LONG>(r.size()),
                    &rc);
        return r;
    }

    std::string intake_;
    fs::path drive_;
    std::map<std::string, std::string> files_;
    std::map<std::string, USHORT> classes_;
    std::unique_ptr<kqz::wtest::WindowThread> win_;
    HWND dialog_ = 0;
    bool ranAlone_ = false;
};

// The path field's cases on drive C, then three files stored byte for byte.
TEST_P(ImportManager, PathFieldListsAndThreeFilesStoredInTheBasket)
{
    Open();
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\*.*"; })) << PathField();
    EXPECT_FALSE(Enabled(kIdImport));

    // A folder with a mask: its sub-folders and its matching files, in any case.
    TypePath("C:\\IMPORT\\*.txt");
    EXPECT_TRUE(WaitFor([&] {
        return Files() == std::vector<std::string>{"(all files)", "letter.txt", "NOTES.TXT"};
    })) << ::testing::PrintToString(Files());
    const auto dirs = Lines(Control(kIdDirs));
    EXPECT_NE(std::find(dirs.begin(), dirs.end(), "SUB"), dirs.end()) << ::testing::PrintToString(dirs);
    EXPECT_EQ(std::find(dirs.begin(), dirs.end(), "."), dirs.end());

    // A full file name lists that file.
    TypePath("C:\\IMPORT\\scan.png");
    EXPECT_TRUE(WaitFor([&] {
        return Files() == std::vector<std::string>{"(all files)", "scan.png"};
    })) << ::testing::PrintToString(Files());

    // A folder without a mask lists every file.
    TypePath("C:\\IMPORT\\");
    ASSERT_TRUE(Listed({"letter.txt", "NOTES.TXT", "paper.pdf", "scan.png"})) << ::testing::PrintToString(Files());
    AddAll();
    ASSERT_TRUE(WaitFor([&] { return Selected().size() == 5; })) << ::testing::PrintToString(Selected());
    EXPECT_EQ(Selected()[1].rfind("C:\\IMPORT\\", 0), 0u) << Selected()[1];
    EXPECT_TRUE(Enabled(kIdImport));

    // Refilled, the files named in the selected list are left out.
    TypePath("C:\\IMPORT\\*.txt");
    EXPECT_TRUE(WaitFor([&] { return Files() == std::vector<std::string>{"(all files)"}; }))
        << ::testing::PrintToString(Files());

    // One text file off again: three stay.
    const auto sel = Selected();
    for (size_t i = 1; i < sel.size(); ++i)
        if (sel[i].find(".txt") != std::string::npos || sel[i].find(".TXT") != std::string::npos) {
            ASSERT_EQ(WinDrvClick(Control(kIdSelected), 0, static_cast<LONG>(i), WDRV_CLICK_LINE), NO_ERROR);
            ASSERT_TRUE(WaitFor([&] { return Enabled(kIdRemove); }));
            ASSERT_EQ(WinDrvClick(Control(kIdRemove), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
            ASSERT_TRUE(WaitFor([&] { return Selected().size() == sel.size() - 1; }));
            break;
        }
    const std::vector<std::string> chosen = Selected();
    ASSERT_EQ(chosen.size(), 4u) << ::testing::PrintToString(chosen);

    ASSERT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(RunDone()) << system_.Logs();
    const std::vector<std::string> items = Holds(intake_);
    ASSERT_EQ(items.size(), 3u) << system_.Logs();
    std::multiset<std::string> stored, wanted;
    for (const std::string &item : items) {
        EXPECT_EQ(classes_[item], 6u);
        const auto parts = Parts(item);
        ASSERT_EQ(parts.size(), 1u) << item;
        stored.insert(parts[0]);
    }
    for (size_t i = 1; i < chosen.size(); ++i)
        wanted.insert(files_["IMPORT/" + chosen[i].substr(std::strlen("C:\\IMPORT\\"))]);
    EXPECT_EQ(stored, wanted);
}

// A file gone before its turn is asked about with its path; Retry asks
// again, Ignore drops it and the next follows. "No work basket" puts
// nothing into a basket.
TEST_P(ImportManager, MissingFileRetryAndIgnoreWithoutABasket)
{
    Open();
    TypePath("C:\\IMPORT\\*.txt");
    ASSERT_TRUE(Listed({"letter.txt", "NOTES.TXT"})) << ::testing::PrintToString(Files());
    AddAll();
    ASSERT_TRUE(WaitFor([&] { return Selected().size() == 3; }));
    ASSERT_EQ(WinDrvClick(Control(kIdNoBasket), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return !Enabled(kIdBaskets); }));
    fs::remove(drive_ / "IMPORT" / "NOTES.TXT"); // listed first

    ASSERT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    std::string text;
    ASSERT_TRUE(Answer(4465, MBID_RETRY, &text)) << system_.Logs();
    EXPECT_NE(text.find("C:\\IMPORT\\NOTES.TXT"), std::string::npos) << text;
    ASSERT_TRUE(Answer(4465, MBID_IGNORE)) << "Retry asks again";
    ASSERT_TRUE(RunDone());
    EXPECT_TRUE(Holds(intake_).empty()) << "no basket call";
}

// The choices are written only when an import starts: a dialog closed
// without one leaves no record; after an import from C:\IMPORT\*.txt the
// next opening stands there.
TEST_P(ImportManager, ChoicesRememberedOnlyOnceAnImportStarted)
{
    Open();
    TypePath("C:\\IMPORT\\*.txt");
    ASSERT_TRUE(Listed({"letter.txt", "NOTES.TXT"})) << ::testing::PrintToString(Files());
    ASSERT_EQ(WinDrvClick(Control(kIdCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, dialog_); }));
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard l(g_seenLock);
        return g_notified == 1;
    }));
    EXPECT_EQ(SettingsRecord()[0], 0u) << "no record before an import";

    Open();
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\*.*"; })) << PathField();
    TypePath("C:\\IMPORT\\*.txt");
    ASSERT_TRUE(Listed({"letter.txt", "NOTES.TXT"})) << ::testing::PrintToString(Files());
    AddAll();
    ASSERT_TRUE(WaitFor([&] { return Selected().size() == 3; }));
    ASSERT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(RunDone());
    const auto rec = aucf::DecodeImportDialogData(SettingsRecord());
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->saved, 1u);
    EXPECT_EQ(rec->directory, "C:\\IMPORT\\*.txt");
    ASSERT_EQ(WinDrvClick(Control(kIdCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, dialog_); }));

    Open();
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\IMPORT\\*.txt"; })) << PathField();

    // A folder removed since: the next opening stands at C:\ with *.*.
    ASSERT_EQ(WinDrvClick(Control(kIdCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, dialog_); }));
    fs::remove_all(drive_ / "IMPORT");
    Open();
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\*.*"; })) << PathField();
}

// A close call while five large files are imported: Yes lets the run finish
// and then closes the dialog, No stops it after the file being imported,
// whose document goes; either way the caller hears once the dialog is gone.
TEST_P(ImportManager, CloseDuringARunFinishesOrStopsIt)
{
    const std::string big(8 << 20, 'x');
    for (const ULONG answer : {MBID_YES, MBID_NO}) {
        SCOPED_TRACE(answer);
        const size_t before = Holds(intake_).size();
        ASSERT_NE(StartLargeRun(big), 0u);
        RCSTRUCT rc{};
        ASSERT_EQ(RequestClose(&rc), 2917u);
        EXPECT_EQ(rc.ulParam1, 2917u);
        ASSERT_TRUE(Answer(4462, answer));
        ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, dialog_); }, 120000)) << system_.Logs();
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard l(g_seenLock);
            return g_closeNotified == 1;
        }));
        {
            std::lock_guard l(g_seenLock);
            g_closeNotified = 0;
        }
        const std::vector<std::string> items = Holds(intake_);
        const size_t stored = items.size() - before;
        if (answer == MBID_YES)
            EXPECT_EQ(stored, 5u);
        else
            EXPECT_LT(stored, 5u);
        for (size_t i = before; i < items.size(); ++i) {
            const auto parts = Parts(items[i]);
            ASSERT_EQ(parts.size(), 1u);
            EXPECT_EQ(parts[0].size(), big.size() + 1) << "whole, or not there";
        }
        dialog_ = 0;
    }
}

// Stop in the progress window during a run of five large files stops after
// the file being imported, whose document goes, empties the selected list
// and closes the progress window; the dialog stays for further imports.
TEST_P(ImportManager, StopDuringARun)
{
    const std::string big(8 << 20, 'y');
    const HWND progress = StartLargeRun(big);
    ASSERT_NE(progress, 0u);
    HWND stop = 0;
    ASSERT_EQ(WinDrvControl(progress, kIdStop, &stop), NO_ERROR);
    ASSERT_EQ(WinDrvClick(stop, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(RunDone()) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, progress); }));
    const std::vector<std::string> items = Holds(intake_);
    EXPECT_LT(items.size(), 5u);
    for (const std::string &item : items) {
        const auto parts = Parts(item);
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].size(), big.size() + 1) << "whole, or not there";
    }
    EXPECT_TRUE(WinIsWindow(0, dialog_)) << "the dialog stays for further imports";
    EXPECT_TRUE(Enabled(kIdCancel));
}

// Closing the dialog during a run asks the run to stop; Stop in the
// progress window then says a stop is pending already.
TEST_P(ImportManager, StopWhileAStopIsPendingSaysSo)
{
    const HWND progress = StartLargeRun(std::string(8 << 20, 'z'));
    ASSERT_NE(progress, 0u);
    ASSERT_TRUE(WinPostMsg(dialog_, WM_CLOSE, MPVOID, MPVOID));
    HWND stop = 0;
    ASSERT_EQ(WinDrvControl(progress, kIdStop, &stop), NO_ERROR);
    ASSERT_EQ(WinDrvClick(stop, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    // The stop the close asked for ends the run after the file being
    // imported, which may take the box away before it is answered.
    EXPECT_TRUE(Came(2916, MBID_OK)) << system_.Logs();
    ASSERT_TRUE(RunDone()) << system_.Logs();
    EXPECT_LT(Holds(intake_).size(), 5u);
    EXPECT_TRUE(WinIsWindow(0, dialog_)) << "a close during a run only stops it";
}

// A close reaching the dialog right behind the start of a run, before the
// run's thread is under way, stops the run all the same: after the file
// being imported at most, with the selected list emptied.
TEST_P(ImportManager, ACloseRightBehindTheStartStopsTheRun)
{
    ASSERT_TRUE(AddLargeFiles(std::string(8 << 20, 's')));
    ASSERT_TRUE(WinPostMsg(dialog_, WM_COMMAND, MPFROMSHORT(kIdImport), MPVOID));
    ASSERT_TRUE(WinPostMsg(dialog_, WM_CLOSE, MPVOID, MPVOID));
    ASSERT_TRUE(RunDone()) << system_.Logs();
    EXPECT_LT(Holds(intake_).size(), 5u);
    EXPECT_TRUE(WinIsWindow(0, dialog_)) << "a close during a run only stops it";
}

// The window system's quit reaching the request during a run stops the run
// after the file being imported and then closes the dialog, which ends the
// request: its caller hears.
TEST_P(ImportManager, WindowSystemQuitDuringARunEndsTheRequest)
{
    const HWND progress = StartLargeRun(std::string(8 << 20, 'q'));
    ASSERT_NE(progress, 0u);
    const HWND object = WinQueryWindow(dialog_, QW_OWNER);
    ASSERT_NE(object, 0u);
    ASSERT_TRUE(WinPostMsg(object, WM_QUIT, MPVOID, MPVOID));
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, dialog_); }, 60000)) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard l(g_seenLock);
        return g_notified == 1;
    }));
    EXPECT_LT(Holds(intake_).size(), 5u);
    dialog_ = 0;
}

// A user with no basket to add to sees the line that says so, and cannot
// choose a basket, also after an import.
TEST_P(ImportManager, WithoutABasketToAddTo)
{
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3DeleteWorkBasket(h, intake_.data(), nullptr, &rc), 0) << system_.Logs();
    // A session sees the library's baskets as they were at its logon; the
    // settings of the first stay with it (the dialog goes on without them).
    Logoff();
    Logon("KQZOIMG");
    Open();
    EXPECT_TRUE(WaitFor([&] {
        return Lines(Control(kIdBaskets)) == std::vector<std::string>{"(no work basket available)"};
    })) << ::testing::PrintToString(Lines(Control(kIdBaskets)));
    EXPECT_FALSE(Enabled(kIdToBasket));
    ASSERT_NO_FATAL_FAILURE(ImportAllOf("C:\\IMPORT\\*.pdf", {"paper.pdf"}));
    EXPECT_FALSE(Enabled(kIdToBasket));
    WDRVBOX boxes[8];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 8, &n);
    for (ULONG i = 0; i < n; ++i)
        EXPECT_NE(boxes[i].ulMessage, 4463u) << boxes[i].szText;
}

// A file whose read fails (a medium that fails under it) is asked about
// like a file that cannot be opened, and with Ignore nothing of it stays.
TEST_P(ImportManager, FileWhoseReadFailsLeavesNothing)
{
    ASSERT_EQ(KqzSetFileFault("DosRead:C:\\IMPORT\\scan.png:EIO:1"), NO_ERROR);
    Open();
    TypePath("C:\\IMPORT\\*.p*");
    ASSERT_TRUE(Listed({"paper.pdf", "scan.png"})) << ::testing::PrintToString(Files());
    AddAll();
    ASSERT_TRUE(WaitFor([&] { return Selected().size() == 3; }));
    ASSERT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    std::string text;
    ASSERT_TRUE(Answer(4465, MBID_IGNORE, &text)) << system_.Logs();
    EXPECT_NE(text.find("C:\\IMPORT\\scan.png"), std::string::npos) << text;
    ASSERT_TRUE(RunDone());
    KqzSetFileFault(nullptr);
    const std::vector<std::string> items = Holds(intake_);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(Parts(items[0]), std::vector<std::string>{files_["IMPORT/paper.pdf"]});
}

// A removable drive without its medium asks when chosen: Cancel keeps the
// drive and folder shown; with the medium in, Retry lists the drive.
TEST_P(ImportManager, DriveWithoutItsMediumAsks)
{
    const fs::path media = fs::path(system_.root()) / "MEDIA";
    fs::create_directories(media / "DISK1");
    std::ofstream(fs::path(system_.root()) / "DRIVES.TBL") << "A REMOVABLE " << (media / "A").string() << "\n"
                                                           << "C FIXED " << drive_.string() << "\n";
    Open();
    // The drive table's letters in order (the object server's drives follow).
    ASSERT_TRUE(WaitFor([&] {
        const auto d = Lines(Control(kIdDrives));
        return d.size() >= 2 && d[0] == "A:" && d[1] == "C:";
    })) << ::testing::PrintToString(Lines(Control(kIdDrives)));
    ASSERT_TRUE(WaitFor([&] { return PathField() == "C:\\*.*"; })) << PathField();
    TypePath("C:\\IMPORT\\");
    ASSERT_TRUE(Listed({"letter.txt", "NOTES.TXT", "paper.pdf", "scan.png"})) << ::testing::PrintToString(Files());

    ASSERT_EQ(WinDrvClick(Control(kIdDrives), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    std::string text;
    ASSERT_TRUE(Answer(6918, MBID_CANCEL, &text)) << system_.Logs();
    EXPECT_NE(text.find("A:"), std::string::npos) << text;
    // The box gone and the drives list back on C, a message sent to the dialog comes back
    // only once its thread has done with the answer: the path field is then as it stays.
    ASSERT_TRUE(WaitFor([&] {
        return OpenBox(6918).hwnd == 0 &&
               SHORT1FROMMR(WinSendMsg(Control(kIdDrives), LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)) == 1;
    }));
    WinSendMsg(dialog_, WM_NULL, MPVOID, MPVOID);
    EXPECT_EQ(PathField(), "C:\\IMPORT\\*.*");

    ASSERT_EQ(WinDrvClick(Control(kIdDrives), 0, 1, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(kIdDrives), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(WaitFor([&] {
        box = OpenBox(6918);
        return box.hwnd != 0;
    }));
    fs::create_directory_symlink(media / "DISK1", media / "A"); // the medium goes in
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_RETRY), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return PathField() == "A:\\*.*"; })) << PathField();
}

// Abort to the question about a file ends the run there: the files before it
// stay stored, the rest are not imported and leave the selected list, and
// the next import runs as usual.
TEST_P(ImportManager, AbortEndsTheRunAtTheFileAskedAbout)
{
    Open();
    TypePath("C:\\IMPORT\\");
    ASSERT_TRUE(Listed({"letter.txt", "NOTES.TXT", "paper.pdf", "scan.png"})) << ::testing::PrintToString(Files());
    AddAll();
    ASSERT_TRUE(WaitFor([&] { return Selected().size() == 5; }));
    const std::vector<std::string> chosen = Selected();
    const auto onDisk = [&](const std::string &path) { return "IMPORT/" + path.substr(std::strlen("C:\\IMPORT\\")); };
    fs::remove(drive_ / onDisk(chosen[2])); // the second of four

    ASSERT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    std::string text;
    ASSERT_TRUE(Answer(4465, MBID_ABORT, &text)) << system_.Logs();
    EXPECT_NE(text.find(chosen[2]), std::string::npos) << text;
    ASSERT_TRUE(RunDone()) << system_.Logs();
    EXPECT_EQ(Selected().size(), 1u) << "the files after it are dropped";
    EXPECT_FALSE(Enabled(kIdImport));
    std::vector<std::string> items = Holds(intake_);
    ASSERT_EQ(items.size(), 1u) << system_.Logs();
    EXPECT_EQ(Parts(items[0]), std::vector<std::string>{files_[onDisk(chosen[1])]});

    // The stop was this run's: the next one imports.
    ASSERT_NO_FATAL_FAILURE(ImportAllOf("C:\\IMPORT\\*.pdf", {"paper.pdf"}));
    EXPECT_EQ(Holds(intake_).size(), 2u) << system_.Logs();
}

// A drive gone since the dialog listed it cannot be made current: choosing
// it in the drive list, or typing a path on it, says so (6917) and takes it
// off the list, and the dialog stays on the drive it was on. A removable
// drive without its medium typed into the path field is only not ready: it
// is asked about (6918) and, with Cancel, stays listed.
TEST_P(ImportManager, ADriveThatCannotBeMadeCurrentLeavesTheList)
{
    const fs::path drives = fs::path(system_.root()) / "DRIVES";
    std::ofstream table(fs::path(system_.root()) / "DRIVES.TBL");
    table << "A REMOVABLE " << (fs::path(system_.root()) / "MEDIA" / "A").string() << "\n";
    table << "C FIXED " << drive_.string() << "\n";
    for (const char *letter : {"M", "N"}) {
        fs::create_directories(drives / letter);
        table << letter << " FIXED " << (drives / letter).string() << "\n";
    }
    table.close();
    const auto listed = [&](const std::string &drive) {
        const auto d = Lines(Control(kIdDrives));
        return std::find(d.begin(), d.end(), drive) != d.end();
    };
    Open();
    ASSERT_TRUE(WaitFor([&] { return listed("A:") && listed("M:") && listed("N:"); }))
        << ::testing::PrintToString(Lines(Control(kIdDrives)));
    TypePath("C:\\IMPORT\\");
    ASSERT_TRUE(Listed({"letter.txt", "NOTES.TXT", "paper.pdf", "scan.png"})) << ::testing::PrintToString(Files());
    fs::remove_all(drives / "M");
    fs::remove_all(drives / "N");

    struct Case {
        const char *drive;
        bool typed; // else chosen in the drive list
        ULONG asked, answer;
        bool staysListed;
        const char *shown; // the path field afterwards
    } cases[] = {
        {"M:", false, 6917, MBID_OK, false, "C:\\IMPORT\\*.*"},
        {"A:", true, 6918, MBID_CANCEL, true, "C:\\"},
        {"N:", true, 6917, MBID_OK, false, "C:\\"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.drive);
        if (c.typed) {
            TypePath(std::string(c.drive) + "\\");
        } else {
            const auto d = Lines(Control(kIdDrives));
            const auto at = std::find(d.begin(), d.end(), c.drive);
            ASSERT_NE(at, d.end());
            ASSERT_EQ(WinDrvClick(Control(kIdDrives), 0, static_cast<LONG>(at - d.begin()), WDRV_CLICK_LINE), NO_ERROR);
        }
        ASSERT_TRUE(Answer(c.asked, c.answer)) << system_.Logs();
        EXPECT_TRUE(WaitFor([&] { return PathField() == c.shown; })) << PathField();
        EXPECT_EQ(listed(c.drive), c.staysListed) << ::testing::PrintToString(Lines(Control(kIdDrives)));
        EXPECT_TRUE(listed("C:"));
    }
}

// The progress window of a run joins the dialog's help: the help keys of
// either show the same help.
TEST_P(ImportManager, TheProgressWindowSharesTheDialogsHelp)
{
    const HWND progress = StartLargeRun(std::string(8 << 20, 'h'));
    ASSERT_NE(progress, 0u);
    const HWND help = WinQueryHelpInstance(dialog_);
    ASSERT_NE(help, 0u) << "the dialog has help of its own" << system_.Logs();
    EXPECT_EQ(WinQueryHelpInstance(progress), help);
    HWND stop = 0;
    ASSERT_EQ(WinDrvControl(progress, kIdStop, &stop), NO_ERROR);
    ASSERT_EQ(WinDrvClick(stop, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(RunDone()) << system_.Logs();
}

// A path longer than a path may be is refused with a message, never cut,
// and the lists stay as they were; a long mask is taken whole.
TEST_P(ImportManager, LongPathsAreRefusedNotCut)
{
    Open();
    TypePath("C:\\IMPORT\\");
    ASSERT_TRUE(Listed({"letter.txt", "NOTES.TXT", "paper.pdf", "scan.png"})) << ::testing::PrintToString(Files());
    const std::string mask(60, 'm');
    TypePath("C:\\IMPORT\\" + mask + ".txt");
    EXPECT_TRUE(WaitFor([&] { return Files() == std::vector<std::string>{"(all files)"}; }))
        << ::testing::PrintToString(Files());

    const std::string tooLong = "C:\\" + std::string(CCHMAXPATH - 3, 'a');
    ASSERT_EQ(tooLong.size(), static_cast<size_t>(CCHMAXPATH));
    const HWND field = Control(kIdPath);
    ASSERT_EQ(WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    std::string keys = "{End}";
    for (size_t i = 0, n = PathField().size(); i < n; ++i)
        keys += "{Back}";
    ASSERT_EQ(WinDrvType(field, (keys + tooLong).c_str()), NO_ERROR);
    std::string text;
    ASSERT_TRUE(Answer(6923, MBID_OK, &text)) << system_.Logs();
    EXPECT_NE(text.find(std::to_string(CCHMAXPATH - 1)), std::string::npos) << text;
    EXPECT_EQ(PathField(), tooLong) << "nothing cut";
}

// The dialog's place is kept whenever it goes, a minimised dialog's as it
// will be restored, and the next opening stands there.
TEST_P(ImportManager, PlaceKeptWhenTheDialogGoes)
{
    Open();
    ASSERT_TRUE(WinSetWindowPos(dialog_, 0, 37, 41, 0, 0, SWP_MOVE));
    ASSERT_TRUE(WinSetWindowPos(dialog_, 0, 0, 0, 0, 0, SWP_MINIMIZE));
    ASSERT_TRUE(WaitFor([&] {
        SWP swp{};
        return WinDrvQueryPos(dialog_, &swp) == NO_ERROR && (swp.fl & SWP_MINIMIZE);
    }));
    WinPostMsg(dialog_, WM_COMMAND, MPFROMSHORT(kIdCancel), MPVOID);
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, dialog_); }));

    uint8_t saved[aucf::kWindowPlacementLen] = {};
    RCSTRUCT rc{};
    const USHORT key = 38;
    ASSERT_EQ(AuCnfGetVal(h, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &key, nullptr, saved, sizeof saved, &rc), 0);
    const auto place = aucf::DecodeWindowPlacement(std::span<const uint8_t>(saved, sizeof saved));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->x, 37);
    EXPECT_EQ(place->y, 41);
    EXPECT_EQ(place->cx, 0) << "the import keeps no size";

    Open();
    EXPECT_TRUE(WaitFor([&] {
        SWP swp{};
        return WinDrvQueryPos(dialog_, &swp) == NO_ERROR && swp.x == 37 && swp.y == 41;
    }));
}

// An interchange file of a folder holding two documents and one document
// more: the import makes all four, and only the folder and the further
// document go into the basket.
TEST_P(ImportManager, InterchangeFolderAndFurtherDocument)
{
    const auto make = [&](USHORT type) {
        const Created c = CreateItem(type, Class(), {Value(Attr(kTitle), "exchanged")});
        EXPECT_EQ(c.r, 0) << system_.Logs();
        return c.id;
    };
    std::string folder = make(FM_ITEMTYPE_FOLDER);
    for (int i = 0; i < 2; ++i) {
        std::string doc = make(FM_ITEMTYPE_DOCUMENT);
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiAddFolderItem(h, folder.data(), doc.data(), nullptr, &rc), 0) << system_.Logs();
    }
    std::string further = make(FM_ITEMTYPE_DOCUMENT);
    char *ids[] = {folder.data(), further.data()};
    const std::string cif = (drive_ / "IMPORT" / "two.cif").string();
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3Export(h, cif.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 2, ids, &rc), 0)
        << system_.Logs();

    const size_t before = Holds(intake_).size();
    Open();
    ASSERT_EQ(WinDrvClick(Control(kIdInterchange), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    TypePath("C:\\IMPORT\\*.cif");
    ASSERT_TRUE(Listed({"two.cif"})) << ::testing::PrintToString(Files());
    AddAll();
    ASSERT_TRUE(WaitFor([&] { return Selected().size() == 2; }));
    ASSERT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(RunDone()) << system_.Logs();
    const std::vector<std::string> items = Holds(intake_);
    ASSERT_EQ(items.size(), before + 2) << "the folder and the further document only";
    int folders = 0;
    for (size_t i = before; i < items.size(); ++i) {
        std::string id = items[i];
        RCSTRUCT t{};
        ASSERT_EQ(ZarUdiGetItemType(h, id.data(), nullptr, &t), 0);
        folders += t.ulParam1 == FM_ITEMTYPE_FOLDER;
    }
    EXPECT_EQ(folders, 1);
}

// The import's entries on the request frame: a close call with no import
// answers none running and asks nothing; a second import while one runs
// starts nothing and brings the running dialog back from its minimised
// state; a caller without a notify window hears nothing of the end, and
// the next import starts afresh.
TEST_P(ImportManager, EntriesOnTheRequestFrame)
{
    RCSTRUCT rc{};
    EXPECT_EQ(RequestClose(&rc), 4462u);
    EXPECT_EQ(rc.ulParam1, 2916u);
    WDRVBOX boxes[8];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 8, &n);
    EXPECT_EQ(n, 0u) << "nothing asked";

    Open(false);
    const HWND first = dialog_;
    ASSERT_TRUE(WinSetWindowPos(first, 0, 0, 0, 0, 0, SWP_MINIMIZE));
    ASSERT_TRUE(WaitFor([&] { return Minimised(first); }));
    ASYNCCTLSTRUCT again{};
    again.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    again.hSync = win_->Owner();
    again.ulMsgId = kNotify;
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3ImportFiles(h, &again, &rc), 0u);
    EXPECT_TRUE(WaitFor([&] { return !Minimised(first) && WinIsWindowVisible(first); }));

    ASSERT_EQ(WinDrvClick(Control(kIdCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, first); }));
    HWND other = 0;
    EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, "Import Files", WDRV_VISIBLE_ONLY, 300, &other),
              WDRV_NOT_FOUND)
        << "the second call started no dialog";

    // The request without a notify window ended: a new one starts its own
    // dialog, and only its end is heard.
    Open();
    EXPECT_NE(dialog_, first);
    ASSERT_EQ(WinDrvClick(Control(kIdCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return Notified() == 1; }));
    EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, dialog_); }));
    EXPECT_EQ(Notified(), 1);
    dialog_ = 0;
}

// A basket that went after the dialog listed it: the add fails, the file is
// asked about (4463) and nothing of it stays, for a plain file as for an
// interchange file, whose folder and further document go while the
// documents inside the folder are not touched.
TEST_P(ImportManager, BasketGoneAfterListingFailsTheAdd)
{
    std::string folder, further;
    {
        const auto make = [&](USHORT type) {
            const Created c = CreateItem(type, Class(), {Value(Attr(kTitle), "exchanged")});
            EXPECT_EQ(c.r, 0) << system_.Logs();
            return c.id;
        };
        folder = make(FM_ITEMTYPE_FOLDER);
        for (int i = 0; i < 2; ++i) {
            std::string doc = make(FM_ITEMTYPE_DOCUMENT);
            RCSTRUCT rc{};
            ASSERT_EQ(ZarUdiAddFolderItem(h, folder.data(), doc.data(), nullptr, &rc), 0) << system_.Logs();
        }
        further = make(FM_ITEMTYPE_DOCUMENT);
        char *ids[] = {folder.data(), further.data()};
        const std::string cif = (drive_ / "IMPORT" / "two.cif").string();
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3Export(h, cif.c_str(), 0, nullptr, nullptr, nullptr, nullptr, nullptr, 2, ids, &rc), 0)
            << system_.Logs();
    }
    const std::string other = NewWorkBasket("Later");
    Logoff();
    Logon("KQZOIMG");
    Open();
    std::vector<std::string> baskets;
    EXPECT_TRUE(WaitFor([&] {
        baskets = Lines(Control(kIdBaskets));
        return std::find(baskets.begin(), baskets.end(), "Later") != baskets.end();
    }));
    const auto later = std::find(baskets.begin(), baskets.end(), "Later");
    ASSERT_NE(later, baskets.end()) << ::testing::PrintToString(baskets);
    ASSERT_EQ(WinDrvClick(Control(kIdBaskets), 0, static_cast<LONG>(later - baskets.begin()), WDRV_CLICK_LINE),
              NO_ERROR);
    {
        RCSTRUCT rc{};
        std::string id = other;
        ASSERT_EQ(Qx3DeleteWorkBasket(h, id.data(), nullptr, &rc), 0) << system_.Logs();
    }

    struct Case {
        bool interchange;
        const char *path;
        const char *file;
    };
    for (const Case &k : {Case{false, "C:\\IMPORT\\*.pdf", "C:\\IMPORT\\paper.pdf"},
                          Case{true, "C:\\IMPORT\\*.cif", "C:\\IMPORT\\two.cif"}}) {
        SCOPED_TRACE(k.file);
        if (k.interchange) {
            ASSERT_EQ(WinDrvClick(Control(kIdInterchange), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        }
        TypePath(k.path);
        ASSERT_TRUE(WaitFor([&] { return Files().size() == 2; })) << ::testing::PrintToString(Files());
        AddAll();
        ASSERT_TRUE(WaitFor([&] { return Selected().size() == 2; }));
        ASSERT_EQ(WinDrvClick(Control(kIdImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        std::string text;
        ASSERT_TRUE(Answer(4463, MBID_IGNORE, &text)) << system_.Logs();
        EXPECT_NE(text.find(k.file), std::string::npos) << text;
        ASSERT_TRUE(RunDone()) << system_.Logs();
    }
    // What the library holds of the class: the items made above, and the two
    // documents the interchange file's folder held, which stay loose.
    EXPECT_EQ(Holds(folder).size(), 2u) << "the original folder is untouched";
    const auto ofClass = [&](USHORT cls) {
        return system_.LibraryNumber("SELECT COUNT(*) FROM QDTITEMS WHERE IndxClasCode = " + std::to_string(cls));
    };
    EXPECT_EQ(ofClass(Class()), 6) << system_.Logs();
    EXPECT_EQ(ofClass(6), 0) << "no plain document stayed";
}

INSTANTIATE_TEST_SUITE_P(Kit, ImportManager, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
