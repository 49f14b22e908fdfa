/*
 * Combination boxes and drop-down lists: an entry field over a list box. The
 * list takes the list-box messages and keeps its items in the window record
 * as a list box does; picking an item puts its text in the entry field. The
 * owner hears CBN_EFCHANGE when the user types, CBN_SHOWLIST when the list
 * opens, CBN_LBSELECT when an item is picked and CBN_ENTER on Enter.
 *
 * The entry field is a window of its own too (child CBID_EDIT, of the entry-field
 * class), so that programs can address it with the entry-field messages and its
 * style: its record is the box's twin (same text, same limit) and the box's
 * widget shows it. A drop-down list's field is read-only, as its widget is.
 */
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

#include "controls.h"

namespace kqz::win {
namespace {

enum UserEvent : ULONG { kEdit = 1, kPick, kShow, kHide, kEnter };

// The first limit characters of UTF-8 text, never part of one.
std::string Truncate(const std::string &s, size_t limit)
{
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == limit)
            return s.substr(0, i);
    return s;
}

struct ComboState : ControlState {
    std::mutex m;
    bool showing = false;
};

MRESULT Pick(HWND h, SHORT index)
{
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w || index < 0 || static_cast<size_t>(index) >= w->list.size())
            return MRFROMLONG(FALSE);
        for (auto &i : w->list)
            i.selected = false;
        w->list[static_cast<size_t>(index)].selected = true;
        w->text = Truncate(w->list[static_cast<size_t>(index)].text, w->textLimit);
        KeepTwinInStep(*w);
    }
    gui::SyncWidget(h);
    NotifyOwner(h, CBN_LBSELECT, MPFROMHWND(h));
    return MRFROMLONG(TRUE);
}

MRESULT Show(HWND h, ComboState &s, bool show, bool notify)
{
    bool was;
    {
        std::lock_guard lk(s.m);
        was = s.showing;
        s.showing = show && !(StyleOf(h) & CBS_SIMPLE);
    }
    gui::SyncWidget(h);
    if (show && !was && notify)
        NotifyOwner(h, CBN_SHOWLIST, MPFROMHWND(h));
    return MRFROMLONG(TRUE);
}

MRESULT ComboProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        SetState(hwnd, std::make_shared<ComboState>());
        ULONG style = WS_VISIBLE | ((StyleOf(hwnd) & CBS_DROPDOWNLIST) ? ES_READONLY : 0);
        HWND field = CreatePartWindow(hwnd, WC_ENTRYFIELD, "", style, hwnd, CBID_EDIT);
        if (!field)
            return MRFROMLONG(TRUE); // no box without its field
        {
            auto lk = Lock();
            Window *w = Find(hwnd);
            Window *f = Find(field);
            if (!w || !f)
                return MRFROMLONG(TRUE);
            w->twin = field;
            f->twin = hwnd;
            KeepTwinInStep(*w);
        }
        gui::SyncWidget(hwnd);
        return nullptr;
    }
    if (msg == WM_DESTROY) {
        SetState(hwnd, nullptr);
        return nullptr;
    }
    auto sp = StateOf<ComboState>(hwnd);
    if (!sp)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_KQZ_USERINPUT:
        switch (LONGFROMMP(mp1)) {
        case kEdit: NotifyOwner(hwnd, CBN_EFCHANGE, MPFROMHWND(hwnd)); break;
        case kPick: {
            // The user's pick changes the entry field as typing would; a pick by message does not tell that.
            std::string before = TextOf(hwnd);
            Pick(hwnd, static_cast<SHORT>(LONGFROMMP(mp2)));
            if (TextOf(hwnd) != before)
                NotifyOwner(hwnd, CBN_EFCHANGE, MPFROMHWND(hwnd));
            break;
        }
        case kShow:
        case kHide: Show(hwnd, *sp, LONGFROMMP(mp1) == kShow, true); break;
        case kEnter: NotifyOwner(hwnd, CBN_ENTER, MPFROMHWND(hwnd)); break;
        default: break;
        }
        return nullptr;
    case WM_CONTROL:
        // The entry field's own changes (keys sent to it) are the box's.
        if (SHORT1FROMMP(mp1) == CBID_EDIT && SHORT2FROMMP(mp1) == EN_CHANGE)
            NotifyOwner(hwnd, CBN_EFCHANGE, MPFROMHWND(hwnd));
        return nullptr;
    case LM_SELECTITEM: {
        auto index = static_cast<SHORT>(SHORT1FROMMP(mp1));
        if (index == LIT_NONE && !SHORT1FROMMP(mp2)) {
            {
                auto lk = Lock();
                if (Window *w = Find(hwnd))
                    for (auto &i : w->list)
                        i.selected = false;
            }
            gui::SyncWidget(hwnd);
            return MRFROMLONG(TRUE);
        }
        if (!SHORT1FROMMP(mp2))
            return MRFROMLONG(FALSE);
        return Pick(hwnd, index);
    }
    case EM_SETTEXTLIMIT: {
        {
            auto lk = Lock();
            Window *w = Find(hwnd);
            if (!w)
                return MRFROMLONG(FALSE);
            w->textLimit = SHORT1FROMMP(mp1);
            w->text = Truncate(w->text, w->textLimit);
            KeepTwinInStep(*w);
        }
        gui::SyncWidget(hwnd);
        return MRFROMLONG(TRUE);
    }
    case CBM_SHOWLIST: return Show(hwnd, *sp, LONGFROMMP(mp1) != 0, true);
    case CBM_ISLISTSHOWING: {
        std::lock_guard lk(sp->m);
        return MRFROMLONG(sp->showing ? TRUE : FALSE);
    }
    default:
        if (msg >= LM_QUERYITEMCOUNT && msg <= LM_DELETEALL)
            return ListBoxProc(hwnd, msg, mp1, mp2); // the list part is a list box
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// ---- the widget (GUI thread) ----

class ComboWidget : public QComboBox {
public:
    ComboWidget(HWND h, QWidget *parent, bool editable) : QComboBox(parent), h_(h)
    {
        setEditable(editable);
        setInsertPolicy(QComboBox::NoInsert);
        if (editable)
            QObject::connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString &t) {
                QByteArray u = t.toUtf8();
                UserSetText(h_, std::string(u.constData(), static_cast<size_t>(u.size())));
                WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kEdit), MPVOID);
            });
        QObject::connect(this, qOverload<int>(&QComboBox::activated), this, [this](int i) {
            if (!gui::Syncing())
                WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kPick), MPFROMLONG(static_cast<ULONG>(i)));
        });
    }
    void showPopup() override
    {
        if (!gui::Syncing() && !showing_)
            WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kShow), MPVOID);
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        if (!gui::Syncing() && !showing_)
            WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kHide), MPVOID);
        QComboBox::hidePopup();
    }
    void Show(const std::vector<ListItem> &items, const std::string &text, ULONG limit, bool readOnly, bool open)
    {
        showing_ = true;
        QSignalBlocker block(this);
        bool same = count() == static_cast<int>(items.size());
        for (int i = 0; same && i < count(); ++i)
            same = itemText(i).toStdString() == items[static_cast<size_t>(i)].text;
        if (!same) {
            clear();
            for (auto &i : items)
                addItem(QString::fromStdString(i.text));
        }
        auto sel = std::find_if(items.begin(), items.end(), [](const ListItem &i) { return i.selected; });
        setCurrentIndex(sel == items.end() ? -1 : static_cast<int>(sel - items.begin()));
        if (isEditable()) {
            lineEdit()->setMaxLength(static_cast<int>(limit));
            lineEdit()->setReadOnly(readOnly);
            if (lineEdit()->text() != QString::fromStdString(text))
                lineEdit()->setText(QString::fromStdString(text));
        }
        bool up = view()->isVisible();
        if (open && !up && isVisible())
            QComboBox::showPopup();
        else if (!open && up)
            QComboBox::hidePopup();
        showing_ = false;
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            WinPostMsg(h_, WM_KQZ_USERINPUT, MPFROMLONG(kEnter), MPVOID);
        QComboBox::keyPressEvent(e);
    }

private:
    HWND h_;
    bool showing_ = false;
};

QWidget *MakeCombo(HWND h, QWidget *parent)
{
    return new ComboWidget(h, parent, !(StyleOf(h) & CBS_DROPDOWNLIST));
}

void ApplyCombo(HWND h, QWidget *w)
{
    auto s = StateOf<ComboState>(h);
    auto *cw = dynamic_cast<ComboWidget *>(w);
    if (!s || !cw)
        return;
    std::vector<ListItem> items;
    std::string text;
    ULONG limit;
    bool readOnly;
    {
        auto lk = Lock();
        Window *rec = Find(h);
        if (!rec)
            return;
        items = rec->list;
        text = rec->text;
        limit = rec->textLimit;
        Window *field = Find(rec->twin);
        readOnly = field && (field->style & ES_READONLY);
    }
    bool open;
    {
        std::lock_guard lk(s->m);
        open = s->showing;
    }
    cw->Show(items, text, limit, readOnly, open);
}

const ControlType kCombo{2, "#2", "COMBOBOX", ComboProc, MakeCombo, ApplyCombo};
[[maybe_unused]] const bool registered = RegisterControl(kCombo);

} // namespace
} // namespace kqz::win
