/*
 * Standard frames: a top-level frame with its system menu and a client
 * window of the caller's class that fills it and follows its size.
 */
#include <algorithm>

#include "winimpl.h"

using namespace kqz::win;

namespace {

MRESULT StdFrameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_SIZE) {
        LONG bar = WinWindowFromID(hwnd, FID_MENU) ? kMenuBarHeight : 0;
        if (HWND client = WinWindowFromID(hwnd, FID_CLIENT))
            WinSetWindowPos(client, 0, 0, 0, SHORT1FROMMP(mp2), std::max<LONG>(SHORT2FROMMP(mp2) - bar, 0),
                            SWP_MOVE | SWP_SIZE);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

}  // namespace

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
    if (fcf & FCF_SYSMENU)
        CreateSystemMenu(frame);
    HWND client = 0;
    if (pszClientClass && *pszClientClass) {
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
    if (flStyle & WS_VISIBLE)
        WinShowWindow(frame, TRUE);
    return frame;
}

KQZ_END_C
