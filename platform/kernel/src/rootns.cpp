#include "rootns.h"

#include "kqz/kqzroot.h"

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
#include <map>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef KQZ_BUILD_ROOT
#error "KQZ_BUILD_ROOT must name the build's root tree"
#endif

namespace kqz::ns {
namespace {

std::mutex g_lock;
std::string g_rootEnv; // KQZROOT as last seen
std::string g_rootDir; // resolved root
std::string g_rootId;
bool g_dirMade = false;
bool g_dirSound = false; // the folder, once made or found, is the owner's alone
uid_t g_owner = 0;
bool g_ownerKnown = false;

constexpr const char *kShmBase = "/dev/shm";
// Where the objects of a root whose folder is not sound are looked for: no
// file can be made or found under it.
constexpr const char *kRefusedDir = "/dev/null/kqz-refused";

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

// Every process that uses a root holds a shared lock on the ".live" file in
// its folder from its first use to its end (forked copies share it). The
// first process to find nobody holding it (an exclusive lock granted at once)
// removes whatever the root's ended processes left behind: segments and
// semaphore files nobody will close. Objects are made only after the lock is
// held, so nothing of a living process is ever removed.
constexpr const char *kLiveFile = ".live";
constexpr const char *kIdsFile = ".ids"; // kept: ids stay unique across generations

std::map<std::string, int> g_liveLocks; // folder to its lock, for this process's life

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

void AttachLive(const std::string &dir)
{
    const std::string path = dir + "/" + kLiveFile;
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        RemoveLeftBehind(dir);
    // Waits while another process removes what was left.
    while (flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    auto [it, added] = g_liveLocks.try_emplace(dir, fd);
    if (!added) {
        close(it->second); // the folder was removed and made again
        it->second = fd;
    }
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
    g_dirSound = false;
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
    std::string dir = FolderOf(g_rootId);
    if (!g_dirMade) {
        if (mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) {
            g_dirMade = true;
            g_dirSound = SoundFolder(dir);
            if (g_dirSound)
                AttachLive(dir);
        }
    }
    return g_dirMade && !g_dirSound ? std::string(kRefusedDir) : dir;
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

std::string AbstractSocketName(std::string_view objectFile)
{
    std::string name = "kqz-" + RootId() + "-";
    constexpr size_t kMax = 100; // sun_path is 108 bytes with the leading zero
    if (name.size() + objectFile.size() <= kMax)
        return name + std::string(objectFile);
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Hash64(objectFile)));
    return name + std::string(objectFile.substr(0, kMax - name.size() - 17)) + "#" + hex;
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
    static std::string mappedFor;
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

const char *KqzRootDir(void)
{
    thread_local std::string copy;
    std::lock_guard lk(kqz::ns::g_lock);
    kqz::ns::Refresh();
    copy = kqz::ns::g_rootDir;
    return copy.c_str();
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

void KqzRemoveRootNamespace(void)
{
    std::error_code ec;
    std::filesystem::remove_all(kqz::ns::ShmDir(), ec);
    std::lock_guard lk(kqz::ns::g_lock);
    kqz::ns::g_dirMade = false;
    kqz::ns::g_ownerKnown = false;
}

} // extern "C"
