/*
 * Window layer: mouse pointers.
 *
 * The process's mouse pointer, the system's pointers and pointers from
 * resource modules; an icon static shows one.
 */
#ifndef KQZ_WIN_POINTER_H
#define KQZ_WIN_POINTER_H

#include "win_base.h"

KQZ_BEGIN_C

/* Pointers: the process's mouse pointer, system pointers and pointers from resources. */
#define SPTR_ARROW           1
#define SPTR_TEXT            2
#define SPTR_WAIT            3
#define SPTR_SIZE            4
#define SPTR_MOVE            5
#define SPTR_ILLEGAL         18
#define SPTR_ICONINFORMATION 11
#define SPTR_ICONQUESTION    12
#define SPTR_ICONERROR       13
#define SPTR_ICONWARNING     14
KQZAPI BOOL WinSetPointer(HWND hwndDesktop, HPOINTER hptrNew);
KQZAPI HPOINTER WinQueryPointer(HWND hwndDesktop);
KQZAPI HPOINTER WinQuerySysPointer(HWND hwndDesktop, LONG iptr, BOOL fCopy);
KQZAPI HPOINTER WinLoadPointer(HWND hwndDesktop, HMODULE hmod, ULONG idres);
KQZAPI BOOL WinDestroyPointer(HPOINTER hptr);
KQZAPI BOOL WinShowPointer(HWND hwndDesktop, BOOL fShow);
/* Where the pointer is, in desktop coordinates (y upwards from the screen's foot). */
KQZAPI BOOL WinQueryPointerPos(HWND hwndDesktop, POINTL *pptl);
/* The window of this process at a point of hwnd (HWND_DESKTOP: of the screen): with
 * fChildren the innermost window there, else the child of hwnd (on the desktop: the
 * top-level window) that holds it; 0 for none, or for a window of another program. */
KQZAPI HWND WinWindowFromPoint(HWND hwnd, const POINTL *pptl, BOOL fChildren);
/* Converts c points of window hwndFrom's coordinates (HWND_DESKTOP: the screen's) into
 * hwndTo's; FALSE when either is not a shown window of this process. */
KQZAPI BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, POINTL *aptl, LONG c);
/* The active top-level window of this process (the one that has the keyboard), or 0. */
KQZAPI HWND WinQueryActiveWindow(HWND hwndDesktop);
/* An icon static (SS_ICON) shows a pointer given to it. */
#define SM_SETHANDLE   0x0100
#define SM_QUERYHANDLE 0x0101

KQZ_END_C

#endif
