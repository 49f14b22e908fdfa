/*
 * The page area's picture and its way into a window (view.h).
 */
#include "view.h"

#include "kqz/win_gpi.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kqz::display {

namespace {

QSize Turned(QSize s, int rotation)
{
    return rotation % 180 ? s.transposed() : s;
}

double FitPage(QSize turned, QSize room)
{
    return std::min(double(room.width()) / turned.width(), double(room.height()) / turned.height());
}

QSize Room(QSize area)
{
    return {std::max(1, area.width() - 2 * kMargin), std::max(1, area.height() - 2 * kMargin)};
}

} // namespace

double Scale(QSize pageSize, QSize area, const ViewSettings &view)
{
    if (pageSize.isEmpty())
        return 1.0;
    const QSize turned = Turned(pageSize, view.rotation), room = Room(area);
    switch (view.fit) {
    case Fit::Width: return double(room.width()) / turned.width();
    case Fit::Page: return FitPage(turned, room);
    case Fit::Zoom: return FitPage(turned, room) * std::clamp(view.zoom, kZoomMin, kZoomMax) / 100.0;
    }
    return 1.0;
}

int ZoomOf(QSize pageSize, QSize area, const ViewSettings &view)
{
    if (pageSize.isEmpty())
        return 100;
    const double fit = FitPage(Turned(pageSize, view.rotation), Room(area));
    return std::clamp(static_cast<int>(std::lround(Scale(pageSize, area, view) / fit * 100.0)), kZoomMin, kZoomMax);
}

QPoint ClampScroll(QSize pageSize, QSize area, const ViewSettings &view)
{
    if (pageSize.isEmpty())
        return {};
    const QSize shown = Turned(pageSize, view.rotation) * Scale(pageSize, area, view), room = Room(area);
    return {std::clamp(view.scroll.x(), 0, std::max(0, shown.width() - room.width())),
            std::clamp(view.scroll.y(), 0, std::max(0, shown.height() - room.height()))};
}

QTransform PageTransform(QSize pageSize, QSize area, const ViewSettings &view)
{
    const double s = Scale(pageSize, area, view);
    const QSize shown = Turned(pageSize, view.rotation) * s;
    const QPoint scroll = ClampScroll(pageSize, area, view);
    // Centred when it fits, else from the top left corner, less what is scrolled.
    const double x0 = std::max(kMargin, (area.width() - shown.width()) / 2) - scroll.x(), y0 = kMargin - scroll.y();
    QTransform t;
    t.translate(x0, y0);
    t.scale(s, s);
    // Turned about the page's corner, then moved back into view.
    const int w = pageSize.width(), h = pageSize.height();
    switch (view.rotation) {
    case 90: t.translate(h, 0), t.rotate(90); break;
    case 180: t.translate(w, h), t.rotate(180); break;
    case 270: t.translate(0, w), t.rotate(270); break;
    default: break;
    }
    return t;
}

namespace {

// One picture's memory kept for the next, of any display window: a page area's picture is
// large enough that fresh memory for each (mapped and touched anew) costs more than drawing it.
std::mutex spareLock;
QImage spare;

QImage Canvas(QSize size)
{
    {
        std::lock_guard lk(spareLock);
        if (spare.size() == size)
            return std::exchange(spare, QImage());
    }
    return QImage(size, QImage::Format_RGB32);
}

void Spare(QImage image)
{
    if (image.isDetached() && image.format() == QImage::Format_RGB32) {
        std::lock_guard lk(spareLock);
        spare = std::move(image);
    }
}

// For each byte of bilevel pixels, its eight pixels as one byte each, the leftmost first in
// memory: adding a row's bytes this way counts each column's set pixels, eight at once.
const std::array<uint64_t, 256> kSpread = [] {
    std::array<uint64_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            if (b & (0x80u >> i))
                t[b] |= uint64_t{1} << 8 * (std::endian::native == std::endian::little ? i : 7 - i);
    return t;
}();

// A bilevel page made smaller by the share of black in each pixel's area, rows [y0, y1) of
// out; an area is at most kMaxBand lines high. A scanned page is mostly white: its blank lines
// are passed over.
constexpr int kMaxBand = 255;

void AverageBands(const QImage &image, QImage &out, int y0, int y1, bool oneIsBlack)
{
    const int W = image.width(), H = image.height(), w = out.width(), h = out.height();
    const size_t used = static_cast<size_t>(W + 7) / 8;
    // The last byte's bits past the width are not the page's.
    const uchar tailMask = static_cast<uchar>(0xff00u >> (W - 8 * static_cast<int>(used - 1)));
    const uchar flip = oneIsBlack ? 0x00 : 0xff;
    std::vector<int> xs(static_cast<size_t>(w) + 1);
    for (int x = 0; x <= w; ++x)
        xs[static_cast<size_t>(x)] = static_cast<int>(static_cast<int64_t>(x) * W / w);
    // 255 over each area's pixel count, in sixteenths of sixteen bits: no division per pixel.
    const int widest = (W + w - 1) / w + 1, tallest = (H + h - 1) / h + 1;
    std::vector<uint32_t> share(static_cast<size_t>(widest * tallest) + 1);
    for (size_t n = 1; n < share.size(); ++n)
        share[n] = static_cast<uint32_t>((255u << 16) / n);
    std::vector<uint64_t> counts(used);
    const auto *perColumn = reinterpret_cast<const uint8_t *>(counts.data());
    for (int oy = y0; oy < y1; ++oy) {
        const int sy0 = static_cast<int>(static_cast<int64_t>(oy) * H / h);
        const int sy1 = std::max(sy0 + 1, static_cast<int>(static_cast<int64_t>(oy + 1) * H / h));
        std::fill(counts.begin(), counts.end(), 0);
        bool any = false;
        for (int sy = sy0; sy < sy1; ++sy) {
            const uchar *row = image.constScanLine(sy);
            const uchar last = static_cast<uchar>((row[used - 1] ^ flip) & tailMask);
            bool blank = last == 0;
            for (size_t i = 0; i + 1 < used && blank; ++i)
                blank = row[i] == flip;
            if (blank)
                continue;
            any = true;
            for (size_t i = 0; i + 1 < used; ++i)
                counts[i] += kSpread[static_cast<uchar>(row[i] ^ flip)];
            counts[used - 1] += kSpread[last];
        }
        auto *to = reinterpret_cast<QRgb *>(out.scanLine(oy));
        if (!any) {
            std::fill(to, to + w, qRgb(255, 255, 255));
            continue;
        }
        for (int x = 0; x < w; ++x) {
            const int a = xs[static_cast<size_t>(x)], b = std::max(a + 1, xs[static_cast<size_t>(x) + 1]);
            int black = 0;
            for (int i = a; i < b; ++i)
                black += perColumn[i];
            const uint32_t all = static_cast<uint32_t>((b - a) * (sy1 - sy0));
            const int grey = 255 - static_cast<int>(std::min<uint32_t>(
                                       255, (static_cast<uint32_t>(black) * share[all] + (1u << 15)) >> 16));
            to[x] = qRgb(grey, grey, grey);
        }
    }
}

// A page made smaller to scale s (below 1), the one way a reduced page is
// made: a page drawn from the worker's copy and one drawn without it show the
// same pixels. Null when there is nothing to reduce.
QImage ReducedCopy(const QImage &image, double s)
{
    const QSize size = image.size() * s;
    if (image.isNull() || s >= 1.0 || size.isEmpty())
        return {};
    QImage out(size, QImage::Format_RGB32);
    if (out.isNull())
        return {};
    const QList<QRgb> colours = image.colorTable();
    const bool bilevel = image.format() == QImage::Format_Mono && colours.size() == 2 &&
                         image.height() / size.height() < kMaxBand && (colours[0] | colours[1]) == 0xffffffffu &&
                         (colours[0] & colours[1]) == 0xff000000u;
    if (bilevel) {
        // A scanned page is mostly lines of text over white: the share of black in each area is
        // its grey, in two bands at once (a page is reduced while the one before it is shown).
        const bool oneIsBlack = qGray(colours[1]) < qGray(colours[0]);
        const int half = out.height() / 2;
        std::thread lower;
        try {
            lower = std::thread([&] { AverageBands(image, out, half, out.height(), oneIsBlack); });
        } catch (const std::system_error &) {
            AverageBands(image, out, half, out.height(), oneIsBlack); // no thread to be had: here
        }
        AverageBands(image, out, 0, half, oneIsBlack);
        if (lower.joinable())
            lower.join();
        return out;
    }
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.scale(double(size.width()) / image.width(), double(size.height()) / image.height());
    p.drawImage(0, 0, image);
    p.end();
    return out;
}

} // namespace

void Reduce(Decoded &page, QSize area, const ViewSettings &view)
{
    page.reduced = {};
    if (page.image.isNull())
        return;
    page.reduced = ReducedCopy(page.image, Scale(page.image.size(), area, view));
}

QImage Render(const QImage *page, const std::vector<Annotation> &notes, const QString &reason, QSize area,
              const ViewSettings &view, const QImage *reduced)
{
    QImage out = Canvas(area.expandedTo(QSize(1, 1)));
    out.fill(Qt::darkGray);
    QPainter p(&out);
    if (!page || page->isNull()) {
        // A placeholder page: an A4 sheet's shape, the reason in its middle.
        const QSize sheet = QSize(210, 297).scaled(Room(area), Qt::KeepAspectRatio);
        const QRect r(QPoint((area.width() - sheet.width()) / 2, kMargin), sheet);
        p.fillRect(r, Qt::lightGray);
        p.setPen(Qt::black);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        p.drawText(r.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, reason);
        return out;
    }
    const double s = Scale(page->size(), area, view);
    const QTransform t = PageTransform(page->size(), area, view);
    const int w = page->width(), h = page->height();
    QImage own;
    if (!(reduced && !reduced->isNull() && reduced->size() == page->size() * s)) {
        own = ReducedCopy(*page, s);
        reduced = own.isNull() ? nullptr : &own;
    }
    if (reduced && view.rotation == 0) {
        // Made at this very scale: copied pixel for pixel to where the page's corner lands.
        const QPointF corner = t.map(QPointF(0, 0));
        p.drawImage(QPoint(qRound(corner.x()), qRound(corner.y())), *reduced);
        p.setTransform(t);
    } else if (reduced) {
        // Drawn pixel for pixel, only moved and turned into place.
        p.setTransform(QTransform::fromScale(double(w) / reduced->width(), double(h) / reduced->height()) * t);
        p.drawImage(0, 0, *reduced);
        p.setTransform(t);
    } else {
        p.setTransform(t);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.fillRect(QRect(0, 0, w, h), Qt::white);
        p.drawImage(0, 0, *page);
    }
    for (const Annotation &a : notes) {
        switch (a.kind) {
        case Annotation::Kind::Note: {
            p.fillRect(a.rect, a.colour);
            p.setPen(Qt::black);
            QFont f = p.font();
            f.setPixelSize(std::max(8, static_cast<int>(12 / s)));
            p.setFont(f);
            p.drawText(a.rect.adjusted(2, 2, -2, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, a.text);
            break;
        }
        case Annotation::Kind::Highlight: {
            QColor c = a.colour;
            c.setAlpha(96);
            p.fillRect(a.rect, c);
            break;
        }
        case Annotation::Kind::Line:
            p.setPen(QPen(a.colour, std::max(1.0, 2 / s)));
            p.drawLine(a.rect.topLeft(), a.rect.bottomRight());
            break;
        }
    }
    return out;
}

PictureBitmap::PictureBitmap(QImage picture)
{
    QImage rows = std::move(picture).convertToFormat(QImage::Format_RGB32);
    if (rows.isNull())
        return;
    // The layer's bitmaps hold their rows from the bottom up; a row of 32-bit pixels needs no
    // padding, so the image's own bytes are the bitmap's data once turned over.
    rows.mirror(false, true);
    const BITMAPINFOHEADER2 header{sizeof header, static_cast<ULONG>(rows.width()), static_cast<ULONG>(rows.height()),
                                   1, 32};
    hbm_ = GpiCreateBitmap(0, &header, CBM_INIT, rows.constBits(), &header);
    Spare(std::move(rows));
}

PictureBitmap::~PictureBitmap()
{
    if (hbm_)
        GpiDeleteBitMap(hbm_);
}

PictureBitmap::PictureBitmap(PictureBitmap &&other) noexcept : hbm_(std::exchange(other.hbm_, 0)) {}

PictureBitmap &PictureBitmap::operator=(PictureBitmap &&other) noexcept
{
    if (this != &other) {
        if (hbm_)
            GpiDeleteBitMap(hbm_);
        hbm_ = std::exchange(other.hbm_, 0);
    }
    return *this;
}

bool PictureBitmap::Paint(HPS hps) const
{
    const POINTL corner{0, 0};
    return hbm_ && WinDrawBitmap(hps, hbm_, nullptr, &corner, 0, 0, DBM_NORMAL);
}

} // namespace kqz::display
