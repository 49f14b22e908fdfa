// Password encryption of the common services: one DES block under the
// installation's key.
//
// The key is a setting of the installation, the same for every process of a
// root: the file KQZOCMN.KEY at the root's top. Only the creation of a
// library database (and the installation) makes it, through CmnCreateKey: a
// process that finds none must not make one, because a new key silently
// turns every stored password into a wrong one. Two creators may run at
// once, so each writes its candidate to a file of its own and links it to the
// final name, which never replaces an existing file: the loser reads the
// winner's key. The key is read anew at each use, so a key file the
// administrator puts in place counts at once.
//
// A database that keeps passwords enciphered under the key records the key's
// fingerprint (CmnKeyFingerprint): a salted slow hash of a fixed context text
// and the key, never the key, so that a server can tell that it runs under
// another key than the one its database was made under. The hash is slow
// because the key has only 56 bits: a fast one would let a reader of the
// database search the key space.
#include "kqzcmn.h"

#include "cmndes.h"

#include "kqz/instfile.h"
#include "kqz/keyfile.h"
#include "kqz/kqzroot.h"
#include "kqz/unique_fd.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sodium.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using Key = std::array<uint8_t, kqz::cmn::kDesKeySize>;
static_assert(CMN_KEY_PRINT_SIZE == crypto_pwhash_STRBYTES, "a fingerprint is a password-hash string");

constexpr const char *kKeyFileName = "KQZOCMN.KEY";

// 0 with the key, else one of the CMN_KEY_ codes. A FIFO or device in the
// key file's place must not hang its reader: the installation-file reader
// refuses it without waiting.
APIRET ReadKey(const std::string &path, Key &key)
{
    std::vector<uint8_t> bytes;
    switch (kqz::ReadInstallationFile(path.c_str(), key.size(), bytes)) {
    case kqz::InstFileStatus::Ok: break;
    case kqz::InstFileStatus::NotFound: return CMN_KEY_MISSING;
    case kqz::InstFileStatus::NotRegular: return CMN_KEY_NOT_A_FILE;
    case kqz::InstFileStatus::TooLarge: return CMN_KEY_DAMAGED;
    case kqz::InstFileStatus::Unreadable: return CMN_KEY_UNREADABLE;
    }
    if (bytes.size() != key.size())
        return CMN_KEY_DAMAGED;
    std::memcpy(key.data(), bytes.data(), key.size());
    return 0;
}

// A random key with DES parity that is not one of the weak keys.
bool NewKey(Key &key)
{
    des_ctx ctx;
    do {
        if (!kqz::RandomKey(key.data(), key.size()))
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
        return CMN_KEY_UNREADABLE;
    static std::atomic<unsigned> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + "." + std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1));
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return CMN_KEY_UNREADABLE;
    }
    kqz::UniqueFd file(fd);
    if (!file)
        return CMN_KEY_UNREADABLE;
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
    return CMN_KEY_UNREADABLE;
}

std::string KeyPath()
{
    return std::string(KqzRootDir()) + "/" + kKeyFileName;
}

// The fingerprint's input: a fixed context text, so that the hash is of use
// for nothing else, and the key.
constexpr char kPrintContext[] = "KQZOCMN.KEY fingerprint 1";
using PrintInput = std::array<uint8_t, sizeof kPrintContext - 1 + kqz::cmn::kDesKeySize>;

PrintInput FingerprintInput(const Key &key)
{
    PrintInput in{};
    std::memcpy(in.data(), kPrintContext, sizeof kPrintContext - 1);
    std::memcpy(in.data() + sizeof kPrintContext - 1, key.data(), key.size());
    return in;
}

// The last fingerprint this process verified, with the root and key it held
// for: a server checks at each logon, and the slow hash is paid once.
struct Verified {
    std::mutex lock;
    std::string root;
    Key key{};
    std::string stored;
};
Verified &LastVerified()
{
    static Verified v;
    return v;
}

} // namespace

extern "C" {

APIRET CmnCreateKey(void)
{
    const std::string path = KeyPath();
    Key key;
    APIRET rc = ReadKey(path, key);
    if (rc == CMN_KEY_MISSING)
        rc = CreateKey(path, key);
    sodium_memzero(key.data(), key.size());
    return rc;
}

APIRET CmnKeyFingerprint(char *pszOut, ULONG cbOut)
{
    if (!pszOut || cbOut < CMN_KEY_PRINT_SIZE)
        return ERROR_INVALID_PARAMETER;
    Key key;
    if (APIRET rc = ReadKey(KeyPath(), key))
        return rc;
    PrintInput in = FingerprintInput(key);
    sodium_memzero(key.data(), key.size());
    const bool made = sodium_init() >= 0 &&
                      crypto_pwhash_str(pszOut, reinterpret_cast<const char *>(in.data()), in.size(),
                                        crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) == 0;
    sodium_memzero(in.data(), in.size());
    return made ? NO_ERROR : ERROR_NOT_ENOUGH_MEMORY;
}

APIRET CmnCheckKeyFingerprint(const char *pszStored)
{
    if (!pszStored)
        return ERROR_INVALID_PARAMETER;
    const std::string root = KqzRootDir();
    Key key;
    if (APIRET rc = ReadKey(root + "/" + kKeyFileName, key))
        return rc;
    Verified &v = LastVerified();
    std::lock_guard lk(v.lock);
    if (v.root == root && v.stored == pszStored && sodium_memcmp(v.key.data(), key.data(), key.size()) == 0) {
        sodium_memzero(key.data(), key.size());
        return NO_ERROR;
    }
    PrintInput in = FingerprintInput(key);
    const size_t stored = strnlen(pszStored, CMN_KEY_PRINT_SIZE);
    const bool match = stored < CMN_KEY_PRINT_SIZE && sodium_init() >= 0 &&
                       crypto_pwhash_str_verify(pszStored, reinterpret_cast<const char *>(in.data()), in.size()) == 0;
    sodium_memzero(in.data(), in.size());
    if (match) {
        v.root = root;
        v.key = key;
        v.stored = pszStored;
    }
    sodium_memzero(key.data(), key.size());
    return match ? NO_ERROR : CMN_KEY_DIFFERS;
}

int32_t CmnEncrypt(const void *pInput, void *pOutput)
{
    if (!pInput || !pOutput)
        return -1;
    Key key;
    if (APIRET rc = ReadKey(KeyPath(), key))
        return static_cast<int32_t>(rc);
    uint8_t in[kqz::cmn::kDesBlockSize];
    uint8_t out[kqz::cmn::kDesBlockSize];
    std::memcpy(in, pInput, sizeof in);
    kqz::cmn::EncipherBlock(key.data(), in, out);
    std::memcpy(pOutput, out, sizeof out);
    sodium_memzero(key.data(), key.size());
    return 0;
}

} // extern "C"
