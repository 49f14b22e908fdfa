// Stand-in of the scan-profile container.
#include "kqzcomponents.h"
#include "notavail.h"

KQZ_BEGIN_C

ULONG SMContainer(SIMSESSION *, const char *, ULONG, HWND hwndOwner, ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    // The box is owned by hwndOwner directly; the notify block is ignored, so the caller gets its
    // answer only synchronously.
    kqz::standin::ShowNotAvailable(hwndOwner, "The scan profiles");
    if (pRC) {
        pRC->ulRC = PM_RC_NOT_AVAILABLE;
        pRC->ulParam1 = 0;
    }
    return PM_RC_NOT_AVAILABLE;
}

KQZ_END_C
