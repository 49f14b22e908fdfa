// Stand-in of the scan sessions: a session is refused (the main program then
// leaves its scan commands as they are), and none was ever opened to close.
#include "kqzcomponents.h"
#include "notavail.h"

KQZ_BEGIN_C

ULONG Qx3OpenScanSession(SIMSESSION *, const char *, ULONG, const char *, const char *, ASYNCCTLSTRUCT *pAsync,
                         RCSTRUCT *pRC)
{
    kqz::standin::ShowNotAvailable(pAsync ? pAsync->hSync : 0, "Scanning");
    if (pRC)
        pRC->ulRC = SM_RC_REFUSED;
    return SM_RC_REFUSED;
}

ULONG Qx3RequestScanSessionClose(SIMSESSION *, ASYNCCTLSTRUCT *, RCSTRUCT *pRC)
{
    if (pRC) {
        pRC->ulRC = SM_RC_NEVER_OPENED;
        pRC->ulParam1 = 0;
    }
    return SM_RC_NEVER_OPENED;
}

KQZ_END_C

// No view layout is ever stored here: the display keeps its defaults.
KQZ_BEGIN_C

ULONG GetViewCfgData(SIMSESSION *, ULONG, ULONG, RCSTRUCT *pRC)
{
    if (pRC)
        pRC->ulRC = SM_RC_NOTHING_STORED;
    return SM_RC_NOTHING_STORED;
}

ULONG PutViewCfgData(SIMSESSION *, ULONG, ULONG, RCSTRUCT *pRC)
{
    if (pRC)
        pRC->ulRC = SM_RC_NOTHING_STORED;
    return SM_RC_NOTHING_STORED;
}

KQZ_END_C
