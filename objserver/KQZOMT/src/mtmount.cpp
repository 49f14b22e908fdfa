/*
 * Mount requests: a worker enters its request in the MST and queues the
 * mount id; the mounter's request thread picks the device manager, its
 * completion thread records the outcome and wakes the worker; the operator
 * routes what no device manager has online.
 *
 * The mounter calls a device manager holding only the entry's mutex, so
 * workers keep entering requests and the other threads keep serving while a
 * slow device works; a thread that meets the entry meanwhile either waits
 * for it (completion, dismount) or leaves it (a detaching worker: 4001).
 * A completion applies only to an entry whose device manager holds the
 * mount; one for an entry freed in the meantime is ignored.
 */
#include "mtint.h"

#include "kqzlbproc.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#ifdef KQZ_MNT_WINDOW
#include "kqz/win.h"
#endif

#include <algorithm>
#include <cstring>
#include <vector>

namespace kqz::mnt {
namespace {

// The device managers' view of the requester's key and information: the
// mounter's mapping of its area.
struct Request {
    MNT_CLIENTAREA *area = nullptr;
    HEV hev = 0;
    uint16_t mountId = 0;
};

void CopyIntoEntry(MstEntry *e, const MNT_CLIENTAREA *area)
{
    std::memcpy(e->abKey, &area->key, MNT_VOLKEY_COPY);
    std::memcpy(e->abInfo, &area->info, MNT_VOLINFO_SIZE);
}

bool Posted(uint32_t hwnd, ULONG msg, void *block, uint32_t mp2)
{
#ifdef KQZ_MNT_WINDOW
    return hwnd && WinPostMsg(hwnd, msg, reinterpret_cast<MPARAM>(block), reinterpret_cast<MPARAM>(uintptr_t{mp2}));
#else
    (void)hwnd;
    (void)msg;
    (void)block;
    (void)mp2;
    return false;
#endif
}

void TakeWaitingCompletion();
MstEntry *TakeFreeEntry();

// Serves one mount id: the MST unlocked on return.
uint16_t ProcessMountRequest(uint16_t mountId, PID writer)
{
    MstEntry *e = nullptr;
    uint16_t rc = GetMountInformation(mountId, &e, true);
    if (rc == MNT_RC_NO_SUCH_ENTRY)
        return 0; // taken back by its requester already
    if (rc != 0) {
        MNT_REPORT(MNT_RC_INTERNAL, "ProcessMountRequest", "GetMountInformation", rc);
        return MNT_RC_INTERNAL;
    }
    if (e->pid != writer) {
        // Only the requester may start its mount.
        ReleaseEntry(e);
        UnlockMst();
        return 0;
    }
    Request r{RequesterArea(e), e->hev, mountId};
    if (!r.area || RequesterGone(e)) {
        // A requester that is gone (or never attached) gets nothing served.
        FreeEntry(e);
        ReleaseEntry(e);
        UnlockMst();
        if (r.area == nullptr)
            WakeRequester(r.hev);
        return 0;
    }
    if (e->ulState == MNT_CANCELLED) {
        ReleaseEntry(e);
        UnlockMst();
        return CleanUpMountError(r.area, r.hev, MNT_RC_CANCELLED);
    }
    if (e->ulState != MNT_REQUESTED) {
        // An element of an earlier request of this id, served already.
        ReleaseEntry(e);
        UnlockMst();
        return 0;
    }
    // The device managers are asked with the MST free for the others.
    UnlockMst();
    const SctEntry *sct = FindSct(r.area->key.usClassId);
    uint16_t code = 0;
    uint16_t candidate = 0;
    if (!sct) {
        code = MNT_RC_NO_STGCLASS;
    } else if (sct->usCount == 1) {
        candidate = sct->ausDevMgr[0];
    } else if (sct->usCount > 1) {
        MNT_RESULT found{};
        if (DevMgrHasVolume(sct, &r.area->key, &r.area->info, MNT_QUERY_PRESENCE, &found))
            candidate = found.usDevMgr;
        else if (found.ulRC != 0)
            code = static_cast<uint16_t>(found.ulRC);
        else if (e->ulWait == 0)
            code = MNT_RC_NO_WAIT;
    }
    // A class without device managers leaves the request to the requester's
    // time-out. The entry's own mutex covers its changes from here on.
    if (sct && sct->usCount > 1 && code == 0 && candidate == 0) {
        e->ulState = MNT_OPERATOR;
        CopyIntoEntry(e, r.area);
        code = PostOperatorNotice(e, &r.area->key);
    } else if (code == 0 && candidate) {
        code = PerformSingleMountRequest(candidate, e, r.area);
    }
    // A requester that detached meanwhile left this entry to the mounter.
    if (!RequesterArea(e) && LockMst() == 0) {
        FreeEntry(e);
        UnlockMst();
    }
    const bool inDevMgr = code == 0 && e->ulState == MNT_INDEVMGR;
    ReleaseEntry(e);
    if (code != 0)
        CleanUpMountError(r.area, r.hev, code);
    else if (inDevMgr)
        TakeWaitingCompletion();
    return code;
}

// Applies one completion; the MST unlocked on return.
uint16_t ProcessCompletedMountRequest(const kqz::devmgr::Completion &c)
{
    MstEntry *e = nullptr;
    uint16_t rc = GetMountInformation(c.mountId, &e, true);
    if (rc == MNT_RC_NO_SUCH_ENTRY)
        return 0; // its requester has let it go
    if (rc != 0) {
        if (c.code1)
            MNT_REPORT(c.code1, "ProcessCompletedMountRequest", "GetMountInformation", c.code2);
        return MNT_RC_INTERNAL;
    }
    MNT_CLIENTAREA *area = RequesterArea(e);
    if (e->ulState != MNT_INDEVMGR || !area || RequesterGone(e)) {
        if (e->ulState == MNT_INDEVMGR)
            FreeEntry(e);
        ReleaseEntry(e);
        UnlockMst();
        return 0;
    }
    if (c.code1)
        MNT_REPORT(c.code1, "ProcessCompletedMountRequest", "DevMgrMountVolume", c.code2,
                   Dmt(e->usDevMgr) ? Dmt(e->usDevMgr)->szModule : "");
    uint16_t code = 0;
    bool wake = true;
    switch (c.status) {
    case DEVMGR_DONE_MOUNTED:
        e->ulState = MNT_MOUNTED;
        code = c.code1;
        break;
    case DEVMGR_DONE_FAILED:
        e->ulState = MNT_FAILED;
        code = c.code1;
        break;
    case DEVMGR_DONE_CANCELLED:
        e->ulState = MNT_FAILED;
        code = c.code1 ? c.code1 : static_cast<uint16_t>(MNT_RC_CANCELLED);
        break;
    case DEVMGR_DONE_DEFERRED:
        e->ulState = MNT_DEFERRED;
        wake = false;
        break;
    case DEVMGR_DONE_OPERATOR:
        e->ulState = MNT_OPERATOR;
        CopyIntoEntry(e, area);
        PostOperatorNotice(e, &area->key);
        wake = false;
        break;
    default: wake = false; break;
    }
    CopyIntoEntry(e, area);
    HEV hev = e->hev;
    ReleaseEntry(e);
    UnlockMst();
    if (!wake)
        return 0;
    if (area->info.usState == MNT_VOLSTATE_NONE)
        MNT_REPORT(MNT_RC_NOT_AVAILABLE, "ProcessCompletedMountRequest", "", 0, area->key.szLabel);
    return CleanUpMountError(area, hev, code);
}

// Records one element of the completion queue; true for the stop element
// (only this process writes it).
bool ServeCompletion(const REQUESTDATA &rq, ULONG cb, void *data)
{
    kqz::devmgr::Completion c;
    bool ok = kqz::devmgr::DecodeCompletion(rq.ulData, cb, data, &c);
    if (data)
        DosFreeMem(data);
    if (ok && c.mountId == DEVMGR_STOP_MOUNT_ID)
        return rq.pid == DosQueryPid();
    if (ok && ProcessCompletedMountRequest(c) >= DEVMGR_ERROR_FIRST)
        MNT_REPORT(MNT_RC_INTERNAL, "DeviceManagerMonitorThread", "ProcessCompletedMountRequest", c.mountId);
    return false;
}

// A device manager that completes a mount within its call has written the
// completion before the call returns: the request thread records it at once
// rather than hand it to the completion thread, which would cost the waiting
// requester one more thread switch. Completions are taken in their order
// either way, and a device manager writes one for each call, so no two of one
// mount are ever recorded at once.
void TakeWaitingCompletion()
{
    HQUEUE hq = Proc().queues[kDMQ];
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *data = nullptr;
    ULONG priority = 0;
    if (!hq || DosReadQueue(hq, &rq, &cb, &data, 0, DCWW_NOWAIT, &priority, 0) != NO_ERROR)
        return;
    const ULONG request = rq.ulData;
    DEVMGR_COMPLETION stop{};
    const bool isStop = cb == sizeof stop && data && (std::memcpy(&stop, data, sizeof stop), true);
    if (ServeCompletion(rq, cb, data) && isStop)
        DosWriteQueue(hq, request, sizeof stop, &stop, priority); // the completion thread's to read
}

// A free entry for a new request, its mutex held; null when none is free.
// Called with the MST locked (which also guards the static state here).
//
// Entries are taken in turn, so that an element of a freed id that is still
// on its way rarely meets a new request of the same id; but the turn goes
// round the entries this process has used already once it has used
// kEntriesInTurn of them, because a process opens an entry's mutex (a file
// and a mapping) the first time it takes the entry, and keeps it open.
MstEntry *TakeFreeEntry()
{
    constexpr size_t kEntriesInTurn = 32;
    static std::vector<uint16_t> used; // ids this process has taken, in the order first taken
    static size_t turn = 0;            // the next of them to look at
    static uint16_t next = 0;          // where the search of every entry goes on
    if (used.size() >= kEntriesInTurn) {
        for (size_t k = 0; k < used.size(); ++k) {
            const size_t at = (turn + k) % used.size();
            MstEntry *cand = MstAt(used[at]);
            if (cand->ulFree && TryEntry(cand) == 0) {
                turn = at + 1;
                return cand;
            }
        }
    }
    for (uint16_t k = 0; k < MNT_MOUNTS; ++k) {
        uint16_t id = static_cast<uint16_t>((next + k) % MNT_MOUNTS + 1);
        MstEntry *cand = MstAt(id);
        if (cand->ulFree && TryEntry(cand) == 0) {
            next = id;
            if (std::find(used.begin(), used.end(), id) == used.end())
                used.push_back(id);
            return cand;
        }
    }
    return nullptr;
}

} // namespace

void CloseMonitorQueue(Queue q)
{
    HQUEUE hq = Proc().queues[q];
    Proc().queues[q] = 0;
    if (hq && DosCloseQueue(hq) != NO_ERROR)
        MNT_REPORT(MNT_RC_INTERNAL, "MonitorThread", "DosCloseQueue", q);
}

uint16_t PostOperatorNotice(const MstEntry *entry, const MNT_VOLKEY *key)
{
    void *block = nullptr;
    if (DosAllocMem(&block, MNT_OPERMSG_SIZE, PAG_COMMIT | PAG_READ | PAG_WRITE) != NO_ERROR)
        return MNT_RC_SYSTEM;
    auto *msg = static_cast<MNT_OPERMSG *>(block);
    msg->usMountId = entry->usMountId;
    std::memcpy(&msg->key, key, sizeof msg->key);
    msg->when = Now();
    if (!Posted(Proc().seg->hwndEUI, MNT_WM_OFFLINE, block, 0)) {
        DosFreeMem(block);
        return MNT_RC_SYSTEM;
    }
    return 0;
}

uint16_t PerformSingleMountRequest(uint16_t devMgr, MstEntry *entry, MNT_CLIENTAREA *area)
{
    // Called holding the entry's mutex but not the MST's.
    entry->usDevMgr = devMgr;
    area->result.ulRC = 0;
    const DevMgrEntries &e = Entries(devMgr);
    if (!e.mount)
        return MNT_RC_NOT_SERVED;
    entry->ulState = MNT_INDEVMGR; // a completion written during the call finds it so
    // Crash tests stop or hold the mounter here, its requester waiting.
    LbsStopPoint(kStopMounting);
    uint16_t rc = e.mount(&area->key, entry->ulWait, entry->bMode, entry->usMountId, &area->info);
    if (rc == 0)
        return 0;
    if (rc == MNT_RC_NOT_IN_DRIVE) {
        entry->ulState = MNT_OPERATOR;
        CopyIntoEntry(entry, area);
        return PostOperatorNotice(entry, &area->key);
    }
    entry->ulState = MNT_FAILED;
    MNT_REPORT(rc, "PerformSingleMountRequest", "DevMgrMountVolume", rc, Dmt(devMgr)->szModule);
    MNT_REPORT(MNT_RC_NOT_AVAILABLE, "PerformSingleMountRequest", "", 0, area->key.szLabel);
    return rc;
}

void MountRequestMonitorThread(void *)
{
    RunProtected("MRMTHandler", [] {
        Monitor(kMRQ, [](const REQUESTDATA &rq, ULONG cb, void *data) {
            uint32_t word = rq.ulData;
            if (word == 0) {
                if (data)
                    DosFreeMem(data);
                return rq.pid == DosQueryPid(); // only the mounter stops its threads
            }
            switch (word & kMrqKindMask) {
            case kMrqAttach:
                if (data && cb == MNT_CLIENTAREA_SIZE)
                    AttachArea(word & 0xFFFFu, rq.pid, data);
                else if (data)
                    DosFreeMem(data);
                return false;
            case kMrqWithdraw:
                if (data && cb == MNT_OFFLINE_WITHDRAWN_SIZE &&
                    Posted(Proc().seg->hwndEUI, MNT_WM_WITHDRAWN, data, word & 0xFFFFu))
                    return false;
                break;
            case kMrqOffline:
                if (data && cb == MNT_OPERMSG_SIZE && Posted(Proc().seg->hwndEUI, MNT_WM_OFFLINE, data, 0))
                    return false;
                break;
            case 0:
                if (ProcessMountRequest(static_cast<uint16_t>(word), rq.pid) == MNT_RC_INTERNAL)
                    MNT_REPORT(MNT_RC_INTERNAL, "MountRequestMonitorThread", "ProcessMountRequest", word);
                break;
            default: break;
            }
            if (data)
                DosFreeMem(data);
            return false;
        });
    });
    CloseMonitorQueue(kMRQ);
}

void DeviceManagerMonitorThread(void *)
{
    RunProtected("DMMTHandler", [] { Monitor(kDMQ, ServeCompletion); });
    CloseMonitorQueue(kDMQ);
}

} // namespace kqz::mnt

using namespace kqz::mnt;

extern "C" {

uint16_t MntMountVolume(MNT_VOLKEY *pKey, uint8_t bMode, uint32_t ulWait, HEV hev, MNT_VOLINFO *pInfo,
                        uint16_t *pusMountId, MNT_RESULT *pResult)
{
    Process &p = Proc();
    if (!p.secondary || !p.area || !MounterServes())
        return SetResult(pResult, MNT_RC_INIT_FAILED);
    if (pKey != &p.area->key || pInfo != &p.area->info || pResult != &p.area->result || !pusMountId)
        return SetResult(pResult, MNT_RC_SYSTEM);
    *pusMountId = 0;
    if (LockMst() != 0)
        return SetResult(pResult, MNT_RC_SYSTEM);
    MstHead *head = Mst();
    if (head->usInUse >= head->usMax)
        SweepDeadRequesters();
    if (head->usInUse >= head->usMax) {
        UnlockMst();
        return SetResult(pResult, MNT_RC_MOUNT_TABLE_FULL);
    }
    MstEntry *e = TakeFreeEntry();
    if (!e) {
        UnlockMst();
        return SetResult(pResult, MNT_RC_MOUNT_TABLE_FULL);
    }
    e->pid = DosQueryPid();
    e->ulState = MNT_REQUESTED;
    e->when = Now();
    e->usDevMgr = 0;
    e->ulWait = ulWait;
    e->bMode = bMode;
    e->ulPatSlot = p.patSlot;
    e->ulRegNumber = p.regNumber;
    e->hev = hev;
    std::memcpy(e->abKey, pKey, MNT_VOLKEY_COPY);
    std::memcpy(e->abInfo, pInfo, MNT_VOLINFO_SIZE);
    e->ulFree = 0;
    ++head->usInUse;
    uint16_t id = e->usMountId;
    ReleaseEntry(e);
    UnlockMst();

    // The result is set before the mounter can write the outcome into it.
    SetResult(pResult, 0);
    if (APIRET rc = DosWriteQueue(p.queues[kMRQ], id, 0, nullptr, 0); rc != NO_ERROR) {
        if (GetMountInformation(id, &e, false) == 0) {
            FreeEntry(e);
            ReleaseEntry(e);
            UnlockMst();
        }
        if (!MounterAlive())
            return SetResult(pResult, MNT_RC_INIT_FAILED);
        return SetResult(pResult, rc == ERROR_QUE_NO_MEMORY ? MNT_RC_NO_MEMORY : MNT_RC_SYSTEM);
    }
    *pusMountId = id;
    return 0;
}

uint16_t MntRouteOfflineRequest(uint16_t usMountId, uint8_t bAction, uint16_t usDevMgr, MNT_RESULT *pResult)
{
    Process &p = Proc();
    SetResult(pResult, 0);
    if (usMountId == 0) {
        MNT_REPORT(MNT_RC_INTERNAL, "MntRouteOfflineRequest", "mount id", 0);
        return SetResult(pResult, MNT_RC_SYSTEM);
    }
    if (!p.primary)
        return SetResult(pResult, MNT_RC_INIT_FAILED);
    MstEntry *e = nullptr;
    uint16_t rc = GetMountInformation(usMountId, &e, true);
    if (rc != 0)
        return SetResult(pResult, rc == MNT_RC_NO_SUCH_ENTRY ? rc : MNT_RC_SYSTEM);
    MNT_CLIENTAREA *area = RequesterArea(e);
    HEV hev = e->hev;
    if (e->ulState == MNT_CANCELLED) {
        ReleaseEntry(e);
        UnlockMst();
        uint16_t wake = CleanUpMountError(area, hev, MNT_RC_CANCELLED);
        return SetResult(pResult, wake ? wake : MNT_RC_CANCELLED);
    }
    uint16_t code = 0;
    uint32_t wakeWith = 0;
    bool wake = false;
    if (bAction == MNT_ROUTE && (usDevMgr == 0 || usDevMgr > p.seg->usDevMgrCount)) {
        e->ulState = MNT_REQUESTED;
        code = MNT_RC_SYSTEM;
    } else if (bAction == MNT_ROUTE && !area) {
        FreeEntry(e);
        code = MNT_RC_INTERNAL;
    } else if (bAction == MNT_ROUTE) {
        e->ulState = MNT_REQUESTED;
        UnlockMst();
        code = PerformSingleMountRequest(usDevMgr, e, area);
        if (LockMst() != 0) {
            ReleaseEntry(e);
            return SetResult(pResult, MNT_RC_INTERNAL);
        }
        if (code != 0) {
            MNT_REPORT(code, "MntRouteOfflineRequest", "PerformSingleMountRequest", code);
            FreeEntry(e);
            wake = true;
            wakeWith = code;
        }
    } else if (bAction == MNT_CANCEL) {
        FreeEntry(e);
        wake = true;
        wakeWith = MNT_RC_OPERATOR_CANCELLED;
    } else if (bAction == MNT_DEFER) {
        e->ulState = MNT_DEFERRED;
    } else {
        e->ulState = MNT_REQUESTED;
    }
    ReleaseEntry(e);
    UnlockMst();
    if (wake && CleanUpMountError(area, hev, wakeWith) != 0 && code == 0)
        code = MNT_RC_INTERNAL;
    return SetResult(pResult, code);
}

} // extern "C"
