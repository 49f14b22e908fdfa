// Stand-in of the view window: no handler list was ever fetched.
#include "kqzcomponents.h"

KQZ_BEGIN_C
void *pCCSHandler = nullptr;
KQZ_END_C

// No view window is made: the library object window leaves the pages unseen.
KQZ_BEGIN_C

HWND VWCreateViewWindow(SIMSESSION *, HWND, SWP, const char *, HWND *phwndDspFrame, void *)
{
    if (phwndDspFrame)
        *phwndDspFrame = 0;
    return 0;
}

KQZ_END_C
