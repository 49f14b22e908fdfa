/*
 * The broker user's logon file, <user id>.LGN at the root's top: kept for
 * its owner alone, written to a new file that is renamed into place (a
 * reader never sees half a file), read through the installation-file reader
 * (a regular file, at most 256 bytes).
 */
#include "kqzowful.h"
#include "wfcore.h"

#include "kqz/instfile.h"
#include "kqz/kqzroot.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

uint32_t Draw()
{
    return randombytes_random();
}

} // namespace

extern "C" uint32_t ProcessLogonFile(const char *pszUserId, char *pszPassword, uint32_t fWrite)
{
    using namespace kqz::wf;
    if (!pszUserId || !ValidUserId(pszUserId) || !pszPassword)
        return WF_RC_NO_FILE;
    const std::string path = std::string(KqzRootDir()) + "/" + pszUserId + ".LGN";
    if (fWrite) {
        if (sodium_init() < 0)
            return WF_RC_WRITE_FAILED;
        auto bytes = EncodeLogonFile(std::string_view(pszPassword, strnlen(pszPassword, kPasswordMax)), Draw);
        const std::string tmp = path + ".new";
        unlink(tmp.c_str());
        int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return WF_RC_NO_FILE;
        bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        sodium_memzero(bytes.data(), bytes.size());
        if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
            unlink(tmp.c_str());
            return WF_RC_WRITE_FAILED;
        }
        return 0;
    }
    pszPassword[0] = '\0';
    struct stat st {};
    kqz::InstFileStatus why{};
    int fd = kqz::OpenInstallationFile(path.c_str(), &st, &why);
    if (fd < 0)
        return WF_RC_NO_FILE;
    // A file that others could read has told them the password already, and
    // one they could write may say whatever they chose.
    if ((st.st_mode & 077) != 0 || st.st_uid != geteuid()) {
        close(fd);
        return WF_RC_NO_FILE;
    }
    std::vector<uint8_t> bytes;
    kqz::InstFileStatus rs = kqz::ReadOpenedInstallationFile(fd, kLogonFileSize, bytes);
    close(fd);
    if (rs != kqz::InstFileStatus::Ok)
        return WF_RC_NO_FILE;
    LogonRead r = DecodeLogonFile(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    if (r.rc)
        return r.rc;
    std::memcpy(pszPassword, r.password.c_str(), r.password.size() + 1);
    sodium_memzero(r.password.data(), r.password.size());
    return 0;
}
