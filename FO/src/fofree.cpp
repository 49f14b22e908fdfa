// The free calls of the blocks that interface calls hand back.
#include "kqzapi.h"
#include "kqzfmcore.h"
#include "kqzfofree.h"

#include <cstdlib>

namespace {

// The dispatcher knows DizuFree by name; no entry dispatches it, but the
// table resolves it like any operation.
[[maybe_unused]] const bool fRegistered = FmRegisterFunction("DizuFree", DizuFree) == 0;

LONG AsLong(USHORT rc)
{
    return static_cast<int16_t>(rc);
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG ZarUdiFree(SIMSESSION *hSession, void *pBlock, RCSTRUCT *pRC)
{
    USHORT rc = CheckSession(hSession);
    const USHORT rcArgs = CheckArgs(pRC, nullptr);
    if (rc == 0)
        rc = rcArgs;
    if (rc == 0) {
        if (FmTakeResultBlock(pBlock))
            std::free(pBlock);
        else
            rc = FM_RC_BAD_FREE;
    }
    if (rcArgs == 0) {
        pRC->ulRC = rc;
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
    }
    return AsLong(rc);
}

KQZAPI USHORT DizuFree(void *pArgBlock)
{
    auto *d = static_cast<DIZUFREEDATA *>(pArgBlock);
    if (!d)
        return 0;
    RCSTRUCT *pRC = d->pRC;
    const bool fBlock = FmTakeResultBlock(d->pBlock) != 0;
    if (fBlock)
        std::free(d->pBlock);
    if (pRC && sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) == 0) {
        pRC->usParam = 0;
        pRC->ulParam1 = 0;
        pRC->ulParam2 = 0;
        pRC->ulRC = fBlock ? 0 : FM_RC_BAD_FREE;
    }
    return 0;
}

KQZ_END_C
