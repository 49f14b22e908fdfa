/*
 * The mount-request queue of the diskette and optical-library device
 * managers (kqzdmqueue.h).
 *
 * The monitor thread is waited for at the stop, not only its last post of
 * the event: the module is unloaded right after DevMgrFree, and a thread
 * still on its way out would run code that is no longer there.
 */
#include "kqzdmqueue.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace kqz::devmgr {
namespace {

// Runs a monitor thread that sleeps on its own queue and calls HandleWakeUp for each wake-up,
// while callers put records on priority lists. Enqueue appends the record first and writes the
// wake-up second, so the monitor finds the record when it reads the element. The aging pass moves
// waiting records towards list 0, which Pick searches first. The event and the own queue must
// exist before StartMonitor, since the thread uses both at once. Shutdown ends the thread before
// it closes the handles and empties the lists, and copes with a start that got only part of the
// way.
constexpr uint16_t kDaysBeforeMonth[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr size_t kDisketteDigits = 6;   // characters of the text checked for digits
constexpr size_t kOpticalDigitsEnd = 7; // no digit of the number beyond this character
constexpr ULONG kReadRetryPause = 50;   // ms after a failed read of the own queue

bool IsDigit(char c)
{
    // isdigit is defined only for unsigned char values and EOF, so a negative char must be
    // converted first.
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The decimal value of the digits from at, saturated above 65535.
uint32_t DecimalFrom(const std::string &text, size_t at)
{
    uint32_t value = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at) {
        // The value before this step is at most 65535, so the result is at most 655359 and cannot
        // wrap before the check below.
        value = value * 10 + static_cast<uint32_t>(text[at] - '0');
        if (value > 0xFFFFu)
            return 0x10000u;
    }
    return value;
}

AgingParameter BadParameter(ULONG reportClass, const char *file, int line, const char *function)
{
    // File, line and function come from the caller, so the report points at the check that refused
    // the text.
    Report(DEVMGR_WARN_BAD_PARAMETER, reportClass, file, line, function);
    return AgingParameter{kDefaultAgingInterval, DEVMGR_WARN_BAD_PARAMETER};
}

uint16_t ListCode(uint16_t llRc)
{
    // Only a shortage of node memory keeps a code of its own; every other list code, a failed lock
    // included, becomes DEVMGR_RC_SYSTEM.
    return llRc == LL_RC_NO_NODE_MEMORY ? DEVMGR_RC_NO_MEMORY : DEVMGR_RC_SYSTEM;
}

} // namespace

uint32_t SecondsFromDateTime(const DATETIME &dt)
{
    // A month outside 1 to 12 counts as January, which keeps the table index in range.
    const unsigned year = dt.year, month = dt.month >= 1 && dt.month <= 12 ? dt.month : 1;
    // Days since 1 January 1970. For 1 March 2024: 54 * 365 = 19710, plus 55 / 4 = 13 earlier leap
    // days, plus 59 for the month, plus 1 for this year's leap day, plus 1 - 1, gives 19783.
    uint32_t days = (year - 1970) * 365 + (year - 1969) / 4 + kDaysBeforeMonth[month - 1] +
                    (year % 4 == 0 && month > 2 ? 1 : 0) + dt.day - 1;
    const uint16_t days16 = static_cast<uint16_t>(days);
    return uint32_t{days16} * 86400u + dt.hours * 3600u + dt.minutes * 60u + dt.seconds;
}

AgingParameter ParseAgingDiskette(const std::string &text)
{
    if (text.empty())
        return {};
    // Only a text that starts with a digit position is checked here, up to the first blank or six
    // characters. A text with leading blanks goes straight to the conversion, which stops at the
    // first character that is no digit.
    if (text[0] != ' ') {
        for (size_t i = 0; i < text.size() && i < kDisketteDigits && text[i] != ' '; ++i)
            if (!IsDigit(text[i]))
                return BadParameter(kClassVolume, __FILE__, __LINE__, __func__);
    }
    size_t at = text.find_first_not_of(' ');
    uint32_t value = at == std::string::npos ? 0 : DecimalFrom(text, at);
    // Zero also stands for a text of blanks alone or one without a leading number after its
    // blanks, so those are refused as well.
    if (value == 0 || value > 0xFFFFu)
        return BadParameter(kClassOwn, __FILE__, __LINE__, __func__);
    return AgingParameter{static_cast<uint16_t>(value), 0};
}

AgingParameter ParseAgingOptical(const std::string &text)
{
    // Unlike the diskette's parser, a text that does not begin with a digit after its blanks is no
    // error here: the default interval applies and nothing is reported.
    size_t at = text.find_first_not_of(' ');
    if (at == std::string::npos || !IsDigit(text[at]))
        return {};
    size_t end = text.find(' ', at);
    if (end == std::string::npos)
        end = text.size();
    // The limit counts from the start of the text, leading blanks included: three blanks and "300"
    // end at index 5 and pass, five blanks and "300" reach index 7 and are refused.
    for (size_t i = at; i < end; ++i)
        if (!IsDigit(text[i]) || i >= kOpticalDigitsEnd)
            return BadParameter(kClassOwn, __FILE__, __LINE__, __func__);
    uint32_t value = DecimalFrom(text, at);
    if (value == 0 || value > 0xFFFFu)
        return BadParameter(kClassOwn, __FILE__, __LINE__, __func__);
    return AgingParameter{static_cast<uint16_t>(value), 0};
}

std::string OwnQueueName(const char *base)
{
    std::string server;
    if (const char *env = std::getenv(DEVMGR_SERVER_ENV))
        server = env;
    // The name becomes the last part of a queue path, so only one to eight letters or digits are
    // taken; anything else, such as a backslash, falls back to the process id.
    bool usable = !server.empty() && server.size() <= 8;
    for (char c : server)
        usable = usable && std::isalnum(static_cast<unsigned char>(c));
    if (!usable)
        server = std::to_string(DosQueryPid());
    return std::string(base) + "\\" + server;
}

uint16_t MountRequestQueue::CreateEvent()
{
    if (APIRET rc = DosCreateEventSem(nullptr, &event_, DC_SEM_SHARED, 1); rc != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosCreateEventSem", rc);
        event_ = 0;
        return DEVMGR_RC_SYSTEM;
    }
    // Created unposted, posted once by Shutdown and not reset, so from then on every Pause returns
    // at once.
    if (APIRET rc = DosCreateEventSem(nullptr, &stopping_, 0, 0); rc != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosCreateEventSem", rc);
        stopping_ = 0;
        return DEVMGR_RC_SYSTEM;
    }
    return 0;
}

void MountRequestQueue::Pause(ULONG ms)
{
    // The wait's result does not matter: a timeout means the pause is over, a post means the stop
    // has begun.
    if (stopping_)
        DosWaitEventSem(stopping_, ms);
    else
        DosSleep(ms);
}

uint16_t MountRequestQueue::CreateOwnQueue(const std::string &name)
{
    if (APIRET rc = DosCreateQueue(&queue_, QUE_PRIORITY, name.c_str()); rc != NO_ERROR) {
        queue_ = 0;
        uint16_t code = rc == ERROR_QUE_NO_MEMORY ? DEVMGR_RC_NO_MEMORY : DEVMGR_RC_SYSTEM;
        KQZ_DM_REPORT(code, kClassSystem, "DosCreateQueue", rc);
        return code;
    }
    return 0;
}

uint16_t MountRequestQueue::StartMonitor()
{
    // The event is created posted. It must be reset before the thread exists: without the reset
    // the wait below would return at once, and a later reset could wipe out the monitor's own
    // post.
    if (APIRET rc = DosResetEventSem(event_, nullptr); rc != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosResetEventSem", rc);
        return DEVMGR_RC_SYSTEM;
    }
    if (APIRET rc = DosCreateThread(&tid_, &MonitorThread, this, 0, kMonitorStack); rc != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_THREAD, kClassSystem, "DosCreateThread", rc);
        return DEVMGR_RC_THREAD;
    }
    // Set before the wait, so that Shutdown also stops a thread whose start could not be
    // confirmed.
    threadStarted_ = true;
    if (APIRET rc = DosWaitEventSem(event_, SEM_INDEFINITE_WAIT); rc != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosWaitEventSem", rc);
        return DEVMGR_RC_SYSTEM;
    }
    return threadResult_.load();
}

uint16_t MountRequestQueue::CreateLists(unsigned lists)
{
    // A failure leaves the lists made so far in place; Shutdown frees them and passes over the
    // null entries.
    for (unsigned i = 0; i < lists && i < kMaxLists; ++i) {
        LL_STATUS st{};
        if (uint16_t rc = LLCreate(&lists_[i], &st); rc != 0) {
            lists_[i] = nullptr;
            KQZ_DM_REPORT(ListCode(rc), kClassSystem, "LLCreate", rc);
            return ListCode(rc);
        }
    }
    for (auto &c : counts_)
        c = 0;
    return 0;
}

void MountRequestQueue::MonitorThread(void *self)
{
    static_cast<MountRequestQueue *>(self)->Monitor();
}

void MountRequestQueue::Monitor()
{
    threadResult_ = 0;
    // This post releases StartMonitor, which then reads threadResult_.
    if (DosPostEventSem(event_) != NO_ERROR)
        threadResult_ = DEVMGR_RC_RELEASE;
    for (;;) {
        REQUESTDATA rq{};
        ULONG cb = 0;
        void *data = nullptr;
        ULONG priority = 0;
        APIRET rc = DosReadQueue(queue_, &rq, &cb, &data, 0, DCWW_WAIT, &priority, 0);
        // The reader owns the element's data and must free it. The elements written here carry
        // none, so the pointer normally stays null.
        if (data)
            DosFreeMem(data);
        if (rc != NO_ERROR) {
            KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosReadQueue", rc);
            // Without the pause a queue that keeps failing would make this loop spin. The thread
            // leaves only on a stop element.
            DosSleep(kReadRetryPause);
            continue;
        }
        // The request word is the second argument of DosWriteQueue and comes back in ulData. Words
        // other than the two known ones are dropped.
        if (rq.ulData == kStop) {
            threadResult_ = 0;
            if (DosPostEventSem(event_) != NO_ERROR)
                threadResult_ = DEVMGR_RC_RELEASE;
            return;
        }
        if (rq.ulData == kWakeUp)
            HandleWakeUp();
    }
}

APIRET MountRequestQueue::WakeUp()
{
    return DosWriteQueue(queue_, kWakeUp, 0, nullptr, kWakeUpPriority);
}

uint16_t MountRequestQueue::Append(unsigned list, RequestHead *record)
{
    LL_STATUS st{};
    if (uint16_t rc = LLLock(lists_[list], SEM_INDEFINITE_WAIT, &st); rc != 0)
        return rc;
    uint16_t rc = LLAddRecord(lists_[list], record, &st);
    // Counted while the list is still locked and only when the record is on it, so the count
    // matches the list for whoever locks it next.
    if (rc == 0)
        Adjust(list, +1);
    LLUnlock(lists_[list], &st);
    return rc;
}

MountRequestQueue::EnqueueResult MountRequestQueue::Enqueue(RequestHead *record, unsigned priority)
{
    EnqueueResult result;
    // A priority beyond the four lists is taken as the lowest instead of being refused.
    if (priority >= DEVMGR_PRIORITIES)
        priority = DEVMGR_PRIORITY_LOWEST;
    if (result.listRc = Append(priority, record); result.listRc != 0) {
        KQZ_DM_REPORT(ListCode(result.listRc), kClassSystem, "LLAddRecord", result.listRc);
        // The record is gone after a failed append, so the caller must not touch or free it.
        FreeRecord(record);
        return result;
    }
    if (result.writeRc = WakeUp(); result.writeRc != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosWriteQueue", result.writeRc);
        if (RequestHead *again = Remove(priority, record->mountId))
            FreeRecord(again);
    }
    return result;
}

RequestHead *MountRequestQueue::Remove(unsigned list, uint16_t mountId)
{
    // Stays null when the id is not on the list and also when the list is missing or cannot be
    // locked; callers cannot tell these apart. A record given back belongs to the caller.
    RequestHead *found = nullptr;
    WithList(list, [&](LL_LIST *l) {
        LL_STATUS st{};
        void *rec = nullptr;
        if (LLBegin(l, &rec, &st) != 0)
            return;
        if (LLFindRecord(l, &mountId, sizeof mountId, &rec, &st) != 0)
            return;
        if (LLDelRecord(l, &st) == 0) {
            Adjust(list, -1);
            found = static_cast<RequestHead *>(rec);
        }
    });
    return found;
}

uint16_t MountRequestQueue::WithList(unsigned list, const std::function<void(LL_LIST *)> &fn, ULONG timeout)
{
    LL_STATUS st{};
    if (!lists_[list])
        return LL_RC_NULL_LIST;
    if (uint16_t rc = LLLock(lists_[list], timeout, &st); rc != 0)
        return rc;
    fn(lists_[list]);
    // Only the unlock's code is returned here; fn has to hand its own outcome out through what it
    // captures.
    return LLUnlock(lists_[list], &st);
}

MountRequestQueue::Picked MountRequestQueue::Pick(const std::function<bool(RequestHead *)> &pick)
{
    Picked picked;
    for (unsigned i = 0; i < DEVMGR_PRIORITIES && !picked.record; ++i) {
        // The count is read without the lock. A record appended just after this look is not lost,
        // because Enqueue writes its wake-up after the append.
        if (Count(i) == 0)
            continue;
        WithList(i, [&](LL_LIST *l) {
            LL_STATUS st{};
            void *rec = nullptr;
            for (uint16_t rc = LLBegin(l, &rec, &st); rc == 0; rc = LLNextRecord(l, &rec, &st)) {
                // pick runs under the list's lock, the one AgeList holds when it asks InUse, so a
                // mark that pick sets on the record is seen by the aging pass. The accepted record
                // stays on its list.
                if (pick(static_cast<RequestHead *>(rec))) {
                    picked = Picked{static_cast<RequestHead *>(rec), i};
                    return;
                }
            }
        });
    }
    return picked;
}

void MountRequestQueue::Stamp(RequestHead *record)
{
    DosGetDateTime(&record->time);
}

void MountRequestQueue::UpdateMountRequests()
{
    // Going upwards, a record leaving list i lands in list i - 1, which this pass has already
    // handled, so no record climbs two lists in one pass.
    for (unsigned i = 1; i < DEVMGR_PRIORITIES; ++i)
        if (Count(i) != 0)
            AgeList(i);
}

void MountRequestQueue::AgeList(unsigned i)
{
    LL_LIST *from = lists_[i], *to = lists_[i - 1];
    LL_STATUS st{};
    // Aging does not wait for locks: when either list is busy the list is left as it is until the
    // next pass.
    if (!from || !to || LLLock(from, SEM_IMMEDIATE_RETURN, &st) != 0)
        return;
    if (LLLock(to, SEM_IMMEDIATE_RETURN, &st) != 0) {
        LLUnlock(from, &st);
        return;
    }
    DATETIME now{};
    if (APIRET rc = DosGetDateTime(&now); rc != NO_ERROR) {
        KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosGetDateTime", rc);
    } else {
        const uint32_t nowSeconds = SecondsFromDateTime(now);
        void *rec = nullptr;
        for (uint16_t rc = LLBegin(from, &rec, &st); rc == 0;) {
            auto *record = static_cast<RequestHead *>(rec);
            // With the interval at 240, a record stamped at second 1000 is due from second 1240
            // on.
            const bool due = SecondsFromDateTime(record->time) + interval_ <= nowSeconds;
            if (InUse(record) || !due) {
                rc = LLNextRecord(from, &rec, &st);
                continue;
            }
            // Added to the new list before it leaves the old one, so a failed add leaves the
            // record where it was. Both lists are locked, so nobody sees it on two.
            if (uint16_t add = LLAddRecord(to, record, &st); add != 0) {
                KQZ_DM_REPORT(ListCode(add), kClassSystem, "LLAddRecord", add);
                if (AgingStopsOnFailure())
                    break;
                rc = LLNextRecord(from, &rec, &st);
                continue;
            }
            Adjust(i - 1, +1);
            // The wait starts afresh on each list: at 240 seconds a record needs at least 720 to
            // climb from list 3 to list 0.
            record->time = now;
            // Must be read before the delete, which moves the list's position. Afterwards the
            // current record is already the next one to look at, except when the last one was
            // removed and the walk is over.
            const bool wasLast = from->pCurrent == from->pLast;
            LLDelRecord(from, &st);
            Adjust(i, -1);
            if (wasLast)
                break;
            rc = LLCurrentRecord(from, &rec, &st);
        }
    }
    LLUnlock(to, &st);
    LLUnlock(from, &st);
}

void MountRequestQueue::CleanUpList(unsigned i)
{
    if (!lists_[i])
        return;
    LL_STATUS st{};
    if (uint16_t rc = LLLock(lists_[i], SEM_INDEFINITE_WAIT, &st); rc != 0) {
        KQZ_DM_REPORT(DEVMGR_RC_RELEASE, kClassSystem, "LLLock", rc);
        // A list that cannot be locked is left with its records, and its pointer and count stay.
        return;
    }
    void *rec = nullptr;
    // Starts from the first record each time until the list is empty. The record leaves the list
    // before it is freed, so no node points at freed memory.
    while (LLBegin(lists_[i], &rec, &st) == 0) {
        LLDelRecord(lists_[i], &st);
        FreeRecord(static_cast<RequestHead *>(rec));
    }
    if (uint16_t rc = LLDel(&lists_[i], &st); rc != 0)
        KQZ_DM_REPORT(DEVMGR_RC_RELEASE, kClassSystem, "LLDel", rc);
    // With the pointer cleared, a further Shutdown passes over this list and WithList answers
    // LL_RC_NULL_LIST.
    lists_[i] = nullptr;
    counts_[i] = 0;
}

uint16_t MountRequestQueue::FinishInit(uint16_t rc, const AgingParameter &aging, const Init &init,
                                       DEVMGR_INIT_RESULT *result)
{
    if (rc == 0 && aging.rc != 0)
        rc = aging.rc;
    if (!IsError(rc)) {
        completion_ = init.completionQueue;
        window_ = init.mounterWindow;
    } else if (uint16_t exitRc = Shutdown(kExitFailedInit); exitRc != 0) {
        rc = exitRc;
    }
    // The result's code and the return value can differ: with a bad aging text and a thread that
    // would not start, usCode says the bad parameter while the caller gets 9753, or the code of a
    // failed Shutdown.
    result->usCode = aging.rc != 0 ? DEVMGR_RC_BAD_PARAMETER : rc;
    return rc;
}

uint16_t MountRequestQueue::Shutdown(int reason)
{
    (void)reason;
    // Comes first, so that a monitor pausing inside HandleWakeUp returns to its queue and can read
    // the stop element.
    if (stopping_)
        DosPostEventSem(stopping_);
    // Without a running monitor nobody would read the stop element, and the wait for its answer
    // would not end.
    if (queue_ && threadStarted_) {
        // The event is still posted from the monitor's start. It is reset before the stop is
        // written, so that the wait below sees the monitor's answer and that answer is not wiped
        // out.
        APIRET rc = DosResetEventSem(event_, nullptr);
        if (rc == NO_ERROR)
            rc = DosWriteQueue(queue_, kStop, 0, nullptr, kStopPriority);
        if (rc == NO_ERROR)
            rc = DosWaitEventSem(event_, SEM_INDEFINITE_WAIT);
        // The post comes while the monitor is still running its last lines; only this wait shows
        // that the thread has ended.
        if (rc == NO_ERROR)
            rc = DosWaitThread(&tid_, DCWW_WAIT);
        if (rc != NO_ERROR) {
            KQZ_DM_REPORT(DEVMGR_RC_RELEASE, kClassSystem, "DosWriteQueue", rc);
            threadResult_ = DEVMGR_RC_RELEASE;
        }
        threadStarted_ = false;
    }
    // Closed only after the monitor was waited for, since Pause uses it on that thread. Each
    // handle is set to 0 once closed, so a second call finds nothing left to do.
    if (stopping_) {
        DosCloseEventSem(stopping_);
        stopping_ = 0;
    }
    if (event_) {
        if (APIRET rc = DosCloseEventSem(event_); rc != NO_ERROR) {
            KQZ_DM_REPORT(DEVMGR_RC_SYSTEM, kClassSystem, "DosCloseEventSem", rc);
            threadResult_ = DEVMGR_RC_SYSTEM;
        }
        event_ = 0;
    }
    if (queue_) {
        if (APIRET rc = DosCloseQueue(queue_); rc != NO_ERROR) {
            KQZ_DM_REPORT(DEVMGR_RC_RELEASE, kClassSystem, "DosCloseQueue", rc);
            threadResult_ = DEVMGR_RC_RELEASE;
        }
        queue_ = 0;
    }
    // All slots are visited, not just the four priority lists, so a device manager's own further
    // lists are freed here too.
    for (unsigned i = 0; i < kMaxLists; ++i)
        CleanUpList(i);
    return threadResult_.load();
}

} // namespace kqz::devmgr
