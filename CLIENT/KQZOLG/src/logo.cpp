// The product logo of the client windows: dialog 2501 of KQZOLGAR with the
// logo picture and up to twelve lines of text. The start-up logo closes by
// itself after the profile's LogoDisplayTime; the product information waits
// for the user.
#include "lgint.h"

#include "kqzautrace.h"

#include <algorithm>

namespace kqz::lg {
namespace {

constexpr ULONG kDialog = 2501;
constexpr ULONG kPicture = 2503;
constexpr ULONG kBitmap = 2503;
constexpr ULONG kExtraLine = 25042;
constexpr ULONG kExtraLineString = 25085;
constexpr ULONG kOk = 25040;
constexpr ULONG kTitleString = 25089;
constexpr ULONG kFirstLineString = 25073;
constexpr USHORT kLines = 12;
// Line 1 is control 25039, line 12 control 25028.
constexpr ULONG LineControl(USHORT line)
{
    return 25040 - line;
}
constexpr size_t kLineChars = 69;
constexpr const char *kClass = "OKVLogoClass";

// The logo parameter record, the dialog's creation parameter.
struct LOGOSTRUCT {
    HWND owner;
    HMODULE module;
    SHORT displayTime; // ms; 0 no logo; negative: until dismissed
    LONG textColor;
    USHORT lineCount;
    USHORT lineIds[kLines];
    USHORT titleId;
    ULONG untilDismissed;
};

// Per process, for as long as the module is loaded.
bool classRegistered = false;
USHORT timerCounter = 0;
USHORT timerId = 0;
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
        POINTL at{r.xLeft, r.yBottom};
        WinDrawBitmap(hps, logoBitmap, nullptr, &at, 1, 0, DBM_NORMAL);
    }
    WinEndPaint(hps);
    return nullptr;
}

LONG YOf(HWND dlg, ULONG id)
{
    SWP swp{};
    WinQueryWindowPos(WinWindowFromID(dlg, id), &swp);
    return swp.y;
}

void MoveDown(HWND dlg, ULONG id, LONG delta)
{
    HWND ctl = WinWindowFromID(dlg, id);
    SWP swp{};
    if (ctl && WinQueryWindowPos(ctl, &swp))
        WinSetWindowPos(ctl, 0, swp.x, swp.y - delta, 0, 0, SWP_MOVE);
}

void InitLogo(HWND hwnd, const LOGOSTRUCT *p)
{
    const USHORT n = p->lineCount;
    const LONG delta =
        YOf(hwnd, LineControl(kLines)) - ((n >= 1 && n <= kLines) ? YOf(hwnd, LineControl(n)) : YOf(hwnd, kOk));
    SWP dlg{};
    WinQueryWindowPos(hwnd, &dlg);
    WinSetWindowPos(hwnd, 0, dlg.x, dlg.y, dlg.cx, dlg.cy - delta, SWP_SIZE);
    MoveDown(hwnd, kPicture, delta);
    SWP pic{};
    if (HWND picture = WinWindowFromID(hwnd, kPicture); picture && WinQueryWindowPos(picture, &pic))
        logoBitmap = GpiLoadBitmap(0, p->module, kBitmap, pic.cx, pic.cy);
    CenterDialog(HWND_DESKTOP, hwnd, TRUE);
    for (USHORT line = n + 1; line <= kLines; ++line)
        WinShowWindow(WinWindowFromID(hwnd, LineControl(line)), FALSE);
    HAB hab = WinQueryAnchorBlock(hwnd);
    char text[kLineChars + 1];
    for (USHORT line = std::min(n, kLines); line >= 1; --line) {
        HWND ctl = WinWindowFromID(hwnd, LineControl(line));
        LONG color = p->textColor;
        WinSetPresParam(ctl, PP_FOREGROUNDCOLORINDEX, sizeof color, &color);
        text[0] = '\0';
        WinLoadString(hab, p->module, p->lineIds[line - 1], sizeof text, text);
        WinSetWindowText(ctl, text);
    }
    text[0] = '\0';
    WinLoadString(hab, p->module, kExtraLineString, sizeof text, text);
    WinSetDlgItemText(hwnd, kExtraLine, text);
    MoveDown(hwnd, kExtraLine, delta);
    char title[80] = {};
    WinLoadString(hab, p->module, p->titleId, sizeof title, title);
    WinSetWindowText(hwnd, title);
    if (p->displayTime > 0) {
        timerId = ++timerCounter;
        WinStartTimer(hab, hwnd, timerId, static_cast<ULONG>(p->displayTime));
    }
}

void EndLogo(HWND hwnd, ULONG result)
{
    if (logoBitmap) {
        GpiDeleteBitMap(logoBitmap);
        logoBitmap = 0;
    }
    WinDismissDlg(hwnd, result);
}

MRESULT LogoDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: InitLogo(hwnd, static_cast<const LOGOSTRUCT *>(PVOIDFROMMP(mp2))); return MRFROMLONG(FALSE);
    case WM_TIMER:
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, SHORT1FROMMP(mp1));
        WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kOk), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
        return nullptr;
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(kOk), MPFROM2SHORT(CMDSRC_OTHER, FALSE)); return nullptr;
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kOk || SHORT1FROMMP(mp1) == DID_CANCEL)
            EndLogo(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

void ShowLogoDialog(LOGOSTRUCT &p)
{
    if (p.textColor == 0)
        p.textColor = CLR_BLACK;
    LONG time = p.untilDismissed ? -1 : PrfQueryProfileInt(HINI_USERPROFILE, "VO_VavirazEvavo", "LogoDisplayTime", -1);
    p.displayTime = static_cast<SHORT>(std::clamp<LONG>(time, -1, 32767));
    if (p.displayTime == 0)
        return;
    HAB hab = WinInitialize(0);
    if (!classRegistered)
        classRegistered = WinRegisterClass(hab, kClass, LogoPictureProc, CS_SIZEREDRAW, 0);
    (void)WinDlgBox(HWND_DESKTOP, p.owner, LogoDlgProc, p.module, kDialog, &p);
}

} // namespace
} // namespace kqz::lg

KQZ_BEGIN_C

void DisplayLogo(HWND hwndOwner, ULONG fUntilDismissed)
{
    using namespace kqz::lg;
    DA_TRACE_ENTER("DisplayLogo");
    (void)LoadResourceModule(); // a failure only means the logo does not appear
    LOGOSTRUCT p{};
    p.owner = hwndOwner;
    p.module = ResourceModule();
    p.lineCount = kLines;
    for (USHORT i = 0; i < kLines; ++i)
        p.lineIds[i] = static_cast<USHORT>(kFirstLineString + i);
    p.titleId = kTitleString;
    p.textColor = CLR_BLACK;
    p.untilDismissed = fUntilDismissed;
    ShowLogoDialog(p);
    DA_TRACE_EXIT("DisplayLogo");
}

KQZ_END_C
