/*
 * Spin buttons (numeric): a value between limits, shown in a field the user
 * may type into and moved by the arrows. What the user types is kept as
 * typed; SPBM_QUERYVALUE says whether it is a number within the limits and,
 * as asked, takes it or puts the last good value back.
 */
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

#include "controls.h"

namespace kqz::win {
namespace {

// Joins a Qt field and two arrow buttons to a window procedure that holds the limits and the last
// accepted value. The widget does no arithmetic: it stores typed text with UserSetText and posts
// WM_KQZ_USERINPUT, and SpinProc acts on that and tells the owner. Spinning and setting go through
// SetValue, which clamps the number and writes it as the window text; ApplySpin copies that text
// into the field. Field and stored value may differ until a spin or SPBM_QUERYVALUE takes the
// typed number.
enum UserEvent : ULONG { kTyped = 1, kUp, kDown, kFocusIn, kFocusOut };

// m guards the three numbers. lo never exceeds hi, as std::clamp in SetValue requires: creation
// sorts the pair and SPBM_SETLIMITS refuses a reversed one.
struct SpinState : ControlState {
    std::mutex m;
    LONG lo = 0, hi = 100, value = 0;
};

// strtol skips blanks before the number and the loop skips those after it, so " 42 " gives 42
// while "42x" fails. On failure *v keeps what it had.
bool Parse(const std::string &t, LONG *v)
{
    if (t.empty())
        return false;
    char *end;
    long n = strtol(t.c_str(), &end, 10);
    while (*end == ' ')
        ++end;
    // Where long has 64 bits, strtol answers a number too big for it with the nearest long, which
    // still fails this range test, so such input is refused and not cut down.
    if (*end || n < INT32_MIN || n > INT32_MAX)
        return false;
    *v = static_cast<LONG>(n);
    return true;
}

// Takes s.m itself, so a caller must not hold it. The clamped number is copied back to v, so the
// text written after the lock is released matches what was stored.
void SetValue(HWND h, SpinState &s, LONG v)
{
    {
        std::lock_guard lk(s.m);
        s.value = std::clamp(v, s.lo, s.hi);
        v = s.value;
    }
    WinSetWindowText(h, std::to_string(v).c_str());
}

// Counts from the typed number if it is within the limits, else from the stored value. With limits
// 0 to 100 and value 7, one step up turns "50" into 51, but "500" into 8.
void Spin(HWND h, SpinState &s, LONG by)
{
    LONG v;
    {
        std::lock_guard lk(s.m);
        LONG typed;
        v = Parse(TextOf(h), &typed) && typed >= s.lo && typed <= s.hi ? typed : s.value;
    }
    SetValue(h, s, v + by);
}

MRESULT SpinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        auto s = std::make_shared<SpinState>();
        std::vector<long> n = NumbersIn(TextOf(hwnd)); // a template's text: the limits
        if (n.size() >= 2) {
            s->lo = static_cast<LONG>(std::min(n[0], n[1]));
            s->hi = static_cast<LONG>(std::max(n[0], n[1]));
        }
        // The limits text has served its purpose here and is replaced by the starting value:
        // numbers 10 and 1 give limits 1 to 10 and the text "1".
        s->value = s->lo;
        SetState(hwnd, s);
        WinSetWindowText(hwnd, std::to_string(s->value).c_str());
        return nullptr;
    }
    if (msg == WM_DESTROY) {
        SetState(hwnd, nullptr);
        return nullptr;
    }
    auto sp = StateOf<SpinState>(hwnd);
    // There is no state before WM_CREATE has stored one or after WM_DESTROY has dropped it.
    if (!sp)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    SpinState &s = *sp;
    switch (msg) {
    case WM_KQZ_USERINPUT:
        switch (LONGFROMMP(mp1)) {
        case kTyped: NotifyOwner(hwnd, SPBN_CHANGE, MPVOID); break;
        case kFocusIn:
        case kFocusOut: NotifyOwner(hwnd, LONGFROMMP(mp1) == kFocusIn ? SPBN_SETFOCUS : SPBN_KILLFOCUS, MPVOID); break;
        case kUp:
        case kDown:
            // The step comes before the notices, so an owner that queries the value on
            // SPBN_UPARROW gets the new one.
            Spin(hwnd, s, LONGFROMMP(mp1) == kUp ? 1 : -1);
            NotifyOwner(hwnd, LONGFROMMP(mp1) == kUp ? SPBN_UPARROW : SPBN_DOWNARROW, MPVOID);
            NotifyOwner(hwnd, SPBN_ENDSPIN, MPVOID);
            break;
        default: break;
        }
        return nullptr;
    case SPBM_SETLIMITS: {
        LONG hi = static_cast<LONG>(LONGFROMMP(mp1)), lo = static_cast<LONG>(LONGFROMMP(mp2));
        // Refused before anything is stored, so the old limits stay in force.
        if (lo > hi)
            return MRFROMLONG(FALSE);
        LONG v;
        {
            std::lock_guard lk(s.m);
            s.lo = lo;
            s.hi = hi;
            v = s.value;
        }
        // Brings the value inside the new limits, 80 becoming 50 under 0 to 50, and rewrites the
        // field, so typed text not yet taken is lost.
        SetValue(hwnd, s, v);
        return MRFROMLONG(TRUE);
    }
    case SPBM_QUERYLIMITS: {
        std::lock_guard lk(s.m);
        if (auto *hi = static_cast<LONG *>(PVOIDFROMMP(mp1)))
            *hi = s.hi;
        if (auto *lo = static_cast<LONG *>(PVOIDFROMMP(mp2)))
            *lo = s.lo;
        return MRFROMLONG(TRUE);
    }
    // A number outside the limits is clamped, not refused: 150 under 0 to 100 stores 100 and still
    // answers TRUE.
    case SPBM_SETCURRENTVALUE: SetValue(hwnd, s, static_cast<LONG>(LONGFROMMP(mp1))); return MRFROMLONG(TRUE);
    case SPBM_SPINUP:
    case SPBM_SPINDOWN: {
        LONG n = static_cast<LONG>(LONGFROMMP(mp1));
        // Unlike the arrows, this sends the owner no notice.
        Spin(hwnd, s, msg == SPBM_SPINUP ? n : -n);
        return MRFROMLONG(TRUE);
    }
    case SPBM_SETTEXTLIMIT: {
        auto lk = Lock();
        // The limit lives in the window record, where ApplySpin reads it, and not in SpinState.
        if (Window *w = Find(hwnd))
            w->textLimit = SHORT1FROMMP(mp1);
        return MRFROMLONG(TRUE);
    }
    case SPBM_QUERYVALUE: {
        // The typed number is given back even outside the limits, so the caller can say why it refuses it.
        auto *out = static_cast<LONG *>(PVOIDFROMMP(mp1));
        USHORT how = SHORT2FROMMP(mp2);
        LONG typed = 0, restore;
        bool number = Parse(TextOf(hwnd), &typed), valid;
        {
            std::lock_guard lk(s.m);
            valid = number && typed >= s.lo && typed <= s.hi;
            if (valid && how != SPBQ_DONOTUPDATE)
                s.value = typed;
            restore = s.value;
        }
        // With limits 0 to 100 and value 7, "250" gives back 250 and "abc" gives back 7; both
        // answer FALSE.
        if (out)
            *out = number ? typed : restore;
        // Must stay outside the block above: SetValue locks s.m again, and a std::mutex cannot be
        // locked twice by one thread.
        if (!valid && how == SPBQ_ALWAYSUPDATE)
            SetValue(hwnd, s, restore);
        return MRFROMLONG(valid ? TRUE : FALSE);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the widget (GUI thread) ----

class SpinWidget : public QWidget {
public:
    SpinWidget(HWND h, QWidget *parent) : QWidget(parent), h_(h)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(1);
        edit_ = new QLineEdit(this);
        row->addWidget(edit_);
        auto *arrows = new QVBoxLayout;
        arrows->setSpacing(0);
        up_ = new QToolButton(this);
        down_ = new QToolButton(this);
        up_->setArrowType(Qt::UpArrow);
        down_->setArrowType(Qt::DownArrow);
        for (QToolButton *b : {up_, down_}) {
            b->setAutoRepeat(true);
            // A click on an arrow leaves the focus in the field, so the owner gets no
            // SPBN_KILLFOCUS for it.
            b->setFocusPolicy(Qt::NoFocus);
            b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
            b->setFixedWidth(16);
            arrows->addWidget(b);
        }
        row->addLayout(arrows);
        setFocusProxy(edit_);
        // textEdited fires for the user's edits only, so the setText in Show does not come back as
        // kTyped. The text is stored before the post, so it is in place when SpinProc handles the
        // message.
        QObject::connect(edit_, &QLineEdit::textEdited, this, [this](const QString &t) {
            QByteArray u = t.toUtf8();
            UserSetText(h_, std::string(u.constData(), static_cast<size_t>(u.size())));
            WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kTyped), MPVOID);
        });
        QObject::connect(up_, &QToolButton::clicked, this, [this] { Post(kUp); });
        QObject::connect(down_, &QToolButton::clicked, this, [this] { Post(kDown); });
        edit_->installEventFilter(this);
    }
    void Show(const std::string &text, bool readOnly, ULONG limit)
    {
        edit_->setMaxLength(static_cast<int>(limit));
        edit_->setReadOnly(readOnly);
        // setText moves the cursor to the end, so equal text is left alone and the user can go on
        // typing in the middle.
        if (edit_->text() != QString::fromStdString(text))
            edit_->setText(QString::fromStdString(text));
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
            Post(e->type() == QEvent::FocusIn ? kFocusIn : kFocusOut);
        if (e->type() == QEvent::KeyPress) {
            int k = static_cast<QKeyEvent *>(e)->key();
            if (k == Qt::Key_Up || k == Qt::Key_Down) {
                Post(k == Qt::Key_Up ? kUp : kDown);
                // The arrow keys end here; focus events are only reported and still reach the
                // field.
                return true;
            }
        }
        return QWidget::eventFilter(o, e);
    }

private:
    void Post(UserEvent ev) { WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(ev), MPVOID); }
    HWND h_;
    QLineEdit *edit_;
    QToolButton *up_, *down_;
};

QWidget *MakeSpin(HWND h, QWidget *parent)
{
    return new SpinWidget(h, parent);
}

void ApplySpin(HWND h, QWidget *w)
{
    auto *sw = dynamic_cast<SpinWidget *>(w);
    if (!sw)
        return;
    std::string text;
    ULONG style, limit;
    {
        // The record is copied under the lock, which is released before the widget is touched.
        auto lk = Lock();
        Window *rec = Find(h);
        if (!rec)
            return;
        text = rec->text;
        style = rec->style;
        limit = rec->textLimit;
    }
    sw->Show(text, style & SPBS_READONLY, limit);
}

const ControlType kSpin{32, "#32", "SPINBUTTON", SpinProc, MakeSpin, ApplySpin};
[[maybe_unused]] const bool registered = RegisterControl(kSpin);

} // namespace
} // namespace kqz::win
