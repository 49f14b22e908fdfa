// The registries of live session handles, of live internal handles and of
// result blocks.
//
// They exist so that an address a program hands back is looked up before it
// is trusted: a handle is read only while it is registered and live, a block
// is freed only when a call handed it out and nobody freed it since. Both are
// process-wide and guarded by a mutex each; lookups are short.
#include "fmint.h"
#include "kqzfmcore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

namespace {

enum class HandleState { Live, Ending };

struct Handles {
    std::mutex m;
    std::unordered_map<const SIMSESSION *, HandleState> map;
};

Handles &TheHandles()
{
    static Handles h;
    return h;
}

struct Blocks {
    std::mutex m;
    std::unordered_set<const void *> set;
};

Blocks &TheBlocks()
{
    static Blocks b;
    return b;
}

// An internal handle: its kind, how to free it, whether a close marked it,
// and how many calls use it now.
struct Internal {
    ULONG ulKind;
    PFNFMHANDLEFREE pfnFree;
    bool fClosed;
    ULONG ulUses;
};

struct Internals {
    std::mutex m;
    std::unordered_map<const void *, Internal> map;
};

Internals &TheInternals()
{
    static Internals h;
    return h;
}

} // namespace

namespace kqz::fm {

bool IsLiveHandle(const SIMSESSION *hSession)
{
    Handles &h = TheHandles();
    std::lock_guard lk(h.m);
    const auto it = h.map.find(hSession);
    return it != h.map.end() && it->second == HandleState::Live;
}

} // namespace kqz::fm

KQZ_BEGIN_C

KQZAPI USHORT FmRegisterHandle(SIMSESSION *hSession)
{
    if (!hSession)
        return FM_RC_BAD_SESSION;
    Handles &h = TheHandles();
    try {
        std::lock_guard lk(h.m);
        h.map[hSession] = HandleState::Live;
    } catch (const std::bad_alloc &) {
        return FM_RC_NO_MEMORY;
    }
    return 0;
}

KQZAPI USHORT FmBeginHandleEnd(SIMSESSION *hSession)
{
    Handles &h = TheHandles();
    std::lock_guard lk(h.m);
    const auto it = h.map.find(hSession);
    if (it == h.map.end() || it->second != HandleState::Live)
        return FM_RC_BAD_SESSION;
    it->second = HandleState::Ending;
    return 0;
}

KQZAPI void FmCancelHandleEnd(SIMSESSION *hSession)
{
    Handles &h = TheHandles();
    std::lock_guard lk(h.m);
    if (const auto it = h.map.find(hSession); it != h.map.end())
        it->second = HandleState::Live;
}

KQZAPI void FmRetireHandle(SIMSESSION *hSession)
{
    Handles &h = TheHandles();
    std::lock_guard lk(h.m);
    h.map.erase(hSession);
}

KQZAPI void FmSetPasswordCheck(const QX3SESSION *pSession, const UCHAR *pCheck)
{
    if (!pSession || !pCheck)
        return;
    Handles &h = TheHandles();
    std::lock_guard lk(h.m);
    for (auto &[handle, state] : h.map) {
        if (state != HandleState::Live || handle->pPlatsession != pSession)
            continue;
        const UCHAR *kept = handle->achPasswordCheck;
        if (std::all_of(kept, kept + SIM_PWCHECK_SIZE, [](UCHAR b) { return b == 0; }))
            continue;
        // The registry keeps the handles' addresses as the programs handed them back.
        std::memcpy(const_cast<SIMSESSION *>(handle)->achPasswordCheck, pCheck, SIM_PWCHECK_SIZE);
    }
}

KQZAPI USHORT FmRegisterInternal(ULONG ulKind, void *pHandle, PFNFMHANDLEFREE pfnFree)
{
    if (!pHandle)
        return FM_RC_NO_MEMORY;
    Internals &h = TheInternals();
    try {
        std::lock_guard lk(h.m);
        h.map[pHandle] = Internal{ulKind, pfnFree, false, 0};
    } catch (const std::bad_alloc &) {
        return FM_RC_NO_MEMORY;
    }
    return 0;
}

KQZAPI ULONG FmUseInternal(ULONG ulKind, void *pHandle)
{
    Internals &h = TheInternals();
    std::lock_guard lk(h.m);
    const auto it = h.map.find(pHandle);
    if (it == h.map.end() || it->second.ulKind != ulKind || it->second.fClosed)
        return 1;
    ++it->second.ulUses;
    return 0;
}

KQZAPI void FmEndUseInternal(ULONG ulKind, void *pHandle)
{
    PFNFMHANDLEFREE pfnFree = nullptr;
    {
        Internals &h = TheInternals();
        std::lock_guard lk(h.m);
        const auto it = h.map.find(pHandle);
        if (it == h.map.end() || it->second.ulKind != ulKind || it->second.ulUses == 0)
            return;
        if (--it->second.ulUses != 0 || !it->second.fClosed)
            return;
        pfnFree = it->second.pfnFree;
        h.map.erase(it);
    }
    // Freed outside the lock: a free function may close what the handle owns.
    if (pfnFree)
        pfnFree(pHandle);
}

KQZAPI ULONG FmCloseInternal(ULONG ulKind, void *pHandle)
{
    PFNFMHANDLEFREE pfnFree = nullptr;
    {
        Internals &h = TheInternals();
        std::lock_guard lk(h.m);
        const auto it = h.map.find(pHandle);
        if (it == h.map.end() || it->second.ulKind != ulKind || it->second.fClosed)
            return 1;
        it->second.fClosed = true;
        if (it->second.ulUses != 0)
            return 0;
        pfnFree = it->second.pfnFree;
        h.map.erase(it);
    }
    if (pfnFree)
        pfnFree(pHandle);
    return 0;
}

KQZAPI ULONG FmCountInternal(ULONG ulKind)
{
    Internals &h = TheInternals();
    std::lock_guard lk(h.m);
    ULONG n = 0;
    for (const auto &[p, e] : h.map)
        n += e.ulKind == ulKind ? 1 : 0;
    return n;
}

KQZAPI void *FmAllocResultBlock(size_t cb)
{
    void *p = std::calloc(1, cb ? cb : 1);
    if (p && FmRegisterResultBlock(p) != 0) {
        std::free(p);
        return nullptr;
    }
    return p;
}

KQZAPI USHORT FmRegisterResultBlock(void *p)
{
    if (!p)
        return FM_RC_NO_MEMORY;
    Blocks &b = TheBlocks();
    try {
        std::lock_guard lk(b.m);
        b.set.insert(p);
    } catch (const std::bad_alloc &) {
        return FM_RC_NO_MEMORY;
    }
    return 0;
}

KQZAPI BOOL32 FmTakeResultBlock(void *p)
{
    Blocks &b = TheBlocks();
    std::lock_guard lk(b.m);
    return b.set.erase(p) == 1 ? 1 : 0;
}

KQZAPI BOOL32 FmIsResultBlock(const void *p)
{
    Blocks &b = TheBlocks();
    std::lock_guard lk(b.m);
    return b.set.count(p) == 1 ? 1 : 0;
}

KQZ_END_C
