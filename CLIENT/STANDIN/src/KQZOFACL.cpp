// Stand-in of the fax client: no fax device, so fax commands stay disabled.
#include "kqzcomponents.h"

KQZ_BEGIN_C

ULONG Qx3FaxItems(SIMSESSION *, ULONG, const char *, RCSTRUCT *pRC)
{
    if (pRC)
        pRC->ulRC = FAX_RC_NOT_AVAILABLE;
    return FAX_RC_NOT_AVAILABLE;
}

ULONG Qx3FaxWorkingSet(SIMSESSION *, ULONG, ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->ulRC = FAX_RC_NOT_AVAILABLE;
        pRC->ulParam1 = FAX_REQUEST;
    }
    return FAX_RC_NOT_AVAILABLE;
}

ULONG Qx3QueryDeviceFax(RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->ulRC = 0;
        pRC->ulParam1 = FAX_NO_DEVICE;
    }
    return 0;
}

KQZ_END_C
