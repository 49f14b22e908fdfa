// Stand-in of the view window: no handler list was ever fetched.
#include "kqzcomponents.h"

KQZ_BEGIN_C
void *pCCSHandler = nullptr;
KQZ_END_C
