// The expired-suspension check (placeholder).
#include "utrun.h"

APIRET UtilExpiredTimeCheck(HLOG, PLIBSESSION, void **, UTILEXECUTION *, BOOL32)
{
    return UTIL_RC_RUN_FAILED;
}
