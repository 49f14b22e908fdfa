// Filling and drawing the class and item lists and their headers. The list
// boxes hold only entry indexes; each line is painted from its entry when the
// list box asks, so only the lines it shows are drawn.
#include <cstdio>
#include <cstring>

#include "tcpane.h"

namespace kqz::tc {
namespace {

// Turns the pane's model into owner-drawn rows. LoadClassListbox fills the class list, settles
// which class is displayed and calls LoadItemListbox, which measures the columns through
// BuildItemHeader and then inserts the item rows. A row's handle is an index into p.m.classes or
// p.m.items, so the lists must be refilled when those vectors change. The Header structures in the
// pane tie the parts together: filling sets widths, drawing a row records the horizontal scroll in
// offset, and HeaderWinProc paints the titles from both.
constexpr ULONG kBmpFolderOut = 16800, kBmpDocOut = 16801;
constexpr ULONG kMsgSortFailed = 6555;
constexpr ULONG kStrCaption = 16400;
constexpr ULONG kHelpContents = 16708;
constexpr ULONG kMsgWindowCall = 6511;

void Text(HPS hps, LONG x, const RECTL &r, const std::string &t)
{
    FONTMETRICS fm{};
    GpiQueryFontMetrics(hps, sizeof fm, &fm);
    const LONG h = r.yTop - r.yBottom;
    // Presentation Manager counts y upwards and places text by its baseline, so the spare height
    // is halved and the descender added. With a row 20 high, a font extent of 16 and a descender
    // of 4, the baseline lies 2 + 4 = 6 above yBottom.
    const POINTL at{x, r.yBottom + (h - fm.lMaxBaselineExt) / 2 + fm.lMaxDescender};
    GpiSetColor(hps, CLR_BLACK);
    GpiCharStringAt(hps, &at, static_cast<LONG>(t.size()), t.c_str());
}

// The position of the code in the view's attribute list is also the position of its value in
// e.texts. Null means that the view has no list, the list lacks the code, or the entry holds fewer
// texts than the list has attributes; callers must test for it.
const std::string *AttrText(const Pane &p, const ItemEntry &e, USHORT code)
{
    const AttrList *l = GetOIMAttributeList(p.m, e.view);
    if (!l)
        return nullptr;
    const int at = l->IndexOf(code);
    if (at < 0 || static_cast<size_t>(at) >= e.texts.size())
        return nullptr;
    return &e.texts[at];
}

LONG LineCount(HWND list)
{
    return static_cast<LONG>(LONGFROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
}

ULONG Handle(HWND list, LONG line)
{
    return LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(line), MPVOID));
}

// The bitmap is loaded at the first checked-out item of its kind and kept in the pane. A failed
// load leaves the handle at 0, so the next row that needs it tries again; outLoads counts
// successful loads.
HBITMAP LoadOut(Pane &p, bool folder)
{
    HBITMAP &bm = folder ? p.bmFolderOut : p.bmDocOut;
    if (!bm) {
        const HPS hps = WinGetScreenPS(HWND_DESKTOP);
        bm = GpiLoadBitmap(hps, p.res, folder ? kBmpFolderOut : kBmpDocOut, 0, 0);
        WinReleasePS(hps);
        if (bm)
            ++p.outLoads;
    }
    return bm;
}

} // namespace

LONG QueryTextLength(HPS hps, const char *text)
{
    if (!text)
        return 0;
    if (!hps) {
        return 0;
    }
    POINTL box[TXTBOX_COUNT] = {};
    if (!GpiQueryTextBox(hps, static_cast<LONG>(std::strlen(text)), text, TXTBOX_COUNT, box))
        return 0;
    // The text box is measured from a start point of 0, so the x of its top right corner is the
    // width. Null text, a missing presentation space and a failed query all give 0, which leaves a
    // maximum taken over widths unchanged.
    return box[TXTBOX_TOPRIGHT].x;
}

int ClassOfLine(Pane &p, int line)
{
    if (line < 0 || line >= LineCount(p.classList))
        return -1;
    const ULONG h = Handle(p.classList, line);
    // The list box sorts the names, so a line number says nothing about the index in p.m.classes;
    // the handle does. The range check turns a handle that no longer fits the vector into -1.
    return h < p.m.classes.size() ? static_cast<int>(h) : -1;
}

// The result is a line of the list box, not a class index; pass it through ClassOfLine before
// using it on p.m.classes. -1 means that no line carries the mark.
int GetDisplayedClass(Pane &p)
{
    const LONG n = LineCount(p.classList);
    for (LONG l = 0; l < n; ++l) {
        const int c = ClassOfLine(p, static_cast<int>(l));
        if (c >= 0 && p.m.classes[c].displayed)
            return static_cast<int>(l);
    }
    return -1;
}

int GetSelectedClass(Pane &p)
{
    const LONG n = LineCount(p.classList);
    for (LONG l = 0; l < n; ++l) {
        const int c = ClassOfLine(p, static_cast<int>(l));
        if (c >= 0 && p.m.classes[c].selected)
            return static_cast<int>(l);
    }
    return -1;
}

void SetDisplayedClass(Pane &p, int line)
{
    // A line without a class gives -1, which equals no index, so the loop then clears the mark on
    // all classes. Otherwise exactly one class ends up marked.
    const int chosen = ClassOfLine(p, line);
    for (size_t i = 0; i < p.m.classes.size(); ++i)
        p.m.classes[i].displayed = static_cast<int>(i) == chosen;
}

USHORT LoadClassListbox(Pane &p)
{
    WinSendMsg(p.classList, LM_DELETEALL, MPVOID, MPVOID);
    if (p.m.classes.empty())
        return 0;
    WinEnableWindowUpdate(p.classList, FALSE);
    const HPS hps = WinGetScreenPS(HWND_DESKTOP);
    for (size_t i = 0; i < p.m.classes.size(); ++i) {
        const ClassEntry &c = p.m.classes[i];
        const std::string name = c.name ? *c.name : std::string(" ");
        const LONG w = QueryTextLength(hps, name.c_str());
        // The first column only grows here: a header width of 80 stays for a name 60 wide and
        // becomes 95 for one 95 wide.
        if (!p.classHdr.cols.empty() && w > p.classHdr.cols[0].second)
            p.classHdr.cols[0].second = w;
        // The name is the line's text too: the list box sorts by it.
        const SHORT at = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(
            p.classList, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_SORTASCENDING)), MPFROMP(name.c_str()))));
        // List box errors are negative positions. The close request is posted rather than sent, so
        // this function has returned before the owner acts on it, and the caller gets the error as
        // a nonzero USHORT.
        if (at < 0) {
            WinReleasePS(hps);
            WinEnableWindowUpdate(p.classList, TRUE);
            WinPostMsg(WinQueryWindow(p.frame, QW_OWNER), WM_DM_CLOSE, MPFROMLONG(LOW_PANE_SELMGR), MPVOID);
            return static_cast<USHORT>(at);
        }
        // The handle must be set at the returned position, since the sorted insert decides where
        // the line lands. Lines inserted later may move it, but the handle moves along.
        WinSendMsg(p.classList, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(i));
    }
    WinReleasePS(hps);
    WinEnableWindowUpdate(p.classList, TRUE);
    if (p.m.classes.size() > 1)
        WinShowWindow(p.classList, TRUE);
    int line = GetSelectedClass(p);
    if (line < 0)
        line = 0;
    WinSendMsg(p.classList, LM_SELECTITEM, MPFROMSHORT(line), MPFROMSHORT(TRUE));
    if (GetDisplayedClass(p) < 0)
        SetDisplayedClass(p, line);
    // SortEachClass takes a class index, hence the conversion from the line. In the work basket
    // layout the sort is left to LoadItemListbox, which runs it for entry 0.
    if (!p.m.WorkBasketLayout())
        SortEachClass(p.m, ClassOfLine(p, line));
    LoadItemListbox(p);
    return 0;
}

// Points the header window at the Header of the current layout and sets each column to the widest
// of its title and the texts of undeleted items. A title 40 wide over texts 25 and 70 wide gives
// 70. The result is 1 for the work basket layout, 0 otherwise.
USHORT BuildItemHeader(Pane &p)
{
    const HPS hps = WinGetScreenPS(HWND_DESKTOP);
    if (!hps)
        return 0;
    if (p.m.WorkBasketLayout()) {
        // The window keeps the bare pointer and HeaderWinProc reads it at each paint, so the
        // Header must live as long as the window; it is a member of the pane for that reason.
        WinSetWindowPtr(p.itemHeader, 0, &p.wbHdr);
        for (size_t c = 0; c < p.wbHdr.cols.size() && c < kWbTexts; ++c) {
            LONG w = QueryTextLength(hps, p.wbHdr.cols[c].first.c_str());
            for (const ItemEntry &e : p.m.items)
                if (!e.deleted && e.wbTexts.size() == kWbTexts)
                    w = std::max(w, QueryTextLength(hps, e.wbTexts[c].c_str()));
            p.wbHdr.cols[c].second = w;
        }
        WinReleasePS(hps);
        return 1;
    }
    WinSetWindowPtr(p.itemHeader, 0, &p.itemHdr);
    p.itemHdr.cols.clear();
    int line = GetDisplayedClass(p);
    const int c = ClassOfLine(p, line < 0 ? 0 : line);
    if (c >= 0) {
        const ClassEntry &ce = p.m.classes[c];
        const AttrList *l = GetOIMAttributeList(p.m, ce.view);
        for (USHORT code : l ? l->userColumns : std::vector<USHORT>{}) {
            const int at = l->IndexOf(code);
            if (at < 0 || !IsShownAttr(code)) {
                // The placeholder keeps column numbers equal to positions in userColumns, which
                // DrawItemListboxItem relies on when it counts col. Skipping the entry would give
                // later columns the width of their neighbour.
                p.itemHdr.cols.emplace_back(std::string(), 0); // the view lost it: an empty column
                continue;
            }
            const std::string title = l->attrs[at].info.szAttributeName;
            LONG w = QueryTextLength(hps, title.c_str());
            for (const ItemEntry &e : p.m.items)
                if (!e.deleted && e.view == ce.view && static_cast<size_t>(at) < e.texts.size())
                    w = std::max(w, QueryTextLength(hps, e.texts[at].c_str()));
            p.itemHdr.cols.emplace_back(title, w);
        }
    }
    WinReleasePS(hps);
    return 0;
}

USHORT LoadItemListbox(Pane &p)
{
    WinSendMsg(p.itemList, LM_DELETEALL, MPVOID, MPVOID);
    if (p.m.items.empty())
        return 0;
    BuildItemHeader(p);
    WinInvalidateRect(p.itemHeader, nullptr, FALSE);
    const bool layout = p.m.WorkBasketLayout();
    int line = GetDisplayedClass(p);
    // The work basket layout shows items of all classes in one list, so entry 0 stands in for the
    // class. Otherwise the displayed class is used, or the first line when none is marked.
    const int c = layout ? 0 : ClassOfLine(p, line < 0 ? 0 : line);
    if (c < 0)
        return 0;
    if (!layout) {
        std::string label = p.labelFormat;
        // Each pass replaces the first %s still present: the format "%s: %s" with the title
        // "Class" and the name "Invoice" becomes "Class: Invoice". A missing name is replaced by
        // nothing.
        for (const std::string *ins : {static_cast<const std::string *>(&p.classTitle), p.m.classes[c].name}) {
            const size_t at = label.find("%s");
            if (at != std::string::npos)
                label.replace(at, 2, ins ? *ins : std::string());
        }
        WinSetWindowText(p.label, label.c_str());
    }
    WinEnableWindowUpdate(p.itemList, FALSE);
    // LM_SELECTITEM makes the list box notify its owner, so the flag stays up while rows are
    // restored. Each way out below must lower it and turn window updating on again.
    p.filling = true;
    if (layout)
        SortEachClass(p.m, 0);
    std::vector<SortRecord> records;
    if (USHORT rc = BuildSortedItemList(p.m, c, layout, &records)) {
        p.svc->Log(kMsgSortFailed, rc);
        ShowMessage(p.client, kMsgSortFailed, MB_OK | MB_ERROR, kHelpContents);
        p.filling = false;
        WinEnableWindowUpdate(p.itemList, TRUE);
        return rc;
    }
    const USHORT view = p.m.classes[c].view;
    for (const SortRecord &r : records) {
        ItemEntry &e = p.m.items[r.index];
        // The hidden mark is stored before the row is skipped, also for items of other views,
        // because SelectAll reads it from the entry later.
        e.hidden = (r.flags & SLSORT_HIDDEN) != 0;
        if (e.hidden || (!layout && e.view != view))
            continue;
        const SHORT at = static_cast<SHORT>(SHORT1FROMMR(
            WinSendMsg(p.itemList, LM_INSERTITEM, MPFROMSHORT(static_cast<USHORT>(LIT_END)), MPFROMP(" "))));
        if (at < 0) {
            p.filling = false;
            WinEnableWindowUpdate(p.itemList, TRUE);
            return kRcNoMemory;
        }
        WinSendMsg(p.itemList, LM_SETITEMHANDLE, MPFROMSHORT(at), MPFROMLONG(r.index));
        if (e.selected)
            WinSendMsg(p.itemList, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
    }
    WinEnableWindowUpdate(p.itemList, TRUE);
    WinShowWindow(p.itemList, TRUE);
    p.filling = false;
    return 0;
}

void DrawClassListboxItem(Pane &p, OWNERITEM *oi)
{
    if (oi->fsState != oi->fsStateOld)
        return; // a change of highlight alone: the list box shows it
    ++p.drawnLines;
    WinFillRect(oi->hps, &oi->rclItem, p.background);
    p.classHdr.offset = oi->rclItem.xLeft;
    // The left edge moves when the list is scrolled sideways. The header is repainted only on a
    // change, otherwise drawing one screen of rows would invalidate it once per row.
    if (oi->rclItem.xLeft != p.lastClassLeft) {
        p.lastClassLeft = oi->rclItem.xLeft;
        WinInvalidateRect(p.classHeader, nullptr, FALSE);
    }
    if (oi->hItem >= p.m.classes.size())
        return;
    const ClassEntry &c = p.m.classes[oi->hItem];
    char shown[16], sel[16];
    std::snprintf(shown, sizeof shown, "%d", ShownCount(p.m, c));
    std::snprintf(sel, sizeof sel, "%d", c.selectedCount);
    const std::string texts[] = {c.name ? *c.name : std::string(" "), shown, sel};
    LONG x = oi->rclItem.xLeft + p.classHdr.indent;
    for (size_t i = 0; i < 3; ++i) {
        Text(oi->hps, x, oi->rclItem, texts[i]);
        x += (i < p.classHdr.cols.size() ? p.classHdr.cols[i].second : 0) + p.gap;
    }
}

void DrawItemListboxItem(Pane &p, OWNERITEM *oi)
{
    if (oi->fsState != oi->fsStateOld)
        return;
    ++p.drawnLines;
    WinFillRect(oi->hps, &oi->rclItem, p.background);
    const bool layout = p.m.WorkBasketLayout();
    Header &h = layout ? p.wbHdr : p.itemHdr;
    h.offset = oi->rclItem.xLeft;
    if (oi->rclItem.xLeft != p.lastItemLeft) {
        p.lastItemLeft = oi->rclItem.xLeft;
        WinInvalidateRect(p.itemHeader, nullptr, FALSE);
    }
    if (p.m.items.empty() || oi->hItem >= p.m.items.size())
        return;
    const ItemEntry &e = p.m.items[oi->hItem];
    LONG x = oi->rclItem.xLeft;
    if (!layout) {
        const bool folder = e.type == FM_ITEMTYPE_FOLDER || e.type == FM_ITEMTYPE_WORKBASKET;
        HBITMAP bm = folder ? p.bmFolder : p.bmDoc;
        if (e.checkedOut) {
            // Without the checked-out bitmap the row is left as plain background rather than drawn
            // with the normal symbol, which would show the item as available.
            bm = LoadOut(p, folder);
            if (!bm)
                return;
        }
        const POINTL at{x, oi->rclItem.yBottom + 1};
        WinDrawBitmap(oi->hps, bm, nullptr, &at, 0, 0, DBM_NORMAL);
        x += h.indent;
    } else {
        x += h.indent;
    }
    if (layout) {
        for (size_t c = 0; c < e.wbTexts.size(); ++c) {
            Text(oi->hps, x, oi->rclItem, e.wbTexts[c]);
            x += (c < h.cols.size() ? h.cols[c].second : 0) + p.gap;
        }
        return;
    }
    const AttrList *l = GetOIMAttributeList(p.m, e.view);
    if (!l)
        return;
    size_t col = 0;
    for (USHORT code : l->userColumns) {
        const std::string *t = IsShownAttr(code) ? AttrText(p, e, code) : nullptr;
        if (t) {
            Text(oi->hps, x, oi->rclItem, *t);
            x += (col < h.cols.size() ? h.cols[col].second : 0) + p.gap;
        }
        ++col;
    }
}

MRESULT HeaderWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_PAINT)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r{};
    const HPS hps = WinBeginPaint(hwnd, 0, &r);
    if (!hps)
        return MRFROMLONG(0);
    RECTL all{};
    WinQueryWindowRect(hwnd, &all);
    // The whole window is painted, not just the update rectangle, because a scroll shifts all
    // titles at once.
    WinFillRect(hps, &all, CLR_PALEGRAY);
    GpiSetColor(hps, CLR_DARKGRAY);
    POINTL a{all.xLeft, all.yBottom};
    GpiMove(hps, &a);
    // The right and top edges of a window rectangle lie outside the window, so the box corner is
    // drawn one pel inside them.
    POINTL b{all.xRight - 1, all.yTop - 1};
    GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
    if (const auto *h = static_cast<const Header *>(WinQueryWindowPtr(hwnd, 0))) {
        Pane *p = GetOurData(WinQueryWindow(hwnd, QW_PARENT));
        const LONG gap = p ? p->gap : 8;
        // The offset is the left edge of the last drawn row, negative after a scroll to the right.
        // An indent of 20 and an offset of -50 start the first title at -30, in line with the
        // rows.
        LONG x = h->indent + h->offset;
        for (const auto &[title, width] : h->cols) {
            Text(hps, x, all, title);
            x += width + gap;
        }
    }
    WinEndPaint(hps);
    return MRFROMLONG(0);
}

} // namespace kqz::tc
