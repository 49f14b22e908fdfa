// The code-page conversion exit: converts character fields for partners of
// another code page through the system's code-page tables. A site replaces
// the module to convert by tables of its own.
#include "kqzli.h"

#include "kqz/dos_nls.h"

extern "C" KQZAPI APIRET IsoCpConvert(ULONG cpFrom, ULONG cpTo, const char *pIn, ULONG cbIn, char *pOut, ULONG cbOut,
                                      ULONG *pcbOut)
{
    ULONG written = 0;
    if (pcbOut)
        *pcbOut = 0;
    if (!pcbOut || (cbIn && (!pIn || !pOut)))
        return ERROR_INVALID_PARAMETER;
    APIRET rc = KqzCpConvert(cpFrom, cpTo, pIn, cbIn, pOut, cbOut, &written);
    *pcbOut = written;
    return rc;
}
