/*
 * Window layer: the watch service.
 *
 * A window asks to be told when another window, of this process or of
 * another process of the same root, is destroyed, shown or hidden: each such
 * event is one post of the message given, with the watched window's handle
 * in the first parameter and the event (one WW_* bit) in the second. A
 * watched window whose process ends without destroying it (killed, crashed)
 * counts as destroyed, told once. A watch ends with the watched window's
 * destruction or with WinUnwatchWindow.
 *
 * The windows to watch are found among the top-level windows of the other
 * processes of the root, which each process describes in the root's
 * owner-only namespace as it makes, titles and reparents them: only the
 * installation's owner's processes of the same root are seen.
 */
#ifndef KQZ_WIN_WATCH_H
#define KQZ_WIN_WATCH_H

#include "win_base.h"

KQZ_BEGIN_C

#define WW_DESTROYED 0x0001u
#define WW_SHOWN     0x0002u
#define WW_HIDDEN    0x0004u

/* Watches hwndWatched for the events of flWatch (WW_* bits), telling
 * hwndNotify with message msg; a second watch of the same pair replaces the
 * first. FALSE when either window does not exist or flWatch has none of the
 * bits. */
KQZAPI BOOL WinWatchWindow(HWND hwndWatched, HWND hwndNotify, ULONG msg, ULONG flWatch);
/* Ends the watch of hwndWatched for hwndNotify: nothing more is told, not
 * even the end of the watched window's process. FALSE when there was none. */
KQZAPI BOOL WinUnwatchWindow(HWND hwndWatched, HWND hwndNotify);

/* A top-level window of another process of the root. */
typedef struct WWWINDOW {
    HWND hwnd;
    PID pid;
    ULONG id;
    char szTitle[256]; /* cut to 255 bytes */
} WWWINDOW;
/* The top-level windows of the other processes of the root that still live (in no
 * order): at most cMax into aWindows; the result is how many there are. */
KQZAPI ULONG WinQueryRootWindows(WWWINDOW *aWindows, ULONG cMax);

KQZ_END_C

#endif
