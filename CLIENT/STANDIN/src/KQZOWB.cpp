// Stand-in of the work-basket window: no window is made.
#include "kqzcomponents.h"
#include "notavail.h"

KQZ_BEGIN_C

ULONG StartWorkbasketContainer(SIMSESSION *, HWND hwndOwner, HWND *phwndFrame, const char *, const char *, ULONG)
{
    kqz::standin::ShowNotAvailable(hwndOwner, "The work-basket window");
    if (phwndFrame)
        *phwndFrame = 0;
    return WB_RC_FAILED;
}

KQZ_END_C
