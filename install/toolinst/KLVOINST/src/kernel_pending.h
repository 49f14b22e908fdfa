/*
 * Kernel calls the installer needs that an older kernel layer lacks: the
 * system information query and the process's current drive and folders.
 * Each stand-in is used only while the kernel layer's header does not offer
 * the call, and answers as a root whose boot drive is C: and whose drives
 * stand at their roots.
 */
#ifndef KQZ_KLVOINST_KERNEL_PENDING_H
#define KQZ_KLVOINST_KERNEL_PENDING_H

#include <kqz/dos.h>

#include <cstring>

#ifndef QSV_BOOT_DRIVE
#define QSV_BOOT_DRIVE       5u
#define QSV_VERSION_MAJOR    11u
#define QSV_VERSION_MINOR    12u
#define QSV_VERSION_REVISION 13u
inline APIRET DosQuerySysInfo(ULONG iStart, ULONG iLast, void *pBuf, ULONG cbBuf)
{
    if (iLast < iStart || cbBuf < (iLast - iStart + 1) * sizeof(ULONG))
        return ERROR_BUFFER_OVERFLOW;
    auto *out = static_cast<ULONG *>(pBuf);
    for (ULONG i = iStart; i <= iLast; ++i)
        *out++ = i == QSV_BOOT_DRIVE ? 3u : i == QSV_VERSION_MAJOR ? 20u : 0u;
    return NO_ERROR;
}
#endif

#ifndef KQZ_HAS_CURRENT_DIRS
#include <array>
#include <string>
// The current drive and the current folder of each drive (without the drive
// and its leading backslash), kept by the process.
struct PendingCurrentDirs {
    ULONG drive = 3;
    std::array<std::string, 26> dirs;
};
inline PendingCurrentDirs &PendingDirs()
{
    static auto *dirs = new PendingCurrentDirs;
    return *dirs;
}
inline APIRET DosSetDefaultDisk(ULONG drive)
{
    if (drive < 1 || drive > 26)
        return ERROR_INVALID_DRIVE;
    char dir[4096];
    if (KqzQueryDriveDir(drive, dir, sizeof dir) != NO_ERROR)
        return ERROR_INVALID_DRIVE;
    PendingDirs().drive = drive;
    return NO_ERROR;
}
inline APIRET DosQueryCurrentDir(ULONG drive, char *pBuf, ULONG *pcbBuf)
{
    PendingCurrentDirs &d = PendingDirs();
    if (drive == 0)
        drive = d.drive;
    if (drive < 1 || drive > 26)
        return ERROR_INVALID_DRIVE;
    const std::string &dir = d.dirs[drive - 1];
    if (!pcbBuf || *pcbBuf < dir.size() + 1) {
        if (pcbBuf)
            *pcbBuf = static_cast<ULONG>(dir.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(pBuf, dir.c_str(), dir.size() + 1);
    return NO_ERROR;
}
inline APIRET DosSetCurrentDir(const char *pszDir)
{
    PendingCurrentDirs &d = PendingDirs();
    std::string dir = pszDir ? pszDir : "";
    ULONG drive = d.drive;
    if (dir.size() >= 2 && dir[1] == ':') {
        drive = static_cast<ULONG>((dir[0] | 0x20) - 'a' + 1);
        dir = dir.substr(2);
    }
    std::string full;
    if (dir.starts_with("\\") || dir.starts_with("/"))
        full = dir.substr(1);
    else if (dir == "." || dir.empty())
        full = d.dirs[drive - 1];
    else
        full = d.dirs[drive - 1].empty() ? dir : d.dirs[drive - 1] + "\\" + dir;
    while (full.ends_with("\\"))
        full.pop_back();
    std::string probe = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\" + full;
    FILESTATUS3 fs{};
    if (APIRET rc = DosQueryPathInfo(probe.c_str(), FIL_STANDARD, &fs, sizeof fs))
        return rc == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : rc;
    if (!(fs.attrFile & FILE_DIRECTORY))
        return ERROR_PATH_NOT_FOUND;
    d.dirs[drive - 1] = full;
    return NO_ERROR;
}
inline APIRET PendingQueryCurrentDisk(ULONG *pulDrive)
{
    *pulDrive = PendingDirs().drive;
    return NO_ERROR;
}
#define DosQueryCurrentDiskOf(p) PendingQueryCurrentDisk(p)
#else
inline APIRET DosQueryCurrentDiskOf(ULONG *pulDrive)
{
    ULONG logical = 0;
    return DosQueryCurrentDisk(pulDrive, &logical);
}
#endif

// The kind of a drive: whether its media are removable, and whether it is a
// CD drive; a kernel layer without drive kinds answers neither.
#ifndef KQZ_HAS_DRIVE_KINDS
inline bool PendingDriveRemovable(char)
{
    return false;
}
inline bool PendingDriveCd(char)
{
    return false;
}
#endif

#endif
