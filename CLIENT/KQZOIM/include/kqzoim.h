/*
 * KQZOIM, the import manager: files on disk become items of the library.
 *
 * Qx3ImportFiles opens the import dialog on a request thread of its own and
 * returns once that thread is ready (a second call while an import dialog
 * is open brings that dialog to the front); the caller's notify message is
 * posted when the dialog has gone. Plain files become documents of index
 * class 6, each with the file as its one part; interchange files become the
 * items they describe. Qx3RequestCloseImport asks the user whether running
 * imports may finish and notifies its caller once the last has ended.
 */
#ifndef KQZOIM_H
#define KQZOIM_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* Ordinals of the export list. */
#define IM_ORD_IMPORTFILES        1
#define IM_ORD_REQUESTCLOSEIMPORT 2

/* 0 started (or brought to the front), 6916 failed. */
KQZAPI ULONG Qx3ImportFiles(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);
/* 2917 the close has started (ulParam1 2917, the notify message follows),
 * 4462 no import runs (ulParam1 2916), 6916 failed (ulParam1 2916). */
KQZAPI ULONG Qx3RequestCloseImport(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);

KQZ_END_C

#endif
