// Password encryption of the common services: one DES block under the
// installation's key.
//
// The key is a setting of the installation, the same for every process of a
// root: the file KQZOCMN.KEY at the root's top. The first process that needs
// it and finds none makes one from random bytes. Two processes may do that at
// once, so each writes its candidate to a file of its own and links it to the
// final name, which never replaces an existing file: the loser reads the
// winner's key, and no process ever enciphers with a key that does not end up
// in the file. A process keeps the key it read for as long as its root stays
// the same.

#include "kqzcmn.h"

#include "cmndes.h"

#include "kqz/kqzroot.h"
#include "kqz/unique_fd.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Key = std::array<uint8_t, kqz::cmn::kDesKeySize>;

constexpr const char *kKeyFileName = "KQZOCMN.KEY";

// 0 with the key; ERROR_FILE_NOT_FOUND when there is no key file;
// ERROR_INVALID_DATA when it does not hold exactly one key; else 5.
APIRET ReadKey(const std::string &path, Key &key)
{
    kqz::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    uint8_t bytes[kqz::cmn::kDesKeySize + 1];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::read(fd.Get(), bytes + got, sizeof bytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return ERROR_ACCESS_DENIED;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got != key.size())
        return ERROR_INVALID_DATA;
    std::memcpy(key.data(), bytes, key.size());
    return 0;
}

bool RandomBytes(uint8_t *out, size_t count)
{
    size_t got = 0;
    while (got < count) {
        ssize_t n = ::getrandom(out + got, count - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// A random key with DES parity that is not one of the weak keys.
bool NewKey(Key &key)
{
    des_ctx ctx;
    do {
        if (!RandomBytes(key.data(), key.size()))
            return false;
        des_fix_parity(key.size(), key.data(), key.data());
    } while (!des_set_key(&ctx, key.data()));
    return true;
}

bool WriteAll(int fd, const uint8_t *data, size_t count)
{
    size_t put = 0;
    while (put < count) {
        ssize_t n = ::write(fd, data + put, count - put);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        put += static_cast<size_t>(n);
    }
    return true;
}

// Gives the complete temporary file the final name unless one exists:
// 0 done, EEXIST when another process was first, else errno.
int PublishNoReplace(const std::string &from, const std::string &to)
{
    if (::link(from.c_str(), to.c_str()) == 0)
        return 0;
    int err = errno;
    if (err == EEXIST)
        return EEXIST;
    // File systems without hard links can still rename without replacing.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    return errno;
}

// Makes the root's key file, or reads the one another process made meanwhile.
APIRET CreateKey(const std::string &path, Key &key)
{
    Key candidate;
    if (!NewKey(candidate))
        return ERROR_ACCESS_DENIED;
    static std::atomic<unsigned> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + "." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return ERROR_ACCESS_DENIED;
    }
    kqz::UniqueFd file(fd);
    if (!file)
        return ERROR_ACCESS_DENIED;
    // The umask may only take bits away; the key must be the owner's alone.
    bool written = ::fchmod(file.Get(), 0600) == 0 && WriteAll(file.Get(), candidate.data(), candidate.size()) &&
                   ::fsync(file.Get()) == 0;
    written = file.Close() && written;
    int published = written ? PublishNoReplace(temp, path) : EIO;
    ::unlink(temp.c_str()); // gone already when it was renamed
    if (published == 0) {
        key = candidate;
        return 0;
    }
    if (published == EEXIST)
        return ReadKey(path, key);
    return ERROR_ACCESS_DENIED;
}

// The key of the current root, read once per root.
APIRET InstallationKey(Key &key)
{
    static std::mutex lock;
    static std::string cachedRoot;
    static Key cachedKey;
    std::lock_guard lk(lock);
    std::string root = KqzRootDir();
    if (!cachedRoot.empty() && cachedRoot == root) {
        key = cachedKey;
        return 0;
    }
    std::string path = root + "/" + kKeyFileName;
    APIRET rc = ReadKey(path, key);
    if (rc == ERROR_FILE_NOT_FOUND)
        rc = CreateKey(path, key);
    if (rc)
        return rc;
    cachedRoot = root;
    cachedKey = key;
    return 0;
}

} // namespace

extern "C" {

int32_t CmnEncrypt(const void *pInput, void *pOutput)
{
    if (!pInput || !pOutput)
        return -1;
    Key key;
    if (APIRET rc = InstallationKey(key))
        return static_cast<int32_t>(rc);
    uint8_t in[kqz::cmn::kDesBlockSize];
    uint8_t out[kqz::cmn::kDesBlockSize];
    std::memcpy(in, pInput, sizeof in);
    kqz::cmn::EncipherBlock(key.data(), in, out);
    std::memcpy(pOutput, out, sizeof out);
    return 0;
}

} // extern "C"
