// kqzscreengrab: saves what the display shows as a PNG, cut to the part that is not
// the empty desktop (the windows on it), for the screenshots of programs that run
// as processes of their own. Run it on a display (Xvfb on a headless machine):
//
//   kqzscreengrab OUTPUT.png
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kqzscreengrab OUTPUT.png\n");
        return 2;
    }
    int qargc = 1;
    QGuiApplication app(qargc, argv);
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return 1;
    const QImage all = screen->grabWindow(0).toImage();
    // The desktop's colour is the corner's; the windows are whatever differs from it.
    const QRgb desktop = all.pixel(0, 0);
    int left = all.width(), top = all.height(), right = -1, bottom = -1;
    for (int y = 0; y < all.height(); ++y)
        for (int x = 0; x < all.width(); ++x)
            if (all.pixel(x, y) != desktop) {
                left = x < left ? x : left;
                right = x > right ? x : right;
                top = y < top ? y : top;
                bottom = y > bottom ? y : bottom;
            }
    const QImage shot = right < 0 ? all : all.copy(left, top, right - left + 1, bottom - top + 1);
    const bool ok = shot.save(QString::fromLocal8Bit(argv[1]), "PNG");
    std::printf("%s: %s\n", argv[1], ok ? "written" : "FAILED");
    return ok ? 0 : 1;
}
