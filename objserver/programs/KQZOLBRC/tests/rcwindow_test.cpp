// The progress window (dialog 5000) offscreen: its counts, and Pause, Resume and
// Close working the volume thread's gate.
#include "fixture.h"
#include "rcwindow.h"

#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

using namespace kqz::rc;

namespace {

// Runs the progress dialog with its message loop on a thread of its own and drives it from the
// test thread by messages, reading back the dialog's items and ProgressGate. The variable is set
// during static initialisation, so it is in place before a test makes a window.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

constexpr ULONG kToProcess = 5108, kProcessed = 5109, kElapsed = 5111, kPause = 5104, kResume = 5116, kClose = 5102;
constexpr ULONG kTimer = 4154;

class ProgressWindowTest : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        char fail[64];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOLBRS", &res), NO_ERROR);
        SetProgressResources(res);
        ui = std::thread([this] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            // Loaded on the thread that runs the loop, since a window's messages go to the queue
            // of the thread that created it.
            dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, LbsRecoveryProgressDlgProc, res, kProgressDialog, nullptr);
            QMSG q;
            while (dlg && WinGetMsg(hab, &q, 0, 0, 0))
                WinDispatchMsg(hab, &q);
            if (dlg)
                WinDestroyWindow(dlg);
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
            done = true;
        });
        // done ends the wait when the dialog could not be loaded and dlg stays zero.
        while (!dlg && !done)
            std::this_thread::yield();
        ASSERT_NE(dlg, 0u);
    }
    void TearDown() override
    {
        if (ui.joinable()) {
            // Must come before the join, as the loop runs until this Close ends it; the Close
            // button merely hides the window.
            WindowProgress(dlg).Close();
            ui.join();
        }
        if (res)
            DosFreeModule(res);
        FreshRoot::TearDown();
    }
    std::string Item(ULONG id)
    {
        char text[64] = {};
        WinQueryDlgItemText(dlg, id, sizeof text, text);
        return text;
    }
    // Sent rather than posted, so the dialog has handled the button before the test looks at the
    // gate.
    void Press(ULONG id) { WinSendMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPVOID); }

    HMODULE res = 0;
    std::atomic<HWND> dlg{0};
    std::atomic<bool> done{false};
    std::thread ui;
};

TEST_F(ProgressWindowTest, CountsObjectsAndPausesTheThreadBetweenThem)
{
    WinSendMsg(dlg, 4150, MPFROMLONG(7), MPVOID);
    WinSendMsg(dlg, 4150, MPFROMLONG(5), MPVOID);
    WinSendMsg(dlg, 4151, MPVOID, MPVOID);
    // The two counts add up, 7 + 5 = 12, padded to eight characters.
    EXPECT_EQ(Item(kToProcess), "      12");
    EXPECT_EQ(Item(kProcessed), "       1");
    // Each tick of the window's one-second timer is one second more.
    EXPECT_EQ(Item(kElapsed), "    0:00 in minutes");
    for (int i = 0; i < 61; ++i)
        WinSendMsg(dlg, WM_TIMER, MPFROMLONG(kTimer), MPVOID);
    EXPECT_EQ(Item(kElapsed), "    1:01 in minutes");

    Press(kPause);
    EXPECT_TRUE(ProgressGate().Paused());
    Press(kResume);
    EXPECT_FALSE(ProgressGate().Paused());
    // Close hides the window and lets a paused thread go on; the run is not ended.
    Press(kPause);
    Press(kClose);
    EXPECT_FALSE(ProgressGate().Paused());
    EXPECT_FALSE(done);
}

} // namespace
