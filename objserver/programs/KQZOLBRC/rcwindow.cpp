// The recovery program's progress window (rcwindow.h).
#include "rcwindow.h"

#include "rcoptions.h"

#include <cstdio>

namespace kqz::rc {
namespace {

// Shows a recovery's progress in a dialog and carries the volume thread's reports to it.
// WindowProgress turns each call into a window message, and LbsRecoveryProgressDlgProc handles it
// in the window's own thread, so the counters and the seconds need no lock. The gate is the state
// shared the other way: the buttons pause and resume it while the volume thread waits at it. The
// reports are posted without waiting, except the text message, which is sent and answered.
constexpr ULONG kSlider = 5118;
constexpr ULONG kToProcess = 5108;
constexpr ULONG kProcessed = 5109;
constexpr ULONG kElapsed = 5111;
constexpr ULONG kCloseButton = 5102;
constexpr ULONG kPauseButton = 5104;
constexpr ULONG kResumeButton = 5116;
constexpr ULONG kTimerId = 4154;
constexpr ULONG kTimerMs = 1000;
constexpr ULONG kMsgAddToProcess = 4150;
constexpr ULONG kMsgOneProcessed = 4151;
constexpr ULONG kMsgShowText = 4152;
constexpr ULONG kMsgPercent = WM_USER + 1;

// The progress window's state, owned by the main thread.
struct ProgressWindow {
    PauseGate gate;
    uint32_t toProcess = 0;
    uint32_t processed = 0;
    uint32_t seconds = 0;
    HWND hwnd = 0;
};
ProgressWindow g_window;
HMODULE g_resources = 0;

// Yields an empty string when no module has been set or the load fails, so callers can use the
// result unchecked.
std::string ResourceText(uint32_t id)
{
    char buffer[512] = {};
    if (g_resources && WinLoadString(0, g_resources, id, sizeof buffer, buffer) > 0)
        return buffer;
    return {};
}

void ShowCount(HWND hwnd, ULONG item, uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%8u", value);
    WinSetDlgItemText(hwnd, item, text);
}

} // namespace

MRESULT LbsRecoveryProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kTimerId, kTimerMs);
        {
            LONG green = CLR_GREEN;
            WinSetPresParam(WinWindowFromID(hwnd, kSlider), PP_FOREGROUNDCOLORINDEX, sizeof green, &green);
        }
        WinSetDlgItemText(hwnd, kElapsed, "    0:00 in minutes");
        WinEnableWindow(WinWindowFromID(hwnd, kPauseButton), TRUE);
        WinEnableWindow(WinWindowFromID(hwnd, kResumeButton), FALSE);
        return 0;
    // Time is counted in timer ticks, one a second, and goes on while the recovery is paused. 125
    // ticks show as 2:05.
    case WM_TIMER: {
        ++g_window.seconds;
        char text[64];
        std::snprintf(text, sizeof text, "%5u:%02u %s", g_window.seconds / 60, g_window.seconds % 60,
                      ResourceText(kStrInMinutes).c_str());
        WinSetDlgItemText(hwnd, kElapsed, text);
        return 0;
    }
    // Counts add up over several calls: 3 and then 4 show 7 to process.
    case kMsgAddToProcess:
        g_window.toProcess += LONGFROMMP(mp1);
        ShowCount(hwnd, kToProcess, g_window.toProcess);
        return 0;
    case kMsgOneProcessed: ShowCount(hwnd, kProcessed, ++g_window.processed); return 0;
    // The percentage goes to the slider unchanged as an increment number, not as a pixel position.
    case kMsgPercent:
        WinSendDlgItemMsg(hwnd, kSlider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_INCREMENTVALUE),
                          mp1);
        return 0;
    case kMsgShowText: {
        auto *text = static_cast<std::string *>(PVOIDFROMMP(mp1));
        WinMessageBox(HWND_DESKTOP, hwnd, (*text + ".").c_str(), ResourceText(kStrTitle).c_str(), 0,
                      MB_OK | MB_INFORMATION | MB_MOVEABLE);
        return 0;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kPauseButton:
            g_window.gate.Pause();
            WinEnableWindow(WinWindowFromID(hwnd, kPauseButton), FALSE);
            WinEnableWindow(WinWindowFromID(hwnd, kResumeButton), TRUE);
            return 0;
        case kResumeButton:
            g_window.gate.Resume();
            WinEnableWindow(WinWindowFromID(hwnd, kPauseButton), TRUE);
            WinEnableWindow(WinWindowFromID(hwnd, kResumeButton), FALSE);
            return 0;
        // Resume comes first, since a hidden window leaves no button to release a paused thread.
        // Hiding keeps the handle valid for messages still to come.
        case kCloseButton:
            // The recovery goes on without its window.
            g_window.gate.Resume();
            WinShowWindow(hwnd, FALSE);
            return 0;
        // Passing other commands, such as the one from Escape, to WinDefDlgProc would dismiss the
        // dialog.
        default: return 0; // the window ends only when the volume thread is done
        }
    case WM_CLOSE:
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kTimerId);
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void SetProgressResources(HMODULE resources)
{
    g_resources = resources;
}

PauseGate &ProgressGate()
{
    return g_window.gate;
}

void WindowProgress::AddToProcess(uint32_t count)
{
    WinPostMsg(hwnd_, kMsgAddToProcess, MPFROMLONG(count), MPVOID);
}

void WindowProgress::OneProcessed()
{
    WinPostMsg(hwnd_, kMsgOneProcessed, MPVOID, MPVOID);
}

void WindowProgress::Percent(uint32_t percent)
{
    WinPostMsg(hwnd_, kMsgPercent, MPFROMLONG(percent), MPVOID);
}

// WinSendMsg returns only after the message box is dismissed, so the pointer to the local copy
// stays valid while the handler reads it, and the calling thread waits for the operator.
void WindowProgress::Message(const std::string &text)
{
    std::string copy = text;
    WinSendMsg(hwnd_, kMsgShowText, MPFROMP(&copy), MPVOID);
}

// Posted like the counts, so those already queued are shown before the window's message loop ends.
void WindowProgress::Close()
{
    WinPostMsg(hwnd_, WM_CLOSE, MPVOID, MPVOID);
}

} // namespace kqz::rc
