/*
 * Notebooks: pages in order, each with a major tab, a status line and the
 * window (usually a page dialog) that shows it. The notebook places the page
 * on top in its page area and hides the others; turning to a page, by the
 * caller or by a click on a tab, tells the owner BKN_PAGESELECTED. A page
 * without a tab of its own belongs to the tab before it, and the page
 * buttons beside the status line turn to it.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <cstring>

#include "controls.h"

namespace kqz::win {
namespace {

// Goes in mp1 of WM_KQZ_USERINPUT with the page id in mp2. The widget posts it instead of changing
// the book itself, so a user's turn takes the same path through TurnTo as the caller's.
enum UserEvent : ULONG { kTurn = 1 };

// These sizes are used both by Layout, which places the page windows, and by BookWidget, which
// draws the tabs and status line around them, so the two must keep to the same values.
constexpr int kTabHeight = 28;
constexpr int kStatusHeight = 20;
constexpr int kMargin = 4;

// One page as the book records it. The window stays 0 until BKM_SETPAGEWINDOWHWND sets it and is
// not owned here. Show gets copies of these, so a field added must be cheap and sound to copy.
struct Page {
    ULONG id;
    USHORT style;
    std::string tab, status;
    HWND window = 0;
    ULONG data = 0;
};

// Shared between the window procedure and the GUI thread's ApplyNotebook, with m guarding the
// fields. The mutex is not recursive: release it before calling Layout, TurnTo or anything that
// may send a message back to the notebook.
struct BookState : ControlState {
    std::mutex m;
    std::vector<Page> pages;
    ULONG top = 0; // the page shown, 0 while there is none
    // Starts at 1 so that 0 can mean "no page" in top and in the message results. Deleting pages
    // does not wind it back, so an old id does not come to name a new page.
    ULONG nextId = 1;
    LONG tabWidth = 0;
    LONG pageColor = CLR_BACKGROUND;
    bool set = false;
};

// Call with s.m held, and drop the pointer before releasing it: an insert or erase can move the
// pages. An id of 0 matches nothing.
Page *PageOf(BookState &s, ULONG id)
{
    for (auto &p : s.pages)
        if (p.id == id)
            return &p;
    return nullptr;
}

// Places the window of the top page in the page area and hides the other pages' windows.
void Layout(HWND h, BookState &s)
{
    // The handles are gathered under the lock and used after it, because moving and showing
    // windows can send messages whose handlers may call the notebook again.
    std::vector<std::pair<HWND, bool>> windows;
    bool status = false;
    {
        std::lock_guard lk(s.m);
        for (auto &p : s.pages) {
            if (p.window)
                windows.emplace_back(p.window, p.id == s.top);
            if (p.id == s.top)
                status = p.style & BKA_STATUSTEXTON;
        }
    }
    RECTL r;
    WinQueryWindowRect(h, &r);
    LONG bottom = kMargin + (status ? kStatusHeight : 0);
    // Window coordinates run upwards from the bottom. A 300 by 200 notebook with a status line
    // gives bottom 24, cx 292 and cy 200 - 28 - 4 - 24 = 144. A notebook too small for the page
    // area gives 0 rather than a negative size.
    LONG cx = std::max<LONG>(r.xRight - 2 * kMargin, 0), cy = std::max<LONG>(r.yTop - kTabHeight - kMargin - bottom, 0);
    for (auto [w, shown] : windows) {
        if (shown) {
            WinSetWindowPos(w, 0, kMargin, bottom, cx, cy, SWP_MOVE | SWP_SIZE);
            WinShowWindow(w, TRUE);
        } else {
            WinShowWindow(w, FALSE);
        }
    }
    gui::SyncWidget(h);
}

// Makes the page the top one, lays out the windows and only then tells the owner, so an owner that
// queries the book from the notification sees the new page. An unknown id returns FALSE and
// changes nothing; the page already on top is laid out again without a notification.
MRESULT TurnTo(HWND h, BookState &s, ULONG id)
{
    ULONG old;
    {
        std::lock_guard lk(s.m);
        if (!PageOf(s, id))
            return MRFROMLONG(FALSE);
        old = s.top;
        s.top = id;
    }
    Layout(h, s);
    if (old != id) {
        PAGESELECTNOTIFY ps{h, old, id};
        NotifyOwner(h, BKN_PAGESELECTED, MPFROMP(&ps));
    }
    return MRFROMLONG(TRUE);
}

// Removes one page, or all with BKA_ALL, and picks a successor if the top page went. The pages
// leave the list under the lock, and the owner is told about each afterwards with the lock free.
MRESULT Delete(HWND h, BookState &s, ULONG id, USHORT how)
{
    std::vector<Page> gone;
    ULONG newTop = 0;
    bool turned = false;
    {
        std::lock_guard lk(s.m);
        if (how & BKA_ALL) {
            gone.swap(s.pages);
        } else {
            auto it = std::find_if(s.pages.begin(), s.pages.end(), [&](const Page &p) { return p.id == id; });
            if (it == s.pages.end())
                return MRFROMLONG(FALSE);
            gone.push_back(*it);
            size_t at = static_cast<size_t>(it - s.pages.begin());
            s.pages.erase(it);
            // The page that moved into the gap takes over, or the new last one. Of pages 1, 2, 3,
            // deleting 2 from the top gives index min(1, 1), page 3; deleting 3 gives min(2, 1) =
            // 1, page 2.
            if (s.top == id && !s.pages.empty())
                newTop = s.pages[std::min(at, s.pages.size() - 1)].id;
        }
        // Also true when the book has been emptied. Clearing top first means the TurnTo below sees
        // 0 as the old page, so the selection notice does not name a deleted one.
        if (!PageOf(s, s.top)) {
            turned = newTop != 0;
            s.top = 0;
        }
    }
    for (auto &p : gone) {
        // The owner destroys the page's window when it wants to; the notebook only lets go of it.
        DELETENOTIFY dn{h, p.window, p.data, 0};
        NotifyOwner(h, BKN_PAGEDELETED, MPFROMP(&dn));
        // The owner may have destroyed the window during the notification, so it is checked again
        // before being hidden.
        if (p.window && WinIsWindow(0, p.window))
            WinShowWindow(p.window, FALSE);
    }
    if (turned)
        TurnTo(h, s, newTop);
    else
        Layout(h, s);
    return MRFROMLONG(TRUE);
}

// The state is made at WM_CREATE and dropped at WM_DESTROY; messages outside that span get the
// default handling. The handlers change the state under s.m and then refresh the widget with
// SyncWidget, directly or through Layout.
MRESULT NotebookProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        SetState(hwnd, std::make_shared<BookState>());
        gui::SyncWidget(hwnd);
        return nullptr;
    }
    if (msg == WM_DESTROY) {
        SetState(hwnd, nullptr);
        return nullptr;
    }
    auto sp = StateOf<BookState>(hwnd);
    if (!sp)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    BookState &s = *sp;
    switch (msg) {
    // This was posted, so the page may have been deleted in the meantime; TurnTo then finds no
    // such id and does nothing.
    case WM_KQZ_USERINPUT:
        if (LONGFROMMP(mp1) == kTurn)
            TurnTo(hwnd, s, LONGFROMMP(mp2));
        return nullptr;
    case WM_SIZE: Layout(hwnd, s); return nullptr;
    case WM_HELP: {
        ULONG top;
        {
            // Copied out so that the owner is notified without the lock held.
            std::lock_guard lk(s.m);
            top = s.top;
        }
        NotifyOwner(hwnd, BKN_HELP, MPFROMLONG(top));
        return nullptr;
    }
    // Returns the new page's id, or 0 for an unknown order or a missing reference page. The
    // reference id in mp1 matters only for BKA_NEXT and BKA_PREV.
    case BKM_INSERTPAGE: {
        USHORT style = SHORT1FROMMP(mp2), order = SHORT2FROMMP(mp2);
        ULONG at = LONGFROMMP(mp1), id;
        bool first;
        {
            std::lock_guard lk(s.m);
            size_t pos;
            if (order == BKA_LAST) {
                pos = s.pages.size();
            } else if (order == BKA_FIRST) {
                pos = 0;
            } else if (order == BKA_NEXT || order == BKA_PREV) {
                auto it = std::find_if(s.pages.begin(), s.pages.end(), [&](const Page &p) { return p.id == at; });
                if (it == s.pages.end())
                    return MRFROMLONG(0);
                // Insertion goes in front of pos, so "next" needs one more: in pages 1, 2 a new
                // page after 1 gets pos 1, giving 1, 3, 2.
                pos = static_cast<size_t>(it - s.pages.begin()) + (order == BKA_NEXT ? 1 : 0);
            } else {
                return MRFROMLONG(0);
            }
            id = s.nextId++;
            s.pages.insert(s.pages.begin() + static_cast<long>(pos), Page{id, style, {}, {}, 0, 0});
            first = s.top == 0;
            if (first)
                s.top = id; // the first page is on top without being selected
        }
        // No Layout is needed, as the new page has no window yet; setting the window later does
        // that.
        gui::SyncWidget(hwnd);
        return MRFROMLONG(id);
    }
    case BKM_DELETEPAGE: return Delete(hwnd, s, LONGFROMMP(mp1), SHORT1FROMMP(mp2));
    case BKM_TURNTOPAGE: return TurnTo(hwnd, s, LONGFROMMP(mp1));
    case BKM_QUERYPAGECOUNT: {
        std::lock_guard lk(s.m);
        return MRFROMSHORT(static_cast<USHORT>(s.pages.size()));
    }
    // An empty book answers 0 whatever is asked. Otherwise 0 means there is no neighbour on that
    // side, and -1 an unknown reference page or order.
    case BKM_QUERYPAGEID: {
        std::lock_guard lk(s.m);
        USHORT which = SHORT1FROMMP(mp2);
        if (s.pages.empty())
            return MRFROMLONG(0);
        switch (which) {
        case BKA_FIRST: return MRFROMLONG(s.pages.front().id);
        case BKA_LAST: return MRFROMLONG(s.pages.back().id);
        case BKA_TOP: return MRFROMLONG(s.top);
        case BKA_NEXT:
        case BKA_PREV: {
            auto it =
                std::find_if(s.pages.begin(), s.pages.end(), [&](const Page &p) { return p.id == LONGFROMMP(mp1); });
            if (it == s.pages.end())
                return MRFROMLONG(static_cast<ULONG>(-1));
            if (which == BKA_NEXT)
                return MRFROMLONG(it + 1 == s.pages.end() ? 0 : (it + 1)->id);
            return MRFROMLONG(it == s.pages.begin() ? 0 : (it - 1)->id);
        }
        default: return MRFROMLONG(static_cast<ULONG>(-1));
        }
    }
    // Four setters that share the page lookup and return FALSE for an unknown id. The inner block
    // ends the lock before Layout, which takes it again and would otherwise deadlock.
    case BKM_SETPAGEWINDOWHWND:
    case BKM_SETTABTEXT:
    case BKM_SETSTATUSLINETEXT:
    case BKM_SETPAGEDATA: {
        {
            std::lock_guard lk(s.m);
            Page *p = PageOf(s, LONGFROMMP(mp1));
            if (!p)
                return MRFROMLONG(FALSE);
            const char *text = static_cast<const char *>(PVOIDFROMMP(mp2));
            if (msg == BKM_SETPAGEWINDOWHWND) {
                p->window = HWNDFROMMP(mp2);
            } else if (msg == BKM_SETTABTEXT) {
                // Only a page with a tab style can have tab text.
                if (!(p->style & (BKA_MAJOR | BKA_MINOR)))
                    return MRFROMLONG(FALSE);
                p->tab = text ? text : "";
            } else if (msg == BKM_SETSTATUSLINETEXT) {
                // Kept whatever the page's style; BKA_STATUSTEXTON decides only whether it is
                // displayed.
                p->status = text ? text : "";
            } else {
                p->data = LONGFROMMP(mp2);
            }
        }
        if (msg == BKM_SETPAGEWINDOWHWND)
            Layout(hwnd, s);
        else
            gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case BKM_QUERYPAGEWINDOWHWND: {
        std::lock_guard lk(s.m);
        Page *p = PageOf(s, LONGFROMMP(mp1));
        return p ? MRFROMLONG(p->window) : MRFROMLONG(0);
    }
    case BKM_QUERYPAGEDATA: {
        std::lock_guard lk(s.m);
        Page *p = PageOf(s, LONGFROMMP(mp1));
        return p ? MRFROMLONG(p->data) : MRFROMLONG(0);
    }
    // Returns -1 for an unknown page, otherwise the number of characters copied, without the
    // terminator.
    case BKM_QUERYTABTEXT:
    case BKM_QUERYSTATUSLINETEXT: {
        std::lock_guard lk(s.m);
        Page *p = PageOf(s, LONGFROMMP(mp1));
        auto *bt = static_cast<BOOKTEXT *>(PVOIDFROMMP(mp2));
        if (!p)
            return MRFROMLONG(static_cast<ULONG>(-1));
        const std::string &t = msg == BKM_QUERYTABTEXT ? p->tab : p->status;
        if (!bt || !bt->pString || bt->textLen == 0)
            return MRFROMLONG(static_cast<ULONG>(t.size())); // the length alone
        // One place is kept for the terminating zero: a text of 10 in a buffer of 5 copies 4, ends
        // it and returns 4.
        size_t n = std::min<size_t>(t.size(), bt->textLen - 1);
        memcpy(bt->pString, t.data(), n);
        bt->pString[n] = 0;
        return MRFROMLONG(static_cast<ULONG>(n));
    }
    case BKM_SETDIMENSIONS:
        // The major tabs' width and height; the tab bar sizes its tabs to their texts.
        if (SHORT2FROMMP(mp2) == BKA_MAJORTAB) {
            std::lock_guard lk(s.m);
            s.tabWidth = SHORT1FROMMP(mp1);
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    case BKM_SETNOTEBOOKCOLORS:
        if (LONGFROMMP(mp2) == BKA_BACKGROUNDPAGECOLORINDEX) {
            std::lock_guard lk(s.m);
            s.pageColor = static_cast<LONG>(LONGFROMMP(mp1));
            s.set = true;
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the widget (GUI thread) ----

class BookWidget : public QWidget {
public:
    // Lives on the GUI thread and holds only a snapshot of the book, renewed by Show. User actions
    // go out as posted messages, and their effect comes back through the next Show.
    BookWidget(HWND h, QWidget *parent) : QWidget(parent), h_(h)
    {
        tabs_ = new QTabBar(this);
        tabs_->setExpanding(false);
        tabs_->setDrawBase(false);
        status_ = new QLabel(this);
        status_->setIndent(6);
        // A click beside the tabs gives -1 and is ignored. The page id comes from the tab's data
        // because tab and page indexes differ once pages share a tab.
        QObject::connect(tabs_, &QTabBar::tabBarClicked, this, [this](int i) {
            if (i >= 0 && !gui::Syncing())
                WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kTurn), MPFROMLONG(tabs_->tabData(i).toUInt()));
        });
        // The filter sees arrow keys before the tab bar does, so the book is asked to turn.
        tabs_->installEventFilter(this);
        for (int i = 0; i < 2; ++i) {
            pageButtons_[i] = new QToolButton(this);
            pageButtons_[i]->setArrowType(i ? Qt::RightArrow : Qt::LeftArrow);
            pageButtons_[i]->setAutoRaise(true);
            pageButtons_[i]->hide();
            QObject::connect(pageButtons_[i], &QToolButton::clicked, this, [this, i] {
                if (!gui::Syncing())
                    TurnBy(i ? 1 : -1);
            });
        }
    }
    // Updates existing tabs in place, adds missing ones and trims the surplus. With pages 1
    // (major), 2 (no tab) and 3 (major) and page 2 on top, there are two tabs, current is 0, and
    // as 2 < 3 the page buttons appear.
    void Show(const std::vector<Page> &pages, ULONG top, LONG tabWidth)
    {
        // Keeps the changes below from being signalled as if they came from the tab bar's user.
        QSignalBlocker block(tabs_);
        // One tab for each page with a tab style (and for the first page),
        // turning to that page; the pages after it without one share it.
        int tabs = 0, current = -1;
        std::string status;
        bool statusOn = false;
        ids_.clear();
        top_ = top;
        for (size_t i = 0; i < pages.size(); ++i) {
            ids_.push_back(pages[i].id);
            if (i == 0 || (pages[i].style & (BKA_MAJOR | BKA_MINOR))) {
                QString text = QString::fromStdString(pages[i].tab);
                // The tilde marks the mnemonic in the caller's text; Qt uses an ampersand.
                text.replace('~', '&');
                if (tabs >= tabs_->count())
                    tabs_->addTab(text);
                else
                    tabs_->setTabText(tabs, text);
                tabs_->setTabData(tabs, QVariant::fromValue<uint>(pages[i].id));
                ++tabs;
            }
            if (pages[i].id == top) {
                // The latest tab made is the one this page belongs to. The first page gets a tab
                // whatever its style, so this is not negative.
                current = tabs - 1;
                status = pages[i].status;
                statusOn = pages[i].style & BKA_STATUSTEXTON;
            }
        }
        while (tabs_->count() > tabs)
            tabs_->removeTab(tabs_->count() - 1);
        if (current >= 0)
            tabs_->setCurrentIndex(current);
        // The width is a minimum, so longer texts still widen their tabs; 0 removes the rule.
        tabs_->setStyleSheet(tabWidth > 0 ? QString("QTabBar::tab { min-width: %1px; }").arg(tabWidth) : QString());
        status_->setText(QString::fromStdString(status));
        status_->setVisible(statusOn);
        // The page buttons, wherever a tab has more than one page.
        const bool paged = tabs < static_cast<int>(pages.size());
        const auto at = std::find(ids_.begin(), ids_.end(), top);
        pageButtons_[0]->setVisible(paged);
        pageButtons_[1]->setVisible(paged);
        pageButtons_[0]->setEnabled(at != ids_.end() && at != ids_.begin());
        pageButtons_[1]->setEnabled(at != ids_.end() && at + 1 != ids_.end());
        // Must follow the visibility changes above, since Place leaves room for the page buttons
        // only when they are not hidden.
        Place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { Place(); }
    void paintEvent(QPaintEvent *) override
    {
        // The page area: a raised panel under the tabs, as a notebook's page looks.
        QPainter p(this);
        QStyleOptionFrame o;
        o.initFrom(this);
        // Starts one pixel above the tabs' lower edge so that the panel and the tab bar meet.
        o.rect = QRect(0, kTabHeight - 1, width(), height() - kTabHeight + 1);
        o.lineWidth = 1;
        o.frameShape = QFrame::StyledPanel;
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &o, &p, this);
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress) {
            auto *k = static_cast<QKeyEvent *>(e);
            // The step is from tab to tab, unlike the page buttons, which go page by page.
            int step = k->key() == Qt::Key_Right ? 1 : k->key() == Qt::Key_Left ? -1 : 0;
            int to = tabs_->currentIndex() + step;
            if (step && to >= 0 && to < tabs_->count()) {
                WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kTurn), MPFROMLONG(tabs_->tabData(to).toUInt()));
                // Swallows the key so the tab bar does not also move by itself. At either end the
                // key passes on unhandled.
                return true;
            }
        }
        return QWidget::eventFilter(o, e);
    }

private:
    void Place()
    {
        tabs_->setGeometry(2, 0, width() - 4, kTabHeight);
        // isHidden tells whether the buttons were themselves hidden, even while the notebook is
        // not yet on screen. At width 300 they take 44, so the status line spans 4 to 252 and the
        // buttons start at 256 and 276.
        const int buttons = pageButtons_[0]->isHidden() ? 0 : 2 * kStatusHeight + kMargin;
        status_->setGeometry(kMargin, height() - kMargin - kStatusHeight, width() - 2 * kMargin - buttons,
                             kStatusHeight);
        status_->lower();
        for (int i = 0; i < 2; ++i)
            pageButtons_[i]->setGeometry(width() - kMargin - (2 - i) * kStatusHeight,
                                         height() - kMargin - kStatusHeight, kStatusHeight, kStatusHeight);
    }
    // Turns to the page before (-1) or after (1) the one on top.
    void TurnBy(int step)
    {
        // Works on the snapshot from the last Show. A top page not in it, or a step past either
        // end, does nothing, which keeps at + step inside the list.
        const auto at = std::find(ids_.begin(), ids_.end(), top_);
        if (at == ids_.end() || (step < 0 && at == ids_.begin()) || (step > 0 && at + 1 == ids_.end()))
            return;
        WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kTurn), MPFROMLONG(*(at + step)));
    }
    HWND h_;
    QTabBar *tabs_;
    QLabel *status_;
    QToolButton *pageButtons_[2] = {};
    std::vector<ULONG> ids_; // the pages in order
    ULONG top_ = 0;
};

QWidget *MakeNotebook(HWND h, QWidget *parent)
{
    return new BookWidget(h, parent);
}

// Copies the state under the lock and updates the widget after releasing it, so the window's
// thread does not wait on widget work. Does nothing once the state is gone or if the widget is of
// another type.
void ApplyNotebook(HWND h, QWidget *w)
{
    auto s = StateOf<BookState>(h);
    auto *bw = dynamic_cast<BookWidget *>(w);
    if (!s || !bw)
        return;
    std::vector<Page> pages;
    ULONG top;
    LONG tabWidth;
    {
        std::lock_guard lk(s->m);
        pages = s->pages;
        top = s->top;
        tabWidth = s->tabWidth;
    }
    bw->Show(pages, top, tabWidth);
}

const ControlType kNotebook{40, "#40", "NOTEBOOK", NotebookProc, MakeNotebook, ApplyNotebook};
// Registers the control during static initialisation. It must stay below kNotebook, as objects in
// one source file are initialised in order; the variable exists only to make the call.
[[maybe_unused]] const bool registered = RegisterControl(kNotebook);

} // namespace
} // namespace kqz::win
