/*
 * Message boxes: a modal dialog built on the calling thread from the style
 * bits (buttons, icon, default button, help), giving back the id of the
 * button pressed. The help button asks the owner for help with the box's
 * window id and leaves the box open.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "winimpl.h"

namespace kqz::win {
namespace {

// Lives on the stack of WinMessageBox and is reached by MessageBoxProc through QWL_USER, so it is
// valid only while that call runs; the box is destroyed before the call returns.
struct BoxState {
    HWND owner;
    ULONG idWindow;
    ULONG escape; // the button a close means, or 0 when the box cannot be closed
};

struct Button {
    ULONG id;
    const char *text;
};

// Picks the button set from the low four style bits. An unlisted value falls back to a lone OK, so
// the list is never empty, and WinMessageBox relies on that for buttons[0] and size() - 1.
std::vector<Button> Buttons(ULONG style)
{
    switch (style & 0x000f) {
    case MB_OKCANCEL: return {{MBID_OK, "~OK"}, {MBID_CANCEL, "Cancel"}};
    case MB_RETRYCANCEL: return {{MBID_RETRY, "~Retry"}, {MBID_CANCEL, "Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{MBID_ABORT, "~Abort"}, {MBID_RETRY, "~Retry"}, {MBID_IGNORE, "~Ignore"}};
    case MB_YESNO: return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}};
    case MB_YESNOCANCEL: return {{MBID_YES, "~Yes"}, {MBID_NO, "~No"}, {MBID_CANCEL, "Cancel"}};
    case MB_CANCEL: return {{MBID_CANCEL, "Cancel"}};
    case MB_ENTER: return {{MBID_ENTER, "~Enter"}};
    case MB_ENTERCANCEL: return {{MBID_ENTER, "~Enter"}, {MBID_CANCEL, "Cancel"}};
    default: return {{MBID_OK, "~OK"}};
    }
}

MRESULT MessageBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *st = static_cast<BoxState *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_COMMAND: {
        ULONG id = SHORT1FROMMP(mp1);
        if (id == MBID_HELP) {
            // Sent rather than posted, so the owner has handled the request before the box goes
            // on.
            if (st && st->owner)
                WinSendMsg(st->owner, WM_HELP, MPFROMSHORT(st->idWindow), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
            return nullptr;
        }
        // With a Cancel button escape is MBID_CANCEL; in a yes/no box it is 0, and the key then
        // does nothing.
        if (id == DID_CANCEL && st)
            id = st->escape; // Escape from the keyboard
        if (id)
            WinDismissDlg(hwnd, id);
        return nullptr;
    }
    // Returns without the default handling, so a box with escape 0 stays open.
    case WM_CLOSE:
        if (st && st->escape)
            WinDismissDlg(hwnd, st->escape);
        return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, const char *pszText, const char *pszCaption, ULONG idWindow,
                    ULONG flStyle)
{
    if (!CurrentQueue())
        return MBID_ERROR;
    std::string text = pszText ? pszText : "";
    auto buttons = Buttons(flStyle);
    if (flStyle & MB_HELP)
        buttons.push_back({MBID_HELP, "Help"});
    BoxState st{hwndOwner, idWindow, 0};
    for (auto &b : buttons)
        if (b.id == MBID_CANCEL)
            st.escape = MBID_CANCEL;
    // With no Cancel, a plain OK box (one button) or OK with Help (two) closes as OK. Yes/No is
    // also two buttons but is excluded by its first id, and Abort/Retry/Ignore by its count of
    // three, so those keep 0 and need a real choice.
    if (!st.escape && buttons.size() <= 2 && buttons[0].id != MBID_YES)
        st.escape = buttons[0].id; // a box with one answer closes with it
    ULONG def = (flStyle & MB_DEFBUTTON3) ? 2 : (flStyle & MB_DEFBUTTON2) ? 1 : 0;
    // Keeps the index inside the list: MB_DEFBUTTON3 on a lone OK gives min(2, 0) = 0.
    def = std::min<ULONG>(def, static_cast<ULONG>(buttons.size() - 1));
    // Answered without creating a window, hence the 0 handed to NoteModal. The default button's id
    // is offered to UnattendedAnswer.
    if (Unattended()) {
        ULONG answer = UnattendedAnswer(idWindow, true, buttons[def].id);
        LogModal("message box", idWindow, pszCaption ? pszCaption : "Error", pszText, answer, false);
        driver::NoteModal(0, idWindow, pszCaption ? pszCaption : "Error", pszText, false);
        return answer;
    }

    // Size from the text: a line per newline or per 60 characters.
    LONG lines = 1, run = 0;
    for (char c : text) {
        // A newline is not counted in the run. Unbroken text of 61 characters makes two lines.
        if (c == '\n' || ++run > 60) {
            ++lines;
            run = 0;
        }
    }
    LONG icon = (flStyle & 0x00f0) ? 48 : 0;
    LONG cx = std::max<LONG>(380, static_cast<LONG>(buttons.size()) * 90 + 20);
    // One line without an icon gives 18 + 80 = 98; with an icon the 48 wins and gives 128.
    LONG cy = std::max<LONG>(lines * 18, icon) + 80;
    LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    HWND box = WinCreateWindow(hwndParent ? hwndParent : HWND_DESKTOP, WC_FRAME, pszCaption ? pszCaption : "Error",
                               FCF_TITLEBAR | FCF_SYSMENU | FCF_DLGBORDER, (sx - cx) / 2, (sy - cy) / 2, cx, cy,
                               hwndOwner, HWND_TOP, idWindow, nullptr, nullptr);
    if (!box)
        return MBID_ERROR;
    {
        auto lk = Lock();
        Find(box)->kind = Kind::Dialog;
    }
    CreateSystemMenu(box);
    // Takes Close off the system menu, since WM_CLOSE would be ignored for this box.
    if (!st.escape)
        WinSendMsg(WinWindowFromID(box, FID_SYSMENU), MM_DELETEITEM, MPFROM2SHORT(SC_CLOSE, TRUE), MPVOID);
    if (icon) {
        static const char *const kinds[] = {"", "#query", "#warning", "#information", "#error"};
        // The icon bits become an index, 0x20 giving 2 and "#warning"; larger values are held to
        // the last entry.
        ULONG k = std::min<ULONG>((flStyle & 0x00f0) >> 4, 4);
        WinCreateWindow(box, WC_STATIC, kinds[k], WS_VISIBLE | SS_ICON, 12, cy - 12 - icon, icon, icon, box,
                        HWND_BOTTOM, 0xfff0, nullptr, nullptr);
    }
    WinCreateWindow(box, WC_STATIC, text.c_str(), WS_VISIBLE | SS_TEXT | DT_WORDBREAK, 20 + icon, 50, cx - 30 - icon,
                    cy - 62, box, HWND_BOTTOM, 0xfff1, nullptr, nullptr);
    // Centres the row of 80-wide buttons spaced 90 apart. Two buttons in 380 start at (380 - 180 +
    // 10) / 2 = 105 and end at 275, leaving 105 on the right too.
    LONG x = (cx - static_cast<LONG>(buttons.size()) * 90 + 10) / 2;
    HWND focus = 0;
    for (size_t i = 0; i < buttons.size(); ++i) {
        ULONG style = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | (i == def ? BS_DEFAULT : 0);
        HWND b = WinCreateWindow(box, WC_BUTTON, buttons[i].text, style, x + static_cast<LONG>(i) * 90, 12, 80, 26, box,
                                 HWND_BOTTOM, buttons[i].id, nullptr, nullptr);
        if (style & BS_DEFAULT)
            focus = b;
    }
    // Set before subclassing, so that MessageBoxProc finds the state from its first message.
    WinSetWindowPtr(box, QWL_USER, &st);
    WinSubclassWindow(box, MessageBoxProc);
    if (focus)
        WinSetFocus(HWND_DESKTOP, focus);
    driver::NoteModal(box, idWindow, pszCaption ? pszCaption : "Error", pszText, false);
    // Blocks until the box is dismissed. The box must outlive the loop and the notes after it, so
    // it is destroyed last.
    ULONG r = ModalLoop(box);
    driver::ModalEnded(box);
    if (Unseen())
        LogModal("message box", idWindow, pszCaption ? pszCaption : "Error", pszText, r, true);
    WinDestroyWindow(box);
    return r;
}

// Both arguments are ignored: the same beep sounds for any alarm type.
BOOL WinAlarm(HWND, ULONG)
{
    gui::Beep();
    return TRUE;
}

KQZ_END_C
