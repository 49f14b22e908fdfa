// Local queue endpoints over the kernel's named queues.
//
// Handing a buffer over: the writer keeps its access to its giveable block
// while it writes it; the block travels with the element to the owner's
// process, whose reader gets its own mapping. Only when the write has
// succeeded does the writer drop its access, so after a failed write the
// buffer is still the caller's to use or free. The block is not given ahead
// of the write: a give cannot be taken back, and the kernel would keep a
// block given but never carried until the process ends. Within one process
// the element carries the same block, so the buffer passes by reference.
//
// Every successful write posts the queue's event semaphore, which is what a
// reader with a time-out waits on. The event's name is the owner's, as the
// queue's is: when the owner destroys the queue (or ends) the name goes with
// it, so that the next owner can make both while clients of before still hold
// their endpoints. Those find their queue gone, and their event is the old
// one, which no reader waits on any more.
//
// The post follows the write, so the reader may already have taken the
// element when it comes: a post says "look again", never "there is an
// element", and a reader that finds the queue empty after one waits on for
// what is left of its time. The owner that destroys the queue closes it
// before its last post, so that a reader woken by that post finds it gone.
#include "kqzisoq.h"

#include "kqzcmn.h"
#include "kqzstor.h"
#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"

#include <dlfcn.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

// The endpoint record: the encoded fixed part first, as callers may read it
// through the endpoint's address; what only this process needs follows.
struct ISOQENDPOINT {
    ISOQINFOIMAGE image;
    ISOQINFO info;
    void *sharedBuf;
    ULONG sharedSize;
};

namespace {

constexpr std::string_view kQueuePrefix = "\\QUEUES\\";
constexpr std::string_view kSemPrefix = "\\SEM32\\";
constexpr int kGenerateTries = 100;
constexpr int kGeneratedLetters = 8;
static_assert(kQueuePrefix.size() + kGeneratedLetters + 1 == ISOQ_GENNAME_LEN);

using EndpointPtr = std::unique_ptr<ISOQENDPOINT>;
using kqz::bytes::GetLe16;
using kqz::bytes::GetLe32;
using kqz::bytes::PutLe16;
using kqz::bytes::PutLe32;

// Ids for the buffer fields of the fixed part: an address means nothing to
// anyone who reads the record, an id at least tells that there is a buffer.
uint32_t NextBufferId()
{
    static std::atomic<uint32_t> next{1};
    uint32_t id = next++;
    return id ? id : next++;
}

EndpointPtr NewEndpoint(ULONG kind)
{
    EndpointPtr ep;
    try {
        ep = std::make_unique<ISOQENDPOINT>();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    ep->info.bKind = static_cast<uint8_t>(kind);
    return ep;
}

void Seal(ISOQENDPOINT &ep)
{
    IsoQInfoEncode(&ep.info, &ep.image);
}

// "\SEM32\" plus the queue name's last part.
std::string EventName(std::string_view queueName)
{
    auto slash = queueName.rfind('\\');
    return std::string(kSemPrefix) + std::string(queueName.substr(slash + 1));
}

// A kind-3 endpoint keeps a request buffer shared with the queue's owner.
APIRET AttachSharedBuffer(ISOQENDPOINT &ep, ULONG cbBuffer)
{
    if (ep.info.bKind != ISOQ_KIND_SHARED || cbBuffer == 0)
        return NO_ERROR;
    ep.sharedBuf = CmnGetStorage(cbBuffer);
    if (!ep.sharedBuf)
        return ERROR_NOT_ENOUGH_MEMORY;
    ep.sharedSize = cbBuffer;
    ep.info.ulSharedBuf = NextBufferId();
    return NO_ERROR;
}

// Window endpoints reach the window layer only when the process has it: the
// services are linked by every program, and a program without windows has
// no window to post to. Found once, by name, in the process's own symbols.
struct WindowCalls {
    uint32_t (*isWindow)(uint32_t hab, uint32_t hwnd) = nullptr;
    uint32_t (*postMsg)(uint32_t hwnd, ULONG msg, void *mp1, void *mp2) = nullptr;
};

const WindowCalls &Windows()
{
    static const WindowCalls calls = [] {
        WindowCalls c;
        c.isWindow = reinterpret_cast<decltype(c.isWindow)>(dlsym(RTLD_DEFAULT, "WinIsWindow"));
        c.postMsg = reinterpret_cast<decltype(c.postMsg)>(dlsym(RTLD_DEFAULT, "WinPostMsg"));
        if (!c.isWindow || !c.postMsg)
            c = WindowCalls{};
        return c;
    }();
    return calls;
}

// The window handle that names a window endpoint, in decimal or 0x-hex.
bool ParseWindowName(const char *name, uint32_t &hwnd)
{
    if (!name || !*name)
        return false;
    char *end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(name, &end, 0);
    if (errno || *end || v == 0 || v > 0xFFFFFFFFul)
        return false;
    hwnd = static_cast<uint32_t>(v);
    return true;
}

void ReleaseEndpoint(EndpointPtr ep)
{
    if (ep && ep->sharedBuf)
        CmnFreeStorage(ep->sharedBuf);
}

void SetOut(void **ppBuf, ULONG *pcb, ULONG *pulPriority, void *pb, ULONG cb, ULONG prio)
{
    if (ppBuf)
        *ppBuf = pb;
    if (pcb)
        *pcb = cb;
    if (pulPriority)
        *pulPriority = prio;
}

APIRET ReadNow(const ISOQINFO &info, ULONG wait, void **ppBuf, ULONG *pcb, ULONG *pulPriority)
{
    // A window endpoint's queue field holds a window; its messages are read
    // by the window's procedure.
    if (info.bKind == ISOQ_KIND_WINDOW)
        return ERROR_INVALID_HANDLE;
    REQUESTDATA req{};
    ULONG cb = 0, prio = 0;
    void *pb = nullptr;
    APIRET rc = DosReadQueue(info.hq, &req, &cb, &pb, 0, wait, &prio, wait == DCWW_NOWAIT ? info.hev : 0);
    if (rc == NO_ERROR)
        SetOut(ppBuf, pcb, pulPriority, pb, cb, prio);
    return rc;
}

bool IsTimeout(APIRET rc)
{
    return rc == ERROR_TIMEOUT || rc == ERROR_SEM_TIMEOUT;
}

// Writes a message, and the blocks that go with it, to a queue endpoint.
APIRET WriteToQueue(ISOQENDPOINT &ep, void *pBuf, ULONG cb, ULONG cBlocks, const QUEUEBLOCK *aBlocks, ULONG ulRequest,
                    ULONG ulPriority)
{
    if (ep.info.bKind != ISOQ_KIND_QUEUE && ep.info.bKind != ISOQ_KIND_SHARED)
        return ERROR_INVALID_FUNCTION;
    if (ulPriority > 15)
        return ERROR_QUE_INVALID_PRIORITY;
    const ULONG request = ep.info.bKind == ISOQ_KIND_SHARED ? (ulRequest & 0xFFu) : 1u;
    // Data anywhere in the shared request buffer stays with the endpoint.
    const auto at = reinterpret_cast<uintptr_t>(pBuf), base = reinterpret_cast<uintptr_t>(ep.sharedBuf);
    const bool shared = pBuf && ep.sharedBuf && at >= base && at - base < ep.sharedSize;

    APIRET rc = cBlocks ? DosWriteQueueBlocks(ep.info.hq, request, cb, pBuf, cBlocks, aBlocks, ulPriority)
                        : DosWriteQueue(ep.info.hq, request, cb, pBuf, ulPriority);
    if (rc != NO_ERROR)
        return rc;
    if (ep.info.hev)
        DosPostEventSem(ep.info.hev);
    // The reader has its own mapping now. Data that was not a giveable block
    // was copied and stays the caller's: a private block must not be freed
    // behind its owner's back.
    ULONG left = 0, flags = 0;
    if (!shared && pBuf && DosQueryMem(pBuf, &left, &flags) == NO_ERROR && (flags & OBJ_GIVEABLE))
        CmnFreeStorage(pBuf);
    return NO_ERROR;
}

} // namespace

extern "C" {

KQZAPI void IsoQInfoEncode(const ISOQINFO *pInfo, ISOQINFOIMAGE *pImage)
{
    uint8_t *p = pImage->ab;
    p[0] = pInfo->bKind;
    PutLe32(p + 1, pInfo->hq);
    PutLe16(p + 5, pInfo->usWinMsg);
    PutLe32(p + 7, pInfo->hev);
    PutLe32(p + 11, pInfo->pidOwner);
    PutLe32(p + 15, pInfo->ulSharedBuf);
    PutLe32(p + 19, pInfo->ulGiveBuf);
}

KQZAPI void IsoQInfoDecode(const ISOQINFOIMAGE *pImage, ISOQINFO *pInfo)
{
    const uint8_t *p = pImage->ab;
    pInfo->bKind = p[0];
    pInfo->hq = GetLe32(p + 1);
    pInfo->usWinMsg = GetLe16(p + 5);
    pInfo->hev = GetLe32(p + 7);
    pInfo->pidOwner = GetLe32(p + 11);
    pInfo->ulSharedBuf = GetLe32(p + 15);
    pInfo->ulGiveBuf = GetLe32(p + 19);
}

KQZAPI APIRET IsoQueueCreate(const char *pszName, ULONG ulKind, ULONG cbBuffer, ULONG ulOrder, PISOQ *ppEndpoint)
{
    if (!ppEndpoint)
        return ERROR_INVALID_PARAMETER;
    *ppEndpoint = nullptr;
    if ((ulKind != ISOQ_KIND_QUEUE && ulKind != ISOQ_KIND_SHARED) || !pszName || !std::strchr(pszName, '\\'))
        return ERROR_INVALID_FUNCTION;
    if (ulOrder > ISOQ_ORDER_PRIORITY)
        return ERROR_INVALID_PARAMETER;
    EndpointPtr ep = NewEndpoint(ulKind);
    if (!ep)
        return ERROR_NOT_ENOUGH_MEMORY;

    HQUEUE hq = 0;
    APIRET rc = DosCreateQueue(&hq, ulOrder, pszName);
    if (rc != NO_ERROR)
        return rc;
    HEV hev = 0;
    rc = DosCreateEventSem(EventName(pszName).c_str(), &hev, DC_SEM_SHARED | DC_SEM_CREATORS_NAME, 0);
    if (rc != NO_ERROR) {
        DosCloseQueue(hq);
        return rc;
    }
    ep->info.hq = hq;
    ep->info.hev = hev;
    rc = AttachSharedBuffer(*ep, cbBuffer);
    if (rc != NO_ERROR) {
        DosCloseEventSem(hev);
        DosCloseQueue(hq);
        return rc;
    }
    Seal(*ep);
    *ppEndpoint = ep.release();
    return NO_ERROR;
}

KQZAPI APIRET IsoGenerateQueue(ULONG ulKind, ULONG ulOrder, PISOQ *ppEndpoint, char *pszName)
{
    if (ppEndpoint)
        *ppEndpoint = nullptr;
    if (pszName)
        *pszName = '\0';
    if (ulKind != ISOQ_KIND_QUEUE && ulKind != ISOQ_KIND_SHARED)
        return ERROR_INVALID_FUNCTION;
    if (ulOrder > ISOQ_ORDER_PRIORITY)
        return NO_ERROR;
    if (!ppEndpoint)
        return ERROR_INVALID_PARAMETER;
    char name[ISOQ_GENNAME_LEN] = {};
    std::memcpy(name, kQueuePrefix.data(), kQueuePrefix.size());
    APIRET rc = NO_ERROR;
    for (int i = 0; i < kGenerateTries; ++i) {
        CmnGenerateRandomString(name + kQueuePrefix.size(), kGeneratedLetters + 1);
        rc = IsoQueueCreate(name, ulKind, 0, ulOrder, ppEndpoint);
        if (rc == NO_ERROR) {
            if (pszName)
                std::memcpy(pszName, name, sizeof name);
            return NO_ERROR;
        }
    }
    return rc;
}

KQZAPI APIRET IsoQueueConnect(ULONG ulKind, const char *pszName, ULONG cbBuffer, ULONG, PISOQ *ppEndpoint)
{
    if (!ppEndpoint)
        return ERROR_INVALID_PARAMETER;
    *ppEndpoint = nullptr;
    if (ulKind != ISOQ_KIND_QUEUE && ulKind != ISOQ_KIND_WINDOW && ulKind != ISOQ_KIND_SHARED)
        return ERROR_INVALID_FUNCTION;
    EndpointPtr ep = NewEndpoint(ulKind);
    if (!ep)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (ulKind == ISOQ_KIND_WINDOW) {
        // A window of this process only: a posted message carries numbers,
        // and the buffer's address means something only here.
        uint32_t hwnd = 0;
        const WindowCalls &win = Windows();
        if (!ParseWindowName(pszName, hwnd) || !win.isWindow || !win.isWindow(0, hwnd))
            return ERROR_INVALID_HANDLE;
        ep->info.hq = hwnd;
        ep->info.usWinMsg = ISOQ_WINDOW_MSG;
        Seal(*ep);
        *ppEndpoint = ep.release();
        return NO_ERROR;
    }
    if (!pszName)
        return ERROR_QUE_INVALID_NAME;
    PID owner = 0;
    HQUEUE hq = 0;
    APIRET rc = DosOpenQueue(&owner, &hq, pszName);
    if (rc != NO_ERROR)
        return rc;
    // A queue made without this layer has no event semaphore; its readers
    // do not wait on one, so writing without the post loses nothing.
    HEV hev = 0;
    rc = DosOpenEventSem(EventName(pszName).c_str(), &hev);
    if (rc != NO_ERROR && rc != ERROR_SEM_NOT_FOUND) {
        DosCloseQueue(hq);
        return rc;
    }
    ep->info.hq = hq;
    ep->info.hev = rc == NO_ERROR ? hev : 0;
    ep->info.pidOwner = owner == DosQueryPid() ? 0 : owner;
    rc = AttachSharedBuffer(*ep, cbBuffer);
    if (rc != NO_ERROR) {
        if (ep->info.hev)
            DosCloseEventSem(ep->info.hev);
        DosCloseQueue(hq);
        return rc;
    }
    Seal(*ep);
    *ppEndpoint = ep.release();
    return NO_ERROR;
}

KQZAPI APIRET IsoQueueDisconnect(PISOQ pEndpoint)
{
    if (!pEndpoint)
        return ERROR_INVALID_HANDLE;
    EndpointPtr ep(pEndpoint);
    APIRET rc = NO_ERROR;
    if (ep->info.hev)
        DosCloseEventSem(ep->info.hev);
    if (ep->info.hq && ep->info.bKind != ISOQ_KIND_WINDOW)
        rc = DosCloseQueue(ep->info.hq);
    ReleaseEndpoint(std::move(ep));
    return rc;
}

KQZAPI APIRET IsoQueueDestroy(PISOQ pEndpoint)
{
    if (!pEndpoint)
        return ERROR_INVALID_HANDLE;
    EndpointPtr ep(pEndpoint);
    APIRET rc = NO_ERROR;
    if (ep->info.hq && ep->info.bKind != ISOQ_KIND_WINDOW)
        rc = DosCloseQueue(ep->info.hq);
    if (ep->info.hev) {
        // Wakes a reader still waiting; the queue is gone by now, so it does
        // not wait again.
        DosPostEventSem(ep->info.hev);
        DosCloseEventSem(ep->info.hev);
    }
    ReleaseEndpoint(std::move(ep));
    return rc;
}

KQZAPI void *IsoQueueAllocMsgBuf(PISOQ pEndpoint, ULONG cb)
{
    if (pEndpoint && pEndpoint->sharedBuf &&
        (pEndpoint->info.bKind == ISOQ_KIND_SHARED || pEndpoint->info.bKind == ISOQ_KIND_SHARED4))
        return pEndpoint->sharedBuf;
    return CmnGetStorage(cb);
}

KQZAPI APIRET IsoQueueFreeMsgBuf(PISOQ pEndpoint, void *pBuf)
{
    if (pEndpoint && pBuf && pBuf == pEndpoint->sharedBuf)
        return NO_ERROR;
    return CmnFreeStorage(pBuf);
}

KQZAPI APIRET IsoQueueQueryQInfo(PISOQ pEndpoint, void *pInfo)
{
    if (!pEndpoint)
        return ERROR_INVALID_HANDLE;
    if (!pInfo)
        return ERROR_INVALID_PARAMETER;
    std::memcpy(pInfo, pEndpoint->image.ab, ISOQINFO_LEN);
    return NO_ERROR;
}

KQZAPI APIRET IsoQueueReadMsg(PISOQ pEndpoint, void **ppBuf, ULONG *pcb, ULONG *pulPriority)
{
    SetOut(ppBuf, pcb, pulPriority, nullptr, 0, 0);
    if (!pEndpoint)
        return ERROR_INVALID_HANDLE;
    return ReadNow(pEndpoint->info, DCWW_WAIT, ppBuf, pcb, pulPriority);
}

KQZAPI APIRET IsoQueueTimedReadMsg(PISOQ pEndpoint, ULONG ulTimeout, void **ppBuf, ULONG *pcb, ULONG *pulPriority)
{
    SetOut(ppBuf, pcb, pulPriority, nullptr, 0, 0);
    if (!pEndpoint)
        return ERROR_INVALID_HANDLE;
    // The handles are copied: the owner may destroy the endpoint from another
    // thread while this one waits, which is how such a wait ends.
    const ISOQINFO info = pEndpoint->info;
    if (ulTimeout == SEM_IMMEDIATE_RETURN || info.bKind == ISOQ_KIND_WINDOW)
        return ReadNow(info, DCWW_NOWAIT, ppBuf, pcb, pulPriority);

    if (!info.hev) {
        REQUESTDATA req{};
        ULONG cb = 0, prio = 0;
        void *pb = nullptr;
        APIRET rc = DosReadQueueTimed(info.hq, &req, &cb, &pb, ulTimeout, &prio);
        if (rc == NO_ERROR)
            SetOut(ppBuf, pcb, pulPriority, pb, cb, prio);
        return rc == ERROR_QUE_EMPTY ? ERROR_TIMEOUT : rc;
    }
    using Clock = std::chrono::steady_clock;
    const bool limited = ulTimeout != SEM_INDEFINITE_WAIT;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ulTimeout);
    for (;;) {
        // The reset comes before the look at the queue: an element written
        // after it leaves the event posted, so the wait below cannot miss it.
        ULONG posts = 0;
        DosResetEventSem(info.hev, &posts);
        APIRET rc = ReadNow(info, DCWW_NOWAIT, ppBuf, pcb, pulPriority);
        if (rc != ERROR_QUE_EMPTY)
            return rc;
        ULONG wait = SEM_INDEFINITE_WAIT;
        if (limited) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return ERROR_TIMEOUT;
            wait = static_cast<ULONG>(left);
        }
        // At the end of the wait the queue gets a last look, and a wait that
        // ended before its time goes on.
        rc = DosWaitEventSem(info.hev, wait);
        if (rc != NO_ERROR && !IsTimeout(rc))
            return rc;
    }
}

KQZAPI APIRET IsoQueueWriteMsg(PISOQ pEndpoint, void *pBuf, ULONG cb, ULONG ulRequest, ULONG ulPriority)
{
    if (!pEndpoint)
        return ERROR_INVALID_HANDLE;
    ISOQENDPOINT &ep = *pEndpoint;
    if (ep.info.bKind == ISOQ_KIND_WINDOW) {
        if (!pBuf)
            return ERROR_INVALID_PARAMETER;
        const WindowCalls &win = Windows();
        if (!win.postMsg || !win.postMsg(ep.info.hq, ep.info.usWinMsg, reinterpret_cast<void *>(uintptr_t(cb)), pBuf))
            return ERROR_INVALID_HANDLE;
        return NO_ERROR;
    }
    return WriteToQueue(ep, pBuf, cb, 0, nullptr, ulRequest, ulPriority);
}

KQZAPI APIRET IsoQueueWriteMsgBlocks(PISOQ pEndpoint, void *pBuf, ULONG cb, ULONG cBlocks, const QUEUEBLOCK *aBlocks,
                                     ULONG ulRequest, ULONG ulPriority)
{
    if (!pEndpoint)
        return ERROR_INVALID_HANDLE;
    // A posted window message carries numbers only: no block can go with it.
    if (pEndpoint->info.bKind == ISOQ_KIND_WINDOW)
        return ERROR_INVALID_FUNCTION;
    return WriteToQueue(*pEndpoint, pBuf, cb, cBlocks, aBlocks, ulRequest, ulPriority);
}

KQZAPI APIRET IsoQueueReadMsgBlocks(PISOQ pEndpoint, ULONG ulTimeout, void **ppBuf, ULONG *pcb, ULONG *pcBlocks,
                                    QUEUEBLOCK *aBlocks, PID *ppidWriter, ULONG *pulPriority)
{
    SetOut(ppBuf, pcb, pulPriority, nullptr, 0, 0);
    if (ppidWriter)
        *ppidWriter = 0;
    if (pcBlocks)
        *pcBlocks = 0;
    if (!pEndpoint || pEndpoint->info.bKind == ISOQ_KIND_WINDOW)
        return ERROR_INVALID_HANDLE;
    if (!pcBlocks || !aBlocks)
        return ERROR_INVALID_PARAMETER;
    // The kernel's own timed read: it returns only with an element, at the
    // end of the wait, or when the queue is gone, never early.
    REQUESTDATA req{};
    ULONG cb = 0, prio = 0;
    void *pb = nullptr;
    APIRET rc = DosReadQueueBlocks(pEndpoint->info.hq, &req, &cb, &pb, pcBlocks, aBlocks, ulTimeout, &prio);
    if (rc == ERROR_QUE_EMPTY && ulTimeout != SEM_IMMEDIATE_RETURN)
        return ERROR_TIMEOUT;
    if (rc != NO_ERROR)
        return rc;
    SetOut(ppBuf, pcb, pulPriority, pb, cb, prio);
    if (ppidWriter)
        *ppidWriter = req.pid;
    return NO_ERROR;
}

} // extern "C"
