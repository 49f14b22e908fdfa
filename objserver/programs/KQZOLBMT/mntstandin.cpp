// A stand-in for the mount manager until it is linked in: the start answers
// the code that KQZMNTSTANDIN names (0 when unset), the other calls answer 0
// and a query finds nothing.
#include "mntapi.h"

#include <cstdlib>
#include <cstring>

extern "C" {

uint16_t MntInitPrimary(uint32_t, const char *, uint16_t, PID, MNT_RESULT *pResult)
{
    const char *v = std::getenv("KQZMNTSTANDIN");
    const uint16_t rc = v ? static_cast<uint16_t>(std::atoi(v)) : 0;
    if (pResult)
        pResult->ulRC = rc;
    return rc;
}

uint16_t MntFreePrimary(MNT_RESULT *pResult)
{
    if (pResult)
        pResult->ulRC = 0;
    return 0;
}

uint16_t MntRouteOfflineRequest(uint16_t, uint8_t, uint16_t, MNT_RESULT *pResult)
{
    if (pResult)
        pResult->ulRC = 0;
    return 0;
}

uint16_t MntQueryVolume(uint16_t usCount, MNT_VOLKEY *, MNT_VOLINFO *pInfo, uint16_t, MNT_RESULT *pResult)
{
    for (uint16_t i = 0; pInfo && i < usCount; ++i)
        pInfo[i].usState = MNT_VOLSTATE_NONE;
    if (pResult)
        pResult->ulRC = 0;
    return 0;
}

} // extern "C"
