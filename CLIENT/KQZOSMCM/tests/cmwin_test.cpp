// The scan-profile container driven as a person would, offscreen, over the
// tests' own profile calls: the new-profile record first, then one record a
// profile; opening the new-profile record creates, opening a profile adjusts;
// a copy to an empty name cannot be confirmed; a delete answered No calls
// nothing, Yes deletes; the notify window hears of the close.
#include "fakescan.h"

#include "fixture.h"
#include "kqzcomponents.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr ULONG kNotifyMsg = 18150;
constexpr ULONG kCmdOpen = 14844, kCmdCopy = 14845, kCmdDelete = 14847;
constexpr ULONG kDlgCopy = 14880, kFieldNew = 14885, kContainerId = 14870;

// What the notify window was sent: the first notify parameter, 0 while nothing.
std::atomic<uintptr_t> g_heard{0};
// Keeps mp1 of the one message it listens for and passes every message on to the default
// procedure. Since 0 stands for silence, the value asked for in Open has to be nonzero; it is 9.
MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kNotifyMsg)
        g_heard = reinterpret_cast<uintptr_t>(mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Each test gets its own root with the fake module linked in, a message queue on the test's thread
// and an owner window to be notified. Open and Close bracket the container, and a nonzero frame
// means that one is open.
class ProfileContainer : public FreshRoot {
protected:
    void SetUp() override
    {
        // The base goes first because the link below is built from root.
        FreshRoot::SetUp();
        const std::string link = root + "/DLL/DorvS.so";
        // symlink fails on a path that exists, so whatever has this name is removed; having
        // nothing to remove is fine.
        unlink(link.c_str());
        ASSERT_EQ(symlink(KQZ_FAKESCAN_FILE, link.c_str()), 0);
        char fail[256] = {};
        HMODULE m = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "DorvS", &m), NO_ERROR) << fail;
        PFN p = nullptr;
        ASSERT_EQ(DosQueryProcAddr(m, 0, "FakeScanBind", &p), NO_ERROR);
        // The module works on this fixture's own state, so a test can change the profiles and read
        // the calls directly.
        reinterpret_cast<PFNFAKESCANBIND>(reinterpret_cast<void (*)()>(p))(&state);
        state.profiles = {"Gray 200", "Lineart 300"};
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        WinRegisterClass(hab, "ProfileTestOwner", OwnerProc, 0, 0);
        // An object window is never shown; it is there to receive the notification.
        owner = WinCreateWindow(HWND_OBJECT, "ProfileTestOwner", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    }
    void TearDown() override
    {
        // A test that stopped early still has its container open. It is closed while the owner it
        // notifies and the queue that Close peeks at still exist.
        if (frame)
            Close();
        WinDestroyWindow(owner);
        WinDestroyMsgQueue(hmq);
        unsetenv("KQZBOXANSWERS");
        FreshRoot::TearDown();
    }
    void Open()
    {
        // The 9 is the value that comes back as mp1 of the notify message, and Close compares
        // against it.
        ASYNCCTLSTRUCT a{ASYNCCTLSTRUCT_STRUCT, 2, owner, kNotifyMsg, 9, 0};
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        ASSERT_EQ(SMContainer(nullptr, "kept", 1, owner, &a, &rc), 0u);
        frame = static_cast<HWND>(rc.ulParam1);
        ASSERT_NE(frame, 0u);
        ASSERT_EQ(WinDrvControl(frame, kContainerId, &cnr), NO_ERROR);
    }
    // The text starts zeroed, so a query that writes nothing gives an empty string. Otherwise
    // there is one line for each record, each ended by a newline.
    std::string Lines()
    {
        char text[4096] = {};
        ULONG n = 0;
        WinDrvQueryLines(cnr, text, sizeof text, &n);
        return text;
    }
    void Select(LONG line) { ASSERT_EQ(WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE), NO_ERROR); }
    // Waits for the fake to have been called so.
    bool Called(const std::string &call)
    {
        // Up to 300 looks 10 ms apart, about three seconds. The whole text has to match, so
        // "delete" alone does not find "delete Gray 200".
        for (int i = 0; i < 300; ++i) {
            for (const std::string &c : state.calls)
                if (c == call)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Close()
    {
        // Cleared before the post, or the 9 from an earlier Close in the same test would end the
        // wait at once.
        g_heard = 0;
        WinPostMsg(frame, WM_CLOSE, MPVOID, MPVOID);
        // The container's thread sends its notification: it is taken while this thread looks at its queue.
        for (int i = 0; i < 300 && !g_heard; ++i) {
            QMSG q{};
            WinPeekMsg(hab, &q, 0, 0, 0, PM_NOREMOVE);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The outcome is kept for the test to judge. frame is cleared even when the wait ran out,
        // so TearDown does not close a second time.
        heard = g_heard == 9;
        frame = 0;
    }

    FakeScanState state;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND owner = 0, frame = 0, cnr = 0;
    bool heard = false;
};

TEST_F(ProfileContainer, ListsTheNewProfileRecordFirstAndTellsItsCloser)
{
    setenv("KQZBOXANSWERS", "", 1);
    Open();
    EXPECT_EQ(Lines(), "New Profile\nGray 200\nLineart 300\n");
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(frame, &info), NO_ERROR);
    EXPECT_EQ(std::string(info.szText), "Scan Profiles - Icon View");
    Close();
    EXPECT_TRUE(heard) << "the notify window hears of the close";
}

// The window opens with a size, and its container fills the window's client
// area, whether a place was stored before or not.
TEST_F(ProfileContainer, OpensWithASizeAndItsContainerFillsIt)
{
    // Both passes run in one root, so the second opening finds what the first one stored.
    setenv("KQZBOXANSWERS", "", 1);
    for (const char *when : {"first opening", "opened again at its stored place"}) {
        SCOPED_TRACE(when);
        Open();
        SWP outer{}, inner{}, client{};
        ASSERT_EQ(WinDrvQueryPos(frame, &outer), NO_ERROR);
        EXPECT_GT(outer.cx, 0);
        EXPECT_GT(outer.cy, 0);
        HWND area = 0;
        ASSERT_EQ(WinDrvControl(frame, FID_CLIENT, &area), NO_ERROR);
        ASSERT_EQ(WinDrvQueryPos(area, &client), NO_ERROR);
        EXPECT_GT(client.cx, 0);
        EXPECT_GT(client.cy, 0);
        // Open fetched cnr anew for this pass; only the sizes are compared, not the positions.
        ASSERT_EQ(WinDrvQueryPos(cnr, &inner), NO_ERROR);
        EXPECT_EQ(inner.cx, client.cx);
        EXPECT_EQ(inner.cy, client.cy);
        Close();
    }
}

TEST_F(ProfileContainer, OpeningTheNewProfileRecordCreatesAndAProfileAdjusts)
{
    setenv("KQZBOXANSWERS", "", 1);
    Open();
    Select(0);
    ASSERT_EQ(WinDrvChooseMenu(frame, kCmdOpen), NO_ERROR);
    ASSERT_TRUE(Called("create"));
    // The fake logs "create" before it adds the profile, so the logged call does not yet mean that
    // the list shows it. The new line is waited for separately.
    for (int i = 0; i < 300 && Lines().find("New one") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Lines(), "New Profile\nGray 200\nLineart 300\nNew one\n");
    Select(1);
    ASSERT_EQ(WinDrvChooseMenu(frame, kCmdOpen), NO_ERROR);
    EXPECT_TRUE(Called("adjust Gray 200"));
}

TEST_F(ProfileContainer, ACopyToAnEmptyNameCannotBeConfirmed)
{
    Open();
    Select(1);
    // The choice is made on a second thread, which leaves this one free to work the dialog it
    // brings up.
    std::thread chooser([&] { WinDrvChooseMenu(frame, kCmdCopy); });
    // Whatever happens below, the dialog is cancelled and the chooser ends with the test.
    HWND dlg = 0;
    // Holds dlg by reference and so sees the handle found later. It also runs when an ASSERT
    // returns early, and before chooser is destroyed; destroying a thread that is still joinable
    // would end the program.
    struct Ending {
        std::thread &t;
        HWND &dlg;
        ~Ending()
        {
            if (dlg)
                WinDrvAnswerBox(dlg, DID_CANCEL);
            if (t.joinable())
                t.join();
        }
    } ending{chooser, dlg};
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, kDlgCopy, nullptr, WDRV_VISIBLE_ONLY, 15000, &dlg), NO_ERROR);
    HWND ok = 0, field = 0;
    ASSERT_EQ(WinDrvControl(dlg, DID_OK, &ok), NO_ERROR);
    ASSERT_EQ(WinDrvControl(dlg, kFieldNew, &field), NO_ERROR);
    WDRVINFO info{};
    WinDrvQueryWindow(ok, &info);
    EXPECT_FALSE(info.fEnabled) << "nothing typed";
    WinDrvClick(field, WDRV_CENTRE, WDRV_CENTRE, 0);
    WinDrvType(field, "Gray copy");
    WinDrvQueryWindow(ok, &info);
    EXPECT_TRUE(info.fEnabled);
    // "Gray copy" has nine characters, hence nine Backs from the end.
    WinDrvType(field, "{End}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}{Back}");
    WinDrvQueryWindow(ok, &info);
    EXPECT_FALSE(info.fEnabled) << "the name typed and taken away again";
    WinDrvAnswerBox(dlg, DID_CANCEL);
    // Zero keeps Ending from answering a dialog already cancelled, and the join lets the chooser
    // finish before the calls are read.
    dlg = 0;
    chooser.join();
    for (const std::string &c : state.calls)
        EXPECT_EQ(c.rfind("copy", 0), std::string::npos) << c;
}

TEST_F(ProfileContainer, ADeleteAnsweredNoCallsNothingAndYesDeletes)
{
    struct Case {
        const char *answer;
        bool deleted;
        const char *lines;
    } cases[] = {
        {"4442=NO", false, "New Profile\nGray 200\nLineart 300\n"},
        {"4442=YES", true, "New Profile\nLineart 300\n"},
    };
    for (const Case &c : cases) {
        setenv("KQZBOXANSWERS", c.answer, 1);
        state.calls.clear();
        Open();
        Select(1);
        ASSERT_EQ(WinDrvChooseMenu(frame, kCmdDelete), NO_ERROR);
        // A No leaves no call to wait for, so the test allows 300 ms for an unwanted delete to
        // appear.
        if (c.deleted)
            EXPECT_TRUE(Called("delete Gray 200")) << c.answer;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(Lines(), c.lines) << c.answer;
        // Counting catches a second delete as well as a missing one; each match at the start of a
        // call adds 1.
        size_t deletes = 0;
        for (const std::string &call : state.calls)
            deletes += call.rfind("delete", 0) == 0;
        EXPECT_EQ(deletes, c.deleted ? 1u : 0u) << c.answer;
        Close();
        // The Yes case erased a profile from the shared state, so both are put back for whichever
        // case follows.
        state.profiles = {"Gray 200", "Lineart 300"};
    }
}

} // namespace
