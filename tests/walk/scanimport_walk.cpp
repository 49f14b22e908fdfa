// Walk.ScanAndImport: scanning and importing in the client program on a copy
// of the sample, as a person does it, against SANE's test backend; the
// import steps 6 to 10 are in scanimport_files.cpp. Basic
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
#include "scanimport_walk.h"

namespace kqz::walk::scanimport {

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
        known_.insert(item);
        std::vector<std::string> parts;
        ASSERT_TRUE(Until([&] { return (parts = imtest::Parts(Library(), item)).size() == 1; })) << item;
        ASSERT_NO_FATAL_FAILURE(GreyPages(parts[0], 1, kGrayDepth, kGrayDpi));
    }
    // The advanced session stays open with its scan window: the next step starts its client anew.
    ClientGone();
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
    ClientGone();
}

TEST_P(Walk, ScanAndImport)
{
    const NumberedStep<Walk> all[] = {
        {1, {"1 basic scanning of ten feeder pages", &Walk::BasicScanning}},
        {2, {"2 the ten pages saved as a document in Intake", &Walk::SaveDocument}},
        {3, {"3 the scanner failing on the third page", &Walk::ThirdPageFails}},
        {4, {"4 scan profiles and advanced scanning", &Walk::ProfilesAndAdvancedScanning}},
        {5, {"5 the client closed with a document not saved", &Walk::CloseWithUnsaved}},
        {6, {"6 three files into Intake", &Walk::ThreeFiles}},
        {7, {"7 a file gone and an interchange file", &Walk::GoneFileAndInterchange}},
        {8, {"8 Stop during the second of five", &Walk::StopDuringTheSecond}},
        {9, {"9 a drive without its medium and a failing read", &Walk::DriveAndFailingRead}},
        {10, {"10 closing the client during a run", &Walk::CloseDuringARun}},
    };
    RunChosenSteps<Walk>(this, all);
}

INSTANTIATE_TEST_SUITE_P(Backends, Walk, ::testing::Values(kqz::sql::Backend::kSQLite), kqz::syskit::BackendCaseName);

} // namespace kqz::walk::scanimport
