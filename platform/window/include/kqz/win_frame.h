/*
 * Window layer: frame windows.
 *
 * A frame holds the title bar, the system menu, the menu, the sizing border and
 * the client; its creation flags say which. It lays its controls out by asking
 * its own procedure (WM_QUERYFRAMECTLCOUNT, WM_FORMATFRAME), so that a
 * subclassed frame can fit controls of its own.
 */
#ifndef KQZ_WIN_FRAME_H
#define KQZ_WIN_FRAME_H

#include "win_base.h"

KQZ_BEGIN_C

/* Frame windows: the class, creation flags and the ids of the frame's children. */
#define WC_FRAME          ((const char *)0xffff0001)
#define FCF_TITLEBAR      0x00000001u
#define FCF_SYSMENU       0x00000002u
#define FCF_MENU          0x00000004u
#define FCF_SIZEBORDER    0x00000008u
#define FCF_MINBUTTON     0x00000010u
#define FCF_MAXBUTTON     0x00000020u
#define FCF_DLGBORDER     0x00000200u
#define FID_SYSMENU       0x8002
#define FID_TITLEBAR      0x8003
#define FID_MENU          0x8005
#define FID_CLIENT        0x8008
#define FCF_SHELLPOSITION 0x00000400u
#define FCF_TASKLIST      0x00000800u
#define FCF_ICON          0x00004000u
#define FCF_ACCELTABLE    0x00008000u
#define FID_MINMAX        0x8006

/* A frame's restore position (WinQueryWindowUShort): where it was before it was minimised or
   maximised, its position while it is neither. */
#define QWS_XRESTORE  (-10)
#define QWS_YRESTORE  (-11)
#define QWS_CXRESTORE (-12)
#define QWS_CYRESTORE (-13)

/* Frame formatting: the frame's procedure answers WM_QUERYFRAMECTLCOUNT with the number
   of its controls and fills one SWP per control on WM_FORMATFRAME (mp1 the array, mp2 the
   client rectangle), answering how many it filled; WM_UPDATEFRAME lays the frame out anew. */
#define WM_FORMATFRAME        0x0041
#define WM_UPDATEFRAME        0x0042
#define WM_MINMAXFRAME        0x0046
#define WM_QUERYFRAMECTLCOUNT 0x0059
/* A frame or dialog that the user moved or sized through the window system is sent
   WM_TRACKFRAME just before the WM_ADJUSTWINDOWPOS of that placement, so that its
   procedure tells the user's placements from the program's. */
#define WM_TRACKFRAME 0x0048

/* A frame's or dialog's icon: WM_SETICON with a pointer in mp1 (WinLoadPointer,
   WinQuerySysPointer) shows its picture as the window's icon, 0 takes the icon away; the
   answer is TRUE, FALSE for a pointer that is not one. The window keeps the picture it was
   given, so the pointer may be destroyed afterwards. FCF_ICON gives a standard frame the
   pointer of its resource id as its icon. */
#define WM_SETICON 0x0047

/* A frame with its client and the controls its creation flags name, from a resource module. */
KQZAPI HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG *pflCreateFlags, const char *pszClientClass,
                               const char *pszTitle, ULONG flClientStyle, HMODULE hmod, ULONG idResources,
                               HWND *phwndClient);

KQZ_END_C

#endif
