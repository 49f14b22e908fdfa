// The image-host menu exit (module DORVXMNU): commands of a display's menus
// that the client acts on before, or instead of, the image services.
#include "kqzdorvx.h"

#include "kqzolg.h"
#include "kqzsimhost.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <algorithm>

namespace {

void LoadTitle(HWND hwnd, char (&title)[51])
{
    char fail[64] = {};
    HMODULE res = 0;
    if (DosLoadModule(fail, sizeof fail, "KQZOLGAR", &res) == NO_ERROR)
        WinLoadString(WinQueryAnchorBlock(hwnd), res, DORVX_TITLE_STRING, sizeof title, title);
}

VWPARTSLOT *SlotOf(VIEWDATA *view, ULONG hObject)
{
    const ULONG n = std::min<ULONG>(view->ulLoaded, VW_MAX_PARTS);
    for (ULONG k = 0; k < n; ++k)
        if (view->aSlot[k].hObject == hObject)
            return &view->aSlot[k];
    return nullptr;
}

// Removing the current page: the document's only page takes the document
// with it (asked first, and only with the right to delete), and the display
// must not remove the page itself; any other page marks its part for the
// save and the display removes it.
ULONG RemovePage(VIEWDATA *view, HWND hwndOwner, ULONG hPart, const char *title, ULONG *pfGoOn)
{
    ULONG pages = 0;
    ULONG rc = kqz::simhost::WsQueryObj(view->hWorkingSet, SIMWS_Q_PAGES, &pages);
    if (rc == 0 && pages == 1) {
        if (view->fMayDelete == 1) {
            const USHORT answer =
                MsgDisplayMsg(hwndOwner, 0, 0, title, DORVX_MSG_DELETE_DOC,
                              MB_YESNO | MB_INFORMATION | MB_HELP | MB_MOVEABLE, DORVX_MSG_DELETE_DOC, nullptr);
            if (answer == MBID_YES) {
                WinPostMsg(kqz::dorvx::TwoUp(hwndOwner), WM_DM_DELETE, MPVOID, MPVOID);
                view->fChanged = 1;
            }
        } else {
            MsgDisplayMsg(hwndOwner, 0, 0, title, DORVX_MSG_NO_DELETE, MB_OK | MB_INFORMATION | MB_HELP | MB_MOVEABLE,
                          DORVX_MSG_NO_DELETE, nullptr);
        }
        *pfGoOn = 0;
        return rc;
    }
    ULONG partPages = 0;
    rc = kqz::simhost::WsQueryObj(hPart, SIMWS_Q_PAGES, &partPages);
    if (rc == 0) {
        if (VWPARTSLOT *slot = SlotOf(view, hPart)) {
            if (partPages == 1)
                slot->fDelete = 1;
            else
                slot->fChanged = 1;
        }
    }
    *pfGoOn = 1;
    view->fChanged = 1;
    return rc;
}

} // namespace

KQZ_BEGIN_C

KQZAPI ULONG SimOpsInvokeMenu(HSIMDSP hDisplay, ULONG, ULONG ulCommand, ULONG *pfGoOn)
{
    ULONG dummy = 0;
    if (!pfGoOn)
        pfGoOn = &dummy;
    HWND frame = 0;
    if (const ULONG rc = kqz::simhost::DspQueryWin(hDisplay, SIMDSP_ATTR_FRAME, &frame); rc != 0)
        return rc;
    const kqz::dorvx::Host host = kqz::dorvx::HostOf(frame);
    switch (host.ulKind) {
    case VW_HOST_SCAN:
        WinSendMsg(host.hwndOwner, WM_SCAN_MENU_COMMAND, MPFROMLONG(ulCommand), MPVOID);
        *pfGoOn = 1;
        return 0;
    case VW_HOST_VIEW: break;
    default: return 0;
    }
    auto *view = static_cast<VIEWDATA *>(host.pRecord);
    char title[51] = {};
    LoadTitle(host.hwndOwner, title);
    ULONG shown = 0, part = 0;
    ULONG rc = kqz::simhost::DspQueryWin(hDisplay, SIMDSP_ATTR_CURRENT, &shown);
    if (const ULONG r = kqz::simhost::WsQueryObj(shown, SIMWS_Q_PARENT, &part); r != 0)
        rc = r;
    if (ulCommand == VW_MENU_VIEWTOGGLE) {
        view->ulViewSetting = view->ulViewSetting ? 0 : 1;
    } else if (ulCommand == VW_MENU_REMOVEPAGE) {
        if (const ULONG r = RemovePage(view, host.hwndOwner, part, title, pfGoOn); r != 0)
            rc = r;
    } else if (view->ulAboutItem != 0 && ulCommand == view->ulAboutItem) {
        DisplayLogo(view->hwndClient, 1);
        *pfGoOn = 1;
    }
    return rc;
}

KQZ_END_C
