// The client allocator, its allocation log and the small memory routines.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include <kqz/dos_proc.h>

#include "aubase.h"
#include "autrace.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"

namespace kqz::au {
namespace {

// Hands out zeroed memory and, while memory debugging is on, writes a line for each allocation and
// release with running totals. AllocMem, the reallocation routines and the two return-block makers
// all go through XPlixAlloc and XPlixFree, so the log sees their blocks too. The log's state is
// shared by all threads under one lock. PlixStartAsync stands apart and only starts a thread.
constexpr const char *kMemSource = "..\\SRC\\auomem.c";
constexpr uint32_t kMsgNoMemory = 5001;
constexpr const char *kLogName = "KQZOIMG.LOG";

// A failed open leaves NotOpened, so the next logged allocation tries again. A failed write leads
// to GivenUp, which nothing leaves.
enum class LogState { NotOpened, Open, GivenUp };

// The lock guards all the other members. The counters move only while the log is open, and allocs
// leaves out failed allocations; the balance in each line is allocs minus frees.
struct AllocLog {
    std::mutex lock;
    LogState state = LogState::NotOpened;
    int fd = -1;
    long allocs = 0, frees = 0;
};
AllocLog g_log;
bool g_debugMem = false;

// The caller's file name after its last folder separator, of either kind.
const char *BaseName(const char *file)
{
    // The result goes to a %s, which must not get a null pointer. "..\SRC\auomem.c" gives
    // "auomem.c".
    if (!file)
        return "";
    const char *base = file;
    for (const char *p = file; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    return base;
}

// Writes one line under the lock; a failed write gives the log up for good.
void WriteLine(const char *line)
{
    size_t n = std::strlen(line), done = 0;
    while (done < n) {
        // write may take only part of the line, so the loop goes on from the first byte not yet
        // written.
        ssize_t w = write(g_log.fd, line + done, n - done);
        if (w <= 0) {
            close(g_log.fd);
            g_log.fd = -1;
            g_log.state = LogState::GivenUp;
            return;
        }
        done += static_cast<size_t>(w);
    }
}

void LogAlloc(void *block, size_t cb, const char *file, uint32_t line)
{
    std::lock_guard lk(g_log.lock);
    if (g_log.state == LogState::NotOpened) {
        std::string path = RootLogFile(kLogName);
        g_log.fd = path.empty() ? -1 : OpenOwnerOnly(path);
        if (g_log.fd >= 0)
            g_log.state = LogState::Open;
    }
    if (g_log.state != LogState::Open)
        return;
    char text[256];
    if (block) {
        // Counted before formatting, so the line's totals include this block.
        ++g_log.allocs;
        std::snprintf(text, sizeof text,
                      "Allocated 0x%08lx -> %08lu bytes (ACount = %04ld - Balance = %04ld) %10s -- %4u\n",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)), static_cast<unsigned long>(cb),
                      g_log.allocs, g_log.allocs - g_log.frees, BaseName(file), line);
    } else {
        std::snprintf(text, sizeof text, "*** Failed to alloc %08lu bytes *** (ACount = %04ld - Balance = %04ld)\n",
                      static_cast<unsigned long>(cb), g_log.allocs, g_log.allocs - g_log.frees);
    }
    WriteLine(text);
}

void LogFree(void *block, const char *file, uint32_t line)
{
    std::lock_guard lk(g_log.lock);
    // A release never opens the log: until an allocation has opened it, releases are neither
    // written nor counted. A block allocated before debugging was switched on still counts when
    // freed, so the balance can drop below zero.
    if (g_log.state != LogState::Open)
        return;
    ++g_log.frees;
    char text[256];
    std::snprintf(text, sizeof text,
                  "... Freed 0x%08lx ................. (FCount = %04ld - Balance = %04ld) %10s -- %4u\n",
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(block)), g_log.frees,
                  g_log.allocs - g_log.frees, BaseName(file), line);
    WriteLine(text);
}

void LogNoMemory(uint16_t line)
{
    DALogError(kMemSource, line, kMsgNoMemory, 0, DA_TEXT_NO_MEMORY, nullptr);
}

} // namespace

void SetMemoryDebugging(bool on)
{
    g_debugMem = on;
}

} // namespace kqz::au

using namespace kqz::au;

KQZ_BEGIN_C

void *XPlixAlloc(uint32_t cb, void *, const char *pszFile, uint32_t ulLine)
{
    DA_TRACE_ENTER("XPlixAlloc");
    if (cb == 0) {
        DA_TRACE_EXIT("XPlixAlloc");
        return nullptr;
    }
    void *block = std::calloc(1, cb);
    if (g_debugMem)
        LogAlloc(block, cb, pszFile, ulLine);
    DA_TRACE_EXIT("XPlixAlloc");
    return block;
}

void XPlixFree(void *pv, void *, const char *pszFile, uint32_t ulLine)
{
    DA_TRACE_ENTER("XPlixFree");
    if (pv) {
        // Logged before the block is freed. Afterwards another thread could get the same address
        // and log it as allocated ahead of this line.
        if (g_debugMem)
            LogFree(pv, pszFile, ulLine);
        std::free(pv);
    }
    DA_TRACE_EXIT("XPlixFree");
}

uint32_t AllocMem(uint32_t cb, void **ppv)
{
    DA_TRACE_ENTER("AllocMem");
    void *block = XPlixAlloc(cb, nullptr, kMemSource, __LINE__);
    // Without ppv nobody could own the block, so it is freed at once. Both cases, and a size of 0,
    // are logged as lack of memory, and *ppv is not touched.
    if (!block || !ppv) {
        XPlixFree(block, nullptr, kMemSource, __LINE__);
        LogNoMemory(__LINE__);
        DA_TRACE_EXIT("AllocMem");
        return 0;
    }
    *ppv = block;
    DA_TRACE_EXIT("AllocMem");
    return 1;
}

uint32_t FreeMem(void *pv)
{
    DA_TRACE_ENTER("FreeMem");
    XPlixFree(pv, nullptr, kMemSource, __LINE__);
    DA_TRACE_EXIT("FreeMem");
    return 1;
}

void MemAllocError(void)
{
    DA_TRACE_ENTER("MemAllocError");
    LogNoMemory(__LINE__);
    DA_TRACE_EXIT("MemAllocError");
}

// Always moves to a new block. From 100 to 40 bytes, 40 are copied; from 40 to 100, the last 60
// are zero. On failure the old block stays valid and still belongs to the caller.
void *ReallocMem(size_t cbOld, size_t cbNew, void *pvOld, void *)
{
    DA_TRACE_ENTER("ReallocMem");
    void *block =
        cbNew <= UINT32_MAX ? XPlixAlloc(static_cast<uint32_t>(cbNew), nullptr, kMemSource, __LINE__) : nullptr;
    if (!block) {
        LogNoMemory(__LINE__);
        DA_TRACE_EXIT("ReallocMem");
        return nullptr;
    }
    if (pvOld) {
        std::memcpy(block, pvOld, cbOld < cbNew ? cbOld : cbNew);
        XPlixFree(pvOld, nullptr, kMemSource, __LINE__);
    }
    DA_TRACE_EXIT("ReallocMem");
    return block;
}

void *PlixRealloc(void *pvOld, size_t cbOld, size_t cbNew, void *)
{
    DA_TRACE_ENTER("PlixRealloc");
    void *block;
    // Handled first, because ReallocMem would report a size of 0 as lack of memory and keep the
    // old block.
    if (cbNew == 0) {
        XPlixFree(pvOld, nullptr, kMemSource, __LINE__);
        block = nullptr;
    } else if (pvOld) {
        block = ReallocMem(cbOld, cbNew, pvOld, nullptr);
    } else {
        // The allocator takes 32 bits; a larger size is refused, as the cast would quietly shorten
        // it.
        block = cbNew <= UINT32_MAX ? XPlixAlloc(static_cast<uint32_t>(cbNew), nullptr, kMemSource, __LINE__) : nullptr;
    }
    DA_TRACE_EXIT("PlixRealloc");
    return block;
}

// The other fields are zero from the allocator. The caller owns the block and must check for null.
MSG_RETURN *AllocMsgReturn(int32_t lRc)
{
    DA_TRACE_ENTER("AllocMsgReturn");
    auto *r = static_cast<MSG_RETURN *>(XPlixAlloc(sizeof(MSG_RETURN), nullptr, kMemSource, __LINE__));
    if (r)
        r->lRc = lRc;
    DA_TRACE_EXIT("AllocMsgReturn");
    return r;
}

DM_MSG_RETURN *AllocDmMsgReturn(int32_t lRc, void *pObject)
{
    DA_TRACE_ENTER("AllocDmMsgReturn");
    auto *r = static_cast<DM_MSG_RETURN *>(XPlixAlloc(sizeof(DM_MSG_RETURN), nullptr, kMemSource, __LINE__));
    if (r) {
        r->lRc = lRc;
        r->pObject = pObject;
    }
    DA_TRACE_EXIT("AllocDmMsgReturn");
    return r;
}

int32_t PlixStartAsync(void (*pfnThread)(void *), uint32_t cbStack, void *pArg)
{
    DA_TRACE_ENTER("PlixStartAsync");
    int32_t result = -1;
    TID tid = 0;
    // Gives the thread's id, or -1 when there is no function, the stack is under the minimum or
    // the thread cannot be created.
    if (pfnThread && cbStack >= DA_MIN_THREAD_STACK && DosCreateThread(&tid, pfnThread, pArg, 0, cbStack) == 0)
        result = static_cast<int32_t>(tid);
    DA_TRACE_EXIT("PlixStartAsync");
    return result;
}

KQZ_END_C
