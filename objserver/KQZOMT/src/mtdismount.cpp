/*
 * Dismount and query requests: synchronous calls whose request block is a
 * giveable block that travels with its queue element, so the mounter's
 * thread and the caller work on the same bytes. The caller waits for the
 * answer only while the mounter lives; the mounter answers every block it
 * reads, also on failure.
 */
#include "mtint.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/rootns.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kqz::mnt {
namespace {

// The event a thread's dismount and query requests are answered on, kept
// across its requests: a shared event costs a file of the root's namespace to
// make and to remove. It serves only the namespace, the process and the
// mounter's generation it was made for (a test may switch roots, a forked
// child has none of its parent's handles, a new mounter starts afresh); after
// a wait that ended without the answer a late post may still come, so such an
// event is let go rather than used again.
class ThreadEvent {
public:
    ThreadEvent() = default;
    ThreadEvent(const ThreadEvent &) = delete;
    ThreadEvent &operator=(const ThreadEvent &) = delete;
    ~ThreadEvent() { Drop(); }

    // A reset event of this thread for the current namespace, or 0.
    HEV Get()
    {
        std::string ns = kqz::ns::ShmDir();
        uint32_t generation = Proc().generation;
        if (hev_ && (pid_ != getpid() || generation_ != generation || ns_ != ns))
            Drop();
        if (!hev_) {
            if (DosCreateEventSem(nullptr, &hev_, DC_SEM_SHARED, 0) != NO_ERROR)
                return hev_ = 0;
            pid_ = getpid();
            generation_ = generation;
            ns_ = std::move(ns);
            return hev_;
        }
        ULONG posts = 0;
        if (APIRET rc = DosResetEventSem(hev_, &posts); rc != NO_ERROR && rc != ERROR_ALREADY_RESET) {
            Drop();
            return Get();
        }
        return hev_;
    }
    void Drop()
    {
        if (hev_ && pid_ == getpid())
            DosCloseEventSem(hev_);
        hev_ = 0;
    }

private:
    HEV hev_ = 0;
    pid_t pid_ = 0;
    uint32_t generation_ = 0;
    std::string ns_;
};

thread_local ThreadEvent t_event;

// The giveable block of a thread's last request, used again by its next one
// that fits: the mounter has let it go by the time it answers (it may keep
// it mapped, which costs this thread nothing). A block holds at least a page,
// so that dismounts and small queries share one. A forked child lets its
// copy go; a block whose answer did not come may still be in the mounter's
// hands and is never used again.
class ThreadBlock {
public:
    ThreadBlock() = default;
    ThreadBlock(const ThreadBlock &) = delete;
    ThreadBlock &operator=(const ThreadBlock &) = delete;
    ~ThreadBlock() { Drop(); }

    // A zeroed block of at least size bytes, or null with *rc set.
    void *Get(ULONG size, APIRET *rc)
    {
        if (block_ && (pid_ != getpid() || capacity_ < size))
            Drop();
        if (!block_) {
            const ULONG capacity = std::max<ULONG>(size, kMinCapacity);
            *rc = DosAllocSharedMem(&block_, nullptr, capacity, OBJ_GIVEABLE | PAG_COMMIT | PAG_READ | PAG_WRITE);
            if (*rc != NO_ERROR)
                return block_ = nullptr;
            capacity_ = capacity;
            pid_ = getpid();
        }
        std::memset(block_, 0, size);
        return block_;
    }
    void Drop()
    {
        if (block_)
            DosFreeMem(block_);
        block_ = nullptr;
    }

private:
    static constexpr ULONG kMinCapacity = 4096;
    void *block_ = nullptr;
    ULONG capacity_ = 0;
    pid_t pid_ = 0;
};

thread_local ThreadBlock t_block;

// A request of this thread: its giveable block, answered on the thread's event.
class RequestBlock {
public:
    explicit RequestBlock(ULONG size) : size_(size) {}
    uint16_t Make()
    {
        APIRET rc = NO_ERROR;
        if ((block_ = t_block.Get(size_, &rc)) == nullptr)
            return rc == ERROR_NOT_ENOUGH_MEMORY ? MNT_RC_NO_MEMORY : MNT_RC_SYSTEM;
        if ((hev_ = t_event.Get()) == 0)
            return MNT_RC_SYSTEM;
        return 0;
    }
    // Sends the block and waits for the mounter's answer.
    uint16_t Send(Queue q)
    {
        APIRET rc = DosWriteQueue(Proc().queues[q], kBlockRequest, size_, block_, 0);
        if (rc != NO_ERROR)
            return rc == ERROR_QUE_NO_MEMORY && MounterAlive() ? MNT_RC_NO_MEMORY : MNT_RC_INTERNAL;
        if (WaitOnMounter(hev_, SEM_INDEFINITE_WAIT) != NO_ERROR) {
            t_event.Drop();
            t_block.Drop();
            block_ = nullptr;
            return MNT_RC_INTERNAL;
        }
        return 0;
    }
    void *Data() const { return block_; }
    HEV Event() const { return hev_; }

private:
    ULONG size_;
    void *block_ = nullptr;
    HEV hev_ = 0;
};

bool Attached()
{
    const Process &p = Proc();
    return (p.secondary || p.primary) && MounterServes();
}

// The dismount of one mount id, the MST unlocked on return.
uint16_t ProcessDismountVolumeRequest(uint16_t mountId, PID writer)
{
    MstEntry *e = nullptr;
    uint16_t rc = GetMountInformation(mountId, &e, true);
    if (rc == MNT_RC_NO_SUCH_ENTRY)
        return MNT_RC_CANCELLED;
    if (rc != 0)
        return rc;
    if (e->pid != writer) {
        ReleaseEntry(e);
        UnlockMst();
        return MNT_RC_CANCELLED;
    }
    if (e->ulState == MNT_REQUESTED || e->ulState == MNT_DEFERRED || e->ulState == MNT_OPERATOR) {
        // No device manager holds it: the mount is cancelled and its waiter told.
        e->ulState = MNT_CANCELLED;
        MNT_CLIENTAREA *area = RequesterArea(e);
        HEV hev = e->hev;
        ReleaseEntry(e);
        UnlockMst();
        return CleanUpMountError(area, hev, MNT_RC_CANCELLED);
    }
    const DevMgrEntries &dm = Entries(e->usDevMgr);
    if (e->usDevMgr == 0 || !dm.dismount) {
        ReleaseEntry(e);
        UnlockMst();
        MNT_REPORT(MNT_RC_INTERNAL, "ProcessDismountVolumeRequest", "DevMgrDismountVolume", MNT_RC_NOT_SERVED);
        return MNT_RC_NOT_SERVED;
    }
    MNT_VOLKEY key{};
    MNT_VOLINFO info{};
    std::memcpy(&key, e->abKey, MNT_VOLKEY_COPY);
    std::memcpy(&info, e->abInfo, MNT_VOLINFO_SIZE);
    UnlockMst();
    uint16_t answer = dm.dismount(mountId, &key, &info);
    // A mount the device manager still held is completed on the completion
    // queue; the entry is let go while that thread records it.
    while (e->ulState == MNT_INDEVMGR) {
        ReleaseEntry(e);
        DosSleep(MNT_DISMOUNT_STEP);
        rc = GetMountInformation(mountId, &e, true);
        if (rc == MNT_RC_NO_SUCH_ENTRY)
            return 0;
        if (rc != 0)
            return rc;
        UnlockMst();
    }
    uint16_t code = 0;
    if (answer != 0) {
        if (e->ulState == MNT_DEFERRED || e->ulState == MNT_REQUESTED) {
            e->ulState = MNT_CANCELLED;
        } else {
            code = answer;
            MNT_REPORT(answer, "ProcessDismountVolumeRequest", "DevMgrDismountVolume", answer);
        }
    }
    ReleaseEntry(e);
    return code;
}

// What the answering threads keep of each requesting thread (a process and
// the event its requests name): the event open, since opening one costs a
// file lookup and a mapping, and the last block it sent, mapped, since a
// thread sends the same block again and a block found mapped already costs
// no new mapping now and no unmapping after. Those of processes that are gone
// go when the set is full.
class Answers {
public:
    // Posts the requester's event and lets the request's block go (a kept
    // one keeps its mapping).
    bool Answer(PID pid, HEV hev, void *block)
    {
        std::lock_guard lk(lock_);
        auto it = open_.find(Key{pid, hev});
        if (it == open_.end()) {
            if (open_.size() >= kMax)
                std::erase_if(open_, [](auto &kv) {
                    bool gone = DosProcessState(kv.first.pid) == PROCSTATE_DEAD;
                    if (gone)
                        Close(kv.second);
                    return gone;
                });
            HEV h = hev;
            if (DosOpenEventSem(nullptr, &h) != NO_ERROR) {
                DosFreeMem(block);
                return false;
            }
            if (open_.size() >= kMax) {
                // Full of living requesters: this one is answered without keeping.
                APIRET rc = DosPostEventSem(h);
                DosCloseEventSem(h);
                DosFreeMem(block);
                return rc == NO_ERROR;
            }
            it = open_.emplace(Key{pid, hev}, Kept{h, nullptr}).first;
        }
        Kept &k = it->second;
        if (k.block == block) {
            DosFreeMem(block); // the mapping stays with the kept reference
        } else {
            if (k.block)
                DosFreeMem(k.block);
            k.block = block;
        }
        return DosPostEventSem(k.hev) == NO_ERROR;
    }
    void CloseAll()
    {
        std::lock_guard lk(lock_);
        for (auto &[key, kept] : open_)
            Close(kept);
        open_.clear();
    }

private:
    static constexpr size_t kMax = 4 * MNT_PROCESSES;
    struct Key {
        PID pid;
        HEV hev;
        bool operator==(const Key &) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key &k) const { return std::hash<uint64_t>()((uint64_t{k.pid} << 32) | k.hev); }
    };
    struct Kept {
        HEV hev;
        void *block;
    };
    static void Close(const Kept &k)
    {
        DosCloseEventSem(k.hev);
        if (k.block)
            DosFreeMem(k.block);
    }
    std::mutex lock_;
    std::unordered_map<Key, Kept, KeyHash> open_;
};

Answers &Answered()
{
    static Answers *a = new Answers; // the threads may answer while the process exits
    return *a;
}

// Wakes the requester of a block and lets the block go.
void Answer(void *block, HEV hev, PID writer)
{
    if (writer == DosQueryPid()) {
        DosPostEventSem(hev);
        DosFreeMem(block);
        return;
    }
    Answered().Answer(writer, hev, block);
}

template <typename Block, typename Serve>
void ServeBlocks(Queue q, Serve serve)
{
    Monitor(q, [&](const REQUESTDATA &rq, ULONG cb, void *data) {
        if (rq.ulData == 0) {
            if (data)
                DosFreeMem(data);
            return rq.pid == DosQueryPid(); // only the mounter stops its threads
        }
        if (!data || cb < sizeof(Block)) {
            if (data)
                DosFreeMem(data);
            return false;
        }
        auto *block = static_cast<Block *>(data);
        // The block names its requester; the kernel says who sent it.
        if (block->pid != rq.pid) {
            DosFreeMem(data);
            return false;
        }
        serve(block, cb, rq.pid);
        block->ulStatus = 0;
        Answer(data, block->hev, rq.pid);
        return false;
    });
}

} // namespace

void CloseAnswerEvents()
{
    Answered().CloseAll();
}

uint16_t ProcessQueryBlock(QueryInfo *block)
{
    auto *keys = reinterpret_cast<MNT_VOLKEY *>(block + 1);
    auto *infos = reinterpret_cast<MNT_VOLINFO *>(keys + block->usCount);
    SetResult(&block->result, 0);
    for (uint16_t i = 0; i < block->usCount; ++i) {
        const SctEntry *sct = FindSct(keys[i].usClassId);
        if (!sct) {
            MNT_REPORT(MNT_RC_NO_STGCLASS, "ProcessQueryVolumeRequest", "MountFoundSCTEntry", keys[i].usClassId);
            SetResult(&block->result, MNT_RC_NO_STGCLASS);
            continue;
        }
        MNT_RESULT found{};
        bool has = DevMgrHasVolume(sct, &keys[i], &infos[i], block->ulFlags, &found);
        if (found.ulRC == MNT_RC_NOT_SERVED)
            kqz::devmgr::ClearVolInfo(&infos[i]);
        SetResult(&block->result, found.ulRC);
        if (has)
            block->result.usDevMgr = found.usDevMgr;
    }
    return static_cast<uint16_t>(block->result.ulRC);
}

void DismountVolumeMonitorThread(void *)
{
    RunProtected("DVMTHandler", [] {
        ServeBlocks<DismountInfo>(kDVQ, [](DismountInfo *block, ULONG, PID writer) {
            uint16_t rc = ProcessDismountVolumeRequest(block->usMountId, writer);
            SetResult(&block->result, rc);
        });
    });
    CloseMonitorQueue(kDVQ);
}

void QueryVolumeMonitorThread(void *)
{
    RunProtected("QVMTHandler", [] {
        ServeBlocks<QueryInfo>(kQVQ, [](QueryInfo *block, ULONG cb, PID) {
            size_t need = sizeof(QueryInfo) + size_t{block->usCount} * (MNT_VOLKEY_SIZE + MNT_VOLINFO_SIZE);
            if (block->usCount == 0 || block->usCount > MNT_QUERY_MAX || cb < need) {
                SetResult(&block->result, MNT_RC_SYSTEM);
                return;
            }
            ProcessQueryBlock(block);
        });
    });
    CloseMonitorQueue(kQVQ);
}

} // namespace kqz::mnt

using namespace kqz::mnt;

extern "C" {

uint16_t MntDismountVolume(uint16_t usMountId, MNT_RESULT *pResult)
{
    if (usMountId == 0)
        return SetResult(pResult, MNT_RC_SYSTEM);
    if (!Attached())
        return SetResult(pResult, MNT_RC_INTERNAL);
    RequestBlock rb(sizeof(DismountInfo));
    if (uint16_t rc = rb.Make())
        return SetResult(pResult, rc);
    auto *block = static_cast<DismountInfo *>(rb.Data());
    block->hev = rb.Event();
    block->pid = DosQueryPid();
    block->usMountId = usMountId;
    if (uint16_t rc = rb.Send(kDVQ))
        return SetResult(pResult, rc);
    SetResult(pResult, block->result.ulRC);
    if (pResult)
        pResult->usDevMgr = block->result.usDevMgr;
    if (block->ulStatus != 0)
        return SetResult(pResult, MNT_RC_INTERNAL);
    MstEntry *e = nullptr;
    if (GetMountInformation(usMountId, &e, true) != 0)
        return SetResult(pResult, MNT_RC_INTERNAL);
    if (e->pid != DosQueryPid()) {
        ReleaseEntry(e);
        UnlockMst();
        return SetResult(pResult, MNT_RC_INTERNAL);
    }
    FreeEntry(e);
    ReleaseEntry(e);
    UnlockMst();
    return pResult ? static_cast<uint16_t>(pResult->ulRC) : static_cast<uint16_t>(block->result.ulRC);
}

uint16_t MntQueryVolume(uint16_t usCount, MNT_VOLKEY *pKeys, MNT_VOLINFO *pInfos, uint32_t fPresenceOnly,
                        MNT_RESULT *pResult)
{
    if (usCount == 0 || usCount > MNT_QUERY_MAX || !pKeys || !pInfos)
        return SetResult(pResult, MNT_RC_SYSTEM);
    if (!Attached())
        return SetResult(pResult, MNT_RC_INTERNAL);
    size_t keys = size_t{usCount} * MNT_VOLKEY_SIZE;
    size_t infos = size_t{usCount} * MNT_VOLINFO_SIZE;
    RequestBlock rb(static_cast<ULONG>(sizeof(QueryInfo) + keys + infos + 1));
    if (uint16_t rc = rb.Make())
        return SetResult(pResult, rc);
    auto *block = static_cast<QueryInfo *>(rb.Data());
    block->hev = rb.Event();
    block->pid = DosQueryPid();
    block->usCount = usCount;
    block->ulFlags = fPresenceOnly ? MNT_QUERY_PRESENCE : MNT_QUERY_SIZES;
    std::memcpy(block + 1, pKeys, keys);
    std::memcpy(reinterpret_cast<char *>(block + 1) + keys, pInfos, infos);
    if (uint16_t rc = rb.Send(kQVQ))
        return SetResult(pResult, rc);
    std::memcpy(pInfos, reinterpret_cast<char *>(block + 1) + keys, infos);
    SetResult(pResult, block->result.ulRC);
    if (pResult)
        pResult->usDevMgr = block->result.usDevMgr;
    if (block->ulStatus != 0)
        return SetResult(pResult, MNT_RC_INTERNAL);
    return static_cast<uint16_t>(block->result.ulRC);
}

} // extern "C"
