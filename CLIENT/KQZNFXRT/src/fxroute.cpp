// The route exit: hands one received fax to the background program's fax-in
// thread and answers what the thread did with it.
//
// Every failure ends the call with 0, so the router keeps the fax and offers
// it again later: a fax is never dropped because this exit could not pass it
// on. The router mutex is held only while the element is written, never
// while the exit waits for the answer, so a slow store does not hold up the
// program's start-up or shutdown, nor other router threads.
#include "kqzfxrt.h"

#include "kqz/dos.h"
#include "kqzprb.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace {

using namespace kqz::fxrt;

// Counted start and stop of the component's problem reports for one call.
class Reports {
public:
    Reports() { started_ = UtlPrbStrt(kComponent, &level_) == 0; }
    ~Reports()
    {
        if (started_)
            UtlPrbStop();
    }
    Reports(const Reports &) = delete;
    Reports &operator=(const Reports &) = delete;
    void Report(uint32_t problem, int line, APIRET rc) const
    {
        if (started_)
            UtlPrbMsg(problem, PRB_SEV_ERROR, kComponent, kSource, static_cast<ULONG>(line), rc, nullptr);
    }

private:
    static inline ULONG level_ = 0;
    bool started_ = false;
};

// What one call obtained, given back in the order the steps took it.
struct Held {
    HMTX mutex = 0;
    bool owned = false;
    void *flag = nullptr;
    HQUEUE queue = 0;
    HEV event = 0;
    void *header = nullptr;
    void *record = nullptr;

    ~Held()
    {
        if (header)
            DosFreeMem(header);
        if (record)
            DosFreeMem(record);
        if (queue)
            DosCloseQueue(queue);
        if (event)
            DosCloseEventSem(event);
        if (flag)
            DosFreeMem(flag);
    }
};

// The mutex is let go as soon as the element is written, whatever happened
// since it was opened.
bool LetGoOfMutex(const Reports &reports, Held &held)
{
    bool ok = true;
    if (held.owned) {
        if (APIRET rc = DosReleaseMutexSem(held.mutex)) {
            reports.Report(kPrbMutexRelease, __LINE__, rc);
            ok = false;
        }
        held.owned = false;
    }
    if (held.mutex) {
        if (APIRET rc = DosCloseMutexSem(held.mutex)) {
            reports.Report(kPrbMutexClose, __LINE__, rc);
            ok = false;
        }
        held.mutex = 0;
    }
    return ok;
}

// Opens the flag and the queue, builds the element and writes it, all under
// the mutex. False when the fax was not passed on (shutdown, or a failure).
bool PassOn(const Reports &reports, Held &held, const RouteRecord &record)
{
    if (APIRET rc = DosGetNamedSharedMem(&held.flag, kShutdownFlag, PAG_READ)) {
        held.flag = nullptr;
        reports.Report(kPrbSharedMemory, __LINE__, rc);
        return false;
    }
    ULONG cbFlag = 0, flags = 0;
    if (DosQueryMem(held.flag, &cbFlag, &flags) != NO_ERROR || cbFlag < kShutdownFlagSize) {
        reports.Report(kPrbSharedMemory, __LINE__, 0);
        return false;
    }
    const uint32_t shutdown = std::atomic_ref(*static_cast<uint32_t *>(held.flag)).load();
    if (shutdown != 0) {
        reports.Report(kPrbShuttingDown, __LINE__, 0);
        return false;
    }
    PID owner = 0;
    if (APIRET rc = DosOpenQueue(&owner, &held.queue, kFaxInQueue)) {
        held.queue = 0;
        reports.Report(kPrbQueueOpen, __LINE__, rc);
        return false;
    }
    if (APIRET rc = DosCreateEventSem(nullptr, &held.event, DC_SEM_SHARED, 0)) {
        held.event = 0;
        reports.Report(kPrbSemaphore, __LINE__, rc);
        return false;
    }
    const ULONG giveable = PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE;
    if (APIRET rc = DosAllocSharedMem(&held.header, nullptr, kHeaderSize, giveable)) {
        held.header = nullptr;
        reports.Report(kPrbAllocate, __LINE__, rc);
        return false;
    }
    EncodeHeader(RouteHeader{held.event, kResultStored}, {static_cast<uint8_t *>(held.header), kHeaderSize});
    if (APIRET rc = DosAllocSharedMem(&held.record, nullptr, kRecordSize, giveable)) {
        held.record = nullptr;
        reports.Report(kPrbAllocate, __LINE__, rc);
        return false;
    }
    EncodeRecord(record, {static_cast<uint8_t *>(held.record), kRecordSize});
    const QUEUEBLOCK header{held.header, kHeaderSize};
    if (APIRET rc = DosWriteQueueBlocks(held.queue, kHeaderBlock, kRecordSize, held.record, 1, &header, 0)) {
        reports.Report(kPrbQueueWrite, __LINE__, rc);
        return false;
    }
    return true;
}

uint16_t Route(const char *pszFile, const char *pszSecond, const char *pszWorkBasket)
{
    const Reports reports;
    RouteRecord record;
    if (RouteArguments(pszFile, pszSecond, pszWorkBasket, ReceiveFolder(), &record) != ArgumentFault::None) {
        reports.Report(kPrbBadArgument, __LINE__, 0);
        return kRouteKept;
    }
    Held held;
    if (APIRET rc = DosOpenMutexSem(kRouterMutex, &held.mutex); rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED) {
        held.mutex = 0;
        reports.Report(kPrbNoProgram, __LINE__, rc);
        return kRouteKept;
    }
    bool passed = false;
    // A holder that died hands the mutex on: it is ours then.
    if (APIRET rc = DosRequestMutexSem(held.mutex, kMutexWaitMs); rc == NO_ERROR || rc == ERROR_SEM_OWNER_DIED) {
        held.owned = true;
        passed = PassOn(reports, held, record);
    } else {
        reports.Report(kPrbMutexWait, __LINE__, rc);
    }
    if (!LetGoOfMutex(reports, held) || !passed)
        return kRouteKept;
    if (APIRET rc = DosWaitEventSem(held.event, kAnswerWaitMs)) {
        reports.Report(kPrbNoAnswer, __LINE__, rc);
        return kRouteKept;
    }
    const auto answer = DecodeHeader({static_cast<const uint8_t *>(held.header), kHeaderSize});
    return answer && answer->result == kResultStored ? kRouteTaken : kRouteKept;
}

} // namespace

KQZ_BEGIN_C

// No exception leaves the module: a failure keeps the fax with the router.
KQZAPI uint16_t Fr2Route(const char *pszFile, const char *pszSecond, const char *pszWorkBasket)
{
    try {
        return Route(pszFile, pszSecond, pszWorkBasket);
    } catch (...) {
        return kRouteKept;
    }
}

KQZAPI uint16_t Fr2RouteExit(const char *pszFile, const char *pszSecond, const char *pszWorkBasket)
{
    return Fr2Route(pszFile, pszSecond, pszWorkBasket);
}

KQZ_END_C
