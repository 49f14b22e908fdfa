// A library object window inside the window program, for the tests of its close: loaded
// as a user exit (KQZEXITS), the one way a test puts code of its own into that process,
// it shows on a thread of its own a frame whose client has the class of library object
// windows. KQZTESTLOW says how it meets a close: "stays" lets the close go on and stays
// shown, as a window whose work does not end; "later" answers that it closes later, then
// goes and sends the close to the main window again, as such a window does once its work
// is done.
#include "kqzapi.h"

#include "kqz/win.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

constexpr ULONG kGo = WM_USER + 1;
HWND asking = 0; // the main window that asked it to close

bool Later()
{
    const char *mode = std::getenv("KQZTESTLOW");
    return mode && std::strcmp(mode, "later") == 0;
}

MRESULT LowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CLOSE) {
        if (!Later())
            return MRFROMLONG(0);
        asking = HWNDFROMMP(mp2);
        WinPostMsg(hwnd, kGo, MPVOID, MPVOID);
        return MRFROMLONG(1);
    }
    if (msg == kGo) {
        WinDestroyWindow(WinQueryWindow(hwnd, QW_PARENT));
        if (asking)
            WinPostMsg(asking, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void Show()
{
    // Its own windows wait until the program's loading of it is over.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "PLIX_LOW", LowProc, 0, 0);
    ULONG fl = FCF_TITLEBAR;
    HWND client = 0;
    WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "PLIX_LOW", "Library object", 0, 0, 1, &client);
    QMSG q{};
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    WinDestroyMsgQueue(hmq);
}

[[maybe_unused]] const bool shown = [] {
    std::thread(Show).detach();
    return true;
}();

} // namespace

KQZ_BEGIN_C

KQZAPI ULONG lowexit(SIMSESSION *, ULONG, RCSTRUCT *)
{
    return 0;
}

KQZ_END_C
