// A text-exit module for the walk, put in KQZOBIDI's place: every text is
// written and read back reversed, so a text that reaches a window without
// the exits shows the right way round.
#include "kqzobidi.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::string Reversed(const char *s)
{
    std::string t = s ? s : "";
    std::reverse(t.begin(), t.end());
    return t;
}

LONG ReverseInPlace(char *buf, LONG n)
{
    if (buf && n > 0)
        std::reverse(buf, buf + n);
    return n;
}

} // namespace

LONG Qx3ExitQueryWindowText(HWND hwnd, LONG cchBufferMax, char *pchBuffer)
{
    return ReverseInPlace(pchBuffer, WinQueryWindowText(hwnd, cchBufferMax, pchBuffer));
}

BOOL Qx3ExitSetWindowText(HWND hwnd, const char *pszText)
{
    return WinSetWindowText(hwnd, Reversed(pszText).c_str());
}

LONG Qx3ExitQueryWindowTextLength(HWND hwnd)
{
    return WinQueryWindowTextLength(hwnd);
}

BOOL Qx3ExitSetDlgItemText(HWND hwndDlg, ULONG idItem, const char *pszText)
{
    return WinSetDlgItemText(hwndDlg, idItem, Reversed(pszText).c_str());
}

ULONG Qx3ExitQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char *pchBuffer)
{
    const ULONG n = WinQueryDlgItemText(hwndDlg, idItem, cchBufferMax, pchBuffer);
    ReverseInPlace(pchBuffer, static_cast<LONG>(n));
    return n;
}

LONG Qx3ExitQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem)
{
    return WinQueryWindowTextLength(WinWindowFromID(hwndDlg, idItem));
}

MRESULT Qx3ExitSetMenuItemText(HWND hwndMenu, ULONG idItem, const char *pszText)
{
    const std::string t = Reversed(pszText);
    return WinSendMsg(hwndMenu, MM_SETITEMTEXT, MPFROMLONG(idItem), MPFROMP(t.c_str()));
}
