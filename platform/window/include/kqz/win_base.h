/*
 * Window layer: handles, messages and the core window calls.
 *
 * The types every other part uses (handles, message parameters, points and
 * rectangles, queue messages, window positions), the message numbers, window
 * styles and words, and the calls on anchor blocks, message queues, classes,
 * windows and timers.
 */
#ifndef KQZ_WIN_BASE_H
#define KQZ_WIN_BASE_H

#include "kqz/dos_base.h"

KQZ_BEGIN_C

typedef uint32_t HWND;
typedef uint32_t HAB;
typedef uint32_t HMQ;
typedef uint32_t HPS;
typedef uint32_t HBITMAP;
typedef int32_t HINI;
typedef int32_t LONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef uint32_t BOOL;
typedef void *MPARAM;
typedef void *MRESULT;
typedef MRESULT (*PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

#ifndef TRUE
#define TRUE  1
#define FALSE 0
#endif

#define MPVOID               ((MPARAM)0)
#define MPFROMLONG(l)        ((MPARAM)(uintptr_t)(uint32_t)(l))
#define MPFROMP(p)           ((MPARAM)(p))
#define MPFROMSHORT(s)       ((MPARAM)(uintptr_t)(uint16_t)(s))
#define MPFROM2SHORT(s1, s2) ((MPARAM)(uintptr_t)(((uint32_t)(uint16_t)(s1)) | ((uint32_t)(uint16_t)(s2) << 16)))
#define MPFROMHWND(h)        ((MPARAM)(uintptr_t)(uint32_t)(h))
#define LONGFROMMP(mp)       ((ULONG)(uintptr_t)(mp))
#define PVOIDFROMMP(mp)      ((void *)(mp))
#define HWNDFROMMP(mp)       ((HWND)(uintptr_t)(mp))
#define SHORT1FROMMP(mp)     ((USHORT)(uintptr_t)(mp))
#define SHORT2FROMMP(mp)     ((USHORT)((uintptr_t)(mp) >> 16))
#define MRFROMLONG(l)        ((MRESULT)(uintptr_t)(uint32_t)(l))
#define MRFROMSHORT(s)       ((MRESULT)(uintptr_t)(uint16_t)(s))
#define LONGFROMMR(mr)       ((ULONG)(uintptr_t)(mr))
#define SHORT1FROMMR(mr)     ((USHORT)(uintptr_t)(mr))

typedef struct {
    LONG x, y;
} POINTL;
typedef struct {
    LONG xLeft, yBottom, xRight, yTop;
} RECTL;

typedef struct {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    ULONG time;
    POINTL ptl;
    ULONG reserved;
} QMSG;

typedef struct {
    ULONG fl;
    LONG cy, cx, y, x;
    HWND hwndInsertBehind;
    HWND hwnd;
} SWP;

/* Special windows. */
#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT  ((HWND)2)
#define HWND_TOP     ((HWND)3)
#define HWND_BOTTOM  ((HWND)4)
#define NULLHANDLE   0

/* Messages. */
#define WM_NULL              0x0000
#define WM_CREATE            0x0001
#define WM_DESTROY           0x0002
#define WM_ENABLE            0x0004
#define WM_SHOW              0x0005
#define WM_MOVE              0x0006
#define WM_SIZE              0x0007
#define WM_ADJUSTWINDOWPOS   0x0008
#define WM_SETWINDOWPARAMS   0x000A
#define WM_QUERYWINDOWPARAMS 0x000B
#define WM_HITTEST           0x000C
#define WM_ACTIVATE          0x000D
#define WM_SETFOCUS          0x000F
#define WM_COMMAND           0x0020
#define WM_SYSCOMMAND        0x0021
#define WM_HELP              0x0022
#define WM_PAINT             0x0023
#define WM_TIMER             0x0024
#define WM_CLOSE             0x0029
#define WM_QUIT              0x002A
#define WM_CONTROL           0x0030
#define WM_INITMENU          0x0033
#define WM_MENUEND           0x0035
#define WM_QUERYDLGCODE      0x003A
#define WM_INITDLG           0x003B
#define WM_FOCUSCHANGE       0x0043
#define WM_WINDOWPOSCHANGED  0x0055
#define WM_MOUSEMOVE         0x0070
#define WM_BUTTON1DOWN       0x0071
#define WM_BUTTON1UP         0x0072
#define WM_BUTTON1DBLCLK     0x0073
#define WM_BUTTON2DOWN       0x0074
#define WM_BUTTON2UP         0x0075
#define WM_BUTTON2DBLCLK     0x0076
#define WM_CHAR              0x007A
#define WM_CONTEXTMENU       0x0093
#define WM_USER              0x1000

/* The message an isolator endpoint window gets for each isolator message. */
#define WM_ISOLATOR_MESSAGE 4097

/* Window styles. */
#define WS_VISIBLE    0x80000000u
#define WS_DISABLED   0x40000000u
#define WS_GROUP      0x00010000u
#define WS_TABSTOP    0x00020000u
#define CS_SIZEREDRAW 0x00000004u
/* Painting hints of the original system: accepted, and of no effect here
 * (each window paints into an image of its own). */
#define CS_MOVENOTIFY   0x00000001u
#define CS_SAVEBITS     0x04000000u
#define CS_CLIPSIBLINGS 0x10000000u
#define CS_CLIPCHILDREN 0x20000000u
#define WS_SAVEBITS     0x04000000u
#define WS_PARENTCLIP   0x08000000u

/* WinSetWindowPos flags. */
#define SWP_SIZE     0x0001u
#define SWP_MOVE     0x0002u
#define SWP_ZORDER   0x0004u
#define SWP_SHOW     0x0008u
#define SWP_HIDE     0x0010u
#define SWP_ACTIVATE 0x0080u
#define SWP_NOREDRAW 0x0020u
#define SWP_MINIMIZE 0x0400u
#define SWP_MAXIMIZE 0x0800u
#define SWP_RESTORE  0x1000u

/* WinQueryWindow relations. */
#define QW_NEXT   0
#define QW_PREV   1
#define QW_TOP    2
#define QW_BOTTOM 3
#define QW_OWNER  4
#define QW_PARENT 5

/* Window words beyond the class's own. */
#define QWL_USER  (-4)
#define QWS_ID    (-1)
#define QWL_STYLE (-2)

/* WinQuerySysValue. */
#define SV_CXSCREEN     20
#define SV_CYSCREEN     21
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_CYTITLEBAR   30
#define SV_MOUSEPRESENT 48
/* What the window system adds around a top-level frame (its own title bar
 * and borders), as it added them to the last top-level window it placed: a
 * frame's outer rectangle is its place grown by these. 0 where it adds
 * nothing (offscreen) and before it placed a window. */
#define SV_CXDECORLEFT   200
#define SV_CYDECORTOP    201
#define SV_CXDECORRIGHT  202
#define SV_CYDECORBOTTOM 203

/* Pointers and icons (see win_pointer.h). */
typedef uint32_t HPOINTER;

/* Window parameters, for WM_SETWINDOWPARAMS and WM_QUERYWINDOWPARAMS (sliders' control data). */
#define WPM_TEXT    0x0001
#define WPM_CCHTEXT 0x0002
#define WPM_CTLDATA 0x0004
typedef struct {
    ULONG fsStatus;
    ULONG cchText;
    char *pszText;
    ULONG cbPresParams;
    void *pPresParams;
    ULONG cbCtlData;
    void *pCtlData;
} WNDPARAMS;

/* Anchor blocks and message queues. */
KQZAPI HAB WinInitialize(ULONG flOptions);
KQZAPI BOOL WinTerminate(HAB hab);
KQZAPI HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
KQZAPI BOOL WinDestroyMsgQueue(HMQ hmq);
KQZAPI HAB WinQueryAnchorBlock(HWND hwnd);

/* Messages. */
KQZAPI BOOL WinGetMsg(HAB hab, QMSG *pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast);
KQZAPI BOOL WinPeekMsg(HAB hab, QMSG *pqmsg, HWND hwndFilter, ULONG msgFirst, ULONG msgLast, ULONG fl);
KQZAPI MRESULT WinDispatchMsg(HAB hab, QMSG *pqmsg);
KQZAPI BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI BOOL WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);
#define PM_REMOVE   1
#define PM_NOREMOVE 0

/* Classes, procedures and window data. */
KQZAPI BOOL WinRegisterClass(HAB hab, const char *pszClass, PFNWP pfn, ULONG flStyle, ULONG cbWindowData);
KQZAPI MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT WinDefDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI PFNWP WinSubclassWindow(HWND hwnd, PFNWP pfn);
KQZAPI BOOL WinSetWindowPtr(HWND hwnd, LONG index, void *p);
KQZAPI void *WinQueryWindowPtr(HWND hwnd, LONG index);
KQZAPI BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
KQZAPI ULONG WinQueryWindowULong(HWND hwnd, LONG index);
KQZAPI USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
/* The class of a window: the name it was registered under, "#n" for the preset class
   0xffff000n. Copies at most cchMax - 1 characters and a zero; answers how many it copied. */
KQZAPI LONG WinQueryClassName(HWND hwnd, LONG cchMax, char *pch);

/* Windows. */
KQZAPI HWND WinCreateWindow(HWND hwndParent, const char *pszClass, const char *pszName, ULONG flStyle, LONG x, LONG y,
                            LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, void *pCtlData,
                            void *pPresParams);
KQZAPI BOOL WinDestroyWindow(HWND hwnd);
KQZAPI BOOL WinIsWindow(HAB hab, HWND hwnd);
/* The process (and, for a window of this process, the thread's id; else 0)
   that a window of the root belongs to. FALSE when no window has the handle. */
KQZAPI BOOL WinQueryWindowProcess(HWND hwnd, PID *ppid, TID *ptid);
KQZAPI HWND WinQueryWindow(HWND hwnd, LONG cmd);
/* The children of a window, top first, as they were at the start; HWND_DESKTOP gives the
   top-level windows and HWND_OBJECT the object windows, in no set order. Windows destroyed
   meanwhile are passed over; 0 at the end. */
typedef uint32_t HENUM;
KQZAPI HENUM WinBeginEnumWindows(HWND hwnd);
KQZAPI HWND WinGetNextWindow(HENUM henum);
KQZAPI BOOL WinEndEnumWindows(HENUM henum);
KQZAPI BOOL WinSetParent(HWND hwnd, HWND hwndNewParent, BOOL fRedraw);
KQZAPI BOOL WinSetOwner(HWND hwnd, HWND hwndNewOwner);
KQZAPI HWND WinWindowFromID(HWND hwndParent, ULONG id);
KQZAPI BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
KQZAPI BOOL WinQueryWindowPos(HWND hwnd, SWP *pswp);
KQZAPI BOOL WinQueryWindowRect(HWND hwnd, RECTL *prcl);
KQZAPI BOOL WinShowWindow(HWND hwnd, BOOL fShow);
KQZAPI BOOL WinIsWindowVisible(HWND hwnd);
/* Off: what the window shows on the screen (a menu bar's items) stays as it is while the
   program changes it; on: it shows the window as it now is. */
KQZAPI BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
KQZAPI BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
KQZAPI BOOL WinIsWindowEnabled(HWND hwnd);
KQZAPI BOOL WinSetFocus(HWND hwndDesktop, HWND hwndFocus);
KQZAPI HWND WinQueryFocus(HWND hwndDesktop);
KQZAPI BOOL WinSetWindowText(HWND hwnd, const char *pszText);
KQZAPI LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, char *pchBuffer);
KQZAPI LONG WinQueryWindowTextLength(HWND hwnd);
KQZAPI BOOL WinInvalidateRect(HWND hwnd, const RECTL *prcl, BOOL fIncludeChildren);
KQZAPI LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
KQZAPI BOOL WinSetPresParam(HWND hwnd, ULONG id, ULONG cbParam, void *pbParam);
KQZAPI BOOL WinCenterWindow(HWND hwnd);

/* Timers. */
KQZAPI ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG idTimer, ULONG dtTimeout);
KQZAPI BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG idTimer);

KQZ_END_C

#endif
