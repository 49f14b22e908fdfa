// Stand-in of the selection manager: its one data export.
#include "kqzcomponents.h"

KQZ_BEGIN_C
ULONG _fMainContainerBeingClosed = 0;
KQZ_END_C

// No contents pane is made: the library object window leaves it unseen.
KQZ_BEGIN_C

HWND SmCreateSelMgrWin(SIMSESSION *, HWND, SWP, const char *, void *)
{
    return 0;
}

KQZ_END_C
