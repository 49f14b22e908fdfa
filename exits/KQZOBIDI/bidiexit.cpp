// The default text exits pass every text through as the window layer does.
#include "kqzobidi.h"

#include "kqz/win.h"

LONG Qx3ExitQueryWindowText(HWND hwnd, LONG cchBufferMax, char *pchBuffer)
{
    return WinQueryWindowText(hwnd, cchBufferMax, pchBuffer);
}

BOOL Qx3ExitSetWindowText(HWND hwnd, const char *pszText)
{
    return WinSetWindowText(hwnd, pszText);
}

LONG Qx3ExitQueryWindowTextLength(HWND hwnd)
{
    return WinQueryWindowTextLength(hwnd);
}

BOOL Qx3ExitSetDlgItemText(HWND hwndDlg, ULONG idItem, const char *pszText)
{
    return WinSetDlgItemText(hwndDlg, idItem, pszText);
}

ULONG Qx3ExitQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char *pchBuffer)
{
    return WinQueryDlgItemText(hwndDlg, idItem, cchBufferMax, pchBuffer);
}

LONG Qx3ExitQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem)
{
    // The layer has no call of its own for this: the item's window text is what it measures.
    return WinQueryWindowTextLength(WinWindowFromID(hwndDlg, idItem));
}

MRESULT Qx3ExitSetMenuItemText(HWND hwndMenu, ULONG idItem, const char *pszText)
{
    return WinSendMsg(hwndMenu, MM_SETITEMTEXT, MPFROMLONG(idItem), MPFROMP(pszText));
}
