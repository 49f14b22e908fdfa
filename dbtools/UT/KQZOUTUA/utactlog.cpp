// The activity-log transition (placeholder).
#include "utrun.h"

APIRET UtilActivityLogTransition(HLOG, PLIBSESSION, void **, UTILEXECUTION *, BOOL32)
{
    return UTIL_RC_RUN_FAILED;
}
