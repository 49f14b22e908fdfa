/*
 * KQZOMDI: multiple-document frames over the platform's plain frames. The
 * MDI parent's client window (the MDI client) holds the frames of its
 * children; this module keeps the parent's Window menu (a numbered entry per
 * child, a more-windows entry from the tenth child on, a check mark on the
 * active child), arranges the children in a cascade or in tiles, shows the
 * more-windows dialog 18030, resizes maximised children with the MDI client
 * and gives the focus to the top child. Its data lives in window word 0 of
 * the MDI client and of each child's client, whose classes keep at least a
 * pointer of window data.
 *
 * The arrangement entries fill one window position record per child (move
 * and size), in the platform's coordinates (origin at the lower left, y
 * growing upwards), and answer 1, or 0 when the rectangle leaves the
 * children no room (nothing is changed then).
 */
#ifndef KQZOMDI_H
#define KQZOMDI_H

#include "kqz/win_base.h"

KQZ_BEGIN_C

/* The most children one arrangement places (the size of its tables). */
#define MDI_MAX_POSITIONS 205

KQZAPI BOOL MDISetCascadePositions(const RECTL *prcl, USHORT cChildren, SWP *pswp);
KQZAPI BOOL MDISetTilePositions(const RECTL *prcl, USHORT cChildren, SWP *pswp);

/* Messages: every child frame answers WM_MDI_ISCHILD with 1; the MDI client
 * is asked WM_DM_QUERY_HELP with a pointer to two help-instance handles (for
 * a deactivated, then an activated child). */
#define WM_MDI_ISCHILD      22096
#define WM_DM_QUERY_HELP    19149
#define MDI_ARRANGE_TILE    1
#define MDI_ARRANGE_CASCADE 2

KQZAPI BOOL MDIParentInit(HWND hwndMDIClient, USHORT usWindowMenuId, USHORT usFirstId, void *pCaller);
KQZAPI BOOL MDIChildInit(HWND hwndChildClient, BOOL fOwnMenu, void *pCaller);
KQZAPI BOOL MDIAddToWindowMenu(HWND hwndChildClient, ULONG ulReserved);
KQZAPI BOOL MDIRemFromWindowMenu(HWND hwndChildClient, ULONG ulReserved);
KQZAPI BOOL MDIActivate(HWND hwndChildClient, BOOL fActive, ULONG ulReserved);
KQZAPI BOOL MDISelectChildWin(HWND hwndMDIClient, USHORT usCommand, void *pDlgParam);
KQZAPI BOOL MDIArrangeWindows(HWND hwndMDIClient, USHORT usKind);
KQZAPI void MDIDesktopSize(HWND hwndMDIClient, LONG cxOld, LONG cyOld, LONG cxNew, LONG cyNew);
KQZAPI void MDIDesktopSetFocus(HWND hwndMDIClient, BOOL fFocus);
KQZAPI BOOL MDISwitchClientData(HWND hwndOldClient, HWND hwndNewClient);
KQZAPI BOOL MDIDestroy(HWND hwndChildClient, void *pCaller);
KQZAPI void MDIParentDestroy(HWND hwndMDIClient, void *pCaller);
KQZAPI MRESULT DocFrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT MainFrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT MoreWindowsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

KQZ_END_C

#endif
