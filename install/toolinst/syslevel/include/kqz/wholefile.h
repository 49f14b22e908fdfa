/*
 * A file of the root's drives written anew as a whole, for the tool's
 * programs: the bytes go to a new file beside it, named as the kernel
 * layer's copies in progress are (KQZ_COPY_TEMP_PREFIX), flushed, and
 * KqzCommitCopy puts it in the file's place in one step. The break signals
 * are held from the first write to the commit, so a break at the keyboard
 * leaves no half-written file behind; on any failure the new file is
 * removed and the old one stays as it was.
 */
#ifndef KQZ_WHOLEFILE_H
#define KQZ_WHOLEFILE_H

#include "kqz/dos_base.h"

#include <string>
#include <string_view>

namespace kqz {

// Writes bytes as the file at path (a path in the system's form) with the
// attributes (FILE_NORMAL, FILE_READONLY): 0, ERROR_DISK_FULL for a short
// write, or the kernel layer's code of the step that failed.
APIRET WriteWholeFile(const std::string &path, std::string_view bytes, ULONG attributes);

} // namespace kqz

#endif
