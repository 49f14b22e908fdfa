/*
 * Sliders: a scale of increments with texts at chosen ticks and an arm at
 * one increment. Read-only with a ribbon strip they show progress: the strip
 * fills the shaft up to the arm. The user moves a slider that is not
 * read-only by clicking or with the arrow keys; the owner hears SLN_CHANGE.
 */
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>

#include "controls.h"

namespace kqz::win {
namespace {

// Keeps a slider's increments, arm and tick texts in a state that the window procedure changes and
// the widget displays as a copy. Mouse and key input on the widget doesn't move the arm there: it
// is posted to the window, SliderProc passes it to MoveArm, and the sync that follows brings the
// new values back through ApplySlider to Show and a repaint. The state's mutex covers both sides,
// and is released before a sync or an owner notification.
enum UserEvent : ULONG { kMove = 1 };

// Between messages these rules hold: increments is at least 1, arm is below increments, and each
// key in texts is below increments. X and the painting rely on them, so code that changes
// increments has to adjust the other two under the same lock.
struct SliderState : ControlState {
    std::mutex m;
    USHORT increments = 2;
    USHORT arm = 0;
    std::map<USHORT, std::string> texts;
};

// Used for both the user's moves and the program's. Only a user move that really changes the arm
// sends SLN_CHANGE; a program's move syncs the widget even when the value is the same.
MRESULT MoveArm(HWND h, SliderState &s, LONG to, bool user)
{
    {
        std::lock_guard lk(s.m);
        // The tick is checked here as well as in the widget, because a posted one can arrive after
        // the increments were reduced. With 5 increments, 4 is accepted and 5 gives FALSE.
        if (to < 0 || to >= s.increments)
            return MRFROMLONG(FALSE);
        if (s.arm == to && user)
            return MRFROMLONG(TRUE);
        s.arm = static_cast<USHORT>(to);
    }
    // The lock has ended by now: ApplySlider takes the same mutex, which is not recursive, and the
    // owner may send slider messages back while it handles the notification.
    gui::SyncWidget(h);
    if (user)
        NotifyOwner(h, SLN_CHANGE, MPFROMLONG(static_cast<ULONG>(to)));
    return MRFROMLONG(TRUE);
}

MRESULT SliderProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        auto s = std::make_shared<SliderState>();
        auto *cd = static_cast<const SLDCDATA *>(PVOIDFROMMP(mp1));
        std::vector<long> n = NumbersIn(TextOf(hwnd)); // a template's text: the increments
        // Creation data wins over the window text, and 2 is the fallback. Without creation data, a
        // text of "101" gives 101 increments; the clamp below turns 0 into 1, so that a tick 0
        // exists.
        long inc = cd ? cd->usScale1Increments : !n.empty() ? n[0] : 2;
        s->increments = static_cast<USHORT>(std::clamp<long>(inc, 1, 0x7fff));
        SetState(hwnd, s);
        gui::SyncWidget(hwnd);
        return nullptr;
    }
    if (msg == WM_DESTROY) {
        SetState(hwnd, nullptr);
        return nullptr;
    }
    // The shared pointer keeps the state alive to the end of this message, even if a call made
    // from here destroys the window and clears its state.
    auto sp = StateOf<SliderState>(hwnd);
    if (!sp)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    SliderState &s = *sp;
    switch (msg) {
    case WM_KQZ_USERINPUT: MoveArm(hwnd, s, static_cast<LONG>(LONGFROMMP(mp2)), true); return nullptr;
    case WM_CHAR: {
        USHORT fl = SHORT1FROMMP(mp1), vk = SHORT2FROMMP(mp2);
        // Key releases, keys without a virtual key code and all keys of a read-only slider go on
        // to the owner.
        if ((fl & KC_KEYUP) || !(fl & KC_VIRTUALKEY) || (StyleOf(hwnd) & SLS_READONLY))
            return KeyToOwner(hwnd, mp1, mp2);
        LONG arm, last;
        {
            std::lock_guard lk(s.m);
            arm = s.arm;
            last = s.increments - 1;
        }
        // -2 marks a key the slider doesn't use. It can't be -1, since Left at arm 0 gives that;
        // -1 is then clamped to 0, and the key counts as handled though nothing moves.
        LONG to = vk == VK_RIGHT || vk == VK_UP    ? arm + 1
                  : vk == VK_LEFT || vk == VK_DOWN ? arm - 1
                  : vk == VK_HOME                  ? 0
                  : vk == VK_END                   ? last
                                                   : -2;
        if (to == -2)
            return KeyToOwner(hwnd, mp1, mp2);
        MoveArm(hwnd, s, std::clamp<LONG>(to, 0, last), true);
        return MRFROMLONG(TRUE);
    }
    case WM_SETWINDOWPARAMS:
    case WM_QUERYWINDOWPARAMS: {
        auto *wp = static_cast<WNDPARAMS *>(PVOIDFROMMP(mp1));
        if (!wp || !(wp->fsStatus & WPM_CTLDATA) || !wp->pCtlData || wp->cbCtlData < sizeof(SLDCDATA))
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        auto *cd = static_cast<SLDCDATA *>(wp->pCtlData);
        if (msg == WM_QUERYWINDOWPARAMS) {
            std::lock_guard lk(s.m);
            *cd = SLDCDATA{sizeof(SLDCDATA), s.increments, 0, 0, 0};
            return MRFROMLONG(TRUE);
        }
        if (cd->usScale1Increments < 1)
            return MRFROMLONG(FALSE);
        {
            std::lock_guard lk(s.m);
            s.increments = cd->usScale1Increments;
            // Uses the increments just stored. Going from 11 to 5 with the arm at 9 puts the arm
            // at 4 and drops the texts of ticks 5 and up.
            s.arm = std::min<USHORT>(s.arm, static_cast<USHORT>(s.increments - 1));
            std::erase_if(s.texts, [&](auto &t) { return t.first >= s.increments; });
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case SLM_SETSCALETEXT: {
        USHORT tick = SHORT1FROMMP(mp1);
        {
            std::lock_guard lk(s.m);
            if (tick >= s.increments)
                return MRFROMLONG(FALSE);
            const char *t = static_cast<const char *>(PVOIDFROMMP(mp2));
            s.texts[tick] = t ? t : "";
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case SLM_QUERYSCALETEXT: {
        USHORT tick = SHORT1FROMMP(mp1), cch = SHORT2FROMMP(mp1);
        auto *buf = static_cast<char *>(PVOIDFROMMP(mp2));
        std::lock_guard lk(s.m);
        auto it = s.texts.find(tick);
        std::string t = it == s.texts.end() ? std::string() : it->second;
        // Without a buffer, or with a size of 0, the answer is the text's full length. This also
        // has to come before cch - 1u below, which would wrap round for 0.
        if (!buf || cch == 0)
            return MRFROMSHORT(static_cast<USHORT>(t.size()));
        // One byte is kept for the terminating null: "50%" with a size of 3 is copied as "50", and
        // 2 is returned.
        size_t n = std::min<size_t>(t.size(), cch - 1u);
        memcpy(buf, t.data(), n);
        buf[n] = 0;
        return MRFROMSHORT(static_cast<USHORT>(n));
    }
    case SLM_SETSLIDERINFO:
        if (SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION || SHORT2FROMMP(mp1) != SMA_INCREMENTVALUE)
            return MRFROMLONG(FALSE);
        // Passed as a program's move, so an owner that sets the arm itself gets no SLN_CHANGE for
        // it.
        return MoveArm(hwnd, s, static_cast<LONG>(LONGFROMMP(mp2)), false);
    case SLM_QUERYSLIDERINFO: {
        if (SHORT1FROMMP(mp1) != SMA_SLIDERARMPOSITION || SHORT2FROMMP(mp1) != SMA_INCREMENTVALUE)
            return MRFROMLONG(0);
        std::lock_guard lk(s.m);
        return MRFROMLONG(s.arm);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the widget (GUI thread) ----

class SliderWidget : public QWidget {
public:
    SliderWidget(HWND h, QWidget *parent) : QWidget(parent), h_(h) { setFocusPolicy(Qt::StrongFocus); }
    void Show(USHORT increments, USHORT arm, std::map<USHORT, std::string> texts, ULONG style, LONG ribbon)
    {
        ribbon_ = ribbon;
        increments_ = increments;
        arm_ = arm;
        texts_ = std::move(texts);
        style_ = style;
        // The style can change after creation, so the policy is set again on each sync; a
        // read-only slider takes no focus by click or Tab.
        setFocusPolicy(style & SLS_READONLY ? Qt::NoFocus : Qt::StrongFocus);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        bool readOnly = style_ & SLS_READONLY;
        int textH = texts_.empty() ? 0 : fontMetrics().height() + 2;
        // Leaves room below for the tick marks and, if there are any, one line of texts, but keeps
        // at least 8 pixels.
        QRect shaft(kPad, 2, width() - 2 * kPad, std::max(height() - textH - 10, 8));
        if (readOnly)
            shaft.setHeight(std::min(shaft.height(), 22));
        else
            shaft = QRect(shaft.x(), shaft.y() + shaft.height() / 2 - 4, shaft.width(), 8);
        // The shaft, sunken, and the ribbon up to the arm.
        QStyleOptionFrame o;
        o.initFrom(this);
        o.rect = shaft;
        o.lineWidth = 1;
        o.state |= QStyle::State_Sunken;
        p.fillRect(shaft, palette().base());
        style()->drawPrimitive(QStyle::PE_Frame, &o, &p, this);
        int armX = X(arm_);
        // The strip starts 2 pixels inside the frame, where X places tick 0, and ends just before
        // the arm's position. At arm 0 it would be empty, so it is left out.
        if (style_ & SLS_RIBBONSTRIP && arm_ > 0)
            p.fillRect(QRect(shaft.left() + 2, shaft.top() + 2, armX - shaft.left() - 2, shaft.height() - 4),
                       RibbonColor());
        if (!readOnly) {
            QStyleOptionButton b;
            b.initFrom(this);
            b.rect = QRect(armX - 5, shaft.center().y() - 9, 11, 18);
            style()->drawControl(QStyle::CE_PushButtonBevel, &b, &p, this);
        }
        // Ticks and their texts under the shaft.
        p.setPen(palette().text().color());
        for (auto &[tick, text] : texts_) {
            int x = X(tick);
            p.drawLine(x, shaft.bottom() + 2, x, shaft.bottom() + 5);
            QString t = QString::fromStdString(text);
            int w = fontMetrics().horizontalAdvance(t);
            // Centres the text on its tick but keeps it inside the widget: 40 pixels wide at x 210
            // of 220, it starts at 180 instead of 190. The inner max keeps the upper bound from
            // going below 0 for a text wider than the widget, which std::clamp does not allow.
            int left = std::clamp(x - w / 2, 0, std::max(width() - w, 0));
            p.drawText(left, shaft.bottom() + 6 + fontMetrics().ascent(), t);
        }
        if (hasFocus()) {
            QStyleOptionFocusRect f;
            f.initFrom(this);
            f.rect = rect().adjusted(1, 1, -1, -1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, &p, this);
        }
    }
    void mousePressEvent(QMouseEvent *e) override { Track(e); }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (e->buttons() & Qt::LeftButton)
            Track(e);
    }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab || e->key() == Qt::Key_Escape)
            return QWidget::keyPressEvent(e); // on to the dialog
        PostKey(h_, e, false);
    }

private:
    static constexpr int kPad = 8;
    // The ribbon takes the window's foreground colour when one was given (WinSetPresParam).
    QColor RibbonColor() const
    {
        switch (ribbon_) {
        case CLR_BLUE: return Qt::blue;
        case CLR_RED: return Qt::red;
        case CLR_PINK: return Qt::magenta;
        case CLR_GREEN: return QColor(0, 160, 0);
        case CLR_CYAN: return Qt::cyan;
        case CLR_YELLOW: return Qt::yellow;
        case CLR_DARKGRAY: return Qt::darkGray;
        // Colours not listed, CLR_BLACK among them, use the palette's highlight colour.
        default: return palette().highlight().color();
        }
    }
    // Maps a tick to its pixel, with the first and last tick at the ends of the span. For a width
    // of 220 the span is 200, so with 11 increments tick 0 is at 10, tick 4 at 90 and tick 10 at
    // 210. A single increment would divide by zero and stays at the left end.
    int X(int tick) const
    {
        int span = width() - 2 * kPad - 4;
        return kPad + 2 + (increments_ > 1 ? span * tick / (increments_ - 1) : 0);
    }
    // The reverse of X, which must use the same span and offset or the arm would land beside the
    // mouse.
    void Track(QMouseEvent *e)
    {
        if ((style_ & SLS_READONLY) || increments_ < 2)
            return;
        int span = width() - 2 * kPad - 4;
        int x = static_cast<int>(e->position().x()) - kPad - 2;
        // Adding half the span rounds to the nearest tick. At 82 in a widget 220 wide with 11
        // increments, x is 72 and (720 + 100) / 200 gives 4; without the half it would be 3.
        // Positions beyond the ends are clamped to the first or last tick.
        int tick = std::clamp((x * (increments_ - 1) + span / 2) / std::max(span, 1), 0, increments_ - 1);
        // A drag posts once for each tick it reaches, not for each mouse event. A press posts even
        // for the same tick, because the arm may have been moved by key or program since last_ was
        // set.
        if (tick != last_ || e->type() == QEvent::MouseButtonPress) {
            last_ = tick;
            WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kMove), MPFROMLONG(static_cast<ULONG>(tick)));
        }
    }
    HWND h_;
    USHORT increments_ = 2, arm_ = 0;
    int last_ = -1;
    ULONG style_ = 0;
    LONG ribbon_ = CLR_BLACK;
    std::map<USHORT, std::string> texts_;
};

QWidget *MakeSlider(HWND h, QWidget *parent)
{
    return new SliderWidget(h, parent);
}

// Copies the window's style and colour under the layer's lock and lets that go before taking the
// state's mutex, so the two are not held together here. A window or state that is already gone
// leaves the widget as it was.
void ApplySlider(HWND h, QWidget *w)
{
    auto s = StateOf<SliderState>(h);
    auto *sw = dynamic_cast<SliderWidget *>(w);
    if (!s || !sw)
        return;
    ULONG style;
    LONG ribbon;
    {
        auto lk = Lock();
        Window *rec = Find(h);
        if (!rec)
            return;
        style = rec->style;
        ribbon = rec->foreground;
    }
    std::lock_guard lk(s->m);
    sw->Show(s->increments, s->arm, s->texts, style, ribbon);
}

const ControlType kSlider{38, "#38", "SLIDER", SliderProc, MakeSlider, ApplySlider};
// Registers the class during static initialisation; only the call matters, not the value. It has
// to stay below kSlider, as objects in one source file are initialised in order.
[[maybe_unused]] const bool registered = RegisterControl(kSlider);

} // namespace
} // namespace kqz::win
