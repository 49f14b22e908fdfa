/*
 * Renders the recovery program's progress window (dialog 5000) to a PNG file
 * in OUTPUT_DIR (scripts/screenshot runs it on a virtual display), fed by the
 * messages a volume thread would post: objects to process, objects processed
 * and the slider.
 *
 *   kqzrcshot OUTPUT_DIR
 */
#include "rcwindow.h"
#include "shot.h"

#include "kqz/dos_proc.h"

#include <cstdio>
#include <string>
#include <thread>

using namespace kqz::rc;

int main(int argc, char **argv)
{
    std::string out;
    if (!kqz::win::shot::OutputDir(argc, argv, "kqzrcshot", out))
        return 2;
    const HMODULE res = kqz::win::shot::LoadResources("KQZOLBRS");
    if (!res)
        return 1;
    SetProgressResources(res);
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, LbsRecoveryProgressDlgProc, res, kProgressDialog, nullptr);
    if (!dlg)
        return 1;
    WinShowWindow(dlg, TRUE);
    bool ok = false;
    std::thread feeder([&] {
        WindowProgress progress(dlg);
        progress.AddToProcess(1250);
        for (int i = 0; i < 517; ++i)
            progress.OneProcessed();
        progress.Percent(41);
        if (HWND shown = kqz::win::shot::WaitVisible(kProgressDialog)) {
            DosSleep(300); // the posted counts are shown before the shot
            ok = kqz::win::shot::Shoot(shown, out + "/kqzolbrc-dialog-5000.png");
        }
        progress.Close();
    });
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    feeder.join();
    WinDestroyWindow(dlg);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return ok ? 0 : 1;
}
