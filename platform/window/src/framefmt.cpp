/*
 * Frame formatting and dialog codes.
 *
 * A frame lays its controls out by asking its own procedure how many there
 * are (WM_QUERYFRAMECTLCOUNT) and where each goes (WM_FORMATFRAME, one SWP
 * record per control), so that a subclassed frame can fit controls of its
 * own into the title-bar row. The title bar itself is drawn by the desktop;
 * the row a frame's extra controls need is a strip of the title bar's height
 * between the menu bar and the client, shown only while there are any.
 */
#include <algorithm>

#include "services.h"

namespace kqz::win {
namespace {

struct Controls {
    HWND title = 0, menu = 0, client = 0;
    ULONG style = 0;
    LONG cx = 0, cy = 0;
};

Controls FrameControls(HWND frame)
{
    Controls c;
    auto lk = Lock();
    Window *w = Find(frame);
    if (!w)
        return c;
    c.style = w->style;
    c.cx = w->cx;
    c.cy = w->cy;
    for (HWND k : w->children)
        if (Window *kw = Find(k)) {
            if (kw->id == FID_TITLEBAR)
                c.title = k;
            else if (kw->id == FID_MENU && kw->kind == Kind::Menu)
                c.menu = k;
            else if (kw->id == FID_CLIENT)
                c.client = k;
        }
    return c;
}

LONG StandardCount(const Controls &c)
{
    return (c.title ? 1 : 0) + (c.menu ? 1 : 0) + (c.client ? 1 : 0);
}

// The layer's own layout: the menu bar on top, the title row below it while the
// frame has controls beyond the standard ones, the client in the rest.
LONG DefaultFormat(HWND frame, SWP *swp, RECTL *client)
{
    Controls c = FrameControls(frame);
    LONG total = LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, MPVOID, MPVOID));
    LONG row = total > StandardCount(c) ? WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR) : 0;
    LONG top = c.cy;
    LONG n = 0;
    if (c.menu) {
        swp[n++] = SWP{SWP_MOVE | SWP_SIZE, kMenuBarHeight, c.cx, top - kMenuBarHeight, 0, HWND_TOP, c.menu};
        top -= kMenuBarHeight;
    }
    if (c.title) {
        swp[n++] = SWP{SWP_MOVE | SWP_SIZE | (row ? SWP_SHOW : SWP_HIDE), row, c.cx, top - row, 0, HWND_TOP, c.title};
        top -= row;
    }
    top = std::max<LONG>(top, 0);
    if (c.client)
        swp[n++] = SWP{SWP_MOVE | SWP_SIZE, top, c.cx, 0, 0, HWND_TOP, c.client};
    if (client)
        *client = RECTL{0, 0, c.cx, top};
    return n;
}

} // namespace

void FormatFrame(HWND frame)
{
    Controls c = FrameControls(frame);
    if (!c.cx && !c.cy)
        return;
    LONG total = LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, MPVOID, MPVOID));
    if (total > StandardCount(c) && !c.title && (c.style & FCF_TITLEBAR)) {
        // The first extra control: the title row comes into being, hidden until laid out.
        WinCreateWindow(frame, WC_STATIC, "", SS_TEXT, 0, 0, 0, 0, frame, HWND_BOTTOM, FID_TITLEBAR, nullptr, nullptr);
        total = LONGFROMMR(WinSendMsg(frame, WM_QUERYFRAMECTLCOUNT, MPVOID, MPVOID));
    }
    total = std::clamp<LONG>(total, 0, 64);
    std::vector<SWP> swp(static_cast<size_t>(total) + 4); // room for a procedure that counts short
    RECTL client{};
    LONG n = LONGFROMMR(WinSendMsg(frame, WM_FORMATFRAME, MPFROMP(swp.data()), MPFROMP(&client)));
    n = std::clamp<LONG>(n, 0, static_cast<LONG>(swp.size()));
    for (LONG i = 0; i < n; ++i) {
        const SWP &s = swp[static_cast<size_t>(i)];
        if (!s.hwnd || WinQueryWindow(s.hwnd, QW_PARENT) != frame)
            continue; // only the frame's own controls are placed
        WinSetWindowPos(s.hwnd, 0, s.x, s.y, s.cx, s.cy, s.fl & (SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_HIDE));
    }
}

bool DefaultFrameMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result)
{
    switch (msg) {
    case WM_QUERYFRAMECTLCOUNT: *result = MRFROMLONG(StandardCount(FrameControls(hwnd))); return true;
    case WM_FORMATFRAME:
        *result = mp1 ? MRFROMLONG(DefaultFormat(hwnd, static_cast<SWP *>(PVOIDFROMMP(mp1)),
                                                 static_cast<RECTL *>(PVOIDFROMMP(mp2))))
                      : MRFROMLONG(0);
        return true;
    case WM_UPDATEFRAME:
        FormatFrame(hwnd);
        *result = MRFROMLONG(TRUE);
        return true;
    case WM_ACTIVATE:
        // The frame tells its client, as it does for every activation.
        if (HWND client = FrameControls(hwnd).client)
            WinSendMsg(client, WM_ACTIVATE, mp1, mp2);
        *result = nullptr;
        return true;
    default: return false;
    }
}

bool DefaultControlMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT *result)
{
    if (msg != WM_QUERYDLGCODE && msg != BM_SETDEFAULT && msg != WM_QUERYFRAMECTLCOUNT && msg != WM_FORMATFRAME &&
        msg != WM_UPDATEFRAME && msg != SM_SETHANDLE && msg != SM_QUERYHANDLE)
        return false;
    Kind kind;
    ULONG style;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return false;
        kind = w->kind;
        style = w->style;
    }
    if (kind == Kind::Frame)
        return msg != WM_QUERYDLGCODE && msg != BM_SETDEFAULT && DefaultFrameMsg(hwnd, msg, mp1, mp2, result);
    if (msg == SM_SETHANDLE || msg == SM_QUERYHANDLE) {
        if (kind != Kind::Static)
            return false;
        if (msg == SM_SETHANDLE)
            *result = MRFROMLONG(SetStaticPointer(hwnd, LONGFROMMP(mp1)));
        else
            *result = MRFROMLONG(StaticPointer(hwnd));
        return true;
    }
    if (msg == BM_SETDEFAULT) {
        if (kind != Kind::Button || (style & 0x0f) != BS_PUSHBUTTON)
            return false;
        {
            auto lk = Lock();
            if (Window *w = Find(hwnd)) {
                if (SHORT1FROMMP(mp1))
                    w->style |= BS_DEFAULT;
                else
                    w->style &= ~BS_DEFAULT;
            }
        }
        gui::SyncWidget(hwnd);
        *result = MRFROMLONG(TRUE);
        return true;
    }
    if (msg != WM_QUERYDLGCODE)
        return false;
    ULONG code = 0;
    switch (kind) {
    case Kind::Button:
        switch (style & 0x0f) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX: code = DLGC_BUTTON | DLGC_CHECKBOX; break;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: code = DLGC_BUTTON | DLGC_RADIOBUTTON; break;
        default: code = DLGC_BUTTON | DLGC_PUSHBUTTON | ((style & BS_DEFAULT) ? DLGC_DEFAULT : 0);
        }
        break;
    case Kind::Entry: code = DLGC_ENTRYFIELD; break;
    case Kind::Static: code = DLGC_STATIC; break;
    case Kind::Menu: code = DLGC_MENU; break;
    default: return false;
    }
    *result = MRFROMLONG(code);
    return true;
}

} // namespace kqz::win
