/*
 * Window layer: the clipboard.
 *
 * Text only, shared with the desktop's clipboard.
 */
#ifndef KQZ_WIN_CLIP_H
#define KQZ_WIN_CLIP_H

#include "win_base.h"

KQZ_BEGIN_C

/* The clipboard: text only. Text data is the address of a giveable block (widened to
   pointer size) that the clipboard takes over and frees. */
#define CF_TEXT     1
#define CFI_POINTER 0x0400u
KQZAPI BOOL WinOpenClipbrd(HAB hab);
KQZAPI BOOL WinEmptyClipbrd(HAB hab);
KQZAPI BOOL WinSetClipbrdData(HAB hab, uintptr_t ulData, ULONG fmt, ULONG rgfFmtInfo);
/* The address of the clipboard's copy of the text (0 when it holds none), valid while
   the clipboard stays open. */
KQZAPI uintptr_t WinQueryClipbrdData(HAB hab, ULONG fmt);
KQZAPI BOOL WinQueryClipbrdFmtInfo(HAB hab, ULONG fmt, ULONG *prgfFmtInfo);
KQZAPI BOOL WinCloseClipbrd(HAB hab);

KQZ_END_C

#endif
