// Driving the layout dialogs from a test's thread: a window thread of their own
// that runs each modal dialog (the test never waits on it), and what a person
// does to a dialog through the test driver: finding it and its controls,
// reading its lists, clicking lines and buttons, answering its message boxes.
#ifndef KQZOTC_DLGDRIVER_H
#define KQZOTC_DLGDRIVER_H

#include "kqz/win.h"
#include "windowthread.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace kqz::otc::test {

using kqz::wtest::WindowThread;

inline constexpr ULONG kRun = kqz::wtest::kRunOnThread;
// Runs a posted function (the dialogs are modal: the test must not wait for them).
inline constexpr ULONG kRunPosted = kRun + 1;

inline MRESULT OwnerProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kRun)
        return kqz::wtest::RunSent(mp1);
    if (msg == kRunPosted) {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()> *>(PVOIDFROMMP(mp1)));
        (*fn)();
        return MPVOID;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

inline bool WaitFor(const std::function<bool()> &cond)
{
    for (int i = 0; i < 1000; ++i) {
        if (cond())
            return true;
        usleep(5000);
    }
    return cond();
}
class DialogDriver {
protected:
    void StartDriver()
    {
        unsetenv("KQZBOXANSWERS"); // boxes wait for the test to answer them
        win_ = std::make_unique<WindowThread>("OtcDlgTestOwner", OwnerProc);
        Boxes();
    }
    void StopDriver() { win_.reset(); }

    // Starts fn on the window thread; its answer comes when the dialog ends.
    std::future<uint16_t> Start(std::function<uint16_t(HWND)> fn)
    {
        auto done = std::make_shared<std::promise<uint16_t>>();
        auto result = done->get_future();
        const HWND owner = win_->Owner();
        auto *run = new std::function<void()>([fn, done, owner] { done->set_value(fn(owner)); });
        WinPostMsg(owner, kRunPosted, MPFROMP(run), MPVOID);
        return result;
    }
    static HWND Dialog(ULONG id)
    {
        HWND dlg = 0;
        EXPECT_EQ(WinDrvFindWindow(0, "#1", id, nullptr, WDRV_VISIBLE_ONLY, 5000, &dlg), NO_ERROR) << "dialog " << id;
        return dlg;
    }
    static HWND Control(HWND dlg, ULONG id)
    {
        HWND h = 0;
        EXPECT_EQ(WinDrvControl(dlg, id, &h), NO_ERROR) << "control " << id;
        return h;
    }
    // The push button that a move button shows, which a person clicks.
    static HWND Face(HWND dlg, ULONG id) { return WinQueryWindow(WinWindowFromID(dlg, id), QW_TOP); }
    static std::vector<std::string> Lines(HWND list)
    {
        char text[8192] = "";
        ULONG count = 0;
        EXPECT_EQ(WinDrvQueryLines(list, text, sizeof text, &count), NO_ERROR);
        std::vector<std::string> lines;
        for (const char *p = text; *p;) {
            const char *end = std::strchr(p, '\n');
            lines.emplace_back(p, end - p);
            p = end + 1;
        }
        return lines;
    }
    static bool Enabled(HWND dlg, ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(WinWindowFromID(dlg, id), &info);
        return info.fEnabled;
    }
    static void ClickLine(HWND dlg, ULONG list, LONG line)
    {
        ASSERT_EQ(WinDrvClick(Control(dlg, list), 0, line, WDRV_CLICK_LINE), NO_ERROR) << list << " line " << line;
    }
    static SHORT Selected(HWND dlg, ULONG list)
    {
        return static_cast<SHORT>(
            SHORT1FROMMR(WinSendDlgItemMsg(dlg, list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
    }
    // Clicks a move button once it is enabled (its state follows the lists as they change).
    static void Move(HWND dlg, ULONG id)
    {
        ASSERT_TRUE(WaitFor([&] { return Enabled(dlg, id); })) << "move button " << id << " stays disabled";
        ASSERT_EQ(WinDrvClick(Face(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    static void Press(HWND dlg, ULONG id)
    {
        ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    // The boxes shown since the last ask.
    static std::vector<WDRVBOX> Boxes()
    {
        WDRVBOX boxes[16];
        ULONG n = 0;
        WinDrvQueryBoxes(boxes, 16, &n);
        return {boxes, boxes + n};
    }
    // Waits for the message box with the message number and answers it.
    static WDRVBOX Answer(ULONG msg, ULONG button)
    {
        WDRVBOX found{};
        EXPECT_TRUE(WaitFor([&] {
            for (const WDRVBOX &b : Boxes())
                if (b.ulMessage == msg && b.fOpen && !b.fDialog) {
                    found = b;
                    return true;
                }
            return false;
        })) << "no box "
            << msg;
        if (found.hwnd) {
            EXPECT_EQ(WinDrvAnswerBox(found.hwnd, button), NO_ERROR);
        }
        return found;
    }
    static bool Ends(std::future<uint16_t> &f)
    {
        return f.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    }

    std::unique_ptr<WindowThread> win_;
};

} // namespace kqz::otc::test

#endif
