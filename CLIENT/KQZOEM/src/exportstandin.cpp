// The export entries until the export itself is built: no export runs, and
// the module carries the stand-in mark, so that the library object window
// keeps its export command disabled.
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

KQZ_BEGIN_C

ULONG Qx3ExportItems(SIMSESSION *, ULONG, const char *, ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->ulStruct = RCSTRUCT_STRUCT;
        pRC->ulRC = MM_RC_START_FAILED;
        pRC->ulParam1 = pRC->ulParam2 = 0;
    }
    return MM_RC_START_FAILED;
}

KQZ_END_C
