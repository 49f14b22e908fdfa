// The utilities server's client interface (placeholder until the server thread lands).
#include "kqzutil.h"

#include <cstdlib>

APIRET UtilConnect(PUTILCONNECTION *ppConnection, const char *)
{
    if (ppConnection)
        *ppConnection = nullptr;
    return UTIL_RC_NO_THREAD;
}

APIRET UtilScheduleExecution(PUTILCONNECTION, const char *, int16_t, int16_t, int16_t, const char *, const char *,
                             const char *, const char *, const char *, uint16_t, uint16_t, uint16_t, uint16_t, uint16_t,
                             int32_t, int32_t, uint16_t, ULONG, const void *, ULONG)
{
    return UTIL_RC_NO_CONNECTION;
}

APIRET UtilStopExecution(PUTILCONNECTION, const char *, int16_t)
{
    return UTIL_RC_NO_CONNECTION;
}
APIRET UtilClearScheduledExecutions(PUTILCONNECTION, const char *, int16_t)
{
    return UTIL_RC_NO_CONNECTION;
}
APIRET UtilTerminate(PUTILCONNECTION)
{
    return UTIL_RC_NO_CONNECTION;
}
void UtilFreeNotify(UTILNOTIFY *pNotify)
{
    std::free(pNotify);
}
