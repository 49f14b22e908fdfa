/*
 * Shooting a window of the layer to a PNG file, for the screenshot tools (kqzwinshot
 * and the tools of programs whose dialogs are their own resources). Run on a display.
 */
#ifndef KQZ_WIN_SHOT_H
#define KQZ_WIN_SHOT_H

#include <unistd.h>

#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdio>
#include <string>

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "winimpl.h"

namespace kqz::win::shot {

// The output folder, a tool's one argument; false after the tool's usage line
// when the command line is not that.
inline bool OutputDir(int argc, char **argv, const char *tool, std::string &dir)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", tool);
        return false;
    }
    dir = argv[1];
    return true;
}

// The resource module whose dialogs a tool shows; 0 when it does not load.
inline HMODULE LoadResources(const char *module)
{
    char fail[64];
    HMODULE res = 0;
    return DosLoadModule(fail, sizeof fail, module, &res) == NO_ERROR ? res : 0;
}

// The top window of that id once it shows, else 0 after five seconds.
inline HWND WaitVisible(ULONG id)
{
    for (int i = 0; i < 1000; ++i) {
        if (HWND h = WinWindowFromID(HWND_DESKTOP, id); h && WinIsWindowVisible(h))
            return h;
        usleep(5000);
    }
    return 0;
}

// The window as the desktop shows it: with the window manager's title bar and border
// when one runs (scripts/screenshot starts one), else the window's own content.
inline QPixmap Grab(QWidget *w)
{
    QWidget *top = w->window();
    QRect frame = top->frameGeometry();
    if (w == top && frame != top->geometry() && top->screen())
        return top->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    return w->grab();
}

inline bool Shoot(HWND h, const std::string &path)
{
    usleep(500000); // lets the owner thread paint
    bool ok = false;
    kqz::win::gui::CallOnGui([&] {
        if (QWidget *w = kqz::win::gui::WidgetOf(h))
            ok = Grab(w).save(QString::fromStdString(path), "PNG");
    });
    printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    return ok;
}

} // namespace kqz::win::shot

#endif
