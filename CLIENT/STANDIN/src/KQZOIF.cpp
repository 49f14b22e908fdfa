// Stand-in of the index form: no pane is made, so the library object window
// leaves the index form unseen.
#include "kqzcomponents.h"

KQZ_BEGIN_C

HWND IFCreateIndexFormWin(SIMSESSION *, HWND, SWP, const char *, void *)
{
    return 0;
}

KQZ_END_C
