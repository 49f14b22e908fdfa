// The workstation element store (kqzlcst.h).
//
// The store is named shared memory of the root, mapped at another address in
// every process, so every link in it is an offset from its start and every
// slot's storage is a block of id memory named by its id. Fields are read and
// written by their offsets, never through a cast record.
//
// The store has as many slots as its header says: the setting KQZNOLSTSLOTS
// of the process that makes it, or kDefaultSlots.
//
// Past the slots the segment keeps a record of its own (the most slots taken
// at once) and one per slot: the start time of the slot's owner process, which
// with the owner's id tells a live owner from a process that has ended, even
// when the system has handed its id out again; and, while the daemon holds the
// slot's storage, since when, and which client process handed it over for
// storing (none for a part the daemon received), so that the daemon can let
// go of parts that nobody will come for. A dead owner's slots are reclaimed
// with their storage by the next create, connect or disconnect of any process.
//
// A received part (store type 4) first points at data inside its holder's
// buffer, which no other process can see: until the element is handed on,
// this process keeps that address beside the slot instead of in it.
#include "kqzlcst.h"

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqzdbcs.h"
#include "kqzsem.h"
#include "kqztrace.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>

namespace kqz::lcst {
namespace {

// Slot fields, at the element handle's offsets.
constexpr uint32_t kSlOwner = 8, kSlWord12 = 12, kSlState = 16, kSlList = 20, kSlType = 24, kSlStorage = 25,
                   kSlLength = 29, kSlRetention = 33, kSlDescription = 37, kSlDescLength = 41, kSlKey = 45,
                   kSlLocal = 121;
static_assert(offsetof(LSTELEMHANDLE, ulOwner) == kSlOwner && offsetof(LSTELEMHANDLE, ulWord12) == kSlWord12 &&
                  offsetof(LSTELEMHANDLE, ulState) == kSlState && offsetof(LSTELEMHANDLE, ulList) == kSlList &&
                  offsetof(LSTELEMHANDLE, bStoreType) == kSlType && offsetof(LSTELEMHANDLE, ulStorage) == kSlStorage &&
                  offsetof(LSTELEMHANDLE, ulLength) == kSlLength &&
                  offsetof(LSTELEMHANDLE, ulRetention) == kSlRetention &&
                  offsetof(LSTELEMHANDLE, ulDescription) == kSlDescription &&
                  offsetof(LSTELEMHANDLE, ulDescLength) == kSlDescLength && offsetof(LSTELEMHANDLE, szKey) == kSlKey &&
                  offsetof(LSTELEMHANDLE, ulLocal) == kSlLocal,
              "slots keep the element handle's layout");
static_assert(offsetof(LSTSESSION, ulList) == kOffListRef, "the catalogue word is the session's list word");

// How many slots a store may be made with.
constexpr uint32_t kMinSlots = 1, kMaxSlots = 4096;

// The segment's own record behind the slots: the most slots taken at once.
constexpr uint32_t kOffPeak = 0;
constexpr uint32_t kSideHeaderSize = 16;
// Each slot's record behind that: its owner's start time; while the daemon
// holds its storage, since when (steady milliseconds, 0 otherwise) and the
// client process that handed it over, with that one's start time.
constexpr uint32_t kSideOwnerStart = 0, kSideHeldSince = 8, kSideHander = 16, kSideHanderStart = 20;
constexpr uint32_t kSideSlotSize = 32;

uint32_t StoreSizeFor(uint32_t slots)
{
    return kOffFirstSlot + slots * kSlotSize;
}
uint32_t SegmentSizeFor(uint32_t slots)
{
    return StoreSizeFor(slots) + kSideHeaderSize + slots * kSideSlotSize;
}

// The library client's trace component.
constexpr ULONG kTraceComponent = 0x00000100u;

using Bytes = unsigned char *;

// The store's numbers are little-endian.
uint32_t Get32(const unsigned char *b, uint32_t at)
{
    return kqz::bytes::GetLe32(b + at);
}
void Put32(Bytes b, uint32_t at, uint32_t v)
{
    kqz::bytes::PutLe32(b + at, v);
}
uint64_t Get64(const unsigned char *b, uint32_t at)
{
    return kqz::bytes::GetLe64(b + at);
}
void Put64(Bytes b, uint32_t at, uint64_t v)
{
    kqz::bytes::PutLe64(b + at, v);
}

uint32_t SlotAt(uint32_t index)
{
    return kOffFirstSlot + index * kSlotSize;
}
uint32_t SlotCountOf(const unsigned char *base)
{
    return Get32(base, kOffSlotCount);
}
uint32_t StoreSizeOf(const unsigned char *base)
{
    return StoreSizeFor(SlotCountOf(base));
}
uint32_t SideOf(const unsigned char *base)
{
    return StoreSizeOf(base);
}
// The record of the slot at offset slot.
uint32_t SideAt(const unsigned char *base, uint32_t slot)
{
    return SideOf(base) + kSideHeaderSize + (slot - kOffFirstSlot) / kSlotSize * kSideSlotSize;
}

// The number of slots a new store gets.
uint32_t SlotsWanted()
{
    const char *v = std::getenv(kSlotsSetting);
    char *end = nullptr;
    const long n = v ? std::strtol(v, &end, 10) : 0;
    if (!v || end == v || *end != '\0' || n < static_cast<long>(kMinSlots) || n > static_cast<long>(kMaxSlots))
        return kDefaultSlots;
    return static_cast<uint32_t>(n);
}

uint64_t NowMs()
{
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Trace(const char *function)
{
    CmnLogFunc(kTraceComponent, function, CMN_TRACE_TRACE, 0, __FILE__, __LINE__, nullptr, CMN_TRACE_NO_RC, nullptr);
}

// This process's view of the store.
struct Local {
    std::recursive_mutex mu; // reclaiming slots under it drops their held buffers
    Bytes base = nullptr;    // our mapping
    HMTX mutex = 0;          // our handle of the store's mutex
    pid_t pid = 0;           // who connected: a forked child starts afresh
    uint32_t connects = 0;
    uint32_t closing = 0;                   // disconnects past their look at the slots, not yet counted off
    std::map<uint32_t, void *> heldBuffers; // slot offset -> data in a holder's buffer (store type 4)
};

Local &Me()
{
    static Local l;
    return l;
}

PID MyPid()
{
    return static_cast<PID>(getpid());
}

uint64_t StartOf(PID pid)
{
    uint64_t start = 0;
    DosQueryProcessStart(pid, &start);
    return start;
}

// The store that holds a slot or list record, from the list manager's table
// of connected stores (every copy of this module registers there).
Bytes BaseOf(const void *p)
{
    return p ? static_cast<Bytes>(LstLCQueryElementStore(static_cast<const LSTELEMHANDLE *>(p))) : nullptr;
}

bool SoundHeader(const unsigned char *base)
{
    const uint32_t slots = SlotCountOf(base);
    return Get32(base, kOffListRef) == kOffListRecord && Get32(base, kOffFirstSlotRef) == kOffFirstSlot &&
           slots >= kMinSlots && slots <= kMaxSlots;
}

// A slot of a connected store: its store and offset.
struct Slot {
    Bytes base;
    uint32_t at;
    Bytes P() const { return base + at; }
    uint32_t Word(uint32_t field) const { return Get32(P(), field); }
    void SetWord(uint32_t field, uint32_t v) const { Put32(P(), field, v); }
    bool Taken() const { return P()[kSlKey] != '\0'; }
    uint32_t Side() const { return SideAt(base, at); }
    uint64_t OwnerStart() const { return Get64(base, Side() + kSideOwnerStart); }
    void SetOwner(PID pid, uint64_t start) const
    {
        SetWord(kSlOwner, pid);
        SetOwnerStart(start);
    }
    void SetOwnerStart(uint64_t start) const { Put64(base, Side() + kSideOwnerStart, start); }
    // The daemon holds the storage from now on; hander: the client process
    // that handed it over for storing, 0 for a part the daemon received.
    void SetHeld(PID hander, uint64_t handerStart) const
    {
        Put64(base, Side() + kSideHeldSince, NowMs());
        Put32(base, Side() + kSideHander, hander);
        Put64(base, Side() + kSideHanderStart, handerStart);
    }
    void ClearHeld() const
    {
        Put64(base, Side() + kSideHeldSince, 0);
        Put32(base, Side() + kSideHander, 0);
        Put64(base, Side() + kSideHanderStart, 0);
    }
    uint64_t HeldSince() const { return Get64(base, Side() + kSideHeldSince); }
    uint32_t Hander() const { return Get32(base, Side() + kSideHander); }
    uint64_t HanderStart() const { return Get64(base, Side() + kSideHanderStart); }
    LSTELEMHANDLE *Handle() const { return reinterpret_cast<LSTELEMHANDLE *>(P()); }
};

std::optional<Slot> SlotOf(const LSTELEMHANDLE *element)
{
    Bytes base = BaseOf(element);
    if (!base)
        return std::nullopt;
    auto off = static_cast<uint32_t>(reinterpret_cast<const unsigned char *>(element) - base);
    if (off < kOffFirstSlot || off >= StoreSizeOf(base) || (off - kOffFirstSlot) % kSlotSize != 0 ||
        Get32(base, kOffListRef) != kOffListRecord)
        return std::nullopt;
    return Slot{base, off};
}

// Data of a received part kept beside its slot by this process.
void *HeldBuffer(const Slot &s)
{
    Local &l = Me();
    std::lock_guard lk(l.mu);
    if (s.base != l.base)
        return nullptr;
    auto it = l.heldBuffers.find(s.at);
    return it == l.heldBuffers.end() ? nullptr : it->second;
}

void SetHeldBuffer(const Slot &s, void *p)
{
    Local &l = Me();
    std::lock_guard lk(l.mu);
    if (s.base != l.base)
        return;
    if (p)
        l.heldBuffers[s.at] = p;
    else
        l.heldBuffers.erase(s.at);
}

bool HasStorage(const Slot &s)
{
    return s.Word(kSlStorage) != 0 || HeldBuffer(s);
}

// The store's mutex, as this process opened it (a copy of this module that
// did not connect uses the one its process opened, named in the header).
HMTX MutexOf(const unsigned char *base)
{
    Local &l = Me();
    std::lock_guard lk(l.mu);
    return base == l.base && l.mutex ? l.mutex : Get32(base, kOffMutex);
}

// Holds the store's mutex for one operation; a holder that died leaves it to
// us, with the slots as it left them (each slot is changed in one step).
class StoreLock {
public:
    explicit StoreLock(const unsigned char *base) : mutex_(MutexOf(base))
    {
        APIRET rc = SemMtxSemRequest(mutex_, kLockWaitMs, nullptr);
        held_ = rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED;
    }
    ~StoreLock()
    {
        if (held_)
            SemMtxSemClear(mutex_, nullptr);
    }
    bool Held() const { return held_; }

private:
    HMTX mutex_;
    bool held_ = false;
};

// Frees a slot's storage in the caller's process. A block whose owner lives
// on elsewhere is that owner's to free; the slot lets go of it all the same.
void DropStorage(const Slot &s)
{
    if (uint32_t id = s.Word(kSlStorage))
        DosDiscardIdMem(id);
    s.SetWord(kSlStorage, 0);
    SetHeldBuffer(s, nullptr);
}

void ClearSlot(const Slot &s)
{
    DropStorage(s);
    s.P()[kSlKey] = '\0';
    s.SetOwner(0, 0);
    s.ClearHeld();
}

// Tells which processes have ended, each asked once (by id and start time).
class Ended {
public:
    bool operator()(uint32_t pid, uint64_t start)
    {
        auto who = std::make_pair(pid, start);
        auto known = seen_.find(who);
        if (known == seen_.end()) {
            uint64_t now = 0;
            APIRET rc = DosQueryProcessStart(pid, &now);
            // A process we cannot look at counts as alive.
            bool gone = rc == ERROR_INVALID_PROCID || (rc == NO_ERROR && start != 0 && now != start);
            known = seen_.emplace(who, gone).first;
        }
        return known->second;
    }

private:
    std::map<std::pair<uint32_t, uint64_t>, bool> seen_;
};

// Reclaims the slots of owners that have ended; the caller holds the lock.
void ReclaimDead(Bytes base)
{
    Ended ended;
    for (uint32_t i = 0, n = SlotCountOf(base); i < n; ++i) {
        Slot s{base, SlotAt(i)};
        uint32_t owner = s.Word(kSlOwner);
        if (s.Taken() && owner != 0 && ended(owner, s.OwnerStart()))
            ClearSlot(s);
    }
}

// Counts the slots taken, and keeps the most seen at once; the caller holds the lock.
uint32_t CountTaken(Bytes base)
{
    uint32_t taken = 0;
    for (uint32_t i = 0, n = SlotCountOf(base); i < n; ++i)
        taken += Slot{base, SlotAt(i)}.Taken() ? 1 : 0;
    const uint32_t peak = SideOf(base) + kOffPeak;
    if (taken > Get32(base, peak))
        Put32(base, peak, taken);
    return taken;
}

void FillHeader(Bytes base, uint32_t slots, const char *connName, ULONG value, HMTX mutex)
{
    std::memset(base, 0, SegmentSizeFor(slots));
    char name[8] = {};
    if (connName)
        mc_strncpy(name, connName, sizeof name);
    std::memcpy(base + kOffCreatorName, name, sizeof name);
    Put32(base, kOffListRef, kOffListRecord);
    Put32(base, kOffOne, 1);
    Put32(base, kOffValue, value);
    base[kOffCharZero] = '0';
    Put32(base, kOffFirstSlotRef, kOffFirstSlot);
    Put32(base, kOffSlotCount, slots);
    Put32(base, kOffMutex, mutex);
    Put32(base, kOffListBackRef, 0); // the store's own offset
}

// Opens the store's mutex, creating it when it does not exist.
APIRET OpenMutex(HMTX &h)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        h = 0;
        APIRET rc = SemCreateMtxSem(kMutexName, &h);
        if (rc != ERROR_DUPLICATE_NAME)
            return rc;
        rc = SemOpenMtxSem(kMutexName, &h);
        if (rc == ERROR_SEM_OWNER_DIED)
            return NO_ERROR; // the handle is good; the dead holder's slots are reclaimed
        if (rc != ERROR_SEM_NOT_FOUND)
            return rc;
        // Its last user closed it between our two calls: create it again.
    }
    return ERROR_SEM_NOT_FOUND;
}

// Maps the store, making it when this is the first opener; the caller holds
// the store's mutex, under which every store is made.
APIRET MapStore(Bytes &base, const char *connName, ULONG value, HMTX mutex)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        void *p = nullptr;
        APIRET rc = DosGetNamedSharedMem(&p, kStoreName, PAG_READ | PAG_WRITE);
        if (rc == NO_ERROR) {
            ULONG cb = 0, flags = 0;
            if (DosQueryMem(p, &cb, &flags) != NO_ERROR || cb < SegmentSizeFor(kMinSlots)) {
                DosFreeMem(p);
                return kRcNoMemory;
            }
            base = static_cast<Bytes>(p);
            if (!SoundHeader(base) || cb < SegmentSizeFor(SlotCountOf(base))) {
                // Its maker ended half-way: as many slots as the segment holds.
                uint32_t slots = kMinSlots;
                while (slots < kMaxSlots && SegmentSizeFor(slots + 1) <= cb)
                    ++slots;
                FillHeader(base, slots, connName, value, mutex);
            } else {
                Put32(base, kOffMutex, mutex); // the mutex may have been made anew since
            }
            return NO_ERROR;
        }
        if (rc != ERROR_FILE_NOT_FOUND)
            return kRcNoMemory;
        const uint32_t slots = SlotsWanted();
        rc = DosAllocSharedMem(&p, kStoreName, SegmentSizeFor(slots), PAG_COMMIT | PAG_READ | PAG_WRITE);
        if (rc == NO_ERROR) {
            base = static_cast<Bytes>(p);
            FillHeader(base, slots, connName, value, mutex);
            return NO_ERROR;
        }
        if (rc != ERROR_ALREADY_EXISTS)
            return kRcNoMemory;
    }
    return kRcNoMemory;
}

// One connection of this process lets go of the store; the last one closes
// the process's mapping and mutex handle. The caller holds l.mu.
void DropConnection(Local &l)
{
    if (--l.connects != 0)
        return;
    LstLCUnregisterStore(l.base);
    l.heldBuffers.clear();
    SemMtxSemClose(l.mutex);
    DosFreeMem(l.base);
    l.base = nullptr;
    l.mutex = 0;
}

void *QueryStorageHook(const LSTELEMHANDLE *element)
{
    auto s = SlotOf(element);
    if (!s)
        return nullptr;
    if (void *held = HeldBuffer(*s))
        return held;
    // The storage word changes under the lock in other processes (a take,
    // a free, a hand-over): a word read half-way could name another block.
    StoreLock lock(s->base);
    if (!lock.Held())
        return nullptr;
    void *p = nullptr;
    uint32_t id = s->Word(kSlStorage);
    return id && DosGetIdMem(&p, id) == NO_ERROR ? p : nullptr;
}

// A slot's storage is id memory of the caller; only a received part may
// point at data in its holder's buffer until it is handed on.
APIRET SetStorageHook(LSTELEMHANDLE *element, void *storage)
{
    auto s = SlotOf(element);
    if (!s)
        return kRcNoElement;
    // Other processes read the storage word under the lock and free or take
    // the block it names.
    StoreLock lock(s->base);
    if (!lock.Held())
        return kRcNoMutex;
    ULONG id = 0;
    if (!storage) {
        s->SetWord(kSlStorage, 0);
        SetHeldBuffer(*s, nullptr);
    } else if (DosQueryMemId(storage, &id) == NO_ERROR) {
        s->SetWord(kSlStorage, id);
        SetHeldBuffer(*s, nullptr);
    } else if (s->P()[kSlType] == kTypeReceived) {
        s->SetWord(kSlStorage, 0);
        SetHeldBuffer(*s, storage);
    } else {
        return kRcNoMemory;
    }
    return NO_ERROR;
}

std::atomic<HandOverStep> g_handOverStep{nullptr};
std::atomic<ClaimStep> g_claimStep{nullptr};

// Hands the block to pid and lets go of it here. The caller maps it. A
// block handed to the daemon is held there from now on, for the caller.
// The caller holds the store's lock: the slot names its new owner in two
// words, and a reclaim that read one old and one new would take the live
// owner for one that has ended and free the part it was just handed.
APIRET HandOn(const Slot &s, void *p, PID pid)
{
    if (APIRET rc = DosGiveSharedMem(p, pid, PAG_READ | PAG_WRITE))
        return rc;
    const uint64_t start = StartOf(pid);
    s.SetWord(kSlOwner, pid);
    if (HandOverStep step = g_handOverStep.load())
        step();
    s.SetOwnerStart(start);
    if (pid != 0 && pid == Get32(s.base, kOffDaemonPid))
        s.SetHeld(MyPid(), StartOf(MyPid()));
    else
        s.ClearHeld();
    DosFreeMem(p);
    return NO_ERROR;
}

} // namespace

APIRET LstConnectListMgr(const char * /*server*/, const char *pszConnName, const char * /*ignored*/, ULONG ulValue,
                         LSTSESSION **ppStore)
{
    Trace("LstConnectListMgr");
    if (!ppStore)
        return kRcNoStore;
    *ppStore = nullptr;
    // This process's state is never held while the store's mutex is awaited:
    // operations under that mutex take it in turn.
    Local &l = Me();
    bool first;
    HMTX mutex;
    Bytes base;
    {
        std::lock_guard lk(l.mu);
        if (l.connects && l.pid != getpid()) {
            // A forked child: the parent's handles and mapping are not ours.
            l.base = nullptr;
            l.mutex = 0;
            l.connects = 0;
            l.closing = 0;
            l.heldBuffers.clear();
        }
        first = l.connects == 0;
        mutex = l.mutex;
        base = l.base;
        // The connection counts from here on: a last disconnect of another
        // thread that is under way then leaves the mapping and the mutex
        // handle, which this one is about to use, open.
        if (!first)
            ++l.connects;
    }
    if (first) {
        if (APIRET rc = OpenMutex(mutex))
            return rc;
    }
    APIRET rc = SemMtxSemRequest(mutex, kLockWaitMs, nullptr);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED) {
        std::lock_guard lk(l.mu);
        if (first)
            SemMtxSemClose(mutex);
        else
            DropConnection(l);
        return kRcNoMutex;
    }
    if (first && (rc = MapStore(base, pszConnName, ulValue, mutex)) != NO_ERROR) {
        SemMtxSemClear(mutex, nullptr);
        SemMtxSemClose(mutex);
        return rc;
    }
    if (pszConnName && std::strcmp(pszConnName, kDaemonName) == 0)
        Put32(base, kOffDaemonPid, MyPid());
    ReclaimDead(base);
    SemMtxSemClear(mutex, nullptr);

    std::lock_guard lk(l.mu);
    if (first && l.connects) {
        // Another thread of ours connected meanwhile: keep its mapping.
        DosFreeMem(base);
        SemMtxSemClose(mutex);
        base = l.base;
    } else if (first) {
        LSTSTOREHOOK hook{base, StoreSizeOf(base), QueryStorageHook, SetStorageHook};
        if (LstLCRegisterStore(&hook) != NO_ERROR) {
            DosFreeMem(base);
            SemMtxSemClose(mutex);
            return kRcNoMemory;
        }
        l.base = base;
        l.mutex = mutex;
        l.pid = getpid();
    }
    if (first)
        ++l.connects;
    *ppStore = reinterpret_cast<LSTSESSION *>(base);
    return NO_ERROR;
}

APIRET LstDisconnectListMgr(LSTSESSION *pStore)
{
    Trace("LstDisconnectListMgr");
    if (!pStore)
        return NO_ERROR;
    Local &l = Me();
    auto base = reinterpret_cast<Bytes>(pStore);
    {
        std::lock_guard lk(l.mu);
        if (base != l.base || !l.connects)
            return kRcNoStore;
    }
    {
        StoreLock lock(base);
        if (!lock.Held())
            return kRcNoMutex;
        // Slots belong to the process, not to one of its connections: while
        // another connection of this process stands, its sessions may still
        // hold elements (a response not yet read, a part read in place), so
        // only the last one frees them. A disconnect that has looked counts as
        // gone from then on, so of two closing at once the later one frees.
        bool last;
        {
            std::lock_guard lk(l.mu);
            last = l.connects - l.closing == 1;
            ++l.closing;
        }
        PID me = MyPid();
        for (uint32_t i = 0, n = SlotCountOf(base); last && i < n; ++i) {
            Slot s{base, SlotAt(i)};
            if (s.Taken() && s.Word(kSlOwner) == me)
                ClearSlot(s);
        }
        if (Get32(base, kOffDaemonPid) == me)
            Put32(base, kOffDaemonPid, 0);
        ReclaimDead(base);
    }
    std::lock_guard lk(l.mu);
    --l.closing;
    DropConnection(l);
    return NO_ERROR;
}

APIRET LstCreateElement(LSTSESSION *pStore, ULONG ulLength, ULONG ulRetention, ULONG ulStoreType,
                        LSTELEMHANDLE **ppElement)
{
    Trace("LstCreateElement");
    auto base = reinterpret_cast<Bytes>(pStore);
    if (!base || BaseOf(base) != base || !SoundHeader(base))
        return kRcNoStore;
    if (!ppElement)
        return kRcNoElement;
    *ppElement = nullptr;
    StoreLock lock(base);
    if (!lock.Held())
        return kRcNoMutex;
    ReclaimDead(base);
    for (uint32_t i = 0, n = SlotCountOf(base); i < n; ++i) {
        Slot s{base, SlotAt(i)};
        if (s.Taken())
            continue;
        ULONG id = 0;
        if ((ulStoreType == kTypeAllocated || ulStoreType == kTypePart) && ulLength != 0) {
            void *p = nullptr;
            if (DosAllocIdMem(&p, ulLength, &id) != NO_ERROR)
                return kRcNoMemory;
        }
        std::memset(s.P(), 0, kSlotSize);
        s.SetWord(kSlState, 1);
        s.SetWord(kSlList, kOffListRecord);
        s.P()[kSlType] = static_cast<unsigned char>(ulStoreType);
        s.SetWord(kSlStorage, id);
        s.SetWord(kSlLength, ulLength);
        s.SetWord(kSlRetention, ulRetention);
        SetHeldBuffer(s, nullptr);
        s.SetOwner(MyPid(), StartOf(MyPid()));
        s.ClearHeld();
        std::memcpy(s.P() + kSlKey, kKeyInUse, std::strlen(kKeyInUse) + 1); // taken from here on
        (void)CountTaken(base);
        *ppElement = s.Handle();
        return NO_ERROR;
    }
    return kRcNoMemory;
}

APIRET LstRetrieveElement(LSTLIST *pList, ULONG, const char *pszKey, ULONG, ULONG, ULONG, LSTELEMHANDLE **ppElement)
{
    Trace("LstRetrieveElement");
    if (!ppElement)
        return kRcNoElement;
    *ppElement = nullptr;
    if (!pszKey)
        return kRcNoKey;
    Bytes base = BaseOf(pList);
    if (!base || reinterpret_cast<Bytes>(pList) != base + kOffListRecord || !SoundHeader(base))
        return kRcNoStore;
    StoreLock lock(base);
    if (!lock.Held())
        return kRcNoMutex;
    for (uint32_t i = 0, n = SlotCountOf(base); i < n; ++i) {
        Slot s{base, SlotAt(i)};
        if (!s.Taken() || std::strncmp(reinterpret_cast<const char *>(s.P() + kSlKey), pszKey, kMaxKey + 1) != 0)
            continue;
        *ppElement = s.Handle();
        uint32_t daemon = Get32(base, kOffDaemonPid);
        if (HasStorage(s) && daemon != 0 && s.Word(kSlOwner) == daemon && MyPid() != daemon)
            return kRcHeldByDaemon;
        return NO_ERROR;
    }
    // The store lives inside its callers' processes, so a miss goes to the
    // trace and never to the caller's standard output.
    CmnLogFunc(kTraceComponent, "LstRetrieveElement", CMN_TRACE_TRACE, 0, __FILE__, __LINE__, nullptr, kRcNotFound,
               "%s", "LCPNOLST - LstRetrieveElement(), ELEMENT NOT FOUND");
    return kRcNotFound;
}

APIRET LstClaimElement(LSTLIST *pList, const char *pszKey, LSTELEMHANDLE **ppElement)
{
    Trace("LstClaimElement");
    if (!ppElement)
        return kRcNoElement;
    *ppElement = nullptr;
    if (!pszKey)
        return kRcNoKey;
    Bytes base = BaseOf(pList);
    if (!base || !SoundHeader(base))
        return kRcNoStore;
    // The find and the claim are one hold of the lock (the find's own request
    // nests in it): between two holds the part could change hands, and the
    // answer would tell who held it before.
    StoreLock lock(base);
    if (!lock.Held())
        return kRcNoMutex;
    const APIRET rc = kqz::lcst::LstRetrieveElement(pList, 0, pszKey, 0, 0, 0, ppElement);
    if (rc != NO_ERROR && rc != kRcHeldByDaemon)
        return rc;
    if (ClaimStep step = g_claimStep.load())
        step();
    auto s = SlotOf(*ppElement);
    if (!s)
        return kRcNoElement;
    if (s->P()[kSlType] == kTypeReceived)
        std::memcpy(s->P() + kSlKey, kKeyInUse, std::strlen(kKeyInUse) + 1);
    return rc;
}

APIRET LstFreeElement(LSTELEMHANDLE *pElement, ULONG fForce)
{
    Trace("LstFreeElement");
    auto s = SlotOf(pElement);
    if (!s)
        return kRcNoElement;
    // Whether it has storage is asked under the lock: a take or a hand-over
    // in another process changes the storage word under it.
    StoreLock lock(s->base);
    if (!lock.Held())
        return kRcNoMutex;
    if (!fForce && !HasStorage(*s))
        return NO_ERROR;
    ClearSlot(*s);
    return NO_ERROR;
}

APIRET LstUpdateElement(LSTELEMHANDLE *pElement)
{
    Trace("LstUpdateElement");
    auto s = SlotOf(pElement);
    if (!s)
        return kRcNoElement;
    // Other processes read the slot's owner under the lock to tell whether it
    // has ended: it changes hands under the lock too.
    StoreLock lock(s->base);
    if (!lock.Held())
        return kRcNoMutex;
    uint32_t type = s->P()[kSlType];
    if (type == kTypeAllocated || !HasStorage(*s))
        return NO_ERROR;
    uint32_t length = s->Word(kSlLength);
    void *p = nullptr;
    if (type == kTypeReceived) {
        // The data leaves its holder's buffer for storage of the element's
        // own; the buffer stays with its holder.
        const void *from = QueryStorageHook(s->Handle());
        if (!from)
            return kRcNoMemory;
        SetHeldBuffer(*s, nullptr);
        s->SetWord(kSlStorage, 0);
        if (length == 0)
            return NO_ERROR; // nothing to keep
        ULONG id = 0;
        if (DosAllocIdMem(&p, length, &id) != NO_ERROR)
            return kRcNoMemory;
        std::memcpy(p, from, length);
        s->SetWord(kSlStorage, id);
    } else if (DosGetIdMem(&p, s->Word(kSlStorage)) != NO_ERROR) {
        return kRcNoMemory;
    }
    uint32_t daemon = Get32(s->base, kOffDaemonPid);
    if (s->Word(kSlOwner) == daemon) {
        // The daemon's own part (one it received) is held from now on.
        if (daemon == MyPid() && s->HeldSince() == 0)
            s->SetHeld(0, 0);
        return NO_ERROR;
    }
    if (HandOn(*s, p, daemon) != NO_ERROR) {
        DosFreeMem(p);
        s->SetWord(kSlStorage, 0);
        return kRcNoMemory;
    }
    return NO_ERROR;
}

APIRET LstGiveElement(LSTELEMHANDLE *pElement, PID pid)
{
    Trace("LstGiveElement");
    auto s = SlotOf(pElement);
    if (!s)
        return kRcNoElement;
    StoreLock lock(s->base);
    if (!lock.Held())
        return kRcNoMutex;
    uint32_t id = s->Word(kSlStorage);
    if (!HasStorage(*s) || s->Word(kSlOwner) == pid)
        return NO_ERROR;
    // Only the holder gives: a part already given to another process is
    // that one's, and two askers of one element must not both get it.
    if (s->Word(kSlOwner) != MyPid())
        return kRcNotFound;
    if (!id)
        return kRcNoMemory; // data still in its holder's buffer: not ours to give
    void *p = nullptr;
    if (APIRET rc = DosGetIdMem(&p, id))
        return rc;
    return HandOn(*s, p, pid);
}

APIRET LstSetElementKey(LSTELEMHANDLE *pElement, const char *pszKey)
{
    Trace("LstSetElementKey");
    auto s = SlotOf(pElement);
    if (!s)
        return kRcNoElement;
    if (!pszKey)
        return kRcNoKey;
    size_t n = strnlen(pszKey, kMaxKey);
    char key[kMaxKey + 1] = {};
    std::memcpy(key, pszKey, n);
    // Under the lock, so that a key never lands in a slot that another
    // process is freeing or taking at that moment.
    StoreLock lock(s->base);
    if (!lock.Held())
        return kRcNoMutex;
    std::memcpy(s->P() + kSlKey, key, sizeof key);
    return NO_ERROR;
}

LSTLIST *LstQueryCatalogHandle(LSTSESSION *pStore)
{
    Trace("LstQueryCatalogHandle");
    auto base = reinterpret_cast<Bytes>(pStore);
    if (!base || BaseOf(base) != base || !SoundHeader(base) || Get32(base, kOffListBackRef) != 0)
        return nullptr;
    return reinterpret_cast<LSTLIST *>(base + kOffListRecord);
}

APIRET LstCreateList(LSTSESSION *, const char *, ULONG, ULONG)
{
    return NO_ERROR;
}

APIRET LstDeleteList(LSTSESSION *, const char *)
{
    return NO_ERROR;
}

APIRET LstOpenList(LSTSESSION *pStore, const char *, LSTLIST **ppList)
{
    // The store's one list stands for every list the caller opens.
    if (ppList)
        *ppList = LstQueryCatalogHandle(pStore);
    return NO_ERROR;
}

APIRET LstCloseList(LSTLIST *)
{
    return NO_ERROR;
}

APIRET LstInsertElement(LSTLIST *, LSTELEMHANDLE *)
{
    return NO_ERROR;
}

APIRET LstRemoveElementFromCatalog(LSTLIST *, const char *)
{
    return NO_ERROR;
}

APIRET LstAttachElementDescription(LSTELEMHANDLE *, void *, ULONG)
{
    return NO_ERROR;
}

uint32_t ElementOffset(const LSTELEMHANDLE *pElement)
{
    auto s = SlotOf(pElement);
    return s ? s->at : 0;
}

LSTELEMHANDLE *ElementAt(LSTSESSION *pStore, uint32_t ulOffset)
{
    auto base = reinterpret_cast<Bytes>(pStore);
    if (!base || BaseOf(base) != base || ulOffset < kOffFirstSlot || ulOffset >= StoreSizeOf(base) ||
        (ulOffset - kOffFirstSlot) % kSlotSize != 0)
        return nullptr;
    return reinterpret_cast<LSTELEMHANDLE *>(base + ulOffset);
}

namespace {

// Runs body(base) under the lock of a connected, sound store: its result,
// 9105 without such a store, 9100 without the lock.
template <typename Body>
APIRET UnderStoreLock(LSTSESSION *pStore, Body &&body)
{
    auto base = reinterpret_cast<Bytes>(pStore);
    if (!base || BaseOf(base) != base || !SoundHeader(base))
        return kRcNoStore;
    StoreLock lock(base);
    if (!lock.Held())
        return kRcNoMutex;
    return body(base);
}

} // namespace

APIRET FreeDaemonParts(LSTSESSION *pStore)
{
    uint32_t freed = 0;
    return FreeDaemonPartsIf(
        pStore, [](const HeldPart &) { return true; }, &freed);
}

APIRET FreeDaemonPartsIf(LSTSESSION *pStore, const std::function<bool(const HeldPart &)> &drop, uint32_t *pulFreed)
{
    if (pulFreed)
        *pulFreed = 0;
    return UnderStoreLock(pStore, [&](Bytes base) {
        const uint32_t daemon = Get32(base, kOffDaemonPid);
        const uint64_t now = NowMs();
        Ended ended;
        for (uint32_t i = 0, n = SlotCountOf(base); daemon && i < n; ++i) {
            Slot s{base, SlotAt(i)};
            if (!s.Taken() || s.Word(kSlOwner) != daemon)
                continue;
            char key[kMaxKey + 1] = {};
            std::memcpy(key, s.P() + kSlKey, kMaxKey);
            HeldPart part;
            part.key = key;
            part.handedBy = s.Hander();
            part.handerEnded = part.handedBy != 0 && ended(part.handedBy, s.HanderStart());
            part.heldMs = s.HeldSince() != 0 && now > s.HeldSince() ? now - s.HeldSince() : 0;
            if (drop(part)) {
                ClearSlot(s);
                if (pulFreed)
                    ++*pulFreed;
            }
        }
        return APIRET{NO_ERROR};
    });
}

APIRET TakeHandedPart(LSTSESSION *pStore, const char *pszKey, TakenPart *pPart)
{
    if (!pPart)
        return kRcNoElement;
    *pPart = TakenPart{};
    if (!pszKey)
        return kRcNoKey;
    return UnderStoreLock(pStore, [&](Bytes base) -> APIRET {
        const uint32_t daemon = Get32(base, kOffDaemonPid);
        for (uint32_t i = 0, n = SlotCountOf(base); daemon == MyPid() && i < n; ++i) {
            Slot s{base, SlotAt(i)};
            if (!s.Taken() || s.Word(kSlOwner) != daemon || s.Hander() == 0 ||
                std::strncmp(reinterpret_cast<const char *>(s.P() + kSlKey), pszKey, kMaxKey + 1) != 0)
                continue;
            void *p = nullptr;
            if (APIRET rc = DosGetIdMem(&p, s.Word(kSlStorage)))
                return rc == ERROR_ACCESS_DENIED ? kRcNotFound : kRcNoMemory;
            pPart->data = p;
            pPart->length = s.Word(kSlLength);
            // The storage leaves with the taker: the slot lets go of it unfreed.
            s.SetWord(kSlStorage, 0);
            ClearSlot(s);
            return NO_ERROR;
        }
        return kRcNotFound;
    });
}

APIRET FreeHandedPart(LSTSESSION *pStore, const char *pszKey, PID handedBy)
{
    if (!pszKey)
        return kRcNoKey;
    const std::string key = pszKey;
    return FreeDaemonPartsIf(
        pStore, [&](const HeldPart &p) { return p.handedBy == handedBy && p.key == key; }, nullptr);
}

void SetHandOverStep(HandOverStep step)
{
    g_handOverStep.store(step);
}

void SetClaimStep(ClaimStep step)
{
    g_claimStep.store(step);
}

APIRET QueryStoreUsage(LSTSESSION *pStore, StoreUsage *pUsage)
{
    if (!pUsage)
        return kRcNoElement;
    *pUsage = StoreUsage{};
    return UnderStoreLock(pStore, [&](Bytes base) {
        pUsage->slots = SlotCountOf(base);
        pUsage->taken = CountTaken(base);
        pUsage->peak = Get32(base, SideOf(base) + kOffPeak);
        return APIRET{NO_ERROR};
    });
}

} // namespace kqz::lcst
