// Stand-in of the export module: no export runs.
#include "kqzcomponents.h"

KQZ_BEGIN_C

ULONG Qx3RequestCloseExport(ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->ulRC = MM_RC_NOTHING_RUNS;
        pRC->ulParam1 = MM_CLOSE_NONE;
    }
    return MM_RC_NOTHING_RUNS;
}

KQZ_END_C
