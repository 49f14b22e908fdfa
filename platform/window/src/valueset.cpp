/*
 * Value sets: a grid of items (here text items), one of them selected.
 * Choosing an item tells the owner VN_SELECT, opening it (double click or
 * Enter) VN_ENTER, both with the item's row and column, counted from 1.
 */
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cstring>

#include "controls.h"

namespace kqz::win {
namespace {

// Keeps a grid of text items in VsState and shows a copy of it in SetWidget. Mouse hits are posted
// as WM_KQZ_USERINPUT and keys go through PostKey; ValueSetProc passes selections to Select, which
// checks the item, stores the selection, refreshes the widget and then notifies the owner.
// ApplyValueSet carries the state back to the widget, which never changes its own selection. Rows
// and columns count from 1 in messages and state, but from 0 in the widget's drawing loops.
enum UserEvent : ULONG { kSelect = 1, kEnter };

struct Item {
    std::string text;
    USHORT attr = VIA_TEXT;
};

// m guards the grid and the selection. items holds rows * cols entries, row after row, and the
// size is fixed at creation. selRow and selCol are both 0 or both name an item.
struct VsState : ControlState {
    std::mutex m;
    USHORT rows = 1, cols = 1;
    std::vector<Item> items;
    USHORT selRow = 0, selCol = 0; // 0: nothing selected

    // Call with m held, and use the pointer only while it is. Row 0 or column 0 yields null, so
    // "nothing selected" is never taken for an item. With 3 columns, row 2 column 1 is index 3.
    Item *At(USHORT r, USHORT c)
    {
        if (r < 1 || r > rows || c < 1 || c > cols)
            return nullptr;
        return &items[static_cast<size_t>(r - 1) * cols + (c - 1)];
    }
};

// A missing or disabled item answers FALSE and leaves the selection alone. Selecting the current
// item again answers TRUE but sends no VN_SELECT.
MRESULT Select(HWND h, VsState &s, USHORT r, USHORT c, bool enter)
{
    bool changed;
    {
        std::lock_guard lk(s.m);
        Item *i = s.At(r, c);
        if (!i || (i->attr & VIA_DISABLED))
            return MRFROMLONG(FALSE);
        changed = s.selRow != r || s.selCol != c;
        s.selRow = r;
        s.selCol = c;
    }
    // Called with the lock released, as are the notices: ApplyValueSet locks the same mutex, and
    // an owner may answer a notice with a message that does so too.
    gui::SyncWidget(h);
    if (changed) // the press of a double click has already selected the item
        NotifyOwner(h, VN_SELECT, MPFROM2SHORT(r, c));
    if (enter)
        NotifyOwner(h, VN_ENTER, MPFROM2SHORT(r, c));
    return MRFROMLONG(TRUE);
}

// TRUE means the key was used; on FALSE ValueSetProc hands it to the owner. Key releases and plain
// characters are not used here.
MRESULT Char(HWND h, VsState &s, MPARAM mp1, MPARAM mp2)
{
    USHORT fl = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
    if ((fl & KC_KEYUP) || !(fl & KC_VIRTUALKEY))
        return MRFROMLONG(FALSE);
    USHORT r, c, rows, cols;
    {
        std::lock_guard lk(s.m);
        r = s.selRow ? s.selRow : 1;
        c = s.selCol ? s.selCol : 1;
        rows = s.rows;
        cols = s.cols;
        if (!s.selRow && (vk == VK_DOWN || vk == VK_UP || vk == VK_LEFT || vk == VK_RIGHT))
            vk = 0; // the first key only selects the first item
    }
    switch (vk) {
    case 0: return Select(h, s, 1, 1, false);
    // At an edge the step is held back: from row 3 of 3, min(4, 3) selects row 3 again, which uses
    // up the key without a notice. A disabled neighbour makes Select answer FALSE, so that key
    // goes on to the owner.
    case VK_DOWN: return Select(h, s, static_cast<USHORT>(std::min<int>(r + 1, rows)), c, false);
    case VK_UP: return Select(h, s, static_cast<USHORT>(std::max(r - 1, 1)), c, false);
    case VK_RIGHT: return Select(h, s, r, static_cast<USHORT>(std::min<int>(c + 1, cols)), false);
    case VK_LEFT: return Select(h, s, r, static_cast<USHORT>(std::max(c - 1, 1)), false);
    case VK_NEWLINE:
    case VK_ENTER: NotifyOwner(h, VN_ENTER, MPFROM2SHORT(r, c)); return MRFROMLONG(TRUE);
    default: return MRFROMLONG(FALSE);
    }
}

MRESULT ValueSetProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        auto s = std::make_shared<VsState>();
        auto *cd = static_cast<const VSCDATA *>(PVOIDFROMMP(mp1));
        std::vector<long> n = NumbersIn(TextOf(hwnd)); // a template's text: rows and columns
        // Creation data comes before the template's text; with neither, the grid is 1 by 1.
        long rows = cd ? cd->usRowCount : n.size() >= 2 ? n[0] : 1;
        long cols = cd ? cd->usColumnCount : n.size() >= 2 ? n[1] : 1;
        // 64 by 64 is just allowed, 64 by 65 is not. The return comes before SetState, so a
        // refused window has no state.
        if (rows < 1 || cols < 1 || rows * cols > 4096)
            return MRFROMLONG(TRUE); // refuses to be made
        s->rows = static_cast<USHORT>(rows);
        s->cols = static_cast<USHORT>(cols);
        s->items.resize(static_cast<size_t>(rows * cols));
        kqz::win::SetState(hwnd, s);
        gui::SyncWidget(hwnd);
        return nullptr;
    }
    if (msg == WM_DESTROY) {
        kqz::win::SetState(hwnd, nullptr);
        return nullptr;
    }
    auto sp = StateOf<VsState>(hwnd);
    if (!sp)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    VsState &s = *sp;
    // Item messages carry row and column in mp1. WM_KQZ_USERINPUT has its event there and the item
    // in mp2.
    USHORT r = SHORT1FROMMP(mp1), c = SHORT2FROMMP(mp1);
    switch (msg) {
    case WM_KQZ_USERINPUT:
        Select(hwnd, s, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), LONGFROMMP(mp1) == kEnter);
        return nullptr;
    case WM_CHAR:
        if (MRESULT used = Char(hwnd, s, mp1, mp2); LONGFROMMR(used))
            return used;
        return KeyToOwner(hwnd, mp1, mp2);
    case VM_SETITEM: {
        {
            std::lock_guard lk(s.m);
            Item *i = s.At(r, c);
            if (!i)
                return MRFROMLONG(FALSE);
            const char *t = static_cast<const char *>(PVOIDFROMMP(mp2));
            // A null text empties the item.
            i->text = t ? t : "";
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case VM_QUERYITEM: {
        auto *vt = static_cast<VSTEXT *>(PVOIDFROMMP(mp2));
        std::lock_guard lk(s.m);
        Item *i = s.At(r, c);
        if (!i)
            return MRFROMLONG(0);
        // Without a usable buffer the answer is the full length, so a caller can ask first and
        // then make room for one byte more. This test also keeps ulBufLen - 1 below from wrapping
        // at 0.
        if (!vt || !vt->pszItemText || vt->ulBufLen == 0)
            return MRFROMLONG(static_cast<ULONG>(i->text.size()));
        // "Monday" in a buffer of 4 bytes becomes "Mon" with its NUL, and the answer is 3.
        size_t n = std::min<size_t>(i->text.size(), vt->ulBufLen - 1);
        memcpy(vt->pszItemText, i->text.data(), n);
        vt->pszItemText[n] = 0;
        return MRFROMLONG(static_cast<ULONG>(n));
    }
    case VM_SETITEMATTR: {
        {
            std::lock_guard lk(s.m);
            Item *i = s.At(r, c);
            if (!i)
                return MRFROMLONG(FALSE);
            // The low half of mp2 is a mask of attributes, the high half says whether to set or
            // clear them; bits outside the mask stay.
            if (SHORT2FROMMP(mp2))
                i->attr |= SHORT1FROMMP(mp2);
            else
                i->attr &= static_cast<USHORT>(~SHORT1FROMMP(mp2));
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case VM_QUERYITEMATTR: {
        std::lock_guard lk(s.m);
        Item *i = s.At(r, c);
        return MRFROMSHORT(i ? i->attr : 0);
    }
    case VM_SELECTITEM: return Select(hwnd, s, r, c, false);
    case VM_QUERYSELECTEDITEM: {
        std::lock_guard lk(s.m);
        // Row in the low half, column in the high half: row 2, column 3 gives 0x00030002. Nothing
        // selected gives 0.
        return MRFROMLONG(s.selRow | (ULONG(s.selCol) << 16));
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the widget (GUI thread) ----

class SetWidget : public QWidget {
public:
    SetWidget(HWND h, QWidget *parent) : QWidget(parent), h_(h) { setFocusPolicy(Qt::StrongFocus); }
    // items must hold rows * cols entries, because paintEvent indexes it without a check. Painting
    // uses these copies and so needs no lock.
    void Show(USHORT rows, USHORT cols, std::vector<Item> items, USHORT selRow, USHORT selCol)
    {
        rows_ = rows;
        cols_ = cols;
        items_ = std::move(items);
        selRow_ = selRow;
        selCol_ = selCol;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), palette().base());
        p.setPen(palette().mid().color());
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c) {
                QRect cell = Cell(r, c).adjusted(1, 1, -1, -1);
                const Item &i = items_[static_cast<size_t>(r) * cols_ + c];
                bool sel = selRow_ == r + 1 && selCol_ == c + 1;
                if (sel)
                    p.fillRect(cell, isEnabled() ? palette().highlight() : palette().mid());
                // Disabled goes before selected, so a disabled item keeps its grey text even when
                // it is highlighted.
                p.setPen(!isEnabled() || (i.attr & VIA_DISABLED) ? palette().color(QPalette::Disabled, QPalette::Text)
                         : sel                                   ? palette().highlightedText().color()
                                                                 : palette().text().color());
                p.drawText(cell, Qt::AlignCenter, QString::fromStdString(i.text));
            }
        if (hasFocus() && selRow_) {
            QStyleOptionFocusRect o;
            o.initFrom(this);
            o.rect = Cell(selRow_ - 1, selCol_ - 1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &o, &p, this);
        }
    }
    void mousePressEvent(QMouseEvent *e) override { Hit(e, kSelect); }
    // Qt sends a press before the double click, so kSelect is posted first and kEnter follows.
    void mouseDoubleClickEvent(QMouseEvent *e) override { Hit(e, kEnter); }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab || e->key() == Qt::Key_Escape)
            return QWidget::keyPressEvent(e); // on to the dialog
        PostKey(h_, e, false);
    }

private:
    QRect Cell(int r, int c) const
    {
        // max keeps the division valid before the first Show, when the counts are 0. Division
        // drops the remainder: 100 pixels over 3 columns gives 33 each, and the last pixel belongs
        // to no cell, so a click there does nothing.
        int w = width() / std::max<int>(cols_, 1), hgt = height() / std::max<int>(rows_, 1);
        return QRect(c * w, r * hgt, w, hgt);
    }
    void Hit(QMouseEvent *e, UserEvent ev)
    {
        if (e->button() != Qt::LeftButton)
            return;
        QPoint pt = e->position().toPoint();
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < cols_; ++c)
                if (Cell(r, c).contains(pt))
                    WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(ev), MPFROM2SHORT(r + 1, c + 1));
    }
    HWND h_;
    USHORT rows_ = 0, cols_ = 0, selRow_ = 0, selCol_ = 0;
    std::vector<Item> items_;
};

QWidget *MakeValueSet(HWND h, QWidget *parent)
{
    return new SetWidget(h, parent);
}

void ApplyValueSet(HWND h, QWidget *w)
{
    auto s = StateOf<VsState>(h);
    auto *sw = dynamic_cast<SetWidget *>(w);
    if (!s || !sw)
        return;
    // Held only while the items are copied; update() in Show schedules the painting for later.
    std::lock_guard lk(s->m);
    sw->Show(s->rows, s->cols, s->items, s->selRow, s->selCol);
}

const ControlType kValueSet{39, "#39", "VALUESET", ValueSetProc, MakeValueSet, ApplyValueSet};
// Initialising this constant registers the control; kValueSet stands above it because objects in
// one source file are initialised in order.
[[maybe_unused]] const bool registered = RegisterControl(kValueSet);

} // namespace
} // namespace kqz::win
