// Stand-in of the work-flow window: the process window of a library object
// window runs no work-flow operation.
#include "companion.h"
#include "kqzcomponents.h"

KQZ_BEGIN_C

HWND WIPCreateProcessMgr(SIMSESSION *, HWND hwndParent, const char *, void *)
{
    return kqz::standin::CreateCompanion(hwndParent, "Process");
}

KQZ_END_C
