/*
 * The logo window of a server: a modal dialog with the logo picture, twelve
 * lines of product information and an OK button, all from the module's own
 * resources. It closes by itself after the profile's display time, or stays
 * until dismissed when asked from the product-information command.
 *
 * One design for both servers; KQZ_LOGO_OBJECT_SERVER selects the object
 * server's module (KQZOLBLO), whose window keeps its close entry, is centred,
 * and reports how it ended.
 */
#include <cstring>
#include <initializer_list>

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#ifdef KQZ_LOGO_OBJECT_SERVER
#define LOGO_MODULE        "KQZOLBLO"
#define LOGO_ENTRY         LbsDisplayLogo
#define LOGO_TIMER_COMMAND 1
#define LOGO_CANCEL_RESULT 0
#else
#define LOGO_MODULE        "KQZOLLLO"
#define LOGO_ENTRY         LLsDisplayLogo
#define LOGO_TIMER_COMMAND 2
#define LOGO_CANCEL_RESULT 1
#endif

namespace {

constexpr ULONG kDialog = 112;
constexpr ULONG kPicture = 114;
constexpr ULONG kBitmap = 114;
constexpr ULONG kSmallText = 113;
constexpr ULONG kFirstLineControl = 111; // the top line; the others count down
constexpr int kLines = 12;
constexpr LONG kMaxLine = 70;

// The logo parameter block: the dialog's creation data.
struct LogoParms {
    HWND owner;
    HMODULE module;
    SHORT displayTime; // ms; -1 until dismissed; 0 no window
    LONG textColor;
    USHORT lineCount;
    USHORT stringIds[13];
    ULONG stay;
};

// Live as long as the module stays loaded in the process.
bool classRegistered = false;
ULONG timerCounter = 0;
ULONG timerId = 0;
HBITMAP logoBitmap = 0;

MRESULT LogoPictureProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_PAINT)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, &r);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, CLR_WHITE);
    if (logoBitmap) {
        POINTL at{0, 0};
        WinDrawBitmap(hps, logoBitmap, nullptr, &at, CLR_BLUE, CLR_BACKGROUND, DBM_NORMAL);
    }
    WinEndPaint(hps);
    return nullptr;
}

void DeleteMenuItem(HWND menu, USHORT id)
{
    WinSendMsg(menu, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), MPVOID);
}

#ifndef KQZ_LOGO_OBJECT_SERVER
// Leaves only the usable entries of the system menu, without close.
void CleanSystemMenu(HWND dlg)
{
    HWND sys = WinWindowFromID(dlg, FID_SYSMENU);
    if (!sys)
        return;
    DeleteMenuItem(sys, SC_CLOSE);
    MENUITEM mi;
    USHORT first = SHORT1FROMMR(WinSendMsg(sys, MM_ITEMIDFROMPOSITION, MPFROMSHORT(0), MPVOID));
    if (!WinSendMsg(sys, MM_QUERYITEM, MPFROM2SHORT(first, FALSE), MPFROMP(&mi)) || !mi.hwndSubMenu)
        return;
    HWND sub = mi.hwndSubMenu;
    LONG count = static_cast<LONG>(LONGFROMMR(WinSendMsg(sub, MM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    for (LONG pos = count - 1; pos >= 0; --pos) {
        USHORT id = SHORT1FROMMR(WinSendMsg(sub, MM_ITEMIDFROMPOSITION, MPFROMSHORT(pos), MPVOID));
        if (!WinSendMsg(sub, MM_QUERYITEM, MPFROM2SHORT(id, FALSE), MPFROMP(&mi)))
            continue;
        if ((mi.afAttribute & MIA_DISABLED) || (mi.afStyle & MIS_SEPARATOR))
            DeleteMenuItem(sub, id);
    }
}
#endif

void EndLogo(HWND hwnd, ULONG result)
{
    if (logoBitmap) {
        GpiDeleteBitMap(logoBitmap);
        logoBitmap = 0;
    }
    WinDismissDlg(hwnd, result);
}

void InitLogo(HWND hwnd, const LogoParms *p)
{
    HAB hab = WinQueryAnchorBlock(hwnd);
#ifndef KQZ_LOGO_OBJECT_SERVER
    CleanSystemMenu(hwnd);
#endif
    SWP swp;
    HWND picture = WinWindowFromID(hwnd, kPicture);
    if (picture && WinQueryWindowPos(picture, &swp))
        logoBitmap = GpiLoadBitmap(0, p->module, kBitmap, swp.cx, swp.cy);
#ifdef KQZ_LOGO_OBJECT_SERVER
    if (HWND sys = WinWindowFromID(hwnd, FID_SYSMENU))
        for (USHORT id : {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_HIDE})
            DeleteMenuItem(sys, id);
    WinCenterWindow(hwnd);
#endif
    char text[kMaxLine];
    for (int line = p->lineCount - 1; line >= 0; --line) {
        HWND ctl = WinWindowFromID(hwnd, kFirstLineControl - line);
        LONG color = p->textColor;
        WinSetPresParam(ctl, PP_FOREGROUNDCOLORINDEX, sizeof color, &color);
        WinLoadString(hab, p->module, p->stringIds[line], sizeof text, text);
        WinSetWindowText(ctl, text);
    }
    WinLoadString(hab, p->module, kSmallText, sizeof text, text);
    WinSetDlgItemText(hwnd, kSmallText, text);
    WinLoadString(hab, p->module, p->stringIds[kLines], sizeof text, text);
    WinSetWindowText(hwnd, text);
    if (p->displayTime > 0) {
        timerId = ++timerCounter;
        WinStartTimer(hab, hwnd, timerId, static_cast<ULONG>(p->displayTime));
    }
}

MRESULT LogoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: InitLogo(hwnd, static_cast<const LogoParms *>(PVOIDFROMMP(mp2))); return MRFROMLONG(FALSE);
    case WM_TIMER:
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, timerId);
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(LOGO_TIMER_COMMAND), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    case WM_CLOSE:
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, timerId);
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: EndLogo(hwnd, 1); break;
        case DID_CANCEL: EndLogo(hwnd, LOGO_CANCEL_RESULT); break;
        default: break;
        }
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT LOGO_ENTRY(ULONG stay)
{
    HMODULE hmod = 0;
    char failName[260];
    APIRET rc = DosLoadModule(failName, sizeof failName, LOGO_MODULE, &hmod);
    if (rc != NO_ERROR)
        return static_cast<USHORT>(rc);
    LogoParms p{};
    p.owner = HWND_DESKTOP;
    p.module = hmod;
    p.textColor = -1;
    p.lineCount = kLines;
    for (int i = 0; i <= kLines; ++i)
        p.stringIds[i] = static_cast<USHORT>(100 + i);
    p.stay = stay;
    LONG time = stay ? -1 : PrfQueryProfileInt(HINI_PROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1);
    p.displayTime = static_cast<SHORT>(time > 32767 ? 32767 : (time < -1 ? -1 : time));
    if (p.textColor == 0)
        p.textColor = -1;
    ULONG result = 1;
    if (p.displayTime != 0) {
        HAB hab = WinInitialize(0);
        if (!classRegistered)
            classRegistered = WinRegisterClass(hab, "OKVLogoClass", LogoPictureProc, CS_SIZEREDRAW, 0);
        result = WinDlgBox(HWND_DESKTOP, p.owner, LogoDlgProc, hmod, kDialog, &p);
    }
    DosFreeModule(hmod);
#ifdef KQZ_LOGO_OBJECT_SERVER
    // A window that could not be shown is no reason to stop the server.
    return static_cast<USHORT>(result == DID_ERROR ? 1 : result);
#else
    (void)result;
    return 0;
#endif
}

KQZ_END_C
