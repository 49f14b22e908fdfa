#include "kqz/instfile.h"

#include "kqz/unique_fd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kqz {

int OpenInstallationFile(const char *path, struct stat *st, InstFileStatus *why)
{
    InstFileStatus ignored;
    InstFileStatus &status = why ? *why : ignored;
    if (!path || !*path) {
        status = InstFileStatus::NotFound;
        return -1;
    }
    // O_NONBLOCK: an open of a FIFO without a writer, or of some devices,
    // would wait here for ever.
    UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        status = errno == ENOENT || errno == ENOTDIR ? InstFileStatus::NotFound : InstFileStatus::Unreadable;
        return -1;
    }
    struct stat own;
    struct stat &s = st ? *st : own;
    if (fstat(fd.Get(), &s) != 0) {
        status = InstFileStatus::Unreadable;
        return -1;
    }
    if (!S_ISREG(s.st_mode)) {
        status = InstFileStatus::NotRegular;
        return -1;
    }
    int flags = fcntl(fd.Get(), F_GETFL);
    if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        status = InstFileStatus::Unreadable;
        return -1;
    }
    status = InstFileStatus::Ok;
    return fd.Release();
}

InstFileStatus ReadOpenedInstallationFile(int fd, size_t maxBytes, std::vector<uint8_t> &out)
{
    out.clear();
    struct stat st;
    if (fstat(fd, &st) != 0)
        return InstFileStatus::Unreadable;
    if (st.st_size > 0 && static_cast<uintmax_t>(st.st_size) > maxBytes)
        return InstFileStatus::TooLarge;
    // The size is a hint: the file may change while it is read. One byte
    // beyond the bound tells that it holds too much.
    out.resize(static_cast<size_t>(st.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == out.size()) {
            if (got > maxBytes)
                break;
            out.resize(std::min(out.size() * 2 + 1, maxBytes + 1));
        }
        ssize_t n = read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            out.clear();
            return InstFileStatus::Unreadable;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > maxBytes) {
        out.clear();
        return InstFileStatus::TooLarge;
    }
    out.resize(got);
    return InstFileStatus::Ok;
}

int OpenInstallationOutput(const char *path, int flags)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    // The truncation waits until the file is known to be a regular one: a
    // device named in a log's place is no log to empty.
    const bool truncate = (flags & O_TRUNC) != 0;
    const int fd = open(path, (flags & ~O_TRUNC) | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0)
        return -1;
    struct stat st;
    const int status = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (truncate && ftruncate(fd, 0) != 0)) {
        const int why = fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) ? EINVAL : errno;
        close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

InstFileStatus ReadInstallationFile(const char *path, size_t maxBytes, std::vector<uint8_t> &out)
{
    out.clear();
    InstFileStatus why = InstFileStatus::Ok;
    UniqueFd fd(OpenInstallationFile(path, nullptr, &why));
    if (!fd)
        return why;
    return ReadOpenedInstallationFile(fd.Get(), maxBytes, out);
}

} // namespace kqz
