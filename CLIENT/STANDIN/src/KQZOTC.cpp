// Stand-in of the selection manager: its one data export.
#include "kqzcomponents.h"

KQZ_BEGIN_C
ULONG _fMainContainerBeingClosed = 0;
KQZ_END_C
