// Stand-in of the library object window module: a frame handed to it gets
// the default window behaviour.
#include "kqzcomponents.h"

KQZ_BEGIN_C

MRESULT LowFrameWinProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

KQZ_END_C
