// Stand-in of the mail module: no mail window starts, no mail request runs.
#include "kqzcomponents.h"
#include "notavail.h"

namespace {

// Shared by sending and receiving: the box comes first, owned by hSync or, without pAsync, by the
// desktop, then 6936 goes back both ways.
ULONG NoMailWindow(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    kqz::standin::ShowNotAvailable(pAsync ? pAsync->hSync : 0, "Mail");
    if (pRC)
        pRC->ulRC = MM_RC_START_FAILED;
    return MM_RC_START_FAILED;
}

} // namespace

KQZ_BEGIN_C

ULONG Qx3SendMailMessage(SIMSESSION *, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    return NoMailWindow(pAsync, pRC);
}

ULONG Qx3ReceiveMail(SIMSESSION *, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    return NoMailWindow(pAsync, pRC);
}

ULONG Qx3RequestCloseMail(ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->ulRC = MM_RC_NOTHING_RUNS;
        pRC->ulParam1 = MM_CLOSE_NONE;
    }
    return MM_RC_NOTHING_RUNS;
}

KQZ_END_C

KQZ_BEGIN_C

ULONG Qx3SendMailItems(SIMSESSION *, ULONG, const char *, ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    // No box is shown here, so the caller learns of the failure only from the code.
    if (pRC) {
        // The whole block is filled, tag and both parameters included, so no stale value from an
        // earlier call survives.
        pRC->ulStruct = RCSTRUCT_STRUCT;
        pRC->ulRC = MM_RC_START_FAILED;
        pRC->ulParam1 = pRC->ulParam2 = 0;
    }
    return MM_RC_START_FAILED;
}

KQZ_END_C
