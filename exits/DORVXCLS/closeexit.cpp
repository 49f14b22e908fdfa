// The image-host window exit (module DORVXCLS): a display that is to close
// is closed by the client window behind it, each kind in its own way; the
// host is always told to close the display itself too.
#include "kqzdorvx.h"

#include "kqzsimhost.h"

#include "kqz/win.h"

KQZ_BEGIN_C

KQZAPI ULONG SimOpsCloseWin(HSIMDSP hDisplay, ULONG *pulAction)
{
    ULONG dummy = 0;
    if (!pulAction)
        pulAction = &dummy;
    *pulAction = 0;
    HWND frame = 0;
    const ULONG rc = kqz::simhost::DspQueryWin(hDisplay, SIMDSP_ATTR_FRAME, &frame);
    if (rc == 0) {
        const kqz::dorvx::Host host = kqz::dorvx::HostOf(frame);
        switch (host.ulKind) {
        case VW_HOST_SCAN: WinPostMsg(host.hwndOwner, WM_SCAN_CLOSE, MPFROMLONG(1), MPVOID); break;
        case VW_HOST_VIEW: WinPostMsg(kqz::dorvx::TwoUp(host.hwndOwner), WM_DM_CLOSE, MPVOID, MPVOID); break;
        case VW_HOST_OTHER: WinPostMsg(host.hwndOwner, WM_QUIT, MPVOID, MPVOID); break;
        default: break;
        }
    }
    *pulAction = DORVX_CLOSE_ACTION;
    return rc;
}

KQZ_END_C
