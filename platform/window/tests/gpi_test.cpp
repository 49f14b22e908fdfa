/*
 * Bitmaps made from pixels in memory and drawn into a presentation space: where each
 * pixel lands in the system's upward coordinates, what is left out at the edges, and the
 * headers, data and handles that are refused.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>
#include <vector>

#include "kqz/win.h"
#include "services.h"

namespace {

constexpr int kSpace = 20; // the presentation space's side
constexpr QRgb kPaper = 0xff102030u;

// Three by two pixels, the bottom row first, as the bitmap's data lays them out.
const QRgb kPixels[2][3] = {
    {0xffff0000u, 0xff00ff00u, 0xff0000ffu}, // bottom
    {0xff808080u, 0xffffffffu, 0xff123456u}, // top
};

BITMAPINFOHEADER2 Header(ULONG cx, ULONG cy, USHORT bits)
{
    return BITMAPINFOHEADER2{sizeof(BITMAPINFOHEADER2), cx, cy, 1, bits};
}

// kPixels in the system's layout: rows padded to 4 bytes, blue, green, red (and a byte).
std::vector<uint8_t> Data(USHORT bits)
{
    const size_t per = bits / 8u, stride = (3 * per + 3) / 4 * 4;
    std::vector<uint8_t> out(2 * stride, 0xEE); // the padding holds no pixel
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 3; ++x) {
            uint8_t *p = out.data() + row * stride + x * per;
            const QRgb c = kPixels[row][x];
            p[0] = static_cast<uint8_t>(qBlue(c));
            p[1] = static_cast<uint8_t>(qGreen(c));
            p[2] = static_cast<uint8_t>(qRed(c));
            if (per == 4)
                p[3] = 0; // not used: the pixel is opaque all the same
        }
    return out;
}

// The space drawn into: kSpace square, filled with kPaper, read back after the drawing.
struct Space {
    QImage image{kSpace, kSpace, QImage::Format_ARGB32_Premultiplied};
    HPS hps = 0;
    Space()
    {
        image.fill(kPaper);
        hps = kqz::win::OpenDevicePS(std::make_unique<QPainter>(&image), kSpace);
    }
    ~Space() { kqz::win::CloseDevicePS(hps); }
    // The pixel at (x, y) of the system's coordinates (origin lower left), after the drawing.
    QRgb At(int x, int y)
    {
        if (QPainter *p = kqz::win::DevicePainter(hps); p->isActive())
            p->end();
        return image.pixel(x, kSpace - 1 - y);
    }
};

TEST(GpiBitmaps, PixelsLandWhereTheSystemsCoordinatesPutThemAndTheEdgesClip)
{
    const struct {
        USHORT bits;
        POINTL at;
    } cases[] = {
        {24, {5, 7}},                   // inside
        {32, {5, 7}},                   // the other layout
        {24, {-1, -1}},                 // over the lower-left corner: only the top right pixels show
        {32, {kSpace - 2, kSpace - 1}}, // over the upper-right corner: only the bottom left show
        {24, {kSpace + 3, kSpace + 3}}, // wholly outside
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits at " << c.at.x << "," << c.at.y);
        const auto data = Data(c.bits);
        const BITMAPINFOHEADER2 h = Header(3, 2, c.bits);
        const HBITMAP hbm = GpiCreateBitmap(0, &h, CBM_INIT, data.data(), &h);
        ASSERT_NE(hbm, 0u);
        Space s;
        EXPECT_TRUE(WinDrawBitmap(s.hps, hbm, nullptr, &c.at, 0, 0, DBM_NORMAL));
        for (int y = 0; y < kSpace; ++y)
            for (int x = 0; x < kSpace; ++x) {
                const int bx = x - c.at.x, by = y - c.at.y;
                const bool inside = bx >= 0 && bx < 3 && by >= 0 && by < 2;
                ASSERT_EQ(s.At(x, y), inside ? kPixels[by][bx] : kPaper) << x << "," << y;
            }
        EXPECT_TRUE(GpiDeleteBitMap(hbm));
    }
}

TEST(GpiBitmaps, BadHeadersDataAndHandlesAreRefused)
{
    const auto data = Data(24);
    const BITMAPINFOHEADER2 good = Header(3, 2, 24);
    BITMAPINFOHEADER2 shortFix = good, twoPlanes = good;
    shortFix.cbFix -= 2;
    twoPlanes.cPlanes = 2;
    const BITMAPINFOHEADER2 eightBits = Header(3, 2, 8), noWidth = Header(0, 2, 24), noHeight = Header(3, 0, 24),
                            tooWide = Header(BITMAP_EXTENT_MAX + 1, 1, 24), otherSize = Header(3, 1, 24);
    const struct {
        const char *what;
        const BITMAPINFOHEADER2 *bitmap;
        const void *bits;
        const BITMAPINFO2 *info;
    } refused[] = {
        {"no header", nullptr, data.data(), &good},     {"header of another size", &shortFix, data.data(), &good},
        {"two planes", &twoPlanes, data.data(), &good}, {"8 bits a pixel", &eightBits, data.data(), &eightBits},
        {"no width", &noWidth, data.data(), &noWidth},  {"no height", &noHeight, data.data(), &noHeight},
        {"too wide", &tooWide, data.data(), &tooWide},  {"no data", &good, nullptr, &good},
        {"no info table", &good, data.data(), nullptr}, {"data of another size", &good, data.data(), &otherSize},
    };
    for (const auto &r : refused)
        EXPECT_EQ(GpiCreateBitmap(0, r.bitmap, CBM_INIT, r.bits, r.info), 0u) << r.what;

    // Without data the bitmap is made white.
    const HBITMAP blank = GpiCreateBitmap(0, &good, 0, nullptr, nullptr);
    ASSERT_NE(blank, 0u);
    {
        Space s;
        const POINTL at{0, 0};
        EXPECT_TRUE(WinDrawBitmap(s.hps, blank, nullptr, &at, 0, 0, DBM_NORMAL));
        EXPECT_EQ(s.At(2, 1), 0xffffffffu);
        EXPECT_EQ(s.At(3, 0), kPaper);
    }

    // A handle given back, or never given, draws nothing; so does a space that is gone.
    const HBITMAP hbm = GpiCreateBitmap(0, &good, CBM_INIT, data.data(), &good);
    ASSERT_NE(hbm, 0u);
    const POINTL at{0, 0};
    HPS gone = 0;
    {
        Space s;
        gone = s.hps;
        EXPECT_FALSE(WinDrawBitmap(s.hps, hbm, nullptr, nullptr, 0, 0, DBM_NORMAL)) << "no point";
        EXPECT_TRUE(GpiDeleteBitMap(blank));
        EXPECT_FALSE(GpiDeleteBitMap(blank));
        EXPECT_FALSE(WinDrawBitmap(s.hps, blank, nullptr, &at, 0, 0, DBM_NORMAL));
        EXPECT_FALSE(WinDrawBitmap(s.hps, 0, nullptr, &at, 0, 0, DBM_NORMAL));
        EXPECT_EQ(s.At(0, 0), kPaper);
    }
    EXPECT_FALSE(WinDrawBitmap(gone, hbm, nullptr, &at, 0, 0, DBM_NORMAL));
    EXPECT_TRUE(GpiDeleteBitMap(hbm));
}

} // namespace
