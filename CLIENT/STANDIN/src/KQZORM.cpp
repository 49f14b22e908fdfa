// Stand-in of the viewer ring: there is no ring, and starting or stopping
// it does nothing, successfully, so that the configuration store starts.
#include "kqzcomponents.h"

KQZ_BEGIN_C

void ResetRing(void) {}

ULONG MDVShutDown(void)
{
    return 0;
}

ULONG MDVStartLowLevelRing(void)
{
    return 0;
}

ULONG MDVStartRingManager(SIMSESSION *, HWND)
{
    return 0;
}

KQZ_END_C
