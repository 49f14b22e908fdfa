/*
 * The scan-and-import walk's fixture: a copy of the sample whose root's drive
 * table has the fixed drive C holding the walk's files and the removable
 * drive A with a diskette made by the media command, SANE seeing its test
 * backend alone, and the file fault seam's rule for the one file whose read
 * fails. The scan steps live in scanimport_walk.cpp, the import steps in
 * scanimport_files.cpp; both drive one client program as a person does and
 * read back what it stored through a session of the walk's own.
 */
#ifndef KQZ_WALK_SCANIMPORT_WALK_H
#define KQZ_WALK_SCANIMPORT_WALK_H

#include "fixture.h"
#include "imbasket.h"
#include "imlibrary.h"
#include "libitems.h"
#include "sample.h"
#include "samplewalk.h"
#include "scanclass.h"
#include "walksteps.h"

#include "kqz/dos_fault.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_scn.h"
#include "kqz/win.h"

#include <tiffio.h>

#include <filesystem>
#include <fstream>
#include <set>

namespace kqz::walk::scanimport {

namespace fs = std::filesystem;

constexpr ULONG kBasicScanCommand = 8409;
constexpr ULONG kScanTitle = 14200, kSaveString = 14209;
constexpr ULONG kSaveDialog = 14447, kSaveOnCloseDialog = 14449, kProgressDialog = 14452;
constexpr ULONG kClassList = 14438, kToBasket = 14441, kBasketList = 14442, kSaveButton = 14445;
constexpr ULONG kScannerFailed = SIMSCN_RC_SCANNER_FAILED;
constexpr USHORT kScanClass = 6, kTiffClass = kScanTiffClass;
// The scan-profile container and its dialogs; advanced scanning with a profile.
constexpr ULONG kAdvancedScanCommand = 8420, kScanProfilesText = 8063, kProfileFrame = 14840, kProfileContainer = 14870,
                kCmdCopy = 14845, kCmdRename = 14846, kCopyDialog = 14880, kRenameDialog = 14881, kNewName = 14885;
constexpr const char *kGray = "Gray 200", *kGrayCopy = "Gray copy", *kGrayRenamed = "Gray renamed";
constexpr ULONG kGrayDpi = 200, kGrayDepth = 8, kGrayDocuments = 2;
constexpr ULONG kPages = 10, kDpi = 300;
// The content classes the save dialog may offer.
constexpr USHORT kOffered[] = {1, 12, 14, 50, 51};
// The test scanner's read failing on the third page of every batch.
constexpr const char *kFailThirdPage = "3:read-return-value=SANE_STATUS_IO_ERROR";
constexpr const char *kFeeder = "Automatic Document Feeder", *kFlatbed = "Flatbed";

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
    void BasicScanning();
    void SaveDocument();
    void ThirdPageFails();
    void ProfilesAndAdvancedScanning();
    void CloseWithUnsaved();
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
        ASSERT_NO_FATAL_FAILURE(UseSaneTestBackend());
        unsetenv("KQZSCANOPTIONS");
        ASSERT_EQ(ListScanTiffClass(Library()), "");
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
        unsetenv("KQZSCANOPTIONS");
        unsetenv(KQZ_FILE_FAULTS_ENV);
        SampleWalk::TearDown();
    }

    // The client gone, stopped or ended: the windows it had are gone with it.
    void ClientGone()
    {
        client_.reset();
        frame_ = scanFrame_ = dialog_ = importDlg_ = 0;
        unsaved_ = false;
    }
    // The client running with the administrator logged on, whatever its scanner's options.
    void Client()
    {
        if (!frame_) {
            ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
        }
    }

    // The client running with the scanner's test options the walk's process
    // has (the client takes them when it starts): one that was started
    // without them is stopped first.
    void ClientWith(const char *scanOptions)
    {
        const char *now = std::getenv("KQZSCANOPTIONS");
        if (frame_ && std::string(now ? now : "") == (scanOptions ? scanOptions : ""))
            return;
        if (frame_) {
            // The scan window may hold a document: the client is stopped, not asked to close.
            ClientGone();
        }
        if (scanOptions)
            setenv("KQZSCANOPTIONS", scanOptions, 1);
        else
            unsetenv("KQZSCANOPTIONS");
        ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame_));
    }
    // Basic scanning chosen: the scan window and the basic scan dialog.
    void OpenBasicScanning()
    {
        if (dialog_)
            return;
        ASSERT_EQ(WinDrvChooseMenu(frame_, kBasicScanCommand), NO_ERROR) << SeenBoxes();
        const std::string title = ResourceText(kScanTitle);
        ASSERT_FALSE(title.empty());
        if (!scanFrame_) {
            // The display window that says it is the scan window on its status line.
            HWND status = 0;
            ASSERT_EQ(
                WinDrvFindWindow(0, nullptr, SIMDSP_ID_STATUS, title.c_str(), WDRV_VISIBLE_ONLY, kWalkWaitMs, &status),
                NO_ERROR)
                << SeenBoxes();
            for (HWND up = status; up; up = Query(up).hwndParent)
                scanFrame_ = up;
        }
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, SIMSCN_DLG_BASIC, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &dialog_),
                  NO_ERROR)
            << SeenBoxes();
    }
    // One batch scanned from the basic dialog, and the dialog closed: the status it showed.
    void ScanBatch(const char *source, const std::string &status)
    {
        ASSERT_NO_FATAL_FAILURE(Pick(dialog_, SIMSCN_ID_SOURCE, source));
        ASSERT_EQ(WinDrvClick(Control(dialog_, SIMSCN_ID_SCAN), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(StatusBegins(status)) << Query(Control(dialog_, SIMSCN_ID_STATUS)).szText << "\n" << SeenBoxes();
    }
    // Whether the basic dialog's status line comes to begin with the text.
    bool StatusBegins(const std::string &begin)
    {
        return Until(
            [&] { return std::string(Query(Control(dialog_, SIMSCN_ID_STATUS)).szText).rfind(begin, 0) == 0; });
    }
    void CloseScanDialog()
    {
        ASSERT_EQ(WinDrvClick(Control(dialog_, SIMSCN_ID_CLOSE), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(WaitHidden(dialog_, kWalkWaitMs)) << SeenBoxes();
        dialog_ = 0;
    }
    // Save document from the scan window's menu, by what the item reads: the
    // display gives its items their ids as they come.
    void ChooseSaveDocument() { ASSERT_EQ(WinDrvChooseMenuText(scanFrame_, "Save document"), NO_ERROR) << SeenBoxes(); }
    // The save dialog's answers: content class 14 and the basket "Intake";
    // the progress dialog shown while the document is stored.
    void SaveToIntake(ULONG dialog = kSaveDialog, bool progress = true)
    {
        HWND dlg = 0;
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &dlg), NO_ERROR)
            << SeenBoxes();
        const std::vector<std::string> classes = LinesOnceFilled(Control(dlg, kClassList), kWalkWaitMs);
        const std::map<std::string, USHORT> ids = ContentClasses();
        std::string tiff;
        for (const std::string &name : classes) {
            const auto at = ids.find(name);
            ASSERT_NE(at, ids.end()) << name;
            EXPECT_NE(std::find(std::begin(kOffered), std::end(kOffered), at->second), std::end(kOffered)) << name;
            if (at->second == kTiffClass)
                tiff = name;
        }
        ASSERT_FALSE(tiff.empty()) << ::testing::PrintToString(classes);
        ASSERT_NO_FATAL_FAILURE(Pick(dlg, kClassList, tiff));
        ASSERT_EQ(WinDrvClick(Control(dlg, kToBasket), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(Pick(dlg, kBasketList, sample::kIntakeBasket));
        ASSERT_EQ(WinDrvClick(Control(dlg, kSaveButton), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        if (!progress)
            return;
        EXPECT_TRUE(Until([&] {
            for (const WDRVBOX &b : boxes_.Seen())
                if (b.idWindow == kProgressDialog)
                    return true;
            HWND progress = 0;
            return WinDrvFindWindow(0, nullptr, kProgressDialog, nullptr, 0, 0, &progress) == NO_ERROR;
        })) << SeenBoxes();
    }
    // The content classes of the library by their names.
    std::map<std::string, USHORT> ContentClasses()
    {
        std::map<std::string, USHORT> out;
        RCSTRUCT rc{};
        if (Qx3ListContentClasses(Library(), 0, nullptr, &rc) != 0 || !rc.ulParam1)
            return out;
        const auto *classes = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1);
        for (uintptr_t i = 0; i < rc.ulParam2; ++i)
            out[classes[i].szCCName] = classes[i].usContentClsID;
        RCSTRUCT f{};
        ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        return out;
    }
    // The items of class 6 whose save string is the scan's, found by the attribute.
    std::vector<std::string> ScannedItems(const std::string &where)
    {
        std::string criteria = "A40 EQ \"" + ResourceText(kSaveString) + "\"" + where;
        LIBSEARCHCRITERIASTRUCT c{};
        c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
        c.fSearch = FM_SEARCH_VIEW;
        c.pszSearchString = criteria.data();
        c.usViewID = kScanClass;
        RCSTRUCT rc{};
        std::vector<std::string> out;
        if (ZarUdiSearch(Library(), nullptr, nullptr, 1, 1, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR, nullptr, &rc) !=
            0)
            return out;
        const auto *found = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
        for (uintptr_t i = 0; found && i < rc.ulParam2; ++i)
            out.emplace_back(found[i].szItemID);
        if (rc.ulParam1) {
            RCSTRUCT f{};
            ZarUdiFree(Library(), reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        return out;
    }
    // The new scanned document in "Intake": its one part a TIFF of that many G4 pages of 300 dpi.
    void StoredInIntake(ULONG pages, std::string *item)
    {
        const std::string intake = imtest::BasketId(Library(), sample::kIntakeBasket);
        ASSERT_FALSE(intake.empty());
        std::vector<std::string> fresh;
        for (const std::string &i : ScannedItems(""))
            if (std::find(stored_.begin(), stored_.end(), i) == stored_.end())
                fresh.push_back(i);
        ASSERT_EQ(fresh.size(), 1u) << SeenBoxes();
        *item = fresh[0];
        stored_.push_back(fresh[0]);
        known_.insert(fresh[0]);
        const std::vector<std::string> byUser = ScannedItems(" AND A41 EQ \"KQZADMIN\"");
        EXPECT_NE(std::find(byUser.begin(), byUser.end(), *item), byUser.end()) << "attribute 41 holds the user";
        std::map<std::string, USHORT> classes;
        const std::vector<std::string> held = imtest::Holds(Library(), intake, &classes);
        EXPECT_NE(std::find(held.begin(), held.end(), *item), held.end()) << "the document is in Intake";
        EXPECT_EQ(classes[*item], kScanClass);
        const std::vector<std::string> parts = imtest::Parts(Library(), *item);
        ASSERT_EQ(parts.size(), 1u);
        ASSERT_NO_FATAL_FAILURE(G4Pages(parts[0], pages));
    }
    // libtiff reads the bytes as that many G4 pages of 300 dpi.
    void G4Pages(const std::string &bytes, ULONG pages)
    {
        const std::string path = system_.root() + "/WORK/walk-scan.tif";
        std::ofstream(path, std::ios::binary) << bytes;
        TIFF *t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        ULONG read = 0;
        do {
            uint16_t compression = 0;
            float x = 0, y = 0;
            TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(t, TIFFTAG_XRESOLUTION, &x);
            TIFFGetField(t, TIFFTAG_YRESOLUTION, &y);
            EXPECT_EQ(compression, COMPRESSION_CCITTFAX4) << read;
            EXPECT_EQ(x, static_cast<float>(kDpi)) << read;
            EXPECT_EQ(y, static_cast<float>(kDpi)) << read;
            ++read;
        } while (TIFFReadDirectory(t));
        TIFFClose(t);
        EXPECT_EQ(read, pages);
    }
    // libtiff reads the bytes as that many grey pages of the depth and
    // resolution, kept losslessly.
    void GreyPages(const std::string &bytes, ULONG pages, ULONG depth, ULONG dpi)
    {
        const std::string path = system_.root() + "/WORK/walk-grey.tif";
        std::ofstream(path, std::ios::binary) << bytes;
        TIFF *t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        ULONG read = 0;
        do {
            uint16_t compression = 0, bits = 0, samples = 0;
            float x = 0;
            TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
            TIFFGetField(t, TIFFTAG_BITSPERSAMPLE, &bits);
            TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetField(t, TIFFTAG_XRESOLUTION, &x);
            EXPECT_TRUE(compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) << compression;
            EXPECT_EQ(bits, depth);
            EXPECT_EQ(samples, 1u) << "grey";
            EXPECT_EQ(x, static_cast<float>(dpi));
            ++read;
        } while (TIFFReadDirectory(t));
        TIFFClose(t);
        EXPECT_EQ(read, pages);
    }
    // Whether the profile container comes to list the name (or, listed false, not to).
    bool Listed(const std::string &name, bool listed = true)
    {
        return Until([&] {
            const std::vector<std::string> lines = Lines(Control(profiles_, kProfileContainer));
            return (std::find(lines.begin(), lines.end(), name) != lines.end()) == listed;
        });
    }
    // A profile's copy or rename dialog, from the container's menu with the profile selected.
    HWND NameDialog(const std::string &profile, ULONG command, ULONG dialog)
    {
        HWND dlg = 0;
        ClickLine(Control(profiles_, kProfileContainer), profile);
        EXPECT_EQ(WinDrvChooseMenu(profiles_, command), NO_ERROR) << SeenBoxes();
        EXPECT_EQ(WinDrvFindWindow(0, nullptr, dialog, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &dlg), NO_ERROR)
            << SeenBoxes();
        return dlg;
    }

    // Whether the scan window's page indicator comes to read "page of pages".
    bool IndicatorSays(ULONG page, ULONG pages)
    {
        const std::string want = std::to_string(page) + " of " + std::to_string(pages);
        return Until([&] { return std::string(Query(Control(scanFrame_, SIMDSP_ID_INDICATOR)).szText) == want; });
    }
    // Lineart (grey of depth 1) at 300 dpi.
    void Lineart()
    {
        ASSERT_NO_FATAL_FAILURE(Pick(dialog_, SIMSCN_ID_MODE, "Gray"));
        ASSERT_NO_FATAL_FAILURE(Pick(dialog_, SIMSCN_ID_DEPTH, "1"));
        ASSERT_NO_FATAL_FAILURE(Pick(dialog_, SIMSCN_ID_RESOLUTION, std::to_string(kDpi)));
    }

    // The document of the scan window stored in Intake with that many pages:
    // the save has ended once the document has left the window.
    void SavedAsDocument(ULONG pages, std::string *item)
    {
        ASSERT_TRUE(IndicatorSays(0, 0)) << "the stored document left the scan window\n" << SeenBoxes();
        ASSERT_NO_FATAL_FAILURE(StoredInIntake(pages, item));
        unsaved_ = false;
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
    // The import dialog, opened from the main window when it is not open.
    void OpenDialog()
    {
        ASSERT_NO_FATAL_FAILURE(Client());
        if (importDlg_ && Query(importDlg_).fVisible)
            return;
        ASSERT_EQ(WinDrvChooseMenu(frame_, kImportCommand), NO_ERROR) << SeenBoxes();
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, kDialogTitle, WDRV_VISIBLE_ONLY, kWalkWaitMs, &importDlg_),
                  NO_ERROR)
            << SeenBoxes();
        // The dialog opens with the choices of the last import: plain files unless a step says otherwise.
        ASSERT_NO_FATAL_FAILURE(Click(kPlain));
    }
    void CloseDialog()
    {
        ASSERT_EQ(WinDrvClick(Control(importDlg_, kCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        EXPECT_TRUE(Until([&] { return !Query(importDlg_).fVisible; })) << SeenBoxes();
        importDlg_ = 0;
    }
    void Click(ULONG id)
    {
        ASSERT_TRUE(Until([&] { return Query(Control(importDlg_, id)).fEnabled; })) << id << "\n" << SeenBoxes();
        ASSERT_EQ(WinDrvClick(Control(importDlg_, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR) << id;
    }
    // The path typed, and the files list then showing the heading and these.
    void List(const std::string &path, const std::vector<std::string> &names)
    {
        std::vector<std::string> want{kFilesHeading};
        want.insert(want.end(), names.begin(), names.end());
        ASSERT_EQ(TypeInField(importDlg_, kPath, path), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Lines(Control(importDlg_, kFiles)) == want; }))
            << path << ": " << ::testing::PrintToString(Lines(Control(importDlg_, kFiles)));
    }
    // Every file listed added to the selected list (the heading selects them all).
    void AddListed()
    {
        const size_t listed = Lines(Control(importDlg_, kFiles)).size() - 1,
                     before = Lines(Control(importDlg_, kSelected)).size();
        ASSERT_EQ(WinDrvClick(Control(importDlg_, kFiles), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(Click(kAdd));
        ASSERT_TRUE(Until([&] { return Lines(Control(importDlg_, kSelected)).size() == before + listed; }))
            << ::testing::PrintToString(Lines(Control(importDlg_, kSelected)));
    }
    void PickIntake()
    {
        const std::vector<std::string> baskets = LinesOnceFilled(Control(importDlg_, kBaskets), kWalkWaitMs);
        const auto at = std::find(baskets.begin(), baskets.end(), sample::kIntakeBasket);
        ASSERT_NE(at, baskets.end()) << ::testing::PrintToString(baskets);
        ASSERT_EQ(
            WinDrvClick(Control(importDlg_, kBaskets), 0, static_cast<LONG>(at - baskets.begin()), WDRV_CLICK_LINE),
            NO_ERROR);
    }
    // Whether a run ended: the selected list back to its heading, Cancel usable.
    bool RunDone(int ms = 60000)
    {
        return Until(
            [&] {
                return Lines(Control(importDlg_, kSelected)) == std::vector<std::string>{kSelectedHeading} &&
                       Query(Control(importDlg_, kCancel)).fEnabled;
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
        ClientGone();
    }

    HWND frame_ = 0, scanFrame_ = 0, dialog_ = 0, profiles_ = 0, importDlg_ = 0;
    // The scanned documents the walk has seen stored.
    std::vector<std::string> stored_;
    bool unsaved_ = false; // the scan window holds a document not stored
    fs::path drive_;
    std::string intake_, mediaLog_;
    // The items of "Intake" the walk has accounted for: those before it and those it stored.
    std::set<std::string> known_;
    std::map<std::string, std::string> files_;
};

} // namespace kqz::walk::scanimport

#endif
