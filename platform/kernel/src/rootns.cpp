#include "rootns.h"

#include "kqz/kqzroot.h"
#include "proc_internal.h"

#include <atomic>
#include "kqz/ascii.h"
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <dirent.h>
#include <pthread.h>
#include <pwd.h>
#include <map>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef KQZ_BUILD_ROOT
#error "KQZ_BUILD_ROOT must name the build's root tree"
#endif

namespace kqz::ns {
namespace {

// The names below are never destroyed, as the kernel's other process-wide tables: a
// thread that lives as long as the process (the receiver of other processes' posts to its
// windows, a program's signal thread) may ask for the root's folder while the process runs
// its static destructors, and a destroyed name written again corrupts the heap.
std::mutex g_lock;
std::string &g_rootEnv = *new std::string; // KQZROOT as last seen
std::string &g_rootDir = *new std::string; // resolved root
std::string &g_rootId = *new std::string;
bool g_dirMade = false;
std::string &g_dir = *new std::string; // the folder in use, once chosen ("": none can be used)
bool g_ended = false;                  // this process has ended in order: it makes nothing more
uid_t g_owner = 0;
bool g_ownerKnown = false;

constexpr const char *kShmBase = "/dev/shm";
// Where the objects of a root whose folder is not sound are looked for: no
// file can be made or found under it.
constexpr const char *kRefusedDir = "/dev/null/kqz-refused";
// Under the root, owner-only: the name of the folder the root uses instead
// of the one its id names, when another user took that one first.
constexpr const char *kRecordFile = "KQZNS.DIR";
constexpr size_t kFreshDigits = 16; // hex digits of the random part of such a name

std::string FolderOf(const std::string &rootId)
{
    return std::string(kShmBase) + "/kqz-" + rootId;
}

// The installation's owner: the owner of the root folder; for a root that
// is no folder (yet), the owner of its namespace folder; else ourselves.
uid_t OwnerLocked()
{
    if (!g_ownerKnown) {
        struct stat st;
        if (stat(g_rootDir.c_str(), &st) == 0 || lstat(FolderOf(g_rootId).c_str(), &st) == 0)
            g_owner = st.st_uid;
        else
            g_owner = geteuid();
        g_ownerKnown = true;
    }
    return g_owner;
}

bool AdmittedLocked(uid_t uid)
{
    return Admits(OwnerLocked(), uid);
}

// A folder of a root is sound when it is a folder (not a link to one), owned
// by someone the installation admits, and open to nobody else.
bool SoundFolder(const std::string &dir)
{
    struct stat st;
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) == 0 && AdmittedLocked(st.st_uid);
}

// Makes the folder when it is missing; whether it is then sound.
bool MakeSound(const std::string &dir)
{
    return (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) && SoundFolder(dir);
}

bool RootIsFolder()
{
    struct stat st;
    return stat(g_rootDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Hex(const unsigned char *bytes, size_t n)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s.push_back(kDigits[bytes[i] >> 4]);
        s.push_back(kDigits[bytes[i] & 15]);
    }
    return s;
}

// A name under /dev/shm that nobody can foresee: the root's id, a word, and
// random digits.
std::optional<std::string> UnforeseeableName(std::string_view word)
{
    unsigned char r[kFreshDigits / 2];
    if (getrandom(r, sizeof r, 0) != static_cast<ssize_t>(sizeof r))
        return std::nullopt;
    return "kqz-" + g_rootId + std::string(word) + Hex(r, sizeof r);
}

// The folder the root's record names, when the record is sound: a plain
// file, written by a user the installation admits and open to nobody else,
// holding one name of the form the root's fresh folders take.
std::optional<std::string> RecordedFolder()
{
    const std::string path = g_rootDir + "/" + kRecordFile;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    char buf[96];
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0 && AdmittedLocked(st.st_uid))
        n = read(fd, buf, sizeof buf);
    close(fd);
    if (n <= 0)
        return std::nullopt;
    std::string_view text(buf, static_cast<size_t>(n));
    if (text.back() == '\n')
        text.remove_suffix(1);
    const std::string prefix = "kqz-" + g_rootId + "-";
    if (text.size() != prefix.size() + kFreshDigits || text.substr(0, prefix.size()) != prefix ||
        text.substr(prefix.size()).find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return std::nullopt;
    return std::string(kShmBase) + "/" + std::string(text);
}

// Another user holds the folder the root's id names: the root takes a fresh
// folder of an unforeseeable name and records it under the root, where only
// the installation's users look. The record is written under its own lock,
// so that processes starting together agree on one folder.
std::optional<std::string> FreshFolder()
{
    const std::string path = g_rootDir + "/" + kRecordFile;
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<std::string> dir;
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0 || !AdmittedLocked(st.st_uid)) {
        close(fd); // somebody else's file: never written to
        return std::nullopt;
    }
    if (auto recorded = RecordedFolder(); recorded && MakeSound(*recorded))
        dir = recorded; // another process chose while this one waited
    for (int tries = 0; !dir && tries < 8; ++tries) {
        const auto name = UnforeseeableName("-");
        if (!name)
            break;
        const std::string candidate = std::string(kShmBase) + "/" + *name;
        if (mkdir(candidate.c_str(), 0700) != 0)
            continue;
        const std::string line = *name + "\n";
        if (SoundFolder(candidate) && ftruncate(fd, 0) == 0 &&
            pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size()))
            dir = candidate;
        else
            rmdir(candidate.c_str());
    }
    close(fd);
    return dir;
}

// Every process that uses a root holds a shared lock on the ".live" file in
// its folder from its first use to its end (forked copies share it). The
// first process to find nobody holding it (an exclusive lock granted at once)
// removes whatever the root's ended processes left behind: segments and
// semaphore files nobody will close. Objects are made only after the lock is
// held, so nothing of a living process is ever removed. The last process to
// end in order removes the whole folder.
constexpr const char *kLiveFile = ".live";
constexpr const char *kIdsFile = ".ids"; // kept while the folder stands

std::map<std::string, int> &g_liveLocks =
    *new std::map<std::string, int>; // folder to its lock, for this process's life

void RemoveLeftBehind(const std::string &dir)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    const int dfd = dirfd(d);
    while (dirent *e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == ".." || name == kLiveFile || name == kIdsFile)
            continue;
        unlinkat(dfd, e->d_name, 0);
    }
    closedir(d);
}

// Whether the descriptor is still the file the path names: a folder removed
// (moved aside) by the last process of a generation no longer holds it.
bool StillThere(int fd, const std::string &path)
{
    struct stat a, b;
    return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void EndInOrder();

// Takes this process's share of the folder; false when the folder went
// meanwhile (its last process removed it), and the caller chooses again.
bool AttachLive(const std::string &dir)
{
    const std::string path = dir + "/" + kLiveFile;
    auto held = g_liveLocks.find(dir);
    if (held != g_liveLocks.end() && StillThere(held->second, path))
        return true;
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (!StillThere(fd, path)) {
            close(fd);
            return false;
        }
        RemoveLeftBehind(dir);
    }
    // Waits while another process removes what was left, or the folder.
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    if (!StillThere(fd, path)) {
        close(fd);
        return false;
    }
    auto [it, added] = g_liveLocks.try_emplace(dir, fd);
    if (!added) {
        close(it->second); // the folder was removed and made again
        it->second = fd;
    }
    static const bool hooked = std::atexit(EndInOrder) == 0;
    (void)hooked;
    return true;
}

// The folder the current root uses: the one its record names, else the one
// its id names, else a fresh one. Never made by a user the installation does
// not admit, whose folder would only stand in the owner's way.
std::string ChooseFolder()
{
    if (!AdmittedLocked(geteuid()))
        return {};
    const bool rootIsFolder = RootIsFolder();
    for (int tries = 0; tries < 8; ++tries) {
        std::optional<std::string> dir;
        if (rootIsFolder)
            if (auto recorded = RecordedFolder(); recorded && MakeSound(*recorded))
                dir = recorded;
        if (!dir && MakeSound(FolderOf(g_rootId)))
            dir = FolderOf(g_rootId);
        if (!dir && rootIsFolder)
            dir = FreshFolder();
        if (!dir)
            return {};
        if (AttachLive(*dir))
            return *dir;
    }
    return {};
}

// At the end of a process that ends in order (after its exit list, whose
// routines may still use the root): when no other process holds a folder's
// live file, the folder goes. It is moved aside under the lock first, so a
// process starting meanwhile makes a new folder rather than join one that
// is being removed.
void EndInOrder()
{
    RunExitListAtEnd();
    std::lock_guard lk(g_lock);
    g_ended = true;
    for (auto &[dir, fd] : g_liveLocks) {
        close(fd);
        const std::string path = dir + "/" + kLiveFile;
        const int probe = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (probe < 0)
            continue;
        if (flock(probe, LOCK_EX | LOCK_NB) == 0 && StillThere(probe, path)) {
            const auto aside = UnforeseeableName("-ended-");
            const std::string to = aside ? std::string(kShmBase) + "/" + *aside : std::string();
            std::error_code ec;
            if (!to.empty() && rename(dir.c_str(), to.c_str()) == 0)
                std::filesystem::remove_all(to, ec);
        }
        close(probe);
    }
    g_liveLocks.clear();
}

// Refreshes the cached root when KQZROOT changed since the last call.
void Refresh()
{
    const char *env = std::getenv("KQZROOT");
    std::string value = (env && *env) ? env : std::string(KQZ_BUILD_ROOT);
    if (!g_rootId.empty() && value == g_rootEnv)
        return;
    g_rootEnv = value;
    char resolved[PATH_MAX];
    std::string dir = realpath(value.c_str(), resolved) ? resolved : value;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    g_rootDir = dir;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Hash64(dir)));
    g_rootId = hex;
    g_dirMade = false;
    g_ownerKnown = false;
}

} // namespace

uint64_t Hash64(std::string_view s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string RootId()
{
    std::lock_guard lk(g_lock);
    Refresh();
    return g_rootId;
}

std::string ShmDir()
{
    std::lock_guard lk(g_lock);
    Refresh();
    if (g_ended)
        return kRefusedDir;
    if (!g_dirMade) {
        g_dir = ChooseFolder();
        g_dirMade = true;
    }
    return g_dir.empty() ? std::string(kRefusedDir) : g_dir;
}

APIRET CheckAccess()
{
    const std::string dir = ShmDir();
    std::lock_guard lk(g_lock);
    return AdmittedLocked(geteuid()) && dir != kRefusedDir ? NO_ERROR : ERROR_ACCESS_DENIED;
}

uid_t InstallationOwner()
{
    std::lock_guard lk(g_lock);
    Refresh();
    return OwnerLocked();
}

namespace {

std::string UserText(uid_t uid)
{
    passwd pw{};
    passwd *found = nullptr;
    char buf[1024];
    const std::string number = "uid " + std::to_string(uid);
    if (getpwuid_r(uid, &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
        return std::string(found->pw_name) + " (" + number + ")";
    return number;
}

} // namespace

std::optional<std::string> OwnerRefusal()
{
    std::lock_guard lk(g_lock);
    Refresh();
    const uid_t owner = OwnerLocked(), self = geteuid();
    if (Admits(owner, self))
        return std::nullopt;
    return "the installation at " + g_rootDir + " belongs to user " + UserText(owner) + "; user " + UserText(self) +
           " may not use it";
}

std::optional<uid_t> PeerUser(int fd)
{
    auto cred = PeerCredentials(fd);
    return cred ? std::optional<uid_t>(cred->uid) : std::nullopt;
}

bool PeerAdmitted(int fd, uid_t owner)
{
    auto uid = PeerUser(fd);
    return uid && Admits(owner, *uid);
}

std::optional<std::string> ObjectFile(std::string_view name, std::string_view prefix)
{
    if (name.size() <= prefix.size())
        return std::nullopt;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (kqz::AsciiUpper(name[i]) != kqz::AsciiUpper(prefix[i]))
            return std::nullopt;
    std::string file;
    file.reserve(name.size());
    for (size_t i = 1; i < name.size(); ++i) { // the leading backslash is dropped
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '\\' || c == '/')
            file.push_back('!');
        else if (c < 0x20)
            return std::nullopt;
        else
            file.push_back(static_cast<char>(kqz::AsciiUpper(c)));
    }
    if (file.size() > 200) {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Hash64(file)));
        file = file.substr(0, 180) + "#" + hex;
    }
    return file;
}

std::string SocketPath(std::string_view objectFile)
{
    const std::string dir = ShmDir() + "/";
    constexpr size_t kMax = sizeof(sockaddr_un{}.sun_path) - 1; // and its terminating zero
    if (dir.size() + objectFile.size() <= kMax)
        return dir + std::string(objectFile);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Hash64(objectFile)));
    return dir + std::string(objectFile.substr(0, kMax - dir.size() - 17)) + "#" + hex;
}

socklen_t SocketAddress(std::string_view objectFile, sockaddr_un &addr)
{
    const std::string path = SocketPath(objectFile);
    addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
}

namespace {

// The root's counters, in a small segment of its namespace. A zero-filled new
// file is a valid set of counters, so creation needs no initialisation step.
struct RootCounters {
    std::atomic<uint32_t> lastId;
    char pad[60]; // the records' count on a line of its own: ids are taken often
    std::atomic<uint32_t> queueRecords;
};
static_assert(sizeof(RootCounters) <= 4096);

RootCounters *Counters()
{
    static std::mutex mapLock;
    static std::string &mappedFor = *new std::string; // never destroyed, as the names above
    static RootCounters *counters = nullptr;
    std::string dir = ShmDir();
    std::lock_guard lk(mapLock);
    if (mappedFor != dir) {
        std::string path = dir + "/" + kIdsFile;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return nullptr;
        if (ftruncate(fd, 4096) != 0) {
            close(fd);
            return nullptr;
        }
        void *p = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (p == MAP_FAILED)
            return nullptr;
        counters = static_cast<RootCounters *>(p); // the old mapping stays: ids in use may refer to it
        mappedFor = dir;
    }
    return counters;
}

} // namespace

uint32_t NextId()
{
    RootCounters *c = Counters();
    if (!c)
        return 0;
    uint32_t id;
    do {
        id = c->lastId.fetch_add(1, std::memory_order_relaxed) + 1;
    } while (id == 0);
    return id;
}

uint32_t QueueRecordsMade()
{
    RootCounters *c = Counters();
    return c ? c->queueRecords.load(std::memory_order_seq_cst) : 0;
}

void CountQueueRecord()
{
    if (RootCounters *c = Counters())
        c->queueRecords.fetch_add(1, std::memory_order_seq_cst);
}

std::optional<ucred> PeerCredentials(int fd)
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return std::nullopt;
    return cred;
}

} // namespace kqz::ns

extern "C" {

const char *KqzBuildRootDir(void)
{
    return KQZ_BUILD_ROOT;
}

// Each thread's copy of the root's name. Exit-list routines ask for the root
// after the thread's own objects are destroyed, so the copy is a plain buffer
// without a destructor, freed by a thread key when a thread ends (never for
// the thread that runs the exit list: the process is ending).
namespace {
thread_local char *t_rootCopy = nullptr;
thread_local size_t t_rootCopySize = 0;

void FreeRootCopy(void *)
{
    std::free(t_rootCopy);
    t_rootCopy = nullptr;
    t_rootCopySize = 0;
}

pthread_key_t RootCopyKey()
{
    static pthread_key_t key;
    static const bool made = pthread_key_create(&key, FreeRootCopy) == 0;
    (void)made;
    return key;
}
} // namespace

const char *KqzRootDir(void)
{
    std::lock_guard lk(kqz::ns::g_lock);
    kqz::ns::Refresh();
    const std::string &dir = kqz::ns::g_rootDir;
    if (dir.size() + 1 > t_rootCopySize) {
        char *grown = static_cast<char *>(std::realloc(t_rootCopy, dir.size() + 1));
        if (!grown)
            return "";
        t_rootCopy = grown;
        t_rootCopySize = dir.size() + 1;
        pthread_setspecific(RootCopyKey(), t_rootCopy);
    }
    std::memcpy(t_rootCopy, dir.c_str(), dir.size() + 1);
    return t_rootCopy;
}

APIRET KqzFindRootFile(const char *sub, const char *name, char *path, ULONG cbPath)
{
    if (!name || !*name || !path || cbPath == 0)
        return ERROR_INVALID_PARAMETER;
    std::string subdir = sub && *sub ? std::string("/") + sub : std::string();
    for (const std::string &base : {std::string(KqzRootDir()), std::string(KQZ_BUILD_ROOT)}) {
        std::string candidate = base + subdir + "/" + name;
        if (access(candidate.c_str(), F_OK) == 0) {
            if (candidate.size() + 1 > cbPath)
                return ERROR_FILENAME_EXCED_RANGE;
            std::memcpy(path, candidate.c_str(), candidate.size() + 1);
            return NO_ERROR;
        }
    }
    return ERROR_FILE_NOT_FOUND;
}

APIRET KqzMakeOwnerFolder(const char *path)
{
    if (!path || !*path)
        return ERROR_INVALID_PARAMETER;
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (mkdir(dir.c_str(), 0700) != 0) {
        if (errno == ENOENT) {
            const size_t cut = dir.rfind('/');
            if (cut == std::string::npos || cut == 0)
                return ERROR_PATH_NOT_FOUND;
            if (APIRET rc = KqzMakeOwnerFolder(dir.substr(0, cut).c_str()))
                return rc;
            if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
                return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
        } else if (errno != EEXIST) {
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND;
        }
    }
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? NO_ERROR : ERROR_PATH_NOT_FOUND;
}

void KqzRemoveRootNamespace(void)
{
    std::error_code ec;
    std::filesystem::remove_all(kqz::ns::ShmDir(), ec);
    std::lock_guard lk(kqz::ns::g_lock);
    kqz::ns::g_dirMade = false;
    kqz::ns::g_ownerKnown = false;
}

} // extern "C"
