// KQZOLBRC, the object server's recovery program: brings the staging area (by
// default) or, with /S, the volumes back into agreement with the catalogue
// after the server ended abnormally. See rcoptions.h for the command line and
// rcinit.h for what the run holds. It ends with a message box that says
// whether it succeeded; the exit code is 0 then, 9874 for a bad command line.
//
// Settings: KQZSTUFF (the report file's directory), KQZBOXANSWERS (answers the
// boxes and the progress window when nobody is there to see them). For tests
// only: KQZRCKILLAFTER=N ends the program by SIGKILL at its N-th step, as a
// crash at that point would; a step is each object of a dead process settled
// (its files removed, before their commit) and each staged object committed,
// so that a run with only claims to settle is stopped half-way too.
#include "rcinit.h"
#include "rcoptions.h"
#include "rcstage.h"
#include "rcvolume.h"
#include "rcwindow.h"

#include "kqzlbdb.h"
#include "kqzprb.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace kqz::rc;

constexpr const char *kResourceModule = "KQZOLBRS";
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

// The crash tests' kill after so many steps (see above); empty when unset.
std::function<void()> KillAfterSteps()
{
    const char *text = std::getenv("KQZRCKILLAFTER");
    if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 6)
        return {};
    auto left = std::make_shared<long>(std::strtol(text, nullptr, 10));
    if (*left <= 0)
        return {};
    return [left] {
        if (--*left == 0)
            std::raise(SIGKILL);
    };
}

uint16_t RunStaging(Recovery &recovery, const std::function<void()> &step)
{
    // Claims of processes that died are settled first: their half-made files go,
    // so the rules below only meet files the catalogue can account for.
    (void)SettleDeadClaims(recovery.Control(), step);
    StageContext ctx;
    ctx.control = recovery.Control();
    ctx.area = recovery.Area();
    ctx.afterObject = step;
    const uint16_t rc = LbsRecoverStagingArea(ctx);
    if (rc == 0)
        (void)LbsSyncStageSpace(LbsStaging(recovery.Control()));
    return rc;
}

uint16_t RunVolumes(HAB hab, Recovery &recovery, RecoveryOptions &options, const std::function<void()> &step)
{
    (void)SettleDeadClaims(recovery.Control(), step);
    VolumeRun run;
    run.options = &options;
    run.control = recovery.Control();
    run.area = recovery.Area();
    run.volumes = RecoveryVolumes(options);
    run.gate = &ProgressGate();
    run.resultsText = Text(kStrResultsInFile);
    HWND hwnd =
        WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, LbsRecoveryProgressDlgProc, g_resources, kProgressDialog, nullptr);
    if (!hwnd)
        return kRcThread;
    WinShowWindow(hwnd, TRUE);
    WinSetFocus(HWND_DESKTOP, hwnd);
    WindowProgress progress(hwnd);
    run.progress = &progress;
    // The thread works on the database with its own connection, as every thread does.
    std::thread worker([&run, &options] {
        if (LbsStartUsingDB(options.server.c_str(), options.user.c_str(), options.password.c_str()) == 0) {
            LbsRecoveryThread(run);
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
    SetProgressResources(g_resources);
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, 50) : 0;

    const std::vector<std::string> args(argv + 1, argv + argc);
    RecoveryOptions options;
    OptionUi ui{Text, [](const std::string &caption, const std::string &message) { Box(caption, message); }};
    if (LbsParseRecoveryOptions(args, options, ui) != 0) {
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
    uint16_t result = recovery.LbsInitializeRecovery(options, Text, ask);
    const bool started = result == 0;
    if (started)
        result = options.volumeRecovery ? RunVolumes(hab, recovery, options, KillAfterSteps())
                                        : RunStaging(recovery, KillAfterSteps());
    const uint16_t ended = recovery.LbsTerminateRecovery();
    // A run that could not finish (a failed commit, no progress window) is no success,
    // whatever the termination answers; otherwise the termination's outcome stands.
    if (started && result == 0)
        result = ended;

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
