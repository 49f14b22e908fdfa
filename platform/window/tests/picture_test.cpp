/*
 * What windows show, read back through the test driver as pixels: the icon a
 * frame or dialog was given, and a client painted with bitmaps (one drawn
 * first over the whole window becomes its pixels; what is drawn after it
 * changes the window, never the bitmap; one that covers part of the window
 * leaves the rest as the window showed it).
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "modulefixture.h"

namespace {

constexpr ULONG kFirstIcon = 20, kSecondIcon = 21; // test.xpm and icon2.xpm of the module
constexpr ULONG kDialog = 400;                     // of every control: no class of the test's own

class Pictures : public kqz::wtest::ModuleWindows {
protected:
    void SetUp() override
    {
        ModuleWindows::SetUp();
        png = root + "/LOG/grab.png";
    }
    // The icon window h shows, through the driver; a null image with *rc otherwise.
    QImage Icon(HWND h, APIRET *rc = nullptr)
    {
        unlink(png.c_str());
        APIRET r = WinDrvGrabIcon(h, png.c_str());
        if (rc)
            *rc = r;
        return r == NO_ERROR ? QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_ARGB32) : QImage();
    }
    QImage Shown(HWND h)
    {
        unlink(png.c_str());
        EXPECT_EQ(WinDrvGrab(h, png.c_str()), NO_ERROR);
        return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    }
    std::string png;
};

QImage Source(const char *file)
{
    return QImage(QString(KQZ_WT_SOURCE "/") + file).convertToFormat(QImage::Format_ARGB32);
}

// The first pixel at which two pictures differ ("" when they are the same).
std::string Difference(const QImage &got, const QImage &want)
{
    if (got.size() != want.size())
        return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height()) + ", wanted " +
               std::to_string(want.width()) + "x" + std::to_string(want.height());
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y)) {
                char at[96];
                std::snprintf(at, sizeof at, "at %d,%d (from the top): %08x, wanted %08x", x, y, got.pixel(x, y),
                              want.pixel(x, y));
                return at;
            }
    return {};
}

// A frame's icon comes from its resources (FCF_ICON) before it is shown, WM_SETICON replaces
// it with a picture the frame keeps after the pointer is gone, and takes it away; a dialog
// takes an icon too. Pointers that are none, and windows that are no frame, change nothing.
TEST_F(Pictures, FramesAndDialogsShowTheIconTheyWereGiven)
{
    const QImage first = Source("test.xpm"), second = Source("icon2.xpm");
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    ASSERT_EQ(qAlpha(second.pixel(1, 1)), 0) << "the second picture has a pixel that shows nothing";

    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_ICON;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, nullptr, "Icon", 0, hmod, kFirstIcon, nullptr);
    ASSERT_NE(frame, 0u);
    WinShowWindow(frame, TRUE);
    EXPECT_EQ(Difference(Icon(frame), first), "");

    HPOINTER p = WinLoadPointer(HWND_DESKTOP, hmod, kSecondIcon);
    ASSERT_NE(p, 0u);
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(frame, WM_SETICON, MPFROMLONG(p), MPVOID)));
    EXPECT_TRUE(WinDestroyPointer(p));
    EXPECT_EQ(Difference(Icon(frame), second), "") << "kept after its pointer went";
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(frame, WM_SETICON, MPFROMLONG(p), MPVOID))) << "a pointer that is gone";
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(frame, WM_SETICON, MPFROMLONG(0x7777u), MPVOID))) << "one that never was";
    EXPECT_EQ(Difference(Icon(frame), second), "");

    EXPECT_TRUE(LONGFROMMR(WinSendMsg(frame, WM_SETICON, MPVOID, MPVOID)));
    APIRET rc = NO_ERROR;
    Icon(frame, &rc);
    EXPECT_EQ(rc, WDRV_INVALID) << "no icon any more";
    EXPECT_TRUE(LONGFROMMR(
        WinSendMsg(frame, WM_SETICON, MPFROMLONG(WinQuerySysPointer(HWND_DESKTOP, SPTR_ICONERROR, FALSE)), MPVOID)));
    EXPECT_FALSE(Icon(frame).isNull()) << "a system pointer's picture";

    HWND dlg = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, WinDefDlgProc, hmod, kDialog, nullptr);
    ASSERT_NE(dlg, 0u);
    WinShowWindow(dlg, TRUE);
    Icon(dlg, &rc);
    EXPECT_EQ(rc, WDRV_INVALID) << "a dialog has none of its own";
    p = WinLoadPointer(HWND_DESKTOP, hmod, kFirstIcon);
    EXPECT_TRUE(LONGFROMMR(WinSendMsg(dlg, WM_SETICON, MPFROMLONG(p), MPVOID)));
    EXPECT_EQ(Difference(Icon(dlg), first), "");
    HWND button = WinWindowFromID(dlg, DID_OK);
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(LONGFROMMR(WinSendMsg(button, WM_SETICON, MPFROMLONG(p), MPVOID))) << "a button is no frame";
    WinDestroyPointer(p);
    WinDestroyWindow(dlg);

    flags = FCF_TITLEBAR;
    HWND plain = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Plain", 0, hmod, kFirstIcon, nullptr);
    Icon(plain, &rc);
    EXPECT_EQ(rc, WDRV_INVALID) << "no icon without FCF_ICON";
    WinDestroyWindow(plain);
    WinDestroyWindow(frame);
    Icon(frame, &rc);
    EXPECT_EQ(rc, WDRV_NOT_FOUND);
}

// Pointers are read from their image files: XPM text with comments among its strings (and
// quotes in the comments), another kind of image; XPM text that is no whole image loads no
// pointer rather than a picture read past its end.
TEST_F(Pictures, PointersAreReadFromTheirImagesAndRefusedWhenNotWhole)
{
    struct Case {
        ULONG id;
        const char *picture; // the file of the picture it shows; null: no pointer
        const char *what;
    };
    const Case cases[] = {
        {22, "test.xpm", "comments among the strings"},
        {23, "twobytwo.png", "a PNG"},
        {24, nullptr, "fewer rows than its header says"},
        {25, nullptr, "a row narrower than the picture"},
        {26, nullptr, "a header that is no number"},
        {27, nullptr, "a string that does not end"},
        {28, nullptr, "no such resource"},
    };
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, nullptr, "Pointers", 0, hmod, 0, nullptr);
    ASSERT_NE(frame, 0u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const HPOINTER p = WinLoadPointer(HWND_DESKTOP, hmod, c.id);
        if (!c.picture) {
            EXPECT_EQ(p, 0u);
            continue;
        }
        ASSERT_NE(p, 0u);
        const QImage want = Source(c.picture);
        ASSERT_FALSE(want.isNull());
        EXPECT_TRUE(LONGFROMMR(WinSendMsg(frame, WM_SETICON, MPFROMLONG(p), MPVOID)));
        EXPECT_EQ(Difference(Icon(frame), want), "");
        EXPECT_TRUE(WinDestroyPointer(p));
    }
    WinDestroyWindow(frame);
}

// ---- painting with bitmaps

struct Scene {
    HBITMAP bitmap = 0;
    POINTL at{0, 0};
    bool boxAfter = false; // a red box over (10, 10) to (29, 19), after the bitmap
};
std::mutex sceneLock;
Scene scene;
std::atomic<int> paints{0};

constexpr RECTL kBox{10, 10, 29, 19}; // inclusive, the system's coordinates

MRESULT BitmapClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_PAINT)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    Scene s;
    {
        std::lock_guard lk(sceneLock);
        s = scene;
    }
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, &r);
    if (s.bitmap)
        WinDrawBitmap(hps, s.bitmap, nullptr, &s.at, 0, 0, DBM_NORMAL);
    if (s.boxAfter) {
        GpiSetColor(hps, CLR_RED);
        POINTL from{kBox.xLeft, kBox.yBottom}, to{kBox.xRight, kBox.yTop};
        GpiMove(hps, &from);
        GpiBox(hps, DRO_FILL, &to, 0, 0);
    }
    WinEndPaint(hps);
    ++paints;
    return nullptr;
}

using PixelFn = QRgb (*)(int x, int y); // of the system's coordinates in the bitmap

QRgb Large(int x, int y)
{
    return qRgb((x * 5) & 0xff, (y * 3) & 0xff, 200);
}

QRgb Small(int x, int y)
{
    return qRgb(255 - ((x * 9) & 0xff), 40, (y * 13) & 0xff);
}

// A bitmap of cx by cy made from pixels in memory, the bottom row first.
HBITMAP MakeBitmap(int cx, int cy, PixelFn fn)
{
    BITMAPINFOHEADER2 h{sizeof(BITMAPINFOHEADER2), static_cast<ULONG>(cx), static_cast<ULONG>(cy), 1, 32};
    std::vector<uint8_t> data(static_cast<size_t>(cx) * cy * 4);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            uint8_t *p = data.data() + (static_cast<size_t>(y) * cx + x) * 4;
            const QRgb c = fn(x, y);
            p[0] = static_cast<uint8_t>(qBlue(c));
            p[1] = static_cast<uint8_t>(qGreen(c));
            p[2] = static_cast<uint8_t>(qRed(c));
        }
    return GpiCreateBitmap(0, &h, CBM_INIT, data.data(), &h);
}

// Draws a bitmap into what a window shows, as the window should then look (Qt's rows).
void Put(QImage &into, int cx, int cy, POINTL at, PixelFn fn)
{
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            const int wx = at.x + x, wy = at.y + y;
            if (wx < into.width() && wy < into.height())
                into.setPixel(wx, into.height() - 1 - wy, fn(x, y));
        }
}

void PutBox(QImage &into)
{
    for (LONG y = kBox.yBottom; y <= kBox.yTop; ++y)
        for (LONG x = kBox.xLeft; x <= kBox.xRight; ++x)
            into.setPixel(x, into.height() - 1 - y, qRgb(255, 0, 0));
}

TEST_F(Pictures, ABitmapOverTheWholeWindowBecomesItsPixels)
{
    ASSERT_TRUE(WinRegisterClass(hab, "BitmapClient", BitmapClientProc, 0, 0));
    {
        std::lock_guard lk(sceneLock);
        scene = Scene{};
    }
    ULONG flags = FCF_TITLEBAR;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "BitmapClient", "Bitmaps", 0, 0, 0, &client);
    ASSERT_TRUE(frame && client);
    WinSetWindowPos(frame, 0, 50, 50, 160, 120, SWP_MOVE | SWP_SIZE);
    RECTL r{};
    WinQueryWindowRect(client, &r);
    const int cx = static_cast<int>(r.xRight - r.xLeft), cy = static_cast<int>(r.yTop - r.yBottom);
    ASSERT_GT(cx, 80);
    ASSERT_GT(cy, 40);
    const HBITMAP whole = MakeBitmap(cx, cy, Large), part = MakeBitmap(40, 24, Small);
    ASSERT_TRUE(whole && part);

    QImage expect(cx, cy, QImage::Format_RGB32);
    struct Step {
        const char *what;
        Scene scene;
        std::function<void(QImage &)> look; // what the window then shows, from what it showed
    };
    const Step steps[] = {
        {"a part over a fresh window, which is white elsewhere",
         {part, {50, 20}, false},
         [&](QImage &e) {
             e.fill(Qt::white);
             Put(e, 40, 24, {50, 20}, Small);
         }},
        {"the whole window's bitmap",
         {whole, {0, 0}, false},
         [&](QImage &e) {
             Put(e, cx, cy, {0, 0}, Large);
         }},
        {"the bitmap and a box after it",
         {whole, {0, 0}, true},
         [&](QImage &e) {
             Put(e, cx, cy, {0, 0}, Large);
             PutBox(e);
         }},
        {"the bitmap again: the box did not draw on it",
         {whole, {0, 0}, false},
         [&](QImage &e) {
             Put(e, cx, cy, {0, 0}, Large);
         }},
        {"a part over it: the rest stays as it was",
         {part, {50, 20}, false},
         [&](QImage &e) {
             Put(e, 40, 24, {50, 20}, Small);
         }},
        {"a part and a box: both over what was there",
         {part, {0, 0}, true},
         [&](QImage &e) {
             Put(e, 40, 24, {0, 0}, Small);
             PutBox(e);
         }},
        {"a part that runs over the edge",
         {part, {cx - 10, cy - 5}, false},
         [&](QImage &e) {
             Put(e, 40, 24, {cx - 10, cy - 5}, Small);
         }},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        {
            std::lock_guard lk(sceneLock);
            scene = s.scene;
        }
        const int before = paints;
        WinInvalidateRect(client, nullptr, FALSE);
        ASSERT_TRUE(PumpUntil([&] { return paints > before; }));
        s.look(expect);
        EXPECT_EQ(Difference(Shown(client), expect), "");
    }
    WinDestroyWindow(frame);
    GpiDeleteBitMap(whole);
    GpiDeleteBitMap(part);
}

// ---- siblings in front of each other

// Windows that fill themselves with one colour (WinFillRect's colour index).
template <LONG kColour>
MRESULT FillProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg != WM_PAINT)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    RECTL r;
    HPS hps = WinBeginPaint(hwnd, 0, &r);
    WinQueryWindowRect(hwnd, &r);
    WinFillRect(hps, &r, kColour);
    WinEndPaint(hps);
    ++paints;
    return nullptr;
}

// Where two children of a window overlap, the one the program put in front
// shows: the later one at first, the earlier one once it is brought to the
// top, the later one again once the earlier is sent to the bottom; plain
// windows and frames (a pane and an error window in a document's window) alike.
TEST_F(Pictures, TheSiblingInFrontShowsWhereTheyOverlap)
{
    ASSERT_TRUE(WinRegisterClass(hab, "WhiteBack", FillProc<CLR_WHITE>, 0, 0));
    ASSERT_TRUE(WinRegisterClass(hab, "RedFill", FillProc<CLR_RED>, 0, 0));
    ASSERT_TRUE(WinRegisterClass(hab, "BlueFill", FillProc<CLR_BLUE>, 0, 0));
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    for (bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "frames" : "plain windows");
        ULONG flags = FCF_TITLEBAR;
        HWND back = 0;
        const HWND top = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &flags, "WhiteBack", "Siblings", 0, 0, 0, &back);
        ASSERT_TRUE(top && back);
        WinSetWindowPos(top, 0, 50, 50, 200, 140, SWP_MOVE | SWP_SIZE);
        // The earlier from (10, 10) to (69, 49), the later from (40, 30) to (99, 69).
        const auto child = [&](const char *cls, LONG x, LONG y) {
            HWND w = 0;
            if (framed) {
                ULONG none = 0;
                HWND inner = 0;
                w = WinCreateStdWindow(back, WS_VISIBLE, &none, cls, "", 0, 0, 0, &inner);
            } else {
                w = WinCreateWindow(back, cls, "", WS_VISIBLE, 0, 0, 0, 0, back, HWND_TOP, 1, nullptr, nullptr);
            }
            WinSetWindowPos(w, 0, x, y, 60, 40, SWP_MOVE | SWP_SIZE | SWP_SHOW);
            return w;
        };
        const HWND earlier = child("RedFill", 10, 10), later = child("BlueFill", 40, 30);
        ASSERT_TRUE(earlier && later);
        const auto at = [&](LONG x, LONG y) {
            const QImage shown = Shown(back);
            return shown.isNull() ? QRgb{0} : shown.pixel(x, shown.height() - 1 - y);
        };
        ASSERT_TRUE(PumpUntil([&] { return at(55, 40) == blue && at(20, 20) == red; }))
            << std::hex << at(55, 40) << " where they overlap, " << at(20, 20) << " on the earlier alone";
        WinSetWindowPos(earlier, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER);
        EXPECT_TRUE(PumpUntil([&] { return at(55, 40) == red; })) << std::hex << at(55, 40);
        EXPECT_EQ(at(90, 60), blue) << "the later still shows where the earlier does not reach";
        WinSetWindowPos(earlier, HWND_BOTTOM, 0, 0, 0, 0, SWP_ZORDER);
        EXPECT_TRUE(PumpUntil([&] { return at(55, 40) == blue; })) << std::hex << at(55, 40);
        WinDestroyWindow(top);
    }
}

} // namespace
