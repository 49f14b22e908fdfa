/*
 * The page area's picture and its way into a window (view.h).
 */
#include "view.h"

#include "kqz/win_gpi.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>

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

// The window layer draws with its colour indexes: the picture goes in as runs of the nearest.
struct Swatch {
    LONG index;
    QRgb rgb;
};
const std::array<Swatch, 16> kSwatches{{
    {CLR_WHITE, qRgb(255, 255, 255)},
    {CLR_BLACK, qRgb(0, 0, 0)},
    {CLR_BLUE, qRgb(0, 0, 255)},
    {CLR_RED, qRgb(255, 0, 0)},
    {CLR_PINK, qRgb(255, 0, 255)},
    {CLR_GREEN, qRgb(0, 128, 0)},
    {CLR_CYAN, qRgb(0, 255, 255)},
    {CLR_YELLOW, qRgb(255, 255, 0)},
    {CLR_DARKGRAY, qRgb(128, 128, 128)},
    {CLR_DARKBLUE, qRgb(0, 0, 128)},
    {CLR_DARKRED, qRgb(128, 0, 0)},
    {CLR_DARKPINK, qRgb(128, 0, 128)},
    {CLR_DARKGREEN, qRgb(0, 96, 0)},
    {CLR_DARKCYAN, qRgb(0, 128, 128)},
    {CLR_BROWN, qRgb(128, 80, 0)},
    {CLR_PALEGRAY, qRgb(192, 192, 192)},
}};

size_t Nearest(QRgb c)
{
    size_t best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i < kSwatches.size(); ++i) {
        const int dr = qRed(c) - qRed(kSwatches[i].rgb), dg = qGreen(c) - qGreen(kSwatches[i].rgb),
                  db = qBlue(c) - qBlue(kSwatches[i].rgb);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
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

QImage Render(const QImage *page, const std::vector<Annotation> &notes, const QString &reason, QSize area,
              const ViewSettings &view)
{
    QImage out(area.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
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
    p.setTransform(t);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.fillRect(QRect(0, 0, w, h), Qt::white);
    p.drawImage(0, 0, *page);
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

void PaintInto(HPS hps, const QImage &picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    const LONG height = img.height();
    RECTL all{0, 0, img.width(), height};
    WinFillRect(hps, &all, CLR_WHITE);
    QRgb lastRgb = qRgb(255, 255, 255);
    size_t last = 0; // white
    for (int row = 0; row < img.height(); ++row) {
        const auto *line = reinterpret_cast<const QRgb *>(img.constScanLine(row));
        const LONG yTop = height - row, yBottom = yTop - 1;
        int start = 0;
        size_t runSwatch = 0;
        auto flush = [&](int end) {
            if (end > start && kSwatches[runSwatch].index != CLR_WHITE) {
                RECTL r{start, yBottom, end, yTop};
                WinFillRect(hps, &r, kSwatches[runSwatch].index);
            }
        };
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = line[x] | 0xff000000u;
            if (c != lastRgb) {
                lastRgb = c;
                last = Nearest(c);
            }
            if (x == 0) {
                runSwatch = last;
            } else if (last != runSwatch) {
                flush(x);
                start = x;
                runSwatch = last;
            }
        }
        flush(img.width());
    }
}

} // namespace kqz::display
