/*
 * Renders the contents pane's filters dialog to a PNG file in OUTPUT_DIR, as a
 * person sees it over a work basket that leaves suspended items out
 * (client-filters.png). The columns and the sort dialog are pictured over the
 * customer's folder by the folder walk. scripts/screenshot runs it on a
 * virtual display.
 *
 *   kqzprofdlgshot OUTPUT_DIR
 */
#include "kqzotcdlg.h"
#include "shot.h"

#include <string>
#include <thread>

namespace {

using namespace kqz::otc;

void Press(HWND dlg, ULONG button)
{
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(button), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

} // namespace

int main(int argc, char **argv)
{
    std::string out;
    if (!kqz::win::shot::OutputDir(argc, argv, "kqzprofdlgshot", out))
        return 2;
    unsetenv("KQZBOXANSWERS"); // the dialogs wait for the shots
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ULONG fl = FCF_TITLEBAR;
    HWND owner = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, nullptr, "Document Imaging Client", 0, 0, 0, nullptr);
    bool ok = true;
    std::thread person([&] {
        using namespace kqz::win::shot;
        if (HWND dlg = WaitVisible(16609)) {
            ok = Shoot(dlg, out + "/client-filters.png") && ok;
            Press(dlg, 16619);
        } else {
            ok = false;
        }
    });
    uint16_t filters = 0x7F; // every item but the suspended ones
    ok = FiltersDialog(owner, filters, nullptr) == 0 && ok;
    person.join();
    WinDestroyWindow(owner);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return ok ? 0 : 1;
}
