// The hand-out of a new part's open handle (fo2shared.h).
#include "fo2shared.h"

#include <cstring>

namespace kqz::fo {

USHORT HandOutMemoryHandle(OBJACC *pHandle, const OBJ &obj, const void *pBytes, ULONG cb)
{
    try {
        const auto *p = static_cast<const uint8_t *>(pBytes);
        StateOf(pHandle).content.assign(p, p + cb);
    } catch (...) {
        DiscardHandle(pHandle);
        return FM_RC_NO_MEMORY;
    }
    OBJACC &h = *pHandle;
    h.pFile = nullptr;
    h.szWorkFileName[0] = '\0';
    h.Obj = obj;
    h.ucCmdAcc = FM_OBJ_ACCESS_UPDATE;
    h.hElement = nullptr;
    h.bCheckedOut = 1;
    h.bUserHasFile = 0;
    h.accessBlob = 1;
    SyncMemory(pHandle, 0);
    return PublishHandle(pHandle);
}

} // namespace kqz::fo
