// Where ring windows stand: the one place all members share, the saved
// layout of a member's panes when it becomes current, and its ring controls.
#include "ringwin.h"

#include "kqzaucf.h"
#include "kqzaumsg.h"
#include "kqzolw.h"
#include "lowrules.h"

#include "kqz/win.h"

#include <cstring>

namespace kqz::rm {

namespace {

using low::kLayoutGroup;
using low::kLayoutOrderItem;
using low::kLayoutPositionItem;
using low::kLayoutRecordSize;
using low::LayoutKind;

constexpr USHORT kCnfNoValue1 = 9121, kCnfNoValue2 = 9123, kCnfMissing = 5421, kCnfMissingKey = 5425;
constexpr uint8_t kSlotFrame = low::kSlotFrame;
constexpr USHORT kPaneCommands[LOW_PANES] = {15023, 15025, 15024, 15037};

bool NoValue(USHORT rc)
{
    return rc == kCnfNoValue1 || rc == kCnfNoValue2 || rc == kCnfMissing || rc == kCnfMissingKey;
}

LayoutKind KindFor(USHORT kind)
{
    return kind == LOW_OBJ_DOCUMENT ? LayoutKind::Document : LayoutKind::Folder;
}

// The saved record of a key: false when none could be read.
bool ReadSaved(USHORT key, low::LayoutPosition *out, bool report)
{
    uint8_t rec[kLayoutRecordSize] = {};
    RCSTRUCT rc{};
    const USHORT r =
        AuCnfGetVal(ConfigSession(), kLayoutGroup, kLayoutPositionItem, &key, nullptr, rec, sizeof rec, &rc);
    if (r != 0) {
        if (report && !NoValue(r))
            LogError(kMsgCnfRead, r, "AuCnfGetVal");
        return false;
    }
    auto p = low::DecodeLayout(rec, sizeof rec);
    if (!p)
        return false;
    *out = *p;
    return true;
}

// The ring commands stand in the Document menu of a document window and in
// a submenu of a folder window's bar; they are found by id among all the
// bar's submenus.
HWND MenuBar(HWND frame)
{
    return frame ? WinWindowFromID(frame, FID_MENU) : 0;
}

// A bar may carry the commands in more than one submenu (one per state of
// its object): every one goes.
void DeleteRingCommands(HWND frame)
{
    constexpr int kMostCopies = 16;
    if (HWND bar = MenuBar(frame))
        for (USHORT id : {kCmdNext, kCmdPrevious, kCmdRingManager})
            for (int i = 0; i < kMostCopies; ++i) {
                MENUITEM mi{};
                if (!WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(id, TRUE), MPFROMP(&mi)))
                    break;
                WinSendMsg(bar, MM_DELETEITEM, MPFROM2SHORT(id, TRUE), MPVOID);
            }
}

} // namespace

HWND FrameOf(HWND low)
{
    return low ? WinQueryWindow(low, QW_PARENT) : 0;
}

bool GetWindowPos(USHORT kind, SWP *place, HWND low, bool *isDefault)
{
    *place = SWP{};
    low::LayoutPosition p;
    const bool read = ReadSaved(low::PositionKey(KindFor(kind), kSlotFrame), &p, true);
    if (read && (p.cy || p.cx || p.y || p.x)) {
        place->fl = p.fl;
        place->cy = p.cy;
        place->cx = p.cx;
        place->y = p.y;
        place->x = p.x;
        *isDefault = false;
        return true;
    }
    // Nothing saved: the client area that holds the frame, below four title rows.
    const HWND frame = FrameOf(low);
    const HWND parent = frame ? WinQueryWindow(frame, QW_PARENT) : 0;
    RECTL r{};
    WinQueryWindowRect(parent ? parent : HWND_DESKTOP, &r);
    const LONG title = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    const LONG border = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);
    place->x = 10;
    place->cx = (r.xRight - r.xLeft) - 20;
    place->y = 4 * title;
    place->cy = (r.yTop - r.yBottom) - (5 * title + border);
    *isDefault = true;
    return true;
}

void HandleChangedChildren(HWND low, bool activate)
{
    LOWRINGDATA d{};
    if (!LowQueryRingData(low, &d))
        return;
    const LayoutKind kind = KindFor(d.usObjType);
    for (USHORT i = 0; i < LOW_PANES; ++i) {
        const LOWRINGPANE &pane = d.aPanes[i];
        if (pane.usDisplay == LOW_DISPLAY_NOTSEEN)
            continue;
        low::LayoutPosition saved;
        if (!ReadSaved(low::PositionKey(kind, static_cast<uint8_t>(i)), &saved, true))
            continue;
        const HWND frame = i == LOW_PANE_VIEW && d.hwndViewFrame ? d.hwndViewFrame : pane.hwndFrame;
        if (pane.usDisplay == LOW_DISPLAY_SHOWN) {
            if (!saved.shown) {
                WinPostMsg(low, WM_DM_CLOSE, MPFROMSHORT(i), MPVOID);
                continue;
            }
            if (i == LOW_PANE_NOTE && d.usOptions == 0)
                continue;
            ULONG fl = SWP_SHOW | (activate ? SWP_ACTIVATE : 0);
            if (saved.fl == SWP_MAXIMIZE)
                fl |= SWP_MAXIMIZE;
            else if (saved.fl == SWP_MINIMIZE)
                fl |= SWP_MINIMIZE;
            else
                fl |= SWP_RESTORE | SWP_MOVE | SWP_SIZE;
            if (!frame)
                continue;
            if (WinSetWindowPos(frame, 0, saved.x, saved.y, saved.cx, saved.cy, fl)) {
                SWP now{};
                WinQueryWindowPos(frame, &now);
                LowSetPanePlace(low, i, &now);
            } else {
                LogError(kMsgWinCall, 0, "WinSetWindowPos");
            }
        } else if (pane.usDisplay == LOW_DISPLAY_HIDDEN) {
            if (i == LOW_PANE_NOTE && (d.usOptions == 0 || d.usNoteLevel == 2 || (d.ulRequestFlags & LOW_RQF_NONOTE)))
                continue;
            if (saved.shown)
                WinPostMsg(low, WM_COMMAND, MPFROMSHORT(kPaneCommands[i]), MPVOID);
        } else {
            LogError(kMsgPaneState, pane.usDisplay, nullptr);
        }
    }
    FixZOrder(low);
}

void FixZOrder(HWND low)
{
    LOWRINGDATA d{};
    if (!LowQueryRingData(low, &d))
        return;
    if (d.usObjType != LOW_OBJ_DOCUMENT && d.usObjType != LOW_OBJ_FOLDER)
        return;
    const USHORT key = d.usObjType == LOW_OBJ_FOLDER ? 3 : 4;
    char text[low::kPaneOrderMax + 1] = {};
    RCSTRUCT rc{};
    const USHORT r = AuCnfGetVal(ConfigSession(), kLayoutGroup, kLayoutOrderItem, &key, nullptr, text,
                                 static_cast<LONG>(low::kPaneOrderMax), &rc);
    if (r != 0) {
        LogError(kMsgCnfRead, r, "AuCnfGetVal");
        return;
    }
    HWND previous = 0;
    for (int pane : low::ParsePaneOrder(text, strnlen(text, low::kPaneOrderMax))) {
        const HWND frame = pane == 0 ? d.hwndViewFrame : d.aPanes[pane].hwndFrame;
        if (!frame || !WinIsWindowVisible(frame))
            continue;
        if (!previous) {
            WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
            WinPostMsg(low, WM_DM_ACTIVATE_CHILD, MPFROMLONG(pane), MPVOID);
        } else {
            WinSetWindowPos(frame, previous, 0, 0, 0, 0, SWP_ZORDER);
        }
        previous = frame;
    }
}

ULONG ChangeStatus(HWND low, ULONG enable, ULONG kind)
{
    const HWND frame = FrameOf(low);
    if (!frame)
        return 0;
    (void)kind;
    if (HWND bar = MenuBar(frame))
        for (USHORT id : {kCmdPrevious, kCmdNext})
            WinSendMsg(bar, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
                       MPFROM2SHORT(MIA_DISABLED, enable ? 0 : MIA_DISABLED));
    WinSendMsg(frame, enable ? WM_DM_ENABLERINGBUTTONS : WM_DM_DISABLERINGBUTTONS, MPVOID, MPVOID);
    return 0;
}

void RemoveControls(HWND low, USHORT kind)
{
    const HWND frame = FrameOf(low);
    if (!frame)
        return;
    (void)kind;
    WinSendMsg(frame, WM_DM_REMOVERINGBUTTONS, MPVOID, MPVOID);
    DeleteRingCommands(frame);
}

void RemoveWindowAndShowIt(HWND low, USHORT kind, const char *name)
{
    if (!low)
        return;
    const USHORT answer = MsgDisplayMessage(FrameOf(low), kStrRingTitleOf, name ? name : "", kMsgDuplicate,
                                            MB_YESNO | MB_WARNING, kMsgDuplicate, name ? name : "", nullptr);
    if (answer != MBID_YES) {
        WinPostMsg(low, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    const HWND frame = FrameOf(low);
    WinSendMsg(frame, WM_DM_REMOVERINGBUTTONS, MPVOID, MPVOID);
    SWP at{};
    bool isDefault = false;
    GetWindowPos(kind, &at, low, &isDefault);
    WinSetWindowPos(frame, 0, at.x, at.y, at.cx, at.cy, SWP_RESTORE | SWP_SHOW | SWP_MOVE | SWP_SIZE);
    DeleteRingCommands(frame);
}

} // namespace kqz::rm

using namespace kqz::rm;

KQZ_BEGIN_C

ULONG MDVChangeStatus(HWND hwndLow, ULONG fEnable, ULONG ulKind)
{
    return ChangeStatus(hwndLow, fEnable, ulKind);
}

ULONG ResetWindow(HWND hwndLow)
{
    LOWRINGDATA d{};
    if (!LowQueryRingData(hwndLow, &d))
        return 0;
    if (d.hwndViewFrame)
        WinSetWindowPos(d.hwndViewFrame, 0, 0, 0, 0, 0, SWP_RESTORE);
    for (USHORT i = 1; i < LOW_PANES; ++i)
        if (d.aPanes[i].hwndFrame)
            WinSetWindowPos(d.aPanes[i].hwndFrame, 0, 0, 0, 0, 0, SWP_RESTORE);
    return 0;
}

KQZ_END_C
