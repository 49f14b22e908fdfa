/*
 * The mounter's start and end: a new generation of tables, the queues, the
 * device managers and the four monitor threads.
 *
 * A server's start-up is serialised on its start mutex, so two mounters
 * starting at once cannot both build tables. A second start while a live
 * mounter serves changes nothing; a start after a mounter died takes the
 * segment over with empty tables. The end stops the request threads first,
 * frees the device managers, stops the completion thread last and waits for
 * each, so no thread reads a table after it is released; the kernel's exit
 * list runs the same end when the mounter is asked to terminate.
 */
#include "mtint.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"

#include <cstdlib>
#include <cstring>

namespace kqz::mnt {
namespace {

struct Threads {
    TID tid[kQueues] = {};
    HMTX startLock = 0;
};
Threads &Started()
{
    static Threads *t = new Threads;
    return *t;
}

void (*const kThreadBody[kQueues])(void *) = {MountRequestMonitorThread, DeviceManagerMonitorThread,
                                              DismountVolumeMonitorThread, QueryVolumeMonitorThread};

// Writes the stop element of one thread's queue and waits for the thread.
uint16_t StopThread(Queue q)
{
    Process &p = Proc();
    Threads &t = Started();
    if (!t.tid[q])
        return 0;
    uint16_t rc = 0;
    if (q == kDMQ) {
        DEVMGR_COMPLETION stop{DEVMGR_STOP_MOUNT_ID, 0};
        if (DosWriteQueue(p.queues[q], 0, sizeof stop, &stop, kStopPriority) != NO_ERROR)
            rc = MNT_RC_INTERNAL;
    } else if (DosWriteQueue(p.queues[q], 0, 0, nullptr, kStopPriority) != NO_ERROR) {
        rc = MNT_RC_INTERNAL;
    }
    TID tid = t.tid[q];
    if (rc == 0)
        DosWaitThread(&tid, DCWW_WAIT);
    t.tid[q] = 0;
    return rc;
}

uint16_t EndPrimary()
{
    Process &p = Proc();
    if (!p.primary)
        return 0;
    uint16_t rc = 0;
    for (Queue q : {kMRQ, kDVQ, kQVQ})
        if (uint16_t r = StopThread(q); r && !rc)
            rc = r;
    CleanUpDmt();
    if (uint16_t r = StopThread(kDMQ); r && !rc)
        rc = r;
    for (HQUEUE &q : p.queues) {
        if (q)
            DosCloseQueue(q);
        q = 0;
    }
    p.seg->ulReady = 0;
    DropAreas();
    CloseAnswerEvents();
    DosCloseMutexSem(Mst()->hmtx);
    DosCloseMutexSem(Pat()->hmtx);
    for (uint16_t id = 1; id <= MNT_MOUNTS; ++id)
        if (p.entryOpen[id])
            DosCloseMutexSem(MstAt(id)->hmtx);
    std::memset(p.entryOpen, 0, sizeof p.entryOpen);
    p.mstOpen = p.patOpen = false;
    p.primary = false;
    p.secondary = false;
    DosFreeMem(p.seg);
    p.seg = nullptr;
    return rc;
}

void EndOnTermination(ULONG)
{
    {
        std::lock_guard lk(Proc().lock);
        EndPrimary();
    }
    DosExitList(EXLST_EXIT, nullptr);
}

// Fresh tables of a new generation, with the mutexes they name.
uint16_t BuildTables(uint32_t hwndEUI, PID pidMounter)
{
    Process &p = Proc();
    SegHead *seg = p.seg;
    uint32_t generation = seg->ulGeneration + 1;
    std::memset(reinterpret_cast<char *>(seg) + sizeof(SegHead), 0, kSegmentSize - sizeof(SegHead));
    seg->ulMagic = kMagic;
    seg->ulGeneration = generation;
    seg->ulReady = 0;
    seg->pidMounter = pidMounter;
    seg->hwndEUI = hwndEUI;
    seg->usStgClassCount = 0;
    seg->usDevMgrCount = 0;
    seg->oDMT = kDmtOffset;
    seg->oSCT = kSctOffset;
    seg->oPAT = kPatOffset;
    seg->oMST = kMstOffset;
    p.generation = generation;
    // The tables are packed: a handle field may sit at any byte, so it is written whole
    // through its record rather than through a pointer of its own.
    auto create = [](auto *record) -> uint16_t {
        HMTX h = 0;
        APIRET rc = DosCreateMutexSem(nullptr, &h, DC_SEM_SHARED, 0);
        record->hmtx = h;
        if (rc == ERROR_TOO_MANY_SEMAPHORES)
            return MNT_RC_NO_HANDLES;
        return rc == NO_ERROR ? 0 : MNT_RC_SYSTEM;
    };
    if (uint16_t rc = create(Mst()))
        return rc;
    p.mstOpen = true;
    if (uint16_t rc = create(Pat()))
        return rc;
    p.patOpen = true;
    Mst()->usEntries = MNT_MOUNTS;
    Mst()->usMax = MNT_MOUNTS;
    Pat()->usEntries = MNT_PROCESSES;
    for (uint32_t slot = 1; slot <= MNT_PROCESSES; ++slot)
        PatAt(slot)->ulFree = 1;
    for (uint16_t id = 1; id <= MNT_MOUNTS; ++id) {
        MstEntry *e = MstAt(id);
        e->ulFree = 1;
        e->usMountId = id;
        if (uint16_t rc = create(e))
            return rc;
        p.entryOpen[id] = true;
    }
    return 0;
}

uint16_t CreateQueues()
{
    Process &p = Proc();
    for (unsigned q = 0; q < kQueues; ++q) {
        std::string name = ObjectName(kQueueStem[q]);
        APIRET rc = DosCreateQueue(&p.queues[q], QUE_FIFO, name.c_str());
        if (rc != NO_ERROR)
            return rc == ERROR_QUE_NO_MEMORY ? MNT_RC_NO_MEMORY : MNT_RC_SYSTEM;
    }
    return 0;
}

uint16_t CreateThreads()
{
    Threads &t = Started();
    for (unsigned q = 0; q < kQueues; ++q) {
        if (DosCreateThread(&t.tid[q], kThreadBody[q], nullptr, 0, 65536) != NO_ERROR) {
            t.tid[q] = 0;
            return MNT_RC_THREAD;
        }
    }
    return 0;
}

} // namespace
} // namespace kqz::mnt

using namespace kqz::mnt;

extern "C" {

uint16_t MntInitPrimary(uint32_t hwndEUI, const char *pszServer, uint16_t usNumber, PID pidMounter, MNT_RESULT *pResult)
{
    (void)usNumber; // handed on by the mounter, used by nothing
    char shortName[MNT_SHORTNAME_SIZE];
    if (MntServerShortName(pszServer, shortName) != 0)
        return SetResult(pResult, MNT_RC_INIT_FAILED);
    Process &p = Proc();
    std::lock_guard lk(p.lock);
    if (p.primary)
        return SetResult(pResult, 0);
    if (p.seg && p.shortName != shortName)
        return SetResult(pResult, MNT_RC_INIT_FAILED);
    p.shortName = shortName;

    Threads &t = Started();
    std::string lockName = ObjectName("\\SEM32\\KQZMOUNTER\\") + "\\test.sem";
    APIRET src = DosCreateMutexSem(lockName.c_str(), &t.startLock, 0, 0);
    if (src == ERROR_DUPLICATE_NAME)
        src = DosOpenMutexSem(lockName.c_str(), &t.startLock);
    if (src != NO_ERROR && src != ERROR_SEM_OWNER_DIED)
        return SetResult(pResult, MNT_RC_INIT_FAILED);
    src = DosRequestMutexSem(t.startLock, MNT_LOCK_WAIT);
    if (src != NO_ERROR && src != ERROR_SEM_OWNER_DIED) {
        DosCloseMutexSem(t.startLock);
        return SetResult(pResult, MNT_RC_INIT_FAILED);
    }
    auto done = [&](uint16_t code) {
        DosReleaseMutexSem(t.startLock);
        DosCloseMutexSem(t.startLock);
        t.startLock = 0;
        return SetResult(pResult, code);
    };
    bool mapped = p.seg != nullptr;
    if (uint16_t rc = MapSegment(true))
        return done(rc == MNT_RC_INIT_FAILED ? rc : MNT_RC_INIT_FAILED);
    SegHead *seg = p.seg;
    if (seg->ulMagic == kMagic && seg->ulReady && DosProcessState(seg->pidMounter) != PROCSTATE_DEAD) {
        // A mounter serves this server already: nothing changes.
        if (!mapped) {
            DosFreeMem(seg);
            p.seg = nullptr;
        }
        return done(0);
    }

    uint16_t warning = 0;
    uint16_t rc = BuildTables(hwndEUI, pidMounter);
    p.primary = rc == 0;
    if (rc == 0)
        rc = CreateQueues();
    // The device managers name their own queues after the server.
    if (rc == 0 && setenv(DEVMGR_SERVER_ENV, p.shortName.c_str(), 1) != 0)
        rc = MNT_RC_SYSTEM;
    if (rc == 0)
        rc = FillDmt(&warning);
    if (rc == 0)
        rc = FillSct();
    if (rc == 0)
        rc = CreateThreads();
    if (rc == 0) {
        InstallTrapHandlers();
        DosExitList(EXLST_ADD | (0x20u << 8), EndOnTermination);
        seg->ulReady = 1;
        MNT_RESULT *r = pResult;
        done(0);
        return SetResult(r, warning);
    }
    MNT_REPORT(rc, "MntInitPrimary", "start-up", rc);
    p.primary = true;
    EndPrimary();
    return done(rc);
}

uint16_t MntFreePrimary(MNT_RESULT *pResult)
{
    Process &p = Proc();
    std::lock_guard lk(p.lock);
    if (!p.primary)
        return SetResult(pResult, 0);
    DosExitList(EXLST_REMOVE, EndOnTermination);
    return SetResult(pResult, EndPrimary());
}

} // extern "C"
