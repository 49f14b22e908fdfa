// The export manager on the kit's library, offscreen, driven as a person
// would through the test driver: the target folder typed into the path
// field of the export dialog on the root's drive C, documents written as
// part files byte for byte under names made by the export scheme, a folder
// as one interchange file that the interchange test reader reads whole, a
// stop during the second of five items, a full disk answered with Ignore,
// and the dialog's own checks of the path field.
#include "kqzoem.h"

#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzolg.h"
#include "lowusers.h"
#include "syslogon.h"
#include "windowthread.h"
#include "workdrive.h"

#include "drvkit.h"
#include "kqz/dos_fault.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using kqz::worktest::WaitFor;

namespace fs = std::filesystem;

constexpr ULONG kNotify = 0x7F30, kNotifyClose = 0x7F31;
constexpr ULONG kIdOk = 1, kIdCancel = 2, kIdInterchange = 32002, kIdPartFiles = 32003, kIdNotes = 32006,
                kIdAnnotations = 32007, kIdPath = 32010, kIdDrives = 32012, kIdDirs = 32014, kIdProgressStop = 32027,
                kIdFileName = 32023;
constexpr ULONG kAffBase = 128, kAffNote = 64, kAffAnnotation = 8;
constexpr ULONG kMsgDriveUnusable = 6917, kMsgDriveNotReady = 6918, kMsgBadTarget = 6939, kMsgStopPending = 2936,
                kMsgNoBaseParts = 4476, kMsgNoName = 4479, kMsgItemFailed = 4478, kMsgStartFailed = 6938,
                kMsgCloseQuestion = 4477;
constexpr const char *kExportTitle = "Export", *kProgressTitle = "Exporting";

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

std::string ReadFile(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One part to give a document: its kind, its content class and its bytes.
struct PartSpec {
    ULONG kind;
    ULONG contentClass;
    std::string bytes;
};

class ExportManager : public LoggedOnSystemTest {
protected:
    ExportManager() : LoggedOnSystemTest("KQZOIMG") {}
    void SetUp() override
    {
        // The settings module serves one start in a process: a test after
        // the first of a process runs alone in a process of its own.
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
        drive_ = fs::path(system_.root()) / "DRIVES" / "C";
        fs::create_directories(drive_ / "EXPORT");
        fs::create_directories(drive_ / "OTHER" / "DEEPER");
        {
            std::lock_guard l(g_seenLock);
            g_notified = 0;
            g_closeNotified = 0;
        }
        WDRVBOX drop[32];
        ULONG n = 0;
        WinDrvQueryBoxes(drop, 32, &n);
        win_ = std::make_unique<kqz::wtest::WindowThread>("EmTestApp", AppProc);
        // The client's own logon, which keeps the user's privileges for the
        // export's checks, and the session the export works in.
        rec_.hwndOwner = win_->Owner();
        std::strcpy(rec_.szCaption, "Client - Logon");
        std::strcpy(rec_.szUserID, kAdmin);
        std::snprintf(rec_.szPassword, sizeof rec_.szPassword, "%s", system_.adminPassword().c_str());
        std::strcpy(rec_.szServer, kLibrary);
        rec_.ulSessionType = 2;
        rec_.fLoadConfig = 1;
        // The user logs on once: the kit's own logon makes way. On a thread
        // with a message queue, as the client's main window logs on.
        Logoff();
        ULONG logon = 0;
        win_->Run([&] {
            ULONG fl = FCF_TITLEBAR;
            HWND client = 0;
            frame_ = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "#1", "client", 0, 0, 0, &client);
            rec_.hwndOwner = client ? client : frame_;
            logon = Qx3Logon(&rec_);
        });
        ASSERT_EQ(logon, 0u) << rec_.ulSecondaryRC << "\n" << system_.Logs();
        s_ = h = rec_.hSession;
        ASSERT_NE(s_, nullptr);
    }
    void TearDown() override
    {
        if (ranAlone_)
            return;
        KqzSetFileFault(nullptr);
        if (dialog_ && WinIsWindow(0, dialog_)) {
            kqz::drvkit::AnswerOpen(MBID_CANCEL);
            WinPostMsg(dialog_, WM_CLOSE, MPVOID, MPVOID);
            WaitFor([&] { return !WinIsWindow(0, dialog_); });
        }
        if (frame_)
            win_->Run([&] { WinDestroyWindow(frame_); });
        win_.reset();
        if (other_) {
            RCSTRUCT rc{};
            ZarUdiLogoff(other_, nullptr, &rc);
        }
        if (h)
            Qx3TermAuCnf(kAdmin);
        LoggedOnSystemTest::TearDown();
    }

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

    // A new item of the kit's class with the title.
    std::string Item(USHORT type, const char *title)
    {
        const Created c = CreateItem(type, Class(), {Value(Attr(kTitle), title)});
        EXPECT_EQ(c.r, 0) << system_.Logs();
        return c.id;
    }
    // The part numbered number (numbers are the item's, across kinds); an
    // annotation on the first page of part 1.
    void AddPart(const std::string &item, ULONG number, const PartSpec &p)
    {
        OBJ obj{};
        obj.ulStruct = OBJ_STRUCT;
        obj.ulPart = number;
        std::snprintf(obj.szItemID, sizeof obj.szItemID, "%s", item.c_str());
        ANNOTATIONSTRUCT at{ANNOTATIONSTRUCT_SIZE, 1, 1, 10, 10, 0, 0};
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiStoreNewObject(h, &obj, p.contentClass, nullptr, p.bytes.data(),
                                       static_cast<ULONG>(p.bytes.size()), 0, p.kind,
                                       p.kind == kAffAnnotation ? &at : nullptr, nullptr, &rc),
                  0)
            << system_.Logs();
    }
    std::string Document(const char *title, const std::vector<PartSpec> &parts)
    {
        const std::string id = Item(FM_ITEMTYPE_DOCUMENT, title);
        for (size_t i = 0; i < parts.size(); ++i)
            AddPart(id, static_cast<ULONG>(i + 1), parts[i]);
        return id;
    }
    void File(const std::string &folder, const std::string &item)
    {
        std::string f = folder, i = item;
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiAddFolderItem(h, f.data(), i.data(), nullptr, &rc), 0) << system_.Logs();
    }

    // The client's logon of a new user whose privileges are the
    // administrator's without the positions given: the session the export
    // works in from now on (the kit's own stays the administrator's).
    void LogonWithout(const char *user, std::initializer_list<size_t> withheld)
    {
        USERINFOSTRUCT admin{};
        ASSERT_TRUE(AdminRecord(h, &admin));
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3ListPrivSet(h, admin.szPrivSetName, nullptr, &rc), 0);
        ASSERT_EQ(rc.ulParam2, 1u);
        PRIVILEGESTRUCT set = *reinterpret_cast<const PRIVILEGESTRUCT *>(rc.ulParam1);
        Free(rc.ulParam1);
        set.ulStruct = PRIVILEGESTRUCT_STRUCT;
        const std::string setName = std::string(user) + "S";
        std::snprintf(set.szPrivName, sizeof set.szPrivName, "%s", setName.c_str());
        std::snprintf(set.szPrivDesc, sizeof set.szPrivDesc, "%s", "Fewer rights");
        for (size_t at : withheld)
            set.szPrivilege[at] = '0';
        rc = RCSTRUCT{};
        ASSERT_EQ(Qx3CreatePrivSet(h, &set, nullptr, &rc), 0) << system_.Logs();
        USERINFOSTRUCT u = admin;
        std::snprintf(u.szUserName, sizeof u.szUserName, "%s", user);
        std::snprintf(u.szUserPassword, sizeof u.szUserPassword, "%s", "EXPPW1");
        std::snprintf(u.szDfltItemOwner, sizeof u.szDfltItemOwner, "%s", user);
        std::snprintf(u.szPrivSetName, sizeof u.szPrivSetName, "%s", setName.c_str());
        rc = RCSTRUCT{};
        ASSERT_EQ(Qx3AddUser(h, &u, nullptr, &rc), 0) << system_.Logs();
        LOGONSTRUCT rec = rec_;
        rec.hSession = nullptr;
        rec.pUserLogonInfo = nullptr;
        std::snprintf(rec.szUserID, sizeof rec.szUserID, "%s", user);
        std::snprintf(rec.szPassword, sizeof rec.szPassword, "%s", "EXPPW1");
        rec.fLoadConfig = 0;
        ULONG logon = 0;
        win_->Run([&] { logon = Qx3Logon(&rec); });
        ASSERT_EQ(logon, 0u) << rec.ulSecondaryRC << "\n" << system_.Logs();
        s_ = rec.hSession;
        other_ = s_;
    }

    // The export dialog of a request for the items.
    void Open(const std::vector<std::string> &items) { Request(items, true); }
    void Request(const std::vector<std::string> &items, bool dialog)
    {
        std::string ids;
        for (const std::string &i : items) {
            std::string padded = i;
            padded.resize(FM_ITEMID_SIZE, '\0');
            ids += padded;
        }
        ASYNCCTLSTRUCT a{};
        a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
        a.hSync = win_->Owner();
        a.ulMsgId = kNotify;
        RCSTRUCT rc{};
        ASSERT_EQ(Qx3ExportItems(s_, static_cast<ULONG>(items.size()), ids.data(), &a, &rc), 0u) << system_.Logs();
        if (!dialog)
            return;
        ASSERT_EQ(
            WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, kExportTitle, WDRV_VISIBLE_ONLY, 20000, &dialog_),
            NO_ERROR)
            << system_.Logs();
    }
    HWND Control(ULONG id, HWND in = 0)
    {
        HWND c = 0;
        WinDrvControl(in ? in : dialog_, id, &c);
        return c;
    }
    std::string Text(HWND w)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(w, &info);
        return info.szText;
    }
    std::string PathField() { return Text(Control(kIdPath)); }
    bool Enabled(ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Control(id), &info);
        return info.fEnabled;
    }
    void Click(ULONG id, HWND in = 0)
    {
        ASSERT_EQ(WinDrvClick(Control(id, in), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    void TypePath(const std::string &path)
    {
        const HWND field = Control(kIdPath);
        ASSERT_EQ(WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        std::string keys = "{End}";
        for (size_t i = 0, n = PathField().size(); i < n; ++i)
            keys += "{Back}";
        ASSERT_EQ(WinDrvType(field, (keys + path).c_str()), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return PathField() == path; })) << PathField();
    }
    // Whether a box of the message is open now.
    static bool BoxOpen(ULONG message)
    {
        WDRVBOX boxes[16];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 16, &n);
        for (ULONG i = 0; i < n; ++i)
            if (boxes[i].fOpen && boxes[i].ulMessage == message)
                return true;
        return false;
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
    int Notified()
    {
        std::lock_guard l(g_seenLock);
        return g_notified;
    }
    // The request has ended: its dialog is gone and its caller told.
    bool Ended()
    {
        return WaitFor([&] { return !WinIsWindow(0, dialog_) && Notified() == 1; }, 120000);
    }
    // Types the target, chooses part files (with notes and annotations when
    // asked) or interchange files, and presses OK: the progress window.
    HWND Start(const std::string &target, bool interchange, bool notesAndAnnotations)
    {
        TypePath(target);
        EXPECT_TRUE(WaitFor([&] { return Enabled(kIdNotes); }));
        if (interchange) {
            Click(kIdInterchange);
            EXPECT_TRUE(WaitFor([&] { return !Enabled(kIdNotes) && !Enabled(kIdAnnotations); }));
        } else if (notesAndAnnotations) {
            Click(kIdNotes);
            Click(kIdAnnotations);
        }
        Click(kIdOk);
        HWND progress = 0;
        EXPECT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, kProgressTitle, 0, 20000, &progress), NO_ERROR)
            << system_.Logs();
        return progress;
    }
    // The files of the target folder, by name.
    std::map<std::string, std::string> Exported(const char *folder = "EXPORT")
    {
        std::map<std::string, std::string> out;
        for (const auto &e : fs::directory_iterator(drive_ / folder))
            if (e.is_regular_file())
                out[e.path().filename().string()] = ReadFile(e.path());
        return out;
    }

    fs::path drive_;
    std::unique_ptr<kqz::wtest::WindowThread> win_;
    LOGONSTRUCT rec_{};
    SIMSESSION *s_ = nullptr, *other_ = nullptr;
    HWND dialog_ = 0, frame_ = 0;
    bool ranAlone_ = false;
};

// The names of the files of one item's stem, without its stem: "B01.TIF".
std::map<std::string, std::string> OfStem(const std::map<std::string, std::string> &files, const std::string &stem)
{
    std::map<std::string, std::string> out;
    for (const auto &[name, bytes] : files)
        if (name.rfind(stem, 0) == 0)
            out[name.substr(stem.size())] = bytes;
    return out;
}

// Two documents as part files with notes and annotations: the first's
// three base parts as B01 to B03 with the extensions of their classes,
// byte for byte, its note and its annotation; the second under the next
// free stem; no placeholder is left and the request ends.
TEST_P(ExportManager, TwoDocumentsAsPartFilesWithNotesAndAnnotations)
{
    const std::vector<PartSpec> first = {{kAffBase, 2, std::string("II*\0first page", 14)},
                                         {kAffBase, 43, "second part, text\n"},
                                         {kAffBase, 1, std::string(70000, 'm')},
                                         {kAffNote, 400, "a note of the first\n"},
                                         {kAffAnnotation, 1, "annotation bytes"}};
    const std::string a = Document("First", first);
    const std::string b = Document("Second", {{kAffBase, 2, "only part"}});
    Open({a, b});
    const HWND progress = Start("C:\\EXPORT\\", false, true);
    ASSERT_NE(progress, 0u);
    ASSERT_TRUE(Ended()) << system_.Logs();
    const auto files = Exported();
    // Two stems of five characters, each with its part files and nothing else.
    std::set<std::string> stems;
    for (const auto &[name, bytes] : files) {
        ASSERT_GT(name.size(), 8u) << name;
        EXPECT_NE(name.find('.'), std::string::npos) << "a placeholder is left: " << name;
        stems.insert(name.substr(0, 5));
    }
    ASSERT_EQ(stems.size(), 2u) << ::testing::PrintToString(files);
    std::map<std::string, std::string> one, two;
    for (const std::string &stem : stems) {
        const auto of = OfStem(files, stem);
        (of.size() > 1 ? one : two) = of;
    }
    const std::map<std::string, std::string> wantOne = {{"B01.TIF", first[0].bytes},
                                                        {"B02.TXT", first[1].bytes},
                                                        {"B03.MDI", first[2].bytes},
                                                        {"N01.NTE", first[3].bytes},
                                                        {"A01.MDI", first[4].bytes}};
    EXPECT_EQ(one, wantOne);
    const std::map<std::string, std::string> wantTwo = {{"B01.TIF", "only part"}};
    EXPECT_EQ(two, wantTwo);
}

// Without notes and annotations chosen only the base parts leave; a
// folder as part files without note or annotation parts writes no file of
// its own, and its contents follow as items.
TEST_P(ExportManager, AFolderAsPartFilesWritesItsContents)
{
    const std::string folder = Item(FM_ITEMTYPE_FOLDER, "Customer 17");
    const std::string a = Document("Inside", {{kAffBase, 43, "inside\n"}, {kAffNote, 400, "note\n"}});
    File(folder, a);
    Open({folder});
    ASSERT_NE(Start("C:\\EXPORT\\", false, false), 0u);
    ASSERT_TRUE(Ended()) << system_.Logs();
    const auto files = Exported();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    EXPECT_EQ(files.begin()->first.substr(5), "B01.TXT");
    EXPECT_EQ(files.begin()->second, "inside\n");
}

// A folder as an interchange file: one .CIF that the interchange test
// reader reads whole.
TEST_P(ExportManager, AFolderAsOneInterchangeFile)
{
    const std::string folder = Item(FM_ITEMTYPE_FOLDER, "Customer 17");
    File(folder, Document("One", {{kAffBase, 2, "tiff bytes"}}));
    File(folder, Document("Two", {{kAffBase, 43, "text\n"}}));
    setenv("KQZDEFLANG", "DEUTS", 1);
    Open({folder});
    ASSERT_NE(Start("C:\\EXPORT\\", true, false), 0u);
    ASSERT_TRUE(Ended()) << system_.Logs();
    unsetenv("KQZDEFLANG");
    const auto files = Exported();
    ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
    const std::string name = files.begin()->first;
    EXPECT_EQ(name.substr(name.size() - 4), ".CIF");
    const fs::path cif = drive_ / "EXPORT" / name;
    const std::string out = (fs::path(system_.root()) / "LOG" / "cifdump.txt").string();
    // The reader asks for the file's name on standard input.
    const std::string cmd = "echo '" + cif.string() + "' | '" KQZ_CIF_DUMP "' >'" + out + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << ReadFile(out);
    const std::string bytes = ReadFile(cif);
    EXPECT_NE(bytes.find("DEU"), std::string::npos) << "the language's first three letters";
    EXPECT_EQ(bytes.find("DEUTS"), std::string::npos);
}

// Stop during the second of five: the second's files are deleted, the
// third to fifth are not touched, the progress window goes and the
// request ends. The second item is held at its first file by a drive that
// is not ready, so that Stop falls into it.
TEST_P(ExportManager, StopDuringTheSecondOfFive)
{
    // The first item has one part; the others two each.
    std::vector<std::string> docs = {Document("Doc 1", {{kAffBase, 43, "first Doc 1"}})};
    for (int i = 2; i <= 5; ++i) {
        const std::string title = "Doc " + std::to_string(i);
        docs.push_back(Document(title.c_str(), {{kAffBase, 43, "first " + title}, {kAffBase, 43, "second " + title}}));
    }
    Open(docs);
    // The second item's second part: its first part is written by then.
    ASSERT_EQ(KqzSetFileFault("DosOpen:C:\\EXPORT\\*B02.TXT:21:1"), NO_ERROR);
    const HWND progress = Start("C:\\EXPORT\\", false, false);
    ASSERT_NE(progress, 0u);
    ASSERT_TRUE(WaitFor([&] { return BoxOpen(kMsgDriveNotReady); })) << system_.Logs();
    Click(kIdProgressStop, progress);
    ASSERT_TRUE(Answer(kMsgDriveNotReady, MBID_RETRY));
    ASSERT_TRUE(Ended()) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, progress); }));
    const auto files = Exported();
    EXPECT_EQ(files.size(), 1u) << "only the first item's file\n" << ::testing::PrintToString(files);
    for (const auto &[name, bytes] : files)
        EXPECT_NE(bytes.find("Doc 1"), std::string::npos) << name;
}

// The target fills up after the first item: the item's question comes
// with Abort, Retry and Ignore; Ignore removes that item's files and the
// export goes on with the next.
TEST_P(ExportManager, AFullDiskAsksAndIgnoreRemovesThatItemsFiles)
{
    const std::vector<std::string> docs = {
        Document("Full 1", {{kAffBase, 43, "a Full 1"}}),
        Document("Full 2", {{kAffBase, 43, "a Full 2"}, {kAffBase, 2, "b Full 2"}}),
        Document("Full 3", {{kAffBase, 43, "a Full 3"}, {kAffBase, 2, "b Full 3"}}),
    };
    Open(docs);
    // The first second file of the export, the second item's, finds the
    // disk full.
    ASSERT_EQ(KqzSetFileFault("DosWrite:C:\\EXPORT\\*B02.TIF:112:1"), NO_ERROR);
    ASSERT_NE(Start("C:\\EXPORT\\", false, false), 0u);
    std::string text;
    ASSERT_TRUE(Answer(kMsgNoName, MBID_IGNORE, &text)) << system_.Logs();
    ASSERT_TRUE(Ended()) << system_.Logs();
    const auto files = Exported();
    EXPECT_EQ(files.size(), 3u) << ::testing::PrintToString(files);
    std::multiset<std::string> contents;
    for (const auto &[name, bytes] : files)
        contents.insert(bytes);
    const std::multiset<std::string> want = {"a Full 1", "a Full 3", "b Full 3"};
    EXPECT_EQ(contents, want) << "the item that failed left nothing";
}

// A document with notes but no base parts fails with 4476 before its
// notes are written, and Ignore leaves no file of it.
TEST_P(ExportManager, ADocumentWithoutBasePartsFailsBeforeItsNotes)
{
    const std::string bare = Document("Bare", {{kAffNote, 400, "only a note\n"}});
    Open({bare});
    ASSERT_NE(Start("C:\\EXPORT\\", false, true), 0u);
    ASSERT_TRUE(Answer(kMsgNoBaseParts, MBID_IGNORE)) << system_.Logs();
    ASSERT_TRUE(Ended()) << system_.Logs();
    EXPECT_TRUE(Exported().empty()) << ::testing::PrintToString(Exported());
}

// The path field and the lists: a drive typed without its separator
// changes nothing until the separator comes; a drive that is not there
// shows 6917 and the current drive's root comes back; Enter on ".." goes
// up without pressing OK; OK with an empty path shows 6939 and the root
// comes back.
TEST_P(ExportManager, ThePathFieldAndTheLists)
{
    const std::string doc = Document("Any", {{kAffBase, 43, "x"}});
    Open({doc});
    ASSERT_TRUE(WaitFor([&] { return PathField() == "C:\\"; })) << PathField();
    EXPECT_TRUE(Enabled(kIdNotes));
    EXPECT_TRUE(Enabled(kIdOk));

    // Into C:\OTHER\ by the folder list, and up again by "..".
    TypePath("C:\\OTHER\\");
    ASSERT_TRUE(WaitFor([&] {
        const auto l = kqz::drvkit::Lines(Control(kIdDirs));
        return std::find(l.begin(), l.end(), "DEEPER") != l.end();
    })) << ::testing::PrintToString(kqz::drvkit::Lines(Control(kIdDirs)));
    const auto lines = kqz::drvkit::Lines(Control(kIdDirs));
    const auto up = std::find(lines.begin(), lines.end(), "..");
    ASSERT_NE(up, lines.end()) << ::testing::PrintToString(lines);
    ASSERT_EQ(WinDrvClick(Control(kIdDirs), 0, static_cast<LONG>(up - lines.begin()), WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvType(Control(kIdDirs), "{Enter}"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\"; })) << PathField();
    EXPECT_TRUE(WinIsWindowVisible(dialog_)) << "Enter in the folder list does not press OK";
    HWND progress = 0;
    EXPECT_NE(WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, kProgressTitle, 0, 0, &progress), NO_ERROR)
        << "no export started";

    // A drive letter and its colon alone change nothing.
    const auto drivesBefore = kqz::drvkit::Lines(Control(kIdDrives));
    TypePath("Q:");
    EXPECT_EQ(kqz::drvkit::Lines(Control(kIdDrives)), drivesBefore);
    // With its separator, a drive that is not there is told and the field
    // goes back to the current drive's root.
    ASSERT_EQ(WinDrvType(Control(kIdPath), "\\"), NO_ERROR);
    ASSERT_TRUE(Answer(kMsgDriveUnusable, MBID_OK)) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\"; })) << PathField();

    // OK with an empty path.
    TypePath("");
    Click(kIdOk);
    ASSERT_TRUE(Answer(kMsgBadTarget, MBID_OK)) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\"; })) << PathField();
    EXPECT_TRUE(WaitFor([&] { return Enabled(kIdOk); }));

    // A folder that does not exist.
    TypePath("C:\\NOWHERE\\");
    Click(kIdOk);
    ASSERT_TRUE(Answer(kMsgBadTarget, MBID_OK)) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\"; })) << PathField();

    // Interchange files leave no choice of notes and annotations.
    Click(kIdInterchange);
    EXPECT_TRUE(WaitFor([&] { return !Enabled(kIdNotes) && !Enabled(kIdAnnotations); }));
    Click(kIdPartFiles);
    EXPECT_TRUE(WaitFor([&] { return Enabled(kIdNotes) && Enabled(kIdAnnotations); }));

    // Cancel while idle ends the request.
    Click(kIdCancel);
    ASSERT_TRUE(Ended()) << system_.Logs();
    EXPECT_TRUE(Exported().empty());
}

// A stop asked for twice: the second time says a stop is pending. The
// export is held at its first file by a drive that is not ready.
TEST_P(ExportManager, StopTwiceSaysAStopIsPending)
{
    const std::string doc = Document("Held", {{kAffBase, 43, "held"}});
    Open({doc});
    ASSERT_EQ(KqzSetFileFault("DosOpen:C:\\EXPORT\\*B01.TXT:21:1"), NO_ERROR);
    const HWND progress = Start("C:\\EXPORT\\", false, false);
    ASSERT_NE(progress, 0u);
    ASSERT_TRUE(WaitFor([&] { return BoxOpen(kMsgDriveNotReady); })) << system_.Logs();
    Click(kIdProgressStop, progress);
    ASSERT_TRUE(WaitFor([&] {
        WDRVINFO info{};
        WinDrvQueryWindow(Control(kIdProgressStop, progress), &info);
        return !info.fEnabled;
    }));
    // The close of the hidden dialog is the second stop.
    ASSERT_TRUE(WinPostMsg(dialog_, WM_COMMAND, MPFROMSHORT(kIdCancel), MPVOID));
    ASSERT_TRUE(Answer(kMsgStopPending, MBID_OK)) << system_.Logs();
    ASSERT_TRUE(Answer(kMsgDriveNotReady, MBID_RETRY));
    ASSERT_TRUE(Ended()) << system_.Logs();
    EXPECT_TRUE(Exported().empty()) << ::testing::PrintToString(Exported());
}

// What the user's own privileges allow: without 6 no export at all (box
// 6938 and no dialog); without 157 the notes box stays disabled, also after
// part files are chosen again; without 164 every document fails with 2937
// (box 4478) and Abort ends the export after the first.
TEST_P(ExportManager, TheUsersPrivilegesDecide)
{
    constexpr size_t kMayExport = 190, kMayExportNotes = 257, kMayExportBase = 264;
    const std::string a = Document("Priv A", {{kAffBase, 43, "a"}}), b = Document("Priv B", {{kAffBase, 43, "b"}});
    struct Row {
        const char *user;
        size_t withheld;
    };
    for (const Row &row : {Row{"NOEXP", kMayExport}, Row{"NONOTES", kMayExportNotes}, Row{"NOBASE", kMayExportBase}}) {
        SCOPED_TRACE(row.user);
        if (other_) {
            RCSTRUCT rc{};
            ZarUdiLogoff(other_, nullptr, &rc);
            other_ = nullptr;
        }
        LogonWithout(row.user, {row.withheld});
        {
            std::lock_guard l(g_seenLock);
            g_notified = 0;
        }
        if (row.withheld == kMayExport) {
            Request({a, b}, false);
            ASSERT_TRUE(Answer(kMsgStartFailed, MBID_OK)) << system_.Logs();
            EXPECT_TRUE(WaitFor([&] { return Notified() == 1; })) << "the request ends";
            HWND seen = 0;
            EXPECT_NE(WinDrvFindWindow(HWND_DESKTOP, nullptr, WDRV_ANY_ID, kExportTitle, WDRV_VISIBLE_ONLY, 0, &seen),
                      NO_ERROR)
                << "no dialog";
            continue;
        }
        Open({a, b});
        if (row.withheld == kMayExportNotes) {
            EXPECT_FALSE(Enabled(kIdNotes));
            EXPECT_TRUE(Enabled(kIdAnnotations));
            Click(kIdInterchange);
            Click(kIdPartFiles);
            EXPECT_TRUE(WaitFor([&] { return Enabled(kIdAnnotations); }));
            EXPECT_FALSE(Enabled(kIdNotes));
            Click(kIdCancel);
            ASSERT_TRUE(Ended()) << system_.Logs();
            continue;
        }
        ASSERT_NE(Start("C:\\EXPORT\\", false, false), 0u);
        ASSERT_TRUE(Answer(kMsgItemFailed, MBID_ABORT)) << system_.Logs();
        ASSERT_TRUE(Ended()) << system_.Logs();
        EXPECT_FALSE(BoxOpen(kMsgItemFailed)) << "nothing asked about the second";
        EXPECT_TRUE(Exported().empty()) << ::testing::PrintToString(Exported());
    }
}

// The target drive not ready in the middle of an item (its medium out):
// the question comes, and Retry once it is back goes on with the copy.
TEST_P(ExportManager, ADriveNotReadyDuringTheExportAsksAndRetryGoesOn)
{
    const std::string doc = Document("Retried", {{kAffBase, 43, "one"}, {kAffBase, 43, "two"}});
    Open({doc});
    ASSERT_EQ(KqzSetFileFault("DosOpen:C:\\EXPORT\\*B02.TXT:21:1"), NO_ERROR);
    ASSERT_NE(Start("C:\\EXPORT\\", false, false), 0u);
    std::string text;
    ASSERT_TRUE(Answer(kMsgDriveNotReady, MBID_RETRY, &text)) << system_.Logs();
    EXPECT_NE(text.find("C:"), std::string::npos) << text;
    ASSERT_TRUE(Ended()) << system_.Logs();
    std::multiset<std::string> contents;
    for (const auto &[name, bytes] : Exported())
        contents.insert(bytes);
    EXPECT_EQ(contents, (std::multiset<std::string>{"one", "two"}));
}

// OK with a folder on a drive whose medium is out asks Retry or Cancel;
// Cancel shows nothing more and puts the root of drive C back.
TEST_P(ExportManager, OkOnADriveThatIsNotReadyAsksAndCancelGoesBackToC)
{
    const fs::path medium = fs::path(system_.root()) / "MEDIA" / "DISK1";
    fs::create_directories(medium / "SAVE");
    const fs::path driveB = fs::path(system_.root()) / "DRIVES" / "B";
    fs::create_directory_symlink(medium, driveB);
    const std::string doc = Document("Nowhere", {{kAffBase, 43, "x"}});
    Open({doc});
    TypePath("B:\\SAVE\\");
    // The medium goes out before OK.
    fs::remove(driveB);
    fs::create_directory_symlink(fs::path(system_.root()) / "MEDIA" / "GONE", driveB);
    Click(kIdOk);
    ASSERT_TRUE(Answer(kMsgDriveNotReady, MBID_CANCEL)) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] { return PathField() == "C:\\"; })) << PathField();
    EXPECT_FALSE(BoxOpen(kMsgBadTarget));
    EXPECT_FALSE(BoxOpen(kMsgDriveUnusable));
    EXPECT_TRUE(WaitFor([&] { return Enabled(kIdOk); }));
    EXPECT_TRUE(WinIsWindowVisible(dialog_));
}

// A close call: with no export running it answers 4477 (reason 2936) and
// asks nothing; while one runs it asks 4477, and No stops the export (the
// item's files go) and tells the caller once the request has ended. The
// export is held at its second file by a drive that is not ready.
TEST_P(ExportManager, ACloseCallStopsARunningExport)
{
    ASYNCCTLSTRUCT a{};
    a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
    a.hSync = win_->Owner();
    a.ulMsgId = kNotifyClose;
    RCSTRUCT rc{};
    EXPECT_EQ(Qx3RequestCloseExport(&a, &rc), 4477u);
    EXPECT_EQ(rc.ulParam1, 2936u);
    EXPECT_FALSE(BoxOpen(kMsgCloseQuestion));

    const std::string doc = Document("Closed", {{kAffBase, 43, "one"}, {kAffBase, 43, "two"}});
    Open({doc});
    ASSERT_EQ(KqzSetFileFault("DosOpen:C:\\EXPORT\\*B02.TXT:21:1"), NO_ERROR);
    ASSERT_NE(Start("C:\\EXPORT\\", false, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return BoxOpen(kMsgDriveNotReady); })) << system_.Logs();
    rc = RCSTRUCT{};
    ASSERT_EQ(Qx3RequestCloseExport(&a, &rc), 2937u);
    EXPECT_EQ(rc.ulParam1, 2937u);
    ASSERT_TRUE(Answer(kMsgCloseQuestion, MBID_NO)) << system_.Logs();
    ASSERT_TRUE(Answer(kMsgDriveNotReady, MBID_RETRY));
    ASSERT_TRUE(Ended()) << system_.Logs();
    EXPECT_TRUE(WaitFor([&] {
        std::lock_guard l(g_seenLock);
        return g_closeNotified == 1;
    }));
    EXPECT_TRUE(Exported().empty()) << ::testing::PrintToString(Exported());
}

// The dialog (window number 44) and its progress window (45) open where
// the user's settings place them, and the dialog's place is kept when it
// goes.
TEST_P(ExportManager, TheWindowsOpenWhereTheyWereLeft)
{
    const auto put = [&](USHORT number, int32_t x, int32_t y) {
        aucf::WindowPlacement place{};
        place.x = x;
        place.y = y;
        const auto bytes = aucf::Encode(place);
        RCSTRUCT rc{};
        return AuCnfPutVal(s_, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &number, nullptr, bytes.data(),
                           static_cast<LONG>(bytes.size()), &rc);
    };
    const auto saved = [&](USHORT number) {
        uint8_t bytes[aucf::kWindowPlacementLen] = {};
        RCSTRUCT rc{};
        AuCnfGetVal(s_, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &number, nullptr, bytes, sizeof bytes, &rc);
        return aucf::DecodeWindowPlacement(std::span<const uint8_t>(bytes, sizeof bytes));
    };
    const auto at = [&](HWND w, int32_t x, int32_t y) {
        return WaitFor([&] {
            SWP swp{};
            return WinDrvQueryPos(w, &swp) == NO_ERROR && swp.x == x && swp.y == y;
        });
    };
    ASSERT_EQ(put(44, 31, 47), 0u);
    ASSERT_EQ(put(45, 53, 29), 0u);
    const std::string doc = Document("Placed", {{kAffBase, 43, "placed"}});
    Open({doc});
    EXPECT_TRUE(at(dialog_, 31, 47));
    // The place a person leaves it at is kept when it goes.
    ASSERT_EQ(put(44, 0, 0), 0u);
    const HWND progress = Start("C:\\EXPORT\\", false, false);
    ASSERT_NE(progress, 0u);
    EXPECT_TRUE(at(progress, 53, 29));
    ASSERT_TRUE(Ended()) << system_.Logs();
    const auto kept = saved(44);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->x, 31);
    EXPECT_EQ(kept->y, 47);
}

INSTANTIATE_TEST_SUITE_P(Kit, ExportManager, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
