/*
 * The watch service: windows of another process watched through show, hide,
 * destroy and the end of their process, each event told once; a watch
 * ended; windows of this process; and the root's other processes' top-level
 * windows known by title and id.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "fixture.h"
#include "kqz/win.h"
#include "target_process.h"

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

constexpr ULONG kDialogNote = WM_USER + 50, kFrameNote = WM_USER + 51, kOwnNote = WM_USER + 52;

struct Told {
    ULONG msg;
    HWND watched;
    ULONG event;
    bool operator==(const Told &) const = default;
};

class WindowWatch : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        notify = WinCreateWindow(HWND_OBJECT, WC_FRAME, "", 0, 0, 0, 0, 0, 0, HWND_TOP, 1, nullptr, nullptr);
        ASSERT_NE(notify, 0u);
    }
    void TearDown() override
    {
        WinDestroyWindow(notify);
        WinDestroyMsgQueue(hmq);
        FreshRoot::TearDown();
    }
    // What is told within ms, in order; waits the whole time only when fewer than want come.
    std::vector<Told> Collect(size_t want, int ms)
    {
        std::vector<Told> out;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        QMSG q;
        while (std::chrono::steady_clock::now() < until) {
            if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE)) {
                if (q.msg == kDialogNote || q.msg == kFrameNote || q.msg == kOwnNote)
                    out.push_back(Told{q.msg, HWNDFROMMP(q.mp1), LONGFROMMP(q.mp2)});
                else
                    WinDispatchMsg(hab, &q);
                if (out.size() > want)
                    break;
                continue;
            }
            if (out.size() == want && want != 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }
    HAB hab = 0;
    HMQ hmq = 0;
    HWND notify = 0;
};

// A window of another process through hide, show and destroy, another through
// its process's death: each event once, and nothing after a window's end.
TEST_F(WindowWatch, AWindowOfAnotherProcessThroughShowHideDestroyAndAKill)
{
    Target t(false);
    ASSERT_TRUE(t.Ready());
    ASSERT_TRUE(WinWatchWindow(t.dialog, notify, kDialogNote, WW_DESTROYED | WW_SHOWN | WW_HIDDEN));
    ASSERT_TRUE(WinWatchWindow(t.frame, notify, kFrameNote, WW_DESTROYED));
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 1, MPVOID, MPVOID));
    EXPECT_EQ(Collect(1, 5000), (std::vector<Told>{{kDialogNote, t.dialog, WW_HIDDEN}}));
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 1, MPVOID, MPVOID)); // hidden already: no event
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 2, MPVOID, MPVOID));
    EXPECT_EQ(Collect(1, 5000), (std::vector<Told>{{kDialogNote, t.dialog, WW_SHOWN}}));
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 3, MPVOID, MPVOID));
    EXPECT_EQ(Collect(1, 5000), (std::vector<Told>{{kDialogNote, t.dialog, WW_DESTROYED}}));

    // The frame is never destroyed: its process is killed, which counts as its destruction.
    kill(t.Pid(), SIGKILL);
    EXPECT_EQ(Collect(1, 5000), (std::vector<Told>{{kFrameNote, t.frame, WW_DESTROYED}}));
    EXPECT_TRUE(Collect(0, 600).empty()) << "an event was told twice";
}

// Only the events asked for are told, and an ended watch tells nothing, not even
// the end of the watched window's process.
TEST_F(WindowWatch, OnlyTheEventsAskedForUntilTheWatchEnds)
{
    Target t(false);
    ASSERT_TRUE(t.Ready());
    EXPECT_FALSE(WinWatchWindow(t.dialog, notify, kDialogNote, 0x100)) << "no event asked for";
    EXPECT_FALSE(WinWatchWindow(0x7ffffff0u, notify, kDialogNote, WW_DESTROYED)) << "no such window";
    ASSERT_TRUE(WinWatchWindow(t.dialog, notify, kDialogNote, WW_SHOWN));
    ASSERT_TRUE(WinWatchWindow(t.frame, notify, kFrameNote, WW_DESTROYED));
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 1, MPVOID, MPVOID));
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 2, MPVOID, MPVOID));
    EXPECT_EQ(Collect(1, 5000), (std::vector<Told>{{kDialogNote, t.dialog, WW_SHOWN}}));
    EXPECT_TRUE(WinUnwatchWindow(t.dialog, notify));
    EXPECT_FALSE(WinUnwatchWindow(t.dialog, notify)) << "unwatched twice";
    EXPECT_TRUE(WinUnwatchWindow(t.frame, notify));
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 1, MPVOID, MPVOID));
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 2, MPVOID, MPVOID));
    kill(t.Pid(), SIGKILL);
    EXPECT_TRUE(Collect(0, 800).empty());
}

// A program that watches its own window for a window of this process: this process
// keeps the watch's record, and so learns the program's end as well.
TEST_F(WindowWatch, AWatchAskedByTheWatchedWindowsProcess)
{
    Target t(false);
    ASSERT_TRUE(t.Ready());
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 6, MPFROMHWND(notify), MPVOID));
    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 1, MPVOID, MPVOID));
    EXPECT_EQ(Collect(1, 5000), (std::vector<Told>{{kOwnNote, t.dialog, WW_HIDDEN}}));
    kill(t.Pid(), SIGKILL);
    EXPECT_EQ(Collect(1, 5000), (std::vector<Told>{{kOwnNote, t.dialog, WW_DESTROYED}}));
    EXPECT_TRUE(Collect(0, 600).empty()) << "an event was told twice";

    // Ended by the program: nothing more comes, not even its end.
    Target u(false);
    ASSERT_TRUE(u.Ready());
    ASSERT_TRUE(WinPostMsg(u.dialog, WM_USER + 6, MPFROMHWND(notify), MPVOID));
    ASSERT_TRUE(WinPostMsg(u.dialog, WM_USER + 1, MPVOID, MPVOID));
    EXPECT_EQ(Collect(1, 5000), (std::vector<Told>{{kOwnNote, u.dialog, WW_HIDDEN}}));
    ASSERT_TRUE(WinPostMsg(u.dialog, WM_USER + 7, MPFROMHWND(notify), MPVOID));
    ASSERT_TRUE(WinPostMsg(u.dialog, WM_USER + 2, MPVOID, MPVOID));
    usleep(300 * 1000);
    kill(u.Pid(), SIGKILL);
    EXPECT_TRUE(Collect(0, 800).empty());
}

// Windows of this process are watched the same way.
TEST_F(WindowWatch, AWindowOfThisProcess)
{
    HWND frame = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Watched", 0, 0, 0, 100, 80, 0, HWND_TOP, 9, nullptr, nullptr);
    ASSERT_NE(frame, 0u);
    ASSERT_TRUE(WinWatchWindow(frame, notify, kDialogNote, WW_DESTROYED | WW_SHOWN | WW_HIDDEN));
    WinShowWindow(frame, TRUE);
    WinShowWindow(frame, TRUE);
    WinShowWindow(frame, FALSE);
    WinDestroyWindow(frame);
    EXPECT_EQ(Collect(3, 3000), (std::vector<Told>{{kDialogNote, frame, WW_SHOWN},
                                                   {kDialogNote, frame, WW_HIDDEN},
                                                   {kDialogNote, frame, WW_DESTROYED}}));
    EXPECT_FALSE(WinUnwatchWindow(frame, notify)) << "the watch ends with the window";
}

// The top-level windows of another process of the root, by title, id and process, as
// long as they and their process live; this process's own are not among them.
TEST_F(WindowWatch, TheRootsOtherProcessesTopLevelWindowsAreKnown)
{
    HWND mine = WinCreateWindow(HWND_DESKTOP, WC_FRAME, "Mine", 0, 0, 0, 50, 50, 0, HWND_TOP, 3, nullptr, nullptr);
    ASSERT_NE(mine, 0u);
    Target t(false); // no driver endpoint: the windows are known without one
    ASSERT_TRUE(t.Ready());
    auto known = [] {
        std::vector<WWWINDOW> w(64);
        w.resize(std::min<ULONG>(WinQueryRootWindows(w.data(), 64), 64));
        return w;
    };
    auto find = [](const std::vector<WWWINDOW> &all, HWND h) -> const WWWINDOW * {
        for (auto &w : all)
            if (w.hwnd == h)
                return &w;
        return nullptr;
    };
    auto all = known();
    const WWWINDOW *dialog = find(all, t.dialog), *frame = find(all, t.frame);
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(frame, nullptr);
    EXPECT_STREQ(dialog->szTitle, "Driver target");
    EXPECT_EQ(dialog->id, 500u);
    EXPECT_EQ(dialog->pid, static_cast<PID>(t.Pid()));
    EXPECT_STREQ(frame->szTitle, "Driver frame");
    EXPECT_EQ(find(all, mine), nullptr) << "this process's own windows are its own to enumerate";
    EXPECT_EQ(WinQueryRootWindows(nullptr, 0), all.size()) << "how many, without room for any";

    ASSERT_TRUE(WinPostMsg(t.dialog, WM_USER + 3, MPVOID, MPVOID)); // destroys the dialog there
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i, usleep(20 * 1000))
        gone = !find(known(), t.dialog);
    EXPECT_TRUE(gone) << "a destroyed window is not known";
    ASSERT_NE(find(known(), t.frame), nullptr);
    kill(t.Pid(), SIGKILL); // the frame is never destroyed: its process is gone
    ASSERT_NE(t.Ended(5000), -1);
    EXPECT_EQ(find(known(), t.frame), nullptr) << "a window of a process that ended is not known";
    WinDestroyWindow(mine);
}

} // namespace
