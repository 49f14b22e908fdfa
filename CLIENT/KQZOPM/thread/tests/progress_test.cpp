// The progress window of a print, on a manager thread of the test's own that
// runs its message loop as the print manager's does, driven as a person would:
// the print thread really runs, over the real working sets and a library of
// the tests' own, and waits at an item while the test presses a button.
#include "fakelib.h"

#include "fixture.h"

#include "kqz/dos_sem.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "noenv.h"

namespace {

using namespace kqz::pmtest;
using Texts = std::vector<std::string>;

constexpr ULONG kWait = 10000; // how long a window may take to appear, in ms

// Holds the print thread at one item's parts until the test lets it go.
class Gate {
public:
    // Clears both flags, so one gate serves several prints. It has to be called before the print
    // can reach the item, or the item goes by without being held.
    void Arm(std::string id)
    {
        std::lock_guard<std::mutex> l(m_);
        id_ = std::move(id);
        reached_ = released_ = false;
    }
    void Pass(const std::string &id)
    {
        // Runs on the print thread. An id other than the armed one goes straight through.
        std::unique_lock<std::mutex> l(m_);
        if (id != id_)
            return;
        reached_ = true;
        cv_.notify_all();
        // The wait gives up the mutex, so Release can take it. The condition guards against
        // spurious wakeups, and once released_ is set the same item is no longer held until the
        // next Arm.
        cv_.wait(l, [this] { return released_; });
    }
    bool WaitReached()
    {
        std::unique_lock<std::mutex> l(m_);
        // The condition is looked at before waiting, so an item reached earlier counts at once;
        // false means that the time ran out.
        return cv_.wait_for(l, std::chrono::milliseconds(kWait), [this] { return reached_; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> l(m_);
        // The flag stays set, so a Release that comes before the print thread arrives is not lost.
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::string id_;
    bool reached_ = false, released_ = false;
};

// What the slider showed when the request ended.
struct SliderSeen {
    USHORT increments = 0;
    // Not a position on the slider, so a value that was never read cannot be taken for the arm at
    // 0.
    LONG arm = -1;
    std::string low, high;
};

// Three threads work together here: the test's, which presses buttons; the manager's, which owns
// the window and runs its loop; and the print thread, started from that loop. The gate stops the
// print thread at a chosen item while the other two go on, and Finish() lets it run out and joins
// the manager.
class ProgressWindowTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        unsetenv("KQZBOXANSWERS");
        ASSERT_NO_FATAL_FAILURE(ws.Load());
        env = std::make_unique<FakeEnv>(ws);
        // Called on the print thread with the item's id, which makes this the point where an item
        // is held.
        env->onParts = [this](const std::string &id) { gate.Pass(id); };
        SetPrintEnv(env.get());
        char fail[256] = {};
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOAR", &res), NO_ERROR) << fail;
        pm = std::make_unique<PMDATA>();
        pm->sRequestKind = PM_KIND_ITEMS;
        pm->sPageChoice = PM_PAGES_ALL;
        pm->fImages = 1;
        // Must agree with the number of items made below; the slider test expects one step more
        // than this.
        pm->sDocCount = 7;
        pm->hmodResource = res;
        std::snprintf(pm->szProfileName, sizeof pm->szProfileName, "PDF A4");
        ASSERT_EQ(DosCreateEventSem(nullptr, &pm->hevStop, 0, TRUE), NO_ERROR);
        for (uint32_t i = 1; i <= 7; ++i) {
            FakeItem d;
            d.id = "D" + std::to_string(i);
            d.name = "Invoice " + std::to_string(i);
            // One page for each item, marked with the item's number, so a missing P2 in the result
            // means that D2 was dropped.
            d.parts.push_back(BasePart(1, TiffPages(i, 1)));
            env->items.push_back(d);
        }
    }
    void TearDown() override
    {
        // A test that failed while an item was held has not released it; without this the join
        // below would wait for ever.
        gate.Release();
        // Finish() has already joined the thread when the test ran to its end, and a thread cannot
        // be joined twice.
        if (manager.joinable())
            manager.join();
        SetPrintEnv(nullptr);
        DosCloseEventSem(pm->hevStop);
        FreshRoot::TearDown();
    }
    // The manager thread: opens the window, lets the print thread go when the test
    // says so, and runs its loop until the print thread has ended.
    void Open()
    {
        // Brings the window's handle over from the manager thread. It is captured by reference, so
        // Open() has to stay until the value has arrived.
        std::promise<HWND> opened;
        auto dlg = opened.get_future();
        manager = std::thread([this, &opened] {
            // Windows and their queue belong to the thread that makes them, so creating,
            // dispatching and destroying are all done in here.
            const HAB hab = WinInitialize(0);
            const HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, "ProgressTestMgr", ManagerProc, 0, 0);
            pm->habMgr = hab;
            pm->hmqMgr = hmq;
            pm->hwndMgr =
                WinCreateWindow(HWND_OBJECT, "ProgressTestMgr", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
            const ULONG r = CreateProgressWindow(pm.get());
            // A handle of 0 tells the waiting test that the window could not be made; the ASSERT
            // at the end of Open() reports it.
            opened.set_value(r == 0 ? pm->hwndProgress : 0);
            if (r != 0)
                return;
            const HWND progress = pm->hwndProgress;
            QMSG q{};
            bool started = false;
            while (WinGetMsg(hab, &q, 0, 0, 0)) {
                // Taken out before dispatching, so the window procedure does not see it. The
                // started flag keeps a second such message from starting another print thread.
                if (q.hwnd == pm->hwndMgr && q.msg == kMsgGo && !started) {
                    started = true;
                    startRc = StartPrintThread(pm.get());
                    continue;
                }
                // Leaves the loop with the window still in existence, for Read() to query.
                if (q.hwnd == pm->hwndMgr && q.msg == WM_PM_PRINTDONE) {
                    done = true;
                    break;
                }
                WinDispatchMsg(hab, &q);
            }
            // Has to come before the window is destroyed, since the slider's state goes with it.
            Read(progress);
            WinDestroyWindow(progress);
            WinDestroyWindow(pm->hwndMgr);
            WinDestroyMsgQueue(hmq);
        });
        dlg.wait();
        dlg_ = dlg.get();
        ASSERT_NE(dlg_, 0u);
    }
    // Posted rather than called, so that StartPrintThread runs on the manager thread, from its
    // loop.
    void Go() { WinPostMsg(pm->hwndMgr, kMsgGo, MPVOID, MPVOID); }
    // A new request: the window opened, the print thread let go and held at the item's parts.
    bool StartHeldAt(const char *id)
    {
        // The cases of a test share one PMDATA, so what the last request left in it is put back
        // first.
        pm->usProgressPos = 0;
        pm->fSeparatorMade = 0;
        pm->fStopRequested = 0;
        pm->fProgressActive = 0;
        done = false;
        env->printed = false;
        Open();
        // Armed between opening and Go(): the print thread does not exist yet and cannot slip past
        // the item.
        gate.Arm(id);
        Go();
        return gate.WaitReached();
    }
    void Finish()
    {
        gate.Release();
        // After the join the plain fields written by the manager thread, seen and visibleAtEnd,
        // may be read without a lock.
        manager.join();
        EXPECT_TRUE(done) << "the print thread told the manager it ended";
        EXPECT_EQ(startRc, 0u);
    }
    void Read(HWND progress)
    {
        const HWND slider = WinWindowFromID(progress, PM_ID_PROGRESS_SLIDER);
        SLDCDATA cd{};
        WNDPARAMS wp{};
        // Asks for the control data alone, which the slider copies into cd; the number of steps is
        // in there.
        wp.fsStatus = WPM_CTLDATA;
        wp.cbCtlData = sizeof cd;
        wp.pCtlData = &cd;
        WinSendMsg(slider, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), MPVOID);
        seen.increments = cd.usScale1Increments;
        seen.arm = LONGFROMMR(
            WinSendMsg(slider, SLM_QUERYSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE), MPVOID));
        char text[32] = {};
        WinSendMsg(slider, SLM_QUERYSCALETEXT, MPFROM2SHORT(0, sizeof text), MPFROMP(text));
        seen.low = text;
        std::memset(text, 0, sizeof text);
        // Steps count from 0, so with 7 items the last of the 8 has the number 7, the same as the
        // item count.
        WinSendMsg(slider, SLM_QUERYSCALETEXT, MPFROM2SHORT(env->items.size(), sizeof text), MPFROMP(text));
        seen.high = text;
        visibleAtEnd = WinIsWindowVisible(progress);
    }
    WDRVINFO Control(ULONG id)
    {
        HWND h = 0;
        WDRVINFO info{};
        EXPECT_EQ(WinDrvControl(dlg_, id, &h), NO_ERROR) << id;
        EXPECT_EQ(WinDrvQueryWindow(h, &info), NO_ERROR) << id;
        return info;
    }
    APIRET Press(ULONG id)
    {
        HWND h = 0;
        // When the control is not found, its error is returned and nothing is clicked.
        const APIRET r = WinDrvControl(dlg_, id, &h);
        return r ? r : WinDrvClick(h, WDRV_CENTRE, WDRV_CENTRE, 0);
    }
    // The first box still open, waited for.
    WDRVBOX OpenBox()
    {
        // Up to 1000 tries 10 ms apart, about ten seconds. The box is opened on another thread
        // some time after the press, so the first look may find none.
        for (int i = 0; i < 1000; ++i) {
            WDRVBOX boxes[8] = {};
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 8, &n);
            for (ULONG k = 0; k < n; ++k)
                if (boxes[k].fOpen)
                    return boxes[k];
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // An empty record, whose hwnd is 0; the caller checks for that.
        return {};
    }
    ULONG BoxesShown()
    {
        WDRVBOX boxes[8] = {};
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 8, &n);
        return n;
    }

    static constexpr ULONG kMsgGo = WM_USER + 77;
    WsReader ws;
    std::unique_ptr<FakeEnv> env;
    std::unique_ptr<PMDATA> pm;
    HMODULE res = 0;
    Gate gate;
    std::thread manager;
    HWND dlg_ = 0;
    // Atomic because the manager thread writes it while the test's thread may be at work.
    std::atomic<bool> done{false};
    std::atomic<ULONG> startRc{0};
    SliderSeen seen;
    // Starts as true, so the tests that expect false also prove that Read() ran.
    bool visibleAtEnd = true;
};

TEST_F(ProgressWindowTest, CountsFirstThenShowsEachItemOnASliderOfOneStepMore)
{
    Open();
    // The print thread has not been let go yet, so this is the text the window opens with.
    EXPECT_EQ(std::string(Control(PM_ID_PROGRESS_ITEM).szText), "Counting the pages");
    EXPECT_TRUE(Control(PM_ID_PROGRESS_HIDE).fVisible);
    // Without a saved place the window opens in the middle of the screen.
    SWP swp{};
    ASSERT_EQ(WinDrvQueryPos(dlg_, &swp), NO_ERROR);
    const LONG cxScreen = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN),
               cyScreen = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    // One pixel either way allows for rounding: a window 401 wide on a screen of 1024 has 623 left
    // over, and half of that is 311 or 312.
    EXPECT_LE(std::abs(swp.x - (cxScreen - swp.cx) / 2), 1) << swp.x;
    EXPECT_LE(std::abs(swp.y - (cyScreen - swp.cy) / 2), 1) << swp.y;
    gate.Arm("D3");
    Go();
    ASSERT_TRUE(gate.WaitReached());
    EXPECT_EQ(std::string(Control(PM_ID_PROGRESS_ITEM).szText), "Invoice 3");
    EXPECT_EQ(std::string(Control(PM_ID_PROGRESS_PROFILE).szText), "PDF A4");
    EXPECT_EQ(std::string(Control(PM_ID_PROGRESS_DOTS).szText), "Printing");
    EXPECT_TRUE(Control(PM_ID_PROGRESS_STOP).fEnabled) << "Stop while an item is prepared";
    // A picture is taken only when the variable names a directory; otherwise the test runs the
    // same without it.
    if (const char *out = std::getenv("KQZ_SHOT_OUT")) {
        EXPECT_EQ(WinDrvGrab(dlg_, (std::string(out) + "/client-print-progress.png").c_str()), NO_ERROR);
    }
    Finish();
    EXPECT_EQ(seen.increments, 8u) << "7 items, 8 steps";
    EXPECT_EQ(seen.low, "   0");
    EXPECT_EQ(seen.high, "7   ");
    // The arm ends on the last step, 7 on a scale of 0 to 7.
    EXPECT_EQ(seen.arm, 7);
    EXPECT_FALSE(visibleAtEnd) << "the window goes before the pages are printed";
    EXPECT_EQ(env->ImagePages().size(), 7u);
}

TEST_F(ProgressWindowTest, StopAsksAndOnlyAConfirmedStopDropsTheItem)
{
    struct Case {
        const char *what;
        ULONG answer;
        // Both lists hold the items after D2 as well: Stop concerns the item being prepared and
        // not the rest of the request.
        Texts printed;
    } cases[] = {
        {"confirmed", MBID_OK, {"P1", "P3", "P4", "P5", "P6", "P7"}},
        {"not confirmed", MBID_CANCEL, {"P1", "P2", "P3", "P4", "P5", "P6", "P7"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StartHeldAt("D2"));
        ASSERT_EQ(Press(PM_ID_PROGRESS_STOP), NO_ERROR);
        const WDRVBOX box = OpenBox();
        ASSERT_NE(box.hwnd, 0u) << "Stop always asks";
        EXPECT_EQ(std::string(box.szCaption), "Stop Printing");
        EXPECT_EQ(box.ulMessage, kMsgStopAsk);
        // Answered while D2 is still held, so the question is settled before Finish() lets the
        // item go on.
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, c.answer), NO_ERROR);
        Finish();
        EXPECT_EQ(env->ImagePages(), c.printed);
        EXPECT_EQ(pm->fCancelInProgress, 0u);
    }
}

TEST_F(ProgressWindowTest, CancelNeedsNoConfirmationAndPrintsNothing)
{
    struct Case {
        const char *what;
        bool key;
    } cases[] = {{"the Cancel button", false}, {"the Esc key", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StartHeldAt("D4"));
        BoxesShown();
        if (c.key)
            ASSERT_EQ(WinDrvType(dlg_, "{Esc}"), NO_ERROR);
        else
            ASSERT_EQ(Press(PM_ID_PROGRESS_CANCEL), NO_ERROR);
        // The press is handled on the manager thread, so the flag is waited for. Releasing the
        // item sooner could let the print run on before the request to stop was seen.
        for (int i = 0; i < 1000 && !pm->fStopRequested; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(pm->fStopRequested, 1u);
        Finish();
        // The three items before D4 had already been prepared, yet nothing of them reaches the
        // printer.
        EXPECT_FALSE(env->printed);
        EXPECT_TRUE(env->shown.empty());
        EXPECT_EQ(BoxesShown(), 0u) << "no question, no message";
        EXPECT_FALSE(visibleAtEnd);
    }
}

TEST_F(ProgressWindowTest, HidingOrClosingTheWindowLetsPrintingGoOn)
{
    struct Case {
        const char *what;
        bool close;
    } cases[] = {{"Hide", false}, {"closed", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(StartHeldAt("D5"));
        if (c.close)
            WinPostMsg(dlg_, WM_CLOSE, MPVOID, MPVOID);
        else
            ASSERT_EQ(Press(PM_ID_PROGRESS_HIDE), NO_ERROR);
        // Waited for while D5 is held, so the window is known to be inactive before the remaining
        // items are worked on.
        for (int i = 0; i < 1000 && pm->fProgressActive; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(pm->fProgressActive, 0u);
        // The control can still be queried: the window is hidden, not destroyed, even when it was
        // closed.
        EXPECT_FALSE(Control(PM_ID_PROGRESS_ITEM).fVisible);
        Finish();
        EXPECT_TRUE(env->printed);
        EXPECT_EQ(env->ImagePages().size(), 7u);
        EXPECT_EQ(pm->fStopRequested, 0u);
        // The window went inactive at the fifth of seven items, so the arm stays short of the last
        // step although seven pages are printed.
        EXPECT_LT(seen.arm, 7) << "the later progress calls do nothing";
    }
}

TEST_F(ProgressWindowTest, SavedPositionRecordKeepsItsFourWords)
{
    // The order is height, width, y, x. The four values differ, so two fields changed round would
    // be noticed, and 300 needs more than one byte, which shows that the high part is kept too.
    const SavedPosition p{120, 300, 40, 55};
    const std::vector<uint8_t> rec = EncodePosition(p);
    ASSERT_EQ(rec.size(), kPositionSize);
    SavedPosition back;
    ASSERT_TRUE(DecodePosition(rec.data(), rec.size(), back));
    EXPECT_EQ(back.cy, 120);
    EXPECT_EQ(back.cx, 300);
    EXPECT_EQ(back.y, 40);
    EXPECT_EQ(back.x, 55);
    EXPECT_EQ(rec[6], 120u) << "height at offset 6";
    EXPECT_EQ(rec[18], 55u) << "x at offset 18";
    EXPECT_FALSE(DecodePosition(rec.data(), rec.size() - 1, back)) << "a record of another size is not read";
}

} // namespace
