/*
 * Window layer: accelerator tables.
 *
 * Keys that become commands (WM_COMMAND, WM_SYSCOMMAND or WM_HELP) before a
 * window sees them; tables come from resource modules or the caller.
 */
#ifndef KQZ_WIN_ACCEL_H
#define KQZ_WIN_ACCEL_H

#include "win_base.h"

KQZ_BEGIN_C

typedef uint32_t HACCEL;

/* Accelerator tables: a 16-bit count, a 16-bit code page, entries of flags, key, command. */
#define AF_CHAR            0x0001
#define AF_VIRTUALKEY      0x0002
#define AF_SCANCODE        0x0004
#define AF_SHIFT           0x0008
#define AF_CONTROL         0x0010
#define AF_ALT             0x0020
#define AF_LONEKEY         0x0040
#define AF_SYSCOMMAND      0x0100
#define AF_HELP            0x0200
#define CMDSRC_ACCELERATOR 3
typedef struct {
    USHORT fs;
    USHORT key;
    USHORT cmd;
} ACCEL;
typedef struct {
    USHORT cAccel;
    USHORT codepage;
    ACCEL aaccel[1];
} ACCELTABLE;
KQZAPI HACCEL WinLoadAccelTable(HAB hab, HMODULE hmod, ULONG idAccelTable);
KQZAPI HACCEL WinCreateAccelTable(HAB hab, const ACCELTABLE *pAccelTable);
/* With a null table (or cbCopyMax 0) gives the bytes the table needs. */
KQZAPI ULONG WinCopyAccelTable(HACCEL haccel, ACCELTABLE *pAccelTable, ULONG cbCopyMax);
KQZAPI BOOL WinDestroyAccelTable(HACCEL haccel);
/* A frame of 0 is the calling thread's queue. */
KQZAPI HACCEL WinQueryAccelTable(HAB hab, HWND hwndFrame);
KQZAPI BOOL WinSetAccelTable(HAB hab, HACCEL haccel, HWND hwndFrame);

KQZ_END_C

#endif
