// Walk.ScanAndImport: scanning and importing in the client program on a copy
// of the sample, as a person does it, against SANE's test backend. Basic
// scanning opens the scan window and the basic scan dialog; ten lineart
// feeder pages of 300 dpi become one document, which Save document stores in
// the basket "Intake" as a document of class 6 whose part libtiff reads as
// ten G4 pages; a scanner failing on the third page keeps the two pages
// before it, which are saved as a document of two; a scan profile made, copied
// and renamed in the profile container scans two grey documents through
// advanced scanning, each stored when offered; closing the client with a
// document still unsaved asks to save it, and the client ends once it is
// stored. What the client stored is read back through a session of the
// walk's own.
#include "imbasket.h"
#include "imlibrary.h"
#include "sample.h"
#include "samplewalk.h"
#include "scanclass.h"
#include "walksteps.h"

#include "kqz/sim_dsp.h"
#include "kqz/sim_scn.h"
#include "kqz/win.h"

#include <tiffio.h>

#include <filesystem>
#include <fstream>

namespace kqz::walk {
namespace {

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

class Walk : public SampleWalk {
public:
    void BasicScanning();
    void SaveDocument();
    void ThirdPageFails();
    void ProfilesAndAdvancedScanning();
    void CloseWithUnsaved();

protected:
    void SetUp() override
    {
        SampleWalk::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        // SANE sees its test backend alone, as scripts/test sets it up; the client takes it from here.
        if (!std::getenv("SANE_CONFIG_DIR")) {
            const fs::path dir = fs::path(system_.root()) / "SANE";
            fs::create_directories(dir);
            std::ofstream(dir / "dll.conf") << "test\n";
            std::ifstream in("/etc/sane.d/test.conf");
            std::ofstream(dir / "test.conf") << in.rdbuf();
            ASSERT_EQ(setenv("SANE_CONFIG_DIR", dir.c_str(), 1), 0);
        }
        unsetenv("KQZSCANOPTIONS");
        ASSERT_EQ(ListScanTiffClass(Library()), "");
    }
    void TearDown() override
    {
        unsetenv("KQZSCANOPTIONS");
        SampleWalk::TearDown();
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
            client_.reset();
            frame_ = scanFrame_ = dialog_ = 0;
            unsaved_ = false;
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
    // The line of a combination box picked with the keyboard, as a person does.
    void Pick(HWND dlg, ULONG id, const std::string &value)
    {
        const HWND box = Control(dlg, id);
        ASSERT_TRUE(Until([&] { return !Lines(box).empty(); })) << id;
        ASSERT_EQ(WinDrvType(box, "{Home}"), NO_ERROR);
        const size_t lines = Lines(box).size();
        for (size_t i = 0; i < lines && Query(box).szText != value; ++i)
            ASSERT_EQ(WinDrvType(box, "{Down}"), NO_ERROR);
        ASSERT_EQ(std::string(Query(box).szText), value) << id << " " << ::testing::PrintToString(Lines(box));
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
    // The line of a list or container that reads so, clicked (double: opened).
    void ClickLine(HWND list, const std::string &line, ULONG flags = 0)
    {
        const std::vector<std::string> lines = Lines(list);
        const auto at = std::find(lines.begin(), lines.end(), line);
        ASSERT_NE(at, lines.end()) << line << " " << ::testing::PrintToString(lines);
        ASSERT_EQ(WinDrvClick(list, 0, static_cast<LONG>(at - lines.begin()), WDRV_CLICK_LINE | flags), NO_ERROR);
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

    HWND frame_ = 0, scanFrame_ = 0, dialog_ = 0, profiles_ = 0;
    std::vector<std::string> stored_;
    bool unsaved_ = false; // the scan window holds a document not stored
};

// 1. Basic scanning: the scan window and the basic dialog with the test
// scanner; ten lineart feeder pages of 300 dpi arrive as one document.
void Walk::BasicScanning()
{
    ASSERT_NO_FATAL_FAILURE(ClientWith(nullptr));
    stored_ = ScannedItems("");
    ASSERT_NO_FATAL_FAILURE(OpenBasicScanning());
    const std::vector<std::string> devices = LinesOnceFilled(Control(dialog_, SIMSCN_ID_DEVICE), kWalkWaitMs);
    ASSERT_NE(std::find(devices.begin(), devices.end(), "test:0"), devices.end()) << ::testing::PrintToString(devices);
    ASSERT_NO_FATAL_FAILURE(Lineart());
    ASSERT_NO_FATAL_FAILURE(ScanBatch(kFeeder, std::to_string(kPages) + " pages scanned."));
    EXPECT_TRUE(IndicatorSays(kPages, kPages)) << "the pages show as they come";
    ASSERT_NO_FATAL_FAILURE(CloseScanDialog());
    EXPECT_TRUE(Query(scanFrame_).fVisible);
    unsaved_ = true;
}

// 2. Save document: content class 14 and the basket "Intake"; the library
// holds the ten pages as one document of class 6 in Intake, and the scan
// window no longer shows them.
void Walk::SaveDocument()
{
    if (!unsaved_) {
        ASSERT_NO_FATAL_FAILURE(BasicScanning());
    }
    ASSERT_NO_FATAL_FAILURE(ChooseSaveDocument());
    ASSERT_NO_FATAL_FAILURE(SaveToIntake());
    std::string item;
    ASSERT_NO_FATAL_FAILURE(SavedAsDocument(kPages, &item));
    if (!HasFailure())
        Tell("client: scanned " + std::to_string(kPages) + " pages stored as document " + item + " in " +
             sample::kIntakeBasket);
}

// 3. The scanner failing on the third page: its status shown beside the
// client's message, the two pages before it kept in the scan window, and the
// next scan works.
void Walk::ThirdPageFails()
{
    ASSERT_NO_FATAL_FAILURE(ClientWith(kFailThirdPage));
    ASSERT_NO_FATAL_FAILURE(OpenBasicScanning());
    ASSERT_NO_FATAL_FAILURE(Lineart());
    ASSERT_NO_FATAL_FAILURE(Pick(dialog_, SIMSCN_ID_SOURCE, kFeeder));
    ASSERT_EQ(WinDrvClick(Control(dialog_, SIMSCN_ID_SCAN), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX box{};
    ASSERT_TRUE(boxes_.WaitOpen(kScannerFailed, kWalkWaitMs, &box)) << SeenBoxes();
    EXPECT_NE(std::string(box.szText).find("Error during device I/O"), std::string::npos) << box.szText;
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, kBoxOk), NO_ERROR);
    ASSERT_TRUE(StatusBegins("2 pages scanned.")) << Query(Control(dialog_, SIMSCN_ID_STATUS)).szText;
    EXPECT_TRUE(IndicatorSays(2, 2)) << "the pages before the failure stay";
    ASSERT_NO_FATAL_FAILURE(CloseScanDialog());
    ASSERT_NO_FATAL_FAILURE(ChooseSaveDocument());
    ASSERT_NO_FATAL_FAILURE(SaveToIntake());
    std::string item;
    ASSERT_NO_FATAL_FAILURE(SavedAsDocument(2, &item));

    // The device was closed and is found again: a flatbed page (never a third) scans.
    ASSERT_NO_FATAL_FAILURE(OpenBasicScanning());
    ASSERT_NO_FATAL_FAILURE(ScanBatch(kFlatbed, "1 page scanned."));
    ASSERT_NO_FATAL_FAILURE(CloseScanDialog());
    unsaved_ = true;
}

// 4. The scan-profile container: the profile "Gray 200" created for the test
// scanner (grey, 200 dpi, flatbed), copied and the copy renamed, a copy to an
// empty name that cannot be confirmed; advanced scanning with "Gray 200"
// asks after each finished document whether to store it, and two documents
// stored are two of class 6 with grey pages of 200 dpi.
void Walk::ProfilesAndAdvancedScanning()
{
    ASSERT_NO_FATAL_FAILURE(ClientWith(nullptr));
    const HWND objects = Control(frame_, kMainContainer);
    ASSERT_NO_FATAL_FAILURE(ClickLine(objects, ResourceText(kScanProfilesText), WDRV_CLICK_DOUBLE));
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kProfileFrame, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &profiles_),
              NO_ERROR)
        << SeenBoxes();
    const HWND cnr = Control(profiles_, kProfileContainer);
    ASSERT_FALSE(LinesOnceFilled(cnr, kWalkWaitMs).empty());

    // Opening the new-profile record, the first, creates a profile.
    ASSERT_EQ(WinDrvClick(cnr, 0, 0, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, SIMSCN_DLG_PROFILE, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, SIMSCN_ID_NAME, kGray), NO_ERROR);
    ASSERT_FALSE(LinesOnceFilled(Control(dlg, SIMSCN_ID_DEVICE), kWalkWaitMs).empty());
    ASSERT_NO_FATAL_FAILURE(ClickLine(Control(dlg, SIMSCN_ID_DEVICE), "test:0"));
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMSCN_ID_MODE, "Gray"));
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMSCN_ID_DEPTH, std::to_string(kGrayDepth)));
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMSCN_ID_RESOLUTION, std::to_string(kGrayDpi)));
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMSCN_ID_SOURCE, kFlatbed));
    ASSERT_EQ(WinDrvClick(Control(dlg, SIMSCN_ID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Listed(kGray)) << SeenBoxes();

    // Copied, and the copy renamed.
    dlg = NameDialog(kGray, kCmdCopy, kCopyDialog);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kNewName, kGrayCopy), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, DID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Listed(kGrayCopy)) << SeenBoxes();
    dlg = NameDialog(kGrayCopy, kCmdRename, kRenameDialog);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kNewName, kGrayRenamed), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, DID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Listed(kGrayRenamed)) << SeenBoxes();
    EXPECT_TRUE(Listed(kGrayCopy, false)) << "the copy has its new name";

    // A copy to an empty name cannot be confirmed.
    dlg = NameDialog(kGray, kCmdCopy, kCopyDialog);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(TypeInField(dlg, kNewName, ""), NO_ERROR);
    EXPECT_TRUE(Until([&] { return !Query(Control(dlg, DID_OK)).fEnabled; })) << "OK with an empty name";
    ASSERT_EQ(WinDrvClick(Control(dlg, DID_CANCEL), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitHidden(dlg, kWalkWaitMs));
    ASSERT_EQ(WinDrvChooseMenu(profiles_, SC_CLOSE), NO_ERROR);
    ASSERT_TRUE(WaitHidden(profiles_, kWalkWaitMs));
    profiles_ = 0;

    // Advanced scanning with "Gray 200": each finished document is offered for storing.
    const std::vector<std::string> before = ScannedItems("");
    ASSERT_EQ(WinDrvChooseMenu(frame_, kAdvancedScanCommand), NO_ERROR) << SeenBoxes();
    for (ULONG doc = 0; doc < kGrayDocuments; ++doc) {
        SCOPED_TRACE(doc);
        HWND adv = 0;
        ASSERT_EQ(WinDrvFindWindow(0, nullptr, SIMSCN_DLG_ADVANCED, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &adv),
                  NO_ERROR)
            << SeenBoxes();
        const HWND chosen = Control(adv, SIMSCN_ID_PROFILES);
        ASSERT_TRUE(Until([&] { return !Lines(chosen).empty(); }));
        ASSERT_EQ(std::string(Query(chosen).szText), kGray) << "the first profile listed";
        ASSERT_EQ(WinDrvClick(Control(adv, SIMSCN_ID_SCAN), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Query(Control(adv, SIMSCN_ID_DOCDONE)).fEnabled; }))
            << Query(Control(adv, SIMSCN_ID_STATUS)).szText << SeenBoxes();
        ASSERT_EQ(WinDrvClick(Control(adv, SIMSCN_ID_DOCDONE), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_NO_FATAL_FAILURE(SaveToIntake(kSaveDialog, false));
        ASSERT_TRUE(Until([&] { return ScannedItems("").size() == before.size() + doc + 1; })) << SeenBoxes();
    }
    HWND adv = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, SIMSCN_DLG_ADVANCED, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &adv),
              NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(adv, SIMSCN_ID_CLOSE), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitHidden(adv, kWalkWaitMs));
    for (const std::string &item : ScannedItems("")) {
        if (std::find(before.begin(), before.end(), item) != before.end())
            continue;
        stored_.push_back(item);
        std::vector<std::string> parts;
        ASSERT_TRUE(Until([&] { return (parts = imtest::Parts(Library(), item)).size() == 1; })) << item;
        ASSERT_NO_FATAL_FAILURE(GreyPages(parts[0], 1, kGrayDepth, kGrayDpi));
    }
    // The advanced session stays open with its scan window: the next step starts its client anew.
    client_.reset();
    frame_ = scanFrame_ = dialog_ = 0;
}

// 5. The client closed while the scan window holds a document not stored:
// the session asks to save it, the walk saves it into Intake, the session
// closes and tells the main program, which then ends.
void Walk::CloseWithUnsaved()
{
    if (!unsaved_) {
        ASSERT_NO_FATAL_FAILURE(ClientWith(nullptr));
        ASSERT_NO_FATAL_FAILURE(OpenBasicScanning());
        ASSERT_NO_FATAL_FAILURE(Lineart());
        ASSERT_NO_FATAL_FAILURE(ScanBatch(kFlatbed, "1 page scanned."));
        ASSERT_NO_FATAL_FAILURE(CloseScanDialog());
    }
    const size_t logged = ReadFile(log_).size();
    const APIRET closing = WinDrvChooseMenu(frame_, SC_CLOSE);
    ASSERT_EQ(closing, NO_ERROR) << SeenBoxes();
    ASSERT_NO_FATAL_FAILURE(SaveToIntake(kSaveOnCloseDialog));
    // The session closes once the save has ended; the main program, told so, closes again and ends.
    ASSERT_EQ(client_->Ended(kWalkWaitMs), 0) << SeenBoxes() << ReadFile(log_).substr(logged);
    EXPECT_EQ(MissingEndLine(ReadFile(log_), logged), "");
    std::string item;
    ASSERT_NO_FATAL_FAILURE(StoredInIntake(1, &item));
    client_.reset();
    frame_ = scanFrame_ = dialog_ = 0;
    unsaved_ = false;
}

TEST_P(Walk, ScanAndImport)
{
    const NumberedStep<Walk> all[] = {
        {1, {"1 basic scanning of ten feeder pages", &Walk::BasicScanning}},
        {2, {"2 the ten pages saved as a document in Intake", &Walk::SaveDocument}},
        {3, {"3 the scanner failing on the third page", &Walk::ThirdPageFails}},
        {4, {"4 scan profiles and advanced scanning", &Walk::ProfilesAndAdvancedScanning}},
        {5, {"5 the client closed with a document not saved", &Walk::CloseWithUnsaved}},
    };
    RunChosenSteps<Walk>(this, all);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), kqz::syskit::BackendCaseName);

} // namespace
} // namespace kqz::walk
