/*
 * Copying the tool's files while the tool may be running: a target file in
 * the way is unlocked (a running program's name released through the kernel
 * layer's module replacement, a read-only file made writable) and the copy
 * tried once more. The unpack step unlocks the files its program reports
 * the same way.
 */
#ifndef KQZ_TOOLINST_COPYFILES_H
#define KQZ_TOOLINST_COPYFILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "klvoinst.h"
#include "kqz/dos_file.h"

// A lock held on a part of the file (the system's code, which the kernel
// layer answers through its fault seam).
#ifndef ERROR_LOCK_VIOLATION
#define ERROR_LOCK_VIOLATION 33
#endif

namespace kvi {

// Whether a name is a program module's, which module replacement releases
// (".EXE", ".DLL", and the system's own ".SO").
bool IsModuleName(const std::string &name);

// Unlocks one file in the way: message 168, for a sharing or lock violation
// the files-in-use flag and the module's release, then its attributes
// cleared, with the messages of each failure (message 182 once per folder,
// *locked, for a data file that stays locked). error is what the copy or
// the unpack program answered. Answers the attribute change's error (0 when
// the file could be made writable).
uint32_t UnlockFile(const std::string &file, uint32_t error, bool &locked);

// A folder's entries, read whole before anything is written into it (a copy
// written there must not be met again), with the search's first failure or
// the failure that cut it short.
struct FolderListing {
    std::vector<FILEFINDBUF3> entries;
    uint32_t firstError = 0, nextError = 0;
};
FolderListing ListFolder(const std::string &pattern, ULONG attributes);
// Every entry, folders included.
inline constexpr ULONG kEveryEntry = FILE_DIRECTORY | FILE_READONLY | FILE_HIDDEN | FILE_SYSTEM | FILE_ARCHIVED;
// The failing search's messages: its mapped result.
RetCode ListingFailed(const char *call, const std::string &pattern, uint32_t rc);
// Whether a search's answer means only that nothing was there.
bool NothingThere(uint32_t rc);

} // namespace kvi

#endif
