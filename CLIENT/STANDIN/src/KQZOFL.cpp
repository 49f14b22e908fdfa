// Stand-in of the folder manager: the folder-manager window of a library
// object window runs no folder command.
#include "companion.h"
#include "kqzcomponents.h"

KQZ_BEGIN_C

HWND FolderMgrInit(SIMSESSION *, HWND hwndParent, void *, const char *)
{
    return kqz::standin::CreateCompanion(hwndParent, "Folder Manager");
}

KQZ_END_C
