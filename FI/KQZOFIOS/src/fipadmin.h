// What the administration calls of content classes, object servers,
// collections and languages share: the start and the end of every call.
#ifndef KQZ_FIPADMIN_H
#define KQZ_FIPADMIN_H

#include "kqzfmcore.h"
#include "kqzfmrec.h"

namespace kqz::fip::admin {

// Clears the call's results and answers its RCSTRUCT.
template <typename Block>
RCSTRUCT *Start(Block *d)
{
    d->pRC->usParam = 0;
    d->pRC->ulParam1 = 0;
    d->pRC->ulParam2 = 0;
    return d->pRC;
}

// Runs the call's body and stores its code in ulRC; memory that runs short
// under it is 5001.
template <typename Fn>
USHORT Run(RCSTRUCT *pRC, Fn &&fn)
{
    USHORT rc;
    try {
        rc = fn();
    } catch (...) {
        rc = FM_RC_NO_MEMORY;
    }
    pRC->ulRC = rc;
    return rc;
}

} // namespace kqz::fip::admin

#endif
