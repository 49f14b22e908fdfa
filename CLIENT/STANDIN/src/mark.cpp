// Marks a module as a stand-in, so that a caller that can do without it (a
// pane the user then does not see, an output command left disabled) tells it
// from the real module.
#include "kqz/dos_base.h"

KQZ_BEGIN_C
KQZAPI extern const int KqzStandIn;
const int KqzStandIn = 1;
KQZ_END_C
