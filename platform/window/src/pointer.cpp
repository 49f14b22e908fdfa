/*
 * The mouse pointer of the process: system pointers (arrow, text, wait, move,
 * size, no-entry and the message-box icons) and pointers loaded from resource
 * modules. Setting the pointer may be done from any thread; the GUI thread
 * then shows it over every window of the process.
 */
#include <QCursor>
#include <QGuiApplication>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "resource.h"
#include "services.h"

namespace kqz::win {
std::shared_ptr<const res::Table> LoadResources(HMODULE hmod);

namespace {

// System pointer i has the handle kSystem | i; loaded pointers count up from kLoaded.
constexpr HPOINTER kSystem = 0x00010000;
constexpr HPOINTER kLoaded = 0x00020000;
constexpr LONG kLastSystem = SPTR_ICONWARNING > SPTR_ILLEGAL ? SPTR_ICONWARNING : SPTR_ILLEGAL;

std::mutex lock;
std::map<HPOINTER, std::shared_ptr<QImage>> loaded;
std::map<HPOINTER, ULONG> loadedIds; // the resource each loaded pointer came from
HPOINTER nextLoaded = kLoaded;
std::atomic<HPOINTER> current{kSystem | SPTR_ARROW};
std::atomic<int> shown{0};        // below 0 the pointer is hidden
std::map<HWND, HPOINTER> statics; // icon statics and the pointers they show

bool Valid(HPOINTER h)
{
    if ((h & 0xffff0000u) == kSystem)
        return (h & 0xffff) >= 1 && static_cast<LONG>(h & 0xffff) <= kLastSystem;
    std::lock_guard lk(lock);
    return loaded.count(h) != 0;
}

Qt::CursorShape Shape(LONG id)
{
    switch (id) {
    case SPTR_TEXT: return Qt::IBeamCursor;
    case SPTR_WAIT: return Qt::WaitCursor;
    case SPTR_SIZE: return Qt::SizeFDiagCursor;
    case SPTR_MOVE: return Qt::SizeAllCursor;
    case SPTR_ILLEGAL: return Qt::ForbiddenCursor;
    default: return Qt::ArrowCursor;
    }
}

// The picture of a pointer for an icon static (GUI thread): a loaded pointer's image, or
// the desktop's icon for the message-box pointers.
QPixmap Picture(HPOINTER h, QSize size)
{
    if ((h & 0xffff0000u) != kSystem) {
        std::lock_guard lk(lock);
        auto it = loaded.find(h);
        return it == loaded.end() ? QPixmap() : QPixmap::fromImage(*it->second);
    }
    QStyle::StandardPixmap p;
    switch (h & 0xffff) {
    case SPTR_ICONINFORMATION: p = QStyle::SP_MessageBoxInformation; break;
    case SPTR_ICONQUESTION: p = QStyle::SP_MessageBoxQuestion; break;
    case SPTR_ICONERROR: p = QStyle::SP_MessageBoxCritical; break;
    case SPTR_ICONWARNING: p = QStyle::SP_MessageBoxWarning; break;
    default: return QPixmap();
    }
    return QApplication::style()->standardIcon(p).pixmap(size);
}

// The strings of XPM text (a C array of string literals, comments around them), in order;
// empty when the text is no XPM image or a literal does not end.
std::vector<std::string> XpmStrings(std::string_view text)
{
    std::vector<std::string> out;
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || text.compare(start, 9, "/* XPM */") != 0)
        return out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const size_t end = text.find("*/", i + 2);
            if (end == std::string_view::npos)
                return {};
            i = end + 2;
        } else if (text.compare(i, 2, "//") == 0) {
            i = std::min(text.find('\n', i), text.size());
        } else if (text[i] == '"') {
            std::string lit;
            for (++i; i < text.size() && text[i] != '"'; ++i)
                lit += text[i] == '\\' && i + 1 < text.size() ? text[++i] : text[i];
            if (i >= text.size())
                return {};
            out.push_back(std::move(lit));
            ++i;
        } else {
            ++i;
        }
    }
    return out;
}

// An XPM image read from its strings by Qt's own XPM reader, which needs no image plugin.
// QImage::loadFromData would have Qt look for its image plugins and load them on this
// thread, a window program's own, and what Qt makes for them there was seen freed twice as
// the process exited. Null when the strings are not a whole image (Qt's reader takes the
// strings it is given on trust, so the header's lines are counted first).
QImage ReadXpm(std::string_view text)
{
    const std::vector<std::string> strings = XpmStrings(text);
    if (strings.empty())
        return QImage();
    long values[4] = {};
    std::string_view head = strings[0];
    for (long &v : values) {
        const size_t at = head.find_first_not_of(' ');
        if (at == std::string_view::npos)
            return QImage();
        head.remove_prefix(at);
        const auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), v);
        if (ec != std::errc() || v <= 0)
            return QImage();
        head.remove_prefix(static_cast<size_t>(end - head.data()));
    }
    constexpr long kSideMax = 4096;
    const long width = values[0], height = values[1], colours = values[2], perPixel = values[3];
    if (width > kSideMax || height > kSideMax || perPixel > 4 || colours > kSideMax * kSideMax ||
        strings.size() < static_cast<size_t>(1 + colours + height))
        return QImage();
    for (long y = 0; y < height; ++y)
        if (strings[static_cast<size_t>(1 + colours + y)].size() < static_cast<size_t>(width * perPixel))
            return QImage();
    std::vector<const char *> lines;
    for (const std::string &l : strings)
        lines.push_back(l.c_str());
    lines.push_back(nullptr);
    return QImage(lines.data());
}

} // namespace

bool PointerValid(HPOINTER hptr)
{
    return Valid(hptr);
}

std::shared_ptr<const QImage> PointerImage(HPOINTER hptr)
{
    std::lock_guard lk(lock);
    auto it = loaded.find(hptr);
    return it == loaded.end() ? nullptr : it->second;
}

QPixmap PointerPicture(HPOINTER hptr, QSize size)
{
    return Picture(hptr, size);
}

ULONG PointerResourceId(HPOINTER hptr)
{
    std::lock_guard lk(lock);
    auto it = loadedIds.find(hptr);
    return it == loadedIds.end() ? 0 : it->second;
}

bool SetStaticPointer(HWND h, HPOINTER hptr)
{
    if (!Valid(hptr))
        return false;
    std::vector<HWND> known;
    {
        std::lock_guard lk(lock);
        for (auto &st : statics)
            known.push_back(st.first);
    }
    std::erase_if(known, [](HWND k) { return WinIsWindow(0, k); }); // outside the lock: never both held
    {
        std::lock_guard lk(lock);
        for (HWND gone : known)
            statics.erase(gone);
        statics[h] = hptr;
    }
    gui::RunOnGui([h, hptr] {
        auto *l = qobject_cast<QLabel *>(gui::WidgetOf(h));
        if (!l)
            return;
        l->setProperty("kqzIcon", true); // the label shows the picture from now on, not its text
        l->setText(QString());
        l->setPixmap(Picture(hptr, l->size()));
    });
    return true;
}

HPOINTER StaticPointer(HWND h)
{
    std::lock_guard lk(lock);
    auto it = statics.find(h);
    return it == statics.end() ? 0 : it->second;
}

void ApplyPointer()
{
    HPOINTER h = current;
    std::optional<QCursor> cursor;
    if (shown < 0) {
        cursor = QCursor(Qt::BlankCursor);
    } else if ((h & 0xffff0000u) == kSystem) {
        if (Shape(static_cast<LONG>(h & 0xffff)) != Qt::ArrowCursor)
            cursor = QCursor(Shape(static_cast<LONG>(h & 0xffff)));
    } else {
        std::lock_guard lk(lock);
        auto it = loaded.find(h);
        if (it != loaded.end())
            cursor = QCursor(QPixmap::fromImage(*it->second));
    }
    if (!cursor) {
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    } else if (QGuiApplication::overrideCursor()) {
        QGuiApplication::changeOverrideCursor(*cursor);
    } else {
        QGuiApplication::setOverrideCursor(*cursor);
    }
}

} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

BOOL WinSetPointer(HWND, HPOINTER hptrNew)
{
    if (hptrNew && !Valid(hptrNew))
        return FALSE;
    current = hptrNew ? hptrNew : (kSystem | SPTR_ARROW);
    if (gui::Running())
        gui::RunOnGui(ApplyPointer);
    return TRUE;
}

HPOINTER WinQueryPointer(HWND)
{
    return current;
}

HPOINTER WinQuerySysPointer(HWND, LONG iptr, BOOL)
{
    return iptr >= 1 && iptr <= kLastSystem ? (kSystem | static_cast<HPOINTER>(iptr)) : 0;
}

HPOINTER WinLoadPointer(HWND, HMODULE hmod, ULONG idres)
{
    auto table = LoadResources(hmod);
    if (!table)
        return 0;
    auto it = table->pointers.find(idres);
    if (it == table->pointers.end())
        return 0;
    // Qt knows the loading thread from here on, as it did when its image readers read the
    // pointers here: windows the thread makes afterwards are placed as they were then.
    (void)QThread::currentThread();
    auto img = std::make_shared<QImage>(ReadXpm(it->second));
    if (img->isNull() && XpmStrings(it->second).empty()) {
        // Another kind of image is read through Qt's readers, on the GUI thread when there
        // is one, so that the image plugins are that thread's.
        const std::string &bytes = it->second;
        bool read = false;
        auto decode = [&] {
            read = true;
            img->loadFromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<int>(bytes.size()));
        };
        if (gui::Running())
            gui::CallOnGui(decode);
        if (!read)
            decode();
    }
    if (img->isNull())
        return 0;
    std::lock_guard lk(lock);
    HPOINTER h = nextLoaded++;
    loaded[h] = std::move(img);
    loadedIds[h] = idres;
    return h;
}

BOOL WinDestroyPointer(HPOINTER hptr)
{
    std::lock_guard lk(lock);
    if (!loaded.erase(hptr))
        return FALSE;
    loadedIds.erase(hptr);
    if (current == hptr)
        current = kSystem | SPTR_ARROW;
    return TRUE;
}

BOOL WinQueryPointerPos(HWND, POINTL *pptl)
{
    if (!pptl || !gui::Start())
        return FALSE;
    QPoint p;
    gui::CallOnGui([&p] { p = QCursor::pos(); });
    *pptl = POINTL{p.x(), gui::screenHeight - 1 - p.y()};
    return TRUE;
}

HWND WinWindowFromPoint(HWND hwnd, const POINTL *pptl, BOOL fChildren)
{
    if (!pptl || !gui::Running())
        return 0;
    HWND h = 0;
    gui::CallOnGui([&] {
        QPoint global(pptl->x, gui::screenHeight - 1 - pptl->y);
        if (hwnd != HWND_DESKTOP) {
            QWidget *base = gui::WidgetOf(hwnd);
            if (!base)
                return;
            global = base->mapToGlobal(QPoint(pptl->x, base->height() - 1 - pptl->y));
        }
        // The innermost widget there that shows a window; parts of a control (a view's
        // viewport, a scroll bar) are the control's.
        for (QWidget *w = QApplication::widgetAt(global); w && !(h = gui::HwndOf(w)); w = w->parentWidget()) {
        }
    });
    std::vector<HWND> chain; // from h up to its top-level window
    for (HWND a = h; a && a != HWND_DESKTOP; a = WinQueryWindow(a, QW_PARENT))
        chain.push_back(a);
    if (chain.empty())
        return 0;
    if (hwnd == HWND_DESKTOP)
        return fChildren ? chain.front() : chain.back();
    auto at = std::find(chain.begin(), chain.end(), hwnd);
    if (at == chain.end() || at == chain.begin())
        return 0; // not within hwnd, or hwnd itself with nothing of it there
    return fChildren ? chain.front() : *(at - 1);
}

BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL *aptl, LONG c)
{
    if (!aptl || c < 0 || !gui::Running())
        return FALSE;
    BOOL mapped = FALSE;
    gui::CallOnGui([&] {
        QWidget *from = hwndFrom == HWND_DESKTOP ? nullptr : gui::WidgetOf(hwndFrom);
        QWidget *to = hwndTo == HWND_DESKTOP ? nullptr : gui::WidgetOf(hwndTo);
        if ((hwndFrom != HWND_DESKTOP && !from) || (hwndTo != HWND_DESKTOP && !to))
            return;
        const int screenFoot = gui::screenHeight - 1;
        for (LONG i = 0; i < c; ++i) {
            QPoint p = from ? from->mapToGlobal(QPoint(aptl[i].x, from->height() - 1 - aptl[i].y))
                            : QPoint(aptl[i].x, screenFoot - aptl[i].y);
            if (to) {
                p = to->mapFromGlobal(p);
                aptl[i] = POINTL{p.x(), to->height() - 1 - p.y()};
            } else {
                aptl[i] = POINTL{p.x(), screenFoot - p.y()};
            }
        }
        mapped = TRUE;
    });
    return mapped;
}

HWND WinQueryActiveWindow(HWND)
{
    if (!gui::Running())
        return 0;
    HWND active = 0;
    gui::CallOnGui([&] {
        if (QWidget *w = QApplication::activeWindow())
            active = gui::HwndOf(w);
    });
    return active;
}

BOOL WinShowPointer(HWND, BOOL fShow)
{
    shown += fShow ? 1 : -1;
    if (gui::Running())
        gui::RunOnGui(ApplyPointer);
    return TRUE;
}

KQZ_END_C
