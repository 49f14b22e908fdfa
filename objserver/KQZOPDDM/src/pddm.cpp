/*
 * The optical-library device manager: the platters of a library that its
 * file system shows under one or more drive letters, one directory per
 * platter label with the .VOL_INFO and .LIB_INFO attributes.
 *
 * Opening the probe file in a platter's directory makes the library load
 * the platter; the probe stays open for as long as the volume is mounted.
 * Mounts that may wait go through the priority lists and the monitor, which
 * retries a busy library every five seconds; a request that a thread works
 * on carries the in-process flag, and a dismount that claims a request sets
 * its skip flag so that the monitor passes over it.
 *
 * Lists beside the four priority lists: the in-progress list (immediate
 * mounts in the caller's thread) and the mounted list (each request there
 * holds its probe open).
 */
#include "kqzdmentries.h"
#include "kqzdmqueue.h"

#include "kqz/bytes.h"
#include "kqz/dos_optical.h"
#include "kqz/dos_proc.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using namespace kqz::devmgr;

// Base name that Init extends through OwnQueueName before it creates this manager's own queue.
constexpr const char *kQueueBase = "\\QUEUES\\DEVMGR\\KQZRM_PRDM";
// List numbers 0 to 3 are the priority lists, so the mounted list is 4 and the in-progress list 5.
// Init creates kInProgress + 1, that is 6 lists; a new list number needs that count raised with
// it.
constexpr unsigned kMounted = DEVMGR_PRIORITIES;
constexpr unsigned kInProgress = DEVMGR_PRIORITIES + 1;
constexpr uint32_t kStatusBufferSize = 28; // the size query's status record
constexpr uint32_t kAttributeBufferSize = 5000;
constexpr ULONG kBusyRetry = 5000;  // ms
constexpr ULONG kClaimRetry = 1000; // ms between dismount searches
// Fits the longest location: "E:" is 2 characters, the backslash 1, a full label 32 and the NUL 1,
// which makes 36. The field has the same size as the location in MNT_VOLINFO.
constexpr size_t kPathSize = 37;

// FEA list entry offsets, as the library's file system answers.
constexpr size_t kListHead = 4;
// Offsets are counted from the start of an entry, and the next-entry field is a distance from
// there too, not from the start of the list. A distance of 0 marks the last entry.
constexpr size_t kEntryNext = 0;
constexpr size_t kEntryNameLength = 5;
constexpr size_t kEntryValueLength = 6;
constexpr size_t kEntryName = 8;

// One drive letter under which a library is reached. The two atomics are updated by whichever
// thread queries the library, while drive and name stay as Init set them.
struct LibraryEntry {
    uint16_t drive = 0;
    std::string name; // "E:"
    std::atomic<uint32_t> bufferSize{0};
    std::atomic<uint32_t> answered{0};
};

// One mount from its arrival to its dismount. The list that holds a request owns it; moving it
// between lists hands over the same object, so the open probe travels with it. The head points at
// the caller's key and information block, and the monitor reads and fills these later, so both
// must stay valid until the completion element is written.
struct Request {
    RequestHead head;
    uint16_t library = 0;
    char label[MNT_LABEL_SIZE] = {};
    uint32_t serial = 0;
    char path[kPathSize] = {};
    // The three flags are atomic because the thread that mounts and the thread that dismounts test
    // and set them on the same request.
    std::atomic<uint32_t> inProcess{0};
    std::atomic<uint32_t> dismountRequested{0};
    std::atomic<uint32_t> skip{0};
    // 0 means that no probe is open; CloseProbe relies on this.
    HFILE probe = 0;
    uint16_t state = 0;
    uint32_t librarySerial = 0;
    char name[MNT_NAME_SIZE] = {};
    uint32_t libraryWord = 0;
    double capacity = 0; // bytes, never cut at 32 bits
    double free = 0;
};
// The lists hand out RequestHead pointers that AsRequest casts back to Request. That cast is valid
// only while head is the first member of a standard-layout type, so a virtual function or a base
// class with data would break it.
static_assert(std::is_standard_layout_v<Request> && offsetof(Request, head) == 0);

Request *AsRequest(RequestHead *head)
{
    return reinterpret_cast<Request *>(head);
}

// Resets the volume part from the key and leaves the head and the three flags alone. The label is
// copied at its full 33 bytes and then terminated by force, so a key without a NUL is cut to 32
// characters.
void InitVolumeRecord(Request &r, const MNT_VOLKEY &key)
{
    r.library = 0;
    std::memcpy(r.label, key.szLabel, sizeof r.label);
    r.label[sizeof r.label - 1] = '\0';
    r.serial = key.ulSerial;
    r.path[0] = '\0';
    r.probe = 0;
    r.state = MNT_VOLSTATE_NONE;
    r.librarySerial = 0;
    r.name[0] = '\0';
    r.libraryWord = 0;
    r.capacity = r.free = 0;
}

bool Missing(APIRET rc)
{
    return rc == ERROR_PATH_NOT_FOUND || rc == ERROR_FILE_NOT_FOUND;
}

class OpticalLibrary final : public MountRequestQueue {
public:
    uint16_t Init(const kqz::devmgr::Init &init, DEVMGR_INIT_RESULT *result);
    uint16_t Mount(MNT_VOLKEY *key, uint32_t wait, uint8_t priority, uint16_t mountId, MNT_VOLINFO *info);
    uint16_t Dismount(uint16_t mountId, MNT_VOLKEY *key, MNT_VOLINFO *info);
    uint16_t Query(MNT_VOLKEY *key, MNT_VOLINFO *info, uint32_t *found);
    uint16_t Free();

protected:
    void HandleWakeUp() override;
    // A request counts as in use while a thread works on it and also from the moment a dismount
    // has claimed it.
    bool InUse(RequestHead *record) override
    {
        Request *r = AsRequest(record);
        return r->inProcess || r->dismountRequested;
    }
    // Takes ownership of the record. Closing the probe here means that dropping a request from any
    // list also gives up its hold on the platter, whether or not the caller closed the probe
    // first.
    void FreeRecord(RequestHead *record) override
    {
        std::unique_ptr<Request> r(AsRequest(record));
        CloseProbe(*r);
    }
    bool AgingStopsOnFailure() const override { return true; }

private:
    uint16_t QueryVolumeInfo(unsigned index, const MNT_VOLKEY &key, Request &vol);
    void FillCompleteVolumeData(Request &vol, MNT_VOLINFO *info, MNT_VOLKEY *key);
    APIRET DoProcessMount(Request &r);
    uint16_t WriteFinalResult(uint16_t mountId, uint16_t status, uint16_t code2, uint16_t code1);
    uint16_t AppendRequest(Request *r, unsigned list, bool inProgress);
    uint16_t DeleteRequest(unsigned list, uint16_t mountId);
    uint16_t MoveRequestNode(uint16_t mountId, unsigned from, unsigned to);
    Request *FindMountID(unsigned list, uint16_t mountId, const MNT_VOLKEY &key, uint16_t &rc);
    static uint16_t CloseProbe(Request &r);

    std::vector<std::unique_ptr<LibraryEntry>> libraries_;
};

// Fills the library table before the monitor starts, and no later step changes it until Free, so
// threads can index it without a guard. Each step after that runs only if the ones before it
// succeeded, and FinishInit gets the first code that failed.
uint16_t OpticalLibrary::Init(const kqz::devmgr::Init &init, DEVMGR_INIT_RESULT *result)
{
    uint16_t rc = CreateEvent() != 0 ? DEVMGR_RC_RELEASE : 0;
    const AgingParameter aging = ParseAgingOptical(init.parameters);
    SetAgingInterval(aging.interval);
    for (uint32_t drive : DrivesOf(init.drives)) {
        auto e = std::make_unique<LibraryEntry>();
        e->drive = static_cast<uint16_t>(drive);
        e->name = DriveName(drive);
        libraries_.push_back(std::move(e));
    }
    if (rc == 0)
        rc = CreateOwnQueue(OwnQueueName(kQueueBase));
    if (rc == 0 && StartMonitor() != 0)
        rc = DEVMGR_RC_SYSTEM;
    if (rc == 0)
        rc = CreateLists(kInProgress + 1);
    return FinishInit(rc, aging, init, result);
}

uint16_t OpticalLibrary::Free()
{
    // Shutdown comes before the table is cleared, because mounts look up their library in it.
    uint16_t rc = Shutdown(kExitFree);
    libraries_.clear();
    if (rc != 0)
        KQZ_DM_REPORT(rc, kClassOwn, nullptr, 0);
    return rc;
}

// Looks for the platter in one library, or in all of them when index is not a valid position;
// callers pass libraries_.size() for that. The search stops at the first match, so of two
// libraries with the same label the lower drive in the table wins. A return of 0 does not mean
// found: a platter that no library has also gives 0, with state MNT_VOLSTATE_NONE, so callers must
// test the state as well.
uint16_t OpticalLibrary::QueryVolumeInfo(unsigned index, const MNT_VOLKEY &key, Request &vol)
{
    const VolKey k = DecodeVolKey(key);
    size_t first = 0, last = libraries_.size();
    if (index < libraries_.size()) {
        first = index;
        last = index + 1;
    }
    APIRET lastCode = NO_ERROR;
    bool found = false;
    kqz::optical::VolInfo v;
    for (size_t i = first; i < last && !found; ++i) {
        LibraryEntry &e = *libraries_[i];
        const std::string path = e.name + "\\" + k.label;
        APIRET pending = NO_ERROR;
        // Until a library has answered once, a size query goes ahead of the attribute query. A
        // missing directory does not count as an answer, so the next search repeats the size
        // query; after the first success it is skipped for good.
        if (!e.answered) {
            e.bufferSize = kStatusBufferSize;
            FILESTATUS4 fs{};
            lastCode = DosQueryPathInfo(path.c_str(), FIL_QUERYEASIZE, &fs, sizeof fs);
            if (lastCode == NO_ERROR) {
                e.bufferSize = kAttributeBufferSize;
                e.answered = 1;
            } else if (Missing(lastCode)) {
                continue;
            } else {
                pending = lastCode;
            }
        }
        if (!e.answered || pending != NO_ERROR)
            continue;
        std::vector<uint8_t> buffer(e.bufferSize.load());
        // The list starts with its own length. On the way in this tells the file system how much
        // room there is; on return the same word holds the length of the list, which is read back
        // below and capped at the buffer size.
        kqz::bytes::PutLe32(buffer.data(), static_cast<uint32_t>(buffer.size()));
        EAOP2 op{nullptr, buffer.data(), 0};
        lastCode = DosQueryPathInfo(path.c_str(), FIL_QUERYEASFROMLIST, &op, sizeof op);
        if (lastCode != NO_ERROR)
            continue;
        // The two attributes among the first two entries, in either order.
        const uint8_t *lib = nullptr, *vol32 = nullptr;
        size_t volLength = 0;
        const size_t total = std::min<size_t>(kqz::bytes::GetLe32(buffer.data()), buffer.size());
        // The condition makes sure the 8 fixed bytes of an entry lie inside the list before they
        // are read. The name is followed by a NUL that its length does not count: an entry at 4
        // with a 9-character name has its value at 4 + 8 + 9 + 1 = 22. An entry whose value would
        // pass the end stops the walk.
        for (size_t at = kListHead, n = 0; n < 2 && at + kEntryName <= total; ++n) {
            const size_t nameLength = buffer[at + kEntryNameLength];
            const size_t valueLength = kqz::bytes::GetLe16(&buffer[at + kEntryValueLength]);
            const size_t value = at + kEntryName + nameLength + 1;
            if (value + valueLength > total)
                break;
            const std::string name(reinterpret_cast<const char *>(&buffer[at + kEntryName]), nameLength);
            if (name == OPTICAL_LIB_INFO)
                lib = &buffer[value];
            else if (name == OPTICAL_VOL_INFO) {
                vol32 = &buffer[value];
                volLength = valueLength;
            }
            const uint32_t next = kqz::bytes::GetLe32(&buffer[at + kEntryNext]);
            if (next == 0)
                break;
            at += next;
        }
        if (!lib || !vol32 || !kqz::optical::DecodeVolInfo(vol32, volLength, v)) {
            KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassVolume, "DosQueryPathInfo", 0);
            continue;
        }
        // Serial 0 in the key accepts any platter with the label. With another serial, a platter
        // that differs is reported and the search goes on, since the next library may hold the
        // right one.
        if (k.serial != 0 && k.serial != v.serial) {
            ReportWrongVolume(k.label.c_str(), __FILE__, __LINE__);
            continue;
        }
        found = true;
        vol.library = static_cast<uint16_t>(i);
        std::snprintf(vol.path, sizeof vol.path, "%s", path.c_str());
    }
    if (found) {
        vol.state = v.first > 0 ? MNT_VOLSTATE_KNOWN : v.second > 0 ? MNT_VOLSTATE_MOUNTED : MNT_VOLSTATE_INDRIVE;
        vol.librarySerial = v.serial;
        vol.libraryWord = v.libraryWord;
        vol.capacity = static_cast<double>(v.capacity);
        vol.free = static_cast<double>(v.free);
        if (v.name.size() < MNT_NAME_SIZE)
            std::snprintf(vol.name, sizeof vol.name, "%s", v.name.c_str());
        return 0;
    }
    vol.state = MNT_VOLSTATE_NONE;
    vol.capacity = vol.free = 0;
    vol.path[0] = '\0';
    // The code tested is that of the last library call made. A platter rejected for its serial
    // leaves NO_ERROR here and so counts as absent, not as a failure.
    if (lastCode == NO_ERROR || Missing(lastCode))
        return 0;
    KQZ_DM_REPORT(DEVMGR_RC_LIBRARY,
                  lastCode == ERROR_INVALID_DRIVE || lastCode == ERROR_NOT_SUPPORTED ? kClassVolume : kClassSystem,
                  "DosQueryPathInfo", lastCode);
    return DEVMGR_RC_LIBRARY;
}

// Copies what QueryVolumeInfo left in vol to the caller's blocks. In state NONE the information is
// cleared and the key stays untouched. A key with serial 0 makes the request adopt the library's
// serial, so later lookups built from the request ask for exactly this platter.
void OpticalLibrary::FillCompleteVolumeData(Request &vol, MNT_VOLINFO *info, MNT_VOLKEY *key)
{
    if (vol.state == MNT_VOLSTATE_NONE) {
        ClearVolInfo(info);
        return;
    }
    if (key->ulSerial == 0)
        vol.serial = vol.librarySerial;
    FillFound(key, vol.librarySerial, VolInfo{vol.state, vol.path, vol.capacity, vol.free, vol.name, vol.libraryWord},
              info);
}

uint16_t OpticalLibrary::CloseProbe(Request &r)
{
    if (!r.probe)
        return 0;
    APIRET rc = DosClose(r.probe);
    // Cleared before the result is checked, so a failed close is not tried again and a second call
    // does nothing. Callers may therefore close the probe and then delete the request.
    r.probe = 0;
    if (rc != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosClose", rc);
        return DEVMGR_RC_SYSTEM;
    }
    return 0;
}

// Opens the probe and keeps its handle in the request. The result is a system code reduced for the
// callers: either "missing" code becomes ERROR_PATH_NOT_FOUND, and the busy codes become
// ERROR_BUSY_DRIVE. Anything else is reported and returned as it came.
APIRET OpticalLibrary::DoProcessMount(Request &r)
{
    const std::string probe = std::string(r.path) + "\\" + OPTICAL_PROBE_FILE;
    ULONG action = 0;
    HFILE h = 0;
    APIRET rc =
        DosOpen(probe.c_str(), &h, &action, 0, FILE_HIDDEN, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_OPEN_IF_EXISTS,
                OPEN_ACCESS_READONLY | OPEN_SHARE_DENYWRITE, nullptr);
    if (rc == NO_ERROR) {
        r.probe = h;
        r.state = MNT_VOLSTATE_MOUNTED;
        // Free space of 0 may just mean that the library had no figure before the platter was
        // loaded, so it is asked again with the request's own label and serial. A failure here is
        // only reported; the mount still stands.
        if (r.free == 0) {
            MNT_VOLKEY key{};
            EncodeVolKey({r.label, r.serial, 0}, &key);
            if (QueryVolumeInfo(libraries_.size(), key, r) != 0)
                KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassOwn, "ADLQueryVolumeInfo", 0);
        }
        return 0;
    }
    if (Missing(rc)) {
        r.state = MNT_VOLSTATE_NONE;
        return ERROR_PATH_NOT_FOUND;
    }
    if (rc == 99 || rc == ERROR_BUSY_DRIVE || rc == ERROR_PATH_BUSY)
        return ERROR_BUSY_DRIVE;
    KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosOpen", rc);
    return rc;
}

// Code 2 comes before code 1 in the parameters, the reverse of the record. If DosOpen fails with
// 5, the monitor passes status 2, code2 5 and code1 9750, and the element's code word becomes
// 0x00052616.
uint16_t OpticalLibrary::WriteFinalResult(uint16_t mountId, uint16_t status, uint16_t code2, uint16_t code1)
{
    if (APIRET sys = WriteCompletion(Completion(), {status, mountId, code1, code2}); sys != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_COMPLETION, kClassSystem, "DosWriteQueue", sys);
        return DEVMGR_RC_COMPLETION;
    }
    return 0;
}

uint16_t OpticalLibrary::AppendRequest(Request *r, unsigned list, bool inProgress)
{
    // Set before the request is on the list, so a dismount can never find it there unmarked.
    if (inProgress)
        r->inProcess = 1;
    return Append(list, &r->head);
}

uint16_t OpticalLibrary::DeleteRequest(unsigned list, uint16_t mountId)
{
    RequestHead *rec = Remove(list, mountId);
    if (!rec)
        return DEVMGR_RC_RELEASE;
    FreeRecord(rec);
    return 0;
}

uint16_t OpticalLibrary::MoveRequestNode(uint16_t mountId, unsigned from, unsigned to)
{
    RequestHead *rec = Remove(from, mountId);
    if (!rec)
        return DEVMGR_RC_SYSTEM;
    // Cleared while the request is on neither list. A dismount then first meets it on the new
    // list, ready to be claimed. If the append fails, the request is freed and its probe closed
    // with it.
    AsRequest(rec)->inProcess = 0;
    if (Append(to, rec) != 0) {
        FreeRecord(rec);
        return DEVMGR_RC_SYSTEM;
    }
    return 0;
}

// With wait set, the request is queued and the monitor finishes it. Otherwise the mount is done
// here in the caller's thread, and a failure is told by the return code alone, without a
// completion element.
uint16_t OpticalLibrary::Mount(MNT_VOLKEY *key, uint32_t wait, uint8_t priority, uint16_t mountId, MNT_VOLINFO *info)
{
    auto r = std::make_unique<Request>();
    r->head = RequestHead{mountId, key, info, {}};
    Stamp(&r->head);
    InitVolumeRecord(*r, *key);
    if (wait != 0) {
        const EnqueueResult result = Enqueue(&r.release()->head, priority);
        if (result.listRc != 0)
            return result.listRc == LL_RC_NO_NODE_MEMORY ? DEVMGR_RC_NO_MEMORY : DEVMGR_RC_SYSTEM;
        return result.writeRc != NO_ERROR ? DEVMGR_RC_RELEASE : 0;
    }
    // The raw pointer stays usable after release() because the in-progress list now owns the
    // object. It must not be used once the request has been deleted or moved below, since a
    // dismount may then free it; that is why the information block is filled first.
    Request *req = r.get();
    if (AppendRequest(r.release(), kInProgress, true) != 0) {
        FreeRecord(&req->head);
        return DEVMGR_RC_SYSTEM;
    }
    uint16_t rc = 0;
    APIRET last = NO_ERROR;
    if (QueryVolumeInfo(libraries_.size(), *key, *req) != 0 || req->state == MNT_VOLSTATE_NONE)
        rc = DEVMGR_RC_NOT_MOUNTED;
    else if ((last = DoProcessMount(*req)) != NO_ERROR)
        rc = DEVMGR_RC_NOT_MOUNTED;
    FillCompleteVolumeData(*req, info, key);
    const bool cancelled = req->dismountRequested != 0;
    if (cancelled || rc != 0) {
        CloseProbe(*req);
        DeleteRequest(kInProgress, mountId);
    } else {
        MoveRequestNode(mountId, kInProgress, kMounted);
    }
    if (rc != 0)
        return rc;
    WriteFinalResult(mountId, cancelled ? DEVMGR_DONE_CANCELLED : DEVMGR_DONE_MOUNTED, static_cast<uint16_t>(last), 0);
    return 0;
}

// Handles one request per wake-up. The outcome is either final, with a completion element and the
// request deleted or moved to the mounted list, or open, in which case the request stays in its
// list and the monitor wakes itself to try again.
void OpticalLibrary::HandleWakeUp()
{
    Picked picked = Pick([](RequestHead *rec) {
        Request *r = AsRequest(rec);
        if (r->skip)
            return false;
        // Marked inside the Pick callback, as part of the choice, so a dismount that comes later
        // sees the request as taken and waits.
        r->inProcess = 1;
        return true;
    });
    if (!picked.record)
        return;
    Request &r = *AsRequest(picked.record);
    // Copied because the request may be deleted before the completion element and the move need
    // the id.
    const uint16_t mountId = r.head.mountId;
    uint16_t status = 0, code = 0;
    APIRET last = NO_ERROR;
    bool done = true, busy = false;
    if (QueryVolumeInfo(libraries_.size(), *r.head.key, r) != 0) {
        status = DEVMGR_DONE_FAILED;
        code = DEVMGR_RC_NOT_MOUNTED;
        KQZ_DM_REPORT(code, kClassOwn, "ADLQueryVolumeInfo", 0);
    } else if (r.state == MNT_VOLSTATE_NONE) {
        status = DEVMGR_DONE_OPERATOR; // in no library: the operator brings it
    } else {
        last = DoProcessMount(r);
        if (last == NO_ERROR) {
            // Busy and "path not found" are both retried: the query has just seen the platter, so
            // a path missing now is not taken as final. Only the busy case pauses before the next
            // try.
            status = DEVMGR_DONE_MOUNTED;
        } else if (last == ERROR_BUSY_DRIVE || last == ERROR_PATH_NOT_FOUND) {
            done = false;
            busy = last == ERROR_BUSY_DRIVE;
        } else {
            status = DEVMGR_DONE_FAILED;
            code = DEVMGR_RC_SYSTEM;
        }
    }
    FillCompleteVolumeData(r, r.head.info, r.head.key);
    bool deleted = false;
    if (IsError(code) || status == DEVMGR_DONE_FAILED || status == DEVMGR_DONE_OPERATOR) {
        CloseProbe(r);
        DeleteRequest(picked.list, mountId);
        deleted = true;
    }
    if (done) {
        WriteFinalResult(mountId, status, static_cast<uint16_t>(last), code);
        if (!deleted)
            MoveRequestNode(mountId, picked.list, kMounted);
        UpdateMountRequests();
        return;
    }
    // From here on a dismount may claim and free the request, so r must not be touched again. The
    // pause comes after this, which leaves the dismount its chance while the library is busy.
    r.inProcess = 0;
    if (APIRET rc = WakeUp(); rc != NO_ERROR)
        KQZ_DM_REPORT(rc == ERROR_QUE_NO_MEMORY ? DEVMGR_RC_NO_MEMORY : DEVMGR_RC_SYSTEM, kClassSystem, "DosWriteQueue",
                      rc);
    if (busy)
        Pause(kBusyRetry);
}

// Claims a request for a dismount. While a thread works on it, the search is repeated every second
// until the request is free or has left the list. A null result with rc unchanged means it is not
// in this list; with rc set, the mount id exists under another label. rc is written only in that
// case, so the caller must start it at 0.
Request *OpticalLibrary::FindMountID(unsigned list, uint16_t mountId, const MNT_VOLKEY &key, uint16_t &rc)
{
    Request *result = nullptr;
    for (;;) {
        bool inProcess = false;
        WithList(list, [&](LL_LIST *l) {
            LL_STATUS st{};
            void *rec = nullptr;
            if (LLBegin(l, &rec, &st) != 0 || LLFindRecord(l, &mountId, sizeof mountId, &rec, &st) != 0)
                return;
            Request *r = AsRequest(static_cast<RequestHead *>(rec));
            if (std::strncmp(r->label, key.szLabel, MNT_LABEL_SIZE) != 0) {
                rc = DEVMGR_RC_NOT_HELD;
                return;
            }
            if (r->inProcess) {
                inProcess = true;
                return;
            }
            // Both flags are set in the same callback that saw inProcess clear. From then on Pick
            // passes over the request, and the dismounting thread can use the pointer until it
            // deletes the record.
            r->dismountRequested = 1;
            r->skip = 1;
            result = r;
        });
        // Runs after every search, even a successful one, so each list searched costs at least a
        // second. The Count tests in Dismount avoid that for empty lists.
        DosSleep(kClaimRetry);
        if (!inProcess)
            return result;
    }
}

// Searches the lists in the order a request passes through them, with the mounted list last. A
// mount that completes while FindMountID waits for it thus leaves the earlier list and is found on
// the mounted one.
uint16_t OpticalLibrary::Dismount(uint16_t mountId, MNT_VOLKEY *key, MNT_VOLINFO *info)
{
    uint16_t rc = 0;
    Request *r = nullptr;
    unsigned list = 0;
    if (Count(kInProgress) != 0 && (r = FindMountID(kInProgress, mountId, *key, rc)) != nullptr)
        list = kInProgress;
    for (unsigned i = 0; !r && rc == 0 && i < DEVMGR_PRIORITIES; ++i)
        if (Count(i) != 0 && (r = FindMountID(i, mountId, *key, rc)) != nullptr)
            list = i;
    if (rc != 0)
        return rc;
    // The mount had not completed. Both the dismount caller's blocks and those of the original
    // mount are filled before the cancelled element goes out, because that element tells the
    // mount's owner that its blocks are ready.
    if (r) {
        if (QueryVolumeInfo(r->library, *key, *r) != 0)
            KQZ_DM_REPORT(DEVMGR_RC_LIBRARY, kClassOwn, "ADLQueryVolumeInfo", 0);
        FillCompleteVolumeData(*r, info, key);
        FillCompleteVolumeData(*r, r->head.info, r->head.key);
        WriteFinalResult(mountId, DEVMGR_DONE_CANCELLED, 0, 0);
        return DeleteRequest(list, mountId);
    }
    r = FindMountID(kMounted, mountId, *key, rc);
    if (!r)
        return DEVMGR_RC_NOT_HELD;
    CloseProbe(*r);
    // Saved because DeleteRequest frees the request. The probe is already closed at this point, so
    // the query below, made with a fresh record on the same library, reports the platter as it
    // stands after the dismount.
    const uint16_t library = r->library;
    uint16_t del = DeleteRequest(kMounted, mountId);
    Request after{};
    InitVolumeRecord(after, *key);
    QueryVolumeInfo(library, *key, after);
    FillCompleteVolumeData(after, info, key);
    return del;
}

// Works on a local record that never enters a list, so a query neither opens a probe nor disturbs
// pending mounts.
uint16_t OpticalLibrary::Query(MNT_VOLKEY *key, MNT_VOLINFO *info, uint32_t *found)
{
    Request vol{};
    InitVolumeRecord(vol, *key);
    uint16_t rc = QueryVolumeInfo(libraries_.size(), *key, vol);
    FillCompleteVolumeData(vol, info, key);
    *found = 1;
    return rc;
}

} // namespace

KQZ_DEVMGR_ENTRIES(OpticalLibrary)
