/*
 * The MDI frames: the parent's Window menu, activation, the more-windows
 * dialog, arranging the children, and the frame procedures of parent and
 * children. Children are the frames among the MDI client's windows that
 * answer WM_MDI_ISCHILD; a child's data is in window word 0 of its client,
 * the parent's in window word 0 of the MDI client.
 */
#include "arrange.h"
#include "kqzolw.h"
#include "mdibase.h"

#include "kqz/win.h"

#include <algorithm>
#include <string>
#include <vector>

namespace kqz::mdi {
namespace {

constexpr USHORT kMoreWindowsEntry = 10; // the tenth entry lists the rest
constexpr USHORT kNumberedEntries = 9;
constexpr ULONG kFirstEntryText = 18113; // + n for entry n
constexpr ULONG kMoreWindowsText = 18050;
constexpr ULONG kOwnMenuTitle = 1001;
constexpr ULONG kChildSysMenu = 18000;
constexpr ULONG kMoreWindowsDialog = 18030;
constexpr ULONG kMoreWindowsList = 18031;
constexpr ULONG kSysMenuHelpPanel = 1300;
// Titles are cut to this length; FrameTitle's buffer adds one byte for the terminating zero.
constexpr size_t kTitleChars = 79;
constexpr const char *kLowClass = "PLIX_LOW";
constexpr LONG kIconHeight = 32;

// One per MDI client, kept from MDIParentInit to MDIParentDestroy. windowMenu is set only after
// firstId has been found in that submenu, so testing windowMenu is enough to know that entries can
// be written. windowCount also counts numbered children past the tenth, which have no item of
// their own.
struct MDIPARENTDATA {
    PFNWP oldFrameProc;
    HWND windowMenu;
    USHORT windowCount;
    USHORT firstId;
    // Work tables for MDIArrangeWindows with MDI_MAX_POSITIONS records each, allocated once and
    // reused by each arrangement.
    SWP *normal;
    SWP *minimised;
};

// One per child, freed by MDIDestroy. menuId is 0 while the child has no number, otherwise firstId
// + n, where n may exceed ten. ownFrame is set when MDIChildInit is given fOwnMenu as zero;
// BuildWindowText then takes the title from text 1001, and DocFrameWndProc follows the child's
// activation.
struct MDICHILDDATA {
    PFNWP oldFrameProc;
    HWND sysMenu;
    HWND minMax;
    USHORT menuId;
    HBITMAP bitmap;
    HWND ownFrame;
};

// What the more-windows dialog is given and hands back.
struct MoreWindowsChoice {
    HWND mdiClient;
    HWND frame;
};

// The frame procedure MDIChildInit replaced last: for child frames whose
// client has no data (any more).
PFNWP fallbackChildProc = nullptr;

// The stored pointer is cast unchecked, so the handle must be an MDI client's, just as ChildData
// needs a child's client. Null means a zero handle or no data attached, and callers have to test
// for it.
MDIPARENTDATA *ParentData(HWND mdiClient)
{
    return mdiClient ? static_cast<MDIPARENTDATA *>(WinQueryWindowPtr(mdiClient, 0)) : nullptr;
}

MDICHILDDATA *ChildData(HWND childClient)
{
    return childClient ? static_cast<MDICHILDDATA *>(WinQueryWindowPtr(childClient, 0)) : nullptr;
}

HWND FrameOf(HWND client)
{
    return WinQueryWindow(client, QW_PARENT);
}

// The MDI client a child's client belongs to: its frame's parent.
HWND MdiClientOf(HWND childClient)
{
    return WinQueryWindow(FrameOf(childClient), QW_PARENT);
}

bool IsMdiChild(HWND frame)
{
    return LONGFROMMR(WinSendMsg(frame, WM_MDI_ISCHILD, MPVOID, MPVOID)) == 1;
}

bool IsClass(HWND hwnd, const char *name)
{
    char cls[32] = {};
    WinQueryClassName(hwnd, sizeof cls, cls);
    return std::string(cls) == name;
}

// A failed position query counts as not minimised, and likewise in Maximised.
bool Minimised(HWND frame)
{
    SWP swp{};
    return WinQueryWindowPos(frame, &swp) && (swp.fl & SWP_MINIMIZE);
}

bool Maximised(HWND frame)
{
    SWP swp{};
    return WinQueryWindowPos(frame, &swp) && (swp.fl & SWP_MAXIMIZE);
}

// The MDI children of an MDI client, top of the z-order first.
std::vector<HWND> Children(HWND mdiClient, bool visibleOnly)
{
    std::vector<HWND> out;
    HENUM e = WinBeginEnumWindows(mdiClient);
    while (HWND w = WinGetNextWindow(e))
        if (IsMdiChild(w) && (!visibleOnly || WinIsWindowVisible(w)))
            out.push_back(w);
    // The enumeration is closed before the list is returned, so callers may restore, move or
    // reorder frames while they walk it.
    WinEndEnumWindows(e);
    return out;
}

std::string FrameTitle(HWND frame)
{
    char buf[kTitleChars + 1] = {};
    WinQueryWindowText(frame, sizeof buf, buf);
    std::string t(buf);
    while (!t.empty() && t.back() == ' ')
        t.pop_back();
    return t;
}

// Writes the text of the item belonging to this child's number. With firstId 100 and menuId 103, n
// is 3 and text 18116 is filled with the title for item 103; n = 10 gets the more-windows text
// instead. A child without a number or past the tenth has no item to write, which counts as
// success. A null newTitle means the frame's present title is read.
bool BuildWindowText(const char *newTitle, HWND childClient)
{
    MDICHILDDATA *c = ChildData(childClient);
    MDIPARENTDATA *p = ParentData(MdiClientOf(childClient));
    if (!c || !p || !p->windowMenu)
        return false;
    const int n = c->menuId - p->firstId;
    if (n <= 0 || n > kMoreWindowsEntry)
        return true;
    std::string text;
    if (n <= kNumberedEntries) {
        std::string title;
        if (c->ownFrame)
            Text(kOwnMenuTitle, "", title);
        else
            title = newTitle ? std::string(newTitle).substr(0, kTitleChars) : FrameTitle(FrameOf(childClient));
        if (!Text(kFirstEntryText + static_cast<ULONG>(n), title, text)) {
            if (!c->menuId)
                return true;
            LogError(kLogText, __LINE__, "a Window menu entry");
            return false;
        }
        WinSendMsg(p->windowMenu, MM_SETITEMTEXT, MPFROMSHORT(c->menuId), MPFROMP(text.c_str()));
    } else if (!Text(kMoreWindowsText, "", text)) {
        LogError(kLogText, __LINE__, "the more-windows entry");
        return false;
    } else {
        WinSendMsg(p->windowMenu, MM_SETITEMTEXT, MPFROMSHORT(p->firstId + kMoreWindowsEntry), MPFROMP(text.c_str()));
    }
    return true;
}

// The mask names MIA_CHECKED alone, so the item's other attributes stay as they are.
void CheckItem(HWND menu, USHORT id, bool on)
{
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_CHECKED, on ? MIA_CHECKED : 0));
}

// The item that marks a child: its own, or the more-windows entry beyond the ninth.
USHORT MarkItem(const MDIPARENTDATA &p, const MDICHILDDATA &c)
{
    return c.menuId <= p.firstId + kNumberedEntries ? c.menuId : static_cast<USHORT>(p.firstId + kMoreWindowsEntry);
}

// Compares titles only, byte by byte. Used with a stable sort, it leaves children of equal title
// in their z-order.
bool SameTitleOrder(const std::pair<std::string, HWND> &a, const std::pair<std::string, HWND> &b)
{
    return a.first < b.first;
}

} // namespace
} // namespace kqz::mdi

using namespace kqz::mdi;

KQZ_BEGIN_C

BOOL MDIParentInit(HWND hwndMDIClient, USHORT usWindowMenuId, USHORT usFirstId, void *)
{
    // The fields not assigned below are read later as zero, so MDI_ALLOC has to deliver cleared
    // memory. All three blocks are needed; if one is refused, the others are given back and the
    // window is left untouched.
    auto *p = static_cast<MDIPARENTDATA *>(MDI_ALLOC(sizeof(MDIPARENTDATA)));
    auto *normal = static_cast<SWP *>(MDI_ALLOC(MDI_MAX_POSITIONS * sizeof(SWP)));
    auto *minimised = static_cast<SWP *>(MDI_ALLOC(MDI_MAX_POSITIONS * sizeof(SWP)));
    if (!p || !normal || !minimised) {
        MDI_FREE(p);
        MDI_FREE(normal);
        MDI_FREE(minimised);
        return FALSE;
    }
    p->normal = normal;
    p->minimised = minimised;
    // The data is attached before the frame is subclassed because MainFrameWndProc looks it up for
    // the messages it gets and answers null without it.
    WinSetWindowPtr(hwndMDIClient, 0, p);
    p->oldFrameProc = WinSubclassWindow(FrameOf(hwndMDIClient), MainFrameWndProc);
    // A parent may do without a Window menu: children still get numbers, but no items are made. On
    // this and the failing returns below, the data stays attached until MDIParentDestroy.
    if (!usWindowMenuId)
        return TRUE;
    HWND bar = WinWindowFromID(FrameOf(hwndMDIClient), FID_MENU);
    MENUITEM mi{};
    if (!bar || !WinSendMsg(bar, MM_QUERYITEM, MPFROM2SHORT(usWindowMenuId, TRUE), MPFROMP(&mi)) || !mi.hwndSubMenu) {
        LogError(kLogWindow, __LINE__, "the Window submenu");
        return FALSE;
    }
    MENUITEM first{};
    // FALSE limits the search to the submenu itself, which proves that usFirstId lies in this very
    // menu before entries are numbered from it.
    if (!WinSendMsg(mi.hwndSubMenu, MM_QUERYITEM, MPFROM2SHORT(usFirstId, FALSE), MPFROMP(&first))) {
        LogError(kLogWindow, __LINE__, "the Window menu's first item");
        return FALSE;
    }
    p->windowMenu = mi.hwndSubMenu;
    p->firstId = usFirstId;
    return TRUE;
}

// Call this once per child. A second call would record DocFrameWndProc as the procedure it
// replaced, and passing a message on would then call itself without end.
BOOL MDIChildInit(HWND hwndChildClient, BOOL fOwnMenu, void *)
{
    auto *c = static_cast<MDICHILDDATA *>(MDI_ALLOC(sizeof(MDICHILDDATA)));
    if (!c)
        return FALSE;
    // Attached before subclassing, so that DocFrameWndProc finds the data from its first message
    // on.
    WinSetWindowPtr(hwndChildClient, 0, c);
    HWND frame = FrameOf(hwndChildClient);
    if (!fOwnMenu) {
        c->sysMenu = WinWindowFromID(frame, FID_SYSMENU);
        c->ownFrame = frame;
    } else {
        c->sysMenu = WinLoadMenu(frame, ResourceModule(), kChildSysMenu);
        c->ownFrame = 0;
    }
    c->minMax = WinWindowFromID(frame, FID_MINMAX);
    c->oldFrameProc = WinSubclassWindow(frame, DocFrameWndProc);
    fallbackChildProc = c->oldFrameProc;
    return TRUE;
}

BOOL MDIAddToWindowMenu(HWND hwndChildClient, ULONG)
{
    MDICHILDDATA *c = ChildData(hwndChildClient);
    MDIPARENTDATA *p = ParentData(MdiClientOf(hwndChildClient));
    if (!c || !p) {
        LogError(kLogState, __LINE__, "a child without data");
        return FALSE;
    }
    // A child that already has a number keeps it, which lets MDIActivate call this at each
    // activation.
    if (c->menuId)
        return TRUE;
    ++p->windowCount;
    // Numbers follow the order of joining. With firstId 100, the third child gets 103, the tenth
    // gets 110, whose item becomes the more-windows entry, and the eleventh gets 111 without any
    // item.
    c->menuId = static_cast<USHORT>(p->firstId + p->windowCount);
    if (p->windowMenu && c->menuId - p->firstId <= kMoreWindowsEntry) {
        MENUITEM mi{};
        // The item goes in with an empty text and BuildWindowText fills it, so the wording is
        // composed in one place for new, renumbered and renamed children.
        mi.iPosition = MIT_END;
        mi.afStyle = MIS_TEXT;
        mi.id = c->menuId;
        if (SHORT1FROMMR(WinSendMsg(p->windowMenu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(""))) == MIT_ERROR) {
            LogError(kLogWindow, __LINE__, "a Window menu entry");
            return FALSE;
        }
        if (!BuildWindowText(nullptr, hwndChildClient)) {
            LogError(kLogState, __LINE__, "a Window menu entry's text");
            return FALSE;
        }
    }
    return TRUE;
}

BOOL MDIRemFromWindowMenu(HWND hwndChildClient, ULONG)
{
    MDICHILDDATA *c = ChildData(hwndChildClient);
    HWND mdiClient = MdiClientOf(hwndChildClient);
    MDIPARENTDATA *p = ParentData(mdiClient);
    // Nothing to take out counts as success. The menu window itself is tested too, since it may
    // already be destroyed when a child leaves.
    if (!c || !c->menuId || !p || !p->windowMenu || !WinIsWindow(0, p->windowMenu))
        return TRUE;
    --p->windowCount;
    const HWND self = FrameOf(hwndChildClient);
    struct Other {
        HWND client;
        MDICHILDDATA *data;
        bool checked;
    };
    std::vector<Other> others;
    for (HWND frame : Children(mdiClient, true)) {
        HWND client = WinWindowFromID(frame, FID_CLIENT);
        MDICHILDDATA *o = ChildData(client);
        if (frame != self && o && o->menuId)
            others.push_back({client, o, false});
    }
    // Items are appended at the end below, so walking the children by ascending number gives a
    // menu in numeric order.
    std::sort(others.begin(), others.end(),
              [](const Other &a, const Other &b) { return a.data->menuId < b.data->menuId; });
    // The entries are laid out anew in the children's order: the ones above
    // the leaving child move down by one, the last item goes when fewer than
    // ten remain, and the check mark stays with its child.
    for (Other &o : others)
        o.checked = o.data->menuId <= p->firstId + kNumberedEntries &&
                    SHORT1FROMMR(WinSendMsg(p->windowMenu, MM_QUERYITEMATTR, MPFROM2SHORT(o.data->menuId, FALSE),
                                            MPFROMSHORT(MIA_CHECKED)));
    // Only firstId + 1 to firstId + 10 are deleted; firstId itself and the menu's other items
    // stay. The check marks had to be read before this, because the new items start unchecked.
    for (USHORT n = 1; n <= kMoreWindowsEntry; ++n)
        WinSendMsg(p->windowMenu, MM_DELETEITEM, MPFROM2SHORT(p->firstId + n, FALSE), MPVOID);
    bool ok = true;
    for (Other &o : others) {
        // With firstId 100 and children 101 to 111, removing 103 turns 104 to 111 into 103 to 110.
        // The former tenth child becomes 109 and gets a titled item, and the former eleventh now
        // stands for the more-windows entry.
        if (o.data->menuId > c->menuId)
            --o.data->menuId;
        if (o.data->menuId - p->firstId > kMoreWindowsEntry)
            continue;
        MENUITEM mi{};
        mi.iPosition = MIT_END;
        mi.afStyle = MIS_TEXT;
        mi.id = o.data->menuId;
        if (SHORT1FROMMR(WinSendMsg(p->windowMenu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(""))) == MIT_ERROR) {
            LogError(kLogWindow, __LINE__, "a renumbered Window menu entry");
            return FALSE;
        }
        // BuildWindowText comes first in the expression so that it still runs for the remaining
        // children after one has failed.
        ok = BuildWindowText(nullptr, o.client) && ok;
    }
    for (const Other &o : others)
        if (o.checked)
            CheckItem(p->windowMenu, MarkItem(*p, *o.data), true);
    if (!ok)
        LogError(kLogState, __LINE__, "the Window menu's texts");
    // Cleared only now, because the loop above compares the other numbers with it. A zero also
    // lets the child join again later under a new number.
    c->menuId = 0;
    return ok ? TRUE : FALSE;
}

BOOL MDIActivate(HWND hwndChildClient, BOOL fActive, ULONG)
{
    MDICHILDDATA *c = ChildData(hwndChildClient);
    HWND mdiClient = MdiClientOf(hwndChildClient);
    MDIPARENTDATA *p = ParentData(mdiClient);
    if (!c || !p) {
        LogError(kLogState, __LINE__, "activation without data");
        return FALSE;
    }
    // Under an MDI client of this class, activation neither adds nor removes entries; it only
    // moves the check mark.
    const bool low = IsClass(mdiClient, kLowClass);
    if (fActive) {
        if (!low && !MDIAddToWindowMenu(hwndChildClient, 0)) {
            LogError(kLogState, __LINE__, "the active child's entry");
            return FALSE;
        }
        if (p->windowMenu) {
            // One check mark: the active child's.
            const LONG count = LONGFROMMR(WinSendMsg(p->windowMenu, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
            for (LONG i = 0; i < count; ++i) {
                const USHORT id =
                    SHORT1FROMMR(WinSendMsg(p->windowMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), MPVOID));
                // Items up to and including firstId are not child entries, so any check marks of
                // their own are kept.
                if (id > p->firstId)
                    CheckItem(p->windowMenu, id, false);
            }
            CheckItem(p->windowMenu, MarkItem(*p, *c), true);
        }
    } else if (p->windowMenu) {
        CheckItem(p->windowMenu, MarkItem(*p, *c), false);
        // Deactivation is also where a child that has been hidden loses its entry; a visible one
        // keeps its number.
        if (!WinIsWindowVisible(FrameOf(hwndChildClient)) && !low && !MDIRemFromWindowMenu(hwndChildClient, 0)) {
            LogError(kLogState, __LINE__, "a hidden child's entry");
            return FALSE;
        }
    }
    return TRUE;
}

MRESULT MoreWindowsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: {
        auto *choice = static_cast<MoreWindowsChoice *>(PVOIDFROMMP(mp2));
        // The structure belongs to MDISelectChildWin, whose WinDlgBox call does not return before
        // the dialog ends, so the pointer stays valid for the later messages.
        WinSetWindowPtr(hwnd, QWL_USER, choice);
        HWND mdiClient = choice ? choice->mdiClient : 0;
        std::vector<std::pair<std::string, HWND>> rows;
        for (HWND frame : Children(mdiClient, true))
            rows.emplace_back(FrameTitle(frame), frame);
        std::stable_sort(rows.begin(), rows.end(), SameTitleOrder);
        for (const auto &[title, frame] : rows) {
            const LONG at = LONGFROMMR(
                WinSendDlgItemMsg(hwnd, kMoreWindowsList, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(title.c_str())));
            if (at < 0) {
                LogError(kLogWindow, __LINE__, "the more-windows list");
                WinDismissDlg(hwnd, 1);
                return MRFROMLONG(TRUE);
            }
            // Each row carries its frame's handle, so the choice does not depend on titles, which
            // may be equal.
            WinSendDlgItemMsg(hwnd, kMoreWindowsList, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(frame));
        }
        WinSendDlgItemMsg(hwnd, kMoreWindowsList, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, kMoreWindowsList));
        WinCenterWindow(hwnd);
        // TRUE tells the dialog manager that the focus was set here; otherwise it would move it to
        // its own default control.
        return MRFROMLONG(TRUE);
    }
    case WM_CONTROL:
        // Enter or a double click on a row is turned into the OK command, so both ways share the
        // code below.
        if (SHORT1FROMMP(mp1) == kMoreWindowsList && SHORT2FROMMP(mp1) == LN_ENTER)
            WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_OK), MPVOID);
        return nullptr;
    case WM_COMMAND: {
        auto *choice = static_cast<MoreWindowsChoice *>(WinQueryWindowPtr(hwnd, QWL_USER));
        HWND *chosen = choice ? &choice->frame : nullptr;
        if (SHORT1FROMMP(mp1) == DID_OK) {
            // The cast to SHORT turns the list's answer for no selection into a negative number.
            // The frame then stays 0, which MDISelectChildWin reports as a failure.
            const LONG sel = static_cast<SHORT>(SHORT1FROMMR(
                WinSendDlgItemMsg(hwnd, kMoreWindowsList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
            if (sel >= 0 && chosen)
                *chosen =
                    LONGFROMMR(WinSendDlgItemMsg(hwnd, kMoreWindowsList, LM_QUERYITEMHANDLE, MPFROMSHORT(sel), MPVOID));
            // The dialog's results are 0 for OK, 1 for a list that could not be filled and 2 for
            // cancelled or closed.
            WinDismissDlg(hwnd, 0);
        } else {
            WinDismissDlg(hwnd, 2);
        }
        return nullptr;
    }
    case WM_CLOSE: WinDismissDlg(hwnd, 2); return nullptr;
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// Commands up to firstId + 9 name a child directly, and higher ones open the dialog: with firstId
// 100, 104 looks for the child numbered 104 and 110 shows the list. Hidden children are searched
// too, since the frame found is shown anyway.
BOOL MDISelectChildWin(HWND hwndMDIClient, USHORT usCommand, void *)
{
    MDIPARENTDATA *p = ParentData(hwndMDIClient);
    HWND frame = 0;
    if (p && usCommand <= p->firstId + kNumberedEntries) {
        for (HWND f : Children(hwndMDIClient, false))
            if (MDICHILDDATA *c = ChildData(WinWindowFromID(f, FID_CLIENT)); c && c->menuId == usCommand)
                frame = f;
    } else {
        MoreWindowsChoice choice{hwndMDIClient, 0};
        const ULONG r =
            WinDlgBox(HWND_DESKTOP, hwndMDIClient, MoreWindowsDlgProc, ResourceModule(), kMoreWindowsDialog, &choice);
        frame = choice.frame;
        // Cancelling is an ordinary outcome, so it answers TRUE and leaves the active child as it
        // was.
        if (r == 2)
            return TRUE;
        if (r != 0 || !frame) {
            LogError(kLogState, __LINE__, "the more-windows dialog");
            return FALSE;
        }
    }
    // Without the move and size flags the zero coordinates are ignored; the frame only comes to
    // the top, visible and active.
    if (!frame || !WinSetWindowPos(frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_ACTIVATE | SWP_SHOW)) {
        LogError(kLogWindow, __LINE__, "activating a child");
        return FALSE;
    }
    // Activation leaves a minimised frame minimised, so a restore command is posted to it for
    // handling after this call.
    if (Minimised(frame))
        WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(SC_RESTORE), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    return TRUE;
}

BOOL MDIArrangeWindows(HWND hwndMDIClient, USHORT usKind)
{
    MDIPARENTDATA *p = ParentData(hwndMDIClient);
    if (!p || !p->normal || !p->minimised)
        return FALSE;
    size_t normal = 0, minimised = 0;
    for (HWND frame : Children(hwndMDIClient, true)) {
        if (Minimised(frame)) {
            if (minimised < MDI_MAX_POSITIONS)
                p->minimised[minimised++].hwnd = frame;
            continue;
        }
        // Restored first, because a frame still in the maximised state would not simply take its
        // place among the others.
        if (Maximised(frame))
            WinSetWindowPos(frame, 0, 0, 0, 0, 0, SWP_RESTORE);
        if (normal < MDI_MAX_POSITIONS)
            p->normal[normal++].hwnd = frame;
    }
    RECTL r{};
    WinQueryWindowRect(hwndMDIClient, &r);
    const Metrics &m = DisplayMetrics();
    // Children that do not fit the tables keep their places.
    if (minimised)
        r.yBottom += kIconHeight * 7 / 3;
    if (r.xRight - r.xLeft >= 1 && r.yTop - r.yBottom >= 1 && normal) {
        std::vector<HWND> frames(normal);
        for (size_t i = 0; i < normal; ++i)
            frames[i] = p->normal[i].hwnd;
        // Any kind other than tile means cascade. Children are listed from the top of the z-order,
        // so in a cascade of one run the topmost frame gets the deepest place and the title bars
        // of those beneath stay in view.
        const bool ok = usKind == MDI_ARRANGE_TILE ? TilePositions(r, normal, p->normal, m)
                                                   : CascadePositions(r, normal, p->normal, m);
        if (!ok)
            return FALSE;
        for (size_t i = 0; i < normal; ++i)
            p->normal[i].hwnd = frames[i];
    }
    for (size_t i = 0; i < minimised; ++i) {
        p->minimised[i].fl = SWP_MOVE;
        p->minimised[i].x = 0;
        p->minimised[i].y = 0;
    }
    // No z-order flag is given, so arranging changes places and sizes but not which child lies on
    // top.
    for (size_t i = 0; i < normal; ++i) {
        const SWP &s = p->normal[i];
        WinSetWindowPos(s.hwnd, 0, s.x, s.y, s.cx, s.cy, SWP_SHOW | SWP_MOVE | SWP_SIZE);
    }
    for (size_t i = 0; i < minimised; ++i)
        WinSetWindowPos(p->minimised[i].hwnd, 0, 0, 0, 0, 0, SWP_SHOW | SWP_MOVE);
    return TRUE;
}

// Call this after the MDI client has its new size, because the rectangle is queried afresh.
// Minimised children are left alone while the parent is minimised, and also when the old size was
// 0 by 0, as there is no earlier top to measure from.
void MDIDesktopSize(HWND hwndMDIClient, LONG cxOld, LONG cyOld, LONG, LONG cyNew)
{
    RECTL r{};
    WinQueryWindowRect(hwndMDIClient, &r);
    const Metrics &m = DisplayMetrics();
    r.xLeft -= m.borderX;
    r.yBottom -= m.borderY;
    r.xRight += m.borderX;
    r.yTop += m.borderY;
    const bool parentMinimised = Minimised(FrameOf(hwndMDIClient));
    for (HWND frame : Children(hwndMDIClient, false)) {
        if (Maximised(frame)) {
            // The rectangle was widened by the border so that a maximised child's own border falls
            // outside: a client of 640 by 400 gives position -1, -1 and size 642 by 402.
            WinSetWindowPos(frame, 0, r.xLeft, r.yBottom, r.xRight - r.xLeft, r.yTop - r.yBottom,
                            SWP_MAXIMIZE | SWP_MOVE | SWP_SIZE);
        } else if (Minimised(frame) && !parentMinimised && (cxOld || cyOld)) {
            // Minimised children keep their distance to the top of the client.
            SWP swp{};
            WinQueryWindowPos(frame, &swp);
            // Positions count from the bottom, so a change of height has to be added: growing from
            // 400 to 500 moves an icon from y 10 to 110.
            WinSetWindowPos(frame, 0, swp.x, swp.y - (cyOld - cyNew), 0, 0, SWP_MOVE);
        }
    }
}

// Losing the focus needs no action. On gaining it, the topmost visible window is taken, whether or
// not it answers as an MDI child.
void MDIDesktopSetFocus(HWND hwndMDIClient, BOOL fFocus)
{
    if (!fFocus)
        return;
    HENUM e = WinBeginEnumWindows(hwndMDIClient);
    while (HWND w = WinGetNextWindow(e))
        if (WinIsWindowVisible(w)) {
            WinSetFocus(HWND_DESKTOP, w);
            break;
        }
    WinEndEnumWindows(e);
}

// Used when a frame gets another client window. The old client's word is not cleared, so both
// windows hold the same pointer, and only one of them may go on to MDIDestroy, which frees it.
BOOL MDISwitchClientData(HWND hwndOldClient, HWND hwndNewClient)
{
    void *data = WinQueryWindowPtr(hwndOldClient, 0);
    WinSetWindowPtr(hwndNewClient, 0, data);
    return data ? TRUE : FALSE;
}

// The child's menu number is in the data freed here, so MDIRemFromWindowMenu has to come before
// this call.
BOOL MDIDestroy(HWND hwndChildClient, void *)
{
    if (MDICHILDDATA *c = ChildData(hwndChildClient)) {
        // The frame gets its former procedure back while the data that records it still exists.
        WinSubclassWindow(FrameOf(hwndChildClient), c->oldFrameProc);
        if (c->bitmap)
            GpiDeleteBitMap(c->bitmap);
        MDI_FREE(c);
    }
    WinSetWindowPtr(hwndChildClient, 0, nullptr);
    return TRUE;
}

// Once the word is cleared, MDIActivate and MDIAddToWindowMenu answer FALSE for this client's
// children, and MDIRemFromWindowMenu has nothing to do and answers TRUE.
void MDIParentDestroy(HWND hwndMDIClient, void *)
{
    if (MDIPARENTDATA *p = ParentData(hwndMDIClient)) {
        MDI_FREE(p->normal);
        MDI_FREE(p->minimised);
        MDI_FREE(p);
    }
    WinSetWindowPtr(hwndMDIClient, 0, nullptr);
}

MRESULT DocFrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND client = WinWindowFromID(hwnd, FID_CLIENT);
    MDICHILDDATA *c = ChildData(client);
    // The child's own record comes first. The fallback serves messages arriving before
    // oldFrameProc is stored or after the data is gone, and with neither the system's default
    // procedure answers.
    PFNWP old = c && c->oldFrameProc ? c->oldFrameProc : fallbackChildProc;
    auto pass = [&] { return old ? old(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2); };
    switch (msg) {
    case WM_MDI_ISCHILD: return MRFROMLONG(1);
    case WM_ACTIVATE:
        if (c && c->ownFrame) {
            MDIActivate(client, SHORT1FROMMP(mp1) ? TRUE : FALSE, 0);
            // The MDI client fills this during the send; a zero left in place means that no change
            // of help instance is wanted.
            HWND help[2] = {0, 0};
            HWND mdiClient = WinQueryWindow(hwnd, QW_PARENT);
            WinSendMsg(mdiClient, WM_DM_QUERY_HELP, MPFROMP(help), MPVOID);
            HWND parentFrame = FrameOf(mdiClient);
            HWND want = SHORT1FROMMP(mp1) ? help[1] : help[0];
            // The association is renewed only when it differs from the present one.
            if (want && WinQueryHelpInstance(parentFrame) != want)
                WinAssociateHelpInstance(want, parentFrame);
        }
        return pass();
    case WM_SETWINDOWPARAMS: {
        // The former procedure runs first, so the frame has dealt with its new title before the
        // menu entry is rewritten, and its result is returned whatever becomes of the entry.
        MRESULT r = pass();
        auto *wp = static_cast<WNDPARAMS *>(PVOIDFROMMP(mp1));
        MDIPARENTDATA *p = ParentData(WinQueryWindow(hwnd, QW_PARENT));
        // windowMenu is tested here because BuildWindowText answers false without a menu, which
        // would log an error for a parent that has none.
        if (c && p && p->windowMenu && wp && (wp->fsStatus & WPM_TEXT) && !BuildWindowText(wp->pszText, client))
            LogError(kLogState, __LINE__, "a renamed child's entry");
        return r;
    }
    default: return pass();
    }
}

MRESULT MainFrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    HWND mdiClient = WinWindowFromID(hwnd, FID_CLIENT);
    MDIPARENTDATA *p = ParentData(mdiClient);
    if (msg == HM_HELPSUBITEM_NOT_FOUND) {
        HWND focus = WinQueryFocus(HWND_DESKTOP);
        // The system menu has no help subitem of its own in the tables when this message comes, so
        // a general panel is shown for it.
        if (focus && WinQueryWindowUShort(focus, QWS_ID) == FID_SYSMENU) {
            if (HWND help = WinQueryHelpInstance(hwnd))
                WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(kSysMenuHelpPanel), MPFROMSHORT(HM_RESOURCEID));
            // TRUE reports the request as handled even when no help instance is associated with
            // the frame.
            return MRFROMLONG(TRUE);
        }
    }
    if (!p)
        return nullptr;
    (void)p;
    return LowFrameWinProc(hwnd, msg, mp1, mp2);
}

KQZ_END_C
