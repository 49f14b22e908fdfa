/*
 * The diskette device manager: removable volumes in the drives of its row.
 *
 * A diskette is known by the label and serial its drive reports; diskettes
 * come and go, so a drive is read again whenever its content matters, except
 * while a diskette is mounted there (its mount count above 0): then the
 * recorded label and serial stand, and the drive is offered to no other
 * diskette. Mounts that may wait are queued on the priority lists and served
 * by the monitor thread, which completes a request as soon as its diskette
 * is in a drive and otherwise hands it back for the operator (status 5).
 *
 * Locks: a drive's entry is guarded by its drive lock; a queued request by
 * its record lock, held by whoever works on it. Order: list, record, drive.
 * DriveHold releases a drive lock on every path.
 */
#include "kqzdmentries.h"
#include "kqzdmqueue.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_sem.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kqz::devmgr;

// An OS/2 queue name has to begin with \QUEUES\. Init passes this base to OwnQueueName to get the
// name of the manager's own queue.
constexpr const char *kQueueBase = "\\QUEUES\\KQZDEVMGR\\FLOPPY";
constexpr ULONG kDismountRetry = 500; // ms while the monitor works on a request

// Entries are added in Init and dropped in CloseDrives, with no resizing in between, so a
// DriveHold can keep a plain pointer into the vector.
struct Drive {
    uint32_t number = 0;
    std::string label; // the diskette last identified here; empty when unknown
    uint32_t serial = 0;
    uint16_t mounts = 0;
    double capacity = 0; // bytes, never cut at 32 bits
    double free = 0;
    std::string name;
    HMTX lock = 0;
};

// A queued mount: the head that the list code handles, plus the record lock. Mount creates it and
// gives it to the list; FreeRecord deletes it.
struct Pending {
    RequestHead head;
    HMTX lock = 0;
};
// AsPending turns the address of a head straight into that of its Pending, which holds only while
// the head is the first member.
static_assert(offsetof(Pending, head) == 0);

Pending *AsPending(RequestHead *head)
{
    return reinterpret_cast<Pending *>(head);
}

// A drive lock taken; released when the holder goes.
class DriveHold {
public:
    DriveHold() = default;
    // Takes over a lock that the caller already has from a successful Take; the constructor
    // requests nothing itself.
    explicit DriveHold(Drive *d) : d_(d) {}
    // The source is emptied, so that just one of the two holders releases the lock. This is what
    // lets Search return a locked drive.
    DriveHold(DriveHold &&o) noexcept : d_(o.d_) { o.d_ = nullptr; }
    DriveHold &operator=(DriveHold &&o) noexcept
    {
        Release();
        d_ = o.d_;
        o.d_ = nullptr;
        return *this;
    }
    ~DriveHold() { Release(); }
    Drive *operator->() const { return d_; }
    Drive *get() const { return d_; }
    explicit operator bool() const { return d_ != nullptr; }
    // For callers that need the result code or must let go early. The pointer is dropped even when
    // the release fails, so the destructor does not try a second time.
    uint16_t Release()
    {
        uint16_t rc = 0;
        if (d_ && DosReleaseMutexSem(d_->lock) != NO_ERROR) {
            KQZ_DM_REPORT(DEVMGR_RC_RELEASE, kClassSystem, "DosReleaseMutexSem", 0);
            rc = DEVMGR_RC_RELEASE;
        }
        d_ = nullptr;
        return rc;
    }

private:
    Drive *d_ = nullptr;
};

// A lock request's code: 0 (also when the holder died), ERROR_TIMEOUT, 9769 or 9750.
APIRET Take(HMTX lock, ULONG timeout)
{
    APIRET rc = DosRequestMutexSem(lock, timeout);
    if (rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED)
        return 0;
    // Not reported, since with SEM_IMMEDIATE_RETURN this is the ordinary answer for a lock in use;
    // callers then pass over the drive or request, or try again.
    if (rc == ERROR_TIMEOUT)
        return ERROR_TIMEOUT;
    uint16_t code = rc == ERROR_TOO_MANY_SEM_REQUESTS ? DEVMGR_RC_TOO_MANY_WAITERS : DEVMGR_RC_SYSTEM;
    KQZ_DM_REPORT(code, kClassSystem, "DosRequestMutexSem", rc);
    return code;
}

// Merges a step's own code with an earlier one. The earlier code wins unless the step failed to
// release a lock: own 0 and prior 9750 give 9750, while own DEVMGR_RC_RELEASE stands whatever came
// before.
uint16_t CompletionCode(uint16_t own, uint16_t prior)
{
    if (own == 0 && prior == 0)
        return 0;
    if (prior != 0 && own != DEVMGR_RC_RELEASE)
        return prior;
    return own;
}

// A mount without wait is done wholly on the caller's thread. A waiting mount is only queued
// there, and HandleWakeUp later finishes it through CompleteMount or IncompleteMount, both of
// which take the request off its list and write its completion element.
class Diskette final : public MountRequestQueue {
public:
    ~Diskette() override { CloseDrives(); }

    uint16_t Init(const Init &init, DEVMGR_INIT_RESULT *result);
    uint16_t Mount(MNT_VOLKEY *key, uint32_t wait, uint8_t priority, uint16_t mountId, MNT_VOLINFO *info);
    uint16_t Dismount(uint16_t mountId, MNT_VOLKEY *key, MNT_VOLINFO *info);
    uint16_t Query(MNT_VOLKEY *key, MNT_VOLINFO *info, uint32_t *found);
    uint16_t Free();

protected:
    void HandleWakeUp() override;
    bool InUse(RequestHead *record) override;
    void FreeRecord(RequestHead *record) override;

private:
    DriveHold Search(const MNT_VOLKEY &key, ULONG timeout, uint16_t &rc);
    uint16_t Verify(Drive &d, const MNT_VOLKEY &key, bool refresh);
    void Fill(const Drive &d, MNT_VOLKEY *key, MNT_VOLINFO *info, uint16_t state);
    uint16_t CompleteMount(Drive &d, unsigned list, const RequestHead &head, bool remove, uint16_t prior);
    uint16_t SearchAndRemoveRequest(unsigned list, uint16_t mountId);
    void IncompleteMount(unsigned list, RequestHead *req, uint16_t status, uint16_t prior);
    void ProcessMountRequest(RequestHead *req, unsigned list);
    uint16_t ServiceMountRequests(unsigned list, uint16_t soFar);
    bool RemoveMountRequest(uint16_t mountId, uint16_t &rc);
    void CloseDrives();

    std::vector<Drive> drives_;
};

uint16_t Diskette::Init(const kqz::devmgr::Init &init, DEVMGR_INIT_RESULT *result)
{
    uint16_t rc = CreateEvent();
    const AgingParameter aging = ParseAgingDiskette(init.parameters);
    SetAgingInterval(aging.interval);
    if (rc == 0)
        rc = CreateOwnQueue(OwnQueueName(kQueueBase));
    if (rc == 0)
        rc = StartMonitor();
    // From here on a warning in rc lets the start go on; only codes that IsError accepts as errors
    // stop it.
    if (!IsError(rc))
        rc = CreateLists();
    unsigned unusable = 0;
    if (!IsError(rc)) {
        for (uint32_t number : DrivesOf(init.drives)) {
            Drive d;
            d.number = number;
            d.name = DriveName(number);
            VolumeId id;
            // An empty drive answers ERROR_NOT_READY and is kept with an empty label, without a
            // warning. Any other failure is counted as unusable, but the drive still enters the
            // table and can be read later.
            if (APIRET sys = QueryVolumeId(number, id); sys == NO_ERROR) {
                d.label = id.label;
                d.serial = id.serial;
            } else if (sys != ERROR_NOT_READY) {
                KQZ_DM_REPORT(DEVMGR_WARN_DRIVE_UNREADABLE, kClassSystem, "DosQueryFSInfo", sys);
                ++unusable;
                if (rc == 0)
                    rc = DEVMGR_WARN_DRIVE_UNREADABLE;
            }
            if (APIRET sys = DosCreateMutexSem(nullptr, &d.lock, DC_SEM_SHARED, 0); sys != NO_ERROR) {
                KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosCreateMutexSem", sys);
                rc = DEVMGR_RC_SYSTEM;
                break;
            }
            drives_.push_back(std::move(d));
        }
        // Fails only if no drive is left to work with. With two drives, one empty and one
        // unreadable, unusable is 1 of 2 and the start goes on with the warning; with both
        // unreadable it is 2 of 2 and ends in DEVMGR_RC_NO_DRIVE.
        if (!IsError(rc) && (drives_.empty() || unusable == drives_.size()))
            rc = DEVMGR_RC_NO_DRIVE;
    }
    return FinishInit(rc, aging, init, result);
}

// Runs from Free and again from the destructor; clearing the vector makes the second run do
// nothing.
void Diskette::CloseDrives()
{
    for (Drive &d : drives_)
        if (d.lock)
            DosCloseMutexSem(d.lock);
    drives_.clear();
}

uint16_t Diskette::Free()
{
    // The drives go last, because handling a request uses drives_ and the locks in it.
    uint16_t rc = Shutdown(kExitFree);
    CloseDrives();
    if (rc != 0)
        KQZ_DM_REPORT(rc, kClassOwn, nullptr, 0);
    return rc;
}

// Looks for the key's diskette among the drives whose recorded label matches, and returns that
// drive locked. An empty holder with rc 0 means not found; with rc set, a lock request failed. A
// diskette put in since the last reading is not found here; ProcessMountRequest and Query go
// through the other drives for that.
DriveHold Diskette::Search(const MNT_VOLKEY &key, ULONG timeout, uint16_t &rc)
{
    rc = 0;
    const VolKey k = DecodeVolKey(key);
    for (Drive &d : drives_) {
        APIRET took = Take(d.lock, timeout);
        // Under SEM_IMMEDIATE_RETURN a drive that is being worked on is passed over as if it did
        // not hold the diskette.
        if (took == ERROR_TIMEOUT)
            continue;
        if (took != 0) {
            rc = static_cast<uint16_t>(took);
            return {};
        }
        DriveHold hold(&d);
        if (d.label != k.label)
            continue;
        // While mounted, the record is compared without reading the drive. A key with serial 0
        // accepts any serial.
        if (d.mounts > 0) {
            if (k.serial == 0 || k.serial == d.serial)
                return hold;
            continue;
        }
        VolumeId id;
        // No mount protects this entry, so the drive is read again. If it is empty or holds
        // another label, the record is forgotten, which keeps later searches from stopping here.
        if (QueryVolumeId(d.number, id) != NO_ERROR || id.label != d.label) {
            d.label.clear();
            d.serial = 0;
            continue;
        }
        if (k.serial == 0 || k.serial == d.serial)
            return hold;
        d.label.clear();
        d.serial = 0;
        ReportWrongVolume(k.label.c_str(), __FILE__, __LINE__);
    }
    return {};
}

// Reads the drive and checks that the key's diskette is really in it, then renews the sizes. The
// caller must hold the drive lock. On a warning the recorded label, serial and sizes stay as they
// were.
uint16_t Diskette::Verify(Drive &d, const MNT_VOLKEY &key, bool refresh)
{
    const VolKey k = DecodeVolKey(key);
    VolumeId id;
    if (QueryVolumeId(d.number, id) != NO_ERROR || id.label != k.label)
        return DEVMGR_WARN_WRONG_VOLUME;
    if (k.serial != 0 && k.serial != id.serial) {
        ReportWrongVolume(k.label.c_str(), __FILE__, __LINE__);
        return DEVMGR_WARN_WRONG_VOLUME;
    }
    Space space;
    // The diskette is the right one but its sizes could not be read. Query treats this apart from
    // DEVMGR_WARN_WRONG_VOLUME and still answers; the mounts take both as a failure.
    if (QuerySpace(d.number, space) != NO_ERROR)
        return DEVMGR_WARN_NO_SPACE;
    d.capacity = space.capacity;
    d.free = space.free;
    // With a mount on the drive the recorded identity is replaced only when the caller asks for
    // it, as the mount without wait does.
    if (refresh || d.mounts == 0) {
        d.label = id.label;
        d.serial = id.serial;
    }
    return 0;
}

// Copies from the entry, so the drive lock must be held and Verify should have run first to make
// the sizes current. The name and library word of the volume data are left empty.
void Diskette::Fill(const Drive &d, MNT_VOLKEY *key, MNT_VOLINFO *info, uint16_t state)
{
    FillFound(key, d.serial, VolInfo{state, d.name, d.capacity, d.free, {}, 0}, info);
}

// Takes a request off its list and destroys it. The caller must hold the record lock, which is
// released here, and must not touch the request afterwards.
uint16_t Diskette::SearchAndRemoveRequest(unsigned list, uint16_t mountId)
{
    RequestHead *rec = Remove(list, mountId);
    if (!rec) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassVolume, "LLFindRecord", 0);
        return DEVMGR_RC_SYSTEM;
    }
    Pending *p = AsPending(rec);
    uint16_t rc = 0;
    // Release comes before close, as a mutex semaphore that is still owned cannot be closed.
    if (DosReleaseMutexSem(p->lock) != NO_ERROR || DosCloseMutexSem(p->lock) != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_RELEASE, kClassVolume, "DosCloseMutexSem", 0);
        rc = DEVMGR_RC_RELEASE;
    }
    // Zero tells FreeRecord that the lock is already closed.
    p->lock = 0;
    FreeRecord(rec);
    return rc;
}

// Counts the mount, fills the caller's key and info and writes the completion element last, so the
// data is in place when the element is read. The drive lock must be held. With remove false the
// request is not on a list, or was already taken off it, and the list number is unused.
uint16_t Diskette::CompleteMount(Drive &d, unsigned list, const RequestHead &request, bool remove, uint16_t prior)
{
    const RequestHead head = request; // the removal frees the request
    ++d.mounts;
    Fill(d, head.key, head.info, MNT_VOLSTATE_MOUNTED);
    uint16_t own = remove ? SearchAndRemoveRequest(list, head.mountId) : 0;
    const uint16_t code = CompletionCode(own, prior);
    if (APIRET sys = WriteCompletion(Completion(), {DEVMGR_DONE_MOUNTED, head.mountId, code, code}); sys != NO_ERROR) {
        // Without its element the mount manager would wait for this mount forever.
        KQZ_DM_REPORT(DEVMGR_RC_COMPLETION, kClassSystem, "DosWriteQueue", sys);
        --d.mounts;
        own = DEVMGR_RC_COMPLETION;
    }
    return own;
}

// Ends a request without a mount: clears the caller's info, frees the request and reports the
// status. The mount id is copied first because the request is gone when the element is written.
void Diskette::IncompleteMount(unsigned list, RequestHead *req, uint16_t status, uint16_t prior)
{
    const uint16_t mountId = req->mountId;
    ClearVolInfo(req->info);
    const uint16_t code = CompletionCode(SearchAndRemoveRequest(list, mountId), prior);
    if (APIRET sys = WriteCompletion(Completion(), {status, mountId, code, code}); sys != NO_ERROR)
        KQZ_DM_REPORT(DEVMGR_RC_COMPLETION, kClassSystem, "DosWriteQueue", sys);
}

uint16_t Diskette::Mount(MNT_VOLKEY *key, uint32_t wait, uint8_t priority, uint16_t mountId, MNT_VOLINFO *info)
{
    // Without wait, busy drives are skipped and nothing is queued. Apart from a failed lock
    // request, not finding the diskette, a failed check and a failed completion all come back as
    // DEVMGR_RC_NOT_MOUNTED.
    if (wait == 0) {
        uint16_t rc = 0;
        DriveHold d = Search(*key, SEM_IMMEDIATE_RETURN, rc);
        if (rc != 0)
            return rc;
        if (!d) {
            KQZ_DM_REPORT(DEVMGR_RC_NOT_MOUNTED, kClassVolume, nullptr, 0);
            return DEVMGR_RC_NOT_MOUNTED;
        }
        RequestHead head{mountId, key, info, {}};
        if (Verify(*d.get(), *key, true) != 0 || CompleteMount(*d.get(), 0, head, false, 0) != 0)
            rc = DEVMGR_RC_NOT_MOUNTED;
        if (uint16_t rel = d.Release(); rel != 0 && rc == 0)
            rc = rel;
        if (rc != 0)
            ClearVolInfo(info);
        return rc;
    }
    auto p = std::make_unique<Pending>();
    // Only the pointers to the key and info are kept, so both must stay valid until the completion
    // element for this mount id has been written.
    p->head = RequestHead{mountId, key, info, {}};
    Stamp(&p->head);
    if (APIRET sys = DosCreateMutexSem(nullptr, &p->lock, DC_SEM_SHARED, 0); sys != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosCreateMutexSem", sys);
        return DEVMGR_RC_SYSTEM;
    }
    // From here the request belongs to the queue, and the monitor may finish and free it at once;
    // it must not be used below.
    const EnqueueResult r = Enqueue(&p.release()->head, priority);
    if (r.listRc != 0)
        return r.listRc == LL_RC_NO_NODE_MEMORY ? DEVMGR_RC_NO_MEMORY : DEVMGR_RC_SYSTEM;
    if (r.writeRc != NO_ERROR)
        return r.writeRc == ERROR_QUE_NO_MEMORY ? DEVMGR_RC_NO_MEMORY : DEVMGR_RC_SYSTEM;
    return 0;
}

// Serves one request whose record lock the monitor already holds. It tries the recorded drive
// first, then each drive without a mount, and ends the request in one way only: done guards
// against ending it twice, since req is freed by then.
void Diskette::ProcessMountRequest(RequestHead *req, unsigned list)
{
    uint16_t rc = 0;
    bool done = false;
    bool hadMounted = false;
    DriveHold found = Search(*req->key, SEM_INDEFINITE_WAIT, rc);
    if (rc != 0) {
        IncompleteMount(list, req, DEVMGR_DONE_FAILED, rc);
        return;
    }
    if (found) {
        // Saved before the release, because the count may only be read under the drive lock.
        hadMounted = found->mounts > 0;
        if (Verify(*found.get(), *req->key, false) == 0) {
            CompleteMount(*found.get(), list, *req, true, 0);
            done = true;
        }
        // Let go before the drives are gone through, where each lock is taken in turn, this one
        // included.
        found.Release();
    }
    // If the diskette is recorded as mounted but could not be verified, no other drive is tried
    // and the request goes to the operator.
    if (!done && !hadMounted) {
        for (Drive &d : drives_) {
            APIRET took = Take(d.lock, SEM_INDEFINITE_WAIT);
            if (took != 0) {
                rc = static_cast<uint16_t>(took);
                break;
            }
            DriveHold hold(&d);
            // Reads the drive itself, so a diskette inserted since the last look is found here and
            // recorded by Verify.
            if (d.mounts == 0 && Verify(d, *req->key, false) == 0) {
                CompleteMount(d, list, *req, true, 0);
                done = true;
                break;
            }
        }
    }
    // With rc 0 the diskette is simply in no drive, which the operator can change; a failed lock
    // request ends the mount as failed.
    if (!done)
        IncompleteMount(list, req, rc == 0 ? DEVMGR_DONE_OPERATOR : DEVMGR_DONE_FAILED, rc);
}

// Completes queued requests whose diskette is already mounted for someone else, raising that
// drive's count. It runs with the list held and asks for each further lock without waiting, so a
// request or drive in use is left for a later pass.
uint16_t Diskette::ServiceMountRequests(unsigned list, uint16_t soFar)
{
    WithList(
        list,
        [&](LL_LIST *l) {
            LL_STATUS st{};
            void *rec = nullptr;
            for (uint16_t rc = LLBegin(l, &rec, &st); rc == 0;) {
                Pending *p = AsPending(static_cast<RequestHead *>(rec));
                if (Take(p->lock, SEM_IMMEDIATE_RETURN) != 0) {
                    rc = LLNextRecord(l, &rec, &st);
                    continue;
                }
                uint16_t searchRc = 0;
                DriveHold d = Search(*p->head.key, SEM_IMMEDIATE_RETURN, searchRc);
                if (searchRc != 0)
                    soFar = searchRc;
                // Only a drive with a mount counts here. A diskette that is in a drive but not
                // mounted is left to ProcessMountRequest.
                if (!d || d->mounts == 0 || Verify(*d.get(), *p->head.key, false) != 0) {
                    DosReleaseMutexSem(p->lock);
                    rc = LLNextRecord(l, &rec, &st);
                    continue;
                }
                // Copied because the record is freed before CompleteMount needs its key, info and
                // mount id.
                const RequestHead head = p->head;
                // Must be read before the deletion changes the list. After the last record there
                // is nothing to go on with; otherwise the loop continues with the current record,
                // since stepping to the next could skip one.
                const bool wasLast = l->pCurrent == l->pLast;
                LLDelRecord(l, &st);
                Adjust(list, -1);
                DosReleaseMutexSem(p->lock);
                DosCloseMutexSem(p->lock);
                p->lock = 0;
                FreeRecord(&p->head);
                // remove is false: the request left the list just above.
                soFar = CompleteMount(*d.get(), list, head, false, soFar);
                if (wasLast)
                    break;
                rc = LLCurrentRecord(l, &rec, &st);
            }
        },
        SEM_IMMEDIATE_RETURN);
    return soFar;
}

void Diskette::HandleWakeUp()
{
    // The test itself takes the record lock, and a picked record comes back with it still held.
    // ProcessMountRequest relies on this and gives the lock up when it removes the request.
    Picked picked = Pick([](RequestHead *rec) { return Take(AsPending(rec)->lock, SEM_IMMEDIATE_RETURN) == 0; });
    if (picked.record)
        ProcessMountRequest(picked.record, picked.list);
    // Requests whose diskette another mount already holds share its drive.
    uint16_t rc = 0;
    if (Count(0) != 0)
        rc = ServiceMountRequests(0, rc);
    // Lists 1 and 2 get their turn only once list 0 is empty and had no error; a single request
    // left on list 0 holds them back in this pass.
    if (Count(0) == 0 && rc == 0) {
        for (unsigned list : {1u, 2u})
            if (Count(list) != 0)
                rc = ServiceMountRequests(list, rc);
    }
    UpdateMountRequests();
}

// Tries the record lock and gives it back at once. Any failure counts as in use, so a doubtful
// record is left alone.
bool Diskette::InUse(RequestHead *record)
{
    Pending *p = AsPending(record);
    if (Take(p->lock, SEM_IMMEDIATE_RETURN) != 0)
        return true;
    DosReleaseMutexSem(p->lock);
    return false;
}

// The unique_ptr deletes the whole Pending, not just its head. The lock is closed only if the
// caller has not done so and set it to 0.
void Diskette::FreeRecord(RequestHead *record)
{
    std::unique_ptr<Pending> p(AsPending(record));
    if (p->lock)
        DosCloseMutexSem(p->lock);
}

// Withdraws a mount that is still queued. True means it was removed; false with rc 0 means it is
// on no list, so it was completed or not queued at all. rc must be 0 on entry, as it is tested
// after each search.
bool Diskette::RemoveMountRequest(uint16_t mountId, uint16_t &rc)
{
    for (unsigned list = 0; list < DEVMGR_PRIORITIES; ++list) {
        if (Count(list) == 0)
            continue;
        for (;;) {
            bool removed = false, busy = false;
            WithList(list, [&](LL_LIST *l) {
                LL_STATUS st{};
                void *rec = nullptr;
                if (LLBegin(l, &rec, &st) != 0 || LLFindRecord(l, &mountId, sizeof mountId, &rec, &st) != 0)
                    return;
                Pending *p = AsPending(static_cast<RequestHead *>(rec));
                APIRET took = Take(p->lock, SEM_IMMEDIATE_RETURN);
                if (took == ERROR_TIMEOUT) {
                    busy = true;
                    return;
                }
                if (took != 0) {
                    rc = static_cast<uint16_t>(took);
                    return;
                }
                ClearVolInfo(p->head.info);
                LLDelRecord(l, &st);
                Adjust(list, -1);
                DosReleaseMutexSem(p->lock);
                FreeRecord(&p->head);
                removed = true;
            });
            if (busy) {
                // The monitor is working on this request and needs the list to remove it, so the
                // pause lies outside WithList. The search then starts over, as the request may be
                // gone by then.
                DosSleep(kDismountRetry);
                continue;
            }
            if (removed)
                return true;
            if (rc != 0)
                return false;
            break;
        }
    }
    return false;
}

uint16_t Diskette::Dismount(uint16_t mountId, MNT_VOLKEY *key, MNT_VOLINFO *info)
{
    uint16_t rc = 0;
    // A mount that is still waiting is withdrawn first. Its completion element is still owed, so
    // it is written here with the failed status.
    if (RemoveMountRequest(mountId, rc)) {
        if (APIRET sys = WriteCompletion(Completion(), {DEVMGR_DONE_FAILED, mountId, rc, rc}); sys != NO_ERROR) {
            KQZ_DM_REPORT(DEVMGR_RC_COMPLETION, kClassSystem, "DosWriteQueue", sys);
            if (rc != DEVMGR_RC_RELEASE)
                rc = DEVMGR_RC_COMPLETION;
        }
        return rc;
    }
    if (rc != 0)
        return rc;
    DriveHold d = Search(*key, SEM_INDEFINITE_WAIT, rc);
    if (rc != 0)
        return rc;
    if (!d || d->mounts == 0)
        return DEVMGR_RC_NOT_HELD;
    uint16_t state = MNT_VOLSTATE_NONE;
    if (Verify(*d.get(), *key, false) == 0) {
        // The state after this dismount, worked out before the count drops: with 1 mount the
        // diskette is left merely in the drive, with 2 it stays mounted for the other.
        state = d->mounts == 1 ? MNT_VOLSTATE_INDRIVE : MNT_VOLSTATE_MOUNTED;
        Fill(*d.get(), key, info, state);
    }
    // Counted down even if the diskette could not be verified, for instance because it was taken
    // out; otherwise the drive would stay closed to other diskettes.
    --d->mounts;
    rc = d.Release();
    if (IsError(rc) || state == MNT_VOLSTATE_NONE)
        ClearVolInfo(info);
    if (IsError(rc))
        KQZ_DM_REPORT(rc, kClassVolume, nullptr, 0);
    return rc;
}

// Asks the recorded drive first and then looks into the drives without a mount. A diskette that is
// in no drive is not an error: info is cleared and the code stays 0.
uint16_t Diskette::Query(MNT_VOLKEY *key, MNT_VOLINFO *info, uint32_t *found)
{
    uint16_t rc = 0;
    uint16_t state = MNT_VOLSTATE_NONE;
    {
        DriveHold d = Search(*key, SEM_INDEFINITE_WAIT, rc);
        if (rc != 0) {
            KQZ_DM_REPORT(rc, kClassSystem, nullptr, 0);
            return rc;
        }
        if (d) {
            uint16_t v = Verify(*d.get(), *key, false);
            // With DEVMGR_WARN_NO_SPACE the diskette is there, so info is filled with the sizes
            // last recorded and the warning is returned.
            if (v != DEVMGR_WARN_WRONG_VOLUME) {
                state = d->mounts > 0 ? MNT_VOLSTATE_MOUNTED : MNT_VOLSTATE_INDRIVE;
                Fill(*d.get(), key, info, state);
                rc = v;
            }
            if (uint16_t rel = d.Release(); rel != 0)
                rc = rel;
        }
    }
    if (state == MNT_VOLSTATE_NONE) {
        for (Drive &d : drives_) {
            // A busy drive is passed over here, so a query does not wait for it a second time.
            APIRET took = Take(d.lock, SEM_IMMEDIATE_RETURN);
            if (took == ERROR_TIMEOUT)
                continue;
            if (took != 0) {
                rc = static_cast<uint16_t>(took);
                break;
            }
            DriveHold hold(&d);
            if (d.mounts == 0 && Verify(d, *key, true) == 0) {
                state = MNT_VOLSTATE_INDRIVE;
                Fill(d, key, info, state);
                break;
            }
        }
    }
    if (IsError(rc) || state == MNT_VOLSTATE_NONE)
        ClearVolInfo(info);
    *found = 1;
    return rc;
}

} // namespace

KQZ_DEVMGR_ENTRIES(Diskette)
