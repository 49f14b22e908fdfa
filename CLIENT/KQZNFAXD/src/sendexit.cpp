// Qx3SendFax: checks every record of a send request, queues it for the fax
// background program and waits for its answer.
#include "kqznfaxd.h"

#include "kqzprb.h"

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/faxrec.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <span>

namespace {

namespace fax = kqz::fax;

constexpr char kComponent[] = "KQZFM";
constexpr char kSource[] = "fopfdll";
constexpr char kRouterMutex[] = "\\SEM32\\DODOZIV\\Corvante\\FAXROUTER";
constexpr char kShutdownFlag[] = "\\SHAREMEM\\SHUTDOWNFLAG";
constexpr char kSendQueue[] = "\\QUEUES\\KQZOFAX.QUE";
constexpr ULONG kMutexWaitMs = 540000;
constexpr ULONG kAnswerWaitMs = 300000;
constexpr uint32_t kShuttingDown = 1;

void StartReporting()
{
    // The level word is read at every report: it lives as long as the process.
    static ULONG level = 0;
    static std::once_flag once;
    std::call_once(once, [] { UtlPrbStrt(kComponent, &level); });
}

void Report(ULONG code, ULONG line, ULONG osCode = 0)
{
    UtlPrbMsg(code, PRB_SEV_ERROR, kComponent, kSource, line, osCode, nullptr);
}

using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;

// The first record's user block names the user, the library and the item. The
// password field is not looked at: no password travels with a send request.
bool UserBlockComplete(std::span<const uint8_t> first)
{
    const uint8_t *user = first.data() + fax::kOffUserInfo;
    return user[fax::kUiOffUserId] != 0 && user[fax::kUiOffLibrary] != 0 && user[fax::kUiOffItemId] != 0;
}

// Every record is an item record of its form, and the whole block adds up.
bool EveryRecordSound(std::span<const uint8_t> block, uint16_t count)
{
    if (fax::CheckRequest(block, count) != fax::RecordFault::None)
        return false;
    for (size_t at = 0; at < block.size(); at += fax::kItemRecordSize)
        if (GetLe16(block.data() + at + fax::kOffKind) != fax::kKindItem)
            return false;
    return true;
}

// What one call holds, given up whatever happened.
struct Call {
    HMTX mutex = 0;
    bool held = false;
    HQUEUE queue = 0;
    HEV event = 0;
    void *header = nullptr;
    void *records = nullptr;
    uint32_t *flag = nullptr;

    void ReleaseMutex()
    {
        if (held)
            DosReleaseMutexSem(mutex);
        held = false;
        if (mutex)
            DosCloseMutexSem(mutex);
        mutex = 0;
    }
    ~Call()
    {
        ReleaseMutex();
        if (flag)
            DosFreeMem(flag);
        if (header)
            DosFreeMem(header);
        if (records)
            DosFreeMem(records);
        if (queue)
            DosCloseQueue(queue);
        if (event)
            DosCloseEventSem(event);
    }
};

uint16_t Send(uint16_t count, const uint8_t *first, const char *file)
{
    StartReporting();
    if (!first) {
        Report(FAXD_RC_NO_RECORDS, __LINE__);
        return FAXD_RC_NO_RECORDS;
    }
    if (!file || std::strlen(file) > FAXD_FILE_MAX) {
        Report(FAXD_RC_NO_FILE, __LINE__);
        return FAXD_RC_NO_FILE;
    }
    // The first record's form and its user first, then every record as a whole.
    const std::optional<size_t> length = fax::RequestLength(first, count);
    const size_t total = length.value_or(0);
    if (total == 0 || GetLe32(first + fax::kOffSize) != fax::kItemRecordSize ||
        GetLe16(first + fax::kOffKind) != fax::kKindItem) {
        Report(FAXD_RC_BAD_RECORD, __LINE__);
        return FAXD_RC_BAD_RECORD;
    }
    if (!UserBlockComplete({first, total})) {
        Report(FAXD_RC_NO_USER, __LINE__);
        return FAXD_RC_NO_USER;
    }
    if (!EveryRecordSound({first, total}, count)) {
        Report(FAXD_RC_BAD_RECORD, __LINE__);
        return FAXD_RC_BAD_RECORD;
    }

    Call call;
    APIRET rc = DosOpenMutexSem(kRouterMutex, &call.mutex);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED) {
        call.mutex = 0;
        Report(FAXD_RC_NOT_RUNNING, __LINE__, rc);
        return FAXD_RC_NOT_RUNNING;
    }
    rc = DosRequestMutexSem(call.mutex, kMutexWaitMs);
    if (rc != NO_ERROR && rc != ERROR_SEM_OWNER_DIED) {
        Report(FAXD_RC_MUTEX_TIMEOUT, __LINE__, rc);
        return FAXD_RC_MUTEX_TIMEOUT;
    }
    call.held = true;
    void *flag = nullptr;
    if (rc = DosGetNamedSharedMem(&flag, kShutdownFlag, PAG_READ); rc != NO_ERROR) {
        Report(FAXD_RC_NO_FLAG, __LINE__, rc);
        return FAXD_RC_NO_FLAG;
    }
    call.flag = static_cast<uint32_t *>(flag);
    if (__atomic_load_n(call.flag, __ATOMIC_ACQUIRE) == kShuttingDown) {
        Report(FAXD_RC_SHUTDOWN, __LINE__);
        return FAXD_RC_SHUTDOWN;
    }
    PID owner = 0;
    if (rc = DosOpenQueue(&owner, &call.queue, kSendQueue); rc != NO_ERROR) {
        call.queue = 0;
        // The queue lives only as long as its program: without it no program runs (one that was
        // killed leaves its mutex and flag behind).
        const uint16_t code = rc == ERROR_QUE_NAME_NOT_EXIST ? FAXD_RC_NOT_RUNNING : FAXD_RC_NO_QUEUE;
        Report(code, __LINE__, rc);
        return code;
    }
    if (rc = DosCreateEventSem(nullptr, &call.event, DC_SEM_SHARED, 0); rc != NO_ERROR) {
        call.event = 0;
        Report(FAXD_RC_NO_SEMAPHORE, __LINE__, rc);
        return FAXD_RC_NO_SEMAPHORE;
    }
    if (rc =
            DosAllocSharedMem(&call.header, nullptr, fax::kHeaderLen, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE);
        rc != NO_ERROR) {
        call.header = nullptr;
        Report(FAXD_RC_NO_MEMORY, __LINE__, rc);
        return FAXD_RC_NO_MEMORY;
    }
    const fax::SendHeader header{call.event, count, 0, file};
    fax::EncodeHeader(header, {static_cast<uint8_t *>(call.header), fax::kHeaderLen});
    if (rc = DosAllocSharedMem(&call.records, nullptr, static_cast<ULONG>(total),
                               PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE);
        rc != NO_ERROR) {
        call.records = nullptr;
        Report(FAXD_RC_NO_MEMORY, __LINE__, rc);
        return FAXD_RC_NO_MEMORY;
    }
    auto *copy = static_cast<uint8_t *>(call.records);
    std::memcpy(copy, first, total);
    // Whatever the product handed back, no password goes on into the queue.
    for (size_t at = 0; at < total; at += fax::kItemRecordSize)
        std::memset(copy + at + fax::kOffUserInfo + fax::kUiOffPassword, 0, fax::kUiPasswordLen);
    const QUEUEBLOCK blocks[FAXD_BLOCKS] = {{call.header, fax::kHeaderLen}, {call.records, static_cast<ULONG>(total)}};
    if (rc = DosWriteQueueBlocks(call.queue, FAXD_SEND_REQUEST_WORD, 0, nullptr, FAXD_BLOCKS, blocks, 0);
        rc != NO_ERROR) {
        Report(FAXD_RC_QUEUE_WRITE, __LINE__, rc);
        return FAXD_RC_QUEUE_WRITE;
    }
    // The mutex guards only the writing of the element, not the wait for the answer.
    call.ReleaseMutex();
    if (rc = DosWaitEventSem(call.event, kAnswerWaitMs); rc != NO_ERROR) {
        Report(FAXD_RC_NO_ANSWER, __LINE__, rc);
        return FAXD_RC_NO_ANSWER;
    }
    return GetLe16(static_cast<const uint8_t *>(call.header) + fax::kHdOffResult);
}

} // namespace

KQZAPI uint16_t Qx3SendFax(uint16_t usCount, const void *pRecords, const char *pszFile)
{
    if (usCount == 0)
        return 0;
    return Send(usCount, static_cast<const uint8_t *>(pRecords), pszFile);
}
