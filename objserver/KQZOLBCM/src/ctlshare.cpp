// The control segment of an object server and the searches of its tables.
//
// Segment: "\SHAREMEM\LBSCTL\<server>", made of a head, the control block, the
// staging record and a pool (the kernel's sub-allocator) from which the load
// takes the tables. Offsets in the records count from the control block, so
// a process needs only the block's address in its own mapping.
//
// Who maps the segment is kept in the head: a slot per process id. The kernel
// removes the segment when its last mapper frees it; a segment whose mappers
// all died stays behind, and the next load takes it over in place (a new
// token, cleared tables) rather than failing on the name.
#include "kqzlbctl.h"
#include "kqzlbhold.h"
#include "lbreport.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"
#include "kqz/rootns.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace kqz::lb;

constexpr const char *kSource = "ctlshare.cpp";
constexpr uint32_t kSegmentMagic = 0x4C42434Cu; // "LBCL"
constexpr size_t kServerMax = 8;
// The segment's size: pages are taken only as the tables fill them.
constexpr ULONG kLbsCtlSegmentSize = 32u * 1024u * 1024u;
// Processes that may map one server's block at once.
constexpr size_t kLbsCtlMappers = 1024;

std::atomic<LBS_CONTROL *> g_processControl{nullptr};

// The head before the control block.
struct SegmentHead {
    uint32_t magic;
    uint32_t token;    // this load's; never 0
    uint32_t poolSize; // bytes of the pool
    uint32_t reserved;
    PID mappers[kLbsCtlMappers]; // 0: a free slot
};
constexpr size_t Align8(size_t n)
{
    return (n + 7) & ~size_t{7};
}
constexpr size_t kControlAt = Align8(sizeof(SegmentHead));
constexpr size_t kStagingAt = Align8(kControlAt + sizeof(LBS_CONTROL));
constexpr size_t kPoolAt = Align8(kStagingAt + sizeof(LBS_STAGING));
static_assert(kPoolAt + 4096 < kLbsCtlSegmentSize, "the segment holds the block and a pool");

SegmentHead *HeadOf(const LBS_CONTROL *c)
{
    return reinterpret_cast<SegmentHead *>(const_cast<char *>(reinterpret_cast<const char *>(c)) - kControlAt);
}
LBS_CONTROL *ControlOf(void *base)
{
    return reinterpret_cast<LBS_CONTROL *>(static_cast<char *>(base) + kControlAt);
}
void *PoolOf(const LBS_CONTROL *c)
{
    return reinterpret_cast<char *>(HeadOf(c)) + kPoolAt;
}

bool ValidServer(const char *server)
{
    const size_t n = server ? strnlen(server, kServerMax + 1) : 0;
    if (n == 0 || n > kServerMax)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(server[i]);
        if (c <= ' ' || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c >= 0x7F)
            return false;
    }
    return true;
}

std::string SegmentName(const char *server)
{
    return std::string("\\SHAREMEM\\LBSCTL\\") + server;
}

// Counts pid as a mapper; false when every slot is taken.
bool AddMapper(SegmentHead *h, PID pid)
{
    for (PID &slot : h->mappers) {
        std::atomic_ref<PID> s(slot);
        if (s.load() == pid)
            return true;
    }
    for (PID &slot : h->mappers) {
        std::atomic_ref<PID> s(slot);
        PID expected = 0;
        if (s.compare_exchange_strong(expected, pid))
            return true;
    }
    return false;
}

void DropMapper(SegmentHead *h, PID pid)
{
    for (PID &slot : h->mappers) {
        std::atomic_ref<PID> s(slot);
        PID expected = pid;
        s.compare_exchange_strong(expected, 0);
    }
}

// Whether a process that may still use the segment maps it.
bool LiveMapper(const SegmentHead *h)
{
    for (const PID &slot : h->mappers) {
        const PID pid = std::atomic_ref<PID>(const_cast<PID &>(slot)).load();
        if (pid != 0 && pid != DosQueryPid() && DosProcessState(pid) != PROCSTATE_DEAD)
            return true;
    }
    return false;
}

// Clears the head, block, staging record and pool of a segment of cb bytes
// and makes the caller its only mapper.
APIRET Prepare(void *base, ULONG cb)
{
    std::memset(base, 0, kPoolAt);
    auto *h = static_cast<SegmentHead *>(base);
    h->poolSize = static_cast<uint32_t>(cb - kPoolAt) & ~7u;
    uint32_t token = 0;
    while (token == 0)
        token = kqz::ns::NextId();
    h->token = token;
    h->mappers[0] = DosQueryPid();
    if (DosSubSetMem(static_cast<char *>(base) + kPoolAt, DOSSUB_INIT | DOSSUB_SERIALIZE, h->poolSize) != NO_ERROR)
        return LBS_RC_NO_MEMORY;
    LBS_CONTROL *c = ControlOf(base);
    c->oStaging = static_cast<uint32_t>(kStagingAt - kControlAt);
    LBS_STAGING *st = LbsStaging(c);
    if (DosCreateMutexSem(nullptr, &st->hmtx, DC_SEM_SHARED, 0) != NO_ERROR) {
        st->hmtx = 0;
        return LBS_RC_INTERNAL;
    }
    std::atomic_ref(h->magic).store(kSegmentMagic, std::memory_order_release);
    return NO_ERROR;
}

template <typename T, typename Less>
T *Halve(T *table, size_t count, Less less)
{
    // less(entry) < 0: the key lies after the entry; > 0: before; 0: found.
    size_t lo = 0, hi = count;
    while (table && lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        const int c = less(table[mid]);
        if (c == 0)
            return &table[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

template <typename T, typename Match>
T *Scan(T *table, size_t count, Match match)
{
    for (size_t i = 0; table && i < count; ++i)
        if (match(table[i]))
            return &table[i];
    return nullptr;
}

int Compare(int32_t a, int32_t b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}
int CompareNames(const char *entry, const char *key, size_t width)
{
    const int c = std::strncmp(entry, key, width);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

ULONG CloseClassMutexes(LBS_CONTROL *pControl)
{
    ULONG failed = 0;
    LBS_STGGROUP *groups = LbsStgGroupTable(pControl);
    for (uint16_t g = 0; groups && g < pControl->usStgGroupCount; ++g) {
        LBS_STGCLASS *classes = LbsStgClasses(pControl, &groups[g]);
        for (uint16_t c = 0; classes && c < groups[g].usStgClassCount; ++c)
            if (classes[c].hmtx && DosCloseMutexSem(classes[c].hmtx) != NO_ERROR)
                ++failed;
    }
    return failed;
}

} // namespace

extern "C" {

// ---- the segment ----------------------------------------------------------------

APIRET LbsAllocateNamedSharedMemory(const char *pszName, ULONG cb, ULONG flags, void **ppMem)
{
    if (!pszName || !ppMem)
        return LBS_RC_NULL_ARGUMENT;
    const APIRET rc = DosAllocSharedMem(ppMem, pszName, cb, flags | PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc != NO_ERROR)
        ReportCall(9831, kSevFailed, kSource, __LINE__, "DosAllocSharedMem", static_cast<int32_t>(rc));
    return rc;
}

APIRET LbsGetNamedSharedMemory(const char *pszName, ULONG flags, void **ppMem)
{
    if (!pszName || !ppMem)
        return LBS_RC_NULL_ARGUMENT;
    const APIRET rc = DosGetNamedSharedMem(ppMem, pszName, flags);
    if (rc != NO_ERROR)
        ReportCall(9831, kSevFailed, kSource, __LINE__, "DosGetNamedSharedMem", static_cast<int32_t>(rc));
    return rc;
}

} // extern "C"

namespace {

// How often a take-over looks again at the mappers of a load that died.
constexpr auto kLeftoverStep = std::chrono::milliseconds(50);

// LbsAllocateControl; a refusal for a live mapper is reported only when report is set,
// so that a caller that waits for one to go reports it once, at the end.
APIRET AllocateControl(const char *pszServer, LBS_CONTROL **ppControl, bool report)
{
    if (!ppControl)
        return LBS_RC_NULL_ARGUMENT;
    *ppControl = nullptr;
    if (!ValidServer(pszServer))
        return LBS_RC_NULL_ARGUMENT;
    const std::string name = SegmentName(pszServer);
    void *base = nullptr;
    APIRET rc = DosAllocSharedMem(&base, name.c_str(), kLbsCtlSegmentSize, PAG_COMMIT | PAG_READ | PAG_WRITE);
    if (rc == ERROR_ALREADY_EXISTS) {
        // Left by an earlier load: taken over when nobody alive maps it.
        rc = DosGetNamedSharedMem(&base, name.c_str(), PAG_READ | PAG_WRITE);
        if (rc != NO_ERROR) {
            ReportCall(9831, kSevFailed, kSource, __LINE__, "DosGetNamedSharedMem", static_cast<int32_t>(rc));
            return LBS_RC_NO_MEMORY;
        }
        ULONG cb = 0, flag = 0;
        if (DosQueryMem(base, &cb, &flag) != NO_ERROR || cb < kLbsCtlSegmentSize) {
            (void)DosFreeMem(base);
            return LBS_RC_NO_MEMORY;
        }
        if (LiveMapper(static_cast<SegmentHead *>(base))) {
            (void)DosFreeMem(base);
            if (report)
                Report(LBS_RC_SERVER_ACTIVE, kSevOperator, kSource, __LINE__, name);
            return LBS_RC_SERVER_ACTIVE;
        }
    } else if (rc != NO_ERROR) {
        ReportCall(9831, kSevFailed, kSource, __LINE__, "DosAllocSharedMem", static_cast<int32_t>(rc));
        return LBS_RC_NO_MEMORY;
    }
    if (APIRET prc = Prepare(base, kLbsCtlSegmentSize)) {
        (void)DosFreeMem(base);
        return prc;
    }
    *ppControl = ControlOf(base);
    g_processControl.store(*ppControl);
    return NO_ERROR;
}

} // namespace

extern "C" {

APIRET LbsAllocateControl(const char *pszServer, LBS_CONTROL **ppControl)
{
    return AllocateControl(pszServer, ppControl, true);
}

APIRET LbsTakeOverControl(const char *pszServer, ULONG ulWaitMs, LBS_CONTROL **ppControl)
{
    // The children of a load that died end once they see their parent gone, and a
    // segment they still map is theirs only until then.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ulWaitMs);
    APIRET rc = AllocateControl(pszServer, ppControl, false);
    while (rc == LBS_RC_SERVER_ACTIVE && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(kLeftoverStep);
        rc = AllocateControl(pszServer, ppControl, false);
    }
    return rc == LBS_RC_SERVER_ACTIVE ? AllocateControl(pszServer, ppControl, true) : rc;
}

LBS_CONTROL *LbsProcessControl(void)
{
    return g_processControl.load();
}

uint32_t LbsControlToken(const LBS_CONTROL *pControl)
{
    return pControl ? HeadOf(pControl)->token : 0u;
}

APIRET LbsAttachControl(const char *pszServer, uint32_t ulToken, LBS_CONTROL **ppControl)
{
    if (!ppControl)
        return LBS_RC_NULL_ARGUMENT;
    *ppControl = nullptr;
    if (!ValidServer(pszServer) || ulToken == 0)
        return LBS_RC_NULL_ARGUMENT;
    void *base = nullptr;
    if (LbsGetNamedSharedMemory(SegmentName(pszServer).c_str(), PAG_READ | PAG_WRITE, &base) != NO_ERROR)
        return LBS_RC_INTERNAL;
    auto *h = static_cast<SegmentHead *>(base);
    ULONG cb = 0, flag = 0;
    if (DosQueryMem(base, &cb, &flag) != NO_ERROR || cb < kPoolAt ||
        std::atomic_ref(h->magic).load(std::memory_order_acquire) != kSegmentMagic || h->token != ulToken ||
        !AddMapper(h, DosQueryPid())) {
        (void)DosFreeMem(base);
        return LBS_RC_INTERNAL;
    }
    *ppControl = ControlOf(base);
    g_processControl.store(*ppControl);
    return NO_ERROR;
}

APIRET LbsShareControl(PID pid, LBS_CONTROL *pControl)
{
    if (!pControl)
        return LBS_RC_NULL_ARGUMENT;
    if (pid == 0 || DosProcessState(pid) == PROCSTATE_DEAD || !AddMapper(HeadOf(pControl), pid))
        return LBS_RC_INTERNAL;
    return NO_ERROR;
}

ULONG LbsDeallocateControl(LBS_CONTROL *pControl)
{
    if (!pControl)
        return 0;
    LBS_CONTROL *mine = pControl;
    (void)g_processControl.compare_exchange_strong(mine, nullptr);
    SegmentHead *h = HeadOf(pControl);
    DropMapper(h, DosQueryPid());
    const ULONG failed = DosFreeMem(h) == NO_ERROR ? 0u : 1u;
    Report(9817, Outcome(failed != 0), kSource, __LINE__, std::to_string(failed));
    return failed;
}

void *LbsControlAlloc(LBS_CONTROL *pControl, size_t cb)
{
    if (!pControl || cb == 0 || cb > HeadOf(pControl)->poolSize)
        return nullptr;
    void *p = nullptr;
    if (DosSubAllocMem(PoolOf(pControl), &p, static_cast<ULONG>(cb)) != NO_ERROR)
        return nullptr;
    std::memset(p, 0, cb);
    return p;
}

void LbsControlFree(LBS_CONTROL *pControl, void *p, size_t cb)
{
    if (pControl && p && cb)
        (void)DosSubFreeMem(PoolOf(pControl), p, static_cast<ULONG>(cb));
}

// ---- searches -------------------------------------------------------------------

LBS_COLLECTION *LbsFindCollection(const char *pszName, uint16_t usCount, LBS_COLLECTION *pTable)
{
    if (!pszName)
        return nullptr;
    return Halve(pTable, usCount,
                 [&](const LBS_COLLECTION &e) { return CompareNames(e.szName, pszName, sizeof e.szName); });
}

LBS_COLLECTION *LbsFindCollectionByID(uint16_t usId, uint16_t usCount, LBS_COLLECTION *pTable)
{
    return Scan(pTable, usCount, [&](const LBS_COLLECTION &e) { return e.usCollectionId == usId; });
}

LBS_MGTCLASS *LbsFindMgtClass(const char *pszName, uint16_t usCount, LBS_MGTCLASS *pTable)
{
    if (!pszName)
        return nullptr;
    return Halve(pTable, usCount,
                 [&](const LBS_MGTCLASS &e) { return CompareNames(e.szName, pszName, sizeof e.szName); });
}

LBS_MGTCLASS *LbsFindMgtClassByID(uint16_t usId, uint16_t usCount, LBS_MGTCLASS *pTable)
{
    return Scan(pTable, usCount, [&](const LBS_MGTCLASS &e) { return e.usMgtClassId == usId; });
}

LBS_TRANSITION *LbsFindTransitionByStgClassByID(uint16_t usStgClassId, uint16_t usCount, LBS_TRANSITION *pTransitions)
{
    return Scan(pTransitions, usCount, [&](const LBS_TRANSITION &e) { return e.usStgClassId == usStgClassId; });
}

LBS_VOLUME *LbsFindVolumeByID(int32_t lVolumeId, HMTX hmtx, uint32_t ulCount, LBS_VOLUME *pTable)
{
    if (!pTable || ulCount == 0)
        return nullptr;
    MutexHold lock(hmtx);
    if (!lock.Held())
        return nullptr;
    return Halve(pTable, ulCount, [&](const LBS_VOLUME &e) { return Compare(e.lVolumeId, lVolumeId); });
}

LBS_VOLUME *LbsFindVolumeByLabel(const char *pszLabel, HMTX hmtx, uint32_t ulCount, LBS_VOLUME *pTable)
{
    if (!pszLabel || !pTable || ulCount == 0)
        return nullptr;
    MutexHold lock(hmtx);
    if (!lock.Held())
        return nullptr;
    return Scan(pTable, ulCount,
                [&](const LBS_VOLUME &e) { return CompareNames(e.szLabel, pszLabel, sizeof e.szLabel) == 0; });
}

LBS_STGCLASS *LbsFindStorageClassByID(uint16_t usId, uint16_t usCount, LBS_STGCLASS *pTable, uint32_t ulMask)
{
    LBS_STGCLASS *e =
        Halve(pTable, usCount, [&](const LBS_STGCLASS &s) { return LbsCompareIds16(s.usStgClassId, usId); });
    return e && (e->ulAttributes & ulMask) ? e : nullptr;
}

LBS_STGCLASS *LbsFindStorageClass(const char *pszName, uint16_t usCount, LBS_STGCLASS *pTable, uint32_t ulMask)
{
    if (!pszName)
        return nullptr;
    LBS_STGCLASS *e = Scan(
        pTable, usCount, [&](const LBS_STGCLASS &s) { return CompareNames(s.szName, pszName, sizeof s.szName) == 0; });
    return e && (e->ulAttributes & ulMask) ? e : nullptr;
}

LBS_VOLREF *LbsFindStgClsVolumeByID(int32_t lVolumeId, uint32_t ulCount, LBS_VOLREF *pList)
{
    return Halve(pList, ulCount, [&](const LBS_VOLREF &e) { return Compare(e.lVolumeId, lVolumeId); });
}

LBS_SERVER *LbsFindObjectServerByID(uint16_t usId, uint16_t usCount, LBS_SERVER *pTable)
{
    return Halve(pTable, usCount, [&](const LBS_SERVER &e) { return LbsCompareIds16(e.usServerId, usId); });
}

APIRET LbsLookupObjectSMSInfo(const LBS_CONTROL *pControl, uint16_t usCollectionId, uint16_t usMgtClassId,
                              uint16_t usStgClassId, LBS_COLLECTION **ppCollection, LBS_MGTCLASS **ppMgtClass,
                              LBS_STGCLASS **ppStgClass)
{
    if (!pControl || !ppCollection || !ppMgtClass || !ppStgClass)
        return LBS_RC_NULL_ARGUMENT;
    *ppCollection = LbsFindCollectionByID(usCollectionId, pControl->usCollectionCount, LbsCollectionTable(pControl));
    if (!*ppCollection)
        return LBS_RC_NO_COLLECTION;
    *ppMgtClass = LbsFindMgtClassByID(usMgtClassId, pControl->usMgtClassCount, LbsMgtClassTable(pControl));
    if (!*ppMgtClass)
        return LBS_RC_NO_MGTCLASS;
    const uint16_t group = (*ppCollection)->usStgGroupIndex;
    LBS_STGGROUP *g = group < pControl->usStgGroupCount ? LbsStgGroupTable(pControl) + group : nullptr;
    *ppStgClass = g ? LbsFindStorageClassByID(usStgClassId, g->usStgClassCount, LbsStgClasses(pControl, g), LBS_STC_ANY)
                    : nullptr;
    if (!*ppStgClass) {
        CmnLogFunc(CMN_COMP_OBJSERVER, "LbsLookupObjectSMSInfo", CMN_TRACE_ERROR, 0, kSource, __LINE__,
                   "LbsFindStorageClassByID", LBS_RC_NO_STGCLASS, "StgClsID = %d MgtClsID %d CollID %d",
                   static_cast<int>(usStgClassId), static_cast<int>(usMgtClassId), static_cast<int>(usCollectionId));
        Report(LBS_RC_NO_STGCLASS, kSevOperator, kSource, __LINE__, "UNKNOWN ChkProb");
        return LBS_RC_NO_STGCLASS;
    }
    return NO_ERROR;
}

// ---- semaphores -----------------------------------------------------------------

APIRET LbsOpenProcessSemaphores(LBS_CONTROL *pControl)
{
    if (!pControl)
        return LBS_RC_NULL_ARGUMENT;
    auto open = [](HMTX h, ULONG line) {
        HMTX handle = h;
        APIRET rc = DosOpenMutexSem(nullptr, &handle);
        if (rc == ERROR_SEM_OWNER_DIED)
            rc = NO_ERROR;
        Report(9849, Outcome(rc != NO_ERROR), kSource, line, std::to_string(h), std::to_string(rc));
        return rc == NO_ERROR;
    };
    LBS_STAGING *st = LbsStaging(pControl);
    if (!st || !open(st->hmtx, __LINE__))
        return LBS_RC_INTERNAL;
    LBS_STGGROUP *groups = LbsStgGroupTable(pControl);
    for (uint16_t g = 0; groups && g < pControl->usStgGroupCount; ++g) {
        LBS_STGCLASS *classes = LbsStgClasses(pControl, &groups[g]);
        for (uint16_t c = 0; classes && c < groups[g].usStgClassCount; ++c)
            if (!open(classes[c].hmtx, __LINE__))
                return LBS_RC_INTERNAL;
    }
    return open(pControl->hmtxVolumeTable, __LINE__) ? NO_ERROR : LBS_RC_INTERNAL;
}

ULONG LbsCloseProcessSemaphores(LBS_CONTROL *pControl)
{
    if (!pControl)
        return 0;
    ULONG failed = 0;
    if (LBS_STAGING *st = LbsStaging(pControl); st && DosCloseMutexSem(st->hmtx) != NO_ERROR) {
        ++failed;
        Report(9849, kSevFailed, kSource, __LINE__, std::to_string(st->hmtx));
    }
    failed += CloseClassMutexes(pControl);
    if (DosCloseMutexSem(pControl->hmtxVolumeTable) != NO_ERROR)
        ++failed;
    return failed;
}

ULONG LbsTerminateStorageGroups(LBS_CONTROL *pControl)
{
    Report(9801, kSevDone, kSource, __LINE__, "Stg Grp Table");
    return pControl ? CloseClassMutexes(pControl) : 0u;
}

APIRET LbsInitializeServerActiveSem(const char *pszServer, HMTX *phmtx)
{
    if (!pszServer || !phmtx || !*pszServer)
        return LBS_RC_NULL_ARGUMENT;
    *phmtx = 0;
    std::string name;
    try {
        name = std::string("\\SEM32\\") + pszServer;
    } catch (const std::bad_alloc &) {
        return LBS_RC_NO_MEMORY;
    }
    HMTX h = 0;
    APIRET rc = DosCreateMutexSem(name.c_str(), &h, DC_SEM_SHARED, 1);
    if (rc == ERROR_DUPLICATE_NAME) {
        // A server of this name holds it, or one that ended without closing
        // it left it: the kernel hands a dead holder's mutex on.
        rc = DosOpenMutexSem(name.c_str(), &h);
        if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED) {
            PID owner = 0;
            TID tid = 0;
            ULONG count = 0;
            const bool mine = DosQueryMutexSem(h, &owner, &tid, &count) == NO_ERROR && owner == DosQueryPid();
            rc = mine ? static_cast<APIRET>(ERROR_TIMEOUT) : DosRequestMutexSem(h, SEM_IMMEDIATE_RETURN);
            if (rc == ERROR_SEM_OWNER_DIED)
                rc = NO_ERROR;
            if (rc != NO_ERROR) {
                (void)DosCloseMutexSem(h);
                rc = ERROR_DUPLICATE_NAME;
            }
        }
    }
    if (rc == ERROR_TOO_MANY_SEMAPHORES || rc == ERROR_TOO_MANY_SEM_REQUESTS) {
        ReportCall(9831, kSevFailed, kSource, __LINE__, "DosCreateMutexSem", static_cast<int32_t>(rc));
        return LBS_RC_TOO_MANY_SEMS;
    }
    if (rc != NO_ERROR) {
        Report(LBS_RC_SERVER_ACTIVE, kSevOperator, kSource, __LINE__, pszServer);
        return LBS_RC_SERVER_ACTIVE;
    }
    *phmtx = h;
    return NO_ERROR;
}

} // extern "C"
