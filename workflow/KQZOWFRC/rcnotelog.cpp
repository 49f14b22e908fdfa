// The entry of an item's note log.
#include "rcentry.h"

#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"

#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::wfrc;

constexpr uint32_t kKeyField = 253, kFileField = 253;
constexpr uint32_t kKeyAt = kPidField + QHL_ID_SIZE, kSourceAt = kKeyAt + kKeyField, kFileAt = kSourceAt + 8;
constexpr uint32_t kNoteAt = kFileAt + kFileField, kNoteRequest = kNoteAt + 4; // 539
static_assert(kNoteRequest == 539);
constexpr uint32_t kSourceBlock = 0, kSourceFile = 1;
constexpr uint32_t kRcBadKeyword = 910, kRcBadFile = 922;

uint32_t GetLe32(const uint8_t *p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The broker's process, started when it is not running: the owner of its queue.
PID BrokerProcess()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        PID owner = 0;
        HQUEUE q = 0;
        if (DosOpenQueue(&owner, &q, SBM_QUEUE_NAME) == NO_ERROR) {
            DosCloseQueue(q);
            return owner;
        }
        char user[QHL_USERID_SIZE];
        QHLGETQMUSERID(user);
    }
    return 0;
}

} // namespace

extern "C" {

uint32_t QHLALLOCNOTE(void **ppNote)
{
    ULONG id = 0;
    return ppNote ? DosAllocIdMem(ppNote, QHL_NOTE_BLOCK, &id) : ERROR_INVALID_PARAMETER;
}

uint32_t QHLFREENOTE(void *pNote)
{
    return DosFreeMem(pNote);
}

uint32_t QHLADMINITEMNOTELOG(const char *pszItemId, char *pszFunction, void **ppNote, const char *pszFileName)
{
    const char *fn = "QHLADMINITEMNOTELOG";
    Log(fn, 0, 0, "Entry");
    CLOSELOG();
    if (!pszItemId || !*pszItemId)
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, NULL pointer specified for ItemID Buffer.");
    if (!IsId(pszItemId))
        return Exit(fn, WF_RC_BAD_ITEM, 0, "Exit, Invalid ItemID length");
    std::string key = pszFunction ? pszFunction : "";
    if (pszFunction)
        for (char *p = pszFunction; *p; ++p)
            *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    key = pszFunction ? pszFunction : "";
    const bool get = key == "GET", del = key == "DELETE";
    if (key != "APPEND" && key != "REPLACE" && !get && !del)
        return Exit(fn, kRcBadKeyword, 0, "Exit, Invalid Function Indicator specified: [" + key + "].\n");
    const bool haveFile = pszFileName && *pszFileName;
    const bool haveNote = get ? !haveFile : (ppNote && *ppNote);
    // A read into a block needs a cell to hand it back in.
    if (get && !haveFile && !ppNote)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "Exit, NULL pointer specified for the note text.");
    if (!del && !haveNote && !haveFile)
        return Exit(fn, kRcBadKeyword, 0, "Exit, Both NULL - Note & FileName");
    if (!del && !get && haveNote && haveFile)
        return Exit(fn, kRcBadKeyword, 0, "Exit, Both non-NULL - Note & FileName ");
    if (haveFile && std::strlen(pszFileName) > kFileField - 1)
        return Exit(fn, kRcBadFile, 0, "Exit, Invalid FileName");
    std::vector<uint8_t> req(kNoteRequest, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    std::memcpy(&req[kKeyAt], key.data(), key.size());
    void *given = nullptr;
    if (!del && haveFile) {
        PutLe32(&req[kSourceAt], kSourceFile);
        std::memcpy(&req[kFileAt], pszFileName, std::strlen(pszFileName));
    } else if (!del && !get) {
        // The caller's block goes to the broker, which ends it when read.
        ULONG id = 0;
        if (APIRET arc = DosQueryMemId(*ppNote, &id); arc != NO_ERROR)
            return Exit(fn, arc, 0, "Exit, the note text is not in an id block.");
        if (GetLe32(static_cast<const uint8_t *>(*ppNote)) > QHL_NOTE_MAX + 1)
            return Exit(fn, WF_RC_TOO_BIG, 0, "Exit, the note text is longer than a note log may take.");
        const PID broker = BrokerProcess();
        if (APIRET arc = broker ? DosGiveSharedMem(*ppNote, broker, 0) : ERROR_INVALID_PROCID; arc != NO_ERROR)
            return Exit(fn, arc, 0, "Exit, DosGiveSharedMem failure");
        given = *ppNote;
        PutLe32(&req[kSourceAt], kSourceBlock);
        PutLe32(&req[kNoteAt], id);
    }
    uint32_t cb = kNoteRequest, serviceRc = 0;
    uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "ADMINITEMNOTELOGSRV", req.data(),
                                 static_cast<uint32_t>(req.size()), req.data(), &cb, &serviceRc, kServiceTimeout);
    if (given) {
        // This process's mapping only: the block is the broker's now.
        DosFreeMem(given);
        *ppNote = nullptr;
    }
    if (rc != 0 || serviceRc != 0 || !get || haveFile) {
        Log(fn, serviceRc, rc, "Exit");
        CLOSELOG();
        return rc ? rc : serviceRc;
    }
    const ULONG id = GetLe32(&req[kNoteAt]);
    void *pb = nullptr;
    const APIRET arc = DosGetIdMem(&pb, id);
    // The broker drops its own mapping of the block it gave.
    uint8_t freeReq[8];
    PutLe32(freeReq, static_cast<uint32_t>(getpid()));
    PutLe32(freeReq + 4, id);
    uint32_t cbFree = 0, freeRc = 0;
    rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "FREESHAREDMEMSRV", freeReq, sizeof freeReq, nullptr,
                        &cbFree, &freeRc, kServiceTimeout);
    if (arc != NO_ERROR)
        return Exit(fn, arc, 0, "Exit, DosGetSharedMem failure");
    *ppNote = pb;
    Log(fn, freeRc, rc, "Exit");
    CLOSELOG();
    return rc ? rc : freeRc;
}

} // extern "C"
