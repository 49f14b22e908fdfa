// What the storage-management windows share of their menus, help and placement.
#include "sasms.h"

#include "kqz/win.h"

namespace kqz::sa {

void SASmsEnableItem(HWND menu, ULONG id, bool on)
{
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_DISABLED, on ? 0 : MIA_DISABLED));
}

bool SASmsDeleteItem(HWND menu, ULONG id, bool deep)
{
    MENUITEM mi{};
    if (!menu || !SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, deep), MPFROMP(&mi))))
        return false;
    WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(id, deep), MPVOID);
    return true;
}

HWND SASmsSubmenuOf(HWND menu, ULONG id)
{
    MENUITEM mi{};
    if (!menu || !SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&mi))))
        return 0;
    return mi.hwndSubMenu;
}

void SASmsHelp(ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (g.help)
        WinSendMsg(g.help, msg, mp1, mp2);
}

// The frame where its layout slot keeps it, else beside the administration main window.
void SASmsPlaceFrame(HWND frame, size_t slotIndex)
{
    const WindowSlot &slot = g.layout[slotIndex];
    Rect place;
    if (slot.Used()) {
        place = KeepTitleBarOnScreen(g.screen, {slot.x, slot.y, slot.cx, slot.cy}, g.decor);
    } else {
        SWP swp{};
        WinQueryWindowPos(gSms.frame && gSms.frame != frame ? gSms.frame : g.frame, &swp);
        const Rect beside{swp.x, swp.y, swp.cx, swp.cy};
        place = PlaceBesideRecord(g.screen, &beside, Rect{}, g.decor);
    }
    WinSetWindowPos(frame, HWND_TOP, place.x, place.y, place.cx, place.cy,
                    SWP_SIZE | SWP_MOVE | SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);
    if (slot.Used() && (slot.flags & kSlotMaximized))
        WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_MAXIMIZE);
}

void SASmsPopup(HWND h, HWND cnr, SaCnrRecord *rec, HWND menuRecord, HWND menuBackground)
{
    POINTL pt{};
    WinQueryPointerPos(HWND_DESKTOP, &pt);
    WinMapWindowPoints(HWND_DESKTOP, h, &pt, 1);
    if (rec)
        WinSendMsg(cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_SELECTED));
    if (const HWND menu = rec ? menuRecord : menuBackground)
        WinPopupMenu(h, h, menu, pt.x, pt.y, 0, 0);
}

void SASmsHelpCommand(HWND h, ULONG cmd)
{
    constexpr ULONG kHelpIndex = 128, kHelpContents = 143, kGeneralHelp = 129, kUsingHelp = 130, kKeysHelp = 131,
                    kProductInfo = 134, kKeysPanel = 30000;
    switch (cmd) {
    case kHelpIndex: SASmsHelp(HM_HELP_INDEX); return;
    case kHelpContents: SASmsHelp(HM_HELP_CONTENTS); return;
    case kGeneralHelp: SASmsHelp(HM_EXT_HELP); return;
    case kUsingHelp: SASmsHelp(HM_DISPLAY_HELP, MPFROMLONG(0), MPFROMSHORT(HM_RESOURCEID)); return;
    case kKeysHelp: SASmsHelp(HM_DISPLAY_HELP, MPFROMLONG(kKeysPanel), MPFROMSHORT(HM_RESOURCEID)); return;
    case kProductInfo: SAShowLogo(h, true); return;
    default: return;
    }
}

bool SASmsCommonMessage(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2, HWND cnr, HWND frame, ULONG helpPanel,
                        MRESULT *result)
{
    *result = MRFROMLONG(0);
    switch (msg) {
    case WM_CONTEXTMENU:
        // From the keyboard: the selected record's menu, as if the container asked.
        if (SHORT1FROMMP(mp1) == 0 && SHORT2FROMMP(mp1) == 0)
            if (SaCnrRecord *rec = SANextSelected(cnr, nullptr))
                WinPostMsg(h, WM_CONTROL, MPFROM2SHORT(kSmsCnr, CN_CONTEXTMENU), MPFROMP(rec));
        *result = MRFROMLONG(TRUE);
        return true;
    case HM_EXT_HELP_UNDEFINED:
        SASmsHelp(HM_DISPLAY_HELP, MPFROMLONG(helpPanel), MPFROMSHORT(HM_RESOURCEID));
        return true;
    case WM_ACTIVATE:
        SASmsHelp(HM_SET_ACTIVE_WINDOW, MPFROMHWND(SHORT1FROMMP(mp1) ? frame : 0), MPFROMHWND(0));
        return true;
    case WM_SIZE:
        if (cnr)
            WinSetWindowPos(cnr, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
        return true;
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == kSmsCnr && SHORT2FROMMP(mp1) == CN_HELP) {
            SASmsHelp(HM_DISPLAY_HELP, MPFROMLONG(helpPanel), MPFROMSHORT(HM_RESOURCEID));
            return true;
        }
        return false;
    default: return false;
    }
}

} // namespace kqz::sa
