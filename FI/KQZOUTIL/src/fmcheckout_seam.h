// A seam of the check-out list for its tests: called, when set, just before
// a function waits for an entry's mutex with the list let go, so that a test
// can change the entry while the caller waits.
#ifndef KQZ_FMCHECKOUT_SEAM_H
#define KQZ_FMCHECKOUT_SEAM_H

#include "kqzfmcheckout.h"

namespace kqz::fm {

using CheckOutWaitHook = void (*)(ITEMCHECKOUTLIST *pEntry);
void SetCheckOutWaitHook(CheckOutWaitHook hook);

} // namespace kqz::fm

#endif
