/*
 * Window layer: the test driver.
 *
 * Drives windows as a person would, for tests, walks and screenshots: finds a
 * window by class, id and title, types keys and clicks into it as input
 * events on the GUI thread (so the window's own handling of them runs),
 * chooses menu items, reads what a window shows, lists the message boxes and
 * modal dialogs shown, answers them, and grabs a window to a PNG file.
 *
 * Every call works on a window of this process or of another process of the
 * same root. A process can be driven from outside only when the setting
 * KQZWINDRIVER is "1" in its environment: it then reads a driver endpoint,
 * the named queue "\QUEUES\KQZWINDRV\<pid>", which, like every queue of an
 * installation, admits only the installation's owner (and root). A process
 * without the setting has no endpoint and cannot be driven from outside.
 *
 * Classes are named as WinCreateWindow names them: a preset class by its
 * "#n" name ("#1" frames and message boxes, "#3" buttons, "#6" entry fields,
 * "#7" list boxes, "#2" combination boxes, "#37" containers), a registered
 * class by its own name. Coordinates are the window's own, the system's way:
 * origin at its lower-left corner.
 */
#ifndef KQZ_WIN_DRIVER_H
#define KQZ_WIN_DRIVER_H

#include "win_base.h"

KQZ_BEGIN_C

/* The setting that opens a process's driver endpoint, and its queue's prefix. */
#define WDRV_SETTING      "KQZWINDRIVER"
#define WDRV_QUEUE_PREFIX "\\QUEUES\\KQZWINDRV\\"

/* Any id, in a search. */
#define WDRV_ANY_ID 0xFFFFFFFFu

/* Search flags: the title given is a prefix of the window's (else it is the
 * whole title); visible windows only. */
#define WDRV_TITLE_PREFIX 0x0001u
#define WDRV_VISIBLE_ONLY 0x0002u

/* Click flags: the right button; a double click; on a line of a list box or container
 * rather than at a point: y is the line's number (0 the first, in the order
 * WinDrvQueryLines lists the records, without a details view's titles), x is not used. */
#define WDRV_CLICK_RIGHT  0x0001u
#define WDRV_CLICK_DOUBLE 0x0002u
#define WDRV_CLICK_LINE   0x0004u
/* Moves the pointer to the point, as a person moves the mouse, and presses no button. */
#define WDRV_CLICK_MOVE 0x0008u
/* The click made with the Ctrl key held (a container of several selected records adds or
 * takes the clicked one rather than selecting it alone). */
#define WDRV_CLICK_CTRL 0x0010u
/* A click's coordinate that means the window's middle. */
#define WDRV_CENTRE (-1)

/* Results beside NO_ERROR. */
#define WDRV_NOT_FOUND   1u /* no such window (in time) */
#define WDRV_NO_ENDPOINT 2u /* its process is not open to the driver */
#define WDRV_NO_ANSWER   3u /* its process did not answer in time */
#define WDRV_DISABLED    4u /* the menu item or control is disabled: a person could not use it */
#define WDRV_BAD_KEYS    5u /* a key name that is not known */
#define WDRV_TOO_SMALL   6u /* the caller's buffer is too small */
#define WDRV_NOT_WRITTEN 7u /* the picture could not be written */
#define WDRV_INVALID     8u /* an argument that makes no sense */
#define WDRV_ENDED       9u /* its process ended before it answered (what was asked may have ended it) */

/* What a window shows. */
typedef struct WDRVINFO {
    HWND hwnd;
    HWND hwndParent; /* 0 for a top-level window */
    ULONG id;
    PID pid;       /* the process the window belongs to */
    BOOL fVisible; /* shown, with every parent */
    BOOL fEnabled;
    BOOL fChecked; /* a check box or radio button that is checked */
    char szClass[64];
    char szText[1024]; /* its text (a title, a field's contents, a list box's first selected line), cut on a
                          character boundary */
} WDRVINFO;

/* A message box or modal dialog that was shown. */
typedef struct WDRVBOX {
    HWND hwnd; /* 0 once it is closed */
    PID pid;
    ULONG idWindow;  /* the box's window id, or the dialog's resource id */
    ULONG ulMessage; /* the message number its text begins with ("ABC1234E: ..."), else its window id */
    BOOL fDialog;    /* a modal dialog rather than a message box */
    BOOL fOpen;      /* still shown, waiting for an answer */
    char szCaption[128];
    char szText[512]; /* a message box's text; "" for a dialog */
} WDRVBOX;

/* Finds a window: below hwndParent (HWND_DESKTOP or 0: anywhere), of class
 * pszClass (null or "": any), with id (WDRV_ANY_ID: any) and title pszTitle
 * (null: any), in this process, then in each other process of the root open
 * to the driver; waits up to msWait for one to appear. NO_ERROR with *phwnd,
 * or WDRV_NOT_FOUND. */
KQZAPI APIRET WinDrvFindWindow(HWND hwndParent, const char *pszClass, ULONG id, const char *pszTitle, ULONG flags,
                               ULONG msWait, HWND *phwnd);
/* The control with id among the children (and their children) of hwnd. */
KQZAPI APIRET WinDrvControl(HWND hwnd, ULONG id, HWND *phwnd);

/* Types keys into window hwnd (a dialog: into its control with the focus).
 * pszKeys is text, with named keys in braces: {Enter} {Tab} {Esc} {Back}
 * {Delete} {Space} {Up} {Down} {Left} {Right} {Home} {End} {PageUp}
 * {PageDown} {Insert} {F1} ... {F12}, each with modifiers before it such as
 * {Shift+Tab}, {Ctrl+F4}, {Alt+F}; "{{}" types a brace. WDRV_BAD_KEYS (and
 * nothing typed) for an unknown name. */
KQZAPI APIRET WinDrvType(HWND hwnd, const char *pszKeys);
/* Clicks window hwnd at (x, y) of its own (WDRV_CENTRE: the middle), or on a line of it
 * (WDRV_CLICK_LINE: WDRV_NOT_FOUND when it has no such line, WDRV_INVALID when it shows no
 * lines). */
KQZAPI APIRET WinDrvClick(HWND hwnd, LONG x, LONG y, ULONG flags);
/* Chooses item idItem of the menu bar of frame hwnd (or of a menu window, such as
 * a pop-up menu that is up: WinDrvFindWindow finds one by class "#4" and its id
 * while it is shown), opening the pull-downs on its way: WDRV_DISABLED for a
 * disabled item. */
KQZAPI APIRET WinDrvChooseMenu(HWND hwnd, ULONG idItem);
/* Chooses, as WinDrvChooseMenu does, the item that reads pszText (without its mnemonic
 * mark "~" and its key text after a tab), for items whose ids are given out at run time:
 * the deepest such item of a sub-menu first, the menu bar's before the system menu's.
 * WDRV_NOT_FOUND when no item reads so. */
KQZAPI APIRET WinDrvChooseMenuText(HWND hwnd, const char *pszText);

/* What window hwnd shows. */
KQZAPI APIRET WinDrvQueryWindow(HWND hwnd, WDRVINFO *pInfo);
/* The lines of a list box, combination box or container in the order they
 * are shown, each ended by '\n', into pch (cch bytes, terminated), their
 * number in *pcLines. WDRV_TOO_SMALL with *pcLines when they do not fit. A
 * line of an owner-drawn list box without a text of its own reads as the
 * texts its owner wrote on it, left to right, separated by tabs, once it has
 * come into view and been drawn. A container's details view gives its column titles
 * first; a cell of an icon column reads "#icon" and, for a pointer loaded from a
 * resource module, a blank and the pointer's resource id ("#icon 20"), "" without one. */
KQZAPI APIRET WinDrvQueryLines(HWND hwnd, char *pch, ULONG cch, ULONG *pcLines);

/* The lines of a list box a person sees now: the index of the first line its
 * view shows whole (-1 when it shows none) into *plTop, and the number of
 * lines shown whole from there on into *pcShown. WDRV_INVALID for a window
 * that shows no lines, WDRV_NOT_FOUND for one not shown. */
KQZAPI APIRET WinDrvQueryView(HWND hwnd, LONG *plTop, ULONG *pcShown);

/* Where window hwnd is, as its own process's WinQueryWindowPos tells it: x, y,
 * cx and cy in its parent's coordinates (the desktop's for a top-level frame),
 * fl its SWP_SHOW or SWP_HIDE with SWP_MINIMIZE or SWP_MAXIMIZE, hwnd the window;
 * the other fields 0. WDRV_NOT_FOUND for a window that is gone. */
KQZAPI APIRET WinDrvQueryPos(HWND hwnd, SWP *pswp);

/* The message boxes and modal dialogs shown since the last ask, in this
 * process and every process of the root open to the driver, oldest first:
 * at most cMax into aBoxes, their number in *pcBoxes (those beyond cMax are
 * kept for the next ask). Boxes still open are told again on each ask. */
KQZAPI APIRET WinDrvQueryBoxes(WDRVBOX *aBoxes, ULONG cMax, ULONG *pcBoxes);
/* Answers an open message box or modal dialog: presses its button (or
 * control) with id idButton as a click would; without such a button the
 * command goes to the box as from the keyboard. */
KQZAPI APIRET WinDrvAnswerBox(HWND hwndBox, ULONG idButton);

/* Grabs what window hwnd shows into a PNG file. */
KQZAPI APIRET WinDrvGrab(HWND hwnd, const char *pszPngFile);
/* Writes the icon that frame or dialog hwnd shows (WM_SETICON) into a PNG file, in the
 * picture's own size: WDRV_INVALID when the window shows no icon. */
KQZAPI APIRET WinDrvGrabIcon(HWND hwnd, const char *pszPngFile);
/* Arms a grab, in this process and every other of the root open to the driver: the next
 * top-level window with id idWindow that is shown is grabbed into the PNG file by its own
 * thread as it shows, painted and before it handles anything else, however soon it goes.
 * The file appears whole (written beside it, then renamed) once the picture is taken; a
 * second arm for the id replaces the first. */
KQZAPI APIRET WinDrvGrabWhenShown(ULONG idWindow, const char *pszPngFile);

KQZ_END_C

#endif
