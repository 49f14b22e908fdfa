/*
 * The page area's picture and its way into a window (view.h).
 */
#include "view.h"

#include "kqz/win_gpi.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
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

// The memory of reduced pages kept for the next ones, of any display window: a page's reduced
// form goes when the page leaves the cache, and the next page's is mostly of the same size;
// fresh memory, mapped and touched anew, costs more than the averaging that fills it.
constexpr size_t kKeptReduced = 4;

struct ReducedBlock {
    size_t bytes;
    uchar *data;
};

struct KeptReduced {
    std::mutex lock;
    std::vector<ReducedBlock *> blocks;
};

KeptReduced &Kept()
{
    static auto *kept = new KeptReduced; // never destroyed: a page may go after the statics
    return *kept;
}

void KeepReduced(void *info)
{
    auto *block = static_cast<ReducedBlock *>(info);
    {
        KeptReduced &k = Kept();
        std::lock_guard lk(k.lock);
        if (k.blocks.size() < kKeptReduced) {
            k.blocks.push_back(block);
            return;
        }
    }
    std::free(block->data);
    delete block;
}

// An image of size for a reduced page, in memory that goes back to be kept when it goes.
QImage ReducedImage(QSize size)
{
    const size_t bytes = static_cast<size_t>(size.width()) * 4 * static_cast<size_t>(size.height());
    ReducedBlock *block = nullptr;
    {
        KeptReduced &k = Kept();
        std::lock_guard lk(k.lock);
        auto it =
            std::find_if(k.blocks.begin(), k.blocks.end(), [&](const ReducedBlock *b) { return b->bytes == bytes; });
        if (it != k.blocks.end()) {
            block = *it;
            k.blocks.erase(it);
        }
    }
    if (!block) {
        auto *data = static_cast<uchar *>(std::malloc(bytes));
        if (!data)
            return {};
        block = new ReducedBlock{bytes, data};
    }
    QImage out(block->data, size.width(), size.height(), static_cast<qsizetype>(size.width()) * 4, QImage::Format_RGB32,
               KeepReduced, block);
    if (out.isNull())
        KeepReduced(block);
    return out;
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

// A bilevel page's bits, wherever they are (an image, or a page being decoded).
struct Bits {
    const uchar *bits = nullptr;
    qsizetype bytesPerLine = 0;
    int width = 0, height = 0;
    bool oneIsBlack = true;
    const uchar *Line(int y) const { return bits + static_cast<qsizetype>(y) * bytesPerLine; }
};

// A bilevel page made smaller by the share of black in each pixel's area; an area is at most
// kMaxBand lines high. A scanned page is mostly white: its blank lines are passed over. The
// output's lines go to the bands kChunk at a time, taking turns, so that bands that follow a
// page being decoded work side by side; a band waits (await) for the lines it reads.
constexpr int kMaxBand = 255;
constexpr int kChunk = 16;

// n (1 to 8) columns' counts, a byte each, as one word.
uint64_t Counts(const uint8_t *columns, int n)
{
    uint64_t v;
    std::memcpy(&v, columns, sizeof v);
    if (n < 8) {
        const int bits = 8 * n;
        v &= std::endian::native == std::endian::little ? (uint64_t{1} << bits) - 1 : ~uint64_t{0} << (64 - bits);
    }
    return v;
}

// The sum of a word's byte counts, added in pairs.
uint32_t Sum(uint64_t v)
{
    v = (v & 0x00ff00ff00ff00ffull) + ((v >> 8) & 0x00ff00ff00ff00ffull);
    return static_cast<uint32_t>((v * 0x0001000100010001ull) >> 48);
}

bool Averaged(QSize page, QSize out)
{
    return !out.isEmpty() && page.height() / out.height() < kMaxBand;
}

class Averager {
public:
    Averager(const Bits &image, uchar *outBits, qsizetype outBytesPerLine, QSize outSize)
        : image_(image), out_(outBits), outBytesPerLine_(outBytesPerLine), W_(image.width), H_(image.height),
          w_(outSize.width()), h_(outSize.height()), used_(static_cast<size_t>(W_ + 7) / 8),
          // The last byte's bits past the width are not the page's.
          tailMask_(static_cast<uchar>(0xff00u >> (W_ - 8 * static_cast<int>(used_ - 1)))),
          flip_(image.oneIsBlack ? 0x00 : 0xff), white_(flip_ ? ~uint64_t{0} : 0), words_((used_ - 1) / 8 * 8),
          xs_(static_cast<size_t>(w_) + 1), counts_(used_ + 1) // one word more: eight columns are read at once
    {
        for (int x = 0; x <= w_; ++x)
            xs_[static_cast<size_t>(x)] = static_cast<int>(static_cast<int64_t>(x) * W_ / w_);
        // 255 over each area's pixel count, in sixteenths of sixteen bits: no division per pixel.
        const int widest = (W_ + w_ - 1) / w_ + 1, tallest = (H_ + h_ - 1) / h_ + 1;
        share_.resize(static_cast<size_t>(widest * tallest) + 1);
        for (size_t n = 1; n < share_.size(); ++n)
            share_[n] = static_cast<uint32_t>((255u << 16) / n);
    }

    int Height() const { return h_; }
    int SourceStart(int oy) const { return static_cast<int>(static_cast<int64_t>(oy) * H_ / h_); }
    // The page's lines that output line oy is made of end before this one.
    int SourceEnd(int oy) const
    {
        return std::max(SourceStart(oy) + 1, static_cast<int>(static_cast<int64_t>(oy + 1) * H_ / h_));
    }

    void Line(int oy)
    {
        const int sy0 = SourceStart(oy), sy1 = SourceEnd(oy);
        std::fill(counts_.begin(), counts_.end(), 0);
        bool any = false;
        for (int sy = sy0; sy < sy1; ++sy) {
            // White counts nothing: eight white bytes at a time are passed over.
            const uchar *row = image_.Line(sy);
            size_t i = 0;
            for (; i < words_; i += 8) {
                uint64_t eight;
                std::memcpy(&eight, row + i, sizeof eight);
                if (eight == white_)
                    continue;
                any = true;
                for (size_t k = i; k < i + 8; ++k)
                    counts_[k] += kSpread[static_cast<uchar>(row[k] ^ flip_)];
            }
            for (; i + 1 < used_; ++i)
                if (const uchar b = static_cast<uchar>(row[i] ^ flip_)) {
                    any = true;
                    counts_[i] += kSpread[b];
                }
            if (const uchar last = static_cast<uchar>((row[used_ - 1] ^ flip_) & tailMask_)) {
                any = true;
                counts_[used_ - 1] += kSpread[last];
            }
        }
        auto *to = reinterpret_cast<QRgb *>(out_ + static_cast<qsizetype>(oy) * outBytesPerLine_);
        if (!any) {
            std::fill(to, to + w_, qRgb(255, 255, 255));
            return;
        }
        const auto *perColumn = reinterpret_cast<const uint8_t *>(counts_.data());
        for (int x = 0; x < w_; ++x) {
            const int a = xs_[static_cast<size_t>(x)], b = std::max(a + 1, xs_[static_cast<size_t>(x) + 1]);
            uint32_t black = 0;
            int from = a;
            for (; b - from > 8; from += 8)
                black += Sum(Counts(perColumn + from, 8));
            const uint64_t last = Counts(perColumn + from, b - from);
            if (black == 0 && last == 0) {
                to[x] = qRgb(255, 255, 255); // most of a line of text is white between its letters
                continue;
            }
            black += Sum(last);
            const uint32_t all = static_cast<uint32_t>((b - a) * (sy1 - sy0));
            const int grey = 255 - static_cast<int>(std::min<uint32_t>(255, (black * share_[all] + (1u << 15)) >> 16));
            to[x] = qRgb(grey, grey, grey);
        }
    }

private:
    const Bits image_;
    uchar *const out_;
    const qsizetype outBytesPerLine_;
    const int W_, H_, w_, h_;
    const size_t used_;
    const uchar tailMask_, flip_;
    const uint64_t white_;
    const size_t words_; // the bytes before the last, eight at a time
    std::vector<int> xs_;
    std::vector<uint32_t> share_;
    std::vector<uint64_t> counts_;
};

void AverageBands(const Bits &image, uchar *outBits, qsizetype outBytesPerLine, QSize outSize, int band, int bands,
                  const std::function<bool(int lines)> &await)
{
    Averager avg(image, outBits, outBytesPerLine, outSize);
    const int h = avg.Height();
    for (int chunk = band * kChunk; chunk < h; chunk += bands * kChunk)
        for (int oy = chunk, end = std::min(h, chunk + kChunk); oy < end; ++oy) {
            if (await && !await(avg.SourceEnd(oy)))
                return; // the page ended before these lines
            avg.Line(oy);
        }
}

// The bands of a whole page, on the pool's threads or, without them, on two of their own.
void RunBands(const Bits &image, QImage &out, BandPool *pool)
{
    uchar *to = out.bits(); // once: each band writes its own lines of it
    const qsizetype bpl = out.bytesPerLine();
    const QSize size = out.size();
    auto band = [=](int k) { AverageBands(image, to, bpl, size, k, BandPool::kBands, {}); };
    if (pool && pool->Start(band)) {
        pool->Wait();
        return;
    }
    std::thread other;
    try {
        other = std::thread(band, 1);
    } catch (const std::system_error &) {
        band(1); // no thread to be had: here
    }
    band(0);
    if (other.joinable())
        other.join();
}

// A page made smaller to scale s (below 1), the one way a reduced page is
// made: a page drawn from the worker's copy and one drawn without it show the
// same pixels. Null when there is nothing to reduce.
QImage ReducedCopy(const QImage &image, double s, BandPool *pool = nullptr)
{
    const QSize size = image.size() * s;
    if (image.isNull() || s >= 1.0 || size.isEmpty())
        return {};
    QImage out = ReducedImage(size);
    if (out.isNull())
        return {};
    const QList<QRgb> colours = image.colorTable();
    const bool bilevel = image.format() == QImage::Format_Mono && colours.size() == 2 && Averaged(image.size(), size) &&
                         (colours[0] | colours[1]) == 0xffffffffu && (colours[0] & colours[1]) == 0xff000000u;
    if (bilevel) {
        // A scanned page is mostly lines of text over white: the share of black in each area is
        // its grey, in two bands at once (a page is reduced while the one before it is shown).
        const bool oneIsBlack = qGray(colours[1]) < qGray(colours[0]);
        RunBands({image.constBits(), image.bytesPerLine(), image.width(), image.height(), oneIsBlack}, out, pool);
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

BandPool::BandPool()
{
    try {
        for (int k = 0; k < kBands; ++k)
            threads_.emplace_back([this, k] { Serve(k); });
    } catch (const std::system_error &) {
        // Fewer threads than bands are none: Start says so, and the pages are reduced as before.
        {
            std::lock_guard lk(m_);
            stop_ = true;
        }
        work_.notify_all();
        for (std::thread &t : threads_)
            t.join();
        threads_.clear();
    }
}

BandPool::~BandPool()
{
    {
        std::lock_guard lk(m_);
        stop_ = true;
    }
    work_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

bool BandPool::Start(std::function<void(int band)> band)
{
    if (threads_.size() != static_cast<size_t>(kBands))
        return false;
    {
        std::lock_guard lk(m_);
        job_ = std::move(band);
        running_ = kBands;
        ++round_;
    }
    work_.notify_all();
    return true;
}

void BandPool::Wait()
{
    std::unique_lock lk(m_);
    done_.wait(lk, [&] { return running_ == 0; });
}

void BandPool::Serve(int band)
{
    uint64_t done = 0;
    std::unique_lock lk(m_);
    for (;;) {
        work_.wait(lk, [&] { return stop_ || round_ != done; });
        if (stop_)
            return;
        done = round_;
        const std::function<void(int)> job = job_;
        lk.unlock();
        job(band);
        lk.lock();
        if (--running_ == 0)
            done_.notify_all();
    }
}

struct RowReducer::Seen {
    std::atomic<int> rows{0};
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;

    bool Await(int n)
    {
        if (rows.load(std::memory_order_acquire) >= n)
            return true;
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return ended || rows.load(std::memory_order_acquire) >= n; });
        return rows.load(std::memory_order_acquire) >= n;
    }
    void Tell(int n)
    {
        {
            std::lock_guard lk(m);
            rows.store(n, std::memory_order_release);
        }
        cv.notify_all();
    }
    void End()
    {
        {
            std::lock_guard lk(m);
            ended = true;
        }
        cv.notify_all();
    }
};

RowReducer::RowReducer(BandPool &pool, QSize area, const ViewSettings &view) : pool_(pool), area_(area), view_(view) {}

RowReducer::~RowReducer()
{
    End();
}

void RowReducer::Rows(const uchar *bits, qsizetype bytesPerLine, QSize size, int rows)
{
    if (ended_)
        return;
    if (!started_) {
        started_ = true; // the first rows decide: the bands start once, or never for this page
        const double s = Scale(size, area_, view_);
        const QSize outSize = size * s;
        if (!bits || s >= 1.0 || !Averaged(size, outSize))
            return;
        out_ = ReducedImage(outSize);
        if (out_.isNull())
            return;
        const Bits page{bits, bytesPerLine, size.width(), size.height(), true};
        auto seen = std::make_shared<Seen>();
        uchar *to = out_.bits();
        const qsizetype bpl = out_.bytesPerLine();
        if (!pool_.Start([=](int k) {
                AverageBands(page, to, bpl, outSize, k, BandPool::kBands, [&seen](int n) { return seen->Await(n); });
            })) {
            out_ = {};
            return;
        }
        seen_ = std::move(seen);
        size_ = size;
    }
    if (seen_ && size == size_)
        seen_->Tell(std::min(rows, size.height()));
}

void RowReducer::End()
{
    if (ended_)
        return;
    ended_ = true;
    if (seen_) {
        seen_->End();
        pool_.Wait();
    }
}

QImage RowReducer::Take(const QImage &page)
{
    End();
    // Only the very page Reduce would average: bilevel, 1 black, every row told.
    const QList<QRgb> colours = page.colorTable();
    const int told = seen_ ? seen_->rows.load() : 0;
    if (told != size_.height() || size_.isEmpty() || page.size() != size_ || page.format() != QImage::Format_Mono ||
        colours.size() != 2 || colours[0] != qRgb(255, 255, 255) || colours[1] != qRgb(0, 0, 0))
        return {};
    return std::exchange(out_, QImage());
}

void Reduce(Decoded &page, QSize area, const ViewSettings &view, BandPool *pool)
{
    page.reduced = {};
    if (page.image.isNull())
        return;
    page.reduced = ReducedCopy(page.image, Scale(page.image.size(), area, view), pool);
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
