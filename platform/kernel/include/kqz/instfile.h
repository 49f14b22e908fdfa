/*
 * Kernel layer: reading the files of an installation without being held up.
 *
 * Every reader of an installation's own files (message files here; the
 * network table, network configuration files, key file and INI files of the
 * layers above) goes through these calls. A file is opened without blocking,
 * so a FIFO or a device named in its place cannot hang its reader; only a
 * regular file is read; and no more than a bound the reader names is read,
 * so a file that grew without end cannot exhaust memory. Each reader turns
 * the answer into its own code.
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

} // namespace kqz

#endif
