/*
 * Kernel layer: the fault seam of the file calls, for tests only.
 *
 * A test makes a file call on a matching path fail with a code of its
 * choosing, a number of times, to see how its caller copes with a drive
 * that is not ready, a full disk or a medium that fails. Rules come from the
 * setting KQZFILEFAULTS, read once when the process starts, and from
 * KqzSetFileFault in the process. Without a rule nothing changes: a call
 * costs one look at a flag.
 *
 * A rule is CALL:PATTERN:CODE[:COUNT]; the setting holds rules separated by
 * ';'.
 *   CALL     the name of a file call the seam reaches (below), or '*' for
 *            every one of them.
 *   PATTERN  matched against the path the caller gave, without regard to
 *            case, '\' and '/' alike; '*' matches any run of characters
 *            (separators too), '?' one character. A pattern may hold a ':'
 *            only behind its drive letter ("A:\*"); it holds no ';'.
 *   CODE     the kernel result to answer: a number from 1 to 65535, or one
 *            of ENOMEDIUM, ENOSPC and EIO, answered as the call answers that
 *            failure of the system (EIO is 30 for DosRead, 29 for DosWrite).
 *   COUNT    how many matching calls fail (1 to 1000000); every one when
 *            absent. A spent rule is gone.
 * A rule is refused whole when any field is wrong; the reason goes to
 * standard error ("KQZFILEFAULTS: ..."), and the other rules stand.
 *
 * The calls the seam reaches: DosOpen, DosDelete, DosMove and DosCopy (either
 * path), DosCreateDir, DosDeleteDir, DosFindFirst, DosQueryPathInfo,
 * DosSetPathInfo, DosSearchPath (each path it tries), DosReplaceModule
 * (each path it is given); and, by the path the
 * file was opened or the search started with, DosRead, DosWrite,
 * DosResetBuffer, DosSetFilePtr, DosSetFileSize, DosQueryFileInfo,
 * DosSetFileInfo and DosFindNext. DosClose and DosFindClose always release
 * their handle. A failing call does nothing else.
 */
#ifndef KQZ_DOS_FAULT_H
#define KQZ_DOS_FAULT_H

#include "dos_base.h"

#define KQZ_FILE_FAULTS_ENV "KQZFILEFAULTS"

KQZ_BEGIN_C

/* Adds one rule: NO_ERROR, or ERROR_INVALID_PARAMETER for a rule refused
 * (its reason on standard error). A null rule removes every rule, those of
 * the setting too. */
KQZAPI APIRET KqzSetFileFault(const char *pszRule);

KQZ_END_C

#endif
