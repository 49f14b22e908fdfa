/*
 * Window layer: hard-error pop-ups.
 *
 * A hard error is a device or file system failing an operation of the
 * calling process: an I/O error, a full or read-only file system, a quota
 * reached, a device or medium that is gone. While the process shows them
 * (off when it starts), a program that meets one puts it before the user in
 * a box of the system naming the file and the error; the box is answered as
 * any message box (unattended, on standard error).
 */
#ifndef KQZ_WIN_HARDERR_H
#define KQZ_WIN_HARDERR_H

#include "win_base.h"

KQZ_BEGIN_C

#define FERR_DISABLEHARDERR 0x0000u
#define FERR_ENABLEHARDERR  0x0001u
/* The window id of the box that shows a hard error. */
#define WIN_HARDERROR_BOX 0x0F01u

/* Shows the calling process's hard errors from now on (FERR_ENABLEHARDERR) or
   no longer (FERR_DISABLEHARDERR). */
KQZAPI APIRET WinSetHardErrors(ULONG fl);
/* An operation on pszFile failed with the system's error err: while hard
   errors are shown and err is one, the box shows it, owned by hwndOwner, and
   TRUE is the outcome once it is answered; else nothing is shown (FALSE). */
KQZAPI BOOL WinHardError(HWND hwndOwner, const char *pszFile, int err);

KQZ_END_C

#endif
