/*
 * Multi-line edits. The text is the window text, kept with single line-feed
 * line ends; import and export go through the caller's transfer buffer in
 * the chosen format (CR-LF, or no translation), so a stored note comes back
 * byte for byte. Positions are byte offsets in the kept text and are never
 * left in the middle of a multi-byte character.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <cstring>

#include "controls.h"

namespace kqz::win {
namespace {

enum UserEvent : ULONG { kChanged = 1 };

struct MleState : ControlState {
    std::mutex m;
    ULONG limit = 32767;
    bool wrap = false, readOnly = false, changed = false;
    bool ignoreTab = false; // Tab and Backtab go to the owner, never into the text
    ULONG format = MLFIE_CFTEXT;
    char *xfer = nullptr;
    ULONG xferSize = 0;
    LONG anchor = 0, cursor = 0; // the selection (byte offsets)
    uint32_t selVersion = 0;     // counts selections set by message, for the widget
};

LONG Boundary(const std::string &t, LONG at)
{
    at = std::clamp<LONG>(at, 0, static_cast<LONG>(t.size()));
    while (at > 0 && at < static_cast<LONG>(t.size()) && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

size_t CharLen(const std::string &t, size_t at)
{
    size_t n = 1;
    while (at + n < t.size() && (static_cast<unsigned char>(t[at + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// The transfer form of the character at at: a line end as CR LF unless no translation is
// asked; in the window format a line that word wrap began is preceded by CR CR LF.
std::string TransferForm(const std::string &t, size_t at, ULONG format, bool wrapBegins)
{
    std::string o;
    if (format == MLFIE_WINFMT && wrapBegins)
        o = "\r\r\n";
    if (t[at] == '\n' && format != MLFIE_NOTRANS)
        o += '\r';
    o.append(t, at, CharLen(t, at));
    return o;
}

std::string FromFormat(std::string_view t, ULONG format)
{
    std::string o;
    for (size_t i = 0; i < t.size(); ++i) {
        if (format != MLFIE_NOTRANS && t.substr(i, 3) == "\r\r\n") {
            i += 2; // a break that word wrap made is no part of the text
            continue;
        }
        if (t[i] == '\r' && format != MLFIE_NOTRANS && i + 1 < t.size() && t[i + 1] == '\n')
            continue; // CR LF is one line end
        o += t[i] == '\0' ? ' ' : t[i];
    }
    return o;
}

std::string GetText(HWND h)
{
    return TextOf(h);
}

void PutText(HWND h, std::string t)
{
    {
        auto lk = Lock();
        if (Window *w = Find(h))
            w->text = std::move(t);
    }
    gui::SyncWidget(h);
}

// Puts text in at a position, as much as the limit allows; the bytes put in.
LONG InsertAt(HWND h, MleState &s, LONG at, const std::string &in)
{
    std::string t = GetText(h);
    std::lock_guard lk(s.m);
    at = Boundary(t, at);
    size_t room = s.limit > t.size() ? s.limit - t.size() : 0;
    size_t n = Boundary(in, static_cast<LONG>(std::min(room, in.size())));
    t.insert(static_cast<size_t>(at), in, 0, n);
    s.anchor = s.cursor = at + static_cast<LONG>(n);
    ++s.selVersion;
    if (n)
        s.changed = true;
    {
        auto wl = Lock();
        if (Window *w = Find(h))
            w->text = std::move(t);
    }
    return static_cast<LONG>(n);
}

// Where word wrap begins lines of the text now (byte offsets, ascending), in the window
// format only; asked of the GUI thread, which lays the text out at the field's width.
std::vector<LONG> WrapStarts(HWND h, MleState &s, const std::string &text);

MRESULT MleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        auto s = std::make_shared<MleState>();
        ULONG style = StyleOf(hwnd);
        s->wrap = style & MLS_WORDWRAP;
        s->readOnly = style & MLS_READONLY;
        s->ignoreTab = style & MLS_IGNORETAB;
        SetState(hwnd, s);
        gui::SyncWidget(hwnd);
        return nullptr;
    }
    if (msg == WM_DESTROY) {
        SetState(hwnd, nullptr);
        return nullptr;
    }
    auto sp = StateOf<MleState>(hwnd);
    if (!sp)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    MleState &s = *sp;
    switch (msg) {
    case WM_CHAR:
        // The widget types what the user presses, at its cursor; a key a subclass hands on
        // is typed now, so that the subclass finds it in the text. A program's WM_CHAR
        // edits nothing.
        return MRFROMLONG(TypeOfferedKey(hwnd));
    case WM_KQZ_USERINPUT: {
        std::lock_guard lk(s.m);
        s.changed = true;
    }
        NotifyOwner(hwnd, MLN_CHANGE, MPFROMHWND(hwnd));
        return nullptr;
    case MLM_SETTEXTLIMIT: {
        LONG limit = static_cast<LONG>(LONGFROMMP(mp1));
        if (limit < 0)
            return MRFROMLONG(FALSE);
        {
            std::lock_guard lk(s.m);
            if (GetText(hwnd).size() > static_cast<size_t>(limit))
                return MRFROMLONG(FALSE); // the text stays whole
            s.limit = static_cast<ULONG>(limit);
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case MLM_QUERYTEXTLIMIT: {
        std::lock_guard lk(s.m);
        return MRFROMLONG(s.limit);
    }
    case MLM_SETWRAP:
    case MLM_SETREADONLY:
    case MLM_SETCHANGED: {
        {
            std::lock_guard lk(s.m);
            bool &f = msg == MLM_SETWRAP ? s.wrap : msg == MLM_SETREADONLY ? s.readOnly : s.changed;
            f = LONGFROMMP(mp1) != 0;
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case MLM_QUERYWRAP:
    case MLM_QUERYREADONLY:
    case MLM_QUERYCHANGED: {
        std::lock_guard lk(s.m);
        bool f = msg == MLM_QUERYWRAP ? s.wrap : msg == MLM_QUERYREADONLY ? s.readOnly : s.changed;
        return MRFROMLONG(f ? TRUE : FALSE);
    }
    case MLM_FORMAT: {
        ULONG f = LONGFROMMP(mp1);
        if (f != MLFIE_CFTEXT && f != MLFIE_NOTRANS && f != MLFIE_WINFMT)
            return MRFROMLONG(FALSE);
        std::lock_guard lk(s.m);
        s.format = f;
        return MRFROMLONG(TRUE);
    }
    case MLM_SETIMPORTEXPORT: {
        std::lock_guard lk(s.m);
        s.xfer = static_cast<char *>(PVOIDFROMMP(mp1));
        s.xferSize = s.xfer ? LONGFROMMP(mp2) : 0;
        return MRFROMLONG(s.xfer && s.xferSize ? TRUE : FALSE);
    }
    case MLM_IMPORT: {
        auto *ipt = static_cast<IPT *>(PVOIDFROMMP(mp1));
        ULONG count = LONGFROMMP(mp2);
        std::string in;
        LONG at;
        {
            std::lock_guard lk(s.m);
            if (!s.xfer || !ipt)
                return MRFROMLONG(0);
            count = std::min(count, s.xferSize);
            in = FromFormat(std::string_view(s.xfer, count), s.format);
            at = *ipt < 0 ? s.cursor : *ipt;
        }
        LONG n = InsertAt(hwnd, s, at, in);
        *ipt = Boundary(GetText(hwnd), at) + n;
        gui::SyncWidget(hwnd);
        return MRFROMLONG(static_cast<ULONG>(n));
    }
    case MLM_EXPORT: {
        // Exports from *ipt as many characters of *count as the buffer holds; both move on.
        auto *ipt = static_cast<IPT *>(PVOIDFROMMP(mp1));
        auto *count = static_cast<ULONG *>(PVOIDFROMMP(mp2));
        std::string t = GetText(hwnd);
        std::vector<LONG> wraps = WrapStarts(hwnd, s, t);
        std::lock_guard lk(s.m);
        if (!s.xfer || !ipt || !count || *ipt < 0)
            return MRFROMLONG(0);
        LONG from = Boundary(t, *ipt);
        ULONG written = 0;
        LONG at = from;
        while (at < static_cast<LONG>(t.size())) {
            LONG len = static_cast<LONG>(CharLen(t, static_cast<size_t>(at)));
            if (static_cast<ULONG>(at - from + len) > *count)
                break;
            bool wrapped = std::binary_search(wraps.begin(), wraps.end(), at);
            std::string part = TransferForm(t, static_cast<size_t>(at), s.format, wrapped);
            if (written + part.size() > s.xferSize)
                break;
            memcpy(s.xfer + written, part.data(), part.size());
            written += static_cast<ULONG>(part.size());
            at += len;
        }
        *count -= static_cast<ULONG>(at - from);
        *ipt = at;
        return MRFROMLONG(written);
    }
    case MLM_QUERYTEXTLENGTH: return MRFROMLONG(static_cast<ULONG>(GetText(hwnd).size()));
    case MLM_QUERYFORMATTEXTLENGTH: {
        std::string t = GetText(hwnd);
        std::vector<LONG> wraps = WrapStarts(hwnd, s, t);
        LONG from = Boundary(t, static_cast<LONG>(LONGFROMMP(mp1)));
        LONG n = static_cast<LONG>(LONGFROMMP(mp2));
        LONG size = static_cast<LONG>(t.size());
        LONG to = n < 0 ? size : Boundary(t, from + std::min<LONG>(n, size - from));
        std::lock_guard lk(s.m);
        size_t total = 0;
        for (LONG at = from; at < to; at += static_cast<LONG>(CharLen(t, static_cast<size_t>(at))))
            total +=
                TransferForm(t, static_cast<size_t>(at), s.format, std::binary_search(wraps.begin(), wraps.end(), at))
                    .size();
        return MRFROMLONG(static_cast<ULONG>(total));
    }
    case MLM_QUERYLINECOUNT: {
        std::string t = GetText(hwnd);
        return MRFROMLONG(static_cast<ULONG>(std::count(t.begin(), t.end(), '\n') + 1));
    }
    case MLM_DELETE: {
        std::string t = GetText(hwnd);
        LONG from = Boundary(t, static_cast<LONG>(LONGFROMMP(mp1)));
        LONG n = std::max<LONG>(static_cast<LONG>(LONGFROMMP(mp2)), 0);
        LONG to = Boundary(t, from + std::min<LONG>(n, static_cast<LONG>(t.size()) - from));
        t.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
        {
            std::lock_guard lk(s.m);
            s.anchor = s.cursor = from;
            ++s.selVersion;
            if (to > from)
                s.changed = true;
        }
        PutText(hwnd, std::move(t));
        return MRFROMLONG(static_cast<ULONG>(to - from));
    }
    case MLM_INSERT: {
        // Replaces the selection by the text.
        const char *text = static_cast<const char *>(PVOIDFROMMP(mp1));
        if (!text)
            return MRFROMLONG(0);
        std::string t = GetText(hwnd);
        LONG a, b;
        {
            std::lock_guard lk(s.m);
            a = Boundary(t, std::min(s.anchor, s.cursor));
            b = Boundary(t, std::max(s.anchor, s.cursor));
        }
        t.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
        PutText(hwnd, t);
        LONG n = InsertAt(hwnd, s, a, FromFormat(text, MLFIE_CFTEXT));
        gui::SyncWidget(hwnd);
        return MRFROMLONG(static_cast<ULONG>(n));
    }
    case MLM_SETSEL: {
        std::string t = GetText(hwnd);
        {
            std::lock_guard lk(s.m);
            s.anchor = Boundary(t, static_cast<LONG>(LONGFROMMP(mp1)));
            s.cursor = Boundary(t, static_cast<LONG>(LONGFROMMP(mp2)));
            ++s.selVersion;
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case MLM_CUT:
    case MLM_COPY:
    case MLM_CLEAR: {
        // The selection to the desktop's clipboard (not for clear), then out of the text (not for copy).
        std::string t = GetText(hwnd);
        LONG a, b;
        {
            std::lock_guard lk(s.m);
            a = Boundary(t, std::min(s.anchor, s.cursor));
            b = Boundary(t, std::max(s.anchor, s.cursor));
        }
        std::string part = t.substr(static_cast<size_t>(a), static_cast<size_t>(b - a));
        if (msg != MLM_CLEAR) {
            QString text = QString::fromStdString(part);
            gui::CallOnGui([&text] { QGuiApplication::clipboard()->setText(text); });
        }
        if (msg != MLM_COPY && b > a) {
            t.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
            {
                std::lock_guard lk(s.m);
                s.anchor = s.cursor = a;
                ++s.selVersion;
                s.changed = true;
            }
            PutText(hwnd, std::move(t));
        }
        return MRFROMLONG(static_cast<ULONG>(b - a));
    }
    case MLM_PASTE: {
        QString text;
        gui::CallOnGui([&text] { text = QGuiApplication::clipboard()->text(); });
        QByteArray u = text.toUtf8();
        return MleProc(hwnd, MLM_INSERT, MPFROMP(u.constData()), MPVOID);
    }
    case MLM_QUERYSEL: {
        std::lock_guard lk(s.m);
        switch (SHORT1FROMMP(mp1)) {
        case MLFQS_MINSEL: return MRFROMLONG(static_cast<ULONG>(std::min(s.anchor, s.cursor)));
        case MLFQS_MAXSEL: return MRFROMLONG(static_cast<ULONG>(std::max(s.anchor, s.cursor)));
        case MLFQS_ANCHORSEL: return MRFROMLONG(static_cast<ULONG>(s.anchor));
        case MLFQS_CURSORSEL: return MRFROMLONG(static_cast<ULONG>(s.cursor));
        default:
            return MRFROMLONG(static_cast<ULONG>(std::min(s.anchor, s.cursor)) |
                              (static_cast<ULONG>(std::max(s.anchor, s.cursor)) << 16));
        }
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the widget (GUI thread) ----

int QtPos(const QString &text, LONG bytes)
{
    QByteArray u = text.toUtf8();
    return QString::fromUtf8(u.left(static_cast<qsizetype>(bytes))).size();
}

LONG BytePos(const QString &text, int pos)
{
    return static_cast<LONG>(text.left(pos).toUtf8().size());
}

class MleWidget : public QPlainTextEdit {
public:
    MleWidget(HWND h, QWidget *parent) : QPlainTextEdit(parent), h_(h)
    {
        QObject::connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (gui::Syncing() || showing_)
                return;
            QString t = toPlainText();
            QByteArray u = t.toUtf8();
            UserSetText(h_, std::string(u.constData(), static_cast<size_t>(u.size())));
            WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kChanged), MPVOID);
        });
        QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] {
            if (gui::Syncing() || showing_)
                return;
            if (auto s = StateOf<MleState>(h_)) {
                QString t = toPlainText();
                QTextCursor c = textCursor();
                std::lock_guard lk(s->m);
                s->anchor = BytePos(t, c.anchor());
                s->cursor = BytePos(t, c.position());
            }
        });
    }
    void Show(const std::string &text, bool wrap, bool readOnly, bool ignoreTab, ULONG limit, LONG anchor, LONG cursor,
              uint32_t sel)
    {
        showing_ = true;
        ignoreTab_ = ignoreTab;
        QString t = QString::fromStdString(text);
        // New text puts the toolkit's cursor at the start: the field's own selection goes back
        // on it every time. The text is read apart from the selection, so a showing can come
        // with the text of before and the selection of now; the next showing brings the new
        // text with a selection it has already seen, and must not leave the cursor at 0.
        const bool replaced = toPlainText() != t;
        if (replaced)
            setPlainText(t);
        setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        setReadOnly(readOnly);
        limit_ = limit;
        if (replaced || sel != selVersion_) {
            selVersion_ = sel;
            QTextCursor c = textCursor();
            c.setPosition(QtPos(t, anchor));
            c.setPosition(QtPos(t, cursor), QTextCursor::KeepAnchor);
            setTextCursor(c);
        }
        showing_ = false;
    }

protected:
    // With MLS_IGNORETAB, Tab neither moves the toolkit's focus nor goes into the text.
    bool focusNextPrevChild(bool next) override { return !ignoreTab_ && QPlainTextEdit::focusNextPrevChild(next); }
    void keyPressEvent(QKeyEvent *e) override
    {
        if (ignoreTab_ && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) &&
            !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            HWND owner = 0;
            {
                auto lk = Lock();
                if (Window *w = Find(h_))
                    owner = w->owner;
            }
            if (owner && owner != h_) {
                MPARAM mp1, mp2;
                CharMessage(e, false, true, &mp1, &mp2);
                WinPostMsg(owner, WM_CHAR, mp1, mp2);
            }
            e->accept();
            return;
        }
        // The limit holds for typing too.
        if (!e->text().isEmpty() && e->text()[0].isPrint() && !textCursor().hasSelection() &&
            static_cast<ULONG>(toPlainText().toUtf8().size() + e->text().toUtf8().size()) > limit_)
            return;
        QPlainTextEdit::keyPressEvent(e);
    }

private:
    HWND h_;
    bool showing_ = false;
    bool ignoreTab_ = false;
    ULONG limit_ = 32767;
    uint32_t selVersion_ = 0;
};

std::vector<LONG> WrapStarts(HWND h, MleState &s, const std::string &text)
{
    {
        std::lock_guard lk(s.m);
        if (s.format != MLFIE_WINFMT || !s.wrap)
            return {};
    }
    std::vector<LONG> out;
    gui::CallOnGui([&] {
        auto *e = dynamic_cast<MleWidget *>(gui::WidgetOf(h));
        if (!e)
            return;
        // A hidden field has not laid its viewport out yet: its contents are what it would show.
        qreal width =
            (e->isVisible() ? e->viewport()->width() : e->contentsRect().width()) - 2 * e->document()->documentMargin();
        if (width <= 0)
            return;
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        size_t lineStart = 0;
        while (lineStart <= text.size()) {
            size_t end = text.find('\n', lineStart);
            if (end == std::string::npos)
                end = text.size();
            QString line = QString::fromUtf8(text.data() + lineStart, static_cast<qsizetype>(end - lineStart));
            QTextLayout layout(line, e->font());
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
                l.setLineWidth(width);
                if (l.textStart() > 0)
                    out.push_back(static_cast<LONG>(lineStart) +
                                  static_cast<LONG>(line.left(l.textStart()).toUtf8().size()));
            }
            layout.endLayout();
            lineStart = end + 1;
        }
    });
    return out;
}

QWidget *MakeMle(HWND h, QWidget *parent)
{
    return new MleWidget(h, parent);
}

void ApplyMle(HWND h, QWidget *w)
{
    auto s = StateOf<MleState>(h);
    auto *mw = dynamic_cast<MleWidget *>(w);
    if (!s || !mw)
        return;
    std::string text = TextOf(h);
    std::lock_guard lk(s->m);
    mw->Show(text, s->wrap, s->readOnly, s->ignoreTab, s->limit, s->anchor, s->cursor, s->selVersion);
}

const ControlType kMle{10, "#10", "MLE", MleProc, MakeMle, ApplyMle};
[[maybe_unused]] const bool registered = RegisterControl(kMle);

} // namespace
} // namespace kqz::win
