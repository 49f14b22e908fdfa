/*
 * Memory calls: the process's registry of blocks, giveable blocks carried by
 * queue elements, named shared memory and the sub-allocator.
 *
 * Every block this process maps is recorded by its address. A giveable block
 * is a memfd; its descriptor stays open while this process maps it, so the
 * block can travel with a queue element (also when it came with one). A block
 * received again is found by its memfd's identity (device and inode) and
 * shares the first mapping, counted. When the giver frees a block it has given
 * but not yet written, the mapping goes and the descriptor waits in the
 * pending table for the write that carries it. A received block let go of
 * with DosReleaseMem stays mapped, a few of them, so that the next element
 * carrying the same block (a partner lends one block for all its messages)
 * finds it mapped and its pages present.
 *
 * Named shared memory is a file of the root's namespace with a small header
 * before the caller's area: the creator fills it and sets "ready" last, so an
 * opener never sees a half-made segment; the count of processes that map it
 * decides who removes the file. If a process dies holding it, the file stays
 * until the namespace is cleared.
 */
#include "memory_internal.h"

#include "kqz/counters.h"
#include "kqz/dos_mem.h"
#include "rootns.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace kqz::mem {

// From this size on a filled block's pages are mapped with the block.
constexpr size_t kMapWholeFrom = size_t{256} * 1024;

int FilledBlockMapFlags(size_t len)
{
    return len >= kMapWholeFrom ? MAP_SHARED | MAP_POPULATE : MAP_SHARED;
}

namespace {

enum class Kind { Private, Heap, Giveable, Named };

using Identity = std::pair<dev_t, ino_t>;

struct Block {
    Kind kind = Kind::Private;
    size_t size = 0;         // the caller's area, from the registry key on
    void *mapBase = nullptr; // the whole mapping (not for Heap)
    size_t mapLen = 0;
    std::unique_ptr<std::byte[]> heap;
    UniqueFd fd; // Giveable: the memfd
    Identity identity{};
    uint32_t refs = 1;     // Giveable: allocations and receipts not yet freed
    uint32_t gives = 0;    // Giveable: gives not yet carried by a write
    bool received = false; // Giveable: came with an element, freed by an address inside
    std::string path;      // Named: the file
    pid_t mapper = 0;      // Named: the process counted in the segment's header
};

// A given block whose giver freed it before writing it.
struct Pending {
    UniqueFd fd;
    size_t size = 0;
    uint32_t gives = 0;
};

// A received block that DosReleaseMem let go of, still mapped.
struct Kept {
    Identity identity{};
    UniqueFd fd;
    void *mapBase = nullptr;
    size_t mapLen = 0;
};
// Blocks that small are request records and messages that come again and
// again; a part or a page image is read once and would only hold memory.
constexpr size_t kKeepBlocksUpTo = size_t{256} * 1024;
constexpr size_t kKeptBlocks = 16;

struct Registry {
    std::mutex lock;
    std::map<uintptr_t, Block> blocks;
    std::map<Identity, uintptr_t> byIdentity;
    std::map<uintptr_t, Pending> pending; // by the freed block's former address
    std::vector<Kept> kept;               // the oldest first
};

Registry &Reg()
{
    static Registry r;
    return r;
}

uintptr_t Addr(const void *p)
{
    return reinterpret_cast<uintptr_t>(p);
}

// The entry of m whose [key, key + size) holds a.
template <class Map>
typename Map::iterator FindHolding(Map &m, uintptr_t a)
{
    auto it = m.upper_bound(a);
    if (it == m.begin())
        return m.end();
    --it;
    return a - it->first < it->second.size ? it : m.end();
}

// Named shared memory: the header before the caller's area.
struct NamedHeader {
    uint32_t magic;
    uint32_t ready; // set last by the creator
    uint32_t opens; // processes that map the segment; 0 while it is being removed
    uint32_t reserved0;
    uint64_t size; // the caller's area
    uint8_t reserved[40];
};
static_assert(sizeof(NamedHeader) == 64, "the caller's area starts 64 bytes in");
constexpr uint32_t kNamedMagic = 0x4d48534b; // "KSHM"

NamedHeader *HeaderOf(void *mapBase)
{
    return static_cast<NamedHeader *>(mapBase);
}

// Releases what a block removed from the registry still holds; the memfd
// and heap bytes go with the Block itself.
void Dispose(Block &b)
{
    if (b.mapBase)
        munmap(b.mapBase, b.mapLen);
    b.mapBase = nullptr;
}

// Records a giveable block mapped at base (the caller holds the lock).
void RecordGiveable(Registry &r, UniqueFd fd, void *base, size_t len, Identity id, bool received)
{
    Block b;
    b.kind = Kind::Giveable;
    b.size = b.mapLen = len;
    b.mapBase = base;
    b.fd = std::move(fd);
    b.identity = id;
    b.received = received;
    r.byIdentity.emplace(id, Addr(base)); // a racing second mapping stays uncached
    r.blocks.emplace(Addr(base), std::move(b));
}

// A block no longer found by its identity (the caller holds the lock).
void ForgetIdentity(Registry &r, uintptr_t key, const Block &b)
{
    if (auto id = r.byIdentity.find(b.identity); id != r.byIdentity.end() && id->second == key)
        r.byIdentity.erase(id);
}

APIRET AddGiveable(UniqueFd fd, void **pp, bool received = false)
{
    struct stat st;
    if (fstat(fd.Get(), &st) != 0 || st.st_size <= 0)
        return ERROR_INVALID_DATA;
    size_t len = static_cast<size_t>(st.st_size);
    void *base =
        mmap(nullptr, len, PROT_READ | PROT_WRITE, received ? FilledBlockMapFlags(len) : MAP_SHARED, fd.Get(), 0);
    if (base == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    RecordGiveable(r, std::move(fd), base, len, {st.st_dev, st.st_ino}, received);
    *pp = base;
    return NO_ERROR;
}

// A giveable memfd of cb bytes whose size can never change again: a process
// that receives it maps all of it, and a block shrunk under that mapping
// would fault the receiver (SIGBUS) the moment it touched the data.
UniqueFd NewSealedBlock(size_t cb)
{
    UniqueFd fd(memfd_create("kqz-giveable", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!fd || ftruncate(fd.Get(), static_cast<off_t>(cb)) != 0 ||
        fcntl(fd.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return {};
    counters::Add(counters::Counter::kBlocksMade);
    counters::Add(counters::Counter::kBlockBytes, cb);
    return fd;
}

// Only a block whose size is sealed, and that we may map for writing as every
// block is mapped, is safe to map for a queue element.
bool SizeSealed(int fd)
{
    int seals = fcntl(fd, F_GET_SEALS);
    return seals >= 0 && (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) == (F_SEAL_SHRINK | F_SEAL_GROW) &&
           (seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE)) == 0;
}

APIRET AllocGiveable(void **ppb, ULONG cb)
{
    UniqueFd fd = NewSealedBlock(cb);
    if (!fd)
        return ERROR_NOT_ENOUGH_MEMORY;
    return AddGiveable(std::move(fd), ppb);
}

APIRET AllocNamed(void **ppb, const char *name, ULONG cb)
{
    auto file = ns::ObjectFile(name, "\\SHAREMEM\\");
    if (!file)
        return ERROR_INVALID_NAME;
    if (APIRET rc = ns::CheckAccess())
        return rc;
    std::string path = ns::ShmDir() + "/" + *file;
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd)
        return errno == EEXIST         ? ERROR_ALREADY_EXISTS
               : errno == ENAMETOOLONG ? ERROR_INVALID_NAME
                                       : ERROR_ACCESS_DENIED;
    size_t len = sizeof(NamedHeader) + cb;
    void *m = MAP_FAILED;
    if (ftruncate(fd.Get(), static_cast<off_t>(len)) == 0)
        m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (m == MAP_FAILED) {
        unlink(path.c_str());
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    NamedHeader *h = HeaderOf(m);
    h->magic = kNamedMagic;
    h->size = cb;
    std::atomic_ref(h->opens).store(1, std::memory_order_relaxed);
    std::atomic_ref(h->ready).store(1, std::memory_order_release);

    Block b;
    b.kind = Kind::Named;
    b.size = cb;
    b.mapBase = m;
    b.mapLen = len;
    b.path = std::move(path);
    b.mapper = getpid();
    void *area = static_cast<char *>(m) + sizeof(NamedHeader);
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    r.blocks.emplace(Addr(area), std::move(b));
    *ppb = area;
    return NO_ERROR;
}

// Maps an existing segment once its creator has finished it; nullopt when
// this attempt should be retried.
std::optional<APIRET> TryGetNamed(void **ppb, const std::string &path)
{
    UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd)
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED;
    struct stat st;
    if (fstat(fd.Get(), &st) != 0)
        return ERROR_ACCESS_DENIED;
    size_t len = static_cast<size_t>(st.st_size);
    if (len < sizeof(NamedHeader))
        return std::nullopt;
    void *m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
    if (m == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    NamedHeader *h = HeaderOf(m);
    if (!std::atomic_ref(h->ready).load(std::memory_order_acquire) || h->magic != kNamedMagic ||
        h->size > len - sizeof(NamedHeader)) {
        munmap(m, len);
        return std::nullopt;
    }
    // A count already at 0 means the last user is removing the file.
    std::atomic_ref opens(h->opens);
    uint32_t n = opens.load();
    do {
        if (n == 0) {
            munmap(m, len);
            return ERROR_FILE_NOT_FOUND;
        }
    } while (!opens.compare_exchange_weak(n, n + 1));

    Block b;
    b.kind = Kind::Named;
    b.size = static_cast<size_t>(h->size);
    b.mapBase = m;
    b.mapLen = len;
    b.path = path;
    b.mapper = getpid();
    void *area = static_cast<char *>(m) + sizeof(NamedHeader);
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    r.blocks.emplace(Addr(area), std::move(b));
    *ppb = area;
    return NO_ERROR;
}

// Sub-allocator: the pool's header at the start of the block; free chunks
// hold their size and the next chunk's offset, in address order.
struct SubHeader {
    uint32_t magic;
    uint32_t flags;    // DOSSUB_SERIALIZE when the mutex guards the pool
    uint32_t size;     // bytes of the pool, header included
    uint32_t freeHead; // offset of the first free chunk, 0 for none
    pthread_mutex_t mutex;
};
constexpr uint32_t kSubHeader = 64;
static_assert(sizeof(SubHeader) <= kSubHeader, "the first chunk follows the header");
constexpr uint32_t kSubMagic = 0x4255534b; // "KSUB"
constexpr uint32_t kGrain = 8;

std::mutex g_subLock; // the process's threads, whatever the pool's flags

// A fork taken while another thread held one of these locks would leave the
// child's copy locked for ever.
void ForkPrepare()
{
    Reg().lock.lock();
    g_subLock.lock();
}
void ForkRelease()
{
    g_subLock.unlock();
    Reg().lock.unlock();
}
[[maybe_unused]] const int g_forkHandlers = pthread_atfork(ForkPrepare, ForkRelease, ForkRelease);

uint64_t RoundUp(uint64_t n)
{
    return (n + kGrain - 1) & ~uint64_t(kGrain - 1);
}

class Pool {
public:
    explicit Pool(void *base) : base_(static_cast<std::byte *>(base)), h_(static_cast<SubHeader *>(base)) {}

    bool Valid() const
    {
        return base_ && Addr(base_) % kGrain == 0 &&
               std::atomic_ref(h_->magic).load(std::memory_order_acquire) == kSubMagic;
    }
    SubHeader &H() { return *h_; }
    std::byte *Base() { return base_; }

    uint32_t SizeAt(uint32_t off) const { return Load(off); }
    uint32_t NextAt(uint32_t off) const { return Load(off + 4); }
    void Put(uint32_t off, uint32_t size, uint32_t next)
    {
        Store(off, size);
        Store(off + 4, next);
    }
    void Link(uint32_t prev, uint32_t off)
    {
        if (prev)
            Store(prev + 4, off);
        else
            h_->freeHead = off;
    }
    // A chunk offset that a sound list can hold after prev.
    bool Sane(uint32_t off, uint32_t prev) const
    {
        return off >= kSubHeader && off < h_->size && off > prev && off % kGrain == 0;
    }

private:
    uint32_t Load(uint32_t off) const
    {
        uint32_t v;
        std::memcpy(&v, base_ + off, sizeof v);
        return v;
    }
    void Store(uint32_t off, uint32_t v) { std::memcpy(base_ + off, &v, sizeof v); }

    std::byte *base_;
    SubHeader *h_;
};

// Holds the pool for one call: this process's lock, then, for a serialised
// pool, the robust mutex in it (a holder that died leaves it to us).
class PoolLock {
public:
    explicit PoolLock(Pool &pool) : local_(g_subLock)
    {
        if (pool.H().flags & DOSSUB_SERIALIZE) {
            int rc = pthread_mutex_lock(&pool.H().mutex);
            if (rc == EOWNERDEAD)
                rc = pthread_mutex_consistent(&pool.H().mutex);
            if (rc == 0)
                shared_ = &pool.H().mutex;
        }
    }
    ~PoolLock()
    {
        if (shared_)
            pthread_mutex_unlock(shared_);
    }
    bool Held(Pool &pool) const { return !(pool.H().flags & DOSSUB_SERIALIZE) || shared_; }

private:
    std::unique_lock<std::mutex> local_;
    pthread_mutex_t *shared_ = nullptr;
};

// Returns [off, off + len) to the free list, merged with its neighbours.
APIRET FreeChunk(Pool &pool, uint32_t off, uint32_t len)
{
    uint32_t prev = 0, cur = pool.H().freeHead;
    while (cur && cur < off) {
        if (!pool.Sane(cur, prev))
            return ERROR_INVALID_PARAMETER;
        prev = cur;
        cur = pool.NextAt(cur);
    }
    if ((prev && prev + pool.SizeAt(prev) > off) || (cur && off + len > cur))
        return ERROR_INVALID_PARAMETER; // overlaps free space: freed twice or never allocated
    uint32_t size = len, next = cur;
    if (cur && off + len == cur) {
        size += pool.SizeAt(cur);
        next = pool.NextAt(cur);
    }
    if (prev && prev + pool.SizeAt(prev) == off) {
        pool.Put(prev, pool.SizeAt(prev) + size, next);
    } else {
        pool.Put(off, size, next);
        pool.Link(prev, off);
    }
    return NO_ERROR;
}

} // namespace

std::optional<OutgoingBlock> FindOutgoingBlock(const void *p, size_t cb)
{
    uintptr_t a = Addr(p);
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    auto dup = [&](int fd, uintptr_t key, size_t size, bool freed) -> std::optional<OutgoingBlock> {
        if (cb > key + size - a)
            return std::nullopt;
        int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            return std::nullopt;
        return OutgoingBlock{UniqueFd(copy), static_cast<uint32_t>(a - key), key, freed};
    };
    if (auto it = FindHolding(r.blocks, a); it != r.blocks.end())
        return it->second.kind == Kind::Giveable ? dup(it->second.fd.Get(), it->first, it->second.size, false)
                                                 : std::nullopt;
    if (auto it = FindHolding(r.pending, a); it != r.pending.end())
        return dup(it->second.fd.Get(), it->first, it->second.size, true);
    return std::nullopt;
}

void BlockCarried(const OutgoingBlock &block)
{
    Registry &r = Reg();
    std::unique_lock lk(r.lock);
    if (!block.freed) {
        auto it = r.blocks.find(block.key);
        if (it != r.blocks.end() && it->second.kind == Kind::Giveable && it->second.gives > 0)
            --it->second.gives;
        return;
    }
    auto it = r.pending.find(block.key);
    if (it != r.pending.end() && --it->second.gives == 0) {
        Pending gone = std::move(it->second);
        r.pending.erase(it);
        lk.unlock();
    }
}

APIRET MapIncomingBlock(UniqueFd fd, uint64_t offset, uint64_t cb, void **pp)
{
    struct stat st;
    if (fstat(fd.Get(), &st) != 0)
        return ERROR_INVALID_DATA;
    uint64_t size = static_cast<uint64_t>(st.st_size);
    // The writer is another process: its block must be one whose size it
    // cannot change under our mapping, and the element must lie inside it.
    int mode = fcntl(fd.Get(), F_GETFL);
    if (mode < 0 || (mode & O_ACCMODE) != O_RDWR || !S_ISREG(st.st_mode) || !SizeSealed(fd.Get()) || offset > size ||
        cb > size - offset || size == 0)
        return ERROR_INVALID_DATA;
    Identity id{st.st_dev, st.st_ino};
    Registry &r = Reg();
    auto share = [&]() {
        auto it = r.byIdentity.find(id);
        if (it == r.byIdentity.end())
            return false;
        Block &b = r.blocks.at(it->second);
        if (offset > b.size || cb > b.size - offset)
            return false; // cannot happen to a sealed block; never hand out past the mapping
        ++b.refs;
        b.received = true;
        *pp = static_cast<char *>(b.mapBase) + offset;
        return true;
    };
    {
        std::lock_guard lk(r.lock);
        if (share())
            return NO_ERROR;
        auto k = std::find_if(r.kept.begin(), r.kept.end(), [&](const Kept &e) { return e.identity == id; });
        if (k != r.kept.end() && offset <= k->mapLen && cb <= k->mapLen - offset) {
            // The same block again: its mapping, and the pages it touched, serve as they are.
            Kept again = std::move(*k);
            r.kept.erase(k);
            RecordGiveable(r, std::move(again.fd), again.mapBase, again.mapLen, id, true);
            *pp = static_cast<char *>(again.mapBase) + offset;
            return NO_ERROR;
        }
    }
    void *base;
    if (APIRET rc = AddGiveable(std::move(fd), &base, true))
        return rc;
    *pp = static_cast<char *>(base) + offset;
    return NO_ERROR;
}

void *AdoptHeapBlock(std::unique_ptr<std::byte[]> data, size_t cb)
{
    void *p = data.get();
    Block b;
    b.kind = Kind::Heap;
    b.size = cb;
    b.heap = std::move(data);
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    r.blocks.emplace(Addr(p), std::move(b));
    return p;
}

UniqueFd CopyToNewBlock(const void *p, size_t cb)
{
    UniqueFd fd = NewSealedBlock(cb);
    if (!fd)
        return {};
    const char *src = static_cast<const char *>(p);
    for (size_t done = 0; done < cb;) {
        ssize_t n = pwrite(fd.Get(), src + done, cb - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return {};
        done += static_cast<size_t>(n);
    }
    return fd;
}

} // namespace kqz::mem

using namespace kqz;
using namespace kqz::mem;

extern "C" {

APIRET DosAllocSharedMem(void **ppb, const char *pszName, ULONG cb, ULONG /*flag*/)
{
    if (!ppb || cb == 0)
        return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    // Unnamed shared memory is always giveable: it can travel with an element.
    return pszName ? AllocNamed(ppb, pszName, cb) : AllocGiveable(ppb, cb);
}

APIRET DosGetNamedSharedMem(void **ppb, const char *pszName, ULONG /*flag*/)
{
    if (!ppb || !pszName)
        return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    auto file = ns::ObjectFile(pszName, "\\SHAREMEM\\");
    if (!file)
        return ERROR_INVALID_NAME;
    if (APIRET rc = ns::CheckAccess())
        return rc;
    std::string path = ns::ShmDir() + "/" + *file;
    // The creator finishes its segment within microseconds; one that never
    // does has died, and its segment is as good as missing.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    do {
        if (auto rc = TryGetNamed(ppb, path))
            return *rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < until);
    return ERROR_FILE_NOT_FOUND;
}

APIRET DosGiveSharedMem(void *pb, PID pid, ULONG /*flag*/)
{
    // Above INT_MAX the id would turn negative and kill() would probe a group, or all.
    if (pid == 0 || pid > static_cast<PID>(INT_MAX) || (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
        return ERROR_INVALID_PROCID;
    if (auto rc = idmem::Give(pb, pid))
        return *rc;
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    auto it = FindHolding(r.blocks, Addr(pb));
    if (it == r.blocks.end() || it->second.kind != Kind::Giveable)
        return ERROR_INVALID_ADDRESS;
    ++it->second.gives;
    return NO_ERROR;
}

APIRET DosAllocMem(void **ppb, ULONG cb, ULONG /*flag*/)
{
    if (!ppb || cb == 0)
        return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    void *p = mmap(nullptr, cb, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return ERROR_NOT_ENOUGH_MEMORY;
    Block b;
    b.kind = Kind::Private;
    b.size = b.mapLen = cb;
    b.mapBase = p;
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    r.blocks.emplace(Addr(p), std::move(b));
    *ppb = p;
    return NO_ERROR;
}

APIRET DosFreeMem(void *pb)
{
    if (auto rc = idmem::Free(pb))
        return *rc;
    Registry &r = Reg();
    std::unique_lock lk(r.lock);
    auto it = FindHolding(r.blocks, Addr(pb));
    // A received element's data may start inside its block, and a reader may
    // keep a record's tail of copied data (heap blocks are only ever that): an
    // address inside either frees it too. Any other block is freed by its base
    // only, so that a pointer into the middle of one of the caller's own blocks
    // never frees all of it.
    const bool received = it != r.blocks.end() &&
                          ((it->second.kind == Kind::Giveable && it->second.received) || it->second.kind == Kind::Heap);
    if (it == r.blocks.end() || (it->first != Addr(pb) && !received))
        return ERROR_INVALID_ADDRESS;
    Block &b = it->second;
    if (b.kind == Kind::Giveable) {
        if (--b.refs > 0)
            return NO_ERROR;
        ForgetIdentity(r, it->first, b);
        if (b.gives > 0)
            r.pending[it->first] = Pending{std::move(b.fd), b.size, b.gives};
    }
    Block gone = std::move(b);
    r.blocks.erase(it);
    lk.unlock();
    if (gone.kind == Kind::Named && gone.mapper == getpid() &&
        std::atomic_ref(HeaderOf(gone.mapBase)->opens).fetch_sub(1) == 1)
        unlink(gone.path.c_str());
    Dispose(gone);
    return NO_ERROR;
}

APIRET DosReleaseMem(void *pb)
{
    Registry &r = Reg();
    std::unique_lock lk(r.lock);
    auto it = FindHolding(r.blocks, Addr(pb));
    if (it == r.blocks.end() || it->second.kind != Kind::Giveable || !it->second.received || it->second.refs != 1 ||
        it->second.gives != 0 || it->second.size > kKeepBlocksUpTo) {
        lk.unlock();
        return DosFreeMem(pb);
    }
    Block &b = it->second;
    ForgetIdentity(r, it->first, b);
    std::optional<Kept> oldest;
    if (r.kept.size() >= kKeptBlocks) {
        oldest = std::move(r.kept.front());
        r.kept.erase(r.kept.begin());
    }
    r.kept.push_back(Kept{b.identity, std::move(b.fd), b.mapBase, b.mapLen});
    r.blocks.erase(it);
    lk.unlock();
    if (oldest)
        munmap(oldest->mapBase, oldest->mapLen);
    return NO_ERROR;
}

APIRET DosQueryMem(const void *pb, ULONG *pcb, ULONG *pflag)
{
    if (!pcb || !pflag)
        return ERROR_INVALID_PARAMETER;
    if (auto rc = idmem::Query(pb, pcb, pflag))
        return *rc;
    Registry &r = Reg();
    std::lock_guard lk(r.lock);
    auto it = FindHolding(r.blocks, Addr(pb));
    if (it == r.blocks.end())
        return ERROR_INVALID_ADDRESS;
    *pcb = static_cast<ULONG>(it->first + it->second.size - Addr(pb));
    *pflag = PAG_READ | PAG_WRITE | PAG_COMMIT | (it->second.kind == Kind::Giveable ? OBJ_GIVEABLE : 0u);
    return NO_ERROR;
}

APIRET DosSubSetMem(void *pbBase, ULONG flag, ULONG cb)
{
    Pool pool(pbBase);
    if (!pbBase || Addr(pbBase) % kGrain != 0)
        return ERROR_INVALID_PARAMETER;
    cb &= ~(kGrain - 1);
    if (flag & DOSSUB_INIT) {
        if (cb < kSubHeader + kGrain)
            return ERROR_INVALID_PARAMETER;
        std::lock_guard lk(g_subLock);
        SubHeader &h = pool.H();
        h.flags = flag & DOSSUB_SERIALIZE;
        h.size = cb;
        h.freeHead = kSubHeader;
        pool.Put(kSubHeader, cb - kSubHeader, 0);
        if (h.flags & DOSSUB_SERIALIZE) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
            pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
            int rc = pthread_mutex_init(&h.mutex, &attr);
            pthread_mutexattr_destroy(&attr);
            if (rc != 0)
                return ERROR_NOT_ENOUGH_MEMORY;
        }
        std::atomic_ref(h.magic).store(kSubMagic, std::memory_order_release);
        return NO_ERROR;
    }
    if (!pool.Valid())
        return ERROR_INVALID_PARAMETER;
    if ((flag & DOSSUB_GROW) && cb > pool.H().size) {
        PoolLock lk(pool);
        if (!lk.Held(pool))
            return ERROR_INVALID_PARAMETER;
        // Another process may have grown the pool since the check above.
        uint32_t old = pool.H().size;
        if (cb <= old)
            return NO_ERROR;
        pool.H().size = cb;
        return FreeChunk(pool, old, cb - old);
    }
    return NO_ERROR;
}

APIRET DosSubAllocMem(void *pbBase, void **ppb, ULONG cb)
{
    if (!ppb)
        return ERROR_INVALID_PARAMETER;
    *ppb = nullptr;
    Pool pool(pbBase);
    if (!pool.Valid() || cb == 0)
        return ERROR_INVALID_PARAMETER;
    PoolLock lk(pool);
    if (!lk.Held(pool))
        return ERROR_INVALID_PARAMETER;
    uint64_t need = RoundUp(cb);
    uint32_t prev = 0;
    for (uint32_t cur = pool.H().freeHead; cur; prev = cur, cur = pool.NextAt(cur)) {
        if (!pool.Sane(cur, prev))
            return ERROR_INVALID_PARAMETER;
        uint32_t size = pool.SizeAt(cur);
        if (size < need)
            continue;
        // First fit, split at the front; sizes are multiples of the grain, so
        // the rest is either nothing or a whole chunk.
        uint32_t rest = size - static_cast<uint32_t>(need), next = pool.NextAt(cur);
        if (rest) {
            pool.Put(cur + static_cast<uint32_t>(need), rest, next);
            next = cur + static_cast<uint32_t>(need);
        }
        pool.Link(prev, next);
        *ppb = pool.Base() + cur;
        return NO_ERROR;
    }
    return ERROR_NOT_ENOUGH_MEMORY;
}

APIRET DosSubFreeMem(void *pbBase, void *pb, ULONG cb)
{
    Pool pool(pbBase);
    if (!pool.Valid() || cb == 0 || Addr(pb) < Addr(pbBase))
        return ERROR_INVALID_PARAMETER;
    uint64_t off = Addr(pb) - Addr(pbBase), len = RoundUp(cb);
    PoolLock lk(pool);
    if (!lk.Held(pool) || off < kSubHeader || off % kGrain != 0 || off + len > pool.H().size)
        return ERROR_INVALID_PARAMETER;
    return FreeChunk(pool, static_cast<uint32_t>(off), static_cast<uint32_t>(len));
}

APIRET DosSubUnsetMem(void *pbBase)
{
    // The pool's state lives in the block, shared with every process that
    // maps it, so there is nothing of this process's own to undo.
    return Pool(pbBase).Valid() ? NO_ERROR : ERROR_INVALID_PARAMETER;
}

} // extern "C"
