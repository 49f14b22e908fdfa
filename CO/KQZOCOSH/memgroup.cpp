// Shared-memory groups: the control area, group segments and their heaps.
//
// The control area ("\SHAREMEM\KQZMEMCT", guarded by the named mutex
// "\SEM32\KQZMEMCT") lists the root's groups and the processes that use them.
// A group is the named segment "\SHAREMEM\KQZGRP.<id>": its heap, handed to
// the kernel's serialising sub-allocator, then a small group header at the
// very end. Segments never move once mapped, so a group is made at its full
// capacity up front; pages that no block has touched cost nothing.
//
// A named segment goes when the last process that maps it lets go. So the
// creator keeps its group mapped until it deletes it or terminates, and a
// listed group whose segment has gone is dropped from the list when found.
//
// Crashes: the control mutex and the sub-allocator's mutex are robust, so a
// process killed while holding either hands it on (105) and the next caller
// goes ahead. Control-area records are written name first and id last, so a
// half-written entry is never seen as a group. A dead creator or user is
// recognised by its process id and ignored.

#include "kqzmem.h"

#include "cosh.h"

#include <algorithm>
#include <atomic>
#include "kqz/ascii.h"
#include <cstdio>
#include <map>
#include <mutex>
#include <pthread.h>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"

namespace kqz::cosh {
namespace {

constexpr const char *kCtlMemName = "\\SHAREMEM\\KQZMEMCT";
constexpr const char *kCtlMutexName = "\\SEM32\\KQZMEMCT";
constexpr uint32_t kCtlMagic = 0x4D5A514Bu; // "KQZM"
constexpr uint32_t kCtlVersion = 1;

// Control area header.
constexpr uint32_t kCtlOffMagic = 0;
constexpr uint32_t kCtlOffVersion = 4;
constexpr uint32_t kCtlOffHandle = 8;
constexpr uint32_t kCtlOffNextId = 12;
constexpr uint32_t kCtlHeaderSize = 64;

// Group entries.
constexpr uint32_t kMaxGroups = 64;
constexpr uint32_t kGroupEntrySize = 96;
constexpr uint32_t kGeOffId = 0; // 0: free slot
constexpr uint32_t kGeOffInitial = 4;
constexpr uint32_t kGeOffCapacity = 8;
constexpr uint32_t kGeOffCreator = 12; // 0: the creator let go of it
constexpr uint32_t kGeOffName = 16;
constexpr uint32_t kGeNameSize = MEM_GROUP_NAME_MAX + 1;
static_assert(kGeOffName + kGeNameSize <= kGroupEntrySize);

// User entries.
constexpr uint32_t kMaxUsers = 1024;
constexpr uint32_t kUserEntrySize = 16;
constexpr uint32_t kUeOffPid = 0; // 0: free slot
constexpr uint32_t kUeOffJoined = 4;
constexpr uint32_t kUeOffSelected = 8; // group id, 0 for none

constexpr uint32_t kGroupsOffset = kCtlHeaderSize;
constexpr uint32_t kUsersOffset = kGroupsOffset + kMaxGroups * kGroupEntrySize;
constexpr uint32_t kCtlSize = kUsersOffset + kMaxUsers * kUserEntrySize;
static_assert(kCtlSize == 22592, "control area layout");

// Group header, at the end of the segment.
constexpr uint32_t kGroupMagic = 0x475A514Bu; // "KQZG"
constexpr uint32_t kGhOffMagic = 0;
constexpr uint32_t kGhOffId = 4;
constexpr uint32_t kGhOffCapacity = 8;
constexpr uint32_t kGhOffUsed = 16; // atomic: bytes of live blocks
constexpr uint32_t kGroupHeaderSize = 64;

// A group's segment is at least this large. The heap cannot grow in place
// without moving blocks that other processes address, so the segment is
// reserved whole; tmpfs commits pages only as blocks touch them.
constexpr uint32_t kMinCapacity = 64u << 20;
constexpr uint32_t kMaxCapacity = 0xF0000000u;

// Block head: total size (head included) and a mark that catches frees of
// things that are not live blocks.
constexpr uint32_t kBlockHead = 8;
constexpr uint32_t kBlockMagic = 0x424D454Du; // "MEMB"

std::string SegmentName(uint32_t id)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, "\\SHAREMEM\\KQZGRP.%08X", id);
    return buf;
}

bool NameEquals(const std::byte *stored, std::string_view name)
{
    const char *s = reinterpret_cast<const char *>(stored);
    size_t n = strnlen(s, kGeNameSize);
    if (n != name.size())
        return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char a = static_cast<unsigned char>(s[i]);
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (kqz::AsciiUpper(a) != kqz::AsciiUpper(b))
            return false;
    }
    return true;
}

bool ValidName(const char *psz)
{
    return psz && *psz && std::strlen(psz) <= MEM_GROUP_NAME_MAX;
}

std::atomic_ref<uint32_t> UsedCounter(std::byte *header)
{
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(header + kGhOffUsed));
}

struct Mapping {
    uint32_t id = 0;
    std::byte *base = nullptr;
    uint32_t capacity = 0;
    bool created = false;  // this process made the group and keeps it alive
    bool selected = false; // the process's current group
    std::byte *Header() const { return base + capacity - kGroupHeaderSize; }
    GroupView View() const { return GroupView{base, capacity - kGroupHeaderSize, id}; }
};

// Everything this process knows of the groups. One lock; never held while
// waiting on a table's mutex.
struct ProcessState {
    std::mutex mu;
    PID pid = 0;
    int initCount = 0;
    std::byte *ctl = nullptr;
    uint32_t handle = 0;
    HMTX ctlMutex = 0;
    bool user = false;
    std::vector<Mapping> maps;
    std::map<uint64_t, HMTX> tableMutexes;

    // A forked child inherits this state, but not the process id it was made
    // for: it starts afresh, as a program started anew would.
    void CheckPid()
    {
        PID now = DosQueryPid();
        if (pid == now)
            return;
        pid = now;
        initCount = 0;
        ctl = nullptr;
        handle = 0;
        ctlMutex = 0;
        user = false;
        maps.clear();
        tableMutexes.clear();
    }

    Mapping *Current()
    {
        for (auto &m : maps)
            if (m.selected)
                return &m;
        return nullptr;
    }
    Mapping *ById(uint32_t id)
    {
        for (auto &m : maps)
            if (m.id == id)
                return &m;
        return nullptr;
    }
    Mapping *Holding(const void *p)
    {
        auto *b = static_cast<const std::byte *>(p);
        for (auto &m : maps)
            if (b >= m.base && b < m.base + (m.capacity - kGroupHeaderSize))
                return &m;
        return nullptr;
    }
    // Lets go of a mapping no longer created nor selected here.
    void Drop(uint32_t id)
    {
        auto it = std::find_if(maps.begin(), maps.end(), [&](const Mapping &m) { return m.id == id; });
        if (it == maps.end() || it->created || it->selected)
            return;
        DosFreeMem(it->base);
        maps.erase(it);
    }
};

ProcessState &State()
{
    static ProcessState s;
    // A fork taken while another thread held the lock would leave the child's
    // copy locked for ever; CheckPid then starts the child afresh.
    static const int forkHandlers = pthread_atfork([] { s.mu.lock(); }, [] { s.mu.unlock(); }, [] { s.mu.unlock(); });
    (void)forkHandlers;
    return s;
}

// Opens a named mutex, creating it when no process has it; 0 on failure.
HMTX OpenOrCreateMutex(const char *name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        HMTX h = 0;
        APIRET rc = DosOpenMutexSem(name, &h);
        if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
            return h;
        if (rc != ERROR_SEM_NOT_FOUND)
            return 0;
        h = 0;
        rc = DosCreateMutexSem(name, &h, DC_SEM_SHARED, 0);
        if (rc == NO_ERROR)
            return h;
        if (rc != ERROR_DUPLICATE_NAME)
            return 0;
    }
    return 0;
}

// Holds the control area's mutex. A holder that died left the records
// consistent (see the file's head), so its mutex is simply taken over.
class CtlLock {
public:
    explicit CtlLock(HMTX h) : h_(h)
    {
        APIRET rc = DosRequestMutexSem(h_, SEM_INDEFINITE_WAIT);
        ok_ = rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED;
    }
    ~CtlLock()
    {
        if (ok_)
            DosReleaseMutexSem(h_);
    }
    CtlLock(const CtlLock &) = delete;
    CtlLock &operator=(const CtlLock &) = delete;
    bool ok() const { return ok_; }

private:
    HMTX h_;
    bool ok_ = false;
};

std::byte *GroupEntry(std::byte *ctl, uint32_t i)
{
    return ctl + kGroupsOffset + i * kGroupEntrySize;
}
std::byte *UserEntry(std::byte *ctl, uint32_t i)
{
    return ctl + kUsersOffset + i * kUserEntrySize;
}

std::byte *FindGroup(std::byte *ctl, std::string_view name)
{
    for (uint32_t i = 0; i < kMaxGroups; ++i) {
        std::byte *e = GroupEntry(ctl, i);
        if (GetLe32(e + kGeOffId) != 0 && NameEquals(e + kGeOffName, name))
            return e;
    }
    return nullptr;
}

bool Alive(PID pid)
{
    return pid != 0 && DosProcessAlive(pid);
}

// Frees the user slots of processes that ended without leaving.
void PruneUsers(std::byte *ctl)
{
    for (uint32_t i = 0; i < kMaxUsers; ++i) {
        std::byte *u = UserEntry(ctl, i);
        PID pid = GetLe32(u + kUeOffPid);
        if (pid != 0 && !Alive(pid))
            PutLe32(u + kUeOffPid, 0);
    }
}

std::byte *FindUser(std::byte *ctl, PID pid)
{
    for (uint32_t i = 0; i < kMaxUsers; ++i) {
        std::byte *u = UserEntry(ctl, i);
        if (GetLe32(u + kUeOffPid) == pid)
            return u;
    }
    return nullptr;
}

std::byte *AddUser(std::byte *ctl, PID pid)
{
    if (std::byte *u = FindUser(ctl, pid))
        return u;
    PruneUsers(ctl);
    std::byte *u = FindUser(ctl, 0);
    if (!u)
        return nullptr;
    PutLe32(u + kUeOffJoined, 0);
    PutLe32(u + kUeOffSelected, 0);
    PutLe32(u + kUeOffPid, pid);
    return u;
}

// Whether a live process other than self has the group selected.
bool SelectedElsewhere(std::byte *ctl, uint32_t id, PID self)
{
    for (uint32_t i = 0; i < kMaxUsers; ++i) {
        std::byte *u = UserEntry(ctl, i);
        PID pid = GetLe32(u + kUeOffPid);
        if (pid != 0 && pid != self && GetLe32(u + kUeOffSelected) == id && Alive(pid))
            return true;
    }
    return false;
}

void SetSelected(std::byte *ctl, PID pid, uint32_t id)
{
    if (std::byte *u = FindUser(ctl, pid))
        PutLe32(u + kUeOffSelected, id);
}

// Maps an existing group's segment and checks that it is that group.
std::optional<Mapping> MapGroup(const std::byte *entry)
{
    uint32_t id = GetLe32(entry + kGeOffId);
    uint32_t cap = GetLe32(entry + kGeOffCapacity);
    void *p = nullptr;
    if (DosGetNamedSharedMem(&p, SegmentName(id).c_str(), PAG_READ | PAG_WRITE) != NO_ERROR)
        return std::nullopt;
    // The entry's size is only as good as the shared record it came from:
    // the group header is looked for inside what was actually mapped.
    ULONG mapped = 0, flags = 0;
    if (cap < kGroupHeaderSize || DosQueryMem(p, &mapped, &flags) != NO_ERROR || mapped < cap) {
        DosFreeMem(p);
        return std::nullopt;
    }
    Mapping m{id, static_cast<std::byte *>(p), cap, false, false};
    std::byte *h = m.Header();
    if (GetLe32(h + kGhOffMagic) != kGroupMagic || GetLe32(h + kGhOffId) != id || GetLe32(h + kGhOffCapacity) != cap) {
        DosFreeMem(p);
        return std::nullopt;
    }
    return m;
}

// Whether a listed group is still in use: its creator keeps it, or a live
// process has it selected. Otherwise its name may be taken again.
bool Abandoned(std::byte *ctl, const std::byte *entry)
{
    PID creator = GetLe32(entry + kGeOffCreator);
    if (Alive(creator))
        return false;
    return !SelectedElsewhere(ctl, GetLe32(entry + kGeOffId), 0);
}

void ClearEntry(std::byte *entry)
{
    PutLe32(entry + kGeOffId, 0);
}

uint32_t NewHandle()
{
    std::random_device rd;
    uint32_t h = 0;
    while (h == 0)
        h = rd();
    return h;
}

void *AllocIn(const Mapping &m, uint32_t cb)
{
    uint64_t total = (uint64_t{cb} + kBlockHead + 7) & ~uint64_t{7};
    if (cb == 0)
        total = kBlockHead + 8;
    if (total >= m.capacity)
        return nullptr;
    void *p = nullptr;
    if (DosSubAllocMem(m.base, &p, static_cast<ULONG>(total)) != NO_ERROR || !p)
        return nullptr;
    auto *b = static_cast<std::byte *>(p);
    PutLe32(b, static_cast<uint32_t>(total));
    PutLe32(b + 4, kBlockMagic);
    UsedCounter(m.Header()).fetch_add(static_cast<uint32_t>(total));
    return b + kBlockHead;
}

void FreeIn(const Mapping &m, void *p)
{
    std::byte *b = static_cast<std::byte *>(p) - kBlockHead;
    if (b < m.base)
        return;
    uint32_t total = GetLe32(b);
    if (GetLe32(b + 4) != kBlockMagic || total < kBlockHead ||
        static_cast<uint64_t>(b - m.base) + total > m.capacity - kGroupHeaderSize)
        return;
    PutLe32(b + 4, 0);
    if (DosSubFreeMem(m.base, b, total) == NO_ERROR)
        UsedCounter(m.Header()).fetch_sub(total);
}

} // namespace

std::optional<GroupView> GroupOf(const void *p)
{
    if (!p)
        return std::nullopt;
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (Mapping *m = s.Holding(p))
        return m->View();
    return std::nullopt;
}

std::optional<GroupView> CurrentGroup()
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (Mapping *m = s.Current())
        return m->View();
    return std::nullopt;
}

void *GroupAlloc(const GroupView &g, uint32_t cb)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    Mapping *m = s.ById(g.id);
    return m ? AllocIn(*m, cb) : nullptr;
}

void GroupFree(const GroupView &g, void *p)
{
    if (!p)
        return;
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (Mapping *m = s.ById(g.id))
        FreeIn(*m, p);
}

HMTX TableMutex(const GroupView &g, uint32_t strOffset)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    uint64_t key = (uint64_t{g.id} << 32) | strOffset;
    if (auto it = s.tableMutexes.find(key); it != s.tableMutexes.end())
        return it->second;
    char name[48];
    std::snprintf(name, sizeof name, "\\SEM32\\KQZSST.%08X.%08X", g.id, strOffset);
    HMTX h = OpenOrCreateMutex(name);
    if (h)
        s.tableMutexes.emplace(key, h);
    return h;
}

} // namespace kqz::cosh

using namespace kqz::cosh;

namespace {

// Maps the control area, making it when no process of the root has; checks
// that it is the one ulHandle names. Called with the control mutex held.
std::byte *AttachControlArea(ULONG ulHandle)
{
    void *p = nullptr;
    APIRET rc = DosGetNamedSharedMem(&p, kCtlMemName, PAG_READ | PAG_WRITE);
    if (rc == ERROR_FILE_NOT_FOUND && ulHandle == 0)
        rc = DosAllocSharedMem(&p, kCtlMemName, kCtlSize, PAG_READ | PAG_WRITE | PAG_COMMIT);
    if (rc != NO_ERROR || !p)
        return nullptr;
    auto *ctl = static_cast<std::byte *>(p);
    if (GetLe32(ctl + kCtlOffMagic) == 0) { // new: the kernel zero-fills it
        PutLe32(ctl + kCtlOffVersion, kCtlVersion);
        PutLe32(ctl + kCtlOffHandle, NewHandle());
        PutLe32(ctl + kCtlOffNextId, 1);
        PutLe32(ctl + kCtlOffMagic, kCtlMagic);
    }
    if (GetLe32(ctl + kCtlOffMagic) != kCtlMagic || GetLe32(ctl + kCtlOffVersion) != kCtlVersion ||
        (ulHandle != 0 && ulHandle != GetLe32(ctl + kCtlOffHandle))) {
        DosFreeMem(p);
        return nullptr;
    }
    return ctl;
}

} // namespace

KQZ_EXTERN_C KQZAPI ULONG MemInitialize(ULONG ulHandle)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (s.initCount > 0) {
        if (ulHandle != 0 && ulHandle != s.handle)
            return 0;
        ++s.initCount;
        return s.handle;
    }
    HMTX mtx = OpenOrCreateMutex(kCtlMutexName);
    if (!mtx)
        return 0;
    std::byte *ctl = nullptr;
    {
        CtlLock ctlLock(mtx);
        if (ctlLock.ok())
            ctl = AttachControlArea(ulHandle);
    }
    if (!ctl) {
        DosCloseMutexSem(mtx);
        return 0;
    }
    s.ctl = ctl;
    s.ctlMutex = mtx;
    s.handle = GetLe32(ctl + kCtlOffHandle);
    s.initCount = 1;
    return s.handle;
}

namespace {

APIRET CreateGroup(ProcessState &s, const char *pszGroup, ULONG cbInitial)
{
    std::byte *ctl = s.ctl;
    if (std::byte *old = FindGroup(ctl, pszGroup)) {
        if (!Abandoned(ctl, old))
            return ERROR_ALREADY_EXISTS;
        ClearEntry(old);
    }
    std::byte *entry = nullptr;
    for (uint32_t i = 0; i < kMaxGroups && !entry; ++i)
        if (GetLe32(GroupEntry(ctl, i) + kGeOffId) == 0)
            entry = GroupEntry(ctl, i);
    if (!entry)
        return ERROR_NOT_ENOUGH_MEMORY;

    uint64_t want = (uint64_t{cbInitial} + kGroupHeaderSize + 4095) & ~uint64_t{4095};
    uint32_t capacity = static_cast<uint32_t>(std::clamp<uint64_t>(want, kMinCapacity, kMaxCapacity));

    // A segment of an earlier control area may still hold an id: take the next.
    void *p = nullptr;
    uint32_t id = 0;
    APIRET rc = ERROR_ALREADY_EXISTS;
    for (int attempt = 0; attempt < 64 && rc == ERROR_ALREADY_EXISTS; ++attempt) {
        id = GetLe32(ctl + kCtlOffNextId);
        PutLe32(ctl + kCtlOffNextId, id + 1 == 0 ? 1 : id + 1);
        if (id == 0)
            continue;
        rc = DosAllocSharedMem(&p, SegmentName(id).c_str(), capacity, PAG_READ | PAG_WRITE | PAG_COMMIT);
    }
    if (rc != NO_ERROR)
        return rc == ERROR_ALREADY_EXISTS ? ERROR_NOT_ENOUGH_MEMORY : rc;

    Mapping m{id, static_cast<std::byte *>(p), capacity, true, false};
    rc = DosSubSetMem(m.base, DOSSUB_INIT | DOSSUB_SPARSE_OBJ | DOSSUB_SERIALIZE, capacity - kGroupHeaderSize);
    if (rc != NO_ERROR) {
        DosFreeMem(p);
        return rc;
    }
    std::byte *h = m.Header();
    PutLe32(h + kGhOffId, id);
    PutLe32(h + kGhOffCapacity, capacity);
    PutLe32(h + kGhOffUsed, 0);
    PutLe32(h + kGhOffMagic, kGroupMagic);

    std::memset(entry, 0, kGroupEntrySize);
    std::memcpy(entry + kGeOffName, pszGroup, std::strlen(pszGroup));
    PutLe32(entry + kGeOffInitial, cbInitial);
    PutLe32(entry + kGeOffCapacity, capacity);
    PutLe32(entry + kGeOffCreator, s.pid);
    PutLe32(entry + kGeOffId, id);
    s.maps.push_back(m);
    return NO_ERROR;
}

APIRET DeleteGroup(ProcessState &s, const char *pszGroup)
{
    std::byte *entry = FindGroup(s.ctl, pszGroup);
    if (!entry)
        return ERROR_FILE_NOT_FOUND;
    uint32_t id = GetLe32(entry + kGeOffId);
    if (SelectedElsewhere(s.ctl, id, s.pid))
        return ERROR_ACCESS_DENIED;
    ClearEntry(entry);
    SetSelected(s.ctl, s.pid, 0);
    if (Mapping *m = s.ById(id)) {
        m->created = false;
        m->selected = false;
        s.Drop(id);
    }
    return NO_ERROR;
}

// Ends the process's current selection, in the control area and here.
void Deselect(ProcessState &s)
{
    SetSelected(s.ctl, s.pid, 0);
    if (Mapping *m = s.Current()) {
        m->selected = false;
        s.Drop(m->id);
    }
}

} // namespace

KQZ_EXTERN_C KQZAPI APIRET MemDefineMemoryGroup(ULONG ulAction, const char *pszGroup, ULONG cbInitial)
{
    if (ulAction != MEM_GROUP_CREATE && ulAction != MEM_GROUP_DELETE)
        return ERROR_INVALID_PARAMETER;
    if (!ValidName(pszGroup))
        return ERROR_INVALID_NAME;
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (s.initCount == 0)
        return ERROR_INVALID_HANDLE;
    CtlLock ctlLock(s.ctlMutex);
    if (!ctlLock.ok())
        return ERROR_INVALID_HANDLE;
    return ulAction == MEM_GROUP_CREATE ? CreateGroup(s, pszGroup, cbInitial) : DeleteGroup(s, pszGroup);
}

KQZ_EXTERN_C KQZAPI APIRET MemDefineMemoryUser(ULONG ulAction)
{
    if (ulAction != MEM_USER_JOIN && ulAction != MEM_USER_LEAVE)
        return ERROR_INVALID_PARAMETER;
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (s.initCount == 0)
        return ERROR_INVALID_HANDLE;
    CtlLock ctlLock(s.ctlMutex);
    if (!ctlLock.ok())
        return ERROR_INVALID_HANDLE;
    if (ulAction == MEM_USER_JOIN) {
        std::byte *u = AddUser(s.ctl, s.pid);
        if (!u)
            return ERROR_NOT_ENOUGH_MEMORY;
        PutLe32(u + kUeOffJoined, 1);
        s.user = true;
        return NO_ERROR;
    }
    Deselect(s);
    if (std::byte *u = FindUser(s.ctl, s.pid))
        PutLe32(u + kUeOffPid, 0);
    s.user = false;
    return NO_ERROR;
}

KQZ_EXTERN_C KQZAPI APIRET MemSelectMemoryGroup(const char *pszGroup)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (s.initCount == 0)
        return ERROR_INVALID_HANDLE;
    bool detach = !pszGroup || !*pszGroup;
    if (!detach && !ValidName(pszGroup))
        return ERROR_INVALID_NAME;
    CtlLock ctlLock(s.ctlMutex);
    if (!ctlLock.ok())
        return ERROR_INVALID_HANDLE;
    if (detach) {
        Deselect(s);
        return NO_ERROR;
    }
    if (!s.user)
        return ERROR_ACCESS_DENIED;
    std::byte *entry = FindGroup(s.ctl, pszGroup);
    if (!entry)
        return ERROR_FILE_NOT_FOUND;
    uint32_t id = GetLe32(entry + kGeOffId);
    Mapping *cur = s.Current();
    if (cur && cur->id == id)
        return NO_ERROR;
    if (!s.ById(id)) {
        auto m = MapGroup(entry);
        if (!m) {
            // Listed, but its segment went with the last process that held it.
            if (Abandoned(s.ctl, entry))
                ClearEntry(entry);
            return ERROR_FILE_NOT_FOUND;
        }
        s.maps.push_back(*m);
    }
    Deselect(s);
    s.ById(id)->selected = true;
    SetSelected(s.ctl, s.pid, id);
    return NO_ERROR;
}

KQZ_EXTERN_C KQZAPI void *MemMalloc(ULONG cb)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    Mapping *m = s.Current();
    return m ? AllocIn(*m, cb) : nullptr;
}

KQZ_EXTERN_C KQZAPI void MemFree(void *pBlock)
{
    if (!pBlock)
        return;
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (Mapping *m = s.Holding(pBlock))
        FreeIn(*m, pBlock);
}

KQZ_EXTERN_C KQZAPI ULONG MemMemoryUsed(const char *pszGroup)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (!pszGroup) {
        Mapping *m = s.Current();
        return m ? UsedCounter(m->Header()).load() : 0;
    }
    if (s.initCount == 0 || !ValidName(pszGroup))
        return 0;
    std::optional<Mapping> temp;
    uint32_t id = 0;
    {
        CtlLock ctlLock(s.ctlMutex);
        std::byte *entry = ctlLock.ok() ? FindGroup(s.ctl, pszGroup) : nullptr;
        if (!entry)
            return 0;
        id = GetLe32(entry + kGeOffId);
        if (!s.ById(id))
            temp = MapGroup(entry);
    }
    if (Mapping *m = s.ById(id))
        return UsedCounter(m->Header()).load();
    if (!temp)
        return 0;
    ULONG used = UsedCounter(temp->Header()).load();
    DosFreeMem(temp->base);
    return used;
}

KQZ_EXTERN_C KQZAPI APIRET MemTerminate(void)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    if (s.initCount == 0)
        return ERROR_INVALID_HANDLE;
    if (--s.initCount > 0)
        return NO_ERROR;
    {
        CtlLock ctlLock(s.ctlMutex);
        if (ctlLock.ok()) {
            if (std::byte *u = FindUser(s.ctl, s.pid))
                PutLe32(u + kUeOffPid, 0);
            // Groups made here stay listed; with no creator they live as long
            // as some process selects them.
            for (uint32_t i = 0; i < kMaxGroups; ++i) {
                std::byte *e = GroupEntry(s.ctl, i);
                if (GetLe32(e + kGeOffId) != 0 && GetLe32(e + kGeOffCreator) == s.pid)
                    PutLe32(e + kGeOffCreator, 0);
            }
        }
    }
    for (auto &m : s.maps)
        DosFreeMem(m.base);
    s.maps.clear();
    for (auto &[key, h] : s.tableMutexes)
        DosCloseMutexSem(h);
    s.tableMutexes.clear();
    DosFreeMem(s.ctl);
    DosCloseMutexSem(s.ctlMutex);
    s.ctl = nullptr;
    s.ctlMutex = 0;
    s.handle = 0;
    s.user = false;
    return NO_ERROR;
}

KQZ_EXTERN_C KQZAPI ULONG MemOffset(const void *p)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    Mapping *m = s.Current();
    if (!m || !p)
        return 0;
    auto *b = static_cast<const std::byte *>(p);
    if (b <= m->base || b >= m->base + (m->capacity - kGroupHeaderSize))
        return 0;
    return static_cast<ULONG>(b - m->base);
}

KQZ_EXTERN_C KQZAPI void *MemPointer(ULONG ulOffset)
{
    auto &s = State();
    std::lock_guard lock(s.mu);
    s.CheckPid();
    Mapping *m = s.Current();
    if (!m || ulOffset == 0 || ulOffset >= m->capacity - kGroupHeaderSize)
        return nullptr;
    return m->base + ulOffset;
}
