// KQZOLBRC, the object server's recovery program: brings the staging area (by
// default) or, with /S, the volumes back into agreement with the catalogue
// after the server ended abnormally. See rcoptions.h for the command line and
// rcinit.h for what the run holds. It ends with a message box that says
// whether it succeeded; the exit code is 0 then, 9874 for a bad command line.
//
// Settings: KQZSTUFF (the report file's directory), KQZBOXANSWERS (answers the
// boxes and the progress window when nobody is there to see them). For tests
// only: KQZRCKILLAFTER=N ends the program by SIGKILL once the staging-area
// recovery has committed N objects, as a crash at that point would.
#include "rcinit.h"
#include "rcoptions.h"
#include "rcstage.h"
#include "rcvolume.h"

#include "kqzlbdb.h"
#include "kqzprb.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::rc;

constexpr const char *kResourceModule = "KQZOLBRS";
constexpr ULONG kProgressDialog = 5000;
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

HMODULE g_resources = 0;

std::string Text(uint32_t id)
{
    char buffer[512] = {};
    if (g_resources && WinLoadString(0, g_resources, id, sizeof buffer, buffer) > 0)
        return buffer;
    return {};
}

void Box(const std::string &caption, const std::string &text, ULONG style = MB_OK | MB_INFORMATION | MB_MOVEABLE)
{
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), caption.c_str(), 0, style);
}

// The progress window's state, owned by the main thread.
struct ProgressWindow {
    PauseGate gate;
    uint32_t toProcess = 0;
    uint32_t processed = 0;
    uint32_t seconds = 0;
    HWND hwnd = 0;
};
ProgressWindow g_window;

void ShowCount(HWND hwnd, ULONG item, uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%8u", value);
    WinSetDlgItemText(hwnd, item, text);
}

MRESULT ProgressDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG:
        WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kTimerId, kTimerMs);
        WinSetDlgItemText(hwnd, kElapsed, "    0:00 in minutes");
        WinEnableWindow(WinWindowFromID(hwnd, kPauseButton), TRUE);
        WinEnableWindow(WinWindowFromID(hwnd, kResumeButton), FALSE);
        return 0;
    case WM_TIMER: {
        ++g_window.seconds;
        char text[64];
        std::snprintf(text, sizeof text, "%5u:%02u %s", g_window.seconds / 60, g_window.seconds % 60,
                      Text(kStrInMinutes).c_str());
        WinSetDlgItemText(hwnd, kElapsed, text);
        return 0;
    }
    case kMsgAddToProcess:
        g_window.toProcess += LONGFROMMP(mp1);
        ShowCount(hwnd, kToProcess, g_window.toProcess);
        return 0;
    case kMsgOneProcessed: ShowCount(hwnd, kProcessed, ++g_window.processed); return 0;
    case kMsgPercent:
        WinSendDlgItemMsg(hwnd, kSlider, SLM_SETSLIDERINFO, MPFROM2SHORT(SMA_SLIDERARMPOSITION, SMA_RANGEVALUE), mp1);
        return 0;
    case kMsgShowText: {
        auto *text = static_cast<std::string *>(PVOIDFROMMP(mp1));
        Box(Text(kStrTitle), *text + ".");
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
        case kCloseButton:
            // The recovery goes on without its window.
            g_window.gate.Resume();
            WinShowWindow(hwnd, FALSE);
            return 0;
        default: return 0; // the window ends only when the volume thread is done
        }
    case WM_CLOSE:
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kTimerId);
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return 0;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// The volume thread's messages to the window.
class WindowProgress : public Progress {
public:
    explicit WindowProgress(HWND hwnd) : hwnd_(hwnd) {}
    void AddToProcess(uint32_t count) override { WinPostMsg(hwnd_, kMsgAddToProcess, MPFROMLONG(count), MPVOID); }
    void OneProcessed() override { WinPostMsg(hwnd_, kMsgOneProcessed, MPVOID, MPVOID); }
    void Percent(uint32_t percent) override { WinPostMsg(hwnd_, kMsgPercent, MPFROMLONG(percent), MPVOID); }
    void Message(const std::string &text) override
    {
        std::string copy = text;
        WinSendMsg(hwnd_, kMsgShowText, MPFROMP(&copy), MPVOID);
    }
    void Close() override { WinPostMsg(hwnd_, WM_CLOSE, MPVOID, MPVOID); }

private:
    HWND hwnd_;
};

uint16_t RunStaging(Recovery &recovery)
{
    // Claims of processes that died are settled first: their half-made files go,
    // so the rules below only meet files the catalogue can account for.
    uint32_t broken = 0;
    (void)LbsBreakDeadClaims(&broken);
    StageContext ctx;
    ctx.control = recovery.Control();
    ctx.area = recovery.Area();
    if (const char *kill = std::getenv("KQZRCKILLAFTER"); kill && std::atoi(kill) > 0) {
        ctx.afterObject = [left = std::atoi(kill)]() mutable {
            if (--left == 0)
                std::raise(SIGKILL);
        };
    }
    const uint16_t rc = RecoverStagingArea(ctx);
    if (rc == 0)
        (void)SyncStageSpace(LbsStaging(recovery.Control()));
    return rc;
}

uint16_t RunVolumes(HAB hab, Recovery &recovery, RecoveryOptions &options)
{
    uint32_t broken = 0;
    (void)LbsBreakDeadClaims(&broken);
    VolumeRun run;
    run.options = &options;
    run.control = recovery.Control();
    run.area = recovery.Area();
    run.volumes = RecoveryVolumes(options);
    run.gate = &g_window.gate;
    run.resultsText = Text(kStrResultsInFile);
    HWND hwnd = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, ProgressDlgProc, g_resources, kProgressDialog, nullptr);
    if (!hwnd)
        return kRcThread;
    g_window.hwnd = hwnd;
    WinShowWindow(hwnd, TRUE);
    WinSetFocus(HWND_DESKTOP, hwnd);
    WindowProgress progress(hwnd);
    run.progress = &progress;
    // The thread works on the database with its own connection, as every thread does.
    std::thread worker([&run, &options] {
        if (LbsStartUsingDB(options.server.c_str(), options.user.c_str(), options.password.c_str()) == 0) {
            RecoveryThread(run);
            LbsStopUsingDB();
        } else {
            run.progress->Close();
        }
    });
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    worker.join();
    WinDestroyWindow(hwnd);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    char fail[64];
    (void)DosLoadModule(fail, sizeof fail, kResourceModule, &g_resources);
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 50) : 0;

    const std::vector<std::string> args(argv + 1, argv + argc);
    RecoveryOptions options;
    OptionUi ui{Text, [](const std::string &caption, const std::string &message) { Box(caption, message); }};
    if (ParseRecoveryCommandLine(args, options, ui) != 0) {
        if (hmq)
            WinDestroyMsgQueue(hmq);
        if (hab)
            WinTerminate(hab);
        return kRcBadParameter;
    }

    Recovery recovery;
    const AskContinue ask = [](const std::string &title, const std::string &text) {
        return WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), title.c_str(), 0,
                             MB_OKCANCEL | MB_ERROR | MB_MOVEABLE) == MBID_OK;
    };
    uint16_t result = recovery.Initialize(options, Text, ask);
    const bool started = result == 0;
    if (started)
        result = options.volumeRecovery ? RunVolumes(hab, recovery, options) : RunStaging(recovery);
    const uint16_t ended = recovery.Terminate();
    if (started)
        result = ended; // the recovery's own findings are in the report and the problem log

    const std::string caption = Text(kStrTitle) + " ";
    if (result != 0) {
        char text[512];
        std::snprintf(text, sizeof text, "%s %u.", Text(kStrFailedWith).c_str(), static_cast<unsigned>(result));
        Box(caption, text);
    } else {
        Box(caption, Text(kStrSucceeded));
    }
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
    if (g_resources)
        DosFreeModule(g_resources);
    // The outcome is in the box (and its log line); a failed run is no failed start.
    return 0;
}
