// The import steps of Walk.ScanAndImport in the client program, as a person
// does them, on the walk's root whose drive table has the fixed drive C
// holding the walk's files and the removable drive A with a diskette. Import
// in the main window opens the dialog at C:\ with *.*; a typed folder and
// mask lists only the folder's text files (in any case of extension); plain
// files of content class 1 go into the basket "Intake" as documents of class
// 6, each with its file as its one part byte for byte. A file gone before its
// turn, an interchange file of a second library, Stop during a run, a drive
// without its medium, a read that fails, and closing the client during a run
// follow.
#include "scanimport_walk.h"

namespace kqz::walk::scanimport {

// 6. Three files of a folder and two masks, plain, content class 1, into "Intake".
void Walk::ThreeFiles()
{
    Write("IMPORT/letter.txt", "Dear Sir,\nyour letter of the 3rd.\n");
    Write("IMPORT/MEMO.TXT", "A memo in capitals.\n");
    Write("IMPORT/scan.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    Write("IMPORT/paper.pdf", "%PDF-1.4\n1 0 obj\n");
    ASSERT_NO_FATAL_FAILURE(OpenDialog());
    EXPECT_TRUE(Until([&] { return std::string(Query(Control(importDlg_, kPath)).szText) == "C:\\*.*"; }))
        << Query(Control(importDlg_, kPath)).szText;
    ASSERT_NO_FATAL_FAILURE(List("C:\\IMPORT\\*.txt", {"letter.txt", "MEMO.TXT"}));
    for (const auto &[path, name] :
         {std::pair{"C:\\IMPORT\\letter*.txt", "letter.txt"}, std::pair{"C:\\IMPORT\\*.png", "scan.png"},
          std::pair{"C:\\IMPORT\\*.pdf", "paper.pdf"}}) {
        ASSERT_NO_FATAL_FAILURE(List(path, {name}));
        const size_t before = Lines(Control(importDlg_, kSelected)).size();
        ASSERT_EQ(WinDrvClick(Control(importDlg_, kFiles), 0, 1, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(Click(kAdd));
        ASSERT_TRUE(Until([&] { return Lines(Control(importDlg_, kSelected)).size() == before + 1; }));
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
    const std::vector<std::string> drives = LinesOnceFilled(Control(importDlg_, kDrives), kWalkWaitMs);
    ASSERT_TRUE(drives.size() >= 2 && drives[0] == "A:" && drives[1] == "C:") << ::testing::PrintToString(drives);
    ASSERT_EQ(WinDrvClick(Control(importDlg_, kDrives), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_NO_FATAL_FAILURE(Answer(kDriveNotReady, MBID_CANCEL));
    EXPECT_TRUE(Until([&] {
        return std::string(Query(Control(importDlg_, kPath)).szText) == "C:\\IMPORT\\FAULT\\*.*";
    })) << Query(Control(importDlg_, kPath)).szText;

    // The drive chosen again, and the diskette put in while the question is up.
    ASSERT_EQ(WinDrvClick(Control(importDlg_, kDrives), 0, 1, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(importDlg_, kDrives), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    box = WDRVBOX{};
    ASSERT_TRUE(boxes_.WaitOpen(kDriveNotReady, kWalkWaitMs, &box)) << SeenBoxes();
    ASSERT_EQ(Media({"insert", "A", kDiskette}), 0) << ReadHost(mediaLog_);
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_RETRY), NO_ERROR);
    EXPECT_TRUE(Until([&] { return std::string(Query(Control(importDlg_, kPath)).szText) == "A:\\*.*"; }))
        << Query(Control(importDlg_, kPath)).szText << "\n"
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

} // namespace kqz::walk::scanimport
