/*
 * Id memory: blocks known by a 32-bit id that a record in shared memory can
 * name (kqz/dos_mem.h).
 *
 * Each block is a file "IDMEM!<id>" of the root's owner-only namespace folder:
 * a 64-bit header, then the caller's bytes. The header names the owner by
 * process id and start time; only the owner maps the block by its id, so a
 * block handed on is out of its giver's reach, and a process id that the
 * system hands out again never inherits a block. The header is read and
 * written through the file (never through a mapping) under an exclusive
 * flock, which the system drops when a holder dies.
 *
 * A block outlives the processes that map it: its file goes when its owner
 * frees it, or when a process discards it after its owner has ended. Should
 * every process of the root end first, the namespace's own clean-up removes
 * what is left.
 */
#include "memory_internal.h"

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "rootns.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>

namespace kqz::idmem {
namespace {

// The block's header record, at the start of its file.
constexpr size_t kHeaderSize = 64;
constexpr size_t kAtMagic = 0, kAtId = 4, kAtSize = 8, kAtOwner = 16, kAtOwnerStart = 24;
constexpr uint32_t kMagic = 0x4d44494b; // "KIDM"

struct Header {
    uint32_t id = 0;
    uint64_t size = 0;
    uint32_t owner = 0;
    uint64_t ownerStart = 0;
};

void Put32(unsigned char *b, size_t at, uint32_t v)
{
    bytes::Put32(b + at, v);
}
void Put64(unsigned char *b, size_t at, uint64_t v)
{
    bytes::Put64(b + at, v);
}
uint32_t Get32(const unsigned char *b, size_t at)
{
    return bytes::Get32(b + at);
}
uint64_t Get64(const unsigned char *b, size_t at)
{
    return bytes::Get64(b + at);
}

bool WriteHeader(int fd, const Header &h)
{
    unsigned char b[kHeaderSize] = {};
    Put32(b, kAtMagic, kMagic);
    Put32(b, kAtId, h.id);
    Put64(b, kAtSize, h.size);
    Put32(b, kAtOwner, h.owner);
    Put64(b, kAtOwnerStart, h.ownerStart);
    return pwrite(fd, b, sizeof b, 0) == static_cast<ssize_t>(sizeof b);
}

// The header of the block with that id, checked against the file's size.
std::optional<Header> ReadHeader(int fd, uint32_t id)
{
    unsigned char b[kHeaderSize];
    struct stat st;
    if (pread(fd, b, sizeof b, 0) != static_cast<ssize_t>(sizeof b) || fstat(fd, &st) != 0)
        return std::nullopt;
    Header h{Get32(b, kAtId), Get64(b, kAtSize), Get32(b, kAtOwner), Get64(b, kAtOwnerStart)};
    if (Get32(b, kAtMagic) != kMagic || h.id != id || h.size == 0 ||
        static_cast<uint64_t>(st.st_size) != kHeaderSize + h.size)
        return std::nullopt;
    return h;
}

// Holds the block's file lock for one call.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd)
    {
        int rc;
        do
            rc = flock(fd_, LOCK_EX);
        while (rc != 0 && errno == EINTR);
        held_ = rc == 0;
    }
    ~FileLock()
    {
        if (held_)
            flock(fd_, LOCK_UN);
    }
    bool Held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// A block's header read under its file lock, which stays held while this
// lives; no header when the lock or the read failed.
struct LockedHeader {
    LockedHeader(int fd, uint32_t id) : lock(fd), header(lock.Held() ? ReadHeader(fd, id) : std::nullopt) {}
    FileLock lock;
    std::optional<Header> header;
};

struct Self {
    pid_t pid = 0;
    uint64_t start = 0;
};

// This process, as owners are named; asked again after a fork.
std::optional<Self> Me()
{
    static std::mutex lock;
    static Self cached;
    std::lock_guard lk(lock);
    if (cached.pid != getpid()) {
        uint64_t start;
        if (DosQueryProcessStart(static_cast<PID>(getpid()), &start) != NO_ERROR)
            return std::nullopt;
        cached = Self{getpid(), start};
    }
    return cached;
}

bool IsMe(const Header &h)
{
    auto me = Me();
    return me && h.owner == static_cast<uint32_t>(me->pid) && h.ownerStart == me->start;
}

// Whether the block's owner has ended: gone, or its id now names a process
// that started at another time. A process we cannot look at counts as alive.
bool OwnerEnded(const Header &h)
{
    uint64_t start;
    APIRET rc = DosQueryProcessStart(h.owner, &start);
    return rc == ERROR_INVALID_PROCID || (rc == NO_ERROR && start != h.ownerStart);
}

std::string PathOf(uint32_t id)
{
    char name[32];
    std::snprintf(name, sizeof name, "/IDMEM!%08X", id);
    return ns::ShmDir() + name;
}

struct Mapped {
    uint32_t id = 0;
    size_t size = 0; // the caller's area
    void *mapBase = nullptr;
    size_t mapLen = 0;
    UniqueFd fd;
    std::string path;
};

struct Registry {
    std::mutex lock;
    std::map<uintptr_t, Mapped> blocks; // by the caller's area
    std::map<uint32_t, uintptr_t> byId;
};

Registry &Reg()
{
    static Registry r;
    return r;
}

// A fork while another thread holds the registry would leave the child's
// copy locked for ever.
void ForkPrepare()
{
    Reg().lock.lock();
}
void ForkRelease()
{
    Reg().lock.unlock();
}
[[maybe_unused]] const int g_forkHandlers = pthread_atfork(ForkPrepare, ForkRelease, ForkRelease);

uintptr_t Addr(const void *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// The mapped block whose area holds a; the caller holds the registry.
std::map<uintptr_t, Mapped>::iterator Holding(Registry &r, uintptr_t a)
{
    auto it = r.blocks.upper_bound(a);
    if (it == r.blocks.begin())
        return r.blocks.end();
    --it;
    return a - it->first < it->second.size ? it : r.blocks.end();
}

void *Register(Registry &r, Mapped m)
{
    void *area = static_cast<char *>(m.mapBase) + kHeaderSize;
    r.byId[m.id] = Addr(area);
    r.blocks.emplace(Addr(area), std::move(m));
    return area;
}

// Drops this process's mapping; the caller holds the registry.
void Unmap(Registry &r, std::map<uintptr_t, Mapped>::iterator it)
{
    munmap(it->second.mapBase, it->second.mapLen);
    r.byId.erase(it->second.id);
    r.blocks.erase(it);
}

// filled: the block was written by another process (it was handed on).
APIRET MapFile(UniqueFd fd, const Header &h, std::string path, void **ppb, bool filled)
{
    size_t len = kHeaderSize + h.size;
    void *m =
        mmap(nullptr, len, PROT_READ | PROT_WRITE, filled ? mem::FilledBlockMapFlags(len) : MAP_SHARED, fd.Get(), 0);
    if (m == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    Mapped b;
    b.id = h.id;
    b.size = h.size;
    b.mapBase = m;
    b.mapLen = len;
    b.fd = std::move(fd);
    b.path = std::move(path);
    *ppb = Register(Reg(), std::move(b));
    return NO_ERROR;
}

} // namespace

std::optional<APIRET> Give(void *pb, PID pid)
{
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    auto it = Holding(r, Addr(pb));
    if (it == r.blocks.end())
        return std::nullopt;
    uint64_t start;
    if (DosQueryProcessStart(pid, &start) != NO_ERROR)
        return ERROR_INVALID_PROCID;
    LockedHeader locked(it->second.fd.Get(), it->second.id);
    auto &h = locked.header;
    if (!h)
        return ERROR_INVALID_BLOCK;
    if (!IsMe(*h))
        return ERROR_ACCESS_DENIED; // handed on already: no longer ours to give
    h->owner = pid;
    h->ownerStart = start;
    return WriteHeader(it->second.fd.Get(), *h) ? NO_ERROR : ERROR_ACCESS_DENIED;
}

std::optional<APIRET> Free(void *pb)
{
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    auto it = Holding(r, Addr(pb));
    if (it == r.blocks.end())
        return std::nullopt;
    if (it->first != Addr(pb))
        return ERROR_INVALID_ADDRESS; // by the base only, as every other block
    {
        LockedHeader locked(it->second.fd.Get(), it->second.id);
        if (locked.header && IsMe(*locked.header))
            unlink(it->second.path.c_str());
    }
    Unmap(r, it);
    return NO_ERROR;
}

std::optional<APIRET> Query(const void *pb, ULONG *pcb, ULONG *pflag)
{
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    auto it = Holding(r, Addr(pb));
    if (it == r.blocks.end())
        return std::nullopt;
    *pcb = static_cast<ULONG>(it->first + it->second.size - Addr(pb));
    // Not OBJ_GIVEABLE: an id block is handed on by its id, never with a queue element.
    *pflag = PAG_READ | PAG_WRITE | PAG_COMMIT;
    return NO_ERROR;
}

} // namespace kqz::idmem

using namespace kqz;
using namespace kqz::idmem;

extern "C" {

APIRET DosAllocIdMem(void **ppb, ULONG cb, ULONG *pulId)
{
    if (!ppb || !pulId)
        return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    *pulId = 0;
    if (cb == 0)
        return ERROR_INVALID_PARAMETER;
    if (APIRET rc = ns::CheckAccess())
        return rc;
    auto me = Me();
    if (!me)
        return ERROR_ACCESS_DENIED;
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    // Ids are unique in the root; a file left under one by a root whose
    // counter was reset is simply passed over.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t id = ns::NextId();
        if (id == 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        std::string path = PathOf(id);
        UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST)
                continue;
            return ERROR_ACCESS_DENIED;
        }
        Header h{id, cb, static_cast<uint32_t>(me->pid), me->start};
        if (ftruncate(fd.Get(), static_cast<off_t>(kHeaderSize + cb)) != 0 || !WriteHeader(fd.Get(), h)) {
            unlink(path.c_str());
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        if (APIRET rc = MapFile(std::move(fd), h, path, ppb, false)) {
            unlink(path.c_str());
            return rc;
        }
        *pulId = id;
        return NO_ERROR;
    }
    return ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosGetIdMem(void **ppb, ULONG ulId)
{
    if (!ppb)
        return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    if (ulId == 0)
        return ERROR_INVALID_BLOCK;
    if (APIRET rc = ns::CheckAccess())
        return rc;
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    if (auto known = r.byId.find(ulId); known != r.byId.end()) {
        Mapped &m = r.blocks.at(known->second);
        LockedHeader locked(m.fd.Get(), ulId);
        auto &h = locked.header;
        if (!h)
            return ERROR_INVALID_BLOCK;
        if (!IsMe(*h))
            return ERROR_ACCESS_DENIED;
        *ppb = reinterpret_cast<void *>(known->second);
        return NO_ERROR;
    }
    std::string path = PathOf(ulId);
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? ERROR_INVALID_BLOCK : ERROR_ACCESS_DENIED;
    std::optional<Header> h = LockedHeader(fd.Get(), ulId).header;
    if (!h)
        return ERROR_INVALID_BLOCK;
    if (!IsMe(*h))
        return ERROR_ACCESS_DENIED;
    return MapFile(std::move(fd), *h, std::move(path), ppb, true);
}

APIRET DosQueryMemId(const void *pb, ULONG *pulId)
{
    if (!pulId)
        return ERROR_INVALID_PARAMETER;
    *pulId = 0;
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    auto it = r.blocks.find(Addr(pb));
    if (it == r.blocks.end())
        return ERROR_INVALID_ADDRESS;
    *pulId = it->second.id;
    return NO_ERROR;
}

APIRET DosDiscardIdMem(ULONG ulId)
{
    if (ulId == 0)
        return ERROR_INVALID_BLOCK;
    if (APIRET rc = ns::CheckAccess())
        return rc;
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    std::string path = PathOf(ulId);
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? ERROR_INVALID_BLOCK : ERROR_ACCESS_DENIED;
    {
        LockedHeader locked(fd.Get(), ulId);
        auto &h = locked.header;
        if (!h)
            return ERROR_INVALID_BLOCK;
        if (!IsMe(*h) && !OwnerEnded(*h))
            return ERROR_ACCESS_DENIED;
        unlink(path.c_str());
    }
    if (auto known = r.byId.find(ulId); known != r.byId.end())
        Unmap(r, r.blocks.find(known->second));
    return NO_ERROR;
}

} // extern "C"
