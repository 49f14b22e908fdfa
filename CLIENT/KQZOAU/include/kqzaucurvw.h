/*
 * The set-current-view dialog: a modeless dialog, one per process, in which
 * the user picks an index class and one of its views and makes that view the
 * class's current view in the library. It runs on the main window's thread.
 */
#ifndef KQZAU_CURVW_H
#define KQZAU_CURVW_H

#include "kqz/win.h"
#include "kqzapi.h"

KQZ_BEGIN_C

/* Opens the dialog, or brings the open one to the front: 0, 5001 (no memory) or 6511 (the
 * dialog could not be loaded). */
KQZAPI USHORT StartSetCurrentViewDlg(SIMSESSION *hSession, HWND hwndOwner);

KQZ_END_C

#endif
