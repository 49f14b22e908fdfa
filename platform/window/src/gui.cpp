/*
 * The GUI thread: one QApplication and the widgets that show the windows.
 *
 * Owner threads never touch a widget. They change a window's record and ask
 * for the widget to follow (SyncWidget), which runs here in the order asked.
 * What the user does to a widget becomes a record change and a message posted
 * to the owner thread's queue, so procedures see input as the system gives it.
 */
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QThread>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "services.h"
#include "winimpl.h"
#include "controls.h"

namespace kqz::win::gui {
namespace {

std::mutex startLock;
std::thread guiThread;
QObject *anchor = nullptr; // lives on the GUI thread, target of queued calls
bool started = false;
bool stoppedForGood = false;
std::map<HWND, QPointer<QWidget>> widgets; // GUI thread only
std::map<HWND, uint32_t> shownPlacements;  // GUI thread only: the program's placements each widget shows
// The menu windows shown as pop-ups, each with the number of its pop-ups still up. Its lock
// is taken alone, never with another.
std::mutex popupLock;
std::map<HWND, int> popupsShown;
bool syncing = false; // GUI thread only: our own changes, not the user's
// Kept, never destroyed, once the GUI thread has ended (see Start).
QApplication *keptApp = nullptr;
QObject *keptAnchor = nullptr;
bool stopRegisteredAfterShow = false; // GUI thread only

void Stop();

QColor IndexColor(LONG c)
{
    switch (c) {
    case CLR_BLUE: return Qt::blue;
    case CLR_RED: return Qt::red;
    case CLR_PINK: return Qt::magenta;
    case CLR_GREEN: return Qt::darkGreen;
    case CLR_CYAN: return Qt::cyan;
    case CLR_YELLOW: return Qt::yellow;
    case CLR_DARKGRAY: return Qt::darkGray;
    case CLR_WHITE: return Qt::white;
    default: return Qt::black;
    }
}

// The system marks a mnemonic with a tilde; Qt with an ampersand.
QString Mnemonic(const std::string &s)
{
    QString out;
    for (QChar c : QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()))) {
        if (c == '&')
            out += "&&";
        else if (c == '~')
            out += '&';
        else
            out += c;
    }
    return out;
}

void Post(HWND to, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (to)
        WinPostMsg(to, msg, mp1, mp2);
}

struct MenuNode {
    USHORT id;
    std::string text;
    USHORT style, attr;
    HWND hwnd; // of the pull-down, for WM_INITMENU
    std::vector<MenuNode> children;
};

// The items of menu h, with their pull-downs (under Lock()).
std::vector<MenuNode> MenuTree(HWND h)
{
    std::vector<MenuNode> out;
    Window *w = Find(h);
    if (!w)
        return out;
    for (auto &i : w->items)
        out.push_back(MenuNode{i.id, i.text, i.style, i.attr, i.submenu,
                               i.submenu ? MenuTree(i.submenu) : std::vector<MenuNode>{}});
    return out;
}

std::string Shape(const std::vector<MenuNode> &nodes)
{
    std::string s;
    for (auto &n : nodes)
        s += std::to_string(n.id) + (n.style & MIS_SEPARATOR ? "-" : "") + "(" + Shape(n.children) + ")";
    return s;
}

// Fills a pop-up menu from a menu tree; picks become WM_COMMAND to owner.
void FillPopup(QMenu *menu, const std::vector<MenuNode> &nodes, HWND owner)
{
    for (auto &n : nodes) {
        if (n.style & MIS_SEPARATOR) {
            menu->addSeparator();
            continue;
        }
        QAction *a;
        if (n.style & MIS_SUBMENU) {
            QMenu *sub = menu->addMenu(Mnemonic(n.text));
            FillPopup(sub, n.children, owner);
            a = sub->menuAction();
        } else {
            a = menu->addAction(Mnemonic(n.text));
            USHORT id = n.id;
            QObject::connect(a, &QAction::triggered, a, [owner, id] {
                Post(owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
            });
        }
        a->setEnabled(!(n.attr & MIA_DISABLED));
        a->setData(int(n.id)); // the item's id, by which the test driver finds it
        if (n.attr & MIA_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
}

class TopWidget : public QWidget {
public:
    explicit TopWidget(HWND h) : h_(h) {}

    // Brings the menu bar in line with the frame's menu; the open pull-downs stay when only
    // texts and attributes changed, so an owner answering WM_INITMENU does not close them.
    void SetMenu(const std::vector<MenuNode> &tree, HWND target)
    {
        if (tree.empty()) {
            if (bar_)
                bar_->hide();
            return;
        }
        if (!bar_)
            bar_ = new QMenuBar(this);
        bar_->setGeometry(0, 0, width(), kMenuBarHeight);
        bar_->show();
        std::string shape = Shape(tree);
        if (shape != shape_) {
            bar_->clear();
            actions_.clear();
            shape_ = shape;
            for (auto &n : tree)
                Add(bar_, nullptr, n, target);
        }
        Update(tree);
    }

    // Menu mode: the pull-down open on the bar, as the id of its bar item.
    USHORT OpenItem() const
    {
        for (auto &[id, p] : actions_)
            if (p && p->menu() && p->menu()->isVisible() && bar_ && bar_->actions().contains(p.data()))
                return id;
        return MIT_NONE;
    }
    void CloseOpen()
    {
        for (auto &[id, p] : actions_)
            if (p && p->menu() && p->menu()->isVisible())
                p->menu()->close();
    }
    void Open(USHORT barItem, USHORT item)
    {
        auto it = actions_.find(barItem);
        if (!bar_ || it == actions_.end() || !it->second)
            return;
        QAction *act = it->second;
        bar_->setActiveAction(act);
        QMenu *m = act->menu();
        if (m && !m->isVisible())
            m->popup(bar_->mapToGlobal(bar_->actionGeometry(act).bottomLeft()));
        auto sel = actions_.find(item);
        if (m && sel != actions_.end() && sel->second)
            m->setActiveAction(sel->second);
    }

private:
    void Add(QMenuBar *bar, QMenu *menu, const MenuNode &n, HWND target)
    {
        if (n.style & MIS_SEPARATOR) {
            if (menu)
                menu->addSeparator();
            return;
        }
        QAction *a;
        if (n.style & MIS_SUBMENU) {
            QMenu *sub = bar ? bar->addMenu(Mnemonic(n.text)) : menu->addMenu(Mnemonic(n.text));
            HWND subHwnd = n.hwnd;
            USHORT id = n.id;
            QObject::connect(sub, &QMenu::aboutToShow, sub, [target, id, subHwnd] {
                Post(target, WM_INITMENU, MPFROMSHORT(id), MPFROMHWND(subHwnd));
            });
            for (auto &c : n.children)
                Add(nullptr, sub, c, target);
            a = sub->menuAction();
        } else {
            a = bar ? bar->addAction(Mnemonic(n.text)) : menu->addAction(Mnemonic(n.text));
            USHORT id = n.id;
            QObject::connect(a, &QAction::triggered, a, [target, id] {
                Post(target, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
            });
        }
        a->setData(int(n.id)); // the item's id, by which the test driver finds it
        actions_[n.id] = a;
    }
    void Update(const std::vector<MenuNode> &nodes)
    {
        for (auto &n : nodes) {
            auto it = actions_.find(n.id);
            if (it != actions_.end() && it->second) {
                it->second->setText(Mnemonic(n.text));
                it->second->setEnabled(!(n.attr & MIA_DISABLED));
                bool checked = n.attr & MIA_CHECKED;
                it->second->setCheckable(checked || it->second->isCheckable());
                it->second->setChecked(checked);
            }
            Update(n.children);
        }
    }

public:
protected:
    void closeEvent(QCloseEvent *e) override
    {
        // Closing is the procedure's decision: the system menu's close command goes to it.
        e->ignore();
        Post(h_, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (bar_)
            bar_->setGeometry(0, 0, width(), kMenuBarHeight);
        if (!syncing)
            UserPlaced(h_, geometry().x(), geometry().y(), width(), height());
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        // Enter presses the default push button; Escape cancels, as in any dialog.
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            for (auto *b : findChildren<QPushButton *>())
                if (b->isDefault() && b->isEnabled() && b->isVisible()) {
                    b->click();
                    return;
                }
        } else if (e->key() == Qt::Key_Escape) {
            Post(h_, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPFROM2SHORT(CMDSRC_OTHER, TRUE));
            return;
        }
        PassKey(e, false);
    }

public:
    // A key that no control of the window used reaches the procedure of the focus control's
    // owner (the dialog, for its own controls; the window itself when no control has the
    // focus) as WM_CHAR, as a control hands on the keys it leaves. A release goes only after
    // its press went: a release whose press a field took is none of the owner's business.
    // Releases come here from the input filter, as the toolkit hands a field's releases to
    // no parent.
    void PassKey(QKeyEvent *e, bool up)
    {
        if (!up)
            passed_.insert(e->key());
        else if (!passed_.erase(e->key()))
            return;
        HWND to = h_;
        for (QWidget *f = QApplication::focusWidget(); f && f != this && f->window() == this; f = f->parentWidget())
            if (HWND c = HwndOf(f)) {
                auto lk = Lock();
                if (Window *cw = Find(c); cw && cw->owner)
                    to = cw->owner;
                break;
            }
        MPARAM mp1, mp2;
        CharMessage(e, up, true, &mp1, &mp2);
        Post(to, WM_CHAR, mp1, mp2);
        e->accept();
    }

private:
    HWND h_;
    std::set<int> passed_; // the keys whose press went to a procedure, until their release
    QMenuBar *bar_ = nullptr;
    std::string shape_;
    std::map<USHORT, QPointer<QAction>> actions_;
};

class PaintWidget : public QWidget {
public:
    explicit PaintWidget(HWND h, QWidget *parent) : QWidget(parent), h_(h) { setFocusPolicy(Qt::StrongFocus); }
    void SetImage(std::shared_ptr<const QImage> img)
    {
        image_ = std::move(img);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (image_) {
            QPainter p(this);
            p.drawImage(0, 0, *image_);
        }
    }
    void resizeEvent(QResizeEvent *) override
    {
        if (!syncing)
            UserPlaced(h_, geometry().x(), geometry().y(), width(), height());
    }
    // Input goes to the window's own procedure, on its own thread, in the system's form.
    void keyPressEvent(QKeyEvent *e) override { Key(e, false); }
    void keyReleaseEvent(QKeyEvent *e) override { Key(e, true); }
    void mousePressEvent(QMouseEvent *e) override { Mouse(e, WM_BUTTON1DOWN); }
    void mouseReleaseEvent(QMouseEvent *e) override { Mouse(e, WM_BUTTON1UP); }
    void mouseDoubleClickEvent(QMouseEvent *e) override { Mouse(e, WM_BUTTON1DBLCLK); }
    void contextMenuEvent(QContextMenuEvent *e) override
    {
        Post(h_, WM_CONTEXTMENU, MPFROM2SHORT(e->pos().x(), height() - 1 - e->pos().y()),
             MPFROM2SHORT(0, e->reason() == QContextMenuEvent::Mouse));
    }

private:
    void Key(QKeyEvent *e, bool up)
    {
        MPARAM mp1, mp2;
        CharMessage(e, up, true, &mp1, &mp2);
        Post(h_, WM_CHAR, mp1, mp2);
    }
    void Mouse(QMouseEvent *e, ULONG button1Msg)
    {
        ULONG msg = button1Msg;
        if (e->button() == Qt::RightButton)
            msg += WM_BUTTON2DOWN - WM_BUTTON1DOWN;
        else if (e->button() != Qt::LeftButton)
            return;
        QPoint p = e->position().toPoint();
        USHORT kc = 0;
        if (e->modifiers() & Qt::ShiftModifier)
            kc |= KC_SHIFT;
        if (e->modifiers() & Qt::ControlModifier)
            kc |= KC_CTRL;
        Post(h_, msg, MPFROM2SHORT(p.x(), height() - 1 - p.y()), MPFROM2SHORT(0, kc));
    }

    HWND h_;
    std::shared_ptr<const QImage> image_;
};

struct Snapshot {
    Kind kind;
    ULONG style;
    std::string text;
    Geometry g;
    bool visible, enabled, checked, topLevel;
    bool canClose, canMinimize, canMaximize;
    LONG foreground;
    HWND parent, owner;
    ULONG id;
    std::vector<ListItem> list;
    ULONG textLimit;
    std::vector<MenuNode> menu;
    HWND menuTarget;
    uint32_t menuVersion;
    uint32_t placements;
};

// Radio buttons exclude each other only within their group, which runs from a control
// with WS_GROUP to the next one; Qt would make every radio button of a dialog one set.
void JoinRadioGroup(QWidget *parent, QWidget *w, const Snapshot &s)
{
    static const char kOpenGroup[] = "kqzOpenRadioGroup";
    const bool radio =
        s.kind == Kind::Button && ((s.style & 0x0f) == BS_RADIOBUTTON || (s.style & 0x0f) == BS_AUTORADIOBUTTON);
    auto *group = qobject_cast<QButtonGroup *>(parent->property(kOpenGroup).value<QObject *>());
    if (s.style & WS_GROUP)
        group = nullptr;
    if (radio && !group)
        group = new QButtonGroup(parent);
    if (radio)
        group->addButton(static_cast<QAbstractButton *>(w));
    parent->setProperty(kOpenGroup, QVariant::fromValue<QObject *>(group));
}

// A list box's widget, with the lines it shows as the record had them: an update compares
// them without asking the widget for its texts.
class ListWidget : public QListWidget {
public:
    using QListWidget::QListWidget;
    std::vector<std::string> lines;
};

QWidget *Make(HWND h, const Snapshot &s)
{
    QWidget *parent = nullptr;
    if (!s.topLevel) {
        auto it = widgets.find(s.parent);
        if (it == widgets.end() || !it->second)
            return nullptr;
        parent = it->second;
    }
    QWidget *w = nullptr;
    switch (s.kind) {
    case Kind::Frame:
    case Kind::Dialog:
        if (s.topLevel) {
            w = new TopWidget(h);
        } else {
            w = new QWidget(parent);
        }
        break;
    case Kind::Button:
        switch (s.style & 0x0f) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX: {
            auto *b = new QCheckBox(parent);
            QObject::connect(b, &QCheckBox::clicked, b, [h, s](bool on) {
                UserSetCheck(h, on);
                Post(s.owner, WM_CONTROL, MPFROM2SHORT(s.id, BN_CLICKED), MPFROMHWND(h));
            });
            w = b;
            break;
        }
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: {
            auto *b = new QRadioButton(parent);
            QObject::connect(b, &QRadioButton::toggled, b, [h, s](bool on) {
                UserSetCheck(h, on);
                if (on && !syncing)
                    Post(s.owner, WM_CONTROL, MPFROM2SHORT(s.id, BN_CLICKED), MPFROMHWND(h));
            });
            w = b;
            break;
        }
        default: {
            auto *b = new QPushButton(parent);
            b->setDefault(s.style & BS_DEFAULT);
            b->setAutoDefault(false);
            QObject::connect(b, &QPushButton::clicked, b, [s] {
                Post(s.owner, WM_COMMAND, MPFROMSHORT(s.id), MPFROM2SHORT(CMDSRC_PUSHBUTTON, TRUE));
            });
            w = b;
        }
        }
        break;
    case Kind::Static:
        if ((s.style & 0x0f) == SS_GROUPBOX) {
            w = new QGroupBox(parent);
        } else if ((s.style & 0x0f) == SS_ICON) {
            auto *l = new QLabel(parent);
            QStyle::StandardPixmap p = QStyle::SP_MessageBoxInformation;
            if (s.text == "#query")
                p = QStyle::SP_MessageBoxQuestion;
            else if (s.text == "#warning")
                p = QStyle::SP_MessageBoxWarning;
            else if (s.text == "#error")
                p = QStyle::SP_MessageBoxCritical;
            l->setPixmap(l->style()->standardIcon(p).pixmap(s.g.w, s.g.h));
            l->setProperty("kqzIcon", true);
            w = l;
        } else {
            auto *l = new QLabel(parent);
            if (s.style & DT_CENTER)
                l->setAlignment(Qt::AlignCenter);
            if (s.style & DT_WORDBREAK) {
                l->setWordWrap(true);
                l->setAlignment(l->alignment() | Qt::AlignTop);
            }
            w = l;
        }
        break;
    case Kind::Entry: {
        auto *e = new QLineEdit(parent);
        QObject::connect(e, &QLineEdit::textEdited, e, [h, s](const QString &t) {
            UserSetText(h, t.toStdString());
            Post(s.owner, WM_CONTROL, MPFROM2SHORT(s.id, EN_CHANGE), MPFROMHWND(h));
        });
        w = e;
        break;
    }
    case Kind::ListBox: {
        auto *l = new ListWidget(parent);
        l->setSelectionMode((s.style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                       : QAbstractItemView::SingleSelection);
        // Selection, not the current row: Qt moves the current row by itself on showing.
        // Only the lines the user turned on or off, in one step: the owner hears once the
        // record holds the whole change, and what the owner selected meanwhile (shown by
        // an update still on its way here) stays.
        QObject::connect(l->selectionModel(), &QItemSelectionModel::selectionChanged, l,
                         [h](const QItemSelection &on, const QItemSelection &off) {
                             if (syncing)
                                 return;
                             std::vector<int> turnedOn, turnedOff;
                             for (const QModelIndex &i : on.indexes())
                                 turnedOn.push_back(i.row());
                             for (const QModelIndex &i : off.indexes())
                                 turnedOff.push_back(i.row());
                             UserChangedSelection(h, turnedOn, turnedOff);
                         });
        // A window that maps a pointer's place to a line needs the line the view begins with.
        QObject::connect(l->verticalScrollBar(), &QScrollBar::valueChanged, l,
                         [h, l] { UserScrolledList(h, l->indexAt(QPoint(0, 0)).row()); });
        if (s.style & LS_OWNERDRAW)
            InstallOwnerDraw(l, h);
        QObject::connect(l, &QListWidget::itemActivated, l,
                         [h, l](QListWidgetItem *item) { UserSelectItem(h, l->row(item), true); });
        w = l;
        break;
    }
    case Kind::Menu: return nullptr;
    case Kind::Control: {
        const ControlType *type;
        {
            auto lk = Lock();
            Window *cw = Find(h);
            type = cw ? cw->control : nullptr;
        }
        w = type ? type->make(h, parent) : nullptr;
        if (!w)
            return nullptr;
        break;
    }
    case Kind::Generic:
    case Kind::Picture:
        w = new PaintWidget(h, parent);
        if (s.topLevel)
            w->setAttribute(Qt::WA_DeleteOnClose, false);
        break;
    }
    if (parent)
        JoinRadioGroup(parent, w, s);
    return w;
}

// Only the lines between the part both begin with and the part both end with change: one
// line inserted or deleted costs one line, not the whole list made again.
void ShowLines(ListWidget &lb, const std::vector<ListItem> &list)
{
    std::vector<std::string> &shown = lb.lines;
    const size_t most = std::min(shown.size(), list.size());
    size_t front = 0;
    while (front < most && shown[front] == list[front].text)
        ++front;
    size_t back = 0;
    while (back < most - front && shown[shown.size() - 1 - back] == list[list.size() - 1 - back].text)
        ++back;
    const auto gone = static_cast<int>(shown.size() - front - back);
    const auto come = static_cast<int>(list.size() - front - back);
    const auto at = static_cast<int>(front);
    const int same = std::min(gone, come);
    for (int i = 0; i < same; ++i)
        lb.item(at + i)->setText(QString::fromStdString(list[front + static_cast<size_t>(i)].text));
    if (gone > same)
        lb.model()->removeRows(at + same, gone - same);
    if (come > same) {
        QStringList added;
        added.reserve(come - same);
        for (int i = same; i < come; ++i)
            added.push_back(QString::fromStdString(list[front + static_cast<size_t>(i)].text));
        lb.insertItems(at + same, added);
    }
    shown.erase(shown.begin() + at, shown.begin() + at + gone);
    std::vector<std::string> middle;
    middle.reserve(static_cast<size_t>(come));
    for (int i = 0; i < come; ++i)
        middle.push_back(list[front + static_cast<size_t>(i)].text);
    shown.insert(shown.begin() + at, std::make_move_iterator(middle.begin()), std::make_move_iterator(middle.end()));
}

// The record's selection in one change of the selection model, made of the runs of selected
// lines: line by line, a list with many lines selected costs the square of their number.
void ShowSelection(ListWidget &lb, const std::vector<ListItem> &list)
{
    QItemSelectionModel *model = lb.selectionModel();
    std::vector<bool> now(list.size(), false);
    for (const QItemSelectionRange &range : model->selection())
        for (int row = std::max(range.top(), 0); row <= range.bottom() && row < static_cast<int>(now.size()); ++row)
            now[static_cast<size_t>(row)] = true;
    bool same = true;
    for (size_t i = 0; same && i < list.size(); ++i)
        same = now[i] == list[i].selected;
    if (same)
        return;
    QItemSelection wanted;
    for (size_t i = 0; i < list.size();) {
        if (!list[i].selected) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end + 1 < list.size() && list[end + 1].selected)
            ++end;
        wanted.select(lb.model()->index(static_cast<int>(i), 0), lb.model()->index(static_cast<int>(end), 0));
        i = end + 1;
    }
    model->select(wanted, QItemSelectionModel::ClearAndSelect);
}

void Apply(HWND h)
{
    Snapshot s;
    // The siblings in front of a window whose z-order the program set, the nearest first.
    bool restack = false;
    std::vector<HWND> inFront;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w || w->object)
            return;
        if (HWND by = ShownBy(h); by != h) {
            lk.unlock();
            Apply(by); // a part of another window's widget, which shows it
            return;
        }
        if (Window *p = Find(w->parent); p && w->restack) {
            restack = true;
            w->restack = false;
            const auto at = std::find(p->children.begin(), p->children.end(), h);
            inFront.assign(std::make_reverse_iterator(at), p->children.rend());
        }
        s = Snapshot{w->kind,    w->style,         w->text,      QtGeometry(*w), w->visible,     w->enabled,
                     w->checked, !Find(w->parent), w->canClose,  w->canMinimize, w->canMaximize, w->foreground,
                     w->parent,  w->owner,         w->id,        w->list,        w->textLimit,   {},
                     0,          w->menuVersion,   w->placements};
        if (w->menuVersion) {
            for (HWND c : w->children) {
                Window *cw = Find(c);
                if (cw && cw->id == FID_MENU && cw->kind == Kind::Menu) {
                    s.menu = MenuTree(c);
                    // A bar whose updating is off keeps what it shows.
                    if (UpdateHeld(c))
                        s.menuVersion = 0;
                }
                if (cw && cw->id == FID_CLIENT)
                    s.menuTarget = c;
            }
            if (!s.menuTarget)
                s.menuTarget = h;
        }
    }
    QPointer<QWidget> &slot = widgets[h];
    const bool made = !slot;
    if (!slot) {
        slot = Make(h, s);
        if (!slot) {
            widgets.erase(h);
            return;
        }
    } else if ((s.kind == Kind::Frame || s.kind == Kind::Dialog) && s.topLevel &&
               !dynamic_cast<TopWidget *>(slot.data())) {
        // A frame inside another window made a window of its own (WinSetParent to the
        // desktop) takes a window's widget, so that the window system's close button and
        // the user's placements reach it; the widgets it holds move over.
        QWidget *old = slot;
        if (QWidget *top = Make(h, s)) {
            for (QObject *c : old->children())
                if (auto *cw = qobject_cast<QWidget *>(c)) {
                    bool shown = !cw->isHidden();
                    cw->setParent(top);
                    cw->setVisible(shown);
                }
            slot = top;
            old->hide();
            old->deleteLater();
        }
    }
    QWidget *w = slot;
    syncing = true;
    QString text = QString::fromStdString(s.text);
    if (s.kind == Kind::Control) {
        const ControlType *type;
        {
            auto lk = Lock();
            Window *cw = Find(h);
            type = cw ? cw->control : nullptr;
        }
        if (type)
            type->apply(h, w);
    } else if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        b->setText(Mnemonic(s.text));
        if (auto *pb = qobject_cast<QPushButton *>(b))
            pb->setDefault(s.style & BS_DEFAULT); // BM_SETDEFAULT moves the default
        if (b->isCheckable() && b->isChecked() != s.checked)
            b->setChecked(s.checked);
    } else if (auto *l = qobject_cast<QLabel *>(w); l && !l->property("kqzIcon").toBool()) {
        l->setText(QString(text).remove('~')); // a static text's mnemonic has no control of its own here
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, IndexColor(s.foreground));
        l->setPalette(p);
    } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
        g->setTitle(Mnemonic(s.text));
    } else if (auto *lb = dynamic_cast<ListWidget *>(w)) {
        ShowLines(*lb, s.list);
        ShowSelection(*lb, s.list);
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setMaxLength(static_cast<int>(s.textLimit));
        e->setEchoMode((s.style & ES_UNREADABLE) ? QLineEdit::Password : QLineEdit::Normal);
        e->setReadOnly(s.style & ES_READONLY);
        if (e->text() != text)
            e->setText(text);
    } else if (s.topLevel) {
        w->setWindowTitle(text);
        ApplyFrameIcon(h, w);
        if (auto *top = dynamic_cast<TopWidget *>(w); top && s.menuVersion)
            top->SetMenu(s.menu, s.menuTarget);
    }
    if (s.topLevel && (s.kind == Kind::Frame || s.kind == Kind::Dialog)) {
        Qt::WindowFlags f = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
        if (s.canClose)
            f |= Qt::WindowCloseButtonHint;
        if (s.canMinimize)
            f |= Qt::WindowMinimizeButtonHint;
        if (s.canMaximize)
            f |= Qt::WindowMaximizeButtonHint;
        if (w->windowFlags() != f) {
            bool shown = w->isVisible();
            w->setWindowFlags(f);
            if (shown)
                w->show();
        }
    }
    w->setGeometry(s.g.x, s.g.y, s.g.w, s.g.h);
    // A list whose line was selected before its widget was made shows that line.
    if (auto *lb = made ? qobject_cast<QListWidget *>(w) : nullptr)
        if (const QList<QListWidgetItem *> chosen = lb->selectedItems(); !chosen.isEmpty())
            lb->scrollToItem(chosen.front());
    if (restack && !s.topLevel) {
        // Siblings are drawn in their widgets' stacking order: the window goes right
        // under the nearest sibling in front of it that shows beside it, else on top.
        QWidget *front = nullptr;
        for (HWND f : inFront)
            if (auto it = widgets.find(f);
                it != widgets.end() && it->second && it->second->parentWidget() == w->parentWidget()) {
                front = it->second;
                break;
            }
        if (front)
            w->stackUnder(front);
        else
            w->raise();
    }
    shownPlacements[h] = s.placements;
    w->setEnabled(s.enabled);
    if (w->isVisible() != s.visible || w->isHidden() == s.visible)
        w->setVisible(s.visible);
    if (s.topLevel && s.visible && !stopRegisteredAfterShow) {
        // Showing the first window on a screen makes statics that no drawing
        // off the screen makes; the GUI thread must rest before they go too.
        stopRegisteredAfterShow = true;
        atexit(Stop);
    }
    syncing = false;
}

// The GUI thread rests between its event loops while no thread has a message queue,
// and for good at exit: Qt's own statics go away during exit, and a GUI thread still
// painting then would use them after they are gone.
//
// Stop alone, an atexit end, cannot be first: the end of a static that Qt makes on the
// GUI thread after Stop was registered runs before it, and one registered while exit()
// is already running the ends runs next, before all the others. What exit() runs
// before every end, whoever registered it and when, are the destructors of the exiting
// thread's thread_local objects. So every thread that asks the GUI thread for work,
// and the main thread, holds the GUI thread at rest (Rest) from the destructor of its
// thread_local EndWatch until the destructors of its thread-specific data, which a
// thread's own end runs next and exit() never runs. A thread that ends alone lets the
// GUI thread go on a moment later; one that ends the process leaves it at rest, and
// Qt's statics may go in any order.
//
// Never destroyed: the resting GUI thread still waits on them while the process exits.
struct ParkState {
    std::mutex lock;
    std::condition_variable cv;
    bool parked = false;
    bool wantPark = false;
    unsigned ending = 0;        // threads that hold the GUI thread for their end
    bool resting = false;       // the GUI thread waits in Rest
    bool forGood = false;       // the process ends while threads hold the GUI thread: it stays in Rest
    bool wakeAfterEnds = false; // asked for while parked and held: woken when the holds go
};
ParkState &parking = *std::make_unique<ParkState>().release();
std::mutex &parkLock = parking.lock;
std::condition_variable &parkCv = parking.cv;
bool &parked = parking.parked;
bool &wantPark = parking.wantPark;

thread_local bool onGuiThread = false;
thread_local bool holdingForEnd = false; // this thread's end holds the GUI thread
thread_local bool endedAlone = false;    // its thread-specific data already went: not an exit

void ParkNow()
{
    std::unique_lock lk(parkLock);
    if (!started || parked)
        return;
    if (!wantPark) {
        wantPark = true;
        // Not quit(): that asks the shown windows first, and ours refuse to close.
        QMetaObject::invokeMethod(
            anchor, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    }
    // Held for a thread's end, the GUI thread parks once the hold goes; that end may be
    // the process's, which nobody could wait out.
    if (parking.ending == 0)
        parkCv.wait(lk, [] { return parked; });
}

// On the GUI thread: waits while threads hold it for their end.
void Rest()
{
    std::unique_lock lk(parkLock);
    auto free = [] { return parking.ending == 0 && !parking.forGood; };
    if (free())
        return;
    parking.resting = true;
    parkCv.notify_all();
    parkCv.wait(lk, free);
    parking.resting = false;
}

// The first half of a thread's end, or the start of exit(): the GUI thread comes to
// rest before this returns.
void HoldForEnd()
{
    if (endedAlone)
        return;
    std::unique_lock slk(startLock);
    if (!started)
        return;
    std::unique_lock lk(parkLock);
    holdingForEnd = true;
    if (parking.ending++ == 0 && !parked)
        QMetaObject::invokeMethod(anchor, Rest, Qt::QueuedConnection);
    slk.unlock();
    parkCv.wait(lk, [] { return parked || parking.resting; });
}

// A thread's own end, from its thread-specific data: the GUI thread goes on.
void EndedAlone(void *)
{
    endedAlone = true;
    std::lock_guard lk(parkLock);
    if (!holdingForEnd)
        return;
    holdingForEnd = false;
    if (--parking.ending > 0)
        return;
    if (parking.wakeAfterEnds && !parking.forGood)
        parked = false;
    parking.wakeAfterEnds = false;
    parkCv.notify_all();
}

pthread_key_t endKey;
const bool endKeyMade = pthread_key_create(&endKey, EndedAlone) == 0;

struct EndWatch {
    ~EndWatch() { HoldForEnd(); }
};

void WatchThisThreadsEnd()
{
    static thread_local bool watched = false;
    if (watched || onGuiThread || !endKeyMade)
        return;
    watched = true;
    static thread_local EndWatch watch;
    (void)watch;
    static char any;
    (void)pthread_setspecific(endKey, &any); // only a value that is not null has its destructor run
}

// The main thread's end is the process's, whether or not it ever asked the GUI thread.
[[maybe_unused]] const bool mainWatched = gettid() == getpid() && (WatchThisThreadsEnd(), true);

// Qt makes many of its statics on first use, and registers their end then: one
// made by the GUI thread's first paint, after Stop was registered, would be
// destroyed at exit while the GUI thread still paints. Drawing one of each kind
// of control once, before Stop is registered, makes them first. That still matters
// where a thread that never asked the GUI thread for anything, and so holds it for
// no end, ends the process.
void DrawEveryKindOnce()
{
    QWidget top;
    auto *layout = new QVBoxLayout(&top); // the widgets below belong to top
    auto *bar = new QMenuBar;
    bar->addMenu(QStringLiteral("~"))->addAction(QStringLiteral("~"));
    layout->setMenuBar(bar);
    auto *group = new QGroupBox(QStringLiteral("~"));
    auto *inGroup = new QVBoxLayout(group);
    for (QWidget *w : std::initializer_list<QWidget *>{
             new QLabel(QStringLiteral("~")), new QPushButton(QStringLiteral("~")), new QCheckBox(QStringLiteral("~")),
             new QRadioButton(QStringLiteral("~")), new QLineEdit, new QComboBox, new QPlainTextEdit, new QTabBar})
        inGroup->addWidget(w);
    auto *list = new QListWidget;
    list->addItem(QStringLiteral("~"));
    auto *tree = new QTreeWidget;
    tree->addTopLevelItem(new QTreeWidgetItem(QStringList{QStringLiteral("~")}));
    layout->addWidget(group);
    layout->addWidget(list);
    layout->addWidget(tree);
    top.resize(200, 400);
    // Shown, but never on a screen: showing makes the statics of a top-level
    // window and its native surface, the accessibility's among them.
    top.setAttribute(Qt::WA_DontShowOnScreen);
    top.show();
    QImage image(top.size(), QImage::Format_ARGB32_Premultiplied);
    top.render(&image);
    top.hide();
}

void Stop()
{
    std::lock_guard lk(startLock);
    bool held = false;
    {
        std::unique_lock plk(parkLock);
        if (started && parking.ending > 0) {
            parkCv.wait(plk, [] { return parked || parking.resting; });
            parking.forGood = true; // where a thread's end holds it, it stays
            held = true;
        }
    }
    if (!held)
        ParkNow();
    started = false; // never woken again
    stoppedForGood = true;
}

} // namespace

std::atomic<int> screenWidth{1024};
std::atomic<int> screenHeight{768};
std::atomic<int> decorLeft{0}, decorTop{0}, decorRight{0}, decorBottom{0};

void NoteDecorations(QWidget *top)
{
    // Offscreen no window system draws anything around a window, whatever margins the platform makes up.
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (offscreen || !top->isVisible())
        return;
    const QRect outer = top->frameGeometry(), inner = top->geometry();
    // Until the window system has framed it, a window shows no decorations: they are not known yet.
    if (outer == inner || !outer.contains(inner))
        return;
    decorLeft = inner.left() - outer.left();
    decorTop = inner.top() - outer.top();
    decorRight = outer.right() - inner.right();
    decorBottom = outer.bottom() - inner.bottom();
}

bool Start()
{
    std::lock_guard lk(startLock);
    if (started) {
        std::lock_guard plk(parkLock);
        if (!parked) {
            wantPark = false; // a park that waits for a thread's end: the new work comes first
        } else if (parking.ending > 0) {
            parking.wakeAfterEnds = true; // perhaps the process ends: the GUI thread stays at rest
        } else {
            parked = false;
            parkCv.notify_all();
        }
        return true;
    }
    if (stoppedForGood)
        return false; // the process is ending
    // Without a display the windows still work, unseen: a server must not die for want of a screen.
    if (!getenv("QT_QPA_PLATFORM") && !getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::mutex m;
    std::condition_variable cv;
    bool ready = false;
    guiThread = std::thread([&] {
        onGuiThread = true;
        static int argc = 1;
        static char name[] = "kqz";
        static char *argv[] = {name, nullptr};
        auto app = std::make_unique<QApplication>(argc, argv);
        app->setQuitOnLastWindowClosed(false);
        auto a = std::make_unique<QObject>();
        anchor = a.get();
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            screenWidth = screen->geometry().width();
            screenHeight = screen->geometry().height();
        }
        DrawEveryKindOnce();
        {
            std::lock_guard lk2(m);
            ready = true;
        }
        cv.notify_all();
        // The application is never destroyed: it lives as long as the process.
        keptAnchor = a.release();
        keptApp = app.release();
        InstallInputFilter(keptApp); // what the user does to frames, as the system's messages
        for (;;) {
            keptApp->exec();
            std::unique_lock plk(parkLock);
            if (!wantPark)
                continue;
            wantPark = false;
            parked = true;
            parkCv.notify_all();
            parkCv.wait(plk, [] { return !parked; });
        }
    });
    guiThread.detach();
    {
        std::unique_lock lk2(m);
        cv.wait(lk2, [&] { return ready; });
    }
    started = true;
    atexit(Stop);
    return true;
}

void Beep()
{
    RunOnGui([] { QApplication::beep(); });
}

void Popup(HWND parent, HWND owner, HWND menu, LONG x, LONG y)
{
    std::vector<MenuNode> tree;
    LONG parentH = 0;
    USHORT menuId = 0;
    {
        auto lk = Lock();
        tree = MenuTree(menu);
        if (Window *p = Find(parent))
            parentH = p->cy;
        if (Window *m = Find(menu))
            menuId = static_cast<USHORT>(m->id);
    }
    RunOnGui([=] {
        auto it = widgets.find(parent);
        QWidget *pw = it == widgets.end() ? nullptr : it->second.data();
        QPoint at = pw ? pw->mapToGlobal(QPoint(x, parentH - 1 - y)) : QPoint(x, screenHeight - 1 - y);
        // One pop-up menu is up at a time: the one still up ends as a click elsewhere ends it.
        ClosePopups();
        auto *popup = new QMenu(pw); // owned by its parent widget, deleted when closed
        popup->setAttribute(Qt::WA_DeleteOnClose);
        popup->setObjectName("kqzPopup");
        popup->setProperty("kqzMenu", uint(menu)); // the menu window it shows, for the test driver
        FillPopup(popup, tree, owner);
        {
            std::lock_guard lk(popupLock);
            ++popupsShown[menu];
        }
        // Hidden or gone, however it went (a choice, Escape, a click elsewhere, the focus
        // moved, its window destroyed): told once, and the menu's owner hears of its end once.
        auto down = std::make_shared<bool>(false);
        auto gone = [menu, down, owner, menuId] {
            if (std::exchange(*down, true))
                return;
            {
                std::lock_guard lk(popupLock);
                if (auto p = popupsShown.find(menu); p != popupsShown.end() && --p->second <= 0)
                    popupsShown.erase(p);
            }
            Post(owner, WM_MENUEND, MPFROMSHORT(menuId), MPFROMHWND(menu));
        };
        QObject::connect(popup, &QMenu::aboutToHide, popup, gone);
        // A menu hidden rather than closed is not shown again: it goes as a closed one does.
        QObject::connect(popup, &QMenu::aboutToHide, popup, &QObject::deleteLater);
        QObject::connect(popup, &QObject::destroyed, gone);
        popup->popup(at);
    });
}

void ClosePopups()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMenu *>(w); m && m->objectName() == "kqzPopup" && m->isVisible())
            m->close();
}

QMenu *PopupOf(HWND menu)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMenu *>(w);
            m && m->objectName() == "kqzPopup" && m->isVisible() && m->property("kqzMenu").toUInt() == menu)
            return m;
    return nullptr;
}

bool PopupShown(HWND menu)
{
    std::lock_guard lk(popupLock);
    return popupsShown.count(menu) != 0;
}

void Park()
{
    std::lock_guard lk(startLock);
    ParkNow();
}

bool Syncing()
{
    return syncing;
}

HWND HwndOf(const QWidget *w)
{
    for (auto &[h, p] : widgets)
        if (p == w)
            return h;
    return 0;
}

uint32_t ShownPlacements(HWND h)
{
    auto it = shownPlacements.find(h);
    return it == shownPlacements.end() ? 0 : it->second;
}

USHORT OpenPullDown(HWND frame)
{
    auto *top = dynamic_cast<TopWidget *>(WidgetOf(frame));
    return top ? top->OpenItem() : MIT_NONE;
}

void ClosePullDown(HWND frame)
{
    if (auto *top = dynamic_cast<TopWidget *>(WidgetOf(frame)))
        top->CloseOpen();
}

void OpenPullDown(HWND frame, USHORT barItem, USHORT item)
{
    if (auto *top = dynamic_cast<TopWidget *>(WidgetOf(frame)))
        top->Open(barItem, item);
}

QWidget *WidgetOf(HWND h)
{
    auto it = widgets.find(h);
    return it == widgets.end() ? nullptr : it->second.data();
}

bool Running()
{
    return started;
}

bool Working()
{
    std::lock_guard lk(parkLock);
    const bool held = parking.ending > 0 || parking.forGood; // once let go, Rest is only on its way out
    return started && !parked && !(parking.resting && held);
}

void RunOnGui(std::function<void()> fn)
{
    WatchThisThreadsEnd();
    if (!Start())
        return;
    QMetaObject::invokeMethod(anchor, std::move(fn), Qt::QueuedConnection);
}

void CallOnGui(const std::function<void()> &fn)
{
    WatchThisThreadsEnd();
    if (holdingForEnd)
        return; // the GUI thread waits for this thread's end, which cannot wait for it
    if (!Start())
        return;
    if (QThread::currentThread() == anchor->thread()) {
        fn();
        return;
    }
    struct Call {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto call = std::make_shared<Call>();
    RunOnGui([call, &fn] {
        fn();
        std::lock_guard lk(call->m);
        call->done = true;
        call->cv.notify_all();
    });
    std::unique_lock lk(call->m);
    // The GUI thread may go to rest after the call was queued; waking it again is harmless.
    // Stopped for good, it never runs the call.
    while (!call->cv.wait_for(lk, std::chrono::milliseconds(100), [&] { return call->done; }))
        if (!Start())
            return;
}

void PassKeyRelease(QWidget *w, QKeyEvent *e)
{
    if (auto *top = dynamic_cast<TopWidget *>(w->window()))
        top->PassKey(e, true);
}

void SyncWidget(HWND h)
{
    RunOnGui([h] { Apply(h); });
}

void ShowListLine(HWND h, LONG line)
{
    // Queued behind the widget's update, so the line is there.
    RunOnGui([h, line] {
        if (auto *l = qobject_cast<QListWidget *>(WidgetOf(h)))
            if (QListWidgetItem *item = l->item(static_cast<int>(line)))
                l->scrollToItem(item);
    });
}

void DestroyWidget(HWND h)
{
    RunOnGui([h] {
        shownPlacements.erase(h);
        auto it = widgets.find(h);
        if (it == widgets.end())
            return;
        QPointer<QWidget> w = it->second;
        widgets.erase(it);
        if (w) {
            w->hide();
            w->deleteLater();
        }
    });
}

void SetFocus(HWND h)
{
    {
        auto lk = Lock();
        h = ShownBy(h);
    }
    RunOnGui([h] {
        auto it = widgets.find(h);
        if (it == widgets.end() || !it->second)
            return;
        ClosePopups(); // a pop-up menu ends when the focus moves away from it
        it->second->setFocus(Qt::OtherFocusReason);
    });
}

void SetModal(HWND dlg, bool modal)
{
    HWND owner;
    {
        auto lk = Lock();
        Window *w = Find(dlg);
        if (!w)
            return;
        owner = w->owner;
    }
    RunOnGui([dlg, owner, modal] {
        auto it = widgets.find(dlg);
        if (it == widgets.end() || !it->second)
            return;
        QWidget *w = it->second;
        if (!w->isWindow())
            return;
        bool shown = w->isVisible();
        if (shown)
            w->hide();
        auto ot = widgets.find(owner);
        if (modal && ot != widgets.end() && ot->second) {
            // Modal to its owner only: the other windows stay usable.
            Qt::WindowFlags f = w->windowFlags();
            w->setParent(ot->second->window(), f | Qt::Window);
            w->setWindowModality(Qt::WindowModal);
        } else {
            w->setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
        }
        if (shown)
            w->show();
    });
}

void SetWindowState(HWND h, ULONG minmax)
{
    RunOnGui([h, minmax] {
        auto it = widgets.find(h);
        if (it == widgets.end() || !it->second || !it->second->isWindow())
            return;
        QWidget *w = it->second;
        Qt::WindowStates state = minmax == SWP_MINIMIZE   ? Qt::WindowMinimized
                                 : minmax == SWP_MAXIMIZE ? Qt::WindowMaximized
                                                          : Qt::WindowNoState;
        if (w->windowState() == state)
            return;
        syncing = true;
        w->setWindowState(state);
        syncing = false;
        QRect g = w->geometry();
        UserPlaced(h, g.x(), g.y(), g.width(), g.height()); // a maximised frame has the screen's size
    });
}

void SetImage(HWND h, std::shared_ptr<const void> image)
{
    auto img = std::static_pointer_cast<const QImage>(image);
    RunOnGui([h, img] {
        auto it = widgets.find(h);
        if (it == widgets.end() || !it->second)
            return;
        if (auto *p = dynamic_cast<PaintWidget *>(it->second.data()))
            p->SetImage(img);
    });
}

} // namespace kqz::win::gui
