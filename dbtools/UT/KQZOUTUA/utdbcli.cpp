// The database utility client (placeholder).
#include "utrun.h"

APIRET UtilDBStep(HLOG, PLIBSESSION, void **, UTILEXECUTION *, BOOL32)
{
    return UTIL_RC_RUN_FAILED;
}
