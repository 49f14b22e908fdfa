/*
 * The kernel calls of drives the installer's checks use, in the forms its
 * steps ask them: the current drive, and the kind of a drive's media.
 */
#ifndef KQZ_KLVOINST_DRIVEKIND_H
#define KQZ_KLVOINST_DRIVEKIND_H

#include <kqz/dos.h>

inline APIRET DosQueryCurrentDiskOf(ULONG *pulDrive)
{
    ULONG logical = 0;
    return DosQueryCurrentDisk(pulDrive, &logical);
}

inline ULONG DriveKindOf(char letter)
{
    ULONG kind = 0;
    const ULONG drive = static_cast<ULONG>((letter | 0x20) - 'a' + 1);
    return KqzQueryDriveKind(drive, &kind) == NO_ERROR ? kind : 0;
}

// A CD drive takes media in and out as a removable drive does.
inline bool DriveRemovable(char letter)
{
    const ULONG kind = DriveKindOf(letter);
    return kind == KQZ_DRIVE_REMOVABLE || kind == KQZ_DRIVE_CD;
}

inline bool DriveIsCd(char letter)
{
    return DriveKindOf(letter) == KQZ_DRIVE_CD;
}

#endif
