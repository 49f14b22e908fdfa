// The pane as a library object window makes it, on a window thread of the
// test's own, over the tests' library: loading into the lists, selections
// made by clicks, the select-folder box, the close and re-open states, menu
// initialisation and the questions of the window.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "fakelibrary.h"
#include "kqzaumem.h"
#include "kqzoar.h"
#include "tcpane.h"
#include "windowthread.h"

#include "kqz/win_driver.h"

namespace kqz::tc::test {
namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// What the library object window was told.
struct LowLog {
    std::mutex m;
    std::vector<std::pair<ULONG, LONG>> got; // message, first word
    int Count(ULONG msg)
    {
        std::lock_guard lk(m);
        int n = 0;
        for (auto &g : got)
            n += g.first == msg;
        return n;
    }
    LONG Last(ULONG msg)
    {
        std::lock_guard lk(m);
        for (auto it = got.rbegin(); it != got.rend(); ++it)
            if (it->first == msg)
                return it->second;
        return -1;
    }
};
LowLog lowLog;

MRESULT LowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == WM_DM_OPENRESULT || msg == WM_DM_SAVERESULT) {
        auto *r = static_cast<DM_MSG_RETURN *>(PVOIDFROMMP(mp1));
        std::lock_guard lk(lowLog.m);
        lowLog.got.emplace_back(msg, r ? r->lRc : -1);
        DA_FREE(r);
        return MPVOID;
    }
    if (msg == WM_DM_CLOSE || msg == WM_INITMENU || msg == WM_DM_START_MDV_PROC) {
        std::lock_guard lk(lowLog.m);
        lowLog.got.emplace_back(msg, static_cast<LONG>(LONGFROMMP(mp1)));
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The tests' library with the client's own texts, and a table of contents
// that can be held back to keep a load running.
class PaneLibrary : public FakeLibrary {
public:
    HAB hab = 0;
    HMODULE res = 0;
    std::mutex gate;
    std::condition_variable opened;
    bool hold = false;
    std::string Text(ULONG id) override
    {
        char buf[256] = {};
        if (WinLoadString(hab, res, id, sizeof buf, buf) > 0)
            return buf;
        return FakeLibrary::Text(id);
    }
    LONG GetTOC(const char *id, Selections sel, void **toc, const TOCENTRYSTRUCT **e, ULONG *n) override
    {
        std::unique_lock lk(gate);
        opened.wait(lk, [this] { return !hold; });
        return FakeLibrary::GetTOC(id, sel, toc, e, n);
    }
};

std::string Id(int n)
{
    char b[17];
    std::snprintf(b, sizeof b, "ITEM%012d", n);
    return b;
}

class PaneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(offscreen);
        setenv("KQZBOXANSWERS", "", 1);
        {
            std::lock_guard lk(lowLog.m);
            lowLog.got.clear();
        }
        win_ = std::make_unique<kqz::wtest::WindowThread>("TcTestThread", LowProc);
        lib_.hab = win_->Hab();
        ASSERT_EQ(GetResourceDLLHandle(&lib_.res), 0u);
        lib_.attrDefs = {{101, {1, "Name"}}, {102, {7, "Date"}}, {103, {6, "Amount"}}, {104, {3, "Number"}}};
        lib_.views = {
            {501, {11, "Invoice", {101, 102, 103}}}, {502, {12, "Letter", {101, 104}}}, {503, {13, "Customer", {101}}}};
        lib_.Put("FOLDER0000000001", 13, {"Customer 17"}, false).type = FM_ITEMTYPE_FOLDER;
        for (int n = 1; n <= 3; ++n)
            lib_.Put(Id(n), 11, {"Invoice " + std::to_string(n), "2026-03-0" + std::to_string(n), "1.5"});
        for (int n = 4; n <= 5; ++n)
            lib_.Put(Id(n), 12, {"Letter " + std::to_string(n), std::to_string(n)});
        win_->Run([&] {
            WinRegisterClass(win_->Hab(), "TcTestLow", LowProc, 0, 8);
            low_ = WinCreateWindow(HWND_DESKTOP, "TcTestLow", "", WS_VISIBLE, 0, 0, 900, 600, 0, HWND_TOP, 0, nullptr,
                                   nullptr);
            SWP swp{SWP_MOVE | SWP_SIZE | SWP_SHOW, 560, 860, 20, 20, HWND_TOP, 0};
            pane_ = CreatePane(&lib_, nullptr, low_, swp, "CLERK1");
        });
        ASSERT_NE(pane_, 0u);
        p_ = GetOurData(pane_);
        ASSERT_NE(p_, nullptr);
    }
    void TearDown() override
    {
        if (win_)
            win_->Run([&] {
                if (low_)
                    WinDestroyWindow(low_);
            });
        win_.reset();
        unsetenv("KQZBOXANSWERS");
    }
    MRESULT Send(ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID)
    {
        MRESULT r = nullptr;
        win_->Run([&] { r = WinSendMsg(pane_, msg, mp1, mp2); });
        return r;
    }
    LONG Answer(ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID)
    {
        auto *r = static_cast<MSG_RETURN *>(static_cast<void *>(Send(msg, mp1, mp2)));
        if (!r)
            return -1;
        const LONG rc = r->lRc;
        DA_FREE(r);
        return rc;
    }
    bool WaitFor(const std::function<bool()> &done, int ms = 5000)
    {
        for (int i = 0; i < ms / 10; ++i) {
            bool ok = false;
            win_->Run([&] { ok = done(); });
            if (ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Open(USHORT type = LOW_OBJ_FOLDER, ULONG flags = DM_OPEN_UPDATE)
    {
        const int before = lowLog.Count(WM_DM_OPENRESULT);
        block_ = DMOPENBLOCK{};
        std::snprintf(block_.uid, sizeof block_.uid, "%s", "FOLDER0000000001");
        block_.usObjType = type;
        lib_.folder.clear();
        for (int n = 1; n <= 5; ++n)
            lib_.folder.push_back(Id(n));
        Send(WM_DM_OPENOBJECT, MPFROMP(&block_), MPFROMLONG(flags));
        ASSERT_TRUE(WaitFor([&] { return lowLog.Count(WM_DM_OPENRESULT) > before; }));
    }
    std::vector<std::string> Lines(HWND list)
    {
        char buf[4096] = {};
        ULONG n = 0;
        EXPECT_EQ(WinDrvQueryLines(list, buf, sizeof buf, &n), 0u);
        std::vector<std::string> out;
        std::string s(buf);
        size_t at = 0;
        while (at < s.size()) {
            const size_t nl = s.find('\n', at);
            out.push_back(s.substr(at, nl - at));
            at = nl + 1;
        }
        return out;
    }
    USHORT OrderOf(int n)
    {
        USHORT o = 0;
        win_->Run([&] { o = p_->m.items.at(ItemIndexFromUID(p_->m, Id(n).c_str())).selectionOrder; });
        return o;
    }

    PaneLibrary lib_;
    std::unique_ptr<kqz::wtest::WindowThread> win_;
    HWND low_ = 0, pane_ = 0;
    Pane *p_ = nullptr;
    DMOPENBLOCK block_{};
};

TEST_F(PaneWindow, AFolderOpensIntoItsClassesAndTheFirstClassesItems)
{
    Open();
    EXPECT_EQ(lowLog.Last(WM_DM_OPENRESULT), DM_OPEN_OK);
    EXPECT_EQ(Lines(p_->classList), (std::vector<std::string>{"Invoice", "Letter"}));
    EXPECT_EQ(Lines(p_->itemList).size(), 3u);
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(p_->classList, &info), 0u);
    EXPECT_TRUE(info.fVisible) << "two classes show the class list";
    ASSERT_EQ(WinDrvQueryWindow(p_->frame, &info), 0u);
    EXPECT_NE(std::string(info.szText).find('5'), std::string::npos) << info.szText;
    ASSERT_EQ(WinDrvQueryWindow(p_->label, &info), 0u);
    EXPECT_NE(std::string(info.szText).find("Invoice"), std::string::npos) << info.szText;
    if (const char *dir = std::getenv("KQZ_TC_SHOTS"))
        WinDrvGrab(p_->frame, (std::string(dir) + "/client-folder-contents.png").c_str());
}

TEST_F(PaneWindow, SelectionOrderFollowsTheClicks)
{
    Open();
    for (int line : {0, 1, 2})
        ASSERT_EQ(WinDrvClick(p_->itemList, 0, line, WDRV_CLICK_LINE), 0u);
    ASSERT_TRUE(WaitFor([&] { return p_->m.classes.at(0).selectedCount + p_->m.classes.at(1).selectedCount == 3; }));
    // The lines show the invoices in their stored order: by name.
    EXPECT_EQ(OrderOf(1), 1);
    EXPECT_EQ(OrderOf(2), 2);
    EXPECT_EQ(OrderOf(3), 3);
    ASSERT_EQ(WinDrvClick(p_->itemList, 0, 1, WDRV_CLICK_LINE), 0u);
    ASSERT_TRUE(WaitFor([&] { return OrderOf(2) == 0; }));
    EXPECT_EQ(OrderOf(1), 1);
    EXPECT_EQ(OrderOf(3), 2);
}

TEST_F(PaneWindow, TheSelectFolderBoxAnswersTheFolderAndDeselectsTheItems)
{
    Open();
    ASSERT_EQ(WinDrvClick(p_->itemList, 0, 0, WDRV_CLICK_LINE), 0u);
    ASSERT_TRUE(WaitFor([&] { return OrderOf(1) == 1; }));
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(p_->selFolder) != 0; }));
    ASSERT_EQ(WinDrvClick(p_->selFolder, WDRV_CENTRE, WDRV_CENTRE, 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return OrderOf(1) == 0; })) << "a folder pane deselects its items";
    DMUIDLIST list{};
    EXPECT_EQ(Answer(WM_DM_QUERYUIDS, MPFROMP(&list)), 0);
    ASSERT_EQ(list.usCount, 1u);
    EXPECT_STREQ(list.pUids[0], "FOLDER0000000001");
    EXPECT_EQ(list.pusTypes[0], LOW_OBJ_FOLDER);
    DA_FREE(list.pUids);
    DA_FREE(list.pPrivStrings);
    DA_FREE(list.pusTypes);
}

TEST_F(PaneWindow, AHeldPaneRefreshesOnReopenAndAReleasedOneReloads)
{
    Open();
    const int tocs = lib_.getTocCalls;
    EXPECT_EQ(Answer(WM_DM_CLOSEOBJECT, MPFROMLONG(0), MPFROMLONG(0)), 0);
    EXPECT_EQ(p_->state, kStateHeld);
    Open();
    EXPECT_EQ(lib_.getTocCalls, tocs) << "a held pane only refreshes";
    EXPECT_EQ(Lines(p_->itemList).size(), 3u);
    EXPECT_EQ(Answer(WM_DM_CLOSEOBJECT, MPFROMLONG(0), MPFROMLONG(1)), 0);
    EXPECT_EQ(p_->state, kStateReleased);
    EXPECT_TRUE(Lines(p_->itemList).empty());
    Open();
    EXPECT_EQ(lib_.getTocCalls, tocs + 1);
    EXPECT_EQ(Lines(p_->itemList).size(), 3u);
}

TEST_F(PaneWindow, AClosingRequestDuringALoadIsRefused)
{
    {
        std::lock_guard lk(lib_.gate);
        lib_.hold = true;
    }
    block_ = DMOPENBLOCK{};
    std::snprintf(block_.uid, sizeof block_.uid, "%s", "FOLDER0000000001");
    block_.usObjType = LOW_OBJ_FOLDER;
    Send(WM_DM_OPENOBJECT, MPFROMP(&block_), MPFROMLONG(DM_OPEN_UPDATE));
    ASSERT_TRUE(WaitFor([&] { return p_->opensInProgress > 0; }));
    EXPECT_EQ(Answer(WM_DM_REQUESTCLOSEOBJECT), DM_CLOSE_BUSY);
    {
        std::lock_guard lk(lib_.gate);
        lib_.hold = false;
    }
    lib_.opened.notify_all();
    ASSERT_TRUE(WaitFor([&] { return lowLog.Count(WM_DM_OPENRESULT) == 1; }));
    EXPECT_EQ(Answer(WM_DM_REQUESTCLOSEOBJECT), DM_CLOSE_MAY);
}

TEST_F(PaneWindow, ADocumentIsNoObjectForThePane)
{
    Open(LOW_OBJ_DOCUMENT);
    EXPECT_EQ(lowLog.Last(WM_DM_OPENRESULT), DM_OPEN_FAILED);
    EXPECT_TRUE(lib_.Logged(kMsgBadKind));
}

TEST_F(PaneWindow, MenuInitialisationAlternatesBetweenThePaneAndTheWindow)
{
    Open();
    const int before = lowLog.Count(WM_INITMENU);
    Send(WM_INITMENU, MPFROMSHORT(15121));
    Send(WM_INITMENU, MPFROMSHORT(15121));
    EXPECT_EQ(lowLog.Count(WM_INITMENU), before + 1);
    Send(WM_INITMENU, MPFROMSHORT(15096)); // an object menu always goes to the window
    EXPECT_EQ(lowLog.Count(WM_INITMENU), before + 2);
}

TEST_F(PaneWindow, ADoubleClickBelowTheLastLineOpensNothing)
{
    Open();
    MRESULT r = nullptr;
    win_->Run([&] { r = WinSendMsg(p_->itemList, WM_BUTTON1DBLCLK, MPFROM2SHORT(5, 1), MPVOID); });
    EXPECT_EQ(LONGFROMMR(r), 1u);
    EXPECT_EQ(p_->creationsPending, 0);
    EXPECT_EQ(p_->opensInProgress, 0);
}

TEST_F(PaneWindow, ASaveRequestHasNothingToSave)
{
    Open();
    Send(WM_DM_SAVEOBJECT);
    ASSERT_TRUE(WaitFor([&] { return lowLog.Count(WM_DM_SAVERESULT) == 1; }));
    EXPECT_EQ(lowLog.Last(WM_DM_SAVERESULT), DM_SAVE_OK);
}

} // namespace
} // namespace kqz::tc::test
