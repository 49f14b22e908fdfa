/*
 * Files of an installation that others must not read (component logs,
 * traces, problem records): created owner-only (0600), whatever the umask
 * lets through; an existing file keeps its mode. As every log of the
 * installation (kqz/instfile.h), such a file is never opened through a
 * symbolic link put at its name, never waits on a FIFO or a device and is
 * only ever a regular file.
 */
#ifndef KQZ_PRIVFILE_H
#define KQZ_PRIVFILE_H

#include "kqz/instfile.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace kqz::cmn {

// std::fopen's modes "a", "w" and their "+" forms, with "b" and "e" (close on
// exec) as std::fopen takes them; nullptr on failure with errno set.
inline std::FILE *OpenPrivateFile(const char *path, const char *mode)
{
    int flags = 0;
    const bool update = std::strchr(mode, '+') != nullptr;
    flags |= update ? O_RDWR : O_WRONLY;
    flags |= mode[0] == 'a' ? O_APPEND : O_TRUNC;
    if (std::strchr(mode, 'e'))
        flags |= O_CLOEXEC;
    const int fd = kqz::OpenInstallationOutput(path, flags);
    if (fd < 0)
        return nullptr;
    std::string plain(1, mode[0]);
    if (update)
        plain += '+';
    std::FILE *f = ::fdopen(fd, plain.c_str());
    if (!f)
        ::close(fd);
    return f;
}

} // namespace kqz::cmn

#endif
