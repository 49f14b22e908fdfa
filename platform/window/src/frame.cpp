/*
 * Standard frames: a top-level frame with its system menu and a client
 * window of the caller's class that fills it and follows its size.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "services.h"
#include "winimpl.h"

namespace kqz::win {
namespace {

MRESULT StdFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_SIZE) {
        FormatFrame(hwnd); // the menu bar, a title row while there are extra controls, the client
        return nullptr;
    }
    if (MRESULT r; DefaultFrameMsg(hwnd, msg, mp1, mp2, &r))
        return r;
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG *pflCreateFlags, const char *pszClientClass,
                        const char *pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources, HWND *phwndClient)
{
    ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
    LONG cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) / 2, cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN) / 2;
    HWND frame = WinCreateWindow(hwndParent, WC_FRAME, pszTitle, (flStyle & ~WS_VISIBLE) | (fcf & 0xffff), cx / 2,
                                 cy / 2, cx, cy, 0, HWND_TOP, idResources, nullptr, nullptr);
    if (!frame)
        return 0;
    WinSubclassWindow(frame, StdFrameProc);
    {
        auto lk = Lock();
        if (Window *w = Find(frame))
            w->hitTest = false; // the layer's own procedure answers no hit test
    }
    if (fcf & FCF_SYSMENU)
        CreateSystemMenu(frame);
    HWND client = 0;
    // A preset class (a container, a list box...) may fill the frame as well as one of the program's.
    if (pszClientClass && (IsPresetClassId(pszClientClass) || *pszClientClass)) {
        client = WinCreateWindow(frame, pszClientClass, "", flClientStyle | WS_VISIBLE, 0, 0, cx, cy, frame,
                                 HWND_BOTTOM, FID_CLIENT, nullptr, nullptr);
        if (!client) {
            WinDestroyWindow(frame);
            return 0;
        }
    }
    if (phwndClient)
        *phwndClient = client;
    if (fcf & FCF_MENU)
        WinLoadMenu(frame, hmod, idResources);
    if (fcf & FCF_ACCELTABLE)
        WinSetAccelTable(0, WinLoadAccelTable(0, hmod, idResources), frame);
    if (fcf & FCF_ICON) {
        // The frame keeps a picture of its own: the pointer is not needed afterwards.
        if (HPOINTER icon = WinLoadPointer(HWND_DESKTOP, hmod, idResources)) {
            WinSendMsg(frame, WM_SETICON, MPFROMLONG(icon), MPVOID);
            WinDestroyPointer(icon);
        }
    }
    if (fcf & FCF_TASKLIST) {
        SWCNTRL sw{};
        sw.hwnd = frame;
        sw.idProcess = static_cast<PID>(getpid());
        sw.uchVisibility = SWL_VISIBLE;
        sw.fbJump = SWL_JUMPABLE;
        snprintf(sw.szSwtitle, sizeof sw.szSwtitle, "%s", pszTitle ? pszTitle : "");
        WinAddSwitchEntry(&sw);
    }
    if (flStyle & WS_VISIBLE)
        WinShowWindow(frame, TRUE);
    return frame;
}

KQZ_END_C
