/*
 * Inside the kernel layer: drives and the resolution of a system path to a
 * place beneath a drive's directory (kqz/dos_file.h states the rules).
 */
#ifndef KQZ_KERNEL_DRIVE_H
#define KQZ_KERNEL_DRIVE_H

#include "kqz/dos_file.h"
#include "kqz/unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kqz::drive {

constexpr int kRootDrive = -1; // a path without a drive letter: the root folder

// A path taken apart: its drive (0 is A) and its components.
struct ParsedPath {
    int drive = kRootDrive;
    std::vector<std::string> parts;
};

// Checks and splits a path; ERROR_INVALID_NAME for one that could leave its
// drive, ERROR_FILENAME_EXCED_RANGE for one too long.
APIRET Parse(const char *path, ParsedPath &out);

// One line of the drive table.
struct DriveEntry {
    int drive = 0;
    std::string kind; // FIXED, REMOVABLE, OPTICAL, CD
    std::string dir;  // the host directory
};

// The host directory of a drive (or the root folder); ERROR_INVALID_DRIVE
// when the drive is not configured.
APIRET DriveDir(int drive, std::string &dir);

// The kinds of the drive table.
inline constexpr const char *kKindFixed = "FIXED";
inline constexpr const char *kKindRemovable = "REMOVABLE";
inline constexpr const char *kKindOptical = "OPTICAL";
inline constexpr const char *kKindCd = "CD";

// A drive's kind in the drive table ("" when the table does not name it).
std::string DriveKind(int drive);
// Whether drives of the kind take media in and out (REMOVABLE and CD).
bool RemovableKind(const std::string &kind);
// Whether nothing may be written on the drive (a CD drive).
inline bool ReadOnlyDrive(int drive)
{
    return drive >= 0 && DriveKind(drive) == kKindCd;
}
// What a drive whose directory is missing answers: ERROR_NOT_READY for a
// removable drive without a medium, else ERROR_INVALID_DRIVE.
APIRET MissingDrive(int drive, const std::string &dir);

// The label record of a drive's directory.
struct Label {
    std::string label;
    uint32_t serial = 0;
    std::optional<uint64_t> capacity;
};
bool ReadLabel(const std::string &driveDir, Label &label);

// A resolved path: its parent directory, opened beneath the drive, and its
// last component ("" when the path names the drive's own directory).
struct Place {
    UniqueFd parent;
    std::string leaf;
    std::string driveDir;
    int drive = kRootDrive;
    bool IsDriveRoot() const { return leaf.empty(); }
};

// Resolves every component but the last beneath the drive's directory,
// never following a link out of it.
APIRET Resolve(const char *path, Place &place);

// Opens a relative path beneath a directory, links included, never leaving
// it; -1 with errno set on failure.
int OpenBeneath(int dirfd, const std::string &rel, int flags, unsigned mode);

// A kernel result for an errno value; notFound is the code for ENOENT.
APIRET FromErrno(int err, APIRET notFound = ERROR_FILE_NOT_FOUND);

// What a read or a write of an open file answers for a failure of the system.
APIRET FromReadErrno(int err);
APIRET FromWriteErrno(int err);

// Flushes a directory's entries (after a create, rename or removal in it).
APIRET SyncDir(int dirfd);

} // namespace kqz::drive

#endif
