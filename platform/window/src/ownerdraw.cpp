/*
 * List boxes drawn by their owners, and lines turned off by the user in a
 * list of multiple selection.
 *
 * The owner draws on its own thread: after the lines change, the list box
 * asks its owner for the line height (WM_MEASUREITEM) and for each line
 * (WM_DRAWITEM) with a presentation space on an image of the line. The GUI
 * thread shows those images and marks the selected lines itself, so a
 * change of selection alone needs no drawing by the owner.
 */
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

#include <set>

#include "services.h"

namespace kqz::win {
namespace {

struct Lines {
    int height = 0;
    std::vector<std::shared_ptr<const QImage>> images; // null: the owner drew nothing, the text shows
};

std::mutex lock;
std::map<HWND, Lines> drawn;
std::set<HWND> pending;
std::set<HWND> rendering; // lists whose owner is drawing: what it changes meanwhile is drawn already

class OwnerDrawDelegate : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(HWND h, QObject *parent) : QStyledItemDelegate(parent), h_(h) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        std::shared_ptr<const QImage> img;
        {
            std::lock_guard lk(lock);
            auto it = drawn.find(h_);
            if (it != drawn.end() && index.row() < static_cast<int>(it->second.images.size()))
                img = it->second.images[static_cast<size_t>(index.row())];
        }
        if (!img) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        p->drawImage(option.rect.topLeft(), *img);
        if (option.state & QStyle::State_Selected) {
            QColor c = option.palette.highlight().color();
            c.setAlpha(96);
            p->fillRect(option.rect, c);
        }
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        std::lock_guard lk(lock);
        auto it = drawn.find(h_);
        if (it != drawn.end() && it->second.height > 0)
            s.setHeight(it->second.height);
        return s;
    }

private:
    HWND h_;
};

} // namespace

void OwnerDrawChanged(HWND listbox)
{
    {
        auto lk = Lock();
        Window *w = Find(listbox);
        if (!w || !(w->style & LS_OWNERDRAW))
            return;
    }
    {
        std::lock_guard lk(lock);
        // An owner that selects a line again while drawing it (as owners do) must not start
        // the drawing over: the selection shows without the owner.
        if (rendering.count(listbox) || !pending.insert(listbox).second)
            return; // one drawing serves every change made before it runs
    }
    WinPostMsg(listbox, kOwnerDrawMsg, MPVOID, MPVOID);
}

MRESULT OwnerDrawRender(HWND listbox)
{
    {
        std::lock_guard lk(lock);
        pending.erase(listbox);
        rendering.insert(listbox);
    }
    HWND owner = 0;
    ULONG id = 0;
    LONG cx = 1;
    std::vector<ListItem> items;
    bool alive;
    {
        auto lk = Lock();
        Window *w = Find(listbox);
        alive = w != nullptr;
        if (w) {
            owner = w->owner;
            id = w->id;
            cx = std::max<LONG>(w->cx, 1);
            items = w->list;
        }
    }
    if (!alive) {
        std::lock_guard lk(lock);
        rendering.erase(listbox);
        drawn.erase(listbox);
        return nullptr;
    }
    Lines lines;
    lines.height = SHORT1FROMMR(WinSendMsg(owner, WM_MEASUREITEM, MPFROMSHORT(id), MPFROMSHORT(0)));
    if (lines.height <= 0)
        lines.height = 16;
    for (size_t i = 0; i < items.size(); ++i) {
        auto img = std::make_shared<QImage>(cx, lines.height, QImage::Format_ARGB32_Premultiplied);
        img->fill(Qt::white);
        HPS hps = OpenDevicePS(std::make_unique<QPainter>(img.get()), lines.height);
        ULONG state = items[i].selected ? 1 : 0;
        OWNERITEM oi{listbox,        hps, state, 0, state, 0, RECTL{0, 0, cx, lines.height}, static_cast<LONG>(i),
                     items[i].handle};
        bool drew = WinSendMsg(owner, WM_DRAWITEM, MPFROMSHORT(id), MPFROMP(&oi)) != nullptr;
        CloseDevicePS(hps);
        lines.images.push_back(drew ? std::shared_ptr<const QImage>(img) : nullptr);
    }
    // Lines of list boxes that are gone go with the next drawing (the window table is
    // asked outside this file's lock: the two are never held together).
    std::vector<HWND> known;
    {
        std::lock_guard lk(lock);
        for (auto &d : drawn)
            known.push_back(d.first);
    }
    std::erase_if(known, [](HWND h) { return WinIsWindow(0, h); });
    {
        std::lock_guard lk(lock);
        rendering.erase(listbox);
        for (HWND gone : known)
            drawn.erase(gone);
        drawn[listbox] = std::move(lines);
    }
    gui::RunOnGui([listbox] {
        if (auto *l = qobject_cast<QListWidget *>(gui::WidgetOf(listbox))) {
            l->doItemsLayout();
            l->viewport()->update();
        }
    });
    return MRFROMLONG(TRUE);
}

void InstallOwnerDraw(QListWidget *list, HWND h)
{
    list->setItemDelegate(new OwnerDrawDelegate(h, list)); // the list owns it
}

void UserDeselectItem(HWND h, int index)
{
    HWND owner;
    ULONG id;
    {
        auto lk = Lock();
        Window *w = Find(h);
        if (!w || index < 0 || static_cast<size_t>(index) >= w->list.size() || !w->list[index].selected)
            return;
        w->list[index].selected = false;
        owner = w->owner;
        id = w->id;
    }
    if (owner)
        WinPostMsg(owner, WM_CONTROL, MPFROM2SHORT(id, LN_SELECT), MPFROMHWND(h));
}

} // namespace kqz::win
