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

// No print job is ever built; the library object window leaves its print
// commands disabled while this stand-in answers.
KQZ_BEGIN_C

ULONG Qx3PrintItems(SIMSESSION *, ULONG, const char *, RCSTRUCT *pRC)
{
    if (pRC)
        pRC->ulRC = PM_RC_NOT_AVAILABLE;
    return PM_RC_NOT_AVAILABLE;
}

ULONG Qx3PrintOpenItem(SIMSESSION *, const char *, ULONG, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->ulRC = PM_RC_NOT_AVAILABLE;
        pRC->ulParam1 = PM_NO_COMPLETION;
    }
    return PM_RC_NOT_AVAILABLE;
}

KQZ_END_C
