// A privilege exit for the walk, put in KQZOSAXT's place: every set the
// program creates loses privilege 104 before it is sent.
#include "kqzsaxt.h"

#include "kqzapi.h"

#include <cstring>

KQZAPI LONG Qx3ExitChangeApplPriv(SIMSESSION *, const char *, HWND, HWND, ULONG, char *pszPrivText)
{
    if (!pszPrivText)
        return 0;
    char probe[FM_PRIVSTRING_BYTES];
    if (Qx3SetPrivBuffer(probe, 0) != 0 || Qx3SetPrivBuffer(probe, 104) != 0)
        return 0;
    for (size_t i = 0; i < FM_PRIVSTRING_CHARS && pszPrivText[i]; ++i)
        if (probe[i] == '1')
            pszPrivText[i] = '0';
    return 0;
}
