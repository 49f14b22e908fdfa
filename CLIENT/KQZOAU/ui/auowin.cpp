/*
 * Window, dialog, pointer and help routines of the client base: thin, fixed
 * sequences of window calls that every client dialog shares.
 */
#include "kqzauwin.h"

#include "uicore.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char *kWinSource = "..\\SRC\\auowin.c";
constexpr const char *kHelpSource = "..\\SRC\\auohelp.c";
constexpr size_t kClassMax = 16;
constexpr size_t kHelpTextMax = 64;
constexpr ULONG kMsgListBoxError = 6553;
constexpr ULONG kMsgWindowCall = 6511;
constexpr ULONG kStrNoInserts = 20807;
constexpr ULONG kStrCallFailed = 20827;
constexpr ULONG kStrHelpLibrary = 20922;
constexpr ULONG kStrHelpTitle = 20600;
constexpr USHORT kHelpTable = 1;

std::string ClassOf(HWND h)
{
    char cls[kClassMax] = {};
    WinQueryClassName(h, sizeof cls, cls);
    return cls;
}

bool IsButton(HWND h)
{
    return ClassOf(h) == "#3";
}

bool IsCombo(HWND h)
{
    return ClassOf(h) == "#2";
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> out;
    HENUM e = WinBeginEnumWindows(parent);
    for (HWND h; (h = WinGetNextWindow(e)) != 0;)
        out.push_back(h);
    WinEndEnumWindows(e);
    return out;
}

// Whether focus lies on control or, for a combination box, on a window inside it.
bool HasFocus(HWND control, HWND focus)
{
    if (!control || !focus)
        return false;
    if (focus == control)
        return true;
    if (!IsCombo(control))
        return false;
    for (HWND h = WinQueryWindow(focus, QW_PARENT); h && h != HWND_DESKTOP; h = WinQueryWindow(h, QW_PARENT))
        if (h == control)
            return true;
    return false;
}

constexpr LONG kButtonPadX = 12, kButtonPadY = 8;

// The screen's presentation space and its font's metrics, for as long as it is in scope.
struct ScreenFont {
    ScreenFont() : ps(WinGetScreenPS(HWND_DESKTOP))
    {
        if (ps)
            GpiQueryFontMetrics(ps, sizeof metrics, &metrics);
    }
    ~ScreenFont()
    {
        if (ps)
            WinReleasePS(ps);
    }
    ScreenFont(const ScreenFont &) = delete;
    ScreenFont &operator=(const ScreenFont &) = delete;
    HPS ps;
    FONTMETRICS metrics{};
};

} // namespace

using kqz::au::Traced;

BOOL WinCenterWindow(HWND hwndRef, HWND hwnd, BOOL fShow)
{
    Traced t("WinCenterWindow");
    SWP ref{}, win{};
    if (hwndRef == HWND_DESKTOP) {
        ref.cx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
        ref.cy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    } else {
        WinQueryWindowPos(hwndRef, &ref);
    }
    WinQueryWindowPos(hwnd, &win);
    LONG x = std::max<LONG>(0, (ref.cx - win.cx) / 2);
    LONG y = std::max<LONG>(0, (ref.cy - win.cy) / 2);
    WinSetWindowPos(hwnd, 0, x, y, win.cx, win.cy, SWP_SIZE | SWP_MOVE | SWP_NOREDRAW);
    return WinShowWindow(hwnd, fShow);
}

KQZ_BEGIN_C

MRESULT SetDefaultButton(HWND hwndDlg, USHORT usId)
{
    Traced t("SetDefaultButton");
    HWND wanted = WinWindowFromID(hwndDlg, usId);
    for (HWND h : Children(hwndDlg)) {
        if (!IsButton(h))
            continue;
        ULONG code = LONGFROMMR(WinSendMsg(h, WM_QUERYDLGCODE, MPVOID, MPVOID));
        if (code & DLGC_DEFAULT) {
            if (h != wanted)
                WinSendMsg(h, BM_SETDEFAULT, MPFROMLONG(FALSE), MPVOID);
            break;
        }
    }
    return WinSendMsg(wanted, BM_SETDEFAULT, MPFROMLONG(TRUE), MPVOID);
}

BOOL TabPastDisabledButton(HWND hwndDlg, USHORT usVKey, USHORT fsFlags, USHORT idDisabled, USHORT idTarget,
                           USHORT idBacktabFrom, USHORT idTabFrom)
{
    Traced t("TabPastDisabledButton");
    if ((usVKey != VK_TAB && usVKey != VK_BACKTAB) || (fsFlags & KC_KEYUP))
        return FALSE;
    if (WinIsWindowEnabled(WinWindowFromID(hwndDlg, idDisabled)))
        return FALSE;
    HWND leaves = WinWindowFromID(hwndDlg, usVKey == VK_TAB ? idTabFrom : idBacktabFrom);
    if (!HasFocus(leaves, WinQueryFocus(HWND_DESKTOP)))
        return FALSE;
    WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwndDlg, idTarget));
    SetDefaultButton(hwndDlg, idTarget);
    return TRUE;
}

MRESULT InsertDlgIcon(HWND hwndDlg, USHORT idStatic, LONG lSysPointer)
{
    Traced t("InsertDlgIcon");
    HWND st = WinWindowFromID(hwndDlg, idStatic);
    WinSetWindowULong(st, QWL_STYLE, WinQueryWindowULong(st, QWL_STYLE) | 0x3);
    HPOINTER p = WinQuerySysPointer(HWND_DESKTOP, lSysPointer, FALSE);
    return WinSendMsg(st, SM_SETHANDLE, MPFROMLONG(p), MPVOID);
}

HPOINTER WinSetSysPointer(LONG lSysPointer)
{
    Traced t("WinSetSysPointer");
    HPOINTER before = WinQueryPointer(HWND_DESKTOP);
    WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, lSysPointer, FALSE));
    return before;
}

HPOINTER WinDisplayHourGlass(HPOINTER hptrRestore, BOOL fShow)
{
    Traced t("WinDisplayHourGlass");
    bool noMouse = WinQuerySysValue(HWND_DESKTOP, SV_MOUSEPRESENT) == 0;
    if (fShow) {
        HPOINTER before = WinSetSysPointer(SPTR_WAIT);
        if (noMouse)
            WinShowPointer(HWND_DESKTOP, TRUE);
        return before;
    }
    HPOINTER current = WinQueryPointer(HWND_DESKTOP);
    if (noMouse)
        WinShowPointer(HWND_DESKTOP, FALSE);
    WinSetPointer(HWND_DESKTOP, hptrRestore);
    return current;
}

BOOL DADisplayWaitIconPtr(USHORT usWait)
{
    return WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, usWait == 1 ? SPTR_WAIT : SPTR_ARROW, FALSE));
}

SHORT InsertListBoxItem(HWND hwndListBox, const char *pszText, ULONG hItem, SHORT sPosition)
{
    Traced t("InsertListBoxItem");
    auto r = static_cast<SHORT>(SHORT1FROMMR(
        WinSendMsg(hwndListBox, LM_INSERTITEM, MPFROMSHORT(sPosition), MPFROMP(const_cast<char *>(pszText)))));
    if (r == LIT_ERROR)
        DALogError(kWinSource, __LINE__, kMsgListBoxError, static_cast<ULONG>(-3), kStrNoInserts, nullptr);
    else if (r == LIT_MEMERROR)
        MemAllocError();
    else
        WinSendMsg(hwndListBox, LM_SETITEMHANDLE, MPFROMSHORT(r), MPFROMLONG(hItem));
    return r;
}

BOOL QueryCmboSelection(HWND hwndCombo, char *pszText, USHORT cbText, ULONG *phItem)
{
    Traced t("QueryCmboSelection");
    LONG len = WinQueryWindowTextLength(hwndCombo);
    auto *buf = static_cast<char *>(XPlixAlloc(static_cast<ULONG>(len + 1), nullptr, kWinSource, __LINE__));
    if (!buf)
        return FALSE;
    WinQueryWindowText(hwndCombo, len + 1, buf);
    auto at = static_cast<SHORT>(
        SHORT1FROMMR(WinSendMsg(hwndCombo, LM_SEARCHSTRING, MPFROM2SHORT(0, LIT_FIRST), MPFROMP(buf))));
    BOOL found = at >= 0;
    if (found) {
        if (phItem)
            *phItem = LONGFROMMR(WinSendMsg(hwndCombo, LM_QUERYITEMHANDLE, MPFROMSHORT(at), MPVOID));
        if (pszText)
            kqz::au::CopyText(pszText, cbText, buf);
    }
    XPlixFree(buf, nullptr, kWinSource, __LINE__);
    return found;
}

BOOL QueryPushbuttonSize(const char *pszText, LONG *plWidth, LONG *plHeight)
{
    Traced t("QueryPushbuttonSize");
    ScreenFont font;
    POINTL box[TXTBOX_COUNT] = {};
    const char *text = pszText ? pszText : "";
    GpiQueryTextBox(font.ps, static_cast<LONG>(std::strlen(text)), text, TXTBOX_COUNT, box);
    *plWidth = font.ps ? box[TXTBOX_BOTTOMRIGHT].x + kButtonPadX : 0;
    *plHeight = font.ps ? font.metrics.lMaxBaselineExt + kButtonPadY : 0;
    return TRUE;
}

BOOL QuerySpacingSize(LONG *plHorizontal, LONG *plVertical)
{
    Traced t("QuerySpacingSize");
    ScreenFont font;
    *plHorizontal = font.metrics.lAveCharWidth + font.metrics.lAveCharWidth / 2;
    *plVertical = font.metrics.lMaxBaselineExt / 2;
    return TRUE;
}

SHORT QueryCharacterHeight(void)
{
    Traced t("QueryCharacterHeight");
    ScreenFont font;
    return static_cast<SHORT>(font.metrics.lMaxBaselineExt);
}

BOOL SwitchActiveWindow(HWND hwnd)
{
    Traced t("SwitchActiveWindow");
    HWND parent = WinQueryWindow(hwnd, QW_PARENT);
    for (HWND h : Children(HWND_DESKTOP)) {
        if (h != parent && WinIsWindowVisible(h)) {
            WinSetWindowPos(h, parent, 0, 0, 0, 0, SWP_ZORDER);
            break;
        }
    }
    return TRUE;
}

BOOL CreateHelpInstance(HWND hwnd, ULONG)
{
    Traced t("CreateHelpInstance");
    if (!hwnd)
        return FALSE;
    char library[kHelpTextMax] = {}, title[kHelpTextMax] = {};
    HMODULE res = kqz::au::ResourceModule();
    WinLoadString(0, res, kStrHelpLibrary, sizeof library, library);
    WinLoadString(0, res, kStrHelpTitle, sizeof title, title);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLE_RESOURCE(kHelpTable);
    hi.hmodHelpTableModule = res;
    hi.pszHelpWindowTitle = title;
    hi.fShowPanelId = CMIC_SHOW_PANEL_ID;
    hi.pszHelpLibraryName = library;
    HWND help = WinCreateHelpInstance(WinQueryAnchorBlock(hwnd), &hi);
    if (!help) {
        DALogError(kHelpSource, __LINE__, kMsgWindowCall, 0, kStrCallFailed, "WinCreateHelpInstance",
                   std::to_string(hi.ulReturnCode).c_str(), nullptr);
        return FALSE;
    }
    if (!WinAssociateHelpInstance(help, hwnd)) {
        DALogError(kHelpSource, __LINE__, kMsgWindowCall, 0, kStrCallFailed, "WinAssociateHelpInstance", "0", nullptr);
        WinDestroyHelpInstance(help);
        return FALSE;
    }
    return TRUE;
}

BOOL DestroyHelpInstance(HWND hwnd, ULONG)
{
    Traced t("DestroyHelpInstance");
    if (!hwnd)
        return FALSE;
    HWND help = WinQueryHelpInstance(hwnd);
    if (!help) {
        DALogError(kHelpSource, __LINE__, kMsgWindowCall, 0, kStrCallFailed, "WinQueryHelpInstance", "0", nullptr);
        return FALSE;
    }
    if (!WinDestroyHelpInstance(help)) {
        DALogError(kHelpSource, __LINE__, kMsgWindowCall, 0, kStrCallFailed, "WinDestroyHelpInstance", "0", nullptr);
        return FALSE;
    }
    return TRUE;
}

KQZ_END_C
