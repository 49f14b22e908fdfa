/*
 * What the page area shows: a page fitted, zoomed and turned, its annotations
 * over it, or a placeholder page naming why there is nothing to show; and how
 * that picture reaches a window of the window layer.
 */
#ifndef KQZ_DISPLAY_VIEW_H
#define KQZ_DISPLAY_VIEW_H

#include "source.h"

#include "kqz/win_base.h"

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QTransform>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kqz::display {

enum class Fit { Width, Page, Zoom };

struct ViewSettings {
    Fit fit = Fit::Page;
    int zoom = 100;   // percent of the fitted-to-page size, for Fit::Zoom
    int rotation = 0; // 0, 90, 180, 270 (clockwise)
    QPoint scroll;    // how far the page is moved left and up, in the area's pixels
};

constexpr int kZoomMin = 10, kZoomMax = 800, kZoomStep = 125; // step: percent of the last zoom
constexpr int kMargin = 4;                                    // pixels around the page

// The scale (area pixels per page pixel) at which a page of pageSize shows in area.
double Scale(QSize pageSize, QSize area, const ViewSettings &view);
// The scroll kept within what the page leaves to scroll in area (0 when it fits).
QPoint ClampScroll(QSize pageSize, QSize area, const ViewSettings &view);
// The zoom percent equal to what is shown now (for a zoom step from a fitted page).
int ZoomOf(QSize pageSize, QSize area, const ViewSettings &view);

// Where a page's pixels go in the page area (Qt's downward coordinates).
QTransform PageTransform(QSize pageSize, QSize area, const ViewSettings &view);

// The page area's picture: the page drawn, or (page null) a placeholder saying `reason`. A
// reduced form of the page (Reduce) is drawn instead of the page when it has the size shown.
QImage Render(const QImage *page, const std::vector<Annotation> &notes, const QString &reason, QSize area,
              const ViewSettings &view, const QImage *reduced = nullptr);
// Threads that make bilevel pages smaller, one band each, kept for the pages of one display
// so that no page waits for a thread to start; ended with their owner.
class BandPool {
public:
    static constexpr int kBands = 2;
    BandPool();
    ~BandPool();
    BandPool(const BandPool &) = delete;
    BandPool &operator=(const BandPool &) = delete;

    // Runs band(0) to band(kBands - 1), one on each thread, at once: false (nothing runs)
    // when the threads could not be had. One run at a time: Wait before the next.
    bool Start(std::function<void(int band)> band);
    void Wait(); // until the bands started last have returned

private:
    void Serve(int band);

    std::mutex m_;
    std::condition_variable work_, done_;
    std::function<void(int)> job_;
    uint64_t round_ = 0;
    int running_ = 0;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The page's reduced form for area and view, when it shows smaller than it is (else none);
// a bilevel page's bands on the pool's threads when one is given.
void Reduce(Decoded &page, QSize area, const ViewSettings &view, BandPool *pool = nullptr);

// A bilevel page made smaller for area and view while it is decoded: the rows told go to the
// pool's bands as they come, so that the page is reduced when its last row is. What it makes
// is what Reduce makes of the whole page.
class RowReducer final : public PageRows {
public:
    RowReducer(BandPool &pool, QSize area, const ViewSettings &view);
    ~RowReducer() override;
    RowReducer(const RowReducer &) = delete;
    RowReducer &operator=(const RowReducer &) = delete;

    void Rows(const uchar *bits, qsizetype bytesPerLine, QSize size, int rows) override;
    void End() override;
    // The reduced form of page, when it is the page whose rows all came (else null).
    QImage Take(const QImage &page);

private:
    struct Seen; // the rows told, for the bands that wait for them

    BandPool &pool_;
    const QSize area_;
    const ViewSettings view_;
    bool started_ = false, ended_ = false;
    QSize size_;
    QImage out_;
    std::shared_ptr<Seen> seen_;
};

// A picture handed to the window layer whole, as one of its bitmaps, given back when it goes:
// made once, it is drawn by each paint that shows the same picture.
class PictureBitmap {
public:
    PictureBitmap() = default;
    explicit PictureBitmap(QImage picture); // empty when the layer takes no bitmap that large
    ~PictureBitmap();
    PictureBitmap(PictureBitmap &&other) noexcept;
    PictureBitmap &operator=(PictureBitmap &&other) noexcept;
    PictureBitmap(const PictureBitmap &) = delete;
    PictureBitmap &operator=(const PictureBitmap &) = delete;

    explicit operator bool() const { return hbm_ != 0; }
    // Draws it into a presentation space with its lower-left corner at the space's.
    bool Paint(HPS hps) const;

private:
    HBITMAP hbm_ = 0;
};

} // namespace kqz::display

#endif
