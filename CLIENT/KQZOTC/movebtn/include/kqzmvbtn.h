/*
 * The move-button control: a push button of a dialog that copies, moves or
 * removes the selected line of one list box into another list box of the
 * dialog (or within the same one), keeps itself enabled only while that move
 * makes sense, and tells its owner what it moved (WM_ITEMMOVED).
 *
 * Its data comes with the dialog template (the control's creation data):
 * size, action, where the line goes in the target, source list id, target
 * list id, as 16-bit words. The selection manager and the index form both
 * carry this code; each registers the class once per process before it
 * loads a dialog that holds such buttons. Window thread only.
 */
#ifndef KQZMVBTN_H
#define KQZMVBTN_H

#include "kqz/win.h"

#define WC_MOVEBUTTON "MoveButton"

/* The button's notice to its owner: mp1 the source list's id (low half) and the
 * line's old index (high half), mp2 the target list's id and the line's new index
 * (-1 after a remove or a failed insert). */
#define WM_ITEMMOVED 4101u

/* The button's own messages: set-up after creation, a line inserted or deleted
 * in a list (mp1 the list box), a list's selection changed (mp1 the list box),
 * and the focus handed to the push button inside. */
#define MVM_SETUP        4097u
#define MVM_LINEINSERTED 4098u
#define MVM_LINEDELETED  4099u
#define MVM_SELECTION    4100u
#define MVM_TAKEFOCUS    4196u

/* Actions and target positions of the creation data. */
#define MV_REMOVE         1u
#define MV_COPY           2u
#define MV_MOVE           4u
#define MV_BEFORE         0u /* within one list: one up */
#define MV_AFTER          1u /* within one list: one down */
#define MV_AT             2u
#define MV_SORTASCENDING  4u
#define MV_SORTDESCENDING 8u

typedef struct MOVEBTNCDATA {
    USHORT cb;
    USHORT usAction;
    USHORT usPosition;
    USHORT idSource;
    USHORT idTarget;
} MOVEBTNCDATA;

/* Registers the class for the process (once; later calls answer 1 at once). 1, or
 * 0 with *pulError set when the class could not be registered (logged, 6500). */
BOOL RegisterMoveButtonClass(HAB hab, ULONG *pulError);
MRESULT MoveButtonWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
/* Makes the dialog's push button or move button with id the default one, taking
 * the default state from the button that has it. */
void MvSetDefaultButton(HWND hwndDlg, USHORT id);
/* Tells every move button of the dialog that the list box's selection changed. The
 * window layer reports a person's selection to the dialog (WM_CONTROL) rather than
 * through the list's procedure, so dialogs with move buttons pass it on. */
void MvSelectionChanged(HWND hwndDlg, HWND hwndList);

#endif
