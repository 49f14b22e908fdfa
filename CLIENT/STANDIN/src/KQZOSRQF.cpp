// Stand-in of the query form module: no form opens.
#include "kqzcomponents.h"
#include "notavail.h"

KQZ_BEGIN_C

HWND QFCreateQueryFormWin(QFCONTEXT *pContext, ULONG, ULONG, ULONG, const void *, ULONG)
{
    kqz::standin::ShowNotAvailable(pContext ? pContext->hwndOwner : 0, "The search query form");
    return 0;
}

KQZ_END_C
