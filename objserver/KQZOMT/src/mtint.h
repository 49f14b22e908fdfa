// The mount manager's shared tables and the state each process keeps about
// them.
//
// One named segment per object server holds a head and the four tables:
// DMT (device managers), SCT (storage classes), PAT (attached processes) and
// MST (mount entries). Records are packed, in host order (every process of a
// server runs on one machine), linked by offsets from the segment's base.
// The DMT keeps of each device manager what any process may read (names,
// row data, which entries it has); the entry points themselves are addresses
// of the mounter's process and stay there (DevMgrEntries).
//
// Locks. The MST mutex and the PAT mutex are unnamed shared mutexes created
// by the mounter, as is each mount entry's mutex: a process opens them by
// handle once and keeps them open until it detaches. An entry mutex is only
// ever requested without waiting, and a thread that holds the MST mutex never
// waits for anything else, so the lock order cannot deadlock even though the
// mounter calls a device manager holding only the entry's mutex (the MST
// mutex is free for the other threads meanwhile). A holder that dies hands a
// mutex on: the MST's in-use count is then counted again from the entries.
//
// Generations. Each start of a mounter gives the segment a new generation;
// a process remembers the one it attached to, so a process of an earlier
// mounter never mistakes the new tables for its own.
#ifndef KQZ_OMT_INT_H
#define KQZ_OMT_INT_H

#include "kqzomt.h"

#include "kqz/dos_base.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace kqz::mnt {

#pragma pack(push, 1)

struct DmtEntry {
    uint16_t usIndex;       //   0 1-based
    uint8_t abUnused[6];    //   2
    char szModule[9];       //   8
    char szText[81];        //  17
    uint32_t ulDrives;      //  98
    char szParameters[129]; // 102
    uint32_t hmod;          // 231
    uint32_t aulEntry[7];   // 235 1 where the device manager has the entry (Init, Mount, Dismount,
                            //     Query, QueryOnline, Free, FastQuery)
};
static_assert(sizeof(DmtEntry) == 263 && offsetof(DmtEntry, szModule) == 8 && offsetof(DmtEntry, szText) == 17 &&
                  offsetof(DmtEntry, ulDrives) == 98 && offsetof(DmtEntry, szParameters) == 102 &&
                  offsetof(DmtEntry, hmod) == 231 && offsetof(DmtEntry, aulEntry) == 235,
              "a device-manager entry is 263 bytes");

enum Entry : unsigned { kInit, kMount, kDismount, kQuery, kQueryOnline, kFree, kFastQuery, kEntries };

struct SctEntry {
    int16_t sClassId;                      //  0
    uint16_t usCount;                      //  2
    uint16_t ausDevMgr[MNT_CLASS_DEVMGRS]; //  4 DMT indexes
};
static_assert(sizeof(SctEntry) == 24, "a storage-class entry is 24 bytes");

struct PatHead {
    uint32_t hmtx;            // 0
    uint16_t usRegistrations; // 4
    uint16_t usEntries;       // 6
};
struct PatEntry {
    uint32_t ulFree;      //  0 1 free
    uint32_t pid;         //  4
    uint32_t ulRegNumber; //  8 the registration that filled it: names the area the mounter mapped
    uint32_t ulAttached;  // 12 1 once the mounter maps the area
};
static_assert(sizeof(PatHead) == 8 && sizeof(PatEntry) == 16, "the process table's records");

struct MstHead {
    uint32_t hmtx;      // 0
    uint16_t usInUse;   // 4
    uint16_t usEntries; // 6
    uint16_t usMax;     // 8
};
struct MstEntry {
    uint32_t ulFree;                  //   0 1 free
    uint16_t usMountId;               //   4
    uint32_t hmtx;                    //   6
    uint32_t pid;                     //  10 requester
    uint32_t ulState;                 //  14
    MNT_DATETIME when;                //  18
    uint16_t usDevMgr;                //  29
    uint32_t ulWait;                  //  31
    uint8_t bMode;                    //  35
    uint32_t ulPatSlot;               //  36 the requester's process-table slot (from 1)
    uint32_t ulRegNumber;             //  40 the registration the requester made of that slot
    uint32_t hev;                     //  44 the requester's event semaphore
    uint32_t ulUnused2;               //  48
    uint8_t abKey[MNT_VOLKEY_COPY];   //  52
    uint8_t abInfo[MNT_VOLINFO_SIZE]; //  91
};
static_assert(sizeof(MstHead) == 10 && sizeof(MstEntry) == 187 && offsetof(MstEntry, hmtx) == 6 &&
                  offsetof(MstEntry, ulState) == 14 && offsetof(MstEntry, when) == 18 &&
                  offsetof(MstEntry, usDevMgr) == 29 && offsetof(MstEntry, ulPatSlot) == 36 &&
                  offsetof(MstEntry, hev) == 44 && offsetof(MstEntry, abKey) == 52 && offsetof(MstEntry, abInfo) == 91,
              "a mount entry is 187 bytes");

struct SegHead {
    uint32_t ulMagic;
    uint32_t ulGeneration;
    uint32_t ulReady; // 1 while a mounter serves
    uint32_t pidMounter;
    uint32_t hwndEUI;
    uint16_t usStgClassCount;
    uint16_t usDevMgrCount;
    uint32_t oDMT, oSCT, oPAT, oMST;
};

// The block of a dismount request.
struct DismountInfo {
    uint32_t hev;       //  0
    uint32_t pid;       //  4
    uint32_t ulStatus;  //  8
    uint16_t usMountId; // 12
    MNT_RESULT result;  // 14
};
static_assert(sizeof(DismountInfo) == 58, "the dismount block is 58 bytes");

// The head of a query request; n keys and n information blocks follow.
struct QueryInfo {
    uint32_t hev;      //  0
    uint32_t pid;      //  4
    uint32_t ulStatus; //  8
    uint16_t usCount;  // 12
    MNT_RESULT result; // 14
    uint32_t ulFlags;  // 58
};
static_assert(sizeof(QueryInfo) == 62, "the query block's head is 62 bytes");

#pragma pack(pop)

constexpr uint32_t kMagic = 0x544D5A4Bu; // "KZMT"
constexpr size_t kDmtOffset = 64;
constexpr size_t kSctOffset = kDmtOffset + MNT_DEVMGRS * sizeof(DmtEntry);
constexpr size_t kPatOffset = kSctOffset + MNT_STGCLASSES * sizeof(SctEntry);
constexpr size_t kMstOffset = kPatOffset + sizeof(PatHead) + MNT_PROCESSES * sizeof(PatEntry);
constexpr size_t kSegmentSize = kMstOffset + sizeof(MstHead) + MNT_MOUNTS * sizeof(MstEntry);
static_assert(sizeof(SegHead) <= kDmtOffset, "the head fits before the tables");

// Request words of the mount-request queue besides mount ids (1 to 700) and
// the stop word 0: a worker's attach (its area travels as the element's
// giveable block) and a worker's withdrawal (39 bytes of a volume key).
constexpr uint32_t kMrqAttach = 0x00010000u;   // | the process-table slot
constexpr uint32_t kMrqWithdraw = 0x00020000u; // | the mount id
constexpr uint32_t kMrqOffline = 0x00030000u;  // a worker's offline notice (mount id 0)
constexpr uint32_t kMrqKindMask = 0xFFFF0000u;
// Request word of dismount and query elements (their block is the data).
constexpr uint32_t kBlockRequest = 1;
constexpr ULONG kStopPriority = 15;

enum Queue : unsigned { kMRQ, kDMQ, kDVQ, kQVQ, kQueues };
constexpr const char *kQueueStem[kQueues] = {"\\QUEUES\\KQZMOUNTMRQ\\", "\\QUEUES\\KQZMOUNTDMQ\\",
                                             "\\QUEUES\\KQZMOUNTDVQ\\", "\\QUEUES\\KQZMOUNTQVQ\\"};

// What a process knows of the tables it attached to.
struct Process {
    std::mutex lock; // guards the fields below against the process's own threads
    std::string shortName;
    SegHead *seg = nullptr;
    uint32_t generation = 0;
    bool primary = false;   // the mounter
    bool secondary = false; // attached with MntInitSecondary
    uint32_t patSlot = 0;   // from 1, the secondary's
    uint32_t regNumber = 0; // the registration that filled it
    MNT_CLIENTAREA *area = nullptr;
    HQUEUE queues[kQueues] = {};
    bool mstOpen = false, patOpen = false;
    bool entryOpen[MNT_MOUNTS + 1] = {};
};
Process &Proc();

// Table access (the segment must be mapped).
DmtEntry *Dmt(uint16_t index); // 1-based; null out of range
SctEntry *Sct(uint16_t slot);  // 0-based
PatHead *Pat();
PatEntry *PatAt(uint32_t slot); // 1-based
MstHead *Mst();
MstEntry *MstAt(uint16_t mountId); // 1-based; null out of range

// The segment of the named server: mapped (and, with create, made) in this process.
uint16_t MapSegment(bool create);
// The crash tests' step (LbsStopPoint) of a mount in the mounter: the request
// taken and in its device manager's state, the device manager not yet called,
// the requester waiting for the outcome.
inline constexpr const char *kStopMounting = "mounting";

std::string ObjectName(const char *stem);

// Results.
uint16_t SetResult(MNT_RESULT *result, uint32_t code);
void Report(ULONG msg, const char *source, ULONG line, const char *routine, const char *call = "", uint32_t rc = 0,
            const std::string &insert = {});
#define MNT_REPORT(msg, ...) ::kqz::mnt::Report((msg), __FILE__, __LINE__, __VA_ARGS__)

// Locks. LockTable answers 0, MNT_RC_LOCK_TIMEOUT or MNT_RC_SYSTEM; a table
// whose holder died is counted again before the caller sees it.
uint16_t LockMst();
uint16_t LockPat();
void UnlockMst();
void UnlockPat();
// Requests an entry's mutex without waiting: 0, kBusy, or MNT_RC_SYSTEM.
constexpr uint16_t kBusy = 1;
uint16_t TryEntry(MstEntry *entry);
void ReleaseEntry(MstEntry *entry);

// GetMountInformation: the MST locked and the entry's mutex held, or a code
// (MNT_RC_NO_SUCH_ENTRY for a free entry; the MST is then unlocked). With
// waitBusy, an entry another thread holds is waited for while its holder
// lives (the MST is let go between tries).
uint16_t GetMountInformation(uint16_t mountId, MstEntry **entry, bool waitBusy);
// Frees an entry whose mutex and the MST the caller holds.
void FreeEntry(MstEntry *entry);

// Frees the entries and the process-table entry of every requester whose
// process is gone. Called with the MST locked (the PAT is locked inside).
uint16_t SweepDeadRequesters();

// Whether the mounter of the attached tables still runs.
bool MounterAlive();
// What the tables themselves say of it, without asking the system about its
// process: enough before a request whose queue write fails, and whose wait
// ends, once the mounter is gone.
bool MounterServes();
// Waits on an event semaphore until posted, the time-out passes or the
// mounter is gone: 0, ERROR_TIMEOUT or MNT_RC_INTERNAL.
APIRET WaitOnMounter(HEV hev, ULONG timeout);

// Posts a requester's event semaphore (opened by handle).
uint16_t WakeRequester(HEV hev);
// Writes the code into a requester's area result and wakes it; the area is
// the mounter's mapping of the requester's (null: only the wake).
uint16_t CleanUpMountError(MNT_CLIENTAREA *area, HEV hev, uint32_t code);

// The mounter's side: the device managers' entry points and the workers' areas.
struct DevMgrEntries {
    PFN_DEVMGRINIT init = nullptr;
    PFN_DEVMGRMOUNTVOLUME mount = nullptr;
    PFN_DEVMGRDISMOUNTVOLUME dismount = nullptr;
    PFN_DEVMGRQUERYVOLUME query = nullptr;
    PFN_DEVMGRQUERYONLINEVOLUMES queryOnline = nullptr;
    PFN_DEVMGRFREE free = nullptr;
    PFN_DEVMGRFASTQUERYVOLUME fastQuery = nullptr;
};
DevMgrEntries &Entries(uint16_t index); // 1-based, index <= MNT_DEVMGRS

// The area of an entry's requester, mapped in the mounter; null when the
// requester has detached (or never attached) since it made the entry.
MNT_CLIENTAREA *RequesterArea(const MstEntry *entry);
void AttachArea(uint32_t slot, uint32_t pid, void *block);
// Whether an entry's requester has ended (a zombie included).
bool RequesterGone(const MstEntry *entry);
void DropAreas();
// Posts an area's event semaphore that the mounter opened at attach; false
// when it is not one of those.
bool PostOpenEvent(HEV hev);

// Device-manager table and storage classes (the mounter's start-up).
uint16_t FillDmt(uint16_t *warning);
uint16_t FillSct();
void CleanUpDmt();
// The SCT entry of a storage class, or null.
SctEntry *FindSct(uint16_t classId);
// Asks the class's device managers in turn whether one has the volume: its
// DMT index in result->usDevMgr, the last answer in ulRC. Returns whether
// one has it; with *allUnqueryable when none could be asked.
bool DevMgrHasVolume(const SctEntry *sct, MNT_VOLKEY *key, MNT_VOLINFO *info, uint32_t flags, MNT_RESULT *result);

// The four monitor threads.
void MountRequestMonitorThread(void *);
void DeviceManagerMonitorThread(void *);
void DismountVolumeMonitorThread(void *);
void QueryVolumeMonitorThread(void *);
// Reads one queue until its stop element: the monitor threads' common loop.
template <typename Serve>
void Monitor(Queue q, Serve serve)
{
    HQUEUE hq = Proc().queues[q];
    for (;;) {
        REQUESTDATA rq{};
        ULONG cb = 0;
        void *data = nullptr;
        ULONG priority = 0;
        if (DosReadQueue(hq, &rq, &cb, &data, 0, DCWW_WAIT, &priority, 0) != NO_ERROR)
            break;
        bool stop = serve(rq, cb, data);
        if (stop)
            break;
    }
}

// A monitor thread's last act: closing (and so deleting) its queue.
void CloseMonitorQueue(Queue q);
uint16_t ProcessQueryBlock(QueryInfo *block);
// Closes the requesters' events and lets go the request blocks that the
// answering threads kept (their threads ended).
void CloseAnswerEvents();
uint16_t ProcessDismountBlock(DismountInfo *block, PID writer);
uint16_t PerformSingleMountRequest(uint16_t devMgr, MstEntry *entry, MNT_CLIENTAREA *area);
uint16_t PostOperatorNotice(const MstEntry *entry, const MNT_VOLKEY *key);

// Runs a monitor thread's body under the trap handler.
void RunProtected(const char *handler, void (*body)());
void InstallTrapHandlers();

// Date and time in the records' layout.
MNT_DATETIME Now();

} // namespace kqz::mnt

#endif
