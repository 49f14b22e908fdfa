/*
 * Kernel layer: reading the files of an installation without being held up,
 * and writing its logs the same way.
 *
 * Every reader of an installation's own files (message files here; the
 * network table, network configuration files, key file and INI files of the
 * layers above) goes through these calls. A file is opened without blocking,
 * so a FIFO or a device named in its place cannot hang its reader; only a
 * regular file is read; and no more than a bound the reader names is read,
 * so a file that grew without end cannot exhaust memory. Each reader turns
 * the answer into its own code.
 *
 * Every log, trace and report a program writes under the root is opened by
 * OpenInstallationOutput: owner-only, never through a symbolic link put at
 * its name, never waiting for the reader of a FIFO or for a device, and only
 * ever a regular file.
 */
#ifndef KQZ_INSTFILE_H
#define KQZ_INSTFILE_H

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

#include "dos_base.h"

namespace kqz {

enum class InstFileStatus {
    Ok,
    NotFound,   // no such file (or a folder on the way is missing)
    NotRegular, // a FIFO, device, socket or folder: never read
    TooLarge,   // more bytes than the reader's bound
    Unreadable, // anything else the system refused; errno tells
};

// Opens path for reading (close-on-exec) without waiting for a writer or a
// device, and gives the descriptor (>= 0; the caller closes it) of a regular
// file, in blocking mode again, with its status in *st (may be null); -1 and
// the reason in *why otherwise.
KQZAPI int OpenInstallationFile(const char *path, struct stat *st, InstFileStatus *why);

// Reads the rest of an opened file into out, at most maxBytes of it:
// TooLarge, with out left empty, when it holds more.
KQZAPI InstFileStatus ReadOpenedInstallationFile(int fd, size_t maxBytes, std::vector<uint8_t> &out);

// Opens and reads the whole file at path, at most maxBytes.
KQZAPI InstFileStatus ReadInstallationFile(const char *path, size_t maxBytes, std::vector<uint8_t> &out);

// Opens a log, trace or report for writing. flags: O_WRONLY or O_RDWR, with
// O_APPEND or O_TRUNC and O_CLOEXEC as the caller wants; the file is made
// owner-only (0600) when it is not there (one that is keeps its mode). The
// descriptor (>= 0, in blocking mode; the caller closes it), or -1 with errno:
// ELOOP for a symbolic link, ENXIO for a FIFO without a reader, EINVAL for
// anything else that is no regular file (which is left untruncated). It
// allocates nothing and may be called from a signal handler.
KQZAPI int OpenInstallationOutput(const char *path, int flags);

} // namespace kqz

#endif
