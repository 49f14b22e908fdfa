// The work-basket container on the kit's library, offscreen, on a window
// thread of its own and driven from the test's thread as a person would:
// the list with privilege strings, the counts in brackets refreshed by the
// minute ticks of its timer (the test delivers the ticks the layer's timer
// would), the one container of a process, its place without saved
// settings, the refused close while counts are fetched, the interval
// dialog, and the baskets a user may not see.
#include "kqzowb.h"
#include "wbint.h"

#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzcomponents.h"
#include "syslogon.h"
#include "windowthread.h"
#include "workdrive.h"

#include "drvkit.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::syskit {
namespace {

using kqz::worktest::WaitFor;

constexpr ULONG kBusyMessage = 2532;

std::mutex g_seenLock;
std::vector<std::pair<ULONG, ULONG>> g_seen; // what the application window was told

MRESULT AppProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == WB_MSG_EXISTS || msg == WB_MSG_CLOSED) {
        std::lock_guard l(g_seenLock);
        g_seen.emplace_back(msg, LONGFROMMP(mp1));
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

using kqz::drvkit::Lines;

class WorkBasketContainer : public LoggedOnSystemTest {
protected:
    WorkBasketContainer() : LoggedOnSystemTest("KQZOIMG") { options_.objectServer = false; }
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KQZBOXANSWERS", "", 1);
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        intake_ = NewWorkBasket("Intake");
        approval_ = NewWorkBasket("Approval");
        // A session sees a work basket from its next logon on.
        Logoff();
        Logon("KQZOIMG");
        {
            std::lock_guard l(g_seenLock);
            g_seen.clear();
        }
        std::vector<WDRVBOX> drop;
        kqz::worktest::BoxShown(0, drop);
        win_ = std::make_unique<kqz::wtest::WindowThread>("WbTestApp", AppProc);
    }
    void TearDown() override
    {
        kqz::wb::SetCountSource({});
        kqz::wb::SetListSource({});
        if (frame_ && win_)
            win_->Run([&] { DestroyFrame(); });
        win_.reset();
        LoggedOnSystemTest::TearDown();
    }

    ULONG Start()
    {
        ULONG r = 0;
        HWND frame = 0;
        win_->Run([&] { r = StartWorkbasketContainer(h, win_->Owner(), &frame, kAdmin, "", 1); });
        if (!frame_)
            frame_ = frame;
        last_ = frame;
        return r;
    }
    void DestroyFrame()
    {
        if (frame_ && WinIsWindow(0, frame_))
            WinDestroyWindow(frame_);
        frame_ = 0;
    }
    HWND Client() const { return WinWindowFromID(frame_, FID_CLIENT); }
    HWND Container() const { return WinWindowFromID(Client(), WB_ID_CONTAINER); }
    std::vector<std::string> Shows() { return Lines(Container()); }
    bool ShowsSoon(const std::vector<std::string> &want, int ms = 20000)
    {
        return WaitFor([&] { return Shows() == want; }, ms);
    }
    void Tick(int n)
    {
        for (int i = 0; i < n; ++i)
            WinPostMsg(Client(), WM_TIMER, MPFROMSHORT(WB_ID_TIMER), MPVOID);
    }
    void AddItems(const std::string &basket, int n)
    {
        for (int i = 0; i < n; ++i) {
            const Created c = CreateItem(FM_ITEMTYPE_DOCUMENT, Class(), {Value(Attr(0), "work")});
            ASSERT_EQ(c.r, 0) << system_.Logs();
            RCSTRUCT rc{};
            std::string wb = basket;
            ASSERT_EQ(Qx3AddWorkBasketItem(h, wb.data(), const_cast<char *>(c.id.c_str()), 5, 0, nullptr, &rc), 0);
        }
    }
    bool AppTold(ULONG msg, ULONG mp1)
    {
        return WaitFor([&] {
            std::lock_guard l(g_seenLock);
            for (const auto &s : g_seen)
                if (s.first == msg && s.second == mp1)
                    return true;
            return false;
        });
    }
    void Shot(const char *name)
    {
        if (const char *dir = std::getenv("KQZ_SHOT_OUT"))
            WinDrvGrab(frame_, (std::string(dir) + "/" + name).c_str());
    }

    // Starts the container with counts that wait for the test's release, and
    // turns refresh on: the first pass stands at its first basket.
    void StartWithHeldCounts()
    {
        std::shared_future<void> go = release_.get_future().share();
        kqz::wb::SetCountSource([go, this](SIMSESSION *, const char *, ULONG *count) -> ULONG {
            ++asked_;
            go.wait();
            *count = 2;
            return 0;
        });
        ASSERT_EQ(Start(), 0u);
        ASSERT_TRUE(ShowsSoon({"Approval", "Intake"}));
        ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_AUTOREFRESH), NO_ERROR);
        ASSERT_TRUE(WaitFor([&] { return asked_ == 1; }));
    }

    std::promise<void> release_;
    std::atomic<int> asked_{0};
    std::string intake_, approval_;
    std::unique_ptr<kqz::wtest::WindowThread> win_;
    HWND frame_ = 0, last_ = 0;
};

TEST_P(WorkBasketContainer, ListsEveryBasketWithItsPrivilegeString)
{
    ULONG n = 0;
    WBLISTENTRY *list = nullptr;
    ASSERT_EQ(GetListOfWorkbaskets(h, &n, &list), 0u);
    ASSERT_EQ(n, 2u);
    RCSTRUCT rc{};
    ASSERT_EQ(Qx3ListWorkBaskets(h, nullptr, &rc), 0);
    const auto *listed = reinterpret_cast<const WFLISTSTRUCT *>(rc.ulParam1);
    for (ULONG i = 0; i < n; ++i) {
        const WBLISTENTRY &e = list[i];
        EXPECT_STREQ(e.uid, listed[i].itemidWF) << "the order of the listing";
        EXPECT_STREQ(e.szName, listed[i].szWorkFlowName);
        EXPECT_STREQ(e.szDisplay, e.szName);
        EXPECT_STREQ(e.szCount, "0");
        EXPECT_EQ(std::strlen(e.szWorkBasketPrivString), 400u);
        EXPECT_EQ(std::string(e.szWorkBasketPrivString).find_first_not_of("01"), std::string::npos);
        EXPECT_EQ(e.hwndFrame, 0u);
        EXPECT_EQ(e.pRecord, nullptr);
    }
    Free(rc.ulParam1);
    XPlixFree(list, nullptr, __FILE__, __LINE__);
}

// With automatic refresh each basket shows its count, fetched again on every
// interval-th minute tick; turning it off shows the names alone.
TEST_P(WorkBasketContainer, CountsInBracketsFollowTheTimer)
{
    AddItems(intake_, 2);
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(ShowsSoon({"Approval", "Intake"})) << "refresh is off without saved settings";
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_AUTOREFRESH), NO_ERROR);
    ASSERT_TRUE(ShowsSoon({"Approval [0]", "Intake [2]"}));
    Shot("client-workbaskets.png");
    AddItems(intake_, 1);
    Tick(9);
    usleep(300000);
    EXPECT_EQ(Shows(), (std::vector<std::string>{"Approval [0]", "Intake [2]"})) << "nine minutes of ten";
    Tick(1);
    EXPECT_TRUE(ShowsSoon({"Approval [0]", "Intake [3]"})) << "the tenth minute fetches the counts";
    // The details view shows the same texts in a column beside the icons.
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_DETAILSVIEW), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] {
        const auto lines = Shows();
        return lines.size() == 3 && lines[1].find("Approval [0]") != std::string::npos &&
               lines[2].find("Intake [3]") != std::string::npos;
    })) << ::testing::PrintToString(Shows());
    EXPECT_EQ(WinDrvChooseMenu(frame_, WB_CMD_DETAILSVIEW), WDRV_DISABLED);
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_ICONVIEW), NO_ERROR);
    EXPECT_TRUE(ShowsSoon({"Approval [0]", "Intake [3]"}));
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_AUTOREFRESH), NO_ERROR);
    EXPECT_TRUE(ShowsSoon({"Approval", "Intake"}));
    AddItems(intake_, 1);
    Tick(10);
    usleep(300000);
    EXPECT_EQ(Shows(), (std::vector<std::string>{"Approval", "Intake"})) << "no counts while refresh is off";
}

TEST_P(WorkBasketContainer, OneContainerPerProcessAtAQuarterOfTheScreen)
{
    ASSERT_EQ(Start(), 0u);
    ASSERT_NE(frame_, 0u);
    ASSERT_TRUE(ShowsSoon({"Approval", "Intake"}));
    SWP swp{};
    ASSERT_EQ(WinDrvQueryPos(frame_, &swp), NO_ERROR);
    const LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    EXPECT_EQ(swp.x, sx / 4);
    EXPECT_EQ(swp.y, sy / 4);
    EXPECT_EQ(swp.cx, sx / 2);
    EXPECT_EQ(swp.cy, sy / 2);
    EXPECT_EQ(Start(), WB_RC_EXISTS);
    EXPECT_EQ(last_, frame_) << "the existing frame is passed out";
    EXPECT_TRUE(AppTold(WB_MSG_EXISTS, WB_MSG_EXISTS));
    HWND other = 0;
    EXPECT_EQ(WinDrvFindWindow(0, "WBContClass", WDRV_ANY_ID, nullptr, 0, 0, &other), NO_ERROR);
    WinPostMsg(Client(), WM_CLOSE, MPVOID, MPVOID);
    EXPECT_TRUE(AppTold(WB_MSG_CLOSED, WB_MSG_CLOSED_WHICH));
    EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, frame_); }));
    frame_ = 0;
    EXPECT_EQ(Start(), 0u) << "once closed a new one opens";
}

// While a count pass runs with refresh off the container stays open with
// message 2532, and closes once the pass has ended.
TEST_P(WorkBasketContainer, CloseWhileCountingIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartWithHeldCounts());
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_AUTOREFRESH), NO_ERROR); // off again, the pass still runs
    std::vector<WDRVBOX> seen;
    WinPostMsg(Client(), WM_CLOSE, MPVOID, MPVOID);
    EXPECT_TRUE(WaitFor([&] { return kqz::worktest::BoxShown(kBusyMessage, seen); }));
    EXPECT_TRUE(WinIsWindow(0, frame_));
    // Closed by the application window, the refusal comes as a message of its own.
    seen.clear();
    WinPostMsg(Client(), WM_CLOSE, MPVOID, MPFROMLONG(1));
    EXPECT_TRUE(WaitFor([&] { return kqz::worktest::BoxShown(kBusyMessage, seen); }));
    release_.set_value();
    ASSERT_TRUE(ShowsSoon({"Approval", "Intake"}));
    usleep(200000);
    WinPostMsg(Client(), WM_CLOSE, MPVOID, MPVOID);
    EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, frame_); }));
    frame_ = 0;
}

// A pass still running when the interval comes round again starts no second
// one beside it; a container closed during a pass (refresh on) closes, and
// the pass's late end finds no list to write into.
TEST_P(WorkBasketContainer, OnePassAtATimeAndNoneOutlivesItsWindow)
{
    ASSERT_NO_FATAL_FAILURE(StartWithHeldCounts());
    Tick(20);
    usleep(300000);
    EXPECT_EQ(asked_, 1) << "the running pass is the only one";
    WinPostMsg(Client(), WM_CLOSE, MPVOID, MPVOID);
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, frame_); })) << "refresh on: the close goes ahead";
    frame_ = 0;
    release_.set_value();
    EXPECT_TRUE(WaitFor([&] { return asked_ == 2; }));
    usleep(300000);
    EXPECT_EQ(Start(), 0u) << "the process goes on";
    EXPECT_TRUE(ShowsSoon({"Approval", "Intake"})) << "without a settings store the next one starts with refresh off";
}

// A count that cannot be fetched ends the pass: the counts fetched before it
// show, the rest keep what they had.
TEST_P(WorkBasketContainer, AFailedCountEndsThePass)
{
    kqz::wb::SetCountSource([](SIMSESSION *, const char *, ULONG *count) -> ULONG {
        static int calls = 0;
        if (++calls % 2 == 0)
            return 7;
        *count = 11;
        return 0;
    });
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(ShowsSoon({"Approval", "Intake"}));
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_AUTOREFRESH), NO_ERROR);
    const std::vector<std::string> shows = [&] {
        std::vector<std::string> s;
        WaitFor([&] {
            s = Shows();
            return s.size() == 2 && s[0] != "Approval";
        });
        return s;
    }();
    ASSERT_EQ(shows.size(), 2u);
    int elevens = 0, zeros = 0;
    for (const std::string &s : shows) {
        elevens += s.find("[11]") != std::string::npos;
        zeros += s.find("[0]") != std::string::npos;
    }
    EXPECT_EQ(elevens, 1) << shows[0] << " / " << shows[1];
    EXPECT_EQ(zeros, 1) << "the basket after the failure keeps its count";
}

// The interval dialog refuses a value outside 1 to 60 and puts the old one
// back; a new interval counts from then on.
TEST_P(WorkBasketContainer, IntervalDialogKeepsItsLimits)
{
    std::atomic<int> passes{0};
    kqz::wb::SetCountSource([&passes](SIMSESSION *, const char *, ULONG *count) -> ULONG {
        *count = 1;
        ++passes;
        return 0;
    });
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(ShowsSoon({"Approval", "Intake"}));
    EXPECT_EQ(WinDrvChooseMenu(frame_, WB_CMD_INTERVAL), WDRV_DISABLED) << "no interval while refresh is off";
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_AUTOREFRESH), NO_ERROR);
    ASSERT_TRUE(ShowsSoon({"Approval [1]", "Intake [1]"}));
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_INTERVAL), NO_ERROR);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, WB_DLG_INTERVAL, nullptr, WDRV_VISIBLE_ONLY, 5000, &dlg), NO_ERROR);
    HWND spin = 0;
    ASSERT_EQ(WinDrvControl(dlg, WB_ID_SPIN, &spin), NO_ERROR);
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(spin, &info), NO_ERROR);
    EXPECT_STREQ(info.szText, "10");
    // "7" is taken as it is typed; "75" is refused and the 7 put back.
    ASSERT_EQ(WinDrvType(spin, "{End}{Back}{Back}75"), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] {
        WinDrvQueryWindow(spin, &info);
        return std::strcmp(info.szText, "7") == 0;
    })) << info.szText;
    ASSERT_EQ(WinDrvType(spin, "{End}{Back}2"), NO_ERROR);
    HWND apply = 0;
    ASSERT_EQ(WinDrvControl(dlg, WB_ID_APPLY, &apply), NO_ERROR);
    ASSERT_EQ(WinDrvClick(apply, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, dlg); }));
    // The new interval fetches at once (two baskets a pass), then every second minute.
    ASSERT_TRUE(WaitFor([&] { return passes == 4; })) << passes;
    usleep(200000);
    const int before = passes;
    Tick(1);
    usleep(300000);
    EXPECT_EQ(passes, before) << "one minute of two";
    Tick(1);
    EXPECT_TRUE(WaitFor([&] { return passes == before + 2; })) << passes;
}

// Only the baskets whose privilege string grants 168 are shown; the list
// keeps the others, marked not shown.
TEST_P(WorkBasketContainer, BasketsWithout168AreNotShown)
{
    std::atomic<WBLISTENTRY *> kept{nullptr};
    kqz::wb::SetListSource([&kept](SIMSESSION *s, ULONG *n, WBLISTENTRY **list) -> ULONG {
        const ULONG r = GetListOfWorkbaskets(s, n, list);
        if (r == 0)
            for (ULONG i = 0; i < *n; ++i)
                if (std::strcmp((*list)[i].szName, "Approval") == 0)
                    std::memset((*list)[i].szWorkBasketPrivString, '0', 400); // no privilege at all
        kept = *list;
        return r;
    });
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(WaitFor([&] { return kept != nullptr; }));
    EXPECT_TRUE(ShowsSoon({"Intake"}));
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_AUTOREFRESH), NO_ERROR);
    EXPECT_TRUE(ShowsSoon({"Intake [0]"}));
    win_->Run([&] {
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(kept.load()[i].fShown, std::strcmp(kept.load()[i].szName, "Intake") == 0 ? 1u : 0u);
    });
}

// Closing keeps the place, size and refresh in the user's settings; the next
// start takes them back.
TEST_P(WorkBasketContainer, NextStartTakesBackWhatTheCloseKept)
{
    ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, 25064, kLibrary), 0) << system_.Logs();
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(ShowsSoon({"Approval", "Intake"}));
    ASSERT_EQ(WinDrvChooseMenu(frame_, WB_CMD_AUTOREFRESH), NO_ERROR);
    ASSERT_TRUE(ShowsSoon({"Approval [0]", "Intake [0]"}));
    win_->Run([&] { WinSetWindowPos(frame_, 0, 40, 60, 300, 200, SWP_MOVE | SWP_SIZE); });
    WinPostMsg(Client(), WM_CLOSE, MPVOID, MPVOID);
    ASSERT_TRUE(WaitFor([&] { return !WinIsWindow(0, frame_); }));
    frame_ = 0;
    ASSERT_EQ(Start(), 0u);
    EXPECT_TRUE(ShowsSoon({"Approval [0]", "Intake [0]"})) << "refresh is on from the start";
    SWP swp{};
    ASSERT_EQ(WinDrvQueryPos(frame_, &swp), NO_ERROR);
    EXPECT_EQ(swp.x, 40);
    EXPECT_EQ(swp.y, 60);
    EXPECT_EQ(swp.cx, 300);
    EXPECT_EQ(swp.cy, 200);
    win_->Run([&] { DestroyFrame(); });
    Qx3TermAuCnf(kAdmin);
}

// An opened basket is a work queue in a library object window; its record is
// in use until that window closes, and opening it again brings no second one.
TEST_P(WorkBasketContainer, AnOpenBasketIsInUseUntilItsWindowCloses)
{
    AddItems(intake_, 1);
    ASSERT_EQ(Start(), 0u);
    ASSERT_TRUE(ShowsSoon({"Approval", "Intake"}));
    auto inUse = [&] {
        std::string name;
        win_->Run([&] {
            auto *r = static_cast<PMINIRECORDCORE>(PVOIDFROMMP(
                WinSendMsg(Container(), CM_QUERYRECORDEMPHASIS, MPFROMLONG(CMA_FIRST), MPFROMSHORT(CRA_INUSE))));
            if (r && r->pszIcon)
                name = r->pszIcon;
        });
        return name;
    };
    auto windows = [] {
        int n = 0;
        const HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
        for (HWND w; (w = WinGetNextWindow(e)) != 0;) {
            char cls[32] = {};
            const HWND client = WinWindowFromID(w, FID_CLIENT);
            if (client && WinQueryClassName(client, sizeof cls, cls) > 0 && std::strcmp(cls, "PLIX_LOW") == 0 &&
                WinIsWindowVisible(w))
                ++n;
        }
        WinEndEnumWindows(e);
        return n;
    };
    ASSERT_EQ(WinDrvClick(Container(), 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    HWND low = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "PLIX_LOW", WDRV_ANY_ID, nullptr, WDRV_VISIBLE_ONLY, 30000, &low), NO_ERROR);
    EXPECT_TRUE(WaitFor([&] { return inUse() == "Intake"; })) << "[" << inUse() << "]";
    ASSERT_EQ(WinDrvClick(Container(), 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    usleep(500000);
    EXPECT_EQ(windows(), 1);
    WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID);
    EXPECT_TRUE(WaitFor([&] { return inUse().empty(); })) << inUse();
    // Opened again, the basket's window closes with the container.
    ASSERT_EQ(WinDrvClick(Container(), 0, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
    ASSERT_TRUE(WaitFor([&] { return inUse() == "Intake"; }));
    WinPostMsg(Client(), WM_CLOSE, MPVOID, MPVOID);
    EXPECT_TRUE(WaitFor([&] { return !WinIsWindow(0, frame_); }));
    frame_ = 0;
    EXPECT_TRUE(WaitFor([&] { return windows() == 0; })) << "the work queue's window closed too";
}

INSTANTIATE_TEST_SUITE_P(Kit, WorkBasketContainer, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
