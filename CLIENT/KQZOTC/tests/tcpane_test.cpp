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
#include "kqzfmsettings.h"
#include "kqzoar.h"
#include "tcpane.h"
#include "windowthread.h"

#include "kqz/win_driver.h"

namespace kqz::tc::test {
namespace {

// Set while this file's globals are initialised, so it is in place before main runs a test and
// before Qt can read it. The result is kept for SetUp to check.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// What the library object window was told.
struct LowLog {
    // Guards both lists: LowProc fills them on the window thread while a test counts on its own.
    std::mutex m;
    std::vector<std::pair<ULONG, LONG>> got; // message, first word
    std::vector<std::string> opened;         // WM_DM_ITEMOPENED, in order
    int Count(ULONG msg)
    {
        std::lock_guard lk(m);
        int n = 0;
        for (auto &g : got)
            n += g.first == msg;
        return n;
    }
    // Searches from the newest entry back. The answer is -1 when the message never came, and also
    // when a result message came without a result block, since LowProc logs that as -1.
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
        // The result block belongs to the receiver: its code is read first, then the block is
        // freed here. A null block is logged as -1.
        auto *r = static_cast<DM_MSG_RETURN *>(PVOIDFROMMP(mp1));
        std::lock_guard lk(lowLog.m);
        lowLog.got.emplace_back(msg, r ? r->lRc : -1);
        DA_FREE(r);
        return MPVOID;
    }
    if (msg == WM_DM_ITEMOPENED) {
        std::lock_guard lk(lowLog.m);
        // Copies exactly 16 characters, the length of an item id, so the log needs no terminator
        // and keeps nothing of the sender's buffer.
        lowLog.opened.emplace_back(static_cast<const char *>(PVOIDFROMMP(mp1)), 16);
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
    // Guards hold. A test changes hold under this mutex and then notifies opened, otherwise a
    // waiting GetTOC could miss the change.
    std::mutex gate;
    std::condition_variable opened;
    bool hold = false;
    std::string Text(ULONG id) override
    {
        // The client's own text wins; an id its resources lack falls back to the fake library's
        // text. Texts are cut to what 256 bytes hold.
        char buf[256] = {};
        if (WinLoadString(hab, res, id, sizeof buf, buf) > 0)
            return buf;
        return FakeLibrary::Text(id);
    }
    LONG GetTOC(const char *id, Selections sel, void **toc, const TOCENTRYSTRUCT **e, ULONG *n) override
    {
        // The lock is taken again when the wait ends and is kept through the base call, so loads
        // pass one at a time and a test that sets hold first waits for a running one.
        std::unique_lock lk(gate);
        opened.wait(lk, [this] { return !hold; });
        return FakeLibrary::GetTOC(id, sel, toc, e, n);
    }
};

std::string Id(int n)
{
    // "ITEM", twelve digits and the terminator make 17 bytes: Id(7) is "ITEM000000000007". The
    // width is fixed because ids are compared and copied as 16 characters.
    char b[17];
    std::snprintf(b, sizeof b, "ITEM%012d", n);
    return b;
}

// Library object windows of the tests: a creation answers from the script
// (0: the window comes, by its result message) and an open succeeds.
std::vector<std::string> creations; // the item of each creation asked, "" for a list window
// The index is the number of creations asked before: {0, 0, x} lets two windows come and refuses
// the third with x.
std::vector<ULONG> createAnswers;   // by creation, 0 when not given
HWND fakeLow = 0x7777;

// Answers in one of two ways. A scripted error is returned at once and no message is posted;
// otherwise the call returns 0 and the window "comes" later, when the requester handles the posted
// message with rc in its second parameter.
ULONG FakeCreate(SIMSESSION *, HWND requester, const char *, USHORT, USHORT, USHORT, USHORT, USHORT, USHORT msg,
                 RCSTRUCT *rc)
{
    const size_t n = creations.size();
    // The cast relies on the pane passing an rc that lies at the very start of its OpenRequest.
    // The item is noted before the answer is chosen, so refused creations count too.
    creations.emplace_back(reinterpret_cast<const OpenRequest *>(rc)->id);
    const ULONG answer = n < createAnswers.size() ? createAnswers[n] : 0;
    if (answer) {
        rc->ulRC = answer;
        return answer;
    }
    rc->ulRC = 0;
    rc->ulParam1 = fakeLow;
    WinPostMsg(requester, msg, MPVOID, MPFROMP(rc));
    return 0;
}

ULONG FakeOpen(SIMSESSION *, HWND requester, HWND, const LOWITEM *item, USHORT, USHORT, USHORT, USHORT, USHORT, ULONG,
               ULONG, ULONG msg, RCSTRUCT *rc)
{
    // The posted message is handled after this function has returned, so the id needs storage that
    // outlives the call. There is one buffer per thread: the next open on the thread overwrites
    // it, so each answer must be read before then.
    static thread_local UID opened;
    std::memcpy(opened, item->uid, sizeof opened);
    rc->ulRC = 0;
    rc->ulParam1 = fakeLow;
    rc->ulParam2 = reinterpret_cast<uintptr_t>(opened);
    WinPostMsg(requester, msg, MPVOID, MPFROMP(rc));
    return 0;
}

// Windows are made, messaged and destroyed on win_'s thread through Run, while the test body stays
// on its own thread and polls with WaitFor. The fake creation and open calls go in after the pane
// exists and before a test opens anything.
class PaneWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(offscreen);
        setenv("KQZBOXANSWERS", "", 1);
        {
            // The log is a global that outlives each test. It is emptied before the new window
            // thread starts, so counts begin at zero.
            std::lock_guard lk(lowLog.m);
            lowLog.got.clear();
            lowLog.opened.clear();
        }
        creations.clear();
        createAnswers.clear();
        // The thread comes first because the library needs its anchor block to load texts.
        win_ = std::make_unique<kqz::wtest::WindowThread>("TcTestThread", LowProc);
        lib_.hab = win_->Hab();
        ASSERT_EQ(GetResourceDLLHandle(&lib_.res), 0u);
        // The views list their attributes by these numbers, and the values given to Put follow the
        // view's order: an invoice has name, date and amount, a letter has name and number.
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
            // The fields of SWP run height before width and y before x: the pane is 860 wide and
            // 560 high, at 20, 20.
            SWP swp{SWP_MOVE | SWP_SIZE | SWP_SHOW, 560, 860, 20, 20, HWND_TOP, 0};
            pane_ = CreatePane(&lib_, nullptr, low_, swp, "CLERK1");
        });
        // Checked out here because an ASSERT inside the lambda would leave only the lambda.
        ASSERT_NE(pane_, 0u);
        // Points into the pane's own data, so it is good only while the pane window lives.
        p_ = GetOurData(pane_);
        ASSERT_NE(p_, nullptr);
        p_->low.create = FakeCreate;
        p_->low.open = FakeOpen;
    }
    void TearDown() override
    {
        // SetUp may have stopped before the thread or the window was made, so both are tested. The
        // window is destroyed on its own thread, and only then does the thread go.
        if (win_)
            win_->Run([&] {
                if (low_)
                    WinDestroyWindow(low_);
            });
        win_.reset();
        unsetenv("KQZBOXANSWERS");
    }
    // Returns only once the pane has handled the message, so mp1 and mp2 may point to the caller's
    // locals if the pane does not keep them.
    MRESULT Send(ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID)
    {
        MRESULT r = nullptr;
        win_->Run([&] { r = WinSendMsg(pane_, msg, mp1, mp2); });
        return r;
    }
    // For messages answered with an allocated result block: takes the code out and frees the
    // block. -1 means that no block came back.
    LONG Answer(ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID)
    {
        auto *r = static_cast<MSG_RETURN *>(static_cast<void *>(Send(msg, mp1, mp2)));
        if (!r)
            return -1;
        const LONG rc = r->lRc;
        DA_FREE(r);
        return rc;
    }
    // Runs done on the window thread, where it can read the pane's fields without racing the pane.
    // It tries every 10 ms, 500 times by default; an ms below 10 makes no try and gives false. The
    // condition must not wait for window messages itself, as it holds up their thread.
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
    void Open(USHORT type = LOW_OBJ_FOLDER, ULONG flags = DM_OPEN_UPDATE, std::vector<int> ids = {1, 2, 3, 4, 5})
    {
        // Counted before sending, so that a second Open in the same test waits for its own result
        // and not for the first one's.
        const int before = lowLog.Count(WM_DM_OPENRESULT);
        // A member and not a local, so it stays valid while the load runs after Send has returned,
        // and a test can send the same block again.
        block_ = DMOPENBLOCK{};
        std::snprintf(block_.uid, sizeof block_.uid, "%s", "FOLDER0000000001");
        block_.usObjType = type;
        lib_.folder.clear();
        for (int n : ids)
            lib_.folder.push_back(Id(n));
        Send(WM_DM_OPENOBJECT, MPFROMP(&block_), MPFROMLONG(flags));
        // A failure here leaves only Open; the test that called it carries on.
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
        // Traced on "Invoice\nLetter\n": the first newline is at 7, giving "Invoice" and at = 8;
        // the next is at 14, giving "Letter" and at = 15, the size, which ends the loop.
        while (at < s.size()) {
            const size_t nl = s.find('\n', at);
            out.push_back(s.substr(at, nl - at));
            at = nl + 1;
        }
        return out;
    }
    // 0 stands for an item that is not selected; selected ones count from 1. Tests also call this
    // inside WaitFor, so Run gets called on the window thread itself and has to work there.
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
    // Neither the folder's id nor its name contains a 5, so the digit points to the count of the
    // five items.
    EXPECT_NE(std::string(info.szText).find('5'), std::string::npos) << info.szText;
    ASSERT_EQ(WinDrvQueryWindow(p_->label, &info), 0u);
    EXPECT_NE(std::string(info.szText).find("Invoice"), std::string::npos) << info.szText;
    // A picture is written only when the variable names a directory; its outcome is not checked.
    if (const char *dir = std::getenv("KQZ_TC_SHOTS"))
        WinDrvGrab(p_->frame, (std::string(dir) + "/client-folder-contents.png").c_str());
}

TEST_F(PaneWindow, OneClassHidesTheClassListAndCheckedOutItemsShareOneBitmap)
{
    // Two different reasons for being out, a checkout by another user and an open status, so that
    // one bitmap load for both means something.
    lib_.Item(Id(1))->checkout = "OTHERUSR";
    lib_.Item(Id(2))->openStatus = FM_OPEN_STATUS_OPEN;
    Open(LOW_OBJ_FOLDER, DM_OPEN_UPDATE, {1, 2, 3});
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(p_->classList, &info), 0u);
    EXPECT_FALSE(info.fVisible);
    EXPECT_EQ(Lines(p_->itemList).size(), 3u);
    // The loads are counted only after three lines have been drawn; before that the number could
    // still change.
    ASSERT_TRUE(WaitFor([&] { return p_->drawnLines >= 3; }));
    EXPECT_EQ(p_->outLoads, 1) << "the checked-out document bitmap is loaded once";
}

TEST_F(PaneWindow, AWorkQueueInItsLayoutListsEveryItemByPriorityAndKeepsItsSelection)
{
    lib_.SetValue(kGroupUser, kSetWbLayout, nullptr, ULONG(1));
    const int priorities[] = {5, 9, 5, 1, 7};
    for (int n = 1; n <= 5; ++n) {
        lib_.Item(Id(n))->priority = static_cast<USHORT>(priorities[n - 1]);
        // The dates run against the ids, item 1 on 5 March down to item 5 on 1 March, so items of
        // equal priority cannot come out right merely by id.
        lib_.Item(Id(n))->enteredWB = "2026-03-0" + std::to_string(6 - n) + "-09.00.00.000000";
    }
    Open(LOW_OBJ_WORKQ);
    std::vector<std::string> order;
    win_->Run([&] {
        const LONG n = static_cast<LONG>(LONGFROMMR(WinSendMsg(p_->itemList, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
        for (LONG l = 0; l < n; ++l) {
            // A line's item handle is its index in the pane's items, which is how a line leads
            // back to an item.
            const ULONG h = LONGFROMMR(WinSendMsg(p_->itemList, LM_QUERYITEMHANDLE, MPFROMSHORT(l), MPVOID));
            order.emplace_back(p_->m.items.at(h).id.data());
        }
    });
    // Priority 9, 7, then the two of 5 oldest first (item 3 came on 3 March, item 1 on 5 March), then 1.
    EXPECT_EQ(order, (std::vector<std::string>{Id(2), Id(5), Id(3), Id(1), Id(4)}));
    WDRVINFO info{};
    for (HWND hidden : {p_->classList, p_->label, p_->selFolder}) {
        ASSERT_EQ(WinDrvQueryWindow(hidden, &info), 0u);
        EXPECT_FALSE(info.fVisible) << info.id;
    }
    ASSERT_EQ(WinDrvClick(p_->itemList, 0, 0, WDRV_CLICK_LINE), 0u);
    ASSERT_TRUE(WaitFor([&] { return OrderOf(2) == 1; }));
    win_->Run([&] {
        // The box is hidden and cannot be clicked. Setting its check by message does not notify
        // the owner, so the click notification is sent by hand after it.
        WinSendMsg(p_->selFolder, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        WinSendMsg(pane_, WM_CONTROL, MPFROM2SHORT(SM_ID_SELFOLDER, BN_CLICKED), MPFROMHWND(p_->selFolder));
    });
    // There is no event to wait for when nothing should happen; the pause gives a late deselection
    // time to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(OrderOf(2), 1) << "a work queue's box deselects nothing";
}

TEST_F(PaneWindow, AColumnTheViewLostKeepsAnEmptyHeaderAndNoText)
{
    const USHORT view = 501;
    // 999 is an attribute the view does not have and 102 is left out: three columns are expected,
    // in the saved order, with the unknown one keeping its place.
    const std::string order = "103,999,101";
    lib_.Set(kGroupUser, kSetColumns, &view, order.data(), order.size());
    Open();
    std::vector<std::string> titles;
    win_->Run([&] {
        for (auto &c : p_->itemHdr.cols)
            titles.push_back(c.first);
    });
    EXPECT_EQ(titles, (std::vector<std::string>{"Amount", "", "Name"}));
}

TEST_F(PaneWindow, SelectionOrderFollowsTheClicks)
{
    Open();
    for (int line : {0, 1, 2})
        ASSERT_EQ(WinDrvClick(p_->itemList, 0, line, WDRV_CLICK_LINE), 0u);
    // Three selections over both classes; the clicks are waited for before any order is read.
    ASSERT_TRUE(WaitFor([&] { return p_->m.classes.at(0).selectedCount + p_->m.classes.at(1).selectedCount == 3; }));
    // The lines show the invoices in their stored order: by name.
    EXPECT_EQ(OrderOf(1), 1);
    EXPECT_EQ(OrderOf(2), 2);
    EXPECT_EQ(OrderOf(3), 3);
    // A second click on a selected line deselects it and closes the gap: orders 1, 2, 3 become 1,
    // 0, 2.
    ASSERT_EQ(WinDrvClick(p_->itemList, 0, 1, WDRV_CLICK_LINE), 0u);
    ASSERT_TRUE(WaitFor([&] { return OrderOf(2) == 0; }));
    EXPECT_EQ(OrderOf(1), 1);
    EXPECT_EQ(OrderOf(3), 2);
}

// The library object window passes its menu commands to the pane in front of
// its others: another pane shown over the contents pane (as a folder's index
// form is) gives way once a person picks items, a class or the folder itself
// in the contents pane.
TEST_F(PaneWindow, APaneAPersonClicksIntoComesInFrontOfTheWindowsOtherPanes)
{
    Open();
    HWND other = 0;
    win_->Run([&] {
        other =
            WinCreateWindow(low_, "TcTestLow", "", WS_VISIBLE, 600, 0, 200, 200, low_, HWND_TOP, 0, nullptr, nullptr);
    });
    ASSERT_NE(other, 0u);
    // Enumeration goes from the top of the z-order down, so the first visible child is the one in
    // front. The loop is left by break so that the enumeration is still ended.
    const auto front = [&] {
        HWND first = 0;
        HENUM e = WinBeginEnumWindows(low_);
        while (HWND w = WinGetNextWindow(e))
            if (WinIsWindowVisible(w)) {
                first = w;
                break;
            }
        WinEndEnumWindows(e);
        return first;
    };
    // With WDRV_CLICK_LINE, y is a line number from 0; without it, y is a position in the control.
    struct Click {
        const char *control;
        HWND hwnd;
        LONG y;
        ULONG flags;
    } const clicks[] = {{"item list", p_->itemList, 1, WDRV_CLICK_LINE},
                        {"class list, double", p_->classList, 1, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE},
                        {"select-folder box", p_->selFolder, WDRV_CENTRE, 0}};
    for (const Click &c : clicks) {
        SCOPED_TRACE(c.control);
        // The other window is put back on top for each control, so that every round shows the
        // effect of its own click.
        win_->Run([&] { WinSetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER); });
        ASSERT_EQ(front(), other);
        ASSERT_EQ(WinDrvClick(c.hwnd, WDRV_CENTRE, c.y, c.flags), 0u);
        EXPECT_TRUE(WaitFor([&] { return front() == p_->frame; }));
    }
}

TEST_F(PaneWindow, TheSelectFolderBoxAnswersTheFolderAndDeselectsTheItems)
{
    Open();
    ASSERT_EQ(WinDrvClick(p_->itemList, 0, 0, WDRV_CLICK_LINE), 0u);
    ASSERT_TRUE(WaitFor([&] { return OrderOf(1) == 1; }));
    // The box is not enabled the moment the item is selected, so the click has to wait for it.
    ASSERT_TRUE(WaitFor([&] { return WinIsWindowEnabled(p_->selFolder) != 0; }));
    ASSERT_EQ(WinDrvClick(p_->selFolder, WDRV_CENTRE, WDRV_CENTRE, 0), 0u);
    ASSERT_TRUE(WaitFor([&] { return OrderOf(1) == 0; })) << "a folder pane deselects its items";
    DMUIDLIST list{};
    EXPECT_EQ(Answer(WM_DM_QUERYUIDS, MPFROMP(&list)), 0);
    ASSERT_EQ(list.usCount, 1u);
    EXPECT_STREQ(list.pUids[0], "FOLDER0000000001");
    EXPECT_EQ(list.pusTypes[0], LOW_OBJ_FOLDER);
    // The pane allocates the three arrays and the asker frees them; the list structure itself is
    // the caller's.
    DA_FREE(list.pUids);
    DA_FREE(list.pPrivStrings);
    DA_FREE(list.pusTypes);
}

TEST_F(PaneWindow, AHeldPaneRefreshesOnReopenAndAReleasedOneReloads)
{
    Open();
    // The number of GetTOC calls tells a reload from a refresh: it stays the same after a close
    // with 0 as second parameter and grows by one after a close with 1, which also empties the
    // list.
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
        // Held before the open is sent, so the load is sure to stop in GetTOC. Open() cannot be
        // used here because it waits for the result. The load has to run off the window thread,
        // since WaitFor and Answer use that thread meanwhile.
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
    // The refusal still sends a result message, otherwise Open would run into its time limit.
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
    // One of the two equal messages reaches the window; the check does not say which.
    EXPECT_EQ(lowLog.Count(WM_INITMENU), before + 1);
    Send(WM_INITMENU, MPFROMSHORT(15096)); // an object menu always goes to the window
    EXPECT_EQ(lowLog.Count(WM_INITMENU), before + 2);
}

TEST_F(PaneWindow, ADoubleClickBelowTheLastLineOpensNothing)
{
    Open();
    MRESULT r = nullptr;
    // Window coordinates start at the bottom left, so y = 1 is at the foot of the list, below its
    // three lines.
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

namespace kqz::tc::test {
namespace {

class PaneCommands : public PaneWindow {
protected:
    // Clicks the lines in the order given, which becomes the selection order. Clicks toggle, so
    // the lines must differ and nothing may be selected before; the wait compares the total of
    // selected items with the number of lines.
    void Select(std::initializer_list<int> lines)
    {
        for (int line : lines)
            ASSERT_EQ(WinDrvClick(p_->itemList, 0, line, WDRV_CLICK_LINE), 0u);
        const size_t want = lines.size();
        ASSERT_TRUE(WaitFor([&] {
            size_t n = 0;
            for (const ItemEntry &e : p_->m.items)
                n += e.selected;
            return n == want;
        }));
    }
    void Command(USHORT id) { Send(WM_COMMAND, MPFROMSHORT(id)); }
    std::vector<WDRVBOX> Boxes()
    {
        WDRVBOX boxes[16] = {};
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 16, &n);
        return std::vector<WDRVBOX>(boxes, boxes + n);
    }
    // The boxes shown until now, gathered.
    void PumpBoxes()
    {
        // Always takes the full 50 rounds, at least 100 ms, since nothing tells whether another
        // box will follow.
        for (int i = 0; i < 50; ++i) {
            for (const WDRVBOX &b : Boxes())
                boxes_.push_back(b);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::vector<WDRVBOX> boxes_;
    void ActivateOpenItems() { lib_.SetValue(kGroupUser, kSetActivate, nullptr, USHORT(1)); }
};

constexpr USHORT kCmdOpenNew = 15136, kCmdOpenReplace = 15137, kCmdOpenList = 15138, kCmdSelectAll = 15127;

TEST_F(PaneCommands, ABatchStopsAtACreationThatFindsNoRoomAndCountsWhatWasNotOpened)
{
    for (int n = 6; n <= 7; ++n)
        lib_.Put(Id(n), 11, {"Invoice " + std::to_string(n), "2026-03-06", "1"});
    Open(LOW_OBJ_FOLDER, DM_OPEN_UPDATE, {1, 2, 3, 6, 7});
    Boxes();
    // The third of five creations is refused. It is still noted, so creations ends at 3 while two
    // items open; the refused one and the two never asked for make the "3 of the 5" in the box.
    createAnswers = {0, 0, LOW_RC_TOO_MANY};
    Select({0, 1, 2, 3, 4});
    Command(kCmdOpenNew);
    ASSERT_TRUE(WaitFor([&] { return creations.size() == 3; }));
    EXPECT_TRUE(WaitFor([&] { return lowLog.opened.size() == 2; }));
    PumpBoxes();
    bool told = false;
    for (const WDRVBOX &b : boxes_)
        if (b.ulMessage == 6611) {
            told = true;
            EXPECT_NE(std::string(b.szText).find("3 of the 5"), std::string::npos) << b.szText;
        }
    EXPECT_TRUE(told);
    EXPECT_EQ(p_->opensInProgress, 0);
    EXPECT_EQ(p_->creationsPending, 0);
}

TEST_F(PaneCommands, ADoubleClickInAScrolledListOpensTheLineUnderThePointer)
{
    std::vector<int> ids;
    for (int n = 10; n < 70; ++n) {
        lib_.Put(Id(n), 11, {"Invoice " + std::to_string(n), "2026-03-06", "1"});
        ids.push_back(n);
    }
    Open(LOW_OBJ_FOLDER, DM_OPEN_UPDATE, ids);
    ASSERT_EQ(Lines(p_->itemList).size(), ids.size());
    constexpr int kLine = 55; // far below the first page: the view scrolls to it
    ASSERT_EQ(WinDrvClick(p_->itemList, 0, kLine, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), 0u);
    ASSERT_TRUE(WaitFor([&] { return creations.size() == 1; }));
    std::string shown;
    win_->Run([&] {
        // The list is asked which item stands on the line, so the test does not depend on how the
        // list sorts its items.
        const ULONG h = LONGFROMMR(WinSendMsg(p_->itemList, LM_QUERYITEMHANDLE, MPFROMSHORT(kLine), MPVOID));
        shown = p_->m.items.at(h).id.data();
    });
    EXPECT_EQ(creations.front(), shown);
}

TEST_F(PaneCommands, AListWindowOfMoreThanAHundredItemsIsRefused)
{
    for (int n = 10; n < 110; ++n)
        lib_.Put(Id(n), 11, {"Invoice " + std::to_string(n), "2026-03-06", "1"});
    Open();
    ASSERT_EQ(Lines(p_->itemList).size(), 3u);
    // The folder is loaded from the ids listed at open: add the new ones and reopen.
    lib_.folder.clear();
    // Items 1 to 3 and 10 to 109 make 103, just over the limit; the letters 4 and 5 are left out
    // so that all are of one class and in the list.
    for (int n = 1; n < 110; ++n)
        if (n <= 3 || n >= 10)
            lib_.folder.push_back(Id(n));
    // Closed with 1 to release the contents: a pane that was only held would refresh and not load
    // the longer folder.
    EXPECT_EQ(Answer(WM_DM_CLOSEOBJECT, MPFROMLONG(0), MPFROMLONG(1)), 0);
    const int before = lowLog.Count(WM_DM_OPENRESULT);
    Send(WM_DM_OPENOBJECT, MPFROMP(&block_), MPFROMLONG(DM_OPEN_UPDATE));
    ASSERT_TRUE(WaitFor([&] { return lowLog.Count(WM_DM_OPENRESULT) > before; }));
    ASSERT_EQ(Lines(p_->itemList).size(), 103u);
    Boxes();
    Command(kCmdSelectAll);
    Command(kCmdOpenList);
    // Needs no wait, because Command returns after the pane has dealt with the message.
    EXPECT_TRUE(creations.empty());
    bool told = false;
    for (const WDRVBOX &b : Boxes())
        told = told || (b.ulMessage == 6612 && std::string(b.szText).find("100") != std::string::npos);
    EXPECT_TRUE(told);
}

TEST_F(PaneCommands, TheListWindowGetsTheItemsInTheOrderTheyWereChosen)
{
    Open();
    Select({2, 0, 1});
    Command(kCmdOpenList);
    ASSERT_TRUE(WaitFor([&] { return lowLog.opened.size() == 3; }));
    EXPECT_EQ(lowLog.opened, (std::vector<std::string>{Id(3), Id(1), Id(2)}));
    EXPECT_EQ(p_->opensInProgress, 0);
}

// A library object window of the test's that shows one item.
UidText shownElsewhere{};
// Answers which item the window shows, copying as many bytes as the asker's field holds. The text
// is shared, so all windows of this class report the same item.
MRESULT OtherLowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_DM_QUERYUID) {
        auto *info = static_cast<DMUIDINFO *>(PVOIDFROMMP(mp1));
        std::memcpy(info->uid, shownElsewhere.data(), sizeof info->uid);
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class PaneWithOtherWindows : public PaneCommands {
protected:
    void MakeOther(const std::string &shows, int count = 1)
    {
        std::snprintf(shownElsewhere.data(), shownElsewhere.size(), "%s", shows.c_str());
        win_->Run([&] {
            WinRegisterClass(win_->Hab(), "PLIX_LOW", OtherLowProc, 0, 8);
            for (int i = 0; i < count; ++i) {
                ULONG fl = FCF_TITLEBAR;
                HWND client = 0;
                const std::string title = "Other " + std::to_string(i);
                // The frames are kept, not the clients; destroying a frame takes its client with
                // it.
                others_.push_back(
                    WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "PLIX_LOW", title.c_str(), 0, 0, 0, &client));
            }
        });
    }
    void TearDown() override
    {
        // The extra windows go first, while their thread still runs; the base TearDown ends it.
        win_->Run([&] {
            for (HWND f : others_)
                WinDestroyWindow(f);
        });
        PaneCommands::TearDown();
    }
    std::vector<HWND> others_;
};

TEST_F(PaneWithOtherWindows, AnItemOpenElsewhereIsNotOpenedAgain)
{
    ActivateOpenItems();
    Open();
    MakeOther(Id(2));
    Select({0, 1, 2});
    Command(kCmdOpenNew);
    ASSERT_TRUE(WaitFor([&] { return lowLog.opened.size() == 2; }));
    EXPECT_EQ(creations, (std::vector<std::string>{Id(1), Id(3)}));

    creations.clear();
    // Sends the list's double-click notification straight to the pane, with the item's index as
    // the handle.
    Send(WM_SEL_DBLCLICK, MPFROMSHORT(SM_ID_ITEM), MPFROMLONG(ItemIndexFromUID(p_->m, Id(2).c_str())));
    EXPECT_TRUE(creations.empty()) << "the window that shows it is activated instead";
}

TEST_F(PaneWithOtherWindows, OpenReplaceAsksWhichWindow)
{
    Open();
    // Two windows that show none of the folder's items, so the chosen item is not already open and
    // there is more than one window to pick from.
    MakeOther("NOTHERE000000000", 2);
    Select({0});
    // The dialog is answered as an operator would: cancel, or the new-window button.
    struct Case {
        const char *answer;
        size_t creations;
    } cases[] = {{"", 0}, {"16600=16601", 1}};
    for (const Case &c : cases) {
        creations.clear();
        // Set before the command in each round, because the dialog is answered while the command
        // runs. The second case names the dialog, 16600, and the button to press, 16601.
        setenv("KQZBOXANSWERS", c.answer, 1);
        Boxes();
        Command(kCmdOpenReplace);
        bool asked = false;
        for (const WDRVBOX &b : Boxes())
            asked = asked || (b.fDialog && b.idWindow == 16600);
        EXPECT_TRUE(asked) << c.answer;
        ASSERT_TRUE(WaitFor([&] { return p_->opensInProgress == 0; }));
        EXPECT_EQ(creations.size(), c.creations) << c.answer;
    }
}

TEST(PaneOpening, AFolderOpensWithPrivilege161AndADocumentDoesNot)
{
    // The item's type decides which privilege counts: 161 alone opens a folder but not a document,
    // 164 alone does the reverse, and 157 is enough for a document.
    struct Case {
        USHORT type;
        std::vector<USHORT> privs;
        bool opens;
    } cases[] = {
        {FM_ITEMTYPE_FOLDER, {161}, true},  {FM_ITEMTYPE_DOCUMENT, {161}, false}, {FM_ITEMTYPE_DOCUMENT, {164}, true},
        {FM_ITEMTYPE_FOLDER, {164}, false}, {FM_ITEMTYPE_DOCUMENT, {157}, true},  {FM_ITEMTYPE_DOCUMENT, {}, false},
    };
    for (const Case &c : cases) {
        char buf[FM_PRIVSTRING_BYTES];
        // A privilege string is one character per privilege with '0' for not granted; it starts
        // with none, is terminated, and then the codes of the case are switched on.
        std::memset(buf, '0', FM_PRIVSTRING_CHARS);
        buf[FM_PRIVSTRING_CHARS] = 0;
        for (USHORT code : c.privs)
            Qx3SetPrivBuffer(buf, code);
        ItemEntry e;
        e.type = c.type;
        e.priv = buf;
        EXPECT_EQ(CanOpen(e), c.opens) << c.type;
    }
}

} // namespace
} // namespace kqz::tc::test
