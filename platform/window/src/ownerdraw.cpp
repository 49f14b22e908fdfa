/*
 * List boxes drawn by their owners, and lines turned off by the user in a
 * list of multiple selection.
 *
 * The owner draws on its own thread: after the lines change, the list box
 * asks its owner for the line height (WM_MEASUREITEM) and for each line in
 * view (WM_DRAWITEM) with a presentation space on an image of the line. A
 * line scrolled into view later is drawn when the view first shows it, so a
 * list of many lines costs the owner only the lines a person sees. The GUI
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
    std::vector<bool> done;                            // the line was drawn (else it waits to come into view)
    std::vector<std::string> texts;                    // what the owner wrote on each line drawn
    int first = 0, last = -1;                          // the lines the view showed when last painted
    bool asked = false;                                // a drawing of lines come into view is posted
};

// A drawing that only adds the lines come into view since the last one.
constexpr ULONG kMissingLines = 1;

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
        bool waiting = false, ask = false;
        // The lines in view, asked before the lock: the view's layout asks sizeHint, which takes it.
        int top = 0, bottom = -1;
        if (auto *view = qobject_cast<const QListWidget *>(parent())) {
            top = std::max(view->indexAt(QPoint(0, 0)).row(), 0);
            bottom = view->indexAt(QPoint(0, view->viewport()->height() - 1)).row();
            if (bottom < 0)
                bottom = view->count() - 1;
        }
        {
            std::lock_guard lk(lock);
            auto it = drawn.find(h_);
            const size_t row = static_cast<size_t>(index.row());
            if (it != drawn.end() && row < it->second.images.size()) {
                Lines &l = it->second;
                l.first = top;
                l.last = bottom;
                img = l.images[row];
                waiting = !l.done[row];
                ask = waiting && !l.asked;
                if (ask)
                    l.asked = true;
            }
        }
        if (ask)
            WinPostMsg(h_, kOwnerDrawMsg, MPFROMLONG(kMissingLines), MPVOID);
        if (waiting) {
            p->fillRect(option.rect, Qt::white); // its picture comes with the next drawing
            return;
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

MRESULT OwnerDrawRender(HWND listbox, bool missingOnly)
{
    {
        std::lock_guard lk(lock);
        if (!missingOnly)
            pending.erase(listbox);
        rendering.insert(listbox);
    }
    HWND owner = 0;
    ULONG id = 0;
    LONG cx = 1, cy = 1;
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
            cy = std::max<LONG>(w->cy, 1);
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
    {
        std::lock_guard lk(lock);
        auto it = drawn.find(listbox);
        if (missingOnly) {
            // A change posted meanwhile draws the lines anew: nothing to add now.
            if (it == drawn.end() || pending.count(listbox) || it->second.images.size() != items.size()) {
                if (it != drawn.end())
                    it->second.asked = false;
                rendering.erase(listbox);
                return MRFROMLONG(TRUE);
            }
            lines = it->second;
            it->second.asked = false;
        } else if (it != drawn.end()) {
            lines.first = it->second.first; // the view stays where the person left it
            lines.last = it->second.last;
        }
    }
    if (!missingOnly) {
        lines.height = SHORT1FROMMR(WinSendMsg(owner, WM_MEASUREITEM, MPFROMSHORT(id), MPFROMSHORT(0)));
        if (lines.height <= 0)
            lines.height = 16;
        lines.images.assign(items.size(), nullptr);
        lines.done.assign(items.size(), false);
        lines.texts.assign(items.size(), std::string());
    }
    // The lines in view: as the view last showed them, else the first page.
    const LONG page = cy / lines.height + 1;
    LONG first = lines.first, last = lines.last;
    if (last < first || last - first > 4 * page) {
        first = 0;
        last = page;
    }
    last = std::min<LONG>(last, static_cast<LONG>(items.size()) - 1);
    std::vector<size_t> made;
    for (LONG i = std::max<LONG>(first, 0); i <= last; ++i) {
        const size_t row = static_cast<size_t>(i);
        if (lines.done[row])
            continue;
        auto img = std::make_shared<QImage>(cx, lines.height, QImage::Format_ARGB32_Premultiplied);
        img->fill(Qt::white);
        HPS hps = OpenDevicePS(std::make_unique<QPainter>(img.get()), lines.height);
        ULONG state = items[row].selected ? 1 : 0;
        OWNERITEM oi{listbox, hps, state, 0, state, 0, RECTL{0, 0, cx, lines.height}, i, items[row].handle};
        bool drew = WinSendMsg(owner, WM_DRAWITEM, MPFROMSHORT(id), MPFROMP(&oi)) != nullptr;
        lines.texts[row] = drew ? DevicePSText(hps) : std::string();
        CloseDevicePS(hps);
        lines.images[row] = drew ? std::shared_ptr<const QImage>(img) : nullptr;
        lines.done[row] = true;
        made.push_back(row);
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
        auto it = drawn.find(listbox);
        if (missingOnly && it != drawn.end() && it->second.images.size() == lines.images.size()) {
            for (size_t row : made) {
                it->second.images[row] = lines.images[row];
                it->second.texts[row] = lines.texts[row];
                it->second.done[row] = true;
            }
        } else if (!missingOnly) {
            drawn[listbox] = std::move(lines);
        }
    }
    gui::RunOnGui([listbox] {
        if (auto *l = qobject_cast<QListWidget *>(gui::WidgetOf(listbox))) {
            l->doItemsLayout();
            l->viewport()->update();
        }
    });
    return MRFROMLONG(TRUE);
}

std::vector<std::string> OwnerDrawnTexts(HWND listbox)
{
    std::lock_guard lk(lock);
    auto it = drawn.find(listbox);
    return it == drawn.end() ? std::vector<std::string>() : it->second.texts;
}

void OwnerDrawForget(HWND listbox)
{
    // Its handle may come again for a new list: nothing of these lines holds for that one.
    std::lock_guard lk(lock);
    drawn.erase(listbox);
    pending.erase(listbox);
}

void InstallOwnerDraw(QListWidget *list, HWND h)
{
    list->setItemDelegate(new OwnerDrawDelegate(h, list)); // the list owns it
}

} // namespace kqz::win
