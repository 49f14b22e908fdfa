// The client base's container routines and busy frames: a frame with a
// client and a container as the search container and the work-basket window
// make them, subclassed as they subclass them.
#include "kqzaucnr.h"

#include "uifixture.h"
#include "winimpl.h"

#include <QTest>
#include <QTreeWidget>

#include <cstdio>
#include <string>
#include <vector>

#ifndef UI_TEST_RESOURCES
#error "UI_TEST_RESOURCES must name the test resource module"
#endif

namespace {

using kqz::win::gui::CallOnGui;
using kqz::win::gui::WidgetOf;

constexpr ULONG kBar = 100;
constexpr ULONG kCnrId = 300;

std::vector<ULONG> clicks; // the client's mouse messages
MRESULT ClientProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_BUTTON1DOWN || msg == WM_BUTTON1UP)
        clicks.push_back(msg);
    return WinDefWindowProc(h, msg, mp1, mp2);
}

class Containers : public UiTest {
protected:
    Containers() { resourceModule = UI_TEST_RESOURCES; }
    void SetUp() override
    {
        UiTest::SetUp();
        clicks.clear();
        ASSERT_TRUE(WinRegisterClass(hab, "AuCnrClient", ClientProc, 0, 0));
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER;
        frame =
            WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "AuCnrClient", "Work basket - Icons", 0, res, kBar, &client);
        ASSERT_NE(frame, 0u);
        WinSetWindowPos(frame, HWND_TOP, 50, 50, 400, 300, SWP_SIZE | SWP_MOVE | SWP_SHOW);
        cnr = DACreateContainer(client, kCnrId, CCS_SINGLESEL | CCS_AUTOPOSITION, 0);
        ASSERT_NE(cnr, 0u);
        WinSetWindowPos(cnr, HWND_TOP, 0, 0, 200, 150, SWP_SIZE | SWP_MOVE);
        fcb.hwndFrame = frame;
        WinSetWindowPtr(frame, QWL_USER, &fcb);
        fcb.pfnFrame = WinSubclassWindow(frame, DASubclassFrameWndProc);
        fcb.pfnCnr = WinSubclassWindow(cnr, DASubclassContainerWndProc);
        icon = WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONINFORMATION, FALSE);
    }
    DACNRRECORD *Add(const char *name)
    {
        DACNRRECORD t{};
        std::snprintf(t.szName, sizeof t.szName, "%s", name);
        return DAInsertContainerObject(cnr, &t, icon, TRUE);
    }
    std::string Title()
    {
        char t[300] = {};
        WinQueryWindowText(frame, sizeof t, t);
        return t;
    }
    HWND frame = 0, client = 0, cnr = 0;
    HPOINTER icon = 0;
    FCB fcb{};
};

TEST_F(Containers, ViewSwitchesRenameTheFrame)
{
    EXPECT_EQ(DAGetContainerView(cnr), static_cast<ULONG>(CV_ICON));
    struct Case {
        const char *before;
        ULONG view;
        LONG result;
        const char *after;
        ULONG shown;
    } cases[] = {
        {"Work basket - Icons", CV_DETAIL, 0, "Work basket - Details", CV_DETAIL},
        {"Work basket - Details", CV_ICON, 0, "Work basket - Icons", CV_ICON},
        {"Claims - 2024 - Icons", CV_DETAIL, 0, "Claims - Details", CV_DETAIL}, // cut at the first dash
        {"Work basket", CV_DETAIL, 0, "Work basket - Details", CV_DETAIL},      // no dash: one added
        {"Work basket - Details", CV_NAME, -1, "Work basket - Details", CV_DETAIL},
        {"Work basket - Details", CV_TREE, -1, "Work basket - Details", CV_DETAIL},
    };
    for (const Case &c : cases) {
        WinSetWindowText(frame, c.before);
        EXPECT_EQ(DAChangeContainerView(frame, cnr, c.view), c.result) << c.before;
        EXPECT_EQ(Title(), c.after) << c.before;
        EXPECT_EQ(DAGetContainerView(cnr), c.shown) << c.before;
    }
    EXPECT_EQ(DAChangeContainerView(0, cnr, CV_ICON), -1);
    EXPECT_EQ(DAChangeContainerView(frame, 0, CV_ICON), -1);

    // Both bits set: the icon view is named.
    CNRINFO info{};
    info.flWindowAttr = CV_ICON | CV_DETAIL;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
    EXPECT_EQ(DAGetContainerView(cnr), static_cast<ULONG>(CV_ICON));
    info.flWindowAttr = CA_DRAWICON;
    WinSendMsg(cnr, CM_SETCNRINFO, MPFROMP(&info), MPFROMLONG(CMA_FLWINDOWATTR));
    EXPECT_EQ(DAGetContainerView(cnr), 0u);
}

TEST_F(Containers, DetailsViewShowsTheTwoColumnsWithTheirTitles)
{
    Add("Claims");
    Add("Invoices");
    ASSERT_EQ(DAChangeContainerView(frame, cnr, CV_DETAIL), 0);
    std::vector<std::string> titles, names;
    ASSERT_TRUE(PumpUntil([&] {
        titles.clear();
        names.clear();
        CallOnGui([&] {
            QWidget *w = WidgetOf(cnr);
            auto *tree = w ? w->findChild<QTreeWidget *>() : nullptr;
            if (!tree || !tree->isVisible())
                return;
            for (int i = 0; i < tree->headerItem()->columnCount(); ++i)
                titles.push_back(tree->headerItem()->text(i).toStdString());
            for (int i = 0; i < tree->topLevelItemCount(); ++i)
                names.push_back(tree->topLevelItem(i)->text(1).toStdString());
        });
        return names.size() == 2;
    }));
    EXPECT_EQ(titles, (std::vector<std::string>{"Icon", "Name"}));
    EXPECT_EQ(names, (std::vector<std::string>{"Claims", "Invoices"}));
}

TEST_F(Containers, InsertionCopiesTheTemplatesValues)
{
    struct Case {
        USHORT count;
        std::vector<ULONG> values;
    } cases[] = {
        {3, {1, 2, 3, 0, 0}}, {0, {0, 0, 0, 0, 0}}, {9, {1, 2, 3, 4, 5}}, // a count beyond the array copies the array
    };
    for (const Case &c : cases) {
        DACNRRECORD t{};
        t.ulOwner = 11;
        t.ulOwner2 = 12;
        t.ulOwner3 = 13;
        t.ulOwner4 = 14;
        t.ulOwnerNotCopied = 15;
        t.cValues = c.count;
        for (ULONG i = 0; i < DACNR_VALUES_MAX; ++i)
            t.aulValues[i] = i + 1;
        t.core.flRecordAttr = CRA_SELECTED;
        std::strcpy(t.szName, "Claims");
        DACNRRECORD *r = DAInsertContainerObject(cnr, &t, icon, FALSE);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::vector<ULONG>(r->aulValues, r->aulValues + DACNR_VALUES_MAX), c.values) << c.count;
        EXPECT_EQ(r->cValues, std::min<USHORT>(c.count, DACNR_VALUES_MAX));
        EXPECT_EQ(r->ulOwner, 11u);
        EXPECT_EQ(r->ulOwner2, 12u);
        EXPECT_EQ(r->ulOwner3, 13u);
        EXPECT_EQ(r->ulOwner4, 14u);
        EXPECT_EQ(r->ulOwnerNotCopied, 0u);
        EXPECT_STREQ(r->szName, "Claims");
        EXPECT_EQ(r->core.pszIcon, r->szName);
        EXPECT_EQ(r->core.hptrIcon, icon);
        EXPECT_EQ(r->core.flRecordAttr & (CRA_SELECTED | CRA_RECORDREADONLY),
                  static_cast<ULONG>(CRA_SELECTED | CRA_RECORDREADONLY));
        EXPECT_EQ(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_LAST, CMA_ITEMORDER)), (MRESULT)r);
        EXPECT_EQ(DADeleteContainerObject(cnr, r, TRUE), 0);
    }
    DACNRRECORD t{};
    EXPECT_EQ(DAInsertContainerObject(cnr, nullptr, icon, TRUE), nullptr);
    EXPECT_EQ(DAInsertContainerObject(cnr, reinterpret_cast<DACNRRECORD *>(-1), icon, TRUE), nullptr);
    EXPECT_EQ(DAInsertContainerObject(cnr, &t, 0, TRUE), nullptr);
    EXPECT_EQ(DAInsertContainerObject(0, &t, icon, TRUE), nullptr);
    DACNRRECORD *r = Add("Once");
    EXPECT_EQ(DADeleteContainerObject(cnr, r, FALSE), 0);
    EXPECT_EQ(DADeleteContainerObject(cnr, nullptr, FALSE), -1);
    DACNRRECORD *left = Add("Left");
    EXPECT_EQ(DADeleteContainerObject(0, left, FALSE), -1);
    EXPECT_EQ(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)), (MRESULT)left);
}

TEST_F(Containers, FrameControlBlockFoundFromAnyWindowOfTheFrame)
{
    EXPECT_EQ(DAGetPFCBFromHwnd(cnr), &fcb);
    EXPECT_EQ(DAGetPFCBFromHwnd(client), &fcb);
    EXPECT_EQ(DAGetPFCBFromHwnd(frame), &fcb);
    EXPECT_EQ(DAGetPFCBFromHwnd(0), nullptr);
    EXPECT_EQ(DAGetPFCBFromHwnd(HWND_DESKTOP), nullptr);
    HWND loose = WinCreateWindow(HWND_DESKTOP, WC_STATIC, "", 0, 0, 0, 10, 10, 0, HWND_TOP, 1, nullptr, nullptr);
    EXPECT_EQ(DAGetPFCBFromHwnd(loose), nullptr);
    EXPECT_FALSE(DASetFrameBusy(loose, 1));
    fcb.hwndFrame = 0;
    EXPECT_FALSE(DASetFrameBusy(client, 1));
}

TEST_F(Containers, BusyFrameDropsClicksOnClientAndMenuBarButNotOnItsTitle)
{
    SWP frameSwp{}, clientSwp{}, menuSwp{};
    WinQueryWindowPos(frame, &frameSwp);
    WinQueryWindowPos(client, &clientSwp);
    WinQueryWindowPos(WinWindowFromID(frame, FID_MENU), &menuSwp);
    auto hit = [&](LONG x, LONG y) {
        return static_cast<LONG>(LONGFROMMR(WinSendMsg(frame, WM_HITTEST, MPFROM2SHORT(x, y), MPVOID)));
    };
    const LONG inClient = clientSwp.y + clientSwp.cy / 2, inMenu = menuSwp.y + menuSwp.cy / 2;
    const LONG aboveAll = std::max(clientSwp.y + clientSwp.cy, menuSwp.y + menuSwp.cy) +
                          WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER) + 1;
    ASSERT_LT(aboveAll, frameSwp.cy + 1000);
    EXPECT_NE(hit(clientSwp.x + 5, inClient), HT_DISCARD);
    ASSERT_TRUE(DASetFrameBusy(client, 1));
    EXPECT_EQ(fcb.fBusy, 1u);
    EXPECT_EQ(hit(clientSwp.x + 5, inClient), HT_DISCARD);
    EXPECT_EQ(hit(menuSwp.x + 5, inMenu), HT_DISCARD);
    EXPECT_NE(hit(5, aboveAll), HT_DISCARD); // the title bar's
    EXPECT_FALSE(WinIsWindowEnabled(WinWindowFromID(frame, FID_MENU)));

    // A click as the user makes it: held back, tested, dropped while busy.
    ASSERT_TRUE(PumpUntil([&] {
        bool shown = false;
        CallOnGui([&] { shown = WidgetOf(client) && WidgetOf(client)->isVisible(); });
        return shown;
    }));
    auto click = [&] {
        CallOnGui([&] {
            QWidget *w = WidgetOf(client);
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() - 5, 5));
        });
    };
    click();
    Pump();
    EXPECT_TRUE(clicks.empty());
    ASSERT_TRUE(DASetFrameBusy(client, 0));
    EXPECT_TRUE(WinIsWindowEnabled(WinWindowFromID(frame, FID_MENU)));
    click();
    EXPECT_TRUE(PumpUntil([&] { return clicks.size() == 2; }));
    EXPECT_EQ(WinQueryPointer(HWND_DESKTOP), WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
}

TEST_F(Containers, DisabledContainerDropsKeysAndNoneTakesADrop)
{
    DACNRRECORD *first = Add("One");
    DACNRRECORD *second = Add("Two");
    Add("Three");
    WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(first), MPFROM2SHORT(TRUE, CRA_CURSORED));
    auto cursored = [&] {
        return static_cast<DACNRRECORD *>(
            WinSendMsg(cnr, CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_CURSORED)));
    };
    auto down = [&] { WinPostMsg(cnr, WM_CHAR, MPFROMSHORT(KC_VIRTUALKEY), MPFROM2SHORT(0, VK_DOWN)); };
    ASSERT_TRUE(DASetFrameBusy(client, 1)); // the client's topmost child is the container
    EXPECT_FALSE(WinIsWindowEnabled(cnr));
    down();
    Pump();
    EXPECT_EQ(cursored(), first);
    ASSERT_TRUE(DASetFrameBusy(client, 0));
    down();
    EXPECT_TRUE(PumpUntil([&] { return cursored() == second; }));
    EXPECT_EQ(LONGFROMMR(WinSendMsg(cnr, DM_DRAGOVER, MPVOID, MPVOID)), static_cast<ULONG>(DOR_NEVERDROP));
}

} // namespace
