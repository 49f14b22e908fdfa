/*
 * Dialog 2230 of the migration program, driven by messages as a person would
 * drive it, offscreen. The test carries the program's resources.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "dialog.h"
#include "fixture.h"

namespace {

// Runs AskDatabase on a second thread while the test thread finds its windows by id and posts
// messages to them, then checks the name, direction and result it returned. The fixture's fields
// carry these results across, and they are read only after the join in Ask. The platform variable
// is set during static initialisation, so it is in place before a test starts the window system.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

HWND WaitVisible(ULONG id)
{
    // Up to 1000 tries 5 ms apart, so a window that never shows gives 0 after about five seconds.
    for (int i = 0; i < 1000; ++i) {
        if (HWND h = WinWindowFromID(HWND_DESKTOP, id); h && WinIsWindowVisible(h))
            return h;
        usleep(5000);
    }
    return 0;
}

void Press(HWND dlg, ULONG id)
{
    // Posted, not sent: the command may open a modal message box, and the test thread must go on
    // to find and answer it.
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

class MigrationDialog : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        ASSERT_TRUE(offscreen);
        // With answers set, the message boxes could be answered without a person; these tests need
        // them on the screen.
        unsetenv("KQZBOXANSWERS");
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
    }
    void TearDown() override
    {
        WinDestroyMsgQueue(hmq);
        FreshRoot::TearDown();
    }
    // Runs the dialog on a thread of its own; drive() works it from this one.
    void Ask(const std::function<void(HWND)> &drive)
    {
        std::thread t([&] {
            // The thread that shows the dialog needs a message queue of its own, apart from the
            // one SetUp made for the test thread.
            HAB h = WinInitialize(0);
            HMQ q = WinCreateMsgQueue(h, 0);
            answered = kqz::infx::AskDatabase(HWND_DESKTOP, name, direction);
            WinDestroyMsgQueue(q);
        });
        // The dialog shows only once help has started (a failed start would show its box).
        HWND dlg = WaitVisible(2230);
        EXPECT_NE(dlg, HWND(0));
        if (dlg)
            drive(dlg);
        t.join();
    }
    HAB hab = 0;
    HMQ hmq = 0;
    bool answered = false;
    std::string name;
    kqz::infx::Direction direction = kqz::infx::Direction::kForward;
};

TEST_F(MigrationDialog, AnEmptyNameKeepsTheDialogAndTheBackwardChoiceStays)
{
    Ask([](HWND dlg) {
        char title[128] = "";
        WinQueryWindowText(dlg, sizeof title, title);
        EXPECT_STREQ(title, "Object Server-Datenbankmigration - von V1.1.2 zu V2.1");
        Press(dlg, 2236); // "~Zurück" without a name
        HWND box = WaitVisible(8948);
        ASSERT_NE(box, HWND(0));
        char caption[128] = "";
        WinQueryWindowText(box, sizeof caption, caption);
        EXPECT_STREQ(caption, title);
        WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        // Waits up to about a second for the box to go before the dialog is used again.
        for (int i = 0; i < 200 && WinWindowFromID(HWND_DESKTOP, 8948); ++i)
            usleep(5000);
        EXPECT_TRUE(WinIsWindowVisible(dlg));
        WinSetDlgItemText(dlg, 2232, "objsrv1");
        Press(dlg, 2233); // "~Migrationsfunktion"
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(name, "OBJSRV1");
    // The last button pressed was the forward one, yet backward is expected: the first press set
    // the choice and the forward button does not clear it.
    EXPECT_EQ(direction, kqz::infx::Direction::kBackward);
}

TEST_F(MigrationDialog, ForwardCancelAndClose)
{
    Ask([](HWND dlg) {
        WinSetDlgItemText(dlg, 2232, "Obj_1");
        Press(dlg, 2233);
    });
    EXPECT_TRUE(answered);
    EXPECT_EQ(name, "OBJ_1");
    EXPECT_EQ(direction, kqz::infx::Direction::kForward);
    // The cancel button and closing the window must both end as a cancelled dialog, even with a
    // valid name typed. The answer before this loop was true, so the first false shows that it was
    // set anew.
    for (ULONG how : {ULONG(2234), ULONG(WM_CLOSE)}) {
        Ask([how](HWND dlg) {
            WinSetDlgItemText(dlg, 2232, "OBJSRV1");
            if (how == WM_CLOSE)
                WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            else
                Press(dlg, how);
        });
        EXPECT_FALSE(answered) << how;
    }
}

} // namespace
