// Key files of an installation's root; see keyfile.h.
#include "kqz/keyfile.h"

#include "kqz/instfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kqz {

// Reads, creates and generates keys in buffers the caller supplies, and turns result codes into
// text. Reading judges mode, owner and size from the stat of the descriptor it has just opened,
// before any key byte is copied. On failure errno is carried past the cleanup, because the kFailed
// text comes from errno at the moment KeyFileProblem runs, so ask for it before another call
// changes errno.
const char *KeyFileProblem(KeyFileRc rc)
{
    switch (rc) {
    case KeyFileRc::kOk: return "in order";
    case KeyFileRc::kMissing: return "there is no such file";
    case KeyFileRc::kNotRegular: return "it is not a regular file";
    case KeyFileRc::kWrongSize: return "it does not hold exactly 32 bytes";
    case KeyFileRc::kOpenToOthers: return "other users may read or change it (it must be the owner's alone, mode 0600)";
    case KeyFileRc::kExists: return "it exists already";
    case KeyFileRc::kFailed: return std::strerror(errno);
    }
    return "unknown";
}

KeyFileRc ReadKeyFile(const char *path, uint8_t *key, size_t len)
{
    struct stat st {};
    InstFileStatus why = InstFileStatus::Ok;
    const int fd = OpenInstallationFile(path, &st, &why);
    if (fd < 0)
        return why == InstFileStatus::NotFound     ? KeyFileRc::kMissing
               : why == InstFileStatus::NotRegular ? KeyFileRc::kNotRegular
                                                   : KeyFileRc::kFailed;
    KeyFileRc rc = KeyFileRc::kOk;
    // Mode 0640 leaves 0040 under this mask and is refused; a file of another owner is refused
    // too, unless the caller's effective user is root.
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0 || (st.st_uid != geteuid() && geteuid() != 0))
        rc = KeyFileRc::kOpenToOthers;
    else if (st.st_size != static_cast<off_t>(len))
        rc = KeyFileRc::kWrongSize;
    else if (pread(fd, key, len, 0) != static_cast<ssize_t>(len))
        rc = KeyFileRc::kWrongSize;
    const int err = errno;
    close(fd);
    errno = err;
    return rc;
}

KeyFileRc WriteKeyFile(const char *path, const uint8_t *key, size_t len)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return errno == EEXIST ? KeyFileRc::kExists : KeyFileRc::kFailed;
    // The umask may only take bits away; the key must be the owner's alone.
    const bool ok = fchmod(fd, 0600) == 0 && write(fd, key, len) == static_cast<ssize_t>(len) && fsync(fd) == 0;
    const int err = errno;
    close(fd);
    if (!ok) {
        // O_EXCL means the open above created this file, so a half-written key is removed here,
        // not an earlier one.
        unlink(path);
        errno = err;
        return KeyFileRc::kFailed;
    }
    return KeyFileRc::kOk;
}

bool RandomKey(uint8_t *key, size_t len)
{
    size_t got = 0;
    while (got < len) {
        const ssize_t n = getrandom(key + got, len - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A call may deliver less than asked: after 20 of 32 bytes, the next asks for 12 at key +
        // 20.
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace kqz
