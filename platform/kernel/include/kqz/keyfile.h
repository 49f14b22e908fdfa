/*
 * Kernel layer: secret keys kept in files of an installation's root.
 *
 * A key file holds exactly the key's bytes and is the installation owner's
 * alone (mode 0600, owned by the reading user): a file that others may read
 * or change, that another user owns, that is not a regular file or that
 * holds any other number of bytes is no key. It is read as an installation
 * file (instfile.h), so a FIFO or device in its place never hangs the
 * reader. A new key file is made owner-only and never over one that exists.
 */
#ifndef KQZ_KEYFILE_H
#define KQZ_KEYFILE_H

#include <cstddef>
#include <cstdint>

#include "dos_base.h"

namespace kqz {

enum class KeyFileRc {
    kOk,
    kMissing,      // no such file
    kNotRegular,   // a directory, FIFO or device
    kWrongSize,    // not exactly the key's length
    kOpenToOthers, // group or others may read or write it, or another user owns it
    kExists,       // a new key would overwrite one
    kFailed,       // the system refused (reason in errno)
};

// Why a key file is no key, for a log line ("the key ... is not used: " + this).
KQZAPI const char *KeyFileProblem(KeyFileRc rc);
// Reads exactly len bytes of key from the file at path.
KQZAPI KeyFileRc ReadKeyFile(const char *path, uint8_t *key, size_t len);
// Writes a key to a new owner-only file, synced; never over an existing one.
KQZAPI KeyFileRc WriteKeyFile(const char *path, const uint8_t *key, size_t len);
// Fills key with len bytes from the kernel's random source; false when it fails.
KQZAPI bool RandomKey(uint8_t *key, size_t len);

} // namespace kqz

#endif
