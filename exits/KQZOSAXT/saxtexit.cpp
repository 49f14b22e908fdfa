// The default privilege exit leaves a new set as chosen; the comparison
// collates by the process's own country and code page.
#include "kqzsaxt.h"

#include "kqz/dos_nls.h"
#include "kqz/win.h"

LONG Qx3ExitChangeApplPriv(SIMSESSION *, const char *, HWND, HWND, ULONG, char *)
{
    return 0;
}

USHORT Qx3ExitCompareStrings(HAB hab, const char *psz1, const char *psz2)
{
    const COUNTRYCODE here{};
    COUNTRYINFO info{};
    ULONG got = 0;
    if (DosQueryCtryInfo(sizeof info, &here, &info, &got) != NO_ERROR)
        return WCS_ERROR;
    return static_cast<USHORT>(WinCompareStrings(hab, info.codepage, info.country, psz1, psz2, 0));
}
