/*
 * Kernel layer: what a program may ask about the system it runs on.
 *
 * The boot drive is the root's drive C: (the drives of an installation,
 * kqz/dos_file.h); the version is the one this layer offers, reported as the
 * system's versions are (2.0 is 20, minor 45 and revision 0 here), so a
 * program that needs version 20 or later finds it.
 */
#ifndef KQZ_DOS_SYS_H
#define KQZ_DOS_SYS_H

#include "dos_base.h"

/* The values DosQuerySysInfo answers, by index. An index between them has
 * no value here. */
#define QSV_MAX_PATH_LENGTH  1u  /* CCHMAXPATH */
#define QSV_BOOT_DRIVE       5u  /* 1 is A: 3, the root's C: */
#define QSV_VERSION_MAJOR    11u /* 20 */
#define QSV_VERSION_MINOR    12u /* 45 */
#define QSV_VERSION_REVISION 13u /* 0 */
#define QSV_MAX              QSV_VERSION_REVISION

KQZ_BEGIN_C

/* Writes the values of the indices iStart to iLast, one ULONG each, in order.
 * ERROR_INVALID_PARAMETER for iStart 0, iStart above iLast, an index above
 * QSV_MAX or one without a value (nothing is written then);
 * ERROR_BUFFER_OVERFLOW when cbBuf holds fewer than iLast - iStart + 1
 * values. */
KQZAPI APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, void *pBuf, ULONG cbBuf);

KQZ_END_C

#endif
