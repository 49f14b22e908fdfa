/*
 * What the user does to a window, as the system's messages to its owner
 * thread: accelerator keys and the help key, hit tests before mouse input
 * reaches a frame that answers them, focus, activation, moves and the
 * minimise/maximise/restore of a frame.
 *
 * The GUI thread never waits for an owner thread. A click on a frame whose
 * procedure was subclassed is held back, the hit test runs on the frame's
 * thread, and the click is handed on to the widget afterwards unless the
 * frame answered HT_DISCARD.
 *
 * Keys go the same way to an edit control whose procedure was subclassed: a
 * press is held back and offered to the procedure as WM_CHAR on the control's
 * thread. The stock procedure, when the subclass hands the key on, has the
 * widget type it there and then (the owner thread waits for the GUI thread,
 * never the other way), so that the subclass finds it in the text when the
 * call returns; a key nobody typed reaches the widget after a FALSE answer, a
 * TRUE answer drops it. Keys for one control wait behind the one it is asked
 * about, releases too, so that none overtakes another.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <deque>
#include <map>

#include "controls.h"
#include "services.h"

namespace kqz::win {
namespace {

bool replaying = false; // GUI thread: a held-back click is being handed on

// Keys held back for an edit control, oldest first; the first press is the one its
// procedure is being asked about (GUI thread).
struct HeldKey {
    std::shared_ptr<QKeyEvent> e;
    QPointer<QObject> to;
    bool press;
};
std::map<HWND, std::deque<HeldKey>> heldKeys;
bool replayingKey = false; // GUI thread: a held-back key is being handed on
// The key a control's procedure is asked about on this thread, and whether its widget typed it.
struct Offer {
    HWND h = 0;
    const HeldKey *key = nullptr;
    bool typed = false, used = false; // used: the widget's answer, for a second call
};
thread_local Offer offered;

// WM_CHAR: the repeat count and the scan code above the flags in mp1.
constexpr int kRepeatShift = 16, kScanShift = 24;
constexpr ULONG kOneRepeat = 1;

// The character of a key; with Ctrl held Qt gives a control code, the system the letter.
USHORT CharOf(const QKeyEvent *e)
{
    int key = e->key();
    bool shift = e->modifiers() & Qt::ShiftModifier;
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<USHORT>((shift ? 'A' : 'a') + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return static_cast<USHORT>('0' + (key - Qt::Key_0));
    QString t = e->text();
    if (!t.isEmpty() && t[0].isPrint())
        return t[0].unicode();
    return 0;
}

// The nearest window a widget shows (itself or an ancestor), and its top-level frame.
HWND NearestHwnd(const QWidget *w)
{
    for (; w; w = w->parentWidget())
        if (HWND h = gui::HwndOf(w))
            return h;
    return 0;
}

HWND FrameOf(const QWidget *w)
{
    return w ? gui::HwndOf(w->window()) : 0;
}

std::shared_ptr<Queue> QueueOf(HWND h)
{
    auto lk = Lock();
    Window *w = Find(h);
    return w ? w->q : nullptr;
}

bool WantsHitTest(HWND frame)
{
    auto lk = Lock();
    Window *w = Find(frame);
    return w && w->hitTest;
}

// The edit control that takes its keys after its procedure: the focus widget's own, or 0.
HWND KeysFirst(QWidget *w)
{
    if (w != w->window()->focusWidget())
        return 0; // a parent the key goes on to: asked at the focus widget already
    HWND h = NearestHwnd(w);
    auto lk = Lock();
    Window *win = h ? Find(h) : nullptr;
    return win && win->keysFirst ? h : 0;
}

// The WM_CHAR of a key press, as the layer posts a control's keys, but with the character
// CharOf gives (the letter under Ctrl) and a repeat count of one.
void OfferMessage(const QKeyEvent *e, MPARAM *mp1, MPARAM *mp2)
{
    CharMessage(e, false, true, mp1, mp2);
    const USHORT ch = CharOf(e);
    ULONG fl = SHORT1FROMMP(*mp1) & ~ULONG(KC_CHAR);
    if (ch)
        fl |= KC_CHAR;
    const ULONG scan = (LONGFROMMP(*mp1) >> kScanShift) & 0xff;
    *mp1 = MPFROMLONG(fl | (kOneRepeat << kRepeatShift) | (scan << kScanShift));
    *mp2 = MPFROM2SHORT(ch, SHORT2FROMMP(*mp2));
}

void Replay(const HeldKey &k)
{
    if (!k.to)
        return; // the widget is gone, and its keys with it
    replayingKey = true;
    QCoreApplication::sendEvent(k.to, k.e.get());
    replayingKey = false;
}

void Answered(HWND h, bool took);

// Hands on the keys at the head of h's line until a press must be offered.
void NextKey(HWND h)
{
    for (;;) {
        auto it = heldKeys.find(h);
        if (it == heldKeys.end())
            return;
        if (it->second.empty()) {
            heldKeys.erase(it);
            return;
        }
        HeldKey k = it->second.front();
        if (k.press) {
            MPARAM mp1, mp2;
            OfferMessage(k.e.get(), &mp1, &mp2);
            auto q = QueueOf(h);
            if (q && RunLater(q, [h, k, mp1, mp2] {
                    const Offer outer = offered; // a procedure may type into another control
                    offered = Offer{h, &k};
                    const bool took = LONGFROMMR(WinSendMsg(h, WM_CHAR, mp1, mp2)) != 0;
                    const bool done = took || offered.typed;
                    offered = outer;
                    gui::RunOnGui([h, done] { Answered(h, done); });
                    return MRESULT(nullptr);
                }))
                return; // the answer goes on
        }
        it->second.pop_front(); // a release, or a press with no thread left to ask
        Replay(k);
    }
}

// done: the procedure took the key, or the widget typed it while it was asked.
void Answered(HWND h, bool done)
{
    auto it = heldKeys.find(h);
    if (it == heldKeys.end() || it->second.empty())
        return;
    HeldKey k = it->second.front();
    it->second.pop_front();
    if (!done)
        Replay(k);
    NextKey(h);
}

void HoldKey(HWND h, QWidget *w, QKeyEvent *e, bool press)
{
    auto &line = heldKeys[h];
    line.push_back(
        HeldKey{std::shared_ptr<QKeyEvent>(static_cast<QKeyEvent *>(e->clone())), QPointer<QObject>(w), press});
    if (line.size() == 1)
        NextKey(h);
}

bool KeyRelease(QWidget *w, QKeyEvent *e)
{
    if (!replayingKey)
        if (HWND h = KeysFirst(w); h && heldKeys.count(h)) {
            HoldKey(h, w, e, false);
            return true;
        }
    gui::PassKeyRelease(w, e);
    return false;
}

bool Key(QWidget *w, QKeyEvent *e)
{
    if (replayingKey)
        return false; // asked about once already
    HWND frame = FrameOf(w);
    if (!frame)
        return false;
    USHORT fs = 0;
    if (e->modifiers() & Qt::ShiftModifier)
        fs |= AF_SHIFT;
    if (e->modifiers() & Qt::ControlModifier)
        fs |= AF_CONTROL;
    if (e->modifiers() & Qt::AltModifier)
        fs |= AF_ALT;
    USHORT vk = VirtualKeyOf(e->key(), e->modifiers());
    // A frame inside the main window (a child window) with a table of its
    // own takes its keys first, as its menu's commands are its own.
    for (const QWidget *p = w; p && p != w->window(); p = p->parentWidget())
        if (HWND h = gui::HwndOf(p); h && HasOwnAccelTable(h) && TranslateAccel(h, CharOf(e), vk, fs))
            return true;
    if (TranslateAccel(frame, CharOf(e), vk, fs))
        return true;
    if (vk == VK_F1 && !fs && WinQueryHelpInstance(frame)) {
        HWND target = NearestHwnd(w);
        WinPostMsg(target, WM_HELP, MPFROMSHORT(WinQueryWindowUShort(target, QWS_ID)),
                   MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
        return true;
    }
    if (HWND h = KeysFirst(w)) {
        HoldKey(h, w, e, true);
        return true;
    }
    return false;
}

bool Mouse(QObject *receiver, QWidget *w, QMouseEvent *e)
{
    if (replaying)
        return false;
    HWND frame = FrameOf(w);
    if (!frame || !WantsHitTest(frame))
        return false;
    auto q = QueueOf(frame);
    if (!q)
        return false;
    QWidget *top = w->window();
    QPoint p = top->mapFromGlobal(e->globalPosition().toPoint());
    auto x = static_cast<SHORT>(p.x()), y = static_cast<SHORT>(top->height() - 1 - p.y());
    std::shared_ptr<QEvent> held(e->clone());
    QPointer<QObject> to(receiver);
    RunLater(q, [frame, x, y, held, to] {
        MRESULT r = WinSendMsg(frame, WM_HITTEST, MPFROM2SHORT(x, y), MPVOID);
        if (static_cast<int32_t>(LONGFROMMR(r)) != HT_DISCARD)
            gui::RunOnGui([held, to] {
                if (!to)
                    return;
                replaying = true;
                QCoreApplication::sendEvent(to, held.get());
                replaying = false;
            });
        return MRESULT(nullptr);
    });
    return true;
}

void Focus(QWidget *w, Qt::FocusReason reason)
{
    // The layer's own focus changes (WinSetFocus) come back as OtherFocusReason: told already.
    if (reason == Qt::OtherFocusReason)
        return;
    HWND h = NearestHwnd(w);
    if (!h)
        return;
    HWND old = UserFocused(h);
    if (old == h || WinQueryFocus(HWND_DESKTOP) != h)
        return; // no change, or a window that cannot take the focus
    if (old) {
        WinPostMsg(old, WM_FOCUSCHANGE, MPFROMHWND(h), MPFROM2SHORT(0, FALSE));
        WinPostMsg(old, WM_SETFOCUS, MPFROMHWND(h), MPFROMLONG(FALSE));
    }
    WinPostMsg(h, WM_FOCUSCHANGE, MPFROMHWND(old), MPFROM2SHORT(0, TRUE));
    WinPostMsg(h, WM_SETFOCUS, MPFROMHWND(old), MPFROMLONG(TRUE));
}

void Moved(QWidget *w)
{
    HWND h = gui::HwndOf(w);
    if (!h || gui::Syncing())
        return;
    QRect g = w->geometry();
    UserPlaced(h, g.x(), g.y(), g.width(), g.height());
}

void StateChanged(QWidget *w, Qt::WindowStates old)
{
    HWND h = gui::HwndOf(w);
    auto q = h ? QueueOf(h) : nullptr;
    if (!q || gui::Syncing())
        return; // none, or the program's own change (WinSetWindowPos), told already
    ULONG fl;
    if (w->windowState() & Qt::WindowMinimized)
        fl = SWP_MINIMIZE;
    else if (w->windowState() & Qt::WindowMaximized)
        fl = SWP_MAXIMIZE;
    else if (old & (Qt::WindowMinimized | Qt::WindowMaximized))
        fl = SWP_RESTORE;
    else
        return;
    RunLater(q, [h, fl] {
        UserChangedState(h, fl);
        return MRESULT(nullptr);
    });
}

class InputFilter : public QObject {
public:
    explicit InputFilter(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!o->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(o);
        switch (e->type()) {
        case QEvent::KeyPress: return Key(w, static_cast<QKeyEvent *>(e));
        case QEvent::KeyRelease: return KeyRelease(w, static_cast<QKeyEvent *>(e));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: return Mouse(o, w, static_cast<QMouseEvent *>(e));
        case QEvent::FocusIn: Focus(w, static_cast<QFocusEvent *>(e)->reason()); return false;
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            if (w->isWindow())
                if (HWND h = gui::HwndOf(w))
                    WinPostMsg(h, WM_ACTIVATE, MPFROMLONG(e->type() == QEvent::WindowActivate), MPFROMHWND(h));
            return false;
        case QEvent::Move:
            if (w->isWindow()) {
                gui::NoteDecorations(w);
                Moved(w);
            }
            return false;
        case QEvent::WindowStateChange:
            if (w->isWindow())
                StateChanged(w, static_cast<QWindowStateChangeEvent *>(e)->oldState());
            return false;
        default: return false;
        }
    }
};

} // namespace

bool RunLater(const std::shared_ptr<Queue> &q, std::function<MRESULT()> work)
{
    auto s = std::make_shared<Sent>();
    s->work = std::move(work);
    std::lock_guard lk(q->m);
    if (!q->alive)
        return false;
    q->sent.push_back(s);
    q->cv.notify_all();
    return true;
}

bool OfferedKey(HWND h)
{
    return h && h == offered.h;
}

bool TypeOfferedKey(HWND h)
{
    if (!OfferedKey(h) || offered.typed)
        return OfferedKey(h) && offered.used; // typed once, however often the procedure is called
    offered.typed = true;
    const HeldKey &k = *offered.key;
    bool used = false;
    gui::CallOnGui([&] {
        k.e->setAccepted(true);
        Replay(k);
        used = k.to && k.e->isAccepted();
    });
    offered.used = used;
    return used;
}

void InstallInputFilter(QApplication *app)
{
    app->installEventFilter(new InputFilter(app)); // the application owns it
}

} // namespace kqz::win
