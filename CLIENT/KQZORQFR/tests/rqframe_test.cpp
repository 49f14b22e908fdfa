// The request-module frame on the kit's library, offscreen: a manager of the
// test's own (the import manager's constants, a plain dialog that ends its
// request when it is destroyed) started from the test's thread, the close
// question answered through the test driver as a person would, and what the
// callers are told posted to a window of the test.
#include "kqzrqfr.h"

#include "kqzoar.h"
#include "syslogon.h"
#include "windowthread.h"
#include "workdrive.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <vector>

namespace kqz::syskit {
namespace {

using kqz::worktest::WaitFor;

constexpr ULONG kNotifyRequest = 0x7F10, kNotifyClose = 0x7F11;
constexpr ULONG kDialog = 19040; // any dialog of the resource module serves

std::mutex g_seenLock;
std::vector<std::pair<ULONG, uintptr_t>> g_seen; // what the test's window was posted

std::atomic<int> g_blocks{0};     // request blocks alive
std::atomic<int> g_finishWork{0}; // finish-work messages the dialogs received
std::atomic<int> g_closes{0};     // closes the dialogs received
std::atomic<bool> g_keepOnClose{false};
std::atomic<bool> g_failStart{false};
std::mutex g_dialogsLock;
std::vector<HWND> g_dialogs; // the test dialogs that exist

struct TestRequest : rq::RequestHead {
    TestRequest() { ++g_blocks; }
    ~TestRequest() override { --g_blocks; }
};

MRESULT TestDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *b = static_cast<rq::RequestHead *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: WinSetWindowPtr(hwnd, QWL_USER, PVOIDFROMMP(mp2)); return MRFROMLONG(FALSE);
    case WM_CLOSE:
        ++g_closes;
        if (!g_keepOnClose)
            WinDestroyWindow(hwnd);
        return MPVOID;
    case WM_DESTROY: {
        std::lock_guard l(g_dialogsLock);
        std::erase(g_dialogs, hwnd);
    }
        rq::SendEnd(b);
        break;
    default:
        if (b && msg == b->frame->traits().msgFinishWork) {
            ++g_finishWork;
            return MPVOID;
        }
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

ULONG StartTestDialog(HWND object, rq::RequestHead *b, HWND *dialog)
{
    if (g_failStart)
        return 5015;
    *dialog = WinLoadDlg(HWND_DESKTOP, object, TestDlgProc, b->resource, kDialog, b);
    if (*dialog) {
        WinShowWindow(*dialog, TRUE);
        std::lock_guard l(g_dialogsLock);
        g_dialogs.push_back(*dialog);
    }
    return *dialog ? 0 : 5015;
}

rq::RequestHead *NewTestRequest()
{
    return new TestRequest;
}

MRESULT AppProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    if (msg == kNotifyRequest || msg == kNotifyClose) {
        std::lock_guard l(g_seenLock);
        g_seen.emplace_back(msg, reinterpret_cast<uintptr_t>(mp1));
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

int Seen(ULONG msg, uintptr_t parm)
{
    std::lock_guard l(g_seenLock);
    int n = 0;
    for (const auto &s : g_seen)
        n += s.first == msg && s.second == parm;
    return n;
}

class RequestFrame : public LoggedOnSystemTest {
protected:
    RequestFrame() : LoggedOnSystemTest("KQZOIMG")
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("KQZBOXANSWERS"); // the close question waits for the test's answer
        LoggedOnSystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        {
            std::lock_guard l(g_seenLock);
            g_seen.clear();
        }
        g_finishWork = 0;
        g_closes = 0;
        g_keepOnClose = false;
        g_failStart = false;
        WDRVBOX drop[32];
        ULONG n = 0;
        WinDrvQueryBoxes(drop, 32, &n);
        win_ = std::make_unique<kqz::wtest::WindowThread>("RqTestApp", AppProc);
    }
    void TearDown() override
    {
        g_keepOnClose = false;
        for (HWND d : Dialogs())
            WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
        EXPECT_TRUE(WaitFor([&] { return frame_.NumInstances() == 0 && g_blocks == 0; }));
        win_.reset();
        LoggedOnSystemTest::TearDown();
    }

    ASYNCCTLSTRUCT Notify(ULONG msg, uintptr_t parm, bool window = true)
    {
        ASYNCCTLSTRUCT a{};
        a.ulStruct = ASYNCCTLSTRUCT_STRUCT;
        a.hSync = window ? win_->Owner() : 0;
        a.ulMsgId = msg;
        a.ulMsgparm1 = parm;
        return a;
    }
    ULONG Start(uintptr_t parm, bool single = true, bool window = true, RCSTRUCT *out = nullptr)
    {
        ASYNCCTLSTRUCT a = Notify(kNotifyRequest, parm, window);
        RCSTRUCT rc{};
        const ULONG r = frame_.Request(h, &a, &rc, 0, single);
        EXPECT_EQ(rc.ulRC, r);
        EXPECT_EQ(rc.ulStruct, RCSTRUCT_STRUCT);
        if (out)
            *out = rc;
        return r;
    }
    static std::vector<HWND> Dialogs()
    {
        std::lock_guard l(g_dialogsLock);
        return g_dialogs;
    }
    // Waits for the close question and answers it.
    bool AnswerClose(ULONG button)
    {
        WDRVBOX box{};
        const bool shown = WaitFor([&] {
            WDRVBOX boxes[16];
            ULONG n = 0;
            WinDrvQueryBoxes(boxes, 16, &n);
            for (ULONG i = 0; i < n; ++i)
                if (boxes[i].fOpen && !boxes[i].fDialog && boxes[i].ulMessage == 4462)
                    box = boxes[i];
            return box.hwnd != 0;
        });
        return shown && WinDrvAnswerBox(box.hwnd, button) == NO_ERROR;
    }
    ULONG Close(RCSTRUCT *rc, uintptr_t parm = 77)
    {
        ASYNCCTLSTRUCT a = Notify(kNotifyClose, parm);
        return frame_.RequestClose(h, &a, rc);
    }

    rq::Frame frame_{rq::kImportTraits, StartTestDialog, NewTestRequest};
    std::unique_ptr<kqz::wtest::WindowThread> win_;
};

// A second start while one runs answers 0, starts nothing and brings the
// running request's dialog back from its minimised state.
TEST_P(RequestFrame, SecondStartBringsTheRunningRequestToTheFront)
{
    ASSERT_EQ(Start(1), 0u);
    ASSERT_TRUE(WaitFor([&] { return frame_.NumInstances() == 1; }));
    const std::vector<HWND> dialogs = Dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const HWND d = dialogs[0];
    WinSetWindowPos(d, 0, 0, 0, 0, 0, SWP_MINIMIZE);
    ASSERT_TRUE(WaitFor([&] {
        SWP swp{};
        return WinDrvQueryPos(d, &swp) == NO_ERROR && (swp.fl & SWP_MINIMIZE);
    }));

    ASSERT_EQ(Start(2), 0u);
    EXPECT_TRUE(WaitFor([&] {
        SWP swp{};
        return WinDrvQueryPos(d, &swp) == NO_ERROR && !(swp.fl & SWP_MINIMIZE) && WinIsWindowVisible(d);
    }));
    EXPECT_EQ(frame_.NumInstances(), 1u);
    EXPECT_EQ(g_blocks, 1);
    EXPECT_EQ(Dialogs().size(), 1u);
}

// A close call with no request running shows nothing and says so.
TEST_P(RequestFrame, CloseWithoutRequestAnswersNoneRunning)
{
    RCSTRUCT rc{};
    EXPECT_EQ(Close(&rc), 4462u);
    EXPECT_EQ(rc.ulRC, 4462u);
    EXPECT_EQ(rc.ulParam1, 2916u);
    EXPECT_EQ(rc.ulParam2, 0u);
    EXPECT_EQ(rc.ulStruct, RCSTRUCT_STRUCT);
    WDRVBOX boxes[8];
    ULONG n = 0;
    WinDrvQueryBoxes(boxes, 8, &n);
    EXPECT_EQ(n, 0u);
}

// The answers to the close question: Yes lets the dialogs finish (they get
// the finish-work message and stay), No sets the close-now flag and closes
// them; either way the caller hears once, after the last request ended.
TEST_P(RequestFrame, CloseAnswersReachEveryRequestAndNotifyAfterTheLast)
{
    struct Case {
        ULONG answer;
        int finishWork, closes;
        ULONG closeNow;
    };
    for (const Case &c : {Case{MBID_YES, 2, 0, 0}, Case{MBID_NO, 0, 2, 1}}) {
        SCOPED_TRACE(c.answer);
        g_finishWork = 0;
        g_closes = 0;
        {
            std::lock_guard l(g_seenLock);
            g_seen.clear();
        }
        g_keepOnClose = true;
        ASSERT_EQ(Start(10, false), 0u);
        ASSERT_EQ(Start(11, false), 0u);
        ASSERT_TRUE(WaitFor([&] { return frame_.NumInstances() == 2; }));
        std::vector<HWND> dialogs = Dialogs();
        ASSERT_EQ(dialogs.size(), 2u);

        RCSTRUCT rc{};
        ASSERT_EQ(Close(&rc), 2917u);
        EXPECT_EQ(rc.ulParam1, 2917u);
        ASSERT_TRUE(AnswerClose(c.answer));
        EXPECT_TRUE(WaitFor([&] { return g_finishWork == c.finishWork && g_closes == c.closes; }));
        for (HWND d : dialogs) {
            auto *b = static_cast<rq::RequestHead *>(WinQueryWindowPtr(d, QWL_USER));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->closeNow.load(), c.closeNow);
        }
        usleep(100000);
        EXPECT_EQ(Seen(kNotifyClose, 77), 0) << "no request has ended yet";

        g_keepOnClose = false;
        WinPostMsg(dialogs[0], WM_CLOSE, MPVOID, MPVOID);
        ASSERT_TRUE(WaitFor([&] { return Seen(kNotifyRequest, 10) + Seen(kNotifyRequest, 11) == 1; }));
        usleep(100000);
        EXPECT_EQ(Seen(kNotifyClose, 77), 0) << "one request still runs";
        WinPostMsg(dialogs[1], WM_CLOSE, MPVOID, MPVOID);
        EXPECT_TRUE(WaitFor([&] { return Seen(kNotifyClose, 77) == 1; }));
        EXPECT_EQ(Seen(kNotifyRequest, 10), 1);
        EXPECT_EQ(Seen(kNotifyRequest, 11), 1);
        EXPECT_TRUE(WaitFor([&] { return g_blocks == 0; }));
        usleep(100000);
        EXPECT_EQ(Seen(kNotifyClose, 77), 1) << "told once";
    }
}

// Requests that end while the close question is up leave the close call
// nothing to wait for: its caller still hears.
TEST_P(RequestFrame, CloseWhoseRequestsEndedDuringTheQuestionStillNotifies)
{
    ASSERT_EQ(Start(20), 0u);
    ASSERT_TRUE(WaitFor([&] { return frame_.NumInstances() == 1; }));
    RCSTRUCT rc{};
    ASSERT_EQ(Close(&rc), 2917u);
    WDRVBOX boxes[8];
    ULONG n = 0;
    ASSERT_TRUE(WaitFor([&] {
        WinDrvQueryBoxes(boxes, 8, &n);
        return n > 0;
    }));
    for (HWND d : Dialogs())
        WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
    ASSERT_TRUE(WaitFor([&] { return Seen(kNotifyRequest, 20) == 1; }));
    ASSERT_TRUE(AnswerClose(MBID_YES));
    EXPECT_TRUE(WaitFor([&] { return Seen(kNotifyClose, 77) == 1; }));
}

// A second close while the first waits for its request (the main window asks
// every manager again when one of its own windows goes) asks no question of its
// own: both callers hear once, when the request ends.
TEST_P(RequestFrame, ASecondCloseJoinsTheWaitingOneWithoutAskingAgain)
{
    g_keepOnClose = true;
    ASSERT_EQ(Start(30), 0u);
    ASSERT_TRUE(WaitFor([&] { return frame_.NumInstances() == 1; }));
    RCSTRUCT rc{};
    ASSERT_EQ(Close(&rc), 2917u);
    ASSERT_TRUE(AnswerClose(MBID_YES));
    RCSTRUCT again{};
    EXPECT_EQ(Close(&again, 78), 2917u);
    EXPECT_EQ(again.ulParam1, 2917u);
    g_keepOnClose = false;
    for (HWND d : Dialogs())
        WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
    // A second question, unanswered, would hold the second caller's notice back.
    EXPECT_TRUE(WaitFor([&] { return Seen(kNotifyClose, 77) == 1 && Seen(kNotifyClose, 78) == 1; }));
    EXPECT_TRUE(WaitFor([&] { return g_blocks == 0; }));
    EXPECT_EQ(Close(&rc, 79), 4462u) << "nothing runs any more";
}

// A caller without a notify window is told nothing, and the request still
// ends whole.
TEST_P(RequestFrame, RequestWithoutNotifyWindowEndsWithoutPosting)
{
    ASSERT_EQ(Start(30, true, false), 0u);
    ASSERT_TRUE(WaitFor([&] { return frame_.NumInstances() == 1; }));
    for (HWND d : Dialogs())
        WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
    ASSERT_TRUE(WaitFor([&] { return frame_.NumInstances() == 0 && g_blocks == 0; }));
    usleep(100000);
    std::lock_guard l(g_seenLock);
    EXPECT_TRUE(g_seen.empty());
}

// The window system's quit closes the request's dialog; a dialog that stays
// keeps its request running until it goes.
TEST_P(RequestFrame, WindowSystemQuitClosesTheDialogAndTheEndStillEndsIt)
{
    g_keepOnClose = true;
    ASSERT_EQ(Start(40), 0u);
    ASSERT_TRUE(WaitFor([&] { return frame_.NumInstances() == 1; }));
    const HWND object = frame_.FirstOfKind(-1);
    ASSERT_NE(object, 0u);
    ASSERT_TRUE(WinPostMsg(object, WM_QUIT, MPVOID, MPVOID));
    ASSERT_TRUE(WaitFor([&] { return g_closes == 1; }));
    usleep(100000);
    EXPECT_EQ(frame_.NumInstances(), 1u);
    EXPECT_EQ(g_blocks, 1);
    EXPECT_EQ(Seen(kNotifyRequest, 40), 0);

    g_keepOnClose = false;
    for (HWND d : Dialogs())
        WinPostMsg(d, WM_CLOSE, MPVOID, MPVOID);
    EXPECT_TRUE(WaitFor([&] { return Seen(kNotifyRequest, 40) == 1 && g_blocks == 0; }));
    EXPECT_EQ(frame_.NumInstances(), 0u);
}

// A request whose dialog cannot be started ends: unlisted, its caller told,
// its block freed; the next start works.
TEST_P(RequestFrame, RequestWithoutItsDialogEnds)
{
    g_failStart = true;
    ASSERT_EQ(Start(50), 0u);
    EXPECT_TRUE(WaitFor([&] { return Seen(kNotifyRequest, 50) == 1 && g_blocks == 0; }));
    EXPECT_EQ(frame_.NumInstances(), 0u);
    g_failStart = false;
    ASSERT_EQ(Start(51), 0u);
    EXPECT_TRUE(WaitFor([&] { return frame_.NumInstances() == 1; }));
}

// Entry calls without their records start nothing.
TEST_P(RequestFrame, EntryWithoutRecordsFails)
{
    RCSTRUCT rc{};
    EXPECT_EQ(frame_.Request(h, nullptr, &rc, 0, true), 6916u);
    EXPECT_EQ(rc.ulRC, 6916u);
    EXPECT_EQ(g_blocks, 0);
    EXPECT_EQ(frame_.NumInstances(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kit, RequestFrame, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
