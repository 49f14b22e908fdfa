// The contents pane's window: creation, the process-wide template, the
// window procedures of the pane and its lists, selection bookkeeping and the
// layout of the child windows.
#include <cstring>
#include <memory>
#include <mutex>

#include "kqzaucf.h"
#include "kqzaumem.h"
#include "kqzaumnu.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzoar.h"
#include "kqzomdi.h"
#include "tcpane.h"

#include "kqz/alarm.h"

// Declared between the C markers so that other modules can reach it under its plain name.
// InitGlobalData sets it back to 0 whenever it sets out to build the template.
KQZ_BEGIN_C
ULONG _fMainContainerBeingClosed = 0;
KQZ_END_C

namespace kqz::tc {
namespace {

constexpr const char *kClass = "SELMGR";
constexpr const char *kHeaderClass = "HEADER";
constexpr ULONG kFrameResources = 3;
constexpr ULONG kStrCaption = 16400;
constexpr ULONG kStrCountFormat = 16401;
constexpr ULONG kStrClassTitle = 16402;
constexpr ULONG kStrItemsShown = 16403;
constexpr ULONG kStrItemsSelected = 16404;
constexpr ULONG kStrDate = 16423;
constexpr ULONG kStrTime = 16424;
constexpr ULONG kStrCheckBox = 16431;
constexpr ULONG kStrLabelFormat = 16432;
constexpr ULONG kStrEmptyTitle = 16440;
constexpr ULONG kMsgWindowSystem = 6500;
constexpr ULONG kMsgHeader = 6558;
constexpr USHORT kCmdDeselectAll = 15128;
constexpr USHORT kCmdOpenNew = 15136;
constexpr USHORT kMenuObjectFirst = 15080, kMenuObjectSecond = 15095, kMenuObjectThird = 15096;
constexpr ULONG kIdFrameClient = 32776;
constexpr ULONG kIdSysMenu = 32770, kIdMenu = 32773;

// The process-wide template every pane starts from.
struct Template {
    // InitGlobalData takes this with a time limit, so a pane that cannot get it in time fails to
    // open instead of hanging.
    std::timed_mutex lock; // guards the template itself
    bool built = false;
    Shared shared;
    PaneTexts texts;
    Header classHdr, wbHdr;
    std::string countFormat, checkText, labelFormat, classTitle;
    // These spacings stay in force when QuerySpacingSize gives none.
    LONG mx = 4, my = 4;
    HBITMAP bmFolder = 0, bmDoc = 0;
};
Template &Tmpl()
{
    static Template *t = new Template; // lives as long as the process: panes point into its caches
    return *t;
}

// Window classes are registered once per process, by the first pane that gets that far; later
// panes skip the step.
bool classesRegistered = false;
// One flag for all panes, used by WM_INITMENU to decide whether a menu message goes to the owner
// or is handled by the pane.
bool menuToggle = false;

// A small picture of the item's kind: folders yellow, documents white.
HBITMAP MakeBitmap(bool folder)
{
    constexpr int kSide = 16;
    std::vector<unsigned char> px(kSide * kSide * 4, 0xFF);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            // Four bytes make a pixel, in the order blue, green, red and one unused. The pixel at
            // x 3, y 2 starts at (2 * 16 + 3) * 4 = 140.
            unsigned char *p = &px[(y * kSide + x) * 4];
            const bool edge = x == 1 || x == kSide - 2 || y == 1 || y == kSide - 2;
            const bool inside = x > 1 && x < kSide - 2 && y > 1 && y < kSide - 2;
            if (edge) {
                p[0] = p[1] = p[2] = 0x40;
            } else if (inside && folder) {
                // A low blue with high green and red gives the yellow. For a document nothing is
                // written here, so the inside keeps the white the buffer was filled with.
                p[0] = 0x40;
                p[1] = 0xD0;
                p[2] = 0xF0;
            }
        }
    BITMAPINFOHEADER2 h{sizeof(BITMAPINFOHEADER2), kSide, kSide, 1, 32};
    return GpiCreateBitmap(0, &h, CBM_INIT, px.data(), &h);
}

// Measures in the screen's presentation space, since the template is built before the pane has a
// window. The space must be released again, as it comes from a limited pool.
LONG TextWidth(const std::string &t)
{
    const HPS hps = WinGetScreenPS(HWND_DESKTOP);
    const LONG w = QueryTextLength(hps, t.c_str());
    WinReleasePS(hps);
    return w;
}

// Pairs each title with its width in pixels. WM_MEASUREITEM adds these widths up, so they decide
// how wide a list line is.
Header MakeHeader(const std::vector<std::string> &titles)
{
    Header h;
    h.indent = 2;
    for (const std::string &t : titles)
        h.cols.emplace_back(t, TextWidth(t));
    return h;
}

// Fills the template from the first pane's services. On false the caller leaves built unset, so
// the next pane runs through all of this again.
bool BuildTemplate(Template &t, Pane &p)
{
    Services &svc = *p.svc;
    t.texts = LoadPaneTexts(svc);
    t.countFormat = svc.Text(kStrCountFormat);
    t.checkText = svc.Text(kStrCheckBox);
    t.labelFormat = svc.Text(kStrLabelFormat);
    t.classTitle = svc.Text(kStrClassTitle);
    // These texts are required: a missing one stops the build before any header is measured or any
    // bitmap is made.
    if (t.countFormat.empty() || t.checkText.empty() || t.labelFormat.empty() || t.classTitle.empty())
        return false;
    const std::string shown = svc.Text(kStrItemsShown), selected = svc.Text(kStrItemsSelected);
    if (shown.empty() || selected.empty()) {
        svc.Log(6501, 0);
        return false;
    }
    // The headers use titles loaded above, so the texts have to come first.
    t.classHdr = MakeHeader({t.classTitle, shown, selected});
    std::vector<std::string> wb = {t.texts.priority,
                                   svc.Text(kStrDate),
                                   svc.Text(kStrTime),
                                   t.classTitle,
                                   svc.Text(kStrCheckedOutTitle),
                                   svc.Text(kStrSuspendTitle),
                                   svc.Text(kStrWorkFlowTitle)};
    t.wbHdr = MakeHeader(wb);
    if (!BuildCachedOimInfo(svc, t.shared))
        return false;
    LONG mx = 0, my = 0;
    if (QuerySpacingSize(&mx, &my)) {
        t.mx = mx;
        t.my = my;
    }
    t.bmFolder = MakeBitmap(true);
    t.bmDoc = MakeBitmap(false);
    return t.bmFolder && t.bmDoc;
}

// Texts, headers and sizes are copied, so a pane can change its own. The shared caches and the two
// bitmaps are not: all panes use the same ones, and a pane must not delete them.
void CopyTemplate(const Template &t, Pane &p)
{
    p.m.shared = const_cast<Shared *>(&t.shared);
    p.m.texts = t.texts;
    p.classHdr = t.classHdr;
    p.wbHdr = t.wbHdr;
    p.countFormat = t.countFormat;
    p.checkText = t.checkText;
    p.labelFormat = t.labelFormat;
    p.classTitle = t.classTitle;
    p.mx = t.mx;
    p.my = t.my;
    p.bmFolder = t.bmFolder;
    p.bmDoc = t.bmDoc;
    // The gap between columns is one bitmap width, read from the pane and not from the template.
    p.gap = p.bmW;
}

void ShowHourGlass(bool on)
{
    static thread_local HPOINTER saved = 0;
    if (on)
        saved = WinDisplayHourGlass(0, TRUE);
    else
        WinDisplayHourGlass(saved, FALSE);
}

bool IsDirectChild(HWND parent, HWND w)
{
    return w && WinQueryWindow(w, QW_PARENT) == parent;
}

// The library object window passes the commands of its menu bar to the
// pane in front of its others, and a click into a list does not bring the
// pane's frame forward by itself: the pane a person works in comes forward,
// so that what the person chooses next in the window's menus reaches it.
void ComeForward(Pane &p)
{
    if (!p.frame)
        return;
    HWND front = 0;
    // The siblings are walked from the top of the window order down, so the first visible one is
    // the pane in front.
    HENUM e = WinBeginEnumWindows(WinQueryWindow(p.frame, QW_PARENT));
    while (HWND w = WinGetNextWindow(e))
        if (WinIsWindowVisible(w)) {
            front = w;
            break;
        }
    WinEndEnumWindows(e);
    // SWP_ZORDER alone makes the call ignore the zeros given for position and size. A pane already
    // in front is left as it is.
    if (front != p.frame)
        WinSetWindowPos(p.frame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
}

// Handles the notices of the check box and the two lists. The list boxes hold the person's choice,
// and this method carries it over into the model, where the rest of the pane reads it.
void ProcessControlMsg(Pane &p, USHORT id, USHORT code)
{
    if (id == SM_ID_SELFOLDER && code == BN_CLICKED) {
        ComeForward(p);
        // The box and the item selection exclude each other: checking it asks for all items to be
        // deselected. The opposite case is at the end of the LN_SELECT branch for items.
        if (WinSendMsg(p.selFolder, BM_QUERYCHECK, MPVOID, MPVOID) && p.m.kind != kKindWorkBasket)
            WinPostMsg(p.client, WM_COMMAND, MPFROMSHORT(kCmdDeselectAll), MPVOID);
        return;
    }
    // LN_SELECT moves only the selected mark. LN_ENTER moves the displayed mark and loads the
    // items of that class, so a class can be selected without being shown.
    if (id == SM_ID_CLASS && (code == LN_SELECT || code == LN_ENTER)) {
        const LONG sel = static_cast<SHORT>(SHORT1FROMMR(
            WinSendMsg(p.classList, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(LIT_FIRST)), MPVOID)));
        const LONG lines = static_cast<LONG>(LONGFROMMR(WinSendMsg(p.classList, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
        for (LONG l = 0; l < lines; ++l) {
            // A line number is not an index into classes; ClassOfLine translates it, and a
            // negative result means that no class belongs to the line.
            const int c = ClassOfLine(p, static_cast<int>(l));
            if (c < 0)
                continue;
            if (code == LN_SELECT)
                p.m.classes[c].selected = l == sel;
            else
                p.m.classes[c].displayed = l == sel;
        }
        if (code == LN_ENTER) {
            ComeForward(p);
            LoadItemListbox(p);
        }
        return;
    }
    if (id == SM_ID_ITEM && code == LN_SELECT) {
        // While the list is being filled its selection notices are ignored, since they do not come
        // from the person and would upset the counts and the order.
        if (p.filling)
            return;
        ComeForward(p);
        const bool all = p.m.WorkBasketLayout();
        const int shown = all ? -1 : ClassOfLine(p, GetDisplayedClass(p) < 0 ? 0 : GetDisplayedClass(p));
        // Only the counts about to be recounted are cleared. In the class layout the other classes
        // keep theirs, because their items are not in the list now.
        for (size_t c = 0; c < p.m.classes.size(); ++c)
            if (all || static_cast<int>(c) == shown)
                p.m.classes[c].selectedCount = 0;
        int changed = -1;
        bool newlySelected = false;
        const LONG lines = static_cast<LONG>(LONGFROMMR(WinSendMsg(p.itemList, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
        // The selected lines, walked from the first.
        std::vector<bool> on(static_cast<size_t>(lines), false);
        LONG s = LIT_FIRST;
        while (true) {
            // Each call gives the next selected line after the one passed in. The answer is 16
            // bits wide, so the cast to SHORT is what turns the end mark negative and lets the
            // loop stop.
            s = static_cast<SHORT>(
                SHORT1FROMMR(WinSendMsg(p.itemList, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(s)), MPVOID)));
            if (s < 0 || s >= lines)
                break;
            on[static_cast<size_t>(s)] = true;
        }
        for (LONG l = 0; l < lines; ++l) {
            const ULONG h = LONGFROMMR(WinSendMsg(p.itemList, LM_QUERYITEMHANDLE, MPFROMSHORT(l), MPVOID));
            // The line's handle is the index of its item in items. A handle outside that range
            // belongs to no item and is passed over.
            if (h >= p.m.items.size())
                continue;
            ItemEntry &e = p.m.items[h];
            if (on[static_cast<size_t>(l)]) {
                // Comparing with the old mark finds the line that changed; it must happen before
                // the mark is overwritten. If several lines differ, the last one is kept.
                if (!e.selected) {
                    changed = static_cast<int>(h);
                    newlySelected = true;
                }
                e.selected = true;
                // In the work basket layout each item names its own class; otherwise all lines
                // belong to the class shown.
                const int c = all ? e.classEntry : shown;
                if (c >= 0 && c < static_cast<int>(p.m.classes.size()))
                    ++p.m.classes[c].selectedCount;
            } else {
                if (e.selected) {
                    changed = static_cast<int>(h);
                    newlySelected = false;
                }
                e.selected = false;
            }
        }
        if (changed >= 0) {
            ItemEntry &e = p.m.items[changed];
            if (newlySelected) {
                // The counts already include the new item, so their sum over all classes is its
                // place: with two items selected before, it becomes number 3.
                USHORT sum = 0;
                for (const ClassEntry &c : p.m.classes)
                    sum = static_cast<USHORT>(sum + c.selectedCount);
                e.selectionOrder = sum;
            } else {
                // Closes the gap the deselected item leaves. If orders 1, 2 and 3 are given and 2
                // is deselected, 3 becomes 2 and 1 stays.
                for (ItemEntry &o : p.m.items)
                    if (o.selectionOrder > e.selectionOrder)
                        --o.selectionOrder;
                e.selectionOrder = 0;
            }
        }
        bool any = false;
        for (const ItemEntry &e : p.m.items)
            any = any || (!e.deleted && e.selected);
        // Selecting items by hand takes back the choice of the whole folder. The focus test limits
        // this to selections made while the person is in the item list.
        if (any && p.m.kind == kKindFolder && WinQueryFocus(HWND_DESKTOP) == p.itemList)
            WinSendMsg(p.selFolder, BM_SETCHECK, MPFROMSHORT(0), MPVOID);
        // The class list shows the number of selected items, so it has to be drawn again after the
        // recount.
        WinInvalidateRect(p.classList, nullptr, FALSE);
        return;
    }
    if (id == SM_ID_ITEM && code == LN_ENTER) {
        ComeForward(p);
        // When the ring reports its condition, the double click or Enter is answered with a sound
        // and nothing is opened.
        if (BoundRing().Condition())
            WinAlarm(HWND_DESKTOP, WA_NOTE);
        else
            WinPostMsg(p.client, WM_COMMAND, MPFROM2SHORT(kCmdOpenNew, 1), MPVOID);
    }
}

// Gives the focus to the first of the two windows that is visible. The answer 1 tells the caller
// that the key is used up; 0 lets it go on to the list's old procedure.
MRESULT TabTo(HWND a, HWND b)
{
    for (HWND w : {a, b})
        if (w && WinIsWindowVisible(w)) {
            WinSetFocus(HWND_DESKTOP, w);
            return MRFROMLONG(1);
        }
    return MRFROMLONG(0);
}

// Tells whether this is the release of Tab or Backtab. Acting on the release only keeps one key
// press from moving the focus twice. The direction is written only when the answer is true.
bool KeyUpTab(MPARAM mp1, MPARAM mp2, bool *back)
{
    const USHORT fs = SHORT1FROMMP(mp1);
    const USHORT vk = SHORT2FROMMP(mp2);
    if (!(fs & KC_KEYUP) || !(fs & KC_VIRTUALKEY))
        return false;
    if (vk == VK_TAB) {
        *back = false;
        return true;
    }
    if (vk == VK_BACKTAB) {
        *back = true;
        return true;
    }
    return false;
}

// Stands in front of the list box's own procedure. Tab goes from the items to the check box, then
// to the classes and back to the items; hidden windows are skipped, and Backtab goes the other way
// round.
MRESULT ItemListboxWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Pane *p = GetOurData(WinQueryWindow(hwnd, QW_PARENT));
    // Without a pane there is no old procedure to call, as it is kept in the pane. This is the
    // state once the client's pointer has been cleared.
    if (!p)
        return MRFROMLONG(0);
    if (msg == WM_BUTTON1DBLCLK) {
        RECTL r{};
        WinQueryWindowRect(hwnd, &r);
        const LONG y = static_cast<SHORT>(SHORT2FROMMP(mp1));
        // Lines count from the first one the view shows, wherever it was scrolled to.
        const LONG top =
            std::max<LONG>(static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(hwnd, LM_QUERYTOPINDEX, MPVOID, MPVOID))), 0);
        const LONG line = top + (r.yTop - y) / std::max<LONG>(p->bmH, 1);
        const LONG lines = static_cast<LONG>(LONGFROMMR(WinSendMsg(hwnd, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
        // A double click below the last line hits no item and is swallowed.
        if (line >= 0 && line < lines) {
            p->lastDblClick = static_cast<ULONG>(line);
            // The line is selected first, with a sent message, so the model knows the selection by
            // the time the client handles the double click.
            WinSendMsg(hwnd, LM_SELECTITEM, MPFROMSHORT(line), MPFROMSHORT(TRUE));
            const ULONG h = LONGFROMMR(WinSendMsg(hwnd, LM_QUERYITEMHANDLE, MPFROMSHORT(line), MPVOID));
            WinSendMsg(p->client, WM_SEL_DBLCLICK, MPFROMSHORT(SM_ID_ITEM), MPFROMLONG(h));
        }
        return MRFROMLONG(1);
    }
    bool back = false;
    if (msg == WM_CHAR && KeyUpTab(mp1, mp2, &back)) {
        const MRESULT r = back ? TabTo(p->classList, p->selFolder) : TabTo(p->selFolder, p->classList);
        if (r)
            return r;
    }
    return p->oldItem(hwnd, msg, mp1, mp2);
}

MRESULT ClassListboxWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Pane *p = GetOurData(WinQueryWindow(hwnd, QW_PARENT));
    if (!p)
        return MRFROMLONG(0);
    bool back = false;
    if (msg == WM_CHAR && KeyUpTab(mp1, mp2, &back)) {
        const MRESULT r = back ? TabTo(p->selFolder, p->itemList) : TabTo(p->itemList, p->selFolder);
        if (r)
            return r;
    }
    return p->oldClass(hwnd, msg, mp1, mp2);
}

MRESULT SelFolderChkBoxWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Pane *p = GetOurData(WinQueryWindow(hwnd, QW_PARENT));
    if (!p)
        return MRFROMLONG(0);
    bool back = false;
    if (msg == WM_CHAR && KeyUpTab(mp1, mp2, &back)) {
        const MRESULT r = back ? TabTo(p->itemList, p->classList) : TabTo(p->classList, p->itemList);
        if (r)
            return r;
    }
    return p->oldCheck(hwnd, msg, mp1, mp2);
}

// Runs when the pane becomes active. A focus that already rests on a usable child or a menu stays
// there, and one outside this pane is not taken away.
void SetFocusSensibly(Pane &p)
{
    const HWND f = WinQueryFocus(HWND_DESKTOP);
    const ULONG id = f ? WinQueryWindowUShort(f, QWS_ID) : 0;
    if (id == SM_ID_CLASS || id == SM_ID_SELFOLDER) {
        // The class list and the check box can be hidden by the layout, and a hidden window must
        // not keep the focus.
        if (!WinIsWindowVisible(f))
            WinSetFocus(HWND_DESKTOP, p.itemList);
        return;
    }
    if (id == SM_ID_ITEM || id == kIdSysMenu || id == kIdMenu)
        return;
    if (f == p.client || f == p.frame || IsDirectChild(p.client, f))
        TabTo(p.itemList, WinIsWindowVisible(p.classList) ? p.classList : p.selFolder);
}

// The client window's procedure. The pane pointer is still null during creation and null again
// after destruction, so each case that needs the pane tests it.
MRESULT SelMgrWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Pane *p = GetOurData(hwnd);
    if (msg >= WM_USER) {
        if (!p)
            return MRFROMLONG(0);
        // These two messages report results and are handled without the wait pointer.
        const bool glass = msg != WM_LOW_CREATE_RESULT && msg != WM_LOW_OPEN_RESULT;
        if (glass)
            ShowHourGlass(true);
        if (msg == WM_SEL_SETFOCUS) {
            SetFocusSensibly(*p);
            if (glass)
                ShowHourGlass(false);
            return MRFROMLONG(0);
        }
        const MRESULT r = ProcessLOWMsg(*p, msg, mp1, mp2);
        if (glass)
            ShowHourGlass(false);
        return r;
    }
    switch (msg) {
    case WM_CREATE: return MRFROMLONG(MDIChildInit(hwnd, TRUE, nullptr) ? 0 : 0);
    case WM_DESTROY: {
        MDIDestroy(hwnd, nullptr);
        if (p) {
            // Only the pane's own bitmaps are deleted. The other two belong to the template and
            // are still used by other panes.
            if (p->bmFolderOut)
                GpiDeleteBitMap(p->bmFolderOut);
            if (p->bmDocOut)
                GpiDeleteBitMap(p->bmDocOut);
            // The pointer is cleared before the pane is deleted, so messages that arrive later
            // find no pane instead of freed memory.
            WinSetWindowPtr(hwnd, sizeof(void *), nullptr);
            delete p;
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    case WM_SIZE:
        if (p)
            DrawChildWindows(*p, static_cast<SHORT>(SHORT1FROMMP(mp2)), static_cast<SHORT>(SHORT2FROMMP(mp2)));
        return MRFROMLONG(0);
    case WM_ACTIVATE:
        MDIActivate(hwnd, SHORT1FROMMP(mp1), 0);
        if (p) {
            p->active = SHORT1FROMMP(mp1) != 0;
            // Posted and not sent, so the focus is set only after the activation has run its
            // course.
            if (p->active)
                WinPostMsg(hwnd, WM_SEL_SETFOCUS, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    case WM_COMMAND: {
        if (!p)
            return MRFROMLONG(0);
        ShowHourGlass(true);
        const MRESULT r = ProcessMenuMsg(*p, msg, mp1, mp2);
        ShowHourGlass(false);
        return r;
    }
    case WM_CONTROL:
        if (p)
            ProcessControlMsg(*p, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
        return MRFROMLONG(0);
    case WM_INITMENU: {
        if (!p)
            return MRFROMLONG(0);
        const USHORT id = SHORT1FROMMP(mp1);
        const HWND owner = WinQueryWindow(p->frame, QW_OWNER);
        // The three object menus go to the owner, and so does the next other menu after them,
        // which resets the flag. With the flag already down, the pane sets its own menu options
        // and raises it again.
        if (id == kMenuObjectFirst || id == kMenuObjectSecond || id == kMenuObjectThird) {
            menuToggle = true;
            WinSendMsg(owner, msg, mp1, mp2);
        } else if (menuToggle) {
            menuToggle = false;
            WinSendMsg(owner, msg, mp1, mp2);
        } else {
            menuToggle = true;
            SetMenuOptions(*p);
        }
        return MRFROMLONG(0);
    }
    case WM_DRAWITEM:
        if (p) {
            auto *oi = static_cast<OWNERITEM *>(PVOIDFROMMP(mp2));
            if (SHORT1FROMMP(mp1) == SM_ID_CLASS)
                DrawClassListboxItem(*p, oi);
            else
                DrawItemListboxItem(*p, oi);
        }
        return MRFROMLONG(1);
    case WM_MEASUREITEM: {
        if (!p)
            return MRFROMLONG(0);
        const Header &h = SHORT1FROMMP(mp1) == SM_ID_CLASS ? p->classHdr
                          : p->m.WorkBasketLayout()        ? p->wbHdr
                                                           : p->itemHdr;
        // With indent 2, columns of 100, 60 and 60 and a gap of 20, the width is 2 + 220 + 2 * 20
        // = 262. An empty header counts no gaps and leaves just the indent.
        LONG width = h.indent;
        for (auto &c : h.cols)
            width += c.second;
        width += std::max<LONG>(0, static_cast<LONG>(h.cols.size()) - 1) * p->gap;
        // The height goes into the low half and the width into the high half, as a list box
        // expects from its owner.
        return MRFROMLONG(static_cast<ULONG>(p->bmH) | (static_cast<ULONG>(width) << 16));
    }
    case WM_MOUSEMOVE:
        // During loading the wait pointer is set again on each move, since the default handling
        // would put the arrow back.
        if (p && p->loading) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
            return MRFROMLONG(1);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_PAINT: {
        RECTL r{};
        const HPS hps = WinBeginPaint(hwnd, 0, &r);
        if (!hps) {
            if (p)
                p->svc->Log(6511, 0);
            return MRFROMLONG(0);
        }
        WinFillRect(hps, &r, p ? p->background : CLR_BACKGROUND);
        WinEndPaint(hps);
        return MRFROMLONG(0);
    }
    case WM_CLOSE:
        // The pane does not destroy itself. It asks the owner to close it, and the owner decides.
        if (p)
            WinPostMsg(WinQueryWindow(p->frame, QW_OWNER), WM_DM_CLOSE, MPFROMLONG(LOW_PANE_SELMGR), MPVOID);
        return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

// The client keeps the pane in its second pointer slot, other windows in their first. The callers
// here pass the client, either directly or as the parent of a child.
Pane *GetOurData(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    if (WinQueryWindowUShort(hwnd, QWS_ID) == kIdFrameClient)
        return static_cast<Pane *>(WinQueryWindowPtr(hwnd, sizeof(void *)));
    return static_cast<Pane *>(WinQueryWindowPtr(hwnd, 0));
}

// Reads the user's settings and gives the pane its share of the template, building it if this is
// the first pane. The lock is held until the return, so two panes cannot build at the same time.
bool InitGlobalData(Pane &p)
{
    Template &t = Tmpl();
    std::unique_lock lk(t.lock, std::defer_lock);
    if (!lk.try_lock_for(kListWait)) {
        p.svc->Log(6966, 0);
        return false;
    }
    const PaneSettings s = ReadPaneSettings(*p.svc);
    p.browse = s.browse;
    p.m.wbLayout = s.wbLayout;
    p.m.filter = s.filter;
    if (t.built) {
        // A pane already released gets no copy, yet the call still succeeds.
        if (p.state != kStateReleased)
            CopyTemplate(t, p);
        return true;
    }
    _fMainContainerBeingClosed = 0;
    if (!BuildTemplate(t, p))
        return false;
    // Set only after a complete build, so a half-filled template is never copied.
    t.built = true;
    CopyTemplate(t, p);
    return true;
}

USHORT QuerySelectionCount(HWND list)
{
    USHORT n = 0;
    LONG s = LIT_FIRST;
    while (true) {
        s = static_cast<SHORT>(
            SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(static_cast<USHORT>(s)), MPVOID)));
        // LIT_NONE is negative after the cast and ends the count; a list without a selection gives
        // 0 at once.
        if (s < 0)
            return n;
        ++n;
    }
}

// Brings title, layout and focus in line with the model after the items have changed.
void DisplayPanel(Pane &p)
{
    const USHORT shown = ShownItems(p.m);
    if (!shown) {
        WinSetWindowText(p.frame, p.svc->Text(kStrEmptyTitle).c_str());
    } else {
        std::string title = p.countFormat;
        char n[16];
        std::snprintf(n, sizeof n, "%u", shown);
        // The number replaces the first %1: 12 items and the text "Items: %1" give "Items: 12". A
        // text without the mark gets the number appended after a blank.
        if (const size_t at = title.find("%1"); at != std::string::npos)
            title.replace(at, 2, n);
        else
            title += std::string(" ") + n;
        WinSetWindowText(p.frame, title.c_str());
    }
    RECTL r{};
    WinQueryWindowRect(p.client, &r);
    DrawChildWindows(p, r.xRight - r.xLeft, r.yTop - r.yBottom);
    const HWND f = WinQueryFocus(HWND_DESKTOP);
    // The new layout may have hidden the window with the focus, so this test has to follow
    // DrawChildWindows.
    if ((f == p.selFolder || f == p.classList) && !WinIsWindowVisible(f))
        WinSetFocus(HWND_DESKTOP, p.itemList);
}

// Stacks the children from the bottom up: item list, its header, label, class list, its header,
// check box. L is the height of a list, S the room for the label, T the height of a title bar.
void DrawChildWindows(Pane &p, LONG cx, LONG cy)
{
    const LONG T = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    const LONG B = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
    const LONG mx = p.mx, my = p.my, W = cx - 2 * mx;
    const bool layout = p.m.WorkBasketLayout();
    SWP box{};
    WinQueryWindowPos(p.selFolder, &box);
    LONG L = cy - 2 * my - T / 2;
    if (p.m.kind == kKindFolder)
        L -= box.cy;
    LONG S = 0;
    if (!layout) {
        S = T + 4 + my;
        L -= S;
    }
    // The class list is shown only if there is a choice between classes, and then both lists get
    // the same height.
    const bool both = p.m.classes.size() > 1 && !layout;
    if (both)
        L = (L - 3 * my - T) / 2;
    const LONG lh = std::max<LONG>(p.bmH, 1);
    // Rounds down to whole lines and adds 2 pixels. With lines of 16, a height of 151 becomes 144
    // + 2 = 146, so no line is cut in half. A window too small for that still gets one line.
    L = L - (L % lh) + 2;
    if (L < lh)
        L = lh;
    if (p.m.kind == kKindFolder) {
        LONG y = 2 * my + L + S + 4;
        // With both lists shown, the check box moves up past the second header and list as well.
        if (both)
            y += 2 * T + my + L;
        WinSetWindowPos(p.selFolder, 0, mx, y, 0, 0, SWP_MOVE | SWP_SHOW);
    } else {
        WinShowWindow(p.selFolder, FALSE);
    }
    if (both) {
        // The headers are wider than the lists by one border on each side and overlap them by a
        // pixel.
        WinSetWindowPos(p.classHeader, 0, mx - B, S + L + T + 2 * my + L - 1, W + 2 * B, T,
                        SWP_MOVE | SWP_SIZE | SWP_SHOW);
        WinSetWindowPos(p.classList, 0, mx, S + L + T + 2 * my, W, L, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    } else {
        WinShowWindow(p.classHeader, FALSE);
        WinShowWindow(p.classList, FALSE);
    }
    if (layout)
        WinShowWindow(p.label, FALSE);
    else
        WinSetWindowPos(p.label, 0, mx, my + L + T, W, T + 4, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinSetWindowPos(p.itemHeader, 0, mx - B, my + L - 1, W + 2 * B, T, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinSetWindowPos(p.itemList, 0, mx, my, W, L, SWP_MOVE | SWP_SIZE | SWP_SHOW);
}

// Builds the pane first and its windows after it, and returns the client, or 0 after any failure.
// Until the release near the end the unique_ptr owns the pane, so an early return frees it.
HWND CreatePane(Services *svc, SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszUserID)
{
    auto pane = std::make_unique<Pane>();
    Pane &p = *pane;
    p.hab = WinQueryAnchorBlock(hwndLow);
    if (!p.hab)
        p.hab = WinInitialize(0);
    GetResourceDLLHandle(&p.res);
    p.lib.session = hSession;
    p.lib.hab = p.hab;
    p.lib.res = p.res;
    // A null svc leaves the services the pane was constructed with; lib is filled in above for
    // that purpose.
    if (svc)
        p.svc = svc;
    p.m.svc = p.svc;
    p.m.session = hSession;
    p.m.userId = pszUserID ? pszUserID : "";
    // Has to come before the windows, since the headers, the check box text and the line sizes are
    // taken from the template.
    if (!InitGlobalData(p))
        return 0;
    p.lowMenu = WinWindowFromID(WinQueryWindow(hwndLow, QW_PARENT), FID_MENU);
    if (!classesRegistered) {
        // The extra window data has room for two pointers; the second is the one GetOurData reads
        // from the client.
        if (!WinRegisterClass(p.hab, kClass, SelMgrWinProc, CS_SIZEREDRAW | CS_CLIPCHILDREN, 2 * sizeof(void *)) ||
            !WinRegisterClass(p.hab, kHeaderClass, HeaderWinProc, CS_SIZEREDRAW, sizeof(void *))) {
            p.svc->Log(kMsgWindowSystem, 0);
            return 0;
        }
        classesRegistered = true;
    }
    ULONG fl = FCF_TITLEBAR | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON;
    HWND client = 0;
    const HWND frame =
        WinCreateStdWindow(hwndLow, 0, &fl, kClass, "", CS_CLIPCHILDREN, p.res, kFrameResources, &client);
    if (!frame || !client) {
        p.svc->Log(kMsgWindowSystem, 0);
        return 0;
    }
    WinSetOwner(frame, hwndLow);
    p.frame = frame;
    p.client = client;
    p.m.pane = client;
    // Stored before the children are created, because their messages, such as WM_MEASUREITEM from
    // a list, reach the client during creation and need the pane.
    WinSetWindowPtr(client, sizeof(void *), pane.get());
    WinSetWindowText(frame, p.svc->Text(kStrEmptyTitle).c_str());
    const ULONG vis = WS_VISIBLE;
    p.classList = WinCreateWindow(client, WC_LISTBOX, "", vis | LS_OWNERDRAW, 0, 0, 10, 10, client, HWND_TOP,
                                  SM_ID_CLASS, nullptr, nullptr);
    if (p.classList)
        p.oldClass = WinSubclassWindow(p.classList, ClassListboxWinProc);
    p.classHeader = WinCreateWindow(client, kHeaderClass, "", vis, 0, 0, 10, 10, client, HWND_TOP, SM_ID_CLASSHEADER,
                                    nullptr, nullptr);
    if (p.classHeader)
        WinSetWindowPtr(p.classHeader, 0, &p.classHdr);
    p.label = WinCreateWindow(client, WC_STATIC, "", vis | SS_TEXT, 0, 0, 10, 10, client, HWND_TOP, SM_ID_LABEL,
                              nullptr, nullptr);
    p.itemList = WinCreateWindow(client, WC_LISTBOX, "", vis | LS_MULTIPLESEL | LS_OWNERDRAW, 0, 0, 10, 10, client,
                                 HWND_TOP, SM_ID_ITEM, nullptr, nullptr);
    if (p.itemList)
        p.oldItem = WinSubclassWindow(p.itemList, ItemListboxWinProc);
    p.itemHdr.cols.clear();
    p.itemHdr.indent = static_cast<SHORT>(p.bmW + 4);
    p.itemHeader = WinCreateWindow(client, kHeaderClass, "", vis, 0, 0, 10, 10, client, HWND_TOP, SM_ID_ITEMHEADER,
                                   nullptr, nullptr);
    if (p.itemHeader)
        WinSetWindowPtr(p.itemHeader, 0, &p.itemHdr);
    p.selFolder = WinCreateWindow(client, WC_BUTTON, p.checkText.c_str(), vis | BS_AUTOCHECKBOX, 0, 0,
                                  TextWidth(p.checkText) + 30, WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), client,
                                  HWND_TOP, SM_ID_SELFOLDER, nullptr, nullptr);
    if (p.selFolder)
        p.oldCheck = WinSubclassWindow(p.selFolder, SelFolderChkBoxWinProc);
    if (!p.classList || !p.classHeader || !p.label || !p.itemList || !p.itemHeader || !p.selFolder) {
        p.svc->Log(kMsgWindowSystem, 0);
        // Clearing the pointer keeps WM_DESTROY from deleting the pane, which the unique_ptr still
        // owns and frees on return. Without it the pane would be deleted twice.
        WinSetWindowPtr(client, sizeof(void *), nullptr);
        WinDestroyWindow(frame);
        return 0;
    }
    // The check box starts disabled, as there is nothing to select in an empty pane.
    WinEnableWindow(p.selFolder, FALSE);
    pane.release(); // the window owns it now: WM_DESTROY frees it
    // The first real size arrives here and leads through WM_SIZE to DrawChildWindows, which
    // replaces the 10 by 10 the children were created with.
    WinSetWindowPos(frame, swp.hwndInsertBehind, swp.x, swp.y, swp.cx, swp.cy, swp.fl);
    return client;
}

} // namespace kqz::tc

KQZ_BEGIN_C

HWND SmCreateSelMgrWin(SIMSESSION *hSession, HWND hwndLow, SWP swp, const char *pszUserID, void *)
{
    // Passing no services selects the pane's own, bound to this session. The session pointer is
    // kept in the pane, so the session must outlive the window.
    return kqz::tc::CreatePane(nullptr, hSession, hwndLow, swp, pszUserID);
}

// This call and the two below keep no state and answer 0, so their order and number make no
// difference.
ULONG SMPreOpen(void)
{
    return 0;
}
ULONG SMPreClose(void)
{
    return 0;
}
ULONG SMPreFree(void)
{
    return 0;
}

KQZ_END_C
