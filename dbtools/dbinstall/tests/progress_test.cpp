// The install's progress bar as a window of the window layer, grabbed as a
// person would see it: the scale alone at 0, a full bar above 100, and the
// same full bar across a wider window after a resize.
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <unistd.h>

#include "dbinstall.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

namespace {

namespace dbi = kqz::dbinst;

struct Drawn {
    int red = 0, dark = 0;
    int redLeft = -1, redRight = -1;
};

// Lets the window paint what it was told, as its message loop would.
void Pump(HAB hab)
{
    for (int i = 0; i < 20; ++i) {
        QMSG m;
        while (WinPeekMsg(hab, &m, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &m);
        usleep(10 * 1000);
    }
}

Drawn Grab(HAB hab, HWND w)
{
    Pump(hab);
    const std::string png = "/tmp/kqzprogress-" + std::to_string(getpid()) + ".png";
    Drawn d;
    if (WinDrvGrab(w, png.c_str()) != NO_ERROR)
        return d;
    QImage img(QString::fromStdString(png));
    unlink(png.c_str());
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90 && c.blue() < 90) {
                ++d.red;
                d.redLeft = d.redLeft < 0 || x < d.redLeft ? x : d.redLeft;
                d.redRight = x > d.redRight ? x : d.redRight;
            } else if (c.red() < 90 && c.green() < 90 && c.blue() < 90) {
                ++d.dark;
            }
        }
    return d;
}

TEST(ProgressControl, ScaleAloneThenAFullBarThatFollowsAResize)
{
    HAB hab = WinInitialize(0);
    ASSERT_NE(hab, 0u);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    kqz::instep::StepFrame frame;
    ASSERT_TRUE(dbi::RegisterProgress(hab, frame));
    HWND w = WinCreateWindow(HWND_DESKTOP, dbi::kProgressClass, "", WS_VISIBLE, 0, 0, 240, 80, 0, HWND_TOP, 999,
                             nullptr, nullptr);
    ASSERT_NE(w, 0u);

    Drawn zero = Grab(hab, w);
    EXPECT_EQ(zero.red, 0) << "no bar at 0";
    EXPECT_GT(zero.dark, 0) << "the frame, ticks and labels";

    WinSendMsg(w, dbi::kProgressIncrement, MPFROMLONG(150), MPVOID);
    EXPECT_EQ(dbi::ProgressCounter(), 150) << "the counter itself goes on";
    Drawn full = Grab(hab, w);
    ASSERT_GT(full.red, 0);
    EXPECT_LT(full.redLeft, 240 / 10);
    EXPECT_GT(full.redRight, 240 * 9 / 10) << "a full bar, not one past the frame";
    EXPECT_LT(full.redRight, 240 - 1);

    ASSERT_TRUE(WinSetWindowPos(w, 0, 0, 0, 480, 80, SWP_SIZE));
    Drawn wide = Grab(hab, w);
    EXPECT_GT(wide.redRight, 480 * 9 / 10) << "redrawn from the counter across the new width";
    EXPECT_LT(wide.redRight, 480 - 1);

    WinDestroyWindow(w);
    WinDestroyMsgQueue(hmq);
    frame.hab = hab; // the frame ends the window system with the test
}

// Where the bar ends, whatever the counter.
TEST(ProgressBar, EndsWithinTheScale)
{
    struct Case {
        LONG cx, em;
        int counter;
        LONG end;
    } cases[] = {
        {220, 10, 1, 12},    // the first point already shows
        {220, 10, 50, 110},  // half-way is the scale's middle
        {220, 10, 100, 209}, // full stops one short of the frame
        {220, 10, 250, 209}, // above 100 stays full
        {221, 10, 100, 210},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dbi::ProgressBarEnd(c.cx, c.em, c.counter), c.end) << c.cx << " " << c.counter;
}

} // namespace
