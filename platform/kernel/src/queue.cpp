/*
 * Named queues.
 *
 * A queue is a listening Unix-domain SOCK_SEQPACKET socket whose file is in
 * the root's owner-only folder (kqz/rootns.h), so no other user can take its
 * name first; a name whose owner died refuses connections and is taken over
 * by the next owner, and an owner that closes its queue removes it. A
 * writer connects once and sends one message per element: a fixed header,
 * then the data inline, or the giveable block that holds it as a descriptor
 * (SCM_RIGHTS) with the data's offset in it. The writer's process id comes
 * from the connection's credentials, which the kernel vouches for. An
 * element may carry up to three more blocks (DosWriteQueueBlocks); their
 * descriptors follow the data's, and their ranges (offset and size, 8 bytes
 * each) come before the inline data.
 *
 * The owner is the only reader. It keeps an epoll set of the listening
 * socket, the writers' connections and an eventfd that its own threads'
 * writes signal (those go straight into the list of waiting elements under a
 * lock of their own, so a writer never waits for a reader). Readers take
 * turns on one mutex, which they never hold while they sleep in epoll_wait.
 * FIFO reads take one message from the only ready connection and hand it out
 * without the list; otherwise every ready connection is drained into the
 * list first, which is kept in the order of the writers' clock stamps.
 *
 * Only the installation's owner and root come in (kqz/rootns.h): the
 * folder keeps others out, the owner closes a connection of any other user
 * unread all the same, and a writer refuses a queue whose owner is of
 * another user.
 *
 * A small shared record beside the queue ("<name>.q") holds the owner's pid
 * and the event semaphore that a DCWW_NOWAIT read asked to be posted; every
 * writer posts it after a successful write. It is made by the first such
 * read, so a queue that never has one (most) costs no file.
 */
#include "memory_internal.h"

#include "kqz/counters.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "rootns.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unordered_map>
#include <vector>

namespace kqz::queue {
namespace {

constexpr size_t kInlineMax = 32 * 1024; // larger copied data travels in a fresh block
constexpr int kEvents = 64;
constexpr unsigned kBatch = 4; // messages taken from a connection per call
constexpr int kWriterSendBuffer = 1 << 20;
constexpr size_t kKeptCapacity = 256; // elements a reader's scratch list keeps room for

// The element header as it travels, little-endian:
//   0 request word   4 data size   8 data offset in the block
//  12 priority      13 kind (low 4 bits) and the number of further blocks (high 4 bits)
//  14 tag "KQ"      16 writer's monotonic clock, ns
// Then, for each further block, its offset and size (4 bytes each), then any
// inline data.
enum class DataKind : uint8_t { Inline = 0, Block = 1 };
constexpr size_t kRangeLen = 8;

struct ElementHeader {
    uint32_t request = 0;
    uint32_t size = 0;
    uint32_t offset = 0;
    uint8_t priority = 0;
    DataKind kind = DataKind::Inline;
    uint8_t extra = 0; // further blocks, at most QUE_MAX_BLOCKS
    uint64_t stamp = 0;
};

// Where a further block's element data lie in it.
struct BlockRange {
    uint32_t offset = 0;
    uint32_t size = 0;
};

using WireHeader = std::array<std::byte, 24>;
static_assert(sizeof(WireHeader) == 24, "the element header is 24 bytes on the wire");
constexpr uint16_t kWireTag = 0x514b;

WireHeader EncodeHeader(const ElementHeader &h)
{
    WireHeader w{};
    auto put = [&](size_t at, uint64_t v, size_t n) {
        for (size_t i = 0; i < n; ++i)
            w[at + i] = static_cast<std::byte>(v >> (8 * i));
    };
    put(0, h.request, 4);
    put(4, h.size, 4);
    put(8, h.offset, 4);
    put(12, h.priority, 1);
    put(13, static_cast<uint8_t>(static_cast<uint8_t>(h.kind) | (h.extra << 4)), 1);
    put(14, kWireTag, 2);
    put(16, h.stamp, 8);
    return w;
}

std::optional<ElementHeader> DecodeHeader(const WireHeader &w)
{
    auto get = [&](size_t at, size_t n) {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i)
            v |= static_cast<uint64_t>(w[at + i]) << (8 * i);
        return v;
    };
    const uint64_t kind = get(13, 1) & 0x0Fu, extra = get(13, 1) >> 4;
    if (get(14, 2) != kWireTag || get(12, 1) > 15 || kind > 1 || extra > QUE_MAX_BLOCKS)
        return std::nullopt;
    ElementHeader h;
    h.request = static_cast<uint32_t>(get(0, 4));
    h.size = static_cast<uint32_t>(get(4, 4));
    h.offset = static_cast<uint32_t>(get(8, 4));
    h.priority = static_cast<uint8_t>(get(12, 1));
    h.kind = static_cast<DataKind>(kind);
    h.extra = static_cast<uint8_t>(extra);
    h.stamp = get(16, 8);
    return h;
}

uint64_t Stamp()
{
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// This process's id without a system call per read; a forked child learns its own.
std::atomic<pid_t> g_self{0};

pid_t Self()
{
    static std::once_flag once;
    std::call_once(once, [] {
        g_self = getpid();
        pthread_atfork(nullptr, nullptr, [] { g_self = getpid(); });
    });
    return g_self.load(std::memory_order_relaxed);
}

void EncodeRanges(const BlockRange *r, unsigned n, std::byte *out)
{
    for (unsigned i = 0; i < n; ++i)
        for (unsigned k = 0; k < 4; ++k) {
            out[i * kRangeLen + k] = static_cast<std::byte>(r[i].offset >> (8 * k));
            out[i * kRangeLen + 4 + k] = static_cast<std::byte>(r[i].size >> (8 * k));
        }
}

void DecodeRanges(const std::byte *in, unsigned n, BlockRange *r)
{
    for (unsigned i = 0; i < n; ++i) {
        r[i] = {};
        for (unsigned k = 0; k < 4; ++k) {
            r[i].offset |= static_cast<uint32_t>(in[i * kRangeLen + k]) << (8 * k);
            r[i].size |= static_cast<uint32_t>(in[i * kRangeLen + 4 + k]) << (8 * k);
        }
    }
}

// A waiting element: its data inline, or the block that carries it, and
// the further blocks it carries.
struct Element {
    ElementHeader h;
    PID pid = 0;
    std::unique_ptr<std::byte[]> data;
    UniqueFd block;
    std::array<UniqueFd, QUE_MAX_BLOCKS> blocks;
    std::array<BlockRange, QUE_MAX_BLOCKS> ranges{};
};

// The record beside the queue, shared by the owner and its writers.
struct QueueRecord {
    uint32_t magic;
    uint32_t owner;
    uint32_t wakeHev; // posted after each write when not 0
    uint32_t reserved;
};
static_assert(sizeof(QueueRecord) == 16, "the queue record is 16 bytes");
constexpr uint32_t kRecordMagic = 0x5251534b; // "KSQR"

// The record is made only once a reader asks for a wake event, which most
// queues never do (a reply queue made for one answer least of all): a queue
// without one costs its owner and each writer no file. A writer that found
// none looks again after a write only when a record has been made somewhere
// in the root since it last looked, so it cannot miss the wake event asked
// for before its element was written: the owner counts the record after
// filling it in, and the reader that asked looks at the queue only after
// that.
class SharedRecord {
public:
    SharedRecord() = default;
    SharedRecord(const SharedRecord &) = delete;
    SharedRecord &operator=(const SharedRecord &) = delete;
    ~SharedRecord()
    {
        if (QueueRecord *r = rec_.load())
            munmap(r, sizeof(QueueRecord));
    }

    // The owner's record, made when a wake event is first asked for.
    void Own(std::string path)
    {
        path_ = std::move(path);
        owner_ = static_cast<uint32_t>(Self());
    }
    // A writer's: the record of the queue whose owner is pid, if it has one.
    void Open(std::string path, PID owner)
    {
        path_ = std::move(path);
        owner_ = owner;
        std::lock_guard lk(lock_);
        LookLocked();
    }

    HEV Wake()
    {
        QueueRecord *r = rec_.load(std::memory_order_acquire);
        if (!r && !writer_)
            return 0;
        if (!r) {
            // The element written must be seen before the count is looked at.
            std::atomic_thread_fence(std::memory_order_seq_cst);
            if (ns::QueueRecordsMade() == seen_.load(std::memory_order_relaxed))
                return 0;
            std::lock_guard lk(lock_);
            LookLocked();
            r = rec_.load(std::memory_order_acquire);
            if (!r)
                return 0;
        }
        return std::atomic_ref(r->wakeHev).load(std::memory_order_acquire);
    }
    void SetWake(HEV hev)
    {
        QueueRecord *r = rec_.load(std::memory_order_acquire);
        if (!r && hev) {
            std::lock_guard lk(lock_);
            r = rec_.load();
            if (!r && (r = Make()) != nullptr) {
                std::atomic_ref(r->wakeHev).store(hev, std::memory_order_release);
                rec_.store(r, std::memory_order_release);
                ns::CountQueueRecord();
                return;
            }
        }
        if (r)
            std::atomic_ref(r->wakeHev).store(hev, std::memory_order_release);
    }
    // The owner's: the record goes with its queue.
    void Remove()
    {
        if (rec_.load())
            unlink(path_.c_str());
    }

private:
    // A dead owner's old record is replaced.
    QueueRecord *Make()
    {
        unlink(path_.c_str());
        UniqueFd fd(open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        QueueRecord *r = fd && ftruncate(fd.Get(), sizeof(QueueRecord)) == 0 ? Map(fd.Get()) : nullptr;
        if (!r) {
            if (fd)
                unlink(path_.c_str());
            return nullptr;
        }
        r->owner = owner_;
        std::atomic_ref(r->magic).store(kRecordMagic, std::memory_order_release);
        return r;
    }
    // Maps the owner's record if it has made one; a record of another owner
    // (one that died) is not this queue's.
    void LookLocked()
    {
        writer_ = true;
        if (rec_.load())
            return;
        seen_.store(ns::QueueRecordsMade(), std::memory_order_relaxed);
        UniqueFd fd(open(path_.c_str(), O_RDWR | O_CLOEXEC));
        struct stat st;
        if (!fd || fstat(fd.Get(), &st) != 0 || st.st_size < static_cast<off_t>(sizeof(QueueRecord)))
            return;
        QueueRecord *r = Map(fd.Get());
        if (!r)
            return;
        if (std::atomic_ref(r->magic).load(std::memory_order_acquire) != kRecordMagic || r->owner != owner_) {
            munmap(r, sizeof(QueueRecord));
            return;
        }
        rec_.store(r, std::memory_order_release);
    }
    static QueueRecord *Map(int fd)
    {
        void *p = mmap(nullptr, sizeof(QueueRecord), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        return p == MAP_FAILED ? nullptr : static_cast<QueueRecord *>(p);
    }

    std::string path_;
    uint32_t owner_ = 0;
    bool writer_ = false; // under lock_ until set, then only read
    std::mutex lock_;     // making or looking for the mapping
    std::atomic<QueueRecord *> rec_{nullptr};
    std::atomic<uint32_t> seen_{0}; // the root's count of records when last looked
};

// Posts a reader's wake event from this process; the handle is opened here once.
class WakePoster {
public:
    ~WakePoster()
    {
        if (opened_)
            DosCloseEventSem(opened_);
    }
    void Post(HEV hev)
    {
        if (!hev)
            return;
        std::lock_guard lk(lock_);
        if (hev != opened_) {
            if (opened_)
                DosCloseEventSem(opened_);
            opened_ = 0;
            if (DosOpenEventSem(nullptr, &hev) != NO_ERROR)
                return;
            opened_ = hev;
        }
        DosPostEventSem(opened_);
    }

private:
    std::mutex lock_;
    HEV opened_ = 0;
};

std::string RecordPath(const std::string &file)
{
    return ns::ShmDir() + "/" + file + ".q";
}

// Whether a socket listens at the address: a name whose owner has gone
// refuses the connection. When it cannot be told, the name is taken.
bool Listening(const sockaddr_un &addr, socklen_t len)
{
    UniqueFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe)
        return true;
    int rc;
    do
        rc = connect(probe.Get(), reinterpret_cast<const sockaddr *>(&addr), len);
    while (rc != 0 && errno == EINTR);
    return rc == 0 || errno == EAGAIN || errno == EINPROGRESS;
}

// The file a queue's socket is bound to, as its owner made it.
struct QueueName {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;

    // Removes the name when it is still this queue's.
    void Remove() const
    {
        struct stat st;
        if (!path.empty() && lstat(path.c_str(), &st) == 0 && st.st_dev == dev && st.st_ino == ino)
            unlink(path.c_str());
    }
};

constexpr const char *kNameLock = ".qlock"; // in the root's folder: held while a name is replaced

// One thread of one process at a time replaces a name whose owner has gone.
// A record lock of the folder's lock file keeps other processes out and,
// unlike a lock of an open file, never passes to a child forked meanwhile;
// the mutex keeps this process's other threads out, and a fork waits for it.
std::mutex g_takeover;

class TakeoverLock {
public:
    explicit TakeoverLock(const std::string &dir)
        : hold_(g_takeover), fd_(open((dir + "/" + kNameLock).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
    {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        int rc = -1;
        if (fd_)
            do
                rc = fcntl(fd_.Get(), F_SETLKW, &whole);
            while (rc != 0 && errno == EINTR);
        held_ = rc == 0;
    }
    bool Held() const { return held_; }

private:
    std::lock_guard<std::mutex> hold_;
    UniqueFd fd_; // its close gives the record lock up
    bool held_ = false;
};

// A queue's name is a socket file in the root's owner-only folder. It
// appears only once its socket listens (bound under a name of this
// process's, then linked), so a writer refused there knows that the owner
// has gone. A name whose owner has gone is replaced under the folder's lock,
// so two owners-to-be never both take one name.
APIRET BindQueueName(int sock, const std::string &file, QueueName &out)
{
    sockaddr_un addr;
    const socklen_t len = ns::SocketAddress(file, addr);
    const std::string path = addr.sun_path;
    const std::string dir = path.substr(0, path.rfind('/'));
    static std::atomic<uint32_t> serial{0};
    const std::string fresh = dir + "/.qnew-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    sockaddr_un freshAddr{};
    freshAddr.sun_family = AF_UNIX;
    if (fresh.size() >= sizeof freshAddr.sun_path)
        return ERROR_QUE_NO_MEMORY;
    std::memcpy(freshAddr.sun_path, fresh.c_str(), fresh.size() + 1);
    const auto freshLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + fresh.size() + 1);
    struct stat st;
    int bound = bind(sock, reinterpret_cast<sockaddr *>(&freshAddr), freshLen);
    if (bound != 0 && errno == EADDRINUSE) {
        unlink(fresh.c_str()); // left by an ended process of the same id
        bound = bind(sock, reinterpret_cast<sockaddr *>(&freshAddr), freshLen);
    }
    if (bound != 0)
        return ERROR_QUE_NO_MEMORY;
    APIRET rc = NO_ERROR;
    if (listen(sock, SOMAXCONN) != 0 || lstat(fresh.c_str(), &st) != 0) {
        rc = ERROR_QUE_NO_MEMORY;
    } else if (link(fresh.c_str(), path.c_str()) != 0) {
        if (errno != EEXIST) {
            rc = ERROR_QUE_NO_MEMORY;
        } else {
            TakeoverLock lock(dir);
            if (!lock.Held())
                rc = ERROR_QUE_NO_MEMORY;
            else if (Listening(addr, len))
                rc = ERROR_QUE_DUPLICATE;
            else if (rename(fresh.c_str(), path.c_str()) != 0)
                rc = ERROR_QUE_NO_MEMORY;
        }
    }
    unlink(fresh.c_str());
    if (rc == NO_ERROR)
        out = {path, st.st_dev, st.st_ino};
    return rc;
}

// The peer's process, when its user may come in.
std::optional<PID> AdmittedPeer(int fd, uid_t installationOwner)
{
    auto cred = ns::PeerCredentials(fd);
    if (!cred || !ns::Admits(installationOwner, cred->uid))
        return std::nullopt;
    return static_cast<PID>(cred->pid);
}

struct Connection {
    UniqueFd fd;
    PID pid = 0;
};

// The owner's side of a queue.
class Queue {
public:
    Queue(ULONG order, std::string file, QueueName name, UniqueFd listen, UniqueFd ep, UniqueFd ev)
        : order_(order), file_(std::move(file)), name_(std::move(name)), pid_(Self()),
          installationOwner_(ns::InstallationOwner()), listen_(std::move(listen)), ep_(std::move(ep)),
          ev_(std::move(ev)), rx_(kInlineMax * kBatch)
    {
        record.Own(RecordPath(file_));
    }

    const std::string &File() const { return file_; }
    bool Mine() const { return pid_ == Self() && !closed_; }

    // A write by a thread of the owner's process.
    APIRET Put(Element e)
    {
        {
            std::lock_guard lk(listLock_);
            if (closed_)
                return ERROR_QUE_INVALID_HANDLE;
            Insert(std::move(e));
        }
        uint64_t one = 1;
        (void)!write(ev_.Get(), &one, sizeof one);
        return NO_ERROR;
    }

    // timeoutMs < 0 waits for ever.
    APIRET Read(Element &out, int64_t timeoutMs)
    {
        const bool fifo = order_ == QUE_FIFO;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
        // LIFO and priority order look at every ready connection before choosing.
        bool polled = fifo, waited = false;
        std::array<epoll_event, kEvents> evs;
        for (;;) {
            int ms;
            {
                std::lock_guard lk(io_);
                if (closed_)
                    return ERROR_QUE_INVALID_HANDLE;
                if (polled && Take(out))
                    return Taken();
                // Only elements already waiting make a first look without
                // waiting necessary (a new one may outrank them); with none,
                // the wait itself returns at once for anything ready.
                if (!polled && !ListEmpty()) {
                    ms = 0;
                } else {
                    ms = timeoutMs < 0 ? -1 : RemainingMs(deadline);
                    if (waited && ms == 0)
                        return ERROR_QUE_EMPTY;
                }
                // Counted under the readers' turn, after this reader found the
                // list empty: whoever fills the list later sees it asleep.
                ++sleepers_;
            }
            int n = epoll_wait(ep_.Get(), evs.data(), kEvents, ms);
            --sleepers_;
            if (n < 0 && errno != EINTR)
                return ERROR_QUE_INVALID_HANDLE;
            polled = waited = true;
            std::lock_guard lk(io_);
            if (closed_)
                return ERROR_QUE_INVALID_HANDLE;
            if (n > 0 && Handle(evs.data(), n, fifo, &out))
                return Taken();
            if (n == kEvents)
                DrainReady();
        }
    }

    // A reader that leaves elements in the list may have taken a batch that
    // another reader was woken for (or was never woken for: epoll wakes one
    // sleeper per event, and the elements now wait in the list, not on a
    // descriptor); that reader would sleep to its deadline beside them.
    APIRET Taken()
    {
        if (sleepers_.load() > 0 && !ListEmpty()) {
            uint64_t one = 1;
            (void)!write(ev_.Get(), &one, sizeof one);
        }
        return NO_ERROR;
    }

    // Elements waiting, or -1 once closed.
    int64_t Count()
    {
        std::lock_guard lk(io_);
        if (closed_)
            return -1;
        DrainReady();
        std::lock_guard ll(listLock_);
        return static_cast<int64_t>(list_.size());
    }

    APIRET Purge()
    {
        std::lock_guard lk(io_);
        if (closed_)
            return ERROR_QUE_INVALID_HANDLE;
        DrainReady();
        std::deque<Element> gone;
        std::lock_guard ll(listLock_);
        gone.swap(list_);
        return NO_ERROR;
    }

    // Deletes the queue: its name goes now, waiting elements and their blocks
    // with it; readers still inside Read wake up and leave.
    void Close()
    {
        std::deque<Element> gone;
        {
            std::lock_guard ll(listLock_);
            closed_ = true;
            gone.swap(list_);
        }
        uint64_t one = 1;
        (void)!write(ev_.Get(), &one, sizeof one); // never read again: waiters keep waking
        std::lock_guard lk(io_);
        for (auto &[fd, c] : conns_)
            epoll_ctl(ep_.Get(), EPOLL_CTL_DEL, fd, nullptr);
        conns_.clear();
        epoll_ctl(ep_.Get(), EPOLL_CTL_DEL, listen_.Get(), nullptr);
        name_.Remove(); // while the socket still listens: nobody can have taken the name
        listen_.Reset();
        record.Remove();
    }

    // Around a fork: the child's copy of the queue is nobody's to read, and
    // the descriptors it inherited would keep the queue's name bound and its
    // writers' connections open after the owner closes the queue or dies.
    void LockForFork()
    {
        io_.lock();
        listLock_.lock();
    }
    void UnlockAfterFork()
    {
        listLock_.unlock();
        io_.unlock();
    }
    void DropInheritedInChild()
    {
        conns_.clear();
        list_.clear();
        listen_.Reset();
        ep_.Reset();
        ev_.Reset();
    }

    SharedRecord record;
    WakePoster poster;

private:
    static int RemainingMs(std::chrono::steady_clock::time_point deadline)
    {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        return static_cast<int>(std::clamp<int64_t>(left, 0, INT32_MAX));
    }

    // In the writers' clock order, so a drained batch reads in the order written.
    void Insert(Element e)
    {
        auto at = std::upper_bound(list_.begin(), list_.end(), e.h.stamp,
                                   [](uint64_t s, const Element &x) { return s < x.h.stamp; });
        list_.insert(at, std::move(e));
    }

    bool Take(Element &out)
    {
        std::lock_guard ll(listLock_);
        if (list_.empty())
            return false;
        auto it = list_.begin();
        if (order_ == QUE_LIFO)
            it = std::prev(list_.end());
        else if (order_ == QUE_PRIORITY)
            for (auto i = list_.begin(); i != list_.end(); ++i)
                if (i->h.priority > it->h.priority)
                    it = i;
        out = std::move(*it);
        list_.erase(it);
        return true;
    }

    enum class Rx { Element, Dropped, Nothing, Closed };

    // Receives up to max messages (at most kBatch) without waiting, in one
    // call: a reader that must see everything ready learns that the
    // connection is empty from a short batch, not from one more call.
    // Answers the number received, 0 when there was nothing, -1 when the
    // connection has ended.
    int ReceiveBatch(Connection &c, unsigned max)
    {
        max = std::min<unsigned>(max, kBatch);
        for (unsigned i = 0; i < max; ++i) {
            RxSlot &s = slots_[i];
            s.iov[0] = {s.hb.data(), s.hb.size()};
            s.iov[1] = {rx_.data() + i * kInlineMax, kInlineMax};
            mm_[i] = mmsghdr{};
            mm_[i].msg_hdr.msg_iov = s.iov;
            mm_[i].msg_hdr.msg_iovlen = 2;
            mm_[i].msg_hdr.msg_control = s.cbuf;
            mm_[i].msg_hdr.msg_controllen = sizeof s.cbuf;
        }
        int n;
        do
            n = recvmmsg(c.fd.Get(), mm_.data(), max, MSG_DONTWAIT | MSG_CMSG_CLOEXEC, nullptr);
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return errno == EAGAIN ? 0 : -1;
        return n;
    }

    // Makes an element of received slot i; a malformed message is dropped,
    // a zero-length one is the writer's end.
    Rx Parse(Connection &c, unsigned i, Element &e)
    {
        const msghdr &m = mm_[i].msg_hdr;
        const size_t n = mm_[i].msg_len;
        std::vector<UniqueFd> fds;
        for (cmsghdr *cm = CMSG_FIRSTHDR(&m); cm; cm = CMSG_NXTHDR(const_cast<msghdr *>(&m), cm))
            if (cm->cmsg_level == SOL_SOCKET && cm->cmsg_type == SCM_RIGHTS)
                for (size_t k = 0; k < (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++k) {
                    int fd;
                    std::memcpy(&fd, CMSG_DATA(cm) + k * sizeof(int), sizeof fd);
                    fds.emplace_back(fd);
                }
        if (n == 0)
            return Rx::Closed;
        const WireHeader &hb = slots_[i].hb;
        auto h = n >= hb.size() ? DecodeHeader(hb) : std::nullopt;
        size_t inlineBytes = n - std::min(n, hb.size());
        if (!h || (m.msg_flags & (MSG_TRUNC | MSG_CTRUNC)))
            return Rx::Dropped;
        const size_t rangeBytes = h->extra * kRangeLen;
        const size_t dataFds = h->kind == DataKind::Block ? 1 : 0;
        if (fds.size() != dataFds + h->extra || inlineBytes != rangeBytes + (h->kind == DataKind::Inline ? h->size : 0))
            return Rx::Dropped;
        const std::byte *body = rx_.data() + i * kInlineMax;
        e = Element{};
        e.h = *h;
        e.pid = c.pid;
        DecodeRanges(body, h->extra, e.ranges.data());
        for (unsigned k = 0; k < h->extra; ++k)
            e.blocks[k] = std::move(fds[dataFds + k]);
        if (h->kind == DataKind::Block) {
            e.block = std::move(fds.front());
        } else if (h->size) {
            e.data = std::make_unique_for_overwrite<std::byte[]>(h->size);
            std::memcpy(e.data.get(), body + rangeBytes, h->size);
        }
        return Rx::Element;
    }

    // Receives one message without waiting.
    Rx ReceiveOne(Connection &c, Element &e)
    {
        int n = ReceiveBatch(c, 1);
        if (n < 0)
            return Rx::Closed;
        if (n == 0)
            return Rx::Nothing;
        return Parse(c, 0, e);
    }

    void Drop(int fd)
    {
        // Explicitly: a forked child may hold the same socket, which keeps it in the set.
        epoll_ctl(ep_.Get(), EPOLL_CTL_DEL, fd, nullptr);
        conns_.erase(fd);
    }

    // A writer's end is believed only when it is seen a second time: a read
    // that finds the connection empty looks at the end only afterwards, so
    // when the writer sends its last element and closes in between, that
    // read reports the end and the element follows it (in the same batch or
    // the next read). Once the end has been seen nothing more can be sent,
    // so an end seen after it is the true one.
    void Drain(int fd, std::vector<Element> &into)
    {
        auto it = conns_.find(fd);
        if (it == conns_.end())
            return;
        bool endSeen = false;
        for (;;) {
            int n = ReceiveBatch(it->second, kBatch);
            if (n < 0 || (n == 0 && endSeen))
                return Drop(fd);
            for (int i = 0; i < n; ++i) {
                Element e;
                Rx rx = Parse(it->second, static_cast<unsigned>(i), e);
                if (rx == Rx::Closed) {
                    if (endSeen)
                        return Drop(fd);
                    endSeen = true;
                } else if (rx == Rx::Element) {
                    into.push_back(std::move(e));
                }
            }
            if (!endSeen && n < static_cast<int>(kBatch))
                return;
        }
    }

    void Accept(std::vector<Element> &into)
    {
        for (;;) {
            int fd = accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED)
                    continue;
                return;
            }
            UniqueFd conn(fd);
            auto pid = AdmittedPeer(fd, installationOwner_);
            if (!pid)
                continue; // closed unread: another user's writer
            Connection c{std::move(conn), *pid};
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            if (epoll_ctl(ep_.Get(), EPOLL_CTL_ADD, fd, &ev) != 0)
                continue;
            conns_.emplace(fd, std::move(c));
            Drain(fd, into); // it may have written already, maybe even gone
        }
    }

    // Takes in what epoll reported; true when it gave an element straight to
    // *out (never when out is null).
    bool Handle(const epoll_event *evs, int n, bool fast, Element *out)
    {
        int first = evs[0].data.fd;
        if (out && fast && n == 1 && first != listen_.Get() && first != ev_.Get() && ListEmpty()) {
            auto it = conns_.find(first);
            if (it == conns_.end())
                return false;
            Rx rx = ReceiveOne(it->second, *out);
            if (rx == Rx::Closed) {
                // An end seen by a read that found nothing is confirmed as
                // Drain does (see there): an element may have come meanwhile.
                std::vector<Element> late;
                Drain(first, late);
                if (late.empty())
                    return false;
                *out = std::move(late.front());
                std::lock_guard ll(listLock_);
                for (size_t k = 1; k < late.size(); ++k)
                    Insert(std::move(late[k]));
                return true;
            }
            return rx == Rx::Element;
        }
        got_.clear();
        for (int i = 0; i < n; ++i) {
            int fd = evs[i].data.fd;
            if (fd == listen_.Get()) {
                Accept(got_);
            } else if (fd == ev_.Get()) {
                uint64_t v;
                (void)!read(ev_.Get(), &v, sizeof v);
            } else {
                Drain(fd, got_);
            }
        }
        if (got_.empty())
            return false;
        std::lock_guard ll(listLock_);
        // The only element there is (epoll reported every ready descriptor)
        // comes first in any order: no need to queue it and take it out again.
        const bool alone = out && !closed_ && n < kEvents && got_.size() == 1 && list_.empty();
        if (alone)
            *out = std::move(got_.front());
        else
            for (Element &e : got_)
                Insert(std::move(e));
        got_.clear();
        if (got_.capacity() > kKeptCapacity)
            std::vector<Element>().swap(got_); // a burst's room is not kept for the queue's life
        return alone;
    }

    void DrainReady()
    {
        std::array<epoll_event, kEvents> evs;
        int n;
        do {
            n = epoll_wait(ep_.Get(), evs.data(), kEvents, 0);
            if (n > 0)
                Handle(evs.data(), n, false, nullptr);
        } while (n == kEvents);
    }

    bool ListEmpty()
    {
        std::lock_guard ll(listLock_);
        return list_.empty();
    }

    const ULONG order_;
    const std::string file_;
    const QueueName name_;
    const pid_t pid_;
    const uid_t installationOwner_; // who may write, with root
    UniqueFd listen_, ep_, ev_;
    std::mutex io_;       // readers: connections, the receive buffer
    std::mutex listLock_; // the waiting elements
    std::deque<Element> list_;
    std::atomic<bool> closed_{false};
    std::atomic<int> sleepers_{0}; // readers in epoll_wait
    std::unordered_map<int, Connection> conns_;
    std::vector<Element> got_; // one call's new elements, kept for its capacity (io_)
    // Receive buffers for one batch; only the readers' turn (io_) uses them.
    struct RxSlot {
        WireHeader hb;
        iovec iov[2];
        alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * 4)];
    };
    std::array<RxSlot, kBatch> slots_{};
    std::array<mmsghdr, kBatch> mm_{};
    std::vector<std::byte> rx_;
};

// A handle: the owner's, one of the owner process's own writers (queue set,
// owner false), or a writer in another process (sock set).
struct Handle {
    std::shared_ptr<Queue> queue;
    bool owner = false;
    UniqueFd sock;
    SharedRecord record;
    WakePoster poster;
};

struct Table {
    std::mutex lock;
    std::unordered_map<HQUEUE, std::shared_ptr<Handle>> handles;
    std::unordered_map<std::string, std::weak_ptr<Queue>> owned; // by object file
    HQUEUE last = 0;
};

Table &Handles()
{
    static Table t;
    return t;
}

// A fork taken while another thread held the table, or a queue's locks,
// would leave the child's copy locked for ever. The queues are held from the
// prepare step to the end of the fork.
std::vector<std::shared_ptr<Queue>> &ForkQueues()
{
    static std::vector<std::shared_ptr<Queue>> queues;
    return queues;
}

void ForkPrepare()
{
    g_takeover.lock();
    Table &t = Handles();
    t.lock.lock();
    auto &queues = ForkQueues();
    for (auto &[hq, h] : t.handles)
        if (h->queue && std::find(queues.begin(), queues.end(), h->queue) == queues.end())
            queues.push_back(h->queue);
    for (auto &q : queues)
        q->LockForFork();
}

void ForkParent()
{
    auto &queues = ForkQueues();
    for (auto &q : queues)
        q->UnlockAfterFork();
    queues.clear();
    Handles().lock.unlock();
    g_takeover.unlock();
}

void ForkChild()
{
    auto &queues = ForkQueues();
    for (auto &q : queues) {
        q->DropInheritedInChild();
        q->UnlockAfterFork();
    }
    queues.clear();
    Handles().lock.unlock();
    g_takeover.unlock();
}

[[maybe_unused]] const int g_forkHandlers = pthread_atfork(ForkPrepare, ForkParent, ForkChild);

HQUEUE AddHandle(std::shared_ptr<Handle> h)
{
    Table &t = Handles();
    std::lock_guard lk(t.lock);
    do
        ++t.last;
    while (t.last == 0 || t.handles.count(t.last));
    t.handles.emplace(t.last, std::move(h));
    return t.last;
}

std::shared_ptr<Handle> FindHandle(HQUEUE hq)
{
    Table &t = Handles();
    std::lock_guard lk(t.lock);
    auto it = t.handles.find(hq);
    return it == t.handles.end() ? nullptr : it->second;
}

// Sends one element: the header, the further blocks' ranges, any inline
// data, and the descriptors (the data's block first, when it has one).
APIRET Send(int sock, const ElementHeader &h, const std::byte *ranges, const void *data, size_t cb, const int *fds,
            size_t nfds)
{
    WireHeader hb = EncodeHeader(h);
    iovec iov[3];
    size_t n = 0;
    iov[n++] = {hb.data(), hb.size()};
    if (h.extra)
        iov[n++] = {const_cast<std::byte *>(ranges), h.extra * kRangeLen};
    if (cb)
        iov[n++] = {const_cast<void *>(data), cb};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = n;
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * (1 + QUE_MAX_BLOCKS))];
    if (nfds) {
        m.msg_control = cbuf;
        m.msg_controllen = CMSG_SPACE(sizeof(int) * nfds);
        // The padding after the descriptors goes to the kernel too: never stack garbage.
        std::memset(cbuf, 0, m.msg_controllen);
        cmsghdr *c = CMSG_FIRSTHDR(&m);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * nfds);
        std::memcpy(CMSG_DATA(c), fds, sizeof(int) * nfds);
    }
    for (;;) {
        if (sendmsg(sock, &m, MSG_NOSIGNAL) >= 0) {
            counters::Add(counters::Counter::kQueueMessages);
            return NO_ERROR;
        }
        if (errno == EINTR)
            continue;
        return errno == ENOBUFS || errno == ENOMEM || errno == EMSGSIZE || errno == ETOOMANYREFS
                   ? ERROR_QUE_NO_MEMORY
                   : ERROR_QUE_INVALID_HANDLE; // EPIPE, ECONNRESET: the owner has gone
    }
}

// Maps an element's further blocks; on failure none stays mapped.
APIRET MapBlocks(Element &e, QUEUEBLOCK *out)
{
    for (unsigned k = 0; k < e.h.extra; ++k) {
        void *p = nullptr;
        APIRET rc = mem::MapIncomingBlock(std::move(e.blocks[k]), e.ranges[k].offset, e.ranges[k].size, &p);
        if (rc != NO_ERROR) {
            for (unsigned j = 0; j < k; ++j)
                DosFreeMem(out[j].pb);
            return rc;
        }
        out[k] = {p, e.ranges[k].size};
    }
    return NO_ERROR;
}

// Reads one element. With blocks null, any further blocks the element
// carries are dropped unread (their descriptors close with it).
APIRET ReadCommon(HQUEUE hq, REQUESTDATA *pRequest, ULONG *pcbData, void **ppbuf, int64_t timeoutMs, ULONG *ppriority,
                  HEV wakeHev, ULONG *pcBlocks = nullptr, QUEUEBLOCK *blocks = nullptr)
{
    if (!pRequest || !pcbData || !ppbuf)
        return ERROR_INVALID_PARAMETER;
    auto h = FindHandle(hq);
    if (!h)
        return ERROR_QUE_INVALID_HANDLE;
    if (!h->queue || !h->queue->Mine())
        return h->sock ? ERROR_ACCESS_DENIED : ERROR_QUE_INVALID_HANDLE;
    Queue &q = *h->queue;
    if (wakeHev)
        q.record.SetWake(wakeHev);
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max<int64_t>(timeoutMs, 0));
    Element e;
    void *p = nullptr;
    for (;;) {
        if (APIRET rc = q.Read(e, timeoutMs))
            return rc;
        APIRET rc = blocks ? MapBlocks(e, blocks) : NO_ERROR;
        if (rc == NO_ERROR) {
            if (e.h.kind != DataKind::Block) {
                if (e.h.size)
                    p = mem::AdoptHeapBlock(std::move(e.data), e.h.size);
                break;
            }
            rc = mem::MapIncomingBlock(std::move(e.block), e.h.offset, e.h.size, &p);
            if (rc == NO_ERROR)
                break;
            if (blocks)
                for (unsigned k = 0; k < e.h.extra; ++k)
                    DosFreeMem(blocks[k].pb);
        }
        if (rc != ERROR_INVALID_DATA)
            return rc;
        // A writer's block that is unsafe to map is dropped like any other
        // malformed element; the read goes on with the next one.
        if (timeoutMs > 0)
            timeoutMs =
                std::chrono::ceil<std::chrono::milliseconds>(std::max(deadline - Clock::now(), Clock::duration::zero()))
                    .count();
    }
    pRequest->pid = e.pid;
    pRequest->ulData = e.h.request;
    if (pcBlocks)
        *pcBlocks = blocks ? e.h.extra : 0;
    *pcbData = e.h.size;
    *ppbuf = p;
    if (ppriority)
        *ppriority = e.h.priority;
    return NO_ERROR;
}

APIRET WriteCommon(HQUEUE hq, ULONG ulRequest, ULONG cbData, void *pbData, ULONG cBlocks, const QUEUEBLOCK *aBlocks,
                   ULONG priority)
{
    if (priority > 15)
        return ERROR_QUE_INVALID_PRIORITY;
    if ((cbData && !pbData) || cBlocks > QUE_MAX_BLOCKS || (cBlocks && !aBlocks))
        return ERROR_INVALID_PARAMETER;
    for (ULONG k = 0; k < cBlocks; ++k)
        if (!aBlocks[k].pb)
            return ERROR_INVALID_PARAMETER;
    auto h = FindHandle(hq);
    if (!h)
        return ERROR_QUE_INVALID_HANDLE;
    ElementHeader eh;
    eh.request = ulRequest;
    eh.size = cbData;
    eh.priority = static_cast<uint8_t>(priority);
    eh.extra = static_cast<uint8_t>(cBlocks);
    eh.stamp = Stamp();
    // Every further block must be giveable: it travels as itself, never as a copy.
    std::array<std::optional<mem::OutgoingBlock>, QUE_MAX_BLOCKS> further;
    std::array<BlockRange, QUE_MAX_BLOCKS> ranges{};
    for (ULONG k = 0; k < cBlocks; ++k) {
        further[k] = mem::FindOutgoingBlock(aBlocks[k].pb, aBlocks[k].cb);
        if (!further[k])
            return ERROR_INVALID_ADDRESS;
        ranges[k] = {further[k]->offset, aBlocks[k].cb};
    }
    auto block = cbData ? mem::FindOutgoingBlock(pbData, cbData) : std::nullopt;
    if (block) {
        eh.kind = DataKind::Block;
        eh.offset = block->offset;
    }
    auto carried = [&] {
        if (block)
            mem::BlockCarried(*block);
        for (ULONG k = 0; k < cBlocks; ++k)
            mem::BlockCarried(*further[k]);
    };

    if (h->queue) {
        // A forked copy of the owner's process holds a copy of the queue that
        // nobody reads: an element put there would be lost.
        if (!h->queue->Mine())
            return ERROR_QUE_INVALID_HANDLE;
        Element e;
        e.h = eh;
        e.pid = static_cast<PID>(Self());
        for (ULONG k = 0; k < cBlocks; ++k) {
            e.blocks[k] = std::move(further[k]->fd);
            e.ranges[k] = ranges[k];
        }
        if (block) {
            e.block = std::move(block->fd);
        } else if (cbData) {
            try {
                e.data = std::make_unique_for_overwrite<std::byte[]>(cbData);
            } catch (const std::bad_alloc &) {
                return ERROR_QUE_NO_MEMORY; // no exception crosses the C interface
            }
            std::memcpy(e.data.get(), pbData, cbData);
        }
        if (APIRET rc = h->queue->Put(std::move(e)))
            return rc;
        carried();
        h->queue->poster.Post(h->queue->record.Wake());
        return NO_ERROR;
    }

    // Inline data shares the receiver's buffer with the ranges.
    UniqueFd copy;
    if (!block && cbData > kInlineMax - cBlocks * kRangeLen) {
        copy = mem::CopyToNewBlock(pbData, cbData);
        if (!copy)
            return ERROR_QUE_NO_MEMORY;
        eh.kind = DataKind::Block;
    }
    std::array<int, 1 + QUE_MAX_BLOCKS> fds{};
    size_t nfds = 0;
    if (block)
        fds[nfds++] = block->fd.Get();
    else if (copy)
        fds[nfds++] = copy.Get();
    const bool inlineData = nfds == 0;
    for (ULONG k = 0; k < cBlocks; ++k)
        fds[nfds++] = further[k]->fd.Get();
    std::array<std::byte, QUE_MAX_BLOCKS * kRangeLen> wireRanges{};
    EncodeRanges(ranges.data(), cBlocks, wireRanges.data());
    if (APIRET rc = Send(h->sock.Get(), eh, wireRanges.data(), pbData, inlineData ? cbData : 0, fds.data(), nfds))
        return rc;
    carried();
    h->poster.Post(h->record.Wake());
    return NO_ERROR;
}

} // namespace
} // namespace kqz::queue

using namespace kqz;
using namespace kqz::queue;

extern "C" {

APIRET DosCreateQueue(HQUEUE *phq, ULONG priority, const char *pszName)
{
    if (!phq || !pszName)
        return ERROR_INVALID_PARAMETER;
    *phq = 0;
    auto file = ns::ObjectFile(pszName, "\\QUEUES\\");
    if (!file)
        return ERROR_QUE_INVALID_NAME;
    if (APIRET rc = ns::CheckAccess())
        return rc;
    ULONG order = priority & 3u;
    if (order > QUE_PRIORITY)
        return ERROR_INVALID_PARAMETER;
    UniqueFd sock(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    UniqueFd ep(epoll_create1(EPOLL_CLOEXEC));
    UniqueFd ev(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!sock || !ep || !ev)
        return ERROR_QUE_NO_MEMORY;
    QueueName bound;
    if (APIRET rc = BindQueueName(sock.Get(), *file, bound))
        return rc;
    for (int fd : {sock.Get(), ev.Get()}) {
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.fd = fd;
        if (epoll_ctl(ep.Get(), EPOLL_CTL_ADD, fd, &e) != 0) {
            bound.Remove();
            return ERROR_QUE_NO_MEMORY;
        }
    }
    auto q = std::make_shared<Queue>(order, *file, std::move(bound), std::move(sock), std::move(ep), std::move(ev));
    auto h = std::make_shared<Handle>();
    h->queue = q;
    h->owner = true;
    {
        Table &t = Handles();
        std::lock_guard lk(t.lock);
        t.owned[*file] = q;
    }
    *phq = AddHandle(std::move(h));
    return NO_ERROR;
}

APIRET DosOpenQueue(PID *ppid, HQUEUE *phq, const char *pszName)
{
    if (!ppid || !phq || !pszName)
        return ERROR_INVALID_PARAMETER;
    *phq = 0;
    auto file = ns::ObjectFile(pszName, "\\QUEUES\\");
    if (!file)
        return ERROR_QUE_INVALID_NAME;
    if (APIRET rc = ns::CheckAccess())
        return rc;
    auto h = std::make_shared<Handle>();
    {
        Table &t = Handles();
        std::lock_guard lk(t.lock);
        auto it = t.owned.find(*file);
        if (it != t.owned.end()) {
            auto q = it->second.lock();
            if (q && q->Mine())
                h->queue = std::move(q);
        }
    }
    if (h->queue) {
        *ppid = static_cast<PID>(Self());
        *phq = AddHandle(std::move(h));
        return NO_ERROR;
    }
    UniqueFd sock(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!sock)
        return ERROR_QUE_NO_MEMORY;
    sockaddr_un addr;
    socklen_t len = ns::SocketAddress(*file, addr);
    int rc;
    do
        rc = connect(sock.Get(), reinterpret_cast<sockaddr *>(&addr), len);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return errno == ECONNREFUSED || errno == ENOENT ? ERROR_QUE_NAME_NOT_EXIST : ERROR_QUE_NO_MEMORY;
    counters::Add(counters::Counter::kQueueOpens);
    auto owner = AdmittedPeer(sock.Get(), ns::InstallationOwner());
    if (!owner)
        return ERROR_ACCESS_DENIED; // the name is held by another user's program
    // A roomier send buffer lets a writer get further ahead of a busy reader.
    setsockopt(sock.Get(), SOL_SOCKET, SO_SNDBUF, &kWriterSendBuffer, sizeof kWriterSendBuffer);
    h->sock = std::move(sock);
    h->record.Open(RecordPath(*file), *owner);
    *ppid = *owner;
    *phq = AddHandle(std::move(h));
    return NO_ERROR;
}

APIRET DosWriteQueue(HQUEUE hq, ULONG ulRequest, ULONG cbData, void *pbData, ULONG priority)
{
    return WriteCommon(hq, ulRequest, cbData, pbData, 0, nullptr, priority);
}

APIRET DosWriteQueueBlocks(HQUEUE hq, ULONG ulRequest, ULONG cbData, void *pbData, ULONG cBlocks,
                           const QUEUEBLOCK *aBlocks, ULONG priority)
{
    return WriteCommon(hq, ulRequest, cbData, pbData, cBlocks, aBlocks, priority);
}

APIRET DosReadQueue(HQUEUE hq, REQUESTDATA *pRequest, ULONG *pcbData, void **ppbuf, ULONG element, ULONG wait,
                    ULONG *ppriority, HEV hev)
{
    if (element != 0 || wait > DCWW_NOWAIT)
        return ERROR_INVALID_PARAMETER;
    bool nowait = wait == DCWW_NOWAIT;
    return ReadCommon(hq, pRequest, pcbData, ppbuf, nowait ? 0 : -1, ppriority, nowait ? hev : 0);
}

APIRET DosReadQueueTimed(HQUEUE hq, REQUESTDATA *pRequest, ULONG *pcbData, void **ppbuf, ULONG ulTimeout,
                         ULONG *ppriority)
{
    int64_t ms = ulTimeout == SEM_INDEFINITE_WAIT ? -1 : static_cast<int64_t>(ulTimeout);
    return ReadCommon(hq, pRequest, pcbData, ppbuf, ms, ppriority, 0);
}

APIRET DosReadQueueBlocks(HQUEUE hq, REQUESTDATA *pRequest, ULONG *pcbData, void **ppbuf, ULONG *pcBlocks,
                          QUEUEBLOCK *aBlocks, ULONG ulTimeout, ULONG *ppriority)
{
    if (!pcBlocks || !aBlocks)
        return ERROR_INVALID_PARAMETER;
    *pcBlocks = 0;
    for (ULONG k = 0; k < QUE_MAX_BLOCKS; ++k)
        aBlocks[k] = QUEUEBLOCK{nullptr, 0};
    int64_t ms = ulTimeout == SEM_INDEFINITE_WAIT ? -1 : static_cast<int64_t>(ulTimeout);
    return ReadCommon(hq, pRequest, pcbData, ppbuf, ms, ppriority, 0, pcBlocks, aBlocks);
}

APIRET DosQueryQueue(HQUEUE hq, ULONG *pcbEntries)
{
    if (!pcbEntries)
        return ERROR_INVALID_PARAMETER;
    auto h = FindHandle(hq);
    if (!h)
        return ERROR_QUE_INVALID_HANDLE;
    if (h->queue) {
        if (!h->queue->Mine())
            return ERROR_QUE_INVALID_HANDLE;
        int64_t n = h->owner ? h->queue->Count() : 0;
        if (n < 0)
            return ERROR_QUE_INVALID_HANDLE;
        *pcbEntries = static_cast<ULONG>(n);
        return NO_ERROR;
    }
    pollfd p{h->sock.Get(), POLLOUT, 0};
    if (poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR)))
        return ERROR_QUE_INVALID_HANDLE;
    *pcbEntries = 0;
    return NO_ERROR;
}

APIRET DosPurgeQueue(HQUEUE hq)
{
    auto h = FindHandle(hq);
    if (!h)
        return ERROR_QUE_INVALID_HANDLE;
    if (!h->queue)
        return ERROR_ACCESS_DENIED;
    if (!h->queue->Mine())
        return ERROR_QUE_INVALID_HANDLE;
    return h->queue->Purge();
}

APIRET DosCloseQueue(HQUEUE hq)
{
    std::shared_ptr<Handle> h;
    Table &t = Handles();
    {
        std::lock_guard lk(t.lock);
        auto it = t.handles.find(hq);
        if (it == t.handles.end())
            return ERROR_QUE_INVALID_HANDLE;
        h = std::move(it->second);
        t.handles.erase(it);
        if (h->owner && h->queue && h->queue->Mine())
            t.owned.erase(h->queue->File());
        else
            h->owner = false; // a copy inherited through fork deletes nothing
    }
    if (h->owner)
        h->queue->Close();
    return NO_ERROR;
}

} // extern "C"
