/*
 * The test driver (kqz/win_driver.h).
 *
 * Input is made into Qt events and sent to the widgets on the GUI thread, so
 * a window's own handling of keys and clicks runs as for a person. After each
 * input the driver lets that handling run: it waits until the GUI thread has
 * handled what it was given and the window's thread is back waiting for its
 * next message with nothing left in its queue (bounded: a thread that stays
 * busy holds the driver up at most kSettleMax). A call from the window's own
 * thread cannot wait for it, and does not.
 *
 * A window of another process is driven through that process's endpoint: a
 * named queue it reads only when KQZWINDRIVER is "1". The request names no
 * reply queue: the endpoint answers on "\QUEUES\KQZWINDRV\<pid>\REPLY" of the
 * process the kernel says wrote the request, and only when that process owns
 * it, so nobody can have answers sent elsewhere.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTextEdit>
#include <QTreeView>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "driver_wire.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "services.h"
#include "winimpl.h"
#include "xproc.h"

namespace kqz::win::driver {
namespace {

using namespace std::chrono_literals;
namespace wire = kqz::win::driver::wire;

constexpr auto kSettleMax = 2000ms;     // the longest the driver waits for a window's handling
constexpr auto kPoll = 2ms;             // how often it looks meanwhile
constexpr auto kFindPoll = 25ms;        // how often a search looks again
constexpr ULONG kAnswerSlackMs = 10000; // an endpoint's time to answer, beyond the request's own wait
constexpr size_t kBoxesKept = 256;      // boxes told of and not yet asked for, at most
constexpr long long kEndLookMs = 100;   // how often a caller looks whether the process it waits for ended

std::string EndpointName(PID pid)
{
    return WDRV_QUEUE_PREFIX + std::to_string(pid);
}

std::string ReplyName(PID pid)
{
    return EndpointName(pid) + "\\REPLY";
}

// ---- the boxes shown

struct BoxNote {
    WDRVBOX box{};
    bool told = false;
};
std::mutex boxLock;
std::deque<BoxNote> &Boxes()
{
    static auto *boxes = new std::deque<BoxNote>; // outlives every thread that shows a box
    return *boxes;
}

void CopyCut(char *to, size_t size, const char *from)
{
    const std::string s = from ? from : "";
    size_t n = std::min(s.size(), size - 1);
    while (n > 0 && n < s.size() && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(to, s.data(), n);
    to[n] = '\0';
}

// The number a message text begins with ("ABC1234E: ..."), else 0.
ULONG LeadingMessageNumber(const char *text)
{
    if (!text)
        return 0;
    size_t i = 0;
    while (i < 5 && text[i] >= 'A' && text[i] <= 'Z')
        ++i;
    size_t j = i;
    while (j - i < 5 && text[j] >= '0' && text[j] <= '9')
        ++j;
    // A message's number is followed by its type letter and a colon
    // ("KQZ1234E: "); a text that only begins with letters and digits, such
    // as an item's id, names no message.
    if (i == 0 || j - i < 3 || text[j] < 'A' || text[j] > 'Z' || text[j + 1] != ':')
        return 0;
    return static_cast<ULONG>(std::strtoul(std::string(text + i, j - i).c_str(), nullptr, 10));
}

std::vector<WDRVBOX> TakeBoxes(size_t most)
{
    std::vector<WDRVBOX> out;
    std::lock_guard lk(boxLock);
    auto &boxes = Boxes();
    for (auto &n : boxes) {
        if (out.size() >= most)
            break;
        if (n.told && !n.box.fOpen)
            continue;
        out.push_back(n.box);
        n.told = true;
    }
    std::erase_if(boxes, [](const BoxNote &n) { return n.told && !n.box.fOpen; });
    return out;
}

std::map<HWND, ForeignModal> &Foreign() // under boxLock
{
    static auto *foreign = new std::map<HWND, ForeignModal>;
    return *foreign;
}

std::optional<ForeignModal> ForeignOf(HWND h)
{
    std::lock_guard lk(boxLock);
    auto it = Foreign().find(h);
    if (it == Foreign().end())
        return std::nullopt;
    return it->second;
}

bool IsOpenBox(HWND h)
{
    std::lock_guard lk(boxLock);
    for (auto &n : Boxes())
        if (n.box.hwnd == h && n.box.fOpen)
            return true;
    return false;
}

// ---- windows of this process

bool Within(HWND h, HWND ancestor) // under Lock()
{
    if (!ancestor || ancestor == HWND_DESKTOP)
        return true;
    for (Window *w = Find(h); w; w = Find(w->parent))
        if (w->parent == ancestor)
            return true;
    return false;
}

// A menu window is an object window, seen only while it is up as a pop-up.
bool PoppedUp(HWND h, const Window &w) // under Lock()
{
    return w.object && w.kind == Kind::Menu && gui::PopupShown(h);
}

bool ShownWithParents(const Window *w) // under Lock()
{
    for (; w; w = Find(w->parent))
        if (!w->visible)
            return false;
    return true;
}

bool Matches(const Window &w, const char *cls, ULONG id, const char *title, ULONG flags) // under Lock()
{
    if (cls && *cls && w.cls != cls)
        return false;
    if (id != WDRV_ANY_ID && w.id != id)
        return false;
    if (title) {
        if (flags & WDRV_TITLE_PREFIX ? w.text.compare(0, std::strlen(title), title) != 0 : w.text != title)
            return false;
    }
    return !(flags & WDRV_VISIBLE_ONLY) || w.object || ShownWithParents(&w);
}

HWND FindHere(HWND parent, const char *cls, ULONG id, const char *title, ULONG flags)
{
    auto lk = Lock();
    if (parent && parent != HWND_DESKTOP && !Find(parent))
        return 0;
    for (HWND h : AllWindows()) {
        Window *w = Find(h);
        if (w && (!w->object || PoppedUp(h, *w)) && Within(h, parent) && Matches(*w, cls, id, title, flags))
            return h;
    }
    return 0;
}

bool Here(HWND h)
{
    {
        auto lk = Lock();
        if (Find(h))
            return true;
    }
    return ForeignOf(h).has_value();
}

// Lets the handling of what was just given run (see the top of the file).
void Settle(HWND h)
{
    std::shared_ptr<Queue> q;
    {
        auto lk = Lock();
        if (Window *w = Find(h))
            q = w->q;
    }
    const bool own = q && q == CurrentQueue();
    const auto until = Clock::now() + kSettleMax;
    for (int round = 0; round < 2; ++round) {
        if (gui::Running())
            gui::CallOnGui([] {});
        if (!q || own)
            return;
        while (Clock::now() < until) {
            {
                std::lock_guard lk(q->m);
                if (!q->alive || (q->idle && q->posted.empty() && q->sent.empty() && q->paint.empty()))
                    break;
            }
            std::this_thread::sleep_for(kPoll);
        }
    }
}

// The widget that shows h, and whether h is a top-level window (under no lock).
struct Target {
    HWND shown = 0;
    bool top = false;
};
std::optional<Target> TargetOf(HWND h)
{
    auto lk = Lock();
    Window *w = Find(h);
    if (!w || w->object)
        return std::nullopt;
    return Target{ShownBy(h), !Find(w->parent)};
}

// ---- keys

struct Key {
    int key;
    Qt::KeyboardModifiers mods;
    QString text;
};

struct Named {
    const char *name;
    int key;
    const char *text;
};
constexpr Named kNamed[] = {
    {"ENTER", Qt::Key_Return, "\r"},
    {"RETURN", Qt::Key_Return, "\r"},
    {"TAB", Qt::Key_Tab, "\t"},
    {"ESC", Qt::Key_Escape, ""},
    {"ESCAPE", Qt::Key_Escape, ""},
    {"BACK", Qt::Key_Backspace, ""},
    {"BACKSPACE", Qt::Key_Backspace, ""},
    {"DELETE", Qt::Key_Delete, ""},
    {"DEL", Qt::Key_Delete, ""},
    {"SPACE", Qt::Key_Space, " "},
    {"UP", Qt::Key_Up, ""},
    {"DOWN", Qt::Key_Down, ""},
    {"LEFT", Qt::Key_Left, ""},
    {"RIGHT", Qt::Key_Right, ""},
    {"HOME", Qt::Key_Home, ""},
    {"END", Qt::Key_End, ""},
    {"PAGEUP", Qt::Key_PageUp, ""},
    {"PAGEDOWN", Qt::Key_PageDown, ""},
    {"INSERT", Qt::Key_Insert, ""},
};

std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// One character as a key: its text, and the key a keyboard gives it.
Key CharKey(const QString &ch, Qt::KeyboardModifiers mods)
{
    const char32_t c = ch.toUcs4().value(0);
    int key = static_cast<int>(QChar::toUpper(c));
    if (c == ' ')
        key = Qt::Key_Space;
    return Key{key, mods, (mods & (Qt::ControlModifier | Qt::AltModifier)) ? QString() : ch};
}

std::optional<Key> NamedKey(const std::string &inside)
{
    Qt::KeyboardModifiers mods;
    std::string rest = inside;
    for (;;) {
        const size_t plus = rest.find('+');
        if (plus == std::string::npos || plus + 1 == rest.size())
            break;
        const std::string m = Upper(rest.substr(0, plus));
        if (m == "SHIFT")
            mods |= Qt::ShiftModifier;
        else if (m == "CTRL")
            mods |= Qt::ControlModifier;
        else if (m == "ALT")
            mods |= Qt::AltModifier;
        else
            return std::nullopt;
        rest = rest.substr(plus + 1);
    }
    const std::string name = Upper(rest);
    for (const Named &n : kNamed)
        if (name == n.name) {
            int key = n.key;
            if (key == Qt::Key_Tab && (mods & Qt::ShiftModifier))
                key = Qt::Key_Backtab;
            return Key{key, mods, (mods & (Qt::ControlModifier | Qt::AltModifier)) ? QString() : QString(n.text)};
        }
    if (name.size() >= 2 && name[0] == 'F') {
        char *end = nullptr;
        const long f = std::strtol(name.c_str() + 1, &end, 10);
        if (*end == '\0' && f >= 1 && f <= 12)
            return Key{static_cast<int>(Qt::Key_F1 + f - 1), mods, QString()};
    }
    const QString one = QString::fromStdString(rest);
    if (one.toUcs4().size() == 1)
        return CharKey(one, mods);
    return std::nullopt;
}

std::optional<std::vector<Key>> ParseKeys(const std::string &keys)
{
    std::vector<Key> out;
    const QString all = QString::fromStdString(keys);
    for (qsizetype i = 0; i < all.size();) {
        if (all[i] == '{') {
            const qsizetype close = all.indexOf('}', i + 2); // "{}}" is a brace, as "{{}" is
            if (close < 0)
                return std::nullopt;
            auto k = NamedKey(all.mid(i + 1, close - i - 1).toStdString());
            if (!k)
                return std::nullopt;
            out.push_back(*k);
            i = close + 1;
            continue;
        }
        const qsizetype n = all[i].isHighSurrogate() && i + 1 < all.size() ? 2 : 1;
        out.push_back(CharKey(all.mid(i, n), Qt::NoModifier));
        i += n;
    }
    return out;
}

// Keys typed while a pop-up menu is up go to it, or to the pull-down of it that is open:
// Escape ends it, as a person ends it.
APIRET TypeInPopup(HWND menu, const std::vector<Key> &keys)
{
    for (const Key &k : keys) {
        gui::CallOnGui([&] {
            QMenu *m = gui::PopupOf(menu);
            if (!m)
                return; // ended by an earlier key
            QWidget *to = m;
            if (QWidget *open = QApplication::activePopupWidget())
                for (QObject *o = open; o; o = o->parent())
                    if (o == m) {
                        to = open;
                        break;
                    }
            QKeyEvent press(QEvent::KeyPress, k.key, k.mods, k.text);
            QApplication::sendEvent(to, &press);
            QKeyEvent release(QEvent::KeyRelease, k.key, k.mods, k.text);
            QApplication::sendEvent(to, &release);
        });
        Settle(menu);
    }
    return NO_ERROR;
}

APIRET TypeHere(HWND h, const std::string &keys)
{
    auto parsed = ParseKeys(keys);
    if (!parsed)
        return WDRV_BAD_KEYS;
    if (auto f = ForeignOf(h)) {
        std::string typed;
        bool enter = false;
        for (const Key &k : *parsed) {
            if (k.key == Qt::Key_Return || k.key == Qt::Key_Enter)
                enter = true;
            else if (k.mods == Qt::NoModifier || k.mods == Qt::ShiftModifier)
                typed += k.text.toStdString();
        }
        gui::CallOnGui([&] { f->type(typed, enter); });
        return NO_ERROR;
    }
    bool popup;
    {
        auto lk = Lock();
        Window *w = Find(h);
        popup = w && PoppedUp(h, *w);
    }
    if (popup)
        return TypeInPopup(h, *parsed);
    auto t = TargetOf(h);
    if (!t)
        return WDRV_NOT_FOUND;
    bool ok = false;
    gui::CallOnGui([&] {
        QWidget *w = gui::WidgetOf(t->shown);
        if (!w)
            return;
        ok = true;
        // Keys for another window: the pop-up menu up ends as the focus moves there.
        gui::ClosePopups();
        // A control is typed into as after a click into it; a window, where its focus is. A
        // control made of widgets takes the focus where its proxy says (a container's view).
        QWidget *takes = w->focusProxy() ? w->focusProxy() : w;
        // The click brings the control's window forward, as on a desktop: in a window left
        // inactive (a box of another window closed last) focus moves without a word to the
        // fields, so a field left by Tab would never hear it.
        if (!t->top && !w->window()->isActiveWindow())
            w->window()->activateWindow();
        if (!t->top && w->window()->focusWidget() != takes && takes->focusPolicy() != Qt::NoFocus)
            w->setFocus(Qt::MouseFocusReason);
    });
    if (!ok)
        return WDRV_NOT_FOUND;
    Settle(h);
    for (const Key &k : *parsed) {
        gui::CallOnGui([&] {
            QWidget *w = gui::WidgetOf(t->shown);
            if (!w)
                return;
            QWidget *to = w->window()->focusWidget();
            if (!to)
                to = w;
            QKeyEvent press(QEvent::KeyPress, k.key, k.mods, k.text);
            QApplication::sendEvent(to, &press);
            QKeyEvent release(QEvent::KeyRelease, k.key, k.mods, k.text);
            if (QWidget *now = w->window()->focusWidget())
                to = now;
            QApplication::sendEvent(to, &release);
        });
        Settle(h);
    }
    return NO_ERROR;
}

// ---- clicks

// The item view a list box or container shows its lines in (GUI thread).
QAbstractItemView *ShownItemView(QWidget *w)
{
    if (auto *v = qobject_cast<QAbstractItemView *>(w))
        return v;
    for (QAbstractItemView *v : w->findChildren<QAbstractItemView *>())
        if (v->isVisible())
            return v;
    return nullptr;
}

// Line n (from 0) of a view, in the order it shows them: a tree's expanded children under
// their parents.
QModelIndex LineOf(QAbstractItemView *view, LONG n)
{
    if (n < 0 || !view->model())
        return {};
    QModelIndex at = view->model()->index(0, 0, view->rootIndex());
    if (auto *tree = qobject_cast<QTreeView *>(view)) {
        for (LONG i = 0; i < n && at.isValid(); ++i)
            at = tree->indexBelow(at);
        return at;
    }
    return view->model()->index(static_cast<int>(n), 0, view->rootIndex());
}

// Runs fn on the GUI thread with the widget that shows h while it is shown:
// fn's result, else WDRV_NOT_FOUND.
APIRET WithShownWidget(HWND h, const std::function<APIRET(QWidget *)> &fn)
{
    auto t = TargetOf(h);
    if (!t)
        return WDRV_NOT_FOUND;
    APIRET rc = WDRV_NOT_FOUND;
    gui::CallOnGui([&] {
        QWidget *w = gui::WidgetOf(t->shown);
        if (w && w->isVisible())
            rc = fn(w);
    });
    return rc;
}

// A point of the line that the view itself takes for that line. An icon whose
// text wraps can be drawn taller than the view's own hit test reaches, so the
// middle of what is drawn may hit nothing; a person aims at the icon then.
QPointF AimAt(QAbstractItemView *view, const QModelIndex &line)
{
    const QRect r = view->visualRect(line);
    if (view->indexAt(r.center()) == line)
        return r.center();
    constexpr int kStep = 4;
    for (int y = r.top() + kStep; y < r.bottom(); y += kStep)
        for (int x = r.center().x(), d = 0; d < r.width() / 2; d += kStep)
            for (const int at : {x - d, x + d})
                if (view->indexAt(QPoint(at, y)) == line)
                    return QPoint(at, y);
    return r.center();
}

// A person's press into a field to type in activates its window and gives the field the
// focus. Qt does that only for a press from the window system, never for one sent, so a sent
// click left the focus where it was and a window offering something only while a field has
// the focus never offered it. Lists, containers and buttons keep the sent click's old way:
// their selections follow their own clicks (GUI thread).
void GiveClickFocus(QWidget *to)
{
    for (QWidget *f = to; f; f = f->parentWidget()) {
        QWidget *policy = f->focusProxy() ? f->focusProxy() : f;
        if (f->isEnabled() && (policy->focusPolicy() & Qt::ClickFocus)) {
            const auto *combo = qobject_cast<QComboBox *>(policy);
            const bool field = qobject_cast<QLineEdit *>(policy) || qobject_cast<QTextEdit *>(policy) ||
                               qobject_cast<QPlainTextEdit *>(policy) || qobject_cast<QAbstractSpinBox *>(policy) ||
                               (combo && combo->isEditable());
            if (!field)
                return;
            if (!f->window()->isActiveWindow())
                f->window()->activateWindow();
            f->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (f->isWindow())
            return;
    }
}

APIRET ClickHere(HWND h, LONG x, LONG y, ULONG flags)
{
    const APIRET rc = WithShownWidget(h, [&](QWidget *w) -> APIRET {
        gui::ClosePopups(); // a click outside a pop-up menu ends it
        QPoint at = (x == WDRV_CENTRE || y == WDRV_CENTRE) ? w->rect().center() : QPoint(x, w->height() - 1 - y);
        // A check box or radio button is clicked by its middle on its box, where a person aims.
        if ((x == WDRV_CENTRE || y == WDRV_CENTRE) && (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)))
            at = QPoint(std::min(6, w->width() / 2), w->height() / 2);
        QWidget *to = w->childAt(at);
        if (!to)
            to = w;
        QPointF local = to->mapFrom(w, at);
        if (flags & WDRV_CLICK_LINE) {
            // The line a person aims at, wherever the view has laid it out.
            QAbstractItemView *view = ShownItemView(w);
            const QModelIndex line = view ? LineOf(view, y) : QModelIndex();
            if (!line.isValid())
                return view ? WDRV_NOT_FOUND : WDRV_INVALID;
            view->scrollTo(line);
            to = view->viewport();
            local = AimAt(view, line);
        }
        const QPointF global = to->mapToGlobal(local);
        if (flags & WDRV_CLICK_MOVE) {
            QCursor::setPos(global.toPoint());
            QMouseEvent e(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(to, &e);
            return NO_ERROR;
        }
        const Qt::MouseButton button = (flags & WDRV_CLICK_RIGHT) ? Qt::RightButton : Qt::LeftButton;
        const Qt::KeyboardModifiers mods = (flags & WDRV_CLICK_CTRL) ? Qt::ControlModifier : Qt::NoModifier;
        auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
            QMouseEvent e(type, local, global, button, held, mods);
            QApplication::sendEvent(to, &e);
        };
        GiveClickFocus(to);
        send(QEvent::MouseButtonPress, button);
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        if (flags & WDRV_CLICK_DOUBLE) {
            send(QEvent::MouseButtonDblClick, button);
            send(QEvent::MouseButtonRelease, Qt::NoButton);
        }
        if (button == Qt::RightButton) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(), global.toPoint());
            QApplication::sendEvent(to, &menu);
        }
        return NO_ERROR;
    });
    Settle(h);
    return rc;
}

// ---- menus

// The path of pull-downs to item id in menu m: each pull-down's item id and window.
bool MenuPath(HWND m, ULONG id, std::vector<std::pair<USHORT, HWND>> &path, const MenuItem **item) // under Lock()
{
    Window *w = Find(m);
    if (!w)
        return false;
    for (const MenuItem &i : w->items) {
        if (i.id == id && !(i.style & MIS_SEPARATOR)) {
            *item = &i;
            return true;
        }
        if (i.submenu) {
            path.emplace_back(i.id, i.submenu);
            if (MenuPath(i.submenu, id, path, item))
                return true;
            path.pop_back();
        }
    }
    return false;
}

// The action of item id among actions and their menus' actions (GUI thread).
QAction *ActionOf(const QList<QAction *> &actions, ULONG id)
{
    for (QAction *a : actions)
        if (a->data().isValid() && a->data().toUInt() == id)
            return a;
    return nullptr;
}

// Chooses an item of a menu bar as a person does: each pull-down on its way opened (its
// owner told, as the menu bar tells it), then the item's action triggered, which tells
// the owner the command as the menu bar does.
APIRET ChooseInBar(HWND frame, const std::vector<std::pair<USHORT, HWND>> &path, ULONG id, HWND target)
{
    std::vector<QPointer<QMenu>> opened;
    for (size_t i = 0; i < path.size(); ++i) {
        bool ok = false;
        gui::CallOnGui([&] {
            QWidget *top = gui::WidgetOf(frame);
            QMenuBar *bar = top ? top->findChild<QMenuBar *>() : nullptr;
            if (!bar || !bar->isVisible())
                return;
            QMenu *parent = i == 0 ? nullptr : opened.back().data();
            QAction *a = ActionOf(parent ? parent->actions() : bar->actions(), path[i].first);
            if (!a || !a->menu() || !a->isEnabled())
                return;
            // The pull-down tells its owner as it opens (the layer's menu bar connects that
            // signal); it is not put on the screen, whose pop-up machinery a program's end
            // on another thread than the GUI thread's would meet half-done.
            Q_EMIT a->menu()->aboutToShow();
            opened.emplace_back(a->menu());
            ok = true;
        });
        if (!ok)
            return WDRV_NOT_FOUND;
        Settle(target);
    }
    APIRET rc = WDRV_NOT_FOUND;
    gui::CallOnGui([&] {
        QWidget *top = gui::WidgetOf(frame);
        QMenuBar *bar = top ? top->findChild<QMenuBar *>() : nullptr;
        QMenu *last = opened.empty() ? nullptr : opened.back().data();
        QAction *a = nullptr;
        if (!opened.empty())
            a = last ? ActionOf(last->actions(), id) : nullptr;
        else if (bar)
            a = ActionOf(bar->actions(), id);
        if (a) {
            rc = a->isEnabled() ? NO_ERROR : WDRV_DISABLED;
            if (rc == NO_ERROR)
                a->trigger();
        }
    });
    Settle(target);
    return rc;
}

// Chooses an item of a pop-up menu that is shown.
APIRET ChooseInPopup(HWND menu, ULONG id, HWND target)
{
    APIRET rc = WDRV_NOT_FOUND;
    gui::CallOnGui([&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *m = qobject_cast<QMenu *>(w);
            if (!m || !m->isVisible() || m->property("kqzMenu").toUInt() != menu)
                continue;
            std::vector<QMenu *> menus{m};
            for (size_t i = 0; i < menus.size() && rc == WDRV_NOT_FOUND; ++i) {
                if (QAction *a = ActionOf(menus[i]->actions(), id); a && !a->menu()) {
                    rc = a->isEnabled() ? NO_ERROR : WDRV_DISABLED;
                    if (rc == NO_ERROR) {
                        a->trigger();
                        m->close();
                    }
                    break;
                }
                for (QAction *a : menus[i]->actions())
                    if (a->menu())
                        menus.push_back(a->menu());
            }
            return;
        }
    });
    Settle(target);
    return rc;
}

APIRET MenuHere(HWND h, ULONG id)
{
    HWND target = h, bar = 0, sys = 0;
    bool popup = false;
    std::vector<std::pair<USHORT, HWND>> path;
    const MenuItem *item = nullptr;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w)
            return WDRV_NOT_FOUND;
        if (w->kind == Kind::Menu) {
            popup = true;
            target = w->owner ? w->owner : h;
        } else {
            for (HWND c : w->children) {
                Window *cw = Find(c);
                if (cw && cw->id == FID_MENU && cw->kind == Kind::Menu)
                    bar = c;
                if (cw && cw->id == FID_SYSMENU && cw->kind == Kind::Menu)
                    sys = c;
                if (cw && cw->id == FID_CLIENT)
                    target = c;
            }
        }
        if (!popup && !(bar && MenuPath(bar, id, path, &item))) {
            path.clear();
            bar = 0;
            if (!(sys && MenuPath(sys, id, path, &item)))
                return WDRV_NOT_FOUND;
        }
    }
    if (popup)
        return ChooseInPopup(h, id, target);
    // The click on the menu bar or the title bar ends a pop-up menu that is up.
    gui::CallOnGui([] { gui::ClosePopups(); });
    if (bar)
        return ChooseInBar(h, path, id, target);
    // The system menu: close is the title bar's, as a person closes a window; the others
    // are told to the frame as the system menu tells them.
    {
        auto lk = Lock();
        const MenuItem *again = nullptr;
        path.clear();
        if (!MenuPath(sys, id, path, &again))
            return WDRV_NOT_FOUND;
        if (again->attr & MIA_DISABLED)
            return WDRV_DISABLED;
    }
    bool closed = false;
    if (id == SC_CLOSE)
        gui::CallOnGui([&] {
            if (QWidget *w = gui::WidgetOf(h); w && w->isVisible()) {
                w->close();
                closed = true;
            }
        });
    if (!closed)
        WinPostMsg(h, WM_SYSCOMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, TRUE));
    Settle(h);
    return NO_ERROR;
}

// A menu text as a person reads it: without its mnemonic mark and its key text.
std::string ReadMenuText(const std::string &text)
{
    std::string out;
    for (char ch : text) {
        if (ch == '\t')
            break;
        if (ch != '~')
            out += ch;
    }
    return out;
}

// The id of the item that reads so in menu m or its sub-menus, the deepest first (a
// pull-down and an item of it may read alike); 0 when none does.
USHORT MenuIdByText(HWND m, const std::string &text, int depth = 0) // under Lock()
{
    Window *w = Find(m);
    if (!w || depth > 16)
        return 0;
    for (const MenuItem &i : w->items)
        if (i.submenu)
            if (const USHORT inner = MenuIdByText(i.submenu, text, depth + 1))
                return inner;
    for (const MenuItem &i : w->items)
        if (!i.submenu && !(i.style & MIS_SEPARATOR) && ReadMenuText(i.text) == text)
            return i.id;
    return 0;
}

// Chooses the item that reads so, in the menu bar and system menu of frame h or in
// pop-up menu h, as MenuHere chooses it by its id.
APIRET MenuTextHere(HWND h, const std::string &text)
{
    USHORT id = 0;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w)
            return WDRV_NOT_FOUND;
        if (w->kind == Kind::Menu) {
            id = MenuIdByText(h, text);
        } else {
            for (HWND c : w->children)
                if (Window *cw = Find(c); cw && cw->kind == Kind::Menu && (cw->id == FID_MENU || cw->id == FID_SYSMENU))
                    if (const USHORT found = MenuIdByText(c, text); found && (!id || cw->id == FID_MENU))
                        id = found;
        }
    }
    return id ? MenuHere(h, id) : WDRV_NOT_FOUND;
}

// ---- reading

APIRET QueryHere(HWND h, WDRVINFO *info)
{
    if (auto f = ForeignOf(h)) {
        std::string text;
        gui::CallOnGui([&] { text = f->text(); });
        *info = WDRVINFO{};
        info->hwnd = h;
        info->pid = static_cast<PID>(getpid());
        info->fVisible = info->fEnabled = TRUE;
        CopyCut(info->szClass, sizeof info->szClass, "kqzFileDialog");
        CopyCut(info->szText, sizeof info->szText, text.c_str());
        return NO_ERROR;
    }
    auto lk = Lock();
    Window *w = Find(h);
    if (!w)
        return WDRV_NOT_FOUND;
    *info = WDRVINFO{};
    info->hwnd = h;
    info->hwndParent = Find(w->parent) ? w->parent : 0;
    info->id = w->id;
    info->pid = static_cast<PID>(getpid());
    // A menu kept for pop-ups is shown while it is popped up.
    info->fVisible = w->object && w->kind == Kind::Menu ? PoppedUp(h, *w) : ShownWithParents(w);
    info->fEnabled = w->enabled;
    info->fChecked = w->checked;
    CopyCut(info->szClass, sizeof info->szClass, w->cls.c_str());
    // A list box shows no text of its own: what a person reads off it is the line it has selected.
    const std::string *text = &w->text;
    if (w->kind == Kind::ListBox)
        for (const ListItem &i : w->list)
            if (i.selected) {
                text = &i.text;
                break;
            }
    CopyCut(info->szText, sizeof info->szText, text->c_str());
    return NO_ERROR;
}

APIRET LinesHere(HWND h, std::vector<std::string> &lines)
{
    bool container = false, owned = false;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w)
            return WDRV_NOT_FOUND;
        if (w->kind == Kind::ListBox || w->cls == "#2") {
            for (auto &i : w->list)
                lines.push_back(i.text);
            owned = w->kind == Kind::ListBox && (w->style & LS_OWNERDRAW);
            if (!owned)
                return NO_ERROR;
        }
        container = w->cls == "#37";
    }
    if (owned) {
        // A line without a text of its own reads as its owner wrote it, as a
        // person sees it (once it came into view).
        const std::vector<std::string> drawnTexts = OwnerDrawnTexts(h);
        for (size_t i = 0; i < lines.size() && i < drawnTexts.size(); ++i)
            if (lines[i].find_first_not_of(' ') == std::string::npos && !drawnTexts[i].empty())
                lines[i] = drawnTexts[i];
        return NO_ERROR;
    }
    if (!container)
        return WDRV_INVALID;
    lines = ContainerLines(h);
    return NO_ERROR;
}

// The lines a list's view shows whole, in the order it shows them: the first of them and their number.
APIRET ViewHere(HWND h, LONG *top, ULONG *shown)
{
    *top = -1;
    *shown = 0;
    return WithShownWidget(h, [&](QWidget *w) -> APIRET {
        QAbstractItemView *view = ShownItemView(w);
        if (!view)
            return WDRV_INVALID;
        const QRect port = view->viewport()->rect();
        for (LONG n = 0;; ++n) {
            const QModelIndex line = LineOf(view, n);
            if (!line.isValid())
                break;
            const QRect r = view->visualRect(line);
            if (r.isEmpty() || r.top() < port.top() || r.bottom() > port.bottom()) {
                if (*shown > 0)
                    break; // past the lines in view
                continue;
            }
            if (*top < 0)
                *top = n;
            ++*shown;
        }
        return NO_ERROR;
    });
}

APIRET PosHere(HWND h, SWP *swp)
{
    *swp = SWP{};
    return WinQueryWindowPos(h, swp) ? NO_ERROR : WDRV_NOT_FOUND;
}

// ---- boxes answered

HWND ControlBelow(HWND h, ULONG id) // under Lock()
{
    Window *w = Find(h);
    if (!w)
        return 0;
    for (HWND c : w->children) {
        Window *cw = Find(c);
        if (cw && cw->id == id)
            return c;
    }
    for (HWND c : w->children)
        if (HWND found = ControlBelow(c, id))
            return found;
    return 0;
}

APIRET AnswerHere(HWND h, ULONG id)
{
    if (!IsOpenBox(h))
        return WDRV_NOT_FOUND;
    if (auto f = ForeignOf(h)) {
        gui::CallOnGui([&] { f->answer(id); });
        return NO_ERROR;
    }
    HWND button = 0;
    {
        auto lk = Lock();
        button = ControlBelow(h, id);
        Window *b = Find(button);
        if (b && b->kind != Kind::Button)
            button = 0;
    }
    if (button)
        return ClickHere(button, WDRV_CENTRE, WDRV_CENTRE, 0);
    WinPostMsg(h, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    Settle(h);
    return NO_ERROR;
}

// ---- pictures

// A grab armed for the next window shown with id (below).
APIRET ArmHere(ULONG id, const std::string &file);

APIRET GrabHere(HWND h, const std::string &file, bool icon)
{
    auto t = TargetOf(h);
    if (!t)
        return WDRV_NOT_FOUND;
    Settle(h);
    QByteArray png;
    bool shown = false, hasIcon = false;
    gui::CallOnGui([&] {
        QWidget *w = gui::WidgetOf(t->shown);
        if (!w)
            return;
        shown = true;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!icon) {
            w->grab().save(&buffer, "PNG");
            return;
        }
        // Only an icon the window was given: an icon of the application's is none of its own.
        if (!w->isWindow() || !w->testAttribute(Qt::WA_SetWindowIcon))
            return;
        const QIcon i = w->windowIcon();
        const QList<QSize> sizes = i.availableSizes();
        if (i.isNull() || sizes.isEmpty())
            return;
        hasIcon = true;
        i.pixmap(sizes.front()).save(&buffer, "PNG");
    });
    if (!shown)
        return WDRV_NOT_FOUND;
    if (icon && !hasIcon)
        return WDRV_INVALID;
    if (png.isEmpty())
        return WDRV_NOT_WRITTEN;
    const int fd = kqz::OpenInstallationOutput(file.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return WDRV_NOT_WRITTEN;
    const char *p = png.constData();
    qsizetype left = png.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, static_cast<size_t>(left));
        if (n <= 0) {
            close(fd);
            return WDRV_NOT_WRITTEN;
        }
        p += n;
        left -= n;
    }
    return close(fd) == 0 ? NO_ERROR : WDRV_NOT_WRITTEN;
}

// ---- one request, wherever it came from

wire::Answer Perform(const wire::Request &rq)
{
    wire::Answer a;
    a.op = rq.op;
    a.seq = rq.seq;
    switch (rq.op) {
    case wire::Op::Find:
        a.hwnd =
            FindHere(rq.hwnd, rq.text1.c_str(), rq.id, (rq.flags & wire::kFindTitleGiven) ? rq.text2.c_str() : nullptr,
                     rq.flags & ~wire::kFindTitleGiven);
        a.rc = a.hwnd ? NO_ERROR : WDRV_NOT_FOUND;
        break;
    case wire::Op::Type: a.rc = TypeHere(rq.hwnd, rq.text1); break;
    case wire::Op::Click: a.rc = ClickHere(rq.hwnd, rq.x, rq.y, rq.flags); break;
    case wire::Op::Menu: a.rc = rq.text1.empty() ? MenuHere(rq.hwnd, rq.id) : MenuTextHere(rq.hwnd, rq.text1); break;
    case wire::Op::Query: {
        WDRVINFO info{};
        a.rc = QueryHere(rq.hwnd, &info);
        if (a.rc == NO_ERROR)
            a.text = wire::EncodeInfo(info);
        break;
    }
    case wire::Op::Lines: {
        std::vector<std::string> lines;
        a.rc = LinesHere(rq.hwnd, lines);
        for (auto &l : lines)
            a.text += l + '\n';
        a.count = static_cast<uint32_t>(lines.size());
        if (a.text.size() > wire::kTextMax) {
            a.text.clear();
            a.rc = WDRV_TOO_SMALL;
        }
        break;
    }
    case wire::Op::View: {
        LONG top = -1;
        ULONG shown = 0;
        a.rc = ViewHere(rq.hwnd, &top, &shown);
        if (a.rc == NO_ERROR)
            a.text = wire::EncodeView(static_cast<int32_t>(top), static_cast<uint32_t>(shown));
        break;
    }
    case wire::Op::Pos: {
        SWP swp{};
        a.rc = PosHere(rq.hwnd, &swp);
        if (a.rc == NO_ERROR)
            a.text = wire::EncodePos(swp);
        break;
    }
    case wire::Op::Boxes:
        for (const WDRVBOX &b : TakeBoxes(rq.id))
            wire::AppendBox(a.text, b);
        a.rc = NO_ERROR;
        break;
    case wire::Op::Answer: a.rc = AnswerHere(rq.hwnd, rq.id); break;
    case wire::Op::Grab: a.rc = GrabHere(rq.hwnd, rq.text1, rq.flags & wire::kGrabIcon); break;
    case wire::Op::ArmGrab: a.rc = ArmHere(rq.id, rq.text1); break;
    }
    return a;
}

// ---- the endpoint of a driven process

std::mutex endpointLock;
PID endpointPid = 0;

// The endpoint stops at the process's end: a request served while the program's and the
// libraries' ends run would use what they free. The end waits for the request being
// served (a bounded time: one held up by a GUI thread already at rest is left), and no
// request is begun after it.
constexpr auto kEndWait = 2000ms;
struct Serving {
    std::mutex m;
    std::condition_variable cv;
    bool ending = false, busy = false;
};
Serving &ServingState()
{
    static auto *s = new Serving; // used by the endpoint until the process is gone
    return *s;
}

void EndServing()
{
    Serving &s = ServingState();
    std::unique_lock lk(s.m);
    s.ending = true;
    s.cv.wait_for(lk, kEndWait, [&] { return !s.busy; });
}

bool BeginRequest()
{
    Serving &s = ServingState();
    std::lock_guard lk(s.m);
    if (s.ending)
        return false;
    s.busy = true;
    return true;
}

void EndRequest()
{
    Serving &s = ServingState();
    std::lock_guard lk(s.m);
    s.busy = false;
    s.cv.notify_all();
}

void Serve(HQUEUE q)
{
    for (;;) {
        REQUESTDATA from{};
        ULONG cb = 0;
        void *data = nullptr;
        if (DosReadQueueTimed(q, &from, &cb, &data, SEM_INDEFINITE_WAIT, nullptr) != NO_ERROR)
            return;
        if (!BeginRequest()) {
            for (;;)
                pause(); // the process is ending: nothing more is touched
        }
        auto rq = wire::DecodeRequest(static_cast<const uint8_t *>(data), cb);
        if (data)
            DosFreeMem(data);
        if (rq) { // else not one of ours: the writer learns nothing
            wire::Answer a = Perform(*rq);
            HQUEUE reply = 0;
            if (kqz::OpenOwnedQueue(ReplyName(from.pid).c_str(), from.pid, &reply) == NO_ERROR) {
                std::vector<uint8_t> bytes = wire::Encode(a);
                DosWriteQueue(reply, 0, static_cast<ULONG>(bytes.size()), bytes.data(), 0);
                DosCloseQueue(reply);
            }
        }
        EndRequest();
    }
}

// ---- the driver's side of a call to another process

std::mutex callLock;
PID replyPid = 0;
std::string replyRoot; // a process that changes its root (a test) needs a reply queue there
HQUEUE replyQueue = 0;
uint32_t lastSeq = 0;

std::optional<wire::Answer> Call(PID pid, wire::Request rq, APIRET *why)
{
    std::lock_guard lk(callLock);
    const PID self = static_cast<PID>(getpid());
    const std::string root = KqzRootDir();
    if (replyPid != self || replyRoot != root) {
        if (replyPid == self && replyQueue)
            DosCloseQueue(replyQueue);
        replyQueue = 0;
        replyPid = 0;
        if (DosCreateQueue(&replyQueue, QUE_FIFO, ReplyName(self).c_str()) != NO_ERROR) {
            *why = WDRV_NO_ENDPOINT;
            return std::nullopt;
        }
        replyPid = self;
        replyRoot = root;
    }
    HQUEUE to = 0;
    PID owner = 0;
    if (DosOpenQueue(&owner, &to, EndpointName(pid).c_str()) != NO_ERROR || owner != pid) {
        if (to)
            DosCloseQueue(to);
        *why = WDRV_NO_ENDPOINT;
        return std::nullopt;
    }
    rq.seq = ++lastSeq;
    std::vector<uint8_t> bytes = wire::Encode(rq);
    if (DosWriteQueue(to, 0, static_cast<ULONG>(bytes.size()), bytes.data(), 0) != NO_ERROR) {
        DosCloseQueue(to);
        *why = WDRV_NO_ENDPOINT;
        return std::nullopt;
    }
    // The endpoint is kept open while the answer is awaited: a process that ends meanwhile
    // (what was asked may have ended it) is seen at once, not after the whole wait.
    struct Closer {
        HQUEUE q;
        ~Closer() { DosCloseQueue(q); }
    } closer{to};
    const auto until = Clock::now() + std::chrono::milliseconds(rq.waitMs + kAnswerSlackMs);
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            break;
        // A process that answered and then ended (what was asked ended it: a box's Cancel
        // that ends the program) leaves its answer in our queue: that is read once more
        // before the end is reported.
        ULONG waiting = 0;
        if (!ended && DosQueryQueue(to, &waiting) != NO_ERROR)
            ended = true;
        REQUESTDATA from{};
        ULONG cb = 0;
        void *data = nullptr;
        const ULONG look = ended ? 0 : static_cast<ULONG>(std::min<long long>(left, kEndLookMs));
        const APIRET got = DosReadQueueTimed(replyQueue, &from, &cb, &data, look, nullptr);
        if (got == ERROR_QUE_EMPTY) {
            if (ended) {
                *why = WDRV_ENDED;
                return std::nullopt;
            }
            continue;
        }
        if (got != NO_ERROR)
            break;
        auto a = from.pid == pid ? wire::DecodeAnswer(static_cast<const uint8_t *>(data), cb) : std::nullopt;
        if (data)
            DosFreeMem(data);
        if (a && a->seq == rq.seq && a->op == rq.op)
            return a;
        // an answer to a call that gave up waiting, or from elsewhere: dropped
    }
    *why = WDRV_NO_ANSWER;
    return std::nullopt;
}

// A request for window h, here or in its own process.
APIRET Route(HWND h, wire::Request rq, wire::Answer *out);

// A request of one text that may not be empty, to the window's process.
APIRET RouteText(HWND h, wire::Op op, const char *text)
{
    if (!text || !*text)
        return WDRV_INVALID;
    wire::Request rq;
    rq.op = op;
    rq.text1 = text;
    wire::Answer a;
    return Route(h, rq, &a);
}

APIRET Route(HWND h, wire::Request rq, wire::Answer *out)
{
    rq.hwnd = h;
    if (Here(h)) {
        *out = Perform(rq);
        return out->rc;
    }
    const PID pid = xproc::ProcessOf(h);
    if (!pid || pid == static_cast<PID>(getpid()))
        return WDRV_NOT_FOUND;
    APIRET why = NO_ERROR;
    auto a = Call(pid, rq, &why);
    if (!a)
        return why;
    *out = *a;
    return a->rc;
}

std::vector<PID> OtherProcesses()
{
    std::vector<PID> out;
    const PID self = static_cast<PID>(getpid());
    for (PID p : xproc::ProcessesWithWindows())
        if (p != self && kill(static_cast<pid_t>(p), 0) == 0)
            out.push_back(p);
    return out;
}

} // namespace

void EnsureEndpoint()
{
    // Asked at every window's creation: once a process has its answer, it costs no lock.
    static std::atomic<PID> settled{0};
    const PID self = static_cast<PID>(getpid());
    if (settled.load(std::memory_order_acquire) == self)
        return;
    const char *setting = std::getenv(WDRV_SETTING);
    if (!setting || std::strcmp(setting, "1") != 0) {
        settled.store(self, std::memory_order_release);
        return;
    }
    std::lock_guard lk(endpointLock);
    settled.store(self, std::memory_order_release);
    if (endpointPid == self)
        return;
    endpointPid = self; // tried once per process, whatever the answer
    HQUEUE q = 0;
    if (DosCreateQueue(&q, QUE_FIFO, EndpointName(self).c_str()) != NO_ERROR)
        return;
    static const bool ends = std::atexit(EndServing) == 0; // after the layers it uses began: runs before their ends
    (void)ends;
    std::thread(Serve, q).detach();
}

// ---- grabs armed for a window's appearance

namespace {

struct ArmedGrab {
    ULONG id = 0;
    std::string file;
};
std::mutex armedLock;
std::vector<ArmedGrab> &Armed() // under armedLock
{
    static auto *armed = new std::vector<ArmedGrab>;
    return *armed;
}
std::atomic<bool> anyArmed{false};

APIRET ArmHere(ULONG id, const std::string &file)
{
    if (file.empty())
        return WDRV_INVALID;
    std::lock_guard lk(armedLock);
    std::erase_if(Armed(), [id](const ArmedGrab &a) { return a.id == id; });
    Armed().push_back({id, file});
    anyArmed = true;
    return NO_ERROR;
}

// The paints waiting on this thread for the window and the windows below it, done now,
// the window before its children.
void PaintNow(HWND top)
{
    std::vector<HWND> all{top};
    {
        auto lk = Lock();
        for (size_t i = 0; i < all.size(); ++i)
            if (Window *w = Find(all[i]))
                all.insert(all.end(), w->children.begin(), w->children.end());
    }
    const std::shared_ptr<Queue> q = CurrentQueue();
    if (!q)
        return;
    for (HWND h : all) {
        bool due = false;
        {
            std::lock_guard lk(q->m);
            if (auto it = std::find(q->paint.begin(), q->paint.end(), h); it != q->paint.end()) {
                q->paint.erase(it);
                due = true;
            }
        }
        if (due)
            WinSendMsg(h, WM_PAINT, MPVOID, MPVOID);
    }
}

} // namespace

// A picture is renamed over its file: only over a regular file or none, so
// that a path naming a device or a folder is never replaced.
bool PictureMayReplace(const std::string &file)
{
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0)
        return errno == ENOENT;
    return S_ISREG(st.st_mode);
}

void Appeared(HWND h)
{
    if (!anyArmed)
        return;
    ULONG id = 0;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w || w->object || Find(w->parent))
            return; // only top-level windows are armed for
        id = w->id;
    }
    std::string file;
    {
        std::lock_guard lk(armedLock);
        auto &armed = Armed();
        for (auto it = armed.begin(); it != armed.end(); ++it)
            if (it->id == id) {
                file = it->file;
                armed.erase(it);
                break;
            }
        anyArmed = !armed.empty();
    }
    if (file.empty())
        return;
    // On the window's own thread, before it handles anything else: what it
    // shows now is what the picture holds, however soon it goes.
    PaintNow(h);
    const std::string part = file + ".part";
    if (PictureMayReplace(file) && GrabHere(h, part, false) == NO_ERROR)
        std::rename(part.c_str(), file.c_str());
    else
        std::remove(part.c_str());
}

void NoteModal(HWND h, ULONG id, const char *caption, const char *text, bool dialog)
{
    BoxNote n;
    n.box.hwnd = h;
    n.box.pid = static_cast<PID>(getpid());
    n.box.idWindow = id;
    const ULONG number = LeadingMessageNumber(text);
    n.box.ulMessage = number ? number : id;
    n.box.fDialog = dialog;
    n.box.fOpen = h != 0;
    CopyCut(n.box.szCaption, sizeof n.box.szCaption, caption);
    CopyCut(n.box.szText, sizeof n.box.szText, text);
    std::lock_guard lk(boxLock);
    auto &boxes = Boxes();
    boxes.push_back(n);
    while (boxes.size() > kBoxesKept)
        boxes.pop_front();
}

void NoteForeignModal(HWND h, ULONG id, const char *caption, ForeignModal hooks)
{
    NoteModal(h, id, caption, nullptr, true);
    std::lock_guard lk(boxLock);
    Foreign()[h] = std::move(hooks);
}

void ModalEnded(HWND h)
{
    std::lock_guard lk(boxLock);
    Foreign().erase(h);
    for (auto &n : Boxes())
        if (n.box.hwnd == h && n.box.fOpen) {
            n.box.fOpen = FALSE;
            n.box.hwnd = 0;
            n.told = false; // its end is told once
        }
}

} // namespace kqz::win::driver

using namespace kqz::win;
namespace wire = kqz::win::driver::wire;

KQZ_BEGIN_C

APIRET WinDrvFindWindow(HWND hwndParent, const char *pszClass, ULONG id, const char *pszTitle, ULONG flags,
                        ULONG msWait, HWND *phwnd)
{
    if (!phwnd)
        return WDRV_INVALID;
    *phwnd = 0;
    const auto until = Clock::now() + std::chrono::milliseconds(msWait);
    wire::Request rq;
    rq.op = wire::Op::Find;
    rq.hwnd = hwndParent == HWND_DESKTOP ? 0 : hwndParent;
    rq.id = id;
    rq.flags = flags | (pszTitle ? wire::kFindTitleGiven : 0);
    rq.text1 = pszClass ? pszClass : "";
    rq.text2 = pszTitle ? pszTitle : "";
    for (;;) {
        if (!rq.hwnd || driver::Here(rq.hwnd)) {
            if (HWND h = driver::FindHere(rq.hwnd, pszClass, id, pszTitle, flags)) {
                *phwnd = h;
                return NO_ERROR;
            }
        }
        const PID owner = rq.hwnd && !driver::Here(rq.hwnd) ? xproc::ProcessOf(rq.hwnd) : 0;
        for (PID pid : rq.hwnd ? std::vector<PID>{owner} : driver::OtherProcesses()) {
            if (!pid)
                continue;
            APIRET why = NO_ERROR;
            auto a = driver::Call(pid, rq, &why);
            if (a && a->rc == NO_ERROR && a->hwnd) {
                *phwnd = a->hwnd;
                return NO_ERROR;
            }
        }
        if (Clock::now() >= until)
            return WDRV_NOT_FOUND;
        std::this_thread::sleep_for(driver::kFindPoll);
    }
}

APIRET WinDrvControl(HWND hwnd, ULONG id, HWND *phwnd)
{
    return WinDrvFindWindow(hwnd, nullptr, id, nullptr, 0, 0, phwnd);
}

APIRET WinDrvType(HWND hwnd, const char *pszKeys)
{
    if (!pszKeys)
        return WDRV_INVALID;
    if (!driver::ParseKeys(pszKeys))
        return WDRV_BAD_KEYS;
    wire::Request rq;
    rq.op = wire::Op::Type;
    rq.text1 = pszKeys;
    rq.waitMs = static_cast<ULONG>(std::chrono::duration_cast<std::chrono::milliseconds>(driver::kSettleMax).count() *
                                   (rq.text1.size() + 1));
    wire::Answer a;
    return driver::Route(hwnd, rq, &a);
}

APIRET WinDrvClick(HWND hwnd, LONG x, LONG y, ULONG flags)
{
    wire::Request rq;
    rq.op = wire::Op::Click;
    rq.x = x;
    rq.y = y;
    rq.flags = flags;
    wire::Answer a;
    return driver::Route(hwnd, rq, &a);
}

APIRET WinDrvChooseMenu(HWND hwnd, ULONG idItem)
{
    wire::Request rq;
    rq.op = wire::Op::Menu;
    rq.id = idItem;
    wire::Answer a;
    return driver::Route(hwnd, rq, &a);
}

APIRET WinDrvChooseMenuText(HWND hwnd, const char *pszText)
{
    return driver::RouteText(hwnd, wire::Op::Menu, pszText);
}

APIRET WinDrvQueryWindow(HWND hwnd, WDRVINFO *pInfo)
{
    if (!pInfo)
        return WDRV_INVALID;
    if (driver::Here(hwnd))
        return driver::QueryHere(hwnd, pInfo);
    wire::Request rq;
    rq.op = wire::Op::Query;
    wire::Answer a;
    if (APIRET rc = driver::Route(hwnd, rq, &a))
        return rc;
    return wire::DecodeInfo(a.text, pInfo) ? NO_ERROR : WDRV_NO_ANSWER;
}

APIRET WinDrvQueryView(HWND hwnd, LONG *plTop, ULONG *pcShown)
{
    if (!plTop || !pcShown)
        return WDRV_INVALID;
    *plTop = -1;
    *pcShown = 0;
    if (driver::Here(hwnd))
        return driver::ViewHere(hwnd, plTop, pcShown);
    wire::Request rq;
    rq.op = wire::Op::View;
    wire::Answer a;
    if (APIRET rc = driver::Route(hwnd, rq, &a))
        return rc;
    int32_t top = -1;
    uint32_t shown = 0;
    if (!wire::DecodeView(a.text, &top, &shown))
        return WDRV_NO_ANSWER;
    *plTop = top;
    *pcShown = shown;
    return NO_ERROR;
}

APIRET WinDrvQueryPos(HWND hwnd, SWP *pswp)
{
    if (!pswp)
        return WDRV_INVALID;
    *pswp = SWP{};
    if (driver::Here(hwnd))
        return driver::PosHere(hwnd, pswp);
    wire::Request rq;
    rq.op = wire::Op::Pos;
    wire::Answer a;
    if (APIRET rc = driver::Route(hwnd, rq, &a))
        return rc;
    SWP swp{};
    if (!wire::DecodePos(a.text, &swp))
        return WDRV_NO_ANSWER;
    *pswp = swp;
    pswp->hwnd = hwnd;
    return NO_ERROR;
}

APIRET WinDrvQueryLines(HWND hwnd, char *pch, ULONG cch, ULONG *pcLines)
{
    if (!pch || cch == 0 || !pcLines)
        return WDRV_INVALID;
    *pch = '\0';
    *pcLines = 0;
    std::string text;
    ULONG count = 0;
    if (driver::Here(hwnd)) {
        std::vector<std::string> lines;
        if (APIRET rc = driver::LinesHere(hwnd, lines))
            return rc;
        for (auto &l : lines)
            text += l + '\n';
        count = static_cast<ULONG>(lines.size());
    } else {
        wire::Request rq;
        rq.op = wire::Op::Lines;
        wire::Answer a;
        if (APIRET rc = driver::Route(hwnd, rq, &a))
            return rc;
        text = a.text;
        count = a.count;
    }
    *pcLines = count;
    if (text.size() + 1 > cch)
        return WDRV_TOO_SMALL;
    std::memcpy(pch, text.c_str(), text.size() + 1);
    return NO_ERROR;
}

APIRET WinDrvQueryBoxes(WDRVBOX *aBoxes, ULONG cMax, ULONG *pcBoxes)
{
    if (!pcBoxes || (cMax && !aBoxes))
        return WDRV_INVALID;
    std::vector<WDRVBOX> all = driver::TakeBoxes(cMax);
    for (PID pid : driver::OtherProcesses()) {
        if (all.size() >= cMax)
            break;
        wire::Request rq;
        rq.op = wire::Op::Boxes;
        rq.id = static_cast<uint32_t>(cMax - all.size());
        APIRET why = NO_ERROR;
        auto a = driver::Call(pid, rq, &why);
        std::vector<WDRVBOX> theirs;
        if (a && a->rc == NO_ERROR && wire::DecodeBoxes(a->text, &theirs))
            for (auto &b : theirs)
                if (all.size() < cMax)
                    all.push_back(b);
    }
    std::copy(all.begin(), all.end(), aBoxes);
    *pcBoxes = static_cast<ULONG>(all.size());
    return NO_ERROR;
}

APIRET WinDrvAnswerBox(HWND hwndBox, ULONG idButton)
{
    wire::Request rq;
    rq.op = wire::Op::Answer;
    rq.id = idButton;
    wire::Answer a;
    return driver::Route(hwndBox, rq, &a);
}

APIRET WinDrvGrabWhenShown(ULONG idWindow, const char *pszPngFile)
{
    if (!pszPngFile || !*pszPngFile || !driver::PictureMayReplace(pszPngFile))
        return WDRV_INVALID;
    driver::ArmHere(idWindow, pszPngFile);
    wire::Request rq;
    rq.op = wire::Op::ArmGrab;
    rq.id = idWindow;
    rq.text1 = pszPngFile;
    for (PID pid : driver::OtherProcesses()) {
        APIRET why = NO_ERROR;
        driver::Call(pid, rq, &why);
    }
    return NO_ERROR;
}

APIRET WinDrvGrab(HWND hwnd, const char *pszPngFile)
{
    return driver::RouteText(hwnd, wire::Op::Grab, pszPngFile);
}

APIRET WinDrvGrabIcon(HWND hwnd, const char *pszPngFile)
{
    if (!pszPngFile || !*pszPngFile)
        return WDRV_INVALID;
    wire::Request rq;
    rq.op = wire::Op::Grab;
    rq.flags = wire::kGrabIcon;
    rq.text1 = pszPngFile;
    wire::Answer a;
    return driver::Route(hwnd, rq, &a);
}

KQZ_END_C
