// The print windows' helpers on real windows of the window layer: the task
// list entry of one window removed without touching the others, and the text
// chosen in a combination box as typed by a person.
#include "kqzpmtext.h"

#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqz/win_switch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Has to be in place before SetUp starts the window layer, hence the static initializer.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

class PrintWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Order matters: the queue needs the anchor block, and a window needs both the queue and
        // the registered class.
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "PrintTextTest", WinDefWindowProc, 0, 0);
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp. The combination boxes are not listed here; as
        // children of a listed window they go with it.
        for (HWND w : windows)
            WinDestroyWindow(w);
        WinDestroyMsgQueue(hmq);
        WinTerminate(hab);
    }
    HWND Window(const char *title)
    {
        // The id is the number of windows so far plus one, so no two windows of a test share an
        // id.
        const HWND w = WinCreateWindow(HWND_DESKTOP, "PrintTextTest", title, WS_VISIBLE, 0, 0, 300, 200, 0, HWND_TOP,
                                       static_cast<ULONG>(windows.size() + 1), nullptr, nullptr);
        windows.push_back(w);
        return w;
    }
    // Adds a task list entry for the window and returns its handle, 0 on failure. An overlong
    // title is cut to the field.
    static HSWITCH Enter(HWND w, const char *title)
    {
        SWCNTRL entry{};
        entry.hwnd = w;
        entry.uchVisibility = SWL_VISIBLE;
        entry.fbJump = SWL_JUMPABLE;
        std::snprintf(entry.szSwtitle, sizeof entry.szSwtitle, "%s", title);
        return WinAddSwitchEntry(&entry);
    }
    HAB hab = 0;
    HMQ hmq = 0;
    std::vector<HWND> windows;
};

TEST_F(PrintWindows, RemovingOneTaskListEntryLeavesTheOthers)
{
    const HWND progress = Window("Printing"), other = Window("Other"), unlisted = Window("Unlisted");
    ASSERT_NE(Enter(progress, "Printing"), 0u);
    const HSWITCH kept = Enter(other, "Other");
    ASSERT_NE(kept, 0u);
    PM_RemoveWindowFromTaskList(progress);
    // A handle of 0 means that the window has no entry.
    EXPECT_EQ(WinQuerySwitchHandle(progress, 0), 0u);
    EXPECT_EQ(WinQuerySwitchHandle(other, 0), kept);
    // Two removals that find nothing: a window never entered, and one whose entry is already gone.
    PM_RemoveWindowFromTaskList(unlisted);
    PM_RemoveWindowFromTaskList(progress);
    EXPECT_EQ(WinQuerySwitchHandle(other, 0), kept) << "a window without an entry changes nothing";
    SWCNTRL entry{};
    ASSERT_EQ(WinQuerySwitchEntry(kept, &entry), 0u);
    EXPECT_STREQ(entry.szSwtitle, "Other");
    // Removed by hand, so the entry does not outlast the test.
    WinRemoveSwitchEntry(kept);
}

TEST_F(PrintWindows, TheTextChosenInACombinationBox)
{
    const HWND owner = Window("Print");
    struct Case {
        const char *typed;
        USHORT code;
        const char *text;
    };
    // An empty box and a text that matches no item give different codes, and both leave the buffer
    // empty.
    const Case cases[] = {
        {"", PMTEXT_RC_COMBO_EMPTY, ""},
        {"Final", 0, "Final"},
        {"Nothing like it", PMTEXT_RC_COMBO_FAILED, ""},
    };
    // Starts well above the ids that Window gives out.
    ULONG id = 100;
    for (const Case &c : cases) {
        // A new box for each case, so no typed text or selection carries over.
        const HWND combo = WinCreateWindow(owner, WC_COMBOBOX, "", WS_VISIBLE | CBS_DROPDOWN, 10, 10, 200, 100, owner,
                                           HWND_TOP, id++, nullptr, nullptr);
        ASSERT_NE(combo, 0u);
        for (const char *item : {"Draft", "Final"})
            WinSendMsg(combo, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(item));
        // The first case types nothing and tests the box as it was created.
        if (*c.typed) {
            ASSERT_EQ(WinDrvType(combo, c.typed), NO_ERROR);
        }
        char buf[256] = {};
        EXPECT_EQ(PM_GetComboText(combo, buf, sizeof buf), c.code) << c.typed;
        EXPECT_STREQ(buf, c.text) << c.typed;
    }
}

} // namespace
