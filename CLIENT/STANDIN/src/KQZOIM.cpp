// Stand-in of the import module: no import starts, none runs.
#include "kqzcomponents.h"
#include "notavail.h"

KQZ_BEGIN_C

ULONG Qx3ImportFiles(SIMSESSION *, ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC)
{
    // A null pAsync is accepted: owner 0 makes the desktop own the box.
    kqz::standin::ShowNotAvailable(pAsync ? pAsync->hSync : 0, "File import");
    if (pRC)
        pRC->ulRC = IM_RC_START_FAILED;
    return IM_RC_START_FAILED;
}

ULONG Qx3RequestCloseImport(ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    // pRC is optional; the return value carries the same code, so a null loses only the close
    // state.
    if (pRC) {
        pRC->ulRC = IM_RC_NOTHING_RUNS;
        pRC->ulParam1 = IM_CLOSE_NONE;
    }
    return IM_RC_NOTHING_RUNS;
}

KQZ_END_C
