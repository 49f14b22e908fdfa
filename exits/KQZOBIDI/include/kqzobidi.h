/*
 * The text exits of the administration programs: every text they read from
 * or write to a window, a dialog item or a menu item goes through these
 * entries, so that a module of the same name put in place of KQZOBIDI can
 * transform every text the user sees or types. Each default does exactly
 * what the window layer's call of the same purpose does, with the same
 * arguments and result.
 */
#ifndef KQZ_OBIDI_H
#define KQZ_OBIDI_H

#include "kqz/win.h"

KQZ_BEGIN_C

#define OBIDI_MODULE "KQZOBIDI"

typedef LONG(QX3EXITQUERYWINDOWTEXT)(HWND hwnd, LONG cchBufferMax, char *pchBuffer);
typedef BOOL(QX3EXITSETWINDOWTEXT)(HWND hwnd, const char *pszText);
typedef LONG(QX3EXITQUERYWINDOWTEXTLENGTH)(HWND hwnd);
typedef BOOL(QX3EXITSETDLGITEMTEXT)(HWND hwndDlg, ULONG idItem, const char *pszText);
typedef ULONG(QX3EXITQUERYDLGITEMTEXT)(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char *pchBuffer);
typedef LONG(QX3EXITQUERYDLGITEMTEXTLENGTH)(HWND hwndDlg, ULONG idItem);
typedef MRESULT(QX3EXITSETMENUITEMTEXT)(HWND hwndMenu, ULONG idItem, const char *pszText);

KQZAPI LONG Qx3ExitQueryWindowText(HWND hwnd, LONG cchBufferMax, char *pchBuffer);
KQZAPI BOOL Qx3ExitSetWindowText(HWND hwnd, const char *pszText);
KQZAPI LONG Qx3ExitQueryWindowTextLength(HWND hwnd);
KQZAPI BOOL Qx3ExitSetDlgItemText(HWND hwndDlg, ULONG idItem, const char *pszText);
KQZAPI ULONG Qx3ExitQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char *pchBuffer);
KQZAPI LONG Qx3ExitQueryDlgItemTextLength(HWND hwndDlg, ULONG idItem);
KQZAPI MRESULT Qx3ExitSetMenuItemText(HWND hwndMenu, ULONG idItem, const char *pszText);

KQZ_END_C

#endif
