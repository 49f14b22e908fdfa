/*
 * Renders the migration program's dialog 2230, with a database name typed, to
 * OUTPUT_DIR/kqzoinfx-dialog-2230.png (scripts/screenshot runs it on a virtual
 * display). It carries the program's resources, as the program does.
 *
 *   kqzoinfxshot OUTPUT_DIR
 */
#include <cstdio>
#include <string>
#include <thread>

#include "dialog.h"
#include "shot.h"

int main(int argc, char **argv)
{
    std::string out;
    if (!kqz::win::shot::OutputDir(argc, argv, "kqzoinfxshot", out))
        return 2;
    std::thread t([] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        std::string name;
        kqz::infx::Direction direction;
        kqz::infx::AskDatabase(HWND_DESKTOP, name, direction);
        WinDestroyMsgQueue(hmq);
    });
    HWND dlg = kqz::win::shot::WaitVisible(2230);
    bool ok = false;
    if (dlg) {
        WinSetDlgItemText(dlg, 2232, "OBJSRV1");
        ok = kqz::win::shot::Shoot(dlg, out + "/kqzoinfx-dialog-2230.png");
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    }
    t.join();
    return ok ? 0 : 1;
}
