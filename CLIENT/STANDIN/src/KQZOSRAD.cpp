// Stand-in of the search container: its tables are not built, and opening
// it fails as a window that could not be made.
#include "kqzcomponents.h"
#include "notavail.h"

KQZ_BEGIN_C

ULONG SRInitialize(SIMSESSION *, HMODULE)
{
    return SR_RC_WINDOW;
}

ULONG StartFileroom(SIMSESSION *, HWND hwndOwner, const char *, ULONG, SRSTARTBLOCK *, RCSTRUCT *pRC)
{
    kqz::standin::ShowNotAvailable(hwndOwner, "The search container");
    if (pRC) {
        pRC->ulRC = SR_RC_WINDOW;
        pRC->ulParam1 = 0;
    }
    return SR_RC_WINDOW;
}

ULONG SRFree(SIMSESSION *)
{
    return 0;
}

KQZ_END_C
