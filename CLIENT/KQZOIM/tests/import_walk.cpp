// Walk.Import: the import of files in the client program on a copy of the
// sample, as a person does it, on a root whose drive table has the fixed
// drive C holding the walk's files and the removable drive A with a
// diskette. Import in the main window opens the dialog at C:\ with *.*; a
// typed folder and mask lists only the folder's text files (in any case of
// extension); plain files of content class 1 go into the basket "Intake" as
// documents of class 6, each with its file as its one part byte for byte. A
// file gone before its turn, an interchange file of a second library, Stop
// during a run, a drive without its medium, a read that fails, and closing
// the client during a run follow. What the client stored is read back
// through a session of the walk's own.
#include "fixture.h"
#include "imbasket.h"
#include "imlibrary.h"
#include "libitems.h"
#include "sample.h"
#include "samplewalk.h"
#include "walksteps.h"

#include "kqz/dos_fault.h"
#include "kqz/win.h"

#include <filesystem>
#include <set>

namespace kqz::walk {
namespace {

namespace fs = std::filesystem;

constexpr ULONG kImportCommand = 8408;
constexpr ULONG kPath = 19011, kDrives = 19013, kFiles = 19017, kSelected = 19019, kBaskets = 19008, kAdd = 19020,
                kImport = 19022, kInterchange = 19002, kPlain = 19003, kCancel = 2;
constexpr ULONG kProgressFile = 19032, kProgressStop = 19036;
constexpr ULONG kFileNotOpened = 4465, kDriveNotReady = 6918;
// The import's question whether running imports may finish.
constexpr ULONG kCloseQuestion = 4462;
constexpr const char *kDialogTitle = "Import Files", *kProgressTitle = "Importing";
constexpr const char *kFilesHeading = "(all files)", *kSelectedHeading = "(selected files)";
constexpr USHORT kDocumentClass = 6, kTextAttr = 40;
// The large files of the runs that are stopped or closed while they last.
constexpr int kLargeFiles = 5;
constexpr size_t kLargeSize = size_t{20} << 20;
// The file whose first read fails under the fault seam, as a medium that
// fails under it.
constexpr const char *kFailingRead = "C:\\IMPORT\\FAULT\\broken.png";
constexpr const char *kDiskette = "LETTERS";

class Walk : public SampleWalk {
public:
    void ThreeFiles();
    void GoneFileAndInterchange();
    void StopDuringTheSecond();
    void DriveAndFailingRead();
    void CloseDuringARun();

protected:
    void SetUp() override
    {
        SampleWalk::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        drive_ = fs::path(system_.root()) / "DRIVES" / "C";
        fs::create_directories(drive_ / "IMPORT");
        std::ofstream(fs::path(system_.root()) / "DRIVES.TBL") << "A REMOVABLE DRIVES/A\n"
                                                               << "C FIXED " << drive_.string() << "\n";
        ASSERT_EQ(Media({"diskette", kDiskette, kDiskette}), 0) << ReadHost(mediaLog_);
        ASSERT_EQ(Media({"insert", "A", kDiskette}), 0) << ReadHost(mediaLog_);
        // The client takes the seam's rules when it starts; they touch no other file.
        setenv(KQZ_FILE_FAULTS_ENV, (std::string("DosRead:") + kFailingRead + ":EIO:1").c_str(), 1);
        intake_ = imtest::BasketId(Library(), sample::kIntakeBasket);
        ASSERT_FALSE(intake_.empty());
        const std::vector<std::string> held = imtest::Holds(Library(), intake_);
        known_.insert(held.begin(), held.end());
    }
    void TearDown() override
    {
        unsetenv(KQZ_FILE_FAULTS_ENV);
        SampleWalk::TearDown();
    }

    int Media(const std::vector<std::string> &args)
    {
        mediaLog_ = system_.root() + "/LOG/kqzmedia.log";
        return WaitLoggedProgram(StartLoggedProgram(KQZ_MEDIA_PROGRAM, args, mediaLog_));
    }
    // A file of drive C by its path under the drive, its bytes remembered.
    void Write(const std::string &rel, const std::string &bytes)
    {
        fs::create_directories((drive_ / rel).parent_path());
        std::ofstream(drive_ / rel, std::ios::binary) << bytes;
        files_[rel] = bytes;
    }
    // The five large files of C:\LARGE, written once.
    void LargeFiles()
    {
        for (int i = 1; i <= kLargeFiles; ++i)
            if (const std::string rel = "LARGE/file" + std::to_string(i) + ".dat"; !files_.count(rel))
                Write(rel, std::string(kLargeSize, static_cast<char>('0' + i)));
    }
    // The client running with the administrator logged on.
    void Client()
    {
        if (!frame_) {
            ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
        }
    }
    // The import dialog, opened from the main window when it is not open.
    void OpenDialog()
    {
        ASSERT_NO_FATAL_FAILURE(Client());
        if (dlg_ && Query(dlg_).fVisible)
            return;
        ASSERT_EQ(WinDrvChooseMenu(frame_, kImportCommand), NO_ERROR) << SeenBoxes();
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, kDialogTitle, WDRV_VISIBLE_ONLY, kWalkWaitMs, &dlg_),
                  NO_ERROR)
            << SeenBoxes();
        // The dialog opens with the choices of the last import: plain files unless a step says otherwise.
        ASSERT_NO_FATAL_FAILURE(Click(kPlain));
    }
    void CloseDialog()
    {
        ASSERT_EQ(WinDrvClick(Control(dlg_, kCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        EXPECT_TRUE(Until([&] { return !Query(dlg_).fVisible; })) << SeenBoxes();
        dlg_ = 0;
    }
    void Click(ULONG id)
    {
        ASSERT_TRUE(Until([&] { return Query(Control(dlg_, id)).fEnabled; })) << id << "\n" << SeenBoxes();
        ASSERT_EQ(WinDrvClick(Control(dlg_, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR) << id;
    }
    // The path typed, and the files list then showing the heading and these.
    void List(const std::string &path, const std::vector<std::string> &names)
    {
        std::vector<std::string> want{kFilesHeading};
        want.insert(want.end(), names.begin(), names.end());
        ASSERT_EQ(TypeInField(dlg_, kPath, path), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Lines(Control(dlg_, kFiles)) == want; }))
            << path << ": " << ::testing::PrintToString(Lines(Control(dlg_, kFiles)));
    }
    // Every file listed added to the selected list (the heading selects them all).
    void AddListed()
    {
        const size_t listed = Lines(Control(dlg_, kFiles)).size() - 1, before = Lines(Control(dlg_, kSelected)).size();
        ASSERT_EQ(WinDrvClick(Control(dlg_, kFiles), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(Click(kAdd));
        ASSERT_TRUE(Until([&] { return Lines(Control(dlg_, kSelected)).size() == before + listed; }))
            << ::testing::PrintToString(Lines(Control(dlg_, kSelected)));
    }
    void PickIntake()
    {
        const std::vector<std::string> baskets = LinesOnceFilled(Control(dlg_, kBaskets), kWalkWaitMs);
        const auto at = std::find(baskets.begin(), baskets.end(), sample::kIntakeBasket);
        ASSERT_NE(at, baskets.end()) << ::testing::PrintToString(baskets);
        ASSERT_EQ(WinDrvClick(Control(dlg_, kBaskets), 0, static_cast<LONG>(at - baskets.begin()), WDRV_CLICK_LINE),
                  NO_ERROR);
    }
    // Whether a run ended: the selected list back to its heading, Cancel usable.
    bool RunDone(int ms = 60000)
    {
        return Until(
            [&] {
                return Lines(Control(dlg_, kSelected)) == std::vector<std::string>{kSelectedHeading} &&
                       Query(Control(dlg_, kCancel)).fEnabled;
            },
            ms);
    }
    // The items that came into "Intake" since the walk last looked.
    std::vector<std::string> NewInIntake(std::map<std::string, USHORT> *classes = nullptr)
    {
        std::vector<std::string> fresh;
        for (const std::string &item : imtest::Holds(Library(), intake_, classes))
            if (known_.insert(item).second)
                fresh.push_back(item);
        return fresh;
    }
    // The one part of each new document of class 6 in "Intake", in any order.
    std::multiset<std::string> NewDocumentParts()
    {
        std::map<std::string, USHORT> classes;
        std::multiset<std::string> parts;
        for (const std::string &item : NewInIntake(&classes)) {
            EXPECT_EQ(classes[item], kDocumentClass) << item;
            const std::vector<std::string> p = imtest::Parts(Library(), item);
            EXPECT_EQ(p.size(), 1u) << item;
            if (!p.empty())
                parts.insert(p[0]);
        }
        return parts;
    }
    // The progress window of a run of the large files, once it shows the second.
    HWND StartLargeRun()
    {
        LargeFiles();
        OpenDialog();
        List("C:\\LARGE\\*.dat", {"file1.dat", "file2.dat", "file3.dat", "file4.dat", "file5.dat"});
        AddListed();
        PickIntake();
        Click(kImport);
        HWND progress = 0;
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, kProgressTitle, WDRV_VISIBLE_ONLY, kWalkWaitMs, &progress),
                  NO_ERROR)
            << SeenBoxes();
        EXPECT_TRUE(Until([&] {
            return std::string(Query(Control(progress, kProgressFile)).szText).find("file2.dat") != std::string::npos;
        })) << Query(Control(progress, kProgressFile)).szText;
        return progress;
    }
    // The interchange file of a second library beside the walk's: a folder
    // of two documents and one document more, all of the system class every
    // library holds, exported into C:\IMPORT\CIF\two.cif.
    void ExportFromSecondLibrary()
    {
        syskit::Options options;
        options.beside = system_.root();
        options.indexClass = false;
        options.killAtStop = true;
        syskit::System second;
        std::string why;
        ASSERT_TRUE(second.Start(options, &why)) << why << "\n" << second.Logs();
        cifdemo::Session s;
        ASSERT_TRUE(s.Logon(syskit::kSecondLibrary.library, "IMWALK", second.adminPassword(), &why)) << why;
        const auto make = [&](USHORT type, std::string *id) {
            char value[] = "CIF";
            ATTRLISTSTRUCT attr{ATTRLISTSTRUCT_STRUCT, value, 0, kTextAttr, 0};
            RCSTRUCT rc{};
            ASSERT_EQ(ZarUdiCreateItem(s.get(), type, kDocumentClass, 1, &attr, 0, nullptr, &rc), 0)
                << cifdemo::Failed("ZarUdiCreateItem", rc.ulRC, rc);
            ASSERT_NE(rc.ulParam1, 0u);
            *id = reinterpret_cast<const char *>(rc.ulParam1);
            s.Free(rc.ulParam1);
        };
        std::string folder, further;
        ASSERT_NO_FATAL_FAILURE(make(FM_ITEMTYPE_FOLDER, &folder));
        for (int i = 0; i < 2; ++i) {
            std::string doc;
            ASSERT_NO_FATAL_FAILURE(make(FM_ITEMTYPE_DOCUMENT, &doc));
            RCSTRUCT rc{};
            ASSERT_EQ(ZarUdiAddFolderItem(s.get(), folder.data(), doc.data(), nullptr, &rc), 0)
                << cifdemo::Failed("ZarUdiAddFolderItem", rc.ulRC, rc);
        }
        ASSERT_NO_FATAL_FAILURE(make(FM_ITEMTYPE_DOCUMENT, &further));
        fs::create_directories(drive_ / "IMPORT" / "CIF");
        ASSERT_TRUE(cifdemo::Export(s, (drive_ / "IMPORT" / "CIF" / "two.cif").string(), {folder, further}, &why))
            << why;
        s.Logoff();
        second.Stop();
    }
    // Closes the client from its main window's system menu while a run lasts:
    // the import asks whether running imports may finish.
    void CloseClientAnswering(ULONG button)
    {
        const size_t from = ReadFile(log_).size();
        const APIRET closed = WinDrvChooseMenu(frame_, SC_CLOSE);
        ASSERT_EQ(closed, NO_ERROR) << SeenBoxes();
        ASSERT_NO_FATAL_FAILURE(Answer(kCloseQuestion, button));
        EXPECT_EQ(client_->Ended(120000), 0) << SeenBoxes();
        // The import's end re-sent the close, which then went through.
        const std::string log = ReadFile(log_).substr(from);
        const size_t first = log.find("Received Close message");
        ASSERT_NE(first, std::string::npos) << log;
        EXPECT_NE(log.find("Received Close message", first + 1), std::string::npos) << log;
        EXPECT_EQ(MissingEndLine(log, first), "") << log;
        client_.reset();
        frame_ = dlg_ = 0;
    }

    fs::path drive_;
    std::string intake_, mediaLog_;
    std::set<std::string> known_;
    std::map<std::string, std::string> files_;
    HWND frame_ = 0, dlg_ = 0;
};

// 6. Three files of a folder and two masks, plain, content class 1, into "Intake".
void Walk::ThreeFiles()
{
    Write("IMPORT/letter.txt", "Dear Sir,\nyour letter of the 3rd.\n");
    Write("IMPORT/MEMO.TXT", "A memo in capitals.\n");
    Write("IMPORT/scan.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    Write("IMPORT/paper.pdf", "%PDF-1.4\n1 0 obj\n");
    ASSERT_NO_FATAL_FAILURE(OpenDialog());
    EXPECT_TRUE(Until([&] { return std::string(Query(Control(dlg_, kPath)).szText) == "C:\\*.*"; }))
        << Query(Control(dlg_, kPath)).szText;
    ASSERT_NO_FATAL_FAILURE(List("C:\\IMPORT\\*.txt", {"letter.txt", "MEMO.TXT"}));
    for (const auto &[path, name] :
         {std::pair{"C:\\IMPORT\\letter*.txt", "letter.txt"}, std::pair{"C:\\IMPORT\\*.png", "scan.png"},
          std::pair{"C:\\IMPORT\\*.pdf", "paper.pdf"}}) {
        ASSERT_NO_FATAL_FAILURE(List(path, {name}));
        const size_t before = Lines(Control(dlg_, kSelected)).size();
        ASSERT_EQ(WinDrvClick(Control(dlg_, kFiles), 0, 1, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(Click(kAdd));
        ASSERT_TRUE(Until([&] { return Lines(Control(dlg_, kSelected)).size() == before + 1; }));
    }
    ASSERT_NO_FATAL_FAILURE(PickIntake());
    ASSERT_NO_FATAL_FAILURE(Click(kImport));
    ASSERT_TRUE(RunDone()) << SeenBoxes() << system_.Logs();
    EXPECT_EQ(NewDocumentParts(), (std::multiset<std::string>{files_["IMPORT/letter.txt"], files_["IMPORT/scan.png"],
                                                              files_["IMPORT/paper.pdf"]}));
    Tell("client: imported 3 files into " + std::string(sample::kIntakeBasket));
    ASSERT_NO_FATAL_FAILURE(CloseDialog());
}

// 7. A selected file deleted before the import is asked about with its
// path, and Ignore goes on with the next; an interchange file of a second
// library (a folder of two documents and one document more) makes all four
// items, of which only the folder and the further document go into the basket.
void Walk::GoneFileAndInterchange()
{
    Write("IMPORT/GONE/a-gone.txt", "deleted before its turn\n");
    Write("IMPORT/GONE/b-kept.txt", "imported after it\n");
    ASSERT_NO_FATAL_FAILURE(OpenDialog());
    ASSERT_NO_FATAL_FAILURE(List("C:\\IMPORT\\GONE\\*.txt", {"a-gone.txt", "b-kept.txt"}));
    ASSERT_NO_FATAL_FAILURE(AddListed());
    ASSERT_NO_FATAL_FAILURE(PickIntake());
    fs::remove(drive_ / "IMPORT" / "GONE" / "a-gone.txt");
    ASSERT_NO_FATAL_FAILURE(Click(kImport));
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kFileNotOpened, kWalkWaitMs, &box)) << SeenBoxes();
    EXPECT_NE(std::string(box.szText).find("C:\\IMPORT\\GONE\\a-gone.txt"), std::string::npos) << box.szText;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_IGNORE), NO_ERROR);
    ASSERT_TRUE(RunDone()) << SeenBoxes();
    EXPECT_EQ(NewDocumentParts(), std::multiset<std::string>{files_["IMPORT/GONE/b-kept.txt"]});

    ASSERT_NO_FATAL_FAILURE(ExportFromSecondLibrary());
    ASSERT_NO_FATAL_FAILURE(Click(kInterchange));
    ASSERT_NO_FATAL_FAILURE(List("C:\\IMPORT\\CIF\\*.cif", {"two.cif"}));
    ASSERT_NO_FATAL_FAILURE(AddListed());
    ASSERT_NO_FATAL_FAILURE(Click(kImport));
    ASSERT_TRUE(RunDone()) << SeenBoxes() << system_.Logs();
    const std::vector<std::string> fresh = NewInIntake();
    ASSERT_EQ(fresh.size(), 2u) << "the folder and the further document only\n" << SeenBoxes();
    std::vector<std::string> inside;
    for (std::string id : fresh) {
        RCSTRUCT t{};
        ASSERT_EQ(ZarUdiGetItemType(Library(), id.data(), nullptr, &t), 0);
        if (t.ulParam1 == FM_ITEMTYPE_FOLDER)
            inside = imtest::Holds(Library(), id);
    }
    EXPECT_EQ(inside.size(), 2u) << "the folder holds its two documents";
    for (const std::string &doc : inside)
        EXPECT_EQ(known_.count(doc), 0u) << "a document of the folder is not in the basket";
    ASSERT_NO_FATAL_FAILURE(CloseDialog());
}

// 8. Stop while the second of five large files is imported: that file's
// document goes, the selected list is emptied, the progress window closes,
// and the library holds the first file alone.
void Walk::StopDuringTheSecond()
{
    const HWND progress = StartLargeRun();
    ASSERT_NE(progress, 0u);
    ASSERT_EQ(WinDrvClick(Control(progress, kProgressStop), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(RunDone()) << SeenBoxes();
    EXPECT_TRUE(Until([&] { return !Query(progress).fVisible; }));
    EXPECT_EQ(NewDocumentParts(), std::multiset<std::string>{files_["LARGE/file1.dat"]});
    ASSERT_NO_FATAL_FAILURE(CloseDialog());
}

// 9. Drive A with its diskette ejected asks when chosen: Cancel keeps the
// drive and folder shown; with the diskette in again Retry lists it. A file
// whose read fails is asked about, and with Ignore nothing of it stays.
void Walk::DriveAndFailingRead()
{
    Write("IMPORT/FAULT/broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + "read fails");
    Write("IMPORT/FAULT/good.pdf", "%PDF-1.4\nread whole\n");
    ASSERT_NO_FATAL_FAILURE(OpenDialog());
    ASSERT_NO_FATAL_FAILURE(List("C:\\IMPORT\\FAULT\\", {"broken.png", "good.pdf"}));
    ASSERT_NO_FATAL_FAILURE(AddListed());
    ASSERT_NO_FATAL_FAILURE(PickIntake());
    ASSERT_NO_FATAL_FAILURE(Click(kImport));
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kFileNotOpened, kWalkWaitMs, &box)) << SeenBoxes();
    EXPECT_NE(std::string(box.szText).find(kFailingRead), std::string::npos) << box.szText;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_IGNORE), NO_ERROR);
    ASSERT_TRUE(RunDone()) << SeenBoxes();
    EXPECT_EQ(NewDocumentParts(), std::multiset<std::string>{files_["IMPORT/FAULT/good.pdf"]});

    ASSERT_EQ(Media({"eject", "A"}), 0) << ReadHost(mediaLog_);
    const std::vector<std::string> drives = LinesOnceFilled(Control(dlg_, kDrives), kWalkWaitMs);
    ASSERT_TRUE(drives.size() >= 2 && drives[0] == "A:" && drives[1] == "C:") << ::testing::PrintToString(drives);
    ASSERT_EQ(WinDrvClick(Control(dlg_, kDrives), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(kDriveNotReady, MBID_CANCEL));
    EXPECT_TRUE(Until([&] { return std::string(Query(Control(dlg_, kPath)).szText) == "C:\\IMPORT\\FAULT\\*.*"; }))
        << Query(Control(dlg_, kPath)).szText;

    // The drive chosen again, and the diskette put in while the question is up.
    ASSERT_EQ(WinDrvClick(Control(dlg_, kDrives), 0, 1, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg_, kDrives), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    box = WDRVBOX{};
    ASSERT_TRUE(boxes_.WaitOpen(kDriveNotReady, kWalkWaitMs, &box)) << SeenBoxes();
    ASSERT_EQ(Media({"insert", "A", kDiskette}), 0) << ReadHost(mediaLog_);
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_RETRY), NO_ERROR);
    EXPECT_TRUE(Until([&] { return std::string(Query(Control(dlg_, kPath)).szText) == "A:\\*.*"; }))
        << Query(Control(dlg_, kPath)).szText << "\n"
        << SeenBoxes();

    ASSERT_NO_FATAL_FAILURE(CloseDialog());
}

// 10. Closing the client while five large files are imported: Yes lets the
// run finish, after which the close goes through by itself with all five
// stored; No stops the run at the file being imported, whose document goes,
// while those before it stay.
void Walk::CloseDuringARun()
{
    std::multiset<std::string> all;
    for (int i = 1; i <= kLargeFiles; ++i)
        all.insert(std::string(kLargeSize, static_cast<char>('0' + i)));

    ASSERT_NE(StartLargeRun(), 0u);
    ASSERT_NO_FATAL_FAILURE(CloseClientAnswering(MBID_YES));
    EXPECT_EQ(NewDocumentParts(), all);

    ASSERT_NE(StartLargeRun(), 0u);
    ASSERT_NO_FATAL_FAILURE(CloseClientAnswering(MBID_NO));
    const std::multiset<std::string> stopped = NewDocumentParts();
    EXPECT_GE(stopped.size(), 1u) << "the first file was stored before the close";
    EXPECT_LT(stopped.size(), all.size());
    char next = '1';
    for (const std::string &part : stopped)
        EXPECT_EQ(part, std::string(kLargeSize, next++)) << "the files before the one stopped, whole";
}

TEST_P(Walk, Import)
{
    const NumberedStep<Walk> all[] = {
        {6, {"6 three files into Intake", &Walk::ThreeFiles}},
        {7, {"7 a file gone and an interchange file", &Walk::GoneFileAndInterchange}},
        {8, {"8 Stop during the second of five", &Walk::StopDuringTheSecond}},
        {9, {"9 a drive without its medium and a failing read", &Walk::DriveAndFailingRead}},
        {10, {"10 closing the client during a run", &Walk::CloseDuringARun}},
    };
    RunChosenSteps<Walk>(this, all);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), kqz::syskit::BackendCaseName);

} // namespace
} // namespace kqz::walk
