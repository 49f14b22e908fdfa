// A next-work-basket exit of the tests' own. What it does is set by the
// process's settings: WPTEXIT_BASKET names the work basket it returns
// (else it leaves the proposal), WPTEXIT_GOON=0 clears the go-on flag; what
// it was given it leaves in WPTEXIT_SEEN as "reason items user proposal".
#include "kqzowp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

KQZ_BEGIN_C

__attribute__((visibility("default"))) USHORT NextBasket(HWND, USHORT usReason, USHORT usItems, const char *,
                                                         WBUSEREXITDATA data, char *pszWorkBasket, ULONG *,
                                                         ULONG *pfGoOn)
{
    char seen[128];
    std::snprintf(seen, sizeof seen, "%u %u %.8s %.16s", usReason, usItems, data.szUserId, pszWorkBasket);
    setenv("WPTEXIT_SEEN", seen, 1);
    if (const char *wb = std::getenv("WPTEXIT_BASKET")) {
        std::memset(pszWorkBasket, 0, UID_LENGTH);
        std::strncpy(pszWorkBasket, wb, UID_LENGTH - 1);
    }
    if (const char *g = std::getenv("WPTEXIT_GOON"); g && std::strcmp(g, "0") == 0)
        *pfGoOn = 0;
    return 0;
}

KQZ_END_C
