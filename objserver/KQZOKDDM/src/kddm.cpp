/*
 * The optical-jukebox device manager: two-sided platters of the jukeboxes
 * that the KADL library drives (kqz/kadl.h).
 *
 * KADL lists the libraries once at start-up; a mount asks each library in
 * turn to mount the side of the key's label (first 11 characters) and
 * learns the drive that holds it, whose file system then gives the sizes.
 * A mount that may wait runs on a thread of its own and ends with its
 * completion element. Only keys with serial 0 are served: the jukebox knows
 * its volumes by label.
 *
 * The mount table (one entry per current mount) and the known-drive table
 * (drive names KADL has used) are searched, added to and removed from under
 * one lock, and DevMgrFree waits for every mount thread before the module
 * can be unloaded.
 */
#include "kqzdmlib.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/kadl.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace kqz::devmgr;

// Limits the mounts that can be recorded at once. Dismount accepts only a recorded mount, so this
// bounds what can be given back.
constexpr size_t kMountEntries = 200;
constexpr size_t kKnownDrives = 24;
// The answer of Online is allocated for this many records in advance; sides beyond it are left
// out.
constexpr size_t kOnlineRecords = 2544;
constexpr size_t kLabelCompare = 11;
constexpr uint16_t kEntryInUse = 2;
// Compared for equality, while an entry of the mount table counts as used with any nonzero value.
constexpr uint16_t kDriveKnown = 4;
// With the pause below, a drive that stays unreadable costs five tries and four pauses, so about
// four seconds.
constexpr int kDriveReadTries = 5;
constexpr ULONG kDriveReadPause = 1000; // ms
constexpr ULONG kMountStack = 64 * 1024;
constexpr uint16_t kInitDetail = 4;
constexpr uint32_t kQueryFlagsFull = 6; // the query's own flags: sizes too

// One entry per mount, not per volume: two mounts of the same label have two entries that differ
// in mountId.
struct MountEntry {
    uint16_t inUse = 0;
    uint16_t mountId = 0;
    std::string label; // of the key (size, label and serial are what is kept of it)
    uint32_t serial = 0;
    MNT_VOLINFO info{};
};

struct KnownDrive {
    uint16_t state = 0;
    std::string name;
};

// What one mount needs, copied by value into its thread. The key and info remain the caller's and
// must stay valid until the mount has ended.
struct MountRequest {
    MNT_VOLKEY *key = nullptr;
    MNT_VOLINFO *info = nullptr;
    uint16_t wait = 0;
    uint16_t priority = 0; // KADL's
    uint16_t mountId = 0;
};

// Cuts a label to the compared length, so "PLATTERNO12A" becomes "PLATTERNO12". strnlen keeps the
// read inside a field that has no terminating zero. Every label must pass through the same cut
// before it is compared.
std::string Label11(const char *label, size_t size)
{
    return std::string(label, strnlen(label, std::min(size, kLabelCompare)));
}

std::string KeyLabel(const MNT_VOLKEY &key)
{
    return Label11(key.szLabel, sizeof key.szLabel);
}

// Turns the scale round: 1 becomes 2, 3 becomes 0, and 2 or any other value becomes 1.
uint16_t KadlPriority(uint8_t priority)
{
    return priority == 1 ? 2 : priority == 3 ? 0 : 1;
}

// A platter list of one library, freed when it goes.
struct PlatterList {
    uint16_t count = 0;
    KADL_PLATTER *platters = nullptr;
    uint16_t rc = 0;
    // Each object asks the library anew, so the list is current but costs a KADL call. On failure
    // rc is set and Find returns null.
    explicit PlatterList(const KADL_LIBRARY &lib) { rc = KADLLISTVOLUMES(&lib, &count, &platters); }
    ~PlatterList()
    {
        if (platters)
            DosFreeMem(platters);
    }
    // A copy would free the same memory a second time.
    PlatterList(const PlatterList &) = delete;
    PlatterList &operator=(const PlatterList &) = delete;
    // The side of that label, side A first.
    const KADL_SIDE *Find(const std::string &label) const
    {
        for (uint16_t i = 0; rc == 0 && i < count; ++i)
            for (const KADL_SIDE &s : platters[i].side)
                if (Label11(s.achLabel, sizeof s.achLabel) == label)
                    return &s;
        return nullptr;
    }
};

// The libraries and the completion queue are set in Init and read without a lock by the mount
// threads. That holds because Free waits for those threads before it gives the libraries up.
class Jukebox {
public:
    ~Jukebox() { Free(); }
    uint16_t Init(const Init &init, DEVMGR_INIT_RESULT *result);
    uint16_t Mount(MNT_VOLKEY *key, uint32_t wait, uint8_t priority, uint16_t mountId, MNT_VOLINFO *info);
    uint16_t Dismount(uint16_t mountId, MNT_VOLKEY *key, MNT_VOLINFO *info);
    uint16_t Query(MNT_VOLKEY *key, uint32_t flags, MNT_VOLINFO *info, uint32_t *found);
    uint16_t Online(uint16_t *count, DEVMGR_ONLINEVOL **buffer);
    uint16_t Free();

private:
    struct Outcome {
        uint16_t status = 0, code1 = 0, code2 = 0;
    };
    static void MountThread(void *arg);
    Outcome MountSteps(const MountRequest &r, bool thread);
    void AddMountEntry(const MountRequest &r);
    void RemoveMountEntry(const std::string &label, uint16_t mountId);
    void SetMountEntryDrive(const std::string &label, const MNT_VOLINFO &info);
    bool HasMountEntry(const std::string &label);
    void AddKnownDrive(const std::string &name);
    int FindVolumeInDrives(const std::string &label, MNT_VOLINFO *info, uint32_t flags);
    bool VolumeInADL(const std::string &label);
    void ReapThreads(bool all);

    // Not recursive: AddMountEntry, RemoveMountEntry, SetMountEntryDrive, HasMountEntry,
    // AddKnownDrive and ReapThreads take it themselves and must be called without it. It is not
    // held during KADL calls or drive reads.
    std::mutex lock_; // the mount table, the known drives and the thread list
    std::array<MountEntry, kMountEntries> mounts_{};
    std::array<KnownDrive, kKnownDrives> drives_{};
    std::vector<TID> threads_;
    KADL_LIBRARY *libraries_ = nullptr;
    uint16_t libraryCount_ = 0;
    HQUEUE completion_ = 0;
};

// Allocated by Mount and deleted by the thread it was made for.
struct ThreadStart {
    Jukebox *self;
    MountRequest request;
};

uint16_t Jukebox::Init(const kqz::devmgr::Init &init, DEVMGR_INIT_RESULT *result)
{
    completion_ = init.completionQueue;
    uint16_t rc = KADLLISTLIBRARIES(&libraryCount_, &libraries_);
    result->usCode = rc;
    // A failed listing does not fail the start. The KADL code goes into the result, and with a
    // count of 0 every later mount is refused.
    if (rc != 0) {
        KQZ_DM_REPORT(DEVMGR_RC_NO_DRIVE, kClassVolume, "KADLLISTLIBRARIES", rc);
        libraryCount_ = 0;
        libraries_ = nullptr;
    }
    result->usDetail = kInitDetail;
    return 0;
}

// Clears ended threads from the list, or with all set waits until every listed one has ended.
void Jukebox::ReapThreads(bool all)
{
    std::vector<TID> keep;
    std::vector<TID> threads;
    {
        std::lock_guard lk(lock_);
        // The list is taken out so that the wait runs without the lock. Mount threads need the
        // lock to finish, and waiting for them while holding it would not end.
        threads.swap(threads_);
    }
    for (TID tid : threads) {
        // DosWaitThread writes to the id it is given, so it gets a copy.
        TID t = tid;
        if (DosWaitThread(&t, all ? DCWW_WAIT : DCWW_NOWAIT) == ERROR_THREAD_NOT_TERMINATED)
            keep.push_back(tid);
    }
    std::lock_guard lk(lock_);
    // Added to the list instead of replacing it, since a mount may have started a thread
    // meanwhile.
    threads_.insert(threads_.end(), keep.begin(), keep.end());
}

uint16_t Jukebox::Free()
{
    // Must come first, because MountSteps walks libraries_ on its thread. The pointer and count
    // are reset afterwards, so the later call from the destructor finds nothing to free.
    ReapThreads(true);
    if (libraries_)
        DosFreeMem(libraries_);
    libraries_ = nullptr;
    libraryCount_ = 0;
    return 0;
}

// Takes the first free entry; with none free nothing is recorded. The info is copied as it stands,
// without a drive yet; SetMountEntryDrive fills that in once the mount has worked.
void Jukebox::AddMountEntry(const MountRequest &r)
{
    std::lock_guard lk(lock_);
    for (MountEntry &e : mounts_)
        if (e.inUse == 0) {
            e = MountEntry{kEntryInUse, r.mountId, KeyLabel(*r.key), r.key->ulSerial, *r.info};
            return;
        }
}

// Needs label and mount id to match, so that other mounts of the same side keep their entries.
void Jukebox::RemoveMountEntry(const std::string &label, uint16_t mountId)
{
    std::lock_guard lk(lock_);
    for (MountEntry &e : mounts_)
        if (e.inUse && e.label == label && e.mountId == mountId) {
            e = MountEntry{};
            return;
        }
}

// Updates every entry with the label, because all mounts of one side share the drive it is in.
void Jukebox::SetMountEntryDrive(const std::string &label, const MNT_VOLINFO &info)
{
    std::lock_guard lk(lock_);
    for (MountEntry &e : mounts_)
        if (e.inUse && e.label == label)
            e.info = info;
}

bool Jukebox::HasMountEntry(const std::string &label)
{
    std::lock_guard lk(lock_);
    for (const MountEntry &e : mounts_)
        if (e.inUse && e.label == label)
            return true;
    return false;
}

// The first pass looks for the name over the whole table before the second takes a free slot,
// which keeps a name from being entered twice. No method takes a drive out again.
void Jukebox::AddKnownDrive(const std::string &name)
{
    std::lock_guard lk(lock_);
    for (const KnownDrive &d : drives_)
        if (d.state == kDriveKnown && d.name == name)
            return;
    for (KnownDrive &d : drives_)
        if (d.state != kDriveKnown) {
            d = KnownDrive{kDriveKnown, name};
            return;
        }
}

// Reads the known drives for the label. It returns 0 when found, with info filled; 1 when at least
// one drive could be read but none had it; 2 when none could be read; 3 when no drive is known
// yet. Dismount tells these cases apart.
int Jukebox::FindVolumeInDrives(const std::string &label, MNT_VOLINFO *info, uint32_t flags)
{
    // The names are copied so that the slow drive reads run without the lock, and because
    // SetMountEntryDrive below takes it again.
    std::vector<std::string> known;
    {
        std::lock_guard lk(lock_);
        for (const KnownDrive &d : drives_)
            if (d.state == kDriveKnown)
                known.push_back(d.name);
    }
    if (known.empty())
        return 3;
    bool anyRead = false;
    for (const std::string &name : known) {
        // The drive letter gives the number the reading functions expect: "F:" gives 6.
        const uint32_t drive = static_cast<uint32_t>(std::toupper(static_cast<unsigned char>(name[0])) - 'A' + 1);
        VolumeId id;
        if (QueryVolumeId(drive, id) != NO_ERROR)
            continue;
        anyRead = true;
        if (id.label.substr(0, kLabelCompare) != label)
            continue;
        // Starts from what info already holds, so fields not set here keep their values.
        VolInfo v = DecodeVolInfo(*info);
        v.location = name;
        v.state = MNT_VOLSTATE_INDRIVE;
        if (flags & DEVMGR_QUERY_SIZE) {
            Space space;
            if (QuerySpace(drive, space) == NO_ERROR) {
                v.capacity = space.capacity;
                v.free = space.free;
            }
        }
        EncodeVolInfo(v, info);
        if (flags & DEVMGR_QUERY_SIZE)
            SetMountEntryDrive(label, *info);
        return 0;
    }
    return anyRead ? 1 : 2;
}

// Lists one library after the other and stops at the first that has the label. Each list is freed
// before the next is fetched.
bool Jukebox::VolumeInADL(const std::string &label)
{
    for (uint16_t i = 0; i < libraryCount_; ++i) {
        PlatterList list(libraries_[i]);
        if (list.Find(label))
            return true;
    }
    return false;
}

// The whole mount, on the caller's thread or on one of its own. It fills info in every case; the
// entry stays in the mount table only if the mount succeeds. Writing the completion element is
// left to the caller.
Jukebox::Outcome Jukebox::MountSteps(const MountRequest &r, bool thread)
{
    const std::string label = KeyLabel(*r.key);
    // Recorded before KADL is asked, since the call may wait. Dismount finds the entry meanwhile
    // and can pass the mount id on to KADL.
    AddMountEntry(r);
    char drive[KADL_DRIVE_SIZE] = {};
    // The answer if there is no library to ask.
    uint16_t rc = KADL_RC_NOT_IN_LIBRARY;
    for (uint16_t i = 0; i < libraryCount_; ++i) {
        rc = KADLMOUNTVOLUME(&libraries_[i], label.c_str(), 0, r.priority, 1, r.wait, drive, r.mountId);
        // A cancelled mount must not be tried in the next library; after any other failure the
        // next one gets its turn.
        if (rc == 0 || rc == KADL_RC_CANCELLED)
            break;
    }
    VolInfo v = DecodeVolInfo(*r.info);
    Outcome out;
    if (rc == 0) {
        std::string name(drive, strnlen(drive, sizeof drive));
        // In upper case the subtraction of 'A' below is right, and the known-drive table sees one
        // spelling of each name.
        for (char &c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        v.location = name;
        v.state = MNT_VOLSTATE_MOUNTED;
        const uint32_t number = name.empty() ? 0 : static_cast<uint32_t>(name[0] - 'A' + 1);
        Space space;
        APIRET sys = ERROR_INVALID_DRIVE;
        for (int attempt = 0; attempt < kDriveReadTries; ++attempt) {
            if ((sys = QuerySpace(number, space)) == NO_ERROR)
                break;
            // No pause after the last try, as nothing follows it.
            if (attempt + 1 < kDriveReadTries)
                DosSleep(kDriveReadPause);
        }
        if (sys == NO_ERROR) {
            v.capacity = space.capacity;
            v.free = space.free;
            // Has to precede SetMountEntryDrive, which copies the finished info into the table.
            EncodeVolInfo(v, r.info);
            SetMountEntryDrive(label, *r.info);
            AddKnownDrive(name);
            return Outcome{DEVMGR_DONE_MOUNTED, 0, 0};
        }
        // KADL did mount the side, but its drive cannot be read. The mount is given back under its
        // id and the entry removed, so that a failed mount leaves nothing held.
        KADLDISMOUNTVOLUME(r.mountId);
        EncodeVolInfo(VolInfo{MNT_VOLSTATE_INDRIVE, {}, 0, 0, v.name, v.libraryWord}, r.info);
        RemoveMountEntry(label, r.mountId);
        KQZ_DM_REPORT(DEVMGR_RC_INVALID_DRIVE, kClassSystem, "DosQueryFSInfo", sys);
        return Outcome{DEVMGR_DONE_FAILED, DEVMGR_RC_INVALID_DRIVE, KADL_RC_UNREACHABLE};
    }
    if (rc == KADL_RC_NOT_IN_LIBRARY) {
        v.state = MNT_VOLSTATE_NONE;
        out = Outcome{DEVMGR_DONE_FAILED, DEVMGR_RC_NOT_IN_DRIVE, rc};
        KQZ_DM_REPORT(DEVMGR_RC_NOT_IN_DRIVE, kClassVolume, "KADLMOUNTVOLUME", rc);
    } else if (thread && (rc == KADL_RC_NO_DRIVE || rc == KADL_RC_CANCELLED)) {
        v.state = MNT_VOLSTATE_KNOWN;
        out = Outcome{DEVMGR_DONE_CANCELLED, 0, rc};
    } else if (rc == KADL_RC_UNREACHABLE) {
        v.state = MNT_VOLSTATE_KNOWN;
        out = Outcome{DEVMGR_DONE_FAILED, DEVMGR_RC_LIBRARY, rc};
        KQZ_DM_REPORT(DEVMGR_RC_LIBRARY, kClassVolume, "KADLMOUNTVOLUME", rc);
    } else {
        v.state = MNT_VOLSTATE_KNOWN;
        out = Outcome{DEVMGR_DONE_FAILED, DEVMGR_RC_NOT_IN_DRIVE, rc};
        KQZ_DM_REPORT(DEVMGR_RC_NOT_IN_DRIVE, kClassVolume, "KADLMOUNTVOLUME", rc);
    }
    // Common to all failures: no drive and no sizes, while the state set above tells whether the
    // library knows the volume.
    v.location.clear();
    v.capacity = v.free = 0;
    EncodeVolInfo(v, r.info);
    RemoveMountEntry(label, r.mountId);
    return out;
}

void Jukebox::MountThread(void *arg)
{
    // Takes over the start block, which is freed when the thread ends. The Jukebox behind self
    // outlives the thread, because Free waits for it.
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart *>(arg));
    const Outcome out = start->self->MountSteps(start->request, true);
    // Written after MountSteps has returned, so info and the mount table are final when the
    // element is read.
    if (APIRET sys =
            WriteCompletion(start->self->completion_, {out.status, start->request.mountId, out.code1, out.code2});
        sys != NO_ERROR)
        KQZ_DM_REPORT(DEVMGR_RC_COMPLETION, kClassSystem, "DosWriteQueue", sys);
}

uint16_t Jukebox::Mount(MNT_VOLKEY *key, uint32_t wait, uint8_t priority, uint16_t mountId, MNT_VOLINFO *info)
{
    if (libraryCount_ == 0) {
        KQZ_DM_REPORT(DEVMGR_RC_NOT_IN_DRIVE, kClassVolume, nullptr, 0);
        return DEVMGR_RC_NOT_IN_DRIVE;
    }
    if (key->ulSerial != 0) {
        KQZ_DM_REPORT(DEVMGR_RC_NOT_HELD, kClassVolume, nullptr, 0);
        return DEVMGR_RC_NOT_HELD;
    }
    info->usSize = MNT_VOLINFO_SIZE;
    // The wait value is reduced to 0 or 1 before the cast; 65536 cut straight to 16 bits would
    // turn into 0, no wait.
    const MountRequest request{key, info, static_cast<uint16_t>(wait ? 1 : 0), KadlPriority(priority), mountId};
    // Checked on the caller's thread, so an unknown label is refused at once, without a thread or
    // a completion element.
    if (!VolumeInADL(KeyLabel(*key))) {
        KQZ_DM_REPORT(DEVMGR_RC_NOT_HELD, kClassVolume, "KADLLISTVOLUMES", 0);
        return DEVMGR_RC_NOT_HELD;
    }
    if (wait != 0) {
        // Each waiting mount first clears away the threads that have ended, which keeps the list
        // short. It must precede the lock below, which ReapThreads takes itself.
        ReapThreads(false);
        auto start = std::make_unique<ThreadStart>(ThreadStart{this, request});
        TID tid = 0;
        // Held until the id is in the list. The new thread needs this lock for its first step, so
        // it cannot get past that unrecorded, and ReapThreads cannot miss it.
        std::lock_guard lk(lock_);
        if (APIRET sys = DosCreateThread(&tid, &MountThread, start.get(), 0, kMountStack); sys != NO_ERROR) {
            KQZ_DM_REPORT(DEVMGR_RC_THREAD, kClassSystem, "DosCreateThread", sys);
            return DEVMGR_RC_THREAD;
        }
        // Only after a successful start does the block belong to the thread; on failure the
        // unique_ptr frees it.
        start.release();
        threads_.push_back(tid);
        return 0;
    }
    const Outcome out = MountSteps(request, false);
    if (out.status != DEVMGR_DONE_MOUNTED)
        return DEVMGR_RC_NOT_IN_DRIVE;
    if (APIRET sys = WriteCompletion(completion_, {out.status, mountId, 0, 0}); sys != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_COMPLETION, kClassSystem, "DosWriteQueue", sys);
        return DEVMGR_RC_COMPLETION;
    }
    return 0;
}

uint16_t Jukebox::Dismount(uint16_t mountId, MNT_VOLKEY *key, MNT_VOLINFO *info)
{
    ClearVolInfo(info);
    info->usSize = MNT_VOLINFO_SIZE;
    const std::string label = KeyLabel(*key);
    bool held = key->ulSerial == 0;
    // The lock covers the search alone, since FindVolumeInDrives below takes it again.
    if (held) {
        std::lock_guard lk(lock_);
        held = std::any_of(mounts_.begin(), mounts_.end(),
                           [&](const MountEntry &e) { return e.inUse && e.label == label && e.mountId == mountId; });
    }
    if (!held) {
        KQZ_DM_REPORT(DEVMGR_RC_NOT_HELD, kClassVolume, nullptr, 0);
        return DEVMGR_RC_NOT_HELD;
    }
    // Looked up before KADL is told, because the side may leave its drive afterwards.
    const int where = FindVolumeInDrives(label, info, kQueryFlagsFull);
    uint16_t state = where == 0 ? MNT_VOLSTATE_INDRIVE : where == 1 ? MNT_VOLSTATE_KNOWN : MNT_VOLSTATE_NONE;
    if (uint16_t rc = KADLDISMOUNTVOLUME(mountId); rc != 0) {
        uint16_t code = rc == KADL_RC_UNREACHABLE ? DEVMGR_RC_LIBRARY : DEVMGR_RC_NOT_HELD;
        KQZ_DM_REPORT(code, kClassVolume, "KADLDISMOUNTVOLUME", rc);
        // The entry is kept when KADL refuses, so the dismount can be repeated.
        return code;
    }
    RemoveMountEntry(label, mountId);
    // Other mounts of the side raise the state by one step. If mounts 7 and 8 hold a side that is
    // in a drive, dismounting 7 leaves it MOUNTED; dismounting 8 then leaves it INDRIVE.
    if ((state == MNT_VOLSTATE_INDRIVE || state == MNT_VOLSTATE_NONE) && HasMountEntry(label))
        state = state == MNT_VOLSTATE_INDRIVE ? MNT_VOLSTATE_MOUNTED : MNT_VOLSTATE_INDRIVE;
    info->usState = state;
    return 0;
}

// Answers from the first library that lists the label. An unknown label, or a key with a serial,
// is no error: found stays 0 and the code is 0.
uint16_t Jukebox::Query(MNT_VOLKEY *key, uint32_t flags, MNT_VOLINFO *info, uint32_t *found)
{
    ClearVolInfo(info);
    info->usSize = MNT_VOLINFO_SIZE;
    *found = 0;
    if (key->ulSerial != 0)
        return 0;
    const std::string label = KeyLabel(*key);
    for (uint16_t i = 0; i < libraryCount_; ++i) {
        PlatterList list(libraries_[i]);
        const KADL_SIDE *side = list.Find(label);
        if (!side)
            continue;
        uint16_t state = MNT_VOLSTATE_KNOWN;
        // The drives are read only once a library has the label. Being in no known drive leaves
        // the state at KNOWN.
        if (FindVolumeInDrives(label, info, flags) == 0)
            state = HasMountEntry(label) ? MNT_VOLSTATE_MOUNTED : MNT_VOLSTATE_INDRIVE;
        info->usState = state;
        *found = side->sState == KADL_SIDE_UNAVAILABLE ? 0 : 1;
        return 0;
    }
    return 0;
}

// Builds one record for each side that is not blank. The buffer comes from DosAllocMem and passes
// to the caller; it is null whenever the count is 0.
uint16_t Jukebox::Online(uint16_t *count, DEVMGR_ONLINEVOL **buffer)
{
    *count = 0;
    *buffer = nullptr;
    void *mem = nullptr;
    if (DosAllocMem(&mem, kOnlineRecords * sizeof(DEVMGR_ONLINEVOL), PAG_READ | PAG_WRITE | PAG_COMMIT) != NO_ERROR)
        return 0;
    auto *records = static_cast<DEVMGR_ONLINEVOL *>(mem);
    // The labels in the known drives now.
    std::vector<std::string> inDrives;
    {
        std::vector<std::string> names;
        {
            std::lock_guard lk(lock_);
            for (const KnownDrive &d : drives_)
                if (d.state == kDriveKnown)
                    names.push_back(d.name);
        }
        for (const std::string &name : names) {
            VolumeId id;
            // The drives are read once here instead of once per side. The names are already in
            // upper case, as MountSteps stores them that way.
            if (QueryVolumeId(static_cast<uint32_t>(name[0] - 'A' + 1), id) == NO_ERROR)
                inDrives.push_back(id.label.substr(0, kLabelCompare));
        }
    }
    uint16_t n = 0;
    for (uint16_t i = 0; i < libraryCount_; ++i) {
        PlatterList list(libraries_[i]);
        for (uint16_t p = 0; list.rc == 0 && p < list.count; ++p)
            for (const KADL_SIDE &s : list.platters[p].side) {
                if (s.sState == KADL_SIDE_BLANK || n >= kOnlineRecords)
                    continue;
                const std::string label = Label11(s.achLabel, sizeof s.achLabel);
                const bool inDrive = std::find(inDrives.begin(), inDrives.end(), label) != inDrives.end();
                const bool mounted = HasMountEntry(label);
                // In a known drive and in the mount table gives MOUNTED, one of the two gives
                // INDRIVE, neither gives KNOWN.
                const uint16_t state = inDrive && mounted   ? MNT_VOLSTATE_MOUNTED
                                       : inDrive || mounted ? MNT_VOLSTATE_INDRIVE
                                                            : MNT_VOLSTATE_KNOWN;
                EncodeOnlineVol(label, s.ulSerial, state, &records[n++]);
            }
    }
    *count = n;
    if (n == 0)
        DosFreeMem(records);
    else
        *buffer = records;
    return 0;
}

// The single manager of the module. No lock guards the pointer, so DevMgrInit and DevMgrFree must
// not run beside another entry.
std::unique_ptr<Jukebox> g;

} // namespace

extern "C" {

uint16_t DevMgrInit(DEVMGR_INIT *pInit, DEVMGR_INIT_RESULT *pResult)
{
    // Starting again drops an earlier manager first, and its destructor waits for the mount
    // threads still running.
    g.reset();
    if (!pInit || !pResult)
        return DEVMGR_RC_SYSTEM;
    g = std::make_unique<Jukebox>();
    return g->Init(DecodeInit(*pInit), pResult);
}

uint16_t DevMgrMountVolume(MNT_VOLKEY *pKey, uint32_t ulWait, uint8_t bPriority, uint16_t usMountId, MNT_VOLINFO *pInfo)
{
    if (!g || !pKey || !pInfo)
        return DEVMGR_RC_SYSTEM;
    return g->Mount(pKey, ulWait, bPriority, usMountId, pInfo);
}

uint16_t DevMgrDismountVolume(uint16_t usMountId, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo)
{
    if (!g || !pKey || !pInfo)
        return DEVMGR_RC_SYSTEM;
    return g->Dismount(usMountId, pKey, pInfo);
}

uint16_t DevMgrQueryVolume(MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint32_t *pulFound)
{
    if (!g || !pKey || !pInfo || !pulFound)
        return DEVMGR_RC_SYSTEM;
    return g->Query(pKey, kQueryFlagsFull, pInfo, pulFound);
}

uint16_t DevMgrFastQueryVolume(MNT_VOLKEY *pKey, uint32_t ulFlags, MNT_VOLINFO *pInfo, uint32_t *pulFound)
{
    if (!g || !pKey || !pInfo || !pulFound)
        return DEVMGR_RC_SYSTEM;
    return g->Query(pKey, ulFlags, pInfo, pulFound);
}

uint16_t DevMgrQueryOnlineVolumes(uint16_t *pusCount, DEVMGR_ONLINEVOL **ppBuffer)
{
    if (!g || !pusCount || !ppBuffer)
        return DEVMGR_RC_SYSTEM;
    return g->Online(pusCount, ppBuffer);
}

uint16_t DevMgrFree(void)
{
    // Without a manager this returns 0, so it may be called twice or before DevMgrInit.
    uint16_t rc = g ? g->Free() : 0;
    g.reset();
    return rc;
}

} // extern "C"
