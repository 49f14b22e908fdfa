// The dialog helpers of the logon module's dialogs: centring, moving the
// default push button, and Tab to Cancel while the default button is
// disabled.
#include "lgint.h"

namespace kqz::lg {
namespace {

constexpr char kPushButtonClass[] = "#3";
constexpr char kComboBoxClass[] = "#2";

bool IsClass(HWND hwnd, const char *name)
{
    char cls[16] = {};
    WinQueryClassName(hwnd, sizeof cls, cls);
    return std::string_view(cls) == name;
}

} // namespace

void CenterDialog(HWND parent, HWND window, BOOL show)
{
    RECTL p{}, w{};
    WinQueryWindowRect(parent, &p);
    WinQueryWindowRect(window, &w);
    LONG x = ((p.xRight - p.xLeft) - (w.xRight - w.xLeft)) / 2;
    LONG y = ((p.yTop - p.yBottom) - (w.yTop - w.yBottom)) / 2;
    WinSetWindowPos(window, 0, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_MOVE | SWP_NOREDRAW);
    WinShowWindow(window, show);
}

void MakeDefaultButton(HWND dialog, ULONG buttonId)
{
    HWND wanted = WinWindowFromID(dialog, buttonId);
    HENUM e = WinBeginEnumWindows(dialog);
    while (HWND child = WinGetNextWindow(e)) {
        if (!IsClass(child, kPushButtonClass))
            continue;
        const ULONG code = LONGFROMMR(WinSendMsg(child, WM_QUERYDLGCODE, MPVOID, MPVOID));
        if ((code & DLGC_DEFAULT) && child != wanted)
            WinSendMsg(child, BM_SETDEFAULT, MPFROMLONG(FALSE), MPVOID);
    }
    WinEndEnumWindows(e);
    if (wanted)
        WinSendMsg(wanted, BM_SETDEFAULT, MPFROMLONG(TRUE), MPVOID);
}

ULONG TabToCancel(HWND dialog, USHORT vkey, USHORT keyFlags, ULONG defaultId, ULONG cancelId, ULONG firstId,
                  ULONG lastId)
{
    if ((keyFlags & KC_KEYUP) || (vkey != VK_TAB && vkey != VK_BACKTAB))
        return 0;
    if (WinIsWindowEnabled(WinWindowFromID(dialog, defaultId)))
        return 0;
    HWND field = WinWindowFromID(dialog, vkey == VK_TAB ? lastId : firstId);
    HWND focus = WinQueryFocus(HWND_DESKTOP);
    bool at = focus && focus == field;
    if (!at && field && IsClass(field, kComboBoxClass))
        for (HWND up = focus; up && up != dialog && up != HWND_DESKTOP; up = WinQueryWindow(up, QW_PARENT))
            if (up == field)
                at = true;
    if (!at)
        return 0;
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dialog, cancelId));
    MakeDefaultButton(dialog, cancelId);
    return 1;
}

} // namespace kqz::lg
