/*
 * The service call: one request block per call, handed to the broker and
 * handed back.
 *
 * The block is an id block of the kernel: the caller allocates it, names the
 * broker its owner and writes only its id to the broker's queue; the broker
 * maps it, runs the routine, writes the reply in place, names the caller the
 * owner again and posts the caller's event semaphore. A caller that gave up
 * waiting has closed its semaphore, so the broker finds it gone and discards
 * the block: the late reply reaches no one and harms no one.
 */
#include "kqzowful.h"
#include "wfstate.h"

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/kqzroot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <utility>

namespace kqz::wf {
namespace {

using namespace kqz::bytes;

using PFNSBRCALL = uint32_t (*)(const char *, const char *, const char *, const void *, uint32_t, void *, uint32_t *,
                                uint32_t *, uint32_t);
using PFNSBBDISABLE = uint32_t (*)(uint32_t);
using PFNSBBLOG = uint32_t (*)(uint32_t, uint32_t, const char *);

// What one process holds of the route.
struct Process {
    // Recursive: a failure logged while it is held comes back through the
    // log's forwarding (SbmLog).
    std::recursive_mutex lock;
    HQUEUE queue = 0;
    PID owner = 0;
    HMODULE kernel = 0;
    PFNSBRCALL call = nullptr;
    PFNSBBDISABLE disable = nullptr;
    PFNSBBLOG log = nullptr;
    uint32_t kernelValue = 0;
    bool exitListed = false;
    // The broker this process started, until its end is known.
    PID started = 0;
};
// Never destroyed: the exit-list clean-up runs after static destructors.
Process &Proc()
{
    static Process *p = new Process;
    return *p;
}

void Misc(uint32_t rc, const char *function, const char *api, const char *text)
{
    STORELOG(static_cast<int32_t>(rc), 0, WF_LOG_MISC, 0, "", "", "", function, api, text);
}

void TermDllExit(ULONG);

// At the process's end nothing is logged: the kernel layer's own objects
// (the root's name among them) may be gone by the time the exit list runs.
void Cleanup(bool atExit)
{
    Process &p = Proc();
    std::lock_guard lk(p.lock);
    if (p.queue && DosCloseQueue(p.queue) != NO_ERROR && !atExit)
        Misc(0, "Term_DLL_Exit", "DosCloseQueue", "Couldn't close the Simulated SBM Queue.");
    p.queue = 0;
    if (p.kernel && DosFreeModule(p.kernel) != NO_ERROR && !atExit)
        Misc(0, "Term_DLL_Exit", "DosFreeModule", "Couldn't unload the SBM Kernel module.");
    p.kernel = 0;
    p.call = nullptr;
    p.disable = nullptr;
    p.log = nullptr;
    CLOSELOG();
}

void TermDllExit(ULONG)
{
    Cleanup(true);
    DosExitList(EXLST_EXIT, nullptr);
}

// The clean-up at process end, registered by the first use of the module in
// a process.
void EnsureExitList()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (DosExitList(EXLST_ADD, TermDllExit) != NO_ERROR)
            STORELOG(0, 0, WF_LOG_ABRT, 0, "", "", "", "_DLL_InitTerm", "DosExitList",
                     "Can't register routine to terminate DLL.");
        else
            Proc().exitListed = true;
    });
}

bool PlainName(const char *name)
{
    if (!name)
        return false;
    size_t n = std::strlen(name);
    if (n == 0 || n > 8)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '#' ||
              c == '@' || c == '_'))
            return false;
    }
    return true;
}

uint32_t StartWait()
{
    if (const char *v = std::getenv("KQZWFSTARTWAIT"); v && *v)
        return static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
    return SBM_START_WAIT_MS;
}

void LogBrokerEnd(Process &p, const RESULTCODES &ended)
{
    char text[96];
    std::snprintf(text, sizeof text, "Simulated SBM task ended with code %lu.",
                  static_cast<unsigned long>(ended.codeResult));
    Misc(ended.codeResult, "SbmCallService", "DosWaitChild", text);
    p.started = 0;
}

// Whether the broker a request waits for has ended without answering: the
// one this process started (its full code logged), or the queue's owner.
// A broker whose start failed after it made its queue ends so; the caller
// does not wait out its time-out for it.
enum class BrokerGone { No, StartFailed, Ended };
BrokerGone CheckBroker(Process &p, PID owner)
{
    std::lock_guard lk(p.lock);
    if (p.started == owner) {
        RESULTCODES ended{};
        PID who = 0;
        if (DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &ended, &who, owner) == NO_ERROR) {
            LogBrokerEnd(p, ended);
            if (p.queue)
                DosCloseQueue(p.queue);
            p.queue = 0;
            return BrokerGone::StartFailed;
        }
    }
    if (!DosProcessAlive(owner)) {
        if (p.queue)
            DosCloseQueue(p.queue);
        p.queue = 0;
        return BrokerGone::Ended;
    }
    return BrokerGone::No;
}

// Starts the broker from the root's BIN and waits for its queue; the
// broker's full code is logged when it ends within the wait.
APIRET StartSimulatedSbm(Process &p)
{
    char path[1024];
    APIRET rc = KqzFindRootFile("BIN", SBM_PROGRAM_NAME, path, sizeof path);
    char fail[100] = "";
    RESULTCODES res{};
    const char *argv[] = {nullptr};
    if (rc == NO_ERROR)
        rc = DosExecPgm(fail, sizeof fail, EXEC_ASYNC, argv, nullptr, &res, path);
    if (rc != NO_ERROR) {
        Misc(rc, "StartSimulatedSbm", "DosStartSession", "Error starting the simulated SBM task.");
        return rc;
    }
    const PID child = res.codeTerminate;
    p.started = child;
    Misc(0, "SbmCallService", "DosOpenQueue", "Waiting for the Simulated SBM task to start.");
    const uint32_t wait = StartWait();
    for (uint32_t waited = 0;; waited += 20) {
        if (DosOpenQueue(&p.owner, &p.queue, SBM_QUEUE_NAME) == NO_ERROR)
            return NO_ERROR;
        RESULTCODES ended{};
        PID who = 0;
        if (DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &ended, &who, child) == NO_ERROR) {
            LogBrokerEnd(p, ended);
            break;
        }
        if (waited >= wait)
            break;
        DosSleep(20);
    }
    return DosOpenQueue(&p.owner, &p.queue, SBM_QUEUE_NAME);
}

uint32_t OpenBrokerQueue(Process &p)
{
    std::lock_guard lk(p.lock);
    if (p.queue) {
        ULONG n = 0;
        if (DosQueryQueue(p.queue, &n) != ERROR_QUE_INVALID_HANDLE)
            return 0;
        DosCloseQueue(p.queue);
        p.queue = 0;
    }
    APIRET rc = DosOpenQueue(&p.owner, &p.queue, SBM_QUEUE_NAME);
    if (rc == ERROR_QUE_NAME_NOT_EXIST)
        rc = StartSimulatedSbm(p);
    if (rc != NO_ERROR) {
        p.queue = 0;
        Misc(rc, "SbmCallService", "DosOpenQueue", "Couldn't open the Simulated SBM queue.");
        return SBM_RC_NO_QUEUE;
    }
    return 0;
}

// What a thread keeps between its calls: the event semaphore it waits on and
// its last request block. Making either is a file and a mapping of the
// root's namespace each time. A call takes the kept ones (the semaphore
// reset, the block cleared as a new one is) and puts them back only when its
// request was seen through; every other end closes and frees them as
// before, so a late reply finds nobody, and the next call makes new ones.
//
// The record itself has no destructor: a process's exit list calls after
// the thread's own clean-up has run, and then nothing more is kept.
struct Kept {
    pid_t owner = 0; // a forked child holds none of its parent's objects
    HEV hev = 0;
    void *block = nullptr;
    ULONG blockId = 0;
    size_t blockSize = 0;
    bool ended = false;
    // The root whose namespace they were made in: a broker of another root
    // finds neither.
    std::string root;
};
// A block larger than this (a file's bytes) is not kept.
constexpr size_t kKeptBlockMax = 256 * 1024;
thread_local Kept t_kept;
struct KeptCloser {
    ~KeptCloser()
    {
        if (t_kept.owner == getpid()) {
            if (t_kept.hev)
                DosCloseEventSem(t_kept.hev);
            if (t_kept.block)
                DosFreeMem(t_kept.block);
        }
        t_kept = Kept{};
        t_kept.ended = true;
    }
};
thread_local KeptCloser t_keptCloser;

Kept &MyKept()
{
    (void)&t_keptCloser; // its clean-up runs when the thread ends
    if (t_kept.owner != getpid()) {
        const bool ended = t_kept.ended;
        t_kept = Kept{};
        t_kept.owner = getpid();
        t_kept.ended = ended;
    }
    if (const char *root = KqzRootDir(); t_kept.root != root) {
        // Made under another root: given up, and made anew under this one.
        if (t_kept.hev)
            DosCloseEventSem(std::exchange(t_kept.hev, 0));
        if (t_kept.block)
            DosFreeMem(std::exchange(t_kept.block, nullptr));
        t_kept.root = root;
    }
    return t_kept;
}

// A semaphore for a call, reset; 0 with the failure in *rc.
HEV TakeSemaphore(APIRET *rc)
{
    *rc = NO_ERROR;
    HEV hev = std::exchange(MyKept().hev, 0);
    if (hev) {
        ULONG posts = 0;
        const APIRET reset = DosResetEventSem(hev, &posts);
        if (reset == NO_ERROR || reset == ERROR_ALREADY_RESET)
            return hev;
        DosCloseEventSem(hev);
    }
    if ((*rc = DosCreateEventSem(nullptr, &hev, DC_SEM_SHARED, 0)) != NO_ERROR)
        return 0;
    return hev;
}

// The call saw its request through: its semaphore is kept for the next.
void KeepSemaphore(HEV hev)
{
    Kept &k = MyKept();
    if (k.hev || k.ended)
        DosCloseEventSem(hev);
    else
        k.hev = hev;
}

// A request block of size bytes, all 0: the kept one when it has that size
// (*reused), else a new one.
APIRET TakeBlock(size_t size, void **pb, ULONG *id, bool *reused)
{
    Kept &k = MyKept();
    *reused = false;
    if (k.block && k.blockSize == size) {
        *pb = std::exchange(k.block, nullptr);
        *id = k.blockId;
        std::memset(*pb, 0, size);
        *reused = true;
        return NO_ERROR;
    }
    if (k.block)
        DosFreeMem(std::exchange(k.block, nullptr));
    return DosAllocIdMem(pb, static_cast<ULONG>(size), id);
}

// The call saw its request through and the block is this process's again.
void KeepBlock(void *pb, ULONG id, size_t size)
{
    Kept &k = MyKept();
    if (k.block || k.ended || size > kKeptBlockMax) {
        DosFreeMem(pb);
        return;
    }
    k.block = pb;
    k.blockId = id;
    k.blockSize = size;
}

uint32_t LoadKernel(Process &p)
{
    if (p.kernel)
        return 0;
    uint32_t h = 0;
    if (KqzWfLoadModule(SBM_KERNEL_NAME, &h) != 0)
        return SBM_RC_NO_KERNEL;
    p.kernel = h;
    return 0;
}

uint32_t KernelCall(const char *broker, const char *service, const char *function, const void *in, uint32_t cbIn,
                    void *out, uint32_t *pcbOut, uint32_t *serviceRc, uint32_t timeout)
{
    Process &p = Proc();
    PFNSBRCALL call = nullptr;
    {
        std::lock_guard lk(p.lock);
        if (LoadKernel(p) != 0) {
            Misc(SBM_RC_NO_KERNEL, "SbmCallService", "DosLoadModule", "Couldn't load the SBM Kernel module.");
            return SBM_RC_NO_KERNEL;
        }
        if (!p.call) {
            PFN f = nullptr;
            if (DosQueryProcAddr(p.kernel, 0, "SbrCallService", &f) != NO_ERROR || !f) {
                Misc(SBM_RC_NO_ENTRY, "SbmCallService", "DosQueryProcAddr",
                     "Couldn't find the Call Service function address.");
                return SBM_RC_NO_ENTRY;
            }
            p.call = reinterpret_cast<PFNSBRCALL>(reinterpret_cast<void (*)()>(f));
        }
        call = p.call;
    }
    return call(broker, service, function, in, cbIn, out, pcbOut, serviceRc, timeout);
}

} // namespace
} // namespace kqz::wf

using namespace kqz;
using namespace kqz::wf;

extern "C" {

uint32_t KqzWfLoadModule(const char *pszName, uint32_t *phmod)
{
    if (phmod)
        *phmod = 0;
    if (!phmod || !PlainName(pszName))
        return ERROR_MOD_NOT_FOUND;
    const std::string file = std::string(pszName) + ".so";
    const std::string root = KqzRootDir();
    std::string candidates[3] = {root + "/DLL", root + "/DAPEXITS", ""};
    char found[1024];
    // The build's own DLL folder stands in for a root that has none.
    if (KqzFindRootFile("DLL", file.c_str(), found, sizeof found) == NO_ERROR) {
        std::string f = found;
        candidates[2] = f.substr(0, f.rfind('/'));
    }
    for (const std::string &dir : candidates) {
        if (dir.empty())
            continue;
        const std::string path = dir + "/" + file;
        struct stat st {};
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (!KqzModuleFileTrusted(dir.c_str(), path.c_str()))
            continue;
        char fail[256] = "";
        HMODULE h = 0;
        APIRET rc = DosLoadModule(fail, sizeof fail, path.c_str(), &h);
        if (rc == NO_ERROR) {
            *phmod = h;
            return 0;
        }
        return rc;
    }
    return ERROR_MOD_NOT_FOUND;
}

uint32_t SbmCallService(const char *pszBroker, const char *pszService, const char *pszFunction, const void *pInput,
                        uint32_t cbInput, void *pOutput, uint32_t *pcbOutput, uint32_t *pulServiceRc,
                        uint32_t ulTimeout)
{
    EnsureExitList();
    LoadIni();
    Shared &s = State();
    if (ulTimeout != 0 && pszService && std::strcmp(pszService, SBM_SERVICE_NAME) == 0)
        ulTimeout = s.requestTimeout.load();
    if (!s.useSimulated)
        return KernelCall(pszBroker, pszService, pszFunction, pInput, cbInput, pOutput, pcbOutput, pulServiceRc,
                          ulTimeout);
    if (pulServiceRc)
        *pulServiceRc = 0;
    if (!pszBroker || !pszService || !pszFunction || !pcbOutput || !pulServiceRc || (cbInput && !pInput) ||
        (*pcbOutput && !pOutput))
        return WF_RC_BAD_COUNT;
    if (std::strlen(pszBroker) >= req::kBrokerField || std::strlen(pszService) >= req::kServiceField ||
        std::strlen(pszFunction) >= req::kFunctionField)
        return SBM_RC_NAME_TOO_LONG;
    if (std::strcmp(pszBroker, SBM_BROKER_NAME) != 0)
        return SBM_RC_BAD_BROKER;
    Process &p = Proc();
    if (uint32_t rc = OpenBrokerQueue(p))
        return rc;
    HQUEUE queue;
    PID owner;
    {
        std::lock_guard lk(p.lock);
        queue = p.queue;
        owner = p.owner;
    }
    APIRET semRc = NO_ERROR;
    const HEV hev = TakeSemaphore(&semRc);
    if (!hev) {
        Misc(semRc, "SbmCallService", "DosCreateEventSem", "Couldn't create an event semaphore for the request.");
        return SBM_RC_NO_SEMAPHORE;
    }
    const uint32_t capacity = *pcbOutput;
    const size_t size = RequestBlockSize(cbInput, capacity);
    RequestHead head;
    head.semaphore = hev;
    head.broker = pszBroker;
    head.service = pszService;
    head.function = pszFunction;
    head.length = cbInput;
    head.capacity = capacity;
    const auto fill = [&](void *at) {
        std::span<uint8_t> b(static_cast<uint8_t *>(at), size);
        EncodeRequestHead(head, b);
        if (cbInput)
            std::memcpy(b.data() + req::kData, pInput, cbInput);
    };
    void *pb = nullptr;
    ULONG id = 0;
    bool reused = false;
    APIRET rc = TakeBlock(size, &pb, &id, &reused);
    if (rc == NO_ERROR) {
        fill(pb);
        rc = DosGiveSharedMem(pb, owner, 0);
        // A kept block that the broker could not hand back is no longer ours
        // to give: a new one takes its place.
        if (rc != NO_ERROR && reused) {
            DosFreeMem(pb);
            if ((rc = DosAllocIdMem(&pb, static_cast<ULONG>(size), &id)) == NO_ERROR) {
                fill(pb);
                rc = DosGiveSharedMem(pb, owner, 0);
            }
        }
    }
    if (!pb) {
        Misc(rc, "SbmCallService", "DosAllocSharedmem", "Couldn't allocate enough shared memory for the request.");
        DosCloseEventSem(hev);
        return SBM_RC_NO_BLOCK;
    }
    std::span<uint8_t> block(static_cast<uint8_t *>(pb), size);
    uint8_t element[4];
    PutLe32(element, id);
    if (rc == NO_ERROR)
        rc = DosWriteQueue(queue, SBM_REQ_SERVICE, sizeof element, element, 0);
    if (rc != NO_ERROR) {
        Misc(rc, "SbmCallService", "DosWriteQueue", "Couldn't write to the Simulated SBM queue.");
        DosFreeMem(pb);
        DosDiscardIdMem(id);
        DosCloseEventSem(hev);
        return SBM_RC_QUEUE_WRITE;
    }
    // The wait goes in slices, so that a broker that ended is noticed.
    constexpr uint32_t kSlice = 200;
    uint32_t waited = 0;
    BrokerGone gone = BrokerGone::No;
    for (;;) {
        const uint32_t slice = ulTimeout == 0 ? kSlice : std::min(kSlice, ulTimeout - waited);
        rc = DosWaitEventSem(hev, slice);
        if (rc != ERROR_TIMEOUT)
            break;
        waited += slice;
        if (ulTimeout != 0 && waited >= ulTimeout)
            break;
        gone = CheckBroker(p, owner);
        if (gone != BrokerGone::No) {
            // It may have answered just before it ended.
            rc = DosWaitEventSem(hev, 0);
            if (rc == NO_ERROR)
                gone = BrokerGone::No;
            break;
        }
    }
    if (gone != BrokerGone::No) {
        DosCloseEventSem(hev);
        DosFreeMem(pb);
        DosDiscardIdMem(id);
        if (gone == BrokerGone::StartFailed) {
            Misc(0, "SbmCallService", "DosOpenQueue", "Couldn't open the Simulated SBM queue.");
            return SBM_RC_NO_QUEUE;
        }
        Misc(0, "SbmCallService", "DosWaitEventSem", "The Simulated SBM task ended before it answered.");
        return SBM_RC_WAIT;
    }
    if (rc != NO_ERROR) {
        // The broker owns the block now and discards it once the routine
        // returns and finds this semaphore gone.
        DosCloseEventSem(hev);
        DosFreeMem(pb);
        Misc(rc, "SbmCallService", "DosWaitEventSem", "Error waiting for event semaphore.");
        return SBM_RC_WAIT;
    }
    *pulServiceRc = GetLe32(block.data() + req::kServiceRc);
    const uint32_t reply = GetLe32(block.data() + req::kLength);
    if (reply == 0)
        *pcbOutput = 0;
    else if (reply > capacity || reply > size - req::kData) {
        Misc(7, "SbmCallService", "", "Return data too large for supplied buffer.");
        std::memcpy(pOutput, block.data() + req::kData, std::min<size_t>(capacity, size - req::kData));
    } else {
        *pcbOutput = reply;
        std::memcpy(pOutput, block.data() + req::kData, reply);
    }
    KeepBlock(pb, id, size);
    KeepSemaphore(hev);
    return SBM_RC_OK;
}

uint32_t SbmDisableTimeout(uint32_t ulValue)
{
    LoadIni();
    if (State().useSimulated)
        return 0;
    Process &p = Proc();
    std::lock_guard lk(p.lock);
    p.kernelValue = ulValue;
    if (LoadKernel(p) != 0) {
        Misc(3, "SbmDisableTimeout", "DosLoadModule", "Couldn't load the SBM Kernel module.");
        return 3;
    }
    if (!p.disable) {
        PFN f = nullptr;
        if (DosQueryProcAddr(p.kernel, 0, "SbbDisableTimeout", &f) != NO_ERROR || !f) {
            Misc(3, "SbmDisableTimeout", "DosQueryProcAddr", "Couldn't find the Disable Timeout function address.");
            return 3;
        }
        p.disable = reinterpret_cast<PFNSBBDISABLE>(reinterpret_cast<void (*)()>(f));
    }
    return p.disable(ulValue);
}

uint32_t SbmLog(uint32_t ulKind, const char *pszText)
{
    Process &p = Proc();
    PFNSBBLOG log = nullptr;
    uint32_t value = 0;
    {
        // Called from the log itself: never log from here.
        std::unique_lock lk(p.lock, std::try_to_lock);
        if (!lk.owns_lock() || State().useSimulated || p.kernelValue == 0)
            return 0;
        if (LoadKernel(p) != 0)
            return 3;
        if (!p.log) {
            PFN f = nullptr;
            if (DosQueryProcAddr(p.kernel, 0, "SbbLog", &f) != NO_ERROR || !f)
                return 3;
            p.log = reinterpret_cast<PFNSBBLOG>(reinterpret_cast<void (*)()>(f));
        }
        log = p.log;
        value = p.kernelValue;
    }
    const uint32_t level = ulKind == WF_LOG_ABRT ? 1u : ulKind == WF_LOG_CALL ? 3u : 2u;
    return log(value, level, pszText ? pszText : "");
}

uint32_t ProcExitList(uint32_t fRun)
{
    EnsureExitList();
    if (fRun) {
        Cleanup(false);
        return 0;
    }
    APIRET rc = DosExitList(EXLST_REMOVE, TermDllExit);
    if (rc != NO_ERROR)
        STORELOG(static_cast<int32_t>(rc), 0, WF_LOG_ABRT, 0, "", "", "", "ProcExitList", "DosExitList",
                 "Can't deregister ExitList routine.");
    return rc;
}

} // extern "C"
