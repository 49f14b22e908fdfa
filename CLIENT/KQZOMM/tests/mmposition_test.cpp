// Saved window positions of the mail dialogs, in the client settings of a
// user logged on to the kit's library: a minimised dialog saves the place it
// goes back to, not its icon's, and a dialog opened later moves there.
#include "mmint.h"

#include "kqzaucf.h"

#include "syslogon.h"
#include "windowthread.h"

#include "kqz/dos_proc.h"
#include "kqz/win_driver.h"
#include "kqz/win_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace kqz::syskit {
namespace {

using namespace kqz::mm;

constexpr USHORT kLogonNumber = 25064;

// Polls every millisecond for up to 20 seconds. The condition is tried before the deadline is
// looked at, so one that already holds returns true without sleeping.
bool WaitUntil(const std::function<bool()> &done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

MRESULT PlainDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// Functions given to Run arrive as a kRunOnThread message and are carried out here, on the thread
// that owns the windows; every other message gets the default handling.
MRESULT AppProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kqz::wtest::kRunOnThread)
        return kqz::wtest::RunSent(mp1);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

class MailPositions : public LoggedOnSystemTest {
protected:
    MailPositions() : LoggedOnSystemTest("KQZOIMG")
    {
        options_.objectServer = false;
        options_.nameServer = false;
    }
    void SetUp() override
    {
        // Qt reads this variable when its application object is made, so it is set before any
        // window work starts.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        LoggedOnSystemTest::SetUp();
        // A skip or fatal failure in the base's SetUp ends only that function; without this check
        // the steps below would go on without a usable session.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_EQ(Qx3InitAuCnf(h, kAdmin, 0, 0, kLogonNumber, kLibrary), 0) << system_.Logs();
        char fail[65] = {};
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, "KQZOAR", &resource_), NO_ERROR);
        win_ = std::make_unique<kqz::wtest::WindowThread>("MmPosApp", AppProc);
    }
    void TearDown() override
    {
        // The window thread goes first, while the settings and the logon its functions work with
        // are still there.
        win_.reset();
        Qx3TermAuCnf(kAdmin);
        LoggedOnSystemTest::TearDown();
    }
    // Loads the dialog on the window thread, which then owns it. The handle comes back through the
    // captured d, so Run must have finished the function before d is read. EXPECT is used because
    // ASSERT cannot stand in a function that returns a value.
    HWND Open()
    {
        HWND d = 0;
        win_->Run([&] {
            d = WinLoadDlg(HWND_DESKTOP, win_->Owner(), PlainDlgProc, resource_, kDlgLogon, nullptr);
            WinShowWindow(d, TRUE);
        });
        EXPECT_NE(d, 0u);
        return d;
    }
    static SWP Pos(HWND d)
    {
        SWP swp{};
        WinDrvQueryPos(d, &swp);
        return swp;
    }
    void Run(std::function<void()> fn) { win_->Run(std::move(fn)); }

    HMODULE resource_ = 0;
    std::unique_ptr<kqz::wtest::WindowThread> win_;
};

TEST_P(MailPositions, MinimisedDialogSavesItsRestorePosition)
{
    const HWND first = Open();
    Run([&] { WinSetWindowPos(first, 0, 40, 60, 0, 0, SWP_MOVE); });
    ASSERT_TRUE(WaitUntil([&] { return Pos(first).x == 40 && Pos(first).y == 60; }))
        << Pos(first).x << "," << Pos(first).y;
    Run([&] { WinSetWindowPos(first, 0, 0, 0, 0, 0, SWP_MINIMIZE); });
    // The move to 5,7 must meet a window already minimised, or it would change the restore
    // position of 40,60 itself.
    ASSERT_TRUE(WaitUntil([&] { return (Pos(first).fl & SWP_MINIMIZE) != 0; }));
    // The icon sits elsewhere; the place to go back to stays.
    Run([&] { WinSetWindowPos(first, 0, 5, 7, 0, 0, SWP_MOVE); });
    ASSERT_TRUE(WaitUntil([&] { return Pos(first).x == 5 && Pos(first).y == 7; }));
    Run([&] { EXPECT_EQ(MM_PutSavedWindowPos(h, first, kPosSendMessage), 1u); });
    Run([&] { WinDestroyWindow(first); });

    const HWND second = Open();
    Run([&] { EXPECT_EQ(MM_GetSavedWindowPos(h, second, kPosSendMessage), 1u); });
    EXPECT_TRUE(WaitUntil([&] { return Pos(second).x == 40 && Pos(second).y == 60; }))
        << Pos(second).x << "," << Pos(second).y;
    // Another key holds nothing: the template's place stands.
    const SWP before = Pos(second);
    // The call returns 1 here too, so its result does not tell whether a position was found; only
    // the unchanged x and y do.
    Run([&] { EXPECT_EQ(MM_GetSavedWindowPos(h, second, kPosReceive), 1u); });
    EXPECT_EQ(Pos(second).x, before.x);
    EXPECT_EQ(Pos(second).y, before.y);
    Run([&] { WinDestroyWindow(second); });
}

INSTANTIATE_TEST_SUITE_P(Kit, MailPositions, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
