/*
 * Presentation spaces: the drawing that window procedures do on their own
 * thread, into an image of the window that the GUI thread then shows.
 * Coordinates are the system's (origin lower left); bitmaps come from
 * resource modules by id.
 */
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "resource.h"
#include "winimpl.h"

namespace kqz::win {
std::shared_ptr<const res::Table> LoadResources(HMODULE hmod);

namespace {

struct PresSpace {
    HWND hwnd;                         // 0: a presentation space of a line or a printer page
    std::shared_ptr<QImage> image;     // of a window; made when it is first drawn on
    std::unique_ptr<QPainter> painter; // of a window: opened when it is first drawn with
    int width = 0, height = 0;         // of what is drawn on, for the system's upward y
    POINTL pos{0, 0};
    LONG color = CLR_BLACK;
    LONG back = CLR_BACKGROUND;
    ARCPARAMS arc{1, 0, 0, 1};        // P, Q, R, S: a circle
    std::optional<QPainterPath> area; // open between GpiBeginArea and GpiEndArea
    bool boundary = false;
    // Of a line or a page: the texts written on it, by where each starts.
    std::vector<std::pair<LONG, std::string>> texts;
};

std::mutex lock;
// The image of the last bitmap that went (BitmapImage): before the bitmaps, which give theirs
// back as they go, also at the end.
std::mutex spareLock;
std::unique_ptr<QImage> spareImage;
std::map<HPS, std::unique_ptr<PresSpace>> spaces;
std::map<HBITMAP, std::shared_ptr<QImage>> bitmaps;
std::map<HWND, std::shared_ptr<QImage>> surfaces; // last painted image per window
uint32_t nextHandle = 1;

QColor Color(LONG c)
{
    switch (c) {
    case CLR_BACKGROUND:
    case CLR_WHITE: return Qt::white;
    case CLR_BLUE: return Qt::blue;
    case CLR_RED: return Qt::red;
    case CLR_PINK: return Qt::magenta;
    case CLR_GREEN: return Qt::darkGreen;
    case CLR_CYAN: return Qt::cyan;
    case CLR_YELLOW: return Qt::yellow;
    case CLR_DARKGRAY: return Qt::darkGray;
    case CLR_DARKBLUE: return Qt::darkBlue;
    case CLR_DARKRED: return Qt::darkRed;
    case CLR_DARKPINK: return Qt::darkMagenta;
    case CLR_DARKGREEN: return QColor(0, 96, 0);
    case CLR_DARKCYAN: return Qt::darkCyan;
    case CLR_BROWN: return QColor(128, 80, 0);
    case CLR_PALEGRAY: return Qt::lightGray;
    default: return Qt::black;
    }
}

PresSpace *Space(HPS hps)
{
    auto it = spaces.find(hps);
    return it == spaces.end() ? nullptr : it->second.get();
}

// What a window's paint draws with. Its surface is made on the first drawing, from what the
// window showed before, as a window keeps its pixels between paints; a surface that is a
// bitmap drawn whole over the window is that bitmap's own image until drawn on.
QPainter &Painter(PresSpace &ps)
{
    if (!ps.painter) {
        if (ps.image) {
            ps.image = std::make_shared<QImage>(ps.image->copy());
        } else {
            ps.image = std::make_shared<QImage>(ps.width, ps.height, QImage::Format_ARGB32_Premultiplied);
            ps.image->fill(Qt::white);
            const auto surface = surfaces.find(ps.hwnd);
            if (surface != surfaces.end() && surface->second) {
                QPainter copy(ps.image.get());
                copy.drawImage(0, ps.height - surface->second->height(), *surface->second);
            }
        }
        ps.painter = std::make_unique<QPainter>(ps.image.get());
    }
    return *ps.painter;
}

// A bitmap's image, the last one that went when it has the size: a window that shows
// a picture as a bitmap makes one for each picture, and fresh memory that large costs more to
// touch than the picture to draw.
std::shared_ptr<QImage> BitmapImage(int w, int h)
{
    std::unique_ptr<QImage> img;
    {
        std::lock_guard lk(spareLock);
        if (spareImage && spareImage->width() == w && spareImage->height() == h)
            img = std::move(spareImage);
    }
    if (!img)
        img = std::make_unique<QImage>(w, h, QImage::Format_RGB32);
    return {img.release(), [](QImage *gone) {
                std::unique_ptr<QImage> keep(gone);
                if (keep->isNull() || !keep->isDetached())
                    return;
                std::lock_guard lk(spareLock);
                spareImage = std::move(keep);
            }};
}

int QtY(const PresSpace &ps, LONG y)
{
    return ps.height - 1 - y;
}

double Fixed(FIXED f)
{
    return static_cast<double>(f) / 65536.0;
}

// The arc's point at angle t (degrees), in the system's coordinates.
QPointF ArcPoint(const PresSpace &ps, const POINTL &centre, double m, double t)
{
    const double r = t * M_PI / 180.0, c = std::cos(r), s = std::sin(r);
    const ARCPARAMS &a = ps.arc;
    return {centre.x + m * (a.lP * c + a.lR * s), centre.y + m * (a.lS * s + a.lQ * c)};
}

// The arc as a polyline in Qt's coordinates, a point at least every degree.
QPolygonF ArcPolygon(const PresSpace &ps, const POINTL &centre, double m, double start, double sweep)
{
    const int steps = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep))));
    QPolygonF poly;
    for (int i = 0; i <= steps; ++i) {
        const QPointF p = ArcPoint(ps, centre, m, start + sweep * i / steps);
        poly << QPointF(p.x(), ps.height - 1 - p.y());
    }
    return poly;
}

} // namespace

HPS OpenDevicePS(std::unique_ptr<QPainter> painter, int height)
{
    auto ps = std::make_unique<PresSpace>();
    ps->hwnd = 0;
    ps->painter = std::move(painter);
    ps->height = height;
    std::lock_guard lk(lock);
    HPS h = nextHandle++;
    spaces[h] = std::move(ps);
    return h;
}

bool CloseDevicePS(HPS hps)
{
    std::unique_ptr<PresSpace> ps;
    {
        std::lock_guard lk(lock);
        auto it = spaces.find(hps);
        if (it == spaces.end() || it->second->hwnd)
            return false;
        ps = std::move(it->second);
        spaces.erase(it);
    }
    ps->painter.reset(); // ends the painting, outside the lock: a printer may take a while
    return true;
}

std::string DevicePSText(HPS hps)
{
    std::vector<std::pair<LONG, std::string>> texts;
    {
        std::lock_guard lk(lock);
        auto it = spaces.find(hps);
        if (it == spaces.end() || it->second->hwnd)
            return {};
        texts = it->second->texts;
    }
    std::stable_sort(texts.begin(), texts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string out;
    for (const auto &[x, t] : texts) {
        if (t.find_first_not_of(' ') == std::string::npos)
            continue;
        if (!out.empty())
            out += '\t';
        out += t;
    }
    return out;
}

QPainter *DevicePainter(HPS hps)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    return ps && !ps->hwnd ? ps->painter.get() : nullptr;
}

void DropSurface(HWND h)
{
    std::lock_guard lk(lock);
    surfaces.erase(h);
}

} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HPS WinBeginPaint(HWND hwnd, HPS, RECTL *prclPaint)
{
    LONG cx, cy;
    {
        auto lk = Lock();
        Window *w = Find(hwnd);
        if (!w)
            return 0;
        cx = std::max<LONG>(w->cx, 1);
        cy = std::max<LONG>(w->cy, 1);
    }
    if (prclPaint)
        *prclPaint = RECTL{0, 0, cx, cy};
    auto ps = std::make_unique<PresSpace>();
    ps->hwnd = hwnd;
    ps->width = cx;
    ps->height = cy;
    std::lock_guard lk(lock);
    HPS h = nextHandle++;
    spaces[h] = std::move(ps);
    return h;
}

BOOL WinEndPaint(HPS hps)
{
    std::shared_ptr<QImage> image;
    HWND hwnd;
    {
        std::lock_guard lk(lock);
        PresSpace *ps = Space(hps);
        if (!ps || !ps->hwnd)
            return FALSE;
        if (!ps->image)
            Painter(*ps); // nothing drawn: the window shows what it showed
        if (ps->painter)
            ps->painter->end();
        image = ps->image;
        hwnd = ps->hwnd;
        surfaces[hwnd] = image;
        spaces.erase(hps);
    }
    {
        auto lk = Lock();
        if (!Find(hwnd)) {
            std::lock_guard lk2(lock);
            surfaces.erase(hwnd);
            return TRUE;
        }
    }
    gui::SetImage(hwnd, std::static_pointer_cast<const void>(std::shared_ptr<const QImage>(image)));
    return TRUE;
}

BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !prcl)
        return FALSE;
    int h = ps->height;
    Painter(*ps).fillRect(QRect(prcl->xLeft, h - prcl->yTop, prcl->xRight - prcl->xLeft, prcl->yTop - prcl->yBottom),
                          Color(lColor));
    return TRUE;
}

BOOL GpiSetColor(HPS hps, LONG lColor)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps)
        return FALSE;
    ps->color = lColor;
    return TRUE;
}

BOOL GpiSetBackColor(HPS hps, LONG lColor)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps)
        return FALSE;
    ps->back = lColor;
    return TRUE;
}

BOOL GpiMove(HPS hps, const POINTL *pptl)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !pptl)
        return FALSE;
    ps->pos = *pptl;
    if (ps->area)
        ps->area->moveTo(pptl->x, QtY(*ps, pptl->y));
    return TRUE;
}

LONG GpiLine(HPS hps, const POINTL *pptl)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !pptl)
        return 0;
    if (ps->area) {
        ps->area->lineTo(pptl->x, QtY(*ps, pptl->y));
    } else {
        Painter(*ps).setPen(Color(ps->color));
        Painter(*ps).drawLine(ps->pos.x, QtY(*ps, ps->pos.y), pptl->x, QtY(*ps, pptl->y));
    }
    ps->pos = *pptl;
    return 1;
}

BOOL GpiSetArcParams(HPS hps, const ARCPARAMS *parcp)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !parcp)
        return FALSE;
    ps->arc = *parcp;
    return TRUE;
}

LONG GpiFullArc(HPS hps, LONG lControl, FIXED fxMultiplier)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || fxMultiplier < 0)
        return 0;
    const QPolygonF poly = ArcPolygon(*ps, ps->pos, Fixed(fxMultiplier), 0, 360);
    if (ps->area) {
        ps->area->addPolygon(poly);
        ps->area->closeSubpath();
        return 1;
    }
    QPainter &p = Painter(*ps);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen((lControl & DRO_OUTLINE) ? QPen(Color(ps->color)) : QPen(Qt::NoPen));
    p.setBrush((lControl & DRO_FILL) ? QBrush(Color(ps->color)) : QBrush(Qt::NoBrush));
    p.drawPolygon(poly);
    p.setBrush(Qt::NoBrush);
    return 1;
}

LONG GpiPartialArc(HPS hps, const POINTL *pptlCenter, FIXED fxMultiplier, FIXED fxStartAngle, FIXED fxSweepAngle)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !pptlCenter || fxMultiplier < 0)
        return 0;
    const QPolygonF poly = ArcPolygon(*ps, *pptlCenter, Fixed(fxMultiplier), Fixed(fxStartAngle), Fixed(fxSweepAngle));
    const QPointF from(ps->pos.x, QtY(*ps, ps->pos.y));
    if (ps->area) {
        for (const QPointF &pt : poly)
            ps->area->lineTo(pt);
    } else {
        Painter(*ps).setPen(Color(ps->color));
        Painter(*ps).drawLine(from, poly.front());
        Painter(*ps).drawPolyline(poly);
    }
    const QPointF end = poly.back();
    ps->pos = POINTL{static_cast<LONG>(std::lround(end.x())), static_cast<LONG>(std::lround(ps->height - 1 - end.y()))};
    return 1;
}

BOOL GpiBeginArea(HPS hps, ULONG flOptions)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || ps->area)
        return FALSE;
    ps->area.emplace();
    ps->area->moveTo(ps->pos.x, QtY(*ps, ps->pos.y));
    ps->boundary = (flOptions & BA_BOUNDARY) != 0;
    return TRUE;
}

LONG GpiEndArea(HPS hps)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !ps->area)
        return 0;
    QPainterPath path = std::move(*ps->area);
    ps->area.reset();
    path.closeSubpath();
    QPainter &p = Painter(*ps);
    p.fillPath(path, Color(ps->color));
    if (ps->boundary) {
        p.setPen(Color(ps->color));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    return 1;
}

LONG GpiBox(HPS hps, LONG lControl, const POINTL *pptl, LONG, LONG)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !pptl)
        return 0;
    QRect r(QPoint(std::min(ps->pos.x, pptl->x), QtY(*ps, std::max(ps->pos.y, pptl->y))),
            QPoint(std::max(ps->pos.x, pptl->x), QtY(*ps, std::min(ps->pos.y, pptl->y))));
    if (lControl & DRO_FILL)
        Painter(*ps).fillRect(r, Color(ps->color));
    if (lControl & DRO_OUTLINE) {
        Painter(*ps).setPen(Color(ps->color));
        Painter(*ps).setBrush(Qt::NoBrush);
        Painter(*ps).drawRect(r.adjusted(0, 0, -1, -1));
    }
    ps->pos = *pptl;
    return 1;
}

LONG GpiCharStringAt(HPS hps, const POINTL *pptl, LONG lCount, const char *pchString)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !pptl || !pchString || lCount < 0)
        return 0;
    Painter(*ps).setPen(Color(ps->color));
    // The point is the start of the text's baseline.
    Painter(*ps).drawText(pptl->x, QtY(*ps, pptl->y), QString::fromUtf8(pchString, lCount));
    if (!ps->hwnd)
        ps->texts.emplace_back(pptl->x, std::string(pchString, static_cast<size_t>(lCount)));
    ps->pos = *pptl;
    return 1;
}

HPS WinGetScreenPS(HWND)
{
    // The font needs the application, which the GUI thread makes.
    if (!gui::Start())
        return 0;
    auto image = std::make_shared<QImage>(1, 1, QImage::Format_ARGB32);
    auto ps = std::make_unique<PresSpace>();
    ps->hwnd = 0;
    ps->image = image;
    ps->painter = std::make_unique<QPainter>(image.get());
    ps->height = 1;
    std::lock_guard lk(lock);
    HPS h = nextHandle++;
    spaces[h] = std::move(ps);
    return h;
}

BOOL WinReleasePS(HPS hps)
{
    return CloseDevicePS(hps) ? TRUE : FALSE;
}

BOOL GpiQueryFontMetrics(HPS hps, LONG cbMetrics, FONTMETRICS *pfmMetrics)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !pfmMetrics || cbMetrics <= 0)
        return FALSE;
    const QFontMetrics fm = Painter(*ps).fontMetrics();
    FONTMETRICS m{fm.ascent(), fm.descent(), fm.height(), fm.averageCharWidth(), fm.maxWidth(), fm.height()};
    std::memcpy(pfmMetrics, &m, std::min<size_t>(sizeof m, static_cast<size_t>(cbMetrics)));
    return TRUE;
}

BOOL GpiQueryTextBox(HPS hps, LONG cchString, const char *pchString, LONG cPoints, POINTL *aptlPoints)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    if (!ps || !aptlPoints || cPoints <= 0 || cchString < 0 || (cchString > 0 && !pchString))
        return FALSE;
    const QFontMetrics fm = Painter(*ps).fontMetrics();
    const LONG w = fm.horizontalAdvance(QString::fromUtf8(pchString, cchString));
    const LONG up = fm.ascent(), down = -fm.descent();
    const POINTL box[TXTBOX_COUNT] = {{0, up}, {0, down}, {w, up}, {w, down}, {w, 0}};
    std::copy_n(box, std::min<LONG>(cPoints, TXTBOX_COUNT), aptlPoints);
    return TRUE;
}

HBITMAP GpiLoadBitmap(HPS, HMODULE hmod, ULONG id, LONG cx, LONG cy)
{
    auto table = LoadResources(hmod);
    if (!table)
        return 0;
    auto it = table->bitmaps.find(id);
    if (it == table->bitmaps.end())
        return 0;
    auto img = std::make_shared<QImage>();
    const auto &bytes = it->second;
    if (!img->loadFromData(reinterpret_cast<const uchar *>(bytes.data()), static_cast<int>(bytes.size())))
        return 0;
    if (cx > 0 && cy > 0)
        *img = img->scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::lock_guard lk(lock);
    HBITMAP h = nextHandle++;
    bitmaps[h] = img;
    return h;
}

HBITMAP GpiCreateBitmap(HPS, const BITMAPINFOHEADER2 *pbmpNew, ULONG flOptions, const void *pbInitData,
                        const BITMAPINFO2 *pbmiInfoTable)
{
    const auto valid = [](const BITMAPINFOHEADER2 *h) {
        return h && h->cbFix == sizeof(BITMAPINFOHEADER2) && h->cPlanes == 1 &&
               (h->cBitCount == 24 || h->cBitCount == 32) && h->cx >= 1 && h->cx <= BITMAP_EXTENT_MAX && h->cy >= 1 &&
               h->cy <= BITMAP_EXTENT_MAX;
    };
    const bool init = (flOptions & CBM_INIT) != 0;
    if (!valid(pbmpNew) || (init && (!pbInitData || !valid(pbmiInfoTable) || pbmiInfoTable->cx != pbmpNew->cx ||
                                     pbmiInfoTable->cy != pbmpNew->cy)))
        return 0;
    const int w = static_cast<int>(pbmpNew->cx), h = static_cast<int>(pbmpNew->cy);
    auto img = BitmapImage(w, h);
    if (img->isNull())
        return 0; // more than can be had
    if (!init) {
        img->fill(Qt::white);
    } else {
        const size_t bytesPerPixel = pbmiInfoTable->cBitCount / 8u;
        const size_t stride = (static_cast<size_t>(w) * bytesPerPixel + 3) / 4 * 4;
        const auto *bits = static_cast<const uint8_t *>(pbInitData);
        for (int row = 0; row < h; ++row) {
            // The system's rows go up from the bottom, the image's down from the top.
            const uint8_t *from = bits + static_cast<size_t>(h - 1 - row) * stride;
            auto *to = reinterpret_cast<QRgb *>(img->scanLine(row));
            if (bytesPerPixel == 4 && std::endian::native == std::endian::little) {
                // Blue, green, red, unused is the image's own order, but for the opaque byte.
                std::memcpy(to, from, static_cast<size_t>(w) * 4);
                for (int x = 0; x < w; ++x)
                    to[x] |= 0xff000000u;
            } else {
                for (int x = 0; x < w; ++x, from += bytesPerPixel)
                    to[x] = qRgb(from[2], from[1], from[0]);
            }
        }
    }
    std::lock_guard lk(lock);
    HBITMAP hbm = nextHandle++;
    bitmaps[hbm] = std::move(img);
    return hbm;
}

BOOL GpiDeleteBitMap(HBITMAP hbm)
{
    std::lock_guard lk(lock);
    return bitmaps.erase(hbm) ? TRUE : FALSE;
}

BOOL WinDrawBitmap(HPS hps, HBITMAP hbm, const RECTL *, const POINTL *pptlDst, LONG, LONG, ULONG)
{
    std::lock_guard lk(lock);
    PresSpace *ps = Space(hps);
    auto it = bitmaps.find(hbm);
    if (!ps || it == bitmaps.end() || !pptlDst)
        return FALSE;
    const QImage &b = *it->second;
    if (ps->hwnd && !ps->image && pptlDst->x == 0 && pptlDst->y == 0 && b.width() == ps->width &&
        b.height() == ps->height) {
        // Covering the whole window before anything else is drawn: the bitmap is the picture,
        // with nothing to fill or copy first.
        ps->image = it->second;
        return TRUE;
    }
    // The point is where the bitmap's lower-left corner goes.
    Painter(*ps).drawImage(pptlDst->x, ps->height - pptlDst->y - b.height(), b);
    return TRUE;
}

KQZ_END_C
