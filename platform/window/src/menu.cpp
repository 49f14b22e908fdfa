/*
 * Menu windows: the items of a menu and the messages that change and query
 * them. A frame's system menu is one item whose submenu holds the window
 * commands; what remains enabled in it decides the title bar's buttons.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <memory>
#include <optional>

#include "resource.h"

#include "winimpl.h"

namespace kqz::win {
// Keeps the items of menus in their window records and answers the messages that count, find,
// change, insert and delete them. MenuProc reads and edits items under Lock(), then lets the lock
// go before MenuChanged and RefreshFrameButtons bring the frame's widget up to date. Both climb
// from the menu along its owners to reach the frame, so a submenu without its owner set would
// change unseen. WinLoadMenu builds menus from resource entries through Fill, CreateSystemMenu
// from fixed items. Pull-downs are opened and closed through gui::CallOnGui, with the choice kept
// in selections between MM_SELECTITEM and MM_STARTMENUMODE.
std::shared_ptr<const res::Table> LoadResources(HMODULE hmod);

namespace {

// Finds item id in menu h, or in its submenus when deep; gives the menu that holds it.
MenuItem *FindItem(HWND h, USHORT id, bool deep, HWND *holder)
{
    // The caller must hold Lock() and keep it while it uses the result, which points into the
    // items vector and goes stale when items are inserted or erased. holder is written only when
    // an item is found.
    Window *w = Find(h);
    if (!w)
        return nullptr;
    // This level is searched whole before any submenu, so an id found both here and deeper gives
    // the item here.
    for (auto &it : w->items) {
        if (it.id == id) {
            *holder = h;
            return &it;
        }
    }
    if (deep)
        for (auto &it : w->items)
            if (it.submenu)
                if (MenuItem *m = FindItem(it.submenu, id, true, holder))
                    return m;
    return nullptr;
}

// The frame whose system menu holds menu h, if any.
HWND SystemMenuFrame(HWND h)
{
    // A pull-down's owner is the menu that holds it, so the climb starts at h itself and goes up
    // one menu at a time until the id and kind match or no window is left.
    for (Window *w = Find(h); w; w = Find(w->owner)) {
        if (w->id == FID_SYSMENU && w->kind == Kind::Menu)
            return w->parent;
    }
    return 0;
}

// The frame whose menu bar holds menu h (directly or through submenus), if any.
HWND MenuBarFrame(HWND h)
{
    for (Window *w = Find(h); w; w = Find(w->owner)) {
        if (w->id == FID_MENU && w->kind == Kind::Menu)
            return w->parent;
    }
    return 0;
}

void RefreshFrameButtons(HWND menu)
{
    HWND frame;
    {
        auto lk = Lock();
        frame = SystemMenuFrame(menu);
        Window *f = Find(frame);
        if (!f)
            return;
        HWND holder;
        HWND sysmenu = 0;
        for (HWND c : f->children)
            if (Window *cw = Find(c); cw && cw->id == FID_SYSMENU)
                sysmenu = c;
        // A command that is missing counts as disabled, so deleting SC_CLOSE takes the button away
        // just as disabling it does. The search is deep because the commands sit one level down,
        // in the submenu.
        auto usable = [&](USHORT id) {
            MenuItem *m = FindItem(sysmenu, id, true, &holder);
            return m && !(m->attr & MIA_DISABLED);
        };
        f->canClose = usable(SC_CLOSE);
        f->canMinimize = usable(SC_MINIMIZE);
        f->canMaximize = usable(SC_MAXIMIZE);
    }
    gui::SyncWidget(frame);
}

// What MM_SELECTITEM chose on a menu bar, for the MM_STARTMENUMODE after it: the bar's
// item and the item its pull-down opens on.
struct Selection {
    USHORT bar = MIT_NONE, item = MIT_NONE;
};
// Guards selections alone; the window records have their own Lock().
std::mutex selectionLock;
std::map<HWND, Selection> selections;

// The frame of menu bar h (the bar itself, not one of its pull-downs), 0 for another menu.
HWND FrameOfBar(HWND h)
{
    auto lk = Lock();
    Window *w = Find(h);
    return w && w->kind == Kind::Menu && w->id == FID_MENU ? w->parent : 0;
}

MRESULT MenuMode(HWND hwnd, ULONG msg, MPARAM mp1)
{
    HWND frame = FrameOfBar(hwnd);
    // A pull-down or a popup has no frame here, so it gets the same answer as a bar when no GUI
    // runs: nothing selected, or FALSE.
    if (!frame || !gui::Running())
        return msg == MM_QUERYSELITEMID ? MRFROMSHORT(MIT_NONE) : MRFROMLONG(FALSE);
    switch (msg) {
    case MM_QUERYSELITEMID: {
        // Filled in by the lambda through a reference and read right after, so the call has to
        // finish before it returns.
        USHORT id = MIT_NONE;
        gui::CallOnGui([&] { id = gui::OpenPullDown(frame); });
        return MRFROMSHORT(id);
    }
    case MM_ENDMENUMODE: gui::CallOnGui([&] { gui::ClosePullDown(frame); }); return MRFROMLONG(TRUE);
    case MM_SELECTITEM: {
        std::lock_guard lk(selectionLock);
        // The first message for a bar makes an entry with both fields MIT_NONE. The high short
        // picks the field: 5 with 0 and then 12 with 1 leave bar 5 and item 12.
        Selection &sel = selections[hwnd];
        (SHORT2FROMMP(mp1) ? sel.item : sel.bar) = SHORT1FROMMP(mp1);
        return MRFROMLONG(TRUE);
    }
    default: { // MM_STARTMENUMODE
        Selection sel;
        {
            std::lock_guard lk(selectionLock);
            // The choice is taken out, so it serves one start only; without one, both fields are
            // MIT_NONE. The lock is released before the GUI call.
            sel = selections[hwnd];
            selections.erase(hwnd);
        }
        gui::CallOnGui([&] { gui::OpenPullDown(frame, sel.bar, sel.item); });
        return MRFROMLONG(TRUE);
    }
    }
}

} // namespace

// To be called after a menu's items have changed. A menu whose owners lead to no menu bar is left
// alone.
void MenuChanged(HWND menu)
{
    HWND frame;
    {
        auto lk = Lock();
        frame = MenuBarFrame(menu);
        Window *f = Find(frame);
        if (!f)
            return;
        ++f->menuVersion;
        // Counted, and shown when the bar's updating is on again.
        if (UpdateHeld(menu))
            return;
    }
    gui::SyncWidget(frame);
}

// Where a message names an item, the low short of mp1 is its id. A high short other than 0 asks
// for submenus too, except for the two text messages, which always search deep: MM_QUERYITEMTEXT
// needs that short for the buffer size.
MRESULT MenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case MM_QUERYSELITEMID:
    case MM_ENDMENUMODE:
    case MM_SELECTITEM:
    case MM_STARTMENUMODE: return MenuMode(hwnd, msg, mp1);
    case MM_QUERYITEMCOUNT: {
        auto lk = Lock();
        Window *w = Find(hwnd);
        return MRFROMLONG(w ? w->items.size() : 0);
    }
    case MM_ITEMIDFROMPOSITION: {
        auto lk = Lock();
        Window *w = Find(hwnd);
        // Taken as signed, so 0xFFFF becomes -1 and is refused before the cast to size_t could
        // make it a huge index.
        auto pos = static_cast<SHORT>(SHORT1FROMMP(mp1));
        if (!w || pos < 0 || static_cast<size_t>(pos) >= w->items.size())
            return MRFROMSHORT(MIT_ERROR);
        return MRFROMSHORT(w->items[pos].id);
    }
    case MM_QUERYITEM: {
        auto lk = Lock();
        HWND holder;
        MenuItem *m = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder);
        auto *out = static_cast<MENUITEM *>(PVOIDFROMMP(mp2));
        if (!m || !out)
            return MRFROMLONG(FALSE);
        Window *hw = Find(holder);
        // The position is worked out from the item's place in the menu that holds it, because
        // inserting and deleting do not renumber the stored positions.
        auto pos = std::find_if(hw->items.begin(), hw->items.end(), [&](const MenuItem &i) { return &i == m; });
        *out = MENUITEM{static_cast<SHORT>(pos - hw->items.begin()), m->style, m->attr, m->id, m->submenu, 0};
        return MRFROMLONG(TRUE);
    }
    case MM_QUERYITEMATTR: {
        auto lk = Lock();
        HWND holder;
        MenuItem *m = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder);
        return MRFROMSHORT(m ? (m->attr & LONGFROMMP(mp2)) : 0);
    }
    case MM_QUERYITEMTEXT: {
        auto lk = Lock();
        HWND holder;
        MenuItem *m = FindItem(hwnd, SHORT1FROMMP(mp1), TRUE, &holder);
        auto cch = static_cast<size_t>(SHORT2FROMMP(mp1));
        auto *buf = static_cast<char *>(PVOIDFROMMP(mp2));
        if (!m || !buf || cch == 0)
            return MRFROMLONG(0);
        // One byte is kept for the closing zero: "~Restore" with cch 5 gives n = 4, so the buffer
        // gets "~Res" and the answer is 4.
        size_t n = std::min(m->text.size(), cch - 1);
        memcpy(buf, m->text.data(), n);
        buf[n] = 0;
        return MRFROMLONG(n);
    }
    case MM_SETITEMTEXT:
    case MM_SETITEMATTR: {
        {
            auto lk = Lock();
            HWND holder;
            MenuItem *m = FindItem(hwnd, SHORT1FROMMP(mp1), msg == MM_SETITEMTEXT || SHORT2FROMMP(mp1), &holder);
            if (!m)
                return MRFROMLONG(FALSE);
            if (msg == MM_SETITEMTEXT) {
                m->text = mp2 ? static_cast<const char *>(PVOIDFROMMP(mp2)) : "";
            } else {
                USHORT mask = SHORT1FROMMP(mp2), data = SHORT2FROMMP(mp2);
                // Bits outside the mask stay, and data bits outside it are dropped: attr 5 with
                // mask 4 and data 6 gives 1 | 4 = 5.
                m->attr = static_cast<uint16_t>((m->attr & ~mask) | (data & mask));
            }
        }
        // The menu may belong to a menu bar or to a system menu, so both are told; the one it does
        // not concern returns early.
        MenuChanged(hwnd);
        RefreshFrameButtons(hwnd);
        return MRFROMLONG(TRUE);
    }
    case MM_INSERTITEM: {
        auto *mi = static_cast<const MENUITEM *>(PVOIDFROMMP(mp1));
        LONG at;
        {
            auto lk = Lock();
            Window *w = Find(hwnd);
            if (!w || !mi)
                return MRFROMSHORT(MIT_ERROR);
            auto count = static_cast<LONG>(w->items.size());
            // With 3 items, position 1 inserts before the second; 7 or a negative position appends
            // at 3.
            at = (mi->iPosition == MIT_END || mi->iPosition > count || mi->iPosition < 0) ? count : mi->iPosition;
            std::string text = mp2 ? static_cast<const char *>(PVOIDFROMMP(mp2)) : "";
            uint16_t style = mi->afStyle | (mi->hwndSubMenu ? MIS_SUBMENU : 0);
            w->items.insert(w->items.begin() + at,
                            MenuItem{static_cast<int16_t>(at), style, mi->afAttribute, mi->id, mi->hwndSubMenu, text});
            // Without this owner, later changes inside the submenu would not find their way up to
            // the frame.
            if (Window *sub = Find(mi->hwndSubMenu))
                sub->owner = hwnd;
        }
        MenuChanged(hwnd);
        return MRFROMSHORT(at);
    }
    case MM_DELETEITEM: {
        HWND submenu = 0;
        LONG left;
        {
            auto lk = Lock();
            HWND holder;
            MenuItem *m = FindItem(hwnd, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1) != 0, &holder);
            if (!m) {
                Window *w = Find(hwnd);
                return MRFROMLONG(w ? w->items.size() : 0);
            }
            // Copied before the erase, after which m no longer points at this item.
            submenu = m->submenu;
            Window *hw = Find(holder);
            hw->items.erase(hw->items.begin() + (m - hw->items.data()));
            // Counts the menu the message went to, not the holder: a deep delete inside a
            // pull-down leaves this number as it was.
            left = static_cast<LONG>(Find(hwnd)->items.size());
        }
        // The submenu goes after its item, so no entry in the holder is left naming a destroyed
        // window.
        if (submenu)
            WinDestroyWindow(submenu);
        MenuChanged(hwnd);
        RefreshFrameButtons(hwnd);
        return MRFROMLONG(left);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

namespace {

// Makes menu windows for entries: the items of menu, and a submenu window for each pull-down.
void Fill(HWND menu, const std::vector<res::MenuEntry> &entries)
{
    // Collected apart and moved in at the end, so the lock is not held while windows are made and
    // the menu goes from empty to complete in one step.
    std::vector<MenuItem> items;
    for (auto &e : entries) {
        HWND sub = 0;
        if (e.style & MIS_SUBMENU) {
            sub = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, menu, HWND_TOP, e.id, nullptr, nullptr);
            Fill(sub, e.submenu);
        }
        items.push_back(MenuItem{static_cast<int16_t>(items.size()), e.style, e.attr, e.id, sub, e.text});
    }
    auto lk = Lock();
    if (Window *w = Find(menu))
        w->items = std::move(items);
}

} // namespace

HWND CreateSystemMenu(HWND frame)
{
    ULONG flags;
    {
        auto lk = Lock();
        Window *f = Find(frame);
        if (!f)
            return 0;
        flags = f->style;
    }
    // Made before its submenu, which needs it as owner. The parent and FID_SYSMENU are what
    // SystemMenuFrame and RefreshFrameButtons go by.
    HWND sys = WinCreateWindow(frame, WC_MENU, "", 0, 0, 0, 0, 0, frame, HWND_TOP, FID_SYSMENU, nullptr, nullptr);
    HWND sub = WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, sys, HWND_TOP, SC_SYSMENU, nullptr, nullptr);
    if (!sys || !sub)
        return 0;
    bool sizable = flags & FCF_SIZEBORDER, min = flags & FCF_MINBUTTON, max = flags & FCF_MAXBUTTON;
    // A command the frame's style does not offer is disabled, not left out, so MM_SETITEMATTR can
    // still enable it later.
    auto item = [](USHORT id, const char *text, bool enabled) {
        return MenuItem{0, 0, static_cast<uint16_t>(enabled ? 0 : MIA_DISABLED), id, 0, text};
    };
    auto lk = Lock();
    Window *sw = Find(sub);
    sw->items = {item(SC_RESTORE, "~Restore", false),
                 item(SC_MOVE, "~Move", true),
                 item(SC_SIZE, "~Size", sizable),
                 item(SC_MINIMIZE, "Mi~nimize", min),
                 item(SC_MAXIMIZE, "Ma~ximize", max),
                 item(SC_HIDE, "~Hide", min),
                 MenuItem{0, MIS_SEPARATOR, 0, 0xfff0, 0, ""},
                 item(SC_CLOSE, "~Close", true),
                 MenuItem{0, MIS_SEPARATOR, 0, 0xfff1, 0, ""},
                 item(SC_TASKMANAGER, "~Window list", true)};
    Find(sys)->items = {MenuItem{0, 0, 0, SC_SYSMENU, sub, ""}};
    Window *f = Find(frame);
    // The same values RefreshFrameButtons would work out from the items just set.
    f->canClose = true;
    f->canMinimize = min;
    f->canMaximize = max;
    return sys;
}

// A minmax other than 0 enables Restore, 0 disables it. The three button flags do not depend on
// that item, so they stay as they are.
void SystemMenuFollowsState(HWND frame, ULONG minmax)
{
    auto lk = Lock();
    Window *f = Find(frame);
    if (!f)
        return;
    for (HWND c : f->children) {
        HWND holder;
        if (Window *cw = Find(c); cw && cw->id == FID_SYSMENU && cw->kind == Kind::Menu)
            if (MenuItem *m = FindItem(c, SC_RESTORE, true, &holder)) {
                if (minmax)
                    m->attr &= static_cast<uint16_t>(~MIA_DISABLED);
                else
                    m->attr |= MIA_DISABLED;
            }
    }
}

} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HWND WinLoadMenu(HWND hwndFrame, HMODULE hmod, ULONG idMenu)
{
    // Held to the end of the function: the entries that Fill reads belong to this table.
    auto table = LoadResources(hmod);
    if (!table)
        return 0;
    auto it = table->menus.find(idMenu);
    if (it == table->menus.end())
        return 0;
    bool frame;
    {
        auto lk = Lock();
        Window *f = Find(hwndFrame);
        frame = f && (f->kind == Kind::Frame || f->kind == Kind::Dialog);
    }
    // On a frame the menu becomes its menu bar; elsewhere a menu to be shown later.
    HWND parent = frame ? hwndFrame : HWND_OBJECT;
    // FID_MENU is how MenuBarFrame knows a menu bar; a menu loaded elsewhere keeps its resource
    // id.
    HWND menu = WinCreateWindow(parent, WC_MENU, "", 0, 0, 0, 0, 0, hwndFrame, HWND_TOP, frame ? FID_MENU : idMenu,
                                nullptr, nullptr);
    if (!menu)
        return 0;
    // The items must be in place before MenuChanged has the frame's widget synced.
    Fill(menu, it->second.items);
    if (frame) {
        MenuChanged(menu);
        // The size has not changed, so WM_SIZE carries the same width and height twice; it is sent
        // to have the frame laid out again.
        SWP swp;
        WinQueryWindowPos(hwndFrame, &swp);
        // The client gives up the top of the frame to the bar.
        WinSendMsg(hwndFrame, WM_SIZE, MPFROM2SHORT(swp.cx, swp.cy), MPFROM2SHORT(swp.cx, swp.cy));
    }
    return menu;
}

BOOL WinPopupMenu(HWND hwndParent, HWND hwndOwner, HWND hwndMenu, LONG x, LONG y, LONG, ULONG)
{
    {
        auto lk = Lock();
        Window *m = Find(hwndMenu);
        // The desktop as parent places the menu in screen coordinates, as callers that map
        // the pointer there expect; any other parent must be a window.
        if (!m || m->kind != Kind::Menu || (hwndParent != HWND_DESKTOP && !Find(hwndParent)))
            return FALSE;
    }
    gui::Popup(hwndParent, hwndOwner, hwndMenu, x, y);
    // Says that the handles were accepted, not that the user chose an item.
    return TRUE;
}

KQZ_END_C
