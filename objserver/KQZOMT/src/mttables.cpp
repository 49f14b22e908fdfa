/*
 * The mount tables, their locks and the attach and detach of processes.
 *
 * What a crash leaves. The segment and every mutex in it outlive any single
 * process. A worker that dies holding the MST mutex hands it to the next
 * requester, who counts the entries in use again; its entries and its
 * process-table entry stay until the mounter or another worker meets them
 * (a mount, a completion, a full table) and frees them. A mounter that dies
 * leaves the segment marked as served by a dead process: every worker's wait
 * ends with 9754, and the next MntInitPrimary of the server starts a new
 * generation of empty tables in the same segment.
 */
#include "mtint.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_nls.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqzprb.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace kqz::mnt {

Process &Proc()
{
    static Process *p = new Process; // lives past static destruction: exit lists use it
    return *p;
}

namespace {

// Works from the base at which this process has the segment mapped, so a table pointer is good
// only here and only while p.seg is set. There is no check for an unmapped segment: each accessor
// below needs MapSegment to have succeeded first.
template <typename T>
T *At(size_t offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(Proc().seg) + offset);
}

} // namespace

// Indexes count from 1, so index 1 is the record at kDmtOffset itself, and 0 or anything above
// MNT_DEVMGRS gives a null pointer.
DmtEntry *Dmt(uint16_t index)
{
    if (index == 0 || index > MNT_DEVMGRS)
        return nullptr;
    return At<DmtEntry>(kDmtOffset) + (index - 1);
}

// Unlike the other tables this one counts from 0, so slot 0 is a valid entry and MNT_STGCLASSES is
// the first one refused.
SctEntry *Sct(uint16_t slot)
{
    return slot < MNT_STGCLASSES ? At<SctEntry>(kSctOffset) + slot : nullptr;
}

PatHead *Pat()
{
    return At<PatHead>(kPatOffset);
}

// Slot 0 is never an entry, which lets patSlot 0 stand for a process that holds no slot.
PatEntry *PatAt(uint32_t slot)
{
    if (slot == 0 || slot > MNT_PROCESSES)
        return nullptr;
    return At<PatEntry>(kPatOffset + sizeof(PatHead)) + (slot - 1);
}

MstHead *Mst()
{
    return At<MstHead>(kMstOffset);
}

// The mount id is the position plus one: id 3 lies two records past the first, which follows the
// head directly. BuildTables writes the same number to usMountId, and TryEntry relies on that
// match to index entryOpen.
MstEntry *MstAt(uint16_t mountId)
{
    if (mountId == 0 || mountId > MNT_MOUNTS)
        return nullptr;
    return At<MstEntry>(kMstOffset + sizeof(MstHead)) + (mountId - 1);
}

std::string ObjectName(const char *stem)
{
    return std::string(stem) + Proc().shortName;
}

// Leaves a segment that is already mapped alone. With create set it allocates the named segment
// and falls back to opening it when the name exists; without create it only opens. p.seg is set on
// success alone, so a failed call can be repeated.
uint16_t MapSegment(bool create)
{
    Process &p = Proc();
    if (p.seg)
        return 0;
    std::string name = ObjectName("\\SHAREMEM\\KQZMOUNT\\");
    void *base = nullptr;
    APIRET rc = ERROR_FILE_NOT_FOUND;
    if (create) {
        rc =
            DosAllocSharedMem(&base, name.c_str(), static_cast<ULONG>(kSegmentSize), PAG_COMMIT | PAG_READ | PAG_WRITE);
        // Only a newly allocated segment is cleared; one that exists may be in use by a live
        // mounter. The zeros leave ulMagic and ulReady unset, so MntInitPrimary goes on to build
        // generation 1 in it.
        if (rc == NO_ERROR)
            std::memset(base, 0, kSegmentSize);
    }
    if (!create || rc == ERROR_ALREADY_EXISTS)
        rc = DosGetNamedSharedMem(&base, name.c_str(), PAG_READ | PAG_WRITE);
    if (rc == ERROR_FILE_NOT_FOUND)
        return MNT_RC_INIT_FAILED;
    if (rc != NO_ERROR)
        return rc == ERROR_NOT_ENOUGH_MEMORY ? MNT_RC_NO_MEMORY : MNT_RC_SYSTEM;
    ULONG size = 0, flags = 0;
    // The table offsets are fixed, so in a smaller segment the last tables would lie beyond its
    // end. The mapping is given back before the refusal.
    if (DosQueryMem(base, &size, &flags) != NO_ERROR || size < kSegmentSize) {
        DosFreeMem(base);
        return MNT_RC_INIT_FAILED;
    }
    p.seg = static_cast<SegHead *>(base);
    return 0;
}

// Fills the caller's result if there is one and hands the code back, so that an entry point can
// end in a single return. The result keeps all 32 bits, the return value the low 16.
uint16_t SetResult(MNT_RESULT *result, uint32_t code)
{
    if (result) {
        result->ulSize = MNT_RESULT_SIZE;
        result->ulRC = code;
        result->usDevMgr = 0;
        result->ulCleared1 = 0;
        result->ulCleared2 = 0;
    }
    return static_cast<uint16_t>(code);
}

void Report(ULONG msg, const char *source, ULONG line, const char *routine, const char *call, uint32_t rc,
            const std::string &insert)
{
    std::string code = std::to_string(rc);
    (void)UtlPrbMsg(msg, PRB_SEV_ERROR, nullptr, source, line, rc, nullptr, routine, call, code.c_str(),
                    insert.c_str());
}

MNT_DATETIME Now()
{
    DATETIME dt{};
    DosGetDateTime(&dt);
    MNT_DATETIME out{};
    out.hours = dt.hours;
    out.minutes = dt.minutes;
    out.seconds = dt.seconds;
    out.hundredths = dt.hundredths;
    out.day = dt.day;
    out.month = dt.month;
    out.year = dt.year;
    out.timezone = dt.timezone;
    out.weekday = dt.weekday;
    return out;
}

// ---------------------------------------------------------------------------
// Locks.

namespace {

// A shared mutex must be opened in each process that uses it. The flag belongs to this process and
// makes that happen once; BuildTables sets it for the mutexes it creates, as their creator has
// them open. The handle is copied because the call takes a pointer to it.
uint16_t OpenByHandle(uint32_t handle, bool &open)
{
    if (open)
        return 0;
    HMTX h = handle;
    APIRET rc = DosOpenMutexSem(nullptr, &h);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED)
        return rc == ERROR_TOO_MANY_SEMAPHORES ? MNT_RC_NO_HANDLES : MNT_RC_SYSTEM;
    open = true;
    return 0;
}

// Returns 0 with the mutex held, also when its last holder died; ownerDied then tells the caller
// that the table may be half changed.
uint16_t LockTable(uint32_t hmtx, bool &open, bool &ownerDied)
{
    ownerDied = false;
    if (uint16_t rc = OpenByHandle(hmtx, open))
        return rc;
    APIRET rc = DosRequestMutexSem(hmtx, MNT_LOCK_WAIT);
    if (rc == ERROR_SEM_OWNER_DIED) {
        ownerDied = true;
        return 0;
    }
    if (rc == ERROR_TIMEOUT)
        return MNT_RC_LOCK_TIMEOUT;
    return rc == NO_ERROR ? 0 : MNT_RC_SYSTEM;
}

} // namespace

uint16_t LockMst()
{
    bool died = false;
    uint16_t rc = LockTable(Mst()->hmtx, Proc().mstOpen, died);
    if (rc == 0 && died) {
        // The holder died half-way through a change: the flags are the truth.
        uint16_t inUse = 0;
        for (uint16_t id = 1; id <= MNT_MOUNTS; ++id)
            inUse += MstAt(id)->ulFree ? 0 : 1;
        // FreeEntry sets the free flag before it lowers the count. A holder that dies between the
        // two leaves, say, a count of 5 with 4 entries in use, and this puts it back to 4.
        Mst()->usInUse = inUse;
    }
    return rc;
}

// A dead holder needs no repair here: slots are found by their own ulFree flags, and
// MntInitSecondary clears that flag last when it claims one.
uint16_t LockPat()
{
    bool died = false;
    return LockTable(Pat()->hmtx, Proc().patOpen, died);
}

void UnlockMst()
{
    DosReleaseMutexSem(Mst()->hmtx);
}

void UnlockPat()
{
    DosReleaseMutexSem(Pat()->hmtx);
}

// Never waits, because its callers hold the MST while they try. Returns 0 with the entry held,
// kBusy when another holder has it, or an error code.
uint16_t TryEntry(MstEntry *entry)
{
    if (uint16_t rc = OpenByHandle(entry->hmtx, Proc().entryOpen[entry->usMountId]))
        return rc;
    APIRET rc = DosRequestMutexSem(entry->hmtx, SEM_IMMEDIATE_RETURN);
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
        return 0;
    return rc == ERROR_TIMEOUT ? kBusy : MNT_RC_SYSTEM;
}

void ReleaseEntry(MstEntry *entry)
{
    DosReleaseMutexSem(entry->hmtx);
}

// On 0 the caller holds both the MST and the entry and must release both; on any other return it
// holds neither and the entry pointer is null. Without waitBusy a held entry fails at once with
// MNT_RC_SYSTEM.
uint16_t GetMountInformation(uint16_t mountId, MstEntry **entry, bool waitBusy)
{
    *entry = nullptr;
    MstEntry *e = MstAt(mountId);
    if (!e)
        return MNT_RC_NO_SUCH_ENTRY;
    constexpr ULONG kStep = 100;
    // Only a wait step that times out comes back here, so waited is 300 after three of them. The
    // limit is tested before each new step, and the time spent in LockMst is not counted.
    for (ULONG waited = 0;; waited += kStep) {
        if (LockMst() != 0)
            return MNT_RC_SYSTEM;
        if (e->ulFree || e->usMountId != mountId) {
            UnlockMst();
            return MNT_RC_NO_SUCH_ENTRY;
        }
        uint16_t rc = TryEntry(e);
        if (rc == 0) {
            *entry = e;
            return 0;
        }
        UnlockMst();
        // Any failure to have the entry is a failure, unless the caller waits
        // for a holder that will let go (the mounter's threads do).
        if (rc != kBusy || !waitBusy)
            return MNT_RC_SYSTEM;
        if (waited >= MNT_LOCK_WAIT)
            return MNT_RC_LOCK_TIMEOUT;
        // Waiting for the entry with the MST free; a thread that holds the
        // MST never waits for an entry, so this order cannot deadlock.
        APIRET w = DosRequestMutexSem(e->hmtx, kStep);
        if (w == ERROR_TIMEOUT)
            continue;
        if (w != NO_ERROR && w != ERROR_SEM_OWNER_DIED)
            return MNT_RC_SYSTEM;
        if (LockMst() != 0) {
            ReleaseEntry(e);
            return MNT_RC_SYSTEM;
        }
        // The MST was free during the wait, so the previous holder may have freed the entry; the
        // test made above has to be repeated under the lock.
        if (e->ulFree || e->usMountId != mountId) {
            ReleaseEntry(e);
            UnlockMst();
            return MNT_RC_NO_SUCH_ENTRY;
        }
        *entry = e;
        return 0;
    }
}

// The caller holds the MST, which guards the count. The flag goes first so that the recount in
// LockMst can mend an interrupted change, and the test keeps the count from falling below zero.
// The entry's mutex stays open for the next mount.
void FreeEntry(MstEntry *entry)
{
    entry->ulFree = 1;
    entry->ulState = 0;
    if (Mst()->usInUse > 0)
        --Mst()->usInUse;
}

// Call it with the MST held; it takes the PAT itself, in the order MST then PAT. The return value
// counts freed mount entries only, not process slots.
uint16_t SweepDeadRequesters()
{
    std::map<uint32_t, bool> dead;
    // Each process is looked up once per sweep: a pid with three mounts and one process slot costs
    // one DosProcessState call, and both tables are judged by the same answer.
    auto isDead = [&](uint32_t pid) {
        auto it = dead.find(pid);
        if (it == dead.end())
            it = dead.emplace(pid, DosProcessState(pid) == PROCSTATE_DEAD).first;
        return it->second;
    };
    uint16_t freed = 0;
    for (uint16_t id = 1; id <= MNT_MOUNTS; ++id) {
        MstEntry *e = MstAt(id);
        // TryEntry comes last since its success takes the mutex, which is released below. An entry
        // that someone still holds is skipped and left to a later sweep.
        if (e->ulFree || !isDead(e->pid) || TryEntry(e) != 0)
            continue;
        FreeEntry(e);
        ReleaseEntry(e);
        ++freed;
    }
    if (LockPat() == 0) {
        for (uint32_t slot = 1; slot <= MNT_PROCESSES; ++slot) {
            PatEntry *pe = PatAt(slot);
            if (!pe->ulFree && isDead(pe->pid))
                pe->ulFree = 1;
        }
        UnlockPat();
    }
    return freed;
}

// After a takeover the segment may be ready again, but with generation 5 where this process
// attached to 4. The comparison makes such a process see its mounter as gone.
bool MounterServes()
{
    const Process &p = Proc();
    return p.seg && p.seg->ulReady && p.seg->ulGeneration == p.generation;
}

// EndPrimary clears ulReady, but a mounter that is killed may not get that far, so its process is
// checked as well.
bool MounterAlive()
{
    return MounterServes() && DosProcessState(Proc().seg->pidMounter) != PROCSTATE_DEAD;
}

// Waits in slices so that a mounter's death is noticed between them. A timeout of 500 gives slices
// of 200, 200 and 100 and then ERROR_TIMEOUT; a timeout of 0 looks at the event once. The event is
// tested before the mounter, so an answer posted within the slice counts even if the mounter has
// died since.
APIRET WaitOnMounter(HEV hev, ULONG timeout)
{
    constexpr ULONG kSlice = 200;
    ULONG waited = 0;
    for (;;) {
        ULONG slice = timeout == SEM_INDEFINITE_WAIT ? kSlice : std::min(kSlice, timeout - waited);
        APIRET rc = DosWaitEventSem(hev, slice);
        if (rc != ERROR_TIMEOUT)
            return rc == NO_ERROR ? NO_ERROR : MNT_RC_INTERNAL;
        if (!MounterAlive())
            return MNT_RC_INTERNAL;
        waited += slice;
        if (timeout != SEM_INDEFINITE_WAIT && waited >= timeout)
            return ERROR_TIMEOUT;
    }
}

uint16_t WakeRequester(HEV hev)
{
    // The event is opened here only if PostOpenEvent did not post it, and closed again after the
    // post, so this path keeps no handle.
    if (PostOpenEvent(hev))
        return 0;
    HEV h = hev;
    if (DosOpenEventSem(nullptr, &h) != NO_ERROR)
        return MNT_RC_INTERNAL;
    APIRET rc = DosPostEventSem(h);
    DosCloseEventSem(h);
    return rc == NO_ERROR ? 0 : MNT_RC_INTERNAL;
}

// The result is written before the event is posted, so the woken requester finds it complete. A
// null area only wakes. The return value tells how the wake went, not the code passed in.
uint16_t CleanUpMountError(MNT_CLIENTAREA *area, HEV hev, uint32_t code)
{
    if (area)
        SetResult(&area->result, code);
    return WakeRequester(hev);
}

} // namespace kqz::mnt

using namespace kqz::mnt;

namespace {

// The queues a process opens; the mounter creates them.
void CloseQueues(Process &p)
{
    // In the mounter's own process this changes nothing: those are the queues its threads read,
    // and EndPrimary closes them.
    for (HQUEUE &q : p.queues) {
        if (q && !p.primary)
            DosCloseQueue(q);
        if (!p.primary)
            q = 0;
    }
}

// The handles are read from the tables, so this must run before the segment is released.
void CloseHandles(Process &p)
{
    if (!p.seg)
        return;
    if (p.mstOpen)
        DosCloseMutexSem(Mst()->hmtx);
    if (p.patOpen)
        DosCloseMutexSem(Pat()->hmtx);
    for (uint16_t id = 1; id <= MNT_MOUNTS; ++id)
        if (p.entryOpen[id])
            DosCloseMutexSem(MstAt(id)->hmtx);
    p.mstOpen = p.patOpen = false;
    std::fill(std::begin(p.entryOpen), std::end(p.entryOpen), false);
}

} // namespace

extern "C" {

// Keeps what follows the last dot, in upper case: "lib.srv1" gives "SRV1", and a name that ends in
// a dot is refused as empty. The result becomes part of the names of shared objects, so only
// letters and digits pass and differences in case vanish. The output buffer must hold
// MNT_SHORTNAME_SIZE bytes.
uint16_t MntServerShortName(const char *pszServer, char *pszShort)
{
    if (!pszServer || !pszShort)
        return MNT_RC_INIT_FAILED;
    std::string server(pszServer, strnlen(pszServer, MNT_SERVERNAME_MAX));
    size_t dot = server.rfind('.');
    std::string shortName = dot == std::string::npos ? server : server.substr(dot + 1);
    if (shortName.empty() || shortName.size() > MNT_SHORTNAME_SIZE - 1)
        return MNT_RC_INIT_FAILED;
    for (char &c : shortName) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return MNT_RC_INIT_FAILED;
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::memcpy(pszShort, shortName.c_str(), shortName.size() + 1);
    return 0;
}

// A worker calls this before MntInitSecondary, which refuses an empty name. Setting the same name
// again while attached is allowed.
uint16_t MntSetServerName(const char *pszServer)
{
    char shortName[MNT_SHORTNAME_SIZE];
    if (uint16_t rc = MntServerShortName(pszServer, shortName))
        return rc;
    Process &p = Proc();
    std::lock_guard lk(p.lock);
    if (p.seg && p.shortName != shortName)
        return MNT_RC_INIT_FAILED; // attached to another server's tables
    p.shortName = shortName;
    return 0;
}

// Attaches this process: it maps the segment, checks the mounter, opens the request queues, claims
// a process slot and sends the area to the mounter. A repeated call returns 0 without looking at
// its area argument.
uint16_t MntInitSecondary(MNT_CLIENTAREA *pArea, MNT_RESULT *pResult)
{
    Process &p = Proc();
    std::lock_guard lk(p.lock);
    if (p.secondary)
        return SetResult(pResult, 0);
    if (p.shortName.empty() || !pArea)
        return SetResult(pResult, MNT_RC_INIT_FAILED);
    ULONG size = 0, flags = 0;
    // The mounter has to map the area too, so it must be giveable shared memory and large enough
    // for the whole structure; ordinary heap memory is refused.
    if (DosQueryMem(pArea, &size, &flags) != NO_ERROR || !(flags & OBJ_GIVEABLE) || size < MNT_CLIENTAREA_SIZE)
        return SetResult(pResult, MNT_RC_SYSTEM);
    bool mapped = p.seg != nullptr;
    if (uint16_t rc = MapSegment(false))
        return SetResult(pResult, rc == MNT_RC_INIT_FAILED ? rc : MNT_RC_INIT_FAILED);
    // Undoes only what this call did: a segment that was mapped before it, as in the mounter's own
    // process, stays mapped.
    auto fail = [&](uint16_t code) {
        CloseQueues(p);
        if (!mapped && !p.primary) {
            CloseHandles(p);
            DosFreeMem(p.seg);
            p.seg = nullptr;
        }
        return SetResult(pResult, code);
    };
    // Has to come before MounterAlive, which compares this number with the segment's. The
    // mounter's process got its own in BuildTables.
    if (!p.primary)
        p.generation = p.seg->ulGeneration;
    if (!MounterAlive())
        return fail(MNT_RC_INIT_FAILED);
    for (Queue q : {kMRQ, kDVQ, kQVQ}) {
        if (p.queues[q])
            continue;
        PID owner = 0;
        std::string name = ObjectName(kQueueStem[q]);
        if (APIRET rc = DosOpenQueue(&owner, &p.queues[q], name.c_str()); rc != NO_ERROR)
            return fail(MNT_RC_INIT_FAILED);
    }

    // A process-table entry: dead processes give theirs up when the table is full.
    if (LockMst() != 0)
        return fail(MNT_RC_SYSTEM);
    uint32_t slot = 0, regNumber = 0;
    // The first pass takes a free slot if there is one; only when all are taken does the second
    // sweep and look again. The MST is held throughout because the sweep frees mount entries, and
    // the PAT is taken inside it.
    for (int pass = 0; pass < 2 && slot == 0; ++pass) {
        if (pass == 1)
            SweepDeadRequesters();
        if (LockPat() != 0)
            break;
        for (uint32_t s = 1; s <= MNT_PROCESSES && slot == 0; ++s) {
            PatEntry *pe = PatAt(s);
            if (!pe->ulFree)
                continue;
            slot = s;
            // The number tells this registration from others that use the same slot at another
            // time.
            regNumber = ++Pat()->usRegistrations;
            pe->pid = DosQueryPid();
            pe->ulRegNumber = regNumber;
            pe->ulAttached = 0;
            pe->ulFree = 0;
        }
        UnlockPat();
    }
    UnlockMst();
    if (slot == 0) {
        MNT_REPORT(MNT_RC_TABLE_LIMIT, "MntInitSecondary", "process table", MNT_PROCESSES);
        return fail(MNT_RC_TABLE_LIMIT);
    }
    pArea->hwndEUI = p.seg->hwndEUI;
    pArea->pidMounter = p.seg->pidMounter;

    // The area goes to the mounter once; mounts wait for it to be mapped there.
    auto freeSlot = [&] {
        if (LockPat() == 0) {
            PatAt(slot)->ulFree = 1;
            UnlockPat();
        }
    };
    if (DosWriteQueue(p.queues[kMRQ], kMrqAttach | slot, MNT_CLIENTAREA_SIZE, pArea, 0) != NO_ERROR) {
        freeSlot();
        return fail(MNT_RC_INIT_FAILED);
    }
    for (;;) {
        const PatEntry *pe = PatAt(slot);
        // The flag was cleared when the slot was claimed. The number must match too, so that a
        // flag set for another registration of this slot is not taken for ours.
        if (pe->ulAttached && pe->ulRegNumber == regNumber)
            break;
        // The wait has no time limit of its own; a mounter that stops serving or dies is what ends
        // it without success.
        if (!MounterAlive()) {
            freeSlot();
            return fail(MNT_RC_INIT_FAILED);
        }
        DosSleep(2);
    }
    // Set only now, so that a failed attach leaves the process unattached and the call can be made
    // again.
    p.secondary = true;
    p.patSlot = slot;
    p.regNumber = regNumber;
    p.area = pArea;
    return SetResult(pResult, 0);
}

uint16_t MntFreeMounter(MNT_RESULT *pResult)
{
    Process &p = Proc();
    std::lock_guard lk(p.lock);
    if (!p.secondary || !p.seg)
        return SetResult(pResult, 0);
    uint32_t code = 0;
    bool busy = false;
    PID me = DosQueryPid();
    // With another generation the tables belong to a later mounter and hold nothing of this
    // process, so only the local side is taken down.
    if (p.seg->ulGeneration == p.generation) {
        if (LockMst() == 0) {
            for (uint16_t id = 1; id <= MNT_MOUNTS; ++id) {
                MstEntry *e = MstAt(id);
                if (e->ulFree || e->pid != me)
                    continue;
                // The MST is held, so a busy entry is not waited for. It stays in use and leads to
                // a warning report, but the return code does not change.
                if (TryEntry(e) != 0) {
                    busy = true; // the mounter is serving it
                    continue;
                }
                FreeEntry(e);
                ReleaseEntry(e);
            }
            UnlockMst();
        } else {
            code = MNT_RC_SYSTEM;
        }
        if (LockPat() == 0) {
            PatEntry *pe = PatAt(p.patSlot);
            // The slot is freed only if it still carries this process's pid, since a sweep or a
            // new owner may have changed it.
            if (pe && !pe->ulFree && pe->pid == me)
                pe->ulFree = 1;
            UnlockPat();
        } else if (code == 0) {
            code = MNT_RC_INTERNAL;
        }
    }
    if (busy)
        MNT_REPORT(MNT_WARN_ENTRY_BUSY, "MntFreeMounter", "DosRequestMutexSem", ERROR_TIMEOUT);
    p.secondary = false;
    p.patSlot = 0;
    p.area = nullptr;
    CloseQueues(p);
    // In the mounter's own process the segment and the handles stay, as its threads still work
    // with them.
    if (!p.primary) {
        CloseHandles(p);
        DosFreeMem(p.seg);
        p.seg = nullptr;
    }
    return SetResult(pResult, code);
}

// Counts the flags themselves and not usInUse. It takes neither table lock, so the figures are a
// snapshot that other processes may change meanwhile. Either pointer may be null.
uint16_t MntQueryTableUse(uint16_t *pusMounts, uint16_t *pusProcesses)
{
    Process &p = Proc();
    std::lock_guard lk(p.lock);
    if (!p.seg)
        return MNT_RC_INIT_FAILED;
    uint16_t mounts = 0, processes = 0;
    for (uint16_t id = 1; id <= MNT_MOUNTS; ++id)
        mounts += MstAt(id)->ulFree ? 0 : 1;
    for (uint32_t slot = 1; slot <= MNT_PROCESSES; ++slot)
        processes += PatAt(slot)->ulFree ? 0 : 1;
    if (pusMounts)
        *pusMounts = mounts;
    if (pusProcesses)
        *pusProcesses = processes;
    return 0;
}

} // extern "C"
