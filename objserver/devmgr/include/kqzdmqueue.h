/*
 * The mount-request queue of the diskette and optical-library device
 * managers: their own queue, the monitor thread's start and stop, the four
 * priority lists, the common head of a queued request, the aging pass, the
 * time arithmetic and the aging-interval parameter.
 *
 * A device manager derives from MountRequestQueue and says what a wake-up
 * does (HandleWakeUp), when a record is in use (InUse) and how a record is
 * freed (FreeRecord). Records are the device manager's own, allocated by it
 * and begun with a RequestHead; a record belongs to the list that holds it
 * and whoever takes it off its last list frees it.
 *
 * The own queue is read by priority: a stop element (request word 2,
 * priority 15) overtakes the wake-ups (1, priority 0) still waiting, so
 * DevMgrFree never works off a backlog. Records still queued at the stop are
 * dropped without completion elements.
 *
 * Lock order: list i before list i - 1; the counts beside the lists are read
 * without a lock to skip empty lists and changed only under the list's lock.
 */
#ifndef KQZ_DMQUEUE_H
#define KQZ_DMQUEUE_H

#include "kqzdmlib.h"
#include "kqzlblist.h"

#include "kqz/dos_nls.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kqz::devmgr {

// Request words of the own queue.
constexpr ULONG kWakeUp = 1;
constexpr ULONG kStop = 2;
constexpr ULONG kWakeUpPriority = 0;
constexpr ULONG kStopPriority = 15;

constexpr uint16_t kDefaultAgingInterval = 240; // seconds
constexpr unsigned kMaxLists = 6;               // the four priority lists and two of a device manager's own
constexpr ULONG kMonitorStack = 64 * 1024;

// Why the machinery is taken down.
constexpr int kExitFree = 12;       // DevMgrFree
constexpr int kExitFailedInit = 13; // a DevMgrInit that fails

// The first fields of every queued request: lists are searched by the mount
// id's two bytes at the record's start.
struct RequestHead {
    uint16_t mountId = 0;
    MNT_VOLKEY *key = nullptr;
    MNT_VOLINFO *info = nullptr;
    DATETIME time{};
};
static_assert(offsetof(RequestHead, mountId) == 0);

// Seconds of a local date and time as the aging pass counts them (days kept
// in 16 bits, hundredths and time zone not used).
uint32_t SecondsFromDateTime(const DATETIME &dt);

// The aging interval from the second parameter text: 0, or 4005 with the
// report class it was reported under (the interval then stays the default).
struct AgingParameter {
    uint16_t interval = kDefaultAgingInterval;
    uint16_t rc = 0;
};
AgingParameter ParseAgingDiskette(const std::string &text);
AgingParameter ParseAgingOptical(const std::string &text);

// The own queue's name for a base such as "\QUEUES\KQZDEVMGR\FLOPPY": the base
// and the object server's short name, which the mount manager puts in the
// process's environment (DEVMGR_SERVER_ENV) before it loads device managers;
// without it, the process id, so two mounters never share a queue.
std::string OwnQueueName(const char *base);

class MountRequestQueue {
public:
    MountRequestQueue() = default;
    MountRequestQueue(const MountRequestQueue &) = delete;
    MountRequestQueue &operator=(const MountRequestQueue &) = delete;
    virtual ~MountRequestQueue() = default;

    // The start-and-stop event (shared, posted); 9750 when it cannot be made.
    uint16_t CreateEvent();
    // The own queue: 0, 9886 when the system is out of queue memory, else 9750.
    uint16_t CreateOwnQueue(const std::string &name);
    // Starts the monitor and waits until it runs: 0, 9753, 9750, or the
    // thread's own result.
    uint16_t StartMonitor();
    // The four priority lists, then any further lists of the device manager
    // (numbered from DEVMGR_PRIORITIES on): 0, 9886 or 9750.
    uint16_t CreateLists(unsigned lists = DEVMGR_PRIORITIES);

    // Appends a record to the list of its priority (waiting for the list)
    // and wakes the monitor. On failure the record is taken off again and
    // freed; the code is the list's, or the queue write's system code.
    struct EnqueueResult {
        uint16_t listRc = 0;
        APIRET writeRc = NO_ERROR;
        bool Ok() const { return listRc == 0 && writeRc == NO_ERROR; }
    };
    EnqueueResult Enqueue(RequestHead *record, unsigned priority);
    // Writes one wake-up; the system's code.
    APIRET WakeUp();

    // Takes the machinery down (the monitor stopped only when it was started
    // and the queue exists); every list is emptied and freed. The thread
    // result word, 9754 when a step failed.
    uint16_t Shutdown(int reason);

    // Walks lists 0 to 3 (skipping empty ones), each locked while it is
    // searched, and gives the first record pick accepts, with its list.
    struct Picked {
        RequestHead *record = nullptr;
        unsigned list = 0;
    };
    Picked Pick(const std::function<bool(RequestHead *)> &pick);

    // Takes the record of that mount id off the list (locking it, waiting);
    // the record, or null when the list has none. The count follows.
    RequestHead *Remove(unsigned list, uint16_t mountId);
    // Appends a record to a list (locking it, waiting); the list's code.
    uint16_t Append(unsigned list, RequestHead *record);
    // Runs fn with the list locked (waiting); the lock's code when it fails.
    uint16_t WithList(unsigned list, const std::function<void(LL_LIST *)> &fn, ULONG timeout = SEM_INDEFINITE_WAIT);

    // The aging pass: every record of lists 1 to 3 that is not in use and
    // whose time plus the interval has come moves up one list.
    void UpdateMountRequests();

    uint16_t Count(unsigned list) const { return counts_[list].load(); }
    void SetAgingInterval(uint16_t seconds) { interval_ = seconds; }
    uint16_t AgingInterval() const { return interval_; }
    uint16_t ThreadResult() const { return threadResult_.load(); }
    bool ListsExist() const { return lists_[0] != nullptr; }

    // A record's time to now.
    static void Stamp(RequestHead *record);

protected:
    // One wake-up's work (the device manager's request handling and aging).
    virtual void HandleWakeUp() = 0;
    // Whether another thread works on the record now (the aging pass leaves it).
    virtual bool InUse(RequestHead *record) = 0;
    // Frees a record that left its last list.
    virtual void FreeRecord(RequestHead *record) = 0;
    // Whether a failed list step ends the aging pass of that list (the
    // optical library) or the walk goes on with the next record (the diskette).
    virtual bool AgingStopsOnFailure() const { return false; }

    // Waits ms, or less when the machinery is being taken down: a monitor's
    // pause never holds up DevMgrFree.
    void Pause(ULONG ms);

    // The end of a device manager's Init, given its code so far: a bad aging
    // parameter counts only when nothing else failed; a start that failed is
    // taken down again (whose own failure then wins); a start that held keeps
    // the mount manager's completion queue and window. The result's code word
    // says the bad parameter even when the start went on with the default.
    uint16_t FinishInit(uint16_t rc, const AgingParameter &aging, const Init &init, DEVMGR_INIT_RESULT *result);
    // The mount manager's completion queue, from a start that held.
    HQUEUE Completion() const { return completion_; }

    // Changes a list's count (the list locked).
    void Adjust(unsigned list, int delta) { counts_[list] += static_cast<uint16_t>(delta); }
    LL_LIST *List(unsigned list) const { return lists_[list]; }

private:
    static void MonitorThread(void *self);
    void Monitor();
    void CleanUpList(unsigned list);
    void AgeList(unsigned list);

    HQUEUE queue_ = 0;
    HEV event_ = 0;
    HEV stopping_ = 0; // posted when the machinery is taken down
    bool threadStarted_ = false;
    TID tid_ = 0;
    std::atomic<uint16_t> threadResult_{0};
    std::array<LL_LIST *, kMaxLists> lists_{};
    std::array<std::atomic<uint16_t>, kMaxLists> counts_{};
    uint16_t interval_ = kDefaultAgingInterval;
    HQUEUE completion_ = 0;
    uint32_t window_ = 0;
};

} // namespace kqz::devmgr

#endif
