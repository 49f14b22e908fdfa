/*
 * The client base's window, dialog, pointer and help routines: the same small
 * behaviours for every client dialog and window (centring, the default push
 * button, the focus past a disabled push button, the wait pointer, an icon in
 * a dialog, list-box insertion that logs its failures, the combination box's
 * selection by typed text, the Z-order after a window closes, and a window's
 * help instance). Each runs on the thread that owns the windows, but the
 * pointer routines, which act on the process's pointer from any thread.
 */
#ifndef KQZAU_WIN_H
#define KQZAU_WIN_H

#include "kqz/win.h"

KQZ_BEGIN_C

/* Makes usId the dialog's default push button, taking the default from the one that has it. */
KQZAPI MRESULT SetDefaultButton(HWND hwndDlg, USHORT usId);
/* For a Tab or Backtab going down while the push button idDisabled is disabled and the focus
 * is on the control the key leaves (idTabFrom for Tab, idBacktabFrom for Backtab; for a
 * combination box anywhere in it): the focus goes to idTarget, which becomes the default
 * button. 1 when it moved the focus (the caller then does not pass the key on), else 0. */
KQZAPI BOOL TabPastDisabledButton(HWND hwndDlg, USHORT usVKey, USHORT fsFlags, USHORT idDisabled, USHORT idTarget,
                                  USHORT idBacktabFrom, USHORT idTabFrom);
/* Turns the static control into an icon static showing the system pointer. */
KQZAPI MRESULT InsertDlgIcon(HWND hwndDlg, USHORT idStatic, LONG lSysPointer);
/* Shows the wait pointer (fShow) or sets hptrRestore again; the pointer current before. */
KQZAPI HPOINTER WinDisplayHourGlass(HPOINTER hptrRestore, BOOL fShow);
/* Sets the system pointer; the pointer current before. */
KQZAPI HPOINTER WinSetSysPointer(LONG lSysPointer);
/* 1: the wait pointer; anything else the arrow. Not traced. */
KQZAPI BOOL DADisplayWaitIconPtr(USHORT usWait);
/* Inserts a text at sPosition (or LIT_END, LIT_SORTASCENDING ...) with its handle: the new
 * index, or the list box's error answer (LIT_ERROR logged, LIT_MEMERROR as out of memory). */
KQZAPI SHORT InsertListBoxItem(HWND hwndListBox, const char *pszText, ULONG hItem, SHORT sPosition);
/* Whether the combination box's text names one of its items, case ignored: then the item's
 * handle and the text (at most cbText bytes with the terminator) go where not null. */
KQZAPI BOOL QueryCmboSelection(HWND hwndCombo, char *pszText, USHORT cbText, ULONG *phItem);
/* Sizes from the screen's font: a push button that holds the text (its width and height),
 * the spacing between controls (horizontal, vertical), and the character height. 1, 1 and
 * the height; 0 outputs when the screen cannot be measured. */
KQZAPI BOOL QueryPushbuttonSize(const char *pszText, LONG *plWidth, LONG *plHeight);
KQZAPI BOOL QuerySpacingSize(LONG *plHorizontal, LONG *plVertical);
KQZAPI SHORT QueryCharacterHeight(void);
/* Places the first visible top-level window of the process, other than hwnd's parent,
 * directly behind that parent. */
KQZAPI BOOL SwitchActiveWindow(HWND hwnd);
/* The client's help instance for a window (help table 1 of the resource module), or its end. */
KQZAPI BOOL CreateHelpInstance(HWND hwnd, ULONG ulReserved);
KQZAPI BOOL DestroyHelpInstance(HWND hwnd, ULONG ulReserved);

KQZ_END_C

#ifdef __cplusplus
/* Centres hwnd in the size of hwndRef (usually its parent, the desktop), at 0 where it is
 * larger, without redrawing; then shows or hides it. (The window layer's one-argument call
 * of the same name centres on the parent and does not show.) */
KQZAPI BOOL WinCenterWindow(HWND hwndRef, HWND hwnd, BOOL fShow);
#endif

#endif
