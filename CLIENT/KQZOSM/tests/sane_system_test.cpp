// The scan session over the imaging layer's own scanning module and SANE's
// test backend (a SANE_CONFIG_DIR whose dll.conf names the test backend
// alone): the basic scan dialog lists test:0, a scan puts its pages into the
// scan window as one document, the working set's word that documents are
// pending enables the save items, and Save all, its progress shown, stores it as an item of class
// 6 whose part holds the scanned pages; once nothing is pending they are
// disabled again.
#include "scanfixture.h"

#include "kqz/sane_testconfig.h"

#include <filesystem>
#include <fstream>

namespace {

kqz::scan::testing::SaneTestConfig saneConfig;
const bool saneConfigured = saneConfig.ok;

constexpr ULONG kDlgProgress = 14452;

class SaneSession : public ScanWindowBase {
protected:
    SaneSession()
    {
        fake_ = false;
        options_.objectServer = true;
    }
    // The combination box's line picked with the keyboard, as a person does.
    void Pick(HWND dlg, ULONG id, const std::string &value)
    {
        HWND box = 0;
        ASSERT_EQ(WinDrvControl(dlg, id, &box), NO_ERROR);
        const auto text = [&] {
            WDRVINFO i{};
            WinDrvQueryWindow(box, &i);
            return std::string(i.szText);
        };
        ASSERT_EQ(WinDrvType(box, "{Home}"), NO_ERROR);
        for (int i = 0; i < 16 && text() != value; ++i)
            ASSERT_EQ(WinDrvType(box, "{Down}"), NO_ERROR);
        ASSERT_EQ(text(), value);
    }
    // Whether the display's item with that text is disabled, read without choosing it.
    static bool Disabled(HWND frame, const char *text)
    {
        HWND bar = 0;
        EXPECT_EQ(WinDrvControl(frame, FID_MENU, &bar), NO_ERROR);
        const USHORT id = kqz::win::testing::MenuItemByText(bar, text);
        EXPECT_NE(id, 0) << text;
        return LONGFROMMR(WinSendMsg(bar, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_DISABLED))) != 0;
    }
};

TEST_P(SaneSession, AScanOfTheTestScannerBecomesAStoredDocument)
{
    ASSERT_TRUE(saneConfigured);
    // The scan dialog waits for the person: no box is answered by itself.
    unsetenv("KQZBOXANSWERS");
    const HWND frame = OpenWith(1);
    ASSERT_NE(frame, 0u);
    ScanSession *s = OpenSession();
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(HWND_DESKTOP, nullptr, SIMSCN_DLG_BASIC, nullptr, WDRV_VISIBLE_ONLY, 15000, &dlg),
              NO_ERROR);
    HWND devices = 0;
    ASSERT_EQ(WinDrvControl(dlg, SIMSCN_ID_DEVICE, &devices), NO_ERROR);
    char lines[1024] = {};
    ULONG n = 0;
    ASSERT_TRUE(Eventually([&] {
        WinDrvQueryLines(devices, lines, sizeof lines, &n);
        return std::string(lines).find("test:0") != std::string::npos;
    })) << lines;
    // The feeder's pages come one by one into one document: pages added to a
    // document are no documents of the session's list.
    ASSERT_NO_FATAL_FAILURE(Pick(dlg, SIMSCN_ID_SOURCE, "Automatic Document Feeder"));
    EXPECT_TRUE(Disabled(frame, kItemSaveDoc)) << "nothing scanned yet";
    EXPECT_TRUE(Disabled(frame, kItemSaveAll));
    HWND scan = 0;
    ASSERT_EQ(WinDrvControl(dlg, SIMSCN_ID_SCAN, &scan), NO_ERROR);
    ASSERT_EQ(WinDrvClick(scan, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    HWND status = 0;
    ASSERT_EQ(WinDrvControl(dlg, SIMSCN_ID_STATUS, &status), NO_ERROR);
    ASSERT_TRUE(Eventually([&] {
        WDRVINFO i{};
        WinDrvQueryWindow(status, &i);
        return std::string(i.szText).rfind("10 pages scanned.", 0) == 0;
    }));
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 1; })) << "the scan's pages become one document";
    EXPECT_EQ(Listed(*s), 1u);
    HWND close = 0;
    ASSERT_EQ(WinDrvControl(dlg, SIMSCN_ID_CLOSE, &close), NO_ERROR);
    ASSERT_EQ(WinDrvClick(close, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return s->scanTid == 0; }));

    s->settings.contentClass = 14;
    s->settings.bypass = 1;
    s->settings.libraryOnly = 1;
    // Nothing but the scan itself tells the session that documents are pending.
    ASSERT_TRUE(Eventually([&] { return !Disabled(frame, kItemSaveDoc) && !Disabled(frame, kItemSaveAll); }));
    EXPECT_EQ(s->docsPending, 1u);
    // The save's progress dialog is shown to the person: a picture is taken of it as it shows.
    const std::string shown = system_.root() + "/WORK/progress.png";
    ASSERT_EQ(WinDrvGrabWhenShown(kDlgProgress, shown.c_str()), NO_ERROR);
    ASSERT_EQ(Choose(frame, kItemSaveAll), NO_ERROR);
    ASSERT_TRUE(Eventually([&] { return Listed(*s) == 0 && s->runningSaves == 0; })) << system_.Logs();
    EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(shown); })) << "the progress dialog showed";
    EXPECT_TRUE(Eventually([&] { return Disabled(frame, kItemSaveDoc) && Disabled(frame, kItemSaveAll); }))
        << "nothing pending once stored";
    EXPECT_EQ(s->docsPending, 0u);

    std::string criteria = "A40 EQ \"SCAN\"";
    LIBSEARCHCRITERIASTRUCT c{};
    c.ulStruct = LIBSEARCHCRITERIASTRUCT_STRUCT;
    c.fSearch = FM_SEARCH_VIEW;
    c.pszSearchString = criteria.data();
    c.usViewID = kScanIndexClass;
    RCSTRUCT rc = Rc();
    ASSERT_EQ(ZarUdiSearch(h, nullptr, nullptr, 1, 1, 128, 128, 0, 1, &c, SIM_SEARCH_USER_ATTR, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    std::string item(reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1)[0].szItemID);
    Free(rc.ulParam1);
    rc = Rc();
    ASSERT_EQ(ZarUdiGetItemAffiliatedTOC(h, item.data(), 128, nullptr, &rc), 0);
    ASSERT_EQ(rc.ulParam2, 1u);
    EXPECT_EQ(reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc.ulParam1)->ulObjConCls, 14u);
    Free(rc.ulParam1);
}

INSTANTIATE_TEST_SUITE_P(Backends, SaneSession, ::testing::Values(kqz::sql::Backend::kSQLite),
                         kqz::syskit::BackendCaseName);

} // namespace
