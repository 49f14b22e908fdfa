// The settings and the handle hand-out of fo2shared.h.
#include "fo2shared.h"

#include "kqzfmcore.h"
#include "kqzfmutil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>

namespace kqz::fo {
namespace {

constexpr ULONG kCacheFetchBit = 1;
constexpr ULONG kCacheStoreBit = 2;

// ---- stand-in until wt-parts1 lands -----------------------------------------
// The part cache setting, read once per process.
ULONG CacheSetting()
{
    static std::once_flag once;
    static ULONG bits = 0;
    std::call_once(once, [] {
        const char *v = std::getenv("KQZFMCACHE");
        if (!v)
            return;
        char *end = nullptr;
        errno = 0;
        const unsigned long n = std::strtoul(v, &end, 10);
        if (end != v && errno == 0)
            bits = static_cast<ULONG>(n);
    });
    return bits;
}

// Frees a memory-held handle at its last use.
void FreeMemoryHandle(void *p)
{
    auto *h = static_cast<OBJACC *>(p);
    if (!h)
        return;
    h->ulCheckValue = 0;
    if (h->hmtxItemSem)
        (void)sCloseMutexSem(h->hmtxItemSem);
    std::free(h->pBuff);
    std::free(h);
}
// The element store's turns of the process's sessions.
std::timed_mutex &ElementTurns()
{
    static std::timed_mutex m;
    return m;
}
constexpr auto kElementWait = std::chrono::milliseconds(500000);
// ---- end of stand-in --------------------------------------------------------

} // namespace

ULONG PieceSizeNow()
{
    const char *v = std::getenv("MAXPIECE");
    unsigned long units = 0;
    if (!v || std::sscanf(v, "%lu", &units) != 1)
        return 0;
    const unsigned long long cb = static_cast<unsigned long long>(units) * kPieceUnit;
    return cb > 0xFFFFFFFFull ? 0 : static_cast<ULONG>(cb);
}

bool CacheFetchesCached()
{
    return (CacheSetting() & kCacheFetchBit) != 0;
}

bool CacheStoresCached()
{
    return (CacheSetting() & kCacheStoreBit) != 0;
}

USHORT HandOutMemoryHandle(OBJACC *pHandle, const OBJ &obj, const void *pBytes, ULONG cb)
{
    auto *buffer = static_cast<UCHAR *>(std::malloc(cb ? cb : 1));
    if (!buffer)
        return FM_RC_NO_MEMORY;
    if (cb)
        std::memcpy(buffer, pBytes, cb);
    HMTX mutex = 0;
    if (USHORT rc = sCreateMutexSem(&mutex); rc != 0) {
        std::free(buffer);
        return rc;
    }
    OBJACC &h = *pHandle;
    h.ulCheckValue = FM_TAG_OBJACC;
    h.pFile = nullptr;
    h.szWorkFileName[0] = '\0';
    h.pBuff = buffer;
    h.Obj = obj;
    h.ucCmdAcc = FM_OBJ_ACCESS_UPDATE;
    h.hElement = nullptr;
    h.ulMemSize = cb;
    h.pMemLoc = buffer;
    h.bCheckedOut = 1;
    h.bUserHasFile = 0;
    h.accessBlob = 1;
    h.hmtxItemSem = mutex;
    if (FmRegisterInternal(FM_HANDLE_OBJACC, pHandle, FreeMemoryHandle) != 0) {
        (void)sCloseMutexSem(mutex);
        std::free(buffer);
        h = OBJACC{};
        return FM_RC_NO_MEMORY;
    }
    return 0;
}

ElementLock::ElementLock(QX3SESSION *)
{
    held_ = ElementTurns().try_lock_for(kElementWait);
    if (!held_)
        rc_ = FM_RC_MUTEX_TIMEOUT;
}

ElementLock::~ElementLock()
{
    if (held_)
        ElementTurns().unlock();
}

void FreeUnusedHandle(OBJACC *pHandle)
{
    if (!pHandle)
        return;
    std::free(pHandle->pBuff);
    std::free(pHandle);
}

} // namespace kqz::fo
