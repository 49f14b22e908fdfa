// kqzcaptureshot: the client's capture windows on a copy of the sample for
// scripts/screenshot: the import dialog with a folder's files listed and three
// of them chosen, then its progress dialog as the import runs; the scan
// profiles with three of the test scanner's, the basic scan dialog, the scan
// window with a scanned page, its save dialog and the progress dialog as the
// page is stored. The pictures
// go to the folder KQZ_WALK_SHOTS names; the scans need SANE to see its test
// backend (SANE_CONFIG_DIR).
#include "sample.h"
#include "samplewalk.h"
#include "scanclass.h"
#include "scanprof.h"

#include "kqz/sim_dsp.h"
#include "kqz/sim_scn.h"
#include "kqz/win_menu.h"

#include <filesystem>

namespace kqz::walk {
namespace {

namespace fs = std::filesystem;

constexpr ULONG kImportCommand = 8408;
constexpr ULONG kPath = 19011, kFiles = 19017, kSelected = 19019, kBaskets = 19008, kAdd = 19020, kImport = 19022,
                kCancel = 2, kProgressDialog = 19030, kProgressFile = 19032;
constexpr ULONG kScanBasicCommand = 8409, kScanProfilesText = 8063, kProfileFrame = 14840, kProfileContainer = 14870,
                kSaveDialog = 14447, kSaveClasses = 14438, kSaveBaskets = 14442, kSaveButton = 14445,
                kSaveProgress = 14452;

class CaptureShots : public SampleWalk {
protected:
    void SetUp() override
    {
        const char *dir = std::getenv("KQZ_WALK_SHOTS");
        if (!dir || !*dir)
            GTEST_SKIP() << "KQZ_WALK_SHOTS names no folder";
        shots_ = dir;
        SampleWalk::SetUp();
    }
    void Write(const std::string &name, const std::string &bytes)
    {
        std::ofstream(drive_ / "IMPORT" / name, std::ios::binary) << bytes;
    }
    // Picks line `line` of the files list and adds it to the selected list.
    void AddLine(HWND dlg, LONG line)
    {
        ASSERT_EQ(WinDrvClick(Control(dlg, kFiles), 0, line, WDRV_CLICK_LINE), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Query(Control(dlg, kAdd)).fEnabled; }));
        const size_t before = Lines(Control(dlg, kSelected)).size();
        ASSERT_EQ(WinDrvClick(Control(dlg, kAdd), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_TRUE(Until([&] { return Lines(Control(dlg, kSelected)).size() == before + 1; }));
    }

    // A picture of the window taken at once (ShootWindow waits first), through a
    // file beside it, so a failed grab leaves what was there.
    bool GrabNow(HWND h, const std::string &path)
    {
        const std::string part = path + ".part";
        const bool ok = WinDrvGrab(h, part.c_str()) == NO_ERROR;
        if (ok)
            fs::rename(part, path);
        fs::remove(part);
        return ok;
    }
    void WriteProfile(const std::string &name, const std::string &mode, uint32_t depth, uint32_t dpi)
    {
        const fs::path dir = fs::path(system_.root()) / "IMAGING" / "SCANPROF";
        fs::create_directories(dir);
        fs::permissions(dir.parent_path(), fs::perms::owner_all);
        fs::permissions(dir, fs::perms::owner_all);
        kqz::scan::Profile p;
        p.device = "test:0";
        p.mode = mode;
        p.depth = depth;
        p.resolution = dpi;
        p.source = "Flatbed";
        std::ofstream(dir / name, std::ios::binary) << kqz::scan::EncodeProfile(p);
        fs::permissions(dir / name, fs::perms::owner_read | fs::perms::owner_write);
    }

    fs::path drive_;
    std::string shots_;
};

TEST_P(CaptureShots, Import)
{
    drive_ = fs::path(system_.root()) / "DRIVES" / "C";
    fs::create_directories(drive_ / "IMPORT");
    Write("letter.txt", "Dear Sir,\nyour letter of the 3rd.\n");
    Write("memo.txt", "A memo.\n");
    Write("minutes.txt", "The minutes of the meeting.\n");
    Write("scan.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    Write("paper.pdf", "%PDF-1.4\n1 0 obj\n");
    // Files big enough for the progress dialog to have something to tell.
    Write("report.txt", std::string(64 << 20, 'r'));

    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame));
    ASSERT_EQ(WinDrvChooseMenu(frame, kImportCommand), NO_ERROR) << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Import Files", WDRV_VISIBLE_ONLY, kWalkWaitMs, &dlg), NO_ERROR)
        << SeenBoxes();
    ASSERT_EQ(TypeInField(dlg, kPath, "C:\\IMPORT\\*.*"), NO_ERROR);
    ASSERT_TRUE(Until([&] { return Lines(Control(dlg, kFiles)).size() == 7; }))
        << ::testing::PrintToString(Lines(Control(dlg, kFiles)));
    const std::vector<std::string> files = Lines(Control(dlg, kFiles));
    for (const char *name : {"letter.txt", "paper.pdf", "report.txt"}) {
        const auto at = std::find(files.begin(), files.end(), name);
        ASSERT_NE(at, files.end()) << name;
        ASSERT_NO_FATAL_FAILURE(AddLine(dlg, static_cast<LONG>(at - files.begin())));
    }
    const std::vector<std::string> baskets = LinesOnceFilled(Control(dlg, kBaskets), kWalkWaitMs);
    const auto at = std::find(baskets.begin(), baskets.end(), sample::kIntakeBasket);
    ASSERT_NE(at, baskets.end()) << ::testing::PrintToString(baskets);
    ASSERT_EQ(WinDrvClick(Control(dlg, kBaskets), 0, static_cast<LONG>(at - baskets.begin()), WDRV_CLICK_LINE),
              NO_ERROR);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(ShootWindow(dlg, shots_ + "/client-import.png"));

    const std::string progress = shots_ + "/client-import-progress.png";
    fs::remove(progress);
    ASSERT_EQ(WinDrvGrabWhenShown(kProgressDialog, progress.c_str()), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, kImport), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Until([&] { return fs::exists(progress); }, 60000)) << SeenBoxes() << system_.Logs();
    // The picture taken as it shows names no file yet: one taken once it names the
    // file being imported replaces it, when the run lasts that long.
    HWND shown = 0;
    if (WinDrvFindWindow(0, nullptr, kProgressDialog, nullptr, WDRV_VISIBLE_ONLY, 5000, &shown) == NO_ERROR &&
        Until([&] { return *Query(Control(shown, kProgressFile)).szText != '\0'; }, 10000))
        GrabNow(shown, progress);
    std::printf("%s: written\n", progress.c_str());
    ASSERT_TRUE(Until(
        [&] {
            return Lines(Control(dlg, kSelected)) == std::vector<std::string>{"(selected files)"} &&
                   Query(Control(dlg, kCancel)).fEnabled;
        },
        60000))
        << SeenBoxes() << system_.Logs();
    ASSERT_EQ(WinDrvClick(Control(dlg, kCancel), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Until([&] { return !Query(dlg).fVisible; }));
}

TEST_P(CaptureShots, Scan)
{
    ASSERT_NE(std::getenv("SANE_CONFIG_DIR"), nullptr) << "SANE must see its test backend alone";
    WriteProfile("Gray 200", "Gray", 8, 200);
    WriteProfile("Lineart 300", "Gray", 1, 300);
    WriteProfile("Color 150", "Color", 8, 150);

    // The test scanner's grid rather than its black page: something to see on the page.
    setenv("KQZSCANOPTIONS", "*:test-picture=Grid", 1);
    ASSERT_EQ(ListScanTiffClass(Library()), "");
    HWND frame = 0;
    ASSERT_NO_FATAL_FAILURE(StartAndLogOnAdmin(&frame));
    const HWND objects = Control(frame, kMainContainer);
    const std::vector<std::string> listed = Lines(objects);
    const auto profiles = std::find(listed.begin(), listed.end(), ResourceText(kScanProfilesText));
    ASSERT_NE(profiles, listed.end()) << ::testing::PrintToString(listed);
    ASSERT_EQ(
        WinDrvClick(objects, 0, static_cast<LONG>(profiles - listed.begin()), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE),
        NO_ERROR);
    HWND container = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kProfileFrame, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &container),
              NO_ERROR)
        << SeenBoxes();
    ASSERT_TRUE(Until([&] { return Lines(Control(container, kProfileContainer)).size() >= 4; }))
        << ::testing::PrintToString(Lines(Control(container, kProfileContainer)));
    ASSERT_TRUE(ShootWindow(container, shots_ + "/client-scan-profiles.png"));

    ASSERT_EQ(WinDrvChooseMenu(frame, kScanBasicCommand), NO_ERROR) << SeenBoxes();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, SIMSCN_DLG_BASIC, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &dlg), NO_ERROR)
        << SeenBoxes() << system_.Logs();
    ASSERT_TRUE(Until([&] {
        for (const std::string &line : Lines(Control(dlg, SIMSCN_ID_DEVICE)))
            if (line.find("test:0") != std::string::npos)
                return true;
        return false;
    })) << ::testing::PrintToString(Lines(Control(dlg, SIMSCN_ID_DEVICE)));
    ASSERT_TRUE(Until([&] { return !Lines(Control(dlg, SIMSCN_ID_MODE)).empty(); }));
    ASSERT_TRUE(ShootWindow(dlg, shots_ + "/client-scan-basic.png"));

    ASSERT_EQ(WinDrvClick(Control(dlg, SIMSCN_ID_SCAN), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    HWND display = 0;
    ASSERT_EQ(WinDrvFindWindow(0, SIMDSP_CLIENT_CLASS, WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &display),
              NO_ERROR)
        << SeenBoxes();
    ASSERT_TRUE(Until([&] { return Query(Control(dlg, SIMSCN_ID_SCAN)).fEnabled; }, 60000)) << SeenBoxes();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_EQ(WinDrvClick(Control(dlg, SIMSCN_ID_CLOSE), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Until([&] { return !Query(dlg).fVisible; })) << SeenBoxes();
    const HWND scanFrame = Query(display).hwndParent;
    ASSERT_TRUE(ShootWindow(scanFrame ? scanFrame : display, shots_ + "/client-scan-window.png"));

    // Save document from the scan window's menu, by what the item reads.
    ASSERT_EQ(WinDrvChooseMenuText(scanFrame ? scanFrame : display, "Save document"), NO_ERROR) << SeenBoxes();
    HWND save = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kSaveDialog, nullptr, WDRV_VISIBLE_ONLY, kWalkWaitMs, &save), NO_ERROR)
        << SeenBoxes();
    ASSERT_TRUE(Until([&] { return !Lines(Control(save, kSaveClasses)).empty(); }));
    // The basket Intake picked from its box with the keyboard.
    const HWND baskets = Control(save, kSaveBaskets);
    ASSERT_TRUE(Until([&] { return !Lines(baskets).empty(); }));
    ASSERT_EQ(WinDrvType(baskets, "{Home}"), NO_ERROR);
    for (size_t i = 0; i < Lines(baskets).size() && Query(baskets).szText != std::string(sample::kIntakeBasket); ++i)
        ASSERT_EQ(WinDrvType(baskets, "{Down}"), NO_ERROR);
    ASSERT_EQ(std::string(Query(baskets).szText), sample::kIntakeBasket);
    ASSERT_TRUE(ShootWindow(save, shots_ + "/client-scan-save.png"));
    const std::string progress = shots_ + "/client-scan-progress.png";
    fs::remove(progress);
    ASSERT_EQ(WinDrvGrabWhenShown(kSaveProgress, progress.c_str()), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(save, kSaveButton), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Until([&] { return fs::exists(progress); }, 60000)) << SeenBoxes() << system_.Logs();
    std::printf("%s: written\n", progress.c_str());
}

INSTANTIATE_TEST_SUITE_P(Backends, CaptureShots, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
} // namespace kqz::walk
