// The other process of the cross-process tests. "open HWND ITEM" asks the
// library object window HWND of another process to open ITEM and prints the
// result code and item id it hears; "window" makes a window, prints its
// handle and ends without destroying it.
#include "kqzolw.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr ULONG kOpened = WM_USER + 101;
ULONG heard = 0, code = 0;

MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kOpened) {
        code = LONGFROMMP(mp1);
        heard = LONGFROMMP(mp2);
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    HAB hab = WinInitialize(0);
    WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, "LowPeer", Proc, 0, 0);
    HWND me = WinCreateWindow(HWND_OBJECT, "LowPeer", "", 0, 0, 0, 0, 0, 0, HWND_TOP, 0, nullptr, nullptr);
    if (std::strcmp(argv[1], "window") == 0) {
        std::printf("%u\n", me);
        std::fflush(stdout);
        _exit(0);
    }
    if (argc < 4)
        return 2;
    const HWND low = static_cast<HWND>(std::strtoul(argv[2], nullptr, 10));
    LOWITEM item{LOWITEM_STRUCT, 0, LOW_OBJ_DOCUMENT, {}};
    std::memcpy(item.uid, argv[3], UID_LENGTH);
    RCSTRUCT rc{};
    const ULONG r = Qx3LibObjOpenObject(nullptr, me, low, &item, LOW_OPT_UPDATE, 0, 0, 0, 0, 0, 0, kOpened, &rc);
    if (r != 0) {
        std::printf("%u\n", r);
        return 1;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    QMSG q{};
    while (!heard && std::chrono::steady_clock::now() < until) {
        if (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        else
            DosSleep(5);
    }
    if (!heard)
        return 3;
    RCSTRUCT out{};
    if (Qx3LibObjTakeResult(heard, &out) != 0)
        return 4;
    std::printf("%u %.*s\n", out.ulRC, static_cast<int>(UID_LENGTH), reinterpret_cast<const char *>(out.ulParam2));
    return out.ulRC == code ? 0 : 5;
}
