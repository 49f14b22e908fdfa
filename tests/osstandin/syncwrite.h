// A file written as a durable store leaves it: the bytes and the file's name
// in its folder both on the disk before the writer goes on.
#ifndef KQZ_SYNCWRITE_H
#define KQZ_SYNCWRITE_H

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kqz::standin {

// False when a step failed; the file may then be partly written.
inline bool WriteSynced(const std::string &path, const void *bytes, std::size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const char *p = static_cast<const char *>(bytes);
    bool ok = true;
    for (std::size_t done = 0; ok && done < size;) {
        const ssize_t n = write(fd, p + done, size - done);
        ok = n > 0;
        done += ok ? static_cast<std::size_t>(n) : 0;
    }
    ok = fsync(fd) == 0 && ok;
    ok = close(fd) == 0 && ok;
    const int dir = open(std::filesystem::path(path).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    ok = fsync(dir) == 0 && ok;
    close(dir);
    return ok;
}

} // namespace kqz::standin

#endif
