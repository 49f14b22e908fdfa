// Completing the utilities' library requests and recording their usage (placeholder).
#include "utrun.h"

APIRET UtilSubmitOrder(PLIBSESSION, ULONG, DOCSSRESPONSEINFO *, void **, BOOL32, HLOG)
{
    return UTIL_RC_RUN_FAILED;
}
APIRET UtilExamineLibResponse(void *, DOCSSRESPONSEINFO *)
{
    return UTIL_RC_RUN_FAILED;
}
APIRET UtilRecordUsage(HLOG, PLIBSESSION, const char *, BOOL32, BOOL32, ULONG, ULONG, ...)
{
    return UTIL_RC_RUN_FAILED;
}
APIRET UtilEndTransaction(HLOG, PLIBSESSION, BOOL32, ULONG)
{
    return UTIL_RC_RUN_FAILED;
}
