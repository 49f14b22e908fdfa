// Stand-in of the note form: no pane is made, so the library object window
// leaves the note form unseen.
#include "kqzcomponents.h"

KQZ_BEGIN_C

HWND NfCreateNoteFormWin(SIMSESSION *, HWND, SWP, const char *, void *)
{
    return 0;
}

KQZ_END_C
