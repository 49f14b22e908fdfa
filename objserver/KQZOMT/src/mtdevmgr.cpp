/*
 * The device-manager table and the storage-class routing, filled once by the
 * mounter's start-up from the object-server database and read without locks
 * afterwards.
 *
 * A device manager is loaded only by its module name from the root's DLL
 * directory; a name that is not 1 to 8 letters or digits never becomes a
 * path and counts as a module that is not there. The entry points stay in
 * the mounter's memory; the shared table only says which ones exist.
 */
#include "mtint.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqzlbco.h"
#include "kqzlbdb.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::mnt {
namespace {

// One table for the whole process, allocated on first use and not destroyed, so a thread that is
// still running at exit finds it intact. It has one element more than MNT_DEVMGRS because device
// manager indexes start at 1.
std::array<DevMgrEntries, MNT_DEVMGRS + 1> &EntryTable()
{
    static auto *t = new std::array<DevMgrEntries, MNT_DEVMGRS + 1>;
    return *t;
}

// What the mounter holds for each attached requester, with slots numbered like the process
// table's. The lock guards the slots, the retired list and the events alike. A slot belongs to a
// requester only if both pid and registration number match, since a process may register again in
// the same slot.
struct AreaMap {
    std::mutex lock;
    struct Slot {
        uint32_t pid = 0;
        uint32_t regNumber = 0;
        void *block = nullptr;
        // A descriptor of the requester's process, opened at attach: asking
        // it whether the process has ended is one call, where asking the
        // system by number reads the process table, and it can never name
        // another process that took the number later.
        int pidfd = -1;
    } slots[MNT_PROCESSES + 1];
    // Areas of earlier registrations: another thread may still be using one,
    // so they go only when the mounter ends.
    std::vector<void *> retired;
    // The areas' event semaphores, opened once at attach: waking a requester
    // is then a post.
    std::map<HEV, bool> events;
};
AreaMap &Areas()
{
    static auto *a = new AreaMap;
    return *a;
}

// strnlen stops at 9, which is enough to tell a name that is too long from one of exactly 8
// without reading further. "ABCDEF12" passes; "ABCDEF123", "A.B", "../A" and an empty name fail,
// so neither a separator nor a dot reaches DosLoadModule.
bool ValidModuleName(const char *name)
{
    size_t n = strnlen(name, 9);
    if (n == 0 || n > 8)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

uint16_t LoadCode(APIRET rc)
{
    switch (rc) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_MOD_NOT_FOUND: return MNT_RC_MODULE_NOT_FOUND;
    case ERROR_PATH_NOT_FOUND: return MNT_RC_PATH_NOT_FOUND;
    case ERROR_NOT_ENOUGH_MEMORY: return MNT_RC_NO_MEMORY;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_PROC_NOT_FOUND: return MNT_RC_BAD_MODULE;
    default: return MNT_RC_SYSTEM;
    }
}

void CopyText(char *field, size_t size, const char *text)
{
    kqz::devmgr::PutFieldText(field, size, text);
}

// An entry point as its own type (through the generic function type the
// compiler lets any function pointer pass).
template <typename F>
F As(PFN p)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
}

// Loads one device manager into its entry and initialises it; its code.
uint16_t LoadDevMgr(DmtEntry *d, DevMgrEntries &e)
{
    if (!ValidModuleName(d->szModule))
        return MNT_RC_MODULE_NOT_FOUND;
    char fail[256] = "";
    HMODULE hmod = 0;
    if (APIRET rc = DosLoadModule(fail, sizeof fail, d->szModule, &hmod); rc != NO_ERROR)
        return LoadCode(rc);
    // Recorded before the entry points are looked up, so that Disable can unload the module when
    // one of the later steps fails.
    d->hmod = hmod;
    struct Want {
        const char *name;
        Entry slot;
        bool optional;
    };
    static constexpr Want kWant[] = {{DEVMGR_ENTRY_INIT, kInit, false},
                                     {DEVMGR_ENTRY_MOUNTVOLUME, kMount, false},
                                     {DEVMGR_ENTRY_DISMOUNTVOLUME, kDismount, false},
                                     {DEVMGR_ENTRY_QUERYVOLUME, kQuery, true},
                                     {DEVMGR_ENTRY_FREE, kFree, false},
                                     {DEVMGR_ENTRY_QUERYONLINEVOLUMES, kQueryOnline, true},
                                     {DEVMGR_ENTRY_FASTQUERYVOLUME, kFastQuery, true}};
    // The addresses are gathered here first and copied to the entry only once the required ones
    // are known to exist, so a module that lacks one leaves no half-filled entry behind.
    PFN found[kEntries] = {};
    for (const Want &w : kWant) {
        APIRET rc = DosQueryProcAddr(hmod, 0, w.name, &found[w.slot]);
        if (rc == ERROR_PROC_NOT_FOUND && w.optional)
            continue;
        if (rc != NO_ERROR)
            return rc == ERROR_PROC_NOT_FOUND ? MNT_RC_NO_ENTRY_POINT : MNT_RC_SYSTEM;
    }
    // Either query entry will do, as DevMgrHasVolume can work with one of them; a module with
    // neither could not say whether it has a volume.
    if (!found[kQuery] && !found[kFastQuery])
        return MNT_RC_NO_ENTRY_POINT;
    e.init = As<PFN_DEVMGRINIT>(found[kInit]);
    e.mount = As<PFN_DEVMGRMOUNTVOLUME>(found[kMount]);
    e.dismount = As<PFN_DEVMGRDISMOUNTVOLUME>(found[kDismount]);
    e.query = As<PFN_DEVMGRQUERYVOLUME>(found[kQuery]);
    e.queryOnline = As<PFN_DEVMGRQUERYONLINEVOLUMES>(found[kQueryOnline]);
    e.free = As<PFN_DEVMGRFREE>(found[kFree]);
    e.fastQuery = As<PFN_DEVMGRFASTQUERYVOLUME>(found[kFastQuery]);
    // The shared table gets only 1 or 0 for each entry point, because an address in the mounter is
    // meaningless in another process.
    for (unsigned i = 0; i < kEntries; ++i)
        d->aulEntry[i] = found[i] ? 1 : 0;

    DEVMGR_INIT init;
    kqz::devmgr::EncodeInit({d->ulDrives, d->szText, d->szParameters, Proc().queues[kDMQ], Proc().seg->hwndEUI}, &init);
    DEVMGR_INIT_RESULT answer{0, 0};
    uint16_t rc = e.init(&init, &answer);
    if (rc >= DEVMGR_ERROR_FIRST)
        MNT_REPORT(rc, "MountFillDMT", "DevMgrInit", answer.usDetail, d->szModule);
    return rc;
}

// Takes a device manager out of use while its row and name stay. The cleared entries are what
// callers test before a call. With freeModule false the module stays loaded and only its handle is
// forgotten.
void Disable(DmtEntry *d, DevMgrEntries &e, bool freeModule)
{
    if (freeModule && d->hmod)
        DosFreeModule(d->hmod);
    d->hmod = 0;
    std::memset(d->aulEntry, 0, sizeof d->aulEntry);
    e = DevMgrEntries{};
}

// The device-manager rows of the database: the statement's code, reported when not 0.
int16_t MntCfgListDeviceMgrs(uint16_t *count, LBS_DEVMGR **rows)
{
    const int16_t sql = LbsQueryDeviceMgrs(count, rows);
    if (sql != 0)
        MNT_REPORT(MNT_RC_SYSTEM, "MntCfgListDeviceMgrs", "LbsQueryDeviceMgrs", static_cast<uint32_t>(sql));
    return sql;
}

} // namespace

DevMgrEntries &Entries(uint16_t index)
{
    // An index beyond the table is directed to element 0, which FillDmt leaves unfilled because it
    // numbers from 1. A bad index therefore can't read past the array or reach another device
    // manager.
    return EntryTable()[index <= MNT_DEVMGRS ? index : 0];
}

// Loads the database's device managers in row order: row 0 becomes index 1, row 1 index 2. No rows
// at all is a success with an empty table. One failing module doesn't stop the start-up; with
// three rows and one failure the count is still 3, the return is 0 and *warning is
// MNT_WARN_SOME_FAILED. Only when every one fails is the result MNT_RC_NO_DEVMGR.
uint16_t FillDmt(uint16_t *warning)
{
    SegHead *seg = Proc().seg;
    seg->usDevMgrCount = 0;
    *warning = 0;
    uint16_t count = 0;
    LBS_DEVMGR *rows = nullptr;
    if (MntCfgListDeviceMgrs(&count, &rows) != 0)
        return MNT_RC_SYSTEM;
    // Releases the rows on every way out from here, including the early returns.
    struct Rows {
        LBS_DEVMGR *p;
        ~Rows()
        {
            if (p)
                LbsDeallocate(reinterpret_cast<void **>(&p));
        }
    } own{rows};
    if (count == 0)
        return 0;
    if (count > MNT_DEVMGRS) {
        MNT_REPORT(MNT_RC_TABLE_LIMIT, "MountFillDMT", "device managers", count,
                   "at most " + std::to_string(MNT_DEVMGRS) + " device managers");
        return MNT_RC_TABLE_LIMIT;
    }
    uint16_t failed = 0, kept = 0;
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t index = static_cast<uint16_t>(i + 1);
        DmtEntry *d = Dmt(index);
        std::memset(d, 0, sizeof *d);
        d->usIndex = index;
        CopyText(d->szModule, sizeof d->szModule, rows[i].szModule);
        CopyText(d->szText, sizeof d->szText, rows[i].szText);
        d->ulDrives = rows[i].ulDrives;
        CopyText(d->szParameters, sizeof d->szParameters, rows[i].szParameters);
        DevMgrEntries &e = Entries(index);
        // Cleared before loading, since LoadDevMgr may return before it sets any entry point and
        // older ones must not survive.
        e = DevMgrEntries{};
        uint16_t rc = LoadDevMgr(d, e);
        // Raised for a failed device manager too, so the indexes have no gaps and FillSct's search
        // by name reaches its row.
        seg->usDevMgrCount = index;
        if (rc >= DEVMGR_ERROR_FIRST) {
            // Its name stays, so a class that lists it still finds it; every
            // call into it finds its entries cleared.
            MNT_REPORT(rc, "MountFillDMT", "DosLoadModule", rc, d->szModule);
            Disable(d, e, true);
            // Codes from DEVMGR_ERROR_FIRST up count as failures, those from DEVMGR_WARNING_FIRST
            // up to there as warnings with the device manager left in use. Of several warnings the
            // last one is kept, and a failure elsewhere takes precedence over it.
            ++failed;
        } else if (rc >= DEVMGR_WARNING_FIRST) {
            kept = rc;
        }
    }
    if (failed == count) {
        seg->usDevMgrCount = 0;
        return MNT_RC_NO_DEVMGR;
    }
    *warning = failed ? static_cast<uint16_t>(MNT_WARN_SOME_FAILED) : kept;
    return 0;
}

// Must run after FillDmt, because it turns each class's device manager names into indexes of that
// table. A failed query or an exceeded limit sets the class count back to 0, so no partly filled
// routing is left visible.
uint16_t FillSct()
{
    SegHead *seg = Proc().seg;
    seg->usStgClassCount = 0;
    uint16_t count = 0;
    LBS_STGCLASSNAME *names = nullptr;
    if (int16_t sql = LbsQueryStgClassNames(&count, &names); sql != 0 && sql != LBS_SQL_NOT_FOUND) {
        MNT_REPORT(MNT_RC_SYSTEM, "MountGetStgClsInfo", "LbsQueryStgClassNames", static_cast<uint32_t>(sql));
        return MNT_RC_SYSTEM;
    }
    // The ids are copied out so that the name list can be released before the query for each class
    // begins.
    std::vector<int16_t> ids;
    for (uint16_t i = 0; i < count; ++i)
        ids.push_back(names[i].sStgClassId);
    if (names)
        LbsDeallocate(reinterpret_cast<void **>(&names));
    if (ids.size() > MNT_STGCLASSES) {
        MNT_REPORT(MNT_RC_TABLE_LIMIT, "MountGetStgClsInfo", "storage classes", static_cast<uint32_t>(ids.size()),
                   "at most " + std::to_string(MNT_STGCLASSES) + " storage classes");
        return MNT_RC_TABLE_LIMIT;
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        LBS_STGCLASSINFO info{};
        if (int16_t sql = LbsQueryStorageClass(ids[i], &info); sql != 0) {
            MNT_REPORT(MNT_RC_SYSTEM, "MountGetStgClsInfo", "LbsQueryStorageClass", static_cast<uint32_t>(sql));
            seg->usStgClassCount = 0;
            return MNT_RC_SYSTEM;
        }
        struct Names {
            LBS_STGCLASSINFO &i;
            ~Names()
            {
                if (i.pszDevMgrs)
                    LbsDeallocate(reinterpret_cast<void **>(&i.pszDevMgrs));
            }
        } own{info};
        // Classes are numbered from 0 here, unlike device managers, where 0 means none.
        SctEntry *s = Sct(static_cast<uint16_t>(i));
        std::memset(s, 0, sizeof *s);
        s->sClassId = info.sStgClassId;
        seg->usStgClassCount = static_cast<uint16_t>(i + 1);
        if (info.sDevMgrCount > static_cast<int16_t>(MNT_CLASS_DEVMGRS)) {
            MNT_REPORT(MNT_RC_TABLE_LIMIT, "MountFillSCT", "device managers of a class",
                       static_cast<uint32_t>(info.sDevMgrCount),
                       "at most " + std::to_string(MNT_CLASS_DEVMGRS) + " device managers for class " + info.szName);
            seg->usStgClassCount = 0;
            return MNT_RC_TABLE_LIMIT;
        }
        // Keeps the class's order, which is the order DevMgrHasVolume asks in. An unknown name
        // ends the list: for A, X, B with X unknown the class gets A alone, even if B is loaded.
        // The limit check above keeps usCount within ausDevMgr.
        for (int16_t k = 0; k < info.sDevMgrCount; ++k) {
            const char *name = info.pszDevMgrs[k];
            uint16_t found = 0;
            // Stops at the first match, so of two rows with the same module name the lower index
            // wins. The comparison is case-sensitive.
            for (uint16_t index = 1; index <= seg->usDevMgrCount && !found; ++index)
                if (std::strcmp(Dmt(index)->szModule, name) == 0)
                    found = index;
            if (!found) {
                // The class keeps the device managers found so far.
                MNT_REPORT(MNT_RC_UNKNOWN_DEVMGR, "MountFillSCT", "device manager", 0, name);
                break;
            }
            s->ausDevMgr[s->usCount++] = found;
        }
    }
    return 0;
}

void CleanUpDmt()
{
    SegHead *seg = Proc().seg;
    // Walks the whole table rather than usDevMgrCount, because FillDmt sets that count to 0 when
    // all device managers fail.
    for (uint16_t index = 1; index <= MNT_DEVMGRS; ++index) {
        DmtEntry *d = Dmt(index);
        DevMgrEntries &e = Entries(index);
        if (e.free) {
            if (uint16_t rc = e.free(); rc != 0) {
                MNT_REPORT(MNT_RC_INTERNAL, "MountCleanUpDMT", "DevMgrFree", rc, d->szModule);
                // When DevMgrFree reports an error the module is left loaded: unloading would
                // unmap code that its threads might still be running.
                Disable(d, e, false);
                continue;
            }
        }
        Disable(d, e, true);
    }
    seg->usDevMgrCount = 0;
}

SctEntry *FindSct(uint16_t classId)
{
    uint16_t count = Proc().seg->usStgClassCount;
    // The id is compared as unsigned, so a stored -1 matches 65535. The second bound keeps the
    // loop inside the table whatever the shared count says.
    for (uint16_t i = 0; i < count && i < MNT_STGCLASSES; ++i)
        if (static_cast<uint16_t>(Sct(i)->sClassId) == classId)
            return Sct(i);
    return nullptr;
}

// Asks the class's device managers in order and stops at the first that has the volume, naming it
// in usDevMgr. An error from one doesn't end the search. ulRC holds the code of the last one
// asked, so if the first fails and the second answers 0 with the volume, the result is 0 and only
// the report tells of the failure.
bool DevMgrHasVolume(const SctEntry *sct, MNT_VOLKEY *key, MNT_VOLINFO *info, uint32_t flags, MNT_RESULT *result)
{
    SetResult(result, 0);
    uint16_t unqueryable = 0;
    for (uint16_t k = 0; k < sct->usCount; ++k) {
        uint16_t index = sct->ausDevMgr[k];
        const DevMgrEntries &e = Entries(index);
        if (!e.fastQuery && !e.query) {
            ++unqueryable;
            continue;
        }
        uint32_t found = 0;
        // The fast query is preferred where it exists; only it receives the flags, so the plain
        // query can't tell a presence check from a full one.
        uint16_t rc = e.fastQuery ? e.fastQuery(key, flags, info, &found) : e.query(key, info, &found);
        result->ulRC = rc;
        if (rc >= DEVMGR_ERROR_FIRST)
            MNT_REPORT(rc, "MountDevMgrHasVolumeAvailable", "DevMgrQueryVolume", rc, Dmt(index)->szModule);
        else if (found == 1 && info->usState != MNT_VOLSTATE_NONE) {
            result->usDevMgr = index;
            return true;
        }
    }
    // Nobody could be asked. This also holds for a class without device managers, where both
    // counts are 0. ProcessQueryBlock relies on this code to clear the volume information.
    if (unqueryable == sct->usCount)
        result->ulRC = MNT_RC_NOT_SERVED;
    return false;
}

// Finds the requester's area, or null if it has detached or registered anew since the mount was
// entered. The pointer is used after the lock is released; that works because AttachArea retires a
// replaced block instead of freeing it.
MNT_CLIENTAREA *RequesterArea(const MstEntry *entry)
{
    uint32_t slot = entry->ulPatSlot;
    const PatEntry *pe = PatAt(slot);
    if (!pe || pe->ulFree || !pe->ulAttached || pe->pid != entry->pid || pe->ulRegNumber != entry->ulRegNumber)
        return nullptr;
    AreaMap &a = Areas();
    std::lock_guard lk(a.lock);
    const AreaMap::Slot &s = a.slots[slot];
    if (!s.block || s.pid != pe->pid || s.regNumber != pe->ulRegNumber)
        return nullptr;
    return static_cast<MNT_CLIENTAREA *>(s.block);
}

bool RequesterGone(const MstEntry *entry)
{
    {
        AreaMap &a = Areas();
        std::lock_guard lk(a.lock);
        const PatEntry *pe = PatAt(entry->ulPatSlot);
        const AreaMap::Slot *s = pe ? &a.slots[entry->ulPatSlot] : nullptr;
        if (s && s->pidfd >= 0 && s->pid == entry->pid && s->regNumber == entry->ulRegNumber) {
            // A process descriptor becomes readable when its process ends, and the time-out of 0
            // makes this a check without waiting: 1 means ended, 0 still running. If the poll
            // fails, or the slot has no matching descriptor, the process state is looked up by
            // number below.
            pollfd p{s->pidfd, POLLIN, 0};
            int n = ::poll(&p, 1, 0);
            if (n >= 0)
                return n > 0;
        }
    }
    return DosProcessState(entry->pid) == PROCSTATE_DEAD;
}

// Takes over the block: it is either kept in the slot or freed here. The process table's lock is
// taken first and the area lock inside it; new code needing both must keep that order.
void AttachArea(uint32_t slot, uint32_t pid, void *block)
{
    PatEntry *pe = PatAt(slot);
    if (!pe || LockPat() != 0) {
        DosFreeMem(block);
        return;
    }
    bool ok = !pe->ulFree && pe->pid == pid && !pe->ulAttached;
    if (ok) {
        AreaMap &a = Areas();
        std::lock_guard lk(a.lock);
        AreaMap::Slot &s = a.slots[slot];
        if (s.block)
            a.retired.push_back(s.block);
        if (s.pidfd >= 0)
            ::close(s.pidfd);
        // If the system can't open a descriptor this stores -1, and RequesterGone then uses its
        // slower way.
        s = {pid, pe->ulRegNumber, block, static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
        HEV hev = static_cast<MNT_CLIENTAREA *>(block)->hev;
        // The map serves as a set: being present means the event is open. If opening fails the
        // area is still attached, but PostOpenEvent returns false for it.
        if (!a.events.count(hev) && DosOpenEventSem(nullptr, &hev) == NO_ERROR)
            a.events[hev] = true;
        // Set last, once the slot is filled, because RequesterArea takes it as the sign that an
        // area is there.
        pe->ulAttached = 1;
    }
    UnlockPat();
    if (!ok)
        DosFreeMem(block);
}

// Frees the retired blocks too, so pointers obtained from RequesterArea are invalid afterwards; it
// may run only when no thread uses one any more.
void DropAreas()
{
    AreaMap &a = Areas();
    std::lock_guard lk(a.lock);
    for (AreaMap::Slot &s : a.slots) {
        if (s.block)
            DosFreeMem(s.block);
        if (s.pidfd >= 0)
            ::close(s.pidfd);
        // Resets the descriptor to -1 rather than 0, which would be a valid descriptor.
        s = {};
    }
    for (void *block : a.retired)
        DosFreeMem(block);
    a.retired.clear();
    for (auto &[hev, open] : a.events)
        DosCloseEventSem(hev);
    a.events.clear();
}

// Posts under the lock, so DropAreas can't close the event between the lookup and the post. False
// means that the event isn't open here or that the post didn't return NO_ERROR.
bool PostOpenEvent(HEV hev)
{
    AreaMap &a = Areas();
    std::lock_guard lk(a.lock);
    return a.events.count(hev) && DosPostEventSem(hev) == NO_ERROR;
}

} // namespace kqz::mnt
