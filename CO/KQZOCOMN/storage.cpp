// Giveable and common shared storage over the kernel's giveable blocks.
#include "kqzstor.h"

#include "kqz/dos_mem.h"

namespace {

// OBJ_GIVEABLE is what lets CmnShareMem pass a block on with DosGiveSharedMem after it has been
// allocated.
constexpr ULONG kGiveableFlags = PAG_COMMIT | PAG_READ | PAG_WRITE | OBJ_GIVEABLE;

} // namespace

extern "C" {

KQZAPI void *CmnGetStorage(ULONG cb)
{
    void *pb = nullptr;
    if (DosAllocSharedMem(&pb, nullptr, cb, kGiveableFlags) != NO_ERROR)
        return nullptr;
    return pb;
}

KQZAPI void *CmnGetShrStorage(ULONG cb, PID pid, void **ppb)
{
    if (ppb)
        *ppb = nullptr;
    void *pb = CmnGetStorage(cb);
    if (!pb)
        return nullptr;
    // The caller gets either a block that pid can already read and write, or null; the block is
    // freed here because nobody else holds its address yet.
    if (CmnShareStorage(pb, pid, nullptr) != NO_ERROR) {
        DosFreeMem(pb);
        return nullptr;
    }
    if (ppb)
        *ppb = pb;
    return pb;
}

KQZAPI APIRET CmnShareMem(void *pb, PID pid, ULONG ulAccess)
{
    ULONG flag = 0;
    switch (ulAccess) {
    case CMN_ACCESS_READ: flag = PAG_READ; break;
    case CMN_ACCESS_READWRITE: flag = PAG_READ | PAG_WRITE; break;
    // Access is checked before the address, so a bad code with a null pb yields
    // ERROR_INVALID_PARAMETER.
    default: return ERROR_INVALID_PARAMETER;
    }
    if (!pb)
        return ERROR_INVALID_ADDRESS;
    return DosGiveSharedMem(pb, pid, flag);
}

KQZAPI APIRET CmnShareStorage(void *pb, PID pid, void **ppbShared)
{
    if (ppbShared)
        *ppbShared = nullptr;
    APIRET rc = CmnShareMem(pb, pid, CMN_ACCESS_READWRITE);
    // The receiver uses the same address, so pb itself is handed back.
    if (rc == NO_ERROR && ppbShared)
        *ppbShared = pb;
    return rc;
}

KQZAPI APIRET CmnFreeStorage(void *pb)
{
    if (!pb)
        return ERROR_INVALID_ADDRESS;
    return DosFreeMem(pb);
}

} // extern "C"
