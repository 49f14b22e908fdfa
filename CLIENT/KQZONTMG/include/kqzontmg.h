/*
 * The note form: the pane of a library object window that shows and edits
 * an item's note, a text log kept as a document part of the item (content
 * class 400, affiliated type 64, lines ended by CR LF, no terminating NUL),
 * to which each user adds dated entries. The window creates it with
 * NfCreateNoteFormWin (declared with the other pane creators in
 * kqzcomponents.h) and drives it with the document-manager messages.
 *
 * The header compiles as C11 and as C++.
 */
#ifndef KQZONTMG_H
#define KQZONTMG_H

#include "kqzfmrec.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* The note form's client and find-dialog procedures. */
KQZAPI MRESULT NoteFormWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT FindDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* The note part. */
#define NT_CONTENT_CLASS   400u
#define NT_AFFILIATED_TYPE 64u

/* The client's own messages: the open and the create of the part completed. */
#define WM_NTS_LOADNOTE     39099u
#define WM_NTS_SAVENOTE     39100u
#define WM_NTS_SHOWLASTLINE 39101u
#define WM_NTS_ACTIVATE     39102u
#define WM_NTS_ACTIVATE1    39103u
#define WM_NTS_FIND_DONE    5097u

/* The owner's delete of the note part, and its answer (not among the
 * window's own document-manager messages). */
#define WM_DM_DELETEOBJECT 19102u
#define WM_DM_DELETERESULT 19103u

/* Ids of the panes, the menu commands and the find dialog. */
#define NT_ID_LOG       35701u
#define NT_ID_ENTRY     35702u
#define NT_ID_LOGTEXT   35703u
#define NT_ID_ENTRYTEXT 35704u
#define NT_DLG_FIND     35705u
#define NT_ID_FINDTEXT  101u
#define NT_ID_MATCHCASE 102u
#define NT_MENU_EDIT    35001u
#define NT_CMD_UNDO     35002u
#define NT_CMD_COPY     35003u
#define NT_CMD_CUT      35004u
#define NT_CMD_PASTE    35005u
#define NT_CMD_DELETE   35006u
#define NT_CMD_FIND     35007u

KQZ_END_C

#endif
