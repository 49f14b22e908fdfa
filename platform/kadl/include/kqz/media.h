/*
 * Removable media of the installation root, for the media command and tests.
 *
 * A diskette is a directory MEDIA/DISKETTES/<name> under the root with its
 * label record, which gives it the capacity of a 3.5-inch high-density
 * diskette (kDisketteCapacity): the drive then reports that capacity and what
 * its files leave free of it, not the host file system's. A removable drive shows the diskette inserted as a link from
 * the drive's directory to the diskette's; ejecting removes the link, and
 * the drive then answers not ready (kqz/dos_file.h). Names are 1 to 32
 * letters, digits, '_', '.' or '-'; a drive's directory that is a real
 * directory is never replaced. Each call answers 0, or 87 with a reason.
 */
#ifndef KQZ_MEDIA_H
#define KQZ_MEDIA_H

#include "kqz/dos_base.h"

#include <string>

namespace kqz::media {

// Bytes of a 3.5-inch high-density diskette: 80 tracks, 2 sides, 18 sectors of 512 bytes.
constexpr uint64_t kDisketteCapacity = 80ull * 2 * 18 * 512;
static_assert(kDisketteCapacity == 1474560, "a high-density diskette holds 1 474 560 bytes");

KQZAPI uint16_t MakeDiskette(const std::string &name, const std::string &label, uint32_t serial, std::string *why);
KQZAPI uint16_t Insert(char letter, const std::string &diskette, std::string *why);
KQZAPI uint16_t Eject(char letter, std::string *why);
// Whether a name may become a medium's directory name.
KQZAPI bool ValidMediumName(const std::string &name, size_t max = 32);

} // namespace kqz::media

#endif
