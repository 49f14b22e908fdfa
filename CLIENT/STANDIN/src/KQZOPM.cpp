// Stand-in of the print module: no print request ever runs.
#include "kqzcomponents.h"

KQZ_BEGIN_C

ULONG Qx3RequestClosePrint(ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->ulRC = 0;
        pRC->ulParam1 = PM_CLOSE_NONE;
    }
    return 0;
}

KQZ_END_C
