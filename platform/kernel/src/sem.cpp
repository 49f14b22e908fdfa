/*
 * Mutex, event and mux-wait semaphores.
 *
 * A shared semaphore is a one-page segment in the root's namespace folder,
 * mapped by every process that opens it. The segment file is named after the
 * semaphore's root-wide id ("SEMID-0000002A"), which is also its handle; a
 * named semaphore has its name file ("SEM32!NAME") as a hard link to the same
 * segment. The link is made with link() only once the segment is complete, so
 * a duplicate name fails atomically and an opener never sees a half-made
 * semaphore. The segment counts its opens; the last close removes both files.
 * A private semaphore has the same segment in anonymous memory of its process.
 *
 * A shared segment also records its creator (pid and start time) and how many
 * of its opens are the creator's. A creator that was killed never closes, so
 * its name would stay taken for ever and a restarted program could not make
 * it again: a create finding the name held by a creator that has ended takes
 * the name over. Processes that still have the old one open keep using it.
 * A creator that closed all its opens stops being recorded, so a name only
 * other processes hold is still refused, as it always was.
 *
 * Unless the creator asked for the name to be its own (DC_SEM_CREATORS_NAME,
 * a queue's event): then the creator's last close gives the name up as well,
 * as its death would, and the processes that opened it keep the old one
 * unnamed. The next create of the name makes a new semaphore; nobody who
 * holds the old one is joined to it, and an open by name finds the new one.
 *
 * Mutexes are robust, recursive, process-shared pthread mutexes: when a holder
 * dies, the kernel hands the mutex to the next requester, who is told.
 *
 * Event semaphores are a post count and a futex generation word, both
 * lock-free. A process-shared condition variable is not used on purpose: when
 * a process is killed while it waits on one, the next broadcast blocks for
 * ever, so one crashed waiter would stop every poster of the root.
 *
 * Process-local state: a table of the handles this process opened (id ->
 * mapping, kind, open count). A forked child starts with an empty table: it
 * opens the semaphores it uses, as a started program would.
 */
#include "kqz/dos_sem.h"
#include "kqz/dos_proc.h"

#include "rootns.h"
#include "kqz/unique_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <pthread.h>
#include <signal.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The shared segment.

constexpr uint32_t kReadyMagic = 0x53515A4Bu; // written last: the segment is complete
constexpr size_t kSegmentSize = 4096;
constexpr size_t kNameFileMax = 256;
constexpr ULONG kMaxMuxRecords = 64;

enum class Kind : uint32_t { Mutex = 1, Event = 2 };

constexpr uint32_t kFlagCreatorsName = 0x1u; // the name goes with the creator's last open

// Lives in shared memory at a different address in every process: no pointers.
struct SemSegment {
    uint32_t ready;        // kReadyMagic once complete (release store)
    uint32_t kind;         // Kind
    uint32_t id;           // the handle
    uint32_t openCount;    // under meta; 0 means closed for good
    uint32_t filesRemoved; // under meta
    int32_t ownerPid;      // mutex: holder, 0 when free (written by the holder)
    int32_t ownerTid;
    uint32_t nest;               // mutex: requests not yet released
    uint32_t postCount;          // event: posts since the last reset; posted when > 0
    uint32_t generation;         // event: futex word, bumped by every post
    uint32_t waiters;            // event: threads in a futex wait (may overcount after a crash)
    int32_t creatorPid;          // under meta; 0 once the creator holds no open
    uint32_t creatorOpens;       // under meta; the creator's share of openCount
    uint32_t flags;              // kFlagCreatorsName; set before the segment is complete
    uint64_t creatorStart;       // under meta; tells the creator from a later process with its pid
    char nameFile[kNameFileMax]; // the name link's file, empty when unnamed
    pthread_mutex_t meta;        // robust; guards openCount and the removal of the files
    pthread_mutex_t mutex;       // the mutex semaphore itself: robust, recursive
};
static_assert(sizeof(SemSegment) == 64 + kNameFileMax + 2 * sizeof(pthread_mutex_t),
              "the segment layout is shared by every process of a root");
static_assert(sizeof(SemSegment) <= kSegmentSize);

template <typename T>
std::atomic_ref<T> Atomic(T &field)
{
    return std::atomic_ref<T>(field);
}

// ---------------------------------------------------------------------------
// Small resources.

class Mapping {
public:
    Mapping() = default;
    explicit Mapping(void *p) : p_(p == MAP_FAILED ? nullptr : p) {}
    ~Mapping()
    {
        if (p_)
            munmap(p_, kSegmentSize);
    }
    Mapping(Mapping &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Mapping &operator=(Mapping &&o) noexcept
    {
        std::swap(p_, o.p_);
        return *this;
    }
    explicit operator bool() const { return p_ != nullptr; }
    SemSegment *seg() const { return static_cast<SemSegment *>(p_); }

private:
    void *p_ = nullptr;
};

// ---------------------------------------------------------------------------
// Who is calling. Cached per thread; a fork bumps the generation so the child
// does not report its parent's ids.

std::atomic<uint32_t> g_forkGen{0};

struct Self {
    uint32_t gen = UINT32_MAX;
    int32_t pid = 0;
    int32_t tid = 0;
};
thread_local Self t_self;

const Self &Me()
{
    uint32_t gen = g_forkGen.load(std::memory_order_relaxed);
    if (t_self.gen != gen)
        t_self = Self{gen, static_cast<int32_t>(getpid()), static_cast<int32_t>(gettid())};
    return t_self;
}

// The caller's process start time, 0 when unknown. It is the process's, so it
// is read once per process (and once more in a forked child), not by every
// new thread: a program that makes a semaphore on a fresh thread per request
// would otherwise read /proc for each.
uint64_t MyStart()
{
    // No lock: a fork taken while another thread held one would leave the
    // child's copy locked. Racing threads read the same value.
    static std::atomic<uint64_t> value{0};
    static std::atomic<uint32_t> readIn{UINT32_MAX}; // the fork generation value belongs to
    const uint32_t gen = g_forkGen.load(std::memory_order_relaxed);
    if (readIn.load(std::memory_order_acquire) != gen) {
        uint64_t start = 0;
        if (DosQueryProcessStart(static_cast<PID>(Me().pid), &start) != NO_ERROR)
            start = 0;
        value.store(start, std::memory_order_relaxed);
        readIn.store(gen, std::memory_order_release);
    }
    return value.load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// Time.

timespec MonotonicAfter(ULONG ms)
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return ts;
}

// Nanoseconds left until deadline (monotonic), 0 when it has passed.
long long NanosLeft(const timespec &deadline)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left =
        (static_cast<long long>(deadline.tv_sec) - now.tv_sec) * 1000000000LL + (deadline.tv_nsec - now.tv_nsec);
    return left > 0 ? left : 0;
}

// Waits while *word == expected, at most until absDeadline (CLOCK_MONOTONIC).
// Not a private futex: other processes map the same word.
int FutexWait(uint32_t *word, uint32_t expected, const timespec *absDeadline)
{
    long r = syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, absDeadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    return r == 0 ? 0 : errno;
}

void FutexWakeAll(uint32_t *word)
{
    syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Files of the namespace.

std::string IdFile(uint32_t id)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "SEMID-%08X", static_cast<unsigned>(id));
    return buf;
}

// Removes the name link and the id file of a segment whose last open is gone.
// Called with meta held, so the name still links to this segment.
void RemoveFiles(SemSegment *s, const std::string &dir)
{
    if (s->filesRemoved)
        return;
    if (s->nameFile[0])
        unlink((dir + "/" + s->nameFile).c_str());
    unlink((dir + "/" + IdFile(s->id)).c_str());
    s->filesRemoved = 1;
}

// Whether the caller's process created the segment and still holds an open
// of its own. Called with meta held.
bool CreatorIsMe(const SemSegment *s)
{
    return s->creatorPid != 0 && s->creatorPid == Me().pid && s->creatorStart == MyStart();
}

// An open or a close of the caller, with the creator's share. Called with meta held.
void CountOpen(SemSegment *s)
{
    if (CreatorIsMe(s))
        ++s->creatorOpens;
    ++s->openCount;
}

// Gives up the name of a segment that others still have open: the link is
// removed, and the segment no longer claims it. Called with meta held, so
// while the name is recorded the link is still this segment's.
void RetireName(SemSegment *s, const std::string &dir)
{
    if (!s->nameFile[0])
        return;
    unlink((dir + "/" + s->nameFile).c_str());
    s->nameFile[0] = '\0';
}

void CountClose(SemSegment *s, const std::string &dir)
{
    if (CreatorIsMe(s) && s->creatorOpens > 0 && --s->creatorOpens == 0) {
        s->creatorPid = 0;
        if (s->flags & kFlagCreatorsName)
            RetireName(s, dir);
    }
    --s->openCount;
}

// Whether the recorded creator has ended: gone, a zombie, or its pid now names
// a process that started at another time. One we cannot look at lives.
bool CreatorEnded(const SemSegment *s)
{
    if (s->creatorPid <= 0)
        return false;
    uint64_t start = 0;
    APIRET rc = DosQueryProcessStart(static_cast<PID>(s->creatorPid), &start);
    return rc == ERROR_INVALID_PROCID || (rc == NO_ERROR && start != s->creatorStart);
}

// Holds a segment's meta lock. A process that died holding it may have been
// half-way through the last close; the next holder finishes that close.
class MetaGuard {
public:
    MetaGuard(SemSegment *s, const std::string &dir) : s_(s)
    {
        if (pthread_mutex_lock(&s_->meta) == EOWNERDEAD) {
            pthread_mutex_consistent(&s_->meta);
            if (s_->openCount == 0)
                RemoveFiles(s_, dir);
        }
    }
    ~MetaGuard() { pthread_mutex_unlock(&s_->meta); }
    MetaGuard(const MetaGuard &) = delete;
    MetaGuard &operator=(const MetaGuard &) = delete;

private:
    SemSegment *s_;
};

// Maps a complete segment file; ERROR_SEM_NOT_FOUND when there is none.
APIRET MapSegmentFile(const std::string &path, Mapping &out)
{
    kqz::UniqueFd fd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_SEM_NOT_FOUND;
    struct stat st {};
    if (fstat(fd.Get(), &st) != 0 || st.st_size < static_cast<off_t>(kSegmentSize))
        return ERROR_SEM_NOT_FOUND;
    Mapping m(mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0));
    if (!m)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (Atomic(m.seg()->ready).load(std::memory_order_acquire) != kReadyMagic)
        return ERROR_SEM_NOT_FOUND;
    out = std::move(m);
    return NO_ERROR;
}

bool InitSegment(SemSegment *s, Kind kind, uint32_t id, std::string_view nameFile)
{
    s->kind = static_cast<uint32_t>(kind);
    s->id = id;
    s->openCount = 1;
    nameFile.copy(s->nameFile, kNameFileMax - 1);

    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    bool ok = pthread_mutex_init(&s->meta, &attr) == 0;
    if (ok && kind == Kind::Mutex) {
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        ok = pthread_mutex_init(&s->mutex, &attr) == 0;
    }
    pthread_mutexattr_destroy(&attr);
    return ok;
}

// ---------------------------------------------------------------------------
// The process's handles.

struct Sem {
    uint32_t id = 0;
    Kind kind = Kind::Mutex;
    bool shared = false;
    std::string root; // RootId() it was opened under
    std::string dir;  // ShmDir() of that root
    Mapping map;
    uint32_t opens = 1; // opens by this process, under the table lock

    SemSegment *seg() const { return map.seg(); }
};

struct MuxRecord {
    std::shared_ptr<Sem> sem;
    ULONG user = 0;
};

struct MuxWait {
    uint32_t id = 0;
    std::string root;
    std::string nameFile; // empty when unnamed
    Kind kind = Kind::Event;
    bool waitAll = false;
    std::vector<MuxRecord> records;
};

struct Table {
    std::mutex lock; // held only briefly, never across a wait
    // Keyed by id; an id may repeat only across roots (a test switching KQZROOT).
    std::unordered_multimap<uint32_t, std::shared_ptr<Sem>> sems;
    std::unordered_multimap<uint32_t, std::shared_ptr<MuxWait>> muxes;
    // Mappings of mutexes that another thread of ours still held at their
    // last close: unmapping them would corrupt that thread's robust list.
    std::vector<std::shared_ptr<Sem>> retired;
};

// Never destroyed: threads may still wait on a semaphore while the process exits.
Table &Handles()
{
    alignas(Table) static unsigned char storage[sizeof(Table)];
    static Table *table = ::new (storage) Table();
    return *table;
}

void BeforeFork()
{
    Handles().lock.lock();
}

void AfterForkInParent()
{
    Handles().lock.unlock();
}

void AfterForkInChild()
{
    g_forkGen.fetch_add(1, std::memory_order_relaxed);
    Table &t = Handles();
    t.sems.clear();
    t.muxes.clear();
    t.lock.unlock();
}

[[maybe_unused]] const int g_forkHandlers = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);

// Finds an entry by handle; with the same id open under two roots, the current
// root's. Called with the table lock held.
template <typename Map>
typename Map::mapped_type FindLocked(Map &map, uint32_t id, const std::string *root = nullptr)
{
    auto [first, last] = map.equal_range(id);
    if (first == last)
        return nullptr;
    if (std::next(first) == last && !root)
        return first->second;
    std::string current = root ? *root : kqz::ns::RootId();
    for (auto it = first; it != last; ++it)
        if (it->second->root == current)
            return it->second;
    return nullptr;
}

APIRET FindSem(uint32_t handle, Kind kind, std::shared_ptr<Sem> &out)
{
    Table &t = Handles();
    std::lock_guard lk(t.lock);
    std::shared_ptr<Sem> sem = FindLocked(t.sems, handle);
    if (!sem || sem->kind != kind)
        return ERROR_INVALID_HANDLE;
    out = std::move(sem);
    return NO_ERROR;
}

// Adds a freshly opened or created semaphore, or counts one more open of an
// entry this process already has (its new mapping is then dropped).
std::shared_ptr<Sem> AddOpen(std::shared_ptr<Sem> sem)
{
    Table &t = Handles();
    std::lock_guard lk(t.lock);
    if (std::shared_ptr<Sem> have = FindLocked(t.sems, sem->id, &sem->root)) {
        ++have->opens;
        return have;
    }
    t.sems.emplace(sem->id, sem);
    return sem;
}

// ---------------------------------------------------------------------------
// Mutex operations on a segment.

bool OwnedByCaller(SemSegment *s)
{
    const Self &me = Me();
    return Atomic(s->nest).load(std::memory_order_relaxed) > 0 &&
           Atomic(s->ownerPid).load(std::memory_order_relaxed) == me.pid &&
           Atomic(s->ownerTid).load(std::memory_order_relaxed) == me.tid;
}

// Records the caller as holder after pthread gave it the mutex.
void NoteAcquired(SemSegment *s, bool ownerDied)
{
    if (!ownerDied && OwnedByCaller(s)) {
        Atomic(s->nest).fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const Self &me = Me();
    Atomic(s->ownerPid).store(me.pid, std::memory_order_relaxed);
    Atomic(s->ownerTid).store(me.tid, std::memory_order_relaxed);
    Atomic(s->nest).store(1, std::memory_order_relaxed);
}

APIRET AcquireMutex(SemSegment *s, ULONG timeout)
{
    int rc;
    if (timeout == SEM_IMMEDIATE_RETURN) {
        rc = pthread_mutex_trylock(&s->mutex);
    } else if (timeout == SEM_INDEFINITE_WAIT) {
        rc = pthread_mutex_lock(&s->mutex);
    } else {
        timespec deadline = MonotonicAfter(timeout);
        rc = pthread_mutex_clocklock(&s->mutex, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
    case 0: NoteAcquired(s, false); return NO_ERROR;
    case EOWNERDEAD:
        // The holder died; what it guarded may be half-changed, which the
        // caller learns from the result. The mutex itself is sound again.
        pthread_mutex_consistent(&s->mutex);
        NoteAcquired(s, true);
        return ERROR_SEM_OWNER_DIED;
    case EBUSY:
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EAGAIN: return ERROR_TOO_MANY_SEM_REQUESTS;
    default: return ERROR_INVALID_HANDLE;
    }
}

APIRET ReleaseMutex(SemSegment *s)
{
    if (!OwnedByCaller(s))
        return ERROR_NOT_OWNER;
    if (Atomic(s->nest).fetch_sub(1, std::memory_order_relaxed) == 1) {
        Atomic(s->ownerTid).store(0, std::memory_order_relaxed);
        Atomic(s->ownerPid).store(0, std::memory_order_relaxed);
    }
    return pthread_mutex_unlock(&s->mutex) == 0 ? NO_ERROR : ERROR_NOT_OWNER;
}

// The recorded holder's process is gone (killed while holding the mutex).
bool HolderDied(SemSegment *s)
{
    int32_t pid = Atomic(s->ownerPid).load(std::memory_order_relaxed);
    if (pid <= 0 || Atomic(s->nest).load(std::memory_order_relaxed) == 0 || pid == Me().pid)
        return false;
    return kill(pid, 0) != 0 && errno == ESRCH;
}

// ---------------------------------------------------------------------------
// Event operations on a segment. Every post bumps the generation, so a waiter
// that was blocked when a post came is released even if a reset follows at once.

void PostEvent(SemSegment *s)
{
    auto count = Atomic(s->postCount);
    uint32_t c = count.load();
    while (c != UINT32_MAX && !count.compare_exchange_weak(c, c + 1)) {
    }
    Atomic(s->generation).fetch_add(1);
    if (Atomic(s->waiters).load() > 0)
        FutexWakeAll(&s->generation);
}

APIRET WaitEvent(SemSegment *s, ULONG timeout)
{
    auto gen = Atomic(s->generation);
    auto count = Atomic(s->postCount);
    uint32_t start = gen.load();
    if (count.load() > 0)
        return NO_ERROR;
    if (timeout == SEM_IMMEDIATE_RETURN)
        return ERROR_TIMEOUT;
    timespec deadline = MonotonicAfter(timeout == SEM_INDEFINITE_WAIT ? 0 : timeout);
    const timespec *limit = timeout == SEM_INDEFINITE_WAIT ? nullptr : &deadline;
    Atomic(s->waiters).fetch_add(1);
    APIRET rc = ERROR_TIMEOUT;
    for (;;) {
        if (count.load() > 0 || gen.load() != start) {
            rc = NO_ERROR;
            break;
        }
        if (FutexWait(&s->generation, start, limit) == ETIMEDOUT) {
            if (count.load() > 0 || gen.load() != start)
                rc = NO_ERROR;
            break;
        }
    }
    Atomic(s->waiters).fetch_sub(1);
    return rc;
}

// ---------------------------------------------------------------------------
// Create, open, close.

std::optional<std::string> SemNameFile(const char *name)
{
    return kqz::ns::ObjectFile(name, "\\SEM32\\");
}

APIRET CreatePrivate(Kind kind, uint32_t id, BOOL32 fState, std::shared_ptr<Sem> &out)
{
    auto sem = std::make_shared<Sem>();
    sem->map = Mapping(mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (!sem->map)
        return ERROR_NOT_ENOUGH_MEMORY;
    SemSegment *s = sem->seg();
    if (!InitSegment(s, kind, id, {}))
        return ERROR_NOT_ENOUGH_MEMORY;
    if (fState && kind == Kind::Mutex)
        AcquireMutex(s, SEM_IMMEDIATE_RETURN);
    if (fState && kind == Kind::Event)
        s->postCount = 1;
    Atomic(s->ready).store(kReadyMagic, std::memory_order_release);
    sem->id = id;
    sem->kind = kind;
    sem->root = kqz::ns::RootId();
    out = std::move(sem);
    return NO_ERROR;
}

// Is the name file held by a live semaphore? A dead one (last close under
// way) has lost its name by the time its meta lock is ours. One whose creator
// ended while holding it gives the name up here, with the creator's opens; if
// nobody else has it open, its files go too.
bool NameInUse(const std::string &namePath, const std::string &dir)
{
    Mapping other;
    if (MapSegmentFile(namePath, other) != NO_ERROR)
        return access(namePath.c_str(), F_OK) == 0; // present but not a segment of ours
    SemSegment *s = other.seg();
    MetaGuard g(s, dir);
    // An empty name: another create took it over after we mapped this one.
    if (s->openCount == 0 || !s->nameFile[0])
        return false;
    if (!CreatorEnded(s))
        return true;
    s->openCount -= std::min(s->openCount, s->creatorOpens);
    s->creatorOpens = 0;
    s->creatorPid = 0;
    if (s->openCount == 0)
        RemoveFiles(s, dir);
    else
        RetireName(s, dir);
    return false;
}

APIRET CreateShared(Kind kind, const std::optional<std::string> &nameFile, ULONG flAttr, BOOL32 fState,
                    std::shared_ptr<Sem> &out)
{
    if (APIRET rc = kqz::ns::CheckAccess())
        return rc;
    auto sem = std::make_shared<Sem>();
    sem->dir = kqz::ns::ShmDir();
    sem->root = kqz::ns::RootId();
    std::string idPath;
    for (int attempt = 0;; ++attempt) {
        uint32_t id = kqz::ns::NextId();
        if (id == 0)
            return ERROR_NOT_ENOUGH_MEMORY;
        idPath = sem->dir + "/" + IdFile(id);
        kqz::UniqueFd fd(open(idPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.Get() < 0) {
            if (errno == EEXIST && attempt < 8)
                continue; // a stale file of a crashed process
            return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY;
        }
        if (ftruncate(fd.Get(), kSegmentSize) == 0)
            sem->map = Mapping(mmap(nullptr, kSegmentSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0));
        if (!sem->map || !InitSegment(sem->seg(), kind, id, nameFile.value_or(""))) {
            unlink(idPath.c_str());
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        sem->id = id;
        break;
    }
    SemSegment *s = sem->seg();
    sem->kind = kind;
    sem->shared = true;
    // Unknown start time: not recorded, so the name is never taken over.
    if (uint64_t start = MyStart()) {
        s->creatorPid = Me().pid;
        s->creatorStart = start;
        s->creatorOpens = 1;
        if (nameFile && (flAttr & DC_SEM_CREATORS_NAME))
            s->flags |= kFlagCreatorsName;
    }
    if (fState && kind == Kind::Mutex)
        AcquireMutex(s, SEM_IMMEDIATE_RETURN);
    if (fState && kind == Kind::Event)
        s->postCount = 1;
    Atomic(s->ready).store(kReadyMagic, std::memory_order_release);

    if (nameFile) {
        std::string namePath = sem->dir + "/" + *nameFile;
        APIRET rc = ERROR_DUPLICATE_NAME;
        for (int attempt = 0; attempt < 16; ++attempt) {
            if (link(idPath.c_str(), namePath.c_str()) == 0) {
                rc = NO_ERROR;
                break;
            }
            if (errno != EEXIST) {
                rc = ERROR_PATH_NOT_FOUND;
                break;
            }
            if (NameInUse(namePath, sem->dir))
                break;
        }
        if (rc != NO_ERROR) {
            if (fState && kind == Kind::Mutex)
                ReleaseMutex(s); // before unmapping: the mutex is on our robust list
            unlink(idPath.c_str());
            return rc;
        }
    }
    out = std::move(sem);
    return NO_ERROR;
}

APIRET CreateSem(const char *name, uint32_t *ph, ULONG flAttr, BOOL32 fState, Kind kind)
{
    if (!ph || (flAttr & ~(DC_SEM_SHARED | DC_SEM_CREATORS_NAME)))
        return ERROR_INVALID_PARAMETER;
    std::optional<std::string> nameFile;
    if (name && *name) {
        nameFile = SemNameFile(name);
        if (!nameFile)
            return ERROR_INVALID_NAME;
    }
    std::shared_ptr<Sem> sem;
    APIRET rc;
    if (nameFile || (flAttr & DC_SEM_SHARED)) {
        rc = CreateShared(kind, nameFile, flAttr, fState, sem);
    } else {
        uint32_t id = kqz::ns::NextId();
        rc = id ? CreatePrivate(kind, id, fState, sem) : ERROR_NOT_ENOUGH_MEMORY;
    }
    if (rc != NO_ERROR)
        return rc;
    *ph = AddOpen(std::move(sem))->id;
    return NO_ERROR;
}

// Opens the segment file at path; byId names the id it must carry.
APIRET OpenSharedFile(const std::string &dir, const std::string &file, Kind kind, std::optional<uint32_t> byId,
                      std::shared_ptr<Sem> &out)
{
    if (APIRET rc = kqz::ns::CheckAccess())
        return rc;
    // A segment found in its last close has lost its files by the time its
    // meta lock is ours: look again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        Mapping m;
        if (APIRET rc = MapSegmentFile(dir + "/" + file, m); rc != NO_ERROR)
            return rc;
        SemSegment *s = m.seg();
        if (byId && s->id != *byId)
            return ERROR_SEM_NOT_FOUND;
        if (s->kind != static_cast<uint32_t>(kind))
            return ERROR_INVALID_HANDLE;
        {
            MetaGuard g(s, dir);
            // Closed for good, or its name given up after we found it there.
            if (s->openCount == 0 || (!byId && !s->nameFile[0]))
                continue;
            CountOpen(s);
        }
        auto sem = std::make_shared<Sem>();
        sem->id = s->id;
        sem->kind = kind;
        sem->shared = true;
        sem->root = kqz::ns::RootId();
        sem->dir = dir;
        sem->map = std::move(m);
        out = std::move(sem);
        return NO_ERROR;
    }
    return ERROR_SEM_NOT_FOUND;
}

APIRET OpenSem(const char *name, uint32_t *ph, Kind kind, std::shared_ptr<Sem> &out)
{
    if (!ph)
        return ERROR_INVALID_PARAMETER;
    std::shared_ptr<Sem> sem;
    if (name && *name) {
        std::optional<std::string> nameFile = SemNameFile(name);
        if (!nameFile)
            return ERROR_INVALID_NAME;
        if (APIRET rc = OpenSharedFile(kqz::ns::ShmDir(), *nameFile, kind, std::nullopt, sem))
            return rc;
        sem = AddOpen(std::move(sem));
    } else {
        uint32_t id = *ph;
        if (id == 0)
            return ERROR_INVALID_HANDLE;
        Table &t = Handles();
        {
            std::lock_guard lk(t.lock);
            sem = FindLocked(t.sems, id);
            if (sem) {
                if (sem->kind != kind)
                    return ERROR_INVALID_HANDLE;
                ++sem->opens;
            }
        }
        if (sem) {
            if (sem->shared) {
                MetaGuard g(sem->seg(), sem->dir);
                CountOpen(sem->seg());
            }
        } else {
            if (APIRET rc = OpenSharedFile(kqz::ns::ShmDir(), IdFile(id), kind, id, sem))
                return rc;
            sem = AddOpen(std::move(sem));
        }
    }
    *ph = sem->id;
    out = std::move(sem);
    return NO_ERROR;
}

APIRET CloseSem(uint32_t handle, Kind kind)
{
    std::shared_ptr<Sem> sem;
    Table &t = Handles();
    {
        std::lock_guard lk(t.lock);
        sem = FindLocked(t.sems, handle);
        if (!sem || sem->kind != kind)
            return ERROR_INVALID_HANDLE;
        SemSegment *s = sem->seg();
        if (kind == Kind::Mutex && OwnedByCaller(s))
            return ERROR_SEM_BUSY;
        if (--sem->opens == 0) {
            auto [first, last] = t.sems.equal_range(handle);
            for (auto it = first; it != last; ++it)
                if (it->second == sem) {
                    t.sems.erase(it);
                    break;
                }
            if (kind == Kind::Mutex && Atomic(s->nest).load() > 0 && Atomic(s->ownerPid).load() == Me().pid)
                t.retired.push_back(sem);
        }
    }
    if (sem->shared) {
        SemSegment *s = sem->seg();
        MetaGuard g(s, sem->dir);
        if (s->openCount > 0) {
            CountClose(s, sem->dir);
            if (s->openCount == 0)
                RemoveFiles(s, sem->dir);
        }
    }
    return NO_ERROR;
}

// ---------------------------------------------------------------------------
// Mux-wait. A bounded polling loop: each round tests every record without
// blocking, then sleeps a little, from 50 us growing to 2 ms. Waiting on many
// futexes of several processes at once would need futex_waitv (Linux 5.16) and
// a wake on every mutex release; a mux-wait answers within 2 ms this way.

constexpr long kMuxFirstSleepNs = 50000;
constexpr long kMuxMaxSleepNs = 2000000;

// One round over mutex records. ERROR_TIMEOUT when not had this round.
APIRET TryMuxMutexes(const MuxWait &mx, ULONG *pulUser)
{
    if (!mx.waitAll) {
        for (const MuxRecord &r : mx.records) {
            APIRET rc = AcquireMutex(r.sem->seg(), SEM_IMMEDIATE_RETURN);
            if (rc == ERROR_TIMEOUT)
                continue;
            if (pulUser && (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED))
                *pulUser = r.user;
            return rc;
        }
        return ERROR_TIMEOUT;
    }
    // All or none: a mutex that is busy makes us give back the others, so two
    // threads asking for the same set in another order never deadlock.
    bool ownerDied = false;
    for (size_t i = 0; i < mx.records.size(); ++i) {
        APIRET rc = AcquireMutex(mx.records[i].sem->seg(), SEM_IMMEDIATE_RETURN);
        if (rc == ERROR_SEM_OWNER_DIED) {
            ownerDied = true;
        } else if (rc != NO_ERROR) {
            for (size_t j = i; j-- > 0;)
                ReleaseMutex(mx.records[j].sem->seg());
            return rc;
        }
    }
    if (pulUser)
        *pulUser = 0;
    return ownerDied ? ERROR_SEM_OWNER_DIED : NO_ERROR;
}

// One round over event records: a record counts when it is posted now or was
// posted since the wait began (its generation moved).
bool EventsReady(const MuxWait &mx, const std::vector<uint32_t> &startGen, ULONG *pulUser)
{
    size_t ready = 0;
    for (size_t i = 0; i < mx.records.size(); ++i) {
        SemSegment *s = mx.records[i].sem->seg();
        bool posted = Atomic(s->postCount).load() > 0 || Atomic(s->generation).load() != startGen[i];
        if (!posted)
            continue;
        if (!mx.waitAll) {
            if (pulUser)
                *pulUser = mx.records[i].user;
            return true;
        }
        ++ready;
    }
    if (mx.waitAll && ready == mx.records.size()) {
        if (pulUser)
            *pulUser = 0;
        return true;
    }
    return false;
}

APIRET WaitMux(const MuxWait &mx, ULONG timeout, ULONG *pulUser)
{
    if (mx.records.empty())
        return ERROR_EMPTY_MUXWAIT;
    std::vector<uint32_t> startGen;
    if (mx.kind == Kind::Event)
        for (const MuxRecord &r : mx.records)
            startGen.push_back(Atomic(r.sem->seg()->generation).load());
    timespec deadline = MonotonicAfter(timeout == SEM_INDEFINITE_WAIT ? 0 : timeout);
    long sleepNs = kMuxFirstSleepNs;
    for (;;) {
        if (mx.kind == Kind::Event) {
            if (EventsReady(mx, startGen, pulUser))
                return NO_ERROR;
        } else if (APIRET rc = TryMuxMutexes(mx, pulUser); rc != ERROR_TIMEOUT) {
            return rc;
        }
        if (timeout == SEM_IMMEDIATE_RETURN)
            return ERROR_TIMEOUT;
        long long nap = sleepNs;
        if (timeout != SEM_INDEFINITE_WAIT) {
            long long left = NanosLeft(deadline);
            if (left == 0)
                return ERROR_TIMEOUT;
            nap = std::min(nap, left);
        }
        timespec ts{static_cast<time_t>(nap / 1000000000LL), static_cast<long>(nap % 1000000000LL)};
        nanosleep(&ts, nullptr);
        sleepNs = std::min(sleepNs * 2, kMuxMaxSleepNs);
    }
}

APIRET FindMux(uint32_t handle, std::shared_ptr<MuxWait> &out)
{
    Table &t = Handles();
    std::lock_guard lk(t.lock);
    out = FindLocked(t.muxes, handle);
    return out ? NO_ERROR : ERROR_INVALID_HANDLE;
}

} // namespace

// ---------------------------------------------------------------------------
// The calls.

extern "C" {

APIRET DosCreateMutexSem(const char *pszName, HMTX *phmtx, ULONG flAttr, BOOL32 fState)
{
    return CreateSem(pszName, phmtx, flAttr, fState, Kind::Mutex);
}

APIRET DosOpenMutexSem(const char *pszName, HMTX *phmtx)
{
    std::shared_ptr<Sem> sem;
    if (APIRET rc = OpenSem(pszName, phmtx, Kind::Mutex, sem))
        return rc;
    // The handle stays open: the caller may now request the mutex and repair
    // what the dead holder guarded.
    return HolderDied(sem->seg()) ? ERROR_SEM_OWNER_DIED : NO_ERROR;
}

APIRET DosRequestMutexSem(HMTX hmtx, ULONG ulTimeout)
{
    std::shared_ptr<Sem> sem;
    if (APIRET rc = FindSem(hmtx, Kind::Mutex, sem))
        return rc;
    return AcquireMutex(sem->seg(), ulTimeout);
}

APIRET DosReleaseMutexSem(HMTX hmtx)
{
    std::shared_ptr<Sem> sem;
    if (APIRET rc = FindSem(hmtx, Kind::Mutex, sem))
        return rc;
    return ReleaseMutex(sem->seg());
}

APIRET DosCloseMutexSem(HMTX hmtx)
{
    return CloseSem(hmtx, Kind::Mutex);
}

APIRET DosQueryMutexSem(HMTX hmtx, PID *ppid, TID *ptid, ULONG *pulCount)
{
    std::shared_ptr<Sem> sem;
    if (APIRET rc = FindSem(hmtx, Kind::Mutex, sem))
        return rc;
    SemSegment *s = sem->seg();
    uint32_t nest = Atomic(s->nest).load(std::memory_order_relaxed);
    int32_t pid = Atomic(s->ownerPid).load(std::memory_order_relaxed);
    int32_t tid = Atomic(s->ownerTid).load(std::memory_order_relaxed);
    if (nest == 0 || pid == 0)
        nest = pid = tid = 0;
    if (ppid)
        *ppid = static_cast<PID>(pid);
    if (ptid)
        *ptid = static_cast<TID>(tid);
    if (pulCount)
        *pulCount = nest;
    return NO_ERROR;
}

APIRET DosCreateEventSem(const char *pszName, HEV *phev, ULONG flAttr, BOOL32 fState)
{
    return CreateSem(pszName, phev, flAttr, fState, Kind::Event);
}

APIRET DosOpenEventSem(const char *pszName, HEV *phev)
{
    std::shared_ptr<Sem> sem;
    return OpenSem(pszName, phev, Kind::Event, sem);
}

APIRET DosCloseEventSem(HEV hev)
{
    return CloseSem(hev, Kind::Event);
}

APIRET DosPostEventSem(HEV hev)
{
    std::shared_ptr<Sem> sem;
    if (APIRET rc = FindSem(hev, Kind::Event, sem))
        return rc;
    PostEvent(sem->seg());
    return NO_ERROR;
}

APIRET DosResetEventSem(HEV hev, ULONG *pulPostCt)
{
    std::shared_ptr<Sem> sem;
    if (APIRET rc = FindSem(hev, Kind::Event, sem))
        return rc;
    uint32_t count = Atomic(sem->seg()->postCount).exchange(0);
    if (pulPostCt)
        *pulPostCt = count;
    return NO_ERROR;
}

APIRET DosWaitEventSem(HEV hev, ULONG ulTimeout)
{
    std::shared_ptr<Sem> sem;
    if (APIRET rc = FindSem(hev, Kind::Event, sem))
        return rc;
    return WaitEvent(sem->seg(), ulTimeout);
}

APIRET DosQueryEventSem(HEV hev, ULONG *pulPostCt)
{
    std::shared_ptr<Sem> sem;
    if (APIRET rc = FindSem(hev, Kind::Event, sem))
        return rc;
    if (!pulPostCt)
        return ERROR_INVALID_PARAMETER;
    *pulPostCt = Atomic(sem->seg()->postCount).load();
    return NO_ERROR;
}

APIRET DosCreateMuxWaitSem(const char *pszName, HMUX *phmux, ULONG cSemRec, const SEMRECORD *pSemRec, ULONG flAttr)
{
    if (!phmux || (flAttr & ~(DC_SEM_SHARED | DCMW_WAIT_ANY | DCMW_WAIT_ALL)))
        return ERROR_INVALID_PARAMETER;
    bool any = flAttr & DCMW_WAIT_ANY;
    bool all = flAttr & DCMW_WAIT_ALL;
    if (any == all)
        return ERROR_INVALID_PARAMETER;
    if (cSemRec > kMaxMuxRecords)
        return ERROR_TOO_MANY_SEMAPHORES;
    if (cSemRec > 0 && !pSemRec)
        return ERROR_INVALID_PARAMETER;
    auto mx = std::make_shared<MuxWait>();
    if (pszName && *pszName) {
        std::optional<std::string> nameFile = SemNameFile(pszName);
        if (!nameFile)
            return ERROR_INVALID_NAME;
        mx->nameFile = *nameFile;
    }
    mx->waitAll = all;
    mx->root = kqz::ns::RootId();
    uint32_t id = kqz::ns::NextId();
    if (id == 0)
        return ERROR_NOT_ENOUGH_MEMORY;
    mx->id = id;

    Table &t = Handles();
    std::lock_guard lk(t.lock);
    for (ULONG i = 0; i < cSemRec; ++i) {
        std::shared_ptr<Sem> sem = FindLocked(t.sems, pSemRec[i].hsemCur, &mx->root);
        if (!sem)
            return ERROR_INVALID_HANDLE;
        if (i > 0 && sem->kind != mx->kind)
            return ERROR_INVALID_PARAMETER;
        mx->kind = sem->kind;
        mx->records.push_back({std::move(sem), pSemRec[i].ulUser});
    }
    if (!mx->nameFile.empty())
        for (const auto &[hid, other] : t.muxes)
            if (other->root == mx->root && other->nameFile == mx->nameFile)
                return ERROR_DUPLICATE_NAME;
    t.muxes.emplace(id, mx);
    *phmux = id;
    return NO_ERROR;
}

APIRET DosCloseMuxWaitSem(HMUX hmux)
{
    Table &t = Handles();
    std::lock_guard lk(t.lock);
    std::shared_ptr<MuxWait> mx = FindLocked(t.muxes, hmux);
    if (!mx)
        return ERROR_INVALID_HANDLE;
    auto [first, last] = t.muxes.equal_range(hmux);
    for (auto it = first; it != last; ++it)
        if (it->second == mx) {
            t.muxes.erase(it);
            break;
        }
    return NO_ERROR;
}

APIRET DosWaitMuxWaitSem(HMUX hmux, ULONG ulTimeout, ULONG *pulUser)
{
    std::shared_ptr<MuxWait> mx;
    if (APIRET rc = FindMux(hmux, mx))
        return rc;
    return WaitMux(*mx, ulTimeout, pulUser);
}

} // extern "C"
