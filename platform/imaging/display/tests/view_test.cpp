/*
 * The page area's picture: fit, zoom and turn change what is drawn and where,
 * annotations land on the page, a placeholder names its reason; image bytes
 * decode within the limits, and damaged or oversized ones become reasons.
 */
#include "pages.h"
#include "view.h"

#include "kqz/win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

using namespace kqz::display;
using testpages::Encoded;
using testpages::PageImage;

// Text drawing needs the window layer's application: started once for these cases.
class DisplayView : public testing::Test {
protected:
    static void SetUpTestSuite() { WinReleasePS(WinGetScreenPS(HWND_DESKTOP)); }
};

uint32_t Crc32(const unsigned char *p, size_t n)
{
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A small PNG whose header says it is w x h pixels (its header's check sum made right).
std::string PngClaiming(uint32_t w, uint32_t h)
{
    std::string png = Encoded(PageImage(1, QSize(8, 8)));
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(16, w); // the header chunk: length at 8, type at 12, width at 16, height at 20, CRC at 29
    put(20, h);
    put(29, Crc32(reinterpret_cast<const unsigned char *>(png.data()) + 12, 17));
    return png;
}

ViewSettings V(Fit fit, int zoom, int rotation)
{
    ViewSettings v;
    v.fit = fit;
    v.zoom = zoom;
    v.rotation = rotation;
    return v;
}

long Count(const QImage &img, QRgb colour)
{
    long n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) | 0xff000000u) == (colour | 0xff000000u);
    return n;
}

TEST_F(DisplayView, ScalesFollowTheFitModeZoomAndTurn)
{
    const QSize page(1000, 2000), area(508, 508); // 500 x 500 inside the margins
    struct Case {
        ViewSettings view;
        double scale;
    };
    const Case cases[] = {
        {V(Fit::Page, 100, 0), 0.25},   {V(Fit::Width, 100, 0), 0.5},
        {V(Fit::Zoom, 200, 0), 0.5},    {V(Fit::Page, 100, 90), 0.25},
        {V(Fit::Width, 100, 90), 0.25}, {V(Fit::Zoom, 5, 0), 0.025}, // below the least zoom
        {V(Fit::Zoom, 5000, 0), 2.0},                                // above the most
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.view.fit) << " " << c.view.zoom << " " << c.view.rotation);
        EXPECT_NEAR(Scale(page, area, c.view), c.scale, 1e-9);
    }
    EXPECT_EQ(ZoomOf(page, area, V(Fit::Width, 100, 0)), 200) << "fit to width is twice the whole page here";
    // Scrolling stays within what the page leaves: none when it fits, its overhang when zoomed.
    ViewSettings far = V(Fit::Zoom, 400, 0);
    far.scroll = QPoint(5000, -20);
    EXPECT_EQ(ClampScroll(page, area, far), QPoint(500, 0)) << "shown 1000 x 2000 in 500 x 500";
    far.scroll = QPoint(-3, 5000);
    EXPECT_EQ(ClampScroll(page, area, far), QPoint(0, 1500));
    far.fit = Fit::Page;
    EXPECT_EQ(ClampScroll(page, area, far), QPoint(0, 0));
}

TEST_F(DisplayView, EachSettingDrawsAnotherPicture)
{
    const QImage page = PageImage(3);
    const QSize area(300, 300);
    const ViewSettings settings[] = {
        V(Fit::Page, 100, 0),  V(Fit::Width, 100, 0),  V(Fit::Zoom, 250, 0),
        V(Fit::Page, 100, 90), V(Fit::Page, 100, 180), V(Fit::Page, 100, 270),
    };
    std::vector<QImage> pictures;
    for (const ViewSettings &v : settings)
        pictures.push_back(Render(&page, {}, {}, area, v));
    for (size_t i = 0; i < pictures.size(); ++i)
        for (size_t j = i + 1; j < pictures.size(); ++j)
            EXPECT_NE(pictures[i], pictures[j]) << i << " and " << j << " look the same";
    // Turned a quarter, a tall page shows wider than high: more of its width is white.
    auto whiteRows = [](const QImage &img) {
        int rows = 0;
        for (int y = 0; y < img.height(); ++y)
            rows += img.pixel(img.width() / 2, y) == qRgb(255, 255, 255);
        return rows;
    };
    EXPECT_LT(whiteRows(pictures[3]), whiteRows(pictures[0]));
}

// A page reduced ahead for an area and view draws as the page itself does there, and is left
// aside when the page shows at another scale; a page shown at or above its size is not reduced.
TEST_F(DisplayView, AReducedPageDrawsAsThePageAndOnlyAtItsOwnScale)
{
    const QImage page = PageImage(3);
    const QSize area(300, 300);
    // Pixels of a and b far apart (either half of the grey scale).
    auto apart = [](const QImage &a, const QImage &b) {
        long n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 128;
        return n;
    };
    const ViewSettings settings[] = {V(Fit::Page, 100, 0), V(Fit::Width, 100, 0), V(Fit::Page, 100, 90),
                                     V(Fit::Zoom, 150, 270)};
    for (const ViewSettings &v : settings) {
        SCOPED_TRACE(testing::Message() << "fit " << int(v.fit) << ", zoom " << v.zoom << ", turn " << v.rotation);
        Decoded d{page, {}};
        Reduce(d, area, v);
        ASSERT_FALSE(d.reduced.isNull());
        EXPECT_LT(d.reduced.width(), page.width());
        const QImage direct = Render(&page, {}, {}, area, v), through = Render(&page, {}, {}, area, v, &d.reduced);
        ASSERT_EQ(through.size(), direct.size());
        EXPECT_LT(apart(direct, through), direct.width() * direct.height() / 200);
    }

    Decoded fitted{page, {}};
    Reduce(fitted, area, V(Fit::Page, 100, 0));
    const ViewSettings other[] = {V(Fit::Width, 100, 0), V(Fit::Zoom, 200, 0), V(Fit::Zoom, 50, 90)};
    for (const ViewSettings &v : other)
        EXPECT_TRUE(Render(&page, {}, {}, area, v, &fitted.reduced) == Render(&page, {}, {}, area, v))
            << "reduced for another scale";

    Decoded large{page, {}}, none{};
    Reduce(large, area, V(Fit::Zoom, 800, 0));
    EXPECT_TRUE(large.reduced.isNull()) << "shown larger than it is";
    Reduce(none, area, {});
    EXPECT_TRUE(none.reduced.isNull());
}

// A scanned bilevel page made smaller: each pixel is the share of black in the page's pixels
// it stands for, whichever bit value the page calls black, and the row padding past the width
// (which a decoder may leave set) is no part of the page.
TEST_F(DisplayView, ABilevelPageReducesToTheShareOfBlackInEachArea)
{
    const int W = 404, H = 400; // 404: the last byte of a row holds padding
    enum Pattern { White, Black, Columns, LeftHalf };
    struct Case {
        Pattern pattern;
        bool zeroIsBlack;
        int left, middle, right; // greys expected near the left edge, middle and right edge
    };
    const Case cases[] = {
        {White, false, 255, 255, 255},  {Black, false, 0, 0, 0},      {Columns, false, 128, 128, 128},
        {LeftHalf, false, 0, 255, 255}, {White, true, 255, 255, 255}, {LeftHalf, true, 0, 255, 255},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << (c.zeroIsBlack ? ", 0 is black" : ""));
        QImage page(W, H, QImage::Format_Mono);
        const uint black = c.zeroIsBlack ? 0 : 1;
        page.setColorTable(c.zeroIsBlack ? QList<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}
                                         : QList<QRgb>{qRgb(255, 255, 255), qRgb(0, 0, 0)});
        // Every bit set to the padding's worst: black, so that only the page's own bits count.
        for (int y = 0; y < H; ++y)
            std::memset(page.scanLine(y), c.zeroIsBlack ? 0x00 : 0xff, static_cast<size_t>(page.bytesPerLine()));
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool set =
                    c.pattern == Black || (c.pattern == Columns && x % 2 == 0) || (c.pattern == LeftHalf && x < W / 2);
                page.setPixel(x, y, set ? black : 1 - black);
            }
        Decoded d{page, {}};
        const QSize area(101 + 2 * kMargin, 200); // a quarter of the page's width
        Reduce(d, area, V(Fit::Width, 100, 0));
        ASSERT_EQ(d.reduced.width(), 101);
        const int y = d.reduced.height() / 2;
        EXPECT_NEAR(qGray(d.reduced.pixel(2, y)), c.left, 2);
        EXPECT_NEAR(qGray(d.reduced.pixel(70, y)), c.middle, 2);
        EXPECT_NEAR(qGray(d.reduced.pixel(100, y)), c.right, 2) << "the last pixel, next to the padding";
        EXPECT_NEAR(qGray(d.reduced.pixel(2, 0)), c.left, 2) << "the first row";
        EXPECT_NEAR(qGray(d.reduced.pixel(100, d.reduced.height() - 1)), c.right, 2) << "the last row";
    }
}

// A speckled bilevel page, 1 black, its padding bits set (they must not count).
QImage Speckled(int w, int h, unsigned seed)
{
    QImage page(w, h, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < h; ++y)
        std::memset(page.scanLine(y), 0xff, static_cast<size_t>(page.bytesPerLine()));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            // Blank lines and runs of white, as on a scanned page, and dense areas.
            const bool ink = (y / 7) % 3 != 0 && ((seed >> 16) % 5 < static_cast<unsigned>(x % 5));
            page.setPixel(x, y, ink ? 1 : 0);
        }
    return page;
}

TEST_F(DisplayView, EachReducedPixelIsTheShareOfBlackInItsArea)
{
    // Areas of fewer and of more than eight columns, and widths that end inside a byte.
    const struct {
        int w, h, shownWidth;
    } cases[] = {{404, 300, 101}, {403, 300, 57}, {1000, 120, 97}, {64, 64, 63}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " wide, shown " << c.shownWidth);
        const QImage page = Speckled(c.w, c.h, static_cast<unsigned>(c.w));
        Decoded d{page, {}};
        Reduce(d, QSize(c.shownWidth + 2 * kMargin, 2000), V(Fit::Width, 100, 0));
        ASSERT_EQ(d.reduced.width(), c.shownWidth);
        const int rw = d.reduced.width(), rh = d.reduced.height();
        int worst = 0;
        for (int oy = 0; oy < rh; ++oy)
            for (int ox = 0; ox < rw; ++ox) {
                const int x0 = ox * c.w / rw, x1 = std::max(x0 + 1, (ox + 1) * c.w / rw);
                const int y0 = oy * c.h / rh, y1 = std::max(y0 + 1, (oy + 1) * c.h / rh);
                int black = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x)
                        black += page.pixelIndex(x, y);
                const int expected = 255 - (255 * black + (x1 - x0) * (y1 - y0) / 2) / ((x1 - x0) * (y1 - y0));
                worst = std::max(worst, std::abs(qGray(d.reduced.pixel(ox, oy)) - expected));
            }
        EXPECT_LE(worst, 1);
    }
}

// Rows told in uneven groups, as a decode tells them.
void Tell(RowReducer &r, const QImage &page, std::initializer_list<int> rows)
{
    for (int n : rows)
        r.Rows(page.constBits(), page.bytesPerLine(), page.size(), n);
}

TEST_F(DisplayView, APageReducedAsItsRowsComeIsThePageReducedWhole)
{
    BandPool pool;
    const QSize area(101 + 2 * kMargin, 200);
    const ViewSettings view = V(Fit::Width, 100, 0);
    const QImage page = Speckled(404, 300, 7);
    Decoded whole{page, {}};
    Reduce(whole, area, view, &pool);
    ASSERT_FALSE(whole.reduced.isNull());
    for (int round = 0; round < 3; ++round) { // the pool serves one page after another
        RowReducer r(pool, area, view);
        Tell(r, page, {1, 64, 65, 200, 300});
        r.End();
        EXPECT_EQ(r.Take(page), whole.reduced) << round;
    }
    {
        RowReducer r(pool, area, view);
        Tell(r, page, {64, 128});
        r.End(); // the decode failed after these rows
        EXPECT_TRUE(r.Take(page).isNull()) << "a page whose rows did not all come";
    }
    {
        RowReducer r(pool, area, view);
        Tell(r, page, {300});
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        EXPECT_TRUE(r.Take(grey).isNull()) << "another page than the rows'";
    }
    {
        RowReducer r(pool, QSize(900, 900), view);
        Tell(r, page, {300});
        EXPECT_TRUE(r.Take(page).isNull()) << "a page shown at its size or larger is not reduced";
    }
    // Left without End or Take, the bands still finish before the reducer goes.
    {
        RowReducer r(pool, area, view);
        Tell(r, page, {10});
    }
    Reduce(whole, area, view); // without a pool: threads of its own, the same pixels
    Decoded again{page, {}};
    Reduce(again, area, view, &pool);
    EXPECT_EQ(again.reduced, whole.reduced);
}

TEST_F(DisplayView, AnnotationsAreDrawnOverThePageWhereTheyLie)
{
    const QImage page = PageImage(1);
    const std::vector<Annotation> notes = {
        {Annotation::Kind::Note, QRect(200, 400, 150, 100), Qt::yellow, "checked"},
    };
    const QSize area(408, 568); // the page at its own size
    const QImage plain = Render(&page, {}, {}, area, {});
    const QImage noted = Render(&page, notes, {}, area, {});
    EXPECT_EQ(Count(plain, qRgb(255, 255, 0)), 0);
    EXPECT_GT(Count(noted, qRgb(255, 255, 0)), 100 * 60) << "the note's area is filled";
    EXPECT_EQ(noted.pixel(4 + 260, 4 + 430), qRgb(255, 255, 0)) << "the note is where its page position says";
    // Turned, the note turns with the page.
    const QImage turned = Render(&page, notes, {}, area, V(Fit::Page, 100, 180));
    EXPECT_NE(turned.pixel(4 + 260, 4 + 430) | 0xff000000u, qRgb(255, 255, 0));
}

TEST_F(DisplayView, APlaceholderPageShowsItsReason)
{
    const QImage a = Render(nullptr, {}, "The page is damaged and cannot be shown.", QSize(300, 400), {});
    const QImage b = Render(nullptr, {}, "This part cannot be shown here (content class 43).", QSize(300, 400), {});
    EXPECT_GT(Count(a, QColor(Qt::lightGray).rgb()), 300 * 300 / 2) << "a sheet of its own colour";
    long dark = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            dark += qGray(a.pixel(x, y)) < 96;
    EXPECT_GT(dark, 20) << "with text on it";
    EXPECT_NE(a, b) << "the reason is drawn";
}

TEST_F(DisplayView, TheInformationLineFillsItsFields)
{
    Place p;
    p.pageInDoc = 2, p.pagesInDoc = 3, p.doc = 1, p.docs = 4, p.page = 2, p.pages = 12;
    const std::pair<const char *, const char *> cases[] = {
        {"Page %2PageInDoc. of %2NumPageInDoc. of Document %2DocInWs.", "Page  2 of  3 of Document  1"},
        {"%PageInWs./%NumPageInWs. (%NumDocInWs. documents)", "2/12 (4 documents)"},
        {"%3PageInWs.", "  2"},
        {"100% %Unknown. %2PageInDoc", "100% %Unknown. %2PageInDoc"}, // not fields: kept
        {"%", "%"},
        {"", ""},
    };
    for (const auto &[templ, want] : cases)
        EXPECT_EQ(InformationLine(templ, p), want) << templ;
}

TEST_F(DisplayView, ImageBytesDecodeWithinTheLimits)
{
    const std::string png = Encoded(PageImage(2)), jpg = Encoded(PageImage(2), "JPG"),
                      bmp = Encoded(PageImage(2), "BMP");
    const std::string huge = PngClaiming(30000, 30000), wide = PngClaiming(20000, 10);
    struct Case {
        const char *name;
        std::string bytes;
        bool shows;
        const char *reasonHas;
    };
    const Case cases[] = {
        {"png", png, true, ""},
        {"jpeg", jpg, true, ""},
        {"bmp", bmp, true, ""},
        {"truncated png", png.substr(0, png.size() / 2), false, "damaged"},
        {"not an image", std::string(200, 'x'), false, "not an image"},
        {"empty", std::string(), false, "not an image"},
        {"too large", huge, false, "too large"},
        {"too wide", wide, false, "too large"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = DecodeImageBytes(c.bytes);
        EXPECT_EQ(!d.image.isNull(), c.shows);
        if (c.shows)
            EXPECT_EQ(d.image.size(), QSize(400, 560));
        else
            EXPECT_TRUE(d.reason.contains(c.reasonHas)) << d.reason.toStdString();
    }
}

} // namespace
