/*
 * The client base's menu and accelerator routines: pull-downs copied item by
 * item from a menu resource of the client resource module into a frame's
 * menu bar (and taken out again), items enabled and disabled, a frame's menu
 * bar and accelerator table replaced, messages passed on to the active child
 * of an MDI parent, and accelerator tables merged and thinned. Every routine
 * runs on the thread that owns the frame.
 */
#ifndef KQZAU_MNU_H
#define KQZAU_MNU_H

#include "kqz/win.h"

KQZ_BEGIN_C

/* Copies pull-down usItem of menu resource ulMenuId into the frame's menu bar at sPosition
 * (negative: counted back from the bar's end); a pull-down the user has open is open again
 * afterwards, with its first item selected. */
KQZAPI void MnuInsertMenu(HWND hwndFrame, ULONG ulMenuId, USHORT usItem, SHORT sPosition);
/* Copies item usItem of hwndSource with its whole pull-down into hwndTarget at sPosition. 1. */
KQZAPI BOOL MnuInsertSubMenu(HWND hwndTarget, HWND hwndSource, USHORT usItem, SHORT sPosition);
/* The pull-down usItem of the menu resource as the menu bar's second item, once. */
KQZAPI void InsertOptMenu(HWND hwndFrame, USHORT usMenuId, USHORT usItem);
KQZAPI MRESULT RemoveOptMenu(HWND hwndFrame, USHORT usItem);
/* Disables (fDisable) or enables an item, pull-downs searched: the message's answer, or 0. */
KQZAPI MRESULT DisableMenuItem(HWND hwndMenu, USHORT usItem, BOOL fDisable);
/* Enables (fEnable) or disables an item of the frame's system menu: the answer, or 0 when
 * the frame or its system menu is missing. */
KQZAPI MRESULT SetSysMenuEnableState(HWND hwndFrame, USHORT usItem, BOOL fEnable);
/* Replaces the frame's menu bar and accelerator table with those of id usMenuId: the new
 * menu bar, or 0 when the frame could not be updated or the table set. */
KQZAPI HWND WinAttachMenu(HWND hwndFrame, USHORT usMenuId);
/* Sends the message to the parent's active child (PassMenuInit: to that child's client):
 * its answer, or 0 when the parent has no child. */
KQZAPI MRESULT PassMessage(HWND hwndParent, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT PassMenuInit(HWND hwndParent, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Appends the entries of accelerator-table resource ulAccelId to the frame's table (none
 * compared or removed): 1, or 0 after logging. */
KQZAPI BOOL AddAccelTable(HWND hwndFrame, ULONG ulAccelId);
/* Drops from the frame's table the entries whose command lies in usFirst..usLast (unsigned),
 * keeping the others in their order: 1, or 0 after logging. */
KQZAPI BOOL DelAccelTable(HWND hwndFrame, USHORT usFirst, USHORT usLast);

KQZ_END_C

#endif
